// A second installation for the counter tests: draws numbers from one counter of a test database
// on the server named by VELQ_TEST_DB_HOST and writes each one on a line of its own.
//   newkey_helper DATABASE COUNT
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "platform/db.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    velq::DbParams p;
    p.database = argv[1];
    const char* host = std::getenv("VELQ_TEST_DB_HOST");
    if (!host || !*host) return 2;
    p.host = host;
    if (const char* v = std::getenv("VELQ_TEST_DB_PORT")) p.port = static_cast<unsigned>(std::atoi(v));
    if (const char* v = std::getenv("VELQ_TEST_DB_USER")) p.user = v;
    if (const char* v = std::getenv("VELQ_TEST_DB_PASSWORD")) p.password = v;
    std::string error;
    auto db = velq::DbConnection::open(p, &error);
    if (!db) {
        std::cerr << error << "\n";
        return 3;
    }
    oSistema = std::make_unique<TSistema>();
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->cFilial_ = "0001";
    oSistema->hConnect = db;
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        // every other number inside a save, as the screens draw them; the first one outside, since
        // both start before the counter row exists (a row the company set-up normally creates)
        bool inSave = i % 2 == 1;
        if (inSave) ZTSTARTTRANSACTION();
        std::string code = NEWKEY("arq040", 6, true);
        if (inSave && !ZTENDTRANSACTION()) return 4;
        if (ztKeyFailed(code)) return 5;
        std::printf("%s\n", code.c_str());
    }
    std::fflush(stdout);
    return 0;
}
