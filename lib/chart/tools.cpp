/*
 * Looks up a desktop program in the settings and starts it without waiting for it to end.
 */
#include "chart/tools.h"

#include <QProcess>
#include <QStringList>
#include <filesystem>

#include "platform/settings.h"

namespace velq::chart {

std::string toolPath(const std::string& key, const std::string& fallback) {
    std::string p = InstallSettings::get(key, fallback);
    // An empty setting counts as unset, but a relative path gives an empty result, not the
    // default.
    if (p.empty()) p = fallback;
    return std::filesystem::path(p).is_absolute() ? p : std::string();
}

bool startTool(const std::string& key, const std::string& fallback, const std::vector<std::string>& args) {
    std::string program = toolPath(key, fallback);
    if (program.empty()) return false;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

}  // namespace velq::chart
