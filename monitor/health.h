#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "monitor/snapshot.h"

namespace monitor {

// Whether tickets are coming out, as a supervisor asks it: the last pass
// ended within two timer periods, the database answers and every printer of
// the queue is ready. Otherwise the causes, in Spanish, most basic first.
struct Health {
    QStringList causes;

    bool ok() const { return causes.isEmpty(); }
    // The causes as one line ("Cocina: sin papel; sin pasada desde hace 95 s"),
    // "ok" when there are none.
    QString line() const;
};

Health healthOf(const Snapshot& snapshot, const QDateTime& now);

// One Spanish line for `systemctl status` (systemd's STATUS=), composed after
// a pass: the queue, today's tickets, the last pass and whatever keeps tickets
// from coming out, e.g.
// "cola 1 CO: 42 comandas hoy, última pasada 20:01:08, Cocina: sin papel".
QString statusLine(const Snapshot& snapshot);

// A text from outside (a driver's error) fit for one line: whitespace and
// line breaks collapsed, cut at `limit` characters with an ellipsis.
QString oneLine(const QString& text, int limit = 160);

}  // namespace monitor
