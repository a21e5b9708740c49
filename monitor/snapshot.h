#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <chrono>

// What a station tells the outside world is drawn from one value: a copy of
// the program's state that its main thread fills after every pass. Other
// threads (an HTTP request) only ever read such a copy, never the program's
// data sets or journal.
namespace monitor {

// A printer of the queue as the last pass found it.
struct PrinterState {
    QString name;
    bool ready = false;
    QString cause;  // why it is not ready, in Spanish ("sin papel"); empty when ready
};

// One of today's tickets, as the journal has it.
struct TicketRow {
    qint64 journalId = 0;
    QDateTime time;
    qint64 orderId = 0;
    QString orderNumber;
    QString printer;
    int pages = 0;
    bool printed = false;  // it came out (printed or reprinted)
    bool copy = false;     // a reprint
    QString outcome;       // as staff read it: "impreso", "reimpreso", "falló"...
    QString error;
    QString marked;         // "marcado", "SIN MARCAR", "-"
    QString backupPrinter;  // set when it went to the backup printer
    QString backupCause;    // why the main printer was passed over
};

// A message or error the program showed, newest first in the snapshot.
struct MessageRow {
    QDateTime time;
    QString text;
    bool error = false;
    int repeats = 1;
};

// Time from the database's event to the ticket that came out of it, as a
// Prometheus histogram: counts per upper bound, in seconds.
struct LatencyHistogram {
    static constexpr std::array<double, 9> kBounds{0.25, 0.5, 1, 2, 5, 10, 30, 60, 120};
    std::array<quint64, kBounds.size()> counts{};  // per bucket, not cumulative
    quint64 count = 0;                             // every observation, +Inf included
    double sum = 0;

    void observe(double seconds);
};

struct TicketCount {
    QString printer;
    QString outcome;  // a stable word for dashboards: "printed", "failed"...
    quint64 count = 0;
};

// Totals since the program started, for /metrics.
struct Counters {
    quint64 passes = 0;
    QList<TicketCount> tickets;
    quint64 journalErrors = 0;
    LatencyHistogram eventToTicket;

    void countTicket(const QString& printer, const QString& outcome);
};

struct Snapshot {
    // The station.
    QString server;
    QString company;
    QString prefix;
    QString queue;
    QString version;
    QDateTime started;  // when the program started
    std::chrono::seconds timerPeriod{30};

    // The last pass (lastPassEnd invalid: none ended yet).
    bool loggedIn = false;
    QDateTime lastPassEnd;
    std::chrono::milliseconds lastPassDuration{0};
    int ordersPending = 0;

    bool databaseReachable = false;
    QString databaseError;
    // Why the last pass broke off when it was not the database (a printer
    // that stopped answering mid-ticket); empty when it ended normally.
    QString lastPassFailure;

    QList<PrinterState> printers;  // every printer of the queue's format
    QList<TicketRow> today;        // newest first
    QList<MessageRow> messages;    // newest first, the latest few

    Counters counters;
};

// Today's tickets that came out, copies not counted.
int ticketsPrintedToday(const Snapshot& snapshot);

}  // namespace monitor
