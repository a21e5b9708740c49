/*
 * Writes lines to stderr with a journald priority prefix, but only when stderr is still the stream
 * that $JOURNAL_STREAM names. stderrIsJournal reads that variable and fstat's stderr, and
 * journalStreamIs compares the two "device:inode" pairs. journalPrefix turns the result into "<n>"
 * or nothing. journalLines gives each line its own prefix, and say adds "impcomanda: " and
 * flushes.
 */
#include "common/console.h"

#include <cstdio>

#include <QList>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace impc {
namespace {

bool stderrIsJournal() {
#ifdef Q_OS_UNIX
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    if (stream.isEmpty()) return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0) return false;
    return journalStreamIs(stream, quint64(info.st_dev), quint64(info.st_ino));
#else
    return false;
#endif
}

}  // namespace

bool journalStreamIs(const QByteArray& journalStream, quint64 device, quint64 inode) {
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2) return false;
    bool deviceRead = false;
    bool inodeRead = false;
    const quint64 streamDevice = parts[0].toULongLong(&deviceRead);
    const quint64 streamInode = parts[1].toULongLong(&inodeRead);
    return deviceRead && inodeRead && streamDevice == device && streamInode == inode;
}

QByteArray journalPrefix(Severity severity) {
    if (!stderrIsJournal()) return {};
    return '<' + QByteArray::number(int(severity)) + '>';
}

void say(Severity severity, const QString& text) {
    std::fputs(journalLines(severity, "impcomanda: " + text.toUtf8()).constData(), stderr);
    std::fflush(stderr);
}

QByteArray journalLines(Severity severity, const QByteArray& text) {
    const QByteArray prefix = journalPrefix(severity);
    QByteArray out;
    // A final newline is cut off first, so "a\nb\n" gives two lines, not a third empty one, and
    // each line ends in its own '\n'.
    for (const QByteArray& line : text.chopped(text.endsWith('\n') ? 1 : 0).split('\n'))
        out += prefix + line + '\n';
    return out;
}

}  // namespace impc
