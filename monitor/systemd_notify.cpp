#include "systemd_notify.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace monitor {

std::optional<std::chrono::milliseconds> watchdogIntervalOf(const QByteArray& usec,
                                                            const QByteArray& pid, qint64 ownPid) {
    bool numeric = false;
    const qulonglong micro = usec.toULongLong(&numeric);
    if (!numeric || micro == 0) return std::nullopt;
    if (!pid.isEmpty()) {
        const qint64 meant = pid.toLongLong(&numeric);
        if (!numeric || meant != ownPid) return std::nullopt;
    }
    // At least a millisecond, so that a timer never spins.
    return std::chrono::milliseconds(std::max<qulonglong>(micro / 2000, 1));
}

SystemdNotifier SystemdNotifier::fromEnvironment() {
    SystemdNotifier notifier;
#ifdef Q_OS_LINUX
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    if (path.startsWith('/') || path.startsWith('@')) notifier.socketPath_ = path;
    notifier.watchdogInterval_ =
        watchdogIntervalOf(qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"), ::getpid());
#endif
    return notifier;
}

bool SystemdNotifier::status(const QString& line) const {
    QString flat = line;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return send("STATUS=" + flat.toUtf8());
}

bool SystemdNotifier::send(const QByteArray& assignments) const {
    if (!enabled()) return true;
#ifdef Q_OS_LINUX
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(socketPath_.size()) >= sizeof(address.sun_path)) {
        lastError_ = QStringLiteral("NOTIFY_SOCKET demasiado largo");
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.constData(), std::size_t(socketPath_.size()));
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    // An abstract name is as long as it is, without a terminating zero.
    const auto length =
        socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(socketPath_.size()) +
                  (socketPath_.startsWith('@') ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A local datagram socket blocks its sender while the reader's queue is
    // full: a watcher that stops reading must never stop the kitchen's
    // tickets, so a notification that does not fit now is dropped and said.
    const ssize_t sent =
        ::sendto(fd, assignments.constData(), std::size_t(assignments.size()),
                 MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), length);
    const int error = errno;
    ::close(fd);
    if (sent != ssize_t(assignments.size())) {
        lastError_ = QStringLiteral("no se pudo avisar a systemd por %1: %2")
                         .arg(QString::fromLocal8Bit(socketPath_),
                              QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    return true;
#else
    return true;
#endif
}

}  // namespace monitor
