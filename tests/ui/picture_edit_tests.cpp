// The editing buffer of entry fields: picture x typed keys -> buffer and value.
#include <clocale>
#include <locale>
#include <string>

#include <gtest/gtest.h>

#include "platform/picture.h"

namespace velq {
namespace {

// Keys: printable characters are typed; '<' is Backspace, '>' Right, '^' Home, '$' End, '~' Delete, '|' Insert.
void press(EditBuffer& b, const std::u32string& keys) {
    // The answer of type() is thrown away, so a refused key does not stop the run: U"1a5" on a
    // date drops the a and goes on to "15/  /    ". A test that needs the answer calls type()
    // itself. The six command characters cannot be typed as text through this helper.
    for (char32_t k : keys) {
        switch (k) {
            case U'<': b.backspace(); break;
            case U'>': b.right(); break;
            case U'^': b.home(); break;
            case U'$': b.end(); break;
            case U'~': b.deleteChar(); break;
            // A toggle, so a second '|' returns to overwriting, which is how a new buffer starts:
            // without it "ab" over "ANTIGO" gives "ABTIGO". With U">|X" the caret passes the A of
            // "ABC   ", and X then pushes B and C to the right.
            case U'|': b.insertMode = !b.insertMode; break;
            default: b.type(k); break;
        }
    }
}

// One editing session: a start value and picture, the keys, and both results. Text and value are
// kept apart because they can differ: a CNPJ shows its punctuation under @R while the value holds
// the 14 digits alone.
struct Case {
    const char* name;
    Value start;
    const char* picture;
    std::u32string keys;
    // Null where the shown text is left unchecked, as in the row of 100 characters, where the
    // field scrolls over a longer value.
    const char* buffer;   // what the field shows while editing
    // Text values keep their full length: "ab" typed into a field of six comes back as "AB    ",
    // trailing blanks included.
    Value value;          // what it hands back
};

TEST(EditBuffer, PicturesTypedKeysBufferAndValue) {
    // Amount rows end in one of two layouts. Typing the comma moves the integer digits up against
    // it: "1234,5" in seven integer places and two decimals gives "   1234,50", ten characters.
    // Without a comma the digits stay at the left, "1234   ,00", and the value must still be 1234.
    // Erasing leaves gaps too: " 12" less its last digit is " 1 ", worth 1.
    const Case cases[] = {
        {"upper text", Value(std::string(6, ' ')), "@K!", U"joão", "JOÃO  ", Value("JOÃO  ")},
        {"@K clears the old text", Value("ANTIGO"), "@K!", U"ab", "AB    ", Value("AB    ")},
        {"without @K the old text is overwritten", Value("ANTIGO"), "@!", U"ab", "ABTIGO", Value("ABTIGO")},
        {"insert mode shifts", Value("ABC   "), "@!", U">|X", "AXBC  ", Value("AXBC  ")},
        {"backspace shifts left", Value("ABCD  "), "", U">>><", "ABD   ", Value("ABD   ")},
        {"delete shifts left", Value("ABCD  "), "", U"~", "BCD   ", Value("BCD   ")},
        {"date", Value(Date()), "@K 99/99/9999", U"15032024", "15/03/2024", Value(Date(2024, 3, 15))},
        {"date refuses letters", Value(Date()), "@K 99/99/9999", U"1a5", "15/  /    ", Value(Date())},
        {"two-digit year", Value(Date()), "@K 99/99/9999", U"150324", "15/03/24  ", Value(Date(2024, 3, 15))},
        {"@E amount", Value(0.0), "@E 9,999,999.99", U"1234,5", "   1234,50", Value(1234.5)},
        {"@E amount without decimals typed", Value(0.0), "@E 9,999,999.99", U"1234", "1234   ,00", Value(1234.0)},
        {"rate", Value(12.5), "@E 999.99", U"7,25", "  7,25", Value(7.25)},
        {"negative", Value(0.0), "@E 999.99", U"-5,5", " -5,50", Value(-5.5)},
        {"first key clears a number", Value(99.0), "999", U"4", "4  ", Value(4.0)},
        {"a count erased from its end and typed again", Value(1.0), "@E 999", U"$<<<3", "3  ", Value(3.0)},
        {"the last digit of a count erased", Value(12.0), "@E 999", U"$<", " 1 ", Value(1.0)},
        {"an amount erased from its end", Value(12.5), "@E 999.99", U"$<<<<<<7", "7  ,  ", Value(7.0)},
        {"a date erased from its end", Value(Date(2024, 3, 15)), "@K 99/99/9999", U"$<<<<2025", "15/03/2025",
         Value(Date(2025, 3, 15))},
        {"End then a digit: the field is full", Value(1.0), "@E 999", U"$3", "  1", Value(1.0)},
        {"CNPJ with @R", Value(std::string(14, ' ')), "@KR 99.999.999/9999-99", U"11222333000181", "11.222.333/0001-81",
         Value("11222333000181")},
        {"CNPJ refuses letters", Value(std::string(14, ' ')), "@KR 99.999.999/9999-99", U"1x1", "11.   .   /    -  ",
         Value("11            ")},
        {"CPF", Value(std::string(11, ' ')), "@KR 999.999.999-99", U"12345678909", "123.456.789-09", Value("12345678909")},
        {"telephone", Value(std::string(11, ' ')), "@KR (99)99999-9999", U"11987654321", "(11)98765-4321", Value("11987654321")},
        {"postal code", Value(std::string(8, ' ')), "@KR 99999-999", U"01310100", "01310-100", Value("01310100")},
        {"code", Value(std::string(6, ' ')), "@K 999999", U"42", "42    ", Value("42    ")},
        {"long text shown scrolling", Value(std::string(100, ' ')), "@K!S80", U"rua a", nullptr,
         Value("RUA A" + std::string(95, ' '))},
    };
    for (const auto& c : cases) {
        // A new buffer for each row, so the caret, the insert mode and the changed mark do not
        // carry over.
        EditBuffer b(c.start, c.picture);
        // Comes before the keys because the expected texts are in the editing form, which has no
        // thousands points.
        b.setEditing(true);
        press(b, c.keys);
        if (c.buffer) EXPECT_EQ(b.text(), c.buffer) << c.name;
        EXPECT_EQ(b.value(), c.value) << c.name << ": " << b.value().toString();
    }
}

// Caret positions count the characters of the shown text, literals included: "99999-999" has nine
// for a value of eight.
TEST(EditBuffer, CaretSkipsLiteralsAndStopsAtTheEnd) {
    EditBuffer b(Value(std::string(8, ' ')), "@KR 99999-999");
    EXPECT_EQ(b.pos(), 0u);
    // Five digits fill positions 0 to 4 and the dash holds 5, so the caret lands on 6 at once
    // instead of waiting for the sixth digit.
    press(b, U"12345");
    EXPECT_EQ(b.pos(), 6u);  // over the dash
    // The last three digits fill 6 to 8 and leave the caret at 9, one past the last character.
    press(b, U"678");
    EXPECT_EQ(b.pos(), b.length());
    EXPECT_FALSE(b.type(U'9'));  // a full field refuses more
    // Still true after the refused 9: the mark tells that something was typed, not that the last
    // key was taken.
    EXPECT_TRUE(b.changed());
}

// badDate() is what separates a field left blank from one filled with a day that does not exist.
// The value is an empty date in the second case too, so a caller that looks at the value alone
// cannot tell the user what is wrong.
TEST(EditBuffer, BadDatesAndTheEmptyDate) {
    EditBuffer empty(Value(Date()), "");
    EXPECT_FALSE(empty.badDate());
    EditBuffer april(Value(Date()), "");
    // April has 30 days, so the text is complete and yet names no date.
    press(april, U"31042024");
    EXPECT_TRUE(april.badDate());
    EXPECT_TRUE(april.value().date().empty());
}

// Entering the edit drops the two thousands points, 12 characters to 10, and leaving it puts them
// back. No key is typed, so this is a change of text alone.
TEST(EditBuffer, NumbersLoseThousandsWhileEditing) {
    EditBuffer b(Value(1234567.8), "@E 9,999,999.99");
    EXPECT_EQ(b.text(), "1.234.567,80");
    b.setEditing(true);
    EXPECT_EQ(b.text(), "1234567,80");
    b.setEditing(false);
    EXPECT_EQ(b.text(), "1.234.567,80");
}

TEST(EditBuffer, PasteIsTrimmedAndLaidInFromTheCaret) {
    EditBuffer b(Value(std::string(14, ' ')), "@KR 99.999.999/9999-99");
    // The outer blanks have to go first, or the leading two would take the first places. What is
    // left has 18 characters, as the picture has, so its points, slash and dash fall on the
    // picture's own, and @R keeps the 14 digits.
    b.paste("  11.222.333/0001-81 ");
    EXPECT_EQ(b.value(), Value("11222333000181"));
}

// Runs f under the C locale and under the Brazilian one (when it is installed), as a user's desktop does.
template <typename F>
void underEachLocale(F f) {
    // In the Brazilian locale the C and C++ libraries read and write numbers with a decimal comma,
    // so a conversion that leans on the global locale would give another result there than under
    // "C". Running f twice with the same expectations brings that out.
    for (const char* name : {"C", "pt_BR.UTF-8"}) {
        SCOPED_TRACE(name);
        // Copied into a string at once, because a later setlocale call may overwrite the text
        // behind the returned pointer.
        const std::string old = std::setlocale(LC_ALL, nullptr);
        // setlocale answers null for a locale that is not installed, and that round is then
        // skipped without a failure. The test also comes before std::locale(name), which throws
        // for a name the system does not know.
        if (!std::setlocale(LC_ALL, name)) {
            std::setlocale(LC_ALL, old.c_str());
            continue;
        }
        // Streams take the C++ global locale when they are created, while functions such as strtod
        // follow the C one, so both are put in place before f runs.
        std::locale oldCpp = std::locale::global(std::locale(name));
        f();
        // C++ first, C last: setting a named global locale also sets the C locale, so in the
        // opposite order the setting saved in old could be replaced again.
        std::locale::global(oldCpp);
        std::setlocale(LC_ALL, old.c_str());
    }
}

// Amounts as a Brazilian user types them into an @E field: the point stands between thousands and is
// passed over, the comma starts the decimals.
TEST(EditBuffer, AmountsTypedWithTheThousandsPoint) {
    // Like Case, but with a plain double for the result, since these rows start from 0.0 and end
    // in a number.
    struct Typed {
        const char* name;
        const char* picture;
        std::u32string keys;
        const char* buffer;
        double value;
    };
    // In "1.234,56" the point takes no place, 1234 gathers at the left, and the comma moves it
    // against the decimals: three blanks, 1234, then ,56. A lone ",5" gets a zero in front. With
    // "@E 999,999.9999" the editing text has 6 + 1 + 4 = 11 characters. The last row has no @E, so
    // there the point itself opens the decimals.
    const Typed cases[] = {
        {"thousands and decimals", "@E 9,999,999.99", U"1.234,56", "   1234,56", 1234.56},
        {"two thousands points", "@E 9,999,999.99", U"1.234.567,89", "1234567,89", 1234567.89},
        {"no thousands point", "@E 9,999,999.99", U"1234,56", "   1234,56", 1234.56},
        {"thousands point, no decimals", "@E 9,999,999.99", U"1.234", "1234   ,00", 1234.0},
        {"decimals only", "@E 9,999,999.99", U",5", "      0,50", 0.5},
        {"negative with thousands", "@E 9,999,999.99", U"-1.234,5", "  -1234,50", -1234.5},
        {"four decimals", "@E 999,999.9999", U"1.234,5678", "  1234,5678", 1234.5678},
        {"four decimals, one typed", "@E 999,999.9999", U"12,3", "    12,3000", 12.3},
        {"four decimals, thousands only", "@E 999,999.9999", U"1.000", "1000  ,0000", 1000.0},
        {"blanks between thousands", "@E 99,999,999.99", U"12 345 678,90", "12345678,90", 12345678.9},
        {"the integer places filled, then the decimals", "@E 9,999,999.99", U"1234567,89", "1234567,89", 1234567.89},
        {"a picture without @E keeps the point as its decimal mark", "999.99", U"7.25", "  7.25", 7.25},
    };
    underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The field starts out showing a zero, which the first typed key must clear; otherwise
            // the typed digits would mix with the old ones.
            EditBuffer b(Value(0.0), c.picture);
            b.setEditing(true);
            press(b, c.keys);
            EXPECT_EQ(b.text(), c.buffer);
            EXPECT_EQ(b.value(), Value(c.value)) << b.value().toString();
        }
    });
}

