#include "platform/db.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <strings.h>
#include <thread>

#include <fcntl.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mysql.h>

#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

namespace velq {

const char* const kSessionSqlMode = "NO_ENGINE_SUBSTITUTION";

namespace {

// The client library (and with it the embedded server) is started once per process.
std::mutex gInitMutex;
bool gLibraryStarted = false;
std::filesystem::path gEmbeddedDir;
std::mutex gOpenMutex;
std::vector<DbConnection*> gOpen;   // connections still open, closed before the library ends

// The embedded server writes its log to the process's standard error, which its start reopens on
// the log file. The process keeps its own: the server has it only while it starts and while it
// ends, so what the program writes there afterwards (a checking tool's report at exit too) goes
// where the process's standard error went, and the server's log holds what its start and end said.
int holdStandardError() {
    std::fflush(stderr);
    return ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
}

void giveBackStandardError(int held) {
    if (held < 0) return;
    std::fflush(stderr);
    while (::dup2(held, STDERR_FILENO) < 0 && errno == EINTR) {
    }
    ::close(held);
}

std::string serverLogFile(const std::filesystem::path& dir);

// The end of the library with the process's standard error on the embedded server's log.
void endServerIntoItsLog(const std::filesystem::path& dir) {
    if (dir.empty()) {
        mysql_library_end();
        return;
    }
    const int held = holdStandardError();
    const int log = openOwnFile(serverLogFile(dir), O_APPEND, kPrivateFileMode);
    if (held >= 0 && log >= 0) ::dup2(log, STDERR_FILENO);
    if (log >= 0) ::close(log);
    mysql_library_end();
    giveBackStandardError(held);
}

// In the child that builds a new embedded database: the server is ended there by hand.
bool gBuildingChild = false;
// The library has ended in this process: it does not start again (the embedded server cannot).
bool gLibraryEnded = false;

// The library's end, once: by the program's end, else by the process's exit.
void endLibraryOnce() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    if (!gLibraryStarted) return;
    std::vector<DbConnection*> open;
    {
        std::lock_guard<std::mutex> openLock(gOpenMutex);
        open = gOpen;
    }
    for (DbConnection* c : open) c->Close();
    endServerIntoItsLog(gEmbeddedDir);
    gLibraryStarted = false;
    gLibraryEnded = true;
    gEmbeddedDir.clear();
}

// Registered once with the process's exit, for a library still running then.
void endLibraryAtExit() {
    static const bool registered = (std::atexit(endLibraryOnce), true);
    (void)registered;
}

std::string buildCause(const std::string& text);

// The embedded server names every file of its database by the data folder it is given: the library
// turns any folder, a relative one too, into an absolute path before the storage engine starts,
// and in an embedded server that engine writes its tablespaces' names in its redo log with that
// path in front (the stand-alone server moves into its folder and writes "./"). A copy of the
// folder would then replay its log into the original's files and go on writing there. So the
// server is given its folder through a descriptor the process keeps open on it, always the same
// number: "/proc/self/fd/<n>/velquin/arq044.ibd" is the table file of whichever folder the process
// that reads it opened, copied or moved. Never change the number: logs written under it must be
// replayed under it. A log written by an earlier build names absolute paths, which are the files of
// that same folder as long as it was not copied with its log unfinished.
constexpr int kDataFolderDescriptor = 1000;
const char* const kDescriptorsFolder = "/proc/self/fd/";

std::string descriptorSpelling() { return kDescriptorsFolder + std::to_string(kDataFolderDescriptor); }
bool gDescriptorHeld = false;   // the descriptor is this code's (a start that failed may be tried again)

// The folder as the embedded server is given it: the descriptor's spelling once the descriptor
// holds the folder (the folder's own path where the process cannot keep one).
std::string serverDataFolder(const std::filesystem::path& dir) {
    struct stat wanted {};
    if (::stat(dir.c_str(), &wanted) != 0) return dir.string();
    const int busy = ::fcntl(kDataFolderDescriptor, F_GETFD);
    if (busy != -1 && !gDescriptorHeld) return dir.string();   // the number is taken by something else of the process
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur <= static_cast<rlim_t>(kDataFolderDescriptor) &&
        limit.rlim_max > static_cast<rlim_t>(kDataFolderDescriptor)) {
        limit.rlim_cur = static_cast<rlim_t>(kDataFolderDescriptor) + 1;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return dir.string();
    const bool moved = fd == kDataFolderDescriptor || ::dup3(fd, kDataFolderDescriptor, O_CLOEXEC) == kDataFolderDescriptor;
    if (fd != kDataFolderDescriptor) ::close(fd);
    if (!moved) return dir.string();
    gDescriptorHeld = true;
    struct stat seen {};
    const std::string spelling = descriptorSpelling();
    if (::stat(spelling.c_str(), &seen) == 0 && seen.st_dev == wanted.st_dev && seen.st_ino == wanted.st_ino)
        return spelling;
    ::close(kDataFolderDescriptor);   // no /proc: the folder's path, as before
    gDescriptorHeld = false;
    return dir.string();
}

// The embedded server's log: in its data folder, named through the descriptor as the folder is,
// so that the server's whole life writes into the folder it was started on.
std::string serverLogFile(const std::filesystem::path& dir) {
    return gDescriptorHeld ? descriptorSpelling() + "/server.err" : (dir / "server.err").string();
}

// The server's words with the descriptor's spelling put back as the folder it stands for.
std::string withFolderNamed(std::string text, const std::filesystem::path& dir) {
    const std::string spelling = descriptorSpelling();
    for (size_t at = 0; (at = text.find(spelling, at)) != std::string::npos; at += dir.string().size())
        text.replace(at, spelling.size(), dir.string());
    return text;
}

// The error the embedded server wrote to its log that tells most: the first that names a cause a
// user can act on (disk full, permission), else the first one.
std::string lastServerError(const std::filesystem::path& dir) {
    std::ifstream in(dir / "server.err");
    std::string line, first;
    while (std::getline(in, line)) {
        std::string text;
        if (size_t at = line.find("[ERROR]"); at != std::string::npos) {
            text = utf8::trim(line.substr(at + 7));
        } else if (size_t got = line.find("Got ERROR: \""); got != std::string::npos) {
            text = line.substr(got + 12);
            size_t end = text.rfind('"');
            if (end != std::string::npos) text.resize(end);
        } else {
            continue;
        }
        text = withFolderNamed(text, dir);
        if (buildCause(text) != text) return text;
        if (first.empty()) first = text;
    }
    return first;
}

// The library's start sets the process's umask to the server's own (006): the user's is kept and
// put back, so that what the program makes afterwards is as closed as the user chose.
class KeptUmask {
public:
    KeptUmask() : mask_(::umask(077)) { ::umask(mask_); }
    ~KeptUmask() { ::umask(mask_); }
    KeptUmask(const KeptUmask&) = delete;
    KeptUmask& operator=(const KeptUmask&) = delete;

private:
    mode_t mask_;
};

bool startLibrary(const DbParams& p, std::string* error) {
    std::lock_guard<std::mutex> lock(gInitMutex);
    if (gLibraryStarted) {
        if (p.embedded() && gEmbeddedDir.empty()) {
            if (error) *error = "the embedded server cannot start after a server connection in the same process";
            return false;
        }
        if (p.embedded() && gEmbeddedDir != p.embeddedDir) {
            if (error) *error = "the embedded server already runs on another data folder";
            return false;
        }
        return true;
    }
    if (gLibraryEnded) {
        if (error) *error = "the database library has ended in this process: the embedded server does not start again";
        return false;
    }
    if (!p.embedded()) {
        KeptUmask kept;
        if (mysql_library_init(-1, nullptr, nullptr) != 0) {
            if (error) *error = "the database client library could not start";
            return false;
        }
        gLibraryStarted = true;
        endLibraryAtExit();
        return true;
    }
    std::error_code ec;
    makeFolders(p.embeddedDir, ec);
    if (ec) {
        if (error) *error = p.embeddedDir.string() + ": " + ec.message();
        return false;
    }
    auto tmp = p.embeddedDir / "tmp";
    makeFolders(tmp, ec);
    const std::string folder = serverDataFolder(p.embeddedDir);
    // Every file the server writes, its log too, is named through the folder as the server is
    // given it: a folder renamed or removed meanwhile never has the server write elsewhere.
    static std::string args[] = {
        "velquin",
        "--datadir=" + folder,
        "--tmpdir=" + folder + "/tmp",
        "--character-set-server=utf8mb4",
        "--collation-server=utf8mb4_unicode_ci",
        "--default-storage-engine=InnoDB",
        "--innodb-buffer-pool-size=64M",
        "--innodb-log-file-size=16M",
        "--innodb-use-native-aio=0",
        "--skip-name-resolve",
        "--log-error=" + folder + "/server.err",
    };
    static char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    static char group1[] = "embedded", group2[] = "server";
    static char* groups[] = {group1, group2, nullptr};
    const int held = holdStandardError();
    const int started = [&] {
        KeptUmask kept;
        return mysql_library_init(static_cast<int>(std::size(args)), argv, groups);
    }();
    giveBackStandardError(held);
    if (started != 0) {
        if (error) {
            *error = "the embedded database could not start in " + p.embeddedDir.string();
            std::string why = lastServerError(p.embeddedDir);
            if (!why.empty()) *error += ": " + why;
        }
        return false;
    }
    gLibraryStarted = true;
    gEmbeddedDir = p.embeddedDir;
    if (!gBuildingChild) endLibraryAtExit();
    return true;
}

// What a failed build says first: the kind of failure a user can act on, then the server's words.
std::string buildCause(const std::string& text) {
    static const std::regex full(R"((Errcode|errno|error|OS error):? 28\b|is full|No space left|Disk full|out of disk space|No more room|Espaço insuficiente em disco)",
                                 std::regex::icase);
    static const std::regex denied(R"((Errcode|errno|OS error):? 13\b|Permission denied)", std::regex::icase);
    if (text.rfind("Espaço insuficiente em disco", 0) == 0) return text;   // said already
    if (std::regex_search(text, full)) return "Espaço insuficiente em disco: " + text;
    if (std::regex_search(text, denied)) return "Permissão negada: " + text;
    return text;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Closes the sockets inherited from the parent (its window-system connection, its sessions);
// files stay open, the libraries of the process may hold some.
void closeInheritedSockets(int keep) {
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (last > 0 ? last : 1024); ++fd) {
        struct stat st {};
        if (fd != keep && ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) ::close(fd);
    }
}

// The child's part: never returns.
[[noreturn]] void buildInChild(int out, const DbParams& params, const DbConnection::Builder& build) {
    gBuildingChild = true;
    // The parent's connections are the parent's: its window-system connection above all, whose
    // messages (descriptors passed with them among others) must never be read or written here.
    closeInheritedSockets(out);
    std::string error;
    bool ok = false;
    {
        auto conn = DbConnection::open(params, &error);
        if (conn) {
            ok = build(conn, &error);
            if (!ok && error.empty()) error = conn->nError() ? std::to_string(conn->nError()) + "-" + conn->cError() : "";
            conn->Close();
        }
    }
    if (gLibraryStarted) endServerIntoItsLog(gEmbeddedDir);   // the server shuts down cleanly before the folder moves
    if (!ok) {
        std::string why = lastServerError(params.embeddedDir);
        if (error.empty()) error = why;
        else if (!why.empty() && buildCause(error) == error && buildCause(why) != why) error += " - " + why;
        writeAll(out, error.empty() ? std::string("unknown failure") : error);
    }
    ::close(out);
    ::_exit(ok ? 0 : 1);
}

char columnType(const MYSQL_FIELD& f) {
    switch (f.type) {
        case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: case MYSQL_TYPE_YEAR:
            return 'N';
        case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
            return 'D';
        case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_TIME:
            return 'T';
        case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
            return 'M';
        case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
            return 'C';
        default:
            return 'U';
    }
}

}  // namespace

