// The items of the NF-e: det, prod and imposto with the ICMS group of the issuer's regime and the
// item's CST or CSOSN, IPI, import tax, PIS, COFINS and the destination-state ICMS.
#include <set>
#include <vector>

#include "nfe/icms_groups.h"
#include "nfe/nfe_doc.h"
#include "nfe/nfe_item.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

using velq::nfe::clean;
using velq::nfe::Item;
using velq::nfe::col;
using velq::nfe::node;
using velq::nfe::num;
using velq::nfe::plain;
using velq::nfe::present;
using velq::nfe::put;
using velq::nfe::putIf;
using velq::nfe::putPos;
using velq::utf8::trim;

namespace {

using Row = ZtNFe400::Row;

struct ItemCtx {
    const Row& r;
    bool interstate;   // Ide_idDest "2"
    // a sale to a non-contributing consumer of another state: the item's FCP is the destination
    // state's, carried by ICMSUFDest, and the ICMS group carries none
    bool toConsumerElsewhere = false;
    std::string c(Item::Column n) const { return col(r, n); }
};

void FCP(xmlNodePtr g, const ItemCtx& it, bool withBase) {
    if (!it.interstate || it.toConsumerElsewhere || num(it.c(Item::vFCP)) <= 0) return;
    if (withBase) put(g, "vBCFCP", it.c(Item::vBCFCP));
    put(g, "pFCP", it.c(Item::pFCP));
    put(g, "vFCP", it.c(Item::vFCP));
}

void FCPST(xmlNodePtr g, const ItemCtx& it) {
    if (!it.interstate || num(it.c(Item::vFCPST)) <= 0) return;
    put(g, "vBCFCPST", it.c(Item::vBCFCPST));
    put(g, "pFCPST", it.c(Item::pFCPST));
    put(g, "vFCPST", it.c(Item::vFCPST));
}

// modBCST ... vICMSST of the ST groups.
void STElements(xmlNodePtr g, const ItemCtx& it) {
    put(g, "modBCST", it.c(Item::modBCST));
    putPos(g, "pMVAST", it.c(Item::pMVAST));
    putIf(g, "pRedBCST", it.c(Item::pRedBCST));
    put(g, "vBCST", it.c(Item::vBCST));
    put(g, "pICMSST", it.c(Item::pICMSST));
    put(g, "vICMSST", it.c(Item::vICMSST));
}

void Deson(xmlNodePtr g, const ItemCtx& it) {
    if (num(it.c(Item::vICMSDeson)) <= 0) return;
    put(g, "vICMSDeson", it.c(Item::vICMSDeson));
    put(g, "motDesICMS", it.c(Item::motDesICMS));
}

// The ST retained earlier (CST 60, CSOSN 500). The layout takes it only with the rate borne by
// the final consumer (pST): without that rate the retained block is left out.
void Retained(xmlNodePtr g, const ItemCtx& it) {
    if (clean(it.c(Item::pST)).empty()) return;
    put(g, "vBCSTRet", it.c(Item::vBCSTRet));
    put(g, "pST", it.c(Item::pST));
    put(g, "vICMSSubstituto", "0");
    put(g, "vICMSSTRet", it.c(Item::vICMSSTRet));
}

// Writes the ICMS group of an item by the description of its group (nfe/icms_groups.h), in the
// layout's order of its elements; false when the regime has no group for the item's CST or CSOSN.
bool ICMSGroup(xmlNodePtr icms, const ItemCtx& it, bool simples, bool& csosn900) {
    const std::string code = it.c(simples ? Item::CSOSN : Item::cstICMS);
    const velq::nfe::IcmsGroup* g = velq::nfe::icmsGroup(simples, code);
    if (!g) return false;
    xmlNodePtr e = node(icms, g->name);
    put(e, "orig", it.c(Item::orig));
    put(e, simples ? "CSOSN" : "CST", code);
    if (g->retained) {
        Retained(e, it);
        if (!simples) {
            if (it.interstate && num(it.c(Item::vFCPST)) > 0) {
                put(e, "vBCFCPSTRet", it.c(Item::vBCFCPST));
                put(e, "pFCPSTRet", it.c(Item::pFCPST));
                put(e, "vFCPSTRet", it.c(Item::vFCPST));
            }
            put(e, "pRedBCEfet", "0.00");
            put(e, "vBCEfet", "0.00");
            put(e, "pICMSEfet", "0.00");
            put(e, "vICMSEfet", "0.00");
        }
    }
    if (g->deferral) {
        // every element of the deferral's group is optional: each one the item holds
        putIf(e, "modBC", it.c(Item::modBC));
        putIf(e, "pRedBC", it.c(Item::pRedBC));
        putIf(e, "vBC", it.c(Item::vBC));
        putIf(e, "pICMS", it.c(Item::pICMS));
        putIf(e, "vICMSOp", it.c(Item::vICMSOp));
        putIf(e, "pDif", it.c(Item::pDif));
        putIf(e, "vICMSDif", it.c(Item::vICMSDif));
        putIf(e, "vICMS", it.c(Item::vICMS));
        FCP(e, it, true);
    } else if (g->own == velq::nfe::Carries::Always) {
        put(e, "modBC", it.c(Item::modBC));
        if (g->reduction == velq::nfe::Reduction::Required) put(e, "pRedBC", it.c(Item::pRedBC));
        put(e, "vBC", it.c(Item::vBC));
        if (g->reduction == velq::nfe::Reduction::Optional) putIf(e, "pRedBC", it.c(Item::pRedBC));
        put(e, "pICMS", it.c(Item::pICMS));
        put(e, "vICMS", it.c(Item::vICMS));
        // ICMS00's FCP has no base of its own: it is the ICMS's
        if (g->fcp) FCP(e, it, g->code != std::string("00"));
    }
    // the substitution: always in a group that cannot do without it, elsewhere where the item row
    // gives its modality
    if (g->st == velq::nfe::Carries::Always || (g->st == velq::nfe::Carries::WhenHeld && present(it.r, Item::modBCST))) {
        STElements(e, it);
        if (!simples) FCPST(e, it);
    }
    if (g->credit) {
        put(e, "pCredSN", it.c(Item::pCredSN));
        put(e, "vCredICMSSN", it.c(Item::vCredICMSSN));
    }
    if (g->desonerated) Deson(e, it);
    if (simples && code == "900") csosn900 = true;
    return true;
}

// PIS and COFINS share their shape.
struct PisCofinsNames {
    const char* tax;
    const char* aliq;
    const char* qtde;
    const char* nt;
    const char* outr;
    const char* rate;
    const char* value;
    Item::Column cst, base, rateColumn, valueColumn;   // the item's columns of the tax
};
const PisCofinsNames kPIS = {"PIS", "PISAliq", "PISQtde", "PISNT", "PISOutr", "pPIS", "vPIS",
                             Item::cstPIS, Item::vBCPIS, Item::pPIS, Item::vPIS};
const PisCofinsNames kCOFINS = {"COFINS", "COFINSAliq", "COFINSQtde", "COFINSNT", "COFINSOutr", "pCOFINS", "vCOFINS",
                                Item::cstCOFINS, Item::vBCCOFINS, Item::pCOFINS, Item::vCOFINS};

void PisCofins(xmlNodePtr imposto, const ItemCtx& it, const PisCofinsNames& t) {
    std::string cst = it.c(t.cst);
    xmlNodePtr outer = node(imposto, t.tax);
    xmlNodePtr g;
    if (cst == "01" || cst == "02") {
        g = node(outer, t.aliq);
        put(g, "CST", cst);
        put(g, "vBC", it.c(t.base));
        put(g, t.rate, it.c(t.rateColumn));
        put(g, t.value, it.c(t.valueColumn));
    } else if (cst == "03") {
        g = node(outer, t.qtde);
        put(g, "CST", cst);
        put(g, "qBCProd", it.c(Item::qCom));
        put(g, "vAliqProd", it.c(t.rateColumn));
        put(g, t.value, it.c(t.valueColumn));
    } else if (cst.size() == 2 && cst >= "04" && cst <= "09") {
        g = node(outer, t.nt);
        put(g, "CST", cst);
    } else {
        g = node(outer, t.outr);
        put(g, "CST", cst);
        put(g, "vBC", it.c(t.base));
        put(g, t.rate, it.c(t.rateColumn));
        put(g, t.value, it.c(t.valueColumn));
    }
}

const std::set<std::string> kIpiTrib = {"00", "49", "50", "99"};
const std::set<std::string> kIpiNT = {"01", "02", "03", "04", "05", "51", "52", "53", "54", "55"};

std::string itemName(size_t n, const Row& r) {
    std::string code = trim(col(r, Item::cProd));
    return "Item " + std::to_string(n) + (code.empty() ? std::string() : " (" + code + ")");
}

// The invoice's import tax shared among its items in proportion to each item's import base (vBCIPI),
// or to the item values when no base is given; the last item takes what rounding leaves, so that the
// items add up to the total exactly.
std::vector<double> importTaxShares(const std::vector<Row>& items, double total) {
    std::vector<double> vII(items.size(), 0.0);
    if (!(total > 0 && !items.empty())) return vII;
    double sumBase = 0;
    for (const Row& row : items) sumBase += num(col(row, Item::vBCIPI));
    const Item::Column weightCol = sumBase > 0 ? Item::vBCIPI : Item::vProd;
    if (sumBase <= 0)
        for (const Row& row : items) sumBase += num(col(row, Item::vProd));
    double given = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i + 1 == items.size()) {
            vII[i] = velq::ROUND(total - given, 2);
        } else {
            double share = sumBase > 0 ? num(col(items[i], weightCol)) / sumBase
                                       : 1.0 / static_cast<double>(items.size());
            vII[i] = velq::ROUND(total * share, 2);
            given += vII[i];
        }
    }
    return vII;
}

