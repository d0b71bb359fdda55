// Schema builder statements, and the synchronisation on a fresh and on an existing database.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/start/MAIN.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/dbf.h"
#include "dbquery.h"
#include "platform/numbers.h"
#include "support/testenv.h"

using velq::Value;

namespace {

// Serves the tests that compare statement text, schema lists and refusals, none of which needs a
// table in a database.
class SchemaTest : public velq::test::AppTest {};

// The named (non-unique) indexes of the whole schema.
size_t namedIndexCount() {
    size_t n = 0;
    for (const auto& t : ztSchema()) n += t.indexes.size();
    return n;
}

// One column for each type letter, with names and letters in mixed case, so that the expected
// statements also show the folding: Codi_ with type c becomes codi_ CHAR(4). The blank default of
// nome_ must come out as ' '.
const std::vector<ZtColumnDef> kSmall = {
    {"Codi_", "c", 4, 0, Value("1")}, {"valo_", "N", 18, 2, Value(1.86)}, {"obs_", "M", 10, 0, Value()},
    {"data_", "D", 8, 0, Value()},    {"nome_", "C", 20, 0, Value("")},   {"qtde_", "n", 5, 0, Value(0)},
};

// Pins the statement text for each database kind. MySQL, SQL Server and PostgreSQL number the rows
// inside the CREATE TABLE and need one statement, while Firebird and Oracle need five, among them
// a generator or sequence. An unsupported kind gives an empty list.
TEST_F(SchemaTest, CreateStatementsByDialect) {
    // The trailing blank and the capitals of the table name are part of the case: the statement
    // must say arq999.
    auto my = ztCreateStatements("ARQ999 ", kSmall, "MYSQL");
    ASSERT_EQ(my.size(), 1u);
    EXPECT_EQ(my[0],
              "CREATE TABLE arq999 ( codi_ CHAR(4) NOT NULL  DEFAULT '1'  ,valo_ DOUBLE(18,2) NOT NULL  DEFAULT 1.86  ,"
              "obs_ MEDIUMBLOB ,data_ DATE NOT NULL  DEFAULT '00000000' ,nome_ CHAR(20) NOT NULL DEFAULT ' '  ,"
              "qtde_ DOUBLE(5,0) NOT NULL DEFAULT 0  ,zt_recno INT (15) NOT NULL AUTO_INCREMENT , CONSTRAINT zt_recno "
              "UNIQUE (zt_recno) ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
    auto ms = ztCreateStatements("arq999", kSmall, "MSSQLSERVER");
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_NE(ms[0].find("valo_ DECIMAL (18,2) NOT NULL  DEFAULT 1.86  ,"), std::string::npos);
    EXPECT_NE(ms[0].find("data_ SMALLDATETIME NULL ,"), std::string::npos);   // no GetDate() for an empty date
    // Here the constraint carries the table name, unlike the plain zt_recno in the MySQL
    // statement.
    EXPECT_NE(ms[0].find("zt_recno INT IDENTITY , CONSTRAINT arq999_zt_recno UNIQUE (zt_recno) )"), std::string::npos);
    auto fb = ztCreateStatements("arq999", kSmall, "FIREBIRD");
    ASSERT_EQ(fb.size(), 5u);
    EXPECT_EQ(fb[1], "DROP GENERATOR gen_arq999_id ");
    EXPECT_EQ(fb[3], "CREATE TRIGGER arq999_trig FOR arq999 ACTIVE BEFORE INSERT AS BEGIN NEW.zt_recno = GEN_ID( gen_arq999_id,1) END;");
    auto ora = ztCreateStatements("arq999", kSmall, "ORACLE");
    ASSERT_EQ(ora.size(), 5u);
    EXPECT_NE(ora[0].find("obs_ LONG , "), std::string::npos);
    EXPECT_EQ(ora[2], "CREATE SEQUENCE arq999_seq START WITH 1 INCREMENT BY 1 ");
    auto pg = ztCreateStatements("arq999", kSmall, "POSTGRES");
    ASSERT_EQ(pg.size(), 1u);
    EXPECT_NE(pg[0].find("zt_recno SERIAL, CONSTRAINT arq999_zt_recno PRIMARY KEY (zt_recno) ) "), std::string::npos);
    EXPECT_TRUE(ztCreateStatements("arq999", kSmall, "DBASE").empty());

    // ZTDBCREATE takes no dialect argument and goes by the driver set in oSistema, so the driver
    // is changed here to reach the refusal.
    oSistema->cDbDriver_ = "SQLITE";
    EXPECT_FALSE(ZTDBCREATE("arq999", kSmall));
    EXPECT_TRUE(notes->saw("Banco de dados SQLITE não suportado ainda ! "));
    // An empty table name or an empty column list must be refused with false.
    EXPECT_FALSE(ZTDBCREATE("", kSmall));
    EXPECT_FALSE(ZTDBCREATE("arq999", {}));
}

// Compares the listed columns with the stored ones. Of kSmall, codi_, obs_ and data_ already fit,
// nome_ grows from 10 to 20, qtde_ is missing and gets added, and valo_ would lose a decimal. That
// makes two statements and one refusal.
TEST_F(SchemaTest, ChangeStatementsOnlyWiden) {
    std::vector<ZtCurrentColumn> current = {
        {"codi_", 'C', 4, 0}, {"valo_", 'N', 18, 3}, {"obs_", 'M', 10, 0}, {"data_", 'D', 8, 0}, {"nome_", 'C', 10, 0},
    };
    // Changes that would lose data are reported through this pointer and not turned into SQL. It
    // may be left out, as the calls further down do.
    std::vector<std::string> refused;
    auto sql = ztChangeStatements("arq999", kSmall, current, "MYSQL", &refused);
    ASSERT_EQ(sql.size(), 2u);
    EXPECT_EQ(sql[0], "ALTER TABLE arq999  MODIFY COLUMN nome_ char(20) NOT NULL DEFAULT ' '");
    // AFTER names the preceding column of the list, which keeps the table in the order of the
    // schema.
    EXPECT_EQ(sql[1], "ALTER TABLE arq999  ADD qtde_  double(5,0) NOT NULL DEFAULT 0  AFTER nome_");
    ASSERT_EQ(refused.size(), 1u);   // 18,3 stored, 18,2 listed: decimals would be cut
    EXPECT_EQ(refused[0], "arq999.valo_: 18,3 -> 18,2");

    // the new column of an existing invoice table, right after the one before it in the list
    const ZtTableDef* t = ztTable("arq044");
    std::vector<ZtCurrentColumn> without;
    // The stored state is built from the list itself, minus one column, so that column is the only
    // difference. The type letter is raised because lists may write it in either case.
    for (const auto& c : t->columns)
        if (c.name != "c044indp_")
            without.push_back({c.name, static_cast<char>(std::toupper(c.type[0])), c.length, c.decimals});
    auto add = ztChangeStatements("arq044", t->columns, without, "MYSQL");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0], "ALTER TABLE arq044  ADD c044indp_  char(1) NOT NULL DEFAULT '1'  AFTER c044form_");

