// The geography registers, the issuing-company register and its loading, the default data of a new
// company and the recovery, on the embedded database with the reference rows of a new installation;
// the windows are driven with QTest, the recovery mails through the SMTP stand-in.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <thread>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mysql.h>

#include "app/start/ASSISTENTE.h"
#include "app/start/CONFIG01.h"
#include "app/utilities/CONFIG04.h"
#include "app/utilities/CRIA.h"
#include "app/registers/FISARQ01.h"
#include "app/registers/FISARQ06.h"
#include "app/registers/FISARQ07.h"
#include "app/start/MENU.h"
#include "app/registers/PICKERS.h"
#include "app/utilities/TOOLS.h"
#include "data/reference.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/dbf.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "ui/filedialog.h"
#include "register_ui.h"
#include "ui/uitest.h"
#include "ui/widgets.h"

using velq::Value;
using velq::test::buttonNamed;
using velq::test::keepPicture;
using velq::test::onNextModal;
namespace fs = std::filesystem;

namespace {

// Base fixture of the register tests: a fresh database with the tables and reference rows of a new
// installation, and helpers that read single values and the messages shown. CompanyTest and
// CompanyOnFileTest extend it, each adding rows after this set-up has run, so a change here
// reaches the company tests as well.
class GeoTest : public velq::test::DbTest {
protected:
    // The base set-up comes first because the following lines use home_, oSistema and notes. The
    // tables are created before the reference rows are loaded into them, and the notes are cleared
    // last, so that a test which looks at the messages sees none left from the set-up.
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFolder_ = home_->path().string() + "/";
        CRIABANCONOVO();
        ASSERT_TRUE(ZTLOADREFERENCEROWS());
        notes->shown.clear();
    }
    // ASSERT_TRUE returns from this helper alone, not from the test that calls it: a refused
    // statement is recorded as a fatal failure with its SQL, and the caller goes on to its next
    // line. The helper has to return void for the macro to compile.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // Walks the notes from the newest back and stops at the first of kind "message", so a question
    // or a memo shown after it doesn't hide it. Gives an empty string when no message was shown
    // since the notes were last cleared.
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
};

// Fields are found by their hint text, the one given as the message, not by a label or an object
// name. Rewording a hint in a screen therefore breaks the lookups of these tests, and the strings
// below must match the screens letter for letter.
velq::ui::ZT_TGet* field(QWidget* top, const std::string& message) { return velq::test::fieldWithMessage(top, message); }
std::string textIn(QWidget* top, const std::string& message) { return velq::test::textOfField(top, message); }
void type(QWidget* top, const std::string& message, const std::string& text) { velq::test::typeInto(top, message, text); }

// Takes the first item view among the window's descendants, so it suits windows with one grid. It
// is null when there is none, and column() uses the result unchecked: call that only on a window
// that has a grid.
QAbstractItemView* gridOf(QWidget* top) { return top->findChild<QAbstractItemView*>(); }

// Collects what the grid displays in one column, from the top row down, with the blanks around
// each text removed. The texts are the formatted ones: a rate stored as 12.000 is read here as
// "12,00".
std::vector<std::string> column(QWidget* top, int c) {
    std::vector<std::string> out;
    auto* m = gridOf(top)->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(velq::utf8::trim(m->index(r, c).data().toString().toStdString()));
    return out;
}

