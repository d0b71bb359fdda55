#include <fstream>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/start/FATLAN19.h"
#include "app/start/MAIN.h"
#include "data/tables.h"
#include "data/environment.h"
#include "data/reference.h"
#include "data/sql.h"
#include "platform/dbf.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/secret.h"
#include "platform/utf8.h"
#include "support/testenv.h"

using velq::Value;

namespace {

// Start-up on a temporary installation folder: the embedded database, or the test server when set.
class StartupTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        oSistema.reset();  // MAIN creates its own
        appHooks() = AppHooks{};
        velq::test::pointInstallationAtTestServer("velq_main_" + std::to_string(::getpid()));
        velq::setExecutableName("velquin");
    }
    void TearDown() override {
        if (oSistema && oSistema->hConnect && velq::test::usingServer())
            oSistema->hConnect->Execute("DROP DATABASE IF EXISTS `" + oSistema->cDataBase_ + "`");
        appHooks() = AppHooks{};
        AppTest::TearDown();
    }
    // Everything shown, one line per box, for a failure's report.
    std::string shownText() const {
        std::string all;
        for (const auto& s : notes->shown) all += s.kind + ": " + s.text + "\n";
        return all;
    }
    void writeCompanies(const std::vector<std::vector<std::string>>& rows) {
        auto file = velq::home() / "data" / "arq000.dbf";
        std::filesystem::create_directories(file.parent_path());
        std::string error;
        ASSERT_TRUE(velq::DbfTable::create(file, {{"c000codi_", 'C', 4, 0}, {"c000nome_", 'C', 60, 0}, {"c000cnpj_", 'C', 14, 0}}, &error));
        auto t = velq::DbfTable::read(file, &error);
        for (const auto& r : rows) ASSERT_TRUE(t->append({{"c000codi_", r[0]}, {"c000nome_", r[1]}, {"c000cnpj_", r[2]}}, &error));
    }
};

}  // namespace

TEST_F(StartupTest, StartsConnectedAndReadsTheCompanyList) {
    writeCompanies({{"0001", "Padaria São João Ltda", "11222333000181"}, {"0002", "Mercado Dois", "45723174000110"}});
    bool menuRan = false;
    appHooks().runMainWindow = [&] {
        menuRan = true;
        ASSERT_TRUE(oSistema->hConnect);
        EXPECT_TRUE(ZTEXECSQL("CREATE TABLE IF NOT EXISTS arqtst (x char(1)) ENGINE=InnoDB"));
    };
    ASSERT_TRUE(MAIN());
    EXPECT_TRUE(menuRan);
    EXPECT_EQ(oSistema->cDbDriver_, "MYSQL");
    EXPECT_EQ(oSistema->cFolder_, velq::home().string() + "/");
    EXPECT_EQ(oSistema->cPastaSchemasNFe_, oSistema->cFolder_ + "Schemas");
    ASSERT_EQ(oSistema->aEmitentes.size(), 2u);
    EXPECT_EQ(oSistema->aEmitentes[1][0].text(), "0002");
    EXPECT_TRUE(notes->saw("Inicializando sistema...", "wait"));
    // the wait names the database the program opens: the embedded one is on this computer
    EXPECT_TRUE(notes->saw(velq::test::usingServer() ? "Acessando banco de dados na nuvem..." : "Acessando banco de dados local...",
                           "wait"));
    if (!velq::test::usingServer()) EXPECT_FALSE(notes->saw("na nuvem", "wait"));
    if (!velq::test::usingServer()) EXPECT_TRUE(std::filesystem::exists(velq::home() / "data" / "db"));

    auto items = emitenteItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "0001-" + velq::utf8::padRight("Padaria São João Ltda", 55) + " 11.222.333/0001-81");

    // selection, loading and title through the start callback
    appHooks().chooseCompany = [](const std::vector<std::string>&) { return std::optional<int>(1); };
    appHooks().loadCompany = [] {
        oSistema->cRaza_ = velq::utf8::padRight("Mercado Dois Ltda", 40);
        oSistema->cCgc_ = "45723174000110";
        return std::string("S");
    };
    std::string title;
    appHooks().setMainTitle = [&](const std::string& t) { title = t; };
    MAINWINDOWSTART();
    EXPECT_EQ(oSistema->cFilial_, "0002");
    EXPECT_EQ(title, "Velquin Versão 20240604 MYSQL " + oSistema->cHost_ + " - [ 0002-Mercado Dois Ltda-45.723.174/0001-10 ]");

    // "Não" keeps the program and its connection; "Sim" disconnects and ends
    notes->answers = {2};
    EXPECT_FALSE(FINALIZAR(true));
    EXPECT_TRUE(oSistema->hConnect && oSistema->hConnect->isOpen());
    notes->answers = {1};
    EXPECT_THROW(FINALIZAR(true), velq::ProcessEnded);
    EXPECT_FALSE(oSistema);
    EXPECT_TRUE(notes->saw("Você tem certeza que deseja sair agora ?", "ask"));
    EXPECT_TRUE(notes->saw("Aguarde, desconectando do banco de dados...", "wait"));
}

