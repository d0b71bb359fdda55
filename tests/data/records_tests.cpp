// Record handle, detail rows and transactions on the database.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "data/records.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "dbquery.h"
#include "platform/error.h"
#include "support/testenv.h"

using velq::Date;
using velq::Value;

namespace {

// What reaches the program's error handler while it lives (the handler ends the program for
// anything but a division by zero).
struct RaisedErrors {
    RaisedErrors() {
        velq::setErrorRaiser([this](const velq::RuntimeError& e) { codes.push_back(e.genCode); });
    }
    ~RaisedErrors() { velq::setErrorRaiser({}); }
    RaisedErrors(const RaisedErrors&) = delete;
    RaisedErrors& operator=(const RaisedErrors&) = delete;
    std::vector<int> codes;
};

class RecordTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        for (const char* t : {"arq044", "arq045", "arq200"}) ASSERT_TRUE(ZTDBCREATE(t, ztTable(t)->columns));
    }
    std::string checksum(const std::string& table) {
        auto rs = db->Query("CHECKSUM TABLE " + table);
        EXPECT_TRUE(rs);
        const char* v = rs ? rs->raw(1, 1) : nullptr;
        return v ? v : "NULL";
    }
    std::string one(const std::string& sql) { return queryOne(*db, sql); }
};

TEST_F(RecordTest, InsertThenUpdateOnTheSameHandle) {
    DbfRecord h = DBFNEW("ARQ044 ", "c044nume_", "000000007", false, false, true);
    EXPECT_EQ(h.cTable, "arq044");
    EXPECT_EQ(h.cWhere, " WHERE c044fili_ = '0001' and c044nume_ = '000000007' ");
    ASSERT_FALSE(h.lFound);
    ZTSETFIELD(h, "C044SERI_", "1");
    ZTSETFIELD(h, "c044nume_", "000000007");
    ZTSETFIELD(h, "c044totn_", 2.675);
    ZTSETFIELD(h, "c044emis_", Date(2024, 3, 5));
    ZTSETFIELD(h, "c044said_", Date());
    ZTSETFIELD(h, "c044hora_", true);
    ZTSETFIELD(h, "c044memo_", "  linha 1\r\nlinha 'dois' \\ ");
    ASSERT_TRUE(ZTSQLUPDATE(h));
    EXPECT_EQ(h.cLastSql.rfind("INSERT INTO arq044 ( c044fili_, c044seri_ ,c044nume_ ,", 0), 0u) << h.cLastSql;
    EXPECT_NE(h.cLastSql.find(") VALUES ( '0001', '1' ,'000000007' ,2.68 ,'20240305' ,'00-00-0000' ,'S' ,"), std::string::npos)
        << h.cLastSql;
    EXPECT_TRUE(h.lFound);
    EXPECT_TRUE(h.aFields.empty());
    EXPECT_EQ(one("SELECT c044totn_ FROM arq044"), "2.68");
    EXPECT_EQ(one("SELECT c044said_ FROM arq044"), "0000-00-00");
    EXPECT_EQ(one("SELECT c044memo_ FROM arq044"), "linha 1\r\nlinha 'dois' \\");
    EXPECT_EQ(one("SELECT c044fili_ FROM arq044"), "0001");

    ZTSETFIELD(h, "c044totn_", -1.005);
    ASSERT_TRUE(ZTSQLUPDATE(h));
    EXPECT_EQ(h.cLastSql, "UPDATE arq044 SET c044fili_ = '0001', c044totn_ = -1.01 WHERE c044fili_ = '0001' and c044nume_ = '000000007' ");
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "1");

    DbfRecord again = DBFNEW("arq044", "c044nume_", "000000007", false, false, true);
    EXPECT_TRUE(again.lFound);
    ASSERT_NE(DBFTODATA(again), nullptr);
    EXPECT_DOUBLE_EQ(DBFTODATA(again)->Fld("c044totn_").number(), -1.01);
    EXPECT_TRUE(DBFTODATA(again)->Fld("c044said_").date().empty());
    EXPECT_EQ(DBFTODATA(nullptr), nullptr);
    EXPECT_EQ(ZTSQLLASTKEYINSERT(again).value_or("none"), "1");
    ENDDBF(again);
    EXPECT_EQ(DBFTODATA(again), nullptr);
}

// A price typed on a Portuguese (Brazil) or German desktop is written, stored and read back as it is.
TEST_F(RecordTest, AmountsRoundTripUnderEveryLocale) {
    int n = 0;
    for (const char* name : {"pt_BR.UTF-8", "de_DE.UTF-8", "C"}) {
        velq::test::UnderLocale loc(name);
        ASSERT_TRUE(loc.ok()) << name << " is not installed: run scripts/deps";
        std::string key = "00000000" + std::to_string(++n);
        DbfRecord h = DBFNEW("arq044", "c044nume_", key, false, false, true);
        ZTSETFIELD(h, "c044nume_", key);
        ZTSETFIELD(h, "c044totn_", 1234.56);
        ZTSETFIELD(h, "c044vdes_", Value(std::string("12.5")));
        ASSERT_TRUE(ZTSQLUPDATE(h)) << name << ": " << h.cLastSql;
        EXPECT_NE(h.cLastSql.find(",1234.56 ,12.50 )"), std::string::npos) << name << ": " << h.cLastSql;
        EXPECT_EQ(one("SELECT c044totn_ FROM arq044 WHERE c044nume_ = '" + key + "'"), "1234.56") << name;
        DbfRecord again = DBFNEW("arq044", "c044nume_", key, false, false, true);
        ASSERT_TRUE(again.lFound) << name;
        EXPECT_DOUBLE_EQ(DBFTODATA(again)->Fld("c044totn_").number(), 1234.56) << name;
        EXPECT_DOUBLE_EQ(DBFTODATA(again)->Fld("c044vdes_").number(), 12.5) << name;
    }
}

