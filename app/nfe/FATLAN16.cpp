/*
 * Lists the invoices transmitted to the tax authority and, depending on the mode the window is
 * opened in, queries, prints or mails them, requests their cancellation, or sends and prints
 * correction letters. A search fills the grid and a parallel vector of invoices, and the actions
 * take their invoices from the marked or current row of that pair. Cancellations and letters
 * follow one order: claim the invoice, settle requests still pending, record the new request, send
 * it, then store the answer together with the request's conclusion. A request sent without an
 * answer therefore stays pending and is asked about before another leaves.
 */
#include "app/nfe/FATLAN16.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/nfe/FATLAN15.h"
#include "app/utilities/NFEBRANCH.h"
#include "app/registers/GRIDCOLUMN.h"
#include "app/registers/REGISTERLIST.h"
#include "app/utilities/STEPS.h"
#include "app/utilities/TOOLS.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtNFe400.h"
#include "nfe/nfe_journal.h"
#include "nfe/nfe_ws.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "print/report.h"
#include "ui/browse.h"
#include "ui/browse_window.h"
#include "ui/memo.h"
#include "ui/panel.h"
#include "ui/radio.h"
#include "ui/window.h"

namespace fs = std::filesystem;
using velq::Value;
namespace place = velq::ui::place;
namespace utf8 = velq::utf8;

