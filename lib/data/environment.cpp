/*
 * Applies the start-up settings of the process: the century window, the single-instance lock and
 * the screen-size check. The executable name and the screen-size provider are kept in static
 * storage behind two accessors, and CONFIGENV reads both, so their setters must run before it to
 * have effect. Without them the lock uses "velquin" and the screen check is skipped.
 */
#include "data/environment.h"

#include "platform/date.h"
#include "platform/instance_lock.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace velq {
namespace {
std::string& exeName() {
    static std::string n = "velquin";
    return n;
}
std::function<std::pair<int, int>()>& screenSize() {
    static std::function<std::pair<int, int>()> f;
    return f;
}
}  // namespace

void setExecutableName(const std::string& name) {
    std::string n = name;
    if (auto slash = n.find_last_of('/'); slash != std::string::npos) n = n.substr(slash + 1);
    // The folder is already gone, so a dot in its name cannot match. Requiring dot > 0 keeps a
    // name such as ".velquin" from becoming empty.
    if (auto dot = n.find_last_of('.'); dot != std::string::npos && dot > 0) n = n.substr(0, dot);
    exeName() = n;
}
const std::string& executableName() { return exeName(); }
void setScreenSizeProvider(std::function<std::pair<int, int>()> provider) { screenSize() = std::move(provider); }
}  // namespace velq

bool CONFIGENV() {
    // Dates as "dd/mm/yyyy", two-digit years from 1980.
    velq::Date::setEpoch(1980);
    // Single-instance guard named after the executable's file name, in upper case.
    if (!velq::holdProcessLock(velq::utf8::upper(velq::executableName()))) {
        velq::notifier().message("Já existe uma instância do sistema sendo executada !");
        velq::endProcess(0);
    }
    // Screen check.
    if (auto& f = velq::screenSize(); f) {
        auto [w, h] = f();
        if (w > 0 && h > 0 && (w < 800 || h < 600)) velq::notifier().message("A resolução de video mínima deve ser de 800x600.");
    }
    return true;
}
