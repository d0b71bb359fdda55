#pragma once
// The time-outs the tests give the program and their own waits.
//
// Network: a loopback stand-in answers in milliseconds when it answers at all, so the limit only
// has to end the tests of a service that never answers; it is generous, so that a machine loaded by
// other builds never turns a slow answer into a time-out. VELQ_TEST_NETWORK_TIMEOUT (whole seconds,
// 1 or more) changes it for a run.
//
// Windows: a test that waits for something (the keyboard on a control, a window, a timer, a
// message, a repaint, a child process) polls for it until it holds, up to one generous bound, and
// says what it waited for when the bound runs out. A window normally answers in milliseconds; the
// bound only ends a test whose wait would never end. VELQ_TEST_UI_WAIT_MS (milliseconds, 1 or
// more) changes it for a run.

#include <functional>
#include <source_location>
#include <string>

namespace velq::test {

// How many times longer a time-out a test sets of its own is made in a build checked by the
// sanitizers (scripts/sanitize-tests), where every memory access is checked and the stack of every
// allocation unwound in full, so that a signature, a schema check or a TLS handshake takes several
// times as long: 5 there, 1 in every other build. Such a time-out (a whole road of requests to the
// tax authority's stand-in, or a few seconds to see a slow transfer go on and a stall end it) is
// multiplied by it, together with the pauses it is measured against.
int slowdown();

// The time-out, in seconds.
int networkTimeoutSeconds();

// Sets the connect and the total time-out of every request ("network/connect_timeout",
// "network/timeout") to networkTimeoutSeconds().
void useTestNetworkTimeouts();

// The bound of every wait of a test, in milliseconds (20000 unless VELQ_TEST_UI_WAIT_MS says).
int uiWaitMs();
// Six times that, for what comes only after a long piece of work on a loaded machine: a window a
// program start opens after its database, a child program that has to start and connect first.
int longWaitMs();

// Runs the events until cond holds (true) or boundMs has passed (false). When the bound runs out
// it adds a test failure, at the caller's line, saying that it waited so long for `what`.
bool waitUntil(const std::function<bool()>& cond, const std::string& what, int boundMs = uiWaitMs(),
               std::source_location where = std::source_location::current());

// Lets the short timers the program started before now (up to `ms` long: deferred focus moves,
// the grid's second focus, the steps a key leaves for after itself) run: a timer of that length
// started now falls due after them, and due timers run in the order they fall due. However loaded
// the machine, after this a test sees what those timers did, and a check that something did not
// happen is not early. A timer that does not run within uiWaitMs() is a test failure.
void letTimersRun(int ms = 30, std::source_location where = std::source_location::current());

}  // namespace velq::test
