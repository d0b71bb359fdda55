// Sending a number range, querying receipts and recording every answer; the batch window.
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/nfe/FATLAN15.h"
#include "app/utilities/STEPS.h"
#include "app/registers/REGISTERLIST.h"
#include "app/utilities/TOOLS.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/nfe_journal.h"
#include "nfe/nfe_ws.h"
#include "nfe/schema_fields.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/ui.h"

using velq::Value;
namespace fs = std::filesystem;
namespace utf8 = velq::utf8;

namespace {

const char* const kCrLf = "\r\n";
const char* const kNoAnswer = "Sem resposta da SEFAZ. Consulte a nota.";

using velq::sql::q;

using velq::textOf;

// The wait panel, closed on every way out.
struct Wait {
    explicit Wait(const std::string& text) { velq::notifier().waitOpen(text); }
    ~Wait() { close(); }
    void show(const std::string& text) {
        velq::notifier().waitOpen(text);
        open = true;
    }
    void close() {
        if (open) velq::notifier().waitClose();
        open = false;
    }
    bool open = true;
};

void noInternet() {
    velq::notifier().message(std::string("Não foi possível estabelecer conexão com a internet.") + kCrLf +
                             "Verifique sua conexão com a internet e tente novamente.");
}

// The transmission row of an invoice and the invoice's status.
struct Transmission {
    bool read = true;    // false: it could not be read, and nothing is decided on it
    bool found = false;
    std::string key, receipt, authorised;
    int status = 0;
};

Transmission readTransmission(const std::string& series, const std::string& number) {
    Transmission t;
    auto d = ZtSqlData::New("SELECT c201chav_, c201reci_, c201auto_ FROM arq201 WHERE c201fili_ = " +
                                q(oSistema->cFilial_) + " AND c201seri_ = " + q(series) + " AND c201nota_ = " + q(number),
                            1);
    if (d->failed()) t.read = false;
    if (d->nRecords > 0) {
        t.found = true;
        t.key = utf8::trim(textOf(d->Fld("c201chav_")));
        t.receipt = utf8::trim(textOf(d->Fld("c201reci_")));
        t.authorised = utf8::trim(textOf(d->Fld("c201auto_")));
    }
    auto s = ZtSqlData::New("SELECT c044stat_ FROM arq044 WHERE c044fili_ = " + q(oSistema->cFilial_) +
                                " AND c044seri_ = " + q(series) + " AND c044nume_ = " + q(number),
                            1);
    if (s->failed()) t.read = false;
    if (s->nRecords > 0) t.status = static_cast<int>(s->Fld("c044stat_").number());
    return t;
}

// What an invoice whose transmission state could not be read is told: nothing was sent on a guess.
const char* const kUnreadState = "não foi possível ler a situação da nota no banco de dados; nada foi enviado nem gravado";

std::string where201(const std::string& series, const std::string& number) {
    return "c201seri_ = " + q(series) + " and c201nota_ = " + q(number);
}

bool setStatus(const std::string& series, const std::string& number, int status) {
    return ZTEXECSQL("UPDATE arq044 SET c044stat_ = " + std::to_string(status) + " WHERE c044fili_ = " +
                     q(oSistema->cFilial_) + " AND c044seri_ = " + q(series) + " AND c044nume_ = " + q(number));
}

// Writes the queued columns to the invoice's transmission row and sets its status, in one
// transaction; queue() fills the columns after the handle is opened, and journal() stores in the
// same transaction what the answer settles of the requests on file.
bool writeTransmission(const std::string& series, const std::string& number, int status,
                       const std::function<void(DbfRecord&)>& queue, const std::function<bool()>& journal = {}) {
    ZTSTARTTRANSACTION();
    DbfRecord h = DBFNEW("arq201", "", where201(series, number), false, true, true);
    if (!h.lFound) {
        ZTSETFIELD(h, "c201seri_", Value(series));
        ZTSETFIELD(h, "c201nota_", Value(number));
    }
    queue(h);
    bool ok = ZTSQLUPDATE(h);
    if (ok && status > 0) ok = setStatus(series, number, status);
    if (ok && journal) ok = journal();
    if (!ok) ztFailTransaction();
    ENDDBF(h);
    return ZTENDTRANSACTION() && ok;
}

using velq::nfe::RequestKind;
using velq::nfe::RequestState;

// The authorisation request of the key, as the journal names it.
velq::nfe::Request authorisationOf(const std::string& series, const std::string& number, const std::string& key) {
    velq::nfe::Request r;
    r.kind = RequestKind::Authorisation;
    r.series = series;
    r.number = number;
    r.key = key;
    return r;
}

// Stores, with the answer, that the authority holds the key's request, and that it holds none of
// the invoice's other pending requests (keys an earlier build drew).
bool settleAuthorisation(const std::string& series, const std::string& number, const std::string& key,
                         RequestState state, const std::string& protocol, const std::string& msg) {
    bool ok = velq::nfe::concludeRequest(authorisationOf(series, number, key), state, protocol, msg);
    const auto others = velq::nfe::pendingRequests(RequestKind::Authorisation, series, number);
    if (!others) return false;   // the answer is stored with the journal settled, or not at all
    for (const auto& other : *others)
        if (other.key != key) ok = velq::nfe::concludeRequest(other, RequestState::NotHeld, {}, msg) && ok;
    return ok;
}

velq::Date emissionOf(const std::string& series, const std::string& number) {
    auto d = ZtSqlData::New("SELECT c044emis_ FROM arq044 WHERE c044fili_ = " + q(oSistema->cFilial_) +
                                " AND c044seri_ = " + q(series) + " AND c044nume_ = " + q(number),
                            1);
    const Value v = d->nRecords ? d->Fld("c044emis_") : Value();
    return v.type() == Value::Type::Date ? v.date() : velq::Date();
}

std::string cut(const std::string& text, size_t n) { return utf8::left(text, n); }

// ---- the receipt query and what each outcome leaves ----

enum class Outcome { Authorised, Denied, Refused, Pending };

struct QueryAnswer {
    Outcome outcome = Outcome::Pending;
    ZtNFe400::Result r;
    std::string key;   // the key the outcome is of: the one asked about, or the one a duplicate named
};

// The status code at the head of an answer's message ("105 - Lote em processamento").
std::string leadingCode(const std::string& msg) {
    std::string m = utf8::trim(msg);
    if (m.size() < 3) return {};
    for (size_t i = 0; i < 3; ++i)
        if (m[i] < '0' || m[i] > '9') return {};
    if (m.size() > 3 && m[3] >= '0' && m[3] <= '9') return {};
    return m.substr(0, 3);
}

QueryAnswer queryOne(ZtNFe400& n, const NfeQueryEntry& e) {
    QueryAnswer a;
    n.Ide_nNfe = utf8::trim(e.key);
    if (!utf8::trim(e.receipt).empty()) {
        a.r = n.ProcessamentoLote(utf8::trim(e.receipt));
        // a receipt the authority no longer knows: ask for the invoice itself
        if (leadingCode(a.r["MSG"].text()) == "106") a.r = n.ConsultaNFe(n.Ini_tpAmb, utf8::trim(e.key));
    } else {
        a.r = n.ConsultaNFe(n.Ini_tpAmb, utf8::trim(e.key));
    }
    a.key = utf8::trim(e.key);
    // a number the authority holds under another key: that key is asked about, and its outcome is the invoice's
    if (leadingCode(a.r["MSG"].text()) == "539") {
        const std::string held = velq::nfe::keyNamedByDuplicate(a.r["MSG"].text());
        if (!held.empty() && held != a.key) {
            ZtNFe400::Result other = n.ConsultaNFe(n.Ini_tpAmb, held);
            if (other["STATUS"].logical() || other["DENEGADA"].logical()) {
                a.r = other;
                a.key = held;
            }
        }
    }
    const std::string code = leadingCode(a.r["MSG"].text());
    if (a.r["STATUS"].logical() && !utf8::trim(a.r["PROTOCOLO"].text()).empty()) a.outcome = Outcome::Authorised;
    else if (a.r["DENEGADA"].logical()) a.outcome = Outcome::Denied;
    else if (a.r["ERROCON"].logical() || code.empty() || code < "200" || code == "204") a.outcome = Outcome::Pending;
    else a.outcome = Outcome::Refused;
    return a;
}

// Records a query's outcome with what it settles of the invoice's requests on file; the log
// receives a line for everything but an authorisation recorded. An authorisation whose file cannot
// be written leaves the invoice at 2 and its request pending. An invoice without a transmission row
// whose request is on file (its answer was never stored) gets the row.
void recordQuery(ZtNFe400& n, const NfeQueryEntry& e, QueryAnswer a, std::string& log) {
    const std::string msg = a.r["MSG"].text();
    const std::string number = e.number;
    if (a.outcome == Outcome::Pending) {
        log += "NF " + number + " " + msg + "." + kCrLf;
        return;
    }
    velq::nfe::requestStep(velq::nfe::kStepAnswered);
    const auto pending = velq::nfe::pendingRequests(RequestKind::Authorisation, e.series, e.number);
    const bool journaled = pending && !pending->empty();
    const Transmission row = readTransmission(e.series, e.number);
    if (!row.read || !pending) {
        log += "NF " + number + ": " + kUnreadState + "." + kCrLf;
        return;
    }
    const bool found = row.found;
    if (!found && !journaled) {
        log += "Não foi possível localizar a NF " + number + "." + kCrLf;
        return;
    }
    const std::string prot = utf8::trim(a.r["PROTOCOLO"].text());
    // a row the answer of the sending could not leave is written whole
    auto keyed = [&](DbfRecord& h) {
        if (found) return;
        ZTSETFIELD(h, "c201emis_", Value(emissionOf(e.series, e.number)));
        ZTSETFIELD(h, "c201reci_", Value(std::string()));
        ZTSETFIELD(h, "c201drec_", Value(std::string()));
    };
    if (a.outcome == Outcome::Authorised) {
        // the authorised document is on disk before the database says so
        if (!n.SalvaXmlProtocolo(a.key, a.r["XML"].text(), 1, prot)) {
            // a batch another workstation signed: its signed file is in that workstation's folder
            std::string where;
            if (const auto sent = velq::nfe::requestsOf(RequestKind::Authorisation, e.series, e.number);
                sent && !sent->empty() && sent->back().key == a.key &&
                sent->back().station != velq::nfe::workstationName())
                where = " O arquivo assinado foi gravado pela estação " + sent->back().station + " em " +
                        sent->back().signedFile + ".";
            log += "NF " + number + " Falha: não foi possível gravar o arquivo da NF-e autorizada (" + a.key +
                   "-nfe.xml)." + where + kCrLf;
            return;
        }
        bool ok = writeTransmission(e.series, e.number, 3, [&](DbfRecord& h) {
            keyed(h);
            ZTSETFIELD(h, "c201chav_", Value(a.key));
            ZTSETFIELD(h, "c201prot_", Value(prot));
            ZTSETFIELD(h, "c201auto_", Value(std::string("S")));
            ZTSETFIELD(h, "c201mens_", Value(cut(msg, 90)));
            ZTSETFIELD(h, "c201daut_", Value(a.r["DATAAUTO"].text()));
        }, [&] { return settleAuthorisation(e.series, e.number, a.key, RequestState::Held, prot, msg); });
        if (!ok) log += "NF " + number + " Falha: não foi possível gravar a autorização." + kCrLf;
        else log += "NF " + number + " autorizada, protocolo " + prot + ": " + msg + "." + kCrLf;
        return;
    }
    if (a.outcome == Outcome::Denied) {
        // the number is used: the denial's protocol and reason are kept, the invoice stays sent
        const bool ok = writeTransmission(e.series, e.number, found ? 0 : 2, [&](DbfRecord& h) {
            keyed(h);
            ZTSETFIELD(h, "c201chav_", Value(a.key));
            ZTSETFIELD(h, "c201auto_", Value(std::string("N")));
            ZTSETFIELD(h, "c201prot_", Value(prot));
            ZTSETFIELD(h, "c201mens_", Value(cut(msg, 90)));
        }, [&] { return settleAuthorisation(e.series, e.number, a.key, RequestState::Held, prot, msg); });
        if (!ok) log += "NF " + number + " Falha: não foi possível gravar a denegação." + kCrLf;
        else log += "NF " + number + " denegada, protocolo " + prot + ": " + msg + "." + kCrLf;
        return;
    }
    // refused, or unknown to the authority: the invoice can be mended and sent again
    const auto settle = [&] {
        return velq::nfe::concludeRequest(authorisationOf(e.series, e.number, a.key), RequestState::NotHeld, {}, msg);
    };
    if (found) writeTransmission(e.series, e.number, 1, [&](DbfRecord& h) { ZTSETFIELD(h, "c201mens_", Value(cut(msg, 90))); },
                                 settle);
    else settle();
    log += "NF " + number + " rejeitada: " + msg + "." + kCrLf;
}

// The customer, the carrier and the items' products of an invoice whose document is built.
velq::nfe::SchemaRecords recordsOf(const std::string& series, const std::string& number, const ZtNFe400& n) {
    velq::nfe::SchemaRecords r;
    auto d = ZtSqlData::New("SELECT c044clie_, c044tran_ FROM arq044 WHERE c044fili_ = " + q(oSistema->cFilial_) +
                                " AND c044seri_ = " + q(series) + " AND c044nume_ = " + q(number),
                            1);
    if (d->nRecords > 0) {
        r.customer = utf8::trim(textOf(d->Fld("c044clie_")));
        r.carrier = utf8::trim(textOf(d->Fld("c044tran_")));
    }
    for (const auto& item : n.aItens) r.products.push_back(item.empty() ? std::string() : utf8::trim(textOf(item[0])));
    return r;
}

std::string unsignedPath(const ZtNFe400& n, const std::string& key) {
    return velq::nfe::engineFile(n.Ini_pastaXML + n.Ini_pastaDanfe + "\\" + key + ".xml").string();
}

// ---- sending one invoice ----

struct SendContext {
    ZtSqlData& settings;
    std::string series;
    std::string log;
    bool failed = false;
    std::string receipt, key;   // of the last invoice sent
};

void logFailure(SendContext& c, const std::string& number, const std::string& msg) {
    // the invoice is named once, at the head of its line
    const std::string named = "NF " + number + ": ";
    c.log += "NF " + number + " Falha: " + (msg.rfind(named, 0) == 0 ? msg.substr(named.size()) : msg) + "." + kCrLf;
    c.failed = true;
}

// Every request of the invoice on file without an outcome (or, from an earlier build, the key of an
// invoice at status 2) is asked about first, so that a pending receipt and the signed file are never
// overwritten and no number is signed under a second key; true when it is to be sent (again).
bool settlePending(SendContext& c, const std::string& number, const Transmission& t) {
    const auto pending = velq::nfe::pendingRequests(RequestKind::Authorisation, c.series, number);
    if (!pending) {
        logFailure(c, number, kUnreadState);
        return false;
    }
    std::vector<std::string> keys;
    for (const auto& r : *pending) keys.push_back(r.key);
    if (keys.empty() && t.status == 2 && t.found && velq::nfe::isAccessKey(t.key)) keys.push_back(t.key);
    for (const std::string& key : keys) {
        if (!velq::nfe::isAccessKey(key)) continue;
        auto n = ZTCRIAOBJETONFE();
        NfeQueryEntry e{unsignedPath(*n, key), c.series, number, key, key == t.key ? t.receipt : std::string()};
        QueryAnswer a = queryOne(*n, e);
        std::string log;
        recordQuery(*n, e, a, log);
        switch (a.outcome) {
        case Outcome::Refused:
            // a batch the authority never took is no rejection: it goes again under its key
            if (leadingCode(a.r["MSG"].text()) == "217")
                c.log += "NF " + number + ": a SEFAZ não tem o envio anterior (" + a.r["MSG"].text() +
                         "); a nota vai de novo com a mesma chave." + kCrLf;
            else
                c.log += log;
            continue;
        case Outcome::Authorised:
            if (const Transmission now = readTransmission(c.series, number); !now.read) {
                c.log += "NF " + number + ": " + kUnreadState + "." + kCrLf;
                c.failed = true;
            } else if (now.authorised == "S") {
                // authorised just now, from the answer of a batch that left before
                c.log += log.empty() ? "NF " + number + " já autorizada. " + kCrLf : log;
            } else {
                c.log += log;
                c.failed = true;
            }
            return false;
        default:
            c.log += "NF " + number + " não reenviada: " + a.r["MSG"].text() + "." + kCrLf;
            c.failed = true;
            return false;
        }
    }
    return true;
}

void sendOne(SendContext& c, const std::string& number, const velq::Date& emission, Wait& wait,
             const std::string& shown) {
    // one workstation at a time works on an invoice
    velq::nfe::Claim claim(c.series, number, velq::nfe::ClaimPurpose::Send);
    if (!claim.held()) {
        c.log += claim.refusal() + kCrLf;
        c.failed = true;
        return;
    }
    Transmission t = readTransmission(c.series, number);
    if (!t.read) return logFailure(c, number, kUnreadState);
    if (t.authorised == "S") {
        c.log += "NF " + number + " já autorizada. " + kCrLf;
        return;
    }
    if (!settlePending(c, number, t)) return;
    t = readTransmission(c.series, number);
    if (!t.read) return logFailure(c, number, kUnreadState);

    std::string error;
    auto n = ZTGERAOBJETONFE400(c.settings, c.series, number, &error);
    if (!n) return logFailure(c, number, error);
    if (ZtNFe400::Result r = n->GeraXML(); !r["STATUS"].logical()) return logFailure(c, number, r["MSG"].text());
    n->Registro_Assinatura();
    if (ZtNFe400::Result r = n->Assina_XML(1); !r["STATUS"].logical()) return logFailure(c, number, r["MSG"].text());
    if (NfeReach reach = NFEREACH(); reach != NfeReach::Online)
        return logFailure(c, number, reach == NfeReach::DatabaseFailed
                                         ? "não foi possível ler as configurações da NF-e no banco de dados"
                                         : "Erro ao acessar a internet, ou houve perda de dados no processo.");
    wait.show("Enviando a NF " + number + "..." + shown);
    const std::string key = utf8::trim(n->Ide_nNfe);
    // on file before it leaves: whatever becomes of its answer, the number keeps this key
    velq::nfe::Request request = authorisationOf(c.series, number, key);
    request.cnf = n->Ide_cNF;
    request.signedFile = velq::nfe::engineFile(n->Ini_pastaXML + n->Ini_pastaAssinado + "\\" + key + ".xml").string();
    if (!velq::nfe::recordRequest(request))
        return logFailure(c, number, "não foi possível registrar o pedido no banco de dados; nada foi enviado");
    velq::nfe::requestStep(velq::nfe::kStepRecorded);
    ZtNFe400::Result w = n->ComunicaWebService(1);
    if (!w["STATUS"].logical()) {
        if (!w["SEMRESPOSTA"].logical()) velq::nfe::concludeRequest(request, RequestState::NotHeld, {}, w["MSG"].text());
        if (w["SEMRESPOSTA"].logical()) {
            // the batch may have arrived: the key is kept, and the invoice waits for a query
            writeTransmission(c.series, number, 2, [&](DbfRecord& h) {
                ZTSETFIELD(h, "c201emis_", Value(emission));
                ZTSETFIELD(h, "c201chav_", Value(key));
                ZTSETFIELD(h, "c201reci_", Value(std::string()));
                ZTSETFIELD(h, "c201drec_", Value(std::string()));
                ZTSETFIELD(h, "c201mens_", Value(std::string(kNoAnswer)));
                ZTSETFIELD(h, "c201auto_", Value(std::string("N")));
            });
            c.key = key;
            c.receipt.clear();
            return logFailure(c, number, w["MSG"].text() + kCrLf + kNoAnswer);
        }
        // a document the schema refuses: first the field and its record in the user's words
        if (w["CAMPO"].isText() && !w["CAMPO"].text().empty()) {
            const std::string field = velq::nfe::schemaFieldText(w["CAMPO"].text(), textOf(w["VALOR"]),
                                                                 w["MSG"].text(), recordsOf(c.series, number, *n));
            if (!field.empty()) return logFailure(c, number, field + kCrLf + w["MSG"].text());
        }
        return logFailure(c, number, w["MSG"].text());
    }
    velq::nfe::requestStep(velq::nfe::kStepAnswered);
    ZtNFe400::Result r = n->LeRetorno(w["XML"].text());
    if (!r["STATUS"].logical() || utf8::trim(r["RECIBO"].text()).empty()) {
        velq::nfe::concludeRequest(request, RequestState::NotHeld, {}, r["MSG"].text());
        return logFailure(c, number, r["MSG"].text());
    }
    const std::string receipt = utf8::trim(r["RECIBO"].text());
    const bool ok = writeTransmission(c.series, number, 2, [&](DbfRecord& h) {
        ZTSETFIELD(h, "c201emis_", Value(emission));
        ZTSETFIELD(h, "c201chav_", Value(key));
        ZTSETFIELD(h, "c201reci_", Value(receipt));
        ZTSETFIELD(h, "c201drec_", Value(r["DATAHORAREC"].text()));
        ZTSETFIELD(h, "c201mens_", Value(cut(r["CODIGO"].text() + " - " + r["DESCRICAO"].text(), 90)));
        ZTSETFIELD(h, "c201auto_", Value(std::string("N")));
    }, [&] { return velq::nfe::noteReceipt(request, receipt); });
    if (!ok) return logFailure(c, number, "lote " + receipt + " recebido, mas não foi possível gravar o recibo");
    c.receipt = receipt;
    c.key = key;
    c.log += "NF " + number + (t.found ? " re-enviada com sucesso." : " enviada com sucesso.") + kCrLf;
}

std::string hostOf(const std::string& url) {
    size_t s = url.find("://");
    size_t from = s == std::string::npos ? 0 : s + 3;
    size_t end = url.find_first_of(":/?", from);
    std::string host = url.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (host.size() > 2 && host.front() == '[') {
        size_t close = url.find(']', from);
        host = url.substr(from + 1, close == std::string::npos ? std::string::npos : close - from - 1);
    }
    return host;
}

std::string nine(const std::string& number) {
    std::string t = utf8::trim(number);
    return t.size() >= 9 ? t : std::string(9 - t.size(), '0') + t;
}

}  // namespace

