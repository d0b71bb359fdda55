#include "platform/instance_lock.h"

#include <cerrno>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QString>

#include "platform/home.h"

namespace velq {

struct InstanceLock::Impl {
    std::unique_ptr<QLockFile> file;
};

InstanceLock::InstanceLock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceLock::~InstanceLock() {
    if (impl_ && impl_->file) impl_->file->unlock();
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::string& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    auto impl = std::make_unique<Impl>();
    impl->file = std::make_unique<QLockFile>(dir + "/" + QString::fromStdString(name) + ".lock");
    impl->file->setStaleLockTime(0);  // a lock left by a dead process is taken over
    if (!impl->file->tryLock(0)) return nullptr;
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

bool holdFolderLock(const std::filesystem::path& dir) {
    auto& locks = folderLocks();
    const std::string key = dir.lexically_normal().string();
    if (locks.count(key)) return true;
    std::error_code ec;
    if (!makeFolders(dir, ec)) return false;
    const int fd = ::open((dir / ".velquin.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        ::close(fd);
        return false;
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