    // a changed default alone, or a changed type letter alone, alters nothing
    std::vector<ZtColumnDef> other = {{"codi_", "N", 4, 0, Value(0)}, {"nome_", "C", 10, 0, Value("X")}};
    EXPECT_TRUE(ztChangeStatements("arq999", other, current, "MYSQL").empty());
    // more decimals at the cost of integer digits is no widening either; both more is
    std::vector<std::string> cut;
    // 18,3 leaves 15 digits before the point and 18,4 only 14, so large stored amounts might no
    // longer fit. The change is refused although the scale grows.
    EXPECT_TRUE(ztChangeStatements("arq999", {{"valo_", "N", 18, 4, Value(0)}}, current, "MYSQL", &cut).empty());
    EXPECT_EQ(cut.size(), 1u);
    // 20,4 leaves 16 integer digits and 4 decimals, more of both than the stored 18,3, so the
    // column is altered.
    auto wider = ztChangeStatements("arq999", {{"valo_", "N", 20, 4, Value(0)}}, current, "MYSQL");
    ASSERT_EQ(wider.size(), 1u);
    EXPECT_EQ(wider[0], "ALTER TABLE arq999  MODIFY COLUMN valo_ double(20,4) NOT NULL DEFAULT 0");
    auto ms = ztChangeStatements("arq999", {{"nome_", "C", 30, 0, Value()}}, current, "MSSQLSERVER");
    ASSERT_EQ(ms.size(), 1u);
    // SQL Server's ALTER COLUMN accepts no DEFAULT clause, so the type and NOT NULL are all that
    // is expected.
    EXPECT_EQ(ms[0], "ALTER TABLE arq999  ALTER COLUMN nome_ char(30) NOT NULL");
}

