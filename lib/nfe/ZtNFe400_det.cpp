// The items of the NF-e: det, prod and imposto with the ICMS group of the issuer's regime and the
// item's CST or CSOSN, IPI, import tax, PIS, COFINS and the destination-state ICMS.
#include <set>

#include "nfe/nfe_doc.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

using velq::nfe::clean;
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
    std::string c(size_t n) const { return col(r, n); }
};

void FCP(xmlNodePtr g, const ItemCtx& it, bool withBase) {
    if (!it.interstate || num(it.c(75)) <= 0) return;
    if (withBase) put(g, "vBCFCP", it.c(70));
    put(g, "pFCP", it.c(71));
    put(g, "vFCP", it.c(75));
}

void FCPST(xmlNodePtr g, const ItemCtx& it) {
    if (!it.interstate || num(it.c(80)) <= 0) return;
    put(g, "vBCFCPST", it.c(78));
    put(g, "pFCPST", it.c(79));
    put(g, "vFCPST", it.c(80));
}

// modBCST ... vICMSST of the ST groups; always=false leaves them out when column 38 is absent.
void STElements(xmlNodePtr g, const ItemCtx& it) {
    put(g, "modBCST", it.c(38));
    putPos(g, "pMVAST", it.c(44));
    putIf(g, "pRedBCST", it.c(39));
    put(g, "vBCST", it.c(40));
    put(g, "pICMSST", it.c(41));
    put(g, "vICMSST", it.c(42));
}

void ST(xmlNodePtr g, const ItemCtx& it) {
    if (!present(it.r, 38)) return;
    STElements(g, it);
    FCPST(g, it);
}

void Deson(xmlNodePtr g, const ItemCtx& it) {
    if (num(it.c(29)) <= 0) return;
    put(g, "vICMSDeson", it.c(29));
    put(g, "motDesICMS", it.c(28));
}

void OwnICMS(xmlNodePtr g, const ItemCtx& it, bool withRed) {
    put(g, "modBC", it.c(24));
    if (withRed) put(g, "pRedBC", it.c(22));
    put(g, "vBC", it.c(25));
    put(g, "pICMS", it.c(26));
    put(g, "vICMS", it.c(27));
}

// The ST retained earlier (CST 60, CSOSN 500). The layout takes it only with the rate borne by
// the final consumer (pST): without that rate the retained block is left out.
void Retained(xmlNodePtr g, const ItemCtx& it) {
    if (clean(it.c(82)).empty()) return;
    put(g, "vBCSTRet", it.c(45));
    put(g, "pST", it.c(82));
    put(g, "vICMSSubstituto", "0");
    put(g, "vICMSSTRet", it.c(46));
}

// Writes the ICMS group of a normal-regime item; false when the CST has no group.
bool ICMSNormal(xmlNodePtr icms, const ItemCtx& it) {
    std::string cst = it.c(23);
    auto open = [&](const char* name) {
        xmlNodePtr g = node(icms, name);
        put(g, "orig", it.c(21));
        put(g, "CST", cst);
        return g;
    };
    if (cst == "00") {
        xmlNodePtr g = open("ICMS00");
        OwnICMS(g, it, false);
        FCP(g, it, false);
    } else if (cst == "10") {
        xmlNodePtr g = open("ICMS10");
        OwnICMS(g, it, false);
        FCP(g, it, true);
        ST(g, it);
    } else if (cst == "20") {
        xmlNodePtr g = open("ICMS20");
        OwnICMS(g, it, true);
        FCP(g, it, true);
        Deson(g, it);
    } else if (cst == "30") {
        xmlNodePtr g = open("ICMS30");
        ST(g, it);
        Deson(g, it);
    } else if (cst == "40" || cst == "41" || cst == "50") {
        xmlNodePtr g = open("ICMS40");
        Deson(g, it);
    } else if (cst == "51") {
        xmlNodePtr g = open("ICMS51");
        putIf(g, "modBC", it.c(24));
        putPos(g, "pRedBC", it.c(22));
        putIf(g, "vBC", it.c(25));
        putIf(g, "pICMS", it.c(26));
        putIf(g, "vICMSOp", it.c(55));
        putIf(g, "pDif", it.c(56));
        putIf(g, "vICMSDif", it.c(57));
        putIf(g, "vICMS", it.c(27));
        FCP(g, it, true);
    } else if (cst == "60") {
        xmlNodePtr g = open("ICMS60");
        Retained(g, it);
        if (it.interstate && num(it.c(80)) > 0) {
            put(g, "vBCFCPSTRet", it.c(78));
            put(g, "pFCPSTRet", it.c(79));
            put(g, "vFCPSTRet", it.c(80));
        }
        put(g, "pRedBCEfet", "0.00");
        put(g, "vBCEfet", "0.00");
        put(g, "pICMSEfet", "0.00");
        put(g, "vICMSEfet", "0.00");
    } else if (cst == "70") {
        xmlNodePtr g = open("ICMS70");
        OwnICMS(g, it, true);
        FCP(g, it, true);
        ST(g, it);
        Deson(g, it);
    } else if (cst == "90") {
        xmlNodePtr g = open("ICMS90");
        put(g, "modBC", it.c(24));
        put(g, "vBC", it.c(25));
        putIf(g, "pRedBC", it.c(22));
        put(g, "pICMS", it.c(26));
        put(g, "vICMS", it.c(27));
        FCP(g, it, true);
        ST(g, it);
        Deson(g, it);
    } else {
        return false;
    }
    return true;
}

