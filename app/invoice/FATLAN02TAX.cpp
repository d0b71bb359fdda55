/*
 * Fills invoice item rows with their product's descriptive cells and their ICMS, IPI and
 * substitution amounts, then sums the rows into the invoice totals, the credit remark and the
 * approximate taxes. A single table of numbered cells drives the amount checks, the entry pictures
 * and the conversion to and from a cell array. The calculations read products, operations,
 * customers, states and NCM rates through an InvoiceTaxData passed in, and InvoiceTaxDatabase
 * answers those lookups from SQL. Rows have to go through ATCOLIMPS before TOTALIZE, which adds up
 * what they hold without recomputing it, and the approximate taxes then take the invoice total as
 * an argument.
 */
#include "app/invoice/FATLAN02TAX.h"
#include "app/invoice/FATLAN02CODE.h"

#include <algorithm>

#include "app/utilities/TOOLS.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "nfe/icms_groups.h"
#include "platform/money.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"

using velq::amountSum;
using velq::MoneySum;
using velq::ROUND;
using velq::ROUNDPERCENT;
using velq::ROUNDPRODUCT;
using velq::Value;
namespace utf8 = velq::utf8;

namespace {

constexpr const char* kCrLf = "\r\n";
// Besides being printed, the opening and closing texts are the marks ZTMERGESIMPLESREMARK searches
// a memo for. If either wording changes, remarks already written with the old one are no longer
// found and stay beside the new one.
constexpr const char* kRemarkOpening = "PERMITE O APROVEITAMENTO DE CREDITO DO ICMS NO VALOR DE R$ ";
constexpr const char* kRemarkClosing = "NOS TERMOS DO ART.23 DA LC 123.";

using velq::sql::q;
// A value that is not text reads as an empty string instead of being converted, so a number in
// such a column is dropped.
std::string text(const Value& v) { return v.isText() ? v.text() : std::string(); }
using velq::trimmed;
// Blanks and letter case are ignored, so " s " counts as set; anything else, an empty column
// included, is false.
bool flagS(const Value& v) { return utf8::upper(trimmed(v)) == "S"; }

// Returns nullptr when the query finds nothing, so callers have to test the pointer before reading
// a field.
std::unique_ptr<ZtSqlData> firstRow(const std::string& sql) {
    auto data = ZtSqlData::New(sql, 1);
    if (data->nRecords == 0) return nullptr;
    return data;
}

// The WHERE condition that keeps a query to the current branch; it reads the global oSistema at
// each call, so a change of branch takes effect at the next query.
std::string branchIs(const std::string& table) { return branchColumn(table) + " = " + q(oSistema->cFilial_); }

double m2(double v) { return ROUND(v, 2); }

// 100 plus or minus a percentage of the tables, freed of binary noise, as a percentage in turn.
double hundredPlus(double percent) { return ROUND(100 + percent, 6); }

// The integer places the approximate taxes are summed exactly in: those of millionths (the NF-e's
// vTotTrib has thirteen).
constexpr int kApproximatePlaces = velq::exactPlaces(6);

}  // namespace

// ---- the item row ----

double invoiceItemGross(const InvoiceItem& item) { return ROUNDPRODUCT(item.c045quan_, item.c045unit_, 2); }

namespace {

// A cell's amount: the member it is kept in, or for the total (cell 5) quantity x unit price, as the
// total cell shows it and the save stores it.
double cellAmount(const InvoiceItem& item, const InvoiceItemCell& c);

// The discount's limit: an empty message when the discount is within the item's gross.
ItemAmountProblem discountLimit(const InvoiceItem& item, const std::string& n) {
    // The limit is taken from quantity x unit price, not from the stored total, which may be out
    // of date while the row is being edited.
    const double gross = invoiceItemGross(item);
    // amounts beyond their bounds are refused by the bounds themselves
    for (double v : {gross, item.c045vdes_})
        if (velq::integerPlaces(v, 2) > velq::exactPlaces(2)) return {};
    // Compared as whole cents, so binary noise cannot refuse a discount equal to the gross: with 2
    // x 10.00 a discount of 20.00 gives 2000 <= 2000 and passes, while 20.01 gives 2001 and is
    // refused.
    if (velq::unitsOf(item.c045vdes_, 2) <= velq::unitsOf(gross, 2)) return {};
    auto money = [](double v) { return "R$ " + utf8::trim(velq::TRANSFORMWHOLE(Value(v), "@E 9,999,999.99")); };
    // 29 is the discount's cell number in invoiceItemCells, so the problem points at the discount
    // even when the quantity or the price was what changed.
    return {29, "O desconto do ítem " + n + " (" + money(item.c045vdes_) + ") é maior que o valor do ítem (" + money(gross) +
                    ")."};
}

// The cell's refusal by its bound, naming the item.
ItemAmountProblem cellProblem(const InvoiceItem& item, const InvoiceItemCell& c, const std::string& n) {
    // The table's wording carries its article, so the subject reads like "A quantidade do ítem 3".
    // An empty refusal means the amount fits its bound.
    const std::string refusal =
        velq::boundRefusal(std::string(c.what) + " do ítem " + n, cellAmount(item, c), invoiceItemBound(c), c.unit);
    return refusal.empty() ? ItemAmountProblem{} : ItemAmountProblem{c.cell, refusal};
}

}  // namespace

// Checks just what one edit can have broken. A typedCell of 0 asks for the whole row and returns
// the first problem in the order of invoiceItemAmountProblems; an empty message means there is
// none.
ItemAmountProblem invoiceItemAmountProblem(const InvoiceItem& item, int row, int typedCell) {
    if (typedCell == 0) {
        const auto all = invoiceItemAmountProblems(item, row);
        return all.empty() ? ItemAmountProblem{} : all.front();
    }
    const std::string n = std::to_string(row);
    // the typed cell, and the total the quantity and the unit price make
    for (const InvoiceItemCell& c : invoiceItemCells()) {
        // Typing a quantity (3) or a unit price (4) also tests cell 5, since two amounts that fit
        // on their own can multiply into a total that does not.
        const bool bears = c.cell == typedCell || (c.cell == 5 && (typedCell == 3 || typedCell == 4));
        // Negative decimals mark the cells that hold no amount, such as codes and descriptions,
        // which have no bound to test.
        if (!bears || c.decimals < 0) continue;
        if (ItemAmountProblem p = cellProblem(item, c, n); !p.message.empty()) return p;
    }
    // The discount limit depends on the quantity, the unit price and the discount alone, so typing
    // another cell does not raise it.
    if (typedCell == 3 || typedCell == 4 || typedCell == 29) return discountLimit(item, n);
    return {};
}