// A paste into a number field is read whole, the Brazilian way (an amount in reais without its
// "R$"), and replaces the value wherever the caret stood; a text that is no number, or one the
// picture cannot hold, changes nothing and says which.
TEST(EditBuffer, AmountsPastedAreReadWhole) {
    // taken and value go together: a refused row expects its start back. A start of 7 rather than
    // 0 lets a field emptied by mistake be told from one left alone.
    struct Pasted {
        const char* name;
        const char* picture;
        double start;
        const char* text;
        bool taken;
        double value;
    };
    // A single point without a comma is read by its surroundings. After one to three digits and
    // before three it marks thousands: "1.500" is 1500, "12.500" is 12500. After four digits,
    // "1234.567", or a lone zero, "0.125", it is the decimal mark, as it is before two or four
    // digits: "1234.56", "3.1416". Surplus decimals are rounded, 1,23456 to 1,2346, whereas
    // surplus integer digits refuse the paste.
    const Pasted cases[] = {
        {"comma decimals", "@E 9,999,999.99", 0, "1234,56", true, 1234.56},
        {"thousands point and comma", "@E 9,999,999.99", 0, "1.234,56", true, 1234.56},
        {"point decimals without a comma", "@E 9,999,999.99", 0, "1234.56", true, 1234.56},
        {"two thousands points", "@E 9,999,999.99", 0, "1.234.567,89", true, 1234567.89},
        {"two thousands points, no comma", "@E 9,999,999.99", 0, "1.234.567", true, 1234567.0},
        {"a sheet's cell with its line break", "@E 9,999,999.99", 0, " 1234,56\r\n", true, 1234.56},
        {"replaces the old value", "@E 9,999,999.99", 999.99, "1,5", true, 1.5},
        {"negative", "@E 9,999,999.99", 0, "-12,5", true, -12.5},
        {"whole number", "@E 9,999,999.99", 0, "42", true, 42.0},
        {"four decimals", "@E 999,999.9999", 0, "0,1234", true, 0.1234},
        {"four decimals with thousands", "@E 999,999.9999", 0, "1.234,5678", true, 1234.5678},
        {"four decimals, point decimal mark", "@E 999,999.9999", 0, "3.1416", true, 3.1416},
        {"a point before three digits stands between thousands", "@E 9,999,999.99", 0, "1.500", true, 1500.0},
        {"two digits before the thousands point", "@E 9,999,999.99", 0, "12.500", true, 12500.0},
        {"not a price of 1,23", "@E 9,999,999.99", 0, "1.234", true, 1234.0},
        {"a thousand into a quantity", "@E 9,999,999.999", 0, "1.000", true, 1000.0},
        {"a point after four digits is the decimal mark", "@E 9,999,999.999", 0, "1234.567", true, 1234.567},
        {"a point after a lone zero is the decimal mark", "@E 9,999,999.999", 0, "0.125", true, 0.125},
        {"blanks between thousands", "@E 99,999,999.99", 0, "12 345 678,90", true, 12345678.9},
        {"blanks between thousands, no comma", "@E 99,999,999.99", 0, "12 345 678", true, 12345678.0},
        {"blanks between thousands, too wide", "@E 9,999,999.99", 7, "12 345 678,90", false, 7.0},
        {"blanks and points together", "@E 99,999,999.99", 7, "1 234.567,00", false, 7.0},
        {"a blank out of its place", "@E 99,999,999.99", 7, "12 34,5", false, 7.0},
        {"more decimals than the field", "@E 999,999.9999", 0, "1,23456", true, 1.2346},
        {"too wide for the field", "@E 9,999,999.99", 7, "12.345.678,00", false, 7.0},
        {"letters", "@E 9,999,999.99", 7, "abc", false, 7.0},
        {"a number followed by text", "@E 9,999,999.99", 7, "12,50 reais", false, 7.0},
        {"two commas", "@E 9,999,999.99", 7, "12,34,5", false, 7.0},
        {"point out of its place", "@E 9,999,999.99", 7, "1.23,4", false, 7.0},
        {"exponent", "@E 999,999.9999", 7, "1e5", false, 7.0},
        {"hexadecimal", "@E 999,999.9999", 7, "0x10", false, 7.0},
        {"two lines", "@E 999,999.9999", 7, "1,5\n2,5", false, 7.0},
        {"empty", "@E 999,999.9999", 7, "  ", false, 7.0},
        {"in reais", "@E 9,999,999.99", 0, "R$ 1.234,56", true, 1234.56},
        {"in reais, no blank", "@E 9,999,999.99", 0, "R$1.234,56", true, 1234.56},
        {"in reais with no-break blanks", "@E 9,999,999.99", 0, "R$\u00a01\u00a0234,56", true, 1234.56},
        {"negative in reais", "@E 9,999,999.99", 0, "-R$ 10,00", true, -10.0},
        {"in reais, then its sign", "@E 9,999,999.99", 0, "R$ -10,00", true, -10.0},
        {"two signs", "@E 9,999,999.99", 7, "-R$ -10,00", false, 7.0},
        {"the currency alone", "@E 9,999,999.99", 7, "R$ ", false, 7.0},
        {"written the English way", "@E 9,999,999.99", 7, "1,234.56", false, 7.0},
        {"in dollars", "@E 9,999,999.99", 7, "US$ 1.234,56", false, 7.0},
    };
    underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditBuffer b(Value(c.start), c.picture);
            b.setEditing(true);
            // Takes the caret off the first position, to show that the number is replaced whole
            // and not laid in from the caret as in a text field. Moving must not count as a
            // change, or changed() would be true on the refused rows.
            b.right();
            EditBuffer::PasteRefusal why = EditBuffer::PasteRefusal::None;
            EXPECT_EQ(b.paste(c.text, &why), c.taken);
            EXPECT_EQ(b.value(), Value(c.value)) << b.value().toString();
            EXPECT_EQ(b.changed(), c.taken);
            // a refusal says whether the text is no number or one too wide for the field
            const bool wide = std::string(c.name).find("too wide") != std::string::npos;
            // The expected reason comes from the row's name: a refused row whose name contains
            // "too wide" expects TooWide, another one NotANumber. Renaming a row can therefore
            // change what it tests.
            EXPECT_EQ(why, c.taken ? EditBuffer::PasteRefusal::None
                           : wide  ? EditBuffer::PasteRefusal::TooWide
                                   : EditBuffer::PasteRefusal::NotANumber);
        }
    });
}

