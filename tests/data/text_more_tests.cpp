// Further text, date and conversion functions.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "data/text_more.h"
#include "platform/settings.h"
#include "support/testenv.h"

using velq::Date;
using velq::Value;

// Defined in another source so that the ProcFile test has a real caller from a different module on
// the stack.
std::string procFileFromHelper(int level);   // procfile_helper.cpp

namespace {

class TextMoreTest : public velq::test::AppTest {};

TEST_F(TextMoreTest, Centring) {
    struct Case {
        std::string text;
        int kind;
        bool header;
        std::string want;
    };
    // The heading word, 9 characters, plus the two spaces ZTCENTER puts after it, 11 in all.
    const std::string w = "QomrelERP  ";
    // For ZTCENTER the kind sets the field: four letters get 3 spaces a side at kind 0 and 23 at
    // kind 1, making 10 and 50. Five letters at kind 2 get 47 a side, and the odd space is not
    // added. A text longer than its field comes out whole. SCENTER has no heading word, its left
    // and right margins differ, and kind 9 pads as kind 1 does.
    const Case cases[] = {
        {"ABCD", 1, true, w + std::string(23, ' ') + "ABCD" + std::string(23, ' ')},
        {"ABCD", 0, true, w + std::string(3, ' ') + "ABCD" + std::string(3, ' ')},
        {"ABCDE", 2, true, w + std::string(47, ' ') + "ABCDE" + std::string(47, ' ')},
        {std::string(60, 'x'), 0, true, w + std::string(60, 'x')},
        {"Ação", 1, true, w + std::string(23, ' ') + "Ação" + std::string(23, ' ')},   // characters, not bytes
        {"ABCD", 1, false, std::string(37, ' ') + "ABCD" + std::string(16, ' ')},
        {"ABCD", 3, false, std::string(88, ' ') + "ABCD" + std::string(67, ' ')},
        {"ABCDE", 0, false, std::string(17, ' ') + "ABCDE"},
        {"ABCD", 9, false, std::string(37, ' ') + "ABCD" + std::string(16, ' ')},
    };
    for (const auto& c : cases) EXPECT_EQ(c.header ? ZTCENTER(c.text, c.kind) : SCENTER(c.text, c.kind), c.want) << c.text << c.kind;
    // The default is kind 1: 11 for the heading word, then 23 + 4 + 23.
    EXPECT_EQ(ZTCENTER("ABCD").size(), 61u);
    // The calls above used the default word, so this one proves that the setting is read again on
    // a later call and not kept from the first.
    velq::InstallSettings::set("program/center_word", "Velquin");
    EXPECT_EQ(ZTCENTER("ABCD", 0), "Velquin  " + std::string(3, ' ') + "ABCD" + std::string(3, ' '));
}

TEST_F(TextMoreTest, FirstCharacterAndTrailingZeros) {
    // Only the first character counts, so "a-" passes while "-" fails. Plain letters, digits and
    // the space pass, accented letters do not, and an empty text passes too.
    const std::pair<const char*, bool> chars[] = {{"0x", true}, {"9", true}, {"A", true}, {"Z", true}, {"a", true},
                                                  {"z", true},  {" ", true}, {"-", false}, {"ção", false}, {"Á", false},
                                                  {"", true},   {"a-", true}, {"_", false}};
    for (auto [t, want] : chars) EXPECT_EQ(ZTVALIDACHAR(t), want) << t;

    // Zeros go only after a decimal point, and the point itself stays: 3.00 becomes "3.". The text
    // " 100 " has no point, so it is just trimmed, while the number 100.0 is written with decimals
    // first and ends as "100.". Text that is no number gives "0".
    const std::pair<Value, const char*> zeros[] = {{Value(2.5), "2.5"},       {Value(3.0), "3."},    {Value(100.0), "100."},
                                                   {Value("2.50"), "2.5"},    {Value("3.00"), "3."}, {Value(" 100 "), "100"},
                                                   {Value("1.2300"), "1.23"}, {Value("abc"), "0"},   {Value(-0.5), "-0.5"}};
    for (const auto& [v, want] : zeros) EXPECT_EQ(ZTRETIRAZEROADIREITA(v), want) << v.toString();
    EXPECT_EQ(ZTRETIRAZEROADIREITA(Value(100.0), 0), "100");   // an integer keeps its zeros
}

TEST_F(TextMoreTest, MonthsDatesAndTimes) {
    EXPECT_EQ(ZTEXTDATAENG(Date(2024, 3, 5)), "2024 March 05");
    EXPECT_EQ(ZTEXTDATAENG(Date(2024, 2, 29)), "2024 Febuary 29");
    EXPECT_EQ(ZTEXTDATAENG(Date(2024, 3, 5), 2), "March");
    // Mode 3 yields no value at all, which callers must tell apart from the four spaces an empty
    // date gives.
    EXPECT_EQ(ZTEXTDATAENG(Date(2024, 3, 5), 3), std::nullopt);
    EXPECT_EQ(ZTEXTDATAENG(Date()), "    ");

    // The text is MMYY. A month outside 1 to 12 becomes three spaces but the year stays, so the
    // width is still six. A number is not accepted in place of the text and gives six spaces.
    const std::pair<Value, const char*> months[] = {{Value("0524"), "Mai/24"}, {Value("1224"), "Dez/24"},
                                                    {Value("1324"), "   /24"}, {Value("0099"), "   /99"},
                                                    {Value(524.0), "      "}};
    for (const auto& [v, want] : months) EXPECT_EQ(MESEXT(v), want) << v.toString();

    struct MonthCheck {
        const char* text;
        bool ok;
        size_t messages;
    };
    // Month and shape are checked separately, each with its own message: 13/2024 fails on the
    // month, 05/24 on the short year, and 13/24 and the empty text on both.
    const MonthCheck checks[] = {{"05/2024", true, 0}, {"13/2024", false, 1}, {"05/24", false, 1}, {"13/24", false, 2},
                                 {"", false, 2}};
    for (const auto& c : checks) {
        // Cleared for each case, otherwise the counts would add up from one case to the next.
        notes->shown.clear();
        EXPECT_EQ(VALMES(c.text), c.ok) << c.text;
        EXPECT_EQ(notes->count("message"), c.messages) << c.text;
        if (c.messages) EXPECT_TRUE(notes->saw("  Mês informado inválido ! "));
    }

    // The number is how many leading digits belong to the hours, so "1230015" with 3 splits into
    // 123, 00 and 15. Hours are read as a number up to the first other character: "9a" gives 09
    // and "xx" gives 00. Missing seconds leave the second colon in place.
    const std::tuple<const char*, int, const char*> times[] = {{"093015", 2, "09:30:15"}, {"1230015", 3, "123:00:15"},
                                                               {"000000", 2, "00:00:00"}, {"9a3015", 2, "09:30:15"},
                                                               {"xx3015", 2, "00:30:15"}, {"0930", 2, "09:30:"}};
    for (const auto& [t, h, want] : times) EXPECT_EQ(CONVERTTOTIME(t, h), want) << t;
    EXPECT_EQ(CONVERTTOTIME(), "00:00:00");
}

TEST_F(TextMoreTest, WorkingWeeks) {
    using W = std::vector<std::tuple<Date, Date, std::string>>;
    // Turns the weeks into tuples, which can be compared and printed as a whole.
    auto rows = [](const std::vector<WorkWeek>& weeks) {
        W out;
        for (const auto& w : weeks) out.emplace_back(w.start, w.end, w.label);
        return out;
    };
    // 1 July 2024 is a Monday. After the first row each runs from Saturday to Friday, while the
    // label names only the five days up to the end: the row 6 to 12 July reads "De 08 a 12". The
    // last row runs on into August instead of stopping at the 31st.
    EXPECT_EQ(rows(ZTARRAYWEEKS(Date(2024, 7, 1), Date(2024, 7, 31))),
              (W{{Date(2024, 7, 1), Date(2024, 7, 5), "De 01 a 05"},
                 {Date(2024, 7, 6), Date(2024, 7, 12), "De 08 a 12"},
                 {Date(2024, 7, 13), Date(2024, 7, 19), "De 15 a 19"},
                 {Date(2024, 7, 20), Date(2024, 7, 26), "De 22 a 26"},
                 {Date(2024, 7, 27), Date(2024, 8, 2), "De 29 a 02"}}));
    // 1 May 2024 is a Wednesday. Here the first rows meet on a shared day, the 5th and then the
    // 11th, and from the 18th on they run Saturday to Friday.
    EXPECT_EQ(rows(ZTARRAYWEEKS(Date(2024, 5, 1), Date(2024, 5, 31))),
              (W{{Date(2024, 5, 1), Date(2024, 5, 5), "De 01 a 05"},
                 {Date(2024, 5, 5), Date(2024, 5, 11), "De 07 a 11"},
                 {Date(2024, 5, 11), Date(2024, 5, 17), "De 13 a 17"},
                 {Date(2024, 5, 18), Date(2024, 5, 24), "De 20 a 24"},
                 {Date(2024, 5, 25), Date(2024, 5, 31), "De 27 a 31"}}));
    // A period that starts and ends on the same day holds no week.
    EXPECT_TRUE(ZTARRAYWEEKS(Date(2024, 5, 1), Date(2024, 5, 1)).empty());
    EXPECT_EQ(rows(ZTARRAYWEEKSFROMMES("05/2024")), rows(ZTARRAYWEEKS(Date(2024, 5, 1), Date(2024, 5, 31))));
    // December makes the month's last day depend on the turn of the year.
    EXPECT_EQ(ZTARRAYWEEKSFROMMES("12/2025").size(), 5u);
    EXPECT_TRUE(ZTARRAYWEEKSFROMMES("13/2025").empty());
}

// The weekdays, against GNU date: no label starts on a Saturday or a Sunday, the weeks of a month
// that starts on a Monday run Saturday to Friday after the first, and every day's weekday agrees.
TEST_F(TextMoreTest, WeekdaysAgreeWithGnuDate) {
    std::vector<Date> days;
    // Five full years, 2023 to 2027, with the leap day of 2024 among them.
    for (Date d(2023, 1, 1); d < Date(2028, 1, 1); d = d + 1) days.push_back(d);
    const auto file = home_->path() / "dates.txt";
    {
        // The inner block closes the stream, so all dates are on disk before the command below
        // reads them.
        std::ofstream out(file);
        for (const auto& d : days) out << d.toISO() << "\n";
    }
    // One process handles the whole list. It prints one weekday number per line, in the order of
    // the file, which the reading loop below relies on.
    FILE* p = popen(("date -f " + file.string() + " +%u").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    // A zero status means that the command accepted every line, so the output has one number for
    // each date.
    ASSERT_EQ(pclose(p), 0);
    std::map<long, int> gnu;   // julian day -> ISO weekday (1 Monday ... 7 Sunday)
    std::istringstream in(text);
    for (const auto& d : days) {
        int w = 0;
        ASSERT_TRUE(in >> w);
        gnu[d.julian()] = w;
        // dow() counts from Sunday as 1, the ISO number from Monday as 1. Monday is 2 and maps to
        // 1; Sunday would map to 0 and has to become 7.
        EXPECT_EQ(d.dow() == 1 ? 7 : d.dow() - 1, w) << d.toISO();
    }
    int mondayMonths = 0;
    for (int y = 2023; y <= 2027; ++y)
        for (int m = 1; m <= 12; ++m) {
            const Date first(y, m, 1);
            // The period is 31 days whatever the month, so in shorter months it reaches into the
            // next one.
            const auto weeks = ZTARRAYWEEKS(first, first + 30);
            ASSERT_FALSE(weeks.empty());
            const bool monday = gnu[first.julian()] == 1;
            mondayMonths += monday;
            for (size_t i = 0; i < weeks.size(); ++i) {
                // The label starts four days before the row's end, so a row ending on Friday the
                // 12th is labelled from Monday the 8th.
                const int labelDay = gnu[(weeks[i].end - 4).julian()];
                EXPECT_LE(labelDay, 5) << weeks[i].label << " " << first.toISO();
                // The first row starts on the 1st itself, a Monday here, so the Saturday rule
                // holds only from the second row on.
                if (monday && i > 0) {
                    EXPECT_EQ(gnu[weeks[i].start.julian()], 6) << first.toISO();
                    EXPECT_EQ(gnu[weeks[i].end.julian()], 5) << first.toISO();
                }
            }
        }
    // Guards against a loop that never enters the Monday branch; May 2023 and July 2024 are two of
    // the months that do.
    EXPECT_GT(mondayMonths, 3);
}

TEST_F(TextMoreTest, LogFileBytes) {
    const auto file = (home_->path() / "trace.log").string();
    // A nil ends the row: "b" after it is not written, and the line closes right after "a" and its
    // tab.
    ZT_LOGFILE(file, {Value("a"), Value(), Value("b")}, false);
    ZT_LOGFILE(file, {Value("  lead"), Value(2.5), Value(true)}, false);
    // An empty list still writes a line end.
    ZT_LOGFILE(file, {}, false);
    ZT_LOGFILE(file, {Value("x")});
    // Binary mode keeps the CR LF pairs as they were written, so the comparison is exact.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string fixed = "a\t\r\nlead\t2.5\t.T.\t\r\n\r\n";
    ASSERT_GE(bytes.size(), fixed.size());
    EXPECT_EQ(bytes.substr(0, fixed.size()), fixed.substr(0, fixed.size()));
    const std::string stamped = bytes.substr(fixed.size());
    // "dd/mm/yyyy hh:mm:ss: x\t\r\n"
    ASSERT_EQ(stamped.size(), 25u) << stamped;
    EXPECT_EQ(stamped.substr(0, 10), Date::today().toDMY());
    EXPECT_EQ(stamped.substr(19), ": x\t\r\n");
    ZT_LOGFILE((home_->path() / "no" / "such" / "x.log").string(), {Value("a")});   // nothing, no error
}

TEST_F(TextMoreTest, NoticesAndEmptyFunctions) {
    BREAKSYS();
    ASSERT_EQ(breakSysLines().size(), 5u);
    for (const auto& l : breakSysLines()) EXPECT_EQ(l.size(), 52u);
    EXPECT_TRUE(notes->saw(" O sistema foi paralizado propositalmente por motivo\r\n de forca maior."));
    ASSERT_FALSE(notes->shown.empty());
    EXPECT_EQ(notes->shown.back().title, "ATENÇÃO");
    LEISOFT();
    ASSERT_EQ(leiSoftLines().size(), 14u);
    EXPECT_EQ(leiSoftLines()[8], std::string(69, ' '));
    EXPECT_EQ(leiSoftLines()[13], "");
    // One message from BREAKSYS and one from LEISOFT: each shows its lines in a single notice, not
    // line by line.
    EXPECT_EQ(notes->count("message"), 2u);
    // These three calls have no result to compare; the test only asks that they return normally.
    ZT_WRITETOREGWIN("Software\\Velquin", "x");
    VERIFYDATABASE();
    ZTGETDATALEITORACHEQUE();
}

// The module of the routine level + 1 steps up from ZTPROCFILE: level 0 is the caller's own, level 1
// its caller's; past the top of the stack, or below level 0, nothing.
TEST(ProcFile, NamesTheModuleOfEachStepUpTheStack) {
    struct Case {
        const char* what;
        std::string file;
        const char* expected;
    };
    // Far deeper than the real stack. Being volatile, the value is not known to the compiler, so
    // the call is made with a true run-time level.
    volatile int past = 100000;
    // The calls run while the table is built, directly in this test's body. That is why level 0
    // names this module, and why one step up from the helper leads back here.
    const Case cases[] = {
        {"level 0 from this module", ZTPROCFILE(0), "text_more_tests.cpp"},
        {"the default level", ZTPROCFILE(), "text_more_tests.cpp"},
        {"level 0 from the helper module", procFileFromHelper(0), "procfile_helper.cpp"},
        {"level 1 from the helper: its caller here", procFileFromHelper(1), "text_more_tests.cpp"},
        {"past the top of the stack", ZTPROCFILE(past), ""},
        {"a negative level", ZTPROCFILE(-1), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.file, c.expected) << c.what;
}

}  // namespace
