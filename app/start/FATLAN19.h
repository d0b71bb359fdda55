#pragma once
// The NF-e settings of a branch (arq200): the window "Configuração de Serviços", the account test,
// the save and the making of the branch's folder tree under its XML root folder (the folders
// themselves and the UTC offset are those of NFEBRANCH).
//
// The two passwords (proxy and mail account) are kept protected with the database's key, which
// every workstation of the database reads (data/sharedkey.h). The form
// never turns them back into clear text: a password field left empty keeps the stored value, and
// only the account test and the mail step unprotect the mail password, where it is used.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/utilities/NFEBRANCH.h"   // the XML root, the branch folder and the UTC offset

// The values of one settings row as the form edits them.
struct NfeSettings {
    bool found = false;                 // the branch has a row
    bool unread = false;                // the row could not be read: these defaults are no settings
    std::string paymentType = "1";      // c200tppag_ "0" at sight, "1" term, "2" other
    std::string printFormat = "1";      // c200ppimp_
    std::string emissionType = "1";     // c200tpemi_ "1" normal, "5" contingency
    std::string environment = "1";      // c200ambie_ "1" production, "2" homologation
    std::string regime = "1";           // c200creg_ CRT
    std::string csosn = "101";          // c200csit_
    double utcHours = -3;               // c200hutc_
    bool summerTime = false;            // c200hvera_
    std::string rootFolder;             // c200past_
    std::string proxyHost, proxyUser;   // c200host_, c200usua_
    std::string sender;                 // c200smtpemit_
    int port = 587;                     // c200smtpport_
    std::string smtpHost;               // c200smtphost_
    bool ssl = false, authenticate = true, tls = false;   // c200smtppssl_, c200smtpaute_, c200smtpptsl_
    std::string smtpUser;               // c200smtpusua_
    // The passwords as stored (protected, or empty); never shown.
    std::string storedProxyPassword, storedSmtpPassword;
    // Passwords typed in the form; empty keeps the stored one.
    std::string typedProxyPassword, typedSmtpPassword;
};

// The branch's settings, or the defaults of a new row. The root folder is shown as stored, the
// default as the installation folder.
NfeSettings readNfeSettings(const std::string& branch);

namespace fatlan19 {
// The folder tree of a branch, each folder only when missing; rootMade is false when root/Xml could
// not be made; notMade lists the folders below it that could not be made.
struct FolderTree {
    bool rootMade = true;
    std::vector<std::filesystem::path> notMade;
};
FolderTree MAKEFOLDERS(const std::string& root, const std::string& branch);

// The account test: the four fields are required (a message names the first one missing), then a
// message goes from the sender to the sender's own address. Shows the outcome; true when it went.
bool TESTAREMAIL(const NfeSettings& s);

// Writes the row in one transaction, then makes the folder tree; shows the outcome. False when the
// root folder is empty (the form stays open) or the write failed.
bool SAVEPARAM(const std::string& branch, const NfeSettings& s);
}  // namespace fatlan19

// The folder chooser titled as given, starting at the folder given: the chosen folder, or an
// empty text when cancelled. Tests answer it through the hook: while set, no dialog is shown.
std::string CGETFOLDER(const std::string& title, const std::string& start = {});
void setFolderDialogHook(std::function<std::string(const std::string& title, const std::string& start)> hook);

// The settings window of a branch (default: the current one); true when left with "Gravar".
bool FATLAN19(const std::string& branch = {});

// Registers the NF-e settings, certificate and event screens (FATLAN16, 18, 19, 20, 22) in the menu,
// and FATLAN19 and FATLAN20 in the company wizard.
void installNfeSettingsScreens();
