#pragma once

#include <QFileInfo>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>

namespace engine {

enum class PenStyle { Solid, Dash, Dot, Clear };

// The drawing operations a ticket is made of. Coordinates are inches from the
// physical top-left corner of the sheet (unprintable margins included), y grows
// downwards; font sizes are points. Only the page callback of a running job
// receives one, so nothing can draw outside a job.
class Report {
public:
    virtual ~Report() = default;

    virtual double PageWidth() const = 0;
    virtual double PageHeight() const = 0;
    virtual void SetPen(PenStyle style, int width) = 0;
    virtual void SetFont(const QString& face, int size) = 0;
    virtual void PrintAt(double x, double y, const QString& text) = 0;
    virtual void PrintRightAt(double x, double y, const QString& text) = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void Rectangle(double x1, double y1, double x2, double y2) = 0;
    virtual void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) = 0;
    virtual void NewPage() = 0;
};

// A report that passes every operation on to another: the base of those that
// watch a drawing (to mark it, to check it) without changing it.
class ForwardingReport : public Report {
public:
    explicit ForwardingReport(Report& page) : page_(page) {}

    double PageWidth() const override { return page_.PageWidth(); }
    double PageHeight() const override { return page_.PageHeight(); }
    void SetPen(PenStyle style, int width) override { page_.SetPen(style, width); }
    void SetFont(const QString& face, int size) override { page_.SetFont(face, size); }
    void PrintAt(double x, double y, const QString& text) override { page_.PrintAt(x, y, text); }
    void PrintRightAt(double x, double y, const QString& text) override {
        page_.PrintRightAt(x, y, text);
    }
    void MoveTo(double x, double y) override {
        page_.MoveTo(x, y);
        lineStart_ = {x, y};
    }
    void LineTo(double x, double y) override {
        page_.LineTo(x, y);
        lineStart_ = {x, y};
    }
    void Rectangle(double x1, double y1, double x2, double y2) override {
        page_.Rectangle(x1, y1, x2, y2);
    }
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override {
        page_.StretchImage(x1, y1, x2, y2, image);
    }
    void NewPage() override { page_.NewPage(); }

protected:
    Report& page() { return page_; }
    // Where the next LineTo starts: the last MoveTo or LineTo.
    QPointF lineStart() const { return lineStart_; }

private:
    Report& page_;
    QPointF lineStart_;
};

// The preparation of one job, before anything is drawn: which printer, which
// paper, which name in the print queue. Only the preparation callback gets one.
class JobSetup {
public:
    virtual ~JobSetup() = default;

    // The printer list SelectPrinter counts in.
    virtual QStringList Printers() = 0;
    // The real printer SelectPrinter(-1) picks; empty when there is none and
    // -1 would write the built-in PDF file.
    virtual QString DefaultPrinter() = 0;
    // -1 picks the default printer; other indexes outside the list are ignored.
    // The choice stays for later jobs.
    virtual void SelectPrinter(int index) = 0;
    // A zero side, or a size the printer refuses, leaves the paper as it was.
    virtual void SetPaperSize(double width, double height) = 0;
    virtual void SetTitle(const QString& title) = 0;
};

// The callbacks of one job, called in this order, once each. An exception
// thrown by either of the first two ends the job with nothing printed and
// leaves RunJob with it.
struct JobCallbacks {
    std::function<void(JobSetup&)> OnBeforePrint;
    std::function<void(Report&)> OnPrint;
    // Right before the drawn job is handed over, with where it goes: the path
    // a PDF file is about to get (once it has that name, the ticket exists),
    // or the printer. A record made here survives the program being killed
    // in the instant between the hand-over and RunJob returning.
    std::function<void(const QString& destination)> OnDeliver = {};
};

enum class JobOutcome { Printed, Cancelled };

// How a job ended when it did not fail.
struct JobResult {
    JobOutcome outcome = JobOutcome::Cancelled;
    QString printer;  // the printer it went to
    int pages = 0;
    QString file;  // the PDF the built-in "PDF" printer wrote, else empty
    // The printer itself said the ticket came out (a direct printer that
    // answers); a PDF written or a job queued in CUPS is not such a word.
    bool confirmed = false;
    // Where the job went, for the record: the PDF's path, the receipt
    // printer's address, "cups:QUEUE/JOBID". Empty when it went nowhere.
    QString destination;
};

// The engine component the window holds: it runs one job at a time and keeps
// the printer chosen by SelectPrinter for later jobs.
class ReportSystem {
public:
    virtual ~ReportSystem() = default;

    // Runs one job and returns when it has ended, printed or cancelled from
    // the status window. A failure throws.
    virtual JobResult RunJob(const JobCallbacks& job) = 0;

    // The printer list SelectPrinter counts in: read at its first use, then reused.
    virtual QStringList Printers() = 0;

    // ssAllowSetup of SystemSetups: while set, a job may ask for printer and copies.
    virtual void SetAllowSetup(bool allow) = 0;
    virtual bool AllowSetup() const = 0;

    // The program is asked to stop: a running job stops waiting for its
    // printer's word (what it already sent counts as sent).
    virtual void requestStop() {}

    // A job killed while being handed over to `destination` (JobResult's):
    // whether it came out after all. A PDF file that got its name did.
    virtual bool cameOut(const QString& destination) { return QFileInfo(destination).isFile(); }
};

}  // namespace engine
