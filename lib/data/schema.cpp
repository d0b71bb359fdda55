/*
 * Turns declared column lists into CREATE and ALTER statements for five SQL dialects and runs
 * them. Text building is kept apart from execution: the functions that return statements take the
 * dialect as an argument, while the ones that run them get it from oSistema. An upgrade reads the
 * table's present columns, compares them by name with the list, and yields statements for what is
 * new or wider, setting narrower columns aside for a report. The numbering column zt_recno is
 * added at creation and left out of that comparison.
 */
#include "data/schema.h"

#include <cstdlib>

#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;
using velq::utf8::lowerTrim;

namespace {

// Upper-cased and trimmed because every later test compares the dialect name exactly. Without a
// system object, MySQL is assumed.
std::string dialect() { return oSistema ? utf8::upper(utf8::trim(oSistema->cDbDriver_)) : std::string("MYSQL"); }
// Only the first letter of the type counts, in either case, and an empty type is taken as
// character.
char letter(const ZtColumnDef& c) {
    return c.type.empty() ? 'C' : static_cast<char>(std::toupper(static_cast<unsigned char>(c.type[0])));
}
std::string num(long n) { return std::to_string(n); }
std::string defaultText(const ZtColumnDef& c) { return c.def.isText() ? c.def.text() : std::string(); }
// A numeric default may also be given as text, which is parsed; any other kind of value counts as
// 0, which the clauses treat as no default declared.
double defaultNumber(const ZtColumnDef& c) {
    return c.def.isNumber() ? c.def.number() : c.def.isText() ? velq::parseNumber(c.def.text()) : 0.0;
}
std::string numberText(double n) { return utf8::trim(velq::numberToString(n)); }
// A default text goes into an SQL literal: apostrophes and backslashes escaped.
std::string literal(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// One column clause of CREATE TABLE (without the name).
std::string createClause(const ZtColumnDef& c, const std::string& d) {
    std::string l = num(c.length), dec = num(c.decimals);
    std::string dt = defaultText(c);
    double dn = defaultNumber(c);
    // Without a declared default, a character column gets one blank and a number gets 0, so that
    // an INSERT that leaves the column out still meets its NOT NULL.
    std::string charDefault = !dt.empty() ? " DEFAULT '" + literal(dt) + "' " : "DEFAULT ' ' ";
    std::string numDefault = dn != 0 ? " DEFAULT " + numberText(dn) + " " : "DEFAULT 0 ";
    // Each clause ends with its own comma. That is correct even for the last listed column,
    // because ztCreateStatements always puts zt_recno after it. The final return of a case serves
    // the dialects not named above it.
    switch (letter(c)) {
        case 'C':
            if (d == "MYSQL" || d == "MSSQLSERVER") return "CHAR(" + l + ") NOT NULL " + charDefault + " ,";
            if (d == "FIREBIRD") return "CHAR(" + l + ") " + charDefault + "NOT NULL ,";
            return "CHAR(" + l + ") " + charDefault + "NOT NULL , ";
        case 'N':
            if (d == "MYSQL") return "DOUBLE(" + l + "," + dec + ") NOT NULL " + numDefault + " ,";
            if (d == "MSSQLSERVER") return "DECIMAL (" + l + "," + dec + ") NOT NULL " + numDefault + " ,";
            if (d == "FIREBIRD") return "DECIMAL (" + l + "," + dec + ") " + numDefault + "NOT NULL ,";
            if (d == "ORACLE") return "NUMBER (" + l + "," + dec + ") " + numDefault + "NOT NULL , ";
            return "NUMERIC (" + l + "," + dec + ") " + numDefault + "NOT NULL , ";
        case 'M':
            if (d == "MYSQL") return "MEDIUMBLOB ,";
            if (d == "MSSQLSERVER") return std::string("TEXT ") + (dt.empty() ? "" : "NOT NULL ") + ",";
            if (d == "FIREBIRD") return "BLOB SUB_TYPE 1 SEGMENT SIZE 100 CHARACTER SET NONE ,";
            if (d == "ORACLE") return "LONG , ";
            return "TEXT , ";
        default:  // 'D'
            if (d == "MYSQL") return "DATE NOT NULL  DEFAULT '00000000' ,";
            // The other dialects keep an empty date as NULL rather than putting today's date in it.
            if (d == "MSSQLSERVER") return "SMALLDATETIME NULL ,";
            if (d == "FIREBIRD") return "DATE ,";
            return "DATE NULL , ";
    }
}

// Type clause of ZT_CHANGESTRUCT: " type " + "NOT NULL " + default (Oracle: default, then NOT NULL).
std::string changeClause(const ZtColumnDef& c, const std::string& d) {
    // Only the MySQL branches use the declared default; the others have fixed text. The default is
    // trimmed here, so one made of blanks alone becomes the single blank. A MySQL "N" of 12,2 with
    // no default gives " double(12,2) NOT NULL DEFAULT 0 ".
    std::string l = num(c.length), dec = num(c.decimals);
    double dn = defaultNumber(c);
    std::string dt = utf8::trim(defaultText(c));
    switch (letter(c)) {
        case 'D':
            if (d == "MSSQLSERVER") return " smalldatetime NULL ";
            if (d == "ORACLE") return " date DEFAULT NULL ";
            if (d == "MYSQL") return " date NOT NULL DEFAULT '00000000' ";
            return " date ";
        case 'N':
            if (d == "MSSQLSERVER") return " decimal(" + l + "," + dec + ") NOT NULL DEFAULT 0 ";
            if (d == "ORACLE") return " number(" + l + "," + dec + ") DEFAULT 0 NOT NULL ";
            if (d == "MYSQL") return " double(" + l + "," + dec + ") NOT NULL DEFAULT " + (dn != 0 ? numberText(dn) : "0") + " ";
            return " numeric(" + l + "," + dec + ") NOT NULL DEFAULT 0 ";
        case 'M':
            if (d == "MSSQLSERVER") return " TEXT ";
            if (d == "ORACLE") return " LONG DEFAULT ' ' ";
            if (d == "MYSQL") return " MEDIUMBLOB ";
            return " text ";
        // The catch-all here is the character type, while in createClause it is the date, so a new
        // type letter needs a case of its own in both.
        default:  // 'C'
            if (d == "MSSQLSERVER") return " char(" + l + ") NOT NULL ";
            if (d == "ORACLE") return " char(" + l + ") DEFAULT ' ' NOT NULL ";
            if (d == "MYSQL") return " char(" + l + ") NOT NULL DEFAULT '" + (dt.empty() ? " " : literal(dt)) + "' ";
            return " char(" + l + ") NOT NULL DEFAULT ' ' ";
    }
}

// Gives the part of ALTER TABLE up to the column's type; changeClause supplies the rest and brings
// its own leading blank. PostgreSQL and Firebird need the word TYPE between the name and the type.
std::string modifyClause(const std::string& name, const std::string& d) {
    if (d == "MSSQLSERVER") return " ALTER COLUMN " + name;
    if (d == "ORACLE") return " MODIFY " + name;
    if (d == "POSTGRES" || d == "FIREBIRD") return " ALTER COLUMN " + name + " TYPE";
    return " MODIFY COLUMN " + name;
}

// Since ztCreateStatements turns away any name not listed here, the last, unnamed branch in
// createClause is reached only by the remaining listed dialects. A new dialect must be added here
// and given its branches there.
bool supported(const std::string& d) {
    return d == "MYSQL" || d == "MSSQLSERVER" || d == "FIREBIRD" || d == "ORACLE" || d == "POSTGRES";
}

}  // namespace

// The table itself is always the first statement and the helpers follow in the order they must
// run: the generator or sequence is dropped, then created, and only then named by the trigger.
// sharedkey.cpp edits the MySQL text by searching for "CREATE TABLE " and "UNIQUE (zt_recno)", so
// those two pieces must keep their exact spelling.
std::vector<std::string> ztCreateStatements(const std::string& table, const std::vector<ZtColumnDef>& columns,
                                            const std::string& d) {
    std::string t = lowerTrim(table);
    if (!supported(d)) return {};
    std::string sql = "CREATE TABLE " + t + " ( ";
    for (const auto& c : columns) sql += lowerTrim(c.name) + " " + createClause(c, d);
    if (d == "MYSQL") {
        sql += "zt_recno INT (15) NOT NULL AUTO_INCREMENT , CONSTRAINT zt_recno UNIQUE (zt_recno) )"
               " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
        return {sql};
    }
    // The constraint name carries the table's name because SQL Server wants constraint names
    // unique in the whole schema; in MySQL a unique key's name only has to be unique within its
    // table.
    if (d == "MSSQLSERVER") return {sql + "zt_recno INT IDENTITY , CONSTRAINT " + t + "_zt_recno UNIQUE (zt_recno) )"};
    if (d == "FIREBIRD")
        return {sql + "zt_recno INTEGER NOT NULL, CONSTRAINT zt_recno PRIMARY KEY (zt_recno) )",
                "DROP GENERATOR gen_" + t + "_id ", "CREATE GENERATOR gen_" + t + "_id ",
                "CREATE TRIGGER " + t + "_trig FOR " + t + " ACTIVE BEFORE INSERT AS BEGIN NEW.zt_recno = GEN_ID( gen_" + t +
                    "_id,1) END;",
                "COMMIT"};
    if (d == "ORACLE")
        return {sql + "zt_recno INTEGER NOT NULL, CONSTRAINT " + t + "_zt_recno PRIMARY KEY (zt_recno) ) ",
                "DROP SEQUENCE " + t + "_seq", "CREATE SEQUENCE " + t + "_seq START WITH 1 INCREMENT BY 1 ",
                "CREATE OR REPLACE TRIGGER " + t + "_trig BEFORE INSERT ON " + t +
                    " REFERENCING NEW AS NEW FOR EACH ROW BEGIN SELECT " + t + "_seq.nextval INTO :NEW.zt_recno FROM dual; END;",
                "COMMIT"};
    // PostgreSQL's SERIAL makes its own sequence, so no further statements are needed.
    return {sql + "zt_recno SERIAL, CONSTRAINT " + t + "_zt_recno PRIMARY KEY (zt_recno) ) "};
}

bool ZTDBCREATE(const std::string& table, const std::vector<ZtColumnDef>& columns) {
    if (utf8::trim(table).empty() || columns.empty()) return false;
    std::string d = dialect();
    if (!supported(d)) {
        velq::notifier().message("Banco de dados " + d + " não suportado ainda ! ");
        return false;
    }
    auto statements = ztCreateStatements(table, columns, d);
    // The dialect was checked above, so there is a first statement, the CREATE TABLE. If it fails,
    // the helpers are not tried.
    if (!ZTEXECSQL(statements[0], false)) return false;
    for (size_t i = 1; i < statements.size(); ++i) {
        bool isDrop = statements[i].rfind("DROP ", 0) == 0;  // the generator or sequence may not exist yet
        ZTEXECSQL(statements[i], false, false, !isDrop);
    }
    return true;
}

// Each listed column is looked up by its trimmed, lower-case name: found, it may be widened; not
// found, it is added. Columns the table has but the list lacks are never visited, so they stay as
// they are.
std::vector<std::string> ztChangeStatements(const std::string& table, const std::vector<ZtColumnDef>& columns,
                                            const std::vector<ZtCurrentColumn>& current, const std::string& d,
                                            std::vector<std::string>* refused) {
    std::vector<std::string> out;
    std::string t = lowerTrim(table);
    for (size_t i = 0; i < columns.size(); ++i) {
        const ZtColumnDef& c = columns[i];
        std::string name = lowerTrim(c.name);
        const ZtCurrentColumn* now = nullptr;
        for (const auto& cc : current)
            if (lowerTrim(cc.name) == name) now = &cc;
        char type = letter(c);
        if (now) {
            // The listed type decides here; a stored column of another type is not detected as
            // such, only its width and decimals are compared.
            if (type == 'D' || type == 'M') continue;  // dates are never altered; a memo has no width
            bool lengthDiffers = c.length != now->length;
            // Decimals mean nothing for a character column, so a difference there must not cause
            // an ALTER.
            bool decimalsDiffer = type != 'C' && c.decimals != now->decimals;
            if (!lengthDiffers && !decimalsDiffer) continue;
            // Only ever widen: a narrower width or fewer decimals would cut what is stored.
            bool narrower = c.length < now->length ||
                            (type != 'C' && (c.decimals < now->decimals ||
                                             c.length - c.decimals < now->length - now->decimals));
            // The digits before the point count as well: going from 10,2 to 11,4 raises both
            // figures but leaves 11 - 4 = 7 whole digits where there were 8, so it is refused.
            // From 10,2 to 12,2 leaves 10 and passes.
            if (narrower) {
                // Without a list to report to, the column is simply left alone. An entry reads
                // like "table.column: 10,2 -> 11,4", stored size first.
                if (refused)
                    refused->push_back(t + "." + name + ": " + num(now->length) + "," + num(now->decimals) + " -> " +
                                       num(c.length) + "," + num(c.decimals));
                continue;
            }
            out.push_back(utf8::trim("ALTER TABLE " + t + " " + modifyClause(name, d) + changeClause(c, d)));
        } else {
            std::string sql = "ALTER TABLE " + t + "  ADD " + name + " " + changeClause(c, d);
            // Places the new column behind its predecessor in the list. When two neighbours are
            // both new, the second names the first, so the statements must run in the order
            // returned. A new first column has no predecessor and goes to the table's end.
            if (d == "MYSQL" && i > 0) sql += " AFTER " + lowerTrim(columns[i - 1].name);
            out.push_back(utf8::trim(sql));
        }
    }
    return out;
}

// The tests look at the start of the lower-cased type, so text after the size, as in "double(12,2)
// unsigned", does no harm. A type that matches none of them, such as "varchar(20)" or an "int"
// without a width, becomes 'U' with size 0,0, against which any listed character width above 0
// counts as wider.
ZtCurrentColumn ztCurrentColumn(const std::string& name, const std::string& typeText) {
    std::string n = lowerTrim(name), t = utf8::lower(typeText);
    auto inParens = [&] {
        size_t open = t.find('('), close = t.find(')');
        return open != std::string::npos && close != std::string::npos ? t.substr(open + 1, close - open - 1) : std::string();
    };
    if (t.rfind("mediumblob", 0) == 0) return {n, 'M', 10, 0};
    if (t == "date") return {n, 'D', 8, 0};
    if (t.rfind("char(", 0) == 0) return {n, 'C', std::atoi(inParens().c_str()), 0};
    if (t.rfind("double(", 0) == 0 || t.rfind("decimal(", 0) == 0 || t.rfind("int(", 0) == 0) {
        // For "double(12,2)" this is "12,2": atoi stops at the comma and gives 12, and the text
        // after the comma gives 2 decimals. "int(11)" has no comma and gives 11 with 0 decimals.
        std::string ld = inParens();
        size_t comma = ld.find(',');
        int decimals = comma != std::string::npos ? std::atoi(ld.c_str() + comma + 1) : 0;
        return {n, 'N', std::atoi(ld.c_str()), decimals};
    }
    return {n, 'U', 0, 0};
}

// Without a connection the list is empty. zt_recno is left out because declared lists don't carry
// it.
std::vector<ZtCurrentColumn> INITFIELDS(const std::string& table) {
    std::vector<ZtCurrentColumn> out;
    auto c = oSistema ? oSistema->hConnect : nullptr;
    if (!c) return out;
    for (const auto& [name, typeText] : c->ListColumns(lowerTrim(table)))
        if (lowerTrim(name) != "zt_recno") out.push_back(ztCurrentColumn(name, typeText));
    return out;
}

// Refused columns don't change the result, which is true; they reach the user as a memo and go to
// the SQL log. Each ALTER is sent by itself, in list order.
bool ZT_CHANGESTRUCT(const std::string& table, const std::vector<ZtColumnDef>& columns) {
    std::vector<std::string> refused;
    auto statements = ztChangeStatements(table, columns, INITFIELDS(table), dialect(), &refused);
    for (const auto& sql : statements) ZTEXECSQL(sql, false);
    if (!refused.empty()) {
        // Reported, never applied: narrowing would cut the data already stored.
        std::string text = "Colunas não reduzidas (o banco de dados guarda valores mais largos):";
        for (const auto& r : refused) text += "\r\n" + r;
        velq::notifier().memo(text);
        ZTWRITESQLLOG({text});
    }
    return true;
}

bool ZTCREATEINDEX(const std::string& table, const std::string& index, const std::string& columns) {
    std::string t = lowerTrim(table), i = lowerTrim(index), c = utf8::lower(utf8::trim(columns));
    if (t.empty() || i.empty() || c.empty()) return false;
    // MySQL index names belong to a table, so its DROP INDEX must name it. Dropping first lets a
    // changed column list take effect under the same index name.
    std::string drop = "DROP INDEX " + i + (dialect() == "MYSQL" ? " ON " + t : std::string());
    ZT_SQLEXECUTE(drop);  // the index may not exist yet: neither shown nor logged
    ZTEXECSQL("CREATE INDEX " + i + " ON " + t + " (" + c + ")", false);
    return true;
}
