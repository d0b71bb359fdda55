/*
 * Turns amounts held as doubles into 64-bit whole units of a decimal place, adds, splits and
 * rounds those integers, and turns the result back into a double or text. unitsOf is the way in
 * and amountOf the way out; MoneySum and Cents hold a count of units in between. A sum that leaves
 * the int64 range throws std::overflow_error, except in addWithin, which answers false. The
 * integers carry no scale, so units of different decimals must pass through rescaleUnits before
 * they are added.
 */
#include "platform/money.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/numbers.h"
#include "platform/value.h"

namespace velq {

namespace {

// Nothing checks for overflow here: n must stay at 18 or below, the largest power of ten an
// int64_t holds. Zero or less gives 1.
int64_t powerOfTen(int n) {
    int64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

int64_t checkedProduct(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) throw std::overflow_error("amount beyond the range of whole units");
    return out;
}

int64_t checkedSum(int64_t a, int64_t b) {
    int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out)) throw std::overflow_error("sum beyond the range of whole units");
    return out;
}

}  // namespace

int integerPlaces(double amount, int decimals) {
    if (!std::isfinite(amount)) return 0;
    const std::string text = numberFixed(amount, decimals);
    // Skips the sign and leading zeros: "-0.50" stops at the point and takes 0 places, "-123.40"
    // takes 3. Rounding came first, so 9.999 at two decimals is "10.00" and takes 2.
    const size_t from = text.find_first_not_of("-0");
    if (from == std::string::npos || text[from] == '.') return 0;
    const size_t point = text.find('.', from);
    return static_cast<int>((point == std::string::npos ? text.size() : point) - from);
}

std::vector<int64_t> apportion(int64_t total, const std::vector<int64_t>& weights) {
    std::vector<int64_t> parts(weights.size(), 0);
    if (parts.empty()) return parts;
    // 128 bits because the weights together, or the total times one weight, can pass the int64
    // range.
    __int128 sum = 0;
    for (int64_t w : weights) sum += w > 0 ? w : 0;
    if (sum == 0) {
        parts.front() = total;
        return parts;
    }
    // each part its whole units, rounded towards minus infinity; the rest one unit each to the
    // largest remainders
    std::vector<std::pair<__int128, size_t>> rest;
    __int128 given = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const __int128 exact = static_cast<__int128>(total) * (weights[k] > 0 ? weights[k] : 0);
        __int128 whole = exact / sum, remainder = exact % sum;
        // C++ division rounds towards zero, so a negative share is moved down: -100 over weights
        // 1, 1, 1 gives -33 remainder -1, which becomes -34 remainder 2.
        if (remainder < 0) --whole, remainder += sum;
        parts[k] = static_cast<int64_t>(whole);
        given += whole;
        rest.emplace_back(remainder, k);
    }
    std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Each remainder is below sum, so fewer units are left than there are parts and none gets two.
    // 100 over three equal weights gives 33 each and 1 left: 34, 33, 33.
    for (size_t k = 0; given < total && k < rest.size(); ++k, ++given) ++parts[rest[k].second];
    return parts;
}

int64_t unitsOf(double amount, int decimals) {
    if (!std::isfinite(amount)) return 0;
    // the decimal rounded at its places, written out with exactly that many decimals
    const std::string text = numberFixed(amount, decimals);
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    const size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return 0;
    // Any 18-digit number fits in int64_t, so past this check neither the parsing nor the change
    // of sign can overflow.
    if (digits.size() - lead > 18) throw std::overflow_error("amount beyond the range of whole units");
    int64_t units = 0;
    std::from_chars(digits.data() + lead, digits.data() + digits.size(), units);
    return text[0] == '-' ? -units : units;
}

