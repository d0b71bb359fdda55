// Return files made from the layouts: the members of each detail per layout, malformed files
// refused by line number before any title, line ends, one title per T and U, paid only when paid.
#include <cmath>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "bank/boleto.h"
#include "bank/retorno.h"
#include "bank_support.h"
#include "support/testenv.h"

using namespace velq;
namespace fs = std::filesystem;

namespace {

using Rec = velq::test::bank::FixedRecord;

// Positions given to put count from 1, as in the layouts and in the reader's messages. The bank's
// code takes 77-79 and its name starts at 80. The name is read back fifteen characters wide, so
// BANCO EXEMPLO, thirteen long, comes out with two trailing blanks.
std::string header400(const std::string& bank) {
    return Rec(400).put(1, "02RETORNO01COBRANCA").put(27, "00000000000004567890").put(77, bank).put(80, "BANCO EXEMPLO").put(395, "000001").s;
}
// The 9 in the first position is what marks the end of the return. A file whose last record does
// not start with it is refused, so the rest of the record can stay blank here.
std::string trailer400() { return Rec(400).put(1, "9").s; }

// A detail of a CNAB 400 return: the bank's positions filled from one set of values.
std::string detail400(const std::string& bank, const std::string& oc, const std::string& rej = {}) {
    // Amounts are digits in cents with no decimal point, so 0000000123456 stands for 1234.56. The
    // positions shared by the banks are filled first, then those of the one bank asked for. The
    // rejection code reaches the record for 001, 237, 341 and 422; for 033, 409 and 756 the
    // argument has no effect.
    Rec r(400);
    // Bank 001 uses detail type 7 here, with a nosso número of 17 digits at 64 and the reason at
    // 87. Its type 1 detail has other positions and is built by bb400Type1.
    r.put(1, bank == "001" ? "7" : "1");
    r.put(109, oc);
    r.put(147, "100325");                 // due
    r.put(111, "120325");                 // paid
    r.put(166, "237").put(169, "01234");
    r.put(267, "0000000000250");         // fine and interest 2.50
    r.put(254, "0000000123456");         // value / paid 1234.56
    r.put(153, "0000000123456");
    if (bank == "001") r.put(64, "12345670000000001").put(176, "130325").put(87, rej.empty() ? "00" : rej);
    if (bank == "033") r.put(63, "00000125").put(38, "DOC-033").put(296, "130325");
    if (bank == "237") r.put(71, "123400000015").put(117, "000123").put(296, "130325").put(319, rej.empty() ? "0000000000" : rej);
    if (bank == "341") r.put(63, "00000001").put(38, "000123").put(296, "130325").put(378, rej.empty() ? "00000000" : rej);
    if (bank == "409") r.put(63, "000000012365000").put(117, "000123").put(296, "130325");
    if (bank == "422") r.put(63, "000000123").put(117, "000123").put(105, rej.empty() ? "000" : rej).put(108, "2");
    if (bank == "756") r.put(63, "00000219001").put(117, "000123").put(176, "130325");
    return r.s;
}

// The digits after the bank's code are the batch number in 4-7 and the record type in 8: 0000 and
// 0 for the file header. The batch header below has 0001 and 1, the segments 0001 and 3, the batch
// trailer 0001 and 5, the file trailer 9999 and 9.
std::string header240(const std::string& bank) {
    return Rec(240).put(1, bank + "00000").put(18, "2").put(19, "11222333000181").put(59, "000013000123").put(103, "BANCO EXEMPLO").s;
}
std::string batch240(const std::string& bank) { return Rec(240).put(1, bank + "00011T01").s; }
// Banks 008, 033 and 353 lay segment T out in their own positions after the nosso número.
bool ownT(const std::string& bank) { return bank == "008" || bank == "033" || bank == "353"; }
// The number of the record is padded by adding it to 10000 and dropping the first digit: 1 becomes
// 10001, then 0001. The document number is DOC and the last three characters of nn, so nn needs at
// least three; with fewer, size() - 3 wraps round and substr throws.
std::string segT(const std::string& bank, int seq, const std::string& oc, const std::string& nn, const std::string& value) {
    Rec r(240);
    r.put(1, bank + "00013").put(9, std::to_string(10000 + seq).substr(1)).put(14, "T").put(16, oc);
    // In these banks the due date, value, paying bank and agency sit four positions to the left of
    // the common layout (70, 78, 93 and 96 against 74, 82, 97 and 100). Read at the common
    // positions, the date would start in the middle of the year.
    if (ownT(bank)) {
        r.put(41, nn).put(70, "10032025").put(78, value).put(93, "237").put(96, "01234").put(101, "DOC" + nn.substr(nn.size() - 3));
        return r.s;
    }
    r.put(74, "10032025").put(82, value);
    // Bank 104 starts its nosso número at 40 instead of 38 and has the document number right after
    // it at 59, where the others have it at 106, past the paying bank and agency.
    if (bank == "104") r.put(40, nn).put(59, "DOC" + nn.substr(nn.size() - 3)).put(214, "0000000000");
    else r.put(38, nn).put(106, "DOC" + nn.substr(nn.size() - 3));
    r.put(97, "237").put(100, "01234");
    return r.s;
}
// The occurrence here is a fixed 06, whatever the T before it says. A title entered with 02 is
// still expected to be unpaid, so the reader has to take the occurrence from segment T. The fine
// is fixed at 1.50 and the credit date at 13/03/2025.
std::string segU(const std::string& bank, int seq, const std::string& paid, const std::string& payDate) {
    Rec r(240);
    r.put(1, bank + "00013").put(9, std::to_string(10000 + seq).substr(1)).put(14, "U").put(16, "06");
    r.put(18, "000000000000150").put(78, paid).put(138, payDate).put(146, "13032025");
    return r.s;
}
std::string trailerBatch240(const std::string& bank) { return Rec(240).put(1, bank + "00015").s; }
std::string trailer240(const std::string& bank) { return Rec(240).put(1, bank + "99999").s; }

// With last set to false the final record has no line end after it, which is a file the reader
// must accept too. The ends between records stay in place, so for two records the output has one
// end instead of two.
std::string join(const std::vector<std::string>& recs, const std::string& end = "\r\n", bool last = true) {
    std::string out;
    for (size_t i = 0; i < recs.size(); ++i) {
        out += recs[i];
        if (last || i + 1 < recs.size()) out += end;
    }
    return out;
}

// Gives each test a folder of its own and a way to put bytes on disk as a numbered return file.
// The app's notes, which the tests search for the message shown to the user, come from the base
// class.
class ReturnFiles : public velq::test::AppTest {
protected:
    velq::test::TempDir dir;
    int n = 0;
    // Returns the path to hand to the reader. The counter goes up on each call, so a test can
    // write several files and keep the earlier ones while readers are still using them.
    std::string write(const std::string& bytes) {
        const fs::path p = dir.path() / ("ret" + std::to_string(++n) + ".ret");
        // Binary mode keeps the line ends and NUL bytes as given, which the byte counts and
        // positions in the messages depend on. The stream is a temporary: it is flushed and closed
        // at the end of this statement, so the copy below sees the complete file.
        std::ofstream(p, std::ios::binary) << bytes;
        // The copy is named after the running test and the file's number, for example
        // retorno-LineEndsAndRereading-2.ret. A second run makes the same names, and without
        // overwrite_existing copy_file would fail on them.
        fs::copy_file(p, velq::test::artifactDir("bank") / ("retorno-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                                           "-" + std::to_string(n) + ".ret"),
                      fs::copy_options::overwrite_existing);
        return p.string();
    }
};

// A copy of the reader's members for one title. The reader holds the current title in its own
// members and Next moves on to another, so the tests need the copies to look at several titles
// together. The fields are filled by position in readAll, so their order here and there must stay
// the same.
struct Got {
    std::string nn, doc, oc, bco, ag, desc;
    double valor, pago, multa;
    std::string venc, pagto, credito;
    bool pagoFlag, ok;
};

// The reader stands on the first title as soon as it is built, so members are copied before Next
// is called; the other way round would lose the first title. Afterwards the reader is at eof, and
// a second reading needs a new reader. A refused file is at eof from the start and gives an empty
// list.
std::vector<Got> readAll(oRetorno& r) {
    std::vector<Got> out;
    while (!r.eof()) {
        out.push_back({r.cNossoNumero, r.cNumDoc, r.cOcorrencia, r.cBcoPag, r.cNumAgencia, r.cDescOcorrencia, r.nValor, r.nPago,
                       r.nMulta, r.DtVenc.toDMY(), r.DtPagto.toDMY(), r.DtCredito.toDMY(), r.isPago, r.isOk});
        r.Next();
    }
    return out;
}

TEST_F(ReturnFiles, Cnab400MembersPerBank) {
    struct Row {
        const char* bank;
        const char* nn;
        const char* doc;
        double valor, pago;
        const char* credito;
        const char* bco;
    } rows[] = {
        {"001", "12345670000000001", "0000000001", 1234.56, 1234.56, "13/03/2025", "237"},
        {"033", "00000125", "DOC-033                  ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"237", "123400000015", "000123    ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"341", "000000000001", "000123                   ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"409", "000000012365000", "000123      ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"422", "000000000123", "000123    ", 1234.56, 0, "  /  /    ", ""},
        {"756", "00000219001", "000123    ", 1234.56, 1234.56, "13/03/2025", "237"},
    };
    // Two details per bank, one paid (06) and one just entered (02), with the same amounts and
    // dates. What differs between the two results must then come from the occurrence.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bank);
        oRetorno r(row.bank, write(join({header400(row.bank), detail400(row.bank, "06"), detail400(row.bank, "02"), trailer400()})));
        ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
        EXPECT_EQ(r.cCodBco, row.bank);
        EXPECT_EQ(r.cNomeBco, "BANCO EXEMPLO  ");
        // The header written above has no CNPJ in it, and for CNAB 400 the reader is expected to
        // give fourteen zeros rather than an empty text.
        EXPECT_EQ(r.cCnpj, std::string(14, '0'));
        auto got = readAll(r);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].nn, row.nn);
        EXPECT_EQ(got[0].doc, row.doc);
        EXPECT_EQ(got[0].oc, "06");
        EXPECT_DOUBLE_EQ(got[0].valor, row.valor);
        EXPECT_DOUBLE_EQ(got[0].pago, row.pago);
        EXPECT_DOUBLE_EQ(got[0].multa, 2.50);
        EXPECT_EQ(got[0].venc, "10/03/2025");
        // For 341 the payment date expected is the one at 296, which is 13/03/2025, and not the
        // one at 111 used for the other banks. The two dates in the detail differ by a day so that
        // a mix-up shows.
        EXPECT_EQ(got[0].pagto, std::string(row.bank) == "341" ? "13/03/2025" : "12/03/2025");
        EXPECT_EQ(got[0].credito, row.credito);
        EXPECT_EQ(got[0].bco, row.bco);
        EXPECT_TRUE(got[0].pagoFlag);
        EXPECT_FALSE(got[1].pagoFlag);
        // Bank 422 gives no text for these occurrences, so the descriptions are compared for the
        // others. Its row also expects a paid sum of 0, no credit date and no paying bank, while
        // the paid flag is still set for 06.
        if (std::string(row.bank) != "422") {
            EXPECT_EQ(got[0].desc, "Liquidação normal");
            EXPECT_EQ(got[1].desc, "Entrada Confirmada");
            EXPECT_TRUE(got[1].ok);
        }
    }
}

