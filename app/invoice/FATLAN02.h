#pragma once
// Outgoing invoices of the current branch: the list window FATLAN02 (arq044 with its customers),
// the five-page entry form with its 36-cell item grid, and the save that numbers the invoice,
// writes its header (arq044), items (arq045) and receivables (arq047) in one transaction, and the
// clone of an authorised invoice. The item taxes and totals are those of app/invoice/FATLAN02TAX.h.
//
// The list, the checks and the writers below work without a window on the current branch
// (oSistema->cFilial_); the screens call them. Every text a user typed is escaped where it meets SQL.
#include <functional>
#include <string>
#include <vector>

#include "app/invoice/FATLAN02TAX.h"
#include "app/registers/GRIDCOLUMN.h"
#include "data/records.h"
#include "data/sql.h"
#include "platform/date.h"
#include "platform/money.h"
#include "platform/value.h"

// The list window "Notas Fiscais"; returns when it closes.
void FATLAN02();

// ---- the list ----

// Status texts by c044stat_ (1 "Não Enviada" ... 4 "Cancelada"); anything else gives empty text.
std::string invoiceStatusText(int status);

struct InvoiceListFilter {
    velq::Date from, to;
    int situation = 5;          // 1..4 the status with that value, 5 "Todas"
    std::string expression;     // as typed; matched inside the number or the customer name
};

// The refusal of a pair of filter dates: the message and the field that takes the focus
// (1 the start date, 2 the end date); an empty message when the dates can be used.
struct InvoiceDateCheck {
    std::string message;
    int focus = 0;
};
InvoiceDateCheck invoiceListDateCheck(const velq::Date& from, const velq::Date& to);

// A column of the list, described once: its title, width and picture on the grid, the columns the
// SELECT reads for it (of arq044, or of arq040 for the customer's name), how its cell is made from
// what they read (in the order of reads) and its cell on the blank row of an empty list.
// The list's seven columns: status, series, number, "code-name", emission dd/mm/yyyy, status text,
// total. The blank row: status 1, blank texts, total 0.
const GridColumns& invoiceListColumns();

// The list's query: the branch's invoices with their customers (outer join: an invoice whose
// customer is gone still shows), emission between the dates, by number descending.
std::string invoiceListSql(const InvoiceListFilter& filter);
// One list row, a cell a column; the blank row of an empty list.
velq::Value invoiceListRow(const ZtSqlData& data);
velq::Value invoiceListBlankRow();

// ---- the form's lists and rules ----

const std::vector<std::string>& invoicePaymentForms();      // c044form_, 15 entries
const std::vector<std::string>& invoicePaymentIndicators(); // c044indp_
const std::vector<std::string>& invoicePurposes();          // c044fina_ 1..4
const std::vector<std::string>& invoiceReferenceTypes();    // c044tprefe_ 1..4
// The document models offered for a reference type (type 1: none).
std::vector<std::string> invoiceReferenceModels(int type);
// The 1-based entry whose first n characters equal the code (trimmed); fallback when none does.
int invoiceListItem(const std::vector<std::string>& items, const std::string& code, size_t n, int fallback);

// Which referenced-document fields a reference type enables.
struct ReferenceFields {
    bool key = false, uf = false, model = false, yearMonth = false, cnpj = false, cpf = false;
    bool series = false, number = false, ie = false, ecfOrder = false, counter = false;
    friend bool operator==(const ReferenceFields&, const ReferenceFields&) = default;
};
ReferenceFields invoiceReferenceFields(int type);

// The CFOP first-digit rule of the form for the operation (1 Saida, 2 Entrada): false when the
// mask does not suit a customer inside (sameState) or outside the issuer's state.
bool invoiceCfopSuits(const std::string& mask, bool sameState, int operation);
// The header CFOP into every row whose item CFOP is non-zero and differs; empty item CFOPs stay.
void invoiceApplyHeaderCfop(std::vector<InvoiceItem>& rows, const std::string& cfop);
// The number of a new row: the highest item number of the grid + 1, three digits ("001" for none).
std::string invoiceNextItemNumber(const std::vector<InvoiceItem>& rows);
// The first row that stops the grid from being left (End or Tab): 0 when every row is complete,
// with the message of the refusal and the cell for the cursor.
struct ItemStop {
    int row = 0, cell = 0;
    std::string message;
};
ItemStop invoiceEndItemsCheck(const std::vector<InvoiceItem>& rows);
// Whether a new row may be appended after the last: an empty message when it may.
ItemStop invoiceAddItemCheck(const std::vector<InvoiceItem>& rows, int finalidade);

// ---- the invoice as typed ----

