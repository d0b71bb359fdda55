#include "platform/home.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velq {

namespace {
// The folder made absolute once, where it is set: the embedded server resolves a relative folder
// against its own base folder, and the working folder may change.
std::filesystem::path madeAbsolute(const std::filesystem::path& dir) {
    std::error_code ec;
    auto a = std::filesystem::absolute(dir, ec);
    return ec ? dir : a.lexically_normal();
}

std::filesystem::path& homeDir() {
    static std::filesystem::path dir;
    return dir;
}
}  // namespace

std::filesystem::path home() {
    auto& dir = homeDir();
    if (dir.empty()) {
        if (const char* env = std::getenv("VELQUIN_HOME"); env && *env) {
            dir = env;
        } else {
            const char* h = std::getenv("HOME");
            dir = std::filesystem::path(h && *h ? h : "/tmp") / ".local" / "share" / "velquin";
        }
        dir = madeAbsolute(dir);
    }
    return dir;
}

void setHome(const std::filesystem::path& dir) { homeDir() = dir.empty() ? dir : madeAbsolute(dir); }

void setHomeFromArgs(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc) setHome(argv[i + 1]);
        else if (a.rfind("--home=", 0) == 0) setHome(a.substr(7));
    }
}

namespace {

// Flushes a file or a folder to the disk; false when it cannot.
bool syncPath(const std::filesystem::path& p, bool folder) {
    int fd = ::open(p.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const std::string& content) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool makeFolders(const std::filesystem::path& dir, std::error_code& ec) {
    ec.clear();
    if (dir.empty()) return false;
    // the missing ones, from the innermost outwards
    std::vector<std::filesystem::path> missing;
    for (auto p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        if (errno != ENOENT) {
            ec.assign(errno, std::generic_category());
            return false;
        }
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;   // made meanwhile by someone else: theirs, as it is
            ec.assign(errno, std::generic_category());
            return false;
        }
        // a umask that takes the owner's own bits away is not followed for the program's folders
        ::chmod(it->c_str(), 0700);
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ec = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

bool writeFileAtomic(const std::filesystem::path& file, const std::string& content, bool flush, int mode) {
    auto dir = file.parent_path();
    // A name of its own for each write of this process: O_EXCL refuses one left behind by another
    // (or an earlier process of the same id), and the next number is tried.
    static std::atomic<unsigned long> counter{0};
    const std::string stem = file.string() + ".tmp" + std::to_string(::getpid()) + "-";
    std::string tmp;
    int fd = -1;
    bool madeFolder = false;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC,
                    mode >= 0 ? static_cast<mode_t>(mode & 07777) : 0666);
        if (fd >= 0) break;
        if (errno == ENOENT && !madeFolder && !dir.empty()) {
            // the folder is made only when it is missing
            std::error_code ec;
            makeFolders(dir, ec);
            madeFolder = true;
        } else if (errno != EEXIST && errno != EINTR) {
            return false;
        }
    }
    if (fd < 0) return false;
    // an explicit mode is the file's from its first byte on, whatever the umask
    if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    // the content is on the disk before the name points at it ...
    bool ok = writeAll(fd, content) && (!flush || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // ... and the new name is on the disk before the caller goes on
    return !flush || syncPath(dir.empty() ? std::filesystem::path(".") : dir, true);
}

}  // namespace velq
