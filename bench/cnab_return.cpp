// Reading a return file as a caller applying it does: CNAB 400 (bank 237) and CNAB 240 files of
// 10 000 lines made here, read to the end taking every member of each title and summing the paid
// ones; beside them, reading the same file's bytes alone. Reported as the median of the runs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bank/retorno.h"

namespace fs = std::filesystem;

namespace {

// Counts every line of a file, headers and trailers included: the 400 layout gives 1 + 9 998 + 1,
// the 240 layout 2 + 2 x 4 998 + 2.
constexpr int kLines = 10000;

// Positions count from 1, hence pos - 1; a position of 0 would wrap round and make replace throw.
// Each value overwrites as many characters as it has, so the line keeps its width only while no
// value runs past the end.
std::string fill(size_t width, std::initializer_list<std::pair<size_t, std::string>> fields) {
    std::string s(width, ' ');
    for (const auto& [pos, v] : fields) s.replace(pos - 1, v.size(), v);
    return s;
}

// Pads with zeros on the left, so digits(150, 13) is 0000000000150. A number longer than n comes
// back whole, not cut, and would spill into the field after it.
std::string digits(long v, size_t n) {
    std::string s = std::to_string(v);
    return std::string(n > s.size() ? n - s.size() : 0, '0') + s;
}

fs::path makeFile(bool cnab400) {
    const fs::path p = fs::temp_directory_path() / ("velq-bench-ret-" + std::to_string(::getpid()) + (cnab400 ? "-400.ret" : "-240.ret"));
    std::ofstream out(p, std::ios::binary);
    if (cnab400) {
        out << fill(400, {{1, "02RETORNO01COBRANCA"}, {77, "237"}, {80, "BRADESCO"}, {395, "000001"}}) << "\r\n";
        // The header holds sequence number 1, so title i carries i + 1: the first is 000002, the
        // last (i = 9998) is 009999, and the trailer closes with 010000. Every third title gets 02
        // at position 109 instead of 06.
        for (int i = 1; i < kLines - 1; ++i)
            out << fill(400, {{1, "1"}, {71, digits(i, 12)}, {109, i % 3 ? "06" : "02"}, {111, "120325"}, {117, digits(i, 10)},
                              {147, "100325"}, {166, "23701234"}, {254, digits(10000 + i, 13)}, {267, digits(150, 13)},
                              {296, "130325"}, {319, "0000000000"}, {395, digits(i + 1, 6)}})
                << "\r\n";
        out << fill(400, {{1, "9"}, {395, digits(kLines, 6)}}) << "\r\n";
    } else {
        out << fill(240, {{1, "03300000"}, {19, "11222333000181"}, {103, "SANTANDER"}}) << "\r\n";
        out << fill(240, {{1, "03300011T01"}}) << "\r\n";
        // A title takes two lines, T numbered 2i - 1 and U numbered 2i, so the 4 998 titles run
        // from 00001 to 09996.
        for (int i = 1; i <= (kLines - 4) / 2; ++i) {
            // bank 033's segment T: nosso número at 41, due date at 70, value at 78, paying bank at 93
            out << fill(240, {{1, "03300013"}, {9, digits(2 * i - 1, 5)}, {14, "T"}, {16, i % 3 ? "06" : "02"}, {41, digits(i, 13)},
                              {70, "10032025"}, {78, digits(10000 + i, 15)}, {93, "23701234"}, {101, digits(i, 25)}})
                << "\r\n";
            // The amount at 78 is the T line's value plus the 150 at 18: title 1 has 10001 there
            // and 10151 here.
            out << fill(240, {{1, "03300013"}, {9, digits(2 * i, 5)}, {14, "U"}, {16, "06"}, {18, digits(150, 15)},
                              {78, digits(10150 + i, 15)}, {138, "12032025"}, {146, "13032025"}})
                << "\r\n";
        }
        out << fill(240, {{1, "03300015"}}) << "\r\n";
        out << fill(240, {{1, "03399999"}}) << "\r\n";
    }
    return p;
}

// The first call writes both files, whichever is asked for; later calls return the stored paths.
// The benchmarks call it before their timed loops, so making the files is not measured.
const fs::path& file(bool cnab400) {
    static const fs::path f400 = makeFile(true), f240 = makeFile(false);
    return cnab400 ? f400 : f240;
}

void BM_ReadBytes(benchmark::State& state) {
    const fs::path& p = file(state.range(0) == 400);
    for (auto _ : state) {
        std::ifstream in(p, std::ios::binary);
        std::string bytes(static_cast<size_t>(fs::file_size(p)), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_ReadTitles(benchmark::State& state) {
    const bool cnab400 = state.range(0) == 400;
    const fs::path& p = file(cnab400);
    long titles = 0;
    for (auto _ : state) {
        oRetorno r(cnab400 ? "237" : "033", p.string());
        if (!r.lFileOk) state.SkipWithError("file refused");
        double paid = 0;
        // Restarted for each pass, so the counter reports the titles of one reading, not the sum
        // over the iterations.
        titles = 0;
        size_t text = 0;
        while (!r.eof()) {
            text += r.cNossoNumero.size() + r.cNumDoc.size() + r.cBcoPag.size() + r.cNumAgencia.size() + r.cDescOcorrencia.size() +
                    r.cRejeicao.size();
            benchmark::DoNotOptimize(r.DtVenc.julian() + r.DtPagto.julian() + r.DtCredito.julian() + r.nMulta + r.nValor);
            if (r.isPago) paid += r.nPago;
            ++titles;
            r.Next();
        }
        benchmark::DoNotOptimize(paid);
        benchmark::DoNotOptimize(text);
    }
    state.counters["titles"] = static_cast<double>(titles);
}

BENCHMARK(BM_ReadBytes)->Arg(400)->Arg(240)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadTitles)->Arg(400)->Arg(240)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing.
    fs::remove(file(true), ec);
    fs::remove(file(false), ec);
    return 0;
}
