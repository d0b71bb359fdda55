// A second workstation for the receivables tests on a real server (VELQ_TEST_DB_HOST, _PORT, _USER,
// _PASSWORD), working on a test database of it:
//   receipt_helper DATABASE batch YYYYMMDD SERIES:NUMBER:INSTALMENT:CUSTOMER:VALUE:RECEIVED ...
//       lists the titles as the receipt window does (their status and pending amount), then records
//       the entries (amounts in cents) as one batch; prints "ok BATCH", "refused MESSAGE" (titles
//       received elsewhere since they were listed) or "failed"
//   receipt_helper DATABASE cancel BATCH
//       cancels the batch as the cancellation window does; prints "ok", "missing" or "failed"
//   Either of those then prints a line "told TEXT" for each message the user would have read.
//   receipt_helper DATABASE hold WAITERS SERIES:NUMBER:INSTALMENT ...
//       locks the titles, prints "held", and gives them back once WAITERS transactions of the
//       database wait for a lock ("released") or after 60 seconds ("timed out")
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include "app/receivables/RECLAN02.h"
#include "app/receivables/RECLAN03.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/db.h"
#include "platform/notifier.h"
#include "support/testenv.h"

namespace {

std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string f; std::getline(s, f, ':');) out.push_back(f);
    return out;
}

int hold(velq::DbConnection& db, const std::string& database, long waiters, char** keys, int count) {
    std::string in;
    for (int i = 0; i < count; ++i) {
        const auto f = fields(keys[i]);
        if (f.size() != 3) return 2;
        in += std::string(in.empty() ? "" : ", ") + "('" + db.escape(f[0]) + "', '" + db.escape(f[1]) + "', '" +
              db.escape(f[2]) + "')";
    }
    return velq::test::holdUntilWaiters(
        db, database, waiters, "SELECT c047nume_ FROM arq047 WHERE (c047seri_, c047nume_, c047parc_) IN (" + in + ") FOR UPDATE");
}

// The messages the user would have read, one line each.
void printTold(const velq::ScriptedNotifier& notes) {
    for (const auto& s : notes.shown) {
        if (s.kind == "wait") continue;
        std::string text = s.text;
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("told %s\n", text.c_str());
    }
    std::fflush(stdout);
}

int cancel(const std::string& batch) {
    const CancelOutcome out = cancelReceiptBatch(batch);
    std::printf("%s\n", out.ok ? "ok" : !out.found ? "missing" : "failed");
    return 0;
}

int batch(const std::string& day, char** items, int count) {
    std::vector<ReceiptEntry> entries;
    for (int i = 0; i < count; ++i) {
        const auto f = fields(items[i]);
        if (f.size() != 6) return 2;
        ReceiptEntry e;
        e.series = f[0];
        e.number = f[1];
        e.instalment = f[2];
        e.customer = f[3];
        e.titleValue = std::atoll(f[4].c_str());
        e.received = std::atoll(f[5].c_str());
        auto listed = ZtSqlData::New("SELECT c047stat_, ROUND(c047vpen_ * 100) AS p FROM arq047 WHERE c047fili_ = '0001' AND "
                                     "c047seri_ = '" + ZTSTRTOSQL(e.series) + "' AND c047nume_ = '" + ZTSTRTOSQL(e.number) +
                                     "' AND c047parc_ = '" + ZTSTRTOSQL(e.instalment) + "'");
        if (listed->nRecords != 1) return 4;
        e.status = static_cast<int>(listed->Fld("c047stat_").number());
        e.pending = static_cast<int64_t>(listed->Fld("p").number());
        entries.push_back(e);
    }
    const BatchOutcome out = recordReceiptBatch(entries, velq::Date::fromYMD(day));
    std::printf("%s\n", out.ok                    ? ("ok " + out.batch).c_str()
                       : !out.changed.empty()    ? ("refused " + receivedElsewhereText(out.changed)).c_str()
                       : !out.cancelling.empty() ? ("refused " + cancellingText(out.cancelling)).c_str()
                                                 : "failed");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || !velq::test::usingServer()) return 2;
    auto db = velq::test::openWorkstation(argv[1]);
    if (!db) return 3;
    const std::string mode = argv[2];
    if (mode == "hold") return hold(*db, argv[1], std::atol(argv[3]), argv + 4, argc - 4);
    auto notes = std::make_shared<velq::ScriptedNotifier>();
    velq::installNotifier(notes);
    int rc = 2;
    if (mode == "batch") rc = batch(argv[3], argv + 4, argc - 4);
    if (mode == "cancel") rc = cancel(argv[3]);
    printTold(*notes);
    return rc;
}
