/*
 * Shows a contact form and mails it, hands the on-line manual's address to a browser, and runs
 * registered functions typed into a command box. The form goes through _SENDOK, which checks the
 * fields, sends the mail and reports whether the window may close. A command goes from the edit
 * box to _EXECUTE, which saves it, has parseDeveloperCall split it into a name and literal values,
 * and looks the name up first in developerFunctions() and then in menuScreens().
 * installHelpScreens adds this code's entries to both maps, so it has to run before those names
 * can be found.
 */
#include "app/utilities/CONFIG04.h"

#include <QDesktopServices>
#include <QUrl>
#include <cctype>
#include <filesystem>

#include "app/utilities/STEPS.h"
#include "app/utilities/TOOLS.h"
#include "app/utilities/TRACELOG.h"
#include "app/utilities/VELUPDATE.h"
#include "data/rates.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "platform/txtfile.h"
#include "ui/radio.h"
#include "ui/window.h"

using velq::Value;
namespace utf8 = velq::utf8;

namespace {


// Subjects and names go into mail headers: no line breaks.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// Holds the replacement opener in a function-local static, created on first use. setManualOpener
// assigns through the returned reference and HELPMANUAL reads the same object.
std::function<bool(const std::string&)>& manualOpener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

// Built on each call because it reads oSistema, which must be set by then. The name is appended
// without a separator, so cFolder_ has to end in one.
std::string iniFile() { return oSistema->cFolder_ + "zt.ini"; }

// _SAVELASTFUNCTION writes under this section and key and _GETLASTFUNCTION reads them back;
// changing either name loses the call remembered in existing files.
const char* kIniSection = "ZT_EXECUTE_FUNCTION";
const char* kIniKey = "LAST_EXECUTE_FUNCTION";

}  // namespace

// ---- contact form ----

bool contactAddressLooksValid(const std::string& address) {
    // characters the form has always refused in an address
    static const char* const kRefused[] = {"ã", "é", "ô", "õ", "ç", "´", "`", "^", "~", "&", "*", "%", "$", "#",
                                           "!", "'", ",", "º", "°", ";", "/", "\\", "?", "<", ">", "|"};
    // The entries are searched as strings, not single characters, because the accented ones take
    // more than one byte in UTF-8.
    for (const char* r : kRefused)
        if (address.find(r) != std::string::npos) return false;
    // a control character or a blank would change what the mail server is told
    for (unsigned char c : address)
        if (c < 0x21 || c == 0x7f) return false;
    const auto at = address.find('@');
    // back() needs a non-empty string, which the '@' just found guarantees; the order of the two
    // tests matters for an empty address.
    if (at == std::string::npos || address.back() == '@') return false;
    if (address.find('@', at + 1) != std::string::npos) return false;
    return address.find('.') != std::string::npos;
}

