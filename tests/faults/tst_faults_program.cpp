// The built program run as a separate process, as a shop runs it unattended,
// under the faults that must lose no order: killed, stopped by a signal, a
// PDF folder it cannot write.
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "escpos_test_printer.h"
#include "marking_hold.h"
#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;

namespace {

constexpr int kBacklog = 50;
// The most a test waits for a few passes of the program's 300 ms timer; a
// passing run on a loaded machine needs a fraction of it.
constexpr int kPassesMs = 30000;

QString pdfText(const QString& file) {
    QString text;
    if (run("pdftotext", {"-layout", file, "-"}, &text) != 0) return QString();
    return text;
}

bool pdfIsComplete(const QString& file) {
    return run("pdfinfo", {file}) == 0;
}

// Fails the test with the offending orders when a ticket went missing or an
// order was marked without one.
QString lostOrders(const QMap<int, QString>& flags, const QMap<int, int>& tickets) {
    QStringList problems;
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        if (it.value() == "mixed") problems << QString("order %1 half marked").arg(it.key());
        if (it.value() == "S" && tickets.value(it.key()) == 0)
            problems << QString("order %1 marked without a ticket").arg(it.key());
    }
    return problems.join("; ");
}

int ordersPrintedTwice(const QMap<int, int>& tickets) {
    int twice = 0;
    for (int n : tickets)
        if (n > 1) ++twice;
    return twice;
}

// A folder mounted for the test and unmounted when the guard goes.
bool mountTmpfs(const QString& folder, const QString& options) {
    QDir().mkpath(folder);
    return run("mount", {"-t", "tmpfs", "-o", options, "tmpfs", folder}) == 0;
}

}  // namespace

class TestFaultsProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unattendedStartPrintsTheDemoShop();
    void programKilledMidBacklogLosesNothing();
    void programKilledBetweenTicketAndMarking();
    void orderSentAgainPrintsAgain();
    void noBoxStopsTheTickets_data();
    void noBoxStopsTheTickets();
    void stopSignalInEveryState_data();
    void stopSignalInEveryState();
    void secondCopyOfAQueueDoesNotPrint();
    void journalAndReprintFromTheCommandLine();
    void stationFileStartsAndStopsLikeTheService();
    void stopSignalWhilePrinting_data();
    void stopSignalWhilePrinting();
    void pdfFolderFailureKeepsOrdersPending_data();
    void pdfFolderFailureKeepsOrdersPending();
    void printerTypoKeepsOrdersPending();
};

void TestFaultsProgram::initTestCase() {
    QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
}

void TestFaultsProgram::unattendedStartPrintsTheDemoShop() {
    // Six arguments are enough: the program logs in, prints today's kitchen
    // tickets as PDFs, marks exactly their items and hides the password.
    TestShop shop(TestShop::Content::Demo);
    bringDemoToToday(shop);
    Workstation station(shop.serverFolder());
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));

    QVERIFY2(waitFor([&] { return ticketCount(station.pdfDir()) >= 3; }, 20000),
             qPrintable(program.errors()));
    QByteArray commandLine;
    {
        QFile cmdline(QString("/proc/%1/cmdline").arg(program.pid()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        commandLine = cmdline.readAll();
    }
    QVERIFY2(!commandLine.contains(TestShop::password().toUtf8()), commandLine.constData());
    QVERIFY(commandLine.contains(shop.serverFolder().toUtf8()));

    // Three more passes: nothing is printed again.
    QVERIFY2(program.waitForPasses(3, kPassesMs), qPrintable(program.errors()));
    QCOMPARE(station.tickets(), (QMap<int, int>{{1001, 1}, {1003, 1}, {1005, 1}}));
    const QDir tickets(station.pdfDir());
    const QString noquis = pdfText(tickets.filePath("Impresion comanda 1003.pdf"));
    QVERIFY2(noquis.contains("Chuletón a la parrilla") && noquis.contains("Mesa 9 - Sr. Ibáñez"),
             qPrintable(noquis));
    const QString birthday = pdfText(tickets.filePath("Impresion comanda 1005.pdf"));
    QVERIFY2(birthday.contains("Croquetas de jamón ibérico") && birthday.contains("Crème brûlée") &&
                 birthday.contains('\f'),
             qPrintable(birthday));          // thirteen lines: two pages
    QVERIFY(!birthday.contains("Sangría"));  // the bar's

    const auto printed = shop.freshRows(
        "select facw_id, fawd_item, fawd_impreso from factura_web_detalle "
        "where facw_id in (1001, 1003, 1005) order by 1, 2");
    QStringList marks;
    for (const QVariantList& row : printed)
        marks << QString("%1/%2:%3")
                     .arg(row[0].toInt())
                     .arg(row[1].toInt())
                     .arg(row[2].toString().trimmed());
    QCOMPARE(marks.join(' '),
             QString("1001/1:S 1001/2:S 1001/3:N 1001/4:N 1001/5:N 1003/1:S 1003/2:S 1003/3:N "
                     "1005/1:S 1005/2:S 1005/3:S 1005/4:S 1005/5:S 1005/6:S 1005/7:S 1005/8:S "
                     "1005/9:S 1005/10:S 1005/11:S 1005/12:S 1005/13:S 1005/14:N 1005/15:N"));

    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!program.errors().contains("impcomanda:"), qPrintable(program.errors()));
}

