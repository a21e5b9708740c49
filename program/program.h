#pragma once

#include <QStringList>

#include "engine/receipt_address.h"
#include "monitor/listen.h"
#include "program/commandline.h"

class QApplication;

// The program's ways of running, one per command of the command line. Each
// returns the process's exit code.
namespace app {

class Tfimpcomanda;
struct StartOptions;

// The window, logged in by hand or unattended with the six parameters; the
// status page served where `page` says, when it says.
int runWindow(QApplication& application, const StartOptions& start,
              const std::optional<monitor::ListenSettings>& page = std::nullopt);

// What SIGTERM and SIGINT do: nothing that waits for an answer may hold a stop
// back, so message boxes and the reprint window close, then the window, once
// the order in hand is done. The status window of a running job stays open:
// closing it would cancel that ticket.
void stopOnRequest(Tfimpcomanda& window);

// --journal: the day's tickets as text on stdout.
int printJournal(const QDate& day);

// --reprint: a journaled ticket printed again, marked as a copy.
int reprintFromCommandLine(const CommandLine& line);

// --test-printer: a short test ticket on a direct printer, and its status.
int testPrinter(const QString& name);

// The direct printers termicas.cfg registers in the installation directory
// (none when it is missing); each line that cannot be one goes to `problems`
// as "termicas.cfg, línea N: …".
QList<engine::ThermalPrinter> directPrinters(const QString& installationDirectory,
                                             QStringList* problems);

}  // namespace app
