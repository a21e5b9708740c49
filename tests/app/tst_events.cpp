// The fast path: the database's COMANDA_LISTA event (db/comanda-events.sql)
// starts a pass at once, with ticks made rare (10 minutes) so that only the
// event can explain a ticket. Against the real server and the real trigger,
// and against an embedded database.
#include <QDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include "app/readyevents.h"
#include "orders.h"
#include "shop_window.h"
#include "suite_main.h"
#include "wait.h"

namespace {

const QDate kToday = QDate::currentDate();
// The most a test waits for the program or the database to act; a passing
// run on a loaded machine needs a fraction of it.
constexpr int kEventMs = 30000;
// Ticks made frequent again once a test has seen what only an event explains.
constexpr int kTickMs = 100;

// A waiter's till on its own connection and thread, committing while the
// program runs: each step is one transaction.
class Till : public QThread {
public:
    Till(QString database, QList<QStringList> transactions, int gapMs)
        : database_(std::move(database)), transactions_(std::move(transactions)), gapMs_(gapMs) {}
    ~Till() override { wait(); }
    QStringList errors;

protected:
    void run() override {
        const QString name = QStringLiteral("till-%1").arg(quintptr(this));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", name);
            db.setDatabaseName(database_);
            db.setUserName(TestShop::user());
            db.setPassword(TestShop::password());
            if (!db.open()) errors << db.lastError().text();
            for (const QStringList& statements : transactions_) {
                db.transaction();
                for (const QString& sql : statements) {
                    QSqlQuery query(db);
                    if (!query.exec(sql)) errors << query.lastError().text();
                }
                db.commit();
                msleep(gapMs_);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    QString database_;
    QList<QStringList> transactions_;
    int gapMs_;
};

QString readyItem(int order, int item = 1) {
    return QString(
               "update factura_web_detalle set fawd_pedlisto = 'S' where facw_id = %1 and "
               "fawd_item = %2")
        .arg(order)
        .arg(item);
}

// What started the window's passes since it was made: ticks of Timer1 and
// the database's events, each counted as it arrives.
class PassCauses {
public:
    explicit PassCauses(ShopWindow& f)
        : ticks_(&f.window->Timer1, &QTimer::timeout),
          events_(&f.window->readyEvents(), &app::ReadyItemEvents::itemReady) {
        QObject::connect(&f.window->readyEvents(), &app::ReadyItemEvents::itemReady,
                         [this] { ticksSinceEvent_ = 0; });
        QObject::connect(&f.window->Timer1, &QTimer::timeout, [this] { ++ticksSinceEvent_; });
    }
    int ticks() const { return int(ticks_.count()); }
    int events() const { return int(events_.count()); }
    // Ticks in a row that no event came between.
    int ticksSinceEvent() const { return ticksSinceEvent_; }

private:
    QSignalSpy ticks_;
    QSignalSpy events_;
    int ticksSinceEvent_ = 0;
};

// Ticks every kTickMs from now on, until three in a row come with no event
// between them: the database has nothing more to say, and every pass it
// asked for has run. False when events keep coming.
bool quietAgain(ShopWindow& f, const PassCauses& causes) {
    f.window->Timer1.start(kTickMs);
    return waitFor([&] { return causes.ticksSinceEvent() >= 3; }, kEventMs);
}

}  // namespace

class TestEvents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("IMPCOMANDA_TIMER_MS", "600000"); }
    void init();
    void cleanup() { shop.reset(); }
    void readiedItemPrintsWithoutATick();
    void stormPrintsEveryTicketOnceWithoutPilingPasses();
    void waiterSendingAnOrderGetsOneTicket();
    void withoutTheTriggerTheTimerPrints();
    void embeddedDatabaseDeliversEvents();

private:
    // Logged in with queue 1, and the first pass done.
    std::unique_ptr<RecordedWindow> window();
    std::unique_ptr<TestShop> shop;
};