void TestFaultsProgram::programKilledMidBacklogLosesNothing() {
    // SIGKILL in the middle of a backlog and a new start: every order gets its
    // ticket once, none is marked without one. The journal records where a
    // ticket goes before it gets its name, so even the one in flight is known.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(kBacklog));
    Workstation station(shop.serverFolder());
    {
        Program first(station);
        QVERIFY(first.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return ticketCount(station.pdfDir()) >= 3; }, 20000, 2),
                 qPrintable(first.errors()));
        QVERIFY(first.signalAndWait(SIGKILL, 5000));
    }
    const int printedBefore = ticketCount(station.pdfDir());
    QVERIFY2(printedBefore < kBacklog, "the pass ended before the kill; nothing was proved");
    QCOMPARE(lostOrders(kitchenFlags(shop), station.tickets()), QString());

    Program second(station);
    QVERIFY(second.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, kBacklog); }, 30000),
             qPrintable(second.errors()));
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), kBacklog);
    QCOMPARE(lostOrders(kitchenFlags(shop), tickets), QString());
    QCOMPARE(ordersPrintedTwice(tickets), 0);
    QVERIFY(second.signalAndWait(SIGTERM, 10000));
    QCOMPARE(second.exitCode(), 0);
}

void TestFaultsProgram::programKilledBetweenTicketAndMarking() {
    // The ticket of order 5 came out and the program dies before marking it:
    // the next start marks it from the journal and prints it no second time.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(10));
    Workstation station(shop.serverFolder());
    MarkingHold hold(shop, 5);
    QVERIFY(hold.holding());
    {
        Program first(station);
        QVERIFY(first.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return station.tickets().value(5) == 1; }, 20000),
                 qPrintable(first.errors()));
        QVERIFY2(waitFor([&] { return hold.markingWaits(); }, 20000),
                 "order 5's marking never reached the server");
        QCOMPARE(kitchenFlags(shop).value(5), QString("N"));
        QVERIFY(first.signalAndWait(SIGKILL, 5000));
    }
    hold.release();
    QCOMPARE(lostOrders(kitchenFlags(shop), station.tickets()), QString());

    Program second(station);
    QVERIFY(second.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 10); }, 30000), qPrintable(second.errors()));
    // A whole pass after the last marking: no ticket comes late.
    QVERIFY2(second.waitForPasses(2, kPassesMs), qPrintable(second.errors()));
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), 10);
    QCOMPARE(ordersPrintedTwice(tickets), 0);
    QVERIFY2(station.logText().contains("pedido 5, cola 1: su comanda ya salió"),
             qPrintable(station.logText()));
    QVERIFY(second.signalAndWait(SIGTERM, 10000));
}

