/*
 * Byte-level text helpers that return new strings; only lowerTrim goes through the UTF-8 decoding
 * of lower().
 */
#include "platform/text_helpers.h"

#include "platform/utf8.h"

namespace velq::utf8 {

std::string lowerTrim(std::string_view s) { return lower(trim(s)); }

std::string lowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string digitsOnly(std::string_view s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty text is found at every position, so the loop would not end.
    if (from.empty()) return s;
    // The search resumes behind the replacement, so "aa" with "a" replaced by "aa" ends as "aaaa".
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(separator, start);
        // The piece is stored before the end test, so the last one is kept.
        out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace velq::utf8