TEST_F(StartupTest, WithoutCompaniesAndWizardTheStartSaysWhyAndEnds) {
    ASSERT_TRUE(MAIN());
    appHooks().runWizard = nullptr;
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);
    EXPECT_TRUE(notes->saw("Nenhum emitente cadastrado.", "message"));
    EXPECT_FALSE(notes->saw("", "ask"));
}

TEST_F(StartupTest, WithoutTheCompanyListTheWizardRuns) {
    ASSERT_TRUE(MAIN());
    EXPECT_EQ(oSistema->aEmitentes.size(), 0u);
    bool wizard = false;
    appHooks().runWizard = [&](bool) { wizard = true; return false; };
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);  // wizard not completed in the user build: the program ends
    EXPECT_TRUE(wizard);
    EXPECT_FALSE(notes->saw("", "ask"));                  // without the exit question
}

TEST_F(StartupTest, CancelledSelectionEndsWithoutQuestion) {
    writeCompanies({{"0001", "Padaria", "11222333000181"}});
    ASSERT_TRUE(MAIN());
    appHooks().chooseCompany = [](const std::vector<std::string>&) { return std::optional<int>(); };
    EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);
    EXPECT_EQ(notes->count("ask"), 0u);
}

TEST_F(StartupTest, DamagedCompanyListIsReportedAndKept) {
    auto file = velq::home() / "data" / "arq000.dbf";
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << "not a table"; }
    ASSERT_TRUE(MAIN());
    EXPECT_EQ(oSistema->aEmitentes.size(), 0u);
    EXPECT_TRUE(notes->saw("danificado", "message"));
    EXPECT_EQ(std::filesystem::file_size(file), 11u);
}

TEST_F(StartupTest, RefusedConnectionEndsCleanly) {
    velq::InstallSettings::set("database/host", "127.0.0.1");
    velq::InstallSettings::set("database/port", "1");  // nothing listens there
    velq::InstallSettings::set("database/user", "velquin");
    velq::InstallSettings::setSecret("database/password", "very-secret-pw");
    EXPECT_FALSE(MAIN());
    // and why: what to check first, then the server's own text
    EXPECT_TRUE(notes->saw("Não foi possível conectar ao banco de dados !\r\nNão foi possível alcançar o servidor de banco de "
                           "dados em 127.0.0.1, porta 1.\r\n", "message")) << shownText();
    EXPECT_TRUE(notes->saw("velquin.ini apontam para ele.\r\n200", "message")) << shownText();
    EXPECT_EQ(notes->shown.back().kind, "waitClose");
    for (const auto& s : notes->shown) EXPECT_EQ(s.text.find("very-secret-pw"), std::string::npos);
    EXPECT_TRUE(velq::isProtectedSecret(velq::InstallSettings::get("database/password")));
}

TEST_F(StartupTest, UnknownServerNameFailsTheConnectivityTest) {
    velq::InstallSettings::set("database/host", "no-such-host.invalid");
    EXPECT_FALSE(MAIN());
    EXPECT_TRUE(notes->saw("Verifique sua conexão com a internet e tente novamente.", "message"));
}

