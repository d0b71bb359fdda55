// The NF-e document frame: identification, parties, delivery place, totals, transport, billing
// and payment, additional information and the closing with the unsigned copy for the DANFE.
#include <filesystem>
#include <mutex>

#include "data/text.h"
#include "nfe/infcpl.h"
#include "nfe/nfe_doc.h"
#include "nfe/nfe_item.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/settings.h"
#include "platform/utf8.h"

using velq::nfe::clean;
using velq::nfe::col;
using velq::nfe::node;
using velq::nfe::num;
using velq::nfe::plain;
using velq::nfe::put;
using velq::nfe::putIf;
using velq::nfe::putPos;
using velq::utf8::trim;

namespace {

// The result carries STATUS and MSG but no XML entry, unlike the one success builds.
ZtNFe400::Result failure(const std::string& msg) {
    ZtNFe400::Result r;
    r["STATUS"] = false;
    r["MSG"] = msg;
    return r;
}

// Used to compare and write state codes, so that " ex " typed in a member still matches "EX".
std::string upperTrim(const std::string& s) { return velq::utf8::upper(trim(s)); }

// A referenced invoice's number or series as the layout takes it: without the leading zeros a
// paper invoice prints ("000456" -> "456", "000" -> "0").
std::string refNumber(const std::string& s) {
    // For "000456" the first digit that is not zero is at position 3 and the rest, "456", is
    // returned. "000" has no such digit and becomes "0", while a blank text stays empty instead of
    // turning into a zero nobody entered.
    const std::string t = trim(s);
    const size_t p = t.find_first_not_of('0');
    return p == std::string::npos ? (t.empty() ? t : std::string("0")) : t.substr(p);
}

// A folder or file of the engine: its members use "\" between the parts.
std::filesystem::path enginePath(std::string text) {
    // The text is taken by value, so the caller's member keeps its backslashes. Normalizing
    // afterwards works on the text alone, without touching the disk, and folds doubled separators:
    // "a\\b" with two backslashes ends as a/b.
    for (char& c : text)
        if (c == '\\') c = '/';
    return std::filesystem::path(text).lexically_normal();
}

// CNPJ when the identifier has more than 11 characters, else CPF.
void putCnpjCpf(xmlNodePtr parent, const std::string& id) {
    // The length is measured on the cleaned text: 14 digits give CNPJ, 11 give CPF. An empty
    // identifier also falls to the CPF side.
    std::string v = clean(id);
    put(parent, v.size() > 11 ? "CNPJ" : "CPF", v);
}

// The technical contact of the installation settings, read once and again only when the
// settings file changes (reading it is most of the cost of a small document).
struct TechnicalContact {
    std::string cnpj, contato, email, fone;
};

// The values live in function statics shared by all callers. They count as current while the
// settings path, its modification time and its size are those of the last read, and a difference
// in one of them loads all four values again.
TechnicalContact technicalContact() {
    static std::mutex mutex;
    static std::string file;
    static std::filesystem::file_time_type stamp;
    static std::uintmax_t size = 0;
    static TechnicalContact tc;
    static bool read = false;
    // Held to the end of the function, since the comparison, the reload and the copy that is
    // returned all use the same statics.
    std::lock_guard lock(mutex);
    std::string f = velq::InstallSettings::file();
    std::error_code ec;
    // The error_code forms do not throw when the file cannot be examined. They then return fixed
    // values, which compare equal from one call to the next, so an absent file is not a reason to
    // reload each time.
    auto t = std::filesystem::last_write_time(f, ec);
    std::uintmax_t sz = std::filesystem::file_size(f, ec);
    if (!read || f != file || t != stamp || sz != size) {
        // The time and size were taken before the values are read, so a file written in between
        // shows a difference at the next call and is read again.
        tc = {velq::InstallSettings::get("nfe/resptec_cnpj"), velq::InstallSettings::get("nfe/resptec_contato"),
              velq::InstallSettings::get("nfe/resptec_email"), velq::InstallSettings::get("nfe/resptec_fone")};
        file = f;
        stamp = t;
        size = sz;
        read = true;
    }
    return tc;
}

}  // namespace

