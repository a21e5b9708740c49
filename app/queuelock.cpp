#include "queuelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "app/printcycle.h"

namespace app {
namespace {

QString keyOf(const Station& station) {
    const QByteArray name = (station.server + u'\n' + station.company + u'\n' + station.prefix +
                             u'\n' + QString::number(station.queue))
                                .toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(20));
}

qint64 pidIn(int fd) {
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    return read > 0 ? QByteArray(text, int(read)).trimmed().toLongLong() : 0;
}

}  // namespace

QString QueueLock::folder() {
    const QString fromEnvironment = qEnvironmentVariable("IMPCOMANDA_LOCK_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    const QFileInfo runLock(QStringLiteral("/run/lock"));
    if (runLock.isDir() && runLock.isWritable()) return runLock.filePath();
    return QDir::tempPath();
}

bool QueueLock::acquire(const Station& station, qint64* holder) {
    const QString key = keyOf(station);
    if (fd_ >= 0 && key == key_) return true;
    QDir().mkpath(folder());
    const QByteArray path =
        QDir(folder()).filePath(QStringLiteral("impcomanda-%1.lock").arg(key)).toLocal8Bit();
    // Readable by all, so another user's copy can tell who holds it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int shared = fd >= 0 ? fd : ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (shared < 0) return true;  // no place for locks at all: never stop the kitchen for it
    if (::flock(shared, LOCK_EX | LOCK_NB) != 0) {
        if (holder) *holder = pidIn(shared);
        ::close(shared);
        return false;
    }
    release();
    fd_ = shared;
    key_ = key;
    if (fd >= 0) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.constData(), pid.size(), 0);
    }
    return true;
}

void QueueLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the descriptor lets go of the lock
    fd_ = -1;
    key_.clear();
}

}  // namespace app
