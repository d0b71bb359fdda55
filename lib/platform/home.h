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
// that can be made again) the disk is not waited for.
bool writeFileAtomic(const std::filesystem::path& file, const std::string& content, bool flush = true);

}  // namespace velq