// Gathers the bound refusals in cell order and then the discount limit. That order matters,
// because the single check reports the front of this list.
std::vector<ItemAmountProblem> invoiceItemAmountProblems(const InvoiceItem& item, int row) {
    const std::string n = std::to_string(row);
    std::vector<ItemAmountProblem> out;
    for (const InvoiceItemCell& c : invoiceItemCells())
        if (c.decimals >= 0)
            if (ItemAmountProblem p = cellProblem(item, c, n); !p.message.empty()) out.push_back(std::move(p));
    if (ItemAmountProblem p = discountLimit(item, n); !p.message.empty()) out.push_back(std::move(p));
    return out;
}

// The integer places an amount may use are the smallest of three limits: those of the NF-e field,
// those that stay exact at the cell's decimals, and those of the database column. A column of
// length 12 with 2 decimals, for instance, leaves at most 10.
velq::AmountBound invoiceItemBound(const InvoiceItemCell& c) {
    // Cells that are no amounts have -1 decimals, which is raised to 0 here and in the result so
    // that the bound stays well formed.
    int places = std::min(c.nfePlaces, velq::exactPlaces(std::max(c.decimals, 0)));
    // The description cell has an empty column name and skips the lookup; a column the dictionary
    // does not return leaves the other two limits standing.
    if (const ZtColumnDef* column = *c.column ? ztColumn("arq045", c.column) : nullptr)
        places = std::min(places, column->length - column->decimals);
    return {places, std::max(c.decimals, 0), false};
}

// The description starts as 46 blanks rather than empty; the item number is stored as given.
InvoiceItem blankInvoiceItem(const std::string& itemNumber) {
    InvoiceItem item;
    item.cDescricao = std::string(46, ' ');
    item.c045item_ = itemNumber;
    return item;
}

// The one description of the grid's cells. The cell numbers must agree with forEachCell and with
// the literal numbers used in the checks (3, 4, 5, 29 and the ICMS cells), so renumbering a cell
// means changing those places too. Cells with -1 decimals leave out the places, wording and unit,
// which serve the bound checks.
const std::vector<InvoiceItemCell>& invoiceItemCells() {
    constexpr velq::AmountUnit M = velq::AmountUnit::Money, R = velq::AmountUnit::Rate, C = velq::AmountUnit::Count;
    // Built once at the first call and shared afterwards, so callers may keep references to its
    // entries.
    static const std::vector<InvoiceItemCell> cells = {
        {1, "Código", "Z@K 999999", true, "c045prod_", -1, 60},
        {2, "Descrição", "", false, "", -1, 240},
        {3, "Quant.", "@E 9,999,999.999", true, "c045quan_", 3, 110, 11, "A quantidade", C},
        {4, "Unit.", "@E 9,999,999.9999", true, "c045unit_", 4, 120, 11, "O preço unitário", M},
        {5, "Total", "@E 9,999,999.99", false, "c045tota_", 2, 100, 13, "O valor total", M},
        {6, "Item", "", false, "c045item_", -1, 40},
        {7, "C.F.", "Z@K 999999", true, "c045clas_", -1, 60},
        {8, "CFOp.", "Z@K 999999", true, "c045cfop_", -1, 60},
        {9, "CST Orig", "@K 9", true, "c045orig_", -1, 50},
        {10, "CST Icms", "Z@K 99", true, "c045csticms_", -1, 50},
        {11, "CST Ipi", "Z@K 99", true, "c045cstipi_", -1, 50},
        {12, "CST Pis", "Z@K 99", true, "c045cstpis_", -1, 50},
        {13, "CST Cofins", "Z@K 99", true, "c045cstcof_", -1, 60},
        {14, "Base Icms", "@E 9,999,999.99", true, "c045bicms_", 2, 90, 13, "A base de cálculo do ICMS", M},
        {15, "% Icms", "@E 999.99", true, "c045picms_", 2, 55, 3, "A alíquota do ICMS", R},
        {16, "Valor Icms", "@E 9,999,999.99", true, "c045vicms_", 2, 90, 13, "O valor do ICMS", M},
        {17, "% Ipi", "@E 999.99", true, "c045pipi_", 2, 55, 3, "A alíquota do IPI", R},
        {18, "Valor Ipi", "@E 9,999,999.99", true, "c045vipi_", 2, 90, 13, "O valor do IPI", M},
        {19, "% Pis", "@E 999.99", true, "c045ppis_", 2, 55, 3, "A alíquota do PIS", R},
        {20, "Valor Pis", "@E 9,999,999.99", true, "c045vpis_", 2, 90, 13, "O valor do PIS", M},
        {21, "% Cofins", "@E 999.99", true, "c045pcof_", 2, 55, 3, "A alíquota do COFINS", R},
        {22, "Valor Cofins", "@E 9,999,999.99", true, "c045vcof_", 2, 90, 13, "O valor do COFINS", M},
        {23, "Base Icms S.T.", "@E 9,999,999.99", true, "c045bicmsst_", 2, 90, 13, "A base de cálculo do ICMS ST", M},
        {24, "% Icms S.T.", "@E 999.99", true, "c045picmsst_", 2, 60, 3, "A alíquota do ICMS ST", R},
        {25, "Valor Icms S.T.", "@E 9,999,999.999", true, "c045vicmsst_", 3, 100, 13, "O valor do ICMS ST", M},
        {26, "Valor Outras", "@E 9,999,999.99", true, "c045vout_", 2, 100, 13, "O valor de outras despesas", M},
        {27, "Ped.Compra", "@K!", true, "c045xped_", -1, 110},
        {28, "Item P.C.", "Z@K 999999", true, "c045nitemped_", -1, 70},
        {29, "Desconto", "@E 9,999,999.99", true, "c045vdes_", 2, 90, 13, "O desconto", M},
        {30, "Base Icms UF Dest.", "@E 9,999,999.99", true, "c045bides_", 2, 110, 13,
         "A base de cálculo do ICMS da UF de destino", M},
        {31, "% Icms UF Dest.", "@E 999.99", true, "c045pides_", 2, 80, 3, "A alíquota interna da UF de destino", R},
        {32, "% FCP", "@E 999.99", true, "c045pfcp_", 2, 60, 3, "O percentual do FCP", R},
        {33, "Valor Icms Difal", "@E 9,999,999.99", true, "c045vidif_", 2, 100, 13, "O valor do ICMS da UF de destino", M},
        {34, "Valor FCP", "@E 9,999,999.99", true, "c045vfcpt_", 2, 90, 13, "O valor do FCP", M},
        {35, "Frete", "@E 99,999.99", true, "c045fret_", 2, 80, 13, "O frete", M},
        {36, "Seguro", "@E 99,999.99", true, "c045segu_", 2, 80, 13, "O seguro", M},
    };
    return cells;
}

