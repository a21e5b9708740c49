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

// DLE EOT n, answered at once even while data waits in the buffer.
QByteArray realTimeStatus(int n);
// GS r 1: answered only after everything sent before it was processed, which
// is how a job is known to have come out.
QByteArray paperStatusRequest();

// What keeps a printer from printing, read from the answers to DLE EOT 1, 2
// and 4 (nullopt: ready).
enum class Problem { Offline, CoverOpen, PaperEnd, Error };
std::optional<Problem> problemOf(char printer, char offlineCause, char paperSensor);
// The answer to GS r 1: paper end.
bool paperEndIn(char paperStatus);

// "La impresora Cocina no tiene papel".
QString describe(Problem problem, const QString& printer);

}  // namespace engine::escpos
