// The products register on the embedded database, driven through its windows: search, insert,
// refused and failed saves, edit, clone and delete; the ICMS modes as a table of cases; the
// register query; the code picker.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/registers/ESTARQ03.h"
#include "app/registers/PICKERS.h"
#include "app/registers/REGISTER.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/utf8.h"
#include "ui/memo.h"
#include "ui/uitest.h"
#include "ui/widgets.h"
#include "window_release.h"

using velq::Value;

namespace {

// ---- ICMS modes ----

using Modes = IcmsModes;

// One step of a case: tick or clear a box, then what the state must be.
struct Expect {
    // on / enabled of substitution, reduction, variable, fixed
    bool sOn, sEn, rOn, rEn, vOn, vEn, fOn, fEn;
    // These five are the enabled flags of the inputs beside the boxes: reduction percentage,
    // reduction base, MVA, modality and fixed rate. The struct is filled positionally in the table
    // below, so the thirteen members must stay in this order; swapping two bools would still
    // compile and quietly test the wrong flag.
    bool pctEn, baseEn, mvaEn, modEn, rateEn;
};

// Compares flags only, one EXPECT per member, so a wrong state reports every differing flag in one
// run instead of stopping at the first. The failures point here, not at the table, which is why
// the caller wraps each call in traces with the case name and the step index.
void check(const Modes& m, const Expect& e) {
    EXPECT_EQ(m.substitution.on, e.sOn);
    EXPECT_EQ(m.substitution.enabled, e.sEn);
    EXPECT_EQ(m.reduction.on, e.rOn);
    EXPECT_EQ(m.reduction.enabled, e.rEn);
    EXPECT_EQ(m.variable.on, e.vOn);
    EXPECT_EQ(m.variable.enabled, e.vEn);
    EXPECT_EQ(m.fixed.on, e.fOn);
    EXPECT_EQ(m.fixed.enabled, e.fEn);
    EXPECT_EQ(m.reductionPctEnabled, e.pctEn);
    EXPECT_EQ(m.reductionBaseEnabled, e.baseEn);
    EXPECT_EQ(m.mvaEnabled, e.mvaEn);
    EXPECT_EQ(m.modalityEnabled, e.modEn);
    EXPECT_EQ(m.fixedRateEnabled, e.rateEn);
}

// Replays each case on a state of its own: a step sets the box's flag, calls that box's handler
// and then compares the whole state, so a handler that disturbs a flag it should leave alone shows
// up as well as one that forgets to lock.
TEST(IcmsModesTable, EachBoxLocksAndUnlocksTheOthers) {
    struct Step {
        // Selects both the flag to set and the handler to call in the switch below.
        char box;   // S R V F
        bool on;
        Expect e;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Read a row as four on/enabled pairs, then the five inputs. Ticking S gives substitution
    // {true, true}, the other three boxes {false, false}, percentage and base locked, and MVA,
    // modality and rate open. Two rows break the pattern: a ticked R leaves the fixed box enabled
    // though off, and clearing F is the one step after which the fixed rate input is locked.
    const Case cases[] = {
        {"substitution ticked then cleared",
         {{'S', true, {true, true, false, false, false, false, false, false, false, false, true, true, true}},
          {'S', false, {false, true, false, true, false, true, false, true, false, false, false, false, true}}}},
        {"reduction ticked then cleared",
         {{'R', true, {false, false, true, true, false, false, false, true, true, true, true, true, true}},
          {'R', false, {false, true, false, true, false, true, false, true, false, false, true, true, true}}}},
        {"variable reduction ticked then cleared",
         {{'V', true, {false, false, false, false, true, true, false, false, false, false, true, true, true}},
          {'V', false, {false, true, false, true, false, true, false, true, false, false, true, true, true}}}},
        {"fixed ticked then cleared",
         {{'F', true, {false, false, false, false, false, false, true, true, false, false, true, true, true}},
          {'F', false, {false, true, false, true, false, true, false, true, true, true, true, true, false}}}},
        {"substitution over reduction",
         {{'R', true, {false, false, true, true, false, false, false, true, true, true, true, true, true}},
          // substitution is locked while the reduction is ticked; clearing it unlocks substitution
          {'R', false, {false, true, false, true, false, true, false, true, false, false, true, true, true}},
          {'S', true, {true, true, false, false, false, false, false, false, false, false, true, true, true}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case, so locks left by one case cannot leak into the next; within a
        // case the steps build on each other.
        Modes m;
        // Non-zero amounts, so the handlers run on a state where there is something to zero. The
        // flags are what this test compares; the amounts are asserted in
        // ValuesAreZeroedWithTheirMode.
        m.reductionPct = 12;
        m.mva = 40;
        m.fixedRate = 7;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            switch (s.box) {
                // The flag is set before the handler runs, as a click on the box does: the handler
                // takes no argument and has to find the new state in the struct.
                case 'S': m.substitution.on = s.on; m.onSubstitution(); break;
                case 'R': m.reduction.on = s.on; m.onReduction(); break;
                case 'V': m.variable.on = s.on; m.onVariable(); break;
                // Stands for 'F'; a letter other than S, R or V in the table would also land here.
                default: m.fixed.on = s.on; m.onFixed(); break;
            }
            check(m, s.e);
        }
    }
}

// Covers the amounts that go with the flags: opening a stored product must keep the amount of a
// ticked mode and zero that of an unticked one, and clearing the box afterwards must zero the
// amount it governed.
TEST(IcmsModesTable, ValuesAreZeroedWithTheirMode) {
    Modes m;
    m.reduction.on = true;
    m.reductionPct = 33.33;
    m.mva = 40;
    m.onOpen();   // the substitution action of the opening keeps a ticked reduction and its percentage
    EXPECT_DOUBLE_EQ(m.reductionPct, 33.33);
    // Substitution is not ticked here, so the 40 set above is dropped on opening while the
    // reduction's 33.33 survives the same call.
    EXPECT_DOUBLE_EQ(m.mva, 0);
    EXPECT_FALSE(m.substitution.enabled);
    // Both boxes are put to off by hand, then only the reduction's handler runs: the percentage
    // going to 0 is therefore its doing.
    m.substitution.on = false;
    m.reduction.on = false;
    m.onReduction();
    EXPECT_DOUBLE_EQ(m.reductionPct, 0);

    Modes f;
    f.fixed.on = true;
    f.fixedRate = 7;
    f.onOpen();   // a stored fixed rate keeps the other modes locked after a reload
    EXPECT_FALSE(f.reduction.enabled);
    EXPECT_FALSE(f.substitution.enabled);
    EXPECT_TRUE(f.fixedRateEnabled);
    EXPECT_DOUBLE_EQ(f.fixedRate, 7);
    f.fixed.on = false;
    f.onFixed();
    EXPECT_DOUBLE_EQ(f.fixedRate, 0);
}

// productListItem gives a position counted from 1, while the vector is indexed from 0: origin "2"
// follows "0" and "1" and is item 3, and the text at [9] is the tenth entry. A code that is not
// found, or an empty one, gives item 1, so a combo box has a valid item to show.
TEST(ProductLists, ItemsByTheirLeadingCode) {
    EXPECT_EQ(productPisCofinsCsts().size(), 33u);
    EXPECT_EQ(productPisCofinsCsts()[9], "49 - Outras Operações de Saída");
    EXPECT_EQ(productListItem(productOrigins(), "2", 1), 3);
    EXPECT_EQ(productListItem(productIcmsCsts(), "99", 2), 1);   // outside the list: "00"
    EXPECT_EQ(productListItem(productIpiCsts(), "99", 2), 7);
    EXPECT_EQ(productListItem(productPisCofinsCsts(), "", 2), 1);
}

// Checks the SQL text alone, without a database. As a plain TEST it has no fixture, so it creates
// the global session itself; REGISTERSQL takes the company for the WHERE clause from there.
TEST(RegisterQueryText, ExpressionIsEscapedAndBracketed) {
    oSistema = std::make_unique<TSistema>();
    oSistema->cFilial_ = "0001";
    // In order: the column selected, the table, the company column, the columns searched, and the
    // column to sort by. The last member is left empty.
    RegisterQuery q{"c030codi_", "arq030", "c030fili_", {"c030desc_", "c030refe_"}, "c030desc_", {}};
    // An expression of blanks counts as no expression: no LIKE is added and the whole company is
    // listed.
    EXPECT_EQ(REGISTERSQL(q, "  "), "SELECT c030codi_ FROM arq030 WHERE c030fili_ = '0001' ORDER BY c030desc_");
    // The blanks around the expression are trimmed and the apostrophe is escaped. The brackets
    // round the OR matter because AND binds tighter: without them a match on c030refe_ alone would
    // bring in rows of other companies.
    const std::string sql = REGISTERSQL(q, " d'Ouro ");
    EXPECT_NE(sql.find("AND (c030desc_ LIKE '%d\\'Ouro%' ESCAPE '!' OR c030refe_ LIKE '%d\\'Ouro%' ESCAPE '!')"), std::string::npos)
        << sql;
    // what is typed is searched for as it is, never as a pattern
    EXPECT_NE(REGISTERSQL(q, "50%_!").find("LIKE '%50!%!_!!%' ESCAPE '!'"), std::string::npos) << REGISTERSQL(q, "50%_!");
    // Releases the global that this test created, so that the tests after it do not start with its
    // session.
    oSistema.reset();
}

// ---- the register on screen ----

using velq::test::buttonNamed;
using velq::test::keepPicture;
using velq::test::onNextModal;

// Gives each test the same small register: company 0001 logged in, three classes, four products
// and a known last product number. The tests below rely on these exact codes, texts and counts, so
// a changed row here has to be followed through them.
class ProductsTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Fixed company and date: the date comes back as the registration date 20/05/2024 in the
        // insert test, and the company decides which products are visible.
        oSistema->cFilial_ = "0001";
        oSistema->dDataSys_ = velq::Date(2024, 5, 20);
        CRIABANCONOVO();
        // Each class serves one rule of the form. 000001 has a full NCM and a CEST and is
        // accepted; 000002 has a four-digit NCM and is refused as a family; 000003 has a full NCM
        // but no CEST, which is refused once substitution is ticked.
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_) VALUES "
             "('000001', 'Pães e bolos', '19059090', '1706200'), ('000002', 'Família', '1905', ''), "
             "('000003', 'Biscoitos', '19053100', '')");
        // Product 000001 carries a reduction of 33.33 and an apostrophe (doubled for SQL). 000003
        // points at class 000404, which is not on file, so the list leaves it out. The last row
        // repeats code 000001 under company 0002, so a query that forgets the company filter finds
        // a wrong product.
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030unid_, c030uvend_, c030vend_, c030clas_, "
             "c030orig_, c030ricm_, c030icms_, c030calc_, c030cstipi_, c030cstpis_, c030cstcof_, c030ticmfix_, "
             "c030picmfix_, c030modbcst_, c030csticms_) VALUES "
             "('0001', '000001', 'PAO D''OURO', 'P1', 'UN', 'UN', 12.5, '000001', '2', 'S', 33.33, '1', '50', '01', '01', "
             "'N', 0, '4', '20'), "
             "('0001', '000002', 'BOLO DE FUBA', 'B1', 'UN', 'UN', 20, '000001', '0', 'N', 0, '0', '99', '49', '49', "
             "'N', 0, '0', '00'), "
             "('0001', '000003', 'SEM CLASSE', 'X', 'UN', 'UN', 1, '000404', '0', 'N', 0, '0', '', '', '', 'N', 0, '0', '00'), "
             "('0002', '000001', 'PAO DE OUTRA EMPRESA', 'O', 'UN', 'UN', 1, '000001', '0', 'N', 0, '0', '', '', '', 'N', 0, "
             "'0', '00')");
        // The last number given out is 000003, in step with the products above, so the next
        // product saved or cloned gets 000004; several tests look for that code. The update branch
        // covers a row for the company that is already there.
        exec("INSERT INTO sequencial_m (arq000, arq030) VALUES ('0001', '000003') ON DUPLICATE KEY UPDATE arq030 = '000003'");
        // Drops whatever was noted during the set-up, so that the counts in the tests start from
        // zero.
        notes->shown.clear();
    }
    // The ASSERT ends this helper, not the test that called it: a failed statement is reported
    // with its text and the test runs on.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
};

