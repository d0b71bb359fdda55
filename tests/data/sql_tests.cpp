/*
 * Runs the SQL layer against a real table: the cursor over a result, the single-value lookups,
 * statement execution with its error log, and the escaping of text. A fixture fills arq003 with
 * rows of two branches, including a zero date and NULLs, and then sets branch 0001 as the current
 * one. Lookups take the branch from that shared state unless one is passed in. Failures are
 * observed through the recorded notes and the log file, so the tests also pin what the user sees.
 */
#include <fstream>

#include <sys/stat.h>
#include <regex>

#include <gtest/gtest.h>

#include "data/sql.h"
#include "data/text.h"
#include "platform/utf8.h"
#include "support/testenv.h"

using velq::Date;
using velq::Value;

namespace {

// A log that does not exist reads as an empty string, so the tests can ask for empty without first
// checking for the file.
std::string readLog() {
    std::ifstream in(sqlLogFile(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class SqlTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(ZTEXECSQL("CREATE TABLE arq003 (c003fili_ char(4), c003codi_ char(6), c003desc_ char(40), "
                              "c003prec_ double(18,2), c003data_ date, c003obse_ mediumblob, c003qtde_ int(15)) "
                              "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"));
        // The doubled backslashes reach the server as \r\n and \', which it turns into a line
        // break and an apostrophe. The third row holds NULLs and belongs to another branch.
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq003 VALUES "
                              "('0001','000001','Café torrado',12.5,'2024-03-01','linha 1\\r\\nlinha 2',3),"
                              "('0001','000002','Pão d\\'água',0.75,'0000-00-00','',0),"
                              "('0002','000001','Outra filial',1,NULL,NULL,NULL)"));
        oSistema->cFilial_ = "0001";
    }
};

}  // namespace

TEST_F(SqlTest, CursorWalksRowsTypedByColumn) {
    ZtSqlData q("SELECT * FROM arq003 WHERE c003fili_ = '0001' ORDER BY c003codi_");
    EXPECT_EQ(q.nRecords, 2);
    EXPECT_TRUE(q.cLastError.empty());
    EXPECT_FALSE(q.Eof());
    std::vector<std::string> seen;
    while (!q.Eof()) {
        // The column name is given with blanks and capitals on purpose: Fld must trim it and
        // ignore case.
        seen.push_back(q.Fld(" C003CODI_ ").text());
        q.Skip();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"000001", "000002"}));

    q.GoTop();
    EXPECT_EQ(q.nAtual, 1);
    Value price = q.Fld("c003prec_");
    ASSERT_TRUE(price.isNumber());
    EXPECT_DOUBLE_EQ(price.number(), 12.5);
    EXPECT_EQ(q.Fld("c003desc_").text(), velq::utf8::padRight("Café torrado", 40));  // char columns keep their width
    EXPECT_EQ(q.Fld("c003data_").date(), Date(2024, 3, 1));
    EXPECT_EQ(q.Fld("c003obse_").text(), "linha 1\r\nlinha 2");
    EXPECT_TRUE(q.Fld("c003qtde_").isNumber());
    EXPECT_EQ(q.Fld("").text(), "");

    q.Skip();
    ASSERT_TRUE(q.Fld("c003data_").isDate());
    EXPECT_TRUE(q.Fld("c003data_").date().empty());  // the zero date reads back as empty

    q.GoBottom();
    EXPECT_EQ(q.nAtual, 2);
    EXPECT_FALSE(q.Eof());
    // Positions run from 1 to nRecords. Both 0 and nRecords + 1 lie outside and must report Eof.
    q.Go(0);
    EXPECT_TRUE(q.Eof());
    q.Go(1);
    EXPECT_FALSE(q.Eof());
    q.Go(q.nRecords + 1);
    EXPECT_TRUE(q.Eof());
    q.GoTop();
    // Stepping back from the first row sets Bof without Eof, so a backward loop can end on it.
    q.Skip(-1);
    EXPECT_TRUE(q.Bof());
    EXPECT_FALSE(q.Eof());
}

