#pragma once
// The database schema of the system: every table with its columns in order, whether it is per
// branch, its named indexes, and the unique keys the counters and the one-row tables rely on.
#include <string>
#include <vector>

#include "data/schema.h"

struct ZtIndexDef {
    std::string name;
    std::string columns;   // comma-separated
};

struct ZtTableDef {
    std::string name;
    bool perBranch = false;
    std::vector<ZtColumnDef> columns;
    std::vector<ZtIndexDef> indexes;
    std::vector<ZtIndexDef> uniqueKeys;
};

// Every table of the schema; the synchronisation order of the business tables is that of
// ztSyncTableNames(), the configuration and counter tables come from ztConfigTableNames().
const std::vector<ZtTableDef>& ztSchema();
// The definition of one table (nullptr when it is not part of the schema).
const ZtTableDef* ztTable(const std::string& name);
// The definition of one column of a table of the schema (nullptr when either is not part of it).
const ZtColumnDef* ztColumn(const std::string& table, const std::string& column);
const std::vector<std::string>& ztSyncTableNames();
const std::vector<std::string>& ztConfigTableNames();
// The trace log's table arqlog (zt_recno is its key): outside the schema, created only where the
// trace log is switched on.
const ZtTableDef& ztTraceLogTable();
// The database's key for the secrets stored in it (arqchave, one row kept at one by zt_unico):
// outside the schema, made by the first workstation that stores such a secret (data/sharedkey.h).
const ZtTableDef& ztSharedKeyTable();
// Width of the columns that hold a password in protected form.
constexpr int kProtectedPasswordWidth = 160;
