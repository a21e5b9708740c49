/*
 * Renders the station's HTML status page, the page shown after a reprint, and the
 * Content-Security-Policy both depend on. statusPage joins small builders, each producing one
 * block from the Snapshot and escaping every text it inserts. The live blocks carry fixed ids that
 * the inline script looks up: every five seconds it fetches the same path and swaps those elements
 * for fresh ones, leaving the rest of the page alone, including a typed token. The policy allows
 * only the exact style and script constants, named by their SHA-256.
 */
#include "status_page.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QStringList>

#include "monitor/health.h"

namespace monitor {
namespace {

// The page's only style and script. The Content-Security-Policy names them by
// hash, so nothing injected into the page could run or restyle it.
const char* const kStyle = R"css(
*{box-sizing:border-box}
body{margin:0;font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;background:#f3f4f6;color:#1f2933}
.estado{margin:0;padding:.8rem max(1rem,calc((100% - 64rem)/2 + 1rem));font-size:1.1rem;font-weight:600;color:#fff;position:sticky;top:0;z-index:1}
.bien{background:#2e7d32}
.falla{background:#c62828}
header,main,footer{max-width:64rem;margin:0 auto;padding:0 1rem}
header{padding-top:1rem}
h1{font-size:1.5rem;margin:.2rem 0}
.sub{margin:0;color:#52606d;overflow-wrap:anywhere}
section{background:#fff;border-radius:10px;box-shadow:0 1px 3px rgba(0,0,0,.1);padding:.8rem 1rem;margin:1rem 0}
h2{font-size:1.1rem;margin:0 0 .6rem}
.cuenta{color:#52606d;font-weight:400}
ul.impresoras{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:.5rem}
.impresora{display:flex;align-items:center;gap:.5rem;border:1px solid #cbd2d9;border-radius:999px;padding:.3rem .9rem}
.impresora::before{content:"";width:.7rem;height:.7rem;border-radius:50%;background:#2e7d32}
.impresora.no{border-color:#c62828;color:#8e1c1c;font-weight:600}
.impresora.no::before{background:#c62828}
.causa{color:#52606d;font-weight:400}
.impresora.no .causa{color:#8e1c1c;font-weight:600}
.cabeza{display:flex;flex-wrap:wrap;justify-content:space-between;align-items:center;gap:.5rem 1rem;margin:0 0 .6rem}
.cabeza h2{margin:0}
.token{display:flex;flex-wrap:wrap;gap:.4rem;align-items:center;flex:0 1 24rem}
.token label{color:#52606d;font-size:.9rem}
.token input{font:inherit;padding:.3rem .5rem;border:1px solid #9aa5b1;border-radius:6px;min-width:0;flex:1 1 10rem}
table{width:100%;border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{text-align:left;padding:.45rem .5rem;border-bottom:1px solid #e4e7eb;vertical-align:top}
th{font-size:.85rem;color:#52606d;font-weight:600}
.n{text-align:right}
tr.mal td{background:#fdecea}
small{display:block;color:#8e1c1c}
button{font:inherit;padding:.3rem .8rem;border-radius:6px;border:1px solid #1a5fb4;background:#1a5fb4;color:#fff;cursor:pointer}
ol.mensajes{list-style:none;margin:0;padding:0}
ol.mensajes li{padding:.35rem 0;border-bottom:1px solid #e4e7eb}
ol.mensajes li:last-child,tr:last-child td{border-bottom:0}
ol.mensajes li.error{color:#8e1c1c}
time{color:#52606d;margin-right:.5rem;font-variant-numeric:tabular-nums}
.veces{color:#52606d}
.vacio{color:#52606d;margin:0}
footer{color:#52606d;font-size:.85rem;padding-bottom:1.5rem}
a{color:#1a5fb4}
@media (max-width:640px){
thead{display:none}
table,tbody{display:block}
tr{display:grid;grid-template-columns:1fr 1fr;column-gap:1.2rem;border:1px solid #e4e7eb;border-radius:8px;margin:0 0 .6rem;padding:.4rem .7rem}
tr.mal{background:#fdecea;border-color:#f0b4ae}
tr.mal td{background:none}
td,tr:last-child td{display:flex;justify-content:space-between;gap:.5rem;min-width:0;border:0;padding:.15rem 0;text-align:right}
td::before{content:attr(data-t);color:#52606d;text-align:left}
td.ancha,td.accion{grid-column:1/-1}
td.accion{justify-content:flex-end;padding-top:.4rem}
td.accion::before{content:none}
.estado{font-size:1rem}
}
)css";

// Refreshes the page's live parts every few seconds; when the program stops
// answering, the top line says since when, so a silent station shows.
const char* const kScript = R"js(
(function () {
  var parts = ["estado", "impresoras", "cuenta", "comandas", "mensajes", "pie"];
  var lost = null;
  function show(page) {
    parts.forEach(function (id) {
      var old = document.getElementById(id), fresh = page.getElementById(id);
      if (old && fresh) old.replaceWith(document.adoptNode(fresh));
    });
  }
  function silent() {
    lost = lost || new Date();
    var line = document.getElementById("estado");
    line.className = "estado falla";
    line.textContent = "Sin respuesta del programa desde las " + lost.toLocaleTimeString("es");
  }
  function refresh() {
    var stop = new AbortController();
    var limit = setTimeout(function () { stop.abort(); }, 10000);
    fetch(location.pathname, { cache: "no-store", signal: stop.signal })
      .then(function (answer) {
        if (!answer.ok) throw new Error(answer.status);
        return answer.text();
      })
      .then(function (text) {
        lost = null;
        show(new DOMParser().parseFromString(text, "text/html"));
      })
      .catch(silent)
      .finally(function () {
        clearTimeout(limit);
        setTimeout(refresh, 5000);
      });
  }
  setTimeout(refresh, 5000);
})();
)js";

// Hashes the constant's raw bytes into the quoted 'sha256-…' token the policy expects. The page
// must place exactly these bytes between its tags, since a single added space would keep the
// browser from applying them.
QByteArray sourceHash(const char* source) {
    return "'sha256-" +
           QCryptographicHash::hash(QByteArray(source), QCryptographicHash::Sha256).toBase64() +
           '\'';
}

// An invalid time shows as "-".
QString clockTime(const QDateTime& moment) {
    return moment.isValid() ? moment.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-");
}

// Spanish formatting uses a decimal comma and one digit here: 1234 ms gives "1,2 s".
QString seconds(std::chrono::milliseconds duration) {
    return QLocale(QLocale::Spanish).toString(double(duration.count()) / 1000, 'f', 1) +
           QStringLiteral(" s");
}

// `refresh`: what the page does by itself, a meta refresh's content.
QString head(const QString& title, const QString& refresh) {
    // The title is escaped, but refresh is inserted as given, so callers pass only fixed markup.
    // The multi-argument arg fills all three places in one pass, so the "%" signs inside the CSS
    // are copied untouched.
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>%1</title>\n<style>%2</style>\n%3</head>\n")
        .arg(escapeHtml(title), QString::fromUtf8(kStyle), refresh);
}

QString stateLine(const Snapshot& s, const Health& health) {
    if (!health.ok()) {
        // One cause a line, each as a sentence starts.
        QStringList lines;
        // Each cause is capitalized before escaping: "base de datos inaccesible" opens with
        // "Base".
        for (const QString& cause : health.causes)
            lines.append(escapeHtml(cause.left(1).toUpper() + cause.mid(1)));
        // role="alert" makes screen readers announce the failing line when it appears.
        return QStringLiteral("<p id=\"estado\" class=\"estado falla\" role=\"alert\">%1</p>\n")
            .arg(lines.join(QStringLiteral("<br>")));
    }
    // Whenever health is ok, lastPassEnd is valid, because staleness reports a pass that never
    // ended as a cause. So this clock never prints "-".
    return QStringLiteral(
               "<p id=\"estado\" class=\"estado bien\">Todo en orden · última pasada %1</p>\n")
        .arg(clockTime(s.lastPassEnd));
}

QString station(const Snapshot& s, const QDateTime& now) {
    // Weekday, day and month name in Spanish words, taken from now rather than from the snapshot.
    const QString day =
        QLocale(QLocale::Spanish).toString(now.date(), QStringLiteral("dddd d 'de' MMMM"));
    return QStringLiteral(
               "<header>\n<h1>Cola %1 · %2</h1>\n<p class=\"sub\">Servidor %3 · empresa %4 · "
               "%5</p>\n</header>\n")
        .arg(escapeHtml(s.queue), escapeHtml(s.prefix), escapeHtml(s.server), escapeHtml(s.company),
             escapeHtml(day));
}

QString printers(const Snapshot& s) {
    QString items;
    for (const PrinterState& printer : s.printers) {
        // Ready printers read "lista", and a printer not ready with no cause gets a general
        // phrase, so the pill is never blank.
        const QString cause = printer.ready             ? QStringLiteral("lista")
                              : printer.cause.isEmpty() ? QStringLiteral("no está lista")
                                                        : printer.cause;
        // The extra " no" class turns the pill red through kStyle's .impresora.no rules.
        items +=
            QStringLiteral("<li class=\"impresora%1\">%2 <span class=\"causa\">%3</span></li>\n")
                .arg(printer.ready ? QString() : QStringLiteral(" no"), escapeHtml(printer.name),
                     escapeHtml(cause));
    }
    // An empty list means no pass has reported the queue's printers yet.
    if (items.isEmpty())
        items = QStringLiteral(
            "<li class=\"vacio\">Ninguna todavía: se sabrá en la primera pasada.</li>\n");
    // "impresoras" is one of the ids the script replaces on refresh; renaming it would freeze this
    // block.
    return QStringLiteral(
               "<section id=\"impresoras\">\n<h2>Impresoras</h2>\n<ul "
               "class=\"impresoras\">\n%1</ul>\n"
               "</section>\n")
        .arg(items);
}

QString cell(const char* label, const QString& html, const char* css = nullptr) {
    // html is inserted unescaped, so callers escape it first. data-t holds the column label
    // because the phone layout hides the table head and shows each cell's label through
    // td::before.
    return QStringLiteral("<td data-t=\"%1\"%2><span>%3</span></td>")
        .arg(QString::fromUtf8(label),
             css ? QStringLiteral(" class=\"%1\"").arg(QString::fromUtf8(css)) : QString(), html);
}

QString ticketRow(const TicketRow& t, bool reprints) {
    QString outcome = escapeHtml(t.outcome);
    if (!t.error.isEmpty()) outcome += QStringLiteral("<small>%1</small>").arg(escapeHtml(t.error));
    QString backup = escapeHtml(t.backupPrinter);
    if (!t.backupCause.isEmpty())
        backup += QStringLiteral("<small>%1</small>").arg(escapeHtml(t.backupCause));
    // Falls back to the numeric order id when the order has no number.
    const QString order = t.orderNumber.isEmpty() ? QString::number(t.orderId) : t.orderNumber;
    // Rows that did not come out get class "mal", which gives them a red background.
    QString row =
        QStringLiteral("<tr%1>").arg(t.printed ? QString() : QStringLiteral(" class=\"mal\""));
    // The column order here must match the head written by tickets.
    row += cell("Hora", clockTime(t.time));
    row += cell("Pedido", escapeHtml(order));
    row += cell("Impresora", escapeHtml(t.printer));
    row += cell("Páginas", QString::number(t.pages), "n");
    row += cell("Resultado", outcome, "ancha");
    row += cell("Marca", escapeHtml(t.marked));
    // On a phone, a backup and its cause get the card's whole width.
    row += backup.isEmpty() ? cell("Respaldo", QStringLiteral("-"))
                            : cell("Respaldo", backup, "ancha");
    // The button sits in the row but belongs to the form with id "reimprimir" through its form
    // attribute. Its POST therefore carries the typed token together with this ticket's journal id
    // as id.
    if (reprints)
        row += QStringLiteral(
                   "<td class=\"accion\"><button form=\"reimprimir\" name=\"id\" value=\"%1\">"
                   "Reimprimir</button></td>")
                   .arg(t.journalId);
    return row + QStringLiteral("</tr>\n");
}

QString ticketCount(const Snapshot& s) {
    const int printed = ticketsPrintedToday(s);
    // Singular only for exactly one: 0 and 2 both read "impresas".
    return QStringLiteral("<span id=\"cuenta\" class=\"cuenta\">%1 %2</span>")
        .arg(QString::number(printed),
             printed == 1 ? QStringLiteral("impresa") : QStringLiteral("impresas"));
}

QString tickets(const Snapshot& s, bool reprints) {
    // Keeps the id "comandas" even when empty, so a later refresh can replace it with the table.
    if (s.today.isEmpty())
        return QStringLiteral(
            "<div id=\"comandas\">\n<p class=\"vacio\">Todavía ninguna comanda hoy.</p>\n</div>\n");
    QString rows;
    for (const TicketRow& ticket : s.today)
        rows += ticketRow(ticket, reprints);
    // An empty head cell is added only with reprints, so the head has as many columns as each row.
    return QStringLiteral(
               "<div id=\"comandas\">\n<table>\n<thead><tr><th>Hora</th><th>Pedido</th>"
               "<th>Impresora</th><th class=\"n\">Págs.</th><th>Resultado</th><th>Marca</th>"
               "<th>Respaldo</th>%1</tr></thead>\n<tbody>\n%2</tbody>\n</table>\n</div>\n")
        .arg(reprints ? QStringLiteral("<th></th>") : QString(), rows);
}

// The token is typed once, outside the parts that refresh, and every
// ticket's button submits it with that ticket's journal id.
QString reprintForm() {
    // required keeps the browser from submitting a blank token.
    return QStringLiteral(
        "<form id=\"reimprimir\" class=\"token\" method=\"post\" action=\"/reprint\">\n"
        "<label for=\"token\">Token para reimprimir</label>\n"
        "<input id=\"token\" name=\"token\" type=\"password\" required "
        "autocomplete=\"current-password\">\n</form>\n");
}

// The "mensajes" section is replaced on refresh, so the list follows s.messages as each pass
// leaves it.
QString messages(const Snapshot& s) {
    QString items;
    for (const MessageRow& message : s.messages) {
        // A repeated message shows ×N after its text; a single one shows nothing more.
        items +=
            QStringLiteral("<li%1><time>%2</time>%3%4</li>\n")
                .arg(message.error ? QStringLiteral(" class=\"error\"") : QString(),
                     clockTime(message.time), escapeHtml(message.text),
                     message.repeats > 1
                         ? QStringLiteral(" <span class=\"veces\">×%1</span>").arg(message.repeats)
                         : QString());
    }
    if (items.isEmpty()) items = QStringLiteral("<li class=\"vacio\">Ningún mensaje.</li>\n");
    return QStringLiteral(
               "<section id=\"mensajes\">\n<h2>Mensajes</h2>\n<ol class=\"mensajes\">\n%1</ol>\n"
               "</section>\n")
        .arg(items);
}

// The update time uses now, so it tells when this copy was rendered; the "pie" id lets the script
// refresh it too.
QString footer(const Snapshot& s, const QDateTime& now) {
    QStringList parts{QStringLiteral("Actualizado %1").arg(clockTime(now))};
    // The start date is added only when the program started on a day other than now's.
    if (s.started.isValid())
        parts.append(QStringLiteral("en marcha desde %1")
                         .arg(s.started.date() == now.date()
                                  ? s.started.toString(QStringLiteral("HH:mm"))
                                  : s.started.toString(QStringLiteral("dd/MM HH:mm"))));
    if (s.lastPassEnd.isValid())
        parts.append(QStringLiteral("última pasada %1 (%2)")
                         .arg(clockTime(s.lastPassEnd), seconds(s.lastPassDuration)));
    // Pending orders are listed only once a pass has ended, like the pass itself.
    if (s.lastPassEnd.isValid())
        parts.append(QStringLiteral("%1 pedidos pendientes").arg(s.ordersPending));
    // Trimmed so that an empty version leaves just "impcomanda", with no trailing space.
    parts.append(QStringLiteral("impcomanda %1").arg(escapeHtml(s.version)).trimmed());
    return QStringLiteral("<footer id=\"pie\">%1</footer>\n")
        .arg(parts.join(QStringLiteral(" · ")));
}

}  // namespace

QString escapeHtml(const QString& text) {
    // toHtmlEscaped covers <, >, & and the double quote; the apostrophe is added so the text also
    // fits inside single-quoted attributes.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QByteArray statusPage(const Snapshot& snapshot, const QDateTime& now, bool reprints) {
    // Health is computed with now, so the state line can report a late pass.
    const Health health = healthOf(snapshot, now);
    const QString title =
        QStringLiteral("Comandas · cola %1 %2").arg(snapshot.queue, snapshot.prefix);
    // The count span sits inside the heading; its own id lets the script refresh just the number
    // while the heading and the token form stay.
    const QString ticketsSection =
        QStringLiteral("<section>\n<div class=\"cabeza\">\n<h2>Comandas de hoy ") +
        ticketCount(snapshot) + QStringLiteral("</h2>\n") + (reprints ? reprintForm() : QString()) +
        QStringLiteral("</div>\n") + tickets(snapshot, reprints) + QStringLiteral("</section>\n");
    // Without JavaScript, a meta refresh inside noscript reloads the whole page every 15 seconds
    // instead. The script comes last, after every element it looks up by id.
    const QString page =
        head(title, QStringLiteral("<noscript><meta http-equiv=\"refresh\" content=\"15\">"
                                   "</noscript>\n")) +
        QStringLiteral("<body>\n") + stateLine(snapshot, health) + station(snapshot, now) +
        QStringLiteral("<main>\n") + printers(snapshot) + ticketsSection + messages(snapshot) +
        QStringLiteral("</main>\n") + footer(snapshot, now) +
        QStringLiteral("<script>%1</script>\n</body>\n</html>\n").arg(QString::fromUtf8(kScript));
    return page.toUtf8();
}

// Title and text are escaped, and good picks the green or red top line. The page has no script,
// only the shared, hashed style.
QByteArray resultPage(const QString& title, const QString& text, bool good) {
    const QString page =
        // Back to the live page by itself; as a new GET, so that reloading
        // it never posts the reprint again.
        head(title, QStringLiteral("<meta http-equiv=\"refresh\" content=\"10; url=/\">\n")) +
        QStringLiteral(
            "<body>\n<p id=\"estado\" class=\"estado %1\">%2</p>\n<main>\n<section>\n<p>%3</p>\n"
            "<p><a href=\"/\">Volver a la página de la estación</a></p>\n</section>\n</main>\n"
            "</body>\n</html>\n")
            .arg(good ? QStringLiteral("bien") : QStringLiteral("falla"), escapeHtml(title),
                 escapeHtml(text));
    return page.toUtf8();
}

QByteArray contentSecurityPolicy() {
    // Built once, on first use. connect-src 'self' lets the script fetch the page again and
    // form-action 'self' lets the reprint form post; everything else falls back to 'none'.
    static const QByteArray policy = "default-src 'none'; style-src " + sourceHash(kStyle) +
                                     "; script-src " + sourceHash(kScript) +
                                     "; connect-src 'self'; form-action 'self'; base-uri 'none'; "
                                     "frame-ancestors 'none'";
    return policy;
}

}  // namespace monitor
