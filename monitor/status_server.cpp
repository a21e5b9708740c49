/*
 * Serves the station's status page, health check, metrics and reprint form over HTTP on httplib's
 * own threads, always from the last snapshot given to publish(). publish() swaps a shared pointer
 * under a mutex, so each request reads one whole snapshot even while a newer one arrives. A
 * pre-routing check answers unknown paths and wrong methods before any handler runs. A reprint
 * crosses to the program's thread through a queued Qt call. The request thread then blocks on a
 * condition shared through a Waits object until a ReprintReply stores the result, stop() sets
 * closing, or the timeout passes.
 */
#include "status_server.h"

#include <httplib.h>

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "monitor/health.h"
#include "monitor/metrics.h"
#include "monitor/status_page.h"

namespace monitor {

namespace detail {

// What the waiting requests share with the replies, which may outlive the
// server: one lock, one condition, and whether the server is closing.
struct Waits {
    // Guards `closing` and the `result` of every PendingReprint that points at this Waits.
    std::mutex mutex;
    std::condition_variable changed;
    // Set by stop() and cleared by start(); a waiting reprint checks it together with its own
    // result.
    bool closing = false;
};

// One per reprint request, held by the waiting request and by every copy of its ReprintReply. A
// reply that comes after the request stopped waiting still writes into live memory, and nobody
// reads it.
struct PendingReprint {
    std::shared_ptr<Waits> waits;
    std::optional<ReprintResult> result;
};

}  // namespace detail

ReprintReply::ReprintReply(std::shared_ptr<detail::PendingReprint> pending)
    : pending_(std::move(pending)) {}

// The first call wins: later calls see a result already stored and return under the lock without
// overwriting it. notify_all runs outside the lock because every waiter shares one condition.
void ReprintReply::operator()(const ReprintResult& result) const {
    if (!pending_) return;
    detail::Waits& waits = *pending_->waits;
    {
        const std::lock_guard lock(waits.mutex);
        if (pending_->result) return;
        pending_->result = result;
    }
    waits.changed.notify_all();
}

namespace {

// Small: the page, the checks and a reprint are all a request ever is.
constexpr std::size_t kPayloadLimit = 4096;
// Size of the pool handed to httplib in new_task_queue. The one-reprint gate in reprint() keeps at
// most one of these threads blocked on the program.
constexpr std::size_t kThreads = 4;

const char* const kText = "text/plain; charset=utf-8";
const char* const kHtml = "text/html; charset=utf-8";

struct Route {
    const char* path;
    const char* method;  // the one it answers; GET includes HEAD
};
// Used only by admit(), which answers any path not listed here with 404 before httplib's own
// routing.
constexpr Route kRoutes[] = {
    {"/", "GET"}, {"/healthz", "GET"}, {"/metrics", "GET"}, {"/reprint", "POST"}};

// Exact match only: "/healthz/" or "/?x=1" as a path finds nothing and gets 404.
const Route* routeOf(const std::string& path) {
    for (const Route& route : kRoutes)
        if (path == route.path) return &route;
    return nullptr;
}

// Takes as long for every wrong token of a length as for the right one, so
// timing tells nothing about how much of a guess was right.
bool sameToken(const QByteArray& given, const QByteArray& expected) {
    // A length mismatch starts the difference at 1, and the loop still runs over the whole
    // expected length. A shorter guess is padded with zeros. For example, given "ab" and expected
    // "abc", the difference starts at 1 and stays nonzero.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(expected[i] ^ (i < given.size() ? given[i] : 0));
    return difference == 0;
}

// application/x-www-form-urlencoded, first value of each name.
std::map<QByteArray, QByteArray> formFields(const std::string& body) {
    std::map<QByteArray, QByteArray> fields;
    for (QByteArray pair : QByteArray::fromStdString(body).split('&')) {
        // '+' becomes a space before percent-decoding, so "%2B" still decodes to a literal '+'.
        pair.replace('+', ' ');
        // With no '=', indexOf gives -1 and left(-1) is the whole pair: "id" alone is the name
        // "id" with an empty value.
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(pair.left(equals));
        const QByteArray value =
            equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        // emplace leaves an existing key alone, so "id=12&id=13" keeps 12.
        fields.emplace(name, value);
    }
    return fields;
}

std::optional<qint64> journalIdOf(const QByteArray& text) {
    // Only unsigned decimal digits, at most 18, so the number always fits in qint64. A sign or a
    // space is refused, and "0" or "000" is refused as non-positive.
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const qint64 id = text.toLongLong();
    return id > 0 ? std::optional(id) : std::nullopt;
}

// The returned pointer points into `snapshot`, so the caller must keep that snapshot alive while
// using it.
const TicketRow* ticketOf(const Snapshot& snapshot, qint64 journalId) {
    for (const TicketRow& row : snapshot.today)
        if (row.journalId == journalId) return &row;
    return nullptr;
}

void answerText(httplib::Response& response, int status, const QString& text) {
    response.status = status;
    // A newline is appended so that plain-text answers end their line in a terminal.
    response.set_content((text + QLatin1Char('\n')).toStdString(), kText);
}

void answerPage(httplib::Response& response, int status, const QByteArray& html) {
    response.status = status;
    // Every HTML answer carries the policy under which its inline style and script are allowed.
    response.set_header("Content-Security-Policy", contentSecurityPolicy().toStdString());
    response.set_content(html.toStdString(), kHtml);
}

// Spanish text for the errors httplib raises on its own; any other status becomes "error N".
QString plainReason(int status) {
    switch (status) {
        case 400:
            return QStringLiteral("petición mal formada");
        case 404:
            return QStringLiteral("no existe esta dirección");
        case 413:
            return QStringLiteral("petición demasiado larga");
        case 414:
            return QStringLiteral("dirección demasiado larga");
        default:
            return QStringLiteral("error %1").arg(status);
    }
}

}  // namespace

struct StatusServer::Private {
    explicit Private(Options o) : options(std::move(o)) {
        // A default clock, so that the handlers can always call options.clock() without a check.
        if (!options.clock) options.clock = [] { return QDateTime::currentDateTime(); };
    }

