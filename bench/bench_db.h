#pragma once
// The database a benchmark runs on: a database of this process with the program's tables for
// branch 0001, on the embedded server in a temporary folder, or on the server named by
// VELQ_TEST_DB_HOST, _PORT, _USER and _PASSWORD; dropped, with its folder, at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "data/sistema.h"
#include "platform/db.h"
#include "../tests/support/test_db_env.h"

namespace velq::bench {

namespace fs = std::filesystem;

// Rows of INSERT ... VALUES in statements of a thousand, in one transaction.
inline void insertRows(const std::string& head, int count, const std::function<std::string(int)>& row) {
    auto& c = *oSistema->hConnect;
    c.BeginTransaction();
    for (int base = 0; base < count; base += 1000) {
        std::string sql = head;
        for (int i = base; i < base + 1000 && i < count; ++i) sql += (i > base ? "," : "") + row(i);
        if (!c.Execute(sql)) std::abort();
    }
    c.CommitTransaction();
}

inline bool usingServer() { return velq::test::serverNamedByEnvironment(); }

inline velq::DbParams params(const std::string& database, const fs::path& embeddedDir) {
    return velq::test::dbParamsFromEnvironment(database, embeddedDir);
}

// The database of this process, in oSistema->hConnect; `db` is empty (and `error` says why) when
// it could not be opened.
struct BenchDatabase {
    fs::path folder;
    std::string database;
    std::shared_ptr<velq::DbConnection> db;
    std::string error;

    explicit BenchDatabase(const std::string& name) {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("velq-bench-" + name + "-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(rd()));
        fs::create_directories(folder);
        database = "velq_bench_" + name + "_" + std::to_string(::getpid());
        db = velq::DbConnection::open(params(database, folder / "db"), &error);
        oSistema = std::make_unique<TSistema>();
        oSistema->cDbDriver_ = "MYSQL";
        oSistema->cFolder_ = folder.string() + "/";
        oSistema->cFilial_ = "0001";
        oSistema->hConnect = db;
        if (db) CRIABANCONOVO();
    }
    ~BenchDatabase() {
        if (db) db->Execute("DROP DATABASE IF EXISTS `" + database + "`");
        oSistema.reset();
        db.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;
};

// One database for the whole run, opened on first use; the run stops with the reason when it
// cannot be opened.
inline BenchDatabase& runDatabase(const std::string& name) {
    static BenchDatabase d(name);
    if (!d.db) {
        std::fprintf(stderr, "no database: %s\n", d.error.c_str());
        std::abort();
    }
    return d;
}

}  // namespace velq::bench
