/*
 * Fills the four shared reference tables of a database from tab-separated resource files, and
 * reports which of them are still empty. The files are parsed by readTsv and kept in
 * function-local statics, so each is read once, on first use. The loader counts the tables before
 * it opens its transaction, then fills the empty ones in order: country first, because states and
 * cities carry its code, then states, cities and natures. Both the loader and the gap report walk
 * the same table list.
 */
#include "data/reference.h"

#include <iterator>
#include <optional>

#include <QFile>

#include "data/numbering.h"
#include "data/records.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace utf8 = velq::utf8;

namespace {

// A resource that can't be opened gives an empty list, which the caching callers then keep for the
// rest of the run. Blank lines, among them the piece after a final newline, and lines starting
// with '#' are dropped; a trailing '\r' is cut first so that it doesn't stick to the last cell.
std::vector<std::vector<std::string>> readTsv(const char* resource) {
    std::vector<std::vector<std::string>> rows;
    QFile f(resource);
    if (!f.open(QIODevice::ReadOnly)) return rows;
    const QByteArray all = f.readAll();
    for (const QByteArray& raw : all.split('\n')) {
        std::string line = raw.toStdString();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        rows.push_back(velq::utf8::split(line, '\t'));
    }
    return rows;
}

using velq::sql::q;

// Pads with zeros to six digits: 42 gives "000042". A number of seven digits comes back whole, as
// the padding length is then 0 instead of wrapping below zero.
std::string code6(size_t n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 6 ? 6 - s.size() : 0, '0') + s;
}

// The order matters: ZTLOADREFERENCEROWS reads its counts by position, 0 states, 1 countries, 2
// cities, 3 natures.
const char* const kReferenceTables[] = {"arq128", "arq151", "arq150", "arq071p"};

// How many rows a table holds; nullopt when it could not be read.
std::optional<double> rowCount(const std::string& table) {
    auto d = ZtSqlData::New("SELECT COUNT(*) AS n FROM " + table);
    if (d->failed() || d->nRecords == 0) return std::nullopt;
    return d->Fld("n").number();
}

}  // namespace

const std::vector<ReferenceState>& referenceStates() {
    static const std::vector<ReferenceState> rows = [] {
        std::vector<ReferenceState> v;
        for (auto& r : readTsv(":/reference/estados.tsv"))
            if (r.size() >= 3) v.push_back({r[0], r[1], r[2]});
        return v;
    }();
    return rows;
}

const std::vector<ReferenceCity>& referenceCities() {
    static const std::vector<ReferenceCity> rows = [] {
        std::vector<ReferenceCity> v;
        // Cells fill the struct in member order, so the file's columns are IBGE code, name, state,
        // unlike the states file, where the IBGE code comes last. A row of fewer than three cells
        // is skipped and further cells are ignored.
        for (auto& r : readTsv(":/reference/municipios.tsv"))
            if (r.size() >= 3) v.push_back({r[0], r[1], r[2]});
        return v;
    }();
    return rows;
}

const std::vector<ReferenceNature>& referenceNatures() {
    static const std::vector<ReferenceNature> rows = [] {
        std::vector<ReferenceNature> v;
        for (auto& r : readTsv(":/reference/naturezas.tsv"))
            if (r.size() >= 6) v.push_back({r[0], r[1], r[2], r[3], r[4], r[5]});
        return v;
    }();
    return rows;
}

std::vector<std::string> referenceGaps() {
    std::vector<std::string> gaps;
    for (const char* table : kReferenceTables)
        if (rowCount(table).value_or(0) == 0) gaps.emplace_back(table);
    return gaps;
}

bool ZTLOADREFERENCEROWS() {
    std::optional<double> count[std::size(kReferenceTables)];
    // Every count is taken before the transaction starts, so a table that can't be read ends the
    // call with nothing written.
    for (size_t i = 0; i < std::size(kReferenceTables); ++i) {
        count[i] = rowCount(kReferenceTables[i]);
        if (!count[i]) return false;   // a table not read is filled on no guess
    }
    const bool states = *count[0] == 0, countries = *count[1] == 0, cities = *count[2] == 0, natures = *count[3] == 0;
    if (!states && !countries && !cities && !natures) return true;
    ZTSTARTTRANSACTION();
    // Brazil is the first country of a new database; a database that has its countries keeps them
    // and the states point at its own Brazil.
    std::string brasil = "000001";
    if (countries) {
        ZTEXECSQL("INSERT INTO arq151 (c151codi_, c151nome_, c151ibge_, c151bacen_) VALUES ('000001', 'BRASIL', '1058', 1058)");
        ZTCHECKSEQUENCIAL("arq151", "c151codi_");
    } else {
        // 1058 is the same c151ibge_ value the insert above gives BRASIL. Should several rows
        // carry it, the lowest code wins.
        auto d = ZtSqlData::New("SELECT c151codi_ FROM arq151 WHERE c151ibge_ = '1058' ORDER BY c151codi_ LIMIT 1");
        brasil = d->nRecords ? utf8::trim(d->Fld("c151codi_").toString()) : std::string();
    }
    if (states) {
        std::string sql = "INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128pais_, c128icmi_, c128afcp_) VALUES ";
        bool first = true;
        for (const auto& s : referenceStates()) {
            sql += (first ? "" : ", ") + std::string("(") + q(s.code) + ", " + q(s.name) + ", 12, " + q(s.ibge) + ", " +
                   q(brasil) + ", 17, 2)";
            first = false;
        }
        // Still true when the file gave no rows; the statement would then end at VALUES with
        // nothing after it, so it isn't sent.
        if (!first) ZTEXECSQL(sql);
    }
    if (cities) {
        const auto& all = referenceCities();
        const size_t batch = 500;
        // One INSERT carries up to 500 cities, which bounds the statement's length. The second
        // pass takes indexes 500 to 999 and, as the code comes from the index in the whole list,
        // numbers them 000501 to 001000.
        for (size_t i = 0; i < all.size(); i += batch) {
            std::string sql = "INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_, c150nfse_, c150cpais_) VALUES ";
            for (size_t j = i; j < std::min(all.size(), i + batch); ++j) {
                const auto& c = all[j];
                sql += (j == i ? "" : ", ") + std::string("(") + q(code6(j + 1)) + ", " + q(c.name) + ", " + q(c.state) +
                       ", " + q(c.ibge) + ", 'N', " + q(brasil) + ")";
            }
            ZTEXECSQL(sql, false);
        }
        ZTCHECKSEQUENCIAL("arq150", "c150codi_");
    }
    if (natures) {
        // the default list every new company copies, numbered as the company's own counter goes on
        std::string sql = "INSERT INTO arq071p (c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071pcicm_, c071impo_, "
                          "c071obse_, c071memo_, c071tpco_, c071csit_) VALUES ";
        // Counts the rows written so far: 0 means no separator is due yet, and n + 1 is the next
        // code. After the loop, 0 means there is nothing to insert.
        size_t n = 0;
        for (const auto& r : referenceNatures()) {
            sql += (n ? ", " : "") + std::string("(") + q(code6(n + 1)) + ", " + q(r.cfop) + ", " + q(r.description) + ", " +
                   q(r.icms) + ", " + q(r.ipi) + ", 'N', 'N', ' ', ' ', " + q(r.pisCofins) + ", " + q(r.csosn) + ")";
            ++n;
        }
        if (n) ZTEXECSQL(sql);
    }
    return ZTENDTRANSACTION();
}
