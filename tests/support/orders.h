#pragma once

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

class TestShop;

// The orders a test shop has waiting, and what a pass made of them.

// One item of an order as the waiters' terminals leave it.
struct OrderItem {
    int order = 0;
    int item = 0;
    QString article = {};
    QString ready = "S";        // FAWD_PEDLISTO
    QString printed = "N";      // FAWD_IMPRESO
    QString time = "08:00:00";  // FAWD_HORA, 'HH:MM:SS'; empty is NULL
};

// Orders of today, each with one ready, unprinted item per article (numbered
// from 1), written by one statement so that thousands take a moment.
struct Backlog {
    int orders = 1;
    int firstId = 1;                  // the ids are firstId, firstId + 1, ...
    QStringList articles = {"C001"};  // the demo's C0xx are the kitchen's
    QString time = "00:00:00";        // when the orders and their items came in
    bool audit = false;               // one AUDITORIA row per order, as the till writes it
    bool replace = false;             // every order, item and audit row deleted first
};

// `count` orders of today (ids 1 to count) in place of the demo's, each with
// two ready, unprinted kitchen items registered at midnight, so that every
// pass marks what it printed.
Backlog kitchenBacklog(int count);

// A small shop for the cycle's tests: queues 1 COCINA and 2 BAR, articles A1
// and A2 of the kitchen and B1 of the bar, the active prefix CO with a
// one-field format (the order number), so each ticket is a single PrintAt.
void seedSmallShop(TestShop& shop);
// The same as statements, for a database reached some other way.
QStringList smallShopStatements();

// An order of prefix CO numbered "N<id>".
void addOrder(TestShop& shop, int id, const QDate& date);
void addItem(TestShop& shop, const OrderItem& item);
void addBacklog(TestShop& shop, const Backlog& backlog);

// Moves the demo shop's orders to today and their items to midnight, so that
// the template's day and hour of creation do not matter.
void bringDemoToToday(TestShop& shop);
// Every item pending again, so that the next pass prints all the orders.
void resetPrinted(TestShop& shop);

// "S" or "N".
QString printedFlag(TestShop& shop, int order, int item);
// Today's orders with ready kitchen items and their printed flag: "S" when
// all are marked, "N" when none is, "mixed" otherwise. Read through a
// connection of its own, so it answers again after the server restarted.
QMap<int, QString> kitchenFlags(const TestShop& shop);
// Exactly `count` such orders, every one marked; false while the server does
// not answer.
bool allMarked(const TestShop& shop, int count);

// Tickets per order that the built-in PDF printer left in a folder: the files
// "Impresion comanda <id>.pdf" and "Impresion comanda <id> (n).pdf".
QMap<int, int> ticketsIn(const QString& folder);
int ticketCount(const QString& folder);
