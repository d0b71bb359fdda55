/*
 * Makes HTTPS requests and HTTPS or FTPS file transfers over libcurl, one easy handle per call.
 * httpPost gathers an answer in memory through onBody and onHeader, while urlTransfer passes the
 * body to a file, a descriptor or memory through onTransferBody. Both take their verification,
 * time-outs and TLS hook from secureDefaults; the callbacks write flags into the result, which the
 * calling function then reads together with curl's code. The state handed to curl is borrowed by
 * pointer, so it has to live until the transfer ends. The detail functions give the same TLS
 * set-up to other transports.
 */
#include "platform/http.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/curl_tls.h"
#include "platform/file_writer.h"
#include "platform/settings.h"

namespace velq {

namespace {

void initCurl() {
    static std::once_flag once;
    // curl's global set-up has to run before any handle is made and may not be safe to run from
    // two threads at once, so the first caller does it and the others wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodyState {
    HttpResponse* resp;
    size_t max;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<BodyState*>(user);
    // Checked before appending, so a refused piece adds nothing to the body. With max 100 and 90
    // bytes held, a piece of 10 is taken (100) and one of 11 is refused (101).
    if (st->max > 0 && st->resp->body.size() + size * n > st->max) {
        st->resp->tooLarge = true;
        return 0;   // curl abandons the transfer
    }
    st->resp->body.append(data, size * n);
    return size * n;
}

// The status line and the headers of an answer, together, are refused past this size. curl takes
// no line above 100 KB and ends with its own "Out of memory" on a longer one: that is a refusal too.
constexpr size_t kMaxAnswerHead = 64 * 1024;
const char* const kHeadRefused = "resposta recusada: o cabeçalho passou do tamanho aceito";

// The answer's head was refused: by the limit of onHeader, or by curl's own on one line.
bool headRefused(CURL* curl, CURLcode rc, bool overLimit);

// curl reports a refusing callback only as a general write error; overLimit is what lets
// headRefused tell an oversized head from other failures.
struct HeaderState {
    HttpResponse* resp;
    size_t bytes = 0;
    bool overLimit = false;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<HeaderState*>(user);
    // The sum runs over all header lines of the transfer, interim answers such as 100 Continue
    // included. A total of exactly 65536 bytes still passes.
    st->bytes += size * n;
    if (st->bytes > kMaxAnswerHead) {
        st->overLimit = true;
        return 0;   // curl abandons the transfer
    }
    // curl's data has no terminating zero, so the line is built with its length.
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 500 Internal Server Error": a new status line (after a 100 Continue too)
        size_t a = line.find(' ');
        // For the line above, a is 8 and b is 12, so the text starts at 13: "Internal Server
        // Error". Without a first space the search is skipped, since npos + 1 would wrap to 0;
        // without a second one the text is empty.
        size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        st->resp->statusText = b == std::string::npos ? std::string() : line.substr(b + 1);
    } else {
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Header names are case-insensitive, so the name is lowered before it is compared; the
            // value keeps its case.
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

struct TlsSetup {
    // Borrowed: in httpPost the request's shared_ptr keeps the certificate alive for the whole
    // call.
    const Certificate* cert = nullptr;
    std::string caBundle;
};

// Called by curl once its own CA set-up is done: adds the extra CA bundle and the client certificate.
CURLcode onSslCtx(CURL*, void* sslctx, void* user) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    auto* t = static_cast<TlsSetup*>(user);
    // An error code returned from here ends the handshake and becomes the result of the transfer,
    // which is how httpFailureHint can tell a bad CA bundle from a client certificate that cannot
    // be used.
    if (!t->caBundle.empty()) {
        if (X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), t->caBundle.c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
    }
    if (t->cert) {
        if (SSL_CTX_use_certificate(ctx, t->cert->x509()) != 1) return CURLE_SSL_CERTPROBLEM;
        // The certificate goes in first because OpenSSL then checks the key against it and refuses
        // one that does not match. A certificate without a key is an error here too.
        if (!t->cert->key() || SSL_CTX_use_PrivateKey(ctx, t->cert->key()) != 1) return CURLE_SSL_CERTPROBLEM;
        if (STACK_OF(X509)* chain = t->cert->chain()) {
            for (int i = 0; i < sk_X509_num(chain); ++i) {
                X509* c = sk_X509_value(chain, i);
                // On success the context takes over one reference, so one is added for it and the
                // chain's owner keeps its own. When the call fails the context took nothing, and
                // the added reference is given back.
                X509_up_ref(c);
                if (SSL_CTX_add_extra_chain_cert(ctx, c) != 1) X509_free(c);
            }
        }
    }
    return CURLE_OK;
}

// Zero when no connection was made.
double curlConnectTime(CURL* curl) {
    double t = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME, &t);
    return t;
}

// Past the connection, an out-of-memory code is read as curl's refusal of an overlong header line.
// Before it (connect time 0) the code stays an ordinary failure.
bool headRefused(CURL* curl, CURLcode rc, bool overLimit) {
    return overLimit || (rc == CURLE_OUT_OF_MEMORY && curlConnectTime(curl) > 0);
}

// What every transfer has: verification of the peer and its name, the extra CAs and client
// certificate, both time-outs (0: the settings, 15 and 60 s by default), the error text.
void secureDefaults(CURL* curl, TlsSetup* tls, char* errbuf, long connectTimeout, long totalTimeout) {
    // Three steps: the caller's value, then the setting, then the constant. A caller's 0 with a
    // setting of -5 ends as 15. The last step matters because curl reads a total time-out of 0 as
    // no limit.
    if (connectTimeout <= 0) connectTimeout = InstallSettings::getInt("network/connect_timeout", 15);
    if (totalTimeout <= 0) totalTimeout = InstallSettings::getInt("network/timeout", 60);
    if (connectTimeout <= 0) connectTimeout = 15;
    if (totalTimeout <= 0) totalTimeout = 60;

    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalTimeout);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onSslCtx);
    // curl keeps only the pointer and reads it during the handshake, so tls must outlive
    // curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, tls);
}

}  // namespace

