#pragma once
// What every libcurl transfer of the program shares (HTTPS requests and the mail transport): the
// peer and the host name verified, the system's CAs plus the optional bundle of the settings
// ("network/ca_bundle"), an optional client certificate, and the connect and total time-outs of the
// settings ("network/connect_timeout", "network/timeout", 15 and 60 seconds).
#include <string>

#include <curl/curl.h>

#include "platform/certstore.h"

namespace velq::detail {

// Must remain live while the transfer it was applied to runs.
struct CurlTls {
    const Certificate* cert = nullptr;   // presented when the server asks
    std::string caBundle;                // extra trusted CAs (PEM file)
};

// Calls curl_global_init once per process.
void initCurl();
// Sets verification, the CA bundle (empty caBundle: the setting), the client certificate and the
// time-outs (0: the setting) on the handle.
void applyCurlTls(CURL* curl, CurlTls& tls, const std::string& caBundle, long connectTimeout, long totalTimeout);

}  // namespace velq::detail
