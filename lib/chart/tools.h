#pragma once
// The desktop's programs the charts hand files to (xdg-open, xdg-email), each an absolute path
// named in the installation settings and started with an argument list, never through a shell.
#include <string>
#include <vector>

namespace velq::chart {

// The program of a setting ("tools/xdg_open"), or the default; empty when it is not an absolute path.
std::string toolPath(const std::string& key, const std::string& fallback);
// Starts that program detached with the arguments; false when it is not configured or did not start.
bool startTool(const std::string& key, const std::string& fallback, const std::vector<std::string>& args);

}  // namespace velq::chart
