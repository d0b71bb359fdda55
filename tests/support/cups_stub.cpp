/*
 * Runs a real cupsd as a child process and gives tests the bytes of the jobs that reached its
 * queues. The constructor saves the environment and checks what is needed; start() then builds the
 * folder tree, writes the configuration, launches the scheduler and waits for its port, and only
 * after that redirects the environment. A positive pid_ is what marks the scheduler as usable.
 * Jobs come back through the file system: the backend writes them into the queue's folder and
 * waitJobs() polls that folder. The destructor stops the child first, then restores the
 * environment and deletes the tree.
 */
#include "support/cups_stub.h"
#include "support/timeouts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace velq::test {

namespace {

const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kLpadmin = "/usr/sbin/lpadmin";
const char* const kCupsLib = "/usr/lib/cups";

// The backend: "capture:<folder>" takes each job whole into <folder>/job-<id>, written under a
// temporary name first so that a reader never sees half a job. Run without arguments it lists
// nothing, as a backend asked for its devices must answer.
const char* const kCaptureBackend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
dir="${DEVICE_URI#capture:}"
if [ $# -ge 6 ]; then cat -- "$6" > "$dir/.job-$1"; else cat > "$dir/.job-$1"; fi || exit 1
mv -- "$dir/.job-$1" "$dir/job-$1"
)";

// Keeps "not set" (nullopt) apart from "set but empty", so that putEnv can later unset a variable
// instead of leaving it empty.
std::optional<std::string> getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void putEnv(const char* name, const std::optional<std::string>& v) {
    if (v) ::setenv(name, v->c_str(), 1);
    else ::unsetenv(name);
}

std::string readFile(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(const fs::path& f, const std::string& text, mode_t mode) {
    {
        std::ofstream out(f, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return false;
    }
    // chmod sets exactly this mode, whereas the mode a new file gets from the stream is reduced by
    // the umask.
    return ::chmod(f.c_str(), mode) == 0;
}

// A port of the loopback interface nobody listens on now.
int freePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    // The zeroed address has port 0, which makes bind pick a free port; getsockname then tells
    // which one. If either call fails the result is 0.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Tells whether something listens on the port by connecting and closing at once, without sending a
// byte.
bool accepts(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Starts a program with an argument list (no shell), its output appended to `log`.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log) {
    // The pointers borrow the strings of `args`, which outlive the call. The list must end with a
    // null pointer.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the opening of descriptor 1. Copying it makes both outputs share one open file,
    // so errors and normal output land in the same log.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path, without searching PATH, and returns an error number
    // instead of setting errno.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Gives the exit code, or -1 when the program could not be started, could not be waited for or was
// ended by a signal, so only 0 means success.
int runAndWait(const std::vector<std::string>& args, const fs::path& log) {
    pid_t pid = spawn(args, log);
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Random hex digits keep the folder apart from one left by an earlier process that had the same
// id.
std::string suffix() {
    std::random_device rd;
    std::ostringstream ss;
    ss << std::hex << rd() << rd();
    return ss.str();
}

}  // namespace

CupsStub::CupsStub() {
    // All five are saved before the first early return, because the destructor restores them in
    // every case. A value not saved would count as unset, and HOME, for example, would be removed
    // from the environment.
    oldServer_ = getEnv("CUPS_SERVER");
    oldServerRoot_ = getEnv("CUPS_SERVERROOT");
    oldPrinter_ = getEnv("PRINTER");
    oldLpdest_ = getEnv("LPDEST");
    oldHome_ = getEnv("HOME");
    if (::geteuid() != 0) {
        reason_ = "the private CUPS scheduler needs root (it runs its jobs as the user lp)";
        return;
    }
    for (const char* p : {kCupsd, kLpadmin})
        if (::access(p, X_OK) != 0) {
            reason_ = std::string(p) + " is not installed (cups-daemon, cups-client)";
            return;
        }
    if (!fs::is_directory(fs::path(kCupsLib) / "daemon")) {
        reason_ = std::string(kCupsLib) + "/daemon is missing (cups-daemon)";
        return;
    }
    start();
}

bool CupsStub::start() {
    // Set before anything is created, so the destructor also clears away a tree left half built by
    // a failed start.
    root_ = fs::path(VELQ_TEST_ARTIFACTS).parent_path() / "test-cups" /
            ("cupsd-" + std::to_string(::getpid()) + "-" + suffix());
    std::error_code ec;
    for (const char* d : {"conf", "spool/tmp", "cache", "state", "log", "bin/backend", "queues"})
        fs::create_directories(root_ / d, ec);
    if (ec) {
        reason_ = "cannot make " + root_.string() + ": " + ec.message();
        return false;
    }
    // The scheduler's own programs: cups-exec and the notifiers from the system, our backend.
    for (const char* d : {"daemon", "notifier"})
        if (fs::exists(fs::path(kCupsLib) / d)) fs::create_directory_symlink(fs::path(kCupsLib) / d, root_ / "bin" / d, ec);
    // 0700: cupsd runs a backend only root may run as root, so it can write the queue's folder.
    if (!writeFile(root_ / "bin/backend/capture", kCaptureBackend, 0700)) {
        reason_ = "cannot write the capture backend";
        return false;
    }
    port_ = freePort();
    const std::string r = root_.string();
    std::ostringstream files;
    files << "User lp\nGroup lp\nSystemGroup root\n"
          << "ServerRoot " << r << "/conf\nServerBin " << r << "/bin\nRequestRoot " << r << "/spool\n"
          << "TempDir " << r << "/spool/tmp\nCacheDir " << r << "/cache\nStateDir " << r << "/state\n"
          << "DataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\n"
          << "AccessLog " << r << "/log/access_log\nErrorLog " << r << "/log/error_log\n"
          << "PageLog " << r << "/log/page_log\nFileDevice Yes\n";
    // Access is granted twice because cupsd checks twice: Location covers the HTTP paths, and the
    // policy covers the print operations, such as the creation of a queue by lpadmin.
    std::ostringstream conf;
    conf << "Listen 127.0.0.1:" << port_ << "\nLogLevel info\nMaxLogSize 0\nBrowsing No\nWebInterface No\n"
         << "DefaultAuthType None\nPreserveJobFiles No\nPreserveJobHistory Yes\n"
         << "<Location />\nOrder allow,deny\nAllow from 127.0.0.1\n</Location>\n"
         << "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow from 127.0.0.1\n</Limit>\n</Policy>\n";
    if (!writeFile(root_ / "conf/cups-files.conf", files.str(), 0644) ||
        !writeFile(root_ / "conf/cupsd.conf", conf.str(), 0644)) {
        reason_ = "cannot write the scheduler's configuration";
        return false;
    }
    // -f keeps cupsd in the foreground. Otherwise it would detach, and pid_ would name a process
    // that ends at once instead of the scheduler to be watched and stopped.
    pid_ = spawn({kCupsd, "-f", "-c", r + "/conf/cupsd.conf", "-s", r + "/conf/cups-files.conf"}, root_ / "log/cupsd.out");
    if (pid_ <= 0) {
        reason_ = "cannot start cupsd";
        pid_ = -1;
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(velq::test::longWaitMs());
    // A running process is not yet a ready one, so the port is tried every 50 ms until it accepts,
    // the child exits or the time is up.
    while (!accepts(port_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > until) {
            // If the child had exited, the call above has already collected it and this one
            // returns -1. Only 0, a child still running, leads to the kill.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            // The process has been collected and its number may be used again, so the destructor
            // must not signal it.
            pid_ = -1;
            reason_ = "cupsd did not start: " + readFile(root_ / "log/cupsd.out") + logTail(1500);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::setenv("CUPS_SERVER", server().c_str(), 1);
    ::setenv("CUPS_SERVERROOT", (root_ / "conf").c_str(), 1);
    ::unsetenv("PRINTER");
    ::unsetenv("LPDEST");
    // a default chosen with lpoptions is kept in the scheduler's folder, never in the user's home,
    // where the test processes running beside this one would read it
    fs::create_directories(root_ / "home", ec);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    return true;
}

CupsStub::~CupsStub() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // 0 means that the scheduler is still running. It gets ten seconds to end after SIGTERM,
        // then it is killed and waited for, so it no longer writes in the folder when that is
        // removed.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    putEnv("CUPS_SERVER", oldServer_);
    putEnv("CUPS_SERVERROOT", oldServerRoot_);
    putEnv("PRINTER", oldPrinter_);
    putEnv("LPDEST", oldLpdest_);
    putEnv("HOME", oldHome_);
    // Empty when the constructor gave up before start(), in which case there is no folder to
    // remove.
    if (!root_.empty()) {
        // With an error code remove_all reports a failure to delete without throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

fs::path CupsStub::queueDir(const std::string& queue) const { return root_ / "queues" / queue; }

bool CupsStub::addQueue(const std::string& name) {
    if (!ok()) return false;
    std::error_code ec;
    // The folder must exist before the first job, since the backend redirects its output into it
    // and does not create it.
    fs::create_directories(queueDir(name), ec);
    // The part of the URI before the colon selects the backend program of that name, and the rest
    // is the folder it writes to. -E must stand after -p: there it enables the queue and lets it
    // accept jobs, while before it the option asks for encryption.
    const int rc = runAndWait({kLpadmin, "-h", server(), "-p", name, "-E", "-v", "capture:" + queueDir(name).string(),
                               "-m", "raw", "-o", "printer-is-shared=false"},
                              root_ / "log/lpadmin.out");
    if (rc != 0) {
        // The log is appended to, so the text can include output of earlier lpadmin calls. The
        // scheduler goes on running and ok() stays true.
        reason_ = "lpadmin failed for " + name + ": " + readFile(root_ / "log/lpadmin.out");
        return false;
    }
    return true;
}

std::vector<fs::path> CupsStub::jobFiles(const std::string& queue) const {
    std::vector<std::pair<long, fs::path>> found;
    std::error_code ec;
    // With the error code, a queue whose folder does not exist gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(queueDir(queue), ec)) {
        const std::string n = e.path().filename().string();
        // Jobs still being written are called ".job-<id>" and do not match, so only finished ones
        // are listed.
        if (n.rfind("job-", 0) == 0) found.emplace_back(std::atol(n.c_str() + 4), e.path());
    }
    // Sorts by the number, not by the name: as text, "job-10" would come before "job-9".
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// Looks once before checking the time, so a count of 0 returns at once. When time runs out it
// returns what is there, which can be fewer than `count`; it can also be more. Callers must check
// the size.
std::vector<std::string> CupsStub::waitJobs(const std::string& queue, size_t count, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<fs::path> files = jobFiles(queue);
    while (files.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        files = jobFiles(queue);
    }
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(readFile(f));
    return out;
}

fs::path CupsStub::jobFile(const std::string& queue, size_t n) const {
    const auto files = jobFiles(queue);
    // n is tested against 1 first, because n - 1 would wrap round for 0.
    return n >= 1 && n <= files.size() ? files[n - 1] : fs::path();
}

std::string CupsStub::logTail(size_t bytes) const {
    const std::string log = readFile(root_ / "log/error_log");
    return log.size() > bytes ? log.substr(log.size() - bytes) : log;
}

}  // namespace velq::test
