// The geography registers, the issuing-company register and its loading, the default data of a new
// company and the recovery, on the embedded database with the reference rows of a new installation;
// the windows are driven with QTest, the recovery mails through the SMTP stand-in.
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/ASSISTENTE.h"
#include "app/CONFIG01.h"
#include "app/CRIA.h"
#include "app/FISARQ01.h"
#include "app/FISARQ06.h"
#include "app/FISARQ07.h"
#include "app/PICKERS.h"
#include "app/TOOLS.h"
#include "data/reference.h"
#include "data/sql.h"
#include "platform/dbf.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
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

class GeoTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFolder_ = home_->path().string() + "/";
        CRIABANCONOVO();
        ASSERT_TRUE(ZTLOADREFERENCEROWS());
        notes->shown.clear();
    }
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
};

velq::ui::ZT_TGet* field(QWidget* top, const std::string& message) { return velq::test::fieldWithMessage(top, message); }
std::string textIn(QWidget* top, const std::string& message) { return velq::test::textOfField(top, message); }
void type(QWidget* top, const std::string& message, const std::string& text) { velq::test::typeInto(top, message, text); }

QAbstractItemView* gridOf(QWidget* top) { return top->findChild<QAbstractItemView*>(); }

std::vector<std::string> column(QWidget* top, int c) {
    std::vector<std::string> out;
    auto* m = gridOf(top)->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(velq::utf8::trim(m->index(r, c).data().toString().toStdString()));
    return out;
}

void search(QWidget* top, const std::string& text) {
    type(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.", text);
}

// ---- reference rows ----

TEST_F(GeoTest, ReferenceRowsOfANewDatabase) {
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq128"), "27");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq150"), "5570");
    EXPECT_EQ(one("SELECT COUNT(DISTINCT c150ibge_) AS v FROM arq150"), "5570");
    EXPECT_EQ(one("SELECT CONCAT(c151codi_, c151nome_, c151ibge_, c151bacen_) AS v FROM arq151"), "000001BRASIL10581058");
    EXPECT_EQ(one("SELECT CONCAT(c128nome_, '|', c128ibge_, '|', c128pais_, '|', c128icms_ + 0, '|', c128icmi_ + 0, '|', "
                  "c128afcp_ + 0) AS v FROM arq128 WHERE c128codi_ = 'SP'"),
              "SÃO PAULO|35|000001|12.000|17.000|2.000");
    EXPECT_EQ(one("SELECT c150ibge_ AS v FROM arq150 WHERE c150nome_ = 'ALTA FLORESTA D''OESTE' AND c150esta_ = 'RO'"), "1100015");
    EXPECT_EQ(one("SELECT arq150 AS v FROM sequencial"), "005570");
    EXPECT_EQ(one("SELECT arq151 AS v FROM sequencial"), "000001");
    // names repeat across states: the city is found by name and state
    EXPECT_EQ(RETCODMUNIBGE("BOM JESUS", "PI"), one("SELECT c150ibge_ AS v FROM arq150 WHERE c150nome_ = 'BOM JESUS' AND c150esta_ = 'PI'"));
    EXPECT_NE(RETCODMUNIBGE("BOM JESUS", "PI"), RETCODMUNIBGE("BOM JESUS", "RS"));
    // a database that has its rows keeps them
    exec("DELETE FROM arq150 WHERE c150esta_ = 'AC'");
    ASSERT_TRUE(ZTLOADREFERENCEROWS());
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq150 WHERE c150esta_ = 'AC'"), "0");
}

// ---- states ----

