// Payment conditions with their instalment plans, standard remarks, operation natures and their
// pickers, on the embedded database; the windows are driven with QTest.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "app/registers/CONFNOTA03.h"
#include "app/utilities/CRIA.h"
#include "app/registers/FATARQ01.h"
#include "app/registers/FATARQ04.h"
#include "app/registers/PICKERS.h"
#include "app/utilities/TOOLS.h"
#include "data/sql.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
#include "ui/uitest.h"
#include "ui/widgets.h"
#include "window_release.h"

using velq::Value;
using velq::test::buttonNamed;
using velq::test::keepPicture;
using velq::test::onNextModal;
namespace utf8 = velq::utf8;

namespace {

// ---- the plan arithmetic ----

long long units(double v) { return std::llround(v * 1e8); }

// Shares are compared as whole hundred-millionths through units(), so no test here depends on how
// a double rounds. The rule checked is that the rows before the last carry the rounded share and
// the last one takes what is left: for 6 parts, five times 16.66666667 is 83.33333335, which
// leaves 16.66666665.
TEST(InstalmentSplit, EveryShareWrittenToEightDecimalsSumsToExactlyOneHundred) {
    // The input is the number of parts and the days between them. A row's days are its position
    // times that interval, so 3 parts of 30 days end on day 90 and 11 parts of 15 days on day 165.
    struct Case {
        int parts, days;
        const char* lastParcel;
        int lastDays;
        double firstShare, lastShare;
        size_t rows;
    };
    // The two ends of the count are bent, not refused: 0 parts give the plan of 1 part, a single
    // row of 100 % on day 30, and 100 parts give the same 99 rows as 99 do.
    const Case cases[] = {
        {1, 45, "001", 45, 100, 100, 1},
        {3, 30, "003", 90, 33.33333333, 33.33333334, 3},
        {6, 30, "006", 180, 16.66666667, 16.66666665, 6},
        {7, 10, "007", 70, 14.28571429, 14.28571426, 7},
        {9, 30, "009", 270, 11.11111111, 11.11111112, 9},
        {11, 15, "011", 165, 9.09090909, 9.09090910, 11},
        {12, 30, "012", 360, 8.33333333, 8.33333337, 12},
        {99, 1, "099", 99, 1.01010101, 1.01010102, 99},
        // a receivable's instalment number has two digits: no more than 99 rows
        {100, 1, "099", 99, 1.01010101, 1.01010102, 99},
        {0, 30, "001", 30, 100, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.parts) + " parts");
        const auto rows = conditionSplit(c.parts, c.days);
        // The size is asserted, not merely expected, because front() and back() below have no
        // meaning on an empty plan. With one part both name the same row, so that case gives 100
        // as first and as last share.
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.front().parcel, "001");
        EXPECT_EQ(rows.front().days, c.days);
        EXPECT_EQ(units(rows.front().percent), units(c.firstShare));
        EXPECT_EQ(rows.back().parcel, c.lastParcel);
        EXPECT_EQ(rows.back().days, c.lastDays);
        EXPECT_EQ(units(rows.back().percent), units(c.lastShare));
        long long sum = 0;
        for (const auto& r : rows) sum += units(r.percent);
        // One hundred percent in units of 1e-8. For three parts: 3333333333 + 3333333333 +
        // 3333333334 = 10000000000.
        EXPECT_EQ(sum, 10000000000LL);
        // The last row is left out because it carries the remainder and may differ from the
        // others. With one row the loop does not run at all.
        for (size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(units(rows[i].percent), units(c.firstShare)) << i;
        // A plan the split makes must pass the same check the save applies, or the form would
        // refuse its own proposal.
        EXPECT_TRUE(planEndCheck(rows).ok()) << planEndCheck(rows).message;
    }
}

// Two checks look at the same rows at different moments: planAddCheck when a row is about to be
// added, planEndCheck when the plan is to be saved. A plan short of 100 % may still grow but may
// not be saved, so the first case passes one and fails the other.
TEST(InstalmentChecks, AddProposalsAndEndCheck) {
    using Rows = std::vector<Instalment>;
    struct Case {
        const char* name;
        Rows rows;
        // Compared to the letter, trailing blanks included: the add check says "Item deve ter uma
        // parcela !" while the end check's text for the same fault ends in two blanks.
        const char* addMessage;   // "" when Insert may add
        // Read only when the add check passes; the cases it refuses carry 0 here as a filler.
        double proposed;          // the new row's percentage
        const char* endMessage;
        // Where the end check points, counted from 1: column 1 is the parcel, 2 the days, 3 the
        // percentage. A wrong total belongs to no single row, so it gives row 0 with column 3; a
        // plan in order gives 0 and 0.
        int endRow, endColumn;
    };
    // At 30 days apart the last of the 99 rows falls on day 2970, well within 9999, so the number
    // of rows is the one thing that can refuse this plan.
    Rows ninetyNine = conditionSplit(99, 30);
    // Three old shares of 33.33333333 add up to 99.99999999, so the new row is offered 0.00000001.
    // A 3-way split at 4000 days gives 4000, 8000 and 12000, and the third row is the first past
    // 9999. Where two rows lack a percentage, the earlier one, row 2, is named. The days are
    // judged at the end alone: both plans with bad days may still get a row.
    const Case cases[] = {
        {"60 % leaves 40 % to the new row", {{"001", 30, 60}}, "", 40, "O Percentual Total não pode estar abaixo de 100%!", 0, 3},
        {"stored 3-way split of the old rounding", {{"001", 30, 33.33333333}, {"002", 60, 33.33333333}, {"003", 90, 33.33333333}},
         "", 0.00000001, "O Percentual Total não pode estar abaixo de 100%!", 0, 3},
        {"over 100", {{"001", 30, 60}, {"002", 60, 40.000001}}, "O Percentual Total não pode ser superior a 100%!", 0,
         "O Percentual Total não pode ser superior a 100%!", 0, 3},
        {"last row without a parcel", {{"001", 30, 60}, {"  ", 0, 40}}, "Item deve ter uma parcela !", 0,
         "Item deve ter uma parcela !  ", 2, 1},
        {"last row without a percentage", {{"001", 30, 100}, {"002", 0, 0}}, "Item deve ter um percentual!", 0,
         "Item deve ter um percentual !  ", 2, 3},
        {"a middle row without a percentage", {{"001", 30, 100}, {"002", 60, 0}, {"003", 90, 0.0}},
         "Item deve ter um percentual!", 0, "Item deve ter um percentual !  ", 2, 3},
        {"99 rows: a 100th is refused", ninetyNine, "Uma condição de pagamento pode ter no máximo 99 parcelas!", 0, "", 0, 0},
        {"whole plan", {{"001", 30, 50}, {"002", 60, 50}}, "", 0, "", 0, 0},
        {"the last day that fits", {{"001", 9999, 100}}, "", 0, "", 0, 0},
        {"a split past the days' column", conditionSplit(3, 4000), "", 0, "Item deve ter de 0 a 9999 dias !  ", 3, 2},
        {"negative days", {{"001", 30, 50}, {"002", -1, 50}}, "", 0, "Item deve ter de 0 a 9999 dias !  ", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // a whole plan may still get a row of 0 % proposed, which the end check refuses later
        const PlanProblem add = planAddCheck(c.rows);
        EXPECT_EQ(add.message, c.addMessage);
        // A next row is asked for only where one may be added. Its parcel comes blank, for the
        // user to fill in, which is why a further add is refused until that is done; its
        // percentage is what the plan lacks to 100.
        if (add.ok()) {
            const Instalment next = planNextRow(c.rows);
            EXPECT_EQ(utf8::trim(next.parcel), "");
            EXPECT_EQ(units(next.percent), units(c.proposed));
        }
        const PlanProblem end = planEndCheck(c.rows);
        EXPECT_EQ(end.message, c.endMessage);
        EXPECT_EQ(end.row, c.endRow);
        EXPECT_EQ(end.column, c.endColumn);
    }
}

// A row is stored under its parcel number: one without it (blanks, or the zeros an emptied cell is
// filled to) is refused by both checks, on its own row and column, never passed on to the save.
TEST(InstalmentChecks, ARowWithoutItsParcelNumberIsRefused) {
    // What counts as a parcel number, by these cases: digits with or without blanks around them
    // and a value above zero. " 7 " and "1" pass without their leading zeros, while a sign or a
    // letter is refused even beside a digit.
    struct Case {
        const char* parcel;
        bool refused;
    };
    const Case cases[] = {{"001", false}, {"1", false}, {" 7 ", false}, {"999", false}, {"000", true}, {"0", true},
                          {"00", true},   {"", true},   {"   ", true}, {"-01", true},  {"1a", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("parcel '") + c.parcel + "'");
        // The shares make exactly 100, so the total is in order and the parcel alone decides the
        // outcome.
        const std::vector<Instalment> last{{"001", 30, 60}, {c.parcel, 60, 40}};
        const PlanProblem end = planEndCheck(last);
        EXPECT_EQ(end.message, c.refused ? "Item deve ter uma parcela !  " : "");
        EXPECT_EQ(end.row, c.refused ? 2 : 0);
        EXPECT_EQ(end.column, c.refused ? 1 : 0);
        // 60 + 20 leaves 20 % free, so neither the total nor a full plan stands in the way of the
        // new row.
        const PlanProblem add = planAddCheck({{"001", 30, 60}, {c.parcel, 60, 20}});
        EXPECT_EQ(add.message, c.refused ? "Item deve ter uma parcela !" : "");
        // the first row as well as the last
        const PlanProblem first = planEndCheck({{c.parcel, 30, 60}, {"002", 60, 40}});
        // The second row is sound here, so a refusal must name row 1: the end check goes through
        // the rows and does not look at the last one only.
        EXPECT_EQ(first.row, c.refused ? 1 : 0);
    }
}

// The first digit of a CFOP tells direction and destination: 1, 2 and 3 are entries from the same
// state, another state and abroad, and 5, 6 and 7 are the matching exits. The filter is compared
// as SQL text, so its spacing counts too.
TEST(NatureQuery, FiltersAndOrders) {
    struct Case {
        int op, dest;
        const char* filter;
    };
    // Operation 1 with destination 2 gives '6' and operation 2 with destination 2 gives '2';
    // destination 4 takes the three digits of its operation. The last case shows that numbers
    // outside the lists, 0 and 9, fall back to all the exits.
    const Case cases[] = {
        {1, 1, "LEFT(c071masc_, 1) = '5'"},
        {1, 2, "LEFT(c071masc_, 1) = '6'"},
        {1, 3, "LEFT(c071masc_, 1) = '7'"},
        {1, 4, "LEFT(c071masc_, 1) IN ('5', '6', '7')"},
        {2, 1, "LEFT(c071masc_, 1) = '1'"},
        {2, 2, "LEFT(c071masc_, 1) = '2'"},
        {2, 3, "LEFT(c071masc_, 1) = '3'"},
        {2, 4, "LEFT(c071masc_, 1) IN ('1', '2', '3')"},
        {0, 9, "LEFT(c071masc_, 1) IN ('5', '6', '7')"},
    };
    for (const auto& c : cases) EXPECT_EQ(natureFilter(c.op, c.dest), c.filter) << c.op << "/" << c.dest;
    EXPECT_EQ(natureOrder(1, 1), "c071masc_ ASC");
    EXPECT_EQ(natureOrder(2, 2), "c071desc_ DESC");
}

// The order matters because a control character that reaches the accent step is dropped without a
// trace: the tab case joins its words into "ServicosLtda". Were the breaks left until then,
// "linha\numa" would become "linhauma".
TEST(NatureMemo, LineBreaksBecomeBlanksBeforeTheAccentsGo) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // A carriage return with its line feed counts as one break and gives one blank, while a lone
    // \n or \r gives one each. The "&" is dropped but the blanks on both sides stay, hence the two
    // blanks in "Acoes  Servicos".
    const Case cases[] = {
        {"Operação isenta\r\nconforme art. 5º", "Operacao isenta conforme art. 5o"},
        {"linha\numa\rduas", "linha uma duas"},
        {"Ações & Serviços\tLtda", "Acoes  ServicosLtda"},
        {"sem quebra", "sem quebra"},
    };
    for (const auto& c : cases) EXPECT_EQ(natureMemoText(c.typed), c.stored) << c.typed;
}

