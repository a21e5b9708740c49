#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "data/clock.h"
#include "data/journal.h"
#include "render/ticket_store.h"
#include "suite_main.h"
#include "ticket_kit.h"

namespace {

const QDateTime kPrinted(QDate(2026, 12, 11), QTime(14, 5, 9));

QByteArray bmpOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QImage logo() {
    QImage image(7, 7, QImage::Format_RGB32);
    image.fill(qRgb(200, 30, 30));
    image.setPixel(0, 0, qRgb(0, 0, 0));
    return image;
}

// A photograph-like picture, which compression cannot shrink.
QImage photo(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator noise(531);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, noise.generate() | 0xff000000u);
    return image;
}

// A ticket with everything a record must carry: a picture, header values on
// two pages, the audit values, the printing time, numbers and a NULL.
void fillTicket(TicketKit& t) {
    t.format({{"FORM_NROITEMS", 1}, {"FORM_PAGINAS", "S"}, {"FORM_IMPRE", "COCINA"}});
    t.element({{"FOLI_TIPO", "G"}, {"FOLI_IMAGEN", bmpOf(logo())}});
    t.element({{"FOLI_TIPO", "T"}, {"FOLI_POSY", 100}, {"FOLI_CADENA", "COMANDA"}});
    for (const char* key : {"NUMERO", "HORA COMANDA", "FECHA REGISTRO", "USUARIO REGISTRO",
                            "FECHA LETRAS", "VENDEDOR"})
        t.field({{"DAFO_DATO", key}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "N"}});
    for (const char* key : {"CANTIDAD", "PRECIO UNITARIO", "ARTICULO DESCRIPCION"})
        t.field({{"DAFO_DATO", key}, {"DAFO_IMPRIME", "S"}, {"DAFO_REPITE", "S"}});
    t.order({{"VEND", 12}, {"NOMCLIENTE", "Ana Núñez"}});
    t.audit({"11/12/2026", "", "CAJA1"});
    t.item("HAMB", {{"CANT", 2.5}, {"PRUNIT", 25900.0}});
    t.item("PAPA", {{"CANT", QVariant()}});
}

// A journaled job of a ticket as the pass records it.
data::JournalEntry jobOf(const render::Ticket& ticket, const render::StoredFormat& format) {
    data::JournalEntry e;
    e.server = "localhost:/srv/shop";
    e.company = "01";
    e.prefix = "CO";
    e.queue = 1;
    e.orderId = ticket.orderId;
    e.outcome = data::JournalEntry::Outcome::Printed;
    e.printer = "Cocina";
    e.rowsHash = ticket.rowsHash;
    e.ticket = render::storeTicket(ticket);
    e.formatHash = format.hash;
    return e;
}

// The header's audit lookups as the journal's first layout recorded them.
QMap<QString, QString> firstLayoutAnswers(const render::OrderAudit& audit) {
    const QString tail = QString::number(TicketKit::kOrder) + " order by audi_id desc";
    return {{"select audi_fecha from auditoria where tido_cod = 531 and audi_iddoc = " + tail,
             audit.date},
            {"select substring(audi_hora from 1 for 8) from auditoria where tido_cod = 531 and "
             "audi_iddoc = " +
                 tail,
             audit.time},
            {"select audi_usuario from auditoria where tido_cod = 531 and audi_iddoc = " + tail,
             audit.user}};
}

// A ticket as the journal's first layout kept it: the data sets it was drawn
// from, the audit answers and the times its headers showed, compressed.
QByteArray firstLayoutTicket(const TicketKit& t, const QList<QTime>& timesShown) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(0x494d5443) << quint16(1);
    const TicketKit::FormatRows format = t.formatRows();
    format.CFormato.writeRows(out);
    format.CFormdatos.writeRows(out);
    format.CFormlineas.writeRows(out);
    t.rows().writeRows(out);
    data::DataSet(QStringLiteral("CRngfac"), {{"FACW_ID", 0}}, {{QVariant(TicketKit::kOrder)}})
        .writeRows(out);
    out << kPrinted << firstLayoutAnswers(t.ticket().audit) << timesShown;
    return "impc-ticket\n" + qCompress(bytes);
}

