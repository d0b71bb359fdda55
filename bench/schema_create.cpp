// Creating the whole schema (every table, unique key and index) on a fresh embedded database.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "data/sistema.h"
#include "platform/db.h"

namespace fs = std::filesystem;

namespace {

// The process id and a random number in the name keep concurrent or repeated runs out of each
// other's folder.
fs::path tempFolder(const std::string& prefix) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

void BM_CreateWholeSchema(benchmark::State& state) {
    fs::path home = tempFolder("velq-bench-schema");
    oSistema = std::make_unique<TSistema>();
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->cFolder_ = home.string() + "/";
    int n = 0;
    for (auto _ : state) {
        velq::DbParams p;
        // Numbered from 1, so each pass creates its tables under a name not used before, though
        // the data folder is shared. Opening the connection is timed too.
        p.database = "velq_bench_schema_" + std::to_string(++n);
        p.embeddedDir = home / "db";
        std::string error;
        auto db = velq::DbConnection::open(p, &error);
        if (!db) {
            state.SkipWithError(error.c_str());
            // SkipWithError does not leave the loop by itself; the cleanup after it still runs.
            break;
        }
        // CRIABANCONOVO takes no argument: the connection reaches it through the global oSistema.
        oSistema->hConnect = db;
        CRIABANCONOVO();
        // Dropping and disconnecting stay out of the measured time.
        state.PauseTiming();
        db->Execute("DROP DATABASE `" + p.database + "`");
        oSistema->hConnect.reset();
        db.reset();
        state.ResumeTiming();
    }
    oSistema.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
}
BENCHMARK(BM_CreateWholeSchema)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
