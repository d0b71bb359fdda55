#pragma once
// The one way the program writes its files (settings, password files, logs, the error report, XML,
// PDFs, exports, remittances, slips).
//
// A file is written whole under a temporary name in its own folder and renamed into place: the
// temporary is created exclusively and never through a link (O_CREAT | O_EXCL | O_NOFOLLOW), gets
// its mode exactly whatever the umask (0600 unless told otherwise: what the program writes is a
// secret or its user's data), is flushed to the disk where the data must last, and replaces the
// target by a rename, so a crash never leaves half a file and a target that is a symbolic link is
// replaced by the file, its link's target never written. A writer streams: open, write pieces,
// then commit or abandon. A failure keeps its cause in the user's words, for "Não foi possível
// gravar o arquivo <path>: <cause>.".
//
// Temporaries are named after their target, this computer and the process that writes them
// (".<name>.velq-<host>-<pid>-<start>-<n>.tmp"), so that those of a process that no longer runs
// are told from those being written: they are removed when the program starts and the first time
// a process writes into their folder, and they never mark their target's name as being written.
#include <sys/uio.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velq {

// The mode of a file that holds a secret or the user's data.
constexpr int kPrivateFileMode = 0600;

// Why a file operation failed, in the user's words: "sem espaço no disco", "permissão negada" ...
std::string fileFailureCause(int err);
// "Não foi possível gravar o arquivo <file>: <cause>."
std::string fileFailureMessage(const std::filesystem::path& file, const std::string& cause);

// How a file is written: its mode, whether it must last, whether it may replace its target.
struct FileWriteOptions {
    int mode = kPrivateFileMode;   // exactly, whatever the umask
    bool durable = true;           // the file is on the disk before the rename, the folder after it
    bool replace = true;           // false: an existing target is never replaced (commit fails)
    bool readBack = false;         // the temporary's descriptor reads too (a download checked before it goes in)
    bool makeFolder = false;       // a missing folder made (as makeFolders makes it) instead of failing the write
};

class FileWriter {
public:
    using Options = FileWriteOptions;

    FileWriter() = default;
    explicit FileWriter(std::filesystem::path target) : target_(std::move(target)) {}
    FileWriter(std::filesystem::path target, Options options) : target_(std::move(target)), options_(options) {}
    // An open temporary not committed is abandoned.
    ~FileWriter();
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates the temporary beside the target (its folder made when missing, when told to). False,
    // with the cause, when it cannot be created.
    bool open();
    bool open(const std::filesystem::path& target, Options options = {});
    bool isOpen() const { return fd_ >= 0; }
    // Appends bytes to the temporary; after a failure every further write fails too.
    bool write(std::string_view bytes);
    // Flushes, closes and renames the temporary over the target. False (the target untouched, the
    // temporary removed) when anything failed since open.
    bool commit();
    // The same, into another target of the same folder.
    bool commitAs(const std::filesystem::path& target);
    // Closes and removes the temporary; the target is untouched.
    void abandon();
    // Gives the temporary another mode before it goes into place (a program gets its old file's).
    bool setMode(int mode);

    // The temporary's descriptor, for a library that writes to one (-1 when not open).
    int fd() const { return fd_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temp_; }
    bool failed() const { return !cause_.empty(); }
    const std::string& cause() const { return cause_; }
    int errorCode() const { return error_; }   // the errno of the first failure, 0 when none
    // "Não foi possível gravar o arquivo <target>: <cause>." (empty when nothing failed).
    std::string message() const;

    // The name the temporary of the next open for that target takes (ahead: of the opens after it).
    static std::filesystem::path nextTemporary(const std::filesystem::path& target, unsigned ahead = 0);

private:
    bool fail(int err);
    void closeAndRemove();
    std::filesystem::path target_, temp_;
    Options options_;
    int fd_ = -1;
    int error_ = 0;
    std::string cause_;
};

// A whole file written through a FileWriter; false with the cause (when asked) on failure.
bool writeFile(const std::filesystem::path& file, std::string_view content, FileWriter::Options options = {},
               std::string* cause = nullptr);

// A file made by a library that writes only to a name it is given (a spreadsheet, a zip archive):
// make(name) writes it inside a private folder made beside the target, whence it is renamed into
// place with the mode of the options. False with the cause when make fails or the file is not made.
bool writeThroughLibrary(const std::filesystem::path& target, const std::function<bool(const std::string&)>& make,
                         FileWriter::Options options = {}, std::string* cause = nullptr);

// A file created empty, exclusively and with its mode, that nobody had: a name claimed. 0 when it
// was made, else the errno (EEXIST: the name is taken, by a link too); fileFailureCause tells it.
int createNewFile(const std::filesystem::path& file, int mode = kPrivateFileMode);

// A descriptor on a file of this user's written where it stands (a log appended to, a text file
// edited in place): a link is never followed, and anything but a regular file of this user's with
// one name is refused. A missing file is created with the mode (whatever the umask) unless create
// is false. flags: O_APPEND to append, O_RDWR to read too (else write only). -1 with the cause.
int openOwnFile(const std::filesystem::path& file, int flags, int mode = kPrivateFileMode, bool create = true,
                std::string* cause = nullptr);
// One piece appended to a log through openOwnFile.
bool appendToFile(const std::filesystem::path& file, std::string_view bytes, int mode = kPrivateFileMode,
                  std::string* cause = nullptr);

// The text of a file of the installation, read only when it is a regular file of this user's and
// no link; at most maxBytes (more is refused). nullopt with the cause otherwise.
std::optional<std::string> readOwnFile(const std::filesystem::path& file, std::size_t maxBytes,
                                       std::string* cause = nullptr);

// Whether the folder holds a temporary of a process still running that writes the named file.
// Temporaries of processes that no longer run found there are removed.
bool beingWritten(const std::filesystem::path& folder, const std::string& name);
// Removes the temporaries of processes that no longer run from the folder, and from its subfolders
// down to depth levels (0: the folder alone), leaving the folders named in skip unvisited.
void removeStaleTemporaries(const std::filesystem::path& folder, int depth = 0,
                            const std::vector<std::filesystem::path>& skip = {});

// A file written from a signal handler (the report of a crash): everything a write needs is made
// ready by prepare, and writeNow does only what is safe in a handler (open, write, close, rename),
// through a temporary as above.
class SignalSafeFile {
public:
    bool prepare(const std::filesystem::path& target, int mode = kPrivateFileMode);
    bool ready() const { return ready_; }
    // Writes the pieces as the whole file; false when it could not. Async-signal-safe.
    bool writeNow(const struct iovec* pieces, int count) const noexcept;

private:
    char target_[4096] = {};
    char temp_[4096] = {};
    int mode_ = kPrivateFileMode;
    bool ready_ = false;
};

}  // namespace velq
