// Direct printing to ESC/POS receipt printers, against the fake printer of
// tests/support/escpos: what termicas.cfg addresses mean, the pages as a roll
// prints them, what the printer's status bytes say, and "printed" meaning the
// printer said so, exactly once. The link's own logic also runs against a
// channel in memory that answers from a script.
#include <QTemporaryDir>
#include <QtTest>

#include "engine/escpos.h"
#include "engine/print_error.h"
#include "engine/qt_report_system.h"
#include "engine/receipt_link.h"
#include "engine/receipt_roll.h"
#include "escpos_test_printer.h"
#include "suite_main.h"

using engine::ThermalPrinter;
using Fault = testprinter::EscPosTestPrinter::Fault;

// What a scripted channel gives each read: a byte, nothing within the time,
// or a dropped link.
struct Heard {
    enum class Kind { Byte, Silence, Drop };
    Kind kind = Kind::Silence;
    char byte = 0;
};
Q_DECLARE_METATYPE(QList<Heard>)

namespace {

// Ink of a one-bit ticket: its bounding box in dots.
QRect inkBox(const QImage& ticket) {
    QRect box;
    for (int y = 0; y < ticket.height(); ++y)
        for (int x = 0; x < ticket.width(); ++x)
            if (ticket.pixelIndex(x, y) == 1) box |= QRect(x, y, 1, 1);
    return box;
}

// The engine with one direct printer and nothing else but "PDF".
struct DirectEngine {
    explicit DirectEngine(const QString& uri) {
        QString why;
        const auto found = engine::thermalPrinter("Cocina", uri, &why);
        if (!found) qFatal("%s", qPrintable(why));
        printer = *found;
        report.setPrinterSource([] { return engine::SystemPrinters{}; });
        report.setThermalPrinters({printer});
        report.SetAllowSetup(false);
        report.setPdfFolder(pdfs.path());
    }
    engine::JobResult print(const std::function<void(engine::Report&)>& draw,
                            double height = 11.0) {
        return report.RunJob({[&](engine::JobSetup& setup) {
                                  setup.SelectPrinter(0);
                                  setup.SetPaperSize(3.15, height);
                                  setup.SetTitle("Impresion comanda 57");
                              },
                              draw});
    }
    ThermalPrinter printer;
    QTemporaryDir pdfs;
    engine::QtReportSystem report;
};

void ticketText(engine::Report& r) {
    r.SetFont("DejaVu Sans", 12);
    r.PrintAt(0.5, 1.0, "COMANDA ñ € ¿¡");
}

// Ticket n ends at its own height, so that a ticket tells which job it was.
std::function<void(engine::Report&)> numberedTicket(int n) {
    return [n](engine::Report& r) {
        ticketText(r);
        r.MoveTo(0.5, 1.2 + n * 0.05);
        r.LineTo(2.5, 1.2 + n * 0.05);
    };
}
int ticketNumber(const QImage& ticket) {
    return qRound(((ticket.height() - engine::RollPages::kFeedDots) / 203.0 - 1.2) / 0.05);
}
QList<int> ticketNumbers(const QList<QImage>& tickets) {
    QList<int> numbers;
    for (const QImage& ticket : tickets)
        numbers << ticketNumber(ticket);
    return numbers;
}

Heard byte(int value) {
    return {Heard::Kind::Byte, char(value)};
}
const Heard kSilence{Heard::Kind::Silence, 0};
const Heard kDrop{Heard::Kind::Drop, 0};
// The three answers to DLE EOT 1, 2 and 4.
QList<Heard> status(int printer, int cause, int paper) {
    return {byte(printer), byte(cause), byte(paper)};
}
const QList<Heard> kReady = status(0x12, 0x12, 0x12);
const QList<Heard> kNoPaper = status(0x1A, 0x32, 0x72);
const QList<Heard> kCoverOpen = status(0x1A, 0x16, 0x12);

// A link to nowhere: each read takes the script's next entry (silence once
// it runs out), and every write is kept.
class ScriptedChannel : public engine::Channel {
public:
    explicit ScriptedChannel(QList<Heard> script) : script_(std::move(script)) {}

