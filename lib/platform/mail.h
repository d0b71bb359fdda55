#pragma once
// The mail transport: one message handed to an SMTP server over libcurl, synchronously (it returns
// when the server has taken the message or refused it). The body is MIME: the text, the HTML
// alternative when given, the attachments in base64.
//
// Security: "ssl" is SMTPS (TLS from the first byte), "starttls" upgrades a plain connection and
// fails when the server does not offer it. Authentication is only ever done over one of them: with
// authenticate set and neither flag, STARTTLS is demanded. Peer and host name are verified with the
// CAs and time-outs of lib/platform/curl_tls.h. Cc and Bcc are envelope recipients; Bcc never
// appears in a header. Header texts outside ASCII are encoded as RFC 2047 words.
#include <filesystem>
#include <string>
#include <vector>

namespace velq {

struct MailMessage {
    std::string server;
    int port = 587;
    std::string from;                          // "addr" or "Name <addr>"
    std::string user, password;
    std::vector<std::string> to, cc, bcc;      // one address each ("Name <addr>" allowed)
    std::string subject;                       // CR and LF are removed
    std::string text;
    std::string html;                          // empty: no HTML alternative
    std::vector<std::filesystem::path> attachments;
    bool authenticate = false;
    bool ssl = false;
    bool starttls = false;
};

struct MailResult {
    bool sent = false;
    bool setupFailed = false;   // the message could not even be put together (bad server, port, address)
    bool refused = false;       // refused before the server was reached (address, attachment): our reason
    long curlCode = 0;          // CURLcode
    long replyCode = 0;         // the server's last reply code
    long osErrno = 0;           // errno of the failed connection
    std::string message;        // curl's text and the server's last reply
};

MailResult sendMail(const MailMessage& message);

// What failed and what to check, in Portuguese, for a transport failure the mail library reports
// in its own words (curl's text stays in the result's message); empty for a message that could not
// be put together (those reasons are ours already) or that was sent.
std::string mailFailureHint(const MailResult& result);

// The address inside "Name <addr>" (the trimmed text when there are no angle brackets).
std::string mailAddressOf(const std::string& entry);
// One header value with every run outside ASCII made RFC 2047 "=?UTF-8?B?...?=" words.
std::string encodeMailHeader(const std::string& value);

}  // namespace velq
