// What a ticket designer sees: the preview draws the format into a PDF and a
// picture per page, with sample rows or an order's, and never writes to the
// database (the statement log shows SELECTs and the procedure only).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/error.h"
#include "data/tfdm.h"
#include "engine/receipt_address.h"
#include "installation.h"
#include "orders.h"
#include "pdf_probe.h"
#include "program/preview.h"
#include "suite_main.h"
#include "testshop.h"

namespace {

// Every statement the preview sent reads.
QStringList writes(data::Tfdm& fdm) {
    // Collects each logged statement whose trimmed text does not begin with "select", in any case,
    // so the procedure call "select * from impr_comanda(...)" passes while any insert, update or
    // delete is returned; the tests expect an empty list and print what was found.
    QStringList found;
    for (const QString& statement : fdm.statementLog().entries())
        if (!statement.trimmed().startsWith("select", Qt::CaseInsensitive)) found << statement;
    return found;
}

}  // namespace

// Each test gets a fresh demo shop and a data module whose Vemtrax connection is opened on that
// shop's company database; the temporary folder is a member of the one test object, so every test
// draws into the same folder.
class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sampleRowsFillTheDemoFormat();
    void anOrdersRowsAndNothingMarked();
    void designerHearsOfMistakes();
    void receiptPrinterShowsWhatItLeavesOut_data();
    void receiptPrinterShowsWhatItLeavesOut();

private:
    std::unique_ptr<TestShop> shop;
    std::unique_ptr<Installation> installation;
    std::unique_ptr<data::Tfdm> fdm;
    QTemporaryDir out;
};

// Database, user and password must be set before open(); the connection then serves the preview
// and holds the statement log the tests inspect.
void TestPreview::init() {
    shop = std::make_unique<TestShop>(TestShop::Content::Demo);
    installation = std::make_unique<Installation>();
    fdm = std::make_unique<data::Tfdm>();
    fdm->Vemtrax.setParam("Database", shop->companyDatabase());
    fdm->Vemtrax.setParam("User_Name", TestShop::user());
    fdm->Vemtrax.setParam("Password", TestShop::password());
    fdm->Vemtrax.open();
}

// Releases the data module before the shop it was opened on; the installation is kept until the
// next init replaces it.
void TestPreview::cleanup() {
    fdm.reset();
    shop.reset();
}

// With order 0 and no item the preview draws sample rows; the returned list holds the PDF first
// and then one PNG per page, so files[1] is the first page's picture.
void TestPreview::sampleRowsFillTheDemoFormat() {
    QStringList remarks;
    const QStringList files =
        app::preview(*fdm, {"CO", 0, std::nullopt, out.path(), {}, {}}, &remarks);
    QCOMPARE(files, (QStringList{out.filePath("preview.pdf"), out.filePath("preview-1.png"),
                                 out.filePath("preview-2.png")}));
    QCOMPARE(pdfprobe::pageCount(files[0]), 2);  // the sample runs onto a second page
    const QImage first(files[1]);
    QCOMPARE(first.size(), QSize(473, 1650));  // 3.15 x 11 in at 150 dpi
    QVERIFY(pdfprobe::word(files[0], "Ñoquis").page == 1);
    QVERIFY(pdfprobe::word(files[0], "CAJA1").page == 1);  // the audit keys have values
    QVERIFY2(remarks.isEmpty(), qPrintable(remarks.join('\n')));
    QVERIFY2(writes(*fdm).isEmpty(), qPrintable(writes(*fdm).join('\n')));
    // Again: the earlier drawings are replaced, not kept beside.
    app::preview(*fdm, {"CO", 0, std::nullopt, out.path(), {}, {}}, &remarks);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 3);
}

// The kitchen flags are read before and after: previewing order 1001, item 1 must call
// impr_comanda with exactly those two numbers and leave every flag as it was, and asking for that
// order with no item throws impc::Error.
void TestPreview::anOrdersRowsAndNothingMarked() {
    bringDemoToToday(*shop);
    const auto flags = kitchenFlags(*shop);
    QStringList remarks;
    const QStringList files = app::preview(*fdm, {"CO", 1001, 1, out.path(), {}, {}}, &remarks);
    QVERIFY(pdfprobe::word(files[0], "000101").page == 1);
    QVERIFY(fdm->statementLog().entries().contains("select * from impr_comanda(1001, 1)"));
    QVERIFY2(writes(*fdm).isEmpty(), qPrintable(writes(*fdm).join('\n')));
    QCOMPARE(kitchenFlags(*shop), flags);
    QVERIFY_THROWS_EXCEPTION(
        impc::Error, app::preview(*fdm, {"CO", 1001, std::nullopt, out.path(), {}, {}}, &remarks));
}

