/*
 * Runs whole ticket jobs through a TicketKit: a format, its field and element rows, an order and
 * its items go in, and the tests compare the recording report's calls as text. The cases cover how
 * items split across pages, how repeated elements follow each item line, how each item field kind
 * is printed, and that the printing time is fixed when the job is gathered. Row positions are in
 * units of 0.0021 in across and 0.0055 in down, as the expected coordinates show: POSX 100 is 0.21
 * and POSY 600 is 3.30.
 */
#include <QtTest>

#include "data/clock.h"
#include "suite_main.h"
#include "ticket_kit.h"

namespace {

// The PREFIJO field's text at POSY 100 (0.55 in). It opens every page, so in the expectations each
// NewPage is followed by it.
const QString kHeader = "PrintAt(0.0000,0.5500,CO)";

// Item k's code printed on the line at y inches.
QString itemAt(int k, const char* y) {
    // Item codes print at POSX 100, which is 0.21 in. The y is passed as text already at four
    // decimals, like the recorded calls.
    return QString("PrintAt(0.2100,%1,I%2)").arg(y).arg(k);
}

}  // namespace

// Item lines and page breaks.
class Detail : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void paging_data();
    void paging();
    void itemLineElements();
    void itemValues_data();
    void itemValues();
    void everyHeaderShowsThePrintingTime();

private:
    // A fresh kit for each test function. It is built in init and dropped in cleanup, so no rows
    // or recorded calls carry over between rows.
    std::unique_ptr<TicketKit> t;
};

void Detail::init() {
    // The number and time texts expected below are en_US forms, such as 1,234.50 and 2:05:09 PM.
    QLocale::setDefault(QLocale("en_US"));
    t = std::make_unique<TicketKit>();
}

void Detail::cleanup() {
    t.reset();
    // Drops the fixed clock so later tests read the real time again.
    data::clock::setForTesting({});
    QLocale::setDefault(QLocale::c());
}

void Detail::paging_data() {
    // These columns are QVariant so a row can pass NULL. FORM_NROITEMS is items per page,
    // FORM_PAGINAS decides whether items past the first page go on, and FORM_ENTRELINEA is the
    // step between item lines.
    QTest::addColumn<QVariant>("nroItems");
    QTest::addColumn<QVariant>("paginas");
    QTest::addColumn<int>("items");
    QTest::addColumn<QVariant>("entrelinea");
    QTest::addColumn<QStringList>("expected");
    const QVariant null;
    const QString np = "NewPage";

    // Lines step 40 units, which is 0.22 in: 3.30, 3.52, 3.74. The second page restarts at 3.30
    // under a new header.
    QTest::newRow("3 a page, 5 items, continued")
        << QVariant(3) << QVariant("S") << 5 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.5200"), itemAt(3, "3.7400"), np,
                       kHeader, itemAt(4, "3.3000"), itemAt(5, "3.5200")};
    QTest::newRow("3 a page, 5 items, left off")
        << QVariant(3) << QVariant("N") << 5 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.5200"), itemAt(3, "3.7400")};
    // A NewPage is recorded only when another item is left, never after the last item of a full
    // page.
    QTest::newRow("a full page makes no empty page")
        << QVariant(3) << QVariant("S") << 3 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.5200"), itemAt(3, "3.7400")};
    QTest::newRow("2 a page, 5 items")
        << QVariant(2) << QVariant("S") << 5 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.5200"), np,
                       kHeader, itemAt(3, "3.3000"), itemAt(4, "3.5200"), np,
                       kHeader, itemAt(5, "3.3000")};
    // Only an upper-case "S" continues. Here "s" and NULL drop the items that do not fit the first
    // page.
    QTest::newRow("lower-case s does not continue")
        << QVariant(3) << QVariant("s") << 5 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.5200"), itemAt(3, "3.7400")};
    QTest::newRow("NULL pages flag does not continue")
        << QVariant(3) << null << 4 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.5200"), itemAt(3, "3.7400")};
    // With N and no room for items, only the header is drawn, with no item and no NewPage.
    QTest::newRow("0 a page, not continued: header only")
        << QVariant(0) << QVariant("N") << 3 << QVariant(40) << QStringList{kHeader};
    QTest::newRow("NULL a page, not continued: header only")
        << null << QVariant("N") << 3 << QVariant(40) << QStringList{kHeader};
    // No room for an item and continued pages: one item a page, so the job ends.
    QTest::newRow("0 a page, continued: one a page")
        << QVariant(0) << QVariant("S") << 3 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), np, kHeader, itemAt(2, "3.3000"), np,
                       kHeader, itemAt(3, "3.3000")};
    QTest::newRow("NULL a page, continued: one a page")
        << null << QVariant("S") << 2 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), np, kHeader, itemAt(2, "3.3000")};
    QTest::newRow("negative a page, continued: one a page")
        << QVariant(-2) << QVariant("S") << 2 << QVariant(40)
        << QStringList{kHeader, itemAt(1, "3.3000"), np, kHeader, itemAt(2, "3.3000")};
    // The step is applied with its sign: -0.22 in per line, so 3.30, 3.08, 2.86.
    QTest::newRow("negative spacing moves lines up")
        << QVariant(3) << QVariant("S") << 3 << QVariant(-40)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.0800"), itemAt(3, "2.8600")};
    // NULL spacing adds nothing, so every line prints at 3.30.
    QTest::newRow("NULL spacing stacks the lines")
        << QVariant(3) << QVariant("S") << 3 << null
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "3.3000"), itemAt(3, "3.3000")};
    // INT_MAX units times 0.0055 is 11811160.0585 in; adding the first line's 3.30 gives the
    // expected y, neither clamped nor wrapped.
    QTest::newRow("largest spacing")
        << QVariant(3) << QVariant("S") << 2 << QVariant(2147483647)
        << QStringList{kHeader, itemAt(1, "3.3000"), itemAt(2, "11811163.3585")};
}

