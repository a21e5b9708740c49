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

const QDateTime kNoon(QDate(2026, 12, 11), QTime(12, 0));

void setClock(const QDateTime& moment) {
    data::clock::setForTesting([moment] { return moment; });
}

JournalEntry ticketOf(qint64 order, qint32 queue = 1) {
    JournalEntry e;
    e.server = "localhost:/srv/shop";
    e.company = "01";
    e.prefix = "CO";
    e.queue = queue;
    e.orderId = order;
    e.orderNumber = QString::number(order).rightJustified(6, '0');
    e.items = "1,2";
    e.ticket = QByteArray("rows of order ") + QByteArray::number(order);
    return e;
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
// it (printed but not marked), where it lives and what it forgets.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { data::clock::setForTesting({}); }
    void jobLifecycle();
    void lastTicketIsTheNewestThatCameOut_data();
    void lastTicketIsTheNewestThatCameOut();
    void survivesReopeningInWalMode();
    void locationAndKeptDays();
    void oldDaysArePruned();
    void logIsOneLinePerEventAndRotatesByDay();
    void closedJournalRecordsNothingAndNeverFails();
};

void TestJournal::jobLifecycle() {
    QTemporaryDir dir;
    Journal journal;
    setClock(kNoon);
    QVERIFY2(journal.open(dir.path(), 14), qPrintable(journal.lastError()));
    const qint64 id = journal.jobStarted(ticketOf(57));
    QVERIFY(id > 0);
    QCOMPARE(journal.entry(id)->outcome, Outcome::Started);
    QVERIFY(!journal.entry(id)->marked);

    setClock(kNoon.addSecs(2));
    journal.jobEnded(id, Outcome::Printed, "Cocina", 2, {}, "drawn rows");
    journal.markingDone(id, true);
    const JournalEntry e = *journal.entry(id);
    QCOMPARE(e.outcome, Outcome::Printed);
    QCOMPARE(e.printer, QString("Cocina"));
    QCOMPARE(e.pages, 2);
    QCOMPARE(e.started, kNoon);
    QCOMPARE(e.ended, kNoon.addSecs(2));
    QCOMPARE(e.marked, std::optional<bool>(true));
    QCOMPARE(e.ticket, QByteArray("drawn rows"));  // replaced by what was drawn
    QCOMPARE(e.orderNumber, QString("000057"));
    QCOMPARE(e.items, QString("1,2"));

    const qint64 failed = journal.jobStarted(ticketOf(58));
    journal.jobEnded(failed, Outcome::Failed, {}, 0, "La impresora \"Cocina\" no está disponible");
    QCOMPARE(journal.entry(failed)->error, QString("La impresora \"Cocina\" no está disponible"));
    QCOMPARE(journal.entry(failed)->ticket, ticketOf(58).ticket);  // kept when none is given
    QCOMPARE(journal.jobsOf(kNoon.date()).size(), 2);
    QCOMPARE(journal.jobsOf(kNoon.date()).first().id, failed);  // newest first
    QVERIFY(journal.jobsOf(kNoon.date().addDays(1)).isEmpty());
}

