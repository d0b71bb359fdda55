// One workstation of the NF-e request tests: an installation in HOME (its settings point at the
// tax authority's stand-in of the test), on the database DATABASE of the server named by
// VELQ_TEST_DB_HOST, or of the embedded server in HOME/data/db. The company's certificate is the
// test one (its CNPJ and serial in VELQ_TEST_COMPANY_CNPJ and VELQ_TEST_COMPANY_SERIAL).
//   nfe_request_helper DATABASE HOME STATION seed KIND
//       makes the database and invoice 101 of series 1, and brings it where KIND starts from:
//       send and void: saved; query: sent (its batch received); cancel and correct: authorised
//   nfe_request_helper DATABASE HOME STATION act KIND [CUT] [--wait]
//       does what a user does for KIND (send, query, cancel, correct, void) as the screens do.
//       CUT: killed-STEP, the program killed (SIGKILL) at the request's step STEP; refused-recorded,
//       the database refusing the request's record; refused-answered, refusing the answer's write.
//       --wait: prints "ready" and waits for a line on the standard input before it acts.
//       Prints what the user was shown ("shown KIND|TEXT"), then "done".
//   nfe_request_helper DATABASE HOME STATION state
//       prints what the database holds of invoice 101 and of the voided ranges, a line each
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/nfe/FATLAN15.h"
#include "app/nfe/FATLAN16.h"
#include "app/nfe/FATLAN18.h"
#include "app/utilities/CRIA.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/nfe_journal.h"
#include "platform/db.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "support/test_db_env.h"

namespace fs = std::filesystem;

