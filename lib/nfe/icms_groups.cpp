/*
 * Keeps one fixed table of ICMS groups for the normal regimes and one for the Simples Nacional,
 * and answers from them. itemIcmsGroup picks the table and the code to look up; under the Simples
 * Nacional the code first goes through itemCsosn, which follows the item's substitution.
 * icmsUnwritten then compares the values of a row with the flags of the group found. Lookups
 * return pointers into the static tables, so these stay valid and belong to no caller.
 */
#include "nfe/icms_groups.h"

#include <cmath>
#include <cstdlib>

#include "platform/utf8.h"

namespace velq::nfe {

namespace {

using C = Carries;
using R = Reduction;

// Rounds to whole cents before comparing: 0.004 gives 0 and counts as zero, 0.006 gives 1 and does
// not. A negative amount such as -0.01 also counts as held. Rates go through the same test.
bool notZero(double v) { return std::llround(v * 100) != 0; }

}  // namespace

const std::vector<IcmsGroup>& icmsGroups(bool simples) {
    // CST 41 and 50 have rows of their own but share the element ICMS40, so a name does not
    // identify one row; the code does.
    static const std::vector<IcmsGroup> normal = {
        {.code = "00", .name = "ICMS00", .own = C::Always, .reduction = R::No, .st = C::No, .fcp = true},
        {.code = "10", .name = "ICMS10", .own = C::Always, .reduction = R::No, .st = C::Always, .fcp = true},
        {.code = "20", .name = "ICMS20", .own = C::Always, .reduction = R::Required, .st = C::No, .fcp = true,
         .desonerated = true},
        {.code = "30", .name = "ICMS30", .own = C::No, .reduction = R::No, .st = C::Always, .desonerated = true},
        {.code = "40", .name = "ICMS40", .own = C::No, .reduction = R::No, .st = C::No, .desonerated = true},
        {.code = "41", .name = "ICMS40", .own = C::No, .reduction = R::No, .st = C::No, .desonerated = true},
        {.code = "50", .name = "ICMS40", .own = C::No, .reduction = R::No, .st = C::No, .desonerated = true},
        {.code = "51", .name = "ICMS51", .own = C::WhenHeld, .reduction = R::Optional, .st = C::No, .fcp = true,
         .deferral = true},
        {.code = "60", .name = "ICMS60", .own = C::No, .reduction = R::No, .st = C::No, .retained = true},
        {.code = "70", .name = "ICMS70", .own = C::Always, .reduction = R::Required, .st = C::Always, .fcp = true,
         .desonerated = true},
        {.code = "90", .name = "ICMS90", .own = C::Always, .reduction = R::Optional, .st = C::WhenHeld, .fcp = true,
         .desonerated = true},
    };
    // No row here sets fcp, so icmsUnwritten names vFCP for each of these groups when the row
    // holds one, even for 900, which writes its own ICMS.
    static const std::vector<IcmsGroup> sn = {
        {.code = "101", .name = "ICMSSN101", .own = C::No, .reduction = R::No, .st = C::No, .credit = true},
        {.code = "102", .name = "ICMSSN102", .own = C::No, .reduction = R::No, .st = C::No},
        {.code = "103", .name = "ICMSSN102", .own = C::No, .reduction = R::No, .st = C::No},
        {.code = "300", .name = "ICMSSN102", .own = C::No, .reduction = R::No, .st = C::No},
        {.code = "400", .name = "ICMSSN102", .own = C::No, .reduction = R::No, .st = C::No},
        {.code = "201", .name = "ICMSSN201", .own = C::No, .reduction = R::No, .st = C::Always, .credit = true},
        {.code = "202", .name = "ICMSSN202", .own = C::No, .reduction = R::No, .st = C::Always},
        {.code = "203", .name = "ICMSSN202", .own = C::No, .reduction = R::No, .st = C::Always},
        {.code = "500", .name = "ICMSSN500", .own = C::No, .reduction = R::No, .st = C::No, .retained = true},
        {.code = "900", .name = "ICMSSN900", .own = C::Always, .reduction = R::Optional, .st = C::WhenHeld,
         .credit = true},
    };
    return simples ? sn : normal;
}

// Only the chosen regime's table is searched: "101" asked of the normal regimes gives nullptr.
const IcmsGroup* icmsGroup(bool simples, const std::string& code) {
    const std::string c = utf8::trim(code);
    for (const IcmsGroup& g : icmsGroups(simples))
        if (c == g.code) return &g;
    return nullptr;
}

std::string invoiceCsosn(const std::string& branch, const std::string& nature) {
    const std::string n = utf8::trim(nature);
    // atoi stops at the first character that is not a digit, so empty text, "000" and a word all
    // give 0 and leave the branch's code; "102" wins over it.
    return std::atoi(n.c_str()) != 0 ? n : utf8::trim(branch);
}

std::string itemCsosn(const std::string& csosn, bool withSt) {
    static const std::pair<const char*, const char*> pairs[] = {{"101", "201"}, {"102", "202"}, {"103", "203"}};
    const std::string c = utf8::trim(csosn);
    // Either side of a pair matches and withSt alone picks the side returned, so applying this
    // twice changes nothing: "201" without ST gives "101", "102" with ST gives "202".
    for (const auto& [plain, substitute] : pairs)
        if (c == plain || c == substitute) return withSt ? substitute : plain;
    return c;
}

const IcmsGroup* itemIcmsGroup(bool simples, const std::string& cst, const std::string& csosn, bool withSt) {
    return simples ? icmsGroup(true, itemCsosn(csosn, withSt)) : icmsGroup(false, cst);
}

bool holdsSt(double vBCST, double vICMSST) { return notZero(vBCST) || notZero(vICMSST); }

// Tests run in the order own ICMS, ST, FCP, and the first value found is the one named. Only
// Carries::No refuses a value; a WhenHeld part is written when held, so it passes.
std::string icmsUnwritten(const IcmsGroup& g, const IcmsHeld& held) {
    if (g.own == C::No) {
        if (notZero(held.vBC)) return "vBC";
        if (notZero(held.pICMS)) return "pICMS";
        if (notZero(held.vICMS)) return "vICMS";
    }
    if (g.st == C::No) {
        if (notZero(held.vBCST)) return "vBCST";
        if (notZero(held.pICMSST)) return "pICMSST";
        if (notZero(held.vICMSST)) return "vICMSST";
    }
    // The FCP needs both the flag and an own ICMS that can be written: CST 51 passes with
    // WhenHeld, while CST 40 has neither and gives "vFCP".
    if (!(g.fcp && g.own != C::No) && notZero(held.vFCP)) return "vFCP";
    return {};
}

}  // namespace velq::nfe