// The first step of a document: it creates the tree and the infNFe element under which the later
// steps add their groups. The tree is built in a local Doc and handed to doc_ only at the end, so
// a failure on the way leaves the previous document as it was.
ZtNFe400::Result ZtNFe400::Registro_IDE() {
    // Registro_FechaXML needs this folder only at the very end; checking it here stops the run
    // before anything is built.
    if (trim(Ini_pastaDanfe).empty()) return failure("Pasta de gravação do xml para impressão do Danfe inválida!");
    if (trim(Ini_pastaProtocolo).empty()) return failure("Pasta de gravação do xml autorizado inválida!");
    if (trim(Ini_pastaAssinado).empty()) return failure("Pasta de gravação do xml assinado inválida!");

    auto d = std::make_unique<Doc>();
    d->doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    d->nfe = xmlNewDocNode(d->doc.get(), nullptr, BAD_CAST "NFe", nullptr);
    xmlDocSetRootElement(d->doc.get(), d->nfe);
    // The namespace declaration needs an element to sit on, so NFe is created without one and put
    // into it afterwards. The null prefix makes it the default namespace.
    xmlSetNs(d->nfe, xmlNewNs(d->nfe, BAD_CAST velq::nfe::kNamespace, nullptr));
    d->infNFe = node(d->nfe, "infNFe");
    // Ide_nNfe is the whole access key, not the invoice number, which is Ide_nNF. checkInvoice
    // takes "NFe" off this Id and compares the rest piece by piece with ide: digits 0-1 with cUF,
    // 25-33 with nNF, 35-42 with cNF, the last with cDV. A change to one side has to be made on
    // the other too.
    velq::xml::setAttr(d->infNFe, "Id", "NFe" + clean(Ide_nNfe));
    velq::xml::setAttr(d->infNFe, "versao", "4.00");

    xmlNodePtr ide = node(d->infNFe, "ide");
    put(ide, "cUF", Ini_cUFWS);
    put(ide, "cNF", Ide_cNF);
    put(ide, "natOp", Ide_natOp);
    put(ide, "mod", Ide_cmod);
    put(ide, "serie", Ide_serie);
    put(ide, "nNF", Ide_nNF);
    put(ide, "dhEmi", Ide_dhEmi);
    putIf(ide, "dhSaiEnt", Ide_dhSaiEnt);
    put(ide, "tpNF", Ide_tpNF);
    put(ide, "idDest", Ide_idDest);
    put(ide, "cMunFG", Ini_cMUNWS);
    put(ide, "tpImp", Ini_tpImp);
    put(ide, "tpEmis", Ini_tpEmis);
    put(ide, "cDV", Ide_cDV);
    put(ide, "tpAmb", Ini_tpAmb);
    put(ide, "finNFe", Ide_finNFe);
    put(ide, "indFinal", Ide_indFinal);
    put(ide, "indPres", Ide_indPres);
    put(ide, "procEmi", Ide_procEmi);
    put(ide, "verProc", Ini_verProc);

    // Purpose 1 is the normal invoice and gets no reference here; from 2 on, the reference
    // described by the NFRef members is written.
    if (num(Ide_finNFe) > 1) {
        // When both identifiers are filled the CPF wins here. The model 1/1A case below decides
        // the other way: there a CPF counts only if the CNPJ is blank.
        auto refPerson = [&](xmlNodePtr ref) {
            if (!trim(NFRef_CPF).empty()) put(ref, "CPF", NFRef_CPF);
            else put(ref, "CNPJ", NFRef_CNPJ);
        };
        // The members describe a single document, so at most one NFref is written.
        switch (NFRef_nTipoRef) {
        case 1:
            put(node(ide, "NFref"), "refNFe", NFRef_RefNfe);
            break;
        case 2: {
            // A model 1/1A invoice is referenced by its issuer's CNPJ; one issued under a CPF
            // can only be the producer's invoice (model 01), which the layout takes as refNFP.
            bool byCpf = trim(NFRef_CNPJ).empty() && !trim(NFRef_CPF).empty();
            // Returning here discards the local tree; doc_ and cXML have not been touched yet.
            if (byCpf && trim(NFRef_mod) != "01")
                return failure("Documento referenciado: a nota fiscal modelo " + trim(NFRef_mod) +
                               " emitida por CPF não pode ser referenciada; informe o CNPJ do emitente.");
            xmlNodePtr ref = node(node(ide, "NFref"), byCpf ? "refNFP" : "refNF");
            put(ref, "cUF", NFRef_cUf);
            put(ref, "AAMM", NFRef_AAMM);
            if (byCpf) {
                put(ref, "CPF", NFRef_CPF);
                // Only this branch fills in ISENTO for a blank state registration; the producer's
                // invoice of case 3 writes NFRef_IE as it stands.
                put(ref, "IE", trim(NFRef_IE).empty() ? std::string("ISENTO") : NFRef_IE);
            } else {
                put(ref, "CNPJ", NFRef_CNPJ);
            }
            put(ref, "mod", NFRef_mod);
            put(ref, "serie", refNumber(NFRef_serie));
            put(ref, "nNF", refNumber(NFRef_nNf));
            break;
        }
        case 3: {
            xmlNodePtr ref = node(node(ide, "NFref"), "refNFP");
            put(ref, "cUF", NFRef_cUf);
            put(ref, "AAMM", NFRef_AAMM);
            refPerson(ref);
            put(ref, "IE", NFRef_IE);
            put(ref, "mod", NFRef_mod);
            put(ref, "serie", refNumber(NFRef_serie));
            put(ref, "nNF", refNumber(NFRef_nNf));
            break;
        }
        case 4: {
            xmlNodePtr ref = node(node(ide, "NFref"), "refECF");
            put(ref, "mod", NFRef_mod);
            put(ref, "nECF", NFRef_nECF);
            put(ref, "nCOO", NFRef_nCOO);
            break;
        }
        // Another reference type writes no NFref, and the step still succeeds.
        default:
            break;
        }
    }

    // Replaces whatever document an earlier run left. The Doc object itself does not move, so the
    // nfe and infNFe pointers inside it stay valid.
    doc_ = std::move(d);
    // Has to come after the handover to doc_, and cXML must be filled by now: every later step
    // refuses to work on an empty one.
    syncXML();
    Result r;
    r["STATUS"] = true;
    r["MSG"] = "";
    return r;
}