// What programs that were killed while writing left behind (the temporaries of the settings, of a
// certificate's password, of the NF-e tree) goes at the next start; what another computer is
// writing into a shared folder, and the user's own files, stay.
TEST_F(StartupTest, TemporariesOfProgramsThatEndedAreRemovedAtStart) {
    namespace fs = std::filesystem;
    const fs::path h = velq::home();
    const std::vector<fs::path> targets = {h / "velquin.ini", h / "certs" / "empresa.pfx.pass",
                                           h / "NFe" / "Xml" / "0001" / "Assinado" / "nota.xml", h / "data" / "arq000.dbf"};
    for (const auto& t : targets) fs::create_directories(t.parent_path());
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<velq::FileWriter> open(targets.size());
        for (size_t k = 0; k < targets.size(); ++k)
            if (!open[k].open(targets[k]) || !open[k].write("metade")) ::_exit(3);
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    auto temporaries = [&] {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(h))
            n += e.path().filename().string().find(".velq-") != std::string::npos;
        return n;
    };
    ASSERT_EQ(temporaries(), targets.size());
    const fs::path other = h / "NFe" / ".nota.xml.velq-outro-computador-10-10-1.tmp";
    std::ofstream(other) << "x";
    std::ofstream(h / "NFe" / "meu.tmp") << "do usuário";
    ASSERT_TRUE(MAIN()) << shownText();
    EXPECT_EQ(temporaries(), 1u);
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(h / "NFe" / "meu.tmp"));
}

// An installation folder the program cannot write says so, and why, instead of telling of another
// copy at work on it: a disk mounted read-only (root is refused there too).
TEST_F(StartupTest, AReadOnlyInstallationDiskSaysItCannotBeWritten) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    if (velq::test::usingServer()) GTEST_SKIP() << "the embedded database only";
    const fs::path disk = velq::home() / "disco";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    std::error_code ec;
    fs::copy_file(velq::InstallSettings::file(), disk / "velquin.ini", ec);   // the settings, when there are any
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m"), 0) << std::strerror(errno);
    velq::setHome(disk);
    EXPECT_FALSE(MAIN());
    EXPECT_TRUE(notes->saw("Não é possível gravar na pasta da instalação " + disk.string() + ": o disco só permite leitura.",
                           "message"))
        << shownText();
    EXPECT_FALSE(notes->saw("Já existe uma instância"));
    ::umount2(disk.c_str(), MNT_DETACH);
}

// The same for a folder the user may not write (read-only, or another account's).
TEST_F(StartupTest, AnUnwritableInstallationFolderSaysItCannotBeWritten) {
    namespace fs = std::filesystem;
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder: run as an unprivileged user";
    const fs::path h = velq::home();
    ::chmod(h.c_str(), 0555);
    const bool started = MAIN();
    ::chmod(h.c_str(), 0700);
    EXPECT_FALSE(started);
    EXPECT_TRUE(notes->saw("Não é possível gravar na pasta da instalação " + h.string() + ": permissão negada.", "message"))
        << shownText();
    EXPECT_FALSE(notes->saw("Já existe uma instância"));
}

TEST_F(StartupTest, SecondInstanceEndsSilentlyOrWithItsMessage) {
    // the same executable name: the guard ends the second copy at once, saying why
    ASSERT_TRUE(velq::holdProcessLock("VELQUIN"));
    {
        // the lock belongs to "another process": a fresh lock object on the same file
        auto other = velq::InstanceLock::acquire("VELQUIN");
        EXPECT_FALSE(other);
    }
    velq::releaseProcessLocks();
    auto first = velq::InstanceLock::acquire("VELQUIN");
    ASSERT_TRUE(first);
    EXPECT_THROW(MAIN(), velq::ProcessEnded);
    EXPECT_TRUE(notes->saw("Já existe uma instância do sistema sendo executada !", "message"));
    notes->shown.clear();
    first.reset();

    // a copy under another file name: caught by the program-name test, with its message
    auto running = velq::InstanceLock::acquire("Velquin.Exe");
    ASSERT_TRUE(running);
    velq::setExecutableName("/opt/other/vq2");
    EXPECT_FALSE(MAIN());
    EXPECT_TRUE(notes->saw("Já existe uma instância do sistema sendo executada !", "message"));
    EXPECT_FALSE(oSistema->hConnect);
}

TEST_F(StartupTest, SmallScreenIsReportedAndStartGoesOn) {
    velq::setScreenSizeProvider([] { return std::pair<int, int>{1024, 576}; });
    EXPECT_TRUE(MAIN());
    EXPECT_TRUE(notes->saw("A resolução de video mínima deve ser de 800x600.", "message"));
    velq::setScreenSizeProvider(nullptr);
}

