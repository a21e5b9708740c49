// Jobs of the Qt engine: printer choice, the status window, cancelling,
// failures, and the files of the built-in PDF printer.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "engine/pdf_file.h"
#include "engine/print_error.h"
#include "engine/status_window.h"
#include "pdf_engine.h"
#include "pdf_probe.h"
#include "suite_main.h"

using engine::PrintError;
using engine::Report;

namespace {

// Three pages with one word each give cancelPrintsNothing a page start at 1, 2 and 3 to cancel at.
void threePages(Report& r) {
    r.SetFont("DejaVu Sans", 12);
    r.PrintAt(0.5, 1.0, "UNO");
    r.NewPage();
    r.PrintAt(0.5, 1.0, "DOS");
    r.NewPage();
    r.PrintAt(0.5, 1.0, "TRES");
}

// The lambda captures the list and default by value, so the returned source keeps them after this
// call; jobs read printers from it instead of the system.
engine::PrinterList::Source systemWith(const QStringList& names, const QString& defaultName) {
    return [=] { return engine::SystemPrinters{names, defaultName}; };
}

}  // namespace

class TestEngineJobs : public QObject {
    Q_OBJECT

private slots:
    void printerList();
    void printerListIsReadOnce();
    void selectPrinter_data();
    void selectPrinter();
    void chosenPrinterStaysForLaterJobs();
    void missingPrinterThrows();
    void statusWindowFollowsPages();
    void cancelPrintsNothing_data();
    void cancelPrintsNothing();
    void callbackErrorPrintsNothing_data();
    void callbackErrorPrintsNothing();
    void secondJobInsideTheFirstIsRefused();
    void eventsRunWhileDrawing();
    void noDialogForThePdfPrinter();
    void sameTitleNeverOverwrites();
    void fileNames_data();
    void fileNames();
    void unusablePdfFolderThrows();
    void defaultPdfFolder();
};

void TestEngineJobs::printerList() {
    engine::QtReportSystem report;
    report.setPrinterSource(systemWith({"Cocina", "PDF", "Barra"}, "Barra"));
    // System names come first and the built-in PDF printer is appended last, even when a system
    // queue is also called PDF, giving four entries.
    QCOMPARE(report.Printers(), (QStringList{"Cocina", "PDF", "Barra", "PDF"}));

    // Without a running CUPS the system has no printers: only the built-in one.
    engine::QtReportSystem real;
    QCOMPARE(real.Printers().last(), QString("PDF"));
}

void TestEngineJobs::printerListIsReadOnce() {
    int reads = 0;
    engine::QtReportSystem report;
    // Counts how often the source is consulted.
    report.setPrinterSource([&] {
        ++reads;
        return engine::SystemPrinters{{"Cocina"}, "Cocina"};
    });
    report.Printers();
    report.selectedPrinterIndex();
    report.Printers();
    // Printers and selectedPrinterIndex both need the list, yet the source runs only once per
    // QtReportSystem.
    QCOMPARE(reads, 1);
}

void TestEngineJobs::selectPrinter_data() {
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("systemDefault");
    QTest::addColumn<QList<int>>("calls");
    QTest::addColumn<int>("chosen");

    const QStringList three{"Cocina", "Barra", "PDF"};  // then the built-in PDF at 3
    // Initially the index of the system default, "Barra" at 1.
    QTest::newRow("initially the default") << three << "Barra" << QList<int>{} << 1;
    QTest::newRow("an index") << three << "Barra" << QList<int>{0} << 0;
    // -1 returns to the default even after choosing the built-in printer at 3.
    QTest::newRow("-1 is the default") << three << "Barra" << QList<int>{3, -1} << 1;
    QTest::newRow("below -1 is ignored") << three << "Barra" << QList<int>{0, -2} << 0;
    // Valid indices here are 0 to 3, so 4 leaves the earlier choice 0.
    QTest::newRow("past the end is ignored") << three << "Barra" << QList<int>{0, 4} << 0;
    // A default named PDF matches the system queue at 2, not the built-in printer at 3.
    QTest::newRow("a CUPS queue called PDF is the default") << three << "PDF" << QList<int>{} << 2;
    // With no default named, -1 falls to the built-in printer, index 3, after the three system
    // entries.
    QTest::newRow("no default: the built-in PDF") << three << "" << QList<int>{0, -1} << 3;
    // With an empty system list the built-in printer is the only entry, index 0.
    QTest::newRow("no printers at all") << QStringList{} << "" << QList<int>{-1} << 0;
}

