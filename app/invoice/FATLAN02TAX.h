#pragma once
// The arithmetic of the invoice form's item grid: one item row's taxes (ATCOLIMPS), the invoice
// totals and the Simples Nacional credit remark (TOTALIZE), re-basing the grid after "Frete por
// Conta" changed (RECALCULABASEICMSGRID), the ICMS-rate cell of complementary and adjustment
// invoices (CALCULAICMS) and the approximate tax burden written at save time.
//
// Everything here works on plain values: a row, the form's header inputs and a source of the rows
// the steps read (product, operation nature, customer, state, NCM). InvoiceTaxDatabase reads them
// from the current branch; tests hand in their own source, so no window or database is needed.
//
// Money rule: every computed cell is rounded (velq::ROUND, half away from zero) to its stored
// column's decimals at the moment it is computed, and every later step uses the rounded value.
// Products and percentages are worked out exactly on the decimal values (velq::ROUNDPRODUCT,
// velq::ROUNDPERCENT), so a half cent is a half cent whatever the binary fractions make of it.
// The totals are sums of the rounded cells, so each header total equals the sum of its items'
// stored column to the cent, as the NF-e totals must.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bounds.h"
#include "nfe/icms_groups.h"
#include "platform/value.h"

// ---- the item row ----

// One row of the item grid, cell by cell (cell numbers of the grid in the comments); the members
// carry the names of the item columns of arq045 they are stored in. Numbers hold what the cell
// shows, already rounded to the column's decimals.
struct InvoiceItem {
    std::string c045prod_ = "      ";   //  1 product code, C6
    std::string cDescricao;              //  2 product description + " - " + sales unit (not stored)
    double c045quan_ = 0;                //  3 quantity, N18,3
    double c045unit_ = 0;                //  4 unit price, N18,4
    double c045tota_ = 0;                //  5 quantity x unit price, N18,2
    std::string c045item_ = "   ";       //  6 item number, three digits ("001")
    std::string c045clas_ = "      ";   //  7 NCM class code, C6
    std::string c045cfop_ = "      ";   //  8 item operation-nature code, C6
    std::string c045orig_ = " ";         //  9 origin, C1
    std::string c045csticms_ = "  ";     // 10 ICMS CST, C2
    std::string c045cstipi_ = "  ";      // 11 IPI CST, C2
    std::string c045cstpis_ = "  ";      // 12 PIS CST, C2
    std::string c045cstcof_ = "  ";      // 13 COFINS CST, C2
    double c045bicms_ = 0;               // 14 ICMS base, N18,2
    double c045picms_ = 0;               // 15 ICMS rate, N6,2
    double c045vicms_ = 0;               // 16 ICMS value, N18,2
    double c045pipi_ = 0;                // 17 IPI rate, N6,2
    double c045vipi_ = 0;                // 18 IPI value, N18,2
    double c045ppis_ = 0;                // 19 PIS rate, N6,2
    double c045vpis_ = 0;                // 20 PIS value, N18,2
    double c045pcof_ = 0;                // 21 COFINS rate, N6,2
    double c045vcof_ = 0;                // 22 COFINS value, N18,2
    double c045bicmsst_ = 0;             // 23 ST base, N18,2
    double c045picmsst_ = 0;             // 24 ST rate, N6,2
    double c045vicmsst_ = 0;             // 25 ST value, N18,3 (computed values have 2 decimals)
    double c045vout_ = 0;                // 26 other expenses, N18,2
    std::string c045xped_ = std::string(15, ' ');  // 27 customer's purchase order, C15
    std::string c045nItemPed_ = "      ";          // 28 item of that order, C6
    double c045vdes_ = 0;                // 29 discount, N18,2
    double c045bides_ = 0;               // 30 destination-state ICMS base, N18,2
    double c045pides_ = 0;               // 31 destination-state internal rate, N6,2
    double c045pfcp_ = 0;                // 32 FCP rate, N6,2
    double c045vidif_ = 0;               // 33 destination-state ICMS share, N18,2
    double c045vfcpt_ = 0;               // 34 FCP value, N18,2
    double c045fret_ = 0;                // 35 item freight, N18,2
    double c045segu_ = 0;                // 36 item insurance, N18,2

    friend bool operator==(const InvoiceItem&, const InvoiceItem&) = default;
};

// The row's gross: quantity x unit price to the cent, worked out exactly on the decimal values, as
// the total cell shows it, the save stores it and the NF-e's check recomputes it.
double invoiceItemGross(const InvoiceItem& item);

