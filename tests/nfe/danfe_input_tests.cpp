// The DANFE of the documents the engine builds, signs and has authorised (loopback stand-in of the
// tax authority) from the benchmark inputs: the unsigned copy of the Danfe folder, the signed NFe and
// the distribution file all print the same pages, every item once, and the key decodes from every
// page of the PDF at 150 and 300 dpi. Also the DANFE printed straight to a CUPS queue.
#include <QProcess>

#include <cups/cups.h>

#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "nfe/ZtImpDanfe.h"
#include "nfe/ws_support.h"
#include "nfe_inputs.h"
#include "nfe_steps.h"
#include "platform/settings.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "support/cups_stub.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using namespace velq::test;
using namespace velq::test::nfe;

namespace {

std::string run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(180000);
    if (code) *code = p.exitCode();
    return p.readAllStandardOutput().toStdString();
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

int pdfPages(const fs::path& pdf) {
    const std::string out = run("pdfinfo", {q(pdf)});
    std::smatch m;
    return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// The key read by zbarimg from every page of the PDF at 150 and 300 dpi; the 150-dpi pictures of
// the first three pages stay beside the PDF for the eye. Returns the pages whose reading was not exactly the key.
// Only the first `check` pages are read (all when 0).
std::vector<std::string> unreadPages(const fs::path& pdf, const std::string& key, int pages, int check = 0) {
    if (check <= 0 || check > pages) check = pages;
    std::vector<std::string> bad;
    for (int dpi : {150, 300}) {
        const fs::path prefix = pdf.parent_path() / (pdf.stem().string() + "-" + std::to_string(dpi));
        run("pdftoppm", {"-r", QString::number(dpi), "-l", QString::number(check), "-png", q(pdf), q(prefix)});
        const int digits = pages >= 100 ? 3 : pages >= 10 ? 2 : 1;
        for (int p = 1; p <= check; ++p) {
            std::string n = std::to_string(p);
            n.insert(0, static_cast<size_t>(std::max(0, digits - static_cast<int>(n.size()))), '0');
            const fs::path png = prefix.string() + "-" + n + ".png";
            const std::string got = run("zbarimg", {"--raw", "-q", "-Sdisable", "-Scode128.enable", q(png)});
            if (got != key + "\n") bad.push_back(png.filename().string() + ": \"" + got + "\"");
            if (dpi == 300 || p > 3) fs::remove(png);   // the first pages stay for the eye
        }
    }
    return bad;
}

ZtImpDanfe::Options recordOnly(bool authorised) {
    ZtImpDanfe::Options o;
    o.lPreview = false;
    o.cCaption = "Danfe";
    o.lAutorizada = authorised;
    return o;
}

class DanfeFromInputs : public SignTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        SignTest::SetUp();
        ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);   // no queues: pages are recorded on the virtual page
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    }
    void TearDown() override {
        SETCUSTOMPRINZT_TPREVIEW(nullptr);
        stub.reset();
        SignTest::TearDown();
    }
    void setUpSigning(ZtNFe400& n) const {
        n.Ini_cPastaSchemas = VELQ_SCHEMAS_DIR;
        n.cSerialCert = TestPki::get().companySerial;
        n.cVersaoDados = "4.00";
        n.id_Lote = "1";
    }
    std::unique_ptr<SefazStub> stub;
};

}  // namespace

