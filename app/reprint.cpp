/*
 * Formats journal entries for people and prints a journaled ticket again as a marked copy.
 * journalText lays the entries out as a tab-separated table, oldest first, and outcomeText and
 * markedText fill its result and marking columns. reprint rebuilds the ticket from the journal's
 * stored records, draws it through a copy-marking report with "COPIA" and the time, and journals
 * the copy as a reprint entry at hand-over and at its end.
 */
#include "reprint.h"

#include "data/clock.h"
#include "render/copymark.h"
#include "render/drawing.h"
#include "render/job.h"
#include "render/ticket_store.h"

namespace app {

using Outcome = data::JournalEntry::Outcome;

QString outcomeText(const data::JournalEntry& entry) {
    const bool copy = entry.kind == data::JournalEntry::Kind::Reprint;
    switch (entry.outcome) {
        case Outcome::Printed:
            return copy ? QStringLiteral("reimpreso") : QStringLiteral("impreso");
        case Outcome::Cancelled:
            return QStringLiteral("cancelado");
        case Outcome::Failed:
            return QStringLiteral("falló");
        case Outcome::Delivering:
            return QStringLiteral("entregándose");
        case Outcome::Started:
            // Started, like any value not listed, reads as "sin terminar".
            break;
    }
    return QStringLiteral("sin terminar");
}

namespace {

QString markedText(const data::JournalEntry& entry) {
    // Copies are never marked, and an entry with no marking result yet shows a dash instead of
    // "SIN MARCAR".
    if (entry.kind == data::JournalEntry::Kind::Reprint || !entry.marked)
        return QStringLiteral("-");
    return *entry.marked ? QStringLiteral("marcado") : QStringLiteral("SIN MARCAR");
}

}  // namespace

QString journalText(const QList<data::JournalEntry>& newestFirst) {
    QStringList lines{QStringLiteral(
        "#\thora\tpedido\tnúmero\tcola\tprefijo\timpresora\tpáginas\tresultado\tmarca\terror\t"
        "respaldo de")};
    // The list is walked backwards so the oldest entry comes first; an empty list gives only the
    // header line, still ending in a newline.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        const data::JournalEntry& e = *it;
        lines.append(QStringList{
            QString::number(e.id), e.started.toString(QStringLiteral("HH:mm:ss")),
            QString::number(e.orderId), e.orderNumber, QString::number(e.queue), e.prefix,
            e.printer, QString::number(e.pages), outcomeText(e), markedText(e), e.error,
            e.backupCause.isEmpty() ? QString()
                                    : e.printerAsked + QStringLiteral(": ") + e.backupCause}
                         .join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

engine::JobResult reprint(data::Tfdm& fdm, engine::ReportSystem& report,
                          const data::JournalEntry& original, const QString& printer) {
    const render::Ticket ticket = render::ticketOf(original, fdm.journal);
    // An empty printer means the original's final printer, which may be the backup it went to.
    const QString chosen = printer.isEmpty() ? original.printer : printer;

    // The same ticket and format records, journaled as a copy of its own.
    data::JournalEntry copy = original;
    // Every field of the original's own run is reset, so none of it carries into the copy's
    // record, which points back through reprintOf.
    copy.id = 0;
    copy.kind = data::JournalEntry::Kind::Reprint;
    copy.reprintOf = original.id;
    copy.started = data::clock::now();
    copy.ended = {};
    copy.printerAsked = chosen;
    copy.printer = chosen;
    copy.backupCause.clear();
    copy.destination.clear();
    copy.pages = 0;
    copy.error.clear();
    copy.marked.reset();

    const QString mark = QStringLiteral("COPIA ") +
                         data::clock::now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    // No printer choice is tracked and no backup is tried here, so an unavailable printer fails
    // the copy.
    engine::JobCallbacks job = render::ticketJob(ticket, nullptr, chosen);
    job.OnPrint = [&](engine::Report& page) {
        render::CopyMarkedReport marked(page, mark);
        render::drawTicket(marked, ticket);
        marked.finish();
    };
    // The copy is saved at hand-over, so a run killed before its result leaves a Delivering record
    // that names the destination.
    job.OnDeliver = [&](const QString& destination) {
        copy.outcome = Outcome::Delivering;
        copy.destination = destination;
        fdm.journal.saveJob(copy);
    };
    try {
        const engine::JobResult result = report.RunJob(job);
        copy.outcome =
            result.outcome == engine::JobOutcome::Printed ? Outcome::Printed : Outcome::Cancelled;
        copy.printer = result.printer;
        copy.pages = result.pages;
        fdm.journal.saveJob(copy);
        fdm.journal.log(QStringLiteral("pedido %1, cola %2: copia de la comanda #%3 en %4")
                            .arg(original.orderId)
                            .arg(original.queue)
                            .arg(original.id)
                            .arg(result.printer));
        return result;
    } catch (const std::exception& error) {
        // A thrown error is journaled as Failed with its text, then passed on to the caller.
        copy.outcome = Outcome::Failed;
        copy.error = QString::fromUtf8(error.what());
        fdm.journal.saveJob(copy);
        throw;
    }
}

}  // namespace app