long httpMaxAnswerKb() {
    long kb = InstallSettings::getInt("network/max_answer_kb", 4096);
    // A setting of 0 or less falls back to 4096 instead of passing through, as a maxBody of 0
    // means no limit.
    return kb > 0 ? kb : 4096;
}

// Any complete answer counts as sent, a 500 included, so callers must look at status as well.
// Redirects are not followed: a 302 comes back as it is.
HttpResponse httpPost(const HttpRequest& req) {
    initCurl();
    HttpResponse resp;
    CURL* curl = curl_easy_init();
    if (!curl) {
        resp.error = "não foi possível iniciar a conexão";
        return resp;
    }
    TlsSetup tls;
    tls.cert = req.clientCert.get();
    tls.caBundle = req.caBundle.empty() ? InstallSettings::get("network/ca_bundle") : req.caBundle;

    curl_slist* headers = nullptr;
    for (auto& [name, value] : req.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // A header name with nothing after the colon removes that header. Otherwise curl may announce
    // a larger body with Expect: 100-continue and wait for the server before sending it.
    headers = curl_slist_append(headers, "Expect:");
    HeaderState hs{&resp};
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    if (req.get) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl does not copy the body; it reads it from req while sending. The explicit size lets
        // the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    BodyState bs{&resp, req.maxBody};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bs);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hs);
    secureDefaults(curl, &tls, errbuf, req.connectTimeout, req.totalTimeout);

    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        resp.sent = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &resp.status);
    } else {
        resp.curlCode = rc;
        resp.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        // A time-out counts as not connected only when the connect time is still 0. Once a
        // connection was made the server may already have received the request, so the flag stays
        // false.
        resp.notConnected = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                            rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
                            rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_UNSUPPORTED_PROTOCOL ||
                            (rc == CURLE_OPERATION_TIMEDOUT && curlConnectTime(curl) == 0);
        resp.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        // onBody's refusal reaches here as a write error, so the message is replaced by one that
        // names the limit: a maxBody of 4194304 gives 4096 KB.
        if (resp.tooLarge) resp.error = "resposta maior que o limite de " + std::to_string(req.maxBody / 1024) + " KB";
        // Comes after the other cases because it overrides them: a server that sent a head was
        // reached, whatever the code suggests.
        if (headRefused(curl, rc, hs.overLimit)) {
            resp.tooLarge = true;
            resp.notConnected = false;
            resp.error = kHeadRefused;
        }
        // A failed request never hands over part of a body, which could be taken for a whole
        // answer.
        resp.body.clear();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return resp;
}