TEST(CsosnList, TenItemsEachWithItsCode) {
    const auto& items = csosnList();
    // Asserted because the loop below indexes the ten codes by the list's own size.
    ASSERT_EQ(items.size(), 10u);
    const char* codes[] = {"101", "102", "103", "201", "202", "203", "300", "400", "500", "900"};
    for (size_t i = 0; i < items.size(); ++i) {
        // The first six characters are the three digits and " - ". The position in the list
        // matters as well as the text: the nature form's test picks item 4 and expects 202 to be
        // stored.
        EXPECT_EQ(items[i].substr(0, 6), std::string(codes[i]) + " - ") << items[i];
    }
    EXPECT_EQ(items[6], "300 - Imune");
}

// ---- on screen ----

class TermsTest : public velq::test::DbTest {
protected:
    // Each test starts as company 0001 on a fixed date with the condition, plan, nature and remark
    // tables empty. CRIABANCONOVO runs before the deletes, so rows it may put into those four
    // tables do not reach the tests.
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        oSistema->dDataSys_ = velq::Date(2024, 5, 20);
        CRIABANCONOVO();
        exec("DELETE FROM arq071");
        exec("DELETE FROM arq046");
        exec("DELETE FROM arq046b");
        exec("DELETE FROM arq244");
        // The sequence row holds the last code given, so the first condition or remark a test
        // saves becomes 000001 and the first nature 000008. Starting natures at 000007 leaves room
        // for the seven rows NaturesTest inserts by hand. The update branch resets the row when it
        // is already there.
        exec("INSERT INTO sequencial_m (arq000, arq046, arq071, arq244) VALUES ('0001', '000000', '000007', '000000') "
             "ON DUPLICATE KEY UPDATE arq046 = '000000', arq071 = '000007', arq244 = '000000'");
        // What the set-up itself reported must not be taken by lastMessage() for an answer to the
        // test's first action.
        notes->shown.clear();
    }
    // A failed ASSERT in a helper leaves the helper only: the test is marked as failed but goes on
    // with its next statement.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // One value for the contents of a whole table: taken before and after an action, it shows a
    // change in any row or column without listing them.
    std::string checksum(const std::string& table) {
        auto d = ZtSqlData::New("CHECKSUM TABLE " + table);
        return d->nRecords ? d->Fld("Checksum").toString() : std::string("<none>");
    }
    // Walks back from the newest entry and passes over questions, so a confirmation asked after a
    // message does not hide it. Without a message it gives "", which matches none of the texts the
    // tests expect.
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
};

using velq::test::byMessage;
using velq::test::gridOf;

// Fields are found by the help message they carry, not by a name or a position, so a message
// reworded in the program must be reworded here too.
void type(QWidget* top, const std::string& message, const std::string& text) { velq::test::typeField(top, message, text); }

std::vector<std::string> column(QWidget* top, int c, bool trimmed = true) { return velq::test::gridColumn(top, c, trimmed); }

// The row counts from 0 here, while editCell() and the grid's own nAt and nColAct count from 1:
// selectRow(form, 0) followed by one Down leaves nAt at 2.
void selectRow(QWidget* top, int row) { velq::test::selectGridRow(top, row); }

const char* const kDefaultSearch = "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.";

// Types the expression, then lets the pending timers run so that the caller reads the list as the
// search left it. An empty text lists all that the filters let through. The conditions' list has
// another message on its search field and must be given it.
void search(QWidget* top, const std::string& text, const char* message = kDefaultSearch) {
    type(top, message, text);
    velq::test::letTimersRun();
}

// Sends the key straight to the window's grid without waiting for a cell editor to close, unlike
// the helper of the same name that takes a grid. Call it when no cell is being edited.
void gridKey(QWidget* top, Qt::Key k) {
    auto* g = gridOf(top);
    QApplication::setActiveWindow(g->window());
    g->setFocus();
    QTest::keyClick(g, k);
    QApplication::processEvents();
}