// A text is stored whole, escaped once, however it ends; one longer than its column (a char(9)) is
// refused with the column named, nothing of its record is written, and it is never cut to fit.
TEST_F(RecordTest, TextsAreStoredWholeOrRefusedNamingTheColumn) {
    struct Case {
        std::string value, stored;   // stored empty: refused
        size_t length = 0;           // the refused text's length, in characters
    } cases[] = {
        {"12345678\\", "12345678\\"},
        {"1234567'x", "1234567'x"},
        {"12345678'", "12345678'"},
        {"ação çãoÇ", "ação çãoÇ"},
        {"  a'b  ", "a'b"},
        {"   123456789   ", "123456789"},   // the blanks at either end are not stored, so they do not count
        {"12345678\\abc", "", 12},
        {"ação çãoÇÃOx", "", 12},
        {"1234567890", "", 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        notes->shown.clear();
        std::string key = std::to_string(++n);
        DbfRecord h = DBFNEW("arq044", "c044nume_", key, false, false, true);
        ZTSETFIELD(h, "c044nume_", key);
        EXPECT_EQ(ZTSETFIELD(h, "c044nrps_", c.value), !c.stored.empty());
        EXPECT_EQ(ZTSQLUPDATE(h), !c.stored.empty());
        const std::string stored = one("SELECT c044nrps_ FROM arq044 WHERE c044nume_ = '" + key + "'");
        if (c.stored.empty()) {
            EXPECT_EQ(one("SELECT COUNT(*) FROM arq044 WHERE c044nume_ = '" + key + "'"), "0");
            EXPECT_TRUE(notes->saw("O campo c044nrps_ tem " + std::to_string(c.length) +
                                       " caracteres, e a coluna guarda no máximo 9.\r\nNada foi gravado.",
                                   "message"));
        } else {
            EXPECT_EQ(stored, c.stored);
            EXPECT_TRUE(notes->shown.empty());
        }
    }
    // a detail row: the same, and the next save goes through
    ZTSTARTTRANSACTION();
    DbfItens items = DBFITENS("arq045", "1 = 0", true);
    EXPECT_FALSE(ZTADDITENS(items, "c045xped_", std::string(16, 'P')));
    EXPECT_FALSE(ZTITENSUPDATE(items));
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq045"), "0");
    EXPECT_TRUE(notes->saw("O campo c045xped_ tem 16 caracteres, e a coluna guarda no máximo 15.\r\nNada foi gravado.",
                           "message"));
    DbfItens next = DBFITENS("arq045", "1 = 0", true);
    EXPECT_TRUE(ZTADDITENS(next, "c045xped_", std::string(15, 'P')));
    EXPECT_TRUE(ZTITENSUPDATE(next));
    EXPECT_EQ(one("SELECT c045xped_ FROM arq045"), std::string(15, 'P'));
}

TEST_F(RecordTest, FailedWriteRollsTheWholeSaveBack) {
    // a row that is there before the save
    DbfRecord h0 = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
    ZTSETFIELD(h0, "c044nume_", "000000001");
    ASSERT_TRUE(ZTSQLUPDATE(h0));
    std::string before44 = checksum("arq044"), before45 = checksum("arq045");

    ASSERT_TRUE(ZTSTARTTRANSACTION());
    DbfRecord h = DBFNEW("arq044", "c044nume_", "000000002", false, false, true);
    ZTSETFIELD(h, "c044nume_", "000000002");
    ZTSETFIELD(h, "c044nada_", "x");      // no such column: the first write fails
    EXPECT_FALSE(ZTSQLUPDATE(h));
    EXPECT_FALSE(h.aFields.empty());       // the queue stays filled
    EXPECT_TRUE(notes->shown.empty());          // silent at this level: logged with its error number
    {
        std::ifstream log(sqlLogFile(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(h.cLastSql + "\t1054\t\r\n"), std::string::npos) << text;
    }
    EXPECT_FALSE(ZTSQLCHECKOK());
    DbfItens item = DBFITENS("arq045", "c045nota_ = '000000002'", true);
    ZTADDITENS(item, "c045seri_", "1");
    ZTADDITENS(item, "c045nota_", "000000002");
    EXPECT_TRUE(ZTITENSUPDATE(item));          // a later write succeeds
    DbfRecord h2 = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
    ZTSETFIELD(h2, "c044totn_", 10);
    EXPECT_TRUE(ZTSQLUPDATE(h2));
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_FALSE(ZTSQLCHECKOK());
    EXPECT_EQ(checksum("arq044"), before44);
    EXPECT_EQ(checksum("arq045"), before45);

    // a clean save commits
    ASSERT_TRUE(ZTSTARTTRANSACTION());
    DbfRecord h3 = DBFNEW("arq044", "c044nume_", "000000003", false, false, true);
    ZTSETFIELD(h3, "c044nume_", "000000003");
    EXPECT_TRUE(ZTSQLUPDATE(h3));
    EXPECT_TRUE(ZTENDTRANSACTION());
    EXPECT_TRUE(ZTSQLCHECKOK());
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "2");

    // a save inside a save: the inner failure rolls the outer back at its end
    std::string before = checksum("arq044");
    ASSERT_TRUE(ZTSTARTTRANSACTION());
    DbfRecord h4 = DBFNEW("arq044", "c044nume_", "000000004", false, false, true);
    ZTSETFIELD(h4, "c044nume_", "000000004");
    EXPECT_TRUE(ZTSQLUPDATE(h4));
    ASSERT_TRUE(ZTSTARTTRANSACTION());
    EXPECT_FALSE(ZTEXECSQL("UPDATE arq044 SET c044nada_ = 1"));
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_TRUE(db->inTransaction());
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(checksum("arq044"), before);
}

TEST_F(RecordTest, DetailRowsReportFailureAndKeepTheirBranch) {
    DbfItens item = DBFITENS("arq045", "c045nota_ = '000000009'", true);
    EXPECT_TRUE(item.lAccessOk);
    EXPECT_FALSE(item.lFound);
    for (int i = 1; i <= 2; ++i) {
        ZTADDITENS(item, "c045nota_", "000000009");
        ZTADDITENS(item, "c045item_", "00" + std::to_string(i));
        ZTADDITENS(item, "c045xped_", "pedido do mês 1");   // as long as its column, char(15)
        ZTADDITENS(item, "c045quan_", 1.2345);
        ASSERT_TRUE(ZTITENSUPDATE(item));
        EXPECT_TRUE(ZTSQLCHECKOK());
        EXPECT_TRUE(item.lPerBranch);
    }
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq045 WHERE c045fili_ = '0001'"), "2");
    EXPECT_EQ(one("SELECT c045xped_ FROM arq045 LIMIT 1"), "pedido do mês 1");
    EXPECT_EQ(one("SELECT c045quan_ FROM arq045 LIMIT 1"), "1.235");
    EXPECT_EQ(item.cLastSql.rfind("INSERT INTO arq045 ( c045fili_, c045nota_ ,", 0), 0u) << item.cLastSql;

    ZTADDITENS(item, "c045nada_", "x");
    EXPECT_FALSE(ZTITENSUPDATE(item));
    EXPECT_FALSE(ZTSQLCHECKOK());
    ENDDBFITENS(item);

    DbfItens found = DBFITENS("arq045", "c045item_ = '001'", true);
    EXPECT_TRUE(found.lFound);
    ZTADDITENS(found, "c045prod_", "000123");
    ASSERT_TRUE(ZTITENSUPDATE(found));
    EXPECT_EQ(found.cLastSql, "UPDATE arq045 SET c045fili_ = '0001', c045prod_ = '000123' WHERE c045fili_ = '0001' and c045item_ = '001'");
    EXPECT_EQ(DBFTODATAITENS(found)->nRecords, 1);

    DbfItens missing = DBFITENS("arq999", "1 = 1");
    EXPECT_FALSE(missing.lAccessOk);
    EXPECT_TRUE(notes->saw("Não foi possível acessar a tabela arq999"));
}

TEST_F(RecordTest, HandleDeclarationsAndSingleStatements) {
    DbfRecord bad = DBFNEW("arq200", "", "x", true, true);
    EXPECT_FALSE(bad.lFound);
    EXPECT_EQ(DBFTODATA(bad), nullptr);
    EXPECT_TRUE(notes->saw("Não é possível declarar registro unico com chave multipla ! "));

    DbfRecord missing = DBFNEW("arq999", "c999codi_", "1");
    EXPECT_FALSE(missing.lFound);
    EXPECT_TRUE(notes->saw("Não foi possível acessar a tabela arq999"));

    DbfRecord free = DBFNEW("arq044", "c044seri_,c044nume_", "c044seri_ = '1' and c044nume_ = '5'", false, true, true);
    EXPECT_EQ(free.cWhere, " WHERE c044fili_ = '0001' and c044seri_ = '1' and c044nume_ = '5'");
    DbfRecord keyed = DBFNEW("arq044", "c044nume_", "O'Brien", false, false, false, true);
    EXPECT_EQ(keyed.cWhere, " WHERE c044nume_ = 'O\\'Brien'");
    EXPECT_EQ(DBFTODATA(keyed), nullptr);
    DBFREGI(keyed, "5");
    EXPECT_EQ(keyed.cWhere, " WHERE c044nume_ = '5'");

    int loads = 0, refreshes = 0, extras = 0;
    DBFFIELD(keyed, [&] { ++loads; });
    DBFREFRE(keyed, [&] { ++refreshes; });
    DBFBOF(keyed, true, [&] { ++extras; });
    DBFEOF(keyed, false);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(extras, 1);

    EXPECT_TRUE(SQLINSFIELD("arq044", "c044nume_", "a'1"));
    EXPECT_TRUE(ZTSQLREPFIELD("arq044", "c044plac_", "x\\y", "c044nume_ = 'a\\'1'"));
    EXPECT_EQ(one("SELECT c044plac_ FROM arq044 WHERE c044nume_ = 'a''1'"), "x\\y");
    EXPECT_FALSE(ZTSQLREPFIELD("arq044", "c044plac_", Value(), "1 = 1"));
    EXPECT_FALSE(ZTSQLDELETE("arq044", "c044nume_", ""));
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq044 SET c044fili_ = '0002'"));
    EXPECT_TRUE(ZTSQLDELETE("arq044", "c044nume_", "a'1", true));  // the current branch: not its row
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "1");
    EXPECT_TRUE(ZTSQLDELETE("arq044", "c044nume_", "a'1", true, "0002"));
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "0");

    DbfRecord single = DBFNEW("arq200", "", "0", true);
    EXPECT_EQ(single.cWhere, "");
    EXPECT_FALSE(single.lFound);
    EXPECT_FALSE(ZTSQLLASTKEYINSERT(single).has_value());
}

