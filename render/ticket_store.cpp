/*
 * Writes formats and tickets as journal bytes with QDataStream and reads them back. A format is
 * stored once under the SHA-256 of its uncompressed bytes, compressed behind its tag. A ticket is
 * stored uncompressed behind its own tag, without the format, which ticketOf fetches from the
 * journal by the entry's format hash. Entries of the first layout, a compressed bundle of data
 * sets, are rebuilt by running Ticket::gather over them. Each reader checks the leading tag first
 * and throws impc::Error, worded for staff, on a wrong tag or a short or damaged stream.
 */
#include "render/ticket_store.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include "data/dataset.h"
#include "data/journal.h"

namespace render {
namespace {

// Pinned so that bytes written now still read back the same under later Qt releases.
constexpr auto kStreamVersion = QDataStream::Qt_6_4;
// Before the bytes, so that anything else is refused unread.
const QByteArray kFormatTag = QByteArrayLiteral("impc-format/1\n");
const QByteArray kTicketTag = QByteArrayLiteral("impc-ticket/2\n");
// Tickets of the journal's first layout: everything, the format included,
// compressed behind this tag.
const QByteArray kWholeTicketTag = QByteArrayLiteral("impc-ticket\n");
constexpr quint32 kWholeTicketMagic = 0x494d5443;  // "IMTC"
constexpr quint16 kWholeTicketVersion = 1;

impc::Error unreadable() {
    return impc::Error(QStringLiteral("El diario no guarda esta comanda en un formato legible"));
}

impc::Error incomplete() {
    return impc::Error(QStringLiteral("El diario guarda esta comanda incompleta"));
}

// QDataStream does not throw when the bytes run out; it sets a failing status. Checking once after
// all reads turns that into one error.
void checkRead(const QDataStream& in) {
    if (in.status() != QDataStream::Ok) throw incomplete();
}

// ---- values on a stream --------------------------------------------------------

void write(QDataStream& out, const std::optional<qint64>& value) {
    // A presence flag comes first, then the value. Writing 0 for nullopt gives every optional the
    // same size, so read() can always take both.
    out << bool(value) << qint64(value.value_or(0));
}

void read(QDataStream& in, std::optional<qint64>& value) {
    bool present = false;
    qint64 raw = 0;
    in >> present >> raw;
    value = present ? std::optional(raw) : std::nullopt;
}

// A Fixed4 travels as its raw integer, so no precision is lost through text or floating point.
void write(QDataStream& out, const std::optional<data::Fixed4>& value) {
    write(out, value ? std::optional<qint64>(value->raw()) : std::nullopt);
}

void read(QDataStream& in, std::optional<data::Fixed4>& value) {
    std::optional<qint64> raw;
    read(in, raw);
    value = raw ? std::optional(data::Fixed4::fromRaw(*raw)) : std::nullopt;
}

// The field order must match read(FormatElement) exactly, because the stream carries no names.
void write(QDataStream& out, const FormatElement& e) {
    out << e.kind << e.liquida << e.repite << e.posX << e.posY << e.width << e.height << e.text
        << e.font;
    write(out, e.size);
    out << e.image;
}

void read(QDataStream& in, FormatElement& e) {
    in >> e.kind >> e.liquida >> e.repite >> e.posX >> e.posY >> e.width >> e.height >> e.text >>
        e.font;
    read(in, e.size);
    in >> e.image;
}

void write(QDataStream& out, const FormatField& f) {
    out << f.key << f.imprime << f.repite << f.liquida << f.posX << f.posY << f.decimals;
    write(out, f.window.ini);
    write(out, f.window.length);
    out << f.font;
    write(out, f.size);
}

void read(QDataStream& in, FormatField& f) {
    in >> f.key >> f.imprime >> f.repite >> f.liquida >> f.posX >> f.posY >> f.decimals;
    read(in, f.window.ini);
    read(in, f.window.length);
    in >> f.font;
    read(in, f.size);
}

void write(QDataStream& out, const TicketRow& row) {
    // Texts use Qt's own QMap streaming. Numbers are written as a count and then key/value pairs
    // through write(), since optional Fixed4 needs the flag-and-raw encoding.
    out << row.texts << qint64(row.numbers.size());
    for (auto it = row.numbers.cbegin(); it != row.numbers.cend(); ++it) {
        out << it.key();
        write(out, it.value());
    }
}

void read(QDataStream& in, TicketRow& row) {
    qint64 numbers = 0;
    in >> row.texts >> numbers;
    // The loop stops at the first failed read, so a damaged count does not keep reading; checkRead
    // reports the failure later.
    for (qint64 i = 0; i < numbers && in.status() == QDataStream::Ok; ++i) {
        QString key;
        std::optional<data::Fixed4> value;
        in >> key;
        read(in, value);
        row.numbers.insert(key, value);
    }
}

template <typename Item>
void writeList(QDataStream& out, const QList<Item>& items) {
    out << qint64(items.size());
    for (const Item& item : items)
        write(out, item);
}

template <typename Item>
void readList(QDataStream& in, QList<Item>& items) {
    qint64 count = 0;
    in >> count;
    // A damaged count must not make us reserve gigabytes: items come one by one.
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Item item;
        read(in, item);
        // A damaged record may still append default items before the stream fails. checkRead then
        // refuses the whole record.
        items.append(item);
    }
}

// The picture cache is not written. A restored format gets a fresh empty cache from its default
// member.
QByteArray formatBytes(const TicketFormat& f) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << f.printerKey << f.itemsPerPage << f.continues << f.lineSpacing << f.font;
    write(out, f.size);
    write(out, f.paperWidth);
    write(out, f.paperHeight);
    writeList(out, f.elements);
    writeList(out, f.fields);
    return bytes;
}

