// The station's page in a real headless Chromium: what a manager sees on a
// phone and on a desktop, the red line when tickets are not coming out, the
// refresh, and the line that says the program stopped answering.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>

#include "monitor/status_server.h"
#include "monitor_kit.h"
#include "suite_main.h"
#include "wait.h"

using monitorkit::noon;

namespace {

const QColor kRed(0xc6, 0x28, 0x28);
const QColor kGreen(0x2e, 0x7d, 0x32);

using Change = std::function<void(monitor::Snapshot&)>;

void outOfPaper(monitor::Snapshot& s) {
    s.printers[0].ready = false;
    s.printers[0].cause = QStringLiteral("sin papel");
}

// A run of Debian's Chromium, headless, with a profile of its own and none
// of its calls home (this machine's network refuses them).
QByteArray chromium(const QStringList& arguments, const QString& url) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (program.isEmpty()) {
        qWarning("chromium is not installed (scripts/setup installs it)");
        return {};
    }
    QTemporaryDir profile;
    QProcess browser;
    browser.setProgram(program);
    browser.setArguments(
        QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                    "--lang=es", "--user-data-dir=" + profile.path()} +
        arguments + QStringList{url});
    QSignalSpy finished(&browser, &QProcess::finished);
    browser.start();
    if (!browser.waitForStarted(30000) || !waitFor([&] { return !finished.isEmpty(); }, 240000)) {
        qWarning("chromium did not finish: %s",
                 browser.readAllStandardError().right(2000).constData());
        browser.kill();
        browser.waitForFinished();
        return {};
    }
    return browser.readAllStandardOutput();
}

// The top line of the page: its class and its text, a cause a line.
QPair<QString, QString> stateLine(const QString& dom) {
    static const QRegularExpression line(
        QStringLiteral("<p id=\"estado\" class=\"([^\"]+)\"[^>]*>(.*?)</p>"));
    const QRegularExpressionMatch match = line.match(dom);
    return {match.captured(1),
            match.captured(2).replace(QStringLiteral("<br>"), QStringLiteral("\n"))};
}

// A server on a free port answering from station(), changed by `change`.
struct Served {
    explicit Served(std::function<QDateTime()> clock = [] { return noon().addSecs(5); })
        : server({QHostAddress::LocalHost, 0, "R4nd0m-t0ken-of-24-chars", std::chrono::seconds(60),
                  std::move(clock)}) {}
    bool start(const monitor::Snapshot& snapshot) {
        server.publish(snapshot);
        QString why;
        if (server.start(&why)) return true;
        qWarning("%s", qPrintable(why));
        return false;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server.port()); }
    monitor::StatusServer server;
};

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) <
           24;
}

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestMonitorPage : public QObject {
    Q_OBJECT
private slots:
    void page_data();
    void page();
    void screenshot_data();
    void screenshot();
    void refreshesItself();
    void failingProgramShows();
};

void TestMonitorPage::page_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("stateClass");
    QTest::addColumn<QString>("stateText");
    QTest::newRow("printing") << Change([](monitor::Snapshot&) {}) << "estado bien"
                              << "Todo en orden · última pasada 12:00:00";
    QTest::newRow("a printer out of paper") << Change(outOfPaper) << "estado falla"
                                            << "Cocina: sin papel";
    QTest::newRow("two causes, a line each") << Change([](monitor::Snapshot& s) {
        outOfPaper(s);
        s.lastPassEnd = noon().addSecs(-120);
    }) << "estado falla"
                                             << "Sin pasada desde hace 125 s\nCocina: sin papel";
}

