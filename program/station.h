#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// What a printing station is: where it connects and which queue of which
// prefix it prints. A service starts the program with a station file
// (/etc/impcomanda/<name>.conf), so the password is never on a command
// line: it lives in a file of its own that only the station's user can read.
struct StationFile {
    QString server;
    QString user;
    QString company;
    QString prefix;
    QString queue;
    QString passwordFile;
    // The status page, off unless given: "127.0.0.1:8631", and the file of
    // the token its reprints need (required for an address other than loopback).
    QString listen;
    QString tokenFile;
};

// "key = value" lines, '#' starting a comment; keys server, user, company,
// prefix, queue and password_file, and optionally listen and token_file. nullopt with the reason in
// `why` (in Spanish, naming the file and the line) when the file is unreadable, a key is unknown,
// repeated or missing.
std::optional<StationFile> readStationFile(const QString& path, QString* why);

// The password from its file, without the line end an editor leaves. Refused
// (nullopt, the reason in `why`) when the file is missing, not a plain file,
// or readable by its group or by others.
std::optional<QString> readPasswordFile(const QString& path, QString* why);

// The six parameters of the unattended start.
QStringList parametersOf(const StationFile& station, const QString& password);

}  // namespace app
