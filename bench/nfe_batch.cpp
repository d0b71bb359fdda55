// Sending a batch of saved invoices as the program does it: 50 invoices of 10 items on the embedded
// database, sent by ZTGERARNFE400 as one range to the loopback stand-in of the tax authority (built
// from the database, checked, signed, validated, sent, the receipt recorded), then their receipts
// queried by ZTCONSULTARNFE400 as one list (authorisation recorded, nfeProc written). Prints the
// median per invoice and the total of each, beside the engine's own round trip for one of these
// invoices (build, sign, send, receipt query, nfeProc: what bench/nfe_sign times as its round
// trip), without the database.
// Usage: velq_bench_nfe_batch [INPUT_FOLDER [SCHEMA_FOLDER]]   (the inputs are not read; the schemas
// default to INPUT_FOLDER/../../nfe-schemas/PL_009_V4, else $VELQ_SCHEMAS_DIR)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "app/nfe/FATLAN15.h"
#include "app/utilities/TOOLS.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtNFe400.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "tests/nfe/nfe_steps.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kInvoices = 50;
constexpr int kItems = 10;
const char* const kSeries = "1 ";

FILE* gErr = stderr;

std::string nine(long n) {
    std::string s = std::to_string(n);
    return std::string(9 - s.size(), '0') + s;
}

// The notifier of a run without windows that also notes when each invoice's step began: the wait
// panel's text changes to "Enviando NF n..." and "Consultando a NF n." as each one starts.
class TimingNotifier : public velq::ScriptedNotifier {
public:
    std::vector<Clock::time_point> starts;
    Clock::time_point closed;
    void waitOpen(const std::string& text) override {
        if (text.rfind("Enviando NF ", 0) == 0 || text.rfind("Consultando a NF ", 0) == 0) starts.push_back(Clock::now());
        ScriptedNotifier::waitOpen(text);
    }
    void waitClose() override {
        closed = Clock::now();
        ScriptedNotifier::waitClose();
    }
    // The time of each invoice: from its start to the next one's, the last to the panel's close.
    std::vector<double> perInvoiceMs() const {
        std::vector<double> v;
        for (size_t i = 0; i < starts.size(); ++i) {
            auto end = i + 1 < starts.size() ? starts[i + 1] : closed;
            v.push_back(std::chrono::duration<double, std::milli>(end - starts[i]).count());
        }
        return v;
    }
    void reset() {
        starts.clear();
        shown.clear();
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool exec(const std::string& sql) {
    if (ZTEXECSQL(sql)) return true;
    std::fprintf(gErr, "failed: %s\n", sql.c_str());
    return false;
}

std::string money(double v) { return velq::numberFixed(v, 2); }

// The company, its settings row, one customer, the nature of the operation, a product and its NCM.
bool insertRegisters(const fs::path& home) {
    const auto& pki = velq::test::TestPki::get();
    return exec("INSERT INTO arq000 (c000codi_, c000nome_, c000esta_) VALUES ('0001', 'Empresa', 'SP')") &&
           exec("INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128icmi_) VALUES "
                "('SP', 'São Paulo', 12, '35', 18)") &&
           exec("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES ('000001', 'Campinas', 'SP', "
                "'3509502')") &&
           exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cida_, "
                "c040esta_, c040cep_, c040cnpj_, c040insc_, c040cicm_, c040fone_, c040email_, c040obje_) VALUES "
                "('0001', '000001', 'COMÉRCIO PAU D''ARCO LTDA', 'AVENIDA DAS COMPRAS', '2500', 'DISTRITO', '000001', "
                "'SP', '13010-000', '11444777000161', '555.666.777.888', '1', '(19) 3222-1111', "
                "'compras@example.invalid', 0)") &&
           exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071csit_) VALUES "
                "('0001', '5102', '5.102', 'VENDA DE MERCADORIA', '')") &&
           exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_) VALUES ('000001', 'Válvulas', "
                "'8481.80.99', '0100100')") &&
           exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030unid_, c030uvend_, c030clas_, "
                "c030ricm_, c030icms_, c030mva_, c030modbcst_) VALUES ('0001', '000001', 'VÁLVULA ESFÉRICA', 'REF-1', "
                "'UN', 'UN', '000001', 'N', 0, 0, '0')") &&
           exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200creg_, c200csit_, c200hutc_, "
                "c200hvera_, c200cert_, c200past_) VALUES ('0001', '1', '1', '2', '3', '102', -3, 'N', '" +
                pki.companySerial + "', '" + ZTSTRTOSQL(home.string()) + "')");
}