    // Copies the pointer under the lock. The request then owns that snapshot even if publish()
    // replaces it meanwhile.
    std::shared_ptr<const Snapshot> current() const {
        const std::lock_guard lock(snapshotMutex);
        return snapshot;
    }

    void configure();
    httplib::Server::HandlerResponse admit(const httplib::Request& request,
                                           httplib::Response& response) const;
    void reprint(const httplib::Request& request, httplib::Response& response);
    struct Answer {
        int status;  // 200 done, 500 failed, 503 cannot ask, 504 no answer in time
        QString text;
    };
    Answer askProgram(qint64 journalId);

    Options options;
    httplib::Server server;
    std::thread thread;
    // Written by start() and stop() and read by port() without a lock.
    std::atomic<int> boundPort{0};

    mutable std::mutex snapshotMutex;
    std::shared_ptr<const Snapshot> snapshot = std::make_shared<const Snapshot>();

    // Set by setReprintHandler() and read on server threads without a lock, which is why it must
    // be called before start().
    QObject* context = nullptr;
    ReprintHandler handler;
    std::shared_ptr<detail::Waits> waits = std::make_shared<detail::Waits>();
    // Gate for reprints: true while one request is inside askProgram().
    std::atomic<bool> reprintWaiting{false};

    // Set by the listening thread once it serves, so that stop() never comes
    // before the server could hear it.
    std::mutex startMutex;
    std::condition_variable started;
    bool serving = false;
};

// Handled ends the request with the answer written here; Unhandled lets httplib dispatch it to the
// handlers in configure(). For example, POST / gets 405 with "Allow: GET, HEAD", and GET /reprint
// gets 405 with "Allow: POST".
httplib::Server::HandlerResponse StatusServer::Private::admit(const httplib::Request& request,
                                                              httplib::Response& response) const {
    const Route* route = routeOf(request.path);
    if (!route) {
        answerText(response, 404, plainReason(404));
        return httplib::Server::HandlerResponse::Handled;
    }
    const bool get = request.method == "GET" || request.method == "HEAD";
    // HEAD is taken as GET, so that HEAD / passes where the route's method is GET.
    if (get ? std::strcmp(route->method, "GET") != 0 : request.method != route->method) {
        response.set_header("Allow", std::strcmp(route->method, "GET") == 0 ? "GET, HEAD" : "POST");
        answerText(
            response, 405,
            QStringLiteral("%1 no admite %2")
                .arg(QString::fromLatin1(route->path), QString::fromStdString(request.method)));
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void StatusServer::Private::configure() {
    // httplib calls this once serving begins, so it doubles as the signal start() waits for. The
    // pool it returns is owned by httplib.
    server.new_task_queue = [this] {
        {
            const std::lock_guard lock(startMutex);
            serving = true;
        }
        started.notify_all();
        return new httplib::ThreadPool(kThreads);
    };
    // SO_REUSEADDR for a quick restart, and not SO_REUSEPORT (httplib's
    // default): a second program on the same port must fail, not share it.
    server.set_socket_options([](socket_t socket) {
        const int on = 1;
#ifdef _WIN32
        // Windows' SO_REUSEADDR would let another program take the port over.
        ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof(on));
#else
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#endif
    });
    // A body over 4096 bytes is refused by httplib; the error handler below gives it a Spanish
    // text.
    server.set_payload_max_length(kPayloadLimit);
    // Short keep-alive and I/O limits bound how long one client can hold a pool thread.
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    // Added to every response, error answers included.
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Cache-Control", "no-store"},
                                {"Referrer-Policy", "no-referrer"},
                                {"X-Frame-Options", "DENY"}});
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return admit(request, response);
        });
    // Nothing of an exception's text goes out (httplib's own handler puts
    // it in a header).
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            answerText(response, 500, QStringLiteral("error interno"));
        });
    // Only fills in a body when none was written, as for errors httplib raises itself. Answers
    // from admit() and the handlers keep their own text.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            answerText(response, response.status, plainReason(response.status));
    });

    server.Get("/healthz", [this](const httplib::Request&, httplib::Response& response) {
        const Health health = healthOf(*current(), options.clock());
        // A failing health check answers 503, which a monitor can act on without parsing the line.
        answerText(response, health.ok() ? 200 : 503, health.line());
    });
    server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(metricsText(*current(), options.clock()).toStdString(),
                             "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        answerPage(response, 200,
                   statusPage(*current(), options.clock(), !options.token.isEmpty()));
    });
    server.Post("/reprint", [this](const httplib::Request& request, httplib::Response& response) {
        reprint(request, response);
    });
}

