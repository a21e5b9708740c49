/*
 * Keeps a local SQLite journal of print jobs, their ticket data, shared format bodies and
 * messages, plus one text log file per day, all in one folder. open() creates the folder, opens a
 * connection under this object's own name in WAL mode, creates or extends the schema, prepares the
 * repeated statements and prunes old data. The saving and querying methods return a failure or
 * nothing while the journal is closed. saveJob() inserts an entry while its id is 0 and updates it
 * afterwards; each format body is stored once by hash, in the same commit as its first job. The
 * read methods rebuild JournalEntry values from one positional column list, and log() prunes again
 * whenever the date changes.
 */
#include "journal.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

#include "clock.h"

namespace data {
namespace {

// Days of jobs, messages and log files kept when IMPCOMANDA_JOURNAL_DAYS gives no usable value.
constexpr int kDefaultKeepDays = 14;
const QString kDatabaseFile = QStringLiteral("journal.sqlite");
// Fixed-width, largest unit first, so comparing two stamps as text gives their time order. The
// started >= ? filters and pruning depend on this.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Any kind other than Reprint is stored as print; entryOf reads back the same two words.
QString kindName(JournalEntry::Kind kind) {
    return kind == JournalEntry::Kind::Reprint ? QStringLiteral("reprint")
                                               : QStringLiteral("print");
}

// Inverse of outcomeName. The text started, and any unknown text, map to Started.
JournalEntry::Outcome outcomeFromName(const QString& name) {
    for (auto outcome : {JournalEntry::Outcome::Delivering, JournalEntry::Outcome::Printed,
                         JournalEntry::Outcome::Cancelled, JournalEntry::Outcome::Failed})
        if (outcomeName(outcome) == name) return outcome;
    return JournalEntry::Outcome::Started;
}

QString stamp(const QDateTime& moment) {
    return moment.toString(kTimeFormat);
}

// Midnight of the day as a stamp: the lower bound of the daily queries and of pruning.
QString dayStart(const QDate& day) {
    return stamp(day.startOfDay());
}

// entryOf reads these by position, so this order and entryOf's indexes must change together.
const char* const kColumns =
    "id, kind, started, ended, server, company, prefix, queue, order_id, order_number, printer, "
    "pages, outcome, error, marked, items, ticket, reprint_of, destination, printer_asked, "
    "backup_cause, rows_hash, format_hash";

// Columns a journal of an earlier layout lacks, with their types.
const char* const kLaterColumns[][2] = {
    {"destination", "TEXT"}, {"printer_asked", "TEXT"}, {"backup_cause", "TEXT"},
    {"rows_hash", "TEXT"},   {"format_hash", "TEXT"},
};

// An empty text is bound as a typed NULL, so unset fields are NULL in SQL and read back as empty
// strings.
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Hashes go in as Latin-1 text, and entryOf turns them back with toLatin1.
QVariant bytesAsText(const QByteArray& bytes) {
    return textOrNull(QString::fromLatin1(bytes));
}

// Expects a row selected with kColumns. A NULL ended leaves an invalid QDateTime, a NULL marked
// leaves `marked` unset, and a NULL reprint_of reads as 0.
JournalEntry entryOf(const QSqlQuery& row) {
    JournalEntry e;
    e.id = row.value(0).toLongLong();
    e.kind = row.value(1).toString() == QLatin1String("reprint") ? JournalEntry::Kind::Reprint
                                                                 : JournalEntry::Kind::Print;
    e.started = QDateTime::fromString(row.value(2).toString(), kTimeFormat);
    e.ended = QDateTime::fromString(row.value(3).toString(), kTimeFormat);
    e.server = row.value(4).toString();
    e.company = row.value(5).toString();
    e.prefix = row.value(6).toString();
    e.queue = row.value(7).toInt();
    e.orderId = row.value(8).toLongLong();
    e.orderNumber = row.value(9).toString();
    e.printer = row.value(10).toString();
    e.pages = row.value(11).toInt();
    e.outcome = outcomeFromName(row.value(12).toString());
    e.error = row.value(13).toString();
    if (!row.value(14).isNull()) e.marked = row.value(14).toInt() != 0;
    e.items = row.value(15).toString();
    e.ticket = row.value(16).toByteArray();
    e.reprintOf = row.value(17).toLongLong();
    e.destination = row.value(18).toString();
    e.printerAsked = row.value(19).toString();
    e.backupCause = row.value(20).toString();
    e.rowsHash = row.value(21).toString().toLatin1();
    e.formatHash = row.value(22).toString().toLatin1();
    return e;
}

}  // namespace

QString outcomeName(JournalEntry::Outcome outcome) {
    switch (outcome) {
        case JournalEntry::Outcome::Delivering:
            return QStringLiteral("delivering");
        case JournalEntry::Outcome::Printed:
            return QStringLiteral("printed");
        case JournalEntry::Outcome::Cancelled:
            return QStringLiteral("cancelled");
        case JournalEntry::Outcome::Failed:
            return QStringLiteral("failed");
        case JournalEntry::Outcome::Started:
            break;
    }
    return QStringLiteral("started");
}

// The statements every ticket sends, prepared once per opening.
struct Journal::Statements {
    // Each query is bound to the journal's connection. close() drops them before closing it.
    explicit Statements(const QSqlDatabase& db)
        : insertJob(db), updateJob(db), markJob(db), insertFormat(db), lastTicket(db) {}
    // All five must prepare for open() to succeed. Callers bind values positionally, in the order
    // of the placeholders, and exec() consumes them.
    bool prepare() {
        return insertJob.prepare(QStringLiteral(
                   "INSERT INTO jobs (kind, started, ended, server, company, prefix, queue, "
                   "order_id, order_number, printer_asked, printer, backup_cause, destination, "
                   "pages, outcome, error, items, rows_hash, ticket, format_hash, reprint_of) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) &&
               updateJob.prepare(QStringLiteral(
                   "UPDATE jobs SET ended = ?, printer_asked = ?, printer = ?, backup_cause = ?, "
                   "destination = ?, pages = ?, outcome = ?, error = ? WHERE id = ?")) &&
               markJob.prepare(QStringLiteral("UPDATE jobs SET marked = ? WHERE id = ?")) &&
               insertFormat.prepare(QStringLiteral(
                   "INSERT OR IGNORE INTO formats (hash, stored, body) VALUES (?, ?, ?)")) &&
               // Only the newest ticket of the order counts: an older one was
               // followed by another ticket.
               lastTicket.prepare(
                   QStringLiteral("SELECT %1 FROM jobs WHERE order_id = ? AND queue = ? AND "
                                  "company = ? AND server = ? AND kind = 'print' AND started >= ? "
                                  "ORDER BY id DESC LIMIT 1")
                       .arg(QLatin1String(kColumns)));
    }
    QSqlQuery insertJob;
    QSqlQuery updateJob;
    QSqlQuery markJob;
    QSqlQuery insertFormat;
    QSqlQuery lastTicket;  // asked for every pending order
};

// A counter shared by the whole process gives every Journal its own connection name, so two
// journals never share a connection.
Journal::Journal() {
    static QAtomicInt counter;
    connectionName_ = QStringLiteral("impc-journal-%1").arg(counter.fetchAndAddRelaxed(1));
}

// close() first drops the prepared queries and the connection's use, so removeDatabase finds
// nothing still open on it.
Journal::~Journal() {
    close();
    QSqlDatabase::removeDatabase(connectionName_);
}

// A non-empty environment variable wins; otherwise a folder under the user's generic data
// location.
QString Journal::defaultFolder() {
    const QString fromEnvironment = qEnvironmentVariable("IMPCOMANDA_DATA_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/impcomanda");
}

// A missing, non-numeric, zero or negative value falls back to kDefaultKeepDays.
int Journal::defaultKeepDays() {
    bool ok = false;
    const int days = qEnvironmentVariableIntValue("IMPCOMANDA_JOURNAL_DAYS", &ok);
    return ok && days > 0 ? days : kDefaultKeepDays;
}

// Reopening is allowed: close() runs first. On each failure lastError_ names the cause and false
// is returned; failures after the connection opened also close it.
bool Journal::open(const QString& folder, int keepDays) {
    close();
    folder_ = folder;
    if (!QDir().mkpath(folder)) {
        lastError_ = QStringLiteral("No se puede crear la carpeta del diario \"%1\"").arg(folder);
        return false;
    }
    // A second open() of the same object reuses the connection it registered earlier instead of
    // adding another one under the same name.
    QSqlDatabase db = QSqlDatabase::contains(connectionName_)
                          ? QSqlDatabase::database(connectionName_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    if (!db.isValid()) {
        lastError_ = QStringLiteral("No está instalado el controlador QSQLITE de Qt.");
        return false;
    }
    db.setDatabaseName(QDir(folder).filePath(kDatabaseFile));
    // Several stations of one machine may share the folder; wait for each other.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        lastError_ = QStringLiteral("No se pudo abrir el diario \"%1\": %2")
                         .arg(db.databaseName(), db.lastError().text());
        return false;
    }
    open_ = true;
    durability_.reset();
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !setDurability(Durability::Process)) {
        close();
        return false;
    }
    // Schema statements ignore their results. A missing table then shows up as a failure to
    // prepare below.
    createSchema();
    statements_ = std::make_unique<Statements>(db);
    if (!statements_->prepare()) {
        lastError_ = QStringLiteral("No se pudo preparar el diario \"%1\": %2")
                         .arg(db.databaseName(), statements_->insertJob.lastError().text());
        close();
        return false;
    }
    // Kept for log(), which prunes again when the day changes.
    keepDays_ = keepDays;
    prune(keepDays);
    // Prune errors are not checked, so the journal stays open whatever they are.
    return open_;
}

// The statements, log file and stored-hash cache are dropped even when the journal was never
// opened.
void Journal::close() {
    statements_.reset();
    log_.reset();
    storedFormats_.clear();
    if (!open_) return;
    QSqlDatabase::database(connectionName_, false).close();
    open_ = false;
}

// Runs on the named connection without opening it; a failure goes to lastError_ for failed().
bool Journal::exec(const QString& statement) {
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (query.exec(statement)) return true;
    lastError_ = query.lastError().text();
    return false;
}

// A closed journal with no recorded error still reports a reason.
JournalWrite Journal::failed() {
    if (!open_ && lastError_.isEmpty())
        return JournalWrite{false, QStringLiteral("El diario no está abierto")};
    return JournalWrite{false, lastError_};
}

// In WAL mode NORMAL commits reach the operating system at once and the disk
// at the next checkpoint; FULL waits for the disk at every commit.
bool Journal::setDurability(Durability durability) {
    if (durability_ == durability) return true;
    const bool set =
        exec(durability == Durability::Disk ? QStringLiteral("PRAGMA synchronous=FULL")
                                            : QStringLiteral("PRAGMA synchronous=NORMAL"));
    if (set) durability_ = durability;
    return set;
}

// Everything is created only if absent, so reopening keeps the rows. Older jobs tables gain the
// later columns before the indexes are built.
void Journal::createSchema() {
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS jobs ("
        " id INTEGER PRIMARY KEY,"
        " kind TEXT NOT NULL,"     // print | reprint
        " started TEXT NOT NULL,"  // local time, yyyy-MM-ddTHH:mm:ss.zzz
        " ended TEXT,"
        " server TEXT NOT NULL, company TEXT NOT NULL, prefix TEXT NOT NULL,"
        " queue INTEGER NOT NULL, order_id INTEGER NOT NULL, order_number TEXT,"
        " printer TEXT,"  // the printer it went to
        " pages INTEGER,"
        " outcome TEXT NOT NULL,"  // delivering | printed | cancelled | failed (started: earlier)
        " destination TEXT,"       // the PDF file or the printer it was handed to
        " error TEXT,"
        " marked INTEGER,"        // NULL: marking not run (yet); 1 done; 0 failed
        " items TEXT,"            // ITEM values the ticket showed
        " ticket BLOB NOT NULL,"  // the rows and values it was drawn from, without the format
        " reprint_of INTEGER,"
        " printer_asked TEXT,"   // the printer impresoras.cfg named, or the one chosen
        " backup_cause TEXT,"    // why it went to another printer
        " rows_hash TEXT,"       // of the rows IMPR_COMANDA gave
        " format_hash TEXT)"));  // formats.hash; NULL: the ticket holds its format
    addMissingColumns();
    exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS jobs_order ON jobs (order_id, queue, company, server)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS jobs_started ON jobs (started)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS formats (hash TEXT PRIMARY KEY,"
                       " stored TEXT NOT NULL, body BLOB NOT NULL)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY,"
                       " at TEXT NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL)"));
}

