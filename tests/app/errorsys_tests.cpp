// The global error handler: the one-line description, the report and its call chain, the
// division by zero that goes on, the lost connection, the notice window, the mail to support,
// and an error raised while the handler runs.
#include <QApplication>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QLabel>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/start/ERRORSYS.h"
#include "data/sistema.h"
#include "platform/notifier.h"
#include "platform/home.h"
#include "platform/process.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "data/sql.h"
#include "data/records.h"
#include "support/planted_links.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"
#include "ui/uitest.h"

namespace fs = std::filesystem;
using velq::RuntimeError;
using velq::Value;

// Outside the unnamed namespace, so that their names are in the program's symbol table.
[[gnu::noinline]] RuntimeError raisedInTheInnerRoutine() { return RuntimeError("BASE", 2, 7, "inner"); }
[[gnu::noinline]] RuntimeError raisedThroughTheOuterRoutine() {
    RuntimeError e = raisedInTheInnerRoutine();
    asm volatile("");
    return e;
}

[[gnu::noinline]] void crashInTheInnerRoutine() {
    ::raise(SIGSEGV);
    asm volatile("");
}

namespace {

RuntimeError makeError(int gen, int sub, const std::string& subsystem, const std::string& description,
                       const std::string& file = {}, int os = 0, int severity = 2, const std::string& op = {}) {
    RuntimeError e(subsystem, gen, sub, description, file);
    e.osCode = os;
    e.severity = severity;
    e.operation = op;
    return e;
}

TEST(ErrorMessage, DescribesTheErrorInOneLine) {
    struct Case {
        RuntimeError error;
        std::string expected;
    } cases[] = {
        {makeError(2, 400, "oRemessa", "Tamanho de registro inválido"), "Erro oRemessa/400  Tamanho de registro inválido"},
        {makeError(2, 1, "", ""), "Erro ?/1"},
        {makeError(2, 2, "BASE", "Abrir", "/tmp/x.dbf", 13), "(DOS Erro 13) BASE/2  Abrir: /tmp/x.dbf"},
        {makeError(2, 3, "BASE", "Soma", {}, 0, 1, "+"), "Aviso BASE/3  Soma: +"},
        {makeError(2, 3, "BASE", "Soma", "f.txt", 0, 2, "+"), "Erro BASE/3  Soma: f.txt"},  // the file first
    };
    for (const auto& c : cases) EXPECT_EQ(ERRORMESSAGE(c.error), c.expected);
}

TEST(ErrorMessage, ValuesAsTheReportShowsThem) {
    EXPECT_EQ(CGETINFO(Value("D'OESTE")), "\"D'OESTE\"");
    EXPECT_EQ(CGETINFO(Value::array({1, 2, 3})), "Tam:      3");
    EXPECT_EQ(CGETINFO(Value(12.5)), "12.5");
    EXPECT_EQ(CGETINFO(Value(true)), ".T.");
    EXPECT_EQ(CGETINFO(Value()), "NIL");
}

class ErrorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::make_unique<velq::test::TempDir>("velq-errorsys");
        home = dir->path();
        oSistema = std::make_unique<TSistema>();
        oSistema->cFolder_ = home.string();
        oSistema->cEmpresa_ = "PADARIA D'OESTE LTDA";
        oSistema->cFilial_ = "0001";
        oSistema->cCgc_ = "11222333000181";
        oSistema->cHost_ = "db.example.test";
        scripted = std::make_shared<velq::ScriptedNotifier>();
        velq::installNotifier(scripted);
        velq::setEndProcessHook([](int code) { throw velq::ProcessEnded(code); });
        velq::setHome(home);
        velq::InstallSettings::set("support/email", "suporte@example.test");
        resetErrorHandlerForTests([this] { ++notices; });
        setSupportMailer([this](const std::string& to, const std::string& body, const std::string& subject,
                                const std::string& attachment) {
            mails.push_back({to, body, subject, attachment});
            std::ifstream in(attachment, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            attached = ss.str();
            return mailWorks;
        });
    }
    void TearDown() override {
        setSupportMailer({});
        velq::installNotifier(nullptr);
        oSistema.reset();
    }
    int endCode(const RuntimeError& e) {
        try {
            VEL_ERRORDIALOG(e);
        } catch (const velq::ProcessEnded& ended) {
            return ended.code;
        }
        return -1;  // returned: only a division by zero may
    }
    std::string erroLog() {
        std::ifstream in(home / "Erro.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    struct Mail {
        std::string to, body, subject, attachment;
    };
    std::unique_ptr<velq::test::TempDir> dir;
    fs::path home;
    std::shared_ptr<velq::ScriptedNotifier> scripted;
    std::vector<Mail> mails;
    std::string attached;
    bool mailWorks = true;
    int notices = 0;
};

TEST_F(ErrorHandlerTest, DivisionByZeroYieldsZeroAndShowsNothing) {
    EXPECT_EQ(endCode(makeError(kErrorDivisionByZero, 1340, "BASE", "Divisão por zero")), -1);
    EXPECT_TRUE(scripted->shown.empty());
    EXPECT_FALSE(fs::exists(home / "Erro.log"));
    EXPECT_TRUE(mails.empty());
}

// A lost connection is no fault of the program: the user is told that the server cannot be
// reached, what was typed stays, and the program goes on; no report is written or mailed.
TEST_F(ErrorHandlerTest, LostConnectionIsToldAndTheProgramGoesOn) {
    EXPECT_EQ(endCode(makeError(kErrorConnectionLost, 2013, "MYSQL", "Lost connection")), -1);
    ASSERT_EQ(scripted->shown.size(), 1u);
    EXPECT_EQ(scripted->shown.front().text,
              "A conexão com o servidor de dados em db.example.test foi perdida e a operação não foi concluída.\r\n"
              "As informações digitadas continuam na tela; tente de novo em instantes.\r\n"
              "Se o problema continuar, contacte o administrador de infra-estrutura.");
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(fs::exists(home / "Erro.log"));
    EXPECT_TRUE(mails.empty());
    // and the next error the program cannot handle still ends it
    EXPECT_NE(endCode(makeError(2, 1, "BASE", "x")), -1);
}

TEST_F(ErrorHandlerTest, AMailThatFailsStillEndsTheProgram) {
    mailWorks = false;
    EXPECT_NE(endCode(makeError(2, 1, "BASE", "x")), -1);
    EXPECT_EQ(mails.size(), 1u);
    oSistema = std::make_unique<TSistema>();
    oSistema->cFolder_ = home.string();
    oSistema->lEmailAutoErro = false;  // the automatic mail off: the report is written only
    resetErrorHandlerForTests([this] { ++notices; });
    EXPECT_NE(endCode(makeError(2, 1, "BASE", "y")), -1);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_NE(erroLog().find("Erro BASE/1  y"), std::string::npos);
}

TEST_F(ErrorHandlerTest, AnErrorWhileHandlingEndsAtOnce) {
    int calls = 0;
    setSupportMailer([&](const std::string&, const std::string&, const std::string&, const std::string&) -> bool {
        ++calls;
        // the mail itself fails badly: the handler is entered again
        VEL_ERRORDIALOG(makeError(2, 2, "MAIL", "inner"));
        return true;
    });
    EXPECT_EQ(endCode(makeError(2, 1, "BASE", "outer")), 1);
    EXPECT_EQ(calls, 1);  // no loop
}

TEST_F(ErrorHandlerTest, ReportListsTheCallChainInnermostFirstAndTheArguments) {
    RuntimeError e = raisedThroughTheOuterRoutine();
    e.arguments = {Value("abc"), Value(3), Value(true)};
    std::string report = errorReport(e);
    auto inner = report.find("Chamado de raisedInTheInnerRoutine");
    auto outer = report.find("Chamado de raisedThroughTheOuterRoutine");
    ASSERT_NE(inner, std::string::npos) << report;
    ASSERT_NE(outer, std::string::npos) << report;
    EXPECT_LT(inner, outer);
    EXPECT_NE(report.find("Detalhamento:\r\n------------\r\nArg. 1      Tipo: C Valor: abc\r\nArg. 2      Tipo: N Valor: 3\r\n"
                          "Arg. 3      Tipo: L Valor: .T.\r\n"),
              std::string::npos);
    for (const char* heading : {"Chamada de Pilha\r\n================\r\n", "Análise Operacional\r\n===================\r\n",
                                "Variáveis em Uso:\r\n================\r\n", "Análise de Memória\r\n==================\r\n",
                                "Consumo de memória dinâmica:\r\n---------------------------\r\n"})
        EXPECT_NE(report.find(heading), std::string::npos) << heading;
    EXPECT_NE(report.find(" bytes\r\nTempo de utilização desde a execução até o erro: "), std::string::npos);
    // every line ends with CR LF
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1))
        ASSERT_EQ(report[at - 1], '\r');
}

