// The forms that hold typed input (a register form, the invoice with a header and an item, the
// company form) ask before any way out throws the input away: Fechar, Esc and the window's close.
// "Não" keeps the form as typed; "Sim" leaves it.
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include "app/invoice/FATLAN02.h"
#include "app/registers/ESTARQ04.h"
#include "app/start/CONFIG01.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
#include "ui/uitest.h"

using velq::test::buttonNamed;
using velq::test::onNextModal;

namespace {

class CloseQuestionTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        oSistema->cUf_ = "SP";
        oSistema->cSerieNF_ = "1 ";
        oSistema->dDataSys_ = velq::Date(2024, 5, 10);
        oSistema->cFolder_ = home_->path().string() + "/";
        velq::test::chooseServiceBuild(true);   // the NCM register adds on any database
        CRIABANCONOVO();
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
        exec("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036alna_) VALUES ('000001', 'Paes', '19059090', 10)");
        exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
             "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_) VALUES "
             "('0001', '000001', 'PAO', 'UN', 'UN', '000001', '0', '00', '50', '01', '01')");
        exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
             "c040cida_, c040esta_, c040cnpj_, c040insc_, c040pess_) VALUES ('0001', '000001', 'PADARIA', 'RUA A', "
             "'10', 'CENTRO', '01001000', '000001', 'SP', '11222333000181', '123456789', 1)");
        exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
             "('0001', '000001', '5.102', 'VENDA', 'S', 'S', 'N')");
        exec("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 18, 18)");
        exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', '30', 'N')");
        exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
             "('0001', '000001', '001', 30, 100)");
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
};

void typeInto(QWidget* top, const char* message, const char* text) { velq::test::typeInto(top, message, text); }

// A form: how it is opened (the action runs on it once it is up), what is typed, and what of the
// typing shows (read before and after the way out).
struct Form {
    const char* name;
    std::function<void(std::function<void(QWidget*)>)> run;
    std::function<void(QWidget*)> type;
    std::function<std::string(QWidget*)> typed;
};

std::vector<Form> forms() {
    auto fromList = [](std::function<void()> screen, const char* closeList) {
        return [screen, closeList](std::function<void(QWidget*)> act) {
            onNextModal([act, closeList](QWidget* list) {
                velq::test::letTimersRun();
                onNextModal(act, "the form");
                buttonNamed(list, "Incluir")->click();
                if (auto* b = buttonNamed(list, closeList)) b->click();
            }, "the list");
            screen();
        };
    };
    return {
        {"NCM", fromList([] { ESTARQ04(); }, "Fechar  "),
         [](QWidget* f) { typeInto(f, "Descrição da classificação.", "Biscoitos"); },
         [](QWidget* f) { return velq::test::textOfField(f, "Descrição da classificação."); }},
        {"invoice", fromList([] { FATLAN02(); }, "Fechar"),
         [](QWidget* f) {
             velq::test::page(f, 0);
             typeInto(f, "Código do cliente. F3=Procurar", "1");
             typeInto(f, "Código da natureza de operação (CFOP). F3=Procurar", "1");
             typeInto(f, "Código da condição de pagamento. F3=Procurar", "1");
             velq::test::page(f, 1);
             ZT_TWBrowse* g = velq::test::gridIn(f);
             ASSERT_NE(g, nullptr);
             velq::test::typeCell(g, 1, "1");
             velq::test::typeCell(g, 3, "2");
             velq::test::typeCell(g, 4, "5");
         },
         [](QWidget* f) {
             ZT_TWBrowse* g = velq::test::gridIn(f);
             std::string s = velq::test::textOfField(f, "Código do cliente. F3=Procurar");
             for (const auto& c : g ? velq::test::cellsOf(g, 0) : std::vector<std::string>{}) s += "|" + c;
             return s;
         }},
        {"company", [](std::function<void(QWidget*)> act) {
             onNextModal(act, "the company form");
             CADASTROEMPRESAFORM("0");
         },
         [](QWidget* f) { typeInto(f, "Razão social da empresa.", "Padaria do Ouro"); },
         [](QWidget* f) { return velq::test::textOfField(f, "Razão social da empresa."); }},
    };
}

enum class Way { Fechar, Esc, WindowClose };

TEST_F(CloseQuestionTest, EveryWayOutOfATypedFormAsksAndNaoKeepsTheTyping) {
    const std::pair<Way, const char*> ways[] = {{Way::Fechar, "Fechar"}, {Way::Esc, "Esc"}, {Way::WindowClose, "the window's close"}};
    for (const Form& form : forms()) {
        for (const auto& [way, wayName] : ways) {
            for (int answer : {2, 1}) {
                SCOPED_TRACE(std::string(form.name) + ", " + wayName + (answer == 2 ? ", Não" : ", Sim"));
                bool open = false;
                std::string before, after;
                size_t asked = 0;
                form.run([&](QWidget* top) {
                    form.type(top);
                    if (auto* g = velq::test::gridIn(top))
                        velq::test::waitUntil([g] { return !g->lEditing; }, "the cell editor to close");
                    before = form.typed(top);
                    notes->shown.clear();
                    notes->answers = {answer};
                    switch (way) {
                        case Way::Fechar: buttonNamed(top, "Fechar")->click(); break;
                        case Way::Esc:
                            QApplication::setActiveWindow(top);
                            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Escape);
                            break;
                        case Way::WindowClose: top->close(); break;
                    }
                    QApplication::processEvents();
                    asked = 0;
                    for (const auto& s : notes->shown) asked += s.kind == "ask" && s.text == ::kLeaveUnsavedQuestion;
                    open = top->isVisible();
                    if (open) {
                        after = form.typed(top);
                        notes->answers = {1};
                        buttonNamed(top, "Fechar")->click();
                    }
                });
                EXPECT_EQ(asked, 1u);
                EXPECT_EQ(open, answer == 2);
                if (answer == 2) {
                    EXPECT_EQ(after, before);
                }
            }
        }
    }
    EXPECT_EQ(ZtSqlData::New("SELECT 1 FROM arq044")->nRecords, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
