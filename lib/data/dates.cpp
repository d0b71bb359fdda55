// Date and time functions of the text library (declared in data/text.h).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "data/sistema.h"
#include "data/text.h"
#include "platform/utf8.h"

using velq::Date;
using velq::Value;
namespace utf8 = velq::utf8;

namespace {

// Pads to at least two digits but never cuts: 5 gives "05", while 123 stays "123". Callers that
// want a two-digit year reduce it with % 100 first.
std::string two(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}
std::string four(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d", n);
    return b;
}

// The date held by oSistema wins over the clock, so functions that fall back to this one can give
// a day other than today. The null test lets them work before oSistema is set.
Date workingDate() {
    if (oSistema && !oSistema->dDataSys_.empty()) return oSistema->dDataSys_;
    return Date::today();
}

std::string timeNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[16];
    std::strftime(b, sizeof b, "%H:%M:%S", &tm);
    return b;
}

// Accepts digits only; a sign, blank, separator or empty text gives -1. Callers can therefore test
// for a negative result, since no accepted text produces one.
int toInt(const std::string& s) {
    int n = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        n = n * 10 + (c - '0');
    }
    return s.empty() ? -1 : n;
}

// The local time of a file's last change; false when it cannot be read.
bool fileTime(const std::string& name, std::tm& out) {
    // The word struct is needed here because stat also names the function called on the next line.
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return false;
    std::time_t t = st.st_mtime;
    localtime_r(&t, &out);
    return true;
}

}  // namespace

const std::string& ZTMONTHNAME(int month) {
    static const std::string names[13] = {"",      "Janeiro", "Fevereiro", "Marco",    "Abril",   "Maio",    "Junho",
                                          "Julho", "Agosto",  "Setembro",  "Outubro", "Novembro", "Dezembro"};
    // Slot 0 holds the empty name, so a month outside 1 to 12, including the -1 of toInt, gives ""
    // instead of reading past the array. The array is static, which keeps the returned reference
    // valid.
    return names[month >= 1 && month <= 12 ? month : 0];
}

std::string ZTEXTDATA(const Value& value, int format) {
    if (!value.isDate() || value.date().empty()) return "    ";
    Date d = value.date();
    const std::string& month = ZTMONTHNAME(d.month());
    switch (format) {
        case 2: return month;
        case 3: return month + "/" + four(d.year());
        // Fixed columns: day, five blanks, month padded to 10, three blanks, year. The padding
        // goes through utf8 because "Março" takes more bytes than it has letters.
        case 4: return two(d.day()) + std::string(5, ' ') + utf8::padRight(month, 10) + std::string(3, ' ') + four(d.year());
        default: return two(d.day()) + " de " + month + " de " + four(d.year());
    }
}

std::string ZTEXTENSOMESANO(const Value& monthYear) {
    if (!monthYear.isText() || utf8::trim(monthYear.text()).empty()) return " ";
    const std::string& s = monthYear.text();
    // "03/2024" gives "Março/2024": the first two characters choose the name, and the five from
    // position 2 bring the slash and the year. If those two are not both digits, the name part is
    // empty.
    return ZTMONTHNAME(toInt(s.substr(0, 2))) + utf8::substr(s, 2, 5);
}

// Turns "03/2024" into "2024/03", a form that sorts by time as text; ZTSTRTOMES turns it back.
std::string ZTMESTOSTR(const std::string& s) { return utf8::substr(s, 3, 4) + "/" + utf8::substr(s, 0, 2); }
std::string ZTSTRTOMES(const std::string& s) { return utf8::substr(s, 5, 2) + "/" + utf8::substr(s, 0, 4); }

std::string ZTFORMATDATE(const Value& value) {
    if (value.isDate()) return value.date().toDMY();
    // Only the first ten characters are read, so a time after the date is ignored. Text that is
    // shorter or gives no date yields an empty string.
    if (value.isText() && value.text().size() >= 10) {
        Date d = Date::fromISO(value.text().substr(0, 10));
        if (!d.empty()) return d.toDMY();
    }
    return {};
}