// ---- row set ----

SqlRowSet::~SqlRowSet() {
    if (res_) mysql_free_result(res_);
}

void SqlRowSet::Skip(long n) {
    long target = pos_ + n;
    bof_ = false;
    if (target < 1) {
        target = 1;
        bof_ = true;
    }
    if (target > LastRec() + 1) target = LastRec() + 1;
    pos_ = target;
}

void SqlRowSet::GoTop() {
    pos_ = 1;
    bof_ = false;
}

void SqlRowSet::GoBottom() {
    pos_ = LastRec() > 0 ? LastRec() : 1;
    bof_ = false;
}

void SqlRowSet::GoTo(long n) {
    bof_ = false;
    pos_ = (n >= 1 && n <= LastRec()) ? n : LastRec() + 1;
}

int SqlRowSet::fieldIndex(const std::string& name) const {
    // column names are ASCII: compare without regard to case, blanks at either end ignored
    size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    if (b == std::string::npos) return -1;
    size_t len = e - b + 1;
    for (size_t i = 0; i < cols_.size(); ++i) {
        const std::string& c = cols_[i].name;
        if (c.size() == len && strncasecmp(c.data(), name.data() + b, len) == 0) return static_cast<int>(i);
    }
    return -1;
}

const char* SqlRowSet::raw(long row, int index, unsigned long* length) const {
    if (row < 1 || row > LastRec() || index < 0 || index >= static_cast<int>(cols_.size())) return nullptr;
    if (length) *length = lengths_[static_cast<size_t>(row - 1) * cols_.size() + index];
    return rows_[row - 1][index];
}

