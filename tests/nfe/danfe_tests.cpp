// The DANFE: XML reading, pictures, the page model, the key's bar code (decoded by zbarimg at 150
// and 300 dpi from the PDF the preview would write) and the pages left under
// build/test-artifacts/danfe/.
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "nfe/ZtImpDanfe.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using velq::test::AppTest;

namespace {

std::string run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (code) *code = p.exitCode();
    return p.readAllStandardOutput().toStdString();
}

std::string readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const std::string kSampleKey = "43180906929383000163550010000000261000010301";

// A small NF-e: n items whose descriptions have `lines` lines of the description column.
std::string document(int items, const std::string& key = kSampleKey, const std::string& extraDesc = {},
                     const std::string& infCpl = {}, const std::string& totalsExtra = {}, const std::string& tpEmis = "1",
                     const std::string& tpAmb = "1") {
    std::string x = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + key + "\" versao=\"4.00\">";
    x += "<ide><natOp>VENDA</natOp><serie>1</serie><nNF>1234</nNF><dhEmi>2024-03-05T10:00:00-03:00</dhEmi>"
         "<dhSaiEnt>2024-03-06T11:22:33-03:00</dhSaiEnt><tpNF>1</tpNF><tpEmis>" + tpEmis + "</tpEmis><tpAmb>" + tpAmb +
         "</tpAmb></ide>";
    x += "<emit><CNPJ>06929383000163</CNPJ><xNome>EMITENTE D'OESTE &amp; CIA</xNome><enderEmit><xLgr>Rua A</xLgr>"
         "<nro>1</nro><xBairro>Centro</xBairro><xMun>Chapecó</xMun><UF>SC</UF><CEP>89800000</CEP>"
         "<fone>49991234567</fone></enderEmit><IE>123</IE><CRT>3</CRT></emit>";
    x += "<dest><CPF>12345678909</CPF><xNome>CLIENTE &amp;lt;TESTE&amp;gt;</xNome><enderDest><xLgr>Rua B</xLgr><nro>2</nro>"
         "<xBairro>Bairro</xBairro><xMun>Lages</xMun><UF>SC</UF><CEP>88500000</CEP></enderDest></dest>";
    for (int k = 1; k <= items; ++k) {
        x += "<det nItem=\"" + std::to_string(k) + "\"><prod><cProd>P" + std::to_string(k) + "</cProd><xProd>PRODUTO " +
             std::to_string(k) + "</xProd><NCM>12345678</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>5.0000</qCom>"
             "<vUnCom>1.5000</vUnCom><vProd>7.50</vProd></prod><imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST>"
             "<vBC>7.50</vBC><pICMS>18.00</pICMS><vICMS>1.35</vICMS></ICMS00></ICMS></imposto>";
        if (!extraDesc.empty()) x += "<infAdProd>" + extraDesc + "</infAdProd>";
        x += "</det>";
    }
    x += "<total><ICMSTot><vBC>7.50</vBC><vICMS>1.35</vICMS><vProd>7.50</vProd><vNF>1234.56</vNF></ICMSTot>" +
         totalsExtra + "</total>";
    x += "<transp><modFrete>9</modFrete></transp>";
    x += "<cobr><dup><nDup>001</nDup><dVenc>2024-04-05</dVenc><vDup>617.28</vDup></dup>"
         "<dup><nDup>002</nDup><dVenc>2024-05-05</dVenc><vDup>617.28</vDup></dup></cobr>";
    if (!infCpl.empty()) x += "<infAdic><infCpl>" + infCpl + "</infCpl></infAdic>";
    x += "</infNFe></NFe>";
    return x;
}

class DanfeTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
        SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    }
    void TearDown() override {
        SETCUSTOMPRINZT_TPREVIEW(nullptr);
        AppTest::TearDown();
    }
    static ZtImpDanfe::Options recordOnly() {
        ZtImpDanfe::Options o;
        o.lPreview = false;
        o.cCaption = "Danfe";
        o.lAutorizada = true;
        return o;
    }
};