std::string invoiceItemEntryPicture(const InvoiceItemCell& c) {
    const std::string shown = c.picture;
    // Codes, texts and amounts without the "@E " prefix are typed with the picture they are shown
    // with.
    if (c.decimals < 0 || shown.rfind("@E ", 0) != 0) return shown;
    // an amount types in a place more than its bound holds, so that one typed beyond them is refused
    // with its message, not cut by the picture; at the decimals of its display picture
    const size_t point = shown.find('.');
    std::string integers;
    // The loop runs from 0 through the bound's places, one digit more than the bound, and puts a
    // separator after every third digit from the right. With 7 places it builds "9", "99", "999",
    // "9,999" and so on up to "99,999,999", which has eight digits.
    for (int k = 0; k <= invoiceItemBound(c).places; ++k) integers.insert(0, k > 0 && k % 3 == 0 ? "9," : "9");
    // The decimals are copied from the display picture, point included, so "@E 9,999,999.99" keeps
    // ".99"; a picture without a point types whole numbers.
    return "@E " + integers + (point == std::string::npos ? std::string() : shown.substr(point));
}

namespace {

// Member of each cell, in cell order; text and number members apart.
template <typename F>
void forEachCell(InvoiceItem& r, F&& f) {
    // Exactly one of the two pointers is set in each call, and callbacks tell text from number by
    // testing it. The calls must run from 1 upward without gaps, because invoiceItemToCells pushes
    // values in call order while invoiceItemFromCells reads index cell - 1.
    f(1, &r.c045prod_, nullptr);
    f(2, &r.cDescricao, nullptr);
    f(3, nullptr, &r.c045quan_);
    f(4, nullptr, &r.c045unit_);
    f(5, nullptr, &r.c045tota_);
    f(6, &r.c045item_, nullptr);
    f(7, &r.c045clas_, nullptr);
    f(8, &r.c045cfop_, nullptr);
    f(9, &r.c045orig_, nullptr);
    f(10, &r.c045csticms_, nullptr);
    f(11, &r.c045cstipi_, nullptr);
    f(12, &r.c045cstpis_, nullptr);
    f(13, &r.c045cstcof_, nullptr);
    f(14, nullptr, &r.c045bicms_);
    f(15, nullptr, &r.c045picms_);
    f(16, nullptr, &r.c045vicms_);
    f(17, nullptr, &r.c045pipi_);
    f(18, nullptr, &r.c045vipi_);
    f(19, nullptr, &r.c045ppis_);
    f(20, nullptr, &r.c045vpis_);
    f(21, nullptr, &r.c045pcof_);
    f(22, nullptr, &r.c045vcof_);
    f(23, nullptr, &r.c045bicmsst_);
    f(24, nullptr, &r.c045picmsst_);
    f(25, nullptr, &r.c045vicmsst_);
    f(26, nullptr, &r.c045vout_);
    f(27, &r.c045xped_, nullptr);
    f(28, &r.c045nItemPed_, nullptr);
    f(29, nullptr, &r.c045vdes_);
    f(30, nullptr, &r.c045bides_);
    f(31, nullptr, &r.c045pides_);
    f(32, nullptr, &r.c045pfcp_);
    f(33, nullptr, &r.c045vidif_);
    f(34, nullptr, &r.c045vfcpt_);
    f(35, nullptr, &r.c045fret_);
    f(36, nullptr, &r.c045segu_);
}

}  // namespace

namespace {

double cellAmount(const InvoiceItem& item, const InvoiceItemCell& c) {
    // The total is worked out anew because its member is refreshed only when ATCOLIMPS runs, while
    // a check may come earlier.
    if (c.cell == 5) return invoiceItemGross(item);
    double out = 0;
    // forEachCell hands out writable pointers and so needs a non-const row; the copy keeps the
    // caller's item untouched. A text cell or an unknown number leaves the result at 0.
    InvoiceItem copy = item;
    forEachCell(copy, [&](int cell, std::string*, double* n) {
        if (cell == c.cell && n) out = *n;
    });
    return out;
}

}  // namespace

// Lays the row out as an array with cell n at index n - 1, the layout invoiceItemFromCells expects
// back.
Value invoiceItemToCells(const InvoiceItem& item) {
    InvoiceItem copy = item;
    Value cells = Value::array();
    forEachCell(copy, [&](int, std::string* s, double* n) {
        if (s) cells.push(Value(*s));
        else cells.push(Value(*n));
    });
    return cells;
}

// The reverse of invoiceItemToCells, tolerant of bad input: a value that is no array, a missing
// trailing cell or a cell of the wrong type gives an empty text or 0 instead of an error.
InvoiceItem invoiceItemFromCells(const Value& cells) {
    InvoiceItem item;
    const size_t count = cells.isArray() ? cells.size() : 0;
    forEachCell(item, [&](int cell, std::string* s, double* n) {
        const size_t i = static_cast<size_t>(cell - 1);
        // A short array reads as empty values past its end, so rows with fewer cells still load.
        const Value v = i < count ? cells[i] : Value();
        if (s) *s = v.isText() ? v.text() : std::string();
        else *n = v.isNumber() ? v.number() : 0.0;
    });
    return item;
}

// ---- the database source ----

std::optional<TaxProduct> InvoiceTaxDatabase::product(const std::string& code) {
    auto row = firstRow(
        "SELECT c030desc_, c030uvend_, c030clas_, c030orig_, c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, "
        "c030ticmfix_, c030picmfix_, c030ricm_, c030icms_, c030calc_, c030subs_, c030mva_, c030ipi_, c030peso_ "
        "FROM arq030 WHERE " + branchIs("arq030") + " AND c030codi_ = " + q(code));
    // No row means an unknown product, which is kept distinct from a product whose columns are
    // empty; ATCOLIMPS then leaves the item alone.
    if (!row) return std::nullopt;
    TaxProduct p;
    p.c030desc_ = text(row->Fld("c030desc_"));
    p.c030uvend_ = text(row->Fld("c030uvend_"));
    p.c030clas_ = text(row->Fld("c030clas_"));
    p.c030orig_ = text(row->Fld("c030orig_"));
    p.c030csticms_ = text(row->Fld("c030csticms_"));
    p.c030cstipi_ = text(row->Fld("c030cstipi_"));
    p.c030cstpis_ = text(row->Fld("c030cstpis_"));
    p.c030cstcof_ = text(row->Fld("c030cstcof_"));
    p.c030ticmfix_ = flagS(row->Fld("c030ticmfix_"));
    p.c030picmfix_ = row->Fld("c030picmfix_").number();
    p.c030ricm_ = flagS(row->Fld("c030ricm_"));
    p.c030icms_ = row->Fld("c030icms_").number();
    // This column is read as text and parsed to a number; rowRules acts on 0 (reduce the rate) and
    // 1 (reduce the base) and treats other values as no reduction.
    p.c030calc_ = static_cast<int>(velq::parseNumber(trimmed(row->Fld("c030calc_"))));
    p.c030subs_ = flagS(row->Fld("c030subs_"));
    p.c030mva_ = row->Fld("c030mva_").number();
    p.c030ipi_ = row->Fld("c030ipi_").number();
    p.c030peso_ = row->Fld("c030peso_").number();
    return p;
}

