#pragma once

#include "engine/destination.h"

namespace engine {

// A CUPS queue: each job is drawn into a temporary PDF on the queue's paper
// and handed to the queue. Whether the queue can print and the hand-over are
// the two calls to the printing system (queueTrouble and submit in the .cpp),
// so another way of talking to CUPS replaces only those.
class CupsDestination : public Destination {
public:
    explicit CupsDestination(QString queue) : queue_(std::move(queue)) {}

    QString name() const override { return queue_; }
    // A stopped queue cannot print; anything else counts as ready, since
    // CUPS learns little of the printer behind the queue.
    std::optional<QString> problem() override;
    std::unique_ptr<DestinationJob> newJob() override;

private:
    QString queue_;
};

}  // namespace engine
