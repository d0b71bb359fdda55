// Sending saved invoices and querying their receipts against the loopback stand-in of the tax
// authority: what each answer leaves in arq201, in the invoice's status and on disk.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "app/CRIA.h"
#include "app/FATLAN15.h"
#include "app/STEPS.h"
#include "app/TOOLS.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/nfe_ws.h"
#include "nfe/ws_support.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "platform/xml.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"

using velq::test::SefazStub;
using velq::test::TestPki;
using Mode = SefazStub::Mode;
namespace fs = std::filesystem;

namespace {

const char* const kSeries = "1 ";

std::string nine(long n) {
    std::string s = std::to_string(n);
    return std::string(9 - s.size(), '0') + s;
}

// One item of an invoice as stored (arq045); the defaults are a taxed sale of 2 × 10.00.
struct Item {
    std::string product = "000001";
    std::string cfop = "5102";
    double quantity = 2, unit = 10, total = 20, discount = 0;
    std::string cst = "00";
    double base = 20, icmsRate = 18, icms = 3.60;
    double ipiRate = 5, ipi = 1.00;
    double pis = 0.33, cofins = 1.52;
    double stBase = 0, stRate = 0, st = 0;
    double difBase = 0, dif = 0, fcp = 0;
};

class NfeSend : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        velq::test::installTestCertificates();
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->CCODMUNIBGE_ = "3550308";
        oSistema->cSerieNF_ = kSeries;
        oSistema->cCgc_ = TestPki::get().cnpj;
        oSistema->cEmpresa_ = "EMPRESA D'OESTE LTDA";
        oSistema->cFanta_ = "D'OESTE";
        oSistema->cEnde_ = "RUA DOS TESTES";
        oSistema->cNumeEnd_ = "100";
        oSistema->cCompEndEnd_ = "";
        oSistema->cBairro_ = "CENTRO";
        oSistema->cCida_ = "SAO PAULO";
        oSistema->cCep_ = "01001-000";
        oSistema->cFone_ = "(11) 3333-4444";
        oSistema->cInscricao_ = "111.222.333.444";
        oSistema->cPastaSchemasNFe_ = VELQ_SCHEMAS_DIR;
        oSistema->dDataSys_ = velq::Date::today();
        CRIABANCONOVO();
        exec("INSERT INTO arq000 (c000codi_, c000nome_, c000esta_) VALUES ('0001', 'Empresa', 'SP')");
        exec("INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128icmi_) VALUES "
             "('SP', 'São Paulo', 12, '35', 18), ('RJ', 'Rio de Janeiro', 12, '33', 20)");
        exec("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES ('000001', 'Campinas', 'SP', "
             "'3509502'), ('000002', 'Rio de Janeiro', 'RJ', '3304557')");
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cida_, "
             "c040esta_, c040cep_, c040cnpj_, c040insc_, c040cicm_, c040fone_, c040email_, c040obje_) VALUES "
             "('0001', '000001', 'COMÉRCIO PAU D''ARCO LTDA', 'AVENIDA DAS COMPRAS', '2500', 'DISTRITO', '000001', 'SP', "
             "'13010-000', '11444777000161', '555.666.777.888', '1', '(19) 3222-1111', 'compras@example.invalid', 0)");
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071csit_) VALUES "
             "('0001', '5102', '5.102', 'VENDA DE MERCADORIA', ''), ('0001', '6102', '6.102', 'VENDA FORA DO ESTADO', '')");
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_) VALUES ('000001', 'Válvulas', '8481.80.99', "
             "'0100100')");
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030unid_, c030uvend_, c030clas_, c030ricm_, "
             "c030icms_, c030mva_, c030modbcst_) VALUES ('0001', '000001', 'VÁLVULA ESFÉRICA', 'REF-1', 'UN', 'UN', "
             "'000001', 'N', 0, 0, '0'), ('0001', '000002', 'REGISTRO DE GAVETA', 'REF-2', 'PC', 'PC', '000001', 'S', "
             "10, 40, '4'), ('0001', '000003', 'PRODUTO SEM NCM', '', 'UN', 'UN', '999999', 'N', 0, 0, '0')");
        xmlFolder = home_->path() / "Xml" / "0001";
        fs::create_directories(xmlFolder);
        exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200creg_, c200csit_, c200hutc_, "
             "c200hvera_, c200cert_, c200past_) VALUES ('0001', '1', '1', '2', '3', '102', -3, 'N', '" +
             TestPki::get().companySerial + "', '" + ZTSTRTOSQL(home_->path().string()) + "')");
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        velq::InstallSettings::set("network/timeout", "2");
        velq::InstallSettings::set("network/connect_timeout", "2");
        notes->shown.clear();
    }
    void TearDown() override {
        stub.reset();
        DbTest::TearDown();
    }

    void exec(const std::string& sql) {
        ASSERT_TRUE(ZTEXECSQL(sql)) << sql << (notes->shown.empty() ? "" : notes->shown.back().text);
    }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    std::string col201(long n, const char* column) {
        return one(std::string("SELECT ") + column + " AS v FROM arq201 WHERE c201nota_ = '" + nine(n) + "'");
    }
    std::string status(long n) { return one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '" + nine(n) + "'"); }

    // Inserts a saved invoice whose totals are the sums of its items.
    void insertInvoice(long n, const std::vector<Item>& items = {Item{}}, const std::string& extra = {}) {
        double vProd = 0, vDesc = 0, vBC = 0, vICMS = 0, vIPI = 0, vPIS = 0, vCOF = 0, vBCST = 0, vST = 0, vDif = 0,
               vFcp = 0;
        int i = 0;
        for (const Item& it : items) {
            ++i;
            vProd += it.total;
            vDesc += it.discount;
            vBC += it.base;
            vICMS += it.icms;
            vIPI += it.ipi;
            vPIS += it.pis;
            vCOF += it.cofins;
            vBCST += it.stBase;
            vST += it.st;
            vDif += it.dif;
            vFcp += it.fcp;
            char sql[2048];
            std::snprintf(sql, sizeof sql,
                          "INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, "
                          "c045tota_, c045vdes_, c045cfop_, c045orig_, c045csticms_, c045cstipi_, c045cstpis_, c045cstcof_, "
                          "c045bicms_, c045picms_, c045vicms_, c045pipi_, c045vipi_, c045ppis_, c045vpis_, c045pcof_, "
                          "c045vcof_, c045bicmsst_, c045picmsst_, c045vicmsst_, c045bides_, c045pides_, c045pfcp_, "
                          "c045vidif_, c045vfcpt_) VALUES ('0001', '%s', '%s', '%03d', '%s', %.3f, %.4f, %.2f, %.2f, '%s', "
                          "'0', '%s', '50', '01', '01', %.2f, %.2f, %.2f, %.2f, %.2f, 1.65, %.2f, 7.6, %.2f, %.2f, %.2f, "
                          "%.2f, %.2f, 18, 2, %.2f, %.2f)",
                          kSeries, nine(n).c_str(), i, it.product.c_str(), it.quantity, it.unit, it.total, it.discount,
                          it.cfop.c_str(), it.cst.c_str(), it.base, it.icmsRate, it.icms, it.ipiRate, it.ipi, it.pis,
                          it.cofins, it.stBase, it.stRate, it.st, it.difBase, it.dif, it.fcp);
            exec(sql);
        }
        const double vNF = vProd - vDesc + vST + vIPI;
        char sql[2048];
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044flag_, c044stat_, c044cfop_, c044clie_, "
                      "c044emis_, c044said_, c044hora_, c044fret_, c044totp_, c044vdes_, c044bicm_, c044vicm_, c044vipi_, "
                      "c044vpis_, c044vcofins_, c044bisu_, c044visu_, c044vidif_, c044vfcpt_, c044totn_, c044fina_, "
                      "c044memo_, c044vptr_, c044ptri_, c044volq_, c044vole_, c044pesb_, c044pesl_) VALUES ('0001', '%s', "
                      "'%s', 1, 1, '%s', '000001', '%s', '%s', '16:00:00', 1, %.2f, %.2f, %.2f, %.2f, %.2f, %.2f, %.2f, "
                      "%.2f, %.2f, %.2f, %.2f, %.2f, 1, 'Pedido 12\\r\\nEntrega no portão', 12.34, 1.5, 2, 'CAIXA', "
                      "12.35, 11.5)",
                      kSeries, nine(n).c_str(), items.front().cfop.c_str(), velq::Date::today().toYMD().c_str(),
                      velq::Date::today().toYMD().c_str(), vProd, vDesc, vBC, vICMS, vIPI, vPIS, vCOF, vBCST, vST, vDif,
                      vFcp, vNF);
        exec(sql);
        exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047venc_, c047valo_) VALUES ('0001', '" +
             std::string(kSeries) + "', '" + nine(n) + "', '01', '" + (velq::Date::today() + 30).toYMD() + "', " +
             velq::numberFixed(vNF, 2) + ")");
        if (!extra.empty()) exec(extra);
    }

    bool send(long first, long last) {
        std::string receipt, key;
        return ZTGERARNFE400(kSeries, nine(first), nine(last), receipt, key, true);
    }
    // Queries the invoice as the invoice list does: its receipt, else its key.
    bool query(long n) {
        const std::string key = col201(n, "c201chav_");
        std::string receipt = col201(n, "c201reci_");
        NfeQueryEntry e{(xmlFolder / "Danfe" / (key + ".xml")).string(), kSeries, nine(n), key, receipt};
        return ZTCONSULTARNFE400({e});
    }
    std::string log() const {
        std::string all;
        for (const auto& s : notes->shown)
            if (s.kind == "memo" || s.kind == "message") all += s.text + "\n";
        return all;
    }
    fs::path proc(long n) { return xmlFolder / "Emitidas" / (col201(n, "c201chav_") + "-nfe.xml"); }

    std::unique_ptr<ZtNFe400> build(long n, std::string* error = nullptr) {
        std::string serial, env, print, folder;
        bool ok = false;
        auto settings = ZTGETCONFIGNFE(serial, ok, env, print, folder);
        EXPECT_TRUE(ok);
        return ZTGERAOBJETONFE400(*settings, kSeries, nine(n), error);
    }

    fs::path xmlFolder;
    std::unique_ptr<SefazStub> stub;
};

