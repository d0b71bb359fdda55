#include "platform/home.h"

#include "platform/file_writer.h"

#include <cstdlib>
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

bool writeFileAtomic(const std::filesystem::path& file, const std::string& content, bool flush, int mode,
                     std::string* cause) {
    FileWriter::Options o;
    o.mode = mode >= 0 ? mode : kPrivateFileMode;
    o.durable = flush;
    o.makeFolder = true;
    return writeFile(file, content, o, cause);
}

}  // namespace velq