std::optional<TaxOperation> InvoiceTaxDatabase::operation(const std::string& cfop) {
    auto row = firstRow("SELECT c071trib_, c071tipi_, c071tpco_, c071pcicm_ FROM arq071 WHERE " + branchIs("arq071") +
                        " AND c071codi_ = " + q(cfop));
    if (!row) return std::nullopt;
    // The struct is filled by position, so the order of these values has to follow the order of
    // its members; swapping two flags would still compile.
    return TaxOperation{flagS(row->Fld("c071trib_")), flagS(row->Fld("c071tipi_")), flagS(row->Fld("c071tpco_")),
                        flagS(row->Fld("c071pcicm_"))};
}

std::optional<TaxCustomer> InvoiceTaxDatabase::customer(const std::string& code) {
    auto row = firstRow("SELECT c040ricm_, c040esta_, c040obje_ FROM arq040 WHERE " + branchIs("arq040") +
                        " AND c040codi_ = " + q(code));
    if (!row) return std::nullopt;
    // The state is trimmed because rowRules compares it with the issuer's state and uses it as the
    // lookup key.
    return TaxCustomer{flagS(row->Fld("c040ricm_")), trimmed(row->Fld("c040esta_")),
                       static_cast<int>(row->Fld("c040obje_").number())};
}

std::optional<TaxState> InvoiceTaxDatabase::state(const std::string& uf) {
    // Unlike products, operations and customers, states and NCM codes are looked up without a
    // branch condition, so their rates are common to the branches.
    auto row = firstRow("SELECT c128icms_, c128icmi_ FROM arq128 WHERE c128codi_ = " + q(uf));
    if (!row) return std::nullopt;
    return TaxState{row->Fld("c128icms_").number(), row->Fld("c128icmi_").number()};
}

std::optional<TaxNcm> InvoiceTaxDatabase::ncm(const std::string& classCode) {
    auto row = firstRow("SELECT c036alna_, c036alim_, c036ales_, c036almu_ FROM arq036 WHERE c036codi_ = " +
                        q(classCode));
    if (!row) return std::nullopt;
    return TaxNcm{row->Fld("c036alna_").number(), row->Fld("c036alim_").number(), row->Fld("c036ales_").number(),
                  row->Fld("c036almu_").number()};
}

// Trimmed like the customer's state, since the two are compared for equality to tell a sale inside
// the state from an interstate one.
std::string InvoiceTaxDatabase::issuerState() { return utf8::trim(ZTGETEMPRESAPAR("c000esta_").toString()); }

double InvoiceTaxDatabase::simplesCreditRate() { return ZTBUSCAALIQUOTACREDITOICMSSIMPLES(); }

// Hands the branch's code and the operation's code to invoiceCsosn, which settles the one that
// applies. A missing row counts as an empty code.
std::string InvoiceTaxDatabase::csosn(const std::string& cfop) {
    auto branch = firstRow("SELECT c200csit_ FROM arq200 WHERE " + branchIs("arq200"));
    auto nature = firstRow("SELECT c071csit_ FROM arq071 WHERE " + branchIs("arq071") + " AND c071codi_ = " + q(cfop));
    return velq::nfe::invoiceCsosn(branch ? trimmed(branch->Fld("c200csit_")) : std::string(),
                                   nature ? trimmed(nature->Fld("c071csit_")) : std::string());
}

// The general version makes one product lookup per code. Codes without a product are left out of
// the map, not entered with weight 0.
std::map<std::string, double> InvoiceTaxData::productWeights(const std::vector<std::string>& codes) {
    std::map<std::string, double> out;
    for (const std::string& c : codes)
        if (auto p = product(c)) out[c] = p->c030peso_;
    return out;
}

// Replaces the lookup per code with a single query for the whole list, giving the same kind of
// map.
std::map<std::string, double> InvoiceTaxDatabase::productWeights(const std::vector<std::string>& codes) {
    std::map<std::string, double> out;
    // An empty list would produce "IN ()", which is not valid SQL.
    if (codes.empty()) return out;
    std::string list;
    for (const std::string& c : codes) list += (list.empty() ? "" : ", ") + q(c);
    auto rows = ZtSqlData::New("SELECT c030codi_, c030peso_ FROM arq030 WHERE " + branchIs("arq030") +
                               " AND c030codi_ IN (" + list + ")");
    // Keys lose their trailing blanks because TOTALIZE searches with right-trimmed codes; a padded
    // key would not match and the product's weight would be lost.
    for (rows->GoTop(); !rows->Eof(); rows->Skip()) out[utf8::rtrim(text(rows->Fld("c030codi_")))] = rows->Fld("c030peso_").number();
    return out;
}

// A branch without a configuration row counts as not being under the Simples Nacional.
bool branchIsSimplesNacional() {
    auto row = firstRow("SELECT c200creg_ FROM arq200 WHERE " + branchIs("arq200"));
    return row && trimmed(row->Fld("c200creg_")) == "1";
}

// ---- the steps ----

