#pragma once
// The register screen pattern every register follows: a list window with a search expression, a
// read-only grid and a row of buttons; a record form over a record handle; save, validation and
// delete routines. A register module supplies its query, its list's columns, its form with its field
// table and its checks (each problem a RegisterProblem) and calls these parts; the products register
// (ESTARQ03) is the model to copy.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/registers/GRIDCOLUMN.h"
#include "data/records.h"
#include "data/sql.h"
#include "ui/browse.h"
#include "ui/window.h"

// What a register's list shows and how it is searched.
struct RegisterQuery {
    std::string columns;                      // what the SELECT reads besides the list's columns (RegisterRefresh::columns)
    std::string from;                         // the table, or a join
    std::string companyColumn;                // per-company tables: the company column; empty otherwise
    std::vector<std::string> searchColumns;   // matched with LIKE '%expression%'
    std::string orderBy;
    std::string filter;                       // any further condition of the register (kept for every alternative)
    // matched also by the digits of an expression of digits and points, the column's points left
    // out: a code stored "5.102" is found by 5102 and by 5.102
    std::vector<std::string> digitColumns;
};

// The SELECT of a search for the expression (trimmed and escaped here).
std::string REGISTERSQL(const RegisterQuery& q, const std::string& expression);

// Adds a condition to the query's filter (ANDed with what it holds); the filters chosen on a list
// go in this way.
void REGISTERFILTER(RegisterQuery& q, const std::string& condition);

// The parts of a register list window.
struct RegisterList {
    Window w;
    Get search;
    Browse grid;
    Button bSelecionar, bIncluir, bAlterar, bExcluir, bFechar;   // bSelecionar only in select mode
    std::vector<Button> extra;                                   // a register's own buttons (Clonar ...)
    bool selectMode = false;
    std::string result;                                          // what the entry function returns
    // Every button of the list, in the pattern's order, then the register's own.
    std::vector<Button> buttons() const;
};

// What the refresh needs of a register.
struct RegisterRefresh {
    RegisterQuery query;
    // The list's columns, key code first: the SELECT reads what they read (then query.columns), and
    // they make the grid's rows, its blank row (a column reading one stored text column of the
    // query's tables, without a blank of its own, has that column's width in blanks), its titles
    // and its widths.
    GridColumns columns;
    // A list without columns gives its rows and blank row here (and its titles and widths on the list).
    std::function<velq::Value(const ZtSqlData&)> row;   // display values of the current row; the key code first
    velq::Value blankRow;                               // the one row of an empty grid
    std::string accessFailure;                          // shown when the query fails
    std::function<void(RegisterList&, bool empty)> after;   // a register's own enabling after a search
    // Runs before every search with the register's query and the trimmed expression: it may set the
    // register's own filter and order; false refuses the search (it tells the user why).
    std::function<bool(RegisterQuery& query, const std::string& expression)> prepare;
    // shown when a typed expression found nothing (empty: the grid's count line alone says so)
    std::string emptyMessage;
};

// The one row of the refresh's empty grid.
velq::Value REGISTERBLANKROW(const RegisterRefresh& r);

// The refresh routine: runs when the search field was left with Enter or nMode is 2; false when
// the query failed (the grid then keeps its rows, Incluir and Fechar stay usable).
bool REGISTERREFRESH(RegisterList& l, const RegisterRefresh& r, bool lNow = false, int nMode = 1);

// The key code of the current grid row (blank for the blank row).
std::string REGISTERCURRENTCODE(const RegisterList& l);

// A save refused: its checks give each problem they find as a RegisterProblem, the message the
// user reads and the column of the form's field it concerns. The form's field table (FormFields,
// REGISTERFORM.h) finds that field: checks that collect every problem show them with its
// REGISTERVERIFY (together, in the memo viewer titled "Validação do cadastro"; the keyboard goes to
// the first one's field, on its page), checks that stop at the first with its REGISTERREFUSE (the
// message alone; the keyboard goes to its field).
struct RegisterProblem {
    std::string message;
    std::string column;
};
// The messages of the problems, in their order.
std::vector<std::string> REGISTERMESSAGES(const std::vector<RegisterProblem>& problems);
// The problems' messages shown together in the memo viewer; true when there were none.
bool REGISTERVERIFY(const std::vector<RegisterProblem>& problems);

