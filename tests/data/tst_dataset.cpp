/*
 * Runs data::SqlConnection and data::DataSet against a Firebird server with the program's schema,
 * with a fresh TestShop for each test. Each test connects through connect(), sets a statement and
 * opens it, then checks the values that come out. Decimals appear as four-place fixed point with
 * the Spanish comma, CHAR flags lose their padding, NULLs read as empty text and accented text is
 * unchanged. Other tests check that failures throw data::DatabaseError, that no transaction stays
 * open after a fetch, that execute commits or reports a failed commit, and that a detail set
 * follows its master row. Every statement sent is recorded in the shared StatementLog, which init
 * clears.
 */
#include <QtTest>

#include "data/dataset.h"
#include "data/errors.h"
#include "data/sqlconnection.h"
#include "suite_main.h"
#include "testshop.h"

// The data layer against a real Firebird server and the real schema: what the
// QIBASE driver hands over, and what the program reads from it.
class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    // The Spanish locale makes text() write decimals with a comma; a new TestShop per test and an
    // emptied log mean each test sees only its own rows and statements.
    void init();
    void cleanup();
    void decimalsBecomeFixedPoint();
    void charFlagsAndNulls();
    void accentedTextArrivesUnchanged();
    void fetchErrorsAreRaised();
    void noTransactionStaysOpen();
    void executeIsCommittedAtOnce();
    void executeWhoseCommitFailedIsAnError();
    void nestedDetailFollowsMasterRow();
    void parametersIgnoreCaseAndFailedOpenStaysClosed();

private:
    void connect(data::SqlConnection& connection);
    std::unique_ptr<TestShop> shop;
    data::StatementLog log;
};

void TestDataSet::init() {
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    shop = std::make_unique<TestShop>();
    log.clear();
}

// The shop is released and the locale reset to C, so no later test inherits either.
void TestDataSet::cleanup() {
    shop.reset();
    QLocale::setDefault(QLocale::c());
}

// Opens the connection on the company database with the test user, using the same parameter names
// the program uses.
void TestDataSet::connect(data::SqlConnection& connection) {
    connection.setParam("Database", shop->companyDatabase());
    connection.setParam("User_Name", TestShop::user());
    connection.setParam("Password", TestShop::password());
    connection.open();
}

void TestDataSet::decimalsBecomeFixedPoint() {
    shop->exec(
        "insert into factura_web_detalle (facw_id, fawd_item, fawd_cant, fawd_prunit) "
        "values (1, 1, 0.0001, 12500.5)");
    shop->exec(
        "insert into factura_web_detalle (facw_id, fawd_item, fawd_cant, fawd_prunit) "
        "values (1, 2, -0.004, null)");
    shop->exec(
        "insert into factura_web_detalle (facw_id, fawd_item, fawd_cant, fawd_prunit) "
        "values (1, 3, 12345678901.2345, 0)");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet set("CSet", connection);
    set.setCommandText("select fawd_cant, fawd_prunit from factura_web_detalle order by fawd_item");
    set.open();
    QCOMPARE(set.recordCount(), 3);
    QCOMPARE(set.text("FAWD_CANT"), QString("0,0001"));
    QCOMPARE(set.decimal("FAWD_CANT")->raw(), 1);
    // Every decimal shows four places: 12500.5 comes back as 12500,5000, and zero as 0,0000.
    QCOMPARE(set.text("FAWD_PRUNIT"), QString("12500,5000"));
    set.next();
    QCOMPARE(set.text("FAWD_CANT"), QString("-0,0040"));
    QVERIFY(set.isNull("FAWD_PRUNIT"));
    QCOMPARE(set.text("FAWD_PRUNIT"), QString());  // the driver's toString would say "0"
    // A NULL has no decimal value at all, which keeps it apart from the zero in the next row.
    QVERIFY(!set.decimal("FAWD_PRUNIT").has_value());
    set.next();
    // All fifteen digits survive, so the value is exact to its last decimal.
    QCOMPARE(set.text("FAWD_CANT"), QString("12345678901,2345"));
    QCOMPARE(set.text("FAWD_PRUNIT"), QString("0,0000"));
    set.next();
    QVERIFY(set.eof());
}

