#include "data/numbering.h"

#include <cstdlib>

#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace utf8 = velq::utf8;
using velq::utf8::lowerTrim;

namespace {

std::string filial() { return oSistema ? oSistema->cFilial_ : std::string("    "); }

// Counter columns are named by the code; keep them to what a column name can be.
bool safeIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

std::string zeroPad(unsigned long long n, int length) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < length) s.insert(0, static_cast<size_t>(length) - s.size(), '0');
    return s;
}

struct Counter {
    std::string table;      // sequencial, sequencial_m or seq044
    std::string column;     // the counter column
    std::string where;      // " WHERE ..." or empty for the one-row table
    std::string keyColumns; // columns of the row's key, for its insertion ("" for the one-row table)
    std::string keyValues;
};

// Creates a missing counter row, holding its first number minus one, on a connection of its own
// that commits at once. Done before the row is touched inside the caller's transaction, it leaves
// that transaction without the gap lock an update of a missing row takes, on which two installations
// drawing their first number at once would deadlock.
bool createCounterRow(const velq::DbConnection& conn, const Counter& c, int length) {
    std::string error;
    auto side = velq::DbConnection::open(conn.params(), &error);
    if (!side) return false;
    std::string cols = c.keyColumns.empty() ? c.column : c.keyColumns + ", " + c.column;
    std::string vals = c.keyValues.empty() ? "'" + zeroPad(0, length) + "'" : c.keyValues + ", '" + zeroPad(0, length) + "'";
    // The row's unique key makes a concurrent insertion of the same row a no-op here.
    return side->Execute("INSERT IGNORE INTO " + c.table + " (" + cols + ") VALUES (" + vals + ")");
}

// Draws the next number; 0 on failure. The UPDATE locks the counter row until the transaction
// (or the statement, without one) ends; LAST_INSERT_ID carries the new value back.
unsigned long long draw(const Counter& c, int length) {
    auto conn = oSistema ? oSistema->hConnect : nullptr;
    if (!conn || length < 1 || length > 18) return 0;
    unsigned long long limit = 1;
    for (int i = 0; i < length; ++i) limit *= 10;
    // A plain read takes no lock: a missing row is made first, outside the caller's transaction.
    auto rs = conn->Query("SELECT COUNT(*) FROM " + c.table + c.where);
    if (!rs) return 0;
    const char* count = rs->raw(1, 0);
    if (!(count && std::atoll(count) > 0) && !createCounterRow(*conn, c, length)) return 0;
    std::string value = "CAST(TRIM(" + c.column + ") AS UNSIGNED)";
    std::string next = "LPAD(LAST_INSERT_ID(" + value + " + 1), " + std::to_string(length) + ", '0')";
    std::string update = "UPDATE " + c.table + " SET " + c.column + " = " + next + c.where +
                         (c.where.empty() ? " WHERE " : " AND ") + value + " + 1 < " + std::to_string(limit) + " LIMIT 1";
    if (!conn->Execute(update)) return 0;
    // No row changed: the number would no longer fit.
    return conn->affectedRows() == 1 ? conn->lastInsertId() : 0;
}

std::string drawOrFail(const Counter& c, int length, const std::string& message) {
    unsigned long long n = draw(c, length);
    if (n == 0 || n >= 1000000000000000000ULL) {
        // a counter the server could not draw for want of disk space says that alone
        ztTellSaveFailed(message);
        // A zero code is no number: the save that asked for it must not be committed.
        ztFailTransaction();
        return std::string(static_cast<size_t>(std::max(length, 0)), '0');
    }
    return zeroPad(n, length);
}

}  // namespace

bool ztKeyFailed(const std::string& code) {
    std::string t = utf8::trim(code);
    return t.find_first_not_of('0') == std::string::npos;
}

std::string NEWKEY(const std::string& column, int length, bool perBranch, const std::string& branch) {
    std::string col = lowerTrim(column);
    const std::string message = "Não foi possível acessar a tabela de sequenciais. ";
    if (!safeIdentifier(col)) {
        velq::notifier().message(message);
        ztFailTransaction();
        return std::string(static_cast<size_t>(std::max(length, 0)), '0');
    }
    Counter c;
    c.column = col;
    if (perBranch) {
        std::string b = utf8::trim(branch).empty() ? filial() : branch;
        c.table = "sequencial_m";
        c.where = " WHERE arq000 = '" + ZTSTRTOSQL(b) + "'";
        c.keyColumns = "arq000";
        c.keyValues = "'" + ZTSTRTOSQL(b) + "'";
    } else {
        c.table = "sequencial";
    }
    return drawOrFail(c, length, message);
}

std::string NEWKEYNOTA(const std::string& series) {
    Counter c;
    c.table = "seq044";
    c.column = "c044nume_";
    c.where = " WHERE c044fili_ = '" + ZTSTRTOSQL(filial()) + "' AND c044seri_ = '" + ZTSTRTOSQL(series) + "'";
    c.keyColumns = "c044fili_, c044seri_";
    c.keyValues = "'" + ZTSTRTOSQL(filial()) + "', '" + ZTSTRTOSQL(series) + "'";
    return drawOrFail(c, 9, "Não foi possível acessar a tabela de sequenciais da nota fiscal. ");
}

std::string ZTBUSCANUMERONF(const std::string& series) {
    ZtSqlData q("SELECT c044nume_ FROM seq044 WHERE c044fili_ = '" + ZTSTRTOSQL(filial()) + "' AND c044seri_ = '" +
                ZTSTRTOSQL(series) + "'");
    if (q.nRecords == 0) return "000000001";
    return q.Fld("c044nume_").toString();
}

void ZTCHECKSEQUENCIAL(const std::string& table, const std::string& codeColumn, bool perBranch, const std::string& branch) {
    std::string t = lowerTrim(table), col = lowerTrim(codeColumn);
    if (!safeIdentifier(t) || !safeIdentifier(col)) return;
    std::string b = utf8::trim(branch).empty() ? filial() : branch;
    // The counter row is locked before the highest code is read: a save that drew a number from it
    // has committed by then, so its code is counted and never handed out again.
    ZTSTARTTRANSACTION();
    auto conn = oSistema ? oSistema->hConnect : nullptr;
    if (conn)
        conn->Query(perBranch ? "SELECT * FROM sequencial_m WHERE arq000 = '" + ZTSTRTOSQL(b) + "' FOR UPDATE"
                              : std::string("SELECT * FROM sequencial FOR UPDATE"));
    std::string sql = "SELECT TRIM(" + col + ") AS codigo FROM " + t;
    if (perBranch) sql += " WHERE " + branchColumn(t) + " = '" + ZTSTRTOSQL(b) + "'";
    // a locking read: the latest committed codes, whatever the transaction saw before
    sql += " ORDER BY CAST(TRIM(" + col + ") AS UNSIGNED) DESC LIMIT 1 LOCK IN SHARE MODE";
    std::string highest = "0";
    {
        ZtSqlData q(sql);
        if (q.nRecords > 0) highest = utf8::trim(q.Fld("codigo").toString());
        if (highest.empty()) highest = "0";
    }
    if (perBranch) {
        DbfRecord h = DBFNEW("sequencial_m", "arq000", b);
        ZTSETFIELD(h, "arq000", b);
        ZTSETFIELD(h, t, highest);
        ZTSQLUPDATE(h);
        ENDDBF(h);
    } else {
        DbfRecord h = DBFNEW("sequencial", "", "0", true);
        ZTSETFIELD(h, t, highest);
        ZTSQLUPDATE(h);
        ENDDBF(h);
    }
    ZTENDTRANSACTION();
}
