/*
 * Runs hand-made print formats and pictures through one pass of the real window and engine, and
 * accepts only two endings: one PDF ticket with every item marked, or an open error box with no
 * PDF and every item still pending. init builds a fresh shop holding one order of three items, and
 * each data row runs its SQL on that shop before a PdfWindow logs in and ticks once. Helpers build
 * the SQL for line, box, text and picture elements and the bitmap blobs. checkPrinted and
 * checkRefused hold the two endings.
 */
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include "orders.h"
#include "pdf_probe.h"
#include "shop_window.h"
#include "suite_main.h"

namespace {
const QDate kToday(2026, 12, 11);
const QDateTime kMorning(kToday, QTime(10, 5, 31));
// The largest qint32; the rows also use its negative, which is one above the 32-bit minimum.
constexpr qint32 kMaxInt = 2147483647;

enum class Outcome { Printed, Refused };

// Takes qint64 so that sums and negations of the edges, such as -2147483647, print exactly.
QString str(qint64 value) {
    return QString::number(value);
}

// A BMP file header and BITMAPINFOHEADER claiming width × height 24-bit pixels,
// followed by a few bytes of pixels only.
QByteArray bmpClaiming(qint32 width, qint32 height) {
    // The first 54 bytes are the standard BMP file header (14 bytes) plus the 40-byte info header,
    // followed by 16 zero pixel bytes. A 60000 × 60000 claim at 3 bytes a pixel promises about
    // 10.8 GB of pixels but supplies 16 bytes, and 60000 × 60000 = 3.6e9 already exceeds 2^31-1.
    QByteArray bmp(54 + 16, '\0');
    char* p = bmp.data();
    p[0] = 'B';
    p[1] = 'M';
    // Offsets follow the BMP layout: the file size at 2, the pixel-data offset at 10, the info
    // header size at 14, width and height at 18 and 22, planes at 26, and bits per pixel at 28.
    qToLittleEndian<quint32>(quint32(bmp.size()), p + 2);
    qToLittleEndian<quint32>(54, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(24, p + 28);
    return bmp;
}

QByteArray garbage(qsizetype size) {
    QByteArray bytes(size, '\0');
    // A fixed seed, so a failing row sees the same bytes on every run.
    QRandomGenerator generator(531);  // the same garbage every run
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    bytes[0] = 'B';  // looks like a bitmap for two bytes, then nothing does
    bytes[1] = 'M';
    return bytes;
}

// A picture element of the header, its blob bound rather than written in the text.
void addPicture(TestShop& shop, const QByteArray& blob) {
    // Item 90 is the element that hugePictureIsRefused clears again by number. The bound parameter
    // lets a 10 MB blob in without being spelled inside the SQL.
    shop.exec(
        "insert into formato_lineas (tido_cod, pref_pre, foli_item, foli_tipo, foli_posx, "
        "foli_posy, foli_imagen, foli_repite) values (531, 'CO', 90, 'G', 10, 10, ?, 'N')",
        {blob});
}

QString lineElement(int item, const QString& kind, qint64 posx, qint64 posy, qint64 w, qint64 h,
                    const QString& repeat) {
    // The first arg replaces %1 with the item. The multi-argument arg then fills %2 to %7 in order
    // with kind, position, size and the repeat flag.
    return QString(
               "insert into formato_lineas (tido_cod, pref_pre, foli_item, foli_tipo, "
               "foli_posx, foli_posy, foli_x, foli_y, foli_repite) values (531, 'CO', %1, "
               "'%2', %3, %4, %5, %6, '%7')")
        .arg(item)
        .arg(kind, str(posx), str(posy), str(w), str(h), repeat);
}

QString dataField(int item, const QString& key, const QString& repeat, const QString& extra = {},
                  const QString& extraValues = {}) {
    // Each arg call replaces the lowest-numbered marker left, so %1 is consumed even when extra is
    // empty. dataField(2, "CANTIDAD", "S") therefore adds no extra columns and puts item 2 at 100,
    // 300 with repeat 'S'.
    return QString(
               "insert into formato_datos (tido_cod, pref_pre, dafo_item, dafo_dato, "
               "dafo_imprime, dafo_posx, dafo_posy, dafo_repite%1) values (531, 'CO', %2, "
               "'%3', 'S', 100, 300, '%4'%5)")
        .arg(extra.isEmpty() ? QString() : ", " + extra)
        .arg(item)
        .arg(key, repeat, extraValues.isEmpty() ? QString() : ", " + extraValues);
}
}  // namespace

// Needed so Outcome can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Outcome)

// Formats no designer meant, each through one pass of the real window and
// engine: either a ticket and the order marked, or a clear error and the order
// still pending. Never a crash, a hang or a wrong mark.
class TestHostileFormats : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void onePass_data();
    void onePass();
    void hugePictureIsRefused_data();
    void hugePictureIsRefused();

private:
    void checkPrinted(PdfWindow& w);
    void checkRefused(PdfWindow& w, const QString& errorPart);

