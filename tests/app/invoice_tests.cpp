// Invoice entry on the embedded database: the list's query and filters, the form's rules, the save
// with its numbering and receivables (checked in SQL against the stored header and items), a save
// forced to fail, the refusal of an invoice sent or authorised meanwhile, and the clone.
#include <sys/wait.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/invoice/FATLAN02.h"
#include "app/registers/PICKERS.h"
#include "app/start/ERRORSYS.h"
#include "app/utilities/STEPS.h"
#include "data/numbering.h"
#include "invoice_draft.h"
#include "invoice_seed.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/numbers.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "ui/browse_control.h"
#include "ui/memo.h"
#include "ui/uitest.h"
#include "screen_keys.h"
#include "ui/widgets.h"
#include "register_ui.h"


using velq::Date;
using velq::Value;

namespace velq::ui {
void setCalcLauncher(std::function<void(const std::string&)> f);
}

namespace {

class InvoiceTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->cSerieNF_ = "1 ";
        oSistema->dDataSys_ = Date(2024, 5, 10);
        CRIABANCONOVO();
        // the series' counter row exists, as after the first invoice of a series
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
        exec("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_, c036alna_, c036ales_) VALUES "
             "('000001', 'Paes', '19059090', '1706200', 10, 5)");
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
             "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, c030peso_) VALUES "
             "('0001', '000001', 'PAO D''OURO', 'UN', 'UN', '000001', '0', '00', '50', '01', '01', 10, 0.5), "
             "('0001', '000002', 'BOLO', 'UN', 'UN', '000001', '0', '00', '99', '01', '01', 0, 1), "
             "('0001', '000003', 'BROA', 'UN', 'UN', '000001', '0', '00', '99', '01', '01', 0, 1)");
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
             "c040cida_, c040esta_, c040cnpj_, c040insc_, c040pess_) VALUES "
             "('0001', '000001', 'PADARIA D''OESTE', 'RUA A', '10', 'CENTRO', '01001000', '000001', 'SP', "
             "'11222333000181', '123456789', 1), "
             "('0001', '000002', 'MERCADO SAO JOSE', 'RUA B', '20', 'CENTRO', '01001000', '000001', 'SP', "
             "'11222333000181', '123456789', 1)");
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
             "('0001', '000001', '5.102', 'VENDA', 'S', 'S', 'N'), ('0001', '000002', '6.102', 'VENDA FORA', 'S', "
             "'S', 'N')");
        exec("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 18, 18)");
        // conditions: 30/60 at 50 %, none generated, three thirds, 99 and 100 instalments
        exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES "
             "('0001', '000001', '30/60', 'N'), ('0001', '000002', 'A VISTA SEM TITULOS', 'S'), "
             "('0001', '000003', '3X', 'N'), ('0001', '000099', '99X', 'N'), ('0001', '000100', '100X', 'N')");
        exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
             "('0001', '000001', '001', 30, 50), ('0001', '000001', '002', 60, 50), "
             "('0001', '000003', '001', 30, 33.33), ('0001', '000003', '002', 60, 33.33), "
             "('0001', '000003', '003', 90, 33.33)");
        for (int i = 1; i <= 100; ++i) {
            const std::string day = std::to_string(i * 7);
            if (i <= 99)
                exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES ('0001', "
                     "'000099', '" + std::to_string(i) + "', " + day + ", " + velq::numberFixed(100.0 / 99, 8) + ")");
            exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES ('0001', "
                 "'000100', '" + std::to_string(i) + "', " + day + ", 1)");
        }
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // The server is back after a test closed the connection: a new one in oSistema.
    void serverBack() {
        std::string error;
        db = velq::DbConnection::open(velq::test::testDbParams(database), &error);
        ASSERT_TRUE(db) << error;
        oSistema->hConnect = db;
    }
    // Closes the changed invoice form (Sim to leaving it), keeping what the test was told before.
    void leaveChangedForm(QWidget* form) {
        const auto told = notes->shown;
        notes->answers = {1};
        velq::test::buttonNamed(form, "Fechar")->click();
        notes->shown = told;
    }
    long cents(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? std::lround(d->Fld("v").number() * 100) : -1;
    }

    // A new invoice of the products {code, quantity, unit price}, with taxes and totals as the form
    // computes them.
    InvoiceDraft draft(const std::string& condition, const std::vector<velq::test::InvoiceLine>& lines, int purpose = 1) {
        std::vector<std::string> refused;
        InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", condition, lines, purpose, &refused);
        EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
        return d;
    }

    // The stored invoice agrees with itself: each header total is the sum of its items' column, and
    // the receivables (when there are any) add up to the invoice total, to the cent.
    void expectConsistent(const std::string& number) {
        SCOPED_TRACE("invoice " + number);
        const std::string h = " FROM arq044 WHERE c044fili_ = '0001' AND c044seri_ = '1' AND c044nume_ = '" + number + "'";
        const std::string i = " FROM arq045 WHERE c045fili_ = '0001' AND c045seri_ = '1' AND c045nota_ = '" + number + "'";
        const std::pair<const char*, const char*> pairs[] = {
            {"c044totp_", "c045tota_"},    {"c044bicm_", "c045bicms_"},  {"c044vicm_", "c045vicms_"},
            {"c044vipi_", "c045vipi_"},    {"c044vpis_", "c045vpis_"},   {"c044vcofins_", "c045vcof_"},
            {"c044bisu_", "c045bicmsst_"}, {"c044visu_", "c045vicmsst_"}, {"c044vout_", "c045vout_"},
            {"c044vdes_", "c045vdes_"},    {"c044vfre_", "c045fret_"},   {"c044vseg_", "c045segu_"}};
        for (const auto& [head, item] : pairs)
            EXPECT_EQ(cents(std::string("SELECT ") + head + " AS v" + h),
                      cents(std::string("SELECT COALESCE(SUM(") + item + "), 0) AS v" + i))
                << head;
        const std::string r = " FROM arq047 WHERE c047fili_ = '0001' AND c047seri_ = '1' AND c047nume_ = '" + number + "'";
        if (one("SELECT COUNT(*) AS v" + r) != "0")
            EXPECT_EQ(cents("SELECT SUM(c047valo_) AS v" + r), cents("SELECT c044totn_ AS v" + h));
    }

    std::vector<std::string> instalments(const std::string& number) {
        std::vector<std::string> out;
        auto d = ZtSqlData::New("SELECT c047parc_, c047valo_, c047vpen_, c047venc_ FROM arq047 WHERE c047fili_ = "
                                "'0001' AND c047seri_ = '1' AND c047nume_ = '" + number + "' ORDER BY c047parc_");
        for (d->GoTop(); !d->Eof(); d->Skip()) {
            EXPECT_EQ(std::lround(d->Fld("c047valo_").number() * 100), std::lround(d->Fld("c047vpen_").number() * 100));
            out.push_back(d->Fld("c047parc_").toString() + "=" + velq::numberFixed(d->Fld("c047valo_").number(), 2));
        }
        return out;
    }

    std::string shown() const {
        std::string all;
        for (const auto& s : notes->shown) all += s.kind + ": " + s.text + "\n";
        return all;
    }
    std::string checksums() {
        std::string all;
        for (const char* t : {"arq044", "arq045", "arq047", "seq044"}) {
            auto d = ZtSqlData::New(std::string("CHECKSUM TABLE ") + t);
            all += std::string(t) + ":" + (d->nRecords ? d->Fld("Checksum").toString() : "?") + " ";
        }
        return all;
    }
};

using velq::test::keepPicture;

// ---- rules without the database ----

TEST(InvoiceRules, NewItemNumbersFollowTheHighest) {
    struct Case {
        std::vector<std::string> items;
        const char* next;
    };
    const Case cases[] = {
        {{}, "001"}, {{"001"}, "002"}, {{"001", "003"}, "004"}, {{"003", "001"}, "004"}, {{"099"}, "100"},
    };
    for (const auto& c : cases) {
        std::vector<InvoiceItem> rows;
        for (const auto& n : c.items) rows.push_back(blankInvoiceItem(n));
        EXPECT_EQ(invoiceNextItemNumber(rows), c.next) << c.items.size();
    }
}

TEST(InvoiceRules, ListDatesAreCheckedInOrder) {
    const Date may1(2024, 5, 1), may31(2024, 5, 31);
    struct Case {
        Date from, to;
        const char* message;
        int focus;
    };
    const Case cases[] = {
        {may1, Date(), "A data final deve se preenchida!", 2},
        {may31, may1, "A data inicial não pode ser maior que a data final!", 2},
        {Date(), may1, "A data inicial deve ser preenchida!", 1},
        {may1, may31, "", 0},
        {may1, may1, "", 0},
    };
    for (const auto& c : cases) {
        const InvoiceDateCheck r = invoiceListDateCheck(c.from, c.to);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.focus, c.focus);
    }
}

TEST(InvoiceRules, ReferenceTypesEnableTheirFields) {
    ReferenceFields nfe;
    nfe.key = true;
    ReferenceFields model1;
    model1.uf = model1.model = model1.yearMonth = model1.cnpj = model1.series = model1.number = true;
    ReferenceFields rural = model1;
    rural.cpf = rural.ie = true;
    ReferenceFields ecf;
    ecf.model = ecf.ecfOrder = ecf.counter = true;
    EXPECT_EQ(invoiceReferenceFields(1), nfe);
    EXPECT_EQ(invoiceReferenceFields(2), model1);
    EXPECT_EQ(invoiceReferenceFields(3), rural);
    EXPECT_EQ(invoiceReferenceFields(4), ecf);
    EXPECT_EQ(invoiceReferenceModels(3), (std::vector<std::string>{"04-NF de Produtor", "01-NF (v2.0)"}));
    EXPECT_EQ(invoiceReferenceModels(4), (std::vector<std::string>{"2B", "2C", "2D"}));
    EXPECT_TRUE(invoiceReferenceModels(1).empty());
}

