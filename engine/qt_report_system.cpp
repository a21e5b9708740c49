#include "engine/qt_report_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "engine/cups_job.h"
#include "engine/painter_report.h"
#include "engine/paper.h"
#include "engine/pdf_file.h"
#include "engine/print_error.h"
#include "engine/status_window.h"
#include "engine/thermal.h"

namespace engine {

namespace {

// Where Qt's print dialog leaves the CUPS options the user picked (a private
// key of Qt's CUPS support); they travel with the job to lp.
const auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

std::unique_ptr<QPrinter> makeDriver(const QString& name, bool builtInPdf) {
    std::unique_ptr<QPrinter> printer;
    if (builtInPdf) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
    } else {
        const QPrinterInfo info = QPrinterInfo::printerInfo(name);
        if (info.isNull()) {
            throw PrintError(QStringLiteral("La impresora \"%1\" no está disponible").arg(name));
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    printer->setFullPage(true);
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setCopyCount(1);
    return printer;
}

// The PDF the pages are drawn into: the driver's paper, no margins.
std::unique_ptr<QPrinter> makeOutput(const QPrinter& driver, const QString& path,
                                     const QString& title) {
    auto output = std::make_unique<QPrinter>(QPrinter::HighResolution);
    output->setOutputFormat(QPrinter::PdfFormat);
    output->setOutputFileName(path);
    output->setPageLayout(
        QPageLayout(driver.pageLayout().pageSize(), QPageLayout::Portrait, QMarginsF()));
    output->setFullPage(true);
    output->setDocName(title);
    output->setCreator(QStringLiteral("Impresión comandas"));
    return output;
}

QString sidesOf(QPrinter::DuplexMode duplex) {
    switch (duplex) {
        case QPrinter::DuplexAuto:
        case QPrinter::DuplexLongSide:
            return QStringLiteral("two-sided-long-edge");
        case QPrinter::DuplexShortSide:
            return QStringLiteral("two-sided-short-edge");
        case QPrinter::DuplexNone:
            break;
    }
    return QStringLiteral("one-sided");
}

}  // namespace

// One job: the printer it goes to, the PDF its pages are drawn into and the
// status window. Destroyed before it was delivered, it leaves nothing behind.
class QtReportSystem::Job {
public:
    Job(int index, QString name, bool pdf, const ThermalPrinter* direct)
        : printerIndex(index), printerName(std::move(name)), builtInPdf(pdf) {
        useDirect(direct);
    }

    ~Job() {
        delete status.data();
        if (painter.isActive()) painter.end();
    }

    // The printer's own settings: paper, resolution, the setup dialog's
    // choices. Made at first need, so a job that selects another printer
    // never touches the one it started with.
    QPrinter& driver() {
        if (!driver_) {
            driver_ = makeDriver(printerName, builtInPdf);
            driver_->setDocName(title);
        }
        return *driver_;
    }

    void usePrinter(int index, const QString& name, bool pdf, const ThermalPrinter* direct) {
        printerIndex = index;
        printerName = name;
        builtInPdf = pdf;
        driver_.reset();
        useDirect(direct);
    }

    void setTitle(const QString& text) {
        title = text;
        if (driver_) driver_->setDocName(text);
    }

    void setPaper(double width, double height) {
        const QPageSize size = customPaper(width, height);
        if (!size.isValid()) return;
        if (thermal) {
            // A roll takes any length; what counts is the sheet the format drew for.
            sheet = size.size(QPageSize::Inch);
            return;
        }
        const QPageLayout before = driver().pageLayout();
        if (!driver().setPageSize(size)) driver().setPageLayout(before);
    }

    void beginDrawing(const QString& pdfFolder) {
        if (thermal) return beginRoll();
        QPrinter& settings = driver();
        file = std::make_unique<PdfFile>(builtInPdf ? pdfFolder : QDir::tempPath());
        output = makeOutput(settings, file->path(), title);
        if (!painter.begin(output.get())) {
            throw PrintError(
                QStringLiteral("No se pudo empezar el trabajo \"%1\" de la impresora \"%2\"")
                    .arg(title, printerName));
        }
        const double dpi = output->resolution();
        const PainterReport::Device device{output->paperRect(QPrinter::Inch).size(), dpi,
                                           dpi / std::max(1, settings.resolution())};
        drawing = std::make_unique<PainterReport>(painter, device, [this] { nextPage(); });
    }

    // Hands the drawn pages to the printer or the PDF folder; returns the
    // file written by the built-in PDF printer.
    QString deliver(const std::function<void(const QString&)>& onDeliver) {
        if (!painter.end()) {
            throw PrintError(
                QStringLiteral("No se pudo terminar el trabajo \"%1\" de la impresora \"%2\"")
                    .arg(title, printerName));
        }
        file->checkWritten();
        if (builtInPdf) return file->publish(title, onDeliver);
        if (onDeliver) onDeliver(printerName);
        submitToCups(cupsJob(), file->path());
        return {};
    }

