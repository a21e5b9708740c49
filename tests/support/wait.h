#pragma once

#include <functional>

// How every test waits: for an event it can see (a counted pass, a journal
// row, a file, a process that ended, a server that answers), never for time
// to pass. The event loop runs between polls, so the program's timers,
// sockets and child processes in this process move on meanwhile; objects
// deleted later are deleted too.
//
// True as soon as `done` holds; false when it still does not once
// `timeoutMs` have passed. The timeout is the bound of a failing run: a
// passing one never reaches it, however loaded the machine. `pollMs` is how
// long the loop may run before `done` is asked again; a condition that costs
// a connection to the server is asked less often.
bool waitFor(const std::function<bool()>& done, int timeoutMs, int pollMs = 10);