TEST_F(ErrorHandlerTest, NoticeWindowThenTheReport) {
    resetErrorHandlerForTests();
    bool sawWindow = false;
    velq::test::onNextModal([&](QWidget* w) {
        sawWindow = w->windowTitle() == "Atenção";
        bool found = false;
        for (auto* l : w->findChildren<QLabel*>())
            if (l->text().contains("Ocorreu um comportamento inesperado do sistema.")) found = true;
        EXPECT_TRUE(found);
        velq::test::keepPicture(w, "errorsys-notice");
        auto* ok = velq::test::buttonNamed(w, "Ok");
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    EXPECT_NE(endCode(makeError(2, 1, "BASE", "falha")), -1);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(fs::exists(home / "Erro.log"));
}

TEST_F(ErrorHandlerTest, AnExceptionOutOfAnEventHandlerReachesTheHandler) {
    resetErrorHandlerForTests();
    QObject target;
    bool ended = false;
    velq::test::onNextModal([](QWidget* w) { velq::test::buttonNamed(w, "Ok")->click(); });
    QTimer::singleShot(0, &target, [] { throw std::runtime_error("falha num evento"); });
    try {
        QTimer guard;
        guard.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(velq::test::uiWaitMs());
        loop.exec();
    } catch (const velq::ProcessEnded&) {
        ended = true;
    }
    EXPECT_TRUE(ended);
    EXPECT_NE(erroLog().find("Erro C++/0  falha num evento"), std::string::npos);
}

TEST_F(ErrorHandlerTest, TheReportIsMailedThroughTheMakersAccountOnlyOverTls) {
    using velq::test::SmtpStub;
    installErrorHandler();   // puts the real mailer in place
    velq::InstallSettings::set("network/ca_bundle", velq::test::TestPki::get().caPem.string());
    velq::test::useTestNetworkTimeouts();
    velq::InstallSettings::set("support/error_mailbox", "erros@velquin.test");
    velq::InstallSettings::set("mail/host", "127.0.0.1");
    velq::InstallSettings::set("mail/sender", "relatorios@velquin.test");
    velq::InstallSettings::set("mail/user", "conta@velquin.test");
    velq::InstallSettings::set("mail/password", "s3gr3d0");
    std::ofstream(home / "Erro.log", std::ios::binary) << "Relatório\r\n";
    struct Case {
        SmtpStub::Mode mode;
        bool sent;
    } cases[] = {{SmtpStub::Mode::StartTls, true}, {SmtpStub::Mode::PlainOnly, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SmtpStub stub(c.mode);
        velq::InstallSettings::set("mail/port", std::to_string(stub.port()));
        EXPECT_EQ(SENDMAILTOSUPORTE(), c.sent);
        const auto mails = stub.messages();
        ASSERT_EQ(mails.size(), c.sent ? 1u : 0u);
        for (const auto& l : stub.lines()) EXPECT_FALSE(!l.overTls && l.text.find("s3gr3d0") != std::string::npos);
        if (!c.sent) continue;
        EXPECT_TRUE(mails[0].overTls);
        EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"erros@velquin.test"}));
        // the report reaches the mailbox byte for byte, under the one name it has on disk
        auto parsed = nlohmann::json::parse(velq::test::parseMailWithPython(mails[0].data));
        EXPECT_EQ(parsed["headers"]["subject"][0], "Log de erro gerado no Velquin.");
        std::string report;
        for (const auto& part : parsed["parts"])
            if (part.contains("filename") && part["filename"] == "Erro.log")
                report = velq::base64Decode(part["body"].get<std::string>()).value_or("");
        EXPECT_EQ(report, "Relatório\r\n");
    }
}

