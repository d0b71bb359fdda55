#pragma once
#include <string>
#include <vector>

// Table synchronisation: creates the missing tables of the schema, brings the existing ones up to
// their column lists and resynchronises the code counters.

// With create: missing tables are created; with change: existing ones are brought up to their
// lists and the counters resynchronised; with the done message: "Processo concluído com sucesso!".
void CRIA(bool create = false, bool change = false, bool doneMessage = false);
// The configuration and counter tables (arq000, sequencial, sequencial_m, seq044) and the local
// company list.
void CHECKCFGTABLES(bool create = false, bool change = false);
// Creates data/arq000.dbf in the program folder when it is missing.
void CREATELOCALDBF();
// A new database without tables: every table and every index of the schema.
void CRIABANCONOVO();
// Installs the start-up's schema creation for a fresh embedded database: CRIABANCONOVO, then the
// reference rows (states, Brazil, municipalities) of data/reference.h.
void registerSchemaCreation();

// What the database lacks of the schema, one entry per table, column, index or unique key
// ("arq030", "arq030.c030nome_", "arq030 index i030nome"); empty when it is complete.
std::vector<std::string> schemaGaps();
// Brings a database with gaps, or with listed columns it holds narrower than the schema, up to the
// schema: the synchronisation with create and change, then the missing indexes. Returns the gaps
// that remain (empty when the database is complete).
std::vector<std::string> completeSchema();
