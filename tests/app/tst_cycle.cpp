#include <QApplication>
#include <QFrame>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "app/statements.h"
#include "orders.h"
#include "program/commandline.h"
#include "shop_window.h"
#include "suite_main.h"
#include "wait.h"

namespace {
const QDate kToday(2026, 12, 11);
const QDateTime kMorning(kToday, QTime(10, 5, 31));

const char* const kTicketColumns =
    "PREF VARCHAR(4), NUMERO VARCHAR(8), CLIENTE VARCHAR(20), NOMCLIENTE VARCHAR(60), FECHA DATE, "
    "HORA TIME, VEND INTEGER, NOMVEND VARCHAR(60), OBS VARCHAR(1024), ITEM INTEGER, "
    "ARTICULO VARCHAR(20), DESCRIPCION VARCHAR(60), CANT NUMERIC(15,4), UNIDAD VARCHAR(8), "
    "REFERENCIA VARCHAR(60), PRUNIT NUMERIC(15,2), CAMBIOS VARCHAR(60), PTOVTA INTEGER, "
    "NOMPTOVTA VARCHAR(60)";

// A message box that, like a real modal box, lets a timer tick through.
class TickingMessages : public data::MessageSink {
public:
    explicit TickingMessages(app::Tfimpcomanda& window) : window_(window) {
        data::installMessageSink(this);
    }
    ~TickingMessages() override { data::installMessageSink(nullptr); }
    void show(const QString& text) override {
        messages << text;
        window_.Timer1Timer();
    }
    QStringList messages;

private:
    app::Tfimpcomanda& window_;
};
}  // namespace

// One pass of the print cycle against the real server and procedure, drawing
// into the recording engine.
class TestCycle : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passWithTwoOrders();
    void orderWithoutTicketRowsStaysPending();
    void itemRegisteredASecondAgoPrintsOnce();
    void itemReadiedDuringTheJobWaitsForTheNextPass();
    void ticketThatCameOutIsOnlyMarked_data();
    void ticketThatCameOutIsOnlyMarked();
    void markingThatTookUnacknowledgedIsSettled();
    void journalThatCannotBeWrittenIsSaidOnce();
    void eachQueueMarksItsOwnItems();
    void yesterdaysOrderIsNeverFound();
    void itemNotReadyIsNeverMarked();
    void rowsWithoutItemAreMarkedByTime();
    void prefixWithQuoteFindsItsFormat();
    void noFormatSendsNoOrderStatement();
    void queueThatIsNotANumber();
    void failingJobLeavesOrderPending();
    void tickDuringJobStartsNoSecondPass();
    void tickInsideModalMessageIsSkipped();
    void errorBoxIsOneAndDoesNotStopTheTimer();
    void unattendedStartPrintsWithoutInput_data();
    void unattendedStartPrintsWithoutInput();

private:
    std::unique_ptr<TestShop> shop;
};

void TestCycle::init() {
    shop = std::make_unique<TestShop>();
    seedSmallShop(*shop);
    setClock(kMorning);
}

void TestCycle::cleanup() {
    shop.reset();
    QLocale::setDefault(QLocale::c());
}