Value SqlRowSet::field(int index) const {
    if (index < 0 || index >= static_cast<int>(cols_.size())) return Value();
    const DbColumn& c = cols_[index];
    unsigned long len = 0;
    const char* v = raw(pos_, index, &len);
    switch (c.type) {
        case 'N':
            return Value(v ? parseNumber(std::string_view(v, len)) : 0.0);
        case 'D':
            return Value(v ? Date::fromISO(std::string(v, len)) : Date());
        default: {
            std::string s = v ? std::string(v, len) : std::string();
            if (charWidth_[index] > 0) s = utf8::padRight(s, static_cast<size_t>(charWidth_[index]));
            return Value(std::move(s));
        }
    }
}

Value SqlRowSet::field(const std::string& name) const { return field(fieldIndex(name)); }

// ---- connection ----

void DbConnection::endLibrary() { endLibraryOnce(); }

std::filesystem::path DbConnection::embeddedServerFolder() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    return gLibraryStarted ? gEmbeddedDir : std::filesystem::path();
}

bool DbConnection::libraryStarted() {
    std::lock_guard<std::mutex> lock(gInitMutex);
    return gLibraryStarted;
}

bool DbConnection::buildEmbedded(const DbParams& params, const Builder& build, std::string* error) {
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& why) {
        if (error) *error = buildCause(why);
        return false;
    };
    if (!params.embedded() || params.embeddedDir.empty()) return fail("no embedded data folder");
    if (libraryStarted()) return fail("the embedded server already runs in this process");
    fs::path target = params.embeddedDir;
    fs::path work = target;
    work += ".new";
    std::error_code ec;
    fs::remove_all(work, ec);   // what an interrupted build left
    makeFolders(work, ec);
    if (ec) {
        fs::remove_all(work, ec);
        return fail(work.string() + ": " + ec.message());
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        int e = errno;
        fs::remove_all(work, ec);
        return fail(std::string("pipe: ") + std::strerror(e));
    }
    DbParams child = params;
    child.embeddedDir = work;
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        fs::remove_all(work, ec);
        return fail(std::string("fork: ") + std::strerror(e));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // The child shares what the parent holds, the program's instance locks among them: a build
        // that outlived a killed program would keep them, and every start would be refused until it
        // ended. It ends with the program, which alone moves the folder in (a parent already gone
        // before the request took hold is seen as a new parent).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        buildInChild(fds[1], child, build);
    }
    ::close(fds[1]);
    std::string said;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        fs::remove(target, ec);   // an empty folder in the way (a directory with anything in it stays)
        ec.clear();
        fs::rename(work, target, ec);
        if (!ec) return true;
        said = target.string() + ": " + ec.message();
    } else if (said.empty()) {
        said = WIFSIGNALED(status) ? "the database build ended by signal " + std::to_string(WTERMSIG(status))
                                   : "the database build failed";
    }
    fs::remove_all(work, ec);
    return fail(said);
}

