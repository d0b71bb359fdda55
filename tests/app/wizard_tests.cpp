// The program on an empty installation folder: start-up, the new-company wizard through its
// windows (company form, modules, the NF-e steps, default data) to the main menu; a wizard given up
// and continued at the next start; and the recovery of a company whose local list was lost, with the
// code the SMTP stand-in received.
#include <QApplication>
#include <QDialog>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/start/ASSISTENTE.h"
#include "app/start/FATLAN19.h"
#include "app/start/MAIN.h"
#include "app/start/MENU.h"
#include "data/environment.h"
#include "data/sql.h"
#include "platform/dbf.h"
#include "platform/instance_lock.h"
#include "platform/home.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "register_ui.h"
#include "ui/uitest.h"

using velq::test::buttonNamed;
using velq::test::keepPicture;
namespace fs = std::filesystem;

namespace {

const char* const kCompanyForm = "Dados da empresa emitente";
const char* const kModules = "Definição dos módulos a serem utilizados";

// Runs the action once a modal window whose title passes the test is on top and settled (its start
// block and deferred focus have run). A window that never comes fails the test and closes what is
// on top instead, so that the run ends.
void onWindow(std::function<bool(const std::string&)> wanted, const std::string& what, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    auto settled = std::make_shared<int>(0);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [=] {
        QWidget* top = QApplication::activeModalWidget();
        if (++*ticks > 2000) {   // 30 s
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no window " << what << "; on top: " << (top ? top->windowTitle().toStdString() : "none");
            if (auto* d = qobject_cast<QDialog*>(top)) d->QDialog::done(0);
            return;
        }
        if (!top || !top->isVisible() || !wanted(top->windowTitle().toStdString())) {
            *settled = 0;
            return;
        }
        if (++*settled < 4) return;
        timer->stop();
        timer->deleteLater();
        QApplication::setActiveWindow(top);
        action(top);
    });
    timer->start(15);
}
void onWindow(const std::string& title, std::function<void(QWidget*)> action) {
    onWindow([title](const std::string& t) { return t == title; }, title, std::move(action));
}
// The main menu once its title names the company; its picture is kept and it is closed without the
// exit question.
void onMainMenu(const std::string& company, std::string& title, const std::string& picture) {
    onWindow([company](const std::string& t) { return t.find("- [ " + company + "-") != std::string::npos; },
             "main menu of " + company, [&title, picture](QWidget* menu) {
                 title = menu->windowTitle().toStdString();
                 keepPicture(menu, picture);
                 static_cast<QDialog*>(menu)->QDialog::done(0);
             });
}

std::string textIn(QWidget* top, const std::string& message) { return velq::test::textOfField(top, message); }
void type(QWidget* top, const std::string& message, const std::string& text) { velq::test::typeInto(top, message, text); }

std::string one(const std::string& sql) {
    auto d = ZtSqlData::New(sql);
    return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
}
std::string curitiba() { return one("SELECT c150codi_ AS v FROM arq150 WHERE c150ibge_ = '4106902'"); }

size_t localCompanies() {
    auto t = velq::DbfTable::read(velq::home() / "data" / "arq000.dbf", nullptr);
    return t ? t->size() : 0;
}

class WizardTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        oSistema.reset();   // MAIN creates its own
        appHooks() = AppHooks{};
        if (velq::test::usingServer()) {
            auto p = velq::test::testDbParams("velq_wizard_" + std::to_string(::getpid()));
            velq::InstallSettings::set("database/host", p.host);
            velq::InstallSettings::set("database/port", std::to_string(p.port));
            velq::InstallSettings::set("database/user", p.user);
            velq::InstallSettings::setSecret("database/password", p.password);
            velq::InstallSettings::set("database/name", p.database);
        }
        velq::setExecutableName("velquin");
        installUiHooks();
        velq::installNotifier(notes);   // the boxes are answered by the script
        wizardSteps().erase("FATLAN19");
        wizardSteps().erase("FATLAN20");
    }
    void TearDown() override {
        if (oSistema && oSistema->hConnect && velq::test::usingServer())
            oSistema->hConnect->Execute("DROP DATABASE IF EXISTS `" + oSistema->cDataBase_ + "`");
        if (oSistema) SQLDISCONNECT();
        appHooks() = AppHooks{};
        wizardSteps().clear();
        AppTest::TearDown();
    }
    // The NF-e settings and certificate steps as stand-ins that note the company they were given.
    void scriptSteps() {
        for (const char* step : {"FATLAN19", "FATLAN20"})
            wizardSteps()[step] = [this, step](const std::string& company) {
                stepsRun.push_back(std::string(step) + " " + company);
                return true;
            };
    }
    // A new company typed into the form; Gravar is left to the caller.
    void fillNewCompany(QWidget* form) {
        type(form, "Razão social da empresa.", "Padaria do Ouro Ltda");
        notes->answers = {2};   // no postal-code lookup
        type(form, "Cep da empresa.", "80010000");
        type(form, "Endereço da empresa.", "Rua XV");
        type(form, "Bairro da empresa.", "Centro");
        type(form, "Código da cidade da empresa. F3=Procurar", curitiba());
        type(form, "Número do endereço.", "10");
        type(form, "Telefone da empresa.", "41999998888");
        type(form, "C.N.P.J. da empresa.", "11222333000181");
        type(form, "Inscrição estadual da empresa.", "ISENTO");
        type(form, "Email de contato e recuperação em caso de perda de dados ou re-instalação do aplicativo.", "a@b.com.br");
        type(form, "Nome da pessoa de contato na empresa.", "Joana");
        form->findChild<QTabWidget*>()->setCurrentIndex(1);
        type(form, "Série da NF-e em uso.", "1");
        form->findChild<QTabWidget*>()->setCurrentIndex(0);
    }
    std::vector<std::string> stepsRun;
};

class WizardAtFirstStart : public WizardTest, public ::testing::WithParamInterface<bool> {};

// An empty installation folder leads through every step of the wizard to the main menu of the new
// company, with the NF-e steps registered (here as stand-ins) or absent from the build.
TEST_P(WizardAtFirstStart, LeadsThroughEveryStepToTheMainMenu) {
    const bool withSteps = GetParam();
    if (withSteps) scriptSteps();
    std::string title, codeAtOpen = "<not opened>", flags;
    bool modulesSeen = false;
    onWindow(kCompanyForm, [&](QWidget* form) {
        codeAtOpen = textIn(form, "Código da empresa.");
        fillNewCompany(form);
        onWindow(kModules, [&](QWidget* modules) {
            modulesSeen = true;
            keepPicture(modules, "wizard_modules");
            // the boxes start from the stored flags; CT-e is turned over
            const char* boxes[] = {"Habilitar emissão de NFE - Nota Fiscal Eletrônica de Produtos",
                                   "Habilitar emissão de CTE - Conhecimento de Transporte Eletrônico",
                                   "Habilitar emissão de NFSE - Nota Fiscal de Serviços Eletrônica Municipal",
                                   "Habilitar emissão de NFCE - Cupom Fiscal Eletrônico"};
            flags = "S";
            for (int i = 0; i < 4; ++i) flags += (buttonNamed(modules, QString::fromUtf8(boxes[i]))->isChecked() != (i == 1)) ? "S" : "N";
            buttonNamed(modules, QString::fromUtf8(boxes[1]))->click();
            onMainMenu("0001", title, withSteps ? "wizard_main_menu" : "wizard_main_menu_without_nfe_steps");
            buttonNamed(modules, "Gravar")->click();
        });
        notes->answers = {1, 1};   // the logo later; the data are right
        buttonNamed(form, "Gravar")->click();
    });
    ASSERT_TRUE(MAIN());
    EXPECT_EQ(codeAtOpen, "");
    EXPECT_TRUE(modulesSeen);
    EXPECT_NE(title.find("- [ 0001-PADARIA DO OURO LTDA-11.222.333/0001-81 ]"), std::string::npos) << title;
    ASSERT_TRUE(oSistema);
    EXPECT_EQ(oSistema->cFilial_, "0001");
    EXPECT_EQ(oSistema->cCida_, "CURITIBA");
    ASSERT_EQ(oSistema->aEmitentes.size(), 1u);
    EXPECT_EQ(velq::utf8::trim(oSistema->aEmitentes[0][0].toString()), "0001");
    EXPECT_EQ(stepsRun, withSteps ? (std::vector<std::string>{"FATLAN19 0001", "FATLAN20 0001"}) : std::vector<std::string>{});
    EXPECT_EQ(one("SELECT CONCAT(c000asco_, c000mod01_, c000mod02_, c000mod03_, c000mod04_) AS v FROM arq000"), flags);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq046 WHERE c046fili_ = '0001'"), "4");
    EXPECT_EQ(one("SELECT CONCAT(c044seri_, c044nume_) AS v FROM seq044 WHERE c044fili_ = '0001'"), "1000000000");
    EXPECT_EQ(localCompanies(), 1u);
    // at start-up the closing message ends where it stays true: the menu opens on the company now
    EXPECT_TRUE(notes->saw("O processo de configuração de novo emitente foi concluído.", "message"));
    EXPECT_FALSE(notes->saw("você precisa sair e entrar", "message"));
    EXPECT_FALSE(notes->saw("Não é possível iniciar o sistema sem o cadastro"));
    EXPECT_FALSE(notes->saw("não foi concluído", "ask"));
}

