// Receivables over 100 000 titles of one branch (2 000 customers, a tenth partly and a tenth
// fully received) on the embedded database: the titles window's and the receipt window's query and
// grid fill as their search button runs it, a batch of 1 000 titles recorded and cancelled, and the
// receivables report (its text from the query, and the text laid out on the line report).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "bench_db.h"
#include "app/receivables/RECLAN01.h"
#include "app/receivables/RECLAN02.h"
#include "app/receivables/RECLAN03.h"
#include "app/reports/RECREL11.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "print/preview.h"

namespace fs = std::filesystem;
using velq::Date;

namespace {
constexpr int kTitles = 100000;
constexpr int kCustomers = 2000;
constexpr int kBatch = 1000;
const Date kToday(2024, 3, 15);

std::string digits(long n, size_t width) {
    std::string s = std::to_string(n);
    return std::string(width - s.size(), '0') + s;
}


void setUpDatabase() {
    static bool done = false;
    if (done) return;
    done = true;
    velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
    const fs::path dir = fs::temp_directory_path() / ("velq-bench-recv-" + std::to_string(::getpid()));
    oSistema = std::make_unique<TSistema>();
    oSistema->cFilial_ = "0001";
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->dDataSys_ = kToday;
    velq::DbParams p;
    p.embeddedDir = dir;
    p.database = "bench";
    std::string error;
    oSistema->hConnect = velq::DbConnection::open(p, &error);
    if (!oSistema->hConnect) std::abort();
    CRIABANCONOVO();
    velq::bench::insertRows("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040fant_) VALUES ", kCustomers, [](int i) {
        return "('0001','" + digits(i + 1, 6) + "','" + (i % 2 ? "MERCADO " : "PADARIA D''") + std::to_string(i) +
               " LTDA','LOJA " + std::to_string(i) + "')";
    });
    // three instalments per invoice, emitted over the 60 days before today, due over the titles
    // window's default period (30 days back, 90 ahead)
    auto status = [](int i) { return i % 10 == 3 ? 2 : i % 10 == 7 ? 3 : 1; };
    velq::bench::insertRows("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047emis_, c047venc_, c047fatu_, "
               "c047valo_, c047vpen_, c047stat_, c047desc_, c047obs_) VALUES ",
               kTitles, [&](int i) {
                   const std::string value = std::to_string(100 + i % 1000) + ".25";
                   const int s = status(i);
                   const std::string pending = s == 1 ? value : s == 2 ? std::to_string(50 + i % 1000) + ".25" : "0";
                   return "('0001','1','" + digits(i / 3 + 1, 9) + "','" + digits(i % 3 + 1, 2) + "','" +
                          digits(i % kCustomers + 1, 6) + "','" + (kToday - 60 + i % 60).toYMD() + "','" +
                          (kToday - 30 + i % 120).toYMD() + "',3000.75," + value + "," + pending + "," +
                          std::to_string(s) + ",0,'')";
               });
    // the received titles' receipts, in batches of a hundred
    std::vector<int> received;
    for (int i = 0; i < kTitles; ++i)
        if (status(i) != 1) received.push_back(i);
    velq::bench::insertRows("INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047baix_, c047clie_, c047vdup_, "
               "c047pagt_, c047juro_, c047desc_, c047pago_, c047lote_) VALUES ",
               static_cast<int>(received.size()), [&](int k) {
                   const int i = received[static_cast<size_t>(k)];
                   const std::string value = std::to_string(100 + i % 1000) + ".25";
                   return "('0001','1','" + digits(i / 3 + 1, 9) + "','" + digits(i % 3 + 1, 2) + "','01','" +
                          digits(i % kCustomers + 1, 6) + "'," + value + ",'" + (kToday - k % 30).toYMD() + "',0,0," +
                          (status(i) == 2 ? "50.00" : value) + ",'" + digits(k / 100 + 1, 6) + "')";
               });
    if (!oSistema->hConnect->Execute("INSERT INTO sequencial_m (arq000, arq047b) VALUES ('0001', '" +
                                     std::to_string(received.size() / 100 + 1) + "')"))
        oSistema->hConnect->Execute("UPDATE sequencial_m SET arq047b = '" + std::to_string(received.size() / 100 + 1) +
                                    "' WHERE arq000 = '0001'");
}

QAbstractButton* buttonByMessage(QWidget* w, const QString& message) {
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->property("velqMsg").toString() == message || b->text() == message) return b;
    return nullptr;
}

