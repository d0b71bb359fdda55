/*
 * Plays the tax authority's NF-e web services over HTTPS with a client certificate. Each request
 * is parsed, checked as a SOAP 1.2 envelope, against its schema and, where the document is signed,
 * for its signature; then a mode, a script for the invoice number or a raw body decides the
 * answer. Keys, receipts, protocols, events and voided ranges are remembered between requests, so
 * a batch, its receipt query and later events agree with one another. That state is shared by
 * handlers and the test under one mutex, taken in short stretches and never while an answer is
 * sent.
 */
#include "support/sefaz_stub.h"


#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/xml.h"
#include "platform/xmlsign.h"
#include "support/test_certs.h"

namespace velq::test {

namespace {

const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
const std::string kNfeNs = "http://www.portalfiscal.inf.br/nfe";
const std::string kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const std::string kDh = SefazStub::kReceivedAt;

// What a request to one service must carry: op ends the SOAPAction, pathToken must occur in the
// lower-cased path, and versaoDados must equal the value in the SOAP header.
struct ServiceInfo {
    std::string op, pathToken, versaoDados;
};

// Keyed by what follows kWsdl in the message's namespace, which is how a request is matched to its
// service.
const std::map<std::string, ServiceInfo>& services() {
    static const std::map<std::string, ServiceInfo> m = {
        {"NFeAutorizacao4", {"nfeAutorizacaoLote", "autorizacao", "4.00"}},
        {"NFeRetAutorizacao4", {"nfeRetAutorizacaoLote", "retautorizacao", "4.00"}},
        {"NFeConsultaProtocolo4", {"nfeConsultaNF", "consulta", "4.00"}},
        {"NFeStatusServico4", {"nfeStatusServicoNF", "statusservico", "4.00"}},
        {"NFeInutilizacao4", {"nfeInutilizacaoNF", "inutilizacao", "4.00"}},
        {"NFeRecepcaoEvento4", {"nfeRecepcaoEvento", "evento", "1.00"}},
    };
    return m;
}

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for a negative char, which a byte of UTF-8 text
    // can be.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Quotes are left as they are, so the result fits the text of an element but not an attribute
// value.
std::string esc(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == '<') r += "&lt;";
        else if (c == '>') r += "&gt;";
        else if (c == '&') r += "&amp;";
        else r += c;
    }
    return r;
}

// Steps over the blanks and comments that may stand before the document inside nfeDadosMsg.
xmlNodePtr firstElement(xmlNodePtr n) {
    for (; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

// Looks at direct children alone and compares local names, whatever their namespace. A null parent
// gives null, so lookups can be chained without a test at each step.
xmlNodePtr child(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(c->name)) == name) return c;
    return nullptr;
}

// Searches in document order: a node, then what is inside it, then its following siblings. The
// first match wins, so a name used in several places gives the earliest one.
xmlNodePtr findDeep(xmlNodePtr n, const char* name) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (std::string(reinterpret_cast<const char*>(n->name)) == name) return n;
        if (xmlNodePtr f = findDeep(n->children, name)) return f;
    }
    return nullptr;
}

std::string text(xmlNodePtr n) { return velq::xml::content(n); }

std::string nsOf(xmlNodePtr n) { return n && n->ns && n->ns->href ? reinterpret_cast<const char*>(n->ns->href) : ""; }

