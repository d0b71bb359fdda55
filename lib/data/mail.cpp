/*
 * Builds a mail message from plain arguments, hands it to the platform transport and turns a
 * failed result into text for the user. Address lists are flattened and connection values trimmed
 * before the single send call, while subject and bodies pass unchanged. The caller gets only true
 * or false, because the details of a failure go to the notifier.
 */
#include "data/mail.h"

#include "platform/mail.h"
#include "platform/notifier.h"
#include "platform/utf8.h"

namespace {

// Every element split on "," and ";", trimmed, empty pieces dropped.
std::vector<std::string> addresses(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) {
        size_t start = 0;
        // The last piece sets end to e.size(), so start becomes one past it and the loop stops.
        // For "a;;b" the pieces are "a", "" and "b", and the empty one is dropped.
        while (start <= e.size()) {
            size_t end = e.find_first_of(",;", start);
            if (end == std::string::npos) end = e.size();
            std::string a = velq::utf8::trim(e.substr(start, end - start), velq::utf8::kBlanks);
            if (!a.empty()) out.push_back(a);
            start = end + 1;
        }
    }
    return out;
}

}  // namespace

namespace velq {

std::string mailFailureText(const MailResult& r) {
    // A message that could not be set up gets its own wording, without the hint used for a failed
    // sending.
    if (r.setupFailed)
        return "Não foi possível criar email !\r\nErro: " + std::to_string(r.curlCode) + "\r\nSubC: " +
               std::to_string(r.replyCode) + "\r\nOSCode: " + std::to_string(r.osErrno) +
               "\r\nSubSystem: SMTP\r\nMensagem: " + r.message;
    // what failed and what to check in the user's words first, then the codes and the library's text
    const std::string hint = mailFailureHint(r);
    return "Não foi possível enviar a mensagem!;\r\n" + (hint.empty() ? std::string() : hint + "\r\n") + "Erro: " +
           std::to_string(r.curlCode) + ";\r\nSubC: " +
           std::to_string(r.replyCode) + ";\r\nOSCode: " + std::to_string(r.osErrno) + ";\r\nSubSystem: SMTP;\r\nMensagem: " +
           r.message;
}

}  // namespace velq

bool ZT_SENDMAIL(const std::string& server, const std::string& sender, const std::string& user,
                 const std::string& password, int port, const std::vector<std::string>& recipients,
                 const std::vector<std::string>& copies, const std::vector<std::string>& blindCopies,
                 const std::string& textBody, const std::string& subject, const std::vector<std::string>& attachments,
                 bool authenticate, bool ssl, const std::optional<std::string>& htmlBody, bool tls) {
    velq::MailMessage m;
    m.server = velq::utf8::trim(server, velq::utf8::kBlanks);
    m.port = port;
    m.from = velq::utf8::trim(sender, velq::utf8::kBlanks);
    m.user = velq::utf8::trim(user, velq::utf8::kBlanks);
    // Blanks at either end of the password are removed too, so a password cannot begin or end with
    // one.
    m.password = velq::utf8::trim(password, velq::utf8::kBlanks);
    m.to = addresses(recipients);
    m.cc = addresses(copies);
    m.bcc = addresses(blindCopies);
    m.text = textBody;
    m.subject = subject;
    if (htmlBody) m.html = *htmlBody;
    // Trimming serves only to skip blank entries; a kept file name is passed on exactly as given,
    // outer blanks included.
    for (const auto& a : attachments)
        if (!velq::utf8::trim(a, velq::utf8::kBlanks).empty()) m.attachments.emplace_back(a);
    m.authenticate = authenticate;
    m.ssl = ssl;
    m.starttls = tls;
    velq::MailResult r = velq::sendMail(m);
    if (!r.sent) {
        velq::notifier().message(velq::mailFailureText(r));
        return false;
    }
    return true;
}
