#pragma once
// What the tests share: a temporary installation folder, the scripted notifier, a database
// (the embedded server, or the server named by VELQ_TEST_DB_HOST and its companions).
#include <filesystem>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "data/sistema.h"
#include "platform/db.h"
#include "platform/notifier.h"

namespace velq::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "velq-test");
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Puts the whole process (C library and C++ streams) under a locale for its lifetime; ok() is false
// when the locale is not installed (scripts/deps generates pt_BR.UTF-8 and de_DE.UTF-8).
class UnderLocale {
public:
    explicit UnderLocale(const char* name);
    ~UnderLocale();
    UnderLocale(const UnderLocale&) = delete;
    UnderLocale& operator=(const UnderLocale&) = delete;
    bool ok() const { return ok_; }

private:
    std::string oldC_;
    std::locale oldCpp_;
    bool ok_ = false;
};

// The folder where tests leave what they produce: build/test-artifacts/<area>.
std::filesystem::path artifactDir(const std::string& area);

// True when the tests run against a real server (VELQ_TEST_DB_HOST is set).
bool usingServer();
// Connection parameters for the test database of this process.
DbParams testDbParams(const std::string& database);
// On a real server, points the installation's settings (velquin.ini) at it and at this database,
// so that the program starts on it as a user's installation would; on the embedded one, nothing.
void pointInstallationAtTestServer(const std::string& database);
// In a helper program playing a second workstation: the test server's database, open in
// oSistema->hConnect for branch 0001; empty, with the reason on the standard error, when it is not.
std::shared_ptr<DbConnection> openWorkstation(const std::string& database);
// In such a helper: transactions of the database that wait for a lock, seen from the connection db
// (-1 when it cannot be read). The server refreshes its table of transactions only when nobody read
// it in the last 100 ms: whoever polls it waits longer than twice that between reads.
long lockWaiters(DbConnection& db, const std::string& database);
// In such a helper: runs lockSql (a SELECT ... FOR UPDATE) in a transaction of db, prints "held",
// and gives the rows back once waiters transactions of the database wait for a lock ("released")
// or after 60 seconds ("timed out"). Returns the helper's exit code.
int holdUntilWaiters(DbConnection& db, const std::string& database, long waiters, const std::string& lockSql);
// Starts a program with its arguments, its standard output going to the file out; 0 when it
// could not be started.
pid_t spawnWritingTo(const std::string& program, const std::vector<std::string>& args, const std::string& out);

// Chooses the build as an installation does: program/service_build in velquin.ini, read again into
// oSistema the way the start-up reads it.
void chooseServiceBuild(bool service);

// A temporary installation folder (velq::home()), a fresh settings object, the scripted notifier,
// and an end-of-process hook that throws ProcessEnded.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<TempDir> home_;
    std::shared_ptr<ScriptedNotifier> notes;
};

// AppTest plus an open connection to a database of this test's own, in oSistema->hConnect.
class DbTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string database;
    std::shared_ptr<DbConnection> db;
};

}  // namespace velq::test
