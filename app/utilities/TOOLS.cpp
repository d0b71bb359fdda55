/*
 * Gathers the helpers that screens share: NF-e settings, certificate checks and DANFE printing,
 * invoice status and instalments, tax and place codes, web lookups of addresses and companies, and
 * a few file, folder and mail calls. Most of them read one row through firstRow with values
 * escaped by q, and take the branch, state and system date from the session object oSistema.
 * Problems meant for the user go through the notifier, and the caller gets a plain false, null or
 * blank value. Printing a DANFE ties several together: settings first, then the authorisation row,
 * then either the stored XML or one built through appSteps().
 */
#include "app/utilities/TOOLS.h"

#include "app/utilities/NFEBRANCH.h"
#include "app/utilities/STEPS.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QString>

#include "data/mail.h"
#include "data/records.h"
#include "nfe/ZtImpDanfe.h"
#include "nfe/nfe_ws.h"
#include "data/sistema.h"
#include "data/text.h"
#include "platform/certstore.h"
#include "platform/home.h"
#include "platform/http.h"
#include "platform/notifier.h"
#include "platform/settings.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "platform/xml.h"
#include "ui/filedialog.h"

using velq::Value;
namespace fs = std::filesystem;
namespace utf8 = velq::utf8;

namespace {

const char* const kCrLf = "\r\n";

// Only a truly empty branch falls back to the current one. The text is not trimmed, so a branch
// made of blanks is used as given.
std::string branchOf(const std::string& branch) { return branch.empty() ? oSistema->cFilial_ : branch; }

// A literal in apostrophes, escaped for the connection.
using velq::sql::q;

using velq::trimmed;

using velq::textOf;

// Columns named by the code only; anything else is refused rather than spliced into SQL.
bool isColumnName(const std::string& name) {
    if (name.empty()) return false;
    // The unsigned type matters: std::isalnum is undefined for negative values, which the bytes of
    // accented letters have where char is signed.
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// A folder of the engine's kind ("\" between the parts) as a path of this system.
fs::path localPath(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return fs::path(text).lexically_normal();
}

// The first row of a query, or null when there is none (unread, when given, tells whether the
// query could not be read at all).
std::unique_ptr<ZtSqlData> firstRow(const std::string& sql, bool* unread = nullptr) {
    auto data = ZtSqlData::New(sql, 1);
    // Set before the row count is looked at, so it is valid on both returns. A caller that acts on
    // a missing row has to test it first, or a failed read would pass for "no such row".
    if (unread) *unread = data->failed();
    if (data->nRecords == 0) return nullptr;
    return data;
}

// Builds the condition for one invoice of the current branch from the table's number: "044" gives
// c044fili_, c044seri_ and c044nume_. It begins with a blank so that it can follow a table name
// directly, and more conditions can be appended. arq201 calls its number column c201nota_, so
// queries on that table write their condition out.
std::string invoiceKey(const std::string& prefix, const std::string& series, const std::string& number) {
    const std::string t = prefix;
    return " WHERE c" + t + "fili_ = " + q(oSistema->cFilial_) + " AND c" + t + "seri_ = " + q(series) + " AND c" + t +
           "nume_ = " + q(number);
}

// Keeps only what is not listed.
std::string without(const std::string& text, const std::string& chars) {
    std::string out;
    for (char c : text)
        if (chars.find(c) == std::string::npos) out += c;
    return out;
}

using velq::utf8::allDigits;

// Base address of a lookup service without a trailing "/".
std::string serviceBase(const std::string& key) {
    // The callers append paths that begin with "/", so removing every final slash here leaves
    // exactly one at the join. An empty result means the service is not configured, and the
    // lookups test for that before sending.
    std::string base = utf8::trim(velq::InstallSettings::get(key));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Closes the wait panel on every way out.
struct WaitPanel {
    explicit WaitPanel(const std::string& text) { velq::notifier().waitOpen(text); }
    ~WaitPanel() { close(); }
    // May be called early, so that the panel is gone before a message box opens. The flag makes
    // the destructor's second call do nothing.
    void close() {
        if (open) velq::notifier().waitClose();
        open = false;
    }
    bool open = true;
};

// A text of the registry's answer without its control characters (C0, DEL and C1, "\u0000" among
// them): none belongs in a name or an address, and a NUL would end the text for some readers.
std::string jsonText(const QJsonObject& o, const char* key) {
    // A missing key, or a value that is not a JSON string such as a bare number, gives an empty
    // text. Line breaks are control characters too and are removed.
    QString t = o.value(key).toString();
    t.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return t.toStdString();
}

// Trimmed, accents and punctuation cleaned, upper case.
std::string registryText(const std::string& s) { return utf8::upper(utf8::trim(ZTCONVERTEACENTOS(utf8::trim(s)))); }

// A service's own text as a message shows it: no control characters but line breaks, at most a few
// lines of a message box's width, marked where it was cut.
std::string shownServiceText(const std::string& text) {
    constexpr int kLines = 5, kWidth = 120;
    QString t = QString::fromStdString(text);
    // Windows line breaks are reduced to "\n" first, so the filter below can drop every other
    // control character, a lone "\r" included, and still keep the lines apart.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.removeIf([](QChar c) { return c != u'\n' && c.category() == QChar::Other_Control; });
    QStringList lines = t.split(u'\n');
    bool cut = lines.size() > kLines;
    if (cut) lines = lines.mid(0, kLines);
    for (QString& l : lines) {
        if (l.size() <= kWidth) continue;
        // Lengths count UTF-16 units. When the 120th unit is the first half of a surrogate pair,
        // the cut moves back to 119 so that the text stays valid when it is converted to UTF-8.
        l = l.left(l.at(kWidth - 1).isHighSurrogate() ? kWidth - 1 : kWidth);   // never half a character
        cut = true;
    }
    std::string out = lines.join(QStringLiteral("\r\n")).trimmed().toStdString();
    // The dots appear once at the end, whether lines were dropped or shortened: an answer of seven
    // lines shows five and then "...".
    return cut ? out + "..." : out;
}

}  // namespace

// ---- NF-e engine and settings ----

std::unique_ptr<ZtNFe400> ZTCRIAOBJETONFE(const std::string& branch) {
    // Fills a new engine object from the branch's arq200 row and the session, and never returns
    // null. A branch without a row still gets an object, with empty texts for the serial,
    // environment, emission and print types, so callers that need real settings must check them
    // separately, as ZTGETCONFIGNFE does for the current branch.
    const std::string b = branchOf(branch);
    auto nfe = std::make_unique<ZtNFe400>();
    auto row = firstRow("SELECT c200ppimp_, c200tpemi_, c200ambie_, c200cert_, c200past_ FROM arq200 WHERE c200fili_ = " +
                        q(b));
    auto col = [&](const char* name) { return row ? textOf(row->Fld(name)) : std::string(); };
    nfe->Ini_cPastaSchemas = oSistema->cPastaSchemasNFe_;
    nfe->cSerialCert = utf8::trim(col("c200cert_"));
    // The state's code is looked up from its abbreviation in arq128. When there is none the engine
    // receives two blanks instead of an empty text.
    std::string ibge = trimmed(PSQ("arq128", "c128codi_", oSistema->cUf_, "c128ibge_", "").value_or(Value("")));
    nfe->Ini_cUFWS = ibge.empty() ? std::string(2, ' ') : ibge;
    nfe->Ini_tpAmb = col("c200ambie_");
    nfe->Ini_verProc = "20240331";
    nfe->Ini_tpEmis = col("c200tpemi_");
    nfe->Ini_cMUNWS = oSistema->CCODMUNIBGE_;
    nfe->Ini_tpImp = col("c200ppimp_");
    nfe->Ini_versaoSistema = "20240331";
    nfe->Ide_cmod = "55";
    // Folders are kept here as texts with "\" between the parts. The sub-folders below start with
    // their own separator, so a full name is made by plain concatenation and passed through
    // localPath before the disk is touched.
    nfe->Ini_pastaXML = nfeXmlRoot(col("c200past_")).string() + "\\Xml\\" + b;
    nfe->Ini_pastaDanfe = "\\Danfe";
    nfe->Ini_pastaProtocolo = "\\Emitidas";
    nfe->Ini_pastaAssinado = "\\Assinado";
    nfe->cVersaoDados = "4.00";
    return nfe;
}

// Reads the current branch's NF-e settings and checks that its XML folder exists. On success the
// row is returned and the four texts are filled. On any failure ok is false, the result is null
// and the four texts keep what the caller had in them.
std::unique_ptr<ZtSqlData> ZTGETCONFIGNFE(std::string& serial, bool& ok, std::string& environment,
                                          std::string& printType, std::string& xmlFolder) {
    ok = true;
    bool unread = false;
    auto row = firstRow(
        "SELECT c200past_, c200cert_, c200ppimp_, c200ambie_, c200tppag_, c200tpemi_, c200creg_, c200csit_, c200hvera_, "
        "c200hutc_ FROM arq200 WHERE c200fili_ = " +
        q(oSistema->cFilial_), &unread);
    if (unread) {   // not read is not "not found": the SQL layer said why
        ok = false;
        return nullptr;
    }
    if (!row) {
        velq::notifier().message(std::string("Configurações de ambiente da nota fiscal eletrônica não encontradas ! ") +
                                 kCrLf + "Favor providenciar as devidas configurações ou contate o suporte.");
        ok = false;
        return nullptr;
    }
    const std::string folder = nfeXmlRoot(textOf(row->Fld("c200past_"))).string() + "\\Xml\\" + oSistema->cFilial_;
    std::error_code ec;
    // The text holds "\" separators, so it is converted for the test. With the error code
    // overload, a folder that cannot be examined counts as missing and no exception is thrown.
    if (!fs::is_directory(localPath(folder), ec)) {
        velq::notifier().message("Pasta de armazenamento dos arquivos XML não encontrada! ");
        ok = false;
        return nullptr;
    }
    serial = textOf(row->Fld("c200cert_"));
    printType = textOf(row->Fld("c200ppimp_"));
    environment = textOf(row->Fld("c200ambie_"));
    xmlFolder = folder;
    return row;
}

std::string ZTPEGACERTIFICADO() {
    return trimmed(PSQ("arq200", "c200fili_", oSistema->cFilial_, "c200cert_", "").value_or(Value("")));
}

// Updates the branch's row when it exists and inserts one when it does not, naming only the branch
// and the serial. The three-way answer of SEARCHOK is what keeps a failed search from being taken
// for a missing row.
bool ZTGRAVACERTIFICADONFE(const std::string& branch, const std::string& serial) {
    const std::string b = branchOf(branch);
    const ZtFound row = SEARCHOK("arq200", "c200fili_", b);
    if (row == ZtFound::unread) return false;   // no second row inserted on a guess
    if (row == ZtFound::yes)
        return ZTEXECSQL("UPDATE arq200 SET c200cert_ = " + q(serial) + " WHERE c200fili_ = " + q(b));
    return ZTEXECSQL("INSERT INTO arq200 (c200fili_, c200cert_) VALUES (" + q(b) + ", " + q(serial) + ")");
}

// Tells whether the certificate with this serial can be used on the session's system date, and
// shows a message for each reason it cannot. A true answer may still come with a warning that the
// end is near.
bool CHECKVENCIMENTOCERTIFICADO(const std::string& serial) {
    auto& n = velq::notifier();
    if (utf8::trim(serial).empty()) {
        n.message("Certificado não configurado corretamente no banco de dados!");
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(velq::CertStore::folder(), ec)) {
        n.message("Não foi possível identificar o certificado no repositório do Windows!");
        return false;
    }
    auto cert = velq::CertStore::findBySerial(serial);
    if (!cert) {
        n.message("Certificado de número de série " + utf8::trim(serial) + " não encontrado na pasta de certificados!");
        return false;
    }
    const velq::Date validTo = velq::Date::fromISO(cert->validTo().substr(0, 10));
    // The last day already counts as expired. With a validity ending on 2026-12-15, the system
    // date 2026-12-15 gives 0 and is refused, while 2026-12-14 gives 1, which warns and passes.
    // From 2 to 20 days the plural warning is shown, and above 20 nothing is.
    const long days = validTo - oSistema->dDataSys_;
    if (days <= 0) {
        n.message("Seu certificado está vencido, é necessário instalar um outro !");
        return false;
    }
    if (days == 1)
        n.message("Falta apenas 1 dia para o vencimento do certificado!");
    else if (days <= 20)
        n.message("Faltam " + std::to_string(days) + " dias para o vencimento do certificado!");
    return true;
}

// Plain text search for the last element of that name: for "a", <a>1</a><a>2</a> finds the opening
// tag at 8, starts at 11 and returns "2". An opening tag with attributes does not match, and
// entities in the content are returned undecoded. The result is empty when either tag is missing.
std::string ZTLERTAGXML(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t a = xml.rfind(open);
    if (a == std::string::npos) return {};
    const size_t from = a + open.size();
    const size_t b = xml.find(close, from);
    if (b == std::string::npos) return {};
    return xml.substr(from, b - from);
}

std::string ZTCONVERTDATETIMEWEBSERVER(const std::string& dateTime) {
    // 16 characters are the least the cuts below need, since the time is five characters from
    // position 11. "2026-12-15T10:20:30-03:00" becomes "15/12/2026 10:20": seconds and offset are
    // dropped and the hour is not converted.
    if (utf8::trim(dateTime).empty() || dateTime.size() < 16) return "  /  /      :  ";
    return dateTime.substr(8, 2) + "/" + dateTime.substr(5, 2) + "/" + dateTime.substr(0, 4) + " " +
           dateTime.substr(11, 5);
}

// Returns a file that exists without asking anything. Otherwise the user picks one in a dialog
// that starts in the working folder.
std::string ZTDANFEXMLFILE(const std::string& file) {
    std::error_code ec;
    if (!file.empty() && fs::is_regular_file(file, ec)) return file;
    return CGETFILE("XML File|*.Xml;*.xml", "Selecione arquivo XML da NFe sem estar assinada",
                    fs::current_path(ec).string());
}

// Prints the DANFE of one invoice of the current branch. It loads the settings, reads the
// authorisation data from arq201, decides which XML file to use and asks about a missing logo
// before drawing. The wait panel is opened by hand here, not through WaitPanel, so every return
// before the common waitClose has to close it itself.
bool ZTIMPRIMENFEPRODUTOS(const std::string& series, const std::string& number) {
    auto& n = velq::notifier();
    const std::string num = utf8::trim(number);
    // atoll gives 0 for an empty text and for one that does not start with a number, so both are
    // refused together with a real zero.
    if (std::atoll(num.c_str()) == 0) {
        n.message("Número de nota " + (number.size() > 6 ? number.substr(number.size() - 6) : number) + " inválido ! ");
        return false;
    }
    n.waitOpen("Aguarde....");
    std::string serial, environment, printType, xmlFolder;
    bool ok = false;
    auto config = ZTGETCONFIGNFE(serial, ok, environment, printType, xmlFolder);
    if (!ok || !config) {
        n.waitClose();
        return false;
    }
    const std::string title = "Danfe da NF " + number;
    // a read that failed decides nothing: no "not found" and no DANFE drawn on a guess
    const unsigned long failures = ztFailureCount();
    // The failure count was taken just before this read. It is compared again after the last
    // query, so one test covers the logo, the authorisation row and the status.
    const std::string logo = trimmed(PSQ("arq000", "c000codi_", oSistema->cFilial_, "c000dir1_", "").value_or(Value("")));
    const std::string folder = nfeXmlRoot(textOf(config->Fld("c200past_"))).string() + "\\Xml\\" + oSistema->cFilial_;
    auto row = firstRow("SELECT c201auto_, c201canc_, c201prot_, c201daut_, c201chav_, c201mens_ FROM arq201 WHERE c201fili_ = " +
                        q(oSistema->cFilial_) + " AND c201seri_ = " + q(series) + " AND c201nota_ = " + q(number));
    bool authorised = false, cancelled = false, denied = false;
    // the protocol box prints the authorisation's own number, date and time, never the batch's receipt
    std::string protocol(15, ' '), authorisedAt, xmlFile;
    if (row) {
        authorised = textOf(row->Fld("c201auto_")) == "S";
        cancelled = textOf(row->Fld("c201canc_")) == "S";
        protocol = textOf(row->Fld("c201prot_"));
        authorisedAt = textOf(row->Fld("c201daut_"));
        // a denial keeps its protocol and its answer ("302 - Uso Denegado ...")
        const std::string answer = utf8::trim(textOf(row->Fld("c201mens_")));
        // Three things make a denial: the invoice is not authorised, it has a protocol, and the
        // answer begins with a denial code. For "302 - Uso Denegado" the code tested is "302".
        denied = !authorised && !utf8::trim(protocol).empty() && velq::nfe::isDenial(answer.substr(0, 3));
        const std::string key = utf8::trim(textOf(row->Fld("c201chav_")));
        // the key becomes a file name only when it is a key
        if (key.size() == 44 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
            xmlFile = localPath(folder + "\\Danfe\\" + key + ".xml").string();
    }
    // an invoice not yet sent has no document of its own: it is built afresh from the saved invoice
    auto status = firstRow("SELECT c044stat_ FROM arq044" + invoiceKey("044", series, number));
    // Building afresh needs an existing arq044 row with status 1 and the buildNfe step filled in.
    // Without that step the name found from the access key, if any, is kept.
    if (!authorised && status && status->Fld("c044stat_").number() == 1 && appSteps().buildNfe) {
        auto nfe = appSteps().buildNfe(*config, series, number);
        if (!nfe) {
            n.waitClose();
            return false;
        }
        if (ZtNFe400::Result r = nfe->GeraXML(); !r["STATUS"].logical()) {
            n.waitClose();
            n.message("Não foi possível gerar o XML da NF " + number + ": " + r["MSG"].text());
            return false;
        }
        // The fresh document is looked for under the invoice number, whereas a stored one is named
        // by its 44-digit key. This replaces a name set from the key above.
        xmlFile = localPath(nfe->Ini_pastaXML + nfe->Ini_pastaDanfe + "\\" + utf8::trim(nfe->Ide_nNfe) + ".xml").string();
    }
    n.waitClose();
    if (ztFailureCount() != failures) return false;
    std::error_code ec;
    if (xmlFile.empty() || !fs::is_regular_file(xmlFile, ec)) {
        n.message("Xml da NF " + (xmlFile.empty() ? localPath(folder + "\\Danfe").string() : xmlFile) + " não encontrado!");
        return false;
    }
    std::string logoFile = logo.empty() ? std::string() : localPath(logo).string();
    if (logoFile.empty() || !fs::is_regular_file(logoFile, ec)) {
        // "Sim" comes first in this question, so 1 is the answer that goes on. The name is then
        // cleared, and the DANFE is drawn without a logo instead of with a path that leads
        // nowhere.
        if (n.ask("Arquivo de logomarca não encontrado, prosseguir mesmo assim ?", {"Sim", "Não"}) != 1) return false;
        logoFile.clear();
    }
    // The file was checked above, so ZTDANFEXMLFILE normally hands it straight back and no dialog
    // opens.
    auto device = ZTPRINTNFEDANFE(ZTDANFEXMLFILE(xmlFile), true, logoFile, title, {}, protocol, authorisedAt, {}, false, {},
                                  2, "10", authorised, cancelled, false, denied);
    return device != nullptr;
}

// ---- invoice status ----

ZtFound ISNOTAAUTORIZADA(const std::string& series, const std::string& number) {
    // Only the flag "S" counts as authorised; an invoice without a row in arq201 is a plain no. A
    // failed query has its own answer, so callers can avoid acting as if the invoice were not
    // authorised.
    bool unread = false;
    auto row = firstRow("SELECT c201auto_ FROM arq201 WHERE c201fili_ = " + q(oSistema->cFilial_) +
                        " AND c201seri_ = " + q(series) + " AND c201nota_ = " + q(number), &unread);
    if (unread) return ZtFound::unread;
    return row && textOf(row->Fld("c201auto_")) == "S" ? ZtFound::yes : ZtFound::no;
}

// Refuses an invoice that is not found, is already cancelled, or has any row in arq047b. A failed
// read also refuses, but without a message from here.
bool ZTNOTAPODESERCANCELADA(const std::string& series, const std::string& number) {
    auto& n = velq::notifier();
    bool unread = false;
    auto row = firstRow("SELECT c044stat_ FROM arq044" + invoiceKey("044", series, number), &unread);
    if (unread) return false;
    if (!row) {
        n.message("Número de Nota Fiscal não encontrada !");
        return false;
    }
    // 4 is the status ZTCANCELARNOTASAIDA writes, so the two have to stay in step.
    if (row->Fld("c044stat_").number() == 4) {
        n.message("Nota Fiscal já cancelada !");
        return false;
    }
    auto received = firstRow("SELECT c047parc_ FROM arq047b" + invoiceKey("047", series, number), &unread);
    if (unread) return false;
    if (received) {
        n.message(std::string("Já foi recebido algum valor referente a nota !") + kCrLf +
                  "E necessário cancelar a baixa da(s) duplicata(s).");
        return false;
    }
    return true;
}

// Marks the invoice as cancelled and deletes its arq047 rows inside one transaction, and returns
// what ending that transaction reports. The conditions of ZTNOTAPODESERCANCELADA are not checked
// again here.
bool ZTCANCELARNOTASAIDA(const std::string& series, const std::string& number) {
    ZTSTARTTRANSACTION();
    ZTEXECSQL("UPDATE arq044 SET c044stat_ = 4" + invoiceKey("044", series, number));
    ZTEXECSQL("DELETE FROM arq047" + invoiceKey("047", series, number));
    return ZTENDTRANSACTION();
}

std::string ZTGERANEWPARCELARECEBER(const std::string& series, const std::string& number) {
    auto row = firstRow("SELECT MAX(c047parc_) AS ultima FROM arq047" + invoiceKey("047", series, number));
    const std::string last = row ? trimmed(row->Fld("ultima")) : std::string();
    // With no numeric instalment to follow, numbering starts at "01". A last one of "09" gives 10
    // and so "10", and "99" gives "100", since the padding only fills up to two digits.
    long next = 1;
    if (allDigits(last)) next = std::stol(last) + 1;
    std::string s = std::to_string(next);
    return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

// One invoice instalment may have several arq047b rows, and a single one with a lot number above
// zero is enough. A lot that is not all digits, or is "000", does not count.
bool ZTTITULORECEBIDOEMLOTE(const std::string& series, const std::string& number, const std::string& instalment) {
    auto rows = ZtSqlData::New("SELECT c047lote_ FROM arq047b" + invoiceKey("047", series, number) +
                               " AND c047parc_ = " + q(instalment));
    for (rows->GoTop(); !rows->Eof(); rows->Skip()) {
        const std::string lot = trimmed(rows->Fld("c047lote_"));
        if (allDigits(lot) && std::stol(lot) > 0) return true;
    }
    return false;
}

// ---- geography, taxes and company ----

std::string RETCODUFIBGE(const std::string& state) {
    const std::string uf = state.empty() ? oSistema->cUf_ : state;
    auto row = firstRow("SELECT c128ibge_ FROM arq128 WHERE c128codi_ = " + q(uf));
    return row ? trimmed(row->Fld("c128ibge_")) : oSistema->cUf_;
}

// Translates the system's own city code into the IBGE one. Places filed under the state "EX" share
// the code of seven nines, and an unknown city gives seven blanks, so the width holds in both
// cases.
std::string RETCODMUNIBGE2(const std::string& cityCode) {
    auto row = firstRow("SELECT c150esta_, c150ibge_ FROM arq150 WHERE c150codi_ = " + q(cityCode));
    if (!row) return std::string(7, ' ');
    if (trimmed(row->Fld("c150esta_")) == "EX") return "9999999";
    return textOf(row->Fld("c150ibge_"));
}

std::string RETCODMUNIBGE(const std::string& cityName, const std::string& state) {
    if (utf8::trim(state) == "EX") return "9999999";
    // Leading blanks are moved to the end while the width in characters stays the same: " Rio "
    // becomes "Rio  ".
    const std::string name = utf8::padRight(utf8::trim(cityName), utf8::length(cityName));
    auto row = firstRow("SELECT c150ibge_ FROM arq150 WHERE c150esta_ = " + q(state) + " AND c150nome_ = " + q(name));
    return row ? textOf(row->Fld("c150ibge_")) : std::string(7, ' ');
}

// Returns the system's own city code, c150codi_, and not the IBGE code of RETCODMUNIBGE. The two
// differ in width: six nines or six blanks here, seven there.
std::string ZTRETORNACODIGOMUNICIPIO(const std::string& cityName, const std::string& state) {
    if (utf8::trim(state) == "EX") return "999999";
    auto row =
        firstRow("SELECT c150codi_ FROM arq150 WHERE c150esta_ = " + q(state) + " AND c150nome_ = " + q(cityName));
    return row ? textOf(row->Fld("c150codi_")) : std::string(6, ' ');
}

std::string RETCODPAISIBGE() { return "1058"; }

std::string RETCODPAISIBGE(const std::string& countryCode) {
    auto row = firstRow("SELECT c151ibge_ FROM arq151 WHERE c151codi_ = " + q(countryCode));
    return row ? textOf(row->Fld("c151ibge_")) : std::string(5, ' ');
}

double GETICMSUF(const std::string& state) {
    if (utf8::trim(state).empty()) return 0;
    auto row = firstRow("SELECT c128icms_, c128icmi_ FROM arq128 WHERE c128codi_ = " + q(state));
    if (!row) return 0;
    const std::string own = trimmed(ZTGETEMPRESAPAR("c000esta_"));
    // A state has two rates. c128icmi_ is taken when it is the company's own state and c128icms_
    // for all others. A blank or unknown state gives 0.
    return utf8::trim(state) == own ? row->Fld("c128icmi_").number() : row->Fld("c128icms_").number();
}

double ZTBUSCAALIQUOTACREDITOICMSSIMPLES() {
    auto row = firstRow("SELECT c000fis01_ FROM arq000 WHERE c000codi_ = " + q(oSistema->cFilial_));
    // The fixed rate stands in only when the company's row is not found. A zero stored in the row
    // is returned as zero.
    return row ? row->Fld("c000fis01_").number() : 1.86;
}

namespace {
// Reads one column of the current company's row for the two wrappers below. The column name is
// joined into the SQL unescaped, which is why isColumnName has to accept it first. A refused name,
// a missing table or row and a null all end as an empty text, or as its yes/no reading when a flag
// is wanted.
Value companyParameter(const std::string& table, const std::string& column, bool flag) {
    if (!isColumnName(column)) return flag ? Value(false) : Value(std::string());
    Value v = std::string();
    if (table == "arq000" || TABLEEXIST(table)) {
        auto row = firstRow("SELECT " + column + " FROM " + table + " WHERE c000codi_ = " + q(oSistema->cFilial_));
        if (row) v = row->Fld(column);
        if (v.isNil()) v = std::string();
    }
    return flag ? Value(SNCHECK(utf8::trim(v.toString()))) : v;
}
}  // namespace

Value ZTGETEMPRESAPAR(const std::string& column, bool flag) { return companyParameter("arq000", column, flag); }

Value ZTGETEMPRESAPARA(const std::string& column, bool flag) { return companyParameter("arq000a", column, flag); }

// Returns the instalment plan as pairs of days and percentage, in the order the rows were
// recorded. The array is empty when the condition is unknown, when its c046nger_ is "S", and when
// it has no rows, so an empty plan does not tell which of these applied.
Value ZTGETARRAYCONDPAG(const std::string& condition) {
    Value plan = Value::array();
    auto head = firstRow("SELECT c046nger_ FROM arq046 WHERE c046fili_ = " + q(oSistema->cFilial_) +
                         " AND c046codi_ = " + q(condition));
    if (!head || trimmed(head->Fld("c046nger_")) == "S") return plan;
    auto rows = ZtSqlData::New("SELECT c046dias_, c046perc_ FROM arq046b WHERE c046fili_ = " + q(oSistema->cFilial_) +
                               " AND c046codi_ = " + q(condition) + " ORDER BY zt_recno");
    for (rows->GoTop(); !rows->Eof(); rows->Skip())
        plan.push(Value::array({rows->Fld("c046dias_").number(), rows->Fld("c046perc_").number()}));
    return plan;
}

// ---- web lookups ----

bool ZTBUSCAENDERECOFROMCEP(const std::string& cep, std::string& answer) {
    const std::string digits = without(cep, "-./_ ");
    // Only the first 18 digits are converted, because a longer text could overflow long long and
    // make stoll throw. A CEP made of zeros is refused without a message.
    if (!allDigits(digits) || std::stoll(digits.substr(0, 18)) == 0) return false;
    auto& n = velq::notifier();
    const std::string base = serviceBase("lookup/cep_url");
    auto failed = [&](const std::string& why) {
        n.message(std::string("Erro de comunicação ao consultar o cep:") + kCrLf + why + ".");
        return false;
    };
    WaitPanel wait("Aguarde....");
    if (base.empty()) {
        // The panel has to go before the error message opens; leaving it to the destructor would
        // close it only after the user had answered.
        wait.close();
        return failed("o serviço de consulta de CEP não está configurado; informe o endereço do serviço de consulta de CEP "
                      "nas configurações da instalação");
    }
    velq::HttpRequest req;
    req.url = base + "/web_cep.php?cep=" + digits + "&formato=xml";
    req.maxBody = static_cast<size_t>(velq::httpMaxAnswerKb()) * 1024;
    velq::HttpResponse resp = velq::httpGet(req);
    wait.close();
    if (!resp.sent) {
        // what failed and what to check first, in Portuguese, then the library's own words
        const std::string hint = velq::httpFailureHint(resp);
        return failed((hint.empty() ? std::string() : hint + kCrLf) +
                      (resp.timedOut ? "tempo de espera esgotado" : resp.error));
    }
    if (resp.status != 200) return failed("HTTP " + std::to_string(resp.status) + " " + shownServiceText(resp.statusText));
    std::string parseError;
    // Parsing serves only as a check that the answer is XML. The body is handed over as received,
    // and the caller's text stays untouched on every failure.
    if (!velq::xml::parse(resp.body, &parseError)) return failed("resposta inválida do serviço");
    answer = resp.body;
    return true;
}

// Looks a company up by CNPJ and fills data with eleven texts in a fixed order. Every failure is
// shown to the user and leaves data as it was.
bool ZT_BUSCA_CNPJ_ALTERNATIVO(const std::string& cnpj, Value& data) {
    auto& n = velq::notifier();
    const std::string digits = without(cnpj, ".-/ ");
    if (digits.empty()) {
        n.message("É necessário informar o CNPJ para pesquisar.");
        return false;
    }
    // Only the 14 digits of a CNPJ ever go into the address.
    if (!allDigits(digits) || digits.size() != 14) {
        n.message("Tamanho do CNPJ inválido.");
        return false;
    }
    const std::string base = serviceBase("lookup/cnpj_url");
    WaitPanel wait("Aguarde, pesquisando...");
    if (base.empty()) {
        wait.close();
        n.message(std::string("Ocorreu um erro na fonte da pesquisa:") + kCrLf +
                  "serviço de consulta de CNPJ não configurado (lookup/cnpj_url)");
        return false;
    }
    velq::HttpRequest req;
    req.url = base + "/v1/cnpj/" + digits;
    req.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    req.maxBody = static_cast<size_t>(velq::httpMaxAnswerKb()) * 1024;
    velq::HttpResponse resp = velq::httpGet(req);
    wait.close();
    // An answer above the size limit is reported first, with its own reason, so it is not
    // announced as a failed connection.
    if (resp.tooLarge) {
        n.message(std::string("Ocorreu um erro na fonte da pesquisa:") + kCrLf + resp.error + ".");
        return false;
    }
    if (!resp.sent) {
        const std::string hint = velq::httpFailureHint(resp);
        n.message(std::string("Não foi possível estabelecer a conexão.") + kCrLf + (hint.empty() ? "" : hint + kCrLf) +
                  (resp.timedOut ? std::string("Tempo de espera esgotado.") : resp.error));
        return false;
    }
    if (resp.status != 200) {
        n.message(" Erro ao pesquisar. Código: " + std::to_string(resp.status) + "." + kCrLf + "Resposta :" +
                  shownServiceText(resp.statusText) + ".");
        return false;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(resp.body), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        n.message("Não foi possível localizar os dados do Cnpj.");
        return false;
    }
    const QJsonObject o = doc.object();
    // The service may answer HTTP 200 and still refuse, so the status inside the JSON decides.
    if (jsonText(o, "status") != "OK") {
        // The message is read directly and not through jsonText, which would remove the line
        // breaks shownServiceText keeps.
        const std::string why = shownServiceText(o.value("message").toString().toStdString());
        n.message(why.empty() ? std::string("Não foi possível localizar os dados do Cnpj.") : why);
        return false;
    }
    // Callers read these by position, so the order must not change. The house number and the CEP
    // lose dots, hyphens and blanks. The e-mail is only trimmed, because upper case and
    // punctuation cleaning could alter the address.
    data = Value::array({registryText(jsonText(o, "nome")), registryText(jsonText(o, "fantasia")),
                         registryText(jsonText(o, "logradouro")), registryText(without(jsonText(o, "numero"), ".- ")),
                         registryText(jsonText(o, "complemento")), registryText(jsonText(o, "bairro")),
                         without(jsonText(o, "cep"), ".- "), registryText(jsonText(o, "municipio")),
                         registryText(jsonText(o, "uf")), registryText(jsonText(o, "telefone")),
                         utf8::trim(jsonText(o, "email"))});
    return true;
}

// ---- other ----

velq::Date BOM(const velq::Date& date) { return PRIDIAMES(date); }
velq::Date EOM(const velq::Date& date) { return ULTDIAMES(date); }
bool ZTCHECKSTARTEVENTS() { return true; }
velq::Date GETLASTUPDATE() { return velq::Date(); }

std::string GETSPECIALFOLDER(int folderId) {
    QStandardPaths::StandardLocation where;
    switch (folderId) {
        case 5: where = QStandardPaths::DocumentsLocation; break;
        case 0: case 16: where = QStandardPaths::DesktopLocation; break;
        case 26: case 28: where = QStandardPaths::GenericDataLocation; break;
        case 39: where = QStandardPaths::PicturesLocation; break;
        case 13: where = QStandardPaths::MusicLocation; break;
        case 14: where = QStandardPaths::MoviesLocation; break;
        // A number without a case gives an empty text, which callers should test before joining a
        // file name to it. Qt may also return an empty text when it cannot determine a location.
        default: return {};
    }
    return QStandardPaths::writableLocation(where).toStdString();
}

std::string CGETSPECIALFOLDER(int folderId) { return GETSPECIALFOLDER(folderId); }

std::string GETFOLDERMYDOCUMENTS() { return GETSPECIALFOLDER(5); }

void ZTMERGESTRINGONTXTFILE(const std::string& file, const std::string& search, const std::string& replacement) {
    std::ifstream in(file, std::ios::binary);
    if (!in || search.empty()) return;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Closed before the file is written again, since Windows can refuse to replace a file that is
    // still open.
    in.close();
    std::string with = velq::utf8::trim(replacement);
    // The search goes on after the inserted text, so a replacement containing the search text
    // cannot loop for ever: "a" to "aa" turns "a.a" into "aa.aa". The replacement is trimmed, but
    // the search text is used exactly as given.
    for (size_t pos = 0; (pos = text.find(search, pos)) != std::string::npos; pos += with.size()) text.replace(pos, search.size(), with);
    velq::writeFileAtomic(file, text);
}

bool ZTSENDMAIL(const std::string& server, int port, const std::string& sender, const std::vector<std::string>& to,
                const std::vector<std::string>& cc, const std::vector<std::string>& bcc, const std::string& body,
                const std::string& subject, const std::vector<std::string>& attachments, const std::string& user,
                const std::string& password, bool authenticate, bool ssl) {
    // ZT_SENDMAIL takes the user and password before the port and the recipients. Many
    // neighbouring arguments share a type, so a swapped pair would still compile.
    return ZT_SENDMAIL(server, sender, user, password, port, to, cc, bcc, body, subject, attachments, authenticate, ssl);
}

const std::vector<std::string>& csosnList() {
    // Built once at the first call and kept until the program ends, so the returned reference
    // stays valid. Each entry starts with its three-digit code.
    static const std::vector<std::string> items = {
        "101 - Trib. pelo Simples Nacional com permissão de crédito",
        "102 - Tributada pelo Simples Nacional sem permissão de crédito",
        "103 - Isenção do ICMS no Simples Nacional para faixa de receita bruta",
        "201 - Tributada pelo Simples Nacional com permissão de crédito e com cobrança do ICMS por Substituição Tributária",
        "202 - Tributada pelo Simples Nacional sem permissão de crédito e com cobrança do ICMS por Substituição Tributária",
        "203 - Isenção do ICMS nos Simples Nacional para faixa de receita bruta e com cobrança do ICMS por Substituição "
        "Tributária",
        "300 - Imune",
        "400 - Não tributada pelo Simples Nacional",
        "500 - ICMS cobrado anteriormente por substituição tributária (substituído) ou por antecipação",
        "900 - Outros"};
    return items;
}
