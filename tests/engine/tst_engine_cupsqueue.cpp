// CUPS queues through libcups against the real scheduler: what a queue says
// before a job, the job handed over, and following it until CUPS says it
// completed, on queues whose test backend (tests/support/cups/impctest)
// prints, never finishes, stops its queue or fails. Starts the scheduler when
// none runs and stops it again; adds and removes its own queues. Needs root.
#include <cups/cups.h>

#include <unistd.h>

#include <QEventLoop>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "cups_harness.h"
#include "engine/cups_queue.h"
#include "suite_main.h"
#include "wait.h"

using namespace engine::cups;
using cupstest::command;
using cupstest::DropFolder;
using cupstest::jobsEver;

namespace engine::cups {

// Failures name the values, not their numbers.
char* toString(Problem problem) {
    // The table is indexed by the integer value of the Problem, so each name's position decides
    // which value it names in a failure message.
    static const char* const names[] = {"None",    "NoScheduler", "Missing", "NotAccepting",
                                        "NoPaper", "CoverOpen",   "Jammed",  "Offline",
                                        "Error",   "Stopped"};
    // QTest frees the string that toString returns with delete[], so the name is copied with
    // qstrdup rather than returned from the static table.
    return qstrdup(names[int(problem)]);
}

// Job states are shown by their number only, since no name table is kept for them.
char* toString(JobState state) {
    return qstrdup(QByteArray::number(int(state)).constData());
}

// A job shows as its destination text, for example cups:Cocina/42, which is the form
// destinationNamesTheJob checks.
char* toString(const JobRef& job) {
    return qstrdup(destination(job).toUtf8().constData());
}

}  // namespace engine::cups

namespace {

// Upper bound, 30 000 ms or 30 s, on each waitFor that waits for the scheduler to move a job into
// a given state.
constexpr int kEventMs = 30000;  // the most a test waits for the scheduler to act

// How the program waits: its event loop runs meanwhile.
void runEventLoop(int ms) {
    // A local event loop that quits after ms: timers and signals of the test, such as the window
    // timer in jobThatDoesNotComplete, keep firing while the engine waits.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Builds the Following that print and follow receive: waiting runs the event loop, and a test that
// wants to ask for a stop passes a predicate, which is otherwise left empty.
Following following(std::function<bool()> stopRequested = {}) {
    Following result;
    result.wait = runEventLoop;
    result.stopRequested = std::move(stopRequested);
    return result;
}

// Reads the job's state from the scheduler through the harness and casts the integer to JobState,
// so QCOMPARE can match it with the engine's values.
JobState stateOf(const JobRef& job) {
    return JobState(cupstest::jobState(job.queue, job.id));
}

// The documents CUPS holds for the job (IPP number-of-documents); -1 when it
// does not answer.
int documentsOf(const JobRef& job) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/jobs/%d", job.id);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    const char* const wanted = "number-of-documents";
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr,
                  &wanted);
    // cupsDoRequest takes ownership of request, so only the answer is deleted here; a null answer
    // means no reply and gives -1.
    ipp_t* answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!answer) return -1;
    // A job still without its document lacks the attribute.
    ipp_attribute_t* documents = ippFindAttribute(answer, wanted, IPP_TAG_INTEGER);
    // A missing attribute counts as 0, so a job CUPS holds without its document reads 0, unlike -1
    // for no answer.
    const int count = documents ? ippGetInteger(documents, 0) : 0;
    ippDelete(answer);
    return count;
}

}  // namespace

// QTest runs initTestCase once, then each slot with every data row, calling cleanup after each
// one, and cleanupTestCase at the end; the scheduler, the temporary folder and the PDF are shared
// by all tests.
class TestEngineCupsQueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void destinationNamesTheJob_data();
    void destinationNamesTheJob();
    void queueThatCannotTakeJobs_data();
    void queueThatCannotTakeJobs();
    void refusedJob_data();
    void refusedJob();
    void completedJobCameOutWithItsOptions();
    void recordedBeforeItsDocument_data();
    void recordedBeforeItsDocument();
    void jobThatDoesNotComplete_data();
    void jobThatDoesNotComplete();
    void stoppedQueueSaysWhy_data();
    void stoppedQueueSaysWhy();
    void reportOfAWorkingQueueDoesNotBlock_data();
    void reportOfAWorkingQueueDoesNotBlock();
    void stopLeavesTheJobQueued();
    void jobCameOutAfterARestart_data();
    void jobCameOutAfterARestart();
    void schedulerAway();