Date ZTDATEFORMAT(const Value& value, bool dayFirst) {
    if (value.isDate()) return value.date();
    if (!value.isText()) return {};
    const std::string& s = value.text();
    if (dayFirst) {
        if (s.size() < 8) return {};
        // Day-first text has no separators: "15032024" is cut into 15, 03 and 2024. With
        // "15/03/2024" the month piece is "/0", toInt gives -1 and the result is an empty date.
        int d = toInt(s.substr(0, 2)), m = toInt(s.substr(2, 2)), y = toInt(s.substr(4, 4));
        return d < 0 || m < 0 || y < 0 ? Date() : Date(y, m, d);
    }
    return s.size() >= 10 ? Date::fromISO(s.substr(0, 10)) : Date();
}

std::string ZTCONVERTUTCDATATIME(const std::string& text) {
    if (text.size() < 10) return {};
    // Only rearranges the pieces: "2024-03-15T10:20:30Z" gives "15/03/2024 10:20:30". The hour is
    // kept as written, and position 10, the separator, is skipped whatever it holds.
    return text.substr(8, 2) + "/" + text.substr(5, 2) + "/" + text.substr(0, 4) + " " + utf8::substr(text, 11, 8);
}

std::string ZTDTOSTIME(const Date& date, const std::string& time, bool withT) {
    // Date and time fall back separately: an empty date takes the working date, an empty time the
    // machine's clock.
    Date d = date.empty() ? workingDate() : date;
    return d.toISO() + (withT ? "T" : " ") + (time.empty() ? timeNow() : time);
}

std::string ZTDTOS(const Date& date) { return date.toISO(); }
std::string ZTDTOSFORMAT(const Date& date) { return (date.empty() ? workingDate() : date).toISO(); }

std::string ZTDATENOBARS(const Date& date) {
    // Falls back to the calendar day, not to the working date that ZTDTOSFORMAT uses. The result,
    // such as "15032024", is the form ZTDATEFORMAT reads with dayFirst.
    Date d = date.empty() ? Date::today() : date;
    return two(d.day()) + two(d.month()) + four(d.year());
}

std::string ZTDATENOBARSSHORT(const Date& date) {
    Date d = date.empty() ? Date::today() : date;
    return two(d.day()) + two(d.month()) + two(d.year() % 100);
}

std::string ZTDATESHORT(const Date& d) {
    if (d.empty()) return "  /  /  ";
    return two(d.day()) + "/" + two(d.month()) + "/" + two(d.year() % 100);
}

Date PRIDIAMES(const Date& d) { return d.empty() ? d : Date(d.year(), d.month(), 1); }
Date ULTDIAMES(const Date& d) { return d.empty() ? d : Date(d.year(), d.month(), Date::daysInMonth(d.year(), d.month())); }

Date ZTADDMONTH(const Date& date, long months) {
    if (date.empty()) return date;
    // Counts months from year 0 with January as 0, so the year carry falls out of one division.
    // For 31/01/2024 plus 1 the total is 24289, giving year 2024 and month 2.
    long total = static_cast<long>(date.year()) * 12 + (date.month() - 1) + months;
    int year = static_cast<int>(total / 12), month = static_cast<int>(total % 12) + 1;
    if (month <= 0) {  // floor for negative totals
        month += 12;
        --year;
    }
    // Keeps the day inside the target month: 31 January 2024 plus one month becomes 29 February.
    // The cut is not undone by adding the months back.
    int day = std::min(date.day(), Date::daysInMonth(year, month));
    return Date(year, month, day);
}

Date ZTADDMONTH(const Value& first, long months) {
    if (first.isDate()) return ZTADDMONTH(first.date(), months);
    if (first.isNumber()) return ZTADDMONTH(Date::today(), static_cast<long>(first.number()));
    return {};
}

std::vector<MonthRow> GETMATANUAL(const std::string& year) {
    std::vector<MonthRow> out;
    int y = toInt(utf8::trim(year));
    // Covers both zero and the -1 that toInt gives for empty or non-digit text; the list is then
    // empty.
    if (y <= 0) return out;
    for (int m = 1; m <= 12; ++m) {
        Date first(y, m, 1);
        out.push_back({ZTMONTHNAME(m), first, ULTDIAMES(first)});
    }
    return out;
}