// buf may already hold the start of the body, so want is the total length and not what is left to
// read. False means that the connection ended or failed first; the bytes received so far stay in
// buf.
bool readAll(SSL* ssl, std::string& buf, size_t want) {
    char tmp[8192];
    while (buf.size() < want) {
        int n = SSL_read(ssl, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

SefazStub::SefazStub(const std::string& schemasDir)
    : schemasDir_(schemasDir),
      // the real services refuse a connection without the company's certificate
      server_(true, [this](ssl_st* ssl) { handle(ssl); }) {}

SefazStub::~SefazStub() = default;

std::string SefazStub::baseUrl() const { return server_.baseUrl(); }

std::vector<SefazStub::Request> SefazStub::requests() const {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
}

std::vector<std::string> SefazStub::answers() const {
    std::lock_guard<std::mutex> l(mu_);
    return answers_;
}

// Kept as an optional, so an empty body is still an answer set. It stands for the services'
// answers until cleared, but a request that earns a SOAP fault gets the fault all the same.
void SefazStub::setRawAnswer(const std::string& body) {
    std::lock_guard<std::mutex> l(mu_);
    raw_ = body;
}

void SefazStub::clearRawAnswer() {
    std::lock_guard<std::mutex> l(mu_);
    raw_.reset();
}

// This key is used for requests that name none, until a batch replaces it with its own.
void SefazStub::setKey(const std::string& key) {
    std::lock_guard<std::mutex> l(mu_);
    lastKey_ = key;
}

// A later batch for the same key overwrites this with the recipient read from its invoice.
void SefazStub::setRecipient(const std::string& key, Recipient to) {
    std::lock_guard<std::mutex> l(mu_);
    recipients_[key] = std::move(to);
}

void SefazStub::script(long number, Script sc) {
    std::lock_guard<std::mutex> l(mu_);
    scripts_[number] = std::move(sc);
    // Forgetting the count makes the new script start at its first query answer, even for a number
    // already queried.
    queriesSeen_.erase(number);
}

// A key sent in several batches has several receipts; the last one met in receipts_ is returned,
// or an empty string when there is none.
std::string SefazStub::receiptOf(const std::string& key) const {
    std::lock_guard<std::mutex> l(mu_);
    std::string last;
    for (const auto& [rec, k] : receipts_)
        if (k == key) last = rec;
    return last;
}

std::string SefazStub::protocolOf(const std::string& key) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = protocols_.find(key);
    return it == protocols_.end() ? std::string() : it->second;
}

// The caller must hold mu_, since this reads and changes protocols_ without locking. The first key
// gets kProtocol itself, the second kProtocol + 1, and a key asked for again keeps its number.
std::string SefazStub::protocolFor(const std::string& key) {
    auto it = protocols_.find(key);
    if (it != protocols_.end()) return it->second;
    std::string p = std::to_string(std::stoull(kProtocol) + protocols_.size());
    protocols_[key] = p;
    return p;
}

// The hook runs on the handler's thread without mu_ held, so it may call the stub's own methods.
// At that moment the answer is already in answers(), but its request is not yet in requests().
void SefazStub::onTaken(std::function<void(const Request&)> hook) {
    std::lock_guard<std::mutex> l(mu_);
    onTaken_ = std::move(hook);
}

std::vector<std::string> SefazStub::keysSentFor(long number) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = sentKeys_.find(number);
    return it == sentKeys_.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> SefazStub::eventsOf(const std::string& key) const {
    std::lock_guard<std::mutex> l(mu_);
    std::vector<std::string> out;
    if (auto it = events_.find(key); it != events_.end())
        for (const auto& e : it->second) out.push_back(e.type + ":" + e.sequence);
    return out;
}

namespace {
// What the authority keeps one NF-e by: the issuer's CNPJ, the model, the series and the number.
std::string numberOf(const std::string& key) {
    // The 28 characters leave out the state, the month, the random code and the check digit, so
    // two keys made for one invoice number compare equal here. A key of another length gives an
    // empty string.
    return key.size() == 44 ? key.substr(6, 14) + key.substr(20, 2) + key.substr(22, 3) + key.substr(25, 9) : std::string();
}
// The invoice number of an access key (positions 26 to 34); 0 when it is no key.
long numberOfKey(const std::string& key) {
    // The digits are checked first so that std::stol cannot throw. It drops leading zeros:
    // "000000123" becomes 123, the form in which scripts are registered.
    if (key.size() != 44 || !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); })) return 0;
    return std::stol(key.substr(25, 9));
}
// What an event's answer says of the invoice's recipient: CNPJDest (14 digits) or CPFDest (11), then
// emailDest; nothing of what is unknown (a foreign recipient has neither number).
std::string recipientTags(const SefazStub::Recipient& to) {
    std::string tags;
    if (to.document.size() == 14) tags = "<CNPJDest>" + to.document + "</CNPJDest>";
    else if (to.document.size() == 11) tags = "<CPFDest>" + to.document + "</CPFDest>";
    if (!to.email.empty()) tags += "<emailDest>" + esc(to.email) + "</emailDest>";
    return tags;
}
}  // namespace