namespace {

// The ICMS base before any reduction: the gross less the discount, with the insurance, the other
// expenses and, when the issuer pays it, the freight.
double icmsBaseBeforeReductions(const InvoiceItem& row, double gross, const InvoiceTaxHeader& header) {
    // With a gross of 100.00, discount 10.00, insurance 2.00, other expenses 3.00 and freight
    // 5.00, the base is 100.00 when the issuer pays the freight and 95.00 otherwise.
    return amountSum({gross, -row.c045vdes_, row.c045segu_, row.c045vout_, header.freightByIssuer() ? row.c045fret_ : 0.0});
}

// The descriptive cells from the product, for every finalidade.
void describeRow(InvoiceItem& row, const TaxProduct& product, const std::string& cfop) {
    row.cDescricao = utf8::trim(product.c030desc_) + " - " + utf8::trim(product.c030uvend_);
    row.c045clas_ = product.c030clas_;
    // The CFOP comes from the invoice header, not from the product, and replaces whatever the row
    // held.
    row.c045cfop_ = cfop;
    row.c045orig_ = product.c030orig_;
    row.c045csticms_ = product.c030csticms_;
    row.c045cstipi_ = product.c030cstipi_;
    row.c045cstpis_ = product.c030cstpis_;
    row.c045cstcof_ = product.c030cstcof_;
}

// What the operation nature, the customer and the customer's state make of a row's taxes.
struct RowRules {
    TaxOperation op;
    bool icms = false;        // the row carries ICMS: the operation does and the CST is not 60
    bool consumer = false;    // a final consumer, who pays ICMS on the IPI too
    double rate = 0;          // the ICMS rate before a reduction of the rate
    double stRate = 0;        // the substitution's rate
    double rateKept = 100, baseKept = 100;   // percent of the rate and of the base left after a reduction
    // the row's ICMS group (nullptr: a code of no group, which the save refuses)
    const velq::nfe::IcmsGroup* group = nullptr;
    // whether the group carries the row's own ICMS (base, rate and value)
    bool ownIcms() const { return !group || group->own != velq::nfe::Carries::No; }
};

// Gathers what the taxes of a row depend on before any amount is computed. ATCOLIMPS and
// icmsBaseReduction both use it, so the reduction reported is the one that was applied.
RowRules rowRules(const TaxProduct& product, const InvoiceTaxHeader& header, InvoiceTaxData& data) {
    RowRules r;
    // A missing operation, customer or state falls back to a default-built value instead of
    // stopping the calculation.
    r.op = data.operation(header.c044cfop_).value_or(TaxOperation{});
    const TaxCustomer customer = data.customer(header.c044clie_).value_or(TaxCustomer{});
    const TaxState uf = customer.c040esta_.empty() ? TaxState{} : data.state(customer.c040esta_).value_or(TaxState{});
    // A sale inside the issuer's own state takes that state's internal rate, a sale to another state
    // the interstate rate; the substitution is always at the destination's internal rate.
    const bool ownState = !customer.c040esta_.empty() && data.issuerState() == customer.c040esta_;
    r.rate = ownState ? uf.c128icmi_ : uf.c128icms_;
    r.stRate = m2(uf.c128icmi_);
    // the item's group: its CST's, under the Simples Nacional the invoice's CSOSN with the product's
    // substitution
    r.group = velq::nfe::itemIcmsGroup(header.lSimples, product.c030csticms_,
                                       header.lSimples ? data.csosn(header.c044cfop_) : std::string(), product.c030subs_);
    // CST 60, the consumer, a fixed rate, the customer's benefit and the product's reductions (a
    // product with substitution has its reduction where its group declares one)
    const bool cst60 = utf8::trim(product.c030csticms_) == "60";
    r.icms = r.op.c071trib_ && !cst60;
    // Without ICMS the consumer flag and the reductions keep their defaults, so such a row does
    // not add the IPI to a base either.
    if (!r.icms) return r;
    r.consumer = customer.c040obje_ == 1;
    // With this customer flag set, the state's rate stands as it is: neither the product's fixed
    // rate nor its reductions are looked at.
    if (customer.c040ricm_) return r;
    if (product.c030ticmfix_) {
        // A fixed rate replaces the state's and shuts out the reductions, which sit in the other
        // branch.
        r.rate = product.c030picmfix_;
    } else if (product.c030ricm_ &&
               (!product.c030subs_ || (r.group && r.group->reduction != velq::nfe::Reduction::No))) {
        // The product's percentage is what is taken off, and the rule holds what is left: 33.33
        // gives 66.67 kept. One of the two is changed, never both.
        if (product.c030calc_ == 0) r.rateKept = hundredPlus(-product.c030icms_);
        else if (product.c030calc_ == 1) r.baseKept = hundredPlus(-product.c030icms_);
    }
    return r;
}

// The IPI cells, on the gross less the discount; the IPI value (0 when the operation carries none).
double rowIpi(InvoiceItem& row, const TaxProduct& product, const RowRules& r, double gross) {
    if (!r.op.c071tipi_) {
        // Zeroed rather than left alone, so a row computed earlier under an operation with IPI
        // does not keep the old amounts.
        row.c045pipi_ = row.c045vipi_ = 0;
        return 0;
    }
    row.c045pipi_ = m2(product.c030ipi_);
    // Uses the rate already rounded for the row, so the value agrees with the rate displayed. A
    // gross of 200.00 less 20.00 at 5% gives 9.00; insurance, other expenses and freight do not
    // enter.
    row.c045vipi_ = ROUNDPERCENT(amountSum({gross, -row.c045vdes_}), row.c045pipi_, 2);
    return row.c045vipi_;
}

// The row's own ICMS at its rate, kept in the row where its group carries it, then the substitution
// from the rounded ST base less the rounded own ICMS (never below 0; an own ICMS the group does not
// carry, as under CST 30 or the Simples Nacional, is deducted all the same).
void rowIcmsAndSt(InvoiceItem& row, const TaxProduct& product, const RowRules& r, double base, double gross,
                  double ipi, double rate) {
    // With a base of 1000.00 and 66.67% kept, the base becomes 666.70, and at 18% the tax of
    // 120.006 rounds to 120.01. The base is rounded first so that the value can be recomputed from
    // the stored base.
    base = ROUNDPERCENT(base, r.baseKept, 2);
    const double value = ROUNDPERCENT(base, rate, 2);
    if (r.ownIcms()) {
        row.c045bicms_ = base;
        row.c045vicms_ = value;
    }
    if (!product.c030subs_) return;
    // The substitution starts again from the gross less the discount, raised by the margin, and
    // not from the ICMS base: 1000.00 with a margin of 40 gives 1400.00.
    double stBase = ROUNDPERCENT(amountSum({gross, -row.c045vdes_}), hundredPlus(product.c030mva_), 2);
    if (r.consumer) stBase = amountSum({stBase, ipi});
    row.c045bicmsst_ = stBase;
    row.c045picmsst_ = r.stRate;
    // At 18%, 1400.00 gives 252.00, and less an own ICMS of 120.01 the row holds 131.99. When the
    // own ICMS is the larger, the result stops at 0.
    row.c045vicmsst_ = std::max(0.0, amountSum({ROUNDPERCENT(stBase, r.stRate, 2), -value}));
}

}  // namespace

