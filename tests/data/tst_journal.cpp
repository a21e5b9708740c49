#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "suite_main.h"

#include "data/clock.h"
#include "data/journal.h"

using data::Journal;
using data::JournalEntry;
using Outcome = JournalEntry::Outcome;

namespace {

// The fixed moment most tests run at. jobsOf and lastTicket are asked about its date, so moving
// the clock by whole days moves entries out of "today".
const QDateTime kNoon(QDate(2026, 12, 11), QTime(12, 0));

void setClock(const QDateTime& moment) {
    // The lambda returns its own captured copy of moment, so every time the journal stamps stays
    // equal to it until the next setClock or cleanup.
    data::clock::setForTesting([moment] { return moment; });
}

// Server, company and prefix are the same for every entry, so lastTicket's key matches on them.
// orderNumber is the order padded to six digits: 57 gives "000057". The ticket bytes carry the
// order, which lets tests tell saved rows apart.
JournalEntry ticketOf(qint64 order, qint32 queue = 1, Outcome outcome = Outcome::Printed) {
    JournalEntry e;
    e.server = "localhost:/srv/shop";
    e.company = "01";
    e.prefix = "CO";
    e.queue = queue;
    e.orderId = order;
    e.orderNumber = QString::number(order).rightJustified(6, '0');
    e.items = "1,2";
    e.outcome = outcome;
    e.printer = "Cocina";
    e.pages = 1;
    e.ticket = QByteArray("rows of order ") + QByteArray::number(order);
    return e;
}

// A job recorded the way a pass records it; its id.
qint64 saved(Journal& journal, JournalEntry e) {
    // saveJob fills in the id of the entry it is handed; the tests check job.id > 0 after it. That
    // is why the local e's id is returned.
    journal.saveJob(e);
    return e.id;
}

// What another program (sqlite3, an administrator) counts in the file.
int count(const QString& folder, const QString& sql) {
    // Stays -1 if the query fails or returns no row. No real count gives -1, so the comparison
    // then fails visibly.
    int value = -1;
    {
        // The inner scope destroys db and query before removeDatabase, which Qt needs so it does
        // not keep a connection that is still in use. The connection name keeps this one apart
        // from the Journal's own.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "count");
        db.setDatabaseName(QDir(folder).filePath("journal.sqlite"));
        db.open();
        QSqlQuery query(db);
        if (query.exec(sql) && query.next()) value = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase("count");
    return value;
}

// What another program (sqlite3, an administrator) sees in the file.
QString pragma(const QString& folder, const QString& name) {
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(QDir(folder).filePath("journal.sqlite"));
        db.open();
        QSqlQuery query(db);
        query.exec("PRAGMA " + name);
        if (query.next()) value = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("inspect");
    return value;
}

}  // namespace

// The station's journal: the life of a job in it, the question the pass asks
// it (printed but not marked), its formats kept once, where it lives, what it
// forgets, and that a write it could not do is said.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    // Passing an empty function gives the journal back the real clock, so the next test does not
    // inherit a fixed time.
    void cleanup() { data::clock::setForTesting({}); }
    void jobLifecycle();
    void formatsAreKeptOnceAndForgottenWithTheirJobs();
    void earlierLayoutIsBroughtUpToDate();
    void writesSayWhenTheyFail();
    void lastTicketIsTheNewestThatCameOut_data();
    void lastTicketIsTheNewestThatCameOut();
    void survivesReopeningInWalMode();
    void locationAndKeptDays();
    void oldDaysArePruned();
    void logIsOneLinePerEventAndRotatesByDay();
    void closedJournalRecordsNothingAndSaysSo();
};

