// A grid over 100 000 rows of 10 columns, offscreen: the time to the first paint, the time to
// page from the top to the bottom (each page painted), and the memory the grid holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <QApplication>
#include <QWidget>

#include "ui/browse.h"

using velq::Value;

namespace {
constexpr int kRows = 100000;
constexpr int kCols = 10;

// Drops the six characters of the label; stol then skips the blanks and stops at the unit, leaving
// kilobytes. Gives 0 when the line is not found.
long residentKb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Qt allows one QApplication at a time and keeps referring to argc and argv, so all three are
// static and outlive every grid.
QApplication& app() {
    static int argc = 1;
    static char name[] = "grid_scroll";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

struct Grid {
    QWidget window;
    Browse b;
    Grid() {
        window.resize(900, 600);
        b = BROWSECLASSNEW(3, 3, 40, 170, "Itens");
        std::vector<BrowseColumn> cols;
        for (int n = 1; n <= kCols; ++n) {
            BrowseColumn c;
            c.cHeader = "Coluna " + std::to_string(n);
            // Captures this, so a Grid must not be copied or moved once built; n is captured by
            // value, so each column keeps its own number, from 1 to 10.
            c.bData = [this, n] { return CB(b, n); };
            cols.push_back(c);
        }
        BROCOLUMN(b, cols);
        auto& rows = GETBROCONTEUDO(b);
        rows.reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            velq::Array row;
            row.reserve(kCols);
            // The first column is unique per row; the others repeat every 997 rows, so rows 0 and
            // 997 both show Texto 0-1.
            row.push_back(Value(std::to_string(100000 + r)));
            for (int c = 1; c < kCols; ++c) row.push_back(Value("Texto " + std::to_string(r % 997) + "-" + std::to_string(c)));
            rows.push_back(Value(std::move(row)));
        }
        BRONOEDIT(b);
        BROSETSIZEHEADERS(b, std::vector<int>(kCols, 80));
        BrowseWindowLink link;
        link.dialog = &window;
        DEFINECLASS(b, link);
        window.show();
    }
};

void BM_FirstPaint(benchmark::State& state) {
    app();
    long memory = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long before = residentKb();
        state.ResumeTiming();
        // Built inside the timed part, so the first paint includes filling the 100 000 rows.
        Grid g;
        QApplication::processEvents();
        // grab renders the viewport into a pixmap, which forces the paint even with no screen.
        benchmark::DoNotOptimize(g.b->oBrowse->viewport()->grab());
        state.PauseTiming();
        // Read while g is still alive; the largest growth of the iterations is kept.
        memory = std::max(memory, residentKb() - before);
        state.ResumeTiming();
    }
    state.counters["grid_kb"] = static_cast<double>(memory);
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollTopToBottom(benchmark::State& state) {
    app();
    Grid g;
    ZT_TWBrowse* o = g.b->oBrowse;
    o->viewport()->repaint();
    long pages = 0;
    for (auto _ : state) {
        o->GoTop();
        pages = 0;
        // Ends once the current row is the last, so it relies on PageDown moving nAt all the way
        // to kRows.
        while (o->nAt < kRows) {
            o->PageDown();
            benchmark::DoNotOptimize(o->viewport()->grab());
            ++pages;
        }
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_ScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Must come before app(), because Qt picks its platform when the QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