// Finds an input by its help message, the text the form attaches to it as the velqMsg property, so
// the tests do not depend on the layout. The match is exact and the first one wins. A miss is
// recorded as a failure and gives null.
QWidget* field(QWidget* top, const std::string& message) {
    for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
        if (g->property("velqMsg").toString().toStdString() == message) return g;
    ADD_FAILURE() << "no field " << message;
    return nullptr;
}

// Enters text as a user would, with key events that go through the input's own mask and checks,
// and Return to confirm it. A short code is completed on the way: "1" typed for the class is
// stored as 000001. With no such field it does nothing more, since field has already recorded the
// failure.
void type(QWidget* top, const std::string& message, const char* text) {
    QWidget* f = field(top, message);
    if (!f) return;
    // Focus only takes effect in the active window, and the events must be processed before
    // typing, or the first keys could arrive while another control still has the focus.
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(f, text);
    QTest::keyClick(f, Qt::Key_Return);
}

// The first item view below the window, which on the list window is the product grid. The helpers
// below use the result without a check, so they are for windows that have one.
QAbstractItemView* gridOf(QWidget* top) { return top->findChild<QAbstractItemView*>(); }

// Reads a column's displayed text from the model, so rows scrolled out of sight are included. A
// search without a hit still leaves one blank row in the grid, so it reads as {""} and not as an
// empty vector.
std::vector<std::string> column(QWidget* top, int c) {
    std::vector<std::string> out;
    auto* m = gridOf(top)->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(velq::utf8::trim(m->index(r, c).data().toString().toStdString()));
    return out;
}