// Plants two faults in the CO format: the first text line ('T') is moved down to y 2600, which the
// preview reports as falling off the sheet, and the NUMERO field gets a font that isn't installed,
// reported exactly once; the preview still completes and returns both as remarks.
void TestPreview::designerHearsOfMistakes() {
    shop->exec(
        "update formato_lineas set foli_posy = 2600 where foli_tipo = 'T' and foli_item = "
        "(select min(foli_item) from formato_lineas where foli_tipo = 'T' and pref_pre = "
        "'CO') and pref_pre = 'CO'");
    shop->exec(
        "update formato_datos set dafo_font = 'Tipografía Inexistente' where pref_pre = "
        "'CO' and dafo_dato = 'NUMERO'");
    QStringList remarks;
    app::preview(*fdm, {"CO", 0, std::nullopt, out.path(), {}, {}}, &remarks);
    QVERIFY2(remarks.filter("cae fuera de la hoja").size() >= 1, qPrintable(remarks.join('\n')));
    QVERIFY2(remarks.filter("\"Tipografía Inexistente\" no está en este equipo").size() == 1,
             qPrintable(remarks.join('\n')));
}

// The same format on a receipt printer of two widths in dots: at 576 part of the format is outside
// the printable width, at 624 none of it is.
void TestPreview::receiptPrinterShowsWhatItLeavesOut_data() {
    QTest::addColumn<int>("dots");
    QTest::addColumn<bool>("leavesOut");
    QTest::newRow("576 dots: the demo's format loses its left edge") << 576 << true;
    QTest::newRow("624 dots: all of it prints") << 624 << false;
}

// The demo's kitchen format on a receipt printer: the preview draws the
// printer's printable edges and names what falls beyond them.
void TestPreview::receiptPrinterShowsWhatItLeavesOut() {
    QFETCH(int, dots);
    QFETCH(bool, leavesOut);
    QString why;
    // The width in dots is carried in the printer's address; when no printer can be made the
    // reason is written to why.
    const auto cocina =
        engine::thermalPrinter("Cocina", QString("socket://192.0.2.1?dots=%1").arg(dots), &why);
    QVERIFY2(cocina, qPrintable(why));
    QStringList remarks;
    // The printer is picked by name from the list passed in: "cocina" finds "Cocina", while
    // "Barra", absent from the list, makes the last call throw.
    const QStringList files =
        app::preview(*fdm, {"CO", 0, std::nullopt, out.path(), "cocina", {*cocina}}, &remarks);
    const QStringList outside = remarks.filter("queda fuera del ancho que imprime Cocina");
    QVERIFY2(leavesOut == !outside.isEmpty(), qPrintable(remarks.join('\n')));
    // When something is left out, the Camarero field must be among the remarks naming it.
    if (leavesOut) QVERIFY2(!outside.filter("Camarero").isEmpty(), qPrintable(outside.join('\n')));
    // The edges are drawn: dark dots down the whole page where they stand.
    const QImage page(files[1]);
    // Page width in inches minus the printable width at 203 dots per inch, halved for one side and
    // turned back into pixels at 150 dpi: for 473 px and 576 dots, (3.153 - 2.837) / 2 * 150 =
    // 23.7, so x = 24; for 624 dots it gives 6.
    const int edge = qRound((page.width() / 150.0 - dots / 203.0) / 2 * 150);
    // A row counts once if any of the three pixels around the edge column is darker than mid-grey;
    // more than a quarter of the rows must count, so a line running down the page passes while a
    // single mark does not.
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = edge - 1; x <= edge + 1; ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                ++dark;
                break;
            }
    QVERIFY2(dark > page.height() / 4,
             qPrintable(QString("%1 of %2 rows").arg(dark).arg(page.height())));

    QVERIFY_THROWS_EXCEPTION(
        impc::Error,
        app::preview(*fdm, {"CO", 0, std::nullopt, out.path(), "Barra", {*cocina}}, &remarks));
}

IMPC_TEST_MAIN(TestPreview)
#include "tst_preview.moc"
