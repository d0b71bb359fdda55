// Every column a save of the program queues by name is a column of the schema: the record layer
// takes the column's type, width and decimals from there, and a name it does not know is written
// with no width, so a long text would reach the server uncut.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "data/records.h"
#include "data/tables.h"
#include "platform/utf8.h"

namespace {

namespace fs = std::filesystem;

// The columns of the schema by name.
std::set<std::string> schemaColumns() {
    std::set<std::string> out;
    for (const ZtTableDef& t : ztSchema())
        for (const ZtColumnDef& c : t.columns) out.insert(velq::utf8::lower(c.name));
    return out;
}

struct Queued {
    std::string file;
    int line;
    std::string column;
};

// The calls that queue a literal column, in the program's sources.
std::vector<Queued> queuedColumns(const fs::path& folder) {
    static const std::regex call(R"re((?:ZTSETFIELD|ZTADDITENS)\s*\(\s*[\w.]+\s*,\s*"([^"]+)"\s*,)re");
    std::vector<Queued> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().extension() != ".cpp") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (auto it = std::sregex_iterator(s.begin(), s.end(), call); it != std::sregex_iterator(); ++it) {
            const auto& m = *it;
            int line = 1 + static_cast<int>(std::count(s.begin(), s.begin() + m.position(0), '\n'));
            out.push_back({e.path().filename().string(), line, velq::utf8::lower(velq::utf8::trim(m[1].str()))});
        }
    }
    return out;
}

TEST(QueuedWidths, EveryColumnTheProgramsSavesQueueIsInTheSchema) {
    const auto columns = schemaColumns();
    const auto calls = queuedColumns(fs::path(VELQ_SOURCE_DIR) / "app");
    ASSERT_GT(calls.size(), 100u) << "the saves' calls were not found";
    for (const Queued& q : calls) {
        SCOPED_TRACE(q.file + ":" + std::to_string(q.line) + " " + q.column);
        EXPECT_TRUE(columns.count(q.column)) << "no column " << q.column << " in the schema";
    }
}

// The check itself finds a call over several lines and a column the schema lacks.
TEST(QueuedWidths, TheScanReadsTheCallsAsWritten) {
    const fs::path dir = fs::temp_directory_path() / ("velq-widths-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream(dir / "a.cpp") << "ZTSETFIELD(f.handle, \"C072NOME_ \", GETTEXT(f.name));\n"
                                        "ZTADDITENS(items,\n    \"c045prod_\", Value(code(a, b)));\n"
                                        "ZTSETFIELD(h, \"c072nada_\", 2.5);\n";
    }
    const auto calls = queuedColumns(dir);
    fs::remove_all(dir);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].column, "c072nome_");
    EXPECT_EQ(calls[1].column, "c045prod_");
    EXPECT_EQ(calls[1].line, 2);
    const auto columns = schemaColumns();
    EXPECT_TRUE(columns.count("c072nome_"));
    EXPECT_FALSE(columns.count("c072nada_"));
}

// The width, type and decimals of a queued column are the schema's, whatever the value.
TEST(QueuedWidths, AQueuedColumnTakesItsTypeAndWidthFromTheSchema) {
    struct Case {
        const char* table;
        const char* column;
        velq::Value value;
        char type;
        int length, decimals;
    } cases[] = {
        {"arq072", "C072NOME_ ", velq::Value("x"), 'C', 50, 0},
        {"arq044", "c044totn_", velq::Value(2.5), 'N', 19, 2},     // DECIMAL(18,2): 16 digits, point, 2
        {"arq044", "c044totn_", velq::Value(-2.5), 'N', 20, 2},    // and a sign
        {"arq200", "c200hutc_", velq::Value(-3.0), 'N', 6, 2},     // DECIMAL(4,2) holds -3.00
        {"arq044", "c044memo_", velq::Value("x"), 'M', 10, 0},
        {"arq044", "c044emis_", velq::Value(velq::Date(2024, 1, 2)), 'D', 8, 0},
        {"arq044", "c044hora_", velq::Value(true), 'L', 1, 0},     // a logical value is written S or N
        {"arq044", "c044nada_", velq::Value("x"), 'C', 0, 0},      // not in the schema: the value's kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.column);
        const ZtQueuedField f = ztQueuedField(c.table, c.column, c.value);
        EXPECT_EQ(f.name, velq::utf8::lower(velq::utf8::trim(c.column)));
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.length, c.length);
        EXPECT_EQ(f.decimals, c.decimals);
    }
    EXPECT_EQ(ztRenderValue(ztQueuedField("arq200", "c200hutc_", velq::Value(-3.0)), true), "-3.00");
    EXPECT_EQ(ztRenderValue(ztQueuedField("arq200", "c200hutc_", velq::Value(123.0)), true), "*****");
}

}  // namespace
