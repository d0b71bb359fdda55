#pragma once
// The receivables report "Relatorio de Contas a Receber": open titles or receipts of a period,
// for all customers or one, in one of six orders, with optional day totals.
#include <string>

#include "app/receivables/RECLAN01.h"
#include "platform/date.h"

struct ReceivablesReport {
    velq::Date from, to;
    std::string customer;     // a code of zeros (or empty): every customer
    bool received = false;    // false: open titles ("Não Recebidas"); true: receipts ("Recebidas")
    int order = 1;            // open: emission, due date, customer and emission, customer and due date;
                              // received: payment date, customer and payment date
    bool dayTotals = false;
};

// The query of the report's variant.
std::string receivablesReportSql(const ReceivablesReport& r);
// The report's text from the query's rows; nullopt when there is no row.
std::optional<ReportText> receivablesReportText(const ReceivablesReport& r);

// The window.
void RECREL11();
