#pragma once
// Sending saved invoices as NF-e 4.00 and querying their receipts: the engine object built from
// an invoice (arq044, its items arq045 and instalments arq047), the sending of a number range,
// the receipt query, and the batch window "Enviar em Lote".
//
// What each answer leaves in the transmission row arq201 and the invoice's status c044stat_:
//   batch received (103)                 key, receipt, date, message, "N"; status 2
//   batch refused (schema, 108, fault)   nothing
//   no answer once the request left      key, blank receipt, "Sem resposta da SEFAZ. Consulte a nota."; 2
//   query authorised                     protocol, "S", message, date; status 3, after the nfeProc file
//   query in process, down, unanswered   nothing (logged)
//   query denied                         protocol and reason; stays 2 (the number is used)
//   query refused, key unknown (217)     message; status 1
// Each batch is on file (lib/nfe/nfe_journal.h: key, cNF, signed file) before it leaves, with the
// invoice claimed by this workstation; an invoice whose batch has no outcome stored (or, from an
// earlier build, at status 2) is asked about by its key before it is sent again, under that key.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/utilities/STEPS.h"
#include "data/sql.h"
#include "nfe/ZtNFe400.h"

// The batch window: sends a number range of the current series.
void FATLAN15();

// Sends the branch's invoices of the series numbered first..last (nine-digit texts); receipt and
// key receive those of the last invoice sent. False when it stopped before sending.
bool ZTGERARNFE400(const std::string& series, const std::string& first, const std::string& last, std::string& receipt,
                   std::string& key, bool showLog = true);

// The engine object of a saved invoice (settings: the branch's arq200 cursor of ZTGETCONFIGNFE).
// Null when the invoice cannot be built (not found, an item without its nature, product or NCM
// row); the reason goes to *error, or to the user when error is null.
std::unique_ptr<ZtNFe400> ZTGERAOBJETONFE400(ZtSqlData& settings, const std::string& series, const std::string& number,
                                             std::string* error = nullptr);

// Queries the receipts (or, without one, the keys); false when there is no internet connection.
bool ZTCONSULTARNFE400(const std::vector<NfeQueryEntry>& list);

// Whether the host of the branch's authorisation service resolves (after nfe/endpoint_override).
bool ISINTERNET();
// The same, telling a database that could not give the branch's settings (its failure was shown
// already) from an internet that is not there.
enum class NfeReach { Online, Offline, DatabaseFailed };
NfeReach NFEREACH();
// Online; otherwise false after the two-line internet message (none when the database failed).
bool nfeReachable();

// The first and last numbers of the current series' unsent invoices (status 1); nine blanks each
// when there is none.
std::pair<std::string, std::string> LOADNOSENDNFE();

// A random cNF of eight digits, never the number's own last eight digits nor a code the authority
// refuses (velq::nfe::cnfProblem).
std::string ZTRANDOMCNF(const std::string& number);
// The same from the numbers `draw` gives (each taken modulo 10^8), drawing again until one fits.
std::string ZTRANDOMCNF(const std::string& number, const std::function<std::uint64_t()>& draw);

// The invoice's approximate taxes (cents) shared among its items in proportion to each item's own
// share (shares), or to the item values when no item has a share; the parts add up to the total
// exactly, each item its whole cents and the cents left going to the largest remainders. Without
// either weight the first item takes the whole.
std::vector<std::int64_t> ZTREPARTETRIBUTOS(std::int64_t total, const std::vector<double>& shares,
                                           const std::vector<double>& values);

// Fills the sending, query and building steps of appSteps() and registers the batch window.
void installNfeSending();