TEST_F(RecordTest, ValueRendering) {
    EXPECT_EQ(ztRenderValue({"a", Value(Date()), 'D', 8, 0}, true), "'00-00-0000'");
    EXPECT_EQ(ztRenderValue({"a", Value(Date(2024, 12, 31)), 'D', 8, 0}, false), "'20241231'");
    EXPECT_EQ(ztRenderValue({"a", Value(1234567.891), 'N', 18, 2}, true), "1234567.89");
    EXPECT_EQ(ztRenderValue({"a", Value(12345.0), 'N', 4, 0}, true), "****");   // does not fit: the write fails
    EXPECT_EQ(ztRenderValue({"a", Value(false), 'L', 1, 0}, true), "'N'");
    EXPECT_EQ(ztRenderValue({"a", Value(7), 'C', 3, 0}, true), "'7'");
    EXPECT_EQ(ztRenderValue({"a", Value(7), 'X', 3, 0}, true), "'7'");
    // the other dialects keep an empty date empty instead of writing a date nobody typed
    oSistema->cDbDriver_ = "MSSQLSERVER";
    EXPECT_EQ(ztRenderValue({"a", Value(Date()), 'D', 8, 0}, true), "NULL");
    EXPECT_EQ(ztRenderValue({"a", Value(Date()), 'D', 8, 0}, false), "NULL");
    oSistema->cDbDriver_ = "MYSQL";
}

}  // namespace

