/*
 * Helper functions for text, lists, document numbers and user names. The SQL functions choose
 * their quoting rules by the database driver in the global oSistema, and fall back to MySQL rules
 * when it is not set. The accent functions decode UTF-8 to code points, map them one by one and
 * encode the result again, and others build on them, such as the XML tag reader. The functions
 * that report bad input do so through the notifier and then return a plain failure value.
 */
#include "data/text.h"

#include <algorithm>

#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;
using velq::utf8::allDigits;
using velq::utf8::replaceAll;

namespace {

// The cast is needed because std::toupper is undefined for negative values, which the bytes of a
// UTF-8 character are wherever char is signed.
std::string upperAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An unset oSistema counts as MYSQL, but a set one with an empty driver name gives "". Both SQL
// conversions below treat "" like MySQL.
std::string driver() { return oSistema ? upperAscii(oSistema->cDbDriver_) : std::string("MYSQL"); }

// Escaping as mysql_real_escape_string does it on a utf8mb4 connection.
std::string escapeMysql(const std::string& text) {
    // An open connection does the escaping itself; the loop below is for the time before or after
    // one.
    if (oSistema && oSistema->hConnect && oSistema->hConnect->isOpen()) return oSistema->hConnect->escape(text);
    std::string out;
    out.reserve(text.size() + 8);
    // Going byte by byte is sound in UTF-8: the characters escaped here are ASCII, and no byte of
    // a multi-byte character has an ASCII value.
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

// Table A of the accent cleaners.
const std::u32string kAccentFrom = U"àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ";
// Position i here replaces position i of kAccentFrom, so both must keep the same length (28) and
// order. Letters missing from the table, such as è, pass unchanged.
const std::string kAccentTo = "aaeouaoaeioucuAAEOUAOAEIOUCU";

std::string encode(const std::u32string& s) { return utf8::encode(std::vector<char32_t>(s.begin(), s.end())); }
std::u32string decode(const std::string& s) {
    auto v = utf8::decode(s);
    return std::u32string(v.begin(), v.end());
}

// Removes only the pair CR LF and tabs; a lone CR or LF stays. Nothing is put in their place, so
// the words on either side of a line break are joined.
std::string dropCrLfTab(std::string s) { return replaceAll(replaceAll(std::move(s), "\r\n", ""), "\t", ""); }

// Fills up on the left but never cuts: "123.456-7" with width 11 becomes "00001234567", a longer
// text keeps its length, and an empty one becomes all zeros.
std::string zeroPad(const std::string& text, size_t width) {
    std::string s = utf8::trim(CLEARCHAR(text, {".", "/", "-"}));
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Text of one list element as ZTARRAYTOSTR writes it.
std::string elementText(const Value& v) {
    // Calls back into ZTARRAYTOSTR, so lists nest to whatever depth the value has: a list of 1 and
    // the list 2, 3 is written as 1,{2,3}.
    if (v.isArray()) return "{" + ZTARRAYTOSTR(v) + "}";
    return v.toString();
}

// Gives std::stable_sort one consistent order even for a column of mixed types: values of
// different types are ranked by type alone, false comes before true, and types without a case of
// their own compare by their text.
bool lessValue(const Value& a, const Value& b) {
    if (a.type() != b.type()) return a.type() < b.type();
    switch (a.type()) {
        case Value::Type::Number: return a.number() < b.number();
        case Value::Type::Date: return a.date() < b.date();
        case Value::Type::Logical: return !a.logical() && b.logical();
        default: return a.toString() < b.toString();
    }
}

}  // namespace

// ---- SQL text ----

std::string ZTSTRTOSQL(const std::string& text) {
    std::string d = driver();
    // For this driver quotes and the acute accent character (bytes C2 B4) are removed, not
    // escaped, so O'Neil is stored as ONeil and cannot be restored on reading.
    if (d == "MSSQLSERVER") {
        std::string s = replaceAll(text, "'''", "");
        s = replaceAll(s, "''", "");
        s = replaceAll(s, "'", "");
        return replaceAll(s, "\xC2\xB4", "");
    }
    // These drivers double the quote, giving O''Neil; the MySQL path below gives O\'Neil. The
    // result is only the content: the caller still adds the surrounding quotes.
    if (d == "FIREBIRD" || d == "ORACLE" || d == "POSTGRES") return replaceAll(text, "'", "''");
    return escapeMysql(text);
}

// Nil becomes empty text, while numbers, dates and other types pass through unchanged and keep
// their type.
Value ZTSTRTOSQL(const Value& value) {
    if (value.isNil()) return Value(std::string());
    if (!value.isText()) return value;
    return Value(ZTSTRTOSQL(value.text()));
}

// Undoes the MySQL escapes. With MSSQLSERVER it runs the removal again, and for the other named
// drivers the text is returned as it is.
std::string ZTSQLTOSTR(const std::string& text) {
    std::string d = driver();
    if (d == "MSSQLSERVER") return ZTSTRTOSQL(text);
    if (d != "MYSQL" && !d.empty()) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Advancing i consumes the escaped character together with its backslash. So two
        // backslashes followed by n give one backslash and the letter n, not a line feed.
        char c = text[++i];
        switch (c) {
            case '0': out += '\0'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'Z': out += '\x1a'; break;
            default: out += c;  // \\ \' \" \` and any other escaped character stand for themselves
        }
    }
    return out;
}

// Works the same for every driver and puts a blank in place of each quote character, so words stay
// apart.
std::string ZTCLEARSTRTOSQL(const std::string& text) {
    return replaceAll(replaceAll(replaceAll(text, "'", " "), "`", " "), "\xC2\xB4", " ");
}

// ---- accents and character cleaning ----

std::string RETIRAACENTO(const std::string& text) {
    std::u32string out;
    for (char32_t c : decode(text)) {
        // The position found in the source table is the index into the replacement table. An
        // ampersand is dropped without a blank in its place, so "São & Cia" becomes "Sao  Cia"
        // with two blanks.
        size_t i = kAccentFrom.find(c);
        if (i != std::u32string::npos) out += static_cast<char32_t>(kAccentTo[i]);
        else if (c == U'&') continue;
        else if (c == U'ª') out += U'a';
        else if (c == U'º') out += U'o';
        else out += c;
    }
    return dropCrLfTab(encode(out));
}

std::string ZTCONVERTEACENTOS(const std::string& text) {
    // These marks become a blank each, so "Rua A, 10" turns into "Rua A  10". The point and the
    // hyphen are not listed and stay.
    static const std::u32string blanks = U"/;,|\\~^:?{}[]!@#$%*()<>";
    std::u32string out;
    for (char32_t c : decode(text)) {
        size_t i = kAccentFrom.find(c);
        if (i != std::u32string::npos) out += static_cast<char32_t>(kAccentTo[i]);
        else if (c == U'&' || c == U'\'') continue;
        else if (blanks.find(c) != std::u32string::npos) out += U' ';
        else if (c == U'ª') out += U'a';
        else if (c == U'º') out += U'o';
        else out += c;
    }
    return dropCrLfTab(encode(out));
}

// True whenever the conversion would change anything, so a comma, an apostrophe or a tab is enough
// even without an accent.
bool ZTSTRINGCONTEMACENTOS(const std::string& text) { return ZTCONVERTEACENTOS(text) != text; }

std::string PRSANSITOOEM(const std::string& text) {
    static const std::u32string from = U"áàâãäÁÀÂÃÄéèêëÉÈÊËíìîïÍÌÎÏóòôõöÓÒÔÕÖúûüÚÙÛÜçÇ";
    static const std::string to = "aaaaaAAAAAeeeeEEEEiiiiIIIIoooooOOOOOuuuUUUUcC";
    std::u32string out;
    for (char32_t c : decode(text)) {
        size_t i = from.find(c);
        if (i != std::u32string::npos) out += static_cast<char32_t>(to[i]);
        else if (c == U'ù') out += U' ';
        else out += c;
    }
    std::string s = replaceAll(encode(out), "AAO", "CAO");
    // Runs on the encoded text because each mark is a multi-byte string there; each occurrence
    // becomes a single point.
    for (const char* mark : {"§", "¦", "º", "ª"}) s = replaceAll(s, mark, ".");
    return s;
}

// With escape false, markup in the text survives: "<b>São" gives "<b>S&atilde;o". With true it
// gives "&lt;b&gt;S&atilde;o".
std::string ACENTOHTML(const std::string& text, bool escape) {
    struct Entity {
        char32_t c;
        const char* name;
    };
    static const Entity letters[] = {
        {U'á', "&aacute;"}, {U'à', "&agrave;"}, {U'â', "&acirc;"},  {U'ã', "&atilde;"}, {U'é', "&eacute;"},
        {U'è', "&egrave;"}, {U'ê', "&ecirc;"},  {U'í', "&iacute;"}, {U'ì', "&igrave;"}, {U'ó', "&oacute;"},
        {U'ò', "&ograve;"}, {U'ô', "&ocirc;"},  {U'õ', "&otilde;"}, {U'ú', "&uacute;"}, {U'ù', "&ugrave;"},
        {U'ü', "&uuml;"},   {U'ç', "&ccedil;"}, {U'Á', "&Aacute;"}, {U'À', "&Agrave;"}, {U'Â', "&Acirc;"},
        {U'Ã', "&Atilde;"}, {U'É', "&Eacute;"}, {U'È', "&Egrave;"}, {U'Ê', "&Ecirc;"},  {U'Í', "&Iacute;"},
        {U'Ì', "&Igrave;"}, {U'Ó', "&Oacute;"}, {U'Ò', "&Ograve;"}, {U'Ô', "&Ocirc;"},  {U'Õ', "&Otilde;"},
        {U'Ú', "&Uacute;"}, {U'Ù', "&Ugrave;"}, {U'Ü', "&Uuml;"},   {U'Ç', "&Ccedil;"}, {U'º', "&deg;"},
        {U'ª', "&ordf;"},
    };
    std::string out;
    out.reserve(text.size() + 16);
    for (char32_t c : decode(text)) {
        // Tested on the source characters, not on the output, so the ampersands of the entities
        // written here are not escaped a second time.
        if (escape) {
            if (c == U'&') { out += "&amp;"; continue; }
            if (c == U'<') { out += "&lt;"; continue; }
            if (c == U'>') { out += "&gt;"; continue; }
            if (c == U'\u00A0') { out += "&nbsp;"; continue; }
        }
        const char* name = nullptr;
        for (const auto& e : letters)
            if (e.c == c) name = e.name;
        out += name ? std::string(name) : utf8::encode(c);
    }
    return out;
}

// The pieces are removed one after the other, each from the result of the one before, so with
// pieces of several characters their order can matter.
std::string CLEARCHAR(const std::string& text, const std::vector<std::string>& pieces) {
    std::string s = text;
    for (const auto& p : pieces) s = replaceAll(s, p, "");
    return s;
}

std::string ZTLIMPASTR(const std::string& text) { return CLEARCHAR(text, {".", "-", "=", "+", "/", ",", "(", ")", ";"}); }

// Nil stays nil. Any other value comes back as text, even a number, because the cleaning works on
// its written form.
Value ZTLIMPASTR(const Value& value) {
    if (value.isNil()) return value;
    return Value(ZTLIMPASTR(value.isText() ? value.text() : value.toString()));
}

// The point is among the removed characters, so "nota 1.pdf" becomes "nota 1pdf": add the
// extension after this call, not before.
std::string STRTOFILENAME(const std::string& text) {
    return CLEARCHAR(text, {".", ",", ";", "/", "?", "!", "@", "#", "$", "%", "^", "&", "*", "(", ")", "+", "-", "~",
                            "\"", "´", "`", "ç", "|", "'", ":", ">", "<"});
}

bool VALIDXMLCHARS(const std::string& text) { return text.find_first_of("^&") == std::string::npos; }

// Only the first character of a word is changed; the rest keeps its case. With everyWord, leading
// and repeated blanks disappear as well, because the words are joined again with single blanks.
std::string ZTUPPERCHAR(const std::string& text, bool everyWord) {
    auto firstUpper = [](const std::string& w) { return utf8::upper(utf8::left(w, 1)) + utf8::substr(w, 1); };
    if (!everyWord) return firstUpper(text);
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find_first_not_of(' ', i);
        if (start == std::string::npos) break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        if (!out.empty()) out += ' ';
        out += firstUpper(text.substr(start, end - start));
        i = end;
    }
    return out;
}

