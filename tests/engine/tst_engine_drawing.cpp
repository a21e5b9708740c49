// What the Qt engine draws, read back from the PDF it writes.
#include <QImage>
#include <QTest>

#include "engine/paper.h"
#include "pdf_engine.h"
#include "pdf_probe.h"
#include "suite_main.h"

using engine::PenStyle;
using engine::Report;
using Step = PdfEngine::Step;

// Registers Step with the meta-type system so shapes_data can hold drawing callbacks in a QTest
// column and shapes can QFETCH them back.
Q_DECLARE_METATYPE(Step)

namespace {

// Every text test sets this face, and the PDF then lists it as "DejaVuSans", which
// fontSizeNotPositiveKeepsFont and newPageKeepsPenAndFont compare against.
const QString kFace = "DejaVu Sans";  // installed, so its metrics are exact

// A 20 × 10 picture: black on the left half, or on the top half.
QImage twoColour(bool leftBlack) {
    // RGB32 has no alpha channel, so the picture is fully opaque; stretched to one inch by half an
    // inch, each source pixel covers a 5 × 5 block at 100 dpi.
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            // With leftBlack, columns 0 to 9 turn black; otherwise rows 0 to 4, so in either case
            // exactly half of the 200 pixels are black.
            if (leftBlack ? x < 10 : y < 5) image.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    return image;
}

// Rectangles of dark pixels compared edge by edge with one pixel of slack for
// anti-aliasing.
bool near(const QRect& actual, const QRect& expected) {
    // Two null rectangles match, which is how a case that must draw nothing passes; a null against
    // a non-null one fails, whatever its edges.
    if (actual.isNull() || expected.isNull()) return actual.isNull() == expected.isNull();
    // Each of the four edges may differ by at most one pixel: an expected left of 49 accepts 48,
    // 49 or 50.
    return qAbs(actual.left() - expected.left()) <= 1 &&
           qAbs(actual.right() - expected.right()) <= 1 &&
           qAbs(actual.top() - expected.top()) <= 1 &&
           qAbs(actual.bottom() - expected.bottom()) <= 1;
}

// Formats the found bounds as (left,top)-(right,bottom), or "nothing" for an empty result, as the
// failure message of the QVERIFY2 checks.
QByteArray describe(const QRect& r) {
    return r.isNull() ? "nothing"
                      : QString("(%1,%2)-(%3,%4)")
                            .arg(r.left())
                            .arg(r.top())
                            .arg(r.right())
                            .arg(r.bottom())
                            .toUtf8();
}

}  // namespace

class TestEngineDrawing : public QObject {
    Q_OBJECT

private slots:
    void textPlacement_data();
    void textPlacement();
    void textHasNoBackground();
    void fontSizeNotPositiveKeepsFont_data();
    void fontSizeNotPositiveKeepsFont();
    void shapes_data();
    void shapes();
    void dashedPensLeaveGaps_data();
    void dashedPensLeaveGaps();
    void stretchedImage_data();
    void stretchedImage();
    void imageHidesWhatLiesBeneath_data();
    void imageHidesWhatLiesBeneath();
    void newPageKeepsPenAndFont();
    void tenthsOfMillimetre_data();
    void tenthsOfMillimetre();
    void paperSize_data();
    void paperSize();
    void paperBelongsToOneJob();
};

void TestEngineDrawing::textPlacement_data() {
    QTest::addColumn<bool>("rightAligned");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("edgePt");  // xMin, or xMax when right-aligned
    QTest::addColumn<double>("baselinePt");

    QTest::newRow("PrintAt starts at x, baseline on y")
        << false << 1.0 << 2.0 << 12 << "COMANDA57" << 72.0 << 144.0;
    QTest::newRow("PrintAt small, near the corner")
        << false << 0.1 << 0.3 << 8 << "Mesa" << 7.2 << 21.6;
    QTest::newRow("PrintRightAt ends at x")
        << true << 3.0 << 5.5 << 10 << "12.500" << 216.0 << 396.0;
    QTest::newRow("PrintRightAt large") << true << 2.0 << 1.0 << 20 << "TOTAL" << 144.0 << 72.0;
}

