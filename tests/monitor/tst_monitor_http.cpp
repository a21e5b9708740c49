// The status server over real sockets on an ephemeral loopback port: what
// each path answers, what it refuses, and a reprint handed to this (the
// program's) thread and answered once it said done.
#include <QTest>
#include <QtTest>
#include <optional>

#include "monitor/status_server.h"
#include "monitor_kit.h"
#include "suite_main.h"
#include "wait.h"

using monitorkit::exchange;
using monitorkit::noon;
using monitorkit::request;

namespace {

const QByteArray kToken("R4nd0m-t0ken-of-24-chars");

// A server on a free port, answering from station() at noon and five
// seconds, with reprints going to `program` on this thread.
struct Served {
    // Port 0 lets the system pick a free port, which server.port() then reports to every request.
    // The timeout is how long a reprint waits for the program's reply; reprintWithoutAnswer passes
    // 200 ms to reach the 504. The clock always reads noon plus five seconds, so a pass that ended
    // at noon minus 300 s is reported as 305 s old.
    explicit Served(QByteArray token = kToken,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60))
        : server({QHostAddress::LocalHost, 0, std::move(token), timeout,
                  [] { return noon().addSecs(5); }}) {
        // Every reprint the server hands over is first recorded in asked and then passed to
        // onAsked. Because onAsked is a replaceable member, a test can change how the program
        // answers after construction, as reprintAnsweredLater does.
        server.setReprintHandler(&program, [this](qint64 id, monitor::ReprintReply reply) {
            asked.append(id);
            onAsked(reply);
        });
        // With answer set, the reply goes back at once. Without it, the reply is parked in pending
        // so the test decides when, or whether, to answer.
        onAsked = [this](const monitor::ReprintReply& reply) {
            if (answer)
                reply(*answer);
            else
                pending.append(reply);
        };
        // Publishing before start means the very first request already finds a snapshot to answer
        // from.
        server.publish(monitorkit::station());
        QString why;
        // A failed start leaves started false and prints the reason as a warning; each test checks
        // started before sending anything.
        started = server.start(&why);
        if (!started) qWarning("%s", qPrintable(why));
    }
    monitorkit::HttpAnswer get(const QByteArray& target) {
        return exchange(server.port(), request("GET", target));
    }
    monitorkit::HttpAnswer reprint(const QByteArray& form) {
        return exchange(server.port(), request("POST", "/reprint", form));
    }

    // Members are built in declaration order and destroyed in reverse, so program, the context
    // object of the reprint handler, outlives the server.
    QObject program;
    monitor::StatusServer server;
    bool started = false;
    QList<qint64> asked;                           // the ids the program was asked to reprint
    std::optional<monitor::ReprintResult> answer;  // unset: the program answers later
    // Replies kept while answer is unset, oldest first; calling one answers the request that is
    // waiting on it.
    QList<monitor::ReprintReply> pending;
    std::function<void(const monitor::ReprintReply&)> onAsked;
};

}  // namespace

class TestMonitorHttp : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void healthFollowsSnapshot();
    void reprint_data();
    void reprint();
    void reprintAnsweredLater();
    void reprintWithoutAnswer();
    void stopAnswersWaitingReprint();
    void oneReprintWaitsAtATime();
    void reprintsOffWithoutToken();
    void portTaken();
    void failureTellsNothing();
};

