#include "render/textextent.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>

namespace render {
namespace {
constexpr int kMetricsDpi = 1200;
}

TextExtent textExtent(const QString& face, int size) {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        const int dotsPerMetre = qRound(kMetricsDpi / 0.0254);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    const QFontMetricsF metrics(QFont(face, std::max(size, 1)), &device);
    return {metrics.ascent() / kMetricsDpi, metrics.descent() / kMetricsDpi};
}

}  // namespace render
