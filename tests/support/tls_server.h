#pragma once
// The TLS listener behind the loopback stand-ins: HTTPS on 127.0.0.1 with the test CA's server
// certificate, one thread per connection. After the handshake the handler has the connection;
// the listener closes it when the handler returns. In the stream mode (the mail stand-in) a
// connection may start in the clear and be upgraded later (STARTTLS). SIGPIPE is ignored in the
// process that runs one, so that a client hanging up in the middle of an answer ends only that answer.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_st;

namespace velq::test {

// One accepted connection of the stream mode: line reads and writes over the socket, or over TLS
// once startTls() has succeeded.
class TestConnection {
public:
    TestConnection(int fd, void* ctx) : fd_(fd), ctx_(ctx) {}
    ~TestConnection();
    TestConnection(const TestConnection&) = delete;
    TestConnection& operator=(const TestConnection&) = delete;
    // The server side of the handshake; false when it failed (the peer refused our certificate).
    bool startTls();
    bool tls() const { return ssl_ != nullptr; }
    // One line without its CR LF; false when the peer closed first.
    bool readLine(std::string& line);
    bool write(const std::string& text);

private:
    int fd_;
    void* ctx_;
    ssl_st* ssl_ = nullptr;
    std::string buf_;
};

class TlsTestServer {
public:
    using Handler = std::function<void(ssl_st* ssl)>;
    using StreamHandler = std::function<void(TestConnection& conn)>;
    struct Stream {};
    // requireClientCert: refuse a connection without a certificate of the test CA.
    TlsTestServer(bool requireClientCert, Handler handler);
    // The stream mode: the handler gets every connection, in TLS from the start when tlsFirst.
    TlsTestServer(Stream, bool tlsFirst, StreamHandler handler);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Holds a connection open without answering, until the server stops (the hanging service).
    void hangUntilStopped();
    // Reads until the end of the request head; false when the peer closed first.
    static bool readHead(ssl_st* ssl, std::string& buf);
    // Sends a whole answer and closes the TLS session.
    static void reply(ssl_st* ssl, const std::string& response);

private:
    void init(bool requireClientCert);
    void serve();
    Handler handler_;
    StreamHandler streamHandler_;
    bool tlsFirst_ = true;
    int listenFd_ = -1;
    int port_ = 0;
    void* ctx_ = nullptr;   // SSL_CTX
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::condition_variable stopped_;
};

}  // namespace velq::test