// The import declaration of an imported item and its addition.
void DI(xmlNodePtr prod, const ItemCtx& it) {
    xmlNodePtr di = node(prod, "DI");
    put(di, "nDI", it.c(Item::nDI));
    put(di, "dDI", it.c(Item::dDI));
    put(di, "xLocDesemb", plain(it.c(Item::xLocDesemb)));
    put(di, "UFDesemb", it.c(Item::UFDesemb));
    put(di, "dDesemb", it.c(Item::dDesemb));
    put(di, "tpViaTransp", it.c(Item::tpViaTransp));
    putIf(di, "vAFRMM", it.c(Item::vAFRMM));
    put(di, "tpIntermedio", it.c(Item::tpIntermedio));
    put(di, "cExportador", it.c(Item::cExportador));
    xmlNodePtr adi = node(di, "adi");
    putIf(adi, "nAdicao", it.c(Item::nAdicao));
    put(adi, "nSeqAdic", it.c(Item::nSeqAdic));
    put(adi, "cFabricante", it.c(Item::cFabricante));
}

void Prod(xmlNodePtr det, const ItemCtx& it, bool import) {
    xmlNodePtr prod = node(det, "prod");
    put(prod, "cProd", it.c(Item::cProd));
    put(prod, "cEAN", it.c(Item::cEAN));
    put(prod, "xProd", plain(it.c(Item::xProd)));
    put(prod, "NCM", it.c(Item::NCM));
    putIf(prod, "CEST", it.c(Item::CEST));
    put(prod, "CFOP", it.c(Item::CFOP));
    put(prod, "uCom", it.c(Item::uCom));
    put(prod, "qCom", it.c(Item::qCom));
    put(prod, "vUnCom", it.c(Item::vUnCom));
    put(prod, "vProd", it.c(Item::vProd));
    put(prod, "cEANTrib", it.c(Item::cEANTrib));
    put(prod, "uTrib", it.c(Item::uTrib));
    put(prod, "qTrib", it.c(Item::qTrib));
    put(prod, "vUnTrib", it.c(Item::vUnTrib));
    putPos(prod, "vFrete", it.c(Item::vFrete));
    putPos(prod, "vSeg", it.c(Item::vSeg));
    putPos(prod, "vDesc", it.c(Item::vDesc));
    putPos(prod, "vOutro", it.c(Item::vOutro));
    put(prod, "indTot", it.c(Item::indTot));
    if (import) DI(prod, it);
    putIf(prod, "xPed", it.c(Item::xPed));
    putIf(prod, "nItemPed", it.c(Item::nItemPed));
    putIf(prod, "nFCI", it.c(Item::nFCI));
}

