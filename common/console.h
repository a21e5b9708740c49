#pragma once

#include <QByteArray>
#include <QString>

namespace impc {

// How grave a line on stderr is, as syslog numbers it.
enum class Severity { Error = 3, Warning = 4, Information = 6 };

// What to put before a line on stderr so that journald files it with its
// priority ("<3>" for an error): only when stderr goes to the journal, which
// systemd says in $JOURNAL_STREAM (the device and inode of that stream, so
// a stderr redirected since then gets no prefix). Empty otherwise, so a
// terminal or a log file never shows the numbers.
QByteArray journalPrefix(Severity severity);

// `text` ready for stderr: every line prefixed (journald files each line on
// its own, so a continuation line without one would be mere information),
// ending with a line end.
QByteArray journalLines(Severity severity, const QByteArray& text);

// The one way the program writes a line to stderr: "impcomanda: " and the
// text, with journald's priority when stderr goes to the journal, so that
// `journalctl -p warning` shows exactly the faults.
void say(Severity severity, const QString& text);

// Whether $JOURNAL_STREAM ("device:inode") names the stream with these.
bool journalStreamIs(const QByteArray& journalStream, quint64 device, quint64 inode);

}  // namespace impc