namespace {

std::string handleError(MYSQL* m) { return std::to_string(mysql_errno(m)) + "-" + mysql_error(m); }

// One session with the whole set-up: character set, the pinned sql_mode, the database. No
// automatic reconnect: a session that is lost stays lost, and the connection opens a new one.
// CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, so a row that is gone is told from one
// left as it was.
MYSQL* openSession(const DbParams& params, std::string* error) {
    MYSQL* m = mysql_init(nullptr);
    if (!m) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    auto failed = [&](const std::string& why) -> MYSQL* {
        if (error) *error = why;
        mysql_close(m);
        return nullptr;
    };
    unsigned timeout = params.connectTimeout;
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    my_bool reconnect = 0;
    mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
    MYSQL* ok = nullptr;
    if (params.embedded()) {
        mysql_options(m, MYSQL_OPT_USE_EMBEDDED_CONNECTION, nullptr);
        ok = mysql_real_connect(m, nullptr, nullptr, nullptr, nullptr, 0, nullptr, CLIENT_FOUND_ROWS);
    } else {
        mysql_options(m, MYSQL_OPT_USE_REMOTE_CONNECTION, nullptr);
        ok = mysql_real_connect(m, params.host.c_str(), params.user.c_str(), params.password.c_str(), nullptr, params.port,
                                nullptr, CLIENT_MULTI_RESULTS | CLIENT_FOUND_ROWS);
    }
    if (!ok) {
        // a server that was not reached at all (no answer on the port, a socket or a host name
        // that leads nowhere): what to check comes before the client library's own text
        const unsigned code = mysql_errno(m);
        if (!params.embedded() && (code == 2002 || code == 2003 || code == 2005))
            return failed("Não foi possível alcançar o servidor de banco de dados em " + params.host + ", porta " +
                          std::to_string(params.port) + ".\r\nVerifique se o servidor está em funcionamento e se "
                          "database/host e database/port em velquin.ini apontam para ele.\r\n" + handleError(m));
        return failed(handleError(m));
    }
    std::vector<std::string> setup = {
        "SET NAMES utf8mb4 COLLATE utf8mb4_unicode_ci",
        std::string("SET SESSION sql_mode = '") + kSessionSqlMode + "'",
    };
    // a lock another session holds is waited for this long, a table's as a row's
    if (params.lockWaitSeconds > 0) {
        const std::string seconds = std::to_string(params.lockWaitSeconds);
        setup.push_back("SET SESSION lock_wait_timeout = " + seconds + ", innodb_lock_wait_timeout = " + seconds);
    }
    for (const auto& sql : setup)
        if (mysql_real_query(m, sql.data(), sql.size()) != 0) return failed(handleError(m));
    if (!params.database.empty()) {
        const std::string& db = params.database;   // a name from the installation settings, never from a user field
        for (char c : db)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return failed("invalid database name");
        std::string create = "CREATE DATABASE IF NOT EXISTS `" + db + "` DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci";
        mysql_real_query(m, create.data(), create.size());   // refused without the right: the select tells
        if (mysql_select_db(m, db.c_str()) != 0) return failed(handleError(m));
    }
    return m;
}

// The session is gone: the client lost it (2006, 2013), or the server said so before closing it
// (killed, 1927; idle for too long, 4031).
bool lostSession(int error) { return error == 2006 || error == 2013 || error == 1927 || error == 4031; }

// A statement that changes no stored data (a query, a session setting, the start of a
// transaction): sent once more on a new session when its own was lost, whatever became of it.
bool changesNoData(const std::string& sql) {
    size_t at = 0;
    while (at < sql.size() && (std::isspace(static_cast<unsigned char>(sql[at])) || sql[at] == '(')) ++at;
    size_t end = at;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
    const std::string word = utf8::upper(sql.substr(at, end - at));
    static const char* const reads[] = {"SELECT", "SHOW", "DESCRIBE", "DESC", "EXPLAIN", "CHECKSUM", "SET", "START", "BEGIN"};
    for (const char* r : reads)
        if (word == r) return true;
    return false;
}

// Tests only: decides whether the answer of a COMMIT the server carried out is lost on its way.
std::function<bool()> gLoseCommitAnswer;

// Tests only: the free bytes of a folder, in place of the file system's word.
std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> gFreeSpaceReader;

std::optional<std::uint64_t> freeBytes(const std::filesystem::path& dir) {
    if (gFreeSpaceReader) return gFreeSpaceReader(dir);
    struct statvfs fs {};
    if (::statvfs(dir.c_str(), &fs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 19)) >> 20) + " MB"; }

