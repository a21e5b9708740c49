#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "monitor/snapshot.h"

class QObject;

namespace monitor {

struct ReprintResult {
    bool done = false;
    QString text;  // what to tell whoever asked: "Copia de la comanda #12 en Cocina", the error
};

namespace detail {
struct PendingReprint;
}

// How the program answers one reprint asked from the page. Copyable; call it
// once, from any thread, whenever the copy came out or could not: a request
// no longer waiting (it timed out, the server stopped) ignores it.
class ReprintReply {
public:
    explicit ReprintReply(std::shared_ptr<detail::PendingReprint> pending);
    void operator()(const ReprintResult& result) const;

private:
    std::shared_ptr<detail::PendingReprint> pending_;
};

// Prints the COPY of journal entry `journalId`, as F5 does. Runs on the
// thread of the context object given with it; it receives nothing from the
// request but the id, already known to be one of today's tickets.
using ReprintHandler = std::function<void(qint64 journalId, ReprintReply reply)>;

// The station's HTTP server: GET / (the page), GET /healthz, GET /metrics and
// POST /reprint, answered on the server's own threads from the last snapshot
// published. Nothing a request sends reaches the program but a reprint's
// journal id, and only with the right token.
class StatusServer {
public:
    struct Options {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 port = 8631;  // 0: any free port (see port())
        QByteArray token;     // empty: reprints refused
        std::chrono::milliseconds reprintTimeout{std::chrono::seconds(60)};
        // Called on the server's threads; QDateTime::currentDateTime when unset.
        std::function<QDateTime()> clock;
    };

    explicit StatusServer(Options options);
    ~StatusServer();  // stops
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Before start(). `context` must outlive the server (stop it first).
    void setReprintHandler(QObject* context, ReprintHandler handler);

    // Listens and serves on threads of its own; false with the reason in
    // Spanish ("no se puede escuchar en 127.0.0.1:8631: ...").
    bool start(QString* why);
    // Answers the reprints still waiting ("el programa se está cerrando"),
    // then stops listening and waits for the requests in hand.
    void stop();
    bool running() const;
    quint16 port() const;

    // Replaces what requests are answered from. Any thread.
    void publish(Snapshot snapshot);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace monitor