QCheckBox* box(QWidget* top, const char* caption) {
    for (auto* c : top->findChildren<QCheckBox*>())
        if (c->text() == caption) return c;
    ADD_FAILURE() << "no box " << caption;
    return nullptr;
}

// A list is told from the others in the window by an item it holds, matched on its whole text. The
// first list holding the item wins, so the item should stand in one list only.
QComboBox* comboWith(QWidget* top, const QString& item) {
    for (auto* c : top->findChildren<QComboBox*>())
        if (c->findText(item) >= 0) return c;
    ADD_FAILURE() << "no list with " << item.toStdString();
    return nullptr;
}

void choose(QWidget* top, const QString& item) {
    QComboBox* c = comboWith(top, item);
    if (!c) return;
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user. It is sent by hand below, or the window would not act on the choice.
    c->setCurrentIndex(c->findText(item));
    emit c->activated(c->currentIndex());
    QApplication::processEvents();
}

// The conditions' list has no filter lists; the others' search field has the standard message.
bool comboWithout(QWidget* top) { return top->windowTitle() == "Cadastro de Condição de Pagamento"; }

// Runs a register from opening to closing. The entry does not return while its window is up, so
// the steps are handed to onNextModal first and run inside that call. The result is the entry's
// own, which in select mode is the value chosen.
template <class F>
std::string runList(F entry, std::function<void(QWidget*)> act) {
    onNextModal([act](QWidget* top) {
        velq::test::letTimersRun();
        act(top);
        // The lists' closing button has two blanks after its caption, the forms' has none, so the
        // two are not interchangeable here.
        if (auto* b = buttonNamed(top, "Fechar  ")) b->click();
    });
    return entry();
}

// The count field and the button that applies it are told apart by these two texts.
const char* kSplitMessage = "Fazer divisão das parcelas automaticamente.";
const char* kSplitButton = "Fazer o cálculo das parcelas automaticamente.";

// The spinner of a count field: Page Down steps it up from its default of 1.
void spinTo(QWidget* top, const char* message, int value) {
    QWidget* f = byMessage(top, message);
    if (!f) return;
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    // A count of 3 takes two key presses and a count of 1 none. The field must still hold its
    // default, because the presses add to whatever is there.
    for (int i = 1; i < value; ++i) QTest::keyClick(f, Qt::Key_PageDown);
    QApplication::processEvents();
}

// A control found under the message that is not a button is passed over in silence, so it is the
// grid read afterwards that shows whether the split ran.
void clickByMessage(QWidget* top, const char* message) {
    if (auto* b = qobject_cast<QAbstractButton*>(byMessage(top, message))) b->click();
    QApplication::processEvents();
}

// Follows one plan through the split, the save, a search, a reload and a second save. The share of
// 33.33333334 has to survive the database and the screen with all its decimals, or the reloaded
// plan would miss 100 % and be refused.
TEST_F(TermsTest, ThreeWaySplitIsStoredAsExactlyOneHundredAndSavesAgain) {
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        // The form's steps are registered before the click that opens it, since click() returns
        // only once the form has closed. For the same reason the message read after the click is
        // the one the save gave.
        onNextModal([&](QWidget* form) {
            type(form, "Digite a descrição da condição.", "30/60/90 d'Avila");
            spinTo(form, kSplitMessage, 3);
            clickByMessage(form, kSplitButton);
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", "002", "003"}));
            // the days and shares are shown, not only kept
            EXPECT_EQ(column(form, 1), (std::vector<std::string>{"30", "60", "90"}));
            EXPECT_EQ(column(form, 2), (std::vector<std::string>{"33,33333333", "33,33333333", "33,33333334"}));
            keepPicture(form, "conditions_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "conditions_form: " << p;
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        EXPECT_EQ(lastMessage(), "Dados gravados!    ");
        keepPicture(top, "conditions_list");
        for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "conditions_list: " << p;
        // Typed in small letters and without the "D'", it still finds the stored "30/60/90
        // D'AVILA": the search ignores case and matches inside the description.
        search(top, "avila", "Digite a expressão a procurar.");
        ASSERT_EQ(column(top, 0), (std::vector<std::string>{"000001"}));
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"30/60/90 D'AVILA"}));
        // loaded again and saved unchanged: the stored plan passes its own check
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", "002", "003"}));
            EXPECT_EQ(column(form, 1), (std::vector<std::string>{"30", "60", "90"}));
            EXPECT_EQ(column(form, 2), (std::vector<std::string>{"33,33333333", "33,33333333", "33,33333334"}));
            type(form, "Digite a descrição da condição.", "30/60/90");
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Alterar")->click();
        EXPECT_EQ(lastMessage(), "Dados gravados!    ");
    });
    const std::string w = " FROM arq046b WHERE c046fili_ = '0001' AND c046codi_ = '000001'";
    EXPECT_EQ(one("SELECT COUNT(*) AS v" + w), "3");
    // Cast to text in the database so that the comparison sees the column's own decimals and no
    // conversion to a double comes between.
    EXPECT_EQ(one("SELECT CAST(SUM(c046perc_) AS CHAR) AS v" + w), "100.00000000");
    EXPECT_EQ(one("SELECT CAST(c046perc_ AS CHAR) AS v" + w + " AND c046parc_ = '003'"), "33.33333334");
    EXPECT_EQ(one("SELECT c046dias_ AS v" + w + " AND c046parc_ = '003'"), "90");
    // "N" is the plan that does produce receivables; ticking "Não gera contas a receber" stores
    // "S", as the test of the old split shows.
    EXPECT_EQ(one("SELECT c046nger_ AS v FROM arq046 WHERE c046codi_ = '000001'"), "N");
    EXPECT_EQ(one("SELECT c046desc_ AS v FROM arq046 WHERE c046codi_ = '000001'"), "30/60/90");
}

// The condition form by keyboard: the split count steps with the arrows, Tab leaves the instalments
// for the next control, and the instalments' grid tells what it holds, not a search's count.
TEST_F(TermsTest, SplitStepsWithTheArrowsAndTabLeavesTheInstalments) {
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            type(form, "Digite a descrição da condição.", "30/60 DIAS");
            auto* split = qobject_cast<velq::ui::ZT_TGet*>(byMessage(form, kSplitMessage));
            ASSERT_TRUE(split);
            split->setFocus();
            QApplication::processEvents();
            // From the default of 1, two steps up and one down leave 2, so the split below must
            // give two rows. Both directions are tried in one go.
            QTest::keyClick(split, Qt::Key_Up);
            QTest::keyClick(split, Qt::Key_Up);
            QTest::keyClick(split, Qt::Key_Down);
            EXPECT_EQ(velq::utf8::trim(split->text().toStdString()), "2");
            clickByMessage(form, kSplitButton);
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", "002"}));
            auto* grid = form->findChild<QAbstractItemView*>();
            ASSERT_TRUE(grid);
            grid->setFocus();
            QApplication::processEvents();
            auto* bar = form->findChild<QStatusBar*>();
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->currentMessage().toStdString(), "Parcelas da condição de pagamento.");
            QTest::keyClick(grid, Qt::Key_Tab);
            velq::test::settleFocus();
            QWidget* now = QApplication::focusWidget();
            EXPECT_EQ(now ? now->property("velqMsg").toString().toStdString() : std::string("<none>"), kSplitMessage);
            // also from a cell being typed in: the cell takes what was typed, the keyboard goes on
            grid->setFocus();
            QApplication::processEvents();
            // Right moves from the parcel to the days. The "4" typed on the grid opens the editor
            // and is its first character; the "5" must then go to whatever has the focus, because
            // the grid no longer has it.
            QTest::keyClick(grid, Qt::Key_Right);
            QTest::keyClicks(grid, "4");
            QApplication::processEvents();
            QTest::keyClicks(QApplication::focusWidget(), "5");
            ASSERT_NE(QApplication::focusWidget(), grid) << "typing opened no cell editor";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            velq::test::settleFocus();
            now = QApplication::focusWidget();
            EXPECT_EQ(now ? now->property("velqMsg").toString().toStdString() : std::string("<none>"), kSplitMessage);
            // The typed 45 replaced the 30 of the first row and was kept although Tab, not Enter,
            // ended the editing. The second row is untouched.
            EXPECT_EQ(column(form, 1), (std::vector<std::string>{"45", "60"}));
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
    });
}