// An empty bodyStart accepts any body, since every array starts with the empty one.
void TestMonitorHttp::answers_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bodyStart");
    const QByteArray text("text/plain; charset=utf-8");
    QTest::newRow("health") << request("GET", "/healthz") << 200 << text << QByteArray("ok\n");
    QTest::newRow("metrics") << request("GET", "/metrics") << 200
                             << QByteArray("text/plain; version=0.0.4; charset=utf-8")
                             << QByteArray("# HELP impcomanda_up ");
    QTest::newRow("page") << request("GET", "/") << 200 << QByteArray("text/html; charset=utf-8")
                          << QByteArray("<!DOCTYPE html>");
    QTest::newRow("page with a query")
        << request("GET", "/?x=1") << 200 << QByteArray("text/html; charset=utf-8")
        << QByteArray("<!DOCTYPE html>");
    QTest::newRow("head of the health")
        << request("HEAD", "/healthz") << 200 << text << QByteArray();
    QTest::newRow("unknown path") << request("GET", "/admin") << 404 << text
                                  << QByteArray("no existe esta dirección");
    // A path that climbs out of the root gets the same 404 as any unknown path.
    QTest::newRow("a path that climbs")
        << request("GET", "/../etc/passwd") << 404 << text << QByteArray("no existe");
    // Five methods on two paths give ten rows, each a 405 whose body names the path and the
    // method.
    for (const char* method : {"PUT", "DELETE", "PATCH", "OPTIONS", "TRACE"}) {
        QTest::addRow("%s on the page", method)
            << request(method, "/") << 405 << text << QByteArray("/ no admite ") + method;
        QTest::addRow("%s on the health", method) << request(method, "/healthz") << 405 << text
                                                  << QByteArray("/healthz no admite ") + method;
    }
    QTest::newRow("POST on the page")
        << request("POST", "/", "id=41") << 405 << text << QByteArray("/ no admite POST");
    // Even a query carrying the right token is refused for GET: the reprint is only reached by
    // POST.
    QTest::newRow("GET of the reprint") << request("GET", "/reprint?id=41&token=" + kToken) << 405
                                        << text << QByteArray("/reprint no admite GET");
    // A method the server does not know at all is a 400, unlike a known method on the wrong path,
    // which is a 405.
    QTest::newRow("a method nobody knows") << request("BREW", "/") << 400 << text << QByteArray();
    // A 9000-character query gets a 414; the 100000-byte body in the next row gets a 413.
    QTest::newRow("over-long address") << request("GET", "/?" + QByteArray(9000, 'a')) << 414
                                       << text << QByteArray("dirección demasiado larga");
    QTest::newRow("over-long body")
        << request("POST", "/reprint", "id=41&token=" + QByteArray(100000, 'a')) << 413 << text
        << QByteArray("petición demasiado larga");
    QTest::newRow("not HTTP") << QByteArray("hola\r\n\r\n") << 400 << text << QByteArray();
}

// Every answer must carry nosniff, every 405 an Allow header, and every HTML page a policy
// starting with default-src 'none'. Content type is only compared when a body came back, which
// covers HEAD. No row may reach the program.
void TestMonitorHttp::answers() {
    QFETCH(QByteArray, raw);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bodyStart);
    Served served;
    QVERIFY(served.started);
    const monitorkit::HttpAnswer answer = exchange(served.server.port(), raw);
    QCOMPARE(answer.status, status);
    QVERIFY2(answer.body.startsWith(bodyStart), answer.body.left(200).constData());
    if (!answer.body.isEmpty()) QCOMPARE(answer.headers.value("content-type"), contentType);
    QCOMPARE(answer.headers.value("x-content-type-options"), QByteArray("nosniff"));
    if (status == 405) QVERIFY(!answer.headers.value("allow").isEmpty());
    if (contentType.startsWith("text/html"))
        QVERIFY(answer.headers.value("content-security-policy").startsWith("default-src 'none'"));
    QVERIFY(served.asked.isEmpty());
}

void TestMonitorHttp::healthFollowsSnapshot() {
    Served served;
    QVERIFY(served.started);
    QCOMPARE(served.get("/healthz").status, 200);

    monitor::Snapshot fault = monitorkit::station();
    fault.printers[0].ready = false;
    fault.printers[0].cause = QStringLiteral("sin papel");
    // Publishing on a running server replaces what the following requests see; one printer not
    // ready turns the health check into a 503 naming its cause.
    served.server.publish(fault);
    monitorkit::HttpAnswer answer = served.get("/healthz");
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.body, QByteArray("Cocina: sin papel\n"));
    QVERIFY(
        served.get("/metrics")
            .body.contains("impcomanda_printer_ready{printer=\"Cocina\",cause=\"sin papel\"} 0\n"));

    monitor::Snapshot stale = monitorkit::station();
    // Traced: the clock gives noon+5 and the pass ended at noon−300, so the body says 305 s.
    stale.lastPassEnd = noon().addSecs(-300);
    served.server.publish(stale);
    answer = served.get("/healthz");
    QCOMPARE(answer.status, 503);
    QCOMPARE(answer.body, QByteArray("sin pasada desde hace 305 s\n"));
}

