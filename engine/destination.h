#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/report.h"

class QWidget;

namespace engine {

// Hears where a drawn job is about to go, right before it goes (see
// JobCallbacks::OnDeliver).
using DeliverHook = std::function<void(const QString& destination)>;

// Where a delivery's time went, for benchmarks.
struct DeliveryTimes {
    qint64 encodingNs = 0;    // finishing the pages: the PDF's end, or trimming and ESC/POS
    qint64 sendingNs = 0;     // asking whether it is ready, and handing the job over
    qint64 confirmingNs = 0;  // waiting for the printer's word
};

// How a delivered job went.
struct Delivery {
    // Where it went: the PDF's path, the receipt printer's address,
    // "cups:QUEUE/JOBID".
    QString where;
    // The file the built-in PDF printer wrote, else empty.
    QString file;
    // The printer itself said the ticket came out.
    bool confirmed = false;
    DeliveryTimes times;
};

// One job on a destination, from its preparation to its delivery. Destroyed
// before delivery (cancelled, or a callback threw), it leaves nothing behind.
class DestinationJob {
public:
    virtual ~DestinationJob() = default;

    virtual void setTitle(const QString& title) = 0;
    // A zero side, or a size the printer refuses, leaves the paper as it was.
    virtual void setPaper(double widthInches, double heightInches) = 0;
    // The printer's own setup dialog (printer, copies), for destinations that
    // have one: false when it was closed without printing.
    virtual bool hasSetupDialog() const { return false; }
    virtual bool runSetupDialog(QWidget* /*parent*/) { return true; }

    // Starts drawing: the pages as this destination wants them (PDF pages at
    // 1200 dpi, or a roll's one-bit pages at 203 dpi). NewPage on it starts
    // the next page. Throws PrintError.
    virtual Report& beginPages() = 0;
    // Hands the drawn pages over. Throws PrinterUnavailable when the printer
    // cannot print, PrintError for other failures; nothing counts as printed
    // then.
    virtual Delivery deliver(const DeliverHook& onDeliver) = 0;
};

// Where jobs go: the built-in PDF printer, a CUPS queue, a receipt printer.
// One object per printer of the list, kept across jobs, so it may remember
// what it learnt of its printer.
class Destination {
public:
    virtual ~Destination() = default;

    virtual QString name() const = 0;
    // Whether it can print now: nullopt when it can, else the cause, short
    // enough for a label ("sin papel"). Asks the printer, which may take up
    // to its timeout; while a job of this destination runs, says what that
    // job last learnt instead.
    virtual std::optional<QString> problem() = 0;
    // A job that starts from the destination's default paper.
    virtual std::unique_ptr<DestinationJob> newJob() = 0;
};

}  // namespace engine
