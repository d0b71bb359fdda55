// Text, list, date and document-number functions without a database.
#include <fstream>

#include <gtest/gtest.h>

#include "data/text.h"
#include "support/testenv.h"

using velq::Date;
using velq::Value;

namespace {

class TextTest : public velq::test::AppTest {};

// Cases run under three drivers in turn, chosen by changing cDbDriver_, which ZTSTRTOSQL looks at
// on every call.
TEST_F(TextTest, StrToSqlByDialect) {
    // Without a connection the MySQL rules are applied by hand, as the client library would.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"O'Brien\\", "O\\'Brien\\\\"},
        {"a\"b", "a\\\"b"},
        {std::string("a\0b", 3), "a\\0b"},
        {"l1\r\nl2", "l1\\r\\nl2"},
        {"ação ´x´", "ação ´x´"},
        {"\x1a", "\\Z"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZTSTRTOSQL(c.in), c.out) << c.in;
    // Under the MySQL rules unescaping gives the first text back, the embedded NUL included.
    for (const auto& c : cases) EXPECT_EQ(ZTSQLTOSTR(ZTSTRTOSQL(c.in)), c.in) << c.in;
    // A number passes through as a number, without becoming text, while nil becomes an empty text.
    EXPECT_EQ(ZTSTRTOSQL(Value(12.5)), Value(12.5));
    EXPECT_EQ(ZTSTRTOSQL(Value()), Value(""));

    // This driver gets no escapes: apostrophes and the ´ sign are simply dropped, so the original
    // cannot be restored.
    oSistema->cDbDriver_ = "mssqlserver";
    EXPECT_EQ(ZTSTRTOSQL("d'água"), "dágua");
    EXPECT_EQ(ZTSTRTOSQL("a'''b''c´d"), "abcd");
    // Here the apostrophe is doubled, and ZTSQLTOSTR leaves the pair as it is, so the round trip
    // above holds for MySQL only.
    oSistema->cDbDriver_ = "POSTGRES";
    EXPECT_EQ(ZTSTRTOSQL("d'água"), "d''água");
    EXPECT_EQ(ZTSQLTOSTR("d''água"), "d''água");
    EXPECT_EQ(ZTCLEARSTRTOSQL("a'b`c´d"), "a b c d");
}

TEST_F(TextTest, AccentCleaners) {
    // The & and the line end are removed, not replaced, which leaves the two spaces around the &
    // side by side.
    EXPECT_EQ(RETIRAACENTO("Ação & Cia\r\n"), "Acao  Cia");
    EXPECT_EQ(RETIRAACENTO("ÀÂÊÔÛÃÕÁÉÍÓÚÇÜ àâêôûãõáéíóúçü ªº\tx"), "AAEOUAOAEIOUCU aaeouaoaeioucu aox");
    // U+00B4 is a code point: a lone byte B4 or a multi-byte character holding it is not touched
    EXPECT_EQ(RETIRAACENTO("日本"), "日本");
    // Unlike RETIRAACENTO, this puts a space for the slash, so the words on both sides stay apart.
    EXPECT_EQ(ZTCONVERTEACENTOS("São Paulo/SP; (x) 'y' & z!\r\n"), "Sao Paulo SP   x  y  z ");
    EXPECT_TRUE(ZTSTRINGCONTEMACENTOS("Ação"));
    // Despite the name, punctuation such as the colon counts as well as accents.
    EXPECT_TRUE(ZTSTRINGCONTEMACENTOS("a:b"));
    EXPECT_FALSE(ZTSTRINGCONTEMACENTOS("Acao Ltda"));
    EXPECT_EQ(PRSANSITOOEM("INFORMAÇÃO Ótima ù nº 5 § ª äÏ"), "INFORMACAO Otima   n. 5 . . aI");
    EXPECT_EQ(PRSANSITOOEM("AAO"), "CAO");
    EXPECT_EQ(ACENTOHTML("Ação <b> & Ü\u00A0ºª"), "A&ccedil;&atilde;o &lt;b&gt; &amp; &Uuml;&nbsp;&deg;&ordf;");
    // With false only the accents are turned into entities and the markup is left to work as HTML.
    EXPECT_EQ(ACENTOHTML("é <b>", false), "&eacute; <b>");
    EXPECT_EQ(CLEARCHAR("a-b.c-d", {"-", "."}), "abcd");
    EXPECT_EQ(ZTLIMPASTR("11.222.333/0001-81 (x)=+;,"), "11222333000181 x");
    // Nil stays nil, so a caller can still tell a missing value from an empty text.
    EXPECT_TRUE(ZTLIMPASTR(Value()).isNil());
    // Characters are dropped, not converted: the ç goes while the ã stays. The dot goes too, so an
    // extension passed in with the name runs into it.
    EXPECT_EQ(STRTOFILENAME("Nota: fiscal/ação 1.xml"), "Nota fiscalaão 1xml");
    EXPECT_FALSE(VALIDXMLCHARS("a&b"));
    EXPECT_FALSE(VALIDXMLCHARS("a^b"));
    EXPECT_TRUE(VALIDXMLCHARS("ab"));
    EXPECT_EQ(ZTUPPERCHAR("ção paulo"), "Ção paulo");
    // With true the text is trimmed, runs of spaces shrink to one and each word gets a capital,
    // "dos" included. Without it only the first letter changes.
    EXPECT_EQ(ZTUPPERCHAR("  são   josé dos campos ", true), "São José Dos Campos");
    // Punctuation is removed and zeros are added on the left: 9 digits become 11 here, and 13
    // become 14 for the CNPJ below.
    EXPECT_EQ(R_CPFLIENAR("1.444.777-35"), "00144477735");
    EXPECT_EQ(R_CNPJLIENAR("1.222.333/0001-81"), "01222333000181");
}

TEST_F(TextTest, StringsAndLists) {
    // Items are trimmed and an empty one in the middle is kept, but a trailing separator adds no
    // item.
    EXPECT_EQ(LISTASARRAY("a, b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(LISTASARRAY("a,"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(LISTASARRAY(""), (std::vector<std::string>{}));
    EXPECT_EQ(LISTASARRAY("x;;y", ";;"), (std::vector<std::string>{"x", "y"}));
    // Overlapping matches count: "aa" starts at the first, second and third letter.
    EXPECT_EQ(ZTCOUNTSTR("aaaa", "aa"), 3);
    EXPECT_EQ(ZTCOUNTSTR("aaaa"), 0);
    EXPECT_EQ(ZTCOUNTWORD("ab", "abcab"), 2);
    // "um dois" takes 7 of the 9 columns and the next word would not fit, so the line breaks at
    // the space.
    EXPECT_EQ(ZTBREAKBIGSTRING("um dois tres quatro", 9), "um dois\r\ntres\r\nquatro");
    // A text shorter than the width is filled with spaces, counted in characters: 4 plus 2, though
    // the accented letters take two bytes each.
    EXPECT_EQ(ZTBREAKBIGSTRING("ação", 6), "ação  ");
    // A word longer than the width has no space to break at and is cut every 4 characters.
    EXPECT_EQ(ZTBREAKBIGSTRING("abcdefghij", 4), "abcd\r\nefgh\r\nij");
    EXPECT_EQ(ZTARRAYTOSTR(Value::array({1, "a", Value::array({2, 3})})), "1,a,{2,3}");

    Value rows = Value::array({Value::array({"b", 2.0}), Value::array({"a", 1.5}), Value::array({"b", 3.0})});
    EXPECT_EQ(ZTCOUNTCOLSARRAY(rows), 2);
    EXPECT_EQ(ZTCOUNTCOLSARRAY(Value()), 0);
    // Columns are numbered from 1: group by the first, sum the second. The two "b" rows add up to
    // 2 + 3 = 5, and the groups come out sorted by key, not in order of appearance.
    Value grouped = ZTGROUPARRAY(rows, 1, 2);
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0][0], Value("a"));
    EXPECT_DOUBLE_EQ(grouped[0][1].number(), 1.5);
    EXPECT_EQ(grouped[1][0], Value("b"));
    EXPECT_DOUBLE_EQ(grouped[1][1].number(), 5.0);
    EXPECT_EQ(ZTGROUPARRAY(Value::array(), 1, 2).size(), 0u);
    EXPECT_EQ(ZTGROUPARRAY(Value(), 1, 2).size(), 0u);
    EXPECT_TRUE(notes->saw("Chamada inválida da função ZTGroupArray"));

    // True means that the rows agree in that column: 1 and 1 do, b, a, b do not although b comes
    // twice, and an empty array counts as agreeing. Column 0 is refused with a notice, as columns
    // start at 1.
    EXPECT_FALSE(ZTDETECTREPEATARRAY(rows, 1));
    EXPECT_TRUE(ZTDETECTREPEATARRAY(Value::array({Value::array({1}), Value::array({1})}), 1));
    EXPECT_TRUE(ZTDETECTREPEATARRAY(Value::array(), 1));
    EXPECT_FALSE(ZTDETECTREPEATARRAY(rows, 0));
    EXPECT_TRUE(notes->saw("Chamada inválida da função ZTDetectRepeatArray"));

    // Fills the cells of the array in place, so it has to come after the checks that use the
    // original rows.
    ASSERT_TRUE(ZTAFILLARRAY(rows, Value(0)));
    EXPECT_EQ(rows[2][0], Value(0));
    EXPECT_EQ(rows[2][1], Value(0));

    // The content is trimmed and loses its accents and every &. Entities are not decoded, so
    // "&amp;" leaves "amp;" behind.
    EXPECT_EQ(ZTGETTAGFROMXML("<a><xMotivo> Autorizado o uso da NF-e &amp; ação </xMotivo></a>", "xMotivo"),
              "Autorizado o uso da NF-e amp; acao");
    EXPECT_EQ(ZTGETTAGFROMXML("<a></a>", "b"), "");
    EXPECT_EQ(CHECKSN(true), "S");
    EXPECT_TRUE(SNCHECK("s"));
    // The whole text is compared, so a trailing space is enough to fail, while the case of the
    // letter does not matter.
    EXPECT_FALSE(SNCHECK("S "));
}

TEST_F(TextTest, DateTexts) {
    Date d(2024, 3, 5);
    EXPECT_EQ(ZTEXTDATA(d), "05 de Marco de 2024");
    EXPECT_EQ(ZTEXTDATA(d, 2), "Marco");
    EXPECT_EQ(ZTEXTDATA(d, 3), "Marco/2024");
    EXPECT_EQ(ZTEXTDATA(d, 4), "05     Marco        2024");
    EXPECT_EQ(ZTEXTDATA(Date()), "    ");
    // A date must be passed as a date; the same day written as text gives the four spaces of an
    // empty one.
    EXPECT_EQ(ZTEXTDATA(Value("05/03/2024")), "    ");
    EXPECT_EQ(ZTEXTENSOMESANO(Value("12/2023")), "Dezembro/2023");
    EXPECT_EQ(ZTEXTENSOMESANO(Value(5)), " ");
    // Year first makes the months sort in time order as plain text; ZTSTRTOMES turns it back.
    EXPECT_EQ(ZTMESTOSTR("03/2024"), "2024/03");
    EXPECT_EQ(ZTSTRTOMES("2024/03"), "03/2024");
    EXPECT_EQ(ZTFORMATDATE(Value("2024-03-05T10:00:00-03:00")), "05/03/2024");
    EXPECT_EQ(ZTFORMATDATE(Value(d)), "05/03/2024");
    EXPECT_EQ(ZTFORMATDATE(Value(3)), "");
    EXPECT_EQ(ZTDATEFORMAT(Value("05032024"), true), d);
    EXPECT_EQ(ZTDATEFORMAT(Value("2024-03-05")), d);
    EXPECT_TRUE(ZTDATEFORMAT(Value(1)).empty());
    // The offset is cut off and not applied: 14:07:09 stays the same hour.
    EXPECT_EQ(ZTCONVERTUTCDATATIME("2024-03-05T14:07:09-03:00"), "05/03/2024 14:07:09");
    EXPECT_EQ(ZTDTOSTIME(d, "10:11:12"), "2024-03-05T10:11:12");
    EXPECT_EQ(ZTDTOSTIME(d, "10:11:12", false), "2024-03-05 10:11:12");
    EXPECT_EQ(ZTDTOS(d), "2024-03-05");
    EXPECT_EQ(ZTDTOS(Date()), "");
    // Set to a fixed past day to show that the call without an argument takes the system date and
    // not today's.
    oSistema->dDataSys_ = Date(2023, 1, 2);
    EXPECT_EQ(ZTDTOSFORMAT(), "2023-01-02");
    EXPECT_EQ(ZTDATENOBARS(d), "05032024");
    EXPECT_EQ(ZTDATENOBARSSHORT(d), "050324");
    EXPECT_EQ(ZTDATESHORT(d), "05/03/24");
    EXPECT_EQ(PRIDIAMES(d), Date(2024, 3, 1));
    EXPECT_EQ(ULTDIAMES(Date(2024, 2, 10)), Date(2024, 2, 29));
    auto year = GETMATANUAL("2023");
    ASSERT_EQ(year.size(), 12u);
    EXPECT_EQ(year[1].name, "Fevereiro");
    EXPECT_EQ(year[1].last, Date(2023, 2, 28));
    EXPECT_EQ(year[11].first, Date(2023, 12, 1));
}

// A day that the target month lacks becomes its last day: 31 January plus 1 gives 29 February in
// 2024 and 28 in 2023. Counts may cross several years both ways: 25 months back from January 2024
// is two years to January 2022 and one more month to December 2021.
TEST_F(TextTest, AddMonth) {
    struct Case {
        Date from;
        long months;
        Date to;
    } cases[] = {
        {Date(2024, 1, 31), 1, Date(2024, 2, 29)},  {Date(2025, 3, 31), 1, Date(2025, 4, 30)},
        {Date(2024, 1, 31), -1, Date(2023, 12, 31)}, {Date(2023, 1, 31), 1, Date(2023, 2, 28)},
        {Date(2024, 11, 15), 14, Date(2026, 1, 15)}, {Date(2024, 1, 15), -25, Date(2021, 12, 15)},
    };
    for (const auto& c : cases) EXPECT_EQ(ZTADDMONTH(c.from, c.months), c.to) << c.from.toDMY() << " " << c.months;
    EXPECT_EQ(ZTADDMONTH(Value(Date(2024, 1, 31)), 1), Date(2024, 2, 29));
    // A number gives today's date, while a text gives an empty one.
    EXPECT_EQ(ZTADDMONTH(Value(0)), Date::today());
    EXPECT_TRUE(ZTADDMONTH(Value("x"), 1).empty());
}

// The movable days follow from Easter: 31 March 2024 less 2 is Good Friday, less 47 is Carnival
// Tuesday, 13 February, and plus 60 is Corpus Christi, 30 May. In 2049 Easter is 18 April, giving
// 16 April and 17 June. Carnival Monday is not a holiday here, nor is 20 November, and an empty
// date is none either.
TEST_F(TextTest, Holidays) {
    struct Case {
        Date d;
        bool holiday;
    } cases[] = {
        {Date(2024, 3, 29), true},  {Date(2024, 5, 30), true},  {Date(2049, 4, 16), true},  {Date(2049, 6, 17), true},
        {Date(2024, 3, 31), true},  {Date(2024, 2, 13), true},  {Date(2025, 3, 4), true},   {Date(2024, 1, 1), true},
        {Date(2024, 4, 21), true},  {Date(2024, 5, 1), true},   {Date(2024, 9, 7), true},   {Date(2024, 10, 12), true},
        {Date(2024, 11, 2), true},  {Date(2024, 11, 15), true}, {Date(2024, 12, 25), true}, {Date(2024, 3, 28), false},
        {Date(2024, 2, 12), false}, {Date(2024, 11, 20), false}, {Date(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ISFERIADO(c.d), c.holiday) << c.d.toDMY();
    EXPECT_TRUE(ISDIAFIMSEMANA(Date(2024, 3, 30)));
    EXPECT_TRUE(ISDIAFIMSEMANA(Date(2024, 3, 31)));
    // A Friday, so it is the holiday and not the weekend that makes it no working day.
    EXPECT_FALSE(DIAUTIL(Date(2024, 3, 29)));
    EXPECT_TRUE(DIAUTIL(Date(2024, 3, 28)));
    EXPECT_FALSE(DIAUTIL(Date(2024, 3, 30)));
    // March 2024: Good Friday 29 (Easter 31 is a Sunday); November 2024: 2 (Saturday) and 15
    EXPECT_EQ(CONTAFERIADOSMES(Date(2024, 3, 10)), 1);
    // The given day only selects the month. A holiday on a Saturday is counted, one on a Sunday is
    // not.
    EXPECT_EQ(CONTAFERIADOSMES(Date(2024, 11, 1)), 2);
}

TEST_F(TextTest, Times) {
    EXPECT_EQ(ZTTIMETOSEC("01:02:03"), 3723);
    EXPECT_EQ(ZTTIMETOSEC("125:00:10"), 450010);
    EXPECT_EQ(ZTSECTOTIME(3723), "01:02:03");
    EXPECT_EQ(ZTSECTOTIME(3723, false), "010203");
    // The last argument is the least number of hour digits: 125 is not cut to two, and with 3 a
    // zero hour is written 000.
    EXPECT_EQ(ZTSECTOTIME(450010, true, 2), "125:00:10");
    EXPECT_EQ(ZTSECTOTIME(59, true, 3), "000:00:59");
    velq::test::TempDir dir;
    std::string file = (dir.path() / "a.txt").string();
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // date is read.
    std::ofstream(file) << "x";
    EXPECT_EQ(ZTFILEDATE(file), Date::today());
    EXPECT_EQ(ZTFILETIME(file).size(), 8u);
    EXPECT_TRUE(ZTFILEDATE(file + ".missing").empty());
}

// Both numbers end in two check digits, weighted sums modulo 11. For 11.222.333/0001 the first sum
// is 102, remainder 3, so the digit is 11 - 3 = 8; with it the second sum is 120, remainder 10, so
// the digit is 1. Changing the last digit to 2 must therefore fail. Punctuation is optional, but
// letters and wrong lengths are refused.
TEST_F(TextTest, DocumentNumbers) {
    struct Case {
        std::string text;
        bool ok;
    } cnpj[] = {
        {"11.222.333/0001-81", true}, {"11222333000181", true}, {"1122233300018", false}, {"11.222.333/0001-82", false},
        {"11222333000182", false},    {"00000000000000", true}, {"1122233300018a", false}, {"", false},
        {"04.252.011/0001-10", true},  {"04252011000110", true},
    };
    for (const auto& c : cnpj) EXPECT_EQ(VALIDACNPJ(c.text), c.ok) << c.text;
    // This variant wants bare digits and refuses the punctuated form that VALIDACNPJ takes.
    EXPECT_TRUE(VALIDACNPJ2("11222333000181"));
    EXPECT_FALSE(VALIDACNPJ2("11.222.333/0001-81"));

    Case cpf[] = {
        {"111.444.777-35", true}, {"11144477735", true}, {"111.444.777-36", false}, {"52998224725", true},
        {"", false},              {"00", false},         {"1114447773a", false},    {"111.444.777-3", false},
    };
    for (const auto& c : cpf) EXPECT_EQ(VALIDACPF(c.text), c.ok) << c.text;

    int refocused = 0;
    EXPECT_TRUE(VALCGC("11.222.333/0001-82", 9, [&] { ++refocused; }));   // left with Tab: no check
    // Any key but Tab in this test leads to the check; a failure shows the notice and calls the
    // function that returns the focus, a valid number does not.
    EXPECT_FALSE(VALCGC("11.222.333/0001-82", 13, [&] { ++refocused; }));
    EXPECT_TRUE(VALCGC("11.222.333/0001-81", 40, [&] { ++refocused; }));
    EXPECT_EQ(refocused, 1);
    EXPECT_TRUE(notes->saw(" CNPJ Inválido !   "));
    // 2.675 has no exact binary form and is stored slightly below, so plain rounding would give
    // 2.67. In the negative case a half goes away from zero.
    EXPECT_DOUBLE_EQ(ZTROUNDVALUE(2.675), 2.68);
    EXPECT_DOUBLE_EQ(ZTROUNDVALUE(-1.0005, 3), -1.001);
}

}  // namespace

namespace {

// Has just the members ZTRELEASESECUREFONT works with: a handle, a use count and End(), which
// clears the handle when the count reaches zero. ends records how often End() ran.
struct FakeFont {
    long hFont = 1;
    int nCount = 1;
    int ends = 0;
    void End() {
        ++ends;
        --nCount;
        if (nCount == 0) hFont = 0;
    }
};

TEST(FontTest, ReleasedOnlyWhileHeld) {
    FakeFont f;
    ZTRELEASESECUREFONT(&f);
    // After the first call both count and handle are zero, so a second release must do nothing.
    ZTRELEASESECUREFONT(&f);
    EXPECT_EQ(f.ends, 1);
    // A zero handle alone is enough to skip the release, even with a count of 3.
    FakeFont none{0, 3, 0};
    ZTRELEASESECUREFONT(&none);
    EXPECT_EQ(none.ends, 0);
    // The type has to be written out, since it cannot be deduced from nullptr; a null font is
    // accepted and ignored.
    ZTRELEASESECUREFONT<FakeFont>(nullptr);
}

}  // namespace