INSTANTIATE_TEST_SUITE_P(NfeSteps, WizardAtFirstStart, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Registered" : "Absent"; });

// A step left undone asks; Não runs the next pass on the company already saved (no second one),
// Sim ends the program with the company half set up. The next start sends the user back into the
// wizard for it, and finishing it opens the main menu.
TEST_F(WizardTest, GivenUpItEndsTheProgramAndTheNextStartContinues) {
    appHooks().runMainWindow = nullptr;   // the start callback runs below: the end of the program throws
    ASSERT_TRUE(MAIN());
    std::string codeAgain, nameAgain;
    onWindow(kCompanyForm, [&](QWidget* form) {
        fillNewCompany(form);
        onWindow(kModules, [&](QWidget* modules) {
            onWindow(kCompanyForm, [&](QWidget* again) {
                codeAgain = textIn(again, "Código da empresa.");
                nameAgain = textIn(again, "Razão social da empresa.");
                notes->answers = {1};   // Sim: close the wizard now
                buttonNamed(again, "Fechar")->click();
            });
            notes->answers = {2};   // Não: another pass
            buttonNamed(modules, "Fechar")->click();
        });
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
    });
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);
    EXPECT_EQ(codeAgain, "0001");
    EXPECT_EQ(nameAgain, "PADARIA DO OURO LTDA");
    size_t giveUpQuestions = 0;
    for (const auto& shown : notes->shown)
        giveUpQuestions += shown.kind == "ask" && shown.text.find("Deseja mesmo fechar o assistente agora?") != std::string::npos;
    EXPECT_EQ(giveUpQuestions, 2u);
    EXPECT_EQ(localCompanies(), 1u);

    // the next start
    notes->shown.clear();
    scriptSteps();
    appHooks().runMainWindow = RUNMAINWINDOW;
    std::string title, codeAtOpen;
    onWindow("Selecionar Emitente", [&](QWidget* selection) { buttonNamed(selection, "Ok")->click(); });
    onWindow(kCompanyForm, [&](QWidget* form) {
        codeAtOpen = textIn(form, "Código da empresa.");
        onWindow(kModules, [&](QWidget* modules) {
            onMainMenu("0001", title, "wizard_continued_main_menu");
            buttonNamed(modules, "Gravar")->click();
        });
        notes->answers = {1};   // the logo later
        buttonNamed(form, "Gravar")->click();
    });
    ASSERT_TRUE(MAIN());
    EXPECT_TRUE(notes->saw("O assistente de configuração do emitente não foi concluído.", "message"));
    EXPECT_EQ(codeAtOpen, "0001");
    EXPECT_NE(title.find("- [ 0001-PADARIA DO OURO LTDA-"), std::string::npos) << title;
    EXPECT_EQ(stepsRun, (std::vector<std::string>{"FATLAN19 0001", "FATLAN20 0001"}));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq000"), "1");
    EXPECT_EQ(one("SELECT c000asco_ AS v FROM arq000"), "S");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM seq044"), "1");
    EXPECT_EQ(localCompanies(), 1u);
}

