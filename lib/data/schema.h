#pragma once
// Schema building: a table declared as a list of column definitions becomes SQL in the dialect of
// oSistema->cDbDriver_ ("MYSQL", the one the system runs on; also "MSSQLSERVER", "FIREBIRD",
// "ORACLE", "POSTGRES").
#include <string>
#include <vector>

#include "platform/value.h"

// {name, type "C"/"N"/"M"/"D" (any case), length, decimals, default: text for "C", number for "N"}
struct ZtColumnDef {
    std::string name;
    std::string type;
    int length = 0;
    int decimals = 0;
    velq::Value def;
};

// A column as the table has it now: {name, type letter, length, decimals}.
struct ZtCurrentColumn {
    std::string name;
    char type = 'U';
    int length = 0;
    int decimals = 0;
};

// The CREATE TABLE statement and the ones that follow it, for the given dialect; empty when the
// dialect is not supported.
std::vector<std::string> ztCreateStatements(const std::string& table, const std::vector<ZtColumnDef>& columns,
                                            const std::string& dialect);
// Creates a missing table (with the numbered zt_recno column after the listed ones).
bool ZTDBCREATE(const std::string& table, const std::vector<ZtColumnDef>& columns);
// Brings an existing table up to its list: new columns added, listed columns widened. Nothing is
// dropped and nothing is narrowed: a listed width below the stored one is reported, not applied.
bool ZT_CHANGESTRUCT(const std::string& table, const std::vector<ZtColumnDef>& columns);
// The ALTER statements ZT_CHANGESTRUCT would issue against the given current columns; narrower
// listed widths go to *refused.
std::vector<std::string> ztChangeStatements(const std::string& table, const std::vector<ZtColumnDef>& columns,
                                            const std::vector<ZtCurrentColumn>& current, const std::string& dialect,
                                            std::vector<std::string>* refused = nullptr);
// The current columns of a table, zt_recno left out.
std::vector<ZtCurrentColumn> INITFIELDS(const std::string& table);
// One current column from its type as the server gives it ("double(3,0)", "char(4)", "date").
ZtCurrentColumn ztCurrentColumn(const std::string& name, const std::string& typeText);
// Drops (silently) and creates one named index; false when an argument is missing.
bool ZTCREATEINDEX(const std::string& table, const std::string& index, const std::string& columns);