// A journal written by an earlier version keeps its rows and gains the columns.
void Journal::addMissingColumns() {
    QSqlQuery columns(QSqlDatabase::database(connectionName_, false));
    QSet<QString> present;
    if (columns.exec(QStringLiteral("PRAGMA table_info(jobs)")))
        while (columns.next())
            present.insert(columns.value(1).toString());
    for (const auto& [name, type] : kLaterColumns)
        if (!present.contains(QLatin1String(name)))
            exec(QStringLiteral("ALTER TABLE jobs ADD COLUMN %1 %2")
                     .arg(QLatin1String(name), QLatin1String(type)));
}

// Deletes jobs and messages from before the cutoff, then formats no remaining job refers to, then
// log files named for earlier days. Example: keepDays 14 on the 20th keeps everything from
// midnight of the 6th onward.
void Journal::prune(int keepDays) {
    prunedOn_ = clock::now().date();
    const QDate firstKept = prunedOn_.addDays(-keepDays);
    for (const char* table : {"jobs", "messages"}) {
        QSqlQuery query(QSqlDatabase::database(connectionName_, false));
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 < ?")
                          .arg(QLatin1String(table),
                               QLatin1String(qstrcmp(table, "jobs") ? "at" : "started")));
        query.addBindValue(dayStart(firstKept));
        query.exec();
    }
    exec(
        QStringLiteral("DELETE FROM formats WHERE hash NOT IN "
                       "(SELECT format_hash FROM jobs WHERE format_hash IS NOT NULL)"));
    // Formats may just have been deleted, so the cache of stored hashes is forgotten. The next job
    // with such a hash writes its format again.
    storedFormats_.clear();
    const QDir dir(folder_);
    for (const QString& name : dir.entryList({QStringLiteral("impcomanda-*.log")}, QDir::Files)) {
        // The date starts after the 11 characters of impcomanda- in the name. Files without a
        // valid date there are kept.
        const QDate day = QDate::fromString(name.mid(11, 10), Qt::ISODate);
        if (day.isValid() && day < firstKept) QFile::remove(dir.filePath(name));
    }
}

