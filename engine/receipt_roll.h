#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSizeF>
#include <memory>

#include "engine/painter_report.h"
#include "engine/receipt_address.h"

namespace engine {

// What a roll printer keeps from one job to the next: the page it draws on,
// which each page clears only as far down as it draws (most tickets use a
// fraction of their sheet), and its pictures as dots (every ticket of a pass
// draws the same logo).
class RollCanvas {
public:
    // Makes the page fit a sheet of that many dots. Rows from `clearedTo()`
    // down hold whatever an earlier page left there.
    void fit(const QSize& dots);
    QImage& page() { return page_; }
    int clearedTo() const { return clearedTo_; }
    // Makes the rows above `row` white where they are not yet.
    void clearTo(int row);
    // Starts a page: nothing of it is white yet.
    void restart() { clearedTo_ = 0; }

    // A picture as the roll shows it: opaque, mirrored as drawn, scaled to
    // its size in dots and only then dithered, so a logo keeps its greys as
    // patterns of dots.
    QImage dithered(const QImage& picture, bool mirrorX, bool mirrorY, const QSize& dots);

private:
    QImage page_;
    int clearedTo_ = 0;
    QHash<QString, QImage> pictures_;
};

// The pages of one job as a roll printer prints them: each page is drawn at
// 203 dpi, its printable width centred on the sheet (what falls outside is
// clipped), in black and white, trimmed below its last drawn row, fed a little
// so the cutter misses it, and cut: a two-page ticket comes out as two cut
// tickets. After each cut the printer beeps as often as its address says.
class RollPages {
public:
    RollPages(const ThermalPrinter& printer, const QSizeF& sheetInches, RollCanvas& canvas);
    ~RollPages();
    RollPages(const RollPages&) = delete;
    RollPages& operator=(const RollPages&) = delete;

    // What the job draws with; its NewPage cuts the page drawn so far.
    Report& report() { return *drawing_; }
    // Ends the drawing: the whole job as ESC/POS (initialise, then each
    // page's raster, feed, cut and beeps).
    QByteArray finish();
    // The trimmed one-bit pages of the job (for tests and the preview).
    const QList<QImage>& pages() const { return done_; }

    static constexpr int kFeedDots = 24;  // 3 mm between the last row and the cut

private:
    void beginPage();
    void endPage();

    const ThermalPrinter printer_;
    RollCanvas& canvas_;
    QSizeF sheet_;
    double offset_;  // the sheet's left edge lies this many dots left of the printable dots
    QPainter painter_;
    std::unique_ptr<PainterReport> drawing_;
    QList<QImage> done_;
};

// The rows of a page above `below` down to its last drawn one, as one-bit
// dots (Format_Mono, index 1 black). Pages are drawn in black and white only
// (text and lines without greys, pictures dithered), so one channel tells a
// dot. A page with nothing drawn gives a null image.
QImage trimmedDots(const QImage& page, int below);
inline QImage trimmedDots(const QImage& page) {
    return trimmedDots(page, page.height());
}

}  // namespace engine
