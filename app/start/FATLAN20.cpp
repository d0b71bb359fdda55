/*
 * Lets the user choose the certificate that signs a branch's NF-e and stores its serial number for
 * that branch. FATLAN20 opens a modal list built from the certificate files in the store's folder.
 * The window's handlers share one Chooser, through which the picked serial gets back to FATLAN20
 * once the window has closed. Importing installs a new file into the store and rebuilds the list,
 * while the choice itself is written only after the window is gone, by STORECERTIFICATE in a
 * transaction of its own.
 */
#include "app/start/FATLAN20.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/utilities/TOOLS.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/certstore.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse.h"
#include "ui/browse_window.h"
#include "ui/filedialog.h"
#include "ui/window.h"

namespace fs = std::filesystem;
using velq::Value;
namespace utf8 = velq::utf8;

namespace {

const char* const kCrLf = "\r\n";

// A blank branch, spaces included, means the current one. The result is trimmed, so passing it
// through here again changes nothing.
std::string branchOf(const std::string& branch) {
    return utf8::trim(branch).empty() ? utf8::trim(oSistema->cFilial_) : utf8::trim(branch);
}

// "YYYY-MM-DD HH:MM:SS" as "dd/mm/yyyy hh:mm:ss".
std::string shownTime(const std::string& t) {
    // The last read takes 8 characters from offset 11, so 19 are needed; a shorter text is
    // returned as it came.
    if (t.size() < 19) return t;
    return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4) + " " + t.substr(11, 8);
}

// The extension is compared in lower case, so "LOJA.PFX" is accepted too.
bool isCertificateFile(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".pfx" || ext == ".p12";
}

// A password box whose field never shows what is typed; nullopt when cancelled.
std::optional<std::string> askPassword(const std::string& title, const std::string& prompt) {
    auto w = WINDOWNEW(10, 20, 11, 63, title);
    ZTNOTHINGTOKEEP(w);   // an answer: Cancelar is the answer no
    // Set by the Ok button alone, so closing the window in any other way counts as cancelled. The
    // handlers hold this variable and w by reference and so must not outlive this call.
    bool ok = false;
    WBOXWINDOW(w, 1, 1, 5.5, 50.5, "");
    WINDOWTEXT(w, 2, 6, Value(prompt), 0, "Courier New", 16);
    Get g = WGETWINDOW(w, 3, 6.5, 30, "@K", "Senha do arquivo do certificado.");
    GETTEXT(g, Value(std::string(40, ' ')));
    WBUTTONWINDOW(w, 5.6, 31.4, "Ok", [&] {
        ok = true;
        ZTCLOSEWINDOW(w);
    }, "Confirma a senha.", 0, false, "ok16");
    WBUTTONWINDOW(w, 5.6, 41.4, "Cancelar", [&] { ZTCLOSEWINDOW(w); }, "Cancela a importação.", 0, false, "close16");
    ZTWINDOWSTART(w, [g] {
        ZTGETCHANGEPICTURE(g, "@K", true);
        SGETFOCUS(g);
    });
    SHOW(w);
    ACTIVE(w);
    if (!ok) return std::nullopt;
    // Trimming removes the blanks the field was filled with. Ok on an untouched field therefore
    // gives an empty password, which the caller must tell apart from nullopt.
    return utf8::trim(GETTEXT(g).toString());
}

}  // namespace

