// The whole save of an invoice of 100 items with 12 instalments, as "Gravar" runs it: the checks,
// then one transaction with the number, the header, the items, the approximate taxes and the
// receivables; a new invoice each time, and the change of a stored one (its items deleted and
// written again, its receivables generated anew). The cell edit of the same grid is
// invoice_cell_edit.
#include <benchmark/benchmark.h>

#include "app/invoice/FATLAN02.h"
#include "invoice_bench.h"
#include "invoice_draft.h"
#include "platform/notifier.h"

namespace {

using velq::bench::code;

struct Setup : velq::bench::BenchDatabaseWithBranch {
    InvoiceDraft draft;
    std::shared_ptr<velq::ScriptedNotifier> notes = std::make_shared<velq::ScriptedNotifier>();

    Setup() : BenchDatabaseWithBranch("save") {
        velq::installNotifier(notes);
        if (!db) return;
        oSistema->dDataSys_ = velq::Date(2024, 5, 10);
        velq::bench::addTaxedProducts();
        ZTEXECSQL("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
        ZTEXECSQL("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000012', '12X', "
                  "'N')");
        std::string plan;
        for (int i = 1; i <= 12; ++i)
            plan += std::string(plan.empty() ? "" : ", ") + "('0001', '000012', '" + code(i, 3) + "', " +
                    std::to_string(30 * i) + ", " + (i == 12 ? "8.37" : "8.33") + ")";
        ZTEXECSQL("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES " + plan);
        std::vector<velq::test::InvoiceLine> lines;
        for (int n = 1; n <= velq::bench::kGridItems; ++n) lines.emplace_back(code(n), 1 + n % 7, 10.5 + n * 0.37);
        std::vector<std::string> refused;
        draft = velq::test::invoiceDraftOf("000001", "000001", "000012", lines, 1, &refused);
        if (!refused.empty()) error = "taxes not computed for " + refused.front();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// What the save said last: the reason of a failure.
const char* lastSaid() {
    static std::string said;
    said = "the save failed";
    auto& shown = setup().notes->shown;
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (it->kind == "message" || it->kind == "memo") return (said = it->text).c_str();
    return said.c_str();
}

void BM_SaveNewInvoice(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db || !s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        InvoiceDraft d = s.draft;
        DbfRecord handle = invoiceRecord(d.c044seri_, "");
        if (!INVOICESAVE(d, handle).saved) {
            state.SkipWithError(lastSaid());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveNewInvoice)->Unit(benchmark::kMillisecond);

void BM_SaveChangedInvoice(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db || !s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    InvoiceDraft d = s.draft;
    DbfRecord handle = invoiceRecord(d.c044seri_, "");
    if (!INVOICESAVE(d, handle).saved) {
        state.SkipWithError(lastSaid());
        return;
    }
    int k = 0;
    for (auto _ : state) {
        d.c044volq_ = 1 + (++k % 9);   // a stored invoice changed in its volumes
        if (!INVOICESAVE(d, handle).saved) {
            state.SkipWithError(lastSaid());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveChangedInvoice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
