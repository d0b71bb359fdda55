#pragma once
// The transmitted invoices of the branch (arq201) and what is done with them at the tax authority:
// the receipt query, DANFE and e-mail (mode 1), the cancellation (mode 2) and the correction letter
// with its print (mode 3). Also the checks the event screens share (FATLAN18, FATLAN22).
//
// An event's outcome is recorded only when the authority registered it (135, 136, 155): a
// cancellation writes its own protocol into c201pcan_ and keeps the authorisation's in c201prot_;
// a correction letter is one arq202c row, numbered 1 to 20 per key. Each event is on file before it
// leaves (lib/nfe/nfe_journal.h), its invoice claimed by this workstation; one without its outcome
// stored, or refused as a duplicate (573), is settled with the events the protocol query lists.
// A cancellation is recorded with the invoice's titles locked and its receipts looked at again.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"

namespace fatlan16 {

// One transmitted invoice as the list shows it.
struct SentInvoice {
    bool authorised = false, cancelled = false;
    std::string series, number, emission, customer, total, received, receipt, protocol, key, message;
    int corrections = 0;   // the highest correction number of the key (0: none)
};

// The branch's transmitted invoices emitted between the dates, by number descending; ok false when
// the table could not be read (after the message).
std::vector<SentInvoice> SEARCH(const velq::Date& from, const velq::Date& to, bool& ok);

// ---- cancellation ----

struct CancelEntry {
    std::string series, number, key, protocol;
};
// The marked invoices that may be cancelled: empty with stop true when one has no protocol (nothing
// is sent then); those refused by ZTNOTAPODESERCANCELADA are left out after its message.
std::vector<CancelEntry> CANCELLABLE(const std::vector<SentInvoice>& marked, bool& stop);
// The reason's check: false after the message when it is shorter than 15 characters (trimmed).
bool REASONOK(const std::string& reason);
// Requests the cancellations and records every registered one; the log, one line per invoice.
std::string CANCELINVOICES(const std::vector<CancelEntry>& entries, const std::string& reason);

// ---- correction letter ----

// Registered corrections of a key in the branch; nullopt when they could not be counted.
std::optional<int> CORRECTIONCOUNT(const std::string& key);
// The text as it is sent: accents replaced, each line break one blank between the words it parted,
// trimmed.
std::string CORRECTIONTEXT(const std::string& typed);
// Sends the correction letter of the invoice and records it when registered; shows the outcome.
// False when it was refused before sending or not registered.
bool SENDCORRECTION(const std::string& series, const std::string& number, const std::string& key,
                    const std::string& typed);
// The lines of the print of the key's latest correction; empty after the message when the record
// or its answer file is missing.
std::vector<std::string> CORRECTIONLINES(const std::string& series, const std::string& number,
                                         const std::string& customer, const std::string& key);
// Prints those lines on the line report "Carta de Correção"; false when there was nothing to print.
bool PRINTCORRECTION(const std::string& series, const std::string& number, const std::string& customer,
                     const std::string& key);

}  // namespace fatlan16

// ---- what the event screens share ----

// The branch's settings row exists; otherwise the message (three lines, or two when twoLines) and false.
bool nfeSettingsPresent(bool twoLines = false);
// The tax authority's service host resolves (ISINTERNET); otherwise the two-line internet message
// and false, or false alone when the database failed to give the branch's settings (its own message
// was shown).
bool nfeOnline();
// A number without its leading zeros ("000000015" -> "15").
std::string withoutLeadingZeros(const std::string& number);
// The issuer's CNPJ as 14 digits.
std::string issuerCnpj();

// The window of the transmitted invoices: mode 1 query, DANFE and e-mail; 2 cancellation;
// 3 correction letter.
void FATLAN16(int mode = 1);