    bool write(const QByteArray& bytes, int) override {
        if (!open_) return false;
        written += bytes;
        return true;
    }
    std::optional<char> read(int) override {
        const Heard next = script_.isEmpty() ? kSilence : script_.takeFirst();
        if (next.kind == Heard::Kind::Drop) open_ = false;
        if (next.kind != Heard::Kind::Byte) return std::nullopt;
        return next.byte;
    }
    void discardInput() override {}
    bool canAnswer() const override { return true; }
    bool isOpen() const override { return open_; }

    QByteArray written;

private:
    QList<Heard> script_;
    bool open_ = true;
};

}  // namespace

class TestEngineThermal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void addresses_data();
    void addresses();
    void statusBytes_data();
    void statusBytes();
    void trimmingKeepsEveryDot_data();
    void trimmingKeepsEveryDot();
    void pageBecomesATrimmedCutTicket();
    void everyPageIsItsOwnTicketInShortSlices();
    void beepsAfterEachCut_data();
    void beepsAfterEachCut();
    void printerFaultsPrintNothing_data();
    void printerFaultsPrintNothing();
    void linkWaitsForTheTicket_data();
    void linkWaitsForTheTicket();
    void paperEndRightAfterACutPrintsEachTicketOnce_data();
    void paperEndRightAfterACutPrintsEachTicketOnce();
    void heldTicketComesOutOnce_data();
    void heldTicketComesOutOnce();
    void problemOfAnyPrinter_data();
    void problemOfAnyPrinter();
    void jobsInARowShareOneLink();
    void printerThatCannotAnswerCountsOnceWritten();
    void deviceGetsTheWholeJob();

private:
    testprinter::EscPosTestPrinter printer_;
};

void TestEngineThermal::initTestCase() {
    QVERIFY(printer_.start());
}

void TestEngineThermal::init() {
    printer_.setFault(Fault::None);
    printer_.setPaperEndAfterTicket(0);
}

void TestEngineThermal::addresses_data() {
    QTest::addColumn<QString>("uri");
    // host:port/path dots cut status timeout beeps, or why not
    QTest::addColumn<QString>("expected");
    QTest::newRow("network, default port") << "socket://10.0.0.7"
                                           << "10.0.0.7:9100 576 partial on 5000 0";
    QTest::newRow("network with port and 58 mm roll")
        << "socket://cocina.local:9101?dots=384&cut=full"
        << "cocina.local:9101 384 full on 5000 0";
    QTest::newRow("a clone that answers nothing") << "socket://10.0.0.8?status=off&timeout=2.5"
                                                  << "10.0.0.8:9100 576 partial off 2500 0";
    QTest::newRow("USB device") << "file:/dev/usb/lp0?cut=none"
                                << "/dev/usb/lp0 576 none on 5000 0";
    QTest::newRow("a kitchen that wants to hear it") << "socket://10.0.0.7?beep=3"
                                                     << "10.0.0.7:9100 576 partial on 5000 3";
    QTest::newRow("too many beeps") << "socket://h?beep=10"
                                    << "valor no válido en beep=10";
    QTest::newRow("beeps not a number") << "socket://h?beep=dos"
                                        << "valor no válido en beep=dos";
    QTest::newRow("unknown scheme") << "ipp://10.0.0.7"
                                    << "esquema desconocido \"ipp\"";
    QTest::newRow("no host") << "socket://"
                             << "se espera socket://EQUIPO[:PUERTO]";
    QTest::newRow("relative device") << "file:lp0"
                                     << "se espera file:/RUTA";
    QTest::newRow("unknown option") << "socket://h?speed=9"
                                    << "opción desconocida \"speed\"";
    QTest::newRow("bad width") << "socket://h?dots=wide"
                               << "valor no válido en dots=wide";
    QTest::newRow("bad cut") << "socket://h?cut=half"
                             << "valor no válido en cut=half";
}

void TestEngineThermal::addresses() {
    QFETCH(QString, uri);
    QFETCH(QString, expected);
    QString why;
    const auto printer = engine::thermalPrinter("Cocina", uri, &why);
    QString got = why;
    if (printer) {
        const QString cut[] = {"partial", "full", "none"};
        got = QString("%1 %2 %3 %4 %5 %6")
                  .arg(printer->link == ThermalPrinter::Link::Socket
                           ? QString("%1:%2").arg(printer->host).arg(printer->port)
                           : printer->path)
                  .arg(printer->dots)
                  .arg(cut[int(printer->cut)], printer->status ? "on" : "off")
                  .arg(printer->timeoutMs)
                  .arg(printer->beeps);
    }
    QVERIFY2(got.startsWith(expected), qPrintable(got));
}

