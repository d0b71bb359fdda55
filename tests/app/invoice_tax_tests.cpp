// The invoice grid's arithmetic: one row's taxes from its product, operation nature, customer and
// state; the totals as sums of rounded cells; the Simples Nacional remark; the approximate taxes.
// The rows the steps read come from an in-memory source, so no window and no database are involved,
// except in the last test, which reads the same rows through the database source.
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/invoice/FATLAN02TAX.h"
#include "data/sql.h"
#include "platform/numbers.h"
#include "support/testenv.h"

namespace {

// Turns an amount into whole cents, so that sums can be compared as integers free of binary noise:
// 0.34 + 0.34 + 0.34 gives 102. llround takes a half away from zero, so -0.5 becomes -1.
long long cents(double v) { return std::llround(v * 100); }

// Stands in for the database behind the InvoiceTaxData interface. The maps are public so that a
// test can add or change rows before it hands the object to a calculation; a key that was not
// added reads as a row not on file.
class FakeTaxData : public InvoiceTaxData {
public:
    std::map<std::string, TaxProduct> products;
    std::map<std::string, TaxOperation> operations;
    std::map<std::string, TaxCustomer> customers;
    std::map<std::string, TaxState> states;
    std::map<std::string, TaxNcm> ncms;
    std::string issuer = "SP";
    // This percentage feeds the Simples remark and is printed in it as 1,86%; on a sale of 100,00
    // it gives the credit of R$ 1,86 that SimplesRemark expects.
    double creditRate = 1.86;