// What would make an item store an amount the NF-e cannot carry: an amount cell below zero or wider
// than its bound (invoiceItemBound), the row's total (quantity x unit price) among them, or a
// discount above the item's gross (the ICMS base, the taxes and the invoice total would go below
// zero). The message names the item by its row on the grid (1-based) and the amount; cell is the
// grid cell it concerns; an empty message and cell 0 when the amounts hold. With a typed cell, only
// a problem that cell bears on (the quantity and the unit price bear on the total and on the
// discount's limit); without, the first of the row.
struct ItemAmountProblem {
    int cell = 0;
    std::string message;
};
ItemAmountProblem invoiceItemAmountProblem(const InvoiceItem& item, int row, int typedCell = 0);
// Every such problem of the row, in the order of its cells, the discount's limit last (Gravar's check).
std::vector<ItemAmountProblem> invoiceItemAmountProblems(const InvoiceItem& item, int row);

// A blank grid row: description 46 blanks, numbers 0, the other texts blanks of their width,
// numbered with the given three-digit item number.
InvoiceItem blankInvoiceItem(const std::string& itemNumber = "001");

// The grid's 36 cells, in cell order, as the grid and the item writer use them (the grid takes its
// titles, pictures and widths from here, the checks at the cell and at Gravar the bounds).
struct InvoiceItemCell {
    int cell;                 // 1 ... 36
    const char* title;        // column title of the grid
    const char* picture;      // display picture (an amount wider than it is shown whole); empty: shown as is
    bool editable;            // the user may edit the cell
    const char* column;       // stored arq045 column; empty for the description
    int decimals;             // decimals of a number cell; -1 for a text cell
    int width;                // column width on the grid, pixels
    // A number cell: the integer places of the NF-e's type of its element (13 for TDec_1302, 11 for
    // the quantity's TDec_1104v and the unit price's TDec_1110v, 3 for the rates' TDec_0302a04), the
    // amount as a refusal names it, with its article ("O desconto"), and how it reads.
    int nfePlaces = 0;
    const char* what = "";
    velq::AmountUnit unit = velq::AmountUnit::Money;
};
const std::vector<InvoiceItemCell>& invoiceItemCells();
// What a number cell may hold: never below zero, and at most the integer places of its NF-e type,
// of its column (arq045 in the schema) and of the exact sums, whichever are fewest.
velq::AmountBound invoiceItemBound(const InvoiceItemCell& cell);
// The picture a cell is typed in: an amount takes a place more than its bound holds (so that one
// typed beyond it is refused with its message, never cut by the picture), at the decimals of its
// display picture; the other cells type in the picture they show.
std::string invoiceItemEntryPicture(const InvoiceItemCell& cell);

// A row as the grid's 36 cells (0-based array: cell n at index n - 1) and back. Text cells are
// texts, number cells numbers; a missing or mistyped cell reads as blank or 0.
velq::Value invoiceItemToCells(const InvoiceItem& item);
InvoiceItem invoiceItemFromCells(const velq::Value& cells);

// ---- the inputs ----

// The NF-e's purposes of issue, as c044fina_ stores them (and the form's combo numbers them).
enum class InvoicePurpose { Normal = 1, Complementary = 2, Adjustment = 3, Return = 4 };
inline InvoicePurpose invoicePurpose(int c044fina) { return static_cast<InvoicePurpose>(c044fina); }
// A complementary or an adjustment invoice keeps the tax cells the user typed (and has one item).
inline bool keepsTypedTaxes(InvoicePurpose purpose) {
    return purpose == InvoicePurpose::Complementary || purpose == InvoicePurpose::Adjustment;
}

// The form's header as the tax steps read it.
struct InvoiceTaxHeader {
    int c044flag_ = 1;         // operation: 1 "Saida", 2 "Entrada"
    int c044fina_ = 1;         // finalidade: 1 normal, 2 complementary, 3 adjustment, 4 return
    int c044fret_ = 2;         // "Frete por Conta": 1 issuer ("Emitente"), 2 recipient
    std::string c044cfop_;     // header operation-nature code
    std::string c044clie_;     // header customer code
    bool lSimples = false;     // the branch's NF-e settings declare the Simples Nacional regime

    bool freightByIssuer() const { return c044fret_ == 1; }
    InvoicePurpose purpose() const { return invoicePurpose(c044fina_); }
};

// The product columns the steps read (arq030); flags are true for "S".
struct TaxProduct {
    std::string c030desc_, c030uvend_, c030clas_, c030orig_;
    std::string c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_;
    bool c030ticmfix_ = false;  // fixed ICMS rate by special law ...
    double c030picmfix_ = 0;    // ... and that rate
    bool c030ricm_ = false;     // the product has an ICMS reduction ...
    double c030icms_ = 0;       // ... of this percentage ...
    int c030calc_ = 0;          // ... on the rate (0) or on the base (1)
    bool c030subs_ = false;     // subject to ICMS-ST ...
    double c030mva_ = 0;        // ... with this added-value margin, percent
    double c030ipi_ = 0;        // IPI rate
    double c030peso_ = 0;       // net weight per unit
};

