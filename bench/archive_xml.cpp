// The archive of a month's XML files: 10 000 transmissions of one branch (a twentieth of them
// cancelled, with their cancellation files) on the embedded database and a folder tree of
// authorised documents of about 8 KB each. The whole archive as the window runs it (query, file
// checks, zip through a temporary file), and the zip alone over the same files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "app/nfe/FATLAN27.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"

namespace fs = std::filesystem;
using velq::Date;

namespace {
constexpr int kFiles = 10000;
constexpr int kItems = 15;

// Pads with zeros on the left: digits(7, 3) is "007". The number must not have more digits than
// width, because the subtraction is unsigned.
std::string digits(long long n, size_t width) {
    std::string s = std::to_string(n);
    return std::string(width - s.size(), '0') + s;
}

// Gives a 44-character key that is unique to i. For i = 0 the variable parts are "000000001" and
// "00001000"; the closing "1" is fixed, not a computed check digit.
std::string accessKey(int i) { return "4324030692938300016355001" + digits(i + 1, 9) + "1" + digits(1000 + i, 8) + "1"; }

// An authorised document of the size an invoice of kItems items has; no two alike.
std::string document(int i) {
    const std::string key = accessKey(i);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                    "<NFe><infNFe Id=\"NFe" + key + "\" versao=\"4.00\"><ide><cUF>43</cUF><cNF>" + digits(i, 8) +
                    "</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod><serie>1</serie><nNF>" + std::to_string(i + 1) +
                    "</nNF><dhEmi>2024-03-" + digits(1 + i % 28, 2) + "T10:00:00-03:00</dhEmi></ide><emit><CNPJ>06929383000163"
                    "</CNPJ><xNome>PADARIA D'OURO LTDA</xNome></emit><dest><CNPJ>" + digits(10000000000000LL + i * 7919LL, 14) +
                    "</CNPJ><xNome>CLIENTE " + std::to_string(i) + " LTDA</xNome></dest>";
    for (int item = 1; item <= kItems; ++item) {
        // Varies the price with document and item so the texts differ: i = 0 and item = 1 give 10
        // + 7 and the cents 01, so "17.01".
        const std::string price = std::to_string(10 + (i * 31 + item * 7) % 900) + "." + digits((i + item) % 100, 2);
        x += "<det nItem=\"" + std::to_string(item) + "\"><prod><cProd>" + digits(item * 37 + i % 50, 6) +
             "</cProd><cEAN>SEM GTIN</cEAN><xProd>PRODUTO " + std::to_string(item) + " EMBALAGEM " + std::to_string(i % 12) +
             "</xProd><NCM>19052090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>" + std::to_string(1 + item % 5) +
             ".0000</qCom><vUnCom>" + price + "</vUnCom><vProd>" + price + "</vProd></prod><imposto><ICMS><ICMS00><orig>0"
             "</orig><CST>00</CST><modBC>3</modBC><vBC>" + price + "</vBC><pICMS>17.00</pICMS></ICMS00></ICMS><PIS>"
             "<PISAliq><CST>01</CST><vBC>" + price + "</vBC><pPIS>1.65</pPIS></PISAliq></PIS></imposto></det>";
    }
    x += "</infNFe><Signature><SignatureValue>" + std::string(344, static_cast<char>('A' + i % 26)) +
         "</SignatureValue></Signature></NFe><protNFe versao=\"4.00\"><infProt><chNFe>" + key +
         "</chNFe><nProt>1432400000" + digits(i, 5) + "</nProt><cStat>100</cStat></infProt></protNFe></nfeProc>";
    return x;
}

// The embedded server keeps standard error for its own log: the reason goes to standard output.
[[noreturn]] void fail(const std::string& why) {
    std::printf("set-up failed: %s\n", why.c_str());
    std::fflush(stdout);
    std::abort();
}

// The prepared folders and the list of files written, shared by both benchmarks.
struct Tree {
    fs::path root, emitted, target;
    std::vector<fs::path> files;
};

// Builds the database and the files on the first call and returns the same tree afterwards, so
// both benchmarks work on identical data. It is called before the timing loops, which keeps the
// preparation out of the results.
const Tree& setUp() {
    static Tree t;
    // A filled root marks the tree as built. It is set only after the database has opened; a
    // failure in between ends the process, so no half-built tree is returned.
    if (!t.root.empty()) return t;
    velq::installNotifier(std::make_shared<velq::ScriptedNotifier>());
    const fs::path dir = fs::temp_directory_path() / ("velq-bench-archive-" + std::to_string(::getpid()));
    oSistema = std::make_unique<TSistema>();
    oSistema->cFilial_ = "0001";
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->dDataSys_ = Date(2024, 4, 2);
    fs::create_directories(dir);
    velq::DbParams p;
    p.embeddedDir = dir / "db";
    p.database = "bench";
    std::string error;
    oSistema->hConnect = velq::DbConnection::open(p, &error);
    if (!oSistema->hConnect) fail(error);
    CRIABANCONOVO();
    t.root = dir / "NFe";
    t.emitted = t.root / "Xml" / "0001" / "Emitidas";
    t.target = dir / "arquivo.zip";
    fs::create_directories(t.emitted);
    auto& c = *oSistema->hConnect;
    // Clears the branch's row first, so that the insert below leaves exactly one, pointing at this
    // run's folder.
    c.Execute("DELETE FROM arq200 WHERE c200fili_ = '0001'");
    if (!c.Execute("INSERT INTO arq200 (c200fili_, c200past_) VALUES ('0001', '" + c.escape(t.root.string()) + "')"))
        fail(c.cError());
    c.BeginTransaction();
    // The inner loop always writes a full thousand rows, so kFiles must stay a multiple of 1000.
    // One transaction around the batches spares a commit for each statement.
    for (int base = 0; base < kFiles; base += 1000) {
        std::string sql = "INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201chav_, c201auto_, c201canc_) VALUES ";
        for (int i = base; i < base + 1000; ++i) {
            // True for 19, 39, 59 and so on, which makes 500 of the 10000.
            const bool cancelled = i % 20 == 19;
            // The day runs from 01 to 28, so every row falls inside the March period that
            // BM_ArchivePeriod asks for, and it matches the date inside the document.
            sql += std::string(i > base ? "," : "") + "('0001','1','" + digits(i + 1, 9) + "','202403" + digits(1 + i % 28, 2) +
                   "','" + accessKey(i) + "','S','" + (cancelled ? "S" : "N") + "')";
            // Each transmission has a single file, whose suffix depends on the cancellation, so
            // the list ends up with exactly kFiles entries.
            const fs::path file = t.emitted / (accessKey(i) + (cancelled ? "-can.xml" : "-nfe.xml"));
            std::ofstream(file, std::ios::binary) << document(i);
            t.files.push_back(file);
        }
        if (!c.Execute(sql)) fail(c.cError());
    }
    c.CommitTransaction();
    // Answers the save dialog with a fixed path, so the run never waits for a user and each
    // iteration writes to the same zip.
    setArchiveSaveDialog([target = t.target](const std::string&) { return target.string(); });
    return t;
}

void BM_ArchivePeriod(benchmark::State& state) {
    const Tree& t = setUp();
    for (auto _ : state) {
        const auto log = archiveXmlPeriod(Date(2024, 3, 1), Date(2024, 3, 31));
        // The function returns a log and not a status, so success is recognised by its text;
        // without this check a failed run would be timed as a fast one.
        if (!log || log->find("gerado com sucesso") == std::string::npos) {
            state.SkipWithError("the archive was not written");
            break;
        }
    }
    // Counts files, not archives, so the rate shown is files per second and can be compared with
    // the other benchmark's.
    state.SetItemsProcessed(state.iterations() * kFiles);
    std::error_code ec;
    state.counters["zip_MB"] = static_cast<double>(fs::file_size(t.target, ec)) / 1e6;
}

// Takes the file list straight from the tree, without query or file checks; the difference from
// BM_ArchivePeriod is roughly the cost of those steps.
void BM_FlatZip(benchmark::State& state) {
    const Tree& t = setUp();
    for (auto _ : state)
        if (!writeFlatZip(t.target, t.files)) {
            state.SkipWithError("the zip was not written");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

}  // namespace

BENCHMARK(BM_ArchivePeriod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatZip)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // the application object lives in main: one destroyed among the static objects at exit outlives
    // the toolkit's own thread data
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Releases the system object and the connection it holds before the folder with the embedded
    // database's files is removed.
    oSistema.reset();
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("velq-bench-archive-" + std::to_string(::getpid())), ec);
    return 0;
}
