// What a station says about itself, as text: the health verdict, systemd's
// status line, the metrics (read back by a parser of Prometheus's text
// format), the listen setting and its token file, and the page's escaping.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "monitor/health.h"
#include "monitor/listen.h"
#include "monitor/metrics.h"
#include "monitor/status_page.h"
#include "monitor_kit.h"
#include "suite_main.h"

using monitorkit::noon;
using monitorkit::station;

namespace {

using Change = std::function<void(monitor::Snapshot&)>;

// Marks the first printer not ready with the cause "sin papel"; the expected strings below show
// the station() fixture names that printer Cocina, so each use should surface as "Cocina: sin
// papel".
void outOfPaper(monitor::Snapshot& s) {
    s.printers[0].ready = false;
    s.printers[0].cause = QStringLiteral("sin papel");
}

// The error text deliberately spans two lines; the health row expects the newline to come out as a
// space, so the verdict stays on one line.
void databaseDown(monitor::Snapshot& s) {
    s.databaseReachable = false;
    s.databaseError = QStringLiteral("Unable to complete network request\nto host \"shop\".");
}

// Prometheus's text exposition format, read strictly: what a scraper would
// refuse is an error here.
class Exposition {
public:
    explicit Exposition(const QByteArray& text) {
        if (!text.endsWith('\n')) errors.append(QStringLiteral("no line end at the end"));
        int number = 0;
        // Only the final '\n' is dropped before splitting, so a properly ended text does not yield
        // a trailing empty element that would be reported as an empty line. Any blank line inside
        // the text is still caught.
        for (const QByteArray& line : text.chopped(text.endsWith('\n') ? 1 : 0).split('\n')) {
            ++number;
            const QString problem = line.isEmpty()         ? QStringLiteral("empty line")
                                    : line.startsWith('#') ? comment(line)
                                                           : sample(line);
            if (!problem.isEmpty())
                errors.append(QStringLiteral("line %1: %2: %3")
                                  .arg(number)
                                  .arg(problem, QString::fromUtf8(line)));
        }
    }

    // Empty only when every line passed; the tests print the whole list when it is not.
    QStringList errors;
    // Every sample: "name{label="value",...}" with the values unescaped, in
    // the order written.
    QMap<QString, double> samples;
    // Family name to its declared TYPE, filled in the order the TYPE lines appear; metricsParse
    // compares it whole against the families it expects.
    QMap<QString, QString> types;

private:
    // Metric names must match the format's name pattern. Reading the bytes as Latin-1 turns any
    // non-ASCII byte into a character outside the class, so such names fail. Label names go
    // through here as well, with ':' rejected afterwards.
    static bool isName(const QByteArray& name) {
        static const QRegularExpression valid(QStringLiteral("^[a-zA-Z_:][a-zA-Z0-9_:]*$"));
        return valid.match(QString::fromLatin1(name)).hasMatch();
    }