// Writes the ICMS group of a simplified-regime item; false when the CSOSN has no group.
bool ICMSSimples(xmlNodePtr icms, const ItemCtx& it, bool& csosn900) {
    std::string csosn = it.c(30);
    auto open = [&](const char* name) {
        xmlNodePtr g = node(icms, name);
        put(g, "orig", it.c(21));
        put(g, "CSOSN", csosn);
        return g;
    };
    auto credit = [&](xmlNodePtr g) {
        put(g, "pCredSN", it.c(31));
        put(g, "vCredICMSSN", it.c(32));
    };
    if (csosn == "101") {
        credit(open("ICMSSN101"));
    } else if (csosn == "102" || csosn == "103" || csosn == "300" || csosn == "400") {
        open("ICMSSN102");
    } else if (csosn == "201") {
        xmlNodePtr g = open("ICMSSN201");
        STElements(g, it);
        credit(g);
    } else if (csosn == "202" || csosn == "203") {
        STElements(open("ICMSSN202"), it);
    } else if (csosn == "500") {
        Retained(open("ICMSSN500"), it);
    } else if (csosn == "900") {
        xmlNodePtr g = open("ICMSSN900");
        put(g, "modBC", it.c(24));
        put(g, "vBC", it.c(25));
        putIf(g, "pRedBC", it.c(22));
        put(g, "pICMS", it.c(26));
        put(g, "vICMS", it.c(27));
        STElements(g, it);
        credit(g);
        csosn900 = true;
    } else {
        return false;
    }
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
    size_t col;   // CST; then vBC, rate, value
};
const PisCofinsNames kPIS = {"PIS", "PISAliq", "PISQtde", "PISNT", "PISOutr", "pPIS", "vPIS", 47};
const PisCofinsNames kCOFINS = {"COFINS", "COFINSAliq", "COFINSQtde", "COFINSNT", "COFINSOutr", "pCOFINS", "vCOFINS", 51};

void PisCofins(xmlNodePtr imposto, const ItemCtx& it, const PisCofinsNames& t) {
    std::string cst = it.c(t.col);
    xmlNodePtr outer = node(imposto, t.tax);
    xmlNodePtr g;
    if (cst == "01" || cst == "02") {
        g = node(outer, t.aliq);
        put(g, "CST", cst);
        put(g, "vBC", it.c(t.col + 1));
        put(g, t.rate, it.c(t.col + 2));
        put(g, t.value, it.c(t.col + 3));
    } else if (cst == "03") {
        g = node(outer, t.qtde);
        put(g, "CST", cst);
        put(g, "qBCProd", it.c(5));
        put(g, "vAliqProd", it.c(t.col + 2));
        put(g, t.value, it.c(t.col + 3));
    } else if (cst.size() == 2 && cst >= "04" && cst <= "09") {
        g = node(outer, t.nt);
        put(g, "CST", cst);
    } else {
        g = node(outer, t.outr);
        put(g, "CST", cst);
        put(g, "vBC", it.c(t.col + 1));
        put(g, t.rate, it.c(t.col + 2));
        put(g, t.value, it.c(t.col + 3));
    }
}

const std::set<std::string> kIpiTrib = {"00", "49", "50", "99"};
const std::set<std::string> kIpiNT = {"01", "02", "03", "04", "05", "51", "52", "53", "54", "55"};

