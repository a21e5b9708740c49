/*
 * Turns a Snapshot into words about whether tickets are coming out. healthOf collects the causes
 * that make a station unhealthy, and statusLine writes the summary line shown by the service
 * manager. Both use the same fault helpers, so a database or printer problem reads alike in each,
 * and every outside text goes through oneLine first.
 */
#include "health.h"

namespace monitor {
namespace {

QString databaseFault(const Snapshot& snapshot) {
    if (snapshot.databaseReachable) return {};
    const QString error = oneLine(snapshot.databaseError);
    return error.isEmpty() ? QStringLiteral("base de datos inaccesible")
                           : QStringLiteral("base de datos inaccesible: ") + error;
}

QStringList printerFaults(const Snapshot& snapshot) {
    QStringList faults;
    for (const PrinterState& printer : snapshot.printers) {
        if (printer.ready) continue;
        const QString cause = oneLine(printer.cause);
        faults.append(printer.name + QStringLiteral(": ") +
                      (cause.isEmpty() ? QStringLiteral("no está lista") : cause));
    }
    return faults;
}

QString staleness(const Snapshot& snapshot, const QDateTime& now) {
    if (!snapshot.lastPassEnd.isValid()) return QStringLiteral("todavía no terminó ninguna pasada");
    // A clock set back makes the age negative: that pass is as recent as it gets.
    const qint64 age = snapshot.lastPassEnd.secsTo(now);
    // A pass is late only beyond two timer periods: with the default 30 s, an age of 60 s passes
    // and 61 s is reported.
    if (age > 2 * snapshot.timerPeriod.count())
        return QStringLiteral("sin pasada desde hace %1 s").arg(age);
    return {};
}

QString queueName(const Snapshot& snapshot) {
    // With only the queue set, the space left by the empty prefix is trimmed away, so the name
    // reads "cola 1".
    if (snapshot.queue.isEmpty() && snapshot.prefix.isEmpty()) return QStringLiteral("impcomanda");
    return QStringLiteral("cola %1 %2").arg(snapshot.queue, snapshot.prefix).trimmed();
}

}  // namespace

QString Health::line() const {
    return ok() ? QStringLiteral("ok") : causes.join(QStringLiteral("; "));
}

Health healthOf(const Snapshot& snapshot, const QDateTime& now) {
    Health health;
    // The causes keep the order they are shown in: database, then staleness, then each printer not
    // ready, then a broken-off pass.
    for (const QString& cause : {databaseFault(snapshot), staleness(snapshot, now)})
        if (!cause.isEmpty()) health.causes.append(cause);
    health.causes.append(printerFaults(snapshot));
    if (!snapshot.lastPassFailure.isEmpty())
        health.causes.append(QStringLiteral("la última pasada falló: ") +
                             oneLine(snapshot.lastPassFailure));
    return health;
}

QString statusLine(const Snapshot& snapshot) {
    QStringList parts;
    if (snapshot.lastPassEnd.isValid()) {
        const int printed = ticketsPrintedToday(snapshot);
        parts.append(QStringLiteral("%1 %2 hoy, última pasada %3")
                         .arg(printed)
                         .arg(printed == 1 ? QStringLiteral("comanda") : QStringLiteral("comandas"))
                         .arg(snapshot.lastPassEnd.toString(QStringLiteral("HH:mm:ss"))));
    } else {
        parts.append(snapshot.loggedIn ? QStringLiteral("primera pasada en curso")
                                       : QStringLiteral("conectando"));
    }
    // Staleness is left out here, since this line is composed right after a pass.
    if (!snapshot.databaseReachable) parts.append(databaseFault(snapshot));
    parts.append(printerFaults(snapshot));
    return queueName(snapshot) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QString oneLine(const QString& text, int limit) {
    const QString simple = text.simplified();
    if (simple.size() <= limit) return simple;
    // Keeps limit - 1 characters and adds the ellipsis, so the result is exactly limit long: 200
    // characters become 159 plus one.
    return simple.left(limit - 1) + QChar(0x2026);
}

}  // namespace monitor
