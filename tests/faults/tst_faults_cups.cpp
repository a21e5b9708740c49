// The running program printing to real CUPS queues whose test backend
// (tests/support/cups/impctest) prints, never finishes or stops its queue:
// an order is marked only once CUPS says its ticket's job completed. Starts
// the scheduler when none runs and stops it again; adds and removes its own
// queues. Needs root.
#include <signal.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include "cups_harness.h"
#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;
using cupstest::command;
using cupstest::DropFolder;

namespace {

// IPP job-state values the tests look for.
constexpr int kHeld = 4;
constexpr int kProcessing = 5;
constexpr int kCanceled = 7;
constexpr int kCompleted = 9;
// The longest a test waits for the program or the scheduler to act.
constexpr int kEventMs = 30000;

int marked(const TestShop& shop) {
    try {
        return int(kitchenFlags(shop).values().count("S"));
    } catch (const std::exception&) {
        return -1;
    }
}

// The program's error lines that name `words`: one for each pass that failed
// for them.
int failedPasses(Program& program, const QString& words) {
    int count = 0;
    for (const QString& line : program.errors().split('\n')) {
        if (line.startsWith("impcomanda: ") && line.contains(words)) ++count;
    }
    return count;
}

// The CUPS jobs the program's errors and log name ("el trabajo 12", "El
// trabajo 12").
QList<int> jobsNamedIn(const QString& text) {
    static const QRegularExpression job("[Tt]rabajo (\\d+)");
    QList<int> ids;
    for (auto match = job.globalMatch(text); match.hasNext();) {
        const int id = match.next().captured(1).toInt();
        if (!ids.contains(id)) ids << id;
    }
    return ids;
}

}  // namespace

class TestFaultsCups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void queueThatTakesNoJobs_data();
    void queueThatTakesNoJobs();
    void jobThatDoesNotComplete_data();
    void jobThatDoesNotComplete();
    void stopWhileCupsHasTheTicket_data();
    void stopWhileCupsHasTheTicket();
    void schedulerStoppedWhileRunning();
    void stoppedQueueGoesToItsBackup();
    void reprintFromTheCommandLineOnAQueue();

private:
    QString addQueue(const QString& device, const QStringList& lpadminArguments = {});
    // The queue works again: it prints what it gets.
    void repair(const QString& queue, const DropFolder& drop);

    cupstest::Scheduler scheduler_;
};