// ended is stamped with the current time unless the job is still delivering, so a finished outcome
// always carries its end. Durability::Disk makes this commit wait for the disk, and Process lets
// it wait only for the operating system.
JournalWrite Journal::saveJob(JournalEntry& entry, const QByteArray& formatBody,
                              Durability durability) {
    if (!open_) return failed();
    if (!setDurability(durability)) return failed();
    if (entry.outcome != JournalEntry::Outcome::Delivering) entry.ended = clock::now();
    const bool saved = entry.id == 0 ? insertJob(entry, formatBody) : updateJob(entry);
    return saved ? JournalWrite{} : failed();
}

bool Journal::insertJob(JournalEntry& e, const QByteArray& formatBody) {
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    // A format is written only when both a hash and a body are given and this object has not
    // stored that hash since it last opened or pruned.
    const bool newFormat =
        !e.formatHash.isEmpty() && !formatBody.isEmpty() && !storedFormats_.contains(e.formatHash);
    // The format and the first ticket drawn from it are one commit.
    if (newFormat && !db.transaction()) {
        lastError_ = db.lastError().text();
        return false;
    }
    if (newFormat && !storeFormat(e.formatHash, formatBody)) {
        db.rollback();
        return false;
    }
    // Entries that set no start time start now.
    if (!e.started.isValid()) e.started = clock::now();
    QSqlQuery& insert = statements_->insertJob;
    // One value per column of the INSERT, in the same order. A reprintOf of 0 binds NULL.
    for (const QVariant& value :
         {QVariant(kindName(e.kind)),
          QVariant(stamp(e.started)),
          e.ended.isValid() ? QVariant(stamp(e.ended)) : QVariant(QMetaType(QMetaType::QString)),
          QVariant(e.server),
          QVariant(e.company),
          QVariant(e.prefix),
          QVariant(e.queue),
          QVariant(e.orderId),
          QVariant(e.orderNumber),
          textOrNull(e.printerAsked),
          QVariant(e.printer),
          textOrNull(e.backupCause),
          textOrNull(e.destination),
          QVariant(e.pages),
          QVariant(outcomeName(e.outcome)),
          textOrNull(e.error),
          QVariant(e.items),
          bytesAsText(e.rowsHash),
          QVariant(e.ticket),
          bytesAsText(e.formatHash),
          e.reprintOf ? QVariant(e.reprintOf) : QVariant()})
        insert.addBindValue(value);
    const bool inserted = insert.exec();
    if (!inserted) lastError_ = insert.lastError().text();
    // When a transaction is open, a failed insert also rolls back the format written above.
    if (newFormat && !inserted) db.rollback();
    if (newFormat && inserted && !db.commit()) {
        lastError_ = db.lastError().text();
        return false;
    }
    if (!inserted) return false;
    // The hash is remembered only after the commit, so a rolled-back format is written again with
    // the next job.
    if (newFormat) storedFormats_.insert(e.formatHash);
    // The new row id goes back into the entry, so the next saveJob updates this row instead of
    // inserting another.
    e.id = insert.lastInsertId().toLongLong();
    return true;
}