// The Return that type sends after the text starts the query; an empty text lists every product
// the register may show. The final processEvents lets the grid refill before the caller reads it.
void search(QWidget* top, const char* text) {
    velq::test::settleFocus();   // a focus the window moves a moment later (after a save, to the grid) lands first
    type(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.", text);
    QApplication::processEvents();
}

// Moves down row times from the current row, so the number is a true index only while the grid
// stands on its first row. The tests therefore search right before they select.
void selectRow(QWidget* top, int row) {
    auto* g = gridOf(top);
    QApplication::setActiveWindow(g->window());
    g->setFocus();
    for (int i = 0; i < row; ++i) QTest::keyClick(g, Qt::Key_Down);
    QApplication::processEvents();
}

// Page 0 is "Geral" and page 1 is "Dados Fiscais". Tests switch to a page before they type into
// its fields, because a control on a hidden page cannot take the focus.
QTabWidget* folder(QWidget* top, int page) {
    auto* t = top->findChild<QTabWidget*>();
    if (t) t->setCurrentIndex(page);
    QApplication::processEvents();
    return t;
}

// Exact match on the caption, null if there is none; unlike field, it records no failure of its
// own.
QCheckBox* box(QWidget* top, const char* caption) {
    for (auto* c : top->findChildren<QCheckBox*>())
        if (c->text() == caption) return c;
    return nullptr;
}

// Runs the register; act runs once its list is up, and the list is closed afterwards.
std::string runRegister(std::function<void(QWidget*)> act, bool selectMode = false) {
    // Must be set before ESTARQ03 is called, because that call does not return until the list is
    // closed. The caption of the list's close button ends in two blanks and differs from the
    // form's "Fechar", so the two are not interchangeable.
    onNextModal([act](QWidget* top) {
        act(top);
        if (auto* b = buttonNamed(top, "Fechar  ")) b->click();
    });
    // In select mode this is the chosen code, or six blanks when the list was closed without a
    // choice.
    return ESTARQ03(selectMode);
}

TEST_F(ProductsTest, SearchListsOwnProductsAndSurvivesApostrophes) {
    runRegister([&](QWidget* top) {
        // Nothing has been searched yet, so there is no row for these buttons to work on.
        EXPECT_FALSE(buttonNamed(top, "Alterar")->isEnabled());
        EXPECT_FALSE(buttonNamed(top, "Clonar")->isEnabled());
        search(top, "");
        // own company only, and a product without a class on file is not listed; ordered by description
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"BOLO DE FUBA", "PAO D'OURO"}));
        // The NCM comes from the class row and not from the product, so this also shows that each
        // product was joined to its class; both use class 000001.
        EXPECT_EQ(column(top, 5), (std::vector<std::string>{"19059090", "19059090"}));
        EXPECT_TRUE(buttonNamed(top, "Alterar")->isEnabled());
        EXPECT_TRUE(buttonNamed(top, "Clonar")->isEnabled());
        keepPicture(top, "products_list");

        search(top, "d'ouro");
        EXPECT_EQ(column(top, 0), (std::vector<std::string>{"000001"}));
        // Pasted unescaped into the query, this text would turn the condition true for every row.
        // Taken literally it matches no description or reference, so the grid falls back to its
        // blank row and the buttons that need a product go off.
        search(top, "x' OR '1'='1");
        EXPECT_EQ(column(top, 0), (std::vector<std::string>{""}));   // the blank row
        EXPECT_FALSE(buttonNamed(top, "Alterar")->isEnabled());
        EXPECT_FALSE(buttonNamed(top, "Excluir")->isEnabled());
        EXPECT_FALSE(buttonNamed(top, "Clonar")->isEnabled());
        EXPECT_TRUE(buttonNamed(top, "Incluir")->isEnabled());
        EXPECT_TRUE(buttonNamed(top, "Fechar  ")->isEnabled());
    });
    // None of the searches, the ones with apostrophes included, may have raised a memo. The
    // message shows the last note, and checks for an empty list first because back() on one is
    // undefined.
    EXPECT_EQ(notes->count("memo"), 0u) << (notes->shown.empty() ? "" : notes->shown.back().text);
}

TEST_F(ProductsTest, SelectModeReturnsTheChosenCode) {
    // The register's return value is what a calling screen receives, so this goes the whole way
    // from the click on Selecionar to the string. "bolo" leaves one row, hence row 0 is product
    // 000002.
    const std::string chosen = runRegister(
        [&](QWidget* top) {
            search(top, "bolo");
            EXPECT_FALSE(buttonNamed(top, "Clonar")->isEnabled());
            selectRow(top, 0);
            buttonNamed(top, "Selecionar")->click();
        },
        true);
    EXPECT_EQ(chosen, "000002");
    // closed without a choice: 6 blanks
    EXPECT_EQ(runRegister([](QWidget*) {}, true), "      ");
}