TEST_F(ErrorHandlerTest, AFatalSignalLeavesAReportTheNextStartCompletesAndMailsOnce) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        armFatalSignals(home.string());
        crashInTheInnerRoutine();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));   // the signal was raised again: the run ends as it would have
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string head = erroLog();
    EXPECT_NE(head.find("Sinal: SIGSEGV"), std::string::npos) << head;
    EXPECT_TRUE(fs::exists(home / "Erro.log.dump"));
    EXPECT_TRUE(mails.empty());

    EXPECT_TRUE(completeCrashReport(home.string()));
    const std::string report = erroLog();
    EXPECT_EQ(report.rfind(head, 0), 0u);
    EXPECT_NE(report.find("Chamadas no momento do erro:\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Chamado de crashInTheInnerRoutine(0)\r\n"), std::string::npos) << report;
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(attached, report);
    // the next start after that finds nothing more to mail
    EXPECT_FALSE(completeCrashReport(home.string()));
    EXPECT_EQ(mails.size(), 1u);
}

// The error report and the crash report are written past links planted at their names and their
// temporaries', private to the user whatever the umask.
TEST_F(ErrorHandlerTest, TheReportsAreNeverWrittenThroughAPlantedLink) {
    auto crash = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            armFatalSignals(home.string());
            crashInTheInnerRoutine();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
    };
    const std::vector<velq::test::WriterRow> rows = {
        {"app/start/ERRORSYS.cpp", "an error's report", home / "Erro.log",
         [&] {
             resetErrorHandlerForTests([this] { ++notices; });
             endCode(makeError(2, 7, "BASE", "Abrir"));
             return fs::exists(home / "Erro.log") && !fs::is_symlink(home / "Erro.log") ? home / "Erro.log" : fs::path();
         }},
        {"app/start/ERRORSYS.cpp", "a fatal signal's call chain", home / "Erro.log.dump",
         [&] {
             crash();
             const fs::path dump = home / "Erro.log.dump";
             return fs::exists(dump) && !fs::is_symlink(dump) ? dump : fs::path();
         }},
        {"app/start/ERRORSYS.cpp", "a crash's report completed at the next start", home / "Erro.log",
         [&] {
             crash();
             return completeCrashReport(home.string()) ? home / "Erro.log" : fs::path();
         }},
    };
    velq::test::walkPlantedLinks(rows, home / "links");
}

