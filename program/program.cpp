/*
 * Runs the program's modes other than the preview: the window, attended or unattended; the journal
 * listing; the reprint of a journaled ticket; and the receipt printer test. Each mode builds its
 * own report system and gives it termicas.cfg's direct printers. In the window, respaldos.cfg is
 * then checked against that full printer list. runWindow wires the journal, the report system, the
 * main window and the station watch together. It maps the window's signals and termination
 * requests to an exit code, and logs the start and the end in the journal.
 */
#include "program.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>

#include "app/queuelock.h"
#include "app/reprint.h"
#include "app/reprintwindow.h"
#include "app/tfimpcomanda.h"
#include "common/console.h"
#include "common/error.h"
#include "data/configfiles.h"
#include "data/tfdm.h"
#include "engine/qt_report_system.h"
#include "program/stationwatch.h"
#include "program/termination.h"

namespace app {
namespace {

void printError(const QString& text) {
    impc::say(impc::Severity::Error, text);
}

// Results go to standard output; errors go through impc::say.
void printLine(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
}

// Without an explicit folder, the built-in PDF printer writes beside the suite.
void choosePdfFolder(engine::QtReportSystem& report, const QString& installationDirectory) {
    // When IMPCOMANDA_PDF_DIR is set, or the installation folder is unknown, the report system's
    // own PDF folder is kept.
    if (qEnvironmentVariableIsEmpty("IMPCOMANDA_PDF_DIR") && !installationDirectory.isEmpty())
        report.setPdfFolder(
            data::Tfdm::installationFile(installationDirectory, QStringLiteral("comandas")));
}

// "línea N: …" problems in the file's order, whichever check found them.
void inFileOrder(QStringList& problems) {
    // The key is the second word without its last character: "línea 12: …" sorts by 12. A problem
    // not in this form reads as 0 and sorts first, and the stable sort keeps lines with the same
    // number in the order found.
    std::stable_sort(problems.begin(), problems.end(), [](const QString& a, const QString& b) {
        return a.section(u' ', 1, 1).chopped(1).toInt() < b.section(u' ', 1, 1).chopped(1).toInt();
    });
}

// False when the journal cannot be opened; lastError then says why.
bool openJournal(data::Journal& journal) {
    return journal.open(data::Journal::defaultFolder(), data::Journal::defaultKeepDays());
}

// termicas.cfg's direct printers join the engine's list; a line that is not
// one is said once, in the message window and the log, and skipped.
void loadDirectPrinters(engine::QtReportSystem& report, Tfimpcomanda& window) {
    QStringList problems;
    report.setThermalPrinters(directPrinters(window.installationDirectory(), &problems));
    for (const QString& problem : problems)
        window.errorBox().show(problem, MessageWindow::Kind::Error);
}

// respaldos.cfg's chains, checked against the printer list; a line that
// cannot be one is said once and skipped, as termicas.cfg's.
BackupPrinters loadBackups(engine::QtReportSystem& report, Tfimpcomanda& window) {
    QFile file(data::Tfdm::installationFile(window.installationDirectory(),
                                            QStringLiteral("respaldos.cfg")));
    // No installation folder or no respaldos.cfg means no backup chains, and nothing is said.
    if (window.installationDirectory().isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    QStringList problems;
    const auto lines = data::parseBackupList(file.readAll(), &problems);
    // The chains are checked against report.Printers(), so the direct printers must have been
    // loaded first, as runWindow does.
    const BackupPrinters backups = BackupPrinters::from(lines, report.Printers(), &problems);
    inFileOrder(problems);
    for (const QString& problem : problems)
        window.errorBox().show(QStringLiteral("respaldos.cfg, ") + problem,
                               MessageWindow::Kind::Error);
    return backups;
}

}  // namespace

// A missing folder or file gives no printers and no problem. Problems from parsing and from
// building each printer are merged, put in line order, and prefixed with the file's name. The
// caller must pass a problems list.
QList<engine::ThermalPrinter> directPrinters(const QString& installationDirectory,
                                             QStringList* problems) {
    QFile file(data::Tfdm::installationFile(installationDirectory, QStringLiteral("termicas.cfg")));
    if (installationDirectory.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
    QStringList lineProblems;
    QList<engine::ThermalPrinter> printers;
    for (const data::NamedAddress& line : data::parseThermalList(file.readAll(), &lineProblems)) {
        QString why;
        if (const auto printer = engine::thermalPrinter(line.name, line.address, &why))
            printers.append(*printer);
        else
            lineProblems.append(QStringLiteral("línea %1: %2").arg(line.line).arg(why));
    }
    inFileOrder(lineProblems);
    for (const QString& problem : lineProblems)
        problems->append(QStringLiteral("termicas.cfg, ") + problem);
    return printers;
}

void stopOnRequest(Tfimpcomanda& window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Open message boxes and reprint lists are closed first, so their own event loops return
        // before the main window closes.
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->done(QMessageBox::Ok);
        if (auto* list = qobject_cast<ReprintWindow*>(top)) list->close();
    }
    window.close();
}

int runWindow(QApplication& application, const StartOptions& start,
              const std::optional<monitor::ListenSettings>& page) {
    QString why;
    // Checked before anything else opens; a folder that cannot hold the queue lock ends the start
    // with exit code 2.
    if (!QueueLock::folderUsable(&why)) {
        printError(why);
        return kExitUsage;
    }
    TerminationSignals termination;
    data::Tfdm fdm;
    // A journal that cannot open does not stop the start; its error is shown in the window once
    // the window exists.
    const bool journalOpen = openJournal(fdm.journal);
    // Six or more parameters mean the unattended start, whose sixth parameter is the queue.
    fdm.journal.log(QStringLiteral("inicio: %1")
                        .arg(start.parameters.size() >= 6
                                 ? QStringLiteral("desatendido, cola ") + start.parameters[5]
                                 : QStringLiteral("con ventana")));
    engine::QtReportSystem report;
    Tfimpcomanda window(fdm, report, start);
    // Loading the Firebird client may have taken the signals; take them back.
    TerminationSignals::install();
    if (!journalOpen) window.errorBox().show(fdm.journal.lastError(), MessageWindow::Kind::Error);
    choosePdfFolder(report, window.installationDirectory());
    loadDirectPrinters(report, window);
    const BackupPrinters backups = loadBackups(report, window);
    window.passRunner().setBackups(backups);
    report.setDialogParent(&window);
    QObject::connect(&report, &engine::QtReportSystem::printerNotice, &window,
                     [&](const QString& text) { fdm.journal.log(text); });

    // The watch asks the report system about each printer's problems and starts with the printer
    // at the selected index. An index outside the list gives an empty printer.
    StationWatch watch(
        window, fdm, start.parameters,
        [&](const QString& printer) { return report.problemOf(printer); }, backups,
        report.Printers().value(report.selectedPrinterIndex()));
    // A status page that cannot listen is reported in the window, and the program goes on without
    // it.
    if (page && !watch.serve(*page, &why)) window.errorBox().show(why, MessageWindow::Kind::Error);

    // Each time the window connects, the signals are taken back again, for the same reason as
    // after the window is built.
    QObject::connect(&window, &Tfimpcomanda::connected, &termination, &TerminationSignals::install);
    // A receipt printer may hold a ticket for paper for as long as it takes:
    // the job stops waiting for it, and counts it as sent.
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window, [&] {
        watch.stopping();
        report.requestStop();
        stopOnRequest(window);
    });
    // Exit codes: a normal close gives 0, another copy printing the queue gives 3, and a refused
    // start gives 2 after its reason is printed and journaled.
    QObject::connect(&window, &Tfimpcomanda::closed, &application, &QApplication::quit);
    QObject::connect(&window, &Tfimpcomanda::anotherCopyPrints, &application,
                     [&] { application.exit(kExitQueueTaken); });
    QObject::connect(&window, &Tfimpcomanda::startRefused, &application,
                     [&](const QString& reason) {
                         printError(reason);
                         fdm.journal.log(reason);
                         application.exit(kExitUsage);
                     });
    window.show();
    const int status = application.exec();
    // Whatever the exit path, the status is written to the journal before returning.
    fdm.journal.log(QStringLiteral("fin (código %1)").arg(status));
    return status;
}

// Lists the given day's jobs from the default journal; exit code 1 when the journal cannot be
// opened.
int printJournal(const QDate& day) {
    data::Journal journal;
    if (!openJournal(journal)) {
        printError(journal.lastError());
        return kExitFailure;
    }
    std::fputs(journalText(journal.jobsOf(day)).toUtf8().constData(), stdout);
    return 0;
}

int reprintFromCommandLine(const CommandLine& line) {
    data::Tfdm fdm;
    if (!openJournal(fdm.journal)) {
        printError(fdm.journal.lastError());
        return kExitFailure;
    }
    // The latest printed ticket of the order, narrowed to the queue when one was given.
    const auto original = fdm.journal.latestPrinted(line.order, line.queue);
    if (!original) {
        printError(QStringLiteral("el diario de %1 no tiene una comanda impresa del pedido %2")
                       .arg(fdm.journal.folder())
                       .arg(line.order));
        return kExitFailure;
    }
    engine::QtReportSystem report;
    const QString installation = fdm.diraplicacion();
    choosePdfFolder(report, installation);
    // Every printer a ticket can go to, receipt printers included.
    QStringList problems;
    report.setThermalPrinters(directPrinters(installation, &problems));
    for (const QString& problem : problems)
        printError(problem);
    report.SetAllowSetup(false);
    try {
        const engine::JobResult result = reprint(fdm, report, *original, line.printer);
        // Only a job that ends Printed counts as success; any other outcome gives exit code 1
        // without a message here.
        if (result.outcome != engine::JobOutcome::Printed) return kExitFailure;
        printLine(QStringLiteral("copia de la comanda #%1 (pedido %2) impresa en %3")
                      .arg(original->id)
                      .arg(original->orderId)
                      .arg(result.printer));
        return 0;
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
        return kExitFailure;
    }
}

namespace {

// Name, address, width, time, a ruler every centimetre, and the characters
// a Spanish kitchen prints: enough to see on paper that all is right.
void drawTestTicket(engine::Report& page, const engine::ThermalPrinter& printer) {
    // The printer's band is centred on the sheet, as in the preview.
    const double left = (page.PageWidth() - printer.dots / double(engine::kThermalDpi)) / 2;
    // Text is drawn on its baseline: each line moves down by its own height
    // first, so that its accents clear the descenders of the line above.
    double y = 0.1;
    const auto line = [&](int size, const QString& text) {
        // The line height is 1.3 times the point size, in inches: 14 pt moves down 0.253, 8 pt
        // moves down 0.144.
        y += size * 1.3 / 72.0;
        page.SetFont(QStringLiteral("DejaVu Sans"), size);
        page.PrintAt(left + 0.05, y, text);
    };
    line(14, QStringLiteral("PRUEBA DE IMPRESORA"));
    line(10, printer.name);
    line(8, printer.uri);
    line(8, QStringLiteral("%1 puntos (%2 mm)")
                .arg(printer.dots)
                .arg(printer.dots * 25.4 / 203, 0, 'f', 1));
    line(8, QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    line(12, QStringLiteral("ñ á é í ó ú ü € ¿¡ Ñ"));
    y += 0.1;  // below the descenders
    page.SetPen(engine::PenStyle::Solid, 2);
    const double width = printer.dots / double(engine::kThermalDpi);
    page.MoveTo(left, y);
    page.LineTo(left + width, y);
    // 0.3937 inches per centimetre. Every fifth tick, from 0, is longer. A band 2.83 wide gets
    // ticks at 0 to 7 cm, because 8 cm (3.15) lies past its end.
    for (int cm = 0; cm * 0.3937 <= width; ++cm) {
        const double x = left + cm * 0.3937;
        page.MoveTo(x, y);
        page.LineTo(x, y + (cm % 5 == 0 ? 0.15 : 0.08));
    }
}

}  // namespace

// Finds the printer in termicas.cfg by name, ignoring case. It prints its readiness ("lista" when
// no problem is known), then prints the test ticket. It succeeds only when the printer confirms
// the job.
int testPrinter(const QString& name) {
    data::Tfdm fdm;
    QStringList problems;
    const QList<engine::ThermalPrinter> printers = directPrinters(fdm.diraplicacion(), &problems);
    for (const QString& problem : problems)
        printError(problem);
    const auto found = std::find_if(printers.cbegin(), printers.cend(), [&](const auto& p) {
        return p.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (found == printers.cend()) {
        printError(QStringLiteral("termicas.cfg no registra la impresora %1").arg(name));
        return kExitFailure;
    }
    const engine::ThermalPrinter printer = *found;
    engine::QtReportSystem report;
    // Only the direct printers: CUPS has nothing to say here, and the index
    // in the list is the index in termicas.cfg.
    report.setPrinterSource([] { return engine::SystemPrinters{}; });
    report.setThermalPrinters(printers);
    report.SetAllowSetup(false);
    const auto problem = report.problemOf(printer.name);
    std::printf("%s: %s\n", printer.name.toUtf8().constData(),
                problem ? problem->toUtf8().constData() : "lista");
    // With no system printers in the list, this position in termicas.cfg's list is also the index
    // SelectPrinter expects.
    const int index = int(found - printers.cbegin());
    try {
        const engine::JobResult result =
            report.RunJob({[&](engine::JobSetup& setup) {
                               setup.SelectPrinter(index);
                               setup.SetTitle(QStringLiteral("Prueba de impresora"));
                           },
                           [&](engine::Report& page) { drawTestTicket(page, printer); }});
        if (!result.confirmed) {
            printError(QStringLiteral("la prueba se envió a %1, que no confirmó haberla impreso")
                           .arg(printer.name));
            return kExitFailure;
        }
        printLine(QStringLiteral("%1 imprimió la prueba y lo confirmó").arg(printer.name));
        return 0;
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
        return kExitFailure;
    }
}

}  // namespace app