// No row while a job is drawn; one at its hand-over; its end and its
// marking written onto it.
void TestJournal::jobLifecycle() {
    QTemporaryDir dir;
    Journal journal;
    setClock(kNoon);
    QVERIFY2(journal.open(dir.path(), 14), qPrintable(journal.lastError()));
    // A Delivering entry is the hand-over record. Its ended stays invalid and marked unset until
    // the job is saved again with its final outcome. The cleared printer next to printerAsked is
    // the case where another printer was asked for.
    JournalEntry job = ticketOf(57, 1, Outcome::Delivering);
    job.started = kNoon.addSecs(-1);  // when its ticket was gathered
    job.printerAsked = "Cocina2";
    job.printer.clear();
    job.destination = "Cocina";
    job.rowsHash = "ab12";
    QVERIFY(journal.saveJob(job));
    QVERIFY(job.id > 0);
    QCOMPARE(journal.entry(job.id)->outcome, Outcome::Delivering);
    QVERIFY(!journal.entry(job.id)->ended.isValid());
    QVERIFY(!journal.entry(job.id)->marked);

    // Moving the clock 2 s makes ended (noon + 2 s) differ from started (noon − 1 s), so the check
    // shows which save stamped each.
    setClock(kNoon.addSecs(2));
    job.outcome = Outcome::Printed;
    job.printer = "Cocina";
    job.backupCause = "La impresora \"Cocina2\" no está en la lista de impresoras";
    job.pages = 2;
    // Saving the same job, which now has its id, updates its row instead of adding one; jobsOf
    // later counts only two jobs. The empty second argument passes no format body.
    QVERIFY(journal.saveJob(job, {}, data::Durability::Disk));
    // markingDone stores the result of marking the order, and it reads back as an optional<bool>.
    QVERIFY(journal.markingDone(job.id, true));
    const JournalEntry e = *journal.entry(job.id);
    QCOMPARE(e.outcome, Outcome::Printed);
    QCOMPARE(e.printerAsked, QString("Cocina2"));
    QCOMPARE(e.printer, QString("Cocina"));
    QCOMPARE(e.backupCause, job.backupCause);
    QCOMPARE(e.destination, QString("Cocina"));
    QCOMPARE(e.pages, 2);
    QCOMPARE(e.started, kNoon.addSecs(-1));
    QCOMPARE(e.ended, kNoon.addSecs(2));
    QCOMPARE(e.marked, std::optional<bool>(true));
    QCOMPARE(e.ticket, ticketOf(57).ticket);
    QCOMPARE(e.rowsHash, QByteArray("ab12"));
    QCOMPARE(e.orderNumber, QString("000057"));
    QCOMPARE(e.items, QString("1,2"));

    // A job that failed before its hand-over: one row with everything.
    JournalEntry failed = ticketOf(58, 1, Outcome::Failed);
    failed.error = "La impresora \"Cocina\" no está disponible";
    QVERIFY(journal.saveJob(failed));
    QCOMPARE(journal.entry(failed.id)->error, failed.error);
    QCOMPARE(journal.entry(failed.id)->ticket, ticketOf(58).ticket);
    // Two rows for two jobs, newest first. The failed job, written last, heads the list; the next
    // day's list is empty.
    QCOMPARE(journal.jobsOf(kNoon.date()).size(), 2);
    QCOMPARE(journal.jobsOf(kNoon.date()).first().id, failed.id);  // newest first
    QVERIFY(journal.jobsOf(kNoon.date().addDays(1)).isEmpty());
}

// Each format once, whatever the number of jobs drawn from it, and gone
// with the last of them.
void TestJournal::formatsAreKeptOnceAndForgottenWithTheirJobs() {
    QTemporaryDir dir;
    {
        Journal journal;
        // Three jobs twenty days back and two at noon share format "old", and order 6 brings
        // "new". The formats table still holds one row per hash.
        setClock(kNoon.addDays(-20));
        QVERIFY(journal.open(dir.path(), 30));
        for (int order = 1; order <= 3; ++order) {
            JournalEntry job = ticketOf(order);
            job.formatHash = "old";
            QVERIFY(journal.saveJob(job, "the old logo"));
        }
        setClock(kNoon);
        for (int order = 4; order <= 6; ++order) {
            JournalEntry job = ticketOf(order);
            job.formatHash = order == 6 ? "new" : "old";
            QVERIFY(journal.saveJob(job, order == 6 ? "the new logo" : "the old logo"));
        }
        // Counted through the second connection while the journal is still open, so the rows are
        // already in the file.
        QCOMPARE(count(dir.path(), "SELECT count(*) FROM formats"), 2);
        QCOMPARE(journal.formatBody("old"), std::optional<QByteArray>("the old logo"));
        QVERIFY(!journal.formatBody("other"));
    }
    Journal journal;
    setClock(kNoon.addDays(2));
    // Reopening two days later with 14 kept days drops the three jobs from twenty days back and
    // leaves orders 4 to 6.
    QVERIFY(journal.open(dir.path(), 14));
    QCOMPARE(count(dir.path(), "SELECT count(*) FROM jobs"), 3);
    QCOMPARE(journal.formatBody("new"), std::optional<QByteArray>("the new logo"));
    QVERIFY(journal.formatBody("old"));  // still the format of orders 4 and 5
    // Fifteen days after noon every job is outside the 14-day window, so both formats go along
    // with them.
    setClock(kNoon.addDays(15));
    QVERIFY(journal.open(dir.path(), 14));
    QCOMPARE(count(dir.path(), "SELECT count(*) FROM formats"), 0);
}

