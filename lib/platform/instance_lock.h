#pragma once
// One running copy: a lock file in the user's run-time folder, held while the process lives; and
// one program per installation folder, whatever desktop session (run-time folder) started it.
#include <filesystem>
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
// The installation folder's own lock (a file in it, made with the folder when missing), held for
// the process's whole life; false when another process holds it, or when it cannot be taken.
bool holdFolderLock(const std::filesystem::path& dir);
void releaseProcessLocks();

}  // namespace velq
