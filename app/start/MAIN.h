#pragma once
// Start-up, connection and shutdown.
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Program entry: false when the start is refused (the program then ends without its main window).
bool MAIN();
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

// What start-up hands to the parts of the program that stand above it (the window layer, the
// company register, the wizard, the updater). Each one left empty is skipped.
struct AppHooks {
    // Builds the main menu window with MAINWINDOWSTART as its start callback and FINALIZAR as
    // its close check, shows it and runs it modally.
    std::function<void()> runMainWindow;
    // The selection window: the index of the chosen item, or nullopt when cancelled.
    std::function<std::optional<int>(const std::vector<std::string>& items)> chooseCompany;
    // The new-company wizard; continuation mode runs it again for cFilial_. True when completed.
    std::function<bool(bool continuation)> runWizard;
    // Loads the company members of the settings object for cFilial_; returns the wizard flag "S"/"N".
    std::function<std::string()> loadCompany;
    // The silent update check of the user build.
    std::function<void(bool verbose)> checkUpdate;
    // A new database: creates the whole schema over oSistema->hConnect.
    std::function<void()> createSchema;
    // Sets the main window title and stores its descriptor.
    std::function<void(const std::string& title)> setMainTitle;
    // Hides the sub-buttons of the main menu.
    std::function<void()> hideSubButtons;
    // Releases the window layer's resources at shutdown.
    std::function<void()> releaseResources;
};
AppHooks& appHooks();
