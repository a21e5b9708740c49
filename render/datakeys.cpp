/*
 * Resolves the key a format field names to a fixed entry that gives the ticket column holding its
 * value, if any, and how that value prints. The three predicates then sort a found entry by its
 * source, so a caller can tell header keys from item keys and choose text or number printing.
 */
#include "render/datakeys.h"

#include <algorithm>
#include <iterator>

namespace render {
namespace {

// The table is searched in order, so the first entry with a key wins. FECHA and FECHA LETRAS read
// the same column and differ only in source. A null column marks a value taken from the audit row
// or the printing time.
constexpr DataKey kKeys[] = {
    {"PREFIJO", "PREF", KeySource::OrderText},
    {"NUMERO", "NUMERO", KeySource::OrderText},
    {"FECHA", "FECHA", KeySource::OrderText},
    {"FECHA LETRAS", "FECHA", KeySource::OrderLongDate},
    {"NIT", "CLIENTE", KeySource::OrderText},
    {"CLIENTE NOMBRE", "NOMCLIENTE", KeySource::OrderText},
    {"VENDEDOR", "VEND", KeySource::OrderInteger},
    {"NOMBRE VENDEDOR", "NOMVEND", KeySource::OrderText},
    {"PUNTO DE VENTA", "PTOVTA", KeySource::OrderInteger},
    {"NOMBRE PUNTO VENTA", "NOMPTOVTA", KeySource::OrderText},
    {"OBSERVACIONES", "OBS", KeySource::OrderText},
    {"FECHA REGISTRO", nullptr, KeySource::AuditDate},
    {"HORA COMANDA", nullptr, KeySource::PrintingTime},
    {"HORA REGISTRO", nullptr, KeySource::AuditTime},
    {"USUARIO REGISTRO", nullptr, KeySource::AuditUser},
    {"ARTICULO CODIGO", "ARTICULO", KeySource::ItemText},
    {"ARTICULO DESCRIPCION", "DESCRIPCION", KeySource::ItemText},
    {"CANTIDAD", "CANT", KeySource::ItemNumber},
    {"UNIDAD", "UNIDAD", KeySource::ItemText},
    {"PRECIO UNITARIO", "PRUNIT", KeySource::ItemCurrency},
    {"REFERENCIA ITEM", "REFERENCIA", KeySource::ItemText},
    {"CAMBIOS ENSAMBLE", "CAMBIOS", KeySource::ItemText},
};

}  // namespace

// A linear scan that compares the whole key exactly, so "fecha" or "FECHA " finds nothing and
// gives null.
const DataKey* findDataKey(const QString& key) {
    const auto it = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const DataKey& entry) {
        return key == QLatin1String(entry.key);
    });
    return it == std::end(kKeys) ? nullptr : it;
}

bool isHeaderKey(const DataKey& key) {
    return key.source != KeySource::ItemText && key.source != KeySource::ItemNumber &&
           key.source != KeySource::ItemCurrency;
}

bool isAuditKey(const DataKey& key) {
    return key.source == KeySource::AuditDate || key.source == KeySource::AuditTime ||
           key.source == KeySource::AuditUser;
}

bool isNumberKey(const DataKey& key) {
    return key.source == KeySource::ItemNumber || key.source == KeySource::ItemCurrency;
}

}  // namespace render
