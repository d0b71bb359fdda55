#pragma once
// The banks boletos are made for, one entry per bank code: the check digit of the code, the default
// payment place, the remittance layout, the bank's rules for a title (its nosso número and check digit, its agency/code
// text, its portfolio text and the bar code's free field), and how its check digits come out of their sums (the
// modulo-11 weights and what each remainder gives, and the bank's own check digit). A bank's rules read the boleto's members
// and work on copies of them: the caller's members stay as given, but for those a rule says the
// boleto takes back (nossoNumeroBack).
#include <string>

#include "bank/boleto.h"

namespace velq::bank {

// What a bank's rules make of one title.
struct BankResult {
    // The title's bank fields as the bank fits them; they start as the boleto's members, the agency
    // pad 4 for every bank but 422.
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

// A bank's rules: fill r from the boleto b.
using BankRule = void (*)(const oBoleto& b, BankResult& r);

// The remittance file a bank takes: none, or a layout named by the bank that publishes it (CNAB 400
// or CNAB 240); a bank that reads another bank's layout names that one.
enum class RemittanceLayout {
    none,
    cnab400_001, cnab400_237, cnab400_341, cnab400_356, cnab400_399, cnab400_409, cnab400_422, cnab400_756,
    cnab240_104, cnab240_033,
};
inline bool isCnab240(RemittanceLayout l) { return l == RemittanceLayout::cnab240_104 || l == RemittanceLayout::cnab240_033; }

// The check digit of oBoleto::DC_MOD11 (outside the bar code) for the remainder, 0 to 10, of the weighted sum by 11.
using Mod11Digit = std::string (*)(int remainder);
// The usual one: 0 for a remainder of 0 or 1, 11 - remainder for any other.
std::string mod11Usual(int remainder);
// A bank's own check digit of a digit string (oBoleto::DC_MODESP): its own weights and remainder rule.
using OwnDigit = std::string (*)(const std::string& digits);

struct BankEntry {
    const char* code;
    const char* dv;       // check digit of the code; empty: outside the bank table (no HTML boletos)
    const char* local;    // default payment place; nullptr: the general text
    RemittanceLayout remittance;
    BankRule rule;        // nullptr: no nosso número and no free field
    Mod11Digit mod11;     // nullptr: mod11Usual
    // The modulo-11 weights: from the first digit 4, 3, 2, then the base down to 2 again; false: from the
    // last digit 2 up to the base, then 2 again.
    bool mod11FromLeft;
    OwnDigit ownDigit;    // nullptr: the bank has none, DC_MODESP gives "0"
};

// The entry of a bank code, or nullptr.
const BankEntry* findBank(const std::string& code);

// The bank's rules applied to the boleto's current members.
BankResult bankResult(const oBoleto& b);

}  // namespace velq::bank
