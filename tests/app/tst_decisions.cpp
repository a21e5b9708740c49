// The two pure decisions the program's safety rests on, as tables whose rows
// read as sentences.
#include <QtTest>

#include "app/exactlyonce.h"
#include "app/passpolicy.h"
#include "suite_main.h"

using app::LastTicket;
using app::OrderAction;
using app::OrderReason;
using Fate = LastTicket::Fate;
using app::Response;
using app::WindowEvent;
using app::WindowState;

// QTest::addColumn and QFETCH need these types registered with the meta-type system to carry them
// through the data tables.
Q_DECLARE_METATYPE(LastTicket)
Q_DECLARE_METATYPE(OrderAction)
Q_DECLARE_METATYPE(OrderReason)
Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(WindowEvent)
Q_DECLARE_METATYPE(Response)

class TestDecisions : public QObject {
    Q_OBJECT
private slots:
    void pendingOrder_data();
    void pendingOrder();
    void windowEvent_data();
    void windowEvent();
    void noWorkStartsInsideOtherWork();
    void workRunsInTheStateItsResponseNames();
};

namespace {

// Builds the journal's view of an order's last ticket from four values, so each table row stays
// one line.
LastTicket last(Fate fate, bool destinationHasIt, bool sameRows, std::optional<bool> marked) {
    LastTicket t;
    t.fate = fate;
    t.destinationHasIt = destinationHasIt;
    t.sameRows = sameRows;
    t.marked = marked;
    return t;
}

}  // namespace

