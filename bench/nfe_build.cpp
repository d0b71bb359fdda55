// Builds and schema-validates the NF-e documents of the benchmark inputs (1, 50 and 500 items):
// median time per document for building and for validation, and whether the totals come out as
// the input expects. Usage: velq_bench_nfe_build INPUT_FOLDER [SCHEMA_FOLDER] [benchmark flags]
// Prints one line per size.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include "nfe/ZtNFe400.h"
#include "platform/home.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/xml.h"
#include "tests/nfe/nfe_inputs.h"
#include "tests/nfe/nfe_steps.h"

namespace fs = std::filesystem;

namespace {

using velq::test::nfe::fill;
using velq::test::nfe::Input;
using velq::test::nfe::txt;

// Runs the shared build steps on a filled engine and leaves the document text in n.cXML, which
// main reads straight after. A failed step's message goes to stderr, and the caller gets only the
// status.
bool buildAll(ZtNFe400& n) {
    auto r = velq::test::nfe::build(n);
    if (!r["STATUS"].logical()) std::fprintf(stderr, "build failed: %s\n", r["MSG"].text().c_str());
    return r["STATUS"].logical();
}

using velq::test::nfe::withPlaceholderSignature;

// Returns the text between the first opening tag and its closing tag, or an empty string when the
// tag is absent. Only a tag without attributes matches. The 2 added to the tag length covers the
// angle brackets: for "vNF" the text starts 5 characters after the "<".
std::string textOf(const std::string& xml, const std::string& tag) {
    auto a = xml.find("<" + tag + ">");
    if (a == std::string::npos) return {};
    a += tag.size() + 2;
    return xml.substr(a, xml.find("</" + tag + ">", a) - a);
}

// Takes the place of the library's console output, so that main can print its own line per size
// once all runs are over.
class Collector : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, double> medianNs;
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Repetitions also yield a mean and a deviation, which are dropped here. The adjusted
            // time comes in the run's own unit and is brought to nanoseconds: 12.5 microseconds is
            // stored as 12500. The key is the registered name, such as "build/50", without the
            // repetition suffix.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medianNs[r.run_name.function_name] = r.GetAdjustedRealTime() *
                    (r.time_unit == benchmark::kMicrosecond ? 1e3 : r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
        }
    }
};

}  // namespace

// The command line of the NF-e benchmarks: INPUT_FOLDER [SCHEMA_FOLDER] [benchmark flags].
// The flags (and the program name) are left in `args` for Google Benchmark.
bool readBenchArgs(int argc, char** argv, std::vector<char*>& args, fs::path& inputDir, fs::path& schemaDir) {
    args = {argv[0]};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        // Anything that starts with a dash goes to the library, so a flag's value must be joined
        // to it with "="; a separate word would be taken as a folder.
        if (argv[i][0] == '-') args.push_back(argv[i]);
        else positional.push_back(argv[i]);
    }
    if (positional.empty()) {
        std::fprintf(stderr, "usage: %s INPUT_FOLDER [SCHEMA_FOLDER] [benchmark flags]\n", argv[0]);
        return false;
    }
    inputDir = positional[0];
    // With data/nfe/inputs as the input folder, the default resolves to
    // data/nfe-schemas/PL_009_V4.
    schemaDir = positional.size() > 1 ? fs::path(positional[1]) : inputDir / ".." / ".." / "nfe-schemas" / "PL_009_V4";
    return true;
}

int main(int argc, char** argv) {
    std::vector<char*> args;
    fs::path inputDir, schemaDir;
    if (!readBenchArgs(argc, argv, args, inputDir, schemaDir)) return 2;
    std::string error;
    auto validator = velq::xml::SchemaValidator::forFile(schemaDir / "nfe_v4.00.xsd", &error);
    if (!validator) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    // The process id keeps runs at the same time out of each other's folder.
    fs::path home = fs::temp_directory_path() / ("velq-bench-nfe-" + std::to_string(::getpid()));
    fs::create_directories(home / "Xml" / "Danfe");
    velq::setHome(home);

    // The benchmarks registered below keep pointers to these elements, so the vector must stay
    // unchanged until they have run.
    const std::vector<Input> inputs = velq::test::nfe::loadInputs(inputDir);
    if (inputs.empty()) {
        std::fprintf(stderr, "no input files in %s\n", inputDir.c_str());
        return 2;
    }
    // The technical contact of the inputs, as the installation settings would hold it.
    QJsonObject resp = inputs.front().json["infRespTec"].toObject();
    velq::InstallSettings::set("nfe/resptec_cnpj", txt(resp["CNPJ"]));
    velq::InstallSettings::set("nfe/resptec_contato", txt(resp["xContato"]));
    velq::InstallSettings::set("nfe/resptec_email", txt(resp["email"]));
    velq::InstallSettings::set("nfe/resptec_fone", txt(resp["fone"]));

    // Keyed by item count, so each input needs a count of its own. A map does not move its entries
    // on insertion, which keeps the pointers taken below good.
    std::map<int, std::string> documents;
    std::map<int, bool> valid, totalsOk;
    std::map<int, std::string> mismatch;
    for (const Input& in : inputs) {
        ZtNFe400 n;
        fill(n, in, home / "Xml");
        if (!buildAll(n)) return 1;
        documents[in.n] = withPlaceholderSignature(n.cXML);
        auto v = validator->validate(documents[in.n]);
        valid[in.n] = v.ok;
        if (!v.ok) std::fprintf(stderr, "%d items: %s\n", in.n, v.message.c_str());
        bool ok = true;
        for (const auto& [tag, want] : in.expected) {
            // Item lines can carry tags of the same name as the totals, so the search starts at
            // the totals group. The comparison is by text: "10.0" does not match "10.00".
            std::string got = textOf(n.cXML.substr(n.cXML.find("<ICMSTot>")), tag);
            if (got != want) {
                ok = false;
                mismatch[in.n] += " " + tag + "=" + got + "(expected " + want + ")";
            }
        }
        totalsOk[in.n] = ok;
        const Input* p = &in;
        // This only registers the work; it runs later, in RunSpecifiedBenchmarks. Each pass fills
        // a new engine, so the time includes construction and filling.
        benchmark::RegisterBenchmark(("build/" + std::to_string(in.n)).c_str(), [p, home](benchmark::State& st) {
            for (auto _ : st) {
                ZtNFe400 n;
                fill(n, *p, home / "Xml");
                benchmark::DoNotOptimize(buildAll(n));
            }
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
        const std::string* doc = &documents[in.n];
        benchmark::RegisterBenchmark(("validate/" + std::to_string(in.n)).c_str(), [doc, validator](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(validator->validate(*doc).ok);
        })->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    }

    int bargc = static_cast<int>(args.size());
    benchmark::Initialize(&bargc, args.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    for (const Input& in : inputs) {
        std::string k = std::to_string(in.n);
        // A benchmark left out by a filter flag has no entry in the map and prints as 0.0.
        std::printf("items=%d build_median_us=%.1f validate_median_us=%.1f schema=%s totals=%s%s\n", in.n,
                    collector.medianNs["build/" + k] / 1e3, collector.medianNs["validate/" + k] / 1e3,
                    valid[in.n] ? "valid" : "INVALID", totalsOk[in.n] ? "ok" : "MISMATCH", mismatch[in.n].c_str());
    }
    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing and hiding the result.
    fs::remove_all(home, ec);
    bool allOk = true;
    // The exit status reflects schema validity and totals, not speed.
    for (const Input& in : inputs) allOk = allOk && valid[in.n] && totalsOk[in.n];
    return allOk ? 0 : 1;
}
