// The mail sender against the loopback SMTP stand-in: what the server receives (envelope, headers,
// parts, parsed by Python's email package) and how every failure is reported before or while talking
// to the server.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data/mail.h"
#include "platform/secret.h"
#include "platform/settings.h"
#include "support/smtp_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"

using velq::test::SmtpStub;
using velq::test::TestPki;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const std::string kUser = "conta@velquin.test";
// Besides logging in, the tests look for this text in the unencrypted lines and in the failure
// boxes, so it must not occur there for another reason.
const std::string kPassword = "s3gr3d0";

// The arguments of one sending. The defaults make a valid authenticated message with one
// recipient, so each case changes only what it is about.
struct Send {
    std::vector<std::string> to{"cliente@exemplo.com.br"};
    std::vector<std::string> cc, bcc;
    std::string text = "Segue a nota fiscal.";
    std::string subject = "NF-e 000000123";
    std::vector<std::string> attachments;
    bool authenticate = true, ssl = false, tls = false;
    std::optional<std::string> html;
    std::string password = kPassword;
};

// Runs the sender against a local stub and gives the tests readers for both results: the message
// boxes recorded in notes, and the message the server took, parsed into JSON.
class MailTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The test authority becomes the accepted one, so the stub's certificate passes. Tests
        // about certificates set this value again for each case.
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
    }
    bool send(SmtpStub& stub, const Send& s) {
        // The sender is written with spaces around it on purpose: the envelope and the From header
        // are later expected without them.
        return ZT_SENDMAIL("127.0.0.1", " Velquin <envio@velquin.test> ", kUser, s.password, stub.port(), s.to, s.cc, s.bcc,
                           s.text, s.subject, s.attachments, s.authenticate, s.ssl, s.html, s.tls);
    }
    std::string lastMessage() const {
        // Goes from the newest entry back, so earlier boxes do no harm, and gives an empty text
        // when no message was shown.
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
    // An empty output is reported and replaced by an empty object, because json::parse would throw
    // on empty text and hide the real cause.
    static json parsed(const SmtpStub::Message& m) {
        std::string out = velq::test::parseMailWithPython(m.data);
        EXPECT_FALSE(out.empty()) << "python3 did not parse the message";
        return out.empty() ? json::object() : json::parse(out);
    }
    static std::string header(const json& j, const std::string& name) {
        // The name is looked up first because reading a missing key of a const json object is
        // undefined. When a header is repeated, the first value is returned.
        if (!j["headers"].contains(name)) return "<none>";
        return j["headers"][name][0].get<std::string>();
    }
    // Bodies travel through the JSON in base64, so attachments with any byte value arrive
    // unchanged.
    static std::string body(const json& part) {
        return velq::base64Decode(part["body"].get<std::string>()).value_or("<bad base64>");
    }
    // True when the password (or any AUTH exchange) crossed the connection in the clear.
    static bool secretInClear(const SmtpStub& stub) {
        for (const auto& l : stub.lines())
            if (!l.overTls && (l.text.find(kPassword) != std::string::npos || l.text.rfind("AUTH", 0) == 0)) return true;
        return false;
    }
};

