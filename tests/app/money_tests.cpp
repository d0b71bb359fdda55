// Money as the screens and reports keep it, on the embedded database: amounts of ten million and
// more typed, passed through and saved whole on the invoice form; items that would store negative
// money refused at the cell and at Gravar; every report and window printing large amounts whole;
// the receipt window proposing and totalling what is received.
#include <QApplication>
#include <algorithm>
#include <QLabel>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/invoice/FATLAN02.h"
#include "app/invoice/FATLAN02FIELDS.h"
#include "app/nfe/FATLAN16.h"
#include "app/receivables/RECLAN01.h"
#include "app/receivables/RECLAN02.h"
#include "app/receivables/RECLAN03.h"
#include "app/reports/RECREL11.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
#include "invoice_draft.h"
#include "platform/bounds.h"
#include "platform/money.h"
#include "platform/numbers.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
#include "ui/uitest.h"
#include "ui/widgets.h"

using velq::Date;
using velq::Value;
using velq::test::buttonNamed;
using velq::test::gridIn;
using velq::test::keepPicture;
using velq::test::onNextModal;
using velq::test::page;
using velq::test::smallButton;
using velq::test::typeCell;

namespace {

class MoneyTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->cSerieNF_ = "1 ";
        oSistema->dDataSys_ = Date(2024, 5, 10);
        CRIABANCONOVO();
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
        exec("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_, c036alna_, c036ales_) VALUES "
             "('000001', 'Maquinas', '84581199', '', 10, 5)");
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
             "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, c030peso_) VALUES "
             "('0001', '000001', 'TORNO CNC', 'UN', 'UN', '000001', '0', '00', '50', '01', '01', 10, 0)");
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
             "c040cida_, c040esta_, c040cnpj_, c040insc_, c040pess_, c040obje_) VALUES "
             "('0001', '000001', 'INDUSTRIA D''OESTE', 'RUA A', '10', 'CENTRO', '01001000', '000001', 'SP', "
             "'11222333000181', '123456789', 1, 2)");
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
             "('0001', '000001', '5.102', 'VENDA', 'S', 'S', 'N'), ('0001', '000003', '1.102', 'COMPRA', 'S', 'S', 'N')");
        exec("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 18, 18)");
        exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', '30/60', 'N')");
        exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
             "('0001', '000001', '001', 30, 50), ('0001', '000001', '002', 60, 50)");
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    // The count the query gives as v.
    int64_t count(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? static_cast<int64_t>(d->Fld("v").number()) : -1;
    }
    // A number the query gives as v, in cents (-1 when there is no row).
    int64_t cents(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::unitsOf(d->Fld("v").number(), 2) : -1;
    }
    std::string shown() const {
        std::string all;
        for (const auto& s : notes->shown) all += s.kind + ": " + s.text + "\n";
        return all;
    }
};

// The header of an invoice to customer 1 with the nature and condition 1 given, on the form.
void typeHeader(QWidget* form, const char* nature) {
    page(form, 0);
    velq::test::typeField(form, "Código do cliente. F3=Procurar", "1");
    velq::test::typeField(form, "Código da natureza de operação (CFOP). F3=Procurar", nature);
    velq::test::typeField(form, "Código da condição de pagamento. F3=Procurar", "1");
}

// The invoice form opened from the list by its button ("Incluir", "Alterar"), act run on it; the
// list is closed afterwards.
void onInvoiceForm(const char* button, const std::function<void(QWidget*)>& act) {
    onNextModal([&](QWidget* list) {
        onNextModal(act);
        buttonNamed(list, button)->click();
        buttonNamed(list, "Fechar")->click();
    });
    FATLAN02();
}

// Product 1 typed into the first row of the item grid, with the quantity and the price given.
ZT_TWBrowse* typeItem(QWidget* form, const char* quantity, const char* price) {
    page(form, 1);
    ZT_TWBrowse* g = gridIn(form);
    if (!g) {
        ADD_FAILURE() << "no item grid";
        return nullptr;
    }
    typeCell(g, 1, "1");
    typeCell(g, 3, quantity);
    typeCell(g, 4, price);
    return g;
}

