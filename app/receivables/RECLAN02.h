#pragma once
// Receipt of titles in batches: the window "Baixar Contas a Receber", the recording of a batch and
// its printed report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/receivables/RECLAN01.h"
#include "platform/date.h"

// One ticked title of the receipt grid, with the status and pending amount the grid showed for it.
struct ReceiptEntry {
    std::string series, number, instalment, customer;
    int64_t titleValue = 0, interest = 0, discount = 0, received = 0;   // cents
    int status = 0;          // as listed
    int64_t pending = 0;     // cents, as listed
};

struct BatchOutcome {
    bool ok = false;
    std::string batch;                  // six digits when recorded
    std::vector<std::string> changed;   // "number/instalment" of the titles received elsewhere meanwhile
    std::vector<std::string> cancelling;   // numbers of the invoices whose cancellation is on its way
    std::string refused;                // why the batch was refused whole before anything was stored
};

// Records the entries as one batch in one transaction: the titles are locked in key order by one
// SELECT ... FOR UPDATE and compared with what the grid showed, the branch's batch counter gives the
// number, each title its next receipt number, then the receipt row and the status rule. A title
// whose status or pending amount changed since it was listed (received at another workstation), or
// that the receipt would leave owing less than nothing (titleOwedAfter), stores nothing and is
// named in changed. A title given twice, a received amount not above zero, or an amount below zero
// or beyond its column refuses the batch whole, said in refused. An entry without a title (the
// placeholder row), a title gone meanwhile or a counter that cannot be drawn stores nothing. A batch
// whose COMMIT answer was lost is recorded when its receipts are found on file. A deadlock is run
// once more (ztRetryDeadlock).
BatchOutcome recordReceiptBatch(const std::vector<ReceiptEntry>& entries, const velq::Date& paid);
// What the user reads when titles were received at another workstation meanwhile.
std::string receivedElsewhereText(const std::vector<std::string>& titles);
// What the user reads when titles belong to invoices whose cancellation is on its way (recorded
// and sent to the tax authority, its outcome not yet stored): nothing is received of them.
std::string cancellingText(const std::vector<std::string>& invoices);

struct ReceiptSearch {
    velq::Date from, to;
    int64_t valueFrom = 0, valueTo = 0;
    int order = 2;   // number, due date, value, customer
    std::string expression;
};
std::string receiptListSql(const ReceiptSearch& s);

// The batch report's text: none when the batch has no receipt, unread when it could not be read.
ReportRead batchReportText(const std::string& batch);
// Prints the batch report (messages for an invalid or unknown batch).
void ZTPRINTLOTEBAIXACONTASRECEBIDAS(const std::string& batch);

// The window "Baixar Contas a Receber".
bool RECLAN02();