// The counts typed over their defaults, as a user erases a field from its end and types: the split
// takes what was typed, not the default's digit beside it.
TEST_F(TermsTest, CountsTypedOverTheDefaultsAreTheSplitsOwn) {
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            type(form, "Digite a descrição da condição.", "45/90/135");
            type(form, kSplitMessage, "3");
            type(form, "Definir intervalo entre as parcelas automaticamente.", "45");
            clickByMessage(form, kSplitButton);
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", "002", "003"}));
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        EXPECT_EQ(lastMessage(), "Dados gravados!    ");
    });
    // Three parts at 45 days give 45, 90 and 135. The query needs no condition because the table
    // was emptied at the start and holds only this plan.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(c046dias_ ORDER BY c046parc_) AS v FROM arq046b"), "45,90,135");
}

TEST_F(TermsTest, OldThreeWaySplitMustBeMendedAndNoReceivablesWritesNoRows) {
    // Written by SQL because the form would refuse such a plan: the three shares make 99.99999999.
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000007', 'ANTIGA', 'N')");
    exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
         "('0001', '000007', '001', 30, 33.33333333), ('0001', '000007', '002', 60, 33.33333333), "
         "('0001', '000007', '003', 90, 33.33333333)");
    const std::string before = checksum("arq046b");
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        search(top, "", "Digite a expressão a procurar.");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            // The description is changed as well, so that the save has something to write and is
            // stopped by the plan alone.
            type(form, "Digite a descrição da condição.", "ANTIGA 3X");
            buttonNamed(form, "Gravar")->click();
            // Read while the form is still open, so it is the first save that was refused. The
            // form stays for the user to mend the plan, and the checksum shows the stored rows
            // were not touched.
            EXPECT_EQ(lastMessage(), "O Percentual Total não pode estar abaixo de 100%!");
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(checksum("arq046b"), before);
            // no receivables: the plan is emptied and nothing is written for it
            box(form, "Não gera contas a receber")->click();
            QApplication::processEvents();
            // An emptied plan still shows one blank row. The grid is disabled with it, and the
            // second Gravar passes although there is no total of 100 %.
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{""}));
            EXPECT_FALSE(gridOf(form)->isEnabled());
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Alterar")->click();
    });
    EXPECT_EQ(lastMessage(), "Dados gravados!    ");
    EXPECT_EQ(one("SELECT c046nger_ AS v FROM arq046 WHERE c046codi_ = '000007'"), "S");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046b WHERE c046codi_ = '000007'"), "0");
}

TEST_F(TermsTest, InsertAddsTheRestAndDeleteRemovesTheRow) {
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            spinTo(form, kSplitMessage, 2);
            clickByMessage(form, kSplitButton);
            // 50 % + 50 %: nothing left, but the rest is proposed all the same
            selectRow(form, 1);
            // Delete asks before it removes the row; the scripted 1 is the answer that confirms.
            notes->answers = {1};
            gridKey(form, Qt::Key_Delete);
            EXPECT_TRUE(notes->saw("Deseja mesmo excluir este item ? ", "ask"));
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001"}));
            gridKey(form, Qt::Key_Insert);
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", ""}));
            auto* m = gridOf(form)->model();
            // a second Insert on a row without its parcel is refused
            gridKey(form, Qt::Key_Insert);
            EXPECT_EQ(lastMessage(), "Item deve ter uma parcela !");
            // The refused Insert must not leave a half-made row behind: one row from the split and
            // one from the first Insert.
            EXPECT_EQ(m->rowCount(), 2);
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(top, "Incluir")->click();
    });
}

// Down on the last row of the instalments adds the next row, as Insert does (and as Down adds an
// item in the invoice's grid), refused alike on a row without its parcel; above the last row it
// only moves.
TEST_F(TermsTest, DownOnTheLastRowAddsARowAsInsertDoes) {
    // Both keys go through the same steps, so a difference between them shows up under the key's
    // name. The messages are cleared on each round, or the second could pass on the refusal left
    // by the first.
    for (Qt::Key k : {Qt::Key_Insert, Qt::Key_Down}) {
        SCOPED_TRACE(k == Qt::Key_Insert ? "Insert" : "Down");
        notes->shown.clear();
        runList([] { return FATARQ01(); }, [&](QWidget* top) {
            onNextModal([&](QWidget* form) {
                spinTo(form, kSplitMessage, 2);
                clickByMessage(form, kSplitButton);
                // nAt and nColAct belong to the program's own grid class, so the view has to be
                // cast before they can be read.
                auto* g = dynamic_cast<ZT_TWBrowse*>(gridOf(form));
                ASSERT_TRUE(g);
                selectRow(form, 0);
                gridKey(form, Qt::Key_Down);
                EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", "002"}));
                EXPECT_EQ(g->nAt, 2);
                gridKey(form, k);
                EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001", "002", ""}));
                // The added row becomes the current one with the cursor in its first cell, ready
                // for the parcel number that the next press finds missing.
                EXPECT_EQ(g->nAt, 3);
                EXPECT_EQ(g->nColAct, 1);
                gridKey(form, k);
                EXPECT_EQ(lastMessage(), "Item deve ter uma parcela !");
                EXPECT_EQ(g->model()->rowCount(), 3);
                notes->answers.push_back(1);   // Sim: leave without it
                buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(top, "Incluir")->click();
        });
    }
}

// Every row the grid can hold is stored with its parcel number or refused: a parcel cell emptied
// or typed as zero takes its row's number (it would otherwise read "000" and be no parcel), and a
// row Insert added and left without one is refused naming it, with nothing written.
TEST_F(TermsTest, EveryRowIsStoredWithItsParcelOrRefused) {
    // One case is one new condition from split to save. An empty `stored` also means that the save
    // is refused, the form stays open and no header is written.
    struct Case {
        const char* name;
        int parts;                 // the split
        int row;                   // the row whose parcel is typed (0: none)
        const char* typed;
        bool insert;               // Insert adds a row after the split
        std::vector<std::string> shown;
        const char* message;       // the save's last message
        const char* stored;        // the parcels written, in order
    };
    // A typed "7" is filled to three digits, "007", and a parcel emptied or typed as 0 takes the
    // number of its position, so row 2 becomes "002". The row Insert adds is not numbered that
    // way: it was never edited and stays blank, which is what the save refuses.
    const Case cases[] = {
        {"emptied parcel of a single row", 1, 1, "", false, {"001"}, "Dados gravados!    ", "001"},
        {"parcel typed as zero", 1, 1, "0", false, {"001"}, "Dados gravados!    ", "001"},
        {"emptied second parcel", 2, 2, "", false, {"001", "002"}, "Dados gravados!    ", "001,002"},
        {"parcel typed over", 2, 2, "7", false, {"001", "007"}, "Dados gravados!    ", "001,007"},
        {"row added by Insert without its parcel", 1, 0, "", true, {"001", ""}, "Item deve ter uma parcela !  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM arq046b");
        exec("DELETE FROM arq046");
        notes->shown.clear();
        std::vector<std::string> shown;
        bool open = false;
        runList([] { return FATARQ01(); }, [&](QWidget* top) {
            onNextModal([&](QWidget* form) {
                type(form, "Digite a descrição da condição.", "Prazo");
                spinTo(form, kSplitMessage, c.parts);
                clickByMessage(form, kSplitButton);
                if (c.row > 0) velq::test::editCell(form, c.row, 1, c.typed);
                if (c.insert) gridKey(form, Qt::Key_Insert);
                // The cell takes its value when the editor closes, which may come after editCell()
                // has returned. Read earlier, the column could still show the old parcel.
                velq::test::waitUntil([form] { return !velq::test::gridIn(form)->lEditing; }, "the cell editor to close");
                shown = column(form, 0);
                buttonNamed(form, "Gravar")->click();
                // A form still visible after Gravar means the save was refused. It has to be
                // closed here, because the click on Incluir does not return while it is open.
                open = form->isVisible();
                if (open) buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(top, "Incluir")->click();
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(open, std::string(c.stored).empty());
        // Ordered by record number, so the parcels come in the order they were written, not
        // sorted. IFNULL turns the NULL that GROUP_CONCAT gives for no rows into "", the mark of a
        // refused case.
        EXPECT_EQ(one("SELECT IFNULL(GROUP_CONCAT(c046parc_ ORDER BY zt_recno), '') AS v FROM arq046b"), c.stored);
        if (std::string(c.stored).empty()) {
            EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046"), "0");
        }
    }
}

TEST_F(TermsTest, ConditionInUseIsKeptAndAFreeOneGoesWithItsPlan) {
    // Code 000002 exists in both companies. Deleting it in company 0001 must therefore go by
    // company and code together, for the header and for the plan.
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', 'A VISTA', 'N'), "
         "('0001', '000002', 'BOLETO', 'N'), ('0002', '000002', 'OUTRA EMPRESA', 'N')");
    exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
         "('0001', '000001', '001', 0, 100), ('0001', '000002', '001', 30, 100), ('0002', '000002', '001', 30, 100)");
    // This invoice is what makes condition 000001 one in use; 000002 has no such row and may go.
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044cond_) VALUES ('0001', '1', '000000001', '000001')");
    notes->defaultAnswer = 1;
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        search(top, "", "Digite a expressão a procurar.");
        ASSERT_EQ(column(top, 1), (std::vector<std::string>{"A VISTA", "BOLETO"}));
        selectRow(top, 0);
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Não foi possível excluir a condição pois já existe registro ! ");
        // The refused row is still in the list, so BOLETO remains the second one.
        selectRow(top, 1);
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Registro excluido!   ");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"A VISTA"}));
    });
    // The one row left is the plan of 000001: the plan of the deleted condition went with it.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046b WHERE c046fili_ = '0001'"), "1");
    // the other company's condition and plan of the same code stay
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046b WHERE c046fili_ = '0002'"), "1");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046 WHERE c046fili_ = '0002'"), "1");
}

