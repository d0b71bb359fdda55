// Exact money: amounts in whole units of their decimals, sums of them, one rounding where a sum is
// brought to fewer decimals; and the rounding the units are taken with.
#include <cstdint>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/money.h"
#include "platform/numbers.h"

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

}  // namespace
}  // namespace velq
