// The program as its user starts it, with the tax authority's loopback stand-in behind it, for
// trying the NF-e event windows by hand under a real X server:
//
//   events_under_x --home <folder>
//
// It starts as the program does (the Portuguese file chooser behind every "Salvar ..."). The first
// start on an empty folder gets a company (0001) that can send: its NF-e settings with the tax
// regime (Simples Nacional, CSOSN 102), the test certificate, the operation natures and payment
// terms a new company is given, and two authorised invoices (123 and 124 of series 1, emitted two days ago) whose
// authorised files are in the branch's Emitidas folder, so that the correction letter, the
// cancellation, the voiding of unused numbers and the service status can be run at once. Its
// customer has the address, postal code and state registration an invoice needs, and a product of
// its NCM class is on file, so that a new invoice can be keyed in and sent too. Every
// web-service call goes to the stand-in on 127.0.0.1; nothing reaches a real server. When the
// program ends, the requests the stand-in saw are listed on the standard error.
#include <QApplication>
#include <QScreen>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/start/ASSISTENTE.h"
#include "app/start/CONFIG01.h"
#include "app/start/ERRORSYS.h"
#include "app/start/FATLAN19.h"
#include "app/start/MAIN.h"
#include "app/start/MENU.h"
#include "app/utilities/TOOLS.h"
#include "data/environment.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/home.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "ui/filedialog.h"

namespace fs = std::filesystem;
using velq::test::SefazStub;
using velq::test::TestPki;

