// The cities list over the municipalities a new database gets (5 570) and 100 more, on the embedded
// database: the list's own query walked on the raw client API (the bare query), and the list as the
// register builds it (query through the cursor, grid rows, first paint), for every city and for a
// name fragment.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QWidget>
#include <mysql.h>
#include <unistd.h>

#include "app/CRIA.h"
#include "bench_db.h"
#include "app/FISARQ06.h"
#include "data/reference.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "ui/browse.h"

namespace fs = std::filesystem;
using velq::Value;

namespace {
const char* const kExpressions[] = {"", "SAO J"};

QApplication& app() {
    static int argc = 1;
    static char name[] = "company_cities";
    static char* argv[] = {name, nullptr};
    // kept to the end of the process: destroyed among the statics it would go after the widgets'
    // own data and crash the exit
    static auto* a = new QApplication(argc, argv);
    return *a;
}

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
    const std::string sql = listSql(static_cast<int>(state.range(0)));
    MYSQL* m = oSistema->hConnect->handle();
    long rows = 0;
    for (auto _ : state) {
        MYSQL_RES* r = mysql_real_query(m, sql.data(), sql.size()) == 0 ? mysql_store_result(m) : nullptr;
        if (!r) {
            state.SkipWithError(mysql_error(m));
            break;
        }
        rows = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r)) {
            benchmark::DoNotOptimize(row);
            ++rows;
        }
        mysql_free_result(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_CitiesRegisterList(benchmark::State& state) {
    setUpDatabase();
    app();
    const RegisterRefresh r = cityListRefresh();
    const std::string sql = listSql(static_cast<int>(state.range(0)));
    long rows = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(760, 560);
        Browse b = BROWSECLASSNEW(48, 8, 486, 700, "Cidades", true);
        BROCOLUMN(b, std::vector<BrowseShortColumn>(4, BrowseShortColumn{"Coluna", "", 0, {}}));
        BRONOEDIT(b);
        auto data = ZtSqlData::New(sql);
        auto& shown = GETBROCONTEUDO(b);
        for (data->GoTop(); !data->Eof(); data->Skip()) shown.push_back(r.row(*data));
        rows = static_cast<long>(shown.size());
        BrowseWindowLink link;
        link.dialog = &window;
        DEFINECLASS(b, link);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(b->oBrowse->viewport()->grab());
    }
    state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace

// 0: every city; 1: a name fragment
BENCHMARK(BM_CitiesBareQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CitiesRegisterList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
