/*
 * Writes each job as a PDF in a folder that is looked up again at every check and every job.
 * PdfFileDestination::problem probes the folder, and newJob hands a PdfFileJob the folder as it is
 * at that moment. A job collects its title and paper first, because beginPages passes both to the
 * PdfPages it creates. deliver needs beginPages to have run: it finishes those pages, then
 * publishes the file under the title and times both steps. A PDF delivery never sets confirmed.
 */
#include "engine/pdf_destination.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QTemporaryFile>

#include "engine/paper.h"
#include "engine/pdf_pages.h"

namespace engine {
namespace {

class PdfFileJob : public DestinationJob {
public:
    PdfFileJob(QString printer, QString folder)
        : printer_(std::move(printer)), folder_(std::move(folder)) {}

    void setTitle(const QString& title) override { title_ = title; }
    void setPaper(double widthInches, double heightInches) override {
        const QPageSize size = customPaper(widthInches, heightInches);
        // An invalid size from customPaper, such as a zero side, leaves the earlier paper (A4 by
        // default).
        if (size.isValid()) paper_ = QPageLayout(size, QPageLayout::Portrait, QMarginsF());
    }

    Report& beginPages() override {
        pages_ = std::make_unique<PdfPages>(folder_, paper_, title_, printer_, PdfPages::kDpi);
        return pages_->report();
    }

    Delivery deliver(const DeliverHook& onDeliver) override {
        Delivery delivery;
        QElapsedTimer clock;
        clock.start();
        PdfFile& file = pages_->finish();
        delivery.times.encodingNs = clock.nsecsElapsed();
        clock.restart();
        // The published path serves both as where it went and as the file written.
        delivery.file = delivery.where = file.publish(title_, onDeliver);
        delivery.times.sendingNs = clock.nsecsElapsed();
        return delivery;
    }

private:
    QString printer_;
    QString folder_;  // looked up when the job starts
    QString title_;
    QPageLayout paper_{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()};
    std::unique_ptr<PdfPages> pages_;
};

}  // namespace

std::optional<QString> PdfFileDestination::problem() {
    const QString folder = folder_();
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".impc-XXXXXX")));
    // mkpath runs before open thanks to the short-circuit, so a missing folder is created first;
    // the probe file is removed again when it goes out of scope.
    if (QDir().mkpath(folder) && probe.open()) return std::nullopt;
    return QStringLiteral("no se puede escribir en su carpeta");
}

std::unique_ptr<DestinationJob> PdfFileDestination::newJob() {
    return std::make_unique<PdfFileJob>(name_, folder_());
}

}  // namespace engine
