/*
 * Cuts and prints the values of format fields. A text value is narrowed to its character window
 * and printed left-aligned. A number arrives either as text or as an already parsed Fixed4, is
 * formatted with the regional settings and is printed right-aligned.
 */
#include "fieldprinters.h"

#include <algorithm>

#include "data/dataset.h"
#include "data/errors.h"
#include "data/fixed4.h"
#include "data/regional.h"
#include "numberformat.h"

namespace render {

TextWindow textWindowOf(const data::DataSet& CFormdatos) {
    return TextWindow{CFormdatos.optionalInteger("DAFO_INI"),
                      CFormdatos.optionalInteger("DAFO_LONG")};
}

namespace {

// UTF-16 offset after `characters` code points from `from` (or the end), so a
// character outside the BMP counts as one and is never split in half.
qsizetype advance(const QString& text, qsizetype from, qint64 characters) {
    qsizetype at = from;
    // Each step moves one code point: two UTF-16 units for a valid surrogate pair, one otherwise,
    // stopping at the end of the text.
    for (; characters > 0 && at < text.size(); --characters)
        at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()
                  ? 2
                  : 1;
    return at;
}

}  // namespace

QString cutText(const QString& value, TextWindow window) {
    const qint64 length = window.length.value_or(0);
    if (length == 0) return value;
    if (length < 0) return QString();
    // Example: "abcdef" with start 2 and length 3 gives begin 1 and end 4, so "bcd". A start past
    // the end makes both offsets the text's size, so the slice is empty.
    const qint64 start = std::max<qint64>(window.ini.value_or(0), 1);
    const qsizetype begin = advance(value, 0, start - 1);
    return value.sliced(begin, advance(value, begin, length) - begin);
}

void imprima_cadena(engine::Report& report, const QString& value, double x, double y,
                    TextWindow window) {
    report.PrintAt(x, y, cutText(value, window));
}

void imprima_numero(engine::Report& report, const QString& value, double x, double y, bool currency,
                    const QString& decimals) {
    if (value.isEmpty()) return;
    const std::optional<data::Fixed4> number =
        data::Fixed4::parse(value, data::regional::decimalSeparator());
    // The parse uses the current regional decimal separator, so text written under other settings
    // fails here and throws.
    if (!number)
        throw data::ConversionError(
            QStringLiteral("'%1' no es un valor numérico válido").arg(value));
    imprima_numero(report, number, x, y, currency, decimals);
}

void imprima_numero(engine::Report& report, std::optional<data::Fixed4> value, double x, double y,
                    bool currency, const QString& decimals) {
    if (!value) return;
    const int places = decimalsFrom(decimals);
    const QLocale locale = data::regional::locale();
    report.PrintRightAt(
        x, y,
        currency ? formatCurrency(*value, places, locale) : formatNumber(*value, places, locale));
}

}  // namespace render