namespace {

// The blank at the end belongs to the value: the seeded rows of seq044, arq044, arq045 and arq047
// hold the series in this two-character form.
const char* const kSeries = "1 ";
const char* const kNumber = "000000101";
const char* const kLetter = "Corrige o endereço de entrega do pedido";
const char* const kReason = "Cancelamento por erro no pedido do cliente";

// Prints what the user is shown as it is shown: a killed program leaves what it said before.
class PrintingNotifier : public velq::ScriptedNotifier {
public:
    // The base class records the message first, so whatever it offers to scripted tests still
    // works beside the printing.
    void message(const std::string& text, const std::string& title) override {
        ScriptedNotifier::message(text, title);
        print("message", text);
    }
    void memo(const std::string& text, const std::string& title) override {
        ScriptedNotifier::memo(text, title);
        print("memo", text);
    }
    // Static, so that act can print a log that no notifier was shown. Keeps each text on one
    // output line: \r\n is replaced before \n, otherwise a stray \r would remain. "a\r\nb" becomes
    // "a / b".
    static void print(const char* kind, std::string text) {
        text = velq::utf8::replaceAll(velq::utf8::replaceAll(text, "\r\n", " / "), "\n", " / ");
        std::printf("shown %s|%s\n", kind, text.c_str());
        // SIGKILL discards what is still in the buffer, so each line is flushed at once.
        std::fflush(stdout);
    }
};

// A failing statement goes to the standard error, which keeps the standard output to the lines the
// tests read.
bool exec(const std::string& sql) {
    if (ZTEXECSQL(sql, false)) return true;
    std::fprintf(stderr, "failed: %s\n", sql.c_str());
    return false;
}

// The query must name its column v. No row gives an empty string, which the callers take as "not
// there yet".
std::string one(const std::string& sql) {
    auto d = ZtSqlData::New(sql);
    return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string();
}

// Reads one column of the invoice's transmission; it is empty until the invoice has been sent.
std::string col201(const char* column) {
    return one(std::string("SELECT ") + column + " AS v FROM arq201 WHERE c201fili_ = '0001' AND c201nota_ = '" + kNumber +
               "'");
}

bool send() {
    // Receipt and key are not passed on: the later steps read them from arq201, so they also work
    // in another process.
    std::string receipt, key;
    return ZTGERARNFE400(kSeries, kNumber, kNumber, receipt, key, true);
}

bool query() {
    // The key and the receipt come from the database, so a station can query a batch that an
    // earlier run sent.
    const std::string key = col201("c201chav_");
    const fs::path file = velq::home() / "Xml" / "0001" / "Danfe" / (key + ".xml");
    return ZTCONSULTARNFE400({{file.string(), kSeries, kNumber, key, col201("c201reci_")}});
}

bool seed(const std::string& kind) {
    // Checked before anything is created. Without both variables the seed fails and main ends with
    // 4.
    const char* cnpj = std::getenv("VELQ_TEST_COMPANY_CNPJ");
    const char* serial = std::getenv("VELQ_TEST_COMPANY_SERIAL");
    if (!cnpj || !serial) return false;
    // Creates the tables the inserts below need.
    CRIABANCONOVO();
    const std::string today = velq::Date::today().toYMD();
    fs::create_directories(velq::home() / "Xml" / "0001");
    // The statements run in order and the first failure ends the seed. The amounts agree with each
    // other: 2 units at 10 make 20; 18% of it is 3.6, 5% is 1, 1.65% is 0.33 and 7.6% is 1.52; the
    // total is 20 + 1 = 21, which is also the one instalment, due 30 days from today.
    for (const std::string& sql : {
             std::string("INSERT INTO arq000 (c000codi_, c000nome_, c000esta_) VALUES ('0001', 'Empresa', 'SP')"),
             std::string("INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128icmi_) VALUES "
                         "('SP', 'São Paulo', 12, '35', 18)"),
             std::string("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES ('000001', 'Campinas', "
                         "'SP', '3509502')"),
             std::string("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cida_, "
                         "c040esta_, c040cep_, c040cnpj_, c040insc_, c040cicm_, c040fone_, c040obje_) VALUES ('0001', "
                         "'000001', 'COMÉRCIO PAU D''ARCO LTDA', 'AVENIDA DAS COMPRAS', '2500', 'DISTRITO', '000001', 'SP', "
                         "'13010-000', '11444777000161', '555.666.777.888', '1', '(19) 3222-1111', 0)"),
             std::string("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071csit_) VALUES "
                         "('0001', '5102', '5.102', 'VENDA DE MERCADORIA', '')"),
             std::string("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_) VALUES ('000001', 'Válvulas', "
                         "'8481.80.99', '0100100')"),
             std::string("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030unid_, c030uvend_, "
                         "c030clas_, c030ricm_, c030icms_, c030mva_, c030modbcst_) VALUES ('0001', '000001', 'VÁLVULA "
                         "ESFÉRICA', 'REF-1', 'UN', 'UN', '000001', 'N', 0, 0, '0')"),
             "INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200creg_, c200csit_, c200hutc_, "
             "c200hvera_, c200cert_, c200past_) VALUES ('0001', '1', '1', '2', '3', '102', -3, 'N', '" +
                 ZTSTRTOSQL(serial) + "', '" + ZTSTRTOSQL(velq::home().string()) + "')",
             // the series is drawn up to 130: 115 to 120 were skipped
             std::string("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1 ', '000000130')"),
             "INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, c045tota_, "
             "c045vdes_, c045cfop_, c045orig_, c045csticms_, c045cstipi_, c045cstpis_, c045cstcof_, c045bicms_, "
             "c045picms_, c045vicms_, c045pipi_, c045vipi_, c045ppis_, c045vpis_, c045pcof_, c045vcof_) VALUES ('0001', "
             "'1 ', '" + std::string(kNumber) + "', '001', '000001', 2, 10, 20, 0, '5102', '0', '00', '50', '01', '01', "
             "20, 18, 3.6, 5, 1, 1.65, 0.33, 7.6, 1.52)",
             "INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044flag_, c044stat_, c044cfop_, c044clie_, c044emis_, "
             "c044said_, c044hora_, c044fret_, c044totp_, c044vdes_, c044bicm_, c044vicm_, c044vipi_, c044vpis_, "
             "c044vcofins_, c044totn_, c044fina_) VALUES ('0001', '1 ', '" + std::string(kNumber) + "', 1, 1, '5102', "
             "'000001', '" + today + "', '" + today + "', '16:00:00', 1, 20, 0, 20, 3.6, 1, 0.33, 1.52, 21, 1)",
             "INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047venc_, c047valo_, c047vpen_) VALUES "
             "('0001', '1 ', '" + std::string(kNumber) + "', '01', '" + (velq::Date::today() + 30).toYMD() + "', 21, 21)",
         })
        if (!exec(sql)) return false;
    // These kinds start from an invoice already sent, so the seed makes real requests and needs
    // the test's tax authority to answer. For send and void the saved invoice is enough.
    if (kind == "query" || kind == "cancel" || kind == "correct") {
        // A successful return is not enough: the receipt must have been stored, as the query reads
        // it back.
        if (!send() || col201("c201reci_").empty()) return false;
        // For "query" the seed stops after sending, since the query is what the test itself will
        // do.
        if (kind != "query" && (!query() || col201("c201auto_") != "S")) return false;
    }
    return true;
}

// The tables whose writes store the answer of KIND.
std::vector<std::string> answerTables(const std::string& kind) {
    // Whatever is not a correction or a voiding, so also a cancellation, has its answer stored in
    // arq201.
    if (kind == "correct") return {"arq202c"};
    if (kind == "void") return {"arq202"};
    return {"arq201"};
}

// Triggers that refuse every insert and change of the tables.
bool refuse(const std::vector<std::string>& tables) {
    // Two triggers for each table, with names such as velq_refuse_arq201_INSERT. Deleting stays
    // possible. SQLSTATE 45000 is the state for errors raised by the user, and it makes the
    // statement fail.
    for (const auto& t : tables)
        for (const char* when : {"INSERT", "UPDATE"})
            if (!exec("CREATE TRIGGER velq_refuse_" + t + "_" + when + " BEFORE " + when + " ON " + t +
                      " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'gravação recusada pelo teste'"))
                return false;
    return true;
}

void allowAgain() {
    // This list must cover each table that refuse may be given: those of answerTables and arq203.
    // IF EXISTS lets it run on a database without any of the triggers.
    for (const char* t : {"arq201", "arq202", "arq202c", "arq203"})
        for (const char* when : {"INSERT", "UPDATE"})
            ZTEXECSQL(std::string("DROP TRIGGER IF EXISTS velq_refuse_") + t + "_" + when, false);
}

// Returns whether the action succeeded; an unknown kind counts as a failure.
bool act(const std::string& kind) {
    if (kind == "send") return send();
    if (kind == "query") return query();
    if (kind == "cancel") {
        // The cancellation reports through its log instead of a result, so success is read from
        // the text: no "Falha" in it. The log is a return value, hence it is printed here by hand.
        const std::string log =
            fatlan16::CANCELINVOICES({{kSeries, kNumber, col201("c201chav_"), col201("c201prot_")}}, kReason);
        PrintingNotifier::print("log", log);
        return log.find("Falha") == std::string::npos;
    }
    if (kind == "correct") return fatlan16::SENDCORRECTION(kSeries, kNumber, col201("c201chav_"), kLetter);
    // The range is voided just when the check accepts it. The numbers 115 to 120 lie below the 130
    // already drawn in the seed and do not touch invoice 101.
    if (kind == "void") return fatlan18::RANGEOK("115", "120") && fatlan18::VOIDRANGE("115", "120", "Numeracao saltada por falha do sistema");
    return false;
}

// Prints each fact as name=value. A value not stored yet leaves the part after the sign empty, so
// the number of fixed lines does not change.
void state() {
    std::printf("status=%s\n", one(std::string("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '") + kNumber + "'").c_str());
    for (const char* c : {"c201chav_", "c201reci_", "c201prot_", "c201auto_", "c201canc_", "c201pcan_"})
        std::printf("%s=%s\n", c, col201(c).c_str());
    // Counts the invoice's instalments; the seed creates one.
    std::printf("titles=%s\n", one(std::string("SELECT COUNT(*) AS v FROM arq047 WHERE c047nume_ = '") + kNumber + "'").c_str());
    // Sorted, so that the output does not depend on the order in which the rows are stored.
    auto letters = ZtSqlData::New("SELECT c202corr_, c202moti_ FROM arq202c ORDER BY c202corr_");
    for (letters->GoTop(); !letters->Eof(); letters->Skip())
        std::printf("letter=%d:%s\n", static_cast<int>(letters->Fld("c202corr_").number()),
                    velq::textOf(letters->Fld("c202moti_")).c_str());
    auto voided = ZtSqlData::New("SELECT c202inic_, c202fina_, c202auto_ FROM arq202 ORDER BY c202inic_");
    for (voided->GoTop(); !voided->Eof(); voided->Skip())
        std::printf("voided=%s-%s:%s\n", velq::trimmed(voided->Fld("c202inic_")).c_str(),
                    velq::trimmed(voided->Fld("c202fina_")).c_str(), velq::trimmed(voided->Fld("c202auto_")).c_str());
    // Requests in the journal table that are still marked P.
    std::printf("unsettled=%s\n", one("SELECT COUNT(*) AS v FROM arq203 WHERE c203situ_ = 'P'").c_str());
    const fs::path emitidas = velq::home() / "Xml" / "0001" / "Emitidas";
    const std::string key = col201("c201chav_");
    // With an error code the checks do not throw; a path that cannot be read counts as missing.
    std::error_code ec;
    // Lists the kinds of file found for the key: "files=nfe can " after a cancellation whose two
    // files exist, and "files=" alone when there are none.
    std::printf("files=%s%s%s\n", fs::exists(emitidas / (key + "-nfe.xml"), ec) ? "nfe " : "",
                fs::exists(emitidas / (key + "-can.xml"), ec) ? "can " : "",
                fs::exists(emitidas / (key + "-CCe-01.xml"), ec) ? "cce" : "");
}

}  // namespace