    // Comments other than "# HELP name ..." and "# TYPE name ..." (too few words, or another
    // keyword) are accepted without a check. HELP may appear once per name and may escape only
    // backslash and 'n'. TYPE needs exactly four words and a known kind, may appear once per name,
    // and must come before any sample of that name. A TYPE also opens the block that later samples
    // must belong to.
    QString comment(const QByteArray& line) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 3 || (words[1] != "HELP" && words[1] != "TYPE")) return {};
        const QByteArray& name = words[2];
        if (!isName(name)) return QStringLiteral("bad metric name");
        if (words[1] == "HELP") {
            // The help text starts after the three words and their three separating spaces, e.g.
            // "# HELP up Is it up": 1 + 4 + 2 + 3 = 10, so mid(10) is "Is it up".
            const QByteArray help = line.mid(words[0].size() + words[1].size() + name.size() + 3);
            // An accepted escape advances i past the escaped character, so "\\\\n" is read as an
            // escaped backslash followed by 'n'. A lone backslash at the end fails because ++i
            // reaches the size.
            for (qsizetype i = 0; i < help.size(); ++i)
                if (help[i] == '\\' && (++i >= help.size() || (help[i] != '\\' && help[i] != 'n')))
                    return QStringLiteral("bad escape in HELP");
            if (helped_.contains(name)) return QStringLiteral("HELP twice");
            helped_.insert(name);
            return {};
        }
        static const QStringList kinds{"counter", "gauge", "histogram", "summary", "untyped"};
        if (words.size() != 4 || !kinds.contains(QString::fromLatin1(words[3])))
            return QStringLiteral("bad TYPE");
        if (types.contains(QString::fromLatin1(name))) return QStringLiteral("TYPE twice");
        // seen_ holds the families that already had samples, so a late TYPE for one of them is an
        // error instead of a silent redeclaration.
        if (seen_.contains(QString::fromLatin1(name))) return QStringLiteral("TYPE after samples");
        types.insert(QString::fromLatin1(name), QString::fromLatin1(words[3]));
        // Every sample from here on must belong to this family until the next TYPE line.
        family_ = QString::fromLatin1(name);
        return {};
    }

    // The family a sample belongs to: histograms add _bucket, _sum, _count.
    QString familyOf(const QString& name) const {
        if (types.contains(name)) return name;
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            const QString base = name.chopped(int(std::strlen(suffix)));
            if (name.endsWith(QLatin1String(suffix)) &&
                types.value(base) == QLatin1String("histogram"))
                return base;
        }
        return {};
    }

    // A sample is a name, optional labels, one space, a value, and at most one more field. The key
    // stored in samples rebuilds the labels in the order written and with the values unescaped, so
    // the tests can write expected keys with plain strings.
    QString sample(const QByteArray& line) {
        qsizetype at = 0;
        // The name ends at the first '{' or space, whichever comes first.
        while (at < line.size() && line[at] != '{' && line[at] != ' ')
            ++at;
        const QByteArray name = line.left(at);
        if (!isName(name)) return QStringLiteral("bad sample name");
        const QString family = familyOf(QString::fromLatin1(name));
        if (family.isEmpty()) return QStringLiteral("sample of an undeclared metric");
        // Samples must follow their own TYPE line with no other TYPE in between, which keeps each
        // family's lines in one contiguous block.
        if (family != family_) return QStringLiteral("sample outside its family's block");
        seen_.insert(family);

        QString key = QString::fromLatin1(name);
        if (at < line.size() && line[at] == '{') {
            QStringList labels;
            ++at;
            while (at < line.size() && line[at] != '}') {
                // The label name runs from the current position up to the next '='.
                qsizetype equals = line.indexOf('=', at);
                if (equals < 0) return QStringLiteral("label without '='");
                const QByteArray label = line.mid(at, equals - at);
                if (!isName(label) || label.contains(':')) return QStringLiteral("bad label name");
                // The value has to start with a quote right after the '='; bare values are
                // rejected.
                if (equals + 1 >= line.size() || line[equals + 1] != '"')
                    return QStringLiteral("label value not quoted");
                QByteArray value;
                at = equals + 2;
                for (; at < line.size() && line[at] != '"'; ++at) {
                    if (line[at] != '\\') {
                        value += line[at];
                        continue;
                    }
                    if (++at >= line.size()) return QStringLiteral("escape at the end");
                    if (line[at] == 'n')
                        value += '\n';
                    else if (line[at] == '\\' || line[at] == '"')
                        value += line[at];
                    else
                        return QStringLiteral("bad escape in label value");
                }
                // The line ran out before a closing quote was found.
                if (at >= line.size()) return QStringLiteral("label value not closed");
                ++at;
                labels.append(QString::fromLatin1(label) + "=\"" + QString::fromUtf8(value) + '"');
                // A comma after a value is skipped when present, so a trailing comma just before
                // '}' is accepted.
                if (at < line.size() && line[at] == ',') ++at;
            }
            if (at >= line.size()) return QStringLiteral("labels not closed");
            ++at;
            // Resulting key shape, e.g. impcomanda_printer_ready{printer="Cocina",cause="sin
            // papel"}.
            key += '{' + labels.join(',') + '}';
        }
        const QList<QByteArray> rest = line.mid(at).trimmed().split(' ');
        // The labels or name must be followed by exactly a space, so "name{...}1" fails here. rest
        // holds the value and an optional timestamp, so three or more fields are rejected.
        if (at >= line.size() || line[at] != ' ' || rest.isEmpty() || rest.size() > 2)
            return QStringLiteral("no value");
        bool number = false;
        double value = rest[0].toDouble(&number);
        if (rest[0] == "+Inf") value = qInf(), number = true;
        if (!number) return QStringLiteral("value is not a number");
        // Keys include the unescaped labels, so two lines that differ only in how a value is
        // escaped count as the same sample.
        if (samples.contains(key)) return QStringLiteral("sample twice");
        samples.insert(key, value);
        return {};
    }

    // Metric names already given a HELP line, kept as raw bytes.
    QSet<QByteArray> helped_;
    QSet<QString> seen_;
    // Name from the latest TYPE line; it is empty until the first TYPE, so a sample before any
    // TYPE has already failed as undeclared.
    QString family_;
};

}  // namespace

