#pragma once
// A new invoice of the current branch as the entry form leaves it before "Gravar": the products
// given as {code, quantity, unit price}, each row's taxes and the totals computed from the rows on
// file (refused: the products whose taxes could not be computed). Shared by the invoice tests,
// their second process and the save benchmark.
#include <string>
#include <tuple>
#include <vector>

#include "app/invoice/FATLAN02.h"

namespace velq::test {

using InvoiceLine = std::tuple<std::string, double, double>;

inline InvoiceDraft invoiceDraftOf(const std::string& customer, const std::string& cfop, const std::string& condition,
                                   const std::vector<InvoiceLine>& lines, int purpose = 1,
                                   std::vector<std::string>* refused = nullptr) {
    InvoiceDraft d = invoiceNewDraft("10:20:30");
    d.c044clie_ = customer;
    d.c044cfop_ = cfop;
    d.c044cond_ = condition;
    d.c044fina_ = purpose;
    if (purpose != 1) d.c044nfrefe_ = std::string(44, '3');   // the invoice it refers to
    d.items.clear();
    InvoiceTaxDatabase data;
    InvoiceTaxHeader h;
    h.c044fina_ = purpose;
    h.c044cfop_ = cfop;
    h.c044clie_ = customer;
    for (const auto& [code, quantity, price] : lines) {
        InvoiceItem item = blankInvoiceItem(invoiceNextItemNumber(d.items));
        item.c045prod_ = code;
        item.c045quan_ = quantity;
        item.c045unit_ = price;
        if (!ATCOLIMPS(item, h, data) && refused) refused->push_back(code);
        d.items.push_back(item);
    }
    d.totals = TOTALIZE(d.items, h, data, d.c044memo_);
    return d;
}

}  // namespace velq::test