namespace {

const char* const kCustomerCnpj = "11444777000161";

std::string one(const std::string& sql) {
    auto d = ZtSqlData::New(sql);
    return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string();
}

bool exec(const std::string& sql) {
    if (ZTEXECSQL(sql)) return true;
    std::cerr << "seed failed: " << sql << "\n";
    return false;
}

// The access key of invoice number (nine digits) of series 1, with its check digit.
std::string keyOf(const std::string& yymm, const std::string& cnpj, const std::string& number) {
    std::string k = "35" + yymm + cnpj + "55" + "001" + number + "1" + "1" + number.substr(2);
    int sum = 0, weight = 2;
    for (auto it = k.rbegin(); it != k.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int dv = 11 - sum % 11;
    return k + std::to_string(dv >= 10 ? 0 : dv);
}

// A company ready to send events, once, on a fresh installation.
void seed(SefazStub& stub) {
    if (!one("SELECT c000codi_ AS v FROM arq000 WHERE c000codi_ = '0001'").empty()) return;
    const TestPki& pki = TestPki::get();
    const std::string city = one("SELECT c150codi_ AS v FROM arq150 WHERE c150ibge_ = '3550308'");
    const fs::path root = velq::home() / "NFe";
    const velq::Date emitted = oSistema->dDataSys_ - 2;
    const std::string ymd = emitted.toYMD(), yymm = ymd.substr(2, 4);
    bool ok = exec("INSERT INTO arq000 (c000codi_, c000nome_, c000fant_, c000ende_, c000nume_, c000bair_, c000cep_, "
                   "c000cida_, c000esta_, c000fone_, c000cnpj_, c000insc_, c000emai_, c000cont_, c000op12_, c000asco_, "
                   "c000mod01_) VALUES ('0001', 'PADARIA D''OESTE LTDA', 'D''OESTE', 'RUA SAO BENTO', '10', 'CENTRO', "
                   "'01010000', '" + city + "', 'SP', '1133334444', '" + pki.cnpj + "', 'ISENTO', 'nfe@doeste.test', "
                   "'JOANA', '1 ', 'S', 'S')") &&
              exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1 ', '000000130')") &&
              exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200cert_, c200past_, c200hutc_, "
                   "c200hvera_, c200creg_, c200csit_) VALUES ('0001', '1', '1', '2', '" + pki.companySerial + "', '" +
                   root.string() + "', -3, 'N', '1', '102')") &&
              exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
                   "c040cida_, c040esta_, c040pess_, c040cnpj_, c040insc_, c040cicm_) VALUES ('0001', '000007', "
                   "'MERCEARIA SANT''ANA LTDA', 'RUA DA CONSOLACAO', '200', 'CONSOLACAO', '01302000', '" + city +
                   "', 'SP', 1, '" + kCustomerCnpj + "', '110042490114', '1')") &&
              // a product of its own NCM class, so that a new invoice can be keyed in for the customer
              exec("INSERT IGNORE INTO arq036 (c036codi_, c036desc_, c036ncm_, c036alna_) VALUES "
                   "('000001', 'Paes', '19059090', 10)") &&
              exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030vend_, c030unid_, c030uvend_, "
                   "c030clas_, c030orig_, c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_) VALUES ('0001', '000001', "
                   "'PAO DE FORMA', 'PF', 8.5, 'UN', 'UN', '000001', '0', '00', '99', '07', '07')");
    // the natures and payment terms a new company is given
    if (!ok || !INSEREDADOSAUTOMATICOS("0001")) return;
    fatlan19::MAKEFOLDERS(root.string(), "0001");
    const fs::path emitidas = nfeBranchFolder(root.string(), "0001") / "Emitidas";
    int at = 0;
    for (const char* number : {"000000123", "000000124"}) {
        const std::string key = keyOf(yymm, pki.cnpj, number);
        const std::string protocol = "13526000000012" + std::to_string(++at);
        exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_, c044clie_, c044emis_, c044totn_) VALUES "
             "('0001', '1 ', '" + std::string(number) + "', 3, '000007', '" + ymd + "', 1234.5)");
        exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_) VALUES ('0001', '1 ', '" + std::string(number) +
             "', '01')");
        exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201chav_, c201prot_, c201auto_, c201drec_, "
             "c201mens_) VALUES ('0001', '1 ', '" + std::string(number) + "', '" + ymd + "', '" + key + "', '" + protocol +
             "', 'S', '" + emitted.toISO() + "T09:00:00-03:00', '100-Autorizado o uso da NF-e')");
        std::ofstream(emitidas / (key + "-nfe.xml")) << "<nfeProc/>";
        stub.setRecipient(key, {kCustomerCnpj, "compras@santana.test"});
    }
    APPENDLOCALCOMPANY("0001", "PADARIA D'OESTE LTDA", pki.cnpj);
    oSistema->aEmitentes.arr().push_back(velq::Value::array(
        {velq::Value(std::string("0001")), velq::Value(std::string("PADARIA D'OESTE LTDA")), velq::Value(pki.cnpj)}));
}

}  // namespace

int main(int argc, char** argv) {
    VelApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    velq::setHomeFromArgs(argc, argv);
    velq::setExecutableName("velquin");
    velq::setScreenSizeProvider([] {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? std::pair<int, int>{s->size().width(), s->size().height()} : std::pair<int, int>{0, 0};
    });
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    installUiHooks();
    // every "Salvar ..." asks through the file dialog, as in the program
    velq::ui::installQtFileChooser();
    velq::test::installTestCertificates();
    SefazStub stub(VELQ_SCHEMAS_DIR);
    velq::InstallSettings::set("nfe/endpoint_override", stub.baseUrl());
    velq::InstallSettings::set("nfe/schemas_dir", VELQ_SCHEMAS_DIR);
    velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
    std::cerr << "stand-in of the tax authority at " << stub.baseUrl() << "\n";
    auto mainWindow = appHooks().runMainWindow;
    appHooks().runMainWindow = [&stub, mainWindow] {
        seed(stub);
        mainWindow();
    };
    const bool ok = MAIN();
    for (const auto& r : stub.requests())
        std::cerr << r.service << (r.problem.empty() ? " ok" : " problem: " + r.problem) << "\n";
    return ok ? 0 : 1;
}
