#pragma once

#include <QString>

#include "engine/report.h"

namespace render {

// A ticket drawn again is marked as a copy on every page, so the kitchen does
// not cook it twice: "COPIA" and the time of the reprint, in the first free
// place of the page: above the first thing the format draws, else below the
// last. Everything else passes through unchanged.
class CopyMarkedReport : public engine::ForwardingReport {
public:
    CopyMarkedReport(engine::Report& page, QString mark);

    // Marks the last page; call when the ticket is drawn.
    void finish();

    void SetFont(const QString& face, int size) override;
    void PrintAt(double x, double y, const QString& text) override;
    void PrintRightAt(double x, double y, const QString& text) override;
    void LineTo(double x, double y) override;
    void Rectangle(double x1, double y1, double x2, double y2) override;
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override;
    void NewPage() override;

    static constexpr auto kFace = "Arial";
    static constexpr int kSize = 11;

private:
    void cover(double x, double top, double bottom);
    void coverText(double x, double baseline);
    void drawMark();

    QString mark_;
    QString face_ = QStringLiteral("Arial");
    int size_ = 10;
    bool drawn_ = false;
    double left_ = 0;
    double top_ = 0;
    double bottom_ = 0;
};

}  // namespace render