// No button is pressed here: the tests read the grid right after this call, so typing into the
// field through typeInto has to run the query too. An empty text lists the register unfiltered, as
// the country test relies on.
void search(QWidget* top, const std::string& text) {
    type(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.", text);
}

// ---- reference rows ----

TEST_F(GeoTest, ReferenceRowsOfANewDatabase) {
    // Brazil has 26 states and the Federal District, hence 27 rows, and 5570 municipalities. The
    // count of distinct IBGE codes on the next lines catches a city loaded twice in place of
    // another, which the plain count would miss.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq128"), "27");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq150"), "5570");
    EXPECT_EQ(one("SELECT COUNT(DISTINCT c150ibge_) AS v FROM arq150"), "5570");
    // The expected text is four columns run together: code 000001, name BRASIL, IBGE code 1058 and
    // BACEN code 1058.
    EXPECT_EQ(one("SELECT CONCAT(c151codi_, c151nome_, c151ibge_, c151bacen_) AS v FROM arq151"), "000001BRASIL10581058");
    // The rates come out of the database with three decimals, so 12 percent reads 12.000. The
    // expected values are, in order, name, IBGE code, country, interstate rate, internal rate and
    // the poverty-fund addition.
    EXPECT_EQ(one("SELECT CONCAT(c128nome_, '|', c128ibge_, '|', c128pais_, '|', c128icms_ + 0, '|', c128icmi_ + 0, '|', "
                  "c128afcp_ + 0) AS v FROM arq128 WHERE c128codi_ = 'SP'"),
              "SÃO PAULO|35|000001|12.000|17.000|2.000");
    EXPECT_EQ(one("SELECT c150ibge_ AS v FROM arq150 WHERE c150nome_ = 'ALTA FLORESTA D''OESTE' AND c150esta_ = 'RO'"), "1100015");
    // The counter row has one column per table, holding the last code given, padded to six digits.
    // After the load it must stand at the last reference row, 005570 for the cities and 000001 for
    // the countries, or the next insert would take a code already in use.
    EXPECT_EQ(one("SELECT arq150 AS v FROM sequencial"), "005570");
    EXPECT_EQ(one("SELECT arq151 AS v FROM sequencial"), "000001");
    // names repeat across states: the city is found by name and state
    EXPECT_EQ(RETCODMUNIBGE("BOM JESUS", "PI"), one("SELECT c150ibge_ AS v FROM arq150 WHERE c150nome_ = 'BOM JESUS' AND c150esta_ = 'PI'"));
    // The comparison before this one ties the function to the row of the state asked for. This one
    // shows that the state matters: a search by name alone would give the same code for both.
    EXPECT_NE(RETCODMUNIBGE("BOM JESUS", "PI"), RETCODMUNIBGE("BOM JESUS", "RS"));
    // a database that has its rows keeps them
    exec("DELETE FROM arq150 WHERE c150esta_ = 'AC'");
    // The second load succeeds but must not refill a table that already has rows, so the cities
    // deleted just above stay deleted and the count below is 0, not the number of cities of Acre.
    ASSERT_TRUE(ZTLOADREFERENCEROWS());
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq150 WHERE c150esta_ = 'AC'"), "0");
}

// The default natures a new company copies: the usual operations with their CFOP and tax switches,
// numbered in the data file's order; a list already on file is left as it is.
TEST_F(GeoTest, DefaultNaturesOfANewDatabase) {
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq071p"), std::to_string(referenceNatures().size()));
    // The counts are compared with the list in the program, so a nature can be added to the data
    // without touching the test. The floor of 20 is needed because an empty list would make both
    // sides of those comparisons 0 and pass.
    EXPECT_GE(referenceNatures().size(), 20u);
    // As many distinct CFOPs as natures means that no CFOP occurs twice. The lookups by c071masc_
    // further down depend on it, since they expect one row for each CFOP.
    EXPECT_EQ(one("SELECT COUNT(DISTINCT c071masc_) AS v FROM arq071p"), std::to_string(referenceNatures().size()));
    // The first and the last code show that the numbering starts at 1 and ends at the size of the
    // list. The zeros in front are worked out for sizes of one or two digits: a list of 23 natures
    // would give "000001-000023".
    EXPECT_EQ(one("SELECT CONCAT(MIN(c071codi_), '-', MAX(c071codi_)) AS v FROM arq071p"),
              "000001-" + std::string(referenceNatures().size() < 10 ? "00000" : "0000") + std::to_string(referenceNatures().size()));
    struct Row {
        const char* cfop;
        const char* stored;   // description|ICMS|IPI|PIS/COFINS|CSOSN
    };
    // The rows are picked so that the switches differ between them. 5.101 and 5.102 part at IPI
    // and at the CSOSN (101 against 102), 5.405 has PIS/COFINS alone, 5.152 and 5.910 have ICMS
    // alone, and 5.911 has none of the three.
    const Row rows[] = {
        {"5.101", "VENDA DE PRODUÇÃO DO ESTABELECIMENTO|S|S|S|101"},
        {"5.102", "VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS|S|N|S|102"},
        {"6.102", "VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS|S|N|S|102"},
        {"5.405", "VENDA DE MERCADORIA DE TERCEIROS COM ST, COMO SUBSTITUÍDO|N|N|S|500"},
        {"1.202", "DEVOLUÇÃO DE VENDA DE MERCADORIA DE TERCEIROS|S|N|S|900"},
        {"5.152", "TRANSFERÊNCIA DE MERCADORIA ADQUIRIDA DE TERCEIROS|S|N|N|900"},
        {"5.915", "REMESSA DE MERCADORIA OU BEM PARA CONSERTO OU REPARO|N|N|N|400"},
        {"1.916", "RETORNO DE MERCADORIA REMETIDA PARA CONSERTO OU REPARO|N|N|N|400"},
        {"5.910", "REMESSA EM BONIFICAÇÃO, DOAÇÃO OU BRINDE|S|N|N|900"},
        {"5.911", "REMESSA DE AMOSTRA GRÁTIS|N|N|N|400"},
        {"7.101", "VENDA DE PRODUÇÃO DO ESTABELECIMENTO|N|N|N|300"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(one("SELECT CONCAT(c071desc_, '|', c071trib_, '|', c071tipi_, '|', c071tpco_, '|', c071csit_) AS v FROM arq071p "
                      "WHERE c071masc_ = '" + std::string(r.cfop) + "'"),
                  r.stored)
            << r.cfop;
    // every one fits the NF-e's nature of the operation, and names an exit or an entry
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq071p WHERE CHAR_LENGTH(TRIM(c071desc_)) > 60 OR "
                  "LEFT(c071masc_, 1) NOT IN ('1', '2', '3', '5', '6', '7')"),
              "0");
    // a list on file is left alone
    exec("DELETE FROM arq071p WHERE c071masc_ <> '5.102'");
    // One row is left, with a text that the data file does not have. GROUP_CONCAT would show a
    // second description if the load added rows, and the file's own wording if the load replaced
    // it, so the single comparison covers both.
    exec("UPDATE arq071p SET c071desc_ = 'VENDA D''OURO'");
    ASSERT_TRUE(ZTLOADREFERENCEROWS());
    EXPECT_EQ(one("SELECT GROUP_CONCAT(c071desc_) AS v FROM arq071p"), "VENDA D'OURO");
}

// ---- states ----

TEST_F(GeoTest, StateFormDefaultsChecksAndNoDelete) {
    // The checks of the form run inside a callback. Had the form never opened, they would be
    // skipped without a failure, so this flag is tested after the screen has returned.
    bool formSeen = false;
    // The callback is registered before FISARQ01 is called, because that call doesn't return until
    // its window is closed. The callback runs while the window is up and must close it at its end.
    // The other window tests follow the same order, and a window opened from a window is handled
    // by a second registration inside the first.
    onNextModal([&](QWidget* top) {
        // The search ignores case and finds the text inside the name: "paul" gives SÃO PAULO.
        // Column 0 of this list is the state's abbreviation and column 2 the interstate rate.
        search(top, "paul");
        EXPECT_EQ(column(top, 0), (std::vector<std::string>{"SP"}));
        EXPECT_EQ(column(top, 2), (std::vector<std::string>{"12,00"}));
        keepPicture(top, "states_list");
        for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "states_list: " << p;
        // The row of SP is the current one after the search. The refusal is a plain message, and
        // the row is counted again at the end of the test.
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Não é possível excluir o estado! ");
        onNextModal([&](QWidget* form) {
            formSeen = true;
            // A new state starts with rates already filled in, 12, 17 and 2. No step below types
            // them, and the stored row is expected to have the internal rate of 17.000.
            EXPECT_EQ(textIn(form, "Alíquota do ICMS nas operações interestaduais."), "12,00");
            EXPECT_EQ(textIn(form, "Alíquota do ICMS nas operações internas."), "17,00");
            EXPECT_EQ(textIn(form, "Alíquota adicional do Fundo de Combate à Pobreza."), "2,00");
            keepPicture(form, "states_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "states_form: " << p;
            // The steps run on one open form, each mending what the step before it was refused
            // for. The name alone lacks the abbreviation, SP is already on file, EX lacks the IBGE
            // code, 99 lacks the country, and with country 000001 the save goes through. Changing
            // their order changes the refusals expected.
            struct Step {
                const char* fieldMessage;   // typed before the save
                const char* text;
                const char* refusal;        // "" : saved
                const char* focus;
            };
            // (an empty name is refused as the field is left, so the name is typed first)
            const Step steps[] = {
                {"Nome do estado.", "Exterior d'Ouro", "A sigla do estado deve ser preenchida!", "Sigla do estado (UF)."},
                {"Sigla do estado (UF).", "SP", "O estado SP já está cadastrado!", "Sigla do estado (UF)."},
                {"Sigla do estado (UF).", "EX", "O codigo do IBGE não foi preenchido ! ", "Código IBGE do estado."},
                {"Código IBGE do estado.", "99", "O codigo do País não foi preenchido ! ", "Código do país. F3=Procurar"},
                {"Código do país. F3=Procurar", "000001", "", ""},
            };
            for (const auto& s : steps) {
                SCOPED_TRACE(s.text);
                type(form, s.fieldMessage, s.text);
                if (!*s.refusal) {   // the country's name shows beside its code
                    bool sawCountry = false;
                    // The name is looked for among the form's labels with the blanks trimmed, and
                    // before Gravar is pressed: leaving the code field must be enough to show it.
                    for (auto* l : form->findChildren<QLabel*>()) sawCountry = sawCountry || l->text().trimmed() == "BRASIL";
                    EXPECT_TRUE(sawCountry);
                }
                notes->shown.clear();
                buttonNamed(form, "Gravar")->click();
                velq::test::settleFocus();   // the focus moves on a short timer
                if (*s.refusal) {
                    EXPECT_EQ(lastMessage(), s.refusal);
                    // A refusal must also put the keyboard in the field to be mended, which is not
                    // always the one just typed in: after the name is typed, the focus goes to the
                    // abbreviation.
                    EXPECT_EQ(QApplication::focusWidget(), field(form, s.focus));
                    EXPECT_TRUE(form->isVisible());
                } else {
                    EXPECT_EQ(lastMessage(), "Dados gravados!");
                }
            }
        });
        buttonNamed(top, "Incluir")->click();
        // The caption on the register lists ends in two blanks, while the button of the forms is
        // plain "Fechar". The lookups pass each as its window spells it.
        buttonNamed(top, "Fechar  ")->click();
    });
    FISARQ01();
    EXPECT_TRUE(formSeen);
    // (the apostrophe as the entry field hands it back)
    EXPECT_TRUE(std::regex_match(
        one("SELECT CONCAT(c128nome_, '|', c128pais_, '|', c128icmi_ + 0) AS v FROM arq128 WHERE c128codi_ = 'EX'"),
        std::regex("EXTERIOR D.OURO\\|000001\\|17\\.000")));
    // The 27 reference rows and EX. A higher count would mean that one of the refused saves had
    // written a row.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq128"), "28");
}

// ---- the service build's entries of the main menu ----

// The tile of the main menu's sub-buttons with the caption, or null.
const SubButton* tileNamed(const SubButtons& list, const std::string& caption) {
    // An entry without a tile is passed over, hence the test of the pointer before the caption.
    // The result points into the list, so the caller has to keep the list alive as long as it uses
    // the entry, as the tests do with their menu variable.
    for (const auto& b : list)
        if (b.tile && b.tile->caption == caption) return &b;
    return nullptr;
}

// With program/service_build on, every service entry of the main menu opens what it names; without
// it, none of them is in the menu.
TEST_F(GeoTest, ServiceBuildOpensEveryServiceEntryFromTheMenu) {
    installUiHooks();
    velq::installNotifier(notes);   // the boxes are answered by the script
    struct Case {
        const char* caption;
        const char* window;    // the window it opens; "" : a message instead
        const char* message;
    };
    const Case cases[] = {
        {"Países", "Cadastro de Países", ""},
        {"Estados", "Cadastro de Estados da Federação", ""},
        {"Municípios", "Cadastro de Cidades/Municípios", ""},
        {"Sincronizar Tabelas", "", "Processo concluído com sucesso!  "},
        {"Manutenção Indices", "Tabelas", ""},
        {"Executar Função", "Executar função ou programa", ""},
    };
    // The menu is built twice from the same window: first with the service build not yet chosen,
    // when none of the captions may be found, and then with it on. The first build has to come
    // before chooseServiceBuild(true).
    auto w = WINDOWNEW(0, 0, 734, 1006);
    const SubButtons userMenu = BUILDALLBUTTONS(w);
    for (const auto& c : cases) EXPECT_EQ(tileNamed(userMenu, c.caption), nullptr) << c.caption;

    velq::test::chooseServiceBuild(true);
    const SubButtons menu = BUILDALLBUTTONS(w);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const SubButton* b = tileNamed(menu, c.caption);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->available);
        std::string opened;
        notes->shown.clear();
        if (*c.window)
            onNextModal([&](QWidget* top) {
                // The title is kept in a variable declared outside the callback, because the
                // comparison is made once the action has returned. If no window opens it stays
                // empty, and the comparison with the expected title fails.
                opened = top->windowTitle().toStdString();
                // The qualified call goes to QDialog's own done() and passes over any override, so
                // the window ends at once without running closing steps of its own. The cast is
                // unchecked: the windows opened here must be dialogs.
                static_cast<QDialog*>(top)->QDialog::done(0);
            });
        // With a window the action returns only after the callback has ended it. The entry without
        // one, Sincronizar Tabelas, does its work at once and is judged by its closing message.
        b->tile->action();
        if (*c.window) EXPECT_EQ(opened, c.window);
        else EXPECT_EQ(lastMessage(), c.message);
    }
    // the function box reaches the trace-log viewer and the exchange-rate window
    for (const char* f : {"ZTOPENTRACELOG", "ZTSHOWMOEDAS"}) EXPECT_EQ(developerFunctions().count(f), 1u) << f;
    // Emptied at the end so that what was registered for this test does not stay for the tests
    // that run after it in the same process.
    menuScreens().clear();
}

// The states' rates, which every invoice's taxes read, are changed through the service build's
// Estados tile.
TEST_F(GeoTest, ServiceBuildChangesAStatesRatesFromTheMenu) {
    installUiHooks();
    velq::installNotifier(notes);
    velq::test::chooseServiceBuild(true);
    auto w = WINDOWNEW(0, 0, 734, 1006);
    const SubButtons menu = BUILDALLBUTTONS(w);
    const SubButton* states = tileNamed(menu, "Estados");
    ASSERT_NE(states, nullptr);
    onNextModal([&](QWidget* top) {
        // Five letters are enough to single out one row: PARANÁ contains them, PARÁ and PARAÍBA do
        // not. The assertion matters, because Alterar below acts on the current row and must not
        // change another state.
        search(top, "paran");
        ASSERT_EQ(column(top, 0), (std::vector<std::string>{"PR"}));
        onNextModal([&](QWidget* form) {
            type(form, "Alíquota do ICMS nas operações internas.", "19,50");
            type(form, "Alíquota adicional do Fundo de Combate à Pobreza.", "1,00");
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Alterar")->click();
        buttonNamed(top, "Fechar  ")->click();
    });
    states->tile->action();
    EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
    // The interstate rate was not typed, so its 12.000 shows that the save left it as it was. The
    // typed 19,50 and 1,00 arrive as 19.500 and 1.000: a comma on the screen, a point and three
    // decimals in the database.
    EXPECT_EQ(one("SELECT CONCAT(c128icms_ + 0, '|', c128icmi_ + 0, '|', c128afcp_ + 0) AS v FROM arq128 WHERE c128codi_ = 'PR'"),
              "12.000|19.500|1.000");
    menuScreens().clear();
}

// ---- countries ----

TEST_F(GeoTest, CountryFormTakesFourCharactersAndIsNeverDeleted) {
    onNextModal([&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            // A new country shows zeros in place of a code. The real one is given by the save: the
            // counter stood at 000001 after the reference rows, so Argentina becomes 000002.
            EXPECT_EQ(textIn(form, "Código do país."), "000000");
            type(form, "Nome do país.", "Argentina");
            type(form, "Código IBGE do país, 4 dígitos.", "063912");
            // Six digits are typed and the field takes the first four, so 063912 is cut to 0639
            // and the last two keys have no effect.
            EXPECT_EQ(textIn(form, "Código IBGE do país, 4 dígitos."), "0639");
            keepPicture(form, "countries_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "countries_form: " << p;
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        search(top, "");
        // The list is ordered by name, so the new country comes before BRASIL although its code is
        // higher.
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"ARGENTINA", "BRASIL"}));
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Não é possível excluir o País! ");
        buttonNamed(top, "Fechar  ")->click();
    });
    FISARQ07();
    // Three columns run together: code 000002, IBGE code 0639 and BACEN code 0. The last one was
    // never typed.
    EXPECT_EQ(one("SELECT CONCAT(c151codi_, c151ibge_, c151bacen_) AS v FROM arq151 WHERE c151nome_ = 'ARGENTINA'"), "00000206390");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq151"), "2");
}

