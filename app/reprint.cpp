#include "reprint.h"

#include "data/clock.h"
#include "render/copymark.h"
#include "render/ticket.h"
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
            break;
    }
    return QStringLiteral("sin terminar");
}

namespace {

QString markedText(const data::JournalEntry& entry) {
    if (entry.kind == data::JournalEntry::Kind::Reprint || !entry.marked)
        return QStringLiteral("-");
    return *entry.marked ? QStringLiteral("marcado") : QStringLiteral("SIN MARCAR");
}

}  // namespace

QString journalText(const QList<data::JournalEntry>& newestFirst) {
    QStringList lines{QStringLiteral(
        "#\thora\tpedido\tnúmero\tcola\tprefijo\timpresora\tpáginas\tresultado\tmarca\terror")};
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        const data::JournalEntry& e = *it;
        lines.append(QStringList{
            QString::number(e.id), e.started.toString(QStringLiteral("HH:mm:ss")),
            QString::number(e.orderId), e.orderNumber, QString::number(e.queue), e.prefix,
            e.printer, QString::number(e.pages), outcomeText(e), markedText(e), e.error}
                         .join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

engine::JobResult reprint(data::Tfdm& fdm, engine::ReportSystem& report,
                          const data::JournalEntry& original, const QString& printer) {
    render::Ticket ticket = render::restoreTicket(original.ticket);
    render::TicketPrinter drawing(fdm, ticket);
    const QString chosen = printer.isEmpty() ? original.printer : printer;
    if (!chosen.isEmpty()) drawing.setPrinter(chosen);

    data::JournalEntry copy = original;
    copy.kind = data::JournalEntry::Kind::Reprint;
    copy.reprintOf = original.id;
    copy.printer = chosen;
    const qint64 entry = fdm.journal.jobStarted(copy);

    const QString mark = QStringLiteral("COPIA ") +
                         data::clock::now().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    engine::JobCallbacks job = drawing.callbacks();
    job.OnPrint = [&](engine::Report& page) {
        render::CopyMarkedReport marked(page, mark);
        drawing.RvSystem1Print(marked);
        marked.finish();
    };
    try {
        const engine::JobResult result = report.RunJob(job);
        fdm.journal.jobEnded(
            entry,
            result.outcome == engine::JobOutcome::Printed ? Outcome::Printed : Outcome::Cancelled,
            result.printer, result.pages);
        fdm.journal.log(QStringLiteral("pedido %1, cola %2: copia de la comanda #%3 en %4")
                            .arg(original.orderId)
                            .arg(original.queue)
                            .arg(original.id)
                            .arg(result.printer));
        return result;
    } catch (const std::exception& error) {
        fdm.journal.jobEnded(entry, Outcome::Failed, chosen, 0, QString::fromUtf8(error.what()));
        throw;
    }
}

}  // namespace app
