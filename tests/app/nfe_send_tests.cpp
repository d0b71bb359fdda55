// Sending saved invoices and querying their receipts against the loopback stand-in of the tax
// authority: what each answer leaves in arq201, in the invoice's status and on disk.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QScrollArea>

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "app/utilities/CRIA.h"
#include "app/invoice/FATLAN02.h"
#include "app/nfe/FATLAN15.h"
#include "app/utilities/STEPS.h"
#include "app/utilities/TOOLS.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/nfe_steps.h"
#include "nfe/nfe_ws.h"
#include "nfe/schema_fields.h"
#include "nfe/ws_support.h"
#include "platform/numbers.h"
#include "print/preview.h"
#include "print/printer.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "platform/xml.h"
#include "nfe_issuer.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"
#include "ui/uitest.h"
#include "ui/widgets.h"

using velq::test::SefazStub;
using velq::test::TestPki;
using Mode = SefazStub::Mode;
namespace fs = std::filesystem;

namespace {

// Two characters, a digit and a blank, as the series is stored. The same value is spelled out as
// '1 ' in the transmission rows some tests insert by hand, so both must change together. In the
// document it comes out without the blank: the plain sale expects Ide_serie "1".
const char* const kSeries = "1 ";

// Pads an invoice number with zeros to the nine digits used in the tables and in the log: 101
// becomes "000000101". The number must be non-negative and have at most nine digits, because the
// padding length 9 - s.size() is unsigned.
std::string nine(long n) {
    std::string s = std::to_string(n);
    return std::string(9 - s.size(), '0') + s;
}

// One item of an invoice as stored (arq045); the defaults are a taxed sale of 2 × 10.00.
struct Item {
    std::string product = "000001";
    std::string cfop = "5102";
    // The total is given and not worked out from quantity and unit, so a test that changes one
    // sets the others too. A total may be a rounding of the product: 3 × 33.3333 is 99.9999,
    // stored as 100.00.
    double quantity = 2, unit = 10, total = 20, discount = 0;
    std::string cst = "00";
    // The tax amounts are stored results, so base, rate and amount must agree: 18 % of 20.00 is
    // 3.60, and the IPI beside them is 5 % of 20.00, 1.00.
    double base = 20, icmsRate = 18, icms = 3.60;
    double ipiRate = 5, ipi = 1.00;
    // These go with the fixed rates insertInvoice writes, 1.65 % and 7.6 %: on 20.00 they give
    // 0.33 and 1.52.
    double pis = 0.33, cofins = 1.52;
    double stBase = 0, stRate = 0, st = 0;
    // The base and amounts of the interstate difference and the FCP. Their rates are not fields of
    // the item: insertInvoice writes 18 and 2 for every row, so an FCP on 20.00 must be 0.40 to
    // agree.
    double difBase = 0, dif = 0, fcp = 0;
    std::string origin = "0", cstIpi = "50", cstPis = "01", cstCofins = "01";
};

class NfeSend : public velq::test::DbTest {
protected:
    // The base set-up goes first, since home_ and notes used below are inherited from it, and the
    // tables are created before the inserts. A statement that fails is recorded as a test failure
    // but does not stop the set-up, as the assertion inside exec returns from exec alone.
    void SetUp() override {
        DbTest::SetUp();
        velq::test::useTestIssuer(kSeries);
        CRIABANCONOVO();
        exec("INSERT INTO arq000 (c000codi_, c000nome_, c000esta_) VALUES ('0001', 'Empresa', 'SP')");
        // The 12 of each state is its interstate rate, the one that reaches pICMSInter: a later
        // test puts 18 there for RJ and expects the invoice to be stopped with that figure.
        exec("INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128icmi_) VALUES "
             "('SP', 'São Paulo', 12, '35', 18), ('RJ', 'Rio de Janeiro', 12, '33', 20)");
        // The customer's city is a code into this table, so a test that moves the customer to RJ
        // changes the state and the city code together.
        exec("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES ('000001', 'Campinas', 'SP', "
             "'3509502'), ('000002', 'Rio de Janeiro', 'RJ', '3304557')");
        // The one customer, whom insertInvoice puts on every invoice. The registration is stored
        // with its dots on purpose: the document must carry it as 555666777888. The doubled quote
        // is SQL for an apostrophe within the name.
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cida_, "
             "c040esta_, c040cep_, c040cnpj_, c040insc_, c040cicm_, c040fone_, c040email_, c040obje_) VALUES "
             "('0001', '000001', 'COMÉRCIO PAU D''ARCO LTDA', 'AVENIDA DAS COMPRAS', '2500', 'DISTRITO', '000001', 'SP', "
             "'13010-000', '11444777000161', '555.666.777.888', '1', '(19) 3222-1111', 'compras@example.invalid', 0)");
        // One nature of operation for sales within the state and one for sales outside it. The
        // empty c071csit_ leaves the CSOSN to the branch's default, and an item whose CFOP has no
        // row here, such as 5999, cannot be built.
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071csit_) VALUES "
             "('0001', '5102', '5.102', 'VENDA DE MERCADORIA', ''), ('0001', '6102', '6.102', 'VENDA FORA DO ESTADO', '')");
        // The single classification, stored with dots and sent as 84818099. Product 000003 names
        // class 999999, which has no row, and so serves the test of an unregistered NCM.
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_) VALUES ('000001', 'Válvulas', '8481.80.99', "
             "'0100100')");
        // Product 000001 is the plain one. Product 000002 carries a base reduction of 10 %, a
        // margin of 40 % and modality 4, which the column tests expect as "10.0000", "40.0000" and
        // "4".
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030unid_, c030uvend_, c030clas_, c030ricm_, "
             "c030icms_, c030mva_, c030modbcst_) VALUES ('0001', '000001', 'VÁLVULA ESFÉRICA', 'REF-1', 'UN', 'UN', "
             "'000001', 'N', 0, 0, '0'), ('0001', '000002', 'REGISTRO DE GAVETA', 'REF-2', 'PC', 'PC', '000001', 'S', "
             "10, 40, '4'), ('0001', '000003', 'PRODUTO SEM NCM', '', 'UN', 'UN', '999999', 'N', 0, 0, '0')");
        // The settings row below gets the home folder itself, while the tests read the program's
        // files in Xml/0001 beneath it, where 0001 is the branch. The subfolders Assinado, Danfe
        // and Emitidas are not created here.
        xmlFolder = home_->path() / "Xml" / "0001";
        fs::create_directories(xmlFolder);
        // The settings the tests vary: regime 3 with a default CSOSN of 102, used once a test
        // switches the regime to 1, and UTC -3 without summer time, which gives "-03:00" in the
        // document. The certificate is the test company's, named by serial, and the folder goes
        // through ZTSTRTOSQL because it is a path placed within an SQL literal.
        exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200creg_, c200csit_, c200hutc_, "
             "c200hvera_, c200cert_, c200past_) VALUES ('0001', '1', '1', '2', '3', '102', -3, 'N', '" +
             TestPki::get().companySerial + "', '" + ZTSTRTOSQL(home_->path().string()) + "')");
        stub = velq::test::startSefazStub();
        notes->shown.clear();
    }
    void TearDown() override {
        stub.reset();
        DbTest::TearDown();
    }

    // Runs one statement and, if it fails, reports the SQL with the last message the program
    // showed. ASSERT_TRUE ends this helper only: the calling test carries on with the failure
    // recorded.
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
    // The values the tests meet are 1 for saved and free to be sent, 2 for sent without a final
    // authorisation, and 3 for authorised. A refusal puts the invoice back to 1, while a denial
    // leaves it at 2.
    std::string status(long n) { return one("SELECT c044stat_ AS v FROM arq044 WHERE c044nume_ = '" + nine(n) + "'"); }

    // Inserts a saved invoice whose totals are the sums of its items.
    void insertInvoice(long n, const std::vector<Item>& items = {Item{}}, const std::string& extra = {}) {
        // Writes the item rows first, adding up their amounts on the way, then the header with
        // those sums, one instalment, and last the extra statement. Since the header is made of
        // the same numbers as the items, a difference between items and totals in the document
        // comes from the program. The list must hold at least one item, because the header takes
        // its CFOP from the first.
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
            // numbers with a decimal point whatever the locale (the suite also runs under pt_BR)
            auto f = [](double v, int decimals) { return velq::numberFixed(v, decimals); };
            // Three digits and the terminating zero, so items are numbered "001", "002" and on up
            // to 999, the form in which error messages such as "Item 002 (000009)" name them.
            char item[4];
            std::snprintf(item, sizeof item, "%03d", i);
            // The PIS and COFINS rates (1.65 and 7.6) and the destination's rates (18 and 2) are
            // written as constants for each item. A case that needs others updates the row
            // afterwards.
            exec("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045prod_, c045quan_, c045unit_, "
                 "c045tota_, c045vdes_, c045cfop_, c045orig_, c045csticms_, c045cstipi_, c045cstpis_, c045cstcof_, "
                 "c045bicms_, c045picms_, c045vicms_, c045pipi_, c045vipi_, c045ppis_, c045vpis_, c045pcof_, "
                 "c045vcof_, c045bicmsst_, c045picmsst_, c045vicmsst_, c045bides_, c045pides_, c045pfcp_, "
                 "c045vidif_, c045vfcpt_) VALUES ('0001', '" + std::string(kSeries) + "', '" + nine(n) + "', '" + item +
                 "', '" + it.product + "', " + f(it.quantity, 3) + ", " + f(it.unit, 4) + ", " + f(it.total, 2) + ", " +
                 f(it.discount, 2) + ", '" + it.cfop + "', '" + it.origin + "', '" + it.cst + "', '" + it.cstIpi +
                 "', '" + it.cstPis + "', '" + it.cstCofins + "', " + f(it.base, 2) +
                 ", " + f(it.icmsRate, 2) + ", " + f(it.icms, 2) + ", " + f(it.ipiRate, 2) + ", " + f(it.ipi, 2) +
                 ", 1.65, " + f(it.pis, 2) + ", 7.6, " + f(it.cofins, 2) + ", " + f(it.stBase, 2) + ", " +
                 f(it.stRate, 2) + ", " + f(it.st, 2) + ", " + f(it.difBase, 2) + ", 18, 2, " + f(it.dif, 2) + ", " +
                 f(it.fcp, 2) + ")");
        }
        // Only ST and IPI come on top of the goods; ICMS, PIS, COFINS, the interstate difference
        // and the FCP are left out of the sum. The default item gives 20.00 - 0 + 0 + 1.00 =
        // 21.00.
        const double vNF = vProd - vDesc + vST + vIPI;
        auto f = [](double v) { return velq::numberFixed(v, 2); };
        // The invoices are issued today, and the tests compare the key's year and month and the
        // document's date with today's date as well.
        const std::string today = velq::Date::today().toYMD();
        // Saved with status 1, ready to be sent. The remark keeps its backslash sequences through
        // C++ into the SQL and reaches the document as "Pedido 12;Entrega no portão". The 12.34
        // and 1.5 are the approximate taxes and their percentage, later read as "R$ 12,34
        // (1,50%)". The weights 12.35 and 11.5 come out with three decimals.
        exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044flag_, c044stat_, c044cfop_, c044clie_, "
             "c044emis_, c044said_, c044hora_, c044fret_, c044totp_, c044vdes_, c044bicm_, c044vicm_, c044vipi_, "
             "c044vpis_, c044vcofins_, c044bisu_, c044visu_, c044vidif_, c044vfcpt_, c044totn_, c044fina_, "
             "c044memo_, c044vptr_, c044ptri_, c044volq_, c044vole_, c044pesb_, c044pesl_) VALUES ('0001', '" +
             std::string(kSeries) + "', '" + nine(n) + "', 1, 1, '" + items.front().cfop + "', '000001', '" + today +
             "', '" + today + "', '16:00:00', 1, " + f(vProd) + ", " + f(vDesc) + ", " + f(vBC) + ", " + f(vICMS) +
             ", " + f(vIPI) + ", " + f(vPIS) + ", " + f(vCOF) + ", " + f(vBCST) + ", " + f(vST) + ", " + f(vDif) +
             ", " + f(vFcp) + ", " + f(vNF) +
             ", 1, 'Pedido 12\\r\\nEntrega no portão', 12.34, 1.5, 2, 'CAIXA', 12.35, 11.5)");
        // A single instalment of the whole invoice value, due in thirty days, so that instalments
        // and total agree.
        exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047venc_, c047valo_) VALUES ('0001', '" +
             std::string(kSeries) + "', '" + nine(n) + "', '01', '" + (velq::Date::today() + 30).toYMD() + "', " +
             velq::numberFixed(vNF, 2) + ")");
        // Runs when all the rows exist, so it can alter any of them; an empty string means there
        // is nothing to run.
        if (!extra.empty()) exec(extra);
    }

    // Sends the range and drops the receipt and key handed back, since the tests read both from
    // arq201. The last argument asks for the log even when nothing failed, which is what log()
    // needs to find the "enviada com sucesso" lines. True is returned for refused invoices too, so
    // the outcome has to be read from status() and the log.
    bool send(long first, long last) {
        std::string receipt, key;
        return ZTGERARNFE400(kSeries, nine(first), nine(last), receipt, key, true);
    }
    // Queries the invoice as the invoice list does: its receipt, else its key.
    bool query(long n) {
        // Key and receipt are read as the sending left them. After a time-out the receipt is
        // empty, and that is what makes the query go by key. The invoice therefore needs a
        // transmission row before this is called.
        const std::string key = col201(n, "c201chav_");
        std::string receipt = col201(n, "c201reci_");
        NfeQueryEntry e{(xmlFolder / "Danfe" / (key + ".xml")).string(), kSeries, nine(n), key, receipt};
        return ZTCONSULTARNFE400({e});
    }
    // Joins what the user was shown since the last clearing, messages and memos alike, and leaves
    // out other kinds such as the "ask" of a confirmation. The text grows over several sendings
    // within one test, so a search may also match a line of an earlier one.
    std::string log() const {
        std::string all;
        for (const auto& s : notes->shown)
            if (s.kind == "memo" || s.kind == "message") all += s.text + "\n";
        return all;
    }
    fs::path proc(long n) { return xmlFolder / "Emitidas" / (col201(n, "c201chav_") + "-nfe.xml"); }

    // Builds the document from the saved rows without sending it, with the same settings the
    // sending reads. A failure gives a null pointer and the reason in error. EXPECT is used
    // because the ASSERT macros return without a value and do not compile in a function that
    // returns one.
    std::unique_ptr<ZtNFe400> build(long n, std::string* error = nullptr) {
        std::string serial, env, print, folder;
        bool ok = false;
        auto settings = ZTGETCONFIGNFE(serial, ok, env, print, folder);
        EXPECT_TRUE(ok);
        return ZTGERAOBJETONFE400(*settings, kSeries, nine(n), error);
    }

    // The branch's folder of documents, below the test's own home folder.
    fs::path xmlFolder;
    // Owned by the fixture and made anew for each test, so scripts and recorded requests do not
    // pass from one test to the next.
    std::unique_ptr<SefazStub> stub;
};