// Checks run in order: reprints off (403), wrong token (403), bad id (400), not among today's
// tickets (404), busy (503). The token is checked before the id, so a request without it learns
// nothing about which tickets exist.
void StatusServer::Private::reprint(const httplib::Request& request, httplib::Response& response) {
    const auto refuse = [&](int status, const QString& title, const QString& text) {
        answerPage(response, status, resultPage(title, text, false));
    };
    if (options.token.isEmpty())
        return refuse(
            403, QStringLiteral("Reimpresión desactivada"),
            QStringLiteral("Esta estación no tiene token_file: no reimprime desde aquí."));
    const auto fields = formFields(request.body);
    const auto token = fields.find("token");
    if (token == fields.end() || !sameToken(token->second, options.token))
        return refuse(403, QStringLiteral("Token incorrecto"),
                      QStringLiteral("El token no es el de esta estación."));
    const auto id = fields.find("id");
    const std::optional<qint64> journalId =
        id == fields.end() ? std::nullopt : journalIdOf(id->second);
    if (!journalId)
        return refuse(400, QStringLiteral("Comanda no válida"),
                      QStringLiteral("Falta el número de la comanda o no es un número."));
    // Held for the rest of the request, because `ticket` points into this snapshot.
    const std::shared_ptr<const Snapshot> now = current();
    const TicketRow* ticket = ticketOf(*now, *journalId);
    if (!ticket)
        return refuse(404, QStringLiteral("Comanda no encontrada"),
                      QStringLiteral("La comanda #%1 no está entre las de hoy.").arg(*journalId));

    // Falls back to the numeric order id when the ticket has no order number.
    const QString order =
        ticket->orderNumber.isEmpty() ? QString::number(ticket->orderId) : ticket->orderNumber;
    // One reprint waits for the program at a time: were its thread stuck,
    // waiting reprints would take every thread of the server, and the health
    // check that tells of it would go unanswered.
    bool idle = false;
    // Swaps false for true atomically; a second request arriving while one waits gets 503 at once
    // instead of a thread.
    if (!reprintWaiting.compare_exchange_strong(idle, true))
        return refuse(503, QStringLiteral("Reimpresión en curso"),
                      QStringLiteral("Ya hay una reimpresión esperando al programa; "
                                     "espere su resultado."));
    const Answer answer = askProgram(*journalId);
    // Cleared on every outcome of askProgram(): result, closing or timeout.
    reprintWaiting = false;
    const QString title = answer.status == 200
                              ? QStringLiteral("Copia del pedido %1").arg(order)
                              : QStringLiteral("No se reimprimió el pedido %1").arg(order);
    answerPage(response, answer.status, resultPage(title, answer.text, answer.status == 200));
}