void TestEngineThermal::statusBytes_data() {
    QTest::addColumn<int>("printer");  // the answers to DLE EOT 1, 2 and 4
    QTest::addColumn<int>("cause");
    QTest::addColumn<int>("paper");
    QTest::addColumn<QString>("label");  // empty: ready
    QTest::addColumn<QString>("sentence");

    QTest::newRow("ready") << 0x12 << 0x12 << 0x12 << ""
                           << "";
    QTest::newRow("paper near its end still prints") << 0x12 << 0x12 << 0x1E << ""
                                                     << "";
    QTest::newRow("offline, no cause named") << 0x1A << 0x12 << 0x12 << "fuera de línea"
                                             << "La impresora Cocina está fuera de línea";
    QTest::newRow("offline while paper is fed by the button")
        << 0x1A << 0x1A << 0x12 << "fuera de línea"
        << "La impresora Cocina está fuera de línea";
    QTest::newRow("cover open") << 0x1A << 0x16 << 0x12 << "tapa abierta"
                                << "La impresora Cocina tiene la tapa abierta";
    QTest::newRow("stopped by paper end") << 0x1A << 0x32 << 0x12 << "sin papel"
                                          << "La impresora Cocina no tiene papel";
    QTest::newRow("the sensor sees no paper") << 0x1A << 0x12 << 0x72 << "sin papel"
                                              << "La impresora Cocina no tiene papel";
    QTest::newRow("paper end and cover open: the paper first")
        << 0x1A << 0x36 << 0x72 << "sin papel"
        << "La impresora Cocina no tiene papel";
    QTest::newRow("an error, such as the cutter") << 0x1A << 0x52 << 0x12 << "en error"
                                                  << "La impresora Cocina está en error";
}

// What DLE EOT's bits mean, as labels and as sentences; the answers are told
// apart from GS r 1's, which may arrive among them.
void TestEngineThermal::statusBytes() {
    QFETCH(int, printer);
    QFETCH(int, cause);
    QFETCH(int, paper);
    QFETCH(QString, label);
    QFETCH(QString, sentence);

    const auto problem = engine::escpos::problemOf(char(printer), char(cause), char(paper));
    QCOMPARE(problem ? engine::escpos::causeOf(*problem) : QString(), label);
    const QString said = problem ? engine::escpos::describe(*problem, "Cocina") : QString("");
    QVERIFY2(said.startsWith(sentence), qPrintable(said));
    for (const int answer : {printer, cause, paper})
        QVERIFY(engine::escpos::isRealTimeAnswer(char(answer)));
    for (const int confirmation : {0x00, 0x03, 0x0C, 0x0F})
        QVERIFY(!engine::escpos::isRealTimeAnswer(char(confirmation)));
}

void TestEngineThermal::trimmingKeepsEveryDot_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("80 mm roll, one byte a dot") << 576 << QImage::Format_Grayscale8;
    QTest::newRow("a width not a multiple of eight") << 509 << QImage::Format_Grayscale8;
    QTest::newRow("narrower than a byte") << 5 << QImage::Format_Grayscale8;
    QTest::newRow("32 bits a dot") << 509 << QImage::Format_RGB32;
}

// A page becomes dots exactly: every dark pixel, and only those, down to the
// last row with ink.
void TestEngineThermal::trimmingKeepsEveryDot() {
    QFETCH(int, width);
    QFETCH(QImage::Format, format);
    QImage page(width, 40, format);
    page.fill(Qt::white);
    const auto inked = [](int x, int y) { return y < 30 && (x * 7 + y * 13) % 5 == 0; };
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < width; ++x)
            if (inked(x, y)) page.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(100, 100, 100));
    page.setPixel(width - 1, 29, qRgb(0, 0, 0));  // the last dot of the last row with ink
    const QImage dots = engine::trimmedDots(page);
    QCOMPARE(dots.size(), QSize(width, 30));
    for (int y = 0; y < dots.height(); ++y)
        for (int x = 0; x < width; ++x)
            QVERIFY2(dots.pixelIndex(x, y) == int(inked(x, y) || (x == width - 1 && y == 29)),
                     qPrintable(QString("dot %1,%2").arg(x).arg(y)));
    page.fill(Qt::white);
    QVERIFY(engine::trimmedDots(page).isNull());
}