// Checks the fields in turn and stops at the first one that fails, with its message and the focus
// on that field. True comes back only after ZTSENDMAIL reported success, and CONTACT closes the
// window on that result alone.
bool _SENDOK(const ContactFields& f, const Window& w) {
    auto& n = velq::notifier();
    // Returns false so that each check can leave with a single return. The focus step is passed in
    // because the text box takes ZTEDITFOCUS and the other fields SGETFOCUS.
    auto refuse = [&](const std::string& message, auto focus) {
        n.message(message);
        focus();
        return false;
    };
    // The fields are prefilled with blanks up to their width, so without the trim an untouched
    // field would not count as empty.
    const auto fieldText = [](const Get& g) { return utf8::trim(GETTEXT(g).toString()); };
    const std::string company = fieldText(f.company), name = fieldText(f.name), email = fieldText(f.email);
    const std::string subject = GETSTRING(f.subject), text = utf8::trim(TEXTEDIT(f.text));
    if (company.empty())
        return refuse("É necessário informar o nome da empresa utilizadora do sistema ! ", [&] { SGETFOCUS(f.company); });
    if (name.empty())
        return refuse("É necessário informar o nome do usuário utilizador do sistema ! ", [&] { SGETFOCUS(f.name); });
    if (!contactAddressLooksValid(email))
        return refuse("O e-mail " + email + " não parece ser um e-mail válido ! ", [&] { SGETFOCUS(f.email); });
    if (utf8::trim(subject).empty())
        return refuse("É necessário informar o assunto desejado ! ", [&] { SGETFOCUS(f.subject); });
    if (text.empty())
        return refuse("É necessário informar o texto para enviar ! ", [&] { ZTEDITFOCUS(f.text); });

    // From here on the controls stay disabled while the mail is sent. Only the failure path
    // enables them again; after a success the caller closes the window.
    DISABLEALLWINCONTROLS(w);
    n.waitOpen("Aguarde o envio da mensagem...");
    const bool sales = GETTEXTCOMBO(f.kind) == "Comercial";
    const std::string mailbox =
        utf8::trim(velq::InstallSettings::get(sales ? "support/sales_email" : "support/email"));
    // The sender given to ZTSENDMAIL is the configured mail/sender, so the address for the reply
    // travels only in this text.
    const std::string body = "Cliente: " + company + "\r\n" + "Usuário: " + name + "\r\n" + "E-mail: " + email +
                             "\r\n\r\n" + text;
    // Stays false when the host or the mailbox is not configured, so a missing setting ends in the
    // same message as a failed delivery.
    bool sent = false;
    const std::string host = utf8::trim(velq::InstallSettings::get("mail/host"));
    if (!host.empty() && !mailbox.empty())
        sent = ZTSENDMAIL(host, velq::InstallSettings::getInt("mail/port", 587),
                          utf8::trim(velq::InstallSettings::get("mail/sender")), {mailbox}, {}, {}, body,
                          oneLine(utf8::trim(subject)), {}, velq::InstallSettings::get("mail/user"),
                          velq::InstallSettings::secret("mail/password").value_or(""), true, false);
    n.waitClose();
    if (sent) {
        n.message("Mensagem enviada. Obrigado por nos contatar !\r\nEm breve retornaremos no e-mail que você informou.");
        return true;
    }
    n.message("Não foi possível enviar a mensagem ! ");
    // The typed text is still in the form, and the user can correct it or try again.
    ENABLEALLWINCONTROLS(w);
    return false;
}