void TestEngineDrawing::textPlacement() {
    QFETCH(bool, rightAligned);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, size);
    QFETCH(QString, text);
    QFETCH(double, edgePt);
    QFETCH(double, baselinePt);

    // print runs one job with the given callback and returns the PDF's path, which the probe then
    // reads back.
    PdfEngine e;
    const QString pdf = e.print([&](Report& r) {
        r.SetFont(kFace, size);
        // Both calls take the same arguments and differ only in alignment, so each row exercises
        // exactly one of them.
        rightAligned ? r.PrintRightAt(x, y, text) : r.PrintAt(x, y, text);
    });

    // The word is found by its text; pages count from 1, so a one-page job must put it on page 1.
    const auto word = pdfprobe::word(pdf, text);
    QCOMPARE(word.page, 1);
    // Within 0.05 pt, the left edge for PrintAt and the right edge for PrintRightAt must land on x
    // × 72.
    QVERIFY2(qAbs((rightAligned ? word.xMax : word.xMin) - edgePt) < 0.05,
             qPrintable(QString("xMin %1 xMax %2").arg(word.xMin).arg(word.xMax)));
    // The baseline is derived from the word's box with the face's own metrics and allowed 0.1 pt
    // of error, so y must name the baseline, not the top of the text.
    QVERIFY2(qAbs(pdfprobe::dejaVuBaseline(word) - baselinePt) < 0.1,
             qPrintable(QString::number(pdfprobe::dejaVuBaseline(word))));
    // The rendered size must match the SetFont argument taken as points, e.g. 12 in the first row.
    QVERIFY(qAbs(pdfprobe::dejaVuSize(word) - size) < 0.05);
}

// A line drawn first must show through the gap between two letters printed on it.
void TestEngineDrawing::textHasNoBackground() {
    PdfEngine e;
    const QString pdf = e.print([](Report& r) {
        // A 24-dot pen is two pixels at 100 dpi, so the line at 1.95 in covers about rows 194 and
        // 195.
        r.SetPen(PenStyle::Solid, 24);
        r.MoveTo(0.5, 1.95);
        r.LineTo(3.0, 1.95);
        r.SetFont(kFace, 20);
        // The spaces leave a gap between the two strokes of I; a filled text background would
        // paint over the line there.
        r.PrintAt(1.0, 2.0, "I      I");
    });
    const QImage page = pdfprobe::grayPage(pdf);
    // Row 194 is sampled from 0.5 in to 3.0 in, the line's whole length, so every pixel must be
    // dark whether it lies under a letter or under a space.
    for (int x = 50; x <= 300; ++x)
        QVERIFY2(pdfprobe::isDark(page, x, 194), qPrintable(QString::number(x)));
}

void TestEngineDrawing::fontSizeNotPositiveKeepsFont_data() {
    QTest::addColumn<int>("size");
    // Both a zero and a negative size must leave the previous font untouched, not just its size.
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -3;
}

void TestEngineDrawing::fontSizeNotPositiveKeepsFont() {
    QFETCH(int, size);
    PdfEngine e;
    const QString pdf = e.print([&](Report& r) {
        r.SetFont(kFace, 20);
        // This call must be ignored as a whole: neither the serif face nor the bad size may take
        // effect.
        r.SetFont("DejaVu Serif", size);
        r.PrintAt(0.5, 1.0, "GRANDE");
    });
    // Only the sans face may be embedded, proving the serif face was never selected, and the size
    // must stay at 20.
    QCOMPARE(pdfprobe::fonts(pdf), QStringList{"DejaVuSans"});
    QVERIFY(qAbs(pdfprobe::dejaVuSize(pdfprobe::word(pdf, "GRANDE")) - 20) < 0.05);
}

