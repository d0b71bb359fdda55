#pragma once
// The columns of an item row (ZtNFe400::aItens), named once for the invoice that fills the rows
// and for the document that reads them. Columns are numbered from 1 (element n-1 of the row);
// every column is text, and a column past the row's end, or nil, is absent: it reads as empty
// text, except cEnq (absent: no IPI group) and modBCST (absent: no ST sub-group in the CST groups
// 10, 30, 70 and 90). Each name is the element the column becomes; where a column feeds more than
// one element, the others are named beside it.
#include <cstddef>

namespace velq::nfe {

struct Item {
    enum Column : std::size_t {
        // prod
        cProd = 1,          // untrimmed
        cEAN = 2,
        xProd = 3,          // accents and symbols stripped
        uCom = 4,
        qCom = 5,           // also qBCProd of PISQtde and COFINSQtde
        vUnCom = 6,
        vProd = 7,
        uTrib = 8,
        qTrib = 9,
        vUnTrib = 10,
        remark = 11,        // the product's remark; not read
        NCM = 12,
        blanks = 13,        // three blanks; not read
        CFOP = 14,
        cEANTrib = 15,
        vFrete = 16,        // 16 to 19 only above zero
        vSeg = 17,
        vDesc = 18,
        vOutro = 19,
        indTot = 20,
        // ICMS
        orig = 21,          // every ICMS group
        pRedBC = 22,
        cstICMS = 23,       // selects the ICMS group under the normal regime
        modBC = 24,
        vBC = 25,
        pICMS = 26,
        vICMS = 27,
        motDesICMS = 28,
        vICMSDeson = 29,
        CSOSN = 30,         // selects the ICMS group under the simplified regime
        pCredSN = 31,
        vCredICMSSN = 32,
        // IPI
        cstIPI = 33,
        vBCIPI = 34,        // also vBC of the import tax (II)
        pIPI = 35,
        vIPI = 36,
        cEnq = 37,          // absent: no IPI group
        // ICMS-ST
        modBCST = 38,       // absent: no ST sub-group
        pRedBCST = 39,
        vBCST = 40,
        pICMSST = 41,
        vICMSST = 42,
        CEST = 43,          // of prod, only when not empty
        pMVAST = 44,        // only above zero
        vBCSTRet = 45,
        vICMSSTRet = 46,
        // PIS and COFINS
        cstPIS = 47,
        vBCPIS = 48,
        pPIS = 49,          // also vAliqProd of PISQtde
        vPIS = 50,
        cstCOFINS = 51,
        vBCCOFINS = 52,
        pCOFINS = 53,       // also vAliqProd of COFINSQtde
        vCOFINS = 54,
        // deferral (CST 51)
        vICMSOp = 55,
        pDif = 56,
        vICMSDif = 57,
        // import declaration (DI and adi)
        nDI = 58,
        dDI = 59,
        xLocDesemb = 60,
        UFDesemb = 61,
        dDesemb = 62,
        cExportador = 63,
        nAdicao = 64,
        nSeqAdic = 65,
        cFabricante = 66,
        nFCI = 67,          // of prod, only when not empty
        xPed = 68,
        nItemPed = 69,
        // FCP and the destination state's share (ICMSUFDest)
        vBCFCP = 70,        // also vBCUFDest and vBCFCPUFDest
        pFCP = 71,          // also pFCPUFDest
        pICMSUFDest = 72,
        pICMSInter = 73,
        pICMSInterPart = 74,
        vFCP = 75,          // also vFCPUFDest
        vICMSUFDest = 76,
        vICMSUFRemet = 77,
        vBCFCPST = 78,      // vBCFCPSTRet, pFCPSTRet and vFCPSTRet in CST 60
        pFCPST = 79,
        vFCPST = 80,
        // approximate taxes
        vTotTrib = 81,      // imposto/vTotTrib, only when not empty
        pST = 82,           // CST 60 and CSOSN 500
        vAFRMM = 83,        // 83 to 85 of DI
        tpViaTransp = 84,
        tpIntermedio = 85,
    };
};

}  // namespace velq::nfe
