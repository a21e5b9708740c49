// What a ticket designer sees: the preview draws the format into a PDF and a
// picture per page, with sample rows or an order's, and never writes to the
// database (the statement log shows SELECTs and the procedure only).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/error.h"
#include "data/tfdm.h"
#include "installation.h"
#include "orders.h"
#include "pdf_probe.h"
#include "program/preview.h"
#include "suite_main.h"
#include "testshop.h"

namespace {

// Every statement the preview sent reads.
QStringList writes(data::Tfdm& fdm) {
    QStringList found;
    for (const QString& statement : fdm.statementLog().entries())
        if (!statement.trimmed().startsWith("select", Qt::CaseInsensitive)) found << statement;
    return found;
}

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sampleRowsFillTheDemoFormat();
    void anOrdersRowsAndNothingMarked();
    void designerHearsOfMistakes();

private:
    std::unique_ptr<TestShop> shop;
    std::unique_ptr<Installation> installation;
    std::unique_ptr<data::Tfdm> fdm;
    QTemporaryDir out;
};

void TestPreview::init() {
    shop = std::make_unique<TestShop>(TestShop::Content::Demo);
    installation = std::make_unique<Installation>();
    fdm = std::make_unique<data::Tfdm>();
    fdm->Vemtrax.setParam("Database", shop->companyDatabase());
    fdm->Vemtrax.setParam("User_Name", TestShop::user());
    fdm->Vemtrax.setParam("Password", TestShop::password());
    fdm->Vemtrax.open();
}

void TestPreview::cleanup() {
    fdm.reset();
    shop.reset();
}

void TestPreview::sampleRowsFillTheDemoFormat() {
    QStringList remarks;
    const QStringList files = app::preview(*fdm, {"CO", 0, std::nullopt, out.path()}, &remarks);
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
    app::preview(*fdm, {"CO", 0, std::nullopt, out.path()}, &remarks);
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 3);
}

void TestPreview::anOrdersRowsAndNothingMarked() {
    bringDemoToToday(*shop);
    const auto flags = kitchenFlags(*shop);
    QStringList remarks;
    const QStringList files = app::preview(*fdm, {"CO", 1001, 1, out.path()}, &remarks);
    QVERIFY(pdfprobe::word(files[0], "000101").page == 1);
    QVERIFY(fdm->statementLog().entries().contains("select * from impr_comanda(1001, 1)"));
    QVERIFY2(writes(*fdm).isEmpty(), qPrintable(writes(*fdm).join('\n')));
    QCOMPARE(kitchenFlags(*shop), flags);
    QVERIFY_THROWS_EXCEPTION(impc::Error,
                             app::preview(*fdm, {"CO", 1001, std::nullopt, out.path()}, &remarks));
}

void TestPreview::designerHearsOfMistakes() {
    shop->exec(
        "update formato_lineas set foli_posy = 2600 where foli_tipo = 'T' and foli_item = "
        "(select min(foli_item) from formato_lineas where foli_tipo = 'T' and pref_pre = "
        "'CO') and pref_pre = 'CO'");
    shop->exec(
        "update formato_datos set dafo_font = 'Tipografía Inexistente' where pref_pre = "
        "'CO' and dafo_dato = 'NUMERO'");
    QStringList remarks;
    app::preview(*fdm, {"CO", 0, std::nullopt, out.path()}, &remarks);
    QVERIFY2(remarks.filter("cae fuera de la hoja").size() >= 1, qPrintable(remarks.join('\n')));
    QVERIFY2(remarks.filter("\"Tipografía Inexistente\" no está en este equipo").size() == 1,
             qPrintable(remarks.join('\n')));
}

IMPC_TEST_MAIN(TestPreview)
#include "tst_preview.moc"