void Detail::paging() {
    QFETCH(QVariant, nroItems);
    QFETCH(QVariant, paginas);
    QFETCH(int, items);
    QFETCH(QVariant, entrelinea);
    QFETCH(QStringList, expected);

    t->format(
        {{"FORM_NROITEMS", nroItems}, {"FORM_PAGINAS", paginas}, {"FORM_ENTRELINEA", entrelinea}});
    // REPITE N makes this a header field, drawn once per page.
    t->field({{"DAFO_DATO", "PREFIJO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "N"},
              {"DAFO_POSY", 100}});
    // REPITE S makes this field part of each item line, with the first line at POSY 600.
    t->field({{"DAFO_DATO", "ARTICULO CODIGO"},
              {"DAFO_IMPRIME", "S"},
              {"DAFO_REPITE", "S"},
              {"DAFO_POSX", 100},
              {"DAFO_POSY", 600}});
    t->order();
    // Codes I1, I2, ... let the expectations show which item landed on which page.
    for (int k = 1; k <= items; ++k)
        t->item(QString("I%1").arg(k));
    t->runJob();

    QCOMPARE(t->report.only({"PrintAt", "NewPage"}), expected);
}

// Item elements are drawn on every line, shifted by the line's offset; the
// header draws them once at their own place; pictures and other kinds never.
void Detail::itemLineElements() {
    // 40 units between item lines, so the second line's drawings sit 0.22 in lower.
    t->format({{"FORM_ENTRELINEA", 40}});
    // A line from x 0 to FOLI_X 1500 (3.15 in), at POSY 600 (3.30 in).
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_REPITE", "S"}, {"FOLI_POSY", 600}, {"FOLI_X", 1500}});
    // A rectangle from (0.21, 3.19) of size FOLI_X 200 by FOLI_Y 40, so its far corner is (0.63,
    // 3.41).
    t->element({{"FOLI_TIPO", "C"},
                {"FOLI_REPITE", "S"},
                {"FOLI_POSX", 100},
                {"FOLI_POSY", 580},
                {"FOLI_X", 200},
                {"FOLI_Y", 40}});
    t->element({{"FOLI_TIPO", "T"},
                {"FOLI_REPITE", "S"},
                {"FOLI_POSY", 620},
                {"FOLI_CADENA", "-"},
                {"FOLI_FSIZE", 6}});
    // The header still draws this picture with an empty image, through StretchImage at 0,0 to 1,1
    // with a 0x0 size.
    t->element({{"FOLI_TIPO", "G"}, {"FOLI_REPITE", "S"}, {"FOLI_IMAGEN", QByteArray()}});
    // REPITE N draws this only in the header, at 0.55 in and 0.021 in long.
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_REPITE", "N"}, {"FOLI_POSY", 100}, {"FOLI_X", 10}});
    // FOLI_LIQUIDA S keeps this row out of both the header and the item lines.
    t->element({{"FOLI_TIPO", "L"}, {"FOLI_REPITE", "S"}, {"FOLI_LIQUIDA", "S"}, {"FOLI_X", 10}});
    // Type X is drawn nowhere, neither in the header nor on item lines.
    t->element({{"FOLI_TIPO", "X"}, {"FOLI_REPITE", "S"}, {"FOLI_X", 10}});
    t->order();
    t->item("HAMB");
    t->item("PAPA");
    t->runJob();

    const QStringList expected{
        // Header: every element once, at its own place.
        "SetPen(0,2)",
        "MoveTo(0.0000,3.3000)",
        "LineTo(3.1500,3.3000)",
        "Rectangle(0.2100,3.1900,0.6300,3.4100)",
        "StretchImage(0.0000,0.0000,1.0000,1.0000,0x0)",
        "MoveTo(0.0000,0.5500)",
        "LineTo(0.0210,0.5500)",
        "SetFont(Arial,6)",
        "PrintAt(0.0000,3.4100,-)",
        // First item line: on top of the header's drawing.
        "MoveTo(0.0000,3.3000)",
        "LineTo(3.1500,3.3000)",
        "Rectangle(0.2100,3.1900,0.6300,3.4100)",
        "SetFont(Arial,6)",
        "PrintAt(0.0000,3.4100,-)",
        // Second item line: 40 units (0.22 in) lower.
        "MoveTo(0.0000,3.5200)",
        "LineTo(3.1500,3.5200)",
        "Rectangle(0.2100,3.4100,0.6300,3.6300)",
        "SetFont(Arial,6)",
        "PrintAt(0.0000,3.6300,-)",
        "EndJob",
    };
    // Calls before the header's SetPen(0,2) are left out. From that call on, the whole list must
    // match, EndJob included.
    QCOMPARE(t->report.calls.mid(t->report.calls.indexOf("SetPen(0,2)")), expected);
}

void Detail::itemValues_data() {
    // A row's field columns are laid over the defaults in itemValues, so a row can override
    // IMPRIME, REPITE or the position.
    QTest::addColumn<QVariantMap>("field");
    QTest::addColumn<QVariantMap>("item");
    QTest::addColumn<QStringList>("line");
    const QVariant null;
    // A field without DAFO_FONT gets Arial 10, and the font is set even when no value is printed.
    const QString font = "SetFont(Arial,10)";
    auto at = [](const QString& text) { return "PrintAt(0.2100,3.3000," + text + ")"; };
    // Numeric fields (quantity and price) are right-aligned at the same point.
    auto rightAt = [](const QString& text) { return "PrintRightAt(0.2100,3.3000," + text + ")"; };

    QTest::newRow("code") << QVariantMap{{"DAFO_DATO", "ARTICULO CODIGO"}} << QVariantMap()
                          << QStringList{font, at("HAMB")};
    // DAFO_INI is 1-based: start 2, length 2 of HAMB gives AM.
    QTest::newRow("code cut") << QVariantMap{{"DAFO_DATO", "ARTICULO CODIGO"},
                                             {"DAFO_INI", 2},
                                             {"DAFO_LONG", 2}}
                              << QVariantMap() << QStringList{font, at("AM")};
    QTest::newRow("description") << QVariantMap{{"DAFO_DATO", "ARTICULO DESCRIPCION"}}
                                 << QVariantMap() << QStringList{font, at("Plato HAMB")};
    QTest::newRow("unit") << QVariantMap{{"DAFO_DATO", "UNIDAD"}} << QVariantMap()
                          << QStringList{font, at("und")};
    QTest::newRow("reference") << QVariantMap{{"DAFO_DATO", "REFERENCIA ITEM"}}
                               << QVariantMap{{"REFERENCIA", "Mesa 4"}}
                               << QStringList{font, at("Mesa 4")};
    // A NULL text value still records a PrintAt with empty text. A NULL number below records no
    // PrintAt at all.
    QTest::newRow("NULL reference prints an empty text")
        << QVariantMap{{"DAFO_DATO", "REFERENCIA ITEM"}} << QVariantMap()
        << QStringList{font, at("")};
    QTest::newRow("changes") << QVariantMap{{"DAFO_DATO", "CAMBIOS ENSAMBLE"},
                                            {"DAFO_FONT", "Courier New"}}
                             << QVariantMap{{"CAMBIOS", "sin cebolla, ñame"}}
                             << QStringList{"SetFont(Courier New,10)", at("sin cebolla, ñame")};
    // Half to even: 2.5 gives 2 and 3.5 gives 4.
    QTest::newRow("quantity to units, half down")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_FORMATO", "0"}}
        << QVariantMap{{"CANT", 2.5}} << QStringList{font, rightAt("2")};
    QTest::newRow("quantity to units, half up")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_FORMATO", "0"}}
        << QVariantMap{{"CANT", 3.5}} << QStringList{font, rightAt("4")};
    // An empty DAFO_FORMATO means 2 decimals, with en_US grouping.
    QTest::newRow("quantity, empty decimals")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_FORMATO", ""}}
        << QVariantMap{{"CANT", 1234.5}} << QStringList{font, rightAt("1,234.50")};
    // A mask is not a count, so it also means 2 decimals; 0.125 rounds half to even to 0.12.
    QTest::newRow("quantity, mask")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_FORMATO", "#,##0.00"}}
        << QVariantMap{{"CANT", 0.125}} << QStringList{font, rightAt("0.12")};
    QTest::newRow("NULL quantity prints nothing")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_FORMATO", "0"}}
        << QVariantMap{{"CANT", null}} << QStringList{font};
    // PRECIO UNITARIO prints with the locale's currency symbol and grouping, which CANTIDAD does
    // not.
    QTest::newRow("unit price in currency")
        << QVariantMap{{"DAFO_DATO", "PRECIO UNITARIO"}, {"DAFO_FORMATO", "0"}}
        << QVariantMap{{"PRUNIT", 25900.0}} << QStringList{font, rightAt("$25,900")};
    QTest::newRow("NULL unit price prints nothing")
        << QVariantMap{{"DAFO_DATO", "PRECIO UNITARIO"}} << QVariantMap{{"PRUNIT", null}}
        << QStringList{font};
    // PREFIJO gives nothing on an item line, though the font is still set.
    QTest::newRow("header key on an item row")
        << QVariantMap{{"DAFO_DATO", "PREFIJO"}} << QVariantMap() << QStringList{font};
    // DAFO_DATO keys match exactly. A lower-case key, or one with a trailing blank, is not
    // recognised and prints nothing.
    QTest::newRow("key in other letter case")
        << QVariantMap{{"DAFO_DATO", "cantidad"}} << QVariantMap{{"CANT", 1}} << QStringList{font};
    QTest::newRow("key with a trailing blank")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD "}} << QVariantMap{{"CANT", 1}} << QStringList{font};
    // This row and the next two record no call at all, not even the font: the field is not
    // printed, is a LIQUIDA row, or has an empty repeat flag.
    QTest::newRow("not printed") << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_IMPRIME", "N"}}
                                 << QVariantMap{{"CANT", 1}} << QStringList();
    QTest::newRow("liquidation row")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_LIQUIDA", "S"}} << QVariantMap{{"CANT", 1}}
        << QStringList();
    QTest::newRow("repeat flag empty")
        << QVariantMap{{"DAFO_DATO", "CANTIDAD"}, {"DAFO_REPITE", ""}} << QVariantMap{{"CANT", 1}}
        << QStringList();
}

void Detail::itemValues() {
    QFETCH(QVariantMap, field);
    QFETCH(QVariantMap, item);
    QFETCH(QStringList, line);
    t->format();
    QVariantMap columns{
        {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "S"}, {"DAFO_POSX", 100}, {"DAFO_POSY", 600}};
    // QMap::insert with a map replaces values for keys already present, so the row's columns win
    // over the defaults.
    columns.insert(field);
    t->field(columns);
    t->order();
    // The row's item columns (CANT, PRUNIT, REFERENCIA, CAMBIOS) travel with the item HAMB.
    t->item("HAMB", item);
    t->runJob();
    // The header has nothing to draw here: what follows its pen is the item line.
    QCOMPARE(t->report.calls.mid(t->report.calls.indexOf("SetPen(0,2)") + 1),
             line + QStringList{"EndJob"});
}

// "HORA COMANDA" shows when the ticket was gathered for its job, on every
// page: drawing reads no clock, so a ticket drawn again shows the same time.
void Detail::everyHeaderShowsThePrintingTime() {
    // One item a page, so the two items make two pages and the header, with its time, is drawn
    // twice.
    t->format({{"FORM_NROITEMS", 1}});
    t->field({{"DAFO_DATO", "HORA COMANDA"}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}});
    t->item("HAMB");
    t->item("PAPA");
    int seconds = 0;
    // Each clock read returns one second more than the last, so a second read during gathering or
    // drawing would show a different time.
    data::clock::setForTesting(
        [&seconds] { return QDateTime(QDate(2026, 12, 11), QTime(14, 5, 9).addSecs(seconds++)); });
    t->runJob();
    const QStringList once{"PrintAt(0.0000,0.0000,2:05:09 PM)", "NewPage",
                           "PrintAt(0.0000,0.0000,2:05:09 PM)"};
    QCOMPARE(t->report.only({"PrintAt", "NewPage"}), once);
    t->report.calls.clear();
    // Draws again after clearing the calls. The clock would now give a later time, yet both
    // headers must still show 2:05:09 PM.
    t->print();
    QCOMPARE(t->report.only({"PrintAt", "NewPage"}), once);
}

IMPC_TEST_GUILESS_MAIN(Detail)
#include "tst_detail.moc"