// A saved invoice of kItems taxed items (quantity i, 10.00 each) whose totals are their sums.
bool insertInvoice(long n) {
    double vProd = 0, vICMS = 0, vIPI = 0, vPIS = 0, vCOF = 0;
    std::string items;
    for (int i = 1; i <= kItems; ++i) {
        const double total = 10.0 * i, icms = velq::ROUND(total * 0.18, 2), ipi = velq::ROUND(total * 0.05, 2),
                     pis = velq::ROUND(total * 0.0165, 2), cof = velq::ROUND(total * 0.076, 2);
        vProd += total;
        vICMS += icms;
        vIPI += ipi;
        vPIS += pis;
        vCOF += cof;
        char item[4];
        std::snprintf(item, sizeof item, "%03d", i);
        items += std::string(items.empty() ? "" : ", ") + "('0001', '" + kSeries + "', '" + nine(n) + "', '" + item +
                 "', '000001', " + std::to_string(i) + ", 10, " + money(total) + ", 0, '5102', '0', '00', '50', '01', "
                 "'01', " + money(total) + ", 18, " + money(icms) + ", 5, " + money(ipi) + ", 1.65, " + money(pis) +
                 ", 7.6, " + money(cof) + ")";
    }
    const double vNF = vProd + vIPI;
    const std::string today = velq::Date::today().toYMD();
    return exec("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, "
                "c045tota_, c045vdes_, c045cfop_, c045orig_, c045csticms_, c045cstipi_, c045cstpis_, c045cstcof_, "
                "c045bicms_, c045picms_, c045vicms_, c045pipi_, c045vipi_, c045ppis_, c045vpis_, c045pcof_, "
                "c045vcof_) VALUES " + items) &&
           exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044flag_, c044stat_, c044cfop_, c044clie_, "
                "c044emis_, c044said_, c044hora_, c044fret_, c044totp_, c044vdes_, c044bicm_, c044vicm_, c044vipi_, "
                "c044vpis_, c044vcofins_, c044totn_, c044fina_, c044memo_, c044vptr_, c044ptri_, c044volq_) VALUES "
                "('0001', '" + std::string(kSeries) + "', '" + nine(n) + "', 1, 1, '5102', '000001', '" + today +
                "', '" + today + "', '16:00:00', 1, " + money(vProd) + ", 0, " + money(vProd) + ", " + money(vICMS) +
                ", " + money(vIPI) + ", " + money(vPIS) + ", " + money(vCOF) + ", " + money(vNF) +
                ", 1, 'Pedido de teste', 12.34, 1.5, 0)") &&
           exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047venc_, c047valo_) VALUES ('0001', '" +
                std::string(kSeries) + "', '" + nine(n) + "', '01', '" + (velq::Date::today() + 30).toYMD() + "', " +
                money(vNF) + ")");
}

std::string one(const std::string& sql) {
    auto d = ZtSqlData::New(sql);
    return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string();
}