// Esc in the certificate step leaves the step undone: after the chooser's own message comes the
// question whether to stop; Sim ends the program with the company not set up (no default data, and
// the flag the next start looks at still "N"), and nothing says the set-up was done.
// The wizard's company form asks before its typing goes, as every form does; then the wizard asks
// whether to give up, "Não" first: Não brings back the form as it was typed.
TEST_F(WizardTest, EscOnTheTypedCompanyFormAsksAndNaoKeepsTheTyping) {
    struct Defaults : velq::ScriptedNotifier {
        std::vector<std::pair<std::string, int>> asked;
        int askDefault(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                       const std::string& title) override {
            asked.emplace_back(text, defaultButton);
            return ask(text, buttons, title);
        }
    };
    auto boxes = std::make_shared<Defaults>();
    velq::installNotifier(boxes);
    appHooks().runMainWindow = nullptr;   // the start callback runs below: the end of the program throws
    ASSERT_TRUE(MAIN());
    bool openAfterNao = false;
    std::string typedAfterNao;
    std::vector<std::pair<std::string, int>> askedOnNao;
    onWindow(kCompanyForm, [&](QWidget* form) {
        type(form, "Razão social da empresa.", "Padaria do Ouro Ltda");
        boxes->shown.clear();
        boxes->answers = {1, 2};   // leave the form without saving: Sim; give the wizard up: Não
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QApplication::processEvents();
        openAfterNao = form->isVisible();
        typedAfterNao = textIn(form, "Razão social da empresa.");
        askedOnNao = boxes->asked;
        boxes->answers = {1, 1};   // now both Sim: the wizard is given up
        if (openAfterNao) {
            QTest::keyClick(form, Qt::Key_Escape);
            return;
        }
        // the form went at once: the wizard brings up another one, given up from there
        onWindow(kCompanyForm, [&](QWidget* again) { buttonNamed(again, "Fechar")->click(); });
    });
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);
    EXPECT_TRUE(openAfterNao);
    EXPECT_EQ(typedAfterNao, "PADARIA DO OURO LTDA");
    ASSERT_EQ(askedOnNao.size(), 2u);
    EXPECT_EQ(askedOnNao[0].first, ::kLeaveUnsavedQuestion);
    EXPECT_NE(askedOnNao[1].first.find("Deseja mesmo fechar o assistente agora?"), std::string::npos);
    EXPECT_EQ(askedOnNao[1].second, 2);   // Não is the default
    EXPECT_EQ(localCompanies(), 0u);
}

TEST_F(WizardTest, NoCertificateChosenLeavesTheWizardUndone) {
    installNfeSettingsScreens();   // the real certificate step
    wizardSteps()["FATLAN19"] = [this](const std::string& company) {
        stepsRun.push_back("FATLAN19 " + company);
        return true;
    };
    appHooks().runMainWindow = nullptr;
    ASSERT_TRUE(MAIN());
    bool chooserSeen = false;
    onWindow(kCompanyForm, [&](QWidget* form) {
        fillNewCompany(form);
        onWindow(kModules, [&](QWidget* modules) {
            onWindow("Selecionar certificado digital", [&](QWidget* chooser) {
                chooserSeen = true;
                notes->answers = {1};   // Sim: close the wizard now
                QWidget* at = QApplication::focusWidget();
                QTest::keyClick(at && at->window() == chooser ? at : chooser, Qt::Key_Escape);
            });
            buttonNamed(modules, "Gravar")->click();
        });
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
    });
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);
    EXPECT_TRUE(chooserSeen);
    EXPECT_EQ(stepsRun, (std::vector<std::string>{"FATLAN19 0001"}));
    EXPECT_TRUE(notes->saw("Não foi selecionado nenhum certificado!", "message"));
    EXPECT_TRUE(notes->saw("Mensagem: Nenhum certificado selecionado.", "message"));
    EXPECT_FALSE(notes->saw("selecionado..", "message"));
    EXPECT_TRUE(notes->saw("O processo de configuração de novo emitente não foi concluído.", "ask"));
    EXPECT_FALSE(notes->saw("O processo de configuração de novo emitente foi concluído."));
    EXPECT_EQ(localCompanies(), 1u);

    // the next start finds the company not set up and sends the user back into the wizard
    notes->shown.clear();
    ASSERT_TRUE(MAIN());
    std::string flag, conditions;
    onWindow("Selecionar Emitente", [&](QWidget* selection) { buttonNamed(selection, "Ok")->click(); });
    onWindow(kCompanyForm, [&](QWidget* form) {
        flag = one("SELECT c000asco_ AS v FROM arq000 WHERE c000codi_ = '0001'");
        conditions = one("SELECT COUNT(*) AS v FROM arq046 WHERE c046fili_ = '0001'");
        notes->answers = {1};   // Sim: close the wizard again
        buttonNamed(form, "Fechar")->click();
    });
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);
    EXPECT_TRUE(notes->saw("O assistente de configuração do emitente não foi concluído.", "message"));
    EXPECT_EQ(flag, "N");
    EXPECT_EQ(conditions, "0");   // no default data either
}

