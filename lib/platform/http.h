#pragma once
// HTTPS requests over libcurl. The peer and the host name are always verified; the CA bundle is the
// system's plus an optional bundle file named in the installation settings ("network/ca_bundle");
// every request has a connect and a total time-out ("network/connect_timeout",
// "network/timeout", in seconds). An answer is kept up to a limit ("network/max_answer_kb",
// default 4096): a larger one ends the transfer and is reported as too large.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/certstore.h"

namespace velq {

struct HttpRequest {
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;   // name, value
    std::shared_ptr<Certificate> clientCert;                     // presented when the server asks
    std::string caBundle;       // extra trusted CAs (PEM file); empty: the setting
    long connectTimeout = 0;    // seconds; 0: the setting (default 15)
    long totalTimeout = 0;      // seconds; 0: the setting (default 60)
    bool get = false;           // a GET (the body is not sent) instead of a POST
    size_t maxAnswerBytes = 0;  // 0: the setting "network/max_answer_kb"
};

struct HttpResponse {
    bool sent = false;          // a complete HTTP answer arrived
    long status = 0;
    std::string statusText;     // reason phrase of the status line
    std::string body;
    std::string contentType;
    std::string error;          // why it was not sent (curl's message)
    bool timedOut = false;
    bool tooLarge = false;      // the answer passed the limit (not sent; body empty)
};

// The answer limit of the settings, in KB ("network/max_answer_kb", default 4096).
long httpMaxAnswerKb();

HttpResponse httpPost(const HttpRequest& request);
// The same request as a GET.
inline HttpResponse httpGet(HttpRequest request) {
    request.get = true;
    return httpPost(request);
}

}  // namespace velq