// The reports left by a crash are the installation's own files: one that is a link to another file
// is never read into the report or the mail; a linked call chain is removed, not followed.
TEST_F(ErrorHandlerTest, ACrashReportIsNeverReadThroughALink) {
    std::ofstream(home / "segredo.txt") << "SEGREDO DE OUTRA PESSOA";
    // the call chain a link
    fs::create_symlink(home / "segredo.txt", home / "Erro.log.dump");
    std::ofstream(home / "Erro.log") << "Erro fatal\r\n";
    EXPECT_FALSE(completeCrashReport(home.string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Erro.log.dump")));
    EXPECT_TRUE(mails.empty());
    EXPECT_EQ(erroLog(), "Erro fatal\r\n");
    // the report a link: the one written has the crash alone
    fs::remove(home / "Erro.log");
    const pid_t child = ::fork();
    if (child == 0) {
        armFatalSignals(home.string());
        crashInTheInnerRoutine();
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    fs::remove(home / "Erro.log");
    fs::create_symlink(home / "segredo.txt", home / "Erro.log");
    EXPECT_TRUE(completeCrashReport(home.string()));
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(attached.find("SEGREDO"), std::string::npos) << attached;
    EXPECT_EQ(erroLog().find("SEGREDO"), std::string::npos);
    EXPECT_FALSE(fs::is_symlink(home / "Erro.log"));
    std::ifstream in(home / "segredo.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "SEGREDO DE OUTRA PESSOA");
}

class LostConnectionTest : public velq::test::DbTest {};

// With the program's own error handler in place (it ends the program through the end-of-process
// hook), a session lost inside a transaction fails that transaction whole and tells the user once;
// the program goes on, and the next statement runs on a new session. Before, the SQL layer handed
// the loss to the handler, which ended the program: without the handler, as tests ran, nobody saw it.
TEST_F(LostConnectionTest, ALostSessionTheCodeHandlesNeverEndsTheProgram) {
    installErrorHandler();
    resetErrorHandlerForTests();
    bool ended = false;
    try {
        ZTSTARTTRANSACTION();
        EXPECT_TRUE(ZTEXECSQL("CREATE TEMPORARY TABLE lost_here (n INT)"));
        ZT_SQLEXECUTE("KILL CONNECTION_ID()");
        // the session is gone inside the transaction: its statements fail and the user hears of it once
        EXPECT_FALSE(ZTEXECSQL("SELECT 1", false));
        EXPECT_FALSE(ZtSqlData("SELECT 1 AS n").cLastError.empty());
        EXPECT_FALSE(ZTENDTRANSACTION());
        EXPECT_EQ(notes->count("message"), 1u);
        EXPECT_TRUE(notes->saw(ztLostConnectionText(true), "message"));
        EXPECT_EQ(notes->count("memo"), 0u);
        // the next statement: a new session
        EXPECT_EQ(ZtSqlData("SELECT 7 AS n").Fld("n").number(), 7);
    } catch (const velq::ProcessEnded&) {
        ended = true;
    }
    velq::setErrorRaiser({});
    EXPECT_FALSE(ended) << "the program was ended";
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    VelApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
