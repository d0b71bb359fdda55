// The forms that hold typed input (a register form, the invoice with a header and an item, the
// company form) ask before any way out throws the input away: Fechar, Esc and the window's close.
// "Não" keeps the form as typed; "Sim" leaves it. And every window the program opens, walked from
// the main menu's tiles, the lists' forms and the wizard's steps, does so too, unless it says it
// holds nothing to keep.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>

#include <iostream>
#include <map>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "app/invoice/FATLAN02.h"
#include "app/registers/ESTARQ04.h"
#include "app/start/ASSISTENTE.h"
#include "app/start/CONFIG01.h"
#include "app/start/FATLAN19.h"
#include "app/start/MENU.h"
#include "app/utilities/CRIA.h"
#include "data/sql.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
#include "ui/multiget.h"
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

// ---- the walk of every window -------------------------------------------------------------------

// One editable control changed as a user changes it, and how to read what it shows.
struct Change {
    std::string what;                       // the control, for the messages
    std::function<std::string()> state;     // what it shows now
    std::string changed;                    // what it showed once changed
};

std::string describe(QWidget* c) {
    const QString m = c->property("velqMsg").toString();
    return std::string(c->metaObject()->className()) + (m.isEmpty() ? "" : " \"" + m.toStdString() + "\"");
}

// Changes the first editable control it can, the one with the keyboard first, then the others in
// the order of Tab: a key typed into an entry or memo field, Down (or Up) in a list, Space on a
// check box. Nothing when the window has none (a notice, a list of read-only rows).
std::optional<Change> changeOne(QWidget* top) {
    std::vector<QWidget*> candidates;
    if (QWidget* f = QApplication::focusWidget(); f && f->window() == top) candidates.push_back(f);
    if (auto* dlg = qobject_cast<velq::ui::ZtDialog*>(top))
        for (QWidget* s : dlg->tabStops()) candidates.push_back(s);
    for (QWidget* c : candidates) {
        if (!c->isVisible() || !c->isEnabled()) continue;
        std::function<std::string()> state;
        std::vector<std::pair<Qt::Key, QString>> keys;
        if (auto* g = qobject_cast<velq::ui::ZT_TGet*>(c)) {
            if (g->lReadOnly || g->isReadOnly() || g->lCellEditor) continue;
            state = [g = QPointer<velq::ui::ZT_TGet>(g)] { return g ? g->text().toStdString() : std::string(); };
            keys = {{Qt::Key_X, "X"}, {Qt::Key_1, "1"}};
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(c)) {
            if (m->isReadOnly()) continue;
            state = [m = QPointer<QPlainTextEdit>(m)] { return m ? m->toPlainText().toStdString() : std::string(); };
            keys = {{Qt::Key_X, "X"}};
        } else if (auto* x = qobject_cast<QComboBox*>(c)) {
            if (x->count() < 2) continue;
            state = [x = QPointer<QComboBox>(x)] { return x ? x->currentText().toStdString() : std::string(); };
            keys = {{Qt::Key_Down, ""}, {Qt::Key_Up, ""}};
        } else if (auto* k = qobject_cast<QCheckBox*>(c)) {
            state = [k = QPointer<QCheckBox>(k)] { return std::string(k && k->isChecked() ? "ticked" : "clear"); };
            keys = {{Qt::Key_Space, " "}};
        } else {
            continue;
        }
        const std::string before = state();
        c->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        for (const auto& [key, text] : keys) {
            QTest::sendKeyEvent(QTest::Press, c, key, text, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, c, key, text, Qt::NoModifier);
            QApplication::processEvents();
            if (state() != before) return Change{describe(c), state, state()};
        }
    }
    return std::nullopt;
}

// The button that leaves the window without doing its work.
QAbstractButton* leaveButton(QWidget* top) {
    for (const char* caption : {"Fechar", "Cancelar", "Descartar", "Fecha", "Cancela", "Voltar", "Ok"})
        for (auto* b : top->findChildren<QAbstractButton*>())
            if (b->window() == top && b->isVisible() && b->text().remove('&').trimmed() == caption) return b;
    return nullptr;
}

