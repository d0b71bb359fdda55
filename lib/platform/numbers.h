#pragma once
// Rounding, division and number-to-text helpers shared by every layer.
// Every conversion between numbers and text here is independent of the process locale: a point is
// the decimal separator whatever LC_NUMERIC says (the Brazilian forms come from the pictures).
#include <locale.h>
#include <string>
#include <string_view>

namespace velq {

// Rounds half away from zero on the given decimal digits (2.675 -> 2.68), as amounts are written.
// What is rounded is the decimal the double stands for, the shortest text that reads back as it (the
// amount as typed or stored), so the result is exact at every magnitude a double holds: a value
// just below a half cent goes down, a half goes up, and nothing is added to what has no fraction.
double ROUND(double value, int decimals);
// a x b rounded as ROUND rounds, worked out exactly on the decimal values of a and b, as the tax
// authority works out quantity x unit price: 7 x 0.145 gives 1.02 (the double product, 1.0149999...,
// would give 1.01).
double ROUNDPRODUCT(double a, double b, int decimals);
// value x percent / 100, exactly as ROUNDPRODUCT: a tax of its base at a rate.
double ROUNDPERCENT(double value, double percent, int decimals);
// Division where a zero divisor gives 0, as the program always relied on.
double DIVZERO(double dividend, double divisor);
// Right-aligned number of the given width and decimals; too wide gives asterisks.
std::string STR(double value, int width = 10, int decimals = 0);
// Number with a point as decimal separator and exactly that many decimals ("1234.50"), for SQL and XML.
std::string numberFixed(double value, int decimals);
// The shortest text that reads back as the same number ("12.5", "1234", "0.1"), at most 10 decimals.
std::string numberShortest(double value);
// Reads a number written with a point ("1234.56", " -0.5", "+3", "1e3") as strtod would under the
// "C" locale: leading blanks skipped, what follows the number ignored, 0 when there is none.
// *used (when given) is the count of characters read, blanks included; 0 when there was no number.
double parseNumber(std::string_view text, size_t* used = nullptr);

// For the lifetime of the object, the calling thread formats and reads numbers with a point, for
// libraries that write numbers with the C library's printf (spreadsheet files).
class ScopedCNumbers {
public:
    ScopedCNumbers();
    ~ScopedCNumbers();
    ScopedCNumbers(const ScopedCNumbers&) = delete;
    ScopedCNumbers& operator=(const ScopedCNumbers&) = delete;

private:
    locale_t numbers_ = nullptr;
    locale_t previous_ = nullptr;
};

}  // namespace velq
