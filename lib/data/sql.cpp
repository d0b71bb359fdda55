/*
 * Runs statements and queries on the connection held by oSistema and turns their failures into
 * return values, messages and log entries. ZTEXECSQL and the ZtSqlData constructor hand a failure
 * to tellCause first and show the raw server error when it finds no cause of its own. What was
 * told last is kept in file-level variables shared by both, so failures in a row give one message
 * and a success clears it. The lookups build SQL text and read it through a ZtSqlData; PSQ and
 * SEARCHOK test failed() before the row count, because a failed read also has no rows.
 */
#include "data/sql.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "data/sistema.h"
#include "data/text.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;
using velq::utf8::lowerTrim;

namespace {

std::shared_ptr<velq::DbConnection> connection() { return oSistema ? oSistema->hConnect : nullptr; }

}  // namespace

std::string sqlLogFile() {
    // cFolder_ is joined to the file name as it stands, so it must already end in a slash; the
    // home folder gets one here.
    std::string folder = oSistema && !oSistema->cFolder_.empty() ? oSistema->cFolder_ : velq::home().string() + "/";
    return folder + "erro_sql.log";
}

void ztAppendLogLine(const std::string& file, const std::vector<Value>& values, const LogLineOptions& options) {
    std::string line;
    if (options.timeStamp) {
        std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S: ", &tm);
        line = stamp;
    }
    for (const auto& v : values) {
        if (options.stopAtNil && v.isNil()) break;
        line += v.toString() + "\t";
    }
    line += "\r\n";
    if (options.trim) {
        // The CR LF added above guarantees a match, so a line of blanks alone shrinks to its line
        // ending.
        line.erase(0, line.find_first_not_of(" \t"));   // the closing CR LF stays
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    // the logs may carry what was typed: they are for the installation's owner only, and a link
    // planted at a log's name is never written through
    velq::appendToFile(file, line, velq::kPrivateFileMode);
}

void ZTWRITESQLLOG(const std::vector<Value>& values) { ztAppendLogLine(sqlLogFile(), values, {}); }

std::string sqlErrorText(const velq::DbConnection& c) {
    return utf8::trim(velq::STR(c.nError(), 4)) + "-" + utf8::trim(c.cError());
}

unsigned long ztFailureCount() {
    auto c = connection();
    return c ? c->failures() : 0;
}

int ZT_SQLEXECUTE(const std::string& statement) {
    auto c = connection();
    // MySQL's number for a server that has gone away: a closed connection then looks like a failed
    // statement, where 0 would read as success.
    if (!c) return 2006;
    c->Execute(statement);
    return c->nError();
}

std::string ztLostConnectionText(bool duringSave) {
    const std::string host = oSistema ? utf8::trim(oSistema->cHost_) : std::string();
    const std::string server = "servidor de dados" + (host.empty() ? std::string() : " em " + host);
    if (duringSave)
        return "A conexão com o " + server + " caiu durante a gravação: nada dela foi gravado.\r\n"
               "As informações digitadas continuam na tela; tente gravar de novo.";
    return "A conexão com o " + server + " foi perdida e a operação não foi concluída.\r\n"
           "As informações digitadas continuam na tela; tente de novo em instantes.\r\n"
           "Se o problema continuar, contacte o administrador de infra-estrutura.";
}

namespace {

// A failure whose cause the user can act on: told in its own words, once for the statements that
// fail with it one after the other (a save's refused statements, a screen's reads), and logged as
// any failure is.
enum class Cause { none, lost, diskFull, deadlock, lockWait, cancelled, tooLarge };

Cause causeOf(const velq::DbConnection* c, int error) {
    // Tested before the null check because callers pass 2006 when there is no connection at all.
    // The tests below need c, so lost is the one cause that can come with a null c; causeText
    // relies on this when it dereferences c.
    if (velq::DbConnection::lostSessionError(error)) return Cause::lost;
    if (!c) return Cause::none;
    if (velq::DbConnection::diskFullError(error, c->cError())) return Cause::diskFull;
    if (error == 1213) return Cause::deadlock;
    if (error == 1205) return Cause::lockWait;
    // 1317 says a statement was interrupted, by whomever; without the user's own cancel it stays
    // an ordinary error.
    if (error == 1317 && c->cancelledByUser()) return Cause::cancelled;
    if (error == 1153 || error == 1301) return Cause::tooLarge;
    return Cause::none;
}

// Rounds to the nearest MB by adding half of one before the shift: 1,600,000 bytes give 2 MB,
// 1,500,000 give 1 MB.
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 19)) >> 20) + " MB"; }

