#pragma once
// The file server stand-in: HTTPS on 127.0.0.1 with the test CA's server certificate, serving
// files from a table of path and content to GET and HEAD (404 for a path not in it). A file's
// body can be paced: sent in pieces, with the test's hook run before every piece after the
// first (to pause, or to hold the piece until the test has seen something), or cut short and
// the connection held open without another byte (a stall) until the server stops. A GET can
// also send more than the file, bytes HEAD never announced.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/tls_server.h"

namespace velq::test {

class FileServerStub {
public:
    struct Pace {
        size_t piece = 0;                        // bytes a write (0: the whole body at once)
        std::function<void(size_t sent)> before;  // before each piece after the first, on the server's thread
        size_t stallAfter = static_cast<size_t>(-1);   // nothing more after this many bytes
        size_t extra = 0;            // bytes a GET sends after the file (HEAD gives the file's size)
        bool announceExtra = false;  // the GET's Content-Length counts them; else it has none
    };

    FileServerStub();
    ~FileServerStub();
    FileServerStub(const FileServerStub&) = delete;
    FileServerStub& operator=(const FileServerStub&) = delete;

    std::string baseUrl() const;   // https://127.0.0.1:<port>
    int port() const;
    void put(const std::string& path, std::string content);
    void remove(const std::string& path);
    void clear();
    void pace(const std::string& path, Pace pace);
    // GET requests of a path so far.
    int gets(const std::string& path) const;
    // For a hook: waits until pred holds or the server stops, at most timeoutMs; true when it held.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs);

private:
    void handle(ssl_st* ssl);
    mutable std::mutex mu_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, std::string> files_;
    std::map<std::string, Pace> paces_;
    std::map<std::string, int> gets_;
    std::unique_ptr<TlsTestServer> server_;   // last: stopped before the rest goes
};

}  // namespace velq::test
