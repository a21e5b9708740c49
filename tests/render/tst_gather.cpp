/*
 * Runs the pass's reads against a real company database through the real driver, so flags,
 * padding, NULLs and audit statements come back as the server returns them. For each test, init
 * seeds a fresh TestShop with one format of type 531 and prefix CO, its one text element, four
 * data keys and two articles. It then opens a Tfdm connection to that database, and cleanup undoes
 * both. loadFormat builds the TicketFormat the way a pass does. The Tfdm statement log lets tests
 * count and read the audit queries that were sent.
 */
#include <QtTest>

#include "data/clock.h"
#include "data/dataset.h"
#include "data/errors.h"
#include "data/tfdm.h"
#include "render/ticket.h"
#include "suite_main.h"
#include "testshop.h"

namespace {

const QString kFormat = "SELECT * FROM FORMATOS WHERE TIDO_COD = 531 AND PREF_PRE = 'CO'";
// The detail queries use named parameters that match the master's column names, so they select the
// rows of the format row the master stands on.
const QString kFields =
    "SELECT * FROM FORMATO_DATOS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE";
const QString kElements =
    "SELECT * FROM FORMATO_LINEAS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE";

// Builds one audit insert. A null QString for date, time or user becomes SQL NULL, while an empty
// one stays an empty quoted string; the tests use this to tell an absent value from an empty one.
// type defaults to 531, the document type of the seeded format.
QString auditRow(int id, int order, const QString& date, const QString& time, const QString& user,
                 int type = 531) {
    return QString(
               "insert into auditoria (audi_id, tido_cod, audi_iddoc, audi_fecha, audi_hora, "
               "audi_usuario) values (%1, %2, %3, %4, %5, %6)")
        .arg(id)
        .arg(type)
        .arg(order)
        .arg(date.isNull() ? "NULL" : "'" + date + "'", time.isNull() ? "NULL" : "'" + time + "'",
             user.isNull() ? "NULL" : "'" + user + "'");
}

}  // namespace

// What a pass reads before its tickets are drawn, from a real company
// database through the real driver: the format's rows with their flags as
// stored, the procedure's rows, and the audit values of all its orders at once.
class Gather : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void ticketFromTheServersRows();
    void auditValuesOfAPassInOneStatement();
    void noAuditKeyNoStatement();
    void passesOfMoreThan1500Orders();
    void missingAuditTableFailsThePass();

private:
    // The format of prefix CO as the pass loads it.
    render::TicketFormat loadFormat();
    QStringList auditStatementsSent();
    void addAuditField();

    std::unique_ptr<TestShop> shop;
    std::unique_ptr<data::Tfdm> fdm;
};

// A fixed locale and clock make dates and printedAt predictable: FECHA prints 12/11/26 and
// printedAt is 2026-12-11 14:05:09. The format row stores papelan 3.15 and a NULL papelal, which
// ticketFromTheServersRows reads back.
void Gather::init() {
    QLocale::setDefault(QLocale("en_US"));
    data::clock::setForTesting([] { return QDateTime(QDate(2026, 12, 11), QTime(14, 5, 9)); });
    shop = std::make_unique<TestShop>();
    shop->exec(
        "insert into formatos (tido_cod, pref_pre, form_impre, form_nroitems, form_paginas, "
        "form_font, form_fsize, form_papelan, form_papelal) values (531, 'CO', 'COCINA', 1, 'S', "
        "'Arial', 10, 3.15, NULL)");
    shop->exec(
        "insert into formato_lineas (tido_cod, pref_pre, foli_item, foli_tipo, foli_posx, "
        "foli_posy, foli_cadena, foli_liquida, foli_repite) values (531, 'CO', 1, 'T', 750, "
        "1000, 'COMANDA', 'N', 'N')");
    // Items are numbered 1 to 4 in this order, so fields[2] in the tests is CANTIDAD, the one key
    // repeated on item lines. dafo_long is stored as 0 and dafo_ini is left NULL.
    const char* const fields[][2] = {
        {"NUMERO", "N"}, {"FECHA", "N"}, {"CANTIDAD", "S"}, {"ARTICULO DESCRIPCION", "S"}};
    int item = 0;
    for (const auto& [key, repeat] : fields)
        shop->exec(QString("insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato, "
                           "dafo_imprime, dafo_repite, dafo_liquida, dafo_long) values (531, "
                           "'CO', %1, '%2', 'S', '%3', 'N', 0)")
                       .arg(++item)
                       .arg(key, repeat));
    for (const char* article : {"HAMB", "PAPA"})
        shop->exec(QString("insert into articulo (arti_cod, arti_desc, arti_unidad, arti_colac) "
                           "values ('%1', 'Plato %1', 'und', 1)")
                       .arg(article));
    // The connection opens only after every seed row is in the database.
    fdm = std::make_unique<data::Tfdm>();
    fdm->Vemtrax.setParam("Database", shop->companyDatabase());
    fdm->Vemtrax.setParam("User_Name", TestShop::user());
    fdm->Vemtrax.setParam("Password", TestShop::password());
    fdm->Vemtrax.open();
}

