// Remittance files: record lengths and ends, plain upper-case ASCII, numbering, trailers, the
// fields of each layout, file names, and nothing left by an empty batch or a bad record.
// The files are left under build/test-artifacts/bank/.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "bank/boleto.h"
#include "bank/remessa.h"
#include "bank_support.h"
#include "platform/error.h"
#include "support/planted_links.h"
#include "support/testenv.h"

using namespace velq;
using namespace velq::test::bank;
namespace fs = std::filesystem;

namespace {

// Pads n with zeros to six digits, the width of positions 395 to 400: 12 becomes "000012". n must
// have at most six digits, because the pad count is an unsigned subtraction that would wrap round.
std::string padNumForTest(size_t n) {
    std::string s = std::to_string(n);
    return std::string(6 - s.size(), '0') + s;
}

// Fixture of the remittance tests. batch() runs a whole batch, from set-up to Close, and hands
// back the records; its checks on the bytes therefore run for each test that uses it.
class Remittance : public velq::test::AppTest {
protected:
    // A batch of n boletos of the bank into dir; returns the remittance's records.
    std::vector<std::string> batch(const std::string& bank, int n, const fs::path& dir, const std::string& instrucoes = {},
                                   const std::string& nomeBco = "Banco Exemplo") {
        oBoleto b(bank, {}, nomeBco);
        fillTitle(b);
        setupBank(b);
        // Set after fillTitle so that it replaces the city given there. It carries accents and has
        // 16 letters, so the 15-position city fields expect "SAO JOAO DEL-RE", with the last
        // letter cut.
        b.CIDADE = "São João del-Rei";
        b.INSTRUCOES = instrucoes;
        // The last argument, 7, is the remittance number the headers are checked for, such as
        // "0000007" in bank 001 and "000007" in the CNAB 240 file headers.
        b.Open("lote", dir.string(), "rem" + bank, dir.string(), 7);
        for (int i = 1; i <= n; ++i) {
            // The title's own data is set before Execute, which makes the title. The titles of a
            // batch differ in this number alone, so a record can be traced to its title by it.
            b.cNossoNumero = std::to_string(i);
            b.cNumDoc = "000123";
            b.Execute();
            // An EXPECT, because the fatal ASSERT macros need a function returning void. A title
            // that fails is reported with the last note shown, and the batch goes on.
            EXPECT_TRUE(b.lGerado) << bank << ": " << (notes->shown.empty() ? "" : notes->shown.back().text);
        }
        // The file is read after Close, since until then the remittance is kept under a temporary
        // name.
        b.Close();
        const fs::path file = dir / ("rem" + bank + ".rem");
        EXPECT_TRUE(fs::exists(file)) << bank;
        // Several tests write a batch of the same bank, so the copy must replace an earlier one;
        // without overwrite_existing copy_file throws when the target exists. The artifact is that
        // of the last batch run.
        fs::copy_file(file, velq::test::artifactDir("bank") / ("remessa-" + bank + ".rem"), fs::copy_options::overwrite_existing);
        const std::string bytes = readBytes(file);
        auto recs = records(bytes);
        size_t width = recs.empty() ? 0 : recs[0].size();
        // Takes the first record's width and adds two bytes for each line end: five records of 400
        // make 2010 bytes, eight of 240 make 1936. A missing final CR LF or stray bytes after it
        // break the sum.
        EXPECT_EQ(bytes.size(), recs.size() * (width + 2)) << bank << ": every record ends in CR LF";
        return recs;
    }
};

// Runs the same batch through each remittance bank and checks what the layouts of one width have
// in common; the fields peculiar to a bank are left to the tests below.
TEST_F(Remittance, EveryLayoutIsWellFormed) {
    for (const char* bank : kRemittanceBanks) {
        SCOPED_TRACE(bank);
        velq::test::TempDir dir;
        // Picks the 240-byte banks by substring search. The bars keep a code from matching across
        // two neighbours, which holds as long as the codes looked up have three digits.
        const bool cnab240 = std::string("104|008|033|353").find(bank) != std::string::npos;
        const int n = cnab240 ? 2 : 3;
        auto recs = batch(bank, n, dir.path());
        const size_t width = cnab240 ? 240 : 400;
        // Two titles in CNAB 240 give a file header, a batch header, segments P and Q for each
        // title and two trailers, 8 in all. Three titles in CNAB 400 give a header, three details
        // and a trailer, 5. It is an ASSERT because fixed indexes are used below.
        ASSERT_EQ(recs.size(), cnab240 ? 8u : 5u);
        for (size_t i = 0; i < recs.size(); ++i) {
            const std::string& r = recs[i];
            EXPECT_EQ(r.size(), width) << "record " << i + 1;
            // Read as unsigned char so that a leftover accent byte is reported as its value, 195
            // for instance, and not as a negative number.
            for (unsigned char c : r) {
                EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "record " << i + 1 << " byte " << int(c);
                EXPECT_FALSE(c >= 'a' && c <= 'z') << "record " << i + 1 << " lower case";
            }
            if (!cnab240) {
                // The sequence number counts the header as 1, so the record at index i carries i +
                // 1.
                EXPECT_EQ(at(r, 395, 400), padNumForTest(i + 1)) << "record " << i + 1;
            }
        }
        if (cnab240) {
            // at() takes positions counted from 1 with both ends included, as the layouts print
            // them: 1 to 3 are the first three bytes.
            EXPECT_EQ(at(recs[0], 1, 3), bank);
            EXPECT_EQ(at(recs[0], 8, 8), "0");
            EXPECT_EQ(at(recs[1], 8, 9), "1R");
            EXPECT_EQ(at(recs[2], 14, 14), "P");
            EXPECT_EQ(at(recs[3], 14, 14), "Q");
            EXPECT_EQ(at(recs[2], 9, 13), "00001");
            // Segments are numbered through the batch and do not restart with each title: P and Q
            // of the first title are 1 and 2, so the second title's Q, at index 5, is 4.
            EXPECT_EQ(at(recs[5], 9, 13), "00004");
            EXPECT_EQ(at(recs[6], 8, 8), "5");
            // The batch trailer counts its own batch: batch header, four segments and itself make
            // 6. The file trailer below counts one batch and all 8 records.
            EXPECT_EQ(at(recs[6], 18, 23), "000006");
            EXPECT_EQ(at(recs[7], 4, 8), "99999");
            EXPECT_EQ(at(recs[7], 18, 23), "000001");
            EXPECT_EQ(at(recs[7], 24, 29), "000008");
            EXPECT_EQ(at(recs[0], 158, 163), "000007");
        } else {
            EXPECT_EQ(at(recs[0], 1, 26), "01REMESSA01COBRANCA       ");
            EXPECT_EQ(at(recs[0], 77, 79), bank);
            EXPECT_EQ(at(recs[4], 1, 1), "9");
            EXPECT_EQ(at(recs[1], 121, 126), "100325");
            // The value goes in cents without a separator, filled with zeros to 13 digits: 1234.56
            // is written as 0000000123456.
            EXPECT_EQ(at(recs[1], 127, 139), "0000000123456");
            EXPECT_EQ(at(recs[1], 151, 156), "010225");
        }
    }
}

// One expected field of a bank's batch. Positions count from 1 with both ends included, while the
// record index counts from 0, so record 4 of a three-title CNAB 400 batch is its trailer.
struct Field {
    const char* bank;
    size_t record;   // 0-based
    size_t from, to;
    const char* expected;   // nullptr: blanks all along
};

// Spot checks of single fields in many banks. Each bank's batch is written when its first row is
// met and then kept, so the rows of a bank may stand in any order.
TEST_F(Remittance, FieldsOfTheLayouts) {
    // The expected texts can be worked out from the batch. In the 356 trailer,
    // "90000030000000370368" is the record type 9, then 000003 titles, then 0000000370368 cents,
    // which is three times 1234.56.
    const Field fields[] = {
        // 341: header with the account, the bank name fitted to 15 without its marker
        {"341", 0, 27, 30, "0057"}, {"341", 0, 31, 32, "00"}, {"341", 0, 33, 37, "12345"}, {"341", 0, 38, 38, "7"},
        {"341", 0, 80, 94, "BANCO ITAU S.A."}, {"341", 0, 95, 100, "010225"},
        {"341", 1, 1, 3, "102"}, {"341", 1, 4, 17, "11222333000181"}, {"341", 1, 63, 70, "00000001"}, {"341", 1, 84, 86, "109"},
        {"341", 1, 108, 110, "I01"}, {"341", 1, 219, 234, "0100012345678909"}, {"341", 1, 235, 274, "JOSE DA CONCEICAO  FILHOS               "},
        {"341", 1, 335, 349, "SAO JOAO DEL-RE"}, {"341", 1, 386, 391, "100325"},
        {"341", 4, 2, 394, nullptr}, {"341", 1, 30, 37, "    0000"}, {"739", 4, 2, 394, nullptr}, {"739", 1, 30, 37, "    0000"},
        // 237: the title identification is the bar code's nosso número and its digit
        {"237", 0, 27, 46, "00000000000004567890"}, {"237", 0, 109, 117, "MX0000007"},
        {"237", 1, 21, 37, "00090123400123450"}, {"237", 1, 38, 62, "                   000123"},
        {"237", 1, 71, 82, "123400000015"}, {"237", 1, 111, 120, "    000123"}, {"237", 1, 140, 142, "000"},
        {"237", 2, 71, 82, "123400000023"}, {"237", 1, 83, 110, "0000000000" "2" "            " "2" "  " "01"},
        // 001
        {"001", 0, 27, 40, "16063000123456"}, {"001", 0, 101, 107, "0000007"}, {"001", 0, 130, 136, "1234567"},
        {"001", 1, 1, 3, "702"}, {"001", 1, 18, 38, "160630001234561234567"}, {"001", 1, 64, 80, "12345670000000001"},
        {"001", 1, 89, 94, "AI.019"}, {"001", 1, 107, 110, "1101"},
        // 356: the trailer counts the boletos and totals them
        {"356", 4, 1, 20, "90000030000000370368"}, {"356", 1, 392, 394, "007"}, {"356", 0, 101, 108, "01600BPI"},
        // 399, 409, 422
        {"399", 0, 111, 117, "LANCV08"}, {"399", 1, 63, 73, "00000000019"}, {"399", 1, 394, 394, "9"},
        {"409", 0, 80, 87, "BANCO EX"}, {"409", 1, 22, 28, "1234567"}, {"409", 1, 108, 110, "101"},
        {"422", 1, 140, 142, "422"}, {"422", 1, 148, 149, "01"}, {"422", 1, 157, 158, "01"}, {"422", 1, 389, 391, "422"},
        // CNAB 240
        {"104", 0, 164, 166, "050"}, {"104", 0, 192, 211, "REMESSA-PRODUCAO    "}, {"104", 0, 19, 33, "011222333000181"},
        {"104", 2, 43, 57, "000000000000001"}, {"104", 3, 18, 33, "1000012345678909"},
        {"104", 6, 24, 29, "000000"},
        {"033", 2, 86, 100, "000000000123456"}, {"033", 3, 18, 33, "1000012345678909"}, {"033", 3, 210, 212, "000"},
        {"033", 3, 137, 151, "SAO JOAO DEL-RE"},
    };
    // Records by bank, so that a bank with many rows is written once. The folders are held by
    // pointer, which keeps each TempDir in place while the vector grows.
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::unique_ptr<velq::test::TempDir>> dirs;
    for (const auto& f : fields) {
        if (!files.count(f.bank)) {
            dirs.push_back(std::make_unique<velq::test::TempDir>());
            const bool cnab240 = std::string("104|008|033|353").find(f.bank) != std::string::npos;
            // Bank 341 gets a name with an accent because its header row expects "BANCO ITAU
            // S.A.", which fills the 15 positions exactly.
            files[f.bank] = batch(f.bank, cnab240 ? 2 : 3, dirs.back()->path(), {}, std::string(f.bank) == "341" ? "Banco Itaú S.A." : "Banco Exemplo");
        }
        const auto& recs = files[f.bank];
        // Guards the index on the next line; a batch with too few records ends the test here
        // instead of reading past the vector.
        ASSERT_LT(f.record, recs.size()) << f.bank;
        const std::string got = at(recs[f.record], f.from, f.to);
        // A row without an expected text stands for blanks over its whole range: positions 2 to
        // 394 are compared with 393 spaces.
        if (f.expected) EXPECT_EQ(got, f.expected) << f.bank << " record " << f.record + 1 << " " << f.from << "-" << f.to;
        else EXPECT_EQ(got, std::string(f.to - f.from + 1, ' ')) << f.bank << " trailer fill";
    }
}

// Position by position, the records of a batch of the bank against its own layout.
struct Pos {
    // Like Field but without the bank, as the records are passed in by the caller. The expected
    // text is a std::string so that rows can be put together from literals and the fill helpers.
    size_t record;   // 0-based
    size_t from, to;
    std::string expected;
};
// Compares the records with a table of positions. A failed ASSERT leaves this function and skips
// the remaining rows, but the calling test runs on, which lets the three-bank test go on to its
// next bank.
void expectFields(const std::vector<std::string>& recs, const std::vector<Pos>& fields) {
    for (const auto& f : fields) {
        ASSERT_LT(f.record, recs.size());
        // Checks the table itself: an expected text whose length differs from its range is a
        // mistake in the row, and is reported as such before the record is looked at.
        ASSERT_EQ(f.expected.size(), f.to - f.from + 1) << "row " << f.from << "-" << f.to;
        EXPECT_EQ(at(recs[f.record], f.from, f.to), f.expected) << "record " << f.record + 1 << " " << f.from << "-" << f.to;
    }
}
// Fill for the tables: sp gives n blanks and zs, below, n zeros, so that a row shows the width of
// its padding as a number.
std::string sp(size_t n) { return std::string(n, ' '); }
std::string zs(size_t n) { return std::string(n, '0'); }

// The rows for the header, the first detail and the trailer follow on without a gap from position
// 1 to 400, so a field that moves by one position shows up. Keep them contiguous when a field
// changes.
TEST_F(Remittance, Bank756IsWrittenInTheCooperativesLayout) {
    velq::test::TempDir dir;
    const auto recs = batch("756", 3, dir.path());
    ASSERT_EQ(recs.size(), 5u);
    // The nosso número is written with its check digit last: title 1 ends in 11 and title 2 in 29.
    // That is why the second detail is checked at 63 to 74 alone: it shows the digit being worked
    // out for each title.
    expectFields(recs, {
        // header: cooperative and its digit, beneficiary code and its digit, the bank's identification, the remittance number
        {0, 1, 26, "01REMESSA01COBRANCA" + sp(7)}, {0, 27, 30, "3069"}, {0, 31, 31, "0"}, {0, 32, 39, "00123456"}, {0, 40, 40, "7"},
        {0, 41, 46, sp(6)}, {0, 47, 76, "COMERCIO DE PECAS D'OESTE LTDA"}, {0, 77, 94, "756BANCOOBCED" + sp(5)}, {0, 95, 100, "010225"},
        {0, 101, 107, "0000007"}, {0, 108, 394, sp(287)}, {0, 395, 400, "000001"},
        // detail
        {1, 1, 3, "102"}, {1, 4, 17, "11222333000181"}, {1, 18, 21, "3069"}, {1, 22, 22, "0"}, {1, 23, 30, "00012345"}, {1, 31, 31, "6"},
        {1, 32, 37, zs(6)}, {1, 38, 62, "000123" + sp(19)}, {1, 63, 74, "000000000011"}, {1, 75, 76, "01"}, {1, 77, 78, "00"},
        {1, 79, 85, sp(7)}, {1, 86, 101, zs(16)}, {1, 102, 105, sp(4)}, {1, 106, 106, "2"}, {1, 107, 108, "01"}, {1, 109, 110, "01"},
        {1, 111, 120, "000123" + sp(4)}, {1, 121, 126, "100325"}, {1, 127, 139, "0000000123456"}, {1, 140, 142, "756"},
        {1, 143, 146, "3069"}, {1, 147, 147, "0"}, {1, 148, 149, "01"}, {1, 150, 150, "0"}, {1, 151, 156, "010225"},
        {1, 157, 160, "0000"}, {1, 161, 166, zs(6)}, {1, 167, 172, zs(6)}, {1, 173, 173, "2"}, {1, 174, 179, zs(6)},
        {1, 180, 192, zs(13)}, {1, 193, 193, "9"}, {1, 194, 205, zs(12)}, {1, 206, 218, zs(13)}, {1, 219, 220, "01"},
        {1, 221, 234, "00012345678909"}, {1, 235, 274, "JOSE DA CONCEICAO  FILHOS" + sp(15)},
        {1, 275, 311, "AVENIDA SAO JOAO, SALA 3" + sp(13)}, {1, 312, 326, "CENTRO" + sp(9)}, {1, 327, 334, "01310100"},
        {1, 335, 349, "SAO JOAO DEL-RE"}, {1, 350, 351, "SP"}, {1, 352, 391, sp(40)}, {1, 392, 393, "00"}, {1, 394, 394, " "},
        {1, 395, 400, "000002"},
        {2, 63, 74, "000000000029"},
        // trailer
        {4, 1, 1, "9"}, {4, 2, 394, sp(393)}, {4, 395, 400, "000005"},
    });
}

// The three banks share one table in which the bank code is the one value that changes. The rows
// cover the headers, the first title's two segments and both trailers from position 1 to 240.
TEST_F(Remittance, Banks033And008And353AreWrittenInTheirOwnCnab240Layout) {
    // Exactly 30 characters, the width of the beneficiary's name in both headers, so the rows need
    // no padding after it.
    const std::string cedente = "COMERCIO DE PECAS D'OESTE LTDA";
    for (const std::string bank : {"033", "008", "353"}) {
        SCOPED_TRACE(bank);
        velq::test::TempDir dir;
        const auto recs = batch(bank, 2, dir.path());
        ASSERT_EQ(recs.size(), 8u);
        // Indexes 0 and 1 are the headers, 2 and 3 the first title's P and Q, 4 and 5 the
        // second's, 6 and 7 the trailers. The last one ends its counts in "000001000008": one
        // batch, eight records.
        expectFields(recs, {
            // file header: inscription type and number from 17, the transmission code, no time of day
            {0, 1, 3, bank}, {0, 4, 8, "00000"}, {0, 9, 16, sp(8)}, {0, 17, 17, "2"}, {0, 18, 32, "011222333000181"},
            {0, 33, 47, "000000006329640"}, {0, 48, 72, sp(25)}, {0, 73, 102, cedente}, {0, 103, 132, "BANCO EXEMPLO" + sp(17)},
            {0, 133, 142, sp(10)}, {0, 143, 143, "1"}, {0, 144, 151, "01022025"}, {0, 152, 157, sp(6)}, {0, 158, 163, "000007"},
            {0, 164, 166, "040"}, {0, 167, 240, sp(74)},
            // batch header
            {1, 1, 3, bank}, {1, 4, 17, "00011R01  030 "}, {1, 18, 18, "2"}, {1, 19, 33, "011222333000181"}, {1, 34, 53, sp(20)},
            {1, 54, 68, "000000006329640"}, {1, 69, 73, sp(5)}, {1, 74, 103, cedente}, {1, 104, 183, sp(80)},
            {1, 184, 191, "00000007"}, {1, 192, 199, "01022025"}, {1, 200, 240, sp(41)},
            // segment P
            {2, 1, 3, bank}, {2, 4, 17, "0001300001P 01"}, {2, 18, 21, "3969"}, {2, 22, 22, "0"}, {2, 23, 31, "013000123"},
            {2, 32, 32, "4"}, {2, 33, 42, zs(10)}, {2, 43, 44, sp(2)}, {2, 45, 57, "0000000000019"}, {2, 58, 60, "511"},
            {2, 61, 62, sp(2)}, {2, 63, 77, "000123" + sp(9)}, {2, 78, 85, "10032025"}, {2, 86, 100, "000000000123456"},
            {2, 101, 105, zs(5)}, {2, 106, 106, " "}, {2, 107, 108, "04"}, {2, 109, 109, "N"}, {2, 110, 117, "01022025"},
            {2, 118, 141, "3" + zs(23)}, {2, 142, 195, zs(54)}, {2, 196, 220, "000123" + sp(19)}, {2, 221, 223, "300"},
            {2, 224, 227, "0000"}, {2, 228, 229, "09"}, {2, 230, 240, sp(11)},
            // segment Q
            {3, 1, 3, bank}, {3, 4, 17, "0001300002Q 01"}, {3, 18, 33, "1000012345678909"},
            {3, 34, 73, "JOSE DA CONCEICAO  FILHOS" + sp(15)}, {3, 74, 113, "AVENIDA SAO JOAO, SALA 3" + sp(16)},
            {3, 114, 128, "CENTRO" + sp(9)}, {3, 129, 136, "01310100"}, {3, 137, 151, "SAO JOAO DEL-RE"}, {3, 152, 153, "SP"},
            {3, 154, 169, zs(16)}, {3, 170, 209, sp(40)}, {3, 210, 221, zs(12)}, {3, 222, 240, sp(19)},
            {4, 45, 57, "0000000000027"},
            // batch and file trailers
            {6, 1, 3, bank}, {6, 4, 17, "00015" + sp(9)}, {6, 18, 23, "000006"}, {6, 24, 240, sp(217)},
            {7, 1, 3, bank}, {7, 4, 17, "99999" + sp(9)}, {7, 18, 29, "000001000008"}, {7, 30, 240, sp(211)},
        });
    }
}

// One boleto of the bank, set up as every batch and then changed by the row; the remittance's records.
// The remittance's own members may be changed once it is open.
std::vector<std::string> oneBoleto(const std::string& bank, const std::function<void(oBoleto&)>& set, const fs::path& dir,
                                   const std::function<void(oRemessa&)>& setRem = nullptr) {
    oBoleto b(bank, {}, "Banco Exemplo");
    fillTitle(b);
    setupBank(b);
    // The row's change comes after the common set-up, which it must be able to replace, and before
    // Open, so that choices made for the whole batch are in place when the batch starts.
    if (set) set(b);
    b.Open("lote", dir.string(), "rem" + bank, dir.string());
    // The remittance object exists once Open has made it, and stays null for a bank without a
    // layout. Its members are changed before Execute so that the title's record is written with
    // them.
    if (setRem && b.oRem) setRem(*b.oRem);
    b.cNossoNumero = "1";
    b.Execute();
    EXPECT_TRUE(b.lGerado) << bank;
    // Close completes the file: the trailer and the final name are there for the read on the next
    // line.
    b.Close();
    return records(readBytes(dir / ("rem" + bank + ".rem")));
}

// Each row changes one input of a one-title batch and looks at one field. The title is otherwise
// that of fillTitle and setupBank, so a row without a change checks what the common set-up gives.
TEST_F(Remittance, FieldsTheBanksRead) {
    struct Row {
        const char* name;
        const char* bank;
        // Change made to the title before Open; nullptr leaves the set-up as it is. In the row for
        // bank 756, nMora of 0.033 percent a day becomes 0.99 a month of 30 days, written with
        // four decimals as 009900.
        std::function<void(oBoleto&)> set;
        size_t record;   // 0-based
        size_t from, to;
        // Must be exactly as long as the range, padding included, since it is compared with the
        // whole field: the message at 352 to 391 is 24 letters and 16 blanks.
        const char* expected;
        // Change made to the remittance after Open, for codes that belong to it and not to the
        // title. It defaults to null so that most rows can leave it out.
        std::function<void(oRemessa&)> rem = nullptr;
    } rows[] = {
        // 104 segment P: the modality the nosso número starts with, the document number as the return gives it back
        {"104 modality of portfolio 14", "104", nullptr, 2, 41, 57, "14000000000000001"},
        {"104 modality of portfolio 24", "104", [](oBoleto& b) { b.cCarteira = "24"; }, 2, 41, 42, "24"},
        {"104 number document", "104", [](oBoleto& b) { b.cNumDoc = "123"; }, 2, 63, 73, "00000000123"},
        {"104 text document", "104", [](oBoleto& b) { b.cNumDoc = "NF-12/3"; }, 2, 63, 73, "NF-12/3    "},
        {"104 file header agency digit missing", "104", nullptr, 0, 54, 59, "012340"},
        {"104 batch header agency digit missing", "104", nullptr, 1, 55, 60, "012340"},
        // CNAB 400 discount date and codes: zeros when empty
        {"237 no discount date", "237", nullptr, 1, 174, 179, "000000"},
        {"341 no discount date", "341", nullptr, 1, 174, 179, "000000"},
        {"001 no discount date", "001", nullptr, 1, 174, 179, "000000"},
        {"356 no discount date", "356", nullptr, 1, 174, 179, "000000"},
        {"756 no discount date", "756", nullptr, 1, 174, 179, "000000"},
        {"237 empty instruction codes", "237", nullptr, 1, 157, 160, "0000", [](oRemessa& m) { m.INSTRUCAO1 = m.INSTRUCAO2 = ""; }},
        {"237 one-digit instruction code", "237", nullptr, 1, 157, 160, "0600", [](oRemessa& m) { m.INSTRUCAO1 = "6"; }},
        {"341 empty movement code", "341", nullptr, 1, 109, 110, "00", [](oRemessa& m) { m.OCORRENCIA = ""; }},
        {"237 discount date given", "237", nullptr, 1, 174, 179, "150325", [](oRemessa& m) { m.DTDESC = "150325"; }},
        // remittance only (no slip needs the digit): a missing account digit is a zero
        {"341 account digit missing", "341", [](oBoleto& b) { b.cNumCC = "12345"; b.lBoleto = false; }, 1, 29, 29, "0"},
        {"341 header account digit missing", "341", [](oBoleto& b) { b.cNumCC = "12345"; b.lBoleto = false; }, 0, 38, 38, "0"},
        {"409 account digit missing", "409", [](oBoleto& b) { b.cNumCC = "123456"; }, 1, 28, 28, "0"},
        {"422 company code", "422", [](oBoleto& b) { b.cCDPF = "4567890"; }, 0, 27, 40, "00000004567890"},
        {"422 company code in the detail", "422", [](oBoleto& b) { b.cCDPF = "4567890"; }, 1, 18, 31, "00000004567890"},
        // 756: the rates in percent with four decimals (interest a month), the acceptance, the message
        {"756 interest a month", "756", [](oBoleto& b) { b.nMora = 0.033; }, 1, 161, 166, "009900"},
        {"756 fine", "756", [](oBoleto& b) { b.nMulta = 2; }, 1, 167, 172, "020000"},
        {"756 accepted", "756", [](oBoleto& b) { b.ACEITE = "S"; }, 1, 150, 150, "1"},
        {"756 message", "756", [](oBoleto& b) { b.INSTRUCOES = "Não receber\r\napós 30 dias"; }, 1, 352, 391,
         "NAO RECEBER APOS 30 DIAS                "},
        {"756 digits of the cooperative and the code", "756", [](oBoleto& b) { b.cNumAgencia = "3069-2"; }, 0, 27, 40, "30692001234567"},
        {"756 beneficiary with a CPF", "756", [](oBoleto& b) { b.CedenteCNPJ = "123.456.789-09"; }, 1, 2, 17, "0100012345678909"},
        // 033: the charging type by portfolio or as given, registered or not; a beneficiary with a CPF; the agency digit
        {"033 portfolio 201", "033", [](oBoleto& b) { b.cCarteira = "201"; }, 2, 58, 60, "611"},
        {"033 portfolio 102", "033", [](oBoleto& b) { b.cCarteira = "102"; }, 2, 58, 60, "121"},
        {"033 portfolio 104", "033", [](oBoleto& b) { b.cCarteira = "104"; }, 2, 58, 60, "111"},
        {"033 charging type given", "033", [](oBoleto& b) { b.cTipoCob = "4"; }, 2, 58, 58, "4"},
        {"033 beneficiary with a CPF", "033", [](oBoleto& b) { b.CedenteCNPJ = "123.456.789-09"; }, 0, 17, 32, "1000012345678909"},
        {"033 batch header with a CPF", "033", [](oBoleto& b) { b.CedenteCNPJ = "12345678909"; }, 1, 18, 33, "1000012345678909"},
        {"033 agency digit", "033", [](oBoleto& b) { b.cNumAgencia = "3969-1"; }, 2, 18, 22, "39691"},
        {"033 protest", "033", [](oBoleto& b) { b.nDiasProt = 5; }, 2, 221, 223, "205"},
        {"CEP with its hyphen", "237", [](oBoleto& b) { b.CEP = "01310-100"; }, 1, 327, 334, "01310100"},
        {"CEP missing", "341", [](oBoleto& b) { b.CEP = ""; }, 1, 327, 334, "00000000"},
        {"CEP in segment Q", "033", [](oBoleto& b) { b.CEP = "01310-100"; }, 3, 129, 136, "01310100"},
        {"240 header tax number", "033", [](oBoleto& b) { b.CedenteCNPJ = "191"; }, 0, 19, 32, "00000000000191"},
        // 341: the payer's name in 30 characters and 10 blanks
        {"341 long payer name", "341", [](oBoleto& b) { b.SACADO = "Distribuidora de Parafusos e Porcas Unidas Ltda"; }, 1, 235, 274,
         "DISTRIBUIDORA DE PARAFUSOS E P          "},
        {"341 long payer name ends in blanks", "341", [](oBoleto& b) { b.SACADO = std::string(45, 'X'); }, 1, 235, 274,
         "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX          "},
        // line breaks and tabs separate words
        {"CR LF in an address", "237", [](oBoleto& b) { b.ENDERECO = "RUA\r\nQUEBRADA"; b.COMPLEMENTO = ""; }, 1, 275, 286, "RUA QUEBRADA"},
        {"LF in an address", "341", [](oBoleto& b) { b.ENDERECO = "RUA\nQUEBRADA"; b.COMPLEMENTO = ""; }, 1, 275, 286, "RUA QUEBRADA"},
        {"tab in a name", "001", [](oBoleto& b) { b.SACADO = "ANA\tMARIA"; }, 1, 235, 244, "ANA MARIA "},
        {"CR LF in a 240 name", "033", [](oBoleto& b) { b.SACADO = "ANA\r\nMARIA"; }, 3, 34, 43, "ANA MARIA "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        velq::test::TempDir dir;
        // With one title a CNAB 400 file has its detail at index 1; a CNAB 240 file has segment P
        // at index 2 and Q at index 3. The record numbers in the rows rely on this.
        const auto recs = oneBoleto(r.bank, r.set, dir.path(), r.rem);
        ASSERT_LT(r.record, recs.size());
        EXPECT_EQ(at(recs[r.record], r.from, r.to), r.expected) << r.from << "-" << r.to;
    }
}

// Guards the step from a double to whole cents in each remittance bank. Plain truncation of the
// product would lose a cent on values such as 0.29.
TEST_F(Remittance, ValuesAreRoundedToTheCentInEveryLayout) {
    struct Row {
        double valor;
        // Held as long long, because the largest row, 9999999999, does not fit in 32 bits.
        long long cents;   // what a truncation would not give
    } rows[] = {
        {0.29, 29},                 // 0.29 x 100 is 28.999...
        {4.35, 435},
        {10.125, 1013},             // a third decimal of 5 rounds up
        {1234567.89, 123456789},    // a large value whose product falls below the cent
        {99999999.99, 9999999999},  // the largest a slip holds
    };
    for (const char* bank : kRemittanceBanks) {
        const bool cnab240 = std::string("104|008|033|353").find(bank) != std::string::npos;
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(bank) + " " + std::to_string(r.valor));
            velq::test::TempDir dir;
            const auto recs = oneBoleto(bank, [&](oBoleto& b) { b.nValor = r.valor; }, dir.path());
            // Three records are the least a one-title file has, and enough for index 2, the
            // highest one read below.
            ASSERT_GE(recs.size(), 3u);
            // The amount is compared as text, filled with zeros to the width of the field: 15
            // digits in segment P and 13 in a CNAB 400 detail. For 0.29 the latter is eleven zeros
            // and 29.
            const std::string want = std::to_string(r.cents);
            if (cnab240) EXPECT_EQ(at(recs[2], 86, 100), std::string(15 - want.size(), '0') + want);
            else EXPECT_EQ(at(recs[1], 127, 139), std::string(13 - want.size(), '0') + want);
        }
    }
}

