/*
 * Keeps one program per kitchen queue on a machine, using a flock(2) lock file named by a hash of
 * the station's database, prefix and queue. acquire checks the folder, opens the file and tries
 * the lock without waiting. On success it drops any lock held for another station and writes this
 * process's id into the file for a rival copy to read.
 */
#include "queuelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "app/printcycle.h"

namespace app {
namespace {

// When the server gives no database name, server and company are used instead. The parts are
// joined by newlines, so "srv:/x.fdb", prefix "A" and queue 3 become three lines. The SHA-1 of
// that text, in hex, is cut to its first 20 characters.
QString keyOf(const Station& station) {
    const QString database =
        station.database.isEmpty() ? station.server + u'\n' + station.company : station.database;
    const QByteArray name =
        (database + u'\n' + station.prefix + u'\n' + QString::number(station.queue)).toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(20));
}

qint64 pidIn(int fd) {
    char text[32] = {};
    // Reads at most 31 bytes so the buffer stays terminated; an empty file, or text that is not a
    // number, gives 0.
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

bool QueueLock::folderUsable(QString* why) {
    const QString dir = folder();
    // The folder is created first, so a missing folder fails only when it cannot be made.
    QDir().mkpath(dir);
    const QFileInfo info(dir);
    const char* problem = !info.exists()       ? "no existe y no se puede crear"
                          : !info.isDir()      ? "no es una carpeta"
                          : !info.isWritable() ? "no se puede escribir en ella"
                                               : nullptr;
    if (problem == nullptr) return true;
    *why = QStringLiteral(
               "la carpeta de bloqueos %1 (IMPCOMANDA_LOCK_DIR) %2: sin ella dos "
               "copias podrían imprimir la misma cola")
               .arg(dir, QLatin1String(problem));
    return false;
}

QueueLock::Result QueueLock::acquire(const Station& station, qint64* holder, QString* why) {
    const QString key = keyOf(station);
    // Asking again for the lock already held returns at once, without a second open.
    if (fd_ >= 0 && key == key_) return Result::Held;
    QString unusable;
    if (!folderUsable(&unusable)) {
        if (why) *why = unusable;
        return Result::Unusable;
    }
    const QByteArray path =
        QDir(folder()).filePath(QStringLiteral("impcomanda-%1.lock").arg(key)).toLocal8Bit();
    // Readable by all, so another user's copy can tell who holds it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A file made by another user may not be writable; flock still works on a read-only
    // descriptor, and only the id is not written.
    const int shared = fd >= 0 ? fd : ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (shared < 0) {
        if (why)
            *why = QStringLiteral("no se puede crear el bloqueo %1: %2")
                       .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
        return Result::Unusable;
    }
    if (::flock(shared, LOCK_EX | LOCK_NB) != 0) {
        if (holder) *holder = pidIn(shared);
        ::close(shared);
        return Result::Taken;
    }
    // The previous station's lock is let go only once the new one is held, so a refused switch
    // keeps the old queue guarded.
    release();
    fd_ = shared;
    key_ = key;
    if (fd >= 0) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.constData(), pid.size(), 0);
    }
    return Result::Held;
}

void QueueLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the descriptor lets go of the lock
    fd_ = -1;
    key_.clear();
}

}  // namespace app