namespace fatlan20 {

// Gives one row per certificate file, including those that can't be opened. Such a row has an
// empty serial and a problem text, and gridRow and pick recognise it by that empty serial.
std::vector<CertificateRow> LISTCERTIFICATES() {
    velq::loadOpenSslProviders();
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code overload, a folder that can't be opened gives an empty list instead of
    // an exception.
    for (auto& e : fs::directory_iterator(velq::CertStore::folder(), ec))
        if (e.is_regular_file() && isCertificateFile(e.path())) files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the rows in the same order each time the list
    // is rebuilt.
    std::sort(files.begin(), files.end());
    std::vector<CertificateRow> rows;
    for (const auto& f : files) {
        CertificateRow r;
        r.file = f.filename().string();
        auto pass = velq::CertStore::password(f);
        if (!pass) {
            r.problem = "Senha do certificado inválida: " + r.file;
            rows.push_back(r);
            continue;
        }
        std::string error;
        bool badPassword = false;
        auto cert = velq::loadPkcs12(f, *pass, &error, &badPassword);
        if (!cert) {
            r.problem = badPassword ? std::string("A senha gravada não abre o arquivo.")
                                    : "O arquivo não pôde ser aberto: " + error;
            rows.push_back(r);
            continue;
        }
        r.serial = cert->serialNumber();
        r.name = cert->simpleName();
        r.issuer = cert->issuerName();
        r.validity = shownTime(cert->validFrom()) + " até " + shownTime(cert->validTo());
        // The serial is already set here, so an expired or not yet valid certificate carries a
        // warning but can still be chosen.
        if (cert->expired()) r.problem = "Certificado vencido.";
        else if (cert->notYetValid()) r.problem = "Certificado ainda não válido.";
        rows.push_back(r);
    }
    return rows;
}

// Returns an empty text when the store has no certificate with this serial; STORECERTIFICATE then
// shows no memo.
std::string CERTIFICATEDATA(const std::string& serial) {
    auto cert = velq::CertStore::findBySerial(serial);
    if (!cert) return {};
    const std::vector<std::string> parts = {
        "Número de Série: " + cert->serialNumber(),
        "Emissor: " + cert->issuerName(),
        "Nome: " + cert->subjectName(),
        "ID: " + cert->thumbprint(),
        "Versão: " + std::to_string(cert->version()),
        "Válido de " + shownTime(cert->validFrom()) + " até " + shownTime(cert->validTo()),
        std::string("Possui chave privada: ") + (cert->hasPrivateKey() ? "Sim" : "Não"),
    };
    // every comma-separated part of the names on a line of its own
    std::string text = std::string("Dados do certificado selecionado:") + kCrLf + kCrLf;
    // "Emissor: CN=X, O=Y" becomes the lines "Emissor: CN=X" and "O=Y". The piece after the last
    // comma, or the whole part when it has none, is added before the loop ends.
    for (const auto& p : parts) {
        size_t from = 0;
        while (true) {
            const size_t comma = p.find(',', from);
            text += utf8::trim(p.substr(from, comma == std::string::npos ? std::string::npos : comma - from)) + kCrLf;
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return text;
}

// True means the serial was written. The memo and the expiry check come after the transaction has
// ended, so they neither keep it open while the user reads nor alter the result.
bool STORECERTIFICATE(const std::string& branch, const std::string& serial) {
    auto& n = velq::notifier();
    const std::string s = utf8::trim(serial);
    if (s.empty()) return false;
    ZTSTARTTRANSACTION();
    ZTGRAVACERTIFICADONFE(branchOf(branch), s);
    if (!ZTENDTRANSACTION()) {
        n.message("Não foi possível gravar o certificado selecionado!");
        return false;
    }
    const std::string data = CERTIFICATEDATA(s);
    if (!data.empty()) n.memo(data, "Dados do Certificado");
    CHECKVENCIMENTOCERTIFICADO(s);
    return true;
}

}  // namespace fatlan20

namespace {

struct Chooser {
    Window w;
    Browse grid;
    // In the same order as the grid's lines: grid line n is rows[n - 1].
    std::vector<fatlan20::CertificateRow> rows;
    // Stays empty until pick accepts a row; FATLAN20 takes empty as nothing selected.
    std::string chosen;
    std::string why;   // the reason nothing was chosen
};

// A file without a serial shows its name in the first column and its problem in the issuer column.
// Otherwise a problem follows the certificate's name in brackets.
Value gridRow(const fatlan20::CertificateRow& r) {
    if (r.serial.empty())
        return Value::array({Value(r.file), Value(std::string("-")), Value(r.problem), Value(std::string())});
    return Value::array({Value(r.serial), Value(r.name + (r.problem.empty() ? "" : " (" + r.problem + ")")), Value(r.issuer),
                         Value(r.validity)});
}

// Column widths that show every listed text whole (a serial runs to 40 digits, a validity to 43
// characters), never narrower than the headings need; the grid's fixed-pitch font is 12 px high,
// 7.2 px a character.
std::vector<int> columnWidths(const std::vector<fatlan20::CertificateRow>& rows) {
    // A 40-digit serial needs 40 * 7.2 + 12 = 300 px, which replaces the minimum of 150; a
    // 43-character validity needs 309 + 12 = 321 instead of 280.
    std::vector<int> widths = {150, 260, 300, 280};
    for (const auto& r : rows) {
        const Value row = gridRow(r);
        for (size_t i = 0; i < widths.size(); ++i)
            widths[i] = std::max(widths[i], static_cast<int>(static_cast<double>(utf8::length(row[i].toString())) * 7.2) + 12);
    }
    return widths;
}

void fill(Chooser& c) {
    c.rows = fatlan20::LISTCERTIFICATES();
    BROALLDELETE(c.grid);
    // An empty list still gets one blank grid line. c.rows stays empty, so pick refuses that line.
    if (c.rows.empty()) BROEDIT(c.grid, Value::array({Value(std::string()), Value(std::string()), Value(std::string()),
                                                      Value(std::string())}));
    for (const auto& r : c.rows) BROEDIT(c.grid, gridRow(r));
    BROSETSIZEHEADERS(c.grid, columnWidths(c.rows));
    // The first fill runs before the grid is put in the window, so the control may not exist yet;
    // a refill after an import must resize and redraw it.
    if (c.grid->oBrowse) {
        c.grid->oBrowse->setColSizes(columnWidths(c.rows));
        BROREFRESHNOW(c.grid);
    }
}

void importFile(Chooser& c) {
    auto& n = velq::notifier();
    const std::string file = CGETFILE("Certificados A1|*.pfx|Certificados A1|*.p12", "Importar certificado");
    if (file.empty()) return;
    auto pass = askPassword("Importar certificado", "Senha do certificado:");
    if (!pass) return;
    std::string error;
    // The file's name without its extension is passed as the name to install under: "loja.pfx"
    // gives "loja". Cancelling either dialog, or a failed install, leaves the list as it was.
    if (!velq::CertStore::install(file, *pass, fs::path(file).stem().string(), &error)) {
        n.message("Não foi possível importar o certificado: " + error);
        return;
    }
    fill(c);
}

void pick(Chooser& c) {
    const int at = GETBROATUAL(c.grid);
    // Grid lines count from 1. With no rows, the blank line is at 1 while the size is 0, so it
    // ends here with the window still open.
    if (at < 1 || static_cast<size_t>(at) > c.rows.size()) {
        c.why = "Nenhum certificado na pasta de certificados.";
        return;
    }
    const auto& r = c.rows[static_cast<size_t>(at - 1)];
    if (r.serial.empty()) {
        velq::notifier().message(r.problem);
        return;
    }
    // Must be copied before the window closes, because FATLAN20 reads it as soon as ACTIVE
    // returns.
    c.chosen = r.serial;
    ZTCLOSEWINDOW(c.w);
}

}  // namespace

bool FATLAN20(const std::string& branch) {
    auto& n = velq::notifier();
    const std::string b = branchOf(branch);
    // The settings row is looked up only when the caller named no branch; a named branch goes
    // straight to the list.
    const ZtFound settings = utf8::trim(branch).empty() ? SEARCHOK("arq200", "c200fili_", Value(b)) : ZtFound::yes;
    if (settings == ZtFound::unread) return false;   // not read is not "not found": the SQL layer said why
    if (settings == ZtFound::no) {
        n.message(std::string("Configurações de ambiente da nota fiscal eletrônica não ") + kCrLf + "encontradas ! " + kCrLf +
                  "Favor providenciar as devidas configurações ou contate o suporte.");
        return false;
    }
    auto c = std::make_shared<Chooser>();
    c->why = "Nenhum certificado selecionado.";
    Window w = WINDOWNEW(4, 6, 24, 94, "Selecionar certificado digital");
    ZTNOTHINGTOKEEP(w);   // a list to choose from
    c->w = w;
    // the grid, its scroll bars included, ends clear of the window's right edge and above the buttons,
    // which end in line with it
    c->grid = BROWSECLASSNEW(8, 8, 358, 837, "Selecione o certificado e clique em Selecionar.", true);
    BROCOLUMN(c->grid, std::vector<BrowseShortColumn>{{"Número de Série", "", 0, {}},
                                                      {"Nome", "", 0, {}},
                                                      {"Emissor", "", 0, {}},
                                                      {"Validade", "", 0, {}}});
    BRONOEDIT(c->grid);
    BRONOCELLSTYLE(c->grid);
    fill(*c);
    // The handlers keep a weak pointer because the Chooser itself holds the window and the grid; a
    // shared one stored in them could form a cycle that is never freed.
    std::weak_ptr<Chooser> wc = c;
    BROHOTKEY(c->grid, 13, [wc] {
        if (auto c = wc.lock()) pick(*c);
    });
    WBROWSECLASS(w, c->grid);
    WBUTTONWINDOW(w, 20, 58.6, "Selecionar", [wc] {
        if (auto c = wc.lock()) pick(*c);
    }, "Usar o certificado selecionado para assinar as NF-e.", 0, false, "ok16");
    WBUTTONWINDOW(w, 20, 68.6, "Importar", [wc] {
        if (auto c = wc.lock()) importFile(*c);
    }, "Importar um arquivo de certificado A1 (.pfx).", 0, false, "search16");
    WBUTTONWINDOW(w, 20, 78.6, "Fechar", [wc] {
        if (auto c = wc.lock()) ZTCLOSEWINDOW(c->w);
    }, "Retornar a janela anterior.", 0, false, "close16");
    SHOW(w);
    ACTIVE(w);
    // Reached however the window was closed. Without a choice nothing is written, and the message
    // gives the last reason recorded in why.
    if (c->chosen.empty()) {
        n.message(std::string("Não foi selecionado nenhum certificado!") + kCrLf + "Mensagem: " + c->why);
        return false;
    }
    return fatlan20::STORECERTIFICATE(b, c->chosen);
}
