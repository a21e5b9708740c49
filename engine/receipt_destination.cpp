/*
 * Hands out one ReceiptJob per print job and carries each job from drawing to the printer's
 * confirmation, over one link to the printer that is kept open between jobs. A job stores its
 * title and sheet, builds a RollPages on the destination's shared canvas in beginPages(), and its
 * deliver() hands those pages back to ReceiptDestination::deliver, which encodes them, checks the
 * printer's status, transmits and waits for the printer's word. The job count, the idle timer and
 * the channel together decide when the link closes: newJob() stops the timer, and the last job to
 * end restarts it. Because every wait runs the event loop, busy_ keeps a status query from using
 * the link while a delivery or another query is already using it.
 */
#include "engine/receipt_destination.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include "engine/paper.h"
#include "engine/print_error.h"

namespace engine {
namespace {

// Height used when the format names no paper; the width always starts as the roll's.
constexpr double kDefaultSheetInches = 11.0;

// Holds references to its destination and that destination's canvas, so it must not outlive them;
// beginPages() must run before deliver(), which dereferences pages_.
class ReceiptJob : public DestinationJob {
public:
    ReceiptJob(ReceiptDestination& printer, RollCanvas& canvas)
        : printer_(printer),
          canvas_(canvas),
          sheet_(printer.printer().rollInches(), kDefaultSheetInches) {}
    // Balances the count raised in newJob(); when the last job in the making ends, the idle timer
    // starts.
    ~ReceiptJob() override { printer_.jobEnded(); }
    ReceiptJob(const ReceiptJob&) = delete;
    ReceiptJob& operator=(const ReceiptJob&) = delete;

    void setTitle(const QString& title) override { title_ = title; }
    // A roll takes any length; what counts is the sheet the format drew for.
    void setPaper(double widthInches, double heightInches) override {
        const QPageSize size = customPaper(widthInches, heightInches);
        // An invalid size leaves the sheet as it was (roll width by 11 inches).
        if (size.isValid()) sheet_ = size.size(QPageSize::Inch);
    }

    Report& beginPages() override {
        pages_ = std::make_unique<RollPages>(printer_.printer(), sheet_, canvas_);
        return pages_->report();
    }