int main(int argc, char** argv) {
    // Database, home, station and action are required. The program ends with 2 for a wrong call, 3
    // when the database does not open, and 4 when the seed or the triggers fail.
    if (argc < 5) return 2;
    // the progress windows of the screens' requests
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt is told of the program name alone, so it does not interpret the helper's own arguments.
    // QApplication keeps a reference to this variable, which must therefore outlive it.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const std::string database = argv[1], action = argv[4];
    const std::string kind = argc > 5 ? argv[5] : "";
    std::string cut;
    bool wait = false;
    // The cut and --wait may come in either order after the kind.
    for (int i = 6; i < argc; ++i) {
        if (std::string(argv[i]) == "--wait") wait = true;
        else cut = argv[i];
    }
    // Must come before the database is opened, as the path of the embedded server is built from
    // home().
    velq::setHome(argv[2]);
    auto notes = std::make_shared<PrintingNotifier>();
    velq::installNotifier(notes);
    // _Exit runs no destructors and need not flush the streams, so the output is flushed by hand
    // first.
    velq::setEndProcessHook([](int code) {
        std::fflush(stdout);
        std::_Exit(code);
    });
    oSistema = std::make_unique<TSistema>();
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->cFolder_ = std::string(argv[2]) + "/";
    // The station's name serves as the user, which tells the stations of one test apart.
    oSistema->CUSUARIO_ = argv[3];
    oSistema->cFilial_ = "0001";
    oSistema->cUf_ = "SP";
    oSistema->CCODMUNIBGE_ = "3550308";
    oSistema->cSerieNF_ = kSeries;
    // The seed insists on this variable, while the other actions run without it.
    if (const char* c = std::getenv("VELQ_TEST_COMPANY_CNPJ")) oSistema->cCgc_ = c;
    oSistema->cRaza_ = "EMPRESA D'OESTE LTDA";
    oSistema->cFanta_ = oSistema->cEmpresa_ = "D'OESTE";
    oSistema->cEnde_ = "RUA DOS TESTES";
    oSistema->cNumeEnd_ = "100";
    oSistema->cBairro_ = "CENTRO";
    oSistema->cCida_ = "SAO PAULO";
    oSistema->cCep_ = "01001-000";
    oSistema->cFone_ = "(11) 3333-4444";
    oSistema->cInscricao_ = "111.222.333.444";
    oSistema->cPastaSchemasNFe_ = VELQ_SCHEMAS_DIR;
    oSistema->dDataSys_ = velq::Date::today();
    std::string error;
    auto db = velq::DbConnection::open(velq::test::dbParamsFromEnvironment(database, velq::home() / "data" / "db"), &error);
    if (!db) {
        std::cerr << error << "\n";
        return 3;
    }
    // From here on seed, state and act find their connection in oSistema.
    oSistema->hConnect = db;
    oSistema->cDataBase_ = database;

    if (action == "seed") return seed(kind) ? 0 : 4;
    if (action == "state") {
        state();
        return 0;
    }
    if (action != "act") return 2;
    // The triggers live in the database, and a run that was killed never reached its own clean-up
    // at the end. Without this they would refuse the writes of the next run.
    allowAgain();
    if (cut == "refused-recorded") {
        // the journal's own table refuses the request's record
        if (!refuse({"arq203"})) return 4;
    } else if (cut.rfind("killed-", 0) == 0 || cut == "refused-answered") {
        // Here the request starts normally and is disturbed at the named step. The hook keeps
        // copies of cut and kind.
        velq::nfe::setRequestStepHook([cut, kind](const std::string& step) {
            // "killed-answered", for example, matches when the step "answered" is reached. A step
            // name that never comes up lets the request run to its end.
            if (cut == "killed-" + step) {
                std::printf("killed at %s\n", step.c_str());
                std::fflush(stdout);
                // SIGKILL cannot be caught, so no destructor or rollback code of the program runs;
                // what it printed must be flushed before.
                std::raise(SIGKILL);
            }
            if (cut == "refused-answered" && step == "answered") {
                // Creating a trigger commits an open transaction in MySQL, which would change what
                // is being tested. This line in the output tells that it was the case.
                if (oSistema->hConnect->inTransaction()) std::printf("answered inside a transaction\n");
                // The triggers are created just now, because the answer's tables may also be
                // written earlier in the request and those writes must pass.
                refuse(answerTables(kind));
            }
        });
    } else if (!cut.empty()) {
        // A misspelt cut ends the program before any request is made.
        return 2;
    }
    // By now the triggers and the hook are in place, so just the action itself follows the
    // caller's line. The end of the input also releases the wait.
    if (wait) {
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
    }
    const bool ok = act(kind);
    // Removed before the clean-up, so no later step can create the triggers again.
    velq::nfe::setRequestStepHook(nullptr);
    allowAgain();
    // The outcome is given in words: the exit code is 0 also for a failed action, and other codes
    // mean that it was not tried.
    std::printf("%s\n", ok ? "done ok" : "done failed");
    std::fflush(stdout);
    return 0;
}