TEST_F(GeoTest, StateFormDefaultsChecksAndNoDelete) {
    bool formSeen = false;
    onNextModal([&](QWidget* top) {
        search(top, "paul");
        EXPECT_EQ(column(top, 0), (std::vector<std::string>{"SP"}));
        EXPECT_EQ(column(top, 2), (std::vector<std::string>{"12,00"}));
        keepPicture(top, "states_list");
        for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "states_list: " << p;
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Não é possível excluir o estado! ");
        onNextModal([&](QWidget* form) {
            formSeen = true;
            EXPECT_EQ(textIn(form, "Alíquota do ICMS nas operações interestaduais."), "12,00");
            EXPECT_EQ(textIn(form, "Alíquota do ICMS nas operações internas."), "17,00");
            EXPECT_EQ(textIn(form, "Alíquota adicional do Fundo de Combate à Pobreza."), "2,00");
            keepPicture(form, "states_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "states_form: " << p;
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
                    for (auto* l : form->findChildren<QLabel*>()) sawCountry = sawCountry || l->text().trimmed() == "BRASIL";
                    EXPECT_TRUE(sawCountry);
                }
                notes->shown.clear();
                buttonNamed(form, "Gravar")->click();
                velq::test::settleFocus();   // the focus moves on a short timer
                if (*s.refusal) {
                    EXPECT_EQ(lastMessage(), s.refusal);
                    EXPECT_EQ(QApplication::focusWidget(), field(form, s.focus));
                    EXPECT_TRUE(form->isVisible());
                } else {
                    EXPECT_EQ(lastMessage(), "Dados gravados!");
                }
            }
        });
        buttonNamed(top, "Incluir")->click();
        buttonNamed(top, "Fechar  ")->click();
    });
    FISARQ01();
    EXPECT_TRUE(formSeen);
    // (the apostrophe as the entry field hands it back)
    EXPECT_TRUE(std::regex_match(
        one("SELECT CONCAT(c128nome_, '|', c128pais_, '|', c128icmi_ + 0) AS v FROM arq128 WHERE c128codi_ = 'EX'"),
        std::regex("EXTERIOR D.OURO\\|000001\\|17\\.000")));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq128"), "28");
}

// ---- countries ----

TEST_F(GeoTest, CountryFormTakesFourCharactersAndIsNeverDeleted) {
    onNextModal([&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            EXPECT_EQ(textIn(form, "Código do país."), "000000");
            type(form, "Nome do país.", "Argentina");
            type(form, "Código IBGE do país, 4 dígitos.", "063912");
            EXPECT_EQ(textIn(form, "Código IBGE do país, 4 dígitos."), "0639");
            keepPicture(form, "countries_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "countries_form: " << p;
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        search(top, "");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"ARGENTINA", "BRASIL"}));
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Não é possível excluir o País! ");
        buttonNamed(top, "Fechar  ")->click();
    });
    FISARQ07();
    EXPECT_EQ(one("SELECT CONCAT(c151codi_, c151ibge_, c151bacen_) AS v FROM arq151 WHERE c151nome_ = 'ARGENTINA'"), "00000206390");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq151"), "2");
}

// ---- cities ----

TEST_F(GeoTest, CityDeleteIsRefusedWhileAnyCompanyUsesIt) {
    const std::string city = one("SELECT c150codi_ AS v FROM arq150 WHERE c150nome_ = 'ALTA FLORESTA D''OESTE'");
    struct Case {
        const char* name;
        std::string insert, undo;
    };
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
            search(top, "alta floresta d'");
            ASSERT_EQ(column(top, 0), (std::vector<std::string>{city}));
            notes->shown.clear();
            buttonNamed(top, "Excluir")->click();
            EXPECT_EQ(lastMessage(), "Não é possível excluir o município, violação de integridade! ");
            EXPECT_EQ(notes->count("ask"), 0u);
            exec(c.undo);
        }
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
    exec("UPDATE arq150 SET c150nfse_ = 'S' WHERE c150ibge_ IN ('3550308', '4106902')");
    onNextModal([&](QWidget* top) {
        // filled as it opens, ordered by name
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"CURITIBA", "SÃO PAULO"}));
        for (const char* b : {"Incluir", "Alterar", "Excluir", "Selecionar"}) EXPECT_EQ(buttonNamed(top, b), nullptr) << b;
        search(top, "SÃO");
        EXPECT_EQ(column(top, 1), (std::vector<std::string>{"SÃO PAULO"}));   // not the other SÃO ... cities
        keepPicture(top, "cities_nfse_list");
        for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "cities_nfse_list: " << p;
        buttonNamed(top, "Fechar  ")->click();
    });
    EXPECT_EQ(SELE150("000123", 13, true), "000123");
}

TEST_F(GeoTest, CityPickerTakesCodesOnFile) {
    EXPECT_EQ(SELE150("000001", 13), "000001");
    EXPECT_EQ(SELE128("SP", 13), "SP");
    onNextModal([&](QWidget* top) {
        search(top, "curitiba");
        velq::test::settleFocus();
        EXPECT_EQ(QApplication::focusWidget(), buttonNamed(top, "Selecionar"));
        buttonNamed(top, "Selecionar")->click();
    });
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
        const char* shown;   // in the grid's name column
    };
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
            QWidget* after = velq::test::includeByKeyboard(top, [&](QWidget* form) {
                for (const auto& [message, text] : c.fields) type(form, message, text);
            });
            EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
            EXPECT_EQ(after, gridOf(top)) << "the next key does not land in the grid";
            const auto names = column(top, 1);
            EXPECT_NE(std::find(names.begin(), names.end(), c.shown), names.end()) << c.shown;
            buttonNamed(top, "Fechar  ")->click();
        });
        c.entry();
    }
}