void TestMonitorPage::page() {
    QFETCH(Change, change);
    QFETCH(QString, stateClass);
    QFETCH(QString, stateText);
    monitor::Snapshot snapshot = monitorkit::station();
    change(snapshot);
    const bool fault = stateClass != QLatin1String("estado bien");
    Served served;
    QVERIFY(served.start(snapshot));

    const QString dom = QString::fromUtf8(chromium({"--dump-dom"}, served.url()));
    QVERIFY2(dom.contains(QStringLiteral("</html>")), qPrintable(dom.left(500)));
    QCOMPARE(stateLine(dom), qMakePair(stateClass, stateText));
    // The line comes first in the page.
    QVERIFY(dom.indexOf(QStringLiteral("id=\"estado\"")) < dom.indexOf(QStringLiteral("<header")));

    static const QRegularExpression rowOf1042(
        QStringLiteral("<tr>((?:(?!</tr>).)*A-1042(?:(?!</tr>).)*)</tr>"),
        QRegularExpression::DotMatchesEverythingOption);
    const QString row = rowOf1042.match(dom).captured(1);
    for (const QString& cell :
         {QStringLiteral("11:50:00"), QStringLiteral("Cocina"), QStringLiteral("impreso"),
          QStringLiteral("marcado"), QStringLiteral("name=\"id\" value=\"41\"")})
        QVERIFY2(row.contains(cell), qPrintable(cell + QStringLiteral(" not in ") + row));
    QVERIFY(dom.contains(QStringLiteral("<li class=\"impresora%1\">Cocina")
                             .arg(fault ? QStringLiteral(" no") : QString())));
    QVERIFY(dom.contains(
        QStringLiteral("La impresora Cocina no responde <span class=\"veces\">×3</span>")));
}

void TestMonitorPage::screenshot_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("fault");
    for (const auto& [name, size] :
         {std::pair("phone", QSize(390, 844)), std::pair("desktop", QSize(1280, 900))}) {
        QTest::addRow("%s, printing", name) << size << false;
        QTest::addRow("%s, out of paper", name) << size << true;
    }
}

void TestMonitorPage::screenshot() {
    QFETCH(QSize, window);
    QFETCH(bool, fault);
    monitor::Snapshot snapshot = monitorkit::station();
    if (fault) outOfPaper(snapshot);
    Served served;
    QVERIFY(served.start(snapshot));

    // IMPC_MONITOR_SCREENSHOTS keeps them, to look at.
    QTemporaryDir folder;
    const QString keep = qEnvironmentVariable("IMPC_MONITOR_SCREENSHOTS");
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-") +
        ".png";
    const QString path = keep.isEmpty() ? folder.filePath(name) : QDir(keep).filePath(name);
    chromium({QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
              "--screenshot=" + path},
             served.url());
    const QImage shot(path);
    QVERIFY2(!shot.isNull(), qPrintable(path));
    QCOMPARE(shot.size(), window);
    // The top line, across the whole width: red for a fault, green otherwise.
    const QColor expected = fault ? kRed : kGreen;
    for (const int x : {2, window.width() / 2, window.width() - 3})
        QVERIFY2(near(shot.pixelColor(x, 4), expected), qPrintable(shot.pixelColor(x, 4).name()));
}

void TestMonitorPage::refreshesItself() {
    // Each answer is a second later than the one before; after the page's
    // refresh, its footer shows a later time than the first answer did.
    auto calls = std::make_shared<std::atomic<int>>(0);
    Served served([calls] { return noon().addSecs(calls->fetch_add(1)); });
    QVERIFY(served.start(monitorkit::station()));
    const QString dom =
        QString::fromUtf8(chromium({"--virtual-time-budget=12000", "--dump-dom"}, served.url()));
    static const QRegularExpression updated(QStringLiteral("Actualizado (\\d\\d:\\d\\d:\\d\\d)"));
    const QString shown = updated.match(dom).captured(1);
    QVERIFY2(!shown.isEmpty(), qPrintable(dom.right(800)));
    QVERIFY2(shown > QStringLiteral("12:00:00"), qPrintable(shown));
}

void TestMonitorPage::failingProgramShows() {
    // The program answers the page, then fails every refresh: the top line
    // turns red and says since when, whatever it said before. (A program
    // gone altogether fails the same way in the page's script; a failing
    // answer is what a test can bring about at a known moment.)
    auto calls = std::make_shared<std::atomic<int>>(0);
    Served served([calls] {
        if (calls->fetch_add(1) > 0) throw std::runtime_error("the program is gone");
        return noon().addSecs(5);
    });
    QVERIFY(served.start(monitorkit::station()));
    const QString dom =
        QString::fromUtf8(chromium({"--virtual-time-budget=12000", "--dump-dom"}, served.url()));
    QVERIFY(calls->load() > 1);
    const auto [css, text] = stateLine(dom);
    QCOMPARE(css, QStringLiteral("estado falla"));
    QVERIFY2(text.startsWith(QStringLiteral("Sin respuesta del programa desde las ")),
             qPrintable(text));
    // What it showed before stays, for whoever looks.
    QVERIFY(dom.contains(QStringLiteral("A-1042")));
}

IMPC_TEST_MAIN(TestMonitorPage)
#include "tst_monitor_page.moc"
