#pragma once

#include <QString>

#include "common/error.h"

namespace engine {

// The engine itself failed: a job that could not be handed to its printer or
// written to its file. The message names the printer or file.
class PrintError : public impc::Error {
public:
    using Error::Error;
};

// A printer that cannot print: before its job (no paper, cover open, offline,
// no answer, a stopped queue) or during it (the link dropped, no word that the
// ticket came out). Nothing of the job counts as printed. cause() is short
// enough for a label ("sin papel"); what() is the whole sentence ("La
// impresora Cocina no tiene papel").
class PrinterUnavailable : public PrintError {
public:
    PrinterUnavailable(QString printer, QString cause, const QString& message)
        : PrintError(message), printer_(std::move(printer)), cause_(std::move(cause)) {}

    const QString& printer() const { return printer_; }
    const QString& cause() const { return cause_; }

private:
    QString printer_;
    QString cause_;
};

// A job handed over whose printer never said whether it came out, and that
// may still come out: a CUPS job still queued when the program was asked to
// stop. Not a printer that cannot print (no backup should print it too):
// whoever records jobs keeps it as handed over to destination(), and asks
// ReportSystem::cameOut(destination()) before printing the order again.
class UnconfirmedDelivery : public PrintError {
public:
    UnconfirmedDelivery(QString destination, const QString& message)
        : PrintError(message), destination_(std::move(destination)) {}

    // Where it went, as JobResult::destination says it: "cups:QUEUE/JOBID".
    const QString& destination() const { return destination_; }

private:
    QString destination_;
};

}  // namespace engine
