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
// the process's whole life; false when another process holds it, or when the folder cannot be
// written (made, or its lock file made or opened): then unwritable, when given, gets the cause in
// the user's words ("permissão negada", "o disco só permite leitura"); it stays empty when the
// folder is in use by another program.
bool holdFolderLock(const std::filesystem::path& dir, std::string* unwritable = nullptr);
void releaseProcessLocks();

}  // namespace velq
