#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>

#include "monitor/snapshot.h"

// What the monitor suites share: a station's snapshot as after a pass, and a
// raw HTTP exchange over a real socket.
namespace monitorkit {

// Now, to the second: what every snapshot and check is measured from.
QDateTime noon();

// Station "cola 1 CO" on shop:/srv/vemtrax, company 01, a pass that ended at
// noon, the database answering, printers Cocina and Barra ready, three
// tickets today (one failed) and two messages.
monitor::Snapshot station();

struct HttpAnswer {
    int status = 0;                        // 0: no answer
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

// Sends `request` as it is to 127.0.0.1:`port` and reads until the server
// closes, running the event loop meanwhile (a reprint's handler runs on this
// thread).
HttpAnswer exchange(quint16 port, const QByteArray& request);

// A request with "Connection: close" and, for a body, its length.
QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                   const QByteArray& contentType = "application/x-www-form-urlencoded");

}  // namespace monitorkit
