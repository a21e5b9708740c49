/*
 * Draws a job's pages at the printer's dot resolution and turns them into ESC/POS raster tickets.
 * RollPages steers a PainterReport onto the single grayscale page owned by RollCanvas, shifted so
 * that the sheet is centred on the printable dots. The drawing clears only the rows it reaches,
 * through clearTo(). At every page break the page is trimmed to its last non-white cleared row and
 * packed to one bit a dot. finish() then emits one initialize command and, for each kept page, its
 * raster, a feed and cut, and any beeps. RollCanvas also caches dithered pictures, keyed by image,
 * mirroring and size.
 */
#include "engine/receipt_roll.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace engine {
namespace {

// One byte a dot: Qt blits glyphs onto 32-bit pages with fewer instructions,
// but clearing, drawing and scanning four times the memory costs more.
constexpr QImage::Format kPageFormat = QImage::Format_Grayscale8;
// When the cache is full, it is emptied completely rather than pruned.
constexpr int kMaxPictures = 32;  // a handful of logos at most

QImage ditheredAt(const QImage& image, const QSize& dots) {
    // Scaled to exactly the target dots (at least 1×1, ignoring aspect), turned to black and white
    // by error-diffusion dithering, then back to 32-bit so it can be drawn.
    const QImage scaled =
        image.scaled(dots.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return scaled.convertToFormat(QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither)
        .convertToFormat(QImage::Format_RGB32);
}

// A dot is black where its grey (or, on a 32-bit page, its blue) is below
// half: pages hold only black and white.
template <typename Pixel>
void packRow(const Pixel* pixels, int width, uchar* bits) {
    // Bits are only ever set, never cleared, so `bits` must start at zero. Dot x goes to byte x/8,
    // with the first dot in the top bit.
    for (int x = 0; x < width; ++x)
        if (!(pixels[x] & 0x80)) bits[x >> 3] |= uchar(0x80 >> (x & 7));
}

// The same for one byte a dot, eight dots at a time: the top bit of each
// byte, inverted, gathered by one multiplication (the first dot lands in the
// lowest bit) and put back in printing order by a table.
template <>
void packRow<uchar>(const uchar* pixels, int width, uchar* bits) {
    static const auto reversed = [] {
        std::array<uchar, 256> table{};
        for (int byte = 0; byte < 256; ++byte)
            for (int bit = 0; bit < 8; ++bit)
                if (byte & (1 << bit)) table[size_t(byte)] |= uchar(0x80 >> bit);
        return table;
    }();
    const int whole = width / 8;
    for (int b = 0; b < whole; ++b) {
        // Little-endian loading puts dot 0 in the lowest byte. Masking the inverted value keeps
        // bit 7 of each byte for every dot below 128. The multiplier moves dot i's bit to bit
        // 56+i. Example: dots 0 and 2 black gives a top byte of 00000101, which the table turns
        // into 10100000.
        const quint64 eight = qFromLittleEndian<quint64>(pixels + b * 8);
        const quint64 ink = ~eight & 0x8080808080808080ULL;
        bits[b] = reversed[size_t((ink * 0x0002040810204081ULL) >> 56)];
    }
    // The remaining width%8 dots, one at a time: a width of 300 packs 37 whole bytes here and then
    // 4 single dots.
    for (int x = whole * 8; x < width; ++x)
        if (!(pixels[x] & 0x80)) bits[x >> 3] |= uchar(0x80 >> (x & 7));
}

template <typename Pixel>
QImage trimmed(const QImage& page, int below) {
    const int width = page.width();
    // A white row is all 0xff bytes, whether in grayscale (255) or 32-bit pixels.
    const size_t rowBytes = size_t(width) * sizeof(Pixel);
    const QByteArray white(qsizetype(rowBytes), char(0xff));
    const auto isWhite = [&](int y) {
        return std::memcmp(page.constScanLine(y), white.constData(), rowBytes) == 0;
    };
    // Only rows above `below` are looked at, since the rows under it were never cleared for this
    // page.
    int rows = std::clamp(below, 0, page.height());
    while (rows > 0 && isWhite(rows - 1))
        --rows;
    // An all-white page gives a null image, which endPage() drops, so no blank ticket is printed.
    if (rows == 0) return {};
    QImage dots(width, rows, QImage::Format_Mono);
    // Index 1 is black, so a set bit is a dot to print; white rows need no packing because fill(0)
    // already made them white.
    dots.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    dots.fill(0);
    for (int y = 0; y < rows; ++y)
        if (!isWhite(y))
            packRow(reinterpret_cast<const Pixel*>(page.constScanLine(y)), width, dots.scanLine(y));
    return dots;
}

}  // namespace

void RollCanvas::fit(const QSize& dots) {
    if (page_.size() != dots) {
        // The page is reallocated only when its size changes; otherwise the same memory is reused
        // from job to job.
        page_ = QImage(dots, kPageFormat);
        // Fonts are sized in points from the image's resolution.
        const int dotsPerMetre = qRound(kThermalDpi / 0.0254);
        page_.setDotsPerMeterX(dotsPerMetre);
        page_.setDotsPerMeterY(dotsPerMetre);
    }
    // Marks every row as dirty, so each row is cleared before drawing reaches it.
    clearedTo_ = 0;
}

void RollCanvas::clearTo(int row) {
    // Clamped to the page height. With clearedTo_ at 100 and a row of 160, rows 100 to 159 are
    // whitened in one memset, which works because QImage stores its scanlines one after another.
    row = std::min(row, page_.height());
    if (row <= clearedTo_) return;
    const qsizetype bytesPerLine = page_.bytesPerLine();
    std::memset(page_.scanLine(clearedTo_), 0xff, size_t(bytesPerLine) * (row - clearedTo_));
    clearedTo_ = row;
}

QImage RollCanvas::dithered(const QImage& picture, bool mirrorX, bool mirrorY, const QSize& dots) {
    // The key combines the image's cacheKey, both mirror flags and the target size, so a change in
    // any of them dithers the picture again.
    const QString key = QStringLiteral("%1 %2%3 %4x%5")
                            .arg(picture.cacheKey())
                            .arg(int(mirrorX))
                            .arg(int(mirrorY))
                            .arg(dots.width())
                            .arg(dots.height());
    const auto found = pictures_.constFind(key);
    if (found != pictures_.constEnd()) return *found;
    if (pictures_.size() >= kMaxPictures) pictures_.clear();
    // The picture is mirrored before it is dithered, so the dither pattern follows the mirrored
    // picture.
    const QImage shown = ditheredAt(onWhite(picture).mirrored(mirrorX, mirrorY), dots);
    pictures_.insert(key, shown);
    return shown;
}

RollPages::RollPages(const ThermalPrinter& printer, const QSizeF& sheetInches, RollCanvas& canvas)
    : printer_(printer),
      canvas_(canvas),
      sheet_(sheetInches),
      offset_((sheetInches.width() * kThermalDpi - printer.dots) / 2.0) {
    canvas_.fit(
        QSize(printer.dots, std::max(1, int(std::lround(sheetInches.height() * kThermalDpi)))));
    beginPage();
    drawing_ = std::make_unique<PainterReport>(
        painter_, PainterReport::Device{sheet_, double(kThermalDpi), 1.0}, [this] {
            endPage();
            beginPage();
        });
    drawing_->setMonochrome(
        [this](const QImage& picture, bool mirrorX, bool mirrorY, const QSize& dots) {
            return canvas_.dithered(picture, mirrorX, mirrorY, dots);
        });
    // Whitens the canvas down to the row this hook is given, so only the part of the page that
    // drawing reaches is ever cleared.
    drawing_->setReach([this](int row) { canvas_.clearTo(row); });
}

RollPages::~RollPages() {
    // Ends a painter still active on the canvas, as when finish() never ran.
    if (painter_.isActive()) painter_.end();
}

void RollPages::beginPage() {
    canvas_.restart();
    painter_.begin(&canvas_.page());
    // Moves the sheet's left edge offset_ dots to the left of the printable area.
    painter_.translate(-offset_, 0);
}

void RollPages::endPage() {
    // The painter must end before the page's pixels are read.
    painter_.end();
    QImage dots = trimmedDots(canvas_.page(), canvas_.clearedTo());
    if (!dots.isNull()) done_.append(std::move(dots));
}

QByteArray RollPages::finish() {
    // Packs the last page, which no page break has closed.
    if (painter_.isActive()) endPage();
    QByteArray job = escpos::initialize();
    for (const QImage& dots : std::as_const(done_)) {
        // Every kept page becomes its own ticket: raster, a feed of kFeedDots, then the configured
        // cut; beeps, when set, follow each cut.
        job += escpos::raster(dots) + escpos::feedAndCut(kFeedDots, printer_.cut);
        if (printer_.beeps > 0) job += escpos::beep(printer_.beeps);
    }
    return job;
}

QImage trimmedDots(const QImage& page, int below) {
    // Grayscale pages take the eight-dots-at-once path, and other 32-bit pages are packed one dot
    // at a time.
    if (page.format() == QImage::Format_Grayscale8) return trimmed<uchar>(page, below);
    if (page.depth() == 32) return trimmed<QRgb>(page, below);
    // Any other format is converted to 32-bit first.
    return trimmed<QRgb>(page.convertToFormat(QImage::Format_RGB32), below);
}

}  // namespace engine
