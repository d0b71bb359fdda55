#pragma once
// Receipt batches: the window "Lotes de Duplicatas Recebidas" that cancels a batch as a whole or
// reprints its report, and the cancellation itself.
#include <cstdint>
#include <string>
#include <vector>

#include "app/receivables/RECLAN01.h"
#include "platform/date.h"

// One receipt of a cancelled batch, as the exclusion record prints it.
struct CancelledReceipt {
    std::string series, number, instalment, receipt, customer, name;
    velq::Date paid;
    int64_t interest = 0, discount = 0, received = 0;   // cents
};

struct CancelOutcome {
    bool unread = false;  // the batch could not be read (the SQL layer said why): nothing is known of it
    bool found = false;   // the batch had receipts
    bool ok = false;      // they were deleted and the titles recomputed
    std::vector<CancelledReceipt> rows;
};

// Cancels a batch in one transaction: its titles are locked in key order, then its receipts (the
// order every writer of the receivables takes them in), each receipt deleted and its title's status
// recomputed. A failure leaves batch and titles as they were; a deadlock with another workstation
// is tried once more before it is told.
CancelOutcome cancelReceiptBatch(const std::string& batch);
// The exclusion record of a cancelled batch.
ReportText exclusionRecordText(const std::string& batch, const std::vector<CancelledReceipt>& rows);
// The batches paid in the period (batch, payment date), by payment date; numbers of zeros never.
std::string batchListSql(const velq::Date& from, const velq::Date& to);

// The window; mode 1 cancels, 2 reprints.
void RECLAN03(int mode);
