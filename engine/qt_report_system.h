#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "engine/destination.h"
#include "engine/printer_list.h"
#include "engine/report.h"

class QEventLoop;
class QWidget;

namespace engine {

class StatusWindow;

// The report engine on Qt. Every printer of the list is a destination (see
// destination.h) that draws a job's pages as it wants them and delivers
// them: the built-in "PDF" printer writes a file in the PDF folder, a CUPS
// queue gets a PDF drawn at 1200 dpi and counts it as printed once CUPS says
// the job completed, a direct receipt printer gets its roll drawn at 203 dpi
// as ESC/POS and counts a ticket as printed only once the printer confirmed
// it. A printer that cannot print throws PrinterUnavailable, other failures
// of the engine PrintError; an exception from a callback leaves RunJob
// unchanged. In all these cases, and when the job is cancelled, nothing is
// printed or written. The one exception is UnconfirmedDelivery: a CUPS job
// still queued when the program was asked to stop, which cameOut settles.
//
// While a job waits for its printer's word (a CUPS job followed until it
// completes) the window's events run, so a timer of the window may fire
// then; RunJob itself refuses a second job.
//
// Every job starts from the chosen printer's default paper (so does a
// SelectPrinter that changes the printer during the preparation), with a
// one-dot solid pen and Arial 10. While a job draws, the window's events are
// processed once at its start and once per page.
class QtReportSystem : public QObject, public ReportSystem {
    Q_OBJECT

public:
    explicit QtReportSystem(QObject* parent = nullptr);
    ~QtReportSystem() override;

    // Where the built-in "PDF" printer writes. Unset: $IMPCOMANDA_PDF_DIR, or
    // else "comandas" in the current directory, looked up at every job.
    void setPdfFolder(const QString& folder) { pdfFolder_ = folder; }
    QString pdfFolder() const;

    // Replaces the system's printer list (read again at its next use) and
    // returns the choice to the default printer. Not during a job.
    void setPrinterSource(PrinterList::Source source);
    // The direct printers, listed after the system's and before "PDF". Not
    // during a job.
    void setThermalPrinters(QList<ThermalPrinter> printers);

    // The window the status and setup dialogs belong to. A CUPS printer's
    // setup dialog opens only with such a window AND while AllowSetup() is
    // set: a run without a window (the command line, a service) has nobody to
    // answer it, so it never waits on one.
    void setDialogParent(QWidget* parent);
    // Whether jobs show the status window "Estado" (they do unless told).
    void setStatusWindowShown(bool shown) { statusShown_ = shown; }

    // The index in Printers() that the next job prints on.
    int selectedPrinterIndex();
    // The printer of that name in Printers(), matched exactly or else without
    // regard to case; -1 when there is none. A caller that wants a job again
    // on another printer (a backup) runs it again selecting that index.
    int indexOf(const QString& printerName) { return printers_.indexOf(printerName); }

    // Whether a printer of the list can print now, asked without printing:
    // nullopt when it can, else the cause, short enough for a label ("sin
    // papel", "tapa abierta", "fuera de línea", "no responde", "detenida",
    // "no acepta trabajos", "no se puede escribir en su carpeta"; "no está en
    // la lista" for a name the list lacks). A receipt printer is asked with
    // DLE EOT (at most its timeout), a CUPS queue's state is asked of CUPS;
    // for a receipt printer whose job is running, what that job last learnt.
    std::optional<QString> problemOf(const QString& printerName);

    // Ends the waits of the running job promptly: a receipt printer's
    // confirmation is no longer awaited. The job still delivers what it drew;
    // a ticket already sent to a receipt printer then counts as printed but
    // unconfirmed (JobResult::confirmed false), since the printer has it and
    // prints it once it can, and printerNotice says so. Sending itself is
    // bounded by the printer's timeout. A CUPS job no longer followed is left
    // in its queue, not cancelled, and RunJob throws UnconfirmedDelivery with
    // its "cups:QUEUE/JOBID". A job started later waits as usual.
    void requestStop() override;

    // Whether a job killed, or left unconfirmed, while handed over to
    // `destination` came out: a CUPS job that completed did; one still
    // queued is cancelled first, so it never prints after its order was
    // printed again, and did not. A PDF file that got its name did. A
    // receipt printer cannot be asked afterwards: false. Throws PrintError
    // when CUPS does not answer, or the job cannot be cancelled: nobody
    // knows yet.
    bool cameOut(const QString& destination) override;

    // The status window while a job's pages are drawn, else null.
    StatusWindow* statusWindow() const;

    // The file the last job of the built-in PDF printer produced, else empty.
    QString lastPdfFile() const { return lastPdfFile_; }
    // The one-bit pages the last job sent to a direct printer.
    const QList<QImage>& lastRollPages() const { return lastRollPages_; }

    // Where the time of jobs goes, added up over every delivered job
    // (benchmarks). Drawing runs from the first page to the delivery.
    struct Timings : DeliveryTimes {
        qint64 drawingNs = 0;
    };
    const Timings& timings() const { return timings_; }

    // ReportSystem
    JobResult RunJob(const JobCallbacks& callbacks) override;
    QStringList Printers() override { return printers_.names(); }
    void SetAllowSetup(bool allow) override { allowSetup_ = allow; }
    bool AllowSetup() const override { return allowSetup_; }

signals:
    // A page is about to be drawn; the status window already shows it.
    void pageStarted(int page);
    // Something about a printer the shop should know, not an error: "La
    // impresora Barra no confirma sus comandas", "«Impresion comanda 57»
    // espera en Cocina: sin papel".
    void printerNotice(const QString& text);
    // A receipt printer holds the running job's ticket (it has all of it)
    // until `cause` goes ("sin papel"), prints it then, and the job waits for
    // it; an empty cause when the printer is back online.
    void ticketHeld(const QString& printer, const QString& cause);

private:
    struct Job;
    class Preparation;
    class Drawing;

    Destination& destinationAt(int index);
    void resetDestinations();
    void useDestination(int index);
    void selectPrinter(int index);
    bool confirmSetup();
    void startDrawing();
    void startPage();
    JobResult finishJob(const DeliverHook& onDeliver);
    void cancel();
    // Runs the window's events for up to ms milliseconds, or until a stop is
    // requested.
    void letEventsRun(int ms);

    PrinterList::Source source_ = cupsPrinters;
    PrinterList printers_;
    std::vector<std::unique_ptr<Destination>> destinations_;  // by index, made at first use
    std::optional<int> selected_;
    QList<QImage> lastRollPages_;
    Timings timings_;
    QString pdfFolder_;
    QPointer<QWidget> dialogParent_;
    bool allowSetup_ = true;
    bool statusShown_ = true;
    bool stopRequested_ = false;
    QPointer<QEventLoop> waiting_;  // while letEventsRun runs
    QString lastPdfFile_;
    std::unique_ptr<Job> job_;
};

}  // namespace engine
