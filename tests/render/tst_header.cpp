/*
 * Checks the ticket header through TicketKit and its recording report by comparing exact sequences
 * of drawing calls. Each test builds a format with format, element and field, adds an order and
 * items, runs the job, and reads report.calls, report.images or the PrintAt texts. Positions are
 * format units scaled to inches: on the kit's page, 1500 units span 3.15 inches across and 2000
 * span 11 inches down. So x multiplies by 0.0021 and y by 0.0055; posx 750 and posy 1000 print at
 * 1.5750,5.5000.
 */
#include <QBuffer>
#include <QtTest>

#include "data/clock.h"
#include "render/picture.h"
#include "suite_main.h"
#include "ticket_kit.h"

// Lets QFETCH carry OrderAudit values in the auditValues data rows.
Q_DECLARE_METATYPE(render::OrderAudit)

namespace {

// Encodes an image as BMP bytes in memory, as a picture element's blob holds them.
QByteArray bmpOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// A 7×5 red image with one black corner pixel, so a flipped or mirrored decode would not compare
// equal.
QImage logo() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 30));
    image.setPixel(0, 0, qRgb(0, 0, 0));
    return image;
}

// The text of every PrintAt, in order.
QStringList printedTexts(const RecordingReport& report) {
    // section(',', 2) keeps everything from the third comma-separated part to the end, and
    // chopped(1) drops the closing parenthesis. A text containing commas therefore survives:
    // PrintAt(0.0000,5.5000,Sin cebolla, bien asado) gives "Sin cebolla, bien asado".
    QStringList texts;
    for (const QString& call : report.only({"PrintAt"}))
        texts << call.section(',', 2).chopped(1);
    return texts;
}

}  // namespace

// The header: the four steps and their order, the page tests, every header
// value, the audit values and the pictures.
class Header : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stepsInOrder();
    void elementsBelowTheSheetStartPages();
    void values_data();
    void values();
    void auditValues_data();
    void auditValues();
    void continuedPageShowsTheRowItStartsWith();
    void pictures_data();
    void pictures();
    void invalidPictureEndsTheJob();
    void hostileFormatStillEnds();

private:
    std::unique_ptr<TicketKit> t;
};

// en_US and a fixed clock fix the date and time texts; values switches the locale per data row on
// top of this.
void Header::init() {
    QLocale::setDefault(QLocale("en_US"));
    data::clock::setForTesting([] { return QDateTime(QDate(2026, 12, 11), QTime(14, 5, 9)); });
    t = std::make_unique<TicketKit>();
}

void Header::cleanup() {
    t.reset();
    data::clock::setForTesting({});
    QLocale::setDefault(QLocale::c());
}