// An 80 mm sheet (3.15 in = 639 dots) prints its middle 576 dots: what lies
// 1 in from the sheet's edge is 31.5 dots less from the printable edge. The
// page stops a few millimetres below its last drawn row, then it is cut.
void TestEngineThermal::pageBecomesATrimmedCutTicket() {
    DirectEngine e(printer_.uri());
    const int before = printer_.tickets().size();
    const engine::JobResult result = e.print([](engine::Report& r) {
        r.SetPen(engine::PenStyle::Solid, 2);
        r.MoveTo(1.0, 2.0);
        r.LineTo(2.0, 2.0);
        r.MoveTo(0.0, 2.5);  // from edge to edge of the sheet: clipped to the roll
        r.LineTo(3.15, 2.5);
    });
    QCOMPARE(result.outcome, engine::JobOutcome::Printed);
    QVERIFY(result.confirmed);
    QVERIFY(printer_.waitForTickets(before + 1, 5000));
    const QImage ticket = printer_.tickets().last();
    QCOMPARE(ticket.width(), 576);
    const QRect ink = inkBox(ticket);
    QVERIFY2(qAbs(ink.left() - 0) <= 1 && qAbs(ink.right() - 575) <= 1,
             qPrintable(QString::number(ink.right())));
    QVERIFY2(qAbs(ink.top() - (2.0 * 203 - 1)) <= 2, qPrintable(QString::number(ink.top())));
    QVERIFY2(qAbs(ink.bottom() - 2.5 * 203) <= 2, qPrintable(QString::number(ink.bottom())));
    // Trimmed: the last drawn row plus the feed before the cut, not 11 inches.
    QVERIFY2(qAbs(ticket.height() - (ink.bottom() + 1 + engine::RollPages::kFeedDots)) <= 1,
             qPrintable(QString::number(ticket.height())));
    // The short line starts 1 in from the sheet's edge.
    int left = -1;
    const int row = qRound(2.0 * 203);
    for (int x = 0; x < ticket.width() && left < 0; ++x)
        if (ticket.pixelIndex(x, row) == 1) left = x;
    QVERIFY2(qAbs(left - (203 - 31.5)) <= 2, qPrintable(QString::number(left)));
    QCOMPARE(printer_.cuts().last(), testprinter::EscPosTestPrinter::Cut::Partial);
}

void TestEngineThermal::everyPageIsItsOwnTicketInShortSlices() {
    DirectEngine e(printer_.uri());
    const int before = printer_.tickets().size();
    e.print([](engine::Report& r) {
        ticketText(r);
        r.MoveTo(0.5, 9.0);  // a tall page: 1800 rows
        r.LineTo(2.5, 9.0);
        r.NewPage();
        ticketText(r);
    });
    QVERIFY(printer_.waitForTickets(before + 2, 5000));
    QCOMPARE(printer_.tickets().size(), before + 2);
    QVERIFY(printer_.tickets().at(before).height() > 1800);
    QVERIFY(printer_.tickets().at(before + 1).height() < 300);
    QVERIFY2(printer_.largestSliceRows() <= 255,
             qPrintable(QString::number(printer_.largestSliceRows())));
    QVERIFY(printer_.errors().isEmpty());
}

void TestEngineThermal::beepsAfterEachCut_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("beeps");
    QTest::newRow("silent by default") << "" << 1 << 0;
    QTest::newRow("beep=3, one ticket") << "?beep=3" << 1 << 3;
    QTest::newRow("beep=2, after each of two cuts") << "?beep=2" << 2 << 4;
}

