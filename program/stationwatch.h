#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/backups.h"
#include "app/passrunner.h"
#include "monitor/listen.h"
#include "monitor/snapshot.h"
#include "monitor/status_server.h"
#include "monitor/systemd_notify.h"

namespace data {
class Tfdm;
}

namespace app {

class Tfimpcomanda;

// What a station tells the outside world, kept up to date from the window:
// systemd (READY once logged in and its first pass ended, a STATUS line after
// every pass, WATCHDOG while the window's thread is alive, STOPPING on a
// stop) and, when the station asks for it, the status server (page, health,
// metrics, reprints with the token). Lives on the window's thread; the
// server's threads only ever see the snapshots published here.
class StationWatch : public QObject {
    Q_OBJECT
public:
    // Whether a printer can print now: nullopt when ready, else the cause.
    using PrinterProbe = std::function<std::optional<QString>(const QString& printer)>;

    StationWatch(Tfimpcomanda& window, data::Tfdm& fdm, const QStringList& parameters,
                 PrinterProbe probe, BackupPrinters backups, QString defaultPrinter);
    ~StationWatch() override;

    // Serves the status page where `listen` says; false with the reason.
    bool serve(const monitor::ListenSettings& listen, QString* why);
    // The program is asked to stop.
    void stopping();
    // The port the page is served on (0: none).
    quint16 port() const;

private:
    void passEnded(const PassResult& result);
    void publish();
    void refreshTickets();
    void refreshPrinters();
    void refreshMessages();
    void answerReprint(qint64 entry, monitor::ReprintReply reply);

    Tfimpcomanda& window_;
    data::Tfdm& fdm_;
    PrinterProbe probe_;
    BackupPrinters backups_;
    QString defaultPrinter_;
    monitor::SystemdNotifier notifier_;
    std::unique_ptr<monitor::StatusServer> server_;
    monitor::Snapshot snapshot_;
    QTimer watchdog_;
    bool readySent_ = false;
    qint64 lastCounted_ = 0;            // the newest journal row counted in the metrics
    std::optional<QDateTime> eventAt_;  // the oldest event not yet answered by a ticket
    struct PendingReprint {
        qint64 entry = 0;
        std::optional<monitor::ReprintReply> reply;
    } reprint_;
};

}  // namespace app
