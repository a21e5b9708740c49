// A kitchen printer that cannot print, through the real program and fake
// receipt printers: every order prints once and is marked once, on the
// backup printers of respaldos.cfg (labelled) or on its own printer once the
// fault clears.
#include <signal.h>

#include <QProcess>
#include <QtTest>

#include "escpos_test_printer.h"
#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;
using Fault = testprinter::EscPosTestPrinter::Fault;

namespace {

// The day's journal as `impcomanda --journal` prints it: one line a job.
QStringList journalLines(const Workstation& station) {
    QProcess journal;
    journal.setProcessEnvironment(station.environment());
    journal.start(programPath(), {"--journal"});
    journal.waitForFinished(30000);
    return QString::fromUtf8(journal.readAllStandardOutput())
        .split('\n', Qt::SkipEmptyParts)
        .mid(1);
}

// The journal's line of an order's (only) ticket.
QString lineOf(const QStringList& lines, int order) {
    const QStringList found =
        lines.filter(QRegularExpression(QString("^\\d+\\t[^\\t]*\\t%1\\t").arg(order)));
    return found.size() == 1 ? found.first() : QString("%1 lines").arg(found.size());
}

// Two receipt printers on the station, Cocina (the format's) backed up by Barra.
struct KitchenAndBar {
    explicit KitchenAndBar(Workstation& station) {
        cocina.start();
        barra.start();
        station.write("termicas.cfg",
                      ("Cocina," + cocina.uri() + "\nBarra," + barra.uri() + "?beep=2\n").toUtf8());
        station.write("impresoras.cfg", "COCINA,Cocina\r\nBAR,Barra\r\n");
        station.write("respaldos.cfg", "Cocina,Barra\r\n");
    }
    testprinter::EscPosTestPrinter cocina;
    testprinter::EscPosTestPrinter barra;
};

}  // namespace

class TestFaultsBackup : public QObject {
    Q_OBJECT
private slots:
    void outOfPaperGoesToTheBackupAndComesBack();
    void ticketCutOffMidwayIsPrintedWholeOnTheBackup();
    void paperEndRightAfterACutPrintsThatTicketOnce();
};

void TestFaultsBackup::outOfPaperGoesToTheBackupAndComesBack() {
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(4));
    Workstation station(shop.serverFolder());
    KitchenAndBar printers(station);
    printers.cocina.setFault(Fault::PaperEnd);
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 4); }, 30000), qPrintable(program.errors()));
    // Each order once, on the bar's printer, which sounds for each.
    QVERIFY(printers.barra.waitForTickets(4, 10000));
    QCOMPARE(printers.barra.tickets().size(), 4);
    QCOMPARE(printers.cocina.tickets().size(), 0);
    QCOMPARE(printers.barra.beeps(), 8);
    const QStringList onBackup = journalLines(station);
    for (int order = 1; order <= 4; ++order) {
        const QString line = lineOf(onBackup, order);
        QVERIFY2(line.contains("\tBarra\t") && line.contains("\timpreso\tmarcado\t") &&
                     line.endsWith("\tCocina: sin papel"),
                 qPrintable(line));
    }

    // Paper back: the next order prints on the kitchen's own printer, unlabelled.
    printers.cocina.setFault(Fault::None);
    addBacklog(shop, {.orders = 1, .firstId = 5, .articles = {"C001"}});
    QVERIFY2(waitFor([&] { return allMarked(shop, 5); }, 30000), qPrintable(program.errors()));
    QVERIFY(printers.cocina.waitForTickets(1, 10000));
    QCOMPARE(printers.barra.tickets().size(), 4);
    const QString back = lineOf(journalLines(station), 5);
    QVERIFY2(back.contains("\tCocina\t") && back.endsWith("\t"), qPrintable(back));
    // The label sits above the ticket, which moved down by its height.
    QVERIFY2(printers.barra.tickets().first().height() > printers.cocina.tickets().first().height(),
             "the backup's ticket carries no label above it");
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultsBackup::ticketCutOffMidwayIsPrintedWholeOnTheBackup() {
    // The link drops in the middle of the first ticket: part of it may be on
    // the kitchen's paper, so the bar prints it whole, labelled; the tickets
    // after it go back to the kitchen.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    KitchenAndBar printers(station);
    printers.cocina.setDropAfterRasterBytes(500);
    printers.cocina.setFault(Fault::DropMidJob, 1);
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return allMarked(shop, 3); }, 30000), qPrintable(program.errors()));
    QVERIFY(printers.barra.waitForTickets(1, 10000));
    QCOMPARE(printers.barra.tickets().size(), 1);
    QVERIFY(printers.cocina.waitForTickets(2, 10000));
    const QStringList lines = journalLines(station);
    int onBackup = 0;
    for (int order = 1; order <= 3; ++order) {
        const QString line = lineOf(lines, order);
        QVERIFY2(line.contains("\timpreso\tmarcado\t"), qPrintable(line));
        if (line.endsWith("\tCocina: conexión cortada")) ++onBackup;
    }
    QCOMPARE(onBackup, 1);
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
}

void TestFaultsBackup::paperEndRightAfterACutPrintsThatTicketOnce() {
    // The roll ends right after the third ticket's cut and there is no
    // backup: the third ticket is out (the printer's answer to it says paper
    // end, but it came after the cut), the rest wait for paper, and a new
    // roll prints them. Each order comes out once.
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(6));
    Workstation station(shop.serverFolder());
    testprinter::EscPosTestPrinter cocina;
    QVERIFY(cocina.start());
    station.write("termicas.cfg", ("Cocina," + cocina.uri() + "\n").toUtf8());
    station.write("impresoras.cfg", "COCINA,Cocina\r\n");
    cocina.setPaperEndAfterTicket(3);
    const auto markedOrders = [&] {
        try {
            return int(kitchenFlags(shop).values().count("S"));
        } catch (const std::exception&) {
            return -1;
        }
    };
    Program program(station);
    QVERIFY(program.start(shop.unattendedArguments()));
    QVERIFY2(waitFor([&] { return program.errors().contains("no tiene papel"); }, 30000),
             qPrintable(program.errors()));
    QVERIFY2(program.waitForPasses(2, 30000), qPrintable(program.errors()));
    QCOMPARE(markedOrders(), 3);
    QCOMPARE(cocina.tickets().size(), 3);

    cocina.setFault(Fault::None);  // a new roll
    QVERIFY2(waitFor([&] { return allMarked(shop, 6); }, 30000), qPrintable(program.errors()));
    QVERIFY2(program.waitForPasses(2, 30000), qPrintable(program.errors()));
    QCOMPARE(cocina.tickets().size(), 6);
    // One printed ticket per order; the attempts that found no paper are
    // journaled as failed.
    const QStringList printed = journalLines(station).filter("\timpreso\t");
    for (int order = 1; order <= 6; ++order) {
        const QString line = lineOf(printed, order);
        QVERIFY2(line.contains("\tCocina\t") && line.contains("\timpreso\tmarcado\t"),
                 qPrintable(line));
    }
    QVERIFY(program.signalAndWait(SIGTERM, 10000));
}

IMPC_TEST_GUILESS_MAIN(TestFaultsBackup)
#include "tst_faults_backup.moc"
