#include "platform/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velq {

namespace {

// A decimal number as its digits and the power of ten of the last one: (-1)^negative x digits x
// 10^exponent. The digits carry no leading zero; zero has none at all.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The decimal a finite double stands for: the shortest text that reads back as it.
Decimal decimalOf(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    Decimal d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    int fraction = 0;
    bool point = false;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        d.digits += *p;
        if (point) ++fraction;
    }
    int exponent = 0;
    if (p < r.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, exponent);
    d.exponent = exponent - fraction;
    const size_t lead = d.digits.find_first_not_of('0');
    d.digits.erase(0, lead == std::string::npos ? d.digits.size() : lead);
    return d;
}

// The decimal rounded half away from zero to the given decimals, as a double.
double rounded(Decimal d, int decimals) {
    const long drop = static_cast<long>(-decimals) - d.exponent;   // digits below the last decimal kept
    if (drop > 0) {
        const long size = static_cast<long>(d.digits.size());
        const bool up = drop <= size && d.digits[static_cast<size_t>(size - drop)] >= '5';
        d.digits.resize(static_cast<size_t>(std::max(0L, size - drop)));
        d.exponent = -decimals;
        if (up) {
            size_t i = d.digits.size();
            while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
            if (i == 0) d.digits.insert(d.digits.begin(), '1');
            else ++d.digits[i - 1];
        }
    }
    if (d.digits.empty() || d.digits.find_first_not_of('0') == std::string::npos) return 0.0;
    const std::string text = (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

std::string digitsOf(unsigned __int128 n) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n > 0);
    return s;
}

// a x b x 10^shift, exactly on the decimal values, rounded to the given decimals.
double roundedProduct(double a, double b, int shift, int decimals) {
    if (!std::isfinite(a) || !std::isfinite(b)) return 0.0;
    const Decimal x = decimalOf(a), y = decimalOf(b);
    if (x.digits.empty() || y.digits.empty()) return 0.0;
    // a double's shortest text has at most 17 digits, so the product of two fits in 128 bits
    unsigned __int128 p = 0, q = 0;
    for (char c : x.digits) p = p * 10 + static_cast<unsigned>(c - '0');
    for (char c : y.digits) q = q * 10 + static_cast<unsigned>(c - '0');
    Decimal product;
    product.negative = x.negative != y.negative;
    product.digits = digitsOf(p * q);
    product.exponent = x.exponent + y.exponent + shift;
    return rounded(product, decimals);
}

}  // namespace

double ROUND(double value, int decimals) {
    if (!std::isfinite(value)) return 0.0;
    return rounded(decimalOf(value), decimals);
}

double ROUNDPRODUCT(double a, double b, int decimals) { return roundedProduct(a, b, 0, decimals); }

double ROUNDPERCENT(double value, double percent, int decimals) { return roundedProduct(value, percent, -2, decimals); }

double DIVZERO(double dividend, double divisor) { return divisor == 0.0 ? 0.0 : dividend / divisor; }

namespace {

// No "-0", "-0.00": a value that shows as zero has no sign.
void dropNegativeZero(std::string& s) {
    if (s.rfind("-", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
}

// A number text out of a double's range whose exponent is negative ("1e-999") is tiny, not huge.
bool tinyExponent(std::string_view t) {
    size_t e = t.find_first_of("eE");
    return e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-';
}

}  // namespace

std::string numberFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    double v = ROUND(value, decimals);
    char buf[400];   // the widest double in fixed notation with the decimals asked for
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    std::string s(buf, r.ptr);
    dropNegativeZero(s);
    return s;
}

std::string numberShortest(double n) {
    if (!std::isfinite(n)) return "0";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, 10);
    if (r.ec != std::errc()) return "0";
    std::string s(buf, r.ptr);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    dropNegativeZero(s);
    return s.empty() || s == "-" ? "0" : s;
}

double parseNumber(std::string_view text, size_t* used) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    double v = 0.0;
    // from_chars takes no sign of its own beyond '-', and none after one: read the magnitude
    if (i < text.size() && text[i] != '-' && text[i] != '+') {
        auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
        if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) {
            // beyond the range of a double: infinity for a huge magnitude, 0 for a tiny one
            if (r.ec == std::errc::result_out_of_range) v = tinyExponent(text.substr(i, r.ptr - text.data() - i)) ? 0.0 : HUGE_VAL;
            if (used) *used = static_cast<size_t>(r.ptr - text.data());
            return negative ? -v : v;
        }
    }
    if (used) *used = 0;
    return 0.0;
}

std::string STR(double value, int width, int decimals) {
    std::string s = numberFixed(value, decimals);
    if (static_cast<int>(s.size()) > width) return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

ScopedCNumbers::ScopedCNumbers() {
    locale_t base = duplocale(uselocale(nullptr));
    if (!base) return;
    numbers_ = newlocale(LC_NUMERIC_MASK, "C", base);
    if (!numbers_) {
        freelocale(base);
        return;
    }
    previous_ = uselocale(numbers_);
}

ScopedCNumbers::~ScopedCNumbers() {
    if (!numbers_) return;
    uselocale(previous_);
    freelocale(numbers_);
}

}  // namespace velq