// Lets the std::function alias serve as a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(Change)

class TestMonitorReports : public QObject {
    Q_OBJECT
private slots:
    void health_data();
    void health();
    void statusLine_data();
    void statusLine();
    void metricsParse();
    void metricsHistogram();
    void listenSettings_data();
    void listenSettings();
    void pageEscapes();
};

// Each row is a change applied to the station() fixture, the seconds after noon at which health is
// judged, and the exact verdict line. The rows set the staleness limit for the fixture's timer
// period between 60 s (still "ok") and 61 s. With a 60 s period, 110 s is still fine.
void TestMonitorReports::health_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<qint64>("secondsLater");
    QTest::addColumn<QString>("expected");
    const Change none = [](monitor::Snapshot&) {};
    QTest::newRow("all well") << none << qint64(5) << "ok";
    QTest::newRow("two periods after the last pass") << none << qint64(60) << "ok";
    QTest::newRow("just over two periods") << none << qint64(61) << "sin pasada desde hace 61 s";
    QTest::newRow("a slower timer waits longer")
        << Change([](monitor::Snapshot& s) { s.timerPeriod = std::chrono::seconds(60); })
        << qint64(110) << "ok";
    // A negative elapsed time, when the clock was set back after the pass, is not reported as a
    // stale pass.
    QTest::newRow("clock set back since the pass") << none << qint64(-3600) << "ok";
    QTest::newRow("printer out of paper") << Change(outOfPaper) << qint64(5) << "Cocina: sin papel";
    QTest::newRow("printer not ready, no cause given")
        << Change([](monitor::Snapshot& s) { s.printers[1].ready = false; }) << qint64(5)
        << "Barra: no está lista";
    QTest::newRow("database down, its error on one line")
        << Change(databaseDown) << qint64(5)
        << "base de datos inaccesible: Unable to complete network request to host \"shop\".";
    // A failure recorded by the last pass is reported even when every printer answers ready.
    QTest::newRow("a pass that broke off on a printer, whose status answers ready")
        << Change([](monitor::Snapshot& s) {
               s.lastPassFailure = QStringLiteral("La impresora Cocina no confirmó la comanda");
           })
        << qint64(5) << "la última pasada falló: La impresora Cocina no confirmó la comanda";
    QTest::newRow("no pass yet") << Change([](monitor::Snapshot& s) {
        s.lastPassEnd = QDateTime();
    }) << qint64(5) << "todavía no terminó ninguna pasada";
    // Shows the order in which causes are joined with "; ": database, stale pass, then printers in
    // list order. With databaseError cleared, the database cause has no ": text" tail. 95 s is
    // past the 60 s limit, so the stale pass is listed too.
    QTest::newRow("every cause, database first")
        << Change([](monitor::Snapshot& s) {
               outOfPaper(s);
               databaseDown(s);
               s.databaseError.clear();
               s.printers[1].ready = false;
               s.printers[1].cause = QStringLiteral("tapa abierta");
           })
        << qint64(95)
        << "base de datos inaccesible; sin pasada desde hace 95 s; Cocina: sin papel; "
           "Barra: tapa abierta";
}

// Every row starts from a fresh fixture. ok() must be true exactly when the line is "ok", so a
// failing verdict can never read "ok".
void TestMonitorReports::health() {
    QFETCH(Change, change);
    QFETCH(qint64, secondsLater);
    QFETCH(QString, expected);
    monitor::Snapshot snapshot = station();
    change(snapshot);
    const monitor::Health verdict = monitor::healthOf(snapshot, noon().addSecs(secondsLater));
    QCOMPARE(verdict.line(), expected);
    QCOMPARE(verdict.ok(), expected == QLatin1String("ok"));
}