// The IPI group of an item with a legal framework code (cEnq); false for a CST the group has no form for.
bool IPI(xmlNodePtr imposto, const ItemCtx& it) {
    if (!present(it.r, Item::cEnq)) return true;
    std::string cst = trim(it.c(Item::cstIPI));
    xmlNodePtr ipi = node(imposto, "IPI");
    put(ipi, "cEnq", it.c(Item::cEnq));
    if (kIpiNT.count(cst)) {
        put(node(ipi, "IPINT"), "CST", cst);
    } else if (kIpiTrib.count(cst)) {
        xmlNodePtr t = node(ipi, "IPITrib");
        put(t, "CST", cst);
        put(t, "vBC", it.c(Item::vBCIPI));
        put(t, "pIPI", it.c(Item::pIPI));
        put(t, "vIPI", it.c(Item::vIPI));
    } else {
        return false;
    }
    return true;
}

void II(xmlNodePtr imposto, const ItemCtx& it, double vII) {
    xmlNodePtr ii = node(imposto, "II");
    put(ii, "vBC", it.c(Item::vBCIPI));
    put(ii, "vDespAdu", "0.00");
    put(ii, "vII", velq::numberFixed(vII, 2));
    put(ii, "vIOF", "0.00");
}

}  // namespace

namespace velq::nfe {

std::string interstateRate(const std::string& text) {
    const std::string t = trim(text);
    size_t i = 0;
    int whole = 0, digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (++digits > 3) return {};
        whole = whole * 10 + (t[i] - '0');
    }
    if (digits == 0) return {};
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] == '0') ++i;   // only zeros may follow the point
    }
    if (i != t.size()) return {};
    if (whole != 4 && whole != 7 && whole != 12) return {};
    return std::to_string(whole) + ".00";
}

}  // namespace velq::nfe