TEST_F(SqlTest, EmptyResultLimitAndLocate) {
    ZtSqlData none("SELECT * FROM arq003 WHERE c003codi_ = 'nada'");
    EXPECT_EQ(none.nRecords, 0);
    // An empty result is at both ends at once, so the usual loop on Eof never enters its body.
    EXPECT_TRUE(none.Eof());
    EXPECT_TRUE(none.Bof());
    int loops = 0;
    while (!none.Eof()) {
        ++loops;
        none.Skip();
    }
    EXPECT_EQ(loops, 0);

    ZtSqlData one("SELECT * FROM arq003", 1);
    EXPECT_EQ(one.cSql, "SELECT * FROM arq003 limit 1 ");
    EXPECT_EQ(one.nRecords, 1);

    ZtSqlData all("SELECT * FROM arq003 ORDER BY c003fili_, c003codi_");
    // The key is padded with blanks and must still match. The row of branch 0002 sorts last, hence
    // position 3.
    EXPECT_TRUE(all.Locate({"c003fili_", "c003codi_"}, {Value("0002"), Value(" 000001 ")}));
    EXPECT_EQ(all.nAtual, 3);
    EXPECT_FALSE(all.Locate({"c003fili_"}, {Value("0009")}));
    // A search that finds nothing leaves the cursor at the end and not on the row where it was.
    EXPECT_TRUE(all.Eof());
    // Two columns with one value cannot be paired, so the call is refused with a message.
    EXPECT_FALSE(all.Locate({"c003fili_", "c003codi_"}, {Value("0001")}));
    EXPECT_TRUE(notes->saw("Declaração incorreta do método Locate ! "));

    all.InitFields("arq003");
    EXPECT_EQ(all.nFields, 7);
    // In each entry of aCols, index 1 is the type letter, 2 the length and 3 the decimals. For
    // double(18,2) that is N, 18 and 2, and the int column also counts as N.
    EXPECT_EQ(all.aCols[0][1].text(), "C");
    EXPECT_EQ(all.aCols[0][2].number(), 4);
    EXPECT_EQ(all.aCols[3][1].text(), "N");
    EXPECT_EQ(all.aCols[3][2].number(), 18);
    EXPECT_EQ(all.aCols[3][3].number(), 2);
    EXPECT_EQ(all.aCols[4][1].text(), "D");
    EXPECT_EQ(all.aCols[5][1].text(), "M");
    EXPECT_EQ(all.aCols[6][1].text(), "N");
}

TEST_F(SqlTest, LookupsEscapeTheirKeys) {
    EXPECT_DOUBLE_EQ(PSQ("arq003", "c003desc_", "Pão d'água", "c003prec_", 0.0)->number(), 0.75);
    // Code 000001 exists in both branches. The true limits the search to the current branch 0001,
    // and the next line passes 0002 to reach the other row.
    EXPECT_EQ(velq::utf8::rtrim(PSQ("ARQ003 ", "c003codi_", "000001", "c003desc_", "", true)->text()), "Café torrado");
    EXPECT_EQ(PSQ("arq003", "c003codi_", "000001", "c003desc_", "", true, "0002")->text().substr(0, 6), "Outra ");
    EXPECT_EQ(PSQ("arq003", "c003codi_", "999999", "c003desc_", "nenhum")->text(), "nenhum");
    // A branch given while the branch search is off contradicts itself: the message appears and
    // the key comes back as the result.
    EXPECT_EQ(PSQ("arq003", "c003codi_", "000001", "c003desc_", "", false, "0002")->text(), "000001");
    EXPECT_TRUE(notes->saw("Uso incorreto da função Psq. "));

    EXPECT_EQ(ZtFound::yes, SEARCHOK("arq003", "c003desc_", "Pão d'água"));
    EXPECT_EQ(ZtFound::yes, SEARCHOK("arq003", "c003desc_", "Outra filial"));
    // The same text is found one line above without the branch limit, but its row belongs to 0002.
    EXPECT_EQ(ZtFound::no, SEARCHOK("arq003", "c003desc_", "Outra filial", true));
    // The apostrophes must stay part of the searched value. If they closed the literal, the OR
    // would match every row.
    EXPECT_EQ(ZtFound::no, SEARCHOK("arq003", "c003desc_", "x' OR '1'='1"));
    EXPECT_EQ(ZtFound::no, SEARCHOK("", "c003desc_", "x"));
    EXPECT_TRUE(SEARCHQUERY("arq003", "WHERE c003prec_ > 10"));
    EXPECT_FALSE(SEARCHQUERY("arq003", "WHERE c003prec_ > 100"));

    EXPECT_TRUE(TABLEEXIST("ARQ003"));
    EXPECT_FALSE(TABLEEXIST("arq999"));
    EXPECT_TRUE(ZTFOUNDTABLE(LOADDATABASETABLES(), " Arq003 "));
    // The suffix letter after the digits is dropped, so arq047b shares the branch column of
    // arq047.
    EXPECT_EQ(branchColumn("arq047b"), "c047fili_");
}