// Recomputes one row in place. It returns false, with the row unchanged, when there is no product
// code, no gross or no such product; true means at least the total and the descriptive cells were
// rewritten.
bool ATCOLIMPS(InvoiceItem& row, const InvoiceTaxHeader& header, InvoiceTaxData& data) {
    // the gross, rounded as its column is stored; nothing to do without a product or an amount
    const double gross = invoiceItemGross(row);
    if (zeroCode(row.c045prod_) || gross == 0) return false;
    const auto product = data.product(row.c045prod_);
    if (!product) return false;
    row.c045tota_ = gross;
    double base = icmsBaseBeforeReductions(row, gross, header);
    describeRow(row, *product, header.c044cfop_);
    // For purposes that keep typed taxes the calculation ends here: the total and the descriptive
    // cells are refreshed, while the tax amounts stay as the user entered them.
    if (keepsTypedTaxes(header.purpose())) return true;

    const RowRules rules = rowRules(*product, header, data);
    // Cleared first because the steps below write these cells only under conditions; without this,
    // a change of operation or product would leave amounts of the previous rules behind.
    row.c045bicms_ = row.c045picms_ = row.c045vicms_ = 0;
    row.c045bicmsst_ = row.c045picmsst_ = row.c045vicmsst_ = 0;
    // A reduction of the rate is applied here once: 18% with 66.67% kept is 12.0006, held as
    // 12.00. The rounded rate is the one shown and also the one used for the value.
    const double rate = rules.rate > 0 ? ROUNDPERCENT(rules.rate, rules.rateKept, 2) : m2(rules.rate);
    if (rules.icms && rules.ownIcms()) row.c045picms_ = rate;
    // The IPI has to come before the ICMS, because a final consumer's ICMS base and substitution
    // base both include it.
    const double ipi = rowIpi(row, *product, rules, gross);
    if (rules.consumer && rules.op.c071tipi_) base = amountSum({base, ipi});
    // PIS and COFINS are not computed here
    row.c045ppis_ = row.c045vpis_ = row.c045pcof_ = row.c045vcof_ = 0;
    // The reduced rate is passed even when the group does not carry the own ICMS, since the
    // substitution still deducts that tax.
    if (rules.icms) rowIcmsAndSt(row, *product, rules, base, gross, ipi, rate);
    return true;
}

// The percentage taken off the ICMS base, the complement of what rowRules keeps: 66.67 kept gives
// 33.33. It is 0 when the group has no reduction, the product is unknown or the row carries no
// ICMS.
double icmsBaseReduction(const std::string& productCode, const InvoiceTaxHeader& header,
                         const velq::nfe::IcmsGroup* group, InvoiceTaxData& data) {
    if (!group || group->reduction == velq::nfe::Reduction::No) return 0;
    const auto product = data.product(productCode);
    if (!product) return 0;
    const RowRules rules = rowRules(*product, header, data);
    return rules.icms ? ROUND(100 - rules.baseKept, 4) : 0;
}

// The result of ATCOLIMPS is ignored on purpose of the loop: rows without a product or an amount
// stay as they are and the others are still recomputed.
void RECALCULABASEICMSGRID(std::vector<InvoiceItem>& grid, const InvoiceTaxHeader& header, InvoiceTaxData& data) {
    for (InvoiceItem& row : grid) ATCOLIMPS(row, header, data);
}

namespace {

// The codes of a regime whose groups carry a substitution, as a list to read: "10, 30, 70 ou 90".
std::string codesWithSt(bool simples) {
    std::vector<std::string> codes;
    for (const velq::nfe::IcmsGroup& g : velq::nfe::icmsGroups(simples))
        if (g.st != velq::nfe::Carries::No) codes.push_back(g.code);
    std::string out;
    // The first code takes no separator, so a list of one reads as the bare code; the last of
    // several is joined with " ou " and those between with a comma.
    for (size_t k = 0; k < codes.size(); ++k)
        out += (k == 0 ? "" : k + 1 == codes.size() ? " ou " : ", ") + codes[k];
    return out;
}

// Tested in cents, the precision the amount is stored with, so binary noise does not count as a
// value.
bool notZero(double v) { return velq::unitsOf(v, 2) != 0; }

}  // namespace

// Compares the amounts each row holds with what its ICMS group can carry, and names the cell to
// correct. A row can yield two problems, one from its group and one from the destination state's
// ICMS.
std::vector<IcmsRowProblem> invoiceIcmsProblems(const std::vector<InvoiceItem>& rows, const InvoiceIcmsContext& c) {
    std::vector<IcmsRowProblem> out;
    const char* const kind = c.simples ? "CSOSN" : "CST";
    for (size_t k = 0; k < rows.size(); ++k) {
        const InvoiceItem& r = rows[k];
        // Rows without a product are skipped but still counted, so the number in a message matches
        // the row's position in the grid.
        if (zeroCode(r.c045prod_)) continue;
        const int row = static_cast<int>(k) + 1;
        const std::string n = std::to_string(row);
        auto add = [&](int cell, const std::string& line) { out.push_back({row, cell, line + "\r\n"}); };
        // Substitution is judged here from the amounts in the row, not from the product's flag, so
        // typed values are checked as well.
        const bool withSt = velq::nfe::holdsSt(r.c045bicmsst_, r.c045vicmsst_);
        const std::string code = c.simples ? velq::nfe::itemCsosn(c.csosn, withSt) : utf8::trim(r.c045csticms_);
        const velq::nfe::IcmsGroup* g = velq::nfe::itemIcmsGroup(c.simples, r.c045csticms_, c.csosn, withSt);
        if (!g) {
            if (c.simples)
                add(10, code.empty() ? "O CSOSN do Simples Nacional do ítem " + n + " não foi informado: informe-o na "
                                       "natureza de operação ou na configuração da NF-e."
                                     : "O CSOSN " + code + " do ítem " + n + " não existe na NF-e: informe um CSOSN da "
                                       "tabela na natureza de operação ou na configuração da NF-e.");
            // a CST left empty has its own line in the item check
            else if (!code.empty())
                add(10, "A situação tributária do ICMS " + code + " do ítem " + n + " não existe na NF-e: informe um "
                        "CST da tabela no cadastro do produto.");
            // With no group there is nothing to compare the amounts with, so the remaining checks
            // of this row are skipped.
            continue;
        }
        const std::string codeText = std::string(kind) + " " + code;
        const std::string named = codeText + " do ítem " + n;
        velq::nfe::IcmsHeld held;
        held.vBC = r.c045bicms_;
        held.pICMS = r.c045picms_;
        held.vICMS = r.c045vicms_;
        held.vBCST = r.c045bicmsst_;
        held.pICMSST = r.c045picmsst_;
        held.vICMSST = r.c045vicmsst_;
        // The FCP is put to the group's check only for an interstate sale outside the consumer
        // case; otherwise it is passed as 0 and raises no complaint here.
        held.vFCP = c.interstate && !c.toConsumerElsewhere ? r.c045vfcpt_ : 0;
        // The answer is one field name, or another text that matches no branch, so at most one
        // group problem is reported per row at a time.
        const std::string unwritten = velq::nfe::icmsUnwritten(*g, held);
        if (unwritten == "vBC" || unwritten == "pICMS" || unwritten == "vICMS") {
            add(14, "O " + named + " não leva ICMS próprio: zere a base, a alíquota e o valor do ICMS do ítem.");
        } else if (unwritten == "vBCST" || unwritten == "pICMSST" || unwritten == "vICMSST") {
            // Typed taxes can be corrected in the grid itself. Computed ones would come back at
            // the next calculation, so those messages point to the operation's CSOSN or the
            // product's registration instead.
            if (c.typedTaxes)
                add(23, "O " + named + " não leva ICMS-ST: zere a base, a alíquota e o valor do ICMS S.T. do ítem.");
            else if (c.simples)
                add(23, "O produto " + utf8::trim(r.c045prod_) + " do ítem " + n + " tem substituição tributária, mas o " +
                            codeText + " não leva ICMS-ST: informe na natureza de "
                            "operação um CSOSN com ST (" + codesWithSt(true) + ") ou retire a substituição tributária "
                            "do cadastro do produto.");
            else
                add(23, "O produto " + utf8::trim(r.c045prod_) + " do ítem " + n + " tem substituição tributária, mas o " +
                            codeText + " não leva ICMS-ST: no cadastro do produto, "
                            "escolha um CST com ST (" + codesWithSt(false) + ") ou retire a substituição tributária.");
        } else if (unwritten == "vFCP") {
            add(34, "O " + named + " não leva FCP: zere o Valor FCP do ítem.");
        }
        // Separate from the chain above, so it is reported even when the group already raised a
        // problem.
        if (!c.toConsumerElsewhere && notZero(r.c045vidif_))
            add(33, "O ítem " + n + " tem ICMS da UF de destino (Valor Icms Difal), que " +
                        (c.simples ? std::string("a NF-e do Simples Nacional não leva")
                                   : std::string("só vai na venda interestadual a consumidor final não contribuinte")) +
                        ": zere o Valor Icms Difal do ítem.");
    }
    return out;
}

