#pragma once
// The invoice form's plain fields and its totals, each described once: the layout places them, the
// form reads its draft from them and fills them from one, the stored invoice loads into the draft
// and the save writes the draft by the same tables. The combos, the memos, the series and number
// have code of their own.
#include <cstddef>
#include <string>
#include <vector>

#include "app/invoice/FATLAN02.h"
#include "platform/date.h"
#include "ui/window.h"

struct NotaForm;   // the form's controls (FATLAN02.cpp)

// The draft's member a field holds: a text, a number or a date (none: the field's value is one of
// the totals, as the net weight is, and invoiceTotalFields() describes it).
struct InvoiceDraftMember {
    std::string InvoiceDraft::*text = nullptr;
    double InvoiceDraft::*number = nullptr;
    velq::Date InvoiceDraft::*date = nullptr;

    InvoiceDraftMember() = default;
    InvoiceDraftMember(std::string InvoiceDraft::*m) : text(m) {}
    InvoiceDraftMember(double InvoiceDraft::*m) : number(m) {}
    InvoiceDraftMember(velq::Date InvoiceDraft::*m) : date(m) {}
};

// One plain entry field of the form: its control, the arq044 column it loads from and is written
// to, the draft's member, its label (caption at y, labelX) and its entry (at y, x, with its picture
// and message) on a page of the folder. The entry is as wide as the column unless width says
// otherwise (a date, a number's shown width, a text shown narrower and scrolled by @S); a text
// always takes the column's width of blanks.
struct InvoiceField {
    Get NotaForm::*get;
    const char* column;
    InvoiceDraftMember member;
    double y, labelX;
    const char* caption;
    double x;
    const char* picture;
    const char* message;
    int page;
    double width = 0;
};

// The table the fields are described in, the order the layout creates them (pages 1, 3 and 4).
const std::vector<InvoiceField>& invoiceFields();
// The stored width of a field's column (arq044 in the schema).
size_t invoiceColumnWidth(const InvoiceField& field);
// The width of a field's entry.
double invoiceEntryWidth(const InvoiceField& field);

// The draft's number a total holds: one of the totals (InvoiceTotals), or one of the rates the
// draft keeps as loaded (the destination state's rate and the FCP's, never computed).
struct InvoiceTotalMember {
    double InvoiceTotals::*total = nullptr;
    double InvoiceDraft::*rate = nullptr;

    InvoiceTotalMember(double InvoiceTotals::*m) : total(m) {}
    InvoiceTotalMember(double InvoiceDraft::*m) : rate(m) {}
    double& of(InvoiceDraft& d) const { return total ? d.totals.*total : d.*rate; }
    double of(const InvoiceDraft& d) const { return total ? d.totals.*total : d.*rate; }
};

// One total of the form: its control, the arq044 column it loads from and is written to, the
// draft's number, and on page 5 its box, its caption (at y, captionX) and its entry (at y, x, width
// wide, with its picture and message). The form shows, reads and (but for the net weight, which the
// user types) disables them by this table; the stored invoice loads and the save writes them by it;
// the NF-e reads its totals by it; the checks of a typed total, of a cell's effect on the totals
// and of the save refuse a total by its bound. A new total is a row here, a member of InvoiceTotals
// and of the form, and its sum in TOTALIZE when the items make it.
struct InvoiceTotalField {
    Get NotaForm::*get;
    const char* column;
    InvoiceTotalMember member;
    int box;   // 1-based, in the order of page 5's boxes; 0: placed by the plain fields (page 4)
    double y, captionX;
    const char* caption;
    double x, width;
    const char* picture;
    const char* message;
    // its place in the header's write: page 5's totals by this order, then the freight mode, then
    // those of box 0 (the statement keeps the order of its columns)
    int stored;
    // the integer places of its NF-e element's type (13 for TDec_1302, 3 for the rates'
    // TDec_0302a04, 12 for the weight's TDec_1203), the total as a message names it, with its
    // article, and how it reads
    int nfePlaces;
    const char* what;
    velq::AmountUnit unit;
};

// The table the totals are described in, the order page 5 creates them.
const std::vector<InvoiceTotalField>& invoiceTotalFields();
// What a total may hold: never below zero, and at most the integer places of its NF-e element, of
// its column (arq044 in the schema) and of the exact sums, whichever are fewest.
velq::AmountBound invoiceTotalBound(const InvoiceTotalField& field);
// The refusals of the totals by their bounds, a line each (no line end) in the order of the table:
// the totals given, and the rates of the draft when one is given.
std::vector<std::string> invoiceTotalRefusals(const InvoiceTotals& totals, const InvoiceDraft* rates = nullptr);