private:
    // Adds a queue with the given test-backend device through the harness, returning its name, or
    // an empty string after logging lpadmin's error, so every caller checks for an empty name.
    QString addQueue(const QString& device, const QStringList& lpadminArguments = {});
    // A job with only its printer and title set; each test fills in media, copies or options
    // itself.
    engine::CupsJob ticket(const QString& queue, const QString& title = "Impresion comanda 57");
    // With the queue working again a new job comes out, and nothing before it.
    void onlyNewJobsComeOut(const QString& queue, const DropFolder& drop);

    // Started in initTestCase and stopped in cleanupTestCase; cleanup removes the queues it added
    // after each test.
    cupstest::Scheduler scheduler_;
    // Holds the test PDF and, in schedulerAway, the path of a socket nobody listens on.
    QTemporaryDir files_;
    QString pdf_;
    // The exact bytes of the PDF, compared with what the complete backend writes to its drop
    // folder.
    QByteArray pdfBytes_;
};

void TestEngineCupsQueue::initTestCase() {
    // An empty string means the scheduler is running; otherwise the tests are skipped when not run
    // as root and fail when run as root.
    if (const QString why = scheduler_.start(); !why.isEmpty()) {
        if (geteuid() != 0) QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
    QVERIFY(files_.isValid());
    pdf_ = files_.filePath("comanda.pdf");
    {
        QPdfWriter writer(pdf_);
        // A small 80 × 100 mm page with one line of text is enough for a document that CUPS can
        // carry.
        writer.setPageSize(QPageSize(QSizeF(80, 100), QPageSize::Millimeter));
        QPainter painter(&writer);
        painter.setFont(QFont("DejaVu Sans", 12));
        painter.drawText(QPointF(200, 400), "COMANDA 57");
    }
    QFile file(pdf_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    pdfBytes_ = file.readAll();
    // Checks for the PDF signature, so later byte comparisons are made against a real document.
    QVERIFY(pdfBytes_.startsWith("%PDF"));
}

void TestEngineCupsQueue::cleanupTestCase() {
    scheduler_.stop();
}

// Runs after every test and data row: it removes the queues the test added and unsets the timeout,
// so a row's two-second limit does not carry over to the next test.
void TestEngineCupsQueue::cleanup() {
    scheduler_.removeQueues();
    qunsetenv("IMPCOMANDA_CUPS_TIMEOUT");
}

QString TestEngineCupsQueue::addQueue(const QString& device, const QStringList& lpadminArguments) {
    QString error;
    // The harness reports failure by returning an empty name and filling error.
    const QString queue = scheduler_.addQueue(device, lpadminArguments, &error);
    if (queue.isEmpty()) qWarning("lpadmin: %s", qPrintable(error));
    return queue;
}

engine::CupsJob TestEngineCupsQueue::ticket(const QString& queue, const QString& title) {
    engine::CupsJob job;
    job.printer = queue;
    job.title = title;
    return job;
}

// Queues that an earlier step stopped, rejected or pointed at another backend are pointed at the
// complete backend with the same drop folder, then enabled and accepting; the drop folder must
// then hold only job 58, which shows that the cancelled earlier job never came out.
void TestEngineCupsQueue::onlyNewJobsComeOut(const QString& queue, const DropFolder& drop) {
    QVERIFY(command("lpadmin", {"-p", queue, "-v", "impctest:/complete?out=" + drop.path()}));
    QVERIFY(command("cupsenable", {queue}));
    QVERIFY(command("cupsaccept", {queue}));
    const Outcome later = print(ticket(queue, "Impresion comanda 58"), pdf_, following());
    QVERIFY2(later.completed(), qPrintable(later.message));
    QCOMPARE(drop.jobs(), QList<int>{later.job.id});
}

// The valid form is cups:<queue>/<id> with a nonempty queue and an id above zero; any other text
// parses to nothing.
void TestEngineCupsQueue::destinationNamesTheJob_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("queue");
    QTest::addColumn<int>("id");
    QTest::newRow("a queue's job") << "cups:Cocina/42" << true << "Cocina" << 42;
    QTest::newRow("a name with dashes and digits")
        << "cups:Barra-2_b/7" << true << "Barra-2_b" << 7;
    QTest::newRow("no queue") << "cups:/5" << false << "" << 0;
    QTest::newRow("no job") << "cups:Cocina/" << false << "" << 0;
    QTest::newRow("job is no number") << "cups:Cocina/x1" << false << "" << 0;
    QTest::newRow("job zero") << "cups:Cocina/0" << false << "" << 0;
    QTest::newRow("another kind of printer") << "socket://192.168.1.50" << false << "" << 0;
    QTest::newRow("empty") << "" << false << "" << 0;
}

// A valid text must parse to the expected JobRef and format back to the same text, so a stored
// destination survives a round trip.
void TestEngineCupsQueue::destinationNamesTheJob() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<JobRef> parsed = parseDestination(text);
    QCOMPARE(parsed.has_value(), valid);
    if (!valid) return;
    QFETCH(QString, queue);
    QFETCH(int, id);
    QCOMPARE(*parsed, (JobRef{queue, id}));
    QCOMPARE(destination(*parsed), text);
}

