#include "printcycle.h"

#include <QFileInfo>

#include "app/statements.h"
#include "common/error.h"
#include "data/clock.h"
#include "engine/print_error.h"
#include "render/backuplabel.h"
#include "render/drawing.h"
#include "render/job.h"
#include "render/ticket_store.h"

namespace app {
namespace {

using Outcome = data::JournalEntry::Outcome;

QString describe(qint64 order, qint32 queue) {
    return QStringLiteral("pedido %1, cola %2").arg(order).arg(queue);
}

}  // namespace

PrintCycle::PrintCycle(data::Tfdm& fdm, engine::ReportSystem& report, Sets sets,
                       std::function<qint32()> queueId, Station station,
                       std::shared_ptr<const render::TicketFormat> format,
                       render::AuditValues audit, const BackupPrinters& backups,
                       QSet<qint64>& ordersNoted)
    : fdm_(fdm),
      report_(report),
      sets_(sets),
      queueId_(std::move(queueId)),
      station_(std::move(station)),
      format_(std::move(format)),
      audit_(std::move(audit)),
      backups_(backups),
      ordersNoted_(ordersNoted) {}

void PrintCycle::printOrder(qint64 order) {
    ++counts_.orders;
    data::DataSet& rows = sets_.CImpfactura;
    rows.close();
    rows.setCommandText(ticketRowsStatement(order, queueId_()));
    rows.open();
    if (rows.recordCount() == 0) {
        // No ticket showed its items, so none is marked: the order stays pending.
        rows.close();
        ++counts_.withoutRows;
        noteOnce(order, describe(order, station_.queue) +
                            QStringLiteral(": tiene artículos listos que IMPR_COMANDA no pone en "
                                           "su comanda; queda pendiente"));
        return;
    }
    const std::optional<QList<qint64>> items = shownItems();
    qint64 entry = 0;
    const OrderDecision decision = decideOrder(lastTicketOf(order, &entry));
    logDecision(order, entry, decision.reason);
    if (decision.action == OrderAction::MarkOnly)
        ++counts_.markedOnly;
    else
        entry = printTicket(order, items ? itemList(*items) : QString());
    rows.close();
    sets_.CBorrar.close();
    mark(order, items, entry);
}

std::optional<QList<qint64>> PrintCycle::shownItems() const {
    data::DataSet& rows = sets_.CImpfactura;
    if (!rows.hasField(QStringLiteral("ITEM"))) return std::nullopt;
    QList<qint64> items;
    bool named = true;
    for (rows.first(); !rows.eof() && named; rows.next()) {
        named = !rows.isNull(QStringLiteral("ITEM"));
        if (named) items.append(rows.integer(QStringLiteral("ITEM")));
    }
    return named ? std::optional(items) : std::nullopt;
}

// What the journal knows of the order's newest ticket today, as the rule in
// exactlyonce.h reads it. `entry` gets that ticket's journal id.
LastTicket PrintCycle::lastTicketOf(qint64 order, qint64* entry) {
    const auto earlier =
        fdm_.journal.lastTicket(station_.server, station_.company, station_.queue, order);
    if (!earlier) return {};
    *entry = earlier->id;
    LastTicket last;
    last.fate = earlier->outcome == data::JournalEntry::Outcome::Delivering
                    ? LastTicket::Fate::Delivering
                    : LastTicket::Fate::CameOut;
    // Killed while handing it over: its destination knows whether it came out.
    last.destinationHasIt = report_.cameOut(earlier->destination);
    last.marked = earlier->marked;
    try {
        last.sameRows = render::rowsHashOf(*earlier) == render::rowsHashOf(sets_.CImpfactura);
    } catch (const impc::Error& error) {
        fdm_.journal.log(describe(order, station_.queue) +
                         QStringLiteral(": el diario #%1 no se puede leer (%2)")
                             .arg(earlier->id)
                             .arg(error.message()));
    }
    return last;
}

// One line in the log for every order that is not simply a first ticket.
void PrintCycle::logDecision(qint64 order, qint64 entry, OrderReason reason) {
    const QString lead = describe(order, station_.queue);
    switch (reason) {
        case OrderReason::NoTicketYet:
        case OrderReason::NeverCameOut:
            return;
        case OrderReason::CameOutUnmarked:
            fdm_.journal.log(lead + QStringLiteral(": su comanda ya salió (diario #%1) y no se "
                                                   "marcó; se marca sin imprimirla otra vez")
                                        .arg(entry));
            return;
        case OrderReason::RowsChanged:
            fdm_.journal.log(lead + QStringLiteral(": su comanda salió (diario #%1) sin marcarse, "
                                                   "pero IMPR_COMANDA da ahora otros renglones: "
                                                   "se imprime de nuevo")
                                        .arg(entry));
            return;
        case OrderReason::SentAgain:
            fdm_.journal.log(
                QStringLiteral("pedido %1: pendiente otra vez tras marcarse (diario #%2): se "
                               "imprime de nuevo")
                    .arg(order)
                    .arg(entry));
            return;
    }
}

qint64 PrintCycle::printTicket(qint64 order, const QString& items) {
    data::Journal& journal = fdm_.journal;
    data::JournalEntry entry = entryFor(order, items);
    render::PrinterChoice choice;
    try {
        const render::Ticket ticket =
            render::Ticket::gather(format_, order, sets_.CImpfactura, audit_.value(order),
                                   render::mappedPrinter(fdm_, *format_));
        entry.started = ticket.printedAt;
        entry.rowsHash = ticket.rowsHash;
        choice.asked = ticket.printer;  // also when the preparation refuses it
        // Serialized once, and only for a journal that keeps it.
        if (journal.isOpen()) {
            entry.ticket = render::storeTicket(ticket);
            entry.formatHash = storedFormat().hash;
        }
        const engine::JobResult result = runJob(ticket, entry, choice);
        const bool printed = result.outcome == engine::JobOutcome::Printed;
        entry.outcome = printed ? Outcome::Printed : Outcome::Cancelled;
        entry.printer = result.printer;
        entry.pages = result.pages;
        // A PDF that got its name is its own proof; other printers' word is
        // only in this record, which must reach the disk before the marking.
        save(entry,
             printed && result.file.isEmpty() ? data::Durability::Disk : data::Durability::Process);
        ++(printed ? counts_.printed : counts_.cancelled);
        const QString backup = entry.backupCause.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (respaldo de %1: %2)")
                                         .arg(entry.printerAsked, entry.backupCause);
        journal.log(describe(order, station_.queue) +
                    (printed ? QStringLiteral(": impreso en %1, %2 página(s)%3")
                                   .arg(result.printer)
                                   .arg(result.pages)
                                   .arg(backup)
                             : QStringLiteral(": cancelado en %1").arg(result.printer)));
    } catch (const engine::UnconfirmedDelivery& error) {
        // Handed over and maybe still coming out (the program was asked to
        // stop while a CUPS queue held it): kept as handed over, so that the
        // next pass asks its destination before printing it again.
        const QString text = QString::fromUtf8(error.what());
        entry.outcome = Outcome::Delivering;
        entry.destination = error.destination();
        entry.error = text;
        save(entry, data::Durability::Disk);
        journal.log(describe(order, station_.queue) + QStringLiteral(": sin confirmar: ") + text);
        throw;
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        entry.outcome = Outcome::Failed;
        entry.error = text;
        if (entry.printerAsked.isEmpty()) entry.printerAsked = choice.asked;
        // Handed over, its record says it may have come out: that must not
        // outlive the failure.
        save(entry, entry.id ? data::Durability::Disk : data::Durability::Process);
        journal.log(describe(order, station_.queue) + QStringLiteral(": falló: ") + text);
        throw;
    }
    return entry.id;
}

// The ticket's job on its printer; while that printer cannot print, on its
// backup, then the backup's backup (respaldos.cfg), labelled at its top with
// the printer it stands in for and why. Every ticket tries its own printer
// first, so printing returns there as soon as the fault clears.
engine::JobResult PrintCycle::runJob(const render::Ticket& ticket, data::JournalEntry& entry,
                                     render::PrinterChoice& choice) {
    QString printer;  // empty: the one the ticket maps to
    QString label;    // "RESPALDO de Cocina: sin papel" once on a backup
    QSet<QString> tried;
    for (;;) {
        engine::JobCallbacks job = render::ticketJob(ticket, &choice, printer);
        if (!label.isEmpty()) {
            const QString face =
                ticket.format->font.isEmpty() ? QStringLiteral("Arial") : ticket.format->font;
            const int size = int(ticket.format->size.value_or(0));
            job.OnPrint = [&ticket, label, face, size](engine::Report& page) {
                render::BackupLabelReport labelled(page, label, face, size);
                render::drawTicket(labelled, ticket);
            };
        }
        // The job's first record: a killed program finds it and knows the
        // ticket may have come out.
        job.OnDeliver = [&](const QString& destination) {
            entry.outcome = Outcome::Delivering;
            entry.destination = destination;
            if (label.isEmpty()) entry.printerAsked = choice.asked;
            save(entry, data::Durability::Process);
        };
        try {
            return report_.RunJob(job);
        } catch (const engine::PrinterUnavailable& down) {
            tried.insert(down.printer().toLower());
            const std::optional<QString> next = backups_.backupOf(down.printer());
            if (!next || tried.contains(next->toLower())) throw;
            if (label.isEmpty()) {
                entry.printerAsked = down.printer();
                entry.backupCause = down.cause();
                label = render::BackupLabelReport::labelFor(down.printer(), down.cause());
            }
            fdm_.journal.log(describe(ticket.orderId, station_.queue) +
                             QStringLiteral(": %1 no puede imprimir (%2); va a %3")
                                 .arg(down.printer(), down.cause(), *next));
            printer = *next;
        }
    }
}

void PrintCycle::save(data::JournalEntry& entry, data::Durability durability) {
    data::Journal& journal = fdm_.journal;
    const data::JournalWrite written =
        journal.saveJob(entry, journal.isOpen() ? storedFormat().body : QByteArray(), durability);
    if (!written && fdm_.journal.isOpen() && counts_.journalError.isEmpty())
        counts_.journalError = written.error;
}

// A pass draws all its tickets from one format: serialized once, for its first ticket.
const render::StoredFormat& PrintCycle::storedFormat() {
    if (!storedFormat_) storedFormat_ = render::storeFormat(*format_);
    return *storedFormat_;
}

void PrintCycle::mark(qint64 order, const std::optional<QList<qint64>>& items, qint64 entry) {
    data::DataSet& runner = sets_.CBorrar;
    if (items) {
        runner.setCommandText(markingStatement(*items, order, queueId_()));
    } else {
        fdm_.journal.log(describe(order, station_.queue) +
                         QStringLiteral(": un renglón de su comanda no tiene ITEM; se marca por "
                                        "la hora de los artículos"));
        runner.setCommandText(markingStatement(data::clock::now().time(), order, queueId_()));
    }
    try {
        runner.execute();
    } catch (const impc::Error&) {
        fdm_.journal.markingDone(entry, false);
        throw;
    }
    const data::JournalWrite written = fdm_.journal.markingDone(entry, true);
    if (!written && fdm_.journal.isOpen() && counts_.journalError.isEmpty())
        counts_.journalError = written.error;
}

void PrintCycle::noteOnce(qint64 order, const QString& text) {
    if (ordersNoted_.contains(order)) return;
    ordersNoted_.insert(order);
    fdm_.journal.log(text);
}

data::JournalEntry PrintCycle::entryFor(qint64 order, const QString& items) const {
    data::JournalEntry e;
    e.server = station_.server;
    e.company = station_.company;
    e.prefix = station_.prefix;
    e.queue = station_.queue;
    e.orderId = order;
    data::DataSet& rows = sets_.CImpfactura;
    if (rows.hasField(QStringLiteral("NUMERO")) && rows.recordCount() > 0) {
        rows.first();
        e.orderNumber = rows.text(QStringLiteral("NUMERO"));
    }
    e.items = items;
    return e;
}

}  // namespace app
