// The program's locks and the embedded database's room, as a start and a save meet them: a first
// start killed while its database is built, a second program on the same installation from
// another desktop session, and a save that would find the disk full. The programs are
// folder_helper processes, each one start of an installation as the program runs it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/db.h"
#include "platform/home.h"
#include "platform/instance_lock.h"
#include "support/files_and_tools.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using velq::test::slurp;

namespace {

// Waits, polling, until ready() holds or the bound (generous for a busy machine) has passed.
template <typename F>
bool waitFor(F ready, std::chrono::seconds bound = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A process of this id runs (a zombie has ended).
bool alive(pid_t pid) {
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class StartLocks : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = dir.path() / "run-1";
        otherRuntime = dir.path() / "run-2";
        fs::create_directories(runtime);
        fs::create_directories(otherRuntime);
        // a run-time folder open to others is not taken as one
        fs::permissions(runtime, fs::perms::owner_all);
        fs::permissions(otherRuntime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        velq::releaseProcessLocks();
    }
    // Starts folder_helper with its output in out (under the run-time folder given).
    pid_t start(const std::vector<std::string>& args, const fs::path& runtimeDir) {
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        program = velq::test::spawnWritingTo(VELQ_FOLDER_HELPER, args, out.string());
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        return program;
    }
    void kill(pid_t& pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
    velq::test::TempDir dir{"velq-locks"};
    fs::path runtime, otherRuntime;
    const fs::path home = dir.path() / "velquin";
    const fs::path out = dir.path() / "out.txt";
    pid_t program = 0;
};

// The program is killed (not its children) while its first start builds the database: the build
// ends with it, and the next start gets the locks and opens the installation.
TEST_F(StartLocks, AKilledFirstStartLeavesNoLockBehind) {
    ASSERT_GT(start({"hang", home.string(), "Velquin.Exe"}, runtime), 0);
    pid_t build = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::string said = slurp(out);
        if (said.rfind("building ", 0) != 0 || said.back() != '\n') return false;
        build = std::atoi(said.c_str() + 9);
        return true;
    })) << slurp(out);
    ASSERT_GT(build, 0);
    kill(program);
    const bool buildEnded = waitFor([&] { return !alive(build); }, std::chrono::seconds(60));
    if (!buildEnded) ::kill(build, SIGKILL);   // not to leave it behind
    EXPECT_TRUE(buildEnded) << "the database build outlived the killed program";
    EXPECT_TRUE(waitFor([&] { return velq::InstanceLock::acquire("Velquin.Exe") != nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(velq::holdFolderLock(home));
    velq::releaseProcessLocks();
    const auto [status, said] = velq::test::run(std::string(VELQ_FOLDER_HELPER) + " build " + (home / "data" / "db").string());
    EXPECT_EQ(status, 0) << said;
}

// A program at work on the installation, started from another desktop session (a run-time folder
// of its own, so its run-time lock is not this session's): the installation's own lock says at
// once that it is in use; once that program has ended, it is free again.
TEST_F(StartLocks, AnInstallationInUseFromAnotherSessionIsRefusedAtOnce) {
    ASSERT_GT(start({"hold", home.string(), "Velquin.Exe"}, otherRuntime), 0);
    ASSERT_TRUE(waitFor([&] { return slurp(out) == "held\n"; })) << slurp(out);
    ASSERT_TRUE(velq::holdProcessLock("Velquin.Exe"));   // this session's lock is free
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(velq::holdFolderLock(home));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    kill(program);
    EXPECT_TRUE(velq::holdFolderLock(home));   // a killed holder leaves nothing locked
    // a second hold of this process is no conflict with itself
    EXPECT_TRUE(velq::holdFolderLock(home));
}

// The embedded database's room before a transaction: a stubbed reading of the free space against
// the margin. A refused transaction stores nothing, says why, and the same save goes through once
// there is room again.
TEST(DiskMargin, ATransactionBeginsOnlyWithTheMarginFree) {
    if (velq::test::usingServer()) GTEST_SKIP() << "the embedded database only";
    constexpr std::uint64_t MB = 1ull << 20;
    struct Case {
        const char* name;
        std::optional<std::uint64_t> free;
        std::uint64_t margin;
        bool begins;
    } cases[] = {
        {"plenty of room", 10'000 * MB, 64 * MB, true},
        {"exactly the margin", 64 * MB, 64 * MB, true},
        {"one byte short of the margin", 64 * MB - 1, 64 * MB, false},
        {"a full disk", 0, 64 * MB, false},
        {"the free space cannot be read", std::nullopt, 64 * MB, true},
        {"no margin asked", 0, 0, true},
    };
    velq::test::TempDir data{"velq-margin"};
    std::optional<std::uint64_t> reading;
    fs::path asked;
    velq::DbConnection::setFreeSpaceReaderForTests([&](const fs::path& d) {
        asked = d;
        return reading;
    });
    velq::DbParams p;
    p.embeddedDir = data.path() / "db";
    std::string error;
    auto setup = velq::DbConnection::open(p, &error);
    ASSERT_TRUE(setup) << error;
    ASSERT_TRUE(setup->Execute("CREATE TABLE t (n INT PRIMARY KEY) ENGINE=InnoDB"));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.minFreeBytes = c.margin;
        auto db = velq::DbConnection::open(p, &error);
        ASSERT_TRUE(db) << error;
        reading = c.free;
        const std::string row = std::to_string(++n);
        EXPECT_EQ(db->BeginTransaction(), c.begins);
        EXPECT_EQ(db->diskFull(), !c.begins);
        const bool wrote = db->Execute("INSERT INTO t (n) VALUES (" + row + ")");
        EXPECT_EQ(wrote, c.begins);
        if (!c.begins) {
            EXPECT_EQ(asked, p.embeddedDir);
            EXPECT_EQ(db->nError(), 1021);
            EXPECT_NE(db->cError().find("Espaço insuficiente em disco"), std::string::npos) << db->cError();
        }
        EXPECT_EQ(db->CommitTransaction(), c.begins);
        auto rows = setup->Query("SELECT n FROM t WHERE n = " + row);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows->LastRec(), c.begins ? 1 : 0);
        if (c.begins) continue;
        // room again: the same save goes through on the same connection
        reading = 10'000 * MB;
        ASSERT_TRUE(db->BeginTransaction());
        EXPECT_FALSE(db->diskFull());
        EXPECT_TRUE(db->Execute("INSERT INTO t (n) VALUES (" + row + ")"));
        EXPECT_TRUE(db->CommitTransaction());
        EXPECT_EQ(setup->Query("SELECT n FROM t WHERE n = " + row)->LastRec(), 1);
    }
    velq::DbConnection::setFreeSpaceReaderForTests(nullptr);
}


// The installation folder is made absolute when the program starts, against the working folder of
// that moment: a relative --home (either spelling) or VELQUIN_HOME names the same folder when the
// working folder changes afterwards.
TEST(InstallationHome, ARelativeHomeIsMadeAbsoluteAtTheStart) {
    velq::test::TempDir where{"velq-cwd"};
    const fs::path before = fs::current_path();
    fs::current_path(where.path());
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* env;
        fs::path expected;
    };
    const Case cases[] = {
        {"--home DIR", {"velquin", "--home", "inst/a"}, nullptr, where.path() / "inst" / "a"},
        {"--home=DIR", {"velquin", "--home=./inst/../b"}, nullptr, where.path() / "b"},
        {"VELQUIN_HOME", {"velquin"}, "inst/c", where.path() / "inst" / "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velq::setHome({});
        if (c.env) ::setenv("VELQUIN_HOME", c.env, 1);
        else ::unsetenv("VELQUIN_HOME");
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        velq::setHomeFromArgs(static_cast<int>(argv.size()), argv.data());
        const fs::path home = velq::home();
        EXPECT_TRUE(home.is_absolute()) << home;
        EXPECT_EQ(home, c.expected);
        fs::current_path("/");
        EXPECT_EQ(velq::home(), c.expected) << "the working folder changed";
        fs::current_path(where.path());
    }
    ::unsetenv("VELQUIN_HOME");
    velq::setHome({});
    fs::current_path(before);
}

}  // namespace
