// Text functions of the NF-e engine.
#include <regex>

#include <gtest/gtest.h>

#include "nfe/ZtNFe400.h"

// The weights run from the rightmost digit: "123" gives 3x2 + 2x3 + 1x4 = 16, remainder 5, and 11
// - 5 = 6. Remainders 0 and 1 both give 0, since 11 minus them would not fit one digit.
TEST(NFeText, Modulo11CheckDigit) {
    struct Case { const char* digits; const char* dv; };
    const Case cases[] = {
        {"123", "6"},
        // The access key of the taxpayer manual's worked example: check digit 5.
        {"5206043300991100250655012000000780026730161", "5"},
        {"0", "0"},          // remainder 0
        {"1", "9"},          // 2 -> 11 - 2
        {"5", "1"},          // 10 -> 11 - 10
        {"6", "0"},          // 12 % 11 = 1 -> 0
    };
    for (const auto& c : cases) EXPECT_EQ(ZtNFe400::Modulo11(c.digits, 2, 9), c.dv) << c.digits;
    // The weights restart at the lowest after the highest: with 2..3, "1111" weighs 2,3,2,3.
    EXPECT_EQ(ZtNFe400::Modulo11("1111", 2, 3), "1");   // 10 % 11 = 10 -> 1
}

// Listed accented letters lose their accent and listed symbols are dropped without a blank in
// their place, so "João & Maria" keeps both blanks around the lost "&". Ý is dropped, not turned
// into Y, and characters on neither list, "<" and ">" included, pass through.
TEST(NFeText, RemoveAcentuacao) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"", ""},
        {"AÇÃO CORAÇÃO", "ACAO CORACAO"},
        {"João & Maria", "Joao  Maria"},
        {"ÁÉÍÓÚ áéíóú âêîôû ãõ äëïöü àèìòù", "AEIOU aeiou aeiou ao aeiou aeiòu"},   // ò is not in the list
        {"ñ ò <b>", "ñ ò <b>"},
        {"N'º#$§¬¢£?!¨_=+°±²˜1", "N1"},
        {"ÝÇç", "Cc"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZtNFe400::RemoveAcentuacao(c.in), c.out) << c.in;
}

// Case and outer blanks do not matter but accents do: "CARTÃO DE CRÉDITO" falls to 99 where the
// unaccented text gives 03. Empty and unknown texts give 99 too.
TEST(NFeText, ConverteFormaPagto) {
    struct Case { const char* in; const char* code; };
    const Case cases[] = {
        {"Dinheiro", "01"}, {"  cheque pre  ", "02"}, {"CARTAO DE CREDITO", "03"},
        {"cartao credito", "03"}, {"CARTAO DEBITO", "04"}, {"CARTÃO DE CRÉDITO", "99"},
        {"pagamento instantaneo pix", "17"}, {"Boleto", "15"}, {"VALE REFEICAO", "11"},
        {"NAO GERA FINANCEIRO", "90"}, {"OUTROS", "99"}, {"", "99"}, {"permuta", "99"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZtNFe400::ConverteFormaPagto(c.in), c.code) << c.in;
}

TEST(NFeText, xValueToXml) {
    using velq::Value;
    struct Case { Value value; const char* picture; const char* out; };
    const Case cases[] = {
        {Value(), "@R 999999999.99", ""},
        {Value(velq::Date(2024, 3, 31)), "@R 9999-99-99", "2024-03-31"},
        {Value(velq::Date()), "@R 9999-99-99", ""},
        {Value(12.345), "@R 999999999.99", "12.35"},
        {Value(2.675), "@R 999999999.99", "2.68"},
        {Value(1.5), "@R 9999999.9999", "1.5000"},
        {Value(18), "@R 99.9999", "18.0000"},
        {Value(7.4), "@R 999999", "7"},
        {Value(12345678901.5), "@R 999999999.99", "12345678901.50"},   // wider than the picture: whole
        {Value("  Ação  "), "", "Acao"},
    };
    for (const auto& c : cases) EXPECT_EQ(ZtNFe400::xValueToXml(c.value, c.picture), c.out) << c.value.toString();
}

TEST(NFeText, DataToYYYY_MM_DD) {
    EXPECT_EQ(ZtNFe400::DataToYYYY_MM_DD(velq::Date(2024, 3, 1)), "2024-03-01");
    EXPECT_EQ(ZtNFe400::DataToYYYY_MM_DD(velq::Date()), "");
    // Only the shape of the time is checked, as its value is not fixed; regex_match covers the
    // whole text, so a zone offset after the seconds would fail.
    EXPECT_TRUE(std::regex_match(ZtNFe400::DataToYYYY_MM_DD(velq::Date(2024, 12, 31), true),
                                 std::regex("2024-12-31T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
}