namespace {

// The destination state's ICMS of a sale to a non-contributing consumer of another state; the
// interstate rate is written as the layout's list has it. False for a rate outside that list.
bool ICMSUFDest(xmlNodePtr imposto, const ItemCtx& it) {
    const std::string inter = velq::nfe::interstateRate(it.c(Item::pICMSInter));
    if (inter.empty()) return false;
    xmlNodePtr uf = node(imposto, "ICMSUFDest");
    put(uf, "vBCUFDest", it.c(Item::vBCFCP));
    put(uf, "vBCFCPUFDest", it.c(Item::vBCFCP));
    put(uf, "pFCPUFDest", it.c(Item::pFCP));
    put(uf, "pICMSUFDest", it.c(Item::pICMSUFDest));
    put(uf, "pICMSInter", inter);
    put(uf, "pICMSInterPart", it.c(Item::pICMSInterPart));
    put(uf, "vFCPUFDest", it.c(Item::vFCP));
    put(uf, "vICMSUFDest", it.c(Item::vICMSUFDest));
    put(uf, "vICMSUFRemet", it.c(Item::vICMSUFRemet));
    return true;
}

}  // namespace

ZtNFe400::Result ZtNFe400::Registro_DETAIL() {
    Result r;
    r["STATUS"] = false;
    r["MSG"] = "";
    if (cXML.empty() || !doc_ || doc_->closed) {
        r["MSG"] = "Arquivo XML Inválido";
        return r;
    }
    // A refused item leaves nothing of this step behind in the document.
    xmlNodePtr before = xmlGetLastChild(doc_->infNFe);
    auto refuse = [&](xmlNodePtr, const std::string& msg) {
        while (xmlNodePtr last = xmlGetLastChild(doc_->infNFe)) {
            if (last == before) break;
            xmlUnlinkNode(last);
            xmlFreeNode(last);
        }
        r["MSG"] = msg;
        return r;
    };

    const bool simples = emit_crt == "1";
    const bool interstate = Ide_idDest == "2";
    const bool import = velq::utf8::upper(trim(dest_uf)) == "EX" && trim(Ide_tpNF) == "0";
    const bool consumerInterstate = !simples && interstate && Ide_indFinal == "1" && dest_indiedest == "9";
    const double vIITotal = velq::ROUND(num(total_vII), 2);
    const std::vector<double> vII = importTaxShares(aItens, vIITotal);

    bool csosn900 = false;
    for (size_t i = 0; i < aItens.size(); ++i) {
        const Row& row = aItens[i];
        ItemCtx it{row, interstate, consumerInterstate};
        const size_t nItem = i + 1;
        xmlNodePtr det = node(doc_->infNFe, "det");
        velq::xml::setAttr(det, "nItem", std::to_string(nItem));
        Prod(det, it, import);

        xmlNodePtr imposto = node(det, "imposto");
        putIf(imposto, "vTotTrib", it.c(Item::vTotTrib));
        xmlNodePtr icms = node(imposto, "ICMS");
        if (!ICMSGroup(icms, it, simples, csosn900))
            return refuse(det, itemName(nItem, row) + (simples ? ": CSOSN \"" + it.c(Item::CSOSN)
                                                               : ": CST \"" + it.c(Item::cstICMS)) +
                                   "\" inválido para o ICMS.");
        if (!IPI(imposto, it))
            return refuse(det, itemName(nItem, row) + ": CST \"" + trim(it.c(Item::cstIPI)) + "\" inválido para o IPI.");
        if (vIITotal > 0) II(imposto, it, vII[i]);
        PisCofins(imposto, it, kPIS);
        PisCofins(imposto, it, kCOFINS);
        if (consumerInterstate && !ICMSUFDest(imposto, it))
            return refuse(det, itemName(nItem, row) + ": alíquota interestadual do ICMS (pICMSInter) \"" +
                                   clean(it.c(Item::pICMSInter)) + "\" inválida; o leiaute aceita 4.00, 7.00 ou 12.00.");
    }
    if (csosn900) lCSOSN900 = true;

    syncXML();
    r["STATUS"] = true;
    r["XML"] = cXML;
    return r;
}
