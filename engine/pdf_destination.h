#pragma once

#include <functional>

#include "engine/destination.h"

namespace engine {

// The built-in printer "PDF": each job becomes "<title>.pdf" in its folder
// (never overwriting: "<title> (2).pdf"), on A4 unless the job sets a paper.
class PdfFileDestination : public Destination {
public:
    // `folder` is asked at every job and every check: it may change.
    PdfFileDestination(QString name, std::function<QString()> folder)
        : name_(std::move(name)), folder_(std::move(folder)) {}

    QString name() const override { return name_; }
    // Whether the folder exists, or can be made, and takes a file.
    std::optional<QString> problem() override;
    std::unique_ptr<DestinationJob> newJob() override;

private:
    QString name_;
    std::function<QString()> folder_;
};

}  // namespace engine
