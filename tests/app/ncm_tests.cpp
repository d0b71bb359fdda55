// The NCM classes on the embedded database: the imports of the NCM, CEST and IBPT files on small
// fixtures (tests/app/fixtures) and on faulty variants written here, the register's search, form,
// checks and delete, and its import window; the windows are driven with QTest.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <map>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/registers/ESTARQ04.h"
#include "app/registers/PICKERS.h"
#include "app/registers/REGISTER.h"
#include "data/sql.h"
#include "platform/numbers.h"
#include "platform/txtfile.h"
#include "platform/utf8.h"
#include "register_ui.h"
#include "ui/uitest.h"
#include "ui/widgets.h"

using velq::Value;
using velq::test::buttonNamed;
using velq::test::keepPicture;
using velq::test::onNextModal;
namespace utf8 = velq::utf8;
namespace fs = std::filesystem;

namespace {

// Joins the name to the directory held in the macro VELQ_NCM_FIXTURES, which the build has to
// define for this source to compile.
std::string fixture(const char* name) { return std::string(VELQ_NCM_FIXTURES) + "/" + name; }

// These checks need no database, so they run as a plain TEST outside the fixture class below. They
// pin the two text helpers: the one that brings an imported file to UTF-8 and the one that indents
// a description by its level.
TEST(NcmText, EncodingsAndIndent) {
    // The bytes EF BB BF in front of the P are the UTF-8 byte order mark. They must be gone from
    // the result, or they would become part of the first field of the first line.
    EXPECT_EQ(ncmImportText("\xEF\xBB\xBFP\xC3\xA3o"), "P\xC3\xA3o");
    EXPECT_EQ(ncmImportText("P\xC3\xA3o"), "P\xC3\xA3o");
    // E3 followed by a plain o is no valid UTF-8 sequence, so the whole text has to be read as
    // Windows-1252: E3 becomes ã (C3 A3), 80 the euro sign (E2 82 AC) and 93 the opening curly
    // quote (E2 80 9C).
    EXPECT_EQ(ncmImportText("P\xE3o \x80 \x93"), "P\xC3\xA3o \xE2\x82\xAC \xE2\x80\x9C");
    // a byte the code page leaves undefined never reaches the database as it is
    EXPECT_EQ(ncmImportText("a\x81z"), "a?z");
    struct Case {
        const char* ncm;
        size_t indent;
    };
    // The indent is the number of digits less two: 01 gives 0, 0101 gives 2, 010121 gives 4 and
    // 01012100 gives 6. The blank after the eight digits must not count, and an empty code must
    // give 0 instead of a negative width.
    for (const Case& c : {Case{"01", 0}, Case{"0101", 2}, Case{"010121", 4}, Case{"01012100 ", 6}, Case{"", 0}}) {
        // Seventy letters go in and sixty come out, so the cut applies to the description before
        // the indent is added: for 0101 the result is 2 + 60 = 62 characters long.
        const std::string d = ncmIndentedDescription(c.ncm, std::string(70, 'x'));
        EXPECT_EQ(d.size(), c.indent + 60) << c.ncm;
        // The first x sits right after the indent, which shows that the added width stands in
        // front of the text and not behind it.
        EXPECT_EQ(d.find('x'), c.indent) << c.ncm;
    }
}

// Each test starts from an empty class table and a counter at zero, so the tests can expect exact
// row counts and exact codes. The helpers read the table back by SQL instead of through the
// register, which keeps a fault in the register from hiding a fault in the import.
class NcmTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        // The base class goes first, because the lines below use its home_ directory and run
        // statements on its database.
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        // The form test depends on this date: a class saved there gets 20/05/2024 as the start of
        // its validity and 16/11/2024, 180 days later, as its end.
        oSistema->dDataSys_ = velq::Date(2024, 5, 20);
        oSistema->cFolder_ = home_->path().string() + "/";
        CRIABANCONOVO();
        // Emptied after the database is created, so that a count of 6 after an import means six
        // classes from the file and nothing else.
        exec("DELETE FROM arq036");
        // Puts the code counter at zero whether or not the row is there already: the insert makes
        // it, the ON DUPLICATE KEY part resets it. The first imported class then gets 000001.
        exec("INSERT INTO sequencial (zt_unico, arq036) VALUES ('S', '000000') ON DUPLICATE KEY UPDATE arq036 = '000000'");
        // Drops whatever the setup reported, so lastMessage() and saw() answer for the test's own
        // steps.
        notes->shown.clear();
    }
    // ASSERT_TRUE leaves exec() alone and not the test that called it; after a failed statement
    // the test is marked as failed but its next lines still run.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    // One value for the contents of the whole table. Comparing it before and after a refused
    // import shows that no row was added, removed or altered, without listing the columns.
    std::string checksum() {
        auto d = ZtSqlData::New("CHECKSUM TABLE arq036");
        return d->nRecords ? d->Fld("Checksum").toString() : std::string("<none>");
    }
    // Walks from the newest entry back and skips questions and other kinds, so a question asked
    // after the message does not hide it. Gives an empty text when no message was shown.
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
    // A file of the test's own, written byte for byte.
    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path p = home_->path() / name;
        // Binary mode keeps the line ends as given, which matters because the import tells CRLF
        // from a bare LF. The unnamed stream is closed at the end of this statement, so the bytes
        // are written before the path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // The column name goes into the statement as it is, so an expression would do as well. The
    // code is matched whole: "19" finds the class 19 and not 19059090.
    std::string byNcm(const std::string& ncm, const std::string& column) {
        return one("SELECT " + column + " AS v FROM arq036 WHERE c036ncm_ = '" + ncm + "'");
    }
};

