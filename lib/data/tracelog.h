#pragma once
// The trace log of database changes: when switched on ("program/trace_log", off by default, read
// into oSistema->LTRACELOG_), every INSERT, UPDATE and DELETE the data layer has run is recorded in
// arqlog with the user, the table, the kind, the date, the time and the statement. The row is
// written on the caller's connection, so a transaction that rolls back takes its rows along.
#include <string>

// Kinds of arqlog.l_tipo.
enum TraceKind : int { TRACE_NONE = 0, TRACE_INSERT = 1, TRACE_UPDATE = 2, TRACE_DELETE = 3, TRACE_LOGIN = 4, TRACE_LOGOUT = 5 };

// Records one statement that ran. Without a table (or with kind 0) both are taken from the
// statement's first words; statements on arqusr, arqlog and arqbar, COMMIT, SELECT and DDL are
// never recorded. Silent: a failure to record is not reported.
void ZT_WRITETRACELOG(const std::string& statement = {}, const std::string& table = {}, int kind = TRACE_NONE);

// The name of a kind: "Inclusão", "Alteração", "Exclusão", "Login", "Logout", otherwise "Nenhum".
std::string GETCTIPOEVENTO(int kind);

// Creates arqlog when the trace log is on and the table is missing (never inside a transaction:
// a CREATE would commit it).
void ZTTRACELOGCREATE();

// Whether the installation setting switches the trace log on.
bool traceLogSetting();
