/*
 * Tests the field printing helpers one by one: cutting a text window by characters, reading a
 * decimals count from format text, and printing a number from its data-layer text. Numbers print
 * right-aligned, with locale grouping, currency patterns and half-to-even rounding. They are
 * checked through a RecordingReport's calls and, for the 64-bit extremes of data::Fixed4, through
 * render::formatNumber directly. Tests that change the default locale rely on cleanup to set it
 * back to C.
 */
#include <QtTest>

#include "data/errors.h"
#include "recording_report.h"
#include "render/fieldprinters.h"
#include "render/numberformat.h"
#include "suite_main.h"

using render::TextWindow;

namespace {

std::optional<qint64> optionalFrom(const QVariant& v) {
    // A NULL table value becomes an absent window bound, so rows can pass NULL next to numbers.
    return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
}

// The data layer writes decimals with the locale's separator; the tables use '.'.
QString asDataLayerText(QString value) {
    // Under es_CO or es_ES this turns "1234.5000" into "1234,5000", the form imprima_numero
    // receives.
    return value.replace('.', QLocale().decimalPoint());
}

const QVariant kNull;
// es_ES separates the amount from its trailing currency symbol with this no-break space.
const QString kNbsp(QChar(0x00A0));

}  // namespace

class FieldPrinters : public QObject {
    Q_OBJECT

private slots:
    // Undoes any QLocale::setDefault a test made, so no row inherits another row's locale.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void cutText_data();
    void cutText();
    void imprimaCadenaPrintsEvenAnEmptyText();

    void decimalsFrom_data();
    void decimalsFrom();

    void imprimaNumero_data();
    void imprimaNumero();
    void imprimaNumeroWithEmptyValuePrintsNothing();
    void imprimaNumeroRefusesWhatIsNotANumber_data();
    void imprimaNumeroRefusesWhatIsNotANumber();

    void extremeValuesKeepEveryDigit_data();
    void extremeValuesKeepEveryDigit();
};

void FieldPrinters::cutText_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QVariant>("ini");
    QTest::addColumn<QVariant>("length");
    QTest::addColumn<QString>("expected");

    // Start is 1-based: start 3, length 4 of HAMBURGUESA gives MBUR.
    QTest::newRow("window inside") << "HAMBURGUESA" << QVariant(3) << QVariant(4) << "MBUR";
    // A start that is NULL, 0 or negative reads from the first character.
    QTest::newRow("start NULL is the first") << "HAMBURGUESA" << kNull << QVariant(5) << "HAMBU";
    QTest::newRow("start 0 is the first") << "HAMBURGUESA" << QVariant(0) << QVariant(3) << "HAM";
    QTest::newRow("start negative is the first")
        << "HAMBURGUESA" << QVariant(-5) << QVariant(3) << "HAM";
    // A NULL or 0 length means the whole text, and the start is then ignored too: start 40 still
    // gives the whole word.
    QTest::newRow("length NULL: whole") << "HAMBURGUESA" << QVariant(5) << kNull << "HAMBURGUESA";
    QTest::newRow("length 0: whole whatever the start")
        << "HAMBURGUESA" << QVariant(40) << QVariant(0) << "HAMBURGUESA";
    QTest::newRow("length past the end") << "PAPITAS" << QVariant(1) << QVariant(20) << "PAPITAS";
    // PAPITAS has 7 characters. Start 6 with length 20 is clipped at the end and keeps the last
    // two.
    QTest::newRow("tail past the end") << "PAPITAS" << QVariant(6) << QVariant(20) << "AS";
    QTest::newRow("last character") << "PAPITAS" << QVariant(7) << QVariant(5) << "S";
    // A start past the last character gives empty text, whether it is one or more past.
    QTest::newRow("start just past the end") << "PAPITAS" << QVariant(8) << QVariant(1) << "";
    QTest::newRow("start far past the end") << "PAPITAS" << QVariant(9) << QVariant(3) << "";
    // A negative length gives empty text, unlike 0.
    QTest::newRow("negative length") << "HAMBURGUESA" << QVariant(1) << QVariant(-1) << "";
    QTest::newRow("empty value") << "" << QVariant(1) << QVariant(5) << "";
    // Positions count characters: ñ and each accented letter take one place.
    QTest::newRow("ñ is one character")
        << "Ñoquis con piña" << QVariant(12) << QVariant(4) << "piña";
    QTest::newRow("accents are one character each")
        << "Café éxito" << QVariant(1) << QVariant(6) << "Café é";
    // A character needing two UTF-16 units still counts as one, so start 2, length 1 takes it
    // whole.
    QTest::newRow("a character outside the BMP is never split")
        << QString("A") + QString::fromUcs4(U"\U0001F354") + "B" << QVariant(2) << QVariant(1)
        << QString::fromUcs4(U"\U0001F354");
    // In these two rows the start and length sums do not wrap. Start 32767 is past the end, and
    // -32768 with INT_MAX counts from the first character to the end.
    QTest::newRow("extreme window")
        << "HAMBURGUESA" << QVariant(32767) << QVariant(2147483647) << "";
    QTest::newRow("extreme length")
        << "HAMBURGUESA" << QVariant(-32768) << QVariant(2147483647) << "HAMBURGUESA";
}