void TestEngineJobs::selectPrinter() {
    QFETCH(QStringList, system);
    QFETCH(QString, systemDefault);
    QFETCH(QList<int>, calls);
    QFETCH(int, chosen);

    engine::QtReportSystem report;
    report.setPrinterSource(systemWith(system, systemDefault));
    // Throwing Stop ends the job inside setup, so the null page callback is never reached.
    struct Stop {};
    // The choice outlives the job it was made in, even one that ends early.
    const auto choose = [&](engine::JobSetup& setup) {
        for (int index : calls)
            setup.SelectPrinter(index);
        throw Stop{};
    };
    // RunJob lets the setup callback's exception reach the caller.
    QVERIFY_THROWS_EXCEPTION(Stop, report.RunJob({choose, nullptr}));
    QCOMPARE(report.selectedPrinterIndex(), chosen);
}

// The printers the source names do not exist, so only the built-in PDF
// printer can print; a job that reaches "Cocina" fails.
void TestEngineJobs::chosenPrinterStaysForLaterJobs() {
    PdfEngine e;
    e.report.setPrinterSource(systemWith({"Cocina"}, "Cocina"));
    const auto draw = [](Report& r) { r.PrintAt(0.5, 1.0, "X"); };

    // Index 1 is the built-in PDF printer, after "Cocina" at 0.
    e.report.RunJob({[](engine::JobSetup& setup) { setup.SelectPrinter(1); }, draw});
    // No setup here, yet the job still goes to index 1 and writes a second file instead of failing
    // on the default "Cocina".
    e.report.RunJob({nullptr, draw});
    QCOMPARE(e.files().size(), 2);
    QCOMPARE(e.report.selectedPrinterIndex(), 1);
}

// A CUPS queue the list names but the system no longer has cannot print.
void TestEngineJobs::missingPrinterThrows() {
    PdfEngine e;
    e.report.setPrinterSource(systemWith({"Cocina"}, "Cocina"));
    // problemOf gives an optional cause; the "lista" fallback appears only if none is reported.
    QCOMPARE(e.report.problemOf("Cocina").value_or("lista"), QString("no disponible"));
    try {
        // With no choice made the job goes to the default, "Cocina", and must throw before writing
        // anything.
        e.report.RunJob({nullptr, [](Report& r) { r.PrintAt(0.5, 1.0, "X"); }});
        QFAIL("a job for a printer that does not exist printed");
    } catch (const engine::PrinterUnavailable& error) {
        // The message names the printer in quotes, and cause() repeats the problem text.
        QVERIFY2(QString::fromUtf8(error.what()).contains("\"Cocina\""), error.what());
        QCOMPARE(error.cause(), QString("no disponible"));
    }
    QVERIFY(e.files().isEmpty());
}

void TestEngineJobs::statusWindowFollowsPages() {
    PdfEngine e;
    // A status window exists only while a job runs.
    QVERIFY(!e.report.statusWindow());
    QStringList seen;
    const auto draw = [&](Report& r) {
        for (int page = 1; page <= 2; ++page) {
            if (page > 1) r.NewPage();
            const engine::StatusWindow* status = e.report.statusWindow();
            // The window is shown without blocking other windows, and its texts are read at the
            // start of each page, after NewPage for page 2.
            QVERIFY(status && status->isVisible() && !status->isModal());
            seen << status->windowTitle() + ": " + status->statusText() + " / " +
                        status->cancelButton()->text();
        }
    };
    const engine::JobResult result = e.report.RunJob({nullptr, draw});
    QCOMPARE(result.pages, 2);
    QCOMPARE(result.outcome, engine::JobOutcome::Printed);
    // For the built-in PDF printer the result's file, its destination and lastPdfFile all name the
    // same PDF.
    QCOMPARE(result.file, e.report.lastPdfFile());
    QCOMPARE(result.destination, result.file);
    QCOMPARE(seen, (QStringList{"Estado: Generating page 1 / Cancel",
                                "Estado: Generating page 2 / Cancel"}));
    QVERIFY(!e.report.statusWindow());
    QCOMPARE(pdfprobe::pageCount(e.report.lastPdfFile()), 2);
}