size_t questionsAsked(const velq::ScriptedNotifier& n) {
    size_t asked = 0;
    for (const auto& s : n.shown) asked += s.kind == "ask" && s.text == ::kLeaveUnsavedQuestion;
    return asked;
}

// What a window opens to be walked too: a button of it (and the list's first row ticked first).
struct Opener {
    const char* window;   // its title; "" for every list
    const char* button;
    bool tick = false;
};
const Opener kOpeners[] = {
    {"", "Incluir"},   // the form of a new row of every register, and the invoice
    {"Cadastro da empresa emitente da NFe", "Alterar"},
    {"Cadastro da empresa emitente da NFe", "Novo"},   // the new-company wizard: its company form
    {"Cadastro de Classificação Fiscal de Produto - NCM", "Atualizar"},
    {"Duplicatas a Receber", "Alterar"},
    {"Duplicatas a Receber", "Histórico"},
    {"Duplicatas a Receber", "Ver Log"},
    {"Carta de Correção de Nfe enviadas", "Enviar", true},
};

class WindowWalk {
public:
    explicit WindowWalk(velq::ScriptedNotifier& notes) : notes_(notes) {}

    // Runs what opens a window (a tile's action, a step of the wizard) and walks the window it opens.
    void open(const std::string& from, const std::function<void()>& action) {
        bool came = false;
        auto stop = onNextModal([&](QWidget* top) {
            came = true;
            walk(top);
        }, from);
        action();
        stop();
        if (!came) nothing_.insert(from);
    }

    std::vector<std::pair<std::string, std::string>> seen;   // title, what it did
    std::set<std::string> nothing_;            // what opened no window (a notice, a job)

private:
    void walk(QWidget* top) {
        const std::string title = top->windowTitle().toStdString();
        SCOPED_TRACE(title);
        velq::test::settleFocus();
        const Window w = velq::ui::windowOf(top);
        const bool keepsNothing = w && w->lKeepsNothing;
        // what the window opened with is no change of the user's: left at once, it would not ask
        EXPECT_FALSE(w && w->lChanged) << "the window counts itself changed before anything was typed";
        if (keepsNothing) openWhatItOpens(top, title);
        QPointer<QWidget> t(top);
        const std::optional<Change> change = changeOne(top);
        if (!change) {
            seen.emplace_back(title, "no editable control");
            leaveAnyhow(t);
            return;
        }
        SCOPED_TRACE(change->what);
        if (keepsNothing) {
            notes_.shown.clear();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : top, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_EQ(questionsAsked(notes_), 0u) << "a window that holds nothing to keep asked";
            seen.emplace_back(title, "keeps nothing");
            leaveAnyhow(t);
            return;
        }
        enum class Way { Fechar, Esc, WindowClose };
        for (Way way : {Way::Fechar, Way::Esc, Way::WindowClose}) {
            const char* name = way == Way::Fechar ? "Fechar" : way == Way::Esc ? "Esc" : "the window manager's close";
            SCOPED_TRACE(name);
            notes_.shown.clear();
            notes_.answers = {2};
            switch (way) {
                case Way::Fechar:
                    if (auto* b = leaveButton(top)) b->click();
                    else ADD_FAILURE() << "no Fechar";
                    break;
                case Way::Esc: {
                    QWidget* f = QApplication::focusWidget();
                    QTest::keyClick(f && f->window() == top ? f : top, Qt::Key_Escape);
                    break;
                }
                case Way::WindowClose: top->close(); break;
            }
            QApplication::processEvents();
            EXPECT_EQ(questionsAsked(notes_), 1u) << "the way out did not ask";
            if (!t || !t->isVisible()) {
                ADD_FAILURE() << "\"Não\" did not keep the window";
                seen.emplace_back(title, "lost the change");
                return;
            }
            EXPECT_EQ(change->state(), change->changed) << "\"Não\" did not keep the change";
        }
        seen.emplace_back(title, "asks");
        // "Sim": the window goes (and a wizard's own question after it is answered "Sim" too)
        notes_.answers = {1, 1};
        if (auto* b = leaveButton(top)) b->click();
        QApplication::processEvents();
        leaveAnyhow(t);
    }