TEST_F(TermsTest, FailedPlanWriteLeavesBothTablesAndTheForm) {
    // The trigger makes the database itself refuse a plan row while the header's table still
    // accepts writes. A save that kept its header when the plan failed would leave a condition
    // without instalments.
    exec("CREATE TRIGGER arq046b_refuse BEFORE INSERT ON arq046b FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'");
    const std::string header = checksum("arq046"), plan = checksum("arq046b");
    runList([] { return FATARQ01(); }, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            type(form, "Digite a descrição da condição.", "28 DIAS");
            // With the count left at its default of 1 the split gives a single row of 100 %, a
            // plan in order, so the failure comes from the database and not from the form's
            // checks.
            clickByMessage(form, kSplitButton);
            buttonNamed(form, "Gravar")->click();
            // Searched for as a part because more text may stand around it.
            EXPECT_NE(lastMessage().find("Não foi possível gravar os dados!"), std::string::npos) << lastMessage();
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(column(form, 0), (std::vector<std::string>{"001"}));
            buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(top, "Incluir")->click();
    });
    EXPECT_EQ(checksum("arq046"), header);
    EXPECT_EQ(checksum("arq046b"), plan);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046"), "0");
}

// Keyboard only: Incluir, the form, Enter on Gravar; "Dados gravados!" and the next key lands in the
// list's grid, on the row just written, its text as typed.
TEST_F(TermsTest, AfterAKeyboardSaveTheKeyboardIsInTheGridOnTheNewRow) {
    // The three registers share one path by keyboard. `column` is where the list shows the
    // description: 1 for conditions and remarks, but 2 for natures, whose column 1 is the CFOP.
    struct Case {
        const char* name;
        std::function<std::string()> entry;
        std::function<void(QWidget*)> fill;
        int column;
        const char* shown;
    };
    const Case cases[] = {
        {"payment condition", [] { return FATARQ01(); },
         [](QWidget* form) {
             velq::test::typeInto(form, "Digite a descrição da condição.", "Entrada e 30 d'Oeste");
             QWidget* split = byMessage(form, kSplitButton);
             // The button gets the focus and then Enter, so the split also runs without the mouse.
             // Count and interval keep their defaults, which give one instalment at 30 days.
             split->setFocus();
             velq::test::keyToFocus(Qt::Key_Return);
             EXPECT_EQ(column(form, 1), (std::vector<std::string>{"30"}));
         },
         1, "ENTRADA E 30 D'OESTE"},
        {"operation nature", [] { return FATARQ04(); },
         [](QWidget* form) {
             velq::test::typeInto(form, "Informe o código fiscal da operação (CFOP).", "5949");
             velq::test::typeInto(form, "Descrição da natureza de operação.", "Remessa Sant'Ana Açúcar");
         },
         2, "REMESSA SANT'ANA AÇÚCAR"},
        {"standard remark", [] { return CONFNOTA03(); },
         [](QWidget* form) {
             velq::test::typeInto(form, "Digite a descrição da mensagem para ser identificada.", "Transportes d'Oeste");
         },
         1, "TRANSPORTES D'OESTE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        runList(c.entry, [&](QWidget* top) {
            QWidget* after = velq::test::includeByKeyboard(top, c.fill);
            EXPECT_EQ(lastMessage(), "Dados gravados!    ");
            EXPECT_EQ(after, gridOf(top)) << "the next key does not land in the grid";
            // The tables start empty, so the list must hold just the saved row. Its text is in
            // capitals, accented letters and the cedilla included.
            EXPECT_EQ(column(top, c.column), (std::vector<std::string>{c.shown}));
        });
    }
}

// Alterar on a row holding apostrophes, accents and line breaks, one field changed and Gravar:
// that column takes the new text and every other column, and the plan, stay byte for byte.
TEST_F(TermsTest, AnEditChangesOnlyItsColumn) {
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', 'À VISTA D''OESTE', 'N')");
    // Shares of 40 and 60 make 100 and pass the check, yet no automatic split would give them, so
    // a plan recomputed during the save would show up as a change.
    exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
         "('0001', '000001', '001', 30, 40), ('0001', '000001', '002', 60, 60)");
    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071csit_, c071trib_, c071tipi_, c071tpco_, "
         "c071impo_, c071obse_, c071memo_) VALUES ('0001', '000001', '5102', 'VENDA DE AÇÚCAR D''OESTE', '102', 'S', 'N', "
         "'S', 'S', 'Imposto d''Oeste 50%_', 'Detalhe \\ da operacao')");
    exec("INSERT INTO arq244 (c244fili_, c244codi_, c244nome_, c244desc_) VALUES "
         "('0001', '000001', 'SANT''ANA', 'Mercadoria de Sant''Ana do Livramento\r\nAçúcar 100%')");
    // One case is one row, the field typed over and the column that field writes. `plan` is a
    // query on the rows that hang from it and is empty for registers that have none.
    struct Case {
        const char* name;
        std::function<std::string()> entry;
        std::string table, where;   // the row
        const char* field;          // the field changed
        const char* typed;
        const char* column;         // the column it writes
        const char* stored;
        std::string plan;           // another table that must stay as it was
    };
    const Case cases[] = {
        {"condition", [] { return FATARQ01(); }, "arq046", "c046codi_ = '000001'",
         "Digite a descrição da condição.", "À vista d'Oeste já", "c046desc_", "À VISTA D'OESTE JÁ",
         "SELECT c046parc_, c046dias_, c046perc_ FROM arq046b WHERE c046codi_ = '000001' ORDER BY c046parc_"},
        {"nature", [] { return FATARQ04(); }, "arq071", "c071codi_ = '000001'",
         "Informe o código fiscal da operação (CFOP).", "5405", "c071masc_", "5405", ""},
        {"remark", [] { return CONFNOTA03(); }, "arq244", "c244codi_ = '000001'",
         "Digite a descrição da mensagem para ser identificada.", "Sant'Ana d'Oeste", "c244nome_", "SANT'ANA D'OESTE", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = velq::test::rowOf(c.table, c.where);
        ASSERT_FALSE(before.empty());
        // Reads the plan as one text per instalment, for example parcel, days and share joined by
        // bars. Without a query it gives an empty list both times, so the comparison at the end
        // holds for natures and remarks as well.
        auto planRows = [&] {
            std::vector<std::string> out;
            if (c.plan.empty()) return out;
            auto d = ZtSqlData::New(c.plan);
            for (d->GoTop(); !d->Eof(); d->Skip())
                out.push_back(d->Fld("c046parc_").toString() + "|" + d->Fld("c046dias_").toString() + "|" +
                              d->Fld("c046perc_").toString());
            return out;
        };
        const auto planWas = planRows();
        notes->shown.clear();
        runList(c.entry, [&](QWidget* top) {
            search(top, "", comboWithout(top) ? "Digite a expressão a procurar." : kDefaultSearch);
            selectRow(top, 0);
            onNextModal([&](QWidget* form) {
                velq::test::typeInto(form, c.field, c.typed);
                buttonNamed(form, "Gravar")->click();
            });
            buttonNamed(top, "Alterar")->click();
        });
        EXPECT_EQ(lastMessage().rfind("Dados gravados!", 0), 0u) << lastMessage();
        auto after = velq::test::rowOf(c.table, c.where);
        EXPECT_EQ(utf8::rtrim(after[c.column]), c.stored);
        // The changed column has been checked by itself. Taken out of both copies, it lets a
        // single comparison cover all the other columns, so a column added to the table later is
        // covered without touching this test.
        before.erase(c.column);
        after.erase(c.column);
        EXPECT_EQ(after, before);
        EXPECT_EQ(planRows(), planWas);
    }
}