// Applies a typed ICMS rate only for purposes that keep typed taxes: a base of 500.00 at 12% gives
// 60.00. For the other purposes the row is left as it is, and the result is true either way.
bool CALCULAICMS(InvoiceItem& row, double typedRate, int finalidade) {
    if (keepsTypedTaxes(invoicePurpose(finalidade))) {
        row.c045picms_ = m2(typedRate);
        row.c045vicms_ = ROUNDPERCENT(row.c045bicms_, row.c045picms_, 2);
    }
    return true;
}

// Adds up the rows as they stand and rewrites the credit remark in the memo passed by reference.
// The order inside matters: column totals first, then the invoice total made from them, then the
// remark, which quotes that total.
InvoiceTotals TOTALIZE(const std::vector<InvoiceItem>& grid, const InvoiceTaxHeader& header, InvoiceTaxData& data,
                       std::string& memo) {
    InvoiceTotals t;
    std::vector<std::string> codes;
    // Lists each product code once, without trailing blanks, so a product repeated over several
    // rows is looked up a single time.
    for (const InvoiceItem& r : grid)
        if (const std::string c = utf8::rtrim(r.c045prod_);
            !zeroCode(c) && std::find(codes.begin(), codes.end(), c) == codes.end())
            codes.push_back(c);
    const std::map<std::string, double> weights = data.productWeights(codes);
    // each total the exact sum of its cells at their column's decimals, rounded once to the cent
    struct Column {
        double InvoiceItem::*cell;
        double InvoiceTotals::*total;
        int decimals;
    };
    // Pairs a row member with its total through member pointers, so a further column total needs
    // just one entry here. The decimals must be those the row's amount is kept with; the
    // substitution value has three.
    static const Column columns[] = {
        {&InvoiceItem::c045tota_, &InvoiceTotals::c044totp_, 2},    {&InvoiceItem::c045bicms_, &InvoiceTotals::c044bicm_, 2},
        {&InvoiceItem::c045vicms_, &InvoiceTotals::c044vicm_, 2},   {&InvoiceItem::c045vipi_, &InvoiceTotals::c044vipi_, 2},
        {&InvoiceItem::c045vpis_, &InvoiceTotals::c044vpis_, 2},    {&InvoiceItem::c045vcof_, &InvoiceTotals::c044vcofins_, 2},
        {&InvoiceItem::c045bicmsst_, &InvoiceTotals::c044bisu_, 2}, {&InvoiceItem::c045vicmsst_, &InvoiceTotals::c044visu_, 3},
        {&InvoiceItem::c045vout_, &InvoiceTotals::c044vout_, 2},    {&InvoiceItem::c045vdes_, &InvoiceTotals::c044vdes_, 2},
        {&InvoiceItem::c045bides_, &InvoiceTotals::c044bides_, 2},  {&InvoiceItem::c045vidif_, &InvoiceTotals::c044vidif_, 2},
        {&InvoiceItem::c045vfcpt_, &InvoiceTotals::c044vfcpt_, 2},  {&InvoiceItem::c045fret_, &InvoiceTotals::c044vfre_, 2},
        {&InvoiceItem::c045segu_, &InvoiceTotals::c044vseg_, 2},
    };
    for (const Column& c : columns) {
        // Rounding waits until the end: three substitution values of 0.334 add to 1.002 and give
        // 1.00, where rounding each row first would give 0.99.
        MoneySum sum(c.decimals);
        for (const InvoiceItem& r : grid) sum += r.*c.cell;
        t.*c.total = sum.value(2);
    }
    MoneySum weight(6);   // six-decimal weights, the net weight column's two decimals at the end
    double plainWeight = 0;
    bool exactWeight = true;
    // Rows whose product is unknown have no entry in the map and add nothing to the weight.
    for (const InvoiceItem& r : grid)
        if (auto w = weights.find(utf8::rtrim(r.c045prod_)); w != weights.end()) {
            const double kg = ROUNDPRODUCT(w->second, r.c045quan_, 6);
            plainWeight += kg;
            // Once one weight does not fit, the exact sum is no longer fed and its value is
            // abandoned; plainWeight keeps growing so that a full figure is still available.
            exactWeight = exactWeight && weight.addWithin(kg, velq::exactPlaces(6));
        }
    // a weight beyond the exact sum is beyond the net weight's bound too, which refuses it
    t.c044pesl_ = exactWeight ? weight.value(2) : ROUND(plainWeight, 2);
    // Products 1000.00, IPI 50.00, other expenses 10.00, insurance 5.00, substitution 31.99 and
    // freight 15.00, less a discount of 20.00, give 1091.99. The own ICMS is not added, and the
    // freight enters whoever pays it, unlike in the ICMS base.
    MoneySum total(2);
    total += t.c044totp_;
    total += t.c044vipi_;
    total += t.c044vout_;
    total += t.c044vseg_;
    total += t.c044visu_;
    total -= t.c044vdes_;
    total += t.c044vfre_;
    t.c044totn_ = total.value();

    std::string remark;
    if (header.lSimples) {
        const auto op = data.operation(header.c044cfop_);
        // Has to follow the invoice total above, from which the credit is computed.
        if (op && op->c071pcicm_) remark = ZTSIMPLESREMARK(data.simplesCreditRate(), t.c044totn_);
    }
    // Called even with an empty remark, which is how a remark from an earlier calculation
    // disappears once the operation no longer grants the credit.
    memo = ZTMERGESIMPLESREMARK(memo, remark);
    return t;
}

