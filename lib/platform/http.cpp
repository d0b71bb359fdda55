#include "platform/http.h"

#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/curl_tls.h"
#include "platform/settings.h"

namespace velq {

namespace detail {

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// Called by curl once its own CA set-up is done: adds the extra CA bundle and the client certificate.
CURLcode onSslCtx(CURL*, void* sslctx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    auto* t = static_cast<CurlTls*>(user);
    if (!t->caBundle.empty()) {
        if (X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), t->caBundle.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    }
    if (t->cert) {
        if (SSL_CTX_use_certificate(ctx, t->cert->x509()) != 1) return CURLE_SSL_CERTPROBLEM;
        if (!t->cert->key() || SSL_CTX_use_PrivateKey(ctx, t->cert->key()) != 1) return CURLE_SSL_CERTPROBLEM;
        if (STACK_OF(X509)* chain = t->cert->chain()) {
            for (int i = 0; i < sk_X509_num(chain); ++i) {
                X509* c = sk_X509_value(chain, i);
                X509_up_ref(c);
                if (SSL_CTX_add_extra_chain_cert(ctx, c) != 1) X509_free(c);
            }
        }
    }
    return CURLE_OK;
}

}  // namespace

void applyCurlTls(CURL* curl, CurlTls& tls, const std::string& caBundle, long connectTimeout, long totalTimeout) {
    tls.caBundle = caBundle.empty() ? InstallSettings::get("network/ca_bundle") : caBundle;
    if (connectTimeout <= 0) connectTimeout = InstallSettings::getInt("network/connect_timeout", 15);
    if (totalTimeout <= 0) totalTimeout = InstallSettings::getInt("network/timeout", 60);
    if (connectTimeout <= 0) connectTimeout = 15;
    if (totalTimeout <= 0) totalTimeout = 60;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalTimeout);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSslCtx);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &tls);
}

}  // namespace detail

namespace {

size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

struct HeaderState {
    HttpResponse* resp;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<HeaderState*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 500 Internal Server Error": a new status line (after a 100 Continue too)
        size_t a = line.find(' ');
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        st->resp->statusText = b == std::string::npos ? std::string() : line.substr(b + 1);
    } else {
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "content-type") {
                std::string v = line.substr(colon + 1);
                size_t s = v.find_first_not_of(' ');
                st->resp->contentType = s == std::string::npos ? std::string() : v.substr(s);
            }
        }
    }
    return size * n;
}

}  // namespace

HttpResponse httpPost(const HttpRequest& req) {
    detail::initCurl();
    HttpResponse resp;
    CURL* curl = curl_easy_init();
    if (!curl) {
        resp.error = "não foi possível iniciar a conexão";
        return resp;
    }
    detail::CurlTls tls;
    tls.cert = req.clientCert.get();

    curl_slist* headers = nullptr;
    for (auto& [name, value] : req.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    headers = curl_slist_append(headers, "Expect:");
    HeaderState hs{&resp};
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    if (req.get) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &resp.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hs);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    detail::applyCurlTls(curl, tls, req.caBundle, req.connectTimeout, req.totalTimeout);

    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        resp.sent = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
    } else {
        resp.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        resp.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        resp.body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return resp;
}

}  // namespace velq
