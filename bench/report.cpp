// A 100 000-line report (8 cells a line, two header lines, a page break every 5 000 lines), offscreen:
//   BM_TextSpoolAndPreview  the text spool written by the engine, then the preview's page loading
//                           up to its first page shown;
//   BM_XlsxExport           the workbook of the collected lines;
//   BM_HtmlPageAndViewer    the HTML page written, then loaded into the viewer (the wait before it
//                           shows, viewer_wait_s).
//   BM_InvoiceReport        the issued-invoices report over 10 000 invoices (two items and two
//                           instalments each) on the embedded database: its lines without and with
//                           the items and instalments (plain_ms, detailed_ms, and their ratio).
// Each of the first three reports the time, the file's size (file_mb) and the peak resident memory of the process
// after it (peak_rss_mb, and rss_growth_mb over what the process held before the benchmark). The
// benchmarks run in that order, so each growth is its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QTemporaryDir>

#include "app/reports/FATREL02.h"
#include "bench_app.h"
#include "bench_db.h"
#include "data/sistema.h"
#include "platform/notifier.h"
#include "print/relat.h"
#include "print/rpthtml.h"
#include "ui/fget.h"
#include "ui/htmlview.h"
#include "ui/reportwin.h"
#include "ui/style.h"

namespace fs = std::filesystem;
using namespace velq::report;
using velq::Date;

namespace {

constexpr int kLines = 100000;
constexpr int kBreakEvery = 5000;

QApplication& app() { return velq::bench::benchApp("report"); }

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double fileMb(const std::string& f) {
    std::error_code ec;
    auto n = fs::file_size(f, ec);
    return ec ? 0.0 : static_cast<double>(n) / (1024.0 * 1024.0);
}

// One line of figures: code, customer, town, issue date, quantity, unit price, discount, total.
std::string line(int n) {
    const std::string C3 = "\x03";
    return std::to_string(100000 + n) + C3 + "Ferragens D'Oeste & Filhos " + std::to_string(n % 997) + C3 +
           "São João del-Rei" + C3 + "31/12/2021" + C3 + std::to_string(n % 50 + 1) + C3 + "1.234,56" + C3 +
           "0,00" + C3 + "12.345,60";
}

// The report through the engine in the mode given; the engine hands it to the window layer below.
void runReport(int mode) {
    ZTRPTMODE(mode);
    ZTRPTNOSHOWPANEL();
    if (!STARTPRN("Relação de vendas por cliente")) std::abort();
    const std::string C3 = "\x03";
    CABECALHO("Código" + C3 + "Cliente" + C3 + "Cidade" + C3 + "Emissão" + C3 + "Qtde" + C3 + "Unitário" + C3 +
              "Desconto" + C3 + "Total");
    CABECALHO("00AAXX");
    for (int n = 1; n <= kLines; ++n) {
        SPRINT(line(n));
        if (n % kBreakEvery == 0 && n < kLines) EJECTPAGE();
    }
    EXITPRN(true, true, false, false);
}

// What the benchmarks' window layer does with a finished report; it measures what it was given.
struct BenchUi : ReportUi {
    void chooseMode(const std::string&, int&, bool&) override {}
    void textPreview(const TextPreviewRequest& r) override {
        spoolMb = fileMb(r.spoolFile);
        velq::ui::ZT_TTxtPreview p(r);
        if (!p.lOK) std::abort();
        pages = p.pageCount();
        p.resize(1000, 700);
        p.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(p.view()->grab());
        p.close();
    }
    void htmlReport(const HtmlReportRequest& r) override {
        data = r.data;
        htmlMb = fileMb(r.file);
        if (!view) return;
        auto written = std::chrono::steady_clock::now();
        velq::ui::LocalBrowser b;
        b.resize(1000, 700);
        if (!b.loadFile(r.file)) std::abort();
        b.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(b.grab());
        viewerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
    }
    bool askSeparator(std::string&) override { return false; }
    void openFile(const std::string&) override {}

