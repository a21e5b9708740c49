#pragma once

#include <array>
#include <optional>

namespace app {

// What the window is busy with. The data sets and the engine exist once, so
// it is never busy with two of these at a time. AwaitingServer is idle too:
// an unattended start whose login could not reach the database, retried at
// every tick until it can.
enum class WindowState { Idle, AwaitingServer, LoggingIn, InPass, Reprinting, Closed };
inline constexpr int kWindowStates = 6;

// What may arrive at any moment. The engine lets the window's events through
// once per page and while it waits for a printer, and so do the pass and its
// message window, so each of these can come in the middle of a login, a pass
// or a reprint.
enum class WindowEvent {
    Tick,          // Timer1
    F2,            // the key
    Click,         // the button "F2: Imprimir"
    Notification,  // the database says an item became ready
    LeaveCia,      // focus left the company field: the login
    Activation,    // the first showing, or staff coming back from another program
    SequencePass,  // the unattended start logged in: its pass
    Reprint,       // staff chose a ticket to print again
    Close,         // Esc, the close box, SIGTERM or SIGINT
};
inline constexpr int kWindowEvents = 9;

enum class Response {
    RunPass,      // one pass of the print cycle, now
    RunLogin,     // the login, now
    RunSequence,  // the unattended start: login, prefix and queue, one pass
    RunReprint,   // one job with a journaled ticket, now
    CloseNow,
    Skip,          // nothing; the next tick comes anyway
    Refuse,        // nothing, and staff are told to ask again in a moment
    DeferReprint,  // the copy once the work in hand is over; one copy waits at a time
    DeferPass,     // one more pass once the work in hand is over; never more than one
    DeferLogin,    // the login once the work in hand is over, so a pass keeps its connection
    DeferClose,    // close once the work in hand is over; a pass stops after the order in hand
};

// The whole re-entry policy of the window: what each event does in each
// state. A tick, F2 or a click while busy is skipped rather than queued, so
// passes never pile up. A notification is deferred, not skipped: the item it
// announces may have been committed after the running pass read its orders.
// While the server cannot be reached, every tick tries the unattended start
// again. A reprint needs the engine, which does one job at a time: asked for
// during a login or a pass, it waits for their end (whoever asked, at the
// window or on the status page, gets the copy without asking twice).
inline constexpr std::array<std::array<Response, kWindowStates>, kWindowEvents> kPolicy{{
    //                Idle                   AwaitingServer         LoggingIn
    //                InPass                 Reprinting             Closed
    /* Tick */ {{Response::RunPass, Response::RunSequence, Response::Skip, Response::Skip,
                 Response::Skip, Response::Skip}},
    /* F2 */
    {{Response::RunPass, Response::RunSequence, Response::Skip, Response::Skip, Response::Skip,
      Response::Skip}},
    /* Click */
    {{Response::RunPass, Response::RunSequence, Response::Skip, Response::Skip, Response::Skip,
      Response::Skip}},
    /* Notification*/
    {{Response::RunPass, Response::Skip, Response::DeferPass, Response::DeferPass,
      Response::DeferPass, Response::Skip}},
    /* LeaveCia */
    {{Response::RunLogin, Response::RunLogin, Response::Skip, Response::DeferLogin,
      Response::DeferLogin, Response::Skip}},
    /* Activation */
    {{Response::RunSequence, Response::RunSequence, Response::Skip, Response::Skip, Response::Skip,
      Response::Skip}},
    /* SequencePass*/
    {{Response::RunPass, Response::Skip, Response::Skip, Response::Skip, Response::Skip,
      Response::Skip}},
    /* Reprint */
    {{Response::RunReprint, Response::RunReprint, Response::DeferReprint, Response::DeferReprint,
      Response::Refuse, Response::Skip}},
    /* Close */
    {{Response::CloseNow, Response::CloseNow, Response::DeferClose, Response::DeferClose,
      Response::DeferClose, Response::Skip}},
}};

constexpr Response respond(WindowState state, WindowEvent event) {
    return kPolicy[static_cast<int>(event)][static_cast<int>(state)];
}

// The state the window is in while a response's work runs (and, for
// CloseNow, after it); nullopt for responses that start no work.
constexpr std::optional<WindowState> stateDuring(Response response) {
    switch (response) {
        case Response::RunPass:
            return WindowState::InPass;
        case Response::RunLogin:
        case Response::RunSequence:
            return WindowState::LoggingIn;
        case Response::RunReprint:
            return WindowState::Reprinting;
        case Response::CloseNow:
            return WindowState::Closed;
        default:
            return std::nullopt;
    }
}

// Work asked for while other work ran; done once the window is idle again,
// closing first.
struct PendingWork {
    bool close = false;
    bool login = false;
    bool pass = false;
    bool reprint = false;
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