Date ZTEASTER(int year) {
    // Anonymous Gregorian algorithm (Meeus/Jones/Butcher).
    int a = year % 19, b = year / 100, c = year % 100, d = b / 4, e = b % 4;
    // h places the Easter full moon and l the days on to Sunday. For 2024, a = 10, b = 20 and c =
    // 24 lead to h = 4 and l = 5.
    int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    int m = (a + 11 * h + 22 * l) / 451;
    // 114 is 3 * 31 + 21, so h + l = 0 means 22 March and larger sums run on into April. For 2024,
    // m is 0 and the sum 123 gives month 3, day 31.
    int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    return Date(year, month, day);
}

bool ISFERIADO(const Date& date) {
    if (date.empty()) return false;
    // Pairs of month and day, in that order.
    static const int fixed[][2] = {{1, 1}, {4, 21}, {5, 1}, {9, 7}, {10, 12}, {11, 2}, {11, 15}, {12, 25}};
    for (const auto& f : fixed)
        if (date.month() == f[0] && date.day() == f[1]) return true;
    Date easter = ZTEASTER(date.year());
    long offset = date - easter;
    // Days from Easter Sunday: 0 is Easter itself, -2 Good Friday, -47 Carnival Tuesday and 60
    // Corpus Christi. With Easter on 31 March 2024 they fall on 31 March, 29 March, 13 February
    // and 30 May.
    return offset == 0 || offset == -2 || offset == -47 || offset == 60;
}

// dow() counts from Sunday as 1 to Saturday as 7.
bool ISDIAFIMSEMANA(const Date& date) { return date.dow() == 1 || date.dow() == 7; }
bool DIAUTIL(const Date& date) { return !date.empty() && !ISDIAFIMSEMANA(date) && !ISFERIADO(date); }

long CONTAFERIADOSMES(const Date& date) {
    if (date.empty()) return 0;
    long n = 0;
    // Holidays on a Sunday are left out, so Easter never counts; those on a Saturday do count.
    for (Date d = PRIDIAMES(date), last = ULTDIAMES(date); d <= last; d = d + 1)
        if (ISFERIADO(d) && d.dow() != 1) ++n;
    return n;
}

long ZTTIMETOSEC(const std::string& time) {
    size_t c1 = time.find(':');
    std::string h = time.substr(0, c1);
    std::string m = c1 == std::string::npos ? std::string() : time.substr(c1 + 1, 2);
    // The seconds are looked for at a fixed place, which relies on two-digit minutes; the hours
    // may have any length. "01:02:03" gives 3723, "1:30" gives 5400, and text without a colon is
    // read as hours alone.
    std::string s = c1 == std::string::npos || c1 + 4 > time.size() ? std::string() : time.substr(c1 + 4, 2);
    auto num = [](const std::string& t) { return std::atol(utf8::trim(t).c_str()); };
    return num(h) * 3600 + num(m) * 60 + num(s);
}

std::string ZTSECTOTIME(long seconds, bool colons, int hourDigits) {
    if (seconds < 0) seconds = 0;
    // Hours do not wrap at 24: 90000 seconds give "25:00:00" with colons and two hour digits.
    // hourDigits is a minimum width, so longer hours are not cut.
    long h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
    std::string hh = std::to_string(h);
    if (static_cast<int>(hh.size()) < hourDigits) hh.insert(0, static_cast<size_t>(hourDigits) - hh.size(), '0');
    std::string sep = colons ? ":" : "";
    return hh + sep + two(static_cast<int>(m)) + sep + two(static_cast<int>(s));
}

Date ZTFILEDATE(const std::string& fileName) {
    std::tm tm{};
    if (!fileTime(fileName, tm)) return {};
    // tm counts years from 1900 and months from 0.
    return Date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string ZTFILETIME(const std::string& fileName) {
    std::tm tm{};
    if (!fileTime(fileName, tm)) return {};
    return two(tm.tm_hour) + ":" + two(tm.tm_min) + ":" + two(tm.tm_sec);
}
