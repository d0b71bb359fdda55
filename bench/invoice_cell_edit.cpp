// One cell edit of a 100-item invoice grid, as a user feels it on every key: the edited row's
// taxes (ATCOLIMPS) and the invoice totals (TOTALIZE), reading the branch's rows from the
// database (embedded server, or the server named by VELQ_TEST_DB_HOST, _PORT, _USER, _PASSWORD);
// beside it the same arithmetic on rows held in memory, and the "Frete por Conta" switch that
// recomputes every row.
#include <benchmark/benchmark.h>

#include <map>

#include "app/invoice/FATLAN02TAX.h"
#include "invoice_bench.h"

namespace {

using velq::bench::code;
using velq::bench::kGridItems;

// The registers of a 100-item grid, and the grid computed.
struct Setup : velq::bench::BenchDatabaseWithBranch {
    InvoiceTaxHeader header;
    std::vector<InvoiceItem> grid;

    Setup() : BenchDatabaseWithBranch("cell") {
        if (!db) return;
        velq::bench::addTaxedProducts();
        header.c044clie_ = "000001";
        header.c044cfop_ = "000001";
        InvoiceTaxDatabase data;
        for (int n = 1; n <= kGridItems; ++n) {
            InvoiceItem r = blankInvoiceItem(code(n).substr(3));
            r.c045prod_ = code(n);
            r.c045quan_ = 1 + n % 7;
            r.c045unit_ = 10.5 + n * 0.37;
            ATCOLIMPS(r, header, data);
            grid.push_back(r);
        }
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
