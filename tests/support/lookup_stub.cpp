/*
 * Serves one HTTPS exchange per connection: the request head is read and parsed, recorded, then
 * met with the configured answer or with silence. Tests set the answer and read the records from
 * their own thread while handlers run, so both are kept under one mutex.
 */
#include "support/lookup_stub.h"

namespace velq::test {

LookupStub::LookupStub() : server_(false, [this](ssl_st* ssl) { handle(ssl); }) {}

LookupStub::~LookupStub() = default;

std::string LookupStub::baseUrl() const { return server_.baseUrl(); }

void LookupStub::setAnswer(Answer a) {
    std::lock_guard<std::mutex> l(mu_);
    answer_ = std::move(a);
}

std::vector<LookupStub::Request> LookupStub::requests() const {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
}

void LookupStub::handle(ssl_st* ssl) {
    std::string buf;
    TlsTestServer::readHead(ssl, buf);
    Request r;
    // A head without two spaces leaves method and target empty, yet the request is still recorded
    // and answered.
    size_t sp1 = buf.find(' '), sp2 = sp1 == std::string::npos ? sp1 : buf.find(' ', sp1 + 1);
    if (sp2 != std::string::npos) {
        r.method = buf.substr(0, sp1);
        r.target = buf.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    for (const char* key : {"\r\nContent-Type: ", "\r\ncontent-type: "}) {
        size_t p = buf.find(key);
        if (p != std::string::npos) r.contentType = buf.substr(p + std::char_traits<char>::length(key),
                                                               buf.find("\r\n", p + 2) - p - std::char_traits<char>::length(key));
    }
    Answer a;
    {
        // The answer is copied along with the recording, so the reply, or the hang, runs without
        // the lock.
        std::lock_guard<std::mutex> l(mu_);
        seen_.push_back(r);
        a = answer_;
    }
    if (a.hang) {
        server_.hangUntilStopped();
    } else {
        TlsTestServer::reply(ssl, "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\nContent-Type: " +
                                      a.contentType + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + a.body);
    }
}

}  // namespace velq::test
