#pragma once
// Steps one module offers to others built apart from it. Each is empty until its module fills it
// at start-up; a screen whose button needs a step leaves that button disabled while it is empty.
// Also here: the screens the menu opens by name, and the hooks start-up calls.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZtNFe400;
class ZtSqlData;

// One invoice to query at the tax authority: the unsigned document of its key in the branch's
// Danfe folder, series, number, access key and batch receipt (empty: query by key).
struct NfeQueryEntry {
    std::string unsignedXml, series, number, key, receipt;
};

// One authorised invoice to mail: emission date dd/mm/yyyy, total "@E 9,999,999.99", customer
// code, access key, authorisation protocol, receipt date-time as dd/mm/yyyy hh:mm.
struct NfeMailEntry {
    std::string series, number, emission, total, customer, key, protocol, received;
};

struct AppSteps {
    // Sends the branch's invoices of the series numbered first..last (nine-digit texts); receipt
    // and key receive those of the last invoice sent. False when it stopped before sending.
    // Filled by app/nfe/FATLAN15_send.cpp.
    std::function<bool(const std::string& series, const std::string& first, const std::string& last,
                       std::string& receipt, std::string& key, bool showLog)> sendNfe;
    // Queries the receipts or keys; false when there is no internet connection. Filled by
    // app/nfe/FATLAN15_send.cpp.
    std::function<bool(const std::vector<NfeQueryEntry>&)> queryNfe;
    // Fills an engine object from the saved invoice (settings: the branch's arq200 cursor). Filled
    // by app/nfe/FATLAN15_send.cpp.
    std::function<std::unique_ptr<ZtNFe400>(ZtSqlData& settings, const std::string& series,
                                            const std::string& number)> buildNfe;
    // Mails each entry its XML and DANFE; false when the account is missing or offline. Filled by
    // app/nfe/FATLAN27.cpp.
    std::function<bool(const std::vector<NfeMailEntry>&)> mailNfe;
    // The receivable titles window, preset on one invoice (both empty: plain opening). Filled by
    // app/receivables/RECLAN01.cpp.
    std::function<void(const std::string& series, const std::string& number)> receivables;
    // Ends the program in order, without asking (start-up's FINALIZAR(false)). Filled by
    // app/start/MAIN.cpp.
    std::function<void()> endProgram;
};

AppSteps& appSteps();

// The screens the menu opens, by name ("CONFIG01", "FATLAN02" ...); a screen registers itself
// here, and its tile stays disabled until it does.
std::map<std::string, std::function<void()>>& menuScreens();

// What start-up calls of the parts of the program built apart from it (the window layer, the
// company register, the wizard, the updater, the schema). Each one left empty is skipped.
struct AppHooks {
    // Builds the main menu window with MAINWINDOWSTART as its start callback and FINALIZAR as
    // its close check, shows it and runs it modally. Filled by app/start/MENU.cpp.
    std::function<void()> runMainWindow;
    // The selection window: the index of the chosen item, or nullopt when cancelled. Filled by
    // app/start/MENU.cpp.
    std::function<std::optional<int>(const std::vector<std::string>& items)> chooseCompany;
    // The new-company wizard; continuation mode runs it again for cFilial_. True when completed.
    // Filled by app/start/CONFIG01.cpp.
    std::function<bool(bool continuation)> runWizard;
    // Loads the company members of the settings object for cFilial_; returns the wizard flag "S"/"N".
    // Filled by app/start/CONFIG01.cpp.
    std::function<std::string()> loadCompany;
    // The silent update check of the user build. Filled by app/utilities/VELUPDATE.cpp.
    std::function<void(bool verbose)> checkUpdate;
    // A new database: creates the whole schema over oSistema->hConnect. Filled by
    // app/utilities/CRIA.cpp.
    std::function<void()> createSchema;
    // Sets the main window title and stores its descriptor. Filled by app/start/MENU.cpp.
    std::function<void(const std::string& title)> setMainTitle;
    // Hides the sub-buttons of the main menu. Filled by app/start/MENU.cpp.
    std::function<void()> hideSubButtons;
    // Releases the window layer's resources at shutdown. Filled by app/start/MENU.cpp.
    std::function<void()> releaseResources;
};
AppHooks& appHooks();