// Every field of the form, as typed, and the grid's rows.
struct InvoiceDraft {
    std::string c044seri_, c044nume_;         // number blank for a new invoice
    int c044flag_ = 1, c044fina_ = 1;
    std::string c044clie_, c044cfop_;
    velq::Date c044emis_, c044said_;
    std::string c044hora_;
    std::string c044indp_ = "1", c044form_ = "15", c044cond_;
    std::string c044obsit_;
    int c044tprefe_ = 1;
    std::string c044morefe_, c044nfrefe_, c044ufrefe_, c044amrefe_, c044cnrefe_, c044ierefe_, c044serefe_,
        c044nurefe_, c044cprefe_, c044orrefe_, c044corefe_;
    std::string c044tran_;
    double c044volq_ = 0;
    std::string c044plac_, c044rntc_, c044vole_, c044marc_;
    double c044pesb_ = 0;
    std::string c044ufemb_, c044lemb_;
    int c044fret_ = 2;
    std::string c044memo_;
    InvoiceTotals totals;                     // page 5 as shown (c044pesl_ is the net weight)
    double c044pides_ = 0, c044pfcp_ = 0;
    std::vector<InvoiceItem> items;
};

// A new invoice as the form starts it: series cSerieNF_, dates dDataSys_, the time given.
InvoiceDraft invoiceNewDraft(const std::string& time);
// The stored invoice (header and items by item number); false when it is not on file.
bool invoiceLoadDraft(const std::string& series, const std::string& number, InvoiceDraft& draft);
// The stored status (c044stat_), 0 when the invoice is not on file.
int invoiceStoredStatus(const std::string& series, const std::string& number);

// ---- checks of the save ----

// The CFOP check: the refusal, empty when the CFOP suits the customer's state and the operation.
std::string invoiceCfopCheck(const InvoiceDraft& d);
// The header, customer, carrier and referenced-document lines (each ending in CR LF), in order.
std::vector<std::string> invoiceHeaderProblems(const InvoiceDraft& d);
// The item lines; row and cell place the cursor (0: none).
struct ItemProblems {
    std::vector<std::string> lines;
    int row = 0, cell = 0;
};
ItemProblems invoiceItemProblems(const InvoiceDraft& d);

// ---- writers ----

// True when a receipt of the invoice exists (arq047b).
bool EXISTEBAIXA(const std::string& series, const std::string& number);
// The invoice's receivables from the payment condition, one title a part of invoiceInstalmentCents
// above zero; true when the receivables window is to be opened afterwards. A condition that
// generates none, and a plan that cannot be numbered (more than 99 instalments), leave no
// receivables of the invoice unless a receipt exists, which freezes them.
// Runs inside the caller's transaction; a plan over 99 instalments fails it.
bool GERARCONTAS(const std::string& series, const std::string& number, const std::string& customer,
                 const velq::Date& emission, double total, double ipi, const std::string& condition);
// The instalments of an invoice in whole cents, a part a plan row in order: the total less the IPI
// parted by largest remainders in the plan's percentages (what they lack of 100 % counted with the
// first; more than 100 % parts the whole in their proportions), the IPI added to the first. The parts
// add up to the total exactly, none below zero; a part of 0 (a total too small for its plan) makes
// no instalment, so such an invoice has fewer.
std::vector<int64_t> invoiceInstalmentCents(velq::Cents total, velq::Cents ipi, const std::vector<double>& percents);

// The outcome of a save or a clone.
struct InvoiceSaveResult {
    bool saved = false;
    bool openReceivables = false;   // the receivables step asks for the receivables window
    std::string number;             // the invoice's number (the new one of a clone)
};

// The save of the form, with its checks and messages (the screen shows the number afterwards).
// A new invoice is numbered inside the transaction; after a failure nothing is written, the
// draft's number goes back to blank and handle is a fresh one, so a retry inserts again.
// The header totals stored (by the save and the clone) are computed from the items stored; of
// draft.totals only what the user may type is taken: the net weight, and for an "Entrada"
// (c044flag_ 2) the invoice total, the ICMS base and the ICMS.
InvoiceSaveResult INVOICESAVE(InvoiceDraft& draft, DbfRecord& handle);
// The clone of an authorised invoice: its contents as a new invoice dated dDataSys_.
InvoiceSaveResult INVOICECLONE(const InvoiceDraft& draft, const std::string& time);
// The record handle of an invoice by series and number (a blank number matches no row).
DbfRecord invoiceRecord(const std::string& series, const std::string& number);

// Messages shared by the form and the save.
extern const char* const kInvoiceSentMessage;        // status 2: waiting for the authority's answer
extern const char* const kInvoiceAuthorisedMessage;  // authorised: cannot be changed
