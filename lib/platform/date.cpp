/*
 * Holds a calendar date as year, month and day, and converts it to and from text and Julian day
 * numbers. The parsers and fromJulian end in the checking constructor, so an impossible date comes
 * out empty instead of throwing. Day arithmetic and the weekday go through julian(), with
 * fromJulian() as the way back. The one shared state is the epoch year, which only the reading of
 * two-digit years uses.
 */
#include "platform/date.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/text_helpers.h"

namespace velq {

namespace {
int gEpoch = 1980;

bool allDigits(const std::string& s, size_t from, size_t len) {
    return from + len <= s.size() && utf8::allDigits(std::string_view(s).substr(from, len));
}
// std::stoi throws on text without digits, so callers test the same range with allDigits first.
int num(const std::string& s, size_t from, size_t len) { return std::stoi(s.substr(from, len)); }
}  // namespace

int Date::epoch() { return gEpoch; }
void Date::setEpoch(int year) { gEpoch = year; }

bool Date::isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int Date::daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

Date::Date(int year, int month, int day) {
    // The fields are set together or stay 0; empty() looks at the year alone and relies on that.
    if (year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month)) {
        y_ = year;
        m_ = month;
        d_ = day;
    }
}

Date Date::today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return Date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

Date Date::fromDMY(const std::string& text) {
    // dd/mm/yyyy or dd/mm/yy; other separators ('-', '.') are accepted as well
    if (text.size() < 8) return {};
    // Positions 2 and 5 are skipped unread, which is why the separator does not matter.
    if (!allDigits(text, 0, 2) || !allDigits(text, 3, 2)) return {};
    int d = num(text, 0, 2), m = num(text, 3, 2);
    std::string rest = text.substr(6);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    int y;
    if (rest.size() == 4 && allDigits(rest, 0, 4)) {
        y = num(rest, 0, 4);
    } else if (rest.size() == 2 && allDigits(rest, 0, 2)) {
        int yy = num(rest, 0, 2);
        // With epoch 1980 the century is 1900: 85 gives 1985, while 79 gives 1979, below the
        // epoch, and becomes 2079.
        int century = gEpoch / 100 * 100;
        y = century + yy;
        if (y < gEpoch) y += 100;
    } else {
        return {};
    }
    return Date(y, m, d);
}

Date Date::fromYMD(const std::string& text) {
    if (text.size() < 8 || !allDigits(text, 0, 8)) return {};
    return Date(num(text, 0, 4), num(text, 4, 2), num(text, 6, 2));
}

Date Date::fromISO(const std::string& text) {
    // Characters after the tenth are ignored, so a time following the date is dropped.
    if (text.size() < 10 || !allDigits(text, 0, 4) || !allDigits(text, 5, 2) || !allDigits(text, 8, 2)) return {};
    return Date(num(text, 0, 4), num(text, 5, 2), num(text, 8, 2));
}

long Date::julian() const {
    if (empty()) return 0;
    // Fliegel & Van Flandern
    long a = (14 - m_) / 12;
    // Years are counted from March, so the leap day falls at the end: January and February become
    // months 10 and 11 of the year before. For 2000-01-01, a is 1, y is 6799, m is 10 and the
    // result is 2451545.
    long y = y_ + 4800 - a;
    long m = m_ + 12 * a - 3;
    return d_ + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

Date Date::fromJulian(long j) {
    if (j <= 0) return {};
    long a = j + 32044;
    long b = (4 * a + 3) / 146097;
    long c = a - 146097 * b / 4;
    long d = (4 * c + 3) / 1461;
    long e = c - 1461 * d / 4;
    long m = (5 * e + 2) / 153;
    int day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    // m / 10 is 1 only for January and February, which brings them back to months 1 and 2 and
    // moves the year on by one.
    int month = static_cast<int>(m + 3 - 12 * (m / 10));
    int year = static_cast<int>(100 * b + d - 4800 + m / 10);
    return Date(year, month, day);
}

int Date::dow() const {
    if (empty()) return 0;
    // For 2000-01-01, 2451546 % 7 is 6, plus 1 gives 7, a Saturday.
    return static_cast<int>((julian() + 1) % 7) + 1;
}

std::string Date::toDMY() const {
    if (empty()) return "  /  /    ";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d_, m_, y_);
    return buf;
}

std::string Date::toYMD() const {
    if (empty()) return "        ";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y_, m_, d_);
    return buf;
}

std::string Date::toISO() const {
    if (empty()) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y_, m_, d_);
    return buf;
}

Date Date::addDays(long days) const {
    if (empty()) return {};
    // A result outside years 1 to 9999 is refused by the constructor and comes back empty.
    return fromJulian(julian() + days);
}

long Date::operator-(const Date& other) const {
    // 0 therefore means either equal dates or a missing one; callers that care must test empty()
    // first.
    if (empty() || other.empty()) return 0;
    return julian() - other.julian();
}

}  // namespace velq
