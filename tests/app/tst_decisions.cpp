// The two pure decisions the program's safety rests on, as tables whose rows
// read as sentences.
#include <QtTest>

#include "app/exactlyonce.h"
#include "suite_main.h"

using app::LastTicket;
using app::OrderAction;
using app::OrderReason;
using Fate = LastTicket::Fate;

Q_DECLARE_METATYPE(LastTicket)
Q_DECLARE_METATYPE(OrderAction)
Q_DECLARE_METATYPE(OrderReason)

class TestDecisions : public QObject {
    Q_OBJECT
private slots:
    void pendingOrder_data();
    void pendingOrder();
};

namespace {

LastTicket last(Fate fate, bool destinationHasIt, bool sameRows, std::optional<bool> marked) {
    LastTicket t;
    t.fate = fate;
    t.destinationHasIt = destinationHasIt;
    t.sameRows = sameRows;
    t.marked = marked;
    return t;
}

}  // namespace

void TestDecisions::pendingOrder_data() {
    QTest::addColumn<LastTicket>("lastTicket");
    QTest::addColumn<OrderAction>("action");
    QTest::addColumn<OrderReason>("reason");
    const std::optional<bool> neverRan;
    QTest::newRow("an order without a ticket today is printed")
        << last(Fate::None, false, false, neverRan) << OrderAction::Print
        << OrderReason::NoTicketYet;
    QTest::newRow("a ticket killed while handed over that its destination lacks is printed")
        << last(Fate::Delivering, false, true, neverRan) << OrderAction::Print
        << OrderReason::NeverCameOut;
    QTest::newRow("a ticket killed while handed over that its destination has is only marked")
        << last(Fate::Delivering, true, true, neverRan) << OrderAction::MarkOnly
        << OrderReason::CameOutUnmarked;
    QTest::newRow("a printed ticket whose marking never ran is only marked")
        << last(Fate::CameOut, false, true, neverRan) << OrderAction::MarkOnly
        << OrderReason::CameOutUnmarked;
    QTest::newRow("a printed ticket whose marking failed is only marked")
        << last(Fate::CameOut, false, true, false) << OrderAction::MarkOnly
        << OrderReason::CameOutUnmarked;
    QTest::newRow("a printed, unmarked ticket whose rows changed since is printed again")
        << last(Fate::CameOut, false, false, false) << OrderAction::PrintAgain
        << OrderReason::RowsChanged;
    QTest::newRow("a printed and marked order pending again with the same rows was sent again")
        << last(Fate::CameOut, false, true, true) << OrderAction::PrintAgain
        << OrderReason::SentAgain;
    QTest::newRow("a printed and marked order pending again with other rows was sent again")
        << last(Fate::CameOut, false, false, true) << OrderAction::PrintAgain
        << OrderReason::SentAgain;
    QTest::newRow("a delivered and marked order pending again was sent again")
        << last(Fate::Delivering, true, true, true) << OrderAction::PrintAgain
        << OrderReason::SentAgain;
}

void TestDecisions::pendingOrder() {
    QFETCH(LastTicket, lastTicket);
    QFETCH(OrderAction, action);
    QFETCH(OrderReason, reason);
    const app::OrderDecision decision = app::decideOrder(lastTicket);
    QCOMPARE(decision.action, action);
    QCOMPARE(decision.reason, reason);
}

IMPC_TEST_GUILESS_MAIN(TestDecisions)
#include "tst_decisions.moc"
