#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "app/backups.h"
#include "app/printcycle.h"
#include "app/queuelock.h"
#include "app/session.h"
#include "data/dataset.h"
#include "data/tfdm.h"
#include "engine/report.h"

namespace app {

// How a pass ended, besides its counts.
enum class PassEnd {
    Printed,     // it went through the pending orders (all, or up to a stop)
    NoPrefix,    // "Debe seleccionar el prefijo."
    NoFormat,    // "No se encontró el formato de impresión."
    QueueTaken,  // another copy of the program prints this queue
};

struct PassResult {
    PassEnd end = PassEnd::Printed;
    PassCounts counts;
    // Filled by whoever ran it: when, and why it broke off (empty: it did not).
    QDateTime started;
    QDateTime ended;
    QString failure;
    bool databaseFailed = false;  // the failure came from the database
};

// One pass of the print cycle and the reprints of journaled tickets: the
// format of the prefix, the queue lock, the pending orders and the work on
// each of them. Runs on the window's thread; messages go through
// data::showMessage, errors are thrown after the pass's line in the log.
class PassRunner {
public:
    // `stopRequested`: the program is asked to stop; the pass finishes the
    // order in hand and leaves the rest pending.
    PassRunner(data::Tfdm& fdm, engine::ReportSystem& report, Session& session,
               std::function<bool()> stopRequested);

    // The queue id is read through `queueId` at every use, as staff may
    // change the list meanwhile.
    PassResult run(const QString& prefix, const std::function<qint32()>& queueId);

    // Whether this program may print `station`'s queue, taking the lock when
    // it can; says why not (another copy, or no usable lock folder).
    bool holdsQueue(const Station& station);

    // A journaled ticket again, marked as a copy, on `printer` (empty: where
    // it went). Never a dialog, never a statement to the database.
    engine::JobResult reprint(qint64 entry, const QString& printer);

    // The window closes: the format and the ticket rows go.
    void closeSets() {
        CFormato.close();
        CImpfactura.close();
    }

    // Which printer takes a printer's tickets while it cannot print.
    void setBackups(BackupPrinters backups) { backups_ = std::move(backups); }
    // Where impresoras.cfg is looked for (read at the window's creation).
    void setInstallationDirectory(const QString& folder) { installationDirectory_ = folder; }
    // The printer the last pass's format maps to in impresoras.cfg; empty
    // when it names none (the job goes to the printer already chosen).
    QString mappedPrinter() const;

    // The sets a pass leaves behind, for whoever looks (tests).
    const data::DataSet& formatSet() const { return CFormato; }
    const data::DataSet& pendingOrders() const { return CRngfac; }
    const data::DataSet& ticketRows() const { return CImpfactura; }

private:
    bool loadFormat(const QString& prefix);
    PassCounts printPendingOrders(const Station& station,
                                  std::shared_ptr<const render::TicketFormat> format,
                                  const std::function<qint32()>& queueId);
    void settleMarkings(const Station& station, const QList<qint64>& pending);
    void sayJournalTrouble(const PassCounts& counts);
    void logPass(const Station& station, const PassCounts& counts, const QString& failure = {});

    data::Tfdm& fdm_;
    engine::ReportSystem& report_;
    Session& session_;
    std::function<bool()> stopRequested_;
    QString installationDirectory_;
    BackupPrinters backups_;
    QueueLock queueLock_;
    QSet<qint64> ordersNoted_;
    static constexpr int kQuietSummarySeconds = 3600;
    QString journalTrouble_;  // what was said of a journal that cannot be written
    QString lastPassLine_;
    QDateTime quietSince_;
    int quietPasses_ = 0;

    data::DataSet CFormato;
    data::DataSet CFormdatos;
    data::DataSet CFormlineas;
    data::DataSet CRngfac;
    data::DataSet CImpfactura;
    data::DataSet CBorrar;
};

}  // namespace app
