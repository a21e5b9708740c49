#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <optional>

#include "data/tfdm.h"
#include "installation.h"
#include "recording_report.h"
#include "render/drawing.h"
#include "render/job.h"
#include "render/ticket.h"

// A ticket made in memory the way a pass makes it: FORMATOS, FORMATO_DATOS and
// FORMATO_LINEAS rows and the order's ticket rows (the columns IMPR_COMANDA
// returns) become the data layer's stored rows, then TicketFormat::fromDataSets
// and Ticket::gather; the job runs through prepareJob and drawTicket into a
// recording report. Rows are given as column → value maps; a null QVariant is
// SQL NULL. No database is involved.
class TicketKit {
public:
    static constexpr int kOrder = 57;

    TicketKit();

    // The FORMATOS row; unnamed columns take a plain format (10 items a page,
    // continued, 40 units apart, Arial 10, no printer key, no paper).
    void format(const QVariantMap& columns = {});
    void element(const QVariantMap& columns);  // FORMATO_LINEAS
    void field(const QVariantMap& columns);    // FORMATO_DATOS
    // The order's values every ticket row repeats (PREF, NUMERO, FECHA...);
    // unnamed columns take a plain order 00000057 of prefix CO.
    void order(const QVariantMap& columns = {});
    // One ticket row: article `code` ("Plato <code>", unit "und"), ITEM
    // numbered from 1; `columns` may also replace the order's values.
    void item(const QString& code, const QVariantMap& columns = {});
    void audit(const render::OrderAudit& values) { audit_ = values; }
    // impresoras.cfg in the installation directory (absent until written).
    void printerMap(const QByteArray& content);
    QString printerMapPath() const;

    // The order's rows as stored rows, as the procedure would give them.
    data::DataSet rows() const;
    // The format's three tables as stored rows, as a pass loads them.
    struct FormatRows {
        data::DataSet CFormato;
        data::DataSet CFormdatos;
        data::DataSet CFormlineas;
    };
    FormatRows formatRows() const;
    // The format as a pass reads it.
    render::TicketFormat readFormat() const;
    // The ticket as a pass gathers it, printer from impresoras.cfg included.
    const render::Ticket& gather();
    // One job on what gather() made: preparation, then the drawing.
    void print();
    // gather(), then print().
    void runJob();

    const render::Ticket& ticket() const { return *ticket_; }
    const render::PrinterChoice& choice() const { return choice_; }
    render::Scale scale() const { return scale_; }

    data::Tfdm fdm;
    RecordingReport report;

private:
    Installation installation_;  // where impresoras.cfg is read
    QVariantMap format_;
    QList<QVariantMap> elements_;
    QList<QVariantMap> fields_;
    QVariantMap order_;
    QList<QVariantMap> items_;
    render::OrderAudit audit_;
    std::optional<render::Ticket> ticket_;
    render::PrinterChoice choice_;
    render::Scale scale_;
};
