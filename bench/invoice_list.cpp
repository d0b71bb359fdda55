// The invoice list from a reload to its filled grid, beside the bare query: 100 000 invoices of the
// branch over 24 months (and 20 000 of another branch), 5 000 customers, 3 items each. Cases: the
// default month (about 4 000 rows), "Todas" over the 24 months, a customer-name expression and a
// status over the 24 months. The grid's rows are built as the list window builds them before it
// paints.
#include <benchmark/benchmark.h>

#include "app/invoice/FATLAN02.h"
#include "invoice_bench.h"

namespace {

using velq::Date;
using velq::bench::code;

// The literal 731 in addInvoices is the length of the span from kFirst to kToday with both ends
// counted (365 + 366), so the three change together.
constexpr int kInvoices = 100000, kOtherBranch = 20000, kCustomers = 5000, kItemsEach = 3;
const Date kFirst(2023, 1, 1), kToday(2024, 12, 31);   // 731 days

const char* const kSurnames[] = {"SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "RODRIGUES",
                                 "FERREIRA", "ALVES", "PEREIRA", "LIMA", "GOMES"};

// Rows inserted a batch at a time.
class Batch {
public:
    // The head is the INSERT text up to and including "VALUES ", and each row is a complete
    // parenthesised tuple. There is no flush on destruction, so the owner must call flush() after
    // the last add() or the remaining rows are lost.
    explicit Batch(std::string head) : head_(std::move(head)) {}
    void add(const std::string& row) {
        values_ += (values_.empty() ? "" : ", ") + row;
        if (++rows_ == 2000) flush();
    }
    // With nothing pending no statement is sent, so a closing flush() is harmless when the row
    // count is a multiple of 2000. The 5000 customers of a branch go as 2000 + 2000, and the
    // closing call sends the last 1000.
    void flush() {
        if (!values_.empty()) ZTEXECSQL(head_ + values_);
        values_.clear();
        rows_ = 0;
    }

private:
    std::string head_, values_;
    int rows_ = 0;
};

// Headers and items fill separate batches at different rates: the item batch is sent about three
// times as often, so the items of one invoice may be split between two statements. Both need the
// closing flush.
void addInvoices(const std::string& branch, int count) {
    Batch headers("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044clie_, c044emis_, c044stat_, c044totn_) "
                  "VALUES ");
    Batch items("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, "
                "c045tota_) VALUES ");
    for (int i = 0; i < count; ++i) {
        const std::string number = code(i + 1, 9);
        // Spreads the invoices evenly, in date order, over the 731 days. With count = 100000, i =
        // 0 falls on day 0 and i = 99999 gives 73099269 / 100000 = 730, which is 31/12/2024.
        const Date emission = kFirst + static_cast<long>(static_cast<long long>(i) * 731 / count);
        // The last digit of i picks the status: 0 to 5 give 3, 6 and 7 give 1, 8 gives 2 and 9
        // gives 4, a share of 60, 20, 10 and 10 per cent.
        const int status = i % 10 < 6 ? 3 : i % 10 < 8 ? 1 : i % 10 == 8 ? 2 : 4;
        double total = 0;
        for (int k = 1; k <= kItemsEach; ++k) {
            // Prices run from 10 to 99 and the quantity equals the item number. For i = 0 the
            // items are 1 x 11, 2 x 12 and 3 x 13, so the header total is 74.
            const double price = 10 + (i + k) % 90, quantity = k;
            total += price * quantity;
            items.add("('" + branch + "', '1', '" + number + "', '" + code(k, 3) + "', '" + code(k) + "', " +
                      std::to_string(quantity) + ", " + std::to_string(price) + ", " +
                      std::to_string(price * quantity) + ")");
        }
        // Customers are taken in rotation, so each has 20 invoices in branch 0001 and 4 in branch
        // 0002.
        headers.add("('" + branch + "', '1', '" + number + "', '" + code(1 + i % kCustomers) + "', '" +
                    emission.toYMD() + "', " + std::to_string(status) + ", " + std::to_string(total) + ")");
    }
    headers.flush();
    items.flush();
}

struct Setup : velq::bench::BenchDatabaseWithBranch {
    Setup() : BenchDatabaseWithBranch("list") {
        if (!db) return;
        oSistema->dDataSys_ = kToday;
        for (const char* branch : {"0001", "0002"}) {
            Batch customers("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040esta_) VALUES ");
            // The last digit of the customer number picks the surname, so 500 of the 5000 are
            // SOUZA, the name the expression case looks for. They hold one invoice in ten.
            for (int c = 1; c <= kCustomers; ++c)
                customers.add(std::string("('") + branch + "', '" + code(c) + "', 'CLIENTE " + code(c, 4) + " " +
                              kSurnames[c % 10] + "', 'SP')");
            customers.flush();
        }
        addInvoices("0001", kInvoices);
        addInvoices("0002", kOtherBranch);
        // Refreshes the statistics the query optimiser works from, which may be stale after a bulk
        // load.
        ZTEXECSQL("ANALYZE TABLE arq040, arq044, arq045");
    }
};

// Built on the first call and shared by all the cases. The benchmarks call it before their timed
// loop, so the load is not measured.
Setup& setup() {
    static Setup s;
    return s;
}

// "month" returns before the start date is moved back. Other names get the 24 months, and one that
// matches no test, such as "all", keeps situation 5 and an empty expression.
InvoiceListFilter filterOf(const std::string& which) {
    InvoiceListFilter f{Date(2024, 12, 1), kToday, 5, ""};   // the list opens on the month of today
    if (which == "month") return f;
    f.from = kFirst;
    if (which == "status") f.situation = 3;
    if (which == "expression") f.expression = "souza";
    return f;
}

void BM_ListQuery(benchmark::State& state, const std::string& which) {
    Setup& s = setup();
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    // The SQL text is built once, outside the clock, so the loop times only the query and the
    // handling of its result.
    const std::string sql = invoiceListSql(filterOf(which));
    size_t rows = 0;
    for (auto _ : state) {
        auto data = ZtSqlData::New(sql);
        rows = data->nRecords;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Unlike BM_ListQuery, the loop also builds the SQL text and turns each record into a grid row;
// the gap between the two timings is the cost of that work.
void BM_ListGrid(benchmark::State& state, const std::string& which) {
    Setup& s = setup();
    if (!s.db) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const InvoiceListFilter f = filterOf(which);
    size_t rows = 0;
    for (auto _ : state) {
        auto data = ZtSqlData::New(invoiceListSql(f));
        velq::Array grid;
        for (data->GoTop(); !data->Eof(); data->Skip()) grid.push_back(invoiceListRow(*data));
        // An empty result still shows one blank row, so the counter here reads 1 where
        // BM_ListQuery reads 0.
        if (grid.empty()) grid.push_back(invoiceListBlankRow());
        rows = grid.size();
        benchmark::DoNotOptimize(grid);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The second argument only names the case in the report; the string after it is what filterOf
// tests. Query and grid are registered in pairs so that their lines stand together.
BENCHMARK_CAPTURE(BM_ListQuery, month, std::string("month"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListGrid, month, std::string("month"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListQuery, all_24_months, std::string("all"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListGrid, all_24_months, std::string("all"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListQuery, customer_expression, std::string("expression"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListGrid, customer_expression, std::string("expression"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListQuery, authorised, std::string("status"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListGrid, authorised, std::string("status"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
