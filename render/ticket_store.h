#pragma once

#include <QByteArray>

#include "common/error.h"
#include "render/ticket.h"

namespace render {

// A ticket as the journal keeps it: everything it was drawn from (format rows,
// the order's rows, the pending-order row, the audit answers and the times its
// headers showed), compressed. Drawn again from it, it comes out the same.
QByteArray storeTicket(const Ticket& ticket);

// Throws impc::Error when the bytes are not a stored ticket.
Ticket restoreTicket(const QByteArray& stored);

}  // namespace render
