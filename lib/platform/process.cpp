/*
 * Ends the process through one shared hook, falling back to std::exit.
 */
#include "platform/process.h"

#include <cstdlib>

namespace velq {

namespace {
// Built on first use, whatever the static initialisation order.
std::function<void(int)>& hook() {
    static std::function<void(int)> h;
    return h;
}
}  // namespace

void endProcess(int code) {
    if (hook()) hook()(code);
    std::exit(code);
}

void setEndProcessHook(std::function<void(int)> h) { hook() = std::move(h); }

}  // namespace velq