namespace {

// The server drops the session after the first statement of a save: nothing of the save stays on
// file, the end reports the rollback, the user is told once, the program's error handler (which
// ends the program) never hears of it, and the next save runs on a new session with the set-up.
TEST_F(RecordTest, SaveWhoseConnectionIsKilledKeepsNothing) {
    const RaisedErrors raised;
    std::string error;
    auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    const std::string id = one("SELECT CONNECTION_ID()");
    ASSERT_TRUE(ZTEXECSQL("SET SESSION sql_mode = 'ANSI_QUOTES'"));   // a session-only change the new session must not keep

    ZTSTARTTRANSACTION();
    EXPECT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000001')"));
    ASSERT_TRUE(other->Execute("KILL CONNECTION " + id));
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000002')"));
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000003')"));   // refused
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000004')"));   // refused
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_FALSE(ZTSQLCHECKOK());
    EXPECT_FALSE(ztCommitAnswerLost());   // no COMMIT went out: nothing to look for
    auto count = [&] {
        auto rs = other->Query("SELECT COUNT(*) FROM arq044");
        return rs && rs->raw(1, 0) ? std::string(rs->raw(1, 0)) : std::string("?");
    };
    EXPECT_EQ(count(), "0");
    EXPECT_EQ(notes->count("message"), 1u);
    EXPECT_TRUE(notes->saw(ztLostConnectionText(true), "message"));
    EXPECT_EQ(notes->count("memo"), 0u);
    EXPECT_TRUE(raised.codes.empty()) << "the error handler would have ended the program";

    // the next save: a new session, with the pinned sql_mode again
    ZTSTARTTRANSACTION();
    EXPECT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000005')"));
    EXPECT_TRUE(ZTENDTRANSACTION());
    EXPECT_EQ(count(), "1");
    EXPECT_NE(one("SELECT CONNECTION_ID()"), id);
    EXPECT_EQ(one("SELECT @@SESSION.sql_mode"), velq::kSessionSqlMode);
    EXPECT_EQ(one("SELECT @@SESSION.collation_connection"), "utf8mb4_unicode_ci");
}

// The server dropped the session while it sat idle (a restart, its time-out, a network cut): the
// next save still runs as one transaction, on a new session with the whole set-up. A save whose
// second statement fails keeps nothing of its first; a save without fault keeps all of it.
TEST_F(RecordTest, SaveAfterTheIdleSessionWasKilledIsOneTransaction) {
    struct Case {
        const char* name;
        const char* second;   // the save's second statement
        bool saved;
        const char* rows;     // rows on file afterwards
    };
    const Case cases[] = {
        {"second statement fails", "INSERT INTO arq044 (c044fili_, c044nada_) VALUES ('0001', 'x')", false, "0"},
        {"both statements run", "INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000002')", true, "2"},
    };
    std::string error;
    auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    auto count = [&] {
        auto rs = other->Query("SELECT COUNT(*) FROM arq044");
        return rs && rs->raw(1, 0) ? std::string(rs->raw(1, 0)) : std::string("?");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(other->Execute("DELETE FROM arq044"));
        const std::string id = one("SELECT CONNECTION_ID()");
        ASSERT_TRUE(ZTEXECSQL("SET SESSION sql_mode = 'ANSI_QUOTES'"));   // session-only: the new session must not keep it
        ASSERT_TRUE(other->Execute("KILL CONNECTION " + id));

        ZTSTARTTRANSACTION();
        ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) VALUES ('0001', '000001')");
        EXPECT_EQ(one("SELECT @@SESSION.sql_mode"), velq::kSessionSqlMode);
        ZTEXECSQL(c.second);
        EXPECT_EQ(ZTENDTRANSACTION(), c.saved);
        EXPECT_EQ(ZTSQLCHECKOK(), c.saved);
        EXPECT_EQ(count(), c.rows);
        EXPECT_NE(one("SELECT CONNECTION_ID()"), id);
        EXPECT_EQ(one("SELECT @@SESSION.collation_connection"), "utf8mb4_unicode_ci");
    }
}

// Bytes that are no UTF-8 in a text column are refused where they are queued, with the column's
// name: the save writes nothing and fails, instead of storing question marks and saying it was saved.
TEST_F(RecordTest, TextThatIsNotUtf8IsRefusedWithTheFieldsName) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"Latin-1 letter", "Jo\xE3o", false},
        {"cut short", "Jo\xC3", false},
        {"stray continuation byte", "a\x80" "b", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past the last code point", "\xF4\x90\x80\x80", false},
        {"byte never used", "ab\xFF", false},
        {"accents", "D'ÁVILA", true},
        {"euro sign", "\xE2\x82\xAC 10", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
    };
    for (const char* column : {"c044plac_", "c044memo_"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(column) + " " + c.name);
            ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq044"));
            notes->shown.clear();
            ZTSTARTTRANSACTION();
            DbfRecord h = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
            ZTSETFIELD(h, "c044nume_", "000000001");
            EXPECT_EQ(ZTSETFIELD(h, column, c.text), c.valid);
            EXPECT_EQ(ZTSQLUPDATE(h), c.valid);
            EXPECT_EQ(ZTENDTRANSACTION(), c.valid);
            EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), c.valid ? "1" : "0");
            EXPECT_EQ(notes->saw("O campo " + std::string(column) +
                                     " contém caracteres inválidos (texto fora do padrão UTF-8).\r\nNada foi gravado.",
                                 "message"),
                      !c.valid);
            if (c.valid) EXPECT_EQ(one(std::string("SELECT ") + column + " FROM arq044"), c.text);
        }
    }
    // a detail row: the same
    ZTSTARTTRANSACTION();
    DbfItens items = DBFITENS("arq045", "1 = 0", true);
    EXPECT_FALSE(ZTADDITENS(items, "c045xped_", std::string("P\xC3O")));
    EXPECT_FALSE(ZTITENSUPDATE(items));
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq045"), "0");
    EXPECT_TRUE(notes->saw("O campo c045xped_ contém caracteres inválidos (texto fora do padrão UTF-8).\r\nNada foi gravado.",
                           "message"));
    // and the next save goes through
    DbfRecord next = DBFNEW("arq044", "c044nume_", "000000002", false, false, true);
    ZTSETFIELD(next, "c044nume_", "000000002");
    EXPECT_TRUE(ZTSQLUPDATE(next));
}

