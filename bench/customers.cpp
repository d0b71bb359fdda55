// The customers list over 100 000 customers of one company beside 20 000 of another, on the
// embedded database: the list's own query walked on the raw client API (the bare query), and the
// list as the register builds it (query through the cursor, grid rows, first paint), for the whole
// list, a name fragment and a CNPJ fragment. The city's name comes from the same query.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "bench_db.h"
#include "bench_list.h"
#include "app/registers/RECARQ03.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"

namespace fs = std::filesystem;
using velq::Value;

namespace {
constexpr int kCustomers = 100000;
constexpr int kOthers = 20000;
constexpr int kCities = 5000;
const char* const kExpressions[] = {"", "PADARIA 12", "4455"};

std::string six(int n) {
    std::string s = std::to_string(n);
    return std::string(6 - s.size(), '0') + s;
}

void fill(const std::string& company, int count) {
    auto& c = *oSistema->hConnect;
    c.BeginTransaction();
    for (int base = 0; base < count; base += 1000) {
        std::string sql = "INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
                          "c040cida_, c040esta_, c040cnpj_, c040fone_) VALUES ";
        for (int i = base; i < base + 1000 && i < count; ++i) {
            if (i > base) sql += ",";
            const std::string n = std::to_string(i);
            sql += "('" + company + "','" + six(i + 1) + "','" + (i % 3 ? "MERCADO " : "PADARIA ") + n + " LTDA','RUA " + n +
                   "','" + std::to_string(i % 999) + "','CENTRO','01001000','" + six(i % kCities + 1) + "','SP','" +
                   std::to_string(10000000000000LL + i * 7919LL) + "','1133334444')";
        }
        c.Execute(sql);
    }
    c.CommitTransaction();
}

void setUpDatabase() {
    static bool done = false;
    if (done) return;
    done = true;
    velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
    velq::bench::runDatabase("customers");
    auto& c = *oSistema->hConnect;
    c.BeginTransaction();
    for (int base = 0; base < kCities; base += 1000) {
        std::string sql = "INSERT INTO arq150 (c150codi_, c150nome_, c150esta_) VALUES ";
        for (int i = base; i < base + 1000; ++i)
            sql += std::string(i > base ? "," : "") + "('" + six(i + 1) + "','CIDADE " + std::to_string(i) + "','SP')";
        c.Execute(sql);
    }
    c.CommitTransaction();
    fill("0001", kCustomers);
    fill("0002", kOthers);
}

std::string listSql(int which) { return REGISTERSQL(customerListRefresh().query, kExpressions[which]); }

void BM_BareQuery(benchmark::State& state) {
    setUpDatabase();
    velq::bench::runBareQuery(state, listSql(static_cast<int>(state.range(0))));
}

void BM_RegisterList(benchmark::State& state) {
    setUpDatabase();
    velq::bench::benchApp("customers");
    velq::bench::runRegisterList(state, customerListRefresh(), listSql(static_cast<int>(state.range(0))),
                                 {900, 600, 772, "Clientes", 10});
}

}  // namespace

// 0: every customer; 1: a name fragment; 2: a CNPJ fragment
BENCHMARK(BM_BareQuery)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterList)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
