#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "data/fixed4.h"
#include "render/fieldprinters.h"
#include "render/picture.h"

namespace data {
class DataSet;
class SqlConnection;
}  // namespace data

namespace render {

// One FORMATO_LINEAS row: a fixed element. Kinds and flags are kept exactly as
// the table holds them (no trimming, no case folding): drawing compares them
// with "S", "T", "L"... character for character.
struct FormatElement {
    QString kind;     // FOLI_TIPO: "T" text, "L" line, "C" box, "G" picture
    QString liquida;  // FOLI_LIQUIDA: "S" is never drawn
    QString repite;   // FOLI_REPITE: "S" is drawn again on every item line
    qint64 posX = 0;  // FOLI_POSX, FOLI_POSY: the first point (NULL is 0)
    qint64 posY = 0;
    qint64 width = 0;  // FOLI_X, FOLI_Y: extents of a line or box
    qint64 height = 0;
    QString text;                // FOLI_CADENA
    QString font;                // FOLI_FONT; empty: the format's
    std::optional<qint64> size;  // FOLI_FSIZE; NULL: the format's
    QByteArray image;            // FOLI_IMAGEN
    friend bool operator==(const FormatElement&, const FormatElement&) = default;
};

// One FORMATO_DATOS row: a value of the order printed at one place.
struct FormatField {
    QString key;      // DAFO_DATO: which value ("NUMERO", "CANTIDAD"...)
    QString imprime;  // DAFO_IMPRIME: only "S" prints
    QString repite;   // DAFO_REPITE: "N" header, "S" item line, anything else never
    QString liquida;  // DAFO_LIQUIDA: "S" never prints
    qint64 posX = 0;  // DAFO_POSX, DAFO_POSY (NULL is 0)
    qint64 posY = 0;
    QString decimals;            // DAFO_FORMATO, as text
    TextWindow window;           // DAFO_INI, DAFO_LONG
    QString font;                // DAFO_FONT; empty: the format's
    std::optional<qint64> size;  // DAFO_FSIZE; NULL: the format's
    friend bool operator==(const FormatField&, const FormatField&) = default;
};

// The format of one prefix as a pass loaded it: the FORMATOS record and its
// fields and elements in the order the database returned them.
struct TicketFormat {
    QString printerKey;                      // FORM_IMPRE, looked up in impresoras.cfg
    qint64 itemsPerPage = 0;                 // FORM_NROITEMS (NULL is 0)
    QString continues;                       // FORM_PAGINAS: "S" continues on a new page
    qint64 lineSpacing = 0;                  // FORM_ENTRELINEA
    QString font;                            // FORM_FONT
    std::optional<qint64> size;              // FORM_FSIZE
    std::optional<data::Fixed4> paperWidth;  // FORM_PAPELAN, FORM_PAPELAL, inches
    std::optional<data::Fixed4> paperHeight;
    QList<FormatElement> elements;
    QList<FormatField> fields;
    // Pictures decoded once for every ticket of the format; not part of its value.
    std::shared_ptr<PictureCache> pictures = std::make_shared<PictureCache>();

    // The current record of CFormato with the rows its details show.
    static TicketFormat fromDataSets(const data::DataSet& CFormato, const data::DataSet& CFormdatos,
                                     const data::DataSet& CFormlineas);

    // Whether a header field prints "FECHA REGISTRO", "HORA REGISTRO" or
    // "USUARIO REGISTRO", the values only the audit table has.
    bool printsAuditKey() const;
    // With no room for an item, continued pages would never end: one a page then.
    qint64 itemCapacity() const;
    bool continuesOnNewPage() const;
    // Whether the item line of row `row` is drawn, and whether a page starts with it.
    bool drawsRow(qsizetype row) const;
    bool pageStartsAt(qsizetype row) const;

    friend bool operator==(const TicketFormat& a, const TicketFormat& b) {
        return a.printerKey == b.printerKey && a.itemsPerPage == b.itemsPerPage &&
               a.continues == b.continues && a.lineSpacing == b.lineSpacing && a.font == b.font &&
               a.size == b.size && a.paperWidth == b.paperWidth && a.paperHeight == b.paperHeight &&
               a.elements == b.elements && a.fields == b.fields;
    }
};

// The order's latest AUDITORIA row of document type 531 (the highest audi_id),
// each column as the data layer writes it; empty texts when it has none.
struct OrderAudit {
    QString date;  // "FECHA REGISTRO"
    QString time;  // "HORA REGISTRO": the first 8 characters
    QString user;  // "USUARIO REGISTRO"
    friend bool operator==(const OrderAudit&, const OrderAudit&) = default;
};
using AuditValues = QHash<qint64, OrderAudit>;

// The audit values of every order a pass prints, in one statement per 1500
// orders (Firebird's limit for a list of values), and none at all when the
// format prints no audit key. Orders without audit rows are left out.
AuditValues auditValuesFor(data::SqlConnection& connection, const QList<qint64>& orderIds,
                           const TicketFormat& format);
// The statements auditValuesFor sends for these orders.
QStringList auditStatements(const QList<qint64>& orderIds);

// What one row of the order's ticket rows (IMPR_COMANDA) shows, by data key:
// the header's values when a page starts with this row, the item line's
// values when its line is drawn. Only the keys the format prints are read.
struct TicketRow {
    QMap<QString, QString> texts;
    // "CANTIDAD" and "PRECIO UNITARIO"; nullopt for NULL, which prints nothing.
    QMap<QString, std::optional<data::Fixed4>> numbers;
    friend bool operator==(const TicketRow&, const TicketRow&) = default;
};

// Everything one ticket is drawn from, read before its job starts: drawing it
// needs no database, no clock and no window, so the journal keeps it and the
// same ticket comes out again later.
struct Ticket {
    std::shared_ptr<const TicketFormat> format;
    qint64 orderId = 0;
    QList<TicketRow> rows;
    OrderAudit audit;
    QDateTime printedAt;  // when it was gathered; "HORA COMANDA" shows it
    QString printer;      // the name impresoras.cfg maps the format's key to; empty: none
    QByteArray rowsHash;  // of the rows IMPR_COMANDA gave (rowsHashOf)

    // The ticket of `orderId` from its rows as the procedure gave them, its
    // audit values and its printer. Throws data::ConversionError when a value
    // the format prints is not what its key needs.
    static Ticket gather(std::shared_ptr<const TicketFormat> format, qint64 orderId,
                         const data::DataSet& rows, const OrderAudit& audit,
                         const QString& printer);
};

// Identifies the rows a procedure gave (columns, values, NULLs, order), so
// that "the same rows as last time" needs neither the old rows nor a ticket.
QByteArray rowsHashOf(const data::DataSet& rows);

}  // namespace render
