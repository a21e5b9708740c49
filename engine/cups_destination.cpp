#include "engine/cups_destination.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

#include "engine/cups_queue.h"
#include "engine/paper.h"
#include "engine/pdf_pages.h"
#include "engine/print_error.h"

namespace engine {
namespace {

// Where Qt's print dialog leaves the CUPS options the user picked (a private
// key of Qt's CUPS support); they travel with the job.
const auto kCupsOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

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

class CupsDestination::Job : public DestinationJob {
public:
    explicit Job(CupsDestination& destination)
        : destination_(destination), queue_(destination.queue_) {}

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

    // Printed means CUPS said the job completed: until then the window's
    // events run, a poll interval at a time.
    Delivery deliver(const DeliverHook& onDeliver) override {
        Delivery delivery;
        QElapsedTimer clock;
        clock.start();
        const QString pdf = pages_->finish().path();
        delivery.times.encodingNs = clock.nsecsElapsed();
        clock.restart();
        const CupsJob job = cupsJob();
        requireQueueThatPrints(job.printer);
        const cups::JobRef handedOver = handOver(job, pdf, onDeliver);
        delivery.where = cups::destination(handedOver);
        delivery.times.sendingNs = clock.nsecsElapsed();
        clock.restart();
        requireCompleted(cups::follow(handedOver, following()));
        delivery.times.confirmingNs = clock.nsecsElapsed();
        delivery.confirmed = true;  // CUPS's word is the only one this printer gives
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

    // A stopped queue still accepts jobs: they would wait unseen. A stopped
    // queue's reasons tell why (no paper...). Reasons on a running queue are
    // only told, never a refusal: CUPS keeps a backend's last reasons after
    // the paper is back, and a queue refused for them would never get the job
    // that clears them.
    void requireQueueThatPrints(const QString& queue) {
        const cups::QueueState state = cups::queueState(queue);
        if (!state.canPrint()) throw PrinterUnavailable(queue, state.cause(), state.sentence());
        destination_.noteReported(queue, state.reportedCause());
    }

    // The job is recorded (onDeliver) as soon as CUPS made it, before its
    // document goes, so a record exists before anything can print.
    static cups::JobRef handOver(const CupsJob& job, const QString& pdf,
                                 const DeliverHook& onDeliver) {
        const auto record = [&onDeliver](const cups::JobRef& made) {
            if (onDeliver) onDeliver(cups::destination(made));
        };
        try {
            return {job.printer, cups::submit(job, pdf, record)};
        } catch (const cups::RefusedJob& refused) {
            throw PrinterUnavailable(job.printer, refused.cause(), refused.message());
        }
    }

    cups::Following following() const {
        cups::Following how;
        how.wait = destination_.hooks_.wait;
        how.stopRequested = destination_.hooks_.stopRequested;
        return how;
    }

    // A job that failed or was given up on was cancelled: it never comes out,
    // and a backup may print the ticket. One that may still come out must
    // not be printed anywhere else before somebody asks CUPS again.
    static void requireCompleted(const cups::Outcome& outcome) {
        switch (outcome.end) {
            case cups::Outcome::End::Completed:
                return;
            case cups::Outcome::End::Failed:
                throw PrinterUnavailable(outcome.job.queue, outcome.cause, outcome.message);
            case cups::Outcome::End::NotConfirmed:
                throw UnconfirmedDelivery(cups::destination(outcome.job), outcome.message);
        }
    }

    CupsDestination& destination_;
    QString queue_;
    QString title_;
    std::unique_ptr<QPrinter> driver_;
    std::unique_ptr<PdfPages> pages_;
};

void CupsDestination::noteReported(const QString& queue, const QString& reported) {
    if (reported == toldReported_) return;
    toldReported_ = reported;
    if (!reported.isEmpty() && hooks_.notice)
        hooks_.notice(QStringLiteral("La impresora %1 avisó en su último trabajo: %2; CUPS la "
                                     "sigue usando y recibe la comanda")
                          .arg(queue, reported));
}

std::optional<QString> CupsDestination::problem() {
    if (QPrinterInfo::printerInfo(queue_).isNull()) return QStringLiteral("no disponible");
    const cups::QueueState state = cups::queueState(queue_);
    if (state.canPrint()) return std::nullopt;
    return state.cause();
}

std::unique_ptr<DestinationJob> CupsDestination::newJob() {
    return std::make_unique<Job>(*this);
}

}  // namespace engine