namespace {
// The caller decides what counts as having a document. The steps that write pass false for a
// closed one, while Registro_FechaXML asks only that it exists and so can be run again after
// closing.
bool frameOk(const std::string& cXML, bool hasDoc) { return !cXML.empty() && hasDoc; }

ZtNFe400::Result success(const std::string& xml) {
    ZtNFe400::Result r;
    r["STATUS"] = true;
    r["MSG"] = "";
    r["XML"] = xml;
    return r;
}
}  // namespace

// The group is added at the end of infNFe, as in the steps that follow. The order of the calls is
// therefore the order of the groups in the XML, and a second call would add a second emit.
ZtNFe400::Result ZtNFe400::Registro_EMIT() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido !!");
    xmlNodePtr emit = node(doc_->infNFe, "emit");
    put(emit, "CNPJ", emit_cnpj);
    put(emit, "xNome", plain(emit_nome));
    putIf(emit, "xFant", plain(emit_fant));
    xmlNodePtr end = node(emit, "enderEmit");
    put(end, "xLgr", plain(emit_logr));
    put(end, "nro", emit_num);
    putIf(end, "xCpl", plain(emit_xCpl));
    put(end, "xBairro", plain(emit_bai));
    put(end, "cMun", emit_mun);
    put(end, "xMun", plain(emit_mund));
    put(end, "UF", emit_uf);
    put(end, "CEP", emit_cep);
    putIf(end, "xPais", emit_paisd);
    putIf(end, "fone", emit_fone);
    // IE and CRT belong to emit but follow the address in the layout, so they are written only
    // after enderEmit has been created.
    put(emit, "IE", emit_ie);
    put(emit, "CRT", emit_crt);
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_DESTI() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido !!");
    xmlNodePtr dest = node(doc_->infNFe, "dest");
    // Three exclusive forms of identification: a buyer abroad gets an empty idEstrangeiro, a
    // dest_cnpj longer than 11 characters gives CNPJ, and otherwise the CPF comes from its own
    // member, dest_cpf.
    if (upperTrim(dest_uf) == "EX") {
        put(dest, "idEstrangeiro", "");
    } else if (trim(dest_cnpj).size() > 11) {
        // A number made only of zeros, such as "00000000000000", counts as no identifier: the
        // length still selects CNPJ, but an empty value is passed.
        put(dest, "CNPJ", num(dest_cnpj) > 0 ? dest_cnpj : std::string());
    } else {
        put(dest, "CPF", num(dest_cpf) > 0 ? dest_cpf : std::string());
    }
    put(dest, "xNome", plain(dest_nome));
    xmlNodePtr end = node(dest, "enderDest");
    put(end, "xLgr", plain(dest_lgr));
    put(end, "nro", dest_nro);
    putIf(end, "xCpl", plain(dest_xcpl));
    put(end, "xBairro", plain(dest_bairro));
    put(end, "cMun", dest_cmun);
    put(end, "xMun", plain(dest_xmun));
    put(end, "UF", dest_uf);
    putIf(end, "CEP", dest_cep);
    putIf(end, "cPais", dest_cpais);
    putIf(end, "xPais", dest_pais);
    putIf(end, "fone", dest_fone);
    // Registro_DETAIL tests the same member: "9", in an interstate sale to a final consumer by an
    // issuer outside the simplified regime, makes each item carry ICMSUFDest.
    put(dest, "indIEDest", dest_indiedest);
    putIf(dest, "IE", dest_ie);
    putIf(dest, "email", dest_email);
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_Local_Retirada() {
    // There are no pick-up place members: nothing is written, and the step reports failure
    // without touching the document.
    Result r;
    // GeraXML does not list this step; with STATUS false it would end the run there. An empty MSG
    // tells this case from a document that is absent or closed.
    r["STATUS"] = false;
    r["MSG"] = "";
    if (!frameOk(cXML, doc_ && !doc_->closed)) r["MSG"] = "Arquivo XML Inválido !!";
    return r;
}