// When a guarantor bank is set, the remittance is written in its layout and under its code, while
// the slip keeps its own bank. A guarantor without a layout stops the whole batch with a message,
// unless the caller has turned the remittance off.
TEST_F(Remittance, GuarantorBankDecidesTheRemittance) {
    struct Row {
        const char* name;
        const char* bank;
        const char* aval;
        // Turning it off does not settle the matter alone: for bank 070 with guarantor 237 the row
        // leaves it false and still expects a 237 file, while 237 with guarantor 999 gives neither
        // file nor message.
        bool remessa;           // lRemessa as the caller leaves it
        const char* remBank;    // bank of the remittance written, nullptr: none
        const char* message;    // what stops the batch, nullptr: it runs
    } rows[] = {
        {"unknown guarantor", "237", "999", true, nullptr, "O banco avalista 999 não tem leiaute de remessa; lote de boletos não gerado"},
        {"guarantor without a layout", "237", "070", true, nullptr, "O banco avalista 070 não tem leiaute de remessa; lote de boletos não gerado"},
        {"guarantor without remittance", "341", "244", true, nullptr, "O banco avalista 244 não tem leiaute de remessa; lote de boletos não gerado"},
        {"guarantor with a layout", "237", "341", true, "341", nullptr},
        {"slip bank without a layout, guarantor with one", "070", "237", false, "237", nullptr},
        {"remittance turned off by the caller", "237", "999", false, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        velq::test::TempDir dir;
        // Notes pile up over the rows; clearing them keeps an earlier row's message from
        // satisfying the check of this one.
        notes->shown.clear();
        oBoleto b(r.bank);
        fillTitle(b);
        setupBank(b);
        // Bank 070 takes an agency, account and portfolio of another shape than the rest, so its
        // set-up values are replaced as well.
        const bool brb = std::string(r.bank) == "070";
        b.cNumAgencia = brb ? "082" : "1234";
        b.cNumCC = brb ? "123456" : "1234567";
        b.cDvCC = "8";
        if (brb) b.cCarteira = "2";
        b.cAvalCodBco = r.aval;
        b.cAvalNumAgencia = "4321-0";
        b.cAvalNumCC = "54321-9";
        b.lRemessa = r.remessa;
        // A refusal is no exception: it is reported through cMsgErro, a note and lGerado. Execute
        // is called all the same, since a caller that does not look at the error must be able to
        // go on without a throw.
        ASSERT_NO_THROW(b.Open("lote", dir.path().string(), "rem", dir.path().string()));
        b.cNossoNumero = "1";
        ASSERT_NO_THROW(b.Execute());
        b.Close();
        const bool remFile = fs::exists(dir.path() / "rem.rem");
        if (r.message) {
            EXPECT_EQ(b.cMsgErro, r.message);
            EXPECT_TRUE(notes->saw(r.message));
            EXPECT_FALSE(b.lGerado);
            EXPECT_FALSE(remFile);
            // The slips are stopped too, so no slip goes out for a title that the bank was not
            // told about.
            EXPECT_FALSE(fs::exists(dir.path() / "boleto" / "lote.htm"));
            continue;
        }
        EXPECT_TRUE(b.cMsgErro.empty()) << b.cMsgErro;
        EXPECT_TRUE(b.lGerado) << (notes->shown.empty() ? "" : notes->shown.back().text);
        EXPECT_EQ(b.cCodBco, r.bank);   // the slip's own bank comes back after the hand-over
        // Compares presence with expectation both ways: a file that should not be there fails as
        // much as a missing one. It is an ASSERT because the file is read next.
        ASSERT_EQ(remFile, r.remBank != nullptr);
        if (r.remBank) {
            const auto recs = records(readBytes(dir.path() / "rem.rem"));
            ASSERT_EQ(recs.size(), 3u);
            // The header names the guarantor, not the bank of the slip.
            EXPECT_EQ(at(recs[0], 77, 79), r.remBank);
            // the guarantor's agency in the detail
            if (std::string(r.remBank) == "341") EXPECT_EQ(at(recs[1], 18, 21), "4321");
            else EXPECT_EQ(at(recs[1], 25, 29), "04321");
        }
    }
}

// Bank 237 puts the first 60 characters of the instructions in the detail and carries the rest
// over to a record of type 2, which follows the detail it belongs to.
TEST_F(Remittance, MessageRecordsCarryTheLongInstructions) {
    velq::test::TempDir dir;
    // 130 characters with the change of letter right at 60, so that a cut one place off shows as
    // an A or a B in the wrong record.
    const std::string text = std::string(60, 'A') + std::string(70, 'B');
    auto recs = batch("237", 1, dir.path(), text);
    // header, detail, message, trailer; then the next boleto would follow
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(at(recs[1], 335, 394), std::string(60, 'A'));
    EXPECT_EQ(at(recs[2], 1, 1), "2");
    // The message area is 320 wide: the 70 letters that did not fit and 250 blanks.
    EXPECT_EQ(at(recs[2], 2, 321), std::string(70, 'B') + std::string(250, ' '));
    EXPECT_EQ(at(recs[2], 367, 369), "009");
    // The message record repeats the title's nosso número and digit, which ties it to its detail.
    EXPECT_EQ(at(recs[2], 383, 394), at(recs[1], 71, 82));
    // Message records take part in the numbering: header 1, detail 2, message 3.
    EXPECT_EQ(at(recs[2], 395, 400), "000003");
}

// Three batches in a row without a remittance name take the day's name; from the second on a
// two-digit number is added before the extension.
TEST_F(Remittance, NamesOfOneDayAreNumbered) {
    velq::test::TempDir dir;
    for (int i = 0; i < 3; ++i) {
        oBoleto b("341");
        fillTitle(b);
        setupBank(b);
        // The slips get a different name each round, so that the remittance names are the only
        // ones that could collide.
        b.Open("lote" + std::to_string(i), dir.path().string());
        b.cNossoNumero = "1";
        b.Execute();
        b.Close();
    }
    std::vector<std::string> rems;
    for (const auto& f : filesIn(dir.path()))
        if (f.size() > 4 && f.substr(f.size() - 4) == ".rem") rems.push_back(f);
    // The comparison depends on order. In byte order the name without a number comes first,
    // because a full stop sorts before a digit.
    EXPECT_EQ(rems, (std::vector<std::string>{"cb010225.rem", "cb01022501.rem", "cb01022502.rem"}));
}

// Here the second batch is opened while the first is still unfinished, so the first file is not
// yet under its final name when the second starts. The two must still end up apart, each with its
// own bank's records.
TEST_F(Remittance, BatchesOpenAtOnceGetTheirOwnNames) {
    velq::test::TempDir dir;
    oBoleto a("341"), b("237");
    for (oBoleto* x : {&a, &b}) {
        fillTitle(*x);
        setupBank(*x);
        x->Open({}, dir.path().string());
        x->cNossoNumero = "1";
        x->Execute();
    }
    // Closed after both have written their titles, which keeps the two batches overlapping from
    // the second Open up to here.
    a.Close();
    b.Close();
    // substr counts from 0, so 76 with length 3 is positions 77 to 79 of the header, the bank
    // code.
    EXPECT_EQ(records(readBytes(dir.path() / "cb010225.rem"))[0].substr(76, 3), "341");
    EXPECT_EQ(records(readBytes(dir.path() / "cb01022501.rem"))[0].substr(76, 3), "237");
}

// A batch dropped with ERASE before it has a title must not leave a header-only file behind or
// keep a name.
TEST_F(Remittance, EmptyBatchLeavesNothing) {
    velq::test::TempDir dir;
    oBoleto b("237");
    fillTitle(b);
    setupBank(b);
    b.Open("lote", dir.path().string());
    // Shows that the remittance had really been opened; otherwise the empty folder below would
    // prove nothing.
    ASSERT_TRUE(b.oRem);
    b.ERASE();
    EXPECT_TRUE(b.oRem->NomeRem.empty());
    // The folder for the slips is made by Open and stays; it is expected to be empty, which the
    // next check confirms.
    EXPECT_TRUE(filesIn(dir.path()) == std::vector<std::string>{"boleto"}) << filesIn(dir.path()).size();
    EXPECT_TRUE(filesIn(dir.path() / "boleto").empty());
}

// Drives the remittance object directly, without Execute, to hand it a record of the wrong length.
// The length check must raise a RuntimeError, and Close afterwards must not turn the broken file
// into a finished one.
TEST_F(Remittance, BadRecordRaisesAndLeavesNoFile) {
    struct Row {
        const char* bank;
        // The error's sub-code is the record width the layout demands.
        int subCode;
        const char* description;
    } rows[] = {
        {"237", 400, "Arquivos CNAB400 possuem 400 bytes por registro (17)"},
        {"033", 240, "Arquivos FEBRABAN possuem 240 bytes por registro (11)"},
    };
    for (const auto& r : rows) {
        velq::test::TempDir dir;
        oBoleto b(r.bank);
        fillTitle(b);
        setupBank(b);
        oRemessa rem(r.bank);
        // A negative result from Open means failure; the test needs an open file for Line to have
        // something to refuse.
        ASSERT_GE(rem.Open(b, "bad", dir.path().string()), 0);
        // Eleven characters. The CNAB 400 message reports 17, because the six-digit sequence
        // number is counted in, while the CNAB 240 message reports 11.
        rem.cLine = "1" + std::string(10, ' ');
        try {
            rem.Line();
            // Reached when Line accepts the record. Without this the test would pass when no check
            // is made at all.
            ADD_FAILURE() << "no error raised";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.subsystem, "oRemessa");
            EXPECT_EQ(e.genCode, 0);
            EXPECT_EQ(e.subCode, r.subCode);
            EXPECT_EQ(e.description, r.description);
        }
        // Closing after the error is the step at risk: it is the normal way to finish a file and
        // here must leave the folder empty.
        rem.Close();
        EXPECT_TRUE(filesIn(dir.path()).empty()) << r.bank;
    }
}

