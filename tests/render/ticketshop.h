#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <memory>

#include "data/dataset.h"
#include "data/tfdm.h"
#include "installation.h"
#include "recording_report.h"
#include "render/ticket.h"
#include "testshop.h"

// A company database on the real server with one ticket format (prefix "CO")
// and one order (57, queue 1), the window's data sets opened on it through the
// real data layer, and a TicketPrinter drawing the ticket gathered from them
// into a recording report.
// Rows are given as column → value maps; a null QVariant is SQL NULL.
class TicketShop {
public:
    static constexpr int kOrder = 57;
    static constexpr int kQueue = 1;

    TicketShop();
    ~TicketShop();

    // FORMATOS row; unnamed columns take a plain default format.
    void format(const QVariantMap& columns = {});
    void element(const QVariantMap& columns);  // FORMATO_LINEAS, FOLI_ITEM numbered
    void field(const QVariantMap& columns);    // FORMATO_DATOS, DAFO_ITEM numbered
    // FACTURA_WEB row of order 57; unnamed columns take the values of a plain order.
    void order(const QVariantMap& columns = {});
    // One ready, unprinted item of order 57 on queue 1 (its own article, code `code`).
    void item(const QString& code, const QVariantMap& columns = {});
    void audit(const QVariantMap& columns);  // AUDITORIA row
    // impresoras.cfg in the installation directory (absent until written).
    void printerMap(const QByteArray& content);
    QString printerMapPath() const;

    // Opens the data sets as the print cycle leaves them for a job and
    // gathers the ticket from them.
    void open();
    // One job through RvSystem1BeforePrint and RvSystem1Print on what open() gathered.
    void print();
    // open(), then print().
    void runJob();
    // What open() gathered, and the printer drawing it.
    render::Ticket& ticket() { return *ticket_; }
    render::TicketPrinter& printer() { return *printer_; }

    // The statements sent since open() that contain `part`, in order.
    QStringList statementsContaining(const QString& part);

    TestShop shop;
    data::Tfdm fdm;
    data::DataSet CFormato;
    data::DataSet CFormdatos;
    data::DataSet CFormlineas;
    data::DataSet CImpfactura;
    data::DataSet CRngfac;
    data::DataSet CBorrar;
    RecordingReport report;

private:
    void insert(const QString& table, const QVariantMap& columns);
    Installation installation_;  // where nombre_impresora reads impresoras.cfg
    std::unique_ptr<render::Ticket> ticket_;
    std::unique_ptr<render::TicketPrinter> printer_;
    int elements_ = 0;
    int fields_ = 0;
    int items_ = 0;
};

// SQL literal of a test value: NULL, a number, a quoted text, a date, bytes.
QString sqlValue(const QVariant& value);