// ---- tickets of the first layout -----------------------------------------------------

// The header's audit lookups as that layout recorded them: statement → answer.
OrderAudit auditAnswered(const QMap<QString, QString>& answers, qint64 order) {
    // Each statement is looked up by its exact text with the order id appended; order 42 looks up
    // "... audi_iddoc = 42 order by audi_id desc". A statement missing from the map yields empty
    // text.
    const auto answer = [&](const char* start) {
        return answers.value(QLatin1String(start) + QString::number(order) +
                             QStringLiteral(" order by audi_id desc"));
    };
    return OrderAudit{
        answer("select audi_fecha from auditoria where tido_cod = 531 and audi_iddoc = "),
        answer("select substring(audi_hora from 1 for 8) from auditoria where tido_cod = 531 and "
               "audi_iddoc = "),
        answer("select audi_usuario from auditoria where tido_cod = 531 and audi_iddoc = ")};
}

// What that layout kept: the data sets the ticket was drawn from.
struct WholeTicket {
    data::DataSet CFormato;
    data::DataSet CFormdatos;
    data::DataSet CFormlineas;
    data::DataSet rows;
    data::DataSet order;
    QDateTime printedAt;
    QMap<QString, QString> auditAnswers;
    QList<QTime> timesShown;
};

WholeTicket readWholeTicket(const QByteArray& stored) {
    // Corrupt compressed bytes uncompress to nothing. The magic then reads as 0, and the record is
    // refused as unreadable.
    const QByteArray bytes = qUncompress(stored.sliced(kWholeTicketTag.size()));
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (magic != kWholeTicketMagic || version != kWholeTicketVersion) throw unreadable();
    // Braced initialisation runs its items left to right, so the five readRows calls take the data
    // sets in their stored order.
    WholeTicket whole{data::DataSet::readRows(in),
                      data::DataSet::readRows(in),
                      data::DataSet::readRows(in),
                      data::DataSet::readRows(in),
                      data::DataSet::readRows(in),
                      {},
                      {},
                      {}};
    in >> whole.printedAt >> whole.auditAnswers >> whole.timesShown;
    checkRead(in);
    // Without a format record or an order record there is nothing to rebuild a ticket from.
    if (whole.CFormato.recordCount() == 0 || whole.order.recordCount() == 0) throw incomplete();
    return whole;
}

Ticket ticketOfWhole(const WholeTicket& whole) {
    const qint64 orderId = whole.order.integer(QStringLiteral("FACW_ID"));
    auto format = std::make_shared<const TicketFormat>(
        TicketFormat::fromDataSets(whole.CFormato, whole.CFormdatos, whole.CFormlineas));
    // That layout kept no printer name, so the ticket gets none. The clock time gather stamps is
    // replaced just below.
    Ticket ticket = Ticket::gather(std::move(format), orderId, whole.rows,
                                   auditAnswered(whole.auditAnswers, orderId), QString());
    // Its first header showed the time it was drawn at.
    ticket.printedAt = whole.timesShown.isEmpty()
                           ? whole.printedAt
                           : QDateTime(whole.printedAt.date(), whole.timesShown.first());
    return ticket;
}

