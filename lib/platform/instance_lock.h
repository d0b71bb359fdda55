#pragma once
// One running copy: a lock file in the user's run-time folder, held while the process lives.
#include <memory>
#include <string>

namespace velq {

class InstanceLock {
public:
    // Takes the lock named `name`; returns nullptr when another live process holds it.
    static std::unique_ptr<InstanceLock> acquire(const std::string& name);
    ~InstanceLock();
    struct Impl;

private:
    explicit InstanceLock(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Locks taken by this process for its whole life (released at exit).
bool holdProcessLock(const std::string& name);
void releaseProcessLocks();

}  // namespace velq