// A NUL byte typed or pasted into a text (or brought by a lookup) is refused where it is queued, as
// a text outside UTF-8 is: a reader would cut the text there, and no NF-e may hold one.
TEST_F(RecordTest, TextWithANulByteIsRefusedWithTheFieldsName) {
    const std::string texts[] = {std::string("PADARIA\0LTDA", 12), std::string("\0", 1), std::string("FIM\0", 4)};
    for (const char* column : {"c044plac_", "c044memo_"}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(column) + " " + std::to_string(text.find('\0')));
            ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq044"));
            notes->shown.clear();
            ZTSTARTTRANSACTION();
            DbfRecord h = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
            ZTSETFIELD(h, "c044nume_", "000000001");
            EXPECT_FALSE(ZTSETFIELD(h, column, text));
            EXPECT_FALSE(ZTSQLUPDATE(h));
            EXPECT_FALSE(ZTENDTRANSACTION());
            EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "0");
            EXPECT_TRUE(notes->saw("O campo " + std::string(column) +
                                       " contém caracteres inválidos (caractere nulo).\r\nNada foi gravado.",
                                   "message"));
        }
    }
    ZTSTARTTRANSACTION();
    DbfItens items = DBFITENS("arq045", "1 = 0", true);
    EXPECT_FALSE(ZTADDITENS(items, "c045xped_", std::string("P\0O", 3)));
    EXPECT_FALSE(ZTITENSUPDATE(items));
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq045"), "0");
    EXPECT_TRUE(notes->saw("O campo c045xped_ contém caracteres inválidos (caractere nulo).\r\nNada foi gravado.", "message"));
}

// The single-column writers refuse what the record handle refuses: a NUL byte or a text outside
// UTF-8 is named with its column and nothing is written.
TEST_F(RecordTest, SingleColumnWritersRefuseANulByteAsTheOthersDo) {
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_, c044plac_) VALUES ('0001', '000000001', 'ABC1234')"));
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
        const char* column;
    };
    const Case cases[] = {
        {"SQLINSFIELD", [](const std::string& t) { return SQLINSFIELD("arq044", "c044nume_", t); }, "c044nume_"},
        {"ZTSQLREPFIELD", [](const std::string& t) { return ZTSQLREPFIELD("arq044", "c044plac_", t, "c044nume_ = '000000001'"); },
         "c044plac_"},
    };
    const std::pair<std::string, const char*> texts[] = {{std::string("AB\0CD", 5), "caractere nulo"},
                                                         {std::string("\0", 1), "caractere nulo"},
                                                         {std::string("P\xC3O"), "texto fora do padrão UTF-8"}};
    for (const Case& c : cases) {
        for (const auto& [text, why] : texts) {
            SCOPED_TRACE(std::string(c.name) + " " + why);
            notes->shown.clear();
            EXPECT_FALSE(c.write(text));
            EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "1");
            EXPECT_EQ(one("SELECT c044plac_ FROM arq044"), "ABC1234");
            EXPECT_TRUE(notes->saw("O campo " + std::string(c.column) + " contém caracteres inválidos (" + why +
                                       ").\r\nNada foi gravado.",
                                   "message"));
        }
    }
}

// The server dropped the idle session (a restart, its time-out, a KILL): the next statement outside a
// transaction finds out and runs on a new session with the whole set-up, without a word to the
// user: a query is asked again, a write is sent once, on the new session.
TEST_F(RecordTest, StatementsAfterTheIdleSessionWasKilledRunOnANewSession) {
    const RaisedErrors raised;
    std::string error;
    auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_, c044totn_) VALUES ('0001', '000001', 12.5)"));
    struct Case {
        const char* name;
        std::function<std::string()> run;   // what the statement gave
        const char* expected;
    };
    const Case cases[] = {
        {"a cursor", [] { return ZtSqlData("SELECT c044totn_ FROM arq044").Fld("c044totn_").toString(); }, "12.5"},
        {"a lookup", [] { return PSQ("arq044", "c044nume_", Value("000001"), "c044totn_", Value("none"), true).value_or(Value("unread")).toString(); },
         "12.5"},
        {"an existence test", [] { return std::string(SEARCHOK("arq044", "c044nume_", Value("000001"), true) == ZtFound::yes ? "yes" : "no"); },
         "yes"},
        {"a write", [] {
             return std::string(ZTEXECSQL("UPDATE arq044 SET c044totn_ = c044totn_ + 1 WHERE c044nume_ = '000001'") ? "ok"
                                                                                                                  : "failed");
         },
         "ok"},
        {"a record handle's write", [] {
             DbfRecord h = DBFNEW("arq044", "c044nume_", "000002", false, false, true, true);
             ZTSETFIELD(h, "c044nume_", "000002");
             return std::string(ZTSQLUPDATE(h) ? "ok" : "failed");
         },
         "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        const std::string id = one("SELECT CONNECTION_ID()");
        ASSERT_TRUE(ZTEXECSQL("SET SESSION sql_mode = 'ANSI_QUOTES'"));   // session-only: the new session must not keep it
        ASSERT_TRUE(other->Execute("KILL CONNECTION " + id));
        const unsigned long failures = ztFailureCount();
        EXPECT_EQ(c.run(), c.expected);
        EXPECT_EQ(ztFailureCount(), failures) << "the lost session counted as a failed statement";
        EXPECT_TRUE(ZTSQLCHECKOK());
        EXPECT_TRUE(notes->shown.empty()) << notes->shown.front().text;
        EXPECT_NE(one("SELECT CONNECTION_ID()"), id);
        EXPECT_EQ(one("SELECT @@SESSION.sql_mode"), velq::kSessionSqlMode);
    }
    // each write ran once
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c044nume_, '=', c044totn_) ORDER BY c044nume_) FROM arq044"),
              "000001=13.50,000002=0.00");
    EXPECT_TRUE(raised.codes.empty());
}

