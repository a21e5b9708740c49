#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "app/tfimpcomanda.h"
#include "common/console.h"
#include "monitor/listen.h"
#include "program/commandline.h"
#include "program/preview.h"
#include "program/program.h"
#include "program/station.h"
#include "program/termination.h"

namespace {

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Notices of the offscreen platform a service runs on ("This plugin does not
// support propagateSizeHints()") say nothing to whoever reads the service's
// log; everything else Qt says goes on to stderr as before.
QtMessageHandler qtDefaultHandler = nullptr;
void quietPlatformNotices() {
    qtDefaultHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && (text.contains(QLatin1String("propagateSizeHints")) ||
                                         text.startsWith(QLatin1String("QStandardPaths: "))))
                return;
            qtDefaultHandler(type, context, text);
        });
}

// Printing from the command line needs no screen: fonts and pictures are drawn
// offscreen when there is no display to use.
void useOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The unattended start of a service: the six parameters from the station
// file, the password from its own file, none of them on the command line.
int runStation(int argc, char** argv, const app::CommandLine& line) {
    QString why;
    const auto station = app::readStationFile(line.station, &why);
    const auto password =
        station ? app::readPasswordFile(station->passwordFile, &why) : std::optional<QString>();
    if (!password) {
        impc::say(impc::Severity::Error, why);
        return app::kExitUsage;
    }
    // The command line's address and token file win over the station file's.
    const QString listen = line.listen.isEmpty() ? station->listen : line.listen;
    const QString tokenFile = line.tokenFile.isEmpty() ? station->tokenFile : line.tokenFile;
    std::optional<monitor::ListenSettings> page;
    if (!listen.isEmpty()) {
        page = monitor::listenSettings(listen, tokenFile, &why);
        if (!page) {
            impc::say(impc::Severity::Error, why);
            return app::kExitUsage;
        }
    }
    QApplication application(argc, argv);
    return app::runWindow(application, {app::parametersOf(*station, *password), true}, page);
}

}  // namespace

int main(int argc, char** argv) {
    quietPlatformNotices();
    using Command = app::CommandLine::Command;
    const app::CommandLine line = app::parseCommandLine(argumentsOf(argc, argv));
    if (!line.error.isEmpty()) {
        impc::say(impc::Severity::Error, line.error);
        std::fprintf(stderr, "\n%s", app::usageText().toUtf8().constData());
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
            QCoreApplication application(argc, argv);
            return app::printJournal(line.day);
        }
        case Command::Reprint: {
            useOffscreenWithoutDisplay();
            QApplication application(argc, argv);
            return app::reprintFromCommandLine(line);
        }
        case Command::Preview: {
            useOffscreenWithoutDisplay();
            QApplication application(argc, argv);
            return app::previewFromCommandLine(line);
        }
        case Command::Station:
            app::catchTerminationEarly();
            return runStation(argc, argv, line);
        case Command::TestPrinter: {
            useOffscreenWithoutDisplay();
            QApplication application(argc, argv);
            return app::testPrinter(line.printer);
        }
        case Command::Window:
            break;
    }
    app::catchTerminationEarly();
    QApplication application(argc, argv);
    // Qt has taken its own options (-platform…) out of these by now.
    const QStringList parameters = app::unattendedParameters(application.arguments());
    app::hidePasswordArgument(argc, argv);
    return app::runWindow(application, {parameters, false});
}
