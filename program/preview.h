#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "engine/receipt_address.h"
#include "program/commandline.h"

namespace data {
class Tfdm;
}

namespace app {

// What a ticket designer asks to see.
struct PreviewRequest {
    QString prefix;
    qint64 order = 0;  // 0: built-in sample rows
    std::optional<qint32> queue;
    QString out;  // folder of preview.pdf and preview-N.png
    // The printer whose printable width to show (empty: the one the format
    // maps to in impresoras.cfg), among the receipt printers of termicas.cfg.
    QString printer;
    QList<engine::ThermalPrinter> receiptPrinters;
};

// Draws the prefix's format, with the order's ticket rows or with sample rows
// that fill every data key (NULLs too) and run onto a second page, into
// out/preview.pdf and a PNG per page. Nothing is printed and nothing is
// marked: the company connection (already open) sees only SELECTs and the
// procedure. Returns the files; `remarks` gets what the designer should know
// (things outside the sheet or outside what the receipt printer prints,
// fonts replaced). Throws impc::Error.
QStringList preview(data::Tfdm& fdm, const PreviewRequest& request, QStringList* remarks);

// --preview: connects with the station file or the options and draws.
int previewFromCommandLine(const CommandLine& line);

}  // namespace app
