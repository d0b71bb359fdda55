#pragma once
// Exact money. An amount is the decimal its double stands for (as ROUND reads it: the shortest text
// that reads back as it), counted in whole units of a column's last decimal place: cents for two
// decimals, thousandths for three, millionths for the six-decimal shares of the approximate taxes.
// Sums are taken on those whole numbers, so they are exact at every size; a sum brought to fewer
// decimals (the total of a three-decimal column in cents) is rounded there once, half away from
// zero. The tax engine's totals, the approximate taxes, the receivables and the bank files all add
// money this way.
#include <cstdint>
#include <initializer_list>

namespace velq {

// The amount rounded half away from zero at `decimals` (0 to 9), in whole units of 10^-decimals:
// unitsOf(0.29, 2) == 29, unitsOf(1.005, 2) == 101, unitsOf(-0.005, 2) == -1, unitsOf(1.1445, 3) ==
// 1145. A value that is no finite number counts 0; one too large for 64-bit units (about 9 x 10^18
// of them) is no amount, and std::overflow_error is thrown.
int64_t unitsOf(double amount, int decimals);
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

}  // namespace velq