// Closed, the products list leaves nothing behind, as the register and as the picker (whose
// Clonar button is off in select mode and refreshes the list).
TEST_F(ProductsTest, ClosedListLeavesNothingBehind) {
    for (const bool selectMode : {false, true}) {
        SCOPED_TRACE(selectMode ? "picker" : "register");
        // Declared outside the call so that it outlives the window it watches and can be asked
        // after the register has returned.
        velq::test::WindowRelease release;
        runRegister(
            [&](QWidget* top) {
                release.watch(top);
                search(top, "bolo");
            },
            selectMode);
        // Without this the next check could pass for the wrong reason: had the window never been
        // handed over, nothing would be reported as kept either.
        ASSERT_TRUE(release.watched());
        EXPECT_EQ(release.kept(), "");
    }
}

// A sale price of zero is a price not filled in; a negative one is named for what it is.
TEST_F(ProductsTest, ASalePriceOfZeroOrBelowIsNamedAtGravar) {
    // The other fields are filled correctly in both rounds, so the price is the one problem left
    // and the memo must hold exactly this line. "-5,00" uses the decimal comma of the form.
    const struct {
        const char* typed;
        const char* problem;
    } cases[] = {
        {"0", "O preço de venda do produto deve ser preenchido!\r\n"},
        {"-5,00", "O preço de venda do produto não pode ser negativo!\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The loop runs inside one test, so the notes of the previous round are cleared; otherwise
        // the count of one memo below would fail in the second round.
        notes->shown.clear();
        runRegister([&](QWidget* top) {
            // The handler for the form is set before Incluir is clicked, since the click returns
            // only after the form has closed. Every nested form in these tests follows this order.
            onNextModal([&](QWidget* form) {
                folder(form, 0);
                type(form, "Descrição do produto.", "Broa de milho");
                type(form, "Referência do produto.", "BR1");
                type(form, "Unidade de compra do produto.", "KG");
                type(form, "Unidade de venda do produto.", "UN");
                type(form, "Informe o preço de venda sugerido do produto, ao preencher a nota este valor já vai ser mostrado.",
                     c.typed);
                folder(form, 1);
                type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "1");
                buttonNamed(form, "Gravar")->click();
                ASSERT_EQ(notes->count("memo"), 1u);
                EXPECT_EQ(notes->shown.back().text, c.problem);
                EXPECT_TRUE(form->isVisible());
                notes->answers.push_back(1);   // Sim: leave the form without it
                buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(top, "Incluir")->click();
        });
        // Descriptions are stored in upper case, hence the spelling searched for. Zero rows shows
        // that the refused save wrote nothing.
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq030 WHERE c030desc_ = 'BROA DE MILHO'"), "0");
    }
}

// One form goes through four refused or accepted saves in a row: missing fields, a family class, a
// class without CEST under substitution, and then a good one. Each refusal must leave the form
// usable for the next correction.
TEST_F(ProductsTest, InsertCollectsEveryProblemThenSaves) {
    runRegister([&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            folder(form, 0);
            keepPicture(form, "products_form_geral");
            type(form, "Descrição do produto.", "Broa de milho");
            buttonNamed(form, "Gravar")->click();
            // every problem at once, the form still open with what was typed
            ASSERT_EQ(notes->count("memo"), 1u);
            const std::string problems = notes->shown.back().text;
            EXPECT_EQ(notes->shown.back().title, "Validação do cadastro");
            // The whole text is compared, so order and line ends count too. No price problem is
            // listed although none was typed: a new product starts with a price of 1, which the
            // stored row confirms below.
            EXPECT_EQ(problems,
                      "A referencia do produto deve ser preenchida!\r\n"
                      "A unidade de compra do produto deve ser preenchida!\r\n"
                      "A unidade de venda do produto deve ser preenchida!\r\n"
                      "O código da classificação deve ser preenchido!\r\n");
            EXPECT_TRUE(form->isVisible());
            {
                // The notes only record the memo's text, so the window is built here from the same
                // text for a picture. It is shown without running modally and deleted by hand,
                // while text and saved, whose addresses it was given, are still alive.
                std::string text = problems;
                bool saved = false;
                MemoOptions o;
                o.title = "Validação do cadastro";
                QDialog* memo = memoWindow(&text, o, &saved);
                memo->show();
                keepPicture(memo, "products_validation");
                delete memo;
            }
            type(form, "Referência do produto.", "BR1");
            type(form, "Unidade de compra do produto.", "KG");
            type(form, "Unidade de venda do produto.", "UN");
            folder(form, 1);
            // Class 000002 has the NCM 1905, too short for a product, so the save is refused as a
            // family.
            type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "2");
            buttonNamed(form, "Gravar")->click();
            EXPECT_NE(notes->shown.back().text.find("NCM não pode ser de família"), std::string::npos);
            // Class 000003 has a full NCM, so the family check passes and the next refusal can
            // only be about the CEST, which ticking substitution makes necessary.
            type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "3");
            box(form, "Possui substituição tributária")->click();
            EXPECT_FALSE(box(form, "Possui redução de Icms")->isEnabled());
            EXPECT_FALSE(box(form, "Icms fixo - lei específica")->isEnabled());
            buttonNamed(form, "Gravar")->click();
            EXPECT_NE(notes->shown.back().text.find("código CEST"), std::string::npos);
            // Class 000001 has a CEST, so substitution may stay ticked and the save goes through,
            // with an MVA of 40 to be found in the row.
            type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "1");
            type(form, "Margem de valor agregado da substituição tributária.", "40");
            keepPicture(form, "products_form_fiscal");
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        EXPECT_TRUE(notes->saw("Dados gravados! ", "message"));
        // the list was refreshed after the form
        search(top, "broa");
        EXPECT_EQ(column(top, 0), (std::vector<std::string>{"000004"}));
    });
    // The tail shared by the queries below, which differ only in the column they read as v.
    const std::string w = " FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '000004'";
    EXPECT_EQ(one("SELECT c030desc_ AS v" + w), "BROA DE MILHO");
    EXPECT_EQ(one("SELECT c030refe_ AS v" + w), "BR1");
    EXPECT_EQ(one("SELECT c030unid_ AS v" + w), "KG");
    // Never typed: this is the price the new form starts with. The IPI, PIS, origin and ICMS codes
    // further down are likewise what the form offers when its lists are left alone.
    EXPECT_EQ(one("SELECT c030vend_ AS v" + w), "1");
    EXPECT_EQ(one("SELECT c030dcad_ AS v" + w), "20/05/2024");
    EXPECT_EQ(one("SELECT c030clas_ AS v" + w), "000001");
    EXPECT_EQ(one("SELECT c030subs_ AS v" + w), "S");
    EXPECT_EQ(one("SELECT c030ricm_ AS v" + w), "N");
    EXPECT_EQ(one("SELECT c030mva_ AS v" + w), "40");
    EXPECT_EQ(one("SELECT c030cstipi_ AS v" + w), "99");
    EXPECT_EQ(one("SELECT c030cstpis_ AS v" + w), "01");
    EXPECT_EQ(one("SELECT c030orig_ AS v" + w), "0");
    EXPECT_EQ(one("SELECT c030csticms_ AS v" + w), "00");
}

