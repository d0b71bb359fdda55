/*
 * Shows, tests and stores the NF-e settings that arq200 keeps for each branch, and makes the
 * folder tree for the XML files. FATLAN19 fills its form from readNfeSettings; formValues later
 * lays the typed values over that same read, so the stored passwords travel along until SAVEPARAM
 * chooses between them and the typed ones. Testar hands these values to TESTAREMAIL and stores
 * nothing. Gravar hands them to SAVEPARAM, which protects the passwords, writes the row in one
 * transaction and makes the folders only once the row is written. installNfeSettingsScreens puts
 * the screens within reach of the menu and the wizard.
 */
#include "app/start/FATLAN19.h"

#include <QFileDialog>
#include <QString>
#include <memory>

#include "app/start/ASSISTENTE.h"
#include "app/nfe/FATLAN16.h"
#include "app/nfe/FATLAN18.h"
#include "app/start/FATLAN20.h"
#include "app/nfe/FATLAN22.h"
#include "app/start/MENU.h"
#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/utilities/TOOLS.h"
#include "data/mail.h"
#include "data/records.h"
#include "data/sharedkey.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtNFe400.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/secret.h"
#include "platform/utf8.h"
#include "ui/filedialog.h"
#include "ui/style.h"
#include "ui/window.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;
using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {

const char* const kCrLf = "\r\n";
const char* const kMailPortRange = "A porta do servidor de e-mail deve ser um número de 1 a 65535.";

// The cast comes last on purpose: the range tests before it keep it from meeting a number an int
// cannot hold. It refuses fractions: 587.5 becomes 587, which differs, while 587 passes.
bool validMailPort(double port) { return port >= 1 && port <= 65535 && port == static_cast<int>(port); }

// The first problem that keeps the settings from being saved, with the column of its field (an
// empty message when there is none). A firm that sends no mail leaves the mail page empty: the port
// is checked once a mail server is typed.
RegisterProblem settingsProblem(const NfeSettings& s) {
    // One problem is reported at a time, the folder before the port. With both wrong, the port's
    // message only comes up once the folder has been filled in.
    if (velq::utf8::trim(s.rootFolder).empty())
        return {"É necessário preencher corretamente a pasta de armazenamento dos arquivos XML.", "c200past_"};
    if (!velq::utf8::trim(s.smtpHost).empty() && !validMailPort(s.port)) return {kMailPortRange, "c200smtpport_"};
    return {};
}

using velq::sql::q;
using velq::textOf;
using velq::trimmed;

// In these lists the code stands first, followed by " - " and the text. codeOf cuts the stored
// value out of that shape and entryOf finds the entry again by it, so an entry written differently
// would no longer survive a save and a reload.
const std::vector<std::string> kPayment = {"0 - Pagamento à vista", "1 - Pagamento à prazo", "2 - Outros"};
const std::vector<std::string> kPrint = {"1 - Retrato"};
const std::vector<std::string> kEmission = {"1 - Normal", "5 - Contingência"};
const std::vector<std::string> kEnvironment = {"1 - Produção", "2 - Homologação"};
const std::vector<std::string> kRegime = {"1 - Simples Nacional", "2 - Simples Nacional - excesso de sublimite de receita bruta",
                                          "3 - Regime Normal"};

// The 1-based entry whose leading code is the code given (the first entry when none is).
int entryOf(const std::vector<std::string>& items, const std::string& code) {
    const std::string c = utf8::trim(code);
    // The blank added to the code makes it match as a whole, so "1" would not pick an entry
    // starting with "10". With kEmission, code "5" matches the second entry and gives 2. An empty
    // code matches nothing and falls through to 1.
    for (size_t i = 0; i < items.size(); ++i)
        if (!c.empty() && items[i].rfind(c + " ", 0) == 0) return static_cast<int>(i) + 1;
    return 1;
}

// The leading code of a list text: the characters before " - ".
std::string codeOf(const std::string& item) {
    // Only the first " - " cuts: "2 - Simples Nacional - excesso de sublimite de receita bruta"
    // gives "2". A text without the separator comes back whole, trimmed.
    const size_t dash = item.find(" - ");
    return utf8::trim(dash == std::string::npos ? item : item.substr(0, dash));
}

}  // namespace

// ---- settings, folders ----

