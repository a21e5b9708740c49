/*
 * Picks the printer for a ticket's job, sets the paper and the title, and packages preparation and
 * drawing as the two callbacks of a job. A printer chosen for a copy must exist. Otherwise the
 * name the ticket carries is looked up, and when it is missing the job falls back to the default
 * printer with a message, or fails when there is no default.
 */
#include "render/job.h"

#include "data/messages.h"
#include "data/tfdm.h"
#include "engine/print_error.h"
#include "render/drawing.h"

namespace render {
namespace {

const QString kTitlePrefix = QStringLiteral("Impresion comanda ");

// The printer list compares names without regard to letter case; first match wins.
int printerIndex(const QStringList& printers, const QString& name) {
    for (qsizetype i = 0; i < printers.size(); ++i)
        if (printers[i].compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// With no chosen printer and no name on the ticket, no printer is selected at all and the job
// keeps the one it had; the returned choice is then empty.
PrinterChoice selectPrinter(engine::JobSetup& job, const Ticket& ticket, const QString& chosen) {
    const QStringList printers = job.Printers();
    if (!chosen.isEmpty()) {
        const int index = printerIndex(printers, chosen);
        if (index < 0)
            throw engine::PrintError(
                QStringLiteral("La impresora \"%1\" no está en la lista de impresoras")
                    .arg(chosen));
        job.SelectPrinter(index);
        return {chosen, {}};
    }
    if (ticket.printer.isEmpty()) return {};
    const int index = printerIndex(printers, ticket.printer);
    if (index >= 0) {
        job.SelectPrinter(index);
        return {ticket.printer, {}};
    }
    const QString key = ticket.format->printerKey;
    const QString fallback = job.DefaultPrinter();
    // An empty default name is taken to mean no printer besides the PDF file, so the job throws
    // instead of falling back.
    if (fallback.isEmpty())
        throw engine::PrintError(
            QStringLiteral("La impresora \"%1\" que impresoras.cfg asigna a %2 no está en la lista "
                           "de impresoras, y la única otra es el archivo PDF: la comanda queda "
                           "pendiente")
                .arg(ticket.printer, key));
    const QString cause =
        QStringLiteral(
            "La impresora \"%1\" que impresoras.cfg asigna a %2 no está en la lista de "
            "impresoras: la comanda sale por la predeterminada, \"%3\"")
            .arg(ticket.printer, key, fallback);
    // The message is shown before the job's printer is switched, and the returned cause repeats it
    // for the caller.
    data::showMessage(cause);
    job.SelectPrinter(-1);
    return {ticket.printer, cause};
}

}  // namespace

QString mappedPrinter(const data::Tfdm& fdm, const TicketFormat& format) {
    if (format.printerKey.isEmpty()) return QString();
    return fdm.nombre_impresora(format.printerKey);
}

PrinterChoice prepareJob(engine::JobSetup& job, const Ticket& ticket, const QString& chosen) {
    const PrinterChoice choice = selectPrinter(job, ticket, chosen);
    // Paper follows the printer choice so that it is set on that printer.
    const TicketFormat& format = *ticket.format;
    // Both sides are needed; with either one missing, the printer's own paper stays.
    if (format.paperWidth && format.paperHeight)
        job.SetPaperSize(format.paperWidth->toDouble(), format.paperHeight->toDouble());
    // Example: order 42 gives the title "Impresion comanda 42".
    job.SetTitle(kTitlePrefix + QString::number(ticket.orderId));
    return choice;
}

engine::JobCallbacks ticketJob(const Ticket& ticket, PrinterChoice* choice, const QString& chosen) {
    return {[&ticket, choice, chosen](engine::JobSetup& job) {
                const PrinterChoice made = prepareJob(job, ticket, chosen);
                // The choice is written only after prepareJob returns, so a throw leaves it
                // untouched.
                if (choice) *choice = made;
            },
            [&ticket](engine::Report& page) { drawTicket(page, ticket); }};
}

}  // namespace render
