#include "engine/painter_report.h"

#include <QFontMetricsF>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace engine {
namespace {

Qt::PenStyle qtPenStyle(PenStyle style) {
    switch (style) {
        case PenStyle::Dash:
            return Qt::DashLine;
        case PenStyle::Dot:
            return Qt::DotLine;
        case PenStyle::Clear:
            return Qt::NoPen;
        case PenStyle::Solid:
            break;
    }
    return Qt::SolidLine;
}

// QFont objects made once per face and size: looking a font up again for
// every field of every ticket costs more than drawing it.
QFont fontFor(const QString& face, int size) {
    static QHash<QString, QFont> fonts;
    const QString key = face + QLatin1Char('\n') + QString::number(size);
    if (fonts.contains(key)) return fonts.value(key);
    if (fonts.size() >= 256) fonts.clear();
    const QFont font(face, size, QFont::Normal, false);
    fonts.insert(key, font);
    return font;
}

// The same font for one-bit dots, at a whole pixel size.
QFont dotFontFor(const QFont& font, int pixelSize) {
    static QHash<QString, QFont> fonts;
    const QString key = font.key() + QLatin1Char('\n') + QString::number(pixelSize);
    if (fonts.contains(key)) return fonts.value(key);
    if (fonts.size() >= 256) fonts.clear();
    QFont dots = font;
    dots.setStyleStrategy(QFont::NoAntialias);
    dots.setHintingPreference(QFont::PreferNoHinting);
    dots.setPixelSize(pixelSize);
    fonts.insert(key, dots);
    return dots;
}

}  // namespace

QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

PainterReport::PainterReport(QPainter& painter, Device device, std::function<void()> nextPage)
    : painter_(painter), device_(device), nextPage_(std::move(nextPage)) {
    // Every job starts with a one-dot solid pen and Arial 10.
    SetPen(PenStyle::Solid, 1);
    face_ = QStringLiteral("Arial");
    size_ = 10;
    font_ = QFont(face_, size_);
    applyFont();
}

void PainterReport::setMonochrome(PictureFilter pictures) {
    pictures_ = std::move(pictures);
    applyFont();
}

void PainterReport::applyFont() {
    textScale_ = 1;
    metrics_.reset();
    if (!pictures_) {
        painter_.setFont(font_);
        return;
    }
    // Grey edges would come out as random dots on a one-bit printer.
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    // At 203 dpi a font's size in dots is fractional (8 pt is 22.56 dots) and
    // the font engine rounds it, which stretches a long line by several dots:
    // the text is drawn at the whole size and scaled back to the exact one.
    const double exact = font_.pointSizeF() * device_.dpi / 72.0;
    const int whole = std::max(1, qRound(exact));
    textScale_ = exact / whole;
    painter_.setFont(dotFontFor(font_, whole));
}

void PainterReport::SetPen(PenStyle style, int width) {
    linePen_ = QPen(QBrush(Qt::black), std::max(width, 1) * device_.dotSize, qtPenStyle(style),
                    Qt::SquareCap, Qt::MiterJoin);
}

void PainterReport::SetFont(const QString& face, int size) {
    // Formats set the same font before most fields: looking it up again
    // costs more than the field's drawing.
    if (size <= 0 || (size == size_ && face == face_)) return;
    face_ = face;
    size_ = size;
    font_ = fontFor(face, size);
    applyFont();
}

const QFontMetricsF& PainterReport::metrics() {
    if (!metrics_) metrics_.emplace(painter_.font(), painter_.device());
    return *metrics_;
}

void PainterReport::reach(double lowestY) {
    if (reach_) reach_(int(std::ceil(lowestY)) + 2);
}

void PainterReport::PrintAt(double x, double y, const QString& text) {
    drawText(at(x, y), text);
}

void PainterReport::PrintRightAt(double x, double y, const QString& text) {
    const qreal width = metrics().horizontalAdvance(text) * textScale_;
    drawText(at(x, y) - QPointF(width, 0), text);
}

void PainterReport::MoveTo(double x, double y) {
    current_ = at(x, y);
}

void PainterReport::useLinePen() {
    painter_.setPen(linePen_);
    penIsForText_ = false;
}

void PainterReport::LineTo(double x, double y) {
    const QPointF to = at(x, y);
    reach(std::max(current_.y(), to.y()) + linePen_.widthF());
    useLinePen();
    painter_.drawLine(current_, to);
    current_ = to;
}

void PainterReport::Rectangle(double x1, double y1, double x2, double y2) {
    reach(std::max(y1, y2) * device_.dpi + linePen_.widthF());
    useLinePen();
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(QRectF(at(x1, y1), at(x2, y2)).normalized());
}

void PainterReport::StretchImage(double x1, double y1, double x2, double y2, const QImage& image) {
    if (image.isNull()) return;
    const QRectF target = QRectF(at(x1, y1), at(x2, y2)).normalized();
    reach(target.bottom());
    const QImage shown = pictures_ ? pictures_(image, x2 < x1, y2 < y1, target.size().toSize())
                                   : onWhite(image).mirrored(x2 < x1, y2 < y1);
    painter_.drawImage(target, shown);
}

void PainterReport::NewPage() {
    nextPage_();
    // A new page may have begun the painter anew, which resets its state.
    penIsForText_ = false;
    applyFont();
}

void PainterReport::drawText(const QPointF& baselineStart, const QString& text) {
    // Everything of a glyph lies less than a line's height below its baseline.
    if (reach_) reach(baselineStart.y() + metrics().height() * textScale_);
    if (!penIsForText_) {
        painter_.setPen(QPen(Qt::black));
        penIsForText_ = true;
    }
    if (textScale_ == 1) {
        painter_.drawText(baselineStart, text);
        return;
    }
    painter_.save();
    painter_.translate(baselineStart);
    painter_.scale(textScale_, textScale_);
    painter_.drawText(QPointF(0, 0), text);
    painter_.restore();
}

}  // namespace engine