void TestCycle::passWithTwoOrders() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addOrder(*shop, 2, kToday);
    addItem(*shop, {.order = 2, .item = 1, .article = "A2", .time = "08:01:00"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();

    const QString datos =
        "SELECT * FROM FORMATO_DATOS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE";
    const QString lineas =
        "SELECT * FROM FORMATO_LINEAS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE";
    QCOMPARE(f.log(), (QStringList{
                          app::formatStatement("CO"),
                          datos,
                          lineas,
                          app::pendingOrdersStatement(kToday, 1),
                          "select * from impr_comanda(1, 1)",
                          app::markingStatement(QList<qint64>{1}, 1, 1),
                          "select * from impr_comanda(2, 1)",
                          app::markingStatement(QList<qint64>{1}, 2, 1),
                      }));
    QCOMPARE(f.report.jobs, 2);
    QCOMPARE(f.report.only({"SetTitle", "PrintAt"}),
             (QStringList{"SetTitle(Impresion comanda 1)", "PrintAt(0.2100,0.5500,N1)",
                          "SetTitle(Impresion comanda 2)", "PrintAt(0.2100,0.5500,N2)"}));
    QVERIFY(!f.report.AllowSetup());
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(printedFlag(*shop, 2, 1), QString("S"));
    QVERIFY(f.window->Panel5->isHidden());
    QVERIFY(!f.window->passRunner().pendingOrders().isOpen());
    QVERIFY(!f.window->passRunner().ticketRows().isOpen());
    QVERIFY(f.window->passRunner().formatSet().isOpen());
    QVERIFY(f.messages.messages.isEmpty());
}

// Nothing was shown, so nothing is marked: the order stays pending, and the
// log says so once, not at every pass.
void TestCycle::orderWithoutTicketRowsStaysPending() {
    shop->exec(QString("alter procedure impr_comanda (id_factura integer, id_cola integer) "
                       "returns (%1) as begin if (1 = 0) then suspend; end")
                   .arg(kTicketColumns));
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get(), .journal = true});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 0);
    QCOMPARE(f.log().last(), QString("select * from impr_comanda(1, 1)"));
    QVERIFY(!f.log().join('\n').contains("UPDATE"));
    QCOMPARE(printedFlag(*shop, 1, 1), QString("N"));
    QCOMPARE(f.logLines().filter("IMPR_COMANDA no pone").size(), 1);
}

// A waiter sends an order and the pass runs a second later: the item is in
// the ten-second step of the pass, on the ticket, and marked with it.
void TestCycle::itemRegisteredASecondAgoPrintsOnce() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1", .time = "10:05:30"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 1);
}

// An item of the order readied while its ticket prints was not on it: it
// stays pending and comes out on the next pass, never marked unseen.
void TestCycle::itemReadiedDuringTheJobWaitsForTheNextPass() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addItem(*shop, {.order = 1, .item = 2, .article = "A2", .ready = "N"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.report.whilePageDrawn = [&] {
        shop->exec("update factura_web_detalle set fawd_pedlisto = 'S' where fawd_item = 2");
    };
    f.window->SpeedButton3Click();
    f.report.whilePageDrawn = nullptr;
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(printedFlag(*shop, 1, 2), QString("N"));

    f.fdm.statementLog().clear();
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 2);
    QCOMPARE(f.log().last(), app::markingStatement(QList<qint64>{2}, 1, 1));
    QCOMPARE(printedFlag(*shop, 1, 2), QString("S"));
}

void TestCycle::ticketThatCameOutIsOnlyMarked_data() {
    QTest::addColumn<bool>("itemAdded");
    QTest::newRow("same rows: marked without a second ticket") << false;
    QTest::newRow("an item added since: printed again with it") << true;
}

// The ticket came out but its marking failed (the database refused it, went
// away, or the program was killed): the journal knows, and the next pass
// marks the order without cooking it twice, unless what it would show changed.
void TestCycle::ticketThatCameOutIsOnlyMarked() {
    QFETCH(bool, itemAdded);
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    shop->exec("create exception marking_refused 'no se puede marcar'");
    shop->exec(
        "create trigger refuse_marking for factura_web_detalle before update as begin "
        "if (new.fawd_impreso = 'S') then exception marking_refused; end");
    RecordedWindow f({.shop = shop.get(), .journal = true});
    f.loginWithQueue("1");
    f.tick();
    QCOMPARE(f.report.jobs, 1);
    QVERIFY(f.window->errorBox().text().contains("no se puede marcar"));
    QCOMPARE(printedFlag(*shop, 1, 1), QString("N"));
    const data::JournalEntry first = f.fdm.journal.jobsOf(kToday).first();
    QCOMPARE(first.outcome, data::JournalEntry::Outcome::Printed);
    QCOMPARE(first.marked, std::optional<bool>(false));

    shop->exec("drop trigger refuse_marking");
    if (itemAdded) addItem(*shop, {.order = 1, .item = 2, .article = "A2"});
    f.fdm.statementLog().clear();
    f.tick();
    QCOMPARE(f.report.jobs, itemAdded ? 2 : 1);
    QCOMPARE(f.log().last(),
             app::markingStatement(itemAdded ? QList<qint64>{1, 2} : QList<qint64>{1}, 1, 1));
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(f.fdm.journal.entry(first.id)->marked, std::optional<bool>(!itemAdded));
    QCOMPARE(f.logLines().filter("ya salió").size(), itemAdded ? 0 : 1);
}

