// The trace log of database changes on the test database.
#include <gtest/gtest.h>

#include "data/records.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "data/tracelog.h"
#include "platform/utf8.h"
#include "support/testenv.h"

using velq::Value;

namespace {

// Runs or hands over SQL statements and reads the arqlog table back, to pin down which of them
// leave a row and what that row holds. The fixture creates arqlog and a small arq030 table, sets a
// current user and switches logging on through the global oSistema, which the code under test
// reads as well. Rows arrive by a direct ZT_WRITETRACELOG call, by ZTEXECSQL, or by saving a
// record handle or item list inside a transaction. A last test, without the database, checks the
// names of the event kinds.
class TraceLogTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->LTRACELOG_ = true;
        ZTTRACELOGCREATE();
        ASSERT_TRUE(TABLEEXIST("arqlog"));
        ASSERT_TRUE(ZTEXECSQL("CREATE TABLE arq030 (c030codi_ CHAR(6), c030desc_ CHAR(60), zt_recno INT AUTO_INCREMENT PRIMARY KEY) "
                              "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4", false));
        // The apostrophe and the accented letter must both survive the insert into arqlog; the
        // first test compares this name with l_usuario.
        oSistema->CUSUARIO_ = "d'ávila";
        oSistema->LTRACELOG_ = true;
    }
    long rows() {
        ZtSqlData q("select count(*) as n from arqlog");
        return static_cast<long>(q.Fld("n").number());
    }
};