// ---- natures ----

class NaturesTest : public TermsTest {
protected:
    // One nature for each first digit, 5, 6 and 7 for exits and 1, 2 and 3 for entries, so a
    // filter on one digit finds exactly one row. The seventh belongs to company 0002 and must not
    // show up in any list. Its code is the last one the sequence counts as given.
    void SetUp() override {
        TermsTest::SetUp();
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_) VALUES "
             "('0001', '000001', '5102', 'VENDA NO ESTADO'), ('0001', '000002', '6102', 'VENDA FORA'), "
             "('0001', '000003', '7101', 'EXPORTACAO'), ('0001', '000004', '1202', 'DEVOLUCAO NO ESTADO'), "
             "('0001', '000005', '2202', 'DEVOLUCAO FORA'), ('0001', '000006', '3102', 'IMPORTACAO'), "
             "('0002', '000007', '5101', 'OUTRA EMPRESA')");
    }
};

// Closed, the natures list leaves nothing behind: its filter lists refresh it, and its refresh
// reads them.
TEST_F(NaturesTest, ClosedListLeavesNothingBehind) {
    // Declared outside the callback because the question is what is left after the window has
    // closed and runList() has returned.
    velq::test::WindowRelease release;
    runList([] { return FATARQ04(); }, [&](QWidget* top) {
        release.watch(top);
        search(top, "");
        // The filter is used before closing so that the list has gone through a refresh started by
        // one of its filter lists.
        choose(top, "Entradas");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"1202", "2202", "3102"}));
    });
    // Without a watched window an empty kept() would prove nothing.
    ASSERT_TRUE(release.watched());
    EXPECT_EQ(release.kept(), "");
}

TEST_F(NaturesTest, ListFollowsOperationDestinationAndOrderAtOnce) {
    struct Case {
        int dest, op;
        std::vector<std::string> cfops;
    };
    const Case cases[] = {
        {4, 1, {"5102", "6102", "7101"}},
        {1, 1, {"5102"}},
        {2, 2, {"2202"}},
        {3, 2, {"3102"}},
        {4, 2, {"1202", "2202", "3102"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + "/" + std::to_string(c.dest));
        // The destination comes before the operation here, the reverse of natureFilter(op, dest).
        runList([&] { return FATARQ04(false, c.dest, c.op); }, [&](QWidget* top) {
            search(top, "");
            EXPECT_EQ(column(top, 1), c.cfops);
        });
    }
    runList([] { return FATARQ04(); }, [&](QWidget* top) {
        search(top, "");
        keepPicture(top, "natures_list");
        // every list and label inside its frame, clear of its title, its neighbours and the window's edge
        for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << p;
        // From here on the choices add up: each one refreshes the list without a new search and
        // leaves the earlier ones in force.
        choose(top, "Descrição");
        EXPECT_EQ(column(top, 2), (std::vector<std::string>{"EXPORTACAO", "VENDA FORA", "VENDA NO ESTADO"}));
        choose(top, "Decrescente");
        EXPECT_EQ(column(top, 2), (std::vector<std::string>{"VENDA NO ESTADO", "VENDA FORA", "EXPORTACAO"}));
        choose(top, "Entradas");
        // Still by description, descending: IMPORTACAO (3102), DEVOLUCAO NO ESTADO (1202),
        // DEVOLUCAO FORA (2202).
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"3102", "1202", "2202"}));
        choose(top, "Fora Estado");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"2202"}));
        // The only entry from another state is DEVOLUCAO FORA, which does not contain "estado", so
        // nothing is found. The expression stays in force, and changing the destination below
        // finds DEVOLUCAO NO ESTADO with it.
        search(top, "estado");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{""}));   // the blank row
        choose(top, "Dentro Estado");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"1202"}));
    });
}

// A fresh installation stores its CFOPs with the point ("5.102"): the search finds a CFOP typed with
// or without it, and a search that finds nothing says so.
TEST_F(NaturesTest, SearchFindsACfopTypedWithOrWithoutItsPoint) {
    exec("UPDATE arq071 SET c071masc_ = '5.102' WHERE c071codi_ = '000001'");
    exec("UPDATE arq071 SET c071masc_ = '6.102' WHERE c071codi_ = '000002'");
    const std::string none = "Nenhuma natureza de operação encontrada com o texto informado!";
    // A result depends on the default filter too: "102" finds 5.102 and 6.102 but not 3102, which
    // contains it as well, because the list opens on the exits. An empty result is one blank row,
    // so the rows alone do not say that nothing was found and the message is checked beside them.
    struct Case {
        const char* typed;
        std::vector<std::string> cfops;
        bool told;   // the empty result's message
    } cases[] = {
        {"5102", {"5.102"}, false},
        {"5.102", {"5.102"}, false},
        {" 6102 ", {"6.102"}, false},
        {"102", {"5.102", "6.102"}, false},
        {"7101", {"7101"}, false},          // one stored without its point
        {"7.101", {"7101"}, false},
        {"5103", {""}, true},               // the blank row
        {"venda fora", {"6.102"}, false},
        {"5102' OR '1'='1", {""}, true},    // the text as typed, nothing of it read as SQL
    };
    runList([] { return FATARQ04(); }, [&](QWidget* top) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            // Cleared for each search, or the message of one empty result would be counted for the
            // next.
            notes->shown.clear();
            search(top, c.typed);
            EXPECT_EQ(column(top, 1), c.cfops);
            EXPECT_EQ(notes->saw(none, "message"), c.told);
        }
        notes->shown.clear();
        search(top, "");   // no expression: nothing to tell
        EXPECT_FALSE(notes->saw(none, "message"));
    });
}