// The credit is the rate applied to the invoice total: 1000.00 at 1.25% gives 12.50, written
// "12,50". The text must begin and end with the two constants for a later merge to recognise it.
std::string ZTSIMPLESREMARK(double ratePercent, double invoiceTotal) {
    const double credit = ROUNDPERCENT(invoiceTotal, ratePercent, 2);
    return std::string(kRemarkOpening) + utf8::trim(velq::TRANSFORMWHOLE(Value(credit), "@E 9,999,999.99")) + ", " +
           kCrLf + "CORRESPONDENTE A ALIQUOTA DE " + utf8::trim(velq::TRANSFORM(Value(ratePercent), "@E 99.99")) +
           "%, " + kRemarkClosing;
}

// Takes earlier remarks out of the memo and appends the new one on its own line, so repeated
// calculations do not pile them up. The user's other text is kept, apart from blanks and line
// breaks at its ends.
std::string ZTMERGESIMPLESREMARK(const std::string& memo, const std::string& remark) {
    std::string kept = memo;
    // every earlier remark, from its opening through its closing
    for (size_t from = kept.find(kRemarkOpening); from != std::string::npos; from = kept.find(kRemarkOpening)) {
        const size_t close = kept.find(kRemarkClosing, from);
        // An opening without a closing is left as ordinary text. Stopping is also what ends the
        // loop, since the next search would find the same opening again.
        if (close == std::string::npos) break;
        kept.erase(from, close + std::string(kRemarkClosing).size() - from);
    }
    kept = utf8::trim(kept, utf8::kBlanksAndBreaks);
    if (remark.empty()) return kept;
    // When nothing else is left in the memo the remark stands alone, without a leading line break.
    return utf8::trim(kept.empty() ? remark : kept + kCrLf + remark, utf8::kBlanksAndBreaks);
}

// Adds up the approximate tax of each row with a known NCM code and gives its share of the invoice
// total. An exact sum and a plain one run side by side, and the plain one is used only if a share
// does not fit the exact one.
ApproximateTaxes ZTIMPOSTOSAPROXIMADOS(const std::vector<InvoiceItem>& grid, double invoiceTotal, InvoiceTaxData& data) {
    MoneySum sum(6);   // the six-decimal shares, exactly
    double plain = 0;
    bool exact = true;
    for (const InvoiceItem& r : grid) {
        // Rows without a classification, and those whose code is not in the table, count as having
        // no approximate tax instead of stopping the sum.
        if (zeroCode(r.c045clas_)) continue;
        const auto n = data.ncm(r.c045clas_);
        if (!n) continue;
        const double share = ZTIMPOSTOAPROXIMADOITEM(r.c045tota_, r.c045orig_, *n);
        plain += share;
        exact = exact && sum.addWithin(share, kApproximatePlaces);
    }
    ApproximateTaxes a;
    if (!exact) {
        // beyond the exact sum: no sum the invoice is saved with (approximateTaxesRefusals)
        a.c044vptr_ = ROUND(plain, 2);
        // DIVZERO stands in for a bare division because the invoice total can be 0.
        a.c044ptri_ = ROUND(velq::DIVZERO(plain * 100, invoiceTotal), 2);
        return a;
    }
    a.c044vptr_ = sum.value(2);
    // the share of the total in hundredths of a percent, from the cents of both (the sum's cents are
    // below 10^14, so the product stays below 10^18)
    const int64_t total = velq::integerPlaces(invoiceTotal, 2) <= velq::exactPlaces(2) ? velq::unitsOf(invoiceTotal, 2) : 0;
    // Taxes of 31.45 on a total of 100.00 are 3145 x 10000 / 10000 = 3145 hundredths, that is
    // 31.45%.
    a.c044ptri_ = velq::amountOf(velq::quotientRounded(sum.units(2) * 10000, total), 2);
    return a;
}

// Returns a message for each of the two amounts that exceeds its bound, and an empty list when
// both fit. This is where a sum that left the exact range above gets refused.
std::vector<std::string> approximateTaxesRefusals(const ApproximateTaxes& taxes) {
    const struct {
        const char* column;
        double value;
        int places;
        const char* what;
        velq::AmountUnit unit;
    } amounts[] = {{"c044vptr_", taxes.c044vptr_, kApproximatePlaces, "Os tributos aproximados da nota", velq::AmountUnit::Money},
                   {"c044ptri_", taxes.c044ptri_, 3, "O percentual aproximado dos tributos da nota", velq::AmountUnit::Rate}};
    std::vector<std::string> out;
    for (const auto& a : amounts) {
        velq::AmountBound bound{a.places, 2, false};
        // The database column can narrow the bound but not widen it; without a column definition
        // the places given in the table apply.
        if (const ZtColumnDef* c = ztColumn("arq044", a.column)) bound.places = std::min(bound.places, c->length - c->decimals);
        if (std::string r = velq::boundRefusal(a.what, a.value, bound, a.unit); !r.empty()) out.push_back(std::move(r));
    }
    return out;
}

double ZTIMPOSTOAPROXIMADOITEM(double value, const std::string& origin, const TaxNcm& ncm) {
    // Origin "0" takes one federal rate and any other origin, an empty one included, takes the
    // other.
    const double federal = utf8::trim(origin) == "0" ? ncm.c036alna_ : ncm.c036alim_;
    // The added rates are rounded to six decimals to drop binary noise before they are applied:
    // 13.45 + 18.00 + 0 on 100.00 gives 31.45. The share keeps six decimals so that cents are
    // rounded once, on the invoice's sum.
    return ROUNDPERCENT(value, ROUND(federal + ncm.c036ales_ + ncm.c036almu_, 6), 6);
}
