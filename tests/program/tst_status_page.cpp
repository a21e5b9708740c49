// The station's page as a manager uses it, through the real program and a
// real headless Chromium: today's tickets show up as they print, the token
// reprints a COPY, nothing without it, and a printer out of paper turns the
// top line red.
#include <signal.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "escpos_test_printer.h"
#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"
#include "webdriver.h"

using namespace realprogram;

namespace {

const QString kToken = QStringLiteral("tortilla-de-patatas-2026");

// Chromium under load can take a while for a page; the program prints within
// a pass of 300 ms and the page refreshes its parts every 5 s.
constexpr int kPageDeadlineMs = 30000;
constexpr int kPollMs = 250;

// A port free now, let go at once for the program to listen on: the station
// file must name it, so the program cannot pick one itself.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A station with its page on: a demo shop with a kitchen backlog, the
// station file with `listen` on a free loopback port and a token file, and
// the program started from it as the service starts it.
struct PageStation {
    explicit PageStation(int orders) { addBacklog(shop, kitchenBacklog(orders)); }

    bool start() {
        const QString tokenFile = etc.filePath("cocina.token");
        QFile token(tokenFile);
        if (!token.open(QIODevice::WriteOnly)) return false;
        token.write(kToken.toUtf8() + "\n");  // as an editor leaves it
        token.close();
        token.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        port = freePort();
        files = std::make_unique<StationFiles>(
            shop, QMap<QString, QString>{{"listen", QString("127.0.0.1:%1").arg(port)},
                                         {"token_file", tokenFile}});
        return program.start({"--station", files->path()});
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/").arg(port)); }
    QString orderNumber(int order) {
        return shop
            .scalar(QString("select facw_numero from factura_web where facw_id = %1").arg(order))
            .toString()
            .trimmed();
    }
    // `impcomanda --journal`: today's tickets as the station's administrator lists them.
    QString journal() const {
        QProcess process;
        process.setProcessEnvironment(workstation.environment());
        process.start(programPath(), {"--journal"});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    QString copyOf(int order) const {
        return workstation.pdfDir() + QString("/Impresion comanda %1 (2).pdf").arg(order);
    }

    TestShop shop{TestShop::Content::Demo};
    Workstation workstation{shop.serverFolder()};
    QTemporaryDir etc;
    std::unique_ptr<StationFiles> files;
    Program program{workstation};
    quint16 port = 0;
};

// A row of the page's table of today's tickets.
struct TicketOnPage {
    QString order;
    QString outcome;  // "impreso", "reimpreso", "falló"...
    QString printer;
    QString journalId;  // the value its Reimprimir button posts
};

// Read in one go inside the page: its own script replaces the table every
// few seconds, which would leave element references of a slower reading stale.
const QString kReadTickets = QStringLiteral(R"js(
return Array.from(document.querySelectorAll("#comandas tbody tr"), function (row) {
  function cell(label) {
    var span = row.querySelector('td[data-t="' + label + '"] > span');
    return span && span.firstChild ? span.firstChild.textContent.trim() : "";
  }
  var button = row.querySelector("button[form=reimprimir][name=id]");
  return { order: cell("Pedido"), outcome: cell("Resultado"), printer: cell("Impresora"),
           id: button ? button.value : "" };
});
)js");

QList<TicketOnPage> ticketsOnPage(webdriver::Browser& browser) {
    QList<TicketOnPage> tickets;
    for (const QJsonValue& row : browser.execute(kReadTickets).toArray()) {
        const QJsonObject r = row.toObject();
        tickets.append({r["order"].toString(), r["outcome"].toString(), r["printer"].toString(),
                        r["id"].toString()});
    }
    return tickets;
}

std::optional<TicketOnPage> ticketOnPage(webdriver::Browser& browser, const QString& order,
                                         const QString& outcome) {
    for (const TicketOnPage& ticket : ticketsOnPage(browser))
        if (ticket.order == order && ticket.outcome == outcome) return ticket;
    return std::nullopt;
}

QString describe(const QList<TicketOnPage>& tickets) {
    QStringList lines;
    for (const TicketOnPage& t : tickets)
        lines.append(QString("%1 %2 %3 #%4").arg(t.order, t.outcome, t.printer, t.journalId));
    return lines.isEmpty() ? QString("(no tickets on the page)") : lines.join('\n');
}

// The HTTP status the current document came with.
int documentStatus(webdriver::Browser& browser) {
    return browser.execute("return performance.getEntriesByType('navigation')[0].responseStatus;")
        .toInt();
}

// The end of what the program said, for a failure's message.
QString lastLines(const QString& text, int count = 4) {
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    return lines.mid(std::max(0, int(lines.size()) - count)).join('\n');
}

QString pdfText(const QString& file) {
    QString text;
    run("pdftotext", {file, "-"}, &text);
    return text;
}

// The form's token field is `required`, so the browser itself never submits
// it empty. What an old browser, a script or anyone who edits the page can
// still send is a POST without it: sent here with fetch from the page's own
// context, so it is a real browser's request from the page's origin, under
// the page's Content-Security-Policy, as it would reach the server in a shop.
const QString kPostReprint = QStringLiteral(R"js(
var done = arguments[arguments.length - 1];
fetch("/reprint", { method: "POST", body: arguments[0], cache: "no-store",
                    headers: { "Content-Type": "application/x-www-form-urlencoded" } })
  .then(function (answer) {
    return answer.text().then(function (text) { done({ status: answer.status, text: text }); });
  })
  .catch(function (error) { done({ status: 0, text: String(error) }); });
)js");

}  // namespace

class TestStatusPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printedTicketsAppear();
    void reprintWithTheTokenPrintsACopy();
    void reprintRefusedWithoutTheToken_data();
    void reprintRefusedWithoutTheToken();
    void printerOutOfPaperShowsRed();

private:
    // Opens `url` once the program serves it (it starts listening after its
    // start-up, not at once).
    bool openPage(const QUrl& url);
    QString estadoClass();
    QString estadoText();

