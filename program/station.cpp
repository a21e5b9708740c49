/*
 * Reads a station's "key = value" file into a StationFile, and the station's password from its own
 * file, which must be a plain file private to its owner. parametersOf then lays those values out
 * in the order of the unattended start. Each reader stops at the first problem it meets and
 * returns nullopt, with a reason in Spanish written through `why`.
 */
#include "station.h"

#include <sys/stat.h>

#include <QFile>
#include <QHash>

namespace app {
namespace {

// The return statement below picks each field by its index in this list, so reordering these keys
// reorders the StationFile fields. All six must have a non-empty value.
const QStringList kKeys{QStringLiteral("server"),  QStringLiteral("user"),
                        QStringLiteral("company"), QStringLiteral("prefix"),
                        QStringLiteral("queue"),   QStringLiteral("password_file")};
// These keys may be absent or left empty; either way they come back as empty strings.
const QStringList kOptionalKeys{QStringLiteral("listen"), QStringLiteral("token_file")};

}  // namespace

std::optional<StationFile> readStationFile(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no se puede leer el archivo de estación %1: %2")
                   .arg(path, file.errorString());
        return std::nullopt;
    }
    QHash<QString, QString> values;
    int number = 0;
    // The content is split on '\n' only; a '\r' left by a CRLF file is removed by trimmed().
    // `number` counts every line, blank and comment lines included, so an error names the file's
    // real line.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        // Everything from the first '#' on is dropped, so a value can never contain '#': "queue =
        // 3 # barra" reads as "queue = 3".
        const QString line = QString::fromUtf8(raw).section(u'#', 0, 0).trimmed();
        if (line.isEmpty()) continue;
        const QString key = line.section(u'=', 0, 0).trimmed();
        const bool known = kKeys.contains(key) || kOptionalKeys.contains(key);
        // A single rejection covers three cases: a line without '=', an unknown key, or a key
        // already seen. For example, a second "user = x" fails at its own line number.
        if (!line.contains(u'=') || !known || values.contains(key)) {
            *why = QStringLiteral("%1, línea %2: se espera una de %3, una vez, como clave = valor")
                       .arg(path)
                       .arg(number)
                       .arg((kKeys + kOptionalKeys).join(QStringLiteral(", ")));
            return std::nullopt;
        }
        // section(u'=', 1) keeps everything after the first '=', so a value may itself contain
        // '=': "token_file = a=b" gives "a=b".
        values.insert(key, line.section(u'=', 1).trimmed());
    }
    // A required key written with nothing after the '=' counts as missing.
    for (const QString& key : kKeys) {
        if (values.value(key).isEmpty()) {
            *why = QStringLiteral("%1: falta %2").arg(path, key);
            return std::nullopt;
        }
    }
    return StationFile{values.value(kKeys[0]),         values.value(kKeys[1]),
                       values.value(kKeys[2]),         values.value(kKeys[3]),
                       values.value(kKeys[4]),         values.value(kKeys[5]),
                       values.value(kOptionalKeys[0]), values.value(kOptionalKeys[1])};
}

std::optional<QString> readPasswordFile(const QString& path, QString* why) {
    // stat runs before opening the file, so a missing path or something other than a regular file
    // is refused before any byte is read.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("no existe el archivo de clave %1").arg(path);
        return std::nullopt;
    }
    // Any group or other bit refuses the file, even execute alone. The reason shows the mode as
    // three octal digits, so 0640 prints as "640".
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *why = QStringLiteral(
                   "el archivo de clave %1 lo pueden leer otros (permisos %2); "
                   "déjelo solo para su dueño: chmod 600 %1")
                   .arg(path)
                   .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no se puede leer el archivo de clave %1: %2")
                   .arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray password = file.readAll();
    // Only trailing CR and LF are removed; any other trailing whitespace stays in the password.
    // "secreto\r\n" becomes "secreto".
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    // A file holding nothing but line ends ends up empty here and is refused.
    if (password.isEmpty()) {
        *why = QStringLiteral("el archivo de clave %1 está vacío").arg(path);
        return std::nullopt;
    }
    return QString::fromUtf8(password);
}

// The order is server, user, password, company, prefix, queue. StationWatch reads indices 0, 3, 4
// and 5 from this list, so the two must agree.
QStringList parametersOf(const StationFile& station, const QString& password) {
    return {station.server, station.user, password, station.company, station.prefix, station.queue};
}

}  // namespace app
