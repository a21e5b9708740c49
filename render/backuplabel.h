#pragma once

#include <QString>

#include "engine/report.h"

namespace render {

// A ticket printed on a backup printer says so at its top, before anything
// else, in the ticket's own font ("RESPALDO de Cocina: sin papel"): the cooks
// at the bar learn that the kitchen's printer is down. Every page gets the
// label, and all the format draws moves down by the label's height, so
// nothing covers it.
class BackupLabelReport : public engine::ForwardingReport {
public:
    BackupLabelReport(engine::Report& page, QString label, QString face, int size);

    void SetFont(const QString& face, int size) override;
    void PrintAt(double x, double y, const QString& text) override;
    void PrintRightAt(double x, double y, const QString& text) override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void Rectangle(double x1, double y1, double x2, double y2) override;
    void StretchImage(double x1, double y1, double x2, double y2, const QImage& image) override;
    void NewPage() override;

    // "RESPALDO de Cocina: sin papel".
    static QString labelFor(const QString& printer, const QString& cause);

private:
    void drawLabel();

    QString label_;
    QString labelFace_;
    int labelSize_;
    double shift_;
    QString face_;
    int size_ = 0;
};

}  // namespace render
