#pragma once
// The database connection over libmariadbd: the embedded server in <home>/data/db by default, or
// the client of a MariaDB/MySQL server when the installation settings name a host. One connection
// serves the whole run; statements run one after the other. A session lost inside a transaction
// fails the whole transaction, and the next statement after its end runs on a new session with the
// whole set-up. Outside a transaction a lost session is opened again with the whole set-up: a
// statement that changes no data is sent once more on it; a write is sent again only when it is
// certain it never ran (a session found lost before the write was sent). A transaction whose
// session was lost while idle begins on a new session; one that cannot begin at all refuses each of
// its statements until its end.
#include <filesystem>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

struct st_mysql;
struct st_mysql_res;

namespace velq {

struct DbParams {
    std::string host;                     // empty: the embedded server
    unsigned port = 3306;
    std::string database = "velquin";
    std::string user;
    std::string password;
    std::filesystem::path embeddedDir;    // data folder of the embedded server
    unsigned connectTimeout = 10;         // seconds
    // Embedded server: a transaction begins only while the data folder has at least this much free.
    // A statement that finds the disk full fails, and the server needs room to undo it as well; in
    // the program's own process, a rollback that finds none ends the whole program.
    std::uint64_t minFreeBytes = kDefaultMinFreeBytes;
    static constexpr std::uint64_t kDefaultMinFreeBytes = 64ull << 20;
    // How long a statement of the program's sessions waits for a lock another session holds (a row
    // or a whole table) before it fails, in seconds (0: the server's own bound, a year for a table).
    unsigned lockWaitSeconds = kDefaultLockWaitSeconds;
    static constexpr unsigned kDefaultLockWaitSeconds = 60;
    bool embedded() const { return host.empty(); }
};

struct DbColumn {
    std::string name;     // lower case
    char type = 'C';      // C text, N number, D date, M memo, T date-time, U other
    int length = 0;       // characters for text, digits for numbers
    int decimals = 0;
};

// The rows of one SELECT, all kept in memory. Rows are numbered from 1; after the last row the
// set is at its end (RecNo() = LastRec() + 1).
class SqlRowSet {
public:
    ~SqlRowSet();
    SqlRowSet(const SqlRowSet&) = delete;
    SqlRowSet& operator=(const SqlRowSet&) = delete;

    long LastRec() const { return static_cast<long>(rows_.size()); }
    long RecNo() const { return pos_; }
    bool Eof() const { return pos_ > LastRec(); }
    bool Bof() const { return bof_; }
    void Skip(long n = 1);
    void GoTop();
    void GoBottom();
    void GoTo(long n);

    const std::vector<DbColumn>& columns() const { return cols_; }
    int fieldIndex(const std::string& name) const;  // -1 when there is no such column
    // The value of a column of the current row, typed by the column; empty of that type at the end.
    Value field(int index) const;
    Value field(const std::string& name) const;
    // Raw text of a column of row n (1-based): nullptr for NULL.
    const char* raw(long row, int index, unsigned long* length = nullptr) const;

private:
    friend class DbConnection;
    SqlRowSet() = default;
    st_mysql_res* res_ = nullptr;
    std::vector<char**> rows_;
    std::vector<unsigned long> lengths_;   // row after row, one entry per column
    std::vector<DbColumn> cols_;
    std::vector<int> charWidth_;   // CHAR(n) columns are padded to n characters, as table fields always were
    long pos_ = 1;
    bool bof_ = false;
};

// How a caller waits for a server that is slow to answer. The window layer installs one: while its
// wait panel shows (available()), a statement the server has not answered within a moment is waited
// for through wait(), which offers the panel's "Cancelar" and returns true when the user gave the
// statement up. Without one, or with no panel open, a statement simply blocks until it is answered.
class StatementWait {
public:
    virtual ~StatementWait() = default;
    virtual bool available() = 0;
    // Runs until answered() or until the user gives up (true); answered() may be asked at any time.
    virtual bool wait(const std::function<bool()>& answered) = 0;
};

class DbConnection {
public:
    // Opens a connection; on failure returns nullptr and puts the reason in *error (never the password).
    static std::shared_ptr<DbConnection> open(const DbParams& params, std::string* error = nullptr);
    // Builds a new embedded database for params.embeddedDir in a folder beside it ("<dir>.new"), in
    // a child process: the embedded server starts there, build runs over a connection to it, the
    // server shuts down; only when build returned true is the folder renamed to embeddedDir.
    // Otherwise the folder is removed, nothing is left behind and *error names the cause (disk
    // full, permission, the server's own message). The embedded server must not run in this
    // process yet (it starts once per process).
    using Builder = std::function<bool(const std::shared_ptr<DbConnection>& connection, std::string* error)>;
    static bool buildEmbedded(const DbParams& params, const Builder& build, std::string* error);
    // True once the client library (and with it any embedded server) has started in this process.
    static bool libraryStarted();
    // Ends the client library now: every open connection is closed and the embedded server shuts
    // down, writing its last files (the buffer pool's list among them) while its data folder is
    // still there. The program's end calls it before anything of its installation may go; the
    // process's exit calls it too, as a last resort. The library does not start again in the same
    // process (the embedded server cannot). Nothing happens when it never started or has ended.
    static void endLibrary();
    // The data folder of the embedded server running in this process (empty: none runs).
    static std::filesystem::path embeddedServerFolder();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    bool Execute(const std::string& sql);              // true on success; nError/cError tell why not
    std::unique_ptr<SqlRowSet> Query(const std::string& sql);   // nullptr on failure
    int nError() const { return nError_; }
    const std::string& cError() const { return cError_; }
    const std::string& cLastSql() const { return lastSql_; }

