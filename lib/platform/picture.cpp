#include "platform/picture.h"

#include <cmath>
#include <cstdio>

#include "platform/numbers.h"
#include "platform/utf8.h"

namespace velq {

Picture Picture::parse(const std::string& picture) {
    Picture p;
    std::string s = picture;
    if (!s.empty() && s[0] == '@') {
        size_t sp = s.find(' ');
        p.functions = s.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
        p.mask = sp == std::string::npos ? std::string() : s.substr(sp + 1);
        for (size_t i = 0; i < p.functions.size(); ++i) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(p.functions[i])));
            switch (c) {
                case 'E': p.european = true; break;
                case 'R': p.remain = true; break;
                case '!': p.upper = true; break;
                case 'Z': p.blankZero = true; break;
                case 'B': p.leftAlign = true; break;
                case 'K': p.clearOnKey = true; break;
                case 'D': p.dateFormat = true; break;
                case '(': p.parenNegative = true; break;
                case 'S': {
                    int n = 0;
                    while (i + 1 < p.functions.size() && std::isdigit(static_cast<unsigned char>(p.functions[i + 1])))
                        n = n * 10 + (p.functions[++i] - '0');
                    p.scrollWidth = n;
                    break;
                }
                default: break;
            }
        }
    } else {
        p.mask = s;
    }
    return p;
}

bool Picture::isPlaceholder(char32_t c, bool numeric) {
    if (numeric) return c == '9' || c == '#' || c == '*' || c == '$';
    switch (c) {
        case 'A': case 'N': case 'X': case '9': case '#': case '!': case 'L': case 'Y':
        case 'a': case 'n': case 'x': case 'l': case 'y':
            return true;
        default:
            return false;
    }
}

namespace {

std::string swapEuropean(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c == '.') c = ',';
        else if (c == ',') c = '.';
    }
    return out;
}

std::string transformNumber(double n, const Picture& p) {
    if (p.blankZero && n == 0.0) {
        size_t w = p.mask.empty() ? 10 : utf8::length(p.mask);
        return std::string(w, ' ');
    }
    if (p.mask.empty()) {
        std::string s = numberToString(n);
        return p.european ? swapEuropean(s) : s;
    }
    const std::string& mask = p.mask;
    size_t point = mask.find('.');
    int decimals = 0;
    if (point != std::string::npos)
        for (size_t i = point + 1; i < mask.size(); ++i)
            if (Picture::isPlaceholder(static_cast<unsigned char>(mask[i]), true)) ++decimals;
    bool negative = ROUND(n, decimals) < 0;
    std::string digits = numberFixed(std::fabs(n), decimals);
    std::string intDigits = digits, decDigits;
    if (size_t dp = digits.find('.'); dp != std::string::npos) {
        intDigits = digits.substr(0, dp);
        decDigits = digits.substr(dp + 1);
    }
    if (intDigits == "0" && point != std::string::npos) {
        // "0.50" keeps its leading zero only when the template has an integer place for it
        intDigits = "0";
    }
    size_t intEnd = point == std::string::npos ? mask.size() : point;
    std::string out(mask.size(), ' ');
    // integer part, right to left
    long di = static_cast<long>(intDigits.size()) - 1;
    int placesLeft = 0;
    for (size_t i = 0; i < intEnd; ++i)
        if (Picture::isPlaceholder(static_cast<unsigned char>(mask[i]), true)) ++placesLeft;
    if (static_cast<long>(intDigits.size()) > placesLeft + (negative ? 0 : 0)) {
        std::string stars(mask.size(), '*');
        if (point != std::string::npos) stars[point] = p.european ? ',' : '.';
        return stars;
    }
    long lastDigitPos = -1;
    for (long i = static_cast<long>(intEnd) - 1; i >= 0; --i) {
        char m = mask[i];
        if (Picture::isPlaceholder(static_cast<unsigned char>(m), true)) {
            if (di >= 0) {
                out[i] = intDigits[di--];
                lastDigitPos = i;
            } else {
                out[i] = (m == '*') ? '*' : (m == '$') ? '$' : ' ';
            }
        } else if (m == ',') {
            out[i] = di >= 0 ? ',' : ' ';
        } else {
            out[i] = m;
        }
    }
    if (point != std::string::npos) {
        out[point] = '.';
        size_t k = 0;
        for (size_t i = point + 1; i < mask.size(); ++i) {
            char m = mask[i];
            if (Picture::isPlaceholder(static_cast<unsigned char>(m), true)) out[i] = k < decDigits.size() ? decDigits[k++] : '0';
            else out[i] = m;
        }
        if (lastDigitPos < 0 && intEnd == 0) lastDigitPos = static_cast<long>(point);
    }
    if (negative) {
        long pos = (lastDigitPos < 0 ? static_cast<long>(intEnd) : lastDigitPos) - 1;
        while (pos >= 0 && out[pos] != ' ' && out[pos] != '*' && out[pos] != '$') --pos;
        if (pos < 0) {
            std::string stars(mask.size(), '*');
            if (point != std::string::npos) stars[point] = '.';
            out = stars;
        } else {
            out[pos] = '-';
        }
    }
    if (p.european) out = swapEuropean(out);
    if (p.leftAlign) {
        std::string t = utf8::ltrim(out);
        out = t + std::string(out.size() - t.size(), ' ');
    }
    return out;
}

std::string transformText(const std::string& text, const Picture& p) {
    auto in = utf8::decode(text);
    if (p.mask.empty()) {
        if (p.upper)
            for (auto& c : in) c = utf8::upper(c);
        return utf8::encode(in);
    }
    auto mask = utf8::decode(p.mask);
    std::vector<char32_t> out;
    size_t k = 0;
    for (char32_t m : mask) {
        if (Picture::isPlaceholder(m, false)) {
            char32_t c = k < in.size() ? in[k++] : U' ';
            if (m == '!' || p.upper) c = utf8::upper(c);
            out.push_back(c);
        } else {
            out.push_back(m);
            if (!p.remain && k < in.size()) ++k;  // without @R the literal stands in the value's place
        }
    }
    return utf8::encode(out);
}

}  // namespace

std::string TRANSFORM(const Value& value, const std::string& picture) {
    Picture p = Picture::parse(picture);
    switch (value.type()) {
        case Value::Type::Number: return transformNumber(value.number(), p);
        case Value::Type::Text: return transformText(value.text(), p);
        case Value::Type::Date: return value.date().toDMY();
        case Value::Type::Logical: {
            bool yes = value.logical();
            if (!p.mask.empty() && (p.mask[0] == 'Y' || p.mask[0] == 'y')) return yes ? "Y" : "N";
            return yes ? "T" : "F";
        }
        default: return {};
    }
}

}  // namespace velq
