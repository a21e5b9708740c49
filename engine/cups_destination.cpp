#include "engine/cups_destination.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

#include "engine/cups_job.h"
#include "engine/paper.h"
#include "engine/pdf_pages.h"
#include "engine/print_error.h"

namespace engine {
namespace {

// Where Qt's print dialog leaves the CUPS options the user picked (a private
// key of Qt's CUPS support); they travel with the job.
const auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);
constexpr int kLpstatTimeoutMs = 30000;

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

// Why the queue cannot take a job now, as the error to throw, or nullopt. A
// stopped queue (cupsdisable, or CUPS stopping it after a printer fault)
// still accepts jobs: they would wait unseen while the order counts as
// printed.
std::optional<PrinterUnavailable> queueTrouble(const QString& queue) {
    QProcess lpstat;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // untranslated states
    lpstat.setProcessEnvironment(environment);
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-p"), queue});
    if (!lpstat.waitForFinished(kLpstatTimeoutMs)) return std::nullopt;  // the hand-over will tell
    const QString state = QString::fromLocal8Bit(lpstat.readAllStandardOutput());
    if (!state.contains(QStringLiteral(" disabled"))) return std::nullopt;
    return PrinterUnavailable(
        queue, QStringLiteral("detenida"),
        QStringLiteral("La impresora \"%1\" está detenida: %2").arg(queue, state.trimmed()));
}

// Hands the PDF to the queue; returns where it went, "cups:QUEUE/JOBID".
QString submit(const CupsJob& job, const QString& pdfPath) {
    const QString request = submitToCups(job, pdfPath);  // "Cocina-12"
    const qsizetype dash = request.lastIndexOf(u'-');
    return QStringLiteral("cups:%1/%2")
        .arg(job.printer, dash >= 0 ? request.mid(dash + 1) : request);
}

class CupsQueueJob : public DestinationJob {
public:
    explicit CupsQueueJob(QString queue) : queue_(std::move(queue)) {}

    void setTitle(const QString& title) override {
        title_ = title;
        if (driver_) driver_->setDocName(title);
    }
    void setPaper(double widthInches, double heightInches) override {
        const QPageSize size = customPaper(widthInches, heightInches);
        if (!size.isValid()) return;
        const QPageLayout before = driver().pageLayout();
        if (!driver().setPageSize(size)) driver().setPageLayout(before);
    }
    bool hasSetupDialog() const override { return true; }
    bool runSetupDialog(QWidget* parent) override {
        QPrintDialog dialog(&driver(), parent);
        dialog.setOptions(QAbstractPrintDialog::PrintCollateCopies);
        return dialog.exec() == QDialog::Accepted;
    }

    Report& beginPages() override {
        pages_ = std::make_unique<PdfPages>(QDir::tempPath(), driver().pageLayout(), title_, queue_,
                                            driver().resolution());
        return pages_->report();
    }

    Delivery deliver(const DeliverHook& onDeliver) override {
        Delivery delivery;
        QElapsedTimer clock;
        clock.start();
        const QString pdf = pages_->finish().path();
        delivery.times.encodingNs = clock.nsecsElapsed();
        clock.restart();
        if (auto trouble = queueTrouble(queue_)) throw *trouble;
        if (onDeliver) onDeliver(queue_);
        delivery.where = submit(cupsJob(), pdf);
        delivery.times.sendingNs = clock.nsecsElapsed();
        return delivery;
    }

private:
    // The queue's own settings: paper, resolution, the setup dialog's
    // choices. Made at first need.
    QPrinter& driver() {
        if (!driver_) {
            const QPrinterInfo info = QPrinterInfo::printerInfo(queue_);
            if (info.isNull()) {
                throw PrinterUnavailable(
                    queue_, QStringLiteral("no disponible"),
                    QStringLiteral("La impresora \"%1\" no está disponible").arg(queue_));
            }
            driver_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
            driver_->setFullPage(true);
            driver_->setPageOrientation(QPageLayout::Portrait);
            driver_->setCopyCount(1);
            driver_->setDocName(title_);
        }
        return *driver_;
    }

    CupsJob cupsJob() {
        QPrinter& settings = driver();
        CupsJob job;
        job.printer = settings.printerName();
        job.title = title_;
        job.media = settings.pageLayout().pageSize().key();
        job.copies = std::max(1, settings.copyCount());
        job.collate = settings.collateCopies();
        job.sides = sidesOf(settings.duplex());
        job.options = settings.printEngine()->property(kCupsOptionsKey).toStringList();
        return job;
    }

    QString queue_;
    QString title_;
    std::unique_ptr<QPrinter> driver_;
    std::unique_ptr<PdfPages> pages_;
};

}  // namespace

std::optional<QString> CupsDestination::problem() {
    if (QPrinterInfo::printerInfo(queue_).isNull()) return QStringLiteral("no disponible");
    if (const auto trouble = queueTrouble(queue_)) return trouble->cause();
    return std::nullopt;
}

std::unique_ptr<DestinationJob> CupsDestination::newJob() {
    return std::make_unique<CupsQueueJob>(queue_);
}

}  // namespace engine