// A number field takes no digit it has no place for: the whole number being typed is refused (the
// field holds again what it held before it, and the key is refused with a beep), never dropped into
// the decimals or cut to another amount. Typing anew then starts from a cleared field.
TEST(EditBuffer, DigitsPastTheFieldsWidthRefuseTheWholeNumber) {
    // start is what a refusal must bring back, and the last key is judged apart from those before
    // it.
    struct Typed {
        const char* name;
        const char* picture;
        double start;
        std::u32string keys;
        bool lastTaken;      // what the last key's type() answered
        const char* buffer;
        double value;
    };
    // Seven integer places hold 1234567; the eighth digit throws the entry away and the start is
    // shown again, 5,00 in the first row. "12,345" fails the same way on its third decimal and
    // returns to 3,00. Backspace makes room first, so "1234567<8" ends as 1234568. Home before
    // typing keeps the old digits, and 99 overwrites the first two of 1234567.
    const Typed cases[] = {
        {"ten million into seven integer places", "@E 9,999,999.99", 5, U"10000000", false, "      5,00", 5.0},
        {"one more digit than the places", "@E 9,999,999.99", 0, U"12345678", false, "      0,00", 0.0},
        {"the integer places full, then the decimal key", "@E 9,999,999.99", 0, U"1234567,5", true, "1234567,50",
         1234567.5},
        {"the last integer digit corrected", "@E 9,999,999.99", 0, U"1234567<8", true, "1234568,00", 1234568.0},
        {"one decimal too many", "@E 9,999,999.99", 3, U"12,345", false, "      3,00", 3.0},
        {"a count of three places", "@E 999", 7, U"1234", false, "  7", 7.0},
        {"a picture without @E", "999.99", 1, U"1234", false, "  1.00", 1.0},
        {"digits typed over the integer places from Home", "@E 9,999,999.99", 1234567, U"^99", true, "9934567,00",
         9934567.0},
    };
    underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditBuffer b(Value(c.start), c.picture);
            b.setEditing(true);
            // The last key is held back from press(), which discards answers, and goes straight to
            // type(). A row must therefore end in a character to type, not in one of press()'s
            // command characters.
            press(b, c.keys.substr(0, c.keys.size() - 1));
            EXPECT_EQ(b.type(c.keys.back()), c.lastTaken);
            EXPECT_EQ(b.text(), c.buffer);
            EXPECT_EQ(b.value(), Value(c.value)) << b.value().toString();
        }
    });
    // after the refusal the next number is typed into a cleared field, as on entering it
    EditBuffer b(Value(5.0), "@E 9,999,999.99");
    b.setEditing(true);
    press(b, U"10000000");
    // The restored 5,00 must give way to this entry: digits laid over it, or over the refused
    // ones, would not come to 42.5.
    press(b, U"42,5");
    EXPECT_EQ(b.value(), Value(42.5));
}