// INSERT OR IGNORE: a hash already in the table keeps its first body and stamp, and the call still
// succeeds.
bool Journal::storeFormat(const QByteArray& hash, const QByteArray& body) {
    QSqlQuery& insert = statements_->insertFormat;
    insert.addBindValue(QString::fromLatin1(hash));
    insert.addBindValue(stamp(clock::now()));
    insert.addBindValue(body);
    if (insert.exec()) return true;
    lastError_ = insert.lastError().text();
    return false;
}

// Writes only the fields that can change after the job starts; kind, order, items, ticket and
// hashes stay as inserted.
bool Journal::updateJob(const JournalEntry& e) {
    QSqlQuery& update = statements_->updateJob;
    for (const QVariant& value :
         {e.ended.isValid() ? QVariant(stamp(e.ended)) : QVariant(QMetaType(QMetaType::QString)),
          textOrNull(e.printerAsked), QVariant(e.printer), textOrNull(e.backupCause),
          textOrNull(e.destination), QVariant(e.pages), QVariant(outcomeName(e.outcome)),
          textOrNull(e.error), QVariant(e.id)})
        update.addBindValue(value);
    if (update.exec()) return true;
    lastError_ = update.lastError().text();
    return false;
}

// An id of 0 means the job was never saved, so there is nothing to mark and success is returned.
JournalWrite Journal::markingDone(qint64 id, bool marked) {
    if (!open_) return failed();
    if (id == 0) return JournalWrite{};
    if (!setDurability(Durability::Process)) return failed();
    QSqlQuery& mark = statements_->markJob;
    mark.addBindValue(marked ? 1 : 0);
    mark.addBindValue(id);
    if (mark.exec()) return JournalWrite{};
    lastError_ = mark.lastError().text();
    return failed();
}

