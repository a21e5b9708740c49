/*
 * Keeps a monitor::Snapshot of the station current from the window's signals, and publishes it to
 * systemd and, once serve succeeds, to the status server. The constructor fills what is known
 * before login and wires up login, pass, ready-item and reprint signals. After every pass,
 * passEnded recounts the journal's tickets, probes the printer chain and copies the message box,
 * then publishes. A reprint asked for through the server is handed to the window and answered when
 * reprintEnded reports the same journal entry.
 */
#include "program/stationwatch.h"

#include "app/lookupcombo.h"
#include "app/reprint.h"
#include "app/tfimpcomanda.h"
#include "data/clock.h"
#include "data/journal.h"
#include "data/tfdm.h"
#include "monitor/health.h"

namespace app {
namespace {

// A reprint, or an entry with no recorded marking, shows "-". Otherwise the text tells whether the
// order was marked.
QString markedText(const data::JournalEntry& entry) {
    if (entry.kind == data::JournalEntry::Kind::Reprint || !entry.marked)
        return QStringLiteral("-");
    return *entry.marked ? QStringLiteral("marcado") : QStringLiteral("SIN MARCAR");
}

monitor::TicketRow rowOf(const data::JournalEntry& e) {
    monitor::TicketRow row;
    row.journalId = e.id;
    row.time = e.started;
    row.orderId = e.orderId;
    row.orderNumber = e.orderNumber;
    row.printer = e.printer;
    row.pages = e.pages;
    row.printed = e.outcome == data::JournalEntry::Outcome::Printed;
    row.copy = e.kind == data::JournalEntry::Kind::Reprint;
    row.outcome = outcomeText(e);
    row.error = e.error;
    row.marked = markedText(e);
    // Backup fields are filled only when the entry records a cause. In that case printerAsked is
    // the printer the ticket was meant for, and printer is the one that printed it.
    if (!e.backupCause.isEmpty()) {  // printed in place of the printer it was meant for
        row.backupPrinter = e.printerAsked;
        row.backupCause = e.backupCause;
    }
    return row;
}

}  // namespace

StationWatch::StationWatch(Tfimpcomanda& window, data::Tfdm& fdm, const QStringList& parameters,
                           PrinterProbe probe, BackupPrinters backups, QString defaultPrinter)
    : window_(window),
      fdm_(fdm),
      probe_(std::move(probe)),
      backups_(std::move(backups)),
      defaultPrinter_(std::move(defaultPrinter)),
      notifier_(monitor::SystemdNotifier::fromEnvironment()) {
    snapshot_.version = QStringLiteral(IMPC_VERSION);
    snapshot_.started = data::clock::now();
    // The timer's milliseconds become whole seconds, never below one: 500 ms gives 1 s and 2500 ms
    // gives 2 s.
    snapshot_.timerPeriod = std::chrono::seconds(std::max(1, window.Timer1.interval() / 1000));
    // The indices follow parametersOf. Index 2 is the password and is never stored. With fewer
    // than six parameters these fields stay empty until `connected` fills server and company.
    if (parameters.size() >= 6) {
        snapshot_.server = parameters[0];
        snapshot_.company = parameters[3];
        snapshot_.prefix = parameters[4];
        snapshot_.queue = parameters[5];
    }
    connect(&window, &Tfimpcomanda::connected, this, [this] {
        snapshot_.loggedIn = true;
        snapshot_.databaseReachable = true;
        snapshot_.databaseError.clear();
        snapshot_.server = window_.session().server();
        snapshot_.company = window_.session().company();
        publish();
    });
    connect(&window, &Tfimpcomanda::loginFailed, this, [this](const QString& why) {
        snapshot_.loggedIn = false;
        snapshot_.databaseReachable = false;
        snapshot_.databaseError = why;
        refreshMessages();
        publish();
    });
    connect(&window, &Tfimpcomanda::passEnded, this, &StationWatch::passEnded);
    // Only the first event since the last measured pass is kept, so latency runs from the oldest
    // unanswered event.
    connect(&window.readyEvents(), &ReadyItemEvents::itemReady, this, [this] {
        if (!eventAt_) eventAt_ = data::clock::now();
    });
    connect(&window, &Tfimpcomanda::reprintEnded, this,
            [this](qint64 entry, bool printed, const QString& text) {
                // A reprintEnded for another entry, such as one started with F5, or one arriving
                // when nothing is pending, is ignored.
                if (!reprint_.reply || reprint_.entry != entry) return;
                (*reprint_.reply)({printed, text});
                reprint_ = {};
            });
    // The watchdog runs only when the notifier reports an interval; its count is passed to QTimer
    // as milliseconds.
    if (const auto interval = notifier_.watchdogInterval()) {
        connect(&watchdog_, &QTimer::timeout, this, [this] { notifier_.watchdog(); });
        watchdog_.start(int(interval->count()));
    }
    // Publishing once here gives systemd a status line before the first login or pass.
    publish();
}

StationWatch::~StationWatch() {
    if (server_) server_->stop();
}

bool StationWatch::serve(const monitor::ListenSettings& listen, QString* why) {
    monitor::StatusServer::Options options;
    options.address = listen.address;
    options.port = listen.port;
    options.token = listen.token;
    options.clock = [] { return data::clock::now(); };
    server_ = std::make_unique<monitor::StatusServer>(options);
    server_->setReprintHandler(this, [this](qint64 entry, monitor::ReprintReply reply) {
        answerReprint(entry, std::move(reply));
    });
    // On failure the server is dropped, so port() returns 0 and publish() skips it.
    if (!server_->start(why)) {
        server_.reset();
        return false;
    }
    fdm_.journal.log(QStringLiteral("página de estado en http://%1/").arg(listen.text()));
    publish();
    return true;
}

quint16 StationWatch::port() const {
    return server_ ? server_->port() : 0;
}

void StationWatch::stopping() {
    notifier_.stopping();
    if (server_) server_->stop();
}

// The copy goes through the window, as F5's does: now when the window is
// idle, after the pass in hand otherwise; reprintEnded answers.
void StationWatch::answerReprint(qint64 entry, monitor::ReprintReply reply) {
    // A new request replaces whatever reply was pending.
    reprint_ = {entry, std::move(reply)};
    window_.requestReprint(entry, {});
    // requestReprint may emit reprintEnded before returning, which clears reprint_. A request
    // still pending while the window is Closed is answered here with a failure.
    if (reprint_.reply && window_.state() == WindowState::Closed) {
        (*reprint_.reply)({false, QStringLiteral("el programa se está cerrando")});
        reprint_ = {};
    }
}

void StationWatch::passEnded(const PassResult& result) {
    monitor::Counters& counters = snapshot_.counters;
    ++counters.passes;
    // A pass with a journal error adds one to the count, however many rows failed.
    if (!result.counts.journalError.isEmpty()) ++counters.journalErrors;
    snapshot_.loggedIn = window_.session().connected();
    // The last known prefix is kept when the combo shows nothing.
    snapshot_.prefix =
        window_.Prefijo->shownText().isEmpty() ? snapshot_.prefix : window_.Prefijo->shownText();
    snapshot_.lastPassEnd = result.ended;
    // A pass whose end precedes its start counts as lasting 0 ms.
    snapshot_.lastPassDuration =
        std::chrono::milliseconds(std::max<qint64>(0, result.started.msecsTo(result.ended)));
    const PassCounts& c = result.counts;
    // Orders still waiting after the pass, clamped at zero. For example, pending 5, printed 2,
    // markedOnly 1 and cancelled 0 gives 2.
    snapshot_.ordersPending = std::max(0, c.pending - c.printed - c.markedOnly - c.cancelled);
    // A database failure goes to databaseError and clears lastPassFailure; any other failure goes
    // to lastPassFailure instead.
    snapshot_.databaseReachable = !result.databaseFailed;
    snapshot_.databaseError = result.databaseFailed ? result.failure : QString();
    snapshot_.lastPassFailure = result.databaseFailed ? QString() : result.failure;
    // From the database's word that an item is ready to the tickets of the
    // pass it started.
    if (eventAt_ && *eventAt_ <= result.started) {
        for (int i = 0; i < c.printed; ++i)
            counters.eventToTicket.observe(eventAt_->msecsTo(result.ended) / 1000.0);
        eventAt_.reset();
    }
    refreshTickets();
    refreshPrinters();
    refreshMessages();
    publish();
    // READY goes out after the first pass that ends logged in. If ready() returns false, it is
    // tried again after the next pass.
    if (!readySent_ && snapshot_.loggedIn) readySent_ = notifier_.ready();
}

void StationWatch::refreshTickets() {
    // Today's rows are rebuilt from the journal on every pass; the counters, by contrast, only
    // grow.
    const QList<data::JournalEntry> today = fdm_.journal.jobsOf(data::clock::now().date());
    snapshot_.today.clear();
    qint64 newest = lastCounted_;
    for (const data::JournalEntry& e : today) {
        snapshot_.today.append(rowOf(e));
        // Only finished entries above lastCounted_ add to the metrics. The highest such id becomes
        // the new mark, so a later pass does not count them again.
        if (e.id > lastCounted_ && e.ended.isValid()) {
            snapshot_.counters.countTicket(e.printer, data::outcomeName(e.outcome));
            newest = std::max(newest, e.id);
        }
    }
    lastCounted_ = newest;
}

// The printer the queue's format maps to, and the backups behind it.
void StationWatch::refreshPrinters() {
    const QString mapped = window_.passRunner().mappedPrinter();
    // The station's default printer stands in when the queue's format maps to none.
    std::optional<QString> printer = mapped.isEmpty() ? defaultPrinter_ : mapped;
    snapshot_.printers.clear();
    // The chain follows each printer's backup in turn. The cap of eight entries also ends a chain
    // whose backups loop back on themselves.
    while (printer && snapshot_.printers.size() < 8) {
        const std::optional<QString> problem = probe_(*printer);
        // A printer is shown ready exactly when the probe returns nullopt; otherwise the probe's
        // text is its cause.
        snapshot_.printers.append({*printer, !problem, problem.value_or(QString())});
        printer = backups_.backupOf(*printer);
    }
}

void StationWatch::refreshMessages() {
    snapshot_.messages.clear();
    for (const MessageWindow::Entry& e : window_.errorBox().entries())
        snapshot_.messages.append({e.last, e.text, e.error, e.count});
}

void StationWatch::publish() {
    // The server gets the snapshot only while serving, but systemd gets the status line every
    // time.
    if (server_) server_->publish(snapshot_);
    notifier_.status(monitor::statusLine(snapshot_));
}

}  // namespace app