std::string diskFullText(const velq::DbConnection& c) {
    const std::string kept = "Nada foi gravado; as informações digitadas continuam na tela.\r\n";
    if (!c.embedded()) {
        const std::string host = oSistema ? utf8::trim(oSistema->cHost_) : std::string();
        return "Espaço insuficiente em disco no servidor de dados" + (host.empty() ? std::string() : " em " + host) +
               ".\r\n" + kept + "Peça ao administrador do servidor que libere espaço no disco e tente de novo.";
    }
    // below the margin the figures say it; above it the server found no room of its own
    const auto free = c.freeSpace();
    const std::uint64_t margin = c.params().minFreeBytes;
    const std::string folder = c.params().embeddedDir.string();
    // The figures need both a known free space and a margin above zero; otherwise the general
    // wording is used.
    const std::string what = free && margin && *free < margin
                                 ? megabytes(*free) + " livres no disco da pasta " + folder + ", e uma gravação precisa de ao menos " +
                                       megabytes(margin)
                                 : "o banco de dados não conseguiu gravar no disco da pasta " + folder;
    return "Espaço insuficiente em disco: " + what + ".\r\n" + kept + "Libere espaço nesse disco e tente de novo.";
}

// The tables a statement names after FROM, JOIN, UPDATE or INTO (names come only from the code).
std::vector<std::string> tablesOf(const std::string& sql) {
    std::vector<std::string> out;
    const std::string lower = utf8::lower(sql);
    // One pass for each keyword, so the result follows the order of the keywords, not of the
    // statement: "insert into arq010 select * from arq020" gives arq020, then arq010.
    for (const char* word : {"from ", "join ", "update ", "into "}) {
        for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            // The keyword must start a word: the "from " at the end of a name such as "datefrom "
            // is passed over.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(lower[at - 1])) || lower[at - 1] == '_')) continue;
            size_t b = at + std::char_traits<char>::length(word), e = b;
            while (e < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[e])) || lower[e] == '_')) ++e;
            // Empty when something other than a name follows, as in "from (select"; the prefix
            // test below then drops it.
            const std::string name = lower.substr(b, e - b);
            if (name.rfind("arq", 0) == 0 || name.rfind("seq", 0) == 0 || name == "sequencial" || name == "printers")
                if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
    }
    return out;
}

std::string lockWaitText(const velq::DbConnection& c, const std::string& sql) {
    const auto tables = tablesOf(sql);
    std::string which;
    // Three tables read "a, b ou c", two read "a ou b".
    for (size_t i = 0; i < tables.size(); ++i) which += (i == 0 ? "" : i + 1 == tables.size() ? " ou " : ", ") + tables[i];
    // A limit of zero leaves the duration out of the message.
    const unsigned seconds = c.params().lockWaitSeconds;
    const std::string waited = seconds ? " por " + std::to_string(seconds) + " segundos" : std::string();
    const std::string head = tables.size() > 1 ? "Uma das tabelas " + which + " está bloqueada"
                             : tables.size() == 1 ? "A tabela " + which + " está bloqueada"
                                                  : std::string("Os dados estão bloqueados");
    return head + " por outra estação, e o servidor de dados esperou" + waited + " sem conseguir lê-la ou gravá-la.\r\n"
           "A operação não foi concluída e nada foi alterado; tente de novo em instantes.";
}

