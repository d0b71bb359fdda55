// The editing buffer of entry fields: picture x typed keys -> buffer and value.
#include <gtest/gtest.h>

#include "platform/picture.h"

namespace velq {
namespace {

// Keys: printable characters are typed; '<' is Backspace, '>' Right, '^' Home, '$' End, '~' Delete, '|' Insert.
void press(EditBuffer& b, const std::u32string& keys) {
    for (char32_t k : keys) {
        switch (k) {
            case U'<': b.backspace(); break;
            case U'>': b.right(); break;
            case U'^': b.home(); break;
            case U'$': b.end(); break;
            case U'~': b.deleteChar(); break;
            case U'|': b.insertMode = !b.insertMode; break;
            default: b.type(k); break;
        }
    }
}

struct Case {
    const char* name;
    Value start;
    const char* picture;
    std::u32string keys;
    const char* buffer;   // what the field shows while editing
    Value value;          // what it hands back
};

TEST(EditBuffer, PicturesTypedKeysBufferAndValue) {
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
        EditBuffer b(c.start, c.picture);
        b.setEditing(true);
        press(b, c.keys);
        if (c.buffer) EXPECT_EQ(b.text(), c.buffer) << c.name;
        EXPECT_EQ(b.value(), c.value) << c.name << ": " << b.value().toString();
    }
}

TEST(EditBuffer, CaretSkipsLiteralsAndStopsAtTheEnd) {
    EditBuffer b(Value(std::string(8, ' ')), "@KR 99999-999");
    EXPECT_EQ(b.pos(), 0u);
    press(b, U"12345");
    EXPECT_EQ(b.pos(), 6u);  // over the dash
    press(b, U"678");
    EXPECT_EQ(b.pos(), b.length());
    EXPECT_FALSE(b.type(U'9'));  // a full field refuses more
    EXPECT_TRUE(b.changed());
}

TEST(EditBuffer, BadDatesAndTheEmptyDate) {
    EditBuffer empty(Value(Date()), "");
    EXPECT_FALSE(empty.badDate());
    EditBuffer april(Value(Date()), "");
    press(april, U"31042024");
    EXPECT_TRUE(april.badDate());
    EXPECT_TRUE(april.value().date().empty());
}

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
    b.paste("  11.222.333/0001-81 ");
    EXPECT_EQ(b.value(), Value("11222333000181"));
}

}  // namespace
}  // namespace velq
