#include "engine/receipt_address.h"

#include <QUrl>
#include <QUrlQuery>

namespace engine {
namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr int kMarginMillimetres = 8;  // an 80 mm roll prints 72 mm
constexpr int kMaxBeeps = 9;

std::optional<escpos::Cut> cutFrom(const QString& text) {
    if (text == QLatin1String("partial")) return escpos::Cut::Partial;
    if (text == QLatin1String("full")) return escpos::Cut::Full;
    if (text == QLatin1String("none")) return escpos::Cut::None;
    return std::nullopt;
}

// One option of the query into the printer; false when its value is not valid.
bool readOption(const QString& key, const QString& value, ThermalPrinter* printer) {
    bool ok = true;
    if (key == QLatin1String("dots")) {
        printer->dots = value.toInt(&ok);
        // The value is stored before it is checked; on false the caller discards the whole
        // printer, so a rejected value never reaches a returned printer.
        return ok && printer->dots >= 8 && printer->dots <= 4096;
    }
    if (key == QLatin1String("cut")) {
        const auto cut = cutFrom(value);
        if (cut) printer->cut = *cut;
        return cut.has_value();
    }
    if (key == QLatin1String("status")) {
        printer->status = value != QLatin1String("off");
        return value == QLatin1String("off") || value == QLatin1String("on");
    }
    if (key == QLatin1String("timeout")) {
        const double seconds = value.toDouble(&ok);
        // Stored in whole milliseconds, truncated: 2.5 gives 2500; only more than 0 and at most
        // 600 seconds passes.
        printer->timeoutMs = int(seconds * 1000);
        return ok && seconds > 0 && seconds <= 600;
    }
    // After the filter in readOptions the only key left here is "beep", stored as beeps and
    // accepted from 0 to kMaxBeeps.
    printer->beeps = value.toInt(&ok);
    return ok && printer->beeps >= 0 && printer->beeps <= kMaxBeeps;
}

// Reads the query's options into the printer; false with the reason otherwise.
bool readOptions(const QUrlQuery& query, ThermalPrinter* printer, QString* why) {
    static const QStringList known{QStringLiteral("dots"), QStringLiteral("cut"),
                                   QStringLiteral("status"), QStringLiteral("timeout"),
                                   QStringLiteral("beep")};
    // Items are applied in order, so a key given twice keeps its later value when both are valid.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!known.contains(key)) {
            *why = QStringLiteral("opción desconocida \"%1\"").arg(key);
            return false;
        }
        if (!readOption(key, value, printer)) {
            *why = QStringLiteral("valor no válido en %1=%2").arg(key, value);
            return false;
        }
    }
    return true;
}

}  // namespace

double ThermalPrinter::rollInches() const {
    // Printable width in inches, dots / kThermalDpi, plus 8 mm of margin, 8 / 25.4 or about 0.315
    // inch.
    return dots / double(kThermalDpi) + kMarginMillimetres / kMillimetresPerInch;
}

std::optional<ThermalPrinter> thermalPrinter(const QString& name, const QString& uri,
                                             QString* why) {
    ThermalPrinter printer;
    printer.name = name;
    printer.uri = uri;
    const QUrl url(uri, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("socket")) {
        printer.link = ThermalPrinter::Link::Socket;
        printer.host = url.host();
        printer.port = quint16(url.port(9100));
        // port(9100) is 9100 when the address gives no port; an empty host, a port not above 0 or
        // any path after the host is refused.
        if (printer.host.isEmpty() || url.port(9100) <= 0 || !url.path().isEmpty()) {
            *why = QStringLiteral("se espera socket://EQUIPO[:PUERTO]");
            return std::nullopt;
        }
    } else if (url.scheme() == QLatin1String("file")) {
        printer.link = ThermalPrinter::Link::Device;
        printer.path = url.path();
        // Only an absolute device path is accepted.
        if (printer.path.isEmpty() || !printer.path.startsWith(u'/')) {
            *why = QStringLiteral("se espera file:/RUTA del dispositivo");
            return std::nullopt;
        }
    } else {
        *why = QStringLiteral("esquema desconocido \"%1\" (socket:// o file:)").arg(url.scheme());
        return std::nullopt;
    }
    if (!readOptions(QUrlQuery(url), &printer, why)) return std::nullopt;
    return printer;
}

}  // namespace engine