// The elements cover every kind, plus the ones a header must skip: a liquidation line and text
// (FOLI_LIQUIDA 'S'), the unknown kind X and the lower-case t. A line runs from posx,posy to
// posx+FOLI_X,posy+FOLI_Y. The first goes from 0,100 to 1500,100, printed as 0.0000,0.5500 to
// 3.1500,0.5500.
void Header::stepsInOrder() {
    t->format();
    t->element({{"FOLI_TIPO", "L"},
                {"FOLI_POSX", 0},
                {"FOLI_POSY", 100},
                {"FOLI_X", 1500},
                {"FOLI_Y", 0}});
    t->element(
        {{"FOLI_TIPO", "T"}, {"FOLI_POSX", 750}, {"FOLI_POSY", 1000}, {"FOLI_CADENA", "COMANDA"}});
    // Rectangle corners follow the same rule: 100,200 and 600,100, printed as
    // 0.2100,1.1000,1.2600,0.5500.
    t->element({{"FOLI_TIPO", "C"},
                {"FOLI_POSX", 100},
                {"FOLI_POSY", 200},
                {"FOLI_X", 500},
                {"FOLI_Y", -100}});
    // An empty image blob still draws, as a 0x0 image stretched over the one-inch square.
    t->element({{"FOLI_TIPO", "G"},
                {"FOLI_POSX", 100},
                {"FOLI_POSY", 100},
                {"FOLI_IMAGEN", QByteArray()}});
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_LIQUIDA", "S"}, {"FOLI_POSY", 50}, {"FOLI_X", 10}});
    t->element({{"FOLI_TIPO", "T"}, {"FOLI_LIQUIDA", "S"}, {"FOLI_CADENA", "LIQUIDA"}});
    t->element({{"FOLI_TIPO", "X"}, {"FOLI_POSY", 50}, {"FOLI_X", 10}, {"FOLI_CADENA", "X"}});
    t->element({{"FOLI_TIPO", "t"}, {"FOLI_POSY", 50}, {"FOLI_CADENA", "lower"}});
    // A blank font and size 0 reach SetFont as stored and are not replaced by the format's Arial
    // 10. The next element has a font but no size, so it takes size 10.
    t->element({{"FOLI_TIPO", "T"},
                {"FOLI_POSY", 1500},
                {"FOLI_CADENA", "Mesa"},
                {"FOLI_FONT", "   "},
                {"FOLI_FSIZE", 0}});
    // A repeated element is drawn in the header and again on each item line.
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_REPITE", "S"}, {"FOLI_POSY", 600}, {"FOLI_X", 1500}});
    t->element({{"FOLI_TIPO", "T"},
                {"FOLI_POSY", 1600},
                {"FOLI_CADENA", "Gracias"},
                {"FOLI_FONT", "Courier New"}});

    // Only fields with DAFO_IMPRIME 'S', DAFO_REPITE exactly 'N' and no liquidation belong to the
    // header. A NULL or empty REPITE, IMPRIME 'N' or LIQUIDA 'S' gets no SetFont at all.
    t->field({{"DAFO_DATO", "PREFIJO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_POSX", 10},
              {"DAFO_POSY", 50}});
    t->field({{"DAFO_DATO", "CANTIDAD"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_FONT", "Courier New"},
              {"DAFO_FSIZE", 12}});
    t->field({{"DAFO_DATO", "NUMERO"}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", QVariant()}});
    t->field({{"DAFO_DATO", "NUMERO"}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", ""}});
    t->field({{"DAFO_DATO", "NUMERO"}, {"DAFO_IMPRIME", "N"}, {"DAFO_REPITE", "N"}});
    t->field({{"DAFO_DATO", "NUMERO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_LIQUIDA", "S"}});
    // Keys are matched exactly. Lower-case numero and NUMERO with a trailing space still set their
    // fonts (sizes 7 and 8) but print nothing, as does CANTIDAD above.
    t->field(
        {{"DAFO_DATO", "numero"}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}, {"DAFO_FSIZE", 7}});
    t->field(
        {{"DAFO_DATO", "NUMERO "}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}, {"DAFO_FSIZE", 8}});
    // DAFO_INI 2 and DAFO_LONG 3 cut the client value 900123456 to the three characters starting
    // at the second one, 001, printed at 100,300, that is 0.2100,1.6500.
    t->field({{"DAFO_DATO", "NIT"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_POSX", 100},
              {"DAFO_POSY", 300},
              {"DAFO_INI", 2},
              {"DAFO_LONG", 3},
              {"DAFO_LIQUIDA", "N"}});
    t->order({{"CLIENTE", "900123456"}});
    t->item("HAMB");
    t->runJob();

    const QStringList expected{
        "RunJob",
        "SetTitle(Impresion comanda 57)",
        // Pen, then drawings.
        "SetPen(0,2)",
        "MoveTo(0.0000,0.5500)",
        "LineTo(3.1500,0.5500)",
        "Rectangle(0.2100,1.1000,1.2600,0.5500)",
        "StretchImage(0.2100,0.5500,1.0000,1.0000,0x0)",
        "MoveTo(0.0000,3.3000)",
        "LineTo(3.1500,3.3000)",
        // Texts.
        "SetFont(Arial,10)",
        "PrintAt(1.5750,5.5000,COMANDA)",
        "SetFont(   ,0)",
        "PrintAt(0.0000,8.2500,Mesa)",
        "SetFont(Courier New,10)",
        "PrintAt(0.0000,8.8000,Gracias)",
        // Data: the font is set for every printed row, also when its key prints nothing.
        "SetFont(Arial,10)",
        "PrintAt(0.0210,0.2750,CO)",
        "SetFont(Courier New,12)",
        "SetFont(Arial,7)",
        "SetFont(Arial,8)",
        "SetFont(Arial,10)",
        "PrintAt(0.2100,1.6500,001)",
        // The one item line: its element only.
        "MoveTo(0.0000,3.3000)",
        "LineTo(3.1500,3.3000)",
        "EndJob",
    };
    QCOMPARE(t->report.calls, expected);
}

// In every pass each element is tested against the sheet's 2000-unit height before its kind is
// looked at. So the liquidation rectangle at 2100 starts a page in the drawing pass and again in
// the text pass, while a position of exactly 2000 does not.
void Header::elementsBelowTheSheetStartPages() {
    t->format();
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_POSY", 100}, {"FOLI_X", 100}});
    t->element({{"FOLI_TIPO", "T"}, {"FOLI_POSY", 200}, {"FOLI_CADENA", "UNO"}});
    // Below the sheet, and not even drawn: the page test comes first all the same.
    t->element({{"FOLI_TIPO", "C"}, {"FOLI_POSY", 2100}, {"FOLI_LIQUIDA", "S"}});
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_POSY", 300}, {"FOLI_X", 100}});
    t->element({{"FOLI_TIPO", "T"}, {"FOLI_POSY", 400}, {"FOLI_CADENA", "DOS"}});
    // Exactly on the bottom edge is still on the sheet.
    t->element({{"FOLI_TIPO", "X"}, {"FOLI_POSY", 2000}});
    t->field({{"DAFO_DATO", "PREFIJO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_POSY", 2500}});
    t->order();
    t->item("HAMB");
    t->runJob();

    const QStringList expected{
        "SetPen(0,2)",
        "MoveTo(0.0000,0.5500)",
        "LineTo(0.2100,0.5500)",
        "NewPage",
        "MoveTo(0.0000,1.6500)",
        "LineTo(0.2100,1.6500)",
        "SetFont(Arial,10)",
        "PrintAt(0.0000,1.1000,UNO)",
        "NewPage",
        "SetFont(Arial,10)",
        "PrintAt(0.0000,2.2000,DOS)",
        // Data rows make no page test, however low they lie.
        "SetFont(Arial,10)",
        "PrintAt(0.0000,13.7500,CO)",
        "EndJob",
    };
    // Compared from SetPen on, which leaves out the preparation calls that the job tests cover.
    QCOMPARE(t->report.calls.mid(t->report.calls.indexOf("SetPen(0,2)")), expected);
}

// Each row gives a locale, the order's header values, and the texts expected from the fifteen keys
// in order. The three audit keys add no text because no audit values are given.
void Header::values_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QVariantMap>("order");
    QTest::addColumn<QStringList>("texts");

    const QVariantMap filled{{"PREF", "CO"},
                             {"NUMERO", "00000057"},
                             {"FECHA", QDate(2026, 12, 11)},
                             {"CLIENTE", "900123456"},
                             {"NOMCLIENTE", "Ana Núñez"},
                             {"VEND", 12},
                             {"NOMVEND", "Pedro Pérez"},
                             {"PTOVTA", 3},
                             {"NOMPTOVTA", "Terraza"},
                             {"OBS", "Sin cebolla, bien asado"}};
    // The same keys with every value set to NULL.
    QVariantMap nulls = filled;
    for (auto it = nulls.begin(); it != nulls.end(); ++it)
        it.value() = QVariant();

    // FECHA prints the short date and FECHA LETRAS the long one, while HORA COMANDA is the fixed
    // clock's time in the locale's form.
    QTest::newRow("en_US") << "en_US" << filled << QStringList{"CO",
                                                               "00000057",
                                                               "12/11/26",
                                                               "Friday, December 11, 2026",
                                                               "900123456",
                                                               "Ana Núñez",
                                                               "12",
                                                               "Pedro Pérez",
                                                               "3",
                                                               "Terraza",
                                                               "Sin cebolla, bien asado",
                                                               "2:05:09 PM"};
    QTest::newRow("es_ES") << "es_ES" << filled
                           << QStringList{"CO",
                                          "00000057",
                                          "11/12/26",
                                          "viernes, diciembre 11, 2026",
                                          "900123456",
                                          "Ana Núñez",
                                          "12",
                                          "Pedro Pérez",
                                          "3",
                                          "Terraza",
                                          "Sin cebolla, bien asado",
                                          "14:05:09"};
    // NULL texts print an empty text; NULL integers print 0; a NULL date in
    // words is day zero of the calendar.
    QTest::newRow("NULLs") << "en_US" << nulls
                           << QStringList{"",  "", "",  "Saturday, December 30, 1899",
                                          "",  "", "0", "",
                                          "0", "", "",  "2:05:09 PM"};
}

// Every key is a header field with default position and font, so each costs one SetFont whether it
// prints or not, 15 in all.
void Header::values() {
    QFETCH(QString, locale);
    QFETCH(QVariantMap, order);
    QFETCH(QStringList, texts);
    QLocale::setDefault(QLocale(locale));

    t->format();
    for (const char* key :
         {"PREFIJO", "NUMERO", "FECHA", "FECHA LETRAS", "NIT", "CLIENTE NOMBRE", "VENDEDOR",
          "NOMBRE VENDEDOR", "PUNTO DE VENTA", "NOMBRE PUNTO VENTA", "OBSERVACIONES",
          "HORA COMANDA", "FECHA REGISTRO", "HORA REGISTRO", "USUARIO REGISTRO"})
        t->field({{"DAFO_DATO", key}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}});
    t->order(order);
    t->item("HAMB");
    t->runJob();
    // No audit values: the three audit keys print nothing.
    QCOMPARE(printedTexts(t->report), texts);
    QCOMPARE(t->report.only({"SetFont"}).size(), 15);
}

// An empty audit value gets no PrintAt at all, unlike a NULL order text, which prints an empty
// one.
void Header::auditValues_data() {
    QTest::addColumn<render::OrderAudit>("audit");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("no audit row") << render::OrderAudit{} << QStringList();
    QTest::newRow("the order's latest row")
        << render::OrderAudit{"12/11/26", "09:05:31", "LUIS"}
        << QStringList{"12/11/26", "09:05:31", "LUIS", "12/11/26", "09:05:31", "LUIS"};
    QTest::newRow("an empty value prints nothing, the others print")
        << render::OrderAudit{"", "09:05:31", ""} << QStringList{"09:05:31", "09:05:31"};
}

// What the pass found in the audit table shows on every header; two items one
// to a page make two headers. (Which row is the latest: tst_render_gather.)
void Header::auditValues() {
    QFETCH(render::OrderAudit, audit);
    QFETCH(QStringList, texts);
    // One item per page, so two items make two headers and each audit text appears twice.
    t->format({{"FORM_NROITEMS", 1}});
    for (const char* key : {"FECHA REGISTRO", "HORA REGISTRO", "USUARIO REGISTRO"})
        t->field({{"DAFO_DATO", key}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}});
    t->audit(audit);
    t->item("HAMB");
    t->item("PAPA");
    t->runJob();
    QCOMPARE(printedTexts(t->report), texts);
    // The font is set for each audit field of both headers, printed or not.
    QCOMPARE(t->report.only({"SetFont"}).size(), 6);
}

// Every row of an order repeats its header values; the header of a continued
// page shows those of the row the page starts with, and never another's.
void Header::continuedPageShowsTheRowItStartsWith() {
    // Two items per page, so four items make two pages headed by items 1 and 3. The first item
    // keeps the kit's default number 00000057, and the third overrides it with 00000059.
    t->format({{"FORM_NROITEMS", 2}});
    t->field({{"DAFO_DATO", "NUMERO"}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}});
    t->item("HAMB");
    t->item("PAPA", {{"NUMERO", "00000058"}});
    t->item("SODA", {{"NUMERO", "00000059"}});
    t->item("TINTO", {{"NUMERO", "00000060"}});
    t->runJob();
    QCOMPARE(printedTexts(t->report), (QStringList{"00000057", "00000059"}));
}

