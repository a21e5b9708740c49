#pragma once

#include <QString>
#include <optional>

#include "engine/escpos.h"

namespace engine {

// Receipt printers print 203 dots per inch (8 a millimetre).
inline constexpr int kThermalDpi = 203;

// A kitchen printer the program talks ESC/POS to, without CUPS, as
// termicas.cfg registers it: "socket://HOST[:PORT]" (raw TCP, 9100 by
// default) or "file:PATH" (a device such as /dev/usb/lp0), with options in
// the query: dots=N (printable width at 203 dpi: 576 on 80 mm rolls, 384 on
// 58 mm, 512 on some models), cut=partial|full|none, status=off (for
// printers that answer no status question), timeout=S (seconds each wait
// may take, 5 by default) and beep=N (the buzzer sounds N times, 0 to 9,
// after each ticket's cut; 0 by default).
struct ThermalPrinter {
    enum class Link { Socket, Device };

    QString name;
    QString uri;
    Link link = Link::Socket;
    QString host;
    quint16 port = 9100;
    QString path;
    int dots = 576;
    escpos::Cut cut = escpos::Cut::Partial;
    bool status = true;
    int timeoutMs = 5000;
    int beeps = 0;

    // The sheet a job gets when its format names no paper: the roll.
    double rollInches() const;
};

// The printer an address registers, or nullopt with the reason in `why`.
std::optional<ThermalPrinter> thermalPrinter(const QString& name, const QString& uri, QString* why);

}  // namespace engine