// The server saved a marking but its word never arrived (the commit's answer
// was lost): the journal says "not marked". The next pass no longer finds the
// order pending and settles the record, so that the shop sending the order
// again later gets a ticket instead of a mere marking.
void TestCycle::markingThatTookUnacknowledgedIsSettled() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get(), .journal = true});
    f.loginWithQueue("1");
    f.tick();
    QCOMPARE(f.report.jobs, 1);
    const qint64 ticket = f.fdm.journal.jobsOf(kToday).first().id;
    QVERIFY(f.fdm.journal.markingDone(ticket, false));  // as a lost answer leaves it

    f.tick();
    QCOMPARE(f.report.jobs, 1);
    QCOMPARE(f.fdm.journal.entry(ticket)->marked, std::optional<bool>(true));
    QCOMPARE(f.logLines().filter("sí quedó en la base").size(), 1);

    shop->exec("update factura_web_detalle set fawd_impreso = 'N'");  // sent again
    f.tick();
    QCOMPARE(f.report.jobs, 2);
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
}

// Tickets keep coming out when the journal cannot keep them; the shop is told
// once, not at every pass, and each pass's line says it.
void TestCycle::journalThatCannotBeWrittenIsSaidOnce() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get(), .journal = true});
    f.loginWithQueue("1");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "vandal");
        db.setDatabaseName(f.fdm.journal.folder() + "/journal.sqlite");
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("DROP TABLE jobs"));
    }
    QSqlDatabase::removeDatabase("vandal");
    f.tick();
    QCOMPARE(f.report.jobs, 1);
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QVERIFY2(f.messages.messages.filter("El diario de comandas no se puede escribir").size() == 1,
             qPrintable(f.messages.messages.join('\n')));

    addOrder(*shop, 2, kToday);
    addItem(*shop, {.order = 2, .item = 1, .article = "A1"});
    f.tick();
    QCOMPARE(f.report.jobs, 2);
    QCOMPARE(f.messages.messages.filter("El diario de comandas no se puede escribir").size(), 1);
    QCOMPARE(f.logLines().filter("comandas sin diario").size(), 2);
}

void TestCycle::eachQueueMarksItsOwnItems() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addItem(*shop, {.order = 1, .item = 2, .article = "B1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(printedFlag(*shop, 1, 2), QString("N"));
    f.window->Cola->setKeyValue("2");
    f.window->SpeedButton3Click();
    QCOMPARE(printedFlag(*shop, 1, 2), QString("S"));
    QCOMPARE(f.report.jobs, 2);
}

void TestCycle::yesterdaysOrderIsNeverFound() {
    addOrder(*shop, 1, kToday.addDays(-1));
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 0);
    QCOMPARE(f.log().last(), app::pendingOrdersStatement(kToday, 1));
    QCOMPARE(printedFlag(*shop, 1, 1), QString("N"));
}

void TestCycle::itemNotReadyIsNeverMarked() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addItem(*shop, {.order = 1, .item = 2, .article = "A2", .ready = "N"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(printedFlag(*shop, 1, 2), QString("N"));  // its ticket has not been printed yet
    shop->exec("update factura_web_detalle set fawd_pedlisto = 'S' where fawd_item = 2");
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 2);
    QCOMPARE(printedFlag(*shop, 1, 2), QString("S"));
}