std::string httpFailureHint(const HttpResponse& r) {
    if (r.sent) return {};
    // Tested before the curl code, which for a refused body is only a write error and would get
    // the general message at the end.
    if (r.tooLarge) return "A resposta do servidor passou do tamanho aceito.";
    switch (static_cast<CURLcode>(r.curlCode)) {
    case CURLE_OK:
        return {};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "O endereço do serviço não é válido.";
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "O servidor proxy não foi encontrado. Verifique o proxy configurado.";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "O servidor do serviço não foi encontrado. Verifique a conexão com a internet e o proxy.";
    case CURLE_COULDNT_CONNECT:
        return "Não foi possível conectar ao servidor do serviço. Verifique a conexão com a internet, o proxy e se a "
               "rede permite a conexão.";
    case CURLE_OPERATION_TIMEDOUT:
        return "O servidor do serviço não respondeu a tempo. Verifique a conexão com a internet e tente novamente.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "O certificado do servidor do serviço não foi aceito. Verifique a data e a hora do computador e as "
               "autoridades certificadoras instaladas.";
    case CURLE_SSL_CERTPROBLEM:
        return "O certificado digital da empresa não pôde ser usado. Verifique o certificado selecionado e sua senha.";
    case CURLE_SSL_CONNECT_ERROR:
        return "A conexão segura com o servidor do serviço falhou. Verifique o certificado digital da empresa (validade "
               "e senha) e a data e a hora do computador.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return "A conexão com o servidor do serviço foi interrompida. Tente novamente em alguns minutos.";
    default:
        return "A comunicação com o servidor do serviço falhou. Verifique a conexão com a internet e o proxy.";
    }
}

}  // namespace velq