// A slip bank without a layout is no error, unlike a guarantor without one: the batch runs and
// simply has no remittance object.
TEST_F(Remittance, BanksWithoutALayoutWriteNone) {
    for (const char* bank : {"070", "244", "275", "999"}) {
        velq::test::TempDir dir;
        oBoleto b(bank);
        fillTitle(b);
        // The account data is filled in by hand here, in place of setupBank.
        b.cNumAgencia = "0123";
        b.cNumCC = "1234567";
        b.cDvCC = "8";
        b.cNossoNumero = "1234567890";
        b.Open("lote", dir.path().string());
        b.Execute();
        b.Close();
        EXPECT_FALSE(b.oRem) << bank;
        // Looks for the extension anywhere in the name, so a temporary left behind would be caught
        // as well as a finished file.
        for (const auto& f : filesIn(dir.path())) EXPECT_EQ(f.find(".rem"), std::string::npos) << bank;
    }
}

// Names with a folder part, or the parent folder itself, raise an error, both through Open and
// through SetNomeRem. A plain name is accepted afterwards on the same object and used.
TEST_F(Remittance, UnsafeNamesAreRefused) {
    velq::test::TempDir dir;
    oBoleto b("237");
    fillTitle(b);
    EXPECT_THROW(b.Open("lote", dir.path().string(), "../fora"), RuntimeError);
    oBoleto c("237");
    EXPECT_THROW(c.SetNomeRem("a/b.rem"), RuntimeError);
    EXPECT_THROW(c.SetNomeRem(".."), RuntimeError);
    EXPECT_NO_THROW(c.SetNomeRem("remessa.rem", dir.path().string()));
    fillTitle(c);
    setupBank(c);
    // No remittance name is passed here, so the one given to SetNomeRem holds in place of the
    // day's name.
    c.Open("lote", dir.path().string());
    c.cNossoNumero = "1";
    c.Execute();
    c.Close();
    EXPECT_TRUE(fs::exists(dir.path() / "remessa.rem"));
}

