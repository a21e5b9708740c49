#include <QtTest>

#include "suite_main.h"

#include "recording_report.h"
#include "render/copymark.h"

// A ticket drawn again carries "COPIA" on every page, where the format left
// room: above its first line, else below its last; the drawing itself passes
// through untouched.
class TestCopyMark : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void everyPageIsMarked();
};

void TestCopyMark::placement_data() {
    QTest::addColumn<double>("firstY");  // baseline of the format's first text
    QTest::addColumn<bool>("above");
    QTest::newRow("room above the first line") << 1.0 << true;
    QTest::newRow("a format that starts at the top") << 0.12 << false;
}

void TestCopyMark::placement() {
    QFETCH(double, firstY);
    QFETCH(bool, above);
    RecordingReport page;
    render::CopyMarkedReport marked(page, "COPIA 11/12/2026 14:05:09");
    marked.SetFont("Arial", 10);
    marked.PrintAt(0.5, firstY, "COMANDA DE COCINA");
    marked.MoveTo(0.3, firstY + 0.5);
    marked.LineTo(2.8, firstY + 0.5);
    marked.finish();

    const QStringList texts = page.only({"PrintAt"});
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.first(), QString("PrintAt(0.5000,%1,COMANDA DE COCINA)").arg(firstY, 0, 'f', 4));
    const QString mark = texts.last();
    QVERIFY(mark.endsWith(",COPIA 11/12/2026 14:05:09)"));
    const double markY = mark.section(',', 1, 1).toDouble();
    if (above)
        QVERIFY2(markY < firstY - 0.15 && markY > 0, qPrintable(mark));
    else
        QVERIFY2(markY > firstY + 0.5, qPrintable(mark));
    // The mark's font is set for it and the ticket's font given back.
    QCOMPARE(page.only({"SetFont"}),
             (QStringList{"SetFont(Arial,10)", "SetFont(Arial,11)", "SetFont(Arial,10)"}));
}

void TestCopyMark::everyPageIsMarked() {
    RecordingReport page;
    render::CopyMarkedReport marked(page, "COPIA");
    marked.PrintAt(0.5, 2.0, "1");
    marked.NewPage();
    marked.PrintAt(0.5, 2.0, "2");
    marked.finish();
    QStringList shape;
    for (const QString& call : page.only({"PrintAt", "NewPage"}))
        shape << call.section('(', 0, 0) + (call.contains("COPIA") ? ":mark" : "");
    QCOMPARE(shape, (QStringList{"PrintAt", "PrintAt:mark", "NewPage", "PrintAt", "PrintAt:mark"}));
}

IMPC_TEST_MAIN(TestCopyMark)
#include "tst_copymark.moc"
