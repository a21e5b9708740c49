#pragma once

namespace app {

// What the window is busy with. The data sets and the engine exist once, so
// it is never busy with two of these at a time.
enum class WindowState { Idle, LoggingIn, InPass, Closed };

// What may arrive at any moment. The engine processes events after every
// drawing call, and so do the program's boxes and the pass itself, so each of
// these can come in the middle of a login or a pass.
enum class WindowEvent {
    Tick,          // Timer1
    F2,            // the key
    Click,         // the button "F2: Imprimir"
    Notification,  // the database says an item became ready
    LeaveCia,      // focus left the company field: the login
    Activation,    // the first showing, or staff coming back from another program
    Reprint,       // staff chose a ticket to print again
    Close,         // Esc, the close box, SIGTERM or SIGINT
};

enum class Response {
    RunPass,      // one pass of the print cycle, now
    RunLogin,     // the login, now
    RunSequence,  // the unattended start: login, prefix and queue, one pass
    RunReprint,   // one job with a journaled ticket, now
    CloseNow,
    Skip,        // nothing; the next tick comes anyway
    DeferPass,   // one more pass once the work in hand is over; never more than one
    DeferLogin,  // the login once the pass in hand is over, so it keeps its connection
    DeferClose,  // close once the work in hand is over; a pass stops after the order in hand
};

// The whole re-entry policy of the window, one row per event:
//
//                   Idle          LoggingIn     InPass        Closed
//   Tick, F2, Click RunPass       Skip          Skip          Skip
//   Notification    RunPass       DeferPass     DeferPass     Skip
//   LeaveCia        RunLogin      Skip          DeferLogin    Skip
//   Activation      RunSequence   Skip          Skip          Skip
//   Reprint         RunReprint    Skip          Skip          Skip
//   Close           CloseNow      DeferClose    DeferClose    Skip
//
// A tick, F2 or a click while busy is skipped rather than queued, so passes
// never pile up. A notification is not skipped: the item it announces may have
// been committed after the running pass read its orders. A reprint needs the
// engine, which does one job at a time; staff are told to try again.
constexpr Response respond(WindowState state, WindowEvent event) {
    if (state == WindowState::Closed) return Response::Skip;
    const bool idle = state == WindowState::Idle;
    switch (event) {
        case WindowEvent::Tick:
        case WindowEvent::F2:
        case WindowEvent::Click:
            return idle ? Response::RunPass : Response::Skip;
        case WindowEvent::Notification:
            return idle ? Response::RunPass : Response::DeferPass;
        case WindowEvent::LeaveCia:
            if (idle) return Response::RunLogin;
            return state == WindowState::InPass ? Response::DeferLogin : Response::Skip;
        case WindowEvent::Activation:
            return idle ? Response::RunSequence : Response::Skip;
        case WindowEvent::Reprint:
            return idle ? Response::RunReprint : Response::Skip;
        case WindowEvent::Close:
            return idle ? Response::CloseNow : Response::DeferClose;
    }
    return Response::Skip;
}

// Work asked for while other work ran; done once the window is idle again,
// closing first.
struct PendingWork {
    bool close = false;
    bool login = false;
    bool pass = false;
};

// Which activations of the window count: the first showing, and coming back
// from another program. Closing one of the program's own boxes or the status
// window activates the window too; that must not start the sequence again.
class ActivationFilter {
public:
    void applicationLeft() { outside_ = true; }
    bool counts() {
        const bool counted = !seen_ || outside_;
        seen_ = true;
        outside_ = false;
        return counted;
    }

private:
    bool seen_ = false;
    bool outside_ = false;
};

}  // namespace app
