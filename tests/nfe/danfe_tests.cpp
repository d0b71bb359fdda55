// The DANFE: XML reading, pictures, the page model, the key's bar code (decoded by zbarimg at 150
// and 300 dpi from the PDF the preview would write) and the pages left under
// build/test-artifacts/danfe/.
#include <QFontMetricsF>
#include <QProcess>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "nfe/nfe_layout.h"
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

// The frame of each page's item table, as drawn: the box drawn after the description column's
// heading; page: top, bottom.
std::map<int, std::pair<int, int>> itemTableFrames(const std::vector<DrawRecord>& log) {
    std::map<int, std::pair<int, int>> frame;
    for (size_t k = 0; k < log.size(); ++k) {
        if (log[k].kind != "say" || log[k].text != "DESCRIÇÃO DO PRODUTO / SERVIÇO") continue;
        for (size_t j = k + 1; j < log.size(); ++j)
            if (log[j].page == log[k].page && (log[j].kind == "roundbox" || log[j].kind == "box")) {
                frame[log[k].page] = {log[j].row, log[j].row2};
                break;
            }
    }
    return frame;
}

// The lines of the item table one page of the document takes (as many as fit in its frame).
int linesPerPage(const std::string& xml) {
    ZtImpDanfe::Options o;
    o.lPreview = false;
    o.cCaption = "Danfe";
    ZtImpDanfe d(o, xml);
    d.Activate();
    const int lines = d.linesPerPage();
    if (d.oPrn) d.oPrn->End();
    return lines;
}

}  // namespace

