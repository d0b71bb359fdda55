/*
 * Parses invoice JSON into Input records and copies one record at a time into a ZtNFe400 engine.
 * loadInputs produces the records; fill then derives the access key, builds one row per item and
 * computes the totals from the same item values. setTechnicalContact works apart from the engine:
 * it writes to the static InstallSettings, so what it stores is not tied to one engine or one
 * input. Members missing from the JSON become empty text or zero instead of raising an error.
 */
#pragma once
// Shared by the NF-e and DANFE tests and the benchmarks: the invoice data of the benchmark inputs
// (shared/bench/nfe-inputs, one JSON file per document, keyed by the NF-e element names) read and
// filled into the engine as the sending code fills it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "nfe/ZtNFe400.h"
#include "platform/numbers.h"
#include "platform/settings.h"

namespace velq::test::nfe {

namespace fs = std::filesystem;

// One parsed file; fill and setTechnicalContact read only the json member.
struct Input {
    // Sort key of loadInputs, taken from the file's own "n" and not counted from the items array.
    int n = 0;
    QJsonObject json;
    // Total name mapped to its text form. The values must be JSON strings, because a number would
    // be stored as empty text.
    std::map<std::string, std::string> expected;
};

// A value of the input as member text: texts as they stand, numbers laid into the picture.
inline std::string txt(const QJsonValue& v, const char* picture = "@R 999999") {
    // The picture has no effect on strings, so identifiers keep their leading zeros. The default
    // picture has no decimal places, so a fractional number needs its own picture or must be given
    // as text. Missing, null and boolean values fall through to empty text.
    if (v.isString()) return v.toString().toStdString();
    if (v.isDouble()) return ZtNFe400::xValueToXml(velq::Value(v.toDouble()), picture);
    return {};
}

// Four decimal places, used for quantities and for unit prices.
inline const char* const kQty = "@R 9999999.9999";
inline const char* const kMoney = "@R 999999999.99";

// Fills the engine as the sending code does, and sums the totals from the items.
inline void fill(ZtNFe400& n, const Input& in, const fs::path& xmlFolder) {
    const QJsonObject& j = in.json;
    // A missing section yields an empty object, so the members copied from it come out empty. The
    // objects are copies: the non-const operator[] used on them below inserts a null for a missing
    // key, and that must not reach the input.
    auto o = [&](const char* k) { return j[k].toObject(); };
    QJsonObject ide = o("ide"), em = o("emit"), ee = o("enderEmit"), dest = o("dest"), ed = o("enderDest");

    n.Ini_pastaXML = xmlFolder.string();
    n.Ini_pastaDanfe = "\\Danfe";
    n.Ini_pastaProtocolo = "\\Emitidas";
    n.Ini_pastaAssinado = "\\Assinado";
    n.Ini_cUFWS = txt(ide["cUF"]);
    n.Ini_cMUNWS = txt(ide["cMunFG"]);
    n.Ini_tpAmb = txt(ide["tpAmb"]);
    n.Ini_tpImp = txt(ide["tpImp"]);
    n.Ini_tpEmis = txt(ide["tpEmis"]);
    n.Ini_verProc = txt(ide["verProc"]);

    n.emit_cnpj = txt(em["CNPJ"]);
    n.Ide_cNF = txt(ide["cNF"]);
    n.Ide_cmod = txt(ide["mod"]);
    n.Ide_serie = txt(ide["serie"]);
    n.Ide_nNF = txt(ide["nNF"]);
    n.Ide_dhEmi = txt(ide["dhEmi"]);
    char serie[8], nnf[16];
    // The key needs fixed widths: series 1 becomes "001" and number 123 becomes "000000123". toInt
    // reads JSON numbers only, so a string here would give zeros.
    std::snprintf(serie, sizeof serie, "%03d", ide["serie"].toInt());
    std::snprintf(nnf, sizeof nnf, "%09d", ide["nNF"].toInt());
    // The parts must add up to 43 digits: state 2, year and month 4, CNPJ 14, model 2, series 3,
    // number 9, emission type 1, cNF 8. An issue date starting "2024-05" contributes "24" and
    // "05". substr throws when dhEmi has fewer than five characters.
    std::string key = n.Ini_cUFWS + n.Ide_dhEmi.substr(2, 2) + n.Ide_dhEmi.substr(5, 2) + n.emit_cnpj +
                      n.Ide_cmod + serie + nnf + n.Ini_tpEmis + n.Ide_cNF;
    // The check digit covers the 43 digits before it, so it comes after the key is assembled and
    // is appended as the 44th.
    n.Ide_cDV = ZtNFe400::Modulo11(key, 2, 9);
    n.Ide_nNfe = key + n.Ide_cDV;
    n.Ide_natOp = txt(ide["natOp"]);
    n.Ide_dhSaiEnt = txt(ide["dhSaiEnt"]);
    n.Ide_tpNF = txt(ide["tpNF"]);
    n.Ide_idDest = txt(ide["idDest"]);
    n.Ide_finNFe = txt(ide["finNFe"]);
    n.Ide_indFinal = txt(ide["indFinal"]);
    n.Ide_indPres = txt(ide["indPres"]);
    n.Ide_procEmi = txt(ide["procEmi"]);

    n.emit_nome = txt(em["xNome"]);
    n.emit_fant = txt(em["xFant"]);
    n.emit_ie = txt(em["IE"]);
    n.emit_crt = txt(em["CRT"]);
    n.emit_logr = txt(ee["xLgr"]);
    n.emit_num = txt(ee["nro"]);
    n.emit_xCpl = txt(ee["xCpl"]);
    n.emit_bai = txt(ee["xBairro"]);
    n.emit_mun = txt(ee["cMun"]);
    n.emit_mund = txt(ee["xMun"]);
    n.emit_uf = txt(ee["UF"]);
    n.emit_cep = txt(ee["CEP"]);
    n.emit_pais = txt(ee["cPais"]);
    n.emit_paisd = txt(ee["xPais"]);
    n.emit_fone = txt(ee["fone"]);

    n.dest_nome = txt(dest["xNome"]);
    n.dest_cnpj = txt(dest["CNPJ"]);
    n.dest_cpf = txt(dest["CPF"]);
    n.dest_indiedest = txt(dest["indIEDest"]);
    n.dest_ie = txt(dest["IE"]);
    n.dest_email = txt(dest["email"]);
    n.dest_lgr = txt(ed["xLgr"]);
    n.dest_nro = txt(ed["nro"]);
    n.dest_xcpl = txt(ed["xCpl"]);
    n.dest_bairro = txt(ed["xBairro"]);
    n.dest_cmun = txt(ed["cMun"]);
    n.dest_xmun = txt(ed["xMun"]);
    n.dest_uf = txt(ed["UF"]);
    n.dest_cep = txt(ed["CEP"]);
    n.dest_cpais = txt(ed["cPais"]);
    n.dest_pais = txt(ed["xPais"]);
    n.dest_fone = txt(ed["fone"]);

    double vProd = 0, vBC = 0, vICMS = 0, vBCST = 0, vST = 0, vIPI = 0, vPIS = 0, vCOFINS = 0;
    // Drops the rows of an earlier fill, so the same engine can be filled again without doubling
    // its items.
    n.aItens.clear();
    for (const QJsonValue& iv : j["items"].toArray()) {
        QJsonObject it = iv.toObject();
        QJsonObject p = it["prod"].toObject(), icms = it["icms"].toObject(), ipi = it["ipi"].toObject();
        QJsonObject pis = it["pis"].toObject(), cof = it["cofins"].toObject();
        ZtNFe400::Row r(77);
        // Column numbers count from 1, vector positions from 0: column 77 is r[76], the last one.
        auto set = [&](int c, const std::string& v) { r[c - 1] = v; };
        set(1, txt(p["cProd"]));
        set(2, txt(p["cEAN"]));
        set(3, txt(p["xProd"]));
        set(4, txt(p["uCom"]));
        set(5, txt(p["qCom"], kQty));
        set(6, txt(p["vUnCom"], kQty));
        set(7, txt(p["vProd"], kMoney));
        set(8, txt(p["uTrib"]));
        set(9, txt(p["qTrib"], kQty));
        set(10, txt(p["vUnTrib"], kQty));
        set(12, txt(p["NCM"]));
        set(14, txt(p["CFOP"]));
        set(15, txt(p["cEANTrib"]));
        set(20, txt(p["indTot"]));
        set(43, txt(p["CEST"]));
        set(68, txt(p["xPed"]));
        set(69, txt(p["nItemPed"]));
        set(21, txt(icms["orig"]));
        set(23, txt(icms["CST"]));
        set(24, txt(icms["modBC"]));
        set(25, txt(icms["vBC"], kMoney));
        set(26, txt(icms["pICMS"]));
        set(27, txt(icms["vICMS"], kMoney));
        // The substitution columns depend on modBCST alone; without it they stay as the new row
        // has them.
        if (icms.contains("modBCST")) {
            set(38, txt(icms["modBCST"]));
            set(44, txt(icms["pMVAST"]));
            set(40, txt(icms["vBCST"], kMoney));
            set(41, txt(icms["pICMSST"]));
            set(42, txt(icms["vICMSST"], kMoney));
        }
        // Must run before the first ipi[...] lookup, since a lookup of a missing key adds it and
        // the object would no longer be empty.
        if (!ipi.isEmpty()) {
            set(37, txt(ipi["cEnq"]));
            set(33, txt(ipi["CST"]));
            set(34, txt(ipi["vBC"], kMoney));
            set(35, txt(ipi["pIPI"]));
            set(36, txt(ipi["vIPI"], kMoney));
        }
        set(47, txt(pis["CST"]));
        set(48, txt(pis["vBC"], kMoney));
        set(49, txt(pis["pPIS"]));
        set(50, txt(pis["vPIS"], kMoney));
        set(51, txt(cof["CST"]));
        set(52, txt(cof["vBC"], kMoney));
        set(53, txt(cof["pCOFINS"]));
        set(54, txt(cof["vCOFINS"], kMoney));
        // Moves the row away, so every set call has to come before this.
        n.aItens.push_back(std::move(r));
        // Sums use the JSON values, not the formatted row text. A string needs a decimal point:
        // "12.50" counts as 12.5, while "12,50" or a missing value counts as 0.
        auto d = [](const QJsonValue& v) { return v.isString() ? v.toString().toDouble() : v.toDouble(); };
        vProd += d(p["vProd"]);
        vBC += d(icms["vBC"]);
        vICMS += d(icms["vICMS"]);
        vBCST += d(icms["vBCST"]);
        vST += d(icms["vICMSST"]);
        vIPI += d(ipi["vIPI"]);
        vPIS += d(pis["vPIS"]);
        vCOFINS += d(cof["vCOFINS"]);
    }
    // Rounds once, after summing, so fractions of a cent in the items accumulate before they are
    // cut.
    auto money = [](double v) { return ZtNFe400::xValueToXml(velq::Value(velq::ROUND(v, 2)), kMoney); };
    n.total_vBC = money(vBC);
    n.total_vICMS = money(vICMS);
    n.total_vBCST = money(vBCST);
    n.total_vST = money(vST);
    n.total_vProd = money(vProd);
    n.total_vIPI = money(vIPI);
    n.total_vPIS = money(vPIS);
    n.total_vCOFINS = money(vCOFINS);
    // Adds the parts already rounded, so the grand total agrees with the totals shown: 10.004 and
    // 0.004 give 10.00, where rounding their raw sum would give 10.01.
    n.total_vNF = money(velq::ROUND(vProd, 2) + velq::ROUND(vST, 2) + velq::ROUND(vIPI, 2));
    // Fixed at zero, which is why the grand total above leaves them out.
    n.total_vFrete = n.total_vSeg = n.total_vDesc = n.total_vOutro = n.total_vII = "0.00";

    QJsonObject tr = o("transp"), ta = o("transporta"), vol = o("vol"), fat = o("fat"), dup = o("dup");
    QJsonObject detPag = o("detPag");
    n.trans_modFrete = txt(tr["modFrete"]);
    n.trans_cnpj = txt(ta["CNPJ"]);
    n.trans_nome = txt(ta["xNome"]);
    n.trans_end = txt(ta["xEnder"]);
    n.trans_xmun = txt(ta["xMun"]);
    n.trans_uf = txt(ta["UF"]);
    n.trans_qVol = txt(vol["qVol"]);
    n.trans_esp = txt(vol["esp"]);
    n.trans_marca = txt(vol["marca"]);
    n.trans_nVol = txt(vol["nVol"]);
    n.trans_pesoL = txt(vol["pesoL"]);
    n.trans_pesoB = txt(vol["pesoB"]);
    n.cob_nFat = txt(fat["nFat"]);
    n.cob_vOrig = txt(fat["vOrig"], kMoney);
    n.cob_vDesc = txt(fat["vDesc"], kMoney);
    n.cob_vLiq = txt(fat["vLiq"], kMoney);
    // Exactly one instalment row, and below one payment row, even when the section is missing; the
    // texts are then empty. Assignment replaces the rows of an earlier fill.
    n.aDup = {{txt(dup["nDup"]), txt(dup["dVenc"]), txt(dup["vDup"], kMoney)}};
    n.aFP = {{txt(detPag["indPag"]), txt(detPag["tPag"]), txt(detPag["vPag"], kMoney)}};
    n.infAdic_InfCpl = txt(o("infAdic")["infCpl"]);
}

// The input files of a folder ("*.json"), fewest items first; `expected` holds the totals the
// document must come to.
inline std::vector<Input> loadInputs(const std::filesystem::path& dir) {
    std::vector<Input> inputs;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() != ".json") continue;
        QFile f(QString::fromStdString(e.path().string()));
        if (!f.open(QIODevice::ReadOnly)) continue;
        Input in;
        // Malformed JSON gives an empty object; the file is still added, with n at 0, and so sorts
        // among the first.
        in.json = QJsonDocument::fromJson(f.readAll()).object();
        in.n = in.json["n"].toInt();
        // Held in a named object because begin and end must come from the same one; const keeps
        // the iterators read-only.
        const QJsonObject expected = in.json["expected"].toObject();
        for (auto it = expected.begin(); it != expected.end(); ++it)
            in.expected[it.key().toStdString()] = it.value().toString().toStdString();
        inputs.push_back(std::move(in));
    }
    // The order among inputs with equal n is unspecified.
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.n < b.n; });
    return inputs;
}

// The technical contact of an input, as the installation settings would hold it.
inline void setTechnicalContact(const Input& in) {
    // Without this section all four settings are overwritten with empty text, so no contact from a
    // previous input remains.
    QJsonObject resp = in.json["infRespTec"].toObject();
    velq::InstallSettings::set("nfe/resptec_cnpj", txt(resp["CNPJ"]));
    velq::InstallSettings::set("nfe/resptec_contato", txt(resp["xContato"]));
    velq::InstallSettings::set("nfe/resptec_email", txt(resp["email"]));
    velq::InstallSettings::set("nfe/resptec_fone", txt(resp["fone"]));
}

}  // namespace velq::test::nfe