    // Draws the pages of a direct printer as its dots: centred on the sheet,
    // one bit deep.
    void beginRoll() {
        roll = std::make_unique<RollPages>(*thermal, sheet.width(), sheet.height());
        startRollPage();
        drawing = std::make_unique<PainterReport>(
            painter, PainterReport::Device{sheet, double(kThermalDpi), 1.0}, [this] {
                painter.end();
                roll->nextPage();
                startRollPage();
            });
        drawing->setMonochrome(true);
    }

    void startRollPage() {
        painter.begin(&roll->page());
        painter.translate(-roll->leftOffsetDots(), 0);
    }

    int printerIndex;
    QString printerName;
    bool builtInPdf;
    std::optional<ThermalPrinter> thermal;
    QSizeF sheet;  // of a direct printer's job
    QString title;
    bool cancelled = false;
    int page = 0;

    // Declared in the order they must go: the painter closes the PDF before
    // the temporary file is removed.
    std::unique_ptr<PdfFile> file;
    std::unique_ptr<QPrinter> output;
    std::unique_ptr<RollPages> roll;
    QPainter painter;
    std::unique_ptr<PainterReport> drawing;  // null while the job is prepared
    QPointer<StatusWindow> status;           // also owned by its parent window, if any

private:
    void useDirect(const ThermalPrinter* direct) {
        thermal.reset();
        if (!direct) return;
        thermal = *direct;
        sheet = QSizeF(direct->rollInches(), 11.0);
    }

    void nextPage() {
        if (!output->newPage()) {
            throw PrintError(
                QStringLiteral("No se pudo empezar otra página del trabajo \"%1\"").arg(title));
        }
    }

    CupsJob cupsJob() {
        QPrinter& settings = driver();
        CupsJob job;
        job.printer = settings.printerName();
        job.title = title;
        job.media = settings.pageLayout().pageSize().key();
        job.copies = std::max(1, settings.copyCount());
        job.collate = settings.collateCopies();
        job.sides = sidesOf(settings.duplex());
        job.options = settings.printEngine()->property(kCupsOptionsKey).toStringList();
        return job;
    }

    std::unique_ptr<QPrinter> driver_;
};

// What the preparation callback may do: choose printer, paper and title.
class QtReportSystem::Preparation : public JobSetup {
public:
    explicit Preparation(QtReportSystem& system) : system_(system) {}
    QStringList Printers() override { return system_.Printers(); }
    QString DefaultPrinter() override {
        PrinterList& list = system_.printers_;
        return list.isPdf(list.defaultIndex()) ? QString() : list.names()[list.defaultIndex()];
    }
    void SelectPrinter(int index) override { system_.selectPrinter(index); }
    void SetPaperSize(double width, double height) override {
        system_.job_->setPaper(width, height);
    }
    void SetTitle(const QString& title) override { system_.job_->setTitle(title); }

private:
    QtReportSystem& system_;
};

// What the page callback draws with. After every operation the window and the
// status window get their events; once the job is cancelled, the rest of its
// drawing goes nowhere.
class QtReportSystem::Drawing : public Report {
public:
    explicit Drawing(QtReportSystem& system) : system_(system) {}

    double PageWidth() const override { return pages().PageWidth(); }
    double PageHeight() const override { return pages().PageHeight(); }
    void SetPen(PenStyle style, int width) override {
        draw([&](Report& r) { r.SetPen(style, width); });
    }
    void SetFont(const QString& face, int size) override {
        draw([&](Report& r) { r.SetFont(face, size); });
    }
    void PrintAt(double x, double y, const QString& text) override {
        draw([&](Report& r) { r.PrintAt(x, y, text); });
    }
    void PrintRightAt(double x, double y, const QString& text) override {
        draw([&](Report& r) { r.PrintRightAt(x, y, text); });
    }
    void MoveTo(double x, double y) override {
        draw([&](Report& r) { r.MoveTo(x, y); });
    }
    void LineTo(double x, double y) override {
        draw([&](Report& r) { r.LineTo(x, y); });
    }
    void Rectangle(double x1, double y1, double x2, double y2) override {
        draw([&](Report& r) { r.Rectangle(x1, y1, x2, y2); });
    }
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override {
        draw([&](Report& r) { r.StretchImage(x1, y1, x2, y2, image); });
    }
    void NewPage() override {
        if (!system_.job_->cancelled) {
            pages().NewPage();
            system_.startPage();
        }
        QCoreApplication::processEvents();
    }

private:
    PainterReport& pages() const { return *system_.job_->drawing; }
    template <typename Operation>
    void draw(const Operation& operation) {
        if (!system_.job_->cancelled) operation(pages());
        QCoreApplication::processEvents();
    }

