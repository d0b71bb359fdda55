#pragma once
// Numbering: codes of register rows, receipt batches and NF-e numbers, drawn from the counter
// rows of sequencial, sequencial_m and seq044 by one atomic increment in the database. Inside an
// open transaction the counter row stays locked until its end, so a save that rolls back gives its
// number back and two installations never receive the same number. A counter that cannot be
// drawn gives zeros and marks the open transaction as failed, so the save it belongs to is not
// committed.
#include <string>

// The next code of the counter column (a table name), zero-padded to the length; zeros on failure.
std::string NEWKEY(const std::string& column, int length = 6, bool perBranch = false, const std::string& branch = {});
// The next NF-e number of the current branch and the series, 9 digits; "000000000" on failure.
std::string NEWKEYNOTA(const std::string& series);
// The last NF-e number of the current branch and the series as stored; "000000001" without a row.
std::string ZTBUSCANUMERONF(const std::string& series);
// Sets the table's counter to the highest code of the table (of the branch, when per branch).
void ZTCHECKSEQUENCIAL(const std::string& table, const std::string& codeColumn, bool perBranch = false,
                       const std::string& branch = {});
// True for a code made only of zeros: what the counters give when they fail.
bool ztKeyFailed(const std::string& code);
