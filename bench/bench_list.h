#pragma once
// What the register-list benchmarks share: the list's own query walked on the raw client API (the
// bare query), and the list as the register builds it (query through the cursor, grid rows, first
// paint), over the database of bench_db.h.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>
#include <mysql.h>

#include "app/registers/REGISTER.h"
#include "bench_app.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "ui/browse.h"

namespace velq::bench {

// Runs the query and walks its rows on the raw client API; counts the rows.
inline void runBareQuery(benchmark::State& state, const std::string& sql) {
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

// The grid the list is shown in: its window's size, the grid's right edge, title and columns.
struct ListGrid {
    int windowWidth, windowHeight;
    double right;
    const char* title;
    size_t columns;
};

// Builds the list as the register does, from the query to the grid's first paint; counts the rows.
inline void runRegisterList(benchmark::State& state, const RegisterRefresh& refresh, const std::string& sql,
                            const ListGrid& grid) {
    long rows = 0;
    for (auto _ : state) {
        QWidget window;
        window.resize(grid.windowWidth, grid.windowHeight);
        Browse b = BROWSECLASSNEW(48, 8, 486, grid.right, grid.title, true);
        BROCOLUMN(b, std::vector<BrowseShortColumn>(grid.columns, BrowseShortColumn{"Coluna", "", 0, {}}));
        BRONOEDIT(b);
        auto data = ZtSqlData::New(sql);
        auto& shown = GETBROCONTEUDO(b);
        for (data->GoTop(); !data->Eof(); data->Skip()) shown.push_back(refresh.row(*data));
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

}  // namespace velq::bench