    std::vector<std::string> ListTables();
    std::vector<std::pair<std::string, std::string>> ListColumns(const std::string& table);  // name, SQL type text
    bool TableExists(const std::string& name);

    bool BeginTransaction();
    // False when the transaction was not committed, or when the answer to its COMMIT was lost
    // (commitAnswerLost(): the server may have committed it; the caller looks for what it wrote).
    bool CommitTransaction();
    bool commitAnswerLost() const { return commitAnswerLost_; }
    bool Rollback();
    bool inTransaction() const { return transactionDepth_ > 0; }
    int transactionDepth() const { return transactionDepth_; }
    // How many statements have failed on this connection so far (a transaction compares it with
    // the count at its start).
    unsigned long failures() const { return failures_; }
    // A statement failed for want of disk space since the outermost transaction began (or since
    // the connection opened, outside one).
    bool diskFull() const { return diskFull_; }
    static bool diskFullError(int code, const std::string& text);
    // The error tells that the session is gone (the client lost it, the server killed it or let it
    // time out).
    static bool lostSessionError(int code);
    // The free space of the embedded server's data folder is below params().minFreeBytes (false for
    // a server, and when the space cannot be read).
    bool lowOnDiskSpace() const;
    // The free bytes of the embedded server's data folder (nullopt for a server, or when unknown).
    std::optional<std::uint64_t> freeSpace() const;
    // How many outermost transactions began on this connection (a number that tells them apart).
    unsigned long transactionsBegun() const { return begun_; }
    // Tests only: reads the free bytes of a folder in place of the file system (empty: unknown).
    // Without a reader the file system is asked.
    static void setFreeSpaceReaderForTests(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> read);
    // The wait through which statements to a server are given up (nullptr: none).
    static void setStatementWait(std::shared_ptr<StatementWait> wait);
    // The last statement was given up by the user while the server had not answered it (it was
    // ended on the server, error 1317).
    bool cancelledByUser() const { return cancelled_; }
    // A statement of the open transaction was chosen as a deadlock's victim since its outermost
    // begin: the server undid the whole transaction, and every statement of it after that is
    // refused (1213) until its end.
    bool deadlocked() const { return deadlocked_; }
    // The largest statement the server takes, in bytes (its max_allowed_packet; 0: no bound known,
    // as on the embedded server). A longer one is refused before it is sent (1153).
    unsigned long long maxStatementBytes() const { return maxPacket_; }
    // The margin of a write: the text of its refusal when the embedded server's disk has less free
    // than params().minFreeBytes (what is free and where), empty when there is room.
    std::string roomRefusal() const;
    // Tests only: after every COMMIT the server carried out, lose decides whether its answer is
    // lost on the way (the caller is told 2013, as when the server or the network fails right after
    // committing). Empty: answers arrive.
    static void setCommitAnswerLossForTests(std::function<bool()> lose);

    // Escapes a text for a quoted SQL literal exactly as mysql_real_escape_string does here.
    std::string escape(const std::string& text) const;
    unsigned long long lastInsertId() const;
    unsigned long long affectedRows() const;   // rows matched by the last Execute (an UPDATE counts unchanged rows)

    void Close();
    bool isOpen() const { return mysql_ != nullptr; }
    bool embedded() const { return params_.embedded(); }
    const DbParams& params() const { return params_; }
    st_mysql* handle() const { return mysql_; }

private:
    DbConnection() = default;
    void recordError();
    void noteError();   // what an error recorded in nError/cError means for the session and its transaction
    // Before a statement: false when the session was lost inside the open transaction (every
    // statement of it is refused); a session lost outside one is opened again, with its set-up.
    bool ready();
    bool send(const std::string& sql);                            // once, on the session as it is
    std::unique_ptr<SqlRowSet> fetch(const std::string& sql);     // the same for a query
    // A statement refused before it is sent: no room for a write, too large for the server, or the
    // connection already busy with a statement a wait is running (true, with nError/cError set).
    bool refusedBeforeSending(const std::string& sql);
    void refuse(int code, const std::string& text);
    // Runs what waits for the server's answer (the work touches the session only), on a thread of
    // its own while a wait can be shown; the user's giving up ends the statement on the server.
    void awaitServer(const std::function<void()>& work);
    void killRunningStatement();
    void readSessionLimits();
    st_mysql* mysql_ = nullptr;
    bool lost_ = false;   // the server dropped the session (2006, 2013)
    DbParams params_;
    int nError_ = 0;
    std::string cError_;
    std::string lastSql_;
    int transactionDepth_ = 0;
    bool diskFull_ = false;
    bool commitAnswerLost_ = false;
    bool beginFailed_ = false;          // the open transaction could not begin: its statements are refused
    int beginError_ = 0;
    std::string beginErrorText_;
    unsigned long failures_ = 0;
    bool cancelled_ = false;
    bool deadlocked_ = false;
    unsigned long begun_ = 0;
    bool busy_ = false;                 // a statement is being waited for: nothing else may use the session
    unsigned long long maxPacket_ = 0;
    unsigned long long affected_ = 0;   // rows changed by the last Execute
    unsigned long long insertId_ = 0;   // and the id it generated or set (LAST_INSERT_ID(expr))
};

// The session settings every connection gets, under which the schema and the writers are tested.
extern const char* const kSessionSqlMode;

}  // namespace velq
