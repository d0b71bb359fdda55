/*
 * Gathers the XML files of a period's invoices into one zip, and mails single invoices to their
 * customers with the XML and a DANFE in PDF. Both jobs start from the branch's settings row, whose
 * root folder leads through branchXmlFolder to the files. Trouble with one invoice goes into a
 * text log and the run goes on, while trouble with the settings or the connection ends it first
 * with a message. The archive returns its log; the mail keeps it for lastMailLog. The rest of the
 * program reaches the mail step and the window through what installNfeDelivery registers.
 */
#include "app/nfe/FATLAN27.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <QApplication>
#include <QFileDialog>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>

#include <minizip/zip.h>

#include "app/utilities/NFEBRANCH.h"
#include "app/utilities/STEPS.h"
#include "app/utilities/TOOLS.h"
#include "data/mail.h"
#include "data/sharedkey.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtImpDanfe.h"
#include "nfe/nfe_ws.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/secret.h"
#include "platform/utf8.h"
#include "print/pdf.h"
#include "print/printer.h"
#include "ui/panel.h"
#include "ui/window.h"

namespace fs = std::filesystem;
using velq::Date;
using velq::Value;
using velq::nfe::isAccessKey;
using velq::sql::q;
namespace utf8 = velq::utf8;

namespace {

std::string crlf() { return "\r\n"; }

// A text from the database as a log line may show it: control characters as "?".
std::string printable(std::string s) {
    // Without the cast, where char is signed, the bytes of an accented UTF-8 letter would be
    // negative, fall below 0x20 and turn into "?".
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return s;
}

}  // namespace

// An empty root gives an empty path, not a relative one, and the callers test for that before they
// use it. "Xml" and the branch are the last two levels, which archiveXmlPeriod relies on when it
// steps back to the root.
fs::path branchXmlFolder(const std::string& root, const std::string& branch) {
    const std::string r = utf8::trim(root);
    if (r.empty()) return {};
    return nfeXmlRoot(r) / "Xml" / utf8::trim(branch);
}

// ---- the zip ----

namespace {

// The archive at the name given (the library writes only to a name); false with why.
bool zipAt(const std::string& made, const std::vector<fs::path>& files, const std::function<void(size_t)>& progress,
           std::string& why) {
    // Once the archive is open, every path below leads to zipClose, a failed file included. The
    // first failure sets why and ends the loop.
    zipFile zf = zipOpen64(made.c_str(), APPEND_STATUS_CREATE);
    if (!zf) {
        why = "não foi possível criar o arquivo compactado";
        return false;
    }
    bool ok = true;
    size_t done = 0;
    // Files pass through this 64 KiB buffer piece by piece, so their size does not weigh on
    // memory.
    std::vector<char> buffer(1 << 16);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            ok = false;
            why = "não foi possível ler " + file.string();
            break;
        }
        zip_fileinfo info{};
        struct stat st{};
        // The entry keeps the file's own modification time; if stat fails the date stays zero and
        // the file is archived all the same. minizip counts months from 0 as tm does, so only the
        // year is shifted: 126 becomes 2026.
        if (::stat(file.c_str(), &st) == 0) {
            std::tm tm{};
            localtime_r(&st.st_mtime, &tm);
            info.tmz_date = {static_cast<uInt>(tm.tm_sec), static_cast<uInt>(tm.tm_min), static_cast<uInt>(tm.tm_hour),
                             static_cast<uInt>(tm.tm_mday), static_cast<uInt>(tm.tm_mon), static_cast<uInt>(tm.tm_year + 1900)};
        }
        const std::string name = file.filename().string();   // flat: no folders in the archive
        // Level 9 is the strongest compression, and the closing 1 asks for zip64 fields, which an
        // entry above 4 GiB needs.
        if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1) != ZIP_OK) {
            ok = false;
            why = "não foi possível incluir " + name;
            break;
        }
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read usually comes up short and sets the stream's fail state, yet its bytes
            // still count. A file of 100000 bytes gives 65536 and then 34464, written before the
            // loop's condition is tested again.
            const auto got = in.gcount();
            if (got > 0 && zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(got)) != ZIP_OK) {
                ok = false;
                why = "não foi possível gravar " + name;
            }
        }
        // Reaching the end also ends the loop, but only bad() tells of a real read error; without
        // this test a truncated entry would pass as complete.
        if (ok && in.bad()) {
            ok = false;
            why = "não foi possível ler " + file.string();
        }
        // The entry is closed even after a failed write; testing ok last keeps the first reason
        // from being overwritten.
        if (zipCloseFileInZip(zf) != ZIP_OK && ok) {
            ok = false;
            why = "não foi possível fechar " + name;
        }
        if (!ok) break;
        ++done;
        if (progress) progress(done);
    }
    // Closing writes the archive's central directory, without which it cannot be opened normally,
    // so a failure here fails the whole zip even when every file went in.
    if (zipClose(zf, nullptr) != ZIP_OK && ok) {
        ok = false;
        why = "não foi possível fechar o arquivo compactado";
    }
    return ok;
}

}  // namespace