std::string causeText(Cause cause, const velq::DbConnection* c, const std::string& sql) {
    switch (cause) {
    case Cause::lost: return ztLostConnectionText(c && c->inTransaction());
    case Cause::diskFull: return diskFullText(*c);
    case Cause::deadlock:
        return "Outra estação gravava os mesmos dados ao mesmo tempo, e o servidor de dados desfez esta operação para "
               "que as duas não se esperassem para sempre.\r\nNada foi alterado; tente de novo.";
    case Cause::lockWait: return lockWaitText(*c, sql);
    case Cause::cancelled:
        return "A espera pelo servidor de dados foi cancelada: a operação não foi concluída e nada foi alterado.\r\n"
               "A janela continua como estava.";
    case Cause::tooLarge:
        return "A gravação foi recusada por ser grande demais para o servidor de dados (" + c->cError() +
               ")\r\nNada foi gravado; as informações digitadas continuam na tela.";
    case Cause::none: break;
    }
    return {};
}

// The cause told last and when (from the moment the message was closed), and the transaction it
// was told in; a success forgets it.
struct Told {
    Cause cause = Cause::none;
    std::chrono::steady_clock::time_point at;
    // 0 marks a cause told outside a transaction.
    unsigned long transaction = 0;
};
Told gTold;
bool gToldSinceStart = false;   // a cause was told (or found told already) since the save began
bool gHoldDeadlock = false;

// True when the failure had a cause of its own: it was told (or had just been), never the
// statement itself.
bool tellCause(const std::string& sql, const std::string& error, int code) {
    auto c = connection();
    const Cause cause = causeOf(c.get(), code);
    // False leaves both the message and the log entry to the caller.
    if (cause == Cause::none) return false;
    // Logged before the tests below, so failures that show no message still reach the log.
    ZTWRITESQLLOG({sql, error});
    // Returns before gToldSinceStart is set: nothing was shown, so ztFailureTold() must not claim
    // it was.
    if (cause == Cause::deadlock && gHoldDeadlock) return true;   // the save runs once more
    gToldSinceStart = true;
    const auto now = std::chrono::steady_clock::now();
    // Inside a transaction a cause is told once for that transaction: a full disk told in number 7
    // stays quiet there and is told again in number 8. Outside one, the same cause stays quiet for
    // five seconds. Moving between the two counts as a new case.
    const unsigned long transaction = c && c->inTransaction() ? c->transactionsBegun() : 0;
    // within one save, or reads one after the other; a new save is a new case
    if (gTold.cause == cause && (transaction ? transaction == gTold.transaction
                                             : !gTold.transaction && now - gTold.at < std::chrono::seconds(5)))
        return true;
    velq::notifier().message(causeText(cause, c.get(), sql));
    // The clock is read again because now was taken before the message; one left open for a minute
    // would otherwise use up the five seconds.
    gTold = {cause, std::chrono::steady_clock::now(), transaction};
    return true;
}

// Clears the flag and the remembered cause, so even the same failure is shown again after a
// statement that worked.
void forgetTold() {
    gTold = Told{};
    gToldSinceStart = false;
}

}  // namespace

bool ztFailureTold() { return gToldSinceStart; }
// Clears the flag alone and leaves gTold: a cause told moments ago outside a transaction may still
// not be shown twice, but tellCause sets the flag again for it.
void ztForgetToldFailure() { gToldSinceStart = false; }
std::string ztDiskFullText() {
    auto c = connection();
    return c ? diskFullText(*c) : std::string("Espaço insuficiente em disco.");
}

// Leaves gTold untouched, so this text does not silence a later message from tellCause. Nothing is
// logged here.
void ztTellFailure(const std::string& text) {
    velq::notifier().message(text);
    gToldSinceStart = true;
}
void ztHoldDeadlockMessage(bool hold) { gHoldDeadlock = hold; }

std::string ztShownStatement(const std::string& statement) {
    constexpr size_t kShown = 300;
    // The limit counts characters while the size shown counts bytes, so an accented statement can
    // show a size above 300 and still be uncut.
    if (utf8::length(statement) <= kShown) return statement;
    return utf8::left(statement, kShown) + " ... (instrução de " + std::to_string(statement.size()) + " bytes)";
}