// A journal the program's earlier version wrote: its jobs stay readable and
// answer the pass's question; the new columns come empty.
void TestJournal::earlierLayoutIsBroughtUpToDate() {
    QTemporaryDir dir;
    {
        // Builds the earlier table by hand. It lacks columns for the rows hash, format hash, asked
        // printer, destination and backup cause, and there is no formats table.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "earlier");
        db.setDatabaseName(QDir(dir.path()).filePath("journal.sqlite"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            "CREATE TABLE jobs (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, started TEXT NOT "
            "NULL, ended TEXT, server TEXT NOT NULL, company TEXT NOT NULL, prefix TEXT NOT "
            "NULL, queue INTEGER NOT NULL, order_id INTEGER NOT NULL, order_number TEXT, "
            "printer TEXT, pages INTEGER, outcome TEXT NOT NULL, error TEXT, marked INTEGER, "
            "items TEXT, ticket BLOB NOT NULL, reprint_of INTEGER)"));
        // One printed job of order 57, an hour before noon on the same day, with a failed marking
        // (0). lastTicket at noon must still find it.
        QVERIFY(query.exec(
            "INSERT INTO jobs (kind, started, server, company, prefix, queue, order_id, "
            "printer, pages, outcome, marked, items, ticket) VALUES ('print', "
            "'2026-12-11T11:00:00.000', 'localhost:/srv/shop', '01', 'CO', 1, 57, 'Cocina', 1, "
            "'printed', 0, '1,2', x'00')"));
    }
    // The connection is removed before open, so the journal is left to migrate the file.
    QSqlDatabase::removeDatabase("earlier");
    Journal journal;
    setClock(kNoon);
    QVERIFY2(journal.open(dir.path(), 14), qPrintable(journal.lastError()));
    const auto old = journal.lastTicket("localhost:/srv/shop", "01", 1, 57);
    QVERIFY(old);
    QCOMPARE(old->printer, QString("Cocina"));
    QVERIFY(old->rowsHash.isEmpty());
    QVERIFY(old->formatHash.isEmpty());
    QVERIFY(old->printerAsked.isEmpty());
    JournalEntry job = ticketOf(58);
    job.formatHash = "f";
    job.printerAsked = "Cocina";
    // A job with a format body and an asked printer can be saved after the upgrade, which needs
    // the new columns and format storage.
    QVERIFY2(journal.saveJob(job, "format"), qPrintable(journal.lastError()));
    QCOMPARE(journal.entry(job.id)->printerAsked, QString("Cocina"));
    // The migrated row plus the new one.
    QCOMPARE(journal.jobsOf(kNoon.date()).size(), 2);
}

// The pass says a failing journal once; it needs every write's word for it.
void TestJournal::writesSayWhenTheyFail() {
    QTemporaryDir dir;
    Journal journal;
    setClock(kNoon);
    QVERIFY(journal.open(dir.path(), 14));
    JournalEntry job = ticketOf(57);
    QVERIFY(journal.saveJob(job));
    {
        // Someone (a full disk, an administrator) takes the table away.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "vandal");
        // A second connection drops jobs under the open journal, so the following writes cannot
        // reach their table.
        db.setDatabaseName(QDir(dir.path()).filePath("journal.sqlite"));
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("DROP TABLE jobs"));
    }
    QSqlDatabase::removeDatabase("vandal");
    job.outcome = Outcome::Failed;
    // JournalWrite tests false on failure and carries the SQLite error. The same text is kept in
    // lastError.
    const data::JournalWrite update = journal.saveJob(job);
    QVERIFY(!update);
    QVERIFY2(update.error.contains("jobs"), qPrintable(update.error));
    QCOMPARE(journal.lastError(), update.error);
    JournalEntry another = ticketOf(58);
    QVERIFY(!journal.saveJob(another));
    // An insert that failed leaves the entry's id at 0.
    QCOMPARE(another.id, qint64(0));
    QVERIFY(!journal.markingDone(job.id, true));
}

