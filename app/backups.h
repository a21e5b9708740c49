#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "data/configfiles.h"

namespace app {

// Which printer takes a printer's tickets while it cannot print (out of
// paper, cover open, offline, a stopped CUPS queue…), as respaldos.cfg says:
// "Cocina,Barra" and "Barra,PDF" make the chain Cocina → Barra → PDF. Names
// are those of the printer list, compared without regard to case.
class BackupPrinters {
public:
    BackupPrinters() = default;

    // The file's lines checked against the printer list: a line naming a
    // printer that is not in it, a printer as its own backup, or one that
    // closes a loop goes to `problems` as "línea N: …" and is left out.
    static BackupPrinters from(const QList<data::NamedAddress>& lines, const QStringList& printers,
                               QStringList* problems);

    // The printer that takes `printer`'s tickets; nullopt when none does.
    std::optional<QString> backupOf(const QString& printer) const;
    bool isEmpty() const { return next_.isEmpty(); }

private:
    bool reaches(const QString& from, const QString& to) const;

    QHash<QString, QString> next_;  // lower-cased printer → backup as listed
};

}  // namespace app
