// Check digits, the per-bank rules of a boleto, its bar code and typeable line, and the boletos a
// bar code cannot hold. Published rows come from examples of the banks' layout documents and the
// banking federation's boleto standard (their check digits all agree); the others write each bank's rule out.
#include <functional>

#include <gtest/gtest.h>

#include "bank/boleto.h"
#include "bank/remessa.h"
#include "bank_support.h"
#include "support/testenv.h"

using namespace velq;
using namespace velq::test::bank;

namespace {

// Weights 2 1 2 1 from the right, with the digits of each product summed. For "033996329" that is
// 9+2+6+6+9+9+6+3+0 = 50, and a multiple of ten gives 0, not 10.
TEST(BankCheckDigits, Modulo10) {
    struct Row {
        const char* digits;
        const char* dv;
    } rows[] = {
        {"1234", "4"},
        {"0", "0"},
        {"00571234511012345678", "8"},     // agency 0057, account 12345, portfolio 110, nosso número 12345678
        {"0049102011790001043" "5", "1"},  // agency, account, portfolio and number of a published 341 boleto
        {"001900000", "9"},                // field 1 of a published 001 line
        {"0123456700", "4"},
        {"0000000117", "2"},
        {"033996329", "0"},                // field 1 of a published 033 line
    };
    // Every row is asked as bank 341, the fields of 001 and 033 lines included.
    for (const auto& r : rows) EXPECT_EQ(oBoleto::DC_MOD10("341", r.digits), r.dv) << r.digits;
}

// base is the highest weight before they start again at 2. With base 7, "1900000000002" gives 2x2
// + 9x7 + 1x2 = 69, remainder 3, digit 8; ending in 1 the sum is 67, remainder 1, which 237 writes
// as "P". The short rows reach the remainders where banks part: remainder 1 is "X" for 001 and "0"
// for 033, remainder 10 is "1" for 001 and "0" for 409.
TEST(BankCheckDigits, Modulo11ByBankRule) {
    struct Row {
        const char* bank;
        int base;
        bool barCode;
        const char* digits;
        bool timesTen;
        const char* dv;
    } rows[] = {
        // general digits of published bar codes (positions 1-4 and 6-44)
        {"001", 9, true, "0019" "1000" "0000012345" "0000001234567000000000117", false, "1"},
        {"001", 9, true, "0019" "3737" "0000000100" "0500940144816060680935031", false, "3"},
        {"033", 9, true, "0339" "5614" "0000017832" "9632964000000000012520102", false, "4"},
        {"341", 9, true, "3419" "8455" "0000004000" "1790001043510049102015000", false, "1"},
        {"756", 9, true, "0339" "5614" "0000017832" "9632964000000000012520102", false, "4"},  // 43 digits: same weights
        // published nosso-número digits
        {"237", 7, false, "1900000000002", false, "8"},
        {"237", 7, false, "1900000000001", false, "P"},
        {"033", 9, false, "000000000125", false, "2"},
        {"001", 9, false, "05009401448", false, "1"},
        {"104", 9, false, "005507", false, "7"},
        // the result rules: one digit of weight 2 gives remainders 0 ("0"), 1 ("6"), 2 ("1") and 10 ("5")
        {"001", 9, false, "0", false, "0"}, {"001", 9, false, "6", false, "X"}, {"001", 9, false, "1", false, "9"},
        {"001", 9, false, "5", false, "1"},
        {"008", 9, false, "0", false, "0"}, {"033", 9, false, "6", false, "0"}, {"353", 9, false, "5", false, "1"},
        {"033", 9, false, "1", false, "9"},
        {"104", 9, false, "0", false, "0"}, {"104", 9, false, "6", false, "0"}, {"104", 9, false, "1", false, "9"},
        {"237", 7, false, "0", false, "0"}, {"237", 7, false, "6", false, "P"}, {"237", 7, false, "1", false, "9"},
        {"409", 9, false, "0", false, "0"}, {"409", 9, false, "5", false, "0"}, {"409", 9, false, "1", false, "2"},
        {"409", 9, false, "1", true, "9"},   // 2 x 10 = 20, remainder 9
        {"422", 9, false, "0", false, "1"}, {"422", 9, false, "6", false, "0"}, {"422", 9, false, "1", false, "9"},
        {"136", 9, false, "0", false, "0"}, {"136", 9, false, "6", false, "0"}, {"136", 9, false, "1", false, "9"},
        {"756", 9, false, "1", false, "7"},  // from the left, the first weight is 4
        // the bar-code flag never gives 0: remainders 0, 1 and 10 give 1
        {"001", 9, true, "0", false, "1"}, {"001", 9, true, "6", false, "1"}, {"001", 9, true, "5", false, "1"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(oBoleto::DC_MOD11(r.bank, r.base, r.barCode, r.digits, r.timesTen), r.dv) << r.bank << " " << r.digits;
}

// Rules that fit neither modulo above. 033 takes the units of the sum from ten; 756 and 136 take
// the remainder by 11 from eleven. For 136, "123456789" with weights 2 to 9 from the right, then 2
// again, sums to 202, remainder 4, digit 7. The long 756 row is the agency, client and number of
// the 756 case in EveryBankRule, whose shown number ends in this 9. Bank 999 has no rule and gets
// "0".
TEST(BankCheckDigits, SpecialRules) {
    struct Row {
        const char* bank;
        const char* digits;
        const char* dv;
    } rows[] = {
        {"033", "1", "7"},     // 1 x 3
        {"033", "9", "3"},     // 9 x 3 = 27: units 7
        {"033", "11", "0"},    // 1x3 + 1x7 = 10
        {"756", "1", "8"},     // 1 x 3 from the left
        {"756", "3069000123456" "7" "0000021", "9"},
        {"756", "0", "0"},
        {"136", "1", "9"},     // weight 2
        {"136", "123456789", "7"},
        {"999", "123", "0"},
    };
    for (const auto& r : rows) EXPECT_EQ(oBoleto::DC_MODESP(r.bank, r.digits), r.dv) << r.bank << " " << r.digits;
}

// Days since 07/10/1997 in four digits, padded with zeros. After 9999 the count goes back to 1000,
// not 0000, and so repeats every 9000 days: 22/02/2025 and 14/10/2049 both give 1000. A date
// before the base, or an empty one, gives an empty text, which Execute must refuse, as
// RefusesWhatABarCodeCannotHold checks.
TEST(BankBarCode, DueFactorRestartsAtDayTenThousand) {
    struct Row {
        Date due;
        const char* factor;
    } rows[] = {
        {Date(2000, 7, 3), "1000"},   {Date(2007, 12, 31), "3737"}, {Date(2025, 2, 21), "9999"},
        {Date(2025, 2, 22), "1000"},  {Date(2025, 2, 23), "1001"},  {Date(1997, 10, 8), "0001"},
        {Date(2049, 10, 13), "9999"}, {Date(2049, 10, 14), "1000"}, {Date(1997, 10, 6), ""}, {Date(), ""},
    };
    for (const auto& r : rows) EXPECT_EQ(oBoleto::fatorVencimento(r.due), r.factor) << r.due.toDMY();
}

// One boleto and what it must show. set runs after fillTitle, so a case names just the members its
// rule depends on and may replace the title's date and value.
struct BoletoCase {
    const char* name;
    const char* bank;
    std::function<void(oBoleto&)> set;
    const char* nn;       // shown nosso número
    const char* agcc;     // agency/beneficiary text
    const char* free;     // free field
    const char* line;     // typeable line, or nullptr to check it against the bar code only
};

// AppTest supplies notes, the notifier that keeps what the program shows. A refused boleto gives
// its cause there, not by an exception.
class BoletoRules : public velq::test::AppTest {
protected:
    // The last message the program showed, for a failure's trace.
    std::string lastNote() const { return notes->shown.empty() ? "" : notes->shown.back().text; }
};

// A 104 boleto of the SIGCB model (written as `model`), beneficiary 005507 in portfolio 14.
void caixaSigcb(oBoleto& b, const char* model, const char* nossoNumero) {
    // Given in both cases, "sigcb" and "SIGCB", by the tests, which expect the same model from
    // either.
    b.AuxModelo = model;
    // Without its check digit: Execute works out the 7, as the row "005507" of Modulo11ByBankRule
    // does.
    b.cCDPF = "005507";
    b.cNossoNumero = nossoNumero;
    // With number 19 the shown number is 14, then 19 in fifteen digits, then its digit 7. In the
    // free field the 1 and the 4 stand apart, at places 11 and 15, between the groups of the
    // number.
    b.cCarteira = "14";
}

// Each case is checked two ways: against texts written out here, and by rebuilding the bar code
// from the typeable line with the helpers of bank_support. The second way covers cases that have
// no published line.
TEST_F(BoletoRules, EveryBankRule) {
    const BoletoCase cases[] = {
        {"001 seven-digit convenio (published)", "001",
         [](oBoleto& b) {
             // Free field: six zeros, convenio 1234567, the number in ten digits, portfolio 17.
             // The shown number is the convenio and those ten digits.
             b.cCDPF = "1234567"; b.cNossoNumero = "1"; b.cCarteira = "17"; b.cNumAgencia = "1606"; b.cNumCC = "12345";
             b.cDvCC = "6"; b.DtVenc = Date(2000, 7, 3); b.nValor = 123.45;
         },
         "12345670000000001", "1606/12345-6", "0000001234567000000000117", "00190.00009 01234.567004 00000.001172  1  10000000012345"},
        {"001 six-digit convenio, eleven-digit number (published)", "001",
         [](oBoleto& b) {
             // The number is padded to five digits after the convenio: 05009401448. Its weighted
             // sum is 164, remainder 10, digit 1. The free field holds those eleven digits without
             // the 1, then agency 1606, account 06809350 and portfolio 31.
             b.cCDPF = "050094"; b.cNossoNumero = "1448"; b.cCarteira = "31"; b.cNumAgencia = "1606"; b.cNumCC = "6809350";
             b.cDvCC = "0"; b.DtVenc = Date(2007, 12, 31); b.nValor = 1.00;
         },
         "05.009.401.448-1", "1606/06809350-0", "0500940144816060680935031", "00190.50095 40144.816069 06809.350314  3  37370000000100"},
        {"001 six-digit convenio, portfolio 18", "001",
         [](oBoleto& b) { b.cCDPF = "123456"; b.cNossoNumero = "7"; b.cCarteira = "18"; b.cNumCC = "1"; b.cDvCC = "2"; },
         "12345600000000007", "0000/1-2", "1234561234560000000000721", nullptr},
        {"033 (published)", "033",
         [](oBoleto& b) {
             // The digit of 125 is 5x2 + 2x3 + 1x4 = 20, remainder 9, so 2. Free field: 9,
             // beneficiary 6329640, the number in twelve digits, that 2, a 0 and portfolio 102.
             b.cCDPF = "6329640"; b.cNossoNumero = "125"; b.cCarteira = "102"; b.cNumAgencia = "3969";
             b.DtVenc = Date(2013, 2, 19); b.nValor = 178.32;
         },
         "000000000125 2", "3969/6329640", "9632964000000000012520102", "03399.63290 64000.000006 00125.201020  4  56140000017832"},
        {"008 as 033", "008", [](oBoleto& b) { b.cCDPF = "6329640"; b.cNossoNumero = "125"; b.cCarteira = "101"; },
         "000000000125 2", "0000/6329640", "9632964000000000012520101", nullptr},
        {"353 as 033", "353", [](oBoleto& b) { b.cCDPF = "1"; b.cNossoNumero = "6"; b.cCarteira = "201"; },
         "000000000006 0", "0000/0000001", "9000000100000000000600201", nullptr},
        {"070 (published)", "070",
         [](oBoleto& b) {
             // Free field: 000, agency 082, account with its digit 0000528, category 2, number
             // 000001, 070 and two key digits. The first key is modulo 10 of the 23 digits before
             // it: sum 29, so 1. With number 2, in the case further down, the sum is 30 and the
             // key would be 0, but the second key's remainder of 1 raises it to 1.
             b.cNumAgencia = "082"; b.cNumCC = "000052"; b.cDvCC = "8"; b.cCarteira = "2"; b.cNossoNumero = "1";
             b.DtVenc = Date(2015, 4, 30); b.nValor = 10.00;
         },
         "200000107013", "000-082-0000528", "0000820000528200000107013", "07090.00087 20000.528206 00001.070135  9  64140000001000"},
        {"070 account given with its digit", "070",
         [](oBoleto& b) { b.cNumAgencia = "82"; b.cNumCC = "0000528"; b.cCarteira = "2"; b.cNossoNumero = "000001"; },
         "200000107013", "000-082-0000528", "0000820000528200000107013", nullptr},
        {"070 remainder 1 raises the first key digit", "070",
         [](oBoleto& b) { b.cNumAgencia = "082"; b.cNumCC = "000052"; b.cDvCC = "8"; b.cCarteira = "2"; b.cNossoNumero = "2"; },
         "200000207018", "000-082-0000528", "0000820000528200000207018", nullptr},
        {"104 SIGCB", "104",
         [](oBoleto& b) { caixaSigcb(b, "sigcb", "19"); b.cNumAgencia = "1234"; },
         "140000000000000197", "1234/005507", "0055077000100040000000190", nullptr},
        {"136", "136",
         [](oBoleto& b) { b.cNumAgencia = "1234"; b.cNumCC = "12345"; b.cDvCC = "6"; b.cNossoNumero = "123"; },
         "123", "1234/12345-6", "1234000012345612300000000", nullptr},
        {"237", "237",
         [](oBoleto& b) { b.cNumAgencia = "1234"; b.cCarteira = "9"; b.cNumCC = "12345"; b.cDvCC = "0"; b.cNossoNumero = "55"; },
         "009/1234/0000055-4", "1234/0012345-0", "1234091234000005500123450", nullptr},
        {"341 (published)", "341",
         [](oBoleto& b) {
             // The agency is padded to 0049. The 1 after the number is modulo 10 over agency,
             // account, portfolio and number together, the long 341 row of the Modulo10 test.
             // Three zeros fill the free field to 25.
             b.cNumAgencia = "49"; b.cNumCC = "10201"; b.cDvCC = "5"; b.cCarteira = "179"; b.cNossoNumero = "10435";
             b.DtVenc = Date(2020, 11, 30); b.nValor = 40.00;
         },
         "179/00010435-1", "0049/10201-5", "1790001043510049102015000", "34191.79001 01043.510047 91020.150008  1  84550000004000"},
        {"739 as 341", "739",
         [](oBoleto& b) { b.cNumAgencia = "0057"; b.cNumCC = "12345"; b.cDvCC = "7"; b.cCarteira = "110"; b.cNossoNumero = "12345678"; },
         "110/12345678-8", "0057/12345-7", "1101234567880057123457000", nullptr},
        {"356", "356",
         [](oBoleto& b) { b.cNumAgencia = "1234"; b.cNumCC = "1234567"; b.cCarteira = "20"; b.cNossoNumero = "123"; },
         "0000123", "1234/1234567-", "1234123456720000000000123", nullptr},
        {"399 portfolio 00", "399",
         [](oBoleto& b) { b.cCarteira = "00"; b.cNumAgencia = "1234"; b.cNumCC = "123456"; b.cDvCC = "7"; b.cNossoNumero = "1234567890"; },
         "1234567890-3", "1234/123456-7", "1234567890312341234567001", nullptr},
        {"399 other portfolio", "399", [](oBoleto& b) { b.cCarteira = "CNR"; b.cCDPF = "1234567"; b.cNossoNumero = "123"; },
         "0000000000123", "0000/-", "1234567000000000012306952", nullptr},
        {"409 portfolio 1", "409",
         [](oBoleto& b) { b.cCarteira = "1"; b.cNumAgencia = "1234"; b.cDvAgencia = "5"; b.cNossoNumero = "123"; },
         "1/00000001236/5", "1234-5/0000000-", "0425031012345000000012365", nullptr},
        {"422 (published)", "422",
         [](oBoleto& b) {
             // Free field: 7, agency with digit 00400, account with digit 000278247, the number,
             // the number's digit and portfolio 2. The number's weighted sum is 132, remainder 0,
             // which 422 turns into 1. The due date is one day past the restart, so the factor is
             // 1001.
             b.cCarteira = "2"; b.cNumAgencia = "0040"; b.cDvAgencia = "0"; b.cNumCC = "00027824"; b.cDvCC = "7";
             b.cNossoNumero = "26173001"; b.DtVenc = Date(2025, 2, 23); b.nValor = 180.84;
         },
         "26173001", "0040/00027824", "7004000002782472617300112", "42297.00408 00002.782472 26173.001129  6  10010000018084"},
        {"422 four-digit agency and its digit (published)", "422",
         [](oBoleto& b) {
             // Agency and digit join into 11500 for the free field, though 1150 alone is shown.
             // The case after this gives 11500 as the agency and must reach the same free field.
             b.cCarteira = "2"; b.cNumAgencia = "1150"; b.cDvAgencia = "0"; b.cNumCC = "627672"; b.cDvCC = "9";
             b.cNossoNumero = "50153004"; b.DtVenc = Date(2016, 3, 30); b.nValor = 5543.05;
         },
         "50153004", "1150/00627672", "7115000062767295015300452", "42297.11504 00062.767298 50153.004523  1  67490000554305"},
        {"422 five-digit agency", "422",
         [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "11500"; b.cNumCC = "627672"; b.cDvCC = "9"; b.cNossoNumero = "50153004"; },
         "50153004", "11500/00627672", "7115000062767295015300452", nullptr},
        {"756", "756",
         [](oBoleto& b) {
             // Free field: portfolio 1, agency 3069, collection type as 01, client with digit
             // 1234567, the number with its digit 00000219, and 001.
             b.cCarteira = "1"; b.cNumAgencia = "3069"; b.cTipoCob = "1"; b.cCDPF = "123456"; b.cDvCDPF = "7"; b.cNossoNumero = "21";
         },
         "00000219", "3069/1234567", "1306901123456700000219001", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        oBoleto b(c.bank);
        // Before set: the other way round the title would overwrite the case's date and value.
        fillTitle(b);
        c.set(b);
        // Runs without Open, so no forms with a hyphen are split: the cases give number and digit
        // in separate members.
        b.Execute();
        ASSERT_TRUE(b.lGerado) << lastNote();
        EXPECT_EQ(b.cNNumeroTexto, c.nn);
        EXPECT_EQ(b.cAgCC, c.agcc);
        EXPECT_EQ(b.cCampoLivre, c.free);
        // An assertion, since the substr calls below would throw on a bar code that is too short.
        ASSERT_EQ(b.cCodBarras.size(), 44u);
        EXPECT_EQ(b.cCodBarras.substr(0, 3), c.bank);
        // The 25 digits of the free field follow 3 of the bank, 1 fixed, the general digit, 4 of
        // the factor and 10 of the value: 19 in all.
        EXPECT_EQ(b.cCodBarras.substr(19), c.free);
        EXPECT_EQ(barCodeOfLine(b.cLinhaDigitavel), b.cCodBarras);
        EXPECT_TRUE(lineDigitsValid(b.cLinhaDigitavel)) << b.cLinhaDigitavel;
        // Cases with nullptr have no line written out and rest on the two checks above.
        if (c.line) {
            EXPECT_EQ(b.cLinhaDigitavel, c.line);
        }
    }
}

// Software that reads the line by position depends on these widths, so they are fixed here for
// both forms.
TEST_F(BoletoRules, SigcbLineHasSingleBlanksOthersDouble) {
    oBoleto sig("104");
    fillTitle(sig);
    caixaSigcb(sig, "SIGCB", "19");
    // Execute rewrites the acceptance for this model: "A" goes in and "S" must come out.
    sig.ACEITE = "A";
    sig.Execute();
    ASSERT_TRUE(sig.lGerado);
    EXPECT_EQ(sig.cLinhaDigitavel.find("  "), std::string::npos);
    // 47 digits, 3 dots and 4 single blanks.
    EXPECT_EQ(sig.cLinhaDigitavel.size(), 54u);
    EXPECT_EQ(sig.cDvCDPF, "7");
    EXPECT_EQ(sig.ACEITE, "S");

    oBoleto itau("341");
    fillTitle(itau);
    setupBank(itau);
    // setupBank wrote "12345-7", which Open would split. There is no Open here, so number and
    // digit are set by hand.
    itau.cNumCC = "12345";
    itau.cDvCC = "7";
    itau.cNossoNumero = "1";
    itau.Execute();
    // Two more than the SIGCB line, for the second blank on either side of the general digit.
    EXPECT_EQ(itau.cLinhaDigitavel.size(), 56u);
    // The three fields take 11, 12 and 12 characters and two single blanks, 37 in all, so the
    // general digit's group starts there.
    EXPECT_EQ(itau.cLinhaDigitavel.substr(37, 5), "  " + itau.cCodBarras.substr(4, 1) + "  ");
}

// Cents must come out whole from a double. 2.675 is stored slightly below that value, so rounding
// the stored number exactly would give 267; the row wants 268. The two due dates stand on either
// side of the factor's restart.
TEST_F(BoletoRules, ValueAndFactorInTheBarCode) {
    struct Row {
        double valor;
        Date due;
        const char* factorAndValue;   // bar code positions 6-19, field 5 of the line
    } rows[] = {
        {1234.56, Date(2025, 2, 22), "1000" "0000123456"},
        {1234.56, Date(2025, 2, 21), "9999" "0000123456"},
        // amounts whose cents a truncation would lose (0.29 x 100 is 28.999...)
        {0.29, Date(2025, 2, 22), "1000" "0000000029"},
        {1.15, Date(2025, 2, 22), "1000" "0000000115"},
        {2.675, Date(2025, 2, 22), "1000" "0000000268"},   // rounded half away from zero
    };
    for (const auto& r : rows) {
        oBoleto b("237");
        fillTitle(b);
        b.cNossoNumero = "1";
        b.nValor = r.valor;
        b.DtVenc = r.due;
        b.Execute();
        ASSERT_TRUE(b.lGerado) << r.valor;
        // Offset 5 is position 6, right after the general digit: four digits of factor and ten of
        // value.
        EXPECT_EQ(b.cCodBarras.substr(5, 14), r.factorAndValue) << r.valor;
        // The same fourteen digits close the line, so both texts must agree with the row and with
        // each other.
        EXPECT_EQ(b.cLinhaDigitavel.substr(b.cLinhaDigitavel.size() - 14), r.factorAndValue) << r.valor;
        EXPECT_TRUE(lineDigitsValid(b.cLinhaDigitavel)) << b.cLinhaDigitavel;
    }
}

// The kind of payer is told by the count of digits, not by the punctuation: eleven go to cCPF,
// fourteen to cCNPJ, and the other member stays empty. Fifteen digits match neither, and the
// expected CPF is the first nine with the last two.
TEST_F(BoletoRules, PayerNumberByDigitCount) {
    struct Row {
        const char* cnpj;
        const char* cnpjOut;
        const char* cpfOut;
    } rows[] = {
        {"12345678909", "", "12345678909"},             // positions 10-13 "09": still a CPF
        {"123.456.789-00", "", "12345678900"},          // a CPF ending 00 keeps its digits
        {"11222333000181", "11222333000181", ""},
        {"11.222.333/0001-81", "11222333000181", ""},
        {"123456789000001", "", "123456789" "01"},      // another form: the old rule
    };
    for (const auto& r : rows) {
        oBoleto b("341");
        fillTitle(b);
        b.CNPJ = r.cnpj;
        b.cNossoNumero = "1";
        b.Execute();
        EXPECT_EQ(b.cCNPJ, r.cnpjOut) << r.cnpj;
        EXPECT_EQ(b.cCPF, r.cpfOut) << r.cnpj;
    }
}

// A refused boleto must leave nothing behind: no line, no count, no title in the batch and no
// remittance file. The cause must name the member and the width it needs, for the user to correct
// it. A value that is too long or lacks its digit is refused instead of being cut or padded into
// another number.
TEST_F(BoletoRules, RefusesWhatABarCodeCannotHold) {
    struct Row {
        const char* name;
        const char* bank;
        std::function<void(oBoleto&)> set;
        const char* cause;
    } rows[] = {
        {"empty due date", "237", [](oBoleto& b) { b.DtVenc = Date(); }, "data de vencimento vazia"},
        {"due date before the base", "237", [](oBoleto& b) { b.DtVenc = Date(1997, 10, 6); }, "anterior a 07/10/1997"},
        {"100 million", "237", [](oBoleto& b) { b.nValor = 100000000.00; }, "acima do máximo"},
        {"104 outside SIGCB", "104", [](oBoleto& b) { b.AuxModelo = "caixa"; }, "não tem campo livre"},
        {"409 portfolio 2", "409", [](oBoleto& b) { b.cCarteira = "2"; }, "não tem campo livre"},
        {"422 portfolio 6", "422", [](oBoleto& b) { b.cCarteira = "6"; }, "não tem campo livre"},
        {"001 portfolio 18, five-digit convenio", "001", [](oBoleto& b) { b.cCarteira = "18"; b.cCDPF = "12345"; }, "não tem campo livre"},
        {"244", "244", [](oBoleto&) {}, "não tem campo livre"},
        {"070 widths", "070", [](oBoleto& b) { b.cNumAgencia = "1234"; b.cNumCC = "12"; b.cDvCC = "3"; },
         "campo livre do banco 070: agência \"1234\" precisa de 3 dígitos"},
        {"070 two-digit category", "070", [](oBoleto& b) { b.cNumAgencia = "082"; b.cCarteira = "12"; },
         "campo livre do banco 070: carteira \"12\" precisa de 1 dígito"},
        {"070 seven-digit sequence", "070", [](oBoleto& b) { b.cNumAgencia = "082"; b.cCarteira = "2"; b.cNossoNumero = "1234567"; },
         "campo livre do banco 070: nosso número \"1234567\" precisa de 6 dígitos"},
        {"422 widths", "422", [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "123456"; b.cDvCC = "1"; },
         "campo livre do banco 422: agência com o dígito \"123456\" precisa de 5 dígitos"},
        {"422 account without its digit", "422", [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "11500"; b.cNumCC = "627672"; },
         "campo livre do banco 422: dígito da conta \"\" precisa de 1 dígito"},
        {"422 agency digit with a five-digit agency", "422",
         [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "11500"; b.cDvAgencia = "0"; b.cDvCC = "1"; },
         "campo livre do banco 422: agência com o dígito \"115000\" precisa de 5 dígitos"},
        // an agency of four digits without its digit would be padded into another agency (0115-0)
        {"422 agency without its digit", "422", [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "1150"; b.cNumCC = "627672"; b.cDvCC = "9"; },
         "campo livre do banco 422: falta o dígito da agência \"1150\" (agência com o dígito precisa de 5 dígitos)"},
        {"422 short agency without its digit", "422", [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "115"; b.cDvCC = "9"; },
         "campo livre do banco 422: falta o dígito da agência \"115\""},
        {"422 nine-digit sequence", "422", [](oBoleto& b) { b.cCarteira = "2"; b.cNumAgencia = "11500"; b.cDvCC = "1"; b.cNossoNumero = "123456789"; },
         "campo livre do banco 422: nosso número \"123456789\" precisa de 8 dígitos"},
        {"letters in the number", "070",
         [](oBoleto& b) { b.cNumAgencia = "0123"; b.cNumCC = "123456"; b.cDvCC = "X"; b.cNossoNumero = "1234567890"; },
         "campo livre do banco 070: conta com o dígito \"123456X\" precisa de 7 dígitos"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A folder for each row, so the listing at the end sees no file of an earlier one.
        velq::test::TempDir dir;
        oBoleto b(r.bank);
        fillTitle(b);
        b.cNossoNumero = "1";
        // Last of the three, so that a row can replace the title's members and the number.
        r.set(b);
        // saw looks through the messages kept so far; an earlier row's refusal would otherwise
        // satisfy this one.
        notes->shown.clear();
        b.Open("lote", dir.path().string());
        b.Execute();
        EXPECT_FALSE(b.lGerado);
        EXPECT_EQ(b.nBoletos, 0);
        EXPECT_TRUE(b.cLinhaDigitavel.empty());
        EXPECT_TRUE(notes->saw("Boleto " + b.cNumDoc + " não gerado: ")) << lastNote();
        EXPECT_TRUE(notes->saw(r.cause)) << lastNote();
        // A bank without a remittance, such as 070 or 244, may have no oRem to ask.
        if (b.oRem) {
            EXPECT_EQ(b.oRem->nTitLote, 0);
        }
        // Closed before the folder is listed, so that a remittance written on closing would be
        // seen.
        b.Close();
        // A batch whose one title was refused must not leave a remittance file, not even an empty
        // one.
        for (const auto& f : filesIn(dir.path())) EXPECT_EQ(f.find(".rem"), std::string::npos) << f;
    }
}

// One boleto is run three times with changed members, so the text must be built anew by each
// Execute and not added to the last. Blanks and line ends are compared exactly, as they go into
// the slip.
TEST_F(BoletoRules, InstructionsText) {
    oBoleto b("237");
    fillTitle(b);
    b.cNossoNumero = "1";
    b.nValor = 150.00;
    b.nMulta = 2;
    b.Execute();
    // 2% of 150.00.
    EXPECT_EQ(b.nValMulta, 3.00);
    EXPECT_EQ(b.INSTRUCOES2, "Após vencimento, cobrar multa de R$ 3,00.");

    b.nMulta = 0;
    // A percentage by the day: 0.1% of 150.00 is R$ 0,15.
    b.nMora = 0.1;
    // One day asks for the singular "1 dia corrido"; the five days further down ask for "5 dias".
    b.nDiasProt = 1;
    b.Execute();
    // With the fine at zero its part drops out, and the two blanks before "juros" are part of the
    // expected text.
    EXPECT_EQ(b.INSTRUCOES2, "Após vencimento, cobrar  juros de R$ 0,15 por dia de atraso.\r\n"
                             "Sujeito a protesto 1 dia corrido após o vencimento.\u00A0");
    b.nDiasProt = 5;
    // Switches to the wording with dates. Interest and fine start the day after the due date of
    // 10/03/2025, hence 11/03/2025.
    b.lMensagemDataJuros = true;
    b.nMulta = 2;
    b.Execute();
    EXPECT_EQ(b.INSTRUCOES2, "Juros de R$ 0,15 ao dia a partir de 11/03/2025.\r\n&nbsp;Multa de R$ 3,00 a partir de 11/03/2025.\r\n"
                             "&nbsp;Sujeito a protesto após 5 dias de vencido.\r\n");

    oBoleto caixa("104");
    fillTitle(caixa);
    caixaSigcb(caixa, "SIGCB", "1");
    caixa.Execute();
    // No fine or interest is set, yet the 104 model still carries its own two sentences, after a
    // leading line end.
    EXPECT_EQ(caixa.INSTRUCOES2, "\r\nNão receber após a data agendada para protesto.\u00A0\r\n"
                                 "Após vencimento, pagar somente nas agências da CAIXA.\u00A0");
}

// Checks what the constructor alone takes from the bank's code; there is no Open or Execute in
// this test.
TEST_F(BoletoRules, BankTableAndRegistration) {
    struct Row {
        const char* bank;
        const char* dv;
        bool remessa;
    } rows[] = {
        {"001", "9", true},  {"008", "6", true}, {"033", "7", true}, {"070", "1", false}, {"104", "0", true},
        {"136", "8", true},  {"237", "2", true}, {"244", "5", false}, {"341", "7", true}, {"353", "0", true},
        {"356", "5", true},  {"399", "9", true}, {"409", "0", true}, {"422", "7", true}, {"739", "7", true},
        {"756", "0", true},  {"275", "", false}, {"999", "", false},
    };
    for (const auto& r : rows) {
        // The empty second argument is the place of payment, which leaves the bank's own text in
        // force.
        oBoleto b(r.bank, {}, "Banco Exemplo");
        EXPECT_EQ(b.cDvBco, r.dv) << r.bank;
        EXPECT_EQ(b.lRemessa, r.remessa) << r.bank;
    }
    oBoleto itau("341", {}, "ITAU");
    // A no-break space is added to the name given, and the place of payment on the next line is
    // built around that name.
    EXPECT_EQ(itau.cNomeBco, "ITAU\u00A0");
    EXPECT_EQ(itau.cLocalPgto, "Até o vencimento, pagável em qualquer banco. Após o vencimento, em qualquer agência do ITAU.\u00A0");
    EXPECT_EQ(oBoleto("422").EspecieTit, "DS");
    EXPECT_EQ(oBoleto("001").cLocalPgto, "Pagável em Qualquer Banco Até o Vencimento");
    // A place of payment given by the caller replaces the bank's text whole.
    EXPECT_EQ(oBoleto("001", "Em qualquer banco").cLocalPgto, "Em qualquer banco");

    // Whether a title is registered hangs on a different member by bank: the portfolio for 033,
    // 237 and 356, the collection type for 756, where portfolio 1 appears with both answers. 244
    // and 070 expect no registration.
    struct Reg {
        const char* bank;
        const char* carteira;
        const char* tipoCob;
        bool registrada;
    } regs[] = {
        {"033", "101", "", true}, {"033", "102", "", false}, {"237", "9", "", true}, {"237", "6", "", false},
        {"356", "20", "", true},  {"356", "57", "", false},  {"756", "1", "2", true}, {"756", "1", "1", false},
        {"136", "1", "2", true},  {"341", "109", "", true},  {"244", "1", "", false}, {"070", "1", "", false},
    };
    for (const auto& r : regs) {
        oBoleto b(r.bank);
        b.cCarteira = r.carteira;
        b.cTipoCob = r.tipoCob;
        // Asked without Execute, so the answer has to come from the members as they stand at the
        // call.
        EXPECT_EQ(b.isRegistrada(), r.registrada) << r.bank << " " << r.carteira;
    }
}

// Portfolios are looked up in lists, where an empty one is the edge case: for 341 it must fall to
// "I", the same as 109, and for 409 it must give "ESPECIAL".
TEST_F(BoletoRules, PortfolioTypeAndContainmentLists) {
    struct Row {
        const char* carteira;
        const char* tp;
    } rows[] = {{"147", "E"}, {"166", "F"}, {"150", "U"}, {"109", "I"}, {"", "I"}};
    for (const auto& r : rows) {
        oBoleto b("341");
        fillTitle(b);
        b.cCarteira = r.carteira;
        b.cNossoNumero = "1";
        b.Execute();
        EXPECT_EQ(b.TpCarteira, r.tp) << r.carteira;
    }
    // Whether a slip was made is not asserted here; the texts alone are compared.
    oBoleto unibanco("409");
    fillTitle(unibanco);
    unibanco.cCarteira = "4";
    unibanco.cNossoNumero = "1";
    unibanco.Execute();
    EXPECT_EQ(unibanco.cCarteiraTexto, "DIRETA");
    EXPECT_EQ(unibanco.cCVT, "Cód. Transação CVT: 5539-5\u00A0");
    // The same boleto again: the text of portfolio 4 must not remain from the first run.
    unibanco.cCarteira = "";
    unibanco.Execute();
    EXPECT_EQ(unibanco.cCarteiraTexto, "ESPECIAL");
}

// Execute writes the bank's full number back into cNossoNumero, the member it also reads. A second
// run must know that number again, or agency 1234 would be put before 12340000055 once more.
TEST_F(BoletoRules, Bank237TakesBackItsNossoNumero) {
    struct Row {
        const char* seq;
        // Goes into lBoleto, which turns the slip off. The number then stays "55", though lGerado
        // must still be true.
        bool html;
        const char* after;   // cNossoNumero after Execute
    } rows[] = {
        {"55", true, "12340000055"},          // the agency and the sequence in seven
        {"12340000055", true, "12340000055"}, // already the bank's number: a second Execute keeps it
        {"98765432101", true, "98765432101"},
        {"55", false, "55"},                  // no slip: the bank's number is not worked out
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.seq) + (r.html ? " html" : " no html"));
        oBoleto b("237");
        fillTitle(b);
        b.cNumAgencia = "1234";
        b.cCarteira = "9";
        b.cNumCC = "12345";
        b.cDvCC = "0";
        b.lBoleto = r.html;
        b.cNossoNumero = r.seq;
        b.Execute();
        ASSERT_TRUE(b.lGerado) << lastNote();
        EXPECT_EQ(b.cNossoNumero, r.after);
        // Kept from the first run, to show that the printed number does not change either.
        const std::string shown = b.cNNumeroTexto;
        b.Execute();
        EXPECT_EQ(b.cNossoNumero, r.after);
        EXPECT_EQ(b.cNNumeroTexto, shown);
    }
}

// The first Execute changes the acceptance to "NÃO", and the second finds that text as its input.
// It must come through unchanged, not be converted again.
TEST_F(BoletoRules, AcceptanceOf136StaysWhatItWas) {
    oBoleto b("136");
    fillTitle(b);
    b.cNossoNumero = "1";
    b.Execute();
    EXPECT_EQ(b.ACEITE, "NÃO");
    // A new number on the same boleto, as in a batch, where members not set again carry over from
    // title to title.
    b.cNossoNumero = "2";
    b.Execute();
    EXPECT_EQ(b.ACEITE, "NÃO");
}

}  // namespace
