/*
 * Builds the Prometheus text for /metrics from one Snapshot. metricsText runs four writers in a
 * fixed order (station, passes, tickets, printers), each appending whole families to a shared
 * Exposition. Exposition remembers the current family name, so each sample belongs to the last
 * family call before it. Health is recomputed from the snapshot and now, so the up gauge agrees
 * with healthOf.
 */
#include "metrics.h"

#include <QList>
#include <QPair>
#include <cmath>

#include "monitor/health.h"

namespace monitor {
namespace {

using Labels = QList<QPair<QByteArray, QString>>;

// Infinities are written as +Inf or -Inf and NaN as NaN. Other values get up to 15 significant
// digits, so bound 1 prints "1" and 0.25 prints "0.25".
QByteArray number(double value) {
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (std::isnan(value)) return "NaN";
    return QByteArray::number(value, 'g', 15);
}

// HELP text escapes only backslash and line feed; double quotes stay as they are. Working on UTF-8
// bytes is sound, because no byte of a multibyte character equals an ASCII one.
QByteArray escapeHelp(const QString& text) {
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Writes one family at a time: its HELP and TYPE lines, then its samples.
class Exposition {
public:
    // Must come before the family's samples: it sets name_, which every following sample call
    // writes at the start of its line.
    void family(const char* name, const char* type, const QString& help) {
        name_ = name;
        text_ += "# HELP " + name_ + ' ' + escapeHelp(help) + '\n';
        text_ += "# TYPE " + name_ + ' ' + type + '\n';
    }
    // suffix turns the family name into a histogram's _bucket, _sum or _count series. Labels are
    // written in the given order with escaped values, and the braces are left out when there are
    // none.
    void sample(double value, const Labels& labels = {}, const char* suffix = "") {
        text_ += name_ + suffix;
        if (!labels.isEmpty()) {
            text_ += '{';
            for (qsizetype i = 0; i < labels.size(); ++i) {
                if (i) text_ += ',';
                text_ += labels[i].first + "=\"" + escapeLabelValue(labels[i].second) + '"';
            }
            text_ += '}';
        }
        text_ += ' ' + number(value) + '\n';
    }
    QByteArray text() const { return text_; }

private:
    QByteArray name_;
    QByteArray text_;
};

void station(Exposition& out, const Snapshot& s, const Health& health) {
    out.family(
        "impcomanda_up", "gauge",
        QStringLiteral("1 cuando las comandas salen (lo que /healthz responde ok), 0 si no"));
    out.sample(health.ok() ? 1 : 0);
    out.family("impcomanda_station_info", "gauge",
               QStringLiteral("La estación: servidor, empresa, prefijo, cola y versión"));
    out.sample(1, {{"server", s.server},
                   {"company", s.company},
                   {"prefix", s.prefix},
                   {"queue", s.queue},
                   {"version", s.version}});
    out.family("impcomanda_start_time_seconds", "gauge",
               QStringLiteral("Cuándo arrancó el programa (segundos Unix)"));
    // Milliseconds divided by 1000 give fractional Unix seconds; an invalid start writes 0.
    out.sample(s.started.isValid() ? double(s.started.toMSecsSinceEpoch()) / 1000 : 0);
    out.family("impcomanda_database_up", "gauge",
               QStringLiteral("1 si la base de datos respondió en la última pasada"));
    out.sample(s.databaseReachable ? 1 : 0);
}

void passes(Exposition& out, const Snapshot& s) {
    out.family("impcomanda_passes_total", "counter",
               QStringLiteral("Pasadas terminadas desde que arrancó el programa"));
    out.sample(double(s.counters.passes));
    out.family("impcomanda_last_pass_end_timestamp_seconds", "gauge",
               QStringLiteral("Cuándo terminó la última pasada (segundos Unix; 0: ninguna)"));
    out.sample(s.lastPassEnd.isValid() ? double(s.lastPassEnd.toMSecsSinceEpoch()) / 1000 : 0);
    out.family("impcomanda_last_pass_duration_seconds", "gauge",
               QStringLiteral("Cuánto duró la última pasada"));
    out.sample(double(s.lastPassDuration.count()) / 1000);
    out.family("impcomanda_orders_pending", "gauge",
               QStringLiteral("Pedidos de la cola que la última pasada dejó pendientes"));
    out.sample(s.ordersPending);
}

void tickets(Exposition& out, const Snapshot& s) {
    out.family("impcomanda_tickets_total", "counter",
               QStringLiteral("Comandas por impresora y resultado desde que arrancó el programa"));
    // One sample per printer and outcome pair counted so far; a pair never counted has no line at
    // all.
    for (const TicketCount& each : s.counters.tickets)
        out.sample(double(each.count), {{"printer", each.printer}, {"outcome", each.outcome}});
    out.family("impcomanda_journal_errors_total", "counter",
               QStringLiteral("Escrituras del diario de comandas que fallaron"));
    out.sample(double(s.counters.journalErrors));

    const LatencyHistogram& latency = s.counters.eventToTicket;
    out.family("impcomanda_event_to_ticket_seconds", "histogram",
               QStringLiteral("Desde el aviso de la base de datos hasta la comanda impresa"));
    // The snapshot keeps per-bucket counts, but each le bucket here must include every bucket
    // below it, so they are summed on the way. With counts 3, 1, 0, the lines read le="0.25" 3,
    // le="0.5" 4, le="1" 4.
    quint64 cumulative = 0;
    for (std::size_t i = 0; i < LatencyHistogram::kBounds.size(); ++i) {
        cumulative += latency.counts[i];
        out.sample(double(cumulative), {{"le", QString::fromLatin1(number(latency.kBounds[i]))}},
                   "_bucket");
    }
    // The +Inf bucket is the total count, which includes observations beyond 120 s that no bounded
    // bucket holds.
    out.sample(double(latency.count), {{"le", QStringLiteral("+Inf")}}, "_bucket");
    out.sample(latency.sum, {}, "_sum");
    out.sample(double(latency.count), {}, "_count");
}

void printers(Exposition& out, const Snapshot& s) {
    out.family("impcomanda_printer_ready", "gauge",
               QStringLiteral("1 si la impresora está lista, 0 si no (la causa en la etiqueta)"));
    // Every printer of the snapshot gets a line, ready or not; the cause label is written empty
    // while the printer is ready.
    for (const PrinterState& printer : s.printers)
        out.sample(printer.ready ? 1 : 0, {{"printer", printer.name},
                                           {"cause", printer.ready ? QString() : printer.cause}});
}

}  // namespace

QByteArray escapeLabelValue(const QString& value) {
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray metricsText(const Snapshot& snapshot, const QDateTime& now) {
    Exposition out;
    station(out, snapshot, healthOf(snapshot, now));
    passes(out, snapshot);
    tickets(out, snapshot);
    printers(out, snapshot);
    return out.text();
}

}  // namespace monitor