// The button actions capture w and f by reference, so they must not run once this function has
// returned.
void CONTACT() {
    Window w = WINDOWNEW(0, 0, 20, 70, "Formulário de Contato");
    ContactFields f;
    WINDOWTEXT(w, 2, 2.75, Value("Nome da Empresa: "));
    f.company = WGETWINDOW(w, 2, 19, 60, "@K!", "Informe o nome da sua empresa.");
    WINDOWTEXT(w, 3, 2.75, Value("       Seu Nome: "));
    f.name = WGETWINDOW(w, 3, 19, 20, "@K!", "Informe o seu nome.");
    WINDOWTEXT(w, 4, 2.75, Value("     Seu E-mail: "));
    f.email = WGETWINDOW(w, 4, 19, 60, "@K", "Informe o e-mail para resposta do suporte ou comercial.");
    WINDOWTEXT(w, 5, 2.75, Value("Tipo de Contato: "));
    f.kind = WCOMBOWINDOW(w, 4.7, 19, {"Comercial", "Suporte"},
                          "Selecione o tipo de contato que deseja enviar a mensagem.");
    WINDOWTEXT(w, 6.2, 2.75, Value("        Assunto: "));
    f.subject = WGETWINDOW(w, 6.3, 19, 50, "@K",
                           "Informe o assunto a que se refere a ajuda ou solicitação de suporte ou contato comercial.");
    WINDOWTEXT(w, 7.3, 2.75, Value(" Texto a Enviar: "));
    // the text box under its label, across the window, above the buttons
    f.text = WEDITTEXT(w, 15.6, 2.3, 29.7, 88.6);
    WBUTTONWINDOW(
        w, 20.7, 53, "Enviar",
        [&] {
            if (_SENDOK(f, w)) ZTCLOSEWINDOW(w, true);
        },
        "Enviar o texto.", 0, false, "ok16");
    WBUTTONWINDOW(w, 20.7, 63, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Fechar a janela.", 0, false, "close16");

    // Pads the name to at least 50 bytes and never cuts it: 12 bytes gain 38 blanks, while 55
    // bytes stay as they are.
    std::string company = oSistema->cEmpresa_;
    company.resize(std::max<size_t>(company.size(), 50), ' ');
    GETTEXT(f.company, Value(company));
    const std::string branch = oSistema->cFilial_;
    // what could not be read is left for the user to type
    GETTEXT(f.name, PSQ("arq000", "c000codi_", Value(branch), "c000cont_", Value(std::string(20, ' '))).value_or(Value(std::string(20, ' '))));
    GETTEXT(f.email, PSQ("arq000", "c000codi_", Value(branch), "c000emai_", Value(std::string(60, ' '))).value_or(Value(std::string(60, ' '))));
    GETTEXT(f.subject, Value(std::string(50, ' ')));
    ZTWINDOWSTART(w, [&] { SGETFOCUS(f.company); });
    SHOW(w);
    ACTIVE(w);
}

// ---- on-line manual ----

void setManualOpener(std::function<bool(const std::string&)> opener) { manualOpener() = std::move(opener); }

void HELPMANUAL() {
    const std::string url = utf8::trim(velq::InstallSettings::get("help/manual_url"));
    // the manual is a web site: only its https address is handed to the browser
    if (url.rfind("https://", 0) != 0) {
        velq::notifier().message("O endereço do manual on-line não está configurado (help/manual_url em velquin.ini).");
        return;
    }
    // An opener that has been set replaces the desktop call entirely, and its result decides
    // whether the failure message appears.
    const bool opened = manualOpener() ? manualOpener()(url) : QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    if (!opened) velq::notifier().message("Não foi possível abrir o manual on-line:\r\n" + url);
}

// ---- developer box ----

std::map<std::string, DeveloperFunction>& developerFunctions() {
    static std::map<std::string, DeveloperFunction> functions;
    return functions;
}

// Reads the text from left to right with the cursor i and gives nullopt at the first thing that
// does not fit. For example, velupdate( .t. , 12 ) yields the name VELUPDATE with the arguments
// true and 12. Arguments are literals only: nested calls and variables are refused, and nothing is
// run here.
std::optional<DeveloperCall> parseDeveloperCall(const std::string& input) {
    const std::string text = utf8::trim(input);
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    };
    DeveloperCall call;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        call.name += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    // Refuses text that starts with some other character, which leaves the name empty, and names
    // that begin with a digit.
    if (call.name.empty() || std::isdigit(static_cast<unsigned char>(call.name[0]))) return std::nullopt;
    skipBlanks();
    if (i == text.size()) return call;   // a bare name is a call without arguments
    if (text[i++] != '(') return std::nullopt;
    skipBlanks();
    // The empty list is handled apart so that the loop can demand a literal after each comma:
    // NAME() is accepted, NAME(1,) is not.
    if (i < text.size() && text[i] == ')') {
        ++i;
    } else {
        for (;;) {
            skipBlanks();
            if (i >= text.size()) return std::nullopt;
            const char c = text[i];
            if (c == '"' || c == '\'') {
                // The text ends at the next quote of the same kind and has no escapes, so an
                // apostrophe can stand only inside double quotes.
                const size_t end = text.find(c, i + 1);
                if (end == std::string::npos) return std::nullopt;
                call.arguments.emplace_back(text.substr(i + 1, end - i - 1));
                i = end + 1;
            } else if (c == '.') {
                std::string word;
                // Reads up to the closing dot, in either case. A number such as .5 also lands here
                // and is refused; it has to be written 0.5.
                size_t j = i + 1;
                while (j < text.size() && text[j] != '.') word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[j++])));
                if (j >= text.size() || (word != "T" && word != "F")) return std::nullopt;
                call.arguments.emplace_back(word == "T");
                i = j + 1;
            } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
                size_t j = i + 1;
                while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
                // The scan lets any mix of digits and dots through, even 1.2.3 or a lone sign. The
                // number is kept only if parseNumber reports that it used the whole piece.
                const std::string digits = text.substr(i, j - i);
                size_t used = 0;
                const double number = velq::parseNumber(digits, &used);
                if (used != digits.size()) return std::nullopt;
                call.arguments.emplace_back(number);
                i = j;
            } else {
                return std::nullopt;
            }
            skipBlanks();
            // After a literal only a comma or the closing bracket may follow; text that ends here
            // lacks its bracket.
            if (i >= text.size()) return std::nullopt;
            if (text[i] == ',') {
                ++i;
                continue;
            }
            if (text[i] == ')') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks();
    // Anything left after the closing bracket refuses the whole text, so one box holds one call.
    if (i != text.size()) return std::nullopt;
    return call;
}

// Gives empty text when the file does not exist or cannot be opened, and the box then starts
// blank.
std::string _GETLASTFUNCTION() {
    std::error_code ec;
    if (!std::filesystem::exists(iniFile(), ec)) return {};
    velq::ZT_TTxtFile ini(iniFile(), 0);
    if (!ini.lOk) return {};
    return utf8::trim(ini.GetValue(kIniSection, kIniKey).toString());
}

