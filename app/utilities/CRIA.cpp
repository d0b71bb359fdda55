#include "app/utilities/CRIA.h"

#include <filesystem>
#include <map>
#include <set>

#include "app/utilities/STEPS.h"
#include "data/numbering.h"
#include "data/reference.h"
#include "data/schema.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/tracelog.h"
#include "platform/dbf.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
using velq::notifier;
namespace utf8 = velq::utf8;

namespace {

bool listed(const std::vector<std::string>& tables, const std::string& name) { return ZTFOUNDTABLE(tables, name); }

// The values of a unique key's columns that more than one row of the table holds, each with its
// count ("0001, 1, 000000123 (2 linhas)"); empty when there is none or the table cannot be read.
std::vector<std::string> repeatedKeyValues(velq::DbConnection& c, const ZtTableDef& t, const ZtIndexDef& key) {
    std::string trimmedColumns;
    for (const auto& column : utf8::split(key.columns, ','))
        trimmedColumns += std::string(trimmedColumns.empty() ? "" : ", ") + "TRIM(" + utf8::trim(column) + ")";
    auto rs = c.Query("SELECT CONCAT_WS(', ', " + trimmedColumns + "), COUNT(*) FROM " + t.name + " GROUP BY " +
                      key.columns + " HAVING COUNT(*) > 1 ORDER BY " + key.columns);
    std::vector<std::string> out;
    for (long r = 1; rs && r <= rs->LastRec(); ++r)
        out.push_back(std::string(rs->raw(r, 0) ? rs->raw(r, 0) : "") + " (" + (rs->raw(r, 1) ? rs->raw(r, 1) : "?") +
                      " linhas)");
    return out;
}

bool keyExists(velq::DbConnection& c, const ZtTableDef& t, const ZtIndexDef& key) {
    auto rs = c.Query("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND "
                      "table_name = '" + t.name + "' AND index_name = '" + key.name + "'");
    const char* n = rs ? rs->raw(1, 0) : nullptr;
    return !n || std::atoi(n) > 0;
}

// The unique keys a table relies on (counter rows, one row per branch, one transmission row per
// invoice); added when missing. Rows that already repeat a key's values are kept, and the user is
// told which: the key is added by a later synchronisation, once one row is left for each.
void ensureUniqueKeys(const ZtTableDef& t) {
    auto c = oSistema ? oSistema->hConnect : nullptr;
    if (!c) return;
    for (const auto& key : t.uniqueKeys) {
        if (keyExists(*c, t, key)) continue;
        if (const auto repeated = repeatedKeyValues(*c, t, key); !repeated.empty()) {
            std::string list;
            for (const auto& r : repeated) list += "\r\n" + r;
            notifier().message("A tabela " + t.name + " tem mais de uma linha para os mesmos " + key.columns +
                               "; as linhas foram mantidas:" + list + "\r\nA chave única " + key.name +
                               " será criada quando restar uma linha para cada um.");
            continue;
        }
        ZTEXECSQL("ALTER TABLE " + t.name + " ADD CONSTRAINT " + key.name + " UNIQUE (" + key.columns + ")", false);
    }
}

// One table under the create / change rule of the synchronisation.
void syncTable(const std::string& name, const std::vector<std::string>& tables, bool create, bool change) {
    const ZtTableDef* t = ztTable(name);
    if (!t) return;
    bool exists = listed(tables, name);
    if (create && !exists) {
        if (ZTDBCREATE(t->name, t->columns)) ensureUniqueKeys(*t);
    } else if (change && exists) {
        ZT_CHANGESTRUCT(t->name, t->columns);
        ensureUniqueKeys(*t);
    }
}

void resyncCounter(const std::string& table) {
    struct Numbered {
        const char* table;
        const char* column;
        bool perBranch;
    };
    static const Numbered numbered[] = {
        {"arq030", "c030codi_", true},  {"arq040", "c040codi_", true},  {"arq046", "c046codi_", true},
        {"arq071", "c071codi_", true},  {"arq072", "c072codi_", true},  {"arq036", "c036codi_", false},
        {"arq130", "c130codi_", false}, {"arq150", "c150codi_", false}, {"arq151", "c151codi_", false},
    };
    for (const auto& n : numbered) {
        if (table != n.table) continue;
        // Per-branch counters belong to the current branch; with none chosen there is nothing to do.
        if (n.perBranch && utf8::trim(oSistema ? oSistema->cFilial_ : std::string()).empty()) return;
        ZTCHECKSEQUENCIAL(n.table, n.column, n.perBranch);
    }
}

}  // namespace

void CREATELOCALDBF() {
    if (!oSistema) return;
    fs::path file = fs::path(oSistema->cFolder_) / "data" / "arq000.dbf";
    std::error_code ec;
    if (fs::exists(file, ec)) return;
    velq::makeFolders(file.parent_path(), ec);
    std::string error;
    if (!velq::DbfTable::create(file, {{"c000codi_", 'C', 4, 0}, {"c000nome_", 'C', 60, 0}, {"c000cnpj_", 'C', 14, 0}}, &error))
        notifier().message(error);
}

