/*
 * Turns the database rows of a print format and of one order into the plain values a ticket is
 * drawn from. TicketFormat::fromDataSets copies the format record and its field and element rows
 * into structs. printedKeys then picks the data keys the format prints on header lines ("N") and
 * on item lines ("S"). auditValuesFor fetches the audit columns in chunked statements, and only
 * when a header key needs them. Ticket::gather reads, row by row, just the values the drawn pages
 * show, and stamps the gather time and a hash of all the rows.
 */
#include "render/ticket.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <QSet>
#include <algorithm>

#include "data/clock.h"
#include "data/dataset.h"
#include "data/errors.h"
#include "data/regional.h"
#include "render/datakeys.h"

namespace render {
namespace {

const QString kYes = QStringLiteral("S");
const QString kNo = QStringLiteral("N");

// Day zero of the calendar the shop's dates count from: what a NULL date shows.
const QDate kDayZero(1899, 12, 30);
const QString kLongDateFormat = QStringLiteral("dddd, MMMM d, yyyy");

// Firebird refuses longer lists of values after IN.
constexpr qsizetype kMaxListedOrders = 1500;

// The comparisons are exact. A field whose repite is neither "S" nor "N" matches neither pass and
// so never prints.
bool printsOn(const FormatField& field, const QString& repite) {
    return field.imprime == kYes && field.repite == repite && field.liquida != kYes;
}

// Reads only the data set's current record. Texts are kept as read, untrimmed, because drawing
// compares them character for character.
FormatElement elementOf(const data::DataSet& row) {
    FormatElement e;
    e.kind = row.text(QStringLiteral("FOLI_TIPO"));
    e.liquida = row.text(QStringLiteral("FOLI_LIQUIDA"));
    e.repite = row.text(QStringLiteral("FOLI_REPITE"));
    e.posX = row.integer(QStringLiteral("FOLI_POSX"));
    e.posY = row.integer(QStringLiteral("FOLI_POSY"));
    e.width = row.integer(QStringLiteral("FOLI_X"));
    e.height = row.integer(QStringLiteral("FOLI_Y"));
    e.text = row.text(QStringLiteral("FOLI_CADENA"));
    e.font = row.text(QStringLiteral("FOLI_FONT"));
    e.size = row.optionalInteger(QStringLiteral("FOLI_FSIZE"));
    e.image = row.bytes(QStringLiteral("FOLI_IMAGEN"));
    return e;
}

FormatField fieldOf(const data::DataSet& row) {
    FormatField f;
    f.key = row.text(QStringLiteral("DAFO_DATO"));
    f.imprime = row.text(QStringLiteral("DAFO_IMPRIME"));
    f.repite = row.text(QStringLiteral("DAFO_REPITE"));
    f.liquida = row.text(QStringLiteral("DAFO_LIQUIDA"));
    f.posX = row.integer(QStringLiteral("DAFO_POSX"));
    f.posY = row.integer(QStringLiteral("DAFO_POSY"));
    f.decimals = row.text(QStringLiteral("DAFO_FORMATO"));
    f.window = textWindowOf(row);
    f.font = row.text(QStringLiteral("DAFO_FONT"));
    f.size = row.optionalInteger(QStringLiteral("DAFO_FSIZE"));
    return f;
}

// Moves the cursor of a stored copy rather than of `set`, which is passed const. It yields one Row
// per record, in the set's order.
template <typename Row>
QList<Row> rowsOf(const data::DataSet& set, Row (*read)(const data::DataSet&)) {
    QList<Row> rows;
    data::DataSet walk = set.storedCopy();
    for (walk.first(); !walk.eof(); walk.next())
        rows.append(read(walk));
    return rows;
}

// A paper side only when its column has a value.
std::optional<data::Fixed4> paperSide(const data::DataSet& format, const QString& column) {
    // Empty text means no side, so the paper size stays unset instead of becoming 0.
    if (format.text(column).isEmpty()) return std::nullopt;
    return format.decimal(column);
}

// The keys the format prints with `repite`, each once, in the format's order.
QList<const DataKey*> printedKeys(const TicketFormat& format, const QString& repite) {
    QList<const DataKey*> keys;
    // A field whose key findDataKey does not know is skipped. A key printed by several fields is
    // listed once, at its first field.
    for (const FormatField& field : format.fields)
        if (printsOn(field, repite))
            if (const DataKey* key = findDataKey(field.key); key && !keys.contains(key))
                keys.append(key);
    return keys;
}

// A number the way the field printers read it: the data layer's text with the
// regional decimal separator; empty (NULL) prints nothing.
std::optional<data::Fixed4> numberOf(const data::DataSet& row, const QString& column) {
    const QString text = row.text(column);
    if (text.isEmpty()) return std::nullopt;
    // With ',' as the regional separator, "12,5" parses to 12.5. Text that does not parse throws
    // instead of printing as 0.
    const auto number = data::Fixed4::parse(text, data::regional::decimalSeparator());
    if (!number)
        throw data::ConversionError(
            QStringLiteral("'%1' no es un valor numérico válido").arg(text));
    return number;
}

// Header values all end up in texts. Integers become decimal text and dates become long regional
// text. A key of any other source reads nothing here.
void readHeaderValue(const data::DataSet& row, const DataKey& key, TicketRow& shown) {
    const QString column = QLatin1String(key.column);
    const QString name = QLatin1String(key.key);
    switch (key.source) {
        case KeySource::OrderText:
            shown.texts.insert(name, row.text(column));
            return;
        case KeySource::OrderInteger:
            shown.texts.insert(name, QString::number(row.integer(column)));
            return;
        case KeySource::OrderLongDate: {
            // A NULL date is not read; it shows as day zero in the long format.
            const QDate date = row.isNull(column) ? kDayZero : row.date(column);
            shown.texts.insert(name, data::regional::locale().toString(date, kLongDateFormat));
            return;
        }
        default:
            return;  // not a column of the rows
    }
}

// Number keys are parsed and may throw on bad text. A NULL number is stored as nullopt, so the key
// is still present in numbers.
void readItemValue(const data::DataSet& row, const DataKey& key, TicketRow& shown) {
    const QString column = QLatin1String(key.column);
    if (isNumberKey(key))
        shown.numbers.insert(QLatin1String(key.key), numberOf(row, column));
    else
        shown.texts.insert(QLatin1String(key.key), row.text(column));
}

// Ids are joined as decimal integers; for example, {7, 12} gives "in (7, 12)". Callers pass at
// most kMaxListedOrders ids per statement.
QString auditStatement(const QList<qint64>& orderIds) {
    QStringList ids;
    ids.reserve(orderIds.size());
    for (const qint64 id : orderIds)
        ids.append(QString::number(id));
    // The latest row of each order is the one with the highest audi_id.
    return QStringLiteral(
               "select a.audi_iddoc, a.audi_fecha, substring(a.audi_hora from 1 for 8), "
               "a.audi_usuario from auditoria a where a.tido_cod = 531 and a.audi_iddoc in (%1) "
               "and a.audi_id = (select max(b.audi_id) from auditoria b where b.tido_cod = 531 "
               "and b.audi_iddoc = a.audi_iddoc)")
        .arg(ids.join(QStringLiteral(", ")));
}

}  // namespace

// ---- the format --------------------------------------------------------------

TicketFormat TicketFormat::fromDataSets(const data::DataSet& CFormato,
                                        const data::DataSet& CFormdatos,
                                        const data::DataSet& CFormlineas) {
    // Reads the current record of CFormato and every row of the two detail sets. The picture cache
    // starts empty.
    TicketFormat format;
    format.printerKey = CFormato.text(QStringLiteral("FORM_IMPRE"));
    format.itemsPerPage = CFormato.integer(QStringLiteral("FORM_NROITEMS"));
    format.continues = CFormato.text(QStringLiteral("FORM_PAGINAS"));
    format.lineSpacing = CFormato.integer(QStringLiteral("FORM_ENTRELINEA"));
    format.font = CFormato.text(QStringLiteral("FORM_FONT"));
    format.size = CFormato.optionalInteger(QStringLiteral("FORM_FSIZE"));
    format.paperWidth = paperSide(CFormato, QStringLiteral("FORM_PAPELAN"));
    format.paperHeight = paperSide(CFormato, QStringLiteral("FORM_PAPELAL"));
    format.fields = rowsOf(CFormdatos, fieldOf);
    format.elements = rowsOf(CFormlineas, elementOf);
    return format;
}

// Only header keys are checked. When this is false, auditValuesFor runs no statement.
bool TicketFormat::printsAuditKey() const {
    const QList<const DataKey*> keys = printedKeys(*this, kNo);
    return std::any_of(keys.cbegin(), keys.cend(),
                       [](const DataKey* key) { return isAuditKey(*key); });
}

bool TicketFormat::continuesOnNewPage() const {
    return continues == kYes;
}

qint64 TicketFormat::itemCapacity() const {
    // With continuation, an itemsPerPage of 0 gives a capacity of 1. Without continuation, 0 is
    // kept, and drawsRow then draws no item line at all.
    return continuesOnNewPage() ? std::max<qint64>(itemsPerPage, 1) : itemsPerPage;
}

bool TicketFormat::drawsRow(qsizetype row) const {
    // Without continuation, only the first itemCapacity rows are drawn. For example, a capacity of
    // 3 draws rows 0–2 and drops the rest.
    return continuesOnNewPage() || row < itemCapacity();
}

bool TicketFormat::pageStartsAt(qsizetype row) const {
    // Row 0 always starts a page. With continuation, so does every multiple of the capacity; a
    // capacity of 3 gives rows 0, 3, 6. The capacity is at least 1 there, so the modulo has a
    // nonzero divisor.
    return row == 0 || (continuesOnNewPage() && row % itemCapacity() == 0);
}

// ---- the audit values -----------------------------------------------------------

QStringList auditStatements(const QList<qint64>& orderIds) {
    QStringList statements;
    // 3200 orders give statements for 1500, 1500 and 200 ids. An empty list gives no statements.
    for (qsizetype from = 0; from < orderIds.size(); from += kMaxListedOrders)
        statements.append(auditStatement(orderIds.mid(from, kMaxListedOrders)));
    return statements;
}

AuditValues auditValuesFor(data::SqlConnection& connection, const QList<qint64>& orderIds,
                           const TicketFormat& format) {
    AuditValues values;
    // The hash stays empty, and Ticket::gather is then handed the empty OrderAudit for each order.
    if (!format.printsAuditKey()) return values;
    data::DataSet audit(QStringLiteral("CAuditoria"), connection);
    for (const QString& statement : auditStatements(orderIds)) {
        // The one data set is reused for every chunk: it is closed, given the next statement and
        // reopened.
        audit.close();
        audit.setCommandText(statement);
        audit.open();
        // Columns are read by position in the select list: id, date, time, user. The names the
        // server gives them do not matter.
        const QStringList columns = audit.fieldNames();
        for (audit.first(); !audit.eof(); audit.next())
            values.insert(audit.integer(columns.value(0)),
                          OrderAudit{audit.text(columns.value(1)), audit.text(columns.value(2)),
                                     audit.text(columns.value(3))});
    }
    audit.close();
    return values;
}

// ---- the ticket -----------------------------------------------------------------

Ticket Ticket::gather(std::shared_ptr<const TicketFormat> format, qint64 orderId,
                      const data::DataSet& rows, const OrderAudit& audit, const QString& printer) {
    // The hash covers every row the procedure gave, drawn or not. The time is the clock at gather
    // time.
    Ticket ticket;
    ticket.orderId = orderId;
    ticket.audit = audit;
    ticket.printer = printer;
    ticket.printedAt = data::clock::now();
    ticket.rowsHash = rowsHashOf(rows);
    // Both key lists are worked out once per ticket, not once per row.
    const QList<const DataKey*> headerKeys = printedKeys(*format, kNo);
    const QList<const DataKey*> itemKeys = printedKeys(*format, kYes);
    data::DataSet row = rows.storedCopy();
    qsizetype index = 0;
    // index counts rows from 0, matching what pageStartsAt and drawsRow expect.
    for (row.first(); !row.eof(); row.next(), ++index) {
        TicketRow shown;
        // Only what is drawn is read: a row left off the ticket never fails it.
        if (format->pageStartsAt(index))
            for (const DataKey* key : headerKeys)
                readHeaderValue(row, *key, shown);
        if (format->drawsRow(index))
            for (const DataKey* key : itemKeys)
                if (!isHeaderKey(*key)) readItemValue(row, *key, shown);
        // Every row gets an entry, even an empty one, so ticket.rows stays aligned by index with
        // the procedure's rows.
        ticket.rows.append(shown);
    }
    // The format is moved in only after the loop, which reads it through the pointer.
    ticket.format = std::move(format);
    return ticket;
}

QByteArray rowsHashOf(const data::DataSet& rows) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the bytes, and so the hash, the same for the same rows across
    // Qt releases.
    out.setVersion(QDataStream::Qt_6_4);
    // The column count, names and character lengths go in before the values. Equal values under
    // different columns therefore hash differently.
    out << qint32(rows.columns().size());
    for (const data::DataSet::Column& column : rows.columns())
        out << column.name << qint32(column.charLength);
    out << rows.rows();
    // Asked for every ticket: SHA-1 is a fraction of SHA-256's cost, and the
    // rows are no adversary's.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

}  // namespace render
