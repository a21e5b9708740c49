#pragma once

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QSizeF>
#include <functional>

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

    // For printers that print dots, not greys: text without antialiasing,
    // pictures dithered to black and white at the size they are drawn.
    void setMonochrome(bool monochrome);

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

    QPainter& painter_;
    Device device_;
    std::function<void()> nextPage_;
    bool monochrome_ = false;
    QPen linePen_;
    QFont font_;
    double textScale_ = 1;  // see applyFont
    QPointF current_;
};

}  // namespace engine