// A closed journal, an empty hash, a failed query or an unknown hash all give nullopt.
std::optional<QByteArray> Journal::formatBody(const QByteArray& hash) {
    if (!open_ || hash.isEmpty()) return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("SELECT body FROM formats WHERE hash = ?"));
    query.addBindValue(QString::fromLatin1(hash));
    if (!query.exec() || !query.next()) return std::nullopt;
    return query.value(0).toByteArray();
}

// Looks only at today's newest print job for this order, queue, company and server. It is returned
// only when it printed or is still being delivered. A newest job that failed, was cancelled or
// only started gives nullopt, even if an older one printed.
std::optional<JournalEntry> Journal::lastTicket(const QString& server, const QString& company,
                                                qint32 queue, qint64 orderId) {
    if (!open_) return std::nullopt;
    QSqlQuery& query = statements_->lastTicket;
    query.addBindValue(orderId);
    query.addBindValue(queue);
    query.addBindValue(company);
    query.addBindValue(server);
    // Today's midnight, so jobs from earlier days are not considered.
    query.addBindValue(dayStart(clock::now().date()));
    const bool found = query.exec() && query.next();
    // An open statement would hold the journal's snapshot until the next order.
    const std::optional<JournalEntry> newest = found ? std::optional(entryOf(query)) : std::nullopt;
    query.finish();
    if (!newest) return std::nullopt;
    const bool handedOver = newest->outcome == JournalEntry::Outcome::Printed ||
                            newest->outcome == JournalEntry::Outcome::Delivering;
    if (!handedOver) return std::nullopt;
    return newest;
}

// Today's orders whose newest print job printed but was never marked, or whose marking failed. The
// subquery keeps only the newest print job of each order, so an order printed twice appears once,
// by its latest job.
QList<JournalEntry> Journal::unsettledTickets(const QString& server, const QString& company,
                                              qint32 queue) {
    QList<JournalEntry> entries;
    if (!open_) return entries;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("SELECT %1 FROM jobs j WHERE kind = 'print' AND started >= ? AND "
                                 "server = ? AND company = ? AND queue = ? AND outcome = 'printed' "
                                 "AND (marked IS NULL OR marked = 0) AND id = (SELECT max(id) FROM "
                                 "jobs WHERE kind = 'print' AND order_id = j.order_id AND queue = "
                                 "j.queue AND company = j.company AND server = j.server)")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(dayStart(clock::now().date()));
    query.addBindValue(server);
    query.addBindValue(company);
    query.addBindValue(queue);
    if (!query.exec()) return entries;
    while (query.next())
        entries.append(entryOf(query));
    return entries;
}