// The PDF of a DANFE, its pages as PNGs at 150 dpi, and the key read from every page at 150 and
// 300 dpi.
void checkPdf(const std::shared_ptr<ZT_TPrinter>& device, const std::string& name, const std::string& key, int pages) {
    const fs::path dir = velq::test::artifactDir("danfe");
    const fs::path pdf = dir / (name + ".pdf");
    ASSERT_TRUE(ZT_FWSAVEPREVIEWTOPDF(*device, pdf.string()));
    int code = 0;
    const std::string q = run("qpdf", {"--check", QString::fromStdString(pdf.string())}, &code);
    EXPECT_EQ(code, 0) << q;
    const std::string info = run("pdfinfo", {QString::fromStdString(pdf.string())});
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(pages) + "\\n"))) << info;
    for (int dpi : {150, 300}) {
        const fs::path prefix = dir / (name + "-" + std::to_string(dpi));
        run("pdftoppm", {"-r", QString::number(dpi), "-png", QString::fromStdString(pdf.string()),
                         QString::fromStdString(prefix.string())});
        for (int p = 1; p <= pages; ++p) {
            std::string page = prefix.string() + "-" + (pages >= 10 && p < 10 ? "0" : "") + std::to_string(p) + ".png";
            ASSERT_TRUE(fs::exists(page)) << page;
            const std::string got = run("zbarimg", {"--raw", "-q", "-Sdisable", "-Scode128.enable",
                                                    QString::fromStdString(page)});
            EXPECT_EQ(got, key + "\n") << page;
            if (dpi == 300) fs::remove(page);   // the 150-dpi pictures stay for the eye
        }
    }
}

}  // namespace

TEST(Code128, SymbolAndCheckCharacter) {
    for (int v = 0; v <= 106; ++v) {
        int sum = 0;
        for (const char* p = code128Pattern(v); *p; ++p) sum += *p - '0';
        EXPECT_EQ(sum, v == 106 ? 13 : 11) << v;
    }
    const std::vector<std::string> keys = {
        kSampleKey, std::string(44, '0'), std::string(44, '9'), "35240312345678000190550010000012341123456789",
        "52060433009911002506550120000007800267301615", "31240199999999000191550010000000011000000010"};
    for (const std::string& key : keys) {
        const std::string s = ZTMONTABARRAASC(key);
        ASSERT_EQ(s.size(), 25u);
        EXPECT_EQ(static_cast<unsigned char>(s.front()), 155);
        EXPECT_EQ(static_cast<unsigned char>(s.back()), 156);
        // the check: 105 plus every pair times its position, modulo 103 (computed here in its own way)
        long weighted = 105;
        for (int pos = 1; pos <= 22; ++pos) weighted += std::stol(key.substr(2 * (pos - 1), 2)) * pos;
        const int check = static_cast<int>(weighted % 103);
        const int c = static_cast<unsigned char>(s[23]);
        const int value = c == 128 ? 0 : c < 128 ? c - 32 : c - 50;
        EXPECT_EQ(value, check) << key;
        for (int pos = 1; pos <= 22; ++pos) {
            const int pc = static_cast<unsigned char>(s[pos]);
            EXPECT_EQ(pc == 128 ? 0 : pc < 128 ? pc - 32 : pc - 50, std::stoi(key.substr(2 * (pos - 1), 2)));
        }
    }
    EXPECT_EQ(static_cast<unsigned char>(ZTMONTABARRAASC(std::string(44, '0'))[23]), 34);
    EXPECT_EQ(ZTCONVERT128TOASC(0), 128);
    EXPECT_EQ(ZTCONVERT128TOASC(94), 126);
    EXPECT_EQ(ZTCONVERT128TOASC(95), 145);
}