// Whatever FOLI_X and FOLI_Y say, the picture is stretched to one inch each way from posx,posy.
// For example, 1000,500 gives 2.1000,2.7500.
void Header::pictures_data() {
    QTest::addColumn<QVariant>("blob");
    QTest::addColumn<int>("posx");
    QTest::addColumn<int>("posy");
    QTest::addColumn<QString>("call");
    const QByteArray bmp = bmpOf(logo());
    // An eight-byte graphic header placed before the BMP: two little-endian 16-bit words and then
    // the BMP's length as a 32-bit value. The picture must still be found behind it.
    QByteArray header(8, '\0');
    qToLittleEndian<quint16>(1, header.data());
    qToLittleEndian<quint16>(0x0100, header.data() + 2);
    qToLittleEndian<quint32>(quint32(bmp.size()), header.data() + 4);

    QTest::newRow("at the corner fills the inch square")
        << QVariant(bmp) << 0 << 0 << "StretchImage(0.0000,0.0000,1.0000,1.0000,7x5)";
    QTest::newRow("inside the inch square")
        << QVariant(bmp) << 100 << 100 << "StretchImage(0.2100,0.5500,1.0000,1.0000,7x5)";
    QTest::newRow("behind the graphic header")
        << QVariant(header + bmp) << 100 << 100 << "StretchImage(0.2100,0.5500,1.0000,1.0000,7x5)";
    QTest::newRow("beyond the inch point: corners kept, engine mirrors")
        << QVariant(bmp) << 1000 << 500 << "StretchImage(2.1000,2.7500,1.0000,1.0000,7x5)";
    // An empty or NULL blob still draws, as a 0x0 image.
    QTest::newRow("empty blob") << QVariant(QByteArray()) << 0 << 0
                                << "StretchImage(0.0000,0.0000,1.0000,1.0000,0x0)";
    QTest::newRow("NULL blob") << QVariant() << 0 << 0
                               << "StretchImage(0.0000,0.0000,1.0000,1.0000,0x0)";
}