void TestEngineCupsQueue::queueThatCannotTakeJobs_data() {
    // What is done to a working queue, with the queue's name appended.
    QTest::addColumn<QStringList>("make");
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("sentence");  // %1 the queue
    QTest::newRow("disabled") << QStringList{"cupsdisable"} << Problem::Stopped << "detenida"
                              << "La impresora %1 está detenida";
    QTest::newRow("disabled, saying why")
        << QStringList{"cupsdisable", "-r", "Sin rollo"} << Problem::Stopped << "detenida"
        << "La impresora %1 está detenida (Sin rollo)";
    QTest::newRow("rejecting jobs")
        << QStringList{"cupsreject"} << Problem::NotAccepting << "no acepta trabajos"
        << "La impresora %1 no acepta trabajos";
    QTest::newRow("removed") << QStringList{"lpadmin", "-x"} << Problem::Missing << "no existe"
                             << "La impresora %1 no existe en CUPS";
}

void TestEngineCupsQueue::queueThatCannotTakeJobs() {
    QFETCH(QStringList, make);
    QFETCH(Problem, problem);
    QFETCH(QString, cause);
    QFETCH(QString, sentence);
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    // The queue must work before it is changed, so the refusal that follows comes from the command
    // alone.
    QVERIFY(queueState(queue).canPrint());
    // takeFirst removes the command from make, and the remaining arguments get the queue appended,
    // for example {"lpadmin", "-x"} runs lpadmin -x <queue>.
    QVERIFY(command(make.takeFirst(), make << queue));

    const QueueState state = queueState(queue);
    QCOMPARE(state.problem, problem);
    QVERIFY(!state.canPrint());
    QCOMPARE(state.cause(), cause);
    // Only the start of the sentence is compared, so the engine may add more text after it.
    QVERIFY2(state.sentence().startsWith(sentence.arg(queue)), qPrintable(state.sentence()));

    // The callback counts jobs handed to CUPS; 0, together with jobsEver 0, means print checked
    // the queue first and never created a job.
    int handedOver = 0;
    const Outcome outcome =
        print(ticket(queue), pdf_, following(), [&](const JobRef&) { ++handedOver; });
    QCOMPARE(outcome.end, Outcome::End::Failed);
    QCOMPARE(outcome.cause, cause);
    // A job that was never created has the id 0.
    QCOMPARE(outcome.job.id, 0);
    QCOMPARE(handedOver, 0);
    QCOMPARE(jobsEver(queue), 0);
    QCOMPARE(drop.jobs(), QList<int>{});
}

void TestEngineCupsQueue::refusedJob_data() {
    // Same form as in queueThatCannotTakeJobs: the command comes first, its arguments follow, and
    // the queue is appended.
    QTest::addColumn<QStringList>("make");  // with the queue's name appended
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("cupsWords");
    QTest::newRow("rejecting jobs") << QStringList{"cupsreject"} << "no acepta trabajos"
                                    << "not accepting jobs";
    QTest::newRow("removed") << QStringList{"lpadmin", "-x"} << "no existe"
                             << "does not exist";
}

void TestEngineCupsQueue::refusedJob() {
    // Handed over without asking the queue first: CUPS's refusal is the error,
    // in Spanish first, in CUPS's words after.
    QFETCH(QStringList, make);
    QFETCH(QString, cause);
    QFETCH(QString, cupsWords);
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    QVERIFY(command(make.takeFirst(), make << queue));
    // submit does not check the queue, so CUPS's own refusal has to reach the caller as a
    // RefusedJob.
    try {
        submit(ticket(queue), pdf_);
        QFAIL("the job looked taken");
    } catch (const RefusedJob& refused) {
        QCOMPARE(refused.cause(), cause);
        // The Spanish text ends with " (", followed by CUPS's own words, which are matched without
        // regard to case.
        const QString expected =
            QString("La impresora %1 no aceptó el trabajo \"Impresion comanda 57\": %2 (")
                .arg(queue, cause);
        QVERIFY2(refused.message().startsWith(expected), qPrintable(refused.message()));
        QVERIFY2(refused.message().contains(cupsWords, Qt::CaseInsensitive),
                 qPrintable(refused.message()));
    }
    // The refused submission left no job behind in CUPS.
    QCOMPARE(jobsEver(queue), 0);
}