// ---- what each answer leaves ----

struct Row {
    // Also names the generated test and the artifact file, so it must be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    // The first mode answers the batch; the list answers the queries that follow, one after
    // another. {Authorised, {InProcess, Authorised}} thus accepts the batch, holds the first query
    // and authorises at the second.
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

// GoogleTest finds this overload by its name and prints the row's name in a failure instead of the
// bytes of the struct.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class Answers : public NfeSend, public ::testing::WithParamInterface<Row> {};

// The outcome depends on where the answer comes. A refusal or failure at the batch leaves no
// transmission row and status 1. A refusal at the query also returns the status to 1, but keeps
// the row with its receipt. No final answer leaves status 2 and the batch's 103. A denial has a
// protocol and yet is not authorised. In the last row the authority authorises but the file cannot
// be written, so nothing is recorded as authorised and the invoice can be queried again.
const Row kRows[] = {
    {"authorised", {Mode::Authorised, {Mode::Authorised}}, 1, "3", "S", true, true, "100 - Autorizado", true, "NF 000000101 enviada com sucesso."},
    {"refused_at_batch", {Mode::Rejected, {}}, 0, "1", "<none>", false, false, "", false, "Falha: 213-Rejeição"},
    {"refused_at_query", {Mode::Authorised, {Mode::Rejected}}, 1, "1", "N", true, false, "232 - Rejeição", false, "NF 000000101 rejeitada: 232 - Rejeição"},
    {"in_process_then_authorised", {Mode::Authorised, {Mode::InProcess, Mode::Authorised}}, 2, "3", "S", true, true, "100 - Autorizado", true, "NF 000000101 105 - Lote em processamento."},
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
    // The script is tied to the invoice number and must be in place before the sending, which
    // takes its first answer from it.
    stub->script(101, c.script);
    if (c.breakEmitidas) {
        // a file where the folder should be: the nfeProc cannot be written
        std::ofstream(xmlFolder / "Emitidas") << "x";
    }
    // True here means the sending ran to its end, not that the invoice was accepted; the rows
    // refused at the batch pass this line too.
    ASSERT_TRUE(send(101, 101)) << log();
    // The key must be there as soon as the batch has been taken or has gone unanswered, before any
    // query. Its 44 digits include a check digit, verified apart from the length.
    if (c.authorised != "<none>") {
        EXPECT_EQ(col201(101, "c201chav_").size(), 44u);
        EXPECT_TRUE(velq::nfe::keyDigitOk(col201(101, "c201chav_")));
    }
    // The state between sending and querying after a time-out: the request may have arrived, so
    // the invoice counts as sent, without a receipt and with an advice to query. It is checked
    // here because the query below overwrites it.
    if (c.script.batch == Mode::Hang) {
        EXPECT_EQ(col201(101, "c201mens_"), "Sem resposta da SEFAZ. Consulte a nota.");
        EXPECT_EQ(col201(101, "c201reci_"), "");
        EXPECT_EQ(status(101), "2");
    }
    // The number of queries matches the answers scripted for them, so a row with none ends with
    // what the sending alone left.
    for (int i = 0; i < c.queries; ++i) ASSERT_TRUE(query(101));

    EXPECT_EQ(status(101), c.stat);
    EXPECT_EQ(col201(101, "c201auto_"), c.authorised);
    if (c.authorised != "<none>") {
        EXPECT_EQ(!col201(101, "c201reci_").empty(), c.receipt);
        EXPECT_EQ(!col201(101, "c201prot_").empty(), c.protocol);
        if (c.protocol) EXPECT_EQ(col201(101, "c201prot_"), stub->protocolOf(col201(101, "c201chav_")));
        if (c.receipt) EXPECT_EQ(col201(101, "c201reci_"), stub->receiptOf(col201(101, "c201chav_")));
        // rfind with position 0 looks for the text at the beginning only, so the check is for a
        // prefix; the rest of the authority's message may vary.
        if (!c.message.empty()) EXPECT_EQ(col201(101, "c201mens_").rfind(c.message, 0), 0u) << col201(101, "c201mens_");
    }
    std::error_code ec;
    // The error_code overload keeps the check from throwing if the path cannot be examined. The
    // first condition avoids forming a file name without a key.
    const bool haveProc = c.authorised != "<none>" && fs::is_regular_file(proc(101), ec);
    EXPECT_EQ(haveProc, c.procFile);
    // An invoice not authorised must leave nothing at all in Emitidas, under whatever name. In the
    // row where the write fails, Emitidas is itself a plain file, so the folder test is false and
    // the listing is not attempted.
    if (!c.procFile && fs::is_directory(xmlFolder / "Emitidas", ec))
        for (auto& f : fs::directory_iterator(xmlFolder / "Emitidas")) ADD_FAILURE() << "unexpected " << f.path();
    EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    // The stored file must satisfy the schema of the authorised document, and its signature must
    // still verify after the protocol was wrapped around it.
    if (haveProc) {
        EXPECT_EQ(velq::test::nfe::schemaError(velq::test::nfe::readText(proc(101)), "procNFe_v4.00.xsd"), "");
        EXPECT_EQ(velq::test::nfe::xmlsecVerify(proc(101), "infNFe"), "");
        velq::test::nfe::keepArtifact(proc(101), std::string("send-") + c.name + "-nfe.xml");
    }
    for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;
}

// Turns every row into a test named after it, which lets one outcome be run alone by its name.
INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a saved invoice's document ----

// The sum of the numbers an XPath expression selects in the NF-e namespace, in cents.
long long centsOf(const std::string& xml, const std::string& path) {
    // Text that is not XML gives -1, and a path that selects nothing gives 0. An absent field and
    // a field of zero therefore look the same here; where presence matters, the tests read the
    // text instead.
    auto doc = velq::xml::parse(xml);
    if (!doc) return -1;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc.get());
    // XPath has no default namespace, so the document's elements are reached only through a
    // registered prefix: n:vNF finds what vNF would not.
    xmlXPathRegisterNs(ctx, BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx);
    long long cents = 0;
    if (r && r->nodesetval)
        for (int k = 0; k < r->nodesetval->nodeNr; ++k)
            cents += std::llround(velq::parseNumber(velq::xml::content(r->nodesetval->nodeTab[k])) * 100);
    // The values are already summed, so the result and its context can go. Both are released
    // before the parsed document, which doc frees when the function returns.
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    return cents;
}

// Takes one invoice through a lost answer, a re-sending, a rebuild and the authorisation. The key
// must stay the same all along: if the first request did reach the authority, a second one under
// another key would be a second document for the same number.
TEST_F(NfeSend, SavedInvoiceValidatesAddsUpAndKeepsItsKeyAcrossResendAndRebuild) {
    Item a;
    Item b;
    // Discount, reduced price and ST at once. The base is 100.00 - 5.00 = 95.00, so ICMS at 18 %
    // is 17.10 and IPI at 5 % is 4.75. The ST base is 95.00 with the 40 % margin, 133.00; its 18 %
    // is 23.94, less the 17.10 already charged leaves 6.84. PIS and COFINS are taken on the full
    // 100.00.
    b.product = "000002";
    b.quantity = 3;
    b.unit = 33.3333;
    b.total = 100.00;
    b.discount = 5.00;
    b.base = 95.00;
    b.icms = 17.10;
    b.ipi = 4.75;
    b.pis = 1.65;
    b.cofins = 7.60;
    b.cst = "10";
    b.stBase = 133.00;
    b.stRate = 18;
    b.st = 6.84;
    Item c;
    // A fraction of a unit whose amounts round: 0.125 × 7.99 is 0.99875, stored as 1.00, and 1.65
    // % of that is stored as 0.02.
    c.quantity = 0.125;
    c.unit = 7.99;
    c.total = 1.00;
    c.base = 1.00;
    c.icms = 0.18;
    c.ipi = 0.05;
    c.pis = 0.02;
    c.cofins = 0.08;
    insertInvoice(7, {a, b, c});
    // first try: no answer once the request left
    stub->script(7, {Mode::Hang, {Mode::Rejected}});
    // Nothing came back, yet the key is already stored and the status is 2, which the next lines
    // rely on.
    ASSERT_TRUE(send(7, 7));
    const std::string key = col201(7, "c201chav_");
    ASSERT_EQ(key.size(), 44u) << log();
    ASSERT_EQ(status(7), "2");
    // The eight digits of the random code follow state (2), year and month (4), CNPJ (14), model
    // (2), series (3), number (9) and emission type (1), which makes 35 characters. One check
    // digit comes after them.
    const std::string cnf = key.substr(35, 8);
    EXPECT_NE(cnf, "00000007");

    // the re-send asks first (the authority does not know it), then sends it with the same key
    stub->script(7, {Mode::Authorised, {Mode::Rejected, Mode::Authorised}});
    // The scripted refusal answers the question asked before the re-sending; the batch is then
    // accepted, and the remaining Authorised waits for the query at the end of the test.
    ASSERT_TRUE(send(7, 7));
    EXPECT_EQ(col201(7, "c201chav_"), key) << log();
    EXPECT_EQ(status(7), "2");
    EXPECT_NE(log().find("NF 000000007 re-enviada com sucesso."), std::string::npos) << log();
    // With a key in the transmission row, a rebuild takes its random code from there instead of
    // drawing one, so the whole key comes out equal.
    auto rebuilt = build(7);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->Ide_nNfe, key);
    EXPECT_EQ(rebuilt->Ide_cNF, cnf);

    // The signed document as it was kept on disk when sent; the signature is verified on the file
    // itself, since reading and rewriting it could change bytes that were signed.
    const std::string signedXml = velq::test::nfe::readText(xmlFolder / "Assinado" / (key + ".xml"));
    ASSERT_FALSE(signedXml.empty());
    EXPECT_EQ(velq::test::nfe::schemaError(signedXml, "nfe_v4.00.xsd"), "");
    EXPECT_EQ(velq::test::nfe::xmlsecVerify(xmlFolder / "Assinado" / (key + ".xml"), "infNFe"), "");
    velq::test::nfe::keepArtifact(xmlFolder / "Assinado" / (key + ".xml"), "send-saved-invoice.xml");
    // Each total of ICMSTot with the item field that must add up to it. The star stands for the
    // tax group, whose name changes with the item's tax code (ICMS00 for the first item, ICMS10
    // for the second). Note that the total vST gathers the items' vICMSST.
    const std::map<std::string, std::string> sums = {
        {"vProd", "n:prod/n:vProd"},         {"vDesc", "n:prod/n:vDesc"},
        {"vBC", "n:imposto/n:ICMS/*/n:vBC"}, {"vICMS", "n:imposto/n:ICMS/*/n:vICMS"},
        {"vBCST", "n:imposto/n:ICMS/*/n:vBCST"}, {"vST", "n:imposto/n:ICMS/*/n:vICMSST"},
        {"vIPI", "n:imposto/n:IPI/n:IPITrib/n:vIPI"}, {"vPIS", "n:imposto/n:PIS/*/n:vPIS"},
        {"vCOFINS", "n:imposto/n:COFINS/*/n:vCOFINS"}, {"vTotTrib", "n:imposto/n:vTotTrib"},
    };
    // Both sides are summed in whole cents, so the comparison is exact and free of floating-point
    // residue.
    for (const auto& [total, item] : sums)
        EXPECT_EQ(centsOf(signedXml, "//n:det/" + item), centsOf(signedXml, "//n:ICMSTot/n:" + total)) << total;
    // Goods 121.00, less the discount 5.00, plus ST 6.84 and IPI 5.80 (1.00 + 4.75 + 0.05), is
    // 128.64.
    EXPECT_EQ(centsOf(signedXml, "//n:ICMSTot/n:vNF"), 12864);
    // the remark's approximate taxes, shared by the items' values when their classes give no rates
    EXPECT_EQ(centsOf(signedXml, "//n:ICMSTot/n:vTotTrib"), 1234);
    // the IPI base is the value net of its discount, so base × rate is the stored tax
    EXPECT_EQ(centsOf(signedXml, "//n:det[@nItem='2']//n:IPITrib/n:vBC"), 9500);

    // Uses the last scripted answer and completes the cycle with the authorised file.
    ASSERT_TRUE(query(7));
    EXPECT_EQ(status(7), "3");
    EXPECT_EQ(velq::test::nfe::schemaError(velq::test::nfe::readText(proc(7)), "procNFe_v4.00.xsd"), "");
}

