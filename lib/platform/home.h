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
// leaves half a file. Returns false (and leaves any old file untouched) when writing fails.
bool writeFileAtomic(const std::filesystem::path& file, const std::string& content);

}  // namespace velq