void TestEngineCupsQueue::completedJobCameOutWithItsOptions() {
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    engine::CupsJob job = ticket(queue);
    // These settings must reach the backend as lp-style options, as checked below.
    job.media = "Custom.80x76.2mm";
    job.copies = 2;
    job.collate = true;
    job.sides = "one-sided";
    job.options = QStringList{"fit-to-page", "true"};

    QList<JobRef> handedOver;
    // The callback must be called exactly once, with the same JobRef that the outcome reports.
    const Outcome outcome =
        print(job, pdf_, following(), [&](const JobRef& submitted) { handedOver << submitted; });
    QVERIFY2(outcome.completed(), qPrintable(outcome.message));
    QCOMPARE(outcome.lastState, JobState::Completed);
    QCOMPARE(handedOver, QList<JobRef>{outcome.job});
    QCOMPARE(outcome.job.queue, queue);
    QVERIFY(outcome.cause.isEmpty());

    // What CUPS completed is what was handed over, with the options lp passes.
    QVERIFY(drop.hasJob(outcome.job.id));
    QCOMPARE(drop.job(outcome.job.id), pdfBytes_);
    const QString args = drop.args(outcome.job.id);
    QVERIFY2(args.contains("title=Impresion comanda 57\n"), qPrintable(args));
    QVERIFY2(args.contains("copies=2\n"), qPrintable(args));
    // The backend's args file has an options= line; everything after it is split on spaces, so
    // each option must appear as a whole word.
    const QStringList options = args.section("options=", 1).trimmed().split(' ');
    for (const char* wanted :
         {"media=Custom.80x76.2mm", "sides=one-sided", "collate", "fit-to-page"})
        QVERIFY2(options.contains(wanted), qPrintable(wanted + (" not in " + args)));

    // A later start finds it printed, and leaves it alone.
    QVERIFY(jobCameOut(outcome.job));
    // jobCameOut must leave a completed job Completed, not cancel it.
    QCOMPARE(stateOf(outcome.job), JobState::Completed);
}

void TestEngineCupsQueue::recordedBeforeItsDocument_data() {
    QTest::addColumn<bool>("recordFails");
    QTest::newRow("recorded") << false;
    QTest::newRow("the record fails") << true;
}

void TestEngineCupsQueue::recordedBeforeItsDocument() {
    // The caller hears of the job while CUPS holds it without its document,
    // so nothing can print before it is recorded; a job that could not be
    // recorded is cancelled and never prints.
    QFETCH(bool, recordFails);
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    // A type local to this test, so the check catches only the failure thrown from this callback.
    struct RecordFailed {};
    JobRef recorded;
    int documentsWhenRecorded = -1;
    const auto record = [&](const JobRef& job) {
        recorded = job;
        // Counted inside the callback, while CUPS holds the job without its document, so it must
        // read 0.
        documentsWhenRecorded = documentsOf(job);
        if (recordFails) throw RecordFailed{};
    };
    if (recordFails) {
        // The exception must pass through print unchanged, after the engine has cancelled the job
        // it created.
        QVERIFY_THROWS_EXCEPTION(RecordFailed, print(ticket(queue), pdf_, following(), record));
        QCOMPARE(stateOf(recorded), JobState::Canceled);
        // The cancelled job still has no document, so nothing was sent that could print.
        QCOMPARE(documentsOf(recorded), 0);
        onlyNewJobsComeOut(queue, drop);
    } else {
        const Outcome outcome = print(ticket(queue), pdf_, following(), record);
        QVERIFY2(outcome.completed(), qPrintable(outcome.message));
        QCOMPARE(outcome.job, recorded);
        // After a normal print, the same job holds its one document.
        QCOMPARE(documentsOf(recorded), 1);
        QCOMPARE(drop.jobs(), QList<int>{recorded.id});
    }
    QCOMPARE(recorded.queue, queue);
    QCOMPARE(documentsWhenRecorded, 0);
}

// What happens to the job while it is followed.
enum class Meddling { None, CancelWhilePrinting, DisableWhilePrinting };

