// The demo shop's kitchen tickets printed by the real program on a direct
// ESC/POS printer (the fake one of tests/support/escpos), and read back as the
// printer decoded them: where the ink is, against the same tickets as PDFs.
#include <QDir>
#include <QProcess>
#include <QtTest>

#include "engine/receipt_roll.h"
#include "escpos_test_printer.h"
#include "orders.h"
#include "program/program.h"
#include "shop_window.h"
#include "suite_main.h"

using Fault = testprinter::EscPosTestPrinter::Fault;

namespace {

// A PDF page as the roll would print it: 203 dpi, one bit, the printable
// 576 dots cut from the middle of the sheet.
QImage pdfAtRollResolution(const QString& pdf, int page) {
    QTemporaryDir dir;
    QProcess::execute("pdftoppm", {"-r", "203", "-mono", "-png", "-f", QString::number(page), "-l",
                                   QString::number(page), pdf, dir.filePath("page")});
    const QStringList pngs = QDir(dir.path()).entryList({"page*.png"});
    if (pngs.isEmpty()) return {};
    const QImage sheet =
        QImage(dir.filePath(pngs.first())).convertToFormat(QImage::Format_Grayscale8);
    const int left = (sheet.width() - 576) / 2;
    return sheet.copy(left, 0, 576, sheet.height());
}

bool inkAt(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    return image.format() == QImage::Format_Mono ? image.pixelIndex(x, y) == 1
                                                 : qGray(image.pixel(x, y)) < 128;
}

// The share of `a`'s ink with no ink of `b` within `reach` dots.
double strayInk(const QImage& a, const QImage& b, int reach, int rows) {
    qint64 ink = 0, stray = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (!inkAt(a, x, y)) continue;
            ++ink;
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy)
                for (int dx = -reach; dx <= reach && !near; ++dx)
                    near = inkAt(b, x + dx, y + dy);
            if (!near) ++stray;
        }
    return ink ? double(stray) / ink : 1.0;
}

// Where the two differ, for whoever looks at a failure: black where both have
// ink, red where only the roll has, blue where only the PDF has.
void saveDifference(const QImage& roll, const QImage& pdf, const QString& path) {
    QImage out(roll.width(), roll.height(), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const bool r = inkAt(roll, x, y), p = inkAt(pdf, x, y);
            out.setPixel(x, y,
                         r && p ? qRgb(0, 0, 0)
                         : r    ? qRgb(255, 0, 0)
                         : p    ? qRgb(0, 0, 255)
                                : qRgb(255, 255, 255));
        }
    out.save(path);
}

int lastInkRow(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (inkAt(image, x, y)) return y;
    return -1;
}

// The printed flags of the demo's three waiting kitchen orders.
QString waitingOrders(const TestShop& shop) {
    const auto flags = kitchenFlags(shop);
    return flags.value(1001) + flags.value(1003) + flags.value(1005);
}

engine::ThermalPrinter cocina(const QString& uri) {
    QString why;
    return *engine::thermalPrinter("Cocina", uri, &why);
}

// The demo shop printing its kitchen queue on the fake printer.
struct RollShop {
    explicit RollShop(testprinter::EscPosTestPrinter& printer, const QString& options = {})
        : f({.shop = &shop}) {
        f.installation.write("impresoras.cfg", "COCINA,Cocina\r\n");
        f.report.setThermalPrinters({cocina(printer.uri() + options)});
        f.loginWithQueue();
    }
    TestShop shop{TestShop::Content::Demo};
    PdfWindow f;
};

}  // namespace

class TestTicketThermal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(printer_.start()); }
    void demoTicketsOnTheRollMatchThePdf();
    void printerFaultKeepsTheOrderPending();
    void badTermicasLinesAreNamedAndSkipped();

private:
    testprinter::EscPosTestPrinter printer_;
};