// Twenty invoices in one call, with a refusal, a time-out, a service that is down and one already
// authorised among them. None of these may stop the ones after it, nor lend its receipt or
// protocol to another invoice.
TEST_F(NfeSend, ARangeWithMixedOutcomesAndATimeOutSendsTheRest) {
    for (long n = 1; n <= 20; ++n) insertInvoice(n);
    // Invoice 7 is made to look authorised before the sending, in both tables. It must be passed
    // over with a message, and it is left out of the later checks on receipts and protocols
    // because its protocol was put in by hand.
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201auto_, c201prot_) VALUES ('0001', '1 ', '" + nine(7) +
         "', 'S', '135000000000001')");
    exec("UPDATE arq044 SET c044stat_ = 3 WHERE c044nume_ = '" + nine(7) + "'");
    stub->script(5, {Mode::Rejected, {}});
    stub->script(9, {Mode::Hang, {Mode::Authorised}});
    stub->script(13, {Mode::ServiceDown, {}});
    stub->script(16, {Mode::Authorised, {Mode::InProcess}});
    ASSERT_TRUE(send(1, 20));
    // Taken before the queries, so the lines looked for can only come from the sending.
    const std::string l = log();
    EXPECT_NE(l.find("NF 000000007 já autorizada. "), std::string::npos) << l;
    EXPECT_NE(l.find("NF 000000005 Falha: 213"), std::string::npos) << l;
    EXPECT_NE(l.find("NF 000000013 Falha: 108"), std::string::npos) << l;
    EXPECT_NE(l.find("NF 000000009 Falha:"), std::string::npos) << l;
    std::set<std::string> receipts;
    for (long n = 1; n <= 20; ++n) {
        if (n == 7) continue;
        SCOPED_TRACE(n);
        // Refused at the batch or met by a service that is down: back to, or still at, status 1
        // and no transmission row, so they can be sent again.
        if (n == 5 || n == 13) {
            EXPECT_EQ(status(n), "1");
            EXPECT_EQ(col201(n, "c201auto_"), "<none>");
            continue;
        }
        EXPECT_EQ(status(n), "2");
        // The time-out counts as sent but has no receipt, so it must not enter the set of
        // receipts.
        if (n == 9) {
            EXPECT_EQ(col201(n, "c201mens_"), "Sem resposta da SEFAZ. Consulte a nota.");
            continue;
        }
        EXPECT_NE(l.find("NF " + nine(n) + " enviada com sucesso."), std::string::npos);
        // A set drops repeats, so its size afterwards shows whether two invoices were given the
        // same receipt.
        receipts.insert(col201(n, "c201reci_"));
    }
    // Twenty less the authorised 7, the refused 5, the undelivered 13 and the unanswered 9.
    EXPECT_EQ(receipts.size(), 16u);   // a receipt of its own for every batch

    // All the invoices with status 2 go in one list, among them number 9 with an empty receipt,
    // which is queried by its key while the others go by receipt.
    std::vector<NfeQueryEntry> list;
    for (long n = 1; n <= 20; ++n)
        if (status(n) == "2") {
            const std::string key = col201(n, "c201chav_");
            list.push_back({(xmlFolder / "Danfe" / (key + ".xml")).string(), kSeries, nine(n), key, col201(n, "c201reci_")});
        }
    ASSERT_TRUE(ZTCONSULTARNFE400(list));
    for (long n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        // Number 16 is still in process and stays at 2. Number 9 is authorised by its key, like
        // the rest; number 7 was at 3 from the start.
        const char* expected = n == 5 || n == 13 ? "1" : n == 16 ? "2" : "3";
        EXPECT_EQ(status(n), expected);
        if (std::string(expected) == "3" && n != 7) {
            EXPECT_EQ(col201(n, "c201prot_"), stub->protocolOf(col201(n, "c201chav_")));
            std::error_code ec;
            EXPECT_TRUE(fs::is_regular_file(proc(n), ec));
        }
    }
    // the protocols are the keys' own: no invoice took another's
    std::set<std::string> protocols;
    for (long n = 1; n <= 20; ++n)
        if (status(n) == "3" && n != 7) protocols.insert(col201(n, "c201prot_"));
    // Twenty less 5, 13, 16 and the hand-made 7. The number equals that of the receipts, but the
    // invoices differ: 9 has come in and 16 has gone out.
    EXPECT_EQ(protocols.size(), 16u);
}

// ---- the item columns and members ----