// The database keeps a company this installation lost from its local list: Recuperar in the
// wizard's company form mails a code to the company's contact; a wrong code is refused in the same
// window, the code the mail server received restores the company and the main menu opens on it.
TEST_F(WizardTest, RecoveryAtTheFirstStartBringsTheCompanyBack) {
    velq::test::SmtpStub stub(velq::test::SmtpStub::Mode::StartTls);
    velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
    velq::InstallSettings::set("mail/host", "127.0.0.1");
    velq::InstallSettings::set("mail/port", std::to_string(stub.port()));
    velq::InstallSettings::set("mail/sender", "recuperacao@velquin.test");
    velq::InstallSettings::set("mail/user", "conta@velquin.test");
    velq::InstallSettings::setSecret("mail/password", "s3gr3d0");
    appHooks().runMainWindow = [] {
        // what an earlier installation left in the database
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000nome_, c000fant_, c000cida_, c000esta_, c000cnpj_, "
                              "c000op12_, c000emai_, c000cont_, c000asco_) VALUES ('0004', 'PADARIA D''OURO LTDA', '', '" +
                              curitiba() + "', 'PR', '11222333000181', '1', 'Contato@Padaria.com.br', 'MARIA', 'S')"));
        RUNMAINWINDOW();
    };
    std::string title, mailedCode;
    bool wrongRefused = false;
    onWindow(kCompanyForm, [&](QWidget* form) { buttonNamed(form, "Recuperar")->click(); });
    onWindow("Assistente de Recuperação de Emitente", [&](QWidget* request) {
        keepPicture(request, "recovery_request");
        type(request, "C.N.P.J. da empresa a recuperar.", "11222333000181");
        type(request, "Email de contato cadastrado para a empresa.", " contato@PADARIA.com.br");
        type(request, "Nome do contato cadastrado para a empresa.", "Maria");
        onWindow("Recuperação de Emitente", [&](QWidget* codeWindow) {
            keepPicture(codeWindow, "recovery_code");
            auto mails = stub.messages();
            ASSERT_EQ(mails.size(), 1u);
            auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails[0].data));
            const std::string body = velq::base64Decode(parsed["parts"][0]["body"].get<std::string>()).value_or("");
            std::smatch m;
            if (std::regex_search(body, m, std::regex("aplicativo: \\s*([0-9A-Z]{6})\\s"))) mailedCode = m[1];
            type(codeWindow, "Código de recuperação recebido por e-mail.", mailedCode == "AAAAAA" ? "BBBBBB" : "AAAAAA");
            buttonNamed(codeWindow, "Ok")->click();
            wrongRefused = codeWindow->isVisible() && notes->saw("O código de recuperação não confere !", "message");
            onMainMenu("0004", title, "recovery_main_menu");
            type(codeWindow, "Código de recuperação recebido por e-mail.", mailedCode);
            buttonNamed(codeWindow, "Ok")->click();
        });
        buttonNamed(request, "Enviar")->click();
    });
    ASSERT_TRUE(MAIN());
    ASSERT_EQ(mailedCode.size(), 6u);
    EXPECT_TRUE(wrongRefused);
    EXPECT_EQ(stub.messages().size(), 1u);
    EXPECT_EQ(stub.messages()[0].rcptTo, (std::vector<std::string>{"contato@padaria.com.br"}));
    EXPECT_EQ(one("SELECT c000chav_ AS v FROM arq000"), "");   // a code serves once
    EXPECT_NE(title.find("- [ 0004-PADARIA D'OURO LTDA-11.222.333/0001-81 ]"), std::string::npos) << title;
    ASSERT_TRUE(oSistema);
    EXPECT_EQ(oSistema->cFilial_, "0004");
    EXPECT_EQ(localCompanies(), 1u);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq000"), "1");
    // at start-up the closing message ends where it stays true
    EXPECT_TRUE(notes->saw("foi gravado com sucesso.", "message"));
    EXPECT_FALSE(notes->saw("Você deve sair e entrar novamente", "message"));
}