NfeSettings readNfeSettings(const std::string& branch) {
    NfeSettings s;
    // Set before the query, so a branch without a row still gets a usable root folder; its other
    // fields keep the defaults of NfeSettings.
    s.rootFolder = oSistema->cFolder_;
    auto d = ZtSqlData::New("SELECT * FROM arq200 WHERE c200fili_ = " + q(nfeBranchOf(branch)), 1);
    // unread tells a failed query from a branch that has no row yet. The distinction matters to
    // FATLAN19, which offers the defaults for a new branch but must not open on them after a
    // failure.
    s.unread = d->failed();
    if (d->nRecords == 0) return s;
    s.found = true;
    auto t = [&](const char* c) { return trimmed(d->Fld(c)); };
    s.paymentType = t("c200tppag_");
    s.printFormat = t("c200ppimp_");
    s.emissionType = t("c200tpemi_");
    s.environment = t("c200ambie_");
    s.regime = t("c200creg_");
    s.csosn = t("c200csit_");
    s.utcHours = d->Fld("c200hutc_").number();
    s.summerTime = t("c200hvera_") == "S";
    // An empty root, or one that isDefaultXmlRoot recognises, is read as the current cFolder_; any
    // other path is taken as stored.
    s.rootFolder = t("c200past_").empty() || isDefaultXmlRoot(t("c200past_")) ? oSistema->cFolder_ : t("c200past_");
    s.proxyHost = t("c200host_");
    s.proxyUser = t("c200usua_");
    // The password stays in its stored form here. SAVEPARAM needs it that way to write it back
    // when nothing new is typed, and opens it only when it may have to be protected again.
    s.storedProxyPassword = t("c200pass_");
    s.sender = t("c200smtpemit_");
    s.port = static_cast<int>(d->Fld("c200smtpport_").number());
    s.smtpHost = t("c200smtphost_");
    s.ssl = t("c200smtppssl_") == "S";
    s.authenticate = t("c200smtpaute_") == "S";
    s.tls = t("c200smtpptsl_") == "S";
    s.smtpUser = t("c200smtpusua_");
    s.storedSmtpPassword = t("c200smtppass_");
    return s;
}

