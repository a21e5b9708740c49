/*
 * Wraps a report so that a backup printer's label is printed at the top of every page, and every
 * drawing call of the format lands shift_ inches lower. shift_ is the height of the label's line
 * plus a margin above and below it. SetFont remembers the format's last real font so the label can
 * be drawn in its own font and the format's font restored afterwards.
 */
#include "render/backuplabel.h"

#include "render/textextent.h"

namespace render {
namespace {

constexpr double kMargin = 0.04;  // inches above and below the label
constexpr double kLeft = 0.1;
constexpr int kDefaultSize = 10;  // for a format that names no size

}  // namespace

BackupLabelReport::BackupLabelReport(engine::Report& page, QString label, QString face, int size)
    : ForwardingReport(page),
      label_(std::move(label)),
      labelFace_(std::move(face)),
      labelSize_(size > 0 ? size : kDefaultSize),
      shift_(textExtent(labelFace_, labelSize_).height() + 2 * kMargin) {
    // The first page gets its label at construction, before the format draws anything.
    drawLabel();
}

QString BackupLabelReport::labelFor(const QString& printer, const QString& cause) {
    return QStringLiteral("RESPALDO de %1: %2").arg(printer, cause);
}

void BackupLabelReport::drawLabel() {
    page().SetFont(labelFace_, labelSize_);
    page().PrintAt(kLeft, kMargin + textExtent(labelFace_, labelSize_).ascent, label_);
    // The ticket goes on in the font it had chosen.
    if (size_ > 0) page().SetFont(face_, size_);
}

void BackupLabelReport::SetFont(const QString& face, int size) {
    page().SetFont(face, size);
    // A non-positive size is passed on to the page but not remembered for the label's restore.
    if (size <= 0) return;
    face_ = face;
    size_ = size;
}

void BackupLabelReport::PrintAt(double x, double y, const QString& text) {
    page().PrintAt(x, y + shift_, text);
}

void BackupLabelReport::PrintRightAt(double x, double y, const QString& text) {
    page().PrintRightAt(x, y + shift_, text);
}

void BackupLabelReport::MoveTo(double x, double y) {
    ForwardingReport::MoveTo(x, y + shift_);
}

void BackupLabelReport::LineTo(double x, double y) {
    ForwardingReport::LineTo(x, y + shift_);
}

void BackupLabelReport::Rectangle(double x1, double y1, double x2, double y2) {
    page().Rectangle(x1, y1 + shift_, x2, y2 + shift_);
}

void BackupLabelReport::StretchImage(double x1, double y1, double x2, double y2,
                                     const QImage& image) {
    page().StretchImage(x1, y1 + shift_, x2, y2 + shift_, image);
}

void BackupLabelReport::NewPage() {
    // Each new page gets its label before anything else is drawn on it.
    page().NewPage();
    drawLabel();
}

}  // namespace render
