#pragma once

#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <memory>

#include "engine/painter_report.h"
#include "engine/pdf_file.h"

namespace engine {

// The pages of one job drawn into a PDF at 1200 dpi, on the job's paper with
// no margins: the built-in printer's file, or what goes to a CUPS queue.
// Destroyed unfinished, it leaves nothing behind.
class PdfPages {
public:
    static constexpr int kDpi = 1200;

    // Draws into a temporary file in `folder`, which is created when missing.
    // A pen width counts in the printer's dots, `printerDpi` to the inch.
    // Throws PrintError naming the job and its printer.
    PdfPages(const QString& folder, const QPageLayout& paper, const QString& title,
             const QString& printer, int printerDpi);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    Report& report() { return *drawing_; }
    // Ends the drawing and returns the written file. Throws PrintError unless
    // the whole PDF reached the disk.
    PdfFile& finish();

private:
    void nextPage();

    QString title_;
    QString printer_;
    // In the order they must go: the painter closes the PDF before the
    // temporary file is removed.
    PdfFile file_;
    QPdfWriter writer_;
    QPainter painter_;
    std::unique_ptr<PainterReport> drawing_;
};

}  // namespace engine
