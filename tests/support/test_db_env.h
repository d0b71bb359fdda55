#pragma once
// The test database server named by the environment: VELQ_TEST_DB_HOST, _PORT, _USER and
// _PASSWORD. Header only, so that the benchmarks read the same names as the tests.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db.h"

namespace velq::test {

// True when VELQ_TEST_DB_HOST names a server.
inline bool serverNamedByEnvironment() {
    const char* h = std::getenv("VELQ_TEST_DB_HOST");
    return h && *h;
}

// The connection to `database` on that server, or on the embedded server in `embeddedDir` when
// none is named.
inline DbParams dbParamsFromEnvironment(const std::string& database, const std::filesystem::path& embeddedDir) {
    DbParams p;
    p.database = database;
    if (serverNamedByEnvironment()) {
        p.host = std::getenv("VELQ_TEST_DB_HOST");
        if (const char* v = std::getenv("VELQ_TEST_DB_PORT")) p.port = static_cast<unsigned>(std::atoi(v));
        if (const char* v = std::getenv("VELQ_TEST_DB_USER")) p.user = v;
        if (const char* v = std::getenv("VELQ_TEST_DB_PASSWORD")) p.password = v;
    } else {
        p.embeddedDir = embeddedDir;
    }
    return p;
}

}  // namespace velq::test
