#pragma once
// The remittance layouts a bank's entry names: for each, the parts of its records that are its own,
// written by the layout's functions; oRemessa writes what every layout of its kind shares and
// calls them in order. A bank that reads another bank's layout names that one.
#include <string>
#include <vector>

#include "bank/record.h"
#include "platform/money.h"

class oBoleto;
class oRemessa;

namespace velq::bank {

struct BankEntry;
struct BankFields;

// What a record is written from: the batch, the title's boleto, its bank fields as the remittance
// writes them, the remittance bank's entry and the title's value to the cent (zero in a header).
struct RecordInput {
    const oRemessa& rem;
    oBoleto& b;
    const BankFields& k;
    const BankEntry& bank;
    velq::Cents valor;
};

// A part of a record: its fields from the position where the layout's own part starts.
using RecordPart = void (*)(Rec& r, const RecordInput& in);

// The title block of a CNAB 400 detail, positions 111-234: the same fields in every layout, but
// for these.
struct TitleBlock400 {
    char numDocFill = 0;                  // the document number at 111: 0 left-aligned; else right-aligned, so filled
    const char* bankAt140 = nullptr;      // nullptr: the bank's code
    const char* kindAt148 = nullptr;      // nullptr: the title's kind (EspecieTit)
    RecordPart interest = nullptr;        // 157-173; nullptr: the two instructions and the interest a day
    bool discountDateFilled = false;      // 174: the discount date filled with zeros on the right
    bool cpfSplit = false;                // 221: a CPF as its nine digits, "000" and its two check digits
};

struct Cnab400Layout {
    RecordPart header;                    // 27-394 of the header
    RecordPart wholeDetail = nullptr;     // a detail all the layout's own, 1-394: the three parts below unused
    RecordPart detailStart = nullptr;     // 1-110
    TitleBlock400 title = {};
    RecordPart payer = nullptr;           // 235-394
    // The records that follow a detail (237: the instructions beyond the detail's 60 characters).
    std::vector<std::string> (*after)(const RecordInput& in) = nullptr;
    // The trailer from 2; nullptr: the fill. With totals, every detail's value is summed for it.
    void (*trailer)(Rec& r, const oRemessa& rem) = nullptr;
    bool totalsInTrailer = false;
};

struct Cnab240Layout {
    RecordPart fileHeader;                // 9-240
    RecordPart batchHeader;               // 12-103
    RecordPart batchHeaderEnd;            // 200-240
    RecordPart segmentP;                  // 18-240
    const char* (*payerKind)(const oBoleto& b);   // segment Q at 18
    RecordPart segmentQEnd;               // 210-240
    void (*batchTrailer)(Rec& r, const oRemessa& rem);   // 24-240
    // The titles of this portfolio counted and summed as simple charging; nullptr: none.
    const char* simplePortfolio = nullptr;
};

extern const Cnab400Layout kCnab400_001, kCnab400_237, kCnab400_341, kCnab400_356, kCnab400_399, kCnab400_409,
    kCnab400_422, kCnab400_756;
extern const Cnab240Layout kCnab240_104, kCnab240_033;

}  // namespace velq::bank
