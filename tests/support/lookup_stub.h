#pragma once
// A loopback stand-in of the public postal-code and company-registry services: HTTPS on
// 127.0.0.1 with the test CA's server certificate (no client certificate asked). Every request
// gets the one answer set, or none at all in the hanging mode.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_server.h"

namespace velq::test {

class LookupStub {
public:
    struct Answer {
        int status = 200;
        std::string reason = "OK";
        std::string contentType = "text/plain; charset=utf-8";
        std::string body;
        bool hang = false;   // read the request and never answer
    };
    struct Request {
        std::string method, target;   // "GET", "/web_cep.php?cep=..."
        std::string contentType;
    };

    LookupStub();
    ~LookupStub();
    LookupStub(const LookupStub&) = delete;
    LookupStub& operator=(const LookupStub&) = delete;

    std::string baseUrl() const;   // https://127.0.0.1:<port>
    void setAnswer(Answer a);
    std::vector<Request> requests() const;

private:
    void handle(ssl_st* ssl);

    mutable std::mutex mu_;
    Answer answer_;
    std::vector<Request> seen_;
    TlsTestServer server_;   // last: stopped before the members its handlers use
};

}  // namespace velq::test