ZtNFe400::Result ZtNFe400::Registro_Local_Entrega() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido !!");
    // Without a separate delivery place no group is written, and the step succeeds all the same.
    if (local_ent_dife) {
        xmlNodePtr ent = node(doc_->infNFe, "entrega");
        // Identifiers, postal code and telephone are digits only in the layout: blanks go too.
        std::string id = CLEARCHAR(trim(local_ent_cnpj), {"-", ".", "/", "(", ")", "_", " "});
        // The punctuation has to be gone before the length decides: "123.456.789-01" has 14
        // characters as typed, but 11 once stripped, which makes it a CPF.
        putCnpjCpf(ent, id);
        putIf(ent, "xNome", local_ent_razao);
        put(ent, "xLgr", local_ent_ende);
        put(ent, "nro", local_ent_nume);
        put(ent, "xBairro", local_ent_bair);
        put(ent, "cMun", local_ent_ccida);
        put(ent, "xMun", local_ent_xcida);
        put(ent, "UF", local_ent_uf);
        putIf(ent, "CEP", CLEARCHAR(trim(local_ent_cep), {"-", ".", " "}));
        putIf(ent, "cPais", local_ent_cpais);
        putIf(ent, "xPais", local_ent_xpais);
        putIf(ent, "fone", CLEARCHAR(trim(local_ent_fone), {"-", ".", "(", ")", "_", " "}));
        putIf(ent, "email", local_ent_emai);
        putIf(ent, "IE", CLEARCHAR(trim(local_ent_insc), {"-", ".", "/", "(", ")", "_", " "}));
    }
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_TOT() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido.");
    // An issuer of the simplified regime gets zero for vBC and vICMS unless an item has CSOSN 900.
    // Registro_DETAIL sets lCSOSN900 while writing the items, so it has to run before this step.
    bool simples = emit_crt == "1" && !lCSOSN900;
    xmlNodePtr tot = node(node(doc_->infNFe, "total"), "ICMSTot");
    put(tot, "vBC", simples ? std::string("0") : total_vBC);
    put(tot, "vICMS", simples ? std::string("0") : total_vICMS);
    put(tot, "vICMSDeson", total_vICMSDeson);
    put(tot, "vFCPUFDest", total_vFCPUFDest);
    put(tot, "vICMSUFDest", total_vICMSUFDest);
    put(tot, "vICMSUFRemet", total_vICMSUFRemet);
    put(tot, "vFCP", total_vFCP);
    // the simplified regime has no ICMS of its own, but its items with tax substitution (CSOSN
    // 201, 202, 203) carry ST like any other: the authority sums them into vBCST and vST
    put(tot, "vBCST", total_vBCST);
    // The total vST corresponds to the items' vICMSST; checkInvoice compares the two under these
    // different names.
    put(tot, "vST", total_vST);
    put(tot, "vFCPST", total_vFCPST);
    put(tot, "vFCPSTRet", total_vFCPSTRet);
    put(tot, "vProd", total_vProd);
    put(tot, "vFrete", total_vFrete);
    put(tot, "vSeg", total_vSeg);
    put(tot, "vDesc", total_vDesc);
    put(tot, "vII", total_vII);
    put(tot, "vIPI", total_vIPI);
    put(tot, "vIPIDevol", total_vIPIDevol);
    put(tot, "vPIS", total_vPIS);
    put(tot, "vCOFINS", total_vCOFINS);
    put(tot, "vOutro", total_vOutro);
    // checkInvoice recomputes this from the other totals. With vProd 100.00, vST 10.00, vFrete
    // 5.00 and vDesc 3.00 it expects 112.00; if vICMSDeson is 2.00, it accepts 110.00 as well.
    put(tot, "vNF", total_vNF);
    // the approximate taxes go with the items that carry theirs, or on their own when above zero
    bool itemsCarry = false;
    // One item with the value filled in is enough, even if it is "0.00". The total is then written
    // even at zero, to stand beside the items' own vTotTrib.
    for (const Row& row : aItens) itemsCarry = itemsCarry || !clean(col(row, velq::nfe::Item::vTotTrib)).empty();
    if (itemsCarry) put(tot, "vTotTrib", total_vTotTrib);
    else putPos(tot, "vTotTrib", total_vTotTrib);
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_Transp() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido.");
    xmlNodePtr transp = node(doc_->infNFe, "transp");
    std::string mod = trim(trans_modFrete);
    put(transp, "modFrete", mod);
    // Freight mode 9 means that there is no transport, so a carrier left in the members is
    // ignored. The carrier also needs an identifier, whose length then selects CNPJ or CPF.
    if (!mod.empty() && mod != "9" && !trim(trans_cnpj).empty()) {
        xmlNodePtr t = node(transp, "transporta");
        putCnpjCpf(t, trans_cnpj);
        putIf(t, "xNome", plain(trans_nome));
        putIf(t, "xEnder", plain(trans_end));
        putIf(t, "xMun", plain(trans_xmun));
        putIf(t, "UF", trans_uf);
    }
    // The vehicle is identified by its plate: without one there is no vehicle group.
    if (!clean(trans_placa).empty()) {
        xmlNodePtr v = node(transp, "veicTransp");
        put(v, "placa", trans_placa);
        putIf(v, "UF", veicTransp_uf);
        putIf(v, "RNTC", veicTransp_rntc);
    }
    // The quantity decides for the whole group: with none, the kind, brand, numbering and weights
    // are not written either.
    if (num(trans_qVol) > 0) {
        xmlNodePtr vol = node(transp, "vol");
        putIf(vol, "qVol", trans_qVol);
        putIf(vol, "esp", plain(trans_esp));
        putIf(vol, "marca", plain(trans_marca));
        putIf(vol, "nVol", trans_nVol);
        putIf(vol, "pesoL", trans_pesoL);
        putIf(vol, "pesoB", trans_pesoB);
    }
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_Cob() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido.");
    using velq::nfe::col;
    xmlNodePtr cobr = node(doc_->infNFe, "cobr");
    xmlNodePtr fat = node(cobr, "fat");
    putIf(fat, "nFat", cob_nFat);
    putIf(fat, "vOrig", cob_vOrig);
    putIf(fat, "vDesc", cob_vDesc);
    putIf(fat, "vLiq", cob_vLiq);
    for (const Row& dup : aDup) {
        xmlNodePtr d = node(cobr, "dup");
        // Columns 1, 2 and 3 of an aDup row are the instalment's number, its due date and its
        // amount.
        putIf(d, "nDup", col(dup, 1));
        putIf(d, "dVenc", col(dup, 2));
        put(d, "vDup", col(dup, 3));
    }
    xmlNodePtr pag = node(doc_->infNFe, "pag");
    // Payment means 90 is the layout's "no payment".
    auto noPayment = [&](const char* amount) {
        xmlNodePtr det = node(pag, "detPag");
        put(det, "tPag", "90");
        put(det, "vPag", amount);
    };
    // Adjustment (3) and return (4) invoices carry no payment, so rows present in aFP are passed
    // over.
    if (Ide_finNFe == "3" || Ide_finNFe == "4") {
        noPayment("0");
    } else if (aFP.empty()) {
        // The layout needs one payment: an invoice without payment rows has none.
        noPayment("0.00");
    } else {
        // Issuers in SC and MG get no indPag at all, whatever column 1 of the payment row holds.
        bool withInd = emit_uf != "SC" && emit_uf != "MG";
        for (const Row& fp : aFP) {
            std::string tPag = trim(col(fp, 2));
            xmlNodePtr det = node(pag, "detPag");
            if (withInd && tPag != "90") putIf(det, "indPag", col(fp, 1));
            put(det, "tPag", tPag);
            // Means 90 takes a zero amount even if column 3 of the row has a value.
            put(det, "vPag", tPag == "90" ? std::string("0.00") : col(fp, 3));
        }
    }
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_InfCpl() {
    if (!frameOk(cXML, doc_ && !doc_->closed)) return failure("Arquivo XML Inválido.");
    const std::string infCpl = velq::nfe::infCplWritten(infAdic_InfCpl);
    // infAdic is created only when there is text to put in it, so an empty text leaves no empty
    // group behind.
    if (!infCpl.empty()) put(node(doc_->infNFe, "infAdic"), "infCpl", infCpl);
    // an export: the state and the place where the goods leave the country
    if (!clean(exporta_UFEmbarq).empty()) {
        xmlNodePtr exporta = node(doc_->infNFe, "exporta");
        put(exporta, "UFSaidaPais", upperTrim(exporta_UFEmbarq));
        put(exporta, "xLocExporta", plain(exporta_xLocEmbarq));
    }
    // An issuer in MG gets no infRespTec, and the settings are not consulted.
    if (upperTrim(emit_uf) != "MG") {
        // The technical contact of the software's maker comes from the installation settings;
        // without its CNPJ the group is left out rather than written empty.
        const TechnicalContact tc = technicalContact();
        std::string cnpj = clean(tc.cnpj);
        if (!cnpj.empty()) {
            xmlNodePtr resp = node(doc_->infNFe, "infRespTec");
            put(resp, "CNPJ", cnpj);
            put(resp, "xContato", plain(tc.contato));
            put(resp, "email", tc.email);
            put(resp, "fone", tc.fone);
        }
    }
    syncXML();
    return success(cXML);
}

