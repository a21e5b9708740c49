#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

namespace monitor {

// Tells systemd how the station is doing, over the datagram protocol of
// sd_notify(3): READY=1 once it prints, STATUS= after every pass, WATCHDOG=1
// while its main thread lives, STOPPING=1 when asked to stop. The protocol is
// a stable, documented one-datagram affair, so it is written here rather than
// linking libsystemd: nothing more to install, and a test can stand in for
// systemd with a socket of its own. Without $NOTIFY_SOCKET (not a service of
// Type=notify, or not Linux) every call does nothing.
class SystemdNotifier {
public:
    // Reads $NOTIFY_SOCKET, $WATCHDOG_USEC and $WATCHDOG_PID.
    static SystemdNotifier fromEnvironment();

    bool enabled() const { return !socketPath_.isEmpty(); }

    // How often to send WATCHDOG=1: half the unit's WatchdogSec, when the
    // watchdog is meant for this process; nullopt without one.
    std::optional<std::chrono::milliseconds> watchdogInterval() const { return watchdogInterval_; }

    bool ready() const { return send("READY=1"); }
    // One line; line breaks become spaces, since a new line starts a new
    // assignment.
    bool status(const QString& line) const;
    bool watchdog() const { return send("WATCHDOG=1"); }
    bool stopping() const { return send("STOPPING=1"); }

    // Sends newline-separated assignments as one datagram; false (with
    // lastError()) when it could not, true when there is no socket to send to.
    bool send(const QByteArray& assignments) const;
    QString lastError() const { return lastError_; }

private:
    QByteArray socketPath_;  // '@' first: Linux's abstract namespace
    std::optional<std::chrono::milliseconds> watchdogInterval_;
    mutable QString lastError_;
};

// Half of `usec` (WATCHDOG_USEC) when `pid` (WATCHDOG_PID) is empty or
// `ownPid`; nullopt when the values say no watchdog is meant for us.
std::optional<std::chrono::milliseconds> watchdogIntervalOf(const QByteArray& usec,
                                                            const QByteArray& pid, qint64 ownPid);

}  // namespace monitor
