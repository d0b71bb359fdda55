#include "app/registers/REGISTER.h"

#include <algorithm>

#include <QApplication>

#include "data/numbering.h"
#include "data/sistema.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/combo.h"
#include "ui/memo.h"
#include "ui/radio.h"

using velq::Value;
namespace utf8 = velq::utf8;

namespace {

using velq::sql::q;

// The wait cursor for as long as it lives.
struct WaitCursor {
    WaitCursor() {
        if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qApp) QApplication::restoreOverrideCursor();
    }
};

// The key of the row the last save wrote, until a register list takes it.
std::string& savedKey() {
    static std::string key;
    return key;
}

void enable(const Button& b, bool on) {
    if (!b) return;
    if (on) ENABLEBUTTON(b);
    else DISABLEBUTTON(b);
}

// What the SELECT reads: each expression the list's columns read, once and in their order, then the
// query's own columns.
std::string selectList(const RegisterRefresh& r) {
    std::string list = gridSelectList(r.columns);
    if (!r.query.columns.empty()) list += (list.empty() ? "" : ", ") + r.query.columns;
    return list;
}

// The display values of the current result row, one per column.
Value listRow(const RegisterRefresh& r, const ZtSqlData& d) { return r.columns.empty() ? r.row(d) : gridRow(r.columns, d); }

// The tables of the schema a query reads: its table and the tables it joins.
std::vector<std::string> queryTables(const RegisterQuery& q) {
    std::vector<std::string> tables;
    std::string word;
    for (const char c : q.from + " ") {
        if (c != ' ' && c != ',' && c != '(' && c != ')') {
            word += c;
            continue;
        }
        if (!word.empty() && ztTable(word)) tables.push_back(word);
        word.clear();
    }
    return tables;
}

}  // namespace

Value REGISTERBLANKROW(const RegisterRefresh& r) {
    return r.columns.empty() ? r.blankRow : gridBlankRow(r.columns, queryTables(r.query));
}

