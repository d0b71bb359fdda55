#pragma once
// The installation folder: --home DIR, else $VELQUIN_HOME, else ~/.local/share/velquin; always
// an absolute path (a relative one is taken against the working folder at the time it is set).
#include <filesystem>
#include <string>
#include <vector>

namespace velq {

std::filesystem::path home();
void setHome(const std::filesystem::path& dir);
// Reads --home DIR (or --home=DIR) from the command line; removes nothing.
void setHomeFromArgs(int argc, char** argv);

// Writes a whole file through the program's writer (platform/file_writer.h): a temporary made
// exclusively beside it, never through a link, flushed to the disk before the rename and the
// folder after it, so that a power cut leaves either the old file or the whole new one. Returns
// false (and leaves any old file untouched) when writing or flushing fails, with the cause in the
// user's words when asked. With flush false (logs, copies that can be made again) the disk is not
// waited for. The file gets mode exactly, whatever the umask; without one, 0600 (what the program
// writes is a secret or its user's data). A folder it makes is made as makeFolders makes it.
bool writeFileAtomic(const std::filesystem::path& file, const std::string& content, bool flush = true, int mode = -1,
                     std::string* cause = nullptr);

// Makes a folder and any of its parents that are missing, each one mode 0700 whatever the umask:
// what the program keeps (its database, settings, certificates, documents) is its user's alone.
// Folders already there are left as they are. True when dir is a folder afterwards.
bool makeFolders(const std::filesystem::path& dir, std::error_code& ec);

}  // namespace velq