void TestEngineJobs::cancelPrintsNothing_data() {
    QTest::addColumn<int>("cancelAtPage");
    QTest::addColumn<bool>("byCloseBox");
    QTest::newRow("Cancel on page 1") << 1 << false;
    QTest::newRow("Cancel on page 3") << 3 << false;
    QTest::newRow("close box on page 2") << 2 << true;
}

void TestEngineJobs::cancelPrintsNothing() {
    QFETCH(int, cancelAtPage);
    QFETCH(bool, byCloseBox);

    PdfEngine e;
    // pageStarted carries the page number; the handler acts only on the chosen page, either
    // closing the window or clicking its Cancel button.
    const auto pressOnce =
        connect(&e.report, &engine::QtReportSystem::pageStarted, this, [&](int page) {
            if (page != cancelAtPage) return;
            engine::StatusWindow* status = e.report.statusWindow();
            byCloseBox ? (void)status->close()
                       : QTest::mouseClick(status->cancelButton(), Qt::LeftButton);
        });
    bool drewToTheEnd = false;
    // RunJob returns normally with a Cancelled outcome rather than throwing.
    const engine::JobResult result = e.report.RunJob({nullptr, [&](Report& r) {
                                                          threePages(r);
                                                          drewToTheEnd = true;
                                                      }});
    QCOMPARE(result.outcome, engine::JobOutcome::Cancelled);
    QVERIFY(drewToTheEnd);  // the callback ends as usual, its drawing goes nowhere
    QVERIFY(e.files().isEmpty());
    // No PDF is left in the folder and lastPdfFile is empty.
    QVERIFY(e.report.lastPdfFile().isEmpty());

    // The next job prints again.
    disconnect(pressOnce);
    QVERIFY(!e.print([](Report& r) { r.PrintAt(0.5, 1.0, "OTRA"); }).isEmpty());
}

void TestEngineJobs::callbackErrorPrintsNothing_data() {
    QTest::addColumn<bool>("inPreparation");
    QTest::addColumn<bool>("afterNewPage");
    QTest::newRow("OnBeforePrint throws") << true << false;
    QTest::newRow("OnPrint throws on page 1") << false << false;
    QTest::newRow("OnPrint throws on page 2") << false << true;
}

void TestEngineJobs::callbackErrorPrintsNothing() {
    QFETCH(bool, inPreparation);
    QFETCH(bool, afterNewPage);

    // A local exception type, so the check proves RunJob passes on the callback's own exception
    // type.
    struct TicketError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    PdfEngine e;
    const auto prepare = [&](engine::JobSetup& setup) {
        // A title is set before the throw, yet no file with it may appear.
        setup.SetTitle("Impresion comanda 57");
        if (inPreparation) throw TicketError("sin formato");
    };
    const auto draw = [&](Report& r) {
        r.PrintAt(0.5, 1.0, "UNO");
        // With afterNewPage the throw comes on page 2, after one page was already complete.
        if (afterNewPage) r.NewPage();
        throw TicketError("sin formato");
    };
    QVERIFY_THROWS_EXCEPTION(TicketError, e.report.RunJob({prepare, draw}));
    QVERIFY(e.files().isEmpty());
    QVERIFY(!e.report.statusWindow());
}

// Drawing outside the page callback does not compile (only the callback gets
// a Report); what is left to refuse at run time is a job inside a job.
void TestEngineJobs::secondJobInsideTheFirstIsRefused() {
    PdfEngine e;
    // The inner RunJob runs during the outer page callback; it must throw std::logic_error, which
    // then leaves the outer RunJob as well.
    const auto nested = [&](Report&) { e.report.RunJob({nullptr, nullptr}); };
    QVERIFY_THROWS_EXCEPTION(std::logic_error, e.report.RunJob({nullptr, nested}));
    QVERIFY(e.files().isEmpty());
}

// The window's events are processed at every new page of a job.
void TestEngineJobs::eventsRunWhileDrawing() {
    PdfEngine e;
    int ticks = 0;
    // The timer starts inside the page callback, which never returns to an event loop, so it can
    // tick only when the engine processes events itself.
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    e.report.RunJob({nullptr, [&](Report& r) {
                         timer.start(0);
                         for (int i = 0; i < 5; ++i) {
                             if (i > 0) r.NewPage();
                             r.PrintAt(0.5, 1.0, "linea");
                         }
                         timer.stop();
                     }});
    // The loop makes four NewPage calls, so at least four ticks.
    QVERIFY(ticks >= 4);
}