// The build is the installation's choice, read from velquin.ini when the settings object is made
// at start-up; anything but an affirmative value keeps the user build.
TEST_F(StartupTest, TheBuildIsChosenByTheInstallationSetting) {
    struct Case {
        const char* value;   // nullptr: the key is missing
        bool userBuild;
    };
    const Case cases[] = {
        {nullptr, true}, {"0", true}, {"", true}, {"2", true}, {"não", true},
        {"1", false}, {" 1 ", false}, {"true", false}, {"Sim", false}, {"on", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        if (c.value) velq::InstallSettings::set("program/service_build", c.value);
        TSistema s;
        EXPECT_EQ(s.User_Version_, c.userBuild);
        EXPECT_EQ(serviceBuildSetting(), !c.userBuild);
    }
    // MAIN reads it before anything else: the service build ends without the exit question
    velq::InstallSettings::set("program/service_build", "1");
    ASSERT_TRUE(MAIN());
    EXPECT_FALSE(oSistema->User_Version_);
    EXPECT_THROW(FINALIZAR(true), velq::ProcessEnded);
    EXPECT_FALSE(notes->saw("", "ask"));
}

// A second workstation of a server installation starts with an empty local list; in the service
// build a wizard given up leads on to the main menu, where the company register takes a company of
// the database into the local list. The user build ends instead (WithoutTheCompanyListTheWizardRuns).
TEST_F(StartupTest, TheServiceBuildGoesOnWithoutACompany) {
    velq::InstallSettings::set("program/service_build", "1");
    ASSERT_TRUE(MAIN());
    bool wizard = false;
    appHooks().runWizard = [&](bool) { wizard = true; return false; };
    appHooks().loadCompany = [] { return std::string("S"); };
    EXPECT_NO_THROW(MAINWINDOWSTART());
    EXPECT_TRUE(wizard);
    EXPECT_TRUE(notes->saw("Não é possível iniciar o sistema sem o cadastro de um emitente de", "message"));
    ASSERT_TRUE(oSistema);
    EXPECT_TRUE(oSistema->hConnect && oSistema->hConnect->isOpen());
}

// A workstation whose local list is empty while the database holds companies (a second workstation
// of a server, or an installation whose list was lost) joins through the service build: no wizard
// and no refusal on the way, straight to the menu, whose company register lists the companies.
// The user build still opens the wizard, which recovers a company by its mailed code.
TEST_F(StartupTest, AWorkstationJoiningADatabaseWithCompaniesGoesStraightToTheMenu) {
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service ? "service build" : "user build");
        velq::InstallSettings::set("program/service_build", service ? "1" : "0");
        velq::releaseProcessLocks();
        oSistema.reset();
        notes->shown.clear();
        ASSERT_TRUE(MAIN());
        ASSERT_TRUE(ZTEXECSQL("INSERT IGNORE INTO arq000 (c000codi_, c000nome_, c000cnpj_) VALUES ('0001', 'PADARIA', '11222333000181')"));
        bool wizard = false;
        appHooks().runWizard = [&](bool) { wizard = true; return false; };
        appHooks().loadCompany = [] { return std::string("S"); };
        if (service) {
            EXPECT_NO_THROW(MAINWINDOWSTART());
        } else {
            EXPECT_THROW(MAINWINDOWSTART(), velq::ProcessEnded);   // the wizard given up ends the user build
        }
        EXPECT_EQ(wizard, !service);
        EXPECT_FALSE(notes->saw("Não é possível iniciar o sistema sem o cadastro de um emitente de", "message"))
            << shownText();
        EXPECT_FALSE(notes->saw("O assistente de configuração do emitente não foi concluído.", "message")) << shownText();
    }
}

TEST(SettingsObjectTest, FreshInstanceHasTheDefaults) {
    TSistema s;
    EXPECT_EQ(s.cFilial_, "    ");
    EXPECT_EQ(s.cCgc_, "00000000000000");
    EXPECT_EQ(s.hDll, 0);
    EXPECT_TRUE(s.User_Version_);
    EXPECT_FALSE(s.LTRACELOG_);
    EXPECT_TRUE(s.lEmailAutoErro);
    EXPECT_EQ(s.dDataSys_, velq::Date::today());
    EXPECT_EQ(s.CLR_BAR_REL_GRAD1, 14483420);
    EXPECT_EQ(s.COLORICON, 224 + 256 * 223 + 65536 * 227);
    EXPECT_EQ(s.EXENAME, "Velquin");
    EXPECT_EQ(s.EXEBUILD, 20240604);
    EXPECT_FALSE(s.hConnect);
}