std::string R_CPFLIENAR(const std::string& text) { return zeroPad(text, 11); }
std::string R_CNPJLIENAR(const std::string& text) { return zeroPad(text, 14); }

// ---- strings and lists ----

std::vector<std::string> LISTASARRAY(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    // An empty separator must not reach the loop: find("") matches where it starts and from would
    // never advance.
    std::string sep = separator.empty() ? std::string(",") : separator;
    size_t from = 0;
    while (true) {
        size_t at = text.find(sep, from);
        if (at == std::string::npos) {
            std::string last = text.substr(from);
            // Empty pieces inside the text are kept, but an empty one after the last separator is
            // dropped: "a,,b," gives "a", "" and "b".
            if (!last.empty()) out.push_back(utf8::trim(last));
            break;
        }
        out.push_back(utf8::trim(text.substr(from, at - from)));
        from = at + sep.size();
    }
    return out;
}

long ZTCOUNTSTR(const std::string& text, const std::string& piece) {
    if (piece.empty()) return 0;
    long n = 0;
    // Moves on by one byte after each hit, so overlapping hits count: "aa" occurs twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

long ZTCOUNTWORD(const std::string& piece, const std::string& text) { return ZTCOUNTSTR(text, piece); }

// Fills lines word by word, counting characters and not bytes. With width 10, "abc defghijklmn op"
// gives "abc", "defghijklm" and "n op", joined by CR LF.
std::string ZTBREAKBIGSTRING(const std::string& text, size_t width) {
    if (width == 0) width = 40;
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    for (const std::string& word : LISTASARRAY(text, " ")) {
        if (word.empty()) continue;
        std::string w = word;
        while (utf8::length(w) > width) {  // a word wider than a line is cut
            if (!line.empty()) flush();
            line = utf8::left(w, width);
            flush();
            w = utf8::substr(w, width);
        }
        if (w.empty()) continue;
        if (line.empty()) line = w;
        else if (utf8::length(line) + 1 + utf8::length(w) <= width) line += " " + w;
        else {
            flush();
            line = w;
        }
    }
    // Empty text still makes one empty line, which the padding below turns into width blanks. That
    // padding only ever affects a one-line result, since two lines with their CR LF are already
    // longer than width.
    if (!line.empty() || lines.empty()) flush();
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
    if (utf8::length(out) < width) out = utf8::padRight(out, width);
    return out;
}

std::string ZTARRAYTOSTR(const Value& list) {
    std::string out;
    bool first = true;
    for (const auto& v : list.arr()) {
        if (!first) out += ",";
        out += elementText(v);
        first = false;
    }
    return out;
}

// The first row speaks for all of them, so rows are expected to have equal length.
long ZTCOUNTCOLSARRAY(const Value& rows) {
    if (!rows.isArray() || rows.arr().empty()) return 0;
    return static_cast<long>(rows.arr().front().arr().size());
}

bool ZTAFILLARRAY(Value& rows, const Value& value) {
    long cols = ZTCOUNTCOLSARRAY(rows);
    for (auto& row : rows.arr())
        for (long c = 0; c < cols; ++c) row[static_cast<size_t>(c)] = value;
    return true;
}

Value ZTGROUPARRAY(const Value& rows, long groupColumn, long sumColumn) {
    Value out = Value::array();
    if (!rows.isArray() || groupColumn < 1 || sumColumn < 1) {
        velq::notifier().message("Chamada inválida da função ZTGroupArray( aArray, nColAgrup, nColSoma ) ! ");
        return out;
    }
    // Sorts a copy, so the caller's rows keep their order. Columns are numbered from 1 by the
    // caller, hence the subtraction below.
    std::vector<Value> sorted(rows.arr().begin(), rows.arr().end());
    size_t g = static_cast<size_t>(groupColumn - 1), s = static_cast<size_t>(sumColumn - 1);
    auto cell = [](const Value& row, size_t i) { return i < row.arr().size() ? row.arr()[i] : Value(); };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const Value& a, const Value& b) { return lessValue(cell(a, g), cell(b, g)); });
    for (const auto& row : sorted) {
        Value key = cell(row, g);
        double amount = cell(row, s).number();
        // Sorting has placed equal keys next to each other, so comparing with the last output row
        // is enough. B 2, A 1, B 3 becomes A 1, B 5.
        if (!out.arr().empty() && out.arr().back()[0] == key) {
            out.arr().back()[1] = out.arr().back()[1].number() + amount;
        } else {
            out.push(Value::array({key, amount}));
        }
    }
    return out;
}