// A refused save whose first problem is a field on the other page: that page comes up and the
// keyboard goes into the field, wherever Gravar was pressed from.
TEST_F(ProductsTest, ARefusedSaveTakesTheKeyboardToTheFirstProblemsFieldOnItsPage) {
    // The fields filled decide which problem comes first. With only the description typed,
    // reference, units and class are all missing and the reference is named first; with all of
    // "Geral" filled, the class on page 1 remains.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> geral;   // typed on "Geral"
        int pressedFrom;                                          // the page Gravar is pressed on
        int page;                                                 // the page shown afterwards
        const char* field;                                        // the field with the keyboard
    };
    const char* const kClass = "Classificação fiscal (NCM) do produto. F3=Procurar";
    const Case cases[] = {
        {"reference, from Dados Fiscais", {{"Descrição do produto.", "Broa"}}, 1, 0, "Referência do produto."},
        {"description, from Dados Fiscais", {{"Referência do produto.", "BR1"}}, 1, 0, "Descrição do produto."},
        {"sale unit, from Dados Fiscais",
         {{"Descrição do produto.", "Broa"}, {"Referência do produto.", "BR1"}, {"Unidade de compra do produto.", "KG"}},
         1, 0, "Unidade de venda do produto."},
        {"class, from Geral",
         {{"Descrição do produto.", "Broa"}, {"Referência do produto.", "BR1"}, {"Unidade de compra do produto.", "KG"},
          {"Unidade de venda do produto.", "UN"}},
         0, 1, kClass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        // The results are copied out of the form's handler because the form is gone by the time
        // they are compared. The starting value -1 is no valid page, so a handler that never ran
        // fails the comparison.
        int page = -1;
        std::string focused;
        runRegister([&](QWidget* top) {
            onNextModal([&](QWidget* form) {
                folder(form, 0);
                for (const auto& [message, text] : c.geral) type(form, message, text);
                folder(form, c.pressedFrom);
                QAbstractButton* save = buttonNamed(form, "Gravar");
                // the keyboard on Gravar, as after a Tab to it
                save->setFocus();
                // Settled before the click so that a late focus change from the page switch cannot
                // be mistaken for the jump, and again after it because the jump itself may arrive
                // a moment later.
                velq::test::settleFocus();
                save->click();
                velq::test::settleFocus();
                page = form->findChild<QTabWidget*>()->currentIndex();
                QWidget* now = QApplication::focusWidget();
                // The focused control is identified by its help message, the same key that field
                // uses. A control without one gives an empty string, so a focus still on Gravar
                // would not match.
                focused = now ? now->property("velqMsg").toString().toStdString() : std::string("<none>");
                EXPECT_TRUE(form->isVisible());
                buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(top, "Incluir")->click();
        });
        EXPECT_EQ(notes->count("memo"), 1u);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(focused, c.field);
    }
}

// Loads a product with a reduction, changes the reference alone and saves. The stored tax codes
// have to survive the trip through the combo boxes, where they exist as list items and not as
// codes.
TEST_F(ProductsTest, EditKeepsListsAndReduction) {
    runRegister([&](QWidget* top) {
        search(top, "ouro");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            folder(form, 1);
            auto combos = form->findChildren<QComboBox*>();
            bool sawOrigin = false;
            // The combo boxes carry no message to find them by, so all of them are searched for
            // the text that origin code "2" must select.
            for (auto* c : combos)
                if (c->currentText() == "2-Estrangeira Adq.Mercado Interno") sawOrigin = true;
            EXPECT_TRUE(sawOrigin);
            EXPECT_TRUE(box(form, "Possui redução de Icms")->isChecked());
            // Opening the stored product must apply the same lock as ticking the box by hand
            // would.
            EXPECT_FALSE(box(form, "Possui substituição tributária")->isEnabled());
            bool sawClass = false;   // the class's NCM and description beside its code
            for (auto* l : form->findChildren<QLabel*>())
                sawClass = sawClass || l->text().trimmed() == QStringLiteral("19059090-Pães e bolos");
            EXPECT_TRUE(sawClass);
            folder(form, 0);
            type(form, "Referência do produto.", "P2");
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Alterar")->click();
    });
    const std::string w = " FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '000001'";
    EXPECT_EQ(one("SELECT c030refe_ AS v" + w), "P2");
    EXPECT_EQ(one("SELECT c030desc_ AS v" + w), "PAO D'OURO");   // the untouched description is kept as it was
    EXPECT_EQ(one("SELECT c030orig_ AS v" + w), "2");
    EXPECT_EQ(one("SELECT c030calc_ AS v" + w), "1");
    EXPECT_EQ(one("SELECT c030icms_ AS v" + w), "33.33");
    EXPECT_EQ(one("SELECT c030ricm_ AS v" + w), "S");
    EXPECT_EQ(one("SELECT c030modbcst_ AS v" + w), "4");
    EXPECT_EQ(one("SELECT c030csticms_ AS v" + w), "20");
    // Both companies are counted: the four seeded rows and no more, so the edit updated its row
    // instead of adding one.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq030"), "4");
}

// Every column of a product row, as text, by column name.
std::map<std::string, std::string> productRow(const std::string& code) {
    std::map<std::string, std::string> row;
    auto d = ZtSqlData::New("SELECT * FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '" + code + "'");
    // An empty map means there is no such product; the caller tests for that before it reads a
    // column.
    if (!d->nRecords) return row;
    // The names are taken from the table itself, so a column added later is compared without a
    // change here. Only this cursor moves; the product's stays on its single row.
    auto names = ZtSqlData::New("SHOW COLUMNS FROM arq030");
    for (names->GoTop(); !names->Eof(); names->Skip()) {
        const std::string c = names->Fld("Field").toString();
        row[c] = d->Fld(c).toString();
    }
    return row;
}

// Each text is saved through the form, searched for, opened again and saved with a new price.
// Escaping that is missing or done twice at any of these steps shows as a changed text, a missed
// search or a difference between the two row snapshots.
TEST_F(ProductsTest, TextsComeBackAsTypedAndAnEditChangesOnlyItsColumn) {
    // typed in upper case, as the "@K!" fields show them
    struct Case {
        const char* text;
        const char* search;   // what the search field is given
    };
    // Characters that mean something to SQL or to LIKE: a single and a doubled apostrophe,
    // backslashes, an accent that resembles an apostrophe, and the wildcards % and _. The doubled
    // apostrophe must remain two characters.
    const Case cases[] = {
        {"COPO D'AGUA", "COPO D'AGUA"},
        {"SANT''ANA", "SANT''ANA"},
        // backslashes, the last one at the end, are searched for as typed
        {"C:\\PASTA\\ARQ\\", "C:\\PASTA\\ARQ\\"},
        {"PAU D\u00B4ARCO", "PAU D\u00B4ARCO"},
        {"100% ALGOD\u00C3O", "100% ALGOD\u00C3O"},
        {"PECA_A1", "PECA_A1"},
    };
    runRegister([&](QWidget* top) {
        for (const Case& c : cases) {
            const std::string text = c.text;
            SCOPED_TRACE(text);
            onNextModal([&](QWidget* form) {
                type(form, "Descrição do produto.", c.text);
                type(form, "Referência do produto.", c.text);
                type(form, "Unidade de compra do produto.", "UN");
                type(form, "Unidade de venda do produto.", "UN");
                folder(form, 1);
                type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "1");
                buttonNamed(form, "Gravar")->click();
            });
            buttonNamed(top, "Incluir")->click();
            // The product just saved has the highest code of the company. MAX on text gives the
            // right answer because the codes are padded with zeros to the same width.
            const std::string code = one("SELECT MAX(c030codi_) AS v FROM arq030 WHERE c030fili_ = '0001'");
            const auto before = productRow(code);
            // Stops here if the save was refused, before at() would throw on an empty map, and
            // shows the form's last note as the reason.
            ASSERT_FALSE(before.empty()) << code << " " << (notes->shown.empty() ? "" : notes->shown.back().text);
            EXPECT_EQ(velq::utf8::trim(before.at("c030desc_")), text);
            EXPECT_EQ(velq::utf8::trim(before.at("c030refe_")), text);

            // found by a search for the text itself, shown as stored
            search(top, c.search);
            const auto codes = column(top, 0);
            // The row is looked up by code because the search may return other products too; its
            // position is then used for both the text and the selection.
            const auto it = std::find(codes.begin(), codes.end(), code);
            ASSERT_NE(it, codes.end());
            const int at = static_cast<int>(it - codes.begin());
            EXPECT_EQ(column(top, 1)[static_cast<size_t>(at)], text);

            // only the price changes: the form loads every text as stored and writes it back unchanged
            selectRow(top, at);
            onNextModal([&](QWidget* form) {
                EXPECT_EQ(static_cast<velq::ui::ZT_TGet*>(field(form, "Descrição do produto."))->text().trimmed().toStdString(),
                          text);
                QWidget* price = field(form, "Informe o preço de venda sugerido do produto, ao preencher a nota este valor já vai ser mostrado.");
                QApplication::setActiveWindow(form);
                price->setFocus();
                QApplication::processEvents();
                // The old price is erased from the end before the new one is typed, so no digit of
                // it is left in the mask; backspaces beyond the first position have nothing more
                // to delete.
                QTest::keyClick(price, Qt::Key_End);
                for (int i = 0; i < 14; ++i) QTest::keyClick(price, Qt::Key_Backspace);
                QTest::keyClicks(price, "7,25");
                QTest::keyClick(price, Qt::Key_Return);
                buttonNamed(form, "Gravar")->click();
            });
            buttonNamed(top, "Alterar")->click();
            auto after = productRow(code);
            EXPECT_EQ(after.at("c030vend_"), "7.25");
            // The price is put back to its old value in the snapshot, so that comparing the
            // complete maps proves no other column moved.
            after["c030vend_"] = before.at("c030vend_");
            EXPECT_EQ(after, before);
        }
    });
}

// Keys go where the focus is, as a user's do.
void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    // Asks for the focus on every call instead of sending keys to a fixed widget, so a focus that
    // went astray makes the test fail. The events are processed afterwards because the key may
    // move the focus or open a window.
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr) << "no control has the keyboard";
    QTest::keyClick(f, k, m);
    QApplication::processEvents();
}
void keys(const char* text) {
    QWidget* f = QApplication::focusWidget();
    ASSERT_NE(f, nullptr) << "no control has the keyboard";
    QTest::keyClicks(f, text);
}
// Tab until the focus is on the button with the caption.
void tabTo(const QString& caption) {
    // The focus is checked before each Tab, so a button that already has it is left alone. The
    // limit of 30 turns a tab order that never gets there into a failure instead of an endless
    // loop. Captions are trimmed, so trailing blanks do not matter here.
    for (int i = 0; i < 30; ++i) {
        auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (b && b->text().trimmed() == caption) return;
        key(Qt::Key_Tab);
    }
    ADD_FAILURE() << "Tab never reached " << caption.toStdString();
}

