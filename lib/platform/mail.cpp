/*
 * Checks a message and its server settings, builds the headers and the MIME tree, runs one
 * blocking libcurl transfer and reports the outcome as a MailResult. sendMail finishes its own
 * checks before it creates a curl handle, so those early returns have nothing to free. After that,
 * the recipient list, the header list, the MIME tree and the reply recorder must all outlive
 * curl_easy_perform, because the handle only points at them. mailFailureHint later turns the
 * result's flags and curl code into advice for the user. Address parsing and header encoding are
 * shared helpers that callers can also use alone.
 */
#include "platform/mail.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>

#include <curl/curl.h>

#include "platform/curl_tls.h"
#include "platform/secret.h"
#include "platform/utf8.h"

namespace velq {

namespace {

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// The loop variable is unsigned because a plain char may be signed, and a byte such as 0xC3 would
// then be negative and never reach 0x80.
bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// "Name <addr>" with the name encoded when it is not ASCII.
std::string headerAddress(const std::string& entry) {
    // Only the display name may be encoded, since the address in angle brackets has to stay
    // readable to mail servers. An entry without '<', or all ASCII, goes out as it is, apart from
    // the trimming.
    std::string e = velq::utf8::trim(entry, velq::utf8::kBlanks);
    size_t lt = e.find('<');
    if (lt == std::string::npos || isAscii(e)) return e;
    std::string name = velq::utf8::trim(e.substr(0, lt), velq::utf8::kBlanks);
    // The quotes are syntax around the name, not part of it; left in, they would be encoded and
    // shown to the reader.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    return encodeMailHeader(name) + " " + e.substr(lt);
}

std::string joinHeaderAddresses(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& a : list) {
        // Blank entries are skipped so that no empty item or stray comma reaches the header. A
        // list of blanks gives an empty string, which sendMail takes as a sign to leave the header
        // out.
        if (velq::utf8::trim(a, velq::utf8::kBlanks).empty()) continue;
        if (!out.empty()) out += ", ";
        out += headerAddress(a);
    }
    return out;
}

// RFC 5322 date in UTC, with English day and month names whatever the locale.
std::string mailDate() {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char buf[64];
    // tm_wday and tm_mon count from 0 and index the tables directly, while tm_year counts from
    // 1900. The fixed +0000 is right because gmtime_r fills the fields in UTC.
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[t.tm_wday], t.tm_mday, months[t.tm_mon],
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// Filled by onDebug through the untyped CURLOPT_DEBUGDATA pointer, so the type set there and the
// cast in onDebug must stay the same.
struct Replies {
    std::string last;   // the server's last reply line
};

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    // Only the server's replies: what the client sends (the AUTH exchange too) is never kept.
    if (type != CURLINFO_HEADER_IN) return 0;
    // curl passes a length and no terminating zero, so the text is built from both. Each non-empty
    // reply replaces the one before, which leaves the latest for the error message.
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) static_cast<Replies*>(user)->last = line;
    // libcurl requires the debug callback to return 0.
    return 0;
}

// For failures of the server name, the port or curl's own start. The setupFailed flag makes
// mailFailureHint return nothing, since the message already holds the reason.
MailResult setupFailure(const std::string& why) {
    MailResult r;
    r.setupFailed = true;
    r.curlCode = CURLE_FAILED_INIT;
    r.message = why;
    return r;
}

// For a sender, recipient or attachment turned down here. It carries CURLE_SEND_ERROR, a code curl
// can also return by itself, so only the refused flag tells the two apart.
MailResult refusal(const std::string& why) {
    MailResult r;
    r.curlCode = CURLE_SEND_ERROR;
    r.refused = true;
    r.message = why;
    return r;
}

}  // namespace

// Searches from the end, so the last bracket pair wins: "Ana <vendas> <ana@exemplo>" gives
// "ana@exemplo". Brackets that are missing or in the wrong order give back the whole trimmed text,
// which the caller still has to check.
std::string mailAddressOf(const std::string& entry) {
    std::string e = velq::utf8::trim(entry, velq::utf8::kBlanks);
    size_t lt = e.rfind('<');
    size_t gt = e.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) return velq::utf8::trim(e.substr(lt + 1, gt - lt - 1), velq::utf8::kBlanks);
    return e;
}