// asked lists the ids the program was handed; an empty list means the server refused before asking
// it.
void TestMonitorHttp::reprint_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("done");  // what the program answers
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<qint64>>("asked");
    QTest::addColumn<QString>("says");
    // The token is sent percent-encoded, the way a browser submits a form field.
    const QByteArray token = "token=" + kToken.toPercentEncoding();
    QTest::newRow("the right token")
        << "id=42&" + token << true << 200 << QList<qint64>{42} << "Copia del pedido A-1043";
    QTest::newRow("token first, encoded as a browser does")
        << token + "&id=41" << true << 200 << QList<qint64>{41} << "Copia del pedido A-1042";
    QTest::newRow("the program could not print")
        << "id=42&" + token << false << 500 << QList<qint64>{42}
        << "No se reimprimió el pedido A-1043";
    QTest::newRow("no token") << QByteArray("id=42") << true << 403 << QList<qint64>{}
                              << "Token incorrecto";
    // Changing case in one letter must already be enough to refuse.
    QTest::newRow("a wrong token") << "id=42&token=" + QByteArray(kToken).replace('R', 'r') << true
                                   << 403 << QList<qint64>{} << "Token incorrecto";
    // Neither a longer token nor its first eight characters passes, so the whole token has to
    // match, not just a prefix.
    QTest::newRow("the token with one more character")
        << "id=42&" + token + 'x' << true << 403 << QList<qint64>{} << "Token incorrecto";
    QTest::newRow("the token's start")
        << "id=42&token=" + kToken.left(8) << true << 403 << QList<qint64>{} << "Token incorrecto";
    // The form carries no token; reprint() moves the token into the query for this row alone, and
    // it still counts as missing.
    QTest::newRow("the token in the address only")
        << QByteArray("id=42") << true << 403 << QList<qint64>{} << "Token incorrecto";
    // A non-numeric, negative, overflowing or missing id is a 400, and the program is never asked.
    QTest::newRow("an id that is SQL") << "id=42%3B%20DROP%20TABLE%20x&" + token << true << 400
                                       << QList<qint64>{} << "Comanda no válida";
    QTest::newRow("a negative id")
        << "id=-42&" + token << true << 400 << QList<qint64>{} << "Comanda no válida";
    QTest::newRow("an id too big") << "id=99999999999999999999&" + token << true << 400
                                   << QList<qint64>{} << "Comanda no válida";
    QTest::newRow("no id") << token << true << 400 << QList<qint64>{} << "Comanda no válida";
    // The server itself answers 404 for an id that is not among today's tickets, again without
    // asking the program.
    QTest::newRow("a ticket not of today") << "id=7&" + token << true << 404 << QList<qint64>{}
                                           << "La comanda #7 no está entre las de hoy";
}

void TestMonitorHttp::reprint() {
    QFETCH(QByteArray, form);
    QFETCH(bool, done);
    QFETCH(int, status);
    QFETCH(QList<qint64>, asked);
    QFETCH(QString, says);
    Served served;
    QVERIFY(served.started);
    served.answer = monitor::ReprintResult{done, done ? QStringLiteral("Copia en Cocina")
                                                      : QStringLiteral("La impresora no responde")};
    // Only this row puts the token in the address; every other row posts to a bare /reprint.
    const QByteArray target = QTest::currentDataTag() == QByteArray("the token in the address only")
                                  ? "/reprint?token=" + kToken
                                  : QByteArray("/reprint");
    const monitorkit::HttpAnswer answer =
        exchange(served.server.port(), request("POST", target, form));
    QCOMPARE(answer.status, status);
    QCOMPARE(served.asked, asked);
    QVERIFY2(QString::fromUtf8(answer.body).contains(says), answer.body.constData());
    // Whenever the program was asked, its own text comes back inside the body.
    if (!asked.isEmpty()) QVERIFY(answer.body.contains(served.answer->text.toUtf8()));
}

void TestMonitorHttp::reprintAnsweredLater() {
    // The program may be in a pass: it keeps the reply and answers once the
    // copy is out, from its event loop.
    Served served;
    QVERIFY(served.started);
    // singleShot(0) defers the reply to a later turn of this thread's event loop, after the
    // handler has returned. The request must stay open until then, not be answered inside the
    // handler.
    served.onAsked = [&](const monitor::ReprintReply& reply) {
        QTimer::singleShot(0, &served.program, [reply] {
            reply({true, QStringLiteral("Copia en Barra, al terminar la pasada")});
        });
    };
    const monitorkit::HttpAnswer answer = served.reprint("id=41&token=" + kToken);
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains("Copia en Barra, al terminar la pasada"));
    QCOMPARE(served.asked, QList<qint64>{41});
}

void TestMonitorHttp::reprintWithoutAnswer() {
    // With no answer set, the reply is parked in pending, so the 200 ms timeout runs out and the
    // request gets a 504.
    Served served(kToken, std::chrono::milliseconds(200));
    QVERIFY(served.started);
    const monitorkit::HttpAnswer answer = served.reprint("id=41&token=" + kToken);
    QCOMPARE(answer.status, 504);
    QVERIFY(answer.body.contains("El programa no confirmó la copia a tiempo"));
    QCOMPARE(served.asked, QList<qint64>{41});
    // Answering after the request gave up changes nothing and breaks nothing.
    served.pending.first()({true, QStringLiteral("tarde")});
}

