/*
 * Wraps a report so that every drawing call goes through unchanged and is then checked. Points
 * must lie on the sheet, and horizontal spans must stay within the receipt printer's printable
 * width when one is set. Text width is measured with the last valid face and size that SetFont
 * saw. Findings collect as distinct messages, in the order they are first made.
 */
#include "render/formatcheck.h"

#include <QFont>
#include <QFontInfo>
#include <QHash>
#include <algorithm>

#include "render/textextent.h"

namespace render {
namespace {

// Faces the shops' formats name and the faces of the same widths that stand
// in for them on Linux (fonts-liberation).
const QHash<QString, QString>& standIns() {
    // Keys are lowercase and are compared against a lowercased family, so letter case in format or
    // system names never matters.
    static const QHash<QString, QString> faces{
        {QStringLiteral("arial"), QStringLiteral("liberation sans")},
        {QStringLiteral("helvetica"), QStringLiteral("liberation sans")},
        {QStringLiteral("times new roman"), QStringLiteral("liberation serif")},
        {QStringLiteral("courier new"), QStringLiteral("liberation mono")},
    };
    return faces;
}

QString inches(double value) {
    return QString::number(value, 'f', 2);
}

}  // namespace

QString replacedFont(const QString& face) {
    const QString drawn = QFontInfo(QFont(face)).family();
    const QString wanted = face.trimmed().toLower();
    if (drawn.toLower() == wanted || standIns().value(wanted) == drawn.toLower()) return {};
    return drawn;
}

void CheckedReport::setPrintableWidth(double left, double right, const QString& printer) {
    printable_ = Printable{left, right, printer};
    drawPrintableEdges();
}

void CheckedReport::drawPrintableEdges() {
    if (!printable_) return;
    page().SetPen(engine::PenStyle::Dash, 8);  // a hair of the sheet, 0.17 mm
    for (const double x : {printable_->left, printable_->right}) {
        page().MoveTo(x, 0);
        page().LineTo(x, PageHeight());
    }
    // The pen is left solid at width 1 after the edges, whatever pen was set before.
    page().SetPen(engine::PenStyle::Solid, 1);
}

void CheckedReport::NewPage() {
    page().NewPage();
    // Each new page gets the edges again once it exists, because they are drawn only on the
    // current page.
    drawPrintableEdges();
}

void CheckedReport::SetFont(const QString& face, int size) {
    page().SetFont(face, size);
    // A size of zero or less is still forwarded, but it does not change the face and size used for
    // measuring and raises no font remark.
    if (size <= 0) return;
    face_ = face;
    size_ = size;
    if (const QString drawn = replacedFont(face); !drawn.isEmpty())
        remark(QStringLiteral("la fuente \"%1\" no está en este equipo; se dibuja con \"%2\", de "
                              "otras medidas")
                   .arg(face, drawn));
}

void CheckedReport::PrintAt(double x, double y, const QString& text) {
    page().PrintAt(x, y, text);
    const QString what = QStringLiteral("el texto \"%1\"").arg(text);
    checkPoint(x, y, what);
    checkSpan(x, x + textWidth(face_, size_, text), what);
}

void CheckedReport::PrintRightAt(double x, double y, const QString& text) {
    page().PrintRightAt(x, y, text);
    const QString what = QStringLiteral("el texto \"%1\"").arg(text);
    checkPoint(x, y, what);
    checkSpan(x - textWidth(face_, size_, text), x, what);
}

void CheckedReport::LineTo(double x, double y) {
    // The start is taken before the line is forwarded so that both ends can be checked.
    const QPointF from = lineStart();
    ForwardingReport::LineTo(x, y);
    checkPoint(from.x(), from.y(), QStringLiteral("una línea"));
    checkPoint(x, y, QStringLiteral("una línea"));
    checkSpan(std::min(x, from.x()), std::max(x, from.x()), QStringLiteral("una línea"));
}

void CheckedReport::Rectangle(double x1, double y1, double x2, double y2) {
    page().Rectangle(x1, y1, x2, y2);
    checkPoint(x1, y1, QStringLiteral("un recuadro"));
    checkPoint(x2, y2, QStringLiteral("un recuadro"));
    checkSpan(std::min(x1, x2), std::max(x1, x2), QStringLiteral("un recuadro"));
}

void CheckedReport::StretchImage(double x1, double y1, double x2, double y2, const QImage& image) {
    page().StretchImage(x1, y1, x2, y2, image);
    checkPoint(x1, y1, QStringLiteral("una imagen"));
    checkPoint(x2, y2, QStringLiteral("una imagen"));
    checkSpan(std::min(x1, x2), std::max(x1, x2), QStringLiteral("una imagen"));
}

// What a receipt printer leaves out: the part beyond its printable dots.
void CheckedReport::checkSpan(double left, double right, const QString& what) {
    if (!printable_) return;
    // Example: with the right edge at 2.83 inches, a text ending at 2.834 passes (the limit is
    // about 2.8349), while one ending at 2.84 is noted.
    constexpr double kDot = 1.0 / 203;  // less than a dot is not cut off
    if (left >= printable_->left - kDot && right <= printable_->right + kDot) return;
    remark(QStringLiteral("%1 queda fuera del ancho que imprime %2 (de x %3 a %4 pulgadas): va "
                          "de x %5 a %6")
               .arg(what, printable_->printer, inches(printable_->left), inches(printable_->right),
                    inches(left), inches(right)));
}

void CheckedReport::checkPoint(double x, double y, const QString& what) {
    if (x >= 0 && y >= 0 && x <= PageWidth() && y <= PageHeight()) return;
    remark(QStringLiteral("%1 cae fuera de la hoja (%2 x %3 pulgadas), en x %4, y %5")
               .arg(what, inches(PageWidth()), inches(PageHeight()), inches(x), inches(y)));
}

void CheckedReport::remark(const QString& text) {
    // Because a remark names the element and its coordinates, the same text drawn at the same
    // place on several pages is noted once, while a different place makes a new remark.
    if (made_.contains(text)) return;
    made_.insert(text);
    remarks_.append(text);
}

}  // namespace render