// A field never changes a value nothing was typed into: one wider than its picture, or with more
// decimals than it shows, is shown whole and handed back exactly as it came; typing replaces it.
TEST(EditBuffer, AValueThePictureCannotShowIsKeptAsItIs) {
    // shown and editing differ by the thousands points and by width: a fitting 7 is padded to 12
    // characters at rest and to 10 while editing.
    struct Kept {
        const char* name;
        double start;
        const char* picture;
        std::u32string keys;
        const char* shown;     // left, not editing
        const char* editing;   // while editing, before the keys
        double value;
    };
    // Wide values outgrow the picture: 13.200.000,00 takes 13 characters where the picture has 12.
    // The row with 1.145 loses nothing but its display: it reads 1,15 and must still hand back
    // 1.145. Caret keys such as "^>>$" count as nothing typed.
    const Kept cases[] = {
        {"an Entrada total of ten million and more", 13200000, "@E 9,999,999.99", U"", "13.200.000,00", "13200000,00", 13200000},
        {"a hundred million", 436681233.18, "@E 9,999,999.99", U"", "436.681.233,18", "436681233,18", 436681233.18},
        {"negative and wide", -12345678.9, "@E 9,999,999.99", U"", "-12.345.678,90", "-12345678,90", -12345678.9},
        {"a caret moved over it", 12345678.9, "@E 9,999,999.99", U"^>>$", "12.345.678,90", "12345678,90", 12345678.9},
        {"three decimals in a two-decimal cell", 1.145, "@E 9,999,999.99", U"", "        1,15", "      1,15", 1.145},
        {"without thousands in the picture", 123456, "@E 999.99", U"", "123456,00", "123456,00", 123456},
        {"typed over: the typing is taken", 13200000, "@E 9,999,999.99", U"42", "13.200.000,00", "13200000,00", 42},
        {"a fitting value typed over", 7, "@E 9,999,999.99", U"12,5", "        7,00", "      7,00", 12.5},
    };
    underEachLocale([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EditBuffer b(Value(c.start), c.picture);
            EXPECT_EQ(b.text(), c.shown);
            EXPECT_EQ(b.text().find('*'), std::string::npos);
            b.setEditing(true);
            EXPECT_EQ(b.text(), c.editing);
            press(b, c.keys);
            // Leaving the edit is the moment when a rounded text could be read back over the
            // value, so the value is checked after it.
            b.setEditing(false);
            EXPECT_EQ(b.value(), Value(c.value)) << b.value().toString();
        }
    });
}

// Amounts printed through a picture too narrow for them come out whole, as wide as they need.
TEST(EditBuffer, WholeAmountsAreNeverStars) {
    const struct {
        double value;
        const char* picture;
        const char* shown;
    } rows[] = {
        {436681233.18, "@E 99,999,999.99", "436.681.233,18"},
        {436681233.18, "@E 9,999,999.99", "436.681.233,18"},
        {-12345678.9, "@E 9,999,999.99", "-12.345.678,90"},
        {1234567.5, "@E 9,999,999.99", "1.234.567,50"},
        {12.5, "@E 9,999,999.99", "       12,50"},
        {1234567.0, "99999", "1234567"},
        {1e19, "@E 9,999,999.99", "10.000.000.000.000.000.000,00"},
    };
    // 1e19 lies beyond the signed 64-bit range, about 9.22e18, so its digits cannot be made
    // through such an integer. An amount that fits is still padded to the picture's 12 characters,
    // and "99999", which has no separators, gives 1234567 plain.
    for (const auto& r : rows) EXPECT_EQ(TRANSFORMWHOLE(Value(r.value), r.picture), r.shown) << r.value;
}

}  // namespace
}  // namespace velq