// Teardown runs in reverse order: the connection goes before the shop whose database it points at.
// The clock and locale are then restored for the next test.
void Gather::cleanup() {
    fdm.reset();
    shop.reset();
    data::clock::setForTesting({});
    QLocale::setDefault(QLocale::c());
}

// Both details are attached before the master's command is set and opened, so opening the master
// also fills the field and element sets that fromDataSets reads.
render::TicketFormat Gather::loadFormat() {
    data::DataSet CFormato("CFormato", fdm->Vemtrax);
    data::DataSet CFormdatos("CFormdatos", fdm->Vemtrax);
    data::DataSet CFormlineas("CFormlineas", fdm->Vemtrax);
    CFormato.addDetail(CFormdatos, kFields);
    CFormato.addDetail(CFormlineas, kElements);
    CFormato.setCommandText(kFormat);
    CFormato.open();
    return render::TicketFormat::fromDataSets(CFormato, CFormdatos, CFormlineas);
}

// Keeps only the logged statements that mention the audit table, in the order they were sent.
// Tests clear the log first so that earlier reads do not count.
QStringList Gather::auditStatementsSent() {
    QStringList sent;
    for (const QString& statement : fdm->statementLog().entries())
        if (statement.contains("auditoria")) sent << statement;
    return sent;
}

// Adds USUARIO REGISTRO as a header field (dafo_repite 'N') at item 20, after the four seeded
// items, so that a pass has an audit key to fetch.
void Gather::addAuditField() {
    shop->exec(
        "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato, dafo_imprime, "
        "dafo_repite) values (531, 'CO', 20, 'USUARIO REGISTRO', 'S', 'N')");
}

