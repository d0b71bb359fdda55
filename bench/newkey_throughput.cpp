// Counter throughput: NEWKEY from one process, and from two processes drawing from the same
// counter at once (the second needs a database server: VELQ_TEST_DB_HOST, _PORT, _USER, _PASSWORD).
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/tables.h"
#include "platform/db.h"
#include "bench_db.h"

namespace fs = std::filesystem;

namespace {

using velq::bench::params;
using velq::bench::usingServer;

// The embedded server runs on one data folder per process.
struct EmbeddedFolder {
    fs::path path;
    EmbeddedFolder() {
        // The process id and a random number keep the folders of separate runs apart.
        std::random_device rd;
        path = fs::temp_directory_path() / ("velq-bench-newkey-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~EmbeddedFolder() {
        // The error_code form reports a failure without throwing, which a destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
// The folder outlives each Setup and is removed at process exit, because the library may call a
// benchmark function several times and each call builds a new Setup.
const fs::path& embeddedFolder() {
    static EmbeddedFolder folder;
    return folder.path;
}

struct Setup {
    fs::path home;
    std::string database;
    std::shared_ptr<velq::DbConnection> db;
    std::string error;

    // Creates only the counter table with its unique keys, not the whole schema. When the
    // connection fails, error holds the reason and the caller must test db.
    explicit Setup(const std::string& name) {
        home = embeddedFolder();
        database = "velq_bench_" + name + "_" + std::to_string(::getpid());
        db = velq::DbConnection::open(params(database, home / "db"), &error);
        oSistema = std::make_unique<TSistema>();
        oSistema->cDbDriver_ = "MYSQL";
        oSistema->cFolder_ = home.string() + "/";
        oSistema->cFilial_ = "0001";
        oSistema->hConnect = db;
        if (!db) return;
        const ZtTableDef* t = ztTable("sequencial_m");
        ZTDBCREATE(t->name, t->columns);
        for (const auto& k : t->uniqueKeys)
            db->Execute("ALTER TABLE " + t->name + " ADD CONSTRAINT " + k.name + " UNIQUE (" + k.columns + ")");
        NEWKEY("arq040", 6, true);   // the counter row exists before the clock starts
    }
    // The database is dropped while the connection is still open. oSistema holds a second
    // reference to that connection, so both are released afterwards.
    ~Setup() {
        if (db) db->Execute("DROP DATABASE IF EXISTS `" + database + "`");
        oSistema.reset();
        db.reset();
    }
};

void BM_NewKeyOneProcess(benchmark::State& state) {
    Setup s("one");
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Argument 0 draws the key on its own; argument 1 draws it inside a transaction, whose start
    // and end are part of the time.
    bool inSave = state.range(0) != 0;
    for (auto _ : state) {
        if (inSave) ZTSTARTTRANSACTION();
        benchmark::DoNotOptimize(NEWKEY("arq040", 6, true));
        if (inSave) ZTENDTRANSACTION();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NewKeyOneProcess)->Arg(0)->Arg(1)->ArgName("in_save");

void BM_NewKeyTwoProcesses(benchmark::State& state) {
    if (!usingServer()) {
        state.SkipWithError("two processes share a counter only on a database server (VELQ_TEST_DB_HOST)");
        return;
    }
    Setup s("two");
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // Setup comes before the fork, so the database and the counter row exist when the child
    // connects.
    pid_t child = fork();
    if (child == 0) {
        // The other installation: its own connection, drawing until it is told to stop.
        std::string error;
        auto mine = velq::DbConnection::open(params(s.database, {}), &error);
        // _exit skips destructors, so the child neither drops the database nor removes the folder
        // the parent is using.
        if (!mine) _exit(1);
        // The connection inherited through fork shares one socket with the parent, and using it
        // from both would mix their traffic. The child's copy of s.db still holds it, so replacing
        // this reference does not close it.
        oSistema->hConnect = mine;
        for (;;) {
            ZTSTARTTRANSACTION();
            NEWKEY("arq040", 6, true);
            ZTENDTRANSACTION();
        }
    }
    for (auto _ : state) {
        ZTSTARTTRANSACTION();
        benchmark::DoNotOptimize(NEWKEY("arq040", 6, true));
        ZTENDTRANSACTION();
    }
    // Counts the parent's keys only; the child is there as the competing load.
    state.SetItemsProcessed(state.iterations());
    // The test matters because fork returns -1 on failure, and kill(-1) would signal every process
    // the user may reach. Waiting for the child ensures it is gone before Setup drops the
    // database.
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
}
BENCHMARK(BM_NewKeyTwoProcesses);

}  // namespace

BENCHMARK_MAIN();
