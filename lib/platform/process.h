#pragma once
// Ending the process. Start-up and shutdown end the program through here, so that tests can
// replace the exit with something they can observe.
#include <functional>
#include <stdexcept>

namespace velq {

// Thrown by the test hook in place of ending the process.
struct ProcessEnded : std::runtime_error {
    int code;
    explicit ProcessEnded(int c) : std::runtime_error("process ended"), code(c) {}
};

[[noreturn]] void endProcess(int code);
void setEndProcessHook(std::function<void(int)> hook);   // the hook must not return (throw or exit)

}  // namespace velq
