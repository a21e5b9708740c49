#pragma once

#include <QtGlobal>

#include "data/fixed4.h"
#include "engine/report.h"
#include "render/ticket.h"

namespace render {

// Inches per layout unit on a job's page, four decimals each.
struct Scale {
    data::Fixed4 x;
    data::Fixed4 y;
    static Scale of(const engine::Report& page);
};

// Draws a ticket on the job's pages: the scale from the page, the header of
// the first page, then the item lines with their page breaks, each new page
// starting with the header again. A pure function of the ticket: it reads no
// database and no clock. Returns the scale it drew with.
Scale drawTicket(engine::Report& report, const Ticket& ticket);

}  // namespace render