// Flags come back as stored, one character, however the driver pads CHAR(1);
// the rows' values as the data layer writes them; the rows' hash changes with them.
void Gather::ticketFromTheServersRows() {
    // Order 57 gets two lines. The second leaves fawd_cant NULL to show that a missing number is
    // kept as an empty optional rather than as zero.
    shop->exec(
        "insert into factura_web (facw_id, facw_fecha, pref_pre, facw_numero) values (57, "
        "'2026-12-11', 'CO', '00000057')");
    shop->exec(
        "insert into factura_web_detalle (facw_id, fawd_item, arti_cod, fawd_cant, "
        "fawd_pedlisto, fawd_impreso) values (57, 1, 'HAMB', 2.5, 'S', 'N')");
    shop->exec(
        "insert into factura_web_detalle (facw_id, fawd_item, arti_cod, fawd_pedlisto, "
        "fawd_impreso) values (57, 2, 'PAPA', 'S', 'N')");
    auto format = std::make_shared<const render::TicketFormat>(loadFormat());
    QCOMPARE(format->printerKey, QString("COCINA"));
    QCOMPARE(format->continues, QString("S"));
    // Fixed4 keeps four decimals, so 3.15 is raw 31500, and the NULL papelal leaves paperHeight
    // empty.
    QCOMPARE(format->paperWidth, std::optional(data::Fixed4::fromRaw(31500)));
    QVERIFY(!format->paperHeight);
    QCOMPARE(format->elements.size(), 1);
    QCOMPARE(format->elements[0].kind, QString("T"));
    QCOMPARE(format->elements[0].repite, QString("N"));
    QCOMPARE(format->fields.size(), 4);
    QCOMPARE(format->fields[2].repite, QString("S"));
    QCOMPARE(format->fields[2].window.length, std::optional<qint64>(0));
    QVERIFY(!format->fields[2].window.ini);

    // The rows come from the impr_comanda procedure for order 57, read the way a pass reads them.
    data::DataSet rows("CImpfactura", fdm->Vemtrax);
    rows.setCommandText("select * from impr_comanda(57, 1)");
    rows.open();
    const render::Ticket ticket = render::Ticket::gather(format, 57, rows, {}, "Cocina");
    QCOMPARE(ticket.rows.size(), 2);
    // One item a page: both rows start a page and show the header.
    QCOMPARE(ticket.rows[0].texts.value("NUMERO"), QString("00000057"));
    QCOMPARE(ticket.rows[1].texts.value("FECHA"), QString("12/11/26"));
    // 2.5 as Fixed4 is raw 25000. The second line's NULL quantity is present under its key but
    // holds no value.
    QCOMPARE(ticket.rows[0].numbers.value("CANTIDAD"), std::optional(data::Fixed4::fromRaw(25000)));
    QVERIFY(ticket.rows[1].numbers.contains("CANTIDAD"));
    QVERIFY(!ticket.rows[1].numbers.value("CANTIDAD"));
    QCOMPARE(ticket.rows[1].texts.value("ARTICULO DESCRIPCION"), QString("Plato PAPA"));
    QCOMPARE(ticket.printedAt, QDateTime(QDate(2026, 12, 11), QTime(14, 5, 9)));

    // Reopening the same rows reproduces the hash. Changing one quantity from NULL to 3 must
    // change it, so the hash follows row values and not only the row count.
    rows.close();
    rows.open();
    QCOMPARE(render::rowsHashOf(rows), ticket.rowsHash);
    shop->exec("update factura_web_detalle set fawd_cant = 3 where arti_cod = 'PAPA'");
    rows.close();
    rows.open();
    QVERIFY(render::rowsHashOf(rows) != ticket.rowsHash);
}

// The latest row of each order is the one with the highest audi_id of
// document type 531, even when its values are empty; other types and other
// orders never count. One statement for the whole pass.
void Gather::auditValuesOfAPassInOneStatement() {
    // For order 57 the highest audi_id of type 531 is 9, even though row 7 has a later date and
    // row 20 a higher id of type 530. Order 60 is never asked for and 58 has no rows. The latest
    // row of 59, id 12, has NULL date and time and an empty user.
    addAuditField();
    for (const QString& row : {auditRow(5, 57, "2026-12-10", "08:00:00", "ANA"),
                               auditRow(9, 57, "2026-12-11", "09:05:31.123", "LUIS"),
                               auditRow(7, 57, "2026-12-12", "23:00:00", "PEDRO"),
                               auditRow(20, 57, "2027-01-01", "01:00:00", "OTRO TIPO", 530),
                               auditRow(30, 60, "2027-01-02", "02:00:00", "OTRA ORDEN"),
                               auditRow(11, 59, "2026-12-10", "08:00:00", "ANA"),
                               auditRow(12, 59, QString(), QString(), "")})
        shop->exec(row);
    fdm->statementLog().clear();
    const render::AuditValues values =
        render::auditValuesFor(fdm->Vemtrax, {57, 58, 59}, loadFormat());
    // Row 9's time 09:05:31.123 is cut to its first eight characters by the statement's substring,
    // and the date prints in the en_US short form.
    QCOMPARE(values.value(57), (render::OrderAudit{"12/11/26", "09:05:31", "LUIS"}));
    QVERIFY(!values.contains(58));
    // Order 59 is present with empty values, while 58 has no audit row and is absent; the size of
    // 2 confirms the difference.
    QCOMPARE(values.value(59), render::OrderAudit{});
    QVERIFY(values.contains(59));
    QCOMPARE(values.size(), 2);
    // All requested ids go into one IN list, and a correlated max(audi_id) subquery on the same
    // document type picks each order's latest row.
    QCOMPARE(auditStatementsSent(),
             QStringList{"select a.audi_iddoc, a.audi_fecha, substring(a.audi_hora from 1 for 8), "
                         "a.audi_usuario from auditoria a where a.tido_cod = 531 and a.audi_iddoc "
                         "in (57, 58, 59) and a.audi_id = (select max(b.audi_id) from auditoria b "
                         "where b.tido_cod = 531 and b.audi_iddoc = a.audi_iddoc)"});
}

