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

constexpr int kDefaultKeepDays = 14;
const QString kDatabaseFile = QStringLiteral("journal.sqlite");
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QString kindName(JournalEntry::Kind kind) {
    return kind == JournalEntry::Kind::Reprint ? QStringLiteral("reprint")
                                               : QStringLiteral("print");
}

JournalEntry::Outcome outcomeFromName(const QString& name) {
    for (auto outcome : {JournalEntry::Outcome::Delivering, JournalEntry::Outcome::Printed,
                         JournalEntry::Outcome::Cancelled, JournalEntry::Outcome::Failed})
        if (outcomeName(outcome) == name) return outcome;
    return JournalEntry::Outcome::Started;
}

QString stamp(const QDateTime& moment) {
    return moment.toString(kTimeFormat);
}

QString dayStart(const QDate& day) {
    return stamp(day.startOfDay());
}

const char* const kColumns =
    "id, kind, started, ended, server, company, prefix, queue, order_id, order_number, printer, "
    "pages, outcome, error, marked, items, ticket, reprint_of, destination";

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

Journal::Journal() {
    static QAtomicInt counter;
    connectionName_ = QStringLiteral("impc-journal-%1").arg(counter.fetchAndAddRelaxed(1));
}

Journal::~Journal() {
    close();
    QSqlDatabase::removeDatabase(connectionName_);
}

QString Journal::defaultFolder() {
    const QString fromEnvironment = qEnvironmentVariable("IMPCOMANDA_DATA_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/impcomanda");
}

int Journal::defaultKeepDays() {
    bool ok = false;
    const int days = qEnvironmentVariableIntValue("IMPCOMANDA_JOURNAL_DAYS", &ok);
    return ok && days > 0 ? days : kDefaultKeepDays;
}

bool Journal::open(const QString& folder, int keepDays) {
    close();
    folder_ = folder;
    if (!QDir().mkpath(folder)) {
        lastError_ = QStringLiteral("No se puede crear la carpeta del diario \"%1\"").arg(folder);
        return false;
    }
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
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        close();
        return false;
    }
    createSchema();
    keepDays_ = keepDays;
    prune(keepDays);
    return open_;
}

void Journal::close() {
    if (!open_) return;
    QSqlDatabase::database(connectionName_, false).close();
    open_ = false;
}

bool Journal::exec(const QString& statement) {
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    if (query.exec(statement)) return true;
    lastError_ = query.lastError().text();
    return false;
}

void Journal::createSchema() {
    exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS jobs ("
        " id INTEGER PRIMARY KEY,"
        " kind TEXT NOT NULL,"     // print | reprint
        " started TEXT NOT NULL,"  // local time, yyyy-MM-ddTHH:mm:ss.zzz
        " ended TEXT,"
        " server TEXT NOT NULL, company TEXT NOT NULL, prefix TEXT NOT NULL,"
        " queue INTEGER NOT NULL, order_id INTEGER NOT NULL, order_number TEXT,"
        " printer TEXT, pages INTEGER,"
        " outcome TEXT NOT NULL,"  // started | delivering | printed | cancelled | failed
        " destination TEXT,"       // the PDF file or the printer it was handed to
        " error TEXT,"
        " marked INTEGER,"        // NULL: marking not run (yet); 1 done; 0 failed
        " items TEXT,"            // ITEM values the ticket showed
        " ticket BLOB NOT NULL,"  // the rows and values it was drawn from
        " reprint_of INTEGER)"));
    exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS jobs_order ON jobs (order_id, queue, company, server)"));
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS jobs_started ON jobs (started)"));
    exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY,"
                       " at TEXT NOT NULL, kind TEXT NOT NULL, text TEXT NOT NULL)"));
}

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
    const QDir dir(folder_);
    for (const QString& name : dir.entryList({QStringLiteral("impcomanda-*.log")}, QDir::Files)) {
        const QDate day = QDate::fromString(name.mid(11, 10), Qt::ISODate);
        if (day.isValid() && day < firstKept) QFile::remove(dir.filePath(name));
    }
}