void TestFaultsCups::initTestCase() {
    if (const QString why = scheduler_.start(); !why.isEmpty()) {
        if (geteuid() != 0) QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

void TestFaultsCups::cleanupTestCase() {
    scheduler_.stop();
}

void TestFaultsCups::cleanup() {
    scheduler_.removeQueues();
}

QString TestFaultsCups::addQueue(const QString& device, const QStringList& lpadminArguments) {
    QString error;
    const QString queue = scheduler_.addQueue(device, lpadminArguments, &error);
    if (queue.isEmpty()) qWarning("lpadmin: %s", qPrintable(error));
    return queue;
}

void TestFaultsCups::repair(const QString& queue, const DropFolder& drop) {
    QVERIFY(command("lpadmin", {"-p", queue, "-v", "impctest:/complete?out=" + drop.path()}));
    QVERIFY(command("cupsenable", {queue}));
    QVERIFY(command("cupsaccept", {queue}));
}

void TestFaultsCups::queueThatTakesNoJobs_data() {
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("cause");
    QTest::newRow("rejecting jobs") << "cupsreject"
                                    << "no acepta trabajos";
    QTest::newRow("disabled") << "cupsdisable"
                              << "detenida";
}

void TestFaultsCups::queueThatTakesNoJobs() {
    // The format's printer refuses or would hold the job: the pass ends with
    // an error that says why, the orders stay pending until the queue works
    // again, and nothing goes to another printer.
    QFETCH(QString, stop);
    QFETCH(QString, cause);
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    Workstation station(shop.serverFolder());
    station.write("impresoras.cfg", ("COCINA," + queue + "\r\n").toUtf8());
    QVERIFY(command(stop, {queue}));

    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    // Two passes that failed for it, and neither marked anything.
    QVERIFY2(
        waitFor([&] { return failedPasses(program, cause) >= 2 || marked(shop) != 0; }, kEventMs),
        qPrintable(program.errors()));
    QVERIFY2(marked(shop) == 0, "an order was marked while its queue took no jobs");
    QVERIFY2(program.errors().contains(queue), qPrintable(program.errors()));
    QCOMPARE(cupstest::jobsEver(queue), 0);
    QCOMPARE(ticketCount(station.pdfDir()), 0);  // not quietly sent to another printer

    repair(queue, drop);
    QVERIFY2(waitFor([&] { return marked(shop) == 2; }, kEventMs), qPrintable(program.errors()));
    QCOMPARE(drop.jobs().size(), 2);
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsCups::jobThatDoesNotComplete_data() {
    QTest::addColumn<QString>("device");   // %1 the drop folder
    QTest::addColumn<QString>("timeout");  // IMPCOMANDA_CUPS_TIMEOUT, or null
    QTest::addColumn<QString>("cause");    // in the error
    QTest::newRow("printer never finishes") << "hold?out=%1"
                                            << "2"
                                            << "no terminó en 2 s";
    QTest::newRow("printer out of paper")
        << "stop?state=media-empty-error" << QString() << "sin papel";
}

void TestFaultsCups::jobThatDoesNotComplete() {
    // CUPS took the job but never completed it: the order stays unmarked, the
    // error says why, and once the printer works the order prints once, since
    // the job that did not complete was cancelled and never comes out.
    QFETCH(QString, device);
    QFETCH(QString, timeout);
    QFETCH(QString, cause);
    DropFolder drop;
    const QString queue = addQueue(QString(device).replace("%1", drop.path()));
    QVERIFY(!queue.isEmpty());
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(1));
    Workstation station(shop.serverFolder());
    station.write("impresoras.cfg", ("COCINA," + queue + "\r\n").toUtf8());
    station.setVariable("IMPCOMANDA_CUPS_TIMEOUT", timeout);

    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(
        waitFor([&] { return failedPasses(program, cause) >= 1 || marked(shop) != 0; }, kEventMs),
        qPrintable(program.errors()));
    QCOMPARE(marked(shop), 0);
    const QString errors = program.errors();
    QVERIFY2(errors.contains(queue) && errors.contains("se canceló"), qPrintable(errors));
    const QList<int> givenUp = jobsNamedIn(errors);
    QVERIFY2(!givenUp.isEmpty(), qPrintable(errors));
    QCOMPARE(cupstest::jobState(queue, givenUp.first()), kCanceled);

    repair(queue, drop);
    QVERIFY2(waitFor([&] { return marked(shop) == 1; }, kEventMs), qPrintable(program.errors()));
    // Every job given up on stayed cancelled; only the last one came out.
    const QList<int> out = drop.jobs();
    QCOMPARE(out.size(), 1);
    for (int id : jobsNamedIn(program.errors())) {
        QVERIFY2(id == out.first() || cupstest::jobState(queue, id) == kCanceled,
                 qPrintable(QString::number(id)));
    }
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

// What becomes of the job left in CUPS before the program starts again.
enum class Meanwhile { CameOut, StillHeld };

void TestFaultsCups::stopWhileCupsHasTheTicket_data() {
    QTest::addColumn<QString>("device");  // %1 the drop folder
    QTest::addColumn<QStringList>("lpadminArguments");
    QTest::addColumn<int>("waiting");  // the job's state when the program is stopped
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<int>("stateAfter");  // the job's state once the order is marked
    // Changing the queue's device restarts the job it prints: it comes out.
    QTest::newRow("printing, came out later")
        << "hold?out=%1" << QStringList{} << kProcessing << Meanwhile::CameOut << kCompleted;
    QTest::newRow("held, still held at the next start")
        << "complete?out=%1" << QStringList{"-o", "job-hold-until-default=indefinite"} << kHeld
        << Meanwhile::StillHeld << kCanceled;
}

void TestFaultsCups::stopWhileCupsHasTheTicket() {
    // SIGTERM while CUPS has the ticket's job: the program stops at once, the
    // job is left to CUPS and the order stays unmarked, journaled as handed
    // over to cups:QUEUE/JOBID. The next start asks CUPS about that job: one
    // that came out meanwhile gets its order marked without a second ticket;
    // one still waiting is cancelled and the order prints again. Either way
    // one ticket comes out.
    QFETCH(QString, device);
    QFETCH(QStringList, lpadminArguments);
    QFETCH(int, waiting);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(int, stateAfter);
    DropFolder drop;
    const QString queue = addQueue(QString(device).replace("%1", drop.path()), lpadminArguments);
    QVERIFY(!queue.isEmpty());
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(1));
    Workstation station(shop.serverFolder());
    station.write("impresoras.cfg", ("COCINA," + queue + "\r\n").toUtf8());
    // The job is never given up on while the test looks.
    station.setVariable("IMPCOMANDA_CUPS_TIMEOUT", "600");
    int left = 0;
    {
        Program first(station);
        QVERIFY(first.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return !cupstest::jobsIn(queue, waiting).isEmpty(); }, kEventMs),
                 qPrintable(first.errors()));
        left = cupstest::jobsIn(queue, waiting).first();
        QVERIFY(first.signalAndWait(SIGTERM, 10000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY2(first.errors().contains("sin confirmar"), qPrintable(first.errors()));
    }
    QCOMPARE(marked(shop), 0);
    QCOMPARE(cupstest::jobState(queue, left), waiting);  // left to CUPS, not cancelled

    QVERIFY(command("lpadmin", {"-p", queue, "-v", "impctest:/complete?out=" + drop.path(), "-o",
                                "job-hold-until-default=no-hold"}));
    if (meanwhile == Meanwhile::CameOut) {
        QVERIFY(waitFor([&] { return cupstest::jobState(queue, left) == kCompleted; }, kEventMs));
        QCOMPARE(drop.jobs(), QList<int>{left});
    }
    Program second(station);
    QVERIFY(second.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return marked(shop) == 1 || second.errors().contains("impcomanda: "); },
                     kEventMs),
             qPrintable(second.errors()));
    QCOMPARE(marked(shop), 1);
    QCOMPARE(drop.jobs().size(), 1);  // one ticket, whichever way it came out
    QCOMPARE(cupstest::jobState(queue, left), stateAfter);
    QVERIFY(second.signalAndWait(SIGTERM, 10000));
    QCOMPARE(second.exitCode(), 0);
}