    // A fresh shop for every row: init creates it and cleanup destroys it, so one row's statements
    // never reach the next.
    std::unique_ptr<TestShop> shop;
};

void TestHostileFormats::init() {
    shop = std::make_unique<TestShop>();
    seedSmallShop(*shop);
    // Item fields as well as the header's order number, so the item offsets run.
    shop->exec(dataField(2, "CANTIDAD", "S"));
    shop->exec(dataField(3, "ARTICULO DESCRIPCION", "S"));
    shop->exec(dataField(4, "OBSERVACIONES", "N"));
    addOrder(*shop, 1, kToday);
    // Three items give the item offsets a first, second and third line; the third line is the one
    // pushed furthest down.
    addItem(*shop, {.order = 1, .item = 1, .article = "A1"});
    addItem(*shop, {.order = 1, .item = 2, .article = "A2"});
    addItem(*shop, {.order = 1, .item = 3, .article = "A1"});
    // A fixed clock, so every pass sees the same time of day.
    setClock(kMorning);
}

void TestHostileFormats::cleanup() {
    shop.reset();
}

void TestHostileFormats::checkPrinted(PdfWindow& w) {
    // The box's text becomes the failure message, so a wrong refusal shows its reason.
    QVERIFY2(!w.window->errorBox().isOpen(), qPrintable(w.window->errorBox().text()));
    QCOMPARE(w.messages.messages, QStringList());
    const QStringList pdfs = w.pdfs();
    // Exactly one PDF means the single tick printed the order once, not once per page or per item.
    QCOMPARE(pdfs.size(), 1);
    QVERIFY(pdfprobe::pageCount(pdfs.first()) >= 1);
    for (int item = 1; item <= 3; ++item)
        QCOMPARE(printedFlag(*shop, 1, item), QString("S"));
}

void TestHostileFormats::checkRefused(PdfWindow& w, const QString& errorPart) {
    // A refusal must be visible and must leave no PDF and no mark, so the order stays pending for
    // the next pass.
    QVERIFY(w.window->errorBox().isOpen());
    QVERIFY2(w.window->errorBox().text().contains(errorPart),
             qPrintable(w.window->errorBox().text()));
    QCOMPARE(w.pdfs(), QStringList());
    for (int item = 1; item <= 3; ++item)
        QCOMPARE(printedFlag(*shop, 1, item), QString("N"));
}

