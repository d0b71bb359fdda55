#pragma once
// Calendar date with an empty value, as the program's dates always had one.
#include <compare>
#include <string>

namespace velq {

class Date {
public:
    Date() = default;                               // the empty date
    Date(int year, int month, int day);             // an impossible date gives the empty date

    static Date today();
    // "dd/mm/yyyy" or "dd/mm/yy" (two-digit years: 80-99 -> 19xx, 00-79 -> 20xx); anything else: empty
    static Date fromDMY(const std::string& text);
    // "yyyymmdd" (keys, SQL); "00000000" or blanks: empty
    static Date fromYMD(const std::string& text);
    // "yyyy-mm-dd" as the database sends it; the zero date "0000-00-00" reads as empty
    static Date fromISO(const std::string& text);
    // Julian day number (days since 24 Nov 4714 BC); 0 for the empty date
    static Date fromJulian(long julian);

    bool empty() const { return y_ == 0; }
    int year() const { return y_; }
    int month() const { return m_; }
    int day() const { return d_; }
    long julian() const;
    int dow() const;                                // 1 = Sunday ... 7 = Saturday; 0 when empty

    std::string toDMY() const;                      // "dd/mm/yyyy"; blanks "  /  /    " when empty
    std::string toYMD() const;                      // "yyyymmdd"; eight blanks when empty
    std::string toISO() const;                      // "yyyy-mm-dd"; empty text when empty

    Date addDays(long days) const;
    long operator-(const Date& other) const;        // days between two dates
    Date operator+(long days) const { return addDays(days); }
    Date operator-(long days) const { return addDays(-days); }

    static bool isLeapYear(int year);
    static int daysInMonth(int year, int month);

    friend bool operator==(const Date&, const Date&) = default;
    friend std::strong_ordering operator<=>(const Date& a, const Date& b) { return a.julian() <=> b.julian(); }

    // First year of the two-digit century window (1980 by the program's environment set-up).
    static int epoch();
    static void setEpoch(int year);

private:
    int y_ = 0, m_ = 0, d_ = 0;
};

}  // namespace velq
