// The end of the embedded server: the program's end shuts it down while its installation is still
// there, so that what it writes last (its buffer pool's list, its log) lands in its own data
// folder, a folder moved while the program ran too; a test's installation removed at its end is
// removed only once the server on it has ended, and nothing is written into a folder gone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/start/MAIN.h"
#include "data/environment.h"
#include "platform/home.h"
#include "platform/process.h"
#include "support/files_and_tools.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using velq::test::slurp;

namespace {

constexpr const char* kLostFile = "Cannot open";

class ServerEnd : public velq::test::AppTest {
protected:
    void SetUp() override {
        if (velq::test::usingServer()) GTEST_SKIP() << "the embedded database only";
        AppTest::SetUp();
        oSistema.reset();   // MAIN makes its own
        appHooks() = AppHooks{};
        velq::setExecutableName("velquin");
    }
    void TearDown() override {
        appHooks() = AppHooks{};
        AppTest::TearDown();
    }
    // A start on the installation, up to the main window (none here).
    void start() {
        ASSERT_TRUE(MAIN());
        ASSERT_TRUE(oSistema && oSistema->hConnect && oSistema->hConnect->isOpen());
        ASSERT_TRUE(oSistema->hConnect->Execute("SELECT COUNT(*) FROM arq044"));
    }
    fs::path dataFolder() const { return velq::home() / "data" / "db"; }
};

// The program ends (Sair) with its folder in place or moved meanwhile, through its own end of the
// process, in a process of its own: the server has shut down into the folder it ran on before
// anything the process does at its exit (checked by a handler of the exit registered once the
// server runs, which the exit calls before the server's own last resort), and it complains of
// no file.
class ServerEndWhere : public ServerEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerEndWhere, TheProgramsEndWritesTheServersLastFilesIntoItsFolder) {
    ASSERT_FALSE(velq::DbConnection::libraryStarted()) << "needs a process without the server";
    const bool moved = GetParam();
    const fs::path err = velq::home() / "stderr.txt", seen = velq::home() / "at-exit.txt";
    fs::path folder = dataFolder();
    if (moved) folder = velq::home() / "data" / "db-moved";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(10);
        ::close(fd);
        if (!MAIN() || !oSistema->hConnect || !oSistema->hConnect->Execute("SELECT COUNT(*) FROM arq044")) ::_exit(11);
        std::error_code ec;
        // the list the database's build left is read at the start; the end writes its own
        fs::remove(dataFolder() / "ib_buffer_pool", ec);
        if (moved) fs::rename(dataFolder(), folder, ec);
        if (ec) ::_exit(12);
        static fs::path gFolder, gSeen;
        gFolder = folder;
        gSeen = seen;
        std::atexit([] {
            std::ofstream(gSeen) << (fs::exists(gFolder / "ib_buffer_pool") ? "written" : "missing");
        });
        installProgramEnd();
        FINALIZAR(false);
        ::_exit(13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string said = slurp(err);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(slurp(seen), "written") << "the server had not ended before the process's exit";
    EXPECT_TRUE(fs::exists(folder / "ib_buffer_pool"));
    const std::string log = slurp(folder / "server.err");
    EXPECT_EQ(log.find(kLostFile), std::string::npos) << log;
    EXPECT_EQ(said.find(kLostFile), std::string::npos) << said;
    if (moved) {
        EXPECT_FALSE(fs::exists(dataFolder())) << "nothing written where the folder was";
    }
}

INSTANTIATE_TEST_SUITE_P(Folder, ServerEndWhere, ::testing::Bool(),
                         [](const auto& info) { return info.param ? std::string("Moved") : std::string("InPlace"); });

// The server does not start again in a process where it ended: a connection is refused, saying
// so, never a crash.
TEST_F(ServerEnd, AServerEndedIsNotStartedAgainInTheSameProcess) {
    start();
    velq::DbConnection::endLibrary();
    EXPECT_FALSE(velq::DbConnection::libraryStarted());
    velq::DbConnection::endLibrary();   // a second end does nothing
    std::string error;
    velq::DbParams p;
    p.database = "velquin";
    p.embeddedDir = dataFolder();
    EXPECT_FALSE(velq::DbConnection::open(p, &error));
    EXPECT_NE(error.find("ended"), std::string::npos) << error;
}

// A test whose installation goes at its end, in a process of its own that then exits: the server
// on the installation ends before the folder is removed, and the exit writes nothing into a folder
// gone (its complaint would come on the standard error).
TEST_F(ServerEnd, AnInstallationRemovedAtATestsEndHasItsServerEndedFirst) {
    ASSERT_FALSE(velq::DbConnection::libraryStarted()) << "needs a process without the server";
    velq::test::TempDir out("velq-end");
    const fs::path err = out.path() / "stderr.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(10);
        ::close(fd);
        // a test of its own: its installation, the program started on it, its end
        struct Run : ServerEnd {
            void TestBody() override {}
            int run() {
                AppTest::SetUp();
                oSistema.reset();
                if (!MAIN()) return 11;
                const bool ran = oSistema->hConnect && oSistema->hConnect->Execute("SELECT COUNT(*) FROM arq044");
                TearDown();
                return ran ? 0 : 12;
            }
        };
        const int code = Run().run();
        std::exit(code);   // the process's exit handlers run, as at the end of a test process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string said = slurp(err);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(said.find(kLostFile), std::string::npos) << said;
    EXPECT_EQ(said.find("ib_buffer_pool"), std::string::npos) << said;
}

}  // namespace
