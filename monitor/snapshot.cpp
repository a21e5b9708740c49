/*
 * Updates the counters a Snapshot carries and counts today's printed tickets.
 */
#include "snapshot.h"

#include <algorithm>
#include <cmath>

namespace monitor {

void LatencyHistogram::observe(double seconds) {
    // A clock stepped back gives a negative time: as good as instant.
    if (std::isnan(seconds)) return;
    seconds = std::max(seconds, 0.0);
    // A NaN is dropped unrecorded. lower_bound picks the first bound not below the value, so a
    // value equal to a bound falls in it: 0.5 counts under 0.5, while 130 goes only into count and
    // sum.
    const auto bucket = std::lower_bound(kBounds.begin(), kBounds.end(), seconds);
    if (bucket != kBounds.end()) ++counts[std::size_t(bucket - kBounds.begin())];
    ++count;
    sum += seconds;
}

void Counters::countTicket(const QString& printer, const QString& outcome) {
    for (TicketCount& each : tickets) {
        if (each.printer == printer && each.outcome == outcome) {
            ++each.count;
            return;
        }
    }
    tickets.append({printer, outcome, 1});
}

int ticketsPrintedToday(const Snapshot& snapshot) {
    return int(std::count_if(snapshot.today.cbegin(), snapshot.today.cend(),
                             [](const TicketRow& row) { return row.printed && !row.copy; }));
}

}  // namespace monitor
