/*
 * Sets up and takes down what a test runs in: a private home folder, a scripted notifier, a fresh
 * oSistema and, for DbTest, a database of its own. Much of this is process-wide state, so the
 * fixtures install it in SetUp and release it in TearDown in an order that lets connections go
 * before the folder under them. usingServer() decides for each connection between the named server
 * and one embedded folder shared by the whole process. The other functions mostly serve helper
 * programs that play a second workstation and tell the test of their progress on standard output.
 */
#include "support/testenv.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/home.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "support/test_db_env.h"

namespace fs = std::filesystem;

namespace velq::test {

namespace {
// The tests take the locale of their environment, numbers included, as a desktop session hands it
// to the program (CI runs the suite once more under pt_BR.UTF-8): nothing of the program's own
// may depend on it.
[[maybe_unused]] const bool kEnvironmentLocale = std::setlocale(LC_ALL, "") != nullptr;

// The process id keeps processes running side by side apart, and the random part, at most nine
// digits, separates the names made within one process, as in "4242_73051962".
std::string randomSuffix() {
    std::random_device rd;
    std::mt19937_64 g(rd());
    return std::to_string(::getpid()) + "_" + std::to_string(g() % 1000000000ULL);
}

// One embedded data folder per process: the embedded server starts once per process.
const fs::path& processEmbeddedDir() {
    // Made on the first call and kept until the process exits, because tests that follow one
    // another share the one embedded server.
    static TempDir dir("velq-embedded");
    return dir.path();
}

// The run-time folder for lock files: private to this test process.
void privateRuntimeDir() {
    static TempDir dir("velq-runtime");
    ::chmod(dir.path().c_str(), 0700);
    // The final 1 replaces a value inherited from the session, and programs started later with
    // this environment get the same folder.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
}
}  // namespace

// setlocale with a null name only asks for the current locale. Its answer is copied into a string
// because a later setlocale call may overwrite the buffer it points to.
UnderLocale::UnderLocale(const char* name) : oldC_(std::setlocale(LC_ALL, nullptr)), oldCpp_(std::locale()) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
    // std::locale throws on an unknown name, so it is built only after the C library has accepted
    // it.
    if (ok_) std::locale::global(std::locale(name));
}

UnderLocale::~UnderLocale() {
    std::setlocale(LC_ALL, oldC_.c_str());
    std::locale::global(oldCpp_);
}

TempDir::TempDir(const std::string& prefix) {
    path_ = fs::temp_directory_path() / (prefix + "-" + randomSuffix());
    fs::create_directories(path_);
}

namespace {
// The folder is dir or lies inside it.
bool inside(const fs::path& folder, const fs::path& dir) {
    // Both paths are resolved first, so a symbolic link in the temporary folder's path does not
    // matter. Against /tmp/a, /tmp/a/data gives "data" and /tmp/a itself gives ".", both inside;
    // /tmp/b gives "../b", which is outside.
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(folder, ec), d = fs::weakly_canonical(dir, ec);
    const fs::path rel = f.lexically_relative(d);
    return !rel.empty() && *rel.begin() != "..";
}
}  // namespace

