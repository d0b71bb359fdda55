#pragma once
// SQL execution and the result cursor over the run's one connection (oSistema->hConnect).
// No SQL failure is ever raised to the caller: it is shown, appended to erro_sql.log and
// reported through the result.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db.h"
#include "platform/value.h"

// Runs one statement that returns no rows; true when it ran without error. A statement that failed
// for a cause the user can act on (the connection to the server lost, no room on the disk, a lock
// waited for too long, a deadlock, a wait the user gave up, a statement too large for the server)
// tells that cause once, in its own words; any other failure shows the server's error with the
// beginning of the statement (never the whole of it). The program goes on.
bool ZTEXECSQL(const std::string& statement, bool trace = true, bool stripAccents = false, bool showError = true);
// Runs one statement and returns the connection's error number (0 = success); shows and logs nothing.
int ZT_SQLEXECUTE(const std::string& statement);
// How many statements have failed on the run's connection so far. A routine that decides on what
// it reads compares it before and after its reads: a read that failed is no empty answer, and
// nothing is decided on it.
unsigned long ztFailureCount();
// True when the SQL layer has told the user why the failure at hand happened (one of the causes
// above) since the last statement that ran and the start of the open save: a routine's own
// general failure message then adds nothing, and is not shown.
bool ztFailureTold();
// Forgets what was told: the next failure is a new case (the start of a save calls it).
void ztForgetToldFailure();
// Tells the user why a write was refused before it reached the server (a value too long for its
// column, a statement too large for the server): the failure's cause, told as the SQL layer tells
// its own, so that ztFailureTold() is true afterwards.
void ztTellFailure(const std::string& text);
// The full-disk message: what happened (no room on the disk of the database's folder, or on the
// server's), what was kept (nothing written, what was typed still on screen) and what to do.
std::string ztDiskFullText();
// While a save is run under ztRetryDeadlock (records.h) for the first time, a deadlock it meets is
// not told: the save runs once more.
void ztHoldDeadlockMessage(bool hold);
// The text of a statement as a user may read it: its beginning, cut with its size beyond 300
// characters.
std::string ztShownStatement(const std::string& statement);

// The cursor: runs its query at once and keeps the rows in memory.
class ZtSqlData {
public:
    explicit ZtSqlData(const std::string& statement = {}, long rowLimit = 0);
    static std::unique_ptr<ZtSqlData> New(const std::string& statement = {}, long rowLimit = 0) {
        return std::make_unique<ZtSqlData>(statement, rowLimit);
    }

    long nAtual = 1;
    long nRecords = 0;
    std::string cSql;
    bool lEof = true;
    bool lBof = true;
    std::shared_ptr<velq::DbConnection> oSql;
    std::string cLastError;
    std::unique_ptr<velq::SqlRowSet> oQuery;
    velq::Value aCols = velq::Value::array();   // rows {name, type letter, length, decimals}
    long nFields = 0;
    std::string cTable;

    void Open() {}
    // The query could not be read (the SQL layer told the user why): it has no rows, and that is
    // no answer. A routine decides nothing on a cursor that failed.
    bool failed() const { return !cLastError.empty(); }
    bool Eof() const { return nRecords == 0 ? true : lEof; }
    bool Bof() const { return nRecords == 0 ? true : lBof; }
    void Skip(long count = 1);
    void End();
    void GoTop();
    void GoBottom();
    void Go(long row);
    long RecNo() const;
    velq::Value Fld(const std::string& column) const;
    bool Locate(const std::vector<std::string>& columns, const std::vector<velq::Value>& values);
    void InitFields(const std::string& table);

private:
    void refresh();
};

// The value of the wanted column of the first matching row, or the default value when there is no
// such row; nullopt when it could not be read (the SQL layer told the user why), which is no
// "not on file": the caller decides nothing on it.
std::optional<velq::Value> PSQ(const std::string& table, const std::string& keyColumn, const velq::Value& keyValue,
                               const std::string& wantedColumn, const velq::Value& defaultValue = velq::Value(),
                               bool perBranch = false, const std::string& branch = {});
// What an existence test found: a row, none, or nothing known because it could not be read.
enum class ZtFound { no, yes, unread };
ZtFound SEARCHOK(const std::string& table, const std::string& column, const velq::Value& value, bool perBranch = false);
bool SEARCHQUERY(const std::string& table, const std::string& condition = {});
bool ZTFOUNDTABLE(const std::vector<std::string>& tables, const std::string& name);
std::vector<std::string> LOADDATABASETABLES();
bool TABLEEXIST(const std::string& name);
bool ZTSETACTIVECONNECTION(std::shared_ptr<velq::DbConnection> connection);

// A LIKE pattern (with its ESCAPE clause) that finds the typed text anywhere in a column, the
// text taken literally: "50%" finds "50%" and not "500", "A_B" not "AXB", "C:\TEMP" itself.
// Use: column + " LIKE " + sqlLikeContains(text).
std::string sqlLikeContains(const std::string& text);

// The branch column of a table: "c" + characters 4 to 6 of its name + "fili_" (arq047b -> c047fili_).
std::string branchColumn(const std::string& table);

// Appends one entry to erro_sql.log in the working folder: "dd/mm/yyyy hh:mm:ss: " then every value
// as text followed by a TAB, then CR LF. Failures to write are ignored.
void ZTWRITESQLLOG(const std::vector<velq::Value>& values);
// The line writer of erro_sql.log and of the other logs that share its format.
struct LogLineOptions {
    bool timeStamp = true;   // "dd/mm/yyyy hh:mm:ss: " first
    bool stopAtNil = false;  // the values end at the first nil one
    bool trim = false;       // leading white space and trailing blanks removed
};
void ztAppendLogLine(const std::string& file, const std::vector<velq::Value>& values, const LogLineOptions& options);
// What the user is told when the connection to the server was lost: during a save (the save was
// undone), or outside one (the operation did not complete: the server could not be reached again,
// or a write was lost on its way). What was typed stays on screen.
std::string ztLostConnectionText(bool duringSave);
// Error text of the connection's last statement: the number, a dash, the server's message.
std::string sqlErrorText(const velq::DbConnection& connection);
// The folder erro_sql.log is written to (the program folder).
std::string sqlLogFile();

// The trace log of database changes (tracelog.h).
#include "data/tracelog.h"