TEST(InvoiceRules, CfopFirstDigitByDestinationAndOperation) {
    struct Case {
        const char* mask;
        bool same;
        int operation;
        bool ok;
    };
    const Case cases[] = {
        {"5.102", true, 1, true},  {"6.102", true, 1, false}, {"1.102", true, 2, true},  {"5.102", true, 2, false},
        {"6.102", false, 1, true}, {"7.101", false, 1, true}, {"5.102", false, 1, false}, {"2.102", false, 2, true},
        {"3.102", false, 2, true}, {"1.102", false, 2, false}, {"", true, 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(invoiceCfopSuits(c.mask, c.same, c.operation), c.ok) << c.mask;
}

TEST(InvoiceRules, HeaderCfopLeavesEmptyItemCfops) {
    std::vector<InvoiceItem> rows(3, blankInvoiceItem());
    rows[0].c045cfop_ = "000001";
    rows[2].c045cfop_ = "000009";
    invoiceApplyHeaderCfop(rows, "000002");
    EXPECT_EQ(rows[0].c045cfop_, "000002");
    EXPECT_EQ(rows[1].c045cfop_, "      ");
    EXPECT_EQ(rows[2].c045cfop_, "000002");
}

TEST(InvoiceRules, AddingAndLeavingTheGridNeedCompleteRows) {
    InvoiceItem full = blankInvoiceItem("001");
    full.c045prod_ = "000001";
    full.c045quan_ = 1;
    full.c045unit_ = 2;
    InvoiceItem noQuantity = full;
    noQuantity.c045quan_ = 0;
    InvoiceItem noPrice = full;
    noPrice.c045unit_ = 0;
    struct Case {
        std::vector<InvoiceItem> rows;
        int purpose;
        std::string add;
        std::string leave;
    };
    const Case cases[] = {
        {{full}, 1, "", ""},
        {{full, blankInvoiceItem("002")}, 1, "Para incluir um novo item, não pode haver linha vazia !",
         "  Item deve ter um produto !  "},
        {{noQuantity}, 4, "Item deve ter uma quantidade maior que zero !", "  Item deve ter uma quantidade !  "},
        {{noPrice}, 1, "Item deve ter um valor maior que zero !", ""},
        // a complementary invoice keeps one item, and leaving its grid still asks for a quantity
        {{noQuantity}, 2, "-", "  Item deve ter uma quantidade !  "},
        {{full}, 3, "-", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invoiceAddItemCheck(c.rows, c.purpose).message, c.add);
        EXPECT_EQ(invoiceEndItemsCheck(c.rows).message, c.leave);
    }
}

// ---- the list ----

TEST_F(InvoiceTest, ListFiltersByStatusAndAnExpressionTakenLiterally) {
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044clie_, c044emis_, c044stat_, c044totn_) VALUES "
         "('0001', '1', '000000001', '000001', '20240502', 1, 10), ('0001', '1', '000000002', '000002', '20240503', 4, 20), "
         "('0001', '1', '000000003', '000009', '20240504', 3, 30), ('0001', '1', '000000004', '000001', '20240401', 1, 40), "
         "('0002', '1', '000000005', '000001', '20240502', 1, 50)");
    auto numbers = [&](const InvoiceListFilter& f) {
        std::vector<std::string> out;
        auto d = ZtSqlData::New(invoiceListSql(f));
        EXPECT_TRUE(d->cLastError.empty()) << d->cLastError;
        for (d->GoTop(); !d->Eof(); d->Skip()) out.push_back(invoiceListRow(*d)[2].toString());
        return out;
    };
    const Date from(2024, 5, 1), to(2024, 5, 31);
    using V = std::vector<std::string>;
    struct Case {
        int situation;
        const char* expression;
        V expected;
    };
    const Case cases[] = {
        {5, "", V{"000000003", "000000002", "000000001"}},   // "Todas", by number descending, own branch
        {4, "", V{"000000002"}},                              // "Canceladas"
        {1, "", V{"000000001"}},
        {5, "D'OESTE", V{"000000001"}},                       // the apostrophe matches itself
        {5, "x' OR '1'='1", V{}},
        {5, "0003", V{"000000003"}},                          // inside the number
        {5, "50%", V{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(numbers({from, to, c.situation, c.expression}), c.expected);
    }
    // an invoice whose customer is gone still shows, with its total
    auto d = ZtSqlData::New(invoiceListSql({from, to, 3, ""}));
    ASSERT_EQ(d->nRecords, 1);
    const Value row = invoiceListRow(*d);
    EXPECT_EQ(row[3].toString(), "000009-");
    EXPECT_EQ(row[4].toString(), "04/05/2024");
    EXPECT_EQ(row[5].toString(), "Autorizada");
    EXPECT_DOUBLE_EQ(row[6].number(), 30);
}

// ---- save and receivables ----

TEST_F(InvoiceTest, ReceivablesFollowTheConditionToTheCent) {
    struct Case {
        const char* name;
        std::string condition;
        std::vector<std::tuple<std::string, double, double>> lines;
        int purpose;
        bool saved;
        bool opensReceivables;
        std::vector<std::string> expected;   // instalment=value; empty: none
    };
    std::vector<std::string> ninetyNine;
    const std::vector<Case> cases = {
        // gross 1000 with IPI 100: (1100 - 100) / 2 each, the IPI on the first
        {"two halves with IPI", "000001", {{"000001", 10, 100}}, 1, true, true, {"01=600.00", "02=500.00"}},
        {"three thirds", "000003", {{"000002", 1, 100}}, 1, true, true, {"01=33.34", "02=33.33", "03=33.33"}},
        {"condition without receivables", "000002", {{"000002", 1, 100}}, 1, true, false, {}},
        {"complementary invoice", "000001", {{"000002", 1, 100}}, 2, true, false, {}},
        {"100 instalments refused", "000100", {{"000002", 3, 33.33}}, 1, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        InvoiceDraft d = draft(c.condition, c.lines, c.purpose);
        DbfRecord h = invoiceRecord("1 ", "");
        const InvoiceSaveResult r = INVOICESAVE(d, h);
        ASSERT_EQ(r.saved, c.saved) << (notes->shown.empty() ? "" : notes->shown.back().text);
        if (!c.saved) {
            EXPECT_TRUE(notes->saw("no máximo 99", "message"));
            EXPECT_TRUE(d.c044nume_.empty());
            continue;
        }
        EXPECT_TRUE(notes->saw("Nota Fiscal " + r.number + " gerada com sucesso.", "message"));
        EXPECT_EQ(r.openReceivables, c.opensReceivables);
        EXPECT_EQ(instalments(r.number), c.expected);
        expectConsistent(r.number);
    }
    // nothing was written for the refused save: the numbers run on without a gap
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "4");
    EXPECT_EQ(one("SELECT MAX(c044nume_) AS v FROM arq044"), "000000004");
    // the due dates of the first invoice
    EXPECT_EQ(one("SELECT c047venc_ AS v FROM arq047 WHERE c047nume_ = '000000001' AND c047parc_ = '02'"), "09/07/2024");

    // 99 instalments: numbered "01" .. "99", adding up to the total
    InvoiceDraft d = draft("000099", {{"000002", 3, 33.33}});
    DbfRecord h = invoiceRecord("1 ", "");
    const InvoiceSaveResult r = INVOICESAVE(d, h);
    ASSERT_TRUE(r.saved);
    const auto rows = instalments(r.number);
    ASSERT_EQ(rows.size(), 99u);
    EXPECT_EQ(rows.back().substr(0, 3), "99=");
    expectConsistent(r.number);
}

TEST_F(InvoiceTest, SwitchingToNoReceivablesDeletesThemUnlessReceived) {
    for (bool received : {false, true}) {
        SCOPED_TRACE(received ? "with a receipt" : "without a receipt");
        InvoiceDraft d = draft("000001", {{"000001", 10, 100}});
        DbfRecord h = invoiceRecord("1 ", "");
        const InvoiceSaveResult first = INVOICESAVE(d, h);
        ASSERT_TRUE(first.saved);
        ASSERT_EQ(instalments(first.number).size(), 2u);
        if (received)
            exec("INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047baix_, c047pago_) VALUES ('0001', "
                 "'1', '" + first.number + "', '01', '01', 600)");
        // the same invoice reopened, its condition changed to one without receivables
        InvoiceDraft again;
        ASSERT_TRUE(invoiceLoadDraft("1 ", first.number, again));
        again.c044cond_ = "000002";
        DbfRecord h2 = invoiceRecord("1 ", first.number);
        const InvoiceSaveResult second = INVOICESAVE(again, h2);
        ASSERT_TRUE(second.saved);
        EXPECT_TRUE(notes->saw("Nota Fiscal " + first.number + " alterada com sucesso.", "message"));
        EXPECT_EQ(instalments(first.number).size(), received ? 2u : 0u);
        // and a normal invoice turned complementary keeps none either
        again.c044fina_ = 2;
        again.c044cond_ = "000001";
        again.c044nfrefe_ = std::string(44, '3');
        DbfRecord h3 = invoiceRecord("1 ", first.number);
        ASSERT_TRUE(INVOICESAVE(again, h3).saved);
        EXPECT_EQ(instalments(first.number).size(), received ? 2u : 0u);
    }
}

TEST_F(InvoiceTest, ReopenedInvoiceHoldsTheSameCells) {
    InvoiceDraft d = draft("000001", {{"000001", 3, 12.3456}, {"000002", 2.5, 7.1}, {"000003", 1, 0.01}});
    d.items.erase(d.items.begin() + 1);   // items "001" and "003"
    InvoiceTaxDatabase data;
    InvoiceTaxHeader hh;
    hh.c044cfop_ = d.c044cfop_;
    hh.c044clie_ = d.c044clie_;
    d.totals = TOTALIZE(d.items, hh, data, d.c044memo_);
    d.c044memo_ = "ENTREGAR NA RUA D'AJUDA";
    d.c044obsit_ = "LOTE 7";
    d.c044tran_ = "      ";
    d.c044vole_ = "CAIXA";
    DbfRecord h = invoiceRecord("1 ", "");
    const InvoiceSaveResult r = INVOICESAVE(d, h);
    ASSERT_TRUE(r.saved) << shown();
    InvoiceDraft back;
    ASSERT_TRUE(invoiceLoadDraft("1 ", r.number, back));
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].c045item_, "001");
    EXPECT_EQ(back.items[1].c045item_, "003");
    for (size_t i = 0; i < 2; ++i) {
        InvoiceItem want = d.items[i];
        want.cDescricao = back.items[i].cDescricao;
        EXPECT_EQ(back.items[i], want) << i;
    }
    EXPECT_EQ(back.items[0].cDescricao, d.items[0].cDescricao);   // as the taxes show it
    EXPECT_EQ(back.totals, d.totals);
    EXPECT_EQ(back.c044memo_, "ENTREGAR NA RUA D'AJUDA");
    EXPECT_EQ(back.c044obsit_, "LOTE 7");
    EXPECT_EQ(back.c044hora_, "10:20:30");
    EXPECT_EQ(back.c044emis_, Date(2024, 5, 10));
    expectConsistent(r.number);
    // the approximate taxes: 15 % of the products
    EXPECT_EQ(cents("SELECT c044vptr_ AS v FROM arq044 WHERE c044nume_ = '" + r.number + "'"),
              std::lround(velq::ROUND(d.totals.c044totp_ * 0.15, 2) * 100));
}

