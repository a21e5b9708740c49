#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

#include "data/dataset.h"
#include "data/fixed4.h"
#include "data/tfdm.h"
#include "engine/report.h"
#include "render/picture.h"

namespace render {

// The format of one prefix as a pass loaded it: the FORMATOS record with its
// FORMATO_DATOS and FORMATO_LINEAS rows, and the pictures decoded from them.
struct TicketFormat {
    data::DataSet CFormato;
    data::DataSet CFormdatos;
    data::DataSet CFormlineas;
    std::shared_ptr<PictureCache> pictures = std::make_shared<PictureCache>();

    // The current format record of the loaded sets (the details show its rows).
    static TicketFormat currentRecordOf(const data::DataSet& CFormato,
                                        const data::DataSet& CFormdatos,
                                        const data::DataSet& CFormlineas);
    // Another value on the same rows and pictures, with cursors of its own.
    TicketFormat copy() const;
};

// Everything one ticket is drawn from, gathered when its job starts, so that
// a job never reaches into the window and the same ticket can be drawn again
// later from what it was drawn from the first time.
struct Ticket {
    TicketFormat format;
    data::DataSet CImpfactura;  // the order's ticket rows from IMPR_COMANDA
    data::DataSet CRngfac;      // the pending-order row: FACW_ID of the order
    QDateTime printedAt;        // when the job started

    // While a ticket is first drawn, the header's audit lookups run through
    // CBorrar and HORA COMANDA reads the clock; what they gave is kept here
    // (statement → first column of the first row, empty when there was none;
    // the times in the order they were shown). A ticket drawn again has no
    // CBorrar and shows the kept values instead.
    data::DataSet* CBorrar = nullptr;
    QMap<QString, QString> auditAnswers;
    QList<QTime> timesShown;

    // A ticket about to be drawn for the first time: the order's rows and its
    // pending-order row as the pass read them, now.
    static Ticket gather(TicketFormat format, const data::DataSet& CImpfactura,
                         const data::DataSet& CRngfac, data::DataSet& CBorrar);

    qint64 orderId() const { return CRngfac.integer(QStringLiteral("FACW_ID")); }
    bool drawnAgain() const { return CBorrar == nullptr; }
};

// The statements of the header's audit lookups for an order, by data key
// ("FECHA REGISTRO", "HORA REGISTRO", "USUARIO REGISTRO").
QMap<QString, QString> auditStatementsOf(qint64 order);

// Draws one ticket per print job. The window hands callbacks() to RunJob.
class TicketPrinter {
public:
    TicketPrinter(const data::Tfdm& fdm, Ticket& ticket);

    // RvSystem1BeforePrint and RvSystem1Print, bound to this ticket.
    engine::JobCallbacks callbacks();

    // A printer chosen by name in place of the one impresoras.cfg maps the
    // format to (a reprint on another printer). Not in the list: PrintError.
    void setPrinter(const QString& name) { printer_ = name; }

    // Printer from impresoras.cfg, paper size of the format, job title.
    void RvSystem1BeforePrint(engine::JobSetup& job);
    // Scale from the page, then the header and the item lines.
    void RvSystem1Print(engine::Report& job);

    // Everything on a page that is not an item line, on the current page.
    // Reads the current row of CImpfactura and never moves it.
    void imprime_encabezado(engine::Report& report);
    // Every item line of the order, with its page breaks (each followed by the header).
    void imprime_detalle(engine::Report& report);

    data::Fixed4 escala_x() const { return escala_x_; }
    data::Fixed4 escala_y() const { return escala_y_; }

private:
    struct Box {
        double x, y, w, h;
    };
    Box elementBox() const;
    double fieldX() const;
    double fieldY() const;
    void setElementFont(engine::Report& report);
    void setFieldFont(engine::Report& report);

    void drawHeaderElements(engine::Report& report);
    void drawHeaderTexts(engine::Report& report);
    void drawHeaderFields(engine::Report& report);
    // The text a header key prints; nullopt when it prints nothing.
    std::optional<QString> headerValue(const QString& key);
    QString latestAuditValue(const QString& statementStart);
    QTime timeShown();

    void drawItemLine(engine::Report& report, double offset);
    void drawItemElements(engine::Report& report, double offset);
    void drawItemFields(engine::Report& report, double offset);

    const data::Tfdm& fdm_;
    Ticket& t_;
    data::DataSet& CFormato;
    data::DataSet& CFormdatos;
    data::DataSet& CFormlineas;
    data::DataSet& CImpfactura;
    data::Fixed4 escala_x_;
    data::Fixed4 escala_y_;
    qsizetype timesRead_ = 0;
    QString printer_;
};

}  // namespace render
