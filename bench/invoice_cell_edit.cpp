// One cell edit of a 100-item invoice grid, as a user feels it on every key: the edited row's
// taxes (ATCOLIMPS) and the invoice totals (TOTALIZE), reading the branch's rows from the
// database (embedded server, or the server named by VELQ_TEST_DB_HOST, _PORT, _USER, _PASSWORD);
// beside it the same arithmetic on rows held in memory, and the "Frete por Conta" switch that
// recomputes every row.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include <unistd.h>

#include "app/CRIA.h"
#include "app/FATLAN02TAX.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/db.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 100;

std::string code(int n) {
    std::string s = std::to_string(n);
    return std::string(6 - s.size(), '0') + s;
}

velq::DbParams params(const std::string& database, const fs::path& embeddedDir) {
    velq::DbParams p;
    p.database = database;
    const char* h = std::getenv("VELQ_TEST_DB_HOST");
    if (h && *h) {
        p.host = h;
        if (const char* v = std::getenv("VELQ_TEST_DB_PORT")) p.port = static_cast<unsigned>(std::atoi(v));
        if (const char* v = std::getenv("VELQ_TEST_DB_USER")) p.user = v;
        if (const char* v = std::getenv("VELQ_TEST_DB_PASSWORD")) p.password = v;
    } else {
        p.embeddedDir = embeddedDir;
    }
    return p;
}

// A database of this process with 100 products (every fourth with ST, every third with a base
// reduction), one operation nature, one customer and the states; the grid of 100 rows computed.
struct Setup {
    fs::path folder;
    std::string database;
    std::shared_ptr<velq::DbConnection> db;
    std::string error;
    InvoiceTaxHeader header;
    std::vector<InvoiceItem> grid;

    Setup() {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("velq-bench-cell-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(folder);
        database = "velq_bench_cell_" + std::to_string(::getpid());
        db = velq::DbConnection::open(params(database, folder / "db"), &error);
        oSistema = std::make_unique<TSistema>();
        oSistema->cDbDriver_ = "MYSQL";
        oSistema->cFolder_ = folder.string() + "/";
        oSistema->cFilial_ = "0001";
        oSistema->hConnect = db;
        if (!db) return;
        CRIABANCONOVO();
        ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
        ZTEXECSQL("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 12, 18), ('RJ', 12, 20)");
        ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040esta_, c040obje_) VALUES ('0001', '000001', 'RJ', 1)");
        ZTEXECSQL("INSERT INTO arq071 (c071fili_, c071codi_, c071trib_, c071tipi_, c071tpco_) VALUES "
                  "('0001', '000001', 'S', 'S', 'S')");
        std::string values;
        for (int n = 1; n <= kItems; ++n) {
            if (!values.empty()) values += ", ";
            values += "('0001', '" + code(n) + "', 'PRODUTO " + std::to_string(n) + "', 'UN', '000010', '0', '00', " +
                      (n % 3 == 0 ? "'S', 10, '1'" : "'N', 0, '0'") + ", " + (n % 4 == 0 ? "'S', 35" : "'N', 0") +
                      ", 5, 0.75)";
        }
        ZTEXECSQL("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030uvend_, c030clas_, c030orig_, c030csticms_, "
                  "c030ricm_, c030icms_, c030calc_, c030subs_, c030mva_, c030ipi_, c030peso_) VALUES " + values);
        header.c044clie_ = "000001";
        header.c044cfop_ = "000001";
        InvoiceTaxDatabase data;
        for (int n = 1; n <= kItems; ++n) {
            InvoiceItem r = blankInvoiceItem(code(n).substr(3));
            r.c045prod_ = code(n);
            r.c045quan_ = 1 + n % 7;
            r.c045unit_ = 10.5 + n * 0.37;
            ATCOLIMPS(r, header, data);
            grid.push_back(r);
        }
    }
    ~Setup() {
        if (db) db->Execute("DROP DATABASE IF EXISTS `" + database + "`");
        oSistema.reset();
        db.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The rows of the database copied into memory once.
class MemoryTaxData : public InvoiceTaxData {
public:
    explicit MemoryTaxData(const std::vector<InvoiceItem>& grid) {
        InvoiceTaxDatabase d;
        for (const auto& r : grid) products_[r.c045prod_] = *d.product(r.c045prod_);
        operation_ = d.operation("000001");
        customer_ = d.customer("000001");
        state_ = d.state("RJ");
        issuer_ = d.issuerState();
    }
    std::optional<TaxProduct> product(const std::string& c) override {
        auto it = products_.find(c);
        return it == products_.end() ? std::nullopt : std::optional<TaxProduct>(it->second);
    }
    std::optional<TaxOperation> operation(const std::string&) override { return operation_; }
    std::optional<TaxCustomer> customer(const std::string&) override { return customer_; }
    std::optional<TaxState> state(const std::string&) override { return state_; }
    std::optional<TaxNcm> ncm(const std::string&) override { return std::nullopt; }
    std::string issuerState() override { return issuer_; }
    double simplesCreditRate() override { return 1.86; }

private:
    std::map<std::string, TaxProduct> products_;
    std::optional<TaxOperation> operation_;
    std::optional<TaxCustomer> customer_;
    std::optional<TaxState> state_;
    std::string issuer_;
};

void cellEdit(benchmark::State& state, InvoiceTaxData& data, std::vector<InvoiceItem>& grid, const InvoiceTaxHeader& h) {
    std::string memo = "Pedido 1234";
    int k = 0;
    for (auto _ : state) {
        InvoiceItem& row = grid[50];
        row.c045quan_ = 1 + (++k % 9);   // the quantity typed into row 51
        benchmark::DoNotOptimize(ATCOLIMPS(row, h, data));
        benchmark::DoNotOptimize(TOTALIZE(grid, h, data, memo));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CellEditDatabase(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    InvoiceTaxDatabase data;
    std::vector<InvoiceItem> grid = s.grid;
    cellEdit(state, data, grid, s.header);
}
BENCHMARK(BM_CellEditDatabase)->Unit(benchmark::kMillisecond);

void BM_CellEditInMemory(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    MemoryTaxData data(s.grid);
    std::vector<InvoiceItem> grid = s.grid;
    cellEdit(state, data, grid, s.header);
}
BENCHMARK(BM_CellEditInMemory)->Unit(benchmark::kMicrosecond);

void BM_FreightSwitchDatabase(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    InvoiceTaxDatabase data;
    std::vector<InvoiceItem> grid = s.grid;
    InvoiceTaxHeader h = s.header;
    std::string memo;
    for (auto _ : state) {
        h.c044fret_ = h.c044fret_ == 1 ? 2 : 1;
        RECALCULABASEICMSGRID(grid, h, data);
        benchmark::DoNotOptimize(TOTALIZE(grid, h, data, memo));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreightSwitchDatabase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
