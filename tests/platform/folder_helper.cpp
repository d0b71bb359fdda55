// One run of an installation's embedded database, in a process of its own as the program runs it
// (the embedded server starts once per process). DIR is the data folder (<home>/data/db).
//   folder_helper build DIR              a new database, built beside DIR and renamed in
//   folder_helper save DIR N TEXT        saves row N, then ends as the program ends
//   folder_helper cut DIR N TEXT         saves row N, then ends without stopping the server (a
//                                        power cut, a kill): the server's log is left to replay
//   folder_helper read DIR               prints every row, "N TEXT" a line
//   folder_helper say DIR TEXT           writes TEXT to standard error once the server runs, and
//                                        again after the server has ended at the process's exit
//   folder_helper earlier DIR N TEXT HOW saves row N in a database started as earlier builds
//                                        started it (the folder's absolute path); HOW "end" or "cut"
//   folder_helper hang HOME NAME         a first start that never ends: takes the program's locks
//                                        (NAME in the run-time folder, HOME's own), then builds a
//                                        database whose build prints "building PID" and waits
//   folder_helper hold HOME NAME         a program at work: takes the same locks, opens the embedded
//                                        database of HOME, prints "held" and waits to be ended
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>

#include <csignal>
#include <unistd.h>

#include <mysql.h>

#include "platform/db.h"
#include "platform/instance_lock.h"

namespace {

velq::DbParams paramsOf(const char* dir) {
    velq::DbParams p;
    p.database = "velquin";
    p.embeddedDir = dir;
    return p;
}

std::shared_ptr<velq::DbConnection> openOrExit(const char* dir) {
    std::string error;
    auto db = velq::DbConnection::open(paramsOf(dir), &error);
    if (!db) {
        std::cerr << error << "\n";
        std::exit(3);
    }
    return db;
}

std::string insert(const std::string& n, const std::string& text) {
    return "INSERT INTO t (n, txt) VALUES (" + n + ", '" + text + "')";
}

// The start of earlier builds: the data folder's absolute path, the options as they gave them.
int earlier(const std::filesystem::path& dir, const std::string& n, const std::string& text, bool cut) {
    std::filesystem::create_directories(dir / "tmp");
    std::string args[] = {"velquin", "--datadir=" + dir.string(), "--tmpdir=" + (dir / "tmp").string(),
                          "--character-set-server=utf8mb4", "--collation-server=utf8mb4_unicode_ci",
                          "--default-storage-engine=InnoDB", "--innodb-buffer-pool-size=64M",
                          "--innodb-log-file-size=16M", "--innodb-use-native-aio=0", "--skip-name-resolve",
                          "--log-error=" + (dir / "server.err").string()};
    char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    char group1[] = "embedded", group2[] = "server";
    char* groups[] = {group1, group2, nullptr};
    if (mysql_library_init(static_cast<int>(std::size(args)), argv, groups) != 0) return 3;
    MYSQL* m = mysql_init(nullptr);
    mysql_options(m, MYSQL_OPT_USE_EMBEDDED_CONNECTION, nullptr);
    if (!mysql_real_connect(m, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0)) return 3;
    const std::string statements[] = {"CREATE DATABASE IF NOT EXISTS velquin", "USE velquin",
                                      "CREATE TABLE IF NOT EXISTS t (n INT PRIMARY KEY, txt VARCHAR(60)) ENGINE=InnoDB",
                                      insert(n, text)};
    for (const auto& sql : statements)
        if (mysql_real_query(m, sql.data(), sql.size()) != 0) {
            std::cerr << mysql_error(m) << "\n";
            return 4;
        }
    std::fflush(nullptr);
    if (cut) ::_exit(0);
    mysql_close(m);
    mysql_library_end();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string what = argv[1];
    const char* dir = argv[2];
    if (what == "build") {
        std::string error;
        const bool built = velq::DbConnection::buildEmbedded(
            paramsOf(dir),
            [](const std::shared_ptr<velq::DbConnection>& c, std::string*) {
                return c->Execute("CREATE TABLE t (n INT PRIMARY KEY, txt VARCHAR(60)) ENGINE=InnoDB") &&
                       c->Execute(insert("1", "feita"));
            },
            &error);
        if (!built) std::cerr << error << "\n";
        return built ? 0 : 4;
    }
    if (what == "say") {
        static std::string text = argc > 3 ? argv[3] : "";
        // registered before the server starts, so it runs after the server's own end at exit
        std::atexit([] {
            const std::string line = text + " after the end\n";
            if (::write(STDERR_FILENO, line.data(), line.size()) < 0) std::_Exit(5);
        });
        auto db = openOrExit(dir);
        if (!db->Execute("SELECT 1")) return 4;
        std::fprintf(stderr, "%s after the start\n", text.c_str());
        std::cerr << text << " through the stream\n";
        return 0;
    }
    if (what == "read") {
        auto db = openOrExit(dir);
        auto rows = db->Query("SELECT n, txt FROM t ORDER BY n");
        if (!rows) return 4;
        for (long r = 1; r <= rows->LastRec(); ++r) std::printf("%s %s\n", rows->raw(r, 0), rows->raw(r, 1));
        std::fflush(stdout);
        return 0;
    }
    if (what == "hang" || what == "hold") {
        if (argc < 4) return 2;
        const std::filesystem::path home = dir;
        if (!velq::holdProcessLock(argv[3]) || !velq::holdFolderLock(home)) return 6;
        if (what == "hold") {
            auto db = openOrExit((home / "data" / "db").c_str());
            std::printf("held\n");
            std::fflush(stdout);
            for (;;) ::pause();
        }
        std::string error;
        velq::DbConnection::buildEmbedded(
            paramsOf((home / "data" / "db").c_str()),
            [](const std::shared_ptr<velq::DbConnection>&, std::string*) {
                std::printf("building %d\n", static_cast<int>(::getpid()));
                std::fflush(stdout);
                for (;;) ::pause();
                return false;
            },
            &error);
        return 4;
    }
    if (argc < 5) return 2;
    if (what == "earlier") return earlier(dir, argv[3], argv[4], argc > 5 && std::string(argv[5]) == "cut");
    auto db = openOrExit(dir);
    if (!db->Execute(insert(argv[3], argv[4]))) {
        std::cerr << db->cError() << "\n";
        return 4;
    }
    if (what == "cut") ::_exit(0);   // the server is not stopped: what it wrote stays in its log only
    return 0;                        // the program's end: the server stops with the process
}