void TestFaultsProgram::orderSentAgainPrintsAgain() {
    // The POS's "send to the kitchen again" sets an order's items back to
    // unprinted, rows unchanged: the kitchen gets a second ticket, journaled
    // as a print (not a copy), and the order is marked again. No other order
    // prints twice.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(5));
    Workstation station(shop.serverFolder());
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 5); }, 30000), qPrintable(program.errors()));
    QCOMPARE(station.tickets().value(3), 1);

    shop.exec("update factura_web_detalle set fawd_impreso = 'N' where facw_id = 3");
    QVERIFY2(waitFor([&] { return station.tickets().value(3) == 2 && allMarked(shop, 5); }, 30000),
             qPrintable(program.errors() + station.logText()));
    // Every order is marked again: no pass has anything left to print.
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), 5);
    for (int order : {1, 2, 4, 5})
        QCOMPARE(tickets.value(order), 1);
    QCOMPARE(tickets.value(3), 2);
    QVERIFY2(station.logText().contains(QRegularExpression(
                 "pedido 3: pendiente otra vez tras marcarse \\(diario #\\d+\\): se imprime de "
                 "nuevo")),
             qPrintable(station.logText()));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));

    QProcess journal;
    journal.setProcessEnvironment(station.environment());
    journal.start(programPath(), {"--journal"});
    QVERIFY(journal.waitForFinished(30000));
    const QStringList orderThree =
        QString::fromUtf8(journal.readAllStandardOutput()).split('\n').filter("\t3\t");
    QCOMPARE(orderThree.size(), 2);
    for (const QString& line : orderThree)
        QVERIFY2(line.contains("\timpreso\tmarcado"), qPrintable(line));
}

void TestFaultsProgram::noBoxStopsTheTickets_data() {
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QString>("message");
    QTest::newRow("impresoras.cfg missing") << true << "Error abriendo el archivo";
    QTest::newRow("installation key missing")
        << false
        << "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\Quolid\\Vemtrax2022\\Directorio";
}

void TestFaultsProgram::noBoxStopsTheTickets() {
    // Nobody is at the screen: the messages show in a window that waits for
    // nobody, and one pass prints every waiting order. Ticks are made rare, so
    // only the first pass can explain the tickets.
    QFETCH(bool, withKey);
    QFETCH(QString, message);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(5));
    Workstation station(shop.serverFolder(), withKey);
    QFile::remove(station.installDir() + "/impresoras.cfg");
    station.setVariable("IMPCOMANDA_TIMER_MS", "600000");
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 5); }, 15000), qPrintable(program.errors()));
    QCOMPARE(station.tickets().size(), 5);
    QVERIFY2(program.errors().contains("impcomanda: " + message), qPrintable(program.errors()));
    QVERIFY2(station.logText().contains("mensaje: " + message), qPrintable(station.logText()));
    QVERIFY(program.signalAndWait(SIGTERM, 5000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsProgram::stopSignalInEveryState_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("at start") << "start";
    QTest::newRow("boxes open after a login without prefixes") << "no prefix";
    QTest::newRow("message box open, idle") << "box";
}

void TestFaultsProgram::stopSignalInEveryState() {
    // Whatever is on the screen, SIGTERM ends the program within a few seconds
    // with 0: nothing waits for an answer nobody will give.
    QFETCH(QString, state);
    TestShop shop(TestShop::Content::Demo);
    if (state == "no prefix") shop.exec("update prefijos set pref_activo = 'N'");
    Workstation station(shop.serverFolder(), state != "box");
    station.setVariable("IMPCOMANDA_TIMER_MS", "600000");
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    // At start: as soon as the program runs its own code (the first line of
    // its log), before its login and first pass are done. A signal before
    // that finds the process still loading its libraries.
    if (state == "start")
        QVERIFY(waitFor([&] { return station.logText().contains("inicio:"); }, 10000, 1));
    else
        QVERIFY2(waitFor([&] { return program.errors().contains("impcomanda: "); }, 15000),
                 qPrintable(program.errors()));
    QVERIFY2(program.signalAndWait(SIGTERM, 5000), "the program did not stop within 5 s");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsProgram::secondCopyOfAQueueDoesNotPrint() {
    // Autostart plus a double click: the second copy says why and ends with 3;
    // once the first is killed, its lock is gone with it.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    Program first(station);
    QVERIFY(first.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 3); }, 20000), qPrintable(first.errors()));

    addBacklog(shop, {.orders = 1, .firstId = 4});
    Program second(station);
    QVERIFY(second.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return !second.running(); }, 10000), "the second copy stayed");
    QCOMPARE(second.exitCode(), 3);
    QVERIFY2(second.errors().contains("Otra copia del programa (proceso " +
                                      QString::number(first.pid()) + ") ya imprime la cola 1"),
             qPrintable(second.errors()));
    QVERIFY(first.signalAndWait(SIGKILL, 5000));

    Program third(station);
    QVERIFY(third.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 4); }, 20000), qPrintable(third.errors()));
    QVERIFY2(third.waitForPasses(2, kPassesMs), qPrintable(third.errors()));
    QCOMPARE(ordersPrintedTwice(station.tickets()), 0);
    QVERIFY(third.signalAndWait(SIGTERM, 5000));
}

