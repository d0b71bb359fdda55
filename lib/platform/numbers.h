#pragma once
// Rounding, division and number-to-text helpers shared by every layer.
#include <string>

namespace velq {

// Rounds half away from zero on the given decimal digits (2.675 -> 2.68), as amounts are written.
double ROUND(double value, int decimals);
// Division where a zero divisor gives 0, as the program always relied on.
double DIVZERO(double dividend, double divisor);
// Right-aligned number of the given width and decimals; too wide gives asterisks.
std::string STR(double value, int width = 10, int decimals = 0);
// Number with a point as decimal separator and exactly that many decimals ("1234.50"), for SQL and XML.
std::string numberFixed(double value, int decimals);

}  // namespace velq