// No click and no setFocus anywhere: the search, the form, the save and the return to the list all
// depend on where the windows themselves put the focus.
TEST_F(ProductsTest, KeyboardOnlyChangeOfAPriceLeavesTheKeyboardInTheGrid) {
    runRegister([&](QWidget* top) {
        velq::test::settleFocus();   // the start block's focus
        ASSERT_EQ(QApplication::focusWidget(), field(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar."));
        keys("BOLO");
        key(Qt::Key_Return);
        velq::test::settleFocus();
        ASSERT_EQ(column(top, 0), (std::vector<std::string>{"000002"}));
        tabTo("Alterar");
        // Set before the Enter on Alterar further down, which opens the form and does not return
        // until it has closed.
        onNextModal([&](QWidget* form) {
            // the description has the focus; Tab twice to the price
            key(Qt::Key_Tab);
            key(Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(),
                      field(form, "Informe o preço de venda sugerido do produto, ao preencher a nota este valor já vai ser mostrado."));
            key(Qt::Key_End);
            for (int i = 0; i < 14; ++i) key(Qt::Key_Backspace);
            keys("31,90");
            key(Qt::Key_Return);
            tabTo("Gravar");
            key(Qt::Key_Return);
        });
        key(Qt::Key_Return);   // Enter on Alterar
        EXPECT_TRUE(notes->saw("Dados gravados! ", "message"));
        velq::test::settleFocus();
        // The form has closed, so its list must be the active window again; otherwise the focus in
        // the grid would be of no use for the next key.
        EXPECT_EQ(QApplication::activeWindow(), top);
        EXPECT_EQ(QApplication::focusWidget(), gridOf(top)) << "the next key does not land in the grid";
    });
    // "31,90" was typed; the value is stored as a number, so it reads back with a point and
    // without the final zero.
    EXPECT_EQ(one("SELECT c030vend_ AS v FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '000002'"), "31.9");
}

TEST_F(ProductsTest, FailedSaveKeepsTheFormAndWhatWasTyped) {
    runRegister([&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            type(form, "Descrição do produto.", "Rosca");
            type(form, "Referência do produto.", "R1");
            type(form, "Unidade de compra do produto.", "UN");
            type(form, "Unidade de venda do produto.", "UN");
            folder(form, 1);
            type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "1");
            // The constraint makes the database itself reject the row although the form's own
            // checks all pass. It names 'ROSCA' because the description is stored in upper case,
            // and it leaves the seeded products valid, without which it could not be added.
            exec("ALTER TABLE arq030 ADD CONSTRAINT nenhuma_rosca CHECK (c030desc_ <> 'ROSCA')");
            buttonNamed(form, "Gravar")->click();
            EXPECT_TRUE(notes->saw("Não foi possível gravar os dados!", "message"));
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(buttonNamed(form, "Gravar")->isEnabled());
            // The code on screen must still be that of an unsaved product, not the number drawn
            // for the attempt that failed.
            EXPECT_EQ(static_cast<velq::ui::ZT_TGet*>(field(form, "Código do produto."))->text().toStdString(), "000000");
            EXPECT_EQ(static_cast<velq::ui::ZT_TGet*>(field(form, "Descrição do produto."))->text().trimmed().toStdString(),
                      "ROSCA");
            // With the obstacle gone the same form is saved again and nothing is retyped, which
            // proves that its contents were still complete.
            exec("ALTER TABLE arq030 DROP CONSTRAINT nenhuma_rosca");
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(form->isVisible());
        });
        buttonNamed(top, "Incluir")->click();
    });
    // the number the failed save drew was given back
    EXPECT_EQ(one("SELECT c030desc_ AS v FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '000004'"), "ROSCA");
}

