#pragma once
// A file written beside its place under a temporary name and renamed into place when complete, so
// that a crash or an abandoned batch never leaves half a file under the real name: the program's
// writer (platform/file_writer.h), whose temporary is never a link planted at its name.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_writer.h"

namespace velq::bank {

class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file for the target; false when it cannot be created.
    bool open(const std::filesystem::path& target) { return writer_.open(target); }
    bool isOpen() const { return writer_.isOpen(); }
    bool write(std::string_view bytes) { return writer_.write(bytes); }
    // Closes and renames over the target; false (target untouched, temporary removed) on failure.
    bool commit() { return writer_.commit(); }
    // The same, into another target in the same folder.
    bool commit(const std::filesystem::path& target) { return writer_.commitAs(target); }
    // Closes and removes the temporary file; the target is untouched.
    void discard() { writer_.abandon(); }
    const std::filesystem::path& target() const { return writer_.target(); }
    const std::filesystem::path& temporary() const { return writer_.temporary(); }
    // Why the last open, write or commit failed, in the user's words (empty when none did).
    const std::string& cause() const { return writer_.cause(); }

private:
    velq::FileWriter writer_;
};

// True when a file of that name is being written in the folder by a process still running (its
// temporary file is there); a temporary left by a process that ended is removed and marks nothing.
inline bool isPending(const std::filesystem::path& folder, const std::string& name) {
    return velq::beingWritten(folder, name);
}

// A name that stays inside its folder: not empty, no path separator, no "..".
bool isPlainFileName(const std::string& name);

}  // namespace velq::bank