void Header::pictures() {
    QFETCH(QVariant, blob);
    QFETCH(int, posx);
    QFETCH(int, posy);
    QFETCH(QString, call);
    t->format();
    // An item picture is drawn by the header only, once.
    t->element({{"FOLI_TIPO", "G"},
                {"FOLI_POSX", posx},
                {"FOLI_POSY", posy},
                {"FOLI_X", 300},
                {"FOLI_Y", 300},
                {"FOLI_IMAGEN", blob},
                {"FOLI_REPITE", "S"}});
    // Two items with a repeated picture must still yield exactly one StretchImage.
    t->order();
    t->item("HAMB");
    t->item("PAPA");
    t->runJob();
    QCOMPARE(t->report.only({"StretchImage"}), QStringList{call});
    // A decoded picture must match the logo pixel for pixel; the 0x0 cases have nothing to
    // compare.
    if (!t->report.images.first().isNull())
        QCOMPARE(t->report.images.first().convertToFormat(QImage::Format_RGB32), logo());
}

// Offsets 18 and 22 are a BMP info header's width and height fields. Setting both to 60000 makes a
// small file claim a very large image.
void Header::invalidPictureEndsTheJob() {
    QByteArray bomb = bmpOf(logo());
    qToLittleEndian<qint32>(60000, bomb.data() + 18);
    qToLittleEndian<qint32>(60000, bomb.data() + 22);
    t->format();
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_POSY", 100}, {"FOLI_X", 100}});
    t->element({{"FOLI_TIPO", "G"}, {"FOLI_IMAGEN", bomb}});
    t->element({{"FOLI_TIPO", "C"}, {"FOLI_POSY", 100}, {"FOLI_X", 100}});
    t->order();
    t->item("HAMB");
    // The error carries the claimed size and ends the job. The line drawn before it stays, the
    // rectangle after it is never drawn, and AbortJob takes the place of EndJob.
    try {
        t->runJob();
        QFAIL("job printed");
    } catch (const render::InvalidBitmapError& e) {
        QVERIFY2(e.message().contains("60000"), qPrintable(e.message()));
    }
    QCOMPARE(
        t->report.calls.mid(t->report.calls.indexOf("SetPen(0,2)")),
        QStringList({"SetPen(0,2)", "MoveTo(0.0000,0.5500)", "LineTo(0.2100,0.5500)", "AbortJob"}));
}

