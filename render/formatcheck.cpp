#include "render/formatcheck.h"

#include <QFont>
#include <QFontInfo>
#include <QHash>

namespace render {
namespace {

// Faces the shops' formats name and the faces of the same widths that stand
// in for them on Linux (fonts-liberation).
const QHash<QString, QString>& standIns() {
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

void CheckedReport::SetFont(const QString& face, int size) {
    page().SetFont(face, size);
    if (size <= 0) return;
    if (const QString drawn = replacedFont(face); !drawn.isEmpty())
        remark(QStringLiteral("la fuente \"%1\" no está en este equipo; se dibuja con \"%2\", de "
                              "otras medidas")
                   .arg(face, drawn));
}

void CheckedReport::PrintAt(double x, double y, const QString& text) {
    page().PrintAt(x, y, text);
    checkPoint(x, y, QStringLiteral("el texto \"%1\"").arg(text));
}

void CheckedReport::PrintRightAt(double x, double y, const QString& text) {
    page().PrintRightAt(x, y, text);
    checkPoint(x, y, QStringLiteral("el texto \"%1\"").arg(text));
}

void CheckedReport::LineTo(double x, double y) {
    const QPointF from = lineStart();
    ForwardingReport::LineTo(x, y);
    checkPoint(from.x(), from.y(), QStringLiteral("una línea"));
    checkPoint(x, y, QStringLiteral("una línea"));
}

void CheckedReport::Rectangle(double x1, double y1, double x2, double y2) {
    page().Rectangle(x1, y1, x2, y2);
    checkPoint(x1, y1, QStringLiteral("un recuadro"));
    checkPoint(x2, y2, QStringLiteral("un recuadro"));
}

void CheckedReport::StretchImage(double x1, double y1, double x2, double y2, const QImage& image) {
    page().StretchImage(x1, y1, x2, y2, image);
    checkPoint(x1, y1, QStringLiteral("una imagen"));
    checkPoint(x2, y2, QStringLiteral("una imagen"));
}

void CheckedReport::checkPoint(double x, double y, const QString& what) {
    if (x >= 0 && y >= 0 && x <= PageWidth() && y <= PageHeight()) return;
    remark(QStringLiteral("%1 cae fuera de la hoja (%2 x %3 pulgadas), en x %4, y %5")
               .arg(what, inches(PageWidth()), inches(PageHeight()), inches(x), inches(y)));
}

void CheckedReport::remark(const QString& text) {
    if (made_.contains(text)) return;
    made_.insert(text);
    remarks_.append(text);
}

}  // namespace render