// Alterar on a row whose name has an apostrophe or accents, one field changed and Gravar: that
// column takes the new text and every other column stays byte for byte.
TEST_F(GeoTest, AnEditChangesOnlyItsColumn) {
    exec("UPDATE arq151 SET c151nome_ = 'BRASIL D''OESTE' WHERE c151codi_ = '000001'");
    struct Case {
        const char* name;
        std::function<std::string()> entry;
        const char* search;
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
        before.erase(c.column);
        after.erase(c.column);
        EXPECT_EQ(after, before);
    }
}

// ---- the company ----

class CompanyTest : public GeoTest {
protected:
    void SetUp() override {
        GeoTest::SetUp();
        curitiba = one("SELECT c150codi_ AS v FROM arq150 WHERE c150ibge_ = '4106902'");
    }
    void addCompany(const std::string& code, const std::string& cnpj, const std::string& city) {
        exec("INSERT INTO arq000 (c000codi_, c000nome_, c000fant_, c000cida_, c000esta_, c000cnpj_, c000op12_, c000emai_, "
             "c000cont_, c000asco_) VALUES ('" + code + "', 'PADARIA D''OURO LTDA', '', '" + city + "', 'PR', '" + cnpj +
             "', '1', 'Contato@Padaria.com.br', 'MARIA', 'S')");
    }
    std::string curitiba;
};

TEST_F(CompanyTest, LoadingRefusesAMissingCompanyOrCity) {
    addCompany("0001", "11222333000181", curitiba);
    addCompany("0002", "45723174000110", "999998");   // its city is not on file
    oSistema->cFilial_ = "0001";
    std::string done;
    ASSERT_TRUE(SETDATAEMPRESA(done));
    EXPECT_EQ(done, "S");
    EXPECT_EQ(oSistema->cRaza_, "PADARIA D'OURO LTDA");
    EXPECT_EQ(oSistema->cEmpresa_, "PADARIA D'OURO LTDA");   // no fantasy name
    EXPECT_EQ(oSistema->cCida_, "CURITIBA");
    EXPECT_EQ(oSistema->CCODMUNIBGE_, "4106902");
    EXPECT_EQ(oSistema->cCgc_, "11222333000181");
    for (const char* code : {"0002", "0007"}) {
        SCOPED_TRACE(code);
        notes->shown.clear();
        EXPECT_FALSE(SELECIONAEMITENTECODE(code) && std::string(code) == "0002");
        EXPECT_EQ(oSistema->cFilial_, "0001");   // the previous company stays current
        EXPECT_EQ(oSistema->cCgc_, "11222333000181");
        EXPECT_EQ(lastMessage(), "Emitente não encontrado no banco de dados ! ");
    }
    EXPECT_FALSE(SELECIONAEMITENTECODE("0000"));
    EXPECT_EQ(lastMessage(), "Não foi possível selecionar o emitente ! ");
    oSistema->cFilial_ = "0000";
    EXPECT_FALSE(SETDATAEMPRESA(done));
}