    QtReportSystem& system_;
};

QtReportSystem::QtReportSystem(QObject* parent) : QObject(parent) {}

QtReportSystem::~QtReportSystem() = default;

void QtReportSystem::setDialogParent(QWidget* parent) {
    dialogParent_ = parent;
}

QString QtReportSystem::pdfFolder() const {
    if (!pdfFolder_.isEmpty()) return pdfFolder_;
    const QString fromEnvironment = qEnvironmentVariable("IMPCOMANDA_PDF_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QDir::current().absoluteFilePath(QStringLiteral("comandas"));
}

void QtReportSystem::setPrinterSource(PrinterList::Source source) {
    source_ = std::move(source);
    printers_ = PrinterList(source_, printers_.thermal());
    selected_.reset();
}

void QtReportSystem::setThermalPrinters(QList<ThermalPrinter> printers) {
    printers_ = PrinterList(source_, std::move(printers));
    selected_.reset();
}

int QtReportSystem::selectedPrinterIndex() {
    if (!selected_) selected_ = printers_.defaultIndex();
    return *selected_;
}

StatusWindow* QtReportSystem::statusWindow() const {
    return job_ ? job_->status.data() : nullptr;
}

JobResult QtReportSystem::RunJob(const JobCallbacks& callbacks) {
    if (job_) throw std::logic_error("RunJob: ya hay un trabajo en curso");
    lastPdfFile_.clear();
    const int index = selectedPrinterIndex();
    job_ = std::make_unique<Job>(index, printers_.names().at(index), printers_.isPdf(index),
                                 printers_.thermalAt(index));
    const auto endJob = qScopeGuard([this] { job_.reset(); });

    Preparation setup(*this);
    if (callbacks.OnBeforePrint) callbacks.OnBeforePrint(setup);
    if (!confirmSetup()) return {JobOutcome::Cancelled, job_->printerName, 0, {}};
    startDrawing();
    Drawing drawing(*this);
    QCoreApplication::processEvents();
    if (callbacks.OnPrint) callbacks.OnPrint(drawing);
    return finishJob(callbacks.OnDeliver);
}

void QtReportSystem::selectPrinter(int index) {
    if (index < -1 || (index >= 0 && !printers_.contains(index))) return;
    const int chosen = index == -1 ? printers_.defaultIndex() : index;
    selected_ = chosen;
    if (job_->printerIndex != chosen) {
        job_->usePrinter(chosen, printers_.names().at(chosen), printers_.isPdf(chosen),
                         printers_.thermalAt(chosen));
    }
}

// Printer and copies, for a system printer; the PDF file has nothing to set.
bool QtReportSystem::confirmSetup() {
    if (!allowSetup_ || job_->builtInPdf || job_->thermal) return true;
    QPrintDialog dialog(&job_->driver(), dialogParent_);
    dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies);
    return dialog.exec() == QDialog::Accepted;
}

void QtReportSystem::startDrawing() {
    job_->beginDrawing(pdfFolder());
    if (statusShown_) {
        job_->status = new StatusWindow(dialogParent_);
        connect(job_->status, &StatusWindow::cancelRequested, this, &QtReportSystem::cancel);
        job_->status->show();
    }
    startPage();
}

void QtReportSystem::startPage() {
    job_->page += 1;
    if (job_->page > 1 && job_->status) job_->status->showPage(job_->page);
    emit pageStarted(job_->page);
}

JobResult QtReportSystem::finishJob(const std::function<void(const QString&)>& onDeliver) {
    if (job_->status) job_->status->hide();
    JobResult result{JobOutcome::Cancelled, job_->printerName, job_->page, {}};
    if (job_->cancelled) return result;
    if (job_->thermal) {
        result.confirmed = deliverToRoll(onDeliver);
        result.outcome = JobOutcome::Printed;
        return result;
    }
    result.file = lastPdfFile_ = job_->deliver(onDeliver);
    result.outcome = JobOutcome::Printed;
    return result;
}

// Printed means the printer said so: ready before, every byte sent, and its
// answer to GS r 1 after. A printer that cannot answer counts once written,
// and the shop is told once that it cannot confirm.
bool QtReportSystem::deliverToRoll(const std::function<void(const QString&)>& onDeliver) {
    QElapsedTimer clock;
    clock.start();
    job_->painter.end();
    const QByteArray bytes = job_->roll->finish();
    lastRollPages_ = job_->roll->pages();
    directTimings_.encodingNs += clock.nsecsElapsed();
    const ThermalPrinter& printer = *job_->thermal;
    if (onDeliver) onDeliver(printer.uri);
    ThermalLink link(printer);
    clock.restart();
    link.send(bytes);
    directTimings_.sendingNs += clock.nsecsElapsed();
    clock.restart();
    link.confirm();
    directTimings_.confirmingNs += clock.nsecsElapsed();
    if (!link.confirms() && !unconfirmedNoticed_.contains(printer.name)) {
        unconfirmedNoticed_.insert(printer.name);
        emit printerNotice(QStringLiteral("La impresora %1 (%2) no confirma sus comandas: cuentan "
                                          "como impresas cuando se envían completas")
                               .arg(printer.name, printer.uri));
    }
    return link.confirms();
}

void QtReportSystem::cancel() {
    if (job_) job_->cancelled = true;
}

}  // namespace engine
