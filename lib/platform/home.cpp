#include "platform/home.h"

#include <cstdlib>
#include <fstream>
#include <random>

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

bool writeFileAtomic(const std::filesystem::path& file, const std::string& content) {
    std::error_code ec;
    auto dir = file.parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    std::random_device rd;
    auto tmp = file;
    tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace velq
