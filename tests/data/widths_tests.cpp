// Every text width a save of the program queues beside a column name is the width that column has
// in the schema: a narrower one cuts a stored value whenever another field of its record is saved.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "data/tables.h"
#include "platform/utf8.h"

namespace {

namespace fs = std::filesystem;

// The text columns of the schema by name, with every width a table gives the name.
std::map<std::string, std::set<int>> textWidths() {
    std::map<std::string, std::set<int>> out;
    for (const ZtTableDef& t : ztSchema())
        for (const ZtColumnDef& c : t.columns)
            if (c.type == "C") out[velq::utf8::lower(c.name)].insert(c.length);
    return out;
}

struct Queued {
    std::string file;
    int line;
    std::string column;
    int width;
};

// The calls that queue a literal column with a literal text width, in the program's sources.
std::vector<Queued> queuedWidths(const fs::path& folder) {
    static const std::regex call(
        R"re((?:ZTSETFIELD|ZTADDITENS)\s*\(\s*(?:\w+\s*,\s*)?"([^"]+)"\s*,[^;]*?,\s*"C"\s*,\s*(\d+)\s*[,)])re");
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
            out.push_back({e.path().filename().string(), line, velq::utf8::lower(velq::utf8::trim(m[1].str())),
                           std::stoi(m[2].str())});
        }
    }
    return out;
}

TEST(QueuedWidths, EveryTextWidthOfTheProgramsSavesIsItsColumnsWidth) {
    const auto widths = textWidths();
    const auto calls = queuedWidths(fs::path(VELQ_SOURCE_DIR) / "app");
    ASSERT_GT(calls.size(), 100u) << "the saves' calls were not found";
    for (const Queued& q : calls) {
        SCOPED_TRACE(q.file + ":" + std::to_string(q.line) + " " + q.column);
        auto it = widths.find(q.column);
        if (it == widths.end()) {
            ADD_FAILURE() << "no text column " << q.column << " in the schema";
            continue;
        }
        EXPECT_TRUE(it->second.count(q.width)) << "queued with width " << q.width << ", the schema has "
                                               << *it->second.begin();
    }
}

// The check itself finds a width that differs, one that matches, and a call over several lines.
TEST(QueuedWidths, TheScanReadsTheCallsAsWritten) {
    const fs::path dir = fs::temp_directory_path() / ("velq-widths-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream(dir / "a.cpp") << "ZTSETFIELD(\"C072NOME_ \", GETTEXT(f.name), \"C\", 40);\n"
                                        "ZTADDITENS(items, \"c045prod_\",\n    Value(code(a, b)), \"C\", 6);\n"
                                        "ZTSETFIELD(\"c044totn_\", 2.5, \"N\", 18, 2);\n";
    }
    const auto calls = queuedWidths(dir);
    fs::remove_all(dir);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].column, "c072nome_");
    EXPECT_EQ(calls[0].width, 40);
    EXPECT_EQ(calls[1].column, "c045prod_");
    EXPECT_EQ(calls[1].line, 2);
    EXPECT_EQ(calls[1].width, 6);
    const auto widths = textWidths();
    EXPECT_FALSE(widths.at("c072nome_").count(40));
    EXPECT_TRUE(widths.at("c045prod_").count(6));
}

}  // namespace