// The expected lines show the fixture has two non-copy tickets today and its last pass ended at
// noon. Copies are left out of the count, and a count of one uses the singular "comanda".
void TestMonitorReports::statusLine_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("printing") << Change([](monitor::Snapshot&) {})
                              << "cola 1 CO: 2 comandas hoy, última pasada 12:00:00";
    QTest::newRow("out of paper")
        << Change(outOfPaper)
        << "cola 1 CO: 2 comandas hoy, última pasada 12:00:00, Cocina: sin papel";
    QTest::newRow("one ticket, copies not counted")
        << Change([](monitor::Snapshot& s) { s.today[1].copy = true; })
        << "cola 1 CO: 1 comanda hoy, última pasada 12:00:00";
    QTest::newRow("not logged in yet")
        << Change([](monitor::Snapshot& s) {
               s.loggedIn = false;
               s.lastPassEnd = QDateTime();
               databaseDown(s);
               // A 300-character error is cut to 159 characters plus one ellipsis character, 160
               // in all.
               s.databaseError = QString(300, QLatin1Char('x'));
           })
        << "cola 1 CO: conectando, base de datos inaccesible: " + QString(159, QLatin1Char('x')) +
               QChar(0x2026);
    // Logged in with no finished pass is reported as the first pass in progress, not as an error.
    QTest::newRow("first pass running")
        << Change([](monitor::Snapshot& s) { s.lastPassEnd = QDateTime(); })
        << "cola 1 CO: primera pasada en curso";
}

void TestMonitorReports::statusLine() {
    QFETCH(Change, change);
    QFETCH(QString, expected);
    monitor::Snapshot snapshot = station();
    change(snapshot);
    QCOMPARE(monitor::statusLine(snapshot), expected);
}

// The extra printer's name carries a quote, a backslash, a newline and a non-ASCII letter, and the
// company carries a backslash, so label escaping is tested. Because Exposition unescapes label
// values, the expected keys below contain the raw strings.
void TestMonitorReports::metricsParse() {
    monitor::Snapshot snapshot = station();
    outOfPaper(snapshot);
    const QString awkward = QStringLiteral("Co\"ci\\na\nvieja ñ");
    snapshot.printers.append({awkward, false, QStringLiteral("dice \"no\"")});
    snapshot.counters.countTicket(awkward, QStringLiteral("failed"));
    snapshot.company = QStringLiteral("0\\1");

    // Read 5 s after noon, inside the staleness limit, so only the printers keep the station from
    // being up.
    const Exposition metrics(monitor::metricsText(snapshot, noon().addSecs(5)));
    QVERIFY2(metrics.errors.isEmpty(), qPrintable(metrics.errors.join('\n')));

    // Every family the station promises, with its type.
    const QMap<QString, QString> families{{"impcomanda_up", "gauge"},
                                          {"impcomanda_station_info", "gauge"},
                                          {"impcomanda_start_time_seconds", "gauge"},
                                          {"impcomanda_database_up", "gauge"},
                                          {"impcomanda_passes_total", "counter"},
                                          {"impcomanda_last_pass_end_timestamp_seconds", "gauge"},
                                          {"impcomanda_last_pass_duration_seconds", "gauge"},
                                          {"impcomanda_orders_pending", "gauge"},
                                          {"impcomanda_tickets_total", "counter"},
                                          {"impcomanda_journal_errors_total", "counter"},
                                          {"impcomanda_event_to_ticket_seconds", "histogram"},
                                          {"impcomanda_printer_ready", "gauge"}};
    // The whole map is compared, so any extra or missing family, or a changed type, fails.
    QCOMPARE(metrics.types, families);

    // Only these samples are checked; other samples may be present. up is 0 because printers are
    // not ready. The pass count, start time, pending orders, duration and Cocina's printed ticket
    // come from the station() fixture.
    const QMap<QString, double> expected{
        {"impcomanda_up", 0},
        {"impcomanda_passes_total", 360},
        {"impcomanda_start_time_seconds", double(noon().addSecs(-3 * 3600).toSecsSinceEpoch())},
        {"impcomanda_orders_pending", 2},
        {"impcomanda_last_pass_duration_seconds", 1.25},
        {"impcomanda_last_pass_end_timestamp_seconds", double(noon().toSecsSinceEpoch())},
        {"impcomanda_tickets_total{printer=\"Cocina\",outcome=\"printed\"}", 1},
        {"impcomanda_tickets_total{printer=\"" + awkward + "\",outcome=\"failed\"}", 1},
        {"impcomanda_printer_ready{printer=\"Cocina\",cause=\"sin papel\"}", 0},
        {"impcomanda_printer_ready{printer=\"Barra\",cause=\"\"}", 1},
        {"impcomanda_printer_ready{printer=\"" + awkward + "\",cause=\"dice \"no\"\"}", 0},
        {"impcomanda_station_info{server=\"shop:/srv/vemtrax\",company=\"0\\1\",prefix=\"CO\","
         "queue=\"1\",version=\"0.1\"}",
         1}};
    // contains() is checked first so a missing key is reported by name instead of comparing
    // against a default 0.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(metrics.samples.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(metrics.samples.value(it.key()), it.value());
    }
}

