#pragma once

#include <QString>

#include "engine/report.h"
#include "render/ticket.h"

namespace data {
class Tfdm;
}

namespace render {

// How a job's printer was chosen.
struct PrinterChoice {
    QString asked;  // impresoras.cfg's name for the format, or the one chosen for a copy
    QString cause;  // why the job went to another printer; empty when it did not
};

// The printer impresoras.cfg maps the format's key to, read anew at every
// call; empty when the key is empty (the file is then not opened), not in the
// file, or the file cannot be read (after its message).
QString mappedPrinter(const data::Tfdm& fdm, const TicketFormat& format);

// The preparation of a ticket's job: printer, then paper (on that printer),
// then the title "Impresion comanda <order>".
//
// `chosen` (a copy on another printer) must be in the list, else PrintError.
// Otherwise the ticket's printer, when it names one: found without regard to
// case; not found, the job goes to the default printer with a message naming
// the key and the name, unless the only default is the built-in PDF file:
// then the job fails (PrintError) and the order stays pending, so that a typo
// in impresoras.cfg never turns a kitchen's tickets into unseen files.
PrinterChoice prepareJob(engine::JobSetup& job, const Ticket& ticket, const QString& chosen = {});

// A ticket's job: prepareJob, then drawTicket. `choice`, when given, learns
// how the printer was chosen. The ticket and `choice` must outlive the job.
engine::JobCallbacks ticketJob(const Ticket& ticket, PrinterChoice* choice = nullptr,
                               const QString& chosen = {});

}  // namespace render