// Guards the rules other code can lean on: indexes numbered without gaps, the branch column first
// in tables kept per branch, unique table names, and sync and configuration lists that name only
// known tables.
TEST_F(SchemaTest, SchemaListsHoldTheirCounts) {
    size_t indexes = 0;
    std::set<std::string> names;
    for (const auto& t : ztSchema()) {
        indexes += t.indexes.size();
        names.insert(t.name);
        for (size_t i = 0; i < t.indexes.size(); ++i) {
            // The number is the position plus one, padded to two digits: i = 0 gives _01, i = 8
            // gives _09 and i = 9 gives _10.
            std::string expected = (i + 1 < 10 ? "_0" : "_") + std::to_string(i + 1);
            EXPECT_EQ(t.indexes[i].name, t.name + expected);
        }
        // Tables kept per branch must open with their branch column, under the name that
        // branchColumn derives from the table name.
        if (t.perBranch) {
            EXPECT_EQ(t.columns[0].name, branchColumn(t.name)) << t.name;
        }
    }
    // Fixed totals make a lost or added table, index or column show up here. An intended change to
    // the schema has to update them.
    EXPECT_EQ(indexes, 65u);
    EXPECT_EQ(ztSchema().size(), 30u);
    // The set drops repeated names, so reaching the same 30 as the schema proves that no table is
    // listed twice.
    EXPECT_EQ(names.size(), 30u);
    for (const auto& n : ztSyncTableNames()) EXPECT_TRUE(ztTable(n)) << n;
    for (const auto& n : ztConfigTableNames()) EXPECT_TRUE(ztTable(n)) << n;
    EXPECT_EQ(ztTable("arq044")->columns.size(), 72u);
    EXPECT_EQ(ztTable("arq045")->columns.size(), 41u);
    // Pins the position of the column as well as its name, and shows that ztTable accepts
    // capitals.
    EXPECT_EQ(ztTable("ARQ072")->columns[12].name, "c072cgc_");
}

// Runs the same schema code against a live server and reads the outcome back from
// information_schema, so the server's own view is compared and not the statement text.
class SchemaDbTest : public velq::test::DbTest {
protected:
    // Reads a counter of the current session. The server answers with name and value, and -1
    // stands for no answer so that it cannot pass for a count of zero.
    long status(const std::string& name) {
        auto rs = db->Query("SHOW SESSION STATUS LIKE '" + name + "'");
        // Rows are counted from 1 and columns from 0, so raw(1, 1) is the value in the first row.
        const char* v = rs && rs->LastRec() > 0 ? rs->raw(1, 1) : nullptr;
        return v ? std::atol(v) : -1;
    }
    std::string one(const std::string& sql) { return queryOne(*db, sql); }
};

// Spells a listed column the way the server reports its column_type: C with length 4 gives
// char(4), and N with 18 and 2 gives double(18,2). A letter other than C, N or M is taken for a
// date.
std::string expectedType(const ZtColumnDef& c) {
    switch (std::toupper(c.type[0])) {
        case 'C': return "char(" + std::to_string(c.length) + ")";
        case 'N': return "double(" + std::to_string(c.length) + "," + std::to_string(c.decimals) + ")";
        case 'M': return "mediumblob";
        default: return "date";
    }
}