// Reads one request, has answer() decide, records it and replies. A head that cannot be read
// leaves the request empty, and answer() then turns it into a fault.
void SefazStub::handle(ssl_st* ssl) {
    std::string buf;
    size_t headEnd = TlsTestServer::readHead(ssl, buf) ? buf.find("\r\n\r\n") : std::string::npos;
    Request r;
    if (headEnd != std::string::npos) {
        std::string head = buf.substr(0, headEnd);
        // For "POST /ws/x HTTP/1.1" the spaces are at 4 and 10, so the path is the 5 characters
        // from position 5.
        size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        r.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t contentLength = 0;
        size_t pos = head.find("\r\n");
        // pos stands on the line break before the header to read, hence the + 2. The last header
        // has no break after it because head was cut there, so next becomes npos and the loop
        // ends.
        while (pos != std::string::npos && pos < head.size()) {
            size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Header names are case-insensitive in HTTP, so the name is lowered for
                // comparison; the value keeps its case because the SOAPAction is compared exactly.
                std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                if (name == "content-length") contentLength = std::stoul(value);
                if (name == "content-type") r.contentType = value;
                if (name == "soapaction") r.soapAction = value;
            }
            pos = next;
        }
        // Reading the head may have brought in part of the body too; those bytes come first and
        // count towards the length.
        std::string body = buf.substr(headEnd + 4);
        readAll(ssl, body, contentLength);
        r.body = body;
    }
    int status = 200;
    std::string reason = "OK";
    std::string out = answer(r, status, reason);
    {
        // Recorded after answer(), which fills in the service, the document and the problem, and
        // before the reply, so a client that has its answer finds the request in requests().
        std::lock_guard<std::mutex> l(mu_);
        seen_.push_back(r);
    }
    if (status == 0) {   // hang: keep the connection open, answer nothing
        server_.hangUntilStopped();
    } else {
        TlsTestServer::reply(ssl, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                                      "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                                      std::to_string(out.size()) + "\r\nConnection: close\r\n\r\n" + out);
    }
}

// An empty string means valid. A schema that cannot be loaded gives a message too, so it is never
// taken for a valid document.
std::string SefazStub::validate(const std::string& xml, const std::string& xsdFile) const {
    std::string err;
    auto v = velq::xml::SchemaValidator::forFile(std::filesystem::path(schemasDir_) / xsdFile, &err);
    if (!v) return "schema não carregado: " + err;
    auto r = v->validate(xml);
    return r.ok ? std::string() : (r.message.empty() ? std::string("documento inválido") : r.message);
}