void FieldPrinters::cutText() {
    QFETCH(QString, value);
    QFETCH(QVariant, ini);
    QFETCH(QVariant, length);
    QFETCH(QString, expected);
    QCOMPARE(render::cutText(value, TextWindow{optionalFrom(ini), optionalFrom(length)}), expected);
}

void FieldPrinters::imprimaCadenaPrintsEvenAnEmptyText() {
    RecordingReport report;
    // Window 9,3 on PAPITAS is empty, yet a PrintAt with empty text is still recorded.
    render::imprima_cadena(report, "HAMBURGUESA", 1.575, 5.5, TextWindow{3, 4});
    render::imprima_cadena(report, "PAPITAS", 0.21, 0.55, TextWindow{9, 3});
    QCOMPARE(report.calls, QStringList({"PrintAt(1.5750,5.5000,MBUR)", "PrintAt(0.2100,0.5500,)"}));
}

void FieldPrinters::decimalsFrom_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // Empty text falls back to 2 decimals.
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("plain") << "3" << 3;
    // Blanks around the number and a leading plus are accepted. A negative count comes back as it
    // is.
    QTest::newRow("blanks around") << "  4 " << 4;
    QTest::newRow("plus sign") << "+1" << 1;
    QTest::newRow("negative") << "-2" << -2;
    // Text that is not a plain integer falls back to 2: a mask, a hex literal, a lone sign, or
    // digits with an inner blank.
    QTest::newRow("mask") << "#,##0.00" << 2;
    QTest::newRow("decimal text") << "2.0" << 2;
    QTest::newRow("hex is not decimal") << "0x10" << 2;
    QTest::newRow("sign alone") << "-" << 2;
    QTest::newRow("inner blank") << "1 2" << 2;
    // A count too large for int saturates to INT_MAX instead of falling back to 2.
    QTest::newRow("huge saturates") << "99999999999999999999" << std::numeric_limits<int>::max();
}

void FieldPrinters::decimalsFrom() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(render::decimalsFrom(text), expected);
}