void TestEngineThermal::beepsAfterEachCut() {
    QFETCH(QString, options);
    QFETCH(int, pages);
    QFETCH(int, beeps);
    DirectEngine e(printer_.uri() + options);
    const int before = printer_.beeps();
    const engine::JobResult result = e.print([&](engine::Report& r) {
        for (int page = 0; page < pages; ++page) {
            if (page > 0) r.NewPage();
            ticketText(r);
        }
    });
    // Confirmed: the printer executed everything before GS r 1, the beeps too.
    QVERIFY(result.confirmed);
    QCOMPARE(printer_.beeps() - before, beeps);
}

void TestEngineThermal::printerFaultsPrintNothing_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("message");
    QTest::newRow("out of paper") << Fault::PaperEnd << "sin papel"
                                  << "La impresora Cocina no tiene papel";
    QTest::newRow("cover open") << Fault::CoverOpen << "tapa abierta"
                                << "La impresora Cocina tiene la tapa abierta";
    QTest::newRow("offline") << Fault::Offline << "fuera de línea"
                             << "La impresora Cocina está fuera de línea";
    QTest::newRow("in error") << Fault::Error << "en error"
                              << "La impresora Cocina está en error";
    QTest::newRow("connection dropped mid-job") << Fault::DropMidJob << "conexión cortada"
                                                << "La impresora Cocina cortó la conexión";
    QTest::newRow("never answers") << Fault::NeverAnswer << "no responde"
                                   << "La impresora Cocina no responde";
}

// A printer that cannot print, or whose link drops before it showed it had
// the ticket, fails the job with the cause in Spanish; once the fault is
// cleared the next job prints, and is the only ticket that came out.
void TestEngineThermal::printerFaultsPrintNothing() {
    QFETCH(Fault, fault);
    QFETCH(QString, cause);
    QFETCH(QString, message);
    printer_.setDropAfterRasterBytes(2000);
    const int before = printer_.tickets().size();
    printer_.setFault(fault);
    {
        DirectEngine e(printer_.uri() + "?timeout=0.5");
        QElapsedTimer clock;
        clock.start();
        try {
            e.print(numberedTicket(1));
            QFAIL("the job counted as printed");
        } catch (const engine::PrinterUnavailable& error) {
            QCOMPARE(error.printer(), QString("Cocina"));
            QCOMPARE(error.cause(), cause);
            QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
        }
        QVERIFY2(clock.elapsed() < 3000, "a printer's silence cost more than its timeouts");
    }
    printer_.setFault(Fault::None);
    DirectEngine e(printer_.uri());
    QVERIFY(e.print(numberedTicket(2)).confirmed);
    QVERIFY(printer_.waitForTickets(before + 1, 5000));
    QCOMPARE(ticketNumbers(printer_.tickets().mid(before)), QList<int>{2});
}

void TestEngineThermal::linkWaitsForTheTicket_data() {
    QTest::addColumn<QList<Heard>>("heard");
    QTest::addColumn<QString>("stop");  // never, at once, once held
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("holds");  // what the watch heard; empty: back online

    const auto then = [](std::initializer_list<QList<Heard>> parts) {
        QList<Heard> all;
        for (const QList<Heard>& part : parts)
            all += part;
        return all;
    };
    const QList<Heard> silence{kSilence};
    QTest::newRow("answered at once") << QList<Heard>{byte(0x00)} << "never"
                                      << "confirmed" << QStringList();
    QTest::newRow("the answer says paper ended after it: out, the next waits")
        << QList<Heard>{byte(0x0C)} << "never"
        << "confirmed, paper end after" << QStringList();
    QTest::newRow("a status answer nobody asked for is not the confirmation")
        << QList<Heard>{byte(0x12), byte(0x00)} << "never"
        << "confirmed" << QStringList();
    QTest::newRow("held for paper, then printed")
        << then({silence, kNoPaper, silence, kNoPaper, silence, kReady, {byte(0x00)}}) << "never"
        << "confirmed" << QStringList{"sin papel", ""};
    QTest::newRow("cover opened, then paper ran out, then printed")
        << then({silence, kCoverOpen, silence, kNoPaper, silence, kReady, {byte(0x00)}}) << "never"
        << "confirmed" << QStringList{"tapa abierta", "sin papel", ""};
    QList<Heard> longWait = then({silence, kNoPaper});
    for (int poll = 0; poll < 20; ++poll)
        longWait += then({silence, kNoPaper});
    QTest::newRow("held far longer than the timeout: no deadline")
        << then({longWait, silence, kReady, {byte(0x00)}}) << "never"
        << "confirmed" << QStringList{"sin papel", ""};
    QTest::newRow("online and silent") << QList<Heard>{} << "never"
                                       << "fails: no confirmó la comanda" << QStringList();
    QTest::newRow("online, answering status, never confirming")
        << then({silence, kReady, silence, kReady, silence, kReady, silence, kReady, silence,
                 kReady})
        << "never"
        << "fails: no confirmó la comanda" << QStringList();
    QTest::newRow("held, then no answer at all")
        << then({silence, kNoPaper}) << "never"
        << "fails: no responde" << QStringList{"sin papel"};
    QTest::newRow("the link drops before the printer showed it held the ticket")
        << then({silence, kReady, {kDrop}}) << "never"
        << "fails: conexión cortada" << QStringList();
    QTest::newRow("the link drops while the printer holds the ticket")
        << then({silence, kNoPaper, {kDrop}}) << "never"
        << "unconfirmed: se cortó la conexión mientras la impresora la retenía (sin papel)"
        << QStringList{"sin papel"};
    QTest::newRow("stopped while held")
        << then({silence, kNoPaper, silence, kNoPaper}) << "once held"
        << "unconfirmed: se detuvo la espera mientras la impresora la retenía (sin papel)"
        << QStringList{"sin papel"};
    QTest::newRow("stopped while waiting online")
        << QList<Heard>{} << "at once"
        << "unconfirmed: se detuvo la espera antes" << QStringList();
}

