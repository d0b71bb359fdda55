#include "platform/numbers.h"

#include <charconv>
#include <cmath>

namespace velq {

double ROUND(double value, int decimals) {
    if (!std::isfinite(value)) return 0.0;
    double p = std::pow(10.0, decimals);
    double x = value * p;
    if (std::fabs(x) >= 4503599627370496.0) return value;   // 2^52: no fraction left to round
    // Binary fractions such as 2.675 sit just below the half: nudge by a few units in the last place.
    double nudge = std::fabs(x) * 1e-13 + 1e-9;
    double r = std::round(x + std::copysign(nudge, x));
    double out = r / p;
    return out == 0.0 ? 0.0 : out;
}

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