std::shared_ptr<StatementWait> gStatementWait;

// How long a statement runs before the caller waits for it through the installed wait.
constexpr auto kAnswerAwaited = std::chrono::milliseconds(250);

}  // namespace

void DbConnection::setStatementWait(std::shared_ptr<StatementWait> wait) { gStatementWait = std::move(wait); }

std::string DbConnection::roomRefusal() const {
    if (!lowOnDiskSpace()) return {};
    const auto free = freeBytes(params_.embeddedDir);
    return "Espaço insuficiente em disco: " + megabytes(free.value_or(0)) + " livres em " + params_.embeddedDir.string() +
           ", são necessários ao menos " + megabytes(params_.minFreeBytes) + ".";
}

void DbConnection::refuse(int code, const std::string& text) {
    ++failures_;
    nError_ = code;
    cError_ = text;
    cancelled_ = false;
    if (diskFullError(code, text)) diskFull_ = true;
}

bool DbConnection::refusedBeforeSending(const std::string& sql) {
    if (busy_) {
        // asked while the session waits for another statement's answer (a timer run meanwhile)
        refuse(2014, "A conexão com o banco de dados está ocupada com outra instrução.");
        return true;
    }
    // The embedded server runs in this process: a write that fills the disk must be undone, and an
    // undo that finds no room ends the process. With too little room no write is sent at all.
    if (!changesNoData(sql)) {
        const std::string room = roomRefusal();
        if (!room.empty()) {
            refuse(1021, room);
            return true;
        }
    }
    // a statement the server would refuse as too large ends the session with it: refused here
    if (maxPacket_ > 0 && sql.size() + 1 > maxPacket_) {
        refuse(1153, "A instrução tem " + std::to_string(sql.size()) + " bytes, mais que os " + std::to_string(maxPacket_) +
                         " bytes que o servidor de dados aceita numa instrução (max_allowed_packet).");
        return true;
    }
    return false;
}

void DbConnection::readSessionLimits() {
    maxPacket_ = 0;
    if (!mysql_ || params_.embedded()) return;
    static const std::string ask = "SELECT @@max_allowed_packet";
    if (mysql_real_query(mysql_, ask.data(), ask.size()) != 0) return;
    if (MYSQL_RES* r = mysql_store_result(mysql_)) {
        if (MYSQL_ROW row = mysql_fetch_row(r); row && row[0]) maxPacket_ = std::strtoull(row[0], nullptr, 10);
        mysql_free_result(r);
    }
}

void DbConnection::awaitServer(const std::function<void()>& work) {
    cancelled_ = false;
    const auto waiter = gStatementWait;
    if (params_.embedded() || !waiter || !waiter->available()) {
        work();
        return;
    }
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    busy_ = true;
    std::thread worker([&work, answer] {
        mysql_thread_init();
        work();
        mysql_thread_end();
        std::lock_guard<std::mutex> lock(answer->m);
        answer->done = true;
        answer->cv.notify_all();
    });
    auto answered = [answer] {
        std::lock_guard<std::mutex> lock(answer->m);
        return answer->done;
    };
    {
        std::unique_lock<std::mutex> lock(answer->m);
        answer->cv.wait_for(lock, kAnswerAwaited, [&] { return answer->done; });
    }
    if (!answered() && waiter->wait(answered) && !answered()) {
        killRunningStatement();
        cancelled_ = true;
    }
    worker.join();
    busy_ = false;
}

