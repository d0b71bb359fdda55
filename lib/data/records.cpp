#include "data/records.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/sistema.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;
using velq::utf8::lowerTrim;

namespace {

// Set when a ZTSQLUPDATE or ZTITENSUPDATE statement fails or is refused and when a transaction rolls
// back: the state of that write (or save) alone, which ZTSQLCHECKOK reports to the save that made
// it. A read answers for itself through its own cursor, never through this flag; the next record or
// detail handle and the next save begin with it clear.
bool gFailedWrite = false;
// The statement the connection had run last when the flag was set: outside a save the flag is the
// state of that write (or of the save's end) until another statement runs.
std::string gFailedAfter;
// Set when the last ZTSQLUPDATE was an UPDATE that found no row.
bool gRowGone = false;
// Set when the last ZTSQLUPDATE was a guarded UPDATE whose row was changed since it was loaded.
bool gRowChanged = false;
// Set when the last ZTENDTRANSACTION lost the answer to its COMMIT.
bool gCommitAnswerLost = false;

// Strict UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t more = 0;
        char32_t cp = 0, least = 0;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { more = 1; cp = c & 0x1F; least = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { more = 2; cp = c & 0x0F; least = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { more = 3; cp = c & 0x07; least = 0x10000; }
        else return false;
        if (i + more >= n) return false;   // cut short
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// A text queued for a text column must be UTF-8 without NUL bytes: stored otherwise it turns into
// question marks or bytes no reader takes. Refused with the column's name.
bool textRefused(const std::string& column, const Value& value, char type) {
    if ((type != 'C' && type != 'M') || !value.isText()) return false;
    // a NUL byte is cut or kept by each reader as it likes, and no NF-e may hold one
    const bool nul = value.text().find('\0') != std::string::npos;
    if (!nul && validUtf8(value.text())) return false;
    velq::notifier().message("O campo " + column + " contém caracteres inválidos (" +
                             (nul ? "caractere nulo" : "texto fora do padrão UTF-8") + ").\r\nNada foi gravado.");
    ztFailTransaction();
    return true;
}

// The open transaction: the connection's failure count at its start, and a failure noted by a
// step that is no SQL statement.
struct TransactionState {
    unsigned long failuresAtStart = 0;
    bool failed = false;
};
TransactionState gTransaction;

std::shared_ptr<velq::DbConnection> connection() { return oSistema ? oSistema->hConnect : nullptr; }
std::string filial() { return oSistema ? oSistema->cFilial_ : std::string("    "); }
std::string driver() { return oSistema ? utf8::upper(oSistema->cDbDriver_) : std::string("MYSQL"); }

// A write failed or was refused (or a save was rolled back): the flag ZTSQLCHECKOK reports.
void noteFailedWrite() {
    gFailedWrite = true;
    auto c = connection();
    gFailedAfter = c ? c->cLastSql() : std::string();
}

char typeLetter(const std::string& type) {
    return type.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
}

std::string asText(const Value& v) { return v.isText() ? v.text() : v.toString(); }

// The most a memo column (MEDIUMBLOB) holds, in bytes.
constexpr size_t kMemoBytes = 16777215;

// A memo larger than its column is refused with the column's name: the embedded server would store
// it cut to the column's size and only warn.
bool memoTooLong(const std::string& column, const std::string& text) {
    const size_t bytes = utf8::trim(text).size();
    if (bytes <= kMemoBytes) return false;
    velq::notifier().message("O campo " + column + " tem " + std::to_string(bytes) + " bytes, e a coluna guarda no máximo " +
                             std::to_string(kMemoBytes) + " bytes.\r\nNada foi gravado.");
    ztFailTransaction();
    return true;
}

// A statement longer than the server takes (its max_allowed_packet) is refused before it is sent,
// with the column that makes it so large: the server would end the session with it.
bool statementTooLarge(const std::vector<ZtQueuedField>& fields, const std::string& sql) {
    auto c = connection();
    const unsigned long long most = c ? c->maxStatementBytes() : 0;
    if (most == 0 || sql.size() + 1 <= most) return false;
    const ZtQueuedField* largest = nullptr;
    size_t bytes = 0;
    for (const auto& f : fields)
        if (const size_t n = asText(f.value).size(); !largest || n > bytes) {
            largest = &f;
            bytes = n;
        }
    ztTellFailure((largest ? "O campo " + largest->name + " tem " + std::to_string(bytes) + " bytes, e com ele a gravação tem "
                           : "A gravação tem ") +
                  std::to_string(sql.size()) + " bytes, mais que os " + std::to_string(most) +
                  " bytes que o servidor de dados aceita numa instrução (max_allowed_packet).\r\n"
                  "Nada foi gravado; as informações digitadas continuam na tela.");
    ZTWRITESQLLOG({ztShownStatement(sql), "too large for max_allowed_packet"});
    return true;
}

// A text longer than its column is refused with the column's name, never cut: what is stored is
// what was typed (the blanks at either end are not stored, so they do not count).
bool textTooLong(const ZtQueuedField& f) {
    if (f.type == 'M') return memoTooLong(f.name, asText(f.value));
    if (f.type != 'C' || f.length <= 0) return false;
    const size_t length = utf8::length(utf8::trim(asText(f.value)));
    if (length <= static_cast<size_t>(f.length)) return false;
    velq::notifier().message("O campo " + f.name + " tem " + std::to_string(length) +
                             " caracteres, e a coluna guarda no máximo " + std::to_string(f.length) + ".\r\nNada foi gravado.");
    ztFailTransaction();
    return true;
}

std::string buildWhere(const DbfRecord& h) {
    if (h.lSingle) return {};
    if (h.lFree) {
        if (h.lPerBranch) return " WHERE " + h.cBranchColumn + " = '" + ZTSTRTOSQL(filial()) + "' and " + h.cKeyValue;
        return " WHERE " + h.cKeyValue;
    }
    if (h.lPerBranch)
        return " WHERE " + h.cBranchColumn + " = '" + ZTSTRTOSQL(filial()) + "' and " + h.cKeyColumn + " = '" +
               ZTSTRTOSQL(h.cKeyValue) + "' ";
    return " WHERE " + h.cKeyColumn + " = '" + ZTSTRTOSQL(h.cKeyValue) + "'";
}

// "INSERT INTO t ( [branch, ]a ,b ) VALUES ( ['0001', ]x ,y )" with the separators each writer uses.
std::string insertStatement(const std::string& table, bool perBranch, const std::string& branchCol,
                            const std::vector<ZtQueuedField>& fields, const std::string& closeCols,
                            const std::string& closeValues) {
    std::string cols, values;
    for (const auto& f : fields) {
        cols += f.name + " ,";
        values += ztRenderValue(f, true) + " ,";
    }
    if (!cols.empty()) cols.pop_back();
    if (!values.empty()) values.pop_back();
    std::string sql = "INSERT INTO " + table + " ( ";
    if (perBranch) sql += branchCol + (fields.empty() ? " " : ", ");
    sql += cols + closeCols + " VALUES ( ";
    if (perBranch) sql += "'" + ZTSTRTOSQL(filial()) + "'" + (fields.empty() ? " " : ", ");
    sql += values + closeValues;
    return sql;
}

// The stored text of column i of row r, nullopt for NULL.
std::optional<std::string> rawText(const velq::SqlRowSet& rows, long r, int i) {
    unsigned long length = 0;
    const char* v = rows.raw(r, i, &length);
    return v ? std::optional<std::string>(std::string(v, length)) : std::nullopt;
}

// The first row of a read as an image (not found when it has no row).
ZtRowImage imageOf(const ZtSqlData& d) {
    ZtRowImage image;
    if (!d.oQuery || d.nRecords == 0) return image;
    image.found = true;
    const auto& cols = d.oQuery->columns();
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) image.columns.emplace_back(cols[i].name, rawText(*d.oQuery, 1, i));
    return image;
}

// Every row of a read as one text, sorted; the row number the table gives each row is left out (a
// detail row written again gets a new one, its content unchanged).
std::vector<std::string> rowTexts(const ZtSqlData& d) {
    std::vector<std::string> out;
    if (!d.oQuery) return out;
    const auto& cols = d.oQuery->columns();
    for (long r = 1; r <= d.oQuery->LastRec(); ++r) {
        std::string row;
        for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
            if (cols[i].name == "zt_recno") continue;
            const auto v = rawText(*d.oQuery, r, i);
            row += v ? "=" + *v : std::string();   // a value starts with '=', a NULL is nothing
            row += '\x1f';
        }
        out.push_back(std::move(row));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The watched rows as they are stored now; false when one of them could not be read.
bool readWatched(const std::vector<ZtWatch>& watch, bool lock, std::vector<std::vector<std::string>>& out) {
    out.clear();
    for (const ZtWatch& w : watch) {
        ZtSqlData rows("SELECT * FROM " + w.table + w.where + (lock ? " FOR UPDATE" : ""));
        if (!rows.cLastError.empty()) return false;
        out.push_back(rowTexts(rows));
    }
    return true;
}

// A column the write would set, or a watched row, holds now what was not loaded.
bool changedSinceLoaded(const ZtRowImage& loaded, const ZtRowImage& now, const std::vector<ZtQueuedField>& fields) {
    if (!loaded.found) return false;   // nothing was loaded to compare with (a row this save inserted)
    auto find = [](const ZtRowImage& image, const std::string& name) {
        return std::find_if(image.columns.begin(), image.columns.end(), [&](const auto& c) { return c.first == name; });
    };
    for (const ZtQueuedField& f : fields) {
        const auto was = find(loaded, f.name), is = find(now, f.name);
        if (was == loaded.columns.end() || is == now.columns.end()) continue;
        if (was->second != is->second) return true;
    }
    return loaded.watched != now.watched;
}

std::string updateStatement(const std::string& table, bool perBranch, const std::string& branchCol,
                            const std::vector<ZtQueuedField>& fields, const std::string& where) {
    std::string sql = "UPDATE " + table + " SET ";
    if (perBranch) sql += branchCol + " = '" + ZTSTRTOSQL(filial()) + "'" + (fields.empty() ? "" : ", ");
    std::string sets;
    for (const auto& f : fields) sets += f.name + " = " + ztRenderValue(f, false) + ",";
    if (!sets.empty()) sets.pop_back();
    return sql + sets + where;
}

}  // namespace

// ---- value rendering ----

std::string ztRenderValue(const ZtQueuedField& f, bool insert) {
    switch (f.type) {
        case 'C': {
            // whole: a text too long for its column was refused when it was queued
            return "'" + ZTSTRTOSQL(utf8::trim(asText(f.value))) + "'";
        }
        case 'M': return "'" + ZTSTRTOSQL(utf8::trim(asText(f.value))) + "'";
        case 'N': {
            double n = f.value.isText() ? velq::parseNumber(f.value.text()) : f.value.number();
            if (!std::isfinite(n)) return "NULL";  // refused by the NOT NULL column: the write fails
            // Rounded to the column's decimals here, where it is written. A number wider than its
            // column gives asterisks, so the statement fails rather than storing a clipped value.
            if (f.length > 0) return utf8::ltrim(velq::STR(n, f.length, f.decimals));
            return velq::numberFixed(n, f.decimals);
        }
        case 'L': return f.value.logical() ? "'S'" : "'N'";
        case 'D': {
            velq::Date d = f.value.date();
            if (!d.empty()) return "'" + d.toYMD() + "'";
            // The empty date: the zero date in MySQL; elsewhere NULL, never a made-up date.
            return driver() == "MYSQL" || driver().empty() ? "'00-00-0000'" : "NULL";
        }
        default: return "'" + ZTSTRTOSQL(asText(f.value)) + "'";
    }
    (void)insert;
}

// ---- queued columns ----

ZtQueuedField ztQueuedField(const std::string& table, const std::string& column, const Value& value) {
    ZtQueuedField f{lowerTrim(column), value, 'C', 0, 0};
    const ZtColumnDef* def = ztColumn(table, column);
    if (value.isLogical()) {
        f.type = 'L';
        f.length = 1;
    } else if (!def) {
        // outside the schema (a counter column named after its table, say): the value's own kind
        f.type = value.isNumber() ? 'N' : value.isDate() ? 'D' : 'C';
        f.decimals = value.isNumber() ? 6 : 0;
    } else {
        f.type = typeLetter(def->type);
        f.length = def->length;
        f.decimals = def->decimals;
        if (f.type == 'N') {
            // The widest text the column's DECIMAL(length, decimals) holds, with a sign for a
            // negative number: anything wider renders as asterisks and its write fails.
            const double n = value.isText() ? velq::parseNumber(value.text()) : value.number();
            f.length = def->length - def->decimals + (def->decimals > 0 ? def->decimals + 1 : 0) + (n < 0 ? 1 : 0);
        }
    }
    return f;
}

// ---- record handle ----

DbfRecord DBFNEW(const std::string& table, const std::string& keyColumn, const std::string& keyValue, bool singleRow,
                 bool freeCondition, bool perBranch, bool noRead) {
    gFailedWrite = false;
    DbfRecord h;
    h.cTable = lowerTrim(table);
    h.cKeyColumn = keyColumn;
    h.cKeyValue = keyValue;
    h.lSingle = singleRow;
    h.lFree = freeCondition;
    h.lPerBranch = perBranch;
    if (singleRow && freeCondition) {
        velq::notifier().message("Erro de declaração da classe DbfNew. \r\n"
                                 "Não é possível declarar registro unico com chave multipla ! ");
        return h;
    }
    h.cBranchColumn = perBranch ? branchColumn(h.cTable) : std::string();
    h.cWhere = buildWhere(h);
    if (noRead) return h;
    h.oData = std::make_unique<ZtSqlData>("SELECT * FROM " + h.cTable + h.cWhere);
    // the read answers for itself: an earlier refused or failed write is no failure of it
    if (!h.oData->cLastError.empty()) {
        if (!ztFailureTold()) velq::notifier().message("Não foi possível acessar a tabela " + h.cTable);
        h.oData.reset();
        h.lFound = false;
        return h;
    }
    h.lFound = h.oData->nRecords > 0;
    h.oLoaded = imageOf(*h.oData);
    return h;
}

bool DBFRELOAD(DbfRecord& h) {
    DbfRecord fresh = DBFNEW(h.cTable, h.cKeyColumn, h.cKeyValue, h.lSingle, h.lFree, h.lPerBranch);
    if (!fresh.oData) return false;
    if (!readWatched(h.aWatch, false, fresh.oLoaded.watched)) return false;
    fresh.bLoad = std::move(h.bLoad);
    fresh.bRefresh = std::move(h.bRefresh);
    fresh.lGuarded = h.lGuarded;
    fresh.aWatch = std::move(h.aWatch);
    h = std::move(fresh);
    return true;
}

void ztWatchRows(DbfRecord& h, const std::string& table, const std::string& condition, bool perBranch) {
    const std::string t = lowerTrim(table);
    ZtWatch w{t, perBranch ? " WHERE " + branchColumn(t) + " = '" + ZTSTRTOSQL(filial()) + "' and " + condition
                           : " WHERE " + condition};
    ZtSqlData rows("SELECT * FROM " + w.table + w.where);
    h.oLoaded.watched.push_back(rowTexts(rows));
    h.aWatch.push_back(std::move(w));
}

std::optional<ZtRowImage> ztReadImage(const DbfRecord& h, bool lock) {
    ZtSqlData d("SELECT * FROM " + h.cTable + h.cWhere + (lock ? " FOR UPDATE" : ""));
    if (!d.cLastError.empty()) return std::nullopt;
    ZtRowImage image = imageOf(d);
    if (!readWatched(h.aWatch, lock, image.watched)) return std::nullopt;
    return image;
}

DbfRecordState ztRecordState(const DbfRecord& h) {
    return {h.lFound, h.cKeyValue, h.cWhere, h.aFields, h.lRefused, h.oLoaded};
}

void ztRestoreRecord(DbfRecord& h, const DbfRecordState& state) {
    h.lFound = state.lFound;
    h.cKeyValue = state.cKeyValue;
    h.cWhere = state.cWhere;
    h.aFields = state.aFields;
    h.lRefused = state.lRefused;
    h.oLoaded = state.oLoaded;
}

void DBFREFRE(DbfRecord& h, std::function<void()> refresh) { h.bRefresh = std::move(refresh); }
void DBFFIELD(DbfRecord& h, std::function<void()> load) { h.bLoad = std::move(load); }

void DBFBOF(DbfRecord& h, bool refresh, const std::function<void()>& extra, bool load) {
    if (load && h.bLoad) h.bLoad();
    if (refresh && h.bRefresh) h.bRefresh();
    if (extra) extra();
}

void DBFEOF(DbfRecord& h, bool refresh) {
    if (h.bLoad) h.bLoad();
    if (refresh && h.bRefresh) h.bRefresh();
}

bool DBFREGI(DbfRecord& h, const std::string& keyValue) {
    h.cKeyValue = keyValue;
    h.cWhere = buildWhere(h);
    return true;
}

ZtSqlData* DBFTODATA(DbfRecord* h) { return h ? h->oData.get() : nullptr; }

bool ENDDBF(DbfRecord& h) {
    if (h.oData) h.oData->End();
    h.oData.reset();
    return true;
}

namespace {

// Queues a value on a record or detail-rows handle; a refused value marks the handle instead, and
// its next write fails.
template <class Handle>
bool queueField(Handle& h, const std::string& column, const Value& value) {
    ZtQueuedField f = ztQueuedField(h.cTable, column, value);
    if (textRefused(f.name, value, f.type) || textTooLong(f)) {
        h.lRefused = true;
        return false;
    }
    h.aFields.push_back(std::move(f));
    return true;
}

// True when a value of the handle was refused as it was queued: nothing of it is written, its queue
// is emptied and the open transaction fails.
template <class Handle>
bool writeRefused(Handle& h) {
    if (!h.lRefused) return false;
    h.lRefused = false;
    h.aFields.clear();
    noteFailedWrite();
    ztFailTransaction();
    return true;
}

}  // namespace

bool ZTSETFIELD(DbfRecord& h, const std::string& column, const Value& value) { return queueField(h, column, value); }

bool ZTSQLUPDATE(DbfRecord& h, bool trace) {
    if (writeRefused(h)) return false;
    const bool update = h.lFound;
    std::string sql = update ? updateStatement(h.cTable, h.lPerBranch, h.cBranchColumn, h.aFields, h.cWhere)
                             : insertStatement(h.cTable, h.lPerBranch, h.cBranchColumn, h.aFields, ")", ")");
    h.cLastSql = sql;
    gRowGone = false;
    gRowChanged = false;
    if (statementTooLarge(h.aFields, sql)) {
        h.aFields.clear();
        noteFailedWrite();
        ztFailTransaction();
        return false;
    }
    if (update && h.lGuarded) {
        // the row locked for the open transaction, then compared with the row as loaded: another
        // workstation's change since then is never written over
        const auto now = ztReadImage(h, true);
        if (!now || !now->found || changedSinceLoaded(h.oLoaded, *now, h.aFields)) {
            if (now && !now->found) gRowGone = true;
            else if (now) gRowChanged = true;
            noteFailedWrite();
            ztFailTransaction();
            ZTWRITESQLLOG({sql, !now ? "not read" : !now->found ? "0 rows" : "changed since it was loaded"});
            return false;
        }
    }
    int err = ZT_SQLEXECUTE(sql);
    auto c = connection();
    if (err == 0 && update && c && c->affectedRows() == 0) {
        // the row the form loaded is no longer on file (matched rows are counted, changed or not):
        // the save fails instead of saying it was written
        gRowGone = true;
        ztFailTransaction();
        ZTWRITESQLLOG({sql, "0 rows"});
        return false;
    }
    if (err == 0) {
        h.aFields.clear();
        h.lFound = true;
        if (trace) ZT_WRITETRACELOG(sql, h.cTable);
        return true;
    }
    noteFailedWrite();
    ZTWRITESQLLOG({sql, err});
    return false;
}

bool ZTSQLDELETE(const std::string& table, const std::string& column, const Value& value, bool perBranch,
                 const std::string& branch) {
    std::string t = lowerTrim(table), c = utf8::trim(column);
    if (t.empty() || c.empty() || value.isNil() || (value.isText() && value.text().empty())) return false;
    std::string sql = "DELETE FROM " + t + " WHERE " + c + " = '" + ZTSTRTOSQL(asText(value)) + "'";
    if (perBranch) {
        std::string b = velq::parseNumber(branch) > 0 ? branch : filial();
        sql += " and " + branchColumn(t) + " = '" + ZTSTRTOSQL(b) + "' ";
    }
    return ZTEXECSQL(sql);
}

bool ZTSQLREPFIELD(const std::string& table, const std::string& column, const Value& value,
                   const std::string& condition) {
    std::string t = lowerTrim(table), c = utf8::trim(column);
    if (t.empty() || c.empty() || utf8::trim(condition).empty() || value.isNil()) return false;
    if (textRefused(c, value, 'C') || ztMemoRefused(t, c, value)) return false;
    return ZTEXECSQL("UPDATE " + t + " SET " + c + " = '" + ZTSTRTOSQL(asText(value)) + "' WHERE " + condition);
}

bool SQLINSFIELD(const std::string& table, const std::string& column, const Value& value) {
    if (textRefused(utf8::trim(column), value, 'C') || ztMemoRefused(table, column, value)) return false;
    return ZTEXECSQL("INSERT INTO " + lowerTrim(table) + "( " + utf8::trim(column) + " ) VALUES ( '" +
                     ZTSTRTOSQL(asText(value)) + "')");
}

std::optional<std::string> ZTSQLLASTKEYINSERT(const DbfRecord& h) {
    ZtSqlData q("SELECT zt_recno FROM " + h.cTable + " ORDER BY zt_recno desc Limit 1 ");
    if (q.nRecords == 0) return std::nullopt;
    return velq::numberFixed(q.Fld("zt_recno").number(), 0);
}

// ---- detail rows ----

DbfItens DBFITENS(const std::string& table, const std::string& condition, bool perBranch) {
    gFailedWrite = false;
    DbfItens h;
    h.cTable = lowerTrim(table);
    h.lPerBranch = perBranch;
    h.cBranchColumn = perBranch ? branchColumn(h.cTable) : std::string();
    h.cWhere = perBranch ? " WHERE " + h.cBranchColumn + " = '" + ZTSTRTOSQL(filial()) + "' and " + condition
                         : " WHERE " + condition;
    h.oData = std::make_unique<ZtSqlData>("SELECT * FROM " + h.cTable + h.cWhere);
    h.lFound = h.oData->nRecords > 0;
    if (!h.oData->cLastError.empty()) {
        if (!ztFailureTold()) velq::notifier().message("Não foi possível acessar a tabela " + h.cTable);
        h.lAccessOk = false;
    }
    return h;
}

bool ZTADDITENS(DbfItens& h, const std::string& column, const Value& value) { return queueField(h, column, value); }

bool ZTITENSUPDATE(DbfItens& h, bool trace) {
    if (writeRefused(h)) return false;
    std::string sql = h.lFound ? updateStatement(h.cTable, h.lPerBranch, h.cBranchColumn, h.aFields, h.cWhere)
                               : insertStatement(h.cTable, h.lPerBranch, h.cBranchColumn, h.aFields, " ) ", " ) ");
    h.cLastSql = sql;
    if (statementTooLarge(h.aFields, sql)) {
        h.aFields.clear();
        noteFailedWrite();
        ztFailTransaction();
        return false;
    }
    if (ZT_SQLEXECUTE(sql) != 0) {
        ZTWRITESQLLOG({sql});
        noteFailedWrite();
        return false;
    }
    if (trace) ZT_WRITETRACELOG(sql, h.cTable);
    // Ready for a next row of the same table and branch.
    h.aFields.clear();
    h.lFound = false;
    h.lAccessOk = true;
    gFailedWrite = false;
    return true;
}

ZtSqlData* DBFTODATAITENS(DbfItens& h) { return h.oData.get(); }

bool ENDDBFITENS(DbfItens& h) {
    if (h.oData) h.oData->End();
    h.oData.reset();
    return true;
}

// ---- transactions ----

bool ZTSTARTTRANSACTION() {
    auto c = connection();
    if (!c) return true;
    bool outermost = !c->inTransaction();
    if (outermost) {
        // a new save: what an earlier one failed or refused is no failure of this one
        gCommitAnswerLost = false;
        gFailedWrite = false;
        ztForgetToldFailure();
    }
    bool begun = c->BeginTransaction();
    // A transaction that could not begin is failed from the start: its end rolls back and says so.
    if (outermost) gTransaction = {c->failures(), !begun};
    return true;
}

bool ZTENDTRANSACTION() {
    auto c = connection();
    if (!c) {
        noteFailedWrite();
        return false;
    }
    bool failed = c->failures() != gTransaction.failuresAtStart || gTransaction.failed || c->nError() != 0;
    if (!c->inTransaction()) {
        // Nothing was begun: nothing to commit; report the connection's state.
        gTransaction = {c->failures(), false};
        if (c->nError() != 0) {
            noteFailedWrite();
            return false;
        }
        return true;
    }
    if (failed && c->transactionDepth() > 1) {
        // An inner part of a larger save failed: the outermost end rolls the whole back.
        c->CommitTransaction();
        gTransaction.failed = true;
        noteFailedWrite();
        return false;
    }
    if (failed) {
        const int code = c->nError();
        std::string error = sqlErrorText(*c), last = c->cLastSql();
        c->Rollback();
        noteFailedWrite();
        // the connection's own error with the statement that had it; a failure that was no error
        // of the last statement (a refused write, a failed step) was logged where it happened, and
        // the last statement, which ran well, is no cause of it
        if (code != 0) ZTWRITESQLLOG({error, last});
        gTransaction = {c->failures(), false};
        return false;
    }
    if (!c->CommitTransaction()) {
        gCommitAnswerLost = c->commitAnswerLost();
        ZTWRITESQLLOG({sqlErrorText(*c), c->cLastSql()});
        c->Rollback();
        noteFailedWrite();
        gTransaction = {c->failures(), false};
        return false;
    }
    if (!c->inTransaction()) gTransaction = {c->failures(), false};
    gFailedWrite = false;
    return true;
}

void ZTSQLRBK() {
    auto c = connection();
    if (c && c->inTransaction()) c->Rollback();
    if (c) gTransaction = {c->failures(), false};
}

bool ZTSQLCHECKOK() {
    auto c = connection();
    if (!c || c->nError() != 0) return false;
    if (!gFailedWrite) return true;
    // inside a save a failed write is the save's failure until its end; outside one it is the state
    // of that write alone, and a statement run since answers for itself
    return !c->inTransaction() && c->cLastSql() != gFailedAfter;
}

bool ztRowGone() { return gRowGone; }
bool ztRowChanged() { return gRowChanged; }
bool ztCommitAnswerLost() { return gCommitAnswerLost; }

bool ztSaveStands(const DbfRecord& h, const ZtRowImage& written) {
    if (!written.found) return false;
    const auto now = ztReadImage(h);
    return now && *now == written;
}

bool ztMemoRefused(const std::string& table, const std::string& column, const Value& value) {
    const ZtColumnDef* def = ztColumn(lowerTrim(table), lowerTrim(column));
    return def && typeLetter(def->type) == 'M' && memoTooLong(lowerTrim(column), asText(value));
}

void ztFailTransaction() {
    gTransaction.failed = true;
    noteFailedWrite();
}

std::string ztSaveFailedText(const std::string& text) {
    auto c = connection();
    return c && c->diskFull() ? ztDiskFullText() : text;
}

void ztTellSaveFailed(const std::string& text) {
    if (!ztFailureTold()) ztTellFailure(ztSaveFailedText(text));
}

bool ztDeadlocked() {
    auto c = connection();
    return c && c->deadlocked();
}
