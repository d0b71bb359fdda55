// Exact money: amounts in whole units of their decimals, sums of them, one rounding where a sum is
// brought to fewer decimals; and the rounding the units are taken with.
#include <cstdint>
#include <stdexcept>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velq