TEST_F(ReturnFiles, OccurrenceTexts) {
    // In the rows of 237 the rejection field is read two digits at a time: 1700000000 is 17 00 00
    // 00 00 and holds the code, while 0170000000 is 01 70 00 00 00. A plain search for the text 17
    // would find it in both, across the border of the first two codes in the second.
    struct Row {
        const char* bank;
        const char* oc;
        const char* rej;
        const char* text;
        bool pago;
    } rows[] = {
        {"001", "03", "09", "Entrada Rejeitada motivo: data de vencimento inválida", false},
        {"001", "03", "85", "Entrada Rejeitada motivo: Recusa do Comando “41” – Parâmetro de Liquidação Parcial.", false},
        {"001", "03", "68", "Entrada Rejeitada motivo: ", false},
        {"001", "05", "00", "Liquidação normal", true},
        {"001", "09", "10", "Baixado Automat. via arquivo motivo 10", false},
        {"001", "72", "52", "Alteração de cobrança: reembolso de título vendor ou descontado, quando ocorrerem reembolsos de "
                            "títulos por falta de liquidação. Não há migração de carteira descontada para simples.", false},
        {"001", "99", "00", "", false},
        // 237: a rejection field holding the code 17 counts as paid; 01 70 does not hold it
        {"237", "02", "1700000000", "Entrada Confirmada", true},
        {"237", "02", "0170000000", "Entrada Confirmada", false},
        {"237", "06", "0000000000", "Liquidação normal", true},
        {"756", "10", "", "Baixado conforme instruções da agência motivo           ", true},
        // 409 and 422: paid only for a liquidation
        {"409", "03", "", "Entrada Rejeitada motivo: ", false},
        {"409", "17", "", "Liquidação após baixa ou Título não registrado", true},
        {"409", "15", "", "Liquidacao em Cartório", true},
        {"422", "03", "021", "", false},
        {"422", "07", "000", "", true},
        {"422", "09", "000", "", false},
        // the liquidations are payments in every reader
        {"001", "07", "00", "Liquidação parcial", true},
        {"001", "08", "00", "Liquidação em cartorio", true},
        {"001", "15", "00", "Liquidacao em Cartório", true},
        {"001", "17", "00", "Liquidação após baixa ou Título não registrado", true},
        {"001", "09", "00", "Baixado Automat. via arquivo motivo 00", false},
        {"237", "15", "0000000000", "Liquidacao em Cartório", true},
        {"237", "17", "0000000000", "Liquidação após baixa ou Título não registrado", true},
        {"033", "07", "", "Liquidação parcial", true},
        {"033", "17", "", "Liquidação após baixa ou Título não registrado", true},
        {"756", "05", "", "Liquidação normal", true},
        {"756", "15", "", "Liquidacao em Cartório", true},
        {"341", "07", "00000000", "Liquidação parcial", true},
        {"341", "08", "00000000", "Liquidação em cartorio", true},
        // codes that bank's own list gives another meaning: 341 05 write-off, 15 and 17 rejections;
        // 033 15 protest confirmation
        {"341", "05", "00000000", "Liquidação normal", false},
        {"341", "15", "00000000", "Liquidacao em Cartório", false},
        {"341", "17", "00000000", "Liquidação após baixa ou Título não registrado", false},
        {"033", "15", "", "Liquidacao em Cartório", false},
    };
    // A new file with a single detail per row, so the text and the flag can come from no other
    // title. An empty rejection leaves detail400 to write its own zeros for the banks that have
    // the field.
    for (const auto& row : rows) {
        oRetorno r(row.bank, write(join({header400(row.bank), detail400(row.bank, row.oc, row.rej), trailer400()})));
        ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
        ASSERT_FALSE(r.eof());
        EXPECT_EQ(r.cDescOcorrencia, row.text) << row.bank << " " << row.oc << " " << row.rej;
        // detail400 writes 1234.56 as paid for any occurrence, so the flag cannot be worked out
        // from the amount: an entry with 02 has the same sum as a liquidation and must still come
        // out unpaid.
        EXPECT_EQ(r.isPago, row.pago) << row.bank << " " << row.oc << " " << row.rej;
    }
    EXPECT_EQ(oRetorno::motivoRejeicao("01"), "Identificação inválida");
    EXPECT_EQ(oRetorno::motivoRejeicao("99"), "Outros motivos");
    // the reasons read as words with their accents
    const std::pair<const char*, const char*> spelt[] = {
        {"23", "Faixa nosso-número excedida"},
        {"31", "Número do borderô inválido"},
        {"34", "Número da prestação do contrato inválido"},
        {"73", "Número do controle do participante inválido"},
        {"80", "Nosso número inválido"},
    };
    for (const auto& [code, text] : spelt) EXPECT_EQ(oRetorno::motivoRejeicao(code), text) << code;
    int known = 0;
    // Tries the hundred codes from 00 to 99; 42, for example, is split into the characters 4 and 2
    // with a zero to end the text. 83 have a reason and the other 17 give an empty text. A reason
    // added or dropped from the table changes the count, which then has to be changed here too.
    for (int i = 0; i < 100; ++i) {
        char c[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
        known += !oRetorno::motivoRejeicao(c).empty();
    }
    EXPECT_EQ(known, 83);
}

TEST_F(ReturnFiles, Cnab240OneDetailPerTitle) {
    for (const char* bank : {"104", "033", "341"}) {
        SCOPED_TRACE(bank);
        const bool caixa = std::string(bank) == "104";
        // The width of the nosso número depends on the bank: 17 digits for 104, 13 for those with
        // their own segment T, 20 for 341. The numbers fill the whole field, so they are compared
        // without trimming.
        const std::string nn1 = caixa ? "14000000000000001" : ownT(bank) ? "0000000000001" : "00000000000000000001";
        const std::string nn2 = caixa ? "14000000000000002" : ownT(bank) ? "0000000000002" : "00000000000000000002";
        // Eight records make two titles, each a T followed by its U. The amounts have two implied
        // decimals: a value of 10000 is 100.00, and the 10150 paid includes the fine of 1.50 from
        // segment U.
        oRetorno r(bank, write(join({header240(bank), batch240(bank), segT(bank, 1, "06", nn1, "000000000010000"),
                                     segU(bank, 2, "000000000010150", "12032025"), segT(bank, 3, "02", nn2, "000000000020000"),
                                     segU(bank, 4, "000000000000000", "00000000"), trailerBatch240(bank), trailer240(bank)})));
        ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
        EXPECT_FALSE(r.CNAB400);
        EXPECT_EQ(r.cCodBco, bank);
        EXPECT_EQ(r.cCnpj, "11222333000181");
        EXPECT_EQ(r.cContaCorrente, "000013000123");
        auto got = readAll(r);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].nn, nn1);
        // The document field is wider than the text written in it and its width varies with the
        // bank, so the first six characters are compared and the blanks after them ignored.
        EXPECT_EQ(got[0].doc.substr(0, 6), "DOC001");
        EXPECT_DOUBLE_EQ(got[0].valor, 100.00);
        EXPECT_DOUBLE_EQ(got[0].pago, 101.50);
        EXPECT_DOUBLE_EQ(got[0].multa, 1.50);
        EXPECT_EQ(got[0].pagto, "12/03/2025");
        EXPECT_EQ(got[0].credito, "13/03/2025");
        EXPECT_EQ(got[0].bco, "237");
        EXPECT_EQ(got[0].ag, "01234");
        EXPECT_TRUE(got[0].pagoFlag);
        // the second title has its own values, nothing of the first
        EXPECT_EQ(got[1].nn, nn2);
        EXPECT_DOUBLE_EQ(got[1].valor, 200.00);
        // The second U has zeros for the sum and the payment date. A date of zeros is no error: it
        // becomes an empty date, shown as blanks between the slashes, and must not keep the
        // 12/03/2025 of the title before.
        EXPECT_DOUBLE_EQ(got[1].pago, 0);
        EXPECT_EQ(got[1].pagto, "  /  /    ");
        EXPECT_FALSE(got[1].pagoFlag);
        EXPECT_TRUE(got[1].ok);
    }
}

