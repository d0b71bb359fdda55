#include "platform/instance_lock.h"

#include <map>

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <QString>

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
}  // namespace

bool holdProcessLock(const std::string& name) {
    auto& locks = processLocks();
    if (locks.count(name)) return true;
    auto lock = InstanceLock::acquire(name);
    if (!lock) return false;
    locks[name] = std::move(lock);
    return true;
}

void releaseProcessLocks() { processLocks().clear(); }

}  // namespace velq
