/*
 * Formats text, dates, times and working weeks for screens and reports, shows notices, writes log
 * lines and finds the source file of a calling routine. Most functions depend only on their
 * arguments; the centring word comes from the installation settings, and messages go through the
 * notifier. Lengths used for centring count UTF-8 characters, while the fixed positions in month
 * and time texts are bytes. The stack lookup shares one reader, created on first use and kept for
 * the whole run.
 */
#include "data/text_more.h"

#include <backtrace.h>

#include <charconv>
#include <filesystem>

#include "data/sql.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/utf8.h"

using velq::Date;
using velq::Value;
namespace utf8 = velq::utf8;

namespace {

// A count below 1 gives an empty text. This matters because the pads go negative for long texts,
// and a negative value must not reach the size_t conversion.
std::string blanks(double n) { return n < 1 ? std::string() : std::string(static_cast<size_t>(n), ' '); }

double widthOf(int kind, const double (&widths)[4]) { return kind >= 0 && kind <= 3 ? widths[kind] : widths[1]; }

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void notice(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    velq::notifier().message(text, "ATENÇÃO");
}

// The leading number of a text as it was written ("2.50" of "2.50 kg"); empty when none.
std::string leadingNumber(const std::string& s) {
    // The fixed format stops before an exponent, so "2e3" yields "2". On failure the empty result
    // lets the caller choose its own default.
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::fixed);
    if (r.ec != std::errc()) return {};
    return s.substr(0, static_cast<size_t>(r.ptr - s.data()));
}

}  // namespace

std::string ZTCENTER(const std::string& text, int kind) {
    static const double widths[4] = {40, 80, 130, 180};
    const std::string word = velq::InstallSettings::get("program/center_word", "QomrelERP");
    // The cast to long drops the fraction before the blanks are made. For kind 1 and a
    // 10-character text, 80 / 2 - 10 / 2 - 15 gives 20 blanks on each side; the centring word is
    // not part of this sum.
    const double pad = static_cast<double>(static_cast<long>(widthOf(kind, widths) / 2 - static_cast<double>(utf8::length(text)) / 2 - 15));
    return word + "  " + blanks(pad) + text + blanks(pad);
}

std::string SCENTER(const std::string& text, int kind) {
    static const double widths[4] = {39, 78, 127, 180};
    const double half = widthOf(kind, widths) / 2 - static_cast<double>(utf8::length(text)) / 2;
    // The right pad is 21 columns shorter than the left one. For kind 1 and 10 characters, half is
    // 39 - 5 = 34, so 34 blanks go before the text and 13 after it.
    return blanks(static_cast<double>(static_cast<long>(half))) + text + blanks(static_cast<double>(static_cast<long>(half - 21)));
}