bool writeFlatZip(const fs::path& target, const std::vector<fs::path>& files, const std::function<void(size_t)>& progress,
                  std::string* error) {
    // the program's writer gives the library a name of its own and puts the finished archive in place
    std::string why, cause;
    if (velq::writeThroughLibrary(target, [&](const std::string& made) { return zipAt(made, files, progress, why); }, {},
                                  &cause))
        return true;
    // why is set by zipAt. When it is empty the library did its part and the failure is the
    // writer's, told in cause.
    if (error) *error = why.empty() ? cause : why;
    return false;
}

// ---- the archive ----

namespace {

// Empty until setArchiveSaveDialog fills it, and while it is empty askArchiveName opens the Qt
// dialog.
ArchiveSaveDialog& saveDialog() {
    static ArchiveSaveDialog d;
    return d;
}

std::string askArchiveName(const std::string& proposed) {
    if (saveDialog()) return saveDialog()(proposed);
    const QString name = QFileDialog::getSaveFileName(QApplication::activeWindow(),
                                                      QStringLiteral("Selecione a Pasta Gravar o Arquivo Compactado"),
                                                      QString::fromStdString(proposed), QStringLiteral("*.zip"));
    // A cancelled dialog yields a null QString, which becomes the empty string the caller takes as
    // a cancel.
    return name.toStdString();
}

// The branch's NF-e settings: null when it has none, or when they could not be read (unread set:
// the SQL layer said why, and nothing is told as "not found").
std::unique_ptr<ZtSqlData> settingsRow(bool& unread) {
    auto d = ZtSqlData::New("SELECT c200past_, c200smtpemit_, c200smtpport_, c200smtphost_, c200smtppssl_, "
                            "c200smtpaute_, c200smtpusua_, c200smtppass_ FROM arq200 WHERE c200fili_ = " +
                            q(oSistema->cFilial_), 1);
    // Callers look at unread before the pointer: a null alone is taken as a branch without
    // settings.
    unread = d->failed();
    if (d->nRecords == 0) return nullptr;
    return d;
}

}  // namespace

// Hands back the dialog it replaces, so a caller can restore it afterwards; an empty one brings
// the Qt dialog back.
ArchiveSaveDialog setArchiveSaveDialog(ArchiveSaveDialog dialog) {
    ArchiveSaveDialog old = std::move(saveDialog());
    saveDialog() = std::move(dialog);
    return old;
}