void TestFaultsProgram::stopSignalWhilePrinting_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestFaultsProgram::stopSignalWhilePrinting() {
    // A stop signal mid-backlog ends the program with 0 after the order in
    // hand: what is marked has its ticket, what is not has none, and the next
    // start prints the rest once.
    QFETCH(int, signal);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(kBacklog));
    Workstation station(shop.serverFolder());
    {
        Program first(station);
        QVERIFY(first.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return ticketCount(station.pdfDir()) >= 2; }, 20000, 2),
                 qPrintable(first.errors()));
        QVERIFY2(first.signalAndWait(signal, 5000), "the program did not stop within 5 s");
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(!first.errors().contains("impcomanda:"), qPrintable(first.errors()));
    }
    // The pass's line counts what it found, and says what it left.
    QVERIFY2(station.logText().contains(
                 QRegularExpression(QString("pasada, cola 1: %1 pedidos pendientes, .* \\d+ sin "
                                            "atender: el programa se detiene")
                                        .arg(kBacklog))),
             qPrintable(station.logText()));
    const auto flags = kitchenFlags(shop);
    const auto tickets = station.tickets();
    QVERIFY2(flags.values().count("N") > 0, "the pass ended before the signal; nothing was proved");
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        const int expected = it.value() == "S" ? 1 : 0;
        QVERIFY2(tickets.value(it.key()) == expected,
                 qPrintable(QString("order %1 is %2 with %3 tickets")
                                .arg(it.key())
                                .arg(it.value())
                                .arg(tickets.value(it.key()))));
    }

    Program second(station);
    QVERIFY(second.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, kBacklog); }, 30000),
             qPrintable(second.errors()));
    QVERIFY2(second.waitForPasses(2, kPassesMs), qPrintable(second.errors()));
    QCOMPARE(station.tickets().size(), kBacklog);
    QCOMPARE(ordersPrintedTwice(station.tickets()), 0);
    QVERIFY(second.signalAndWait(signal, 10000));
    QCOMPARE(second.exitCode(), 0);
}

void TestFaultsProgram::pdfFolderFailureKeepsOrdersPending_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("a file where the folder should be") << "file";
    QTest::newRow("read-only file system") << "readonly";
    QTest::newRow("disk full") << "full";
}