TEST_F(NaturesTest, FormChecksFirstFailureThenStoresMemosAsOneLine) {
    runList([] { return FATARQ04(); }, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            struct Check {
                const char* cfop;
                const char* desc;
                const char* message;
                const char* focused;
            };
            const Check checks[] = {
                {"", "", "O código fiscal da operação deve ser preenchido !", "Informe o código fiscal da operação (CFOP)."},
                {"5405", "", "O descrição do CFOP deve ser preenchida !", "Descrição da natureza de operação."},
            };
            type(form, "Descrição da natureza de operação.", "x");
            // The save stops at the first field that fails: with both empty it names the CFOP, and
            // once that is filled it goes on to the description. Each time the keyboard must land
            // in the field named, which is waited for because the focus moves after the message.
            for (const auto& c : checks) {
                type(form, "Informe o código fiscal da operação (CFOP).", c.cfop);
                type(form, "Descrição da natureza de operação.", c.desc);
                buttonNamed(form, "Gravar")->click();
                velq::test::letTimersRun();
                velq::test::waitForFocus(byMessage(form, c.focused), c.focused);
                EXPECT_EQ(lastMessage(), c.message);
                EXPECT_EQ(QApplication::focusWidget(), byMessage(form, c.focused)) << c.message;
            }
            type(form, "Descrição da natureza de operação.", "Venda c/ ST d'Oeste");
            // Item 4 of the list is the one that starts with 202; only that code is stored, as the
            // check of c071csit_ below shows.
            choose(form, QString::fromStdString(csosnList()[4]));
            box(form, "Operação Tributada ICMS.")->click();
            auto memos = form->findChildren<QPlainTextEdit*>();
            // Asserted before the two are used by position: the first is the observation and the
            // second the memo stored in c071memo_.
            ASSERT_EQ(memos.size(), 2);
            EXPECT_FALSE(memos[0]->isEnabled());   // the observation waits for its box
            box(form, "Preenche observação automático na NFe:")->click();
            QApplication::processEvents();
            EXPECT_TRUE(memos[0]->isEnabled());
            memos[0]->setFocus();
            // The selection makes the typed text replace whatever the field holds.
            memos[0]->selectAll();
            QTest::keyClicks(memos[0], "Imposto retido");
            QTest::keyClick(memos[0], Qt::Key_Return);
            QTest::keyClicks(memos[0], "por substituicao");
            memos[1]->setFocus();
            memos[1]->selectAll();
            QTest::keyClicks(memos[1], "Saida");
            QTest::keyClick(memos[1], Qt::Key_Return);
            QTest::keyClicks(memos[1], "tributada");
            keepPicture(form, "natures_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "natures_form: " << p;
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        EXPECT_EQ(lastMessage(), "Dados gravados!    ");
    });
    const std::string w = " FROM arq071 WHERE c071fili_ = '0001' AND c071masc_ = '5405'";
    // The sequence stood at 000007, so the new nature is 000008.
    EXPECT_EQ(one("SELECT c071codi_ AS v" + w), "000008");
    EXPECT_EQ(one("SELECT c071desc_ AS v" + w), "VENDA C/ ST D'OESTE");
    EXPECT_EQ(one("SELECT c071csit_ AS v" + w), "202");
    EXPECT_EQ(one("SELECT c071trib_ AS v" + w), "S");
    EXPECT_EQ(one("SELECT c071tipi_ AS v" + w), "N");
    EXPECT_EQ(one("SELECT c071impo_ AS v" + w), "S");
    // The Enter typed between the two halves is stored as one blank.
    EXPECT_EQ(one("SELECT c071obse_ AS v" + w), "Imposto retido por substituicao");
    EXPECT_EQ(one("SELECT c071memo_ AS v" + w), "Saida tributada");
}

TEST_F(NaturesTest, NatureNamedByAHeaderOrAnItemIsKept) {
    // The invoice rows hold the nature's code in their CFOP columns, not the fiscal number. The
    // header uses one nature and the item another, so each of the two places is shown to protect
    // by itself.
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044cfop_) VALUES ('0001', '1', '000000001', '000001')");
    exec("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045cfop_) VALUES "
         "('0001', '1', '000000001', '001', '000002')");
    notes->defaultAnswer = 1;
    runList([] { return FATARQ04(); }, [&](QWidget* top) {
        search(top, "");
        ASSERT_EQ(column(top, 0), (std::vector<std::string>{"000001", "000002", "000003"}));
        // A refused deletion leaves the list as it was, so the row numbers stay good up to the
        // free nature in row 2.
        for (int row : {0, 1}) {
            selectRow(top, row);
            buttonNamed(top, "Excluir")->click();
            EXPECT_EQ(lastMessage(), "Não é possível excluir o CFOP pois o mesmo já possui registro! ") << row;
        }
        selectRow(top, 2);
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Registro excluido!");
        EXPECT_EQ(column(top, 0), (std::vector<std::string>{"000001", "000002"}));
    });
}

// ---- remarks ----

TEST_F(TermsTest, RemarkSelectModeGivesItsText) {
    exec("INSERT INTO arq244 (c244fili_, c244codi_, c244nome_, c244desc_) VALUES "
         "('0001', '000001', 'DEVOLUCAO', 'Devolução da NF 123, d''Ávila'), ('0002', '000002', 'OUTRA', 'outra')");
    // In select mode this register gives the remark's full text, not its code. After the search
    // the keyboard is on Selecionar, so an Enter there would choose.
    EXPECT_EQ(runList([] { return CONFNOTA03(true); },
                      [&](QWidget* top) {
                          search(top, "");
                          velq::test::waitForFocus(buttonNamed(top, "Selecionar"), "Selecionar");
                          keepPicture(top, "remarks_list");
                          for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "remarks_list: " << p;
                          EXPECT_EQ(QApplication::focusWidget(), buttonNamed(top, "Selecionar"));
                          buttonNamed(top, "Selecionar")->click();
                      }),
              "Devolução da NF 123, d'Ávila");
    // Closed without a choice, it gives six blanks, the width of a code. The picker must not take
    // them for a remark: its own test expects the old value back in that case.
    EXPECT_EQ(runList([] { return CONFNOTA03(true); }, [](QWidget*) {}), std::string(6, ' '));
}

TEST_F(TermsTest, RemarkNeedsItsNameAndIsDeletedWithoutAnInUseTest) {
    runList([] { return CONFNOTA03(); }, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            // Something is typed first and then removed, so the name is checked as one the user
            // emptied.
            type(form, "Digite a descrição da mensagem para ser identificada.", "x");
            type(form, "Digite a descrição da mensagem para ser identificada.", "");
            buttonNamed(form, "Gravar")->click();
            EXPECT_EQ(lastMessage(), "O nome reduzido da mensagem deve ser preenchido!");
            type(form, "Digite a descrição da mensagem para ser identificada.", "Isencao");
            auto* memo = form->findChild<QPlainTextEdit*>();
            ASSERT_NE(memo, nullptr);
            memo->setFocus();
            memo->selectAll();
            QTest::keyClicks(memo, "Linha 1");
            QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, "Linha 2");
            keepPicture(form, "remarks_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "remarks_form: " << p;
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        EXPECT_EQ(lastMessage(), "Dados gravados!    ");
        search(top, "");
        ASSERT_EQ(column(top, 1), (std::vector<std::string>{"ISENCAO"}));
        // One scripted answer is enough, for the one question the deletion asks.
        notes->answers = {1};
        selectRow(top, 0);
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw("  Deseja mesmo excluir a mensagem ?   ", "ask"));
        EXPECT_EQ(lastMessage(), "Registro excluido!");
    });
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq244"), "0");
}

// ---- pickers ----

