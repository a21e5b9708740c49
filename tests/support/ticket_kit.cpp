/*
 * Assembles a ticket in memory from column maps: format, field, element, order and item rows are
 * merged over plain defaults, then turned into stored rows with fixed column lists. readFormat and
 * gather pass them through the render layer as a pass would, and print runs one job on the
 * gathered ticket into the recording report. gather must run before print, because print uses the
 * ticket it leaves behind. A column that a fixed list does not name is dropped; a listed column
 * that a map lacks becomes NULL.
 */
#include "ticket_kit.h"

#include <QDate>

#include "data/dataset.h"

namespace {

// Values from columns replace the defaults with the same key: merging {A:1} with {A:2, B:3} gives
// {A:2, B:3}.
QVariantMap merged(QVariantMap defaults, const QVariantMap& columns) {
    for (auto it = columns.begin(); it != columns.end(); ++it)
        defaults.insert(it.key(), it.value());
    return defaults;
}

// Stored rows with exactly these columns, in this order; a column a row does
// not name is NULL.
data::DataSet storedRows(const QString& name, const QStringList& columns,
                         const QList<QVariantMap>& rows) {
    QList<data::DataSet::Column> described;
    for (const QString& column : columns)
        described.append({column, 0});
    QList<data::DataSet::Row> values;
    for (const QVariantMap& row : rows) {
        data::DataSet::Row value;
        for (const QString& column : columns)
            value.append(row.value(column));
        values.append(value);
    }
    return data::DataSet(name, described, values);
}

const QStringList kFormatColumns{"TIDO_COD",     "PREF_PRE",        "FORM_IMPRE", "FORM_NROITEMS",
                                 "FORM_PAGINAS", "FORM_ENTRELINEA", "FORM_FONT",  "FORM_FSIZE",
                                 "FORM_PAPELAN", "FORM_PAPELAL"};
const QStringList kFieldColumns{"TIDO_COD",      "PREF_PRE",  "DAFO_DATO",    "DAFO_IMPRIME",
                                "DAFO_POSX",     "DAFO_POSY", "DAFO_FORMATO", "DAFO_LONG",
                                "DAFO_REPITE",   "DAFO_FONT", "DAFO_FSIZE",   "DAFO_LIQUIDA",
                                "DAFO_POSYVAR",  "DAFO_ITEM", "DAFO_INI",     "DAFO_CORTARPALABRAS",
                                "DAFO_JUSTIFICA"};
const QStringList kElementColumns{"TIDO_COD",    "PREF_PRE",   "FOLI_ITEM",  "FOLI_TIPO",
                                  "FOLI_X",      "FOLI_Y",     "FOLI_POSX",  "FOLI_POSY",
                                  "FOLI_CADENA", "FOLI_FONT",  "FOLI_FSIZE", "FOLI_LIQUIDA",
                                  "FOLI_IMAGEN", "FOLI_REPITE"};
// What IMPR_COMANDA returns, in its order.
const QStringList kTicketColumns{"PREF",     "NUMERO",      "CLIENTE", "NOMCLIENTE", "FECHA",
                                 "HORA",     "VEND",        "NOMVEND", "OBS",        "ITEM",
                                 "ARTICULO", "DESCRIPCION", "CANT",    "UNIDAD",     "REFERENCIA",
                                 "PRUNIT",   "CAMBIOS",     "PTOVTA",  "NOMPTOVTA"};

}  // namespace

TicketKit::TicketKit() {
    // The order defaults are in place even if a test never calls order(). format_ is not set here,
    // so without a call to format() the format table has a single row of NULLs.
    order();
}

void TicketKit::format(const QVariantMap& columns) {
    format_ = merged({{"TIDO_COD", 531},
                      {"PREF_PRE", "CO"},
                      {"FORM_NROITEMS", 10},
                      {"FORM_PAGINAS", "S"},
                      {"FORM_ENTRELINEA", 40},
                      {"FORM_FONT", "Arial"},
                      {"FORM_FSIZE", 10}},
                     columns);
}

void TicketKit::element(const QVariantMap& columns) {
    elements_.append(
        merged({{"TIDO_COD", 531}, {"PREF_PRE", "CO"}, {"FOLI_ITEM", int(elements_.size()) + 1}},
               columns));
}

void TicketKit::field(const QVariantMap& columns) {
    fields_.append(merged(
        {{"TIDO_COD", 531}, {"PREF_PRE", "CO"}, {"DAFO_ITEM", int(fields_.size()) + 1}}, columns));
}

void TicketKit::order(const QVariantMap& columns) {
    // A later call starts again from the defaults; values from an earlier call are not kept.
    order_ =
        merged({{"PREF", "CO"}, {"NUMERO", "00000057"}, {"FECHA", QDate(2026, 12, 11)}}, columns);
}

void TicketKit::item(const QString& code, const QVariantMap& columns) {
    items_.append(merged({{"ITEM", int(items_.size()) + 1},
                          {"ARTICULO", code},
                          {"DESCRIPCION", "Plato " + code},
                          {"UNIDAD", "und"}},
                         columns));
}

QString TicketKit::printerMapPath() const {
    // The same file printerMap writes, in installation_'s directory.
    return data::Tfdm::installationFile(installation_.directory(), "impresoras.cfg");
}

void TicketKit::printerMap(const QByteArray& content) {
    installation_.write("impresoras.cfg", content);
}

data::DataSet TicketKit::rows() const {
    QList<QVariantMap> rows;
    for (const QVariantMap& item : items_)
        rows.append(merged(order_, item));
    return storedRows("CImpfactura", kTicketColumns, rows);
}

TicketKit::FormatRows TicketKit::formatRows() const {
    // The format is always a single row, while fields and elements each give one row per call, in
    // the order they were added.
    return {storedRows("CFormato", kFormatColumns, {format_}),
            storedRows("CFormdatos", kFieldColumns, fields_),
            storedRows("CFormlineas", kElementColumns, elements_)};
}

render::TicketFormat TicketKit::readFormat() const {
    const FormatRows sets = formatRows();
    return render::TicketFormat::fromDataSets(sets.CFormato, sets.CFormdatos, sets.CFormlineas);
}

const render::Ticket& TicketKit::gather() {
    // The printer comes from fdm and impresoras.cfg for this format. Each call replaces ticket_.
    auto format = std::make_shared<const render::TicketFormat>(readFormat());
    const QString printer = render::mappedPrinter(fdm, *format);
    ticket_ = render::Ticket::gather(std::move(format), kOrder, rows(), audit_, printer);
    return *ticket_;
}

void TicketKit::print() {
    // choice_ is set in the job's preparation and scale_ in its drawing, and choice() and scale()
    // read them back. Both use ticket_, so gather() must have run.
    report.RunJob({[this](engine::JobSetup& job) { choice_ = render::prepareJob(job, *ticket_); },
                   [this](engine::Report& page) { scale_ = render::drawTicket(page, *ticket_); }});
}

void TicketKit::runJob() {
    gather();
    print();
}