// The operation nature's flags (arq071); true for "S".
struct TaxOperation {
    bool c071trib_ = false;    // carries ICMS
    bool c071tipi_ = false;    // carries IPI
    bool c071tpco_ = false;    // carries PIS/COFINS
    bool c071pcicm_ = false;   // allows the Simples Nacional ICMS credit remark
};

// The customer columns the steps read (arq040).
struct TaxCustomer {
    bool c040ricm_ = false;    // special ICMS benefit
    std::string c040esta_;     // state
    int c040obje_ = 0;         // 1 own use or consumption (a final consumer), 2 resale or industrialisation
};

// A state's rates (arq128).
struct TaxState {
    double c128icms_ = 0;      // rate for interstate operations
    double c128icmi_ = 0;      // internal rate
};

// An NCM class's approximate tax rates (arq036), percent.
struct TaxNcm {
    double c036alna_ = 0;      // federal, national goods
    double c036alim_ = 0;      // federal, imported goods
    double c036ales_ = 0;      // state
    double c036almu_ = 0;      // municipal
};

// Where the steps read their rows. Empty optionals mean "no such row".
class InvoiceTaxData {
public:
    virtual ~InvoiceTaxData() = default;
    virtual std::optional<TaxProduct> product(const std::string& code) = 0;
    virtual std::optional<TaxOperation> operation(const std::string& cfop) = 0;
    virtual std::optional<TaxCustomer> customer(const std::string& code) = 0;
    virtual std::optional<TaxState> state(const std::string& uf) = 0;
    virtual std::optional<TaxNcm> ncm(const std::string& classCode) = 0;
    // The issuer's state (c000esta_ of the branch's company row).
    virtual std::string issuerState() = 0;
    // The Simples Nacional credit rate (ZTBUSCAALIQUOTACREDITOICMSSIMPLES).
    virtual double simplesCreditRate() = 0;
    // The CSOSN of an invoice under the nature, under the Simples Nacional: the nature's, else the
    // branch's NF-e settings' (velq::nfe::invoiceCsosn); none by default.
    virtual std::string csosn(const std::string& /*cfop*/) { return {}; }
    // Net weight per unit (c030peso_) of each product on file among the codes; by default one
    // product() a code.
    virtual std::map<std::string, double> productWeights(const std::vector<std::string>& codes);
};

// The rows of the current branch (oSistema->cFilial_) on the run's connection, read afresh on
// every call. Codes are escaped where they meet SQL.
class InvoiceTaxDatabase : public InvoiceTaxData {
public:
    std::optional<TaxProduct> product(const std::string& code) override;
    std::optional<TaxOperation> operation(const std::string& cfop) override;
    std::optional<TaxCustomer> customer(const std::string& code) override;
    std::optional<TaxState> state(const std::string& uf) override;
    std::optional<TaxNcm> ncm(const std::string& classCode) override;
    std::string issuerState() override;
    double simplesCreditRate() override;
    std::string csosn(const std::string& cfop) override;
    // All in one query.
    std::map<std::string, double> productWeights(const std::vector<std::string>& codes) override;
};

// True when the branch's NF-e settings (c200creg_ of arq200) declare the Simples Nacional regime.
bool branchIsSimplesNacional();

// ---- the steps ----

// Recomputes one row from its product, the header's operation nature and customer and the
// customer's state. False, with the row unchanged, when the product code is 0, when quantity x
// unit price is 0 or when the product is missing. A purpose that keeps the typed taxes
// (complementary, adjustment) refreshes only the descriptive cells (description, class, CFOP,
// origin, CSTs) and keeps every tax cell as typed. The ST value is never negative. The row keeps
// the own ICMS (base, rate, value) only where the item's ICMS group carries it (nfe/icms_groups.h:
// not under CST 30, 40, 41, 50 or 60, nor under the Simples Nacional but for CSOSN 900).
bool ATCOLIMPS(InvoiceItem& row, const InvoiceTaxHeader& header, InvoiceTaxData& data);

// The reduction of the ICMS base, in percent, that the row taxes apply to an item of the product
// under the header and that the item's group declares (pRedBC): 0 where the group declares none,
// where the operation carries no ICMS and where no reduction applies.
double icmsBaseReduction(const std::string& productCode, const InvoiceTaxHeader& header,
                         const velq::nfe::IcmsGroup* group, InvoiceTaxData& data);

// After "Frete por Conta" changed: every row recomputed by ATCOLIMPS with the new choice (so
// reductions, CST 60 and the operation's flags still hold, and ST follows the new base). The
// caller recomputes the totals afterwards.
void RECALCULABASEICMSGRID(std::vector<InvoiceItem>& grid, const InvoiceTaxHeader& header, InvoiceTaxData& data);

