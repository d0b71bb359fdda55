// The trace-log viewer's condition, per filter.
#include <gtest/gtest.h>

#include "app/TRACELOG.h"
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
    const Case cases[] = {
        {"Todos", 5, "", period},
        {"maria", 5, "", period + "and l_usuario = 'maria' "},
        {"d'ávila", 1, "", period + "and l_usuario = 'd\\'ávila' and l_tipo = 1 "},
        {"Todos", 2, "", period + "and l_tipo = 2 "},
        {"Todos", 3, "", period + "and l_tipo = 3 "},
        {"Todos", 4, "", period + "and ( l_tipo = 4 or l_tipo = 5 ) "},
        {"Todos", 5, "  arq030 ", period + "and l_comando like '%ARQ030%' "},
        {"Todos", 5, "o'brien", period + "and l_comando like '%O\\'BRIEN%' "},
    };
    for (const auto& c : cases) EXPECT_EQ(traceLogCondition(a, b, c.user, c.event, c.expression), c.want) << c.user << c.event;
}

}  // namespace
