#pragma once

#include <QByteArray>
#include <memory>

#include "common/error.h"
#include "render/ticket.h"

namespace data {
class Journal;
struct JournalEntry;
}  // namespace data

namespace render {

// A format as the journal keeps it: once per distinct content, whatever the
// number of tickets drawn from it. `hash` names the content; `body` holds it
// compressed (the logo included).
struct StoredFormat {
    QByteArray hash;
    QByteArray body;
};
StoredFormat storeFormat(const TicketFormat& format);
// Throws impc::Error when the bytes are not a stored format.
std::shared_ptr<const TicketFormat> restoreFormat(const QByteArray& body);

// A ticket without its format: the rows as they showed, the audit values,
// the printing time and the printer. Small, and written once per job.
QByteArray storeTicket(const Ticket& ticket);
// Throws impc::Error when the bytes are not a stored ticket.
Ticket restoreTicket(const QByteArray& stored, std::shared_ptr<const TicketFormat> format);

// The ticket of a journaled job, drawn again exactly as it first came out:
// its stored ticket with its format from the journal, or a ticket as the
// journal's earlier layout kept it whole (the format inside it). Throws
// impc::Error, in words for the staff, when neither can be read.
Ticket ticketOf(const data::JournalEntry& entry, data::Journal& journal);

// The hash of the rows a journaled job was drawn from (rowsHashOf). Jobs of
// the journal's earlier layout have none recorded: it is worked out from the
// rows their ticket kept.
QByteArray rowsHashOf(const data::JournalEntry& entry);

}  // namespace render