// Plain ASCII passes unchanged; one byte outside it gets the whole value encoded. A full word is
// 10 characters of prefix, 60 of base64 and 2 of suffix, 72 in all, under the 75 that RFC 2047
// allows. The space between words is dropped by the reader's decoder, so it adds nothing to the
// text.
std::string encodeMailHeader(const std::string& value) {
    if (isAscii(value)) return value;
    // Words of at most 45 bytes (60 characters of base64), cut between UTF-8 sequences.
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        // With thirty "é" (60 bytes), byte 45 is the second half of a letter, so the cut moves
        // back to 44 and the words carry 44 and 16 bytes.
        size_t end = std::min(value.size(), i + 45);
        while (end < value.size() && end > i && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
        if (!out.empty()) out += ' ';
        out += "=?UTF-8?B?" + base64Encode(value.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

MailResult sendMail(const MailMessage& m) {
    // The server name is pasted into a URL further down, where '/' would start a path and '@'
    // would turn what precedes it into a user name.
    if (velq::utf8::trim(m.server, velq::utf8::kBlanks).empty() || hasLineBreak(m.server) || m.server.find_first_of("/@ ") != std::string::npos)
        return setupFailure("servidor de e-mail inválido: \"" + velq::utf8::trim(m.server, velq::utf8::kBlanks) + "\"");
    if (m.port <= 0 || m.port > 65535) return setupFailure("porta do servidor de e-mail inválida: " + std::to_string(m.port));

    // Every address is checked before anything is sent: a line break would start a new command or header.
    std::vector<std::string> envelope;
    for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
        for (const auto& a : *list) {
            // The raw entry is tested, not just the address taken from it, because the display
            // name also ends up in a header.
            if (hasLineBreak(a)) return refusal("endereço de e-mail inválido (quebra de linha)");
            std::string addr = mailAddressOf(a);
            // Blank entries are passed over here; only when all three lists yield no address is
            // the message refused below.
            if (addr.empty()) continue;
            // The address is later wrapped in angle brackets for the envelope, so brackets, blanks
            // or separators inside it would break it up or make it read as several.
            if (addr.find('@') == std::string::npos || addr.find_first_of(" <>,;") != std::string::npos)
                return refusal("endereço de e-mail inválido: " + addr);
            envelope.push_back(addr);
        }
    }
    if (hasLineBreak(m.from)) return refusal("endereço do remetente inválido (quebra de linha)");
    std::string fromAddr = mailAddressOf(m.from);
    if (fromAddr.empty() || fromAddr.find('@') == std::string::npos) return refusal("endereço do remetente inválido: " + fromAddr);
    if (envelope.empty()) return refusal("nenhum destinatário");
    for (const auto& f : m.attachments) {
        // The error_code overload reports a failed lookup as "not a regular file" instead of
        // throwing. Opening the file as well catches one that exists but cannot be read.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(f, ec) || !std::ifstream(f, std::ios::binary))
            return refusal("anexo não encontrado: " + f.string());
    }
    // Removed characters leave no blank behind: "Bom", CR, LF, "dia" becomes "Bomdia".
    std::string subject;
    for (char c : m.subject)
        if (c != '\r' && c != '\n') subject += c;

    detail::initCurl();
    CURL* curl = curl_easy_init();
    if (!curl) return setupFailure("não foi possível iniciar a conexão");

    MailResult result;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Replies replies;
    detail::CurlTls tls;
    curl_slist* rcpt = nullptr;
    // curl_slist_append copies the string, so the temporaries may go at once; the same holds for
    // the headers below.
    for (const auto& a : envelope) rcpt = curl_slist_append(rcpt, ("<" + a + ">").c_str());
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Date: " + mailDate()).c_str());
    headers = curl_slist_append(headers, ("From: " + headerAddress(m.from)).c_str());
    // A message with only Bcc recipients goes without a To header.
    std::string toHeader = joinHeaderAddresses(m.to);
    if (!toHeader.empty()) headers = curl_slist_append(headers, ("To: " + toHeader).c_str());
    std::string ccHeader = joinHeaderAddresses(m.cc);
    if (!ccHeader.empty()) headers = curl_slist_append(headers, ("Cc: " + ccHeader).c_str());
    headers = curl_slist_append(headers, ("Subject: " + encodeMailHeader(subject)).c_str());

    curl_mime* mime = curl_mime_init(curl);
    curl_mime* alt = nullptr;
    auto addText = [](curl_mime* into, const std::string& body, const char* type) {
        curl_mimepart* p = curl_mime_addpart(into);
        curl_mime_data(p, body.data(), body.size());
        curl_mime_type(p, type);
        curl_mime_encoder(p, "quoted-printable");
    };
    // Text and HTML sit in a nested multipart/alternative part, so a reader shows one of them
    // while the attachments stay beside the pair. The text goes first because the last alternative
    // is the preferred one.
    if (!m.html.empty()) {
        alt = curl_mime_init(curl);
        addText(alt, m.text, "text/plain; charset=utf-8");
        addText(alt, m.html, "text/html; charset=utf-8");
        curl_mimepart* p = curl_mime_addpart(mime);
        curl_mime_subparts(p, alt);   // owned by mime from here on
        curl_mime_type(p, "multipart/alternative");
    } else {
        addText(mime, m.text, "text/plain; charset=utf-8");
    }
    for (const auto& f : m.attachments) {
        curl_mimepart* p = curl_mime_addpart(mime);
        // curl reads the file during the transfer and not here, so a file that disappears after
        // the earlier check fails as a read error, which mailFailureHint covers.
        curl_mime_filedata(p, f.string().c_str());
        curl_mime_type(p, "application/octet-stream");
        curl_mime_encoder(p, "base64");
    }

    bool secure = m.ssl || m.starttls || m.authenticate;
    std::string url = std::string(m.ssl ? "smtps://" : "smtp://") + velq::utf8::trim(m.server, velq::utf8::kBlanks) + ":" + std::to_string(m.port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (!m.ssl) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(secure ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    if (m.authenticate) {
        // libcurl copies string options, so these temporaries need not last. The lists and the
        // MIME tree set below are not copied.
        curl_easy_setopt(curl, CURLOPT_USERNAME, velq::utf8::trim(m.user, velq::utf8::kBlanks).c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, velq::utf8::trim(m.password, velq::utf8::kBlanks).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + fromAddr + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Without verbose mode curl never calls the debug function, and the server's reply would be
    // missing from the error message.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &replies);
    detail::applyCurlTls(curl, tls, {}, 0, 0);

    CURLcode rc = curl_easy_perform(curl);
    result.curlCode = rc;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.replyCode);
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &result.osErrno);
    if (rc == CURLE_OK) {
        result.sent = true;
    } else {
        // curl does not fill the error buffer for every failure; the general text for the code
        // stands in when it is empty.
        result.message = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        while (!result.message.empty() && (result.message.back() == '\n' || result.message.back() == '\r'))
            result.message.pop_back();
        if (!replies.last.empty()) result.message += " (servidor: " + replies.last + ")";
    }
    // Freed only now that the transfer is over. The nested alternative goes with its parent, so
    // freeing it separately would free it twice.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result;
}

std::string mailFailureHint(const MailResult& r) {
    // Must come before the switch: a refusal carries CURLE_SEND_ERROR and would otherwise be
    // explained as a broken connection.
    if (r.sent || r.setupFailed || r.refused) return {};
    switch (static_cast<CURLcode>(r.curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return "O endereço do servidor de e-mail não é válido. Verifique o servidor de envio da conta de e-mail.";
    case CURLE_COULDNT_RESOLVE_HOST:
        return "O servidor de e-mail não foi encontrado. Verifique o nome do servidor de envio e a conexão com a "
               "internet.";
    case CURLE_COULDNT_CONNECT:
        return "Não foi possível conectar ao servidor de e-mail. Verifique o servidor de envio, a porta e se a rede "
               "permite a conexão.";
    case CURLE_OPERATION_TIMEDOUT:
        return "O servidor de e-mail não respondeu a tempo. Verifique o servidor de envio, a porta e a conexão com a "
               "internet.";
    case CURLE_USE_SSL_FAILED:
        return "O servidor de e-mail não oferece conexão segura (STARTTLS) nesta porta. Verifique a porta e as opções "
               "SSL e TLS da conta de e-mail.";
    case CURLE_SSL_CONNECT_ERROR:
        return "A conexão segura com o servidor de e-mail falhou. Verifique a porta e as opções SSL e TLS da conta de "
               "e-mail.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return "O certificado do servidor de e-mail não foi aceito. Verifique se o nome do servidor de envio é o do "
               "certificado do servidor e se a data e a hora do computador estão certas.";
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return "O servidor de e-mail recusou o usuário ou a senha. Verifique o nome de usuário e a senha da conta de "
               "e-mail.";
    case CURLE_READ_ERROR:
        return "Um anexo não pôde ser lido. Verifique se o arquivo ainda existe.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        // An SMTP reply of 500 or more is a permanent refusal, such as 550 for a recipient, so the
        // advice points at the message and not at the network.
        if (r.replyCode >= 500)
            return "O servidor de e-mail recusou a mensagem. Verifique o e-mail do emitente, os endereços dos "
                   "destinatários e o tamanho dos anexos.";
        return "A conexão com o servidor de e-mail foi interrompida. Verifique a conexão com a internet e tente "
               "novamente.";
    case CURLE_WEIRD_SERVER_REPLY:
        return "O servidor de e-mail deu uma resposta inesperada. Verifique o servidor de envio e a porta.";
    default:
        return "O servidor de e-mail não aceitou a mensagem. Verifique a conta de e-mail: servidor de envio, porta, "
               "opções SSL e TLS, usuário e senha.";
    }
}

}  // namespace velq