TempDir::~TempDir() {
    // An embedded server running on a folder in here writes into it until it ends (its buffer
    // pool's list as it shuts down): it ends before the folder goes.
    if (const fs::path running = DbConnection::embeddedServerFolder(); !running.empty() && inside(running, path_))
        DbConnection::endLibrary();
    // The error code keeps remove_all from throwing out of a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

fs::path artifactDir(const std::string& area) {
    fs::path dir = fs::path(VELQ_TEST_ARTIFACTS) / area;
    fs::create_directories(dir);
    return dir;
}

bool usingServer() { return serverNamedByEnvironment(); }

DbParams testDbParams(const std::string& database) {
    // the embedded server's folder is made only when it is used
    return dbParamsFromEnvironment(database, usingServer() ? fs::path() : processEmbeddedDir());
}

void pointInstallationAtTestServer(const std::string& database) {
    if (!usingServer()) return;
    const DbParams p = testDbParams(database);
    InstallSettings::set("database/host", p.host);
    InstallSettings::set("database/port", std::to_string(p.port));
    InstallSettings::set("database/user", p.user);
    InstallSettings::setSecret("database/password", p.password);
    InstallSettings::set("database/name", p.database);
}

std::shared_ptr<DbConnection> openWorkstation(const std::string& database) {
    if (!usingServer()) return nullptr;
    std::string error;
    auto db = DbConnection::open(testDbParams(database), &error);
    if (!db) {
        std::cerr << error << "\n";
        return nullptr;
    }
    // The global object is replaced only once the connection is open, so a failed opening leaves
    // the previous one in place.
    oSistema = std::make_unique<TSistema>();
    oSistema->cDbDriver_ = "MYSQL";
    oSistema->cFilial_ = "0001";
    oSistema->hConnect = db;
    return db;
}

// The transaction table does not name a database, so each waiting transaction is matched by its
// thread id with the process list, which does.
long lockWaiters(DbConnection& db, const std::string& database) {
    auto rs = db.Query("SELECT COUNT(*) FROM information_schema.innodb_trx t INNER JOIN information_schema.processlist p "
                       "ON p.id = t.trx_mysql_thread_id WHERE t.trx_state = 'LOCK WAIT' AND p.db = '" +
                       db.escape(database) + "'");
    return rs && rs->LastRec() && rs->raw(1, 0) ? std::atol(rs->raw(1, 0)) : -1;
}

// Exit code 4 means that the transaction or lockSql failed, 3 that the watching connection could
// not be opened. A time-out also returns 0: only the last printed line tells it from success.
int holdUntilWaiters(DbConnection& db, const std::string& database, long waiters, const std::string& lockSql) {
    if (!db.BeginTransaction()) return 4;
    if (!db.Query(lockSql)) return 4;
    // a second connection watches the waiters: this one keeps its transaction untouched
    std::string error;
    auto watch = DbConnection::open(db.params(), &error);
    if (!watch) return 3;
    std::printf("held\n");
    // Output to a file is buffered in full, so without the flush a test polling that file would
    // not see "held" while the lock is being held.
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    // The count is read before the clock is checked, so there is at least one reading. A failed
    // reading gives -1, which stays below a waiters of 0 or more and simply leads to another
    // round.
    while (!(seen = lockWaiters(*watch, database) >= waiters) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The rows are given back before the line is printed, so whoever reads "released" knows that
    // the rollback has already been asked for.
    db.Rollback();
    std::printf("%s\n", seen ? "released" : "timed out");
    std::fflush(stdout);
    return 0;
}

pid_t spawnWritingTo(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not grow from here on: moving a string could
    // leave its pointer dangling.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program has to be a path. The child inherits this
    // environment, and waiting for it is left to the caller.
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : 0;
}

void chooseServiceBuild(bool service) {
    InstallSettings::set("program/service_build", service ? "1" : "0");
    // The two flags are opposites: a service build, stored as "1", gives a false User_Version_.
    // The setting is written first because serviceBuildSetting() reads it back.
    if (oSistema) oSistema->User_Version_ = !serviceBuildSetting();
}

void AppTest::SetUp() {
    privateRuntimeDir();
    home_ = std::make_unique<TempDir>("velq-home");
    setHome(home_->path());
    notes = std::make_shared<ScriptedNotifier>();
    installNotifier(notes);
    // Code that would end the process unwinds to the test instead, which can catch ProcessEnded
    // and look at the code.
    setEndProcessHook([](int code) { throw ProcessEnded(code); });
    oSistema = std::make_unique<TSistema>();
    oSistema->cFolder_ = home_->path().string() + "/";
    oSistema->cDbDriver_ = "MYSQL";
}

// oSistema goes first and drops its share of the connection while the home folder still exists;
// the folder goes last.
void AppTest::TearDown() {
    oSistema.reset();
    releaseProcessLocks();
    installNotifier(nullptr);
    setEndProcessHook(nullptr);
    home_.reset();
}

void DbTest::SetUp() {
    // The base comes first because it creates the oSistema that receives the connection below.
    AppTest::SetUp();
    database = "velq_test_" + randomSuffix();
    std::string error;
    db = DbConnection::open(testDbParams(database), &error);
    // A failed assertion leaves SetUp here and skips the test body, but TearDown still runs, which
    // is why it checks db before using it.
    ASSERT_TRUE(db) << "database: " << error;
    oSistema->hConnect = db;
    oSistema->cDataBase_ = database;
}

void DbTest::TearDown() {
    // The database is dropped while the connection is still open; the last shares of the
    // connection go after it, here and with oSistema in the base.
    if (db && db->isOpen()) db->Execute("DROP DATABASE IF EXISTS `" + database + "`");
    db.reset();
    AppTest::TearDown();
}

}  // namespace velq::test
