#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app/exactlyonce.h"
#include "data/dataset.h"
#include "data/journal.h"
#include "data/tfdm.h"
#include "engine/report.h"
#include "render/ticket.h"

namespace app {

// Which connection, prefix and queue a pass prints for, as the journal and
// the queue lock name them.
struct Station {
    QString server;  // the server folder and company as typed (the journal's names)
    QString company;
    QString prefix;
    qint32 queue = 0;
    QString database;  // the company database as its server names it (the lock's)
};

// What one pass did, for its line in the log.
struct PassCounts {
    int pending = 0;  // found by the pass
    int orders = 0;   // worked on
    int printed = 0;
    int markedOnly = 0;
    int withoutRows = 0;
    int cancelled = 0;
};

// The work of a pass on one pending order: a ticket, journaled before and
// after its job, then the marking of exactly the items it showed. Whether it
// gets a ticket at all is decideOrder's (exactlyonce.h) call.
class PrintCycle {
public:
    struct Sets {
        data::DataSet& CImpfactura;
        data::DataSet& CRngfac;
        data::DataSet& CBorrar;
    };

    // queueId reads the window's queue at every use.
    PrintCycle(data::Tfdm& fdm, engine::ReportSystem& report, Sets sets,
               std::function<qint32()> queueId, Station station, const render::TicketFormat& format,
               QSet<qint64>& ordersNoted);

    // The current row of CRngfac.
    void printOrder(qint64 order);
    const PassCounts& counts() const { return counts_; }

private:
    // The ITEM values of the ticket rows in order; nullopt when one is NULL.
    std::optional<QList<qint64>> shownItems() const;
    LastTicket lastTicketOf(qint64 order, qint64* entry);
    void logDecision(qint64 order, qint64 entry, OrderReason reason);
    qint64 printTicket(qint64 order, const QString& items);
    void mark(qint64 order, const std::optional<QList<qint64>>& items, qint64 entry);
    void noteOnce(qint64 order, const QString& text);
    data::JournalEntry entryFor(qint64 order, const QString& items, const QByteArray& ticket) const;

    data::Tfdm& fdm_;
    engine::ReportSystem& report_;
    Sets sets_;
    std::function<qint32()> queueId_;
    Station station_;
    const render::TicketFormat& format_;
    QSet<qint64>& ordersNoted_;
    PassCounts counts_;
};

}  // namespace app