// Here the format has no header audit key, because its only USUARIO REGISTRO repeats on item
// lines. So neither a list of orders nor an empty list sends any statement, which the unchanged
// log total proves.
void Gather::noAuditKeyNoStatement() {
    shop->exec(auditRow(5, 57, "2026-12-10", "08:00:00", "ANA"));
    // A header key other than the three, and an audit key on item lines.
    shop->exec(
        "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato, dafo_imprime, "
        "dafo_repite) values (531, 'CO', 20, 'USUARIO REGISTRO', 'S', 'S')");
    const render::TicketFormat format = loadFormat();
    const qint64 sent = fdm->statementLog().total();
    QVERIFY(render::auditValuesFor(fdm->Vemtrax, {57}, format).isEmpty());
    QVERIFY(render::auditValuesFor(fdm->Vemtrax, {}, format).isEmpty());
    QCOMPARE(fdm->statementLog().total(), sent);
}

// Firebird takes at most 1500 values after IN.
void Gather::passesOfMoreThan1500Orders() {
    // 3001 orders split into IN lists of at most 1500: 1 to 1500, 1501 to 3000, and 3001 alone,
    // giving three statements. Audit rows sit on both sides of each split, so every batch must be
    // read and the results merged.
    addAuditField();
    QList<qint64> orders;
    for (qint64 id = 1; id <= 3001; ++id)
        orders.append(id);
    for (const int order : {1, 1500, 1501, 3001})
        shop->exec(auditRow(order, order, "2026-12-11", "10:00:00", QString("U%1").arg(order)));
    fdm->statementLog().clear();
    const render::AuditValues values = render::auditValuesFor(fdm->Vemtrax, orders, loadFormat());
    QCOMPARE(auditStatementsSent().size(), 3);
    // The statements sent must equal those auditStatements builds for the same list, which keeps
    // the builder and the pass in step.
    QCOMPARE(auditStatementsSent(), render::auditStatements(orders));
    QVERIFY(auditStatementsSent()[1].contains("in (1501, 1502, "));
    QCOMPARE(values.size(), 4);
    QCOMPARE(values.value(3001).user, QString("U3001"));
    QCOMPARE(values.value(1500).user, QString("U1500"));
}

void Gather::missingAuditTableFailsThePass() {
    // The format is loaded while the table still exists, so only the audit read meets the missing
    // table. Its DatabaseError must reach the caller instead of becoming an empty result.
    addAuditField();
    const render::TicketFormat format = loadFormat();
    shop->exec("drop table auditoria");
    QVERIFY_THROWS_EXCEPTION(data::DatabaseError,
                             render::auditValuesFor(fdm->Vemtrax, {57}, format));
}

IMPC_TEST_GUILESS_MAIN(Gather)
#include "tst_gather.moc"
