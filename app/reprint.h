#pragma once

#include <QList>
#include <QString>

#include "data/journal.h"
#include "data/tfdm.h"
#include "engine/report.h"

namespace app {

// An entry's outcome as staff read it: "impreso", "reimpreso", "falló"...
QString outcomeText(const data::JournalEntry& entry);

// The journal of a day as text, one line a job, oldest first: what
// `impcomanda --journal` prints.
QString journalText(const QList<data::JournalEntry>& newestFirst);

// Prints a journaled ticket again from what it was drawn from, marked
// "COPIA" with the time of the reprint, on `printer` (empty: the printer it
// went to). Journaled as a reprint; the database is never touched, so no
// flag changes. Throws impc::Error when it cannot print.
engine::JobResult reprint(data::Tfdm& fdm, engine::ReportSystem& report,
                          const data::JournalEntry& original, const QString& printer = {});

}  // namespace app