std::string itemName(size_t n, const Row& r) {
    std::string code = trim(col(r, 1));
    return "Item " + std::to_string(n) + (code.empty() ? std::string() : " (" + code + ")");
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

    // The invoice's import tax is shared among its items in proportion to each item's import
    // base (column 34), or to the item values when no base is given; the last item takes what
    // rounding leaves, so that the items add up to the total exactly.
    const double vIITotal = velq::ROUND(num(total_vII), 2);
    std::vector<double> vII(aItens.size(), 0.0);
    if (vIITotal > 0 && !aItens.empty()) {
        double sumBase = 0;
        for (const Row& row : aItens) sumBase += num(col(row, 34));
        const size_t weightCol = sumBase > 0 ? 34 : 7;
        if (sumBase <= 0)
            for (const Row& row : aItens) sumBase += num(col(row, 7));
        double given = 0;
        for (size_t i = 0; i < aItens.size(); ++i) {
            if (i + 1 == aItens.size()) {
                vII[i] = velq::ROUND(vIITotal - given, 2);
            } else {
                double share = sumBase > 0 ? num(col(aItens[i], weightCol)) / sumBase
                                           : 1.0 / static_cast<double>(aItens.size());
                vII[i] = velq::ROUND(vIITotal * share, 2);
                given += vII[i];
            }
        }
    }

    bool csosn900 = false;
    for (size_t i = 0; i < aItens.size(); ++i) {
        const Row& row = aItens[i];
        ItemCtx it{row, interstate};
        const size_t nItem = i + 1;
        xmlNodePtr det = node(doc_->infNFe, "det");
        velq::xml::setAttr(det, "nItem", std::to_string(nItem));

        xmlNodePtr prod = node(det, "prod");
        put(prod, "cProd", it.c(1));
        put(prod, "cEAN", it.c(2));
        put(prod, "xProd", plain(it.c(3)));
        put(prod, "NCM", it.c(12));
        putIf(prod, "CEST", it.c(43));
        put(prod, "CFOP", it.c(14));
        put(prod, "uCom", it.c(4));
        put(prod, "qCom", it.c(5));
        put(prod, "vUnCom", it.c(6));
        put(prod, "vProd", it.c(7));
        put(prod, "cEANTrib", it.c(15));
        put(prod, "uTrib", it.c(8));
        put(prod, "qTrib", it.c(9));
        put(prod, "vUnTrib", it.c(10));
        putPos(prod, "vFrete", it.c(16));
        putPos(prod, "vSeg", it.c(17));
        putPos(prod, "vDesc", it.c(18));
        putPos(prod, "vOutro", it.c(19));
        put(prod, "indTot", it.c(20));
        if (import) {
            xmlNodePtr di = node(prod, "DI");
            put(di, "nDI", it.c(58));
            put(di, "dDI", it.c(59));
            put(di, "xLocDesemb", plain(it.c(60)));
            put(di, "UFDesemb", it.c(61));
            put(di, "dDesemb", it.c(62));
            put(di, "tpViaTransp", it.c(84));
            putIf(di, "vAFRMM", it.c(83));
            put(di, "tpIntermedio", it.c(85));
            put(di, "cExportador", it.c(63));
            xmlNodePtr adi = node(di, "adi");
            putIf(adi, "nAdicao", it.c(64));
            put(adi, "nSeqAdic", it.c(65));
            put(adi, "cFabricante", it.c(66));
        }
        putIf(prod, "xPed", it.c(68));
        putIf(prod, "nItemPed", it.c(69));
        putIf(prod, "nFCI", it.c(67));

        xmlNodePtr imposto = node(det, "imposto");
        xmlNodePtr icms = node(imposto, "ICMS");
        if (simples) {
            if (!ICMSSimples(icms, it, csosn900))
                return refuse(det, itemName(nItem, row) + ": CSOSN \"" + it.c(30) + "\" inválido para o ICMS.");
        } else if (!ICMSNormal(icms, it)) {
            return refuse(det, itemName(nItem, row) + ": CST \"" + it.c(23) + "\" inválido para o ICMS.");
        }

        if (present(row, 37)) {
            std::string cst = trim(it.c(33));
            xmlNodePtr ipi = node(imposto, "IPI");
            put(ipi, "cEnq", it.c(37));
            if (kIpiNT.count(cst)) {
                put(node(ipi, "IPINT"), "CST", cst);
            } else if (kIpiTrib.count(cst)) {
                xmlNodePtr t = node(ipi, "IPITrib");
                put(t, "CST", cst);
                put(t, "vBC", it.c(34));
                put(t, "pIPI", it.c(35));
                put(t, "vIPI", it.c(36));
            } else {
                return refuse(det, itemName(nItem, row) + ": CST \"" + cst + "\" inválido para o IPI.");
            }
        }

        if (vIITotal > 0) {
            xmlNodePtr ii = node(imposto, "II");
            put(ii, "vBC", it.c(34));
            put(ii, "vDespAdu", "0.00");
            put(ii, "vII", velq::numberFixed(vII[i], 2));
            put(ii, "vIOF", "0.00");
        }

        PisCofins(imposto, it, kPIS);
        PisCofins(imposto, it, kCOFINS);

        if (consumerInterstate) {
            xmlNodePtr uf = node(imposto, "ICMSUFDest");
            put(uf, "vBCUFDest", it.c(70));
            put(uf, "vBCFCPUFDest", it.c(70));
            put(uf, "pFCPUFDest", it.c(71));
            put(uf, "pICMSUFDest", it.c(72));
            put(uf, "pICMSInter", it.c(73));
            put(uf, "pICMSInterPart", it.c(74));
            put(uf, "vFCPUFDest", it.c(75));
            put(uf, "vICMSUFDest", it.c(76));
            put(uf, "vICMSUFRemet", it.c(77));
        }
    }
    if (csosn900) lCSOSN900 = true;

    syncXML();
    r["STATUS"] = true;
    r["XML"] = cXML;
    return r;
}
