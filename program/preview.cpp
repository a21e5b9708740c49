/*
 * Draws a ticket format to files instead of printing it. The format is loaded through a master and
 * two detail data sets. Its rows come either from IMPR_COMANDA for a real order or from generated
 * sample rows. The ticket is drawn twice: first through the report engine's built-in PDF printer
 * into preview.pdf, then page by page into 150 dpi PNG images. The PDF pass must come first,
 * because it records the sheet size the PNG pass reuses. Both passes draw through a CheckedReport,
 * which also shows the centred band a receipt printer prints when the ticket is meant for one.
 */
#include "preview.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <cstdio>

#include "app/statements.h"
#include "common/console.h"
#include "common/error.h"
#include "data/clock.h"
#include "data/regional.h"
#include "data/tfdm.h"
#include "engine/painter_report.h"
#include "engine/qt_report_system.h"
#include "program/program.h"
#include "program/station.h"
#include "render/drawing.h"
#include "render/formatcheck.h"
#include "render/job.h"
#include "render/ticket.h"

namespace app {
namespace {

// Pictures are drawn at this many pixels per page unit, so a sheet 3 units wide becomes an image
// 450 pixels wide.
constexpr int kPngDpi = 150;
// Base name of every output: preview.pdf, preview-1.png, preview-2.png and so on. It is also the
// PDF job's title, and removeEarlier deletes files by these same patterns.
const QString kName = QStringLiteral("preview");

// The columns of IMPR_COMANDA, as the driver hands them over.
QList<data::DataSet::Column> ticketColumns() {
    // Rows are positional, so the order of these names must match the order of the values each row
    // in sampleRows lists.
    QList<data::DataSet::Column> columns;
    for (const char* name : {"PREF", "NUMERO", "CLIENTE", "NOMCLIENTE", "FECHA", "HORA", "VEND",
                             "NOMVEND", "OBS", "ITEM", "ARTICULO", "DESCRIPCION", "CANT", "UNIDAD",
                             "REFERENCIA", "PRUNIT", "CAMBIOS", "PTOVTA", "NOMPTOVTA"})
        columns.append({QString::fromLatin1(name), 0});
    return columns;
}

// A value that carries its column's type but no content, used for the optional columns of the
// sample rows.
QVariant nullOf(QMetaType::Type type) {
    return QVariant(QMetaType(type));
}

// Ticket rows that fill every data key, with Spanish text to check the
// fonts, every third item without its optional values (NULLs), and two items
// more than a page holds.
data::DataSet sampleRows(const QString& prefix, int items) {
    // Item i takes dishes[(i - 1) % 6], so item 7 shows the croquetas again.
    const QStringList dishes{"Croquetas de jamón ibérico",
                             "Ñoquis a la boloñesa",
                             "Crème brûlée",
                             "Café con leche",
                             "Paella de mariscos",
                             "Jalapeños rellenos de queso"};
    const QDateTime now = data::clock::now();
    QList<data::DataSet::Row> rows;
    for (int i = 1; i <= items; ++i) {
        // Items 3, 6, 9… leave CANT, UNIDAD, REFERENCIA and PRUNIT without a value. Odd items also
        // leave CAMBIOS empty, so only even items carry "Sin cebolla".
        const bool bare = i % 3 == 0;
        // CANT cycles through i % 4 + 0.5 (item 1: 1.5, item 4: 0.5), PRUNIT is 12500.5 × i, and
        // ARTICULO is zero-padded (ART001).
        rows.append(
            {prefix, QStringLiteral("00001234"), QStringLiteral("222222222"),
             QStringLiteral("Mesa 5 - Familia Núñez"), now.date(), now.time(), 7,
             QStringLiteral("María José Peña"),
             QStringLiteral("¿Pueden traer los platos a la vez? Sin gluten, por favor. "
                            "Pagan 25,50 € con tarjeta."),
             i, QStringLiteral("ART%1").arg(i, 3, 10, QLatin1Char('0')),
             dishes[(i - 1) % dishes.size()],
             bare ? nullOf(QMetaType::Double) : QVariant(double(i % 4) + 0.5),
             bare ? nullOf(QMetaType::QString) : QVariant(QStringLiteral("UND")),
             bare ? nullOf(QMetaType::QString) : QVariant(QStringLiteral("Silla %1").arg(i)),
             bare ? nullOf(QMetaType::Double) : QVariant(12500.5 * i),
             i % 2 ? nullOf(QMetaType::QString) : QVariant(QStringLiteral("Sin cebolla")), 1,
             QStringLiteral("Salón principal")});
    }
    // Same data set name as the real order's rows, so the format's data keys resolve the same way
    // in both cases.
    return data::DataSet(QStringLiteral("CImpfactura"), ticketColumns(), rows);
}

// A sample ticket shows audit values of its own.
render::Ticket sampleTicket(std::shared_ptr<const render::TicketFormat> format,
                            const QString& prefix) {
    const qint64 items = format->itemsPerPage;
    // Two rows more than a page holds forces a second page. A format with no items-per-page value
    // gets 7 rows, and the count is clamped to 1..60: 10 per page gives 12 rows, 80 per page gives
    // 60.
    const int rows = int(std::clamp<qint64>(items > 0 ? items + 2 : 7, 1, 60));
    // Fixed audit values (today's date in regional short form, 12:00:00, CAJA1) with order number
    // 0.
    const render::OrderAudit audit{data::regional::shortDate(data::clock::now().date()),
                                   QStringLiteral("12:00:00"), QStringLiteral("CAJA1")};
    return render::Ticket::gather(std::move(format), 0, sampleRows(prefix, rows), audit, QString());
}

render::Ticket orderTicket(data::Tfdm& fdm, std::shared_ptr<const render::TicketFormat> format,
                           const PreviewRequest& request) {
    // The queue comes from --queue or, failing that, from the station file's queue in
    // previewFromCommandLine.
    if (!request.queue)
        throw impc::Error(
            QStringLiteral("--order necesita la cola (--queue o el archivo de "
                           "estación)"));
    data::DataSet rows(QStringLiteral("CImpfactura"), fdm.Vemtrax);
    rows.setCommandText(ticketRowsStatement(request.order, *request.queue));
    rows.open();
    // No rows means nothing to draw, so this stops with a message rather than producing an empty
    // ticket.
    if (rows.recordCount() == 0)
        throw impc::Error(QStringLiteral("IMPR_COMANDA no da renglones del pedido %1 para la cola "
                                         "%2 (¿ya impresos, o no listos?)")
                              .arg(request.order)
                              .arg(*request.queue));
    const render::AuditValues audit = render::auditValuesFor(fdm.Vemtrax, {request.order}, *format);
    return render::Ticket::gather(std::move(format), request.order, rows,
                                  audit.value(request.order), QString());
}

// Clears the previous preview first, so the pictures of an earlier, longer ticket do not sit
// beside a shorter new one.
void removeEarlier(QDir out) {
    for (const QString& name :
         out.entryList({kName + QStringLiteral(".pdf"), kName + QStringLiteral("-*.png")}))
        out.remove(name);
}

// A receipt printer prints its dots centred on the sheet.
void showPrintableWidth(render::CheckedReport& checked, const engine::ThermalPrinter& printer) {
    const double width = printer.dots / double(engine::kThermalDpi);
    // The band is centred: a sheet 3 wide with a band 2 wide gives left 0.5 and right 2.5.
    const double left = (checked.PageWidth() - width) / 2;
    checked.setPrintableWidth(left, left + width, printer.name);
}

// The ticket again, a picture per page, as it was drawn into the PDF.
QStringList drawPngs(const render::Ticket& ticket, const QSizeF& sheet, const QDir& out,
                     const std::optional<engine::ThermalPrinter>& receipt) {
    QStringList files;
    QImage page;
    QPainter painter;
    // Each page starts as a white image of the sheet's size in pixels, with the painter attached
    // to it.
    const auto start = [&] {
        page = QImage((sheet * kPngDpi).toSize(), QImage::Format_RGB32);
        page.fill(Qt::white);
        painter.begin(&page);
        painter.setRenderHint(QPainter::Antialiasing);
    };
    const auto finish = [&] {
        painter.end();
        // Pictures are numbered from 1 in drawing order, so the list's position and the file
        // number agree.
        files.append(out.filePath(QStringLiteral("%1-%2.png").arg(kName).arg(files.size() + 1)));
        page.save(files.last());
    };
    start();
    // The report calls this at each page break: it saves the current picture and starts a blank
    // one. The finish after drawTicket saves the last page.
    engine::PainterReport drawing(painter, {sheet, double(kPngDpi), kPngDpi / 1200.0}, [&] {
        finish();
        start();
    });
    render::CheckedReport checked(drawing);
    if (receipt) showPrintableWidth(checked, *receipt);
    render::drawTicket(checked, ticket);
    finish();
    return files;
}

// The receipt printer the ticket is meant for, when it is one: the one asked
// for, else the one the format maps to.
std::optional<engine::ThermalPrinter> receiptPrinterOf(data::Tfdm& fdm,
                                                       const render::TicketFormat& format,
                                                       const PreviewRequest& request) {
    // Without any termicas.cfg printers there is no band to show. An empty name never matches,
    // because of the check in the loop.
    if (request.receiptPrinters.isEmpty()) return std::nullopt;
    const QString name =
        request.printer.isEmpty() ? render::mappedPrinter(fdm, format) : request.printer;
    for (const engine::ThermalPrinter& printer : request.receiptPrinters)
        if (!name.isEmpty() && printer.name.compare(name, Qt::CaseInsensitive) == 0) return printer;
    // A printer asked for by name that is not a receipt printer is an error. A mapped printer that
    // is not one just means no band.
    if (!request.printer.isEmpty())
        throw impc::Error(QStringLiteral("la impresora %1 no está en termicas.cfg: solo de las "
                                         "impresoras directas se sabe qué ancho imprimen")
                              .arg(request.printer));
    return std::nullopt;
}

}  // namespace

QStringList preview(data::Tfdm& fdm, const PreviewRequest& request, QStringList* remarks) {
    data::DataSet CFormato(QStringLiteral("CFormato"), fdm.Vemtrax);
    data::DataSet CFormdatos(QStringLiteral("CFormdatos"), fdm.Vemtrax);
    data::DataSet CFormlineas(QStringLiteral("CFormlineas"), fdm.Vemtrax);
    // The details are attached before the master is opened, so they follow its record.
    CFormato.addDetail(CFormdatos, formatFieldsStatement());
    CFormato.addDetail(CFormlineas, formatElementsStatement());
    CFormato.setCommandText(formatStatement(request.prefix));
    CFormato.open();
    if (CFormato.recordCount() <= 0)
        throw impc::Error(QStringLiteral("No se encontró el formato de impresión."));
    auto format = std::make_shared<const render::TicketFormat>(
        render::TicketFormat::fromDataSets(CFormato, CFormdatos, CFormlineas));
    // Looked up before the next line moves the format into the ticket.
    const std::optional<engine::ThermalPrinter> receipt = receiptPrinterOf(fdm, *format, request);
    const render::Ticket ticket = request.order ? orderTicket(fdm, std::move(format), request)
                                                : sampleTicket(std::move(format), request.prefix);

    const QDir out(request.out.isEmpty() ? QDir::currentPath() : request.out);
    // The output folder, the current one by default, is created when missing.
    QDir().mkpath(out.path());
    removeEarlier(out);
    engine::QtReportSystem report;
    // An empty system printer list keeps the job on the built-in PDF printer, which prepareJob
    // selects by name.
    report.setPrinterSource([] { return engine::SystemPrinters{}; });
    report.setPdfFolder(out.path());
    // No setup dialog and no status window: the preview runs unattended.
    report.SetAllowSetup(false);
    report.setStatusWindowShown(false);
    QSizeF sheet;
    engine::JobCallbacks job;
    job.OnBeforePrint = [&](engine::JobSetup& setup) {
        render::prepareJob(setup, ticket, QString::fromLatin1(engine::kPdfPrinterName));
        setup.SetTitle(kName);
    };
    job.OnPrint = [&](engine::Report& page) {
        // The sheet size recorded here is what drawPngs sizes its pictures by, so the PNGs must be
        // drawn after RunJob.
        sheet = QSizeF(page.PageWidth(), page.PageHeight());
        render::CheckedReport checked(page);
        if (receipt) showPrintableWidth(checked, *receipt);
        render::drawTicket(checked, ticket);
        *remarks = checked.remarks();
    };
    const engine::JobResult pdf = report.RunJob(job);
    // The PDF comes first in the returned list, then the pictures in page order.
    return QStringList{pdf.file} + drawPngs(ticket, sheet, out, receipt);
}

// Connection settings come from the options unless a station file is given. The station file then
// replaces server, user, company and password file, but fills the queue only when --queue did not.
int previewFromCommandLine(const CommandLine& line) {
    PreviewRequest request{line.prefix, line.order, line.queue, line.out, line.printer, {}};
    QString server = line.server, user = line.user, company = line.company;
    QString passwordFile = line.passwordFile, why;
    if (!line.station.isEmpty()) {
        const auto station = readStationFile(line.station, &why);
        if (!station) {
            impc::say(impc::Severity::Error, why);
            // Problems with the station or password file are usage errors (2). Failures while
            // connecting or drawing are failures (1).
            return kExitUsage;
        }
        server = station->server;
        user = station->user;
        company = station->company;
        passwordFile = station->passwordFile;
        if (!request.queue) request.queue = station->queue.toInt();
    }
    const auto password = readPasswordFile(passwordFile, &why);
    if (!password) {
        impc::say(impc::Severity::Error, why);
        return kExitUsage;
    }
    data::Tfdm fdm;
    QStringList problems;
    // Unreadable termicas.cfg lines are warnings only: the preview goes on without those printers.
    request.receiptPrinters = directPrinters(fdm.diraplicacion(), &problems);
    for (const QString& problem : problems)
        impc::say(impc::Severity::Warning, problem);
    // For example, server "srv" and company "emp1" give "srv/datos/emp1/vemtrax.fdb".
    fdm.Vemtrax.setParam(QStringLiteral("Database"), server + QStringLiteral("/datos/") + company +
                                                         QStringLiteral("/vemtrax.fdb"));
    fdm.Vemtrax.setParam(QStringLiteral("User_Name"), user);
    fdm.Vemtrax.setParam(QStringLiteral("Password"), *password);
    try {
        fdm.Vemtrax.open();
        QStringList remarks;
        const QStringList files = preview(fdm, request, &remarks);
        for (const QString& remark : remarks)
            impc::say(impc::Severity::Warning, remark);
        // Each file's path is printed on a line of its own on standard output, with warnings and
        // errors going through impc::say.
        for (const QString& file : files)
            std::printf("%s\n", file.toUtf8().constData());
        return 0;
    } catch (const std::exception& error) {
        impc::say(impc::Severity::Error, QString::fromUtf8(error.what()));
        return kExitFailure;
    }
}

}  // namespace app
