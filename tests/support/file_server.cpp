/*
 * Serves files held in memory over HTTPS, with control over how each body is sent. The TLS server
 * passes each connection to handle(), while the test changes the tables from its own thread; mu_
 * guards both sides. handle() copies the content and the pace under the lock and sends without it,
 * so a hook can wait or change the tables in the middle of a transfer.
 */
#include "support/file_server.h"

#include <chrono>

#include <openssl/ssl.h>

namespace velq::test {

FileServerStub::FileServerStub() {
    server_ = std::make_unique<TlsTestServer>(false, [this](ssl_st* ssl) { handle(ssl); });
}

// The flag is raised before the server is taken down, because a stalled handler leaves waitFor()
// only when it sees it.
FileServerStub::~FileServerStub() {
    {
        std::lock_guard<std::mutex> l(mu_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_.reset();
}

std::string FileServerStub::baseUrl() const { return server_->baseUrl(); }
int FileServerStub::port() const { return server_->port(); }

void FileServerStub::put(const std::string& path, std::string content) {
    std::lock_guard<std::mutex> l(mu_);
    files_[path] = std::move(content);
}

void FileServerStub::remove(const std::string& path) {
    std::lock_guard<std::mutex> l(mu_);
    files_.erase(path);
}

void FileServerStub::clear() {
    std::lock_guard<std::mutex> l(mu_);
    files_.clear();
    paces_.clear();
    gets_.clear();
}

void FileServerStub::pace(const std::string& path, Pace pace) {
    std::lock_guard<std::mutex> l(mu_);
    paces_[path] = std::move(pace);
}

// Uses find, since a lookup with [] would add an entry for a path never requested.
int FileServerStub::gets(const std::string& path) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = gets_.find(path);
    return it == gets_.end() ? 0 : it->second;
}

// pred runs with mu_ held, so it must not call gets() or another method that locks it. The tables
// change without a notification, so pred is tried again at least every 10 ms.
bool FileServerStub::waitFor(const std::function<bool()>& pred, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> l(mu_);
    while (!pred()) {
        if (stopping_ || std::chrono::steady_clock::now() >= until) return false;
        changed_.wait_for(l, std::chrono::milliseconds(10));
    }
    return true;
}

void FileServerStub::handle(ssl_st* ssl) {
    std::string h;
    if (!TlsTestServer::readHead(ssl, h)) return;
    const bool head = h.rfind("HEAD", 0) == 0;
    // For "GET /a.bin HTTP/1.1" the blanks are at 3 and 10, giving six characters from position 4:
    // "/a.bin". If a blank is missing, the path is empty.
    const size_t a = h.find(' '), b = a == std::string::npos ? a : h.find(' ', a + 1);
    const std::string path = b == std::string::npos ? std::string() : h.substr(a + 1, b - a - 1);
    std::string body;
    bool found = false;
    Pace pace;
    {
        std::lock_guard<std::mutex> l(mu_);
        auto it = files_.find(path);
        found = it != files_.end();
        if (found) body = it->second;
        if (auto p = paces_.find(path); p != paces_.end()) pace = p->second;
        // Counts a GET before its body is sent, and also when the path is unknown.
        if (!head) ++gets_[path];
    }
    const std::string status = found ? "200 OK" : "404 Not Found";
    const std::string length = "Content-Length: " + std::to_string(found ? body.size() : 0) + "\r\n";
    if (head || !found) {
        TlsTestServer::reply(ssl, "HTTP/1.1 " + status + "\r\n" + length + "Connection: close\r\n\r\n");
        return;
    }
    std::string announced = length;
    if (pace.extra > 0) {
        // For a 100-byte file with 5 extra bytes this announces 105, or no length at all, and then
        // the closing of the connection marks the end.
        announced = pace.announceExtra ? "Content-Length: " + std::to_string(body.size() + pace.extra) + "\r\n" : "";
        body.append(pace.extra, 'x');
    }
    const std::string top = "HTTP/1.1 " + status + "\r\n" + announced + "Connection: close\r\n\r\n";
    if (SSL_write(ssl, top.data(), static_cast<int>(top.size())) <= 0) return;
    const size_t piece = pace.piece ? pace.piece : body.size();
    for (size_t sent = 0; sent < body.size();) {
        if (sent >= pace.stallAfter) {
            waitFor([] { return false; }, 24 * 3600 * 1000);   // until the server stops
            return;
        }
        if (sent > 0 && pace.before) pace.before(sent);
        size_t n = std::min(piece, body.size() - sent);
        // Cuts the piece at the stall point: 10 bytes in pieces of 4 with a stall after 6 go out
        // as 4 and 2, then nothing. The check above keeps the subtraction from wrapping.
        n = std::min(n, pace.stallAfter - sent);
        if (SSL_write(ssl, body.data() + sent, static_cast<int>(n)) <= 0) return;
        sent += n;
    }
    SSL_shutdown(ssl);
}

}  // namespace velq::test