// The wait for GS r 1's answer, against a channel in memory: any answer
// means the ticket is out, a printer that holds it is waited for without a
// deadline, and nothing but status questions is ever sent again.
void TestEngineThermal::linkWaitsForTheTicket() {
    QFETCH(QList<Heard>, heard);
    QFETCH(QString, stop);
    QFETCH(QString, outcome);
    QFETCH(QStringList, holds);

    QString why;
    const ThermalPrinter printer = *engine::thermalPrinter("Cocina", "socket://h?timeout=1", &why);
    ScriptedChannel channel(heard);
    engine::ReceiptLink link(printer, channel, true);
    QStringList heardHolds;
    engine::LinkWatch watch;
    watch.holding = [&](const QString& cause) { heardHolds << cause; };
    watch.stopRequested = [&] {
        return stop == "at once" || (stop == "once held" && !heardHolds.isEmpty());
    };
    QString got;
    try {
        const engine::Confirmation confirmation = link.confirm(watch);
        got = confirmation.confirmed
                  ? QString(confirmation.paperEndAfter ? "confirmed, paper end after" : "confirmed")
                  : "unconfirmed: " + confirmation.unconfirmedBecause;
    } catch (const engine::PrinterUnavailable& error) {
        QCOMPARE(error.printer(), QString("Cocina"));
        got = "fails: " + error.cause();
    }
    QVERIFY2(got.startsWith(outcome), qPrintable(got));
    QCOMPARE(heardHolds, holds);
    const QByteArray questions = engine::escpos::realTimeStatus(1) +
                                 engine::escpos::realTimeStatus(2) +
                                 engine::escpos::realTimeStatus(4);
    QCOMPARE(channel.written, questions.repeated(channel.written.size() / questions.size()));
}

void TestEngineThermal::paperEndRightAfterACutPrintsEachTicketOnce_data() {
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("endAfter");
    QTest::newRow("a backlog of 30, the roll ends right after the 16th cut") << 30 << 16;
    QTest::newRow("the roll ends right after the first of three") << 3 << 1;
    QTest::newRow("the roll ends right after the last") << 3 << 3;
}

