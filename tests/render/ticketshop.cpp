/*
 * Turns column maps into INSERT statements against a test company database, filling defaults for a
 * ticket format with prefix CO, order 57 and queue 1, then opens the window's data sets through
 * the data layer and gathers a render::Ticket that a TicketPrinter draws into the recording
 * report. Rows must be inserted before open(), and open() must run before print(). The statement
 * log is cleared at the end of open(), so statementsContaining() sees only what printing sent.
 */
#include "ticketshop.h"

#include <QDate>
#include <QTime>

#include "data/clock.h"
#include "data/sqltext.h"

namespace {

// Every entry of `columns` overwrites or adds to the defaults; for example, defaults {TIDO_COD:
// 531} merged with {TIDO_COD: 532, X: 1} give {TIDO_COD: 532, X: 1}.
QVariantMap merged(QVariantMap defaults, const QVariantMap& columns) {
    for (auto it = columns.begin(); it != columns.end(); ++it)
        defaults.insert(it.key(), it.value());
    return defaults;
}

}  // namespace

// Null is checked before the type, so a null QVariant of any type becomes NULL. Doubles keep 17
// significant digits so the stored value reads back unchanged. Non-empty bytes become a hex
// literal: 0x01 0xFF gives x'01ff'. Empty bytes become ''. Any other type, text included, goes
// through toString() and quotedLiteral.
QString sqlValue(const QVariant& value) {
    if (value.isNull()) return QStringLiteral("NULL");
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'g', 17);
        case QMetaType::QDate:
            return data::quotedLiteral(value.toDate().toString(Qt::ISODate));
        case QMetaType::QTime:
            return data::quotedLiteral(value.toTime().toString(QStringLiteral("HH:mm:ss.zzz")));
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return bytes.isEmpty() ? QStringLiteral("''")
                                   : "x'" + QString::fromLatin1(bytes.toHex()) + "'";
        }
        default:
            return data::quotedLiteral(value.toString());
    }
}

// All six data sets share the fdm.Vemtrax connection. CFormdatos and CFormlineas are details of
// CFormato, bound by TIDO_COD and PREF_PRE, so they follow its current record.
TicketShop::TicketShop()
    : CFormato("CFormato", fdm.Vemtrax),
      CFormdatos("CFormdatos", fdm.Vemtrax),
      CFormlineas("CFormlineas", fdm.Vemtrax),
      CImpfactura("CImpfactura", fdm.Vemtrax),
      CRngfac("CRngfac", fdm.Vemtrax),
      CBorrar("CBorrar", fdm.Vemtrax) {
    CFormato.addDetail(CFormdatos,
                       "SELECT * FROM FORMATO_DATOS WHERE TIDO_COD = :TIDO_COD AND "
                       "PREF_PRE = :PREF_PRE");
    CFormato.addDetail(CFormlineas,
                       "SELECT * FROM FORMATO_LINEAS WHERE TIDO_COD = :TIDO_COD AND "
                       "PREF_PRE = :PREF_PRE");
    shop.exec("insert into cocina_funciones (cofu_id, cofu_nombre) values (1, 'Cocina')");
}

// Closes the shared connection that all data sets opened through.
TicketShop::~TicketShop() {
    fdm.Vemtrax.close();
}

// Names and values are appended in the same loop, so the nth value belongs to the nth column.
// Table and column names are joined unquoted.
void TicketShop::insert(const QString& table, const QVariantMap& columns) {
    QStringList names;
    QStringList values;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        names << it.key();
        values << sqlValue(it.value());
    }
    shop.exec("insert into " + table + " (" + names.join(", ") + ") values (" + values.join(", ") +
              ")");
}

void TicketShop::format(const QVariantMap& columns) {
    insert("FORMATOS", merged({{"TIDO_COD", 531},
                               {"PREF_PRE", "CO"},
                               {"FORM_IMPRE", QVariant()},
                               {"FORM_NROITEMS", 10},
                               {"FORM_PAGINAS", "S"},
                               {"FORM_ENTRELINEA", 40},
                               {"FORM_FONT", "Arial"},
                               {"FORM_FSIZE", 10}},
                              columns));
}