    webdriver::Browser browser_;
    std::unique_ptr<PageStation> kitchen_;
};

bool TestStatusPage::openPage(const QUrl& url) {
    return waitFor([&] { return browser_.open(url); }, kPageDeadlineMs, kPollMs);
}

QString TestStatusPage::estadoClass() {
    const auto line = browser_.find("#estado");
    return line ? browser_.property(*line, "className").toString() : QString();
}

QString TestStatusPage::estadoText() {
    const auto line = browser_.find("#estado");
    return line ? browser_.text(*line) : QString();
}

void TestStatusPage::initTestCase() {
    QVERIFY2(browser_.start(), qPrintable(browser_.error()));
    kitchen_ = std::make_unique<PageStation>(3);
    QVERIFY(kitchen_->start());
}

void TestStatusPage::cleanupTestCase() {
    browser_.quit();
    if (kitchen_ && kitchen_->program.running())
        QVERIFY(kitchen_->program.signalAndWait(SIGTERM, 10000));
}

void TestStatusPage::printedTicketsAppear() {
    PageStation& station = *kitchen_;
    QVERIFY2(openPage(station.url()), qPrintable(browser_.error() + station.program.errors()));
    // The backlog, printed by the first passes: reloaded until it is all there.
    const QStringList backlog{station.orderNumber(1), station.orderNumber(2),
                              station.orderNumber(3)};
    const auto backlogShown = [&] {
        if (!browser_.open(station.url())) return false;
        for (const QString& order : backlog)
            if (!ticketOnPage(browser_, order, "impreso")) return false;
        return true;
    };
    QVERIFY2(waitFor(backlogShown, kPageDeadlineMs, kPollMs),
             qPrintable(describe(ticketsOnPage(browser_)) + station.program.errors()));
    QCOMPARE(station.workstation.tickets(), (QMap<int, int>{{1, 1}, {2, 1}, {3, 1}}));
    QCOMPARE(estadoClass(), QString("estado bien"));

    // An order that comes in while the page is open shows up by the page's
    // own refresh, without reloading it.
    addBacklog(station.shop, {.orders = 1, .firstId = 4, .articles = {"C001", "C006"}});
    const QString newOrder = station.orderNumber(4);
    QVERIFY2(waitFor([&] { return ticketOnPage(browser_, newOrder, "impreso").has_value(); },
                     kPageDeadlineMs, kPollMs),
             qPrintable(describe(ticketsOnPage(browser_))));
    QCOMPARE(station.workstation.tickets().value(4), 1);
    const auto count = browser_.find("#cuenta");
    QVERIFY2(count, qPrintable(browser_.error()));
    QCOMPARE(browser_.text(*count), QString("4 impresas"));
    QCOMPARE(ticketsOnPage(browser_).first().order, newOrder);  // newest first
}

void TestStatusPage::reprintWithTheTokenPrintsACopy() {
    PageStation& station = *kitchen_;
    const QString order = station.orderNumber(2);
    QVERIFY(openPage(station.url()));
    const auto original = ticketOnPage(browser_, order, "impreso");
    QVERIFY2(original, qPrintable(describe(ticketsOnPage(browser_))));
    QVERIFY(!QFile::exists(station.copyOf(2)));

    const auto token = browser_.find("#token");
    QVERIFY2(token, qPrintable(browser_.error()));
    QVERIFY2(browser_.sendKeys(*token, kToken), qPrintable(browser_.error()));
    const auto button = browser_.find(
        QString("button[form=reimprimir][name=id][value=\"%1\"]").arg(original->journalId));
    QVERIFY2(button, qPrintable(browser_.error()));
    QVERIFY2(browser_.click(*button), qPrintable(browser_.error()));

    // The answer comes once the program has printed the copy.
    QVERIFY2(waitFor([&] { return estadoText().startsWith("Copia del pedido " + order); },
                     kPageDeadlineMs, kPollMs),
             qPrintable(estadoText() + station.program.errors()));
    QCOMPARE(browser_.currentUrl().path(), QString("/reprint"));
    QCOMPARE(documentStatus(browser_), 200);
    QCOMPARE(estadoClass(), QString("estado bien"));
    QVERIFY2(browser_.pageSource().contains(
                 QString("Copia de la comanda #%1 impresa en PDF").arg(original->journalId)),
             qPrintable(browser_.pageSource()));

    QVERIFY(QFile::exists(station.copyOf(2)));
    QVERIFY(pdfText(station.copyOf(2)).contains("COPIA"));
    QCOMPARE(station.workstation.tickets(), (QMap<int, int>{{1, 1}, {2, 2}, {3, 1}, {4, 1}}));
    const QStringList copies = station.journal().split('\n').filter("reimpreso");
    QCOMPARE(copies.size(), 1);
    QVERIFY2(copies.first().contains('\t' + order + '\t'), qPrintable(copies.first()));

    // Back on the page, the copy is one of today's tickets.
    QVERIFY2(waitFor(
                 [&] {
                     return browser_.open(station.url()) &&
                            ticketOnPage(browser_, order, "reimpreso").has_value();
                 },
                 kPageDeadlineMs, kPollMs),
             qPrintable(describe(ticketsOnPage(browser_))));
}

void TestStatusPage::reprintRefusedWithoutTheToken_data() {
    QTest::addColumn<QString>("token");  // null: no token field at all
    QTest::addColumn<bool>("typed");     // typed into the page's form rather than posted

    QString oneWrong = kToken;
    oneWrong[oneWrong.size() - 1] = QChar('7');
    QTest::newRow("no token field") << QString() << false;
    QTest::newRow("empty token") << QString("") << false;
    QTest::newRow("last character wrong") << oneWrong << false;
    QTest::newRow("token cut short") << kToken.chopped(1) << false;
    QTest::newRow("token with more after it") << kToken + "0" << false;
    QTest::newRow("token in upper case") << kToken.toUpper() << false;
    QTest::newRow("wrong token typed in the form") << oneWrong << true;
}

void TestStatusPage::reprintRefusedWithoutTheToken() {
    QFETCH(QString, token);
    QFETCH(bool, typed);
    PageStation& station = *kitchen_;
    QVERIFY(openPage(station.url()));
    const auto original = ticketOnPage(browser_, station.orderNumber(1), "impreso");
    QVERIFY2(original, qPrintable(describe(ticketsOnPage(browser_))));
    const QMap<int, int> ticketsBefore = station.workstation.tickets();
    const int copiesBefore = int(station.journal().split('\n').filter("reimpreso").size());

    int status = 0;
    QString answer;
    if (typed) {
        const auto field = browser_.find("#token");
        QVERIFY2(field, qPrintable(browser_.error()));
        QVERIFY(browser_.sendKeys(*field, token));
        const auto button = browser_.find(
            QString("button[form=reimprimir][name=id][value=\"%1\"]").arg(original->journalId));
        QVERIFY2(button, qPrintable(browser_.error()));
        QVERIFY2(browser_.click(*button), qPrintable(browser_.error()));
        QVERIFY2(waitFor([&] { return browser_.currentUrl().path() == "/reprint"; },
                         kPageDeadlineMs, kPollMs),
                 qPrintable(browser_.error()));
        status = documentStatus(browser_);
        answer = browser_.pageSource();
        QCOMPARE(estadoClass(), QString("estado falla"));
    } else {
        QString body = "id=" + original->journalId;
        if (!token.isNull())
            body += "&token=" + QString::fromLatin1(QUrl::toPercentEncoding(token));
        const QJsonObject reply = browser_.executeAsync(kPostReprint, {body}).toObject();
        QVERIFY2(!reply.isEmpty(), qPrintable(browser_.error()));
        status = reply["status"].toInt();
        answer = reply["text"].toString();
    }
    QCOMPARE(status, 403);
    QVERIFY2(answer.contains("Token incorrecto"), qPrintable(answer));
    // The server answers a reprint only after the program printed it, so a
    // copy made of this request would be there by now.
    QCOMPARE(station.workstation.tickets(), ticketsBefore);
    QCOMPARE(int(station.journal().split('\n').filter("reimpreso").size()), copiesBefore);
}

void TestStatusPage::printerOutOfPaperShowsRed() {
    testprinter::EscPosTestPrinter cocina;
    QVERIFY(cocina.start());
    cocina.setFault(testprinter::EscPosTestPrinter::Fault::PaperEnd);
    PageStation station(1);
    station.workstation.write("termicas.cfg", ("Cocina," + cocina.uri() + "\n").toUtf8());
    station.workstation.write("impresoras.cfg", "COCINA,Cocina\r\nBAR,PDF\r\n");
    QVERIFY(station.start());
    QVERIFY2(openPage(station.url()), qPrintable(browser_.error() + station.program.errors()));

    const auto outOfPaper = [&] {
        if (!browser_.open(station.url())) return false;
        const QString text = estadoText();
        return estadoClass().split(' ').contains("falla") && text.contains("Cocina") &&
               text.contains("sin papel");
    };
    QVERIFY2(waitFor(outOfPaper, kPageDeadlineMs, kPollMs),
             qPrintable(QString("#estado: \"%1\" (%2)\nprinters: %3\n%4")
                            .arg(estadoText(), estadoClass(),
                                 browser_.find("#impresoras")
                                     ? browser_.text(*browser_.find("#impresoras"))
                                     : QString(),
                                 lastLines(station.program.errors()))));
    const QList<webdriver::Element> notReady = browser_.findAll(".impresora.no");
    QCOMPARE(notReady.size(), 1);
    QVERIFY2(browser_.text(notReady.first()).contains("Cocina"),
             qPrintable(browser_.text(notReady.first())));

    // On a phone the line stays on top and nothing runs off the side.
    QVERIFY2(browser_.setWindowSize({390, 844}), qPrintable(browser_.error()));
    QVERIFY(browser_.open(station.url()));
    const int width = browser_.execute("return window.innerWidth;").toInt();
    QVERIFY2(width <= 400, qPrintable(QString("viewport %1 px wide").arg(width)));
    const QJsonObject page =
        browser_
            .execute(
                "var root = document.documentElement;"
                "return { content: root.scrollWidth, visible: root.clientWidth };")
            .toObject();
    QCOMPARE(page["content"].toInt(), page["visible"].toInt());
    const QByteArray png = browser_.screenshot();
    const QImage shot = QImage::fromData(png, "PNG");
    QVERIFY2(!shot.isNull(), qPrintable(browser_.error()));
    // Kept for a person to look at when asked for.
    const QString keep = qEnvironmentVariable("IMPC_SCREENSHOT_DIR");
    if (!keep.isEmpty()) {
        QFile file(keep + "/status-page-phone.png");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    QVERIFY(browser_.setWindowSize({1280, 900}));
}

IMPC_TEST_GUILESS_MAIN(TestStatusPage)
#include "tst_status_page.moc"