struct ColumnCase {
    const char* name;
    // Several statements may be given, separated by a semicolon and a blank. The test cuts the
    // text at that pair, so it must not occur within a value; 'Pedido 12;Entrega' is free of it.
    std::string setup;                         // SQL run after the invoice is saved
    // Column numbers count from 1. "~" demands that the column be absent, whereas an empty string
    // demands that it be there and empty, as column 28 for CST 90.
    std::map<int, std::string> columns;        // item 1's columns ("~": absent)
    // Fields of the document outside its items, by the names listed in the test's own map.
    std::map<std::string, std::string> members;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

// One test for each case, each with its own database, so the updates of a case do not reach the
// next.
class Columns : public NfeSend, public ::testing::WithParamInterface<ColumnCase> {};

const ColumnCase kColumns[] = {
    {"plain_sale", "", {{1, "000001"}, {3, "Pedido 12;Entrega no portão"}, {12, "84818099"}, {14, "5102"}, {22, "0.0000"}, {34, "20.00"}, {38, "~"}, {39, "~"}, {43, "0100100"}, {81, "12.34"}},
     {{"Ide_idDest", "1"}, {"total_vTotTrib", "12.34"}, {"trans_pesoB", "12.350"}, {"trans_pesoL", "11.500"}, {"trans_qVol", "2"}, {"Ide_serie", "1"}, {"Ide_nNF", "31"},
      {"infAdic_InfCpl", "Pedido 12;Entrega no portão;Valor aproximado de tributos R$ 12,34 (1,50%) Fonte: IBPT."},
      {"dest_nome", "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"}, {"dest_ie", "555666777888"}, {"emit_ie", "111222333444"},
      {"emit_nome", "EMPRESA D'OESTE LTDA"}, {"emit_fant", "D'OESTE"}}},
    {"reduced_base_and_st_with_mva", "UPDATE arq071 SET c071trib_ = 'S'; UPDATE arq030 SET c030calc_ = '1' WHERE c030codi_ = '000002'; UPDATE arq045 SET c045prod_ = '000002', c045csticms_ = '70', c045bicms_ = 16.20, c045vicms_ = 2.92, c045bicmsst_ = 30, c045picmsst_ = 18, c045vicmsst_ = 1.80, c045vdes_ = 2",
     {{22, "10.0000"}, {38, "4"}, {39, "~"}, {40, "30.00"}, {41, "18.0000"}, {42, "1.80"}, {44, "40.0000"}, {34, "18.00"}, {3, "Pedido 12;Entrega no portão"}}, {}},
    {"no_ipi_rate", "UPDATE arq045 SET c045pipi_ = 0", {{34, "0"}, {35, "0.0000"}, {37, "999"}}, {}},
    {"cst_90", "UPDATE arq045 SET c045csticms_ = '90'", {{28, ""}, {29, "0"}}, {}},
    {"consumer_difference", "UPDATE arq040 SET c040esta_ = 'RJ', c040cida_ = '000002', c040cnpj_ = '', c040cpf_ = '12345678909', c040insc_ = '', c040cicm_ = '9', c040obje_ = 1; UPDATE arq045 SET c045cfop_ = '6102', c045bides_ = 20, c045pides_ = 18, c045pfcp_ = 2, c045picms_ = 12, c045vidif_ = 1.20, c045vfcpt_ = 0.40; UPDATE arq044 SET c044cfop_ = '6102', c044vidif_ = 1.20, c044vfcpt_ = 0.40",
     {{70, "20.00"}, {71, "2.0000"}, {72, "18.0000"}, {73, "12.00"}, {74, "100.0000"}, {75, "0.40"}, {76, "1.20"}, {77, "0.00"}},
     {{"total_vICMSUFRemet", "0.00"}, {"total_vICMSUFDest", "1.20"}, {"total_vFCPUFDest", "0.40"}, {"total_vFCP", "0.00"}}},
    // to a contributor of another state the FCP is the ICMS group's, and its total vFCP's alone
    {"interstate_fcp_to_a_contributor", "UPDATE arq044 SET c044cfop_ = '6102', c044vfcpt_ = 0.40; UPDATE arq045 SET c045cfop_ = '6102', c045bides_ = 20, c045pfcp_ = 2, c045vfcpt_ = 0.40",
     {{14, "6102"}, {75, "0.40"}}, {{"Ide_idDest", "2"}, {"total_vFCP", "0.40"}, {"total_vFCPUFDest", "0"}}},
    {"second_purpose", "UPDATE arq044 SET c044fina_ = 2, c044tprefe_ = 1, c044nfrefe_ = '35250311222333000181550010000001231010001230'",
     {{38, "0"}, {39, "0.0000"}, {40, "0"}, {44, "0"}, {43, "~"}}, {{"NFRef_RefNfe", "35250311222333000181550010000001231010001230"}, {"Ide_finNFe", "2"}}},
    {"paper_invoice_referenced_zero_padded",
     "UPDATE arq044 SET c044fina_ = 2, c044tprefe_ = 2, c044ufrefe_ = 'SP', c044amrefe_ = '032025', c044morefe_ = '01', c044serefe_ = '001', c044nurefe_ = '000456', c044cnrefe_ = '11444777000161', c044ierefe_ = '555666777888'",
     {}, {{"NFRef_serie", "1"}, {"NFRef_nNf", "456"}, {"NFRef_mod", "01"}, {"Ide_finNFe", "2"}}},
    {"interstate_and_summer_time", "UPDATE arq044 SET c044cfop_ = '6102'; UPDATE arq045 SET c045cfop_ = '6102'; UPDATE arq200 SET c200hvera_ = 'S'",
     {{14, "6102"}}, {{"Ide_idDest", "2"}}},
    {"item_remark_blank_uses_description", "UPDATE arq044 SET c044obsit_ = '\\r\\n'; UPDATE arq044 SET c044memo_ = ''",
     {{3, "VÁLVULA ESFÉRICA  REF-1"}}, {{"infAdic_InfCpl", "Valor aproximado de tributos R$ 12,34 (1,50%) Fonte: IBPT."}}},
    // the remark's figure is the amount whole at any size, never asterisks
    {"approximate_taxes_above_ten_million", "UPDATE arq044 SET c044vptr_ = 436681233.18",
     {}, {{"infAdic_InfCpl", "Pedido 12;Entrega no portão;Valor aproximado de tributos R$ 436.681.233,18 (1,50%) Fonte: IBPT."}}},
};

// Builds the document without sending it and compares item columns, header fields, date and key
// with the saved rows.
TEST_P(Columns, ComeFromTheSavedInvoice) {
    const ColumnCase& c = GetParam();
    insertInvoice(31);
    // The item remark, expected in column 3 with its line break as a semicolon. It is set before
    // the case's own statements, so a case can replace it.
    exec("UPDATE arq044 SET c044obsit_ = 'Pedido 12\\r\\nEntrega no portão'");
    if (!c.setup.empty()) {
        size_t from = 0;
        // One statement goes to exec at a time. When no separator is left, substr takes the
        // remainder and from jumps to the end, which closes the loop; otherwise the two separator
        // characters are stepped over.
        while (from < c.setup.size()) {
            size_t end = c.setup.find("; ", from);
            exec(c.setup.substr(from, end == std::string::npos ? std::string::npos : end - from));
            from = end == std::string::npos ? c.setup.size() : end + 2;
        }
    }
    auto n = build(31);
    ASSERT_TRUE(n) << log();
    ASSERT_EQ(n->aItens.size(), 1u);
    // The invoice has a single item, so its row is the one all the column numbers refer to.
    const ZtNFe400::Row& row = n->aItens[0];
    for (const auto& [col, value] : c.columns) {
        // A row may be shorter than the highest column, so the length is tested before the cell is
        // read. A nil cell counts as absent too.
        const bool present = static_cast<size_t>(col) <= row.size() && !row[col - 1].isNil();
        if (value == "~") EXPECT_FALSE(present) << "column " << col << " = " << (present ? row[col - 1].toString() : "");
        else if (!present) ADD_FAILURE() << "column " << col << " absent";
        else EXPECT_EQ(row[col - 1].text(), value) << "column " << col;
    }
    // Gives the document's fields by name, so the cases can be plain data. A field used by a new
    // case has to be added here: at() throws for a name that is not in the map.
    const std::map<std::string, std::string> members = {
        {"Ide_idDest", n->Ide_idDest}, {"trans_pesoB", n->trans_pesoB}, {"trans_pesoL", n->trans_pesoL},
        {"trans_qVol", n->trans_qVol}, {"Ide_serie", n->Ide_serie}, {"Ide_nNF", n->Ide_nNF},
        {"infAdic_InfCpl", n->infAdic_InfCpl}, {"dest_nome", n->dest_nome}, {"dest_ie", n->dest_ie},
        {"emit_ie", n->emit_ie}, {"total_vICMSUFRemet", n->total_vICMSUFRemet},
        {"total_vICMSUFDest", n->total_vICMSUFDest}, {"total_vFCPUFDest", n->total_vFCPUFDest},
        {"NFRef_RefNfe", n->NFRef_RefNfe}, {"Ide_finNFe", n->Ide_finNFe},
        {"emit_nome", n->emit_nome}, {"emit_fant", n->emit_fant},
        {"NFRef_serie", n->NFRef_serie}, {"NFRef_nNf", n->NFRef_nNf}, {"NFRef_mod", n->NFRef_mod},
        {"total_vFCP", n->total_vFCP}, {"total_vTotTrib", n->total_vTotTrib},
    };
    for (const auto& [name, value] : c.members) EXPECT_EQ(members.at(name), value) << name;
    // The branch is at UTC -3; the case with summer time moves it one hour, to -02:00.
    const std::string offset = std::string(c.name) == "interstate_and_summer_time" ? "-02:00" : "-03:00";
    // The offset is the last six characters, and the date with its T the first eleven.
    EXPECT_EQ(n->Ide_dhEmi.substr(n->Ide_dhEmi.size() - 6), offset);
    EXPECT_EQ(n->Ide_dhEmi.substr(0, 11), velq::Date::today().toISO() + "T");
    // the key is the invoice's: state, year and month, CNPJ, model, series, number, emission type
    const std::string key = n->Ide_nNfe;
    ASSERT_EQ(key.size(), 44u);
    EXPECT_TRUE(velq::nfe::keyDigitOk(key));
    EXPECT_EQ(key.substr(0, 2), "35");
    // Year and month with two digits each, taken from the date after the century.
    EXPECT_EQ(key.substr(2, 4), velq::Date::today().toYMD().substr(2, 4));
    EXPECT_EQ(key.substr(6, 14), TestPki::get().cnpj);
    // Model 55, series 001 and number 000000031 run together.
    EXPECT_EQ(key.substr(20, 14), "55001000000031");
    EXPECT_EQ(key.substr(34, 1), "1");
    // The code in the key and the field sent on its own must be equal, as both stand for the same
    // draw.
    EXPECT_EQ(key.substr(35, 8), n->Ide_cNF);
}

// The case's name becomes the test's name, so it is bound to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Columns, ::testing::ValuesIn(kColumns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- every kind of item the invoice form makes, through the sending ----

// One kind of invoice item, sent alone: the item as the form saves it, what the registers hold
// before it is saved (the branch's regime, the product, the customer) and what the saved invoice
// carries besides (its number stands for %N).
struct ItemKind {
    const char* name;
    // Starts from the default Item and alters only what makes this kind different.
    std::function<void(Item&)> item;
    // Run before the invoice is saved.
    std::vector<std::string> registers;
    // Run after the invoice is saved, since these update its header. Each must contain %N, and
    // only the first one is replaced.
    std::vector<std::string> invoice;
};

void PrintTo(const ItemKind& k, std::ostream* os) { *os << k.name; }

// Base, rate and amount go to zero together: a base left without a tax would enter the header's
// totals.
void untaxed(Item& i) { i.base = i.icms = i.icmsRate = 0; }
// ST on a base of 30.00 at 18 % is 5.40; less the 3.60 of the item's own ICMS it leaves 1.80.
void withSt(Item& i) {
    i.stBase = 30;
    i.stRate = 18;
    i.st = 1.80;
}
// Makes the change for an ICMS code. With taxed false the ICMS amounts are cleared, and with st
// true an ST charge is added; a code such as 10 without st is the case of a substitution that was
// not worked out. The returned function keeps the code as a pointer, which holds because string
// literals are passed.
std::function<void(Item&)> cst(const char* code, bool taxed = true, bool st = false) {
    return [=](Item& i) {
        i.cst = code;
        if (!taxed) untaxed(i);
        if (st) withSt(i);
    };
}
// the product whose base the register reduces by 10 %, with its ST by a margin of 40 %
std::function<void(Item&)> reduced(const char* code, bool st) {
    // 20.00 less 10 % is a base of 18.00, and 18 % of it is 3.24. The product changes as well,
    // because the percentage of reduction is read from its register and must agree with the base.
    return [=](Item& i) {
        i.product = "000002";
        i.cst = code;
        i.base = 18;
        i.icms = 3.24;
        if (st) withSt(i);
    };
}
// An untaxed code loses both rate and amount, so the item has no IPI to add to the invoice's
// value.
std::function<void(Item&)> ipi(const char* code, bool taxed) {
    return [=](Item& i) {
        i.cstIpi = code;
        if (!taxed) i.ipiRate = i.ipi = 0;
    };
}
// The two contributions get the same code and are cleared together; their rates stay as
// insertInvoice writes them.
std::function<void(Item&)> pisCofins(const char* code, bool taxed) {
    return [=](Item& i) {
        i.cstPis = i.cstCofins = code;
        if (!taxed) i.pis = i.cofins = 0;
    };
}
// Ends inside an open SQL quote: the user appends the CSOSN and the closing quote, as in "101'".
// Regime 1 is the one under which the CSOSN counts.
const char* const kSimples = "UPDATE arq200 SET c200creg_ = '1', c200csit_ = '";
// Ends just before the purpose's value. The user appends the purpose (2 complementary, 3
// adjustment, 4 return) and the WHERE clause with %N.
const char* const kReference =
    "UPDATE arq044 SET c044tprefe_ = 1, c044nfrefe_ = '35250311222333000181550010000001231010001230', c044fina_ = ";
// Turns the customer into a person in RJ: CPF in place of CNPJ, no registration, indicator 9, and
// c040obje_ 1, which the document shows as final consumer. State, city and postal code change
// together to stay consistent.
const char* const kConsumerInRio =
    "UPDATE arq040 SET c040esta_ = 'RJ', c040cida_ = '000002', c040cep_ = '20010-000', c040cnpj_ = '', "
    "c040cpf_ = '12345678909', c040insc_ = '', c040cicm_ = '9', c040obje_ = 1";
// a sale at 12 % to a consumer of RJ, whose internal rate is 18 % and FCP 2 %: the difference
// (6 % of 20.00) and the FCP (2 %) are the destination's
void difal(Item& i) {
    i.cfop = "6102";
    // 12 % of 20.00 is the 2.40 below, the part that stays with the state of origin.
    i.icmsRate = 12;
    i.icms = 2.40;
    i.difBase = 20;
    i.dif = 1.20;
    i.fcp = 0.40;
}

// One row for each tax code, modality, origin, purpose, destination and regime covered. The names
// say "not worked out" where the code implies ST but the item carries none; such items must still
// give a valid document. In the rows for the simplified regime the item keeps an ordinary ICMS
// code, or its default, and the branch's CSOSN decides what is sent, helped by the ST the item
// charges.
const ItemKind kItemKinds[] = {
    {"icms00", cst("00"), {}, {}},
    {"icms10_st", cst("10", true, true), {}, {}},
    {"icms10_st_not_worked_out", cst("10"), {}, {}},
    {"icms20", reduced("20", false), {}, {}},
    {"icms30_st", cst("30", false, true), {}, {}},
    {"icms30_st_not_worked_out", cst("30", false), {}, {}},
    {"icms40", cst("40", false), {}, {}},
    {"icms41", cst("41", false), {}, {}},
    {"icms50", cst("50", false), {}, {}},
    {"icms51", cst("51"), {}, {}},
    {"icms60", cst("60", false), {}, {}},
    {"icms70_st", reduced("70", true), {}, {}},
    {"icms70_st_not_worked_out", reduced("70", false), {}, {}},
    {"icms90", cst("90"), {}, {}},
    {"icms90_st", cst("90", true, true), {}, {}},
    {"st_modality_1", cst("10", true, true), {"UPDATE arq030 SET c030modbcst_ = '1' WHERE c030codi_ = '000001'"}, {}},
    {"st_modality_2", cst("10", true, true), {"UPDATE arq030 SET c030modbcst_ = '2' WHERE c030codi_ = '000001'"}, {}},
    {"st_modality_3", cst("10", true, true), {"UPDATE arq030 SET c030modbcst_ = '3' WHERE c030codi_ = '000001'"}, {}},
    {"st_modality_5", cst("10", true, true), {"UPDATE arq030 SET c030modbcst_ = '5' WHERE c030codi_ = '000001'"}, {}},
    {"origin_1", [](Item& i) { i.origin = "1"; }, {}, {}},
    {"origin_2", [](Item& i) { i.origin = "2"; }, {}, {}},
    {"ipi51", ipi("51", false), {}, {}},
    {"ipi52", ipi("52", false), {}, {}},
    {"ipi53", ipi("53", false), {}, {}},
    {"ipi54", ipi("54", false), {}, {}},
    {"ipi55", ipi("55", false), {}, {}},
    {"ipi99", ipi("99", true), {}, {}},
    {"pis_cofins02", pisCofins("02", true), {}, {}},
    {"pis_cofins03", pisCofins("03", true), {}, {}},
    {"pis_cofins04", pisCofins("04", false), {}, {}},
    {"pis_cofins06", pisCofins("06", false), {}, {}},
    {"pis_cofins07", pisCofins("07", false), {}, {}},
    {"pis_cofins08", pisCofins("08", false), {}, {}},
    {"pis_cofins09", pisCofins("09", false), {}, {}},
    {"pis_cofins49", pisCofins("49", true), {}, {}},
    {"pis_cofins50", pisCofins("50", true), {}, {}},
    {"pis_cofins70", pisCofins("70", false), {}, {}},
    {"pis_cofins99", pisCofins("99", true), {}, {}},
    {"fractional_quantity", [](Item& i) {
         // 0.125 × 7.99 is 0.99875, rounded to 1.00, and the taxes follow from that.
         i.quantity = 0.125;
         i.unit = 7.99;
         i.total = i.base = 1.00;
         i.icms = 0.18;
         i.ipi = 0.05;
         i.pis = 0.02;
         i.cofins = 0.08;
     }, {}, {}},
    {"price_of_four_decimals", [](Item& i) {
         // 3 × 33.3333 is 99.9999, so the stored total of 100.00 differs from quantity times price
         // by a fraction of a cent.
         i.quantity = 3;
         i.unit = 33.3333;
         i.total = i.base = 100.00;
         i.icms = 18.00;
         i.ipi = 5.00;
         i.pis = 1.65;
         i.cofins = 7.60;
     }, {}, {}},
    {"complementary", cst("10", true, true), {}, {std::string(kReference) + "2 WHERE c044nume_ = '%N'"}},
    {"adjustment", cst("00"), {}, {std::string(kReference) + "3 WHERE c044nume_ = '%N'"}},
    {"return", cst("10", true, true), {}, {std::string(kReference) + "4 WHERE c044nume_ = '%N'"}},
    {"interstate_to_a_contributor", [](Item& i) {
         // Only the FCP is charged here. The difference stays at zero because the customer remains
         // a contributor, for whom the destination's group does not apply.
         i.cfop = "6102";
         i.icmsRate = 12;
         i.icms = 2.40;
         i.difBase = 20;
         i.fcp = 0.40;
     }, {"UPDATE arq040 SET c040esta_ = 'RJ', c040cida_ = '000002', c040cep_ = '20010-000'"}, {}},
    {"interstate_to_a_consumer", difal, {kConsumerInRio}, {}},
    {"interstate_to_a_consumer_at_7", [](Item& i) {
         // Starts from the sale at 12 % and lowers the rate: 7 % of 20.00 is 1.40, and the
         // difference to 18 % is 11 %, or 2.20. The FCP does not change.
         difal(i);
         i.icmsRate = 7;
         i.icms = 1.40;
         i.dif = 2.20;
     }, {kConsumerInRio}, {}},
    {"export", [](Item& i) {
         // Two of the changes above are made and applied at once to the same item: 41 clears the
         // ICMS and 54 the IPI. The registers that follow give the customer a foreign city and
         // country and clear the documents a foreign buyer does not have.
         i.cfop = "7102";
         cst("41", false)(i);
         ipi("54", false)(i);
     },
     {"INSERT INTO arq151 (c151codi_, c151nome_, c151ibge_, c151bacen_) VALUES ('000249', 'ESTADOS UNIDOS', '249', 2496)",
      "INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_, c150cpais_) VALUES "
      "('000009', 'NEW YORK', 'EX', '9999999', '000249')",
      "INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071csit_) VALUES "
      "('0001', '7102', '7.102', 'VENDA PARA O EXTERIOR', '')",
      "UPDATE arq040 SET c040esta_ = 'EX', c040cida_ = '000009', c040cep_ = '', c040cnpj_ = '', c040cpf_ = '', "
      "c040insc_ = '', c040cicm_ = '9', c040fone_ = ''"},
     {"UPDATE arq044 SET c044ufemb_ = 'SP', c044lemb_ = 'PORTO DE SANTOS' WHERE c044nume_ = '%N'"}},
    {"simples101", untaxed, {std::string(kSimples) + "101'"}, {}},
    {"simples102", untaxed, {std::string(kSimples) + "102'"}, {}},
    {"simples103", untaxed, {std::string(kSimples) + "103'"}, {}},
    {"simples300", untaxed, {std::string(kSimples) + "300'"}, {}},
    {"simples400", untaxed, {std::string(kSimples) + "400'"}, {}},
    {"simples500", untaxed, {std::string(kSimples) + "500'"}, {}},
    {"simples201_st", cst("10", false, true), {std::string(kSimples) + "101'"}, {}},
    {"simples202_st", cst("10", false, true), {std::string(kSimples) + "102'"}, {}},
    {"simples203_st", cst("10", false, true), {std::string(kSimples) + "103'"}, {}},
    {"simples900", cst("90"), {std::string(kSimples) + "900'"}, {}},
    {"simples900_st", cst("90", true, true), {std::string(kSimples) + "900'"}, {}},
    {"simples900_return", cst("90"), {std::string(kSimples) + "900'"}, {std::string(kReference) + "4 WHERE c044nume_ = '%N'"}},
};

// Runs each kind alone, so an invalid document points to a single code.
class ItemKinds : public NfeSend, public ::testing::WithParamInterface<ItemKind> {};

// Every kind of item the invoice form makes is sent as the layout takes it: each enumerated code
// and each number in its decimal form, the document valid against the official schema as it leaves
// the program and as the authority's stand-in receives it.
TEST_P(ItemKinds, AreSentInTheLayoutsForms) {
    const ItemKind& k = GetParam();
    // Regime, product and customer are set before the invoice exists, in the order a user would
    // meet them.
    for (const std::string& sql : k.registers) exec(sql);
    Item it;
    k.item(it);
    insertInvoice(91, {it});
    // Copied by value, because the placeholder is replaced in the text and the table must stay as
    // it is.
    for (std::string sql : k.invoice) {
        sql.replace(sql.find("%N"), 2, nine(91));
        exec(sql);
    }
    ASSERT_TRUE(send(91, 91)) << log();
    EXPECT_EQ(status(91), "2") << log();
    EXPECT_NE(log().find("NF 000000091 enviada com sucesso."), std::string::npos) << log();
    // The key in the file name is known only after the sending, from the transmission row.
    const fs::path signedFile = xmlFolder / "Assinado" / (col201(91, "c201chav_") + ".xml");
    const std::string sent = velq::test::nfe::readText(signedFile);
    ASSERT_FALSE(sent.empty()) << log();
    EXPECT_EQ(velq::test::nfe::schemaError(sent, "nfe_v4.00.xsd"), "");
    velq::test::nfe::keepArtifact(signedFile, std::string("kind-") + k.name + ".xml");
    // Demanded before the loop, which would pass without checking anything if no request had
    // arrived.
    ASSERT_FALSE(stub->requests().empty());
    for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;
}

INSTANTIATE_TEST_SUITE_P(Table, ItemKinds, ::testing::ValuesIn(kItemKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The usual sale of a shop on the internet: a consumer of another state, with a CPF and no state
// registration, buys at the interstate rate of 12 %; the destination state's difference and its FCP
// go with the item and the totals, and the invoice is authorised.
TEST_F(NfeSend, AnInterstateSaleToAConsumerIsSentAndAuthorised) {
    // The customer is changed before the invoice is saved, and difal gives the item amounts that
    // match a consumer in RJ.
    exec(kConsumerInRio);
    Item it;
    difal(it);
    insertInvoice(92, {it});
    stub->script(92, {Mode::Authorised, {Mode::Authorised}});
    ASSERT_TRUE(send(92, 92)) << log();
    // ASSERT, since a query makes sense only for an invoice that was accepted.
    ASSERT_EQ(status(92), "2") << log();
    ASSERT_TRUE(query(92));
    EXPECT_EQ(status(92), "3") << log();
    EXPECT_EQ(col201(92, "c201auto_"), "S");
    const std::string key = col201(92, "c201chav_");
    const std::string sent = velq::test::nfe::readText(xmlFolder / "Assinado" / (key + ".xml"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(velq::test::nfe::schemaError(sent, "nfe_v4.00.xsd"), "");
    EXPECT_EQ(velq::test::nfe::schemaError(velq::test::nfe::readText(proc(92)), "procNFe_v4.00.xsd"), "");
    velq::test::nfe::keepArtifact(proc(92), "send-interstate-consumer-nfe.xml");
    for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;
    auto doc = velq::xml::parse(sent);
    ASSERT_TRUE(doc);
    // Between here and the release at the end there are only EXPECT checks: an ASSERT would leave
    // the test before the context is freed.
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc.get());
    xmlXPathRegisterNs(ctx, BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    auto text = [&](const std::string& path) {
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx);
        std::string v = r && r->nodesetval && r->nodesetval->nodeNr > 0 ? velq::xml::content(r->nodesetval->nodeTab[0])
                                                                         : "<none>";
        xmlXPathFreeObject(r);
        return v;
    };
    // For a consumer the FCP sits in ICMSUFDest and in vFCPUFDest; the ICMS group has no vFCP and
    // the total vFCP is 0.00. The whole difference belongs to the destination: 100 % in
    // pICMSInterPart, 1.20 to it and 0.00 to the state of origin. The number of decimals is
    // checked too, two for pICMSInter against four for the other rates.
    const std::map<std::string, std::string> expected = {
        {"//n:ide/n:idDest", "2"},
        {"//n:ide/n:indFinal", "1"},
        {"//n:dest/n:CPF", "12345678909"},
        {"//n:dest/n:indIEDest", "9"},
        {"//n:dest/n:IE", "<none>"},
        {"//n:dest/n:enderDest/n:UF", "RJ"},
        {"//n:det/n:prod/n:CFOP", "6102"},
        {"//n:ICMS00/n:pICMS", "12.0000"},
        {"//n:ICMS00/n:vFCP", "<none>"},
        {"//n:ICMSUFDest/n:vBCUFDest", "20.00"},
        {"//n:ICMSUFDest/n:pFCPUFDest", "2.0000"},
        {"//n:ICMSUFDest/n:pICMSUFDest", "18.0000"},
        {"//n:ICMSUFDest/n:pICMSInter", "12.00"},
        {"//n:ICMSUFDest/n:pICMSInterPart", "100.0000"},
        {"//n:ICMSUFDest/n:vFCPUFDest", "0.40"},
        {"//n:ICMSUFDest/n:vICMSUFDest", "1.20"},
        {"//n:ICMSUFDest/n:vICMSUFRemet", "0.00"},
        {"//n:ICMSTot/n:vFCPUFDest", "0.40"},
        {"//n:ICMSTot/n:vICMSUFDest", "1.20"},
        {"//n:ICMSTot/n:vICMSUFRemet", "0.00"},
        {"//n:ICMSTot/n:vFCP", "0.00"},
    };
    for (const auto& [path, value] : expected) EXPECT_EQ(text(path), value) << path;
    xmlXPathFreeContext(ctx);
}

// An interstate rate outside the layout's list (the state's internal rate registered as its
// interstate rate by mistake) stops the invoice before it is signed, naming the item; nothing
// leaves.
TEST_F(NfeSend, AnInterstateRateOutsideTheListStopsTheInvoiceNamingTheItem) {
    exec(kConsumerInRio);
    // The rate comes from the state's register, not from the item, whose 12 % is left as it was;
    // the message must show the 18.00 found there.
    exec("UPDATE arq128 SET c128icms_ = 18 WHERE c128codi_ = 'RJ'");
    Item it;
    difal(it);
    insertInvoice(93, {it});
    // An invoice stopped before sending does not make the call itself fail.
    ASSERT_TRUE(send(93, 93));
    EXPECT_NE(log().find("NF 000000093 Falha: Item 1 (000001): alíquota interestadual do ICMS (pICMSInter) \"18.00\" "
                         "inválida; o leiaute aceita 4.00, 7.00 ou 12.00."),
              std::string::npos)
        << log();
    EXPECT_EQ(status(93), "1");
    EXPECT_TRUE(stub->requests().empty());
    std::error_code ec;
    // The folder may not exist yet or may exist without files; both mean that nothing was signed.
    EXPECT_FALSE(fs::exists(xmlFolder / "Assinado", ec) && !fs::is_empty(xmlFolder / "Assinado", ec));
}

// The invoice form refuses a referenced invoice numbered all zeros, which no invoice carries; a
// number with leading zeros, as paper invoices print it, is taken.
TEST_F(NfeSend, AReferencedInvoiceNumberOfZerosIsRefusedInTheForm) {
    struct Case {
        // Type 2 is a paper invoice and type 3 a rural producer's. The type decides the wording of
        // the message and the model set below.
        int type;
        const char* number;
        const char* refused;   // nullptr: no line about the number
    } cases[] = {
        {2, "000000000", "O número da NF referenciada não pode ser zero !\r\n"},
        {2, "0", "O número da NF referenciada não pode ser zero !\r\n"},
        {2, "000000456", nullptr},
        {3, "000000000", "O número da NF de produtor rural referenciada não pode ser zero !\r\n"},
        {3, "000000789", nullptr},
        {2, "", "O número da NF referenciada deve ser preenchido !\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.number);
        // A draft in memory, with the other reference fields filled, handed straight to the form's
        // checks.
        InvoiceDraft d;
        d.c044seri_ = "1";
        d.c044fina_ = 2;
        d.c044tprefe_ = c.type;
        d.c044ufrefe_ = "SP";
        d.c044amrefe_ = "032025";
        d.c044morefe_ = c.type == 2 ? "01" : "04";
        d.c044serefe_ = "001";
        d.c044nurefe_ = c.number;
        d.c044ierefe_ = "555666777888";
        d.c044cnrefe_ = "11444777000161";
        const std::vector<std::string> problems = invoiceHeaderProblems(d);
        // Counts the lines about the number and leaves other problems aside, so the case does not
        // depend on what else the form may ask for.
        int aboutNumber = 0;
        for (const std::string& p : problems)
            if (p.find("número da NF") != std::string::npos) {
                ++aboutNumber;
                // For a number that should be accepted the expected text is empty, so any line
                // about it fails here and again in the count below. An empty number has its own
                // message, different from the one for zeros.
                EXPECT_EQ(p, c.refused ? c.refused : "");
            }
        // Exactly one line for a refused number: zeros must not bring the message for an empty
        // field as well.
        EXPECT_EQ(aboutNumber, c.refused ? 1 : 0);
    }
}

// Under the simplified regime the CSOSN sent follows the ST the invoice worked out for the item, so
// the document's items add up to its totals and the authority takes it; a code with no ST group
// does not send an item that charges ST.
TEST_F(NfeSend, SimplesNacionalItemsGoInTheCsosnGroupOfTheirSubstitution) {
    struct Case {
        const char* branch;   // the branch's default CSOSN
        const char* nature;   // the header nature's CSOSN (empty: the branch's)
        bool st;              // the item charges ST
        const char* group;    // ICMS group sent (nullptr: the invoice is not sent)
        const char* csosn;    // its CSOSN, or the beginning of the error
    };
    // The first three show a code gaining its counterpart with ST: 101 to 201, 102 to 202, 103 to
    // 203, the last sent within the group ICMSSN202. The next two go the other way: 201 and 202
    // without ST become 101 and 102. The nature's code comes before the branch's. 900 serves with
    // ST as it is, and 400 and 500 have no such counterpart and stop the invoice.
    const Case cases[] = {
        {"101", "", true, "ICMSSN201", "201"},
        {"102", "", true, "ICMSSN202", "202"},
        {"103", "", true, "ICMSSN202", "203"},
        {"102", "201", false, "ICMSSN101", "101"},
        {"101", "202", false, "ICMSSN102", "102"},
        {"102", "", false, "ICMSSN102", "102"},
        {"102", "202", true, "ICMSSN202", "202"},
        {"101", "900", true, "ICMSSN900", "900"},
        {"101", "400", true, nullptr, "Item 001 (000001): o CSOSN 400 não tem substituição tributária"},
        {"101", "500", true, nullptr, "Item 001 (000001): o CSOSN 500 não tem substituição tributária"},
    };
    long n = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.branch) + "/" + c.nature + (c.st ? " with ST" : " without ST"));
        ++n;
        // Both the branch's and the nature's codes are written for every case, an empty nature
        // included, so nothing is left over from the case before.
        exec(std::string("UPDATE arq200 SET c200creg_ = '1', c200csit_ = '") + c.branch + "'");
        exec(std::string("UPDATE arq071 SET c071csit_ = '") + c.nature + "' WHERE c071codi_ = '5102'");
        Item it;
        if (c.st) {
            // ICMS base and amount stay as in the default item; what makes the CSOSN change is the
            // ST charged.
            it.cst = "10";
            it.stBase = 30;
            it.stRate = 18;
            it.st = 1.80;
        }
        insertInvoice(n, {it});
        // Such an invoice is only built, not sent. The reason is checked as a prefix, because the
        // table holds just its beginning.
        if (!c.group) {
            std::string error;
            EXPECT_FALSE(build(n, &error));
            EXPECT_EQ(error.rfind("NF " + nine(n) + ": " + c.csosn, 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(send(n, n)) << log();
        ASSERT_EQ(status(n), "2") << log();
        const std::string sent =
            velq::test::nfe::readText(xmlFolder / "Assinado" / (col201(n, "c201chav_") + ".xml"));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(velq::test::nfe::schemaError(sent, "nfe_v4.00.xsd"), "");
        // Looks for the group's opening with origin and code right after it, which ties the code
        // to its group in a single search.
        const std::string open = std::string("<") + c.group + "><orig>0</orig><CSOSN>" + c.csosn + "</CSOSN>";
        EXPECT_NE(sent.find(open), std::string::npos) << sent;
        // The items' ST must equal the totals: if an item went in a group without ST fields, its
        // 30.00 and 1.80 would be in ICMSTot but in no item.
        for (const auto& [total, item] : {std::pair{"vBCST", "vBCST"}, std::pair{"vST", "vICMSST"}})
            EXPECT_EQ(centsOf(sent, std::string("//n:det/n:imposto/n:ICMS/*/n:") + item),
                      centsOf(sent, std::string("//n:ICMSTot/n:") + total))
                << total;
        // Guards against both sides being zero, which the comparison above would accept.
        EXPECT_EQ(centsOf(sent, "//n:ICMSTot/n:vBCST"), c.st ? 3000 : 0);
    }
}

// A contributor's document carries its registration number; "ISENTO" under indicator 1 (a customer
// stored before the register refused it) stops the invoice with a message instead of a document
// the authority refuses; under indicators 2 and 9 the document carries no IE at all.
TEST_F(NfeSend, AnExemptCustomerGoesWithoutItsIe) {
    // Whether an invoice goes depends on the indicator alone; the registration text is the same in
    // the three cases.
    const struct {
        const char* indicator;
        bool sent;
    } cases[] = {{"1", false}, {"2", true}, {"9", true}};
    long n = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.indicator);
        ++n;
        exec(std::string("UPDATE arq040 SET c040insc_ = 'ISENTO', c040cicm_ = '") + c.indicator + "'");
        insertInvoice(n);
        std::string error;
        auto nfe = build(n, &error);
        if (!c.sent) {
            EXPECT_FALSE(nfe);
            // The whole message is compared, as it must name the customer and tell the user what
            // to correct.
            EXPECT_EQ(error, "NF " + nine(n) + ": o cliente 000001 tem Inscrição Estadual \"ISENTO\" com o indicador "
                             "1-Contribuinte do ICMS; corrija o indicador no cadastro do cliente.");
            continue;
        }
        ASSERT_TRUE(nfe) << error;
        // The word itself must not go into the document either: the field is empty while the
        // indicator is kept as registered.
        EXPECT_EQ(nfe->dest_ie, "");
        EXPECT_EQ(nfe->dest_indiedest, c.indicator);
        ASSERT_TRUE(send(n, n)) << log();
        EXPECT_EQ(status(n), "2") << log();
    }
}

// The branch's UTC hours reach both date-times of the document, and the one the authority receives:
// Acre (UTC -5) among them.
TEST_F(NfeSend, TheBranchOffsetIsInTheDocumentSent) {
    // Summer time adds one hour to the branch's hours: -5 with "S" gives -04:00, the same offset
    // as -4 without it.
    const struct {
        const char* hours;
        const char* summer;
        const char* offset;
    } cases[] = {{"-5", "N", "-05:00"}, {"-5", "S", "-04:00"}, {"-4", "N", "-04:00"}, {"-2", "N", "-02:00"}};
    long number = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset + std::string(" from ") + c.hours + " " + c.summer);
        // Written before the invoice is sent, since the settings are read during the sending.
        exec(std::string("UPDATE arq200 SET c200hutc_ = ") + c.hours + ", c200hvera_ = '" + c.summer + "'");
        insertInvoice(++number);
        ASSERT_TRUE(send(number, number)) << log();
        ASSERT_EQ(status(number), "2") << log();
        const std::string key = col201(number, "c201chav_");
        const std::string sent = velq::test::nfe::readText(xmlFolder / "Assinado" / (key + ".xml"));
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(velq::test::nfe::schemaError(sent, "nfe_v4.00.xsd"), "");
        const std::string today = velq::Date::today().toISO();
        // The issue and the departure times are written separately, so both are looked at.
        for (const char* tag : {"dhEmi", "dhSaiEnt"}) {
            const std::string open = std::string("<") + tag + ">";
            const size_t at = sent.find(open);
            ASSERT_NE(at, std::string::npos) << tag;
            // The text between the opening tag and the next angle bracket, which is the element's
            // whole content.
            const std::string value = sent.substr(at + open.size(), sent.find('<', at + open.size()) - at - open.size());
            // Ten characters of date, a T, eight of time and six of offset make 25; any fraction
            // of a second or a Z in place of the offset would change the length.
            EXPECT_EQ(value.size(), 25u) << tag << " " << value;
            EXPECT_EQ(value.substr(0, 11), today + "T") << tag;
            EXPECT_EQ(value.substr(value.size() - 6), c.offset) << tag;
        }
    }
}

// The fault is put in the second of two items, so the message must name that item and not simply
// the first. Building and sending have to give the same reason.
TEST_F(NfeSend, AnItemWithoutItsRowsFailsTheInvoiceNamingTheItem) {
    struct Case {
        // Ends with a WHERE condition, to which the test appends the invoice number with AND.
        const char* setup;
        const char* message;
    };
    const Case cases[] = {
        {"UPDATE arq045 SET c045prod_ = '000009' WHERE c045item_ = '002'", "Item 002 (000009): produto não cadastrado."},
        {"UPDATE arq045 SET c045cfop_ = '5999' WHERE c045item_ = '002'", "Item 002 (000001): natureza de operação 5999 não cadastrada."},
        {"UPDATE arq045 SET c045prod_ = '000003' WHERE c045item_ = '002'", "Item 002 (000003): classificação fiscal (NCM) do produto não cadastrada."},
    };
    long n = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ++n;
        insertInvoice(n, {Item{}, Item{}});
        exec(std::string(c.setup) + " AND c045nota_ = '" + nine(n) + "'");
        std::string error;
        EXPECT_FALSE(build(n, &error));
        EXPECT_EQ(error, "NF " + nine(n) + ": " + c.message);
        // The call ends normally although its only invoice failed; the reason is in the log and
        // the invoice stays at 1.
        ASSERT_TRUE(send(n, n));
        EXPECT_NE(log().find("NF " + nine(n) + " Falha: " + c.message), std::string::npos) << log();
        EXPECT_EQ(status(n), "1");
        // The recorded requests add up over the cases, so this holds for the earlier ones too.
        EXPECT_TRUE(stub->requests().empty());
    }
}