// An "Entrada" of 2 x 6.000.000,00 with IPI at 10 %: 13.200.000,00, typed as a Brazilian user types
// it. Passing through the page-5 totals by Tab changes none of them; Gravar asks nothing and stores
// the total whole; page 5 and the grid show every amount whole.
TEST_F(MoneyTest, AWideEntradaPassedThroughByTabIsSavedWhole) {
    std::vector<std::string> totalsShown, cellsShown;
    onInvoiceForm("Incluir", [&](QWidget* form) {
        page(form, 0);
        velq::test::choose(form, "Entrada");
        typeHeader(form, "3");
        ZT_TWBrowse* g = typeItem(form, "2", "6.000.000,00");
        ASSERT_NE(g, nullptr);
        for (int c : {4, 13, 15, 17}) cellsShown.push_back(velq::test::cellsOf(g, c).at(0));
        page(form, 4);
        // through the typed totals of an Entrada and on, by Tab
        auto* first = velq::test::fieldWithMessage(form, "Total da nota.");
        ASSERT_NE(first, nullptr);
        QApplication::setActiveWindow(form);
        first->setFocus();
        velq::test::waitUntil([first] { return first->hasFocus(); }, "the total of the invoice to take the keyboard");
        for (int i = 0; i < 3; ++i) {
            QWidget* at = QApplication::focusWidget();
            QTest::keyClick(at, Qt::Key_Tab);
            velq::test::waitUntil([at] { return QApplication::focusWidget() != at; }, "Tab to leave the field");
        }
        for (const char* m : {"Total dos produtos.", "Total do IPI.", "Total da nota.", "Base de cálculo do ICMS.",
                              "Valor do ICMS."})
            totalsShown.push_back(velq::test::textOfField(form, m));
        // typed again as a Brazilian user writes it, blanks between thousands
        velq::test::typeField(form, "Total da nota.", "13 200 000,00");
        totalsShown.push_back(velq::test::textOfField(form, "Total da nota."));
        keepPicture(form, "invoice_form_totals_wide", "app");
        buttonNamed(form, "Gravar")->click();
    });
    EXPECT_EQ(cellsShown, (std::vector<std::string>{"12.000.000,00", "12.000.000,00", "2.160.000,00", "1.200.000,00"}));
    EXPECT_EQ(totalsShown, (std::vector<std::string>{"12.000.000,00", "1.200.000,00", "13.200.000,00", "12.000.000,00",
                                                      "2.160.000,00", "13.200.000,00"}));
    EXPECT_FALSE(notes->saw("Os totais digitados", "ask")) << shown();
    ASSERT_TRUE(notes->saw("Nota Fiscal 000000001 gerada com sucesso.", "message")) << shown();
    const std::string head = " AS v FROM arq044 WHERE c044nume_ = '000000001'";
    EXPECT_EQ(cents("SELECT c044totn_" + head), 1320000000);
    EXPECT_EQ(cents("SELECT c044totp_" + head), 1200000000);
    EXPECT_EQ(cents("SELECT c044bicm_" + head), 1200000000);
    EXPECT_EQ(cents("SELECT SUM(c047valo_) AS v FROM arq047 WHERE c047nume_ = '000000001'"), 1320000000);
}

// A stored invoice whose amount cells are wider than ten million: reopened, its cells shown whole
// and passed through, it is stored again with the same amounts.
TEST_F(MoneyTest, AReopenedInvoiceKeepsItsWideCells) {
    InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", "000001", {{"000001", 1, 100}});
    d.items[0].c045fret_ = 12000000;
    d.items[0].c045vout_ = 10500000.5;
    DbfRecord h = invoiceRecord("1 ", "");
    ASSERT_TRUE(INVOICESAVE(d, h).saved) << shown();
    const std::string item = " AS v FROM arq045 WHERE c045nota_ = '000000001'";
    ASSERT_EQ(cents("SELECT c045fret_" + item), 1200000000);
    std::vector<std::string> before, after;
    onInvoiceForm("Alterar", [&](QWidget* form) {
        page(form, 1);
        ZT_TWBrowse* g = gridIn(form);
        ASSERT_NE(g, nullptr);
        for (int c : {25, 34}) before.push_back(velq::test::cellsOf(g, c).at(0));
        typeCell(g, 26, "");   // passed through, nothing typed
        typeCell(g, 35, "");
        for (int c : {25, 34}) after.push_back(velq::test::cellsOf(g, c).at(0));
        keepPicture(form, "invoice_form_items_wide", "app");
        page(form, 4);
        after.push_back(velq::test::textOfField(form, "Total do frete."));
        buttonNamed(form, "Gravar")->click();
    });
    EXPECT_EQ(before, (std::vector<std::string>{"10.500.000,50", "12.000.000,00"}));
    EXPECT_EQ(after, (std::vector<std::string>{"10.500.000,50", "12.000.000,00", "12.000.000,00"}));
    EXPECT_EQ(cents("SELECT c045fret_" + item), 1200000000);
    EXPECT_EQ(cents("SELECT c045vout_" + item), 1050000050);
    EXPECT_EQ(cents("SELECT c044vfre_ AS v FROM arq044 WHERE c044nume_ = '000000001'"), 1200000000);
}

