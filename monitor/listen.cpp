/*
 * Parses and checks the status server's settings. addressAndPort validates the listen text,
 * readTokenFile loads the reprint token, and listenSettings joins them, requiring a token whenever
 * the address is not loopback. Each failure returns nullopt and writes a Spanish reason through
 * why, which must not be null; success leaves why untouched.
 */
#include "listen.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace monitor {
namespace {

std::optional<ListenSettings> addressAndPort(const QString& listen, QString* why) {
    // The last colon splits host from port, so IPv6 keeps its inner colons: "[::1]:8631" gives
    // host "[::1]" and port "8631". With no colon, colon is -1 and the check below refuses it.
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    QString host = listen.left(colon).trimmed();
    const QString port = listen.mid(colon + 1).trimmed();
    if (colon < 0 || host.isEmpty() || port.isEmpty()) {
        *why = QStringLiteral("listen = %1: se espera dirección:puerto, p. ej. 127.0.0.1:8631")
                   .arg(listen);
        return std::nullopt;
    }
    const bool bracketed = host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed) host = host.mid(1, host.size() - 2);
    ListenSettings settings;
    // An IPv6 address without brackets would be ambiguous with its port.
    if (!settings.address.setAddress(host) ||
        (settings.address.protocol() == QAbstractSocket::IPv6Protocol) != bracketed) {
        *why =
            QStringLiteral("listen = %1: %2 no es una dirección IP (IPv4, o IPv6 entre corchetes)")
                .arg(listen, host);
        return std::nullopt;
    }
    bool numeric = false;
    const uint number = port.toUInt(&numeric);
    if (!numeric || number < 1 || number > 65535) {
        *why = QStringLiteral("listen = %1: el puerto debe ser un número de 1 a 65535").arg(listen);
        return std::nullopt;
    }
    settings.port = quint16(number);
    return settings;
}

std::optional<QByteArray> readTokenFile(const QString& path, QString* why) {
#ifdef Q_OS_UNIX
    // The path must name a regular file; a directory and a missing path get the same message. On
    // other systems only the read checks below apply.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("no existe el archivo del token %1").arg(path);
        return std::nullopt;
    }
    // Any group or other bit fails, even execute alone: 0640 and 0601 are refused, while 0600 and
    // 0700 pass. The message shows 0644 as "644".
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *why =
            QStringLiteral(
                "el archivo del token %1 lo pueden leer otros (permisos %2); "
                "déjelo solo para su dueño: chmod 600 %1")
                .arg(path, QStringLiteral("%1").arg(info.st_mode & 0777, 3, 8, QLatin1Char('0')));
        return std::nullopt;
    }
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no se puede leer el archivo del token %1: %2")
                   .arg(path, file.errorString());
        return std::nullopt;
    }
    // At most 4096 bytes are read. Trailing CR and LF are dropped, so a file ending in "\r\n"
    // gives the same token, but inner whitespace is kept.
    QByteArray token = file.read(4096);
    while (token.endsWith('\n') || token.endsWith('\r'))
        token.chop(1);
    if (token.isEmpty()) {
        *why = QStringLiteral("el archivo del token %1 está vacío").arg(path);
        return std::nullopt;
    }
    // Length counts characters of the decoded text rather than bytes, so accented letters count
    // once each.
    if (QString::fromUtf8(token).size() < kMinimumTokenLength) {
        *why = QStringLiteral(
                   "el token de %1 es corto: use al menos %2 caracteres, p. ej. "
                   "head -c 18 /dev/urandom | base64 > %1")
                   .arg(path, QString::number(kMinimumTokenLength));
        return std::nullopt;
    }
    return token;
}

}  // namespace

QString ListenSettings::text() const {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

std::optional<ListenSettings> listenSettings(const QString& listen, const QString& tokenFile,
                                             QString* why) {
    std::optional<ListenSettings> settings = addressAndPort(listen.trimmed(), why);
    if (!settings) return std::nullopt;
    // A missing token file is accepted only on loopback; the settings then carry an empty token.
    if (tokenFile.isEmpty()) {
        if (settings->loopback()) return settings;
        *why = QStringLiteral(
                   "listen = %1 abre la página a otros equipos: falta token_file, un archivo "
                   "con el token que pide la página, legible solo por su dueño")
                   .arg(listen.trimmed());
        return std::nullopt;
    }
    const std::optional<QByteArray> token = readTokenFile(tokenFile, why);
    if (!token) return std::nullopt;
    settings->token = *token;
    return settings;
}

}  // namespace monitor