// A class that is not on file is refused. On a database server the user build only views the
// classes, so the refusal says how they come in: the service build's import. Where the register
// can add them (the embedded database, the service build) it says no more than before.
TEST_F(ProductsTest, AMissingClassSaysHowTheClassesAreAdded) {
    const std::string missing = "Classificação fiscal não está cadastrada no sistema ! ";
    const std::string how = "importadas pela versão de serviço\r\n(program/service_build=1 em velquin.ini): Cadastros, "
                            "Classificação Fiscal NCM,\r\nAtualizar, com o arquivo da tabela NCM.";
    // Both builds are run in one test, and the expected text also depends on whether the tests run
    // on a server or on the embedded database.
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "service build" : "user build");
        velq::test::chooseServiceBuild(service);
        // The one combination in which the refusal must carry the hint: a database server together
        // with the user build.
        const bool onlyViewed = velq::test::usingServer() && !service;
        std::string refusal;
        runRegister([&](QWidget* top) {
            onNextModal([&](QWidget* form) {
                type(form, "Descrição do produto.", service ? "Rosca" : "Broa");
                type(form, "Referência do produto.", "R1");
                type(form, "Unidade de compra do produto.", "UN");
                type(form, "Unidade de venda do produto.", "UN");
                folder(form, 1);
                // Completed to 000404, which is not among the three seeded classes.
                type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "404");
                // Cleared right before the save so that the last note can only come from this
                // refusal.
                notes->shown.clear();
                buttonNamed(form, "Gravar")->click();
                refusal = notes->shown.empty() ? std::string() : notes->shown.back().text;
                // The class is corrected and saved so that the form closes by itself and the
                // register can go on to its own close.
                type(form, "Classificação fiscal (NCM) do produto. F3=Procurar", "1");
                buttonNamed(form, "Gravar")->click();
                EXPECT_FALSE(form->isVisible());
            });
            buttonNamed(top, "Incluir")->click();
        });
        EXPECT_NE(refusal.find(missing), std::string::npos) << refusal;
        // Compares two bools, so it fails in both directions: a hint missing where it is needed,
        // and a hint shown where the register can add classes itself.
        EXPECT_EQ(refusal.find(how) != std::string::npos, onlyViewed) << refusal;
    }
}

TEST_F(ProductsTest, DeleteIsRefusedWhileInUseAndCloneCopiesEveryTaxField) {
    // One invoice item of this company names 000001 and one of company 0002 names 000002. The
    // first must block the delete, the second must not, because use is judged within the company.
    exec("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045prod_) VALUES ('0001', '1 ', '000000001', '000001'), "
         "('0002', '1 ', '000000001', '000002')");
    runRegister([&](QWidget* top) {
        search(top, "");
        selectRow(top, 1);   // PAO D'OURO, used by an invoice of this company
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw("Não é possível excluir o produto pois o mesmo já tem movimento!"));
        EXPECT_TRUE(notes->saw("Aguarde, checando integridade...", "wait"));

        // The refused delete has left the selection on PAO D'OURO, so that is the product cloned;
        // it gets the next number, 000004.
        buttonNamed(top, "Clonar")->click();
        EXPECT_TRUE(notes->saw("Dados gravados!\r\nNovo produto gerado com o código 000004."));

        search(top, "bolo");
        selectRow(top, 0);   // used only by another company's invoice
        // The confirmation is answered from this list, 1 being yes, so the answer must be there
        // before Excluir is clicked. The refused delete above needed none, as it stops before the
        // question.
        notes->answers = {1};
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw(" Deseja mesmo excluir o produto ?  ", "ask"));
        EXPECT_TRUE(notes->saw("Registro excluido! "));
    });
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '000002'"), "0");
    // Source and clone are compared column by column. The reference and the registration date are
    // not in the list.
    const char* cols[] = {"c030desc_", "c030vend_", "c030clas_", "c030orig_", "c030ricm_", "c030icms_", "c030calc_",
                          "c030cstipi_", "c030cstpis_", "c030cstcof_", "c030modbcst_", "c030csticms_"};
    for (const char* c : cols) {
        const std::string a = std::string("SELECT ") + c + " AS v FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = ";
        EXPECT_EQ(one(a + "'000004'"), one(a + "'000001'")) << c;
    }
    // Equality alone would also hold if both rows had lost the value, so one column is checked
    // against the seeded number.
    EXPECT_EQ(one("SELECT c030icms_ AS v FROM arq030 WHERE c030codi_ = '000004'"), "33.33");
}

