#include "platform/instance_lock.h"

#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <QString>

#include "platform/file_writer.h"
#include "platform/home.h"

namespace velq {

// The lock is the kernel's (flock) on a file of the user's own in the run-time folder: it ends with
// the process that holds it, a killed one too, so a file left behind locks nothing.
struct InstanceLock::Impl {
    int fd = -1;
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
};

InstanceLock::InstanceLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceLock::~InstanceLock() = default;

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    auto impl = std::make_unique<Impl>();
    impl->fd = openOwnFile(std::filesystem::path(dir.toStdString()) / (name + ".lock"), O_RDWR, kPrivateFileMode);
    if (impl->fd < 0) return nullptr;
    int rc;
    while ((rc = ::flock(impl->fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(impl)));
}

namespace {
std::map<std::string, std::unique_ptr<InstanceLock>>& processLocks() {
    static std::map<std::string, std::unique_ptr<InstanceLock>> locks;
    return locks;
}

// The folders this process holds, each by its open lock file. The lock is the kernel's (flock): it
// ends with the last process that has the file open, a killed one too, and a lock file left behind
// locks nothing.
std::map<std::string, int>& folderLocks() {
    static std::map<std::string, int> locks;
    return locks;
}
}  // namespace

bool holdFolderLock(const std::filesystem::path& dir, std::string* unwritable) {
    if (unwritable) unwritable->clear();
    auto& locks = folderLocks();
    const std::string key = dir.lexically_normal().string();
    if (locks.count(key)) return true;
    auto cannotWrite = [&](int err) {
        if (unwritable) *unwritable = fileFailureCause(err ? err : EACCES);
        return false;
    };
    std::error_code ec;
    if (!makeFolders(dir, ec)) return cannotWrite(ec.value());
    // a folder this user cannot write (read-only, another account's) is told as such, even when a
    // lock file left in it still opens
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return cannotWrite(errno);
    std::string cause;
    const int fd = openOwnFile(dir / ".velquin.lock", O_RDWR, 0600, true, &cause);
    if (fd < 0) {
        if (unwritable) *unwritable = cause;
        return false;
    }
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? false : cannotWrite(err);
    }
    locks[key] = fd;
    return true;
}

bool holdProcessLock(const std::string& name) {
    auto& locks = processLocks();
    if (locks.count(name)) return true;
    auto lock = InstanceLock::acquire(name);
    if (!lock) return false;
    locks[name] = std::move(lock);
    return true;
}

void releaseProcessLocks() {
    processLocks().clear();
    for (auto& [dir, fd] : folderLocks()) ::close(fd);
    folderLocks().clear();
}

}  // namespace velq