void TestJournal::lastTicketIsTheNewestThatCameOut_data() {
    QTest::addColumn<QList<int>>("outcomes");  // per job of order 57: Outcome, marked (-1 unset)
    QTest::addColumn<QList<int>>("marks");
    QTest::addColumn<int>("found");  // index of the job found, -1 none
    const int printed = int(Outcome::Printed);
    const int failed = int(Outcome::Failed);
    const int started = int(Outcome::Started);
    QTest::newRow("printed, never marked (killed)") << QList<int>{printed} << QList<int>{-1} << 0;
    QTest::newRow("printed, marking failed") << QList<int>{printed} << QList<int>{0} << 0;
    QTest::newRow("printed and marked (asked when the mark was lost)")
        << QList<int>{printed} << QList<int>{1} << 0;
    QTest::newRow("job failed") << QList<int>{failed} << QList<int>{0} << -1;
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
        ids << journal.jobStarted(ticketOf(57));
        if (outcomes[i] == int(Outcome::Delivering))
            journal.jobDelivering(ids.last(), "/comandas/Impresion comanda 57.pdf");
        else if (outcomes[i] != int(Outcome::Started))
            journal.jobEnded(ids.last(), Outcome(outcomes[i]), "Cocina", 1);
        if (marks[i] >= 0) journal.markingDone(ids.last(), marks[i] == 1);
    }
    // Another queue, another order, another company: never the answer.
    journal.jobEnded(journal.jobStarted(ticketOf(57, 2)), Outcome::Printed, "Bar", 1);
    journal.jobEnded(journal.jobStarted(ticketOf(58)), Outcome::Printed, "Cocina", 1);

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
        id = journal.jobStarted(ticketOf(57));
        journal.jobEnded(id, Outcome::Printed, "Cocina", 1);
    }
    QCOMPARE(pragma(dir.path(), "journal_mode"), QString("wal"));
    Journal again;
    QVERIFY(again.open(dir.path(), 14));
    QCOMPARE(again.entry(id)->outcome, Outcome::Printed);
    QCOMPARE(again.latestPrinted(57)->id, id);
    QVERIFY(!again.latestPrinted(57, 2));
}

void TestJournal::locationAndKeptDays() {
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
    QVERIFY(!journal.open("/proc/no-journal-here", 14));
    QVERIFY(!journal.lastError().isEmpty());
}

void TestJournal::oldDaysArePruned() {
    QTemporaryDir dir;
    const QDate today = kNoon.date();
    {
        Journal journal;
        for (int daysAgo : {20, 3, 0}) {
            setClock(kNoon.addDays(-daysAgo));
            QVERIFY(journal.open(dir.path(), 30));
            journal.jobStarted(ticketOf(100 + daysAgo));
            journal.message("mensaje", "hace " + QString::number(daysAgo));
        }
    }
    setClock(kNoon);
    Journal journal;
    QVERIFY(journal.open(dir.path(), 14));
    QVERIFY(journal.jobsOf(today.addDays(-20)).isEmpty());
    QCOMPARE(journal.jobsOf(today.addDays(-3)).size(), 1);
    QVERIFY(!QFile::exists(journal.logFile(today.addDays(-20))));
    QVERIFY(QFile::exists(journal.logFile(today.addDays(-3))));
}

void TestJournal::logIsOneLinePerEventAndRotatesByDay() {
    QTemporaryDir dir;
    Journal journal;
    setClock(QDateTime(kNoon.date(), QTime(23, 59, 59)));
    QVERIFY(journal.open(dir.path(), 14));
    journal.log("pasada, cola 1: 2 pedidos pendientes");
    journal.message("error", "Unable to complete network request\nto host \"localhost\"");
    setClock(QDateTime(kNoon.date().addDays(1), QTime(0, 0, 1)));
    journal.log("pasada, cola 1: 0 pedidos pendientes");

    QFile first(journal.logFile(kNoon.date()));
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(first.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList{"23:59:59.000 pasada, cola 1: 2 pedidos pendientes",
                                 "23:59:59.000 error: Unable to complete network request to host "
                                 "\"localhost\""}));
    QFile second(journal.logFile(kNoon.date().addDays(1)));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), QByteArray("00:00:01.000 pasada, cola 1: 0 pedidos pendientes\n"));
}

void TestJournal::closedJournalRecordsNothingAndNeverFails() {
    Journal journal;
    QCOMPARE(journal.jobStarted(ticketOf(57)), qint64(0));
    journal.jobEnded(0, Outcome::Printed, "Cocina", 1);
    journal.markingDone(0, true);
    journal.log("nada");
    QVERIFY(!journal.lastTicket("s", "01", 1, 57));
    QVERIFY(journal.jobsOf(QDate::currentDate()).isEmpty());
}

IMPC_TEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