// Each amount that would store negative money is refused at its cell, naming the item, and the cell
// keeps what it held; the amounts that hold are taken, at every size.
TEST_F(MoneyTest, CellsTakeAmountsOfEverySizeAndRefuseNegativeMoney) {
    struct Typed {
        int cell;
        const char* text;
        const char* refusal;   // nullptr: taken
        const char* held;      // the cell afterwards
    };
    const Typed typed[] = {
        {29, "150", "O desconto do ítem 1 (R$ 150,00) é maior que o valor do ítem (R$ 100,00).", "0,00"},
        {29, "-50", "O desconto do ítem 1 não pode ser negativo.", "0,00"},
        {35, "-50", "O frete do ítem 1 não pode ser negativo.", "0,00"},
        {36, "-1", "O seguro do ítem 1 não pode ser negativo.", "0,00"},
        {26, "-0,5", "O valor de outras despesas do ítem 1 não pode ser negativo.", "0,00"},
        {29, "40", nullptr, "40,00"},
        {4, "30", "O desconto do ítem 1 (R$ 40,00) é maior que o valor do ítem (R$ 30,00).", "100,0000"},
        // amounts of ten million and more, typed the ways a Brazilian user writes them
        {35, "12 345 678,90", nullptr, "12.345.678,90"},
        {4, "12.345.678,90", nullptr, "12.345.678,9000"},
        {29, "1.234,56", nullptr, "1.234,56"},
        {26, "10500000,5", nullptr, "10.500.000,50"},
    };
    std::vector<std::string> held;
    onInvoiceForm("Incluir", [&](QWidget* form) {
        typeHeader(form, "1");
        ZT_TWBrowse* g = typeItem(form, "1", "100");
        ASSERT_NE(g, nullptr);
        for (const Typed& t : typed) {
            typeCell(g, t.cell, t.text);
            held.push_back(velq::test::cellsOf(g, t.cell - 1).at(0));
        }
        buttonNamed(form, "Fechar")->click();
    });
    ASSERT_EQ(held.size(), std::size(typed));
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(typed[i].text);
        EXPECT_EQ(held[i], typed[i].held);
        if (typed[i].refusal) EXPECT_TRUE(notes->saw(typed[i].refusal, "message")) << shown();
    }
}

// Gravar refuses an invoice whose items would store negative money, every such amount named by its
// item, and writes nothing; price 100,00 with a discount of 150,00 once stored a total of -209,88.
TEST_F(MoneyTest, GravarRefusesNegativeMoneyNamingTheItem) {
    struct Case {
        const char* name;
        std::function<void(InvoiceDraft&)> set;
        std::vector<std::string> lines;
    } cases[] = {
        {"a discount above the gross", [](InvoiceDraft& d) { d.items[1].c045vdes_ = 150; },
         {"O desconto do ítem 2 (R$ 150,00) é maior que o valor do ítem (R$ 100,00)."}},
        {"negative freight and insurance", [](InvoiceDraft& d) { d.items[0].c045fret_ = -50, d.items[0].c045segu_ = -5; },
         {"O frete do ítem 1 não pode ser negativo.", "O seguro do ítem 1 não pode ser negativo."}},
        {"a negative discount and other expenses", [](InvoiceDraft& d) { d.items[1].c045vdes_ = -50, d.items[1].c045vout_ = -1; },
         {"O desconto do ítem 2 não pode ser negativo.", "O valor de outras despesas do ítem 2 não pode ser negativo."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", "000001", {{"000001", 1, 100}, {"000001", 1, 100}});
        c.set(d);
        DbfRecord h = invoiceRecord("1 ", "");
        EXPECT_FALSE(INVOICESAVE(d, h).saved);
        std::string memo;
        for (const auto& s : notes->shown)
            if (s.kind == "memo") memo += s.text;
        for (const std::string& l : c.lines) EXPECT_NE(memo.find(l + "\r\n"), std::string::npos) << memo;
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM arq044"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM arq047"), 0);
    }
}

// ---- every amount within its bound ----

// The text a user types for the smallest amount below zero at `decimals` ("-0,01"), or for one unit
// beyond `places` integer places ("10000000000000" for 13): digits and a comma, as typed.
std::string belowZero(int decimals) { return decimals > 0 ? "-0," + std::string(static_cast<size_t>(decimals - 1), '0') + "1" : "-1"; }
std::string beyond(int places) { return "1" + std::string(static_cast<size_t>(places), '0'); }
// The same as SQL writes it.
std::string sqlNumber(std::string typed) {
    std::replace(typed.begin(), typed.end(), ',', '.');
    return typed;
}

// What a cell's refusal starts with, naming the item ("O frete do ítem 1 não pode ser negativ...",
// "O frete do ítem 2 (R$ 10.000...) passa do máximo de ...").
std::string refusalOf(const std::string& what, bool negative) {
    return what + (negative ? " não pode ser negativ" : " (");
}

// The messages shown since `from`, each on a line.
std::string shownSince(const velq::ScriptedNotifier& n, size_t from) {
    std::string all;
    for (size_t i = from; i < n.shown.size(); ++i) all += n.shown[i].text + "\n";
    return all;
}