    // A list: the forms it opens are walked first, from its first row.
    void openWhatItOpens(QWidget* top, const std::string& title) {
        QPointer<QWidget> t(top);
        for (auto* b : top->findChildren<QAbstractButton*>())
            if (b->property("velqMsg").toString() == "Clique aqui para fazer a consulta." ||
                b->property("velqMsg").toString() == "Pesquisar as notas enviadas no período.") {
                b->click();
                QApplication::processEvents();
            }
        for (const Opener& o : kOpeners) {
            if (!t) return;
            if (*o.window && title != o.window) continue;
            QAbstractButton* b = buttonNamed(top, QString::fromUtf8(o.button));
            if (!b || !b->isVisible()) continue;
            if (auto* g = velq::test::gridIn(top); g && g->model() && g->model()->rowCount() > 0) {
                velq::test::selectGridRow(top, 0);
                if (o.tick) QTest::keyClick(g, Qt::Key_Space);
                QApplication::processEvents();
            }
            if (!b->isEnabled()) {
                ADD_FAILURE() << o.button << " cannot be pressed";
                continue;
            }
            open(title + " → " + o.button, [b] { b->click(); });
        }
    }

    // Closes what is still open, whatever it asks.
    void leaveAnyhow(QPointer<QWidget> t) {
        notes_.answers = {1, 1, 1};
        if (t && t->isVisible()) {
            QWidget* f = QApplication::focusWidget();
            QTest::keyClick(f && f->window() == t ? f : t.data(), Qt::Key_Escape);
            QApplication::processEvents();
        }
        if (t && t->isVisible()) {
            if (auto* b = leaveButton(t)) b->click();
            QApplication::processEvents();
        }
        if (t && t->isVisible()) t->close();
        velq::test::waitUntil([t] { return !t || !t->isVisible(); }, "the window to close");
        notes_.answers.clear();
    }

    velq::ScriptedNotifier& notes_;
};

class EveryWindowTest : public CloseQuestionTest {
protected:
    void SetUp() override {
        CloseQuestionTest::SetUp();
        installUiHooks();
        velq::installNotifier(notes);   // the boxes are answered by the script
        // the service status asks a stand-in that is not there: no request leaves the machine
        velq::InstallSettings::set("nfe/endpoint_override", "https://127.0.0.1:1");
        const std::string root = (home_->path() / "NFe").string();
        exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200past_, c200hutc_, c200hvera_) "
             "VALUES ('0001', '1', '1', '2', '" + root + "', -3, 'N')");
        fatlan19::MAKEFOLDERS(root, "0001");
        // a saved invoice with its open title, sent and authorised: the receivables and the
        // transmitted invoices have a row to open
        exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_, c044clie_, c044emis_, c044totn_) VALUES "
             "('0001', '1 ', '000000123', 3, '000001', '20240508', 100)");
        exec("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047emis_, c047venc_, c047valo_, "
             "c047vpen_, c047stat_) VALUES ('0001', '1 ', '000000123', '01', '000001', '20240508', '20240607', 100, 100, 1)");
        exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201chav_, c201prot_, c201auto_, c201drec_) "
             "VALUES ('0001', '1 ', '000000123', '20240508', '35240511222333000181550010000001231000001232', "
             "'135240000012345', 'S', '2024-05-08T09:00:00-03:00')");
        notes->shown.clear();
    }
    void TearDown() override {
        menuScreens().clear();
        wizardSteps().clear();
        CloseQuestionTest::TearDown();
    }
};

