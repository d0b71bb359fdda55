#pragma once
// The receivables report "Relatorio de Contas a Receber": open titles or receipts of a period,
// for all customers or one, in one of six orders, with optional day totals; and what the
// receivables windows print and write the same way as the report: amounts through a picture, SQL
// dates, the words of a title's status and the line-report text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/money.h"
#include "platform/value.h"

// ---- amounts ----

// Amounts of the receivables are velq::Cents from the entry field or column to the SQL text and in
// every sum (0,29 is 29 cents, never 28); the records the receivables hand between their parts keep
// them as the whole cents of Cents::units().

// The whole cents of an amount (Cents::of(amount).units()).
int64_t centsOf(double amount);
// The amount through a picture ("@E 9,999,999.99" ...); one too wide for it is printed whole, as
// wide as it needs (the rest of a line moves right), never as asterisks.
std::string centsText(velq::Cents amount, const std::string& picture);

// ---- SQL text ----

// A date as the SQL text 'yyyymmdd' (text literals: velq::sql::q of data/text.h).
std::string sqlDate(const velq::Date& date);

// ---- a title's status ----

// The words of a status (1 open, 2 partly received, 3 received).
std::string statusListWord(int status);     // "Não Recebidas" ...
std::string statusReportWord(int status);   // "Não Recebida" ...

// ---- line-report text ----

struct ReportLine {
    std::string text;
    bool condensed = true;
};
struct ReportText {
    std::string title;                       // of the report
    std::vector<ReportLine> headers;         // repeated on every page
    std::vector<int> headerAlign;            // 0 left, 1 centre, per header
    std::vector<ReportLine> lines;
};
// Prints the text on the simple line report, ended by its preview.
void printReportText(const ReportText& r);
// A report's text as its reads gave it: the text; none, when no row matched; or unread, when a read
// failed (the SQL layer told the user why): a report that could not read never says there is no
// data, and prints nothing.
struct ReportRead {
    std::optional<ReportText> text;
    bool unread = false;
    explicit operator bool() const { return text.has_value(); }
    const ReportText& operator*() const { return *text; }
    const ReportText* operator->() const { return &*text; }
};
// What a report's window says of a read without its text: that no row matched (message), or
// nothing when the read failed (the SQL layer said why). True when there is a text to print.
bool reportReadShown(const ReportRead& read, const std::string& message);

// ---- the report ----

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
// The report's text from the query's rows: none when there is no row, unread when the query failed.
ReportRead receivablesReportText(const ReceivablesReport& r);

// The window.
void RECREL11();