void TestHostileFormats::onePass_data() {
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("errorPart");

    // onePass_data adds only rows that expect a ticket, each with an empty errorPart.
    const auto printed = [](const QByteArray& name, const QStringList& statements) {
        QTest::newRow(name.constData()) << statements << Outcome::Printed << QString();
    };
    for (const qint64 edge : {qint64(kMaxInt), -qint64(kMaxInt)}) {
        const QByteArray edgeName = edge > 0 ? "2^31-1" : "-(2^31-1)";
        printed("field at " + edgeName, {"update formato_datos set dafo_posx = " + str(edge) +
                                         ", dafo_posy = " + str(edge)});
        printed("header line and box at " + edgeName,
                {lineElement(10, "L", edge, edge, edge, edge, "N"),
                 lineElement(11, "C", edge, edge, edge, edge, "N"),
                 lineElement(12, "L", 0, 0, edge, -edge, "N")});
        printed("item line and box at " + edgeName,
                {lineElement(10, "L", edge, edge, edge, edge, "S"),
                 lineElement(11, "C", -edge, edge, edge, -edge, "S")});
        // Three items: the third line lies 2 × spacing down, past 32 bits.
        printed("line spacing " + edgeName, {"update formatos set form_entrelinea = " + str(edge)});
    }
    printed("nroitems 2^31-1", {"update formatos set form_nroitems = " + str(kMaxInt)});
    printed("nroitems negative with pages",
            {"update formatos set form_nroitems = -5, form_paginas = 'S'"});
    // The 32-bit minimum, whose negation does not fit in 32 bits.
    printed("nroitems -2^31 with pages",
            {"update formatos set form_nroitems = -2147483648, form_paginas = 'S'"});
    printed("nroitems negative without pages",
            {"update formatos set form_nroitems = -1, form_paginas = 'N'"});
    for (const int size : {0, -5, 100000}) {
        const QByteArray name = QByteArray::number(size);
        printed("format font size " + name, {"update formatos set form_fsize = " + str(size),
                                             "update formato_datos set dafo_fsize = null"});
        printed("field font size " + name, {"update formato_datos set dafo_fsize = " + str(size)});
        printed("text font size " + name,
                {"insert into formato_lineas (tido_cod, pref_pre, foli_item, foli_tipo, foli_posx, "
                 "foli_posy, foli_cadena, foli_fsize, foli_repite) values (531, 'CO', 20, 'T', "
                 "50, 60, 'Mesa', " +
                 str(size) + ", 'N')"});
    }
    printed("empty font names",
            {"update formatos set form_font = ''", "update formato_datos set dafo_font = ''",
             "insert into formato_lineas (tido_cod, pref_pre, foli_item, "
             "foli_tipo, foli_posx, foli_posy, foli_cadena, foli_font) values "
             "(531, 'CO', 20, 'T', 50, 60, 'Mesa', '')"});
    printed("blank font names", {"update formatos set form_font = '   '",
                                 "update formato_datos set dafo_font = '      '",
                                 "insert into formato_lineas (tido_cod, pref_pre, foli_item, "
                                 "foli_tipo, foli_posx, foli_posy, foli_cadena, foli_font) values "
                                 "(531, 'CO', 20, 'T', 50, 60, 'Mesa', ' ')"});
    // Start and length at 16-bit and 32-bit edges. For example, 32767 + 2147483647 = 2147516414,
    // which exceeds 2^31-1, and 1 + (-2^31) goes below the 32-bit minimum.
    for (const auto& [ini, length] : QList<std::pair<qint64, qint64>>{{-32768, kMaxInt},
                                                                      {32767, kMaxInt},
                                                                      {32767, 1},
                                                                      {1, -2147483648LL},
                                                                      {-32768, -1},
                                                                      {0, kMaxInt}}) {
        const QByteArray name =
            "ini " + QByteArray::number(ini) + " long " + QByteArray::number(length);
        printed(name, {"update formato_datos set dafo_ini = " + str(ini) +
                       ", dafo_long = " + str(length)});
    }
    printed("1024-character remark",
            {"update factura_web set facw_obs = '" + QString(1024, 'R') + "' where facw_id = 1"});
    printed(
        "1024-character remark with a wide window",
        {"update factura_web set facw_obs = '" + QString(1023, 'R') + "' || 'Z' where facw_id = 1",
         "update formato_datos set dafo_ini = 1000, dafo_long = 2147483647"});
}

void TestHostileFormats::onePass() {
    QFETCH(QStringList, statements);
    QFETCH(Outcome, outcome);
    QFETCH(QString, errorPart);
    // The statements run before the window exists, so the login and the first tick already read
    // the hostile format.
    for (const QString& sql : statements)
        shop->exec(sql);

    PdfWindow w({.shop = shop.get()});
    w.loginWithQueue();
    w.tick();
    if (outcome == Outcome::Printed)
        checkPrinted(w);
    else
        checkRefused(w, errorPart);
    // The pass must have finished, not be left hanging, whatever the ending.
    QVERIFY(!w.window->passRunning());
}

void TestHostileFormats::hugePictureIsRefused_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("10 MB of garbage")
        << garbage(10 * 1024 * 1024) << "Imagen de mapa de bits no válida";
    QTest::newRow("60000 x 60000 pixels") << bmpClaiming(60000, 60000) << "60000 × 60000";
    // A negative BMP height marks rows stored top-down; the expected message still names the size
    // as 60000 × 60000.
    QTest::newRow("60000 x -60000 pixels") << bmpClaiming(60000, -60000) << "60000 × 60000";
    // An 8-byte header holding two 16-bit values and the inner blob's size in bytes, placed in
    // front of the oversized bitmap.
    QByteArray graphic(8, '\0');
    const QByteArray inner = bmpClaiming(60000, 60000);
    qToLittleEndian<quint16>(1, graphic.data());
    qToLittleEndian<quint16>(0x0100, graphic.data() + 2);
    qToLittleEndian<quint32>(quint32(inner.size()), graphic.data() + 4);
    QTest::newRow("60000 x 60000 behind the graphic header") << graphic + inner << "60000 × 60000";
}

void TestHostileFormats::hugePictureIsRefused() {
    QFETCH(QByteArray, blob);
    QFETCH(QString, errorPart);
    addPicture(*shop, blob);
    PdfWindow w({.shop = shop.get()});
    w.loginWithQueue();
    w.tick();
    checkRefused(w, errorPart);
    QVERIFY(!w.window->passRunning());

    // The next pass after the picture is fixed prints the order that waited.
    shop->exec("update formato_lineas set foli_imagen = null where foli_item = 90");
    // The box is closed before the tick because checkPrinted fails while it is still open.
    w.window->errorBox().close();
    w.tick();
    checkPrinted(w);
}

IMPC_TEST_MAIN(TestHostileFormats)
#include "tst_hostile_formats.moc"
