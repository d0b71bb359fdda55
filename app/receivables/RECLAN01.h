#pragma once
// Receivable titles ("duplicatas"): one row of arq047 per instalment of a sales invoice, its
// receipts in arq047b. This module keeps the status rule, the titles window (list, edit, delete,
// detail log, contact history) and what the other receivables modules share: the branch's SQL
// conditions. The amounts' picture text, SQL dates, the status words and the line-report text come
// from the receivables report, which the receivables stand above. The amounts of the records below
// are whole cents, velq::Cents::units().
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/reports/RECREL11.h"
#include "data/sql.h"
#include "platform/date.h"
#include "platform/value.h"

// ---- the branch's SQL conditions ----

// " AND " conditions of one title of the current branch, on the columns of the table alias given.
std::string titleKeyWhere(const std::string& series, const std::string& number, const std::string& instalment,
                          const std::string& alias = {});

// ---- what a title still owes ----

// What a title owes after a receipt: what it owed before (its value, or what is pending) less what
// was received net of its interest, less the discount granted; below zero when the receipt takes
// off more than was owed. The one rule of what is owed: the status rule takes it over the sums of
// a title's receipts; the receipt window proposes what leaves nothing owed (the owing with nothing
// received: what is pending, with the interest, less the discount) and refuses a receipt that leaves
// less than nothing, as the batch does again under the lock.
velq::Cents titleOwedAfter(velq::Cents owed, velq::Cents received, velq::Cents interest, velq::Cents discount);

// ---- the status rule ----

// Recomputes status and pending value of one title of the current branch from its receipts: the
// title locked, then the exact sums of its receipts (amounts, interest, discounts) read as they are
// now; pending is what it still owes (titleOwedAfter from its value), kept between 0 and the value;
// status 1 when nothing was received, 3 when nothing is owed, 2 else. A missing title, or one whose
// value is not above zero, is left alone. False only when a statement failed (it then fails the
// open transaction).
bool ZTATUALIZASTATUSDUPLICATA(const std::string& series, const std::string& number, const std::string& instalment);

// ---- the titles window ----

struct TitleSearch {
    velq::Date from, to;          // period on the due date
    int status = 1;               // 1 open or partly received, 2 partly, 3 received, 4 all
    int64_t valueFrom = 0, valueTo = 0;
    int order = 1;                // number, due date, last payment date, value, customer
    std::string expression;
    // The preset opening: every title of this invoice, whatever its due date or status.
    std::optional<std::pair<std::string, std::string>> invoice;   // series, number
};
std::string titleListSql(const TitleSearch& s);

// The stored title and the new values of the edit form.
struct TitleEdit {
    std::string series, number, instalment;
    velq::Date due;
    int64_t value = 0, discount = 0;
    std::string remark;
};
// Every problem of the form, in the order the user reads them (emission and invoice total of the
// stored title).
std::vector<std::string> titleEditProblems(const TitleEdit& e, const velq::Date& emission, int64_t invoiceTotal);
// Lines of the change log between the stored title and the edit (each ended by CR LF).
std::string titleChangeLines(const TitleEdit& stored, const TitleEdit& edited);
enum class TitleWrite { Written, Refused, Missing, Failed };
// Saves the edit in one transaction: the title is locked and must still be open (status 1) without
// a receipt, else Refused and nothing changes; the change log is appended under a dated rule.
TitleWrite saveTitleEdit(const TitleEdit& e, const velq::Date& today);
// Deletes a title without receipts in one transaction, testing for receipts on the locked row.
TitleWrite deleteTitle(const std::string& series, const std::string& number, const std::string& instalment);
// Whether the title has at least one receipt (unread when that could not be read).
ZtFound titleHasReceipts(const std::string& series, const std::string& number, const std::string& instalment);

// The grid row of a title as the window shows it.
struct TitleRow {
    int status = 1;
    std::string series, number, instalment, customer;   // customer: code + "-" + 40 characters of the name
    velq::Date due, emission;
    int64_t value = 0;
    std::string remark;
};
// The "Ver Log" text of a title (empty when it is not found and has neither receipts nor history);
// nullopt when it could not be read whole (nothing is shown of it).
std::optional<std::string> titleLogText(const TitleRow& row);
// The template of a new contact note and the history after a note ("" when the note is empty).
std::string contactTemplate(const velq::Date& today);
std::optional<std::string> historyWithNote(const std::string& stored, const std::string& typed, const velq::Date& today);
// Appends a note to the title's history in its own transaction; false when the title is missing or
// the write failed.
bool appendContactNote(const std::string& series, const std::string& number, const std::string& instalment,
                       const std::string& typed, const velq::Date& today);

// The window "Duplicatas a Receber"; both empty: the plain opening.
void RECLAN01(const std::string& series = {}, const std::string& number = {});
// Fills the receivables step and registers the receivables screens with the menu.
void installReceivables();
