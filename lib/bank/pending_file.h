#pragma once
// A file written beside its place under a temporary name and renamed into place when complete, so
// that a crash or an abandoned batch never leaves half a file under the real name.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace velq::bank {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file for the target; false when it cannot be created.
    bool open(const std::filesystem::path& target);
    bool isOpen() const { return f_ != nullptr; }
    bool write(std::string_view bytes);
    // Closes and renames over the target; false (target untouched, temporary removed) on failure.
    bool commit();
    // The same, into another target in the same folder.
    bool commit(const std::filesystem::path& target) {
        target_ = target;
        return commit();
    }
    // Closes and removes the temporary file; the target is untouched.
    void discard();
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temp_; }

private:
    std::FILE* f_ = nullptr;
    bool failed_ = false;
    std::filesystem::path target_, temp_;
};

// True when a file of that name is being written in the folder (its temporary file is there).
bool isPending(const std::filesystem::path& folder, const std::string& name);

// A name that stays inside its folder: not empty, no path separator, no "..".
bool isPlainFileName(const std::string& name);

}  // namespace velq::bank