// A batch of boletos of the bank with the given values, remittance only (no slips), into dir;
// the remittance's records, or none when it was refused.
std::vector<std::string> valuedBatch(const std::string& bank, const std::vector<double>& values, const fs::path& dir,
                                     const std::function<void(oBoleto&)>& set = nullptr) {
    oBoleto b(bank, {}, "Banco Exemplo");
    fillTitle(b);
    setupBank(b);
    // Without slips the batch leaves just the remittance, which also keeps the run of a thousand
    // and one titles short.
    b.lBoleto = false;
    if (set) set(b);
    b.Open("lote", dir.string(), "rem" + bank, dir.string());
    int n = 0;
    for (double v : values) {
        // Counts from 1, so each title of the batch has a nosso número of its own.
        b.cNossoNumero = std::to_string(++n);
        b.nValor = v;
        // lGerado is not checked, because some callers expect the batch to be refused.
        b.Execute();
    }
    b.Close();
    const fs::path file = dir / ("rem" + bank + ".rem");
    // No file gives an empty list, which a finished remittance cannot give, as it has at least a
    // header. Callers use this to tell a refusal.
    return fs::exists(file) ? records(readBytes(file)) : std::vector<std::string>{};
}

// Reads a field of digits as a number; leading zeros are dropped. A field of blanks makes stoll
// throw, which fails the test. The widest field read, 17 digits, still fits in a long long.
long long digitsAt(const std::string& rec, size_t from, size_t to) { return std::stoll(at(rec, from, to)); }