void TestFaultsProgram::pdfFolderFailureKeepsOrdersPending() {
    // A ticket that cannot be written is an error, never a success: the order
    // stays pending and is printed once the folder is usable again. Root
    // ignores permission bits, so the faults are ones root cannot get past.
    QFETCH(QString, fault);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    QTemporaryDir scratch;
    const QString folder = scratch.filePath("tickets");
    auto unmount = qScopeGuard([&] {
        if (fault != "file") run("umount", {"-l", folder});
    });
    if (fault == "file") {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else if (fault == "readonly") {
        if (!mountTmpfs(folder, "ro,size=1m"))
            QSKIP("this sandbox does not let root mount a tmpfs");
    } else {
        if (!mountTmpfs(folder, "size=256k")) QSKIP("this sandbox does not let root mount a tmpfs");
        // Leave a few kilobytes: a ticket starts to be written and cannot end.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        filler.resize(filler.size() - 8192);
    }
    station.setPdfDir(folder);

    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return program.errors().contains("impcomanda: "); }, 20000),
             "no error reported");
    // A few more passes fail the same way, each with its line in the log.
    QVERIFY2(
        waitFor([&] { return station.logText().count("falló en el pedido 1 de 3") >= 2; }, 20000),
        qPrintable(station.logText()));
    QVERIFY(program.running());
    QVERIFY2(program.errors().contains(folder), qPrintable(program.errors()));
    QStringList published;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        if (file.fileName().startsWith("Impresion comanda"))
            published << QString("%1 (%2 bytes, %3)")
                             .arg(file.fileName())
                             .arg(file.size())
                             .arg(pdfIsComplete(file.filePath()) ? "complete" : "broken");
    QVERIFY2(published.isEmpty(), qPrintable(published.join(", ")));
    QCOMPARE(kitchenFlags(shop).values().count("N"), 3);

    // Usable again: the next tick prints all three.
    if (fault == "file")
        QVERIFY(QFile::remove(folder));
    else if (fault == "readonly")
        QCOMPARE(run("mount", {"-o", "remount,rw", folder}), 0);
    else
        QVERIFY(QFile::remove(folder + "/filler"));
    QVERIFY2(waitFor([&] { return allMarked(shop, 3); }, 15000), qPrintable(program.errors()));
    QVERIFY2(program.waitForPasses(2, kPassesMs), qPrintable(program.errors()));
    const auto tickets = ticketsIn(folder);
    QCOMPARE(tickets, (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    for (int order : tickets.keys())
        QVERIFY(pdfIsComplete(QString("%1/Impresion comanda %2.pdf").arg(folder).arg(order)));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsProgram::journalAndReprintFromTheCommandLine() {
    // Whoever administers the station, without a window: the day's journal as
    // text, and a copy of a ticket that never touches the database.
    TestShop shop(TestShop::Content::Demo);
    bringDemoToToday(shop);
    Workstation station(shop.serverFolder());
    {
        Program program(station);
        QVERIFY(program.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return ticketCount(station.pdfDir()) >= 3; }, 20000),
                 qPrintable(program.errors()));
        QVERIFY(program.signalAndWait(SIGTERM, 5000));
    }
    const auto command = [&](const QStringList& arguments, QString* output) {
        QProcess process;
        process.setProcessEnvironment(station.environment());
        process.start(programPath(), arguments);
        process.waitForFinished(30000);
        *output =
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return process.exitCode();
    };
    QString journal;
    QCOMPARE(command({"--journal"}, &journal), 0);
    QCOMPARE(journal.count("impreso\tmarcado"), 3);
    QVERIFY(journal.contains("\t1005\t000105\t1\tCO\tPDF\t2\t"));

    const auto flagsBefore = kitchenFlags(shop);
    QString reprint;
    QCOMPARE(command({"--reprint", "1005"}, &reprint), 0);
    QVERIFY2(reprint.contains("copia de la comanda"), qPrintable(reprint));
    const QString copy = station.pdfDir() + "/Impresion comanda 1005 (2).pdf";
    QVERIFY(QFile::exists(copy));
    QVERIFY(pdfText(copy).contains("COPIA"));
    QCOMPARE(kitchenFlags(shop), flagsBefore);
    QCOMPARE(command({"--journal"}, &journal), 0);
    QCOMPARE(journal.count("reimpreso"), 1);

    // A receipt printer of termicas.cfg takes copies too.
    testprinter::EscPosTestPrinter cocina;
    QVERIFY(cocina.start());
    station.write("termicas.cfg", ("Cocina," + cocina.uri() + "\n").toUtf8());
    QCOMPARE(command({"--reprint", "1005", "--printer", "Cocina"}, &reprint), 0);
    QVERIFY2(reprint.contains("impresa en Cocina"), qPrintable(reprint));
    QVERIFY(cocina.waitForTickets(2, 10000));  // the ticket's two pages, each cut
    QCOMPARE(kitchenFlags(shop), flagsBefore);

    QCOMPARE(command({"--reprint", "4242"}, &reprint), 1);  // never printed
    QCOMPARE(command({"--reprint"}, &reprint), 2);
    QCOMPARE(command({"--journal", "ayer"}, &reprint), 2);
}

