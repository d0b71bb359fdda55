/*
 * Turns the bytes of an HTML file into a QString through the charset its markup names. UTF-8 and
 * Latin-1 go straight to Qt; other names pass through iconv to UTF-8 first. A charset iconv does
 * not know falls back to UTF-8.
 */
#include "print/htmltext.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

std::string ztHtmlCharset(const std::string& bytes) {
    // Only the first 4096 bytes are searched. charset="ISO-8859-1" gives iso-8859-1; a mention
    // with no name after it is passed over for the next one.
    std::string head = bytes.substr(0, 4096);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t p = head.find("charset");
    while (p != std::string::npos) {
        size_t q = p + 7;
        while (q < head.size() && (head[q] == ' ' || head[q] == '=' || head[q] == '"' || head[q] == '\'')) ++q;
        size_t e = q;
        while (e < head.size() && (std::isalnum(static_cast<unsigned char>(head[e])) || head[e] == '-' || head[e] == '_'))
            ++e;
        if (e > q) return head.substr(q, e - q);
        p = head.find("charset", p + 7);
    }
    return {};
}

std::string ztIconv(const std::string& text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    // iconv advances src and takes non-const input, hence the copy.
    std::string in = text;
    char* src = in.data();
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            // The full buffer was already appended, so the loop just goes on with an empty one.
            if (errno == E2BIG) continue;
            // An invalid or unconvertible sequence: one "?" for it, then go on after its first byte.
            out += '?';
            ++src;
            --left;
            // Skips UTF-8 continuation bytes, so a three-byte character costs one "?" and not
            // three.
            while (left > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                ++src;
                --left;
            }
        }
    }
    char* dst = buf;
    size_t room = sizeof buf;
    // Null input makes iconv write the closing shift sequence of encodings that have one.
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    iconv_close(cd);
    return out;
}

QString ztDecodeHtml(const std::string& bytes) {
    const std::string cs = ztHtmlCharset(bytes);
    if (cs.empty() || cs == "utf-8" || cs == "utf8") return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (cs == "iso-8859-1" || cs == "latin1") return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    std::string u = ztIconv(bytes, cs.c_str(), "UTF-8");
    if (u.empty() && !bytes.empty()) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}
