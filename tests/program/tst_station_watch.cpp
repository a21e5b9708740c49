// What systemd and a monitoring system hear from the real program: READY
// once it logged in and its first pass ended, a STATUS line after every pass,
// WATCHDOG while it lives, STOPPING when asked to stop; a health check and
// metrics that follow its printers and its database.
#include <signal.h>

#include <QTcpServer>
#include <QtTest>

#include "escpos_test_printer.h"
#include "monitor_kit.h"
#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

monitorkit::HttpAnswer get(quint16 port, const QByteArray& path) {
    return monitorkit::exchange(port, monitorkit::request("GET", path));
}

}  // namespace

class TestStationWatch : public QObject {
    Q_OBJECT
private slots:
    void systemdHearsTheStation();
    void healthAndMetricsFollowTheStation();
};

void TestStationWatch::systemdHearsTheStation() {
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(3));
    Workstation station(shop.serverFolder());
    station.setVariable("WATCHDOG_USEC", "400000");  // WATCHDOG=1 every 200 ms
    StationFiles files(shop);
    Program program(station);
    NotifySocket& systemd = program.notifications();
    QVERIFY(program.start({"--station", files.path()}));

    QVERIFY2(waitFor([&] { return systemd.count("READY=1") == 1; }, 30000),
             qPrintable(systemd.received().join('\n') + program.errors()));
    // READY comes after the first pass, whose tickets are out by then.
    QCOMPARE(station.tickets().size(), 3);
    QVERIFY(waitFor([&] { return systemd.count("STATUS=") >= 3; }, 30000));
    const QString status = systemd.received().filter("STATUS=").last();
    QVERIFY2(status.startsWith("STATUS=cola 1 CO: 3 comandas hoy, última pasada "),
             qPrintable(status));
    QVERIFY(waitFor([&] { return systemd.count("WATCHDOG=1") >= 2; }, 30000));
    QCOMPARE(systemd.count("READY=1"), 1);  // once, however many passes

    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(systemd.count("STOPPING=1"), 1);
}

void TestStationWatch::healthAndMetricsFollowTheStation() {
    // The kitchen's printer runs out of paper, gets a new roll, then the
    // database goes away: /healthz and /metrics say each, as a monitoring
    // system polling them would see it.
    testprinter::EscPosTestPrinter cocina;
    QVERIFY(cocina.start());
    cocina.setFault(testprinter::EscPosTestPrinter::Fault::PaperEnd);
    TestShop shop(TestShop::Content::Demo);
    addBacklog(shop, kitchenBacklog(1));
    ServerDoor door;
    QVERIFY(door.open());
    const QString folder = door.serverFolder(shop.folder());
    Workstation station(folder);
    station.write("termicas.cfg", ("Cocina," + cocina.uri() + "\n").toUtf8());
    station.write("impresoras.cfg", "COCINA,Cocina\r\nBAR,PDF\r\n");
    const quint16 port = freePort();
    StationFiles files(shop, {{"server", folder}, {"listen", QString("127.0.0.1:%1").arg(port)}});
    Program program(station);
    QVERIFY(program.start({"--station", files.path()}));

    const auto healthSays = [&](int status, const QByteArray& words) {
        const auto answer = get(port, "/healthz");
        return answer.status == status && answer.body.contains(words);
    };
    const auto metric = [&](const QByteArray& sample) {
        for (const QByteArray& line : get(port, "/metrics").body.split('\n'))
            if (line.startsWith(sample)) return line.mid(line.lastIndexOf(' ') + 1);
        return QByteArray();
    };
    QVERIFY2(waitFor([&] { return healthSays(503, "Cocina: sin papel"); }, 30000, 100),
             qPrintable(get(port, "/healthz").body + program.errors()));
    QCOMPARE(metric("impcomanda_printer_ready{printer=\"Cocina\""), QByteArray("0"));
    QCOMPARE(metric("impcomanda_database_up"), QByteArray("1"));

    cocina.setFault(testprinter::EscPosTestPrinter::Fault::None);  // a new roll
    QVERIFY2(waitFor([&] { return healthSays(200, "ok"); }, 30000, 100),
             qPrintable(get(port, "/healthz").body + program.errors()));
    QCOMPARE(metric("impcomanda_printer_ready{printer=\"Cocina\""), QByteArray("1"));
    QVERIFY(cocina.waitForTickets(1, 10000));

    door.close();  // the database server gone
    QVERIFY2(waitFor([&] { return healthSays(503, "base de datos"); }, 30000, 100),
             qPrintable(get(port, "/healthz").body + program.errors()));
    QCOMPARE(metric("impcomanda_database_up"), QByteArray("0"));

    QVERIFY(program.signalAndWait(SIGTERM, 10000));
    QCOMPARE(program.exitCode(), 0);
}

IMPC_TEST_GUILESS_MAIN(TestStationWatch)
#include "tst_station_watch.moc"