// Rows hold the last ticket's state and the action and reason decideOrder must return for it.
void TestDecisions::pendingOrder_data() {
    QTest::addColumn<LastTicket>("lastTicket");
    QTest::addColumn<OrderAction>("action");
    QTest::addColumn<OrderReason>("reason");
    // An empty optional means marking was never attempted, which differs from false, meaning a
    // marking was attempted and failed.
    const std::optional<bool> neverRan;
    QTest::newRow("an order without a ticket today is printed")
        << last(Fate::None, false, false, neverRan) << OrderAction::Print
        << OrderReason::NoTicketYet;
    // This row and the next differ only in destinationHasIt: false reprints the ticket, true only
    // marks it.
    QTest::newRow("a ticket killed while handed over that its destination lacks is printed")
        << last(Fate::Delivering, false, true, neverRan) << OrderAction::Print
        << OrderReason::NeverCameOut;
    QTest::newRow("a ticket killed while handed over that its destination has is only marked")
        << last(Fate::Delivering, true, true, neverRan) << OrderAction::MarkOnly
        << OrderReason::CameOutUnmarked;
    // For CameOut with unchanged rows, an unset marked and a false one both give MarkOnly, and
    // destinationHasIt stays false.
    QTest::newRow("a printed ticket whose marking never ran is only marked")
        << last(Fate::CameOut, false, true, neverRan) << OrderAction::MarkOnly
        << OrderReason::CameOutUnmarked;
    QTest::newRow("a printed ticket whose marking failed is only marked")
        << last(Fate::CameOut, false, true, false) << OrderAction::MarkOnly
        << OrderReason::CameOutUnmarked;
    // The same failed marking as the row above, but with sameRows false, turns MarkOnly into
    // PrintAgain with RowsChanged.
    QTest::newRow("a printed, unmarked ticket whose rows changed since is printed again")
        << last(Fate::CameOut, false, false, false) << OrderAction::PrintAgain
        << OrderReason::RowsChanged;
    // Once marked is true, SentAgain wins whatever sameRows is (this row and the next) and
    // whatever the fate is (the Delivering row below).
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

// One decideOrder call per row, and both action and reason must match.
void TestDecisions::pendingOrder() {
    QFETCH(LastTicket, lastTicket);
    QFETCH(OrderAction, action);
    QFETCH(OrderReason, reason);
    const app::OrderDecision decision = app::decideOrder(lastTicket);
    QCOMPARE(decision.action, action);
    QCOMPARE(decision.reason, reason);
}

// Rows pair a window state and an event with the response respond must give.
void TestDecisions::windowEvent_data() {
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<WindowEvent>("event");
    QTest::addColumn<Response>("response");
    QTest::newRow("a tick while idle runs a pass")
        << WindowState::Idle << WindowEvent::Tick << Response::RunPass;
    // Contrast with the Notification rows below: a tick in a pass is dropped, but a database event
    // is kept as DeferPass.
    QTest::newRow("a tick during a pass is skipped, not queued")
        << WindowState::InPass << WindowEvent::Tick << Response::Skip;
    QTest::newRow("F2 during a login is skipped")
        << WindowState::LoggingIn << WindowEvent::F2 << Response::Skip;
    // AwaitingServer answers both Tick and F2 with RunSequence.
    QTest::newRow("a tick while the server is away tries the unattended start again")
        << WindowState::AwaitingServer << WindowEvent::Tick << Response::RunSequence;
    QTest::newRow("F2 while the server is away tries the unattended start again")
        << WindowState::AwaitingServer << WindowEvent::F2 << Response::RunSequence;
    QTest::newRow("a database event during a pass asks for one more pass")
        << WindowState::InPass << WindowEvent::Notification << Response::DeferPass;
    QTest::newRow("a database event during a reprint asks for one more pass")
        << WindowState::Reprinting << WindowEvent::Notification << Response::DeferPass;
    // LeaveCia defers in a pass but runs straight away while AwaitingServer.
    QTest::newRow("a login asked for during a pass waits for the pass")
        << WindowState::InPass << WindowEvent::LeaveCia << Response::DeferLogin;
    QTest::newRow("staff logging in while the server is away log in")
        << WindowState::AwaitingServer << WindowEvent::LeaveCia << Response::RunLogin;
    QTest::newRow("the window shown while idle runs the unattended start")
        << WindowState::Idle << WindowEvent::Activation << Response::RunSequence;
    QTest::newRow("the unattended start's pass follows its login")
        << WindowState::Idle << WindowEvent::SequencePass << Response::RunPass;
    QTest::newRow("a reprint while idle prints the copy")
        << WindowState::Idle << WindowEvent::Reprint << Response::RunReprint;
    // A reprint runs when Idle, is deferred in InPass or LoggingIn, and is refused only in
    // Reprinting.
    QTest::newRow("a reprint during a pass prints once the pass is over")
        << WindowState::InPass << WindowEvent::Reprint << Response::DeferReprint;
    QTest::newRow("a reprint during a login prints once the login is over")
        << WindowState::LoggingIn << WindowEvent::Reprint << Response::DeferReprint;
    QTest::newRow("a reprint during a reprint is refused with a word to staff")
        << WindowState::Reprinting << WindowEvent::Reprint << Response::Refuse;
    QTest::newRow("closing while idle closes")
        << WindowState::Idle << WindowEvent::Close << Response::CloseNow;
    QTest::newRow("closing during a pass closes after the order in hand")
        << WindowState::InPass << WindowEvent::Close << Response::DeferClose;
    QTest::newRow("closing during a reprint closes after it")
        << WindowState::Reprinting << WindowEvent::Close << Response::DeferClose;
    // Only Activation is listed for Closed here. noWorkStartsInsideOtherWork checks every event in
    // that state.
    QTest::newRow("once closed, nothing starts")
        << WindowState::Closed << WindowEvent::Activation << Response::Skip;
}

void TestDecisions::windowEvent() {
    QFETCH(WindowState, state);
    QFETCH(WindowEvent, event);
    QFETCH(Response, response);
    QCOMPARE(app::respond(state, event), response);
}

// Whatever arrives while the window works, no work starts inside it, and a
// stop is never lost.
void TestDecisions::noWorkStartsInsideOtherWork() {
    // Every event index from 0 to kWindowEvents - 1 is cast to WindowEvent, so this covers the
    // whole enum only if its values run contiguously from zero.
    for (WindowState busy :
         {WindowState::LoggingIn, WindowState::InPass, WindowState::Reprinting}) {
        for (int e = 0; e < app::kWindowEvents; ++e) {
            const auto event = static_cast<WindowEvent>(e);
            const Response response = app::respond(busy, event);
            // A response with a state is work that would start, and CloseNow also has one
            // (Closed), so a busy state may neither start work nor close at once.
            QVERIFY2(!app::stateDuring(response).has_value(),
                     qPrintable(QString("event %1 starts work in state %2").arg(e).arg(int(busy))));
        }
        // Close must be deferred in each busy state, so the stop waits for the work in hand and is
        // not dropped.
        QCOMPARE(app::respond(busy, WindowEvent::Close), Response::DeferClose);
    }
    // After closing, each event is skipped.
    for (int e = 0; e < app::kWindowEvents; ++e)
        QCOMPARE(app::respond(WindowState::Closed, static_cast<WindowEvent>(e)), Response::Skip);
}

// RunSequence runs in LoggingIn, the same state as RunLogin, so a reprint during either is
// deferred.
void TestDecisions::workRunsInTheStateItsResponseNames() {
    QCOMPARE(app::stateDuring(Response::RunPass), WindowState::InPass);
    QCOMPARE(app::stateDuring(Response::RunLogin), WindowState::LoggingIn);
    QCOMPARE(app::stateDuring(Response::RunSequence), WindowState::LoggingIn);
    QCOMPARE(app::stateDuring(Response::RunReprint), WindowState::Reprinting);
    QCOMPARE(app::stateDuring(Response::CloseNow), WindowState::Closed);
    // Skip, Refuse and the four Defer responses start nothing and so name no state.
    for (Response idle : {Response::Skip, Response::Refuse, Response::DeferPass,
                          Response::DeferLogin, Response::DeferClose, Response::DeferReprint})
        QVERIFY(!app::stateDuring(idle).has_value());
}

IMPC_TEST_GUILESS_MAIN(TestDecisions)
#include "tst_decisions.moc"