TEST_F(NfeSend, TheRandomCodeIsNeverTheNumberAndVaries) {
    // Draws the code many times for one number and checks its length, that it differs from the
    // number, and that it varies.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string cnf = ZTRANDOMCNF("000000123");
        ASSERT_EQ(cnf.size(), 8u);
        ASSERT_NE(cnf, "00000123");
        seen.insert(cnf);
    }
    // Two equal draws among 200 out of about a hundred million codes are very unlikely, so the
    // margin of ten hides no real fault and still leaves room for chance.
    EXPECT_GT(seen.size(), 190u);
    insertInvoice(123);
    // without a transmission row every build draws anew
    EXPECT_NE(build(123)->Ide_cNF, build(123)->Ide_cNF);
}

// The draw never gives a code the authority refuses: the invoice's own number, one digit eight
// times, a rising or falling run; such a draw is drawn again.
TEST(RandomCode, NeverOneTheAuthorityRefuses) {
    // A draw counts by its last eight digits. For number 123, both 123 and 100000123 give
    // 00000123, its own number; 0 and 100000000 give eight zeros. Runs may wrap between 9 and 0,
    // as 90123456 and 10987654 do, and 1234567 becomes 01234567. For 987654321 the number's own
    // code is its last eight digits, 87654321.
    struct Case {
        const char* number;
        std::vector<std::uint64_t> draws;   // the last one is taken
    } cases[] = {
        {"000000123", {123, 100000123, 31415926}},
        {"000000123", {0, 11111111, 99999999, 100000000, 31415926}},
        {"000000123", {12345678, 23456789, 90123456, 1234567, 87654321, 98765432, 10987654, 31415926}},
        {"031415926", {31415926, 27182818}},
        {"987654321", {87654321, 27182818}},
    };
    for (const Case& c : cases) {
        size_t at = 0;
        // The generator is replaced by the case's list. at() throws if more draws are asked for
        // than the list has, so a good code wrongly refused shows up at once.
        const std::string got = ZTRANDOMCNF(c.number, [&] { return c.draws.at(at++); });
        // All the draws were used, which shows that each one before the last was refused.
        EXPECT_EQ(at, c.draws.size()) << c.number << " " << got;
        // No padding is needed because the last draw of every case has eight digits.
        EXPECT_EQ(got, std::to_string(c.draws.back() % 100000000ULL)) << c.number;
        EXPECT_EQ(velq::nfe::cnfProblem(got, c.number), "");
    }
}