// Returns true even when the file could not be opened: remembering the call is no condition for
// running it.
bool _SAVELASTFUNCTION(const std::string& expression) {
    velq::ZT_TTxtFile ini(iniFile());
    // one line in the file: the line breaks of the box become blanks
    std::string line = oneLine(utf8::trim(expression));
    if (ini.lOk) ini.SetValue(kIniSection, kIniKey, line);
    return true;
}

// The result tells only whether there was text to try. A refused call also gives true, after its
// message.
bool _EXECUTE(const std::string& input) {
    const std::string text = utf8::trim(input);
    if (text.empty()) {
        velq::notifier().message("É necessário informar o nome da função ! ");
        return false;
    }
    // Saved before parsing and running, so a mistyped call, or one that never returns, can still
    // be offered when the box next opens.
    _SAVELASTFUNCTION(text);
    const auto call = parseDeveloperCall(text);
    DeveloperFunction run;
    if (call) {
        auto& functions = developerFunctions();
        // A registered function comes before a screen of the same name. Empty entries are passed
        // over, since calling an empty std::function throws.
        if (auto it = functions.find(call->name); it != functions.end() && it->second) {
            run = it->second;
        } else if (call->arguments.empty()) {
            // Screens take no arguments, so a screen's name typed with arguments ends in the
            // refusal below.
            auto& screens = menuScreens();
            if (auto s = screens.find(call->name); s != screens.end() && s->second) {
                auto screen = s->second;
                run = [screen](const std::vector<Value>&) { screen(); };
            }
        }
    }
    if (!run) {
        velq::notifier().message("Função não permitida ou expressão inválida: " + text);
        return true;
    }
    // run is filled only inside the branch where call holds a value, so call can be dereferenced
    // here.
    run(call->arguments);
    return true;
}

// The focus goes back to the box only when it was empty.
bool _EXECUTE(const Edit& edit) {
    const bool ran = _EXECUTE(TEXTEDIT(edit));
    if (!ran) ZTEDITFOCUS(edit);
    return ran;
}

bool CONFIG04_EXEC() {
    // the box runs the program's own functions: the maker's service build only
    if (oSistema->User_Version_) return true;
    Window w = WINDOWNEW(10, 15, 15, 65, "Executar função ou programa");
    ZTNOTHINGTOKEEP(w);   // a command to run, remembered when it runs
    WINDOWTEXT(w, 1.4, 2.75, Value("Nome da função:"));
    // the box below its caption, the whole line of the caption clear of it
    Edit edit = WEDITTEXT(w, 2.9, 2, 6.9, 60);
    // The result is ignored and the window stays open, so several calls can be run one after
    // another.
    WBUTTONWINDOW(w, 9, 37, "Executar", [&] { _EXECUTE(edit); }, "Executar a função.", 0, false, "ok16");
    WBUTTONWINDOW(w, 9, 47, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Fechar a janela.", 0, false, "close16");
    TEXTEDIT(edit, _GETLASTFUNCTION());
    ZTWINDOWSTART(w, [&] { ZTEDITFOCUS(edit); });
    SHOW(w);
    ACTIVE(w);
    return true;
}

// ---- framework hooks ----

Value ALLMENUS() { return Value(); }
Value ALLMENUS_02() { return Value(); }
bool ZTCHECKFUNCAO() { return true; }
bool ZTCHECKUSER() { return true; }

// Names must be registered in upper case: parseDeveloperCall raises what was typed and the lookup
// is exact. Assigning by key means that a second run replaces the entries without doubling them.
void installHelpScreens() {
    auto& screens = menuScreens();
    screens["CONTACT"] = [] { CONTACT(); };
    screens["HELPMANUAL"] = [] { HELPMANUAL(); };
    screens["CONFIG04_EXEC"] = [] { CONFIG04_EXEC(); };   // its tile exists in the service build only
    auto& f = developerFunctions();
    f["ZTOPENTRACELOG"] = [](const std::vector<Value>&) { ZTOPENTRACELOG(); };
    f["ZTSHOWMOEDAS"] = [](const std::vector<Value>&) { ZTSHOWMOEDAS(); };
    // Passes true only for a first argument of .T.; with no argument, or with a number or text,
    // VELUPDATE receives false. The empty() test has to come before a[0] is read.
    f["VELUPDATE"] = [](const std::vector<Value>& a) { VELUPDATE(!a.empty() && a[0].isLogical() && a[0].logical()); };
}
