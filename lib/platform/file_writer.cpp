// The program's one file writer, its log opener, its checked reads and its temporaries.
#include "platform/file_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/home.h"

namespace velq {

namespace fs = std::filesystem;

namespace {

// ---- who writes: this computer and this process ----

std::string hostName() {
    // Worked out once per process, so a later change of the computer's name doesn't alter it. The
    // buffer starts zeroed and its last byte is held back, because gethostname may cut a long name
    // without ending it.
    static const std::string name = [] {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return std::string("local");
        std::string h = buf;
        for (char& c : h)
            if (c == '/' || c == ' ') c = '_';
        // Cut to 32 bytes so that the temporary's name stays within a file name's usual 255 bytes.
        // Dashes may stay in the host, since parseTemporary takes the numbers off from the right.
        return h.substr(0, 32);
    }();
    return name;
}

// The start time of a process (clock ticks since the boot, field 22 of /proc/<pid>/stat), which
// tells it from a later process given the same id; empty when it does not run.
std::string processStart(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    // The second field is the program's name in parentheses and may itself hold spaces or
    // parentheses, so counting starts after the last closing one.
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) return {};
    size_t at = paren + 2;   // the state, field 3
    // From field 3, nineteen steps past a space lead to field 22; a line that ends too early gives
    // an empty string.
    for (int field = 3; field < 22 && at < line.size(); ++field) {
        at = line.find(' ', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    const size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// This process's start, read again in a child made by fork (its id and start are its own).
std::string ownStart() {
    static std::mutex mutex;
    static long pid = -1;
    static std::string start;
    std::lock_guard lock(mutex);
    // The cached start belongs to the pid it was read for. After a fork getpid differs from the
    // copied value, so the child reads its own start instead of signing its temporaries with the
    // parent's.
    if (pid != ::getpid()) {
        pid = ::getpid();
        start = processStart(pid);
    }
    return start;
}

// Shared by FileWriter, writeThroughLibrary and SignalSafeFile, so two threads writing the same
// target get different names. A retry after a taken name simply draws the next number.
std::atomic<unsigned long> gCounter{0};

// Separates the target's name from the writer's identity. temporaryName writes it and
// parseTemporary searches for it, so changing it leaves temporaries written with the old mark
// unrecognised under this shape.
const std::string kMark = ".velq-";
constexpr size_t kNameKept = 100;   // bytes of the target's name a temporary's name carries

// The target's name as its temporaries carry it: at most kNameKept bytes, no character cut.
std::string keptName(const std::string& name) {
    if (name.size() <= kNameKept) return name;
    // Byte n is the first one dropped. While it is a UTF-8 continuation byte (10xxxxxx) the cut
    // moves left: if a two-byte letter occupies bytes 99 and 100, n goes from 100 to 99 and the
    // whole letter is left out.
    size_t n = kNameKept;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// The order and the dashes are what parseTemporary reads back, so both must change together. With
// an empty start the name no longer parses, and the sweeps then leave such a file alone.
std::string temporaryName(const std::string& targetName, unsigned long n, const char* suffix) {
    return "." + keptName(targetName) + kMark + hostName() + "-" + std::to_string(::getpid()) + "-" + ownStart() + "-" +
           std::to_string(n) + suffix;
}

bool allDigits(std::string_view s) {
    // An empty string is refused so that a name with a missing number, such as one with two dashes
    // in a row, isn't taken for a temporary.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// What a temporary's name says of it: the name of its target (as kept), and whether its process
// no longer runs.
struct TemporaryName {
    // Holds the shortened name for long targets, so it must be compared with keptName of a file's
    // name, not with the name itself.
    std::string target;
    bool stale = false;
    bool folder = false;   // a private folder of writeThroughLibrary
};

// Tells only that some process has this id now. The older name shapes carry no start time, so a
// temporary whose id was reused counts as still being written.
bool pidRuns(const std::string& pid) {
    std::error_code ec;
    return fs::exists("/proc/" + pid, ec);
}

// Decides what the sweeps may delete, so a name that fits none of the shapes gives nullopt and is
// left in place. The suffix is taken off first, and ".tmpd" marks a folder.
std::optional<TemporaryName> parseTemporary(const std::string& f) {
    TemporaryName t;
    std::string body;
    if (f.size() > 5 && f.compare(f.size() - 5, 5, ".tmpd") == 0) {
        t.folder = true;
        body = f.substr(0, f.size() - 5);
    } else if (f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0) {
        body = f.substr(0, f.size() - 4);
    }
    if (!body.empty() && body[0] == '.') {
        // ".<name>.velq-<host>-<pid>-<start>-<n>"
        if (const size_t mark = body.rfind(kMark); mark != std::string::npos && mark > 1) {
            std::string rest = body.substr(mark + kMark.size());
            std::string parts[3];
            bool ok = true;
            // Numbers are peeled off from the right, so a host with dashes survives.
            // ".nota.xml.velq-pc-1-412-9031-7.tmp" gives n 7, start 9031 and pid 412, leaves
            // "pc-1" as the host and has "nota.xml" as target.
            for (int k = 2; k >= 0 && ok; --k) {
                const size_t dash = rest.rfind('-');
                if (dash == std::string::npos || !allDigits(rest.substr(dash + 1))) {
                    ok = false;
                    break;
                }
                parts[k] = rest.substr(dash + 1);
                rest.resize(dash);
            }
            if (ok && !rest.empty()) {
                t.target = body.substr(1, mark - 1);
                // another computer's process cannot be seen from here: it is taken to run
                t.stale = rest == hostName() && processStart(std::strtol(parts[0].c_str(), nullptr, 10)) != parts[1];
                return t;
            }
        }
        // Only the current shape has folders, so a ".tmpd" name that did not parse above is not
        // ours to remove.
        if (t.folder) return std::nullopt;
        // an earlier build's shape: ".<name>.<pid>.tmp"
        if (const size_t dot = body.rfind('.'); dot != std::string::npos && dot > 1 && allDigits(body.substr(dot + 1))) {
            t.target = body.substr(1, dot - 1);
            t.stale = !pidRuns(body.substr(dot + 1));
            return t;
        }
        return std::nullopt;
    }
    // an earlier build's shape: "<name>.tmp<pid>-<n>"
    if (t.folder) return std::nullopt;
    // Reached by names without a leading dot. "nota.xml.tmp412-3" gives the target "nota.xml" and
    // the process 412; both numbers must be present and purely digits.
    const size_t tmp = f.rfind(".tmp");
    if (tmp == std::string::npos || tmp == 0) return std::nullopt;
    const std::string tail = f.substr(tmp + 4);
    const size_t dash = tail.find('-');
    if (dash == std::string::npos || !allDigits(tail.substr(0, dash)) || !allDigits(tail.substr(dash + 1)))
        return std::nullopt;
    t.target = f.substr(0, tmp);
    t.stale = !pidRuns(tail.substr(0, dash));
    return t;
}

// Errors are dropped on purpose: the entry may already have been removed by another process, and a
// leftover doesn't hinder a write, which takes a new name.
void removeEntry(const fs::path& p, bool folder) {
    std::error_code ec;
    if (folder) fs::remove_all(p, ec);
    else fs::remove(p, ec);
}

// The folders this process has swept before its first write into them.
void sweepOnce(const fs::path& dir) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        // The folder is noted before it is swept and the lock is released first, so other threads
        // writing there don't wait for the sweep. Normalising makes "a/./b" and "a/b" one entry.
        if (!swept.insert(dir.lexically_normal().string()).second) return;
    }
    removeStaleTemporaries(dir);
}

fs::path folderOf(const fs::path& file) {
    const fs::path dir = file.parent_path();
    // A bare file name has an empty parent path, which can't be opened or listed; "." stands for
    // the current folder.
    return dir.empty() ? fs::path(".") : dir;
}

// A rename changes the folder, not the file, so syncing the file alone doesn't secure its new
// name. The callers here ignore the result, because the file is already in place by then.
bool syncFolder(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The rename of a finished temporary into place; without replace, an existing target stays.
int moveIntoPlace(const fs::path& from, const fs::path& to, bool replace) {
    // Gives 0 or the errno. rename replaces the target in one step, so a reader sees either the
    // old file or the new one.
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call isn't supported, and only these lead to the
    // fallback. EEXIST and the rest are real answers and go back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // a file system without the exclusive rename: a second name made exclusively, then the first gone
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

void setCause(std::string* cause, int err) {
    if (cause) *cause = fileFailureCause(err);
}

// A descriptor's file is a regular file of this user's with one name; else the errno-like reason.
int checkOwn(int fd, std::string* why) {
    // Three kinds of result: 0 when the file is accepted, a positive errno when fstat failed, and
    // -1 with the reason in why. Checking the open descriptor rather than the path means the file
    // examined is the one later used.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) {
        if (why) *why = "não é um arquivo comum";
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        if (why) *why = "o arquivo é de outro usuário";
        return -1;
    }
    // With a second hard link, writing in place would also change the file seen under the other
    // name.
    if (st.st_nlink != 1) {
        if (why) *why = "o arquivo tem outro nome no disco (link)";
        return -1;
    }
    return 0;
}

}  // namespace

// Gives an empty text for 0 alone. FileWriter relies on this, since an empty cause_ is how it
// knows that nothing has failed.
std::string fileFailureCause(int err) {
    switch (err) {
        case 0: return {};
        case ENOSPC: return "sem espaço no disco";
        case EDQUOT: return "a cota de disco do usuário acabou";
        case EACCES:
        case EPERM: return "permissão negada";
        case EROFS: return "o disco só permite leitura";
        case ENOENT: return "a pasta não existe";
        case ENOTDIR: return "uma parte do caminho não é uma pasta";
        case EISDIR: return "o caminho é uma pasta";
        case ELOOP: return "o arquivo é um link simbólico";
        case EEXIST: return "o arquivo já existe";
        case EIO: return "erro de leitura ou gravação no disco";
        case EFBIG: return "o arquivo ficou grande demais";
        case ENAMETOOLONG: return "o nome do arquivo é longo demais";
        case EMFILE:
        case ENFILE: return "arquivos abertos demais";
        case EBUSY:
        case ETXTBSY: return "o arquivo está em uso";
        case ENOMEM: return "sem memória";
        case ENXIO: return "não é um arquivo comum";   // a FIFO nobody reads, a device
        case EXDEV: return "o arquivo temporário ficou em outro disco";
        default: {
            const char* name = ::strerrorname_np(err);
            return "erro do sistema " + std::to_string(err) + (name ? std::string(" (") + name + ")" : std::string());
        }
    }
}

std::string fileFailureMessage(const fs::path& file, const std::string& cause) {
    return "Não foi possível gravar o arquivo " + file.string() + (cause.empty() ? std::string() : ": " + cause) + ".";
}

// ---- FileWriter ----

FileWriter::~FileWriter() { closeAndRemove(); }

// The temporary changes owner with the descriptor. Setting the source's fd_ to -1 keeps its
// destructor from closing the descriptor and deleting the file now written by this object.
FileWriter::FileWriter(FileWriter&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), options_(o.options_), fd_(o.fd_), error_(o.error_),
      cause_(std::move(o.cause_)) {
    o.fd_ = -1;
}

FileWriter& FileWriter::operator=(FileWriter&& o) noexcept {
    if (this != &o) {
        // This writer's own unfinished temporary must go before its path and descriptor are
        // overwritten, or both would be lost track of.
        closeAndRemove();
        target_ = std::move(o.target_);
        temp_ = std::move(o.temp_);
        options_ = o.options_;
        fd_ = o.fd_;
        error_ = o.error_;
        cause_ = std::move(o.cause_);
        o.fd_ = -1;
    }
    return *this;
}

// Reads the counter without advancing it, so the prediction holds only while no other write draws
// a number first. With the counter at 7, ahead 0 gives number 7 and ahead 1 gives number 8.
fs::path FileWriter::nextTemporary(const fs::path& target, unsigned ahead) {
    return folderOf(target) / temporaryName(target.filename().string(), gCounter.load() + ahead, ".tmp");
}

bool FileWriter::fail(int err) {
    // The first failure is kept, since later ones are usually its consequences. An err of 0
    // becomes EIO, because an empty cause would count as success. Returning false lets callers
    // write "return fail(...)".
    if (cause_.empty()) {
        error_ = err ? err : EIO;
        cause_ = fileFailureCause(error_);
    }
    return false;
}

void FileWriter::closeAndRemove() {
    // fd_ is the sign of ownership: after a commit it is -1, so the destructor does nothing and
    // temp_ is only the old name.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

bool FileWriter::open(const fs::path& target, Options options) {
    closeAndRemove();
    target_ = target;
    options_ = options;
    return open();
}

bool FileWriter::open() {
    // A writer can be opened again: an unfinished temporary is dropped and the earlier failure is
    // cleared, otherwise write would go on refusing.
    closeAndRemove();
    cause_.clear();
    error_ = 0;
    temp_.clear();
    // A path such as "pasta/" has an empty file name and so names a folder, not a file to write.
    if (target_.empty() || target_.filename().empty()) return fail(EISDIR);
    const fs::path dir = folderOf(target_);
    const std::string name = target_.filename().string();
    bool madeFolder = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = dir / temporaryName(name, gCounter.fetch_add(1), ".tmp");
        fd_ = ::open(temp_.c_str(), (options_.readBack ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(options_.mode & 0777));
        if (fd_ >= 0) break;
        const int err = errno;
        if (err == EEXIST || err == EINTR) continue;   // a name taken (a link planted there too): the next
        // The folder is made at most once; if the name still can't be created for want of a
        // folder, the next ENOENT ends the loop as a failure.
        if (err == ENOENT && !madeFolder && options_.makeFolder) {
            std::error_code ec;
            makeFolders(dir, ec);
            madeFolder = true;
            continue;
        }
        temp_.clear();
        return fail(err);
    }
    if (fd_ < 0) {
        temp_.clear();
        return fail(EEXIST);
    }
    // the mode is the file's from its first byte on, whatever the umask
    if (::fchmod(fd_, static_cast<mode_t>(options_.mode & 07777)) != 0) {
        const int err = errno;
        closeAndRemove();
        return fail(err);
    }
    // Done after the temporary exists, when the folder is known to be there. The new temporary
    // bears this process's id and start, so the sweep sees it as live.
    sweepOnce(dir);
    return true;
}

bool FileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return fail(EBADF);
    if (failed()) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    // write may take fewer bytes than asked, so the rest is sent again from where it stopped. A
    // return of 0 is treated as an I/O error, as repeating it could loop forever.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : EIO);
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool FileWriter::commitAs(const fs::path& target) {
    // The temporary stays in the folder of the first target. A target on another file system can't
    // be reached by the rename, and the commit then fails with EXDEV.
    target_ = target;
    return commit();
}

bool FileWriter::commit() {
    if (fd_ < 0) return fail(EBADF);
    bool ok = !failed();
    // The data goes to the disk before the rename. The other way round, a power cut could leave
    // the new name on a file whose content never arrived.
    if (ok && options_.durable && ::fsync(fd_) != 0) ok = fail(errno);
    // Closed even after a failure, so the descriptor isn't leaked. The result counts, because some
    // file systems report a failed write only at close.
    const int closed = ::close(fd_);
    if (ok && closed != 0) ok = fail(errno);
    fd_ = -1;
    if (ok) {
        if (const int err = moveIntoPlace(temp_, target_, options_.replace); err != 0) ok = fail(err);
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        return false;
    }
    // the new name is on the disk before the caller goes on
    if (options_.durable) syncFolder(folderOf(target_));
    return true;
}

void FileWriter::abandon() { closeAndRemove(); }

bool FileWriter::setMode(int mode) {
    if (fd_ < 0) return fail(EBADF);
    if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) return fail(errno);
    // Kept in the options too, so a later open of this writer starts with the same mode.
    options_.mode = mode;
    return true;
}

std::string FileWriter::message() const { return failed() ? fileFailureMessage(target_, cause_) : std::string(); }

// ---- whole files ----

bool writeFile(const fs::path& file, std::string_view content, FileWriter::Options options, std::string* cause) {
    FileWriter w(file, options);
    // The chain stops at the first failure, and a temporary still open is then removed by the
    // writer's destructor. cause is left untouched on success.
    const bool ok = w.open() && w.write(content) && w.commit();
    if (!ok && cause) *cause = w.cause();
    return ok;
}

bool writeThroughLibrary(const fs::path& target, const std::function<bool(const std::string&)>& make,
                         FileWriter::Options options, std::string* cause) {
    const fs::path dir = folderOf(target);
    const std::string name = target.filename().string();
    if (name.empty()) {
        setCause(cause, EISDIR);
        return false;
    }
    // a folder nobody else may enter: the library's file in it is ours alone
    fs::path folder;
    bool madeFolder = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        folder = dir / temporaryName(name, gCounter.fetch_add(1), ".tmpd");
        if (::mkdir(folder.c_str(), 0700) == 0) break;
        const int err = errno;
        folder.clear();
        if (err == EEXIST || err == EINTR) continue;
        if (err == ENOENT && !madeFolder && options.makeFolder) {
            std::error_code ec;
            makeFolders(dir, ec);
            madeFolder = true;
            continue;
        }
        setCause(cause, err);
        return false;
    }
    if (folder.empty()) {
        setCause(cause, EEXIST);
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    sweepOnce(dir);
    // The file bears the target's own name inside the private folder, so a library that looks at
    // the extension sees the right one.
    const fs::path made = folder / name;
    std::string why;
    bool ok = make(made.string());
    struct stat st {};
    // A library may report success without leaving a file. lstat doesn't follow a link, so a link
    // under that name is refused before chmod, which would follow it.
    if (ok && (::lstat(made.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
        why = fileFailureCause(EIO);
        ok = false;
    } else if (!ok) {
        why = "o arquivo não pôde ser gerado";
    }
    if (ok && ::chmod(made.c_str(), static_cast<mode_t>(options.mode & 07777)) != 0) {
        why = fileFailureCause(errno);
        ok = false;
    }
    if (ok && options.durable) {
        // The library's own descriptor isn't available here, so the finished file is opened again
        // just to be flushed. fsync acts on the file's data, whichever descriptor wrote it.
        const int fd = ::open(made.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            why = fileFailureCause(errno);
            ok = false;
        }
        if (fd >= 0) ::close(fd);
    }
    if (ok) {
        // The private folder lies beside the target, so the move normally stays on one file system
        // and works as a plain rename.
        if (const int err = moveIntoPlace(made, target, options.replace); err != 0) {
            why = fileFailureCause(err);
            ok = false;
        } else if (options.durable) {
            syncFolder(dir);
        }
    }
    std::error_code ec;
    // Runs on success and failure alike. It also clears extra files the library may have left
    // beside its result.
    fs::remove_all(folder, ec);
    if (!ok && cause) *cause = why;
    return ok;
}

int createNewFile(const fs::path& file, int mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode & 0777));
    if (fd < 0) return errno;
    const int err = ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
    ::close(fd);
    // Without its proper mode the file isn't handed over, and leaving it would keep the name
    // claimed after a reported failure.
    if (err) ::unlink(file.c_str());
    return err;
}

int openOwnFile(const fs::path& file, int flags, int mode, bool create, std::string* cause) {
    // Only O_RDWR and O_APPEND are taken from flags; others, such as O_TRUNC, are dropped, so an
    // existing file isn't emptied by opening it.
    const int access = (flags & O_RDWR) ? O_RDWR : O_WRONLY;
    const int base = access | (flags & O_APPEND) | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    if (create) {
        // Exclusive creation comes first, so a file made here needs no ownership check and mode
        // applies to it alone. EEXIST leads on to the existing file, whose mode is kept.
        fd = ::open(file.c_str(), base | O_CREAT | O_EXCL, static_cast<mode_t>(mode & 0777));
        if (fd >= 0) {
            if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
                const int err = errno;
                ::close(fd);
                ::unlink(file.c_str());
                setCause(cause, err);
                return -1;
            }
            return fd;
        }
        if (errno != EEXIST) {
            setCause(cause, errno);
            return -1;
        }
    }
    // O_NONBLOCK: a FIFO planted at the name is refused below instead of waited on
    fd = ::open(file.c_str(), base | O_NONBLOCK);
    if (fd < 0) {
        setCause(cause, errno);
        return -1;
    }
    std::string why;
    if (const int err = checkOwn(fd, &why); err != 0) {
        ::close(fd);
        if (cause) *cause = err > 0 ? fileFailureCause(err) : why;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // By now O_NONBLOCK has been taken off again, so the caller gets an ordinary descriptor and
    // must close it.
    return fd;
}

bool appendToFile(const fs::path& file, std::string_view bytes, int mode, std::string* cause) {
    // With O_APPEND the system places each write at the file's current end, so another process's
    // lines aren't overwritten. On failure the bytes already written stay in the file.
    const int fd = openOwnFile(file, O_APPEND, mode, true, cause);
    if (fd < 0) return false;
    size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err) setCause(cause, err);
    return err == 0;
}

std::optional<std::string> readOwnFile(const fs::path& file, std::size_t maxBytes, std::string* cause) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setCause(cause, errno);
        return std::nullopt;
    }
    std::string why;
    if (const int err = checkOwn(fd, &why); err != 0) {
        ::close(fd);
        if (cause) *cause = err > 0 ? fileFailureCause(err) : why;
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setCause(cause, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        // Tested before the block is added, so text never grows past maxBytes. A limit of 100000
        // accepts a file of exactly that size: 65536 bytes, then 34464. One byte more is refused.
        if (text.size() + static_cast<size_t>(n) > maxBytes) {
            if (cause) *cause = "o arquivo é maior que o esperado";
            ::close(fd);
            return std::nullopt;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// ---- temporaries ----

bool beingWritten(const fs::path& folder, const std::string& name) {
    // Two long names that agree in their kept bytes can't be told apart here, so a write of one
    // also reports the other as being written.
    const std::string kept = keptName(name);
    bool live = false;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto t = parseTemporary(it->path().filename().string());
        if (!t || t->target != kept) continue;
        // The loop goes on after a live temporary is found, so that the stale ones of this target
        // are cleared too. A folder that can't be listed gives false.
        if (t->stale) removeEntry(it->path(), t->folder);
        else live = true;
    }
    return live;
}

void removeStaleTemporaries(const fs::path& folder, int depth, const std::vector<fs::path>& skip) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        const auto t = parseTemporary(p.filename().string());
        if (t) {
            // A live temporary is left alone, and a private folder among them isn't entered, since
            // the library may be working in it.
            if (t->stale) removeEntry(p, t->folder);
            continue;
        }
        std::error_code sec;
        // Linked folders aren't followed, which keeps the sweep inside the tree it was given.
        // Depth 1 visits direct subfolders with depth 0, and those go no further.
        if (depth > 0 && it->is_directory(sec) && !it->is_symlink(sec)) {
            bool skipped = false;
            for (const auto& s : skip)
                if (p.lexically_normal() == s.lexically_normal()) skipped = true;
            if (!skipped) removeStaleTemporaries(p, depth - 1, skip);
        }
    }
}

// ---- the crash report's writer ----

bool SignalSafeFile::prepare(const fs::path& target, int mode) {
    // Cleared first and set last, so a failed prepare leaves the object refusing to write rather
    // than using half-changed paths.
    ready_ = false;
    const std::string t = target.string();
    const std::string tmp = (folderOf(target) / temporaryName(target.filename().string(), gCounter.fetch_add(1), ".tmp")).string();
    // Equal to the size is already too long, because the ending zero needs a byte: a path may have
    // at most 4095 bytes.
    if (t.size() >= sizeof target_ || tmp.size() >= sizeof temp_) return false;
    std::memcpy(target_, t.c_str(), t.size() + 1);
    std::memcpy(temp_, tmp.c_str(), tmp.size() + 1);
    mode_ = mode;
    ready_ = true;
    return true;
}

bool SignalSafeFile::writeNow(const struct iovec* pieces, int count) const noexcept {
    if (!ready_) return false;
    const int fd = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode_ & 0777));
    // Returns without removing anything, since a file already under that name wasn't made by this
    // call.
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode_ & 07777)) == 0;
    for (int k = 0; ok && k < count; ++k) {
        const char* p = static_cast<const char*>(pieces[k].iov_base);
        size_t left = pieces[k].iov_len;
        while (ok && left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
    }
    // Both calls stand before the "&& ok", so they run even after a failed write and the
    // descriptor is closed in either case.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp_, target_) != 0) {
        ::unlink(temp_);
        return false;
    }
    return true;
}

}  // namespace velq