// The histogram is emptied and then fed six known observations, so every bucket count below can be
// worked out by hand.
void TestMonitorReports::metricsHistogram() {
    monitor::Snapshot snapshot = station();
    snapshot.counters.eventToTicket = {};
    // -2: the clock stepped back between the event and the ticket.
    for (const double seconds : {0.1, 0.25, 0.3, 4.0, 500.0, -2.0})
        snapshot.counters.eventToTicket.observe(seconds);
    const Exposition metrics(monitor::metricsText(snapshot, noon()));
    QVERIFY2(metrics.errors.isEmpty(), qPrintable(metrics.errors.join('\n')));
    // Returns -1 for a missing bucket, so an absent bound fails its compare instead of reading as
    // 0.
    const auto bucket = [&](const char* le) {
        return metrics.samples.value(
            QStringLiteral("impcomanda_event_to_ticket_seconds_bucket{le=\"%1\"}").arg(le), -1);
    };
    // Cumulative; a bound counts what equals it; +Inf counts everything.
    QCOMPARE(bucket("0.25"), 3.0);
    // 0.1, 0.25, -2 and 0.3 are at or under 0.5; nothing new falls between 0.5 and 2.
    QCOMPARE(bucket("0.5"), 4.0);
    QCOMPARE(bucket("2"), 4.0);
    // 4.0 joins at 5; 500 is past every finite bound, so only +Inf counts all six.
    QCOMPARE(bucket("5"), 5.0);
    QCOMPARE(bucket("120"), 5.0);
    QCOMPARE(bucket("+Inf"), 6.0);
    QCOMPARE(metrics.samples.value("impcomanda_event_to_ticket_seconds_count"), 6.0);
    // 0.1 + 0.25 + 0.3 + 4 + 500 = 504.65. The -2 adds nothing to the sum yet is counted under
    // 0.25 and in the count, as a zero would be.
    QCOMPARE(metrics.samples.value("impcomanda_event_to_ticket_seconds_sum"), 504.65);
}

// On success the expected value is "address, token" or "address, sin token"; on failure it is the
// start of the reason, with the token file's path written as TOKEN. A loopback address may go
// without a token, while any other address needs one. The token file must not be readable by group
// or others: owner read/write plus group read shows as 640, plus other read as 604. A token needs
// at least 16 characters after the line end is dropped. The address must be a literal IP, IPv6 in
// brackets, with a port from 1 to 65535.
void TestMonitorReports::listenSettings_data() {
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QByteArray>("token");  // null: no token_file; "-": a file that is not there
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("expected");  // "address, token" or the reason's start
    const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray good("R4nd0m-t0ken-of-24-chars\n");
    QTest::newRow("loopback, no token: no reprints")
        << "127.0.0.1:8631" << QByteArray() << owner << "127.0.0.1:8631, sin token";
    QTest::newRow("IPv6 loopback")
        << "[::1]:8631" << QByteArray() << owner << "[::1]:8631, sin token";
    // Spaces around the address and the token file's final newline are both removed before use.
    QTest::newRow("loopback with a token")
        << " 127.0.0.1:8631 " << good << owner << "127.0.0.1:8631, R4nd0m-t0ken-of-24-chars";
    QTest::newRow("the shop's network with a token")
        << "192.168.1.10:8631" << good << owner << "192.168.1.10:8631, R4nd0m-t0ken-of-24-chars";
    QTest::newRow("every interface without a token")
        << "0.0.0.0:8631" << QByteArray() << owner
        << "listen = 0.0.0.0:8631 abre la página a otros equipos: falta token_file";
    QTest::newRow("the shop's network without a token")
        << "192.168.1.10:8631" << QByteArray() << owner
        << "listen = 192.168.1.10:8631 abre la página a otros equipos";
    QTest::newRow("token readable by the group")
        << "192.168.1.10:8631" << good << int(owner | QFile::ReadGroup)
        << "el archivo del token TOKEN lo pueden leer otros (permisos 640)";
    QTest::newRow("token readable by others")
        << "0.0.0.0:8631" << good << int(owner | QFile::ReadOther)
        << "el archivo del token TOKEN lo pueden leer otros (permisos 604)";
    QTest::newRow("no token file")
        << "0.0.0.0:8631" << QByteArray("-") << owner << "no existe el archivo del token TOKEN";
    QTest::newRow("empty token") << "0.0.0.0:8631" << QByteArray("\n") << owner
                                 << "el archivo del token TOKEN está vacío";
    QTest::newRow("short token") << "0.0.0.0:8631" << QByteArray("1234\n") << owner
                                 << "el token de TOKEN es corto: use al menos 16";
    QTest::newRow("a host name") << "localhost:8631" << QByteArray() << owner
                                 << "listen = localhost:8631: localhost no es una dirección IP";
    QTest::newRow("IPv6 without brackets")
        << "::1:8631" << QByteArray() << owner << "listen = ::1:8631: ::1 no es una dirección IP";
    QTest::newRow("no port") << "127.0.0.1" << QByteArray() << owner
                             << "listen = 127.0.0.1: se espera dirección:puerto";
    QTest::newRow("port zero") << "127.0.0.1:0" << QByteArray() << owner
                               << "listen = 127.0.0.1:0: el puerto debe ser";
    QTest::newRow("port too high") << "127.0.0.1:65536" << QByteArray() << owner
                                   << "listen = 127.0.0.1:65536: el puerto debe ser";
}

