#pragma once

#include <functional>

#include "engine/destination.h"

namespace engine {

// A CUPS queue: each job is drawn into a temporary PDF on the queue's paper,
// handed to the queue through libcups (cups_queue.h) and followed until CUPS
// says it completed; only then is it printed. A queue that cannot print, and
// a job that ended otherwise or did not complete in time (it is cancelled,
// so it never comes out later), throw PrinterUnavailable. A job still queued
// when the program is asked to stop is left to CUPS and throws
// UnconfirmedDelivery: the next start asks cameOut about it.
class CupsDestination : public Destination {
public:
    struct Hooks {
        // Lets the window's events run for up to ms milliseconds while a job
        // is followed; it may return sooner.
        std::function<void(int ms)> wait = {};
        // True once the program is asked to stop: the job is no longer followed.
        std::function<bool()> stopRequested = {};
        // Something about the printer the shop should know, not an error.
        std::function<void(const QString& text)> notice = {};
    };

    CupsDestination(QString queue, Hooks hooks)
        : queue_(std::move(queue)), hooks_(std::move(hooks)) {}

    QString name() const override { return queue_; }
    // What CUPS says of the queue: stopped, refusing jobs, or stopped with
    // the printer's reason ("sin papel", "tapa abierta"...).
    std::optional<QString> problem() override;
    std::unique_ptr<DestinationJob> newJob() override;

private:
    class Job;

    // Tells once what the printer reported in its last job, while CUPS keeps
    // the queue running.
    void noteReported(const QString& queue, const QString& reported);

    QString queue_;
    Hooks hooks_;
    QString toldReported_;
};

}  // namespace engine
