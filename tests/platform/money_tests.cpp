// Exact money: amounts in whole units of their decimals, sums of them, one rounding where a sum is
// brought to fewer decimals; and the rounding the units are taken with.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bounds.h"
#include "platform/money.h"
#include "platform/numbers.h"
#include "platform/value.h"

namespace velq {
namespace {

TEST(Rounding, AHalfStandingAloneBelowTheKeptPlacesGoesUp) {
    // the only digit left of the value is the half: nothing above it to keep, and still it rounds up
    const struct {
        double value;
        int decimals;
        double rounded;
    } rows[] = {
        {0.005, 2, 0.01}, {0.5, 0, 1}, {-0.005, 2, -0.01}, {-0.5, 0, -1}, {0.0005, 3, 0.001},
        {0.004999, 2, 0.0}, {0.05, 1, 0.1}, {5, -1, 10},
    };
    for (const auto& r : rows) EXPECT_EQ(ROUND(r.value, r.decimals), r.rounded) << r.value << " at " << r.decimals;
}

TEST(Money, AmountsAreWholeUnitsOfTheirDecimals) {
    const struct {
        double amount;
        int decimals;
        int64_t units;
    } rows[] = {
        {0.29, 2, 29},                           // its double lies below 0.29: never 28
        {1.15, 2, 115},                          // below 1.15 too
        {1.005, 2, 101},                         // the half cent as typed goes up
        {-1.005, 2, -101},                       // away from zero below it too
        {-0.004, 2, 0},
        {1.145, 3, 1145},
        {1.1445, 3, 1145},
        {0.000866, 6, 866},
        {436681233.18, 2, 43668123318},
        {99999999999.99, 2, 9999999999999},
        {0.0, 2, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(unitsOf(r.amount, r.decimals), r.units) << r.amount << " at " << r.decimals;
    EXPECT_THROW(unitsOf(1e20, 2), std::overflow_error);
}

TEST(Money, SumsAreExactAndRoundedOnceToFewerDecimals) {
    const struct {
        const char* name;
        int decimals;
        std::initializer_list<double> terms;
        int to;
        double sum;
    } rows[] = {
        {"ST values of three decimals whose sum is a half cent", 3, {0.001, 1.144}, 2, 1.15},
        {"a half cent below zero", 3, {-0.001, -1.144}, 2, -1.15},
        {"approximate tax shares of six decimals", 6, {0.004134, 0.000866}, 2, 0.01},
        {"cents whose doubles add below the sum", 2, {0.1, 0.2}, 2, 0.3},
        {"titles of three decimals, each taken at its cent", 2, {1234.565, 1.115, 2.675}, 2, 1238.37},
        {"three half cents, a cent each", 2, {0.005, 0.005, 0.005}, 2, 0.03},
        {"large amounts", 2, {99999999.99, 99999999.99, 0.01}, 2, 199999999.99},
    };
    for (const auto& r : rows) {
        MoneySum s(r.decimals);
        for (double t : r.terms) s += t;
        EXPECT_EQ(s.value(r.to), r.sum) << r.name;
    }
    MoneySum net(2);
    net += 100;
    net -= 150;
    EXPECT_EQ(net.units(), -5000);
    EXPECT_EQ(amountSum({0.1, 0.2, -0.3}), 0.0);
}

TEST(Money, UnitsChangeDecimalsAndDivideWithOneRounding) {
    EXPECT_EQ(rescaleUnits(1145, 3, 2), 115);
    EXPECT_EQ(rescaleUnits(1144, 3, 2), 114);
    EXPECT_EQ(rescaleUnits(-1145, 3, 2), -115);
    EXPECT_EQ(rescaleUnits(5000, 6, 2), 1);
    EXPECT_EQ(rescaleUnits(4999, 6, 2), 0);
    EXPECT_EQ(rescaleUnits(115, 2, 3), 1150);
    EXPECT_EQ(amountOf(115, 2), 1.15);
    EXPECT_EQ(amountOf(-1, 2), -0.01);
    EXPECT_EQ(quotientRounded(1, 2), 1);
    EXPECT_EQ(quotientRounded(-1, 2), -1);
    EXPECT_EQ(quotientRounded(1, 3), 0);
    EXPECT_EQ(quotientRounded(2, 3), 1);
    EXPECT_EQ(quotientRounded(7, 0), 0);
}

TEST(Money, CentsAreTakenOnceAndWrittenOnce) {
    struct Row {
        double amount;
        int64_t units;
        const char* sql;
        const char* digits;   // at least 6
    };
    const Row rows[] = {
        {0.29, 29, "0.29", "000029"},
        {1.005, 101, "1.01", "000101"},
        {-0.005, -1, "-0.01", "000001"},
        {-12.05, -1205, "-12.05", "001205"},
        {12345678.9, 1234567890, "12345678.90", "1234567890"},   // wider than the field: all its digits
        {0, 0, "0.00", "000000"},
    };
    for (const Row& r : rows) {
        const Cents c = Cents::of(r.amount);
        EXPECT_EQ(c.units(), r.units) << r.amount;
        EXPECT_EQ(c.sql(), r.sql) << r.amount;
        EXPECT_EQ(c.digits(6), r.digits) << r.amount;
        EXPECT_EQ(c.amount(), amountOf(r.units, 2)) << r.amount;
    }
    EXPECT_TRUE(Cents::of(Value()).isZero());
    EXPECT_EQ(Cents::of(Value(15.65)).units(), 1565);
    EXPECT_EQ((Cents::of(0.1) + Cents::of(0.2)).units(), 30);
    EXPECT_EQ((Cents::of(0.1) - Cents::of(0.2)).units(), -10);
    EXPECT_LT(Cents::of(0.01), Cents::of(0.02));
    EXPECT_TRUE((-Cents::of(3)).isNegative());
    EXPECT_THROW(Cents::fromUnits(INT64_MAX) += Cents::fromUnits(1), std::overflow_error);
    EXPECT_THROW(Cents::fromUnits(INT64_MIN) -= Cents::fromUnits(1), std::overflow_error);
}

// An amount's bound: below zero at its decimals (-0,004 is none at cents), or more integer places
// than it holds, at any size and never thrown; the refusal worded by the amount's article.
TEST(Bounds, AmountsBeyondTheirBoundAreToldApartWithoutThrowing) {
    const AmountBound cents13{13, 2, false};
    const struct {
        double amount;
        AmountBound bound;
        BoundBreach breach;
        int places;   // integerPlaces(amount, bound.decimals)
    } rows[] = {
        {0, cents13, BoundBreach::None, 0},
        {0.5, cents13, BoundBreach::None, 0},
        {-0.004, cents13, BoundBreach::None, 0},
        {-0.005, cents13, BoundBreach::Negative, 0},
        {-0.01, {13, 2, true}, BoundBreach::None, 0},
        {9999999999999.99, cents13, BoundBreach::None, 13},
        {9999999999999.999, cents13, BoundBreach::TooWide, 14},
        {10000000000000, cents13, BoundBreach::TooWide, 14},
        {1e17, cents13, BoundBreach::TooWide, 18},
        {1e300, cents13, BoundBreach::TooWide, 301},
        {-1e300, cents13, BoundBreach::Negative, 301},
        {999.99, {3, 2, false}, BoundBreach::None, 3},
        {1000, {3, 2, false}, BoundBreach::TooWide, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.amount);
        EXPECT_EQ(boundBreach(r.amount, r.bound), r.breach);
        EXPECT_EQ(integerPlaces(r.amount, r.bound.decimals), r.places);
    }
    EXPECT_EQ(boundMaximum(cents13), 9999999999999.99);
    EXPECT_EQ(boundUnit({11, 3, false}), 0.001);
    const struct {
        std::string what;
        double amount;
        AmountBound bound;
        AmountUnit unit;
        std::string refusal;
    } words[] = {
        {"O frete do ítem 2", -1, cents13, AmountUnit::Money, "O frete do ítem 2 não pode ser negativo."},
        {"A base de cálculo do ICMS", -1, cents13, AmountUnit::Money, "A base de cálculo do ICMS não pode ser negativa."},
        {"Os juros da duplicata 1/01", -1, cents13, AmountUnit::Money, "Os juros da duplicata 1/01 não podem ser negativos."},
        {"O total da nota", 1e13, cents13, AmountUnit::Money,
         "O total da nota (R$ 10.000.000.000.000,00) passa do máximo de R$ 9.999.999.999.999,99."},
        {"Os tributos aproximados", 1e17, {16, 2, false}, AmountUnit::Money,
         "Os tributos aproximados (R$ 100.000.000.000.000.000,00) passam do máximo de R$ 9.999.999.999.999.999,99."},
        {"A alíquota do IPI", 1000, {3, 2, false}, AmountUnit::Rate, "A alíquota do IPI (1.000,00%) passa do máximo de 999,99%."},
        {"A quantidade", 1e11, {11, 3, false}, AmountUnit::Count,
         "A quantidade (100.000.000.000,000) passa do máximo de 99.999.999.999,999."},
        {"O frete", 12.5, cents13, AmountUnit::Money, ""},
    };
    for (const auto& w : words) EXPECT_EQ(boundRefusal(w.what, w.amount, w.bound, w.unit), w.refusal);
}

// A whole amount parted by largest remainders adds up to it exactly, the first of equal remainders
// first, at any size; a sum within its places is added, one beyond them is refused and leaves the
// sum as it was.
TEST(Money, AWholeAmountIsPartedByLargestRemaindersAndSumsKeepWithinTheirPlaces) {
    const struct {
        int64_t total;
        std::vector<int64_t> weights, parts;
    } rows[] = {
        {5, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0, 0}},
        {100, {1, 1, 1}, {34, 33, 33}},
        {100, {1, 2}, {33, 67}},
        {7, {0, 0}, {7, 0}},
        {7, {-3, 1}, {0, 7}},
        {0, {1, 1}, {0, 0}},
        {INT64_MAX, {INT64_MAX, INT64_MAX}, {INT64_MAX / 2 + 1, INT64_MAX / 2}},
    };
    for (const auto& r : rows) EXPECT_EQ(apportion(r.total, r.weights), r.parts) << r.total;
    EXPECT_TRUE(apportion(5, {}).empty());

    MoneySum sum(2);
    EXPECT_TRUE(sum.addWithin(9999999999999.99, 13));
    EXPECT_FALSE(sum.addWithin(0.01, 13));
    EXPECT_FALSE(sum.addWithin(1e20, exactPlaces(2)));
    EXPECT_EQ(sum.units(), 999999999999999);
    EXPECT_TRUE(sum.addWithin(-9999999999999.99, 13));
    EXPECT_EQ(sum.units(), 0);
    EXPECT_FALSE(sum.addWithin(1e17, 18));   // no more than the exact sums hold, whatever is asked
}

}  // namespace
}  // namespace velq