// A second workstation of a server installation: its own installation folder on the same database,
// with an empty local list. Without a mail account for the recovery it joins through the service
// build: the start goes straight to the menu (no wizard, no refusal), the company register lists
// the company the first workstation registered as it opens, and Selecionar takes it into this
// folder's local list; the next start, in the user build, offers it in the company selection and
// opens its main menu.
TEST_F(WizardTest, ASecondWorkstationJoinsTheServerInstallation) {
    if (!velq::test::usingServer()) GTEST_SKIP() << "two installations share a database server only";
    // the first workstation registers the company
    scriptSteps();
    std::string title;
    onWindow(kCompanyForm, [&](QWidget* form) {
        fillNewCompany(form);
        onWindow(kModules, [&](QWidget* modules) {
            onMainMenu("0001", title, "join_first_workstation");
            buttonNamed(modules, "Gravar")->click();
        });
        notes->answers = {1, 1};
        buttonNamed(form, "Gravar")->click();
    });
    ASSERT_TRUE(MAIN());
    ASSERT_EQ(localCompanies(), 1u);
    const std::string database = oSistema->cDataBase_;
    SQLDISCONNECT();
    oSistema.reset();
    velq::releaseProcessLocks();

    // the second workstation: another folder, the same server and database, the service build
    velq::test::TempDir second("velq-second-workstation");
    velq::setHome(second.path());
    auto p = velq::test::testDbParams(database);
    velq::InstallSettings::set("database/host", p.host);
    velq::InstallSettings::set("database/port", std::to_string(p.port));
    velq::InstallSettings::set("database/user", p.user);
    velq::InstallSettings::setSecret("database/password", p.password);
    velq::InstallSettings::set("database/name", database);
    velq::InstallSettings::set("program/service_build", "1");
    ASSERT_EQ(localCompanies(), 0u);
    notes->shown.clear();
    std::string joinedTitle, listed;
    // the first window is the menu (with the wizard's form on top the wait for it fails)
    onWindow([](const std::string& t) { return t.find("Versão") != std::string::npos; }, "service main menu",
             [&](QWidget* menu) {
                 onWindow("Cadastro da empresa emitente da NFe", [&](QWidget* list) {
                     // listed as it opens, nothing searched
                     listed = velq::test::gridColumn(list, 2).empty() ? "" : velq::test::gridColumn(list, 2).front();
                     velq::test::selectGridRow(list, 0);
                     buttonNamed(list, "Selecionar")->click();
                 });
                 buttonNamed(menu, "Cadastros")->click();
                 buttonNamed(menu, "Emitente")->click();
                 joinedTitle = menu->windowTitle().toStdString();
                 static_cast<QDialog*>(menu)->QDialog::done(0);
             });
    ASSERT_TRUE(MAIN());
    EXPECT_FALSE(notes->saw("", "ask")) << "a question on the way to the menu";
    EXPECT_FALSE(notes->saw("Não é possível iniciar o sistema sem o cadastro de um emitente de", "message"));
    EXPECT_FALSE(notes->saw("O assistente de configuração do emitente não foi concluído.", "message"));
    EXPECT_EQ(listed, "11222333000181");
    EXPECT_NE(joinedTitle.find("- [ 0001-PADARIA DO OURO LTDA-11.222.333/0001-81 ]"), std::string::npos) << joinedTitle;
    ASSERT_EQ(localCompanies(), 1u);
    {
        auto t = velq::DbfTable::read(velq::home() / "data" / "arq000.dbf", nullptr);
        ASSERT_TRUE(t);
        EXPECT_EQ(velq::utf8::trim(t->value(0, "c000codi_").toString()), "0001");
        EXPECT_EQ(velq::utf8::trim(t->value(0, "c000cnpj_").toString()), "11222333000181");
    }
    SQLDISCONNECT();
    oSistema.reset();
    velq::releaseProcessLocks();

    // its next start, back in the user build, opens the company
    velq::InstallSettings::set("program/service_build", "0");
    notes->shown.clear();
    title.clear();
    onWindow("Selecionar Emitente", [&](QWidget* selection) { buttonNamed(selection, "Ok")->click(); });
    onMainMenu("0001", title, "join_second_workstation");
    ASSERT_TRUE(MAIN());
    EXPECT_NE(title.find("- [ 0001-PADARIA DO OURO LTDA-11.222.333/0001-81 ]"), std::string::npos) << title;
    EXPECT_EQ(oSistema->cFilial_, "0001");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq000"), "1");
    velq::setHome(home_->path());
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
