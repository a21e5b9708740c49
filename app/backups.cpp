/*
 * Builds the map from each printer to the printer that takes its tickets, from lines that name a
 * printer and its backup. Each line is checked against the printer list. A line is dropped and
 * reported when either name is missing from the list, when a printer names itself, or when the
 * pair would close a loop. Keys are lower-cased, so lookups ignore case. Stored backups keep the
 * list's own spelling.
 */
#include "backups.h"

namespace app {
namespace {

// Returns the list's own spelling of the name, and the first match when entries differ only in
// case.
std::optional<QString> listed(const QStringList& printers, const QString& name) {
    for (const QString& printer : printers)
        if (printer.compare(name, Qt::CaseInsensitive) == 0) return printer;
    return std::nullopt;
}

}  // namespace

BackupPrinters BackupPrinters::from(const QList<data::NamedAddress>& lines,
                                    const QStringList& printers, QStringList* problems) {
    BackupPrinters backups;
    for (const data::NamedAddress& line : lines) {
        const auto printer = listed(printers, line.name);
        const auto backup = listed(printers, line.address);
        const auto problem = [&](const QString& text) {
            problems->append(QStringLiteral("línea %1: %2").arg(line.line).arg(text));
        };
        // When both names are missing, only the printer name is reported.
        if (!printer || !backup) {
            problem(QStringLiteral("la impresora %1 no está en la lista de impresoras")
                        .arg(printer ? line.address : line.name));
        } else if (printer->compare(*backup, Qt::CaseInsensitive) == 0) {
            problem(QStringLiteral("%1 no puede ser su propio respaldo").arg(*printer));
        } else if (backups.reaches(*backup, *printer)) {
            problem(QStringLiteral("%1 como respaldo de %2 cerraría un círculo")
                        .arg(*backup, *printer));
        } else {
            // QHash::insert replaces the value, so a later line for the same printer overrides an
            // earlier one.
            backups.next_.insert(printer->toLower(), *backup);
        }
    }
    return backups;
}

std::optional<QString> BackupPrinters::backupOf(const QString& printer) const {
    const auto it = next_.constFind(printer.toLower());
    if (it == next_.cend()) return std::nullopt;
    return *it;
}

// Following the chain from `from` arrives at `to`.
bool BackupPrinters::reaches(const QString& from, const QString& to) const {
    std::optional<QString> at = from;
    // Stops after size+1 steps, so the walk ends even if the map held a loop.
    for (qsizetype steps = 0; at && steps <= next_.size(); ++steps) {
        if (at->compare(to, Qt::CaseInsensitive) == 0) return true;
        at = backupOf(*at);
    }
    return false;
}

}  // namespace app
