#include "platform/numbers.h"

#include <cmath>
#include <cstdio>

namespace velq {

double ROUND(double value, int decimals) {
    if (!std::isfinite(value)) return 0.0;
    double p = std::pow(10.0, decimals);
    double x = value * p;
    // Binary fractions such as 2.675 sit just below the half: nudge by a few units in the last place.
    double nudge = std::fabs(x) * 1e-13 + 1e-9;
    double r = std::round(x + std::copysign(nudge, x));
    double out = r / p;
    return out == 0.0 ? 0.0 : out;
}

double DIVZERO(double dividend, double divisor) { return divisor == 0.0 ? 0.0 : dividend / divisor; }

std::string numberFixed(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, ROUND(value, decimals));
    std::string s = buf;
    if (s.rfind("-", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.00"
    return s;
}

std::string STR(double value, int width, int decimals) {
    std::string s = numberFixed(value, decimals);
    if (static_cast<int>(s.size()) > width) return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

}  // namespace velq
