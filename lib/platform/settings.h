#pragma once
// The installation settings in <home>/velquin.ini: database server and account, mail account,
// update server, support mailboxes, the makers' town line, the technical contact ... never the code.
// Keys are "group/name", e.g. "database/host".
#include <optional>
#include <string>

namespace velq {

class InstallSettings {
public:
    static std::string get(const std::string& key, const std::string& fallback = {});
    static int getInt(const std::string& key, int fallback = 0);
    static void set(const std::string& key, const std::string& value);
    // A password kept protected; a value typed into the file in the clear is read once and then
    // stored protected in its place.
    static std::optional<std::string> secret(const std::string& key);
    static void setSecret(const std::string& key, const std::string& plain);
    static std::string file();
};

}  // namespace velq