namespace fatlan19 {

// Two degrees of failure are told apart. Without the Xml folder nothing below it can exist, so
// rootMade turns false and the work stops. A branch folder or subfolder that fails is only added
// to notMade, and the others are still tried.
FolderTree MAKEFOLDERS(const std::string& root, const std::string& branch) {
    FolderTree t;
    std::error_code ec;
    const fs::path xml = nfeXmlRoot(root) / "Xml";
    if (!fs::is_directory(xml, ec)) {
        velq::makeFolders(xml, ec);
        // Success is judged by whether the directory is there afterwards, not by the error code,
        // which is reused and overwritten by the next call.
        if (!fs::is_directory(xml, ec)) {
            t.rootMade = false;
            return t;
        }
    }
    const fs::path folder = nfeBranchFolder(root, branch);
    // The branch's own folder goes first, ahead of the subfolders that lie inside it.
    std::vector<fs::path> wanted{folder};
    for (const char* sub : kNfeSubFolders) wanted.push_back(folder / sub);
    for (const auto& p : wanted) {
        if (fs::is_directory(p, ec)) continue;
        velq::makeFolders(p, ec);
        if (!fs::is_directory(p, ec)) t.notMade.push_back(p);
    }
    return t;
}

// Sends a test message from the account to itself with the values given, saved or not. The checks
// run in a fixed order and the first that fails shows its message and ends the test, before the
// wait notice is opened, so only the path that sends has to close it.
bool TESTAREMAIL(const NfeSettings& s) {
    auto& n = velq::notifier();
    const std::string sender = utf8::trim(s.sender), host = utf8::lower(utf8::trim(s.smtpHost)),
                      user = utf8::trim(s.smtpUser);
    std::string password = s.typedSmtpPassword;
    bool unreadable = false;
    // A typed password wins; the stored one is opened only when the field was left empty. A stored
    // password that cannot be read here therefore does not stop a test made with a newly typed
    // one.
    if (password.empty() && !s.storedSmtpPassword.empty()) {
        const SharedSecret stored = readSharedSecret(s.storedSmtpPassword);
        password = stored.plain;
        unreadable = !stored.readable;
    }
    if (sender.empty()) {
        n.message("É necessário preencher corretamente o e-mail do emitente.");
        return false;
    }
    if (host.empty()) {
        n.message("É necessário preencher corretamente o servidor de e-mail.");
        return false;
    }
    if (user.empty()) {
        n.message("É necessário preencher corretamente o nome de usuário de autenticação do e-mail.");
        return false;
    }
    // Asked before the empty-password check, so a user whose password is on file but cannot be
    // opened at this workstation is told that, and not that the password is missing.
    if (unreadable) {
        n.message(kSecretFromOtherStation);
        return false;
    }
    if (password.empty()) {
        n.message("É necessário preencher corretamente a senha de usuário do e-mail.");
        return false;
    }
    n.waitOpen("Aguarde, testando as configurações...");
    const std::string exe = oSistema->EXENAME;
    const std::string body = exe + "." + kCrLf + kCrLf + "Enviado por " + sender + "." + kCrLf + kCrLf +
                             "Teste de configuração de conta." + kCrLf + kCrLf + "Favor desconsiderar este email.";
    // the test goes to the account's own address; with authentication the password only crosses
    // over TLS (SMTPS, or STARTTLS otherwise)
    const bool ok = ZT_SENDMAIL(host, sender, user, password, s.port, {sender}, {}, {}, body,
                                exe + " - Teste de configuração de conta", {}, s.authenticate, s.ssl, std::nullopt, s.tls);
    n.waitClose();
    n.message(ok ? "Configurações da conta testadas com sucesso !" : "Teste de configurações de conta mal sucedido !");
    return ok;
}

// True means the row was written, even when folders could not be made; those are only reported. On
// false the form stays open with what was typed. Once the wait notice is open, each way out has to
// close it before showing its message.
bool SAVEPARAM(const std::string& branch, const NfeSettings& s) {
    auto& n = velq::notifier();
    const std::string b = nfeBranchOf(branch);
    const std::string root = utf8::trim(s.rootFolder);
    // Needed although the port field checks itself: that field accepts 0 while the mail server is
    // empty, and a server may be typed afterwards. The pair is then caught here.
    if (const RegisterProblem p = settingsProblem(s); !p.message.empty()) {
        n.message(p.message);
        return false;
    }
    n.waitOpen("Aguarde, gravando os dados...");
    auto yes = [](bool v) { return Value(std::string(v ? "S" : "N")); };
    // The passwords under the database's key, which every workstation of the database has; one
    // left empty keeps the stored value, and one still under this workstation's own key is
    // protected again with the database's. Done before the transaction: making the key's table
    // would end it.
    bool sealed = true;
    auto secret = [&sealed](const std::string& typed, const std::string& stored) {
        std::string plain = typed;
        if (plain.empty()) {
            const SharedSecret old = readSharedSecret(stored);
            // A value under a workstation's own key that cannot be opened here goes back
            // unchanged, as does one already under the database's key. Protecting the empty text
            // that was read instead would destroy the password.
            if (!old.local || !old.readable) return Value(stored);
            plain = old.plain;
        }
        const auto out = protectSharedSecret(plain);
        // On failure an empty value is returned, which must not reach the row. The flag is shared
        // by both calls, so one failure is enough to end the save before the transaction starts.
        if (!out) sealed = false;
        return Value(out.value_or(std::string()));
    };
    const Value proxyPassword = secret(s.typedProxyPassword, s.storedProxyPassword);
    const Value smtpPassword = secret(s.typedSmtpPassword, s.storedSmtpPassword);
    if (!sealed) {
        n.waitClose();
        n.message("Não foi possível gravar os dados!");
        return false;
    }
    DbfRecord h = DBFNEW("arq200", "c200fili_", b);
    ZTSTARTTRANSACTION();
    // The key column is set only for a new row; a row that was found already carries it.
    if (!h.lFound) ZTSETFIELD(h, "c200fili_", Value(b));
    ZTSETFIELD(h, "c200tppag_", Value(s.paymentType));
    ZTSETFIELD(h, "c200ppimp_", Value(s.printFormat));
    ZTSETFIELD(h, "c200tpemi_", Value(s.emissionType));
    ZTSETFIELD(h, "c200ambie_", Value(s.environment));
    ZTSETFIELD(h, "c200creg_", Value(s.regime));
    ZTSETFIELD(h, "c200csit_", Value(s.csosn));
    // the sign takes a place of its own: "-3.00" needs five characters
    ZTSETFIELD(h, "c200hutc_", Value(s.utcHours));
    ZTSETFIELD(h, "c200hvera_", yes(s.summerTime));
    // The row receives the path as nfeStoredRoot gives it, while MAKEFOLDERS below works on the
    // typed root. readNfeSettings does the reverse step when it puts cFolder_ in place of a
    // default root.
    ZTSETFIELD(h, "c200past_", Value(nfeStoredRoot(root)));
    ZTSETFIELD(h, "c200host_", Value(s.proxyHost));
    ZTSETFIELD(h, "c200usua_", Value(s.proxyUser));
    ZTSETFIELD(h, "c200pass_", proxyPassword);
    ZTSETFIELD(h, "c200smtpemit_", Value(s.sender));
    ZTSETFIELD(h, "c200smtpport_", Value(static_cast<double>(s.port)));
    ZTSETFIELD(h, "c200smtphost_", Value(s.smtpHost));
    ZTSETFIELD(h, "c200smtppssl_", yes(s.ssl));
    ZTSETFIELD(h, "c200smtpaute_", yes(s.authenticate));
    ZTSETFIELD(h, "c200smtpusua_", Value(s.smtpUser));
    ZTSETFIELD(h, "c200smtppass_", smtpPassword);
    ZTSETFIELD(h, "c200smtpptsl_", yes(s.tls));
    ZTSQLUPDATE(h);
    // The one result that decides whether the save succeeded; the calls before it are not checked
    // one by one. The record is closed right after, ahead of the test, so that both outcomes
    // release it.
    const bool written = ZTENDTRANSACTION();
    ENDDBF(h);
    if (!written) {
        n.waitClose();
        n.message("Não foi possível gravar os dados!");
        return false;
    }
    // the tree of a row that is on file; folders and files already there are left alone
    const FolderTree t = MAKEFOLDERS(root, b);
    n.waitClose();
    if (!t.rootMade) {
        n.message("Não foi possível criar a pasta raiz da NFe ! ");
        n.message("Configuração gravada, porém não foi criada a pasta raiz da NFe.! ");
        return true;
    }
    std::string text = "Dados gravados! ";
    // Each folder that failed adds a line to the same message: two failures give one notice of
    // three lines.
    for (const auto& p : t.notMade) text += std::string(kCrLf) + "Não foi possível criar a pasta " + p.string() + ".";
    n.message(text);
    return true;
}

}  // namespace fatlan19