bool ZTEXECSQL(const std::string& statement, bool trace, bool stripAccents, bool showError) {
    // An empty statement is refused without a message or a log entry.
    if (statement.empty()) return false;
    // From here on sql is the text that is run, shown, logged and traced, accents already removed
    // when asked.
    std::string sql = stripAccents ? RETIRAACENTO(statement) : statement;
    int err = ZT_SQLEXECUTE(sql);
    // With showError false a failure is neither shown nor logged here, and the false result is its
    // one trace to the caller.
    if (err != 0 && showError) {
        auto c = connection();
        std::string text = c ? sqlErrorText(*c) : "2006-MySQL server has gone away";
        if (!tellCause(sql, text, err)) {
            velq::notifier().memo("Erro ao executar a instrução :\r\n" + ztShownStatement(sql) + "\r\nErro retornado: \r\n" + text);
            ZTWRITESQLLOG({sql, text});
        }
    }
    if (err == 0) forgetTold();
    if (trace && err == 0) ZT_WRITETRACELOG(sql);   // only what ran
    return err == 0;
}

// ---- cursor ----

ZtSqlData::ZtSqlData(const std::string& statement, long rowLimit) {
    oSql = connection();
    cSql = statement;
    // Appended as plain text, so the statement must not end in a semicolon or a limit of its own.
    if (rowLimit > 0) cSql += " limit " + std::to_string(rowLimit) + " ";
    if (!oSql) {
        cLastError = "2006-MySQL server has gone away";
    } else {
        oQuery = oSql->Query(cSql);
        if (!oQuery) cLastError = sqlErrorText(*oSql);
    }
    if (!cLastError.empty()) {
        // Without a connection there is no error number to ask for, so 2006 leads to the
        // lost-connection cause.
        if (!tellCause(cSql, cLastError, oSql ? oSql->nError() : 2006)) {
            ZTWRITESQLLOG({cSql, cLastError});
            velq::notifier().message("Banco de dados retornou erro : " + cLastError);
        }
        nRecords = 0;
    } else {
        forgetTold();
        nRecords = oQuery->LastRec();
    }
    // A cursor with rows opens on row 1 with lBof already true; an empty or failed one stands at
    // both ends at once.
    if (nRecords > 0) {
        lEof = false;
        lBof = true;
    } else {
        lEof = lBof = true;
    }
    nAtual = 1;
}

// Copies the row set's position to nAtual, which goes back to 1 once the rows are released.
void ZtSqlData::refresh() { nAtual = oQuery ? oQuery->RecNo() : 1; }

void ZtSqlData::Skip(long count) {
    if (!oQuery) return;
    oQuery->Skip(count);
    if (oQuery->Eof()) {
        lEof = true;
        lBof = false;
    } else {
        lEof = false;
    }
    // Tested after Eof, so lBof wins when the row set reports both ends. An empty cursor still
    // answers true to Eof(), which looks at nRecords first.
    if (oQuery->Bof()) {
        lBof = true;
        lEof = false;
    }
    refresh();
}

// Releases the rows but keeps nRecords and the flags. Skip does nothing afterwards, so a loop
// waiting for Eof() must not go on after this call.
void ZtSqlData::End() { oQuery.reset(); }

void ZtSqlData::GoTop() {
    if (!oQuery) return;
    oQuery->GoTop();
    lEof = false;
    lBof = true;
    refresh();
}

void ZtSqlData::GoBottom() {
    if (!oQuery) return;
    oQuery->GoBottom();
    lEof = lBof = false;
    refresh();
}

void ZtSqlData::Go(long row) {
    if (!oQuery) return;
    // Rows count from 1. Any number outside the range, zero and negatives included, goes past the
    // last row: with 5 rows, Go(0) and Go(9) both ask for row 6 and set lEof.
    if (row >= 1 && row <= nRecords) {
        oQuery->GoTo(row);
        lEof = false;
    } else {
        oQuery->GoTo(nRecords + 1);
        lEof = true;
        lBof = false;
    }
    refresh();
}

