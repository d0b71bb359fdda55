#pragma once
// Record-style access over SQL: a record handle on one row of one table, the column queue that
// ZTSQLUPDATE writes as an INSERT or an UPDATE, detail-row handles for child rows, and the
// transactions that group a screen's writes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/sql.h"
#include "platform/value.h"

// One queued column: name (lower case), value, type letter C/M/N/L/D, length, decimals.
struct ZtQueuedField {
    std::string name;
    velq::Value value;
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

// A row as it was read: its columns' stored text (nullopt for NULL), in the table's order, and the
// rows of the tables watched with it (each table's rows as texts, sorted), so that two readings
// compare equal exactly when nothing of them changed.
struct ZtRowImage {
    bool found = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> columns;
    std::vector<std::vector<std::string>> watched;
    bool operator==(const ZtRowImage&) const = default;
};

// Rows of another table that belong to a record (its detail rows), read and compared with it.
struct ZtWatch {
    std::string table;
    std::string where;   // " WHERE ..."
};

// The record handle (slot numbers of the old list in the comments).
struct DbfRecord {
    std::function<void()> bRefresh;              // 3: redisplays the screen's fields
    std::function<void()> bLoad;                 // 4: copies the row's columns into the screen
    bool lSingle = false;                        // 6: one-row table, no key condition
    bool lFree = false;                          // 7: the key value is a complete condition
    std::string cTable;                          // 8: trimmed, lower case
    std::unique_ptr<ZtSqlData> oData;            // 9: the row's cursor, or null
    std::string cKeyColumn;                      // 10
    bool lFound = false;                         // 11: the row exists (read by callers)
    std::string cKeyValue = "0";                 // 12
    std::string cWhere;                          // 13: " WHERE ..." (empty for a one-row table)
    bool lPerBranch = false;                     // 14
    std::string cBranchColumn;                   // 15
    std::string cLastSql;                        // 16: the last INSERT or UPDATE written
    std::vector<ZtQueuedField> aFields;          // the columns queued for its next write
    bool lRefused = false;                       // a queued value was refused: its next write fails
    // An UPDATE writes only while the columns it writes (and the watched rows) still hold what was
    // loaded: a change another workstation saved meanwhile is never undone (ztRowChanged()).
    bool lGuarded = false;
    ZtRowImage oLoaded;                          // the row as loaded (or as the last save left it)
    std::vector<ZtWatch> aWatch;                 // rows read and compared with the row
};

DbfRecord DBFNEW(const std::string& table, const std::string& keyColumn = {}, const std::string& keyValue = "0",
                 bool singleRow = false, bool freeCondition = false, bool perBranch = false, bool noRead = false);
void DBFREFRE(DbfRecord& handle, std::function<void()> refresh);
void DBFFIELD(DbfRecord& handle, std::function<void()> load);
void DBFBOF(DbfRecord& handle, bool refresh = true, const std::function<void()>& extra = {}, bool load = true);
void DBFEOF(DbfRecord& handle, bool refresh = true);
bool DBFREGI(DbfRecord& handle, const std::string& keyValue);
ZtSqlData* DBFTODATA(DbfRecord* handle);
// Reads the row again (cursor, found flag, image and watched rows), keeping the handle's
// callbacks and key: what a form loads next is the row as it is stored now. False when it could
// not be read.
bool DBFRELOAD(DbfRecord& handle);
// Watches the rows of table that satisfy condition (with the branch clause first when perBranch)
// as part of the record: they are read now, and a guarded UPDATE is refused when they changed.
void ztWatchRows(DbfRecord& handle, const std::string& table, const std::string& condition, bool perBranch);
// The row and its watched rows as they are stored now (locked for the open transaction with
// lock); nullopt when they could not be read.
std::optional<ZtRowImage> ztReadImage(const DbfRecord& handle, bool lock = false);

// What a save changes in a handle: taken before it, put back when its transaction did not commit,
// so that the next save starts from the row as it was loaded (a new row is inserted again).
struct DbfRecordState {
    bool lFound = false;
    std::string cKeyValue, cWhere;
    std::vector<ZtQueuedField> aFields;
    bool lRefused = false;
    ZtRowImage oLoaded;
};
DbfRecordState ztRecordState(const DbfRecord& handle);
void ztRestoreRecord(DbfRecord& handle, const DbfRecordState& state);
inline ZtSqlData* DBFTODATA(DbfRecord& handle) { return DBFTODATA(&handle); }
bool ENDDBF(DbfRecord& handle);

// Queues one column of the handle's table for its next ZTSQLUPDATE. The column's type, width and
// decimals are the schema's; a logical value is written as 'S' or 'N'. False (and the write that
// follows fails) when a text is not valid UTF-8.
bool ZTSETFIELD(DbfRecord& handle, const std::string& column, const velq::Value& value);
// Writes the queue as an INSERT (row not on file) or an UPDATE; true when written. An UPDATE that
// finds no row (deleted meanwhile) is a failure too: it fails the open transaction and ztRowGone()
// tells it apart.
bool ZTSQLUPDATE(DbfRecord& handle, bool trace = true);
// True when the last ZTSQLUPDATE was an UPDATE whose row is no longer on file.
bool ztRowGone();
// True when the last ZTSQLUPDATE was a guarded UPDATE refused because its row (or a watched row)
// was changed since it was loaded; nothing was written.
bool ztRowChanged();
// The queued form of a value for a column of a table, its name trimmed and in lower case: a logical
// value is type L, width 1; a column of the schema gives its type, width and decimals, a numeric one
// its width as text (the integer digits, the point and decimals, a sign for a negative value); a
// column outside the schema takes its kind from the value (N with 6 decimals, D or C), width 0.
ZtQueuedField ztQueuedField(const std::string& table, const std::string& column, const velq::Value& value);

// Deletes the rows whose column holds the value (perBranch: only those of the branch, the current
// one when branch is not a number above 0); false for an empty table, column or value, or a failed
// statement.
bool ZTSQLDELETE(const std::string& table, const std::string& column, const velq::Value& value, bool perBranch = false,
                 const std::string& branch = {});
// Sets the column to the value in the rows the condition (an SQL WHERE text) selects; false for an
// empty table, column or condition, no value, or a failed statement.
bool ZTSQLREPFIELD(const std::string& table, const std::string& column, const velq::Value& value,
                   const std::string& condition);
// Inserts a row with that one column set to the value; false for a failed statement.
bool SQLINSFIELD(const std::string& table, const std::string& column, const velq::Value& value);
// The highest zt_recno of the handle's table, or nullopt when there is none.
std::optional<std::string> ZTSQLLASTKEYINSERT(const DbfRecord& handle);

// The detail-row handle.
struct DbfItens {
    std::string cTable;                          // 1
    std::string cWhere;                          // 2: " WHERE " + condition (branch clause first)
    std::vector<ZtQueuedField> aFields;          // 3: its own queue
    bool lFound = false;                         // 4
    bool lAccessOk = true;                       // 5
    std::unique_ptr<ZtSqlData> oData;            // 6
    bool lPerBranch = false;                     // 7
    std::string cBranchColumn;                   // 8
    std::string cLastSql;                        // 9
    bool lRefused = false;                       // a queued value was refused: its next write fails
};

DbfItens DBFITENS(const std::string& table, const std::string& condition = {}, bool perBranch = false);
// Queues one column of the detail table, as ZTSETFIELD does.
bool ZTADDITENS(DbfItens& handle, const std::string& column, const velq::Value& value);
// Writes the handle's queue; false when the statement failed (ZTSQLCHECKOK tells the same).
bool ZTITENSUPDATE(DbfItens& handle, bool trace = true);
ZtSqlData* DBFTODATAITENS(DbfItens& handle);
bool ENDDBFITENS(DbfItens& handle);

// Transactions. A transaction opened while another is open joins it; the outermost end commits
// or rolls back the whole.
bool ZTSTARTTRANSACTION();
// True when committed; false when rolled back (a statement failed since the start, or the
// connection reports an error for its last statement).
bool ZTENDTRANSACTION();
void ZTSQLRBK();
// True when the last ZTENDTRANSACTION sent its COMMIT and lost the answer (the server or the
// network failed right then): the transaction may be on file. The caller looks for what it wrote
// once the session is back (ztSaveStands) before it tells the user anything.
bool ztCommitAnswerLost();
// After a COMMIT whose answer was lost: true when the row and its watched rows are stored as the
// save left them (written: read inside its transaction, after its last write), so what the save
// wrote is on file.
bool ztSaveStands(const DbfRecord& handle, const ZtRowImage& written);
// True when the connection's last statement had no error and no write failed: inside a save, none
// of the save's; outside one, the last write or save end unless another statement ran since.
bool ZTSQLCHECKOK();
// Marks the open transaction as failed, so that its end rolls back (used when a step that is no
// SQL error, such as a counter that could not be drawn, must stop the save).
void ztFailTransaction();
// A value for a memo column of the schema larger than the column holds (16 777 215 bytes): refused
// with the column's name (said to the user, the open transaction failed) and true, as a queued text
// too long for its column is. For a statement written by hand; ZTSETFIELD and ZTADDITENS check it.
bool ztMemoRefused(const std::string& table, const std::string& column, const velq::Value& value);
// The message of a failed save: the full-disk message (ztDiskFullText) when the database had no
// disk space left, the text otherwise.
std::string ztSaveFailedText(const std::string& text);
// Tells the message of a failed save (ztSaveFailedText), unless the SQL layer has told the user
// its cause already (ztFailureTold): one message a case.
void ztTellSaveFailed(const std::string& text);
// The last save was undone by the server as a deadlock's victim (another workstation took the same
// rows at the same instant): nothing of it was written.
bool ztDeadlocked();
// Runs a save (the whole of its transaction) and, when the server undid it as a deadlock's victim,
// once more: the two workstations then get through one after the other. A second deadlock is told
// to the user (nothing was changed).
template <class Save>
auto ztRetryDeadlock(Save&& save) -> decltype(save()) {
    struct Hold {
        Hold() { ztHoldDeadlockMessage(true); }
        ~Hold() { ztHoldDeadlockMessage(false); }
    };
    {
        Hold hold;
        auto result = save();
        if (!ztDeadlocked()) return result;
    }
    return save();
}

// The SQL text of a queued value, as INSERT and UPDATE write it ("insert" matters for dates only).
std::string ztRenderValue(const ZtQueuedField& field, bool insert);
