#pragma once
// The process-wide conventions fixed once at start.
#include <functional>
#include <string>
#include <utility>

// Sets dates "dd/mm/yyyy" with the century window from 1980, the single-instance guard, the screen
// check. A second copy started under the same file name ends here at once, without a message.
bool CONFIGENV();

namespace velq {
// The executable's file name without extension, as the single-instance guard names its lock.
void setExecutableName(const std::string& name);
const std::string& executableName();
// The desktop size, given by the window layer (0 x 0 when there is no screen: the check is skipped).
void setScreenSizeProvider(std::function<std::pair<int, int>()> provider);
// Two decimals by default; exact text comparison (the C++ == already is).
constexpr int kDefaultDecimals = 2;
}  // namespace velq
