/*
 * Converts between UTF-8 and Latin-1, whose byte values equal code points U+0000 to U+00FF, so no
 * table is needed.
 */
#include "bank/latin1.h"

#include "platform/utf8.h"

namespace velq::bank {

std::string toLatin1(const std::string& utf8Text) {
    std::string out;
    out.reserve(utf8Text.size());
    for (char32_t c : utf8::decode(utf8Text)) {
        // U+20AC becomes the seven bytes "&#8364;", so one character can widen the text.
        if (c <= 0xFF) out += static_cast<char>(static_cast<unsigned char>(c));
        else out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
    }
    return out;
}

std::string fromLatin1(const std::string& latin1) {
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 8);
    for (unsigned char c : latin1) out += utf8::encode(static_cast<char32_t>(c));
    return out;
}

std::string recordField(const std::string& rec, size_t from, size_t n) {
    if (from == 0 || from > rec.size()) return {};
    // Cut before converting: positions count Latin-1 bytes, and an accented letter takes two in
    // UTF-8.
    return fromLatin1(rec.substr(from - 1, n));
}

}  // namespace velq::bank