// Every window the program opens, from the main menu's tiles (the service build's, which has every
// one), the forms the lists open and the steps of the new-company wizard: one editable control is
// changed as a user changes it, and Fechar, Esc and the window manager's close each ask, "Não"
// keeping the window with the change. A window that says it holds nothing to keep (a list, a
// search, a report's or an action's choices) closes unasked; those are the ones named here.
TEST_F(EveryWindowTest, EveryWindowAsksOnEveryWayOutAndNaoKeepsTheChange) {
    WindowWalk walk(*notes);
    auto menuWindow = WINDOWNEW(0, 0, 734, 1006);
    const SubButtons menu = BUILDALLBUTTONS(menuWindow);
    size_t tiles = 0;
    for (const SubButton& b : menu) {
        if (!b.available || !b.tile || !b.tile->action) continue;
        ++tiles;
        walk.open("the tile " + b.tile->caption, b.tile->action);
    }
    EXPECT_GE(tiles, 25u);
    // the wizard's steps after its company form (which CONFIG01's Novo opened)
    walk.open("the wizard's modules", [] {
        bool nfe = false, cte = false, nfse = false, nfce = false;
        DEFINEMODULOS("0001", nfe, cte, nfse, nfce);
    });
    for (const auto& [name, step] : wizardSteps()) {
        const auto run = step;
        walk.open("the wizard's step " + name, [run] { run("0001"); });
    }

    std::set<std::string> asking, keepingNothing;
    for (const auto& [title, what] : walk.seen) {
        if (what == "asks") asking.insert(title);
        if (what == "keeps nothing") keepingNothing.insert(title);
    }
    for (const char* form : {"Configuração de Serviços", "Manutenção de Duplicatas", "Histórico de Contatos Realizados",
                             "CCe - Carta de correção eletrônica - NFe 123.", "Nota Fiscal", "Dados da empresa emitente",
                             "Definição dos módulos a serem utilizados", "Cadastro de Condições de Pagamento",
                             "Cadastro de Produtos", "Cadastro de clientes", "Cadastro de Transportadoras",
                             "Código de Natureza de Operação", "Cadastro de Observação Padrão da NF", "Cadastro de Países",
                             "Cadastro de Estados", "Cadastro de Cidades/Municipios", "Baixar Contas a Receber",
                             "Formulário de Contato"})
        EXPECT_EQ(asking.count(form), 1u) << form << " was not walked, or did not ask";
    // the windows that hold nothing to keep: searches and lists, a report's or an action's choices
    const std::set<std::string> reviewed = {
        "Notas Fiscais", "Duplicatas a Receber", "Lotes de Duplicatas Recebidas", "Consulta retorno de Nfe enviadas",
        "Carta de Correção de Nfe enviadas", "Relatório de Notas Fiscais", "Relatório de Contas a Receber",
        "Compactar Arquivos Xml", "Assistente de envio de nota fiscal eletrônica",
        "Inutilização de numeração de nota fiscal", "Visualizador de log do banco de dados",
        "Executar função ou programa", "Atualização de Campos da Classificação Fiscal",
        "Cadastro de Classificação Fiscal de Produto - NCM", "Cadastro de Condição de Pagamento",
        "Cadastro de Natureza de Operação", "Cadastro de Observação Padrão da NFe", "Cadastro de Países",
        "Cadastro de Estados da Federação", "Cadastro de Cidades/Municípios", "Cadastro da empresa emitente da NFe",
        "Cadastro de Clientes", "Cadastro de Produtos", "Cadastro de Transportador"};
    for (const auto& title : keepingNothing)
        EXPECT_EQ(reviewed.count(title), 1u) << title << " says it holds nothing to keep";
    for (const auto& [title, what] : walk.seen) std::cout << "  " << title << ": " << what << "\n";
    for (const auto& from : walk.nothing_) std::cout << "  " << from << ": no window\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