void TestDataSet::charFlagsAndNulls() {
    shop->exec(
        "insert into factura_web_detalle (facw_id, fawd_item, fawd_pedlisto, fawd_impreso) "
        "values (7, null, 'S', ' ')");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet set("CSet", connection);
    set.setCommandText(
        "select fawd_pedlisto, fawd_impreso, fawd_item, fawd_hora from factura_web_detalle");
    set.open();
    // Column names are matched without regard to case: lowercase finds FAWD_PEDLISTO.
    QCOMPARE(set.text("fawd_pedlisto"), QString("S"));  // not "S   "
    QCOMPARE(set.text("FAWD_IMPRESO"), QString(" "));   // a real blank survives
    QVERIFY(set.isNull("FAWD_ITEM"));
    // integer() on a NULL gives 0, so isNull must be checked wherever 0 is a real value.
    QCOMPARE(set.integer("FAWD_ITEM"), 0);
    QCOMPARE(set.text("FAWD_ITEM"), QString());
    // FAWD_HORA was not set by the insert and reads as empty text.
    QCOMPARE(set.text("FAWD_HORA"), QString());
    // An unknown column throws instead of giving an empty value.
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError, set.text("NO_SUCH_COLUMN"));
}

void TestDataSet::accentedTextArrivesUnchanged() {
    const QString text = QString::fromUtf8("Ñoquis con piña, café ¿sí? ¡olé! 5 € pingüino");
    shop->exec("insert into articulo (arti_cod, arti_desc) values ('Ñ1', '" + text + "')");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet set("CSet", connection);
    set.setCommandText("select arti_cod, arti_desc from articulo where arti_cod = 'Ñ1'");
    set.open();
    QCOMPARE(set.recordCount(), 1);
    // Every accented letter, the inverted marks and the euro sign come back equal to what was
    // inserted.
    QCOMPARE(set.text("ARTI_DESC"), text);
    QCOMPARE(shop->scalar("select octet_length(arti_desc) from articulo").toInt(),
             int(text.size()));  // one byte per character in WIN1252
}

void TestDataSet::fetchErrorsAreRaised() {
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet set("CSet", connection);
    // The cast's conversion error comes from running the statement; open must still throw for it
    // and leave the set closed.
    set.setCommandText("select cast('26-12-11' as date) from rdb$database");
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError, set.open());
    QVERIFY(!set.isOpen());
    set.setCommandText("select * from no_such_table");
    try {
        set.open();
        QFAIL("a missing table must raise");
    } catch (const data::DatabaseError& error) {
        // The server's message names the missing table in capitals.
        QVERIFY2(error.message().contains("NO_SUCH_TABLE"), qPrintable(error.message()));
    }
}

void TestDataSet::noTransactionStaysOpen() {
    shop->exec("insert into cocina_funciones values (1, 'COCINA')");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet set("CColacoc", connection);
    set.setCommandText("SELECT * FROM COCINA_FUNCIONES");
    set.open();
    QCOMPARE(set.recordCount(), 1);
    // An open transaction of a program that runs all day holds back the
    // server's garbage collection: none may be left once the rows are in memory.
    const QVariant open = shop->scalar(
        "select count(*) from mon$transactions t join mon$attachments a "
        "on a.mon$attachment_id = t.mon$attachment_id "
        "where a.mon$system_flag = 0 and t.mon$attachment_id <> current_connection");
    QCOMPARE(open.toInt(), 0);
    connection.close();
    QVERIFY(!connection.isOpen());
    QCOMPARE(set.text("COFU_NOMBRE"), QString("COCINA"));  // rows outlive the connection
}

void TestDataSet::executeIsCommittedAtOnce() {
    shop->exec("insert into factura_web_detalle (facw_id, fawd_impreso) values (3, 'N')");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet runner("CBorrar", connection);
    runner.setCommandText("UPDATE FACTURA_WEB_DETALLE SET FAWD_IMPRESO = 'S' WHERE FACW_ID = 3");
    // execute commits at once: the shop's own connection sees 'S' with no further call.
    runner.execute();
    QCOMPARE(shop->scalar("select fawd_impreso from factura_web_detalle").toString().trimmed(),
             QString("S"));
    // execute logs exactly its own statement, once.
    QCOMPARE(log.entries(), QStringList{runner.commandText()});
}

