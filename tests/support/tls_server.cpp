/*
 * Runs a small TLS server on a loopback port for the tests. init() prepares the context and the
 * socket and starts the acceptor thread; serve() gives each accepted connection a thread of its
 * own, which runs the handler and then closes the socket. The destructor raises stop_, wakes the
 * handlers that hang, and joins the threads before it frees what they use.
 */
#include "support/tls_server.h"

#include <csignal>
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

// Ends only the TLS session; the descriptor belongs to serve(), which closes it afterwards.
TestConnection::~TestConnection() {
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
}

bool TestConnection::startTls() {
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, fd_);
    if (SSL_accept(ssl) != 1) {
        // OpenSSL keeps errors in a queue per thread, and an old entry could confuse a later
        // SSL_get_error.
        ERR_clear_error();
        SSL_free(ssl);
        return false;
    }
    ssl_ = ssl;
    // Bytes that arrived in the clear before the handshake must not be read as lines of the TLS
    // session.
    buf_.clear();
    return true;
}

// One read may bring several lines or part of one. "A\r\nB\r\n" gives "A" now, and "B" stays in
// buf_ for the next call, which then needs no read. A receive time-out also returns false.
bool TestConnection::readLine(std::string& line) {
    for (;;) {
        size_t p = buf_.find("\r\n");
        if (p != std::string::npos) {
            line = buf_.substr(0, p);
            buf_.erase(0, p + 2);
            return true;
        }
        char tmp[8192];
        long n = ssl_ ? SSL_read(ssl_, tmp, sizeof tmp) : ::recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) return false;
        buf_.append(tmp, static_cast<size_t>(n));
    }
}

bool TestConnection::write(const std::string& text) {
    if (ssl_) return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

TlsTestServer::TlsTestServer(bool requireClientCert, Handler handler) : handler_(std::move(handler)) {
    init(requireClientCert);
}

TlsTestServer::TlsTestServer(Stream, bool tlsFirst, StreamHandler handler)
    : streamHandler_(std::move(handler)), tlsFirst_(tlsFirst) {
    init(false);
}

void TlsTestServer::init(bool requireClientCert) {
    // a client that gives up in the middle of an answer must not end the test process: writing to
    // its closed socket fails with EPIPE instead of raising SIGPIPE
    static const bool ignored = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
    const TestPki& pki = TestPki::get();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, pki.serverCertPem.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, pki.serverKeyPem.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("stand-in TLS set-up failed");
    if (requireClientCert) {
        if (SSL_CTX_load_verify_locations(ctx, pki.caPem.c_str(), nullptr) != 1)
            throw std::runtime_error("stand-in TLS set-up failed");
        // SSL_VERIFY_PEER alone would let a client in that sends no certificate; the second flag
        // refuses it.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    ctx_ = ctx;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, and getsockname reads it back
    // for port().
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("stand-in listen failed");
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because serve() uses the socket and the context at once.
    acceptor_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
    {
        std::lock_guard<std::mutex> l(mu_);
        // Set under the mutex, so that hangUntilStopped() cannot miss the wake-up between checking
        // stop_ and going to sleep.
        stop_ = true;
    }
    stopped_.notify_all();
    // The acceptor is the only thread that adds to workers_, so once it has ended the list can be
    // walked.
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
    ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TlsTestServer::hangUntilStopped() {
    std::unique_lock<std::mutex> l(mu_);
    stopped_.wait(l, [this] { return stop_.load(); });
}

// buf may hold the start of the body after the blank line; it is left there for the caller.
bool TlsTestServer::readHead(ssl_st* ssl, std::string& buf) {
    char tmp[8192];
    while (buf.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf.append(tmp, static_cast<size_t>(n));
    }
    return true;
}

void TlsTestServer::reply(ssl_st* ssl, const std::string& response) {
    SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    SSL_shutdown(ssl);
}

void TlsTestServer::serve() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        // Wakes at least every 100 ms to look at stop_, since a blocking accept would keep the
        // destructor waiting.
        if (::poll(&p, 1, 100) <= 0) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        workers_.emplace_back([this, fd] {
            // A client that stays silent fails the read after 10 seconds, so it cannot hold its
            // thread, and the destructor's join, for good.
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (streamHandler_) {
                {
                    // The inner block destroys conn, and so sends its TLS shutdown, before the
                    // descriptor is closed.
                    TestConnection conn(fd, ctx_);
                    if (!tlsFirst_ || conn.startTls()) streamHandler_(conn);
                }
                ::close(fd);
                return;
            }
            SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) handler_(ssl);
            else ERR_clear_error();
            SSL_free(ssl);
            ::close(fd);
        });
    }
}

}  // namespace velq::test