NfeReach NFEREACH() {
    // the host comes from the branch's settings: a database that failed to give them is no internet fault
    const unsigned long failures = ztFailureCount();
    auto n = ZTCRIAOBJETONFE();
    if (ztFailureCount() != failures) return NfeReach::DatabaseFailed;
    const std::string host = hostOf(n->LinkWebService(1));
    if (host.empty()) return NfeReach::Offline;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (res) freeaddrinfo(res);
    return rc == 0 ? NfeReach::Online : NfeReach::Offline;
}

bool ISINTERNET() { return NFEREACH() == NfeReach::Online; }

bool nfeReachable() {
    switch (NFEREACH()) {
    case NfeReach::Online: return true;
    case NfeReach::Offline: noInternet(); return false;
    case NfeReach::DatabaseFailed: return false;   // the database's own message was shown
    }
    return false;
}

bool ZTGERARNFE400(const std::string& series, const std::string& first, const std::string& last, std::string& receipt,
                   std::string& key, bool showLog) {
    auto& ui = velq::notifier();
    {
        Wait w("Verificando conexão segura....");
        if (NfeReach reach = NFEREACH(); reach != NfeReach::Online) {
            w.close();
            if (reach == NfeReach::Offline) noInternet();
            return false;
        }
    }
    const std::string a = nine(first), b = nine(last);
    const bool single = a == b;
    const std::string question = single ? "Confirma a transmissão da(s) NF(s) de " + a + " ?"
                                        : "Confirma a transmissão da(s) NF(s) de " + a + " a " + b + " ?";
    if (ui.ask(question, {"Sim", "Não"}, single ? "Transmissão de Nota Fiscal" : "Transmissão de Notas Fiscais") != 1)
        return false;

    Wait wait("Lendo dados....");
    std::string serial, environment, printType, xmlFolder;
    bool ok = false;
    auto settings = ZTGETCONFIGNFE(serial, ok, environment, printType, xmlFolder);
    if (!ok || !settings || !CHECKVENCIMENTOCERTIFICADO(serial)) return false;
    if (NfeReach reach = NFEREACH(); reach != NfeReach::Online) {
        wait.close();
        if (reach == NfeReach::Offline) noInternet();
        return false;
    }
    auto list = ZtSqlData::New("SELECT c044seri_, c044nume_, c044fina_, c044emis_ FROM arq044 WHERE c044fili_ = " +
                               q(oSistema->cFilial_) + " AND c044seri_ = " + q(series) + " AND c044nume_ BETWEEN " +
                               q(a) + " AND " + q(b) + " ORDER BY c044nume_");
    if (list->failed()) {   // not read is not "not found": the SQL layer said why
        wait.close();
        return false;
    }
    if (list->nRecords == 0) {
        wait.close();
        ui.message(single ? "Não foi possível encontrar a nota fiscal informada ! "
                          : "Não foi possível encontrar as notas fiscais informadas ! ");
        return false;
    }
    SendContext c{*settings, series, {}, false, {}, {}};
    const long total = list->nRecords;
    long position = 0;
    wait.show("Aguarde...");
    for (list->GoTop(); !list->Eof(); list->Skip()) {
        ++position;
        const std::string number = textOf(list->Fld("c044nume_"));
        const std::string shown = single ? std::string() : " (" + std::to_string(position) + "/" + std::to_string(total) + ")";
        wait.show(single ? "Enviando NF " + number : "Enviando NF " + number + "..." + shown);
        Value emis = list->Fld("c044emis_");
        sendOne(c, number, emis.type() == Value::Type::Date ? emis.date() : velq::Date(), wait, shown);
    }
    wait.close();
    receipt = c.receipt;
    key = c.key;
    if (c.log.empty()) ui.message("Nenhuma nota enviada.");
    else if (showLog || c.failed) ui.memo(c.log, "Log do Lote de Envio de Notas");
    return true;
}