TEST_F(TermsTest, PickersOfConditionsNaturesAndRemarks) {
    // Code 000009 exists for company 0002 only, so for the current company it counts as not on
    // file.
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', 'A VISTA', 'S'), "
         "('0002', '000009', 'OUTRA', 'S')");
    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_) VALUES ('0001', '000003', '6102', 'VENDA FORA'), "
         "('0001', '000004', '5102', 'VENDA')");
    exec("INSERT INTO arq244 (c244fili_, c244codi_, c244nome_, c244desc_) VALUES ('0001', '000001', 'PADRAO', 'Texto padrão')");
    // None means the picker must answer without opening its register, which is checked as strictly
    // as the opening is.
    enum Act { None, Choose, Close };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&, int)> pick;
        std::string value;
        // The key that left the field, by its code: 13 is Enter, 27 Esc and 114 F3.
        int key;
        Act act;              // what the user does in the register, when it opens
        const char* expected;
    };
    const char* conditionSearch = "Digite a expressão a procurar.";
    auto s046 = [](const std::string& v, int k) { return SELE046(v, k); };
    // The filter given is destination 2 with operation 1, that is CFOPs starting with 6, so the
    // register offers 000003 alone. A code typed by hand is looked up without that filter: 000004
    // is a 5102 and is still accepted on Enter.
    auto s071 = [](const std::string& v, int k) { return SELE071(v, 2, k, 1); };
    auto s244 = [](const std::string& v, int k) { return SELE244(v, k); };
    const Case cases[] = {
        {"condition on file", s046, "000001", 13, None, "000001"},
        {"condition of another company opens the register", s046, "000009", 13, Choose, "000001"},
        {"condition: Esc keeps the value", s046, "000404", 27, None, "000404"},
        {"condition: F3 opens the register", s046, "000001", 114, Choose, "000001"},
        {"condition: empty choice keeps the value", s046, "000404", 13, Close, "000404"},
        {"nature on file", s071, "000004", 13, None, "000004"},
        {"nature not on file: the list of the filter", s071, "000404", 13, Choose, "000003"},
        {"nature: F3", s071, "000004", 114, Choose, "000003"},
        {"nature: empty choice", s071, "000404", 13, Close, "000404"},
        {"remark on file gives its text", s244, "000001", 13, None, "Texto padrão"},
        {"remark: a blank opens the register", s244, " ", 13, Choose, "Texto padrão"},
        {"remark: Esc", s244, "000001", 27, None, "000001"},
        {"remark: empty choice keeps the value", s244, " ", 13, Close, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        // Does nothing by default, so the call at the end of the round is valid whether or not a
        // wait was set up.
        std::function<void()> stopWaiting = [] {};
        if (c.act != None)
            stopWaiting = onNextModal([&](QWidget* top) {
                opened = true;
                if (c.act == Choose) {
                    velq::test::letTimersRun();
                    if (comboWithout(top)) search(top, "", conditionSearch);
                    else search(top, "");
                    buttonNamed(top, "Selecionar")->click();
                } else {
                    buttonNamed(top, "Fechar  ")->click();
                }
            });
        EXPECT_EQ(c.pick(c.value, c.key), c.expected);
        EXPECT_EQ(opened, c.act != None);
        stopWaiting();   // a register that never opened must not catch the next case's
    }
}

// A row saved from a picker's register is its current row: the Enter that follows in the grid
// chooses it, and the picker gives the new (or changed) record, not the list's first row.
TEST_F(TermsTest, ARowSavedFromAPickerIsTheOneTheNextEnterChooses) {
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', '28 DIAS', 'S'), "
         "('0001', '000002', 'A VISTA', 'S')");
    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_) VALUES ('0001', '000003', '6101', 'VENDA A'), "
         "('0001', '000004', '6202', 'DEVOLUCAO')");
    exec("INSERT INTO arq244 (c244fili_, c244codi_, c244nome_, c244desc_) VALUES ('0001', '000001', 'ALFA', 'Texto alfa'), "
         "('0001', '000002', 'ZULU', 'Texto zulu')");
    // enough conditions that a row at the end of the list is out of view until it is scrolled to
    for (int i = 1; i <= 30; ++i) {
        // Filled to two digits so that the codes keep six characters, 000101 to 000130, and the
        // descriptions "B 01 DIAS" to "B 30 DIAS" sort in number order.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '0001" + n + "', 'B " + n +
             " DIAS', 'S')");
    }
    // Two conditions and two remarks were inserted by hand, so the sequence is moved to 000002 and
    // the next condition becomes 000003. Natures stay at 000007, which makes the next one 000008.
    exec("UPDATE sequencial_m SET arq046 = '000002', arq244 = '000002' WHERE arq000 = '0001'");
    struct Case {
        const char* name;
        std::function<std::string()> pick;   // F3 on the code field
        const char* searchMessage;
        int row;                             // the row Alterar starts on; -1: Incluir
        std::function<void(QWidget*)> fill;
        const char* chosen;
        // The cases run on the same tables, so their order counts. The first adds a condition to
        // the 32 inserted above, and "Z 120 DIAS" then stands last of 33, at 32. Moving or
        // removing the first case changes that number.
        int shownAt;                         // where the saved row stands in the list (0: first)
    };
    const Case cases[] = {
        {"a new condition sorted between the two", [] { return SELE046("000001", 114); }, "Digite a expressão a procurar.",
         -1,
         [](QWidget* form) {
             velq::test::typeInto(form, "Digite a descrição da condição.", "30/60/90 dias");
             spinTo(form, kSplitMessage, 3);
             QWidget* split = byMessage(form, kSplitButton);
             split->setFocus();
             velq::test::keyToFocus(Qt::Key_Return);
         },
         "000003", 1},
        {"a condition renamed to the end of the list", [] { return SELE046("000002", 114); },
         "Digite a expressão a procurar.", 0,
         [](QWidget* form) { velq::test::typeInto(form, "Digite a descrição da condição.", "Z 120 dias"); }, "000001", 32},
        {"a new nature between the two operation codes", [] { return SELE071("000003", 2, 114, 1); }, kDefaultSearch, -1,
         [](QWidget* form) {
             velq::test::typeInto(form, "Informe o código fiscal da operação (CFOP).", "6108");
             velq::test::typeInto(form, "Descrição da natureza de operação.", "Venda a nao contribuinte");
         },
         "000008", 1},
        {"a new remark between the two names", [] { return SELE244("000001", 114); }, kDefaultSearch, -1,
         [](QWidget* form) {
             velq::test::typeInto(form, "Digite a descrição da mensagem para ser identificada.", "Meio");
             auto* memo = form->findChild<QPlainTextEdit*>();
             ASSERT_NE(memo, nullptr);
             memo->setFocus();
             QTest::keyClicks(memo, "Texto meio");
             buttonNamed(form, "Gravar")->click();   // Tab in the text is a character of the text
         },
         "Texto meio", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        bool opened = false;
        auto stopWaiting = onNextModal([&](QWidget* top) {
            opened = true;
            velq::test::letTimersRun();
            search(top, "", c.searchMessage);
            velq::test::checkWindow(top);
            const std::vector<std::string> before = column(top, 0);
            QWidget* after = nullptr;
            // Wrapped so that each form is also checked as a window before it is filled.
            auto fill = [&](QWidget* form) {
                velq::test::checkWindow(form);
                c.fill(form);
            };
            // A new record goes through Incluir; a changed one needs its row selected first and
            // goes through Alterar. Both give back the control that would receive the next key.
            if (c.row < 0) {
                after = velq::test::includeByKeyboard(top, fill);
            } else {
                selectRow(top, c.row);
                after = velq::test::saveByKeyboard(top, "Alterar", fill);
            }
            EXPECT_EQ(lastMessage(), "Dados gravados!    ");
            EXPECT_EQ(after, gridOf(top)) << "the next key does not land in the grid";
            const std::vector<std::string> rows = column(top, 0);
            // Incluir must add exactly one row to the list and Alterar none.
            EXPECT_EQ(rows.size(), before.size() + (c.row < 0 ? 1 : 0));
            auto* grid = gridOf(top);
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->currentIndex().row(), c.shownAt) << "the saved row is not the grid's current row";
            // Being the current row is not enough: the whole cell must lie within the visible
            // part, which the row at the end of the long list reaches only if the grid has
            // scrolled.
            EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())))
                << "the saved row is out of view";
            velq::test::keyToFocus(Qt::Key_Return);
            // Choosing closes the register. One that stays open is reported and then closed,
            // because the picker would otherwise not return and the test would hang.
            if (top->isVisible()) {
                ADD_FAILURE() << "Enter in the grid did not choose";
                buttonNamed(top, "Fechar  ")->click();
            }
        });
        EXPECT_EQ(c.pick(), c.chosen);
        EXPECT_TRUE(opened);
        stopWaiting();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is made, so this has to come first. A
    // platform already chosen in the environment is respected, which lets the windows be watched
    // on a real screen.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No widget can be made without the application object, so it is created before the tests run
    // and outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