TEST_F(NcmTest, NcmThenCestThenIbptFillANewInstallation) {
    // The order of the three loads matters. The class list creates the rows, and the CEST and IBPT
    // loads then fill columns of rows that are already there.
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    EXPECT_EQ(lastMessage(), "Atualização concluida ! ");
    // the BOM is skipped, the blank line too; the codes come from the counter
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "6");
    // Codes are handed out in the order of the file, so the first class gets 000001 and the sixth,
    // further down, gets 000006.
    EXPECT_EQ(byNcm("01", "c036codi_"), "000001");
    EXPECT_EQ(byNcm("01", "c036desc_"), "Animais vivos");
    EXPECT_EQ(byNcm("01012900", "c036ipi_"), "0");   // "NT"
    EXPECT_EQ(byNcm("19059090", "c036ipi_"), "5.5");
    // The apostrophe in the name would end an SQL text early if the import did not escape it; the
    // accents show that the encoding survives the round trip.
    EXPECT_EQ(byNcm("19059090", "c036desc_"), "Pães, bolos e produtos de padaria d'Ávila");
    EXPECT_EQ(byNcm("19059090", "c036codi_"), "000006");

    ASSERT_TRUE(ncmImport(NcmImport::Cest, fixture("cest_list.csv")));
    EXPECT_EQ(byNcm("19059090", "c036cest_"), "1704600");
    EXPECT_EQ(byNcm("19", "c036cest_"), "");          // the 2-digit prefix is ignored
    // The full code 01012100 gets its CEST while the heading 0101 above it stays empty.
    EXPECT_EQ(byNcm("01012100", "c036cest_"), "0100100");
    EXPECT_EQ(byNcm("0101", "c036cest_"), "");

    ASSERT_TRUE(ncmImport(NcmImport::Ibpt, fixture("ibpt_table.csv")));
    // The rates are compared as the text the database layer gives: 13.45 keeps its decimals and a
    // whole rate reads 17, with no zeros behind it.
    EXPECT_EQ(byNcm("19059090", "c036alna_"), "13.45");
    EXPECT_EQ(byNcm("19059090", "c036alim_"), "15.27");
    EXPECT_EQ(byNcm("19059090", "c036ales_"), "17");
    EXPECT_EQ(byNcm("19059090", "c036inic_"), "20/05/2024");
    EXPECT_EQ(byNcm("19059090", "c036fina_"), "30/06/2024");
    EXPECT_EQ(byNcm("19059090", "c036chav_"), "A1B2C3");
    EXPECT_EQ(byNcm("19059090", "c036vers_"), "24.1.B");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "6");   // the IBPT table never creates classes
}

TEST_F(NcmTest, SecondNcmLoadUpdatesTheClassesOnFile) {
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    // The same file again must find all six classes by their NCM. If it inserted instead, the
    // count would go to 12.
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "6");
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_update.csv")));
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "7");
    // The class keeps the code it got from the first load, since products and invoice items refer
    // to a class by that code and not by its NCM.
    EXPECT_EQ(byNcm("01012100", "c036codi_"), "000003");
    EXPECT_EQ(byNcm("01012100", "c036ipi_"), "2.5");
    EXPECT_EQ(byNcm("01012100", "c036desc_"), "Reprodutores de raça pura (atualizado)");
    // The new class gets 000007, the number right after the first six. The repeated load and the
    // updates therefore drew nothing from the counter.
    EXPECT_EQ(byNcm("22030000", "c036codi_"), "000007");
}

// The same decoding as in the helper's test, now through the whole path: file, import, SQL and
// back. The expected texts are UTF-8, as this source is.
TEST_F(NcmTest, Windows1252TextIsReadBackWithItsAccents) {
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_windows1252.csv")));
    EXPECT_EQ(byNcm("04021010", "c036desc_"), "Leite em pó, açúcar e manteiga");
    EXPECT_EQ(byNcm("09012100", "c036desc_"), "Café torrado, não descafeinado");
}