void CHECKCFGTABLES(bool create, bool change) {
    std::vector<std::string> tables = LOADDATABASETABLES();
    notifier().waitOpen("Aguarde...");
    notifier().waitOpen("Emitente local.");
    if (create) CREATELOCALDBF();
    const std::pair<const char*, const char*> steps[] = {
        {"arq000", "Tabela arq000."},
        {"sequencial", "Tabela sequencial."},
        {"sequencial_m", "Tabela sequencial_m."},
        {"seq044", "Tabela sequenciais das  notas fiscais."},
    };
    for (const auto& [name, text] : steps) {
        notifier().waitOpen(text);
        syncTable(name, tables, create, change);
    }
    ZTTRACELOGCREATE();
    notifier().waitClose();
}

void CRIA(bool create, bool change, bool doneMessage) {
    CHECKCFGTABLES(create, change);
    std::vector<std::string> tables = LOADDATABASETABLES();
    notifier().waitOpen("Aguarde...");
    for (const auto& name : ztSyncTableNames()) {
        notifier().waitOpen("Tabela " + name + ".");
        syncTable(name, tables, create, change);
        // A table created in this run is not changed in it: the list was read before.
        if (change && listed(tables, name)) resyncCounter(name);
    }
    notifier().waitClose();
    if (doneMessage) notifier().message("Processo concluído com sucesso!  ");
}

void CRIABANCONOVO() {
    CRIA(true, true, false);
    for (const auto& t : ztSchema())
        for (const auto& index : t.indexes) ZTCREATEINDEX(t.name, index.name, index.columns);
}

void registerSchemaCreation() {
    if (!appHooks().createSchema)
        appHooks().createSchema = [] {
            CRIABANCONOVO();
            // a new database has none of the shared rows a server holds: the states, Brazil and the
            // municipalities a first company is registered with
            if (!ZTLOADREFERENCEROWS())
                notifier().message("Não foi possível gravar as tabelas de estados, países e municípios!");
        };
}

std::vector<std::string> schemaGaps() {
    std::vector<std::string> gaps;
    auto c = oSistema ? oSistema->hConnect : nullptr;
    if (!c) return {"(sem conexão)"};
    std::set<std::string> tables, columns, indexes;
    auto cols = c->Query("SELECT LOWER(table_name), LOWER(column_name) FROM information_schema.columns WHERE table_schema = DATABASE()");
    auto idx = c->Query("SELECT DISTINCT LOWER(table_name), LOWER(index_name) FROM information_schema.statistics WHERE "
                        "table_schema = DATABASE()");
    if (!cols || !idx) return {"(" + sqlErrorText(*c) + ")"};
    for (long r = 1; r <= cols->LastRec(); ++r) {
        tables.insert(cols->raw(r, 0));
        columns.insert(std::string(cols->raw(r, 0)) + "." + cols->raw(r, 1));
    }
    for (long r = 1; r <= idx->LastRec(); ++r) indexes.insert(std::string(idx->raw(r, 0)) + " index " + idx->raw(r, 1));
    for (const auto& t : ztSchema()) {
        if (!tables.count(t.name)) {
            gaps.push_back(t.name);
            continue;
        }
        for (const auto& col : t.columns)
            if (!columns.count(t.name + "." + utf8::lower(utf8::trim(col.name)))) gaps.push_back(t.name + "." + utf8::lower(utf8::trim(col.name)));
        for (const auto* list : {&t.indexes, &t.uniqueKeys})
            for (const auto& i : *list)
                if (!indexes.count(t.name + " index " + utf8::lower(i.name)) &&
                    // a unique key that rows repeating its values keep out is no gap: the rows stay
                    !(list == &t.uniqueKeys && !repeatedKeyValues(*c, t, i).empty()))
                    gaps.push_back(t.name + " index " + utf8::lower(i.name));
    }
    return gaps;
}

namespace {

// A listed column the database holds narrower than the list (a width the list has grown since the
// database was made): the synchronisation widens it.
bool columnsToWiden() {
    auto c = oSistema ? oSistema->hConnect : nullptr;
    if (!c) return false;
    auto cols = c->Query("SELECT LOWER(table_name), LOWER(column_name), LOWER(column_type) FROM information_schema.columns "
                         "WHERE table_schema = DATABASE()");
    if (!cols) return false;
    std::map<std::string, std::vector<ZtCurrentColumn>> current;
    for (long r = 1; r <= cols->LastRec(); ++r) current[cols->raw(r, 0)].push_back(ztCurrentColumn(cols->raw(r, 1), cols->raw(r, 2)));
    const std::string dialect = utf8::upper(utf8::trim(oSistema->cDbDriver_));
    for (const auto& t : ztSchema()) {
        auto it = current.find(t.name);
        if (it != current.end() && !ztChangeStatements(t.name, t.columns, it->second, dialect).empty()) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> completeSchema() {
    auto gaps = schemaGaps();
    if (gaps.empty() && !columnsToWiden()) {
        // a unique key kept out by repeated rows is no gap, but the user hears of the rows each start
        for (const auto& t : ztSchema())
            if (!t.uniqueKeys.empty()) ensureUniqueKeys(t);
        return gaps;
    }
    CRIA(true, true, false);
    std::set<std::string> missing;
    for (const auto& g : schemaGaps()) missing.insert(g);
    for (const auto& t : ztSchema())
        for (const auto& index : t.indexes)
            if (missing.count(t.name + " index " + utf8::lower(index.name))) ZTCREATEINDEX(t.name, index.name, index.columns);
    return schemaGaps();
}