void FieldPrinters::imprimaNumero_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("decimals");
    QTest::addColumn<bool>("currency");
    QTest::addColumn<QString>("expected");

    // Rounding: half to even on the last kept digit.
    QTest::newRow("2.5 to units") << "en_US"
                                  << "2.5000"
                                  << "0" << false << "2";
    QTest::newRow("3.5 to units") << "en_US"
                                  << "3.5000"
                                  << "0" << false << "4";
    // 2.1250 to 2 decimals is an exact tie with an even kept digit, so 2.12. In 2.1350 the kept 3
    // is odd, so it goes up to 2.14.
    QTest::newRow("2.125 half down to even") << "en_US"
                                             << "2.1250"
                                             << "2" << false << "2.12";
    QTest::newRow("2.135 half up to even") << "en_US"
                                           << "2.1350"
                                           << "2" << false << "2.14";
    // Anything above half rounds away from zero: 2.1251 gives 2.13.
    QTest::newRow("just above half rounds up") << "en_US"
                                               << "2.1251"
                                               << "2" << false << "2.13";
    // Negatives round by magnitude, and ties go to even: -…8915 and -…8925 both become -…892.
    QTest::newRow("negative half to even") << "en_US"
                                           << "-1234567.8915"
                                           << "3" << false << "-1,234,567.892";
    QTest::newRow("negative half to even down") << "en_US"
                                                << "-1234567.8925"
                                                << "3" << false << "-1,234,567.892";
    // A result that rounds to zero prints with no minus: -0.0040 and -0.0050 give 0.00, while
    // -0.0051 gives -0.01.
    QTest::newRow("tiny negative becomes a plain zero") << "en_US"
                                                        << "-0.0040"
                                                        << "2" << false << "0.00";
    QTest::newRow("negative half of a cent is zero") << "en_US"
                                                     << "-0.0050"
                                                     << "2" << false << "0.00";
    QTest::newRow("negative that stays negative") << "en_US"
                                                  << "-0.0051"
                                                  << "2" << false << "-0.01";
    // Decimals text.
    QTest::newRow("empty decimals means 2") << "en_US"
                                            << "1234.5000"
                                            << "" << false << "1,234.50";
    QTest::newRow("mask means 2") << "en_US"
                                  << "1234.5000"
                                  << "#,##0.00" << false << "1,234.50";
    QTest::newRow("four decimals") << "en_US"
                                   << "0.0001"
                                   << "4" << false << "0.0001";
    // The value holds four decimals, so further requested digits are zeros.
    QTest::newRow("more decimals than held are zeros") << "en_US"
                                                       << "2.5000"
                                                       << "6" << false << "2.500000";
    // Any count above 18 prints 18 decimals.
    QTest::newRow("at most 18 decimals") << "en_US"
                                         << "1.2345"
                                         << "99" << false << "1.234500000000000000";
    // A negative count rounds to units, not to tens or thousands. -1 on 1234.5000 gives 1,234; -3
    // on 1235.5000 gives 1,236.
    QTest::newRow("negative decimals round to units") << "en_US"
                                                      << "1234.5000"
                                                      << "-1" << false << "1,234";
    QTest::newRow("negative decimals round half to even") << "en_US"
                                                          << "1235.5000"
                                                          << "-3" << false << "1,236";
    // Grouping.
    QTest::newRow("three digits, no group") << "en_US"
                                            << "999.0000"
                                            << "0" << false << "999";
    // Grouping comes after rounding: 999.9990 becomes 1000.00 and then 1,000.00.
    QTest::newRow("rounding carries into a group") << "en_US"
                                                   << "999.9990"
                                                   << "2" << false << "1,000.00";
    QTest::newRow("millions") << "en_US"
                              << "1234567.0000"
                              << "0" << false << "1,234,567";
    // Group and decimal separators come from the default locale.
    QTest::newRow("es_CO separators") << "es_CO"
                                      << "1234.5000"
                                      << "" << false << "1.234,50";
    // es_ES groups four-digit amounts here too: 1234.5 to one decimal gives 1.234,5.
    QTest::newRow("es_ES groups four digits too") << "es_ES"
                                                  << "1234.5000"
                                                  << "1" << false << "1.234,5";
    // Currency: the locale's symbol and its positive and negative patterns.
    QTest::newRow("en_US currency") << "en_US"
                                    << "1234.5000"
                                    << "2" << true << "$1,234.50";
    // Negative en_US currency is wrapped in parentheses instead of taking a minus.
    QTest::newRow("en_US negative currency") << "en_US"
                                             << "-1234.5000"
                                             << "2" << true << "($1,234.50)";
    // The zero rule holds for currency too: -0.0040 gives $0.00.
    QTest::newRow("en_US currency zero has no sign") << "en_US"
                                                     << "-0.0040"
                                                     << "2" << true << "$0.00";
    QTest::newRow("es_CO currency") << "es_CO"
                                    << "25900.0000"
                                    << "0" << true << "$25.900";
    // es_CO puts the minus between the symbol and the digits.
    QTest::newRow("es_CO negative currency") << "es_CO"
                                             << "-1234.5000"
                                             << "2" << true << "$-1.234,50";
    QTest::newRow("es_ES currency after the amount") << "es_ES"
                                                     << "1234.5000"
                                                     << "2" << true << "1.234,50" + kNbsp + "€";
    QTest::newRow("es_ES negative currency") << "es_ES"
                                             << "-7.5000"
                                             << "2" << true << "-7,50" + kNbsp + "€";
}

