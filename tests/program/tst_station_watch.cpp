// What systemd hears from the real program: READY once it logged in and its
// first pass ended, a STATUS line after every pass, WATCHDOG while it lives,
// STOPPING when asked to stop; nothing without NOTIFY_SOCKET.
#include <signal.h>

#include <QtTest>

#include "real_program.h"
#include "suite_main.h"
#include "testshop.h"

using namespace realprogram;

class TestStationWatch : public QObject {
    Q_OBJECT
private slots:
    void systemdHearsTheStation();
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

IMPC_TEST_GUILESS_MAIN(TestStationWatch)
#include "tst_station_watch.moc"
