#pragma once
// The small windows of the Ajuda group and the service build's developer box: the contact form that
// mails the makers, the on-line manual, and the box that runs one of the program's registered
// functions by name. Also the menu and rights hooks of the window framework, which add nothing.
//
// Settings (velquin.ini):
//   support/sales_email   the sales mailbox ("Comercial"); support/email is the support mailbox
//   help/manual_url       the on-line manual page (https://)
// The mail goes through the makers' account of the error reports (mail/host, mail/port, mail/sender,
// mail/user, mail/password), authenticated over TLS.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"
#include "ui/radio.h"
#include "ui/window.h"

// The contact window "Formulário de Contato".
void CONTACT();
// The form's fields, in the order the checks visit them.
struct ContactFields {
    Get company, name, email, subject;
    Combo kind;
    Edit text;
};
// Checks the form, then mails it; true when the message was sent.
bool _SENDOK(const ContactFields& fields, const Window& w);
// The address check of the form: false for one the mail server would not take as typed.
bool contactAddressLooksValid(const std::string& address);

// The on-line manual in the desktop's browser (help/manual_url).
void HELPMANUAL();
// Where HELPMANUAL hands the address (tests record it); empty: the desktop's browser.
void setManualOpener(std::function<bool(const std::string& url)> opener);

// The developer box "Executar função ou programa" (service build only); true.
bool CONFIG04_EXEC();
// Runs the box's text: false when empty (with its message), else true after trying it.
bool _EXECUTE(const Edit& edit);
bool _EXECUTE(const std::string& text);
std::string _GETLASTFUNCTION();
bool _SAVELASTFUNCTION(const std::string& expression);

// The functions the developer box may call, by upper-case name. Every screen of menuScreens() is
// callable without arguments as well; nothing that runs SQL text, deletes, starts a program or
// changes settings is ever registered here.
using DeveloperFunction = std::function<void(const std::vector<velq::Value>& arguments)>;
std::map<std::string, DeveloperFunction>& developerFunctions();

// One call NAME(literal, ...) of the box: texts in quotes, numbers, .T. and .F.; nullopt when the text
// is anything else.
struct DeveloperCall {
    std::string name;
    std::vector<velq::Value> arguments;
};
std::optional<DeveloperCall> parseDeveloperCall(const std::string& text);

// Hooks of the window framework: no menus are added and no rights are checked.
velq::Value ALLMENUS();
velq::Value ALLMENUS_02();
bool ZTCHECKFUNCAO();
bool ZTCHECKUSER();

// Registers the three windows in menuScreens() and the box's functions.
void installHelpScreens();
