/*
 * Supplies fixed data and a raw HTTP client for the monitor tests. station() fills a Snapshot
 * measured from today's noon. request() builds the request text, and exchange() writes it to a
 * loopback socket. exchange() then keeps appending what arrives and hands the whole buffer to
 * parsed() until the answer is complete or the peer has closed.
 */
#include "monitor_kit.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <optional>

#include "wait.h"

namespace monitorkit {

QDateTime noon() {
    // Today's date at 12:00:00, so every derived time is fixed within the day.
    return QDateTime(QDate::currentDate(), QTime(12, 0));
}

monitor::Snapshot station() {
    monitor::Snapshot s;
    s.server = QStringLiteral("shop:/srv/vemtrax");
    s.company = QStringLiteral("01");
    s.prefix = QStringLiteral("CO");
    s.queue = QStringLiteral("1");
    s.version = QStringLiteral("0.1");
    // Three hours before noon, which is 09:00.
    s.started = noon().addSecs(-3 * 3600);
    s.loggedIn = true;
    s.lastPassEnd = noon();
    s.lastPassDuration = std::chrono::milliseconds(1250);
    s.ordersPending = 2;
    s.databaseReachable = true;
    s.printers = {{QStringLiteral("Cocina"), true, {}}, {QStringLiteral("Barra"), true, {}}};

    monitor::TicketRow printed;
    printed.journalId = 41;
    printed.time = noon().addSecs(-600);
    printed.orderId = 1042;
    printed.orderNumber = QStringLiteral("A-1042");
    printed.printer = QStringLiteral("Cocina");
    printed.pages = 1;
    printed.printed = true;
    printed.outcome = QStringLiteral("impreso");
    printed.marked = QStringLiteral("marcado");
    // Copied from printed, so it keeps printed = true, "impreso" and "marcado"; only the fields
    // below differ.
    monitor::TicketRow backup = printed;
    backup.journalId = 42;
    backup.time = noon().addSecs(-300);
    backup.orderId = 1043;
    backup.orderNumber = QStringLiteral("A-1043");
    backup.printer = QStringLiteral("Barra");
    backup.pages = 2;
    backup.backupPrinter = QStringLiteral("Barra");
    backup.backupCause = QStringLiteral("Cocina: sin papel");
    // Also copied from printed, so it keeps printer Cocina and one page.
    monitor::TicketRow failed = printed;
    failed.journalId = 43;
    failed.time = noon().addSecs(-60);
    failed.orderId = 1044;
    failed.orderNumber = QStringLiteral("A-1044");
    failed.printed = false;
    failed.outcome = QStringLiteral("falló");
    failed.error = QStringLiteral("La impresora Cocina no responde");
    failed.marked = QStringLiteral("-");
    // Newest first: 11:59, 11:55, 11:50.
    s.today = {failed, backup, printed};

    // Two messages, at 11:59 and 11:10 (3000 s before noon).
    s.messages = {
        {noon().addSecs(-60), QStringLiteral("La impresora Cocina no responde"), true, 3},
        {noon().addSecs(-3000), QStringLiteral("Conectado a shop:/srv/vemtrax"), false, 1}};

    s.counters.passes = 360;
    // One printed ticket each for Cocina and Barra, and one failed ticket for Cocina.
    s.counters.countTicket(QStringLiteral("Cocina"), QStringLiteral("printed"));
    s.counters.countTicket(QStringLiteral("Barra"), QStringLiteral("printed"));
    s.counters.countTicket(QStringLiteral("Cocina"), QStringLiteral("failed"));
    s.counters.eventToTicket.observe(0.4);
    s.counters.eventToTicket.observe(1.5);
    return s;
}

namespace {

// The answer in `received`, once it is whole: its headers and as many bytes
// of body as Content-Length says (none for a HEAD).
std::optional<HttpAnswer> parsed(const QByteArray& received, bool head, bool closed) {
    // Until the blank line that ends the headers arrives, nothing can be judged whole.
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    HttpAnswer answer;
    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    // A first line that is not an HTTP/1.x status gives an answer with status 0, which still ends
    // the wait in exchange.
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) return HttpAnswer{};
    answer.status = statusLine[1].toInt();
    // Lines were split on '\n' only, so trimmed() drops the trailing '\r'. Lines with no colon
    // after the first character are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                  lines[i].mid(colon + 1).trimmed());
    }
    answer.body = received.mid(end + 4);
    // A missing Content-Length gives -1, meaning the body runs until the server closes; a HEAD
    // expects none.
    const qsizetype length = head ? 0 : answer.headers.value("content-length", "-1").toLongLong();
    // With Content-Length 5 and 3 bytes received, it waits for more while the socket is open. Once
    // the socket is closed, it returns those 3 bytes as they are.
    if (length >= 0 && answer.body.size() >= length)
        answer.body.truncate(length);
    else if (!closed)
        return std::nullopt;
    return answer;
}

}  // namespace

HttpAnswer exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A connection that does not succeed within 10 s yields status 0.
    if (!socket.waitForConnected(10000)) return {};
    socket.write(request);

    // Reads until the answer is whole or the server closed, at most a minute.
    const bool head = request.startsWith("HEAD ");
    QByteArray received;
    std::optional<HttpAnswer> answer;
    waitFor(
        [&] {
            received += socket.readAll();
            const bool closed = socket.state() == QAbstractSocket::UnconnectedState;
            answer = parsed(received, head, closed);
            // A closed socket ends the wait even when the answer is incomplete.
            return answer || closed;
        },
        60000);
    // A timeout, or a close before the headers were whole, gives status 0.
    return answer.value_or(HttpAnswer{});
}

QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                   const QByteArray& contentType) {
    QByteArray text =
        method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // Every POST gets the content headers, so an empty POST carries Content-Length: 0.
    // request("GET", "/") gives just the three header lines and the blank line.
    if (!body.isEmpty() || method == "POST")
        text += "Content-Type: " + contentType +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

}  // namespace monitorkit