void TestEngineCupsQueue::jobThatDoesNotComplete_data() {
    // Devices are test-backend names; %1 is replaced by the drop folder path, and a device without
    // %1, such as abort, stays unchanged.
    QTest::addColumn<QString>("device");  // %1 the drop folder
    QTest::addColumn<QStringList>("lpadminArguments");
    QTest::addColumn<QStringList>("jobOptions");
    QTest::addColumn<Meddling>("meddling");
    QTest::addColumn<QByteArray>("timeout");  // IMPCOMANDA_CUPS_TIMEOUT, or empty
    QTest::addColumn<QString>("cause");
    // When this is true, the message ends with "; se canceló".
    QTest::addColumn<bool>("cancelledHere");  // the job could still print, so it was cancelled
    QTest::addColumn<JobState>("state");
    QTest::addColumn<Problem>("queueAfter");

    const QStringList none;
    const QString holds = "hold?out=%1";
    const QString completes = "complete?out=%1";
    // With abort-job, CUPS ends the job as Aborted by itself, so the engine has nothing to cancel.
    QTest::newRow("aborted by the printer")
        << "abort" << QStringList{"-o", "printer-error-policy=abort-job"} << none << Meddling::None
        << QByteArray() << "trabajo abortado" << false << JobState::Aborted << Problem::None;
    // The stop backend stops the queue with the given reason, and the job still waiting in it is
    // cancelled here.
    QTest::newRow("no paper: CUPS stops the queue")
        << "stop?state=media-empty-error" << none << none << Meddling::None << QByteArray()
        << "sin papel" << true << JobState::Canceled << Problem::NoPaper;
    QTest::newRow("failed under stop-printer")
        << "abort" << QStringList{"-o", "printer-error-policy=stop-printer"} << none
        << Meddling::None << QByteArray() << "detenida" << true << JobState::Canceled
        << Problem::Stopped;
    // Another client cancels the job while the backend holds it, which ends it as Canceled without
    // the engine doing so.
    QTest::newRow("cancelled by someone")
        << holds << none << none << Meddling::CancelWhilePrinting << QByteArray()
        << "trabajo cancelado" << false << JobState::Canceled << Problem::None;
    QTest::newRow("queue disabled while printing")
        << holds << none << none << Meddling::DisableWhilePrinting << QByteArray() << "detenida"
        << true << JobState::Canceled << Problem::Stopped;
    // With IMPCOMANDA_CUPS_TIMEOUT set to 2, the engine gives up after 2 seconds and the cause
    // reads "no terminó en 2 s".
    QTest::newRow("printer never finishes")
        << holds << none << none << Meddling::None << QByteArray("2") << "no terminó en 2 s" << true
        << JobState::Canceled << Problem::None;
    // The job option keeps the job held, so it never starts within the limit.
    QTest::newRow("held by CUPS") << completes << none
                                  << QStringList{"job-hold-until", "indefinite"} << Meddling::None
                                  << QByteArray("2") << "no terminó en 2 s" << true
                                  << JobState::Canceled << Problem::None;
    // retry-job keeps the job pending after each failure, so only the time limit ends the follow.
    QTest::newRow("retried by CUPS")
        << "abort" << QStringList{"-o", "printer-error-policy=retry-job"} << none << Meddling::None
        << QByteArray("2") << "no terminó en 2 s" << true << JobState::Canceled << Problem::None;
}

void TestEngineCupsQueue::jobThatDoesNotComplete() {
    // The order stays pending and prints again on the next pass: a job that
    // could still print later is cancelled, so it never prints twice.
    QFETCH(QString, device);
    QFETCH(QStringList, lpadminArguments);
    QFETCH(QStringList, jobOptions);
    QFETCH(Meddling, meddling);
    QFETCH(QByteArray, timeout);
    QFETCH(QString, cause);
    QFETCH(bool, cancelledHere);
    QFETCH(JobState, state);
    QFETCH(Problem, queueAfter);
    // Set only when the row has a limit; cleanup unsets it afterwards.
    if (!timeout.isEmpty()) qputenv("IMPCOMANDA_CUPS_TIMEOUT", timeout);
    DropFolder drop;
    const QString queue = addQueue(QString(device).replace("%1", drop.path()), lpadminArguments);
    QVERIFY(!queue.isEmpty());
    engine::CupsJob job = ticket(queue);
    job.options = jobOptions;

    int jobId = 0;
    bool meddled = false;
    Following patient = following();
    // The first wait after the backend shows jobId as processing applies the row's meddling, and
    // only once; jobId stays 0 until the callback on print sets it.
    patient.wait = [&](int ms) {
        if (meddling != Meddling::None && !meddled && drop.isProcessing(jobId)) {
            meddled = true;
            if (meddling == Meddling::CancelWhilePrinting)
                command("cancel", {QString("%1-%2").arg(queue).arg(jobId)});
            else
                command("cupsdisable", {queue});
        }
        runEventLoop(ms);
    };
    // The window lives on while the job is followed.
    int ticks = 0;
    // Ticking every 10 ms proves the event loop keeps running while the job is followed; this is
    // checked only on rows with a time limit.
    QTimer window;
    connect(&window, &QTimer::timeout, this, [&] { ++ticks; });
    window.start(10);

    const Outcome outcome = print(job, pdf_, patient, [&](const JobRef& ref) { jobId = ref.id; });
    QCOMPARE(outcome.end, Outcome::End::Failed);
    QCOMPARE(outcome.cause, cause);
    QCOMPARE(outcome.lastState, state);
    QCOMPARE(outcome.job, (JobRef{queue, jobId}));
    // The cause is short, for a label; the sentence also says what was done.
    QVERIFY2(outcome.message.startsWith(QString("La impresora %1 no imprimió el trabajo %2: %3%4")
                                            .arg(queue)
                                            .arg(jobId)
                                            .arg(cause, cancelledHere ? "; se canceló" : "")),
             qPrintable(outcome.message));
    // The meddling must have happened exactly when the row asked for it.
    QCOMPARE(meddled, meddling != Meddling::None);
    if (!timeout.isEmpty()) QVERIFY(ticks > 0);
    // CUPS's own state of the job must match the state the outcome reports.
    QCOMPARE(stateOf(outcome.job), state);
    QCOMPARE(queueState(queue).problem, queueAfter);
    // A failed job must not count as printed on a later start either.
    QVERIFY(!jobCameOut(outcome.job));

    // Shows that the failed or cancelled job does not print once the queue works again.
    onlyNewJobsComeOut(queue, drop);
}

