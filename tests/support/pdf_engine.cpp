/*
 * Wraps the Qt report system so that a test can run one print job straight into a temporary folder
 * and then list what was written there.
 */
#include "pdf_engine.h"

#include <QDir>

PdfEngine::PdfEngine() {
    report.setPrinterSource([] { return engine::SystemPrinters{}; });
    report.SetAllowSetup(false);
    report.setPdfFolder(folder.path());
}

QString PdfEngine::print(const Step& draw, double width, double height, const QString& title) {
    const auto prepare = [&](engine::JobSetup& setup) {
        setup.SetPaperSize(width, height);
        setup.SetTitle(title);
    };
    return report.RunJob({prepare, draw}).file;
}

QStringList PdfEngine::files() const {
    // Hidden files are listed too, so a dot file the engine leaves behind still shows.
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
