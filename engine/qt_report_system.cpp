/*
 * Runs report jobs for the ReportSystem interface. RunJob creates the Job, binds it to the
 * selected printer's Destination and a new order from it, lets the preparation callback change
 * printer, paper and title through Preparation, may show the order's setup dialog, then has the
 * page callback draw through Drawing into the order's pages and delivers them. Destinations are
 * made per list index at first use and kept until the printer source or the thermal printers
 * change. stopRequested_ and waiting_ let requestStop cut short the event loops that waits run,
 * and a cancel from the status window sends the rest of the drawing to NoReport.
 */
#include "engine/qt_report_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

#include "engine/cups_destination.h"
#include "engine/cups_queue.h"
#include "engine/pdf_destination.h"
#include "engine/receipt_destination.h"
#include "engine/status_window.h"

namespace engine {

namespace {

// Where the drawing of a cancelled job goes.
class NoReport : public Report {
public:
    // Keeps the page size of the report it replaces, so drawing code that runs after a cancel
    // still reads the same page dimensions.
    explicit NoReport(const Report& sizes)
        : width_(sizes.PageWidth()), height_(sizes.PageHeight()) {}
    double PageWidth() const override { return width_; }
    double PageHeight() const override { return height_; }
    void SetPen(PenStyle, int) override {}
    void SetFont(const QString&, int) override {}
    void PrintAt(double, double, const QString&) override {}
    void PrintRightAt(double, double, const QString&) override {}
    void MoveTo(double, double) override {}
    void LineTo(double, double) override {}
    void Rectangle(double, double, double, double) override {}
    void StretchImage(double, double, double, double, const QImage&) override {}
    void NewPage() override {}

private:
    double width_;
    double height_;
};

}  // namespace

// One job: the printer it goes to, its order to that printer's destination
// and the status window. Destroyed before it was delivered, it leaves nothing
// behind.
struct QtReportSystem::Job {
    // The status window may also belong to a parent window; QPointer turns null once that parent
    // deleted it, so this delete never frees it twice.
    ~Job() { delete status.data(); }

    int printerIndex = -1;
    QString printerName;
    Destination* destination = nullptr;
    std::unique_ptr<DestinationJob> order;
    QString title;
    bool cancelled = false;
    int page = 0;
    Report* pages = nullptr;                   // while drawing
    std::unique_ptr<NoReport> cancelledPages;  // once cancelled
    QPointer<StatusWindow> status;             // also owned by its parent window, if any
    QElapsedTimer drawing;
};

// What the preparation callback may do: choose printer, paper and title.
class QtReportSystem::Preparation : public JobSetup {
public:
    explicit Preparation(QtReportSystem& system) : system_(system) {}
    QStringList Printers() override { return system_.Printers(); }
    QString DefaultPrinter() override {
        PrinterList& list = system_.printers_;
        // The PDF printer is not reported as a default: an empty string when the list's default is
        // PDF.
        return list.isPdf(list.defaultIndex()) ? QString() : list.names()[list.defaultIndex()];
    }
    void SelectPrinter(int index) override { system_.selectPrinter(index); }
    void SetPaperSize(double width, double height) override {
        // Applies to the current order only; a later SelectPrinter that changes the printer
        // replaces the order and drops this paper, while useDestination carries the title over.
        system_.job_->order->setPaper(width, height);
    }
    void SetTitle(const QString& title) override {
        system_.job_->title = title;
        system_.job_->order->setTitle(title);
    }

private:
    QtReportSystem& system_;
};

// What the page callback draws with. Once the job is cancelled, the rest of
// its drawing goes nowhere. The window and the status window get their events
// at every new page, not at every operation: a ticket's drawing is short, and
// whatever arrives meanwhile is handled by the window's own rules.
class QtReportSystem::Drawing : public Report {
public:
    explicit Drawing(QtReportSystem& system) : system_(system) {}

    double PageWidth() const override { return pages().PageWidth(); }
    double PageHeight() const override { return pages().PageHeight(); }
    void SetPen(PenStyle style, int width) override { pages().SetPen(style, width); }
    void SetFont(const QString& face, int size) override { pages().SetFont(face, size); }
    void PrintAt(double x, double y, const QString& text) override { pages().PrintAt(x, y, text); }
    void PrintRightAt(double x, double y, const QString& text) override {
        pages().PrintRightAt(x, y, text);
    }
    void MoveTo(double x, double y) override { pages().MoveTo(x, y); }
    void LineTo(double x, double y) override { pages().LineTo(x, y); }
    void Rectangle(double x1, double y1, double x2, double y2) override {
        pages().Rectangle(x1, y1, x2, y2);
    }
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override {
        pages().StretchImage(x1, y1, x2, y2, image);
    }
    void NewPage() override {
        // After a cancel no page is added and the count stops, yet events still run so the windows
        // keep answering.
        if (!system_.job_->cancelled) {
            pages().NewPage();
            system_.startPage();
        }
        QCoreApplication::processEvents();
    }

private:
    Report& pages() const {
        Job& job = *system_.job_;
        // job.pages stays set after a cancel, so the NoReport, made once at the first call after
        // it, can copy its sizes.
        if (!job.cancelled) return *job.pages;
        if (!job.cancelledPages) job.cancelledPages = std::make_unique<NoReport>(*job.pages);
        return *job.cancelledPages;
    }