void TestEngineCupsQueue::stoppedQueueSaysWhy_data() {
    // The reason is the printer-state-reasons keyword the stop backend reports before CUPS stops
    // the queue.
    QTest::addColumn<QString>("reason");  // what the printer reports before CUPS stops its queue
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("sentence");  // %1 the queue
    QTest::newRow("media empty") << "media-empty-error" << Problem::NoPaper << "sin papel"
                                 << "La impresora %1 está sin papel";
    QTest::newRow("media needed") << "media-needed-warning" << Problem::NoPaper << "sin papel"
                                  << "La impresora %1 está sin papel";
    QTest::newRow("cover open") << "cover-open-report" << Problem::CoverOpen << "tapa abierta"
                                << "La impresora %1 tiene la tapa abierta";
    QTest::newRow("paper jam") << "media-jam-error" << Problem::Jammed << "papel atascado"
                               << "La impresora %1 tiene papel atascado";
    QTest::newRow("another error")
        << "toner-empty-error" << Problem::Error << "en error: toner-empty"
        << "La impresora %1 está en error: toner-empty";
    // A warning is not taken as the cause, so the stopped queue is only reported as detenida.
    QTest::newRow("a warning is no reason") << "toner-low-warning" << Problem::Stopped << "detenida"
                                            << "La impresora %1 está detenida";
}

void TestEngineCupsQueue::stoppedQueueSaysWhy() {
    QFETCH(QString, reason);
    QFETCH(Problem, problem);
    QFETCH(QString, cause);
    QFETCH(QString, sentence);
    DropFolder drop;
    // The stop backend has no drop folder: nothing it receives comes out.
    const QString queue = addQueue("stop?state=" + reason);
    QVERIFY(!queue.isEmpty());
    const Outcome first = print(ticket(queue), pdf_, following());
    QCOMPARE(first.end, Outcome::End::Failed);
    QCOMPARE(first.cause, cause);
    // The first job was accepted, then cancelled when the queue stopped.
    QVERIFY2(first.message.contains(cause + "; se canceló"), qPrintable(first.message));

    const QueueState state = queueState(queue);
    QCOMPARE(state.printerState, int(IPP_PSTATE_STOPPED));
    QCOMPARE(state.problem, problem);
    QCOMPARE(state.cause(), cause);
    // The last dash-separated part is dropped, for example media-empty-error becomes media-empty
    // and cover-open-report becomes cover-open.
    QVERIFY2(state.reasons.contains(reason.section('-', 0, -2)),
             qPrintable(state.reasons.join(',')));
    QVERIFY2(state.sentence().startsWith(sentence.arg(queue)), qPrintable(state.sentence()));

    // Nothing more goes to it until it works again.
    const Outcome second = print(ticket(queue), pdf_, following());
    QCOMPARE(second.end, Outcome::End::Failed);
    QCOMPARE(second.cause, cause);
    QCOMPARE(second.job.id, 0);
    QCOMPARE(jobsEver(queue), 1);
}