// Works in stages: check the request, look up what is remembered of its key, leave early for a
// fault, a raw body or a transport failure, then build the service's document. It fills in r on
// the way, and a status of 0 tells handle() to hang.
std::string SefazStub::answer(Request& r, int& status, std::string& reason) {
    Mode mode = mode_.load();
    auto fault = [&](const std::string& code, const std::string& why) {
        status = 500;
        reason = "Internal Server Error";
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap12 +
               "\"><soap:Body><soap:Fault><soap:Code><soap:Value>" + code +
               "</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">" + esc(why) +
               "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
    };

    // ---- the request as the real service checks it ----
    std::string ct = lower(r.contentType);
    bool ctOk = (ct.rfind("application/soap+xml", 0) == 0 || ct.rfind("text/xml", 0) == 0) &&
                ct.find("charset=utf-8") != std::string::npos;
    // envDoc owns the tree, and the node pointers below, docNode among them, point into it. It
    // must live to the end of the method, where an accepted event is still copied out of docNode.
    velq::xml::DocPtr envDoc = velq::xml::parse(r.body);
    xmlDocPtr env = envDoc.get();
    xmlNodePtr root = env ? xmlDocGetRootElement(env) : nullptr;
    xmlNodePtr header = root ? child(root, "Header") : nullptr;
    xmlNodePtr body = root ? child(root, "Body") : nullptr;
    xmlNodePtr cabec = header ? child(header, "nfeCabecMsg") : nullptr;
    xmlNodePtr dados = body ? child(body, "nfeDadosMsg") : nullptr;
    xmlNodePtr docNode = dados ? firstElement(dados->children) : nullptr;
    std::string ns = nsOf(dados);
    // A namespace of kWsdl followed by "NFeStatusServico4" gives that name; one with another
    // beginning is kept whole, finds no entry in services() and ends as a problem.
    r.service = ns.rfind(kWsdl, 0) == 0 ? ns.substr(kWsdl.size()) : ns;
    auto svc = services().find(r.service);
    std::string action = r.soapAction;
    // The action may arrive in quotes, so they are dropped before the comparison.
    action.erase(std::remove(action.begin(), action.end(), '"'), action.end());
    // The order carries the null checks: the root is tested before its name is read, and the later
    // branches use cabec and svc only because an earlier one has ruled out a missing header or an
    // unknown service. The first failure is the one reported.
    if (!root || nsOf(root) != kSoap12 || std::string(reinterpret_cast<const char*>(root->name)) != "Envelope")
        r.problem = "envelope SOAP 1.2 inválido";
    else if (!ctOk)
        r.problem = "Content-Type inválido: " + r.contentType;
    else if (!cabec || !dados || !docNode || svc == services().end())
        r.problem = "mensagem sem nfeCabecMsg/nfeDadosMsg do serviço";
    else if (nsOf(cabec) != ns)
        r.problem = "namespace do cabeçalho difere do serviço";
    else if (action != kWsdl + r.service + "/" + svc->second.op)
        r.problem = "SOAPAction inválida: " + r.soapAction;
    else if (lower(r.path).find(svc->second.pathToken) == std::string::npos)
        r.problem = "caminho não corresponde ao serviço: " + r.path;
    else if (text(child(cabec, "versaoDados")) != svc->second.versaoDados || text(child(cabec, "cUF")).size() != 2)
        r.problem = "cabeçalho inválido";

    // These defaults serve answers to documents that lack the field: a receipt query, for one,
    // carries no state, so its answer says 43.
    std::string tpAmb = "2", cUF = "43", chave, tpEvento, nSeq = "1", idLote = "1", root_;
    std::string ano, cnpj, mod, serie, ini, fim;
    if (r.problem.empty()) {
        // The document is written out on its own, because the schema and the signature apply to it
        // and not to the envelope. A non-empty root_ from here on means that the envelope passed.
        r.document = velq::xml::toString(docNode);
        root_ = reinterpret_cast<const char*>(docNode->name);
        std::string xsd;
        if (root_ == "enviNFe") xsd = "enviNFe_v4.00.xsd";
        else if (root_ == "consReciNFe") xsd = "consReciNFe_v4.00.xsd";
        else if (root_ == "consSitNFe") xsd = "consSitNFe_v4.00.xsd";
        else if (root_ == "consStatServ") xsd = "consStatServ_v4.00.xsd";
        else if (root_ == "inutNFe") xsd = "inutNFe_v4.00.xsd";
        else if (root_ == "envEvento") {
            // Both kinds of event share the root envEvento, so the type picks the schema: 110111
            // is a cancellation, 110110 a correction letter. Another type leaves xsd empty and is
            // refused as unexpected.
            std::string tp = text(findDeep(docNode, "tpEvento"));
            xsd = tp == "110111" ? "envEventoCancNFe_v1.00.xsd" : tp == "110110" ? "envCCe_v1.00.xsd" : "";
        }
        // The signature is looked at only once the schema has passed, so a document wrong in both
        // ways is reported for its schema.
        if (xsd.empty()) r.problem = "documento não esperado: " + root_;
        else if (std::string e = validate(r.document, xsd); !e.empty()) r.problem = "schema " + xsd + ": " + e;
        else if (root_ == "enviNFe" || root_ == "inutNFe" || root_ == "envEvento") {
            // the signature is checked on the document itself, outside the envelope
            auto v = verifyEnveloped(r.document, TestPki::get().caPem.string());
            if (!v.ok) r.problem = "assinatura: " + v.error;
        }
        // The fields are read even when the schema or the signature failed, since those refusals
        // are normal service answers that repeat the environment and the state.
        tpAmb = text(findDeep(docNode, "tpAmb"));
        if (tpAmb.empty()) tpAmb = "2";
        std::string uf = text(findDeep(docNode, "cUF"));
        // Events name the authority in cOrgao instead of cUF.
        if (uf.empty()) uf = text(findDeep(docNode, "cOrgao"));
        if (!uf.empty()) cUF = uf;
        chave = text(findDeep(docNode, "chNFe"));
        if (xmlNodePtr inf = findDeep(docNode, "infNFe")) {
            xmlChar* id = xmlGetProp(inf, BAD_CAST "Id");
            // The Id is "NFe" followed by the 44 digits of the key; substr(3) drops the letters.
            if (id) chave = std::string(reinterpret_cast<const char*>(id)).substr(3);
            // xmlGetProp returns a copy that the caller must free.
            xmlFree(id);
            cUF = text(findDeep(docNode, "cUF"));
        }
        tpEvento = text(findDeep(docNode, "tpEvento"));
        if (xmlNodePtr n = findDeep(docNode, "nSeqEvento")) nSeq = text(n);
        if (xmlNodePtr n = findDeep(docNode, "idLote")) idLote = text(n);
        ano = text(findDeep(docNode, "ano"));
        cnpj = text(findDeep(docNode, "CNPJ"));
        mod = text(findDeep(docNode, "mod"));
        serie = text(findDeep(docNode, "serie"));
        ini = text(findDeep(docNode, "nNFIni"));
        fim = text(findDeep(docNode, "nNFFin"));
    }
    if (!chave.empty() && root_ == "enviNFe") {
        std::lock_guard<std::mutex> l(mu_);
        lastKey_ = chave;
        // A batch refused for its schema or signature still becomes the last key and leaves its
        // digest and recipient, but it does not count as sent.
        if (r.problem.empty()) sentKeys_[numberOfKey(chave)].push_back(chave);
        if (xmlNodePtr dv = findDeep(docNode, "DigestValue")) digests_[chave] = text(dv);
        // the recipient the events of this key will name
        Recipient to;
        if (xmlNodePtr dest = findDeep(docNode, "dest")) {
            // Direct children of dest are read because a deep search from the document would meet
            // the issuer's CNPJ first.
            to.document = text(child(dest, "CNPJ"));
            if (to.document.empty()) to.document = text(child(dest, "CPF"));
            to.email = text(child(dest, "email"));
        }
        recipients_[chave] = to;
    }
    std::string key = chave, digVal, protocolNo = kProtocol;
    std::string heldKey, heldReceipt;   // the key the number is authorised under, when another
    bool unknownKey = false, duplicateEvent = false, duplicateVoiding = false;
    std::vector<Event> registered;
    Recipient recipient;
    std::optional<std::string> raw;
    {
        // One lock covers all the lookups, so they see a single state. What is needed later is
        // copied into locals, because the answer is built without the lock and authorise() takes
        // this same non-recursive mutex again.
        std::lock_guard<std::mutex> l(mu_);
        if (root_ == "consReciNFe") {
            // A receipt query names no key, so the receipt leads back to the key of its batch; an
            // unknown receipt falls through to the last key.
            auto it = receipts_.find(text(findDeep(docNode, "nRec")));
            if (it != receipts_.end()) key = it->second;
        }
        if (key.empty()) key = lastKey_.empty() ? std::string(44, '0') : lastKey_;
        if (auto it = digests_.find(key); it != digests_.end()) digVal = it->second;
        if (auto it = recipients_.find(key); it != recipients_.end()) recipient = it->second;
        raw = raw_;
        // the invoice's own script, when it has one
        if (auto it = scripts_.find(numberOfKey(key)); it != scripts_.end() && r.problem.empty()) {
            if (root_ == "enviNFe") {
                mode = it->second.batch;
            } else if (root_ == "consReciNFe" || root_ == "consSitNFe") {
                size_t& seen = queriesSeen_[it->first];
                const auto& qs = it->second.queries;
                // The last entry repeats. With queries {InProcess, Authorised} the first query
                // gets InProcess and the second and later ones Authorised. Receipt and protocol
                // queries advance the same count.
                mode = qs.empty() ? Mode::Authorised : qs[std::min(seen, qs.size() - 1)];
                ++seen;
            }
        }
        // the number is held under another key: a batch of it is refused, and the key is unknown
        if (auto it = authorisedKeys_.find(numberOf(key)); it != authorisedKeys_.end() && it->second != key &&
                                                           (mode == Mode::Authorised || mode == Mode::Duplicate)) {
            if (root_ == "consReciNFe") {
                heldKey = it->second;
                for (const auto& [rec, k] : receipts_)
                    if (k == heldKey) heldReceipt = rec;
            } else if (root_ == "consSitNFe") {
                unknownKey = true;
            }
        }
        // With knownOnly_ set, a key exists for the authority once a batch has left its digest.
        if (root_ == "consSitNFe" && knownOnly_ && !digests_.count(key)) unknownKey = true;
        if (root_ == "consSitNFe")
            if (auto it = events_.find(key); it != events_.end()) registered = it->second;
        if (root_ == "envEvento" && r.problem.empty())
            if (auto it = events_.find(key); it != events_.end())
                for (const auto& e : it->second)
                    if (e.type == tpEvento && e.sequence == nSeq) duplicateEvent = true;
        if (root_ == "inutNFe" && r.problem.empty())
            duplicateVoiding = std::find(voided_.begin(), voided_.end(), cUF + ano + cnpj + mod + serie + ini + fim) !=
                               voided_.end();
        // The number is taken here because protocolFor() needs the lock. A key that is unknown, or
        // whose number is held by another key, takes none, so the count does not move for it.
        if (!key.empty() && key != std::string(44, '0') && heldKey.empty() && !unknownKey &&
            (mode == Mode::Authorised || mode == Mode::Duplicate || mode == Mode::Denied))
            protocolNo = protocolFor(key);
    }

    // A bad envelope or an unexpected document is a SOAP fault, while schema and signature
    // failures go on to become ordinary rejections. The choice rests on how r.problem begins, so
    // rewording "schema" or "assinatura" above changes the answer.
    if (!r.problem.empty() && (root_.empty() || (r.problem.rfind("schema", 0) != 0 && r.problem.rfind("assinatura", 0) != 0)))
        return fault("soap:Sender", r.problem);
    // This and the early returns below skip the end of the method: nothing is added to answers_,
    // the hook is not run and no delay is applied. A scripted query has been counted by now all
    // the same.
    if (raw) return *raw;
    if (mode == Mode::Hang) {
        status = 0;
        return {};
    }
    if (mode == Mode::Http500) {
        status = 500;
        reason = "Internal Server Error";
        return "<html><body>Erro interno</body></html>";
    }
    if (mode == Mode::SoapFault) return fault("soap:Receiver", "Servidor indisponível para manutenção");

    // ---- the answer of the service ----
    std::string cStat, xMotivo;
    if (!r.problem.empty()) {
        bool sig = r.problem.rfind("assinatura", 0) == 0;
        cStat = sig ? "297" : "215";
        xMotivo = sig ? "Rejeição: Assinatura difere do calculado" : "Rejeição: Falha no schema XML";
    } else if (mode == Mode::ServiceDown) {
        cStat = "108";
        xMotivo = "Serviço Paralisado Momentaneamente (curto prazo)";
    }
    const std::string va = "<verAplic>VELQ-STUB-1.0</verAplic>";
    auto head = [&](const std::string& c, const std::string& m) {
        return "<tpAmb>" + tpAmb + "</tpAmb>" + va + "<cStat>" + c + "</cStat><xMotivo>" + esc(m) + "</xMotivo>";
    };
    // withProt is false for a rejected invoice, which gets neither a protocol number nor a digest.
    // The digest is the one from the batch's signature, left out when no batch of this key brought
    // one.
    auto prot = [&](const std::string& c, const std::string& m, bool withProt) {
        return "<protNFe versao=\"4.00\"><infProt><tpAmb>" + tpAmb + "</tpAmb>" + va + "<chNFe>" + key +
               "</chNFe><dhRecbto>" + SefazStub::kAuthorisedAt + "</dhRecbto>" +
               (withProt ? "<nProt>" + protocolNo + "</nProt>" + (digVal.empty() ? "" : "<digVal>" + digVal + "</digVal>")
                         : std::string()) +
               "<cStat>" + c + "</cStat><xMotivo>" + esc(m) + "</xMotivo></infProt></protNFe>";
    };
    // an authorisation the authority keeps: the number is held under this key from now on
    auto authorise = [&] {
        std::lock_guard<std::mutex> l(mu_);
        authorisedKeys_.emplace(numberOf(key), key);
        return prot("100", "Autorizado o uso da NF-e", true);
    };
    std::string doc;
    const std::string x = " xmlns=\"" + kNfeNs + "\"";
    if (r.service == "NFeAutorizacao4") {
        // Of the invoice outcomes, Rejected is the one that refuses the batch at once. InProcess,
        // Duplicate and Denied still give a receipt, and show when that receipt is queried.
        if (cStat.empty() && mode == Mode::Rejected) {
            cStat = "213";
            xMotivo = "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital";
        }
        bool ok = cStat.empty();
        std::string receipt;
        if (ok) {
            cStat = "103";
            xMotivo = "Lote recebido com sucesso";
            std::lock_guard<std::mutex> l(mu_);
            // The count of receipts makes the next number, so it is read and the receipt stored
            // under one lock: the first is kReceipt, the second kReceipt + 1. Otherwise two
            // batches at once could get the same receipt.
            receipt = std::to_string(std::stoull(kReceipt) + receipts_.size());
            receipts_[receipt] = key;
        }
        doc = "<retEnviNFe versao=\"4.00\"" + x + ">" + head(cStat, xMotivo) + "<cUF>" + cUF + "</cUF><dhRecbto>" + kDh +
              "</dhRecbto>" + (ok ? "<infRec><nRec>" + receipt + "</nRec><tMed>1</tMed></infRec>" : std::string()) +
              "</retEnviNFe>";
    } else if (r.service == "NFeRetAutorizacao4") {
        std::string protocol;
        if (cStat.empty()) {
            if (mode == Mode::InProcess) {
                cStat = "105";
                xMotivo = "Lote em processamento";
            } else {
                // There are two levels of status: 104 says that the batch was processed, and the
                // invoice's own outcome is inside protNFe. A client that reads the outer one alone
                // would take a rejected invoice for a good one.
                cStat = "104";
                xMotivo = "Lote processado";
                // Tested before the modes, so a number held under another key is refused even
                // where the mode says Authorised.
                if (!heldKey.empty())
                    protocol = prot("539", "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso [chNFe:" + heldKey +
                                               "][nRec:" + heldReceipt + "]",
                                    false);
                else if (mode == Mode::Duplicate)
                    protocol = prot("204", std::string("Rejeição: Duplicidade de NF-e [nRec:") + kReceipt + "]", false);
                else if (mode == Mode::Rejected)
                    protocol = prot("232", "Rejeição: IE do destinatário não informada", false);
                else if (mode == Mode::Denied)
                    protocol = prot("302", "Uso Denegado: Irregularidade fiscal do destinatário", true);
                else
                    protocol = authorise();
            }
        }
        doc = "<retConsReciNFe versao=\"4.00\"" + x + "><tpAmb>" + tpAmb + "</tpAmb>" + va + "<nRec>" +
              (text(findDeep(docNode, "nRec")).empty() ? std::string(kReceipt) : text(findDeep(docNode, "nRec"))) +
              "</nRec><cStat>" + cStat + "</cStat><xMotivo>" + esc(xMotivo) + "</xMotivo><cUF>" + cUF +
              "</cUF><dhRecbto>" + kDh + "</dhRecbto>" + protocol + "</retConsReciNFe>";
    } else if (r.service == "NFeConsultaProtocolo4") {
        std::string protocol;
        if (cStat.empty()) {
            // Duplicate has no branch here, so it ends as authorised: the batch was a repeat, but
            // the invoice itself is on record.
            if (mode == Mode::Rejected || unknownKey) {
                cStat = "217";
                xMotivo = "Rejeição: NF-e não consta na base de dados da SEFAZ";
            } else if (mode == Mode::InProcess) {
                cStat = "105";
                xMotivo = "Lote em processamento";
            } else if (mode == Mode::Denied) {
                cStat = "302";
                xMotivo = "Uso Denegado: Irregularidade fiscal do destinatário";
                protocol = prot("302", xMotivo, true);
            } else {
                cStat = "100";
                xMotivo = "Autorizado o uso da NF-e";
                protocol = authorise();
                // with every event registered for the key; a cancelled NF-e says so
                for (const auto& e : registered) {
                    protocol += "<procEventoNFe versao=\"1.00\">" + e.evento + e.retEvento + "</procEventoNFe>";
                    // A cancellation changes the outer status to 101, while the protocol inside
                    // keeps its 100, as the authorisation did take place. A correction letter
                    // leaves the outer status alone.
                    if (e.type == "110111") {
                        cStat = "101";
                        xMotivo = "Cancelamento de NF-e homologado";
                    }
                }
            }
        }
        doc = "<retConsSitNFe versao=\"4.00\"" + x + ">" + head(cStat, xMotivo) + "<cUF>" + cUF + "</cUF><dhRecbto>" + kDh +
              "</dhRecbto><chNFe>" + key + "</chNFe>" + protocol + "</retConsSitNFe>";
    } else if (r.service == "NFeStatusServico4") {
        if (cStat.empty() && mode == Mode::Rejected) {
            cStat = "109";
            xMotivo = "Serviço Paralisado sem Previsão";
        }
        bool ok = cStat.empty();
        if (ok) {
            cStat = "107";
            xMotivo = "Serviço em Operação";
        }
        doc = "<retConsStatServ versao=\"4.00\"" + x + ">" + head(cStat, xMotivo) + "<cUF>" + cUF + "</cUF><dhRecbto>" + kDh +
              "</dhRecbto>" + (ok ? "<tMed>1</tMed>" : "") + "</retConsStatServ>";
    } else if (r.service == "NFeInutilizacao4") {
        if (cStat.empty() && mode == Mode::Rejected) {
            cStat = "241";
            xMotivo = "Rejeição: Um número da faixa já foi utilizado";
        }
        // Checked after the mode, so under Rejected a repeated range answers 241 and not 563.
        if (cStat.empty() && duplicateVoiding) {
            cStat = "563";
            xMotivo = "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização";
        }
        bool ok = cStat.empty();
        if (ok) {
            cStat = "102";
            xMotivo = "Inutilização de número homologado";
            std::lock_guard<std::mutex> l(mu_);
            // Stored only when accepted, so a range refused once can be asked for again.
            voided_.push_back(cUF + ano + cnpj + mod + serie + ini + fim);
        }
        std::string detail = ok ? "<ano>" + ano + "</ano><CNPJ>" + cnpj + "</CNPJ><mod>" + mod + "</mod><serie>" + serie +
                                      "</serie><nNFIni>" + ini + "</nNFIni><nNFFin>" + fim + "</nNFFin>"
                                : std::string();
        doc = "<retInutNFe versao=\"4.00\"" + x + "><infInut>" + head(cStat, xMotivo) + "<cUF>" + cUF + "</cUF>" + detail +
              "<dhRecbto>" + kDh + "</dhRecbto>" + (ok ? std::string("<nProt>") + kProtocol + "</nProt>" : "") +
              "</infInut></retInutNFe>";
    } else {   // NFeRecepcaoEvento4
        std::string evento;
        if (cStat.empty()) {
            cStat = "128";
            xMotivo = "Lote de Evento Processado";
            // The batch answers 128 either way; the event's own outcome is in retEvento, 135 when
            // registered or 573 when refused. Rejected mode gives the same 573 as a real
            // duplicate.
            bool ok = mode != Mode::Rejected && !duplicateEvent;
            std::string ec = ok ? "135" : "573";
            std::string em = ok ? "Evento registrado e vinculado a NF-e" : "Rejeição: Duplicidade de evento";
            std::string xEvento = tpEvento == "110111" ? "Cancelamento registrado" : "Carta de Correção registrada";
            evento = "<retEvento versao=\"1.00\"><infEvento><tpAmb>" + tpAmb + "</tpAmb>" + va + "<cOrgao>" + cUF +
                     "</cOrgao><cStat>" + ec + "</cStat><xMotivo>" + esc(em) + "</xMotivo><chNFe>" + key +
                     "</chNFe><tpEvento>" + tpEvento + "</tpEvento><xEvento>" + esc(xEvento) + "</xEvento><nSeqEvento>" +
                     nSeq + "</nSeqEvento>" + (ok ? recipientTags(recipient) : std::string()) + "<dhRegEvento>" + kDh +
                     "</dhRegEvento>" +
                     (ok ? std::string("<nProt>") + kProtocol + "</nProt>" : "") + "</infEvento></retEvento>";
            // Refused events are not stored, so they neither count as duplicates later nor show in
            // the protocol query.
            if (ok) {
                // the event as it was signed, and its registration, for the protocol query
                std::lock_guard<std::mutex> l(mu_);
                xmlNodePtr sent = findDeep(docNode, "evento");
                events_[key].push_back({tpEvento, nSeq, sent ? velq::xml::toString(sent) : std::string(), evento});
            }
        }
        doc = "<retEnvEvento versao=\"1.00\"" + x + "><idLote>" + idLote + "</idLote><tpAmb>" + tpAmb + "</tpAmb>" + va +
              "<cOrgao>" + cUF + "</cOrgao><cStat>" + cStat + "</cStat><xMotivo>" + esc(xMotivo) + "</xMotivo>" + evento +
              "</retEnvEvento>";
    }
    std::function<void(const Request&)> taken;
    {
        // The hook is copied under the lock and called after it is released; called with mu_ held,
        // a hook that used the stub would deadlock.
        std::lock_guard<std::mutex> l(mu_);
        answers_.push_back(doc);
        taken = onTaken_;
    }
    if (taken && r.problem.empty()) taken(r);
    // The wait comes after the state has changed, so a client that gives up meanwhile has still
    // had its batch, event or voiding taken, as when an answer is lost on the way.
    if (const int delay = delayMs_.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // doc goes in unescaped because it is XML already; the wrapper's namespace is that of the
    // service asked.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoap12 +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body><nfeResultMsg xmlns=\"" + kWsdl + r.service + "\">" + doc +
           "</nfeResultMsg></soap:Body></soap:Envelope>";
}

}  // namespace velq::test