// True when all rows have the same value in the column as the first row, not when merely some
// value repeats. An empty list also gives true.
bool ZTDETECTREPEATARRAY(const Value& rows, long column) {
    if (!rows.isArray() || column < 1) {
        velq::notifier().message("Chamada inválida da função ZTDetectRepeatArray( aArray, nCol ) ! ");
        return false;
    }
    const auto& a = rows.arr();
    size_t c = static_cast<size_t>(column - 1);
    auto cell = [&](const Value& row) { return c < row.arr().size() ? row.arr()[c] : Value(); };
    for (const auto& row : a)
        if (!(cell(row) == cell(a.front()))) return false;
    return true;
}

std::string ZTGETTAGFROMXML(const std::string& xml, const std::string& tag) {
    std::string open = "<" + tag + ">", close = "</" + tag + ">";
    size_t a = xml.find(open), b = xml.find(close);
    // Only a tag without attributes matches, and the first opening and first closing tag are used.
    // A missing tag and an empty one both give empty text. The content then loses accents and
    // ampersands, so "&amp;" arrives as "amp;".
    if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return {};
    return RETIRAACENTO(utf8::trim(xml.substr(a + open.size(), b - a - open.size())));
}

std::string CHECKSN(bool value) { return value ? "S" : "N"; }
// Accepts a small s too; any longer word, such as "Sim", is false.
bool SNCHECK(const std::string& text) { return utf8::upper(text) == "S"; }