// ---- cities ----

TEST_F(GeoTest, CityDeleteIsRefusedWhileAnyCompanyUsesIt) {
    // The city's code is fetched before the window opens, since the cases insert it into the other
    // tables and the final check still needs it when the row is gone. The apostrophe is doubled
    // for SQL.
    const std::string city = one("SELECT c150codi_ AS v FROM arq150 WHERE c150nome_ = 'ALTA FLORESTA D''OESTE'");
    // Each case puts one user of the city on file and takes it away again through undo, so a
    // refusal can be blamed on that one table.
    struct Case {
        const char* name;
        std::string insert, undo;
    };
    // The three users belong to companies 0009, 0002 and 0003, and none of these is set as the
    // current company. The delete must therefore look through the customers, carriers and
    // companies of the whole database and not just those of the company in use.
    const Case cases[] = {
        {"customer of another company", "INSERT INTO arq040 (c040fili_, c040codi_, c040cida_) VALUES ('0009', '000001', '" + city + "')",
         "DELETE FROM arq040"},
        {"carrier", "INSERT INTO arq072 (c072fili_, c072codi_, c072cida_) VALUES ('0002', '000001', '" + city + "')",
         "DELETE FROM arq072"},
        {"company", "INSERT INTO arq000 (c000codi_, c000cida_) VALUES ('0003', '" + city + "')", "DELETE FROM arq000"},
    };
    onNextModal([&](QWidget* top) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            exec(c.insert);
            // The apostrophe is part of the search text on purpose: it must reach the query as an
            // ordinary character and still find the one city.
            search(top, "alta floresta d'");
            ASSERT_EQ(column(top, 0), (std::vector<std::string>{city}));
            notes->shown.clear();
            buttonNamed(top, "Excluir")->click();
            EXPECT_EQ(lastMessage(), "Não é possível excluir o município, violação de integridade! ");
            // The integrity check comes before the confirmation. A question here would mean that
            // the user is asked to confirm a delete that is then refused.
            EXPECT_EQ(notes->count("ask"), 0u);
            exec(c.undo);
        }
        // In the scripted answers 1 stands for Sim and 2 for Não. The undo of the last case has
        // removed the last user of the city, so the same button now asks, and on Sim deletes.
        notes->answers = {1};
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw("  Deseja mesmo excluir o município ?   ", "ask"));
        EXPECT_EQ(lastMessage(), "Registro excluido!");
        buttonNamed(top, "Fechar  ")->click();
    });
    FISARQ06();
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq150 WHERE c150codi_ = '" + city + "'"), "0");
}

TEST_F(GeoTest, NfseListShowsOnlyItsCitiesAndOnlyFechar) {
    // The two IBGE codes are those of São Paulo and Curitiba. They are the full expected content
    // of the list below, so the reference rows must not mark a city for the NFS-e themselves.
    exec("UPDATE arq150 SET c150nfse_ = 'S' WHERE c150ibge_ IN ('3550308', '4106902')");
    onNextModal([&](QWidget* top) {
        // filled as it opens, ordered by name
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"CURITIBA", "SÃO PAULO"}));
        // buttonNamed gives null for a button that isn't there. In this mode the list is for
        // looking only: nothing can be added, changed, deleted or chosen.
        for (const char* b : {"Incluir", "Alterar", "Excluir", "Selecionar"}) EXPECT_EQ(buttonNamed(top, b), nullptr) << b;
        search(top, "SÃO");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"SÃO PAULO"}));   // not the other SÃO ... cities
        keepPicture(top, "cities_nfse_list");
        for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "cities_nfse_list: " << p;
        buttonNamed(top, "Fechar  ")->click();
    });
    // The third argument asks for the NFS-e list. As nothing can be chosen in it, the code passed
    // in comes back unchanged.
    EXPECT_EQ(SELE150("000123", 13, true), "000123");
}

TEST_F(GeoTest, CityPickerTakesCodesOnFile) {
    // A code on file is returned as it is, without a window: no callback is registered for these
    // two calls.
    EXPECT_EQ(SELE150("000001", 13), "000001");
    EXPECT_EQ(SELE128("SP", 13), "SP");
    onNextModal([&](QWidget* top) {
        search(top, "curitiba");
        velq::test::settleFocus();
        // After a search with a result the keyboard must stand on Selecionar, so that Enter alone
        // takes the row found.
        EXPECT_EQ(QApplication::focusWidget(), buttonNamed(top, "Selecionar"));
        buttonNamed(top, "Selecionar")->click();
    });
    // 999999 is beyond the last city code, 005570, so the picker opens. What comes back is the
    // code of the chosen row, not the text that was typed.
    EXPECT_EQ(SELE150("999999", 13), one("SELECT c150codi_ AS v FROM arq150 WHERE c150ibge_ = '4106902'"));
}

// ---- keyboard only ----

// Incluir with Tab and Enter, the form keyed in, Enter on Gravar: the next key lands in the list's
// grid, which holds the new row with its name as typed.
TEST_F(GeoTest, AfterAKeyboardSaveTheKeyboardIsInTheGrid) {
    using Fields = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* name;
        std::function<std::string()> entry;
        Fields fields;
        // The names are typed in mixed case and appear in capitals, accented letters included:
        // "Côte d'Ivoire" becomes "CÔTE D'IVOIRE". The apostrophes have to come through unchanged.
        const char* shown;   // in the grid's name column
    };
    // In each case the name comes first, because the forms are filled in this order and the state
    // form refuses an empty name when the field is left.
    const Case cases[] = {
        {"state", [] { return FISARQ01(); },
         {{"Nome do estado.", "Estado d'Oeste"}, {"Sigla do estado (UF).", "EO"}, {"Código IBGE do estado.", "98"},
          {"Código do país. F3=Procurar", "000001"}},
         "ESTADO D'OESTE"},
        {"country", [] { return FISARQ07(); }, {{"Nome do país.", "Côte d'Ivoire"}, {"Código IBGE do país, 4 dígitos.", "1937"}}, "CÔTE D'IVOIRE"},
        {"city", [] { return FISARQ06(); },
         {{"Nome da cidade.", "Sant'Ana do Livramento d'Oeste"}, {"Sigla do estado (UF) da cidade.", "RS"},
          {"Código IBGE da cidade, 7 dígitos.", "4399998"}, {"Código do país. F3=Procurar", "000001"}},
         "SANT'ANA DO LIVRAMENTO D'OESTE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        onNextModal([&](QWidget* top) {
            // The helper goes through the list and the form with keys, calling back for the
            // typing, and returns the widget that has the keyboard once the form is saved. That
            // widget is compared with the grid below.
            QWidget* after = velq::test::includeByKeyboard(top, [&](QWidget* form) {
                for (const auto& [message, text] : c.fields) type(form, message, text);
            });
            EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
            EXPECT_EQ(after, gridOf(top)) << "the next key does not land in the grid";
            const auto names = column(top, 1);
            // The name is searched for in the whole column. Its position depends on the other
            // rows, and the city list can be long, so no fixed row is expected.
            EXPECT_NE(std::find(names.begin(), names.end(), c.shown), names.end()) << c.shown;
            buttonNamed(top, "Fechar  ")->click();
        });
        c.entry();
    }
}

// Alterar on a row whose name has an apostrophe or accents, one field changed and Gravar: that
// column takes the new text and every other column stays byte for byte.
TEST_F(GeoTest, AnEditChangesOnlyItsColumn) {
    // The country gets a name with an apostrophe, so that its edit also loads and writes back a
    // text which needs quoting in SQL.
    exec("UPDATE arq151 SET c151nome_ = 'BRASIL D''OESTE' WHERE c151codi_ = '000001'");
    struct Case {
        const char* name;
        std::function<std::string()> entry;
        const char* search;
        // The condition is used before and after the edit and must find the same row both times.
        // It can't involve the column that the case changes, which is why the city is found by
        // name while its country is edited.
        std::string table, where;
        const char* field;
        const char* typed;
        const char* column;
        const char* stored;
    };
    const Case cases[] = {
        {"state", [] { return FISARQ01(); }, "são paulo", "arq128", "c128codi_ = 'SP'",
         "Alíquota adicional do Fundo de Combate à Pobreza.", "2,50", "c128afcp_", "2.5"},
        {"country", [] { return FISARQ07(); }, "d'oeste", "arq151", "c151codi_ = '000001'", "Código BACEN do país.",
         "1059", "c151bacen_", "1059"},
        {"city", [] { return FISARQ06(); }, "alta floresta d'", "arq150", "c150nome_ = 'ALTA FLORESTA D''OESTE'",
         "Código do país. F3=Procurar", "000001", "c150cpais_", "000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = velq::test::rowOf(c.table, c.where);
        // Two empty results would compare equal at the end of the loop, so the row has to exist
        // before the edit is made.
        ASSERT_FALSE(before.empty());
        notes->shown.clear();
        onNextModal([&](QWidget* top) {
            search(top, c.search);
            ASSERT_EQ(column(top, 0).size(), 1u);
            onNextModal([&](QWidget* form) {
                type(form, c.field, c.typed);
                buttonNamed(form, "Gravar")->click();
            });
            buttonNamed(top, "Alterar")->click();
            buttonNamed(top, "Fechar  ")->click();
        });
        c.entry();
        EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
        auto after = velq::test::rowOf(c.table, c.where);
        EXPECT_EQ(velq::utf8::rtrim(after[c.column]), c.stored);
        // The edited column was checked on its own and is now taken out of both copies. The
        // comparison that follows then covers the rest of the row, whatever columns the table has,
        // and needs no change when one is added.
        before.erase(c.column);
        after.erase(c.column);
        EXPECT_EQ(after, before);
    }
}

// A stored name of 48 characters, longer than the 40 its field shows (the column holds 50), is
// loaded whole, the field scrolls over it, and Gravar after a change elsewhere writes it back as
// it was.
TEST_F(GeoTest, ANameWiderThanItsFieldIsLoadedAndSavedWhole) {
    const std::string name = "XAVANTINA DE CIMA DO RIO DAS PEDRAS BRANCAS D'OE";
    // Guards the premise of the test. At 48 characters the name is longer than the 40 that the
    // field shows and still fits the 50 of the column; a shorter literal would pass without
    // testing anything. The SQL below doubles the apostrophe, so its text looks one character
    // longer.
    ASSERT_EQ(velq::utf8::length(name), 48u);
    exec("UPDATE arq150 SET c150nome_ = 'XAVANTINA DE CIMA DO RIO DAS PEDRAS BRANCAS D''OE' WHERE c150ibge_ = '4106902'");
    exec("UPDATE arq151 SET c151nome_ = 'XAVANTINA DE CIMA DO RIO DAS PEDRAS BRANCAS D''OE' WHERE c151codi_ = '000001'");
    struct Case {
        const char* name;
        std::function<std::string()> entry;
        std::string table, where;
        const char* nameField;
        const char* otherField;
        const char* typed;
        const char* column;
    };
    const Case cases[] = {
        {"city", [] { return FISARQ06(); }, "arq150", "c150ibge_ = '4106902'", "Nome da cidade.",
         "Código do país. F3=Procurar", "000001", "c150nome_"},
        {"country", [] { return FISARQ07(); }, "arq151", "c151codi_ = '000001'", "Nome do país.", "Código BACEN do país.",
         "1059", "c151nome_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        onNextModal([&](QWidget* top) {
            search(top, "xavantina de cima");
            EXPECT_EQ(column(top, 0).size(), 1u);
            onNextModal([&](QWidget* form) {
                // Only blanks at the end are removed before the comparison, so a name cut at 40
                // characters or shifted by a blank in front would be noticed.
                EXPECT_EQ(velq::utf8::rtrim(textIn(form, c.nameField)), name);
                // shown as wide as a field of 40 characters, the rest reached by scrolling
                velq::ui::ZT_TGet* shown = field(form, c.nameField);
                ASSERT_NE(shown, nullptr);
                EXPECT_LT(shown->width(), shown->fontMetrics().horizontalAdvance(QString(48, QLatin1Char('0'))));
                keepPicture(form, std::string("long_name_") + c.name);
                type(form, c.otherField, c.typed);
                buttonNamed(form, "Gravar")->click();
            });
            buttonNamed(top, "Alterar")->click();
            buttonNamed(top, "Fechar  ")->click();
        });
        c.entry();
        EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
        // The row is read again from the table, because a name cut on loading or on saving would
        // show here even if the form had looked right.
        EXPECT_EQ(velq::utf8::rtrim(velq::test::rowOf(c.table, c.where)[c.column]), name);
    }
}

