// The trace-log viewer's condition, per filter.
#include <gtest/gtest.h>

#include "app/utilities/TRACELOG.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "support/testenv.h"

namespace {

TEST(TraceLogViewer, ConditionPerFilter) {
    const velq::Date a(2024, 7, 1), b(2024, 7, 31);
    const std::string period = "Where l_data between '20240701' and '20240731' ";
    struct Case {
        std::string user;
        int event;
        std::string expression, want;
    };
    // The expression is trimmed and upper-cased, and "%", "_" and "!" each get a "!" in front:
    // "c_d!" becomes C!_D!! between the two outer wildcards. Event 4 takes in types 4 and 5.
    const Case cases[] = {
        {"Todos", 5, "", period},
        {"maria", 5, "", period + "and l_usuario = 'maria' "},
        {"d'ávila", 1, "", period + "and l_usuario = 'd\\'ávila' and l_tipo = 1 "},
        {"Todos", 2, "", period + "and l_tipo = 2 "},
        {"Todos", 3, "", period + "and l_tipo = 3 "},
        {"Todos", 4, "", period + "and ( l_tipo = 4 or l_tipo = 5 ) "},
        {"Todos", 5, "  arq030 ", period + "and l_comando like '%ARQ030%' ESCAPE '!' "},
        {"Todos", 5, "o'brien", period + "and l_comando like '%O\\'BRIEN%' ESCAPE '!' "},
        {"Todos", 5, "50%", period + "and l_comando like '%50!%%' ESCAPE '!' "},
        {"Todos", 5, "c_d!", period + "and l_comando like '%C!_D!!%' ESCAPE '!' "},
    };
    for (const auto& c : cases) EXPECT_EQ(traceLogCondition(a, b, c.user, c.event, c.expression), c.want) << c.user << c.event;
}

// What each expression finds in a trace log: the typed text itself, "%" and "_" included.
class TraceLogSearch : public velq::test::DbTest {};

TEST_F(TraceLogSearch, WildcardsTypedAreTakenLiterally) {
    ASSERT_TRUE(ZTDBCREATE("arqlog", ztTraceLogTable().columns));
    const char* commands[] = {"UPDATE ARQ044 SET C044DESC_ = 50", "UPDATE ARQ044 SET C044DESC_ = 500",
                              "UPDATE ARQ044 SET C044OBS_ = 'DESCONTO 50%'", "UPDATE ARQ030 SET C030CODI_ = 1",
                              "UPDATE ARQ040 SET C040NOME_ = 'A_B'", "UPDATE ARQ040 SET C040NOME_ = 'AXB'",
                              "UPDATE ARQ040 SET C040NOME_ = 'C!D'"};
    // Four of the commands hold quotes of their own, which must be escaped to stay inside the
    // literal.
    for (const char* c : commands)
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arqlog (l_usuario, l_tabela, l_tipo, l_data, l_hora, l_comando) VALUES "
                              "('maria', 'arq044', 2, '20240710', '10:00:00', '" + ZTSTRTOSQL(c) + "')", false));
    const velq::Date a(2024, 7, 1), b(2024, 7, 31);
    struct Case {
        const char* expression;
        long found;
    };
    // The counts tell escaped from unescaped: left as a wildcard, "50%" would find three rows,
    // "a_b" would find two, and "arq0%0" would no longer find none.
    const Case cases[] = {{"= 50", 2}, {"50%", 1}, {"a_b", 1}, {"nome_ = 'a_", 1}, {"%", 1}, {"c!d", 1}, {"!", 1}, {"arq0%0", 0}};
    for (const auto& c : cases) {
        ZtSqlData d("SELECT COUNT(*) AS n FROM arqlog " + traceLogCondition(a, b, "Todos", 5, c.expression));
        EXPECT_EQ(static_cast<long>(d.Fld("n").number()), c.found) << c.expression;
    }
}

}  // namespace