// ---- numbers and documents ----

double ZTROUNDVALUE(double value, int decimals) { return velq::ROUND(value, decimals); }

bool VALIDACNPJ2(const std::string& digits) {
    if (digits.size() != 14 || !allDigits(digits)) return false;
    int d[14];
    for (int i = 0; i < 14; ++i) d[i] = digits[static_cast<size_t>(i)] - '0';
    static const int w1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[12] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
    // Modulo 11 rule: remainders 0 and 1 give 0, others 11 minus the remainder. For 11222333000181
    // the first sum is 102, remainder 3, digit 8; the second is 104 + 2 x 8 = 120, remainder 10,
    // digit 1.
    auto digit = [](int sum) {
        int r = sum % 11;
        return r < 2 ? 0 : 11 - r;
    };
    int s1 = 0, s2 = 0;
    for (int i = 0; i < 12; ++i) {
        s1 += d[i] * w1[i];
        s2 += d[i] * w2[i];
    }
    int first = digit(s1);
    int second = digit(s2 + 2 * first);
    return first == d[12] && second == d[13];
}

bool VALIDACNPJ(const std::string& text) {
    if (text.size() == 18) {
        // "99.999.999/9999-99": the digits of positions 1-2, 4-6, 8-10, 12-15 and 17-18
        std::string digits = text.substr(0, 2) + text.substr(3, 3) + text.substr(7, 3) + text.substr(11, 4) + text.substr(16, 2);
        return VALIDACNPJ2(digits);
    }
    if (text.size() == 14) return VALIDACNPJ2(text);
    return false;
}