// ---- the company ----

class CompanyTest : public GeoTest {
protected:
    // The lookup needs the city rows that GeoTest::SetUp loads, so it comes after that call.
    void SetUp() override {
        GeoTest::SetUp();
        curitiba = one("SELECT c150codi_ AS v FROM arq150 WHERE c150ibge_ = '4106902'");
    }
    // Inserts an issuing company directly, without the form. The trade name is left empty, the
    // e-mail is in mixed case and c000asco_ is S, and tests below depend on each of these. The
    // arguments go into the SQL as they are, so they must not contain an apostrophe; city is the
    // register's code, not the IBGE one.
    void addCompany(const std::string& code, const std::string& cnpj, const std::string& city) {
        exec("INSERT INTO arq000 (c000codi_, c000nome_, c000fant_, c000cida_, c000esta_, c000cnpj_, c000op12_, c000emai_, "
             "c000cont_, c000asco_) VALUES ('" + code + "', 'PADARIA D''OURO LTDA', '', '" + city + "', 'PR', '" + cnpj +
             "', '1', 'Contato@Padaria.com.br', 'MARIA', 'S')");
    }
    // The register's own code of the city (c150codi_), which the company rows and the form's city
    // field use. It is not the IBGE code 4106902 by which it is looked up.
    std::string curitiba;
};

TEST_F(CompanyTest, LoadingRefusesAMissingCompanyOrCity) {
    addCompany("0001", "11222333000181", curitiba);
    addCompany("0002", "45723174000110", "999998");   // its city is not on file
    oSistema->cFilial_ = "0001";
    std::string done;
    ASSERT_TRUE(SETDATAEMPRESA(done));
    // addCompany stores S in c000asco_, and S is what the load hands back through its argument.
    EXPECT_EQ(done, "S");
    EXPECT_EQ(oSistema->cRaza_, "PADARIA D'OURO LTDA");
    EXPECT_EQ(oSistema->cEmpresa_, "PADARIA D'OURO LTDA");   // no fantasy name
    EXPECT_EQ(oSistema->cCida_, "CURITIBA");
    EXPECT_EQ(oSistema->CCODMUNIBGE_, "4106902");
    EXPECT_EQ(oSistema->cCgc_, "11222333000181");
    // 0002 is on file but its city is not, and 0007 is not on file at all. Both give the same
    // message, and both must leave the settings of company 0001 in place: the new data may not be
    // taken over in part before the check has failed.
    for (const char* code : {"0002", "0007"}) {
        SCOPED_TRACE(code);
        notes->shown.clear();
        EXPECT_FALSE(SELECIONAEMITENTECODE(code) && std::string(code) == "0002");
        EXPECT_EQ(oSistema->cFilial_, "0001");   // the previous company stays current
        EXPECT_EQ(oSistema->cCgc_, "11222333000181");
        EXPECT_EQ(lastMessage(), "Emitente não encontrado no banco de dados ! ");
    }
    // The code 0000 is refused with a message of its own, different from the one for a company not
    // found. Set as the current company, it makes the load fail as well.
    EXPECT_FALSE(SELECIONAEMITENTECODE("0000"));
    EXPECT_EQ(lastMessage(), "Não foi possível selecionar o emitente ! ");
    oSistema->cFilial_ = "0000";
    EXPECT_FALSE(SETDATAEMPRESA(done));
}

TEST_F(CompanyTest, CompanyPickerTakesCodesOnFileAndOpensTheRegisterOtherwise) {
    addCompany("0001", "11222333000181", curitiba);
    addCompany("0002", "45723174000110", curitiba);
    // Both companies are on file, and 0002 is not the current one, yet its code is accepted
    // without a window.
    EXPECT_EQ(SELE000("0002", 13), "0002");
    bool opened = false;
    onNextModal([&](QWidget* top) {   // a code not on file: the register in select mode
        opened = true;
        EXPECT_EQ(top->windowTitle().toStdString(), "Cadastro da empresa emitente da NFe");
        buttonNamed(top, "Fechar  ")->click();
    });
    EXPECT_EQ(SELE000("0009", 13), "0009");   // nothing chosen keeps what was typed
    EXPECT_TRUE(opened);
}

TEST_F(CompanyTest, AFirstCompanyIsSavedWithItsCountersAndLocalRow) {
    // Four blanks, the width of a company code, stand for no company chosen yet.
    oSistema->cFilial_ = "    ";
    // no postal-code question (no lookup service is set), and none before the problems are shown:
    // a question taking Não here would add its own problem; then the logo question and the
    // confirmation: Sim
    notes->answers = {2, 1, 1};
    // Takes the place of the file dialog that the logo question leads to. It checks the title and
    // the second filter, whose pattern accepts JPG in any mix of case, and returns an empty path
    // as if nothing had been chosen. The empty hook set after the form returns removes it, so that
    // later tests don't get this one.
    velq::ui::setFileDialogHook([](const std::vector<std::string>& filters, const std::string& title) {
        EXPECT_EQ(title, "Selecionar arquivo da logomarca");
        EXPECT_EQ(filters[1], "Imagens Jpg (*.[jJ][pP][gG])");
        return std::string();
    });
    std::string shown;
    bool recovered = false;
    onNextModal([&](QWidget* form) {
        keepPicture(form, "company_form_cadastro");
        for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "company_form_cadastro: " << p;
        type(form, "Razão social da empresa.", "Padaria do Ouro Ltda");
        // Leaving the company name in capitals also fills the trade name, as long as none has been
        // typed.
        EXPECT_EQ(textIn(form, "Nome fantasia da empresa."), "PADARIA DO OURO LTDA");
        type(form, "Cep da empresa.", "80010000");
        type(form, "Endereço da empresa.", "Rua XV");
        type(form, "Bairro da empresa.", "Centro");
        type(form, "Código da cidade da empresa. F3=Procurar", curitiba);
        // The state is not typed: it comes from the row of the city chosen on the line before.
        EXPECT_EQ(textIn(form, "Estado da empresa."), "PR");
        type(form, "Número do endereço.", "10");
        type(form, "Telefone da empresa.", "41999998888");
        type(form, "C.N.P.J. da empresa.", "11222333000181");
        type(form, "Inscrição estadual da empresa.", "ISENTO");
        type(form, "Email de contato e recuperação em caso de perda de dados ou re-instalação do aplicativo.", "a@b.com.br");
        type(form, "Nome da pessoa de contato na empresa.", "Ana");
        buttonNamed(form, "Gravar")->click();
        // collected: the contact of 3 letters and the series
        ASSERT_EQ(notes->shown.back().kind, "memo");
        // The problems are gathered and shown together in one memo, one to a line with CR LF. Each
        // has to appear in the order of the form, the contact on the first page before the series
        // on the second.
        EXPECT_EQ(notes->shown.back().text,
                  "O nome do contato na empresa deve ser informado!\r\nA série da Nfe deve ser preenchida!\r\n");
        // One letter more is enough: "Ana" with three was refused, "Anas" with four is accepted.
        type(form, "Nome da pessoa de contato na empresa.", "Anas");
        // The series field is on the second page, which has to be the current one before the field
        // is typed into.
        form->findChild<QTabWidget*>()->setCurrentIndex(1);
        type(form, "Série da NF-e em uso.", "1");
        keepPicture(form, "company_form_outros");
        for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "company_form_outros: " << p;
        // A fresh pair of answers for the second Gravar, so that it does not depend on what the
        // first attempt used: Sim to the logo question and Sim to the confirmation.
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
    });
    // "0" asks for a new company. The code it is given comes back in shown, and the call returns
    // true only if the form was saved.
    ASSERT_TRUE(CADASTROEMPRESAFORM("0", shown, recovered));
    velq::ui::setFileDialogHook({});
    EXPECT_EQ(shown, "0001");
    EXPECT_TRUE(notes->saw("Os dados informados estão conferidos e corretos? ", "ask"));
    EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
    // The series typed once is stored in both c000op12_ and c000op15_, as there is no earlier one
    // yet. The N in c000asco_ means that the default data are still to be inserted;
    // INSEREDADOSAUTOMATICOS later turns it to S.
    EXPECT_EQ(one("SELECT CONCAT(c000nome_, '|', c000cep_, '|', c000esta_, '|', c000op12_, '|', c000op15_, '|', c000asco_) AS v "
                  "FROM arq000"),
              "PADARIA DO OURO LTDA|80010000|PR|1|1|N");
    EXPECT_EQ(one("SELECT arq000 AS v FROM sequencial_m"), "0001");
    // Company 0001, series 1 and the number 000000000 run together. The number in use was left
    // alone in the form, so the numbering starts from zero.
    EXPECT_EQ(one("SELECT CONCAT(c044fili_, c044seri_, c044nume_) AS v FROM seq044"), "00011000000000");
    // The save also writes the company to a DBF file in the data folder, the local list that the
    // recovery looks into. One row with this CNPJ must be there.
    auto local = velq::DbfTable::read(home_->path() / "data" / "arq000.dbf", nullptr);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_EQ(velq::utf8::trim(local->value(0, "c000cnpj_").toString()), "11222333000181");
}

