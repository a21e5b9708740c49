/*
 * Writes test orders into a shop's database and reads back what a pass did to them. Single rows go
 * through TestShop::exec as plain inserts. A backlog becomes one EXECUTE BLOCK whose loop repeats
 * an order's statements, with :ID the loop's variable. Reads go through scalar or freshRows, and
 * the flags are summarized per order. Tickets are counted from the PDF files left in a folder.
 */
#include "orders.h"

#include <QDir>
#include <QRegularExpression>

#include "data/sqltext.h"
#include "testshop.h"

namespace {

QString timeLiteral(const QString& time) {
    // Empty gives SQL NULL; otherwise TIME followed by the quoted text, such as the default
    // "00:00:00".
    return time.isEmpty() ? QStringLiteral("NULL") : "TIME " + data::quotedLiteral(time);
}

QString deleteEverything() {
    // The detail rows go first, ahead of the orders they belong to.
    return QStringLiteral(
        "DELETE FROM FACTURA_WEB_DETALLE; DELETE FROM FACTURA_WEB; DELETE FROM AUDITORIA; ");
}

QString orderRow(const QString& time) {
    // For ID 42 the number is '00000042' and the customer 'Mesa 12 - Salón' (42 mod 30 = 12).
    return QStringLiteral(
               "INSERT INTO FACTURA_WEB (FACW_ID, FACW_FECHA, FACW_HORA, PREF_PRE, FACW_NUMERO, "
               "CLIENTE, NOMCLIENTE, VEND_COD, NOMVEND, PTOVTA, NOMPTOVTA, FACW_OBS) VALUES (:ID, "
               "CURRENT_DATE, %1, 'CO', LPAD(CAST(:ID AS VARCHAR(8)), 8, '0'), '222222222', "
               "'Mesa ' || MOD(:ID, 30) || ' - Salón', 7, 'María José Peña', 1, 'Salón principal', "
               "'Sin sal en la ensalada, la carne al punto y el postre al final.'); ")
        .arg(timeLiteral(time));
}

// Item n: n units at 7.50 for seat n; the second one has a change.
QString itemRow(int n, const QString& article, const QString& time) {
    // .arg(n) fills every %1 (item number, quantity and seat), then the three-argument arg fills
    // %2 to %4. Item 2 gives 2 units, 'Silla 2' and 'Sin cebolla'.
    return QStringLiteral(
               "INSERT INTO FACTURA_WEB_DETALLE (FACW_ID, FAWD_ITEM, ARTI_COD, FAWD_CANT, "
               "FAWD_PRUNIT, FAWD_REFERENCIA, FAWD_CAMBIOS, FAWD_PEDLISTO, FAWD_IMPRESO, "
               "FAWD_HORA) VALUES (:ID, %1, %2, %1, 7.50, 'Silla %1', %3, 'S', 'N', %4); ")
        .arg(n)
        .arg(data::quotedLiteral(article), n == 2 ? "'Sin cebolla'" : "NULL", timeLiteral(time));
}

QString auditRow(const QString& time) {
    return QStringLiteral(
               "INSERT INTO AUDITORIA (TIDO_COD, AUDI_IDDOC, AUDI_FECHA, AUDI_HORA, AUDI_USUARIO, "
               "AUDI_ACCION) VALUES (531, :ID, CURRENT_DATE, %1, 'MJPEÑA', 'CREAR'); ")
        .arg(timeLiteral(time));
}

// Items are numbered from 1 in the order of backlog.articles; the audit row is added only when
// asked for.
QString oneOrder(const Backlog& backlog) {
    QString statements = orderRow(backlog.time);
    for (int n = 1; n <= backlog.articles.size(); ++n)
        statements += itemRow(n, backlog.articles[n - 1], backlog.time);
    if (backlog.audit) statements += auditRow(backlog.time);
    return statements;
}

}  // namespace

QStringList smallShopStatements() {
    return {
        "insert into cocina_funciones values (1, 'COCINA')",
        "insert into cocina_funciones values (2, 'BAR')",
        "insert into articulo (arti_cod, arti_desc, arti_colac) values ('A1', 'Ñoquis', 1)",
        "insert into articulo (arti_cod, arti_desc, arti_colac) values ('A2', 'Sopa', 1)",
        "insert into articulo (arti_cod, arti_desc, arti_colac) values ('B1', 'Café', 2)",
        "insert into prefijos (tido_cod, pref_pre, pref_activo) values (531, 'CO', 'S')",
        "insert into formatos (tido_cod, pref_pre, form_nroitems, form_paginas, form_entrelinea, "
        "form_font, form_fsize) values (531, 'CO', 10, 'S', 40, 'DejaVu Sans', 9)",
        "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato, dafo_imprime, "
        "dafo_posx, dafo_posy, dafo_repite) values (531, 'CO', 1, 'NUMERO', 'S', 100, 100, 'N')",
    };
}

