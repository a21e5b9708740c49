#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The small text files of the installation directory.
namespace data {

// SERVIDORES.cfg: one server folder per line. CR LF, LF and a lone CR each end a
// line; empty and repeated lines stay; a last line without a line end is kept.
// A line longer than 255 characters is kept whole.
QStringList parseServerList(const QByteArray& bytes);
QStringList readServerList(const QString& path);  // missing/unreadable file: empty

// impresoras.cfg: "key,printer name" lines. The first line that contains key +
// "," anywhere and has text after it gives that text, untrimmed. Empty if none.
QString findPrinterName(const QByteArray& bytes, const QString& key);

// termicas.cfg: "name,uri" lines, one direct printer each (CR LF or LF; a last
// line without an end is kept; blank lines are skipped). Name and address are
// trimmed. A line without a comma or with an empty side, or one that repeats
// a name, goes to `problems` as "línea N: …" and is left out.
struct NamedAddress {
    int line = 0;
    QString name;
    QString address;
};
QList<NamedAddress> parseThermalList(const QByteArray& bytes, QStringList* problems);

// respaldos.cfg: "printer,backup" lines, as termicas.cfg (name: the printer,
// address: its backup); a printer gets one backup.
QList<NamedAddress> parseBackupList(const QByteArray& bytes, QStringList* problems);

// Text of the shop's files: UTF-8 when it is valid UTF-8, else the Windows code page.
QString decodeShopText(const QByteArray& bytes);

}  // namespace data