bool ZTCONSULTARNFE400(const std::vector<NfeQueryEntry>& list) {
    auto& ui = velq::notifier();
    Wait wait("Aguardando resposta do webservice...");
    // the authority is given a moment to process a batch just sent
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (NfeReach reach = NFEREACH(); reach != NfeReach::Online) {
        wait.close();
        if (reach == NfeReach::Offline) noInternet();
        return false;
    }
    auto n = ZTCRIAOBJETONFE();
    std::string log;
    for (const NfeQueryEntry& e : list) {
        wait.show("Consultando a NF " + e.number + ".");
        velq::nfe::Claim claim(e.series, e.number, velq::nfe::ClaimPurpose::Query);
        if (!claim.held()) {
            log += claim.refusal() + kCrLf;
            continue;
        }
        std::error_code ec;
        if (!fs::exists(velq::nfe::engineFile(e.unsignedXml), ec)) {
            log += "Não foi possível encontrar o arquivo " + e.unsignedXml + kCrLf;
            continue;
        }
        recordQuery(*n, e, queryOne(*n, e), log);
    }
    wait.close();
    if (!log.empty()) ui.memo(log, "Log da Consulta");
    return true;
}

std::pair<std::string, std::string> LOADNOSENDNFE() {
    Wait wait("Aguarde...");
    auto d = ZtSqlData::New("SELECT MIN(c044nume_) AS first, MAX(c044nume_) AS last FROM arq044 WHERE c044fili_ = " +
                            q(oSistema->cFilial_) + " AND c044seri_ = " + q(oSistema->cSerieNF_) + " AND c044stat_ = 1");
    std::string first = d->nRecords ? utf8::trim(textOf(d->Fld("first"))) : std::string();
    std::string last = d->nRecords ? utf8::trim(textOf(d->Fld("last"))) : std::string();
    if (first.empty() || last.empty()) return {std::string(9, ' '), std::string(9, ' ')};
    return {first, last};
}