TEST_F(NcmTest, FaultyFilesChangeNothingAndSayWhy) {
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    const std::string ibptHeader =
        "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n";
    // A valid line for 19059090, a class that is on file. Placed before a faulty line it gives the
    // import something to change, so an unchanged table shows that the good line was not kept
    // either.
    const std::string ibptLine = "19059090;;0;Paes;13.45;15.27;17.00;0.00;20/05/2024;30/06/2024;A1B2C3;24.1.B;IBPT\r\n";
    struct Case {
        const char* name;
        NcmImport kind;
        std::string fileName, bytes;   // no bytes: the file does not exist
        std::string message;           // the whole message, or its start when it ends in "*"
    };
    // The message is expected to show the path without the blanks that the call below puts around
    // it.
    const std::string missing = (fs::path(home_->path()) / "nada.csv").string();
    // A wrong number of columns in the first data line gets the general message about the standard
    // file, while the same fault further down names the line and both counts: "3;0202;Congeladas"
    // has 3 columns where 4 are due. The bad date stands in column 9, counted from 1, with the NCM
    // in column 1.
    const Case cases[] = {
        {"NCM file missing", NcmImport::Ncm, "nada.csv", "", "Arquivo:\r\n" + missing + "\r\n não encontrado ! "},
        {"IBPT file missing", NcmImport::Ibpt, "nada.csv", "", "Arquivo " + missing + " não encontrado ! "},
        {"not a .csv", NcmImport::Ncm, "ncm.txt", "1;01;0;Animais\r\n", "Arquivo:\r\n*"},
        {"NCM with 3 fields", NcmImport::Ncm, "n3.csv", "1;02;Carnes\r\n",
         "Quantidade de colunas incompatível com o arquivo padrão !"},
        {"CEST with 4 fields", NcmImport::Cest, "c4.csv", "1;2;3;4\r\n",
         "Quantidade de colunas incompatível com o arquivo padrão !"},
        {"IBPT with 12 fields", NcmImport::Ibpt, "i12.csv",
         ibptHeader + "19059090;;0;Paes;13.45;15.27;17.00;0.00;20/05/2024;30/06/2024;A1B2C3;24.1.B\r\n",
         "Quantidade de colunas incompatível com o arquivo padrão do IBPT !"},
        {"IBPT of another source", NcmImport::Ibpt, "isrc.csv",
         ibptHeader + "19059090;;0;Paes;13.45;15.27;17.00;0.00;20/05/2024;30/06/2024;A1B2C3;24.1.B;OUTRA\r\n",
         "Arquivo não parece ser de uma fonte do IBPT ! "},
        {"LF-only line ends", NcmImport::Ncm, "lf.csv", "1;02;0;Carnes\n2;0201;0;Carnes bovinas\n", "Arquivo *"},
        {"short line mid-file", NcmImport::Ncm, "short.csv", "1;02;0;Carnes\r\n2;0201;0;Bovinas\r\n3;0202;Congeladas\r\n",
         "Não foi possível concluir a atualização! Nenhum dado foi alterado.\r\nA linha 3 tem 3 colunas; o arquivo padrão tem 4."},
        {"short IBPT line mid-file", NcmImport::Ibpt, "ishort.csv", ibptHeader + ibptLine + "01012100;;0;Repr;4.20\r\n",
         "Não foi possível concluir a atualização! Nenhum dado foi alterado.\r\nA linha 3 tem 5 colunas; o arquivo padrão tem 13."},
        {"bad IBPT date", NcmImport::Ibpt, "idate.csv",
         ibptHeader + ibptLine + "01012100;;0;Repr;4.20;5.10;18.00;0.00;2024-05-20;30/06/2024;A1B2C3;24.1.B;IBPT\r\n",
         "Não foi possível concluir a atualização! Nenhum dado foi alterado.\r\nLinha 3, coluna 9: data inválida (use dd/mm/aaaa)."},
    };
    // Taken once for all cases: since none of them may change the table, the same value has to
    // hold after each one.
    const std::string before = checksum();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        // A case without bytes just gets a path in the home directory and no file is written,
        // which makes the "not found" cases.
        const std::string path = c.bytes.empty() ? (home_->path() / c.fileName).string() : file(c.fileName, c.bytes);
        // The blanks around the path stand for a path typed carelessly in a field; they must not
        // be what makes the import fail.
        EXPECT_FALSE(ncmImport(c.kind, "  " + path + " "));
        // An expected text ending in an asterisk is compared as a beginning: rfind with position 0
        // looks at the start alone and returns 0 when the text begins that way.
        if (!c.message.empty() && c.message.back() == '*')
            EXPECT_EQ(lastMessage().rfind(c.message.substr(0, c.message.size() - 1), 0), 0u) << lastMessage();
        else
            EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(checksum(), before);
        EXPECT_FALSE(notes->saw("Atualização concluida"));
    }
}