TEST(DanfeMask, Pictures) {
    struct Case {
        std::string value;
        int picture;
        std::string expect;
    } cases[] = {
        {"2024-03-05T10:00:00-03:00", 1, "05/03/2024"},
        {"2024-03-05", 10, "05/03/2024"},
        {"", 1, " "},
        {"1234567.5", 2, "1.234.567,50"},
        {"", 2, "0,00"},
        {kSampleKey, 3, "43.18.09.06.92.938.300/0163.55.001.000.000.026.100.001.030-1"},
        {"06929383000163", 4, "06.929.383/0001-63"},
        {"12345678909", 4, "123.456.789-09"},
        {"93800000", 5, "93800-000"},
        {"5190909090", 6, "(51)9090-9090"},
        {"49991234567", 6, "(49)99123-4567"},
        {"617.28", 7, "R$ 617,28"},
        {"26", 8, "0000026"},
        {"5.0000", 9, "5,00"},
        {"5.1234", 9, "5,1234"},
        {"10.5", 9, "10,50"},
        {"1.5", 13, "1,500"},
        {"abc", 0, "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtImpDanfe::MaskPict(c.value, c.picture), c.expect) << c.value << " " << c.picture;
}

TEST_F(DanfeTest, ValuesByPath) {
    auto o = recordOnly();
    o.cXmlText = document(2, kSampleKey, "LOTE X");
    ZtImpDanfe d(o);
    ASSERT_TRUE(d.lOk);
    EXPECT_EQ(d.cChaveAcesso, kSampleKey);
    EXPECT_FALSE(d.lXmlAssinado);
    struct Case {
        std::string path;
        int picture;
        std::string expect;
    } cases[] = {
        {"ide/nnf", 8, "0001234"},
        {"emit/xnome", 0, "EMITENTE D'OESTE & CIA"},
        {"dest/xnome", 0, "CLIENTE &lt;TESTE&gt;"},   // decoded once by the parser, never again
        {"det/imposto/icms/?/cst", 0, "00"},
        {"det/imposto/icms/?/vbc", 2, "7,50"},
        {"total/icmstot/vnf", 2, "1.234,56"},
        {"dest/cnpj", 4, ""},
        {"ide/nada", 2, "0,00"},
    };
    for (const Case& c : cases) EXPECT_EQ(d.GetValueNode(c.path, c.picture), c.expect) << c.path;
    EXPECT_EQ(d.GetValueNode(std::vector<std::string>{"ide/serie", "ide/nnf"}), "1  1234");
    EXPECT_EQ(d.GetValueNodeAll({"det/prod/cprod"}, {0}, false, true), (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(d.GetValueNodeAll({"cobr/dup/ndup", "cobr/dup/vdup"}, {0, 2}),
              (std::vector<std::string>{"001", "617,28", "002", "617,28"}));
    EXPECT_EQ(d.GetValueNodeAll({"det/prod/cprod", "det/infadprod"}, {0, 0}, true, true, true, "|"),
              (std::vector<std::string>{"P1|LOTE X", "P2|LOTE X"}));
    EXPECT_TRUE(d.matches("/NFE/INFNFE/DET/IMPOSTO/ICMS/ICMS60/CST", "det/imposto/icms/?/cst"));
    EXPECT_FALSE(d.matches("/NFE/INFNFE/DET/IMPOSTO/ICMS/ICMS10/VBCST", "det/imposto/icms/?/vbc"));
}

TEST_F(DanfeTest, PageModel) {
    const std::string longCpl = [] {
        std::string s;
        for (int k = 1; k <= 20; ++k) s += (k > 1 ? ";" : "") + std::string("linha ") + std::to_string(k);
        return s;
    }();
    struct Case {
        int items;
        std::string extraDesc, infCpl, totalsExtra;
        int pages;
    } cases[] = {
        {0, "", "", "", 1},
        {1, "", "", "", 1},
        {39, "", "", "", 1},
        {40, "", "", "", 2},
        {34, "", "", "<ISSQNtot><vServ>10.00</vServ></ISSQNtot>", 1},
        {35, "", "", "<ISSQNtot><vServ>10.00</vServ></ISSQNtot>", 2},
        {39, "segunda linha", "", "", 3},   // two lines each: 19, 19 and 1 items
        {1, "", longCpl, "", 3},            // 20 lines of complementary information: three blocks
    };
    for (const Case& c : cases) {
        auto o = recordOnly();
        o.cXmlText = document(c.items, kSampleKey, c.extraDesc, c.infCpl, c.totalsExtra);
        auto dev = ZTPRINTNFEDANFETEXT(*o.cXmlText, o);
        ASSERT_TRUE(dev) << c.items;
        EXPECT_EQ(static_cast<int>(dev->aMeta.size()), c.pages) << c.items << " items";
        dev->End();
    }
}

TEST_F(DanfeTest, EveryItemPrintedOnce) {
    setDrawLog(true);
    auto o = recordOnly();
    o.cXmlText = document(39, kSampleKey, "segunda linha");
    auto dev = ZTPRINTNFEDANFETEXT(*o.cXmlText, o);
    ASSERT_TRUE(dev);
    std::map<std::string, int> page;
    for (const auto& r : drawLog())
        if (r.text.rfind("PRODUTO ", 0) == 0) {
            EXPECT_EQ(page.count(r.text), 0u) << r.text;
            page[r.text] = r.page;
        }
    EXPECT_EQ(page.size(), 39u);
    EXPECT_EQ(page["PRODUTO 19"], 1);
    EXPECT_EQ(page["PRODUTO 20"], 2);
    EXPECT_EQ(page["PRODUTO 39"], 3);
    // an apostrophe prints as an acute accent; a literal "&lt;" stays
    bool accent = false, literal = false;
    for (const auto& r : drawLog()) {
        accent = accent || r.text.find("EMITENTE D´OESTE & CIA") != std::string::npos;
        literal = literal || r.text.find("CLIENTE &lt;TESTE&gt;") != std::string::npos;
    }
    EXPECT_TRUE(accent);
    EXPECT_TRUE(literal);
    setDrawLog(false);
    dev->End();
}

TEST_F(DanfeTest, UnreadableXmlSaysSo) {
    velq::test::TempDir tmp;
    const fs::path bad = tmp.path() / "ruim.xml";
    std::ofstream(bad) << "<NFe><infNFe Id=\"NFe123\"";
    EXPECT_FALSE(ZTPRINTNFEDANFE(bad.string(), false));
    EXPECT_TRUE(notes->saw("Não foi possível ler o arquivo XML da NFe: " + bad.string()));
}

TEST_F(DanfeTest, SampleDistributionFile) {
    const std::string file = std::string(VELQ_SHARED_DIR) + "/nfe-samples/nfe_layout4_com_prot.xml";
    ASSERT_TRUE(fs::exists(file)) << file;   // a missing file would open the file dialog
    auto dev = ZTPRINTNFEDANFE(file, false, "", "Danfe", {}, {}, {}, {}, false, {}, 2, "10", true, false, false);
    ASSERT_TRUE(dev);
    ASSERT_EQ(dev->aMeta.size(), 1u);
    checkPdf(dev, "nfe_layout4_com_prot", kSampleKey, 1);
    dev->End();
}

TEST_F(DanfeTest, ManyPagesAndContingency) {
    struct Case {
        std::string name, key;
        int items;
        std::string tpEmis;
        int pages;
    } cases[] = {
        {"danfe-80-itens", "35240312345678000190550010000012341123456789", 80, "1", 3},
        {"danfe-contingencia", "52060433009911002506550120000007800267301615", 3, "9", 1},
    };
    for (const Case& c : cases) {
        auto o = recordOnly();
        o.cXmlText = document(c.items, c.key, {}, "Pedido 123;Entrega em horário comercial", {}, c.tpEmis);
        auto dev = ZTPRINTNFEDANFETEXT(*o.cXmlText, o);
        ASSERT_TRUE(dev);
        ASSERT_EQ(static_cast<int>(dev->aMeta.size()), c.pages);
        checkPdf(dev, c.name, c.key, c.pages);
        dev->End();
    }
}