    Delivery deliver(const DeliverHook& onDeliver) override {
        return printer_.deliver(*pages_, title_, onDeliver);
    }

private:
    ReceiptDestination& printer_;
    RollCanvas& canvas_;
    QSizeF sheet_;
    QString title_;
    std::unique_ptr<RollPages> pages_;
};

// Wraps a ticket's title in guillemets for the messages shown to the shop.
QString quoted(const QString& title) {
    return QStringLiteral("«%1»").arg(title);
}

}  // namespace

ReceiptDestination::ReceiptDestination(ThermalPrinter printer, Hooks hooks)
    : printer_(std::move(printer)), hooks_(std::move(hooks)) {
    // Single-shot: one idle period after the last use, resetting channel_ destroys the channel,
    // which closes the socket or device.
    idle_.setSingleShot(true);
    idle_.setInterval(kIdleCloseMs);
    QObject::connect(&idle_, &QTimer::timeout, [this] { channel_.reset(); });
}

ReceiptDestination::~ReceiptDestination() = default;

std::unique_ptr<DestinationJob> ReceiptDestination::newJob() {
    // Counts jobs being drawn; while any exists, the idle timer cannot close the link.
    ++jobsInTheMaking_;
    idle_.stop();  // the link waits for this job
    return std::make_unique<ReceiptJob>(*this, canvas_);
}

void ReceiptDestination::jobEnded() {
    if (--jobsInTheMaking_ == 0) closeLinkLater();
}

void ReceiptDestination::tell(const QString& text) const {
    if (hooks_.notice) hooks_.notice(text);
}

void ReceiptDestination::closeLinkLater() {
    // Nothing to close without a channel, and a job still being drawn keeps the link open.
    if (channel_ && jobsInTheMaking_ == 0) idle_.start();
}

// True when the link is one kept open from an earlier job.
bool ReceiptDestination::openLink() {
    // Stopped first so the timer cannot drop the link while it is being used.
    idle_.stop();
    if (channel_ && channel_->isOpen()) return true;
    channel_.reset();
    // Throws PrinterUnavailable when the printer cannot be reached; channel_ is then left empty.
    channel_ = openChannel(printer_);
    return false;
}

// Opens the link (or takes the one still open) and asks the printer whether
// it can print; throws PrinterUnavailable when it cannot. A link kept open
// may have been closed by the printer meanwhile: that costs one new link.
void ReceiptDestination::checkReady() {
    // Runs at most twice: a failure on a reused link on the first attempt drops it, and openLink()
    // then opens a fresh one (returning false), so a second failure is rethrown.
    for (int attempt = 0;; ++attempt) {
        const bool reused = openLink();
        ReceiptLink link(printer_, *channel_, answers());
        std::optional<escpos::Problem> trouble;
        try {
            trouble = link.status();
        } catch (const PrinterUnavailable&) {
            channel_.reset();
            if (reused && attempt == 0) continue;
            throw;
        }
        // status() turns answers off for a device that reads nothing back; silent_ keeps later
        // links from asking it again.
        if (answers() && !link.answers()) silent_ = true;
        if (!trouble) return;
        // Kept so that problem(), called while busy, reports this cause.
        lastProblem_ = escpos::causeOf(*trouble);
        throw PrinterUnavailable(printer_.name, *lastProblem_,
                                 escpos::describe(*trouble, printer_.name));
    }
}

std::optional<QString> ReceiptDestination::problem() {
    // A call arriving from inside another wait's event loop gets the last known cause instead of
    // touching the link.
    if (busy_) return lastProblem_;
    busy_ = true;
    // Clears busy_ on every way out, exceptions included.
    const auto done = qScopeGuard([this] { busy_ = false; });
    try {
        checkReady();
        closeLinkLater();
        return std::nullopt;
    } catch (const PrinterUnavailable& error) {
        // A failed check leaves the link in an unknown state, so the next call opens a new one.
        channel_.reset();
        return error.cause();
    }
}

Delivery ReceiptDestination::deliver(RollPages& pages, const QString& title,
                                     const DeliverHook& onDeliver) {
    // Refuses a delivery while a status query or another delivery is using the link.
    if (busy_)
        throw PrinterUnavailable(
            printer_.name, QStringLiteral("ocupada"),
            QStringLiteral("La impresora %1 estaba ocupada con otra consulta").arg(printer_.name));
    busy_ = true;
    lastProblem_.reset();
    const auto done = qScopeGuard([this] { busy_ = false; });
    Delivery delivery;
    delivery.where = printer_.uri;
    QElapsedTimer clock;
    clock.start();
    // Encoding time covers only finish(); the one-bit pages are kept for lastPages().
    const QByteArray job = pages.finish();
    lastPages_ = pages.pages();
    delivery.times.encodingNs = clock.nsecsElapsed();
    if (onDeliver) onDeliver(printer_.uri);
    try {
        clock.restart();
        // checkReady() has already asked for status, so only transmit() follows rather than
        // send().
        checkReady();
        ReceiptLink link(printer_, *channel_, answers());
        link.transmit(job);
        delivery.times.sendingNs = clock.nsecsElapsed();
        clock.restart();
        const Confirmation confirmation = awaitConfirmation(link, title);
        delivery.times.confirmingNs = clock.nsecsElapsed();
        delivery.confirmed = confirmation.confirmed;
    } catch (...) {
        // Any failure drops the link so the next job starts on a fresh one; the exception goes on
        // to the caller.
        channel_.reset();
        throw;
    }
    return delivery;
}

// Waits for the printer's word on a ticket already sent, and tells the shop
// what it should know of the answer.
Confirmation ReceiptDestination::awaitConfirmation(ReceiptLink& link, const QString& title) {
    LinkWatch watch;
    watch.holding = [&](const QString& cause) {
        // An empty cause means the printer is back online, which clears the recorded problem.
        lastProblem_ = cause.isEmpty() ? std::nullopt : std::optional<QString>(cause);
        if (hooks_.holding) hooks_.holding(printer_.name, cause);
        tell(cause.isEmpty()
                 ? QStringLiteral("%1 sigue en %2, que ya está lista")
                       .arg(quoted(title), printer_.name)
                 : QStringLiteral("%1 espera en %2: %3").arg(quoted(title), printer_.name, cause));
    };
    watch.stopRequested = hooks_.stopRequested;
    const Confirmation confirmation = link.confirm(watch);
    // The printer cannot answer, so confirm() returned an unconfirmed result with no reason; the
    // shop is told this once for the life of the destination.
    if (!link.answers()) {
        if (!toldUnconfirmed_)
            tell(QStringLiteral("La impresora %1 (%2) no confirma sus comandas: cuentan como "
                                "impresas cuando se envían completas")
                     .arg(printer_.name, printer_.uri));
        toldUnconfirmed_ = true;
        closeLinkLater();
    } else if (confirmation.confirmed) {
        if (confirmation.paperEndAfter) {
            // The ticket is out, but the next job's status check will find the paper end;
            // recording it lets problem() report it meanwhile.
            lastProblem_ = escpos::causeOf(escpos::Problem::PaperEnd);
            tell(QStringLiteral("La impresora %1 se quedó sin papel después de %2: la próxima "
                                "comanda esperará papel")
                     .arg(printer_.name, quoted(title)));
        }
        closeLinkLater();
    } else {
        tell(QStringLiteral("%1 se envió a %2 sin su confirmación (%3): saldrá cuando la impresora "
                            "pueda; revise que salió")
                 .arg(quoted(title), printer_.name, confirmation.unconfirmedBecause));
        // The wait ended without confirmation (a stop, or a dropped link while held), so the
        // link's state is unknown and it is closed now rather than kept.
        channel_.reset();
    }
    return confirmation;
}

}  // namespace engine