// The jobs table as the journal's first layout made it, with one job in it.
void writeFirstLayoutJournal(const QString& folder, const QByteArray& ticket) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "first-layout");
        db.setDatabaseName(QDir(folder).filePath("journal.sqlite"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(
            "CREATE TABLE jobs (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, started TEXT NOT "
            "NULL, ended TEXT, server TEXT NOT NULL, company TEXT NOT NULL, prefix TEXT NOT "
            "NULL, queue INTEGER NOT NULL, order_id INTEGER NOT NULL, order_number TEXT, "
            "printer TEXT, pages INTEGER, outcome TEXT NOT NULL, error TEXT, marked INTEGER, "
            "items TEXT, ticket BLOB NOT NULL, reprint_of INTEGER)"));
        query.prepare(
            "INSERT INTO jobs (kind, started, ended, server, company, prefix, queue, order_id, "
            "order_number, printer, pages, outcome, marked, items, ticket) VALUES ('print', "
            "'2026-12-11T14:05:09.000', '2026-12-11T14:05:10.000', 'localhost:/srv/shop', '01', "
            "'CO', 1, 57, '00000057', 'Cocina', 2, 'printed', 0, '1,2', ?)");
        query.addBindValue(ticket);
        QVERIFY(query.exec());
    }
    QSqlDatabase::removeDatabase("first-layout");
}

int formatsKept(const QString& folder) {
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(QDir(folder).filePath("journal.sqlite"));
        db.open();
        QSqlQuery query(db);
        if (query.exec("SELECT count(*) FROM formats") && query.next())
            count = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase("inspect");
    return count;
}

}  // namespace

// What the journal keeps of a ticket: drawn again from it, the ticket comes
// out call for call as it first did, whichever layout the journal has.
class Store : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void drawnAgainFromTheJournalIsTheSame();
    void aDayOfTicketsKeepsItsFormatOnce();
    void formatHashFollowsItsContent();
    void ticketOfTheEarlierLayoutDrawsAsItDid();
    void unreadableRecordsAreRefusedInWords_data();
    void unreadableRecordsAreRefusedInWords();

private:
    std::unique_ptr<TicketKit> t;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<data::Journal> journal;
};

void Store::init() {
    QLocale::setDefault(QLocale("en_US"));
    data::clock::setForTesting([] { return kPrinted; });
    t = std::make_unique<TicketKit>();
    t->printerMap("COCINA,Cocina\r\n");
    t->report.printers = {"Cocina", "Barra"};
    folder = std::make_unique<QTemporaryDir>();
    journal = std::make_unique<data::Journal>();
    QVERIFY(journal->open(folder->path(), 14));
}

void Store::cleanup() {
    journal.reset();
    folder.reset();
    t.reset();
    data::clock::setForTesting({});
    QLocale::setDefault(QLocale::c());
}

// Without the database, the clock or impresoras.cfg: the time and the file
// have changed since.
void Store::drawnAgainFromTheJournalIsTheSame() {
    fillTicket(*t);
    t->runJob();
    const render::StoredFormat format = render::storeFormat(*t->ticket().format);
    data::JournalEntry job = jobOf(t->ticket(), format);
    QVERIFY(journal->saveJob(job, format.body));

    data::clock::setForTesting([] { return kPrinted.addSecs(3600); });
    t->printerMap("COCINA,Barra\r\n");
    const render::Ticket again = render::ticketOf(*journal->entry(job.id), *journal);
    RecordingReport copy;
    copy.printers = t->report.printers;
    copy.RunJob(render::ticketJob(again));

    QCOMPARE(copy.calls, t->report.calls);
    QCOMPARE(copy.images, t->report.images);
    QVERIFY(copy.calls.contains("PrintAt(0.0000,0.0000,2:05:09 PM)"));
    QCOMPARE(again.rowsHash, render::rowsHashOf(t->rows()));
    QCOMPARE(render::rowsHashOf(*journal->entry(job.id)), again.rowsHash);
}

// The logo is a format's heaviest part: a day of tickets keeps it once.
void Store::aDayOfTicketsKeepsItsFormatOnce() {
    fillTicket(*t);
    t->element({{"FOLI_TIPO", "G"}, {"FOLI_POSY", 300}, {"FOLI_IMAGEN", bmpOf(photo(160))}});
    const render::Ticket& ticket = t->gather();
    const render::StoredFormat format = render::storeFormat(*ticket.format);
    for (int order = 1; order <= 500; ++order) {
        data::JournalEntry job = jobOf(ticket, format);
        job.orderId = order;
        QVERIFY(journal->saveJob(job, format.body));
        QVERIFY(job.ticket.size() < format.body.size() / 10);
    }
    QCOMPARE(formatsKept(folder->path()), 1);

    // Another journal on the same file knows the format is there already.
    data::Journal second;
    QVERIFY(second.open(folder->path(), 14));
    data::JournalEntry job = jobOf(ticket, format);
    QVERIFY(second.saveJob(job, format.body));
    QCOMPARE(formatsKept(folder->path()), 1);
    QCOMPARE(render::ticketOf(*second.entry(job.id), second).rows, ticket.rows);
}

