/*
 * Builds the byte sequences of the ESC/POS commands a ticket uses and reads the status bytes
 * printers send back. A job typically sends initialize, then raster slices of its one-bit page,
 * then feedAndCut and perhaps beep; status is polled with realTimeStatus (answered at once) or
 * paperStatusRequest (answered after earlier data is processed). isRealTimeAnswer sorts the
 * replies to those two requests. problemOf turns the three DLE EOT answers into one Problem, which
 * describe and causeOf put into long or short Spanish text.
 */
#include "engine/escpos.h"

#include <algorithm>

namespace engine::escpos {
namespace {

constexpr char ESC = 0x1b;
constexpr char GS = 0x1d;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;

// DLE EOT answers: bit 3 of n=1 offline; n=2 bit 2 cover open, bit 5 stopped by
// paper end, bit 6 error; n=4 bits 5 and 6 paper end. GS r 1: bits 2 and 3.
constexpr int kOffline = 0x08;
constexpr int kCoverOpen = 0x04;
constexpr int kStoppedByPaperEnd = 0x20;
constexpr int kError = 0x40;
constexpr int kSensorPaperEnd = 0x60;
constexpr int kPaperStatusEnd = 0x0c;
// The bits every real-time answer has fixed: 1 and 4 set, 0 and 7 clear.
constexpr int kRealTimeFixedMask = 0x93;
constexpr int kRealTimeFixedBits = 0x12;

constexpr int kMaxBeeps = 9;
constexpr char kBeepTone = 2;  // × 50 ms: short enough not to annoy, long enough to hear

QByteArray bytes(std::initializer_list<char> list) {
    return QByteArray(list.begin(), qsizetype(list.size()));
}

// Low byte first, as GS v 0 expects its width and height: 300 becomes 0x2c then 0x01.
void appendLittleEndian16(QByteArray& out, int value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

}  // namespace

QByteArray initialize() {
    return bytes({ESC, '@'});
}

QByteArray raster(const QImage& dots, int maxRows) {
    const QImage mono = dots.format() == QImage::Format_Mono
                            ? dots
                            : dots.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // Which index prints: the one that is black in the colour table.
    const bool oneIsBlack = mono.colorCount() < 2 || qGray(mono.color(1)) < qGray(mono.color(0));
    const int widthBytes = (mono.width() + 7) / 8;
    const int lastBits = mono.width() % 8;
    // Example: a 10-dot width needs 2 bytes, and the last one holds 2 real dots, so the mask is
    // 0xc0 and its 6 padding bits are cleared.
    const uchar tailMask = lastBits ? uchar(0xff << (8 - lastBits)) : uchar(0xff);
    QByteArray out;
    out.reserve(mono.height() * widthBytes + (mono.height() / std::max(maxRows, 1) + 1) * 8);
    // Example: 600 rows with maxRows 255 go out as three GS v 0 commands of 255, 255 and 90 rows,
    // each with its own header.
    for (int top = 0; top < mono.height(); top += maxRows) {
        const int rows = std::min(maxRows, mono.height() - top);
        out.append(GS).append('v').append('0').append(char(0));
        appendLittleEndian16(out, widthBytes);
        appendLittleEndian16(out, rows);
        for (int y = top; y < top + rows; ++y) {
            const qsizetype at = out.size();
            out.append(reinterpret_cast<const char*>(mono.constScanLine(y)), widthBytes);
            char* row = out.data() + at;
            // When index 0 is black, every byte is inverted so that a set bit always means a
            // printed dot.
            if (!oneIsBlack)
                for (int b = 0; b < widthBytes; ++b)
                    row[b] = char(~row[b]);
            row[widthBytes - 1] = char(row[widthBytes - 1] & tailMask);  // padding never prints
        }
    }
    return out;
}

QByteArray feedAndCut(int dots, Cut cut) {
    // The command's feed is one byte: 300 dots is sent as 255, and a negative count as 0.
    const char feed = char(std::clamp(dots, 0, 255));
    switch (cut) {
        case Cut::Partial:
            return bytes({GS, 'V', char(66), feed});
        case Cut::Full:
            return bytes({GS, 'V', char(65), feed});
        case Cut::None:
            break;
    }
    // Cut::None takes no cut command, only the plain feed.
    return bytes({ESC, 'J', feed});
}

QByteArray beep(int times) {
    // Times are clamped to 1..9, so 0 still beeps once and 12 beeps 9 times.
    return bytes({ESC, 'B', char(std::clamp(times, 1, kMaxBeeps)), kBeepTone});
}

QByteArray realTimeStatus(int n) {
    return bytes({DLE, EOT, char(n)});
}

QByteArray paperStatusRequest() {
    return bytes({GS, 'r', char(1)});
}

bool isRealTimeAnswer(char byte) {
    // Example: 0x12 passes, while a GS r 1 answer of 0x0c gives 0x0c & 0x93 = 0 and is taken as a
    // paper status.
    return (uchar(byte) & kRealTimeFixedMask) == kRealTimeFixedBits;
}

std::optional<Problem> problemOf(char printer, char offlineCause, char paperSensor) {
    // Causes are checked from most to least specific, paper end first, so a printer offline for
    // lack of paper reports PaperEnd; the bare offline bit counts only when no cause bit is set.
    if (uchar(paperSensor) & kSensorPaperEnd || uchar(offlineCause) & kStoppedByPaperEnd)
        return Problem::PaperEnd;
    if (uchar(offlineCause) & kCoverOpen) return Problem::CoverOpen;
    if (uchar(offlineCause) & kError) return Problem::Error;
    if (uchar(printer) & kOffline) return Problem::Offline;
    return std::nullopt;
}

bool paperEndIn(char paperStatus) {
    return uchar(paperStatus) & kPaperStatusEnd;
}

QString describe(Problem problem, const QString& printer) {
    switch (problem) {
        case Problem::PaperEnd:
            return QStringLiteral("La impresora %1 no tiene papel").arg(printer);
        case Problem::CoverOpen:
            return QStringLiteral("La impresora %1 tiene la tapa abierta").arg(printer);
        case Problem::Error:
            return QStringLiteral(
                       "La impresora %1 está en error (revise el cortador o el papel "
                       "atascado)")
                .arg(printer);
        case Problem::Offline:
            break;
    }
    // Offline, and any value outside the listed cases, ends here.
    return QStringLiteral("La impresora %1 está fuera de línea").arg(printer);
}

QString causeOf(Problem problem) {
    switch (problem) {
        case Problem::PaperEnd:
            return QStringLiteral("sin papel");
        case Problem::CoverOpen:
            return QStringLiteral("tapa abierta");
        case Problem::Error:
            return QStringLiteral("en error");
        case Problem::Offline:
            break;
    }
    return QStringLiteral("fuera de línea");
}

}  // namespace engine::escpos