// A key kept in the transmission row gives its code again, unless the authority would refuse that
// code: then the invoice draws a new one.
TEST_F(NfeSend, AKeptKeyWhoseCodeTheAuthorityRefusesIsNotReused) {
    insertInvoice(124);
    // Joins the 43 digits of the key in their order and adds the modulo 11 check digit, with
    // weights from 2 to 9. The key is valid in every other respect, so the random code is the only
    // reason it could be set aside.
    auto keyWith = [&](const std::string& cnf) {
        std::string key = "35" + velq::Date::today().toYMD().substr(2, 4) + TestPki::get().cnpj + "55001" + nine(124) +
                          "1" + cnf;
        return key + ZtNFe400::Modulo11(key, 2, 9);
    };
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201chav_, c201auto_) VALUES ('0001', '1 ', '" + nine(124) +
         "', '" + keyWith("31415926") + "', 'N')");
    // A good code is taken from the stored key; a fresh draw would match it only by a rare chance.
    EXPECT_EQ(build(124)->Ide_cNF, "31415926");
    // A rising run, the invoice's own number and one digit repeated, one for each rule.
    for (const char* refused : {"12345678", "00000124", "55555555"}) {
        exec("UPDATE arq201 SET c201chav_ = '" + keyWith(refused) + "' WHERE c201nota_ = '" + nine(124) + "'");
        auto n = build(124);
        ASSERT_TRUE(n);
        EXPECT_NE(n->Ide_cNF, refused);
        EXPECT_EQ(velq::nfe::cnfProblem(n->Ide_cNF, n->Ide_nNF), "") << n->Ide_cNF;
        // With a new code the check digit must be worked out again, or the key would no longer
        // agree with itself.
        EXPECT_TRUE(velq::nfe::keyDigitOk(n->Ide_nNfe));
    }
}

// The DANFE printed from the invoice list shows the authorisation's own protocol with its own date
// and time, which the authority gave later and at another offset than the batch's receipt.
TEST_F(NfeSend, TheDanfeOfAnAuthorisedInvoiceShowsTheAuthorisationsTime) {
    insertInvoice(125);
    // The authorisation comes only at the second query, so the receipt's time and the
    // authorisation's are two separate values, and the next checks show that each went to its own
    // column.
    stub->script(125, {Mode::Authorised, {Mode::InProcess, Mode::Authorised}});
    ASSERT_TRUE(send(125, 125)) << log();
    ASSERT_TRUE(query(125));
    ASSERT_TRUE(query(125));
    ASSERT_EQ(status(125), "3") << log();
    EXPECT_EQ(col201(125, "c201drec_"), SefazStub::kReceivedAt);
    EXPECT_EQ(col201(125, "c201daut_"), SefazStub::kAuthorisedAt);
    const std::string protocol = stub->protocolOf(col201(125, "c201chav_"));
    installNfeSending();
    // An empty preview handler keeps any window from opening; the former one is kept and put back
    // after printing.
    auto old = SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    // Records each text drawn, so the printed page can be checked without a printer. It is
    // switched off once the records have been read.
    setDrawLog(true);
    ASSERT_TRUE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(125))) << log();
    SETCUSTOMPRINZT_TPREVIEW(old);
    bool shown = false;
    for (const auto& r : drawLog()) {
        // Protocol, date and time form one text. The time is the authorisation's as the authority
        // gave it, without conversion to the branch's offset.
        shown = shown || r.text == protocol + " 15/12/2026 11:00:07";
        EXPECT_EQ(r.text.find("15/12/2026 10:00:00"), std::string::npos) << r.text;
    }
    EXPECT_TRUE(shown) << protocol;
    setDrawLog(false);
}

