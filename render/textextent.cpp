/*
 * Measures text in inches. Font metrics are taken against one shared 1×1 image set to 1200 dots
 * per inch, and each result is divided by that resolution.
 */
#include "render/textextent.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>

namespace render {
namespace {

constexpr int kMetricsDpi = 1200;

QFontMetricsF metricsOf(const QString& face, int size) {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        // 1200 dots over 0.0254 metres per inch gives qRound(47244.09) = 47244 dots per metre.
        const int dotsPerMetre = qRound(kMetricsDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    // A size of zero or below is measured as size 1.
    return QFontMetricsF(QFont(face, std::max(size, 1)), &device);
}

}  // namespace

TextExtent textExtent(const QString& face, int size) {
    const QFontMetricsF metrics = metricsOf(face, size);
    return {metrics.ascent() / kMetricsDpi, metrics.descent() / kMetricsDpi};
}

double textWidth(const QString& face, int size, const QString& text) {
    return metricsOf(face, size).horizontalAdvance(text) / kMetricsDpi;
}

}  // namespace render
