/*
 * Runs the program's three entry points: the window that prints kitchen queues, a day's journal
 * written to standard output, and a command-line reprint of an order's latest printed ticket. Each
 * one opens the journal in its default folder first. If that fails, the window still starts and
 * shows the error, while the two command-line paths stop with kExitFailure. The window's exit
 * status is whatever exec returns, and it is journaled.
 */
#include "program.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/reprint.h"
#include "app/reprintwindow.h"
#include "app/termination.h"
#include "app/tfimpcomanda.h"
#include "common/error.h"
#include "data/tfdm.h"
#include "engine/qt_report_system.h"

namespace app {
namespace {

// Command-line errors go to standard error with the program's prefix, so standard output carries
// only the journal text or the reprint line.
void printError(const QString& text) {
    std::fprintf(stderr, "impcomanda: %s\n", text.toUtf8().constData());
}

// Without an explicit folder, the built-in PDF printer writes beside the suite.
void choosePdfFolder(engine::QtReportSystem& report, const QString& installationDirectory) {
    // When IMPCOMANDA_PDF_DIR is set, or no installation directory is known, the PDF folder is
    // left as the report system has it.
    if (qEnvironmentVariableIsEmpty("IMPCOMANDA_PDF_DIR") && !installationDirectory.isEmpty())
        report.setPdfFolder(
            data::Tfdm::installationFile(installationDirectory, QStringLiteral("comandas")));
}

bool openJournal(data::Journal& journal) {
    return journal.open(data::Journal::defaultFolder(), data::Journal::defaultKeepDays());
}

}  // namespace

// Answers each open message box with Ok and closes reprint lists before closing the main window,
// so a termination request is not left waiting on a box.
void stopOnRequest(Tfimpcomanda& window) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->done(QMessageBox::Ok);
        if (auto* list = qobject_cast<ReprintWindow*>(top)) list->close();
    }
    window.close();
}

int runWindow(QApplication& application, const QStringList& parameters) {
    TerminationSignals termination;
    data::Tfdm fdm;
    // The journal is opened before the window so that the start line is journaled; a failure is
    // shown only once the window exists to hold the box.
    const bool journalOpen = openJournal(fdm.journal);
    // Six or more parameters mean an unattended start, and the sixth one names the queue.
    fdm.journal.log(QStringLiteral("inicio: %1")
                        .arg(parameters.size() >= 6
                                 ? QStringLiteral("desatendido, cola ") + parameters[5]
                                 : QStringLiteral("con ventana")));
    engine::QtReportSystem report;
    Tfimpcomanda window(fdm, report, parameters);
    // Loading the Firebird client may have taken the signals; take them back.
    TerminationSignals::install();
    if (!journalOpen) window.errorBox().show(fdm.journal.lastError(), MessageWindow::Kind::Error);
    choosePdfFolder(report, window.installationDirectory());
    report.setDialogParent(&window);

    QObject::connect(&window, &Tfimpcomanda::connected, &termination, &TerminationSignals::install);
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &window,
                     [&] { stopOnRequest(window); });
    QObject::connect(&window, &Tfimpcomanda::closed, &application, &QApplication::quit);
    // A second copy printing the same queue ends this one with kExitQueueTaken rather than a plain
    // quit.
    QObject::connect(&window, &Tfimpcomanda::anotherCopyPrints, &application,
                     [&] { application.exit(kExitQueueTaken); });
    window.show();
    const int status = application.exec();
    fdm.journal.log(QStringLiteral("fin (código %1)").arg(status));
    return status;
}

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
    const auto original = fdm.journal.latestPrinted(line.order, line.queue);
    if (!original) {
        printError(QStringLiteral("el diario de %1 no tiene una comanda impresa del pedido %2")
                       .arg(fdm.journal.folder())
                       .arg(line.order));
        return kExitFailure;
    }
    engine::QtReportSystem report;
    choosePdfFolder(report, fdm.diraplicacion());
    try {
        const engine::JobResult result = reprint(fdm, report, *original, line.printer);
        // A cancelled job fails the command without any message; only thrown errors reach standard
        // error.
        if (result.outcome != engine::JobOutcome::Printed) return kExitFailure;
        std::printf("%s\n", QStringLiteral("copia de la comanda #%1 (pedido %2) impresa en %3")
                                .arg(original->id)
                                .arg(original->orderId)
                                .arg(result.printer)
                                .toUtf8()
                                .constData());
        return 0;
    } catch (const std::exception& error) {
        printError(QString::fromUtf8(error.what()));
        return kExitFailure;
    }
}

}  // namespace app