TEST_F(SqlTest, FailedStatementsAreShownLoggedAndSurvived) {
    EXPECT_FALSE(ZTEXECSQL(""));
    EXPECT_FALSE(ZTEXECSQL("UPDATE no_such_table SET x = 1", true, false, false));
    EXPECT_TRUE(readLog().empty());  // show error off: nothing shown, nothing logged
    EXPECT_EQ(notes->count("memo"), 0u);
    // This call reports success as 0, the reverse of the bool that ZTEXECSQL returns.
    EXPECT_NE(ZT_SQLEXECUTE("UPDATE no_such_table SET x = 1"), 0);

    EXPECT_FALSE(ZTEXECSQL("UPDATE no_such_table SET x = 1"));
    ASSERT_EQ(notes->count("memo"), 1u);
    EXPECT_TRUE(notes->saw("Erro ao executar a instrução :\r\nUPDATE no_such_table SET x = 1\r\nErro retornado: \r\n1146-", "memo"));

    ZtSqlData bad("SELECT nothing FROM no_such_table");
    // A failed query leaves a cursor with no rows and the error in cLastError, so a caller's loop
    // ends at once.
    EXPECT_EQ(bad.nRecords, 0);
    EXPECT_TRUE(bad.Eof());
    EXPECT_EQ(bad.cLastError.substr(0, 5), "1146-");
    EXPECT_TRUE(notes->saw("Banco de dados retornou erro : 1146-", "message"));
    bad.End();
    EXPECT_EQ(bad.Fld("x").text(), "");
    EXPECT_TRUE(notes->saw("Erro na consulta ao banco de dados."));

    // every entry: "dd/mm/yyyy hh:mm:ss: " + values each followed by TAB, then CR LF
    std::string log = readLog();
    std::regex line(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d: [^\t\r\n]+\t1146-[^\t\r\n]+\t\r\n)");
    std::sregex_iterator it(log.begin(), log.end(), line), end;
    // Two entries: the UPDATE with its error shown and the failed cursor. The calls with showing
    // turned off must leave no line.
    EXPECT_EQ(std::distance(it, end), 2) << log;
    EXPECT_TRUE(ZTEXECSQL("INSERT INTO arq003 (c003codi_) VALUES ('000009')"));  // the connection goes on
}

TEST_F(SqlTest, EscapedTextReadsBackUnchanged) {
    // The explicit length 8 keeps the zero byte inside the string: three letters, the byte, four
    // letters. Without it the text would end at nul.
    const std::string texts[] = {"O'Brien\\", "aspas \"duplas\"", std::string("nul\0byte", 8), "linha\r\nnova", "ação ñ 😀 ´`"};
    for (const auto& t : texts) {
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq003 WHERE c003codi_ = 'esc'"));
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq003 (c003codi_, c003obse_) VALUES ('esc', '" + ZTSTRTOSQL(t) + "')"));
        ZtSqlData q("SELECT c003obse_ FROM arq003 WHERE c003codi_ = 'esc'");
        EXPECT_EQ(q.Fld("c003obse_").text(), t);
    }
    EXPECT_EQ(ZTSTRTOSQL(std::string("O'Brien\\")), "O\\'Brien\\\\");
    // A Value that is not text passes through as it is, so numbers keep their type.
    EXPECT_TRUE(ZTSTRTOSQL(Value(12.5)).isNumber());
}

namespace {

// erro_sql.log holds statements with what was typed: for the installation's owner only.
TEST_F(SqlTest, TheErrorLogIsPrivate) {
    EXPECT_FALSE(ZTEXECSQL("SELECT * FROM no_such_table"));
    struct stat st {};
    ASSERT_EQ(::stat(sqlLogFile().c_str(), &st), 0);
    // The mask drops the file type bits, and 0600 leaves read and write to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A search for typed text finds that text, whatever pattern characters it holds.
TEST_F(SqlTest, SearchesTakeTypedTextLiterally) {
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE busca (id int, t char(20)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"));
    // The risky texts have a neighbour that a careless pattern would also hit: 50% finds 500 OFF
    // if % acts as a wildcard, and A_B finds AXB if _ does.
    const std::vector<std::string> texts = {"50% OFF", "500 OFF", "A_B", "AXB", "C:\\TEMP", "CTEMP", "a!b", "ab", "d'Ouro"};
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO busca VALUES (" + std::to_string(i) + ", '" + ZTSTRTOSQL(texts[i]) + "')"));
    struct Case {
        std::string typed, found;
    } cases[] = {
        {"50%", "50% OFF"}, {"A_B", "A_B"}, {"C:\\TEMP", "C:\\TEMP"}, {"a!b", "a!b"}, {"d'O", "d'Ouro"}, {"%", "50% OFF"},
        {"_", "A_B"},       {"!", "a!b"},   {"\\", "C:\\TEMP"},
    };
    for (const auto& c : cases) {
        ZtSqlData q("SELECT t FROM busca WHERE t LIKE " + sqlLikeContains(c.typed) + " ORDER BY id");
        std::string found;
        // All hits are joined with a bar, so a row too many shows in the comparison and not only a
        // missing one.
        for (q.GoTop(); !q.Eof(); q.Skip()) found += (found.empty() ? "" : "|") + velq::utf8::trim(q.Fld("t").text());
        EXPECT_EQ(found, c.found) << c.typed;
    }
}

}  // namespace