// A field that is no whole number, a negative rate, an NCM that is not 2 to 8 digits, a CEST that
// is not 7 digits or a year before 1900 stops the import: nothing changes and the message names
// the line and the column.
TEST_F(NcmTest, BadFieldsStopTheImportAndNameLineAndColumn) {
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    const std::string ibptHeader =
        "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n";
    const std::string good = "19059090;;0;Paes;13.45;15.27;17.00;0.00;20/05/2024;30/06/2024;A1B2C3;24.1.B;IBPT\r\n";
    // Builds an IBPT file whose last line differs from a valid one in one of five places: column 1
    // (NCM), 3 (type), 5 (national rate), 8 (municipal rate) or 9 (start of validity). The other
    // columns are fixed, so the message can be blamed on the argument that was changed.
    auto ibpt = [&](const std::string& ncm, const std::string& type, const std::string& national,
                    const std::string& municipal, const std::string& from) {
        return ibptHeader + good + ncm + ";;" + type + ";Repr;" + national + ";5.10;18.00;" + municipal + ";" + from +
               ";30/06/2024;A1B2C3;24.1.B;IBPT\r\n";
    };
    const std::string ncmOk = "1;02;0;Carnes\r\n";
    const std::string cestOk = "17.046.00;1905;Paes\r\n";
    struct Case {
        const char* name;
        NcmImport kind;
        std::string bytes;
        std::string reason;   // after "Linha "
    };
    // Several values would pass a lenient number reader, which is why they are here: 1e5 would be
    // read as 100000, 0x10 as 16 and 5% as 5. Dots are left out when digits are counted:
    // 0101.21.001 has 9 digits and is too long for an NCM, 17.046.0 has 6 and is too short for a
    // CEST. The date 20/05/0024 has the right form and is refused for its year.
    const Case cases[] = {
        {"IPI in exponent form", NcmImport::Ncm, ncmOk + "2;0201;1e5;Bovinas\r\n", "2, coluna 3: alíquota inválida (1e5)"},
        {"IPI in hexadecimal", NcmImport::Ncm, ncmOk + "2;0201;0x10;Bovinas\r\n", "2, coluna 3: alíquota inválida (0x10)"},
        {"IPI negative", NcmImport::Ncm, ncmOk + "2;0201;-5;Bovinas\r\n", "2, coluna 3: alíquota negativa (-5)"},
        {"IPI with text after it", NcmImport::Ncm, ncmOk + "2;0201;5%;Bovinas\r\n", "2, coluna 3: alíquota inválida (5%)"},
        {"IPI with two marks", NcmImport::Ncm, ncmOk + "2;0201;1,5,2;Bovinas\r\n", "2, coluna 3: alíquota inválida (1,5,2)"},
        {"NCM a path", NcmImport::Ncm, ncmOk + "2;../../etc;0;X\r\n", "2, coluna 2: NCM inválido (../../etc), deve ter de 2 a 8 dígitos"},
        {"NCM wildcards", NcmImport::Ncm, ncmOk + "2;%_%;0;X\r\n", "2, coluna 2: NCM inválido (%_%), deve ter de 2 a 8 dígitos"},
        {"NCM letters", NcmImport::Ncm, ncmOk + "2;ABCDEFGHIJKL;0;X\r\n",
         "2, coluna 2: NCM inválido (ABCDEFGHIJKL), deve ter de 2 a 8 dígitos"},
        {"NCM of one digit", NcmImport::Ncm, ncmOk + "2;1;0;X\r\n", "2, coluna 2: NCM inválido (1), deve ter de 2 a 8 dígitos"},
        {"NCM of nine digits", NcmImport::Ncm, ncmOk + "2;0101.21.001;0;X\r\n",
         "2, coluna 2: NCM inválido (0101.21.001), deve ter de 2 a 8 dígitos"},
        {"CEST of 13 digits", NcmImport::Cest, cestOk + "1234567890123;0101;X\r\n",
         "2, coluna 1: CEST inválido (1234567890123), deve ter 7 dígitos"},
        {"CEST of 6 digits", NcmImport::Cest, cestOk + "17.046.0;0101;X\r\n", "2, coluna 1: CEST inválido (17.046.0), deve ter 7 dígitos"},
        {"CEST letters", NcmImport::Cest, cestOk + "17.04A.00;0101;X\r\n", "2, coluna 1: CEST inválido (17.04A.00), deve ter 7 dígitos"},
        {"IBPT rate exponent", NcmImport::Ibpt, ibpt("01012100", "0", "1e5", "0.00", "20/05/2024"),
         "3, coluna 5: alíquota inválida (1e5)"},
        {"IBPT rate negative", NcmImport::Ibpt, ibpt("01012100", "0", "4.20", "-1,5", "20/05/2024"),
         "3, coluna 8: alíquota negativa (-1,5)"},
        {"IBPT year 0024", NcmImport::Ibpt, ibpt("01012100", "0", "4.20", "0.00", "20/05/0024"),
         "3, coluna 9: data inválida (use dd/mm/aaaa)"},
        {"IBPT type 7", NcmImport::Ibpt, ibpt("01012100", "7", "4.20", "0.00", "20/05/2024"), "3, coluna 3: tipo inválido (7)"},
        {"IBPT NCM of letters", NcmImport::Ibpt, ibpt("%_%", "0", "4.20", "0.00", "20/05/2024"), "3, coluna 1: NCM inválido (%_%)"},
    };
    const std::string before = checksum();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        EXPECT_FALSE(ncmImport(c.kind, file("bad.csv", c.bytes)));
        // The whole message is compared: the common beginning, the line, the column and the value
        // as it stands in the file, so that the user can find it there.
        EXPECT_EQ(lastMessage(), "Não foi possível concluir a atualização! Nenhum dado foi alterado.\r\nLinha " + c.reason + ".");
        EXPECT_EQ(checksum(), before);
    }
}

