/*
 * Appends one arqlog row per data change, and creates that table on request. ZT_WRITETRACELOG
 * discards what is not to be logged, fills in the kind and table from the statement's first words
 * when the caller passed kind 0, and hands an insert to ZT_SQLEXECUTE. Both it and
 * ZTTRACELOGCREATE return at once unless oSistema exists with LTRACELOG_ set. The insert does not
 * look whether arqlog exists, so ZTTRACELOGCREATE belongs before the first write.
 */
#include "data/tracelog.h"

#include <ctime>
#include <sstream>
#include <vector>

#include "data/schema.h"
#include "data/sistema.h"
#include "data/tables.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/settings.h"
#include "platform/utf8.h"

namespace utf8 = velq::utf8;

namespace {

// Compares in lower case, so "ArqLog" is caught too. Leaving arqlog out keeps a statement on the
// log from producing a further log row.
bool never(const std::string& table) {
    const std::string t = utf8::lower(table);
    return t == "arqbar" || t == "arqlog";
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The table word of a statement, as far as it is a name ("arq044(" is arq044; `x` is x).
std::string tableName(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c == '`') continue;
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '_' || c == '.') out += c;
        else break;
    }
    return out;
}

}  // namespace

bool traceLogSetting() {
    const std::string v = utf8::lower(utf8::trim(velq::InstallSettings::get("program/trace_log")));
    return v == "1" || v == "true" || v == "yes" || v == "on" || v == "sim";
}

void ZTTRACELOGCREATE() {
    if (!oSistema || !oSistema->LTRACELOG_ || !oSistema->hConnect) return;
    if (!TABLEEXIST("arqlog")) ZTDBCREATE("arqlog", ztTraceLogTable().columns);
}

std::string GETCTIPOEVENTO(int kind) {
    switch (kind) {
        case TRACE_INSERT: return "Inclusão";
        case TRACE_UPDATE: return "Alteração";
        case TRACE_DELETE: return "Exclusão";
        case TRACE_LOGIN: return "Login";
        case TRACE_LOGOUT: return "Logout";
        default: return "Nenhum";
    }
}

void ZT_WRITETRACELOG(const std::string& statement, const std::string& tableArg, int kind) {
    if (!oSistema || !oSistema->LTRACELOG_) return;
    const std::string trimmed = utf8::trim(statement);
    if (utf8::upper(trimmed) == "COMMIT") return;
    std::string table = utf8::trim(tableArg);
    if (never(table)) return;
    if (kind == TRACE_NONE) {
        const auto w = words(trimmed);
        const std::string first = w.empty() ? std::string() : utf8::upper(w[0]);
        const bool given = !table.empty();
        if (first == "UPDATE") {
            kind = TRACE_UPDATE;
            // UPDATE has its table as the second word, INSERT INTO and DELETE FROM as the third:
            // "insert into arq044(a) ..." gives w[2] "arq044(a)", cut to arq044. A shorter
            // statement leaves the table empty.
            if (!given) table = w.size() > 1 ? tableName(w[1]) : std::string();
        } else if (first == "INSERT") {
            kind = TRACE_INSERT;
            if (!given) table = w.size() > 2 ? tableName(w[2]) : std::string();
        } else if (first == "DELETE") {
            kind = TRACE_DELETE;
            if (!given) table = w.size() > 2 ? tableName(w[2]) : std::string();
        } else {
            return;
        }
        if (utf8::lower(table) == "arqusr") return;
    }
    // Tested a second time because the table may just have been read out of the statement.
    if (never(table) || kind < TRACE_INSERT || kind > TRACE_LOGOUT) return;

    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char day[16], hour[16];
    std::strftime(day, sizeof day, "%Y%m%d", &tm);
    std::strftime(hour, sizeof hour, "%H:%M:%S", &tm);
    // The user, table and statement go through ZTSTRTOSQL because they stand inside quotes; the
    // statement may well hold quotes of its own.
    ZT_SQLEXECUTE("insert into arqlog ( l_usuario,l_tabela,l_tipo,l_data,l_hora,l_comando ) values ( '" +
                  ZTSTRTOSQL(oSistema->CUSUARIO_) + "', '" + ZTSTRTOSQL(utf8::upper(table)) + "', " +
                  std::to_string(kind) + ", '" + day + "', '" + hour + "', '" + ZTSTRTOSQL(trimmed) + "' ) ");
}
