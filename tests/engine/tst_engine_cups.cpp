// Tickets printed through real CUPS queues, from the engine's side: a ticket
// is printed once CUPS says its job completed, on queues whose test backend
// (tests/support/cups/impctest) prints, never finishes or stops its queue.
// Starts the scheduler when none runs and stops it again; adds and removes its
// own queues. Needs root.
#include <unistd.h>

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <optional>

#include "cups_harness.h"
#include "engine/cups_queue.h"
#include "engine/print_error.h"
#include "engine/qt_report_system.h"
#include "pdf_probe.h"
#include "suite_main.h"

using cupstest::command;
using cupstest::DropFolder;
using cupstest::jobsEver;
using engine::Report;

namespace {

// IPP job-state values the tests look for.
constexpr int kProcessing = 5;
constexpr int kCanceled = 7;
constexpr int kCompleted = 9;

// How one job ended, whatever it threw.
struct Attempt {
    enum class End { Printed, Cancelled, Unavailable, Unconfirmed, Failed };
    End end = End::Failed;
    engine::JobResult result;
    QStringList delivered;  // what OnDeliver heard, in order
    QString printer;        // PrinterUnavailable's
    QString cause;          // PrinterUnavailable's
    QString unconfirmedAt;  // UnconfirmedDelivery's destination
    QString message;

    // The CUPS job OnDeliver recorded, else 0.
    int jobId() const {
        const auto job = engine::cups::parseDestination(delivered.value(0));
        return job ? job->id : 0;
    }
};

// The window's own timer, running while jobs wait for CUPS.
class WindowTimer {
public:
    explicit WindowTimer(std::function<void()> onTick) : onTick_(std::move(onTick)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++ticks_;
            if (onTick_) onTick_();
        });
        timer_.start(20);
    }
    int ticks() const { return ticks_; }

private:
    std::function<void()> onTick_;
    QTimer timer_;
    int ticks_ = 0;
};

}  // namespace

class TestEngineCups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void printedOnceCupsCompletes();
    void queueThatCannotPrint_data();
    void queueThatCannotPrint();
    void printerStopsItsQueue_data();
    void printerStopsItsQueue();
    void reportOfAWorkingQueueIsOnlyTold();
    void jobThatNeverCompletes_data();
    void jobThatNeverCompletes();
    void stopWhileFollowingLeavesTheJobToCameOut();
    void cameOutOfOtherDestinations_data();
    void cameOutOfOtherDestinations();
    void setupDialogCanCancelTheJob();

private:
    QString addQueue(const QString& device, const QStringList& lpadminArguments = {});
    // One ticket on the queue, found by name in the engine's list; `heard`
    // hears OnDeliver too, while the job runs.
    Attempt printOn(engine::QtReportSystem& report, const QString& queue,
                    const QString& text = "COMANDA57",
                    const std::function<void(const QString&)>& heard = {});
    // With the queue printing again a new job comes out, and nothing before it.
    void onlyNewJobsComeOut(const QString& queue, const DropFolder& drop);

    cupstest::Scheduler scheduler_;
};