    bool view = true;   // false: the lines only, for the exports
    double spoolMb = 0, htmlMb = 0, viewerSeconds = 0;
    int pages = 0;
    ReportData data;
};

// The file's size and the process's peak memory, and its growth over `before`, after a benchmark.
void memoryCounters(benchmark::State& state, double before, double fileSizeMb) {
    const double peak = peakRssMb();
    state.counters["file_mb"] = fileSizeMb;
    state.counters["peak_rss_mb"] = peak;
    state.counters["rss_growth_mb"] = peak - before;
}

struct Setup {
    QTemporaryDir dir;
    std::shared_ptr<BenchUi> ui = std::make_shared<BenchUi>();
    Setup() {
        app();
        if (!oSistema) oSistema = std::make_unique<TSistema>();
        oSistema->cFolder_ = dir.path().toStdString();
        fs::create_directories(fs::path(oSistema->cFolder_) / "html");
        installReportUi(ui);
    }
    ~Setup() { installReportUi(nullptr); }
};

void BM_TextSpoolAndPreview(benchmark::State& state) {
    Setup s;
    const double before = peakRssMb();
    for (auto _ : state) runReport(1);
    state.counters["pages"] = s.ui->pages;
    memoryCounters(state, before, s.ui->spoolMb);
}
BENCHMARK(BM_TextSpoolAndPreview)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_XlsxExport(benchmark::State& state) {
    Setup s;
    s.ui->view = false;
    runReport(2);   // the collected lines, as the exports receive them
    const std::string file = (fs::path(oSistema->cFolder_) / "vendas.xlsx").string();
    const double before = peakRssMb();
    for (auto _ : state)
        if (!ztWriteXlsx(s.ui->data.header, s.ui->data.body, file)) std::abort();
    memoryCounters(state, before, fileMb(file));
}
BENCHMARK(BM_XlsxExport)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_HtmlPageAndViewer(benchmark::State& state) {
    Setup s;
    const double before = peakRssMb();
    for (auto _ : state) runReport(2);
    state.counters["viewer_wait_s"] = s.ui->viewerSeconds;
    memoryCounters(state, before, s.ui->htmlMb);
}
BENCHMARK(BM_HtmlPageAndViewer)->Unit(benchmark::kMillisecond)->Iterations(1);


std::string digits(long n, size_t width) {
    std::string s = std::to_string(n);
    return std::string(width - s.size(), '0') + s;
}

void BM_InvoiceReport(benchmark::State& state) {
    constexpr int kInvoices = 10000;
    velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
    velq::bench::BenchDatabase base("invoice_report");
    if (!base.db) {
        state.SkipWithError(base.error.c_str());
        return;
    }
    velq::bench::insertRows("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_) VALUES ", 200, [](int i) {
        return "('0001','" + digits(i + 1, 6) + "','MERCADO D''OESTE " + std::to_string(i) + " LTDA')";
    });
    velq::bench::insertRows("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_) VALUES ", 100, [](int i) {
        return "('0001','" + digits(i + 1, 6) + "','PARAFUSO SEXTAVADO " + std::to_string(i) + "','P-" + std::to_string(i) + "')";
    });
    velq::bench::insertRows("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044emis_, c044clie_, c044cfop_, c044stat_, c044totn_) VALUES ",
               kInvoices, [](int i) {
                   return "('0001','1','" + digits(i + 1, 9) + "','2024-02-" + digits(1 + i % 28, 2) + "','" +
                          digits(1 + i % 200, 6) + "','000001',3,200.50)";
               });
    velq::bench::insertRows("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, c045tota_) VALUES ",
               2 * kInvoices, [](int i) {
                   return "('0001','1','" + digits(i / 2 + 1, 9) + "','" + digits(i % 2 + 1, 3) + "','" +
                          digits(1 + i % 100, 6) + "',2,50.125,100.25)";
               });
    velq::bench::insertRows("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047valo_, c047venc_) VALUES ",
               2 * kInvoices, [](int i) {
                   return "('0001','1','" + digits(i / 2 + 1, 9) + "','" + digits(i % 2 + 1, 2) + "',100.25,'2024-0" +
                          std::to_string(3 + i % 2) + "-10')";
               });
    Fatrel02Filter f;
    f.dInicial = Date(2024, 2, 1);
    f.dFinal = Date(2024, 2, 29);
    auto run = [&](bool detailed) {
        Fatrel02Filter g = f;
        g.lItens = g.lFaturas = detailed;
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = fatrel02Build(g);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r->lines.size());
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    double plain = 0, detailed = 0;
    for (auto _ : state) {
        plain = run(false);
        detailed = run(true);
    }
    state.counters["plain_ms"] = plain;
    state.counters["detailed_ms"] = detailed;
    state.counters["ratio"] = plain > 0 ? detailed / plain : 0;
}
BENCHMARK(BM_InvoiceReport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app();
    velq::ui::installFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
