/*
 * Wraps a report so that each page of a reprinted ticket carries mark_ next to what the page
 * actually drew. Every drawing call is forwarded unchanged and widens a box (leftmost x, top,
 * bottom) around the page's content. NewPage and finish print the mark above that box when it
 * fits, below it otherwise, and reset the box. The last page is marked only by calling finish
 * after the last drawing.
 */
#include "render/copymark.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>

namespace render {
namespace {

constexpr double kGap = 0.04;  // inches between the mark and the ticket
// Fonts are measured at 1200 dpi, so dividing pixel metrics by kMetricsDpi gives inches.
constexpr int kMetricsDpi = 1200;

// Ascent and descent of a face in inches, measured as the engine prints.
struct Extent {
    double ascent;
    double descent;
};
Extent extentOf(const QString& face, int size) {
    // A single 1×1 image, built once, serves only as a paint device that carries the DPI.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        // At 1200 dpi this is 1200 / 0.0254 ≈ 47244 dots per metre.
        const int dotsPerMetre = qRound(kMetricsDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    // A size below 1 is measured as 1.
    const QFontMetricsF metrics(QFont(face, std::max(size, 1)), &device);
    return {metrics.ascent() / kMetricsDpi, metrics.descent() / kMetricsDpi};
}

}  // namespace

CopyMarkedReport::CopyMarkedReport(engine::Report& page, QString mark)
    : ForwardingReport(page), mark_(std::move(mark)) {}

void CopyMarkedReport::SetFont(const QString& face, int size) {
    page().SetFont(face, size);
    if (size <= 0) return;
    face_ = face;
    size_ = size;
}

void CopyMarkedReport::PrintAt(double x, double y, const QString& text) {
    page().PrintAt(x, y, text);
    coverText(x, y);
}

void CopyMarkedReport::PrintRightAt(double x, double y, const QString& text) {
    page().PrintRightAt(x, y, text);
    coverText(x, y);
}

void CopyMarkedReport::LineTo(double x, double y) {
    // The line's start is read before forwarding, because LineTo moves the current position to the
    // end point.
    const QPointF from = lineStart();
    ForwardingReport::LineTo(x, y);
    cover(std::min(x, from.x()), std::min(y, from.y()), std::max(y, from.y()));
}

void CopyMarkedReport::Rectangle(double x1, double y1, double x2, double y2) {
    page().Rectangle(x1, y1, x2, y2);
    cover(std::min(x1, x2), std::min(y1, y2), std::max(y1, y2));
}

void CopyMarkedReport::StretchImage(double x1, double y1, double x2, double y2,
                                    const QImage& image) {
    page().StretchImage(x1, y1, x2, y2, image);
    // A null image adds nothing to the box.
    if (!image.isNull()) cover(std::min(x1, x2), std::min(y1, y2), std::max(y1, y2));
}

void CopyMarkedReport::NewPage() {
    // The mark is drawn before the page break, so it lands on the page it describes.
    drawMark();
    page().NewPage();
}

void CopyMarkedReport::finish() {
    drawMark();
}

void CopyMarkedReport::coverText(double x, double baseline) {
    // Text covers from its baseline minus the current font's ascent down to the baseline plus its
    // descent. x is the given point, even for right-aligned text.
    const Extent extent = extentOf(face_, size_);
    cover(x, baseline - extent.ascent, baseline + extent.descent);
}

void CopyMarkedReport::cover(double x, double top, double bottom) {
    // The first drawing on a page sets the box; later ones only widen it.
    if (!drawn_) {
        left_ = x;
        top_ = top;
        bottom_ = bottom;
        drawn_ = true;
        return;
    }
    left_ = std::min(left_, x);
    top_ = std::min(top_, top);
    bottom_ = std::max(bottom_, bottom);
}

void CopyMarkedReport::drawMark() {
    const Extent extent = extentOf(QLatin1String(kFace), kSize);
    const double height = extent.ascent + extent.descent;
    // The mark never starts left of 0.1 in.
    const double x = drawn_ ? std::max(left_, 0.1) : 0.1;
    double baseline = kGap + extent.ascent;  // an empty page: at the top
    // With top_ 0.5, kGap 0.04 and a mark 0.2 high, 0.26 ≥ 0, so the mark goes above. With top_
    // 0.1 the result is negative, and the mark goes below the bottom.
    if (drawn_ && top_ - kGap - height >= 0)
        baseline = top_ - kGap - extent.descent;  // above the first line
    else if (drawn_)
        baseline = bottom_ + kGap + extent.ascent;  // below the last
    // The format's font is saved and restored around the mark, so the next page continues in that
    // font.
    const QString face = face_;
    const int size = size_;
    page().SetFont(QLatin1String(kFace), kSize);
    page().PrintAt(x, baseline, mark_);
    page().SetFont(face, size);
    // The box is cleared for the next page.
    drawn_ = false;
}

}  // namespace render