// Every amount cell of the item table, typed on a row of a normal sale and of a complementary
// invoice: the smallest amount below zero and one unit beyond its bound (the fewest integer places
// of its NF-e type, its column and the exact sums) are refused at the cell naming the item and the
// amount, the cell keeps what it held and the form goes on; so is a quantity of 1.000.000 at a unit
// price of 10.000.000.000, whose total no NF-e carries. The cases come from the table: a cell added
// to it is walked too.
TEST_F(MoneyTest, EveryAmountCellRefusesBelowZeroAndBeyondItsBoundAtTheCell) {
    struct Typed {
        int cell = 0;
        std::string text, expected, before = {}, after = {}, said = {};
    };
    const struct Purpose {
        const char* name;
        const char* choice;   // nullptr: the normal sale the form starts with
    } purposes[] = {{"normal sale", nullptr}, {"complementary invoice", "2 - Complementar"}};
    for (const Purpose& purpose : purposes) {
        SCOPED_TRACE(purpose.name);
        std::vector<Typed> typed;
        for (const InvoiceItemCell& c : invoiceItemCells()) {
            if (c.decimals < 0 || !c.editable) continue;
            const velq::AmountBound b = invoiceItemBound(c);
            const std::string what = std::string(c.what) + " do ítem 1";
            // a normal sale asks a quantity and a price above zero with its own words
            const bool ownWords = !purpose.choice && (c.cell == 3 || c.cell == 4);
            typed.push_back({c.cell, belowZero(c.decimals), ownWords ? "deve ser maior que zero" : refusalOf(what, true)});
            typed.push_back({c.cell, beyond(b.places), refusalOf(what, false) + ""});
            EXPECT_LE(b.places, c.nfePlaces) << c.title;
        }
        // quantity 1.000.000 is taken; at 10.000.000.000 each the item's total is refused
        typed.push_back({3, "1000000", ""});
        typed.push_back({4, "10000000000", "O valor total do ítem 1 (R$ 10.000.000.000.000.000,00) passa do máximo de R$ "
                                            "9.999.999.999.999,99."});
        onInvoiceForm("Incluir", [&](QWidget* form) {
            if (purpose.choice) {
                page(form, 0);
                velq::test::choose(form, purpose.choice);
            }
            typeHeader(form, "1");
            ZT_TWBrowse* g = typeItem(form, "1", "100");
            ASSERT_NE(g, nullptr);
            for (Typed& t : typed) {
                t.before = velq::test::cellsOf(g, t.cell - 1).at(0);
                const size_t from = notes->shown.size();
                typeCell(g, t.cell, QString::fromStdString(t.text));
                t.after = velq::test::cellsOf(g, t.cell - 1).at(0);
                t.said = shownSince(*notes, from);
            }
            buttonNamed(form, "Fechar")->click();
        });
        for (const Typed& t : typed) {
            SCOPED_TRACE("cell " + std::to_string(t.cell) + " typed " + t.text);
            if (t.expected.empty()) {
                EXPECT_EQ(t.said, "");
                continue;
            }
            EXPECT_NE(t.said.find(t.expected), std::string::npos) << t.said;
            EXPECT_EQ(t.after, t.before);
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM arq044"), 0);
}

// A cell within its bound that would take an invoice's total beyond the NF-e's: on a normal sale of
// two rows, each amount cell the form keeps as typed holds half the largest total on the first row,
// and the same on the second is refused naming the totals, the cell unchanged.
TEST_F(MoneyTest, ACellThatWouldTakeATotalBeyondItsBoundIsRefusedNamingTheTotal) {
    const std::string half = "5000000000000";
    struct Typed {
        int cell = 0;
        bool kept = false;
        std::string before = {}, after = {}, said = {};
    };
    std::vector<Typed> typed;
    for (const InvoiceItemCell& c : invoiceItemCells())
        if (c.decimals >= 0 && c.editable && c.unit == velq::AmountUnit::Money && invoiceItemBound(c).places >= 13)
            typed.push_back({c.cell});
    onInvoiceForm("Incluir", [&](QWidget* form) {
        typeHeader(form, "1");
        ZT_TWBrowse* g = typeItem(form, "1", "100");
        ASSERT_NE(g, nullptr);
        velq::test::gridKey(g, Qt::Key_Down);
        typeCell(g, 1, "1");
        typeCell(g, 3, "1");
        typeCell(g, 4, "100");
        for (Typed& t : typed) {
            // the first row takes half, and keeps it unless the taxes are worked out over it
            g->GoToRow(1);
            typeCell(g, t.cell, QString::fromStdString(half));
            t.kept = velq::test::cellsOf(g, t.cell - 1).at(0) == "5.000.000.000.000,00";
            g->GoToRow(2);
            t.before = velq::test::cellsOf(g, t.cell - 1).at(1);
            const size_t from = notes->shown.size();
            if (t.kept) typeCell(g, t.cell, QString::fromStdString(half));
            t.after = velq::test::cellsOf(g, t.cell - 1).at(1);
            t.said = shownSince(*notes, from);
            g->GoToRow(1);
            typeCell(g, t.cell, "0");
        }
        buttonNamed(form, "Fechar")->click();
    });
    size_t kept = 0;
    for (const Typed& t : typed) {
        if (!t.kept) continue;
        ++kept;
        SCOPED_TRACE("cell " + std::to_string(t.cell));
        bool named = false;
        for (const InvoiceTotalField& f : invoiceTotalFields())
            named = named || t.said.find(std::string(f.what) + " (R$ 10.000.000.000.000,00) passa do máximo de R$ "
                                                               "9.999.999.999.999,99.") != std::string::npos;
        EXPECT_TRUE(named) << t.said;
        EXPECT_EQ(t.after, t.before);
    }
    // freight, insurance, other expenses, the discount and the destination state's amounts at least
    EXPECT_GE(kept, 6u);
}

// An invoice stored by an earlier build with amounts the NF-e cannot carry, opened with Alterar and
// saved with Gravar: the items' amounts below zero and beyond their bounds, every cell of the table
// named by its item, or the totals beyond theirs, every total of the table named; nothing is
// written. The cases come from the tables.
TEST_F(MoneyTest, GravarRefusesEveryAmountAndTotalBeyondItsBoundNamingIt) {
    struct Case {
        const char* name;
        std::function<void()> store;
        std::vector<std::string> named;
        std::function<void(QWidget*)> onForm = {};
    };
    std::vector<Case> cases;
    std::string number;
    auto stored = [&](int items) {
        std::vector<velq::test::InvoiceLine> lines(static_cast<size_t>(items), {"000001", 1, 100});
        InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", "000001", lines);
        DbfRecord h = invoiceRecord("1 ", "");
        const InvoiceSaveResult r = INVOICESAVE(d, h);
        ASSERT_TRUE(r.saved) << shown();
        number = r.number;
    };
    auto set = [&](const std::string& item, const std::string& column, const std::string& value) {
        exec("UPDATE arq045 SET " + column + " = " + value + " WHERE c045nota_ = '" + number + "' AND c045item_ = '" + item + "'");
    };
    {
        // item 1 every amount below zero (its quantity above, so that its total is below zero too),
        // item 2 every amount a unit beyond, item 3 a quantity below zero
        Case c{"the items' amounts", nullptr, {}};
        c.store = [&] {
            stored(3);
            for (const InvoiceItemCell& cell : invoiceItemCells()) {
                if (cell.decimals < 0 || cell.cell == 5) continue;
                const velq::AmountBound b = invoiceItemBound(cell);
                set("001", cell.column, cell.cell == 3 ? "1" : sqlNumber(belowZero(cell.decimals)));
                set("002", cell.column, beyond(b.places));
            }
            set("003", "c045quan_", "-1");
        };
        for (const InvoiceItemCell& cell : invoiceItemCells()) {
            if (cell.decimals < 0) continue;
            // item 1's total, 1 x -0,0001, is no money below zero at cents
            if (cell.cell != 3 && cell.cell != 5) c.named.push_back(refusalOf(std::string(cell.what) + " do ítem 1", true));
            c.named.push_back(refusalOf(std::string(cell.what) + " do ítem 2", false));
        }
        c.named.push_back(refusalOf("A quantidade do ítem 3", true));
        c.named.push_back(refusalOf("O valor total do ítem 3", true));
        cases.push_back(c);
    }
    {
        // two items of amounts within their bounds whose sums pass the totals', the net weight and
        // the rates of the destination state beyond theirs
        Case c{"the totals", nullptr, {}};
        c.store = [&] {
            stored(2);
            for (const char* item : {"001", "002"}) {
                set(item, "c045quan_", "1000");
                set(item, "c045unit_", "5000000000");
                for (const InvoiceItemCell& cell : invoiceItemCells())
                    if (cell.decimals >= 0 && cell.unit == velq::AmountUnit::Money && cell.cell > 5)
                        set(item, cell.column, "5000000000000");
            }
            exec("UPDATE arq044 SET c044pides_ = 1000, c044pfcp_ = 1000 WHERE c044nume_ = '" + number + "'");
            // rows whose ICMS group carries each of those amounts: CST 10 (own ICMS and ST), sold to a
            // consumer of another state (the destination's ICMS), so that only the totals are refused
            for (const char* item : {"001", "002"}) set(item, "c045csticms_", "'10'");
            exec("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('RJ', 12, 20)");
            exec("UPDATE arq040 SET c040esta_ = 'RJ', c040obje_ = 1, c040cicm_ = '9'");
            exec("UPDATE arq071 SET c071masc_ = '6.108' WHERE c071codi_ = '000001'");
        };
        // a net weight beyond what its column holds, as the items' weights would make it (the
        // column itself holds no more)
        c.onForm = [](QWidget* form) {
            velq::ui::ZT_TGet* weight = velq::test::fieldWithMessage(form, "Peso líquido (calculado pelos itens).");
            ASSERT_NE(weight, nullptr);
            weight->bSetter(Value(200000000.0));
            weight->Refresh();
        };
        for (const InvoiceTotalField& t : invoiceTotalFields()) c.named.push_back(refusalOf(t.what, false));
        c.named.push_back("Os tributos aproximados da nota (");
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM arq044");
        exec("DELETE FROM arq045");
        exec("DELETE FROM arq047");
        c.store();
        const std::string before = "SELECT SUM(c045fret_ + c045quan_ + c045vout_) AS v FROM arq045";
        const int64_t items = cents(before);
        notes->shown.clear();
        bool alive = false;
        onInvoiceForm("Alterar", [&](QWidget* form) {
            // into the grid and through a cell that holds no amount, as a user reaching Gravar does
            page(form, 1);
            ZT_TWBrowse* g = gridIn(form);
            ASSERT_NE(g, nullptr);
            typeCell(g, 27, "");
            QAbstractButton* save = buttonNamed(form, "Gravar");
            if (c.onForm) c.onForm(form);
            velq::test::waitUntil([save] { return save->isEnabled(); }, "Gravar to be offered");
            save->click();
            alive = form->isVisible();
            buttonNamed(form, "Fechar")->click();
        });
        EXPECT_TRUE(alive) << "the form was left";
        std::string memo;
        for (const auto& s : notes->shown)
            if (s.kind == "memo") memo += s.text;
        for (const std::string& n : c.named) EXPECT_NE(memo.find(n), std::string::npos) << n << "\n" << shown();
        EXPECT_FALSE(notes->saw("gerada com sucesso")) << shown();
        EXPECT_EQ(cents(before), items);
        EXPECT_EQ(count("SELECT COUNT(*) AS v FROM arq047 WHERE c047valo_ <= 0"), 0);
    }
}

// The totals a user types on an Entrada (and the net weight on page 4), from the totals table: below
// zero refused as the field is left, naming the total; a unit beyond the bound refused so too, or
// not taken by the field's picture, the field holding no more than its bound either way.
TEST_F(MoneyTest, TypedTotalsRefuseBelowZeroAndBeyondTheirBound) {
    struct Typed {
        std::string message, text, expected, said = {};
        bool negative = false, held = true;
    };
    std::vector<Typed> typed;
    bool enabled = true;
    onInvoiceForm("Incluir", [&](QWidget* form) {
        page(form, 0);
        velq::test::choose(form, "Entrada");
        typeHeader(form, "3");
        ASSERT_NE(typeItem(form, "1", "100"), nullptr);
        for (const InvoiceTotalField& t : invoiceTotalFields()) {
            // the field's message: its own on page 5, that of the plain field it shares on page 4
            std::string message = t.message;
            int onPage = 4;
            for (const InvoiceField& f : invoiceFields())
                if (message.empty() && f.get == t.get) message = f.message, onPage = f.page - 1;
            page(form, onPage);
            QWidget* field = velq::test::byMessage(form, message);
            if (!field || !field->isEnabled()) continue;
            const velq::AmountBound b = invoiceTotalBound(t);
            for (bool negative : {true, false}) {
                Typed x{message, negative ? belowZero(b.decimals) : beyond(b.places), refusalOf(t.what, negative)};
                x.negative = negative;
                const size_t from = notes->shown.size();
                velq::test::typeField(form, message, x.text);
                x.said = shownSince(*notes, from);
                auto* get = qobject_cast<velq::ui::ZT_TGet*>(field);
                x.held = get && velq::boundBreach(get->bGetter().number(), b) == velq::BoundBreach::None;
                typed.push_back(x);
                // a value within the bound again, so that the next field can be reached
                velq::test::typeField(form, message, "0");
            }
        }
        enabled = !typed.empty();
        buttonNamed(form, "Fechar")->click();
    });
    ASSERT_TRUE(enabled);
    // the Entrada's invoice total, ICMS base and ICMS, and the net weight
    EXPECT_EQ(typed.size(), 8u);
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.message + " typed " + t.text);
        const bool refused = t.said.find(t.expected) != std::string::npos;
        if (t.negative) EXPECT_TRUE(refused) << t.said;
        else EXPECT_TRUE(refused || t.held) << "the field took it: " << t.said;
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM arq044"), 0);
}

// An invoice of 1 000 x 9.999.999.999,9999, whose approximate taxes pass what their exact sum holds:
// Gravar refuses it with a message and the form stays open with what was typed; nothing is stored.
TEST_F(MoneyTest, AnInvoiceOfTrillionsIsRefusedWithAMessage) {
    // a product without IPI: the invoice's total is the items' 9.999.999.999.999,90, within the NF-e's
    exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
         "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, c030peso_) VALUES "
         "('0001', '000002', 'ARRUELA', 'UN', 'UN', '000001', '0', '00', '53', '01', '01', 0, 0)");
    std::string left;
    bool open = false;
    onInvoiceForm("Incluir", [&](QWidget* form) {
        typeHeader(form, "1");
        page(form, 1);
        ZT_TWBrowse* g = gridIn(form);
        ASSERT_NE(g, nullptr);
        typeCell(g, 1, "2");
        typeCell(g, 3, "1000");
        typeCell(g, 4, "9999999999,9999");
        buttonNamed(form, "Gravar")->click();
        open = form->isVisible();
        left = velq::test::cellsOf(g, 3).at(0);
        buttonNamed(form, "Fechar")->click();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(left, "9.999.999.999,9999");
    EXPECT_TRUE(notes->saw("Os tributos aproximados da nota (R$ ", "memo")) << shown();
    EXPECT_EQ(count("SELECT COUNT(*) AS v FROM arq044"), 0);
}

// An invoice of 0,01 to 0,10 under conditions of 2 to 12 equal instalments: its titles are whole
// cents, each above zero, as many as the cents allow (never one of 0,00 or below), and they add up
// to the invoice's total.
TEST_F(MoneyTest, InstalmentsOfAFewCentsAreEachAboveZeroAndAddUpToTheTotal) {
    exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
         "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, c030peso_) VALUES "
         "('0001', '000002', 'ARRUELA', 'UN', 'UN', '000001', '0', '00', '53', '01', '01', 0, 0)");
    for (int parts = 2; parts <= 12; ++parts) {
        const std::string code = "1000" + std::string(parts < 10 ? "0" : "") + std::to_string(parts);
        exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '" + code + "', 'PARTES', 'N')");
        for (int i = 1; i <= parts; ++i)
            exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES ('0001', '" + code +
                 "', '" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + "', " + std::to_string(30 * i) + ", " +
                 velq::numberFixed(100.0 / parts, 8) + ")");
    }
    for (int parts = 2; parts <= 12; ++parts)
        for (int total = 1; total <= 10; ++total) {
            SCOPED_TRACE(std::to_string(total) + " cents in " + std::to_string(parts));
            const std::string code = "1000" + std::string(parts < 10 ? "0" : "") + std::to_string(parts);
            InvoiceDraft d = velq::test::invoiceDraftOf("000001", "000001", code, {{"000002", 1, total / 100.0}});
            ASSERT_EQ(velq::unitsOf(d.totals.c044totn_, 2), total);
            DbfRecord h = invoiceRecord("1 ", "");
            const InvoiceSaveResult r = INVOICESAVE(d, h);
            ASSERT_TRUE(r.saved) << shown();
            const std::string of = " FROM arq047 WHERE c047nume_ = '" + r.number + "'";
            EXPECT_EQ(count("SELECT COUNT(*) AS v" + of), std::min(parts, total));
            EXPECT_EQ(count("SELECT COUNT(*) AS v" + of + " AND (c047valo_ <= 0 OR c047vpen_ <> c047valo_)"), 0);
            EXPECT_EQ(cents("SELECT SUM(c047valo_) AS v" + of), total);
        }
    // the parts themselves: largest remainders, the first of equal ones first, the IPI with the first
    const struct {
        int64_t total, ipi;
        std::vector<double> percents;
        std::vector<int64_t> parts;
    } rows[] = {
        {5, 0, std::vector<double>(7, 100.0 / 7), {1, 1, 1, 1, 1, 0, 0}},
        {1, 0, {50, 50}, {1, 0}},
        {0, 0, {50, 50}, {0, 0}},
        {100, 0, {100.0 / 3, 100.0 / 3, 100.0 / 3}, {34, 33, 33}},
        {110, 10, {50, 50}, {60, 50}},
        {1000, 0, {30, 30}, {700, 300}},   // percentages that fall short of 100: the shortfall is the first's
        {1000, 0, {70}, {1000}},
        {999999999999999, 0, {33.33333333, 33.33333333, 33.33333334}, {333333333300000, 333333333300000, 333333333399999}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(invoiceInstalmentCents(velq::Cents::fromUnits(r.total), velq::Cents::fromUnits(r.ipi), r.percents), r.parts)
            << r.total;
}

// The receivables count their amounts in cents as they were typed, also those whose doubles lie just
// below their cents, and print them whole.
TEST(ReceivableCents, AreTheCentsTyped) {
    const struct {
        double amount;
        int64_t cents;
        const char* shown;
    } rows[] = {
        {0.29, 29, "0,29"},   {1.15, 115, "1,15"},   {0.57, 57, "0,57"},     {-0.29, -29, "-0,29"},
        {4.35, 435, "4,35"},  {0, 0, "0,00"},        {436681233.18, 43668123318, "436.681.233,18"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(centsOf(r.amount), r.cents) << r.amount;
        EXPECT_EQ(velq::utf8::trim(centsText(velq::Cents::of(Value(r.amount)), "@E 9,999,999.99")), r.shown) << r.amount;
    }
}

// R$ 436.681.233,18 in every report and window of the receivables and in the transmitted invoices
// list: printed whole, never as asterisks.
TEST_F(MoneyTest, ReportsAndWindowsPrintLargeAmountsWhole) {
    const std::string big = "436.681.233,18";
    exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047emis_, c047venc_, c047fatu_, "
         "c047valo_, c047vpen_, c047stat_, c047desc_, c047obs_) VALUES ('0001', '1', '000000001', '01', '000001', "
         "'20240502', '20240520', 436681233.18, 436681233.18, 0, 3, 0, '')");
    exec("INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047baix_, c047clie_, c047vdup_, c047pagt_, "
         "c047juro_, c047desc_, c047pago_, c047lote_) VALUES ('0001', '1', '000000001', '01', '01', '000001', "
         "436681233.18, '20240510', 436681233.18, 436681233.18, 436681233.18, '000009')");
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044clie_, c044emis_, c044stat_, c044totn_) VALUES "
         "('0001', '1', '000000001', '000001', '20240502', 3, 436681233.18)");
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201auto_) VALUES "
         "('0001', '1', '000000001', '20240502', 'S')");
    auto whole = [&](const std::string& text, const std::string& what, size_t times) {
        SCOPED_TRACE(what);
        size_t found = 0;
        for (size_t at = text.find(big); at != std::string::npos; at = text.find(big, at + 1)) ++found;
        EXPECT_EQ(found, times) << text;
        EXPECT_EQ(text.find('*'), std::string::npos) << text;
    };
    auto joined = [](const ReportText& r) {
        std::string all;
        for (const auto& l : r.lines) all += l.text + "\n";
        return all;
    };
    const auto batch = batchReportText("000009");
    ASSERT_TRUE(batch);
    whole(joined(*batch), "the receipt batch report, a line and its totals", 8);
    const TitleRow row{3, "1", "000000001", "01", "000001-INDUSTRIA", Date(2024, 5, 20), Date(2024, 5, 2), 43668123318, ""};
    whole(titleLogText(row).value_or(""), "the title's detail and its totals", 8);
    const CancelledReceipt cancelled{"1", "000000001", "01", "01", "000001", "INDUSTRIA", Date(2024, 5, 10),
                                     43668123318, 43668123318, 43668123318};
    whole(joined(exclusionRecordText("000009", {cancelled})), "the batch cancellation record", 6);
    const auto received = receivablesReportText({Date(2024, 5, 1), Date(2024, 5, 31), "000000", true, 1, false});
    ASSERT_TRUE(received);
    whole(joined(*received), "the receivables report", 8);
    bool ok = false;
    const auto sent = fatlan16::SEARCH(Date(2024, 5, 1), Date(2024, 5, 31), ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(sent.size(), 1u);
    whole(sent[0].total, "the transmitted invoices list", 1);
}