TEST_F(TraceLogTest, StatementsAndTablesGiveTheRowReadBack) {
    struct Case {
        // An empty table leaves the name to be taken from the statement, and kind 0 leaves the
        // kind to its verb: "UPDATE whatever" with "arq071" and 0 gives ARQ071 and 2.
        std::string statement, table;
        int kind;
        bool recorded;
        std::string wantTable;
        int wantKind;
    };
    // The tables arqusr, arqlog and arqbar leave no row, whether the statement or the argument
    // names them and in either letter case. A SELECT leaves none even when a table is passed with
    // it.
    const Case cases[] = {
        {"UPDATE arq030 SET c030desc_ = 'x' WHERE c030codi_ = '1'", "", 0, true, "ARQ030", 2},
        {"insert into arq044 (c044nume_) values ('1')", "", 0, true, "ARQ044", 1},
        {"INSERT INTO arq045( c045nume_ ) VALUES ( '2')", "", 0, true, "ARQ045", 1},
        {"  delete   from  arq047  where 1 = 1", "", 0, true, "ARQ047", 3},
        {"UPDATE whatever SET a = 1", "arq071", 0, true, "ARQ071", 2},
        {"DELETE FROM arq072", "arq072", 3, true, "ARQ072", 3},
        {"UPDATE arqusr SET fuser = 'x'", "", 0, false, "", 0},
        {"UPDATE x SET a = 1", "arqusr", 0, false, "", 0},
        {"INSERT INTO ArqLog (l_tipo) VALUES (1)", "", 0, false, "", 0},
        {"DELETE FROM arqbar", "", 0, false, "", 0},
        {"UPDATE y SET a = 1", "ARQBAR", 2, false, "", 0},
        {"SELECT * FROM arq030", "", 0, false, "", 0},
        {"CREATE TABLE t (a INT)", "", 0, false, "", 0},
        {"ALTER TABLE arq030 ADD x INT", "", 0, false, "", 0},
        {"  commit ", "", 0, false, "", 0},
        {"SELECT 1", "arq030", 0, false, "", 0},
        {"UPDATE arq030 SET c030desc_ = 'D''OESTE \"aspas\" \\\\ fim'", "", 0, true, "ARQ030", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Emptied for each case, so the count below is that case's alone; this delete must not log
        // itself, or the cases expecting 0 rows would fail.
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arqlog", false));
        ZT_WRITETRACELOG(c.statement, c.table, c.kind);
        ZtSqlData q("select * from arqlog");
        ASSERT_EQ(q.nRecords, c.recorded ? 1 : 0);
        if (!c.recorded) continue;
        EXPECT_EQ(velq::utf8::trim(q.Fld("l_tabela").toString()), c.wantTable);
        EXPECT_EQ(q.Fld("l_tipo").number(), c.wantKind);
        EXPECT_EQ(velq::utf8::trim(q.Fld("l_usuario").toString()), "d'ávila");
        // Only the outer blanks go: "  delete   from  arq047" loses its two leading blanks and
        // keeps the inner runs.
        EXPECT_EQ(q.Fld("l_comando").toString(), velq::utf8::trim(c.statement));
        EXPECT_EQ(q.Fld("l_data").date(), velq::Date::today());
        EXPECT_EQ(q.Fld("l_hora").toString().size(), 8u);
        EXPECT_GT(q.Fld("zt_recno").number(), 0);
    }
    EXPECT_EQ(notes->count("memo") + notes->count("message"), 0u);
}

TEST_F(TraceLogTest, OffRecordsNothing) {
    oSistema->LTRACELOG_ = false;
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq030 (c030codi_) VALUES ('000001')"));
    ZT_WRITETRACELOG("UPDATE arq030 SET c030desc_ = 'x'");
    EXPECT_EQ(rows(), 0);
}

TEST_F(TraceLogTest, OnlyStatementsThatRanAreRecorded) {
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq030 (c030codi_) VALUES ('000001')"));
    // The server rejects the unknown column, so the single row expected below is the INSERT's.
    EXPECT_FALSE(ZTEXECSQL("UPDATE arq030 SET nosuchcolumn = 1", true, false, false));
    ZtSqlData q("select l_comando from arqlog");
    ASSERT_EQ(q.nRecords, 1);
    EXPECT_EQ(q.Fld("l_comando").toString(), "INSERT INTO arq030 (c030codi_) VALUES ('000001')");
}

TEST_F(TraceLogTest, RecordHandleNamesItsTableAndRollbackTakesTheRowAlong) {
    ASSERT_TRUE(ZTSTARTTRANSACTION());
    DbfRecord h = DBFNEW("arq030", "c030codi_", "000002", false, false, false);
    ZTSETFIELD(h, "c030codi_", Value("000002"));
    ZTSETFIELD(h, "c030desc_", Value("PÃO D'ÁGUA"));
    ASSERT_TRUE(ZTSQLUPDATE(h));
    EXPECT_EQ(rows(), 1);   // visible inside the transaction
    // Marks the transaction as failed, so ZTENDTRANSACTION returns false and the log row is undone
    // together with the change it describes.
    ztFailTransaction();
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_EQ(rows(), 0);

    ASSERT_TRUE(ZTSTARTTRANSACTION());
    DbfItens items = DBFITENS("arq030", "c030codi_ = '000003'");
    ZTADDITENS(items, "c030codi_", Value("000003"));
    ASSERT_TRUE(ZTITENSUPDATE(items));
    EXPECT_TRUE(ZTENDTRANSACTION());
    ZtSqlData q("select l_tabela, l_tipo from arqlog");
    ASSERT_EQ(q.nRecords, 1);
    EXPECT_EQ(velq::utf8::trim(q.Fld("l_tabela").toString()), "ARQ030");
    // No arq030 row has code 000003, so the save is an insert, kind 1.
    EXPECT_EQ(q.Fld("l_tipo").number(), 1);
}

TEST(TraceLogKinds, Names) {
    // 0 and 6 lie just outside the named range 1 to 5.
    const std::pair<int, const char*> cases[] = {{1, "Inclusão"}, {2, "Alteração"}, {3, "Exclusão"}, {4, "Login"},
                                                 {5, "Logout"}, {0, "Nenhum"}, {6, "Nenhum"}};
    for (auto [k, name] : cases) EXPECT_EQ(GETCTIPOEVENTO(k), name) << k;
}

}  // namespace