void TestEvents::init() {
    shop = std::make_unique<TestShop>();
    seedSmallShop(*shop);
}

std::unique_ptr<RecordedWindow> TestEvents::window() {
    auto f = std::make_unique<RecordedWindow>(WindowOptions{.shop = shop.get(), .journal = true});
    f->loginWithQueue("1");
    f->window->SpeedButton3Click();
    return f;
}

void TestEvents::readiedItemPrintsWithoutATick() {
    shop->installReadyEvents();
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1", .ready = "N"});
    const auto f = window();
    QVERIFY(f->window->readyEvents().active());
    QCOMPARE(f->report.jobs, 0);
    QVERIFY(f->logLines().filter("eventos: vía rápida activa").size() == 1);

    Till till(shop->companyDatabase(), {{readyItem(1)}}, 0);
    till.start();
    QVERIFY(waitFor([&] { return f->report.jobs >= 1; }, kEventMs));
    QCOMPARE(f->report.jobs, 1);
    QVERIFY(waitFor([&] { return printedFlag(*shop, 1, 1) == "S"; }, kEventMs));
    QVERIFY(till.wait(kEventMs));
    QVERIFY(till.errors.isEmpty());
}

// 200 items readied within about two seconds: each ticket once, and the
// passes never pile up (one more at most while one runs), so the program is
// quiet again as soon as the storm is over.
void TestEvents::stormPrintsEveryTicketOnceWithoutPilingPasses() {
    shop->installReadyEvents();
    addBacklog(*shop, {.orders = 200, .firstId = 1, .articles = {"A1"}});
    shop->exec("update factura_web_detalle set fawd_pedlisto = 'N'");
    const auto f = window();
    const PassCauses causes(*f);
    const int passesBefore = f->passes;
    QList<QStringList> commits;
    for (int order = 1; order <= 200; ++order)
        commits << QStringList{readyItem(order)};
    Till till(shop->companyDatabase(), commits, 10);
    till.start();
    QVERIFY(waitFor([&] { return kitchenFlags(*shop).values().count("S") == 200; }, 2 * kEventMs));
    QVERIFY(till.wait(kEventMs));
    const int stormPasses = f->passes - passesBefore;
    qInfo("200 items readied in %d commits, printed in %d passes", int(commits.size()),
          stormPasses);
    QCOMPARE(f->report.jobs, 200);
    QVERIFY2(stormPasses >= 2 && stormPasses <= 201, qPrintable(QString::number(stormPasses)));
    QCOMPARE(causes.ticks(), 0);  // the events printed them all
    // Nothing left queued behind the storm: the database falls silent, and
    // every pass since was asked for by a tick or by an event that came after
    // the last ticket (a pass deferred during the storm has run by now).
    const int eventsBefore = causes.events();
    QVERIFY2(quietAgain(*f, causes), qPrintable(QString("%1 events").arg(causes.events())));
    const int passesAfter = f->passes - passesBefore - stormPasses;
    const int eventsAfter = causes.events() - eventsBefore;
    QVERIFY2(passesAfter <= causes.ticks() + eventsAfter,
             qPrintable(QString("%1 passes after the storm for %2 ticks and %3 events")
                            .arg(passesAfter)
                            .arg(causes.ticks())
                            .arg(eventsAfter)));
    QCOMPARE(f->report.jobs, 200);
    QVERIFY(till.errors.isEmpty());
}