namespace velq {

namespace {

// Where the body goes: to file when set, else to fd when it is 0 or more, else into res->body. The
// pointers are borrowed from urlTransfer and its request.
struct SinkState {
    TransferResult* res;
    FileWriter* file;
    int fd;
    size_t max;
    const std::function<bool(std::uint64_t)>* progress;
};

size_t onTransferBody(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<SinkState*>(user);
    const size_t len = size * n;
    // the limit holds for a file as for memory: nothing past it is written anywhere
    if (st->max > 0 && len > st->max - st->res->written) {   // written never passes max
        st->res->tooLarge = true;
        return 0;   // curl abandons the transfer
    }
    if (st->file) {
        if (!st->file->write(std::string_view(data, len))) return 0;
    } else if (st->fd >= 0) {
        // write may take only part of the data, so the loop goes on from where it stopped: of
        // 16384 bytes with 4096 taken, 12288 remain. A signal only repeats the call; a result of 0
        // is a failure, or the loop might never end.
        for (size_t at = 0; at < len;) {
            const ssize_t w = ::write(st->fd, data + at, len - at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return 0;
            at += static_cast<size_t>(w);
        }
    } else {
        st->res->body.append(data, len);
    }
    // Counted only once the whole piece is stored, so a failed piece is not in the total that the
    // limit and the progress call use.
    st->res->written += len;
    return len;
}

// curl's progress call: as bytes arrive, and about once a second while none do.
int onTransferProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* st = static_cast<SinkState*>(user);
    if (!*st->progress || (*st->progress)(st->res->written)) return 0;
    st->res->cancelled = true;
    return 1;   // curl ends the transfer
}

}  // namespace

TransferResult urlTransfer(const TransferRequest& req) {
    initCurl();
    TransferResult res;
    CURL* curl = curl_easy_init();
    if (!curl) {
        res.error = "não foi possível iniciar a conexão";
        return res;
    }
    // a body for a file goes through the program's writer: in place only when it came whole
    FileWriter writer;
    FileWriter* file = nullptr;
    if (!req.sizeOnly && !req.toFile.empty()) {
        // Opened before any traffic, so a path that cannot be written fails without contacting the
        // server.
        if (!writer.open(req.toFile)) {
            curl_easy_cleanup(curl);
            res.error = "não foi possível criar " + req.toFile + ": " + writer.cause();
            return res;
        }
        file = &writer;
    }
    TlsSetup tls;
    tls.caBundle = InstallSettings::get("network/ca_bundle");
    // toFile wins over toFd when both are given. The descriptor stays the caller's: it is written
    // to but not closed here.
    SinkState sink{&res, file, req.toFile.empty() ? req.toFd : -1, req.maxBody, &req.progress};
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,ftps");
    // For FTPS this demands TLS on the data connection as well as the control one, and the
    // transfer fails if the server will not give it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (!req.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, req.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, req.password.c_str());
    }
    // A size query sets no limit, so the size of a file above maxBody can still be learned. For a
    // body, this refuses an announced length; onTransferBody catches one that was not announced.
    if (req.sizeOnly) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (req.maxBody > 0) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.maxBody));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onTransferBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    secureDefaults(curl, &tls, errbuf, 0, 0);
    if (req.progress) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    // Must follow secureDefaults, whose total time-out it cancels; the connect time-out stays.
    // With a setting of 60, a rate below 1024 bytes a second for 60 seconds ends the transfer as a
    // time-out.
    if (req.download && !req.sizeOnly) {
        long stall = InstallSettings::getInt("network/timeout", 60);
        if (stall <= 0) stall = 60;
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kDownloadLowSpeed);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
    }
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &res.status);
    curl_off_t len = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    res.size = static_cast<long long>(len);
    // The status is judged only for https addresses; for the others curl's own code decides.
    const bool http = req.url.rfind("https://", 0) == 0;
    if (rc == CURLE_OK) {
        // curl treats any complete HTTP answer as success, so error pages are sorted out here.
        // Only 200 is done: a 204 or a redirect ends as an error.
        if (http && (res.status == 401 || res.status == 403)) res.loginFailed = true;
        else if (http && res.status == 404) res.notFound = true;
        else if (http && res.status != 200) res.error = "HTTP " + std::to_string(res.status);
        else res.done = true;
    } else {
        res.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        res.notConnected = rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
                           rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
                           rc == CURLE_UNSUPPORTED_PROTOCOL ||
                           (rc == CURLE_OPERATION_TIMEDOUT && curlConnectTime(curl) == 0);
        res.loginFailed = rc == CURLE_LOGIN_DENIED;
        res.notFound = rc == CURLE_REMOTE_FILE_NOT_FOUND;
        // The flag may already be set by onTransferBody, whose refusal arrives as a write error;
        // the second test covers a length refused when it was announced.
        res.tooLarge = res.tooLarge || rc == CURLE_FILESIZE_EXCEEDED;
        // No header callback is set in this function, so only curl's own line limit can apply,
        // hence the false.
        if (headRefused(curl, rc, false)) {
            res.tooLarge = true;
            res.error = kHeadRefused;
        }
    }
    // commit runs only when the transfer is done, so the body of a 404 page never takes the file's
    // place. If commit itself fails, done is taken back and the error is the writer's.
    if (file && (!res.done || !file->commit())) {
        if (res.done) res.error = file->message();
        res.done = false;
        file->abandon();
    }
    curl_easy_cleanup(curl);
    return res;
}

}  // namespace velq

namespace velq::detail {

namespace {
CURLcode onCurlTlsCtx(CURL* curl, void* sslctx, void* user) {
    auto* t = static_cast<CurlTls*>(user);
    // Built for this one call from what tls holds at the handshake, so a certificate set after
    // applyCurlTls but before the transfer is still used.
    TlsSetup s{t->cert, t->caBundle};
    return onSslCtx(curl, sslctx, &s);
}
}  // namespace

void initCurl() { velq::initCurl(); }

// The defaults of every transfer (as secureDefaults sets them), for the transports outside this file.
void applyCurlTls(CURL* curl, CurlTls& tls, const std::string& caBundle, long connectTimeout, long totalTimeout) {
    // The bundle's path is stored in the caller's tls, whose address curl keeps below: tls must
    // stay in place until the handle's last transfer is over.
    tls.caBundle = caBundle.empty() ? InstallSettings::get("network/ca_bundle") : caBundle;
    if (connectTimeout <= 0) connectTimeout = InstallSettings::getInt("network/connect_timeout", 15);
    if (totalTimeout <= 0) totalTimeout = InstallSettings::getInt("network/timeout", 60);
    if (connectTimeout <= 0) connectTimeout = 15;
    if (totalTimeout <= 0) totalTimeout = 60;
    // Keeps curl from using signals for its time-outs, which is not safe in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, totalTimeout);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, onCurlTlsCtx);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &tls);
}

}  // namespace velq::detail
