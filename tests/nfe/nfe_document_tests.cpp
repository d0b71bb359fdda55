// Documents of the NF-e engine, one per tax situation, each checked against the official schema
// and left under build/test-artifacts/nfe/.
#include <fstream>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "nfe/nfe_ws.h"
#include "nfe_support.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/testenv.h"

namespace fs = std::filesystem;
using namespace velq::test::nfe;
using velq::test::nfe::item;

namespace {

using Strings = std::vector<std::string>;

// One row of the table below: fill turns the sample invoice into the tax situation under test, and
// check looks at the XML that comes out. The name goes into the artifact's file name and into the
// test's name, so no two rows may share it.
struct DocCase {
    const char* name;
    std::function<void(ZtNFe400&)> fill;
    // Null when the schema and the totals are proof enough. buildValid tests it before the call,
    // because calling an empty std::function throws.
    std::function<void(const std::string&, const ZtNFe400&)> check;
};

// Fixture of the table and of the single tests further down. Every test that uses it writes under
// the Xml folder of its own home_, and gets a technical contact in the settings before it builds
// anything.
class NFeDocument : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // These four settings are the source of the infRespTec group.
        // TechnicalContactFromTheSettings blanks the CNPJ again to show that the group then goes
        // away.
        velq::InstallSettings::set("nfe/resptec_cnpj", "99888777000166");
        velq::InstallSettings::set("nfe/resptec_contato", "Suporte Tecnico");
        velq::InstallSettings::set("nfe/resptec_email", "suporte@example.invalid");
        velq::InstallSettings::set("nfe/resptec_fone", "1140040000");
    }
    fs::path xmlFolder() const { return home_->path() / "Xml" / "001"; }

    // Builds the case's document, validates it and leaves it as an artifact.
    std::string buildValid(const DocCase& c) {
        // A new object for each case, because the engine gathers the document in cXML and keeps
        // flags such as lCSOSN900 from one step to the next.
        ZtNFe400 n;
        // fillInvoice comes first: it gives a complete invoice with one item, and the case then
        // overrides only what differs. The other way round it would wipe out the case's values.
        fillInvoice(n, xmlFolder());
        c.fill(n);
        auto r = build(n);
        // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
        // method that returns a string. The steps below therefore still run after a refused build.
        EXPECT_TRUE(r["STATUS"].logical()) << c.name << ": " << r["MSG"].text();
        // The name is read after fill has run, because a case may replace the access key, as
        // payment-none-mg-issuer does through setAccessKey.
        fs::path written = xmlFolder() / "Danfe" / (n.Ide_nNfe + ".xml");
        EXPECT_TRUE(fs::exists(written)) << c.name;
        // Artifacts stay from one run to the next; without overwrite_existing the second run would
        // throw here. A missing source file throws as well and ends the test.
        fs::copy_file(written, velq::test::artifactDir("nfe") / (std::string("nfe-") + c.name + ".xml"),
                      fs::copy_options::overwrite_existing);
        // The document has no signature yet, so it goes through the check for unsigned ones. All
        // schema errors are joined into one message, so that a single run shows the whole list.
        auto v = validateUnsigned(n.cXML);
        std::string all;
        for (const auto& e : v.errors) all += "\n  " + e;
        EXPECT_TRUE(v.ok) << c.name << all;
        // the key agrees with ide and the totals with the items, as the authority checks them
        EXPECT_EQ(velq::nfe::checkInvoice(n.cXML), "") << c.name;
        if (c.check) c.check(n.cXML, n);
        return n.cXML;
    }
};

// Simplified-regime invoice: CRT 1, the items by CSOSN.
void simples(ZtNFe400& n, const std::string& csosn, std::map<int, std::string> cols = {}) {
    // Under CRT 1 the engine takes the item's code from column 30 (CSOSN) and not from column 23
    // (CST), so both have to be set together.
    n.emit_crt = "1";
    // Written into the by-value copy last, so the csosn argument wins over a column 30 already in
    // cols.
    cols[30] = csosn;
    n.aItens = {item(cols)};
    // These items bring no ICMS base or value into the totals. A row with CSOSN 900, which does,
    // has to set both members again afterwards.
    n.total_vBC = n.total_vICMS = "0.00";
}

// Interstate sale to a non-contributing final consumer in MG.
void consumerInterstate(ZtNFe400& n) {
    n.Ide_idDest = "2";
    n.Ide_indFinal = "1";
    n.dest_uf = "MG";
    n.dest_cmun = "3106200";
    n.dest_xmun = "BELO HORIZONTE";
    // The CNPJ is emptied so that the buyer is identified by the CPF set next.
    n.dest_cnpj = "";
    n.dest_cpf = "12345678909";
    // Code 9 is the non-contributor, who has no state registration; that is why dest_ie is emptied
    // as well.
    n.dest_indiedest = "9";
    n.dest_ie = "";
}

// Interstate sale to a contributor in RJ.
void interstateRJ(ZtNFe400& n) {
    // Only the address moves to RJ: the CNPJ and the registration stay as fillInvoice set them, so
    // the buyer remains a contributor.
    n.Ide_idDest = "2";
    n.dest_uf = "RJ";
    n.dest_cmun = "3304557";
    n.dest_xmun = "RIO DE JANEIRO";
}

// The access key of an earlier invoice, as referenced by a complementary or return one.
const char* const kRefKey = "35250311222333000181550010000001001000001003";

// A complementary invoice that references a paper invoice of SP (type 2: model 01/02, type 3: of a producer).
void paperReference(ZtNFe400& n, int type, const char* aamm, const char* mod, const char* serie, const char* number) {
    // Purpose 2 is needed for the reference to be written at all; ReferencesOnlyForLaterPurposes
    // shows that purpose 1 drops it. The caller still has to add the CNPJ, or the CPF and IE, of
    // the paper invoice's issuer.
    n.Ide_finNFe = "2";
    n.NFRef_nTipoRef = type;
    n.NFRef_cUf = "35";
    n.NFRef_AAMM = aamm;
    n.NFRef_mod = mod;
    n.NFRef_serie = serie;
    n.NFRef_nNf = number;
}

// Totals of the invoice, by member, over those fillInvoice set for its one item.
void totals(ZtNFe400& n, const std::vector<std::pair<std::string ZtNFe400::*, std::string>>& values) {
    // Pairs are applied in order through the member pointer, and members not named keep their
    // value. A later call thus corrects an earlier one, which the rows with FCP on top of ST rely
    // on.
    for (const auto& [member, value] : values) n.*member = value;
}

// The ST of kST on one item of 20.00 with IPI 1.00: vBCST 30.00, vST 1.80, vNF 22.80.
void stTotals(ZtNFe400& n) {
    // vNF is 20.00 of goods + 1.00 of IPI + 1.80 of ST = 22.80. The issuer's own ICMS is inside
    // the price and is not added.
    totals(n, {{&ZtNFe400::total_vBCST, "30.00"}, {&ZtNFe400::total_vST, "1.80"}, {&ZtNFe400::total_vNF, "22.80"}});
}

// Item columns of the ST, with figures that agree: 20.00 plus a margin of 50 % is the base 30.00,
// 18 % of it is 5.40, and less the item's own ICMS of 3.60 this leaves 1.80.
const std::map<int, std::string> kST = {
    {38, "4"}, {39, "0.00"}, {40, "30.00"}, {41, "18.0000"}, {42, "1.80"}, {44, "50.0000"}};

// Joins two sets of columns. On a column in both, b wins; a is a copy, so kST itself is never
// changed.
std::map<int, std::string> with(std::map<int, std::string> a, const std::map<int, std::string>& b) {
    for (const auto& [k, v] : b) a[k] = v;
    return a;
}

// A simplified-regime item by CSOSN with the ST of kST, and its totals.
void simplesST(ZtNFe400& n, const std::string& csosn) {
    // simples leaves vBC and vICMS at zero and stTotals touches neither, so only the ST shows up
    // in the totals.
    simples(n, csosn, kST);
    stTotals(n);
}