// The invoice as its items' ICMS groups see it, for the save's check of the rows.
struct InvoiceIcmsContext {
    bool simples = false;              // the branch is of the Simples Nacional
    std::string csosn;                 // the invoice's CSOSN there (velq::nfe::invoiceCsosn)
    bool interstate = false;           // a sale to another state (the nature's CFOP 2... or 6...)
    bool toConsumerElsewhere = false;  // ... to a final consumer who is no contributor: the destination's ICMS
    bool typedTaxes = false;           // a purpose that keeps the typed taxes (keepsTypedTaxes)
};
// What the rows hold that their ICMS groups cannot write, a line each (ending in CR LF) naming the
// item and what to change: a CST or CSOSN of no group, an own ICMS, a substitution or an FCP the
// group does not carry, the destination state's ICMS of a sale that carries none. Row (1-based) and
// grid cell of each line, for the cursor.
struct IcmsRowProblem {
    int row = 0, cell = 0;
    std::string message;
};
std::vector<IcmsRowProblem> invoiceIcmsProblems(const std::vector<InvoiceItem>& rows, const InvoiceIcmsContext& c);

// The ICMS-rate cell's validation: for a purpose that keeps the typed taxes the typed rate goes
// into the rate cell and the value cell becomes base x rate / 100 (rounded to 2 decimals). Always
// accepts.
bool CALCULAICMS(InvoiceItem& row, double typedRate, int finalidade);

// The page-5 totals, each the sum of the rounded cells of every row (c044pides_ and c044pfcp_
// are not computed: the form keeps their loaded values). Their columns, fields and places on the
// form are those of invoiceTotalFields() (app/invoice/FATLAN02FIELDS.h).
struct InvoiceTotals {
    double c044totp_ = 0;     // products, sum of c045tota_
    double c044bicm_ = 0;     // ICMS base
    double c044vicm_ = 0;     // ICMS
    double c044vipi_ = 0;     // IPI
    double c044vpis_ = 0;     // PIS
    double c044vcofins_ = 0;  // COFINS
    double c044bisu_ = 0;     // ST base
    double c044visu_ = 0;     // ST
    double c044vout_ = 0;     // other expenses
    double c044vdes_ = 0;     // discount
    double c044bides_ = 0;    // destination-state base
    double c044vidif_ = 0;    // destination-state ICMS
    double c044vfcpt_ = 0;    // FCP
    double c044vfre_ = 0;     // freight
    double c044vseg_ = 0;     // insurance
    double c044totn_ = 0;     // invoice total: products + IPI + other + insurance + ST - discount + freight
    double c044pesl_ = 0;     // net weight, sum of product weight x quantity

    friend bool operator==(const InvoiceTotals&, const InvoiceTotals&) = default;
};

// Sums every row (an incomplete row counts with what it holds) and brings the generated Simples
// remark of memo (the complementary information) up to date: a remark of an earlier run is
// removed, the new one (when the branch is Simples Nacional and the operation allows the credit)
// is appended after a line break when other text remains, and the result is trimmed.
InvoiceTotals TOTALIZE(const std::vector<InvoiceItem>& grid, const InvoiceTaxHeader& header, InvoiceTaxData& data,
                       std::string& memo);

// The two-line remark of the Simples Nacional ICMS credit (lines joined by CR LF) for the credit
// rate in percent and the invoice total.
std::string ZTSIMPLESREMARK(double ratePercent, double invoiceTotal);
// The memo with any generated remark removed, then remark (when not empty) appended; trimmed.
std::string ZTMERGESIMPLESREMARK(const std::string& memo, const std::string& remark);

// The approximate tax burden of the invoice, as written into the header after the items.
struct ApproximateTaxes {
    double c044vptr_ = 0;     // sum of the rows' shares, 2 decimals
    double c044ptri_ = 0;     // that sum / invoice total x 100, 2 decimals; 0 for a zero total
};
// Each row's share: c045tota_ x (federal rate by origin "0" national / other imported + state +
// municipal) / 100, from the NCM row of its class code (no row: no share). The shares are summed
// exactly in millionths, which hold twelve integer places (the NF-e's vTotTrib thirteen): a share
// or a sum beyond them makes the sum the plain one of the shares, which the bound below refuses.
ApproximateTaxes ZTIMPOSTOSAPROXIMADOS(const std::vector<InvoiceItem>& grid, double invoiceTotal, InvoiceTaxData& data);
// The refusals of the approximate taxes by their bounds (the exact sum's twelve places, the
// columns'), a line each; empty when they can be saved.
std::vector<std::string> approximateTaxesRefusals(const ApproximateTaxes& taxes);
// One row's share of the sum above, six decimals: the row's value (c045tota_) at the rates of its
// NCM row for its origin (c045orig_).
double ZTIMPOSTOAPROXIMADOITEM(double value, const std::string& origin, const TaxNcm& ncm);
