#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

// The texts of the print cycle's statements. Values are written into the text:
// the prefix as a quoted literal, numbers in decimal.
namespace app {

QString formatStatement(const QString& prefix);
// The format record's nested sets: its data fields and its elements.
QString formatFieldsStatement();
QString formatElementsStatement();

// Today's orders with at least one item of the queue that is ready and not yet
// printed. The date is an ISO literal, which Firebird reads the same way
// whatever the workstation's regional date format.
QString pendingOrdersStatement(const QDate& today, qint32 queue);

QString ticketRowsStatement(qint64 order, qint32 queue);

// Marks the order's ready items of the queue that its ticket showed, named by
// their ITEM values (in row order, comma-separated): an item that became ready
// while the ticket printed was not on it and stays pending for the next pass,
// and an item registered a moment ago is marked with the ticket it was on.
QString markingStatement(const QList<qint64>& items, qint64 order, qint32 queue);

// The ITEM values as the marking statement and the journal write them: "3,1,7".
QString itemList(const QList<qint64>& items);

// The marking by time, for a ticket whose rows do not all carry an ITEM: the
// ready items whose time lies in an earlier ten-second step than `now`.
QString markingStatement(const QTime& now, qint64 order, qint32 queue);

// A queue id as staff or the command line give it: a plain decimal 32-bit
// integer, nothing else. Throws data::ConversionError.
qint32 queueNumber(const QString& keyValue);

}  // namespace app