TEST_F(InvoiceTest, FailedSaveWritesNothingKeepsTheInputAndTheRetrySavesWithTheSameNumber) {
    // one save that fails in the items, one in the receivables
    const std::pair<const char*, const char*> faults[] = {
        {"items", "CREATE TRIGGER fail_now BEFORE INSERT ON arq045 FOR EACH ROW SIGNAL SQLSTATE '45000'"},
        {"receivables", "CREATE TRIGGER fail_now BEFORE INSERT ON arq047 FOR EACH ROW SIGNAL SQLSTATE '45000'"},
    };
    for (const auto& [where, trigger] : faults) {
        SCOPED_TRACE(where);
        notes->shown.clear();
        exec(trigger);
        const std::string before = checksums();
        InvoiceDraft d = draft("000001", {{"000001", 2, 50}, {"000002", 1, 10}});
        const InvoiceDraft typed = d;
        DbfRecord h = invoiceRecord("1 ", "");
        EXPECT_FALSE(INVOICESAVE(d, h).saved);
        EXPECT_TRUE(notes->saw("Não foi possível gravar os dados!", "message"));
        EXPECT_EQ(checksums(), before);
        EXPECT_TRUE(d.c044nume_.empty());
        EXPECT_EQ(d.items, typed.items);
        EXPECT_EQ(d.totals, typed.totals);
        EXPECT_FALSE(h.lFound);
        exec("DROP TRIGGER fail_now");
        const InvoiceSaveResult r = INVOICESAVE(d, h);
        ASSERT_TRUE(r.saved);
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044 WHERE c044nume_ = '" + r.number + "'"), "1");
        EXPECT_EQ(r.number, one("SELECT LPAD(COUNT(*), 9, '0') AS v FROM arq044"));
        expectConsistent(r.number);
    }
}

// The session is dropped while the save's checks are done and its writing begins (a server
// restart, its time-out): the save that fails in its receivables keeps neither the header nor the
// items nor the number, and the retry saves the invoice once, with the first number.
TEST_F(InvoiceTest, SaveWhoseSessionIsDroppedBeforeItBeginsKeepsNothingWhenItFails) {
    std::string error;
    auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    // the session goes away as the wait panel of the writing comes up, before the first statement of it
    struct DroppingNotifier : velq::ScriptedNotifier {
        std::function<void()> drop;
        void waitOpen(const std::string& text) override {
            velq::ScriptedNotifier::waitOpen(text);
            if (drop && text.find("gravando o cabeçalho") != std::string::npos) std::exchange(drop, nullptr)();
        }
    };
    auto dropping = std::make_shared<DroppingNotifier>();
    velq::installNotifier(dropping);
    const std::string id = one("SELECT CONNECTION_ID() AS v");
    dropping->drop = [&] { ASSERT_TRUE(other->Execute("KILL CONNECTION " + id)); };
    exec("CREATE TRIGGER fail_now BEFORE INSERT ON arq047 FOR EACH ROW SIGNAL SQLSTATE '45000'");
    const std::string before = checksums();
    InvoiceDraft d = draft("000001", {{"000001", 2, 50}, {"000002", 1, 10}});
    DbfRecord h = invoiceRecord("1 ", "");
    EXPECT_FALSE(INVOICESAVE(d, h).saved);
    EXPECT_FALSE(dropping->drop) << "the writing never began";
    EXPECT_TRUE(dropping->saw("Não foi possível gravar os dados!", "message"));
    EXPECT_NE(one("SELECT CONNECTION_ID() AS v"), id);
    EXPECT_EQ(checksums(), before);
    EXPECT_TRUE(d.c044nume_.empty());
    exec("DROP TRIGGER fail_now");
    const InvoiceSaveResult r = INVOICESAVE(d, h);
    velq::installNotifier(notes);
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(r.number, "000000001");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "1");
    expectConsistent(r.number);
}

// A save the server refuses for want of disk space says that alone, in one message: what happened
// (no room on the disk of the database's folder), what was kept and what to do; any other refusal
// keeps the save's own message.
TEST_F(InvoiceTest, SaveRefusedForAFullDiskSaysWhy) {
    static const char* const kFull = "(the full-disk message)";
    struct Case {
        const char* name;
        const char* signal;
        const char* message;
    };
    const Case cases[] = {
        {"disk full", "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1021, MESSAGE_TEXT = 'Disk full (/tmp/x)'",
         kFull},
        {"table cannot grow", "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1114, MESSAGE_TEXT = 'The table arq047 is full'",
         kFull},
        {"no space left", "SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1030, MESSAGE_TEXT = 'Got error 28 \"No space left on device\"'",
         kFull},
        {"another refusal", "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'", "Não foi possível gravar os dados!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        exec(std::string("CREATE TRIGGER fail_now BEFORE INSERT ON arq047 FOR EACH ROW ") + c.signal);
        InvoiceDraft d = draft("000001", {{"000001", 2, 50}});
        DbfRecord h = invoiceRecord("1 ", "");
        EXPECT_FALSE(INVOICESAVE(d, h).saved);
        exec("DROP TRIGGER fail_now");
        std::string last;
        for (const auto& s : notes->shown)
            if (s.kind == "message") last = s.text;
        EXPECT_EQ(notes->count("message") + notes->count("memo"), 1u);
        if (c.message != kFull) {
            EXPECT_EQ(last, c.message);
            continue;
        }
        const std::string where = velq::test::usingServer()
                                      ? std::string("Espaço insuficiente em disco no servidor de dados")
                                      : "Espaço insuficiente em disco: o banco de dados não conseguiu gravar no disco da pasta " +
                                            db->params().embeddedDir.string() + ".\r\n";
        EXPECT_EQ(last.rfind(where, 0), 0u) << last;
        EXPECT_NE(last.find("Nada foi gravado; as informações digitadas continuam na tela.\r\n"), std::string::npos) << last;
    }
}

// The answer to the save's COMMIT is lost (the server fails right after committing): the invoice is
// found by branch, series and number with its items, reported saved, and stored once; a second
// Gravar saves the same invoice again, never a second one under a new number.
TEST_F(InvoiceTest, SaveWhoseCommitAnswerWasLostIsReportedSavedAndStoredOnce) {
    bool lose = true;
    velq::DbConnection::setCommitAnswerLossForTests([&] { return std::exchange(lose, false); });
    InvoiceDraft d = draft("000001", {{"000001", 2, 50}, {"000002", 1, 10}});
    DbfRecord h = invoiceRecord("1 ", "");
    const InvoiceSaveResult r = INVOICESAVE(d, h);
    velq::DbConnection::setCommitAnswerLossForTests({});
    EXPECT_FALSE(lose) << "the COMMIT's answer was not lost";
    ASSERT_TRUE(r.saved) << shown();
    EXPECT_EQ(r.number, "000000001");
    EXPECT_TRUE(notes->saw("Nota Fiscal 000000001 gerada com sucesso.", "message"));
    EXPECT_FALSE(notes->saw("Não foi possível gravar os dados!", "message"));
    EXPECT_TRUE(h.lFound);
    EXPECT_EQ(d.c044nume_, "000000001");
    EXPECT_EQ(INVOICESAVE(d, h).number, "000000001");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq045"), "2");
    EXPECT_EQ(one("SELECT c044nume_ AS v FROM seq044 WHERE c044fili_ = '0001'"), "000000001");
    expectConsistent("000000001");
    // a clone whose answer is lost the same way is found as well
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201auto_) VALUES ('0001', '1', '000000001', 'S')");
    lose = true;
    velq::DbConnection::setCommitAnswerLossForTests([&] { return std::exchange(lose, false); });
    notes->answers = {1};
    const InvoiceSaveResult clone = INVOICECLONE(d, "10:00:00");
    velq::DbConnection::setCommitAnswerLossForTests({});
    EXPECT_FALSE(lose);
    EXPECT_TRUE(clone.saved);
    EXPECT_EQ(clone.number, "000000002");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "2");
}

// A read of the save's checks fails (here the natures table is away): nothing is decided on it, so
// neither the false "CFOP inválido" nor any other check's message is shown, only the read's error,
// and nothing is saved; once the table is back the same Gravar saves.
TEST_F(InvoiceTest, AChecksReadThatFailedIsNoEmptyAnswer) {
    InvoiceDraft d = draft("000001", {{"000001", 2, 50}});
    DbfRecord h = invoiceRecord("1 ", "");
    const std::pair<const char*, const char*> away[] = {{"the natures", "arq071"}, {"the customers", "arq040"},
                                                        {"the products", "arq030"}};
    for (const auto& [name, table] : away) {
        SCOPED_TRACE(name);
        notes->shown.clear();
        exec(std::string("RENAME TABLE ") + table + " TO away_now");
        EXPECT_FALSE(INVOICESAVE(d, h).saved);
        exec(std::string("RENAME TABLE away_now TO ") + table);
        EXPECT_EQ(notes->count("memo"), 0u) << shown();
        for (const auto& m : notes->shown) {
            if (m.kind == "message") {
                EXPECT_EQ(m.text.rfind("Banco de dados retornou erro : ", 0), 0u) << m.text;
            }
        }
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "0");
    }
    EXPECT_TRUE(INVOICESAVE(d, h).saved) << shown();
}

TEST_F(InvoiceTest, SaveRefusedWhenTheInvoiceWasSentOrAuthorisedMeanwhile) {
    InvoiceDraft d = draft("000001", {{"000002", 1, 100}});
    DbfRecord h = invoiceRecord("1 ", "");
    const InvoiceSaveResult first = INVOICESAVE(d, h);
    ASSERT_TRUE(first.saved);
    struct Case {
        const char* name;
        std::string meanwhile;
        const char* message;
    };
    const Case cases[] = {
        {"sent", "UPDATE arq044 SET c044stat_ = 2", kInvoiceSentMessage},
        {"authorised", "INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201auto_) VALUES ('0001', '1', '" +
                           first.number + "', 'S')",
         kInvoiceAuthorisedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceDraft open;
        ASSERT_TRUE(invoiceLoadDraft("1 ", first.number, open));
        DbfRecord handle = invoiceRecord("1 ", first.number);
        exec(c.meanwhile);
        const std::string before = checksums();
        open.items[0].c045quan_ = 7;
        notes->shown.clear();
        EXPECT_FALSE(INVOICESAVE(open, handle).saved);
        EXPECT_TRUE(notes->saw(c.message, "message"));
        EXPECT_EQ(checksums(), before);
        exec("UPDATE arq044 SET c044stat_ = 1");
    }
}

// Two installations saving new invoices of one series at the same time: every number is given
// once, none is skipped, and every invoice is whole.
TEST_F(InvoiceTest, TwoProcessesSavingAtOnceNumberWithoutGapsOrDoubles) {
    if (!velq::test::usingServer())
        GTEST_SKIP() << "needs a real server (VELQ_TEST_DB_HOST): the embedded database belongs to one process";
    const int each = 200;
    velq::test::TempDir dir;
    std::vector<pid_t> pids;
    std::vector<std::string> outputs;
    const std::string count = std::to_string(each);
    for (int k = 0; k < 2; ++k) {
        outputs.push_back((dir.path() / ("out" + std::to_string(k))).string());
        const pid_t pid = velq::test::spawnWritingTo(VELQ_INVOICE_SAVE_HELPER, {database, count}, outputs.back());
        ASSERT_NE(pid, 0);
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::set<std::string> numbers;
    size_t lines = 0;
    for (const auto& out : outputs) {
        std::ifstream in(out);
        for (std::string line; std::getline(in, line); ++lines) numbers.insert(line);
    }
    EXPECT_EQ(lines, 2u * each);
    ASSERT_EQ(numbers.size(), 2u * each);
    EXPECT_EQ(*numbers.begin(), "000000001");
    EXPECT_EQ(*numbers.rbegin(), "000000400");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "400");
    EXPECT_EQ(one("SELECT COUNT(DISTINCT c044nume_) AS v FROM arq044"), "400");
    EXPECT_EQ(one("SELECT c044nume_ AS v FROM seq044 WHERE c044fili_ = '0001' AND c044seri_ = '1'"), "000000400");
    // every invoice has its two items and its receivables adding up to its total
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044 h WHERE (SELECT COUNT(*) FROM arq045 i WHERE i.c045fili_ = "
                  "h.c044fili_ AND i.c045seri_ = h.c044seri_ AND i.c045nota_ = h.c044nume_) <> 2"),
              "0");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044 h WHERE ROUND(h.c044totn_ * 100) <> (SELECT ROUND(SUM(r.c047valo_) * "
                  "100) FROM arq047 r WHERE r.c047fili_ = h.c044fili_ AND r.c047seri_ = h.c044seri_ AND r.c047nume_ = "
                  "h.c044nume_)"),
              "0");
    for (const char* n : {"000000001", "000000200", "000000400"}) expectConsistent(n);
}

