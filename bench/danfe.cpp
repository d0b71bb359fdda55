// Times the DANFE from the XML in memory to the PDF in memory: the documents the engine builds and
// signs from the benchmark inputs (1, 50 and 500 items), each as the signed NFe and wrapped in an
// nfeProc, and every other XML file of the input folder as it is. Two warm-up renders, then 200,
// 50 or 10 repetitions by size; per document the first render apart, median, minimum and 90th
// percentile, pages, milliseconds per page, PDF bytes and the peak memory of the process while the
// document was rendered (resident megabytes, the peak reset before its first render), and for the
// benchmark inputs the reference library's median, the ratio of this median to it and the target
// ratio; at 500 items the peak is to stay below 150 MB. Last, the largest document the layout
// allows: 990 items each with 500 characters of additional data (infAdProd), whose peak is to stay
// below 150 MB too. The PDFs are saved as
// danfe-<input name>.pdf in PDF_FOLDER (default: the current folder). The first line gives the
// machine's core count: the pages of one document (the bands of a short one's pages) are
// rasterised and encoded in parallel.
// Usage: velq_bench_danfe INPUT_FOLDER [PDF_FOLDER]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "nfe/ZtImpDanfe.h"
#include "platform/certstore.h"
#include "platform/home.h"
#include "platform/xmlsign.h"
#include "print/pdf.h"
#include "support/test_certs.h"
#include "tests/nfe/nfe_inputs.h"
#include "tests/nfe/nfe_steps.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Document {
    std::string name;   // file name part of the PDF
    std::string xml;
    int repetitions = 10;
    int items = 0;      // of the benchmark inputs; 0 for the other files
};

// The reference DANFE library's median on the same three documents, timed side by side with this
// program (milliseconds), and the most this program may take against it: at 1 item within 10
// times, at 50 and 500 items less than it.
struct Reference {
    int items;
    double ms, most;
};
constexpr Reference kReference[] = {{1, 4.2, 10.0}, {50, 32.0, 1.0}, {500, 999.0, 1.0}};

const Reference* referenceFor(int items) {
    for (const Reference& r : kReference)
        if (r.items == items) return &r;
    return nullptr;
}