// A memo that fits its column but, with the rest of its statement, is larger than the server takes in
// one statement (its max_allowed_packet) is refused before it is sent, naming its column and the
// bound: the server would drop the session over it. The session stays, nothing is stored, and a
// memo short of the edge is stored whole.
TEST_F(RecordTest, AMemoPastTheServersPacketIsRefusedWithItsColumn) {
    if (!velq::test::usingServer()) GTEST_SKIP() << "needs a real server (VELQ_TEST_DB_HOST): the embedded one has no packet";
    const unsigned long long packet = db->maxStatementBytes();
    ASSERT_GT(packet, 1000u);
    if (packet > (16u << 20)) GTEST_SKIP() << "the server takes statements longer than a memo column holds";
    const std::string id = one("SELECT CONNECTION_ID()");
    struct Case {
        const char* name;
        std::string memo;
        bool stored;
    };
    // an apostrophe is sent escaped: two bytes in the statement for one of the memo
    const Case cases[] = {
        {"past the edge", std::string(packet - 20, 'a'), false},
        {"past the edge once escaped", std::string(packet / 2 + 100, '\''), false},
        {"short of the edge", std::string(packet - 4096, 'b'), true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        const std::string key = "00000010" + std::to_string(++number);
        DbfRecord h = DBFNEW("arq044", "c044nume_", key, false, false, true);
        ZTSETFIELD(h, "c044nume_", key);
        ZTSETFIELD(h, "c044memo_", Value(c.memo));
        EXPECT_EQ(ZTSQLUPDATE(h), c.stored);
        EXPECT_EQ(one("SELECT COUNT(*) FROM arq044 WHERE c044nume_ = '" + key + "'"), c.stored ? "1" : "0");
        if (c.stored) {
            EXPECT_EQ(one("SELECT LENGTH(c044memo_) FROM arq044 WHERE c044nume_ = '" + key + "'"), std::to_string(c.memo.size()));
            EXPECT_TRUE(notes->shown.empty()) << notes->shown.front().text;
        } else {
            ASSERT_EQ(notes->shown.size(), 1u);
            const std::string& told = notes->shown.front().text;
            EXPECT_EQ(told.rfind("O campo c044memo_ tem ", 0), 0u) << told.substr(0, 300);
            EXPECT_NE(told.find("max_allowed_packet"), std::string::npos) << told.substr(0, 300);
            EXPECT_LT(told.size(), 400u) << "the statement was shown";
        }
        EXPECT_EQ(one("SELECT CONNECTION_ID()"), id) << "the session was dropped";
    }
}

// A write whose session is lost while the server runs it may have run or not: it is not sent again
// (the server undid this one: nothing is stored twice, nor once behind the user's back); the user
// is told, and the next statement runs on a new session.
TEST_F(RecordTest, AWriteWhoseSessionIsLostWhileItRunsIsNotSentAgain) {
    if (!velq::test::usingServer()) GTEST_SKIP() << "needs a real server (VELQ_TEST_DB_HOST): a second thread kills the session";
    const RaisedErrors raised;
    const std::string id = one("SELECT CONNECTION_ID()");
    std::thread killer([&] {
        std::string error;
        auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
        if (!other) return;
        // as soon as the write runs on the server
        for (int i = 0; i < 600; ++i) {
            auto rs = other->Query("SELECT COUNT(*) FROM information_schema.processlist WHERE id = " + id +
                                   " AND info LIKE 'INSERT INTO arq044%'");
            if (rs && rs->raw(1, 0) && std::string(rs->raw(1, 0)) == "1") break;
            ::usleep(50000);
        }
        other->Execute("KILL CONNECTION " + id);
    });
    const bool written = ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_) SELECT '0001', '000001' FROM DUAL WHERE "
                                   "SLEEP(30) = 0");
    killer.join();
    EXPECT_FALSE(written);
    EXPECT_TRUE(notes->saw(ztLostConnectionText(false), "message"));
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "0");
    EXPECT_NE(one("SELECT CONNECTION_ID()"), id);
    EXPECT_TRUE(raised.codes.empty());
}

// The answer to a COMMIT is lost on its way (the server or the network fails right after it
// committed): the end reports no commit, but says so, and the rows the save wrote are found on file
// as it left them; a save rolled back, or one whose session was lost before its COMMIT, is not
// "perhaps committed".
TEST_F(RecordTest, ACommitWhoseAnswerIsLostIsToldApartAndItsRowFound) {
    struct Case {
        const char* name;
        bool loseAnswer, failBefore;
        bool answerLost, stands;
        const char* rows;
    };
    const Case cases[] = {
        {"committed, the answer lost", true, false, true, true, "1"},
        {"committed and answered", false, false, false, true, "1"},
        {"rolled back", false, true, false, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq044"));
        velq::DbConnection::setCommitAnswerLossForTests([&] { return c.loseAnswer; });
        DbfRecord h = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
        ZTSTARTTRANSACTION();
        ZTSETFIELD(h, "c044nume_", "000000001");
        ZTSETFIELD(h, "c044totn_", 99.9);
        ASSERT_TRUE(ZTSQLUPDATE(h));
        const auto written = ztReadImage(h);
        ASSERT_TRUE(written);
        if (c.failBefore) ztFailTransaction();
        const bool committed = ZTENDTRANSACTION();
        velq::DbConnection::setCommitAnswerLossForTests({});
        EXPECT_EQ(committed, !c.loseAnswer && !c.failBefore);
        EXPECT_EQ(ztCommitAnswerLost(), c.answerLost);
        EXPECT_EQ(ztSaveStands(h, *written), c.stands);
        EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), c.rows);
    }
}