void TestEngineCups::initTestCase() {
    if (const QString why = scheduler_.start(); !why.isEmpty()) {
        if (geteuid() != 0) QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

void TestEngineCups::cleanupTestCase() {
    scheduler_.stop();
}

void TestEngineCups::cleanup() {
    scheduler_.removeQueues();
    qunsetenv("IMPCOMANDA_CUPS_TIMEOUT");
}

QString TestEngineCups::addQueue(const QString& device, const QStringList& lpadminArguments) {
    QString error;
    const QString queue = scheduler_.addQueue(device, lpadminArguments, &error);
    if (queue.isEmpty()) qWarning("lpadmin: %s", qPrintable(error));
    return queue;
}

Attempt TestEngineCups::printOn(engine::QtReportSystem& report, const QString& queue,
                                const QString& text,
                                const std::function<void(const QString&)>& heard) {
    Attempt attempt;
    const int index = report.indexOf(queue);
    if (index < 0) {
        attempt.message = queue + " is not in " + report.Printers().join(", ");
        return attempt;
    }
    engine::JobCallbacks job;
    job.OnBeforePrint = [=](engine::JobSetup& setup) {
        setup.SelectPrinter(index);
        setup.SetPaperSize(3.15, 11);
        setup.SetTitle("Impresion comanda " + text);
    };
    job.OnPrint = [=](Report& r) {
        r.SetFont("DejaVu Sans", 12);
        r.PrintAt(1.0, 2.0, text);
        r.MoveTo(0.5, 2.5);
        r.LineTo(2.5, 2.5);
    };
    job.OnDeliver = [&](const QString& destination) {
        attempt.delivered << destination;
        if (heard) heard(destination);
    };
    try {
        attempt.result = report.RunJob(job);
        attempt.end = attempt.result.outcome == engine::JobOutcome::Printed
                          ? Attempt::End::Printed
                          : Attempt::End::Cancelled;
    } catch (const engine::PrinterUnavailable& error) {
        attempt.end = Attempt::End::Unavailable;
        attempt.printer = error.printer();
        attempt.cause = error.cause();
        attempt.message = error.message();
    } catch (const engine::UnconfirmedDelivery& error) {
        attempt.end = Attempt::End::Unconfirmed;
        attempt.unconfirmedAt = error.destination();
        attempt.message = error.message();
    } catch (const engine::PrintError& error) {
        attempt.message = error.message();
    }
    return attempt;
}

void TestEngineCups::onlyNewJobsComeOut(const QString& queue, const DropFolder& drop) {
    QVERIFY(command("lpadmin", {"-p", queue, "-v", "impctest:/complete?out=" + drop.path(), "-o",
                                "job-hold-until-default=no-hold"}));
    QVERIFY(command("cupsenable", {queue}));
    QVERIFY(command("cupsaccept", {queue}));
    engine::QtReportSystem report;
    report.SetAllowSetup(false);
    QCOMPARE(report.problemOf(queue), std::nullopt);
    const Attempt later = printOn(report, queue, "COMANDA58");
    QVERIFY2(later.end == Attempt::End::Printed, qPrintable(later.message));
    QCOMPARE(drop.jobs(), QList<int>{later.jobId()});
}

void TestEngineCups::printedOnceCupsCompletes() {
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    engine::QtReportSystem report;
    report.SetAllowSetup(false);
    const Attempt attempt = printOn(report, queue);
    QVERIFY2(attempt.end == Attempt::End::Printed, qPrintable(attempt.message));

    const int id = attempt.jobId();
    QVERIFY(id > 0);
    const QString where = QString("cups:%1/%2").arg(queue).arg(id);
    QCOMPARE(attempt.delivered, QStringList{where});
    QCOMPARE(attempt.result.destination, where);
    QCOMPARE(attempt.result.printer, queue);
    QVERIFY(attempt.result.confirmed);
    QVERIFY(attempt.result.file.isEmpty());  // nothing of it went to the PDF folder
    QVERIFY(report.lastPdfFile().isEmpty());
    QCOMPARE(cupstest::jobState(queue, id), kCompleted);

    // What the backend got is what Qt drew, exactly, on the job's paper.
    QCOMPARE(drop.jobs(), QList<int>{id});
    QVERIFY2(drop.args(id).contains("title=Impresion comanda COMANDA57\n"),
             qPrintable(drop.args(id)));
    QTemporaryDir copy;
    const QString pdf = copy.filePath("job.pdf");
    {
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(drop.job(id));
    }
    const QSizeF page = pdfprobe::pageSize(pdf);
    QVERIFY2(qAbs(page.width() - 226.8) < 1.5 && qAbs(page.height() - 792) < 1.5,
             qPrintable(QString("%1 x %2").arg(page.width()).arg(page.height())));
    const auto word = pdfprobe::word(pdf, "COMANDA57");
    QCOMPARE(word.page, 1);
    QVERIFY(qAbs(word.xMin - 72) < 0.05);
    QVERIFY(qAbs(pdfprobe::dejaVuBaseline(word) - 144) < 0.1);

    // A later start that finds it journaled as handed over knows it came out,
    // and leaves it alone.
    QVERIFY(report.cameOut(where));
    QCOMPARE(cupstest::jobState(queue, id), kCompleted);
}

void TestEngineCups::queueThatCannotPrint_data() {
    QTest::addColumn<QStringList>("make");  // with the queue's name appended
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("words");  // in the message
    QTest::newRow("disabled") << QStringList{"cupsdisable"} << "detenida"
                              << "está detenida";
    QTest::newRow("disabled, saying why")
        << QStringList{"cupsdisable", "-r", "Sin rollo"} << "detenida"
        << "Sin rollo";
    QTest::newRow("rejecting jobs") << QStringList{"cupsreject"} << "no acepta trabajos"
                                    << "no acepta trabajos";
}

void TestEngineCups::queueThatCannotPrint() {
    // A stopped queue would keep the job unseen while the order counted as
    // printed: the printer cannot print, and a backup may take the ticket.
    QFETCH(QStringList, make);
    QFETCH(QString, cause);
    QFETCH(QString, words);
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    QVERIFY(command(make.takeFirst(), make << queue));

    engine::QtReportSystem report;
    report.SetAllowSetup(false);
    QCOMPARE(report.problemOf(queue), std::optional<QString>(cause));
    const Attempt attempt = printOn(report, queue);
    QVERIFY2(attempt.end == Attempt::End::Unavailable, qPrintable(attempt.message));
    QCOMPARE(attempt.printer, queue);
    QCOMPARE(attempt.cause, cause);
    QVERIFY2(attempt.message.startsWith("La impresora " + queue), qPrintable(attempt.message));
    QVERIFY2(attempt.message.contains(words), qPrintable(attempt.message));
    QCOMPARE(attempt.delivered, QStringList{});
    QCOMPARE(jobsEver(queue), 0);

    onlyNewJobsComeOut(queue, drop);
}

void TestEngineCups::printerStopsItsQueue_data() {
    QTest::addColumn<QString>("reason");  // what the printer reports before its queue stops
    QTest::addColumn<QString>("cause");
    QTest::newRow("no paper") << "media-empty-error"
                              << "sin papel";
    QTest::newRow("cover open") << "cover-open-report"
                                << "tapa abierta";
    // cupsd drops an offline-report when the job ends: only an error stays.
    QTest::newRow("offline") << "offline-error"
                             << "fuera de línea";
}

void TestEngineCups::printerStopsItsQueue() {
    // The job that met the fault is cancelled (it never prints when the queue
    // is started again) and the queue says why until somebody starts it.
    QFETCH(QString, reason);
    QFETCH(QString, cause);
    DropFolder drop;
    const QString queue = addQueue("stop?state=" + reason);
    QVERIFY(!queue.isEmpty());
    engine::QtReportSystem report;
    report.SetAllowSetup(false);

    const Attempt first = printOn(report, queue);
    QVERIFY2(first.end == Attempt::End::Unavailable, qPrintable(first.message));
    QCOMPARE(first.cause, cause);
    QCOMPARE(first.delivered.size(), 1);  // it was handed over, and recorded
    QVERIFY2(first.message.contains("; se canceló"), qPrintable(first.message));
    QCOMPARE(cupstest::jobState(queue, first.jobId()), kCanceled);
    QCOMPARE(report.problemOf(queue), std::optional<QString>(cause));

    const Attempt second = printOn(report, queue);
    QVERIFY2(second.end == Attempt::End::Unavailable, qPrintable(second.message));
    QCOMPARE(second.cause, cause);
    QCOMPARE(second.delivered, QStringList{});
    QCOMPARE(jobsEver(queue), 1);

    onlyNewJobsComeOut(queue, drop);
}

void TestEngineCups::reportOfAWorkingQueueIsOnlyTold() {
    // CUPS keeps what the backend last reported after the paper is back; a
    // queue refused for it would never get the job that clears it.
    DropFolder drop;
    const QString queue =
        addQueue(QString("complete?out=%1&state=media-empty-error").arg(drop.path()));
    QVERIFY(!queue.isEmpty());
    engine::QtReportSystem report;
    report.SetAllowSetup(false);
    QStringList notices;
    connect(&report, &engine::QtReportSystem::printerNotice, this,
            [&](const QString& text) { notices << text; });

    for (const char* text : {"COMANDA1", "COMANDA2", "COMANDA3"}) {
        const Attempt attempt = printOn(report, queue, text);
        QVERIFY2(attempt.end == Attempt::End::Printed, qPrintable(attempt.message));
        QCOMPARE(report.problemOf(queue), std::nullopt);
    }
    QCOMPARE(drop.jobs().size(), 3);
    // Told once, from the second job on, when CUPS had the first one's report.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(queue) && notices.first().contains("sin papel"),
             qPrintable(notices.first()));
}

void TestEngineCups::jobThatNeverCompletes_data() {
    QTest::addColumn<QString>("device");  // %1 the drop folder
    QTest::addColumn<QStringList>("lpadminArguments");
    QTest::newRow("printer never finishes") << "hold?out=%1" << QStringList{};
    QTest::newRow("held by CUPS") << "complete?out=%1"
                                  << QStringList{"-o", "job-hold-until-default=indefinite"};
}

void TestEngineCups::jobThatNeverCompletes() {
    // Given up after IMPCOMANDA_CUPS_TIMEOUT and cancelled, so that it never
    // prints once the printer works again; the window lives on meanwhile.
    QFETCH(QString, device);
    QFETCH(QStringList, lpadminArguments);
    qputenv("IMPCOMANDA_CUPS_TIMEOUT", "2");
    DropFolder drop;
    const QString queue = addQueue(QString(device).arg(drop.path()), lpadminArguments);
    QVERIFY(!queue.isEmpty());
    engine::QtReportSystem report;
    report.SetAllowSetup(false);

    // Ticks of the window that found the job in CUPS, not yet completed.
    int ticksWhileQueued = 0;
    std::optional<engine::cups::JobRef> recorded;
    const Attempt attempt = [&] {
        WindowTimer window([&] {
            const int state = recorded ? cupstest::jobState(queue, recorded->id) : 0;
            if (state > 0 && state <= kProcessing) ++ticksWhileQueued;
        });
        return printOn(report, queue, "COMANDA57", [&](const QString& destination) {
            recorded = engine::cups::parseDestination(destination);
        });
    }();
    const int jobId = attempt.jobId();
    QVERIFY(ticksWhileQueued > 0);
    QVERIFY2(attempt.end == Attempt::End::Unavailable, qPrintable(attempt.message));
    QCOMPARE(attempt.printer, queue);
    QCOMPARE(attempt.cause, QString("no terminó en 2 s"));
    QVERIFY2(attempt.message.contains("; se canceló"), qPrintable(attempt.message));
    QCOMPARE(cupstest::jobState(queue, jobId), kCanceled);
    QVERIFY(!report.cameOut(attempt.delivered.value(0)));

    onlyNewJobsComeOut(queue, drop);
}

void TestEngineCups::stopWhileFollowingLeavesTheJobToCameOut() {
    // Asked to stop while CUPS prints: the job is left in its queue and the
    // ticket is neither printed nor failed over to a backup; the next start
    // asks cameOut, which cancels the job before the order prints again.
    DropFolder drop;
    const QString queue = addQueue("hold?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    engine::QtReportSystem report;
    report.SetAllowSetup(false);
    // The window asks to stop once the printer is printing the ticket.
    std::optional<engine::cups::JobRef> recorded;
    const Attempt attempt = [&] {
        WindowTimer window([&] {
            if (recorded && drop.isProcessing(recorded->id)) report.requestStop();
        });
        return printOn(report, queue, "COMANDA57", [&](const QString& destination) {
            recorded = engine::cups::parseDestination(destination);
        });
    }();
    QVERIFY2(attempt.end == Attempt::End::Unconfirmed, qPrintable(attempt.message));
    QVERIFY2(attempt.message.contains("sin confirmar"), qPrintable(attempt.message));
    const QString where = QString("cups:%1/%2").arg(queue).arg(attempt.jobId());
    QCOMPARE(attempt.delivered, QStringList{where});
    QCOMPARE(attempt.unconfirmedAt, where);
    QCOMPARE(cupstest::jobState(queue, attempt.jobId()), kProcessing);

    QVERIFY(!report.cameOut(where));
    QCOMPARE(cupstest::jobState(queue, attempt.jobId()), kCanceled);
    onlyNewJobsComeOut(queue, drop);
}

void TestEngineCups::cameOutOfOtherDestinations_data() {
    QTest::addColumn<QString>("destination");  // %1 a PDF that exists, %2 a folder
    QTest::addColumn<bool>("cameOut");
    QTest::newRow("a PDF that got its name") << "%1" << true;
    QTest::newRow("a PDF never written") << "%2/Impresion comanda 9.pdf" << false;
    QTest::newRow("a receipt printer") << "socket://127.0.0.1:9100" << false;
    QTest::newRow("a receipt printer's device") << "file:/dev/null?status=off" << false;
    QTest::newRow("a CUPS job CUPS never had") << "cups:ImpcNoSuchQueue/999999" << false;
}

void TestEngineCups::cameOutOfOtherDestinations() {
    QFETCH(QString, destination);
    QFETCH(bool, cameOut);
    QTemporaryDir folder;
    const QString written = folder.filePath("Impresion comanda 8.pdf");
    QFile file(written);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    file.close();
    engine::QtReportSystem report;
    QCOMPARE(report.cameOut(destination.replace("%1", written).replace("%2", folder.path())),
             cameOut);
}

void TestEngineCups::setupDialogCanCancelTheJob() {
    DropFolder drop;
    const QString queue = addQueue("complete?out=" + drop.path());
    QVERIFY(!queue.isEmpty());
    engine::QtReportSystem report;
    report.SetAllowSetup(true);
    QWidget window;  // the setup dialog opens only for a window's jobs
    report.setDialogParent(&window);
    QString dialogShown;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
            dialogShown = dialog->printer()->printerName();
            dialog->reject();
        }
    });
    watcher.start(50);
    const Attempt attempt = printOn(report, queue);
    QVERIFY2(attempt.end == Attempt::End::Cancelled, qPrintable(attempt.message));
    QCOMPARE(dialogShown, queue);
    QCOMPARE(attempt.delivered, QStringList{});
    QCOMPARE(jobsEver(queue), 0);
}

IMPC_TEST_MAIN(TestEngineCups)
#include "tst_engine_cups.moc"