namespace {

// A first start whose installation folder sits on a small file system: it either completes a whole
// database (every table and every reference row) or stops naming the disk and leaves no database
// behind; once there is room, the next start completes it. A database found without its reference
// rows is completed by the next start.
class SmallDiskStart : public StartupTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        if (velq::test::usingServer()) GTEST_SKIP() << "the embedded database only";
        StartupTest::SetUp();
        disk_ = velq::home() / "disk";
        std::filesystem::create_directories(disk_);
        std::string size = "size=" + std::to_string(GetParam()) + "m";
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, size.c_str()) != 0) {
            disk_.clear();
            GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
        }
        velq::setHome(disk_);
    }
    void TearDown() override {
        if (!disk_.empty()) {
            velq::DbConnection::endLibrary();   // the server writes its last files on the disk before it goes
            ::umount2(disk_.c_str(), MNT_DETACH);
        }
        StartupTest::TearDown();
    }
    std::filesystem::path disk_;
};

TEST_P(SmallDiskStart, CompletesOrLeavesNothingBehind) {
    namespace fs = std::filesystem;
    const fs::path db = velq::home() / "data" / "db";
    bool started = MAIN();
    if (!started) {
        // one message: what happened (the disk named), what was kept, what to do
        EXPECT_EQ(notes->count("message"), 1u) << shownText();
        EXPECT_EQ(notes->count("memo"), 0u);   // one message, not one per statement
        EXPECT_TRUE(notes->saw("Não foi possível conectar ao banco de dados !\r\nEspaço insuficiente em disco: o banco de dados "
                               "novo não coube no disco da pasta " + (velq::home() / "data").string() + " (",
                               "message"))
            << shownText();
        EXPECT_TRUE(notes->saw(" MB livres).\r\nO banco de dados novo não foi criado, e nada dele ficou no disco.\r\n"
                               "Libere espaço nesse disco e abra o programa de novo.", "message"))
            << shownText();
        EXPECT_FALSE(fs::exists(db));
        EXPECT_FALSE(fs::exists(velq::home() / "data" / "db.new")) << shownText();
        // room again: the next start builds the whole database
        ASSERT_EQ(::mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT, "size=400m"), 0) << std::strerror(errno);
        velq::releaseProcessLocks();
        oSistema.reset();
        notes->shown.clear();
        started = MAIN();
    }
    ASSERT_TRUE(started) << shownText();
    EXPECT_TRUE(fs::exists(db / "velquin"));
    EXPECT_TRUE(schemaGaps().empty());
    EXPECT_EQ(LOADDATABASETABLES().size(), ztSchema().size());
    EXPECT_TRUE(referenceGaps().empty()) << referenceGaps().front();
    // rows of reference tables lost (an older build's first start ended before them): the next
    // start, with room, puts them back
    ASSERT_EQ(::mount("tmpfs", disk_.c_str(), "tmpfs", MS_REMOUNT, "size=400m"), 0) << std::strerror(errno);
    ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq150"));
    ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq128"));
    ASSERT_EQ(referenceGaps(), (std::vector<std::string>{"arq128", "arq150"}));
    SQLDISCONNECT();
    velq::releaseProcessLocks();
    oSistema.reset();
    notes->shown.clear();
    ASSERT_TRUE(MAIN()) << shownText();
    EXPECT_TRUE(referenceGaps().empty()) << referenceGaps().front();
    EXPECT_EQ(notes->count("message"), 0u) << shownText();
}

// From a disk too small for the embedded server's own files to one with room for the whole
// database, through the sizes where its tables or its reference rows run out of room.
INSTANTIATE_TEST_SUITE_P(Sizes, SmallDiskStart, ::testing::Values(4, 80, 100, 120, 140, 160, 180, 200, 220, 250),
                         [](const auto& info) { return std::to_string(info.param) + "MB"; });

}  // namespace

