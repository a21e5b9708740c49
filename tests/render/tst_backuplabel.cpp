/*
 * Drives render::BackupLabelReport over a RecordingReport, which keeps each call it receives as
 * text such as "PrintAt(0.1000,y,text)", with coordinates at four decimals. The tests then compare
 * that list of calls. One test checks the label's font, its position and the downward shift of
 * every drawing call. The other checks that after a page break the label is drawn again and the
 * ticket's font is restored.
 */
#include <QtTest>

#include "recording_report.h"
#include "render/backuplabel.h"
#include "render/textextent.h"
#include "suite_main.h"

// A ticket printed on a backup printer: the label first, at the top of every
// page, in the ticket's own font; everything the format draws moved down by
// the label's height, and the ticket's font given back.
class TestBackupLabel : public QObject {
    Q_OBJECT
private slots:
    void labelComesFirstAndTheTicketMovesDown();
    void everyPageIsLabelled();
};

void TestBackupLabel::labelComesFirstAndTheTicketMovesDown() {
    RecordingReport page;
    // The label font, Courier New 9, is passed apart from any font the format sets later, so the
    // two fonts can be told apart in the recorded calls.
    render::BackupLabelReport labelled(page, "RESPALDO de Cocina: sin papel", "Courier New", 9);
    labelled.SetFont("Arial", 12);
    labelled.PrintAt(0.5, 0.2, "COMANDA");
    labelled.MoveTo(0.3, 1.0);
    labelled.LineTo(2.8, 1.0);
    labelled.Rectangle(0.1, 1.2, 3.0, 1.5);

    // The band the label takes is the label font's line height plus 0.08 in. Every y the ticket
    // draws must grow by exactly this amount.
    const double shift = render::textExtent("Courier New", 9).height() + 0.08;
    // Matches the recorder's four-decimal form, so expected coordinates compare as text.
    const auto at = [](double y) { return QString::number(y, 'f', 4); };
    QCOMPARE(page.calls.value(0), QString("SetFont(Courier New,9)"));
    QVERIFY2(page.calls.value(1).startsWith("PrintAt(0.1000,") &&
                 page.calls.value(1).endsWith(",RESPALDO de Cocina: sin papel)"),
             qPrintable(page.calls.value(1)));
    // The test does not fix the label's y. It only requires that y lies inside the band, so the
    // label stays above the shifted ticket.
    const double labelBaseline = page.calls.value(1).section(',', 1, 1).toDouble();
    QVERIFY(labelBaseline > 0 && labelBaseline < shift);
    // x values pass through unchanged. For Rectangle, both y values get the shift: 1.2 and 1.5
    // become 1.2+shift and 1.5+shift.
    QCOMPARE(page.calls.mid(2),
             (QStringList{
                 "SetFont(Arial,12)", "PrintAt(0.5000," + at(0.2 + shift) + ",COMANDA)",
                 "MoveTo(0.3000," + at(1.0 + shift) + ")", "LineTo(2.8000," + at(1.0 + shift) + ")",
                 "Rectangle(0.1000," + at(1.2 + shift) + ",3.0000," + at(1.5 + shift) + ")"}));
}

void TestBackupLabel::everyPageIsLabelled() {
    RecordingReport page;
    render::BackupLabelReport labelled(
        page, render::BackupLabelReport::labelFor("Cocina", "tapa abierta"), "Arial",
        0);  // a format without a size: 10 points
    labelled.SetFont("Arial", 8);
    labelled.PrintAt(0.5, 2.0, "1");
    labelled.NewPage();
    labelled.PrintAt(0.5, 2.0, "2");
    QStringList shape;
    for (const QString& call : page.calls)
        shape << call.section('(', 0, 0) + (call.contains("RESPALDO") ? ":label" : "");
    // After NewPage the label comes back before the next drawing, followed by a SetFont that
    // restores Arial 8, although the format set that font only once.
    QCOMPARE(shape, (QStringList{"SetFont", "PrintAt:label", "SetFont", "PrintAt", "NewPage",
                                 "SetFont", "PrintAt:label", "SetFont", "PrintAt"}));
    QCOMPARE(page.calls.value(0), QString("SetFont(Arial,10)"));
    QVERIFY(page.calls.value(1).endsWith(",RESPALDO de Cocina: tapa abierta)"));
    QCOMPARE(page.calls.value(7), QString("SetFont(Arial,8)"));  // the ticket's font back
}

IMPC_TEST_MAIN(TestBackupLabel)
#include "tst_backuplabel.moc"
