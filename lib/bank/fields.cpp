/*
 * Turns free text and numbers into fixed-width fields. The text fitters convert to ASCII first and
 * set the length afterwards, so that one byte is one character when the width is counted. The
 * number fitters differ when a value is too long: padNum and padInt exceed the width, padFit cuts.
 * No state is kept between calls.
 */
#include "bank/fields.h"

#include <cmath>

#include "data/text.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

namespace velq::bank {

std::string ascii(const std::string& text) {
    // A line break (CR LF, CR or LF) or a tab separates words: one blank, before the accent removal
    // drops what is left of them.
    std::string spaced;
    spaced.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        spaced += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
    }
    std::string out;
    out.reserve(spaced.size());
    for (char32_t c : utf8::decode(RETIRAACENTO(spaced))) {
        if (c == U'\u00A0') continue;
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
    }
    return out;
}

std::string cut(const std::string& text, size_t n) {
    std::string s = ascii(text);
    s.resize(n, ' ');
    return s;
}

std::string leftFill(const std::string& text, size_t n, char fill) {
    std::string s = ascii(trim(text));
    if (s.size() >= n) return s.substr(0, n);
    return std::string(n - s.size(), fill) + s;
}

std::string rightFill(const std::string& text, size_t n, char fill) {
    std::string s = ascii(trim(text));
    s.resize(n, fill);
    return s;
}

std::string padNum(const std::string& text, size_t n) {
    const std::string t = trim(text);
    // Only the leading run of digits counts: "0012-3" gives "12", which n = 5 pads to "00012"; a
    // text without such a run counts as 0.
    size_t end = 0;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    // The scan stops one short of the end, so "000" keeps its last zero.
    size_t start = 0;
    while (start + 1 < end && t[start] == '0') ++start;
    const std::string d = end == 0 ? std::string("0") : t.substr(start, end - start);
    return d.size() < n ? std::string(n - d.size(), '0') + d : d;
}

// Too long a number loses its low digits: "12345" in 3 gives "123".
std::string padFit(const std::string& text, size_t n) { return padNum(text, n).substr(0, n); }

std::string padInt(long long value, size_t n) {
    std::string d = std::to_string(value < 0 ? -value : value);
    if (d.size() < n) d.insert(0, n - d.size(), '0');
    return d;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

bool inList(const std::string& code, const std::string& list) {
    return !code.empty() && list.find(code) != std::string::npos;
}

std::string sub(const std::string& text, size_t from, size_t n) {
    // Zero is caught here because from - 1 would wrap around.
    if (from == 0 || from > utf8::length(text)) return {};
    return utf8::substr(text, from - 1, n);
}

int digitAt(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

// The bytes of multi-byte UTF-8 characters lie outside a-z, so accented letters pass unchanged.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace velq::bank
