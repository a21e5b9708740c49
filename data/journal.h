#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace data {

// One ticket job as the journal keeps it.
struct JournalEntry {
    enum class Kind { Print, Reprint };
    // Delivering: drawn and being handed to its destination; if the program
    // died there, whether it came out depends on that destination.
    enum class Outcome { Started, Delivering, Printed, Cancelled, Failed };

    qint64 id = 0;
    Kind kind = Kind::Print;
    QDateTime started;
    QDateTime ended;
    QString server;  // server folder and company of the connection it came from
    QString company;
    QString prefix;
    qint32 queue = 0;
    qint64 orderId = 0;
    QString orderNumber;
    QString printer;
    QString destination;  // where it was handed over: the PDF file's path, or the printer
    int pages = 0;
    Outcome outcome = Outcome::Started;
    QString error;
    std::optional<bool> marked;  // unset until its marking statement ran (or was not needed)
    QString items;               // the ITEM values the ticket showed, as the marking names them
    QByteArray ticket;           // what it was drawn from, to draw it again
    qint64 reprintOf = 0;
};

QString outcomeName(JournalEntry::Outcome outcome);

// The station's own record of every ticket, beside a plain text log: a local
// SQLite database that outlives crashes and power cuts (WAL; outcomes are
// written synchronously), and one log file a day. Unattended kitchens read
// these, not boxes on a screen. Closed, every call does nothing: printing
// never depends on the journal being writable.
class Journal {
public:
    Journal();
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // $IMPCOMANDA_DATA_DIR, else the user's XDG data folder for the program.
    static QString defaultFolder();
    // $IMPCOMANDA_JOURNAL_DAYS, else 14.
    static int defaultKeepDays();

    // Opens (creating) the journal in `folder` and prunes what is older than
    // `keepDays`; false with lastError() when it cannot.
    bool open(const QString& folder, int keepDays);
    void close();
    bool isOpen() const { return open_; }
    QString folder() const { return folder_; }
    QString lastError() const { return lastError_; }

    // Recorded before the job starts; returns its id (0 when closed).
    qint64 jobStarted(const JournalEntry& entry);
    // How it ended; written synchronously, since a ticket that came out must
    // never be printed again because the record of it was lost.
    // About to hand the job over to `destination`; written synchronously.
    void jobDelivering(qint64 id, const QString& destination);
    // `ticket`, when given, replaces what was recorded at the start: drawing
    // adds the audit answers and the times the headers showed.
    // `synchronous` may be false when the delivery record already proves the
    // outcome (a PDF file that exists came out).
    void jobEnded(qint64 id, JournalEntry::Outcome outcome, const QString& printer, int pages,
                  const QString& error = {}, const QByteArray& ticket = {},
                  bool synchronous = true);
    void markingDone(qint64 id, bool marked);

    // The newest ticket of the order today on this queue, when it came out
    // (printed, or killed while being delivered). Whether its marking then
    // happened is in the entry, for the caller to decide whether the pending
    // order is only marked or printed again.
    std::optional<JournalEntry> lastTicket(const QString& server, const QString& company,
                                           qint32 queue, qint64 orderId);
    // The jobs of one day, newest first.
    QList<JournalEntry> jobsOf(const QDate& day);
    std::optional<JournalEntry> entry(qint64 id);
    // The newest printed ticket of an order (of one queue, when given).
    std::optional<JournalEntry> latestPrinted(qint64 orderId, std::optional<qint32> queue = {});

    // A message shown to the user or an error, with the time: in the journal
    // and in the log.
    void message(const QString& kind, const QString& text);
    // One line of the plain text log of the day.
    void log(const QString& line);
    // The log file of a day.
    QString logFile(const QDate& day) const;

private:
    void createSchema();
    void prune(int keepDays);
    bool exec(const QString& statement);

    QString connectionName_;
    QString folder_;
    QString lastError_;
    bool open_ = false;
    int keepDays_ = 14;
    QDate prunedOn_;
};

}  // namespace data