long ZtSqlData::RecNo() const { return oQuery ? oQuery->RecNo() : 0; }

Value ZtSqlData::Fld(const std::string& column) const {
    if (!oQuery) {
        velq::notifier().message("Erro na consulta ao banco de dados.");
        return Value(std::string());
    }
    int index = oQuery->fieldIndex(column);
    // An unknown column gives empty text without a message, so a misspelt name looks like an empty
    // value.
    if (index < 0) return Value(std::string());
    return oQuery->field(index);
}

bool ZtSqlData::Locate(const std::vector<std::string>& columns, const std::vector<Value>& values) {
    if (columns.size() != values.size()) {
        velq::notifier().message("Declaração incorreta do método Locate ! ");
        return false;
    }
    if (!oQuery) return false;
    // Each search starts from the top, so repeating it finds the same first match. The cursor
    // stays on the row found, or at the end when there is none. Case and outer blanks are ignored:
    // " ABC" matches "abc".
    GoTop();
    while (!Eof()) {
        bool all = true;
        for (size_t i = 0; i < columns.size() && all; ++i)
            all = lowerTrim(Fld(columns[i]).toString()) == lowerTrim(values[i].toString());
        if (all) return true;
        Skip(1);
    }
    return false;
}

void ZtSqlData::InitFields(const std::string& table) {
    cTable = table;
    // Reset before the connection test, so without a connection no columns of an earlier table
    // remain.
    aCols = Value::array();
    nFields = 0;
    if (!oSql) return;
    for (const auto& [name, typeText] : oSql->ListColumns(table)) {
        std::string t = utf8::lower(typeText);
        // Types that match no branch below, such as varchar or datetime, keep 'U' with length 0.
        char letter = 'U';
        int length = 0, decimals = 0;
        auto inParens = [&](size_t from) {
            size_t open = t.find('(', from), close = t.find(')', from);
            return open != std::string::npos && close != std::string::npos ? t.substr(open + 1, close - open - 1) : std::string();
        };
        if (t.rfind("mediumblob", 0) == 0) {
            letter = 'M'; length = 10;
        } else if (t.rfind("date", 0) == 0 && t.rfind("datetime", 0) != 0) {
            letter = 'D'; length = 8;
        } else if (t.rfind("char(", 0) == 0) {
            letter = 'C'; length = std::atoi(inParens(0).c_str());
        } else if (t.rfind("double(", 0) == 0) {
            letter = 'N';
            std::string ld = inParens(0);
            // For "double(12,2)" ld is "12,2": atoi stops at the comma and gives 12, and the digit
            // after the comma gives 2 decimals.
            length = std::atoi(ld.c_str());
            size_t comma = ld.find(',');
            decimals = comma != std::string::npos && comma + 1 < ld.size() ? ld[comma + 1] - '0' : 0;
        } else if (t.rfind("int(", 0) == 0) {
            letter = 'N'; length = std::atoi(inParens(0).c_str());
        }
        aCols.push(Value::array({utf8::trim(name), std::string(1, letter), length, decimals}));
        ++nFields;
    }
}

// ---- lookups ----

std::string sqlLikeContains(const std::string& text) {
    // '!' is the escape character because a backslash already has a meaning inside MySQL string
    // literals. Wildcards are marked first and the literal's own quoting comes last: "50%" becomes
    // "50!%" and the result is '%50!%%' ESCAPE '!'.
    std::string pattern;
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_') pattern += '!';
        pattern += c;
    }
    return "'%" + ZTSTRTOSQL(pattern) + "%' ESCAPE '!'";
}

std::string branchColumn(const std::string& table) { return "c" + utf8::substr(lowerTrim(table), 3, 3) + "fili_"; }