// The driver answers true for a statement whose own commit failed (a server
// killed between the statement and its commit does exactly that): the
// marking would count as done while nothing was saved. A commit refused by
// the database shows it without killing anything.
void TestDataSet::executeWhoseCommitFailedIsAnError() {
    shop->exec("insert into factura_web_detalle (facw_id, fawd_impreso) values (3, 'N')");
    shop->exec("create exception commit_refused 'commit refused'");
    // The trigger refuses every commit once any row is marked 'S', so the UPDATE itself runs and
    // only its commit fails.
    shop->exec(
        "create trigger refuse_commit on transaction commit as begin if (exists (select 1 from "
        "factura_web_detalle where fawd_impreso = 'S')) then exception commit_refused; end");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet runner("CBorrar", connection);
    runner.setCommandText("UPDATE FACTURA_WEB_DETALLE SET FAWD_IMPRESO = 'S' WHERE FACW_ID = 3");
    try {
        runner.execute();
        QFAIL("a statement whose commit failed counted as done");
    } catch (const data::DatabaseError& error) {
        // The commit's failure is carried in the error's detail.
        QVERIFY2(error.detail().contains("commit", Qt::CaseInsensitive),
                 qPrintable(error.detail()));
    }
    // The row still reads 'N': the refused commit saved nothing.
    QCOMPARE(shop->scalar("select fawd_impreso from factura_web_detalle").toString().trimmed(),
             QString("N"));
    // The transaction the driver left behind dies with the connection: the
    // next recovery connects anew.
    QVERIFY(connection.recoverIfLost());
    // Dropped through the shop's own connection, so the trigger no longer refuses commits that
    // mark a row 'S'.
    shop->exec("drop trigger refuse_commit");
}

void TestDataSet::nestedDetailFollowsMasterRow() {
    // Two formats of type 531, CO with one field and DO with two; ordered by PREF_PRE, CO comes
    // first.
    shop->exec("insert into formatos (tido_cod, pref_pre, form_nroitems) values (531, 'CO', 3)");
    shop->exec("insert into formatos (tido_cod, pref_pre, form_nroitems) values (531, 'DO', 4)");
    shop->exec(
        "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato) "
        "values (531, 'CO', 1, 'NUMERO')");
    shop->exec(
        "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato) "
        "values (531, 'DO', 1, 'FECHA')");
    shop->exec(
        "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato) "
        "values (531, 'DO', 2, 'NIT')");
    data::SqlConnection connection("Vemtrax", log);
    connect(connection);
    data::DataSet master("CFormato", connection);
    data::DataSet detail("CFormdatos", connection);
    const QString detailStatement =
        "SELECT * FROM FORMATO_DATOS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE";
    // The detail statement's :TIDO_COD and :PREF_PRE take their values from the master's current
    // row, so the detail rows change with it.
    master.addDetail(detail, detailStatement);
    master.setCommandText("SELECT * FROM FORMATOS WHERE TIDO_COD = 531 ORDER BY PREF_PRE");
    master.open();
    // Right after open the detail statement has already run twice, as many times as the master has
    // rows, before any next().
    QCOMPARE(log.entries(), (QStringList{master.commandText(), detailStatement, detailStatement}));
    QCOMPARE(detail.recordCount(), 1);
    QCOMPARE(detail.text("DAFO_DATO"), QString("NUMERO"));
    master.next();
    QCOMPARE(detail.recordCount(), 2);
    QCOMPARE(detail.text("DAFO_DATO"), QString("FECHA"));
    master.close();
    // Closing the master closes its detail too.
    QVERIFY(!detail.isOpen());
}

void TestDataSet::parametersIgnoreCaseAndFailedOpenStaysClosed() {
    data::SqlConnection connection("ConGeneral", log);
    // Parameter names are set in lowercase and uppercase and read back in mixed case, so the
    // name's case makes no difference.
    connection.setParam("database", shop->serverFolder() + "/datos/general.fdb");
    connection.setParam("USER_NAME", TestShop::user());
    connection.setParam("password", "wrong-password");
    QCOMPARE(connection.param("Database"), shop->serverFolder() + "/datos/general.fdb");
    try {
        connection.open();
        QFAIL("a wrong password must raise");
    } catch (const data::DatabaseError& error) {
        QVERIFY2(error.message().contains("password", Qt::CaseInsensitive),
                 qPrintable(error.message()));
    }
    // A failed open leaves the connection closed, and it opens normally once the password is
    // corrected.
    QVERIFY(!connection.isOpen());
    connection.setParam("Password", TestShop::password());
    connection.open();
    QVERIFY(connection.isOpen());
}

IMPC_TEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