void TestEngineJobs::noDialogForThePdfPrinter() {
    PdfEngine e;
    // Allowing setup would permit a printer dialog; the built-in PDF printer must still show none.
    e.report.SetAllowSetup(true);
    QStringList dialogs;
    QTimer watcher;
    // Every 20 ms any modal widget is recorded and closed, so a dialog cannot block the job yet
    // still shows up in the list.
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogs << modal->metaObject()->className();
            modal->close();
        }
    });
    watcher.start(20);
    QVERIFY(!e.print([](Report& r) { r.PrintAt(0.5, 1.0, "X"); }).isEmpty());
    QVERIFY(dialogs.isEmpty());
}

void TestEngineJobs::sameTitleNeverOverwrites() {
    PdfEngine e;
    const QString title = "Impresion comanda 57";
    const QStringList texts{"PRIMERA", "SEGUNDA", "TERCERA"};
    QStringList written;
    // Three jobs share one title on 3.15 × 11 in paper, and each must get its own file.
    for (const QString& text : texts) {
        written << QFileInfo(
                       e.print([&](Report& r) { r.PrintAt(0.5, 1.0, text); }, 3.15, 11, title))
                       .fileName();
    }
    // The first keeps the bare title; later ones add " (2)" and " (3)".
    QCOMPARE(written, (QStringList{"Impresion comanda 57.pdf", "Impresion comanda 57 (2).pdf",
                                   "Impresion comanda 57 (3).pdf"}));
    QStringList expected = written;
    expected.sort();
    // The folder's listing, compared sorted, holds these three names and nothing else.
    QCOMPARE(e.files(), expected);
    for (int i = 0; i < texts.size(); ++i) {
        // Each file still holds its own text, so no later job overwrote an earlier one.
        QCOMPARE(pdfprobe::word(QDir(e.folder.path()).filePath(written[i]), texts[i]).page, 1);
    }
}

void TestEngineJobs::fileNames_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    // pdfFileName adds no number for n = 1 and " (n)" from 2 on.
    QTest::newRow("first") << "Impresion comanda 57" << 1 << "Impresion comanda 57.pdf";
    QTest::newRow("second") << "Impresion comanda 57" << 2 << "Impresion comanda 57 (2).pdf";
    // Slash, backslash and colon each become an underscore.
    QTest::newRow("separators") << "a/b\\c:d" << 1 << "a_b_c_d.pdf";
    // An empty title falls back to a fixed name.
    QTest::newRow("no title") << "" << 1 << "Sin titulo.pdf";
    QTest::newRow("Spanish letters stay") << "Comanda Ñandú" << 1 << "Comanda Ñandú.pdf";
}

void TestEngineJobs::fileNames() {
    QFETCH(QString, title);
    QFETCH(int, n);
    QFETCH(QString, name);
    QCOMPARE(engine::pdfFileName(title, n), name);
}

// Root may write anywhere, so the folder is made impossible instead: its
// parent is a plain file.
void TestEngineJobs::unusablePdfFolderThrows() {
    PdfEngine e;
    const QString plainFile = e.folder.filePath("ocupado");
    QFile file(plainFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString folder = plainFile + "/comandas";
    e.report.setPdfFolder(folder);
    try {
        // Printing must throw PrintError whose message names the folder.
        e.print([](Report& r) { r.PrintAt(0.5, 1.0, "X"); });
        QFAIL("printed into a folder that cannot exist");
    } catch (const PrintError& error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(folder), error.what());
    }
    // Only the plain file remains, so the failed job wrote nothing.
    QCOMPARE(e.files(), QStringList{"ocupado"});
}

void TestEngineJobs::defaultPdfFolder() {
    engine::QtReportSystem report;
    // The variable is set after the object was built and still takes effect, so it is read when
    // pdfFolder is called.
    qputenv("IMPCOMANDA_PDF_DIR", "/srv/tickets");
    QCOMPARE(report.pdfFolder(), QString("/srv/tickets"));
    qunsetenv("IMPCOMANDA_PDF_DIR");
    // Without the variable the folder is "comandas" under the current directory, as an absolute
    // path.
    QCOMPARE(report.pdfFolder(), QDir::current().absoluteFilePath("comandas"));
    // An explicitly set folder replaces the default.
    report.setPdfFolder("/var/comandas");
    QCOMPARE(report.pdfFolder(), QString("/var/comandas"));
}

IMPC_TEST_MAIN(TestEngineJobs)
#include "tst_engine_jobs.moc"