    // Returns a copy of the row, or nullopt when the key is absent. The empty optional keeps "not
    // on file" apart from a row whose values are zero, which is what the case "product not on
    // file" depends on.
    template <typename T>
    static std::optional<T> find(const std::map<std::string, T>& m, const std::string& k) {
        auto it = m.find(k);
        return it == m.end() ? std::nullopt : std::optional<T>(it->second);
    }
    std::optional<TaxProduct> product(const std::string& c) override { return find(products, c); }
    std::optional<TaxOperation> operation(const std::string& c) override { return find(operations, c); }
    std::optional<TaxCustomer> customer(const std::string& c) override { return find(customers, c); }
    std::optional<TaxState> state(const std::string& c) override { return find(states, c); }
    std::optional<TaxNcm> ncm(const std::string& c) override { return find(ncms, c); }
    std::string issuerState() override { return issuer; }
    double simplesCreditRate() override { return creditRate; }
};

// Products: "000001" plain, IPI 10 %; variations below. Operations: "000001" ICMS and IPI,
// "000002" IPI only, "000003" ICMS with the Simples credit. Customers: "000001" reseller in RJ,
// "000002" consumer in RJ, "000003" reseller in RJ with the ICMS benefit, "000004" reseller in
// SP (the issuer's state), "000005" reseller in MG (ST rate below the own rate).
FakeTaxData fixture() {
    // Built anew on each call, and the table tests call it once per case, so rows that one case
    // adds cannot reach the next.
    FakeTaxData d;
    TaxProduct plain;
    plain.c030desc_ = "PARAFUSO D'ÁGUA";
    plain.c030uvend_ = "UN";
    plain.c030clas_ = "000010";
    plain.c030orig_ = "0";
    plain.c030csticms_ = "00";
    plain.c030cstipi_ = "50";
    plain.c030cstpis_ = "01";
    plain.c030cstcof_ = "01";
    plain.c030ipi_ = 10;
    plain.c030peso_ = 0.125;
    d.products["000001"] = plain;

    // The variants are copies of the plain product changed step by step. Assigning plain to p
    // again drops the flags of the variant before; without that, the reduction of 000002 and
    // 000003 would carry over into the ST product 000004.
    TaxProduct p = plain;
    // With c030calc_ 1 the 20 % comes off the base: 1000 becomes 800, and 12 % of it is 96.
    p.c030ricm_ = true, p.c030icms_ = 20, p.c030calc_ = 1;
    d.products["000002"] = p;  // 20 % off the base
    // Only the mode changes here, the flag and the 20 % stay from the lines above. With 0 the rate
    // is reduced instead: 12 becomes 9.6 on the full 1000, again 96, so only the base and rate
    // cells tell the two modes apart.
    p.c030calc_ = 0;
    d.products["000003"] = p;  // 20 % off the rate
    p = plain;
    p.c030subs_ = true, p.c030mva_ = 40;
    d.products["000004"] = p;  // ST, MVA 40
    p = plain;
    p.c030ticmfix_ = true, p.c030picmfix_ = 7;
    // The reduction is set beside the fixed rate on purpose: the expected base of 1000 at 7 %
    // shows that the fixed rate wins. For the customer with the benefit neither applies, and the
    // same row gives 12 %.
    p.c030ricm_ = true, p.c030icms_ = 20, p.c030calc_ = 1;
    d.products["000005"] = p;  // fixed rate 7 by special law (its reduction never applies)
    p = plain;
    p.c030csticms_ = "60";
    p.c030subs_ = true, p.c030mva_ = 40;
    d.products["000006"] = p;  // ICMS charged earlier by ST
    p = plain;
    p.c030ipi_ = 0;
    p.c030subs_ = true, p.c030mva_ = 0;
    d.products["000007"] = p;  // ST without margin or IPI
    p = plain;
    p.c030ipi_ = 0;
    d.products["000008"] = p;  // no IPI

    // The braces fill the flags in the order the struct declares them: the first is ICMS, the
    // second IPI, the fourth the Simples credit. As they are plain flags, reordering the struct's
    // fields would still compile and quietly change what these rows mean.
    d.operations["000001"] = {true, true, true, false};
    d.operations["000002"] = {false, true, false, false};
    d.operations["000003"] = {true, false, false, true};

    // The first value is the ICMS benefit, the last tells a reseller (2) from a consumer (1). For
    // a consumer the IPI joins the ICMS base, so the same sale of 1000 with IPI 100 has a base of
    // 1000 for customer 000001 and 1100 for 000002.
    d.customers["000001"] = {false, "RJ", 2};
    d.customers["000002"] = {false, "RJ", 1};
    d.customers["000003"] = {true, "RJ", 2};
    d.customers["000004"] = {false, "SP", 2};
    d.customers["000005"] = {false, "MG", 2};

    d.states["SP"] = {12, 18};   // interstate, internal
    d.states["RJ"] = {12, 18};
    // The internal rate lies below the interstate one so that ST turns negative before it is
    // clamped: on a base of 1000, 7 % gives 70, and 70 less the own ICMS of 120 is -50, stored as
    // 0.
    d.states["MG"] = {12, 7};
    return d;
}

// Fills only what a user would type; the other cells stay as blankInvoiceItem leaves them until
// ATCOLIMPS runs. The item number is 001 for each row, also when a test puts several in one grid.
InvoiceItem row(const std::string& product, double quantity, double unit) {
    InvoiceItem r = blankInvoiceItem("001");
    r.c045prod_ = product;
    r.c045quan_ = quantity;
    r.c045unit_ = unit;
    return r;
}

// A row that already carries tax values (typed, or left from an earlier run).
InvoiceItem rowWithValues(const std::string& product, double quantity, double unit) {
    InvoiceItem r = row(product, quantity, unit);
    // The values agree with each other (17 % of 500 is 85, 1.65 % is 8.25, 7.6 % is 38) but not
    // with what the fixture's sales compute, so a cell that was kept can be told from one that was
    // recomputed.
    r.c045bicms_ = 500, r.c045picms_ = 17, r.c045vicms_ = 85;
    r.c045bicmsst_ = 700, r.c045picmsst_ = 18, r.c045vicmsst_ = 41;
    r.c045ppis_ = 1.65, r.c045vpis_ = 8.25, r.c045pcof_ = 7.6, r.c045vcof_ = 38;
    // The fixture's products carry CST 00 or 60, so a 90 still present after a run means the cell
    // was not refreshed.
    r.c045csticms_ = "90";
    return r;
}

// The defaults describe an ordinary sale (finalidade 1) with freight by the recipient (2), in
// which freight stays out of the ICMS base. Finalidade 2 and 3 keep typed tax cells, and freight 1
// adds the freight to the base.
InvoiceTaxHeader header(const std::string& customer, const std::string& cfop = "000001", int finalidade = 1,
                        int freight = 2) {
    InvoiceTaxHeader h;
    h.c044clie_ = customer;
    h.c044cfop_ = cfop;
    h.c044fina_ = finalidade;
    h.c044fret_ = freight;
    return h;
}

// The cells a recomputation decides.
struct Taxes {
    double tota, bicms, picms, vicms, pipi, vipi, bicmsst, picmsst, vicmsst;
};
// The order must match the fields of Taxes, and so the columns of the expected values in the
// table: gross, then base, rate and value of ICMS, rate and value of IPI, then base, rate and
// value of ST.
Taxes taxesOf(const InvoiceItem& r) {
    return {r.c045tota_,   r.c045bicms_,   r.c045picms_,   r.c045vicms_,  r.c045pipi_,
            r.c045vipi_,   r.c045bicmsst_, r.c045picmsst_, r.c045vicmsst_};
}

// Runs one row per case through ATCOLIMPS on a fresh fixture. A case either expects the row to
// come back untouched, with false returned, or names the nine cells that Taxes holds.
TEST(InvoiceItemTaxes, RowRecomputation) {
    struct Case {
        const char* name;
        InvoiceTaxHeader head;
        InvoiceItem in;
        bool changed;
        Taxes want;   // ignored when nothing changed
    };
    // The two bases treat these amounts differently. ICMS: 1000 - 100 + 50 + 25 = 975, at 12 %
    // 117. ST: (1000 - 100) x 1.4 = 1260, at 18 % 226.80, less 117 leaves 109.80.
    InvoiceItem discounted = row("000004", 10, 100);
    discounted.c045vdes_ = 100, discounted.c045vout_ = 50, discounted.c045segu_ = 25;
    // Freight is added before the reduction: (1000 + 100) less 20 % is 880, and 12 % of it is
    // 105.60. Reducing first and adding the freight afterwards would give 900.
    InvoiceItem freight = row("000002", 10, 100);
    freight.c045fret_ = 100;
    InvoiceItem freightPlain = freight;
    // A product without reduction, so that with freight by the recipient the base must be exactly
    // the gross of 1000.
    freightPlain.c045prod_ = "000008";
    InvoiceItem cents = row("000008", 3, 3.3333);  // 9.9999 -> 10.00, and every step from 10.00
    InvoiceItem ipiDiscounted = row("000001", 10, 100);
    ipiDiscounted.c045vdes_ = 100;
    // For a consumer the IPI enters the ST base after the margin, not before: 900 x 1.4 + 90 =
    // 1350, where (900 + 90) x 1.4 would give 1386. At 18 % that is 243, less the own ICMS of
    // 118.80 leaves 124.20.
    InvoiceItem ipiDiscountedSt = row("000004", 10, 100);
    ipiDiscountedSt.c045vdes_ = 100;

    const Case cases[] = {
        {"quantity 0 changes nothing", header("000001"), rowWithValues("000001", 0, 100), false, {}},
        {"unit price 0 changes nothing", header("000001"), rowWithValues("000001", 5, 0), false, {}},
        {"no product code", header("000001"), rowWithValues("000000", 5, 10), false, {}},
        {"product not on file", header("000001"), rowWithValues("999999", 5, 10), false, {}},
        {"plain sale: IPI outside the base of a reseller", header("000001"), row("000001", 10, 100), true,
         {1000, 1000, 12, 120, 10, 100, 0, 0, 0}},
        {"20 % off the base", header("000001", "000003"), row("000002", 10, 100), true,
         {1000, 800, 12, 96, 0, 0, 0, 0, 0}},
        {"20 % off the rate", header("000001", "000003"), row("000003", 10, 100), true,
         {1000, 1000, 9.6, 96, 0, 0, 0, 0, 0}},
        {"ST with MVA 40: own 120, ST 252 - 120", header("000001", "000003"), row("000004", 10, 100), true,
         {1000, 1000, 12, 120, 0, 0, 1400, 18, 132}},
        {"consumer: IPI in the ICMS base and in the ST base", header("000002"), row("000004", 10, 100), true,
         {1000, 1100, 12, 132, 10, 100, 1500, 18, 138}},
        {"ST base from gross less discount; ICMS base with expenses and insurance", header("000001", "000003"),
         discounted, true, {1000, 975, 12, 117, 0, 0, 1260, 18, 109.8}},
        {"issuer's own state: the sale and its ST at the internal rate", header("000004", "000003"),
         row("000004", 10, 100), true, {1000, 1000, 18, 180, 0, 0, 1400, 18, 72}},
        {"issuer's own state without ST: internal rate", header("000004", "000003"), row("000008", 10, 100), true,
         {1000, 1000, 18, 180, 0, 0, 0, 0, 0}},
        {"operation without ICMS clears the six ICMS and ST cells", header("000001", "000002"),
         rowWithValues("000004", 10, 100), true, {1000, 0, 0, 0, 10, 100, 0, 0, 0}},
        {"fixed rate by special law, no reduction", header("000001", "000003"), row("000005", 10, 100), true,
         {1000, 1000, 7, 70, 0, 0, 0, 0, 0}},
        {"customer benefit: neither fixed rate nor reduction", header("000003", "000003"), row("000005", 10, 100),
         true, {1000, 1000, 12, 120, 0, 0, 0, 0, 0}},
        {"CST 60: no ICMS, no ST, IPI stays; a consumer's base gets no IPI", header("000002"),
         rowWithValues("000006", 10, 100), true, {1000, 0, 0, 0, 10, 100, 0, 0, 0}},
        {"ST below the own ICMS is clamped to 0", header("000005", "000003"), row("000007", 10, 100), true,
         {1000, 1000, 12, 120, 0, 0, 1000, 7, 0}},
        {"freight by issuer joins the base and keeps the reduction", header("000001", "000003", 1, 1), freight,
         true, {1000, 880, 12, 105.6, 0, 0, 0, 0, 0}},
        {"freight by recipient stays out of the base", header("000001", "000003", 1, 2), freightPlain, true,
         {1000, 1000, 12, 120, 0, 0, 0, 0, 0}},
        {"return (finalidade 4) is computed like a sale", header("000001", "000001", 4), row("000001", 10, 100), true,
         {1000, 1000, 12, 120, 10, 100, 0, 0, 0}},
        {"gross rounded first, value from the rounded base", header("000001"), cents, true,
         {10, 10, 12, 1.2, 0, 0, 0, 0, 0}},
        {"half a cent rounds away from zero", header("000001"), row("000008", 1, 10.125), true,
         {10.13, 10.13, 12, 1.22, 0, 0, 0, 0, 0}},
        // 1 245 813,5349999: just below the half cent, in the gross, the base and the ICMS alike
        {"a gross above a million just below a half cent", header("000001", "000003"), row("000008", 1234.567, 1009.1097),
         true, {1245813.53, 1245813.53, 12, 149497.62, 0, 0, 0, 0, 0}},
        {"a half cent of the exact product where the double product lies below it", header("000001", "000003"),
         row("000008", 2.5, 0.47), true, {1.18, 1.18, 12, 0.14, 0, 0, 0, 0, 0}},
        {"IPI 10 % of gross less the discount: 90, not 100", header("000001"), ipiDiscounted, true,
         {1000, 900, 12, 108, 10, 90, 0, 0, 0}},
        {"consumer with a discount: the discounted IPI in both bases", header("000002"), ipiDiscountedSt, true,
         {1000, 990, 12, 118.8, 10, 90, 1350, 18, 124.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTaxData data = fixture();
        InvoiceItem r = c.in;
        // The result tells whether the row was recomputed. It is false for a zero quantity or
        // price and for a product code that has no row, and then even stale tax cells must
        // survive.
        EXPECT_EQ(ATCOLIMPS(r, c.head, data), c.changed);
        // These cases leave their expected taxes empty, so going on would compare the untouched
        // cells with zeros.
        if (!c.changed) {
            EXPECT_TRUE(r == c.in);
            continue;
        }
        const Taxes got = taxesOf(r);
        // EXPECT_DOUBLE_EQ accepts only a difference of a few units in the last place, so a cell
        // left unrounded fails: 12 % of 10.13 is 1.2156, and the cell must hold 1.22.
        EXPECT_DOUBLE_EQ(got.tota, c.want.tota);
        EXPECT_DOUBLE_EQ(got.bicms, c.want.bicms);
        EXPECT_DOUBLE_EQ(got.picms, c.want.picms);
        EXPECT_DOUBLE_EQ(got.vicms, c.want.vicms);
        EXPECT_DOUBLE_EQ(got.pipi, c.want.pipi);
        EXPECT_DOUBLE_EQ(got.vipi, c.want.vipi);
        EXPECT_DOUBLE_EQ(got.bicmsst, c.want.bicmsst);
        EXPECT_DOUBLE_EQ(got.picmsst, c.want.picmsst);
        EXPECT_DOUBLE_EQ(got.vicmsst, c.want.vicmsst);
        // PIS and COFINS are never computed here; the descriptive cells follow product and header
        EXPECT_EQ(r.c045ppis_ + r.c045vpis_ + r.c045pcof_ + r.c045vcof_, 0);
        EXPECT_EQ(r.cDescricao, "PARAFUSO D'ÁGUA - UN");
        EXPECT_EQ(r.c045cfop_, c.head.c044cfop_);
        // operator[] would insert an empty product for an unknown code; here the code is on file,
        // because the cases without a product have already left the loop.
        EXPECT_EQ(r.c045csticms_, data.products[r.c045prod_].c030csticms_);
        EXPECT_EQ(r.c045clas_, "000010");
    }
}

// In finalidade 2 and 3 the tax cells belong to the user. ATCOLIMPS still returns true, since it
// refreshes the descriptive cells, and CALCULAICMS becomes the way in which a typed rate yields a
// value.
TEST(InvoiceItemTaxes, ComplementaryAndAdjustmentKeepTypedTaxCells) {
    for (int finalidade : {2, 3}) {
        SCOPED_TRACE(finalidade);
        FakeTaxData data = fixture();
        // An ST product sold to a consumer would normally give a base of 1100 and ST of 138, far
        // from the typed 500 and 41, so the cells cannot match by chance.
        InvoiceItem typed = rowWithValues("000004", 10, 100);
        typed.c045pipi_ = 5, typed.c045vipi_ = 50;
        // Differs from the header's operation, so that the refresh of this cell can be seen.
        typed.c045cfop_ = "000777";
        InvoiceItem r = typed;
        ASSERT_TRUE(ATCOLIMPS(r, header("000002", "000001", finalidade), data));
        // descriptive cells refreshed ...
        EXPECT_EQ(r.c045cfop_, "000001");
        EXPECT_EQ(r.c045csticms_, "00");
        EXPECT_EQ(r.cDescricao, "PARAFUSO D'ÁGUA - UN");
        // ... every tax cell as typed
        r.c045cfop_ = typed.c045cfop_, r.c045csticms_ = typed.c045csticms_, r.cDescricao = typed.cDescricao;
        // The cells that may change are put back, the gross among them, and then the whole row is
        // compared. That way a cell added to InvoiceItem and its comparison later is covered here
        // without a line of its own.
        r.c045clas_ = typed.c045clas_, r.c045orig_ = typed.c045orig_, r.c045cstipi_ = typed.c045cstipi_;
        r.c045cstpis_ = typed.c045cstpis_, r.c045cstcof_ = typed.c045cstcof_;
        r.c045tota_ = typed.c045tota_;
        EXPECT_TRUE(r == typed);

        // the ICMS-rate cell computes the value from the typed base
        InvoiceItem c = typed;
        // 17 % of 333.33 is 56.6661, so the value has to be rounded to 56.67. The base differs
        // from the 500 of the typed row, whose old value of 85 would otherwise still fit the rate.
        c.c045bicms_ = 333.33;
        EXPECT_TRUE(CALCULAICMS(c, 17, finalidade));
        EXPECT_DOUBLE_EQ(c.c045picms_, 17);
        EXPECT_DOUBLE_EQ(c.c045vicms_, 56.67);
    }
    InvoiceItem normal = rowWithValues("000001", 1, 1);
    const InvoiceItem before = normal;
    // In an ordinary invoice the rate is not the user's to set: the call reports success, yet the
    // typed 4 is not stored and the row keeps its 17.
    EXPECT_TRUE(CALCULAICMS(normal, 4, 1));
    EXPECT_TRUE(normal == before);
}

// Changing who pays the freight moves the ICMS base, and through the own ICMS also the ST value,
// so the grid must be recomputed as whole rows instead of having the freight added to each base.
TEST(InvoiceItemTaxes, FreightSwitchRecomputesWholeRows) {
    FakeTaxData data = fixture();
    std::vector<InvoiceItem> grid = {row("000002", 10, 100), row("000006", 10, 100), row("000004", 10, 100)};
    for (auto& r : grid) r.c045fret_ = 100;
    InvoiceTaxHeader h = header("000001", "000003", 1, 2);
    // The first pass runs with freight by the recipient, which leaves the 100 out of the bases.
    // The header change below does not touch the rows by itself; RECALCULABASEICMSGRID has to
    // follow it.
    for (auto& r : grid) ATCOLIMPS(r, h, data);
    h.c044fret_ = 1;
    RECALCULABASEICMSGRID(grid, h, data);
    EXPECT_DOUBLE_EQ(grid[0].c045bicms_, 880);    // the base reduction holds
    EXPECT_DOUBLE_EQ(grid[0].c045vicms_, 105.6);
    EXPECT_DOUBLE_EQ(grid[1].c045bicms_, 0);      // CST 60 stays without ICMS
    EXPECT_DOUBLE_EQ(grid[1].c045vicms_, 0);
    EXPECT_DOUBLE_EQ(grid[2].c045bicms_, 1100);   // ST follows the new own ICMS
    EXPECT_DOUBLE_EQ(grid[2].c045vicms_, 132);
    // The freight raises the own ICMS but not the ST base, which stays 1000 x 1.4 = 1400 and gives
    // 252 at 18 %. The ST value therefore drops from 132 to 120.
    EXPECT_DOUBLE_EQ(grid[2].c045vicmsst_, 120);  // 252 - 132

    // a complementary invoice keeps its typed cells through the switch
    std::vector<InvoiceItem> typed = {rowWithValues("000001", 1, 100)};
    const InvoiceItem before = typed[0];
    RECALCULABASEICMSGRID(typed, header("000001", "000001", 2, 1), data);
    EXPECT_DOUBLE_EQ(typed[0].c045bicms_, before.c045bicms_);
    EXPECT_DOUBLE_EQ(typed[0].c045vicms_, before.c045vicms_);
}

// ---- totals ----

struct GridRow {
    const char* product;
    double quantity, unit;
};

// TOTALIZE must add the cells as stored. Three rows of 0.335 are stored as 0.34 each and total
// 1.02, while rounding the raw sum of 1.005 gives 1.01 and a header that disagrees with its items.
TEST(InvoiceTotals, HeaderTotalsAreSumsOfRoundedItems) {
    struct Case {
        const char* name;
        InvoiceTaxHeader head;
        std::vector<GridRow> rows;
        double totp, vicm, visu, vipi, totn;
        double unroundedTotp, unroundedVicm;  // what summing unrounded values would give
    };
    const Case cases[] = {
        {"gross 0.335 three times", header("000001", "000003"), {{"000008", 1, 0.335}, {"000008", 1, 0.335}, {"000008", 1, 0.335}},
         1.02, 0.12, 0, 0, 1.02, 1.01, 0.12},
        {"ICMS 12 % of 0.35 three times", header("000001", "000003"), {{"000008", 1, 0.35}, {"000008", 1, 0.35}, {"000008", 1, 0.35}},
         1.05, 0.12, 0, 0, 1.05, 1.05, 0.13},
        {"ST of 0.35 three times", header("000001", "000003"), {{"000004", 1, 0.35}, {"000004", 1, 0.35}, {"000004", 1, 0.35}},
         1.05, 0.12, 0.15, 0, 1.20, 1.05, 0.13},
        {"IPI 10 % of 0.25 twice", header("000001"), {{"000001", 1, 0.25}, {"000001", 1, 0.25}},
         0.50, 0.06, 0, 0.06, 0.56, 0.50, 0.06},
        {"unit price with four decimals", header("000001", "000003"),
         {{"000008", 1, 0.3349}, {"000008", 1, 0.3349}, {"000008", 1, 0.3349}}, 0.99, 0.12, 0, 0, 0.99, 1.00, 0.12},
        {"quantity with three decimals", header("000001", "000003"), {{"000008", 0.333, 1.5}, {"000008", 0.333, 1.5}},
         1.00, 0.12, 0, 0, 1.00, 1.00, 0.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTaxData data = fixture();
        std::vector<InvoiceItem> grid;
        double rawTotp = 0, rawVicm = 0;
        for (const GridRow& g : c.rows) {
            grid.push_back(row(g.product, g.quantity, g.unit));
            // TOTALIZE reads the computed cells, so each row has to pass through ATCOLIMPS first.
            ATCOLIMPS(grid.back(), c.head, data);
            rawTotp += g.quantity * g.unit;
            // The fixed 12 % holds because the cases sell to the reseller in RJ, with no reduction
            // and no IPI in the base.
            rawVicm += g.quantity * g.unit * 0.12;
        }
        // These two checks concern the table itself: they confirm that the unrounded sums are what
        // the case claims, and so that it really separates the two ways of adding where its
        // columns differ.
        EXPECT_EQ(cents(velq::ROUND(rawTotp, 2)), cents(c.unroundedTotp));
        EXPECT_EQ(cents(velq::ROUND(rawVicm, 2)), cents(c.unroundedVicm));
        std::string memo;
        const InvoiceTotals t = TOTALIZE(grid, c.head, data, memo);
        EXPECT_EQ(cents(t.c044totp_), cents(c.totp));
        EXPECT_EQ(cents(t.c044vicm_), cents(c.vicm));
        EXPECT_EQ(cents(t.c044visu_), cents(c.visu));
        EXPECT_EQ(cents(t.c044vipi_), cents(c.vipi));
        EXPECT_EQ(cents(t.c044totn_), cents(c.totn));
        // every header total is the sum of its item column, to the cent
        long long totp = 0, bicm = 0, vicm = 0, bisu = 0, visu = 0, vipi = 0;
        for (const auto& r : grid) {
            // Rounding a stored cell again must change nothing, hence the exact comparison.
            EXPECT_EQ(velq::ROUND(r.c045tota_, 2), r.c045tota_) << "cell rounded when computed";
            totp += cents(r.c045tota_), bicm += cents(r.c045bicms_), vicm += cents(r.c045vicms_);
            bisu += cents(r.c045bicmsst_), visu += cents(r.c045vicmsst_), vipi += cents(r.c045vipi_);
        }
        EXPECT_EQ(cents(t.c044totp_), totp);
        EXPECT_EQ(cents(t.c044bicm_), bicm);
        EXPECT_EQ(cents(t.c044vicm_), vicm);
        EXPECT_EQ(cents(t.c044bisu_), bisu);
        EXPECT_EQ(cents(t.c044visu_), visu);
        EXPECT_EQ(cents(t.c044vipi_), vipi);
    }
}

TEST(InvoiceTotals, EveryRowAndEveryColumnCounts) {
    FakeTaxData data = fixture();
    // row 1 of a complementary invoice: quantity 0, typed values only
    InvoiceItem first = blankInvoiceItem("001");
    first.c045prod_ = "000001";
    // Typed on a row without quantity, which ATCOLIMPS would leave alone; TOTALIZE must count it
    // all the same. With the second row's 100 and 12 the totals become 200 and 24.
    first.c045bicms_ = 100, first.c045vicms_ = 12;
    InvoiceItem second = row("000001", 4, 25);
    ATCOLIMPS(second, header("000001"), data);
    // Set after ATCOLIMPS, so these amounts reach the totals without moving the base of 100 that
    // was already computed.
    second.c045vout_ = 1.5, second.c045vdes_ = 2, second.c045segu_ = 3, second.c045fret_ = 4;
    second.c045vpis_ = 0.66, second.c045vcof_ = 3.04, second.c045bides_ = 7, second.c045vidif_ = 0.7;
    second.c045vfcpt_ = 0.14;
    std::string memo = "Pedido 12";
    const InvoiceTotals t = TOTALIZE({first, second}, header("000001"), data, memo);
    EXPECT_DOUBLE_EQ(t.c044totp_, 100);
    EXPECT_DOUBLE_EQ(t.c044bicm_, 200);
    EXPECT_DOUBLE_EQ(t.c044vicm_, 24);
    EXPECT_DOUBLE_EQ(t.c044vipi_, 10);
    EXPECT_DOUBLE_EQ(t.c044vpis_, 0.66);
    EXPECT_DOUBLE_EQ(t.c044vcofins_, 3.04);
    EXPECT_DOUBLE_EQ(t.c044vout_, 1.5);
    EXPECT_DOUBLE_EQ(t.c044vdes_, 2);
    EXPECT_DOUBLE_EQ(t.c044vseg_, 3);
    EXPECT_DOUBLE_EQ(t.c044vfre_, 4);
    EXPECT_DOUBLE_EQ(t.c044bides_, 7);
    EXPECT_DOUBLE_EQ(t.c044vidif_, 0.7);
    EXPECT_DOUBLE_EQ(t.c044vfcpt_, 0.14);
    // The invoice total takes products, IPI, other expenses, insurance and freight, less the
    // discount: 116.50. ICMS, PIS and COFINS have totals of their own but are not added, and the
    // freight counts although the header says the recipient pays it.
    EXPECT_DOUBLE_EQ(t.c044totn_, 100 + 10 + 1.5 + 3 - 2 + 4);
    EXPECT_DOUBLE_EQ(t.c044pesl_, 0.5);   // 0.125 per unit x 4, the first row has no quantity
    EXPECT_EQ(memo, "Pedido 12");        // not Simples: no remark

    // An empty grid must give zeroed totals, not values left from the call before.
    const InvoiceTotals empty = TOTALIZE({}, header("000001"), data, memo);
    EXPECT_TRUE(empty == InvoiceTotals{});
}

// TOTALIZE also maintains the remark inside the memo, which it receives by reference. It has to
// recognise its own earlier text, replace or remove it and leave the user's words alone, because
// the totals run repeatedly on the same memo.
TEST(InvoiceTotals, SimplesRemark) {
    struct Case {
        const char* name;
        bool simples;
        const char* cfop;
        double total;
        std::string memo;
        std::string want;
    };
    const std::string r100 =
        "PERMITE O APROVEITAMENTO DE CREDITO DO ICMS NO VALOR DE R$ 1,86, \r\n"
        "CORRESPONDENTE A ALIQUOTA DE 1,86%, NOS TERMOS DO ART.23 DA LC 123.";
    // 1.86 % of 6 000 000 is 111 600, which needs a thousands separator and more digits than the
    // amounts of the other cases.
    const std::string rBig =
        "PERMITE O APROVEITAMENTO DE CREDITO DO ICMS NO VALOR DE R$ 111.600,00, \r\n"
        "CORRESPONDENTE A ALIQUOTA DE 1,86%, NOS TERMOS DO ART.23 DA LC 123.";
    // Carries an amount that the cases never compute, so an earlier remark that was kept instead
    // of replaced shows up.
    const std::string old =
        "PERMITE O APROVEITAMENTO DE CREDITO DO ICMS NO VALOR DE R$ 9,99, \r\n"
        "CORRESPONDENTE A ALIQUOTA DE 1,86%, NOS TERMOS DO ART.23 DA LC 123.";
    // When the remark goes, the line break that joined it to the user's text goes too: "Obs." must
    // come back without a trailing break.
    const Case cases[] = {
        {"Simples with the credit flag, empty memo", true, "000003", 100, "", r100},
        {"user text kept, remark after a line break", true, "000003", 100, "Entrega: rua d'Ajuda", "Entrega: rua d'Ajuda\r\n" + r100},
        {"an earlier remark is replaced, not repeated", true, "000003", 100, "Obs.\r\n" + old, "Obs.\r\n" + r100},
        {"above R$ 99.999,99 prints the amount", true, "000003", 6000000, "", rBig},
        {"operation without the credit flag removes the remark", true, "000001", 100, "Obs.\r\n" + old, "Obs."},
        {"not Simples removes the remark", false, "000003", 100, old, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTaxData data = fixture();
        InvoiceTaxHeader h = header("000001", c.cfop);
        h.lSimples = c.simples;
        // one row of the wanted total, no IPI, no ST
        std::vector<InvoiceItem> grid = {row("000008", 1, c.total)};
        ATCOLIMPS(grid[0], h, data);
        std::string memo = c.memo;
        const InvoiceTotals t = TOTALIZE(grid, h, data, memo);
        EXPECT_DOUBLE_EQ(t.c044totn_, c.total);
        EXPECT_EQ(memo, c.want);
        // running the totals again changes nothing
        TOTALIZE(grid, h, data, memo);
        EXPECT_EQ(memo, c.want);
    }
}

// Each item's share is its gross times the rate for national or imported goods plus the state and
// municipal rates. The shares are summed unrounded, the sum is rounded to cents, and the
// percentage comes from that rounded amount: 0.015 becomes 0.02, and 0.02 of 0.30 is 6.67 %, not 5
// %.
TEST(InvoiceTotals, ApproximateTaxes) {
    struct Case {
        const char* name;
        std::vector<InvoiceItem> rows;
        double total;
        double vptr, ptri;
    };
    // Sets the class, origin and gross directly, without ATCOLIMPS, so a case can use grosses that
    // no product and price have to produce.
    auto item = [](const char* clas, const char* orig, double gross) {
        InvoiceItem r = blankInvoiceItem("001");
        r.c045clas_ = clas, r.c045orig_ = orig, r.c045tota_ = gross;
        return r;
    };
    const Case cases[] = {
        {"imported goods: import rate + state", {item("000020", "1", 100)}, 100, 15, 15},
        {"national goods: national rate + state", {item("000020", "0", 100)}, 200, 9, 4.5},
        {"class without NCM row adds nothing", {item("000099", "0", 100), item("000020", "2", 10)}, 110, 1.5, 1.36},
        {"invoice total 0 gives percentage 0", {item("000020", "1", 0)}, 0, 0, 0},
        {"shares on an invoice whose total is 0 (all of it discounted): percentage 0", {item("000020", "1", 100)}, 0, 15, 0},
        {"national rate + municipal, shares summed before rounding", {item("000021", "0", 0.1), item("000021", "0", 0.1), item("000021", "0", 0.1)}, 0.3, 0.02, 6.67},
        {"shares of 0,004134 and 0,000866: half a cent exactly", {item("000022", "0", 0.1), item("000023", "0", 0.1)}, 0.2, 0.01, 5},
        {"a share of a large invoice", {item("000020", "0", 13200000)}, 13200000, 1188000, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTaxData data = fixture();
        // The four rates are national, import, state and municipal. Origin 1 or 2 on this class
        // pays 10 + 5 = 15 %, origin 0 pays 4 + 5 = 9 %.
        data.ncms["000020"] = {4.0, 10.0, 5.0, 0};
        data.ncms["000021"] = {4.5, 0, 0, 0.5};
        data.ncms["000022"] = {4.134, 0, 0, 0};
        data.ncms["000023"] = {0.866, 0, 0, 0};
        // The invoice total is passed separately from the rows and may differ from their gross. It
        // is the divisor of the percentage, so 0 must give 0 even when the shares add up to 15.
        const ApproximateTaxes a = ZTIMPOSTOSAPROXIMADOS(c.rows, c.total, data);
        EXPECT_EQ(cents(a.c044vptr_), cents(c.vptr));
        EXPECT_EQ(cents(a.c044ptri_), cents(c.ptri));
    }
}

// Typed cells of a complementary invoice with three decimals: the ST column's sum is taken in
// thousandths and rounded once, so its total and the invoice's are those of the stored items.
TEST(InvoiceTotals, ThreeDecimalCellsAreSummedExactlyAndRoundedOnce) {
    // The order of summing and rounding decides the cent: 0.001 + 1.144 is 1.145 and gives 1.15,
    // while rounding each cell first would give 0.00 + 1.14 = 1.14.
    const struct {
        const char* name;
        std::vector<double> st;
        double visu, totn;
    } rows[] = {
        {"a half cent in two cells", {0.001, 1.144}, 1.15, 1.15},
        {"a half cent in three cells", {0.002, 0.002, 0.001}, 0.01, 0.01},
        {"below the half cent", {0.001, 1.143}, 1.14, 1.14},
        {"large ST values", {6000000.001, 7200000.004}, 13200000.01, 13200000.01},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeTaxData data = fixture();
        std::vector<InvoiceItem> grid;
        for (double st : r.st) {
            InvoiceItem i = blankInvoiceItem("001");
            i.c045prod_ = "000001";
            // The rows have neither quantity nor price, so the invoice total consists of the ST
            // alone and must show the same cent.
            i.c045vicmsst_ = st;
            grid.push_back(i);
        }
        std::string memo;
        const InvoiceTotals t = TOTALIZE(grid, header("000001", "000001", 2), data, memo);
        EXPECT_EQ(cents(t.c044visu_), cents(r.visu));
        EXPECT_EQ(cents(t.c044totn_), cents(r.totn));
    }
}

// An item that would store negative money is refused, naming the item and the cell it concerns; a
// cell typed refuses only what that cell bears on.
TEST(InvoiceItemAmounts, NegativeMoneyIsRefusedNamingTheItem) {
    // Cell numbers count from 1 as in the grid: 4 unit price, 26 other expenses, 29 discount, 35
    // freight, 36 insurance. An expected cell of 0 with an empty message means that nothing is
    // refused. Typing the price also checks the discount, since a lower gross can fall below it.
    const struct {
        const char* name;
        double discount, freight, insurance, other;
        int typed;   // 0: the whole row, as Gravar checks it
        int cell;
        const char* message;
    } rows[] = {
        {"a discount above the gross", 150, 0, 0, 0, 0, 29,
         "O desconto do ítem 2 (R$ 150,00) é maior que o valor do ítem (R$ 100,00)."},
        {"a discount a cent above the gross", 100.01, 0, 0, 0, 29, 29,
         "O desconto do ítem 2 (R$ 100,01) é maior que o valor do ítem (R$ 100,00)."},
        {"the price lowered below the discount", 150, 0, 0, 0, 4, 29,
         "O desconto do ítem 2 (R$ 150,00) é maior que o valor do ítem (R$ 100,00)."},
        {"the whole gross discounted", 100, 0, 0, 0, 0, 0, ""},
        {"a negative discount", -50, 0, 0, 0, 29, 29, "O desconto do ítem 2 não pode ser negativo."},
        {"a negative freight", 0, -50, 0, 0, 35, 35, "O frete do ítem 2 não pode ser negativo."},
        {"a negative insurance", 0, 0, -0.01, 0, 36, 36, "O seguro do ítem 2 não pode ser negativo."},
        {"negative other expenses", 0, 0, 0, -1, 26, 26, "O valor de outras despesas do ítem 2 não pode ser negativo."},
        {"negative other expenses at Gravar", 0, 0, 0, -1, 0, 26, "O valor de outras despesas do ítem 2 não pode ser negativo."},
        {"the freight cell does not answer for the discount", 150, 10, 0, 0, 35, 0, ""},
        {"less than half a cent below zero is no money", 0, -0.004, 0, 0, 35, 0, ""},
        {"amounts that hold", 10, 5, 2, 1, 0, 0, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Gross 100,00. The row never passes through ATCOLIMPS, so the check has to work the gross
        // out from quantity and price rather than rely on a computed cell.
        InvoiceItem i = row("000001", 10, 10);
        i.c045vdes_ = r.discount, i.c045fret_ = r.freight, i.c045segu_ = r.insurance, i.c045vout_ = r.other;
        // The 2 is the item's number as the messages print it; it is passed in and does not come
        // from the row, whose own item cell says 001.
        const ItemAmountProblem p = invoiceItemAmountProblem(i, 2, r.typed);
        EXPECT_EQ(p.cell, r.cell);
        EXPECT_EQ(p.message, r.message);
    }
}

// Guards the mapping between the item's fields and the grid's columns in both directions; a field
// missing from either one would come back blank and fail the whole-row comparison.
TEST(InvoiceItemCells, GridCellsRoundTrip) {
    InvoiceItem r = rowWithValues("000004", 2.5, 10.1234);
    // Padded to the column's 15 characters; the trailing spaces must survive the trip, as the
    // comparison of the rows includes them.
    r.c045xped_ = "PC-D'OESTE     ";
    r.c045nItemPed_ = "000007";
    r.c045segu_ = 36.36;
    const velq::Value cells = invoiceItemToCells(r);
    ASSERT_EQ(cells.size(), 36u);
    ASSERT_EQ(invoiceItemCells().size(), 36u);
    EXPECT_EQ(cells[0].text(), "000004");
    EXPECT_DOUBLE_EQ(cells[3].number(), 10.1234);
    EXPECT_EQ(cells[26].text(), "PC-D'OESTE     ");
    EXPECT_DOUBLE_EQ(cells[35].number(), 36.36);
    EXPECT_TRUE(invoiceItemFromCells(cells) == r);
    // The cell numbers in the descriptions count from 1 and the array from 0. A negative number of
    // decimals marks a text column, so this ties each description to the type of value actually
    // stored.
    for (const auto& c : invoiceItemCells()) EXPECT_EQ(cells[c.cell - 1].isNumber(), c.decimals >= 0) << c.title;

    const InvoiceItem blank = blankInvoiceItem("004");
    EXPECT_EQ(blank.cDescricao, std::string(46, ' '));
    EXPECT_EQ(blank.c045item_, "004");
    EXPECT_EQ(blank.c045xped_.size(), 15u);
}

// ---- the database source ----

class InvoiceTaxDatabaseTest : public velq::test::DbTest {
protected:
    // The base class has to set up first, and CRIABANCONOVO has to run before the INSERTs that use
    // its tables. A failed ASSERT in SetUp keeps the test body from running on half the rows.
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        CRIABANCONOVO();
        // Product 000001 exists in two branches with different descriptions, so a query that
        // forgets the branch can return the wrong one.
        for (const char* sql : {
                 "INSERT INTO arq000 (c000codi_, c000esta_, c000fis01_) VALUES ('0001', 'SP', 2.5)",
                 "INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030uvend_, c030clas_, c030orig_, c030csticms_, "
                 "c030ticmfix_, c030picmfix_, c030ricm_, c030icms_, c030calc_, c030subs_, c030mva_, c030ipi_, c030peso_) "
                 "VALUES ('0001', '000001', 'CAFÉ D''OURO', 'KG', '000010', '1', '10', 'N', 0, 'S', 20, '1', 'S', 40, 5, 1.5), "
                 "('0002', '000001', 'OUTRA FILIAL', 'UN', '000011', '0', '00', 'N', 0, 'N', 0, '0', 'N', 0, 0, 0)",
                 "INSERT INTO arq071 (c071fili_, c071codi_, c071trib_, c071tipi_, c071tpco_, c071pcicm_) VALUES "
                 "('0001', '000001', 'S', 'N', 'S', 'S')",
                 "INSERT INTO arq040 (c040fili_, c040codi_, c040esta_, c040ricm_, c040obje_) VALUES ('0001', '000001', 'RJ', 'S', 1)",
                 "INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('RJ', 12, 20.125)",
                 "INSERT INTO arq036 (c036codi_, c036alna_, c036alim_, c036ales_, c036almu_) VALUES ('000010', 4.2, 10, 5, 0.5)",
                 "INSERT INTO arq200 (c200fili_, c200creg_) VALUES ('0001', '1')",
             })
            ASSERT_TRUE(ZTEXECSQL(sql)) << sql;
    }
};

TEST_F(InvoiceTaxDatabaseTest, ReadsTheBranchRows) {
    InvoiceTaxDatabase data;
    const auto p = data.product("000001");
    ASSERT_TRUE(p);
    // Twelve is a count of bytes: É takes two in UTF-8. The cut drops any padding after the text.
    EXPECT_EQ(p->c030desc_.substr(0, 12), "CAFÉ D'OURO");
    EXPECT_TRUE(p->c030ricm_ && p->c030subs_ && !p->c030ticmfix_);
    EXPECT_EQ(p->c030calc_, 1);
    EXPECT_DOUBLE_EQ(p->c030mva_, 40);
    EXPECT_DOUBLE_EQ(p->c030peso_, 1.5);
    EXPECT_FALSE(data.product("000002"));
    // A code containing quotes must be compared as a plain value and match no row, instead of
    // altering the condition and returning the first product.
    EXPECT_FALSE(data.product("0' OR '1'='1"));
    const auto op = data.operation("000001");
    ASSERT_TRUE(op);
    EXPECT_TRUE(op->c071trib_ && !op->c071tipi_ && op->c071tpco_ && op->c071pcicm_);
    const auto c = data.customer("000001");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->c040esta_, "RJ");
    EXPECT_TRUE(c->c040ricm_);
    EXPECT_EQ(c->c040obje_, 1);
    const auto s = data.state("RJ");
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->c128icmi_, 20.125);
    EXPECT_DOUBLE_EQ(data.ncm("000010")->c036alna_, 4.2);
    EXPECT_EQ(data.issuerState(), "SP");
    EXPECT_DOUBLE_EQ(data.simplesCreditRate(), 2.5);
    EXPECT_TRUE(branchIsSimplesNacional());
    // Codes without a product are left out of the map rather than given a weight of 0, and an
    // empty list gives an empty map.
    EXPECT_EQ(data.productWeights({"000001", "000009", "0' OR '1'='1"}), (std::map<std::string, double>{{"000001", 1.5}}));
    EXPECT_TRUE(data.productWeights({}).empty());
    // The same source object is used after the switch, so it must read the session's branch on
    // each query and not keep the one it started with. Branch 0002 has no row in arq200, which
    // counts as not Simples.
    oSistema->cFilial_ = "0002";
    EXPECT_FALSE(branchIsSimplesNacional());
    EXPECT_EQ(data.product("000001")->c030desc_.substr(0, 12), "OUTRA FILIAL");

    // a whole row from the database: benefit, consumer, ST at the 3-decimal internal rate rounded
    oSistema->cFilial_ = "0001";
    // The benefit cancels the product's 20 % reduction, so the base stays 100 and not 80, and the
    // operation has no IPI. Only RJ has a rate row, so both rates come from the customer's state.
    InvoiceItem r = row("000001", 2, 50);
    ASSERT_TRUE(ATCOLIMPS(r, header("000001"), data));
    EXPECT_DOUBLE_EQ(r.c045bicms_, 100);
    EXPECT_DOUBLE_EQ(r.c045vicms_, 12);
    // The stored 20.125 must be rounded to 20.13 in the cell. The ST value alone would not show
    // it, since 140 at either rate rounds to 28.18.
    EXPECT_DOUBLE_EQ(r.c045picmsst_, 20.13);
    EXPECT_DOUBLE_EQ(r.c045vicmsst_, 28.18 - 12);  // 140 x 20.13 %
}

}  // namespace