// Runs body on the next modal window once it is up, then closes it with its "Fechar" button.
void onWindow(const std::function<void(QWidget*)>& body) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, body] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        body(top);
        if (auto* close = buttonByMessage(top, "Fechar")) close->click();
    });
    timer->start(10);
}

// The search button of the window pressed, the grid filled and its first page painted.
void searchAndFill(benchmark::State& state, int orderIndex) {
    onWindow([&](QWidget* top) {
        auto* search = buttonByMessage(top, "Clique aqui para fazer a consulta.");
        // a combo box keeps its list in a popup window of its own
        QAbstractItemView* grid = nullptr;
        for (auto* v : top->findChildren<QAbstractItemView*>())
            if (!grid && v->window() == top) grid = v;
        const auto combos = top->findChildren<QComboBox*>();
        if (!search || !grid) {
            state.SkipWithError("the window has no search button or grid");
            return;
        }
        if (orderIndex >= 0 && !combos.isEmpty()) combos.back()->setCurrentIndex(orderIndex);
        for (auto _ : state) {
            search->click();
            QApplication::processEvents();
            benchmark::DoNotOptimize(grid->viewport()->grab());
        }
        state.counters["rows"] = static_cast<double>(grid->model()->rowCount());
    });
}

void BM_TitlesList(benchmark::State& state) {
    setUpDatabase();
    searchAndFill(state, static_cast<int>(state.range(0)));
    RECLAN01();
}

void BM_ReceiptGrid(benchmark::State& state) {
    setUpDatabase();
    searchAndFill(state, static_cast<int>(state.range(0)));
    RECLAN02();
}

// The first kBatch open titles, each received in full.
std::vector<ReceiptEntry> batchEntries() {
    std::vector<ReceiptEntry> out;
    auto d = ZtSqlData::New("SELECT c047seri_, c047nume_, c047parc_, c047clie_, c047valo_ FROM arq047 WHERE c047fili_ = "
                            "'0001' AND c047stat_ = 1 ORDER BY c047nume_, c047parc_ LIMIT " + std::to_string(kBatch));
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        ReceiptEntry e;
        e.series = d->Fld("c047seri_").toString();
        e.number = d->Fld("c047nume_").toString();
        e.instalment = d->Fld("c047parc_").toString();
        e.customer = d->Fld("c047clie_").toString();
        e.titleValue = velq::Cents::of(d->Fld("c047valo_")).units();
        e.received = e.titleValue;
        e.status = 1;                 // as the grid lists an open title
        e.pending = e.titleValue;
        out.push_back(e);
    }
    return out;
}

void BM_RecordBatch(benchmark::State& state) {
    setUpDatabase();
    const auto entries = batchEntries();
    for (auto _ : state) {
        const BatchOutcome out = recordReceiptBatch(entries, kToday);
        state.PauseTiming();
        if (!out.ok || !cancelReceiptBatch(out.batch).ok) {
            state.SkipWithError("the batch was not recorded and cancelled");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

void BM_CancelBatch(benchmark::State& state) {
    setUpDatabase();
    const auto entries = batchEntries();
    for (auto _ : state) {
        state.PauseTiming();
        const BatchOutcome out = recordReceiptBatch(entries, kToday);
        state.ResumeTiming();
        if (!out.ok || !cancelReceiptBatch(out.batch).ok) {
            state.SkipWithError("the batch was not recorded and cancelled");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}

ReceivablesReport reportOf(int variant) {
    // 0..3: the open titles in each order; 4, 5: the receipts by payment date, by customer
    ReceivablesReport r{kToday - 60, kToday + 90, "", variant >= 4, variant >= 4 ? variant - 3 : variant + 1, true};
    return r;
}

void BM_ReportText(benchmark::State& state) {
    setUpDatabase();
    const ReceivablesReport r = reportOf(static_cast<int>(state.range(0)));
    size_t lines = 0;
    for (auto _ : state) {
        const auto text = receivablesReportText(r);
        lines = text ? text->lines.size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_ReportPrinted(benchmark::State& state) {
    setUpDatabase();
    SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    const ReceivablesReport r = reportOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto text = receivablesReportText(r);
        if (!text) {
            state.SkipWithError("the report found no row");
            break;
        }
        printReportText(*text);
    }
}

}  // namespace

// the order combo's index: titles 0 by number, 2 by last payment date; receipts 1 by due date, 3 by customer
BENCHMARK(BM_TitlesList)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptGrid)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportText)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportPrinted)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // the application object lives in main: one destroyed among the static objects at exit outlives
    // the toolkit's own thread data
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    oSistema.reset();
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("velq-bench-recv-" + std::to_string(::getpid())), ec);
    return 0;
}