// Dark pixels at 100 dpi: one inch is 100 pixels. A 24-dot pen is 2 pixels wide.
void TestEngineDrawing::shapes_data() {
    QTest::addColumn<Step>("draw");
    QTest::addColumn<QRect>("dark");
    QTest::addColumn<QRect>("hollow");  // must stay white

    // A 24-dot pen is 2 pixels, so printer dots are 1/1200 inch. The line from 0.5 to 2.5 in
    // covers columns 50 to 250 on rows 99 and 100; the expected ends reach one pixel further, half
    // the pen width, to 49 and 251.
    QTest::newRow("line") << Step([](Report& r) {
        r.SetPen(PenStyle::Solid, 24);
        r.MoveTo(0.5, 1.0);
        r.LineTo(2.5, 1.0);
    }) << QRect(QPoint(49, 99), QPoint(251, 100))
                          << QRect();
    // Drawn from the current point set by MoveTo up the page: rows 200 to 400 plus half the pen,
    // 199 to 401, whatever the direction.
    QTest::newRow("line drawn upwards, from the current point") << Step([](Report& r) {
        r.SetPen(PenStyle::Solid, 24);
        r.MoveTo(1.5, 4.0);
        r.LineTo(1.5, 2.0);
    }) << QRect(QPoint(149, 199), QPoint(150, 401)) << QRect();
    // The second LineTo starts where the first ended. The hollow region lies between the two
    // segments, where a closing line from (2.5, 2.0) back to (0.5, 1.0) would pass, so it must
    // stay white.
    QTest::newRow("polyline continues from the last point") << Step([](Report& r) {
        r.SetPen(PenStyle::Solid, 24);
        r.MoveTo(0.5, 1.0);
        r.LineTo(2.5, 1.0);
        r.LineTo(2.5, 2.0);
    }) << QRect(QPoint(49, 99), QPoint(251, 201)) << QRect(QPoint(55, 105), QPoint(245, 200));
    // Corners given as right-bottom then left-top still give the box 50 to 250 by 300 to 400; its
    // inside stays white because only the outline is stroked.
    QTest::newRow("rectangle with reversed corners, not filled") << Step([](Report& r) {
        r.SetPen(PenStyle::Solid, 24);
        r.Rectangle(2.5, 4.0, 0.5, 3.0);
    }) << QRect(QPoint(49, 299), QPoint(251, 401)) << QRect(QPoint(55, 305), QPoint(245, 395));
    // 120 dots is 10 pixels, so rows 595 to 604 around row 600, and the ends again extend by about
    // half the width, five pixels, to 45 and 254.
    QTest::newRow("pen width in printer dots") << Step([](Report& r) {
        r.SetPen(PenStyle::Solid, 120);  // a tenth of an inch
        r.MoveTo(0.5, 6.0);
        r.LineTo(2.5, 6.0);
    }) << QRect(QPoint(45, 595), QPoint(254, 604))
                                               << QRect();
    // Neither the rectangle nor the line may leave a mark; the null expected rectangle matches a
    // null result in near.
    QTest::newRow("clear pen draws nothing") << Step([](Report& r) {
        r.SetPen(PenStyle::Clear, 24);
        r.Rectangle(0.5, 3.0, 2.5, 4.0);
        r.MoveTo(0.5, 1.0);
        r.LineTo(2.5, 1.0);
    }) << QRect() << QRect();
}

void TestEngineDrawing::shapes() {
    QFETCH(Step, draw);
    QFETCH(QRect, dark);
    QFETCH(QRect, hollow);

    PdfEngine e;
    // Each row's callback runs as a whole one-page job and the page is rendered to gray pixels.
    const QImage page = pdfprobe::grayPage(e.print(draw));
    // The bounds of every dark pixel on the page are compared with the expected box.
    const QRect found = pdfprobe::darkBounds(page);
    QVERIFY2(near(found, dark), describe(found));
    // Bounds searched only inside the hollow region must be null, meaning no dark pixel there;
    // rows without a hollow region skip this check.
    if (!hollow.isNull())
        QVERIFY2(pdfprobe::darkBounds(page, hollow).isNull(),
                 describe(pdfprobe::darkBounds(page, hollow)));
}

