#include "bank/pending_file.h"

#include <unistd.h>

#include <system_error>

namespace velq::bank {

bool PendingFile::open(const std::filesystem::path& target) {
    discard();
    target_ = target;
    temp_ = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
    f_ = std::fopen(temp_.c_str(), "wb");
    failed_ = false;
    return f_ != nullptr;
}

bool PendingFile::write(std::string_view bytes) {
    if (!f_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) failed_ = true;
    return !failed_;
}

bool PendingFile::commit() {
    if (!f_) return false;
    bool ok = !failed_ && std::fflush(f_) == 0 && ::fsync(fileno(f_)) == 0;
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp_, target_, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp_, ec);
        return false;
    }
    return true;
}

void PendingFile::discard() {
    if (!f_) return;
    std::fclose(f_);
    f_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
}

bool isPending(const std::filesystem::path& folder, const std::string& name) {
    const std::string prefix = "." + name + ".";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.size() > prefix.size() + 4 && f.compare(0, prefix.size(), prefix) == 0 && f.compare(f.size() - 4, 4, ".tmp") == 0)
            return true;
    }
    return false;
}

bool isPlainFileName(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (name.find("..") != std::string::npos) return false;
    return name.find('\0') == std::string::npos;
}

}  // namespace velq::bank