// An issuing company on file with its counters, numbering "000000123" in series 1 and no logo.
class CompanyOnFileTest : public CompanyTest {
protected:
    // Fills the fields that addCompany leaves out, so that the form can be saved without typing
    // them. The logo path stays empty, and so each Gravar that finds no problem first asks about
    // the logo: the scripted answers below begin with that one.
    void SetUp() override {
        CompanyTest::SetUp();
        addCompany("0001", "11222333000181", curitiba);
        exec("UPDATE arq000 SET c000ende_ = 'RUA XV', c000bair_ = 'CENTRO', c000cep_ = '80010000', c000fone_ = '41999998888', "
             "c000insc_ = 'ISENTO', c000op15_ = '1', c000dir1_ = ''");
        exec("INSERT INTO sequencial_m (arq000) VALUES ('0001')");
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000123')");
        oSistema->cFilial_ = "0001";
    }
    // Gives the numbering of company 0001 as series:number pairs, ordered by series and joined by
    // commas, for example "1:000000123,2:000000005". A row lost, added or changed shows in the one
    // text.
    std::string numbering() {
        return one("SELECT GROUP_CONCAT(CONCAT(c044seri_, ':', c044nume_) ORDER BY c044seri_) AS v FROM seq044 "
                   "WHERE c044fili_ = '0001'");
    }
    // The series in use and, after the bar, the one used before it: a change from 1 to 2 turns
    // "1|1" into "2|1", and going back gives "1|2".
    std::string seriesColumns() { return one("SELECT CONCAT(c000op12_, '|', c000op15_) AS v FROM arq000"); }
};

// The hint of the number field, which serves as its lookup key. It has to stay exactly as the form
// has it, spelling included, or the field is not found.
const char* const kNumberField =
    "Informe o número da nfe atualmente em uso, ou em caso de inicio do sistema o último número emitido em outros "
    "sistemas. A partir deste o sistema vai gerar o próximo número sequecialmente. Caso ainda não tenha emitido NFe, "
    "informe 0.";

// atol skips leading zeros and blanks and stops at the first character that is not a digit, so
// "000000123" gives 123. An empty field gives 0.
long numberShown(QWidget* form) { return std::atol(textIn(form, kNumberField).c_str()); }

