#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/backups.h"
#include "app/exactlyonce.h"
#include "data/dataset.h"
#include "data/journal.h"
#include "data/tfdm.h"
#include "engine/report.h"
#include "render/job.h"
#include "render/ticket.h"
#include "render/ticket_store.h"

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
    // The first journal write of the pass that failed, in the journal's
    // words; empty when every write was done.
    QString journalError;
};

// The work of a pass on one pending order: a ticket, journaled at its
// hand-over and at its end, then the marking of exactly the items it showed.
// Whether it gets a ticket at all is decideOrder's (exactlyonce.h) call.
class PrintCycle {
public:
    struct Sets {
        data::DataSet& CImpfactura;
        data::DataSet& CBorrar;
    };

    // queueId reads the window's queue at every use. `audit` holds the audit
    // values of the pass's orders (render::auditValuesFor).
    PrintCycle(data::Tfdm& fdm, engine::ReportSystem& report, Sets sets,
               std::function<qint32()> queueId, Station station,
               std::shared_ptr<const render::TicketFormat> format, render::AuditValues audit,
               const BackupPrinters& backups, QSet<qint64>& ordersNoted);

    void printOrder(qint64 order);
    const PassCounts& counts() const { return counts_; }

private:
    // The ITEM values of the ticket rows in order; nullopt when one is NULL.
    std::optional<QList<qint64>> shownItems() const;
    LastTicket lastTicketOf(qint64 order, qint64* entry);
    void logDecision(qint64 order, qint64 entry, OrderReason reason);
    qint64 printTicket(qint64 order, const QString& items);
    engine::JobResult runJob(const render::Ticket& ticket, data::JournalEntry& entry,
                             render::PrinterChoice& choice);
    void mark(qint64 order, const std::optional<QList<qint64>>& items, qint64 entry);
    void noteOnce(qint64 order, const QString& text);
    data::JournalEntry entryFor(qint64 order, const QString& items) const;
    void save(data::JournalEntry& entry, data::Durability durability);
    const render::StoredFormat& storedFormat();

    data::Tfdm& fdm_;
    engine::ReportSystem& report_;
    Sets sets_;
    std::function<qint32()> queueId_;
    Station station_;
    std::shared_ptr<const render::TicketFormat> format_;
    render::AuditValues audit_;
    const BackupPrinters& backups_;
    std::optional<render::StoredFormat> storedFormat_;  // made for the pass's first ticket
    QSet<qint64>& ordersNoted_;
    PassCounts counts_;
};

}  // namespace app