TEST_F(CompanyTest, CompanyPickerTakesCodesOnFileAndOpensTheRegisterOtherwise) {
    addCompany("0001", "11222333000181", curitiba);
    addCompany("0002", "45723174000110", curitiba);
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
    oSistema->cFilial_ = "    ";
    // the postal-code question: Não; then the logo question and the confirmation: Sim
    notes->answers = {2, 1, 1};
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
        EXPECT_EQ(textIn(form, "Nome fantasia da empresa."), "PADARIA DO OURO LTDA");
        type(form, "Cep da empresa.", "80010000");
        type(form, "Endereço da empresa.", "Rua XV");
        type(form, "Bairro da empresa.", "Centro");
        type(form, "Código da cidade da empresa. F3=Procurar", curitiba);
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
        EXPECT_EQ(notes->shown.back().text,
                  "O nome do contato na empresa deve ser informado!\r\nA série da Nfe deve ser preenchida!\r\n");
        type(form, "Nome da pessoa de contato na empresa.", "Anas");
        form->findChild<QTabWidget*>()->setCurrentIndex(1);
        type(form, "Série da NF-e em uso.", "1");
        keepPicture(form, "company_form_outros");
        for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "company_form_outros: " << p;
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
    });
    ASSERT_TRUE(CADASTROEMPRESAFORM("0", shown, recovered));
    velq::ui::setFileDialogHook({});
    EXPECT_EQ(shown, "0001");
    EXPECT_TRUE(notes->saw("Os dados informados estão conferidos e corretos? ", "ask"));
    EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
    EXPECT_EQ(one("SELECT CONCAT(c000nome_, '|', c000cep_, '|', c000esta_, '|', c000op12_, '|', c000op15_, '|', c000asco_) AS v "
                  "FROM arq000"),
              "PADARIA DO OURO LTDA|80010000|PR|1|1|N");
    EXPECT_EQ(one("SELECT arq000 AS v FROM sequencial_m"), "0001");
    EXPECT_EQ(one("SELECT CONCAT(c044fili_, c044seri_, c044nume_) AS v FROM seq044"), "00011000000000");
    auto local = velq::DbfTable::read(home_->path() / "data" / "arq000.dbf", nullptr);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_EQ(velq::utf8::trim(local->value(0, "c000cnpj_").toString()), "11222333000181");
}

// An issuing company on file with its counters, numbering "000000123" in series 1 and no logo.
class CompanyOnFileTest : public CompanyTest {
protected:
    void SetUp() override {
        CompanyTest::SetUp();
        addCompany("0001", "11222333000181", curitiba);
        exec("UPDATE arq000 SET c000ende_ = 'RUA XV', c000bair_ = 'CENTRO', c000cep_ = '80010000', c000fone_ = '41999998888', "
             "c000insc_ = 'ISENTO', c000op15_ = '1', c000dir1_ = ''");
        exec("INSERT INTO sequencial_m (arq000) VALUES ('0001')");
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000123')");
        oSistema->cFilial_ = "0001";
    }
    std::string numbering() {
        return one("SELECT GROUP_CONCAT(CONCAT(c044seri_, ':', c044nume_) ORDER BY c044seri_) AS v FROM seq044 "
                   "WHERE c044fili_ = '0001'");
    }
    std::string seriesColumns() { return one("SELECT CONCAT(c000op12_, '|', c000op15_) AS v FROM arq000"); }
};

const char* const kNumberField =
    "Informe o número da nfe atualmente em uso, ou em caso de inicio do sistema o último número emitido em outros "
    "sistemas. A partir deste o sistema vai gerar o próximo número sequecialmente. Caso ainda não tenha emitido NFe, "
    "informe 0.";

long numberShown(QWidget* form) { return std::atol(textIn(form, kNumberField).c_str()); }

// One run after the other on the same company: the number in use is frozen, 0 or the same number
// pass; a series change asks first, starts its own numbering and keeps the previous series; going
// back to a series used before keeps its row and its number.
TEST_F(CompanyOnFileTest, SeriesChangesAndTheFrozenNumber) {
    struct Run {
        const char* name;
        std::string series, number;   // typed; an empty number is left as shown
        std::deque<int> answers;      // the logo question, then the series question
        long shownAtOpen;
        bool saved;
        std::string message, numbering, seriesColumns;
    };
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
        EXPECT_EQ(seriesAsked, r.answers.size() == 2);
        if (!r.message.empty()) {
            EXPECT_TRUE(notes->saw(r.message, "message")) << lastMessage();
        }
        if (!r.saved) {
            EXPECT_FALSE(notes->saw("Dados gravados!", "message"));
        }
        EXPECT_EQ(numbering(), r.numbering);
        EXPECT_EQ(seriesColumns(), r.seriesColumns);
    }
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM sequencial_m"), "1");
    // the settings follow the series in use
    EXPECT_EQ(velq::utf8::trim(oSistema->cSerieNF_), "1");
}