TEST_F(InvoiceTest, CloneOfAnAuthorisedInvoiceIsANewInvoiceOfToday) {
    InvoiceDraft d = draft("000001", {{"000001", 10, 100}});
    d.c044emis_ = Date(2024, 4, 10);
    d.c044said_ = Date(2024, 4, 10);
    DbfRecord h = invoiceRecord("1 ", "");
    const InvoiceSaveResult first = INVOICESAVE(d, h);
    ASSERT_TRUE(first.saved);
    InvoiceDraft source;
    ASSERT_TRUE(invoiceLoadDraft("1 ", first.number, source));
    notes->shown.clear();
    EXPECT_FALSE(INVOICECLONE(source, "11:00:00").saved);   // not authorised
    EXPECT_TRUE(notes->saw("Não é possível gerar uma nova nota sem estar autorizada ! ", "message"));
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201auto_) VALUES ('0001', '1', '" + first.number +
         "', 'S')");
    exec("UPDATE arq044 SET c044stat_ = 3");
    notes->answers = {2};
    EXPECT_FALSE(INVOICECLONE(source, "11:00:00").saved);   // "Não"
    const InvoiceSaveResult copy = INVOICECLONE(source, "11:00:00");
    ASSERT_TRUE(copy.saved);
    EXPECT_NE(copy.number, first.number);
    const std::string w = " FROM arq044 WHERE c044nume_ = '" + copy.number + "'";
    EXPECT_EQ(one("SELECT c044emis_ AS v" + w), "10/05/2024");
    EXPECT_EQ(one("SELECT c044said_ AS v" + w), "10/05/2024");
    EXPECT_EQ(one("SELECT c044datdi_ AS v" + w), "10/04/2024");
    EXPECT_EQ(one("SELECT c044hora_ AS v" + w), "11:00:00");
    EXPECT_EQ(one("SELECT c044stat_ AS v" + w), "1");
    EXPECT_EQ(instalments(copy.number), (std::vector<std::string>{"01=600.00", "02=500.00"}));
    EXPECT_EQ(one("SELECT c047venc_ AS v FROM arq047 WHERE c047nume_ = '" + copy.number + "' AND c047parc_ = '01'"),
              "09/06/2024");
    expectConsistent(copy.number);
}

TEST_F(InvoiceTest, ChecksOfTheSaveComeInOrderWithTheirTitles) {
    InvoiceDraft d = draft("000001", {{"000002", 1, 100}});
    d.c044clie_ = "000002";
    d.c044cfop_ = "000002";   // 6.102 for a customer inside the state
    for (auto& i : d.items) i.c045cfop_ = "000002";
    DbfRecord h = invoiceRecord("1 ", "");
    EXPECT_FALSE(INVOICESAVE(d, h).saved);
    EXPECT_TRUE(notes->saw("CFOP inválido para este destino para operações de saidas ! ", "message"));
    d.c044cfop_ = "000001";
    d.c044cond_ = "";
    d.c044fina_ = 4;
    d.c044tprefe_ = 1;
    notes->shown.clear();
    EXPECT_FALSE(INVOICESAVE(d, h).saved);
    ASSERT_EQ(notes->count("memo"), 1u);
    EXPECT_EQ(notes->shown.back().title, "Validação da Nota Fiscal");
    EXPECT_EQ(notes->shown.back().text,
              "O código de condição de pagamento deve ser preenchido !\r\n"
              "A chave da NFe referenciada deve ser ser preenchida !\r\n");
    {
        std::string text = notes->shown.back().text;
        bool saved = false;
        MemoOptions o;
        o.title = "Validação da Nota Fiscal";
        QDialog* memo = memoWindow(&text, o, &saved);
        memo->show();
        keepPicture(memo, "invoice_validation");
        delete memo;
    }
    d.c044cond_ = "000001";
    d.c044nfrefe_ = std::string(44, '1');
    notes->shown.clear();
    EXPECT_FALSE(INVOICESAVE(d, h).saved);
    EXPECT_EQ(notes->shown.back().title, "Validação dos ítens da Nota Fiscal.");
    EXPECT_EQ(notes->shown.back().text, "CFOP de produto no ítem 1 diferente do CFOP principal da nota.\r\n");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "0");
}

// ---- the screens ----

using velq::test::buttonNamed;
using velq::test::onNextModal;

QWidget* fieldOf(QWidget* top, const std::string& message) {
    for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
        if (g->property("velqMsg").toString().toStdString() == message) return g;
    ADD_FAILURE() << "no field " << message;
    return nullptr;
}

void typeInto(QWidget* top, const std::string& message, const char* text) {
    QWidget* f = fieldOf(top, message);
    if (!f) return;
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(f, text);
    QTest::keyClick(f, Qt::Key_Return);
    QApplication::processEvents();
}

using velq::test::gridIn;
using velq::test::page;
using velq::test::smallButton;
using velq::test::typeCell;
std::vector<std::string> gridColumn(ZT_TWBrowse* g, int c) { return velq::test::cellsOf(g, c); }

// Types on the form an invoice to customer 1 with nature 1 and condition 1, of one item of product
// 1; its item grid, or nullptr when the form has none.
ZT_TWBrowse* typeInvoiceOfOneItem(QWidget* form, const char* quantity, const char* price) {
    page(form, 0);
    typeInto(form, "Código do cliente. F3=Procurar", "1");
    typeInto(form, "Código da natureza de operação (CFOP). F3=Procurar", "1");
    typeInto(form, "Código da condição de pagamento. F3=Procurar", "1");
    page(form, 1);
    ZT_TWBrowse* g = gridIn(form);
    if (!g) return nullptr;
    typeCell(g, 1, "1");
    typeCell(g, 3, quantity);
    typeCell(g, 4, price);
    return g;
}

