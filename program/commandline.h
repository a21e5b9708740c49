#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// The unattended start's parameters: the words after the program name, an
// empty argument taking no position. Six or more switch the unattended start on.
QStringList unattendedParameters(const QStringList& arguments);

// Overwrites the password (the third parameter) in the process's own argument
// memory, so that it cannot be read from the process list once the program
// has taken it.
void hidePasswordArgument(int argc, char** argv);

// What the command line asks for. Options start with "--"; a server folder
// never does, so the positional start keeps working exactly as it always did.
struct CommandLine {
    enum class Command { Window, Help, Version, Journal, Reprint, TestPrinter, Station, Preview };

    Command command = Command::Window;
    QStringList parameters;  // Window: the unattended start's parameters, if any
    QDate day;               // Journal
    qint64 order = 0;        // Reprint
    std::optional<qint32> queue;
    QString printer;    // Reprint: another printer; TestPrinter: the printer
    QString station;    // Station, Preview: the station file
    QString listen;     // Station: where the status page listens (over the file's)
    QString tokenFile;  // Station: the token file of its reprints
    // Preview: the prefix, the order (0: sample rows), where the drawings go,
    // and the connection when no station file gives it.
    QString prefix;
    QString out;
    QString server;
    QString user;
    QString company;
    QString passwordFile;
    QString error;  // not empty: the command line is wrong, and this says why
};

CommandLine parseCommandLine(const QStringList& arguments);

// What --help prints.
QString usageText();

// Exit codes other than 0.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitQueueTaken = 3;

}  // namespace app
