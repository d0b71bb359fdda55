// A second workstation for the register tests on a real server (VELQ_TEST_DB_HOST, _PORT, _USER,
// _PASSWORD), working on a test database of it, branch 0001:
//   register_helper DATABASE edit TABLE KEYCOLUMN CODE COLUMN=VALUE ...
//       opens the row as a register form does, then saves it as the form's Gravar does (every
//       column as loaded, the given ones changed); prints "saved", "changed elsewhere" or "failed"
//   register_helper DATABASE delete TABLE KEYCOLUMN CODE
//       deletes the row of branch 0001; prints "deleted" or "failed"
//   register_helper DATABASE hold WAITERS TABLE CONDITION
//       locks the rows, prints "held", and gives them back once WAITERS transactions of the
//       database wait for a lock ("released") or after 60 seconds ("timed out")
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/registers/REGISTER.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "support/testenv.h"

using velq::Value;

namespace {

int edit(const std::string& table, const std::string& key, const std::string& code, char** changes, int count) {
    std::map<std::string, std::string> changed;
    for (int i = 0; i < count; ++i) {
        const std::string c = changes[i];
        const auto eq = c.find('=');
        if (eq == std::string::npos) return 2;
        changed[c.substr(0, eq)] = c.substr(eq + 1);
    }
    auto notes = std::make_shared<velq::ScriptedNotifier>();
    notes->defaultAnswer = 2;   // a refusal's question: "Manter"
    velq::installNotifier(notes);
    DbfRecord h = DBFNEW(table, key, code, false, false, true);
    if (!h.lFound) return 4;
    const std::string branch = branchColumn(h.cTable);
    RegisterWrite how{key, h.cTable, true};
    how.waiting.clear();
    const bool saved = REGISTERWRITE(h, Get(), how, [&] {
        for (const auto& [column, value] : h.oLoaded.columns) {
            if (column == "zt_recno" || column == branch || column == key) continue;
            const auto c = changed.find(column);
            ZTSETFIELD(h, column, c != changed.end() ? Value(c->second) : DBFTODATA(h)->Fld(column));
        }
    });
    std::printf("%s\n", saved ? "saved" : ztRowChanged() ? "changed elsewhere" : "failed");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || !velq::test::usingServer()) return 2;
    auto db = velq::test::openWorkstation(argv[1]);
    if (!db) return 3;
    const std::string mode = argv[2];
    if (mode == "edit" && argc >= 6) return edit(argv[3], argv[4], argv[5], argv + 6, argc - 6);
    if (mode == "delete" && argc == 6) {
        std::printf("%s\n", ZTSQLDELETE(argv[3], argv[4], Value(std::string(argv[5])), true) ? "deleted" : "failed");
        std::fflush(stdout);
        return 0;
    }
    if (mode == "hold" && argc == 6)
        return velq::test::holdUntilWaiters(*db, argv[1], std::atol(argv[3]),
                                            "SELECT * FROM " + std::string(argv[4]) + " WHERE " + argv[5] + " FOR UPDATE");
    return 2;
}