// ---- the window ----

namespace {

// The state of one open form, shared by FATLAN19 and the callbacks of its controls. FATLAN19 holds
// the owning pointer until the window has closed.
struct SettingsForm {
    Window w;
    // The settings as read when the form opened. They are not changed while it is open: formValues
    // works on a copy, so repeated tests and refused saves start from the same values.
    NfeSettings s;
    Combo payment, print, emission, environment, regime, csosn;
    Get utc, proxyHost, proxyUser, proxyPassword, root, sender, port, smtpHost, smtpUser, smtpPassword;
    Check summer, ssl, auth, tls;
    // Set only by a successful Gravar; it becomes the result of FATLAN19.
    bool saved = false;
};

// The fields a refused save's problem names (the form lays out and writes every field itself).
const FormFields<SettingsForm>& settingsFields() {
    // The column names have to be those that settingsProblem and the port check put in a problem,
    // since a refusal is tied to its field by that name.
    static const FormFields<SettingsForm> t{
        "arq200", {}, velq::ui::place::label, {{"c200past_", &SettingsForm::root}, {"c200smtpport_", &SettingsForm::port}}};
    return t;
}

// Removes the blanks that padded added, so a field holding only blanks counts as empty.
std::string fieldText(const Get& g) { return utf8::trim(textOf(GETTEXT(g))); }

// The form's values over the row they were read from.
NfeSettings formValues(const SettingsForm& f) {
    // What the form does not show, such as the stored passwords, comes through from the copy. An
    // empty typed password means that nothing new was typed.
    NfeSettings s = f.s;
    s.paymentType = codeOf(GETTEXTCOMBO(f.payment));
    s.printFormat = codeOf(GETTEXTCOMBO(f.print));
    s.emissionType = codeOf(GETTEXTCOMBO(f.emission));
    s.environment = codeOf(GETTEXTCOMBO(f.environment));
    s.regime = codeOf(GETTEXTCOMBO(f.regime));
    // Cut by position, not by separator: the first three characters of the entry are the code that
    // is stored.
    s.csosn = utf8::left(GETTEXTCOMBO(f.csosn), 3);
    // The field may hold a number or text; text goes through parseNumber. The port below is
    // treated the same way.
    s.utcHours = GETTEXT(f.utc).isNumber() ? GETTEXT(f.utc).number() : velq::parseNumber(fieldText(f.utc));
    s.summerTime = LCHECKGET(f.summer);
    s.proxyHost = fieldText(f.proxyHost);
    s.proxyUser = fieldText(f.proxyUser);
    s.typedProxyPassword = fieldText(f.proxyPassword);
    s.rootFolder = fieldText(f.root);
    s.sender = fieldText(f.sender);
    s.port = static_cast<int>(GETTEXT(f.port).isNumber() ? GETTEXT(f.port).number() : velq::parseNumber(fieldText(f.port)));
    s.smtpHost = fieldText(f.smtpHost);
    s.ssl = LCHECKGET(f.ssl);
    s.authenticate = LCHECKGET(f.auth);
    s.tls = LCHECKGET(f.tls);
    s.smtpUser = fieldText(f.smtpUser);
    s.typedSmtpPassword = fieldText(f.smtpPassword);
    return s;
}

// Gives a text of exactly the width asked: with width 20, a text of 5 characters gains 15 blanks,
// and one of 25 keeps its first 20.
Value padded(const std::string& text, size_t width) { return Value(utf8::padRight(utf8::left(text, width), width)); }

void chooseFolder(SettingsForm& f) {
    const std::string chosen = CGETFOLDER("Selecionar Pasta", oSistema->cFolder_);
    // An empty answer means the chooser was cancelled; the folder already in the field stays.
    if (chosen.empty()) return;
    GETTEXT(f.root, padded(chosen, 60));
    GETREFRESH(f.root);
}

}  // namespace