// One run after the other on the same company: the number in use is frozen, 0 or the same number
// pass; a series change asks first, starts its own numbering and keeps the previous series; going
// back to a series used before keeps its row and its number.
TEST_F(CompanyOnFileTest, SeriesChangesAndTheFrozenNumber) {
    // The runs share one database and each starts from what the run before it left behind. They
    // can't be reordered, and a run added in the middle changes the expected values of those after
    // it.
    struct Run {
        const char* name;
        std::string series, number;   // typed; an empty number is left as shown
        std::deque<int> answers;      // the logo question, then the series question
        // The number that the form shows before anything is typed, which belongs to the series
        // then in use: 0 right after the change to series 2, and 5 once that number has been
        // saved.
        long shownAtOpen;
        bool saved;
        std::string message, numbering, seriesColumns;
    };
    // Series 1 stands at 123, so 124 is refused, while 0 and an untouched field keep it. The
    // change to series 2 creates its row at 0, where 5 is accepted once, and after that 7 is
    // refused. Going back to series 1 finds its 123 again, so 99 is refused, and the row of series
    // 2 keeps its 5.
    const Run runs[] = {
        {"another number in use", "1", "124", {1}, 123, false, "O número sequencial da NFe em uso não pode ser alterado!",
         "1:000000123", "1|1"},
        {"zero keeps the number", "1", "0", {1}, 123, true, "Dados gravados!", "1:000000123", "1|1"},
        {"the same number", "1", "", {1}, 123, true, "Dados gravados!", "1:000000123", "1|1"},
        {"a series change refused", "2", "", {1, 2}, 123, false, "", "1:000000123", "1|1"},
        {"a series change", "2", "", {1, 1}, 123, true, "Dados gravados!", "1:000000123,2:000000000", "2|1"},
        // nothing issued in it yet: the last number of another system is taken, once
        {"the new series' first number", "2", "5", {1}, 0, true, "Dados gravados!", "1:000000123,2:000000005", "2|1"},
        {"then it is frozen too", "2", "7", {1}, 5, false, "O número sequencial da NFe em uso não pode ser alterado!",
         "1:000000123,2:000000005", "2|1"},
        {"back to the first series", "1", "", {1, 1}, 5, true, "Dados gravados!", "1:000000123,2:000000005", "1|2"},
        {"its number is still frozen", "1", "99", {1}, 123, false,
         "O número sequencial da NFe em uso não pode ser alterado!", "1:000000123,2:000000005", "1|2"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        notes->shown.clear();
        notes->answers = r.answers;
        long shown = -1;
        bool seriesAsked = false;
        onNextModal([&](QWidget* form) {
            form->findChild<QTabWidget*>()->setCurrentIndex(1);
            shown = numberShown(form);
            type(form, "Série da NF-e em uso.", r.series);
            if (!r.number.empty()) type(form, kNumberField, r.number);
            buttonNamed(form, "Gravar")->click();
            seriesAsked = notes->saw("Gostaria de trocar a série da NFe e reiniciar a numeração?", "ask");
            if (form->isVisible()) buttonNamed(form, "Fechar")->click();   // refused: the form stayed open
        });
        std::string out;
        bool recovered = false;
        EXPECT_EQ(CADASTROEMPRESAFORM("0001", out, recovered), r.saved);
        EXPECT_EQ(shown, r.shownAtOpen);
        // The second scripted answer is there for the series question. A run with two answers must
        // see the question, and a run with one must not.
        EXPECT_EQ(seriesAsked, r.answers.size() == 2);
        if (!r.message.empty()) {
            EXPECT_TRUE(notes->saw(r.message, "message")) << lastMessage();
        }
        if (!r.saved) {
            // A refused save may not report success, even when no message of its own is expected,
            // as with Não to the series change.
            EXPECT_FALSE(notes->saw("Dados gravados!", "message"));
        }
        EXPECT_EQ(numbering(), r.numbering);
        EXPECT_EQ(seriesColumns(), r.seriesColumns);
    }
    // Saving a company that is already on file writes no second counter row, however many times it
    // is done.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM sequencial_m"), "1");
    // the settings follow the series in use
    EXPECT_EQ(velq::utf8::trim(oSistema->cSerieNF_), "1");
}

// A CNPJ whose check digits are wrong is said as the field is left, the keyboard staying in the field
// with the text as typed; at Gravar every problem of the form is shown before any question, and
// the logo question comes only for a form with nothing else to mend.
TEST_F(CompanyOnFileTest, AWrongCnpjIsSaidAsItIsLeftAndTheProblemsComeBeforeAnyQuestion) {
    // Both texts are used several times below: the hint that finds the field, and the message
    // shown when its check digits are wrong.
    const char* cnpjField = "C.N.P.J. da empresa.";
    const char* wrong = "O C.N.P.J. informado é inválido !";
    struct Leave {
        const char* name;
        const char* typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool refused;
        const char* shown;   // the field's text after it
    };
    // The digits are typed bare and shown with the mask, so 12345678000100 reads
    // 12.345.678/0001-00. Thirteen digits are refused as well and stay as typed. An empty field
    // may be left: its text is just the separators of the mask.
    const Leave leaves[] = {
        {"wrong check digits, Enter", "12345678000100", Qt::Key_Return, Qt::NoModifier, true, "12.345.678/0001-00"},
        {"wrong check digits, Tab", "12345678000100", Qt::Key_Tab, Qt::NoModifier, true, "12.345.678/0001-00"},
        {"wrong check digits, Shift+Tab", "12345678000100", Qt::Key_Backtab, Qt::ShiftModifier, true,
         "12.345.678/0001-00"},
        {"too few digits", "1122233300018", Qt::Key_Return, Qt::NoModifier, true, "11.222.333/0001-8"},
        {"sound check digits", "45723174000110", Qt::Key_Return, Qt::NoModifier, false, "45.723.174/0001-10"},
        {"empty (Gravar says it must be typed)", "", Qt::Key_Return, Qt::NoModifier, false, ".   .   /    -"},
    };
    bool checked = false;
    for (const auto& l : leaves) {
        SCOPED_TRACE(l.name);
        notes->shown.clear();
        onNextModal([&](QWidget* form) {
            if (!checked) velq::test::checkWindow(form);
            checked = true;
            auto* f = field(form, cnpjField);
            ASSERT_TRUE(f);
            // The text is replaced but the field is not left yet, so that the key sent on the next
            // line is what takes the keyboard out and sets off the check. Shift+Tab must be caught
            // like Tab and Enter.
            velq::test::retype(f, l.typed);
            QTest::keyClick(f, l.key, l.modifiers);
            QApplication::processEvents();
            EXPECT_EQ(notes->saw(wrong, "message"), l.refused) << lastMessage();
            // Exactly one message for each refused leave. A check that ran again when the focus
            // was put back into the field would show the text twice.
            EXPECT_EQ(notes->count("message"), l.refused ? 1u : 0u);
            // Compares two truths: when the CNPJ is refused the keyboard must still be in the
            // field, and when it is accepted it must have moved on.
            EXPECT_EQ(QApplication::focusWidget() == f, l.refused) << "the keyboard is not where it should be";
            EXPECT_EQ(textIn(form, cnpjField), l.shown);
            buttonNamed(form, "Fechar")->click();
        });
        std::string out;
        bool recovered = false;
        EXPECT_FALSE(CADASTROEMPRESAFORM("0001", out, recovered));
    }

    // Gravar with a wrong CNPJ, a short contact and no logo: both problems at once, no question
    const std::string before = one("SELECT CONCAT(c000cnpj_, '|', c000cont_) AS v FROM arq000");
    notes->shown.clear();
    notes->answers = {1, 1};
    // The flags start at the values that fail, asked at true and logoAsked at false, so the test
    // can't pass if the form never opens and the callback never sets them.
    bool asked = true, logoAsked = false;
    std::string problems, second;
    onNextModal([&](QWidget* form) {
        type(form, "Nome da pessoa de contato na empresa.", "Ana");
        type(form, cnpjField, "12345678000100");
        buttonNamed(form, "Gravar")->click();
        // Read before the notes are cleared for the second attempt. The two answers scripted above
        // must still be unused here, since the save after the mending needs them for the logo
        // question and the confirmation.
        asked = notes->count("ask") > 0;
        problems = notes->count("memo") ? notes->shown.back().text : std::string();
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(textIn(form, cnpjField), "12.345.678/0001-00");   // the text stays for mending
        // mended: only now the logo question, and the save
        notes->shown.clear();
        type(form, cnpjField, "45723174000110");
        type(form, "Nome da pessoa de contato na empresa.", "Joana");
        buttonNamed(form, "Gravar")->click();
        logoAsked = notes->saw("A imagem da logomarca não foi definida!", "ask");
        second = lastMessage();
        if (form->isVisible()) buttonNamed(form, "Fechar")->click();
    });
    std::string out;
    bool recovered = false;
    EXPECT_TRUE(CADASTROEMPRESAFORM("0001", out, recovered));
    EXPECT_FALSE(asked) << "a question came before the form's problems were shown";
    EXPECT_EQ(problems, "O C.N.P.J. informado é inválido !\r\nO nome do contato na empresa deve ser informado!\r\n");
    EXPECT_TRUE(logoAsked);
    EXPECT_EQ(second, "Dados gravados!");
    EXPECT_NE(before, one("SELECT CONCAT(c000cnpj_, '|', c000cont_) AS v FROM arq000"));
    // The CNPJ is stored as bare digits, without the mask, and the contact in capitals.
    EXPECT_EQ(one("SELECT CONCAT(c000cnpj_, '|', c000cont_) AS v FROM arq000"), "45723174000110|JOANA");
}

// The clerk's keys after the city: Enter, the number, Enter, Enter, the phone, Enter ... go from
// field to field past the city's and the CNPJ's search buttons and open no register; a city picked
// with F3 sends the keyboard on to the number as well.
TEST_F(CompanyOnFileTest, EnterTypedThroughTheFormNeverOpensAPicker) {
    const char* city = "Código da cidade da empresa. F3=Procurar";
    struct Step {
        const char* typed;   // then Enter
        const char* next;    // the field that has the keyboard after it
    };
    // The walk starts in the city field. An empty text means that Enter alone is pressed on what
    // the field already holds; the CNPJ on file is valid, so it can be passed that way.
    const Step steps[] = {{"", "Número do endereço."},
                          {"100", "Complemento do endereço."},
                          {"", "Telefone da empresa."},
                          {"1133334444", "C.N.P.J. da empresa."},
                          {"", "Inscrição estadual da empresa."}};
    std::vector<std::string> reached, opened;
    std::string cityAfter, afterF3, pickedCity;
    onNextModal([&](QWidget* form) {
        // The guard notes the windows that open while the keys are typed. It is made with new so
        // that it can be deleted halfway through: the register opened later with F3 is wanted and
        // must not be counted. What it has noted is copied before that.
        velq::test::StrayWindowGuard* guard = new velq::test::StrayWindowGuard(form);
        auto* field = velq::test::fieldWithMessage(form, city);
        ASSERT_TRUE(field);
        // QApplication::focusWidget() answers for the active window only, so the form is made
        // active before the keys are sent to whatever has the focus.
        QApplication::setActiveWindow(form);
        field->setFocus();
        QApplication::processEvents();
        for (const auto& s : steps) {
            // The keys go to the widget that has the keyboard at that moment, not to a field
            // looked up by name. A wrong hop thus carries on like it would for a clerk and shows
            // in the list of fields reached.
            QWidget* at = QApplication::focusWidget();
            if (*s.typed) QTest::keyClicks(at, s.typed);
            QTest::keyClick(at, Qt::Key_Return);
            velq::test::settleFocus();
            QWidget* now = QApplication::focusWidget();
            reached.push_back(now ? now->property("velqMsg").toString().toStdString() : std::string("<none>"));
        }
        opened = guard->opened();
        delete guard;
        cityAfter = textIn(form, city);
        // F3 on the city and the first row of the register chosen
        onNextModal([&](QWidget* top) {
            search(top, "londrina");
            velq::test::settleFocus();
            buttonNamed(top, "Selecionar")->click();
        });
        // The walk ended in the state registration field, so the keyboard is put back in the city
        // before F3 is pressed. The callback for the register was registered first, as the key
        // opens it at once.
        field->setFocus();
        QApplication::processEvents();
        QTest::keyClick(field, Qt::Key_F3);
        velq::test::settleFocus();
        QWidget* now = QApplication::focusWidget();
        afterF3 = now ? now->property("velqMsg").toString().toStdString() : std::string("<none>");
        pickedCity = textIn(form, city);
        buttonNamed(form, "Fechar")->click();
    });
    std::string out;
    bool recovered = false;
    CADASTROEMPRESAFORM("0001", out, recovered);
    std::vector<std::string> expected;
    for (const auto& s : steps) expected.push_back(s.next);
    EXPECT_EQ(reached, expected);
    // The text after the check is evaluated only if the check fails, and then the list has at
    // least one entry, so front() is never called on an empty one.
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_EQ(cityAfter, curitiba);
    EXPECT_EQ(afterF3, "Número do endereço.");
    // Londrina was chosen, so the code in the field must differ from that of Curitiba, which the
    // company had. Without this a picker that returned nothing would go unnoticed.
    EXPECT_NE(pickedCity, curitiba);
}

// A save the database refuses rolls back as a whole, adds nothing to the local list and keeps the
// input in the form; a second Gravar, once the cause is gone, writes it.
TEST_F(CompanyTest, AFailedSaveChangesNothingAndKeepsTheInput) {
    oSistema->cFilial_ = "    ";
    // Joins the server's checksums of the three tables that the save of a new company writes. Two
    // equal texts, taken before and after, mean that no row was added, changed or left behind.
    auto checksums = [&] {
        std::string all;
        for (const char* t : {"arq000", "sequencial_m", "seq044"}) {
            auto d = ZtSqlData::New(std::string("CHECKSUM TABLE ") + t);
            all += d->Fld("Checksum").toString() + ";";
        }
        return all;
    };
    // The local list may not exist yet on a new installation, so it is the existence of the file
    // that is compared before and after the refused save.
    const fs::path local = home_->path() / "data" / "arq000.dbf";
    const bool localBefore = fs::exists(local);
    const std::string before = checksums();
    // Makes the database itself refuse the numbering row of series 9, which the form has no reason
    // to reject. The failure then comes in the middle of the save, and what was written to the
    // other tables has to be rolled back with it.
    exec("ALTER TABLE seq044 ADD CONSTRAINT sem_serie_9 CHECK (c044seri_ <> '9')");
    bool refusedThenKept = false;
    onNextModal([&](QWidget* form) {
        type(form, "Razão social da empresa.", "Padaria do Ouro Ltda");
        notes->answers = {2};   // no postal-code lookup
        type(form, "Cep da empresa.", "80010000");
        type(form, "Endereço da empresa.", "Rua XV");
        type(form, "Bairro da empresa.", "Centro");
        type(form, "Código da cidade da empresa. F3=Procurar", curitiba);
        type(form, "Número do endereço.", "10");
        type(form, "Telefone da empresa.", "41999998888");
        type(form, "C.N.P.J. da empresa.", "11222333000181");
        type(form, "Inscrição estadual da empresa.", "ISENTO");
        type(form, "Email de contato e recuperação em caso de perda de dados ou re-instalação do aplicativo.", "a@b.com.br");
        type(form, "Nome da pessoa de contato na empresa.", "Joana");
        form->findChild<QTabWidget*>()->setCurrentIndex(1);
        type(form, "Série da NF-e em uso.", "9");
        notes->answers = {1, 1};   // the logo later; the data are right
        buttonNamed(form, "Gravar")->click();
        // Worked out while the form is still open: the form must be visible, the refusal shown,
        // and a field from each of the two pages must still hold its text.
        refusedThenKept = form->isVisible() && notes->saw("Não foi possível gravar os dados da empresa emitente!", "message") &&
                          textIn(form, "Razão social da empresa.") == "PADARIA DO OURO LTDA" &&
                          textIn(form, "Série da NF-e em uso.") == "9";
        EXPECT_EQ(checksums(), before);
        EXPECT_EQ(fs::exists(local), localBefore);
        // With the constraint gone the same input must go through. Nothing is typed again before
        // the second Gravar.
        exec("ALTER TABLE seq044 DROP CONSTRAINT sem_serie_9");
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
        if (form->isVisible()) buttonNamed(form, "Fechar")->click();
    });
    std::string out;
    bool recovered = false;
    EXPECT_TRUE(CADASTROEMPRESAFORM("0", out, recovered));
    EXPECT_TRUE(refusedThenKept);
    // The company gets the code 0001, so the refused attempt used up no number.
    EXPECT_EQ(out, "0001");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq000"), "1");
    EXPECT_EQ(one("SELECT CONCAT(c044fili_, c044seri_, c044nume_) AS v FROM seq044"), "00019000000000");
    auto list = velq::DbfTable::read(local, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
}

TEST_F(CompanyTest, DefaultDataInOneTransaction) {
    addCompany("0001", "11222333000181", curitiba);
    // addCompany marks the default data as already inserted, so the mark is set back to N before
    // the function is run.
    exec("UPDATE arq000 SET c000asco_ = 'N'");
    exec("DELETE FROM arq071p");   // a default list of this test's own
    exec("INSERT INTO arq071p (c071codi_, c071masc_, c071desc_) VALUES ('000001', '5.102', 'VENDA D''OURO'), "
         "('000002', '6.102', 'VENDA FORA')");
    // The example observation is refused by this constraint, so the insert fails partway. The
    // checks after the call expect the mark still at N and no natures or payment conditions left
    // behind.
    exec("ALTER TABLE arq244 ADD CONSTRAINT sem_exemplo CHECK (c244nome_ <> 'EXEMPLO DE OBSERVAÇÃO ADICIONAL')");
    EXPECT_FALSE(INSEREDADOSAUTOMATICOS("0001"));
    EXPECT_EQ(one("SELECT c000asco_ AS v FROM arq000"), "N");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq071"), "0");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046"), "0");
    exec("ALTER TABLE arq244 DROP CONSTRAINT sem_exemplo");
    ASSERT_TRUE(INSEREDADOSAUTOMATICOS("0001"));
    EXPECT_EQ(one("SELECT c000asco_ AS v FROM arq000"), "S");
    EXPECT_EQ(one("SELECT GROUP_CONCAT(c071desc_ ORDER BY c071codi_) AS v FROM arq071 WHERE c071fili_ = '0001'"),
              "VENDA D'OURO,VENDA FORA");
    // Four payment conditions are created, and the flag after the code is S for the first one and
    // N for the other three.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c046codi_, c046nger_) ORDER BY c046codi_) AS v FROM arq046"),
              "000001S,000002N,000003N,000004N");
    // Each entry reads code and instalment, days, percentage. Condition 000004 is split into two
    // halves at 28 and 56 days, 000002 and 000003 have one instalment of 100 percent, and 000001
    // has no instalment rows.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c046codi_, c046parc_, '-', c046dias_, '-', CAST(c046perc_ AS UNSIGNED)) ORDER BY c046codi_, "
                  "c046parc_) AS v FROM arq046b"),
              "000002001-28-100,000003001-30-100,000004001-28-50,000004002-56-50");
    EXPECT_EQ(one("SELECT c244desc_ AS v FROM arq244"), "Esta nota foi emitida dentro da legislação em vigor.");
    // The company's counters must stand at the last code of each table, four conditions, two
    // natures and one observation, so that the next record typed by the user doesn't collide with
    // a copied one.
    EXPECT_EQ(one("SELECT CONCAT(arq046, arq071, arq244) AS v FROM sequencial_m WHERE arq000 = '0001'"), "000004000002000001");
}