// Creates everything from nothing and compares the server's catalogue with the lists, column by
// column. It then tries defaults and unique keys with real rows, and last runs the synchronisation
// again to show that it settles.
TEST_F(SchemaDbTest, FreshDatabaseGetsTheWholeSchema) {
    oSistema->cFilial_ = "0001";
    CRIABANCONOVO();
    // The last note goes into the failure text. The test for an empty list is needed because
    // back() on an empty container is undefined.
    EXPECT_EQ(notes->count("memo"), 0u) << (notes->shown.empty() ? "" : notes->shown.back().text);
    EXPECT_FALSE(notes->saw("Processo concluído com sucesso!"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(oSistema->cFolder_) / "data" / "arq000.dbf"));

    auto tables = db->Query("SELECT table_name, engine, table_collation FROM information_schema.tables WHERE table_schema = DATABASE()");
    ASSERT_TRUE(tables);
    // Equal counts here, together with every name being known below, mean that no table is missing
    // and none is extra.
    EXPECT_EQ(tables->LastRec(), static_cast<long>(ztSchema().size()));
    for (long r = 1; r <= tables->LastRec(); ++r) {
        std::string name = tables->raw(r, 0);
        EXPECT_TRUE(ztTable(name)) << name;
        EXPECT_EQ(std::string(tables->raw(r, 1)), "InnoDB") << name;
        // rfind with position 0 only tests the start, so any utf8mb4 collation passes.
        EXPECT_EQ(std::string(tables->raw(r, 2)).rfind("utf8mb4", 0), 0u) << name;
    }

    for (const auto& t : ztSchema()) {
        auto cols = db->Query("SELECT column_name, column_type, column_default, is_nullable, ordinal_position "
                              "FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = '" +
                              t.name + "' ORDER BY ordinal_position");
        ASSERT_TRUE(cols);
        // The extra column is zt_recno, which the create statement adds and the lists leave out. A
        // wrong count ends the test before rows that do not exist are read.
        ASSERT_EQ(cols->LastRec(), static_cast<long>(t.columns.size() + 1)) << t.name;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const ZtColumnDef& c = t.columns[i];
            long r = static_cast<long>(i + 1);
            EXPECT_EQ(std::string(cols->raw(r, 0)), c.name) << t.name;
            EXPECT_EQ(std::string(cols->raw(r, 1)), expectedType(c)) << t.name << "." << c.name;
            // A null pointer stands for SQL NULL, so it is tested before a std::string is built
            // from it.
            const char* def = cols->raw(r, 2);
            char type = static_cast<char>(std::toupper(c.type[0]));
            if (type == 'C') {
                // a blank default: CHAR keeps no trailing blanks, the server shows it as ''
                std::string want = c.def.text().empty() ? "" : c.def.text();
                EXPECT_EQ(def ? std::string(def) : "NULL", "'" + want + "'") << t.name << "." << c.name;
            } else if (type == 'N') {
                ASSERT_TRUE(def) << t.name << "." << c.name;
                // Compared as numbers, so the way the server writes the default, such as its count
                // of decimals, does not matter.
                EXPECT_DOUBLE_EQ(velq::parseNumber(def), c.def.number()) << t.name << "." << c.name;
            } else if (type == 'D') {
                EXPECT_EQ(def ? std::string(def) : "NULL", "'0000-00-00'") << t.name << "." << c.name;
            }
            // Memo columns are the only ones that accept NULL, as their definition has neither NOT
            // NULL nor a default.
            EXPECT_EQ(std::string(cols->raw(r, 3)), type == 'M' ? "YES" : "NO") << t.name << "." << c.name;
        }
        EXPECT_EQ(std::string(cols->raw(static_cast<long>(t.columns.size() + 1), 0)), "zt_recno");
    }

    // the named indexes, plus the unique keys of the counters, of arq200 and of arqusr
    EXPECT_EQ(one("SELECT COUNT(DISTINCT table_name, index_name) FROM information_schema.statistics WHERE table_schema = "
                  "DATABASE() AND non_unique = 1"),
              std::to_string(namedIndexCount()));
    // These keys are unique and therefore not part of the count above, so they are checked by
    // name.
    std::map<std::string, std::string> unique = {{"sequencial", "sequencial_uk"}, {"sequencial_m", "sequencial_m_uk"},
                                                 {"seq044", "seq044_uk"}, {"arq200", "arq200_uk"},
                                                 {"arqusr", "arqusr_uk"}};
    // The statistics view has one row for each column of an index, so the answer 2 for seq044
    // means a key over two columns.
    for (const auto& [table, key] : unique)
        EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = DATABASE() AND table_name = '" +
                      table + "' AND index_name = '" + key + "' AND non_unique = 0"),
                  table == "seq044" ? "2" : "1")
            << table;

    // a new row gets the listed defaults; the zero date reads back as the empty date
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq030 (c030codi_) VALUES ('000001')"));
    ZtSqlData q("SELECT * FROM arq030");
    EXPECT_EQ(q.Fld("c030orig_").toString(), "0");
    EXPECT_EQ(q.Fld("c030csticms_").toString(), "00");
    // A blank char column reads back at its full width, here 60 blanks, and not as an empty
    // string.
    EXPECT_EQ(q.Fld("c030desc_").toString(), std::string(60, ' '));
    EXPECT_TRUE(q.Fld("c030dcad_").date().empty());
    // one row per branch in arq200, one row in sequencial
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq200 (c200fili_) VALUES ('0001')"));
    // The same branch again must break the unique key. The last arguments keep the expected error
    // from being shown, which the final count of memos relies on.
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO arq200 (c200fili_) VALUES ('0001')", true, false, false));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO sequencial (arq036) VALUES ('5')"));
    // Refused although the value differs from the first row's: the table holds a single row,
    // whatever the counters say.
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO sequencial (arq036) VALUES ('6')", true, false, false));

    // a second synchronisation changes nothing
    long alters = status("Com_alter_table"), creates = status("Com_create_table");
    CRIA(true, true, true);
    EXPECT_EQ(status("Com_alter_table"), alters);
    EXPECT_EQ(status("Com_create_table"), creates);
    EXPECT_TRUE(notes->saw("Processo concluído com sucesso!  "));
    EXPECT_EQ(notes->count("memo"), 0u);
}

