/*
 * Builds the SQL texts of the print cycle by joining values into the text: the prefix through
 * data::quotedLiteral, dates and times as fixed-format quoted text, and ids as decimal numbers.
 * The field and element statements use named parameters, :TIDO_COD and :PREF_PRE, which the caller
 * binds. Both markingStatement overloads share one UPDATE builder and differ only in the item
 * condition they add. queueNumber checks queue text before it is used as a number.
 */
#include "statements.h"

#include <QRegularExpression>

#include "data/errors.h"
#include "data/sqltext.h"

namespace app {

QString formatStatement(const QString& prefix) {
    return QStringLiteral("SELECT * FROM FORMATOS WHERE TIDO_COD = 531 AND PREF_PRE = ") +
           data::quotedLiteral(prefix);
}

QString formatFieldsStatement() {
    return QStringLiteral(
        "SELECT * FROM FORMATO_DATOS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE");
}

QString formatElementsStatement() {
    return QStringLiteral(
        "SELECT * FROM FORMATO_LINEAS WHERE TIDO_COD = :TIDO_COD AND PREF_PRE = :PREF_PRE");
}

// Selects the date's orders that have at least one item of this queue marked ready ('S') and not
// yet printed ('N').
QString pendingOrdersStatement(const QDate& today, qint32 queue) {
    return QStringLiteral("SELECT facw_id FROM FACTURA_WEB FW WHERE FW.facw_fecha = ") +
           data::quotedLiteral(today.toString(QStringLiteral("yyyy-MM-dd"))) +
           QStringLiteral(
               " AND EXISTS (SELECT FWD.facw_id FROM factura_web_detalle FWD, ARTICULO A") +
           QStringLiteral(
               " WHERE FWD.facw_id = FW.facw_id AND FWD.arti_cod = A.arti_cod AND A.arti_colac "
               "= ") +
           QString::number(queue) +
           QStringLiteral(" AND FWD.fawd_pedlisto = 'S' AND FWD.fawd_impreso = 'N')");
}

// For example, order 57 and queue 1 give "select * from impr_comanda(57, 1)".
QString ticketRowsStatement(qint64 order, qint32 queue) {
    return QStringLiteral("select * from impr_comanda(") + QString::number(order) +
           QStringLiteral(", ") + QString::number(queue) + QStringLiteral(")");
}

namespace {

// The caller's condition comes first; the ready flag, the order id and the queue of the item's
// article are always added.
QString markingStatementWhere(const QString& condition, qint64 order, qint32 queue) {
    return QStringLiteral("UPDATE FACTURA_WEB_DETALLE FD SET FAWD_IMPRESO = 'S' WHERE ") +
           condition + QStringLiteral(" AND FAWD_PEDLISTO = 'S'") +
           QStringLiteral(" AND FACW_ID = ") + QString::number(order) +
           QStringLiteral(
               " AND exists (SELECT ARTI_COD FROM ARTICULO WHERE ARTI_COD = FD.ARTI_COD AND "
               "ARTI_COLAC = ") +
           QString::number(queue) + QStringLiteral(")");
}

}  // namespace

QString markingStatement(const QTime& now, qint64 order, qint32 queue) {
    // Always two-digit 24-hour text, so it compares with the server's text of
    // FAWD_HORA digit by digit, whatever the workstation's time format.
    const QString cutTime = now.toString(QStringLiteral("HH:mm:ss")).left(7);
    return markingStatementWhere(
        QStringLiteral("SUBSTRING(CAST(FAWD_HORA AS VARCHAR(13)) FROM 1 FOR 7) < ") +
            data::quotedLiteral(cutTime),
        order, queue);
}

QString itemList(const QList<qint64>& items) {
    QStringList numbers;
    for (qint64 item : items)
        numbers.append(QString::number(item));
    return numbers.join(QLatin1Char(','));
}

QString markingStatement(const QList<qint64>& items, qint64 order, qint32 queue) {
    // The item numbers go in as bare decimals, so no quoting is needed inside IN.
    return markingStatementWhere(
        QStringLiteral("FAWD_ITEM IN (") + itemList(items) + QStringLiteral(")"), order, queue);
}

qint32 queueNumber(const QString& keyValue) {
    // Staff write queue 1 as "01" as often as "1"; blanks, signs on zero or
    // anything else that is not a plain integer is refused rather than
    // guessed at.
    static const QRegularExpression plainInteger(QStringLiteral("^(0+|-?0*[1-9][0-9]{0,9})$"));
    bool ok = plainInteger.match(keyValue).hasMatch();
    // toLongLong sets ok again, so a parse failure also reaches the throw.
    const qint64 value = ok ? keyValue.toLongLong(&ok) : 0;
    if (!ok || value < std::numeric_limits<qint32>::min() ||
        value > std::numeric_limits<qint32>::max())
        throw data::ConversionError(
            QStringLiteral("'%1' no es un valor entero válido").arg(keyValue));
    return qint32(value);
}

}  // namespace app