bool VALCGC(const std::string& fieldText, int exitKey, const std::function<void()>& refocus) {
    constexpr int kEnter = 13, kDown = 40;
    // Only Enter and Down trigger the check; leaving the field with another key is accepted, so
    // that the user is not held in it.
    if (exitKey != kEnter && exitKey != kDown) return true;
    if (VALIDACNPJ(fieldText)) return true;
    velq::notifier().message(" CNPJ Inválido !   ");
    if (refocus) refocus();
    return false;
}

bool VALIDACPF(const std::string& text) {
    // Only digits and the marks "." "/" "-" make a CPF, and it has 11 digits: anything else is refused
    // rather than checked (an empty or short text would otherwise pass with check digits 00).
    std::string digits;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        else if (c != '.' && c != '/' && c != '-') return false;
    }
    if (digits.size() != 11) return false;
    // The last two characters are read below as the check digits, so a mark at the end is refused
    // even when there are 11 digits.
    if (text.size() < 2 || !std::isdigit(static_cast<unsigned char>(text[text.size() - 1])) ||
        !std::isdigit(static_cast<unsigned char>(text[text.size() - 2])))
        return false;
    int s1 = 0, s2 = 0, k = 0;
    // Stops before the check digits. k counts digits only, so marks do not shift the weights,
    // which run 10 to 2 for s1 and 11 to 3 for s2. For 11144477735 s1 is 162, giving 3, and s2 is
    // 198 + 2 x 3 = 204, giving 5.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        char c = text[i];
        if (c == '/' || c == '-' || c == '.') continue;
        ++k;
        int d = c - '0';
        s1 += (11 - k) * d;
        s2 += (12 - k) * d;
    }
    int r = s1 % 11;
    int first = r < 2 ? 0 : 11 - r;
    s2 += 2 * first;
    r = s2 % 11;
    int second = r < 2 ? 0 : 11 - r;
    int given = (text[text.size() - 2] - '0') * 10 + (text[text.size() - 1] - '0');
    return first * 10 + second == given;
}

// ---- users ----

Value ZTGETALLUSERS(bool withAll) {
    Value out = Value::array();
    if (withAll) out.push("Todos");
    ZtSqlData q("SELECT fuser FROM arqusr ORDER BY fuser", 0);
    if (!q.cLastError.empty()) {
        velq::notifier().message("Não foi possível acessar a tabela de usuários. ");
        // Failure returns a logical value, not an array, so callers must check the type before
        // they walk the result.
        return Value(false);
    }
    for (q.GoTop(); !q.Eof(); q.Skip(1)) out.push(Value(utf8::trim(q.Fld("fuser").toString())));
    if (q.nRecords == 0) return Value::array({"Nenhum"});
    return out;
}