// Rates as a Brazilian sheet saves them (a decimal comma) are read whole; services keep their codes.
TEST_F(NcmTest, RatesWithADecimalCommaAreReadWhole) {
    // "1,5" must give 1.5 and not 1, NT means no rate and gives 0, and a leading plus sign is
    // accepted. The three classes made here are the ones the IBPT file below is matched against.
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, file("n.csv", "1;0201;1,5;Bovinas\r\n2;0202;NT;Congeladas\r\n3;0203;+2.25;Suinas\r\n")));
    // The second data line is a service (type 1) whose code has nine digits. It must not be
    // refused for its length as a product's NCM would be, and it must not add a class.
    ASSERT_TRUE(ncmImport(NcmImport::Ibpt, file("i.csv",
        "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n"
        "0201;;0;Bovinas;13,45;15,27;17;0,5;20/05/2024;30/06/2024;A1B2C3;24.1.B;IBPT\r\n"
        "010101000;;1;Servico;10,00;11,00;0;2,5;20/05/2024;30/06/2024;A1B2C3;24.1.B;IBPT\r\n")));
    // Sorted by NCM, so that the rows come in a fixed order for the comparison as one list.
    auto d = ZtSqlData::New("SELECT c036ncm_, c036ipi_, c036alna_, c036alim_, c036ales_, c036almu_ FROM arq036 ORDER BY c036ncm_");
    std::vector<std::string> rows;
    for (d->GoTop(); !d->Eof(); d->Skip())
        rows.push_back(utf8::trim(d->Fld("c036ncm_").toString()) + " " + velq::numberFixed(d->Fld("c036ipi_").number(), 2) +
                       " " + velq::numberFixed(d->Fld("c036alna_").number(), 2) + " " +
                       velq::numberFixed(d->Fld("c036alim_").number(), 2) + " " +
                       velq::numberFixed(d->Fld("c036ales_").number(), 2) + " " +
                       velq::numberFixed(d->Fld("c036almu_").number(), 2));
    // Two decimals for each number make a lost fraction visible: 13,45 cut at its comma would show
    // as 13.00. The classes 0202 and 0203 have no line in the IBPT file and keep zero rates.
    EXPECT_EQ(rows, (std::vector<std::string>{"0201 1.50 13.45 15.27 17.00 0.50", "0202 0.00 0.00 0.00 0.00 0.00",
                                              "0203 2.25 0.00 0.00 0.00 0.00"}));
}

TEST_F(NcmTest, FailedStatementRollsBackAndIsReported) {
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    // The trigger refuses inserts and lets updates through. The import therefore gets as far as
    // changing a class on file before a statement fails, which is the case where a rollback has
    // something to undo.
    exec("CREATE TRIGGER arq036_refuse BEFORE INSERT ON arq036 FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado'");
    const std::string before = checksum();
    notes->shown.clear();
    // the update of a class on file runs first, then the insert of the new NCM fails
    EXPECT_FALSE(ncmImport(NcmImport::Ncm, fixture("ncm_update.csv")));
    // Just the beginning is compared, because the text after it depends on the database's own
    // error message.
    EXPECT_EQ(lastMessage().rfind("Não foi possível concluir a atualização! Nenhum dado foi alterado.", 0), 0u) << lastMessage();
    EXPECT_FALSE(notes->saw("Atualização concluida"));
    EXPECT_EQ(checksum(), before);
    // The update file sets this rate to 2.5, as the test of the second load shows. Reading 0 here
    // means that the update was taken back along with the failed insert.
    EXPECT_EQ(byNcm("01012100", "c036ipi_"), "0");
}