// FOLI_ITEM counts 1, 2, 3… per shop. A FOLI_ITEM given in `columns` wins, but the counter still
// advances.
void TicketShop::element(const QVariantMap& columns) {
    insert("FORMATO_LINEAS",
           merged({{"TIDO_COD", 531}, {"PREF_PRE", "CO"}, {"FOLI_ITEM", ++elements_}}, columns));
}

void TicketShop::field(const QVariantMap& columns) {
    insert("FORMATO_DATOS",
           merged({{"TIDO_COD", 531}, {"PREF_PRE", "CO"}, {"DAFO_ITEM", ++fields_}}, columns));
}

void TicketShop::order(const QVariantMap& columns) {
    insert("FACTURA_WEB", merged({{"FACW_ID", kOrder},
                                  {"FACW_FECHA", QDate(2026, 12, 11)},
                                  {"PREF_PRE", "CO"},
                                  {"FACW_NUMERO", "00000057"}},
                                 columns));
}

// Each call also inserts an ARTICULO row for `code` on kQueue, so every item needs a code not used
// before in this shop.
void TicketShop::item(const QString& code, const QVariantMap& columns) {
    insert("ARTICULO", {{"ARTI_COD", code},
                        {"ARTI_DESC", "Plato " + code},
                        {"ARTI_UNIDAD", "und"},
                        {"ARTI_COLAC", kQueue}});
    insert("FACTURA_WEB_DETALLE", merged({{"FACW_ID", kOrder},
                                          {"FAWD_ITEM", ++items_},
                                          {"ARTI_COD", code},
                                          {"FAWD_PEDLISTO", "S"},
                                          {"FAWD_IMPRESO", "N"}},
                                         columns));
}

void TicketShop::audit(const QVariantMap& columns) {
    insert("AUDITORIA", merged({{"TIDO_COD", 531}, {"AUDI_IDDOC", kOrder}}, columns));
}

QString TicketShop::printerMapPath() const {
    return data::Tfdm::installationFile(installation_.directory(), "impresoras.cfg");
}

void TicketShop::printerMap(const QByteArray& content) {
    installation_.write("impresoras.cfg", content);
}

// The connection parameters must be set before open(). CFormato is opened before gathering because
// currentRecordOf reads its current record and its details. CImpfactura reads impr_comanda(57, 1).
void TicketShop::open() {
    fdm.Vemtrax.setParam("Database", shop.companyDatabase());
    fdm.Vemtrax.setParam("User_Name", TestShop::user());
    fdm.Vemtrax.setParam("Password", TestShop::password());
    fdm.Vemtrax.open();
    CFormato.setCommandText("SELECT * FROM FORMATOS WHERE TIDO_COD = 531 AND PREF_PRE = 'CO'");
    CFormato.open();
    CRngfac.setCommandText(
        QString("SELECT facw_id FROM FACTURA_WEB WHERE facw_id = %1").arg(kOrder));
    CRngfac.open();
    CImpfactura.setCommandText(
        QString("select * from impr_comanda(%1, %2)").arg(kOrder).arg(kQueue));
    CImpfactura.open();
    ticket_ = std::make_unique<render::Ticket>(render::Ticket::gather(
        render::TicketFormat::currentRecordOf(CFormato, CFormdatos, CFormlineas), CImpfactura,
        CRngfac, CBorrar));
    printer_ = std::make_unique<render::TicketPrinter>(fdm, *ticket_);
    // Clearing the log here drops the statements sent by opening the data sets.
    fdm.statementLog().clear();
}

// printer_ is only created in open(), so calling print() without it dereferences a null pointer.
void TicketShop::print() {
    report.RunJob(printer_->callbacks());
}

void TicketShop::runJob() {
    open();
    print();
}

// The match is a case-sensitive substring test, kept in the order the statements were logged.
QStringList TicketShop::statementsContaining(const QString& part) {
    QStringList out;
    for (const QString& statement : fdm.statementLog().entries())
        if (statement.contains(part)) out << statement;
    return out;
}