TEST_F(ReturnFiles, MalformedFilesAreRefusedByLine) {
    // Each faulty record below is a good one with a single change, so the message can have one
    // cause. Offsets into the strings count from 0 and the messages count from 1: replace(253, 13,
    // ...) changes what the message calls positions 254-266, and index 199 is position 200.
    const std::string h = header400("237"), d = detail400("237", "06"), t = trailer400();
    std::string letters = d;
    letters.replace(253, 13, "00000012A3456");
    std::string badDate = d;
    // 31/02/25 is made of digits alone and would pass a numeric check, so it tests that the date
    // is looked up in the calendar.
    badDate.replace(146, 6, "310225");
    const std::string b = "104";
    std::string seven = d;
    seven[0] = '7';
    std::string five = detail400("001", "06");
    five[0] = '5';
    std::string nul = d;
    nul[199] = '\0';
    std::string letterOc = d;
    letterOc.replace(108, 2, "0A");
    std::string blankOc = d;
    blankOc.replace(108, 2, "  ");
    std::string nulT = segT(b, 1, "06", "14000000000000001", "000000000010000");
    nulT[49] = '\0';
    struct Row {
        const char* name;
        std::string bytes;
        const char* message;
        // Comes last so that a row may leave it out and get 237. The CNAB 240 rows do so though
        // their files are of bank 104: the fault in the records must be reported there, and not
        // that the file belongs to another bank.
        const char* bank = "237";
    } rows[] = {
        {"short line", join({h, d.substr(0, 399), t}), "Arquivo de retorno inválido: linha 2: registro com 399 bytes (esperados 400)"},
        {"long line", join({h, d, d + " ", t}), "Arquivo de retorno inválido: linha 3: registro com 401 bytes (esperados 400)"},
        {"letters in an amount", join({h, d, letters, t}), "Arquivo de retorno inválido: linha 3: valor \"00000012A3456\" não numérico nas posições 254-266"},
        {"impossible date", join({h, badDate, t}), "Arquivo de retorno inválido: linha 2: data \"310225\" inválida nas posições 147-152"},
        {"no trailer", join({h, d, d}), "Arquivo de retorno inválido: linha 3: falta o registro trailer (tipo 9) no fim do arquivo"},
        {"not a return", join({Rec(400).put(1, "01REMESSA").s, d, t}), "Arquivo de retorno inválido: linha 1: o registro header não começa por 02RETORNO"},
        {"other length", join({std::string(300, ' ')}), "Arquivo de retorno inválido: linha 1: registro com 300 bytes (esperados 400 ou 240)"},
        {"T without U", join({header240(b), batch240(b), segT(b, 1, "06", "14000000000000001", "000000000010000"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 4: segmento T da linha 3 sem o segmento U"},
        {"U without T", join({header240(b), batch240(b), segU(b, 1, "000000000010150", "12032025"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 3: segmento U sem o segmento T"},
        {"240 no file trailer", join({header240(b), batch240(b), segT(b, 1, "06", "14000000000000001", "000000000010000"),
                                      segU(b, 2, "000000000010150", "12032025"), trailerBatch240(b)}),
         "Arquivo de retorno inválido: linha 6: falta o trailer de arquivo (tipo 9)"},
        {"240 bad payment date", join({header240(b), batch240(b), segT(b, 1, "06", "14000000000000001", "000000000010000"),
                                       segU(b, 2, "000000000010150", "30022025"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 4: data \"30022025\" inválida nas posições 138-145"},
        // details the reader does not take are never passed over
        {"record type not taken", join({h, d, seven, t}),
         "Arquivo de retorno inválido: linha 3: registro de tipo \"7\" não lido no retorno CNAB 400 do banco 237"},
        {"001 record type not taken", join({header400("001"), detail400("001", "06"), five, trailer400()}),
         "Arquivo de retorno inválido: linha 3: registro de tipo \"5\" não lido no retorno CNAB 400 do banco 001", "001"},
        {"bank without a CNAB 400 reader", join({header400("104"), detail400("104", "06"), trailer400()}),
         "Arquivo de retorno inválido: linha 2: registro de tipo \"1\" não lido no retorno CNAB 400 do banco 104", "104"},
        {"NUL byte", join({h, nul, t}), "Arquivo de retorno inválido: linha 2: byte nulo na posição 200"},
        {"letters in the occurrence", join({h, d, letterOc, t}),
         "Arquivo de retorno inválido: linha 3: código de ocorrência \"0A\" não numérico nas posições 109-110"},
        {"blank occurrence", join({h, blankOc, t}),
         "Arquivo de retorno inválido: linha 2: código de ocorrência \"  \" não numérico nas posições 109-110"},
        {"240 NUL byte", join({header240(b), batch240(b), nulT, segU(b, 2, "000000000010150", "12032025"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 3: byte nulo na posição 50"},
        {"240 letters in the occurrence",
         join({header240(b), batch240(b), segT(b, 1, "X6", "14000000000000001", "000000000010000"), segU(b, 2, "000000000010150", "12032025"),
               trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 3: código de ocorrência \"X6\" não numérico nas posições 16-17"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The notes belong to the fixture and pile up over the rows. Cleared here, a message found
        // afterwards must come from this row's file.
        notes->shown.clear();
        oRetorno r(row.bank, write(row.bytes));
        EXPECT_FALSE(r.lFileOk);
        EXPECT_TRUE(r.eof());
        EXPECT_TRUE(r.cNossoNumero.empty());
        EXPECT_EQ(r.cMsgErro, row.message);
        EXPECT_TRUE(notes->saw(row.message));
    }
}

TEST_F(ReturnFiles, MissingFileOrFolderSaysSo) {
    const std::string missing = (dir.path() / "nada.ret").string();
    // A folder exists on disk, so a test for existence alone would let it through to the reading.
    // It has its own message, as has an empty path, and the path is named in the message where
    // there is one.
    fs::create_directories(dir.path() / "pasta");
    const std::string folder = (dir.path() / "pasta").string();
    struct Row {
        std::string path;
        std::string message;
    } rows[] = {
        {missing, "Arquivo de retorno " + missing + " não encontrado"},
        {folder, "O caminho " + folder + " é uma pasta, não um arquivo de retorno"},
        {"", "Arquivo de retorno não informado"},
    };
    for (const auto& row : rows) {
        notes->shown.clear();
        oRetorno r("237", row.path);
        EXPECT_FALSE(r.lFileOk) << row.path;
        EXPECT_TRUE(r.eof()) << row.path;
        EXPECT_EQ(r.cMsgErro, row.message);
        EXPECT_TRUE(notes->saw(row.message)) << row.message;
    }
}

// A return of bank 001 for an agreement of six digits, as the bank writes it: header, detail
// records of type 1 (nosso número of the agreement and a sequence of five at 63-73, its digit at 74,
// the reason at 81-82), trailer.
std::string bb400Header() {
    // The texts fill their fields to the end: the company's name has 30 characters and runs from
    // 47 to 76, right up to the bank's code at 77. BANCO DO BRASIL has the fifteen of its field,
    // so here the name comes back without blanks.
    return Rec(400)
        .put(1, "02RETORNO01COBRANCA").put(27, "16063").put(32, "000680935").put(41, "050094")
        .put(47, "COMERCIO DE PECAS D OESTE LTDA").put(77, "001BANCO DO BRASIL").put(95, "130325").put(101, "0000123")
        .put(150, "0000000").put(395, "000001")
        .s;
}
// nn5 must have five digits: with the six of the agreement it fills 63-73, and the check digit
// follows at 74. The document expected from the reader is nn5 itself, the part after the
// agreement, and not the texts written at 38 or 117. paid has 13 digits and credit is ddmmyy,
// zeros when there is none.
std::string bb400Type1(int seq, const std::string& nn5, const std::string& oc, const std::string& reason, const std::string& paid,
                       const std::string& credit) {
    Rec r(400);
    r.put(1, "102").put(4, "11222333000181").put(18, "16063").put(23, "000680935").put(32, "050094");
    r.put(38, "TITULO " + nn5).put(63, "050094" + nn5).put(74, "1").put(75, "00").put(77, "0000").put(81, reason);
    r.put(83, "AI ").put(86, "019").put(89, "0").put(90, "0000000000").put(107, "18").put(109, oc).put(111, "120325");
    r.put(117, "NF" + nn5).put(147, "100325").put(153, "0000000015000").put(166, "001").put(169, "16063").put(174, "01");
    // The 65 zeros run from 189 to 253 and end just before the paid sum at 254. A longer run would
    // reach into it, depending on the order of the puts.
    r.put(176, credit).put(182, "0000150").put(189, std::string(65, '0')).put(254, paid).put(267, "0000000000250");
    r.put(280, std::string(13, '0')).put(395, std::to_string(1000000 + seq).substr(1));
    return r.s;
}
// The count and the total are fixed for a return of four titles of 150.00, that is 60000 cents. A
// test with another number of titles needs other figures here to stay a true picture of a file.
std::string bb400Trailer(int seq) {
    return Rec(400).put(1, "9201001").put(18, "00000004").put(26, "00000000060000").put(395, std::to_string(1000000 + seq).substr(1)).s;
}

// Type 1 details of bank 001 must be read at their own positions, with the reason at 81 instead of
// the 87 of type 7. The records are numbered from the header as 1, so the details have 2 to 5 and
// the trailer 6.
TEST_F(ReturnFiles, Bank001SixDigitAgreementIsRead) {
    oRetorno r("001", write(join({bb400Header(), bb400Type1(2, "01448", "06", "00", "0000000015250", "130325"),
                                  bb400Type1(3, "01449", "02", "00", "0000000000000", "000000"),
                                  bb400Type1(4, "01450", "03", "09", "0000000000000", "000000"),
                                  bb400Type1(5, "01451", "17", "00", "0000000015000", "140325"), bb400Trailer(6)})));
    ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
    EXPECT_EQ(r.cNomeBco, "BANCO DO BRASIL");
    const auto got = readAll(r);
    struct Row {
        const char* nn;
        const char* doc;
        const char* oc;
        const char* desc;
        bool pago;
        double valorPago;
        const char* credito;
    } rows[] = {
        {"05009401448", "01448", "06", "Liquidação normal", true, 152.50, "13/03/2025"},
        {"05009401449", "01449", "02", "Entrada Confirmada", false, 0, "  /  /    "},
        {"05009401450", "01450", "03", "Entrada Rejeitada motivo: data de vencimento inválida", false, 0, "  /  /    "},
        {"05009401451", "01451", "17", "Liquidação após baixa ou Título não registrado", true, 150.00, "14/03/2025"},
    };
    // Stops the test when the number of titles is wrong, as the loop below uses the same index for
    // both lists and would run past the end of rows.
    ASSERT_EQ(got.size(), std::size(rows));
    double received = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(rows[i].nn);
        EXPECT_EQ(got[i].nn, rows[i].nn);
        EXPECT_EQ(got[i].doc, rows[i].doc);
        EXPECT_EQ(got[i].oc, rows[i].oc);
        EXPECT_EQ(got[i].desc, rows[i].desc);
        EXPECT_EQ(got[i].pagoFlag, rows[i].pago);
        EXPECT_DOUBLE_EQ(got[i].pago, rows[i].valorPago);
        EXPECT_EQ(got[i].credito, rows[i].credito);
        EXPECT_EQ(got[i].venc, "10/03/2025");
        // Adds what a caller would book: 152.50 for the liquidation, where 2.50 is fine and
        // interest, and 150.00 for the one after write-off. The entry and the rejection add
        // nothing, which gives 302.50.
        if (got[i].pagoFlag) received += got[i].pago;
    }
    EXPECT_DOUBLE_EQ(received, 302.50);
}

// A CNAB 400 return of bank 033 as the bank writes it: header (agency, account of movement and of
// charging), for each title a detail of type 1 and, for a slip also payable by PIX, the PIX record
// of type 2 (the title's identification, the DICT key's type, the key and the QR code's txid),
// trailer with the count and total of the titles.
std::string santander400Header() {
    // The agency takes 27-30, the account of movement 31-38 and the account of charging 39-46,
    // with no gaps between them. The reader is expected to give the account of movement, 01300012,
    // as cContaCorrente.
    return Rec(400)
        .put(1, "02RETORNO01COBRANCA").put(27, "3969").put(31, "01300012").put(39, "06329640")
        .put(47, "COMERCIO DE PECAS D OESTE LTDA").put(77, "033SANTANDER").put(95, "140325").put(101, "0000000000")
        .put(392, "058").put(395, "000001")
        .s;
}
// Pads to six digits by adding a million and dropping the first digit: 7 becomes 1000007, then
// 000007. It holds for 0 to 999999.
std::string seq6(int n) { return std::to_string(1000000 + n).substr(1); }
// The bank's nosso número of a title: seven digits and the check digit.
std::string santanderNN(int title) {
    // Title 12 gives 0000012 and then its check digit. Titles must stay below 10000, and the
    // result has to be eight characters long: in the detail it is written at 127 and the next
    // field starts at 135.
    const std::string n = "000" + std::to_string(10000 + title).substr(1);
    return n + oBoleto::DC_MOD11("033", 9, false, n);
}
std::string santander400Detail(int seq, int title, const std::string& oc, const std::string& value, const std::string& paid) {
    const std::string t = std::to_string(10000 + title).substr(1);
    Rec r(400);
    r.put(1, "102").put(4, "11222333000181").put(18, "3969").put(22, "01300012").put(30, "06329640");
    // The document appears twice, as NF0001-1 at 38 and as NF0001 at 117. The test expects the
    // ending -1, so the reader must take the one at 38.
    r.put(38, "NF" + t + "-1").put(63, santanderNN(title)).put(108, "5").put(109, oc).put(111, "120325").put(117, "NF" + t);
    r.put(127, santanderNN(title)).put(135, "01").put(137, "0000000000").put(147, "100325").put(153, value).put(166, "033").put(169, "39690");
    r.put(174, "01").put(176, "0000000000250").put(189, std::string(65, '0')).put(254, paid).put(267, "0000000000000");
    r.put(280, "0000000000000").put(294, "N").put(296, "130325").put(302, "JOSE DA CONCEICAO E FILHOS").put(392, "058");
    r.put(395, seq6(seq));
    return r.s;
}
// The record repeats the title's document and nosso número but has blanks at 109-110. A detail
// with a blank occurrence is refused, so the reader must recognise this record by its type and
// pass over it before it checks the fields.
std::string santander400Pix(int seq, int title) {
    const std::string t = std::to_string(10000 + title).substr(1);
    Rec r(400);
    r.put(1, "202").put(4, "11222333000181").put(18, "3969").put(22, "01300012").put(30, "06329640").put(38, "NF" + t + "-1");
    r.put(63, santanderNN(title)).put(71, "2").put(72, "11222333000181").put(149, "BOLETO033" + t + "QRCODE2025031000");
    r.put(395, seq6(seq));
    return r.s;
}
// Eight digits for the number of titles at 18, then fourteen for the total in cents at 26. The PIX
// records are not counted as titles: 51 slips give 00000051 though they take 102 records.
std::string santander400Trailer(int seq, int titles, long long cents) {
    return Rec(400).put(1, "9201033").put(18, std::to_string(100000000 + titles).substr(1))
        .put(26, std::to_string(100000000000000LL + cents).substr(1)).put(395, seq6(seq)).s;
}

TEST_F(ReturnFiles, Bank033Cnab400WithPixRecordsIsReadWhole) {
    // 51 titles paid, each slip also payable by PIX: its detail followed by its PIX record
    std::vector<std::string> recs = {santander400Header()};
    long long total = 0;
    std::vector<long long> paidCents;
    for (int i = 1; i <= 51; ++i) {
        // A different sum for each title, so that one skipped, repeated or out of order is
        // noticed. The sums are kept in cents as whole numbers, which makes the total exact.
        const long long c = 10000 + i * 1337LL;   // R$ 113,37 to R$ 781,87
        paidCents.push_back(c);
        total += c;
        const std::string v = std::to_string(10000000000000LL + c).substr(1);
        // The number of the next record is the count so far plus one: the header is 1, the first
        // detail 2 and its PIX record 3. Titles 10, 20, 30, 40 and 50 are settled after write-off,
        // the others are normal liquidations.
        recs.push_back(santander400Detail(static_cast<int>(recs.size()) + 1, i, i % 10 == 0 ? "17" : "06", v, v));
        recs.push_back(santander400Pix(static_cast<int>(recs.size()) + 1, i));
    }
    recs.push_back(santander400Trailer(static_cast<int>(recs.size()) + 1, 51, total));
    oRetorno r("033", write(join(recs)));
    ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
    EXPECT_EQ(r.cContaCorrente, "01300012");
    const auto got = readAll(r);
    ASSERT_EQ(got.size(), 51u);
    long long received = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const std::string t = std::to_string(10001 + i).substr(1);
        EXPECT_EQ(got[i].nn, santanderNN(static_cast<int>(i) + 1));
        EXPECT_EQ(got[i].doc.substr(0, 8), "NF" + t + "-1");
        EXPECT_EQ(got[i].oc, (i + 1) % 10 == 0 ? "17" : "06");
        EXPECT_TRUE(got[i].pagoFlag);
        // The reader gives the sum as a double, and 113.37 times 100 need not be exactly 11337.
        // Rounding to the nearest cent, where a cast would cut off the fraction, allows an exact
        // comparison.
        EXPECT_EQ(std::llround(got[i].pago * 100), paidCents[i]);
        EXPECT_EQ(got[i].credito, "13/03/2025");
        received += std::llround(got[i].pago * 100);
    }
    EXPECT_EQ(received, total);
}

TEST_F(ReturnFiles, RecordTypesOutsideTheBanksLayoutAreStillRefused) {
    const auto withRecord = [](const std::string& bank, char type) {
        std::string extra = detail400(bank, "06");
        extra[0] = type;
        return join({header400(bank), detail400(bank, "06"), extra, detail400(bank, "02"), trailer400()});
    };
    struct Row {
        const char* bank;
        char type;
        bool read;   // passed over; otherwise refused at line 3
    } rows[] = {
        {"033", '2', true},    // the PIX record
        {"237", '3', true},    // the credit split
        {"033", '3', false}, {"033", '4', false}, {"237", '2', false}, {"341", '2', false}, {"756", '2', false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.bank) + " type " + row.type);
        notes->shown.clear();
        oRetorno r(row.bank, write(withRecord(row.bank, row.type)));
        if (row.read) {
            ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
            const auto got = readAll(r);
            // The extra record has an occurrence 06 of its own. Two titles, 06 and then 02, show
            // that it was passed over and not read as a third, and that reading went on after it.
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].oc, "06");
            EXPECT_EQ(got[1].oc, "02");
        } else {
            EXPECT_FALSE(r.lFileOk);
            EXPECT_TRUE(r.eof());
            EXPECT_EQ(r.cMsgErro, std::string("Arquivo de retorno inválido: linha 3: registro de tipo \"") + row.type +
                                      "\" não lido no retorno CNAB 400 do banco " + row.bank);
        }
    }
}

// CNAB 240 returns as banks 001 and 033 write them: file header, batch header, segments T and U per
// title, batch trailer, file trailer. Bank 033 lays segment T out in its own positions.
struct Title240 {
    // Written in both segments of the title, T and U.
    const char* oc;
    // Must fill its field, blanks included: 20 characters for bank 001, whose check digit follows
    // at 58, and 13 for bank 033, with the digit at 54. The reader gives it back with the blanks
    // and without the digit.
    const char* nn;
    // 15 characters, blanks included: the due date comes right after it in both layouts, at 74 for
    // bank 001 and at 70 for 033.
    const char* doc;
    const char* due;      // ddmmyyyy
    const char* value;    // 15 digits
    const char* paid;     // 15 digits
    const char* payDate;  // ddmmyyyy or zeros
};

std::string file240(const std::string& bank, const std::vector<Title240>& titles) {
    // Picks between the two layouts for the whole file. Any bank other than 033 gets the positions
    // and sample data of bank 001, so the function serves these two.
    const bool santander = bank == "033";
    std::vector<std::string> recs;
    Rec h(240);
    h.put(1, bank + "00000").put(9, "         ").put(18, "2").put(19, "11222333000181");
    if (santander) h.put(33, "3969").put(37, "0").put(38, "013000123").put(47, "4").put(53, "006329640");
    else h.put(33, "0000504940014").put(46, "17019").put(53, "016063").put(59, "000000068093").put(71, "5");
    h.put(73, "COMERCIO DE PECAS D OESTE LTDA").put(103, santander ? "BANCO SANTANDER" : "BANCO DO BRASIL S.A.");
    h.put(143, "2").put(144, "14032025").put(152, "101530").put(158, "000123").put(164, santander ? "040" : "030").put(167, "00000");
    recs.push_back(h.s);
    Rec l(240);
    l.put(1, bank + "00011T01  ").put(14, santander ? "030" : "020").put(18, "2").put(19, "011222333000181");
    l.put(74, "COMERCIO DE PECAS D OESTE LTDA").put(184, "00000123").put(192, "14032025").put(200, "00000000");
    recs.push_back(l.s);
    // Counts the segments, not the titles. T and U each take the next number, so the first title
    // has 00001 and 00002 and the second 00003 and 00004, and the trailers work out their totals
    // from it.
    int seq = 0;
    for (const auto& t : titles) {
        Rec T(240);
        T.put(1, bank + "00013").put(9, std::to_string(100000 + ++seq).substr(1)).put(14, "T").put(16, t.oc);
        if (santander) {
            T.put(18, "39690").put(23, "0130001234").put(41, t.nn).put(54, "1").put(55, t.doc).put(70, t.due).put(78, t.value);
            T.put(93, "033").put(96, "39690").put(101, t.doc).put(126, "09").put(128, "1").put(129, "000012345678909");
            T.put(144, "JOSE DA CONCEICAO E FILHOS").put(184, "0130001234").put(194, "000000000000250").put(209, "0000000000");
        } else {
            T.put(18, "016063").put(24, "0000000680935").put(38, t.nn).put(58, "7").put(59, t.doc).put(74, t.due).put(82, t.value);
            T.put(97, "001").put(100, "16063").put(106, t.doc).put(131, "09").put(133, "1").put(134, "000012345678909");
            T.put(149, "JOSE DA CONCEICAO E FILHOS").put(189, "0000000000").put(199, "000000000000250").put(214, "0000000000");
        }
        recs.push_back(T.s);
        Rec U(240);
        U.put(1, bank + "00013").put(9, std::to_string(100000 + ++seq).substr(1)).put(14, "U").put(16, t.oc);
        U.put(18, "000000000000000").put(33, "000000000000000").put(48, "000000000000000").put(63, "000000000000000");
        // The sum paid is written twice, at 78 and at 93, and the payment date serves as the
        // credit date as well. For a title that is not paid the two dates are zeros.
        U.put(78, t.paid).put(93, t.paid).put(108, "000000000000000").put(123, "000000000000000").put(138, t.payDate);
        U.put(146, t.payDate).put(154, "0000").put(158, "00000000").put(166, "000000000000000");
        recs.push_back(U.s);
    }
    // The batch trailer counts the segments and the two records of the batch itself; the file
    // trailer counts those and the header and trailer of the file. Five titles give 10 segments,
    // so 12 and 14.
    recs.push_back(Rec(240).put(1, bank + "00015").put(18, std::to_string(1000000 + seq + 2).substr(1)).s);
    recs.push_back(Rec(240).put(1, bank + "99999").put(18, "000001").put(24, std::to_string(1000000 + seq + 4).substr(1)).s);
    return join(recs);
}

TEST_F(ReturnFiles, Cnab240LiquidationsArePayments) {
    // bank 001: titles settled after their write-off (occurrence 17) are money received
    const std::vector<Title240> titles = {
        {"17", "31285570000043986   ", "000000000043986", "10032025", "000000000062500", "000000000062500", "12032025"},
        {"17", "31285570000043987   ", "000000000043987", "10032025", "000000000031000", "000000000031390", "13032025"},
        {"06", "31285570000043988   ", "000000000043988", "10032025", "000000000010000", "000000000010000", "12032025"},
        {"02", "31285570000043989   ", "000000000043989", "10042025", "000000000020000", "000000000000000", "00000000"},
        {"09", "31285570000043990   ", "000000000043990", "10022025", "000000000020000", "000000000000000", "00000000"},
    };
    // The file has five titles: two with 17, one with 06, then an entry (02) and a write-off (09).
    // The last two have zeros as paid and must not be flagged.
    oRetorno r("001", write(file240("001", titles)));
    ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
    EXPECT_EQ(r.cCodBco, "001");
    const auto got = readAll(r);
    ASSERT_EQ(got.size(), titles.size());
    const bool paid[] = {true, true, true, false, false};
    double received = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].nn, titles[i].nn);
        EXPECT_EQ(got[i].pagoFlag, paid[i]) << titles[i].oc;
        if (got[i].pagoFlag) received += got[i].pago;
    }
    // The second title was paid with 3.90 above its value of 310.00, so the sum comes out right
    // only if the amount of segment U is added and not the value of segment T.
    EXPECT_DOUBLE_EQ(received, 625.00 + 313.90 + 100.00);
    EXPECT_EQ(got[0].desc, "Liquidação após baixa ou Título não registrado");
}

TEST_F(ReturnFiles, Bank033Cnab240IsReadAtItsOwnPositions) {
    const std::vector<Title240> titles = {
        {"06", "0000000001252", "NF000123-1     ", "01122016", "000000000012345", "000000000012600", "05122016"},
        {"17", "0000000001260", "NF000124-1     ", "15122016", "000000000050000", "000000000050000", "20122016"},
        {"02", "0000000001279", "NF000125-1     ", "31012017", "000000000007890", "000000000000000", "00000000"},
    };
    oRetorno r("033", write(file240("033", titles)));
    ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
    const auto got = readAll(r);
    struct Row {
        const char* nn;
        const char* venc;
        double valor, pago;
        bool pagoFlag;
        const char* pagto;
    } rows[] = {
        {"0000000001252", "01/12/2016", 123.45, 126.00, true, "05/12/2016"},
        {"0000000001260", "15/12/2016", 500.00, 500.00, true, "20/12/2016"},
        {"0000000001279", "31/01/2017", 78.90, 0, false, "  /  /    "},
    };
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(rows[i].nn);
        EXPECT_EQ(got[i].nn, rows[i].nn);
        // The documents end in consecutive numbers, 123, 124 and 125, so the index plus 3 gives
        // the last digit. The cut at ten characters leaves out the blanks that fill the field.
        EXPECT_EQ(got[i].doc.substr(0, 10), "NF00012" + std::to_string(3 + i) + "-1");
        EXPECT_EQ(got[i].venc, rows[i].venc);
        EXPECT_DOUBLE_EQ(got[i].valor, rows[i].valor);
        EXPECT_DOUBLE_EQ(got[i].pago, rows[i].pago);
        EXPECT_EQ(got[i].pagoFlag, rows[i].pagoFlag);
        EXPECT_EQ(got[i].pagto, rows[i].pagto);
        EXPECT_EQ(got[i].bco, "033");
        EXPECT_EQ(got[i].ag, "39690");
    }
    // An entry that was confirmed is in order without being paid: the two flags say different
    // things.
    EXPECT_TRUE(got[2].ok);
}

TEST_F(ReturnFiles, LineEndsAndRereading) {
    const std::vector<std::string> recs = {header400("341"), detail400("341", "06"), detail400("341", "02"), trailer400()};
    // The same four records with CR LF, with LF alone, and with CR LF but none after the trailer.
    // The first reading is the measure for the other two. A CR left on the line would make it 401
    // bytes and the file would be refused.
    oRetorno crlf("341", write(join(recs)));
    oRetorno lf("341", write(join(recs, "\n")));
    oRetorno open("341", write(join(recs, "\r\n", false)));
    const auto a = readAll(crlf);
    ASSERT_EQ(a.size(), 2u);
    for (oRetorno* r : {&lf, &open}) {
        ASSERT_TRUE(r->lFileOk) << r->cMsgErro;
        const auto b = readAll(*r);
        ASSERT_EQ(b.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].nn, a[i].nn);
            EXPECT_EQ(b[i].pago, a[i].pago);
            EXPECT_EQ(b[i].desc, a[i].desc);
        }
    }
    const std::string again = write(join(recs));
    // Both readers are opened before either is read, so they must not share a position or keep the
    // file from each other: reading the first to its end leaves the second at its first title.
    oRetorno first("341", again), second("341", again);
    const auto x = readAll(first), y = readAll(second);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i].nn + x[i].doc + x[i].oc, y[i].nn + y[i].doc + y[i].oc);
}

TEST_F(ReturnFiles, AnotherBanksFileGivesNoDetail) {
    // The details of 341 and 237 both have type 1, so the type does not tell them apart; the
    // bank's code in the header does. The file itself is well formed, hence lFileOk stays true
    // while there is nothing to read.
    oRetorno r("237", write(join({header400("341"), detail400("341", "06"), trailer400()})));
    EXPECT_TRUE(r.lFileOk);
    EXPECT_TRUE(r.eof());
    // a file of bank 001 (details of type 7) given to the reader of 237 names the file's bank
    oRetorno bb("237", write(join({header400("001"), detail400("001", "06"), trailer400()})));
    EXPECT_TRUE(bb.eof());
    // Type 7 is refused as not taken in a file of 237 itself. Here the message must be about the
    // bank, which tells the user that the wrong file was picked and not that the file is damaged.
    EXPECT_EQ(bb.cMsgErro, "Arquivo de retorno do banco 001, não do banco 237");
    oRetorno missing("237", (dir.path() / "nada.ret").string());
    EXPECT_FALSE(missing.lFileOk);
    EXPECT_TRUE(missing.eof());
    oRetorno caixa400("104", write(join({header400("104"), detail400("104", "06"), trailer400()})));
    EXPECT_TRUE(caixa400.eof());
}

TEST_F(ReturnFiles, ReadlnCountsTheBytes) {
    const std::string bytes = join({header400("237"), detail400("237", "06"), trailer400()}, "\n", false);
    oRetorno r("237", write(bytes));
    // nLen holds the bytes still to be read. The file has three records of 400 and two line ends,
    // 1202 in all, and the count is still whole after the reader has been built, although the
    // titles have been checked by then.
    EXPECT_EQ(r.nLen, static_cast<long long>(bytes.size()));
    EXPECT_EQ(r.Readln().substr(0, 9), "02RETORNO");
    // A line takes its 400 bytes and the LF, which leaves 801. The second leaves 400, and the
    // trailer, which has no line end, takes exactly those and brings the count to 0. After that
    // Readln gives an empty text.
    EXPECT_EQ(r.nLen, static_cast<long long>(bytes.size() - 401));
    r.Readln();
    EXPECT_EQ(r.Readln().substr(0, 1), "9");
    EXPECT_EQ(r.nLen, 0);
    EXPECT_EQ(r.Readln(), "");
}

}  // namespace
