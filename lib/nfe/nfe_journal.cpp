/*
 * Records each request to the tax authority in arq203 and reserves invoice numbers between
 * workstations in arq203c. A request is written as pending by recordRequest; noteReceipt and
 * concludeRequest later update that same row, and the reading functions find rows by kind, series
 * and number. A Claim pairs a row holding a random token with a database session lock named after
 * the token, so a token whose lock is free belongs to a holder that ended. Everything stored goes
 * through the connection and branch of oSistema, while the last functions only read the
 * authority's answers.
 */
#include "nfe/nfe_journal.h"

#include <unistd.h>

#include <ctime>

#include <openssl/rand.h>

#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/nfe_ws.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "platform/xml.h"

namespace utf8 = velq::utf8;
using velq::sql::q;

namespace velq::nfe {

namespace {

// The static inside the function is built on first use, so the hook exists whatever the order of
// static initialisation; setRequestStepHook assigns through the reference returned.
std::function<void(const std::string&)>& stepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::shared_ptr<DbConnection> connection() { return oSistema ? oSistema->hConnect : nullptr; }

std::string branch() { return oSistema ? oSistema->cFilial_ : std::string(); }

// These codes are stored in c203tipo_ and turned back into kinds by readRequests; a new kind must
// be added in both places, or its rows read back as Authorisation.
const char* kindCode(RequestKind k) {
    switch (k) {
    case RequestKind::Authorisation: return "NFE";
    case RequestKind::Cancellation: return "CAN";
    case RequestKind::Correction: return "CCE";
    case RequestKind::Voiding: return "INU";
    }
    return "NFE";
}

const char* stateCode(RequestState s) { return s == RequestState::Pending ? "P" : s == RequestState::Held ? "C" : "R"; }

// An unknown or empty code reads as Pending, so a row in doubt counts as unanswered rather than as
// settled.
RequestState stateOf(const std::string& code) {
    return code == "C" ? RequestState::Held : code == "R" ? RequestState::NotHeld : RequestState::Pending;
}

const char* purposeCode(ClaimPurpose p) {
    switch (p) {
    case ClaimPurpose::Send: return "NFE";
    case ClaimPurpose::Query: return "CON";
    case ClaimPurpose::Cancel: return "CAN";
    case ClaimPurpose::Correct: return "CCE";
    case ClaimPurpose::Void: return "INU";
    }
    return "NFE";
}

// The reverse of purposeCode; a code it does not know reads as Send.
ClaimPurpose purposeOf(const std::string& code) {
    if (code == "CON") return ClaimPurpose::Query;
    if (code == "CAN") return ClaimPurpose::Cancel;
    if (code == "CCE") return ClaimPurpose::Correct;
    if (code == "INU") return ClaimPurpose::Void;
    return ClaimPurpose::Send;
}

// The workstation's own local time with no zone offset, so times written by stations in different
// zones or with different clocks do not compare exactly.
std::string now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// Gives 32 hex digits for 16 random bytes, the byte 0xA7 becoming "a7". It repeats until
// RAND_bytes succeeds, so it never returns a token made of unfilled bytes. With its prefix the
// lock name has 40 characters, within the 64 that MySQL allows.
std::string randomToken() {
    unsigned char bytes[16];
    while (RAND_bytes(bytes, sizeof bytes) != 1) {
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// The session lock a claim's holder keeps while it works.
std::string lockName(const std::string& token) { return "'velqnfe:" + token + "'"; }

// The one value of a query on the connection, without telling the user; nullopt when it failed.
std::optional<std::string> scalar(DbConnection& c, const std::string& sql) {
    auto rs = c.Query(sql);
    // A failed query, an empty result and an SQL NULL all end as nullopt. GET_LOCK and
    // IS_FREE_LOCK answer NULL on an error, so callers see that as a failure too.
    if (!rs || rs->LastRec() < 1) return std::nullopt;
    const char* v = rs->raw(1, 0);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

const char* const kRequests = "arq203";
const char* const kClaims = "arq203c";

// The journal's two tables are the schema's: a database the start-up could not complete has none,
// and nothing is sent from it.
bool tablesReady() {
    auto c = connection();
    return c && c->TableExists(kRequests) && c->TableExists(kClaims);
}

// Branch, kind, key and sequence together name one request. The key is trimmed here just as
// recordRequest trims it before storing.
std::string whereRequest(const Request& r) {
    return " WHERE c203fili_ = " + q(branch()) + " AND c203tipo_ = " + q(kindCode(r.kind)) + " AND c203chav_ = " +
           q(utf8::trim(r.key)) + " AND c203nseq_ = " + std::to_string(r.sequence);
}

// Pads with zeros to nine digits: "1234" becomes "000001234"; empty text and longer numbers stay
// as they are. Numbers are stored and mostly compared as text, so writing and searching must both
// use this form.
std::string number9(const std::string& number) {
    std::string t = utf8::trim(number);
    return t.size() >= 9 || t.empty() ? t : std::string(9 - t.size(), '0') + t;
}

// recordRequest lists its values in this same order, with the branch in front; a column added here
// needs its value there, and its reading in readRequests.
const char* kRequestColumns =
    "c203tipo_, c203chav_, c203nseq_, c203seri_, c203nota_, c203fina_, c203cnf_, c203arqu_, c203esta_, c203situ_, "
    "c203dped_, c203reci_, c203prot_, c203mens_, c203text_";

// The journal's tables are made with the database: without them, or with a read that failed, the
// journal was not read.
std::optional<std::vector<Request>> readRequests(const std::string& where) {
    std::vector<Request> out;
    if (!tablesReady()) return std::nullopt;
    // The where argument is added after the branch condition, so it must begin with " AND". The
    // order of zt_recno makes the result stable.
    auto d = ZtSqlData::New(std::string("SELECT ") + kRequestColumns + " FROM arq203 WHERE c203fili_ = " + q(branch()) +
                            where + " ORDER BY zt_recno");
    if (d->failed()) return std::nullopt;
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        Request r;
        const std::string kind = velq::trimmed(d->Fld("c203tipo_"));
        // A kind that is none of the three named codes reads as Authorisation.
        r.kind = kind == "CAN" ? RequestKind::Cancellation
                 : kind == "CCE" ? RequestKind::Correction
                 : kind == "INU" ? RequestKind::Voiding
                                 : RequestKind::Authorisation;
        r.key = velq::trimmed(d->Fld("c203chav_"));
        r.sequence = static_cast<int>(d->Fld("c203nseq_").number());
        r.series = velq::textOf(d->Fld("c203seri_"));
        r.number = velq::trimmed(d->Fld("c203nota_"));
        r.last = velq::trimmed(d->Fld("c203fina_"));
        r.cnf = velq::trimmed(d->Fld("c203cnf_"));
        r.signedFile = velq::trimmed(d->Fld("c203arqu_"));
        r.station = velq::trimmed(d->Fld("c203esta_"));
        r.state = stateOf(velq::trimmed(d->Fld("c203situ_")));
        r.requestedAt = velq::trimmed(d->Fld("c203dped_"));
        r.receipt = velq::trimmed(d->Fld("c203reci_"));
        r.protocol = velq::trimmed(d->Fld("c203prot_"));
        r.message = velq::trimmed(d->Fld("c203mens_"));
        r.text = velq::textOf(d->Fld("c203text_"));
        out.push_back(std::move(r));
    }
    return out;
}

// Begins with " AND" because it continues the condition of readRequests, unlike whereRequest,
// which is a whole WHERE. The series is compared as given, the number in its padded form.
std::string invoiceWhere(RequestKind kind, const std::string& series, const std::string& number) {
    return " AND c203tipo_ = " + q(kindCode(kind)) + " AND c203seri_ = " + q(series) + " AND c203nota_ = " +
           q(number9(number));
}

}  // namespace

std::string workstationName() {
    // The buffer starts zeroed and its last byte is kept out of the call, so the name stays
    // terminated even when gethostname cuts it short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    const std::string user = oSistema ? utf8::trim(oSistema->CUSUARIO_) : std::string();
    const std::string h = utf8::trim(host);
    // Gives "user@host", or whichever of the two is known without the "@", cut to 80 characters.
    return utf8::left(user.empty() ? h : h.empty() ? user : user + "@" + h, 80);
}

// A range of numbers has no access key, so its parts make one: year 24, series 1, numbers 10 to 12
// give "INU-24-1-10-12". Nothing is padded, so "010" and "10" make different keys; concluding a
// request needs the same spelling that recorded it.
std::string voidingKey(const std::string& year, const std::string& series, const std::string& first,
                       const std::string& last) {
    return "INU-" + utf8::trim(year) + "-" + utf8::trim(series) + "-" + utf8::trim(first) + "-" + utf8::trim(last);
}

// Also fills the caller's station, requestedAt and state, which stay changed even when false is
// returned. The update on a duplicate rests on the table's unique key; it empties the receipt,
// protocol, message and answer time so that an earlier answer is not taken for the new request's.
bool recordRequest(Request& r) {
    if (!tablesReady()) return false;
    r.station = workstationName();
    r.requestedAt = now();
    r.state = RequestState::Pending;
    // One value for each name in kRequestColumns, in that order, after the branch; the three empty
    // texts are receipt, protocol and message.
    const std::string values = q(branch()) + ", " + q(kindCode(r.kind)) + ", " + q(utf8::trim(r.key)) + ", " +
                               std::to_string(r.sequence) + ", " + q(r.series) + ", " + q(number9(r.number)) + ", " +
                               q(utf8::trim(r.last)) + ", " + q(r.cnf) + ", " + q(utf8::left(r.signedFile, 250)) + ", " +
                               q(r.station) + ", 'P', " + q(r.requestedAt) + ", '', '', '', " + q(r.text);
    ZTSTARTTRANSACTION();
    // the same request again (a letter's sequence or a key the authority held nothing of) is armed anew
    ZTEXECSQL("INSERT INTO arq203 (c203fili_, " + std::string(kRequestColumns) + ") VALUES (" + values +
                  ") ON DUPLICATE KEY UPDATE c203seri_ = VALUES(c203seri_), c203nota_ = VALUES(c203nota_), c203fina_ = "
                  "VALUES(c203fina_), c203cnf_ = VALUES(c203cnf_), c203arqu_ = VALUES(c203arqu_), c203esta_ = "
                  "VALUES(c203esta_), c203situ_ = 'P', c203dped_ = VALUES(c203dped_), c203dres_ = '', c203reci_ = '', "
                  "c203prot_ = '', c203mens_ = '', c203text_ = VALUES(c203text_)",
              false);
    return ZTENDTRANSACTION();
}

bool concludeRequest(const Request& r, RequestState state, const std::string& protocol, const std::string& message) {
    // without the journal no request was recorded: nothing to conclude
    if (!tablesReady()) return true;
    // Finds the row by kind, key and sequence only, so r must carry the same three that
    // recordRequest stored; its other fields are not used.
    return ZTEXECSQL("UPDATE arq203 SET c203situ_ = " + q(stateCode(state)) + ", c203dres_ = " + q(now()) +
                         ", c203prot_ = " + q(utf8::left(protocol, 16)) + ", c203mens_ = " + q(utf8::left(message, 90)) +
                         whereRequest(r),
                     false);
}

// Leaves c203situ_ alone: a request with a receipt is still pending and still comes back from
// pendingRequests.
bool noteReceipt(const Request& r, const std::string& receipt) {
    if (!tablesReady()) return true;
    return ZTEXECSQL("UPDATE arq203 SET c203reci_ = " + q(utf8::left(receipt, 15)) + whereRequest(r), false);
}

// nullopt means that the journal could not be read, an empty list that nothing is pending; a
// caller must keep the two apart.
std::optional<std::vector<Request>> pendingRequests(RequestKind kind, const std::string& series,
                                                    const std::string& number) {
    return readRequests(invoiceWhere(kind, series, number) + " AND c203situ_ = 'P'");
}

std::optional<std::vector<Request>> requestsOf(RequestKind kind, const std::string& series, const std::string& number) {
    return readRequests(invoiceWhere(kind, series, number));
}

std::optional<int> highestSequence(RequestKind kind, const std::string& key) {
    const auto all = readRequests(" AND c203tipo_ = " + q(kindCode(kind)) + " AND c203chav_ = " + q(utf8::trim(key)));
    if (!all) return std::nullopt;
    int highest = 0;
    // A pending sequence counts because the authority may already hold it; one marked NotHeld is
    // passed over and can be used again. With 1 held, 2 pending and 3 not held the result is 2;
    // with no request at all it is 0.
    for (const auto& r : *all)
        if (r.state != RequestState::NotHeld && r.sequence > highest) highest = r.sequence;
    return highest;
}

bool invoicesBeingCancelled(const std::vector<std::pair<std::string, std::string>>& invoices,
                            std::vector<std::string>& cancelling) {
    // Cleared before the early exits, so the list never shows numbers from an earlier call. It
    // receives numbers without their series, and DISTINCT gives a number once even when two series
    // have it.
    cancelling.clear();
    auto c = connection();
    // without the journal's table no cancellation was ever recorded
    if (invoices.empty() || !c || !c->TableExists(kRequests)) return true;
    std::string in;
    // Makes pairs of series and padded number for the IN list. An empty list would give "IN ()",
    // which is not valid SQL, hence the exit above for no invoices.
    for (const auto& [s, n] : invoices) in += std::string(in.empty() ? "" : ", ") + "(" + q(s) + ", " + q(number9(n)) + ")";
    // a locking read: the cancellation recorded a moment ago is seen, whatever this transaction read before
    auto d = ZtSqlData::New("SELECT DISTINCT c203nota_ FROM arq203 WHERE c203fili_ = " + q(branch()) +
                            " AND c203tipo_ = 'CAN' AND c203situ_ = 'P' AND (c203seri_, c203nota_) IN (" + in +
                            ") ORDER BY c203nota_ LOCK IN SHARE MODE");
    // Only a failed read gives false; finding a cancellation gives true with the list filled, so
    // the caller must look at both.
    if (!d->cLastError.empty()) return false;
    for (d->GoTop(); !d->Eof(); d->Skip()) cancelling.push_back(velq::trimmed(d->Fld("c203nota_")));
    return true;
}

std::optional<bool> authorisationRequestedIn(const std::string& series, long first, long last) {
    if (!tablesReady()) return std::nullopt;
    // The state is not tested, so a request already answered counts as much as a pending one. The
    // cast compares by value: "000000012" lies between 5 and 20. The series is trimmed on both
    // sides here.
    auto d = ZtSqlData::New("SELECT c203nota_ FROM arq203 WHERE c203fili_ = " + q(branch()) +
                                " AND c203tipo_ = 'NFE' AND TRIM(c203seri_) = " + q(utf8::trim(series)) +
                                " AND CAST(c203nota_ AS UNSIGNED) BETWEEN " + std::to_string(first) + " AND " +
                                std::to_string(last),
                            1);
    if (d->failed()) return std::nullopt;
    return d->nRecords > 0;
}

// ---- claims ----

Claim::Claim(const std::string& series, const std::string& number, ClaimPurpose purpose)
    : series_(series), number_(purpose == ClaimPurpose::Void ? std::string(9, '0') : number9(number)), purpose_(purpose),
      holderPurpose_(purpose) {
    // A voiding claims the number 000000000, so it reserves its series against other voidings and
    // does not meet the claim of a single invoice.
    auto c = connection();
    // Stays true through each early return and break, so an interrupted attempt reads as a
    // failure; it is cleared only when the claim is held or a working holder was found.
    failed_ = true;
    // Inside an open transaction the claim's row would stay unseen by other workstations until the
    // commit, and a rollback would undo it, so no claim is tried there.
    if (!c || c->inTransaction() || !tablesReady()) return;
    // The lock must come before the row: a station that read the token while its lock was still
    // free would take the holder for ended and take the claim over.
    const std::string token = randomToken();
    // the token's lock is held before the claim can be seen with it
    if (scalar(*c, "SELECT GET_LOCK(" + lockName(token) + ", 0)").value_or("0") != "1") return;
    const std::string key = " WHERE c203fili_ = " + q(branch()) + " AND c203seri_ = " + q(series_) +
                            " AND c203nota_ = " + q(number_);
    const std::string set = "c203toke_ = " + q(token) + ", c203esta_ = " + q(workstationName()) + ", c203tipo_ = " +
                            q(purposeCode(purpose)) + ", c203desd_ = " + q(now());
    // Each round tries to insert the row, then to fill one whose token is empty, then looks at who
    // holds it. Losing a race to another workstation leads to a new round; after eight the claim
    // is given up as failed.
    for (int attempt = 0; attempt < 8 && !held_; ++attempt) {
        if (!ZTEXECSQL("INSERT IGNORE INTO arq203c (c203fili_, c203seri_, c203nota_, c203toke_, c203esta_, c203tipo_, "
                       "c203desd_) VALUES (" + q(branch()) + ", " + q(series_) + ", " + q(number_) + ", " + q(token) +
                           ", " + q(workstationName()) + ", " + q(purposeCode(purpose)) + ", " + q(now()) + ")",
                       false))
            break;
        // INSERT IGNORE affects one row when it adds it and none when the row already exists,
        // which is how the two cases are told apart.
        if (c->affectedRows() == 1) {
            held_ = true;
            break;
        }
        // release empties the token and leaves the row, so this is the usual way to claim a number
        // used before. The test for an empty token lets one of two competing stations change it.
        if (!ZTEXECSQL("UPDATE arq203c SET " + set + key + " AND TRIM(c203toke_) = ''", false)) break;
        if (c->affectedRows() == 1) {
            held_ = true;
            break;
        }
        auto row = ZtSqlData::New("SELECT c203toke_, c203esta_, c203tipo_ FROM arq203c" + key, 1);
        if (!row->cLastError.empty()) break;
        // The row went away, or its token was emptied below, between the statements: the number is
        // free again, so another round is worth trying.
        if (row->nRecords == 0) continue;
        const std::string other = velq::trimmed(row->Fld("c203toke_"));
        if (other.empty()) continue;
        // A session lock ends with its connection, so the lock of a program that stopped is free
        // even though its token is still in the row.
        const auto free = scalar(*c, "SELECT IS_FREE_LOCK(" + lockName(other) + ")");
        if (!free) break;
        if (*free == "0") {
            // its workstation is at it now
            holder_ = velq::trimmed(row->Fld("c203esta_"));
            holderPurpose_ = purposeOf(velq::trimmed(row->Fld("c203tipo_")));
            failed_ = false;
            break;
        }
        // left by a program that ended: taken over by one workstation only
        if (!ZTEXECSQL("UPDATE arq203c SET " + set + key + " AND c203toke_ = " + q(other), false)) break;
        // The update asks for the old token, so when two stations see the same abandoned claim the
        // second changes no row; its next round finds the first one's token instead.
        if (c->affectedRows() == 1) {
            held_ = true;
            tookOver_ = true;
        }
    }
    // Without the claim the token's lock is given back, since it would otherwise last as long as
    // the connection.
    if (held_) {
        token_ = token;
        failed_ = false;
    } else {
        scalar(*c, "SELECT RELEASE_LOCK(" + lockName(token) + ")");
    }
}

// Ends the claim at the end of its scope; after an explicit release this does nothing.
Claim::~Claim() { release(); }

void Claim::release() {
    if (!held_) return;
    // Cleared first, so a second call does nothing, even when the connection is gone by now.
    held_ = false;
    auto c = connection();
    if (!c) return;
    // a claim another workstation took over meanwhile stays its own
    c->Execute("UPDATE arq203c SET c203toke_ = '' WHERE c203fili_ = " + q(branch()) + " AND c203seri_ = " + q(series_) +
               " AND c203nota_ = " + q(number_) + " AND c203toke_ = " + q(token_));
    // Freed after the row's token is emptied: in the reverse order another station could see the
    // token with a free lock and count an orderly release as an abandoned claim.
    scalar(*c, "SELECT RELEASE_LOCK(" + lockName(token_) + ")");
}

// Empty text means that the claim is held. Otherwise a failure to reserve is told apart from a
// number that another station is working on, with that station named when its row gives one.
std::string Claim::refusal() const {
    if (held_) return {};
    if (failed_) return "Não foi possível reservar a nota no banco de dados; nada foi enviado.";
    const std::string station = holder_.empty() ? std::string("outra estação") : "estação " + holder_;
    // A voiding's claim carries only zeros as its number, so the message names the series instead.
    if (purpose_ == ClaimPurpose::Void)
        return "A série " + utf8::trim(series_) + " está com uma inutilização de numeração em andamento na " + station +
               "; nada foi enviado desta estação.";
    std::string doing;
    switch (holderPurpose_) {
    case ClaimPurpose::Send: doing = "sendo transmitida"; break;
    case ClaimPurpose::Query: doing = "sendo consultada"; break;
    case ClaimPurpose::Cancel: doing = "em cancelamento"; break;
    case ClaimPurpose::Correct: doing = "recebendo uma carta de correção"; break;
    case ClaimPurpose::Void: doing = "sendo inutilizada"; break;
    }
    return "A NF " + number_ + " está " + doing + " pela " + station + "; nada foi enviado desta estação.";
}

// ---- the steps and the answers ----

void setRequestStepHook(std::function<void(const std::string& step)> hook) { stepHook() = std::move(hook); }

// The hook runs within the call, so the request goes on only after it returns; with no hook set
// nothing happens.
void requestStep(const char* step) {
    if (stepHook()) stepHook()(step);
}

// An answer with an error or without a result gives an empty list, the same as an answer with no
// events, so emptiness alone does not prove that none is registered.
std::vector<RegisteredEvent> registeredEvents(const std::string& answer, const std::string& key) {
    std::vector<RegisteredEvent> out;
    Answer a = readAnswer(answer);
    if (!a.error.empty() || !a.ret) return out;
    for (xmlNodePtr proc : nfeAll(a.ret, "procEventoNFe")) {
        // sent is the event as it was transmitted, reg the authority's reply to it. Type, sequence
        // and key come from the reply first and from the sent event when the reply leaves them
        // out.
        xmlNodePtr sent = nfeChild(nfeChild(proc, "evento"), "infEvento");
        xmlNodePtr reg = nfeChild(nfeChild(proc, "retEvento"), "infEvento");
        // An event without the authority's reply cannot be shown as registered, so it is passed
        // over.
        if (!reg) continue;
        RegisteredEvent e;
        e.type = nfeText(reg, "tpEvento");
        if (e.type.empty()) e.type = nfeText(sent, "tpEvento");
        const std::string seq = nfeText(reg, "nSeqEvento").empty() ? nfeText(sent, "nSeqEvento") : nfeText(reg, "nSeqEvento");
        // At most three digits reach stoi, so it cannot overflow: "12" gives 12, while "1234" or
        // text with other characters gives 0.
        e.sequence = utf8::allDigits(seq) && seq.size() < 4 ? std::stoi(seq) : 0;
        e.status = nfeText(reg, "cStat");
        e.reason = clip(nfeText(reg, "xMotivo"));
        e.protocol = nfeText(reg, "nProt");
        e.registeredAt = nfeText(reg, "dhRegEvento");
        xmlNodePtr det = nfeChild(sent, "detEvento");
        // A correction letter carries its text in xCorrecao and a cancellation its reason in
        // xJust; the correction comes first when present.
        e.text = nfeText(det, "xCorrecao").empty() ? nfeText(det, "xJust") : nfeText(det, "xCorrecao");
        e.sentAt = nfeText(sent, "dhEvento");
        e.xml = velq::xml::toString(proc);
        const std::string ch = nfeText(reg, "chNFe").empty() ? nfeText(sent, "chNFe") : nfeText(reg, "chNFe");
        // Events of another key, or with a status that isRegisteredEvent does not accept, are
        // dropped only here, after e is filled.
        if (ch == key && isRegisteredEvent(e.status)) out.push_back(std::move(e));
    }
    return out;
}

// Reads the digits right after "chNFe:", whose length is the 6 added, and stops at 44 or at the
// first other character. A blank after the colon therefore gives no digits and an empty result, as
// does a number that isAccessKey refuses.
std::string keyNamedByDuplicate(const std::string& message) {
    const size_t at = message.find("chNFe:");
    if (at == std::string::npos) return {};
    std::string key;
    for (size_t i = at + 6; i < message.size() && key.size() < 44 && message[i] >= '0' && message[i] <= '9'; ++i)
        key += message[i];
    return isAccessKey(key) ? key : std::string();
}

}  // namespace velq::nfe