    QtReportSystem& system_;
};

QtReportSystem::QtReportSystem(QObject* parent) : QObject(parent) {}

QtReportSystem::~QtReportSystem() = default;

void QtReportSystem::setDialogParent(QWidget* parent) {
    dialogParent_ = parent;
}

QString QtReportSystem::pdfFolder() const {
    // An explicit folder wins, then the environment variable, then "comandas" under the current
    // directory; the PDF destination asks through a lambda, so a change applies from the next job.
    if (!pdfFolder_.isEmpty()) return pdfFolder_;
    const QString fromEnvironment = qEnvironmentVariable("IMPCOMANDA_PDF_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QDir::current().absoluteFilePath(QStringLiteral("comandas"));
}

void QtReportSystem::setPrinterSource(PrinterList::Source source) {
    if (job_) throw std::logic_error("setPrinterSource: hay un trabajo en curso");
    source_ = std::move(source);
    // The thermal printers are kept; the new list is read from the new source at its first use.
    printers_ = PrinterList(source_, printers_.thermal());
    resetDestinations();
}

void QtReportSystem::setThermalPrinters(QList<ThermalPrinter> printers) {
    if (job_) throw std::logic_error("setThermalPrinters: hay un trabajo en curso");
    printers_ = PrinterList(source_, std::move(printers));
    resetDestinations();
}

void QtReportSystem::resetDestinations() {
    // Destinations belong to indices of the old list and a remembered choice may point elsewhere
    // in the new one, so both are dropped; the next job goes to the new default.
    destinations_.clear();
    selected_.reset();
}

Destination& QtReportSystem::destinationAt(int index) {
    // The vector follows the list's size, which also loads the list on first use; each slot is
    // filled once, then reused.
    if (destinations_.size() != size_t(printers_.names().size()))
        destinations_.resize(size_t(printers_.names().size()));
    std::unique_ptr<Destination>& made = destinations_[size_t(index)];
    if (made) return *made;
    const QString name = printers_.names().at(index);
    switch (printers_.kindOf(index)) {
        case PrinterList::Kind::Pdf:
            made = std::make_unique<PdfFileDestination>(name, [this] { return pdfFolder(); });
            break;
        case PrinterList::Kind::Receipt: {
            ReceiptDestination::Hooks hooks;
            hooks.notice = [this](const QString& text) { emit printerNotice(text); };
            hooks.holding = [this](const QString& printer, const QString& cause) {
                emit ticketHeld(printer, cause);
            };
            hooks.stopRequested = [this] { return stopRequested_; };
            // thermalAt is not null here, since kindOf returns Receipt only when it found a
            // thermal printer at this index.
            made = std::make_unique<ReceiptDestination>(*printers_.thermalAt(index), hooks);
            break;
        }
        case PrinterList::Kind::System: {
            CupsDestination::Hooks hooks;
            // CUPS waits run the window's events through letEventsRun, which requestStop can end
            // early.
            hooks.wait = [this](int ms) { letEventsRun(ms); };
            hooks.stopRequested = [this] { return stopRequested_; };
            hooks.notice = [this](const QString& text) { emit printerNotice(text); };
            made = std::make_unique<CupsDestination>(name, hooks);
            break;
        }
    }
    return *made;
}

int QtReportSystem::selectedPrinterIndex() {
    // The default is taken once and kept until selectPrinter changes it or resetDestinations
    // clears it.
    if (!selected_) selected_ = printers_.defaultIndex();
    return *selected_;
}

std::optional<QString> QtReportSystem::problemOf(const QString& printerName) {
    const int index = printers_.indexOf(printerName);
    // A name outside the list gets a cause label instead of reaching destinationAt with -1.
    if (index < 0) return QStringLiteral("no está en la lista");
    return destinationAt(index).problem();
}

void QtReportSystem::requestStop() {
    if (!job_) return;
    // Ignored when no job runs; RunJob clears the flag at each start.
    stopRequested_ = true;
    // Ends a running wait at once instead of at its timer.
    if (waiting_) waiting_->quit();
}

bool QtReportSystem::cameOut(const QString& destination) {
    // A "cups:QUEUE/JOBID" destination is asked of CUPS; anything else is taken as a file path.
    if (const auto job = cups::parseDestination(destination)) return cups::jobCameOut(*job);
    // A PDF file is written under an absolute path; a receipt printer's
    // address ("socket://...", "file:/dev/...") is none.
    const QFileInfo file(destination);
    return file.isAbsolute() && file.isFile();
}

void QtReportSystem::letEventsRun(int ms) {
    // Once a stop is requested, no later wait of the job blocks.
    if (stopRequested_) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // The timer quits the loop after ms; requestStop quits it sooner through waiting_, which the
    // QPointer clears once the loop is destroyed on return.
    waiting_ = &loop;
    loop.exec();
}

StatusWindow* QtReportSystem::statusWindow() const {
    return job_ ? job_->status.data() : nullptr;
}

JobResult QtReportSystem::RunJob(const JobCallbacks& callbacks) {
    if (job_) throw std::logic_error("RunJob: ya hay un trabajo en curso");
    lastPdfFile_.clear();
    stopRequested_ = false;
    job_ = std::make_unique<Job>();
    // However RunJob leaves, by return or by exception, the job and its order are destroyed, so an
    // undelivered job leaves nothing behind.
    const auto endJob = qScopeGuard([this] { job_.reset(); });
    useDestination(selectedPrinterIndex());

    Preparation setup(*this);
    if (callbacks.OnBeforePrint) callbacks.OnBeforePrint(setup);
    // A refused setup dialog ends the job with only the printer name set and nothing drawn.
    if (!confirmSetup()) {
        JobResult cancelled;
        cancelled.printer = job_->printerName;
        return cancelled;
    }
    startDrawing();
    Drawing drawing(*this);
    // Events run once before the first page is drawn.
    QCoreApplication::processEvents();
    if (callbacks.OnPrint) callbacks.OnPrint(drawing);
    return finishJob(callbacks.OnDeliver);
}

// A job on another printer starts again from that printer's default paper;
// its title stays.
void QtReportSystem::useDestination(int index) {
    job_->printerIndex = index;
    job_->printerName = printers_.names().at(index);
    job_->destination = &destinationAt(index);
    job_->order = job_->destination->newJob();
    if (!job_->title.isNull()) job_->order->setTitle(job_->title);
}

void QtReportSystem::selectPrinter(int index) {
    // Out-of-range indices are ignored and -1 means the default; the order is replaced only when
    // the printer changes, so selecting the current one keeps the paper already set.
    if (index < -1 || (index >= 0 && !printers_.contains(index))) return;
    const int chosen = index == -1 ? printers_.defaultIndex() : index;
    selected_ = chosen;
    if (job_->printerIndex != chosen) useDestination(chosen);
}

bool QtReportSystem::confirmSetup() {
    // Without permission, a parent window or a dialog on this order, the job goes on without
    // asking.
    if (!allowSetup_ || !dialogParent_ || !job_->order->hasSetupDialog()) return true;
    return job_->order->runSetupDialog(dialogParent_);
}

void QtReportSystem::startDrawing() {
    job_->pages = &job_->order->beginPages();
    job_->drawing.start();
    if (statusShown_) {
        job_->status = new StatusWindow(dialogParent_);
        // The window's cancel marks the job cancelled; drawing then goes on into NoReport and
        // finishJob delivers nothing.
        connect(job_->status, &StatusWindow::cancelRequested, this, &QtReportSystem::cancel);
        job_->status->show();
    }
    startPage();
}

void QtReportSystem::startPage() {
    job_->page += 1;
    // The status window is told only from the second page on; pageStarted fires for every page,
    // the first included.
    if (job_->page > 1 && job_->status) job_->status->showPage(job_->page);
    emit pageStarted(job_->page);
}

JobResult QtReportSystem::finishJob(const DeliverHook& onDeliver) {
    if (job_->status) job_->status->hide();
    JobResult result;
    result.printer = job_->printerName;
    result.pages = job_->page;
    // A cancelled job returns its page count without delivery and adds nothing to the timings.
    if (job_->cancelled) return result;
    timings_.drawingNs += job_->drawing.nsecsElapsed();
    const Delivery delivery = job_->order->deliver(onDeliver);
    timings_.encodingNs += delivery.times.encodingNs;
    timings_.sendingNs += delivery.times.sendingNs;
    timings_.confirmingNs += delivery.times.confirmingNs;
    // Only a receipt destination has roll pages; a job on another printer leaves the last ones as
    // they were.
    if (const auto* receipt = dynamic_cast<const ReceiptDestination*>(job_->destination))
        lastRollPages_ = receipt->lastPages();
    result.outcome = JobOutcome::Printed;
    // lastPdfFile_ was cleared when the job started and takes the delivery's file here.
    result.file = lastPdfFile_ = delivery.file;
    result.destination = delivery.where;
    result.confirmed = delivery.confirmed;
    return result;
}

void QtReportSystem::cancel() {
    // Only sets the flag; Drawing checks it at each call.
    if (job_) job_->cancelled = true;
}

}  // namespace engine
