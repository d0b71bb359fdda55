// Numbers written and read by the program's own code are the same under every locale: a desktop
// in Portuguese (Brazil) or German writes "12,50" through the C library, never through ours.
#include <clocale>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "platform/dbf.h"
#include "platform/home.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/value.h"
#include "support/testenv.h"

using namespace velq;
using velq::test::UnderLocale;

namespace {

// Runs one set of checks under several locales to show that number text does not follow the C
// library's decimal separator. Each run sets the locale and confirms that the C library obeys it.
// It then compares tables of written and parsed numbers, reads amounts back from edit buffers, and
// sends one through a dBASE file in home(). The locale object lives until the test body ends, so
// every step runs under it.
class NumbersUnderLocale : public velq::test::AppTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NumbersUnderLocale, TextAndNumbersConvertTheSameWay) {
    UnderLocale loc(GetParam());
    // scripts/deps generates these locales; without them this table proves nothing
    ASSERT_TRUE(loc.ok()) << GetParam() << " is not installed: run scripts/deps";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // "C" is left out because its separator is the point and the probe would hold "0.5".
    if (std::string(GetParam()) != "C") {
        ASSERT_STREQ(probe, "0,5") << "the locale does not change the C library";
    }

    // STR pads on the left to its width; 1234.50 needs 7 characters, so a width of 6 gives
    // asterisks instead of cut digits.
    struct Written {
        std::string got, expected;
    } written[] = {
        {numberFixed(1234.56, 2), "1234.56"},
        {numberFixed(2.675, 2), "2.68"},
        {numberFixed(-0.001, 2), "0.00"},
        {numberFixed(1e15, 2), "1000000000000000.00"},
        {STR(12.5, 18, 2), "             12.50"},
        {STR(1234.5, 6, 2), "******"},
        {Value(12.5).toString(), "12.5"},
        {Value(1234.0).toString(), "1234"},
        {Value(-0.1).toString(), "-0.1"},
        {numberShortest(0.0000000001), "0.0000000001"},
        {TRANSFORM(Value(1234.5), "@E 9,999.99"), "1.234,50"},
        {TRANSFORM(Value(1234567.891), "@E 9,999,999.99"), "1.234.567,89"},
        {TRANSFORM(Value(1234.5), "9,999.99"), "1,234.50"},
        {TRANSFORM(Value(-0.5), "@E 999.99"), " -0,50"},
        {TRANSFORM(Value(12.3456), "@R 9999999.9999"), "     12.3456"},
    };
    for (const auto& w : written) EXPECT_EQ(w.got, w.expected) << GetParam();

    struct Read {
        const char* text;
        double expected;
        size_t used;
    } reads[] = {
        {"1234.56", 1234.56, 7}, {"  -0.5", -0.5, 6}, {"+3", 3, 2},     {"1e3", 1000, 3},
        {"12,50", 12, 2},        {"", 0, 0},          {"abc", 0, 0},    {"-", 0, 0},
        {"1234.56 OFF", 1234.56, 7}, {"1e999", HUGE_VAL, 5}, {"1e-999", 0, 6}, {"--1", 0, 0},
    };
    for (const auto& r : reads) {
        // No row expects 99, so a parseNumber that leaves the count unwritten fails. "12,50" must
        // stop at the comma with 2 used, while "1e999" overflows to HUGE_VAL with all 5 used.
        size_t used = 99;
        EXPECT_EQ(parseNumber(r.text, &used), r.expected) << '"' << r.text << "\" under " << GetParam();
        EXPECT_EQ(used, r.used) << '"' << r.text << "\" under " << GetParam();
    }

    // typed into a Brazilian amount field, then read back as the number
    EditBuffer price(Value(0.0), "@E 999,999.99");
    price.clear();
    price.home();
    for (char c : std::string("1234,56")) price.type(static_cast<char32_t>(c));
    EXPECT_DOUBLE_EQ(price.value().number(), 1234.56) << price.text();
    // Without @E the mask writes a point, so value() must follow the picture and not the locale.
    EditBuffer plain(Value(1234.56), "999999.99");
    EXPECT_DOUBLE_EQ(plain.value().number(), 1234.56) << plain.text();

    // the dBASE file keeps the point in its numeric fields
    auto file = home() / "num.dbf";
    std::string error;
    ASSERT_TRUE(DbfTable::create(file, {{"codigo", 'C', 4, 0}, {"valor", 'N', 12, 2}}, &error)) << error;
    auto t = DbfTable::read(file, &error);
    ASSERT_TRUE(t) << error;
    ASSERT_TRUE(t->append({{"codigo", "0001"}, {"valor", 1234.56}}, &error)) << error;
    // Read again so that the amount compared comes from the file, not from the table object that
    // took the append.
    t = DbfTable::read(file, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_DOUBLE_EQ(t->value(0, "valor").number(), 1234.56);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumbersUnderLocale, ::testing::Values("pt_BR.UTF-8", "de_DE.UTF-8", "C"),
                         [](const auto& info) {
                             std::string n = info.param;
                             // Test names cannot hold a dot or hyphen, so "pt_BR.UTF-8" becomes
                             // "pt_BR"; "C" has no dot, and npos keeps it whole.
                             return n.substr(0, n.find('.'));
                         });

}  // namespace