void Store::formatHashFollowsItsContent() {
    fillTicket(*t);
    const render::TicketFormat format = t->readFormat();
    QCOMPARE(render::storeFormat(t->readFormat()).hash, render::storeFormat(format).hash);
    QCOMPARE(*render::restoreFormat(render::storeFormat(format).body), format);
    // Flags are kept exactly: a trailing blank is another format.
    t->field({{"DAFO_DATO", "NUMERO"}, {"DAFO_IMPRIME", "S "}, {"DAFO_REPITE", "N"}});
    QVERIFY(render::storeFormat(t->readFormat()).hash != render::storeFormat(format).hash);
}

// A journal written by the program's earlier version: its tables are brought
// up to date when it opens, and its tickets (the format inside each) print
// again as they first came out, the time of their first header included.
void Store::ticketOfTheEarlierLayoutDrawsAsItDid() {
    fillTicket(*t);
    t->runJob();
    QTemporaryDir earlier;
    writeFirstLayoutJournal(earlier.path(), firstLayoutTicket(*t, {QTime(14, 5, 9)}));
    journal = std::make_unique<data::Journal>();
    QVERIFY2(journal->open(earlier.path(), 14), qPrintable(journal->lastError()));

    const data::JournalEntry old = journal->jobsOf(kPrinted.date()).value(0);
    QCOMPARE(old.printer, QString("Cocina"));
    QVERIFY(old.formatHash.isEmpty());
    QCOMPARE(render::rowsHashOf(old), render::rowsHashOf(t->rows()));
    const render::Ticket again = render::ticketOf(old, *journal);
    RecordingReport copy;
    copy.printers = t->report.printers;
    copy.RunJob(render::ticketJob(again, nullptr, old.printer));
    QCOMPARE(copy.only({"PrintAt", "PrintRightAt", "StretchImage", "NewPage"}),
             t->report.only({"PrintAt", "PrintRightAt", "StretchImage", "NewPage"}));
    QCOMPARE(copy.images, t->report.images);

    // And a job of today's layout sits beside it.
    const render::StoredFormat format = render::storeFormat(*t->ticket().format);
    data::JournalEntry job = jobOf(t->ticket(), format);
    QVERIFY2(journal->saveJob(job, format.body), qPrintable(journal->lastError()));
    QCOMPARE(journal->jobsOf(kPrinted.date()).size(), 2);
}

void Store::unreadableRecordsAreRefusedInWords_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("said");
    const QString unreadable = "El diario no guarda esta comanda en un formato legible";
    const QString incomplete = "El diario guarda esta comanda incompleta";
    QTest::newRow("not a ticket") << "not a ticket" << unreadable;
    QTest::newRow("ticket cut short") << "cut" << incomplete;
    QTest::newRow("format gone from the journal")
        << "format gone"
        << "El diario ya no tiene el formato con el que se imprimió esta comanda";
    QTest::newRow("earlier layout, another program's bytes") << "foreign whole" << unreadable;
    QTest::newRow("earlier layout cut short") << "whole cut" << incomplete;
}

// Never a crash and never a blank ticket: staff read why it cannot be reprinted.
void Store::unreadableRecordsAreRefusedInWords() {
    QFETCH(QString, damage);
    QFETCH(QString, said);
    fillTicket(*t);
    const render::Ticket& ticket = t->gather();
    const render::StoredFormat format = render::storeFormat(*ticket.format);
    data::JournalEntry job = jobOf(ticket, format);
    QVERIFY(journal->saveJob(job, format.body));
    if (damage == "not a ticket") job.ticket = "not a ticket";
    if (damage == "cut") job.ticket.chop(12);
    if (damage == "format gone") job.formatHash = "0123";
    const QByteArray whole = firstLayoutTicket(*t, {});
    if (damage == "foreign whole") job.ticket = "impc-ticket\n" + qCompress("something else");
    if (damage == "whole cut")
        job.ticket = "impc-ticket\n" + qCompress(qUncompress(whole.mid(12)).chopped(40));
    try {
        render::ticketOf(job, *journal);
        QFAIL("restored");
    } catch (const impc::Error& error) {
        QCOMPARE(error.message(), said);
    }
}

IMPC_TEST_GUILESS_MAIN(Store)
#include "tst_store.moc"