TEST(Code128, SymbolAndCheckCharacter) {
    for (int v = 0; v <= 106; ++v) {
        int sum = 0;
        for (const char* p = code128Pattern(v); *p; ++p) sum += *p - '0';
        EXPECT_EQ(sum, v == 106 ? 13 : 11) << v;
    }
    const std::vector<std::string> keys = {
        kSampleKey, std::string(44, '0'), std::string(44, '9'), "35240312345678000190550010000012341123456783",
        "52060433009911002506550120000007800267301615", "31240199999999000191550010000000011000000019"};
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
        // amounts and quantities wider than the picture are printed whole, never as asterisks
        {"1234567890.12", 2, "1.234.567.890,12"},
        {"436681233.18", 7, "R$ 436.681.233,18"},
        {"1234567.5", 9, "1234567,50"},
        {"123456.1234", 9, "123456,1234"},
        {"123456789.5", 13, "123.456.789,500"},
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
    // a page takes the lines its item table holds; with a service total the table is shorter
    const std::string issqn = "<ISSQNtot><vServ>10.00</vServ></ISSQNtot>";
    const int lines = linesPerPage(document(1));
    const int issqnLines = linesPerPage(document(1, kSampleKey, {}, {}, issqn));
    ASSERT_GT(lines, issqnLines);
    struct Case {
        int items;
        std::string extraDesc, infCpl, totalsExtra;
        int pages;
    } cases[] = {
        {0, "", "", "", 1},
        {1, "", "", "", 1},
        {lines, "", "", "", 1},
        {lines + 1, "", "", "", 2},
        {issqnLines, "", "", issqn, 1},
        {issqnLines + 1, "", "", issqn, 2},
        {lines / 2 * 2 + 1, "segunda linha", "", "", 3},   // two lines each: two pages full and one item
        {1, "", longCpl, "", 3},                            // 20 lines of complementary information: three blocks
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
    auto o = recordOnly();
    o.cXmlText = document(39, kSampleKey, "segunda linha");
    const int perPage = linesPerPage(*o.cXmlText) / 2;   // two lines an item
    setDrawLog(true);
    auto dev = ZTPRINTNFEDANFETEXT(*o.cXmlText, o);
    ASSERT_TRUE(dev);
    std::map<std::string, int> page;
    for (const auto& r : drawLog())
        if (r.text.rfind("PRODUTO ", 0) == 0) {
            EXPECT_EQ(page.count(r.text), 0u) << r.text;
            page[r.text] = r.page;
        }
    EXPECT_EQ(page.size(), 39u);
    EXPECT_EQ(page["PRODUTO " + std::to_string(perPage)], 1);
    EXPECT_EQ(page["PRODUTO " + std::to_string(perPage + 1)], 2);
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

// No line of an item is drawn outside the item table: at the edges of a page of one-line items
// (one short of full, full, one and two more, two pages full and one short) and of two-line items,
// every description line and every item code stands inside the frame of the page's table, and every
// item is drawn once.
TEST_F(DanfeTest, ItemLinesStayInsideTheItemTable) {
    struct Case {
        int items;
        std::string extraDesc;
    } cases[] = {{36, ""}, {37, ""}, {38, ""}, {39, ""}, {40, ""}, {78, ""}, {79, ""},
                 {18, "segunda linha"}, {19, "segunda linha"}, {20, "segunda linha"}};
    const std::regex code("P[0-9]+");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + (c.extraDesc.empty() ? " one-line items" : " two-line items"));
        auto o = recordOnly();
        setDrawLog(true);
        auto dev = ZTPRINTNFEDANFETEXT(document(c.items, kSampleKey, c.extraDesc), o);
        ASSERT_TRUE(dev);
        const std::vector<DrawRecord> log = drawLog();
        setDrawLog(false);
        // the frame of each page's table: the box drawn after the description column's heading
        std::map<int, std::pair<int, int>> frame = itemTableFrames(log);   // page: top, bottom
        ASSERT_EQ(frame.size(), dev->aMeta.size());
        std::map<std::string, int> drawn;
        int lines = 0;
        for (const DrawRecord& r : log) {
            if (r.kind != "say") continue;
            const bool description = r.text.rfind("PRODUTO ", 0) == 0;
            if (!description && r.text != "segunda linha" && !std::regex_match(r.text, code)) continue;
            ++lines;
            if (description) ++drawn[r.text];
            const int height = dev->GetTextHeight("B", PrintFont{r.font, r.points, r.bold});
            const auto [top, bottom] = frame[r.page];
            EXPECT_GE(r.row, top) << r.text << " on page " << r.page;
            EXPECT_LE(r.row + height, bottom) << r.text << " on page " << r.page;
        }
        EXPECT_EQ(static_cast<int>(drawn.size()), c.items);
        for (const auto& [text, times] : drawn) EXPECT_EQ(times, 1) << text;
        EXPECT_EQ(lines, c.items * (c.extraDesc.empty() ? 2 : 3));   // description (and its second line), code
        dev->End();
    }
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
        {"danfe-80-itens", "35240312345678000190550010000012341123456783", 80, "1", 3},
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

namespace {

// The document as the authority's distribution file holds it, with the protocol of `protocolKey`.
std::string distribution(const std::string& nfe, const std::string& protocolKey) {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb><chNFe>" + protocolKey +
           "</chNFe><dhRecbto>2024-03-05T10:16:02-03:00</dhRecbto><nProt>142240000012345</nProt><cStat>100</cStat>"
           "</infProt></protNFe></nfeProc>";
}

// The document with its infNFe opening tag replaced.
std::string withInfNFe(const std::string& nfe, const std::string& opening) {
    const size_t a = nfe.find("<infNFe"), b = nfe.find('>', a);
    return nfe.substr(0, a) + opening + nfe.substr(b + 1);
}

bool drew(const std::string& text) {
    for (const auto& r : drawLog())
        if (r.text == text) return true;
    return false;
}

}  // namespace

// The key is the document's Id and nothing else: 44 digits with their check digit.
TEST_F(DanfeTest, OnlyTheDocumentsOwnValidKeyIsDrawn) {
    std::string wrongDigit = kSampleKey;
    wrongDigit.back() = wrongDigit.back() == '9' ? '0' : static_cast<char>(wrongDigit.back() + 1);
    const std::string base = document(1);
    struct Case {
        const char* name;
        std::string xml;
        bool drawn;
    } cases[] = {
        {"the document's key", base, true},
        {"45 digits", withInfNFe(base, "<infNFe Id=\"NFe" + kSampleKey + "1\" versao=\"4.00\">"), false},
        {"1000 digits", withInfNFe(base, "<infNFe Id=\"NFe" + kSampleKey + std::string(956, '1') + "\" versao=\"4.00\">"),
         false},
        {"43 digits", withInfNFe(base, "<infNFe Id=\"NFe" + kSampleKey.substr(0, 43) + "\" versao=\"4.00\">"), false},
        {"wrong check digit", withInfNFe(base, "<infNFe Id=\"NFe" + wrongDigit + "\" versao=\"4.00\">"), false},
        {"a letter in the key",
         withInfNFe(base, "<infNFe Id=\"NFe" + kSampleKey.substr(0, 20) + "A" + kSampleKey.substr(21) + "\" versao=\"4.00\">"),
         false},
        {"the key in another attribute",
         withInfNFe(base, "<infNFe versao=\"4.00\" Id=\"X\" nota=\"NFe" + kSampleKey + "\">"), false},
        {"no Id", withInfNFe(base, "<infNFe versao=\"4.00\">"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        auto o = recordOnly();
        o.cXmlFile = "nota.xml";
        o.cXmlText = c.xml;
        auto dev = ZTPRINTNFEDANFETEXT(c.xml, o);
        EXPECT_EQ(dev != nullptr, c.drawn);
        EXPECT_EQ(notes->saw("Não foi possível ler o arquivo XML da NFe: nota.xml"), !c.drawn);
        if (dev) dev->End();
    }
}

// A distribution file prints its protocol only when the protocol is the document's; one that
// carries another key's protocol is not drawn.
TEST_F(DanfeTest, TheProtocolPrintedIsTheDocumentsOwn) {
    const std::string other = "52060433009911002506550120000007800267301615";
    struct Case {
        const char* name;
        std::string xml, protocol, received;   // protocol and date-time given by the caller
        bool drawn;
        std::string box;   // the protocol box's text
    } cases[] = {
        {"its own protocol", distribution(document(1), kSampleKey), "", "", true, "142240000012345 05/03/2024 10:16:02"},
        {"another key's protocol", distribution(document(1), other), "", "", false, ""},
        {"the caller's protocol and time", document(1), "135240000000777", "2024-03-05T10:16:02-03:00", true,
         "135240000000777 05/03/2024 10:16:02"},
        {"the caller's time as shown", document(1), "135240000000777", "05/03/2024 10:16:02", true,
         "135240000000777 05/03/2024 10:16:02"},
        // the authorisation the document carries is its own: its number with its own date and time
        {"its own protocol over the caller's", distribution(document(1), kSampleKey), "142240000012345",
         "2024-03-05T09:00:00-03:00", true, "142240000012345 05/03/2024 10:16:02"},
        {"one blank between the number and the time", document(1), "135240000000777  ", "  2024-03-05T10:16:02-03:00",
         true, "135240000000777 05/03/2024 10:16:02"},
        {"a number without a time", document(1), "135240000000777 ", "", true, "135240000000777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        setDrawLog(true);
        auto o = recordOnly();
        o.cXmlFile = "nota.xml";
        o.Protocolo = c.protocol;
        o.Recebimento = c.received;
        auto dev = ZTPRINTNFEDANFETEXT(c.xml, o);
        EXPECT_EQ(dev != nullptr, c.drawn);
        EXPECT_EQ(notes->saw("Não foi possível ler o arquivo XML da NFe: nota.xml"), !c.drawn);
        if (c.drawn) EXPECT_TRUE(drew(c.box)) << c.box;
        EXPECT_FALSE(drew("142240000012345 05/03/2024 10:16:02") && !c.drawn);
        setDrawLog(false);
        if (dev) dev->End();
    }
}

// A document of more items than the layout allows is refused before it is built: nothing of it
// is kept, neither the parsed tree nor its fields.
TEST_F(DanfeTest, MoreItemsThanTheLayoutAllowsAreRefusedBeforeTheDocumentIsBuilt) {
    for (int items : {ZtImpDanfe::kMaxItems, ZtImpDanfe::kMaxItems + 1, 3 * ZtImpDanfe::kMaxItems}) {
        SCOPED_TRACE(items);
        notes->shown.clear();
        auto o = recordOnly();
        o.cXmlFile = "grande.xml";
        o.cXmlText = document(items);
        ZtImpDanfe d(o);
        const bool allowed = items <= ZtImpDanfe::kMaxItems;
        EXPECT_EQ(d.lOk, allowed);
        EXPECT_EQ(d.oXmlDoc != nullptr, allowed);
        EXPECT_EQ(d.aFieldsValue.empty(), !allowed);
        EXPECT_EQ(notes->saw("Não foi possível ler o arquivo XML da NFe: grande.xml\n"
                             "A NF-e tem mais de 990 itens, o máximo que o leiaute permite."),
                  !allowed);
    }
}

// A file larger than any NF-e is refused by its size before any of it is read, and a file of more
// than one NF-e, or of more items than the layout allows wherever they stand, before a document is
// built: nothing of them is kept, neither a parsed tree nor its fields.
TEST_F(DanfeTest, AnOversizeFileOrASecondNFeIsRefusedBeforeItIsBuilt) {
    velq::test::TempDir tmp;
    auto refusedAs = [&](const fs::path& file, const std::string& why) {
        SCOPED_TRACE(file.filename().string());
        notes->shown.clear();
        EXPECT_FALSE(ZTPRINTNFEDANFE(file.string(), false, "", "Danfe", {}, {}, {}, {}, false, {}, 2, "10", true));
        EXPECT_TRUE(notes->saw("Não foi possível ler o arquivo XML da NFe: " + file.string() + "\n" + why)) <<
            (notes->shown.empty() ? std::string() : notes->shown.back().text);
        // the reader itself, from the file's name
        notes->shown.clear();
        auto o = recordOnly();
        o.cXmlFile = file.string();
        ZtImpDanfe d(o);
        EXPECT_FALSE(d.lOk);
        EXPECT_FALSE(d.oXmlDoc);
        EXPECT_TRUE(d.aFieldsValue.empty());
        EXPECT_TRUE(notes->saw("Não foi possível ler o arquivo XML da NFe: " + file.string() + "\n" + why));
    };
    // a document followed by nothing but its size: a sparse file, which takes no room on the disk
    const fs::path big = tmp.path() / "grande.xml";
    std::ofstream(big) << document(1);
    fs::resize_file(big, ZtImpDanfe::kMaxFileBytes + 1);
    refusedAs(big, "O arquivo tem mais de 32 MB, mais do que qualquer NF-e.");
    // a second NF-e after the first, of many items: the count stops at its beginning
    const std::string nfe = document(1);
    const fs::path two = tmp.path() / "duas.xml";
    std::ofstream(two) << "<lote>" + nfe + document(3 * ZtImpDanfe::kMaxItems) + "</lote>";
    refusedAs(two, "O arquivo tem mais de uma NF-e; o DANFE é de uma só.");
    // items one level deeper than the document's own are items all the same
    std::string deeper = nfe;
    std::string dets;
    for (int k = 0; k < ZtImpDanfe::kMaxItems; ++k) dets += "<det nItem=\"1\"><prod/></det>";
    deeper.insert(deeper.find("<total>"), "<pag>" + dets + "</pag>");
    const fs::path nested = tmp.path() / "aninhada.xml";
    std::ofstream(nested) << deeper;
    refusedAs(nested, "A NF-e tem mais de 990 itens, o máximo que o leiaute permite.");
    // a file of one NF-e is read
    const fs::path one = tmp.path() / "uma.xml";
    std::ofstream(one) << nfe;
    auto dev = ZTPRINTNFEDANFE(one.string(), false, "", "Danfe", {}, {}, {}, {}, false, {}, 2, "10", true);
    ASSERT_TRUE(dev);
    dev->End();
    // a text in memory above the size is refused the same way
    notes->shown.clear();
    auto o = recordOnly();
    o.cXmlFile = "memoria.xml";
    EXPECT_FALSE(ZTPRINTNFEDANFETEXT(nfe + std::string(ZtImpDanfe::kMaxFileBytes, ' '), o));
    EXPECT_TRUE(notes->saw("Não foi possível ler o arquivo XML da NFe: memoria.xml\n"
                           "O arquivo tem mais de 32 MB, mais do que qualquer NF-e."));
}

// The items and the NF-e of a document are counted as it is read: every det wherever it stands
// and whatever its prefix, every NFe and infNFe; the read stops at the first one past the layout.
TEST(DanfeItemCount, CountsEveryItemAndEveryDocument) {
    using Kind = velq::xml::Refusal::Kind;
    velq::xml::Layout layout = velq::nfe::documentLayout();
    layout.count["det"] = 2;
    auto times = [](int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s += "<det nItem=\"1\"><prod/></det>";
        return s;
    };
    struct Case {
        const char* name;
        std::string xml;
        Kind kind;
        const char* element;
    } cases[] = {
        {"two items", "<NFe><infNFe Id=\"x\">" + times(2) + "<total/></infNFe></NFe>", Kind::None, ""},
        {"one past the limit", "<NFe><infNFe>" + times(3) + "</infNFe></NFe>", Kind::TooMany, "det"},
        {"in a distribution file with a prefix",
         "<p:nfeProc xmlns:p=\"urn:x\"><p:NFe><p:infNFe><p:det/><p:det/><p:det/></p:infNFe></p:NFe></p:nfeProc>",
         Kind::TooMany, "det"},
        {"a det deeper down counts", "<NFe><infNFe><det/><cobr><det/><det/></cobr></infNFe></NFe>", Kind::TooMany, "det"},
        {"a det outside infNFe counts", "<NFe><det/><infNFe><det/></infNFe><det/></NFe>", Kind::TooMany, "det"},
        {"the case of a name does not hide it", "<NFe><infNFe><DET/><Det/><det/></infNFe></NFe>", Kind::TooMany, "det"},
        {"a second infNFe", "<a><infNFe><det/></infNFe><infNFe><det/></infNFe></a>", Kind::TooMany, "infnfe"},
        {"a second NFe", "<a><NFe><infNFe/></NFe><NFe><infNFe/></NFe></a>", Kind::TooMany, "nfe"},
        {"comments and text are no items", "<NFe><infNFe><!-- <det/><det/> --><![CDATA[<det/><det/>]]><det/></infNFe></NFe>",
         Kind::None, ""},
        {"not XML", "nada", Kind::Malformed, ""},
    };
    for (const Case& c : cases) {
        velq::xml::Refusal why;
        const bool read = velq::xml::parse(c.xml, layout, &why) != nullptr;
        EXPECT_EQ(read, c.kind == Kind::None) << c.name;
        EXPECT_EQ(why.kind, c.kind) << c.name << ": " << why.text;
        EXPECT_EQ(why.element, c.element) << c.name;
    }
}

// Every text field of the layout is held to its length as the document is read: a field one
// character longer than the layout allows is refused and says which field and how long it may be,
// the field at its length is read. The cases are the layout's own table.
TEST_F(DanfeTest, EveryTextFieldIsHeldToItsLayoutsLength) {
    const velq::xml::Layout& layout = velq::nfe::documentLayout();
    ASSERT_GE(layout.text.size(), 40u);
    for (const auto& [name, limit] : layout.text) {
        SCOPED_TRACE(name);
        // a field where the document's remarks stand, a multi-byte character in it
        auto with = [&](size_t chars) {
            std::string text = "ç" + std::string(chars - 1, 'a');
            std::string x = document(1);
            x.insert(x.find("</infNFe>"), "<infAdic><" + name + ">" + text + "</" + name + "></infAdic>");
            return x;
        };
        notes->shown.clear();
        auto o = recordOnly();
        o.cXmlFile = "campo.xml";
        EXPECT_FALSE(ZTPRINTNFEDANFETEXT(with(limit + 1), o));
        EXPECT_TRUE(notes->saw("Não foi possível ler o arquivo XML da NFe: campo.xml\nO campo " + name + " tem mais de " +
                               velq::xml::groupedCount(limit) + " caracteres, o máximo que o leiaute permite (linha 1)."))
            << (notes->shown.empty() ? std::string() : notes->shown.back().text);
        if (limit > 5000) continue;   // the signature's own fields: not drawn
        notes->shown.clear();
        auto dev = ZTPRINTNFEDANFETEXT(with(limit), o);
        EXPECT_TRUE(dev) << (notes->shown.empty() ? std::string() : notes->shown.back().text);
        if (dev) dev->End();
    }
    // the counted lists likewise, from the layout's table
    for (const auto& [name, most] : layout.count) {
        if (name == "nfe" || name == "infnfe" || name == "det") continue;   // their own messages
        SCOPED_TRACE(name);
        std::string x = document(1), many;
        for (size_t k = 0; k <= most; ++k) many += "<" + name + "/>";
        x.insert(x.find("</infNFe>"), "<infAdic>" + many + "</infAdic>");
        notes->shown.clear();
        auto o = recordOnly();
        o.cXmlFile = "lista.xml";
        EXPECT_FALSE(ZTPRINTNFEDANFETEXT(x, o));
        EXPECT_TRUE(notes->saw("O documento tem mais de " + velq::xml::groupedCount(most) + " elementos " + name +
                               ", o máximo que o leiaute permite (linha 1)."));
    }
}

// The largest document the layout allows, 990 items each with 500 characters of additional data,
// is read and drawn whole: every item on its pages, the pages as many as its lines take.
TEST_F(DanfeTest, TheLargestDocumentTheLayoutAllowsIsDrawnWhole) {
    std::string words;
    while (words.size() < 500) words += "lote validade fabricante ";
    words.resize(500);
    auto o = recordOnly();
    o.cXmlText = document(ZtImpDanfe::kMaxItems, kSampleKey, words);
    setDrawLog(true);
    auto dev = ZTPRINTNFEDANFETEXT(*o.cXmlText, o);
    ASSERT_TRUE(dev) << (notes->shown.empty() ? std::string() : notes->shown.back().text);
    const int pages = static_cast<int>(dev->aMeta.size());
    EXPECT_GT(pages, ZtImpDanfe::kMaxItems / 20);
    EXPECT_LT(pages, ZtImpDanfe::kMaxItems);
    EXPECT_TRUE(drew("PRODUTO 990"));
    setDrawLog(false);
    dev->End();
}

// Every refused document says the same first line, and on the second why it was refused.
TEST_F(DanfeTest, ARefusedDocumentSaysWhy) {
    std::string wrongDigit = kSampleKey;
    wrongDigit.back() = wrongDigit.back() == '9' ? '0' : static_cast<char>(wrongDigit.back() + 1);
    const std::string other = "52060433009911002506550120000007800267301615";
    const std::string base = document(1);
    // what no NF-e carries, refused before any of it is read: a DOCTYPE with its entities (one that
    // names another file of the computer, or expands a few bytes into gigabytes), a remark of a
    // megabyte, a document padded with blanks up to the size limit
    velq::test::TempDir tmp;
    std::ofstream(tmp.path() / "segredo.txt") << "SEGREDO";
    auto withDoctype = [&](const std::string& doctype, const std::string& ref) {
        std::string x = doctype + base;
        x.insert(x.find("</natOp>"), ref);
        return x;
    };
    // each entity ten of the one before: the last, 10^10 characters
    std::string laughs = "<!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\">";
    const char* names = "abcdefghij";
    for (int k = 1; k < 10; ++k) {
        std::string refs;
        for (int r = 0; r < 10; ++r) refs += std::string("&") + names[k - 1] + ";";
        laughs += std::string("<!ENTITY ") + names[k] + " \"" + refs + "\">";
    }
    laughs += "]>";
    std::string padded = base;
    padded.insert(padded.find("<ide>"), std::string(velq::nfe::kMaxDocumentBytes - base.size() - 10, ' '));
    const std::string doctype =
        "O documento traz uma declaração DOCTYPE (DTD, entidades), que nenhum documento da NF-e traz (linha 1).";
    struct Case {
        const char* name;
        std::string xml, why;
    } cases[] = {
        {"an entity naming a file",
         withDoctype("<!DOCTYPE NFe [<!ENTITY s SYSTEM \"file://" + (tmp.path() / "segredo.txt").string() + "\">]>", "&s;"),
         doctype},
        {"entities expanding a billion times", withDoctype(laughs, "&j;"), doctype},
        {"an outside DTD", "<!DOCTYPE NFe SYSTEM \"http://127.0.0.1:1/nfe.dtd\">" + base, doctype},
        {"a remark of a megabyte", document(1, kSampleKey, {}, std::string(1u << 20, 'x')),
         "O campo infCpl tem mais de 5.000 caracteres, o máximo que o leiaute permite (linha 1)."},
        {"blanks up to the size limit", padded,
         "O documento tem mais de 4.096 espaços em branco seguidos em infNFe, mais do que a formatação de um documento "
         "traz (linha 1)."},
        {"not well-formed", "<NFe><infNFe Id=\"NFe123\"", "O arquivo não é um XML válido: "},
        {"no Id", withInfNFe(base, "<infNFe versao=\"4.00\">"),
         "O documento não tem a chave de acesso: o Id do infNFe deve ser NFe e os 44 dígitos da chave."},
        {"45 digits", withInfNFe(base, "<infNFe Id=\"NFe" + kSampleKey + "1\" versao=\"4.00\">"),
         "A chave de acesso do documento não tem 44 dígitos: " + kSampleKey + "1."},
        {"1000 digits", withInfNFe(base, "<infNFe Id=\"NFe" + std::string(1000, '1') + "\" versao=\"4.00\">"),
         "A chave de acesso do documento não tem 44 dígitos: " + std::string(60, '1') + "...."},
        {"wrong check digit", withInfNFe(base, "<infNFe Id=\"NFe" + wrongDigit + "\" versao=\"4.00\">"),
         "O dígito verificador da chave de acesso " + wrongDigit + " não confere."},
        {"another key's protocol", distribution(base, other),
         "O protocolo de autorização é de outra NF-e (chave " + other + "); a chave do documento é " + kSampleKey + "."},
        {"too many items", document(ZtImpDanfe::kMaxItems + 1),
         "A NF-e tem mais de 990 itens, o máximo que o leiaute permite."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        auto o = recordOnly();
        o.cXmlFile = "nota.xml";
        EXPECT_FALSE(ZTPRINTNFEDANFETEXT(c.xml, o));
        ASSERT_EQ(notes->shown.size(), 1u);
        const std::string& text = notes->shown[0].text;
        const std::string first = "Não foi possível ler o arquivo XML da NFe: nota.xml\n";
        ASSERT_EQ(text.substr(0, first.size()), first);
        const std::string why = text.substr(first.size());
        EXPECT_EQ(why.find("SEGREDO"), std::string::npos);
        if (c.why.back() == ' ') {   // the parser's own words follow, on the same line
            EXPECT_EQ(why.substr(0, c.why.size()), c.why);
            EXPECT_GT(why.size(), c.why.size() + 3) << why;
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, c.why);
        }
    }
}

// Lines break at blanks; a word is broken only when it alone is wider than the width.
TEST_F(DanfeTest, WrappingBreaksAtBlanks) {
    auto o = recordOnly();
    o.cXmlText = document(1);
    ZtImpDanfe d(o);
    ASSERT_TRUE(d.lOk);
    const QFontMetricsF fm(d.oPrn->qfont(d.oFont06p));
    auto width = [&](const char* text) { return static_cast<int>(std::ceil(fm.horizontalAdvance(QString::fromUtf8(text)))) + 1; };
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        const char* fits;   // the widest text that fits the width
        Lines lines;
    } cases[] = {
        {"PECA USINADA EM ACO INOX", "PECA USINADA EM ACO", {"PECA USINADA EM ACO", "INOX"}},
        {"PECA USINADA EM ACO INOX", "PECA USINADA EM ACO INO", {"PECA USINADA EM ACO", "INOX"}},
        {"PECA USINADA EM ACO INOX", "PECA USINADA EM ACO INOX", {"PECA USINADA EM ACO INOX"}},
        {"CONFORME LEGISLACAO VIGENTE", "LEGISLAC", {"CONFORME", "LEGISLAC", "AO", "VIGENTE"}},
        {"LEGISLACAO", "LEGIS", {"LEGIS", "LACAO"}},
        {"AAA   BBB", "AAA  ", {"AAA", "BBB"}},
        {"AAA  BBB", "AAA  BBB", {"AAA  BBB"}},
        {"  RECUO", "  RECUO", {"  RECUO"}},
        {"UM\rDOIS\r\nTRES\nQUATRO", "QUATRO", {"UM", "DOIS", "TRES", "QUATRO"}},
        {"", "X", {""}},
        {"PRODUTO 1\r", "PRODUTO 1", {"PRODUTO 1", ""}},
        {"ÇÃO ÁGUA", "ÁGUA", {"ÇÃO", "ÁGUA"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.wrap(c.text, width(c.fits), d.oFont06p), c.lines) << c.text << " / " << c.fits;
}

// 500 items whose descriptions of 46 or 47 characters fill the description column: up to item 99
// they fit at 6 points; from item 100 on the one character too many sets the line a little
// smaller instead of sending "INOX" to a second line. Every item takes one line, 39 to a page:
// 13 pages, 32 items on the last.
TEST_F(DanfeTest, LongDescriptionsKeepTheirLineAndFillTheirPages) {
    auto o = recordOnly();
    std::string xml = document(500);
    for (int k = 500; k >= 1; --k) {
        const std::string from = "<xProd>PRODUTO " + std::to_string(k) + "</xProd>";
        xml.replace(xml.find(from), from.size(),
                    "<xProd>PRODUTO DE TESTE " + std::to_string(k) + " - PECA USINADA EM ACO INOX</xProd>");
    }
    o.cXmlText = xml;
    const int lines = linesPerPage(xml);
    const int fullPages = (500 - 1) / lines;
    setDrawLog(true);
    auto dev = ZTPRINTNFEDANFETEXT(xml, o);
    ASSERT_TRUE(dev);
    EXPECT_EQ(static_cast<int>(dev->aMeta.size()), fullPages + 1);
    std::map<int, int> linesPerPage;
    int whole = 0, smaller = 0;
    for (const auto& r : drawLog()) {
        if (r.text.find("PECA") == std::string::npos && r.text.find("INOX") == std::string::npos) continue;
        ++linesPerPage[r.page];
        const int item = std::atoi(r.text.c_str() + std::string("PRODUTO DE TESTE ").size());
        EXPECT_EQ(r.text, "PRODUTO DE TESTE " + std::to_string(item) + " - PECA USINADA EM ACO INOX");
        if (item < 100) {
            EXPECT_DOUBLE_EQ(r.points, 6) << r.text;
        } else {
            EXPECT_LT(r.points, 6) << r.text;
            EXPECT_GE(r.points, 5.4) << r.text;
            ++smaller;
        }
        ++whole;
    }
    EXPECT_EQ(whole, 500);
    EXPECT_EQ(smaller, 401);
    std::map<int, int> expected = {{fullPages + 1, 500 - fullPages * lines}};
    for (int p = 1; p <= fullPages; ++p) expected[p] = lines;
    EXPECT_EQ(linesPerPage, expected);
    setDrawLog(false);
    dev->End();
}

// A paragraph a character or two wider than the description column keeps its line in a smaller
// font; a longer one wraps at blanks in the column's own font; each paragraph of the text is
// taken on its own.
TEST_F(DanfeTest, DescriptionLinesShrinkOnlyALittle) {
    auto o = recordOnly();
    o.cXmlText = document(1);
    ZtImpDanfe d(o);
    ASSERT_TRUE(d.lOk);
    const std::string fits = "PRODUTO DE TESTE 99 - PECA USINADA EM ACO INOX";   // 46 characters fit
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, bool>> lines;   // each line, and whether it is set smaller
    } cases[] = {
        {fits, {{fits, false}}},
        {"PRODUTO DE TESTE 100 - PECA USINADA EM ACO INOX", {{"PRODUTO DE TESTE 100 - PECA USINADA EM ACO INOX", true}}},
        {"PRODUTO DE TESTE 100 - PECA USINADA EM ACO INOX E LATAO",
         {{"PRODUTO DE TESTE 100 - PECA USINADA EM ACO", false}, {"INOX E LATAO", false}}},
        {"PRODUTO DE TESTE 100 - PECA USINADA EM ACO INOX\rLOTE 7",
         {{"PRODUTO DE TESTE 100 - PECA USINADA EM ACO INOX", true}, {"LOTE 7", false}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, bool>> got;
        for (const auto& l : d.descriptionLines(c.text)) {
            got.emplace_back(l.text, l.font.points < d.oFont06p.points);
            EXPECT_GE(l.font.points, 5.4) << l.text;
            EXPECT_LE(QFontMetricsF(d.oPrn->qfont(l.font)).horizontalAdvance(QString::fromStdString(l.text)),
                      d.descriptionWidth())
                << l.text;
        }
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

// Twelve instalments, and twenty, every sixth of millions, in the FATURA box: each instalment
// (number, date, value) is drawn once and whole on one line, every line inside the box, in the
// smaller font where the lines would not fit. The pages are left under build/test-artifacts/danfe/
// to be looked at.
TEST_F(DanfeTest, EveryInstalmentStandsWholeInsideTheFaturaBox) {
    for (int count : {12, 20}) {
        SCOPED_TRACE(std::to_string(count) + " instalments");
        std::string xml = document(1);
        std::string cobr = "<cobr>";
        std::vector<std::string> expected;
        for (int k = 1; k <= count; ++k) {
            char n[4], month[3];
            std::snprintf(n, sizeof n, "%03d", k);
            std::snprintf(month, sizeof month, "%02d", (k - 1) % 12 + 1);
            const std::string year = std::to_string(2025 + (k - 1) / 12);
            const bool big = k % 6 == 0;
            cobr += std::string("<dup><nDup>") + n + "</nDup><dVenc>" + year + "-" + month + "-15</dVenc><vDup>" +
                    (big ? "1234567.89" : "102.88") + "</vDup></dup>";
            expected.push_back(std::string(n) + " 15/" + month + "/" + year + " R$ " + (big ? "1.234.567,89" : "102,88"));
        }
        cobr += "</cobr>";
        const size_t from = xml.find("<cobr>"), to = xml.find("</cobr>") + 7;
        xml.replace(from, to - from, cobr);
        setDrawLog(true);
        auto dev = ZTPRINTNFEDANFETEXT(xml, recordOnly());
        ASSERT_TRUE(dev);
        const std::vector<DrawRecord> log = drawLog();
        setDrawLog(false);
        // the box is drawn just before its caption
        const DrawRecord* frame = nullptr;
        for (const DrawRecord& r : log) {
            if (r.page != 1) continue;
            if (r.kind == "box" || r.kind == "roundbox") frame = &r;
            if (r.kind == "say" && r.text == "FATURA") break;
        }
        ASSERT_TRUE(frame);
        std::map<std::string, int> drawn;
        const std::regex instalment("^[0-9]{3} [0-9]{2}/");   // the next box's caption stands above it, inside this one
        for (const DrawRecord& r : log) {
            if (r.page != 1 || r.kind != "say" || r.row < frame->row || r.row > frame->row2) continue;
            if (r.col < frame->col || r.col > frame->col2 || !std::regex_search(r.text, instalment)) continue;
            const PrintFont f{r.font, r.points, r.bold};
            EXPECT_LE(r.col + dev->GetTextWidth(r.text, f), frame->col2) << r.text << " runs past the box";
            EXPECT_LE(r.row + dev->GetTextHeight("B", f), frame->row2) << r.text << " runs below the box";
            for (const std::string& e : expected)
                for (size_t at = r.text.find(e); at != std::string::npos; at = r.text.find(e, at + 1)) ++drawn[e];
        }
        for (const std::string& e : expected) EXPECT_EQ(drawn[e], 1) << e;
        checkPdf(dev, "fatura-" + std::to_string(count) + "-parcelas", kSampleKey, 1);
        dev->End();
    }
}

// The tax block shows the approximate taxes, the interstate shares and the import tax; weights
// have three decimals; the exit date and the protocol's date and time read as dates.
TEST_F(DanfeTest, TaxBoxesWeightsAndDates) {
    std::string xml = document(1);
    auto put = [&](const std::string& at, const std::string& what) { xml.replace(xml.find(at), at.size(), what + at); };
    put("<vNF>", "<vII>0.44</vII><vICMSUFDest>0.33</vICMSUFDest><vFCPUFDest>0.22</vFCPUFDest>"
                 "<vICMSUFRemet>0.11</vICMSUFRemet><vTotTrib>6.69</vTotTrib>");
    put("</transp>", "<vol><qVol>2</qVol><pesoL>11.500</pesoL><pesoB>12.350</pesoB></vol>");
    setDrawLog(true);
    auto o = recordOnly();
    o.Protocolo = "135240000000777";
    o.Recebimento = "2024-03-05T10:16:02-03:00";
    auto dev = ZTPRINTNFEDANFETEXT(xml, o);
    ASSERT_TRUE(dev);
    // each box's label and, inside it, its value
    struct Box {
        const char* label;
        const char* value;
    } boxes[] = {
        {"V. Aprox. Tributos", "6,69"},   {"V. ICMS UF Remet.", "0,11"}, {"V. FCP UF Dest.", "0,22"},
        {"V. ICMS UF Dest.", "0,33"},     {"V. Imp. Importação", "0,44"}, {"Peso Bruto", "12,350"},
        {"Peso Líquido", "11,500"},       {"Data da Saída", "06/03/2024"}, {"Hora da Saída", "11:22:33"},
        {"PROTOCOLO DE AUTORIZAÇÃO DE USO", "135240000000777 05/03/2024 10:16:02"},
    };
    for (const Box& b : boxes) {
        const DrawRecord* label = nullptr;
        for (const auto& r : drawLog())
            if (r.text == b.label) label = &r;
        ASSERT_TRUE(label) << b.label;
        bool inside = false;
        for (const auto& r : drawLog())
            inside = inside || (r.page == label->page && r.text == b.value && r.row > label->row &&
                                r.row < label->row + 200 && r.col >= label->col - 20 && r.col < label->col + 2100);
        EXPECT_TRUE(inside) << b.label << ": " << b.value;
    }
    // the labels of the two rows of taxes each end before the next box begins
    const std::set<std::string> taxLabels = {
        "Base de Cálculo do ICMS", "Valor do ICMS", "Base de Cálculo ICMS Substituição", "Valor do ICMS Substituição",
        "V. Imp. Importação", "V. ICMS UF Remet.", "V. FCP UF Dest.", "Valor Total dos Produtos", "Valor do Frete",
        "Valor do Seguro", "Desconto", "Outras Despesas Acessórias", "Valor do IPI", "V. ICMS UF Dest.",
        "V. Aprox. Tributos", "Valor Total da Nota"};
    std::map<int, std::vector<DrawRecord>> rows;
    for (const auto& r : drawLog())
        if (r.page == 1 && r.kind == "say" && taxLabels.count(r.text)) rows[r.row].push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    for (auto& [row, labels] : rows) {
        ASSERT_EQ(labels.size(), 8u);
        std::sort(labels.begin(), labels.end(), [](const DrawRecord& a, const DrawRecord& b) { return a.col < b.col; });
        for (size_t k = 0; k + 1 < labels.size(); ++k) {
            PrintFont f{labels[k].font, labels[k].points, labels[k].bold};
            EXPECT_LT(labels[k].col + dev->GetTextWidth(labels[k].text, f), labels[k + 1].col)
                << labels[k].text << " runs into " << labels[k + 1].text;
        }
    }
    setDrawLog(false);
    dev->End();
}

// The protocol box says what its number is: the authorisation's, or the denial's when the
// authority denied the use (the file's own protocol with a denial's status, or the caller's word).
TEST_F(DanfeTest, TheProtocolBoxSaysWhetherTheUseWasAuthorisedOrDenied) {
    const std::string authorised = "PROTOCOLO DE AUTORIZAÇÃO DE USO", denied = "PROTOCOLO DE DENEGAÇÃO DE USO";
    std::string deniedFile = distribution(document(1), kSampleKey);
    deniedFile.replace(deniedFile.find("<cStat>100</cStat>"), 18, "<cStat>302</cStat><xMotivo>Uso Denegado</xMotivo>");
    struct Case {
        const char* name;
        std::string xml;
        bool callerDenied;
        const std::string& caption;
    } cases[] = {
        {"autorizada", distribution(document(1), kSampleKey), false, authorised},
        {"denegada", deniedFile, false, denied},
        {"denegada-pelo-chamador", document(1), true, denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDrawLog(true);
        auto o = recordOnly();
        o.lAutorizada = !c.callerDenied && c.caption == authorised;
        o.lDenegada = c.callerDenied;
        if (c.callerDenied) {
            o.Protocolo = "135240000000777";
            o.Recebimento = "2024-03-05T10:16:02-03:00";
        }
        auto dev = ZTPRINTNFEDANFETEXT(c.xml, o);
        ASSERT_TRUE(dev);
        EXPECT_TRUE(drew(c.caption));
        EXPECT_FALSE(drew(&c.caption == &authorised ? denied : authorised));
        EXPECT_TRUE(drew(c.callerDenied ? "135240000000777 05/03/2024 10:16:02" : "142240000012345 05/03/2024 10:16:02"));
        setDrawLog(false);
        checkPdf(dev, std::string("danfe-protocolo-") + c.name, kSampleKey, 1);
        dev->End();
    }
}

// The batch layout (med/nLote, of documents of the 3.10 layout): each item's code and NCM, and its
// batch and date, stand on lines of their own inside the table, the first beside the item's
// description; the next item starts below them, and the last item of a full page stays on it.
TEST_F(DanfeTest, BatchColumnsKeepToTheirItemsInsideTheTable) {
    auto withBatches = [](std::string xml) {
        int k = 0;
        for (size_t at = xml.find("</prod>"); at != std::string::npos; at = xml.find("</prod>", at + 1)) {
            const std::string med = "<med><nLote>LOTE" + std::to_string(++k) + "</nLote><qLote>1.000</qLote>"
                                    "<dFab>2024-01-01</dFab><dVal>2025-12-31</dVal><vPMC>10.00</vPMC></med>";
            xml.insert(at, med);
            at += med.size();
        }
        return xml;
    };
    const int lines = linesPerPage(withBatches(document(1)));
    ASSERT_GT(lines, 4);
    const std::regex code("P([0-9]+)"), lot("LOTE([0-9]+)"), description("PRODUTO ([0-9]+)");
    for (int items : {lines / 3 - 1, lines / 3, lines / 3 + 1, lines}) {
        SCOPED_TRACE(std::to_string(items) + " items");
        auto o = recordOnly();
        setDrawLog(true);
        auto dev = ZTPRINTNFEDANFETEXT(withBatches(document(items)), o);
        ASSERT_TRUE(dev);
        const std::vector<DrawRecord> log = drawLog();
        setDrawLog(false);
        std::map<int, std::pair<int, int>> frame = itemTableFrames(log);   // page: top, bottom
        ASSERT_EQ(frame.size(), dev->aMeta.size());
        // the descriptions' rows by item, and the two columns' lines page by page
        std::map<std::string, std::pair<int, int>> descriptionAt;   // item: page, row
        std::map<int, std::vector<DrawRecord>> codes, lots;
        std::smatch m;
        for (const DrawRecord& r : log) {
            if (r.kind != "say") continue;
            if (std::regex_match(r.text, m, description)) descriptionAt[m[1].str()] = {r.page, r.row};
            // the pieces of the two columns' values below the table's top (the page's heading
            // holds numbers too)
            if (r.text.empty() || r.row < frame[r.page].first) continue;
            const bool inCodes = std::regex_match(r.text, code) || std::string("12345678").find(r.text) != std::string::npos;
            const bool inLots = std::regex_match(r.text, lot) || std::string("31/12/2025").find(r.text) != std::string::npos;
            if (!inCodes && !inLots) continue;
            (inCodes ? codes : lots)[r.page].push_back(r);
            const int height = dev->GetTextHeight("B", PrintFont{r.font, r.points, r.bold});
            const auto [top, bottom] = frame[r.page];
            EXPECT_GE(r.row, top) << r.text << " on page " << r.page;
            EXPECT_LE(r.row + height, bottom) << r.text << " on page " << r.page;
        }
        EXPECT_EQ(static_cast<int>(descriptionAt.size()), items);
        for (auto [column, first, rest] : {std::tuple{&codes, &code, "12345678"}, std::tuple{&lots, &lot, "31/12/2025"}}) {
            int seen = 0;
            for (auto& [page, records] : *column) {
                std::stable_sort(records.begin(), records.end(),
                                 [](const DrawRecord& a, const DrawRecord& b) { return a.row < b.row; });
                // each item: its first line beside its description, then the rest of its value,
                // every line below the one before
                std::string tail;
                for (size_t k = 0; k < records.size(); ++k) {
                    if (k > 0) {
                        EXPECT_GT(records[k].row, records[k - 1].row) << records[k].text << " on page " << page;
                    }
                    if (!std::regex_match(records[k].text, m, *first)) {
                        tail += records[k].text;
                        continue;
                    }
                    if (k > 0) {
                        EXPECT_EQ(tail, rest) << "before " << records[k].text;
                    }
                    tail.clear();
                    ++seen;
                    EXPECT_EQ(descriptionAt[m[1].str()], std::make_pair(page, records[k].row)) << records[k].text;
                }
                EXPECT_EQ(tail, rest) << "at the end of page " << page;
            }
            EXPECT_EQ(seen, items);
        }
        if (items == lines / 3 + 1) checkPdf(dev, "danfe-lotes", kSampleKey, static_cast<int>(dev->aMeta.size()));
        dev->End();
    }
}
