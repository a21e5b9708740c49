// What the journal costs a ticket, alone: the demo shop's kitchen ticket (its
// format has the logo) journaled as a pass journals it, N times into a fresh
// journal, once as the built-in PDF printer's ticket (its file proves it came
// out) and once as a receipt printer's (only the journal's record does).
// Usage: journal_bench [N [folder]]   (default 500; the folder's disk is the one
// measured, default the system's temporary folder)
// Needs the test environment (IMPC_TEMPLATE_DIR, IMPC_TEST_ROOT, IMPC_FB_HOST,
// IMPC_DB_USER, IMPC_DB_PASSWORD) and a Firebird server, for the ticket only.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include "app/statements.h"
#include "data/clock.h"
#include "data/dataset.h"
#include "data/journal.h"
#include "data/tfdm.h"
#include "orders.h"
#include "render/ticket.h"
#include "render/ticket_store.h"
#include "testshop.h"

namespace {

QTextStream out(stdout);
constexpr qint64 kOrder = 1001;
constexpr qint32 kQueue = 1;

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

double percentile(QList<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[qsizetype(share * double(values.size() - 1))];
}

// The demo's kitchen ticket of order 1001, gathered as a pass gathers it.
render::Ticket demoTicket(data::Tfdm& fdm) {
    data::DataSet CFormato(QStringLiteral("CFormato"), fdm.Vemtrax);
    data::DataSet CFormdatos(QStringLiteral("CFormdatos"), fdm.Vemtrax);
    data::DataSet CFormlineas(QStringLiteral("CFormlineas"), fdm.Vemtrax);
    CFormato.addDetail(CFormdatos, app::formatFieldsStatement());
    CFormato.addDetail(CFormlineas, app::formatElementsStatement());
    CFormato.setCommandText(app::formatStatement(QStringLiteral("CO")));
    CFormato.open();
    auto format = std::make_shared<const render::TicketFormat>(
        render::TicketFormat::fromDataSets(CFormato, CFormdatos, CFormlineas));
    data::DataSet rows(QStringLiteral("CImpfactura"), fdm.Vemtrax);
    rows.setCommandText(app::ticketRowsStatement(kOrder, kQueue));
    rows.open();
    const render::AuditValues audit = render::auditValuesFor(fdm.Vemtrax, {kOrder}, *format);
    return render::Ticket::gather(format, kOrder, rows, audit.value(kOrder),
                                  QStringLiteral("Cocina"));
}

// Milliseconds of each step of a ticket's journal work.
struct Steps {
    QList<double> handOver, outcome, marking;
};

// One ticket's journal work, as the pass does it: the record at the
// hand-over (the ticket serialized), the outcome, the marking and the log line.
void journalOneTicket(data::Journal& journal, const render::Ticket& ticket,
                      const render::StoredFormat& format, qint64 order, bool provenByFile,
                      Steps& steps) {
    QElapsedTimer step;
    step.start();
    data::JournalEntry entry;
    entry.server = QStringLiteral("localhost:/srv/shop");
    entry.company = QStringLiteral("01");
    entry.prefix = QStringLiteral("CO");
    entry.queue = kQueue;
    entry.orderId = order;
    entry.orderNumber = QString::number(order);
    entry.items = QStringLiteral("1,2");
    entry.started = ticket.printedAt;
    entry.rowsHash = ticket.rowsHash;
    entry.ticket = render::storeTicket(ticket);
    entry.formatHash = format.hash;
    entry.outcome = data::JournalEntry::Outcome::Delivering;
    entry.destination = provenByFile
                            ? QStringLiteral("/comandas/Impresion comanda %1.pdf").arg(order)
                            : QStringLiteral("Cocina");
    journal.saveJob(entry, format.body, data::Durability::Process);
    steps.handOver << step.nsecsElapsed() / 1e6;
    step.restart();
    entry.outcome = data::JournalEntry::Outcome::Printed;
    entry.printer = provenByFile ? QStringLiteral("PDF") : QStringLiteral("Cocina");
    entry.pages = 1;
    journal.saveJob(entry, format.body,
                    provenByFile ? data::Durability::Process : data::Durability::Disk);
    steps.outcome << step.nsecsElapsed() / 1e6;
    step.restart();
    journal.markingDone(entry.id, true);
    journal.log(QStringLiteral("pedido %1, cola 1: impreso en %2, 1 página(s)")
                    .arg(order)
                    .arg(entry.printer));
    steps.marking << step.nsecsElapsed() / 1e6;
}

void measure(const render::Ticket& ticket, int tickets, const QString& under, bool provenByFile) {
    QTemporaryDir folder(under + QStringLiteral("/journal-bench-XXXXXX"));
    data::Journal journal;
    if (!journal.open(folder.path(), 14)) {
        out << "journal: " << journal.lastError() << Qt::endl;
        return;
    }
    QList<double> perTicket;
    Steps steps;
    QElapsedTimer clock;
    clock.start();
    // The format is serialized once per pass; a pass of 50 tickets here.
    std::optional<render::StoredFormat> format;
    for (int i = 0; i < tickets; ++i) {
        QElapsedTimer one;
        one.start();
        if (i % 50 == 0) format = render::storeFormat(*ticket.format);
        journalOneTicket(journal, ticket, *format, 100000 + i, provenByFile, steps);
        perTicket << one.nsecsElapsed() / 1e6;
    }
    const double totalMs = clock.nsecsElapsed() / 1e6;
    out << QStringLiteral(
               "%1: %2 tickets, %3 ms a ticket (median %4, 95th percentile %5, max "
               "%6)\n")
               .arg(provenByFile ? QStringLiteral("PDF printer")
                                 : QStringLiteral("receipt printer"))
               .arg(tickets)
               .arg(totalMs / tickets, 0, 'f', 3)
               .arg(percentile(perTicket, 0.5), 0, 'f', 3)
               .arg(percentile(perTicket, 0.95), 0, 'f', 3)
               .arg(*std::max_element(perTicket.begin(), perTicket.end()), 0, 'f', 3);
    out << QStringLiteral("  medians: hand-over %1 ms, outcome %2 ms, marking and log %3 ms\n")
               .arg(percentile(steps.handOver, 0.5), 0, 'f', 3)
               .arg(percentile(steps.outcome, 0.5), 0, 'f', 3)
               .arg(percentile(steps.marking, 0.5), 0, 'f', 3);
    out.flush();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int tickets = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 500;
    const QString under = argc > 2 ? QString(argv[2]) : QDir::tempPath();
    out << "load average at start: " << loadAverage() << Qt::endl;
    try {
        TestShop shop(TestShop::Content::Demo);
        bringDemoToToday(shop);
        data::Tfdm fdm;
        fdm.Vemtrax.setParam(QStringLiteral("Database"), shop.companyDatabase());
        fdm.Vemtrax.setParam(QStringLiteral("User_Name"), TestShop::user());
        fdm.Vemtrax.setParam(QStringLiteral("Password"), TestShop::password());
        fdm.Vemtrax.open();
        const render::Ticket ticket = demoTicket(fdm);
        fdm.Vemtrax.close();
        const render::StoredFormat format = render::storeFormat(*ticket.format);
        out << QStringLiteral("ticket %1 bytes without its format; format %2 bytes, kept once\n")
                   .arg(render::storeTicket(ticket).size())
                   .arg(format.body.size());
        for (const bool provenByFile : {true, false})
            measure(ticket, tickets, under, provenByFile);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "journal_bench: %s\n", error.what());
        return 1;
    }
    out << "load average at end: " << loadAverage() << Qt::endl;
    return 0;
}
