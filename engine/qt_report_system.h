#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "engine/printer_list.h"
#include "engine/report.h"

class QWidget;

namespace engine {

class StatusWindow;

// The report engine on Qt: every job is drawn with QPainter into a PDF at
// 1200 dpi, which then goes to a CUPS queue or, for the built-in "PDF"
// printer, becomes a file in the PDF folder; for a direct (thermal) printer
// it is drawn at 203 dpi for a roll and sent as ESC/POS, and counts as printed
// only once the printer confirmed it. Failures of the engine itself throw
// PrintError; an exception from a callback leaves RunJob unchanged. In both
// cases, and when the job is cancelled, nothing is printed or written.
//
// Every job starts from the chosen printer's default paper (so does a
// SelectPrinter that changes the printer during the preparation), with a
// one-dot solid pen and Arial 10.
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
    // returns the choice to the default printer.
    void setPrinterSource(PrinterList::Source source);
    // The direct printers, listed after the system's and before "PDF".
    void setThermalPrinters(QList<ThermalPrinter> printers);

    // The window the status and setup dialogs belong to.
    void setDialogParent(QWidget* parent);
    // Whether jobs show the status window "Estado" (they do unless told).
    void setStatusWindowShown(bool shown) { statusShown_ = shown; }

    // The index in Printers() that the next job prints on.
    int selectedPrinterIndex();

    // The status window while a job's pages are drawn, else null.
    StatusWindow* statusWindow() const;

    // The file the last job of the built-in PDF printer produced, else empty.
    QString lastPdfFile() const { return lastPdfFile_; }
    // The one-bit pages the last job sent to a direct printer.
    const QList<QImage>& lastRollPages() const { return lastRollPages_; }

    // Where the time of direct printers' jobs goes, added up (benchmarks).
    struct DirectTimings {
        qint64 encodingNs = 0;    // trimming the pages and writing ESC/POS
        qint64 sendingNs = 0;     // asking whether it is ready, and the bytes
        qint64 confirmingNs = 0;  // waiting for the printer's word
    };
    const DirectTimings& directTimings() const { return directTimings_; }

    // ReportSystem
    JobResult RunJob(const JobCallbacks& callbacks) override;
    QStringList Printers() override { return printers_.names(); }
    void SetAllowSetup(bool allow) override { allowSetup_ = allow; }
    bool AllowSetup() const override { return allowSetup_; }

signals:
    // A page is about to be drawn; the status window already shows it.
    void pageStarted(int page);
    // Something about a printer the shop should know once, not an error:
    // "La impresora Barra no confirma sus comandas".
    void printerNotice(const QString& text);

private:
    class Job;
    class Preparation;
    class Drawing;

    void selectPrinter(int index);
    bool confirmSetup();
    void startDrawing();
    JobResult finishJob(const std::function<void(const QString&)>& onDeliver);
    bool deliverToRoll(const std::function<void(const QString&)>& onDeliver);
    void cancel();
    void startPage();

    PrinterList::Source source_ = cupsPrinters;
    PrinterList printers_;
    std::optional<int> selected_;
    QList<QImage> lastRollPages_;
    DirectTimings directTimings_;
    QSet<QString> unconfirmedNoticed_;
    QString pdfFolder_;
    QPointer<QWidget> dialogParent_;
    bool allowSetup_ = true;
    bool statusShown_ = true;
    QString lastPdfFile_;
    std::unique_ptr<Job> job_;
};

}  // namespace engine