// The list shows the period's invoices (the first of the month to the working date, every status)
// as soon as it opens, with the buttons of a listed row; the expression and the search button
// still search.
TEST_F(InvoiceTest, TheListShowsThePeriodsInvoicesAsItOpens) {
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044clie_, c044emis_, c044stat_, c044totn_) VALUES "
         "('0001', '1', '000000001', '000001', '20240502', 1, 10), ('0001', '1', '000000002', '000002', '20240503', 4, 20), "
         "('0001', '1', '000000003', '000001', '20240510', 3, 30), ('0001', '1', '000000004', '000001', '20240430', 1, 40), "
         "('0001', '1', '000000005', '000001', '20240511', 1, 50), ('0002', '1', '000000006', '000001', '20240502', 1, 60)");
    const char* expression =
        "Digite a expressão (número ou nome do cliente) e tecle ENTER ou clique no botão ao lado para consultar.";
    using V = std::vector<std::string>;
    struct Step {
        const char* name;
        const char* typed;    // nullptr: nothing typed
        bool button;          // the search button instead of Enter
        V numbers;
    };
    const Step steps[] = {
        {"as it opens", nullptr, false, V{"000000003", "000000002", "000000001"}},
        {"an expression and Enter", "mercado", false, V{"000000002"}},
        {"nothing found", "ninguem", false, V{""}},
        {"the expression emptied and the search button", "", true, V{"000000003", "000000002", "000000001"}},
    };
    std::vector<V> listed;
    std::vector<bool> alterar;
    onNextModal([&](QWidget* list) {
        velq::test::letTimersRun();
        ZT_TWBrowse* g = gridIn(list);
        ASSERT_NE(g, nullptr);
        for (const auto& s : steps) {
            if (s.typed) {
                QWidget* f = fieldOf(list, expression);
                ASSERT_NE(f, nullptr);
                velq::test::retype(f, s.typed);
                if (s.button) {
                    QTest::keyClick(f, Qt::Key_Tab);   // the field left, as a click on the button leaves it
                    smallButton(list, "Clique aqui para fazer a consulta.")->click();
                } else {
                    QTest::keyClick(f, Qt::Key_Return);
                }
                QApplication::processEvents();
            }
            listed.push_back(gridColumn(g, 2));
            alterar.push_back(buttonNamed(list, "Alterar")->isEnabled());
            if (!s.typed) velq::test::checkWindow(list, "");
        }
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    ASSERT_EQ(listed.size(), std::size(steps));
    for (size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        EXPECT_EQ(listed[i], steps[i].numbers);
        EXPECT_EQ(alterar[i], !steps[i].numbers.front().empty()) << "Alterar follows what the list holds";
    }
}

TEST_F(InvoiceTest, WholeInvoiceKeyedInSavedAndReopenedWithTheSameCells) {
    exec("INSERT INTO arq072 (c072fili_, c072codi_, c072nome_, c072prop_) VALUES ('0001', '000001', 'FROTA PROPRIA', "
         "'S')");
    std::vector<std::string> savedCells;
    onNextModal([&](QWidget* list) {
        EXPECT_FALSE(buttonNamed(list, "Alterar")->isEnabled());
        EXPECT_FALSE(buttonNamed(list, "Enviar")->isEnabled());
        // the status entries carry the bitmaps of the list's icon column; "Todas" none
        int situations = 0;
        for (auto* c : list->findChildren<QComboBox*>()) {
            if (c->findText("Todas") < 0) continue;
            ++situations;
            EXPECT_EQ(c->count(), 5);
            for (int i = 0; i < c->count(); ++i) EXPECT_EQ(c->itemIcon(i).isNull(), i == 4) << i;
        }
        EXPECT_EQ(situations, 1);
        onNextModal([&](QWidget* form) {
            page(form, 0);
            typeInto(form, "Código do cliente. F3=Procurar", "1");
            typeInto(form, "Código da natureza de operação (CFOP). F3=Procurar", "1");
            typeInto(form, "Código da condição de pagamento. F3=Procurar", "1");
            keepPicture(form, "invoice_form_header");
            page(form, 1);
            ZT_TWBrowse* g = gridIn(form);
            ASSERT_NE(g, nullptr);
            const struct {
                const char* product;
                const char* quantity;
                const char* price;
            } lines[] = {{"1", "10", "100"}, {"2", "2", "7,10"}, {"3", "1", "5"}};
            for (size_t i = 0; i < 3; ++i) {
                if (i > 0) smallButton(form, "Incluir um item.")->click();
                QApplication::processEvents();
                typeCell(g, 1, lines[i].product);
                typeCell(g, 3, lines[i].quantity);
                typeCell(g, 4, lines[i].price);
            }
            EXPECT_EQ(gridColumn(g, 5), (std::vector<std::string>{"001", "002", "003"}));
            // the middle item goes; the next one is numbered after the highest
            g->GoToRow(2);
            smallButton(form, "Excluir o item selecionado.")->click();
            EXPECT_TRUE(notes->saw("Deseja mesmo remover este item da grade ?   ", "ask"));
            smallButton(form, "Incluir um item.")->click();
            typeCell(g, 1, "2");
            typeCell(g, 3, "3");
            typeCell(g, 4, "2,5");
            EXPECT_EQ(gridColumn(g, 5), (std::vector<std::string>{"001", "003", "004"}));
            EXPECT_EQ(gridColumn(g, 0), (std::vector<std::string>{"000001", "000003", "000002"}));
            keepPicture(form, "invoice_form_items");
            page(form, 2);
            keepPicture(form, "invoice_form_reference");
            page(form, 3);
            typeInto(form, "Código da transportadora. F3=Procurar", "1");
            typeInto(form, "Espécie dos volumes.", "CAIXA D'AGUA");
            keepPicture(form, "invoice_form_carrier");
            page(form, 4);
            keepPicture(form, "invoice_form_totals");
            savedCells = gridColumn(g, 4);
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        keepPicture(list, "invoice_list");
        // the buttons stand below the grid: none covers its last rows or its scroll bar
        if (ZT_TWBrowse* g = gridIn(list)) {
            const QRect onList(g->mapTo(list, QPoint(0, 0)), g->size());
            for (auto* b : list->findChildren<QPushButton*>())
                if (b->isVisible())
                    EXPECT_FALSE(QRect(b->mapTo(list, QPoint(0, 0)), b->size()).intersects(onList)) << b->text().toStdString();
        }
        if (!buttonNamed(list, "Alterar")->isEnabled()) {
            ADD_FAILURE() << shown();
            buttonNamed(list, "Fechar")->click();
            return;
        }
        onNextModal([&](QWidget* form) {
            page(form, 1);
            ZT_TWBrowse* g = gridIn(form);
            EXPECT_EQ(gridColumn(g, 4), savedCells);
            EXPECT_EQ(gridColumn(g, 5), (std::vector<std::string>{"001", "003", "004"}));
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Alterar")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    ASSERT_TRUE(notes->saw("Nota Fiscal 000000001 gerada com sucesso.", "message")) << shown();
    const std::string w = " FROM arq045 WHERE c045nota_ = '000000001'";
    EXPECT_EQ(one("SELECT GROUP_CONCAT(c045item_, ':', c045prod_ ORDER BY c045item_) AS v" + w),
              "001:000001,003:000003,004:000002");
    EXPECT_EQ(one("SELECT c044tran_ AS v FROM arq044"), "000001");
    EXPECT_EQ(one("SELECT c044vole_ AS v FROM arq044"), "CAIXA D'AGUA");
    // 1000 + IPI 100 + 5 + 7.50
    EXPECT_EQ(one("SELECT c044totn_ AS v FROM arq044"), "1112.5");
    expectConsistent("000000001");
}

// An invoice typed in full while its session sits idle; the server drops the session (a KILL from
// another connection, as a restart or its time-out does), then Gravar: the invoice is saved once,
// with no false message, and the program goes on, its own error handler in place (the handler ends
// the program through the end-of-process hook, which throws here).
TEST_F(InvoiceTest, GravarAfterTheIdleSessionWasKilledSavesOnce) {
    installErrorHandler();
    resetErrorHandlerForTests();
    std::string error;
    auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    std::vector<std::string> said;
    bool ended = false;
    try {
        onNextModal([&](QWidget* list) {
            onNextModal([&](QWidget* form) {
                ASSERT_NE(typeInvoiceOfOneItem(form, "2", "50"), nullptr);
                ASSERT_TRUE(other->Execute("KILL CONNECTION " + one("SELECT CONNECTION_ID() AS v")));
                notes->shown.clear();
                buttonNamed(form, "Gravar")->click();
                for (const auto& m : notes->shown)
                    if (m.kind == "message" || m.kind == "memo") said.push_back(m.text);
                if (form->isVisible()) buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(list, "Incluir")->click();
            buttonNamed(list, "Fechar")->click();
        });
        FATLAN02();
    } catch (const velq::ProcessEnded&) {
        ended = true;
    }
    velq::setErrorRaiser({});
    EXPECT_FALSE(ended) << "the program was ended";
    EXPECT_EQ(said, (std::vector<std::string>{"Nota Fiscal 000000001 gerada com sucesso."}));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq045"), "1");
    expectConsistent("000000001");
}

// A complementary invoice's row whose quantity goes to 0 with its price typed: the row's total and
// page 5 show 0,00, which is what Gravar stores (the item's value is quantity x unit price).
TEST_F(InvoiceTest, AComplementaryRowOfQuantityZeroShowsWhatIsSaved) {
    std::string cell, products, invoice;
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            page(form, 0);
            velq::test::choose(form, "2 - Complementar");
            ZT_TWBrowse* g = typeInvoiceOfOneItem(form, "2", "100");
            ASSERT_NE(g, nullptr);
            typeCell(g, 3, "0");
            cell = gridColumn(g, 4).front();
            page(form, 2);
            velq::test::choose(form, "1-Nota Fiscal Eletronica");
            typeInto(form, "Chave de acesso da NF-e referenciada.", std::string(44, '3').c_str());
            page(form, 4);
            products = velq::test::textOfField(form, "Total dos produtos.");
            invoice = velq::test::textOfField(form, "Total da nota.");
            buttonNamed(form, "Gravar")->click();
            if (form->isVisible()) buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    ASSERT_TRUE(notes->saw("Nota Fiscal 000000001 gerada com sucesso.", "message")) << shown();
    EXPECT_EQ(velq::utf8::trim(cell), "0,00");
    EXPECT_EQ(products, "0,00");
    EXPECT_EQ(invoice, "0,00");
    EXPECT_EQ(cents("SELECT c045tota_ AS v FROM arq045 WHERE c045nota_ = '000000001'"), 0);
    EXPECT_EQ(cents("SELECT c044totp_ AS v FROM arq044 WHERE c044nume_ = '000000001'"), 0);
    expectConsistent("000000001");
}

// The header totals stored are those of the items stored, whatever page 5 shows: totals made stale
// on purpose (set into their fields, the totals not recomputed) are not what is saved, nor what the
// receivables follow; and a complementary row of quantity 0 whose total cell still holds its price,
// as the grid leaves it, stores the totals of the row as written.
TEST_F(InvoiceTest, StoredTotalsAreThoseOfTheStoredItemsWhateverTheFormShows) {
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            ZT_TWBrowse* g = typeInvoiceOfOneItem(form, "10", "100");
            ASSERT_NE(g, nullptr);
            page(form, 4);
            EXPECT_EQ(velq::test::textOfField(form, "Total da nota."), "1.100,00");
            for (const char* message : {"Total dos produtos.", "Total do IPI.", "Total da nota.",
                                        "Base de cálculo do ICMS.", "Valor do ICMS."}) {
                velq::ui::ZT_TGet* field = velq::test::fieldWithMessage(form, message);
                ASSERT_NE(field, nullptr) << message;
                field->bSetter(Value(1.23));
                field->Refresh();
            }
            EXPECT_EQ(velq::test::textOfField(form, "Total da nota."), "1,23");
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    ASSERT_TRUE(notes->saw("Nota Fiscal 000000001 gerada com sucesso.", "message")) << shown();
    // 1000 + IPI 100, in two instalments
    EXPECT_EQ(cents("SELECT c044totp_ AS v FROM arq044 WHERE c044nume_ = '000000001'"), 100000);
    EXPECT_EQ(cents("SELECT c044totn_ AS v FROM arq044 WHERE c044nume_ = '000000001'"), 110000);
    EXPECT_EQ(instalments("000000001"), (std::vector<std::string>{"01=600.00", "02=500.00"}));
    expectConsistent("000000001");

    InvoiceDraft d = draft("000001", {{"000002", 1, 100}}, 2);
    d.items[0].c045quan_ = 0;
    InvoiceTaxDatabase data;
    d.totals = TOTALIZE(d.items, InvoiceTaxHeader{}, data, d.c044memo_);
    ASSERT_EQ(std::lround(d.totals.c044totp_ * 100), 10000);
    DbfRecord h = invoiceRecord("1 ", "");
    const InvoiceSaveResult r = INVOICESAVE(d, h);
    ASSERT_TRUE(r.saved) << shown();
    expectConsistent(r.number);
    // the row is stored with quantity x unit price, 0,00, and so is the products' total
    const std::string item = "SELECT c045tota_ AS v FROM arq045 WHERE c045nota_ = '" + r.number + "'";
    EXPECT_EQ(cents(item), 0);
    EXPECT_EQ(cents("SELECT c044totp_ AS v FROM arq044 WHERE c044nume_ = '" + r.number + "'"), 0);

    // a row whose total cell was left from before its price changed: 3 x 33,335 is stored as 100,01
    InvoiceDraft stale = draft("000001", {{"000002", 3, 33.335}});
    stale.items[0].c045tota_ = 100;
    DbfRecord hs = invoiceRecord("1 ", "");
    const InvoiceSaveResult rs = INVOICESAVE(stale, hs);
    ASSERT_TRUE(rs.saved) << shown();
    expectConsistent(rs.number);
    EXPECT_EQ(cents("SELECT c045tota_ AS v FROM arq045 WHERE c045nota_ = '" + rs.number + "'"), 10001);
    EXPECT_EQ(cents("SELECT c044totp_ AS v FROM arq044 WHERE c044nume_ = '" + rs.number + "'"), 10001);
}

// An "Entrada" whose typed totals are not those of its items: Gravar says the NF-e will be refused,
// with both figures of each total apart, and saves only when the user keeps them ("Corrigir", the
// first button and a bare Enter's, writes nothing); typed totals that agree ask nothing.
TEST_F(InvoiceTest, AnEntradaWhoseTypedTotalsDifferFromItsItemsAsksBeforeSaving) {
    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
         "('0001', '000003', '1.102', 'COMPRA', 'S', 'S', 'N')");
    // 10 x 100 to a final consumer: products 1000, IPI 100, invoice 1100, ICMS base 1100, ICMS 198
    auto entrada = [&](double totn, double bicm, double vicm) {
        std::vector<std::string> refused;
        InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000003", "000001", {{"000001", 10, 100}}, 1, &refused);
        EXPECT_TRUE(refused.empty());
        d.c044flag_ = 2;
        d.totals.c044totn_ = totn, d.totals.c044bicm_ = bicm, d.totals.c044vicm_ = vicm;
        return d;
    };
    const std::string question =
        "Os totais digitados nesta nota de entrada diferem dos calculados pelos itens, e a NF-e será recusada na "
        "validação antes do envio:\r\n"
        "Total da Nota: digitado R$ 1.000,00, pelos itens R$ 1.100,00\r\n"
        "Valor do ICMS: digitado R$ 150,00, pelos itens R$ 198,00\r\n"
        "\r\nCorrigir volta à nota para acertar os totais; Gravar assim grava os totais digitados.";
    struct Case {
        const char* name;
        double totn, vicm;
        std::deque<int> answers;
        bool asked, saved;
    };
    const Case cases[] = {
        {"Corrigir", 1000, 150, {1}, true, false},
        {"Gravar assim", 1000, 150, {2}, true, true},
        {"the items' own totals", 1100, 198, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        notes->answers = c.answers;
        const std::string before = checksums();
        InvoiceDraft d = entrada(c.totn, 1100, c.vicm);
        DbfRecord h = invoiceRecord("1 ", "");
        const InvoiceSaveResult r = INVOICESAVE(d, h);
        EXPECT_EQ(r.saved, c.saved) << shown();
        EXPECT_EQ(notes->saw(question, "ask"), c.asked) << shown();
        EXPECT_EQ(notes->count("ask"), c.asked ? 1u : 0u);
        EXPECT_FALSE(notes->waitOpenNow) << "the wait panel is closed";
        if (!c.saved) {
            EXPECT_EQ(checksums(), before) << "nothing written";
            continue;
        }
        const std::string head = " AS v FROM arq044 WHERE c044nume_ = '" + r.number + "'";
        EXPECT_EQ(cents("SELECT c044totn_" + head), std::lround(c.totn * 100));
        EXPECT_EQ(cents("SELECT c044vicm_" + head), std::lround(c.vicm * 100));
        EXPECT_EQ(cents("SELECT c044bicm_" + head), 110000);
    }
}

// The list of a register opened in select mode: its rows after an empty search, then the first
// one chosen, or the register closed without a choice.
std::vector<std::string> chooseInRegister(QWidget* top, const char* searchMessage, bool choose) {
    velq::test::letTimersRun();
    auto* f = fieldOf(top, searchMessage);
    if (f) {
        QApplication::setActiveWindow(top);
        f->setFocus();
        QTest::keyClick(f, Qt::Key_Return);
        velq::test::letTimersRun();
    }
    const auto rows = velq::test::gridColumn(top, 1);
    if (auto* b = buttonNamed(top, choose ? "Selecionar" : "Fechar  ")) b->click();
    else ADD_FAILURE() << "no button in " << top->windowTitle().toStdString();
    return rows;
}

TEST_F(InvoiceTest, CodeFieldsOpenTheirRegistersWithTheFormsFilters) {
    exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040cida_, c040esta_, c040pess_) VALUES "
         "('0001', '000003', 'LOJA CARIOCA', '000001', 'RJ', 1)");
    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
         "('0001', '000003', '7.101', 'EXPORTACAO', 'S', 'S', 'N'), ('0001', '000004', '2.202', 'DEVOLUCAO', 'S', "
         "'S', 'N')");
    exec("INSERT INTO arq244 (c244fili_, c244codi_, c244nome_, c244desc_) VALUES ('0001', '000001', 'PADRAO', "
         "'Mercadoria d''origem nacional')");
    const char* natures = "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.";
    const char* conditions = "Digite a expressão a procurar.";
    const char* cfopField = "Código da natureza de operação (CFOP). F3=Procurar";
    std::vector<std::string> listed;
    auto pickWith = [&](const char* searchMessage, bool choose) {
        onNextModal([&, searchMessage, choose](QWidget* top) { listed = chooseInRegister(top, searchMessage, choose); });
    };
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            page(form, 0);
            // a customer of another state: only the natures going out of the state
            typeInto(form, "Código do cliente. F3=Procurar", "3");
            pickWith(natures, true);
            typeInto(form, cfopField, "9");
            EXPECT_EQ(listed, (std::vector<std::string>{"6.102"}));
            EXPECT_EQ(velq::test::textOfField(form, cfopField), "000002");
            // a customer of this state, through the search button; closing it keeps the code
            typeInto(form, "Código do cliente. F3=Procurar", "1");
            pickWith(natures, false);
            smallButton(form, "Procurar a natureza de operação.")->click();
            EXPECT_EQ(listed, (std::vector<std::string>{"5.102"}));
            EXPECT_EQ(velq::test::textOfField(form, cfopField), "000002");
            // a condition not on file opens the conditions
            listed.clear();
            pickWith(conditions, true);
            typeInto(form, "Código da condição de pagamento. F3=Procurar", "77");
            EXPECT_EQ(listed.size(), 5u);
            const std::string condition = velq::test::textOfField(form, "Código da condição de pagamento. F3=Procurar");
            EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046 WHERE c046codi_ = '" + condition + "'"), "1") << condition;
            // an item's nature follows the same filter
            page(form, 1);
            ZT_TWBrowse* g = gridIn(form);
            ASSERT_NE(g, nullptr);
            typeCell(g, 1, "1");
            pickWith(natures, true);
            typeCell(g, 8, "9");
            EXPECT_EQ(listed, (std::vector<std::string>{"5.102"}));
            EXPECT_EQ(gridColumn(g, 7).front(), "000001");
            // both remark buttons append the chosen text on a line of its own
            std::vector<QAbstractButton*> remarks;
            for (auto* b : form->findChildren<QAbstractButton*>())
                if (b->property("velqMsg").toString() == "Procurar mensagens no cadastro de mensagens padrão.")
                    remarks.push_back(b);
            ASSERT_EQ(remarks.size(), 2u);
            for (auto* b : remarks) {
                pickWith(natures, true);
                b->click();
            }
            std::vector<std::string> memos;
            for (auto* m : form->findChildren<QPlainTextEdit*>()) memos.push_back(m->toPlainText().toStdString());
            ASSERT_EQ(memos.size(), 2u);
            for (const auto& m : memos) EXPECT_TRUE(m.ends_with("\nMercadoria d'origem nacional")) << m;
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
}

// The field that has the keyboard, by its status-bar message.
std::string focusedField() {
    velq::test::settleFocus();
    QWidget* f = QApplication::focusWidget();
    return f ? f->property("velqMsg").toString().toStdString() : std::string("<none>");
}

TEST_F(InvoiceTest, ChosenCodesLeadTheKeyboardOnAndANewInvoiceHasNothingToClone) {
    const char* customer = "Código do cliente. F3=Procurar";
    const char* cfop = "Código da natureza de operação (CFOP). F3=Procurar";
    const char* emission = "Data de emissão da nota.";
    const char* search = "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.";
    struct Case {
        const char* field;
        Qt::Key key;      // Enter after a typed code, or F3 and the first row of the register
        const char* code;
        const char* next;
    };
    // a code chosen in a register comes first: it is a change of the form as much as a typed one
    const Case cases[] = {
        {customer, Qt::Key_F3, "000002", cfop},   // the customers come by name
        {cfop, Qt::Key_F3, "000001", emission},
        {customer, Qt::Key_Return, "000001", cfop},
        {cfop, Qt::Key_Return, "000001", emission},
    };
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            page(form, 0);
            EXPECT_FALSE(buttonNamed(form, "Clonar")->isEnabled());
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.field) + (c.key == Qt::Key_F3 ? " F3" : " Enter"));
                QWidget* field = fieldOf(form, c.field);
                ASSERT_NE(field, nullptr);
                QApplication::setActiveWindow(form);
                field->setFocus();
                QApplication::processEvents();
                if (c.key == Qt::Key_F3) {
                    onNextModal([&](QWidget* top) { chooseInRegister(top, search, true); });
                    QTest::keyClick(field, Qt::Key_F3);
                } else {
                    QTest::keyClicks(field, "1");
                    QTest::keyClick(field, Qt::Key_Return);
                }
                EXPECT_EQ(velq::test::textOfField(form, c.field), c.code);
                EXPECT_EQ(focusedField(), c.next);
                // the change lit the saving button, not the clone of an invoice not yet saved
                EXPECT_TRUE(buttonNamed(form, "Gravar")->isEnabled());
                EXPECT_FALSE(buttonNamed(form, "Clonar")->isEnabled());
            }
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    EXPECT_FALSE(notes->saw("Não é possível gerar uma nova nota sem estar autorizada ! ", "message")) << shown();
}

// Enter after the carrier's code goes on to the volumes, never to the carrier's search button:
// a clerk's Enters through the page open no register. An invoice may go without a carrier: an
// empty code (nothing typed, or zeros) is no code and opens no register either.
TEST_F(InvoiceTest, EnterThroughTheCarrierPageOpensNoRegister) {
    exec("INSERT INTO arq072 (c072fili_, c072codi_, c072nome_, c072prop_) VALUES ('0001', '000001', 'FROTA PROPRIA', "
         "'S')");
    const char* carrier = "Código da transportadora. F3=Procurar";
    struct Case {
        const char* typed;
        const char* code;   // the field's code afterwards (trimmed)
    } cases[] = {{"1", "000001"}, {"", "000000"}, {"0", "000000"}, {"000000", "000000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        std::vector<std::string> order, opened;
        std::string code;
        onNextModal([&](QWidget* list) {
            onNextModal([&](QWidget* form) {
                page(form, 3);
                velq::test::StrayWindowGuard guard(form);
                QWidget* field = fieldOf(form, carrier);
                ASSERT_NE(field, nullptr);
                QApplication::setActiveWindow(form);
                field->setFocus();
                QApplication::processEvents();
                QTest::keyClicks(field, c.typed);
                for (int i = 0; i < 3; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    order.push_back(focusedField());
                }
                opened = guard.opened();
                code = velq::utf8::trim(velq::test::textOfField(form, carrier));
                buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(list, "Incluir")->click();
            buttonNamed(list, "Fechar")->click();
        });
        FATLAN02();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(order, (std::vector<std::string>{"Quantidade de volumes.", "Placa do veículo.",
                                                   "Registro nacional de transportador de carga."}));
        EXPECT_TRUE(opened.empty()) << opened.front();
    }
}

// The server cannot be reached as a code field of the invoice is left with Enter (its connection is
// closed): the check decides nothing on the read that failed. The code stays as typed (the CFOP is
// never blanked as unfit for its destination), the keyboard stays in the field, no register opens
// over a server it cannot read, and the user reads once that the server cannot be reached.
TEST_F(InvoiceTest, ACodeFieldsCheckDecidesNothingWhenTheServerCannotBeReached) {
    struct Case {
        const char* field;
        int page;
        const char* typed;
        const char* kept;   // the code as the field holds it typed
    };
    const Case cases[] = {
        {"Código do cliente. F3=Procurar", 0, "1", "000001"},
        {"Código da natureza de operação (CFOP). F3=Procurar", 0, "1", "000001"},
        {"Código da condição de pagamento. F3=Procurar", 0, "1", "000001"},
        {"Código da transportadora. F3=Procurar", 3, "7", "000007"},   // no such carrier: its register would open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::string after, focused;
        std::vector<std::string> opened;
        onNextModal([&](QWidget* list) {
            onNextModal([&](QWidget* form) {
                page(form, c.page);
                QWidget* field = fieldOf(form, c.field);
                ASSERT_NE(field, nullptr);
                QApplication::setActiveWindow(form);
                field->setFocus();
                QApplication::processEvents();
                QTest::keyClicks(field, c.typed);
                notes->shown.clear();
                {
                    velq::test::StrayWindowGuard guard(form);
                    db->Close();   // the server is gone
                    QTest::keyClick(field, Qt::Key_Return);
                    QApplication::processEvents();
                    after = velq::test::textOfField(form, c.field);
                    focused = focusedField();
                    opened = guard.opened();
                    serverBack();
                }
                leaveChangedForm(form);
            });
            buttonNamed(list, "Incluir")->click();
            buttonNamed(list, "Fechar")->click();
        });
        FATLAN02();
        notes->answers.clear();
        EXPECT_EQ(after, c.kept);
        EXPECT_EQ(focused, c.field);
        EXPECT_TRUE(opened.empty()) << opened.front();
        EXPECT_EQ(notes->count("message") + notes->count("memo") + notes->count("ask"), 1u) << shown();
        EXPECT_TRUE(notes->saw(ztLostConnectionText(false), "message")) << shown();
    }
}

// The server cannot be reached as a code cell of the item grid is left with Enter: its check decides
// nothing. The cell's editor opens again on what was typed (the keyboard stays in it), the row keeps
// the code it had, and the user reads once that the server cannot be reached.
TEST_F(InvoiceTest, AnItemCodeCellKeepsWhatWasTypedWhenItsCheckCannotRead) {
    struct Case {
        const char* name;
        int cell;
        const char* typed;
    };
    const Case cases[] = {{"the product of a new row", 1, "2"}, {"the NCM class", 7, "9"}, {"the operation nature", 8, "9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before, after, inEditor;
        bool reopened = false, keyboard = false;
        onNextModal([&](QWidget* list) {
            onNextModal([&](QWidget* form) {
                page(form, 0);
                typeInto(form, "Código do cliente. F3=Procurar", "1");
                typeInto(form, "Código da natureza de operação (CFOP). F3=Procurar", "1");
                page(form, 1);
                ZT_TWBrowse* g = gridIn(form);
                ASSERT_NE(g, nullptr);
                if (c.cell != 1) typeCell(g, 1, "1");
                before = gridColumn(g, c.cell - 1).front();
                velq::test::letTimersRun();
                QApplication::setActiveWindow(form);
                g->setFocus();
                g->nColAct = c.cell;
                g->DrawSelect();
                QTest::keyClick(g, Qt::Key_Return);
                velq::test::waitUntil([g] { return g->cellEditor() != nullptr; }, "the cell's editor to open");
                auto* e = qobject_cast<velq::ui::ZT_TGet*>(g->cellEditor());
                ASSERT_NE(e, nullptr);
                QTest::keyClick(e, Qt::Key_Home);
                for (size_t i = 0; i < e->oGet.length(); ++i) QTest::keyClick(e, Qt::Key_Delete);
                QTest::keyClicks(e, c.typed);
                notes->shown.clear();
                e->setProperty("velqFirstEditor", true);
                db->Close();   // the server is gone
                QTest::keyClick(e, Qt::Key_Return);
                // the editor closes from the event loop, its check runs, and an editor opens again
                reopened = velq::test::waitUntil(
                    [g] { return g->cellEditor() && !g->cellEditor()->property("velqFirstEditor").isValid(); },
                    "the cell's editor to open again");
                if (auto* again = qobject_cast<QLineEdit*>(g->cellEditor())) {
                    inEditor = velq::utf8::trim(again->text().toStdString());
                    keyboard = QApplication::focusWidget() == again;
                    QTest::keyClick(again, Qt::Key_Escape);
                }
                velq::test::waitUntil([g] { return !g->lEditing; }, "the cell's editor to close");
                after = gridColumn(g, c.cell - 1).front();
                serverBack();
                leaveChangedForm(form);
            });
            buttonNamed(list, "Incluir")->click();
            buttonNamed(list, "Fechar")->click();
        });
        FATLAN02();
        notes->answers.clear();
        EXPECT_TRUE(reopened) << "the typed code was thrown away";
        EXPECT_TRUE(inEditor.ends_with(c.typed)) << inEditor;
        EXPECT_TRUE(keyboard);
        EXPECT_EQ(after, before);
        EXPECT_EQ(notes->count("message") + notes->count("memo"), 1u) << shown();
        EXPECT_TRUE(notes->saw(ztLostConnectionText(false), "message")) << shown();
    }
}

// A code picker whose test could not be read (the server cannot be reached) keeps the code as typed
// and opens no register; one that was read decides as ever.
TEST_F(InvoiceTest, ACodePickerKeepsTheTypedCodeWhenItsTestCannotBeRead) {
    struct Case {
        const char* name;
        const char* table;
        const char* column;
        bool perCompany;
    };
    const Case cases[] = {
        {"customers", "arq040", "c040codi_", true},   {"products", "arq030", "c030codi_", true},
        {"carriers", "arq072", "c072codi_", true},    {"terms", "arq046", "c046codi_", true},
        {"natures", "arq071", "c071codi_", true},     {"cities", "arq150", "c150codi_", false},
        {"NCM classes", "arq036", "c036codi_", false}, {"countries", "arq151", "c151codi_", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        auto open = [&] {
            ++opened;
            return std::string("000123");
        };
        // read: a code not on file opens the register, whose choice is taken
        EXPECT_EQ(PICKCODE("999998", 13, c.table, c.column, c.perCompany, open), "000123");
        EXPECT_EQ(opened, 1);
        // not read
        db->Close();
        EXPECT_EQ(PICKCODE("999998", 13, c.table, c.column, c.perCompany, open), "999998");
        EXPECT_EQ(opened, 1) << "a register opened over a server it cannot read";
        serverBack();
    }
}

TEST_F(InvoiceTest, ItemGridTakesItsKeysDownAppendsEndChecksDelRemoves) {
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            page(form, 0);
            typeInto(form, "Código do cliente. F3=Procurar", "1");
            typeInto(form, "Código da natureza de operação (CFOP). F3=Procurar", "1");
            page(form, 1);
            // a window that comes up over the form unasked (a register opened by a field the keyboard
            // left) is closed as a user would with Esc, and named, so that the test cannot hang on it
            QTimer strays;
            QObject::connect(&strays, &QTimer::timeout, form, [form, list] {
                QWidget* top = QApplication::activeModalWidget();
                if (!top || top == form || top == list) return;
                std::cerr << "closed a window over the invoice form: " << top->windowTitle().toStdString() << "\n";
                top->close();
            });
            strays.start(500);
            ZT_TWBrowse* g = gridIn(form);
            ASSERT_NE(g, nullptr);
            auto key = [&](Qt::Key k) { velq::test::gridKey(g, k); };
            // Down on the only row, still without a product: refused with its message, nothing added
            notes->shown.clear();
            key(Qt::Key_Down);
            EXPECT_TRUE(notes->saw("Para incluir um novo item, não pode haver linha vazia !", "message")) << shown();
            EXPECT_EQ(gridColumn(g, 5), (std::vector<std::string>{"001"}));
            typeCell(g, 1, "1");
            typeCell(g, 3, "10");
            typeCell(g, 4, "2,5");
            // Down past the last complete row opens the next item on its code cell
            key(Qt::Key_Down);
            EXPECT_EQ(gridColumn(g, 5), (std::vector<std::string>{"001", "002"}));
            EXPECT_EQ(g->nAt, 2);
            EXPECT_EQ(g->nColAct, 1);
            // End leaves the items only when every row is complete
            notes->shown.clear();
            key(Qt::Key_End);
            EXPECT_TRUE(notes->saw("  Item deve ter um produto !  ", "message")) << shown();
            velq::test::settleFocus();
            EXPECT_EQ(QApplication::focusWidget(), g);
            // Del asks, then takes the empty row out; End now leaves the grid
            notes->shown.clear();
            key(Qt::Key_Delete);
            EXPECT_TRUE(notes->saw("Deseja mesmo remover este item da grade ?   ", "ask")) << shown();
            EXPECT_EQ(gridColumn(g, 5), (std::vector<std::string>{"001"}));
            notes->shown.clear();
            key(Qt::Key_End);
            EXPECT_EQ(shown(), "");
            velq::test::settleFocus();
            EXPECT_NE(QApplication::focusWidget(), g);
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
}

TEST_F(InvoiceTest, LettersTypedInAFieldAreTextNotTheWindowsFunctionKeys) {
    // "p" to "{" share their codes with F1 to F12: typed, they are only text
    int calculators = 0;
    velq::ui::setCalcLauncher([&](const std::string&) { ++calculators; });
    const char* species = "Espécie dos volumes.";
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            page(form, 3);
            for (const char* text : {"Caixa d'agua", "pqrstu vwxyz"}) {
                QWidget* f = fieldOf(form, species);
                ASSERT_NE(f, nullptr);
                QApplication::setActiveWindow(form);
                f->setFocus();
                QApplication::processEvents();
                QTest::keyClick(f, Qt::Key_Home);
                for (int i = 0; i < 20; ++i) QTest::keyClick(f, Qt::Key_Delete);
                QTest::keyClicks(f, text);
                EXPECT_EQ(velq::test::textOfField(form, species), velq::utf8::upper(text));
                EXPECT_EQ(calculators, 0) << text;
            }
            // F9 itself still brings the calculator
            QTest::keyClick(fieldOf(form, species), Qt::Key_F9);
            EXPECT_EQ(calculators, 1);
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    velq::ui::setCalcLauncher({});
}

// ---- keys typed ahead ----

// One key of a clerk's typing: a character, or a key with its modifiers.
struct Stroke {
    int key;                       // a Qt::Key when ch is 0
    char ch;
    Qt::KeyboardModifiers mods;
};

std::vector<Stroke> strokesOf(std::initializer_list<std::variant<const char*, Qt::Key, std::pair<char, Qt::KeyboardModifier>>> parts) {
    std::vector<Stroke> out;
    for (const auto& p : parts) {
        if (const auto* text = std::get_if<const char*>(&p))
            for (const char* c = *text; *c; ++c) out.push_back({0, *c, Qt::NoModifier});
        else if (const auto* k = std::get_if<Qt::Key>(&p))
            out.push_back({*k, 0, Qt::NoModifier});
        else {
            const auto& [c, m] = std::get<std::pair<char, Qt::KeyboardModifier>>(p);
            out.push_back({0, c, m});
        }
    }
    return out;
}

// Keys handed to the event queue as the display server hands them over: each press and release
// reaches the control that has the keyboard when its turn comes, whatever the keys before it
// set in motion, and nothing else of the program runs between keys that arrived together.
class KeyQueue : public QObject {
public:
    static constexpr QEvent::Type kStroke = static_cast<QEvent::Type>(QEvent::User + 431);
    struct StrokeEvent : QEvent {
        StrokeEvent(const Stroke& s, bool press) : QEvent(kStroke), stroke(s), press(press) {}
        Stroke stroke;
        bool press;
    };
    void post(const Stroke& s) {
        QCoreApplication::postEvent(this, new StrokeEvent(s, true));
        QCoreApplication::postEvent(this, new StrokeEvent(s, false));
        posted += 2;
    }
    int posted = 0, delivered = 0;
    std::vector<std::string> lost;   // keys that found no window to go to

protected:
    bool event(QEvent* e) override {
        if (e->type() != kStroke) return QObject::event(e);
        const auto* k = static_cast<StrokeEvent*>(e);
        ++delivered;
        QWidget* to = QApplication::focusWidget();
        if (!to) to = QApplication::activeModalWidget();
        if (!to) {
            lost.push_back(k->stroke.ch ? std::string(1, k->stroke.ch) : std::to_string(k->stroke.key));
            return true;
        }
        const Stroke& s = k->stroke;
        if (s.ch) {
            if (k->press) QTest::keyPress(to, s.ch, s.mods);
            else QTest::keyRelease(to, s.ch, s.mods);
        } else {
            if (k->press) QTest::keyPress(to, static_cast<Qt::Key>(s.key), s.mods);
            else QTest::keyRelease(to, static_cast<Qt::Key>(s.key), s.mods);
        }
        return true;
    }
};

// A whole invoice typed with no pause between the keys, or in bursts of a few keys, ends as the
// same keys typed one by one, every key where the clerk typed it: the code look-ups of the header and of the grid move the
// keyboard on before the next key is read, a page chosen with its Alt letter takes the keyboard to
// its first control, and a cell's editor closes and the next opens between two keys.
TEST_F(InvoiceTest, AWholeInvoiceTypedWithNoPauseLandsInEveryFieldAndCell) {
    const std::vector<Stroke> keys = strokesOf({
        // the header from the customer on: codes, dates kept, the time, the payment, Enter to Gravar
        "1", Qt::Key_Return, "1", Qt::Key_Return, Qt::Key_Return, Qt::Key_Return, "103000", Qt::Key_Return,
        Qt::Key_Down, Qt::Key_Return, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return, "1", Qt::Key_Return,
        // the items: Enter opens a cell, Enter takes it; Down opens the next item
        std::pair{'p', Qt::AltModifier},
        Qt::Key_Return, "000001", Qt::Key_Return, Qt::Key_Return, "4", Qt::Key_Return, Qt::Key_Return, "25", Qt::Key_Return,
        Qt::Key_Down,
        Qt::Key_Return, "2", Qt::Key_Return, Qt::Key_Return, "2", Qt::Key_Return, Qt::Key_Return, "7,10", Qt::Key_Return,
        Qt::Key_Down,
        Qt::Key_Return, "3", Qt::Key_Return, Qt::Key_Return, "1", Qt::Key_Return, Qt::Key_Return, "5", Qt::Key_Return,
    });
    const std::vector<std::string>& expected = velq::test::kTypedInvoice;
    std::map<std::string, std::vector<std::string>> states;
    std::map<std::string, std::string> said, opened;
    // keys arrive in bursts: those of a burst are read one after the other, with nothing of the
    // program between them; between bursts its timers and queued work run. One key a burst is
    // slow typing; bursts of a few keys let a step left for later come when the keys have moved on
    const size_t all = keys.size();
    for (const size_t burst : {size_t(1), size_t(2), size_t(3), size_t(5), all}) {
        const bool fast = burst == all;
        const std::string how = burst == 1 ? "one key at a time"
                                           : fast ? "with no pause" : "in bursts of " + std::to_string(burst) + " keys";
        onNextModal([&](QWidget* list) {
            onNextModal([&](QWidget* form) {
                velq::test::StrayWindowGuard guard(form);
                velq::test::settleFocus();
                notes->shown.clear();
                KeyQueue queue;
                for (size_t from = 0; from < all; from += burst) {
                    for (size_t i = from; i < std::min(all, from + burst); ++i) queue.post(keys[i]);
                    velq::test::waitUntil([&] { return queue.delivered == queue.posted; }, "the keys to be read");
                    velq::test::letTimersRun();
                }
                velq::test::letTimersRun();
                velq::test::settleFocus();
                EXPECT_TRUE(queue.lost.empty()) << how;
                states[how] = velq::test::typedInvoiceState(form);
                for (const auto& n : notes->shown)
                    if (n.kind == "message" || n.kind == "ask") said[how] += n.text + "\n";
                for (const auto& t : guard.opened()) opened[how] += t + "\n";
                // the picture only: the keyboard is left in the grid, which keeps Tab for its end
                if (fast) form->grab().save(QString::fromStdString(
                              (velq::test::artifactDir("ui") / "invoice_form_typed_ahead.png").string()));
                buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(list, "Incluir")->click();
            buttonNamed(list, "Fechar")->click();
        });
        FATLAN02();
    }
    for (const auto& [how, state] : states) {
        SCOPED_TRACE(how);
        EXPECT_EQ(state, expected);
        EXPECT_EQ(said[how], "");
        EXPECT_EQ(opened[how], "");
    }
}

TEST_F(InvoiceTest, SentAndAuthorisedInvoicesOpenReadOnly) {
    InvoiceDraft d = draft("000001", {{"000002", 1, 100}});
    DbfRecord h = invoiceRecord("1 ", "");
    ASSERT_TRUE(INVOICESAVE(d, h).saved);
    struct Case {
        const char* name;
        const char* sql;
        bool cloneEnabled;
        bool sentMessage;
    };
    const Case cases[] = {
        {"sent", "UPDATE arq044 SET c044stat_ = 2", false, true},
        {"authorised", "INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201auto_) VALUES ('0001', '1', "
                       "'000000001', 'S')", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.sql);
        notes->shown.clear();
        onNextModal([&](QWidget* list) {
            typeInto(list, "Digite a expressão (número ou nome do cliente) e tecle ENTER ou clique no botão ao lado "
                           "para consultar.", "");
            onNextModal([&](QWidget* form) {
                EXPECT_FALSE(buttonNamed(form, "Gravar")->isEnabled());
                EXPECT_EQ(buttonNamed(form, "Clonar")->isEnabled(), c.cloneEnabled);
                EXPECT_TRUE(buttonNamed(form, "Fechar")->isEnabled());
                EXPECT_FALSE(fieldOf(form, "Código do cliente. F3=Procurar")->isEnabled());
                keepPicture(form, std::string("invoice_form_readonly_") + c.name);
                buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(list, "Alterar")->click();
            buttonNamed(list, "Fechar")->click();
        });
        FATLAN02();
        EXPECT_EQ(notes->saw(kInvoiceSentMessage, "message"), c.sentMessage);
    }
}

// An invoice typed in full is not thrown away by an Esc: Esc in an item cell only leaves the cell,
// Esc on the form asks whether to leave without saving and Não keeps header and items; the items
// page turned by Alt+P from Gravar takes the keyboard, so that the next Enter is the grid's.
TEST_F(InvoiceTest, EscKeepsATypedInvoiceAndAltPTakesTheKeyboardToTheItems) {
    bool formOpen = false, askedInCell = true, askedOnForm = false;
    std::vector<std::string> codes, quantities;
    QWidget* afterAltP = nullptr;
    QWidget* grid = nullptr;
    bool gridAfterEnter = false;
    std::string shownAfterEnter;
    onNextModal([&](QWidget* list) {
        onNextModal([&](QWidget* form) {
            ZT_TWBrowse* g = typeInvoiceOfOneItem(form, "2", "3,5");
            ASSERT_NE(g, nullptr);
            grid = g;
            // Esc in the quantity's editor: the cell is left as it was, nothing is asked
            notes->shown.clear();
            QApplication::setActiveWindow(form);
            g->setFocus();
            velq::test::waitUntil([g] { return !g->lEditing; }, "the cell editor to close");
            g->nColAct = 3;
            g->DrawSelect();
            QTest::keyClick(g, Qt::Key_Return);
            velq::test::waitUntil([g] { return g->cellEditor() != nullptr; }, "the editor of the quantity to open");
            QTest::keyClicks(g->cellEditor(), "9");
            QTest::keyClick(g->cellEditor(), Qt::Key_Escape);
            velq::test::letTimersRun();
            velq::test::waitUntil([g] { return !g->lEditing; }, "the editor of the quantity to close");
            askedInCell = notes->count("ask") != 0;
            // Esc on the grid asks; Não stays with everything typed
            notes->answers = {2};
            QTest::keyClick(g, Qt::Key_Escape);
            velq::test::letTimersRun();
            formOpen = form->isVisible();
            askedOnForm = notes->saw(::kLeaveUnsavedQuestion, "ask");
            codes = gridColumn(g, 0);
            quantities = gridColumn(g, 2);
            // from Gravar, Alt+P: the items take the keyboard, and Enter does not run Gravar
            page(form, 0);
            QAbstractButton* gravar = buttonNamed(form, "Gravar");
            ASSERT_NE(gravar, nullptr);
            gravar->setFocus(Qt::TabFocusReason);
            velq::test::settleFocus();
            QTest::keyClick(gravar, Qt::Key_P, Qt::AltModifier);
            velq::test::letTimersRun();
            afterAltP = QApplication::focusWidget();
            notes->shown.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            velq::test::letTimersRun();
            gridAfterEnter = QApplication::focusWidget() == g || g->isAncestorOf(QApplication::focusWidget());
            shownAfterEnter = shown();
            if (QWidget* e = g->cellEditor()) QTest::keyClick(e, Qt::Key_Escape);
            velq::test::letTimersRun();
            keepPicture(form, "FATLAN02_esc_kept");
            notes->answers = {1};   // Fechar asks as Esc does: Sim leaves
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(list, "Incluir")->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
    EXPECT_FALSE(askedInCell) << shown();
    EXPECT_TRUE(askedOnForm);
    EXPECT_TRUE(formOpen);
    EXPECT_EQ(codes, (std::vector<std::string>{"000001"}));
    EXPECT_EQ(quantities.size(), 1u);
    if (!quantities.empty()) EXPECT_EQ(quantities[0].rfind("2", 0), 0u) << quantities[0];
    EXPECT_EQ(afterAltP, grid) << (afterAltP ? afterAltP->metaObject()->className() : "none");
    EXPECT_TRUE(gridAfterEnter);
    EXPECT_EQ(shownAfterEnter, "");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "0");
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
