// The Firebird server killed in the middle of a pass of the running program.
// Kills and restarts the shared test server: runs under the firebird lock.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include "faultkit.h"
#include "suite_main.h"
#include "testshop.h"

using namespace faults;

namespace {

constexpr int kBacklog = 50;

QString serverPidFile() {
    const QString fromEnv = qEnvironmentVariable("IMPC_FB_PIDFILE");
    return fromEnv.isEmpty() ? QStringLiteral("/tmp/impc-firebird.pid") : fromEnv;
}

// The server's pid when it is the one scripts/firebird-start started, else 0.
qint64 serverPid() {
    QFile file(serverPidFile());
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const qint64 pid = file.readAll().trimmed().toLongLong();
    QFile comm(QString("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "firebird") return 0;
    return pid;
}

bool processGone(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 2 && fields[2] == "Z";
}

// Orders with exactly one ticket.
int ordersPrinted(const QMap<int, int>& tickets) {
    return int(tickets.values().count(1));
}

bool startServer(QString* output) {
    return run(scriptPath("firebird-start"), {}, output) == 0;
}

}  // namespace

class TestFaultsFirebird : public QObject {
    Q_OBJECT
private slots:
    void serverKilledMidPass();
    void serverKilledBetweenTicketAndMarking();
    void fastPathComesBackAfterReconnection();
};

void TestFaultsFirebird::serverKilledMidPass() {
    // SIGKILL of the server mid-pass: the pass ends with an error, the program
    // lives on, what was marked had its ticket, and once the server is back
    // the ticks print the rest with nobody answering a box; every order gets
    // exactly one ticket: one printed but not marked is marked from the journal.
    const qint64 pid = serverPid();
    if (pid == 0) QSKIP("the Firebird server was not started by scripts/firebird-start");
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(kBacklog));
    Workstation station(shop.serverFolder());
    Program program(station);

    QString startOutput;
    auto serverBack = qScopeGuard([&] { startServer(&startOutput); });
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return ticketCount(station.pdfDir()) >= 3; }, 20000, 2),
             qPrintable(program.errors()));
    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QVERIFY(waitFor([&] { return processGone(pid); }, 10000));

    QVERIFY2(waitFor([&] { return program.errors().contains("impcomanda: "); }, 10000),
             "the broken pass showed no error");
    const int printedBeforeRestart = ticketCount(station.pdfDir());
    QVERIFY2(printedBeforeRestart < kBacklog, "the pass ended before the kill; nothing was proved");
    QTest::qWait(700);  // ticks against a dead server fail and the program stays
    QVERIFY(program.running());

    QVERIFY2(startServer(&startOutput), qPrintable(startOutput));
    // Nothing the dead server committed was lost: every mark has its ticket.
    for (auto [order, flag] : kitchenFlags(shop).asKeyValueRange())
        QVERIFY2(flag == "N" || station.tickets().value(order) > 0,
                 qPrintable(QString("order %1 is %2 without a ticket").arg(order).arg(flag)));
    const bool done = waitFor(
        [&] {
            try {
                const auto flags = kitchenFlags(shop);
                return flags.values().count("S") == kBacklog;
            } catch (const std::exception&) {
                return false;
            }
        },
        15000, 50);
    const QString errors = program.errors();
    QVERIFY2(done, qPrintable(QString("%1 of %2 orders printed after the restart; the program "
                                      "said:\n%3")
                                  .arg(ticketCount(station.pdfDir()))
                                  .arg(kBacklog)
                                  .arg(errors.right(600))));
    QTest::qWait(100);
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), kBacklog);
    int twice = 0;
    for (auto it = tickets.begin(); it != tickets.end(); ++it) {
        QVERIFY2(it.value() <= 2,
                 qPrintable(QString("order %1: %2 tickets").arg(it.key()).arg(it.value())));
        if (it.value() == 2) ++twice;
    }
    QVERIFY2(twice == 0, qPrintable(QString("%1 orders printed twice").arg(twice)));
    QVERIFY(program.running());
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsFirebird::serverKilledBetweenTicketAndMarking() {
    // Order 5's ticket came out and the server dies while its marking waits:
    // once the server is back, the order is marked without a second ticket.
    const qint64 pid = serverPid();
    if (pid == 0) QSKIP("the Firebird server was not started by scripts/firebird-start");
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(10));
    Workstation station(shop.serverFolder());
    Program program(station);
    QString startOutput;
    auto serverBack = qScopeGuard([&] { startServer(&startOutput); });
    {
        MarkingHold hold(shop, 5);
        QVERIFY(hold.holding());
        QVERIFY(program.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return station.tickets().value(5) == 1; }, 20000),
                 qPrintable(program.errors()));
        QTest::qWait(500);  // its marking waits for the hold
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QVERIFY(waitFor([&] { return processGone(pid); }, 10000));
    }
    QVERIFY2(waitFor([&] { return program.errors().contains("impcomanda: "); }, 10000),
             "the broken marking showed no error");
    QVERIFY2(startServer(&startOutput), qPrintable(startOutput));
    const bool done = waitFor(
        [&] {
            try {
                return kitchenFlags(shop).values().count("S") == 10;
            } catch (const std::exception&) {
                return false;
            }
        },
        20000, 50);
    QVERIFY2(done, qPrintable(program.errors().right(600)));
    QTest::qWait(100);
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), 10);
    for (auto it = tickets.begin(); it != tickets.end(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(QString("order %1: %2 tickets").arg(it.key()).arg(it.value())));
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsFirebird::fastPathComesBackAfterReconnection() {
    // With the trigger, a readied item prints within a second. The server's
    // restart kills the event channel silently: an item readied meanwhile is
    // printed by the timer, whose pass connects again and subscribes again,
    // and the items after it are back to a second.
    const qint64 pid = serverPid();
    if (pid == 0) QSKIP("the Firebird server was not started by scripts/firebird-start");
    TestShop shop(TestShop::Content::Demo);
    shop.installReadyEvents();
    addBacklog(shop, kitchenBacklog(5));
    shop.exec("update factura_web_detalle set fawd_pedlisto = 'N'");
    Workstation station(shop.serverFolder());
    station.setVariable("IMPCOMANDA_TIMER_MS", "4000");
    Program program(station);
    QString startOutput;
    auto serverBack = qScopeGuard([&] { startServer(&startOutput); });
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(
        waitFor([&] { return station.logText().contains("vía rápida activa tras la conexión"); },
                15000),
        qPrintable(program.errors() + station.logText()));
    QTest::qWait(500);  // the first pass is over
    // Seconds from commit to ticket, for one order.
    const auto latency = [&](int order) {
        QElapsedTimer clock;
        // A connection of its own: the fixture's does not outlive the restart.
        shop.freshRows(
            QString("update factura_web_detalle set fawd_pedlisto = 'S' where facw_id = %1")
                .arg(order));
        clock.start();
        if (!waitFor([&] { return station.tickets().value(order) == 1; }, 20000, 5)) return -1.0;
        return clock.elapsed() / 1000.0;
    };
    const double before = latency(1);
    QVERIFY2(before >= 0 && before < 1.0, qPrintable(QString::number(before)));

    QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    QVERIFY(waitFor([&] { return processGone(pid); }, 10000));
    QVERIFY2(startServer(&startOutput), qPrintable(startOutput));
    QVERIFY2(latency(2) >= 0, "readied while the channel was down, it never printed");
    QVERIFY2(waitFor(
                 [&] {
                     return station.logText().contains(
                         "vía rápida activa tras la "
                         "reconexión");
                 },
                 15000),
             qPrintable(station.logText()));
    QTest::qWait(500);
    // Three in a row, each well under the 4 s between ticks: the events again.
    for (int order = 3; order <= 5; ++order) {
        const double after = latency(order);
        QVERIFY2(after >= 0 && after < 1.0,
                 qPrintable(QString("order %1 took %2 s").arg(order).arg(after)));
    }
    QCOMPARE(ordersPrinted(station.tickets()), 5);
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
}

IMPC_TEST_GUILESS_MAIN(TestFaultsFirebird)
#include "tst_faults_firebird.moc"
