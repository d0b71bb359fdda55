#pragma once
// Exact money. An amount is the decimal its double stands for (as ROUND reads it: the shortest text
// that reads back as it), counted in whole units of a column's last decimal place: cents for two
// decimals, thousandths for three, millionths for the six-decimal shares of the approximate taxes.
// Sums are taken on those whole numbers, so they are exact at every size; a sum brought to fewer
// decimals (the total of a three-decimal column in cents) is rounded there once, half away from
// zero. The tax engine's totals, the approximate taxes, the receivables and the bank files all add
// money this way.
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace velq {

class Value;

// The amount rounded half away from zero at `decimals` (0 to 9), in whole units of 10^-decimals:
// unitsOf(0.29, 2) == 29, unitsOf(1.005, 2) == 101, unitsOf(-0.005, 2) == -1, unitsOf(1.1445, 3) ==
// 1145. A value that is no finite number counts 0; one too large for 64-bit units (about 9 x 10^18
// of them) is no amount, and std::overflow_error is thrown.
int64_t unitsOf(double amount, int decimals);
// The integer places an amount takes, rounded half away from zero at `decimals`: 0 below 1
// (0,50), 13 for 9.999.999.999.999,99, 14 for 9.999.999.999.999,995 at two decimals. Never throws,
// at any size; a value that is no finite number takes 0.
int integerPlaces(double amount, int decimals);
// The integer places an amount of `decimals` can take in the exact sums (18 digits of whole units:
// 16 for cents, 12 for millionths); a wider one is no amount they hold, and unitsOf throws for it
// (where an amount enters, its bound refuses it first: platform/bounds.h).
constexpr int exactPlaces(int decimals) { return 18 - decimals; }

// A whole amount parted by largest remainders: each part total x weight / (sum of the weights),
// rounded down, then the units left one each to the parts of the largest remainders (the first of
// equal ones first). The parts add up to total exactly; a negative weight counts 0, and without any
// weight the first part takes the whole. Worked out on 128-bit integers: exact for any int64 total
// and weights.
std::vector<int64_t> apportion(int64_t total, const std::vector<int64_t>& weights);

// Whole units of 10^-from brought to 10^-to, rounded once half away from zero when to < from
// (rescaleUnits(1145, 3, 2) == 115, rescaleUnits(-5, 3, 2) == -1), exact when to >= from.
int64_t rescaleUnits(int64_t units, int from, int to);
// Whole units of 10^-decimals as an amount: the double nearest to it (amountOf(115, 2) == 1.15).
double amountOf(int64_t units, int decimals);
// numerator / denominator rounded half away from zero; 0 for a zero denominator (as DIVZERO).
int64_t quotientRounded(int64_t numerator, int64_t denominator);

// The exact sum of amounts, each taken at `decimals` (negate a term to subtract it): amountSum({0.1,
// 0.2}) == 0.3.
double amountSum(std::initializer_list<double> amounts, int decimals = 2);

// A sum of amounts at the decimals of their column, kept in whole units of those decimals.
class MoneySum {
public:
    explicit MoneySum(int decimals = 2) : decimals_(decimals) {}

    // The amount taken at the sum's decimals (rounded there, as its column stores it).
    MoneySum& operator+=(double amount);
    MoneySum& operator-=(double amount);
    MoneySum& addUnits(int64_t units);
    // The amount added when both it and the sum then stay within `places` integer places (at most
    // exactPlaces of the sum's decimals); false, the sum unchanged, when either would pass them.
    // Never throws.
    bool addWithin(double amount, int places);

    int decimals() const { return decimals_; }
    int64_t units() const { return units_; }
    // The sum in whole units of `decimals`, rounded once when they are fewer than the sum's own.
    int64_t units(int decimals) const { return rescaleUnits(units_, decimals_, decimals); }
    double value() const { return amountOf(units_, decimals_); }
    double value(int decimals) const { return amountOf(units(decimals), decimals); }

private:
    int decimals_;
    int64_t units_ = 0;
};

// An amount of money counted in whole cents. Made once where the amount comes in (a DECIMAL(18,2)
// column, an entry field, a bank file's digits), added and compared exactly, and written once where
// it goes out (the SQL text, a picture, a fixed field of digits).
class Cents {
public:
    constexpr Cents() = default;
    // The amount rounded half away from zero to the cent (0,29 is 29 cents, never 28); a value that
    // is no finite number is 0.
    static Cents of(double amount) { return Cents(unitsOf(amount, 2)); }
    // A column's or field's value; NIL (a column never filled) is 0.
    static Cents of(const Value& amount);
    static constexpr Cents fromUnits(int64_t cents) { return Cents(cents); }

    constexpr int64_t units() const { return cents_; }
    // The double nearest to the amount, for a field or a column that takes a number.
    double amount() const { return amountOf(cents_, 2); }
    constexpr bool isZero() const { return cents_ == 0; }
    constexpr bool isNegative() const { return cents_ < 0; }

    // The SQL text of the amount: a point, two decimals, no thousands separator ("-12.05").
    std::string sql() const;
    // The amount's digits in whole cents, at least `width` of them with zeros on the left and no
    // sign; a longer one keeps all its digits (a fixed field that comes out too long is refused whole
    // by its length check, never cut).
    std::string digits(size_t width) const;

    Cents& operator+=(Cents o);
    Cents& operator-=(Cents o);
    friend Cents operator+(Cents a, Cents b) { return a += b; }
    friend Cents operator-(Cents a, Cents b) { return a -= b; }
    friend constexpr Cents operator-(Cents a) { return Cents(-a.cents_); }
    friend constexpr auto operator<=>(Cents, Cents) = default;

private:
    constexpr explicit Cents(int64_t cents) : cents_(cents) {}
    int64_t cents_ = 0;
};

}  // namespace velq
