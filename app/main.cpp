/*
 * Parses the arguments and, on an error, prints it with the usage text to stderr and exits with
 * the usage code. Otherwise it dispatches on the command. Help and Version print and return
 * without any Qt application. Journal gets a QCoreApplication, with no GUI. Reprint and
 * TestPrinter get a QApplication, made offscreen when there is no display. Window mode builds the
 * application and runs the main window with the unattended parameters.
 */
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "app/commandline.h"
#include "app/program.h"

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Printing from the command line needs no screen: fonts and pictures are drawn
// offscreen when there is no display to use.
void useOffscreenWithoutDisplay() {
    // The platform is only forced when none was chosen and neither an X11 nor a Wayland display
    // exists. It must happen before QApplication is constructed, which is when the platform plugin
    // is picked.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace

int main(int argc, char** argv) {
    using Command = app::CommandLine::Command;
    const app::CommandLine line = app::parseCommandLine(argumentsOf(argc, argv));
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "impcomanda: %s\n\n%s", line.error.toUtf8().constData(),
                     app::usageText().toUtf8().constData());
        return app::kExitUsage;
    }
    switch (line.command) {
        case Command::Help:
            std::fputs(app::usageText().toUtf8().constData(), stdout);
            return 0;
        case Command::Version:
            std::printf("impcomanda %s\n", IMPC_VERSION);
            return 0;
        case Command::Journal: {
            // The application object lives only for this case, and is destroyed after the
            // command's exit code is computed.
            QCoreApplication application(argc, argv);
            return app::printJournal(line.day);
        }
        case Command::Reprint: {
            useOffscreenWithoutDisplay();
            QApplication application(argc, argv);
            return app::reprintFromCommandLine(line);
        }
        case Command::TestPrinter: {
            useOffscreenWithoutDisplay();
            QApplication application(argc, argv);
            return app::testPrinter(line.printer);
        }
        case Command::Window:
            // Falls through to the window start below.
            break;
    }
    QApplication application(argc, argv);
    // Qt has taken its own options (-platform…) out of these by now.
    const QStringList parameters = app::unattendedParameters(application.arguments());
    // Runs after unattendedParameters has taken what it needs from the arguments.
    app::hidePasswordArgument(argc, argv);
    return app::runWindow(application, parameters);
}
