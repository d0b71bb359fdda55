// The NCM class imports on generated files: 10 000 NCM lines into an empty table and again over
// the loaded classes (the second load updates), 1 000 CEST lines, 13 000 IBPT lines, and a search
// over the 10 000 classes as the register runs it. Embedded database, or the server named by
// VELQ_TEST_DB_HOST, _PORT, _USER, _PASSWORD.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "app/registers/ESTARQ04.h"
#include "app/registers/REGISTER.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/db.h"
#include "bench_db.h"

namespace fs = std::filesystem;

namespace {

// One database and the three files for the whole run.
struct Setup : velq::bench::BenchDatabase {
    // Paths of the generated files; they stay empty when the database did not open, which is why
    // the benchmarks test db first.
    std::string ncm, cest, ibpt;

    Setup() : BenchDatabase("ncm") {
        if (!db) return;
        ncm = write("ncm.csv", [](std::ofstream& f) {
            for (int i = 0; i < 10000; ++i) {
                char code[16];
                // Each i gives a different code: 1234 becomes 0112.30.40, and the range runs from
                // 0100.00.00 to 0199.90.90.
                std::snprintf(code, sizeof code, "%04d.%02d.%02d", 100 + i / 100, (i / 10) % 10 * 10, i % 10 * 10);
                f << i << ';' << code << ";5.5;Classe de teste número " << i << " com descrição\r\n";
            }
        });
        cest = write("cest.csv", [](std::ofstream& f) {
            for (int i = 0; i < 1000; ++i) f << "17." << 100 + i << ".00;" << 100 + i * 10 / 100 << ",19;CEST " << i << "\r\n";
        });
        ibpt = write("ibpt.csv", [](std::ofstream& f) {
            f << "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
                 "vigenciafim;chave;versao;fonte\r\n";
            for (int i = 0; i < 13000; ++i) {
                char code[16];
                // The same digits as the NCM file without the dots. The first 10000 lines match
                // its codes; the last 3000, 0200 to 0229, have no class there.
                std::snprintf(code, sizeof code, "%04d%02d%02d", 100 + i / 100, (i / 10) % 10 * 10, i % 10 * 10);
                f << code << ";;0;Desc;13.45;15.27;17.00;0.00;20/05/2024;30/06/2024;A1B2C3;24.1.B;IBPT\r\n";
            }
        });
    }
    // The stream closes when the function returns, so the file is complete before its path is
    // used. Binary mode keeps the \r\n endings as written on any platform.
    template <class F>
    std::string write(const char* name, F fill) {
        const fs::path p = folder / name;
        std::ofstream f(p, std::ios::binary);
        fill(f);
        return p.string();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The counter goes back together with the rows, so that each first load starts from the same
// state, numbering included.
void emptyTable() {
    ZTEXECSQL("DELETE FROM arq036");
    ZTEXECSQL("UPDATE sequencial SET arq036 = '000000'");
}

void BM_NcmFirstLoad(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) {
        // Clearing the table is kept out of the time; without it the second iteration would update
        // classes instead of inserting them.
        state.PauseTiming();
        emptyTable();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ncmImport(NcmImport::Ncm, s.ncm));
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_NcmFirstLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_NcmSecondLoad(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) return state.SkipWithError(s.error.c_str());
    // Loads the classes itself, untimed, so the result does not depend on which benchmarks ran
    // before.
    emptyTable();
    ncmImport(NcmImport::Ncm, s.ncm);
    for (auto _ : state) benchmark::DoNotOptimize(ncmImport(NcmImport::Ncm, s.ncm));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_NcmSecondLoad)->Unit(benchmark::kMillisecond)->Iterations(2);

// Neither empties nor fills arq036: it runs on what the earlier benchmarks left there, so a run
// filtered to this case alone starts from a different table.
void BM_CestImport(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(ncmImport(NcmImport::Cest, s.cest));
    // The factor must equal the number of lines Setup writes, or the items per second are wrong;
    // the same holds for the other imports.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CestImport)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_IbptImport(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(ncmImport(NcmImport::Ibpt, s.ibpt));
    state.SetItemsProcessed(state.iterations() * 13000);
}
BENCHMARK(BM_IbptImport)->Unit(benchmark::kMillisecond)->Iterations(2);

// The register's query for an expression over the 10 000 classes.
void BM_NcmSearch(benchmark::State& state) {
    Setup& s = setup();
    if (!s.db) return state.SkipWithError(s.error.c_str());
    // The fields are filled by position, so a change in the order of RegisterQuery's members must
    // be followed here.
    RegisterQuery q{"c036codi_, c036ncm_, c036desc_", "arq036", "", {"c036desc_", "c036ncm_", "c036codi_"}, "c036ncm_", {}, {}};
    // The hundred codes from 0101.00.00 to 0101.90.90 start with this text. The classes must
    // already be loaded by an earlier benchmark; the rows counter shows what was found.
    const std::string sql = REGISTERSQL(q, "0101");
    long rows = 0;
    for (auto _ : state) rows = ZtSqlData::New(sql)->nRecords;
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_NcmSearch)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the QApplication must exist before a benchmark
// runs. The platform is chosen before it is constructed, and only when the caller set none, so the
// run needs no display.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);   // the imports run under the progress window
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
