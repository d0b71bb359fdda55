#include "data/sql.h"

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

// A lost connection is no fault of the statement: the connection has already sent it once more
// where that was safe, so the user is told that the server cannot be reached (or that the save it
// was part of was undone), once for the statements that fail with it one after the other, and
// what was typed stays where it is. It is logged as any failure is.
std::chrono::steady_clock::time_point gLossToldAt;
bool gLossTold = false;

void tellLostConnection(const std::string& sql, const std::string& error) {
    ZTWRITESQLLOG({sql, error});
    const auto now = std::chrono::steady_clock::now();
    if (gLossTold && now - gLossToldAt < std::chrono::seconds(5)) return;
    auto c = connection();
    velq::notifier().message(ztLostConnectionText(c && c->inTransaction()));
    gLossTold = true;
    gLossToldAt = std::chrono::steady_clock::now();   // from the moment the message was closed
}

bool lostConnection(int error) { return velq::DbConnection::lostSessionError(error); }

}  // namespace

bool ZTEXECSQL(const std::string& statement, bool trace, bool stripAccents, bool showError) {
    if (statement.empty()) return false;
    std::string sql = stripAccents ? RETIRAACENTO(statement) : statement;
    int err = ZT_SQLEXECUTE(sql);
    if (err != 0 && showError) {
        auto c = connection();
        std::string text = c ? sqlErrorText(*c) : "2006-MySQL server has gone away";
        if (lostConnection(err)) {
            tellLostConnection(sql, text);
        } else {
            velq::notifier().memo("Erro ao executar a instrução :\r\n" + sql + "\r\nErro retornado: \r\n" + text);
            ZTWRITESQLLOG({sql, text});
        }
    }
    if (err == 0) gLossTold = false;
    if (trace && err == 0) ZT_WRITETRACELOG(sql);   // only what ran
    return err == 0;
}

// ---- cursor ----

ZtSqlData::ZtSqlData(const std::string& statement, long rowLimit) {
    oSql = connection();
    cSql = statement;
    if (rowLimit > 0) cSql += " limit " + std::to_string(rowLimit) + " ";
    if (!oSql) {
        cLastError = "2006-MySQL server has gone away";
    } else {
        oQuery = oSql->Query(cSql);
        if (!oQuery) cLastError = sqlErrorText(*oSql);
    }
    if (!cLastError.empty()) {
        if (oSql && lostConnection(oSql->nError())) {
            tellLostConnection(cSql, cLastError);
        } else {
            ZTWRITESQLLOG({cSql, cLastError});
            velq::notifier().message("Banco de dados retornou erro : " + cLastError);
        }
        nRecords = 0;
    } else {
        gLossTold = false;
        nRecords = oQuery->LastRec();
    }
    if (nRecords > 0) {
        lEof = false;
        lBof = true;
    } else {
        lEof = lBof = true;
    }
    nAtual = 1;
}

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
    if (oQuery->Bof()) {
        lBof = true;
        lEof = false;
    }
    refresh();
}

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
    if (index < 0) return Value(std::string());
    return oQuery->field(index);
}

bool ZtSqlData::Locate(const std::vector<std::string>& columns, const std::vector<Value>& values) {
    if (columns.size() != values.size()) {
        velq::notifier().message("Declaração incorreta do método Locate ! ");
        return false;
    }
    if (!oQuery) return false;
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
    aCols = Value::array();
    nFields = 0;
    if (!oSql) return;
    for (const auto& [name, typeText] : oSql->ListColumns(table)) {
        std::string t = utf8::lower(typeText);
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
    std::string pattern;
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_') pattern += '!';
        pattern += c;
    }
    return "'%" + ZTSTRTOSQL(pattern) + "%' ESCAPE '!'";
}

std::string branchColumn(const std::string& table) { return "c" + utf8::substr(lowerTrim(table), 3, 3) + "fili_"; }

Value PSQ(const std::string& table, const std::string& keyColumn, const Value& keyValue, const std::string& wantedColumn,
          const Value& defaultValue, bool perBranch, const std::string& branch) {
    if (!branch.empty() && !perBranch) {
        velq::notifier().message("Uso incorreto da função Psq. ");
        return keyValue;
    }
    std::string filial = perBranch && !utf8::trim(branch).empty() ? branch : (oSistema ? oSistema->cFilial_ : std::string());
    std::string t = lowerTrim(table), k = lowerTrim(keyColumn);
    std::string key = keyValue.isText() ? keyValue.text() : keyValue.toString();
    std::string sql;
    if (k.empty() && keyValue.isEmpty()) {
        sql = "SELECT " + wantedColumn + " FROM " + t;
    } else if (perBranch) {
        sql = "SELECT " + wantedColumn + " FROM " + t + " WHERE " + k + " = '" + ZTSTRTOSQL(key) + "' and " + branchColumn(t) +
              " = '" + ZTSTRTOSQL(filial) + "' ";
    } else {
        sql = "SELECT " + wantedColumn + " FROM " + t + " WHERE " + k + " = '" + ZTSTRTOSQL(key) + "'";
    }
    ZtSqlData q(sql);
    if (q.nRecords == 0) return defaultValue;
    return q.Fld(utf8::trim(wantedColumn));
}

bool SEARCHOK(const std::string& table, const std::string& column, const Value& value, bool perBranch) {
    if (utf8::trim(table).empty() || utf8::trim(column).empty() || value.isNil()) return false;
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
    return q.nRecords > 0 && q.Fld("registros").number() > 0;
}

bool SEARCHQUERY(const std::string& table, const std::string& condition) {
    ZtSqlData q("SELECT Count(*) as registros FROM " + lowerTrim(table) + " " + condition);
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
    return c ? c->ListTables() : std::vector<std::string>{};
}

bool TABLEEXIST(const std::string& name) {
    auto c = connection();
    return c && c->TableExists(utf8::lower(name));
}

bool ZTSETACTIVECONNECTION(std::shared_ptr<velq::DbConnection> connection) {
    if (connection && oSistema) oSistema->hConnect = std::move(connection);
    return true;
}
