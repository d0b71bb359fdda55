#pragma once
// HTTPS requests over libcurl. The peer and the host name are always verified; the CA bundle is the
// system's plus an optional bundle file named in the installation settings ("network/ca_bundle");
// every request has a connect and a total time-out ("network/connect_timeout",
// "network/timeout", in seconds); a file's download stops on a stall instead (TransferRequest). An answer can be kept to a limit (maxBody; the web services use
// the setting "network/max_answer_kb"): a larger one ends the transfer and is reported as too large.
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
    size_t maxBody = 0;         // bytes; a longer answer is abandoned (0: no limit)
};

struct HttpResponse {
    bool sent = false;          // a complete HTTP answer arrived
    long status = 0;
    std::string statusText;     // reason phrase of the status line
    std::string body;
    std::string contentType;
    std::string error;          // why it was not sent (curl's message)
    bool timedOut = false;
    bool tooLarge = false;      // the answer passed maxBody
    bool notConnected = false;  // no connection was opened (host, port or TLS handshake)
    long curlCode = 0;          // CURLcode of a request not sent
};

// What failed and what to check, in Portuguese, for a request the library could not complete (its
// own words stay in error); empty when an answer came.
std::string httpFailureHint(const HttpResponse& response);

// The answer limit of the settings, in KB ("network/max_answer_kb", default 4096).
long httpMaxAnswerKb();

HttpResponse httpPost(const HttpRequest& request);
// The same request as a GET.
inline HttpResponse httpGet(HttpRequest request) {
    request.get = true;
    return httpPost(request);
}

}  // namespace velq

#include <cstdint>
#include <functional>

namespace velq {

// A file fetched over HTTPS or FTPS (implicit TLS), with the same verification and time-outs as
// the requests above; the account, when given, is sent only over TLS.
//
// A download (download = true) has no total time-out: however long a large file takes, it goes on
// while bytes come; it stops on a stall, when fewer than kDownloadLowSpeed bytes a second came
// over the last "network/timeout" seconds (nothing at all among them), or when its progress call
// gives it up.
struct TransferRequest {
    std::string url;
    std::string user, password;
    bool sizeOnly = false;        // HEAD, or FTP SIZE: only the size is asked
    std::string toFile;           // where the body goes; empty: into the result (or toFd)
    int toFd = -1;                // an open file of the caller's the body is written to
    // The most bytes the body may have, wherever it goes (0: no limit): a body announced longer is
    // refused before it comes, and one that grows longer ends the transfer (tooLarge) with no byte
    // past the limit written.
    size_t maxBody = 0;
    bool download = false;        // stop on a stall instead of after the total time-out
    // The bytes received so far: called as they arrive, and about once a second while none do.
    // Returning false gives the transfer up (cancelled).
    std::function<bool(std::uint64_t copied)> progress;
};
constexpr long kDownloadLowSpeed = 1024;   // bytes a second

struct TransferResult {
    bool done = false;            // the server answered and the transfer completed
    bool notConnected = false;    // no connection (host, port, TLS)
    bool loginFailed = false;     // the account was refused
    bool notFound = false;        // no such file
    bool tooLarge = false;        // the body passed maxBody
    bool cancelled = false;       // the progress call gave the transfer up
    long status = 0;              // HTTP status (0 for FTP)
    long long size = -1;          // the size the server gave, -1 when it gave none
    std::uint64_t written = 0;    // bytes received
    std::string body;
    std::string error;
};

TransferResult urlTransfer(const TransferRequest& request);

}  // namespace velq