// Extreme values must still let the job reach EndJob. The line's end is posx+X and posy+Y, which
// is kMax−kMax = 0 each. Its start scales to 2147483647 × 0.0021 = 4509715.6587 and −2147483647 ×
// 0.0055 = −11811160.0585.
void Header::hostileFormatStillEnds() {
    constexpr int kMax = 2147483647;
    t->format({{"FORM_FONT", ""}, {"FORM_FSIZE", QVariant()}, {"FORM_NROITEMS", kMax}});
    t->element({{"FOLI_TIPO", "L"},
                {"FOLI_POSX", kMax},
                {"FOLI_POSY", -kMax},
                {"FOLI_X", -kMax},
                {"FOLI_Y", kMax}});
    // A posy below the sheet starts a page in both the drawing and the text pass, hence two
    // NewPage calls. Its own size 100000 is kept with the format's empty font.
    t->element(
        {{"FOLI_TIPO", "T"}, {"FOLI_POSY", kMax}, {"FOLI_CADENA", "X"}, {"FOLI_FSIZE", 100000}});
    // A negative start with a huge length still prints the whole number, and size −5 passes
    // through unchanged.
    t->field({{"DAFO_DATO", "NUMERO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_POSX", -kMax},
              {"DAFO_FSIZE", -5},
              {"DAFO_INI", -32768},
              {"DAFO_LONG", kMax}});
    // A start past the text's end prints an empty text. With no format size, the font size is 0.
    t->field({{"DAFO_DATO", "NUMERO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_FONT", "   "},
              {"DAFO_INI", 32767},
              {"DAFO_LONG", 1}});
    t->order();
    t->item("HAMB");
    t->runJob();
    QCOMPARE(
        t->report.calls.mid(t->report.calls.indexOf("SetPen(0,2)")),
        QStringList({"SetPen(0,2)", "MoveTo(4509715.6587,-11811160.0585)", "LineTo(0.0000,0.0000)",
                     "NewPage", "NewPage", "SetFont(,100000)", "PrintAt(0.0000,11811160.0585,X)",
                     "SetFont(,-5)", "PrintAt(-4509715.6587,0.0000,00000057)", "SetFont(   ,0)",
                     "PrintAt(0.0000,0.0000,)", "EndJob"}));
}

IMPC_TEST_GUILESS_MAIN(Header)
#include "tst_header.moc"
