#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// The ESC/POS commands a kitchen ticket needs, and what a printer's status
// bytes mean. Commands and bits as receipt printers of most makers follow them.
namespace engine::escpos {

// ESC @: back to the printer's defaults, whatever an earlier job left.
QByteArray initialize();

// GS v 0 raster slices of a one-bit picture (Format_Mono or MonoLSB: a set
// pixel, index 1 or black, prints). Tall pictures go out in slices of at most
// `maxRows`: printers' receive buffers overflow on one tall command and print
// garbage.
QByteArray raster(const QImage& dots, int maxRows = 255);

enum class Cut { Partial, Full, None };

// The paper fed to the cutter and `dots` beyond (so the cut misses the last
// line), then cut: GS V 66 n (partial) or GS V 65 n (full); without a cut,
// only `dots` of feed (ESC J n).
QByteArray feedAndCut(int dots, Cut cut);

// ESC B n t: the buzzer sounds n times (at most 9), each tone t × 50 ms.
// Printers without it take ESC ( A instead (1B 28 41 04 00 30 m n t: function
// 48, m a sound pattern from '1', n times, t the tone's length), and a few
// only ring an external buzzer through function 97 of the same command.
QByteArray beep(int times);

// DLE EOT n, answered at once even while data waits in the buffer.
QByteArray realTimeStatus(int n);
// GS r 1: answered only after everything sent before it was processed, which
// is how a job is known to have come out.
QByteArray paperStatusRequest();

// Whether a byte from the printer answers DLE EOT rather than GS r 1: real-time
// answers have bits 1 and 4 set and bits 0 and 7 clear, while GS r 1's answer
// keeps bit 4 clear. Both may arrive while a job's confirmation is awaited.
bool isRealTimeAnswer(char byte);

// What keeps a printer from printing, read from the answers to DLE EOT 1
// (bit 3: offline), 2 (why: bit 2 cover open, bit 5 stopped by paper end,
// bit 6 an error such as a jammed cutter) and 4 (bits 5-6: the sensor sees no
// paper); nullopt: ready. Offline without any of those causes is Offline.
enum class Problem { Offline, CoverOpen, PaperEnd, Error };
std::optional<Problem> problemOf(char printer, char offlineCause, char paperSensor);
// The answer to GS r 1: paper end.
bool paperEndIn(char paperStatus);

// "La impresora Cocina no tiene papel".
QString describe(Problem problem, const QString& printer);
// The same, short enough for a label: "sin papel".
QString causeOf(Problem problem);

}  // namespace engine::escpos