void TestEngineDrawing::dashedPensLeaveGaps_data() {
    QTest::addColumn<PenStyle>("style");
    QTest::newRow("dash") << PenStyle::Dash;
    QTest::newRow("dot") << PenStyle::Dot;
}

void TestEngineDrawing::dashedPensLeaveGaps() {
    QFETCH(PenStyle, style);
    PdfEngine e;
    const QImage page = pdfprobe::grayPage(e.print([&](Report& r) {
        r.SetPen(style, 24);
        r.MoveTo(0.5, 1.0);
        r.LineTo(2.5, 1.0);
    }));
    // Row 100 lies on the 2-pixel line; of its 201 samples from column 50 to 250 a solid pen would
    // darken nearly all.
    int dark = 0;
    for (int x = 50; x <= 250; ++x)
        dark += pdfprobe::isDark(page, x, 100) ? 1 : 0;
    // Between 41 and 179 dark pixels means the line shows both ink and gaps, without pinning down
    // the dash or dot lengths.
    QVERIFY2(dark > 40 && dark < 180, qPrintable(QString::number(dark)));
}

void TestEngineDrawing::stretchedImage_data() {
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QRectF>("corners");  // x1, y1 as topLeft and x2, y2 as bottomRight
    QTest::addColumn<QRect>("dark");

    // 1.0 to 2.0 in by 1.0 to 1.5 in is 100 × 50 page pixels, so the black half of leftBlack spans
    // columns 100 to 149.
    const QImage leftBlack = twoColour(true);
    const QImage topBlack = twoColour(false);
    QTest::newRow("as it is") << leftBlack << QRectF(QPointF(1.0, 1.0), QPointF(2.0, 1.5))
                              << QRect(QPoint(100, 100), QPoint(149, 149));
    // Swapping x1 and x2 flips the picture, so the black half lands on columns 150 to 199.
    QTest::newRow("x2 < x1 mirrors horizontally")
        << leftBlack << QRectF(QPointF(2.0, 1.0), QPointF(1.0, 1.5))
        << QRect(QPoint(150, 100), QPoint(199, 149));
    // With y2 above y1 the top black half ends at the bottom, rows 125 to 149 of the 100 to 149
    // area.
    QTest::newRow("y2 < y1 mirrors vertically")
        << topBlack << QRectF(QPointF(1.0, 1.5), QPointF(2.0, 1.0))
        << QRect(QPoint(100, 125), QPoint(199, 149));
    QTest::newRow("y2 < y1 keeps left and right")
        << leftBlack << QRectF(QPointF(1.0, 1.5), QPointF(2.0, 1.0))
        << QRect(QPoint(100, 100), QPoint(149, 149));
    // Half an inch by two inches is 50 × 200 pixels, and the top half fills rows 200 to 299.
    QTest::newRow("stretched to another shape")
        << topBlack << QRectF(QPointF(0.5, 2.0), QPointF(1.0, 4.0))
        << QRect(QPoint(50, 200), QPoint(99, 299));
    // A null QImage must be skipped, not drawn as a box.
    QTest::newRow("empty image draws nothing")
        << QImage() << QRectF(QPointF(1.0, 1.0), QPointF(2.0, 1.5)) << QRect();
}

void TestEngineDrawing::stretchedImage() {
    QFETCH(QImage, image);
    QFETCH(QRectF, corners);
    QFETCH(QRect, dark);

    PdfEngine e;
    const QImage page = pdfprobe::grayPage(e.print([&](Report& r) {
        // A QRectF built from two points keeps them as given, so left, top, right and bottom hand
        // back x1, y1, x2, y2 even when x2 < x1 or y2 < y1.
        r.StretchImage(corners.left(), corners.top(), corners.right(), corners.bottom(), image);
    }));
    const QRect found = pdfprobe::darkBounds(page);
    QVERIFY2(near(found, dark), describe(found));
}