void TestTicketThermal::demoTicketsOnTheRollMatchThePdf() {
    setClock(QDateTime::currentDateTime());  // both show the same printing time
    TestShop pdfShop(TestShop::Content::Demo);
    PdfWindow pdf({.shop = &pdfShop});
    pdf.installation.printToPdf();
    pdf.loginWithQueue();
    pdf.window->SpeedButton3Click();

    const int before = printer_.tickets().size();
    RollShop roll(printer_);
    roll.f.window->SpeedButton3Click();
    QVERIFY2(!roll.f.window->errorBox().isOpen(), qPrintable(roll.f.window->errorBox().text()));
    // 1001 and 1003 take a page each, 1005 two: four cut tickets.
    QVERIFY(printer_.waitForTickets(before + 4, 5000));
    const QList<QImage> tickets = printer_.tickets().mid(before);
    QCOMPARE(tickets.size(), 4);
    QCOMPARE(waitingOrders(roll.shop), QString("SSS"));
    QVERIFY(printer_.largestSliceRows() <= 255);

    const QStringList pages{"1001:1", "1003:1", "1005:1", "1005:2"};
    for (int i = 0; i < pages.size(); ++i) {
        const QString order = pages[i].section(':', 0, 0);
        const int page = pages[i].section(':', 1).toInt();
        tickets[i].save(QString("thermal-demo-%1-%2.png").arg(order).arg(page));
        const QImage reference =
            pdfAtRollResolution(pdf.folder.filePath("Impresion comanda " + order + ".pdf"), page);
        QVERIFY(!reference.isNull());
        const int lastRow = lastInkRow(reference);
        saveDifference(tickets[i], reference,
                       QString("thermal-demo-%1-%2-against-pdf.png").arg(order).arg(page));
        // Trimmed below its last row, plus the feed before the cut.
        QVERIFY2(qAbs(tickets[i].height() - (lastRow + 1 + engine::RollPages::kFeedDots)) <= 2,
                 qPrintable(QString("%1: %2 rows, the PDF's ink ends at %3")
                                .arg(pages[i])
                                .arg(tickets[i].height())
                                .arg(lastRow)));
        // Every dot within two of where the PDF has ink, and the other way round.
        const double rollStray = strayInk(tickets[i], reference, 2, tickets[i].height());
        const double pdfStray = strayInk(reference, tickets[i], 2, lastRow + 1);
        QVERIFY2(rollStray < 0.02 && pdfStray < 0.02,
                 qPrintable(QString("%1: %2% of the roll's ink and %3% of the PDF's stray")
                                .arg(pages[i])
                                .arg(rollStray * 100, 0, 'f', 2)
                                .arg(pdfStray * 100, 0, 'f', 2)));
    }
}

// Out of paper: the shop reads why, nothing is marked, and once paper is in
// the next pass prints every order once.
void TestTicketThermal::printerFaultKeepsTheOrderPending() {
    RollShop roll(printer_, "?timeout=0.5");
    const int before = printer_.tickets().size();
    printer_.setFault(Fault::PaperEnd);
    roll.f.tick();
    QCOMPARE(roll.f.window->errorBox().text(), QString("La impresora Cocina no tiene papel"));
    QCOMPARE(waitingOrders(roll.shop), QString("NNN"));
    printer_.setFault(Fault::None);
    roll.f.tick();
    QCOMPARE(waitingOrders(roll.shop), QString("SSS"));
    QVERIFY(printer_.waitForTickets(before + 4, 5000));
    QCOMPARE(printer_.tickets().size(), before + 4);
}

void TestTicketThermal::badTermicasLinesAreNamedAndSkipped() {
    Installation installation;
    installation.write("termicas.cfg",
                       "Cocina,socket://10.0.0.7\r\n"
                       "\r\n"
                       "Barra socket://10.0.0.8\r\n"
                       "Postres,ipp://10.0.0.9\r\n"
                       "Cocina,socket://10.0.0.10\r\n"
                       "Terraza,file:/dev/usb/lp0?cut=sometimes\r\n"
                       "Patio,socket://10.0.0.11?dots=384");
    QStringList problems;
    const auto printers = app::directPrinters(installation.directory(), &problems);
    QStringList names;
    for (const auto& printer : printers)
        names << printer.name;
    QCOMPARE(names, (QStringList{"Cocina", "Patio"}));  // the last line has no line end
    QCOMPARE(printers.last().dots, 384);
    QCOMPARE(problems.size(), 4);
    const QStringList lines{"línea 3", "línea 4", "línea 5", "línea 6"};
    for (int i = 0; i < lines.size(); ++i)  // in the file's order
        QVERIFY2(problems[i].startsWith("termicas.cfg, " + lines[i] + ":"),
                 qPrintable(problems.join('\n')));
    QVERIFY(app::directPrinters(QString(), &problems).isEmpty());  // no installation: none
}

IMPC_TEST_MAIN(TestTicketThermal)
#include "tst_ticket_thermal.moc"
