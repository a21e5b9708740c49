#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace data {

// One ticket job as the journal keeps it.
struct JournalEntry {
    enum class Kind { Print, Reprint };
    // Started: a record of the journal's earlier layout, made before drawing.
    // Delivering: drawn and being handed to its destination; if the program
    // died there, whether it came out depends on that destination.
    enum class Outcome { Started, Delivering, Printed, Cancelled, Failed };

    qint64 id = 0;
    Kind kind = Kind::Print;
    QDateTime started;  // when its ticket was gathered; now when unset
    QDateTime ended;
    QString server;  // server folder and company of the connection it came from
    QString company;
    QString prefix;
    qint32 queue = 0;
    qint64 orderId = 0;
    QString orderNumber;
    QString printerAsked;  // impresoras.cfg's printer for the format, or the one chosen
    QString printer;       // the printer it went to
    QString backupCause;   // why `printer` is not `printerAsked`; empty when it is
    QString destination;   // where it was handed over: the PDF file's path, or the printer
    int pages = 0;
    Outcome outcome = Outcome::Started;
    QString error;
    std::optional<bool> marked;  // unset until its marking statement ran (or was not needed)
    QString items;               // the ITEM values the ticket showed, as the marking names them
    QByteArray rowsHash;         // of the rows IMPR_COMANDA gave for it
    QByteArray ticket;           // what it was drawn from, without its format
    QByteArray formatHash;       // its format, kept once in the journal (formatBody)
    qint64 reprintOf = 0;
};

QString outcomeName(JournalEntry::Outcome outcome);

// What a write to the journal did: done, or why not.
struct JournalWrite {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
};

// How far a record must have gone when the write returns.
enum class Durability {
    Process,  // the operating system has it: a killed program never loses it
    Disk,     // on the disk: a power cut does not lose it either
};

// The station's own record of every ticket, beside a plain text log: a local
// SQLite database that outlives crashes (WAL) and one log file a day.
// Unattended kitchens read these, not boxes on a screen. Printing never
// depends on the journal being writable, but every write says whether it
// was done, so that a failing journal is told, never silent.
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

    // Opens (creating, or bringing an earlier layout up to date) the journal
    // in `folder` and prunes what is older than `keepDays`; false with
    // lastError() when it cannot.
    bool open(const QString& folder, int keepDays);
    void close();
    bool isOpen() const { return open_; }
    QString folder() const { return folder_; }
    // The last write's failure, or why the journal could not open.
    QString lastError() const { return lastError_; }

    // The job as it stands. The first call inserts its row, with its ticket
    // and, when the journal does not have entry.formatHash yet, the format
    // `formatBody` holds; it sets entry.id. Later calls write its outcome,
    // printers, destination, pages and error. A job is recorded once it is
    // handed over (or once it ended without that): nothing while it is drawn.
    JournalWrite saveJob(JournalEntry& entry, const QByteArray& formatBody = {},
                         Durability durability = Durability::Process);
    JournalWrite markingDone(qint64 id, bool marked);
    // A format the journal keeps, by its hash.
    std::optional<QByteArray> formatBody(const QByteArray& hash);

    // The newest ticket of the order today on this queue, when it came out
    // (printed, or killed while being delivered). Whether its marking then
    // happened is in the entry, for the caller to decide whether the pending
    // order is only marked or printed again.
    std::optional<JournalEntry> lastTicket(const QString& server, const QString& company,
                                           qint32 queue, qint64 orderId);
    // Today's tickets of this queue that came out (printed) and whose
    // marking the database never acknowledged, each the newest of its order:
    // a marking whose commit failed may still have taken, and only whether
    // the order is pending again tells.
    QList<JournalEntry> unsettledTickets(const QString& server, const QString& company,
                                         qint32 queue);
    // The jobs of one day, newest first.
    QList<JournalEntry> jobsOf(const QDate& day);
    std::optional<JournalEntry> entry(qint64 id);
    // The newest printed ticket of an order (of one queue, when given).
    std::optional<JournalEntry> latestPrinted(qint64 orderId, std::optional<qint32> queue = {});

    // A message shown to the user or an error, with the time: in the journal
    // and in the log.
    JournalWrite message(const QString& kind, const QString& text);
    // One line of the plain text log of the day.
    JournalWrite log(const QString& line);
    // The log file of a day.
    QString logFile(const QDate& day) const;

private:
    struct Statements;

    void createSchema();
    void addMissingColumns();
    void prune(int keepDays);
    bool exec(const QString& statement);
    bool setDurability(Durability durability);
    bool insertJob(JournalEntry& entry, const QByteArray& formatBody);
    bool updateJob(const JournalEntry& entry);
    bool storeFormat(const QByteArray& hash, const QByteArray& body);
    JournalWrite failed();

    QString connectionName_;
    QString folder_;
    QString lastError_;
    bool open_ = false;
    int keepDays_ = 14;
    QDate prunedOn_;
    std::optional<Durability> durability_;
    QSet<QByteArray> storedFormats_;  // hashes known to be in the formats table
    std::unique_ptr<Statements> statements_;
    std::unique_ptr<QFile> log_;  // the log file of logDay_, open
    QDate logDay_;
};

}  // namespace data
