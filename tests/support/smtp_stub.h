#pragma once
// A loopback SMTP stand-in on the TLS listener: in the clear with STARTTLS offered (the test CA's
// certificate), in the clear without it, or SMTPS. AUTH PLAIN and LOGIN against one account; every
// message taken is kept with its envelope, and every command line seen (AUTH answers decoded) with
// whether it came over TLS, so a test can tell that no password crossed in the clear.
#include <mutex>
#include <string>
#include <vector>

#include "support/tls_server.h"

namespace velq::test {

class SmtpStub {
public:
    enum class Mode { StartTls, PlainOnly, Smtps };
    struct Message {
        std::string mailFrom;
        std::vector<std::string> rcptTo;
        std::string data;          // as received, dot-stuffing undone, CR LF line ends
        bool overTls = false;
        std::string authUser;      // empty: not authenticated
    };
    struct Line {
        std::string text;          // the command line; for AUTH, the decoded credentials too
        bool overTls = false;
    };

    explicit SmtpStub(Mode mode, std::string user = "conta@velquin.test", std::string password = "s3gr3d0");
    ~SmtpStub();
    SmtpStub(const SmtpStub&) = delete;
    SmtpStub& operator=(const SmtpStub&) = delete;

    int port() const { return server_.port(); }
    std::vector<Message> messages() const;
    std::vector<Line> lines() const;
    int connections() const;

private:
    void handle(TestConnection& conn);
    bool checkPlain(const std::string& b64, std::string& user, bool overTls);

    Mode mode_;
    std::string user_, password_;
    mutable std::mutex mu_;
    std::vector<Message> messages_;
    std::vector<Line> lines_;
    int connections_ = 0;
    TlsTestServer server_;   // last: stopped before the members its handlers use
};

// The received message parsed by Python's email package (tests/support/mail_parse.py): a JSON text
// with the headers, and the leaf parts with their type, file name, charset and body in base64.
std::string parseMailWithPython(const std::string& data);

}  // namespace velq::test