// Each trailer total is the sum of the cents its records wrote, whatever the values' third decimal.
TEST_F(Remittance, TrailersAreTheSumsOfTheirRecords) {
    // The totals tell a sum of rounded cents from a rounded sum. The first row gives 123457 + 112
    // + 268 = 123837, while 1238.355 rounded once would be 123836; three times 0.005 gives 3 cents
    // and not 2.
    const struct {
        const char* name;
        std::vector<double> values;
        long long total;   // cents
    } rows[] = {
        {"three decimals rounding up and down", {1234.565, 1.115, 2.675}, 123837},
        {"three half cents", {0.005, 0.005, 0.005}, 3},
        {"cents whose doubles lie below them", {0.29, 1.15, 4.35}, 579},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        {
            velq::test::TempDir dir;
            const auto recs = valuedBatch("356", r.values, dir.path());
            ASSERT_EQ(recs.size(), r.values.size() + 2);
            long long details = 0;
            // Starts after the header and stops before the trailer, so just the details are added
            // up.
            for (size_t i = 1; i + 1 < recs.size(); ++i) details += digitsAt(recs[i], 127, 139);
            EXPECT_EQ(details, r.total);
            EXPECT_EQ(digitsAt(recs.back(), 2, 7), static_cast<long long>(r.values.size()));
            EXPECT_EQ(digitsAt(recs.back(), 8, 20), r.total) << "356 trailer";
        }
        {
            // bank 104 counts and totals its simple-charging titles (portfolio 1)
            velq::test::TempDir dir;
            // The portfolio is set to 1 because the batch trailer's count stays at zero with the
            // one from the common set-up, as the layout test above expects.
            const auto recs = valuedBatch("104", r.values, dir.path(), [](oBoleto& b) { b.cCarteira = "1"; });
            // Two segments for each title, two headers and two trailers: ten records for three
            // titles.
            ASSERT_EQ(recs.size(), 2 * r.values.size() + 4);
            long long segments = 0;
            // Steps from one segment P to the next, as the value is there and not in Q. With ten
            // records the indexes are 2, 4 and 6; the bound leaves out the two trailers.
            for (size_t i = 2; i + 2 < recs.size(); i += 2) segments += digitsAt(recs[i], 86, 100);
            EXPECT_EQ(segments, r.total);
            // The batch trailer is the last record but one; the file trailer follows it.
            const std::string& lot = recs[recs.size() - 2];
            EXPECT_EQ(digitsAt(lot, 24, 29), static_cast<long long>(r.values.size()));
            EXPECT_EQ(digitsAt(lot, 30, 46), r.total) << "104 batch trailer";
            EXPECT_EQ(at(lot, 47, 92), std::string(46, '0'));   // no pledged or discounted titles
        }
    }
}