void TestEngineCupsQueue::reportOfAWorkingQueueDoesNotBlock_data() {
    QTest::addColumn<QString>("reason");  // reported while the job printed
    // The problem the queue keeps reporting after the job finished; a warning maps to None.
    QTest::addColumn<Problem>("reported");
    QTest::newRow("cover open") << "cover-open-report" << Problem::CoverOpen;
    QTest::newRow("media empty") << "media-empty-error" << Problem::NoPaper;
    QTest::newRow("an error") << "toner-empty-error" << Problem::Error;
    QTest::newRow("a warning") << "toner-low-warning" << Problem::None;
}

void TestEngineCupsQueue::reportOfAWorkingQueueDoesNotBlock() {
    // CUPS keeps what a backend last reported until a job runs the backend
    // again: refusing jobs for it would keep the queue refused for good.
    QFETCH(QString, reason);
    QFETCH(Problem, reported);
    DropFolder drop;
    // The complete backend prints and also reports reason, so the reason stays on a queue that
    // works.
    const QString queue = addQueue(QString("complete?out=%1&state=%2").arg(drop.path(), reason));
    QVERIFY(!queue.isEmpty());
    const Outcome first = print(ticket(queue), pdf_, following());
    QVERIFY2(first.completed(), qPrintable(first.message));

    const QueueState state = queueState(queue);
    QVERIFY2(state.canPrint(), qPrintable(state.sentence()));
    // The reported problem is kept apart from problem, so canPrint stays true.
    QCOMPARE(state.reported, reported);
    QVERIFY(state.reasons.contains(reason.section('-', 0, -2)));
    const Outcome second = print(ticket(queue), pdf_, following());
    QVERIFY2(second.completed(), qPrintable(second.message));
    // Both jobs were printed despite the reason CUPS kept.
    QCOMPARE(drop.jobs().size(), 2);
}

