/*
 * Works out how long tests may wait, and waits while Qt's events keep running. The limits are read
 * from the environment at each call, and a wait that runs out becomes a test failure at the
 * caller's line.
 */
#include "support/timeouts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/settings.h"

namespace velq::test {

namespace {

// A whole number from the environment, within [1, most]; otherwise the default.
int fromEnvironment(const char* name, int byDefault, long most) {
    const char* text = std::getenv(name);
    if (!text || !*text) return byDefault;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number: "15s" stops at the s and gives the default, as do 0 and a
    // value above most. strtol caps an overflowing number at the limit of long, which is refused
    // as well.
    return (*end == '\0' && n >= 1 && n <= most) ? static_cast<int>(n) : byDefault;
}

}  // namespace

// The sanitized build (VELQ_SANITIZE) compiles with -fsanitize=address, which the compiler tells.
#if defined(__SANITIZE_ADDRESS__)
#define VELQ_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELQ_CHECKED_BUILD 1
#endif
#endif

int slowdown() {
#ifdef VELQ_CHECKED_BUILD
    return 5;
#else
    return 1;
#endif
}

int networkTimeoutSeconds() { return fromEnvironment("VELQ_TEST_NETWORK_TIMEOUT", 15, 3600); }

void useTestNetworkTimeouts() {
    const std::string seconds = std::to_string(networkTimeoutSeconds());
    InstallSettings::set("network/connect_timeout", seconds);
    InstallSettings::set("network/timeout", seconds);
}

int uiWaitMs() { return fromEnvironment("VELQ_TEST_UI_WAIT_MS", 20000, 3600L * 1000); }

int longWaitMs() { return 6 * uiWaitMs(); }

bool waitUntil(const std::function<bool()>& cond, const std::string& what, int boundMs, std::source_location where) {
    if (QTest::qWaitFor(cond, boundMs)) return true;
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "waited " << boundMs << " ms for " << what << ", in vain";
    return false;
}

void letTimersRun(int ms, std::source_location where) {
    // The flag is shared with the timer's function because the timer may still fire after a wait
    // that ran out has returned.
    auto ran = std::make_shared<bool>(false);
    // A coarse timer may fire some percent early and so overtake the timers it should follow; a
    // precise one does not.
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [ran] { *ran = true; });
    waitUntil([ran] { return *ran; }, "a " + std::to_string(ms) + " ms timer to run", uiWaitMs(), where);
}

}  // namespace velq::test
