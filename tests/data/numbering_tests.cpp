// Counters: codes, batch numbers and NF-e numbers drawn in the database.
#include <sys/wait.h>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "data/numbering.h"
#include "data/records.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "dbquery.h"
#include "support/testenv.h"


namespace {

// Checks that the counters hand out consecutive numbers, that a number belongs to the save that
// drew it, and that a counter which cannot be used stops that save. SetUp builds the counter
// tables and the two tables being numbered, then each test draws through NEWKEY or NEWKEYNOTA and
// reads the stored rows back with plain SQL through one(). First draws are expected to give 1, so
// the tables must be empty when a test begins.
class NumberingTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        for (const char* t : {"sequencial", "sequencial_m", "seq044", "arq040", "arq044"}) {
            const ZtTableDef* def = ztTable(t);
            ASSERT_TRUE(ZTDBCREATE(def->name, def->columns));
            // ZTDBCREATE is given only the name and the columns, so the unique keys of the
            // definition are added here.
            for (const auto& k : def->uniqueKeys)
                ASSERT_TRUE(ZTEXECSQL("ALTER TABLE " + def->name + " ADD CONSTRAINT " + k.name + " UNIQUE (" + k.columns + ")"));
        }
    }
    std::string one(const std::string& sql) { return queryOne(*db, sql); }
};

TEST_F(NumberingTest, NextNumbers) {
    // a missing counter row starts at 1 and is created
    EXPECT_EQ(NEWKEY("arq040", 6, true), "000001");
    EXPECT_EQ(NEWKEY("arq040", 6, true), "000002");
    // The fourth argument names the branch: 0002 gets a row of its own and starts at 1, while 0001
    // stays at 000002.
    EXPECT_EQ(NEWKEY("arq040", 6, true, "0002"), "000001");
    EXPECT_EQ(one("SELECT COUNT(*) FROM sequencial_m"), "2");
    EXPECT_EQ(one("SELECT arq040 FROM sequencial_m WHERE arq000 = '0001'"), "000002");
    // the receipt batch counter holding 41
    ASSERT_TRUE(ZTEXECSQL("UPDATE sequencial_m SET arq047b = '41' WHERE arq000 = '0001'"));
    // The name is taken in either case, and the unpadded '41' counts as a number: 41 + 1, padded
    // to six digits.
    EXPECT_EQ(NEWKEY("ARQ047B", 6, true), "000042");
    // the one-row global counters
    EXPECT_EQ(NEWKEY("arq150"), "000001");
    // Without the third argument the counter is a column of sequencial, whose single row also
    // holds arq150, so the count stays at 1.
    EXPECT_EQ(NEWKEY("arq130", 3), "001");
    EXPECT_EQ(one("SELECT COUNT(*) FROM sequencial"), "1");
    EXPECT_EQ(one("SELECT arq130 FROM sequencial"), "001");
    // NF-e numbers
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO seq044 VALUES ('0001', '1', '000000099', 0)"));
    // Looking does not draw: series 1 shows its stored number until NEWKEYNOTA moves it on, and
    // series 2, which has no row yet, shows the number its first draw will give.
    EXPECT_EQ(ZTBUSCANUMERONF("1"), "000000099");
    EXPECT_EQ(NEWKEYNOTA("1"), "000000100");
    EXPECT_EQ(ZTBUSCANUMERONF("1"), "000000100");
    EXPECT_EQ(ZTBUSCANUMERONF("2"), "000000001");
    EXPECT_EQ(NEWKEYNOTA("2"), "000000001");
    EXPECT_TRUE(notes->shown.empty());
}

TEST_F(NumberingTest, ARolledBackSaveGivesItsNumberBack) {
    ASSERT_TRUE(ZTSTARTTRANSACTION());
    EXPECT_EQ(NEWKEYNOTA("1"), "000000001");
    EXPECT_EQ(NEWKEY("arq040", 6, true), "000001");
    // The column does not exist, so this statement fails and condemns the whole save, both draws
    // included.
    EXPECT_FALSE(ZTEXECSQL("INSERT INTO arq044 (c044nada_) VALUES ('x')"));
    EXPECT_FALSE(ZTENDTRANSACTION());
    // Neither counter had a row before the save, so after the rollback both start from 1 again.
    EXPECT_EQ(NEWKEYNOTA("1"), "000000001");
    EXPECT_EQ(NEWKEY("arq040", 6, true), "000001");
}