std::string readFile(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The signed NFe as the authority's distribution file holds it, with an authorisation protocol.
std::string asNfeProc(const std::string& signedNfe, const std::string& key) {
    std::string nfe = signedNfe;
    if (nfe.rfind("<?xml", 0) == 0) nfe = nfe.substr(nfe.find("?>") + 2);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
           "versao=\"4.00\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + key +
           "</chNFe><dhRecbto>2025-03-14T10:16:02-03:00</dhRecbto><nProt>135250000123456</nProt>"
           "<digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><cStat>100</cStat>"
           "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

// The largest NF-e the layout allows a DANFE of: 990 items, each with 500 characters of additional
// data, a remark of 5 000 characters.
std::string largestDocument() {
    std::string words;
    while (words.size() < 500) words += "lote 2025-03 validade 12/2026 fabricante D'Oeste ";
    words.resize(500);
    std::string remark;
    while (remark.size() < 5000) remark += "Pedido 123; entrega em horario comercial; ";
    remark.resize(5000);
    std::string x = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe"
                    "43180906929383000163550010000000261000010301\" versao=\"4.00\"><ide><natOp>VENDA</natOp><serie>1"
                    "</serie><nNF>26</nNF><dhEmi>2024-03-05T10:00:00-03:00</dhEmi><tpNF>1</tpNF><tpEmis>1</tpEmis><tpAmb>1"
                    "</tpAmb></ide><emit><CNPJ>06929383000163</CNPJ><xNome>EMITENTE D'OESTE</xNome><enderEmit><xLgr>Rua A"
                    "</xLgr><nro>1</nro><xBairro>Centro</xBairro><xMun>Chapecó</xMun><UF>SC</UF><CEP>89800000</CEP>"
                    "</enderEmit><IE>123</IE><CRT>3</CRT></emit><dest><CPF>12345678909</CPF><xNome>CLIENTE</xNome>"
                    "<enderDest><xLgr>Rua B</xLgr><nro>2</nro><xBairro>Bairro</xBairro><xMun>Lages</xMun><UF>SC</UF>"
                    "</enderDest></dest>";
    for (int k = 1; k <= 990; ++k)
        x += "<det nItem=\"" + std::to_string(k) + "\"><prod><cProd>P" + std::to_string(k) + "</cProd><xProd>PRODUTO " +
             std::to_string(k) + "</xProd><NCM>12345678</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>5.0000</qCom>"
             "<vUnCom>1.5000</vUnCom><vProd>7.50</vProd></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
             "<vBC>7.50</vBC><pICMS>18.00</pICMS><vICMS>1.35</vICMS></ICMS00></ICMS></imposto><infAdProd>" + words +
             "</infAdProd></det>";
    x += "<total><ICMSTot><vBC>7425.00</vBC><vICMS>1336.50</vICMS><vProd>7425.00</vProd><vNF>7425.00</vNF></ICMSTot>"
         "</total><transp><modFrete>9</modFrete></transp><infAdic><infCpl>" + remark + "</infCpl></infAdic></infNFe></NFe>";
    return x;
}

// One render: the DANFE recorded and written as a PDF in memory; the pages, or -1 on failure.
int render(const std::string& xml, std::string& pdf) {
    ZtImpDanfe::Options o;
    o.lPreview = false;
    o.cCaption = "Danfe";
    o.lAutorizada = true;
    o.cXmlText = xml;
    auto dev = ZTPRINTNFEDANFETEXT(xml, o);
    if (!dev) return -1;
    const int pages = static_cast<int>(dev->aMeta.size());
    std::string().swap(pdf);   // the last render's PDF is not held through this one
    const bool ok = pagesToPdf(*dev, pdf);
    dev->End();
    return ok ? pages : -1;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's peak resident memory starts again from what it holds now (Linux: 5 into
// clear_refs); false where that cannot be done.
bool resetPeakMemory() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return f.good();
}

// The peak resident memory of the process in megabytes (VmHWM), or -1.
double peakMemoryMb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INPUT_FOLDER [PDF_FOLDER]\n", argv[0]);
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);   // the virtual page: no print queue is asked
    int qargc = 1;
    QApplication app(qargc, argv);
    const fs::path inputDir = argv[1];
    const fs::path pdfDir = argc > 2 ? fs::path(argv[2]) : fs::current_path();
    fs::create_directories(pdfDir);

    const fs::path home = fs::temp_directory_path() / ("velq-bench-danfe-" + std::to_string(::getpid()));
    fs::create_directories(home / "Xml" / "Danfe");
    velq::setHome(home);
    velq::test::installTestCertificates();
    auto cert = velq::CertStore::findBySerial(velq::test::TestPki::get().companySerial);
    if (!cert) {
        std::fprintf(stderr, "no signing certificate\n");
        return 2;
    }

    std::vector<Document> docs;
    const auto inputs = velq::test::nfe::loadInputs(inputDir);
    for (const auto& in : inputs) {
        velq::test::nfe::setTechnicalContact(in);
        ZtNFe400 n;
        velq::test::nfe::fill(n, in, home / "Xml");
        n.cVersaoDados = "4.00";
        auto r = velq::test::nfe::build(n);
        if (!r["STATUS"].logical()) {
            std::fprintf(stderr, "%d items: %s\n", in.n, r["MSG"].text().c_str());
            return 1;
        }
        n.Registro_Assinatura();
        auto s = velq::signEnveloped(n.cXML, *cert);
        if (!s.ok) {
            std::fprintf(stderr, "%d items: %s\n", in.n, s.error.c_str());
            return 1;
        }
        const int reps = in.n >= 500 ? 10 : in.n >= 50 ? 50 : 200;
        char name[32];
        std::snprintf(name, sizeof name, "%03ditems", in.n);
        docs.push_back({std::string(name) + "-nfe", s.xml, reps, in.n});
        docs.push_back({std::string(name) + "-nfeproc", asNfeProc(s.xml, n.Ide_nNfe), reps, in.n});
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(inputDir, ec))
        if (e.path().extension() == ".xml") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) docs.push_back({f.stem().string(), readFile(f), 50});
    docs.push_back({"990items-500chars", largestDocument(), 3});
    if (docs.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", inputDir.c_str());
        return 2;
    }

    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("%-28s %6s %9s %9s %9s %9s %6s %9s %9s %8s %7s %7s %7s\n", "document", "reps", "first_ms", "median_ms",
                "min_ms", "p90_ms", "pages", "ms/page", "pdf_bytes", "peak_mb", "ref_ms", "ratio", "target");
    bool allOk = true;
    for (const Document& d : docs) {
        std::string pdf;
        const bool peakReset = resetPeakMemory();
        auto t0 = Clock::now();
        const int pages = render(d.xml, pdf);
        const double first = ms(Clock::now() - t0);
        if (pages <= 0) {
            std::printf("%-28s failed\n", d.name.c_str());
            allOk = false;
            continue;
        }
        std::ofstream(pdfDir / ("danfe-" + d.name + ".pdf"), std::ios::binary) << pdf;
        for (int w = 0; w < 2; ++w) render(d.xml, pdf);
        std::vector<double> times;
        for (int k = 0; k < d.repetitions; ++k) {
            t0 = Clock::now();
            render(d.xml, pdf);
            times.push_back(ms(Clock::now() - t0));
        }
        std::sort(times.begin(), times.end());
        const double median = times.size() % 2 ? times[times.size() / 2]
                                                : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
        const double p90 = times[std::min(times.size() - 1, static_cast<size_t>(0.9 * static_cast<double>(times.size())))];
        const double peak = peakReset ? peakMemoryMb() : -1;
        std::printf("%-28s %6d %9.1f %9.1f %9.1f %9.1f %6d %9.1f %9zu %8.1f", d.name.c_str(), d.repetitions, first, median,
                    times.front(), p90, pages, median / pages, pdf.size(), peak);
        if (const Reference* r = referenceFor(d.items))
            std::printf(" %7.1f %7.2f %6s%.0f", r->ms, median / r->ms, r->most > 1 ? "<=" : "<", r->most);
        else if (d.name == "990items-500chars")
            std::printf(" %7s %7s %s", "-", "-", peak >= 0 && peak < 150 ? "peak<150MB" : "peak>=150MB");
        std::printf("\n");
        std::fflush(stdout);
    }
    fs::remove_all(home, ec);
    return allOk ? 0 : 1;
}