// The roll ends right after a ticket's cut: the printer's answer for that
// ticket says paper end, yet the ticket is out and counts as printed (the
// shop hears the next one will wait). The next job finds no paper and fails
// before sending anything; with paper back it prints. Every ticket comes out
// exactly once, in order.
void TestEngineThermal::paperEndRightAfterACutPrintsEachTicketOnce() {
    QFETCH(int, jobs);
    QFETCH(int, endAfter);
    DirectEngine e(printer_.uri());
    QStringList notices;
    connect(&e.report, &engine::QtReportSystem::printerNotice, this,
            [&](const QString& text) { notices << text; });
    const int before = printer_.tickets().size();
    printer_.setPaperEndAfterTicket(before + endAfter);
    QList<int> refused;
    for (int n = 1; n <= jobs;) {
        try {
            const engine::JobResult result = e.print(numberedTicket(n));
            QVERIFY(result.confirmed);
            QCOMPARE(result.destination, e.printer.uri);
            ++n;
        } catch (const engine::PrinterUnavailable& error) {
            QCOMPARE(error.message(), QString("La impresora Cocina no tiene papel"));
            refused << n;
            printer_.setFault(Fault::None);  // a new roll; the next pass tries the order again
        }
    }
    QCOMPARE(refused, endAfter < jobs ? QList<int>{endAfter + 1} : QList<int>{});
    QCOMPARE(notices.filter("se quedó sin papel después de").size(), 1);
    QVERIFY(printer_.waitForTickets(before + jobs, 5000));
    QList<int> expected;
    for (int n = 1; n <= jobs; ++n)
        expected << n;
    QCOMPARE(ticketNumbers(printer_.tickets().mid(before)), expected);
}

void TestEngineThermal::heldTicketComesOutOnce_data() {
    QTest::addColumn<bool>("stopWhileHeld");
    QTest::newRow("paper back: confirmed") << false;
    QTest::newRow("the program stops meanwhile: sent, unconfirmed") << true;
}

// The paper runs out while the ticket prints: the printer holds the rest of
// it, and the job waits for it (saying so) without ever sending it again.
// When the paper is back the ticket comes out once; a program that stops
// meanwhile counts it as sent, since the printer has it.
void TestEngineThermal::heldTicketComesOutOnce() {
    QFETCH(bool, stopWhileHeld);
    DirectEngine e(printer_.uri());
    QStringList notices;
    connect(&e.report, &engine::QtReportSystem::printerNotice, this,
            [&](const QString& text) { notices << text; });
    QStringList holds;
    connect(&e.report, &engine::QtReportSystem::ticketHeld, this,
            [&](const QString& printer, const QString& cause) {
                holds << printer + ": " + cause;
                if (cause.isEmpty() || holds.size() > 1) return;
                if (stopWhileHeld)
                    e.report.requestStop();
                else
                    printer_.setFault(Fault::None);  // paper in
            });
    const int before = printer_.tickets().size();
    printer_.setFault(Fault::PaperEndDuringJob);
    const engine::JobResult result = e.print(numberedTicket(1));
    QCOMPARE(result.outcome, engine::JobOutcome::Printed);
    QCOMPARE(result.confirmed, !stopWhileHeld);
    QCOMPARE(holds.first(), QString("Cocina: sin papel"));
    QVERIFY(notices.contains("«Impresion comanda 57» espera en Cocina: sin papel"));
    if (stopWhileHeld) {
        QVERIFY2(notices.last().contains("sin su confirmación"), qPrintable(notices.last()));
        printer_.setFault(Fault::None);
    }
    // The next ticket follows the held one, which came out exactly once.
    QVERIFY(e.print(numberedTicket(2)).confirmed);
    QVERIFY(printer_.waitForTickets(before + 2, 5000));
    QCOMPARE(ticketNumbers(printer_.tickets().mid(before)), (QList<int>{1, 2}));
}

void TestEngineThermal::problemOfAnyPrinter_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("pdfFolderUsable");
    QTest::addColumn<QString>("problem");  // empty: ready
    QTest::newRow("ready") << Fault::None << "Cocina" << true << "";
    QTest::newRow("named in another case") << Fault::None << "COCINA" << true << "";
    QTest::newRow("no paper") << Fault::PaperEnd << "Cocina" << true << "sin papel";
    QTest::newRow("cover open") << Fault::CoverOpen << "Cocina" << true << "tapa abierta";
    QTest::newRow("offline") << Fault::Offline << "Cocina" << true << "fuera de línea";
    QTest::newRow("in error") << Fault::Error << "Cocina" << true << "en error";
    QTest::newRow("silent") << Fault::NeverAnswer << "Cocina" << true << "no responde";
    QTest::newRow("not in the list") << Fault::None << "Terraza" << true << "no está en la lista";
    QTest::newRow("the PDF printer") << Fault::None << "PDF" << true << "";
    QTest::newRow("the PDF printer, its folder impossible")
        << Fault::None << "PDF" << false << "no se puede escribir en su carpeta";
}