// The new embedded database is built in a child process. The child must not keep the parent's
// sockets: the window-system connection is one, and while the child held it the first start lost
// its connection (a shared-memory descriptor went missing) and ended without a window.
TEST_F(StartupTest, TheDatabaseBuildRunsWithoutTheProgramsSockets) {
    if (velq::test::usingServer()) GTEST_SKIP() << "a database server is not built by the program";
    int pair[2];   // as the window-system connection is: a socket
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0) << std::strerror(errno);
    registerSchemaCreation();
    auto build = appHooks().createSchema;
    ASSERT_TRUE(build);
    struct stat made {};
    ASSERT_EQ(::fstat(pair[0], &made), 0);
    // runs in the child: with the socket still there it builds nothing, so the start fails (the
    // numbers may have been given to the child's own files meanwhile: the socket is known by its inode)
    appHooks().createSchema = [build, pair, made] {
        for (int fd : pair) {
            struct stat now {};
            if (::fstat(fd, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) return;
        }
        build();
    };
    bool menuRan = false;
    appHooks().runMainWindow = [&] { menuRan = true; };
    const bool started = MAIN();
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_TRUE(started) << shownText();
    EXPECT_TRUE(menuRan);
    EXPECT_FALSE(notes->saw("Não foi possível conectar ao banco de dados !")) << shownText();
}

// A first start by a user whose umask opens everything, on an installation folder that is not
// there yet: another account of the computer can reach none of the folders the start makes, files
// keep their own modes, and the database's start leaves the user's umask as it was.
TEST_F(StartupTest, AFirstStartUnderAnOpenUmaskMakesFoldersNoOtherAccountReaches) {
    namespace fs = std::filesystem;
    const fs::path fresh = home_->path() / "nova" / "velquin";
    velq::setHome(fresh);
    const mode_t before = ::umask(0);
    velq::test::pointInstallationAtTestServer("velq_main_" + std::to_string(::getpid()));
    mode_t afterOpen = 0777, afterWork = 0777;
    appHooks().runMainWindow = [&] {
        afterOpen = ::umask(0);
        ::umask(afterOpen);
        EXPECT_TRUE(ZTEXECSQL("CREATE TABLE IF NOT EXISTS arqtst (x char(1)) ENGINE=InnoDB"));
        EXPECT_TRUE(ZTEXECSQL("INSERT INTO arqtst VALUES ('a')"));
        afterWork = ::umask(0);
        ::umask(afterWork);
    };
    const bool started = MAIN();
    ::umask(before);
    ASSERT_TRUE(started) << shownText();
    EXPECT_EQ(afterOpen, 0u);
    EXPECT_EQ(afterWork, 0u);
    auto modeOf = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 077777;
    };
    std::vector<std::string> folders{"nova", "nova/velquin"};
    if (!velq::test::usingServer()) folders.insert(folders.end(), {"nova/velquin/data", "nova/velquin/data/db", "nova/velquin/data/db/tmp"});
    for (const auto& f : folders) EXPECT_EQ(modeOf(home_->path() / f), 0700u) << f;
    EXPECT_FALSE(fs::exists(fresh / "data" / "db.new"));
    // the NF-e folder tree of a first company, under the installation folder by default
    ::umask(0);
    const auto tree = fatlan19::MAKEFOLDERS(oSistema->cFolder_, "0001");
    ::umask(before);
    EXPECT_TRUE(tree.rootMade && tree.notMade.empty());
    for (const char* f : {"Xml", "Xml/0001", "Xml/0001/Assinado", "Xml/0001/Danfe", "Xml/0001/Emitidas", "Xml/0001/Log",
                          "Xml/0001/Pdf"})
        EXPECT_EQ(modeOf(fresh / f), 0700u) << f;
    // the files with modes of their own keep them
    for (const char* f : {".key", "velquin.ini", "erro_sql.log"}) {
        if (!fs::exists(fresh / f)) continue;
        EXPECT_EQ(modeOf(fresh / f), 0600u) << f;
    }
}

// The user build marks its process not dumpable at start, so that a crash's core never holds the
// passwords it read; the database works on as before. The service build leaves core dumps alone.
TEST_F(StartupTest, TheUserBuildLeavesNoCoreDumpWithItsPasswords) {
    struct Case {
        const char* serviceBuild;
        int dumpable;
    } cases[] = {{"1", 1}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("program/service_build=") + c.serviceBuild);
        velq::InstallSettings::set("program/service_build", c.serviceBuild);
        ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
        velq::releaseProcessLocks();
        oSistema.reset();
        ASSERT_TRUE(MAIN()) << shownText();
        EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), c.dumpable);
        EXPECT_TRUE(ZTEXECSQL("CREATE TABLE IF NOT EXISTS arqtst (x char(1)) ENGINE=InnoDB"));
        EXPECT_TRUE(ZTEXECSQL("INSERT INTO arqtst VALUES ('a')"));
    }
}