qint64 Journal::jobStarted(const JournalEntry& e) {
    if (!open_) return 0;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(
        QStringLiteral("INSERT INTO jobs (kind, started, server, company, prefix, queue, order_id, "
                       "order_number, printer, outcome, items, ticket, reprint_of) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant& value :
         {QVariant(kindName(e.kind)), QVariant(stamp(clock::now())), QVariant(e.server),
          QVariant(e.company), QVariant(e.prefix), QVariant(e.queue), QVariant(e.orderId),
          QVariant(e.orderNumber), QVariant(e.printer),
          QVariant(outcomeName(JournalEntry::Outcome::Started)), QVariant(e.items),
          QVariant(e.ticket), e.reprintOf ? QVariant(e.reprintOf) : QVariant()})
        query.addBindValue(value);
    if (!query.exec()) {
        lastError_ = query.lastError().text();
        return 0;
    }
    return query.lastInsertId().toLongLong();
}

void Journal::jobEnded(qint64 id, JournalEntry::Outcome outcome, const QString& printer, int pages,
                       const QString& error, const QByteArray& ticket, bool synchronous) {
    if (!open_ || id == 0) return;
    if (synchronous) exec(QStringLiteral("PRAGMA synchronous=FULL"));
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(
        QStringLiteral("UPDATE jobs SET ended = ?, outcome = ?, printer = ?, pages = ?, error = ?, "
                       "ticket = coalesce(?, ticket) WHERE id = ?"));
    query.addBindValue(stamp(clock::now()));
    query.addBindValue(outcomeName(outcome));
    query.addBindValue(printer);
    query.addBindValue(pages);
    query.addBindValue(error.isEmpty() ? QVariant() : QVariant(error));
    query.addBindValue(ticket.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray))
                                        : QVariant(ticket));
    query.addBindValue(id);
    if (!query.exec()) lastError_ = query.lastError().text();
    if (synchronous) exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

void Journal::jobDelivering(qint64 id, const QString& destination) {
    if (!open_ || id == 0) return;
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("UPDATE jobs SET outcome = ?, destination = ? WHERE id = ?"));
    query.addBindValue(outcomeName(JournalEntry::Outcome::Delivering));
    query.addBindValue(destination);
    query.addBindValue(id);
    if (!query.exec()) lastError_ = query.lastError().text();
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

void Journal::markingDone(qint64 id, bool marked) {
    if (!open_ || id == 0) return;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("UPDATE jobs SET marked = ? WHERE id = ?"));
    query.addBindValue(marked ? 1 : 0);
    query.addBindValue(id);
    if (!query.exec()) lastError_ = query.lastError().text();
}

std::optional<JournalEntry> Journal::lastTicket(const QString& server, const QString& company,
                                                qint32 queue, qint64 orderId) {
    if (!open_) return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    // Only the newest ticket of the order counts: an older one was followed
    // by another ticket.
    query.prepare(QStringLiteral("SELECT %1 FROM jobs WHERE order_id = ? AND queue = ? AND "
                                 "company = ? AND server = ? AND kind = 'print' AND started >= ? "
                                 "ORDER BY id DESC LIMIT 1")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(orderId);
    query.addBindValue(queue);
    query.addBindValue(company);
    query.addBindValue(server);
    query.addBindValue(dayStart(clock::now().date()));
    if (!query.exec() || !query.next()) return std::nullopt;
    JournalEntry newest = entryOf(query);
    const bool handedOver = newest.outcome == JournalEntry::Outcome::Printed ||
                            newest.outcome == JournalEntry::Outcome::Delivering;
    if (!handedOver) return std::nullopt;
    return newest;
}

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

void Journal::message(const QString& kind, const QString& text) {
    log(kind + QStringLiteral(": ") + text);
    if (!open_) return;
    QSqlQuery query(QSqlDatabase::database(connectionName_, false));
    query.prepare(QStringLiteral("INSERT INTO messages (at, kind, text) VALUES (?, ?, ?)"));
    query.addBindValue(stamp(clock::now()));
    query.addBindValue(kind);
    query.addBindValue(text);
    query.exec();
}

QString Journal::logFile(const QDate& day) const {
    return QDir(folder_).filePath(
        QStringLiteral("impcomanda-%1.log").arg(day.toString(Qt::ISODate)));
}

void Journal::log(const QString& line) {
    if (!open_) return;
    const QDateTime now = clock::now();
    // A program that runs for weeks keeps only the days it should.
    if (now.date() != prunedOn_) prune(keepDays_);
    QFile file(logFile(now.date()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
    // One line per event, whatever the text holds.
    QString flat = line;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    file.write((now.toString(QStringLiteral("HH:mm:ss.zzz ")) + flat + QLatin1Char('\n')).toUtf8());
}

}  // namespace data
