#pragma once
// Start-up, connection and shutdown.
#include <string>
#include <vector>

#include "app/utilities/STEPS.h"   // appHooks(): what start-up calls

// Program entry: false when the start is refused (the program then ends without its main window).
bool MAIN();
// In the user build the process is marked not dumpable: a crash leaves no core with the
// passwords the program holds (the crash report, Erro.log and Erro.log.dump, has what support
// needs). Called first thing at start, before any password is read.
void keepSecretsOutOfCoreDumps();
// Start-up variables and the second single-instance test.
bool CONFIGVARS();
// Opens the connection and reads the local list of companies.
bool CONECTSQL();
// Reads the local list of companies (data/arq000.dbf) into oSistema->aEmitentes.
void READLOCALCOMPANIES();
// Closes the connection when it is open.
void SQLDISCONNECT();
// Orderly shutdown: false when the user refused to leave; otherwise it does not return.
bool FINALIZAR(bool askFirst = true);
// The program's own end of the process, for every way out of it (Sair, a start refused, an error
// that ends it): the database library ends first, so that the embedded server shuts down into
// its folder before anything of the process goes, then the process exits. Installed at start.
void installProgramEnd();
// Start callback work of the main window, once it is shown.
bool CHECKCONFIGS();
// The start callback of the main window: closes the wait panel, selects and loads the company,
// sets the title.
void MAINWINDOWSTART();
// Company selection; true when a company was chosen (its code is then in cFilial_).
bool SELECIONAEMITENTE();
// The items of the company selection: code + "-" + name (55) + " " + CNPJ "@R 99.999.999/9999-99".
std::vector<std::string> emitenteItems();
// The main window title for the loaded company.
std::string mainWindowTitle();