// Starts from tables that differ from their lists in both directions. Missing or narrow columns
// must be brought up to the list, while wider ones, their data and foreign tables must stay as
// they are.
TEST_F(SchemaDbTest, ExistingTablesAreBroughtUpToTheirLists) {
    oSistema->cFilial_ = "0001";
    // an older arq044 without c044indp_, a narrower c044plac_ and a wider c044hora_
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE arq044 (c044fili_ CHAR(4) NOT NULL DEFAULT ' ', c044nume_ CHAR(9) NOT NULL DEFAULT ' ', "
                          "c044plac_ CHAR(5) NOT NULL DEFAULT ' ', c044hora_ CHAR(12) NOT NULL DEFAULT ' ', "
                          "c044totn_ DOUBLE(18,3) NOT NULL DEFAULT 0, c044form_ CHAR(2) NOT NULL DEFAULT '15', "
                          "zt_recno INT(15) NOT NULL AUTO_INCREMENT, CONSTRAINT zt_recno UNIQUE (zt_recno)) ENGINE=InnoDB"));
    // The row fills all twelve characters and all three decimals, so a column cut down to its
    // listed size would visibly damage it.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044nume_, c044hora_, c044totn_) VALUES ('1', '123456789012', 1.125)"));
    // a table outside the schema is left alone
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE outra (x CHAR(3)) ENGINE=InnoDB"));
    // counters: customers of two branches
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE arq040 (c040fili_ CHAR(4) NOT NULL DEFAULT ' ', c040codi_ CHAR(6) NOT NULL DEFAULT ' ') ENGINE=InnoDB"));
    // Branch 0002 holds the highest code of all, so a counter computed without regard to the
    // branch would show 000099 and not 000012.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq040 VALUES ('0001', '000007'), ('0001', '000012'), ('0002', '000099')"));
    CRIA(true, true);

    auto type = [&](const std::string& col) {
        return one("SELECT column_type FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                   "table_name = 'arq044' AND column_name = '" + col + "'");
    };
    EXPECT_EQ(type("c044plac_"), "char(8)");
    EXPECT_EQ(type("c044hora_"), "char(12)");          // listed as 8: not narrowed
    EXPECT_EQ(type("c044totn_"), "double(18,3)");      // listed as 18,2: decimals not cut
    EXPECT_EQ(type("c044indp_"), "char(1)");
    // Compares the positions of the two columns, which proves that the new one stands directly
    // after c044form_ in the table.
    EXPECT_EQ(one("SELECT ordinal_position FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                  "table_name = 'arq044' AND column_name = 'c044indp_'"),
              one("SELECT ordinal_position + 1 FROM information_schema.columns WHERE table_schema = DATABASE() AND "
                  "table_name = 'arq044' AND column_name = 'c044form_'"));
    EXPECT_EQ(one("SELECT c044hora_ FROM arq044"), "123456789012");
    // The row was there before the column, so it has to take the listed default.
    EXPECT_EQ(one("SELECT c044indp_ FROM arq044"), "1");
    // A refused change is not silent: a memo names the table, the column and both sizes, and a
    // char column shows 0 as its decimals.
    EXPECT_TRUE(notes->saw("arq044.c044hora_: 12,0 -> 8,0", "memo"));
    EXPECT_EQ(one("SELECT column_type FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = 'outra'"),
              "char(3)");
    // the branch's customer counter follows the highest code of the branch
    EXPECT_EQ(one("SELECT arq040 FROM sequencial_m WHERE arq000 = '0001'"), "000012");
    // the tables created in this run are created, not changed
    EXPECT_EQ(one("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()"),
              std::to_string(ztSchema().size() + 1));   // and "outra", which is not the program's
}

TEST_F(SchemaDbTest, IndexesAreRebuiltWithoutNoise) {
    const ZtTableDef* t = ztTable("arq047");
    ASSERT_TRUE(ZTDBCREATE(t->name, t->columns));
    // In the second pass the indexes already exist. The call must still return true and show
    // nothing.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& index : t->indexes) EXPECT_TRUE(ZTCREATEINDEX(t->name, index.name, index.columns));
    EXPECT_TRUE(notes->shown.empty());
    // Six distinct names after two passes show that none was doubled or lost. The unique key on
    // zt_recno is left out by non_unique = 1.
    EXPECT_EQ(one("SELECT COUNT(DISTINCT index_name) FROM information_schema.statistics WHERE table_schema = DATABASE() "
                  "AND table_name = 'arq047' AND non_unique = 1"),
              "6");
    EXPECT_FALSE(ZTCREATEINDEX("arq047", "", "c047fili_"));
    EXPECT_TRUE(ZTCREATEINDEX("arq047", "arq047_99", "c047nada_"));   // a failing index is shown, the work goes on
    EXPECT_EQ(notes->count("memo"), 1u);
}

// The company list is a local DBF file and not a database table. A new one must be empty with
// three fields, and a second call must leave a filled one alone.
TEST_F(SchemaDbTest, LocalCompanyList) {
    CREATELOCALDBF();
    auto file = std::filesystem::path(oSistema->cFolder_) / "data" / "arq000.dbf";
    std::string error;
    auto table = velq::DbfTable::read(file, &error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->size(), 0u);
    // The count is asserted first because the next line indexes into the fields.
    ASSERT_EQ(table->fields().size(), 3u);
    EXPECT_EQ(table->fields()[1].length, 60);
    ASSERT_TRUE(table->append({{"c000codi_", "0001"}, {"c000nome_", "Ação Ltda"}}, &error));
    CREATELOCALDBF();   // an existing list is kept
    // The file is read anew, so the one row proves that the append reached the disk and that the
    // second call did not recreate the list.
    EXPECT_EQ(velq::DbfTable::read(file, &error)->size(), 1u);
}

}  // namespace

namespace {

// Checks the way start-up reaches the schema code: registerSchemaCreation fills a hook, and
// calling that hook must build all tables and indexes.
TEST_F(SchemaDbTest, StartUpCreatesTheSchemaOfAFreshDatabase) {
    // Cleared first so that a hook left by something else cannot make the check on registration
    // pass.
    appHooks().createSchema = nullptr;
    registerSchemaCreation();
    ASSERT_TRUE(appHooks().createSchema);
    appHooks().createSchema();
    EXPECT_EQ(LOADDATABASETABLES().size(), ztSchema().size());
    EXPECT_EQ(one("SELECT COUNT(DISTINCT table_name, index_name) FROM information_schema.statistics WHERE table_schema = "
                  "DATABASE() AND non_unique = 1"),
              std::to_string(namedIndexCount()));
    // The hooks are shared and outlive the test, so the function is taken out again for the tests
    // that follow.
    appHooks().createSchema = nullptr;
}

}  // namespace
