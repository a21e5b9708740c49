/*
 * Holds row locks on one order's detail rows through a private QIBASE connection, so that the
 * program's own update of the printed flag blocks until release or destruction. markingWaits looks
 * for that blocked statement in the server's monitoring tables.
 */
#include "marking_hold.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <exception>

#include "testshop.h"

MarkingHold::MarkingHold(const TestShop& shop, int order) : shop_(shop) {
    static int count = 0;
    // The counter gives every hold its own connection name, so several holds can coexist.
    connection_ = QString("marking-hold-%1").arg(++count);
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", connection_);
    db.setDatabaseName(shop.companyDatabase());
    db.setUserName(TestShop::user());
    db.setPassword(TestShop::password());
    // If the open or the transaction fails, holding_ stays false.
    if (!db.open() || !db.transaction()) return;
    QSqlQuery lock(db);
    // The update writes each flag onto itself, which changes nothing but locks the rows until
    // rollback.
    holding_ = lock.exec(
        QString("update factura_web_detalle set fawd_impreso = fawd_impreso where facw_id = %1")
            .arg(order));
}

MarkingHold::~MarkingHold() {
    release();
    QSqlDatabase::removeDatabase(connection_);
}

bool MarkingHold::markingWaits() const {
    try {
        const auto rows = shop_.freshRows(
            "select count(*) from mon$statements s where s.mon$state = 1 "
            "and s.mon$attachment_id <> current_connection "
            "and s.mon$sql_text containing 'set fawd_impreso = ''S'''");
        return !rows.isEmpty() && rows.first().value(0).toInt() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

void MarkingHold::release() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // Already released or never opened: nothing to do, so a second call is harmless.
    if (!db.isOpen()) return;
    db.rollback();
    db.close();
    holding_ = false;
}