TEST_F(NumberingTest, ACounterFailureStopsTheSave) {
    struct Case {
        std::string name;
        // Kept as a function because the draw has to run inside the transaction that the loop
        // opens.
        std::function<std::string()> draw;
        std::string zeros;
        std::string message;
    } cases[] = {
        {"no such counter", [] { return NEWKEY("arq999", 6, true); }, "000000", "Não foi possível acessar a tabela de sequenciais. "},
        {"bad name", [] { return NEWKEY("arq040; drop table x", 6); }, "000000", "Não foi possível acessar a tabela de sequenciais. "},
        {"full counter", [] { return NEWKEY("arq130", 3); }, "000", "Não foi possível acessar a tabela de sequenciais. "},
        {"no table", [] { return NEWKEYNOTA("9"); }, "000000000", "Não foi possível acessar a tabela de sequenciais da nota fiscal. "},
    };
    // A counter of three digits at its end: 999 + 1 would need a fourth.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO sequencial (arq130) VALUES ('999')"));
    for (auto& c : cases) {
        if (c.name == "no table") {
            // Dropped before the transaction starts, since MySQL commits implicitly on DROP TABLE
            // and would end the save early. The case comes last because the table is not created
            // again.
            ASSERT_TRUE(ZTEXECSQL("DROP TABLE seq044"));
        }
        ASSERT_TRUE(ZTSTARTTRANSACTION());
        // A valid row written before the draw. Only the failed draw can make it disappear, which
        // the count of 0 below confirms.
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq044 (c044nume_) VALUES ('1')"));
        std::string code = c.draw();
        EXPECT_EQ(code, c.zeros) << c.name;
        EXPECT_TRUE(ztKeyFailed(code));
        EXPECT_TRUE(notes->saw(c.message)) << c.name;
        EXPECT_FALSE(ZTENDTRANSACTION()) << c.name;
        EXPECT_EQ(one("SELECT COUNT(*) FROM arq044"), "0") << c.name;
    }
    // The full counter is left as it was, neither wrapped round nor widened.
    EXPECT_EQ(one("SELECT arq130 FROM sequencial"), "999");
    // Failure is told by a code made of zeros alone; one other digit makes it a real number.
    EXPECT_FALSE(ztKeyFailed("000010"));
}

TEST_F(NumberingTest, CountersFollowTheHighestCode) {
    // The '9' without padding would be the highest as text, yet 000012 must win; the 000099
    // belongs to another branch and must not count.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_) VALUES ('0001', '000007'), ('0001', '000012'), "
                          "('0002', '000099'), ('0001', '9')"));
    ZTCHECKSEQUENCIAL("arq040", "c040codi_", true);
    EXPECT_EQ(one("SELECT arq040 FROM sequencial_m WHERE arq000 = '0001'"), "000012");
    EXPECT_EQ(NEWKEY("arq040", 6, true), "000013");
    ZTCHECKSEQUENCIAL("arq040", "c040codi_", true, "0003");   // a branch without rows: "0"
    EXPECT_EQ(one("SELECT arq040 FROM sequencial_m WHERE arq000 = '0003'"), "0");
    const ZtTableDef* cities = ztTable("arq150");
    ASSERT_TRUE(ZTDBCREATE(cities->name, cities->columns));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq150 (c150codi_) VALUES ('000005'), ('000031')"));
    ZTCHECKSEQUENCIAL("arq150", "c150codi_");
    EXPECT_EQ(one("SELECT arq150 FROM sequencial"), "000031");
    EXPECT_EQ(one("SELECT COUNT(*) FROM sequencial"), "1");
    // The first call had to create the row of sequencial; this one finds it and must not add a
    // second.
    ZTCHECKSEQUENCIAL("arq150", "c150codi_");
    EXPECT_EQ(one("SELECT COUNT(*) FROM sequencial"), "1");
    EXPECT_EQ(NEWKEY("arq150"), "000032");
}

// Two installations drawing from one counter at the same time never get the same number.
TEST_F(NumberingTest, TwoInstallationsNeverShareANumber) {
    const int each = 1000;
    std::set<std::string> numbers;
    if (velq::test::usingServer()) {
        velq::test::TempDir dir;
        std::vector<pid_t> pids;
        std::vector<std::string> outputs;
        for (int k = 0; k < 2; ++k) {
            std::string out = (dir.path() / ("out" + std::to_string(k))).string();
            outputs.push_back(out);
            // Both processes are started before either is waited for, so their draws can overlap.
            const pid_t pid = velq::test::spawnWritingTo(VELQ_NEWKEY_HELPER, {database, std::to_string(each)}, out);
            ASSERT_NE(pid, 0);
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        size_t lines = 0;
        for (const auto& out : outputs) {
            std::ifstream in(out);
            for (std::string line; std::getline(in, line);) {
                numbers.insert(line);
                ++lines;
            }
        }
        // Lines are counted apart from the set: 2000 lines and 2000 different numbers together
        // mean that none was repeated and none is missing.
        EXPECT_EQ(lines, 2u * each);
    } else {
        // The embedded database belongs to one process: two connections of it take turns.
        std::string error;
        auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
        ASSERT_TRUE(other) << error;
        auto mine = oSistema->hConnect;
        for (int i = 0; i < 2 * each; ++i) {
            oSistema->hConnect = i % 2 ? other : mine;
            // Each save ends before the other connection takes its turn; both run in this one
            // thread, so neither could wait for a lock the other holds.
            ASSERT_TRUE(ZTSTARTTRANSACTION());
            numbers.insert(NEWKEY("arq040", 6, true));
            ASSERT_TRUE(ZTENDTRANSACTION());
        }
        oSistema->hConnect = mine;
    }
    EXPECT_EQ(numbers.size(), 2u * each);
    // The codes are padded to six digits, so the text order of the set is also the number order:
    // its ends are the lowest and the highest number drawn.
    EXPECT_EQ(*numbers.begin(), "000001");
    EXPECT_EQ(*numbers.rbegin(), "002000");
    EXPECT_EQ(one("SELECT arq040 FROM sequencial_m WHERE arq000 = '0001'"), "002000");
    EXPECT_EQ(one("SELECT COUNT(*) FROM sequencial_m"), "1");
}

}  // namespace