// A save the database refuses rolls back as a whole, adds nothing to the local list and keeps the
// input in the form; a second Gravar, once the cause is gone, writes it.
TEST_F(CompanyTest, AFailedSaveChangesNothingAndKeepsTheInput) {
    oSistema->cFilial_ = "    ";
    auto checksums = [&] {
        std::string all;
        for (const char* t : {"arq000", "sequencial_m", "seq044"}) {
            auto d = ZtSqlData::New(std::string("CHECKSUM TABLE ") + t);
            all += d->Fld("Checksum").toString() + ";";
        }
        return all;
    };
    const fs::path local = home_->path() / "data" / "arq000.dbf";
    const bool localBefore = fs::exists(local);
    const std::string before = checksums();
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
        refusedThenKept = form->isVisible() && notes->saw("Não foi possível gravar os dados da empresa emitente!", "message") &&
                          textIn(form, "Razão social da empresa.") == "PADARIA DO OURO LTDA" &&
                          textIn(form, "Série da NF-e em uso.") == "9";
        EXPECT_EQ(checksums(), before);
        EXPECT_EQ(fs::exists(local), localBefore);
        exec("ALTER TABLE seq044 DROP CONSTRAINT sem_serie_9");
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
        if (form->isVisible()) buttonNamed(form, "Fechar")->click();
    });
    std::string out;
    bool recovered = false;
    EXPECT_TRUE(CADASTROEMPRESAFORM("0", out, recovered));
    EXPECT_TRUE(refusedThenKept);
    EXPECT_EQ(out, "0001");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq000"), "1");
    EXPECT_EQ(one("SELECT CONCAT(c044fili_, c044seri_, c044nume_) AS v FROM seq044"), "00019000000000");
    auto list = velq::DbfTable::read(local, nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
}

TEST_F(CompanyTest, DefaultDataInOneTransaction) {
    addCompany("0001", "11222333000181", curitiba);
    exec("UPDATE arq000 SET c000asco_ = 'N'");
    exec("INSERT INTO arq071p (c071codi_, c071masc_, c071desc_) VALUES ('000001', '5.102', 'VENDA D''OURO'), "
         "('000002', '6.102', 'VENDA FORA')");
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
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c046codi_, c046nger_) ORDER BY c046codi_) AS v FROM arq046"),
              "000001S,000002N,000003N,000004N");
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c046codi_, c046parc_, '-', c046dias_, '-', CAST(c046perc_ AS UNSIGNED)) ORDER BY c046codi_, "
                  "c046parc_) AS v FROM arq046b"),
              "000002001-28-100,000003001-30-100,000004001-28-50,000004002-56-50");
    EXPECT_EQ(one("SELECT c244desc_ AS v FROM arq244"), "Esta nota foi emitida dentro da legislação em vigor.");
    EXPECT_EQ(one("SELECT CONCAT(arq046, arq071, arq244) AS v FROM sequencial_m WHERE arq000 = '0001'"), "000004000002000001");
}

// ---- recovery ----

std::string sha256sum(const std::string& text) {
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
    EXPECT_EQ(stub.connections(), 0);
    velq::InstallSettings::set("mail/host", "127.0.0.1");

    // e-mail and contact match whatever their case and blanks
    ASSERT_TRUE(STARTSENDKEY("11.222.333/0001-81", "  CONTATO@padaria.com.br ", " Maria ")) << lastMessage();
    auto mails = stub.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].overTls);   // the account's password never goes in the clear
    EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"contato@padaria.com.br"}));
    auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails[0].data));
    EXPECT_EQ(parsed["headers"]["subject"][0], "Código de Recuperação");
    const std::string body = velq::base64Decode(parsed["parts"][0]["body"].get<std::string>()).value_or("");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(body, m, std::regex("aplicativo: \\s*([0-9A-Z]{6})\\s"))) << body;
    const std::string code = m[1];
    EXPECT_NE(body.find("Prezado cliente PADARIA D'OURO LTDA."), std::string::npos);
    EXPECT_EQ(one("SELECT c000chav_ AS v FROM arq000"), sha256sum(code));

    notes->shown.clear();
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
    EXPECT_NE(lastMessage().find("não necessita recuperar"), std::string::npos);
    EXPECT_EQ(stub.messages().size(), 1u);
}

TEST(RecoveryCode, SixSymbolsEveryOneReachable) {
    std::string seen;
    for (int i = 0; i < 400; ++i) {
        const std::string c = GERANEWKEY();
        ASSERT_EQ(c.size(), 6u);
        for (char ch : c) {
            ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) << c;
            if (seen.find(ch) == std::string::npos) seen += ch;
        }
    }
    EXPECT_EQ(seen.size(), 36u);
    EXPECT_EQ(recoveryDigest("ABC123"), sha256sum("ABC123"));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