// A damaged record may hold values the data layer cannot read: said in words.
template <typename Result>
Result fromWholeTicket(const QByteArray& stored, Result (*use)(const WholeTicket&)) {
    try {
        // impc::Error is caught first and rethrown untouched, so the unreadable and incomplete
        // messages keep their own wording.
        return use(readWholeTicket(stored));
    } catch (const impc::Error&) {
        throw;
    } catch (const std::exception&) {
        throw incomplete();
    }
}

QByteArray rowsHashOfWhole(const WholeTicket& whole) {
    return rowsHashOf(whole.rows);
}

}  // namespace

StoredFormat storeFormat(const TicketFormat& format) {
    const QByteArray bytes = formatBytes(format);
    // The hash is taken over the uncompressed bytes. Equal formats therefore share one hash
    // however the compressed body turns out.
    return StoredFormat{QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                        kFormatTag + qCompress(bytes)};
}

std::shared_ptr<const TicketFormat> restoreFormat(const QByteArray& body) {
    if (!body.startsWith(kFormatTag)) throw unreadable();
    // The bytes after the tag are uncompressed. A damaged body fails in the reads below and is
    // reported through checkRead.
    const QByteArray bytes = qUncompress(body.mid(kFormatTag.size()));
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    auto format = std::make_shared<TicketFormat>();
    in >> format->printerKey >> format->itemsPerPage >> format->continues >> format->lineSpacing >>
        format->font;
    read(in, format->size);
    read(in, format->paperWidth);
    read(in, format->paperHeight);
    readList(in, format->elements);
    readList(in, format->fields);
    checkRead(in);
    return format;
}

QByteArray storeTicket(const Ticket& ticket) {
    // Written uncompressed, unlike formats. The layout must match restoreTicket field for field.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << ticket.orderId;
    writeList(out, ticket.rows);
    out << ticket.audit.date << ticket.audit.time << ticket.audit.user << ticket.printedAt
        << ticket.printer << ticket.rowsHash;
    return kTicketTag + bytes;
}

Ticket restoreTicket(const QByteArray& stored, std::shared_ptr<const TicketFormat> format) {
    if (!stored.startsWith(kTicketTag)) throw unreadable();
    QDataStream in(stored.sliced(kTicketTag.size()));
    in.setVersion(kStreamVersion);
    Ticket ticket;
    // The format is taken as given, not checked against the ticket. ticketOf supplies the one the
    // entry's hash names.
    ticket.format = std::move(format);
    in >> ticket.orderId;
    readList(in, ticket.rows);
    in >> ticket.audit.date >> ticket.audit.time >> ticket.audit.user >> ticket.printedAt >>
        ticket.printer >> ticket.rowsHash;
    checkRead(in);
    return ticket;
}

Ticket ticketOf(const data::JournalEntry& entry, data::Journal& journal) {
    if (entry.ticket.startsWith(kWholeTicketTag))
        return fromWholeTicket(entry.ticket, ticketOfWhole);
    if (!entry.ticket.startsWith(kTicketTag)) throw unreadable();
    // A current-layout entry needs the format body stored under its formatHash. A missing body
    // gets its own message instead of the unreadable one.
    const std::optional<QByteArray> body = journal.formatBody(entry.formatHash);
    if (!body)
        throw impc::Error(
            QStringLiteral("El diario ya no tiene el formato con el que se imprimió esta comanda"));
    return restoreTicket(entry.ticket, restoreFormat(*body));
}

QByteArray rowsHashOf(const data::JournalEntry& entry) {
    // A recorded hash is returned as kept. Only first-layout entries are opened and hashed. A
    // current-layout entry with an empty hash is refused.
    if (!entry.rowsHash.isEmpty()) return entry.rowsHash;
    if (entry.ticket.startsWith(kWholeTicketTag))
        return fromWholeTicket(entry.ticket, rowsHashOfWhole);
    throw unreadable();
}

}  // namespace render