// Returns true only when the settings were saved; the wizard takes this as its step's result.
// Closing with Fechar, or a failed read, gives false.
bool FATLAN19(const std::string& branch) {
    const std::string b = nfeBranchOf(branch);
    auto f = std::make_shared<SettingsForm>();
    f->s = readNfeSettings(b);
    if (f->s.unread) return false;   // a form of defaults would write them over the settings: the SQL layer said why
    const NfeSettings& s = f->s;
    Window w = WINDOWNEW(3, 8, 24, 78, "Configuração de Serviços");
    f->w = w;
    WFOLDERWINDOW(w, 0.6, 1, 16.3, 68.5, {"&Geral", "&Proxy/Pastas", "&Envio E-mail"});

    // The page its controls are placed on; p and e do the same for pages 2 and 3. Gravar and
    // Fechar pass 0 instead, as they serve all three pages.
    const int g = 1;
    const double lx = 24, fx = 200;
    label(w, 16, lx, " Tipo de Pagamento:", g);
    f->payment = combo(w, 16, fx, kPayment, "Tipo de pagamento da empresa.", g, 40);
    label(w, 46, lx, "Form. de Impressão:", g);
    f->print = combo(w, 46, fx, kPrint, "Formato de impressão do DANFE.", g, 40);
    label(w, 76, lx, "   Tipo de Emissão:", g);
    f->emission = combo(w, 76, fx, kEmission, "Tipo de emissão da NF-e.", g, 40);
    label(w, 106, lx, "  Tipo de Ambiente:", g);
    f->environment = combo(w, 106, fx, kEnvironment, "Ambiente de emissão da NF-e.", g, 40);
    label(w, 136, lx, " Cód. Reg. Tribut.:", g);
    f->regime = combo(w, 136, fx, kRegime, "Código de regime tributário da empresa.", g, 58);
    label(w, 166, lx, " Cód. Sit. Simples:", g);
    f->csosn = combo(w, 166, fx, csosnList(), "Código de situação da operação no Simples Nacional.", g, 58);
    label(w, 196, lx, "  Fuso Horário UTC:", g);
    f->utc = get(w, 196, fx, 3, "@K 99", "Selecione o fuso horário local em relação a hora mundial", g);
    f->summer = check(w, 230, lx, "Horário de verão ativado", "Se marcado, o sistema trabalhará com horário de verão.", g);

    const int p = 2;
    WBOXWINDOW(w, 0.8, 1, 6.5, 66, std::string("Configurações do Servidor Proxy"), p);
    label(w, 24, lx, "              Host:", p);
    f->proxyHost = get(w, 24, fx, 20, "@K", "Endereço do servidor proxy.", p);
    label(w, 54, lx, "           Usuário:", p);
    f->proxyUser = get(w, 54, fx, 20, "@K", "Usuário do servidor proxy.", p);
    label(w, 84, lx, "             Senha:", p);
    f->proxyPassword = get(w, 84, fx, 10, "@K", "Senha do servidor proxy (em branco mantém a senha gravada).", p);
    WBOXWINDOW(w, 7.2, 1, 10.6, 66, std::string("Pasta de Armazenamento Arquivos XML"), p);
    label(w, 150, lx, "Caminho Pasta Raiz:", p);
    f->root = get(w, 150, fx, 60, "@KS34", "Pasta raiz dos arquivos XML da NF-e.", p);
    // The callback holds the form weakly. The form owns the window and the window keeps its
    // callbacks, so a strong pointer would close a circle that is never released.
    WSBUTTONWINDOW(
        w, sbuttonRow(150), sbuttonCol(470),
        [fw = std::weak_ptr<SettingsForm>(f)] {
            if (auto f = fw.lock()) chooseFolder(*f);
        },
        "Selecionar a pasta raiz dos arquivos XML.", p, 1, 0, -1, -1, "search16");

    const int e = 3;
    label(w, 16, lx, "Emitente( E-mail ):", e);
    f->sender = get(w, 16, fx, 60, "@KS34", "Endereço de e-mail do emitente.", e);
    label(w, 46, lx, "             Porta:", e);
    f->port = get(w, 46, fx, 5, "@E 99999", "Porta( padrão 25 ).", e);
    // a port is refused where it is typed: the whole number, never cut to what a field takes; an
    // empty one is taken while no mail server is typed (the save asks for it once one is)
    GETACTION(f->port, [fw = std::weak_ptr<SettingsForm>(f)] {
        auto f = fw.lock();
        // Escape passes unchecked, so that a bad port cannot hold the user in the field when
        // leaving.
        if (!f || GETKEY(f->port) == velq::ui::vk::Escape) return true;
        const Value typed = GETTEXT(f->port);
        const double port = typed.isNumber() ? typed.number() : velq::parseNumber(fieldText(f->port));
        // 587 passes and 70000 is refused. 0, which an empty field gives, passes only while the
        // mail server is empty too.
        if (validMailPort(port) || (port == 0 && fieldText(f->smtpHost).empty())) return true;
        return REGISTERREFUSE({kMailPortRange, "c200smtpport_"}, *f, settingsFields());
    });
    label(w, 76, lx, " Servidor de Envio:", e);
    f->smtpHost = get(w, 76, fx, 60, "@KS34", "Servidor de envio de e-mail (SMTP).", e);
    f->ssl = check(w, 106, lx, "Protocolo de segurança SSL ativado", "Conexão segura (SSL) desde o início.", e);
    f->auth = check(w, 131, lx, "O servidor de e-mail requer autenticação", "O servidor pede usuário e senha.", e);
    f->tls = check(w, 156, lx, "Utilizar protocolo de autenticação TLS", "Passar a conexão para TLS (STARTTLS).", e);
    label(w, 186, lx, "   Nome de usuário:", e);
    f->smtpUser = get(w, 186, fx, 40, "@KS34", "Nome de usuário da conta de e-mail.", e);
    label(w, 216, lx, "             Senha:", e);
    f->smtpPassword = get(w, 216, fx, 20, "@K", "Senha da conta de e-mail (em branco mantém a senha gravada).", e);
    WBUTTONWINDOW(
        w, buttonRow(250), buttonCol(200), "Testar",
        [fw = std::weak_ptr<SettingsForm>(f)] {
            if (auto f = fw.lock()) fatlan19::TESTAREMAIL(formValues(*f));
        },
        "Testar as configurações da conta de e-mail.", e, false, "ok16");

    WBUTTONWINDOW(
        w, buttonRow(362), buttonCol(470), "Gravar",
        [fw = std::weak_ptr<SettingsForm>(f), b] {
            auto f = fw.lock();
            if (!f) return;
            // The same values go to the save and to settingsProblem after a refusal, so the field
            // named is the one the message spoke of. When the save failed at the passwords or in
            // the database, the problem is empty and names no field.
            const NfeSettings s = formValues(*f);
            if (fatlan19::SAVEPARAM(b, s)) {
                f->saved = true;
                ZTCLOSEWINDOW(f->w, true);
                return;
            }
            // a refused field: its page comes up and the keyboard goes into it
            FOCUSPROBLEMFIELD({settingsProblem(s)}, *f, settingsFields());
        },
        "Gravar as configurações.", 0, false, "ok16");
    WBUTTONWINDOW(
        w, buttonRow(362), buttonCol(565), "Fechar",
        [ww = std::weak_ptr<ZtWindow>(w)] {
            if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
        },
        "Retornar a janela anterior.", 0, false, "close16");

    // A branch without a row starts on "1", the second entry. Passing its empty code to entryOf
    // would choose the first entry, "0 - Pagamento à vista".
    COMBOSET(f->payment, entryOf(kPayment, s.found ? s.paymentType : "1"));
    COMBOSET(f->print, 1);
    COMBOSET(f->emission, entryOf(kEmission, s.emissionType));
    COMBOSET(f->environment, entryOf(kEnvironment, s.environment));
    COMBOSET(f->regime, entryOf(kRegime, s.regime));
    COMBOSET(f->csosn, entryOf(csosnList(), s.csosn));
    GETTEXT(f->utc, Value(s.utcHours));
    ZTSPINNERGET(f->utc, -5, -2, 1);
    CHECKSET(f->summer, s.summerTime);
    GETTEXT(f->proxyHost, padded(s.proxyHost, 20));
    GETTEXT(f->proxyUser, padded(s.proxyUser, 20));
    // The password fields start blank even when a password is stored, which keeps it off the
    // screen; left blank, they make SAVEPARAM keep the stored value.
    GETTEXT(f->proxyPassword, padded({}, 10));
    GETTEXT(f->root, padded(s.rootFolder, 60));
    GETTEXT(f->sender, padded(s.sender, 60));
    GETTEXT(f->port, Value(static_cast<double>(s.port)));
    GETTEXT(f->smtpHost, padded(s.smtpHost, 60));
    CHECKSET(f->ssl, s.ssl);
    CHECKSET(f->auth, s.authenticate);
    CHECKSET(f->tls, s.tls);
    GETTEXT(f->smtpUser, padded(s.smtpUser, 40));
    GETTEXT(f->smtpPassword, padded({}, 20));
    ZTWINDOWSTART(w, [fw = std::weak_ptr<SettingsForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        ZTGETCHANGEPICTURE(f->proxyPassword, "@K", true);
        ZTGETCHANGEPICTURE(f->smtpPassword, "@K", true);
        COMBOFOCUS(f->payment);
    });
    SHOW(w);
    ACTIVE(w);
    // Read after ACTIVE has returned, when the Gravar callback has had its chance to set it.
    return f->saved;
}

