// The Firebird server killed in the middle of a pass of the running program.
// Kills and restarts the shared test server: runs under the firebird lock.
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include "marking_hold.h"
#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;

namespace {

constexpr int kBacklog = 50;
// Bounds on waits for what must happen; a loaded machine takes its time, and
// a passing run never waits this long.
constexpr int kPatienceMs = 60000;
// The fast-path suite's timer: an order the events print comes out well
// before a tick could have printed it.
constexpr int kSlowTimerMs = 4000;
constexpr double kFastPathSeconds = 1.0;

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

// "order: tickets" for each order, for a failure's message.
QString ticketsText(const QMap<int, int>& tickets) {
    QStringList orders;
    for (auto [order, count] : tickets.asKeyValueRange())
        orders << QString("%1: %2").arg(order).arg(count);
    return "tickets per order: " + orders.join(", ");
}

// A connection made for this one question attaches and reads: an open port
// is not enough, the server refuses attachments while it starts.
bool serverAnswers(const TestShop& shop) {
    try {
        return shop.freshRows("select 1 from rdb$database").size() == 1;
    } catch (const std::exception&) {
        return false;
    }
}

// The server started again, and answering: nothing of the test connects
// before that.
bool restartServer(const TestShop& shop, QString* output) {
    if (run(scriptPath("firebird-start"), {}, output) != 0) return false;
    if (waitFor([&] { return serverAnswers(shop); }, kPatienceMs, 50)) return true;
    *output += "\nthe server started, yet no attachment succeeded";
    return false;
}

// SIGKILL, and back only once the process is gone.
bool killServer(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0 &&
           waitFor([&] { return processGone(pid); }, kPatienceMs);
}

// Lines "impcomanda: ..." the program wrote to stderr: one per error it met.
int errorCount(Program& program) {
    return int(program.errors().count(QStringLiteral("impcomanda: ")));
}

// What the day's log says after `mark`'s first occurrence (empty without it).
QString logAfter(const Workstation& station, const QString& mark) {
    const QString log = station.logText();
    const qsizetype at = log.indexOf(mark);
    return at < 0 ? QString() : log.mid(at + mark.size());
}

// A pass of queue 1 logged in `log`, whatever it found.
bool hasPass(const QString& log) {
    return log.contains(QStringLiteral("pasada, cola 1: "));
}

// A pass of queue 1 that ended without error and found nothing pending,
// logged after the log was `logSize` long: once every order is marked, no
// ticket can come after it.
bool idlePassSince(const Workstation& station, qsizetype logSize) {
    static const QRegularExpression idle(
        QStringLiteral("^.*pasada, cola 1: 0 pedidos pendientes, 0 impresos[^;]*$"),
        QRegularExpression::MultilineOption);
    return idle.match(station.logText().mid(logSize)).hasMatch();
}

// A statement or a connection of the test's own that the server refused fails
// the test function; left to Qt Test, the exception would end the whole suite.
void failOnRefusal(void (*steps)()) {
    try {
        steps();
    } catch (const std::exception& error) {
        QFAIL(error.what());
    }
}

void killedMidPass();
void killedBetweenTicketAndMarking();
void fastPathAfterReconnection();

}  // namespace

class TestFaultsFirebird : public QObject {
    Q_OBJECT
private slots:
    void serverKilledMidPass() { failOnRefusal(killedMidPass); }
    void serverKilledBetweenTicketAndMarking() { failOnRefusal(killedBetweenTicketAndMarking); }
    void fastPathComesBackAfterReconnection() { failOnRefusal(fastPathAfterReconnection); }
};

namespace {

void killedMidPass() {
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
    auto serverBack = qScopeGuard([&] { restartServer(shop, &startOutput); });
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return ticketCount(station.pdfDir()) >= 3; }, kPatienceMs, 2),
             qPrintable(program.errors()));
    QVERIFY(killServer(pid));

    QVERIFY2(waitFor([&] { return errorCount(program) > 0; }, kPatienceMs),
             "the broken pass showed no error");
    const int printedBeforeRestart = ticketCount(station.pdfDir());
    QVERIFY2(printedBeforeRestart < kBacklog, "the pass ended before the kill; nothing was proved");
    // Two more ticks against the dead server fail, and the program stays.
    const int errorsAfterKill = errorCount(program);
    QVERIFY2(waitFor([&] { return errorCount(program) >= errorsAfterKill + 2; }, kPatienceMs),
             qPrintable(program.errors()));
    QVERIFY(program.running());

    const qsizetype logBeforeRestart = station.logText().size();
    QVERIFY2(restartServer(shop, &startOutput), qPrintable(startOutput));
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
        kPatienceMs, 50);
    const QString errors = program.errors();
    QVERIFY2(done, qPrintable(QString("%1 of %2 orders printed after the restart; the program "
                                      "said:\n%3")
                                  .arg(ticketCount(station.pdfDir()))
                                  .arg(kBacklog)
                                  .arg(errors.right(600))));
    QVERIFY2(waitFor([&] { return idlePassSince(station, logBeforeRestart); }, kPatienceMs),
             qPrintable(station.logText().mid(logBeforeRestart).right(600)));
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), kBacklog);
    int twice = 0;
    for (auto it = tickets.begin(); it != tickets.end(); ++it) {
        QVERIFY2(it.value() <= 2,
                 qPrintable(QString("order %1: %2 tickets").arg(it.key()).arg(it.value())));
        if (it.value() == 2) ++twice;
    }
    QVERIFY2(twice == 0,
             qPrintable(QString("%1 orders printed twice; the log after the restart:\n%2")
                            .arg(twice)
                            .arg(station.logText().mid(logBeforeRestart).right(1500))));
    QVERIFY(program.running());
    QVERIFY(program.signalAndWait(SIGTERM, kPatienceMs));
    QCOMPARE(program.exitCode(), 0);
}