void TestJournal::lastTicketIsTheNewestThatCameOut_data() {
    // One entry per job of order 57. In marks, -1 means markingDone is never called, 0 that
    // marking failed, and 1 that it succeeded. found indexes the saved ids.
    QTest::addColumn<QList<int>>("outcomes");  // per job of order 57: Outcome, marked (-1 unset)
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<int>("found");  // index of the job found, -1 none
    const int printed = int(Outcome::Printed);
    const int failed = int(Outcome::Failed);
    const int started = int(Outcome::Started);
    // Taken together, the rows show that lastTicket answers the newest job whose outcome is
    // Printed or Delivering, marked or not. A newer Failed job hides an older printed one, so "a
    // failed job after a printed one" gives -1, and a Started row never answers.
    QTest::newRow("printed, never marked (killed)") << QList<int>{printed} << QList<int>{-1} << 0;
    QTest::newRow("printed, marking failed") << QList<int>{printed} << QList<int>{0} << 0;
    QTest::newRow("printed and marked (asked when the mark was lost)")
        << QList<int>{printed} << QList<int>{1} << 0;
    QTest::newRow("job failed") << QList<int>{failed} << QList<int>{0} << -1;
    // Written by the earlier layout before drawing; now nothing is written then.
    QTest::newRow("killed during the job") << QList<int>{started} << QList<int>{-1} << -1;
    QTest::newRow("killed while handing it over")
        << QList<int>{int(Outcome::Delivering)} << QList<int>{-1} << 0;
    QTest::newRow("the newest of two counts")
        << QList<int>{printed, printed} << QList<int>{0, 1} << 1;
    QTest::newRow("a failed job after a printed one")
        << QList<int>{printed, failed} << QList<int>{1, 0} << -1;
    QTest::newRow("the newest of two is unmarked")
        << QList<int>{printed, printed} << QList<int>{1, -1} << 1;
}

void TestJournal::lastTicketIsTheNewestThatCameOut() {
    QFETCH(QList<int>, outcomes);
    QFETCH(QList<int>, marks);
    QFETCH(int, found);
    QTemporaryDir dir;
    Journal journal;
    setClock(kNoon);
    QVERIFY(journal.open(dir.path(), 14));
    QList<qint64> ids;
    for (int i = 0; i < outcomes.size(); ++i) {
        JournalEntry job = ticketOf(57, 1, Outcome(outcomes[i]));
        // A Delivering job gets a destination, as one that was handed over would have.
        if (job.outcome == Outcome::Delivering)
            job.destination = "/comandas/Impresion comanda 57.pdf";
        ids << saved(journal, job);
        // Only marks of 0 or 1 call markingDone; 0 records a failed marking.
        if (marks[i] >= 0) journal.markingDone(ids.last(), marks[i] == 1);
    }
    // Another queue, another order, another company: never the answer.
    saved(journal, ticketOf(57, 2));
    saved(journal, ticketOf(58));

    const auto answer = journal.lastTicket("localhost:/srv/shop", "01", 1, 57);
    QCOMPARE(answer.has_value(), found >= 0);
    if (found >= 0) QCOMPARE(answer->id, ids[found]);
    QVERIFY(!journal.lastTicket("localhost:/srv/shop", "02", 1, 57));
    // Yesterday's tickets are not today's orders.
    setClock(kNoon.addDays(1));
    QVERIFY(!journal.lastTicket("localhost:/srv/shop", "01", 1, 57));
}

void TestJournal::survivesReopeningInWalMode() {
    QTemporaryDir dir;
    qint64 id = 0;
    {
        Journal journal;
        QVERIFY(journal.open(dir.path(), 14));
        id = saved(journal, ticketOf(57));
    }
    // Read after the first Journal is destroyed. WAL mode is kept in the database file, so any
    // program opening it sees "wal".
    QCOMPARE(pragma(dir.path(), "journal_mode"), QString("wal"));
    Journal again;
    QVERIFY(again.open(dir.path(), 14));
    QCOMPARE(again.entry(id)->outcome, Outcome::Printed);
    QCOMPARE(again.latestPrinted(57)->id, id);
    QVERIFY(!again.latestPrinted(57, 2));
}