// The receipt window proposes for a ticked title what is pending, with the interest, less the
// discount, and totals what is to be received of the ticked titles.
TEST_F(MoneyTest, ReceiptWindowProposesAndTotalsWhatIsReceived) {
    exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047emis_, c047venc_, c047fatu_, "
         "c047valo_, c047vpen_, c047stat_, c047desc_, c047obs_) VALUES "
         "('0001', '1', '000000001', '01', '000001', '20240502', '20240520', 150, 100, 100, 1, 10, ''), "
         "('0001', '1', '000000002', '01', '000001', '20240502', '20240521', 150, 50, 50, 1, 0, '')");
    std::vector<std::string> proposed, totals;
    onNextModal([&](QWidget* top) {
        smallButton(top, "Clique aqui para fazer a consulta.")->click();
        QAbstractItemView* grid = velq::test::gridOf(top);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), 2);
        QApplication::setActiveWindow(top);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Space);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Space);
        velq::test::waitUntil([grid] {
            const std::string t = velq::utf8::trim(grid->model()->index(1, 9).data().toString().toStdString());
            return !t.empty() && t != "0,00";
        }, "the second title's proposal");
        for (int r = 0; r < 2; ++r)
            proposed.push_back(velq::utf8::trim(grid->model()->index(r, 9).data().toString().toStdString()));
        for (auto* l : top->findChildren<QLabel*>()) {
            const std::string t = velq::utf8::trim(l->text().toStdString());
            if (!t.empty() && t.find_first_not_of("0123456789.,") == std::string::npos) totals.push_back(t);
        }
        buttonNamed(top, "Fechar")->click();
    });
    RECLAN02();
    EXPECT_EQ(proposed, (std::vector<std::string>{"90,00", "50,00"}));
    EXPECT_EQ(totals, (std::vector<std::string>{"140,00"}));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