// The interest a day of CNAB 400 (positions 161-173, or 162-173 for bank 356): the daily interest,
// never the fine; bank 422 writes the value at the daily rate to the cent.
TEST_F(Remittance, DailyInterestOfCnab400IsWrittenToTheCent) {
    // Half a percent a day of 1234.56 is 6.1728, written as 617 cents. The fine of 2 percent would
    // be 2469, so a field filled with the wrong one of the two cannot pass.
    const struct {
        const char* bank;
        double valor, mora, multa;
        // Given by row because bank 356 starts its field one position later than the others.
        size_t from, to;
        long long cents;
    } rows[] = {
        {"237", 1234.56, 0.5, 2, 161, 173, 617}, {"341", 1234.56, 0.5, 2, 161, 173, 617},
        {"001", 1234.56, 0.5, 2, 161, 173, 617}, {"399", 1234.56, 0.5, 2, 161, 173, 617},
        {"409", 1234.56, 0.5, 2, 161, 173, 617}, {"356", 1234.56, 0.5, 2, 162, 173, 617},
        {"422", 1234.56, 0.5, 2, 161, 173, 617},
        {"422", 0.29, 50, 2, 161, 173, 15},   // 0,145: the product of the doubles lies below it
        {"237", 0.29, 50, 2, 161, 173, 15},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.bank) + " " + std::to_string(r.valor));
        velq::test::TempDir dir;
        const auto recs = oneBoleto(r.bank, [&](oBoleto& b) { b.nValor = r.valor; b.nMora = r.mora; b.nMulta = r.multa; }, dir.path());
        ASSERT_GE(recs.size(), 3u);
        EXPECT_EQ(digitsAt(recs[1], r.from, r.to), r.cents);
    }
}