// A new company's default data give it the natures, and its CFOP picker lists those of the
// operation and destination it is opened for.
TEST_F(CompanyTest, ANewCompanysNaturePickerListsTheDefaultNatures) {
    addCompany("0001", "11222333000181", curitiba);
    ASSERT_TRUE(INSEREDADOSAUTOMATICOS("0001"));
    oSistema->cFilial_ = "0001";
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq071 WHERE c071fili_ = '0001'"), std::to_string(referenceNatures().size()));
    struct Case {
        int dest, op;
        const char* first;   // the lowest CFOP listed
        char digit;          // the first digit of every CFOP listed
    };
    // The first digit of a CFOP tells direction and destination. With operation 1, an exit,
    // destinations 1, 2 and 3 give 5, 6 and 7; with operation 2, an entry, destinations 1 and 2
    // give 1 and 2.
    const Case cases[] = {{1, 1, "5.101", '5'}, {2, 1, "6.101", '6'}, {3, 1, "7.101", '7'}, {1, 2, "1.201", '1'}, {2, 2, "2.201", '2'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<std::string> listed;
        onNextModal([&](QWidget* top) {
            search(top, "");
            listed = column(top, 1);
            // the first row is taken
            buttonNamed(top, "Selecionar")->click();
        });
        // Six blanks are no code on file, so the picker opens. The list is ordered by CFOP, and
        // Selecionar without moving takes its first row, which is then looked up by the code
        // returned.
        const std::string chosen = SELE071(std::string(6, ' '), c.dest, 114, c.op);
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front(), c.first);
        for (const auto& cfop : listed) EXPECT_EQ(cfop.substr(0, 1), std::string(1, c.digit)) << cfop;
        EXPECT_EQ(one("SELECT c071masc_ AS v FROM arq071 WHERE c071fili_ = '0001' AND c071codi_ = '" + chosen + "'"), c.first);
    }
    // the company's own counter goes on after the copied natures
    EXPECT_EQ(one("SELECT arq071 AS v FROM sequencial_m WHERE arq000 = '0001'"),
              one("SELECT MAX(c071codi_) AS v FROM arq071 WHERE c071fili_ = '0001'"));
}

// ---- recovery ----

std::string sha256sum(const std::string& text) {
    // The digest comes from the system's own tool, independent of the program's code. printf %s
    // adds no newline, which would change the result. The text is put between single quotes and so
    // must not contain one. Of the output, the first 64 characters are the digest; the rest is the
    // tool's file column.
    std::string cmd = "printf %s '" + text + "' | sha256sum";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out.substr(0, 64);
}

TEST_F(CompanyTest, RecoveryMailsACodeAndRestoresTheCompany) {
    addCompany("0004", "11222333000181", curitiba);
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
    velq::InstallSettings::set("mail/port", std::to_string(stub.port()));
    velq::InstallSettings::set("mail/sender", "recuperacao@velquin.test");
    velq::InstallSettings::set("mail/user", "conta@velquin.test");
    velq::InstallSettings::setSecret("mail/password", "s3gr3d0");

    // refusals before any mail
    struct Refusal {
        const char* name;
        std::string cnpj, email, contact, shown;
    };
    // Each row gets further than the one above: no CNPJ, one not on file, no e-mail, a contact
    // that doesn't match, and then correct data stopped by the missing mail host. The contact in
    // lower case in the last row has to pass for that message to appear.
    const Refusal refusals[] = {
        {"no CNPJ", "", "x", "y", "É necessário informar o CNPJ do emitente para recuperação !"},
        {"unknown CNPJ", "45723174000110", "x", "y", "O CNPJ informado (45.723.174/0001-10) não consta na base de dados !"},
        {"no e-mail", "11222333000181", " ", "MARIA", "É necessário informar o e-mail de contato do emitente"},
        {"wrong contact", "11222333000181", "contato@padaria.com.br", "JOANA", "Suas credenciais cadastradas não correspondem"},
        {"no mail account", "11222333000181", "contato@padaria.com.br", "maria", "A conta de envio de e-mail não está configurada"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        notes->shown.clear();
        EXPECT_FALSE(STARTSENDKEY(r.cnpj, r.email, r.contact));
        EXPECT_NE(lastMessage().find(r.shown), std::string::npos) << lastMessage();
    }
    // None of the refusals may even connect to the mail server. Only now is the host set, which
    // completes the account.
    EXPECT_EQ(stub.connections(), 0);
    velq::InstallSettings::set("mail/host", "127.0.0.1");

    // e-mail and contact match whatever their case and blanks
    ASSERT_TRUE(STARTSENDKEY("11.222.333/0001-81", "  CONTATO@padaria.com.br ", " Maria ")) << lastMessage();
    auto mails = stub.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].overTls);   // the account's password never goes in the clear
    EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"contato@padaria.com.br"}));
    // The mail is taken apart by Python's parser and not by the program's own code, so an error
    // made in building the mail can't be hidden by the same error in reading it.
    auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails[0].data));
    EXPECT_EQ(parsed["headers"]["subject"][0], "Código de Recuperação");
    const std::string body = velq::base64Decode(parsed["parts"][0]["body"].get<std::string>()).value_or("");
    std::smatch m;
    // Takes the code out of the sentence in the mail: six digits or capitals with a blank after
    // them, so a longer code would not match. A body that can't be decoded was turned into an
    // empty string above and fails here.
    ASSERT_TRUE(std::regex_search(body, m, std::regex("aplicativo: \\s*([0-9A-Z]{6})\\s"))) << body;
    const std::string code = m[1];
    EXPECT_NE(body.find("Prezado cliente PADARIA D'OURO LTDA."), std::string::npos);
    const std::string kept = one("SELECT c000chav_ AS v FROM arq000");
    EXPECT_EQ(kept.rfind("r1:", 0), 0u) << kept;   // salted, never the bare digest
    EXPECT_EQ(kept.find(sha256sum(code)), std::string::npos);

    notes->shown.clear();
    // The wrong code is a fixed one, swapped for another in the rare case that the mailed code is
    // the same, so it is wrong on every run.
    EXPECT_FALSE(STARTRECOVERY("11222333000181", code == "AAAAAA" ? "BBBBBB" : "AAAAAA"));
    EXPECT_EQ(lastMessage(), "O código de recuperação não confere !");
    ASSERT_TRUE(STARTRECOVERY("11222333000181", code));   // a retry with the right code
    EXPECT_EQ(lastRecoveredCompany(), "0004");
    auto local = velq::DbfTable::read(home_->path() / "data" / "arq000.dbf", nullptr);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_EQ(velq::utf8::trim(local->value(0, "c000codi_").toString()), "0004");
    // now in the local list: refused before any mail
    EXPECT_FALSE(STARTSENDKEY("11222333000181", "contato@padaria.com.br", "maria"));
    // The recovery put the company in the local list, and a company found there has nothing to
    // recover. The message count after this shows that the second request sent no mail.
    EXPECT_NE(lastMessage().find("não necessita recuperar"), std::string::npos);
    EXPECT_EQ(stub.messages().size(), 1u);
}

// ---- the mailed code's limits ----

class RecoveryCodeTest : public velq::test::DbTest {
protected:
    // Builds less than GeoTest does: just the table arq000 from the program's schema with one
    // company in it, and no reference rows. The mail account is complete from the start, since
    // each test here begins by having a code sent.
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFolder_ = home_->path().string() + "/";
        oSistema->EXENAME = "Velquin";
        ASSERT_TRUE(ZTDBCREATE("arq000", ztTable("arq000")->columns));
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000nome_, c000cnpj_, c000emai_, c000cont_) VALUES "
                              "('0004', 'PADARIA D''OURO LTDA', '11222333000181', 'contato@padaria.com.br', 'MARIA')"));
        stub = std::make_unique<velq::test::SmtpStub>(velq::test::SmtpStub::Mode::StartTls);
        velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
        velq::InstallSettings::set("mail/host", "127.0.0.1");
        velq::InstallSettings::set("mail/port", std::to_string(stub->port()));
        velq::InstallSettings::set("mail/sender", "recuperacao@velquin.test");
        velq::InstallSettings::set("mail/user", "conta@velquin.test");
        velq::InstallSettings::setSecret("mail/password", "s3gr3d0");
    }
    void TearDown() override {
        stub.reset();
        DbTest::TearDown();
    }
    // A new code mailed to the contact: the code the stand-in received.
    std::string sendCode() {
        // The error_code form of remove doesn't throw when the file is missing, which is the case
        // at the first call.
        std::error_code ec;
        fs::remove(home_->path() / "data" / "arq000.dbf", ec);   // the company lost from the local list
        const size_t before = stub->messages().size();
        if (!STARTSENDKEY("11222333000181", "contato@padaria.com.br", "maria")) return {};
        auto mails = stub->messages();
        if (mails.size() != before + 1) return {};
        auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails.back().data));
        const std::string body = velq::base64Decode(parsed["parts"][0]["body"].get<std::string>()).value_or("");
        std::smatch m;
        return std::regex_search(body, m, std::regex("aplicativo: \\s*([0-9A-Z]{6})\\s")) ? std::string(m[1]) : std::string();
    }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // Counts the companies in the local list; 0 also when the file does not exist, which is how it
    // stands after sendCode.
    size_t localCompanies() {
        auto t = velq::DbfTable::read(home_->path() / "data" / "arq000.dbf", nullptr);
        return t ? t->size() : 0;
    }
    std::string stored() { return one("SELECT c000chav_ AS v FROM arq000"); }
    // The stored code as if it had been sent the given number of seconds ago.
    void sentAgo(long long seconds) {
        std::string s = stored();
        // The stored text is split by colons: "r1", the time of sending in seconds, the count of
        // wrong attempts, and the rest. What lies between the first two colons is replaced by the
        // present time less the given seconds, and the other parts stay, so the code itself
        // remains valid.
        const size_t a = s.find(':') + 1, b = s.find(':', a);
        s.replace(a, b - a, std::to_string(static_cast<long long>(std::time(nullptr)) - seconds));
        ASSERT_TRUE(ZTEXECSQL("UPDATE arq000 SET c000chav_ = '" + s + "'"));
    }
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
    std::unique_ptr<velq::test::SmtpStub> stub;
};