// Two forms opened on one row: the second save of a column the first one changed meanwhile writes
// nothing and says so (ztRowChanged); columns nobody else changed, an unguarded handle and a handle
// loaded again write as before.
TEST_F(RecordTest, AGuardedUpdateWritesOnlyOverTheRowAsLoaded) {
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_, c044plac_, c044vole_, c044totn_) VALUES "
                          "('0001', '000001', 'AAA1111', 'CAIXA', 10)"));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq045 (c045fili_, c045nota_, c045item_) VALUES ('0001', '000001', '001')"));
    auto open = [] {
        DbfRecord h = DBFNEW("arq044", "c044nume_", "000001", false, false, true);
        h.lGuarded = true;
        ztWatchRows(h, "arq045", "c045nota_ = '000001'", true);
        return h;
    };
    auto save = [](DbfRecord& h, const std::vector<std::pair<const char*, Value>>& columns) {
        ZTSTARTTRANSACTION();
        for (const auto& [column, value] : columns) ZTSETFIELD(h, column, value);
        const bool written = ZTSQLUPDATE(h);
        return ZTENDTRANSACTION() && written;
    };
    const std::string stored = " FROM arq044 WHERE c044nume_ = '000001'";
    {
        SCOPED_TRACE("a column the other form changed");
        DbfRecord first = open(), second = open();
        ASSERT_TRUE(save(second, {{"c044plac_", Value("BBB2222")}, {"c044vole_", Value("CAIXA")}}));
        EXPECT_FALSE(save(first, {{"c044plac_", Value("AAA1111")}, {"c044vole_", Value("FARDO")}}));
        EXPECT_TRUE(ztRowChanged());
        EXPECT_FALSE(ztRowGone());
        EXPECT_EQ(one("SELECT CONCAT(c044plac_, ' ', c044vole_)" + stored), "BBB2222 CAIXA");
        // loaded again, it writes
        ASSERT_TRUE(DBFRELOAD(first));
        EXPECT_TRUE(first.lGuarded);
        EXPECT_TRUE(save(first, {{"c044plac_", Value("BBB2222")}, {"c044vole_", Value("FARDO")}}));
        EXPECT_EQ(one("SELECT CONCAT(c044plac_, ' ', c044vole_)" + stored), "BBB2222 FARDO");
    }
    {
        SCOPED_TRACE("a column the other form did not write");
        DbfRecord first = open(), second = open();
        ASSERT_TRUE(save(second, {{"c044totn_", Value(20.0)}}));
        EXPECT_TRUE(save(first, {{"c044vole_", Value("SACO")}}));
        EXPECT_EQ(one("SELECT CONCAT(c044vole_, ' ', c044totn_)" + stored), "SACO 20.00");
    }
    {
        SCOPED_TRACE("a watched row changed");
        DbfRecord first = open();
        ASSERT_TRUE(ZTEXECSQL("UPDATE arq045 SET c045xped_ = 'PEDIDO 7'"));
        EXPECT_FALSE(save(first, {{"c044vole_", Value("CAIXA")}}));
        EXPECT_TRUE(ztRowChanged());
        EXPECT_EQ(one("SELECT c044vole_" + stored), "SACO");
    }
    {
        SCOPED_TRACE("an unguarded handle");
        DbfRecord first = DBFNEW("arq044", "c044nume_", "000001", false, false, true);
        ASSERT_TRUE(ZTEXECSQL("UPDATE arq044 SET c044vole_ = 'OUTRO'"));
        EXPECT_TRUE(save(first, {{"c044vole_", Value("CAIXA")}}));
        EXPECT_FALSE(ztRowChanged());
        EXPECT_EQ(one("SELECT c044vole_" + stored), "CAIXA");
    }
}