namespace {

const char* const kCrLf = "\r\n";
// Highest sequence a letter may take. The window tests it against the count of stored letters, the
// sending against the next sequence, and events outside 1 to 20 are skipped when the authority's
// answer is taken over.
constexpr int kMaxCorrections = 20;
// what the requests of the invoice on file are could not be read: nothing is sent on a guess
const char* const kJournalUnreadLine =
    "não foi possível ler no banco de dados os pedidos da nota à SEFAZ; nada foi enviado";
const std::string kJournalUnread = std::string("Não foi possível ler no banco de dados os pedidos da nota à SEFAZ; "
                                               "nada foi enviado.");

using velq::sql::q;
using velq::textOf;
using velq::trimmed;
// Trimmed, because the result goes into SQL comparisons and into the name of the XML folder.
std::string branch() { return utf8::trim(oSistema->cFilial_); }


// 44 characters, each a digit. File names are built from the key, so one with blanks or other
// characters must not pass here.
bool isKey(const std::string& key) { return key.size() == 44 && utf8::digitsOnly(key) == key; }

// The branch's XML folder (root/Xml/branch) as the engine names it; empty without a root folder,
// nullopt when the settings could not be read.
std::optional<std::string> xmlFolder() {
    // Two outcomes must stay apart for the callers: a failed read gives nullopt and they stop,
    // while a stored but blank folder gives an empty string, which FATLAN16 reports as a missing
    // root folder.
    const auto stored = PSQ("arq200", "c200fili_", Value(oSistema->cFilial_), "c200past_", "");
    if (!stored) return std::nullopt;
    const std::string root = trimmed(*stored);
    return root.empty() ? std::string() : nfeBranchFolder(root, branch()).string();
}

// A date or date-time as the authority writes it ("2026-12-14", "2026-12-14T09:00:00-03:00") as a
// user reads it ("14/12/2026", "14/12/2026 09:00:00"); any other text is shown as it is.
std::string shownDateTime(const std::string& iso) {
    const auto digits = [&](size_t from, size_t n) {
        // Tested before the loop, so that a short text gives false instead of being indexed past
        // its end.
        if (iso.size() < from + n) return false;
        for (size_t i = from; i < from + n; ++i)
            if (iso[i] < '0' || iso[i] > '9') return false;
        return true;
    };
    // The date part needs ten characters with the dashes at positions 4 and 7. An empty text, or
    // one already in the day/month/year form, fails here and comes back unchanged.
    if (!(digits(0, 4) && iso.size() >= 10 && iso[4] == '-' && digits(5, 2) && iso[7] == '-' && digits(8, 2))) return iso;
    std::string out = iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
    // The time is added only when positions 11 to 18 hold a full hh:mm:ss. What follows position
    // 18, such as "-03:00", is dropped without converting the hour; a date with an incomplete time
    // shows as the date alone.
    if (iso.size() >= 19 && (iso[10] == 'T' || iso[10] == ' ') && digits(11, 2) && iso[13] == ':' && digits(14, 2) &&
        iso[16] == ':' && digits(17, 2))
        out += " " + iso.substr(11, 8);
    return out;
}

using fatlan16::SentInvoice;

// The columns of the list of transmitted invoices, described once: title and width on the grid, the
// SELECT's expressions the search reads for each (one "... AS name" is read by that name) and its
// cell on the blank row; how those values go into the invoice and how its cell shows the invoice.
using SentColumns = GridObjectColumns<SentInvoice>;

// Built once, on the first call, and shared by the SELECT, the reading of records, the grid's
// titles and widths, and the blank row. A column added or moved here changes them together, so no
// second list has to be kept in step.
const SentColumns& sentColumns() {
    static const SentColumns columns = [] {
        using Read = std::vector<Value>;
        // These four helpers take a pointer to a member and return the function that shows or
        // fills it, so that plain columns need no lambda of their own.
        const auto text = [](std::string SentInvoice::*member) {
            return [member](const SentInvoice& s) { return Value(s.*member); };
        };
        // The index into r counts the expressions of the column itself, not those of the whole
        // SELECT: r[0] is the first one the column lists. Cliente lists two and so reads r[0] and
        // r[1].
        const auto trimmedText = [](std::string SentInvoice::*member) {
            return [member](SentInvoice& s, const Read& r) { s.*member = trimmed(r[0]); };
        };
        const auto yesNo = [](bool SentInvoice::*member) {
            return [member](const SentInvoice& s) { return Value(std::string(s.*member ? "Sim" : "Não")); };
        };
        // A flag is true only for "S" after trimming; a blank or any other letter reads as false.
        const auto flag = [](bool SentInvoice::*member) {
            return [member](SentInvoice& s, const Read& r) { s.*member = trimmed(r[0]) == "S"; };
        };
        const Value none{std::string()};
        // The mark has to stay the first column: markedRows and markOnly read and write it at
        // index 0 of a grid row. It has no SELECT expression, since it exists on the screen and
        // not in the database.
        return SentColumns{
            {{" ", 24, {}, Value(false)}, {}, [](const SentInvoice&) { return Value(false); }},   // the mark
            {{"Aut.", 40, {"c201auto_"}, none}, flag(&SentInvoice::authorised), yesNo(&SentInvoice::authorised)},
            {{"Série", 44, {"c201seri_"}, gridBlanks(2)}, [](SentInvoice& s, const Read& r) { s.series = textOf(r[0]); },
             text(&SentInvoice::series)},
            {{"Número", 84, {"c201nota_"}, gridBlanks(9)}, [](SentInvoice& s, const Read& r) { s.number = textOf(r[0]); },
             text(&SentInvoice::number)},
            {{"Emissão", 88, {"c201emis_"}, none},
             [](SentInvoice& s, const Read& r) { s.emission = r[0].isDate() ? r[0].date().toDMY() : trimmed(r[0]); },
             [](const SentInvoice& s) { return Value(shownDateTime(s.emission)); }},
            {{"Cliente", 260, {"c044clie_", "c040nome_"}, none},
             [](SentInvoice& s, const Read& r) { s.customer = trimmed(r[0]) + "-" + trimmed(r[1]); },
             text(&SentInvoice::customer)},
            {{"Valor", 104, {"c044totn_"}, none},
             [](SentInvoice& s, const Read& r) { s.total = velq::TRANSFORMWHOLE(Value(r[0].number()), "@E 99,999,999.99"); },
             text(&SentInvoice::total)},
            {{"Data Envio", 200, {"c201drec_"}, none}, trimmedText(&SentInvoice::received),
             [](const SentInvoice& s) { return Value(shownDateTime(s.received)); }},
            {{"Recibo", 136, {"c201reci_"}, none}, trimmedText(&SentInvoice::receipt), text(&SentInvoice::receipt)},
            {{"Protocolo", 136, {"c201prot_"}, none}, trimmedText(&SentInvoice::protocol), text(&SentInvoice::protocol)},
            {{"Chave", 350, {"c201chav_"}, none}, trimmedText(&SentInvoice::key), text(&SentInvoice::key)},
            {{"Mensagem", 320, {"c201mens_"}, none}, trimmedText(&SentInvoice::message), text(&SentInvoice::message)},
            {{"Nº da correção", 120,
              {"(SELECT MAX(c202corr_) FROM arq202c WHERE arq202c.c202fili_ = arq201.c201fili_ AND arq202c.c202chav_ = "
               "arq201.c201chav_) AS correcoes"},
              gridBlanks(2)},
             [](SentInvoice& s, const Read& r) { s.corrections = static_cast<int>(r[0].number()); },
             [](const SentInvoice& s) {
                 // An invoice without letters shows two blanks instead of a zero.
                 return Value(s.corrections > 0 ? velq::TRANSFORM(Value(static_cast<double>(s.corrections)), "@E 99")
                                                : std::string("  "));
             }},
            {{"Canc.", 48, {"c201canc_"}, none}, flag(&SentInvoice::cancelled), yesNo(&SentInvoice::cancelled)},
        };
    }();
    return columns;
}

// Reads the bytes as they are, with no line-end conversion. A file that cannot be opened gives an
// empty string and no error, so CORRECTIONLINES looks for the file first.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// ---- shared by the event screens ----

bool nfeSettingsPresent(bool twoLines) {
    // The search has three outcomes. Only a record that is really absent leads to the message
    // below; twoLines changes how that message is broken into lines, not the result.
    const ZtFound found = SEARCHOK("arq200", "c200fili_", Value(branch()));
    if (found == ZtFound::yes) return true;
    if (found == ZtFound::unread) return false;   // the SQL layer said why: no "not found" on it
    velq::notifier().message(twoLines ? std::string("Configurações de ambiente da nota fiscal eletrônica não encontradas ! ") +
                                            kCrLf + "Favor providenciar as devidas configurações ou contate o suporte."
                                      : std::string("Configurações de ambiente da nota fiscal eletrônica não ") + kCrLf +
                                            "encontradas ! " + kCrLf +
                                            "Favor providenciar as devidas configurações ou contate o suporte.");
    return false;
}

bool nfeOnline() { return nfeReachable(); }

// "000001234" gives "1234". A number made of zeros alone gives "0", so that it does not turn into
// an empty text, and a blank one stays empty.
std::string withoutLeadingZeros(const std::string& number) {
    std::string n = utf8::trim(number);
    const size_t first = n.find_first_not_of('0');
    return first == std::string::npos ? (n.empty() ? n : std::string("0")) : n.substr(first);
}

// Gives exactly 14 digits whatever the punctuation on file. Of more than 14 digits the last 14 are
// kept, so 15 lose the first one; 13 get one zero in front, and an empty field gives 14 zeros.
std::string issuerCnpj() {
    std::string d = utf8::digitsOnly(oSistema->cCgc_);
    if (d.size() > 14) d = d.substr(d.size() - 14);
    return std::string(14 - d.size(), '0') + d;
}

namespace fatlan16 {

// Both dates are included in the period, and the highest numbers come first. An empty result is
// ambiguous on its own: ok is false when the read failed and true when the period simply holds no
// invoice, so callers must look at it.
std::vector<SentInvoice> SEARCH(const velq::Date& from, const velq::Date& to, bool& ok) {
    std::vector<SentInvoice> out;
    // The select list comes from sentColumns, and gridObject reads the records through the same
    // description. The inner join leaves out a transmitted invoice with no row in arq044, while
    // the left join keeps one whose customer is not in arq040.
    const std::string sql =
        "SELECT " + gridSelectList(gridColumns(sentColumns())) +
        " FROM arq201 INNER JOIN arq044 ON c044fili_ = c201fili_ AND c044seri_ = c201seri_ AND c044nume_ = c201nota_ "
        "LEFT JOIN arq040 ON c040fili_ = c044fili_ AND c040codi_ = c044clie_ "
        "WHERE c201fili_ = " + q(branch()) + " AND c201emis_ BETWEEN " + q(from.toYMD()) + " AND " + q(to.toYMD()) +
        " ORDER BY c201nota_ DESC";
    auto d = ZtSqlData::New(sql);
    if (!d->cLastError.empty()) {
        ok = false;
        // Says something only when the failure has not been told already, so the user does not get
        // two messages for one error.
        if (!ztFailureTold()) velq::notifier().message(" Não foi possível acessar a tabela de notas enviadas!");
        return out;
    }
    ok = true;
    for (d->GoTop(); !d->Eof(); d->Skip()) out.push_back(gridObject(sentColumns(), *d));
    return out;
}

// ---- cancellation ----

std::vector<CancelEntry> CANCELLABLE(const std::vector<SentInvoice>& marked, bool& stop) {
    // An empty result has two meanings: with stop true the user has already been told why, with
    // stop false no marked invoice qualified and the caller says so.
    stop = false;
    // a row without its protocol stops the whole run before anything is asked or sent
    for (const auto& m : marked)
        if (utf8::trim(m.protocol).empty()) {
            velq::notifier().message("Protocolo de autorização não encontrado!");
            stop = true;
            return {};
        }
    // A second pass, after the protocols of the whole selection were checked. With three rows
    // marked and the third lacking its protocol, the first two are not examined either; an invoice
    // refused here is merely left out and the others go on.
    std::vector<CancelEntry> out;
    for (const auto& m : marked)
        if (ZTNOTAPODESERCANCELADA(m.series, m.number)) out.push_back({m.series, m.number, m.key, utf8::trim(m.protocol)});
    return out;
}

// The count is taken after trimming, so the blanks that fill the input box do not help to reach
// 15.
bool REASONOK(const std::string& reason) {
    if (utf8::length(utf8::trim(reason)) >= 15) return true;
    velq::notifier().message("O Motivo do cancelamento precisa conter no mínimo 15 caracteres ! ");
    return false;
}

}  // namespace fatlan16

namespace {

using velq::nfe::RequestKind;
using velq::nfe::RequestState;

const char* const kNothingRecorded = "não foi possível registrar o pedido no banco de dados; nada foi enviado";

// What the authority's protocol query says of a key's events: answered is false when no answer
// came (then nothing is settled), events are the registered ones.
struct EventsAsked {
    bool answered = false;
    std::string message;
    std::vector<velq::nfe::RegisteredEvent> events;
    // Matches both type and sequence, since a key can hold several letters of type 110110. The
    // pointer leads into the events vector, so it is valid only while this object lives and the
    // vector is left alone.
    const velq::nfe::RegisteredEvent* find(const char* type, int sequence) const {
        for (const auto& e : events)
            if (e.type == type && e.sequence == sequence) return &e;
        return nullptr;
    }
};

// Callers must test answered before reading meaning into an empty event list. Without an answer
// the list is empty because nothing is known; with one it means that the authority registered
// nothing for the key.
EventsAsked askEvents(ZtNFe400& engine, const std::string& key) {
    EventsAsked a;
    auto r = engine.ConsultaNFe(engine.Ini_tpAmb, key);
    a.message = r["MSG"].text();
    // A blank RETORNO counts as no answer. The message is taken either way, as it goes into the
    // log or the message shown to the user.
    a.answered = !utf8::trim(r["RETORNO"].text()).empty();
    if (a.answered) a.events = velq::nfe::registeredEvents(r["XML"].text(), key);
    return a;
}

velq::nfe::Request eventRequest(RequestKind kind, const std::string& series, const std::string& number,
                                const std::string& key, int sequence, const std::string& text) {
    velq::nfe::Request r;
    r.kind = kind;
    r.series = series;
    r.number = number;
    // Trimmed because the key is compared with other keys and written to arq202c, where later
    // searches use the trimmed form.
    r.key = utf8::trim(key);
    r.sequence = sequence;
    r.text = text;
    return r;
}

// One condition for the check, the update and the final look at the record, so that they speak of
// the same row of arq201.
std::string where201(const fatlan16::CancelEntry& e) {
    return " WHERE c201fili_ = " + q(branch()) + " AND c201seri_ = " + q(e.series) + " AND c201nota_ = " + q(e.number);
}

// Stores a cancellation the authority registered, in one transaction: its columns of arq201, the
// invoice cancelled with its titles deleted, its request concluded.
bool storeCancellation(const fatlan16::CancelEntry& e, const velq::nfe::Request& request, const std::string& protocol,
                       const std::string& msg, const std::string& registeredAt) {
    // the authorisation's protocol stays: the DANFE and the mail print it
    ZTSTARTTRANSACTION();
    // Texts are cut to the lengths given here before they are written. A registration time such as
    // "2026-12-14T09:00:00-03:00" is 25 characters long and fits whole, offset included.
    ZTEXECSQL("UPDATE arq201 SET c201pcan_ = " + q(utf8::left(protocol, 16)) + ", c201mens_ = " + q(utf8::left(msg, 90)) +
              ", c201canc_ = 'S', c201dcan_ = " + q(utf8::left(registeredAt, 25)) + where201(e));
    ZTCANCELARNOTASAIDA(e.series, e.number);
    // A conclusion that cannot be written marks the transaction as failed, so the result below is
    // false and the caller reports the cancellation as not stored.
    if (!velq::nfe::concludeRequest(request, RequestState::Held, protocol, msg)) ztFailTransaction();
    return ZTENDTRANSACTION();
}

// Takes what the authority holds of the key's cancellation: a registered one is stored (its answer
// kept as -can.xml); true when it holds one.
bool takeRegisteredCancellation(ZtNFe400& engine, const fatlan16::CancelEntry& e, const velq::nfe::Request& request,
                                const EventsAsked& asked, std::string& log) {
    // Type 110111 is the cancellation event, and its sequence is 1, the same one CANCELINVOICES
    // gives its request.
    const auto* ev = asked.find("110111", 1);
    if (!ev) return false;
    const std::string msg = ev->status + "-" + ev->reason;
    engine.SalvaXmlProtocolo(request.key, ev->xml, 2);
    // Both branches lead to true. A cancellation held by the authority must not be sent again even
    // when storing it failed; the log line tells the two cases apart.
    if (storeCancellation(e, request, ev->protocol, msg, ev->registeredAt))
        log += "NF " + e.number + ": cancelamento já registrado na SEFAZ, protocolo " + ev->protocol + ": " + msg + "." + kCrLf;
    else
        log += "NF " + e.number + ": o cancelamento está registrado na SEFAZ (protocolo " + ev->protocol +
               "), mas não pôde ser gravado; consulte a nota." + kCrLf;
    return true;
}

// The cancellation on file before it leaves, with the invoice's titles locked and its receipts
// looked at again under that lock, so that nothing is received between this check and the titles'
// deletion (a receipt batch refuses an invoice whose cancellation is on file). Empty when recorded,
// else why nothing is sent.
std::string recordUnderTitleLock(const fatlan16::CancelEntry& e, velq::nfe::Request& request) {
    const std::string where = " WHERE c047fili_ = " + q(branch()) + " AND c047seri_ = " + q(e.series) +
                              " AND c047nume_ = " + q(e.number);
    ZTSTARTTRANSACTION();
    // FOR UPDATE keeps the invoice's titles locked until the transaction ends. The fixed ORDER BY
    // lets runs that touch the same titles ask for them in the same order.
    auto titles = ZtSqlData::New("SELECT c047parc_ FROM arq047" + where + " ORDER BY c047seri_, c047nume_, c047parc_ FOR UPDATE");
    // A locking read sees the latest committed receipts. A plain SELECT inside the transaction
    // could answer from an older snapshot and miss one that has just been entered.
    auto received = ZtSqlData::New("SELECT c047parc_ FROM arq047b" + where + " LOCK IN SHARE MODE");
    if (!titles->cLastError.empty() || !received->cLastError.empty()) {
        // Every early return rolls back first; otherwise the transaction would stay open and the
        // titles locked while the loop goes on to the next invoice.
        ZTSQLRBK();
        return "não foi possível ler as faturas da nota; nada foi enviado";
    }
    if (received->nRecords > 0) {
        ZTSQLRBK();
        return std::string("Já foi recebido algum valor referente a nota ! ") +
               "E necessário cancelar a baixa da(s) duplicata(s); nada foi enviado";
    }
    // Ending the transaction releases the titles before anything is transmitted, so no lock is
    // held while waiting for the authority. From then on it is the recorded request that speaks
    // against a new receipt.
    velq::nfe::recordRequest(request);
    return ZTENDTRANSACTION() ? std::string() : std::string(kNothingRecorded);
}

}  // namespace

namespace fatlan16 {

// Works through the invoices one by one and gathers a line of log for each; a failure ends that
// invoice's turn with continue and the rest still run. The entries are expected to come from
// CANCELLABLE, with a protocol, and the reason to have passed REASONOK. Without a connection the
// log comes back empty and nothing has been recorded.
std::string CANCELINVOICES(const std::vector<CancelEntry>& entries, const std::string& reason) {
    std::string log;
    auto progress = WPROGRESSWINDOW("Aguarde,processando...", static_cast<int>(entries.size()));
    auto engine = ZTCRIAOBJETONFE();
    if (!nfeOnline()) {
        WPROGRESSCLOSE(progress);
        return log;
    }
    const std::string environment = engine->Ini_tpAmb;
    const std::string when = nfeDateTimeNow();   // one event date-time for the whole run
    int at = 0;
    for (const auto& e : entries) {
        WPROGRESSREFRESH(progress, "Enviando pedido de cancelamento da NF " + e.number, ++at);
        const std::string key = utf8::trim(e.key);
        // A key that is not 44 digits gives an empty path, which the next test refuses. The
        // authorised XML, under Emitidas in the branch's folder, has to exist before a
        // cancellation is requested.
        const fs::path authorised =
            isKey(key) ? nfeBranchFolder(trimmed(PSQ("arq200", "c200fili_", Value(branch()), "c200past_", "").value_or(Value(""))),
                                         branch()) /
                             "Emitidas" / (key + "-nfe.xml")
                       : fs::path();
        // With the error code passed in, a path that cannot be examined counts as not found and is
        // logged, where the other overload would throw and end the whole run.
        std::error_code ec;
        if (authorised.empty() || !fs::is_regular_file(authorised, ec)) {
            log += "Não foi possível abrir o arquivo Xml da NFe " + e.number + ": " + authorised.string() + "." + kCrLf;
            continue;
        }
        const std::string failed = "Falha no cancelamento NF " + e.number + ": ";
        // one workstation at a time works on an invoice
        velq::nfe::Claim claim(e.series, e.number, velq::nfe::ClaimPurpose::Cancel);
        if (!claim.held()) {
            log += claim.refusal() + kCrLf;
            continue;
        }
        // cancelled meanwhile from another workstation: nothing more to ask
        auto cancelled = ZtSqlData::New("SELECT c201nota_ FROM arq201" + where201(e) + " AND c201canc_ = 'S'", 1);
        const auto pending = velq::nfe::pendingRequests(RequestKind::Cancellation, e.series, e.number);
        // Either answer missing stops this invoice. Taking an unread journal for an empty one
        // could send a second request while an earlier one is still open.
        if (cancelled->failed() || !pending) {
            log += failed + kJournalUnreadLine + "." + kCrLf;
            continue;
        }
        if (cancelled->nRecords) {
            log += "NF " + e.number + ": já está cancelada." + kCrLf;
            continue;
        }
        velq::nfe::Request request = eventRequest(RequestKind::Cancellation, e.series, e.number, key, 1, utf8::trim(reason));
        // a cancellation on file without its outcome is asked about before another is sent
        if (!pending->empty()) {
            // Three ways on from here: no answer leaves the old request pending and sends nothing;
            // a registered cancellation is stored and ends this turn; an answer without one
            // settles the old request as not held, and a new one may follow.
            const EventsAsked asked = askEvents(*engine, key);
            if (!asked.answered) {
                log += failed + "o pedido anterior não pôde ser conferido na SEFAZ (" + asked.message + "); nada foi enviado." +
                       kCrLf;
                continue;
            }
            if (takeRegisteredCancellation(*engine, e, request, asked, log)) continue;
            velq::nfe::concludeRequest(request, RequestState::NotHeld, {}, asked.message);
        }
        // Must come after the pending requests are settled and before the transmission: if the
        // program stops between sending and storing, this record is what makes the next run ask
        // first.
        if (const std::string refused = recordUnderTitleLock(e, request); !refused.empty()) {
            log += failed + refused + "." + kCrLf;
            continue;
        }
        velq::nfe::requestStep(velq::nfe::kStepRecorded);
        auto r = engine->CancelaNFe(withoutLeadingZeros(e.number), key, engine->Ini_cUFWS, environment, issuerCnpj(), when,
                                    e.protocol, utf8::trim(reason));
        const std::string msg = r["MSG"].text();
        // The step is noted only when a code came back, which tells an answered request from one
        // that merely left.
        if (!utf8::trim(r["CODIGO"].text()).empty()) velq::nfe::requestStep(velq::nfe::kStepAnswered);
        // A refusal has three outcomes for the request. Code 573 leads to a query of what the
        // authority holds; another refusal that was answered concludes it as not held; no answer
        // at all leaves it pending, since the authority may have registered it.
        if (!r["STATUS"].logical()) {
            // a cancellation the authority already holds: what it holds is stored
            if (utf8::trim(r["CODIGO"].text()) == "573") {
                const EventsAsked asked = askEvents(*engine, key);
                if (asked.answered && takeRegisteredCancellation(*engine, e, request, asked, log)) continue;
                // Concluded as not held only if the query was answered. Unanswered, the request
                // stays pending and the next run asks again.
                if (asked.answered) velq::nfe::concludeRequest(request, RequestState::NotHeld, {}, msg);
            } else if (!r["SEMRESPOSTA"].logical()) {
                velq::nfe::concludeRequest(request, RequestState::NotHeld, {}, msg);
            }
            log += failed + msg + "." + kCrLf;
            continue;
        }
        // An UPDATE that finds no row is not an error in SQL, so the row is looked for first. When
        // it is gone the loop moves on without concluding the request.
        if (!ZtSqlData::New("SELECT c201nota_ FROM arq201" + where201(e), 1)->nRecords) {
            log += "Não foi possível encontrar a NF " + e.number + "." + kCrLf;
            continue;
        }
        // The cancellation is a fact at the authority by now. A storing failure is therefore
        // logged as registered but not stored, not as a failed cancellation, and the request is
        // left for a later run to settle.
        if (storeCancellation(e, request, r["PROTOCOLO"].text(), msg, r["DATAHORAREC"].text()))
            log += "NF " + e.number + ": " + msg + "." + kCrLf;
        else
            log += "NF " + e.number + ": " + msg + ". O cancelamento foi registrado na SEFAZ, mas não pôde ser gravado; "
                   "consulte a nota." + kCrLf;
    }
    WPROGRESSCLOSE(progress);
    return log;
}

// ---- correction letter ----

std::optional<int> CORRECTIONCOUNT(const std::string& key) {
    auto d = ZtSqlData::New("SELECT COUNT(*) AS n FROM arq202c WHERE c202fili_ = " + q(branch()) + " AND c202chav_ = " +
                            q(utf8::trim(key)));
    if (d->failed()) return std::nullopt;
    return d->nRecords ? static_cast<int>(d->Fld("n").number()) : 0;
}

// Gives the text in the form that is sent, measured and compared. SENDCORRECTION checks the length
// of this result and compares it with what the authority holds, so the window measures it through
// here too.
std::string CORRECTIONTEXT(const std::string& typed) {
    // a line break goes as one blank, so that the words on either side of it stay apart (the accent
    // replacement drops line breaks)
    std::string joined;
    for (size_t i = 0; i < typed.size(); ++i) {
        const char c = typed[i];
        if (c != '\r' && c != '\n') {
            joined += c;
            continue;
        }
        // A carriage return followed by a line feed is one break, so the second character is
        // skipped.
        if (c == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n') ++i;
        // A blank goes in only between two words that would otherwise touch. "a", two breaks and
        // "b" give "a b": the first break sees another one following and adds nothing, the second
        // sees the word. A break next to a typed blank adds none, nor does one at either end of
        // the text.
        const bool wordAfter = i + 1 < typed.size() && typed[i + 1] != ' ' && typed[i + 1] != '\r' && typed[i + 1] != '\n';
        if (!joined.empty() && joined.back() != ' ' && wordAfter) joined += ' ';
    }
    return utf8::trim(RETIRAACENTO(joined));
}

}  // namespace fatlan16

namespace {

// nullopt when it could not be read: a letter numbered on it could repeat an earlier one's sequence
std::optional<int> highestCorrection(const std::string& key) {
    auto d = ZtSqlData::New("SELECT MAX(c202corr_) AS n FROM arq202c WHERE c202fili_ = " + q(branch()) + " AND c202chav_ = " +
                            q(utf8::trim(key)));
    if (d->failed()) return std::nullopt;
    return d->nRecords ? static_cast<int>(d->Fld("n").number()) : 0;
}

// Stores a letter the authority registered, in one transaction with its request's conclusion.
bool storeCorrection(const velq::nfe::Request& request, const std::string& text, const std::string& sentAt,
                     const std::string& protocol, const std::string& registeredAt) {
    ZTSTARTTRANSACTION();
    ZTEXECSQL("INSERT INTO arq202c (c202fili_, c202chav_, c202moti_, c202dcor_, c202corr_, c202prot_, c202reci_) VALUES (" +
              q(branch()) + ", " + q(request.key) + ", " + q(text) + ", " + q(utf8::left(sentAt, 25)) + ", " +
              std::to_string(request.sequence) + ", " + q(utf8::left(protocol, 16)) + ", " + q(utf8::left(registeredAt, 25)) +
              ")");
    if (!velq::nfe::concludeRequest(request, RequestState::Held, protocol)) ztFailTransaction();
    return ZTENDTRANSACTION();
}

// The letters of the key the authority registered and the journal or arq202c lacks are stored (the
// letter's text as the authority holds it), their answers kept as the sending keeps them; the pending
// requests it holds nothing of are settled as such. False when one could not be stored.
bool takeRegisteredCorrections(ZtNFe400& engine, const std::string& series, const std::string& number,
                               const std::string& key, const EventsAsked& asked) {
    bool ok = true;
    const std::optional<int> recorded = highestCorrection(key);
    const auto pending = velq::nfe::pendingRequests(RequestKind::Correction, series, number);
    // Returns before anything is written. Without the highest letter on file the newest one could
    // not be told, and without the pending requests none could be settled.
    if (!recorded || !pending) return false;
    // The newest letter among those on file and those in the answer. With 2 on file and events 1
    // to 4, latest is 4: letters 3 and 4 are stored, and only 4 is saved with the last argument
    // true.
    int latest = *recorded;
    for (const auto& ev : asked.events)
        if (ev.type == "110110") latest = std::max(latest, ev.sequence);
    for (const auto& ev : asked.events) {
        if (ev.type != "110110" || ev.sequence < 1 || ev.sequence > kMaxCorrections) continue;
        auto stored = ZtSqlData::New("SELECT c202corr_ FROM arq202c WHERE c202fili_ = " + q(branch()) +
                                         " AND c202chav_ = " + q(key) + " AND c202corr_ = " + std::to_string(ev.sequence),
                                     1);
        if (stored->failed()) {
            ok = false;
            continue;
        }
        // A letter already in arq202c is left as it is, so running this again for the same answer
        // inserts no duplicate.
        if (stored->nRecords) continue;
        const auto request = eventRequest(RequestKind::Correction, series, number, key, ev.sequence, ev.text);
        // a letter whose file could not be written stays pending, to be settled again
        if (!engine.SalvaXmlCCe(key, ev.xml, ev.sequence, ev.sequence == latest)) {
            ok = false;
            continue;
        }
        // The storing stands before "&& ok" on purpose: the other way round, one earlier failure
        // would short-circuit and the remaining letters would not be stored.
        ok = storeCorrection(request, ev.text, ev.sentAt, ev.protocol, ev.registeredAt) && ok;
    }
    // What remains pending for this key and is absent from the answer did not reach the authority.
    // This relies on the caller having checked that the query was answered; with an empty list
    // from a failed query every such request would be settled wrongly.
    for (const auto& p : *pending)
        if (p.key == key && !asked.find("110110", p.sequence)) velq::nfe::concludeRequest(p, RequestState::NotHeld, {}, asked.message);
    return ok;
}

}  // namespace

namespace fatlan16 {

// True means that the letter is registered and stored, or that the authority already held the same
// text. On false the text may still have been registered, when no answer came or the storing
// failed; the request then stays pending and the next call settles it.
bool SENDCORRECTION(const std::string& series, const std::string& number, const std::string& key,
                    const std::string& typed) {
    auto& n = velq::notifier();
    const std::string text = CORRECTIONTEXT(typed);
    // the authority's limits for the text, before anything is sent
    const size_t length = utf8::length(text);
    // Measured on the cleaned text, which can be shorter than what was typed, and before the
    // engine is created or a request recorded.
    if (length < 15 || length > 1000) {
        n.message("A correção deve ter entre 15 e 1000 caracteres.");
        return false;
    }
    auto engine = ZTCRIAOBJETONFE();
    n.waitOpen("Aguarde, verificando sua conexão....");
    if (!nfeOnline()) {
        n.waitClose();
        return false;
    }
    n.waitOpen("Preparando os dados...");
    // one workstation at a time works on an invoice
    velq::nfe::Claim claim(series, number, velq::nfe::ClaimPurpose::Correct);
    if (!claim.held()) {
        n.waitClose();
        n.message(claim.refusal());
        return false;
    }
    const std::string k = utf8::trim(key);
    // a letter on file without its outcome is asked about before another is numbered
    const auto pending = velq::nfe::pendingRequests(RequestKind::Correction, series, number);
    // An unread journal is not an empty one: going on could number a letter while an earlier one
    // still has an unknown outcome.
    if (!pending) {
        n.waitClose();
        n.message(kJournalUnread);
        return false;
    }
    if (!pending->empty()) {
        const EventsAsked asked = askEvents(*engine, k);
        if (!asked.answered) {
            n.waitClose();
            n.message("A carta de correção anterior não pôde ser conferida na SEFAZ (" + asked.message + "); nada foi enviado.");
            return false;
        }
        // Brings the letters on file up to date before the next sequence is worked out. The list
        // of pending requests read above is kept, because the loop below still needs their
        // sequences.
        takeRegisteredCorrections(*engine, series, number, k, asked);
        // this very letter reached the authority before: it is on file now, and not sent twice
        for (const auto& p : *pending)
            if (const auto* held = asked.find("110110", p.sequence); held && held->text == text) {
                n.waitClose();
                n.message("Carta de correção eletrônica emitida com sucesso !");
                return true;
            }
    }
    // a letter the authority already holds under the sequence (573) is stored, and this one goes
    // under the next sequence, once
    for (int attempt = 0; attempt < 2; ++attempt) {
        // the sequence is reserved on file, one per key and letter
        const std::optional<int> stored = highestCorrection(k), journaled = velq::nfe::highestSequence(RequestKind::Correction, k);
        if (!stored || !journaled) {
            n.waitClose();
            n.message(kJournalUnread);
            return false;
        }
        const int sequence = std::max(*stored, *journaled) + 1;
        // With 20 as the highest the next would be 21, and the letter is refused before a request
        // is recorded.
        if (sequence > kMaxCorrections) {
            n.waitClose();
            n.message(std::string("A quantidade máxima de correções para esta nota fiscal eletrônica já foi atingida.") + kCrLf +
                      "A legislação permite no máximo 20 correções por nota fiscal eletrônica.");
            return false;
        }
        velq::nfe::Request request = eventRequest(RequestKind::Correction, series, number, k, sequence, text);
        // Recorded before it is sent. Should the answer get lost, this is the trace by which the
        // next call finds the letter and asks about it.
        if (!velq::nfe::recordRequest(request)) {
            n.waitClose();
            n.message("Não foi possível registrar a carta de correção no banco de dados; nada foi enviado.");
            return false;
        }
        velq::nfe::requestStep(velq::nfe::kStepRecorded);
        n.waitOpen("Transmitindo a carta de correção...");
        // Taken in each attempt. The same value goes into the event and into the stored letter, so
        // both carry one time.
        const std::string when = nfeDateTimeNow();
        auto r = engine->EnviaCCe(withoutLeadingZeros(number), k, issuerCnpj(), text, sequence, when);
        if (!utf8::trim(r["CODIGO"].text()).empty()) velq::nfe::requestStep(velq::nfe::kStepAnswered);
        if (!r["STATUS"].logical()) {
            if (utf8::trim(r["CODIGO"].text()) == "573") {
                const EventsAsked asked = askEvents(*engine, k);
                // Looked up in the same answer that is stored on the next line. Without an answer
                // there is nothing to compare, and the request stays pending.
                const auto* held = asked.answered ? asked.find("110110", sequence) : nullptr;
                if (asked.answered) takeRegisteredCorrections(*engine, series, number, k, asked);
                // the sequence held this very letter: it was sent before and is now on file
                if (held && held->text == text) {
                    n.waitClose();
                    n.message("Carta de correção eletrônica emitida com sucesso !");
                    return true;
                }
                // Another letter holds this sequence. It was handed to takeRegisteredCorrections
                // above, and the second attempt works out a higher number. When the query shows
                // nothing under the sequence, the message is shown and no second attempt is made.
                if (held) continue;
            } else if (!r["SEMRESPOSTA"].logical()) {
                velq::nfe::concludeRequest(request, RequestState::NotHeld, {}, r["MSG"].text());
            }
            n.waitClose();
            n.memo(r["MSG"].text(), "Log da Carta de Correção - CCe");
            return false;
        }
        n.waitClose();
        // A false here does not undo the registration, so the message gives the protocol. The
        // request was to be concluded in the same transaction and is left pending, for the next
        // call to store the letter from the authority's answer.
        if (!storeCorrection(request, text, when, r["PROTOCOLO"].text(), r["DATAHORAREC"].text())) {
            n.message("A carta de correção foi registrada na SEFAZ (protocolo " + r["PROTOCOLO"].text() +
                      "), mas não pôde ser gravada!");
            return false;
        }
        n.message("Carta de correção eletrônica emitida com sucesso !");
        return true;
    }
    n.waitClose();
    return false;
}

namespace {

// The text in lines of at most width characters, broken at word boundaries.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        // With a width of 80, a word of 170 characters gives two full lines of 80 and leaves 10,
        // which then start the next line. The line begun before the long word is put out first, to
        // keep the order.
        while (utf8::length(word) > width) {   // a word longer than a line is cut
            if (!line.empty()) {
                out.push_back(line);
                line.clear();
            }
            out.push_back(utf8::left(word, width));
            word = utf8::substr(word, width);
        }
        if (line.empty()) line = word;
        else if (utf8::length(line) + 1 + utf8::length(word) <= width) line += " " + word;
        else {
            out.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace

// Builds the printed page of the newest letter from two sources: the text comes from arq202c, the
// registration data from the XML file saved when the letter was sent or taken over. An empty
// result means there is nothing to print, and the caller stops there.
std::vector<std::string> CORRECTIONLINES(const std::string& series, const std::string& number,
                                         const std::string& customer, const std::string& key) {
    auto& n = velq::notifier();
    // Descending order with a limit of one record gives the highest sequence, which is the letter
    // the page shows.
    auto d = ZtSqlData::New("SELECT c202moti_, c202corr_ FROM arq202c WHERE c202fili_ = " + q(branch()) +
                                " AND c202chav_ = " + q(utf8::trim(key)) + " ORDER BY c202corr_ DESC",
                            1);
    if (d->failed()) return {};
    if (d->nRecords == 0) {
        n.message(std::string("Não foi possível encontrar o registro da carta de correção") + kCrLf +
                  "da nota fiscal selecionada !");
        return {};
    }
    const std::string text = textOf(d->Fld("c202moti_"));
    const auto read = xmlFolder();
    if (!read) return {};
    const std::string folder = *read;
    const fs::path file = isKey(utf8::trim(key)) && !folder.empty()
                              ? fs::path(folder) / "Emitidas" / (utf8::trim(key) + "-CCe.xml")
                              : fs::path(folder) / "Emitidas" / "-CCe.xml";
    std::error_code ec;
    // The file is looked for before it is read, because readFile would give an empty text and the
    // page would come out with blank fields.
    if (!fs::is_regular_file(file, ec)) {
        n.message(std::string("Arquivo:") + kCrLf + file.string() + kCrLf + "não encontrado !");
        return {};
    }
    const std::string xml = readFile(file);
    auto tag = [&](const char* name) { return utf8::trim(ZTLERTAGXML(xml, name)); };
    const std::string orgao = tag("cOrgao");
    const auto stateRead = PSQ("arq128", "c128ibge_", Value(orgao), "c128nome_", "");
    if (!stateRead) return {};   // no letter printed with a state that was not read
    // Two cases kept apart: a failed read ended the method above, while a code without a name on
    // file still prints, with this notice in place of the state.
    std::string state = trimmed(*stateRead);
    if (state.empty()) state = "Sem código informado no cadastro.";
    // The recipient has one document or the other. The CPF is read only when the CNPJ tag is
    // empty, and each gets its own mask.
    const std::string cnpj = tag("CNPJDest");
    const std::string document = !cnpj.empty() ? velq::TRANSFORM(Value(cnpj), "@R 99.999.999/9999-99")
                                               : velq::TRANSFORM(Value(tag("CPFDest")), "@R 999.999.999-99  ");
    const std::string when = tag("dhRegEvento");
    // Both parts need the full 19 characters. "2026-12-14T09:00:00-03:00" gives "14/12/2026" and
    // "09:00:00"; a shorter text leaves date and time blank on the page.
    const std::string day = when.size() >= 19 ? when.substr(8, 2) + "/" + when.substr(5, 2) + "/" + when.substr(0, 4) : "";
    const std::string time = when.size() >= 19 ? when.substr(11, 8) : "";
    std::vector<std::string> lines = {
        "Dados da NFE ",
        "Série : " + series + " Número :" + number,
        "Cliente",
        customer,
        " ",
        "Versão de dados: " + tag("verAplic"),
        " ",
        "Orgão: " + orgao + " - " + state + "  Ambiente: " + (tag("tpAmb") == "1" ? "1-Produção" : "2-Homologação"),
        " ",
        "CNPJ / CPF: " + document,
        " ",
        "Chave de Acesso: " + tag("chNFe"),
        " ",
        "Data: " + day + " às " + time,
        " ",
        "Código do Evento: " + tag("tpEvento") + "  Sequencial do Evento: " + tag("nSeqEvento"),
        " ",
        "Informações da Carta de Correção: ",
        " ",
        "Código Retorno: " + tag("cStat"),
        "Descrição do Evento: " + tag("xMotivo"),
        " ",
        "Texto da Carta de Correção:",
    };
    for (auto& l : wrap(text, 80)) lines.push_back(l);
    lines.push_back(" ");
    return lines;
}

// The result tells whether a report was finished. It is false without a number or key, or when
// CORRECTIONLINES had nothing to give, and in that case no report is begun.
bool PRINTCORRECTION(const std::string& series, const std::string& number, const std::string& customer,
                     const std::string& key) {
    if (utf8::trim(number).empty() || utf8::trim(key).empty()) {
        velq::notifier().message(std::string("É necessário selecionar uma nota fiscal para realizar ") + kCrLf +
                                 "a impressão da carta de correção eletrônica !");
        return false;
    }
    const auto lines = CORRECTIONLINES(series, number, customer, key);
    if (lines.empty()) return false;
    ZTReportPrn report("Carta de Correção");
    report.Cabecalho("Protocolo de carta de correção de NFe");
    for (const auto& l : lines) report.PrintLine(l);
    return report.EndReport();
}

}  // namespace fatlan16

// ---- the window ----

namespace {

// State shared by the window's actions. It is held by a shared pointer in FATLAN16, and the
// window's callbacks reach it through a weak one.
struct SentList {
    int mode = 1;
    Window w;
    Get from, to;
    Browse grid;
    // Runs parallel to the grid: row i of the grid shows rows[i]. search replaces both together;
    // replacing one alone would make the actions work on other invoices than those ticked.
    std::vector<SentInvoice> rows;
    std::string chosenKey, chosenNumber;   // mode 3: the marked invoice
};

Value blankRow() { return gridBlankRow(gridColumns(sentColumns())); }

// Walks the two lists side by side and stops at the shorter one. The blank row of an empty list
// has no invoice behind it, so ticking it yields nothing.
std::vector<SentInvoice> markedRows(const SentList& l) {
    std::vector<SentInvoice> out;
    const auto& rows = GETBROCONTEUDO(l.grid);
    for (size_t i = 0; i < rows.size() && i < l.rows.size(); ++i)
        if (rows[i][0].isLogical() && rows[i][0].logical()) out.push_back(l.rows[i]);
    return out;
}

void search(SentList& l) {
    const Value a = GETTEXT(l.from), b = GETTEXT(l.to);
    // isDate is asked first, so date() is called only on a value that is one; an empty date is
    // refused as well.
    if (!a.isDate() || !b.isDate() || a.date().empty() || b.date().empty()) {
        velq::notifier().message("Por favor insira uma data inicial e uma final!");
        return;
    }
    velq::notifier().waitOpen("Aguarde, pesquisando...");
    bool ok = false;
    auto rows = fatlan16::SEARCH(a.date(), b.date(), ok);
    velq::notifier().waitClose();
    // A failed read leaves the former list and its marks on the screen, still matching l.rows.
    if (!ok) return;
    l.rows = rows;
    // The new rows come without marks. A choice kept from the old list would let a letter go to an
    // invoice no longer shown as chosen.
    l.chosenKey.clear();
    l.chosenNumber.clear();
    BROALLDELETE(l.grid);
    if (rows.empty()) BROEDIT(l.grid, blankRow());
    for (const auto& r : rows) BROEDIT(l.grid, gridObjectRow(sentColumns(), r));
    BROREFRESHNOW(l.grid);
    // the blank row of an empty search is no record: the status text says nothing was found
    if (rows.empty()) BROMESSAGE(l.grid, browseCountMessage(0));
}

void query(SentList& l) {
    if (!nfeSettingsPresent()) return;
    const auto read = xmlFolder();
    if (!read) return;
    const std::string folder = *read;
    std::vector<NfeQueryEntry> entries;
    // Only marked invoices that are not yet authorised and have a number above zero are asked
    // about. Their XML is expected under Danfe, named by the key.
    for (const auto& m : markedRows(l))
        if (!m.authorised && std::atol(utf8::trim(m.number).c_str()) > 0)
            entries.push_back({(fs::path(folder) / "Danfe" / (m.key + ".xml")).string(), m.series, m.number, m.key, m.receipt});
    if (entries.empty()) {
        // the marked invoices that are already authorised are named, so the user knows why
        std::string text = "Não há notas para consultar ! ";
        for (const auto& m : markedRows(l))
            if (m.authorised) text += std::string(kCrLf) + "A NF " + utf8::trim(m.number) + " já está autorizada.";
        velq::notifier().message(text);
        return;
    }
    // The step is a function that may be unset, in which case nothing is queried. The search
    // afterwards rereads the list, so that a changed status shows.
    if (appSteps().queryNfe) appSteps().queryNfe(entries);
    search(l);
}

void danfe(SentList& l) {
    // Works on the row the cursor is on, not on the marked ones. The position counts from 1, hence
    // the test below 1 and the "at - 1" that follows.
    const int at = GETBROATUAL(l.grid);
    if (at < 1 || static_cast<size_t>(at) > l.rows.size() || std::atol(utf8::trim(l.rows[at - 1].number).c_str()) == 0) {
        AVISO("É necessário selecionar uma nota gerada para imprimir o Danfe! ");
        return;
    }
    ZTIMPRIMENFEPRODUTOS(l.rows[at - 1].series, l.rows[at - 1].number);
}

void mail(SentList& l) {
    std::vector<NfeMailEntry> entries;
    // Invoices that are marked but not authorised are passed over without a word; the message
    // appears only when none is left.
    for (const auto& m : markedRows(l))
        if (m.authorised)
            entries.push_back({m.series, m.number, m.emission, m.total, utf8::left(m.customer, 6), m.key, m.protocol, m.received});
    if (entries.empty()) {
        velq::notifier().message(std::string("Não há notas para enviar ! ") + kCrLf +
                                 "Selecione um ou mais itens na tela e tente novamente.");
        return;
    }
    if (appSteps().mailNfe) appSteps().mailNfe(entries);
}

// Checks come before the question and the question before any sending: settings, protocols, which
// invoices qualify, then the reason. One reason serves the whole selection, and leaving the box
// without one ends the action with nothing sent.
void cancel(SentList& l) {
    if (!nfeSettingsPresent()) return;
    bool stop = false;
    auto entries = fatlan16::CANCELLABLE(markedRows(l), stop);
    if (stop) return;
    if (entries.empty()) {
        velq::notifier().message("Não há notas para solicitar cancelamento ! ");
        return;
    }
    Value reason(std::string(60, ' '));
    // a reason refused as too short comes back in the box as it was typed, to be completed
    do {
        if (!ZTMSGGET("Cancelamento de NFe", "Motivo:", reason, "@K!", "Informe o motivo para o cancelamento da NFe.")) return;
    } while (!fatlan16::REASONOK(reason.toString()));
    const std::string log = fatlan16::CANCELINVOICES(entries, reason.toString());
    // The log is empty when there was no connection, and then no window is opened for it. The list
    // is searched again either way.
    if (!log.empty()) ZTMEMOEDIT(log, "Cancelamento de NFe");
    search(l);
}

// The correction window of the chosen invoice.
void correction(SentList& l) {
    auto& n = velq::notifier();
    if (l.chosenKey.empty()) {
        n.message("É necessário marcar uma Nfe para realizar a correção eletrônica !");
        return;
    }
    if (std::atol(utf8::trim(l.chosenNumber).c_str()) == 0) {
        n.message("Número de nota fiscal selecionado inválido !");
        return;
    }
    if (!nfeSettingsPresent()) return;
    // Checked before the window opens, so that nobody types a letter that cannot be sent.
    // SENDCORRECTION tests the limit again from the highest sequence, as another workstation may
    // have sent one meanwhile.
    const auto corrections = fatlan16::CORRECTIONCOUNT(l.chosenKey);
    if (!corrections) return;
    if (*corrections >= kMaxCorrections) {
        n.message(std::string("A quantidade máxima de correções para esta nota fiscal eletrônica") + kCrLf + "já foi atingida." +
                  kCrLf + "A legislação permite no máximo 20 correções por nota fiscal eletrônica.");
        search(l);
        return;
    }
    std::string series;
    for (const auto& r : l.rows)
        if (r.key == l.chosenKey) series = r.series;
    // Copies, because search clears the chosen invoice while the letter belongs to the one the
    // window was opened for.
    const std::string key = l.chosenKey, number = l.chosenNumber;
    Window w = WINDOWNEW(6, 12, 22, 74, "CCe - Carta de correção eletrônica - NFe " + withoutLeadingZeros(number) + ".");
    WINDOWTEXT(w, 1.4, 4, Value(std::string("Motivo da Correção: ")), 0, "Courier New", 14);
    // a letter may run to 1000 characters: the field wraps it and scrolls, so all of it can be read
    // below its caption, the whole line of the caption clear of the field's frame
    Edit edit = WEDITTEXT(w, 2.9, 2, 16.2, 72.5, false, 0, std::nullopt, false, true);
    // The callback below captures this vector, the window and the text field by reference. They
    // are locals, so it relies on this function still running while the buttons can be pressed;
    // the vector has to exist before the first button is made.
    std::vector<Button> buttons;
    buttons.push_back(WBUTTONWINDOW(w, 14.2, 40, "Enviar", [&] {
        // Both buttons are off while the letter is on its way, so that it cannot be sent twice by
        // a second press nor the window closed in the middle.
        DISABLEALLBUTTONS(buttons);
        const std::string typed = TEXTEDIT(edit);
        // a letter refused for its length stays in the window, to be completed or shortened
        const size_t length = utf8::length(fatlan16::CORRECTIONTEXT(typed));
        // The same limits as in SENDCORRECTION, which shows the message itself. The result here
        // only decides about the window: a length refusal keeps it open with the text, any other
        // outcome closes it. If the limits change, both places must.
        const bool lengthOk = length >= 15 && length <= 1000;
        fatlan16::SENDCORRECTION(series, number, key, typed);
        ENABLEALLBUTTONS(buttons);
        if (lengthOk) ZTCLOSEWINDOW(w, true);
        else ZTEDITFOCUS(edit);
    }, "Enviar a carta de correção.", 0, false, "ok16"));
    buttons.push_back(
        WBUTTONWINDOW(w, 14.2, 50, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Retornar a janela anterior.", 0, false, "close16"));
    SHOW(w);
    ACTIVE(w);
    search(l);
}

void printCorrection(SentList& l) {
    std::string customer, series;
    for (const auto& r : l.rows)
        if (!l.chosenKey.empty() && r.key == l.chosenKey) {
            // The list holds code and name as one text. "000123-LOJA A" gives "LOJA A"; the cut is
            // at the first dash, so a dash within the name stays, and a text without one is used
            // whole.
            customer = r.customer.substr(r.customer.find('-') == std::string::npos ? 0 : r.customer.find('-') + 1);
            series = r.series;
        }
    fatlan16::PRINTCORRECTION(series, l.chosenNumber, customer, l.chosenKey);
}

// Mode 3: the row just marked is the only marked one, and the chosen invoice.
void markOnly(SentList& l) {
    const int at = GETBROATUAL(l.grid);
    auto& rows = GETBROCONTEUDO(l.grid);
    if (at < 1 || static_cast<size_t>(at) > rows.size()) return;
    const bool on = rows[at - 1][0].isLogical() && rows[at - 1][0].logical();
    for (size_t i = 0; i < rows.size(); ++i)
        if (static_cast<int>(i) != at - 1) rows[i].arr()[0] = Value(false);
    // The second condition covers the blank row, which can be ticked but has no invoice in l.rows;
    // the choice is cleared then.
    if (on && static_cast<size_t>(at) <= l.rows.size()) {
        l.chosenKey = l.rows[at - 1].key;
        l.chosenNumber = l.rows[at - 1].number;
    } else {
        l.chosenKey.clear();
        l.chosenNumber.clear();
    }
    BROREFRESHNOW(l.grid);
}

}  // namespace

// Opens the same list for three purposes: mode 1 queries, prints and mails, mode 2 cancels, and
// mode 3 sends and prints correction letters. Nothing is opened when the XML folder is unread or
// blank.
void FATLAN16(int mode) {
    const auto folder = xmlFolder();
    if (!folder) return;   // the settings could not be read: the SQL layer said why
    if (folder->empty()) {
        velq::notifier().message("Pasta raiz da NFe não encontrada ! ");
        return;
    }
    auto l = std::make_shared<SentList>();
    l->mode = mode;
    // The callbacks hold a weak pointer. The list holds the window, so a strong one kept by the
    // window's own buttons would form a ring that keeps both alive. The local pointer keeps the
    // list while this function runs.
    std::weak_ptr<SentList> wl = l;
    // the correction letter's list has its own title; the query and the cancellation keep theirs
    Window w = WINDOWNEW(1, 2, 30, 98, mode == 3 ? "Carta de Correção de Nfe enviadas" : "Consulta retorno de Nfe enviadas");
    ZTNOTHINGTOKEEP(w);   // a search and the invoices ticked in its list
    l->w = w;
    place::label(w, 14, 24, "Data Emissão de:");
    l->from = place::get(w, 14, 180, 10, "@K 99/99/9999", "Data inicial de emissão.");
    place::label(w, 14, 300, "até:");
    l->to = place::get(w, 14, 350, 10, "@K 99/99/9999", "Data final de emissão.");
    // The period starts as the 15 days up to the system date: on the 20th it runs from the 5th to
    // the 20th. Nothing is searched until the user asks for it.
    GETTEXT(l->from, Value(oSistema->dDataSys_ - 15));
    GETTEXT(l->to, Value(oSistema->dDataSys_));
    // Enter on the last date searches, as the button does
    ZTSEARCHBUTTON(WSBUTTONWINDOW(w, place::sbuttonRow(14), place::sbuttonCol(480), [wl] {
        if (auto l = wl.lock()) search(*l);
    }, "Pesquisar as notas enviadas no período.", 0, 1, 0, -1, -1, "search16"));
    // ends above the row of buttons
    l->grid = BROWSECLASSNEW(48, 8, 436, 899, "Movimente-se com as SETAS, clique no título para selecionar.", true);
    BROCOLUMN(l->grid, gridTitles(gridColumns(sentColumns())));
    // the list starts with one blank row, so the columns are sized for what a search brings
    BROSETSIZEHEADERS(l->grid, gridWidths(gridColumns(sentColumns())));
    BROEDIT(l->grid, blankRow());
    BROMULTISELECT(l->grid);
    BRONOEDIT(l->grid);
    BRONOCELLSTYLE(l->grid);
    if (mode != 1) BRONORIGHTCLICK(l->grid);
    // Marking several rows is allowed in the grid, so the limit to one invoice for a letter is
    // kept by this callback; modes 1 and 2 take the whole selection.
    if (mode == 3) BROEVENTONCHECK(l->grid, [wl] {
        if (auto l = wl.lock()) markOnly(*l);
    });
    WBROWSECLASS(w, l->grid);
    const double row = 26.3;
    double col = 2;
    // Places the buttons from left to right, each 10 columns after the last: 2, 12, 22, 32. The
    // order of the calls is the order on the screen.
    auto button = [&](const std::string& caption, Block action, const std::string& message, const std::string& bitmap) {
        Button b = WBUTTONWINDOW(w, row, col, caption, std::move(action), message, 0, false, bitmap);
        col += 10;
        return b;
    };
    if (mode == 1) {
        button("Consultar", [wl] { if (auto l = wl.lock()) query(*l); }, "Consultar o retorno das notas marcadas.", "search16");
        button("Danfe", [wl] { if (auto l = wl.lock()) danfe(*l); }, "Imprimir o DANFE da nota selecionada.", "print16");
        Button m = button("E-Mail", [wl] { if (auto l = wl.lock()) mail(*l); }, "Enviar por e-mail as notas marcadas.", "mail16");
        button("Download", [] { velq::notifier().message("Aguarde atualização em breve..."); }, "Baixar as notas.", "down16");
        // Done when the window starts: without a mail step the button would do nothing, so it is
        // shown disabled.
        ZTWINDOWSTART(w, [m] {
            if (!appSteps().mailNfe) DISABLEBUTTON(m);
        });
    } else if (mode == 2) {
        button("Enviar", [wl] { if (auto l = wl.lock()) cancel(*l); }, "Solicitar o cancelamento das notas marcadas.", "ok16");
    } else {
        button("Enviar", [wl] { if (auto l = wl.lock()) correction(*l); }, "Enviar uma carta de correção da nota marcada.",
               "ok16");
        button("Imprimir", [wl] { if (auto l = wl.lock()) printCorrection(*l); }, "Imprimir a carta de correção da nota marcada.",
               "print16");
    }
    WBUTTONWINDOW(w, row, 84, "Fechar", [wl] {
        if (auto l = wl.lock()) ZTCLOSEWINDOW(l->w);
    }, "Retornar a janela anterior.", 0, false, "close16");
    SHOW(w);
    ACTIVE(w);
}