// Detail rows of a register: the rows of table whose keyColumn holds the register row's code (of
// the current company on a per-company register). They are written inside the row's save and
// deleted with the row.
struct RegisterDetail {
    std::string table, keyColumn;
};

// Inside the open transaction: deletes the code's detail rows, then inserts one row per entry
// (its columns; the key column and the company column are added here). A failed statement fails
// the transaction, so the save rolls back whole.
// One detail row: its columns with their values (the schema gives their types and widths).
using RegisterDetailRow = std::vector<std::pair<std::string, velq::Value>>;
void REGISTERDETAILSWRITE(const RegisterDetail& d, const std::string& code, bool perCompany,
                          const std::vector<RegisterDetailRow>& rows, int keyLength = 6);

// A form whose detail rows could not be read when it was filled refuses its save, which would
// replace rows it never showed (what: what they are, "as parcelas"); true when it refused, the
// user told.
bool REGISTERDETAILSUNREAD(bool unread, const std::string& what);

// Writes the form's row in one transaction: a new row draws its key from the counter, shows it in
// the code field and is inserted; an existing row is updated, only while the columns it writes and
// its watched rows still hold what the form loaded (else nothing is written and REGISTERCHANGED
// tells the user); then the register's detail rows are written in the same transaction.
// queueColumns queues the data columns (ZTSETFIELD). True when the row was written (a COMMIT whose
// answer was lost counts when the row is found as the save left it); after a failure the handle is
// as it was before the save, the form keeps what was typed (a new row gets its blank code back) and
// the failure message says so.
struct RegisterWrite {
    std::string keyColumn;
    std::string counter;          // column of the counter table (the table's name); empty: a typed key,
                                  // which queueColumns queues with the other columns
    bool perCompany = false;
    std::string saved = "Dados gravados!";
    std::string failed = "Não foi possível gravar os dados!";
    int keyLength = 6;            // of a drawn key
    std::string waiting = "Aguarde, gravando os dados...";   // the wait panel while it writes
    // The detail rows, written after the row inside its transaction (code: the row's key).
    std::function<void(const std::string& code)> details = {};
};
bool REGISTERWRITE(DbfRecord& handle, const Get& codeField, const RegisterWrite& how,
                   const std::function<void()>& queueColumns);
// After a form loaded its record again (its values set): every field, list, check box, memo and
// grid of the window shows what it now holds.
void REGISTERSHOWFORM(const Window& w);
// A save refused because the row was changed at another workstation since the form loaded it: the
// user is told, and offered to load the row as it is stored now (the form's load callback of the
// handle shows it; what was typed is dropped); without a load callback, to close and open it again.
// True when the row was loaded again.
bool REGISTERCHANGED(DbfRecord& handle);
// The key of the row the last successful REGISTERWRITE wrote, trimmed, and empty from then on: a
// register list takes it once its record form closed with a save, so that row becomes current.
std::string REGISTERTAKESAVEDKEY();

// The delete routine: the in-use test, the question, then the delete with the in-use test run
// again inside the delete's transaction (so a row that came into use meanwhile is kept).
struct RegisterDelete {
    std::string table, keyColumn;
    bool perCompany = false;
    std::function<bool(const std::string& code, bool lock)> inUse;   // lock: inside the transaction
    std::string checking;        // wait panel during the in-use test; empty: none
    std::string refused, question, failed, done = "Registro excluido!";
    std::vector<std::string> answers = {"Sim", "Não"};   // of the question; the first one deletes
    std::vector<RegisterDetail> details;   // deleted with the row, in its transaction
};
// True when the row was deleted.
bool REGISTERDELETE(const std::string& code, const RegisterDelete& how);

// Whether a row of the table refers to the code: SEARCHOK, or inside a transaction the same test
// with a shared lock on what it read.
bool REGISTERINUSE(const std::string& table, const std::string& column, const std::string& code, bool perCompany,
                   bool lock);

// The register entries by module name ("ESTARQ03" ...), for the pickers and screens that open a
// register in select mode without depending on its module. Argument: select mode; result: the code.
std::map<std::string, std::function<std::string(bool)>>& registerEntries();