TEST_F(NcmTest, EditableOnTheEmbeddedDatabaseWhateverTheFlag) {
    velq::test::chooseServiceBuild(true);
    // With the service build chosen the register is editable on both kinds of database.
    EXPECT_TRUE(ncmRegisterEditable());
    velq::test::chooseServiceBuild(false);
    // With the user build it depends on the database: editable on the embedded one, closed on a
    // server.
    EXPECT_EQ(ncmRegisterEditable(), !velq::test::usingServer());
}

// ---- the register on screen ----

using velq::test::byMessage;
using velq::test::gridOf;

// These short forms name a field by its hint text, so the tests do not depend on the order or the
// position of the fields.
void type(QWidget* top, const std::string& message, const std::string& text) { velq::test::typeField(top, message, text); }

// Pass false for trimmed where the leading blanks matter, as they do for the indent of the
// descriptions.
std::vector<std::string> column(QWidget* top, int c, bool trimmed = true) { return velq::test::gridColumn(top, c, trimmed); }

void selectRow(QWidget* top, int row) { velq::test::selectGridRow(top, row); }

void search(QWidget* top, const std::string& text) {
    type(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.", text);
}


// Opens the register, runs act on its window and closes it. The handler has to be set before
// ESTARQ04, since that call returns after the window is closed and no test code could reach the
// window by then. The result is the code of the chosen class, which the select mode is for.
std::string runRegister(std::function<void(QWidget*)> act, bool selectMode = false) {
    onNextModal([act](QWidget* top) {
        velq::test::letTimersRun();
        act(top);
        // The caption carries two blanks at its end, unlike the import window's "Fechar". The
        // click is left out when the window has no such button.
        if (auto* b = buttonNamed(top, "Fechar  ")) b->click();
    });
    return ESTARQ04(selectMode);
}

// On a database server the classes are kept by the service build: its register adds and imports
// (so a new server database gets its classes), the user build's only views and selects. On the
// embedded database nobody else fills the table: both builds keep it.
TEST_F(NcmTest, TheServiceBuildKeepsAServersClassesTheUserBuildViewsThem) {
    struct Case {
        bool service;
        bool keeps;   // Incluir, Alterar, Excluir and Atualizar
    };
    // Decides what the user build may do: on a server it has none of the four buttons, on the
    // embedded database it has them all. The service build has them in both cases.
    const bool server = velq::test::usingServer();
    const Case cases[] = {{false, !server}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service ? "service build" : "user build");
        velq::test::chooseServiceBuild(c.service);
        // Filled inside the window's handler and compared after the window is closed.
        std::map<std::string, bool> present;
        runRegister([&](QWidget* top) {
            for (const char* caption : {"Incluir", "Alterar", "Excluir", "Atualizar"}) present[caption] = buttonNamed(top, caption) != nullptr;
        });
        for (const auto& [caption, there] : present) EXPECT_EQ(there, c.keeps) << caption;
    }
    // the service build fills a new database's classes through the import window
    auto chooser = std::make_shared<velq::ScriptedFileChooser>();
    // The file dialog is answered from this list, so no real dialog opens and waits for a user.
    chooser->answers = {fixture("ncm_list.csv")};
    velq::installFileChooser(chooser);
    ASSERT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "0");
    runRegister([&](QWidget* top) {
        // Set before the click on Atualizar, because that click opens the import window and comes
        // back when it is closed.
        onNextModal([&](QWidget* window) {
            if (auto* b = qobject_cast<QAbstractButton*>(byMessage(window, "Selecionar o arquivo."))) b->click();
            // The first entry of the list is the NCM load, the one that fits the chosen file and
            // the one that creates classes.
            for (auto* c : window->findChildren<QComboBox*>()) c->setCurrentIndex(0);
            buttonNamed(window, "Ok")->click();
            buttonNamed(window, "Fechar")->click();
        });
        buttonNamed(top, "Atualizar")->click();
    });
    // The scripted chooser is taken out again, so that its used-up answers do not serve a later
    // file dialog.
    velq::installFileChooser(nullptr);
    EXPECT_EQ(lastMessage(), "Atualização concluida ! ");
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "6");
}