// Ticket rows that do not all name their item cannot say what to mark: the
// order falls back to the items' time, written as 24-hour text whatever the
// workstation shows (short dates 11/12/26 and times 10:05:31 am here).
void TestCycle::rowsWithoutItemAreMarkedByTime() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1", .time = "10:05:29"});
    addItem(*shop, {.order = 1, .item = 2, .article = "A2", .time = "10:05:30"});
    shop->exec("update factura_web_detalle set fawd_item = null");
    const auto flag = [&](const QString& article) {
        return shop
            ->scalar("select fawd_impreso from factura_web_detalle where arti_cod = '" + article +
                     "'")
            .toString()
            .trimmed();
    };
    RecordedWindow f({.shop = shop.get(), .journal = true});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QVERIFY(f.log().contains(app::pendingOrdersStatement(kToday, 1)));
    QCOMPARE(f.log().last(), app::markingStatement(kMorning.time(), 1, 1));
    QCOMPARE(flag("A1"), QString("S"));
    QCOMPARE(flag("A2"), QString("N"));  // same ten-second step as the job
    QCOMPARE(f.logLines().filter("no tiene ITEM").size(), 1);

    // The evening pass sees the order again and marks what it printed.
    setClock(QDateTime(kToday, QTime(22, 5, 31)));
    f.window->SpeedButton3Click();
    QCOMPARE(f.report.jobs, 2);
    QCOMPARE(flag("A2"), QString("S"));
    QVERIFY(f.log().last().contains("< '22:05:3'"));
}

void TestCycle::prefixWithQuoteFindsItsFormat() {
    shop->exec("insert into prefijos (tido_cod, pref_pre, pref_activo) values (531, 'O''K', 'S')");
    shop->exec("insert into formatos (tido_cod, pref_pre, form_nroitems) values (531, 'O''K', 5)");
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->Prefijo->setKeyValue("O'K");
    QCOMPARE(f.window->Prefijo->shownText(), QString("O'K"));
    f.window->SpeedButton3Click();
    QCOMPARE(f.log().first(),
             QString("SELECT * FROM FORMATOS WHERE TIDO_COD = 531 AND PREF_PRE = 'O''K'"));
    QVERIFY(f.messages.messages.isEmpty());
    QCOMPARE(f.report.jobs, 1);
}

void TestCycle::noFormatSendsNoOrderStatement() {
    shop->exec("delete from formato_datos");
    shop->exec("delete from formatos");
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.window->SpeedButton3Click();
    QCOMPARE(f.messages.messages, QStringList{"No se encontró el formato de impresión."});
    QCOMPARE(f.log().size(), 1);  // the format statement; no nested rows, no orders
    QVERIFY(f.window->Panel5->isHidden());
    QCOMPARE(printedFlag(*shop, 1, 1), QString("N"));
}

void TestCycle::queueThatIsNotANumber() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1 OR 1=1");
    f.tick();
    QCOMPARE(f.report.jobs, 0);
    QCOMPARE(f.log().size(), 3);  // the format was read; no order statement followed
    QCOMPARE(f.window->errorBox().text(), QString("'1 OR 1=1' no es un valor entero válido"));
    QVERIFY(!f.window->Panel5->isHidden());
}

