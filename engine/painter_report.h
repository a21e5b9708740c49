#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QSizeF>
#include <functional>
#include <optional>

#include "engine/report.h"

namespace engine {

// The drawing operations on a QPainter whose device has `dpi` pixels per inch:
// the one drawing code behind every kind of output (a PDF page, a printer's
// raster). A pen width counts in printer dots of `dotSize` device pixels.
// NewPage asks the owner for the next page through `nextPage`, which may
// begin the painter anew on another device; pen and font carry over.
class PainterReport : public Report {
public:
    struct Device {
        QSizeF sheetInches;
        double dpi = 1200;
        double dotSize = 1;
    };

    PainterReport(QPainter& painter, Device device, std::function<void()> nextPage);

    // How a printer of dots shows a picture: given the picture, whether it is
    // drawn mirrored, and its size in device pixels, the image to draw there.
    using PictureFilter = std::function<QImage(const QImage& picture, bool mirrorX, bool mirrorY,
                                               const QSize& pixels)>;
    // For printers that print dots, not greys: text and lines without
    // antialiasing, pictures through `pictures` (which dithers them).
    void setMonochrome(PictureFilter pictures);

    // Told before each drawing operation the device row its ink stays above,
    // so that the owner of a reused page clears no more of it than is drawn.
    void setReach(std::function<void(int row)> reach) { reach_ = std::move(reach); }

    double PageWidth() const override { return device_.sheetInches.width(); }
    double PageHeight() const override { return device_.sheetInches.height(); }
    void SetPen(PenStyle style, int width) override;
    void SetFont(const QString& face, int size) override;
    void PrintAt(double x, double y, const QString& text) override;
    void PrintRightAt(double x, double y, const QString& text) override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void Rectangle(double x1, double y1, double x2, double y2) override;
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override;
    void NewPage() override;

private:
    QPointF at(double x, double y) const { return {x * device_.dpi, y * device_.dpi}; }
    void drawText(const QPointF& baselineStart, const QString& text);
    void applyFont();
    const QFontMetricsF& metrics();
    void useLinePen();
    void reach(double lowestY);

    QPainter& painter_;
    Device device_;
    std::function<void()> nextPage_;
    PictureFilter pictures_;  // set for printers of dots
    std::function<void(int)> reach_;
    QPen linePen_;
    bool penIsForText_ = false;  // the painter holds the text's pen, not linePen_
    QFont font_;
    QString face_;
    int size_ = 0;
    double textScale_ = 1;                  // see applyFont
    std::optional<QFontMetricsF> metrics_;  // of the painter's font, once asked for
    QPointF current_;
};

// The picture as it shows on white paper: transparent parts become white.
QImage onWhite(const QImage& image);

}  // namespace engine