std::optional<Value> PSQ(const std::string& table, const std::string& keyColumn, const Value& keyValue,
                         const std::string& wantedColumn, const Value& defaultValue, bool perBranch, const std::string& branch) {
    // A branch without perBranch is a mistake in the call: it is shown, and the key itself comes
    // back without a query.
    if (!branch.empty() && !perBranch) {
        velq::notifier().message("Uso incorreto da função Psq. ");
        return keyValue;
    }
    // A blank branch counts as not given and falls back on the selected one.
    std::string filial = perBranch && !utf8::trim(branch).empty() ? branch : (oSistema ? oSistema->cFilial_ : std::string());
    std::string t = lowerTrim(table), k = lowerTrim(keyColumn);
    std::string key = keyValue.isText() ? keyValue.text() : keyValue.toString();
    std::string sql;
    // With neither key column nor key value, the whole table is read and its first row answers.
    if (k.empty() && keyValue.isEmpty()) {
        sql = "SELECT " + wantedColumn + " FROM " + t;
    } else if (perBranch) {
        sql = "SELECT " + wantedColumn + " FROM " + t + " WHERE " + k + " = '" + ZTSTRTOSQL(key) + "' and " + branchColumn(t) +
              " = '" + ZTSTRTOSQL(filial) + "' ";
    } else {
        sql = "SELECT " + wantedColumn + " FROM " + t + " WHERE " + k + " = '" + ZTSTRTOSQL(key) + "'";
    }
    ZtSqlData q(sql);
    // Must come before the row count: a failed read has no rows either and would pass for "not on
    // file".
    if (q.failed()) return std::nullopt;
    if (q.nRecords == 0) return defaultValue;
    // Looked up by name in the result, so an expression must be written as the result names its
    // column.
    return q.Fld(utf8::trim(wantedColumn));
}

ZtFound SEARCHOK(const std::string& table, const std::string& column, const Value& value, bool perBranch) {
    // A blank name or a nil value answers no without asking the server.
    if (utf8::trim(table).empty() || utf8::trim(column).empty() || value.isNil()) return ZtFound::no;
    std::string v = value.isText() ? value.text() : value.toString();
    std::string t = lowerTrim(table);
    std::string sql;
    if (perBranch) {
        sql = "SELECT COUNT(*) as registros FROM " + t + " WHERE " + branchColumn(t) + " = '" +
              ZTSTRTOSQL(oSistema ? oSistema->cFilial_ : std::string()) + "' and " + column + " = '" + ZTSTRTOSQL(v) + "' ";
    } else {
        sql = "SELECT COUNT(*) as registros FROM " + t + " WHERE " + column + " = '" + ZTSTRTOSQL(v) + "' ";
    }
    ZtSqlData q(sql);
    if (q.failed()) return ZtFound::unread;
    return q.nRecords > 0 && q.Fld("registros").number() > 0 ? ZtFound::yes : ZtFound::no;
}

bool SEARCHQUERY(const std::string& table, const std::string& condition) {
    // The condition follows the table name directly, so it must bring its own WHERE.
    ZtSqlData q("SELECT Count(*) as registros FROM " + lowerTrim(table) + " " + condition);
    // A plain COUNT(*) gives one row even for an empty table, so no rows means the query failed.
    // The false returned then is the same as for nothing found; SEARCHOK tells the two apart.
    if (q.nRecords == 0) {
        velq::notifier().message("erro de execução de Sql: SELECT Count(*) FROM " + lowerTrim(table) + " " + condition);
        return false;
    }
    return q.Fld("registros").number() > 0;
}

bool ZTFOUNDTABLE(const std::vector<std::string>& tables, const std::string& name) {
    std::string wanted = lowerTrim(name);
    for (const auto& t : tables)
        if (lowerTrim(t) == wanted) return true;
    return false;
}

std::vector<std::string> LOADDATABASETABLES() {
    auto c = connection();
    // An empty list can also mean that there is no connection.
    return c ? c->ListTables() : std::vector<std::string>{};
}

bool TABLEEXIST(const std::string& name) {
    auto c = connection();
    return c && c->TableExists(utf8::lower(name));
}

bool ZTSETACTIVECONNECTION(std::shared_ptr<velq::DbConnection> connection) {
    // A null connection leaves the current one in place, and the result is true either way.
    if (connection && oSistema) oSistema->hConnect = std::move(connection);
    return true;
}