// The usual flow: the waiter sends an order, its items registered now and
// ready at once, in one transaction. One event, one ticket, marked with it.
void TestEvents::waiterSendingAnOrderGetsOneTicket() {
    shop->installReadyEvents();
    const auto f = window();
    const QString now = QTime::currentTime().toString("HH:mm:ss");
    Till till(shop->companyDatabase(),
              {{QString("insert into factura_web (facw_id, facw_fecha, pref_pre, facw_numero) "
                        "values (7, current_date, 'CO', 'N7')"),
                QString("insert into factura_web_detalle (facw_id, fawd_item, arti_cod, fawd_cant, "
                        "fawd_pedlisto, fawd_impreso, fawd_hora) values (7, 1, 'A1', 1, 'S', 'N', "
                        "'%1')")
                    .arg(now),
                QString("insert into factura_web_detalle (facw_id, fawd_item, arti_cod, fawd_cant, "
                        "fawd_pedlisto, fawd_impreso, fawd_hora) values (7, 2, 'A2', 2, 'S', 'N', "
                        "'%1')")
                    .arg(now)}},
              0);
    const PassCauses causes(*f);
    till.start();
    QVERIFY(waitFor([&] { return f->report.jobs >= 1; }, kEventMs));
    QVERIFY(waitFor([&] { return printedFlag(*shop, 7, 2) == "S"; }, kEventMs));
    QCOMPARE(causes.ticks(), 0);
    // Whatever else the transaction's events ask for, and the ticks after
    // them, print nothing more.
    QVERIFY(quietAgain(*f, causes));
    QCOMPARE(f->report.jobs, 1);
    QCOMPARE(printedFlag(*shop, 7, 1), QString("S"));
    QVERIFY(till.wait(kEventMs));
}

// No trigger: no event ever comes, and the timer prints as it always did.
void TestEvents::withoutTheTriggerTheTimerPrints() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1", .ready = "N"});
    const auto f = window();
    const PassCauses causes(*f);
    Till till(shop->companyDatabase(), {{readyItem(1)}}, 0);
    till.start();
    QVERIFY(till.wait(kEventMs));
    // The ticks print it, and three ticks in a row later, no event has come:
    // the ticket is the timer's.
    QVERIFY(quietAgain(*f, causes));
    QCOMPARE(f->report.jobs, 1);
    QCOMPARE(causes.events(), 0);
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
}

// A plain path opens the files in-process, and events flow between the
// program's connection and another attachment of the same process.
void TestEvents::embeddedDatabaseDeliversEvents() {
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("datos/01");
    const QString templates = qEnvironmentVariable("IMPC_TEMPLATE_DIR");
    QVERIFY(QFile::copy(templates + "/general.fdb", folder.filePath("datos/general.fdb")));
    QVERIFY(QFile::copy(templates + "/vemtrax.fdb", folder.filePath("datos/01/vemtrax.fdb")));
    const QString company = folder.filePath("datos/01/vemtrax.fdb");
    Till setup(company,
               {smallShopStatements(),
                {TestShop::readyEventsTrigger()},
                {"insert into factura_web (facw_id, facw_fecha, pref_pre, facw_numero) values "
                 "(1, current_date, 'CO', 'N1')",
                 "insert into factura_web_detalle (facw_id, fawd_item, arti_cod, fawd_cant, "
                 "fawd_pedlisto, fawd_impreso, fawd_hora) values (1, 1, 'A1', 1, 'N', 'N', "
                 "'08:00:00')"}},
               0);
    setup.start();
    QVERIFY(setup.wait(10000));
    QVERIFY2(setup.errors.isEmpty(), qPrintable(setup.errors.join('\n')));

    RecordedWindow f({.createLater = true, .journal = true});
    f.installation.write("SERVIDORES.cfg", folder.path().toUtf8() + "\r\n");
    f.create();
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QVERIFY(f.window->readyEvents().active());
    QCOMPARE(f.report.jobs, 0);
    Till till(company, {{readyItem(1)}}, 0);
    till.start();
    QVERIFY(waitFor([&] { return f.report.jobs >= 1; }, kEventMs));
    QCOMPARE(f.report.jobs, 1);
    QVERIFY(till.wait(kEventMs));
    QVERIFY(till.errors.isEmpty());
}

IMPC_TEST_MAIN(TestEvents)
#include "tst_events.moc"
