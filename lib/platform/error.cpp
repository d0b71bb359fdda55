#include "platform/error.h"

#include <execinfo.h>

namespace velq {

void RuntimeError::captureStack() {
    void* frames[80];
    int n = ::backtrace(frames, 80);
    // the first frame is this function (the constructor may stand inlined in its caller)
    for (int i = 1; i < n; ++i) stack.push_back(frames[i]);
}

}  // namespace velq

namespace velq {

namespace {
ErrorRaiser& raiser() {
    static ErrorRaiser r;
    return r;
}
}  // namespace

void setErrorRaiser(ErrorRaiser r) { raiser() = std::move(r); }

void raiseError(const RuntimeError& error) {
    if (raiser()) raiser()(error);
}

}  // namespace velq