namespace {

struct BatchForm {
    Window w;
    Get series, first, last;
    Button send;
};

}  // namespace

void FATLAN15() {
    using namespace velq::ui::place;
    auto f = std::make_shared<BatchForm>();
    Window w = WINDOWNEW(0, 2, 10, 60, "Assistente de envio de nota fiscal eletrônica");
    ZTNOTHINGTOKEEP(w);   // the range to send
    f->w = w;
    label(w, 20, 18, "   Série da NF:");
    f->series = get(w, 20, 170, 2, "@K!", "Série das notas fiscais a transmitir.");
    label(w, 50, 18, "Número Inicial:");
    f->first = get(w, 50, 170, 9, "Z@K 999999999", "Número da primeira nota fiscal a transmitir.");
    label(w, 80, 18, "  Número Final:");
    f->last = get(w, 80, 170, 9, "Z@K 999999999", "Número da última nota fiscal a transmitir.");
    auto [a, b] = LOADNOSENDNFE();
    GETTEXT(f->series, Value(oSistema->cSerieNF_));
    GETTEXT(f->first, Value(a));
    GETTEXT(f->last, Value(b));
    f->send = WBUTTONWINDOW(
        w, buttonRow(130), buttonCol(300), "Enviar",
        [fw = std::weak_ptr<BatchForm>(f)] {
            auto f = fw.lock();
            if (!f) return;
            std::string receipt, key;
            ZTGERARNFE400(oSistema->cSerieNF_, nine(textOf(GETTEXT(f->first))), nine(textOf(GETTEXT(f->last))), receipt,
                          key);
        },
        "Transmitir as notas fiscais da faixa informada.", 0, false, "ok16");
    WBUTTONWINDOW(w, buttonRow(130), buttonCol(395), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Retornar a janela anterior.", 0, false, "close16");
    ZTEVENTS(w);
    ZTWINDOWSTART(w, [fw = std::weak_ptr<BatchForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        DISABLEGET(f->series);
        // sending needs no change of the fields: the preset range is the usual one
        ENABLEBUTTON(f->send);
        SGETFOCUS(f->first);
    });
    SHOW(w);
    ACTIVE(w);
}

void installNfeSending() {
    AppSteps& s = appSteps();
    s.sendNfe = [](const std::string& series, const std::string& first, const std::string& last, std::string& receipt,
                   std::string& key, bool showLog) { return ZTGERARNFE400(series, first, last, receipt, key, showLog); };
    s.queryNfe = [](const std::vector<NfeQueryEntry>& list) { return ZTCONSULTARNFE400(list); };
    s.buildNfe = [](ZtSqlData& settings, const std::string& series, const std::string& number) {
        return ZTGERAOBJETONFE400(settings, series, number);
    };
    menuScreens()["FATLAN15"] = [] { FATLAN15(); };
}