void TestFaultsCups::stoppedQueueGoesToItsBackup() {
    // respaldos.cfg gives the kitchen's queue the built-in PDF printer as
    // backup: while the queue is stopped the tickets come out there, labelled
    // with why; started again, the next ticket goes to the queue.
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(2));
    Workstation station(shop.serverFolder());
    station.write("impresoras.cfg", ("COCINA," + queue + "\r\n").toUtf8());
    station.write("respaldos.cfg", (queue + ",PDF\r\n").toUtf8());
    QVERIFY(command("cupsdisable", {queue}));

    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return marked(shop) == 2; }, kEventMs), qPrintable(program.errors()));
    QCOMPARE(cupstest::jobsEver(queue), 0);
    QCOMPARE(station.tickets(), (QMap<int, int>{{1, 1}, {2, 1}}));
    QString text;
    QCOMPARE(run("pdftotext", {station.pdfDir() + "/Impresion comanda 1.pdf", "-"}, &text), 0);
    QVERIFY2(text.contains("RESPALDO de " + queue + ": detenida"), qPrintable(text));

    QVERIFY(command("cupsenable", {queue}));
    addBacklog(shop, {.orders = 1, .firstId = 3, .articles = {"C001"}});
    QVERIFY2(waitFor([&] { return marked(shop) == 3; }, kEventMs), qPrintable(program.errors()));
    QCOMPARE(drop.jobs().size(), 1);
    QCOMPARE(ticketCount(station.pdfDir()), 2);
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsCups::reprintFromTheCommandLineOnAQueue() {
    // A copy sent to a CUPS queue from the command line asks nobody anything
    // (a print dialog there would wait forever): it prints, completes and the
    // program exits, touching no flag.
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(1));
    Workstation station(shop.serverFolder());
    {
        Program program(station);
        QVERIFY(program.start(shop.unattendedArguments()));
        QVERIFY2(waitFor([&] { return marked(shop) == 1; }, kEventMs),
                 qPrintable(program.errors()));
        QVERIFY(program.signalAndWait(SIGTERM, 10000));
    }
    const auto flagsBefore = kitchenFlags(shop);
    QProcess reprint;
    reprint.setProcessEnvironment(station.environment());
    reprint.start(programPath(), {"--reprint", "1", "--printer", queue});
    QVERIFY2(waitFor([&] { return reprint.state() == QProcess::NotRunning; }, kEventMs),
             "the reprint did not end");
    const QString output =
        QString::fromUtf8(reprint.readAllStandardOutput() + reprint.readAllStandardError());
    QCOMPARE(reprint.exitCode(), 0);
    QVERIFY2(output.contains("impresa en " + queue), qPrintable(output));
    QCOMPARE(drop.jobs().size(), 1);
    QCOMPARE(kitchenFlags(shop), flagsBefore);
}

void TestFaultsCups::schedulerStoppedWhileRunning() {
    // cupsd goes away after the program found its printer: the job is an
    // error, the order stays pending, and prints when the scheduler is back.
    if (!scheduler_.ours()) QSKIP("cupsd was running before the test; it is not ours to stop");
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(1));
    Workstation station(shop.serverFolder());
    station.write("impresoras.cfg", ("COCINA," + queue + "\r\n").toUtf8());
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return marked(shop) == 1; }, kEventMs), qPrintable(program.errors()));

    scheduler_.stopScheduler();
    auto restart = qScopeGuard([&] { scheduler_.start(); });
    const qsizetype seen = program.errors().size();
    addBacklog(shop, {.orders = 2, .firstId = 2});
    // Two passes that failed for it, and neither marked anything.
    QVERIFY2(
        waitFor([&] { return program.errors().mid(seen).count("impcomanda: ") >= 2; }, kEventMs),
        "the job looked printed");
    QCOMPARE(marked(shop), 1);
    QCOMPARE(ticketCount(station.pdfDir()), 0);

    QCOMPARE(scheduler_.start(), QString());
    QVERIFY2(waitFor([&] { return marked(shop) == 3; }, kEventMs), qPrintable(program.errors()));
    QCOMPARE(drop.jobs().size(), 3);
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

IMPC_TEST_GUILESS_MAIN(TestFaultsCups)
#include "tst_faults_cups.moc"
