#pragma once
// The invoice form's plain fields, each described once: the layout places them, the form reads its
// draft from them and fills them from one, the stored invoice loads into the draft and the save
// writes the draft by the same table. The combos, the memos, the series and number, and the totals
// of page 5 have code of their own.
#include <cstddef>
#include <string>
#include <vector>

#include "app/invoice/FATLAN02.h"
#include "platform/date.h"
#include "ui/window.h"

struct NotaForm;   // the form's controls (FATLAN02.cpp)

// The draft's member a field holds: a text, a number or a date (none: the field's value is the
// page-5 totals' own, as the net weight is).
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