int64_t rescaleUnits(int64_t units, int from, int to) {
    if (to >= from) return checkedProduct(units, powerOfTen(to - from));
    const int64_t p = powerOfTen(from - to);
    const int64_t whole = units / p, rest = units % p;   // both carry the sign of units
    const int64_t half = rest < 0 ? -rest : rest;
    // Doubling cannot overflow, as half is below p and p is at most 10^18.
    if (half * 2 >= p) return units < 0 ? whole - 1 : whole + 1;
    return whole;
}

double amountOf(int64_t units, int decimals) {
    // Reading "115e-2" rounds once, straight to the nearest double; multiplying by an inexact 0.01
    // could land beside it.
    const std::string text = std::to_string(units) + "e-" + std::to_string(decimals);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

int64_t quotientRounded(int64_t numerator, int64_t denominator) {
    if (denominator == 0) return 0;
    const bool negative = (numerator < 0) != (denominator < 0);
    // Widened before the sign is changed, because the lowest int64_t has no positive counterpart.
    // -7 / 2 becomes 7 / 2: 3 remainder 1, raised to 4, returned as -4.
    const unsigned __int128 n = numerator < 0 ? -static_cast<__int128>(numerator) : numerator;
    const unsigned __int128 d = denominator < 0 ? -static_cast<__int128>(denominator) : denominator;
    unsigned __int128 q = n / d;
    if ((n % d) * 2 >= d) ++q;
    const int64_t magnitude = static_cast<int64_t>(q);
    return negative ? -magnitude : magnitude;
}

double amountSum(std::initializer_list<double> amounts, int decimals) {
    MoneySum sum(decimals);
    for (double a : amounts) sum += a;
    return sum.value();
}

MoneySum& MoneySum::operator+=(double amount) { return addUnits(unitsOf(amount, decimals_)); }

MoneySum& MoneySum::operator-=(double amount) { return addUnits(-unitsOf(amount, decimals_)); }

bool MoneySum::addWithin(double amount, int places) {
    places = std::min(places, exactPlaces(decimals_));
    // Must come before unitsOf, which throws for an amount too wide; this test refuses it first.
    if (integerPlaces(amount, decimals_) > places) return false;
    // With 3 places and 2 decimals the limit is 100000 units, so the sum may reach 999.99 on
    // either side of zero.
    const int64_t limit = powerOfTen(places + decimals_);
    int64_t sum = 0;
    if (__builtin_add_overflow(units_, unitsOf(amount, decimals_), &sum) || sum >= limit || sum <= -limit) return false;
    units_ = sum;
    return true;
}

MoneySum& MoneySum::addUnits(int64_t units) {
    units_ = checkedSum(units_, units);
    return *this;
}

Cents Cents::of(const Value& amount) { return amount.isNil() ? Cents() : of(amount.number()); }

std::string Cents::sql() const {
    const bool negative = cents_ < 0;
    // Adding 1 before the change of sign keeps the lowest int64_t from overflowing.
    const uint64_t a = negative ? static_cast<uint64_t>(-(cents_ + 1)) + 1 : static_cast<uint64_t>(cents_);
    // For -1205 the remainder is 5, padded to "05", and the text is "-12.05".
    std::string frac = std::to_string(a % 100);
    if (frac.size() < 2) frac = "0" + frac;
    return (negative ? "-" : "") + std::to_string(a / 100) + "." + frac;
}

std::string Cents::digits(size_t width) const {
    const uint64_t a = cents_ < 0 ? static_cast<uint64_t>(-(cents_ + 1)) + 1 : static_cast<uint64_t>(cents_);
    std::string d = std::to_string(a);
    if (d.size() < width) d.insert(0, width - d.size(), '0');
    return d;
}

Cents& Cents::operator+=(Cents o) {
    cents_ = checkedSum(cents_, o.cents_);
    return *this;
}

Cents& Cents::operator-=(Cents o) {
    if (__builtin_sub_overflow(cents_, o.cents_, &cents_)) throw std::overflow_error("sum beyond the range of whole units");
    return *this;
}

}  // namespace velq