TEST_F(NcmTest, SearchNeedsAnExpressionAndIndentsByLevel) {
    ASSERT_TRUE(ncmImport(NcmImport::Ncm, fixture("ncm_list.csv")));
    notes->shown.clear();
    const std::string chosen = runRegister(
        [&](QWidget* top) {
            // An empty expression must not list the whole table. It is refused with an example of
            // what to type, and the grid keeps its one blank row.
            search(top, "");
            EXPECT_NE(lastMessage().find("Informe uma expressão qualquer, como por\r\nexemplo, 0101."), std::string::npos);
            EXPECT_EQ(column(top, 0), (std::vector<std::string>{""}));
            // after the refusal the keyboard stays in the search field, for the expression
            velq::test::settleFocus();
            EXPECT_EQ(QApplication::focusWidget(), byMessage(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar."));
            search(top, "01");
            // Four of the six classes match; 19 and 19059090 stay out.
            EXPECT_EQ(column(top, 0), (std::vector<std::string>{"000001", "000002", "000003", "000004"}));
            // Read without trimming, since the blanks are what is checked: none for 01, two for
            // 0101 and six for 01012100.
            const auto d = column(top, 2, false);
            ASSERT_EQ(d.size(), 4u);
            EXPECT_EQ(d[0], "Animais vivos");
            EXPECT_EQ(d[1], "  Cavalos, asnos, mulos e bardotos, vivos");
            EXPECT_EQ(d[2], "      Reprodutores de raça pura");
            keepPicture(top, "ncm_list");
            for (const auto& p : velq::test::frameProblems(top)) ADD_FAILURE() << "ncm_list: " << p;
            // Row 2 is the third line, counted from 0, and holds the code 000003 that the register
            // has to return.
            selectRow(top, 2);
            buttonNamed(top, "Selecionar")->click();
        },
        true);
    EXPECT_EQ(chosen, "000003");
    EXPECT_EQ(SELE036(std::string("000404")), "000404");   // nothing chosen (the register was closed)
}

TEST_F(NcmTest, FormChecksSaveAndDuplicateNcm) {
    velq::test::chooseServiceBuild(true);   // the full mode, which a user build has on the embedded database only
    // A class on file with the NCM that the form is given later, so the check for duplicates has
    // something to find.
    exec("INSERT INTO arq036 (c036codi_, c036ncm_, c036desc_) VALUES ('000001', '19059090', 'PAES')");
    // The counter is set to match the row just written by hand. Without this the new class would
    // be given 000001, which is taken.
    exec("UPDATE sequencial SET arq036 = '000001'");
    ASSERT_EQ(one("SELECT arq036 AS v FROM sequencial"), "000001");
    // Longer than the 60 characters the list shows, to prove that the form stores the description
    // whole.
    const std::string longText(250, 'D');
    runRegister([&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            // The fields are filled and emptied so that one check at a time refuses the form:
            // first no description, then no NCM, then an NCM already on file. The form stays open
            // after each refusal and keeps what was typed.
            type(form, "Código NCM ou NBS da classificação.", "1905");
            buttonNamed(form, "Gravar")->click();
            EXPECT_EQ(lastMessage(), "A descrição deve ser preenchida!");
            type(form, "Descrição da classificação.", "Biscoitos");
            type(form, "Código NCM ou NBS da classificação.", "");
            buttonNamed(form, "Gravar")->click();
            EXPECT_EQ(lastMessage(), "O NCM da classificação deve ser preenchido!");
            type(form, "Código NCM ou NBS da classificação.", "19059090");
            buttonNamed(form, "Gravar")->click();
            // The notice about the missing national rate does not end the saving: the check for
            // duplicates comes after it and gives the last message.
            EXPECT_TRUE(notes->saw("A aliquota de produto nacional é obrigatória para lei de transparência fiscal."));
            EXPECT_EQ(lastMessage(), "Classificação fiscal 19059090 já cadastrada !");
            type(form, "Código NCM ou NBS da classificação.", "19053100");
            type(form, "Alíquota aproximada dos tributos federais, produto nacional.", "13,45");
            type(form, "Descrição da classificação.", longText);
            keepPicture(form, "ncm_form");
            for (const auto& p : velq::test::frameProblems(form)) ADD_FAILURE() << "ncm_form: " << p;
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Incluir")->click();
        // the list is searched again after the form: without an expression it says why it is not
        EXPECT_TRUE(notes->saw("Dados gravados!    ", "message"));
    });
    EXPECT_EQ(byNcm("19053100", "c036codi_"), "000002");
    EXPECT_EQ(byNcm("19053100", "c036desc_"), longText);
    EXPECT_EQ(byNcm("19053100", "c036inic_"), "20/05/2024");
    // The end of validity is filled in by the form: 180 days after the system date of 20/05/2024
    // is 16/11/2024.
    EXPECT_EQ(byNcm("19053100", "c036fina_"), "16/11/2024");
}

// Keyboard only: Incluir, the form, Enter on Gravar; the list is searched again with its expression
// and the next key lands in its grid, on the new class with its description as typed.
TEST_F(NcmTest, AfterAKeyboardSaveTheKeyboardIsInTheGrid) {
    velq::test::chooseServiceBuild(true);
    runRegister([&](QWidget* top) {
        // Nothing matches yet. The expression has to outlive the form, so that the search made
        // after saving finds the class that was just added.
        search(top, "biscoito");
        QWidget* after = velq::test::includeByKeyboard(top, [](QWidget* form) {
            velq::test::typeInto(form, "Código NCM ou NBS da classificação.", "19053100");
            velq::test::typeInto(form, "Descrição da classificação.", "Biscoito d'Água com Açúcar");
            velq::test::typeInto(form, "Alíquota aproximada dos tributos federais, produto nacional.", "13,45");
        });
        EXPECT_TRUE(notes->saw("Dados gravados!    ", "message"));
        EXPECT_EQ(after, gridOf(top)) << "the next key does not land in the grid";
        // The form's field puts the text in capitals, accented letters included, and the search
        // typed in small letters still finds it.
        EXPECT_EQ(column(top, 2), (std::vector<std::string>{"BISCOITO D'ÁGUA COM AÇÚCAR"}));
    });
    EXPECT_EQ(byNcm("19053100", "c036desc_"), "BISCOITO D'ÁGUA COM AÇÚCAR");
}

TEST_F(NcmTest, ClassUsedByAnyCompanyIsKept) {
    velq::test::chooseServiceBuild(true);   // the full mode, which a user build has on the embedded database only
    exec("INSERT INTO arq036 (c036codi_, c036ncm_, c036desc_) VALUES ('000001', '19059090', 'PAES'), "
         "('000002', '19053100', 'BISCOITOS'), ('000003', '19052000', 'PAO DE ESPECIARIAS')");
    // The product belongs to branch 0002 and the invoice item to 0003, while the test works in
    // branch 0001. Classes are shared by the branches, so a check limited to the current one would
    // delete a class still in use.
    exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030clas_) VALUES ('0002', '000001', 'PAO', '000001')");
    exec("INSERT INTO arq045 (c045fili_, c045seri_, c045nota_, c045item_, c045clas_) VALUES ('0003', '1', '000000001', '001', '000002')");
    // Answers the question before a deletion with the first button.
    notes->defaultAnswer = 1;
    runRegister([&](QWidget* top) {
        search(top, "1905");
        // The list is sorted by NCM and not by code: 19052000, 19053100, 19059090. This puts the
        // unused class in row 0 and the two used ones in rows 1 and 2.
        ASSERT_EQ(column(top, 0), (std::vector<std::string>{"000003", "000002", "000001"}));
        for (int row : {1, 2}) {
            selectRow(top, row);
            buttonNamed(top, "Excluir")->click();
            EXPECT_EQ(lastMessage(), "Não é possível excluir o NCM pois o mesmo já tem registro! ") << row;
        }
        // Tried last, so the refused rows are still at the places given above.
        selectRow(top, 0);
        buttonNamed(top, "Excluir")->click();
        EXPECT_EQ(lastMessage(), "Registro excluido!   ");
    });
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "2");
}