// From the day's midnight up to the next day's midnight, newest first.
QList<JournalEntry> Journal::jobsOf(const QDate& day) {
    QList<JournalEntry> entries;
    if (!open_) return entries;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("SELECT %1 FROM jobs WHERE started >= ? AND started < ? "
                                 "ORDER BY id DESC")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(dayStart(day));
    query.addBindValue(dayStart(day.addDays(1)));
    if (!query.exec()) return entries;
    while (query.next())
        entries.append(entryOf(query));
    return entries;
}

std::optional<JournalEntry> Journal::entry(qint64 id) {
    if (!open_) return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("SELECT %1 FROM jobs WHERE id = ?").arg(QLatin1String(kColumns)));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) return std::nullopt;
    return entryOf(query);
}

// Any kind and any day. The queue is bound twice so that a missing queue (NULL) turns the filter
// off. With queue 3, both placeholders get 3 and only queue 3 matches.
std::optional<JournalEntry> Journal::latestPrinted(qint64 orderId, std::optional<qint32> queue) {
    if (!open_) return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("SELECT %1 FROM jobs WHERE order_id = ? AND outcome = 'printed' "
                                 "AND (? IS NULL OR queue = ?) ORDER BY id DESC LIMIT 1")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(orderId);
    const QVariant wanted = queue ? QVariant(*queue) : QVariant();
    query.addBindValue(wanted);
    query.addBindValue(wanted);
    if (!query.exec() || !query.next()) return std::nullopt;
    return entryOf(query);
}

// The line goes to the log file first. If the table insert then succeeds, the log write's result
// is returned, so a log failure is still reported. If the insert fails, its own error is reported.
JournalWrite Journal::message(const QString& kind, const QString& text) {
    const JournalWrite logged = log(kind + QStringLiteral(": ") + text);
    if (!open_) return failed();
    if (!setDurability(Durability::Process)) return failed();
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("INSERT INTO messages (at, kind, text) VALUES (?, ?, ?)"));
    query.addBindValue(stamp(clock::now()));
    query.addBindValue(kind);
    query.addBindValue(text);
    if (!query.exec()) {
        lastError_ = query.lastError().text();
        return failed();
    }
    return logged;
}

// The file name is impcomanda- followed by the ISO date and .log; prune reads the date back from
// this layout.
QString Journal::logFile(const QDate& day) const {
    return QDir(folder_).filePath(
        QStringLiteral("impcomanda-%1.log").arg(day.toString(Qt::ISODate)));
}

// Writes lines of the form HH:mm:ss.zzz text to the day's file and switches files when the date
// changes. After an open, write or flush error the file is dropped, so the next call tries to open
// it again.
JournalWrite Journal::log(const QString& line) {
    if (!open_) return failed();
    const QDateTime now = clock::now();
    // A program that runs for weeks keeps only the days it should.
    if (now.date() != prunedOn_) prune(keepDays_);
    // The day's file stays open: a pass writes a line per ticket.
    if (!log_ || logDay_ != now.date()) {
        log_ = std::make_unique<QFile>(logFile(now.date()));
        logDay_ = now.date();
        if (!log_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            lastError_ = QStringLiteral("No se puede escribir el registro \"%1\": %2")
                             .arg(log_->fileName(), log_->errorString());
            log_.reset();
            return failed();
        }
    }
    // One line per event, whatever the text holds.
    QString flat = line;
    // Only line feeds are replaced; any other character stays as it is.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes =
        (now.toString(QStringLiteral("HH:mm:ss.zzz ")) + flat + QLatin1Char('\n')).toUtf8();
    // Flushing after every line puts each event in the file as soon as it is logged.
    if (log_->write(bytes) != bytes.size() || !log_->flush()) {
        lastError_ = QStringLiteral("No se puede escribir el registro \"%1\": %2")
                         .arg(log_->fileName(), log_->errorString());
        log_.reset();
        return failed();
    }
    return JournalWrite{};
}

}  // namespace data