// ---- the folder chooser ----

namespace {
// The hook lives inside the function, so it is built at first use and can be set however early in
// the program's start.
std::function<std::string(const std::string& title, const std::string& start)>& folderHook() {
    static std::function<std::string(const std::string&, const std::string&)> hook;
    return hook;
}
}  // namespace

// Puts a function in place of the system's folder dialog. An empty function brings the dialog
// back, because CGETFOLDER tests the hook before calling it.
void setFolderDialogHook(std::function<std::string(const std::string& title, const std::string& start)> hook) {
    folderHook() = std::move(hook);
}

std::string CGETFOLDER(const std::string& title, const std::string& start) {
    if (folderHook()) return folderHook()(title, start);
    return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title), QString::fromStdString(start))
        .toStdString();
}

// Must run before the menu or the wizard looks these names up. The menu entries drop the result of
// the screen, while the wizard steps pass the company on and return whether the step was done.
void installNfeSettingsScreens() {
    menuScreens()["FATLAN19"] = [] { FATLAN19(); };
    menuScreens()["FATLAN20"] = [] { FATLAN20(); };
    menuScreens()["FATLAN16:1"] = [] { FATLAN16(1); };
    menuScreens()["FATLAN16:2"] = [] { FATLAN16(2); };
    menuScreens()["FATLAN16:3"] = [] { FATLAN16(3); };
    menuScreens()["FATLAN18"] = [] { FATLAN18(); };
    menuScreens()["FATLAN22"] = [] { FATLAN22(); };
    wizardSteps()["FATLAN19"] = [](const std::string& company) { return FATLAN19(company); };
    // no certificate chosen leaves the step undone: the wizard asks whether to stop or go round again
    wizardSteps()["FATLAN20"] = [](const std::string& company) { return FATLAN20(company); };
}