// A value its field cannot hold refuses the remittance, naming the field; the batch is stopped and
// no file is left. Nothing is cut to fit.
TEST_F(Remittance, AValueTooWideForItsFieldRefusesTheFile) {
    // Each row goes just past the width of a field. A thousand titles of 99999999.99 still fit the
    // 356 total in 13 digits, one more needs 14. Interest of 3.5 a day is 105 a month, which with
    // four decimals takes 7 digits out of 6.
    const struct {
        const char* name;
        const char* bank;
        std::vector<double> values;
        std::function<void(oBoleto&)> set;
        // The whole note as the user reads it, with the value, the field's name, its positions and
        // width, so a change to a layout's positions has to be made here too.
        const char* message;
    } rows[] = {
        {"the 356 trailer of a thousand and one large titles", "356", std::vector<double>(1001, 99999999.99), nullptr,
         "Arquivo remessa não gerado: o valor R$ 100.099.999.989,99 não cabe no campo valor total dos títulos "
         "(posições 8 a 20), de 13 dígitos; lote de boletos não gerado"},
        {"a monthly interest of 105 %", "756", {100}, [](oBoleto& b) { b.nMora = 3.5; },
         "Arquivo remessa não gerado: o valor 105,0000% não cabe no campo taxa de juros ao mês (posições 161 a 166), "
         "de 6 dígitos; lote de boletos não gerado"},
        {"a protest after a hundred days", "341", {100}, [](oBoleto& b) { b.nDiasProt = 100; },
         "Arquivo remessa não gerado: o valor 100 não cabe no campo dias para protesto (posições 392 a 393), "
         "de 2 dígitos; lote de boletos não gerado"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        velq::test::TempDir dir;
        // Each row must produce its own message, not find one left by the row before.
        notes->shown.clear();
        const auto recs = valuedBatch(r.bank, r.values, dir.path(), r.set);
        EXPECT_TRUE(recs.empty());
        EXPECT_TRUE(notes->saw(r.message)) << (notes->shown.empty() ? "" : notes->shown.back().text);
        // The 356 total belongs to the trailer, so the refusal comes with the details already
        // written; neither these nor a temporary may stay in the folder.
        for (const auto& f : filesIn(dir.path())) EXPECT_EQ(f.find(".rem"), std::string::npos) << f;
    }
}

// A registered title worth less than half a cent is no title: refused where it is made.
TEST_F(Remittance, ATitleRoundingToZeroIsRefused) {
    // The values on either side of zero all round to 0 cents, so the refusal has to look at the
    // rounded value and not compare the double with zero.
    for (double v : {0.0, 0.004, -0.004}) {
        SCOPED_TRACE(v);
        velq::test::TempDir dir;
        notes->shown.clear();
        oBoleto b("237");
        fillTitle(b);
        setupBank(b);
        b.nValor = v;
        b.Open("lote", dir.path().string(), "rem", dir.path().string());
        b.cNossoNumero = "1";
        b.Execute();
        // Just the title is refused, with a note that names it by its document number. The batch
        // stays open and is closed in the normal way.
        EXPECT_FALSE(b.lGerado);
        EXPECT_TRUE(notes->saw("Boleto 000123 não gerado: valor de R$ 0,00 em um título registrado no banco"));
        b.Close();
        EXPECT_FALSE(fs::exists(dir.path() / "rem.rem"));   // an empty batch leaves no file
    }
}

}  // namespace

