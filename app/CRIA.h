#pragma once
// Table synchronisation: creates the missing tables of the schema, brings the existing ones up to
// their column lists and resynchronises the code counters.

// With create: missing tables are created; with change: existing ones are brought up to their
// lists and the counters resynchronised; with the done message: "Processo concluido com sucesso!".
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
