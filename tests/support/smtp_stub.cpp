/*
 * Plays an SMTP server for tests, one session per connection, and keeps what the client did for
 * the test to look at afterwards. The TLS listener passes each connection to a command loop that
 * answers line by line; AUTH checks against a single account, MAIL and RCPT build up an envelope,
 * and DATA completes it and stores the message. The stored messages, the log of lines and the
 * connection count share one mutex, since a test reads them while sessions may still be running. A
 * separate helper hands a received message to a Python script and returns its output.
 */
#include "support/smtp_stub.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/secret.h"
#include "support/testenv.h"

namespace velq::test {

// The handler captures this and may run as soon as the listener starts, so server_ has to be
// initialised after the members the handler touches.
SmtpStub::SmtpStub(Mode mode, std::string user, std::string password)
    : mode_(mode), user_(std::move(user)), password_(std::move(password)),
      server_(TlsTestServer::Stream{}, mode == Mode::Smtps, [this](TestConnection& c) { handle(c); }) {}

SmtpStub::~SmtpStub() = default;

// Returns a copy made under the lock, so the caller's list doesn't change when a later message
// arrives.
std::vector<SmtpStub::Message> SmtpStub::messages() const {
    std::lock_guard<std::mutex> l(mu_);
    return messages_;
}

std::vector<SmtpStub::Line> SmtpStub::lines() const {
    std::lock_guard<std::mutex> l(mu_);
    return lines_;
}

int SmtpStub::connections() const {
    std::lock_guard<std::mutex> l(mu_);
    return connections_;
}

// Splits the decoded answer at its two NULs; the authzid before the first is ignored. With an
// empty authzid, user conta and password abc, the NULs sit at 0 and 6, so the user is 5 characters
// from 1 and the password starts at 7. Bad base64 or a missing NUL fails without a log entry; a
// well-formed pair is logged before it is compared, so wrong passwords show up too.
bool SmtpStub::checkPlain(const std::string& b64, std::string& user, bool overTls) {
    auto raw = base64Decode(b64);
    if (!raw) return false;
    // authzid \0 authcid \0 password
    size_t a = raw->find('\0');
    size_t b = a == std::string::npos ? a : raw->find('\0', a + 1);
    if (b == std::string::npos) return false;
    user = raw->substr(a + 1, b - a - 1);
    std::string pass = raw->substr(b + 1);
    {
        std::lock_guard<std::mutex> l(mu_);
        lines_.push_back({"AUTH-CREDENTIALS " + user + " " + pass, overTls});
    }
    return user == user_ && pass == password_;
}

void SmtpStub::handle(TestConnection& conn) {
    {
        std::lock_guard<std::mutex> l(mu_);
        ++connections_;
    }
    // Reads the TLS state when the line is logged, so the STARTTLS command itself counts as sent
    // in the clear.
    auto note = [&](const std::string& text) {
        std::lock_guard<std::mutex> l(mu_);
        lines_.push_back({text, conn.tls()});
    };
    Message current;
    std::string authUser;
    conn.write("220 stub.velquin.test ESMTP\r\n");
    std::string line;
    while (conn.readLine(line)) {
        note(line);
        std::string verb = line.substr(0, line.find(' '));
        for (auto& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // A line longer than its verb must have a space after it, so the +1 stays in range: "MAIL
        // FROM:<ab>" gives the verb MAIL and the argument "FROM:<ab>".
        std::string arg = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
        if (verb == "EHLO") {
            std::string r = "250-stub.velquin.test\r\n";
            // Offered only while the session is still in the clear; the STARTTLS branch refuses
            // under the same condition.
            if (mode_ == Mode::StartTls && !conn.tls()) r += "250-STARTTLS\r\n";
            r += "250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
            conn.write(r);
        } else if (verb == "HELO") {
            conn.write("250 stub.velquin.test\r\n");
        } else if (verb == "STARTTLS") {
            if (mode_ != Mode::StartTls || conn.tls()) {
                conn.write("502 5.5.1 not offered\r\n");
                continue;
            }
            conn.write("220 2.0.0 Ready to start TLS\r\n");
            // The 220 must go out in the clear first, as the client starts its handshake on
            // reading it. Afterwards the login and envelope are dropped, because SMTP starts
            // afresh once TLS is up.
            if (!conn.startTls()) return;
            authUser.clear();
            current = Message{};
        } else if (verb == "AUTH") {
            std::string mech = arg.substr(0, arg.find(' '));
            for (auto& ch : mech) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            std::string user;
            bool ok = false;
            if (mech == "PLAIN") {
                // "PLAIN " is 6 characters, so what follows is the initial response; without one,
                // an empty 334 challenge asks for it on the next line.
                std::string ir = arg.size() > 6 ? arg.substr(6) : std::string();
                if (ir.empty()) {
                    conn.write("334 \r\n");
                    if (!conn.readLine(ir)) return;
                }
                ok = checkPlain(ir, user, conn.tls());
            } else if (mech == "LOGIN") {
                std::string u, p;
                conn.write("334 VXNlcm5hbWU6\r\n");
                if (!conn.readLine(u)) return;
                conn.write("334 UGFzc3dvcmQ6\r\n");
                if (!conn.readLine(p)) return;
                user = base64Decode(u).value_or("");
                std::string pass = base64Decode(p).value_or("");
                // The two answer lines bypass the loop's own logging, so the decoded pair is
                // logged here.
                note("AUTH-CREDENTIALS " + user + " " + pass);
                ok = user == user_ && pass == password_;
            }
            if (ok) {
                authUser = user;
                conn.write("235 2.7.0 Authentication successful\r\n");
            } else {
                conn.write("535 5.7.8 Authentication credentials invalid\r\n");
            }
        } else if (verb == "MAIL") {
            current = Message{};
            size_t lt = arg.find('<'), gt = arg.find('>');
            // For "FROM:<ab> SIZE=5" the brackets are at 5 and 8, so 2 characters from 6 are taken
            // and the parameter is left out.
            current.mailFrom = lt == std::string::npos ? arg : arg.substr(lt + 1, gt - lt - 1);
            conn.write("250 2.1.0 Ok\r\n");
        } else if (verb == "RCPT") {
            size_t lt = arg.find('<'), gt = arg.find('>');
            current.rcptTo.push_back(lt == std::string::npos ? arg : arg.substr(lt + 1, gt - lt - 1));
            conn.write("250 2.1.5 Ok\r\n");
        } else if (verb == "DATA") {
            conn.write("354 End data with <CR><LF>.<CR><LF>\r\n");
            std::string data, l;
            while (conn.readLine(l) && l != ".") {
                // Undoes dot-stuffing after the test for the lone dot: "..x" becomes ".x".
                if (!l.empty() && l[0] == '.') l.erase(0, 1);
                data += l + "\r\n";
            }
            current.data = data;
            current.overTls = conn.tls();
            current.authUser = authUser;
            {
                std::lock_guard<std::mutex> g(mu_);
                // Stored before the 250 goes out, so a client that has seen the reply can count on
                // finding the message.
                messages_.push_back(current);
            }
            conn.write("250 2.0.0 Ok: queued\r\n");
        } else if (verb == "QUIT") {
            conn.write("221 2.0.0 Bye\r\n");
            return;
        } else if (verb == "RSET" || verb == "NOOP") {
            conn.write("250 2.0.0 Ok\r\n");
        } else {
            conn.write("500 5.5.2 Error: command not recognized\r\n");
        }
    }
}

std::string parseMailWithPython(const std::string& data) {
    static int serial = 0;
    // The process id and the counter keep file names apart between test processes and between
    // calls.
    std::filesystem::path file = artifactDir("mail") / ("received-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(++serial) + ".eml");
    {
        // Binary mode keeps the CR LF line ends, and the inner block closes the file before the
        // script opens it.
        std::ofstream out(file, std::ios::binary);
        out << data;
    }
    std::string cmd = "python3 '" VELQ_SUPPORT_DIR "/mail_parse.py' '" + file.string() + "'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

}  // namespace velq::test