void TestJournal::locationAndKeptDays() {
    // defaultFolder uses IMPCOMANDA_DATA_DIR as it is. Without it, it uses XDG_DATA_HOME followed
    // by "impcomanda". A day count that is not a number falls back to 14. The variables are unset
    // afterwards so later tests do not inherit them.
    qputenv("IMPCOMANDA_DATA_DIR", "/var/lib/impcomanda/cocina");
    qputenv("IMPCOMANDA_JOURNAL_DAYS", "30");
    QCOMPARE(Journal::defaultFolder(), QString("/var/lib/impcomanda/cocina"));
    QCOMPARE(Journal::defaultKeepDays(), 30);
    qunsetenv("IMPCOMANDA_DATA_DIR");
    qputenv("IMPCOMANDA_JOURNAL_DAYS", "none");
    qputenv("XDG_DATA_HOME", "/home/cocina/.local/share");
    QCOMPARE(Journal::defaultFolder(), QString("/home/cocina/.local/share/impcomanda"));
    QCOMPARE(Journal::defaultKeepDays(), 14);
    qunsetenv("IMPCOMANDA_JOURNAL_DAYS");
    qunsetenv("XDG_DATA_HOME");

    Journal journal;
    // No journal file can be created under /proc, so open fails and leaves a message in lastError.
    QVERIFY(!journal.open("/proc/no-journal-here", 14));
    QVERIFY(!journal.lastError().isEmpty());
}

void TestJournal::oldDaysArePruned() {
    QTemporaryDir dir;
    const QDate today = kNoon.date();
    {
        Journal journal;
        // The same Journal is reopened at 20, 3 and 0 days before noon, keeping 30 days, so
        // nothing is pruned yet. Each pass leaves one job (orders 120, 103, 100) and a line in
        // that day's log file.
        for (int daysAgo : {20, 3, 0}) {
            setClock(kNoon.addDays(-daysAgo));
            QVERIFY(journal.open(dir.path(), 30));
            saved(journal, ticketOf(100 + daysAgo));
            journal.message("mensaje", "hace " + QString::number(daysAgo));
        }
    }
    setClock(kNoon);
    Journal journal;
    // Keeping 14 days now drops the job and the log file from 20 days back and keeps those from 3
    // days back.
    QVERIFY(journal.open(dir.path(), 14));
    QVERIFY(journal.jobsOf(today.addDays(-20)).isEmpty());
    QCOMPARE(journal.jobsOf(today.addDays(-3)).size(), 1);
    QVERIFY(!QFile::exists(journal.logFile(today.addDays(-20))));
    QVERIFY(QFile::exists(journal.logFile(today.addDays(-3))));
}

void TestJournal::logIsOneLinePerEventAndRotatesByDay() {
    QTemporaryDir dir;
    Journal journal;
    // One second before midnight, so the next line written lands in the following day's file.
    setClock(QDateTime(kNoon.date(), QTime(23, 59, 59)));
    QVERIFY(journal.open(dir.path(), 14));
    journal.log("pasada, cola 1: 2 pedidos pendientes");
    // Logged as "error: " followed by the text, with the newline turned into a space, so each
    // event stays on one line.
    journal.message("error", "Unable to complete network request\nto host \"localhost\"");
    setClock(QDateTime(kNoon.date().addDays(1), QTime(0, 0, 1)));
    journal.log("pasada, cola 1: 0 pedidos pendientes");

    QFile first(journal.logFile(kNoon.date()));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(first.readAll()).split('\n', Qt::SkipEmptyParts);
    // Each line starts with the clock's time as hours, minutes, seconds and milliseconds.
    QCOMPARE(lines, (QStringList{"23:59:59.000 pasada, cola 1: 2 pedidos pendientes",
                                 "23:59:59.000 error: Unable to complete network request to host "
                                 "\"localhost\""}));
    QFile second(journal.logFile(kNoon.date().addDays(1)));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), QByteArray("00:00:01.000 pasada, cola 1: 0 pedidos pendientes\n"));
}

void TestJournal::closedJournalRecordsNothingAndSaysSo() {
    // Never opened. Every write reports failure, and every read answers empty.
    Journal journal;
    JournalEntry job = ticketOf(57);
    const data::JournalWrite write = journal.saveJob(job);
    QVERIFY(!write);
    // The closed journal's fixed error text, which callers can show as it is.
    QCOMPARE(write.error, QString("El diario no está abierto"));
    QCOMPARE(job.id, qint64(0));
    QVERIFY(!journal.markingDone(0, true));
    // log also returns false, so a caller can tell that the line was not kept.
    QVERIFY(!journal.log("nada"));
    QVERIFY(!journal.lastTicket("s", "01", 1, 57));
    QVERIFY(journal.jobsOf(QDate::currentDate()).isEmpty());
}

IMPC_TEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