// The statement this session runs is ended on the server, from a session of its own: the server
// answers it at once with 1317, and the session stays.
void DbConnection::killRunningStatement() {
    const unsigned long id = mysql_thread_id(mysql_);
    std::string error;
    MYSQL* other = openSession(params_, &error);
    if (!other) return;
    const std::string kill = "KILL QUERY " + std::to_string(id);
    mysql_real_query(other, kill.data(), kill.size());
    mysql_close(other);
}

bool DbConnection::lostSessionError(int code) { return lostSession(code); }

void DbConnection::setCommitAnswerLossForTests(std::function<bool()> lose) { gLoseCommitAnswer = std::move(lose); }

void DbConnection::setFreeSpaceReaderForTests(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> read) {
    gFreeSpaceReader = std::move(read);
}

std::optional<std::uint64_t> DbConnection::freeSpace() const {
    if (!params_.embedded() || params_.embeddedDir.empty()) return std::nullopt;
    return freeBytes(params_.embeddedDir);
}

bool DbConnection::lowOnDiskSpace() const {
    if (!params_.embedded() || params_.embeddedDir.empty() || params_.minFreeBytes == 0) return false;
    const auto free = freeBytes(params_.embeddedDir);
    return free && *free < params_.minFreeBytes;
}

std::shared_ptr<DbConnection> DbConnection::open(const DbParams& params, std::string* error) {
    if (!startLibrary(params, error)) return nullptr;
    MYSQL* m = openSession(params, error);
    if (!m) return nullptr;
    auto conn = std::shared_ptr<DbConnection>(new DbConnection());
    conn->mysql_ = m;
    conn->params_ = params;
    conn->readSessionLimits();
    std::lock_guard<std::mutex> lock(gOpenMutex);
    gOpen.push_back(conn.get());
    return conn;
}

bool DbConnection::ready() {
    if (beginFailed_) {
        // the transaction never began: none of its statements may run on its own, each committed alone
        ++failures_;
        nError_ = beginError_;
        cError_ = "Não foi possível iniciar a transação: " + beginErrorText_;
        return false;
    }
    if (deadlocked_ && transactionDepth_ > 0) {
        // the server undid the whole transaction: what follows of it would be committed alone
        ++failures_;
        nError_ = 1213;
        cError_ = "O servidor desfez a transação para resolver um impasse (deadlock) com outra estação.";
        return false;
    }
    if (!lost_) return mysql_ != nullptr;
    if (transactionDepth_ > 0) {
        // the transaction's session is gone: nothing more of it runs anywhere
        ++failures_;
        nError_ = 2006;
        cError_ = "A conexão com o banco de dados caiu durante a transação; ela foi desfeita.";
        return false;
    }
    std::string error;
    MYSQL* m = openSession(params_, &error);
    if (!m) {
        ++failures_;
        nError_ = 2006;
        cError_ = error;
        return false;
    }
    if (mysql_) mysql_close(mysql_);
    mysql_ = m;
    lost_ = false;
    readSessionLimits();
    return true;
}

DbConnection::~DbConnection() { Close(); }

void DbConnection::Close() {
    if (mysql_) {
        mysql_close(mysql_);
        mysql_ = nullptr;
        std::lock_guard<std::mutex> lock(gOpenMutex);
        gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), this), gOpen.end());
    }
    transactionDepth_ = 0;
    beginFailed_ = false;
}

// The server refused for want of disk space: disk full (1021), a table that cannot grow (1114), or
// the operating system's "no space left" (error 28) in its text.
bool DbConnection::diskFullError(int code, const std::string& text) {
    if (code == 1021 || code == 1114) return true;
    static const std::regex full(R"((Errcode|errno|error|OS error):? 28\b|No space left|Disk full|out of disk space)",
                                 std::regex::icase);
    return code != 0 && std::regex_search(text, full);
}

void DbConnection::recordError() {
    ++failures_;
    if (!mysql_) {
        nError_ = 2006;
        cError_ = "MySQL server has gone away";
        return;
    }
    nError_ = static_cast<int>(mysql_errno(mysql_));
    cError_ = mysql_error(mysql_);
    noteError();
}

void DbConnection::noteError() {
    if (diskFullError(nError_, cError_)) diskFull_ = true;
    if (lostSession(nError_)) lost_ = true;
    if (nError_ == 1213 && transactionDepth_ > 0) deadlocked_ = true;
    if (cancelled_) {
        nError_ = 1317;
        cError_ = "A instrução foi cancelada pelo usuário enquanto esperava o servidor de dados.";
    } else if (nError_ == 1317) {
        cancelled_ = false;   // ended on the server by someone else
    }
}