// Returns the log once the files were looked for, even when no zip came out of it, so a value does
// not mean that an archive exists. nullopt means it stopped earlier, on a failed read, a refusal
// or a cancelled dialog.
std::optional<std::string> archiveXmlPeriod(const Date& from, const Date& to) {
    auto& n = velq::notifier();
    bool unread = false;
    auto settings = settingsRow(unread);
    if (unread) return std::nullopt;
    const fs::path branch = settings ? branchXmlFolder(settings->Fld("c200past_").toString(), oSistema->cFilial_) : fs::path();
    std::error_code ec;
    // Two steps up take off the branch and "Xml", leaving the folder nfeXmlRoot gave. Only that
    // root has to exist here; a missing branch folder shows up later as files not found. The ec
    // overload reports a failure as false and does not throw.
    if (branch.empty() || !fs::is_directory(branch.parent_path().parent_path(), ec)) {
        n.message("Pasta raiz da NFe não encontrada ! ");
        return std::nullopt;
    }
    const fs::path source = branch / "Emitidas";
    if (from.empty() || to.empty() || from > to) {
        n.message("É necessário informar as datas corretamente!.");
        return std::nullopt;
    }
    // both dates are set: checked above
    const std::string period = " AND c201emis_ BETWEEN " + q(from.toYMD()) + " AND " + q(to.toYMD());
    // BETWEEN takes in both end dates. The order by series and number is also the order of the
    // files in the zip and of the lines in the log.
    auto rows = ZtSqlData::New("SELECT c201chav_, c201canc_ FROM arq201 WHERE c201fili_ = " + q(oSistema->cFilial_) +
                               period + " ORDER BY c201seri_, c201nota_");
    if (rows->failed()) return std::nullopt;
    if (rows->nRecords == 0) {
        n.message("Não foram encontradas notas processadas no período ! ");
        return std::nullopt;
    }
    const Date today = oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_;
    std::string now;
    {
        const std::time_t t = std::time(nullptr);
        std::tm tm{};
        localtime_r(&t, &tm);
        // Six digits and the closing null: 14:07:09 gives "140709". The day in the name is the
        // program's date, while the time comes from the machine's clock.
        char hms[8];
        std::snprintf(hms, sizeof hms, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        now = hms;
    }
    const fs::path proposed =
        fs::path(GETFOLDERMYDOCUMENTS()) / (utf8::trim(oSistema->cFilial_) + "_Xml_Compactados_" + today.toYMD() + now + ".zip");
    std::string chosen = askArchiveName(proposed.string());
    // a cancelled dialog ends the archive here, quietly
    if (chosen.empty()) return std::nullopt;
    // An extension the user typed is kept, whatever it is; a size below 2 means there is none, or
    // a bare dot.
    if (fs::path(chosen).extension().string().size() < 2) chosen += ".zip";

    n.waitOpen("Aguarde, reunindo os arquivos...");
    std::string log;
    std::vector<fs::path> files;
    // Two passes over the same rows, authorised first and cancelled second. Each row belongs to
    // one pass, so a cancelled invoice contributes its "-can" file and not its "-nfe" one.
    for (const char* kind : {"nfe", "can"}) {
        const bool cancelled = std::string(kind) == "can";
        bool any = false;
        for (rows->GoTop(); !rows->Eof(); rows->Skip()) {
            if ((utf8::trim(rows->Fld("c201canc_").toString()) == "S") != cancelled) continue;
            any = true;
            const std::string key = utf8::trim(rows->Fld("c201chav_").toString());
            const fs::path file = source / (key + "-" + kind + ".xml");
            // The key comes from the database and becomes part of a path, so its form is tested
            // before the disk is looked at. A malformed key is logged like a missing file.
            if (!isAccessKey(key) || !fs::is_regular_file(file, ec))
                log += "Xml não encontrado: " + (isAccessKey(key) ? file.string() : (source / (key + "-" + kind + ".xml")).string()) + crlf();
            else
                files.push_back(file);
        }
        // any counts rows, not files: invoices whose files are missing get their own lines and not
        // this one.
        if (!any)
            log += cancelled ? "Não foram encontradas notas canceladas no período." + crlf()
                             : "Não foram encontradas notas autorizadas no período." + crlf();
    }
    n.waitClose();
    // With no file found no zip is created, and the log alone tells why.
    if (!files.empty()) {
        Progress p = WPROGRESSWINDOW("Aguarde, compactando arquivos...", static_cast<int>(files.size()));
        std::string why;
        const bool ok = writeFlatZip(chosen, files, [&](size_t done) { WPROGRESSREFRESH(p, std::nullopt, static_cast<int>(done)); }, &why);
        WPROGRESSCLOSE(p);
        log += ok ? "Arquivo: " + chosen + " gerado com sucesso ! " + crlf() : "Não foi possivel gerar o arquivo: " + chosen + crlf();
    }
    n.memo(log, "Compactação de Xmls");
    return log;
}

void FATLAN27() {
    // Both proposed dates derive from the day 28 days back. On 10 March 2026 that is 10 February,
    // but on 30 March it is 2 March, so late in a month the base falls in the current one.
    const Date base = (oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_) - 28;
    Window w = WINDOWNEW(0, 0, 9, 40, "Compactar Arquivos Xml");
    ZTNOTHINGTOKEEP(w);   // the period to archive
    WINDOWTEXT(w, 1.2, 2, Value("   Data Inicial:"), 0, "Courier New", 14);
    Get from = WGETWINDOW(w, 1.1, 20, 10, "@K 99/99/9999", "Informe a data inicial.");
    GETTEXT(from, Value(PRIDIAMES(base)));
    WINDOWTEXT(w, 2.7, 2, Value("     Data Final:"), 0, "Courier New", 14);
    Get to = WGETWINDOW(w, 2.5, 20, 10, "@K 99/99/9999", "Informe a data final.");
    GETTEXT(to, Value(ULTDIAMES(base)));
    // A new start date replaces the end date, even one typed by hand, so a different end has to be
    // entered after the start. An empty start leaves the end alone.
    GETACTION(from, [from, to] {
        const Date d = GETTEXT(from).date();
        if (!d.empty()) {
            GETTEXT(to, Value(ULTDIAMES(d)));
            GETREFRESH(to);
        }
        return true;
    });
    // The returned log is dropped here because archiveXmlPeriod has already shown it.
    WBUTTONWINDOW(
        w, 5.5, 12, "Ok", [from, to] { archiveXmlPeriod(GETTEXT(from).date(), GETTEXT(to).date()); },
        "Compactar os arquivos do período.", 0, false, "ok16");
    // The action holds the window weakly, so the button does not keep it alive, and it does
    // nothing once the window is gone.
    WBUTTONWINDOW(w, 5.5, 24, "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Fechar a janela.", 0, false, "close16");
    ZTWINDOWSTART(w, [from] { SGETFOCUS(from); });
    SHOW(w);
    ACTIVE(w);
}

// ---- the mail ----

bool usableMailAddress(const std::string& address) {
    // A check of form only; nothing is looked up. Exactly one "@" with something on both sides is
    // required, so a field holding two addresses fails at the count. Blanks, brackets, separators,
    // quotes and control characters are refused because they could change how a mail header is
    // read; a name written before the address fails for that reason too.
    const std::string a = utf8::trim(address);
    if (a.empty() || std::count(a.begin(), a.end(), '@') != 1) return false;
    if (a.front() == '@' || a.back() == '@') return false;
    for (unsigned char c : a)
        if (c < 0x20 || c == 0x7f || c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"') return false;
    return true;
}

// Hands the drawn pages back as a device that the caller has to finish with End(). Despite the
// parameter's name, ZTENVIAREMAILNFE passes the authorised XML whenever it is there.
std::shared_ptr<ZT_TPrinter> GERAPRINTNOPREV(const std::string& unsignedFile, const std::string& logo,
                                             const std::string& protocol, const std::string& received) {
    return ZTPRINTNFEDANFE(ZTDANFEXMLFILE(unsignedFile), false, logo, "Danfe", {}, protocol, received, {}, false, {}, 2,
                           "10", true, false, false);
}

namespace {

// Holds the log of the latest mail run. ZTENVIAREMAILNFE clears it on entry, so a run refused
// early leaves it empty and not with the lines of the run before.
std::string& mailLog() {
    static std::string log;
    return log;
}

// The internet test of the mail: a TCP connect to the server within the connect time-out.
bool reachable(const std::string& host, int port, int seconds) {
    // The zeroed hints leave the address family open, so IPv4 and IPv6 addresses are both tried.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return false;
    bool ok = false;
    // Goes through the host's addresses until one connects. The time-out counts per address: with
    // 10 seconds, three silent addresses take about 30.
    for (addrinfo* a = res; a && !ok; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            // A non-blocking connect normally reports EINPROGRESS, and poll then does the waiting
            // with a limit that a blocking connect would not have.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, seconds * 1000) == 1) {
                // The socket also becomes writable when the connection was refused, so SO_ERROR
                // has to tell success from failure.
                int err = 0;
                socklen_t len = sizeof err;
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        close(fd);
    }
    freeaddrinfo(res);
    return ok;
}

// The copies are secondary: a failed read or a bad address is logged, and the invoice still goes
// to the customer's main address.
std::vector<std::string> copiesOf(const std::string& customer, std::string& log, const std::string& number) {
    std::vector<std::string> out;
    auto d = ZtSqlData::New("SELECT c269email_ FROM arq269 WHERE c269fili_ = " + q(oSistema->cFilial_) +
                            " AND c269codi_ = " + q(customer) + " ORDER BY c269item_");
    if (d->failed()) log += "Não foi possível ler os endereços de cópia da NFe " + number + "; as cópias não foram enviadas." + crlf();
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        const std::string a = utf8::trim(d->Fld("c269email_").toString());
        if (a.empty()) continue;
        if (usableMailAddress(a)) out.push_back(a);
        else log += "Cópia da NFe " + number + " não enviada: endereço inválido (" + printable(a) + ")." + crlf();
    }
    return out;
}

}  // namespace

const std::string& lastMailLog() { return mailLog(); }

// True means the run went through all the entries, not that every mail left; what became of each
// is in the log. False means it stopped before the first entry.
bool ZTENVIAREMAILNFE(const std::vector<NfeMailEntry>& entries) {
    auto& n = velq::notifier();
    mailLog().clear();
    bool unread = false;
    auto settings = settingsRow(unread);
    if (unread) return false;
    if (!settings) {
        n.message("Configurações de ambiente da nota fiscal eletrônica não encontradas ! " + crlf() +
                  "Favor providenciar as devidas configurações ou contate o suporte.");
        return false;
    }
    const std::string host = utf8::trim(settings->Fld("c200smtphost_").toString());
    const int port = static_cast<int>(settings->Fld("c200smtpport_").number());
    const std::string sender = utf8::trim(settings->Fld("c200smtpemit_").toString());
    const std::string user = utf8::trim(settings->Fld("c200smtpusua_").toString());
    const std::string stored = utf8::trim(settings->Fld("c200smtppass_").toString());
    const SharedSecret secret = readSharedSecret(stored);
    // Tested ahead of the list of missing fields, so a password this station cannot read is not
    // reported as one never filled in.
    if (!secret.readable) {
        n.message(kSecretFromOtherStation);
        return false;
    }
    const std::string password = secret.plain;
    const bool ssl = utf8::trim(settings->Fld("c200smtppssl_").toString()) == "S";
    const bool auth = utf8::trim(settings->Fld("c200smtpaute_").toString()) == "S";
    const fs::path branch = branchXmlFolder(settings->Fld("c200past_").toString(), oSistema->cFilial_);

    // an account not filled in is no connection failure: the user is told what to fill in, and where
    std::vector<std::string> missing;
    // User and password are asked for only when the account authenticates; sender and server are
    // needed in either case.
    if (sender.empty()) missing.push_back("o e-mail do emitente");
    if (host.empty()) missing.push_back("o servidor de envio");
    if (auth && user.empty()) missing.push_back("o nome de usuário");
    if (auth && password.empty()) missing.push_back("a senha");
    if (!missing.empty()) {
        std::string list;
        // Commas between the items and " e " before the last: "o servidor de envio, o nome de
        // usuário e a senha".
        for (size_t i = 0; i < missing.size(); ++i)
            list += (i == 0 ? "" : i + 1 == missing.size() ? " e " : ", ") + missing[i];
        n.message("A conta de e-mail da NFe não está preenchida: falta informar " + list + "." + crlf() +
                  "Preencha a página \"Envio E-mail\" de \"Configuração de Serviços\" (Cadastros → Ambiente da NFe).");
        return false;
    }
    Progress p = WPROGRESSWINDOW("Aguarde,...", static_cast<int>(entries.size()));
    // Tried once for the whole run, so a dead connection gives one message and not a failure per
    // invoice. An unset port is tested as 25.
    if (!reachable(host, port > 0 ? port : 25, 10)) {
        WPROGRESSCLOSE(p);
        n.message("Não foi possível estabelecer conexão com a internet." + crlf() +
                  "Verifique sua conexão com a internet e tente novamente.");
        return false;
    }
    const std::string logo = utf8::trim(ZTGETEMPRESAPAR("c000dir1_").toString());
    std::string log;
    int at = 0;
    for (const auto& e : entries) {
        WPROGRESSREFRESH(p, "Preparando arquivos e enviando NFe " + e.number, ++at);
        // A failed check clears this flag but does not leave the loop, so one run logs everything
        // an invoice lacks.
        bool sendable = true;
        const auto toRead = PSQ("arq040", "c040codi_", Value(e.customer), "c040emailxml_", Value(""), true, oSistema->cFilial_);
        const auto nameRead = PSQ("arq040", "c040codi_", Value(e.customer), "c040nome_", Value(""), true, oSistema->cFilial_);
        const std::string to = toRead ? utf8::trim(toRead->toString()) : std::string();
        const std::string name = nameRead ? utf8::trim(nameRead->toString()) : std::string();
        if (!toRead || !nameRead) {
            // a customer that could not be read has no address to tell of: the NF-e waits for another try
            log += "Não foi possível ler o cadastro do cliente da NFe " + e.number + "; ela não foi enviada." + crlf();
            sendable = false;
        } else if (!usableMailAddress(to)) {
            // an address with a control character or not one address counts as none
            log += "Cliente da NFe " + e.number + " não há e-mail cadastrado." + crlf();
            sendable = false;
        }
        const std::string key = utf8::trim(e.key);
        std::vector<std::string> attachments;
        std::error_code ec;
        const fs::path xml = branch / "Emitidas" / (key + "-nfe.xml");
        // The key's form is tested first since it is part of the path. An empty branch would make
        // the path relative to the working folder.
        if (isAccessKey(key) && !branch.empty() && fs::is_regular_file(xml, ec)) {
            attachments.push_back(xml.string());
        } else {
            log += "Não foi encontrado arquivo Xml da NFe " + e.number + "." + crlf();
            sendable = false;
        }
        const fs::path pdf = branch / "Pdf" / ("NFe-" + e.number + ".Pdf");
        bool pdfMade = false;
        if (isAccessKey(key) && !branch.empty()) {
            // the authorised document carries its protocol with the authorisation's own date and
            // time, which the DANFE prints; the unsigned copy is drawn when it is missing
            const fs::path source = fs::is_regular_file(xml, ec) ? xml : branch / "Danfe" / (key + ".xml");
            if (fs::is_regular_file(source, ec)) {
                auto device = GERAPRINTNOPREV(source.string(), logo, e.protocol, e.received);
                // A device without pages makes no PDF. End() is called whether or not the saving
                // succeeded.
                if (device && !device->aMeta.empty()) pdfMade = ZT_FWSAVEPREVIEWTOPDF(*device, pdf.string()).has_value();
                if (device) device->End();
            }
        }
        // pdfMade is required beside the file itself, otherwise a PDF left by an earlier run under
        // the same number would be attached.
        if (pdfMade && fs::is_regular_file(pdf, ec)) {
            attachments.push_back(pdf.string());
        } else {
            // The address may have failed its own check above and still arrive here, hence
            // printable.
            log += "Falha ao gerar arquivo pdf para envio da NFe " + e.number + " para " + printable(to) +
                   "." + crlf();
            sendable = false;
        }
        // The copy addresses are read only from here on, so an invoice that stays behind logs
        // nothing about them.
        if (!sendable) continue;
        const std::vector<std::string> cc = copiesOf(e.customer, log, e.number);
        const std::string body = "Prezado Cliente:" + crlf() + crlf() + name + crlf() + crlf() +
                                 "Para suas devidas providencias, segue em anexo os arquivos digitais padrão XML e PDF, "
                                 "representando a nossa Nota Fiscal Eletrônica com as seguintes características: " +
                                 crlf() + crlf() + "Número: " + e.number + crlf() + "Emissão: " + e.emission + crlf() +
                                 "Valor: " + e.total + crlf() + crlf() + "Atenciosamente," + crlf() + crlf() +
                                 utf8::trim(oSistema->cRaza_);
        // the account's password and the customer's documents travel only over TLS (SMTPS or STARTTLS)
        const bool sent = ZT_SENDMAIL(host, sender, user, password, port, {to}, cc, {}, body,
                                      "Nota Fiscal Eletrônica - Arquivos Digitais", attachments, auth, ssl, std::nullopt, !ssl);
        log += sent ? "Xml e Pdf da NFe " + e.number + " enviado com sucesso para " + to + "." + crlf()
                    : "Falha ao enviar a NFe " + e.number + " para " + to + "." + crlf();
    }
    WPROGRESSCLOSE(p);
    // Stored before the box opens. An empty list of entries gives an empty log, no box and still
    // true.
    mailLog() = log;
    if (!log.empty()) n.memo(log, "Envio de E-mail");
    return true;
}

// Has to run before the mail step or the menu entry is used. Calling it again just sets the same
// two entries anew.
void installNfeDelivery() {
    appSteps().mailNfe = [](const std::vector<NfeMailEntry>& entries) { return ZTENVIAREMAILNFE(entries); };
    menuScreens()["FATLAN27"] = [] { FATLAN27(); };
}