// The untouched item is 2 x 10.00 = 20.00, with ICMS 3.60 (18 %), IPI 1.00, PIS 0.33 and COFINS
// 1.52, which makes vNF 21.00. A row that changes an item's amounts or adds items must bring the
// totals along, or checkInvoice in buildValid reports the difference.
const DocCase kCases[] = {
    {"icms00-ipi-trib", [](ZtNFe400&) {},
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_TRUE(hasElement(x, "ICMS00"));
         // The comparison takes in the order as well as the names, because the schema defines
         // these groups as sequences and refuses the same elements in another order.
         EXPECT_EQ(children(x, "IPITrib"), (Strings{"CST", "vBC", "pIPI", "vIPI"}));
         EXPECT_EQ(children(x, "PISAliq"), (Strings{"CST", "vBC", "pPIS", "vPIS"}));
         EXPECT_EQ(texts(x, "infRespTec").size(), 1u);
         EXPECT_EQ(texts(x, "indPag"), Strings{"1"});
     }},
    {"icms10-st-fcp-interstate",
     [](ZtNFe400& n) {
         interstateRJ(n);
         // Column 75 is the FCP of the operation and column 80 that of the ST: 30.00 at 2 % gives
         // 0.60.
         n.aItens = {item(with(kST, {{23, "10"}, {14, "6102"}, {75, "0.40"}, {70, "20.00"},
                                     {78, "30.00"}, {79, "2.0000"}, {80, "0.60"}}))};
         // Has to come before the totals below, which replace the vNF of 22.80 set here by 23.40,
         // that is 22.80 plus the FCP of the ST, 0.60. The 0.40 of the operation's own FCP is not
         // added.
         stTotals(n);
         // ICMSTot/vFCP is written from its own member, vFCPUFDest from its own
         totals(n, {{&ZtNFe400::total_vFCP, "0.40"}, {&ZtNFe400::total_vFCPST, "0.60"},
                    {&ZtNFe400::total_vNF, "23.40"}});
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(textIn(x, "ICMSTot", "vFCP"), "0.40");
         // The member was never set and is written with its starting text "0". A "0.40" here would
         // mean that the two FCP totals had been mixed up.
         EXPECT_EQ(textIn(x, "ICMSTot", "vFCPUFDest"), "0");
         EXPECT_EQ(children(x, "ICMS10"),
                   (Strings{"orig", "CST", "modBC", "vBC", "pICMS", "vICMS", "vBCFCP", "pFCP", "vFCP", "modBCST",
                            "pMVAST", "pRedBCST", "vBCST", "pICMSST", "vICMSST", "vBCFCPST", "pFCPST", "vFCPST"}));
         // the values, each from its own column: base 20.00 at 2 % gives 0.40
         EXPECT_EQ(textIn(x, "ICMS10", "vBCFCP"), "20.00");
         EXPECT_EQ(textIn(x, "ICMS10", "pFCP"), "2.0000");
         EXPECT_EQ(textIn(x, "ICMS10", "vFCP"), "0.40");
     }},
    {"icms10-internal-no-fcp",
     [](ZtNFe400& n) {
         // Columns 75 and 80 hold amounts on purpose: with the buyer in the issuer's state they
         // must be ignored, and vNF stays at 22.80 without the 0.60.
         n.aItens = {item(with(kST, {{23, "10"}, {75, "0.40"}, {80, "0.60"}}))};
         stTotals(n);   // inside the state the FCP groups are not written
     },
     [](const std::string& x, const ZtNFe400&) {
         auto g = children(x, "ICMS10");
         EXPECT_EQ(std::count(g.begin(), g.end(), "vFCP"), 0);
         EXPECT_EQ(std::count(g.begin(), g.end(), "vFCPST"), 0);
         // Shows that only the FCP fields were left out and the rest of the ST is still there.
         EXPECT_EQ(std::count(g.begin(), g.end(), "modBCST"), 1);
     }},
    {"icms20-desonerated",
     [](ZtNFe400& n) {
         // The reduction goes out as given and the engine does not work out the base again, so
         // total_vBC stays at 20.00. vNF stays at 21.00 too: the exempted 1.20 is not taken off
         // it.
         n.aItens = {item({{23, "20"}, {22, "33.3300"}, {28, "9"}, {29, "1.20"}})};
         n.total_vICMSDeson = "1.20";   // the total of the items' exempted ICMS
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(texts(x, "pRedBC"), Strings{"33.3300"});
         EXPECT_EQ(texts(x, "motDesICMS"), Strings{"9"});
     }},
    {"icms30",
     [](ZtNFe400& n) {
         n.aItens = {item(with(kST, {{23, "30"}}))};
         stTotals(n);
         // CST 30 has ST but no ICMS of its own, so these two are zero while the ST totals remain.
         n.total_vBC = n.total_vICMS = "0.00";
     },
     [](const std::string& x, const ZtNFe400&) { EXPECT_TRUE(hasElement(x, "ICMS30")); }},
    {"icms40-plain",
     [](ZtNFe400& n) {
         // A zero in column 29 means no exempted ICMS: the value and its reason are then left out
         // together.
         n.aItens = {item({{23, "40"}, {29, "0"}})};
         n.total_vBC = n.total_vICMS = "0.00";
     },
     [](const std::string& x, const ZtNFe400&) { EXPECT_EQ(children(x, "ICMS40"), (Strings{"orig", "CST"})); }},
    {"icms41-desonerated",
     [](ZtNFe400& n) {
         // With an amount in column 29 the reason of column 28 is written too, and the total has
         // to carry the same 2.50.
         n.aItens = {item({{23, "41"}, {28, "9"}, {29, "2.50"}})};
         n.total_vBC = n.total_vICMS = "0.00";
         n.total_vICMSDeson = "2.50";
     },
     [](const std::string& x, const ZtNFe400&) {
         // CST 41 has no group of its own name: it is written in ICMS40, and only the CST inside
         // tells the two apart.
         EXPECT_EQ(children(x, "ICMS40"), (Strings{"orig", "CST", "vICMSDeson", "motDesICMS"}));
     }},
    {"icms50",
     [](ZtNFe400& n) {
         n.aItens = {item({{23, "50"}})};
         n.total_vBC = n.total_vICMS = "0.00";
     },
     nullptr},
    {"icms51-deferral",
     [](ZtNFe400& n) {
         // The figures follow from one another: the full ICMS is 3.60, 33.33 % of it is deferred,
         // which is 1.20 after rounding, and 2.40 remains due.
         n.aItens = {item({{23, "51"}, {55, "3.60"}, {56, "33.3300"}, {57, "1.20"}, {27, "2.40"}})};
         n.total_vICMS = "2.40";   // the ICMS due after the deferral
     },
     [](const std::string& x, const ZtNFe400&) { EXPECT_EQ(texts(x, "vICMSDif"), Strings{"1.20"}); }},
    {"icms60-85-columns",
     [](ZtNFe400& n) {
         // The second argument asks for the long row of 85 columns, which reaches column 82. The
         // rate given there appears as pST and lets the retained block be written.
         n.aItens = {item({{23, "60"}, {45, "20.00"}, {46, "3.60"}, {82, "18.0000"}}, 85)};
         n.total_vBC = n.total_vICMS = "0.00";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(texts(x, "pST"), Strings{"18.0000"});
         EXPECT_EQ(texts(x, "vICMSEfet"), Strings{"0.00"});
     }},
    {"icms60-77-columns",
     [](ZtNFe400& n) {
         // The same item without column 82. Columns 45 and 46 still hold the retained base and
         // value, but they alone do not bring the block in.
         n.aItens = {item({{23, "60"}, {45, "20.00"}, {46, "3.60"}})};
         n.total_vBC = n.total_vICMS = "0.00";
     },
     [](const std::string& x, const ZtNFe400&) {
         // Without the consumer's rate the layout takes no retained block.
         EXPECT_FALSE(hasElement(x, "pST"));
         EXPECT_FALSE(hasElement(x, "vBCSTRet"));
     }},
    {"icms70-fcpst-only",
     [](ZtNFe400& n) {
         interstateRJ(n);
         // Column 75 is zero while column 80 is not, so this separates the two conditions: the FCP
         // of the ST must be written even when the operation has none of its own.
         n.aItens = {item(with(kST, {{23, "70"}, {14, "6102"}, {22, "10.0000"}, {75, "0.00"}, {78, "30.00"},
                                     {79, "2.0000"}, {80, "0.60"}}))};
         stTotals(n);
         // 22.80 from stTotals plus the FCP of the ST, 0.60, gives 23.40.
         totals(n, {{&ZtNFe400::total_vFCPST, "0.60"}, {&ZtNFe400::total_vNF, "23.40"}});
     },
     [](const std::string& x, const ZtNFe400&) {
         auto g = children(x, "ICMS70");
         EXPECT_EQ(std::count(g.begin(), g.end(), "vFCP"), 0);
         EXPECT_EQ(textIn(x, "ICMS70", "vFCPST"), "0.60");
     }},
    {"icms90-st",
     [](ZtNFe400& n) {
         // CST 90 may come with or without ST. Here the columns of kST bring it in; the next row
         // puts "~" in column 38 and the ST fields disappear.
         n.aItens = {item(with(kST, {{23, "90"}}))};
         stTotals(n);
     },
     [](const std::string& x, const ZtNFe400&) { EXPECT_TRUE(hasElement(x, "modBCST")); }},
    {"icms90-without-st", [](ZtNFe400& n) { n.aItens = {item({{23, "90"}, {38, "~"}})}; },
     [](const std::string& x, const ZtNFe400&) { EXPECT_FALSE(hasElement(x, "modBCST")); }},
    {"sn101", [](ZtNFe400& n) { simples(n, "101", {{31, "2.5600"}, {32, "0.51"}}); },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(children(x, "ICMSSN101"), (Strings{"orig", "CSOSN", "pCredSN", "vCredICMSSN"}));
         // "0" and not the "0.00" that simples put in the member: in this regime the total is a
         // fixed zero and the member is not used.
         EXPECT_EQ(textIn(x, "ICMSTot", "vBC"), "0");   // the simplified regime's totals
         EXPECT_EQ(textIn(x, "ICMSTot", "vICMS"), "0");
         EXPECT_EQ(textIn(x, "ICMSTot", "vST"), "0");
     }},
    {"sn102", [](ZtNFe400& n) { simples(n, "102"); }, nullptr},
    {"sn103", [](ZtNFe400& n) { simples(n, "103"); }, nullptr},
    {"sn300", [](ZtNFe400& n) { simples(n, "300"); },
     [](const std::string& x, const ZtNFe400&) { EXPECT_TRUE(hasElement(x, "ICMSSN102")); }},
    {"sn400", [](ZtNFe400& n) { simples(n, "400"); }, nullptr},
    {"sn201",
     [](ZtNFe400& n) {
         // The credit of columns 31 and 32 is joined to the ST columns, as CSOSN 201 carries both.
         simples(n, "201", with(kST, {{31, "2.5600"}, {32, "0.51"}}));
         stTotals(n);
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(textIn(x, "ICMSTot", "vBC"), "0");   // no ICMS of its own, but the ST of the item
         EXPECT_EQ(textIn(x, "ICMSTot", "vBCST"), "30.00");
         EXPECT_EQ(textIn(x, "ICMSTot", "vST"), "1.80");
     }},
    {"sn202", [](ZtNFe400& n) { simplesST(n, "202"); }, nullptr},
    {"sn203", [](ZtNFe400& n) { simplesST(n, "203"); }, nullptr},
    {"sn500-85-columns", [](ZtNFe400& n) {
         // simples is not used here, so total_vBC and total_vICMS keep the amounts of fillInvoice.
         // The row passes checkInvoice only because the engine writes zeros for this regime in
         // their place.
         n.emit_crt = "1";
         n.aItens = {item({{30, "500"}, {45, "20.00"}, {46, "3.60"}, {82, "18.0000"}}, 85)};
     }, nullptr},
    {"sn900-among-102",
     [](ZtNFe400& n) {
         // Has to come before the push_back, because simples replaces the whole list of items.
         simples(n, "102");
         n.aItens.push_back(item(with(kST, {{1, "PRD002"}, {30, "900"}, {31, "2.5600"}, {32, "0.51"}})));
         // vBC and vICMS come from the second item alone, as CSOSN 102 has neither, while goods,
         // IPI, PIS and COFINS count twice. vNF is 40.00 + 2.00 of IPI + 1.80 of ST = 43.80.
         totals(n, {{&ZtNFe400::total_vBC, "20.00"}, {&ZtNFe400::total_vICMS, "3.60"},
                    {&ZtNFe400::total_vProd, "40.00"}, {&ZtNFe400::total_vBCST, "30.00"},
                    {&ZtNFe400::total_vST, "1.80"}, {&ZtNFe400::total_vIPI, "2.00"},
                    {&ZtNFe400::total_vPIS, "0.66"}, {&ZtNFe400::total_vCOFINS, "3.04"},
                    {&ZtNFe400::total_vNF, "43.80"}});
     },
     [](const std::string& x, const ZtNFe400& n) {
         // A fresh object has this flag off. One item with CSOSN 900 is enough to turn it on, and
         // vBC and vICMS are then written from the members instead of as fixed zeros.
         EXPECT_TRUE(n.lCSOSN900);
         EXPECT_EQ(textIn(x, "ICMSTot", "vBC"), "20.00");   // the totals carry the members
         EXPECT_EQ(textIn(x, "ICMSTot", "vICMS"), "3.60");
     }},
    {"ipi-not-taxed-and-absent",
     [](ZtNFe400& n) {
         // Three ways of having no IPI to pay: codes 53 and 01 give the not-taxed group, and "~"
         // in column 37 leaves the IPI group out altogether.
         n.aItens = {item({{33, "53"}}), item({{1, "PRD002"}, {33, "01"}}), item({{1, "PRD003"}, {37, "~"}})};
         // Three items of 20.00 with no IPI, so vNF equals the goods, 60.00.
         totals(n, {{&ZtNFe400::total_vProd, "60.00"}, {&ZtNFe400::total_vBC, "60.00"},
                    {&ZtNFe400::total_vICMS, "10.80"}, {&ZtNFe400::total_vIPI, "0.00"},
                    {&ZtNFe400::total_vPIS, "0.99"}, {&ZtNFe400::total_vCOFINS, "4.56"},
                    {&ZtNFe400::total_vNF, "60.00"}});
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(texts(x, "IPINT").size(), 2u);
         EXPECT_FALSE(hasElement(x, "IPITrib"));
         // Two groups for three items: the third has no IPI element, not even an empty one.
         EXPECT_EQ(texts(x, "IPI").size(), 2u);
     }},
    {"pis-cofins-families",
     [](ZtNFe400& n) {
         // One item for each family of PIS and COFINS codes. Code 03 is charged by quantity: 2
         // units at 0.1000 give PIS 0.20, and at 0.5000 give COFINS 1.00.
         n.aItens = {item({{47, "03"}, {49, "0.1000"}, {50, "0.20"}, {51, "03"}, {53, "0.5000"}, {54, "1.00"}}),
                     item({{1, "PRD002"}, {47, "07"}, {51, "06"}}),
                     item({{1, "PRD003"}, {47, "49"}, {51, "99"}}),
                     item({{1, "PRD004"}, {47, "02"}, {51, "02"}})};
         // PIS is 0.20 + 0 + 0.33 + 0.33 = 0.86 and COFINS 1.00 + 0 + 1.52 + 1.52 = 4.04. The
         // second item is untaxed and adds nothing to either.
         totals(n, {{&ZtNFe400::total_vProd, "80.00"}, {&ZtNFe400::total_vBC, "80.00"},
                    {&ZtNFe400::total_vICMS, "14.40"}, {&ZtNFe400::total_vIPI, "4.00"},
                    {&ZtNFe400::total_vPIS, "0.86"}, {&ZtNFe400::total_vCOFINS, "4.04"},
                    {&ZtNFe400::total_vNF, "84.00"}});
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(children(x, "PISQtde"), (Strings{"CST", "qBCProd", "vAliqProd", "vPIS"}));
         EXPECT_EQ(texts(x, "qBCProd").front(), "2.0000");
         EXPECT_TRUE(hasElement(x, "PISNT"));
         EXPECT_TRUE(hasElement(x, "COFINSNT"));
         EXPECT_TRUE(hasElement(x, "PISOutr"));
         EXPECT_TRUE(hasElement(x, "COFINSOutr"));
         // Only the fourth item, with code 02, belongs to the group charged by rate. A second one
         // would mean that code 03, 07 or 49 had been put in the wrong family.
         EXPECT_EQ(texts(x, "PISAliq").size(), 1u);
         EXPECT_EQ(texts(x, "COFINSAliq").size(), 1u);
     }},
    {"import-two-items",
     [](ZtNFe400& n) {
         n.Ide_tpNF = "0";
         // Destination 3 is a foreign one. State EX, the town code 9999999 and the empty CNPJ, CEP
         // and IE go with it.
         n.Ide_idDest = "3";
         n.dest_uf = "EX";
         n.dest_cnpj = "";
         n.dest_cmun = "9999999";
         n.dest_xmun = "EXTERIOR";
         n.dest_cep = "";
         n.dest_cpais = "0680";
         n.dest_pais = "ESTADOS UNIDOS";
         n.dest_indiedest = "9";
         n.dest_ie = "";
         // Columns of the import declaration shared by both items. with then changes only what
         // tells them apart, so the second item repeats the declaration number and has its own
         // column 65.
         std::map<int, std::string> di = {{14, "3102"}, {58, "2500012345"}, {59, "2025-03-01"},
             {60, "PORTO DE SANTOS"}, {61, "SP"}, {62, "2025-03-05"}, {63, "EXP001"}, {64, "1"},
             {65, "1"}, {66, "FAB001"}, {83, "12.50"}, {84, "1"}, {85, "1"}};
         // Column 34 is the weight by which the invoice's vII is divided: of 4.01 the first item
         // gets 30/40, 3.0075 rounded to 3.01, and the second 10/40, 1.0025 rounded to 1.00.
         n.aItens = {item(with(di, {{34, "30.00"}}), 85), item(with(di, {{1, "PRD002"}, {34, "10.00"}, {65, "2"}}), 85)};
         // The import tax is added to the invoice: 40.00 + 2.00 of IPI + 4.01 = 46.01.
         totals(n, {{&ZtNFe400::total_vProd, "40.00"}, {&ZtNFe400::total_vBC, "40.00"},
                    {&ZtNFe400::total_vICMS, "7.20"}, {&ZtNFe400::total_vIPI, "2.00"},
                    {&ZtNFe400::total_vPIS, "0.66"}, {&ZtNFe400::total_vCOFINS, "3.04"},
                    {&ZtNFe400::total_vII, "4.01"}, {&ZtNFe400::total_vNF, "46.01"}});
     },
     [](const std::string& x, const ZtNFe400&) {
         // A foreign buyer has neither CNPJ nor CPF; this element stands in their place and is
         // written even though it is empty.
         EXPECT_EQ(texts(x, "idEstrangeiro"), Strings{""});
         EXPECT_EQ(texts(x, "nDI").size(), 2u);
         // Each item carries its own share of the import tax; together they make the total.
         EXPECT_EQ(texts(x, "vII"), (Strings{"3.01", "1.00", "4.01"}));
     }},
    {"consumer-interstate-icmsufdest",
     [](ZtNFe400& n) {
         consumerInterstate(n);
         // column 75 is the FCP of the destination; none of the origin's (ICMS00/vFCP, ICMSTot/vFCP)
         n.aItens = {item({{14, "6108"}, {26, "12.0000"}, {27, "2.40"}, {73, "12.00"}, {72, "18.0000"},
                           {71, "2.0000"}, {75, "0.00"}, {76, "1.20"}, {77, "0.00"}})};
         // 12 % of 20.00 is 2.40. The destination's share is the difference between its 18 % and
         // those 12 %, 1.20 on the same base. It has its own total and does not change vNF.
         n.total_vICMS = "2.40";
         n.total_vFCPUFDest = "0.00";
         n.total_vICMSUFDest = "1.20";
     },
     [](const std::string& x, const ZtNFe400&) {
         // The group is written in full although the FCP and the issuer's state's share are zero.
         EXPECT_EQ(children(x, "ICMSUFDest").size(), 9u);
         EXPECT_EQ(textIn(x, "ICMSTot", "vFCP"), "0");
         EXPECT_EQ(textIn(x, "ICMSUFDest", "vICMSUFDest"), "1.20");
         EXPECT_EQ(texts(x, "CPF"), Strings{"12345678909"});
     }},
    {"consumer-interstate-fcp-of-the-destination",
     [](ZtNFe400& n) {
         consumerInterstate(n);
         n.aItens = {item({{14, "6108"}, {26, "12.0000"}, {27, "2.40"}, {73, "12.00"}, {72, "18.0000"},
                           {71, "2.0000"}, {75, "0.40"}, {76, "1.20"}, {77, "0.00"}})};
         n.total_vICMS = "2.40";
         // 2 % of 20.00, the destination's FCP. Like the 1.20 below it stays out of vNF, which
         // remains 21.00.
         n.total_vFCPUFDest = "0.40";
         n.total_vICMSUFDest = "1.20";
         n.total_vICMSUFRemet = "0.00";
     },
     [](const std::string& x, const ZtNFe400&) {
         // the FCP is the destination's: in ICMSUFDest and its total, not in the ICMS group
         EXPECT_EQ(children(x, "ICMS00"), (Strings{"orig", "CST", "modBC", "vBC", "pICMS", "vICMS"}));
         // Together with the two lines below: the amount appears in the item and in its own total,
         // while the total of the ordinary FCP stays at zero.
         EXPECT_EQ(textIn(x, "ICMSUFDest", "vFCPUFDest"), "0.40");
         EXPECT_EQ(textIn(x, "ICMSTot", "vFCPUFDest"), "0.40");
         EXPECT_EQ(textIn(x, "ICMSTot", "vFCP"), "0");
     }},
    {"approximate-taxes-of-items-and-total",
     [](ZtNFe400& n) {
         // Two different amounts, so that a figure copied from the wrong item would show: 3.15 +
         // 3.14 = 6.29.
         n.aItens = {item({{81, "3.15"}}), item({{1, "PRD002"}, {81, "3.14"}})};
         totals(n, {{&ZtNFe400::total_vProd, "40.00"}, {&ZtNFe400::total_vBC, "40.00"},
                    {&ZtNFe400::total_vICMS, "7.20"}, {&ZtNFe400::total_vIPI, "2.00"},
                    {&ZtNFe400::total_vPIS, "0.66"}, {&ZtNFe400::total_vCOFINS, "3.04"},
                    {&ZtNFe400::total_vNF, "42.00"}, {&ZtNFe400::total_vTotTrib, "6.29"}});
     },
     [](const std::string& x, const ZtNFe400&) {
         // the item's figure opens its taxes; the total closes ICMSTot
         EXPECT_EQ(children(x, "imposto").front(), "vTotTrib");
         // Listed in document order: first the two items, then the total.
         EXPECT_EQ(texts(x, "vTotTrib"), (Strings{"3.15", "3.14", "6.29"}));
         EXPECT_EQ(children(x, "ICMSTot").back(), "vTotTrib");
     }},
    {"approximate-taxes-zero-carried-by-the-items",
     [](ZtNFe400& n) {
         // A zero that the item carries is still a statement and is written, in the item and in
         // the total. In the next row no item has column 81, and the element is missing from both
         // places.
         n.aItens = {item({{81, "0.00"}})};
         n.total_vTotTrib = "0.00";
     },
     [](const std::string& x, const ZtNFe400&) { EXPECT_EQ(texts(x, "vTotTrib"), (Strings{"0.00", "0.00"})); }},
    {"approximate-taxes-none",
     [](ZtNFe400&) {},
     [](const std::string& x, const ZtNFe400&) { EXPECT_FALSE(hasElement(x, "vTotTrib")); }},
    {"ref-nfe",
     [](ZtNFe400& n) {
         n.Ide_finNFe = "2";
         // Type 1 is a reference by access key; types 2 to 4 are the paper documents and the
         // receipts of the rows below.
         n.NFRef_nTipoRef = 1;
         n.NFRef_RefNfe = kRefKey;
     },
     [](const std::string& x, const ZtNFe400&) { EXPECT_EQ(texts(x, "refNFe").size(), 1u); }},
    {"ref-nf-cnpj",
     [](ZtNFe400& n) {
         paperReference(n, 2, "2502", "01", "1", "55");
         n.NFRef_CNPJ = "11444777000161";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(children(x, "refNF"), (Strings{"cUF", "AAMM", "CNPJ", "mod", "serie", "nNF"}));
     }},
    {"ref-nf-cpf-as-producer",
     [](ZtNFe400& n) {
         paperReference(n, 2, "2502", "01", "1", "55");
         // Type 2 asks for refNF, which has room for a CNPJ only. With a CPF and model 01 the
         // engine turns to refNFP, the producer's group, which takes both.
         n.NFRef_CPF = "12345678909";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_FALSE(hasElement(x, "refNF"));
         // IE is among the elements although this row sets no NFRef_IE.
         EXPECT_EQ(children(x, "refNFP"), (Strings{"cUF", "AAMM", "CPF", "IE", "mod", "serie", "nNF"}));
     }},
    // paper invoices print their number and series zero-padded: the document takes them without
    {"ref-nf-zero-padded",
     [](ZtNFe400& n) {
         paperReference(n, 2, "2502", "01", "001", "000456");
         n.NFRef_CNPJ = "11444777000161";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(textIn(x, "refNF", "serie"), "1");
         EXPECT_EQ(textIn(x, "refNF", "nNF"), "456");
     }},
    {"ref-nfp-zero-padded",
     [](ZtNFe400& n) {
         // The number has blanks around it as well as leading zeros, and a series of zeros alone
         // must become "0" and not an empty text.
         paperReference(n, 3, "2412", "04", "000", " 000000789 ");
         n.NFRef_CPF = "12345678909";
         n.NFRef_IE = "ISENTO";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(textIn(x, "refNFP", "serie"), "0");
         EXPECT_EQ(textIn(x, "refNFP", "nNF"), "789");
     }},
    {"infcpl-keeps-the-currency-sign",
     [](ZtNFe400& n) { n.infAdic_InfCpl = "Pedido 12;Valor aproximado de tributos R$ 12,34 (1,50%) Fonte: IBPT. $"; },
     [](const std::string& x, const ZtNFe400&) {
         // The sign has to survive both inside the text and as its last character.
         EXPECT_EQ(texts(x, "infCpl"), Strings{"Pedido 12;Valor aproximado de tributos R$ 12,34 (1,50%) Fonte: IBPT. $"});
     }},
    {"ref-nfp",
     [](ZtNFe400& n) {
         paperReference(n, 3, "2412", "04", "0", "7");
         n.NFRef_CPF = "12345678909";
         n.NFRef_IE = "ISENTO";
     }, nullptr},
    {"ref-ecf",
     [](ZtNFe400& n) {
         // paperReference does not fit here, since a receipt is referenced by its model, the
         // number of the machine and its counter, with no state, month or series.
         n.Ide_finNFe = "2";
         n.NFRef_nTipoRef = 4;
         n.NFRef_mod = "2D";
         n.NFRef_nECF = "1";
         n.NFRef_nCOO = "123";
     }, nullptr},
    {"return-fin4-no-payment",
     [](ZtNFe400& n) {
         n.Ide_finNFe = "4";
         n.NFRef_nTipoRef = 1;
         n.NFRef_RefNfe = kRefKey;
         // A return has nothing to collect, so the instalments go. The fat group is still written,
         // without a dup inside.
         n.aDup.clear();
     },
     [](const std::string& x, const ZtNFe400&) {
         // Purpose 4 makes the engine write code 90, no payment, with amount zero.
         EXPECT_EQ(texts(x, "tPag"), Strings{"90"});
         EXPECT_EQ(texts(x, "vPag"), Strings{"0"});
         EXPECT_TRUE(hasElement(x, "fat"));
         EXPECT_FALSE(hasElement(x, "dup"));
     }},
    {"transport-with-vehicle-and-volumes",
     [](ZtNFe400& n) {
         n.trans_modFrete = "0";
         n.trans_cnpj = "11555888000199";
         n.trans_nome = "TRANSPORTES SÃO JOSÉ & CIA";
         n.trans_end = "RODOVIA 1, KM 2";
         n.trans_xmun = "SAO PAULO";
         n.trans_uf = "SP";
         n.trans_placa = "ABC1D23";
         n.veicTransp_uf = "SP";
         n.veicTransp_rntc = "12345678";
         n.trans_qVol = "3";
         n.trans_esp = "CAIXA";
         n.trans_marca = "TESTE";
         n.trans_nVol = "0";
         n.trans_pesoL = "10.000";
         n.trans_pesoB = "12.000";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(texts(x, "placa"), Strings{"ABC1D23"});
         // Index 2 because the names of issuer and buyer come first. The accent is replaced and
         // the "&" dropped without closing the gap, which leaves two blanks.
         EXPECT_EQ(texts(x, "xNome")[2], "TRANSPORTES SAO JOSE  CIA");
         EXPECT_EQ(texts(x, "qVol"), Strings{"3"});
     }},
    {"transport-without-plate",
     [](ZtNFe400& n) {
         n.trans_modFrete = "1";
         // A CPF in the CNPJ member: the eleven digits decide that the element written is CPF.
         n.trans_cnpj = "12345678909";
         n.trans_nome = "JOAO TRANSPORTADOR";
         // State and registration of the vehicle are given, but without a plate they are not
         // enough for the vehicle group.
         n.veicTransp_uf = "SP";
         n.veicTransp_rntc = "12345678";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_FALSE(hasElement(x, "veicTransp"));
         EXPECT_EQ(texts(x, "CPF"), Strings{"12345678909"});
     }},
    {"billing-instalments-cash",
     [](ZtNFe400& n) {
         // Two instalments of 10.50 make up the 21.00 of the invoice, the same amount as the
         // payment below.
         n.aDup = {{"001", "2025-04-14", "10.50"}, {"002", "2025-05-14", "10.50"}};
         n.aFP = {{"0", "01", "21.00"}};
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(texts(x, "nDup"), (Strings{"001", "002"}));
         EXPECT_EQ(texts(x, "tPag"), Strings{"01"});
     }},
    {"payment-none-mg-issuer",
     [](ZtNFe400& n) {
         n.emit_uf = "MG";
         n.Ini_cUFWS = "31";
         n.emit_mun = n.Ini_cMUNWS = "3106200";
         n.emit_mund = "BELO HORIZONTE";
         // Has to follow the changes above: the key starts with the state's code, and a key still
         // beginning with 35 would fail checkInvoice against the 31 in ide.
         setAccessKey(n);   // the key of an issuer in MG
         n.aFP = {{"1", "90", "21.00"}};
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_FALSE(hasElement(x, "indPag"));
         // The amount 21.00 given with code 90 is not used: no payment means a value of zero, and
         // no indPag.
         EXPECT_EQ(texts(x, "vPag"), Strings{"0.00"});
         // The settings hold a contact, yet it is not written for an issuer in MG.
         EXPECT_FALSE(hasElement(x, "infRespTec"));
     }},
    {"delivery-place",
     [](ZtNFe400& n) {
         n.local_ent_dife = true;
         // CNPJ, CEP, phone and registration are given as people type them. The schema takes
         // digits only, so the document passes only if the engine strips the punctuation.
         n.local_ent_cnpj = "11.444.777/0001-61";
         n.local_ent_razao = "FILIAL ENTREGA";
         n.local_ent_ende = "RUA B";
         n.local_ent_nume = "5";
         n.local_ent_bair = "CENTRO";
         n.local_ent_ccida = "3509502";
         n.local_ent_xcida = "CAMPINAS";
         n.local_ent_uf = "SP";
         n.local_ent_cep = "13010-000";
         n.local_ent_cpais = "1058";
         n.local_ent_xpais = "BRASIL";
         n.local_ent_fone = "(19) 3222-1111";
         n.local_ent_emai = "entrega@example.invalid";
         n.local_ent_insc = "555.666.777.888";
     },
     [](const std::string& x, const ZtNFe400&) {
         EXPECT_EQ(children(x, "entrega").front(), "CNPJ");
         // Index 2 because the phones of issuer and buyer come before the one of the delivery
         // place.
         EXPECT_EQ(texts(x, "fone")[2], "1932221111");
     }},
};