void TestEngineDrawing::imageHidesWhatLiesBeneath_data() {
    QTest::addColumn<QImage>("image");
    // The white picture is opaque RGB32, while the ARGB32 one holds only fully transparent pixels.
    QImage white(4, 4, QImage::Format_RGB32);
    white.fill(Qt::white);
    QImage transparent(4, 4, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QTest::newRow("white picture") << white;
    QTest::newRow("transparent picture") << transparent;
}

void TestEngineDrawing::imageHidesWhatLiesBeneath() {
    QFETCH(QImage, image);
    PdfEngine e;
    const QImage page = pdfprobe::grayPage(e.print([&](Report& r) {
        r.SetPen(PenStyle::Solid, 24);
        // The outline runs 0.5 to 2.5 in by 1.0 to 3.0 in; the image over it, 1.0 to 2.0 in by 0.5
        // to 3.5 in, crosses its top and bottom edges.
        r.Rectangle(0.5, 1.0, 2.5, 3.0);
        r.StretchImage(1.0, 0.5, 2.0, 3.5, image);
    }));
    // Pixels 100 to 199 by 50 to 349 are the image's area; they must be all white, so even the
    // transparent picture covers the outline beneath it.
    QVERIFY(pdfprobe::darkBounds(page, QRect(QPoint(100, 50), QPoint(199, 349))).isNull());
    // The left edge at column 50, outside the image, must still be dark, showing the rectangle was
    // drawn.
    QVERIFY(!pdfprobe::darkBounds(page, QRect(QPoint(40, 90), QPoint(60, 310))).isNull());
}

void TestEngineDrawing::newPageKeepsPenAndFont() {
    PdfEngine e;
    const QString pdf = e.print([](Report& r) {
        r.SetFont(kFace, 20);
        r.SetPen(PenStyle::Solid, 120);
        r.PrintAt(0.5, 1.0, "UNO");
        // NewPage must carry both the font and the pen onto page 2.
        r.NewPage();
        r.PrintAt(0.5, 1.0, "DOS");
        r.MoveTo(0.5, 6.0);
        r.LineTo(2.5, 6.0);
    });
    QCOMPARE(pdfprobe::pageCount(pdf), 2);
    const auto second = pdfprobe::word(pdf, "DOS");
    QCOMPARE(second.page, 2);
    // Size 20 on page 2 without a second SetFont shows the font survived the page break.
    QVERIFY(qAbs(pdfprobe::dejaVuSize(second) - 20) < 0.05);
    QCOMPARE(pdfprobe::fonts(pdf), QStringList{"DejaVuSans"});
    // Page 2 is rendered and only rows 500 to 699 searched, leaving out the word at row 100 so
    // only the line counts.
    const QRect line = pdfprobe::darkBounds(pdfprobe::grayPage(pdf, 2), QRect(0, 500, 315, 200));
    // The same bounds as the 120-dot line in shapes, so the pen width survived the page break too.
    QVERIFY2(near(line, QRect(QPoint(45, 595), QPoint(254, 604))), describe(line));
}

// Inches times 254 gives tenths of a millimetre, rounded to nearest with halves going to the even
// value: 0.25 in is 63.5, giving 64, while 0.75 in is 190.5, giving 190.
void TestEngineDrawing::tenthsOfMillimetre_data() {
    QTest::addColumn<double>("inches");
    QTest::addColumn<int>("tenths");
    // 3.15 × 254 is 800.1, rounded to 800.
    QTest::newRow("3.15") << 3.15 << 800;
    QTest::newRow("3.00") << 3.0 << 762;
    QTest::newRow("11") << 11.0 << 2794;
    QTest::newRow("half up to even") << 0.25 << 64;         // 63.5
    QTest::newRow("half down to even") << 0.75 << 190;      // 190.5
    QTest::newRow("half up to even again") << 1.25 << 318;  // 317.5
    QTest::newRow("nearest") << 2.0075 << 510;              // 509.905
    QTest::newRow("zero") << 0.0 << 0;
}

void TestEngineDrawing::tenthsOfMillimetre() {
    QFETCH(double, inches);
    QFETCH(int, tenths);
    QCOMPARE(engine::tenthsOfMillimetre(inches), tenths);
}

void TestEngineDrawing::paperSize_data() {
    QTest::addColumn<QList<QPointF>>("requests");  // SetPaperSize calls, in order
    QTest::addColumn<QSizeF>("points");

    // The ticket size is what the rounded tenths give back: 800 tenths is 800/254 in, about 226.8
    // pt, and 762 tenths is exactly 216 pt.
    const QSizeF ticket(800 / 254.0 * 72, 762 / 254.0 * 72);
    const QSizeF a4(595.276, 841.89);
    QTest::newRow("3.15 x 3.00") << QList<QPointF>{{3.15, 3.0}} << ticket;
    // A zero or negative side discards that whole request, leaving the earlier 3.15 × 3.00 paper.
    QTest::newRow("zero width leaves the paper") << QList<QPointF>{{3.15, 3.0}, {0, 5}} << ticket;
    QTest::newRow("zero height leaves the paper") << QList<QPointF>{{3.15, 3.0}, {4, 0}} << ticket;
    QTest::newRow("negative side leaves the paper")
        << QList<QPointF>{{3.15, 3.0}, {-2, 4}} << ticket;
    QTest::newRow("a later size wins") << QList<QPointF>{{8, 8}, {3.15, 3.0}} << ticket;
    QTest::newRow("none: the printer's default") << QList<QPointF>{} << a4;
    // When the only request is invalid, the default size is used.
    QTest::newRow("only a zero side: the default") << QList<QPointF>{{0, 0}} << a4;
}

void TestEngineDrawing::paperSize() {
    QFETCH(QList<QPointF>, requests);
    QFETCH(QSizeF, points);

    PdfEngine e;
    QSizeF reported;
    // SetPaperSize is called once per listed pair, in order, inside the job's setup callback.
    const auto prepare = [&](engine::JobSetup& setup) {
        for (const QPointF& size : requests)
            setup.SetPaperSize(size.x(), size.y());
    };
    // RunJob takes the setup callback and then the page callback; the page callback records
    // PageWidth and PageHeight, which are in inches.
    e.report.RunJob(
        {prepare, [&](Report& r) { reported = QSizeF(r.PageWidth(), r.PageHeight()); }});

    // The written page must match within 1 pt, and the size the Report gave within 0.01 in, points
    // divided by 72.
    const QSizeF page = pdfprobe::pageSize(e.report.lastPdfFile());
    QVERIFY2(qAbs(page.width() - points.width()) <= 1 && qAbs(page.height() - points.height()) <= 1,
             qPrintable(QString("%1 x %2 pt").arg(page.width()).arg(page.height())));
    QVERIFY(qAbs(reported.width() - points.width() / 72) < 0.01);
    QVERIFY(qAbs(reported.height() - points.height() / 72) < 0.01);
}

void TestEngineDrawing::paperBelongsToOneJob() {
    PdfEngine e;
    // The 3.15 × 3.0 paper applies to this job, giving a page 216 pt high.
    const QString first = e.print([](Report&) {}, 3.15, 3.0);
    // A later job with no setup callback must get the default page back, 841.89 pt high, so the
    // paper size does not carry over.
    const QString second = e.report.RunJob({nullptr, [](Report&) {}}).file;
    QVERIFY(qAbs(pdfprobe::pageSize(first).height() - 216) <= 1);
    QVERIFY(qAbs(pdfprobe::pageSize(second).height() - 841.89) <= 1);
}

IMPC_TEST_MAIN(TestEngineDrawing)
#include "tst_engine_drawing.moc"
