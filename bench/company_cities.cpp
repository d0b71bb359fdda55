// The cities list over the municipalities a new database gets (5 570) and 100 more, on the embedded
// database: the list's own query walked on the raw client API (the bare query), and the list as the
// register builds it (query through the cursor, grid rows, first paint), for every city and for a
// name fragment.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "bench_db.h"
#include "bench_list.h"
#include "app/registers/FISARQ06.h"
#include "data/reference.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"

namespace fs = std::filesystem;
using velq::Value;

namespace {
const char* const kExpressions[] = {"", "SAO J"};

void setUpDatabase() {
    static bool done = false;
    if (done) return;
    done = true;
    velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
    velq::bench::runDatabase("cities");
    if (!ZTLOADREFERENCEROWS()) {
        std::fprintf(stderr, "the reference rows were not loaded\n");
        std::abort();
    }
    std::string sql = "INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES ";
    for (int i = 0; i < 100; ++i)
        sql += std::string(i ? "," : "") + "('" + std::to_string(900000 + i) + "','SAO JOSE " + std::to_string(i) +
               "','SP','" + std::to_string(3599000 + i) + "')";
    oSistema->hConnect->Execute(sql);
}

std::string listSql(int which) { return REGISTERSQL(cityListRefresh().query, kExpressions[which]); }

void BM_CitiesBareQuery(benchmark::State& state) {
    setUpDatabase();
    velq::bench::runBareQuery(state, listSql(static_cast<int>(state.range(0))));
}

void BM_CitiesRegisterList(benchmark::State& state) {
    setUpDatabase();
    velq::bench::benchApp("company_cities");
    velq::bench::runRegisterList(state, cityListRefresh(), listSql(static_cast<int>(state.range(0))),
                                 {760, 560, 700, "Cidades", 4});
}

}  // namespace

// 0: every city; 1: a name fragment
BENCHMARK(BM_CitiesBareQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CitiesRegisterList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