bool DbConnection::Execute(const std::string& sql) {
    if (busy_) return refusedBeforeSending(sql), false;
    lastSql_ = sql;
    if (!mysql_) {
        recordError();
        return false;
    }
    if (!ready()) return false;
    if (refusedBeforeSending(sql)) return false;
    if (transactionDepth_ > 0) return send(sql);
    if (changesNoData(sql)) {
        const unsigned long failures = failures_;
        if (send(sql)) return true;
        if (!lost_ || !ready() || !send(sql)) return false;
        failures_ = failures;   // the lost session was no failure of the statement
        return true;
    }
    // A write outside a transaction is sent once only: when its session is lost on the way it
    // may have run or not. A session the server dropped while idle is found before, by a ping
    // that runs nothing, and opened again.
    if (mysql_ping(mysql_) != 0 && lostSession(static_cast<int>(mysql_errno(mysql_)))) {
        lost_ = true;
        if (!ready()) return false;
    }
    return send(sql);
}

bool DbConnection::send(const std::string& sql) {
    int sent = 0;
    unsigned long long affected = 0, insertId = 0;
    awaitServer([&] {
        sent = mysql_real_query(mysql_, sql.data(), sql.size());
        if (sent != 0) return;
        // discard any result the statement produced; the rows it changed are counted before that
        affected = mysql_affected_rows(mysql_);
        insertId = mysql_insert_id(mysql_);
        do {
            if (MYSQL_RES* r = mysql_store_result(mysql_)) mysql_free_result(r);
        } while (mysql_next_result(mysql_) == 0);
    });
    if (sent != 0) {
        recordError();
        return false;
    }
    affected_ = affected;
    insertId_ = insertId;
    nError_ = static_cast<int>(mysql_errno(mysql_));
    cError_ = nError_ ? mysql_error(mysql_) : "";
    if (nError_) {
        ++failures_;
        noteError();
    } else {
        cancelled_ = false;   // answered before it could be given up
    }
    return nError_ == 0;
}

std::unique_ptr<SqlRowSet> DbConnection::Query(const std::string& sql) {
    if (busy_) return refusedBeforeSending(sql), nullptr;
    lastSql_ = sql;
    if (!mysql_) {
        recordError();
        return nullptr;
    }
    if (!ready()) return nullptr;
    if (refusedBeforeSending(sql)) return nullptr;
    const unsigned long failures = failures_;
    auto set = fetch(sql);
    // outside a transaction a query whose session was lost is asked once more on a new session
    if (!set && lost_ && transactionDepth_ == 0 && changesNoData(sql) && ready()) {
        set = fetch(sql);
        if (set) failures_ = failures;   // the lost session was no failure of the query
    }
    return set;
}

std::unique_ptr<SqlRowSet> DbConnection::fetch(const std::string& sql) {
    int sent = 0;
    MYSQL_RES* res = nullptr;
    awaitServer([&] {
        sent = mysql_real_query(mysql_, sql.data(), sql.size());
        if (sent == 0) res = mysql_store_result(mysql_);
    });
    if (sent != 0) {
        recordError();
        return nullptr;
    }
    cancelled_ = cancelled_ && !res;   // rows that came before it could be given up are the answer
    if (!res) {
        recordError();
        if (nError_ == 0) {  // a statement without rows: an empty set
            auto set = std::unique_ptr<SqlRowSet>(new SqlRowSet());
            return set;
        }
        return nullptr;
    }
    while (mysql_more_results(mysql_) && mysql_next_result(mysql_) == 0) {
        if (MYSQL_RES* r = mysql_store_result(mysql_)) mysql_free_result(r);
    }
    nError_ = 0;
    cError_.clear();
    auto set = std::unique_ptr<SqlRowSet>(new SqlRowSet());
    set->res_ = res;
    unsigned n = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    set->cols_.reserve(n);
    set->charWidth_.assign(n, 0);
    for (unsigned i = 0; i < n; ++i) {
        DbColumn c;
        c.name = utf8::lower(fields[i].name);
        c.type = columnType(fields[i]);
        c.decimals = c.type == 'N' ? static_cast<int>(fields[i].decimals) : 0;
        if (c.type == 'N' && c.decimals > 30) c.decimals = 0;
        bool binary = fields[i].charsetnr == 63;
        c.length = static_cast<int>(binary || c.type == 'N' ? fields[i].length : fields[i].length / 4);
        if (c.type == 'M' && !binary) c.type = 'M';
        if (fields[i].type == MYSQL_TYPE_STRING && !binary) set->charWidth_[i] = c.length;
        set->cols_.push_back(std::move(c));
    }
    my_ulonglong rows = mysql_num_rows(res);
    set->rows_.reserve(rows);
    set->lengths_.reserve(rows * n);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        set->rows_.push_back(row);
        // the library reuses one lengths array for every row: keep a copy
        unsigned long* lengths = mysql_fetch_lengths(res);
        set->lengths_.insert(set->lengths_.end(), lengths, lengths + n);
    }
    set->pos_ = 1;
    set->bof_ = false;
    return set;
}