ZtNFe400::Result ZtNFe400::Registro_FechaXML() {
    if (!frameOk(cXML, doc_ != nullptr)) return failure("Arquivo XML Inválido.");
    // From here on the steps that add groups refuse the document, so the tree can no longer drift
    // from the copy saved below.
    doc_->closed = true;
    syncXML();
    // The two folder members are joined without a separator, so one of them has to bring it:
    // "base\" and "danfe" with key K give base/danfe/K.xml.
    std::filesystem::path file =
        enginePath(Ini_pastaXML + Ini_pastaDanfe + "\\" + trim(Ide_nNfe) + ".xml");
    Result r = success(cXML);
    std::string cause;
    // The XML declaration is put in front for the file only; the XML entry of the result is cXML
    // without it. A failed write changes STATUS and MSG but leaves that entry in place and the
    // document closed.
    if (!velq::writeFileAtomic(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + cXML, false, -1, &cause)) {
        r["STATUS"] = false;
        r["MSG"] = velq::fileFailureMessage(file, cause);
    }
    return r;
}

ZtNFe400::Result ZtNFe400::GeraXML() {
    using Step = Result (ZtNFe400::*)();
    // The order is part of the result: Registro_IDE creates the document the others need,
    // Registro_DETAIL settles lCSOSN900 for Registro_TOT, and Registro_FechaXML comes last because
    // it bars further groups.
    static const Step steps[] = {
        &ZtNFe400::Registro_IDE,    &ZtNFe400::Registro_EMIT, &ZtNFe400::Registro_DESTI,
        &ZtNFe400::Registro_Local_Entrega, &ZtNFe400::Registro_DETAIL, &ZtNFe400::Registro_TOT,
        &ZtNFe400::Registro_Transp, &ZtNFe400::Registro_Cob,  &ZtNFe400::Registro_InfCpl,
        &ZtNFe400::Registro_FechaXML,
    };
    Result r;
    for (Step s : steps) {
        r = (this->*s)();
        // The first failing step ends the run and its own message goes to the caller. No file has
        // been written by the steps before Registro_FechaXML.
        if (!r["STATUS"].logical()) return r;
    }
    // This is the result of Registro_FechaXML, whose XML entry holds the complete document.
    return r;
}