void TestEngineCupsQueue::stopLeavesTheJobQueued() {
    // Asked to stop while the printer prints: the job is left to CUPS and said
    // to be unconfirmed; a later start cancels it before printing the order again.
    DropFolder drop;
    const QString queue = addQueue("hold?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    int jobId = 0;
    // The stop request turns true once the backend is processing jobId, so print returns while
    // CUPS is still printing.
    const Outcome outcome =
        print(ticket(queue), pdf_, following([&] { return drop.isProcessing(jobId); }),
              [&](const JobRef& ref) { jobId = ref.id; });
    QCOMPARE(outcome.end, Outcome::End::NotConfirmed);
    QCOMPARE(outcome.cause, QString("sin confirmar, sigue en cola"));
    QCOMPARE(outcome.job, (JobRef{queue, jobId}));
    QCOMPARE(outcome.lastState, JobState::Processing);
    // The engine left the job alone, so CUPS still shows it as processing.
    QCOMPARE(stateOf(outcome.job), JobState::Processing);

    // The job goes through its destination text as it would be stored, then is checked as a later
    // start would check it.
    const std::optional<JobRef> journaled = parseDestination(destination(outcome.job));
    QVERIFY(journaled);
    // A job still processing when checked is cancelled and reported as not printed, so the order
    // is printed again only once.
    QVERIFY(!jobCameOut(*journaled));
    QCOMPARE(stateOf(outcome.job), JobState::Canceled);
    onlyNewJobsComeOut(queue, drop);
}

// Where the job is when the program starts again.
enum class Left { Completed, Printing, Held, InStoppedQueue, Aborted, Unknown, OnAnotherQueue };

void TestEngineCupsQueue::jobCameOutAfterARestart_data() {
    // The queue is set to abort-job, so the abort backend ends its job as Aborted rather than
    // retrying or stopping.
    QTest::addColumn<Left>("left");
    QTest::addColumn<bool>("cameOut");
    QTest::addColumn<JobState>("stateAfter");
    QTest::newRow("completed") << Left::Completed << true << JobState::Completed;
    QTest::newRow("printing") << Left::Printing << false << JobState::Canceled;
    QTest::newRow("held") << Left::Held << false << JobState::Canceled;
    QTest::newRow("waiting in a stopped queue")
        << Left::InStoppedQueue << false << JobState::Canceled;
    QTest::newRow("aborted") << Left::Aborted << false << JobState::Aborted;
    QTest::newRow("forgotten by CUPS") << Left::Unknown << false << JobState::Unknown;
    // The id names another queue's job (CUPS reinstalled): not ours to cancel.
    QTest::newRow("another queue's job") << Left::OnAnotherQueue << false << JobState::Held;
}

void TestEngineCupsQueue::jobCameOutAfterARestart() {
    QFETCH(Left, left);
    QFETCH(bool, cameOut);
    QFETCH(JobState, stateAfter);
    DropFolder drop;
    // Printing uses the hold backend, Aborted uses the abort backend, and every other case uses
    // the complete backend.
    const QString device = left == Left::Printing  ? "hold?out=" + drop.path()
                           : left == Left::Aborted ? "abort"
                                                   : "complete?out=" + drop.path();
    const QString queue = addQueue(device, {"-o", "printer-error-policy=abort-job"});
    QVERIFY(!queue.isEmpty());
    engine::CupsJob job = ticket(queue);
    // A held job waits in CUPS; on another queue it is the job whose id the unrelated queue's
    // reference reuses.
    if (left == Left::Held || left == Left::OnAnotherQueue)
        job.options = QStringList{"job-hold-until", "indefinite"};
    // Disabled before submitting, so the job stays waiting in the stopped queue.
    if (left == Left::InStoppedQueue) QVERIFY(command("cupsdisable", {queue}));

    // For Unknown no job is submitted, and the reference keeps the id given here.
    JobRef handedOver{queue, left == Left::Unknown ? 999999 : 0};
    if (left != Left::Unknown) handedOver.id = submit(job, pdf_);
    const JobRef journaled =
        left == Left::OnAnotherQueue ? JobRef{addQueue("abort"), handedOver.id} : handedOver;
    // Each case waits until CUPS shows the state to be tested before jobCameOut is asked.
    switch (left) {
        case Left::Completed:
            QVERIFY(waitFor([&] { return stateOf(handedOver) == JobState::Completed; }, kEventMs));
            break;
        case Left::Printing:
            QVERIFY(waitFor([&] { return drop.isProcessing(handedOver.id); }, kEventMs));
            break;
        case Left::Aborted:
            QVERIFY(waitFor([&] { return stateOf(handedOver) == JobState::Aborted; }, kEventMs));
            break;
        case Left::Held:
        case Left::OnAnotherQueue:
            QVERIFY(waitFor([&] { return stateOf(handedOver) == JobState::Held; }, kEventMs));
            break;
        case Left::InStoppedQueue:
        case Left::Unknown:
            break;
    }

    QCOMPARE(jobCameOut(journaled), cameOut);
    QCOMPARE(stateOf(handedOver), stateAfter);
    // Only a completed job leaves output in the drop folder.
    if (left == Left::Completed) QCOMPARE(drop.jobs(), QList<int>{handedOver.id});
    // Where the job was cancelled, it must not print once the queue works again.
    if (left == Left::Printing || left == Left::Held || left == Left::InStoppedQueue)
        onlyNewJobsComeOut(queue, drop);
}

void TestEngineCupsQueue::schedulerAway() {
    // Nobody answers at the scheduler's address: nothing is taken for printed
    // and nothing is decided about a job handed over before.
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    engine::CupsJob held = ticket(queue);
    held.options = QStringList{"job-hold-until", "indefinite"};
    // The job is held so that it is still undecided when the scheduler is unreachable and again
    // when it returns.
    const JobRef handedOver{queue, submit(held, pdf_)};

    // libcups takes a path as a local socket address; nothing listens at this one, so every
    // request fails.
    cupsSetServer(qPrintable(files_.filePath("nobody-listens.sock")));
    // The guard resets the server if a check returns early; it is dismissed below once the server
    // is reset by hand.
    auto restore = qScopeGuard([] { cupsSetServer(nullptr); });
    const QueueState state = queueState(queue);
    QCOMPARE(state.problem, Problem::NoScheduler);
    QCOMPARE(state.cause(), QString("CUPS no responde"));
    try {
        submit(ticket(queue), pdf_);
        QFAIL("a job looked taken without a scheduler");
    } catch (const RefusedJob& refused) {
        QCOMPARE(refused.cause(), QString("CUPS no responde"));
    }
    Following briefly = following();
    // A one-second limit, so the follow gives up quickly with no answer from CUPS.
    briefly.timeout = std::chrono::seconds(1);
    const Outcome outcome = follow(handedOver, briefly);
    QCOMPARE(outcome.end, Outcome::End::NotConfirmed);
    // With no answer, jobCameOut throws instead of answering false, so the job is neither taken as
    // printed nor cancelled.
    QVERIFY_THROWS_EXCEPTION(engine::PrintError, jobCameOut(handedOver));

    restore.dismiss();
    cupsSetServer(nullptr);
    // Back on the default server, the job is still held: nothing was decided while the scheduler
    // was away.
    QCOMPARE(stateOf(handedOver), JobState::Held);
    // Now that the scheduler answers, the held job is cancelled and reported as not printed.
    QVERIFY(!jobCameOut(handedOver));
    QCOMPARE(stateOf(handedOver), JobState::Canceled);
}

IMPC_TEST_MAIN(TestEngineCupsQueue)
#include "tst_engine_cupsqueue.moc"
