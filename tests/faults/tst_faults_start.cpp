// Starts of the real program that must never leave a kitchen silent: a
// server that comes up after the program, parameters that can never work, a
// second copy that spells the server another way, a lock folder that cannot
// hold locks, and a stop while the login waits for a server.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netinet/in.h>
#include <QDir>
#include <QFile>
#include <QtTest>

#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;

namespace {

// A port on localhost whose connections hang: it listens, but its one-place
// queue is already full and it never accepts, so the SYN of anyone else is
// dropped, as a server behind a firewall that drops packets does.
class HangingPort {
public:
    HangingPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Fill the queue so that later connections wait for ever.
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), size);
        }
    }
    ~HangingPort() {
        for (int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
    quint16 port_ = 0;
};

}  // namespace

class TestFaultsStart : public QObject {
    Q_OBJECT
private slots:
    void serverUpAfterTheProgram_data();
    void serverUpAfterTheProgram();
    void serviceRefusesWhatCanNeverWork_data();
    void serviceRefusesWhatCanNeverWork();
    void windowStartNamesTheWrongParameter_data();
    void windowStartNamesTheWrongParameter();
    void secondCopyWithTheServerSpelledAnotherWay_data();
    void secondCopyWithTheServerSpelledAnotherWay();
    void queueWrittenWithALeadingZero();
    void lockFolderThatCannotHoldLocks();
    void stopWhileTheLoginWaitsForTheServer();
};

void TestFaultsStart::serverUpAfterTheProgram_data() {
    QTest::addColumn<bool>("fromStationFile");
    QTest::newRow("six arguments") << false;
    QTest::newRow("station file") << true;
}

void TestFaultsStart::serverUpAfterTheProgram() {
    // The kitchen's machine boots before the server: the program says why it
    // cannot print, tries again at every tick, and prints as soon as the
    // server answers.
    QFETCH(bool, fromStationFile);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    ServerDoor door;
    const QString folder = door.serverFolder(shop.folder());
    Workstation station(folder);
    StationFiles files(shop, {{"server", folder}});
    QStringList arguments = shop.unattendedArguments();
    arguments[0] = folder;
    Program program(station);
    QVERIFY(program.start(fromStationFile ? QStringList{"--station", files.path()} : arguments));
    const QString waiting = "sin conexión con el servidor localhost: se reintenta en 1 s";
    QVERIFY2(waitFor([&] { return program.errors().count(waiting) >= 2; }, 20000),
             qPrintable(program.errors()));
    QVERIFY(program.running());
    QCOMPARE(station.tickets().size(), 0);

    QVERIFY(door.open());
    QVERIFY2(waitFor([&] { return allMarked(shop, 3); }, 30000),
             qPrintable(program.errors() + station.logText()));
    QCOMPARE(station.tickets(), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    QVERIFY(station.logText().contains(waiting));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsStart::serviceRefusesWhatCanNeverWork_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a prefix the company does not have")
        << "prefix"
        << "ZZ"
        << "el prefijo ZZ no existe o no está activo en la compañía 01";
    QTest::newRow("an inactive prefix")
        << "prefix"
        << "XX"
        << "el prefijo XX no existe o no está activo en la compañía 01";
    QTest::newRow("a queue the company does not have") << "queue"
                                                       << "7"
                                                       << "la cola 7 no existe en la compañía 01";
    QTest::newRow("a queue that is not a number") << "queue"
                                                  << "uno"
                                                  << "la cola 'uno' no es un número de cola";
    QTest::newRow("a password the server refuses") << "password"
                                                   << "not-the-password"
                                                   << "rechazó el usuario";
    QTest::newRow("a company without a database") << "company"
                                                  << "77"
                                                  << "no existe la base de datos";
}

void TestFaultsStart::serviceRefusesWhatCanNeverWork() {
    // Started by systemd from a station file: exit 2 with the reason, so
    // `systemctl status` shows it failed and why; nothing printed.
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    Workstation station(shop.serverFolder());
    StationFiles files(shop, {{key, value}});
    Program program(station);
    QVERIFY(program.start({"--station", files.path()}));
    QVERIFY2(waitFor([&] { return !program.running(); }, 20000), qPrintable(program.errors()));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY2(program.errors().contains(reason), qPrintable(program.errors()));
    QCOMPARE(station.tickets().size(), 0);
}

void TestFaultsStart::windowStartNamesTheWrongParameter_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("eachPass");
    QTest::newRow("prefix not in the list")
        << 4 << "ZZ"
        << "el prefijo ZZ no existe o no está activo en la compañía 01"
        << "Debe seleccionar el prefijo.";
    QTest::newRow("queue that is not a number") << 5 << "uno"
                                                << "la cola 'uno' no es un número de cola"
                                                << "'uno' no es un valor entero válido";
    QTest::newRow("refused password") << 2 << "not-the-password"
                                      << "rechazó el usuario"
                                      << "se reintenta en 1 s";
}

