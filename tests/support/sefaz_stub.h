#pragma once
// A loopback stand-in of the tax authority's NF-e 4.00 web services: HTTPS on 127.0.0.1 (a port of
// its own), demanding a client certificate of the test CA. Each request is checked as the real
// service checks it (SOAP action and content type, the body against its schema, the signature)
// and answered, in the mode set, with a document valid under its ret* schema. A protocol carries
// the digVal of the NF-e that was sent for its key (none for a key never sent).
//
// As the authority does, it keeps what it took: a number authorised under one key refuses a batch of
// the same number under another key (539, naming the key it holds); an event registered once is
// refused as a duplicate (573); the protocol query gives the authorisation with every event
// registered for the key (procEventoNFe; 101 once it is cancelled); a range voided twice is refused
// as a duplicate (563).
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_server.h"

namespace velq::test {

class SefazStub {
public:
    enum class Mode {
        Authorised,    // batch received, then authorised; events registered; range voided
        Rejected,      // rejection with a reason
        InProcess,     // receipt query: batch still in process
        Duplicate,     // receipt query: 204 duplicate, the protocol query finds the authorisation
        ServiceDown,   // 108 service stopped
        SoapFault,     // SOAP 1.2 fault
        Http500,       // HTTP 500
        Hang,          // reads the request and never answers
        Denied,        // receipt and protocol queries: use denied (302), with its protocol
    };

    // What the authority answers for one invoice, by its number (nNF): the batch service's
    // answer, then the answers of its successive receipt or protocol queries (the last one
    // repeats; none: authorised). An invoice without a script follows the mode set.
    struct Script {
        Mode batch = Mode::Authorised;
        std::vector<Mode> queries;
    };

    struct Request {
        std::string path, soapAction, contentType, body;
        std::string service;       // nfeDadosMsg namespace after the prefix
        std::string document;      // the request document as sent (root element of nfeDadosMsg)
        std::string problem;       // what the check found wrong; empty when the request is sound
    };

    explicit SefazStub(const std::string& schemasDir);
    ~SefazStub();
    SefazStub(const SefazStub&) = delete;
    SefazStub& operator=(const SefazStub&) = delete;

    int port() const { return server_.port(); }
    std::string baseUrl() const;   // https://127.0.0.1:<port>
    void setMode(Mode m) { mode_ = m; }
    // Every sound request is answered with this body, exactly (HTTP 200), until cleared.
    void setRawAnswer(const std::string& body);
    void clearRawAnswer();
    // The key the receipt query answers for before any batch was sent (a batch sets it).
    void setKey(const std::string& key);
    void script(long number, Script s);
    // The invoice's recipient, which the answer to an event of its key names (CNPJDest or CPFDest,
    // emailDest), as the authority takes it from the authorised NF-e. A batch sent sets it from the
    // NF-e's dest; this sets it for a key whose NF-e never passed through the stand-in.
    struct Recipient {
        std::string document;   // CNPJ (14 digits) or CPF (11); empty: none
        std::string email;
    };
    void setRecipient(const std::string& key, Recipient to);
    // The receipt given to the batch of that key (the last one); empty when none was given.
    std::string receiptOf(const std::string& key) const;
    // The protocol given to that key; empty when none was given.
    std::string protocolOf(const std::string& key) const;
    std::vector<Request> requests() const;
    // Called with every sound request once the authority has taken it (an authorisation, an event
    // registered), before its answer goes back; on the stand-in's own thread.
    void onTaken(std::function<void(const Request&)> hook);
    // The protocol query knows only the keys whose batch it took (217 for any other), as the
    // authority does; off, it answers in the mode set for any key.
    void knowOnlyKeysSent(bool on) { knownOnly_ = on; }
    // Every answer goes back that much later (two workstations' requests then overlap).
    void setAnswerDelay(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }
    // The keys under which batches of the invoice numbered nNF were sent, in order (repeats kept).
    std::vector<std::string> keysSentFor(long number) const;
    // The events registered for a key, as "tpEvento:nSeqEvento", in order.
    std::vector<std::string> eventsOf(const std::string& key) const;
    // The answer documents sent (the ret* element, outside its envelope), in order.
    std::vector<std::string> answers() const;
    // Validates a document against one schema of the folder (test helper); empty when valid.
    std::string validate(const std::string& xml, const std::string& xsdFile) const;

    // The first receipt and the first key's protocol; later ones count up from them.
    static constexpr const char* kReceipt = "431000012345678";
    static constexpr const char* kProtocol = "143260000000123";
    // The answers' receipt time, and the later time (at another offset) an invoice's protocol
    // gives its authorisation, as a real authority's answers differ.
    static constexpr const char* kReceivedAt = "2026-12-15T10:00:00-03:00";
    static constexpr const char* kAuthorisedAt = "2026-12-15T11:00:07-02:00";

private:
    void handle(ssl_st* ssl);
    std::string answer(Request& r, int& httpStatus, std::string& reason);

    std::string schemasDir_;
    std::atomic<Mode> mode_{Mode::Authorised};
    mutable std::mutex mu_;
    std::vector<Request> seen_;
    std::vector<std::string> answers_;
    std::string lastKey_;
    std::map<std::string, std::string> digests_;   // DigestValue of each NF-e sent, by key
    std::optional<std::string> raw_;
    std::map<long, Script> scripts_;
    std::map<long, size_t> queriesSeen_;           // queries answered so far, by number
    std::map<std::string, std::string> receipts_;   // key of each receipt given
    std::map<std::string, std::string> protocols_;  // protocol of each key
    std::map<std::string, Recipient> recipients_;   // the recipient of each key
    // What the authority holds: the key each number was authorised under (by issuer, model,
    // series and number), the events registered for each key, the ranges voided.
    struct Event {
        std::string type, sequence, evento, retEvento;
    };
    std::map<std::string, std::string> authorisedKeys_;
    std::map<std::string, std::vector<Event>> events_;
    std::vector<std::string> voided_;
    std::map<long, std::vector<std::string>> sentKeys_;
    std::function<void(const Request&)> onTaken_;
    std::atomic<int> delayMs_{0};
    std::atomic<bool> knownOnly_{false};
    std::string protocolFor(const std::string& key);   // with mu_ held
    TlsTestServer server_;   // last: stopped before the members its handlers use
};

}  // namespace velq::test