// ---- what each answer leaves ----

struct Row {
    const char* name;
    SefazStub::Script script;
    int queries;                 // receipt queries run after the sending
    std::string stat;            // c044stat_ at the end
    std::string authorised;      // c201auto_ ("<none>": no transmission row)
    bool receipt;                // c201reci_ filled
    bool protocol;               // c201prot_ filled
    std::string message;         // beginning of c201mens_ (empty: not checked)
    bool procFile;               // Emitidas key-nfe.xml
    std::string logLine;         // text the log shows
    bool breakEmitidas = false;  // the authorised file cannot be written
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class Answers : public NfeSend, public ::testing::WithParamInterface<Row> {};

const Row kRows[] = {
    {"authorised", {Mode::Authorised, {Mode::Authorised}}, 1, "3", "S", true, true, "100 - Autorizado", true, "NF 000000101 enviada com sucesso."},
    {"refused_at_batch", {Mode::Rejected, {}}, 0, "1", "<none>", false, false, "", false, "Falha: 213-Rejeição"},
    {"refused_at_query", {Mode::Authorised, {Mode::Rejected}}, 1, "1", "N", true, false, "232 - Rejeição", false, "NFe 000000101 232 - Rejeição"},
    {"in_process_then_authorised", {Mode::Authorised, {Mode::InProcess, Mode::Authorised}}, 2, "3", "S", true, true, "100 - Autorizado", true, "NFe 000000101 105 - Lote em processamento."},
    {"still_in_process", {Mode::Authorised, {Mode::InProcess}}, 1, "2", "N", true, false, "103 - Lote recebido", false, "105 - Lote em processamento."},
    {"duplicate", {Mode::Authorised, {Mode::Duplicate}}, 1, "3", "S", true, true, "100 - Autorizado", true, "enviada com sucesso."},
    {"denied", {Mode::Authorised, {Mode::Denied}}, 1, "2", "N", true, true, "302 - Uso Denegado", false, "302 - Uso Denegado"},
    {"down_at_batch", {Mode::ServiceDown, {}}, 0, "1", "<none>", false, false, "", false, "Falha: 108-Serviço Paralisado"},
    {"down_at_query", {Mode::Authorised, {Mode::ServiceDown}}, 1, "2", "N", true, false, "103 - Lote recebido", false, "108 - Serviço Paralisado"},
    {"soap_fault", {Mode::SoapFault, {}}, 0, "1", "<none>", false, false, "", false, "Servidor indisponível para manutenção"},
    {"http_500", {Mode::Http500, {}}, 0, "1", "<none>", false, false, "", false, "Falha: 500"},
    {"timeout_then_query_by_key", {Mode::Hang, {Mode::Authorised}}, 1, "3", "S", false, true, "100 - Autorizado", true, "Sem resposta da SEFAZ. Consulte a nota."},
    {"proc_write_fails", {Mode::Authorised, {Mode::Authorised}}, 1, "2", "N", true, false, "103 - Lote recebido", false, "não foi possível gravar o arquivo da NF-e autorizada", true},
};

TEST_P(Answers, RecordedAsTheyCame) {
    const Row& c = GetParam();
    insertInvoice(101);
    stub->script(101, c.script);
    if (c.breakEmitidas) {
        // a file where the folder should be: the nfeProc cannot be written
        std::ofstream(xmlFolder / "Emitidas") << "x";
    }
    ASSERT_TRUE(send(101, 101)) << log();
    if (c.authorised != "<none>") {
        EXPECT_EQ(col201(101, "c201chav_").size(), 44u);
        EXPECT_TRUE(velq::nfe::keyDigitOk(col201(101, "c201chav_")));
    }
    if (c.script.batch == Mode::Hang) {
        EXPECT_EQ(col201(101, "c201mens_"), "Sem resposta da SEFAZ. Consulte a nota.");
        EXPECT_EQ(col201(101, "c201reci_"), "");
        EXPECT_EQ(status(101), "2");
    }
    for (int i = 0; i < c.queries; ++i) ASSERT_TRUE(query(101));

    EXPECT_EQ(status(101), c.stat);
    EXPECT_EQ(col201(101, "c201auto_"), c.authorised);
    if (c.authorised != "<none>") {
        EXPECT_EQ(!col201(101, "c201reci_").empty(), c.receipt);
        EXPECT_EQ(!col201(101, "c201prot_").empty(), c.protocol);
        if (c.protocol) EXPECT_EQ(col201(101, "c201prot_"), stub->protocolOf(col201(101, "c201chav_")));
        if (c.receipt) EXPECT_EQ(col201(101, "c201reci_"), stub->receiptOf(col201(101, "c201chav_")));
        if (!c.message.empty()) EXPECT_EQ(col201(101, "c201mens_").rfind(c.message, 0), 0u) << col201(101, "c201mens_");
    }
    std::error_code ec;
    const bool haveProc = c.authorised != "<none>" && fs::is_regular_file(proc(101), ec);
    EXPECT_EQ(haveProc, c.procFile);
    if (!c.procFile && fs::is_directory(xmlFolder / "Emitidas", ec))
        for (auto& f : fs::directory_iterator(xmlFolder / "Emitidas")) ADD_FAILURE() << "unexpected " << f.path();
    EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    if (haveProc) {
        EXPECT_EQ(velq::test::nfe::schemaError(velq::test::nfe::readText(proc(101)), "procNFe_v4.00.xsd"), "");
        EXPECT_EQ(velq::test::nfe::xmlsecVerify(proc(101), "infNFe"), "");
        velq::test::nfe::keepArtifact(proc(101), std::string("send-") + c.name + "-nfe.xml");
    }
    for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