// A memo larger than its column holds (16 777 215 bytes) is refused naming the column by every
// writer, as a text too long for its column is, and nothing of it is stored; one that fits is taken.
TEST_F(RecordTest, AMemoLargerThanItsColumnIsRefusedNamingTheColumn) {
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_, c044memo_) VALUES ('0001', '000000001', 'CURTO')"));
    const size_t most = 16777215;
    const std::string tooLong(most + 1, 'x');
    struct Case {
        const char* name;
        std::function<bool()> write;
    };
    const Case cases[] = {
        {"ZTSETFIELD",
         [&] {
             DbfRecord h = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
             ZTSETFIELD(h, "c044memo_", Value(tooLong));
             return ZTSQLUPDATE(h);
         }},
        {"ZTADDITENS",
         [&] {
             DbfItens items = DBFITENS("arq044", "c044nume_ = '000000001'", true);
             ZTADDITENS(items, "c044memo_", Value(tooLong));
             return ZTITENSUPDATE(items);
         }},
        {"ZTSQLREPFIELD", [&] { return ZTSQLREPFIELD("arq044", "c044memo_", Value(tooLong), "c044nume_ = '000000001'"); }},
        {"SQLINSFIELD", [&] { return SQLINSFIELD("arq044", "c044memo_", Value(tooLong)); }},
        {"by hand", [&] { return !ztMemoRefused("arq044", "C044MEMO_", Value(tooLong)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        ZTSTARTTRANSACTION();
        EXPECT_FALSE(c.write());
        EXPECT_FALSE(ZTENDTRANSACTION()) << "the save it was part of fails";
        EXPECT_TRUE(notes->saw("O campo c044memo_ tem 16777216 bytes, e a coluna guarda no máximo 16777215 bytes.\r\n"
                               "Nada foi gravado.",
                               "message"))
            << (notes->shown.empty() ? "" : notes->shown.back().text);
        EXPECT_EQ(one("SELECT CONCAT(COUNT(*), ' ', MAX(LENGTH(c044memo_))) FROM arq044"), "1 5");
    }
    // the blanks at either end are not stored, so they do not count; a memo that fits is taken
    DbfRecord h = DBFNEW("arq044", "c044nume_", "000000001", false, false, true);
    EXPECT_TRUE(ZTSETFIELD(h, "c044memo_", Value(" " + std::string(most, 'y') + " ")));
    EXPECT_FALSE(ztMemoRefused("arq044", "c044memo_", Value(std::string(most, 'y'))));
    EXPECT_FALSE(ztMemoRefused("arq044", "c044plac_", Value(tooLong))) << "no memo column";
}

// A refused or failed write is the state of that write (and of the save it was part of) alone:
// the queries after it answer for themselves, the next save begins clean, and the SQL error log
// holds the refusal with its cause and no entry without an error.
TEST_F(RecordTest, ARefusedWriteIsNoFailureOfTheReadsAfterIt) {
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_, c044plac_) VALUES ('0001', '000001', 'AAA1111')"));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq045 (c045fili_, c045nota_, c045item_) VALUES ('0001', '000001', '001')"));
    struct Case {
        const char* name;
        std::function<void()> meanwhile;   // what another workstation does after the form loaded the row
        const char* logged;                // the refusal's cause in the log
    };
    const Case cases[] = {
        {"changed elsewhere", [] { ASSERT_TRUE(ZTEXECSQL("UPDATE arq044 SET c044plac_ = 'BBB2222'")); },
         "changed since it was loaded"},
        {"a detail row changed elsewhere", [] { ASSERT_TRUE(ZTEXECSQL("UPDATE arq045 SET c045xped_ = 'PEDIDO 9'")); },
         "changed since it was loaded"},
        {"deleted elsewhere", [] { ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq044")); }, "0 rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(sqlLogFile().c_str());
        DbfRecord h = DBFNEW("arq044", "c044nume_", "000001", false, false, true);
        h.lGuarded = true;
        ztWatchRows(h, "arq045", "c045nota_ = '000001'", true);
        c.meanwhile();
        ZTSTARTTRANSACTION();
        ZTSETFIELD(h, "c044plac_", Value("CCC3333"));
        EXPECT_FALSE(ZTSQLUPDATE(h));
        EXPECT_FALSE(ZTENDTRANSACTION());
        EXPECT_FALSE(ZTSQLCHECKOK()) << "the save says it failed";
        notes->shown.clear();
        // the next save begins clean
        ZTSTARTTRANSACTION();
        EXPECT_TRUE(ZTSQLCHECKOK());
        EXPECT_TRUE(ZTEXECSQL("UPDATE arq045 SET c045xped_ = ''"));
        EXPECT_TRUE(ZTENDTRANSACTION());
        EXPECT_TRUE(ZTSQLCHECKOK());
        // and the reads answer for themselves
        DbfRecord again = DBFNEW("arq044", "c044nume_", "000001", false, false, true);
        EXPECT_NE(DBFTODATA(again), nullptr);
        DbfItens items = DBFITENS("arq045", "c045nota_ = '000001'", true);
        EXPECT_TRUE(items.lAccessOk);
        EXPECT_FALSE(notes->saw("Não foi possível acessar a tabela arq044", "message"));
        EXPECT_FALSE(notes->saw("Não foi possível acessar a tabela arq045", "message"));
        std::ifstream log(sqlLogFile(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(h.cLastSql + "\t" + c.logged + "\t\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find(": 0-\t"), std::string::npos) << text;
        // the rows as they were for the next case
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq044"));
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044fili_, c044nume_, c044plac_) VALUES ('0001', '000001', 'AAA1111')"));
    }
    // a write refused outside a save fails alone: a statement run after it answers for itself
    DbfRecord h = DBFNEW("arq044", "c044nume_", "000001", false, false, true);
    ZTSETFIELD(h, "c044plac_", Value(std::string("A\0B", 3)));
    EXPECT_FALSE(ZTSQLUPDATE(h));
    EXPECT_FALSE(ZTSQLCHECKOK());
    EXPECT_EQ(ZtSqlData("SELECT c044plac_ FROM arq044").nRecords, 1);
    EXPECT_TRUE(ZTSQLCHECKOK());
}

// A form saves a row another user deleted meanwhile: the UPDATE finds nothing, so the save fails.
TEST_F(RecordTest, UpdateOfADeletedRowFails) {
    DbfRecord h = DBFNEW("arq044", "c044nume_", "000001", false, false, true);
    ZTSETFIELD(h, "c044nume_", "000001");
    ASSERT_TRUE(ZTSQLUPDATE(h));
    ZTSETFIELD(h, "c044nume_", "000001");
    EXPECT_TRUE(ZTSQLUPDATE(h)) << "an UPDATE that changes nothing still found its row";
    EXPECT_FALSE(ztRowGone());
    ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq044"));
    ZTSTARTTRANSACTION();
    ZTSETFIELD(h, "c044nume_", "000001");
    EXPECT_FALSE(ZTSQLUPDATE(h));
    EXPECT_TRUE(ztRowGone());
    EXPECT_FALSE(ZTENDTRANSACTION());
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "0");   // not inserted again behind the user's back
}

}  // namespace

namespace {

// A connection still open when the program ends is closed before the embedded server stops: the
// server's end with a session left open aborted the process instead of letting it end.
TEST(EmbeddedServerEnd, ConnectionsLeftOpenDoNotAbortTheProcessAtExit) {
    if (velq::test::usingServer()) GTEST_SKIP() << "only the embedded server ends with the process";
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a child of its own starts the server afresh
    EXPECT_EXIT(
        {
            ::alarm(90);   // the end that goes wrong may also hang instead of aborting
            std::string error;
            // never released, as a connection of a screen that was still open at exit (held by a
            // static, so a leak check at exit sees it kept, not lost)
            static std::shared_ptr<velq::DbConnection>* kept = nullptr;
            kept = new std::shared_ptr<velq::DbConnection>(
                velq::DbConnection::open(velq::test::testDbParams("velq_exit_test"), &error));
            if (!*kept || !(*kept)->Execute("CREATE TABLE IF NOT EXISTS t (a INT)") ||
                !(*kept)->Execute("INSERT INTO t VALUES (1)") || !(*kept)->Query("SELECT a FROM t"))
                std::_Exit(3);
            (*kept)->Execute("START TRANSACTION");
            (*kept)->Execute("INSERT INTO t VALUES (2)");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