// The clone takes every tax setting of its source, each one away from its column's default here so
// that a clone which dropped it would show.
TEST_F(ProductsTest, CloneCopiesFixedIcmsSubstitutionMvaIpiAndReduction) {
    // Product 000002 is seeded with no reduction, no fixed ICMS and zero rates, so each value here
    // differs from what a dropped column would show. The combination need not make sense for tax;
    // it only has to be copied.
    const std::pair<const char*, const char*> settings[] = {
        {"c030ticmfix_", "S"}, {"c030picmfix_", "7.35"}, {"c030subs_", "S"},  {"c030mva_", "40.35"},
        {"c030ipi_", "5.25"},  {"c030ricm_", "S"},       {"c030rdsv_", "S"},  {"c030icms_", "41.67"},
        {"c030modbcst_", "4"}, {"c030csticms_", "70"},   {"c030cstipi_", "50"}, {"c030calc_", "1"},
    };
    std::string set;
    // Builds "c030ticmfix_ = 'S', c030picmfix_ = '7.35', ..." with a comma before every entry but
    // the first. Numbers are quoted as well and converted by the database.
    for (const auto& [col, value] : settings) set += std::string(set.empty() ? "" : ", ") + col + " = '" + value + "'";
    exec("UPDATE arq030 SET " + set + " WHERE c030fili_ = '0001' AND c030codi_ = '000002'");
    runRegister([&](QWidget* top) {
        search(top, "bolo");
        selectRow(top, 0);
        buttonNamed(top, "Clonar")->click();
        EXPECT_TRUE(notes->saw("Novo produto gerado com o código 000004."));
    });
    for (const auto& [col, value] : settings) {
        const std::string sql = std::string("SELECT ") + col + " AS v FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = ";
        // The source is checked as well: it shows that the UPDATE took effect and that cloning did
        // not alter the original.
        EXPECT_EQ(one(sql + "'000002'"), value) << col;
        EXPECT_EQ(one(sql + "'000004'"), value) << col;
    }
}

// The in-use test runs again inside the delete's transaction: an invoice item that names the
// product after the first test keeps it, and so does a second test that could not run at all.
TEST_F(ProductsTest, DeleteKeepsAProductThatCameIntoUseOrCouldNotBeCheckedAgain) {
    struct Case {
        const char* name;
        const char* meanwhile;   // run right after the first test, as another user would
        const char* undo;
    } cases[] = {
        {"an invoice item names it", "INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045prod_) VALUES "
                                     "('0001', '1 ', '000000009', '000002')",
         "DELETE FROM arq045"},
        {"the items cannot be read", "RENAME TABLE arq045 TO arq045_away", "RENAME TABLE arq045_away TO arq045"},
    };
    // REGISTERDELETE is called directly, with its in-use test replaced, because the change has to
    // happen between the first and the second test, a moment that cannot be reached through the
    // window.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegisterDelete how;
        how.table = "arq030";
        how.keyColumn = "c030codi_";
        how.perCompany = true;
        // Called first without the lock and again with it, inside the transaction. The first
        // answer is taken before meanwhile runs, so it says the product is free and the delete
        // goes ahead; the second call then sees the changed table. Running meanwhile only when
        // lock is false keeps it to one time.
        how.inUse = [&](const std::string& code, bool lock) {
            const bool used = REGISTERINUSE("arq045", "c045prod_", code, true, lock);
            if (!lock) exec(c.meanwhile);
            return used;
        };
        how.refused = "Não é possível excluir o produto pois o mesmo já tem movimento!";
        how.question = "Excluir?";
        how.failed = "Não foi possível excluir o produto !";
        notes->shown.clear();
        notes->answers = {1};
        EXPECT_FALSE(REGISTERDELETE("000002", how));
        // Both cases end in the same refusal: a test that could not be carried out counts as in
        // use, so that a product is not deleted on a guess.
        EXPECT_TRUE(notes->saw(how.refused));
        EXPECT_FALSE(notes->saw(how.done));
        // Puts arq045 back, emptied or under its own name, before the next case uses it.
        exec(c.undo);
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq030 WHERE c030fili_ = '0001' AND c030codi_ = '000002'"), "1");
    }
}

TEST_F(ProductsTest, PickerTakesKnownCodesAndOpensTheRegisterOtherwise) {
    // The second argument is the key that ended the field: 13 is Enter, 27 is Esc and 114 is F3.
    // No handler is set for these first two calls because neither may open a window.
    EXPECT_EQ(SELE030("000002", 13), "000002");   // on file: no window
    EXPECT_EQ(SELE030("000099", 27), "000099");   // Esc: unchanged
    onNextModal([&](QWidget* top) {
        search(top, "ouro");
        selectRow(top, 0);
        buttonNamed(top, "Selecionar")->click();
    });
    EXPECT_EQ(SELE030("000099", 13), "000001");   // unknown: the register chooses
    // Closing without a choice makes the register return six blanks; the picker must then keep the
    // code it was given instead of passing the blanks on.
    onNextModal([&](QWidget* top) { buttonNamed(top, "Fechar  ")->click(); });
    EXPECT_EQ(SELE030("000002", 114), "000002");   // F3 opens it; closed without a choice
}

}  // namespace

// A main of its own because Qt widgets need a QApplication that exists before the first window and
// lives until the last test has ended.
int main(int argc, char** argv) {
    // Must come before the QApplication is constructed, which is when Qt picks its platform
    // plugin. The offscreen one lets the tests run without a display; a value already set in the
    // environment wins, for instance to watch the windows.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