void seedSmallShop(TestShop& shop) {
    for (const QString& statement : smallShopStatements())
        shop.exec(statement);
}

void addOrder(TestShop& shop, int id, const QDate& date) {
    // The date goes in as quoted yyyy-MM-dd text.
    shop.exec(QString("insert into factura_web (facw_id, facw_fecha, pref_pre, facw_numero) "
                      "values (%1, '%2', 'CO', 'N%1')")
                  .arg(id)
                  .arg(date.toString("yyyy-MM-dd")));
}

void addItem(TestShop& shop, const OrderItem& item) {
    shop.exec(QString("insert into factura_web_detalle (facw_id, fawd_item, arti_cod, fawd_cant, "
                      "fawd_pedlisto, fawd_impreso, fawd_hora) values (%1, %2, %3, 1, %4, %5, %6)")
                  .arg(item.order)
                  .arg(item.item)
                  .arg(data::quotedLiteral(item.article), data::quotedLiteral(item.ready),
                       data::quotedLiteral(item.printed), timeLiteral(item.time)));
}

void addBacklog(TestShop& shop, const Backlog& backlog) {
    // The optional deletes run once before the loop. The loop then runs `orders` times with ID =
    // firstId + I, so orders 3 and firstId 10 give ids 10, 11 and 12. With 0 orders, only the
    // deletes run.
    shop.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE ID INTEGER; BEGIN "
                             "%1WHILE (I < %2) DO BEGIN ID = %3 + I; %4I = I + 1; END END")
                  .arg(backlog.replace ? deleteEverything() : QString())
                  .arg(backlog.orders)
                  .arg(backlog.firstId)
                  .arg(oneOrder(backlog)));
}

void bringDemoToToday(TestShop& shop) {
    shop.exec("update factura_web set facw_fecha = current_date where facw_id <> 1000");
    // Items with a NULL time keep it; only set times move to midnight.
    shop.exec(
        "update factura_web_detalle set fawd_hora = time '00:00:00' where fawd_hora is "
        "not null");
}

void resetPrinted(TestShop& shop) {
    shop.exec("update factura_web_detalle set fawd_impreso = 'N'");
}

QString printedFlag(TestShop& shop, int order, int item) {
    // Trimmed so that a padded value compares equal to "S" or "N".
    return shop
        .scalar(QString("select fawd_impreso from factura_web_detalle where facw_id = %1 and "
                        "fawd_item = %2")
                    .arg(order)
                    .arg(item))
        .toString()
        .trimmed();
}

QMap<int, QString> kitchenFlags(const TestShop& shop) {
    QMap<int, QString> flags;
    // Only ready items of articles with arti_colac = 1, on orders dated today, are grouped per
    // order. The min and max flags of each group are read.
    const auto rows = shop.freshRows(
        "select d.facw_id, min(d.fawd_impreso), max(d.fawd_impreso) from factura_web_detalle d "
        "join articulo a on a.arti_cod = d.arti_cod join factura_web f on f.facw_id = d.facw_id "
        "where a.arti_colac = 1 and d.fawd_pedlisto = 'S' and f.facw_fecha = current_date "
        "group by d.facw_id");
    for (const QVariantList& row : rows) {
        const QString low = row[1].toString().trimmed();
        // Equal min and max means every item agrees; "N" and "S" together give "mixed".
        flags[row[0].toInt()] = low == row[2].toString().trimmed() ? low : QStringLiteral("mixed");
    }
    return flags;
}

bool allMarked(const TestShop& shop, int count) {
    try {
        const auto flags = kitchenFlags(shop);
        // For count 3, {1: S, 2: S, 3: mixed} is false, and so is any read that throws.
        return flags.size() == count && flags.values().count("S") == count;
    } catch (const std::exception&) {
        return false;
    }
}

Backlog kitchenBacklog(int count) {
    // The other fields keep their defaults: ids from 1, midnight, no audit rows.
    return {.orders = count, .articles = {"C001", "C006"}, .replace = true};
}

QMap<int, int> ticketsIn(const QString& folder) {
    // Matches "Impresion comanda 7.pdf" and "Impresion comanda 7 (2).pdf"; other names are
    // ignored.
    static const QRegularExpression ticket(
        QStringLiteral("^Impresion comanda (\\d+)(?: \\((\\d+)\\))?\\.pdf$"));
    QMap<int, int> tickets;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const auto match = ticket.match(name);
        // Capture 1 is the order id, and every matching file adds one ticket to it.
        if (match.hasMatch()) ++tickets[match.captured(1).toInt()];
    }
    return tickets;
}

int ticketCount(const QString& folder) {
    int total = 0;
    // {7: 2, 8: 1} gives 3.
    for (int n : ticketsIn(folder))
        total += n;
    return total;
}
