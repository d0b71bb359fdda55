/*
 * Handles UTF-8 text by character instead of by byte. Changes of case decode to code points, map
 * each one and encode again, while lengths, cuts and padding count the bytes that begin a
 * character and never decode. Positions and widths are therefore characters, from 0, and
 * offsetOf() turns them into byte offsets.
 */
#include "platform/utf8.h"

namespace velq::utf8 {

std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the first byte tell how many bytes follow; a continuation byte or one
        // from 0xF8 up gives -1 and counts as stray.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // A sequence cut off by the end of the text is not read past it.
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {  // a stray byte: take it as Latin-1
            out.push_back(c);
            // Only one byte is used up, so the bytes behind it are examined afresh. A lone 0xE9
            // becomes "é", which encode() writes as two bytes.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::string encode(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string encode(const std::vector<char32_t>& cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) out += encode(c);
    return out;
}

// Equals the number of decoded characters for well-formed text; a stray continuation byte adds
// nothing here, though decode() returns it as a character.
size_t length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {
// byte offset of character index n (or s.size())
size_t offsetOf(std::string_view s, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n) return i;
            ++chars;
        }
    }
    return s.size();
}
}  // namespace

std::string left(std::string_view s, size_t n) { return std::string(s.substr(0, offsetOf(s, n))); }

std::string right(std::string_view s, size_t n) {
    size_t len = length(s);
    return n >= len ? std::string(s) : std::string(s.substr(offsetOf(s, len - n)));
}

std::string substr(std::string_view s, size_t from, size_t n) {
    size_t a = offsetOf(s, from);
    if (a >= s.size()) return {};
    // Tested before the addition, since from + npos would wrap around.
    size_t b = n == std::string::npos ? s.size() : offsetOf(s, from + n);
    return std::string(s.substr(a, b - a));
}

// The result is n characters wide for well-formed text, so a longer text is cut.
std::string padRight(std::string_view s, size_t n, char fill) {
    size_t len = length(s);
    if (len >= n) return left(s, n);
    return std::string(s) + std::string(n - len, fill);
}

std::string padLeft(std::string_view s, size_t n, char fill) {
    size_t len = length(s);
    // A text that is too long keeps its left part here too: "12345" at width 3 is "123".
    if (len >= n) return left(s, n);
    return std::string(n - len, fill) + std::string(s);
}

// Only spaces go; tabs and line ends stay.
std::string rtrim(std::string_view s) {
    size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}
std::string ltrim(std::string_view s) {
    size_t b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}
std::string trim(std::string_view s) { return ltrim(rtrim(s)); }
std::string trim(std::string_view s, std::string_view chars) {
    const size_t b = s.find_first_not_of(chars);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(chars) - b + 1));
}

char32_t upper(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    // à to þ lie 32 above À to Þ, except 0xF7, the division sign. ÿ and letters beyond Latin-1
    // stay as they are.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
    return c;
}
char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign and has no lower case.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    return c;
}

std::string upper(std::string_view s) {
    auto cps = decode(s);
    for (auto& c : cps) c = upper(c);
    return encode(cps);
}
std::string lower(std::string_view s) {
    auto cps = decode(s);
    for (auto& c : cps) c = lower(c);
    return encode(cps);
}

}  // namespace velq::utf8
