#pragma once
// The banks boletos are made for, one entry per bank code holding all of a bank that differs from
// another: the check digit of the code, the default payment place, the bank's rules for a title
// (its nosso número and check digit, its agency/code text, its portfolio text and the bar code's
// free field), how its check digits come out of their sums (the modulo-11 weights and what each
// remainder gives, and the bank's own check digit), the slip's other particulars (kind, registered
// titles, instructions), the remittance layout it takes and where its return file keeps what the
// reader takes. Adding a bank is adding its entry (and its own functions, or a layout of its own).
// A bank's rules read the boleto's members and work on copies of them: the caller's members stay as
// given, but for those a rule says the boleto takes back (nossoNumeroBack).
#include <span>
#include <string>

#include "bank/boleto.h"
#include "bank/return_layout.h"

namespace velq::bank {

// What a bank's rules make of one title.
struct BankResult {
    // The title's bank fields as the bank fits them; they start as the boleto's members, the agency
    // padded to 4 digits unless the bank's entry says otherwise (agencyPadded).
    BankFields fields;
    // The nosso número's check digit and the portfolio type (341, 739); they start as the members
    // stand, for the banks that work out neither.
    std::string dgnn, tpCarteira;
    std::string nossoNumero;    // as shown
    std::string agCC;           // agency/beneficiary text; empty: the usual agency/account text
    std::string carteira;       // portfolio text; starts as the portfolio given
    std::string campoLivre;     // the bar code's free field; empty: the bank has none for the title
    std::string cvt;            // transaction text (409)
    std::string fieldCause;     // why a part of the free field does not fit
    // The boleto's cNossoNumero becomes fields.nossoNumero (237: the agency and the sequence, the
    // eleven digits the bank knows the title by).
    bool nossoNumeroBack = false;
};

struct Cnab400Layout;
struct Cnab240Layout;

// A bank's rules: fill r from the boleto b.
using BankRule = void (*)(const oBoleto& b, BankResult& r);

// The check digit of oBoleto::DC_MOD11 (outside the bar code) for the remainder, 0 to 10, of the weighted sum by 11.
using Mod11Digit = std::string (*)(int remainder);
// The usual one: 0 for a remainder of 0 or 1, 11 - remainder for any other.
std::string mod11Usual(int remainder);
// A bank's own check digit of a digit string (oBoleto::DC_MODESP): its own weights and remainder rule.
using OwnDigit = std::string (*)(const std::string& digits);
// Whether a title of a boleto whose remittance is on is registered at the bank.
using Registered = bool (*)(const oBoleto& b);

// All that is a bank's own: its slip, its remittance layout and its return file. What an entry
// leaves out is the usual.
struct BankEntry {
    const char* code;
    const char* dv = "";          // check digit of the code; empty: outside the bank table (no HTML boletos)
    const char* local = nullptr;  // default payment place; nullptr: the general text

    // ---- the slip ----
    BankRule rule = nullptr;      // nullptr: no nosso número and no free field
    Mod11Digit mod11 = nullptr;   // nullptr: mod11Usual
    // The modulo-11 weights: from the first digit 4, 3, 2, then the base down to 2 again; false: from the
    // last digit 2 up to the base, then 2 again.
    bool mod11FromLeft = false;
    OwnDigit ownDigit = nullptr;  // nullptr: the bank has none, DC_MODESP gives "0"
    bool agencyPadded = true;     // the agency the rule starts from padded to 4 digits; false: as given
    bool nameNoBreak = false;     // the bank's name ends in the no-break marker
    const char* kind = nullptr;   // the title's kind (EspecieTit) a boleto starts with; nullptr: "01"
    Registered registered = nullptr;  // nullptr: every title with a remittance is registered
    // Lines the bank adds to the computed instructions (each starts with a line break).
    const char* instructions = "";
    // The protest note among the instructions of dated interest and fine (lMensagemDataJuros).
    bool datedProtestNote = true;

    // ---- the remittance: none, or the one layout the bank takes (CNAB 400 or CNAB 240) ----
    const Cnab400Layout* cnab400 = nullptr;
    const Cnab240Layout* cnab240 = nullptr;
    // The title's id in the 237 layout: the agency and seven digits of the nosso número; false: its eleven.
    bool titleIdWithAgency = false;

    // ---- the return ----
    Return400 return400 = {};
    SegmentT segmentT = {};
};

// The entry of a bank code, or nullptr.
const BankEntry* findBank(const std::string& code);
// Every entry of the bank table, in its order.
std::span<const BankEntry> bankEntries();

// The bank's rules applied to the boleto's current members.
BankResult bankResult(const oBoleto& b);

}  // namespace velq::bank