TEST_P(DanfeFromInputs, BuildsSignsIsAuthorisedAndPrints) {
    const auto inputs = loadInputs(fs::path(VELQ_SHARED_DIR) / "bench" / "nfe-inputs");
    auto it = std::find_if(inputs.begin(), inputs.end(), [](const Input& in) { return in.n == GetParam(); });
    ASSERT_NE(it, inputs.end()) << "no input of " << GetParam() << " items";
    const Input& in = *it;
    setTechnicalContact(in);

    ZtNFe400 n;
    fill(n, in, xmlFolder);
    setUpSigning(n);
    auto b = build(n);
    ASSERT_TRUE(b["STATUS"].logical()) << b["MSG"].text();
    const std::string key = n.Ide_nNfe;
    ASSERT_EQ(key.size(), 44u);
    n.Registro_Assinatura();
    auto s = n.Assina_XML(1);
    ASSERT_TRUE(s["STATUS"].logical()) << s["MSG"].text();
    auto w = n.ComunicaWebService(1);
    ASSERT_TRUE(w["STATUS"].logical()) << w["MSG"].text();
    auto l = n.LeRetorno(w["XML"].text());
    ZtNFe400 later;
    fill(later, in, xmlFolder);
    setUpSigning(later);
    later.Ide_nNfe = key;
    auto p = later.ProcessamentoLote(l["RECIBO"].text());
    ASSERT_TRUE(p["STATUS"].logical()) << p["MSG"].text();
    ASSERT_TRUE(later.SalvaXmlProtocolo(key, p["XML"].text(), 1, p["PROTOCOLO"].text()));

    struct Form {
        const char* name;
        fs::path file;
        bool authorised;
    } forms[] = {
        {"nfe", xmlFolder / "Danfe" / (key + ".xml"), false},
        {"assinada", xmlFolder / "Assinado" / (key + ".xml"), false},
        {"nfeproc", xmlFolder / "Emitidas" / (key + "-nfe.xml"), true},
    };
    std::vector<std::string> codes;
    for (const QJsonValue& item : in.json["items"].toArray())
        codes.push_back(item.toObject()["prod"].toObject()["cProd"].toString().toStdString());
    ASSERT_EQ(codes.size(), static_cast<size_t>(in.n));

    int pages = -1;
    const fs::path dir = artifactDir("danfe");
    for (const Form& f : forms) {
        ASSERT_TRUE(fs::exists(f.file)) << f.file;
        setDrawLog(true);
        auto o = recordOnly(f.authorised);
        o.cXmlFile = f.file.string();
        ZtImpDanfe danfe(o);
        ASSERT_TRUE(danfe.lOk) << f.name;
        EXPECT_EQ(danfe.cChaveAcesso, key) << f.name;
        EXPECT_EQ(danfe.lXmlAssinado, std::string(f.name) == "nfeproc") << f.name;   // read as a distribution file
        danfe.Activate();
        auto dev = danfe.oPrn;
        ASSERT_TRUE(dev) << f.name;
        const int got = static_cast<int>(dev->aMeta.size());
        EXPECT_EQ(got, danfe.pages()) << f.name;
        if (pages < 0) pages = got;
        EXPECT_EQ(got, pages) << f.name << ": every form of one invoice prints the same pages";
        // every item's code once, on the pages in order
        std::map<std::string, int> seen, page;
        for (const auto& r : drawLog())
            if (r.kind == "say" && r.text.rfind("PRD", 0) == 0) ++seen[r.text], page[r.text] = r.page;
        for (size_t k = 0; k < codes.size(); ++k) {
            EXPECT_EQ(seen[codes[k]], 1) << f.name << " " << codes[k];
            if (k > 0) {
                EXPECT_LE(page[codes[k - 1]], page[codes[k]]) << f.name << " " << codes[k];
            }
        }
        setDrawLog(false);

        // the PDF of the authorised one, its key read from every page at both resolutions
        if (std::string(f.name) == "nfeproc") {
            const fs::path pdf = dir / ("danfe-" + std::to_string(in.n) + "itens-" + f.name + ".pdf");
            ASSERT_TRUE(ZT_FWSAVEPREVIEWTOPDF(*dev, pdf.string())) << f.name;
            int code = -1;
            run("qpdf", {"--check", q(pdf)}, &code);
            EXPECT_EQ(code, 0) << pdf;
            EXPECT_EQ(pdfPages(pdf), got) << pdf;
            const auto bad = unreadPages(pdf, key, got);
            EXPECT_TRUE(bad.empty()) << f.name << ": " << ::testing::PrintToString(bad);
        }
        dev->End();
    }
    EXPECT_GE(pages, in.n > 39 ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DanfeFromInputs, ::testing::Values(1, 50, 500),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "itens"; });

// The DANFE printed without preview to a raw CUPS queue of a private scheduler: the PDF that
// reaches the queue carries the key, readable at 300 dpi.
class DanfeQueue : public AppTest {
protected:
    static void SetUpTestSuite() {
        cups_ = std::make_unique<CupsStub>();
        if (cups_->ok()) queueOk_ = cups_->addQueue("Danfe");
    }
    static void TearDownTestSuite() { cups_.reset(); }
    void SetUp() override {
        AppTest::SetUp();
        if (!cups_->ok()) GTEST_SKIP() << cups_->reason();
        ASSERT_TRUE(queueOk_) << cups_->reason();
        cupsSetServer(nullptr);
    }
    static std::unique_ptr<CupsStub> cups_;
    static bool queueOk_;
};
std::unique_ptr<CupsStub> DanfeQueue::cups_;
bool DanfeQueue::queueOk_ = false;

TEST_F(DanfeQueue, DirectPrintReachesTheQueueWithItsKey) {
    const std::string file = std::string(VELQ_SHARED_DIR) + "/nfe-samples/nfe_layout4_com_prot.xml";
    ASSERT_TRUE(fs::exists(file));
    auto dev = ZTPRINTNFEDANFE(file, false, "", "Danfe", {}, {}, {}, "Danfe", false, {}, 2, "10", true, false, true);
    ASSERT_TRUE(dev);
    EXPECT_FALSE(dev->lMeta) << "a direct print goes to the queue, not to recorded pages";
    const auto jobs = cups_->waitJobs("Danfe", 1);
    ASSERT_EQ(jobs.size(), 1u) << cups_->logTail();
    const fs::path pdf = artifactDir("danfe") / "danfe-impressa-na-fila.pdf";
    fs::copy_file(cups_->jobFile("Danfe", 1), pdf, fs::copy_options::overwrite_existing);
    EXPECT_EQ(pdfPages(pdf), 1);
    const std::string key = "43180906929383000163550010000000261000010301";
    const auto bad = unreadPages(pdf, key, 1);
    EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);
}