namespace {

// A batch of one title opened into the folder (its slips and its remittance named after name, or
// the day's names when none is given).
void oneTitle(oBoleto& b, const fs::path& dir, const std::string& name = {}) {
    // Leaves the batch open after its one title. Closing is up to the caller, which lets a test
    // stop the program at a point where the remittance is not finished.
    fillTitle(b);
    setupBank(b);
    if (name.empty()) b.Open("lote", dir.string());
    else b.Open(name, dir.string(), name, dir.string(), 7);
    b.cNossoNumero = "1";
    b.Execute();
}

// A batch's remittance and its slips are never written through a link planted at their names or
// at their temporaries'.
TEST_F(Remittance, NeitherFileOfABatchIsWrittenThroughAPlantedLink) {
    velq::test::TempDir dir;
    // One full batch, closed inside the call, so that the files are complete when the writers
    // below look for them.
    auto run = [&](const std::string& name) {
        oBoleto b("341");
        oneTitle(b, dir.path(), name);
        b.Close();
    };
    // Each row names the source that writes, what it writes, the path where a link is planted, and
    // a function that runs the writer and returns the file it really made, or an empty path if
    // there is none.
    const std::vector<velq::test::WriterRow> rows = {
        {"lib/bank/remessa.cpp", "a batch's remittance", dir.path() / "rem341.rem",
         [&] {
             // With something already at the first name the batch may move on to the numbered one,
             // so both names are tried. The test for a link is needed because exists() follows
             // links and would accept a planted one.
             run("rem341");
             for (const char* f : {"rem341.rem", "rem34101.rem"})
                 if (fs::exists(dir.path() / f) && !fs::is_symlink(dir.path() / f)) return dir.path() / f;
             return fs::path();
         }},
        {"lib/bank/boleto.cpp", "a batch's slips", dir.path() / "boleto" / "bol341.htm",
         [&] {
             run("bol341");
             const fs::path f = dir.path() / "boleto" / "bol341.htm";
             // The slips are looked for under their one name; a link still standing there counts
             // as nothing written.
             return fs::exists(f) && !fs::is_symlink(f) ? f : fs::path();
         }},
    };
    // Made beforehand because a link for the slips has to be planted inside it before a batch has
    // had the chance to create it.
    fs::create_directories(dir.path() / "boleto");
    velq::test::walkPlantedLinks(rows, dir.path() / "links");
}

// A batch whose program was killed while it wrote leaves a temporary that takes no name: the next
// batch of the day gets the day's first name, and the temporary is gone.
TEST_F(Remittance, ABatchKilledWhileWritingTakesNoName) {
    velq::test::TempDir dir;
    // The batch is written in a child process, since the kill must end a whole program without
    // running destructors or Close, which would tidy up the temporary.
    const pid_t child = ::fork();
    if (child == 0) {
        oBoleto b("341");
        oneTitle(b, dir.path());
        ::raise(SIGKILL);   // before Close: the remittance is still under its temporary name
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child died by the signal. An ordinary exit, such as the one after raise,
    // would mean that the interruption was never tried.
    ASSERT_TRUE(WIFSIGNALED(status));
    size_t left = 0;
    // The temporary's name contains the final one, so it is counted by a search within the name.
    // Finding exactly one shows that the kill came while the file was being written.
    for (const auto& f : filesIn(dir.path())) left += f.find("cb010225.rem") != std::string::npos;
    ASSERT_EQ(left, 1u) << "the killed batch's temporary";

    oBoleto b("341");
    // Opened under the day's name like the killed batch, so that both compete for the same one.
    oneTitle(b, dir.path());
    b.Close();
    std::vector<std::string> rems;
    for (const auto& f : filesIn(dir.path()))
        if (f.find(".rem") != std::string::npos) rems.push_back(f);
    // One entry proves both points: the name has no number, so the temporary did not count as
    // taken, and the temporary, whose name would also match the search, has been removed.
    EXPECT_EQ(rems, std::vector<std::string>{"cb010225.rem"});
}

}  // namespace