// The engine alone, for one invoice built from the database: build, sign, send the batch, query
// its receipt, write the nfeProc; milliseconds, or a negative number when a step failed.
double engineRoundTrip(ZtSqlData& settings, long n) {
    auto t0 = Clock::now();
    auto e = ZTGERAOBJETONFE400(settings, kSeries, nine(n));
    if (!e) return -1;
    if (!velq::test::nfe::build(*e)["STATUS"].logical()) return -1;
    e->Registro_Assinatura();
    if (!e->Assina_XML(1)["STATUS"].logical()) return -1;
    auto w = e->ComunicaWebService(1);
    if (!w["STATUS"].logical()) return -1;
    auto l = e->LeRetorno(w["XML"].text());
    auto p = e->ProcessamentoLote(l["RECIBO"].text());
    if (!p["STATUS"].logical() || !e->SalvaXmlProtocolo(e->Ide_nNfe, p["XML"].text(), 1, p["PROTOCOLO"].text()))
        return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    QApplication qapp(argc, argv);
    // the embedded database server sends the process's stderr to its own log: keep a copy for ours
    if (FILE* e = fdopen(::dup(2), "w")) {
        gErr = e;
        std::setvbuf(gErr, nullptr, _IONBF, 0);
    }
    fs::path schemaDir;
    if (argc > 2) schemaDir = argv[2];
    else if (argc > 1) schemaDir = fs::path(argv[1]) / ".." / ".." / "nfe-schemas" / "PL_009_V4";
    else if (const char* d = std::getenv("VELQ_SCHEMAS_DIR")) schemaDir = d;
    if (schemaDir.empty() || !fs::exists(schemaDir / "nfe_v4.00.xsd")) {
        std::fprintf(stderr, "usage: %s [INPUT_FOLDER [SCHEMA_FOLDER]] (no schemas at %s)\n", argv[0], schemaDir.c_str());
        return 2;
    }

    const fs::path home = fs::temp_directory_path() / ("velq-bench-batch-" + std::to_string(::getpid()));
    fs::create_directories(home / "Xml" / "0001");
    velq::setHome(home);
    auto notes = std::make_shared<TimingNotifier>();
    velq::installNotifier(notes);
    velq::test::installTestCertificates();
    const auto& pki = velq::test::TestPki::get();

    oSistema = std::make_unique<TSistema>();
    oSistema->cFolder_ = home.string() + "/";
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->cFilial_ = "0001";
    oSistema->cUf_ = "SP";
    oSistema->CCODMUNIBGE_ = "3550308";
    oSistema->cSerieNF_ = kSeries;
    oSistema->cCgc_ = pki.cnpj;
    oSistema->cEmpresa_ = "EMPRESA D'OESTE LTDA";
    oSistema->cFanta_ = "D'OESTE";
    oSistema->cEnde_ = "RUA DOS TESTES";
    oSistema->cNumeEnd_ = "100";
    oSistema->cBairro_ = "CENTRO";
    oSistema->cCida_ = "SAO PAULO";
    oSistema->cCep_ = "01001-000";
    oSistema->cFone_ = "(11) 3333-4444";
    oSistema->cInscricao_ = "111.222.333.444";
    oSistema->cPastaSchemasNFe_ = schemaDir.string();
    oSistema->dDataSys_ = velq::Date::today();
    velq::DbParams params;
    params.embeddedDir = home / "db";
    params.database = "bench";
    std::string error;
    oSistema->hConnect = velq::DbConnection::open(params, &error);
    if (!oSistema->hConnect) {
        std::fprintf(gErr, "database: %s\n", error.c_str());
        return 1;
    }
    oSistema->cDataBase_ = params.database;
    CRIABANCONOVO();
    if (!insertRegisters(home)) {
        fs::remove_all(home);
        return 1;
    }
    // the batch, and a few more for the engine's own round trips
    constexpr int kEngineRuns = 9;
    for (long n = 1; n <= kInvoices + kEngineRuns; ++n)
        if (!insertInvoice(n)) return 1;

    velq::test::SefazStub stub(schemaDir.string());
    velq::InstallSettings::set("nfe/endpoint_override", stub.baseUrl());
    velq::InstallSettings::set("network/ca_bundle", pki.caPem.string());

    // sending the range
    notes->reset();
    std::string receipt, key;
    auto t0 = Clock::now();
    const bool sentOk = ZTGERARNFE400(kSeries, nine(1), nine(kInvoices), receipt, key, true);
    const double sendTotal = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const std::vector<double> sendEach = notes->perInvoiceMs();
    const std::string sent = one("SELECT COUNT(*) AS v FROM arq044 WHERE c044stat_ = 2");

    // querying their receipts
    std::vector<NfeQueryEntry> list;
    auto rows = ZtSqlData::New("SELECT c201nota_, c201chav_, c201reci_ FROM arq201 ORDER BY c201nota_");
    for (; !rows->Eof(); rows->Skip()) {
        const std::string k = velq::utf8::trim(rows->Fld("c201chav_").toString());
        list.push_back({(home / "Xml" / "0001" / "Danfe" / (k + ".xml")).string(), kSeries,
                        velq::utf8::trim(rows->Fld("c201nota_").toString()), k,
                        velq::utf8::trim(rows->Fld("c201reci_").toString())});
    }
    notes->reset();
    t0 = Clock::now();
    const bool queriedOk = ZTCONSULTARNFE400(list);
    const double queryTotal = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const std::vector<double> queryEach = notes->perInvoiceMs();
    const std::string authorised = one("SELECT COUNT(*) AS v FROM arq044 WHERE c044stat_ = 3");
    long procs = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "Xml" / "0001" / "Emitidas", ec))
        if (e.path().string().size() > 8 && e.path().string().ends_with("-nfe.xml")) ++procs;

    // the engine's own round trip, the same invoice shape without the database's part
    std::string serial, env, print, folder;
    bool configOk = false;
    auto settings = ZTGETCONFIGNFE(serial, configOk, env, print, folder);
    std::vector<double> engine;
    for (long n = kInvoices + 1; configOk && n <= kInvoices + kEngineRuns; ++n) engine.push_back(engineRoundTrip(*settings, n));
    const bool engineOk = !engine.empty() && std::none_of(engine.begin(), engine.end(), [](double v) { return v < 0; });

    std::printf("%d invoices of %d items sent by ZTGERARNFE400: median %.2f ms per invoice, total %.1f ms "
                "(%s invoices at status 2%s)\n",
                kInvoices, kItems, median(sendEach), sendTotal, sent.c_str(), sentOk ? "" : ", FAILED");
    std::printf("their receipts queried by ZTCONSULTARNFE400: median %.2f ms per invoice, total %.1f ms, of which "
                "1000 ms is the pause before asking (%s authorised, %ld nfeProc files%s)\n",
                median(queryEach), queryTotal, authorised.c_str(), procs, queriedOk ? "" : ", FAILED");
    std::printf("per invoice, send + query: %.2f ms, beside the engine's round trip of one such invoice "
                "(build, sign, send, query, nfeProc) %.2f ms%s\n",
                median(sendEach) + median(queryEach), median(engine), engineOk ? "" : " (FAILED)");
    const std::string all = std::to_string(kInvoices);
    const bool ok = sentOk && queriedOk && engineOk && sent == all && authorised == all && procs == kInvoices;
    oSistema->hConnect.reset();
    fs::remove_all(home, ec);
    return ok ? 0 : 1;
}
