#include "support/lookup_stub.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "support/test_certs.h"

namespace velq::test {

LookupStub::LookupStub() {
    const TestPki& pki = TestPki::get();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, pki.serverCertPem.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, pki.serverKeyPem.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("lookup stub TLS set-up failed");
    ctx_ = ctx;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("lookup stub listen failed");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { serve(); });
}

LookupStub::~LookupStub() {
    stop_ = true;
    stopped_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string LookupStub::baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

void LookupStub::setAnswer(Answer a) {
    std::lock_guard<std::mutex> l(mu_);
    answer_ = std::move(a);
}

std::vector<LookupStub::Request> LookupStub::requests() const {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
}

void LookupStub::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> l(mu_);
        workers_.emplace_back([this, fd] { handle(fd); });
    }
}

void LookupStub::handle(int fd) {
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ERR_clear_error();
        SSL_free(ssl);
        ::close(fd);
        return;
    }
    std::string buf;
    char tmp[4096];
    while (buf.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, tmp, sizeof tmp);
        if (n <= 0) break;
        buf.append(tmp, static_cast<size_t>(n));
    }
    Request r;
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
        std::lock_guard<std::mutex> l(mu_);
        seen_.push_back(r);
        a = answer_;
    }
    if (a.hang) {
        std::unique_lock<std::mutex> l(mu_);
        stopped_.wait(l, [this] { return stop_.load(); });
    } else {
        std::string resp = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason + "\r\nContent-Type: " +
                           a.contentType + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + a.body;
        SSL_write(ssl, resp.data(), static_cast<int>(resp.size()));
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
}

}  // namespace velq::test
