/*
 * Judges a file name by its text alone: "a..b" is refused like "..", and so is an embedded NUL.
 */
#include "bank/pending_file.h"

namespace velq::bank {

bool isPlainFileName(const std::string& name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
    if (name.find("..") != std::string::npos) return false;
    return name.find('\0') == std::string::npos;
}

}  // namespace velq::bank
