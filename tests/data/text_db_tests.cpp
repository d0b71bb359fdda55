// Text functions that meet the database: escaped texts read back unchanged.
#include <gtest/gtest.h>

#include "data/sql.h"
#include "data/text.h"
#include "support/testenv.h"

using velq::Value;

namespace {

class TextDbTest : public velq::test::DbTest {};

// Each text goes through the escaping twice: once into the stored row and once into a comparison
// made by the server, so a mistake in either statement shows up.
TEST_F(TextDbTest, EscapedTextsReadBackUnchanged) {
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE esc (id INT PRIMARY KEY, t MEDIUMBLOB) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"));
    // The NUL case needs an explicit length of 10 (3 + 1 + 6), because a plain literal would end
    // at the NUL.
    const std::string cases[] = {
        "O'Brien\\",
        "\\",
        "'",
        "''''",
        "a\"b\"",
        std::string("nul\0inside", 10),
        "linha1\r\nlinha2\n\r",
        "ação ´crase` çÇ ü 日本語 😀",
        "\x1a ctrl-z",
        "\\' OR 1=1 -- ",
        "tab\there",
        "%_ wildcards",
    };
    int id = 0;
    for (const auto& text : cases) {
        ++id;
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO esc VALUES (" + std::to_string(id) + ", '" + ZTSTRTOSQL(text) + "')")) << text;
        ZtSqlData q("SELECT t, t = '" + ZTSTRTOSQL(text) + "' AS same FROM esc WHERE id = " + std::to_string(id));
        ASSERT_EQ(q.nRecords, 1);
        unsigned long len = 0;
        // The length comes back separately because the column may hold a NUL, and building the
        // string from the pointer alone would cut it there.
        const char* raw = q.oQuery->raw(1, 0, &len);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(std::string(raw, len), text);
        EXPECT_EQ(q.Fld("same").number(), 1) << text;
        // the escaping of the connection and the one the code does by hand agree
        auto saved = oSistema->hConnect;
        // With no connection ZTSTRTOSQL falls back to its own rules. The handle must be put back
        // before the next line, which escapes through the connection again, as do the remaining
        // cases.
        oSistema->hConnect.reset();
        std::string byHand = ZTSTRTOSQL(text);
        oSistema->hConnect = saved;
        EXPECT_EQ(byHand, ZTSTRTOSQL(text)) << text;
    }
}

TEST_F(TextDbTest, AllUsers) {
    // Before the table exists the result is a logical value, not a list, and a notice is shown.
    Value none = ZTGETALLUSERS();
    EXPECT_TRUE(none.isLogical());
    EXPECT_TRUE(notes->saw("Não foi possível acessar a tabela de usuários. "));
    ASSERT_TRUE(ZTEXECSQL("CREATE TABLE arqusr (fuser CHAR(20)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"));
    Value empty = ZTGETALLUSERS(true);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], Value("Nenhum"));
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arqusr VALUES ('maria'), ('joao')"));
    Value users = ZTGETALLUSERS(true);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0], Value("Todos"));
    EXPECT_EQ(users[1], Value("joao"));
    EXPECT_EQ(users[2], Value("maria"));
}

}  // namespace