void killedBetweenTicketAndMarking() {
    // Order 5's ticket came out and the server dies while its marking waits:
    // once the server is back, the order is marked without a second ticket.
    const qint64 pid = serverPid();
    if (pid == 0) QSKIP("the Firebird server was not started by scripts/firebird-start");
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(10));
    Workstation station(shop.serverFolder());
    Program program(station);
    QString startOutput;
    auto serverBack = qScopeGuard([&] { restartServer(shop, &startOutput); });
    {
        MarkingHold hold(shop, 5);
        QVERIFY(hold.holding());
        QVERIFY(program.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return station.tickets().value(5) == 1; }, kPatienceMs),
                 qPrintable(program.errors()));
        QVERIFY2(waitFor([&] { return hold.markingWaits(); }, kPatienceMs),
                 "order 5's marking never reached the server");
        QVERIFY(killServer(pid));
    }
    QVERIFY2(waitFor([&] { return errorCount(program) > 0; }, kPatienceMs),
             "the broken marking showed no error");
    const qsizetype logBeforeRestart = station.logText().size();
    QVERIFY2(restartServer(shop, &startOutput), qPrintable(startOutput));
    const bool done = waitFor(
        [&] {
            try {
                return kitchenFlags(shop).values().count("S") == 10;
            } catch (const std::exception&) {
                return false;
            }
        },
        kPatienceMs, 50);
    QVERIFY2(done, qPrintable(program.errors().right(600)));
    QVERIFY2(waitFor([&] { return idlePassSince(station, logBeforeRestart); }, kPatienceMs),
             qPrintable(station.logText().mid(logBeforeRestart).right(600)));
    const auto tickets = station.tickets();
    QCOMPARE(tickets.size(), 10);
    for (auto it = tickets.begin(); it != tickets.end(); ++it)
        QVERIFY2(it.value() == 1,
                 qPrintable(QString("order %1: %2 tickets").arg(it.key()).arg(it.value())));
    QVERIFY(program.signalAndWait(SIGTERM, kPatienceMs));
    QCOMPARE(program.exitCode(), 0);
}

void fastPathAfterReconnection() {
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
    station.setVariable("IMPCOMANDA_TIMER_MS", QString::number(kSlowTimerMs));
    Program program(station);
    QString startOutput;
    auto serverBack = qScopeGuard([&] { restartServer(shop, &startOutput); });
    QVERIFY(program.start(shop.unattendedArguments()));
    // Subscribed, and the pass that follows the subscription is over.
    const QString subscribed = QStringLiteral("vía rápida activa tras la conexión");
    QVERIFY2(waitFor([&] { return hasPass(logAfter(station, subscribed)); }, kPatienceMs),
             qPrintable(program.errors() + station.logText()));
    // Seconds from commit to ticket, for one order.
    const auto latency = [&](int order) {
        QElapsedTimer clock;
        // A connection of its own: the fixture's does not outlive the restart.
        shop.freshRows(
            QString("update factura_web_detalle set fawd_pedlisto = 'S' where facw_id = %1")
                .arg(order));
        clock.start();
        if (!waitFor([&] { return station.tickets().value(order) == 1; }, kPatienceMs, 5))
            return -1.0;
        return clock.elapsed() / 1000.0;
    };
    const double before = latency(1);
    QVERIFY2(before >= 0 && before < kFastPathSeconds, qPrintable(QString::number(before)));
    // The kill finds the program idle: order 1's marking is committed.
    QVERIFY2(waitFor([&] { return kitchenFlags(shop).value(1) == "S"; }, kPatienceMs),
             qPrintable(station.logText()));

    QVERIFY(killServer(pid));
    QVERIFY2(restartServer(shop, &startOutput), qPrintable(startOutput));
    QVERIFY2(latency(2) >= 0, "readied while the channel was down, it never printed");
    // Subscribed again, and the pass that printed order 2 is over.
    const QString subscribedAgain = QStringLiteral("vía rápida activa tras la reconexión");
    QVERIFY2(waitFor([&] { return hasPass(logAfter(station, subscribedAgain)); }, kPatienceMs),
             qPrintable(station.logText()));
    // Three in a row, each well under the time between ticks: the events again.
    for (int order = 3; order <= 5; ++order) {
        const double after = latency(order);
        QVERIFY2(after >= 0 && after < kFastPathSeconds,
                 qPrintable(QString("order %1 took %2 s").arg(order).arg(after)));
    }
    QVERIFY2(ordersPrinted(station.tickets()) == 5, qPrintable(ticketsText(station.tickets())));
    QVERIFY(program.signalAndWait(SIGTERM, kPatienceMs));
}

}  // namespace

IMPC_TEST_GUILESS_MAIN(TestFaultsFirebird)
#include "tst_faults_firebird.moc"