bool ZTVALIDACHAR(const std::string& text) {
    if (text.empty()) return true;
    // Only the first byte is tested, so an accented letter, whose UTF-8 lead byte lies outside
    // these ranges, gives false.
    const char c = text[0];
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string ZTRETIRAZEROADIREITA(const Value& value, int decimals) {
    std::string s;
    if (value.isText()) {
        // Keeping the digits as written avoids a round trip through double: "2.50 kg" becomes
        // "2.50" and later "2.5". A text with no leading number counts as "0".
        s = leadingNumber(utf8::trim(value.text()));
        if (s.empty()) s = "0";
    } else {
        s = velq::numberFixed(value.number(), std::max(decimals, 0));
    }
    // only the zeros of the decimals go: an integer keeps its own
    if (s.find('.') != std::string::npos)
        while (!s.empty() && s.back() == '0') s.pop_back();
    return utf8::trim(s);
}

std::optional<std::string> ZTEXTDATAENG(const Date& date, int format) {
    static const char* months[12] = {"January", "Febuary", "March",     "April",   "May",      "June",
                                     "July",    "August",  "September", "October", "November", "December"};
    // The empty date must leave here, before its month is used as an index into the table.
    if (date.empty()) return std::string(4, ' ');
    const std::string month = months[date.month() - 1];
    if (format == 1) return std::to_string(date.year()) + " " + month + " " + twoDigits(date.day());
    if (format == 2) return month;
    return std::nullopt;
}

std::string MESEXT(const Value& monthYear) {
    static const char* abbr[12] = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
    if (!monthYear.isText()) return std::string(6, ' ');
    const std::string& t = monthYear.text();
    int m = 0;
    // The month is read from the first two bytes and the year from the next two, with no separator
    // expected: "0524" gives "Mai/24". When no number can be read, m stays 0 and the month becomes
    // blanks.
    const std::string mm = t.substr(0, std::min<size_t>(2, t.size()));
    std::from_chars(mm.data(), mm.data() + mm.size(), m);
    const std::string yy = t.size() > 2 ? t.substr(2, 2) : std::string();
    return (m >= 1 && m <= 12 ? std::string(abbr[m - 1]) : std::string(3, ' ')) + "/" + yy;
}

bool VALMES(const std::string& monthYear) {
    bool ok = true;
    int m = 0;
    const std::string mm = monthYear.substr(0, std::min<size_t>(2, monthYear.size()));
    std::from_chars(mm.data(), mm.data() + mm.size(), m);
    if (m < 1 || m > 12) {
        velq::notifier().message("  Mês informado inválido ! ", "ATENÇÃO");
        ok = false;
    }
    // Runs even when the month check has failed, so "13/24" shows the message twice: month 13 is
    // out of range and the text has 5 characters instead of 7.
    if (utf8::length(utf8::trim(monthYear)) < 7) {
        velq::notifier().message("  Mês informado inválido ! ", "ATENÇÃO");
        ok = false;
    }
    return ok;
}

std::string CONVERTTOTIME(const std::string& time, int hourDigits) {
    const size_t h = static_cast<size_t>(std::max(hourDigits, 0));
    // Cuts one piece and pads it back to the length it was cut with, so " 9" becomes "09" and "ab"
    // becomes "00". A piece past the end stays empty: "12" gives "12::". With one hour digit,
    // "93000" gives "9:30:00".
    auto piece = [&](size_t at, size_t len) {
        const std::string p = at < time.size() ? time.substr(at, len) : std::string();
        if (p.empty()) return p;
        long n = 0;
        const std::string digits = utf8::trim(p);
        std::from_chars(digits.data(), digits.data() + digits.size(), n);
        std::string out = std::to_string(n < 0 ? 0 : n);
        if (out.size() < p.size()) out = std::string(p.size() - out.size(), '0') + out;
        return out;
    };
    return piece(0, h) + ":" + piece(h, 2) + ":" + piece(h + 2, 2);
}

std::vector<WorkWeek> ZTARRAYWEEKS(const Date& start, const Date& end) {
    std::vector<WorkWeek> out;
    if (start.empty() || end.empty()) return out;
    Date d = start;
    while (d < end) {
        // Days 7 and 1 are the weekend, stepped over one at a time until a working day opens the
        // next week.
        if (d.dow() == 7 || d.dow() == 1) {
            d = d + 1;
            continue;
        }
        const Date last = d + 4;
        // After the first row, the stored start is moved back two days to take in the weekend,
        // while the label keeps the working day. From Monday the 1st, the first row runs 1 to 5; d
        // + 6 is Sunday the 7th, which is skipped, so the second row runs 6 to 12 with the label
        // "De 08 a 12".
        out.push_back({out.empty() ? d : d - 2, last, "De " + twoDigits(d.day()) + " a " + twoDigits(last.day())});
        d = d + 6;
    }
    return out;
}

std::vector<WorkWeek> ZTARRAYWEEKSFROMMES(const std::string& monthYear) {
    const Date first = Date::fromDMY("01/" + utf8::trim(monthYear));
    if (first.empty()) return {};
    // December rolls over to January of the next year; one day before this date is the month's
    // last day, whatever its length.
    const Date next = Date(first.month() == 12 ? first.year() + 1 : first.year(), first.month() == 12 ? 1 : first.month() + 1, 1);
    return ZTARRAYWEEKS(first, next - 1);
}

const std::vector<std::string>& breakSysLines() {
    static const std::vector<std::string> lines = {
        " O sistema foi paralizado propositalmente por motivo",
        " de forca maior.                                    ",
        " Pedimos desculpas pelo transtorno e informamos  que",
        " o mesmo nao funcionara por prazo indeterminado.    ",
        " O sistema sera finalizado agora...                 ",
    };
    return lines;
}

const std::vector<std::string>& leiSoftLines() {
    static const std::vector<std::string> lines = [] {
        // Built once, on the first call: 13 lines of 69 blanks and a final empty line, which makes
        // the joined notice end with CR LF.
        std::vector<std::string> l(13, std::string(69, ' '));
        l.emplace_back();
        return l;
    }();
    return lines;
}

void BREAKSYS() { notice(breakSysLines()); }
void LEISOFT() { notice(leiSoftLines()); }

void ZT_LOGFILE(const std::string& file, const std::vector<Value>& values, bool timeStamp) {
    if (file.empty()) return;
    ztAppendLogLine(file, values, {timeStamp, true, true});
}

namespace {

backtrace_state* callStackReader() {
    // one reader for the whole run; it reads the program's debugging information once, when first used
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, nullptr, nullptr);
    return state;
}

// Carries the request into the stack callback and the answer back, through the untyped data
// pointer that backtrace_full hands on.
struct StackWalk {
    int wanted = 0;   // the step whose file is asked for; 0 is ZTPROCFILE
    int step = 0;
    std::string file;
};

int onStackStep(void* data, uintptr_t, const char* file, int, const char*) {
    auto* walk = static_cast<StackWalk*>(data);
    // Returning 0 continues the walk. With wanted at 1, step 0 is passed over and step 1 is
    // recorded.
    if (walk->step++ < walk->wanted) return 0;
    if (file) walk->file = std::filesystem::path(file).filename().string();
    return 1;   // found: the walk stops here
}

// Errors are dropped, so a failed lookup shows only as an empty file name.
void onStackError(void*, const char*, int) {}

}  // namespace

// Kept out of line so that it has its own stack frame, which the step count relies on.
__attribute__((noinline)) std::string ZTPROCFILE(int level) {
    if (level < 0) return {};
    backtrace_state* state = callStackReader();
    if (!state) return {};
    StackWalk walk;
    // The walk starts at this routine with nothing skipped, hence the extra step: level 0 looks
    // for step 1, the caller.
    walk.wanted = level + 1;
    backtrace_full(state, 0, onStackStep, onStackError, &walk);
    return walk.file;
}
void ZT_WRITETOREGWIN(const std::string&, const std::string&) {}
void VERIFYDATABASE() {}
void ZTGETDATALEITORACHEQUE() {}