void TestCycle::failingJobLeavesOrderPending() {
    shop->exec(
        "insert into formato_lineas (tido_cod, pref_pre, foli_item, foli_tipo, foli_posx, "
        "foli_posy, foli_imagen) values (531, 'CO', 1, 'G', 0, 0, x'00112233445566778899')");
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addOrder(*shop, 2, kToday);
    addItem(*shop, {.order = 2, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    f.tick();
    QVERIFY(f.window->errorBox().isOpen());
    QVERIFY(!f.window->errorBox().text().isEmpty());
    QVERIFY(!f.window->Panel5->isHidden());
    QCOMPARE(printedFlag(*shop, 1, 1), QString("N"));
    QCOMPARE(printedFlag(*shop, 2, 1), QString("N"));
    QVERIFY(!f.window->passRunning());

    shop->exec("update formato_lineas set foli_imagen = null");
    f.tick();
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(printedFlag(*shop, 2, 1), QString("S"));
    QVERIFY(f.window->Panel5->isHidden());
}

void TestCycle::tickDuringJobStartsNoSecondPass() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    int ticks = 0;
    f.report.whilePageDrawn = [&] {
        // What the engine's event processing delivers while the page is drawn.
        f.tick();
        QTest::keyClick(f.window.get(), Qt::Key_F2);
        ++ticks;
    };
    f.window->SpeedButton3Click();
    QCOMPARE(ticks, 1);
    QCOMPARE(f.report.jobs, 1);
    QCOMPARE(f.log().size(), 6);  // format (3), orders, ticket rows, marking: once
    QVERIFY(!f.window->errorBox().isOpen());
}

void TestCycle::tickInsideModalMessageIsSkipped() {
    shop->exec("delete from formato_datos");
    shop->exec("delete from formatos");
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("1");
    TickingMessages boxes(*f.window);
    f.window->SpeedButton3Click();
    QCOMPARE(boxes.messages, QStringList{"No se encontró el formato de impresión."});
    QCOMPARE(f.log().size(), 1);
}

void TestCycle::errorBoxIsOneAndDoesNotStopTheTimer() {
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    RecordedWindow f({.shop = shop.get()});
    f.loginWithQueue("x");
    f.tick();
    QVERIFY(f.window->errorBox().text().contains("'x'"));
    f.window->Cola->setKeyValue("y");
    f.tick();
    QVERIFY(f.window->errorBox().text().contains("'y'"));
    int boxes = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++boxes;
    QCOMPARE(boxes, 1);
    QVERIFY(f.window->Timer1.isActive());
    // Nobody has answered the box, and the next tick prints all the same.
    f.window->Cola->setKeyValue("1");
    f.tick();
    QCOMPARE(f.report.jobs, 1);
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
}

void TestCycle::unattendedStartPrintsWithoutInput_data() {
    QTest::addColumn<bool>("emptyArgument");
    QTest::newRow("six arguments") << false;
    QTest::newRow("an empty argument among seven") << true;
}

void TestCycle::unattendedStartPrintsWithoutInput() {
    QFETCH(bool, emptyArgument);
    addOrder(*shop, 1, kToday);
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addOrder(*shop, 2, kToday);
    addItem(*shop, {.order = 2, .item = 1, .article = "B1"});  // the bar's, not ours
    QStringList arguments = QStringList{"impcomanda"} + shop->unattendedArguments();
    if (emptyArgument) arguments.insert(3, QString());
    RecordedWindow f({.shop = shop.get(), .parameters = app::unattendedParameters(arguments)});
    f.window->show();
    QVERIFY(waitFor([&] { return f.report.jobs >= 1; }, 30000));
    QCOMPARE(f.report.jobs, 1);
    QCOMPARE(f.window->Servidor->count(), 1);
    QCOMPARE(f.window->Servidor->currentText(), shop->serverFolder());
    QCOMPARE(f.window->Cia->text(), QString("01"));
    QCOMPARE(f.window->Prefijo->shownText(), QString("CO"));
    QCOMPARE(f.window->Cola->shownText(), QString("COCINA"));
    QCOMPARE(printedFlag(*shop, 1, 1), QString("S"));
    QCOMPARE(printedFlag(*shop, 2, 1), QString("N"));
    // Closing one of the program's own boxes activates the window again; that
    // must not log in and print once more.
    QMessageBox box;
    box.show();
    QVERIFY(waitFor([&] { return box.isActiveWindow(); }, 10000));
    box.close();
    f.window->activateWindow();
    QVERIFY(waitFor([&] { return f.window->isActiveWindow(); }, 10000));
    // A pass after the activation: whatever it set off has run by its end.
    const int passes = f.passes;
    f.tick();
    QVERIFY(waitFor([&] { return f.passes > passes; }, 30000));
    QCOMPARE(f.report.jobs, 1);
    QVERIFY(f.messages.messages.isEmpty());
}

IMPC_TEST_MAIN(TestCycle)
#include "tst_cycle.moc"