// Runs the fixture once per row of kCases, so that each row is a test of its own and a failure in
// one does not stop the others.
class NFeDocumentTable : public NFeDocument, public ::testing::WithParamInterface<DocCase> {};

TEST_P(NFeDocumentTable, BuildsADocumentTheSchemaAccepts) { buildValid(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, NFeDocumentTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             // The names given here may hold only letters, digits and underscores,
                             // so "sn101" stays as it is and "ref-nf-cnpj" becomes ref_nf_cnpj.
                             // Two rows that differ only in punctuation would end up with the same
                             // name.
                             std::string s = info.param.name;
                             // The cast below is needed because isalnum is undefined for negative
                             // values, which a plain char may have.
                             for (char& c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

}  // namespace

namespace {

// The starting values matter to the rows above: a total that nobody sets is written as the text
// "0", not left empty.
TEST(NFeEngine, FreshObjectDefaults) {
    ZtNFe400 n;
    for (const std::string* t : {&n.total_vBC, &n.total_vICMS, &n.total_vICMSDeson, &n.total_vBCST, &n.total_vST,
                                 &n.total_vProd, &n.total_vFrete, &n.total_vSeg, &n.total_vDesc, &n.total_vII,
                                 &n.total_vIPI, &n.total_vPIS, &n.total_vCOFINS, &n.total_vOutro, &n.total_vNF,
                                 &n.total_vFCPUFDest, &n.total_vICMSUFDest, &n.total_vICMSUFRemet, &n.total_vFCPST,
                                 &n.total_vFCPSTRet, &n.total_vIPIDevol, &n.total_vFCP, &n.total_vTotTrib,
                                 &n.trans_qVol, &n.cob_vDesc})
        EXPECT_EQ(*t, "0");
    EXPECT_EQ(n.NFRef_nTipoRef, 0);
    EXPECT_FALSE(n.lContingencia || n.local_ent_dife || n.lCSOSN900);
    EXPECT_TRUE(n.aItens.empty() && n.aDup.empty() && n.aFP.empty());
    EXPECT_TRUE(n.cXML.empty());
}

// Registro_IDE opens the document and the other steps add to it, so each of them must refuse to
// work on an empty cXML.
TEST(NFeEngine, StepsBeforeTheFrameFail) {
    ZtNFe400 n;
    using Step = ZtNFe400::Result (ZtNFe400::*)();
    // The endings of the messages differ from step to step and are compared to the letter.
    const std::pair<Step, const char*> cases[] = {
        {&ZtNFe400::Registro_EMIT, "Arquivo XML Inválido !!"},
        {&ZtNFe400::Registro_DESTI, "Arquivo XML Inválido !!"},
        {&ZtNFe400::Registro_Local_Retirada, "Arquivo XML Inválido !!"},
        {&ZtNFe400::Registro_Local_Entrega, "Arquivo XML Inválido !!"},
        {&ZtNFe400::Registro_DETAIL, "Arquivo XML Inválido"},
        {&ZtNFe400::Registro_TOT, "Arquivo XML Inválido."},
        {&ZtNFe400::Registro_InfCpl, "Arquivo XML Inválido."},
        {&ZtNFe400::Registro_Transp, "Arquivo XML Inválido."},
        {&ZtNFe400::Registro_Cob, "Arquivo XML Inválido."},
        {&ZtNFe400::Registro_FechaXML, "Arquivo XML Inválido."},
    };
    // The same object goes through all the steps: a refused one must not leave anything in cXML,
    // or the next would find a document and succeed.
    for (const auto& [step, msg] : cases) {
        auto r = (n.*step)();
        EXPECT_FALSE(r["STATUS"].logical()) << msg;
        EXPECT_EQ(r["MSG"].text(), msg);
    }
}

TEST_F(NFeDocument, FolderChecksOfTheFrame) {
    struct Case { std::string ZtNFe400::*member; const char* msg; };
    const Case cases[] = {
        {&ZtNFe400::Ini_pastaDanfe, "Pasta de gravação do xml para impressão do Danfe inválida!"},
        {&ZtNFe400::Ini_pastaProtocolo, "Pasta de gravação do xml autorizado inválida!"},
        {&ZtNFe400::Ini_pastaAssinado, "Pasta de gravação do xml assinado inválida!"},
    };
    // One folder is emptied at a time while the other two stay valid, so each message can only
    // come from its own check.
    for (const auto& c : cases) {
        ZtNFe400 n;
        fillInvoice(n, xmlFolder());
        n.*c.member = "";
        auto r = n.Registro_IDE();
        EXPECT_FALSE(r["STATUS"].logical());
        EXPECT_EQ(r["MSG"].text(), c.msg);
        // The folders are checked before anything is written, so a refusal leaves no opened
        // document for the other steps to go on with.
        EXPECT_TRUE(n.cXML.empty());
    }
}

TEST_F(NFeDocument, ReferencesOnlyForLaterPurposes) {
    // Purpose 1 with a valid type, then purpose 2 with no type and with the unknown type 7. In all
    // three the key is set but passed over without an error.
    for (auto [fin, type] : {std::pair{"1", 1}, std::pair{"2", 0}, std::pair{"2", 7}}) {
        ZtNFe400 n;
        fillInvoice(n, xmlFolder());
        n.Ide_finNFe = fin;
        n.NFRef_nTipoRef = type;
        n.NFRef_RefNfe = kRefKey;
        ASSERT_TRUE(n.Registro_IDE()["STATUS"].logical());
        // After Registro_IDE alone the document is still open; the closing tags are added here to
        // give the reader a complete one.
        EXPECT_FALSE(hasElement(n.cXML + "</infNFe></NFe>", "NFref")) << fin << " " << type;
        EXPECT_FALSE(n.cXML.find("NFref") != std::string::npos);
    }
    // A model 02 invoice of a CPF issuer has no reference the layout takes: refused, not written.
    ZtNFe400 n;
    // Unlike the row ref-nf-cpf-as-producer: that one has model 01, which the producer's group
    // accepts, and model 02 is not accepted there.
    fillInvoice(n, xmlFolder());
    n.Ide_finNFe = "2";
    n.NFRef_nTipoRef = 2;
    n.NFRef_CPF = "12345678909";
    n.NFRef_mod = "02";
    auto r = n.Registro_IDE();
    EXPECT_FALSE(r["STATUS"].logical());
    EXPECT_NE(r["MSG"].text().find("CNPJ"), std::string::npos);
}

// A wrong code in the second item must undo the whole step, including the first item, which had
// been accepted.
TEST_F(NFeDocument, CodesOutsideTheTablesRefuseTheDocument) {
    struct Case { const char* crt; std::map<int, std::string> cols; const char* expect; };
    const Case cases[] = {
        {"3", {{23, "61"}}, "Item 2 (PRD002): CST \"61\" inválido para o ICMS."},
        {"3", {{23, "0"}}, "Item 2 (PRD002): CST \"0\" inválido para o ICMS."},
        {"1", {{30, "105"}}, "Item 2 (PRD002): CSOSN \"105\" inválido para o ICMS."},
        {"3", {{33, "07"}}, "Item 2 (PRD002): CST \"07\" inválido para o IPI."},
    };
    for (const auto& c : cases) {
        ZtNFe400 n;
        fillInvoice(n, xmlFolder());
        n.emit_crt = c.crt;
        auto cols = c.cols;
        cols[1] = "PRD002";
        // The first item is good in both regimes: CRT 1 reads its CSOSN 102, and CRT 3 ignores
        // that and uses its normal CST. The refusal can therefore only come from item 2.
        n.aItens = {item({{30, "102"}}), item(cols)};
        auto r = build(n);
        EXPECT_FALSE(r["STATUS"].logical());
        EXPECT_EQ(r["MSG"].text(), c.expect);
        EXPECT_EQ(n.cXML.find("<det"), std::string::npos);   // nothing of the refused step stays
        EXPECT_FALSE(fs::exists(xmlFolder() / "Danfe" / (n.Ide_nNfe + ".xml")));
        // nor in the document the next steps write: neither the first item nor part of the second
        ASSERT_TRUE(n.Registro_TOT()["STATUS"].logical());
        EXPECT_EQ(n.cXML.find("<det"), std::string::npos);
        EXPECT_EQ(n.cXML.find("PRD002"), std::string::npos);
        // The document goes from dest straight to total, so the text went back to where it stood
        // before the items.
        EXPECT_EQ(children(n.cXML, "infNFe"), (Strings{"ide", "emit", "dest", "total"}));
    }
}

// The interstate rate of the destination state's share is one of the layout's list, written as the
// list has it whatever decimals it came with; any other value refuses the document before it is
// signed, naming the item.
TEST_F(NFeDocument, TheInterstateRateIsOneOfTheLayoutsList) {
    // The value is compared as a number and written in the list's form, so " 12.00 " and "012.00"
    // both pass as 12.00. The comma is not read as a decimal point, and "1200" is not taken for
    // 12.00.
    const struct {
        const char* given;
        const char* written;   // nullptr: refused
    } cases[] = {
        {"12.0000", "12.00"}, {"12", "12.00"}, {"7.00", "7.00"}, {"4.0", "4.00"}, {" 12.00 ", "12.00"},
        {"012.00", "12.00"},  {"18.0000", nullptr}, {"12.5000", nullptr}, {"0", nullptr}, {"", nullptr},
        {"12,00", nullptr},   {"-12.00", nullptr},    {"1200", nullptr},
    };
    for (const auto& c : cases) {
        // The trace puts the given value into every failure message; without it the cases of the
        // loop could not be told apart.
        SCOPED_TRACE(std::string("\"") + c.given + "\"");
        ZtNFe400 n;
        fillInvoice(n, xmlFolder());
        consumerInterstate(n);
        // Both items carry the same rate: a bad one must be reported for item 1, and a good one
        // must be rewritten in each item.
        n.aItens = {item({{14, "6108"}, {26, "12.0000"}, {27, "2.40"}, {73, c.given}, {76, "1.20"}}),
                    item({{1, "PRD002"}, {14, "6108"}, {26, "12.0000"}, {27, "2.40"}, {73, c.given}, {76, "1.20"}})};
        totals(n, {{&ZtNFe400::total_vProd, "40.00"}, {&ZtNFe400::total_vBC, "40.00"},
                   {&ZtNFe400::total_vICMS, "4.80"}, {&ZtNFe400::total_vIPI, "2.00"},
                   {&ZtNFe400::total_vPIS, "0.66"}, {&ZtNFe400::total_vCOFINS, "3.04"},
                   {&ZtNFe400::total_vICMSUFDest, "2.40"}, {&ZtNFe400::total_vNF, "42.00"}});
        auto r = build(n);
        if (!c.written) {
            EXPECT_FALSE(r["STATUS"].logical());
            // The message quotes the value without its outer blanks, hence the trim on the
            // expected side.
            EXPECT_EQ(r["MSG"].text(), "Item 1 (PRD001): alíquota interestadual do ICMS (pICMSInter) \"" +
                                           velq::utf8::trim(c.given) + "\" inválida; o leiaute aceita 4.00, 7.00 ou 12.00.");
            EXPECT_EQ(n.cXML.find("<det"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(r["STATUS"].logical()) << r["MSG"].text();
        EXPECT_EQ(texts(n.cXML, "pICMSInter"), (Strings{c.written, c.written}));
        auto v = validateUnsigned(n.cXML);
        EXPECT_TRUE(v.ok) << (v.errors.empty() ? std::string() : v.errors.front());
    }
}

// Two treatments side by side: natOp keeps its accents and has "&" escaped, while names, product
// text and infCpl lose their accents and the "&" itself.
TEST_F(NFeDocument, TextIsEscapedAndCleaned) {
    ZtNFe400 n;
    fillInvoice(n, xmlFolder());
    // Outer blanks go, the line break and the tab become one blank each, and the euro sign is
    // dropped.
    n.Ide_natOp = "  VENDA & <TESTE> \"X\" 'Y'\r\nLINHA\t2 é €  ";
    n.emit_nome = "Irmãos & Filhos <Ltda> \"Matriz\"\nSão Paulo";
    n.aItens = {item({{3, "PARAFUSO 1/2\" & PORCA <AÇO>\n"}})};
    n.infAdic_InfCpl = "Pedido \"42\" & <urgente>\r\nEntregar após às 14h";
    ASSERT_TRUE(build(n)["STATUS"].logical());
    // Looks at the raw text, since reading the element through texts undoes the escapes. Quotes
    // need none inside an element and stay as they are.
    EXPECT_NE(n.cXML.find("<natOp>VENDA &amp; &lt;TESTE&gt; \"X\" 'Y' LINHA 2 é</natOp>"), std::string::npos) << n.cXML;
    EXPECT_EQ(texts(n.cXML, "natOp"), Strings{"VENDA & <TESTE> \"X\" 'Y' LINHA 2 é"});
    EXPECT_EQ(texts(n.cXML, "xNome").front(), "Irmaos  Filhos <Ltda> \"Matriz\" Sao Paulo");
    EXPECT_EQ(texts(n.cXML, "xProd"), Strings{"PARAFUSO 1/2\"  PORCA <ACO>"});
    // "&" is removed between two blanks, so both remain, while the CR LF pair becomes a single
    // blank.
    EXPECT_EQ(texts(n.cXML, "infCpl"), Strings{"Pedido \"42\"  <urgente> Entregar apos as 14h"});
    auto v = validateUnsigned(n.cXML);
    EXPECT_TRUE(v.ok) << v.message;
    fs::copy_file(xmlFolder() / "Danfe" / (n.Ide_nNfe + ".xml"), velq::test::artifactDir("nfe") / "nfe-escaped-text.xml",
                  fs::copy_options::overwrite_existing);
}

TEST_F(NFeDocument, UnsignedCopyForTheDanfe) {
    ZtNFe400 n;
    fillInvoice(n, xmlFolder());
    ASSERT_TRUE(build(n)["STATUS"].logical());
    // Opened as binary so that no line ending is translated before the comparison.
    std::ifstream in(xmlFolder() / "Danfe" / (n.Ide_nNfe + ".xml"), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    // The file is the declaration followed by exactly the text in memory. cXML itself goes without
    // the declaration.
    EXPECT_EQ(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + n.cXML);
    // 15 is the length of the closing tags, so they are the very end of the text and nothing
    // follows them.
    EXPECT_EQ(n.cXML.rfind("</infNFe></NFe>"), n.cXML.size() - 15);
    EXPECT_EQ(n.cXML.find('\n'), std::string::npos);
    EXPECT_EQ(n.cXML.find("<?xml"), std::string::npos);

    // The folder cannot be made (a file stands in its place): the write fails and so does the step.
    std::ofstream(xmlFolder() / "Nenhuma") << "x";
    ZtNFe400 m;
    fillInvoice(m, xmlFolder());
    // Given relative to the Xml folder and with a backslash, it leads to the file just made. That
    // file could be created because the first build had already written under the same folder.
    m.Ini_pastaDanfe = "\\Nenhuma";
    auto r = build(m);
    EXPECT_FALSE(r["STATUS"].logical());
    EXPECT_NE(r["MSG"].text().find("Não foi possível gravar o arquivo"), std::string::npos);
    // The failed step must not remove or replace what stood in its way.
    EXPECT_TRUE(fs::is_regular_file(xmlFolder() / "Nenhuma"));
}

TEST_F(NFeDocument, TechnicalContactFromTheSettings) {
    ZtNFe400 n;
    fillInvoice(n, xmlFolder());
    ASSERT_TRUE(build(n)["STATUS"].logical());
    EXPECT_EQ(children(n.cXML, "infRespTec"), (Strings{"CNPJ", "xContato", "email", "fone"}));
    EXPECT_EQ(textIn(n.cXML, "infRespTec", "CNPJ"), "99888777000166");
    EXPECT_EQ(textIn(n.cXML, "infRespTec", "xContato"), "Suporte Tecnico");

    // The CNPJ alone switches the group: name, email and phone are still set, yet nothing is
    // written. The second object sees the change because the settings are read again for its
    // build.
    velq::InstallSettings::set("nfe/resptec_cnpj", "");
    ZtNFe400 m;
    fillInvoice(m, xmlFolder());
    ASSERT_TRUE(build(m)["STATUS"].logical());
    EXPECT_FALSE(hasElement(m.cXML, "infRespTec"));
    EXPECT_TRUE(validateUnsigned(m.cXML).ok);
}

TEST_F(NFeDocument, EdgesOfItemsAndParties) {
    ZtNFe400 n;
    fillInvoice(n, xmlFolder());
    n.aItens.clear();
    // The frame has to be open, or the steps below would fail for the reason tested in
    // StepsBeforeTheFrameFail.
    ASSERT_TRUE(n.Registro_IDE()["STATUS"].logical());
    auto before = n.cXML;
    auto ret = n.Registro_Local_Retirada();
    EXPECT_FALSE(ret["STATUS"].logical());
    // An empty message sets this apart from a missing frame, where the same step answers with a
    // text.
    EXPECT_EQ(ret["MSG"].text(), "");
    EXPECT_EQ(n.cXML, before);   // nothing written
    // No items is not an error for this step: it succeeds and adds nothing.
    auto r = n.Registro_DETAIL();
    EXPECT_TRUE(r["STATUS"].logical());
    EXPECT_EQ(n.cXML.find("<det"), std::string::npos);

    ZtNFe400 p;
    fillInvoice(p, xmlFolder());
    // A CNPJ of zeros counts as none. The build still succeeds; the schema is not asked here, only
    // what gets written.
    p.dest_cnpj = "00000000000000";
    p.emit_crt = "1";
    p.aItens = {item({{30, "201"}})};   // column 38 absent: modBCST still written, empty
    ASSERT_TRUE(build(p)["STATUS"].logical());
    EXPECT_EQ(textIn(p.cXML, "dest", "CNPJ"), "");
    EXPECT_EQ(textIn(p.cXML, "ICMSSN201", "modBCST"), "");
    EXPECT_TRUE(hasElement(p.cXML, "modBCST"));

    ZtNFe400 q;
    fillInvoice(q, xmlFolder());
    // Three digits do not make a CNPJ, so the engine falls back to the CPF.
    q.dest_cnpj = "123";
    q.dest_cpf = "12345678909";
    ASSERT_TRUE(build(q)["STATUS"].logical());
    EXPECT_EQ(textIn(q.cXML, "dest", "CPF"), "12345678909");
}

}  // namespace

namespace {

// A sale to a consumer of another state whose one item carries the destination's FCP 0.40, ICMS
// 1.20 and the issuer's state's 0.10, with the totals given.
void consumerDifference(ZtNFe400& n, const char* fcp, const char* dest, const char* remet) {
    consumerInterstate(n);
    // Rates and ICMS stay those of the plain item, so vBC, vICMS and vNF still agree. Only the
    // three totals passed in can be wrong.
    n.aItens = {item({{14, "6108"}, {75, "0.40"}, {76, "1.20"}, {77, "0.10"}})};
    n.total_vFCPUFDest = fcp;
    n.total_vICMSUFDest = dest;
    n.total_vICMSUFRemet = remet;
}

// The build does not compare anything: each spoilt invoice is built without complaint, and it is
// checkInvoice that finds the difference in the finished XML.
TEST_F(NFeDocument, KeyAndTotalsAreCheckedBeforeSigning) {
    struct Case {
        const char* name;
        std::function<void(ZtNFe400&)> spoil;
        std::string msg;
    };
    auto total = [](std::string ZtNFe400::*member, const char* value) {
        // Member and value are captured by copy, because the parameters are gone by the time the
        // case runs.
        return [member, value](ZtNFe400& n) { n.*member = value; };
    };
    // Each row spoils one thing and names the complaint expected first. A wrong vFrete, for
    // instance, would also upset vNF, but the sums over the items are reported before it.
    const Case cases[] = {
        {"vProd", total(&ZtNFe400::total_vProd, "20.01"), "Total vProd da NF-e (20.01) difere da soma dos itens (20.00)."},
        {"vBC", total(&ZtNFe400::total_vBC, "19.99"), "Total vBC da NF-e (19.99) difere da soma dos itens (20.00)."},
        {"vICMS", total(&ZtNFe400::total_vICMS, "3.61"), "Total vICMS da NF-e (3.61) difere da soma dos itens (3.60)."},
        {"vBCST", total(&ZtNFe400::total_vBCST, "0.01"), "Total vBCST da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vST", total(&ZtNFe400::total_vST, "0.01"), "Total vST da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vFCP", total(&ZtNFe400::total_vFCP, "0.01"), "Total vFCP da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vICMSDeson", total(&ZtNFe400::total_vICMSDeson, "0.01"),
         "Total vICMSDeson da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vFCPUFDest", total(&ZtNFe400::total_vFCPUFDest, "0.01"),
         "Total vFCPUFDest da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vICMSUFDest", total(&ZtNFe400::total_vICMSUFDest, "0.01"),
         "Total vICMSUFDest da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vICMSUFRemet", total(&ZtNFe400::total_vICMSUFRemet, "0.01"),
         "Total vICMSUFRemet da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vTotTrib", total(&ZtNFe400::total_vTotTrib, "0.01"),
         "Total vTotTrib da NF-e (0.01) difere da soma dos itens (0.00)."},
        // the items carry the values, the totals a cent short of them
        {"item-desonerated",
         [](ZtNFe400& n) {
             n.aItens = {item({{23, "40"}, {28, "9"}, {29, "2.50"}})};
             n.total_vBC = n.total_vICMS = "0.00";
             n.total_vICMSDeson = "2.49";
         },
         "Total vICMSDeson da NF-e (2.49) difere da soma dos itens (2.50)."},
        {"item-fcp-of-the-destination",
         [](ZtNFe400& n) { consumerDifference(n, "0.39", "1.20", "0.10"); },
         "Total vFCPUFDest da NF-e (0.39) difere da soma dos itens (0.40)."},
        {"item-icms-of-the-destination",
         [](ZtNFe400& n) { consumerDifference(n, "0.40", "1.19", "0.10"); },
         "Total vICMSUFDest da NF-e (1.19) difere da soma dos itens (1.20)."},
        {"item-icms-of-the-issuers-state",
         [](ZtNFe400& n) { consumerDifference(n, "0.40", "1.20", "0.09"); },
         "Total vICMSUFRemet da NF-e (0.09) difere da soma dos itens (0.10)."},
        {"item-approximate-taxes",
         [](ZtNFe400& n) {
             // The items add up to 6.29 and the total says 6.30; all other totals fit two items,
             // so nothing else can be reported.
             n.aItens = {item({{81, "3.15"}}), item({{1, "PRD002"}, {81, "3.14"}})};
             totals(n, {{&ZtNFe400::total_vProd, "40.00"}, {&ZtNFe400::total_vBC, "40.00"},
                        {&ZtNFe400::total_vICMS, "7.20"}, {&ZtNFe400::total_vIPI, "2.00"},
                        {&ZtNFe400::total_vPIS, "0.66"}, {&ZtNFe400::total_vCOFINS, "3.04"},
                        {&ZtNFe400::total_vNF, "42.00"}, {&ZtNFe400::total_vTotTrib, "6.30"}});
         },
         "Total vTotTrib da NF-e (6.30) difere da soma dos itens (6.29)."},
        {"vFCPST", total(&ZtNFe400::total_vFCPST, "0.01"), "Total vFCPST da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vIPI", total(&ZtNFe400::total_vIPI, "0.99"), "Total vIPI da NF-e (0.99) difere da soma dos itens (1.00)."},
        {"vPIS", total(&ZtNFe400::total_vPIS, "0.34"), "Total vPIS da NF-e (0.34) difere da soma dos itens (0.33)."},
        {"vCOFINS", total(&ZtNFe400::total_vCOFINS, "1.51"), "Total vCOFINS da NF-e (1.51) difere da soma dos itens (1.52)."},
        // the items carry their shares of the import tax: then vNF no longer adds up
        {"vII", total(&ZtNFe400::total_vII, "0.01"),
         "Total vNF da NF-e (21.00) difere do valor calculado pelos totais (21.01)."},
        {"vDesc", total(&ZtNFe400::total_vDesc, "0.01"), "Total vDesc da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vNF", total(&ZtNFe400::total_vNF, "21.01"), "Total vNF da NF-e (21.01) difere do valor calculado pelos totais (21.00)."},
        {"item-discount",
         [](ZtNFe400& n) { n.aItens = {item({{18, "0.01"}})}; },
         "Total vDesc da NF-e (0.00) difere da soma dos itens (0.01)."},
        {"vFrete", total(&ZtNFe400::total_vFrete, "0.01"), "Total vFrete da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vSeg", total(&ZtNFe400::total_vSeg, "0.01"), "Total vSeg da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"vOutro", total(&ZtNFe400::total_vOutro, "0.01"), "Total vOutro da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"item-freight",
         [](ZtNFe400& n) { n.aItens = {item({{16, "0.01"}})}; },
         "Total vFrete da NF-e (0.00) difere da soma dos itens (0.01)."},
        {"item-insurance",
         [](ZtNFe400& n) { n.aItens = {item({{17, "0.01"}})}; },
         "Total vSeg da NF-e (0.00) difere da soma dos itens (0.01)."},
        {"item-other",
         [](ZtNFe400& n) { n.aItens = {item({{19, "0.01"}})}; },
         "Total vOutro da NF-e (0.00) difere da soma dos itens (0.01)."},
        {"item-value-a-cent-up",
         [](ZtNFe400& n) { n.aItens = {item({{7, "20.01"}})}; },
         "Valor vProd do item 1 da NF-e (20.01) difere de qCom x vUnCom (20.00)."},
        // 3 x 3.335 = 10.005: the cent rounds up, a truncated product would take 10.00
        {"item-value-rounded-half-up",
         [](ZtNFe400& n) { n.aItens = {item({{5, "3.0000"}, {6, "3.3350000000"}, {7, "10.00"}})}; },
         "Valor vProd do item 1 da NF-e (10.00) difere de qCom x vUnCom (10.01)."},
        {"check-digit",
         [](ZtNFe400& n) {
             // Moves the last digit on by one, with 9 going to 0, so it always differs from the
             // right one.
             n.Ide_nNfe.back() = n.Ide_nNfe.back() == '9' ? '0' : static_cast<char>(n.Ide_nNfe.back() + 1);
             // The key has 44 digits and position 43 is the last. ide gets the same wrong digit,
             // so the two agree and only the calculation of the digit can fail.
             n.Ide_cDV = n.Ide_nNfe.substr(43);
         },
         "Dígito verificador da chave de acesso inválido: "},
        {"id-cuf",
         [](ZtNFe400& n) {
             n.Ini_cUFWS = "31";   // ide says MG, the key SP
         },
         "Chave de acesso difere da identificação da NF-e: cUF 35 na chave, 31 na nota."},
        {"id-number",
         [](ZtNFe400& n) { n.Ide_nNF = "124"; },
         "Chave de acesso difere da identificação da NF-e: nNF 000000123 na chave, 000000124 na nota."},
        {"id-month",
         [](ZtNFe400& n) { n.Ide_dhEmi = "2025-04-01T10:15:00-03:00"; },
         "Chave de acesso difere da identificação da NF-e: dhEmi (ano e mês) 2503 na chave, 2504 na nota."},
        {"id-cnf",
         [](ZtNFe400& n) { n.Ide_cNF = "01000124"; },
         "Chave de acesso difere da identificação da NF-e: cNF 01000123 na chave, 01000124 na nota."},
    };
    for (const auto& c : cases) {
        ZtNFe400 n;
        fillInvoice(n, xmlFolder());
        c.spoil(n);
        ASSERT_TRUE(build(n)["STATUS"].logical()) << c.name;
        std::string msg = velq::nfe::checkInvoice(n.cXML);
        // Only the beginning is compared, because the check-digit message goes on with text that
        // the table does not give.
        EXPECT_EQ(msg.rfind(c.msg, 0), 0u) << c.name << ": " << msg;
    }
    // a total written with more decimals is compared to the cent
    ZtNFe400 n;
    fillInvoice(n, xmlFolder());
    // 20.004 is 20.00 to the cent and so equals the sum of the items.
    n.total_vProd = "20.004";
    ASSERT_TRUE(build(n)["STATUS"].logical());
    EXPECT_EQ(velq::nfe::checkInvoice(n.cXML), "");
}

}  // namespace