// The DANFE of an invoice whose use the authority denied prints the denial's protocol as such.
TEST_F(NfeSend, TheDanfeOfADeniedInvoiceSaysItsProtocolIsTheDenials) {
    insertInvoice(126);
    stub->script(126, {Mode::Authorised, {Mode::Denied}});
    ASSERT_TRUE(send(126, 126)) << log();
    ASSERT_TRUE(query(126));
    // Makes sure the denial was recorded before the print is judged; otherwise the caption would
    // be tested on another outcome.
    ASSERT_EQ(col201(126, "c201mens_").rfind("302", 0), 0u) << col201(126, "c201mens_");
    const std::string protocol = stub->protocolOf(col201(126, "c201chav_"));
    ASSERT_FALSE(protocol.empty());
    installNfeSending();
    auto old = SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    setDrawLog(true);
    ASSERT_TRUE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(126))) << log();
    SETCUSTOMPRINZT_TPREVIEW(old);
    bool caption = false, authorisation = false, number = false;
    for (const auto& r : drawLog()) {
        caption = caption || r.text == "PROTOCOLO DE DENEGAÇÃO DE USO";
        authorisation = authorisation || r.text == "PROTOCOLO DE AUTORIZAÇÃO DE USO";
        // Matched from the start only, since the date and time may follow the number in the same
        // text.
        number = number || r.text.rfind(protocol, 0) == 0;
    }
    setDrawLog(false);
    EXPECT_TRUE(caption);
    // The two captions exclude each other: a denied invoice must not look authorised on paper.
    EXPECT_FALSE(authorisation);
    EXPECT_TRUE(number) << protocol;
}

// ---- the DANFE of an invoice not yet sent ----

TEST_F(NfeSend, TheDanfeOfAnUnsentInvoiceIsBuiltFromTheSavedInvoice) {
    installNfeSending();
    // Collects the documents handed to the preview. Its size is compared again after each later
    // attempt, to show that nothing more was displayed.
    std::vector<std::shared_ptr<ZT_TPrinter>> shown;
    auto old = SETCUSTOMPRINZT_TPREVIEW([&](std::shared_ptr<ZT_TPrinter> d) { shown.push_back(d); });
    insertInvoice(55);
    ASSERT_TRUE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(55))) << log();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0]->aMeta.empty());
    std::vector<fs::path> built;
    // Printing an unsent invoice writes its document to Danfe. A single file is expected, and its
    // name without the extension is the key.
    for (auto& f : fs::directory_iterator(xmlFolder / "Danfe")) built.push_back(f.path());
    ASSERT_EQ(built.size(), 1u);
    const std::string key = built[0].stem().string();
    EXPECT_EQ(key.size(), 44u);
    EXPECT_TRUE(velq::nfe::keyDigitOk(key));
    // the unsigned document of the saved invoice, in the homologation environment
    EXPECT_NE(velq::test::nfe::readText(built[0]).find("AMBIENTE DE HOMOLOGACAO"), std::string::npos);
    // The 38 characters cut off are the length of a plain XML 1.0 declaration in UTF-8. A
    // placeholder signature is put in because the document is not signed at this stage while the
    // schema asks for a signature.
    EXPECT_EQ(velq::test::nfe::schemaError(velq::test::nfe::withPlaceholderSignature(velq::test::nfe::readText(built[0])
                                                                                         .substr(38)),
                                           "nfe_v4.00.xsd"),
              "");

    // an invoice already sent prints its own document and is never rebuilt
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201chav_, c201auto_) VALUES ('0001', '1 ', '" + nine(55) +
         "', '" + key + "', 'N')");
    // Row and status together make the invoice count as sent, under the key just built.
    exec("UPDATE arq044 SET c044stat_ = 2 WHERE c044nume_ = '" + nine(55) + "'");
    // With the file gone, the program can either report it or build another. Only the report is
    // right: a rebuilt document might differ from the one that was sent.
    fs::remove(built[0]);
    EXPECT_FALSE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(55)));
    EXPECT_TRUE(notes->saw("Xml da NF " + built[0].string() + " não encontrado!"));
    EXPECT_FALSE(fs::exists(built[0]));
    EXPECT_EQ(shown.size(), 1u);

    // one that cannot be built says why and shows nothing
    insertInvoice(56);
    // The product is changed after saving, so the invoice exists but its item has no register
    // behind it.
    exec("UPDATE arq045 SET c045prod_ = '000009' WHERE c045nota_ = '" + nine(56) + "'");
    EXPECT_FALSE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(56)));
    EXPECT_TRUE(notes->saw("NF " + nine(56) + ": Item 001 (000009): produto não cadastrado.", "message")) << log();
    EXPECT_EQ(shown.size(), 1u);
    SETCUSTOMPRINZT_TPREVIEW(old);
}

// The approximate taxes of the remark are the document's and the DANFE's: each item carries its share
// at the rates of its class and the shares add up to the remark's figure, which ICMSTot carries and
// the DANFE's box shows. Three items of 10.00 at 31.45 % owe 3.145 each, 9.44 together: rounded one
// by one they would make 9.45.
TEST_F(NfeSend, TheRemarksApproximateTaxesAreTheDocumentsAndTheDanfes) {
    // The rates that count for this item are 13.45, 18 and 0, together 31.45 %; the 20 in
    // c036alim_ is not part of that sum. On 10.00 this gives 3.145.
    exec("UPDATE arq036 SET c036alna_ = 13.45, c036alim_ = 20, c036ales_ = 18, c036almu_ = 0 WHERE c036codi_ = '000001'");
    Item ten;
    ten.quantity = 1;
    ten.total = ten.base = 10;
    ten.icms = 1.80;
    ten.ipi = 0.50;
    ten.pis = 0.17;
    ten.cofins = 0.76;
    // Two equal invoices: 81 is sent, to check the signed document, and 82 stays unsent, so that
    // its DANFE is built from the saved rows.
    for (long n : {81, 82}) {
        insertInvoice(n, {ten, ten, ten});
        // The items must name their class to have rates; without it the amount would be shared by
        // the items' values instead.
        exec("UPDATE arq045 SET c045clas_ = '000001' WHERE c045nota_ = '" + nine(n) + "'");
        // 9.44 is three times 3.145, 9.435, rounded once. The remark is cleared so that the
        // additional information holds the tax sentence alone.
        exec("UPDATE arq044 SET c044vptr_ = 9.44, c044ptri_ = 29.33, c044memo_ = '' WHERE c044nume_ = '" + nine(n) +
             "'");
    }

    // the signed document the authority received
    stub->script(81, {Mode::Authorised, {Mode::Authorised}});
    ASSERT_TRUE(send(81, 81)) << log();
    const std::string key = col201(81, "c201chav_");
    ASSERT_EQ(key.size(), 44u) << log();
    const fs::path signedFile = xmlFolder / "Assinado" / (key + ".xml");
    const std::string sent = velq::test::nfe::readText(signedFile);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(velq::test::nfe::schemaError(sent, "nfe_v4.00.xsd"), "");
    EXPECT_EQ(velq::test::nfe::xmlsecVerify(signedFile, "infNFe"), "");
    velq::test::nfe::keepArtifact(signedFile, "send-approximate-taxes.xml");
    // 944 cents in three equal parts are 314 each with two left over, which go to the first two
    // items: 315 + 315 + 314.
    EXPECT_EQ(centsOf(sent, "//n:det[@nItem='1']/n:imposto/n:vTotTrib"), 315);
    EXPECT_EQ(centsOf(sent, "//n:det[@nItem='2']/n:imposto/n:vTotTrib"), 315);
    EXPECT_EQ(centsOf(sent, "//n:det[@nItem='3']/n:imposto/n:vTotTrib"), 314);
    EXPECT_EQ(centsOf(sent, "//n:ICMSTot/n:vTotTrib"), 944);
    EXPECT_NE(sent.find("<infCpl>Valor aproximado de tributos R$ 9,44 (29,33%) Fonte: IBPT.</infCpl>"),
              std::string::npos)
        << sent;
    for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;

    // the DANFE of the other invoice shows that figure in its box
    installNfeSending();
    auto old = SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    setDrawLog(true);
    ASSERT_TRUE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(82))) << log();
    SETCUSTOMPRINZT_TPREVIEW(old);
    // Keeps a pointer into the draw log, so nothing may be drawn until the search below is done.
    const DrawRecord* label = nullptr;
    for (const auto& r : drawLog())
        if (r.text == "V. Aprox. Tributos") label = &r;
    ASSERT_TRUE(label);
    // The amount must be on the label's page, below it by less than 200 units and within the box's
    // width, from 20 to the left to 2100 to the right. Looking for "9,44" alone could match
    // another place on the page.
    bool inside = false;
    for (const auto& r : drawLog())
        inside = inside || (r.page == label->page && r.text == "9,44" && r.row > label->row &&
                            r.row < label->row + 200 && r.col >= label->col - 20 && r.col < label->col + 2100);
    EXPECT_TRUE(inside);
    setDrawLog(false);
}

// The invoice's approximate taxes in cents shared among its items: by each item's own share, by the
// items' values when none has a share, always adding up to the whole.
TEST(ApproximateTaxes, SharedAmongTheItemsAddingUpToTheWhole) {
    struct Case {
        const char* name;
        // In whole cents, while the shares and values are plain amounts used only as proportions.
        std::int64_t total;
        std::vector<double> shares, values;
        std::vector<std::int64_t> parts;
    };
    // The second case works out as 978 × 6.29 / 9.78095 = 628.94, then 244.34 and 104.72. The
    // whole cents make 976, and the two left go to the largest remainders, .94 and .72: 629, 244,
    // 105. Equal remainders favour the earlier item, as 4, 3, 3 shows. With no shares the values
    // decide, 30 to 10 giving 75 and 25; with neither, the first item takes it all.
    const Case cases[] = {
        {"three equal shares", 944, {3.145, 3.145, 3.145}, {10, 10, 10}, {315, 315, 314}},
        {"by the shares, not the values", 978, {6.29, 2.443665, 1.047285}, {10, 10, 10}, {629, 244, 105}},
        {"an item without a share takes none", 500, {2.5, 0, 2.5}, {10, 10, 10}, {250, 0, 250}},
        {"no shares: by the values", 100, {0, 0}, {30, 10}, {75, 25}},
        {"neither: the first item takes the whole", 7, {0, 0}, {0, 0}, {7, 0}},
        {"nothing to share", 0, {1, 2}, {1, 2}, {0, 0}},
        {"one item", 1234, {0}, {20}, {1234}},
        {"the cents left go to the largest remainders", 10, {1, 1, 1}, {1, 1, 1}, {4, 3, 3}},
        {"no items", 100, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const auto parts = ZTREPARTETRIBUTOS(c.total, c.shares, c.values);
        EXPECT_EQ(parts, c.parts) << c.name;
        std::int64_t sum = 0;
        for (auto p : parts) sum += p;
        // Without items there is nobody to carry the total, so the sum is compared only when parts
        // exist.
        if (!c.parts.empty()) EXPECT_EQ(sum, c.total) << c.name;
    }
}

// The DANFE on screen takes the whole screen, whatever its size, the page as wide as the window and
// scrolled.
TEST_F(NfeSend, TheDanfePreviewFitsTheScreen) {
    installNfeSending();
    std::shared_ptr<ZT_TPrinter> device;
    // Keeps the printed document instead of showing it, so the test can open the preview window
    // itself.
    auto old = SETCUSTOMPRINZT_TPREVIEW([&](std::shared_ptr<ZT_TPrinter> d) { device = d; });
    insertInvoice(57);
    ASSERT_TRUE(ZTIMPRIMENFEPRODUTOS(kSeries, nine(57))) << log();
    SETCUSTOMPRINZT_TPREVIEW(old);
    ASSERT_TRUE(device);
    // Without modality Activate can return and leave the window open for the checks that follow.
    device->lPrvModal = false;
    ZT_TPreview p(device);
    ASSERT_TRUE(p.oWnd);
    p.Activate();
    // Lets Qt handle the pending show and resize events; the sizes compared below are not settled
    // before that.
    QApplication::processEvents();
    EXPECT_TRUE(p.lZoom);
    EXPECT_TRUE(p.oWnd->isMaximized());
    velq::test::keepPicture(p.oWnd, "danfe_preview");
    auto* scroll = p.oWnd->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // the page keeps the width of the window and is taller than it: it scrolls
    EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height());
    // Nine tenths leaves room for margins and a scroll bar, while a page shrunk to fit the
    // window's height would be narrower.
    EXPECT_GE(scroll->widget()->width(), scroll->viewport()->width() * 9 / 10);
    p.close();
}

