#include "passrunner.h"

#include <QFile>

#include "app/reprint.h"
#include "app/statements.h"
#include "common/error.h"
#include "data/clock.h"
#include "data/configfiles.h"
#include "data/messages.h"
#include "render/ticket.h"

namespace app {
namespace {

PassResult endedWith(PassEnd end, const PassCounts& counts = {}) {
    PassResult result;
    result.end = end;
    result.counts = counts;
    return result;
}

}  // namespace

PassRunner::PassRunner(data::Tfdm& fdm, engine::ReportSystem& report, Session& session,
                       std::function<bool()> stopRequested)
    : fdm_(fdm),
      report_(report),
      session_(session),
      stopRequested_(std::move(stopRequested)),
      CFormato(QStringLiteral("CFormato"), fdm.Vemtrax),
      CFormdatos(QStringLiteral("CFormdatos"), fdm.Vemtrax),
      CFormlineas(QStringLiteral("CFormlineas"), fdm.Vemtrax),
      CRngfac(QStringLiteral("CRngfac"), fdm.Vemtrax),
      CImpfactura(QStringLiteral("CImpfactura"), fdm.Vemtrax),
      CBorrar(QStringLiteral("CBorrar"), fdm.Vemtrax) {
    CFormato.addDetail(CFormdatos, formatFieldsStatement());
    CFormato.addDetail(CFormlineas, formatElementsStatement());
}

PassResult PassRunner::run(const QString& prefix, const std::function<qint32()>& queueId) {
    if (prefix.isEmpty()) {
        data::showMessage(QStringLiteral("Debe seleccionar el prefijo."));
        return endedWith(PassEnd::NoPrefix);
    }
    session_.recoverIfLost();
    if (!loadFormat(prefix)) {
        data::showMessage(QStringLiteral("No se encontró el formato de impresión."));
        return endedWith(PassEnd::NoFormat);
    }
    report_.SetAllowSetup(false);
    const Station station{session_.server(), session_.company(), prefix, queueId(),
                          session_.databaseIdentity()};
    if (!holdsQueue(station)) return endedWith(PassEnd::QueueTaken);
    auto format = std::make_shared<const render::TicketFormat>(
        render::TicketFormat::fromDataSets(CFormato, CFormdatos, CFormlineas));
    return endedWith(PassEnd::Printed, printPendingOrders(station, std::move(format), queueId));
}

// Two copies printing one queue would print every ticket twice.
bool PassRunner::holdsQueue(const Station& station) {
    qint64 holder = 0;
    QString why;
    switch (queueLock_.acquire(station, &holder, &why)) {
        case QueueLock::Result::Held:
            return true;
        case QueueLock::Result::Taken:
            data::showMessage(
                QStringLiteral("Otra copia del programa (proceso %1) ya imprime la cola %2 del "
                               "prefijo %3 de la compañía %4 en %5; esta no imprime.")
                    .arg(holder)
                    .arg(station.queue)
                    .arg(station.prefix, station.company, station.server));
            return false;
        case QueueLock::Result::Unusable:
            data::showMessage(why);
            return false;
    }
    return false;
}

// The format record of the prefix with its nested data and line records.
bool PassRunner::loadFormat(const QString& prefix) {
    CFormato.close();
    CFormato.setCommandText(formatStatement(prefix));
    CFormato.open();
    return CFormato.recordCount() > 0;
}

PassCounts PassRunner::printPendingOrders(const Station& station,
                                          std::shared_ptr<const render::TicketFormat> format,
                                          const std::function<qint32()>& queueId) {
    const QDate today = data::clock::now().date();
    CRngfac.close();
    CRngfac.setCommandText(pendingOrdersStatement(today, queueId()));
    CRngfac.open();
    QList<qint64> orders;
    for (CRngfac.first(); !CRngfac.eof(); CRngfac.next())
        orders.append(CRngfac.integer(QStringLiteral("FACW_ID")));
    settleMarkings(station, orders);
    // The header's audit values of every order, in one statement for the pass.
    render::AuditValues audit = render::auditValuesFor(fdm_.Vemtrax, orders, *format);
    PrintCycle cycle(fdm_, report_, {CImpfactura, CBorrar}, queueId, station, std::move(format),
                     std::move(audit), backups_, ordersNoted_);
    PassCounts counts;
    try {
        // Asked to stop: the order in hand is finished, the rest stays pending.
        for (CRngfac.first(); !CRngfac.eof() && !stopRequested_(); CRngfac.next())
            cycle.printOrder(CRngfac.integer(QStringLiteral("FACW_ID")));
    } catch (const impc::Error& error) {
        counts = cycle.counts();
        counts.pending = int(CRngfac.recordCount());
        logPass(station, counts, error.message());
        throw;
    }
    counts = cycle.counts();
    counts.pending = int(CRngfac.recordCount());
    CRngfac.close();
    logPass(station, counts);
    sayJournalTrouble(counts);
    return counts;
}

// A marking whose commit the driver could not confirm (the server went away
// in between) may have taken all the same. Left unsettled, a later "send
// again" of that order would be taken for this ticket's lost marking and only
// marked: an order the pass no longer finds pending was marked.
void PassRunner::settleMarkings(const Station& station, const QList<qint64>& pending) {
    const auto unsettled =
        fdm_.journal.unsettledTickets(station.server, station.company, station.queue);
    for (const data::JournalEntry& ticket : unsettled) {
        if (pending.contains(ticket.orderId)) continue;
        fdm_.journal.markingDone(ticket.id, true);
        fdm_.journal.log(QStringLiteral("pedido %1, cola %2: ya no está pendiente; la marca de su "
                                        "comanda (diario #%3) sí quedó en la base")
                             .arg(ticket.orderId)
                             .arg(station.queue)
                             .arg(ticket.id));
    }
}

// The journal is what keeps a ticket from coming out twice after a crash:
// when it cannot be written the kitchen keeps getting its tickets, and the
// shop is told once, and again when it mends.
void PassRunner::sayJournalTrouble(const PassCounts& counts) {
    if (!counts.journalError.isEmpty() && journalTrouble_.isEmpty()) {
        journalTrouble_ = counts.journalError;
        data::showMessage(QStringLiteral("El diario de comandas no se puede escribir (%1): las "
                                         "comandas siguen saliendo, pero si el programa se corta "
                                         "no sabrá cuáles salieron")
                              .arg(counts.journalError.simplified()));
    } else if (counts.journalError.isEmpty() && !journalTrouble_.isEmpty() && counts.printed > 0) {
        journalTrouble_.clear();
        fdm_.journal.log(QStringLiteral("el diario de comandas vuelve a guardarlas"));
    }
}

// An idle station would write a line every 30 seconds, 2,880 a day: a pass
// that found nothing is logged when the line before said something else, and
// an hour of such passes as one line.
void PassRunner::logPass(const Station& station, const PassCounts& done, const QString& failure) {
    QString line = QStringLiteral(
                       "pasada, cola %1: %2 pedidos pendientes, %3 impresos, %4 "
                       "cancelados, %5 solo marcados, %6 sin renglones")
                       .arg(station.queue)
                       .arg(done.pending)
                       .arg(done.printed)
                       .arg(done.cancelled)
                       .arg(done.markedOnly)
                       .arg(done.withoutRows);
    const int untouched = done.pending - done.orders;
    if (!failure.isEmpty())
        line += QStringLiteral("; falló en el pedido %1 de %2: %3")
                    .arg(done.orders)
                    .arg(done.pending)
                    .arg(failure);
    else if (untouched > 0)
        line += QStringLiteral(", %1 sin atender: el programa se detiene").arg(untouched);
    if (!done.journalError.isEmpty())
        line += QStringLiteral("; comandas sin diario: %1").arg(done.journalError.simplified());

    const QDateTime now = data::clock::now();
    const bool idle = failure.isEmpty() && done.pending == 0;
    if (idle && line == lastPassLine_) {
        ++quietPasses_;
        if (quietSince_.secsTo(now) >= kQuietSummarySeconds) {
            fdm_.journal.log(QStringLiteral("cola %1: %2 pasadas sin pedidos desde las %3")
                                 .arg(station.queue)
                                 .arg(quietPasses_)
                                 .arg(quietSince_.toString(QStringLiteral("HH:mm:ss"))));
            quietPasses_ = 0;
            quietSince_ = now;
        }
        return;
    }
    lastPassLine_ = line;
    quietPasses_ = 0;
    quietSince_ = now;
    fdm_.journal.log(line);
}

QString PassRunner::mappedPrinter() const {
    if (!CFormato.isOpen() || CFormato.recordCount() == 0) return {};
    const QString key = CFormato.text(QStringLiteral("FORM_IMPRE"));
    QFile file(
        data::Tfdm::installationFile(installationDirectory_, QStringLiteral("impresoras.cfg")));
    if (key.isEmpty() || installationDirectory_.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    return data::findPrinterName(file.readAll(), key);
}

engine::JobResult PassRunner::reprint(qint64 entry, const QString& printer) {
    const auto original = fdm_.journal.entry(entry);
    if (!original)
        throw impc::Error(QStringLiteral("El diario no tiene la comanda #%1").arg(entry));
    // Nobody is asked anything: a copy goes where staff said.
    report_.SetAllowSetup(false);
    return app::reprint(fdm_, report_, *original, printer);
}

}  // namespace app