TEST_F(MailTest, WhatTheServerReceives) {
    fs::path dir = home_->path() / "anexos";
    fs::create_directories(dir);
    std::string binary;
    // The attachment holds every byte value, a run of zeros and a line with a single dot. In SMTP
    // that line ends the message, so the file would be cut there if it were sent raw.
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    binary += std::string(5000, '\0') + "\r\n.\r\nfim";
    // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is attached.
    std::ofstream(dir / "nota.pdf", std::ios::binary) << binary;
    std::ofstream(dir / "nota.xml", std::ios::binary) << "<?xml version=\"1.0\"?><NFe>D'OESTE</NFe>\n";

    // The envelope and the headers are expected separately because they differ: blind copies
    // belong to the first and must not show in the second.
    struct Case {
        const char* name;
        SmtpStub::Mode mode;
        Send send;
        std::vector<std::string> envelope;   // RCPT TO in order
        std::string to, cc;                  // headers ("<none>" when absent)
        bool overTls;
    };
    Send three;
    three.to = {"a@exemplo.com.br", "b@exemplo.com.br", "c@exemplo.com.br"};
    Send copies;
    // One entry may hold several addresses split by a semicolon. It becomes two RCPT TO commands,
    // and the To header joins them with a comma.
    copies.to = {"cliente@exemplo.com.br; financeiro@exemplo.com.br"};
    copies.cc = {"contador@exemplo.com.br"};
    copies.bcc = {"arquivo@velquin.test"};
    Send attach;
    attach.attachments = {(dir / "nota.xml").string(), (dir / "nota.pdf").string()};
    Send html;
    html.html = "<html><body><p>Segue a <b>nota</b>.</p></body></html>";
    html.subject = "Nota fiscal de São João D'Oeste – ação";
    Send smtps;
    smtps.ssl = true;
    Send starttls;
    starttls.tls = true;
    Send noAuth;
    noAuth.authenticate = false;
    Send crlf;
    crlf.subject = "Assunto\r\nBcc: intruso@exemplo.com";
    const Case cases[] = {
        {"three recipients", SmtpStub::Mode::StartTls, three,
         {"a@exemplo.com.br", "b@exemplo.com.br", "c@exemplo.com.br"}, "a@exemplo.com.br, b@exemplo.com.br, c@exemplo.com.br",
         "<none>", true},
        {"copies and blind copies", SmtpStub::Mode::StartTls, copies,
         {"cliente@exemplo.com.br", "financeiro@exemplo.com.br", "contador@exemplo.com.br", "arquivo@velquin.test"},
         "cliente@exemplo.com.br, financeiro@exemplo.com.br", "contador@exemplo.com.br", true},
        {"attachments", SmtpStub::Mode::StartTls, attach, {"cliente@exemplo.com.br"}, "cliente@exemplo.com.br", "<none>", true},
        {"html", SmtpStub::Mode::StartTls, html, {"cliente@exemplo.com.br"}, "cliente@exemplo.com.br", "<none>", true},
        {"smtps", SmtpStub::Mode::Smtps, smtps, {"cliente@exemplo.com.br"}, "cliente@exemplo.com.br", "<none>", true},
        {"starttls asked", SmtpStub::Mode::StartTls, starttls, {"cliente@exemplo.com.br"}, "cliente@exemplo.com.br", "<none>", true},
        {"no authentication, no TLS", SmtpStub::Mode::PlainOnly, noAuth, {"cliente@exemplo.com.br"}, "cliente@exemplo.com.br",
         "<none>", false},
        {"line breaks leave the subject", SmtpStub::Mode::StartTls, crlf, {"cliente@exemplo.com.br"}, "cliente@exemplo.com.br",
         "<none>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new stub for each case means messages() holds this case's message only, and the
        // cleared notes let a successful sending be checked for showing no box.
        SmtpStub stub(c.mode);
        notes->shown.clear();
        ASSERT_TRUE(send(stub, c.send)) << lastMessage();
        EXPECT_TRUE(notes->shown.empty());
        auto msgs = stub.messages();
        ASSERT_EQ(msgs.size(), 1u);
        const auto& m = msgs[0];
        EXPECT_EQ(m.mailFrom, "envio@velquin.test");
        EXPECT_EQ(m.rcptTo, c.envelope);
        // The default case has ssl and tls both false and still expects encryption when the server
        // offers STARTTLS; only the server without TLS gets the message in plain form.
        EXPECT_EQ(m.overTls, c.overTls);
        EXPECT_EQ(m.authUser, c.send.authenticate ? kUser : "");
        EXPECT_FALSE(secretInClear(stub));
        json j = parsed(m);
        // Python's parser lists structural errors as defects, so the message must be well formed
        // and not merely readable.
        EXPECT_EQ(j["defects"].size(), 0u) << j.dump();
        EXPECT_EQ(header(j, "to"), c.to);
        EXPECT_EQ(header(j, "cc"), c.cc);
        EXPECT_EQ(header(j, "bcc"), "<none>");
        // Searches the whole message as received, so a blind copy may not appear in any header or
        // part.
        EXPECT_EQ(m.data.find("arquivo@velquin.test"), std::string::npos);
        EXPECT_EQ(header(j, "from"), "Velquin <envio@velquin.test>");
        EXPECT_NE(header(j, "date"), "<none>");
        std::string subject = c.send.subject;
        // Only the break characters are removed from the expected subject; the text around them
        // stays and runs together.
        std::erase(subject, '\r');
        std::erase(subject, '\n');
        EXPECT_EQ(header(j, "subject"), subject);
        const auto& parts = j["parts"];
        ASSERT_GE(parts.size(), 1u);
        // The plain text comes first in every message, and the remaining parts are counted from
        // it.
        EXPECT_EQ(parts[0]["type"], "text/plain");
        EXPECT_EQ(body(parts[0]), c.send.text);
        if (c.send.html) {
            // With HTML the message has two parts, the text and its alternative. The HTML case has
            // no attachments, so the loop below does nothing for it.
            ASSERT_EQ(parts.size(), 2u);
            EXPECT_EQ(j["alternative"].size(), 1u);
            EXPECT_EQ(parts[1]["type"], "text/html");
            EXPECT_EQ(body(parts[1]), *c.send.html);
        } else {
            ASSERT_EQ(parts.size(), 1 + c.send.attachments.size());
        }
        for (size_t i = 0; i < c.send.attachments.size(); ++i) {
            // Attachments follow the text part in the order given, hence the offset of one:
            // nota.xml is part 1 and nota.pdf part 2.
            const auto& p = parts[1 + i];
            fs::path f = c.send.attachments[i];
            EXPECT_EQ(p["filename"], f.filename().string());
            std::ifstream in(f, std::ios::binary);
            // The extra parentheses keep this from being read as a function declaration. The whole
            // file is loaded so that every byte is compared.
            std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(body(p), expected) << f;
        }
    }
}

// Each case must return false, show exactly one box and leave the server without a message.
// Refusals made before connecting are told from those made during the session by whether the stub
// saw one.
TEST_F(MailTest, FailuresAreReportedAndNothingIsSentInTheClear) {
    struct Case {
        const char* name;
        SmtpStub::Mode mode;
        Send send;
        bool trustTestCa;
        std::vector<std::string> shown;   // pieces of the failure box
        bool reachesServer;   // an SMTP session was opened
    };
    // The default sending authenticates and sets neither ssl nor tls, yet it must fail on a server
    // without STARTTLS. The same server took the unauthenticated message in the test above, so it
    // is the login that requires encryption.
    Send plain;
    Send wrongPassword;
    wrongPassword.password = "errada";
    Send missing;
    missing.attachments = {"/nao/existe/nota.pdf"};
    Send badAddress;
    // Passed on as it is, this address would add a second RCPT TO command to the session, so it
    // must be refused before any connection.
    badAddress.to = {"cliente@exemplo.com.br\r\nRCPT TO:<intruso@exemplo.com>"};
    Send badCopy;
    // A lone line feed, without a carriage return, is enough for refusal, and blind copies are
    // checked like the other recipients.
    badCopy.bcc = {"x@exemplo.com\nBcc: y@exemplo.com"};
    Send nobody;
    // The list is not empty, but its only entry is blank, which counts as no recipient.
    nobody.to = {" "};
    // With STARTTLS the session opens in the clear before the certificate is seen, so the server
    // is reached even when the certificate is refused. For a wrong password the box also carries
    // 535, the server's own SMTP reply code.
    const Case cases[] = {
        {"no STARTTLS offered", SmtpStub::Mode::PlainOnly, plain, true, {"Não foi possível enviar a mensagem!;", "Erro: 64;"}, true},
        {"untrusted certificate", SmtpStub::Mode::StartTls, plain, false, {"Não foi possível enviar a mensagem!;", "Erro: 60;"}, true},
        {"untrusted certificate, smtps", SmtpStub::Mode::Smtps, [] { Send s; s.ssl = true; return s; }(), false,
         {"Não foi possível enviar a mensagem!;", "Erro: 60;"}, false},   // refused in the handshake, before SMTP
        {"wrong password", SmtpStub::Mode::StartTls, wrongPassword, true,
         {"Não foi possível enviar a mensagem!;", "Erro: 67;", "SubC: 535;", "Authentication credentials invalid"}, true},
        {"missing attachment", SmtpStub::Mode::StartTls, missing, true,
         {"Não foi possível enviar a mensagem!;", "anexo não encontrado: /nao/existe/nota.pdf"}, false},
        {"address with a line break", SmtpStub::Mode::StartTls, badAddress, true, {"endereço de e-mail inválido"}, false},
        {"blind copy with a line break", SmtpStub::Mode::StartTls, badCopy, true, {"endereço de e-mail inválido"}, false},
        {"no recipient", SmtpStub::Mode::StartTls, nobody, true, {"nenhum destinatário"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every pass, because the previous case may have left the other choice behind.
        velq::InstallSettings::set("network/ca_bundle", c.trustTestCa ? TestPki::get().caPem.string() : "");
        SmtpStub stub(c.mode);
        notes->shown.clear();
        EXPECT_FALSE(send(stub, c.send));
        // Exactly one box: a failure may be neither silent nor reported twice. The assertion also
        // ensures that lastMessage() has something to return.
        ASSERT_EQ(notes->count("message"), 1u);
        for (const auto& piece : c.shown) EXPECT_NE(lastMessage().find(piece), std::string::npos) << lastMessage();
        EXPECT_EQ(lastMessage().find(kPassword), std::string::npos);
        EXPECT_TRUE(stub.messages().empty());
        // Tells a refusal made here from one made during the session: a missing attachment or an
        // invalid address must not open one.
        EXPECT_EQ(stub.connections() > 0, c.reachesServer);
        EXPECT_FALSE(secretInClear(stub));
    }
}

// A failure the mail library reports in its own words is said first in Portuguese, with what to
// check, and then in the library's text; a refusal of our own is not explained twice.
TEST_F(MailTest, LibraryFailuresSayFirstWhatFailedAndWhatToCheck) {
    Send wrongPassword;
    wrongPassword.password = "errada";
    Send missing;
    missing.attachments = {"/nao/existe/nota.pdf"};
    // The hint is the full Portuguese sentence, compared word for word, so a change to the text in
    // the program has to be made here as well.
    struct Case {
        const char* name;
        SmtpStub::Mode mode;
        Send send;
        bool trustTestCa;
        std::string hint;      // empty: no explanation before the codes
        std::string library;   // the library's own words, after it
    } cases[] = {
        {"no STARTTLS offered", SmtpStub::Mode::PlainOnly, Send{}, true,
         "O servidor de e-mail não oferece conexão segura (STARTTLS) nesta porta. Verifique a porta e as opções SSL e "
         "TLS da conta de e-mail.",
         "STARTTLS"},
        {"untrusted certificate", SmtpStub::Mode::StartTls, Send{}, false,
         "O certificado do servidor de e-mail não foi aceito. Verifique se o nome do servidor de envio é o do "
         "certificado do servidor e se a data e a hora do computador estão certas.",
         "Mensagem: "},
        {"wrong password", SmtpStub::Mode::StartTls, wrongPassword, true,
         "O servidor de e-mail recusou o usuário ou a senha. Verifique o nome de usuário e a senha da conta de e-mail.",
         "Authentication credentials invalid"},
        {"missing attachment", SmtpStub::Mode::StartTls, missing, true, "", "anexo não encontrado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velq::InstallSettings::set("network/ca_bundle", c.trustTestCa ? TestPki::get().caPem.string() : "");
        SmtpStub stub(c.mode);
        notes->shown.clear();
        EXPECT_FALSE(send(stub, c.send));
        const std::string box = lastMessage();
        const std::string head = "Não foi possível enviar a mensagem!;\r\n";
        // rfind with position 0 tests only the beginning, so the order is fixed: the heading, the
        // hint if there is one, then "Erro: ". A missing attachment has no hint, and "Erro: " must
        // follow the heading directly.
        EXPECT_EQ(box.rfind(head + (c.hint.empty() ? std::string("Erro: ") : c.hint + "\r\nErro: "), 0), 0u) << box;
        // The search starts after the heading, so words of the heading cannot pass for the
        // library's.
        const size_t words = box.find(c.library, head.size());
        EXPECT_NE(words, std::string::npos) << box;
        if (!c.hint.empty()) EXPECT_GT(words, box.find(c.hint)) << box;
    }
    // nobody listening at the port
    ASSERT_FALSE(ZT_SENDMAIL("127.0.0.1", "a@b.com", "", "", 1, {"c@d.com"}, {}, {}, "x", "y", {}, false, false));
    EXPECT_EQ(lastMessage().rfind("Não foi possível enviar a mensagem!;\r\nNão foi possível conectar ao servidor de "
                                  "e-mail. Verifique o servidor de envio, a porta e se a rede permite a conexão.\r\n",
                                  0),
              0u)
        << lastMessage();
}

// An empty server name and port 0 are each refused with a box of their own. The notes are not
// cleared between the two calls, since lastMessage() returns the newest.
TEST_F(MailTest, ABadServerOrPortFailsBeforeTheMessage) {
    EXPECT_FALSE(ZT_SENDMAIL("", "a@b.com", "", "", 587, {"c@d.com"}, {}, {}, "x", "y", {}, false, false));
    // The heading differs from the one for failed sendings: here the mail could not even be set
    // up.
    EXPECT_NE(lastMessage().find("Não foi possível criar email !\r\nErro: "), std::string::npos) << lastMessage();
    EXPECT_FALSE(ZT_SENDMAIL("127.0.0.1", "a@b.com", "", "", 0, {"c@d.com"}, {}, {}, "x", "y", {}, false, false));
    // The box has to mention the port, so the user knows which setting to correct.
    EXPECT_NE(lastMessage().find("porta"), std::string::npos) << lastMessage();
}

}  // namespace