std::string REGISTERSQL(const RegisterQuery& q, const std::string& expression) {
    std::string sql = "SELECT " + q.columns + " FROM " + q.from;
    std::vector<std::string> where;
    if (!q.companyColumn.empty()) where.push_back(q.companyColumn + " = '" + ZTSTRTOSQL(oSistema->cFilial_) + "'");
    if (!q.filter.empty()) where.push_back(q.filter);
    const std::string e = utf8::trim(expression);
    if (!e.empty() && !q.searchColumns.empty()) {
        const std::string like = sqlLikeContains(e);   // the text as typed: no pattern characters
        std::string group = "(";
        for (size_t i = 0; i < q.searchColumns.size(); ++i)
            group += (i ? " OR " : "") + q.searchColumns[i] + " LIKE " + like;
        // digits and points only: the digits, against the column without its points
        std::string digits;
        bool numeric = true;
        for (char c : e) {
            if (c >= '0' && c <= '9') digits += c;
            else if (c != '.') numeric = false;
        }
        if (numeric && !digits.empty())
            for (const std::string& c : q.digitColumns)
                group += " OR REPLACE(" + c + ", '.', '') LIKE " + sqlLikeContains(digits);
        where.push_back(group + ")");
    }
    for (size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
    if (!q.orderBy.empty()) sql += " ORDER BY " + q.orderBy;
    return sql;
}

void REGISTERFILTER(RegisterQuery& q, const std::string& condition) {
    if (utf8::trim(condition).empty()) return;
    q.filter = q.filter.empty() ? condition : "(" + q.filter + ") AND (" + condition + ")";
}

std::vector<Button> RegisterList::buttons() const {
    std::vector<Button> all;
    for (const Button& b : {bIncluir, bAlterar, bExcluir, bFechar, bSelecionar})
        if (b) all.push_back(b);
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

bool REGISTERREFRESH(RegisterList& l, const RegisterRefresh& r, bool lNow, int nMode) {
    if (!(GETKEY(l.search) == 13 || nMode == 2)) return true;
    RegisterQuery query = r.query;
    query.columns = selectList(r);
    if (r.prepare && !r.prepare(query, utf8::trim(l.search->value.toString()))) {
        SGETFOCUS(l.search);   // the refusal said why: the expression is typed again
        return true;
    }
    const std::vector<Button> all = l.buttons();
    const std::vector<bool> enabled = BUTTONSENABLED(all);
    DISABLEALLBUTTONS(all);
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, pesquisando...");
    std::unique_ptr<ZtSqlData> data;
    {
        WaitCursor cursor;
        // the expression as typed (an apostrophe included): REGISTERSQL escapes it
        data = ZtSqlData::New(REGISTERSQL(query, l.search->value.toString()));
    }
    // the search answers for itself: a save refused or failed before it is no failure of the list
    if (data->failed()) {   // the list stays as it was, its rows and buttons
        n.waitClose();
        if (!ztFailureTold()) n.message(r.accessFailure);
        RESTOREBUTTONS(all, enabled);
        return false;
    }
    velq::Array& rows = GETBROCONTEUDO(l.grid);
    rows.clear();
    for (data->GoTop(); !data->Eof(); data->Skip()) rows.push_back(listRow(r, *data));
    const bool empty = rows.empty();
    if (empty) {
        rows.push_back(REGISTERBLANKROW(r));
        enable(l.bIncluir, true);
        enable(l.bFechar, true);
    } else {
        ENABLEALLBUTTONS(all);
    }
    if (r.after) r.after(l, empty);
    l.grid->nCurrent = 1;
    BROREFRESHNOW(l.grid);
    // the count of what the search found: the blank row of an empty grid is no record
    BROMESSAGE(l.grid, browseCountMessage(empty ? 0 : rows.size()));
    if (lNow) BROSETLINE(l.grid, 1);
    n.waitClose();
    if (empty && !r.emptyMessage.empty() && !utf8::trim(l.search->value.toString()).empty())
        n.message(r.emptyMessage);
    SGETFOCUS(l.search);
    return true;
}

std::string REGISTERCURRENTCODE(const RegisterList& l) {
    const auto& rows = GETBROCONTEUDO(l.grid);
    const int at = GETBROATUAL(l.grid);
    if (at < 1 || at > static_cast<int>(rows.size())) return {};
    const Value& row = rows[static_cast<size_t>(at - 1)];
    return row.isArray() && row.size() > 0 ? row[0].toString() : std::string();
}

std::vector<std::string> REGISTERMESSAGES(const std::vector<RegisterProblem>& problems) {
    std::vector<std::string> messages;
    for (const RegisterProblem& p : problems) messages.push_back(p.message);
    return messages;
}

bool REGISTERVERIFY(const std::vector<RegisterProblem>& problems) {
    if (problems.empty()) return true;
    std::string text;
    for (const RegisterProblem& p : problems) text += p.message + "\r\n";
    velq::notifier().memo(text, "Validação do cadastro");
    return false;
}

void REGISTERDETAILSWRITE(const RegisterDetail& d, const std::string& code, bool perCompany,
                          const std::vector<RegisterDetailRow>& rows, int keyLength) {
    if (!ZTSQLDELETE(d.table, d.keyColumn, Value(code), perCompany)) {
        ztFailTransaction();
        return;
    }
    DbfItens items;
    items.cTable = d.table;
    items.lPerBranch = perCompany;
    items.cBranchColumn = perCompany ? branchColumn(d.table) : std::string();
    for (const auto& row : rows) {
        ZTADDITENS(items, d.keyColumn, Value(code));
        for (const auto& [column, value] : row) ZTADDITENS(items, column, value);
        if (!ZTITENSUPDATE(items)) {
            ztFailTransaction();
            return;
        }
    }
}

void REGISTERSHOWFORM(const Window& w) {
    if (!w) return;
    for (const Get& g : w->aGets) GETREFRESH(g);
    for (const Combo& c : w->aCombos) SETCOMBO(c, c->selected);
    for (const Check& c : w->aChecks) CHECKREFRESH(c);
    for (const Edit& e : w->aEdits) EDITREFRESH(e);
    for (const Browse& b : w->aBrowses) BROREFRESHNOW(b);
}

bool REGISTERCHANGED(DbfRecord& handle) {
    auto& n = velq::notifier();
    const std::string text = "Este registro foi alterado em outra estação depois de aberto aqui; nada foi gravado.";
    if (!handle.bLoad) {
        n.message(text + "\r\nFeche o formulário e abra o registro de novo para ver o que está gravado.");
        return false;
    }
    // Enter keeps what was typed: only a choice of the user drops it
    if (n.askDefault(text + "\r\nRecarregar mostra o registro como está gravado agora e descarta o que foi digitado aqui; "
                            "Manter deixa o formulário como está.",
                     {"Recarregar", "Manter"}, 2) != 1)
        return false;
    if (!DBFRELOAD(handle)) return false;
    DBFBOF(handle);
    return true;
}

bool REGISTERDETAILSUNREAD(bool unread, const std::string& what) {
    if (!unread) return false;
    velq::notifier().message("Não foi possível ler " + what + " deste registro no banco de dados.\r\n"
                             "Nada foi gravado; feche o registro e abra-o de novo.");
    return true;
}

bool REGISTERWRITE(DbfRecord& handle, const Get& codeField, const RegisterWrite& how,
                   const std::function<void()>& queueColumns) {
    auto& n = velq::notifier();
    const bool isNew = !handle.lFound;
    const Value before = codeField ? codeField->value : Value();
    // what this save changes in the handle goes back when it does not commit: the next Gravar
    // starts from the row as the form loaded it (a new row is inserted again)
    const DbfRecordState loaded = ztRecordState(handle);
    handle.aFields.clear();
    handle.lRefused = false;
    // another workstation's change to the row since the form loaded it is never written over
    handle.lGuarded = true;
    if (!how.waiting.empty()) n.waitOpen(how.waiting);
    ZTSTARTTRANSACTION();
    std::string code;
    if (isNew && how.counter.empty()) {
        code = codeField ? utf8::trim(GETTEXT(codeField).toString()) : std::string();
        if (code.empty()) ztFailTransaction();
    } else if (isNew) {
        code = NEWKEY(how.counter, how.keyLength, how.perCompany);
        if (utf8::trim(code).empty()) ztFailTransaction();
        if (codeField) {
            GETTEXT(codeField, Value(code));
            GETREFRESH(codeField);
        }
        ZTSETFIELD(handle, how.keyColumn, Value(code));
    }
    if (isNew && !code.empty()) DBFREGI(handle, code);   // the new row is found by its key from here on
    queueColumns();
    std::optional<ZtRowImage> written;
    if (ZTSQLUPDATE(handle)) {
        if (how.details) how.details(code.empty() ? utf8::trim(handle.cKeyValue) : code);
        written = ztReadImage(handle);   // the row as this save leaves it
    }
    bool committed = ZTENDTRANSACTION() && written;
    // the answer to the COMMIT was lost: the save is on file when its row is stored as it left it
    if (!committed && written && ztCommitAnswerLost()) committed = ztSaveStands(handle, *written);
    if (!how.waiting.empty()) n.waitClose();
    if (!committed) {
        const bool changed = ztRowChanged(), gone = ztRowGone();
        ztRestoreRecord(handle, loaded);
        // the drawn code went back with the rollback: the form shows the new row as new again
        if (isNew && codeField && !how.counter.empty()) {
            GETTEXT(codeField, before);
            GETREFRESH(codeField);
        }
        if (changed) REGISTERCHANGED(handle);
        else if (gone) n.message("O registro foi excluído por outro usuário.");
        else ztTellSaveFailed(how.failed + "\r\n" + "As informações digitadas continuam no formulário; verifique a mensagem do banco de dados e tente de novo.");
        return false;
    }
    handle.lFound = true;
    handle.oLoaded = *written;
    savedKey() = utf8::trim(handle.cKeyValue);
    n.message(how.saved);
    return true;
}

std::string REGISTERTAKESAVEDKEY() {
    std::string key;
    key.swap(savedKey());
    return key;
}

bool REGISTERINUSE(const std::string& table, const std::string& column, const std::string& code, bool perCompany,
                   bool lock) {
    // a test that could not be run counts as in use: nothing is deleted on a guess
    if (!lock) return SEARCHOK(table, column, Value(code), perCompany) != ZtFound::no;
    std::string sql = "SELECT " + column + " FROM " + table + " WHERE " + column + " = " + q(code);
    if (perCompany) sql += " AND " + branchColumn(table) + " = " + q(oSistema->cFilial_);
    sql += " LIMIT 1 LOCK IN SHARE MODE";
    auto data = ZtSqlData::New(sql);
    // a test that could not be run counts as in use: nothing is deleted on a guess
    return !data->cLastError.empty() || data->nRecords > 0;
}

bool REGISTERDELETE(const std::string& code, const RegisterDelete& how) {
    auto& n = velq::notifier();
    if (!how.checking.empty()) n.waitOpen(how.checking);
    const bool used = how.inUse && how.inUse(code, false);
    if (!how.checking.empty()) n.waitClose();
    if (used) {
        n.message(how.refused);
        return false;
    }
    if (n.askDefault(how.question, how.answers, 2) != 1) return false;
    ZTSTARTTRANSACTION();
    if (how.inUse && how.inUse(code, true)) {
        ztFailTransaction();
        ZTENDTRANSACTION();
        n.message(how.refused);
        return false;
    }
    if (!ZTSQLDELETE(how.table, how.keyColumn, Value(code), how.perCompany)) ztFailTransaction();
    for (const RegisterDetail& d : how.details)
        if (!ZTSQLDELETE(d.table, d.keyColumn, Value(code), how.perCompany)) ztFailTransaction();
    if (!ZTENDTRANSACTION()) {
        ztTellSaveFailed(how.failed);
        return false;
    }
    n.message(how.done);
    return true;
}

std::map<std::string, std::function<std::string(bool)>>& registerEntries() {
    static std::map<std::string, std::function<std::string(bool)>> entries;
    return entries;
}
