// What systemd hears from the real program: READY once it logged in and its
// first pass ended, a STATUS line after every pass, WATCHDOG while it lives,
// STOPPING when asked to stop; nothing without NOTIFY_SOCKET.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>

#include "faultkit.h"
#include "suite_main.h"
#include "testshop.h"

using namespace faults;

namespace {

// The socket systemd gives a unit of Type=notify: one datagram per message.
class NotifySocket {
public:
    NotifySocket() {
        path_ = dir_.filePath("notify");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path_.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~NotifySocket() { ::close(fd_); }
    QString path() const { return path_; }

    // Every assignment received so far, in order ("READY=1", "STATUS=…").
    const QStringList& received() {
        char buffer[4096];
        ssize_t size = 0;
        while ((size = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
            received_ += QString::fromUtf8(buffer, int(size)).split('\n', Qt::SkipEmptyParts);
        return received_;
    }
    int count(const QString& start) {
        return int(received().filter(QRegularExpression("^" + start)).size());
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
    QStringList received_;
};

}  // namespace

class TestStationWatch : public QObject {
    Q_OBJECT
private slots:
    void systemdHearsTheStation();
};

void TestStationWatch::systemdHearsTheStation() {
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    NotifySocket systemd;
    station.setVariable("NOTIFY_SOCKET", systemd.path());
    station.setVariable("WATCHDOG_USEC", "400000");  // WATCHDOG=1 every 200 ms
    StationFiles files(shop);
    Program program(station);
    QVERIFY(program.start({"--station", files.path()}));

    QVERIFY2(waitFor([&] { return systemd.count("READY=1") == 1; }, 30000),
             qPrintable(systemd.received().join('\n') + program.errors()));
    // READY comes after the first pass, whose tickets are out by then.
    QCOMPARE(station.tickets().size(), 3);
    QVERIFY(waitFor([&] { return systemd.count("STATUS=") >= 3; }, 30000));
    const QString status = systemd.received().filter("STATUS=").last();
    QVERIFY2(status.startsWith("STATUS=cola 1 CO: 3 comandas hoy, última pasada "),
             qPrintable(status));
    QVERIFY(waitFor([&] { return systemd.count("WATCHDOG=1") >= 2; }, 30000));
    QCOMPARE(systemd.count("READY=1"), 1);  // once, however many passes

    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(systemd.count("STOPPING=1"), 1);
}

IMPC_TEST_GUILESS_MAIN(TestStationWatch)
#include "tst_station_watch.moc"
