/*
 * Draws one job into a PdfFile's temporary file through a QPdfWriter and a QPainter opened in the
 * constructor. It hands out a PainterReport over that painter as the job's Report, and turns each
 * page break of the drawing into a new PDF page. finish must run before the file is published: it
 * closes the painter, which completes the PDF, then checks that the file was written.
 */
#include "engine/pdf_pages.h"

#include <algorithm>

#include "engine/print_error.h"

namespace engine {

// QPdfWriter rather than a QPrinter: the same PDF engine, without a printer
// system to ask at every job.
PdfPages::PdfPages(const QString& folder, const QPageLayout& paper, const QString& title,
                   const QString& printer, int printerDpi)
    : title_(title), printer_(printer), file_(folder), writer_(file_.path()) {
    writer_.setResolution(kDpi);
    // Only the page size of the job's paper is kept: portrait with empty margins, so the drawable
    // area is the whole sheet.
    writer_.setPageLayout(QPageLayout(paper.pageSize(), QPageLayout::Portrait, QMarginsF()));
    writer_.setTitle(title);
    writer_.setCreator(QStringLiteral("Impresión comandas"));
    if (!painter_.begin(&writer_)) {
        throw PrintError(
            QStringLiteral("No se pudo empezar el trabajo \"%1\" de la impresora \"%2\"")
                .arg(title_, printer_));
    }
    // The report gets the page in inches and 1200 units per inch, and the last figure scales a pen
    // width given in printer dots; a 203 dpi printer gives 1200/203, about 5.9 units per dot.
    // max(1, ...) keeps a zero or negative dpi from dividing by zero.
    const PainterReport::Device device{writer_.pageLayout().fullRect(QPageLayout::Inch).size(),
                                       double(kDpi), double(kDpi) / std::max(1, printerDpi)};
    drawing_ = std::make_unique<PainterReport>(painter_, device, [this] { nextPage(); });
}

PdfPages::~PdfPages() {
    // Ends a drawing that never reached finish; the members then go in reverse order, so the
    // temporary file is removed after the writer.
    if (painter_.isActive()) painter_.end();
}

void PdfPages::nextPage() {
    if (!writer_.newPage()) {
        throw PrintError(
            QStringLiteral("No se pudo empezar otra página del trabajo \"%1\"").arg(title_));
    }
}

PdfFile& PdfPages::finish() {
    // Ending the painter writes the rest of the PDF, so only after it can checkWritten judge the
    // file.
    if (!painter_.end()) {
        throw PrintError(
            QStringLiteral("No se pudo terminar el trabajo \"%1\" de la impresora \"%2\"")
                .arg(title_, printer_));
    }
    file_.checkWritten();
    return file_;
}

}  // namespace engine