// Any printer of the list can be asked whether it could print now, without
// printing anything.
void TestEngineThermal::problemOfAnyPrinter() {
    QFETCH(Fault, fault);
    QFETCH(QString, printer);
    QFETCH(bool, pdfFolderUsable);
    QFETCH(QString, problem);
    const int before = printer_.tickets().size();
    printer_.setFault(fault);
    {
        // Short waits only where the printer is meant to stay silent.
        DirectEngine e(printer_.uri() + (fault == Fault::NeverAnswer ? "?timeout=0.5" : ""));
        if (!pdfFolderUsable) {
            QFile plainFile(e.pdfs.filePath("ocupado"));
            QVERIFY(plainFile.open(QIODevice::WriteOnly));
            e.report.setPdfFolder(plainFile.fileName() + "/comandas");
        }
        QCOMPARE(e.report.problemOf(printer).value_or(QString()), problem);
        QCOMPARE(QDir(e.pdfs.path()).entryList({"*.pdf"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
    // Nothing was printed: the next ticket is the first to come out.
    printer_.setFault(Fault::None);
    DirectEngine e(printer_.uri());
    QVERIFY(e.print(numberedTicket(1)).confirmed);
    QVERIFY(printer_.waitForTickets(before + 1, 5000));
    QCOMPARE(ticketNumbers(printer_.tickets().mid(before)), QList<int>{1});
}

// Jobs that follow each other go through one connection, which closes once
// the printer has been idle a moment, so other stations can reach it.
void TestEngineThermal::jobsInARowShareOneLink() {
    const int closedBefore = printer_.connections().size();
    {
        DirectEngine e(printer_.uri());
        for (int n = 1; n <= 3; ++n)
            QVERIFY(e.print(numberedTicket(n)).confirmed);
        QVERIFY(printer_.waitForConnections(closedBefore + 1, 5000));
    }
    const auto connection = printer_.connections().at(closedBefore);
    QCOMPARE(connection.tickets, 3);
    QCOMPARE(connection.confirmations, 3);
    QVERIFY(!connection.dropped);
}

void TestEngineThermal::printerThatCannotAnswerCountsOnceWritten() {
    printer_.setFault(Fault::NeverAnswer);
    DirectEngine e(printer_.uri() + "?status=off");
    QStringList notices;
    connect(&e.report, &engine::QtReportSystem::printerNotice, this,
            [&](const QString& text) { notices << text; });
    const int before = printer_.tickets().size();
    for (int job = 0; job < 2; ++job) {
        const engine::JobResult result = e.print(ticketText);
        QCOMPARE(result.outcome, engine::JobOutcome::Printed);
        QVERIFY(!result.confirmed);
    }
    QVERIFY(printer_.waitForTickets(before + 2, 5000));
    QCOMPARE(notices.size(), 1);  // said once, not at every ticket
    QVERIFY(notices.first().contains("no confirma"));
    printer_.setFault(Fault::None);
}

// A device such as /dev/usb/lp0 gets every byte of the job; one that reads
// nothing back (here a plain file) cannot confirm.
void TestEngineThermal::deviceGetsTheWholeJob() {
    QTemporaryDir dir;
    const QString device = dir.filePath("lp0");
    QFile(device).open(QIODevice::WriteOnly);
    DirectEngine e("file:" + device);
    const engine::JobResult result = e.print(ticketText);
    QCOMPARE(result.outcome, engine::JobOutcome::Printed);
    QVERIFY(!result.confirmed);
    QFile written(device);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith(engine::escpos::initialize()));
    QVERIFY(bytes.contains(QByteArray("\x1dv0", 3)));
    QVERIFY(bytes.endsWith(
        engine::escpos::feedAndCut(engine::RollPages::kFeedDots, engine::escpos::Cut::Partial)));
}

IMPC_TEST_MAIN(TestEngineThermal)
#include "tst_engine_thermal.moc"
