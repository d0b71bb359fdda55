#include "data/text.h"

#include "data/sistema.h"
#include "platform/utf8.h"

namespace {

std::string upperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// Escaping as mysql_real_escape_string does it on a utf8mb4 connection.
std::string escapeMysql(const std::string& text) {
    if (oSistema && oSistema->hConnect && oSistema->hConnect->isOpen()) return oSistema->hConnect->escape(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
            case '\0': out += "\\0"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\x1a': out += "\\Z"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string ZTSTRTOSQL(const std::string& text) {
    std::string driver = oSistema ? upperAscii(oSistema->cDbDriver_) : std::string("MYSQL");
    if (driver == "MSSQLSERVER") {
        std::string s = replaceAll(text, "'''", "");
        s = replaceAll(s, "''", "");
        s = replaceAll(s, "'", "");
        return replaceAll(s, "\xC2\xB4", "");
    }
    if (driver == "FIREBIRD" || driver == "ORACLE" || driver == "POSTGRES") return replaceAll(text, "'", "''");
    return escapeMysql(text);
}

velq::Value ZTSTRTOSQL(const velq::Value& value) {
    if (value.isNil()) return velq::Value(std::string());
    if (!value.isText()) return value;
    return velq::Value(ZTSTRTOSQL(value.text()));
}

std::string RETIRAACENTO(const std::string& text) {
    static const std::u32string from = U"àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ";
    static const std::string to = "aaeouaoaeioucuAAEOUAOAEIOUCU";
    std::u32string out;
    for (char32_t c : velq::utf8::decode(text)) {
        size_t i = from.find(c);
        if (i != std::u32string::npos) out += static_cast<char32_t>(to[i]);
        else if (c == U'&') continue;
        else if (c == U'ª') out += U'a';
        else if (c == U'º') out += U'o';
        else out += c;
    }
    std::string s = velq::utf8::encode(std::vector<char32_t>(out.begin(), out.end()));
    s = replaceAll(s, "\r\n", "");
    return replaceAll(s, "\t", "");
}