void TestFaultsStart::windowStartNamesTheWrongParameter() {
    // Six arguments keep the window's behaviour (it runs, and every pass
    // says what it always said); the log and stderr name the wrong one.
    QFETCH(int, position);
    QFETCH(QString, value);
    QFETCH(QString, named);
    QFETCH(QString, eachPass);
    TestShop shop(TestShop::Content::Demo);
    Workstation station(shop.serverFolder());
    QStringList arguments = shop.unattendedArguments();
    arguments[position] = value;
    Program program(station);
    QVERIFY(program.start(arguments));
    QVERIFY2(waitFor([&] { return program.errors().count(eachPass) >= 2; }, 20000),
             qPrintable(program.errors()));
    QVERIFY(program.running());
    QVERIFY2(program.errors().contains(named), qPrintable(program.errors()));
    QVERIFY2(station.logText().contains(named), qPrintable(station.logText()));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
}

void TestFaultsStart::secondCopyWithTheServerSpelledAnotherWay_data() {
    QTest::addColumn<QString>("spelling");
    QTest::newRow("a trailing slash") << "localhost:%1/";
    QTest::newRow("127.0.0.1 for localhost") << "127.0.0.1:%1";
    QTest::newRow("the port written out") << "localhost/3050:%1";
}

void TestFaultsStart::secondCopyWithTheServerSpelledAnotherWay() {
    // One database, two spellings of its server folder: still one queue. The
    // second copy says who prints it and ends with 3; no order prints twice.
    QFETCH(QString, spelling);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(20));
    Workstation station(shop.serverFolder());
    Program first(station);
    QVERIFY(first.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return station.logText().contains("pasada, cola 1"); }, 20000),
             qPrintable(first.errors()));
    QStringList arguments = shop.unattendedArguments();
    arguments[0] = spelling.arg(shop.folder());
    Program second(station);
    QVERIFY(second.start(arguments));
    QVERIFY2(waitFor([&] { return !second.running(); }, 20000), qPrintable(second.errors()));
    QCOMPARE(second.exitCode(), 3);
    QVERIFY2(second.errors().contains("ya imprime la cola 1"), qPrintable(second.errors()));
    QVERIFY(waitFor([&] { return allMarked(shop, 20); }, 30000));
    for (int tickets : station.tickets())
        QCOMPARE(tickets, 1);
    QVERIFY(first.signalAndWait(SIGTERM, 10000));
}

void TestFaultsStart::queueWrittenWithALeadingZero() {
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    Workstation station(shop.serverFolder());
    StationFiles files(shop, {{"queue", "01"}});
    Program program(station);
    QVERIFY(program.start({"--station", files.path()}));
    QVERIFY2(waitFor([&] { return allMarked(shop, 2); }, 30000), qPrintable(program.errors()));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsStart::lockFolderThatCannotHoldLocks() {
    // A station that cannot lock its queue could print beside another copy:
    // it does not start.
    TestShop shop(TestShop::Content::Demo);
    Workstation station(shop.serverFolder());
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath("locks");
    QFile file(notAFolder);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    station.setVariable("IMPCOMANDA_LOCK_DIR", notAFolder);
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY(waitFor([&] { return !program.running(); }, 20000));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY2(program.errors().contains("la carpeta de bloqueos " + notAFolder),
             qPrintable(program.errors()));
}

void TestFaultsStart::stopWhileTheLoginWaitsForTheServer() {
    // A server whose packets go nowhere: the client library would wait three
    // minutes. A stop ends the program within seconds.
    TestShop shop;
    HangingPort port;
    const QString folder = QString("localhost/%1:%2").arg(port.port()).arg(shop.folder());
    Workstation station(folder);
    QStringList arguments = shop.unattendedArguments();
    arguments[0] = folder;
    Program program(station);
    QVERIFY(program.start(arguments));
    QVERIFY(waitFor([&] { return station.logText().contains("inicio: desatendido"); }, 20000));
    QVERIFY2(program.signalAndWait(SIGTERM, 8000), "the stop waited for the server");
    QCOMPARE(program.exitCode(), 0);
}

IMPC_TEST_GUILESS_MAIN(TestFaultsStart)
#include "tst_faults_start.moc"
