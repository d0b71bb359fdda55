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

// Writes a file through a temporary file in the same folder and a rename, so that a crash never
// leaves half a file: the content is flushed to the disk before the rename and the folder after
// it, so that a power cut leaves either the old file or the whole new one. Returns false (and
// leaves any old file untouched) when writing or flushing fails. With flush false (logs, copies
// that can be made again) the disk is not waited for. The file gets mode (exactly, whatever the
// umask) when one is given, else 0666 less the umask; a folder it makes is made as makeFolders makes it.
bool writeFileAtomic(const std::filesystem::path& file, const std::string& content, bool flush = true, int mode = -1);

// Makes a folder and any of its parents that are missing, each one mode 0700 whatever the umask:
// what the program keeps (its database, settings, certificates, documents) is its user's alone.
// Folders already there are left as they are. True when dir is a folder afterwards.
bool makeFolders(const std::filesystem::path& dir, std::error_code& ec);

}  // namespace velq
