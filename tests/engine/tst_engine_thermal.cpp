// Direct printing to ESC/POS receipt printers, against the fake printer of
// tests/support/escpos: what termicas.cfg addresses mean, the pages as a roll
// prints them, and "printed" meaning the printer said so.
#include <QTemporaryDir>
#include <QtTest>

#include "engine/escpos.h"
#include "engine/print_error.h"
#include "engine/qt_report_system.h"
#include "engine/thermal.h"
#include "escpos_test_printer.h"
#include "suite_main.h"

using engine::ThermalPrinter;
using Fault = testprinter::EscPosTestPrinter::Fault;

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

}  // namespace

class TestEngineThermal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addresses_data();
    void addresses();
    void pageBecomesATrimmedCutTicket();
    void everyPageIsItsOwnTicketInShortSlices();
    void printerFaultsPrintNothing_data();
    void printerFaultsPrintNothing();
    void printerThatCannotAnswerCountsOnceWritten();
    void deviceGetsTheWholeJob();

private:
    testprinter::EscPosTestPrinter printer_;
};

void TestEngineThermal::initTestCase() {
    QVERIFY(printer_.start());
}

void TestEngineThermal::addresses_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("expected");  // host:port/path dots cut status timeout, or why not
    QTest::newRow("network, default port") << "socket://10.0.0.7"
                                           << "10.0.0.7:9100 576 partial on 5000";
    QTest::newRow("network with port and 58 mm roll")
        << "socket://cocina.local:9101?dots=384&cut=full"
        << "cocina.local:9101 384 full on 5000";
    QTest::newRow("a clone that answers nothing") << "socket://10.0.0.8?status=off&timeout=2.5"
                                                  << "10.0.0.8:9100 576 partial off 2500";
    QTest::newRow("USB device") << "file:/dev/usb/lp0?cut=none"
                                << "/dev/usb/lp0 576 none on 5000";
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
        got = QString("%1 %2 %3 %4 %5")
                  .arg(printer->link == ThermalPrinter::Link::Socket
                           ? QString("%1:%2").arg(printer->host).arg(printer->port)
                           : printer->path)
                  .arg(printer->dots)
                  .arg(cut[int(printer->cut)], printer->status ? "on" : "off")
                  .arg(printer->timeoutMs);
    }
    QVERIFY2(got.startsWith(expected), qPrintable(got));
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

void TestEngineThermal::printerFaultsPrintNothing_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("out of paper") << Fault::PaperEnd << "La impresora Cocina no tiene papel";
    QTest::newRow("cover open") << Fault::CoverOpen << "La impresora Cocina tiene la tapa abierta";
    QTest::newRow("offline, in error") << Fault::Offline << "La impresora Cocina está en error";
    QTest::newRow("paper ends during the job")
        << Fault::PaperEndDuringJob << "La impresora Cocina no tiene papel";
    QTest::newRow("connection dropped mid-job") << Fault::DropMidJob << "La impresora Cocina no";
    QTest::newRow("never answers") << Fault::NeverAnswer << "La impresora Cocina no responde";
}

// A printer that cannot print, or does not say it printed, fails the job
// with the cause in Spanish; once the fault is cleared the next job prints.
void TestEngineThermal::printerFaultsPrintNothing() {
    QFETCH(Fault, fault);
    QFETCH(QString, message);
    DirectEngine e(printer_.uri() + "?timeout=0.5");
    printer_.setDropAfterRasterBytes(2000);
    const int before = printer_.tickets().size();
    printer_.setFault(fault);
    QElapsedTimer clock;
    clock.start();
    try {
        e.print(ticketText);
        QFAIL("the job counted as printed");
    } catch (const engine::PrintError& error) {
        QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
    }
    QVERIFY2(clock.elapsed() < 3000, "a printer's silence cost more than its timeouts");
    QTest::qWait(100);
    QCOMPARE(printer_.tickets().size(), before);
    printer_.setFault(Fault::None);
    QVERIFY(e.print(ticketText).confirmed);
    QVERIFY(printer_.waitForTickets(before + 1, 5000));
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