// A null token column means no token file is named, "-" names a path that is never created, and
// anything else is written to a fresh temporary folder. Permissions are set after writing, when
// the file exists.
void TestMonitorReports::listenSettings() {
    QFETCH(QString, listen);
    QFETCH(QByteArray, token);
    QFETCH(int, permissions);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QString tokenFile;
    if (!token.isNull()) {
        tokenFile = dir.filePath(QStringLiteral("cocina.token"));
        if (token != "-") {
            QFile file(tokenFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(token);
            file.close();
            QVERIFY(file.setPermissions(QFile::Permissions(permissions)));
        }
    }
    QString why;
    const auto settings = monitor::listenSettings(listen, tokenFile, &why);
    // The temporary path is replaced by TOKEN so the expected reasons do not depend on where
    // QTemporaryDir puts the folder. startsWith lets a reason carry more text after what the row
    // pins.
    const QString got =
        settings ? settings->text() + QStringLiteral(", ") +
                       (settings->token.isEmpty() ? QStringLiteral("sin token")
                                                  : QString::fromUtf8(settings->token))
                 : (tokenFile.isEmpty() ? why : why.replace(tokenFile, QStringLiteral("TOKEN")));
    QVERIFY2(got.startsWith(expected), qPrintable(got));
}

// The hostile text goes into six fields: server, printer name, printer cause, order number, error
// and message. The page is checked with and without reprints. Every special character must be
// escaped (< > ' & "), so at least six escaped copies must appear and the only <script is the
// page's own.
void TestMonitorReports::pageEscapes() {
    monitor::Snapshot snapshot = station();
    const QString hostile = QStringLiteral("<script>alert('x')</script>&\"");
    snapshot.server = hostile;
    snapshot.printers[0] = {hostile, false, hostile};
    snapshot.today[0].orderNumber = hostile;
    snapshot.today[0].error = hostile;
    snapshot.messages[0].text = hostile;
    for (const bool reprints : {false, true}) {
        const QString page = QString::fromUtf8(monitor::statusPage(snapshot, noon(), reprints));
        QVERIFY(!page.contains(QStringLiteral("<script>alert")));
        QVERIFY(page.count(QStringLiteral(
                    "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;")) >= 6);
        // The page's own script, and only it.
        QCOMPARE(page.count(QStringLiteral("<script")), 1);
        // The reprint form appears only when reprints are on.
        QCOMPARE(page.contains(QStringLiteral("action=\"/reprint\"")), reprints);
    }
    const QString result = QString::fromUtf8(monitor::resultPage(hostile, hostile, false));
    QVERIFY(!result.contains(QStringLiteral("<script")));
}

IMPC_TEST_MAIN(TestMonitorReports)
#include "tst_monitor_reports.moc"