void FieldPrinters::imprimaNumero() {
    QFETCH(QString, locale);
    QFETCH(QString, value);
    QFETCH(QString, decimals);
    QFETCH(bool, currency);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));

    RecordingReport report;
    // The value arrives in the default locale's decimal form; 2.85 is the right edge of the
    // printed text.
    render::imprima_numero(report, asDataLayerText(value), 2.85, 5.5, currency, decimals);
    QCOMPARE(report.calls, QStringList("PrintRightAt(2.8500,5.5000," + expected + ")"));
}

void FieldPrinters::imprimaNumeroWithEmptyValuePrintsNothing() {
    QLocale::setDefault(QLocale("en_US"));
    RecordingReport report;
    // An empty value draws nothing, with or without currency.
    render::imprima_numero(report, "", 1.0, 1.0, false, "2");
    render::imprima_numero(report, "", 1.0, 1.0, true, "2");
    QVERIFY(report.calls.isEmpty());
}

void FieldPrinters::imprimaNumeroRefusesWhatIsNotANumber_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("value");
    // Each value below is refused. A value is accepted only as plain decimal text in the default
    // locale: no group separators, at most four decimals, one sign, and a size that fits 64 bits.
    QTest::newRow("letters") << "en_US"
                             << "abc";
    QTest::newRow("group separators") << "en_US"
                                      << "1,234.50";
    QTest::newRow("another locale's decimal separator") << "es_CO"
                                                        << "2.5";
    QTest::newRow("more than four decimals") << "en_US"
                                             << "1.23456";
    QTest::newRow("double sign") << "en_US"
                                 << "--1";
    QTest::newRow("blank") << "en_US"
                           << " ";
    QTest::newRow("beyond 64 bits") << "en_US"
                                    << "99999999999999999999";
}

void FieldPrinters::imprimaNumeroRefusesWhatIsNotANumber() {
    QFETCH(QString, locale);
    QFETCH(QString, value);
    QLocale::setDefault(QLocale(locale));
    RecordingReport report;
    try {
        render::imprima_numero(report, value, 1.0, 1.0, false, "2");
        QFAIL("no conversion error");
    } catch (const data::ConversionError& e) {
        // The error must name the refused value, and no call may be recorded before it is thrown.
        QVERIFY2(e.message().contains(value), qPrintable(e.message()));
    }
    QVERIFY(report.calls.isEmpty());
}

void FieldPrinters::extremeValuesKeepEveryDigit_data() {
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // raw is the Fixed4 integer in ten-thousandths, so INT64_MAX reads as
    // 922,337,203,685,477.5807.
    QTest::newRow("largest, all decimals") << kMax << 4 << "922,337,203,685,477.5807";
    // Rounding the largest value to units carries to …478, past the largest 64-bit integer, and
    // still prints every digit.
    QTest::newRow("largest, units") << kMax << 0 << "922,337,203,685,478";
    QTest::newRow("smallest, units") << kMin << 0 << "-922,337,203,685,478";
    // INT64_MIN has no positive counterpart in 64 bits, yet it prints in full, padded to 18
    // decimals.
    QTest::newRow("smallest, 18 decimals")
        << kMin << 18 << "-922,337,203,685,477.580800000000000000";
}

void FieldPrinters::extremeValuesKeepEveryDigit() {
    QFETCH(qint64, raw);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    // formatNumber takes its locale as an argument, so this test does not depend on the default
    // locale.
    QCOMPARE(render::formatNumber(data::Fixed4::fromRaw(raw), decimals, QLocale("en_US")),
             expected);
}

IMPC_TEST_GUILESS_MAIN(FieldPrinters)
#include "tst_fieldprinters.moc"