void TestMonitorHttp::stopAnswersWaitingReprint() {
    // A stop while a reprint waits for the program must not wait for it:
    // the program stops the server from the very thread that would answer.
    Served served;
    QVERIFY(served.started);
    // A raw socket keeps the request open while the test goes on, which the blocking helpers would
    // not allow; waitFor runs until the handler has recorded the id.
    QTcpSocket socket;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, served.server.port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(request("POST", "/reprint", "id=41&token=" + kToken));
    QVERIFY(waitFor([&] { return !served.asked.isEmpty(); }, 30000));
    QCOMPARE(served.asked, QList<qint64>{41});

    // stop() is called on the same thread that would answer, so it has to close the waiting
    // request itself; the client then reads a 503 saying the program is closing.
    served.server.stop();
    QVERIFY(!served.server.running());
    QVERIFY(waitFor([&] { return !closed.isEmpty(); }, 30000));
    const QByteArray answer = socket.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.left(100).constData());
    QVERIFY(answer.contains("El programa se está cerrando."));
}

void TestMonitorHttp::oneReprintWaitsAtATime() {
    // The program does not answer (its thread is stuck): a second reprint is
    // refused at once, and the health check is still answered.
    Served served;
    QVERIFY(served.started);
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, served.server.port());
    QVERIFY(first.waitForConnected(10000));
    first.write(request("POST", "/reprint", "id=41&token=" + kToken));
    QVERIFY(waitFor([&] { return !served.asked.isEmpty(); }, 30000));
    QCOMPARE(served.asked, QList<qint64>{41});

    // With the first reply still parked, a second reprint is refused at once with a 503 and never
    // reaches the program.
    const monitorkit::HttpAnswer second = served.reprint("id=42&token=" + kToken);
    QCOMPARE(second.status, 503);
    QVERIFY(second.body.contains("Ya hay una reimpresión esperando al programa"));
    QCOMPARE(served.get("/healthz").status, 200);
    QCOMPARE(served.asked, QList<qint64>{41});

    // Once the first is answered, the next goes through.
    QSignalSpy firstAnswered(&first, &QTcpSocket::readyRead);
    // Answering the parked reply completes the first request and frees the slot for the next
    // reprint.
    served.pending.first()({true, QStringLiteral("Copia en Cocina")});
    QVERIFY(waitFor([&] { return !firstAnswered.isEmpty(); }, 30000));
    QVERIFY(first.readAll().startsWith("HTTP/1.1 200"));
    // From here on, answers go back at once, so the second reprint comes back with 200.
    served.answer = monitor::ReprintResult{true, QStringLiteral("Copia en Barra")};
    QCOMPARE(served.reprint("id=42&token=" + kToken).status, 200);
    QCOMPARE(served.asked, (QList<qint64>{41, 42}));
}

void TestMonitorHttp::reprintsOffWithoutToken() {
    // With an empty token, the page shows no reprint button, and even a form with an empty token
    // is refused with a 403 that names token_file.
    Served served(QByteArray{});
    QVERIFY(served.started);
    QVERIFY(!served.get("/").body.contains("Reimprimir"));
    const monitorkit::HttpAnswer answer = served.reprint("id=41&token=");
    QCOMPARE(answer.status, 403);
    QVERIFY(answer.body.contains("no tiene token_file"));
    QVERIFY(served.asked.isEmpty());
}

void TestMonitorHttp::portTaken() {
    Served first;
    QVERIFY(first.started);
    // The token, timeout and clock are left empty; the server only needs to try to listen on the
    // port already taken.
    monitor::StatusServer second({QHostAddress::LocalHost, first.server.port(), {}, {}, {}});
    QString why;
    QVERIFY(!second.start(&why));
    QVERIFY2(why.startsWith(
                 QStringLiteral("no se puede escuchar en 127.0.0.1:%1").arg(first.server.port())),
             qPrintable(why));
    // The failed second server leaves the first one still serving.
    QCOMPARE(first.get("/healthz").status, 200);
}

void TestMonitorHttp::failureTellsNothing() {
    // Every request reads the clock, so it throws on each one. The return after the throw is never
    // reached, but it gives the lambda its QDateTime return type.
    monitor::StatusServer server({QHostAddress::LocalHost, 0, kToken, std::chrono::seconds(1), [] {
                                      throw std::runtime_error("secret detail");
                                      return QDateTime();
                                  }});
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    // The page, the health check and the metrics each give a bare 500 "error interno", and none of
    // their headers carries the exception's text.
    for (const QByteArray target : {"/", "/healthz", "/metrics"}) {
        const monitorkit::HttpAnswer answer = exchange(server.port(), request("GET", target));
        QCOMPARE(answer.status, 500);
        QCOMPARE(answer.body, QByteArray("error interno\n"));
        for (const QByteArray& value : answer.headers)
            QVERIFY2(!value.contains("secret"), value.constData());
    }
}

IMPC_TEST_MAIN(TestMonitorHttp)
#include "tst_monitor_http.moc"