std::vector<std::string> DbConnection::ListTables() {
    std::vector<std::string> out;
    auto rs = Query("SHOW TABLES");
    if (!rs) return out;
    for (long r = 1; r <= rs->LastRec(); ++r) {
        const char* v = rs->raw(r, 0);
        if (v) out.emplace_back(v);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> DbConnection::ListColumns(const std::string& table) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string t;
    for (char c : table)  // table names come from the code; keep them to what a table name can be
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') t += c;
    auto rs = Query("SHOW COLUMNS FROM `" + t + "`");
    if (!rs) return out;
    for (long r = 1; r <= rs->LastRec(); ++r) {
        const char* name = rs->raw(r, 0);
        const char* type = rs->raw(r, 1);
        out.emplace_back(name ? name : "", type ? type : "");
    }
    return out;
}

bool DbConnection::TableExists(const std::string& name) {
    std::string wanted = utf8::lower(utf8::trim(name));
    for (const auto& t : ListTables())
        if (utf8::lower(t) == wanted) return true;
    return false;
}

bool DbConnection::BeginTransaction() {
    if (transactionDepth_ > 0) {
        ++transactionDepth_;
        return true;
    }
    ++begun_;
    diskFull_ = false;
    deadlocked_ = false;
    commitAnswerLost_ = false;
    // The embedded server runs in this process: a statement that fills the disk must be undone, and
    // an undo that finds no room either ends the process. With too little room the transaction
    // does not begin: it stays open as failed, as one whose start the server refused.
    if (const std::string room = roomRefusal(); !room.empty()) {
        transactionDepth_ = 1;
        beginFailed_ = true;
        beginError_ = 1021;
        beginErrorText_ = room;
        diskFull_ = true;
        ++failures_;
        nError_ = beginError_;
        cError_ = beginErrorText_;
        lastSql_ = "START TRANSACTION";
        return false;
    }
    // A session lost while idle (a server restart, its time-out, a network cut) is found here:
    // nothing of the transaction ran yet, so it begins on a new session with the whole set-up.
    bool ok = Execute("START TRANSACTION");
    transactionDepth_ = 1;
    if (!ok) {
        // Still no transaction: it stays open as failed, every statement of it is refused, and its
        // end reports the failure.
        beginFailed_ = true;
        beginError_ = nError_ ? nError_ : 2006;
        beginErrorText_ = cError_;
    }
    return ok;
}

bool DbConnection::CommitTransaction() {
    if (transactionDepth_ > 1) {
        --transactionDepth_;
        return true;
    }
    if (beginFailed_) {   // nothing began, nothing ran: nothing to commit
        beginFailed_ = false;
        transactionDepth_ = 0;
        if (lost_) ready();
        return false;
    }
    if (lost_) {   // the server rolled the lost session's work back: nothing to commit
        ready();
        transactionDepth_ = 0;
        return false;
    }
    if (deadlocked_) {   // the server undid it whole: nothing to commit
        transactionDepth_ = 0;
        return false;
    }
    transactionDepth_ = 0;
    lastSql_ = "COMMIT";
    // never sent again: on a new session a COMMIT would report a transaction it never had
    if (!send("COMMIT")) {
        // the session was lost with the COMMIT on its way: the server may have carried it out
        commitAnswerLost_ = lost_;
        return false;
    }
    if (gLoseCommitAnswer && gLoseCommitAnswer()) {
        // as if the answer never came: the session is given up and opened again for what follows
        lost_ = true;
        commitAnswerLost_ = true;
        ++failures_;
        nError_ = 2013;
        cError_ = "Lost connection to server during query";
        return false;
    }
    return true;
}

bool DbConnection::Rollback() {
    bool lost = lost_;
    bool begun = !beginFailed_;
    transactionDepth_ = 0;
    beginFailed_ = false;
    if (!begun) return lost ? ready() : true;   // nothing began: nothing to undo
    if (lost) return ready();   // the server already undid it; a new session for what follows
    lastSql_ = "ROLLBACK";
    if (send("ROLLBACK")) return true;
    return lost_ && ready();   // lost on the way: the server undid it all the same
}

std::string DbConnection::escape(const std::string& text) const {
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n;
    if (mysql_) {
        n = mysql_real_escape_string(mysql_, out.data(), text.data(), text.size());
    } else {
        n = mysql_escape_string(out.data(), text.data(), text.size());
    }
    out.resize(n);
    return out;
}

unsigned long long DbConnection::lastInsertId() const { return insertId_; }
unsigned long long DbConnection::affectedRows() const { return affected_; }

}  // namespace velq
