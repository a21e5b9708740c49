#include "render/ticket_store.h"

#include <QDataStream>
#include <QIODevice>

namespace render {
namespace {

constexpr quint32 kMagic = 0x494d5443;  // "IMTC"
constexpr quint16 kVersion = 1;
constexpr auto kStreamVersion = QDataStream::Qt_6_4;
// Before the compressed rows, so that anything else is refused unread.
const QByteArray kTag = QByteArrayLiteral("impc-ticket\n");

}  // namespace

QByteArray storeTicket(const Ticket& ticket) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kMagic << kVersion;
    ticket.format.CFormato.writeRows(out);
    ticket.format.CFormdatos.writeRows(out);
    ticket.format.CFormlineas.writeRows(out);
    ticket.CImpfactura.writeRows(out);
    ticket.CRngfac.writeRows(out);
    out << ticket.printedAt << ticket.auditAnswers << ticket.timesShown;
    return kTag + qCompress(bytes);
}

Ticket restoreTicket(const QByteArray& stored) {
    if (!stored.startsWith(kTag))
        throw impc::Error(QStringLiteral("El diario no guarda esta comanda en un formato legible"));
    const QByteArray bytes = qUncompress(stored.mid(kTag.size()));
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (magic != kMagic || version != kVersion)
        throw impc::Error(QStringLiteral("El diario no guarda esta comanda en un formato legible"));
    TicketFormat format{data::DataSet::readRows(in), data::DataSet::readRows(in),
                        data::DataSet::readRows(in)};
    data::DataSet rows = data::DataSet::readRows(in);
    data::DataSet order = data::DataSet::readRows(in);
    Ticket ticket{std::move(format), std::move(rows), std::move(order), {}, nullptr, {}, {}};
    in >> ticket.printedAt >> ticket.auditAnswers >> ticket.timesShown;
    if (in.status() != QDataStream::Ok)
        throw impc::Error(QStringLiteral("El diario guarda esta comanda incompleta"));
    return ticket;
}

}  // namespace render