void TestFaultsProgram::stationFileStartsAndStopsLikeTheService() {
    // As impcomanda@.service starts it: a station file, the password in a
    // file of its own and nowhere on the command line; SIGTERM stops it with
    // 0. A password file others can read is refused with 2, printing nothing.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    QTemporaryDir etc;
    const QString passwordFile = etc.filePath("cocina.password");
    QFile password(passwordFile);
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write(TestShop::password().toUtf8() + "\n");
    password.close();
    const QString stationFile = etc.filePath("cocina.conf");
    QFile conf(stationFile);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QString("server = %1\nuser = %2\ncompany = 01\nprefix = CO\nqueue = 1\n"
                       "password_file = %3\n")
                   .arg(shop.serverFolder(), TestShop::user(), passwordFile)
                   .toUtf8());
    conf.close();

    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    Program refused(station);
    QVERIFY(refused.start({"--station", stationFile}));
    QVERIFY(waitFor([&] { return !refused.running(); }, 10000));
    QCOMPARE(refused.exitCode(), 2);
    QVERIFY2(refused.errors().contains("lo pueden leer otros"), qPrintable(refused.errors()));

    password.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    Program service(station);
    QVERIFY(service.start({"--station", stationFile}));
    QVERIFY2(waitFor([&] { return allMarked(shop, 3); }, 20000), qPrintable(service.errors()));
    QFile cmdline(QString("/proc/%1/cmdline").arg(service.pid()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QVERIFY(!cmdline.readAll().contains(TestShop::password().toUtf8()));
    QVERIFY2(service.signalAndWait(SIGTERM, 5000), "the service did not stop within 5 s");
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 0);
    QCOMPARE(ordersPrintedTwice(station.tickets()), 0);
}

void TestFaultsProgram::printerTypoKeepsOrdersPending() {
    // impresoras.cfg names a printer the station does not have, and the only
    // other printer is the built-in PDF file: the orders stay pending with a
    // message naming the key and the name, never printed into files nobody
    // looks at; mended, they print.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    station.setVariable("CUPS_SERVER", station.dataDir() + "/no-cups.sock");  // no CUPS printers
    station.write("impresoras.cfg", "COCINA,Cocina2\r\nBAR,PDF\r\n");
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    const QString typo = "La impresora \"Cocina2\" que impresoras.cfg asigna a COCINA no está";
    QVERIFY2(waitFor([&] { return program.errors().count(typo) >= 2; }, kPassesMs),
             qPrintable(program.errors()));
    QCOMPARE(ticketCount(station.pdfDir()), 0);
    QVERIFY(kitchenFlags(shop).values().count("S") == 0);

    station.write("impresoras.cfg", "COCINA,PDF\r\nBAR,PDF\r\n");
    QVERIFY2(waitFor([&] { return allMarked(shop, 3); }, kPassesMs), qPrintable(program.errors()));
    QVERIFY2(program.waitForPasses(2, kPassesMs), qPrintable(program.errors()));
    QCOMPARE(station.tickets(), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
}

IMPC_TEST_GUILESS_MAIN(TestFaultsProgram)
#include "tst_faults_program.moc"