TEST_F(RecoveryCodeTest, FiveWrongCodesThirtyMinutesAndOneUse) {
    struct Case {
        const char* name;
        int wrongFirst;         // wrong codes typed before the right one
        long long sentAgo;      // seconds since the mail (-1: just sent)
        bool used;              // the right code was used once already
        bool restored;
        const char* message;    // the last message shown (a part of it)
    };
    // The cases lie on both sides of each limit. Four wrong codes still leave the right one usable
    // and five do not; 29 minutes are 1740 seconds and 31 are 1860, around the limit of 1800.
    const Case cases[] = {
        {"the right code", 0, -1, false, true, "foi gravado com sucesso"},
        {"four wrong, then the right one", 4, -1, false, true, "foi gravado com sucesso"},
        {"five wrong: void, the right one too", 5, -1, false, false, "O código de recuperação não confere !"},
        {"six wrong", 6, -1, false, false, "O código de recuperação não confere !"},
        {"29 minutes after the mail", 0, 29 * 60, false, true, "foi gravado com sucesso"},
        {"31 minutes after the mail", 0, 31 * 60, false, false, "O código de recuperação expirou."},
        {"used once already", 0, -1, true, false, "O código de recuperação não confere !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new code is sent for each case. It replaces what the case before left in the row, a
        // spent, voided or expired code with its count, and sendCode also clears the local list.
        const std::string code = sendCode();
        ASSERT_EQ(code.size(), 6u) << lastMessage();
        if (c.sentAgo >= 0) sentAgo(c.sentAgo);
        const std::string wrong = code == "AAAAAA" ? "BBBBBB" : "AAAAAA";
        for (int i = 1; i <= c.wrongFirst; ++i) {
            notes->shown.clear();
            EXPECT_FALSE(STARTRECOVERY("11222333000181", wrong));
            // rfind with position 0 tests whether the message starts with the text; the fifth
            // message goes on with the news that the code is void.
            EXPECT_EQ(lastMessage().rfind("O código de recuperação não confere !", 0), 0u) << lastMessage();
            // the fifth wrong code says the code is void
            EXPECT_EQ(lastMessage().find("anulado") != std::string::npos, i == 5) << i << ": " << lastMessage();
        }
        if (c.used) {
            // The first use must succeed, and it writes the company to the local list. The file is
            // removed again so that the second use is refused because of the code, and so that the
            // count at the end of the loop is 0.
            ASSERT_TRUE(STARTRECOVERY("11222333000181", code));
            std::error_code ec;
            fs::remove(home_->path() / "data" / "arq000.dbf", ec);
        }
        notes->shown.clear();
        EXPECT_EQ(STARTRECOVERY("11222333000181", code), c.restored);
        EXPECT_NE(lastMessage().find(c.message), std::string::npos) << lastMessage();
        EXPECT_EQ(localCompanies(), c.restored ? 1u : 0u);
    }
}

// Two workstations type a code for the same company at once: A's wrong codes are counted between
// B's read of the stored code and B's write. B's right code is still taken and never counted; a
// count that reached the limit says the code was voided.
TEST_F(RecoveryCodeTest, TwoWorkstationsTypingAtOnce) {
    const std::string code = sendCode();
    ASSERT_EQ(code.size(), 6u) << lastMessage();
    const std::string wrong = code == "AAAAAA" ? "BBBBBB" : "AAAAAA";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(STARTRECOVERY("11222333000181", wrong));
    // what A's fourth wrong code writes: the stored code with one more attempt counted
    std::string countedByA = stored();
    // Three wrong codes have been counted, so the stored text holds ":3:". The colons on both
    // sides keep the match to the counter field, and a 3 inside the time or the salt is not
    // touched.
    const size_t at = countedByA.find(":3:");
    ASSERT_NE(at, std::string::npos) << countedByA;
    countedByA.replace(at, 3, ":4:");

    // A's session writes its count and holds the row until B's write waits for it, then commits
    std::promise<bool> heldPromise;
    auto held = heldPromise.get_future();
    bool bWaited = false;
    std::thread a([&] {
        std::string error;
        // A second connection to the same database is needed, because a session never waits for a
        // row lock of its own. The transaction stays open after the update and so keeps the row
        // locked.
        auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
        bool ok = other && other->Execute("START TRANSACTION") &&
                  other->Execute("UPDATE arq000 SET c000chav_ = '" + countedByA + "' WHERE c000cnpj_ = '11222333000181'");
        // Set whether or not the update worked, so that the main thread waiting for it is always
        // released and can report the failure.
        heldPromise.set_value(ok);
        // the server's table of transactions is refreshed only after 100 ms without a reader
        for (int waited = 0; ok && !bWaited && waited < velq::test::longWaitMs(); waited += 300) {
            // Looks every 300 ms whether a transaction is waiting for a lock, until one is seen or
            // the time limit is reached. In either case the loop ends and the row is released, so
            // B can't be held for good.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            auto rs = other->Query("SELECT COUNT(*) FROM information_schema.innodb_trx WHERE trx_state = 'LOCK WAIT'");
            // The count of waiting transactions is in row 1, column 0: rows are counted from 1
            // here and columns from 0.
            bWaited = rs && rs->LastRec() == 1 && std::atol(rs->raw(1, 0)) > 0;
        }
        if (other) {
            // The commit releases the row, and B's write goes on against a stored text that is no
            // longer the one B had read.
            other->Execute("COMMIT");
            other->Close();
        }
        // The MySQL client library keeps data for each thread that uses it, and a thread has to
        // give them back itself before it ends. It comes after the connection is closed.
        mysql_thread_end();
    });
    ASSERT_TRUE(held.get()) << "A's session did not write its count";
    notes->shown.clear();
    const bool restored = STARTRECOVERY("11222333000181", code);   // B: its write waits for A's row
    // The thread has ended once join returns, so bWaited can be read below without a lock.
    a.join();
    EXPECT_TRUE(bWaited) << "B's write never waited for A's count";
    EXPECT_TRUE(restored) << lastMessage();
    EXPECT_NE(lastMessage().find("foi gravado com sucesso"), std::string::npos) << lastMessage();
    EXPECT_EQ(stored(), "");   // used once
    EXPECT_EQ(localCompanies(), 1u);

    // A count two workstations took to the limit together, before either voided the code: the
    // next code typed, right or wrong, reads that the code was voided (not that it expired)
    for (const std::string& typed : {code, wrong}) {
        SCOPED_TRACE(typed == code ? "the right code" : "a wrong code");
        const std::string next = sendCode();
        ASSERT_EQ(next.size(), 6u) << lastMessage();
        std::string atLimit = stored();
        const size_t zero = atLimit.find(":0:");
        // A code just sent has no wrong attempts, so its text holds ":0:". Setting the count to 5
        // by hand gives a code that has reached the limit but was not voided yet.
        ASSERT_NE(zero, std::string::npos) << atLimit;
        atLimit.replace(zero, 3, ":5:");
        ASSERT_TRUE(ZTEXECSQL("UPDATE arq000 SET c000chav_ = '" + atLimit + "'"));
        notes->shown.clear();
        // The loop variable only tells which kind of code to type: for the first round the code
        // just mailed, which is next and not the old one, and for the second round the wrong one.
        EXPECT_FALSE(STARTRECOVERY("11222333000181", typed == code ? next : wrong));
        EXPECT_NE(lastMessage().find("O código foi anulado após 5 tentativas"), std::string::npos) << lastMessage();
        EXPECT_EQ(lastMessage().find("expirou"), std::string::npos) << lastMessage();
        // Typing either code empties the stored text, so the code is now void for good and not
        // merely refused this once.
        EXPECT_EQ(stored(), "");
    }
}

TEST_F(RecoveryCodeTest, TheCodeIsKeptSaltedAndStretched) {
    const std::string code = sendCode();
    ASSERT_EQ(code.size(), 6u);
    const std::string kept = stored();
    EXPECT_EQ(kept.rfind("r1:", 0), 0u) << kept;
    // The stored text may contain neither the code nor its plain digest, nor the first 16
    // characters of that digest, which would be enough to find a six-character code by trying.
    EXPECT_EQ(kept.find(code), std::string::npos);
    EXPECT_EQ(kept.find(recoveryDigest(code)), std::string::npos);
    EXPECT_EQ(kept.find(recoveryDigest(code).substr(0, 16)), std::string::npos);
    // the same code sent again is kept differently (a new salt)
    ZTEXECSQL("UPDATE arq000 SET c000chav_ = ''");
    std::string again;
    for (int i = 0; i < 3 && again.empty(); ++i) again = sendCode();
    EXPECT_NE(stored(), kept);
    // a damaged stored form is refused, never read as the code
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq000 SET c000chav_ = 'r1:x:0:AAAA:AAAA'"));
    // The time in this stored text is a letter and the rest is not a real salt and digest. It must
    // be refused without an error, even though the prefix is right.
    EXPECT_FALSE(STARTRECOVERY("11222333000181", again));
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq000 SET c000chav_ = '" + recoveryDigest(again) + "'"));
    EXPECT_FALSE(STARTRECOVERY("11222333000181", again));   // the bare digest of earlier builds
}

TEST(RecoveryCode, SixSymbolsEveryOneReachable) {
    std::string seen;
    // 400 codes give 2400 symbols. If the 36 symbols are equally likely, the chance that a given
    // one never turns up is (35/36) to the power of 2400, far below one in a billion, so the test
    // doesn't fail by chance.
    for (int i = 0; i < 400; ++i) {
        const std::string c = GERANEWKEY();
        ASSERT_EQ(c.size(), 6u);
        for (char ch : c) {
            ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) << c;
            if (seen.find(ch) == std::string::npos) seen += ch;
        }
    }
    // Ten digits and 26 letters make 36. Fewer would mean that some symbol can't be drawn.
    EXPECT_EQ(seen.size(), 36u);
    // Ties recoveryDigest to plain SHA-256 in hexadecimal, with the system's tool as the
    // reference. The searches for the digest in the stored text rely on that.
    EXPECT_EQ(recoveryDigest("ABC123"), sha256sum("ABC123"));
}

}  // namespace

int main(int argc, char** argv) {
    // Without a platform chosen by the caller the windows are drawn off screen, so the tests need
    // no display. Qt reads the variable when the application object is created, so it must be set
    // before that.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets can't be created without a QApplication, so it is made before the tests run and
    // lives until they have ended.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
