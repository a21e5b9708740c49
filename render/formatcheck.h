#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/report.h"

namespace render {

// Draws through to another report and notes what a ticket designer should
// hear about: anything placed outside the sheet, and fonts this machine lacks
// and replaces with a face of other widths. Each remark is made once.
class CheckedReport : public engine::ForwardingReport {
public:
    explicit CheckedReport(engine::Report& page) : ForwardingReport(page) {}
    const QStringList& remarks() const { return remarks_; }

    // A receipt printer prints only the middle of the sheet (`left` to
    // `right`, in inches): its edges are drawn on every page as dashed lines,
    // and anything that reaches past them is noted with the printer's name.
    void setPrintableWidth(double left, double right, const QString& printer);

    void SetFont(const QString& face, int size) override;
    void PrintAt(double x, double y, const QString& text) override;
    void PrintRightAt(double x, double y, const QString& text) override;
    void LineTo(double x, double y) override;
    void Rectangle(double x1, double y1, double x2, double y2) override;
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override;
    void NewPage() override;

private:
    void checkPoint(double x, double y, const QString& what);
    void checkSpan(double left, double right, const QString& what);
    void drawPrintableEdges();
    void remark(const QString& text);

    QStringList remarks_;
    QSet<QString> made_;
    QString face_ = QStringLiteral("Arial");
    int size_ = 10;
    struct Printable {
        double left = 0;
        double right = 0;
        QString printer;
    };
    std::optional<Printable> printable_;
};

// The face this machine draws `face` with, when it is not the same face nor
// one of its metric-compatible stand-ins (Liberation for Arial, Times New
// Roman, Courier New); empty when all is well.
QString replacedFont(const QString& face);

}  // namespace render
