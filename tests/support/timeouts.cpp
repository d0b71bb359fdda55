#include "support/timeouts.h"

#include <cstdlib>
#include <string>

#include "platform/settings.h"

namespace velq::test {

int networkTimeoutSeconds() {
    constexpr int kDefault = 15;
    const char* text = std::getenv("VELQ_TEST_NETWORK_TIMEOUT");
    if (!text || !*text) return kDefault;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return (*end == '\0' && n >= 1 && n <= 3600) ? static_cast<int>(n) : kDefault;
}

void useTestNetworkTimeouts() {
    const std::string seconds = std::to_string(networkTimeoutSeconds());
    InstallSettings::set("network/connect_timeout", seconds);
    InstallSettings::set("network/timeout", seconds);
}

}  // namespace velq::test