// Hands the id to the program's thread and waits for its answer, the server
// closing, or the time limit.
StatusServer::Private::Answer StatusServer::Private::askProgram(qint64 journalId) {
    auto pending = std::make_shared<detail::PendingReprint>();
    // Shares the server's Waits, so stop() wakes this wait too.
    pending->waits = waits;
    const ReprintReply reply(pending);
    // A copy, so the queued call keeps its own handler.
    const ReprintHandler program = handler;
    // False when there is no context or handler, or when invokeMethod refuses. The request then
    // gets 503 without waiting at all.
    const bool queued = context && program &&
                        QMetaObject::invokeMethod(
                            context,
                            [program, journalId, reply] {
                                // Nothing may leave a handler through Qt's event loop.
                                try {
                                    program(journalId, reply);
                                } catch (const std::exception& error) {
                                    reply({false, QString::fromUtf8(error.what())});
                                }
                            },
                            Qt::QueuedConnection);
    if (!queued) return {503, QStringLiteral("El programa no reimprime desde esta página.")};

    std::unique_lock lock(waits->mutex);
    // The predicate guards against spurious wakeups. After options.reprintTimeout (60 s by
    // default) the request gives up, while `pending` stays alive in the reply copies.
    waits->changed.wait_for(lock, options.reprintTimeout,
                            [&] { return pending->result.has_value() || waits->closing; });
    // The result is checked before `closing`, so a reply that arrived just as stop() began is
    // still reported. done gives 200, otherwise 500.
    if (pending->result) return {pending->result->done ? 200 : 500, pending->result->text};
    if (waits->closing) return {503, QStringLiteral("El programa se está cerrando.")};
    return {504, QStringLiteral("El programa no confirmó la copia a tiempo; mire la lista en un "
                                "momento antes de pedirla otra vez.")};
}

StatusServer::StatusServer(Options options) : d(std::make_unique<Private>(std::move(options))) {
    // The routes and limits are set here, before any start().
    d->configure();
}

StatusServer::~StatusServer() {
    // Waiting reprints are answered and the thread joined before Private is destroyed.
    stop();
}

// Not locked: must come before start(), while no server thread reads these.
void StatusServer::setReprintHandler(QObject* context, ReprintHandler handler) {
    d->context = context;
    d->handler = std::move(handler);
}

bool StatusServer::start(QString* why) {
    // A second start() while running succeeds without touching `why`.
    if (running()) return true;
    const std::string host = d->options.address.toString().toStdString();
    int port = d->options.port;
    // Cleared so that a failure leaves no stale errno in the message; only an errno set by binding
    // is reported.
    errno = 0;
    if (port == 0)
        port = d->server.bind_to_any_port(host);
    else if (!d->server.bind_to_port(host, port))
        port = -1;
    if (port <= 0) {
        // IPv6 addresses are bracketed so the ":port" that follows stays readable, e.g.
        // "[::1]:8631".
        const QString address = d->options.address.protocol() == QAbstractSocket::IPv6Protocol
                                    ? QStringLiteral("[%1]").arg(d->options.address.toString())
                                    : d->options.address.toString();
        *why = QStringLiteral("no se puede escuchar en %1:%2%3")
                   .arg(address, QString::number(d->options.port),
                        errno ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))
                              : QString());
        return false;
    }
    d->boundPort = port;
    {
        const std::lock_guard lock(d->waits->mutex);
        // Reset after an earlier stop(), so that reprints wait again.
        d->waits->closing = false;
    }
    {
        const std::lock_guard lock(d->startMutex);
        // Reset so the wait below waits for this thread's signal, not an earlier run's.
        d->serving = false;
    }
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    std::unique_lock lock(d->startMutex);
    // Returns only once new_task_queue has run, so an immediate stop() reaches a server already
    // listening.
    d->started.wait(lock, [this] { return d->serving; });
    return true;
}

void StatusServer::stop() {
    // Safe to call twice or before start(): with no thread there is nothing to stop.
    if (!d->thread.joinable()) return;
    {
        const std::lock_guard lock(d->waits->mutex);
        // Set before server.stop() so that a reprint blocked in askProgram() wakes with 503.
        // Otherwise join() could wait up to reprintTimeout for its thread.
        d->waits->closing = true;
    }
    d->waits->changed.notify_all();
    d->server.stop();
    // Waits for the listening thread, and with it the requests in hand.
    d->thread.join();
    d->boundPort = 0;
}

bool StatusServer::running() const {
    // True from a successful start() until stop() joins the thread.
    return d->thread.joinable();
}

quint16 StatusServer::port() const {
    return quint16(d->boundPort.load());
}

void StatusServer::publish(Snapshot snapshot) {
    // Built outside the lock to keep the critical section short.
    auto fresh = std::make_shared<const Snapshot>(std::move(snapshot));
    const std::lock_guard lock(d->snapshotMutex);
    // `fresh` now holds the old snapshot and is destroyed after the lock is released. That only
    // frees the snapshot if no request still holds it.
    d->snapshot.swap(fresh);
}

}  // namespace monitor
