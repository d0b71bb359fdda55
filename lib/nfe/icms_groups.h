#pragma once
// What each ICMS group of an NF-e item carries, written once: the groups of the normal regimes by
// CST and those of the Simples Nacional by CSOSN. The invoice's row taxes compute only what the
// item's group carries, the invoice's save refuses a row that holds what its group cannot write,
// the sending fills the item row by it and the document writes the group it describes; so the
// header totals, sums of the rows, are the sums of what the items write.
#include <string>
#include <vector>

namespace velq::nfe {

// Whether a group carries a part: never, only when the item holds it, or always (with zeros when
// the item holds none).
enum class Carries { No, WhenHeld, Always };

// The base reduction pRedBC: none, required (the layout puts it before vBC) or optional (after vBC).
enum class Reduction { No, Required, Optional };

struct IcmsGroup {
    const char* code;          // CST ("00") or CSOSN ("101")
    const char* name;          // the group's element ("ICMS00", "ICMSSN102")
    Carries own;               // the item's own ICMS: modBC, vBC, pICMS, vICMS
    Reduction reduction;       // pRedBC, the reduction applied to the own ICMS's base
    Carries st;                // the substitution: modBCST, pMVAST, vBCST, pICMSST, vICMSST
    bool fcp = false;          // the FCP of an interstate sale (vFCP) beside the own ICMS
    bool credit = false;       // the Simples Nacional credit: pCredSN, vCredICMSSN
    bool deferral = false;     // the deferral: vICMSOp, pDif, vICMSDif (every own element optional)
    bool retained = false;     // the ST retained earlier: vBCSTRet, pST, vICMSSubstituto, vICMSSTRet
    bool desonerated = false;  // the exempted ICMS: vICMSDeson, motDesICMS
};

// The groups of a regime (simples: the CSOSN groups), in the layout's order.
const std::vector<IcmsGroup>& icmsGroups(bool simples);
// The group of a code (trimmed, compared exactly); nullptr when the regime has no such group.
const IcmsGroup* icmsGroup(bool simples, const std::string& code);

// The CSOSN of an invoice under the Simples Nacional: its operation nature's when that is a number
// other than 0, else the branch's.
std::string invoiceCsosn(const std::string& branch, const std::string& nature);
// The CSOSN an item goes under: the invoice's, following the substitution the item carries (101,
// 102 and 103 with ST are 201, 202 and 203; those three without ST are 101, 102 and 103). The
// other codes stay as they are.
std::string itemCsosn(const std::string& csosn, bool withSt);
// The group of an item: under the normal regimes its CST, under the Simples Nacional the CSOSN of
// the invoice as the item's substitution makes it; nullptr when there is no such group.
const IcmsGroup* itemIcmsGroup(bool simples, const std::string& cst, const std::string& csosn, bool withSt);

// The ICMS values an item row holds, as the invoice stores them.
struct IcmsHeld {
    double vBC = 0, pICMS = 0, vICMS = 0;
    double vBCST = 0, pICMSST = 0, vICMSST = 0;
    // the FCP, where it goes with the ICMS group (an interstate sale to a contributor); 0 elsewhere
    double vFCP = 0;
};
// The first value a row holds (not zero to the cent) that its group does not write, by its
// element's name ("vICMSST"); empty when the group writes every value the row holds.
std::string icmsUnwritten(const IcmsGroup& g, const IcmsHeld& held);
// Whether a row holds a substitution (an ST base or value not zero to the cent).
bool holdsSt(double vBCST, double vICMSST);

}  // namespace velq::nfe