// ---- the batch window ----

velq::ui::ZT_TGet* fieldOf(QWidget* top, const std::string& message) {
    // Finds an input by the hint text stored in its velqMsg property, which serves as its name. If
    // none has it, a failure is recorded and null returned, so the caller must test the pointer
    // before using it.
    for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
        if (g->property("velqMsg").toString().toStdString() == message) return g;
    ADD_FAILURE() << "no field " << message;
    return nullptr;
}

// Sending one invoice as the invoice list does (the log only on a failure, then the receipt
// queried at once) ends with one message telling the invoice's outcome: authorised with its
// protocol, refused or denied with the authority's code and reason.
TEST_F(NfeSend, SendingOneInvoiceEndsWithOneMessageTellingItsOutcome) {
    struct Case {
        const char* name;
        SefazStub::Script script;
        std::string line;   // the beginning of the message's line; "<prot>" stands for the protocol
    } cases[] = {
        {"authorised", {Mode::Authorised, {Mode::Authorised}}, "NF 000000201 autorizada, protocolo <prot>: 100 - "},
        {"refused at the query", {Mode::Authorised, {Mode::Rejected}}, "NF 000000202 rejeitada: 232 - Rejeição"},
        {"denied", {Mode::Authorised, {Mode::Denied}}, "NF 000000203 denegada, protocolo <prot>: 302 - Uso Denegado"},
        {"still in process", {Mode::Authorised, {Mode::InProcess}}, "NF 000000204 105 - Lote em processamento."},
        {"refused at the batch", {Mode::Rejected, {}}, "NF 000000205 Falha: 213-Rejeição"},
    };
    // The expected lines carry the numbers 201 to 205, so the cases must keep their order.
    long n = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        insertInvoice(n);
        stub->script(n, c.script);
        // The messages are counted for each case, so those of the case before must go.
        notes->shown.clear();
        std::string receipt, key;
        // With false the log is shown only on a failure. A refusal at the batch is told here and
        // leaves the receipt empty; the other cases say nothing yet.
        ASSERT_TRUE(ZTGERARNFE400(kSeries, nine(n), nine(n), receipt, key, false));
        // The query runs only if there is a receipt, so the refused batch does not bring a second
        // message.
        if (!receipt.empty())
            ASSERT_TRUE(ZTCONSULTARNFE400({{(xmlFolder / "Danfe" / (key + ".xml")).string(), kSeries, nine(n), key, receipt}}));
        std::vector<std::string> said;
        for (const auto& s : notes->shown)
            if (s.kind == "memo" || s.kind == "message") said.push_back(s.text);
        // ASSERT, because the lines below read the first message.
        ASSERT_EQ(said.size(), 1u) << log();
        std::string line = c.line;
        // The protocol depends on the key, which is drawn at sending, so it is put into the
        // expected text only now.
        if (const size_t at = line.find("<prot>"); at != std::string::npos)
            line.replace(at, 6, stub->protocolOf(col201(n, "c201chav_")));
        EXPECT_EQ(said[0].rfind(line, 0), 0u) << said[0];
        EXPECT_EQ(said[0].find("NFe "), std::string::npos) << said[0];   // the invoice is named one way
    }
}

// An invoice the schema refuses is logged with the field and its record in the user's words
// first, then the validator's own text.
TEST_F(NfeSend, ASchemaRefusalNamesTheFieldAndItsRecord) {
    struct Case {
        const char* setup;
        std::string field;
        std::string why;   // the validator's error in Portuguese, before its own text
    } cases[] = {
        {"UPDATE arq040 SET c040insc_ = 'ABC'", "Inscrição Estadual do destinatário inválida: ABC (cliente 000001)",
         "O campo IE (enviNFe/NFe/infNFe/dest/IE) não segue o formato exigido."},
        {"UPDATE arq036 SET c036ncm_ = '8481'", "NCM do produto inválido: 8481 (produto 000001, item 1)",
         "O campo NCM (enviNFe/NFe/infNFe/det/prod/NCM) não segue o formato exigido."},
        {"UPDATE arq040 SET c040fone_ = '123'", "Telefone do destinatário inválido: 123 (cliente 000001)",
         "O campo fone (enviNFe/NFe/infNFe/dest/enderDest/fone) não segue o formato exigido."},
    };
    long n = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ++n;
        insertInvoice(n);
        // The register is changed after the invoice is saved, which shows that customer and class
        // are read when the document is made.
        exec(c.setup);
        notes->shown.clear();
        ASSERT_TRUE(send(n, n));
        const std::string l = log();
        // Checks the order in one search: the invoice, the field in the user's words, the heading,
        // the Portuguese explanation and only then the validator's text, which begins with
        // "Element '".
        EXPECT_NE(l.find("NF " + nine(n) + " Falha: " + c.field + "\r\nValidação do xml de envio. Mensagem:\r\n" + c.why +
                         "\r\nElement '"),
                  std::string::npos)
            << l;
        // Neither the field's path nor the validator's text may bring back the other way of naming
        // the invoice, "NFe " with a blank; "NFe/" in a path is not affected.
        EXPECT_EQ(l.find("NFe "), std::string::npos) << l;
        EXPECT_EQ(status(n), "1");
        // the register is mended for the next row
        exec("UPDATE arq040 SET c040insc_ = '555.666.777.888', c040fone_ = '(19) 3222-1111'");
        exec("UPDATE arq036 SET c036ncm_ = '8481.80.99'");
    }
    // The three invoices were stopped by the local validation, before anything was sent.
    EXPECT_TRUE(stub->requests().empty());
}

// The validator's first error said in Portuguese with its element, before the validator's text.
TEST(SchemaFields, TheValidatorsErrorSaidInPortuguese) {
    // Uses the small schema of the service status request, enough to cause each sort of error
    // without building an invoice.
    auto v = velq::xml::SchemaValidator::forFile(std::string(VELQ_SCHEMAS_DIR) + "/consStatServ_v4.00.xsd");
    ASSERT_TRUE(v);
    const std::string ns = " xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"";
    struct Row {
        // In order: a value outside the accepted list, a required element left out, a valid
        // document, for which the hint is empty, and text cut off in the middle, which is not XML
        // at all.
        std::string doc, hint;
    } rows[] = {
        {"<consStatServ" + ns + "><tpAmb>3</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>",
         "O campo tpAmb (consStatServ/tpAmb) tem um valor que não está entre os aceitos."},
        {"<consStatServ" + ns + "><tpAmb>2</tpAmb><cUF>35</cUF></consStatServ>",
         "O campo consStatServ (consStatServ) não tem um campo obrigatório, ou tem um campo fora do lugar."},
        {"<consStatServ" + ns + "><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>", ""},
        {"<consStatServ" + ns + "><tpAmb>2", "O documento XML não segue o formato exigido (schema) ou não é um XML válido."},
    };
    for (const auto& r : rows) {
        const auto result = v->validate(r.doc);
        EXPECT_EQ(velq::xml::validationHint(result), r.hint) << r.doc << "\n" << result.message;
    }
}

// The field names of the schema's elements, by party and record; an element of no register is
// named as the document has it, with its path.
TEST(SchemaFields, ElementsNamedInTheUsersWords) {
    // The customer, the carrier and the products in the order of the items: det[2] leads to
    // 000020, and det without an index to the first, 000010.
    const velq::nfe::SchemaRecords records{"000099", "000003", {"000010", "000020"}};
    const std::string ns = "{http://www.portalfiscal.inf.br/nfe}";
    const std::string root = "enviNFe/NFe/infNFe/";
    struct Row {
        // The message counts when the element itself has no bad value: the field expected next is
        // read from it. "Missing child" under dest names xNome, and an unexpected cMun names the
        // xBairro that should have come before it. A path outside the known fields is shown
        // without the leading enviNFe/NFe/infNFe, and an empty path gives no text.
        std::string path, value, message, text;
    } rows[] = {
        {root + "dest/IE", "ABC", "", "Inscrição Estadual do destinatário inválida: ABC (cliente 000099)"},
        {root + "dest/CNPJ", "123", "", "CNPJ do destinatário inválido: 123 (cliente 000099)"},
        {root + "dest/enderDest/CEP", "1300", "", "CEP do destinatário inválido: 1300 (cliente 000099)"},
        {root + "dest/enderDest/xBairro", "", "", "Bairro do destinatário inválido: em branco (cliente 000099)"},
        {root + "dest/email", "a b", "", "E-mail do destinatário inválido: a b (cliente 000099)"},
        {root + "emit/enderEmit/xLgr", "R", "", "Logradouro do emitente inválido: R (emitente)"},
        {root + "emit/IE", "X1", "", "Inscrição Estadual do emitente inválida: X1 (emitente)"},
        {root + "det[2]/prod/cEAN", "12", "", "Código de barras (GTIN) do produto inválido: 12 (produto 000020, item 2)"},
        {root + "det/prod/NCM", "8481", "", "NCM do produto inválido: 8481 (produto 000010, item 1)"},
        {root + "det[2]/prod/qCom", "0", "", "Quantidade do produto inválida: 0 (produto 000020, item 2)"},
        {root + "transp/transporta/IE", "X", "", "Inscrição Estadual da transportadora inválida: X (transportadora 000003)"},
        {root + "transp/veicTransp/placa", "AB-1", "", "Placa do veículo da transportadora inválida: AB-1 (transportadora 000003)"},
        {root + "dest", "", "Element '" + ns + "dest': Missing child element(s). Expected is ( " + ns + "xNome ).",
         "Nome do destinatário não informado (cliente 000099)"},
        {root + "dest/enderDest/cMun", "", "Element '" + ns + "cMun': This element is not expected. Expected is ( " + ns +
                                               "xBairro ).",
         "Bairro do destinatário não informado (cliente 000099)"},
        {root + "det/imposto/ICMS/ICMS00/vBC", "1,00", "", "Campo vBC inválido: 1,00 (det/imposto/ICMS/ICMS00/vBC)"},
        {root + "ide/dhEmi", "", "", "Campo dhEmi inválido (ide/dhEmi)"},
        {"", "x", "", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(velq::nfe::schemaFieldText(r.path, r.value, r.message, records), r.text) << r.path;
}

TEST_F(NfeSend, TheBatchWindowOffersTheUnsentRange) {
    // The window must propose the first and the last unsent number, 3 and 12. Number 20 is marked
    // as sent below and so falls outside, and the gap between 4 and 12 does not shorten the range.
    insertInvoice(3);
    insertInvoice(4);
    insertInvoice(12);
    insertInvoice(20);
    exec("UPDATE arq044 SET c044stat_ = 2 WHERE c044nume_ = '" + nine(20) + "'");
    notes->defaultAnswer = 2;   // "Não" to the confirmation
    // Set inside the callback and checked at the end; if the window did not open, the checks
    // within would be skipped without a trace.
    bool seen = false;
    // Registered before FATLAN15 is called, since that call does not return until its window is
    // closed.
    velq::test::onNextModal([&](QWidget* top) {
        seen = true;
        EXPECT_EQ(top->windowTitle().toStdString(), "Assistente de envio de nota fiscal eletrônica");
        auto* series = fieldOf(top, "Série das notas fiscais a transmitir.");
        auto* first = fieldOf(top, "Número da primeira nota fiscal a transmitir.");
        auto* last = fieldOf(top, "Número da última nota fiscal a transmitir.");
        // fieldOf gives null for a field it does not find and has already recorded the failure, so
        // the values are read only when all three are there.
        if (series && first && last) {
            EXPECT_EQ(velq::utf8::trim(series->text().toStdString()), "1");
            EXPECT_FALSE(series->isEnabled());
            EXPECT_EQ(velq::utf8::trim(first->text().toStdString()), "000000003");
            EXPECT_EQ(velq::utf8::trim(last->text().toStdString()), "000000012");
        }
        velq::test::keepPicture(top, "fatlan15_batch");
        auto* send = velq::test::buttonNamed(top, "Enviar");
        ASSERT_TRUE(send);
        send->click();
        // The question may come after the click has returned, so the test waits for it before
        // checking the text and closing.
        velq::test::waitUntil([&] { return notes->saw("Confirma a transmissão da(s) NF(s) de 000000003 a 000000012 ?", "ask"); },
                              "the question before sending");
        EXPECT_TRUE(notes->saw("Confirma a transmissão da(s) NF(s) de 000000003 a 000000012 ?", "ask")) << log();
        // Closing the window lets FATLAN15 return to the test.
        if (auto* b = velq::test::buttonNamed(top, "Fechar")) b->click();
    });
    FATLAN15();
    EXPECT_TRUE(seen);
    // The answer was "Não", so no request may have left and the invoices keep their status.
    EXPECT_TRUE(stub->requests().empty());
    EXPECT_EQ(status(3), "1");
}

}  // namespace
