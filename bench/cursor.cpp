// A 100 000-row SELECT walked through the cursor, beside the same walk on the raw client API.
// The "ratio" counter of the cursor run is its time over the raw walk's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <mysql.h>
#include <unistd.h>

#include "data/sistema.h"
#include "data/sql.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;

namespace {
// Must stay a multiple of 1000, since setUpDatabase inserts whole batches of 1000.
constexpr int kRows = 100000;
const char* kSelect = "SELECT c900codi_, c900desc_, c900valo_, c900data_ FROM arq900";
// Mean seconds of one raw walk, left here by BM_RawApiWalk for BM_CursorWalk. It stays 0 when the
// raw walk has not run, and no ratio is reported then.
double gRawSeconds = 0;

// Both benchmarks call this, and the library may enter a benchmark function several times while it
// settles the iteration count; the flag keeps the table from being built again.
void setUpDatabase() {
    static bool done = false;
    if (done) return;
    done = true;
    fs::path dir = fs::temp_directory_path() / ("velq-bench-cursor-" + std::to_string(::getpid()));
    oSistema = std::make_unique<TSistema>();
    velq::DbParams p;
    p.embeddedDir = dir;
    p.database = "bench";
    std::string error;
    oSistema->hConnect = velq::DbConnection::open(p, &error);
    if (!oSistema->hConnect) std::abort();
    auto& c = *oSistema->hConnect;
    c.Execute("DROP TABLE IF EXISTS arq900");
    c.Execute("CREATE TABLE arq900 (c900codi_ char(6), c900desc_ char(40), c900valo_ double(18,2), c900data_ date) "
              "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    c.BeginTransaction();
    for (int base = 0; base < kRows; base += 1000) {
        std::string sql = "INSERT INTO arq900 VALUES ";
        for (int i = base; i < base + 1000; ++i) {
            if (i > base) sql += ",";
            sql += "('" + std::to_string(i) + "','Produto de teste número " + std::to_string(i) + "'," + velq::numberFixed(i * 1.25, 2) +
                   ",'2024-01-01')";
        }
        c.Execute(sql);
    }
    c.CommitTransaction();
}

void BM_RawApiWalk(benchmark::State& state) {
    setUpDatabase();
    MYSQL* m = oSistema->hConnect->handle();
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        mysql_query(m, kSelect);
        // Brings the whole result to the client before the first fetch, so the loop below reads
        // from memory and the transfer still falls within the measured time.
        MYSQL_RES* r = mysql_store_result(m);
        double sum = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            // The lengths belong to the row just fetched and must be asked for again after each
            // fetch. The columns are read by length, not up to a terminating zero.
            unsigned long* len = mysql_fetch_lengths(r);
            std::string code(row[0], len[0]), desc(row[1], len[1]);
            sum += velq::parseNumber(std::string_view(row[2], len[2])) + static_cast<double>(code.size() + desc.size());
        }
        mysql_free_result(r);
        benchmark::DoNotOptimize(sum);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    // Each entry of the function overwrites this, so the value that remains is the mean of the
    // last run.
    gRawSeconds = total / n;
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CursorWalk(benchmark::State& state) {
    setUpDatabase();
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ZtSqlData q(kSelect);
        double sum = 0;
        while (!q.Eof()) {
            sum += q.Fld("c900valo_").number() + static_cast<double>(q.Fld("c900codi_").text().size() + q.Fld("c900desc_").text().size());
            benchmark::DoNotOptimize(q.Fld("c900data_"));
            q.Skip();
        }
        benchmark::DoNotOptimize(sum);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    // Both sides are seconds per walk: 0.30 for the cursor against 0.20 raw gives 1.5.
    if (gRawSeconds > 0) state.counters["ratio"] = (total / n) / gRawSeconds;
}

// Registered before the cursor walk because benchmarks run in that order and the ratio needs
// gRawSeconds already set.
BENCHMARK(BM_RawApiWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CursorWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
}  // namespace

BENCHMARK_MAIN();