TEST_F(NcmTest, ImportWindowLoadsTheChosenFile) {
    velq::test::chooseServiceBuild(true);   // the full mode, which a user build has on the embedded database only
    auto chooser = std::make_shared<velq::ScriptedFileChooser>();
    chooser->answers = {fixture("ncm_list.csv")};
    velq::installFileChooser(chooser);
    runRegister([&](QWidget* top) {
        onNextModal([&](QWidget* window) {
            if (auto* b = qobject_cast<QAbstractButton*>(byMessage(window, "Selecionar o arquivo."))) b->click();
            QApplication::processEvents();
            // A failed ASSERT leaves this handler and not the test. The count of one also guards
            // the access to asked[0] in the next line.
            ASSERT_EQ(chooser->asked.size(), 1u);
            EXPECT_EQ(chooser->asked[0].title, "Selecionar Arquivo");
            // Picks the first entry, the NCM load, to match the chosen file.
            for (auto* c : window->findChildren<QComboBox*>()) c->setCurrentIndex(0);
            keepPicture(window, "ncm_import");
            for (const auto& p : velq::test::frameProblems(window)) ADD_FAILURE() << "ncm_import: " << p;
            buttonNamed(window, "Ok")->click();
            EXPECT_EQ(lastMessage(), "Atualização concluida ! ");
            EXPECT_TRUE(window->isVisible());   // the window stays for the next file
            buttonNamed(window, "Fechar")->click();
        });
        buttonNamed(top, "Atualizar")->click();
    });
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq036"), "6");
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is made, so it has to be set before that.
    // A value given from outside is kept, which lets a developer watch the windows on a real
    // screen.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets cannot be made without an application object, so it has to exist before the first
    // test runs and to live until the last one ends.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
