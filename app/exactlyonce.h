#pragma once

#include <optional>

namespace app {

// What the journal knows of an order's newest ticket of the day, when the
// order is pending (again): whether a ticket came out and whether its marking
// was acknowledged by the database.
struct LastTicket {
    enum class Fate {
        None,        // no ticket today, or its job failed, was cancelled or was killed
        Delivering,  // killed while being handed over: its destination tells
        CameOut,     // printed (confirmed where the printer can confirm)
    };
    Fate fate = Fate::None;
    // Delivering only: the destination has it (a PDF that got its name, a
    // CUPS job that completed).
    bool destinationHasIt = false;
    // The procedure gives now the rows that ticket was drawn from.
    bool sameRows = false;
    // The marking statement after it: unset when it never ran, false when it
    // failed, true when the database acknowledged it.
    std::optional<bool> marked;
};

enum class OrderAction {
    Print,       // a first ticket
    MarkOnly,    // its ticket came out but was never marked: mark, do not cook twice
    PrintAgain,  // it came out before and is wanted again: a new ticket
};

enum class OrderReason {
    NoTicketYet,
    NeverCameOut,  // the last job failed, was cancelled or died before the hand-over
    CameOutUnmarked,
    RowsChanged,  // unmarked, but items were added or readied since: a new ticket
    SentAgain,    // marked, and pending again: the shop sent it to the kitchen again
};

struct OrderDecision {
    OrderAction action;
    OrderReason reason;
};

// The one rule that keeps every ticket printed exactly once across crashes:
// a ticket that came out and whose marking the database never acknowledged
// is marked without printing, as long as the procedure still gives the rows
// it showed. An order whose marking was acknowledged and that is pending
// again was sent to the kitchen again (the POS resets its flags): it prints.
constexpr OrderDecision decideOrder(const LastTicket& last) {
    using Fate = LastTicket::Fate;
    if (last.fate == Fate::None) return {OrderAction::Print, OrderReason::NoTicketYet};
    if (last.fate == Fate::Delivering && !last.destinationHasIt)
        return {OrderAction::Print, OrderReason::NeverCameOut};
    if (last.marked.value_or(false)) return {OrderAction::PrintAgain, OrderReason::SentAgain};
    if (!last.sameRows) return {OrderAction::PrintAgain, OrderReason::RowsChanged};
    return {OrderAction::MarkOnly, OrderReason::CameOutUnmarked};
}

}  // namespace app
