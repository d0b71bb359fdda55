// The tax authority's answers, the protocol file, cancellation, correction letter, voiding and
// the protocol query, and the element helpers.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "nfe/nfe_doc.h"
#include "nfe/nfe_ws.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "platform/xml.h"

using velq::utf8::trim;

namespace velq::nfe {

namespace {
// Walks a sibling list depth first, adding each element before its descendants, so out ends up in
// document order. libxml2 keeps the prefix apart from the name, so elements match in whatever
// namespace they are. With firstOnly, out must come in empty, because a filled one reads as a
// match already found below.
void collect(xmlNodePtr n, const std::string& name, std::vector<xmlNodePtr>& out, bool firstOnly) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (name == reinterpret_cast<const char*>(n->name)) {
            out.push_back(n);
            if (firstOnly) return;
        }
        collect(n->children, name, out, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}
}  // namespace

// The node itself counts as a match before its descendants do. A null node gives null, so lookups
// can be chained: firstText(firstByName(fault, "Reason"), "Text") is simply empty when there is no
// Reason.
xmlNodePtr firstByName(xmlNodePtr node, const std::string& name) {
    if (!node) return nullptr;
    std::vector<xmlNodePtr> v;
    if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) return node;
    collect(node->children, name, v, true);
    return v.empty() ? nullptr : v.front();
}

// The last match in document order, the node itself being the earliest candidate. A match nested
// in another one comes after it, so the inner one is returned.
xmlNodePtr lastByName(xmlNodePtr node, const std::string& name) {
    if (!node) return nullptr;
    std::vector<xmlNodePtr> v;
    if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) v.push_back(node);
    collect(node->children, name, v, false);
    return v.empty() ? nullptr : v.back();
}

std::string textOf(xmlNodePtr node) { return node ? velq::xml::content(node) : std::string(); }

}  // namespace velq::nfe

namespace {

using velq::nfe::firstByName;
using velq::nfe::lastByName;
using velq::nfe::textOf;

// Empty both for a file that cannot be opened and for an empty one; SalvaXmlProtocolo takes either
// as no signed invoice. Binary mode keeps the bytes as stored, with no line end conversion.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Goes through a number, so zeros already there don't add up: "7" and "0007" both give "007" at
// width 3. A number wider than width comes back whole, not cut. std::stoull throws on text that
// doesn't start with a number.
std::string zeroPad(const std::string& s, size_t width) {
    std::string d = std::to_string(std::stoull(s));
    return d.size() >= width ? d : std::string(width - d.size(), '0') + d;
}

// A new request document: root element in the NF-e namespace with its versao.
xmlNodePtr newRoot(velq::xml::DocPtr& d, const char* name, const char* versao) {
    // d owns the whole tree and frees what it held before; the root returned is valid only as long
    // as d is.
    d.reset(xmlNewDoc(BAD_CAST "1.0"));
    xmlNodePtr root = xmlNewDocNode(d.get(), nullptr, BAD_CAST name, nullptr);
    xmlDocSetRootElement(d.get(), root);
    // xmlNewNs only declares the namespace on the root; xmlSetNs is what puts the root itself in
    // it.
    xmlSetNs(root, xmlNewNs(root, BAD_CAST velq::nfe::kNamespace, nullptr));
    velq::xml::setAttr(root, "versao", versao);
    return root;
}

// The text of a document with the signature template inserted before the closing tag given.
std::string withTemplate(const std::string& xml, const std::string& closing, const std::string& id) {
    // The last closing tag is the one used, so the signature becomes the last child of that
    // element, after the part it signs. Text without the tag comes back unchanged.
    size_t p = xml.rfind(closing);
    if (p == std::string::npos) return xml;
    return xml.substr(0, p) + velq::nfe::signatureTemplate(id) + xml.substr(p);
}

// The text of the first element of that name in an answer (any namespace), empty when none.
std::string firstText(xmlNodePtr root, const char* name) { return trim(textOf(firstByName(root, name))); }

}  // namespace

namespace {

using velq::nfe::nfeChild;
using velq::nfe::nfeFirst;
using velq::nfe::nfeText;

// The text of the first element of that name in the NF-e namespace, trimmed.
std::string nfeFirstText(xmlNodePtr node, const char* name) { return trim(textOf(nfeFirst(node, name))); }

// The key of the invoice the engine works on; empty when it holds none.
std::string invoiceKey(const ZtNFe400& n) {
    // Ide_nNfe doesn't always hold a key: InutilizaNumeracao stores text such as "-1-100-110"
    // there to name its signed file.
    std::string k = trim(n.Ide_nNfe);
    return velq::nfe::isAccessKey(k) ? k : std::string();
}

}  // namespace

// Sorts an answer by its shape, the first fit winning: unreadable, Erros, Alertas, SOAP fault,
// then an authority's return with a reason text. STATUS starts false and is raised only by a
// branch that recognises a success. The invoice checked against is the one in Ide_nNfe, so the
// caller must set that before sending.
ZtNFe400::Result ZtNFe400::LeRetorno(const std::string& cRetorno) {
    Result r;
    r["STATUS"] = false;
    r["MSG"] = std::string();
    r["RECIBO"] = std::string();
    r["DENEGADA"] = false;
    velq::nfe::Answer a = velq::nfe::readAnswer(cRetorno);
    xmlNodePtr root = a.root;
    // Each call replaces CODIGO, DESCRICAO and MSG together. Branches call it first with the outer
    // status and again with that of the protocol or event, so the inner one is what the caller
    // sees, as in "100-Autorizado o uso da NF-e".
    auto setCode = [&](const std::string& code, const std::string& desc) {
        r["CODIGO"] = velq::nfe::clip(code, 40);
        r["DESCRICAO"] = velq::nfe::clip(desc);
        r["MSG"] = r["CODIGO"].text() + "-" + r["DESCRICAO"].text();
    };
    if (!a.error.empty()) {
        r["MSG"] = a.error;
    } else if (xmlNodePtr erros = firstByName(root, "Erros")) {
        xmlNodePtr e = firstByName(erros, "Erro");
        setCode(firstText(e, "Codigo"), firstText(e, "Descricao"));
    } else if (xmlNodePtr alertas = firstByName(root, "Alertas")) {
        xmlNodePtr al = firstByName(alertas, "Alerta");
        setCode(firstText(al, "Codigo"), firstText(al, "Descricao"));
    } else if (xmlNodePtr fault = firstByName(root, "Fault")) {
        // SOAP 1.2: Code/Value and Reason/Text; SOAP 1.1: faultcode and faultstring
        if (xmlNodePtr code = firstByName(fault, "Code"))
            setCode(firstText(code, "Value"), firstText(firstByName(fault, "Reason"), "Text"));
        else
            setCode(firstText(fault, "faultcode"), firstText(fault, "faultstring"));
    } else if (a.ret && nfeFirst(a.ret, "xMotivo")) {
        xmlNodePtr ret = a.ret;
        std::string cStat = nfeFirstText(ret, "cStat");
        setCode(cStat, nfeFirstText(ret, "xMotivo"));
        const std::string key = invoiceKey(*this);
        // A batch status of 104 says nothing about the invoice, so the result is taken from the
        // protocol that fits both this key and the digest of the signed file.
        if (velq::nfe::isAuthorisation(cStat) || velq::nfe::isDenial(cStat) || cStat == "104") {
            auto m = velq::nfe::matchProtocol(ret, key, velq::nfe::signedDigest(*this, key));
            if (m.infProt) {
                std::string pStat = nfeText(m.infProt, "cStat");
                setCode(pStat, nfeText(m.infProt, "xMotivo"));
                r["PROTOCOLO"] = nfeText(m.infProt, "nProt");
                r["DATAHORAREC"] = nfeText(m.infProt, "dhRecbto");
                r["STATUS"] = velq::nfe::isAuthorisation(pStat);
                r["DENEGADA"] = velq::nfe::isDenial(pStat);
            } else if (m.any) {
                // Protocols came, but none for this invoice: STATUS stays false and the message
                // says whose they are.
                r["MSG"] = velq::nfe::otherInvoiceMessage(m, key);
            } else if (cStat != "104") {
                // No protocol at all: an authorisation or denial in the return itself is then
                // taken at its word. A 104 without a protocol is left out, so it keeps STATUS
                // false and the batch's message.
                r["PROTOCOLO"] = nfeFirstText(ret, "nProt");
                r["STATUS"] = velq::nfe::isAuthorisation(cStat);
                r["DENEGADA"] = velq::nfe::isDenial(cStat);
            }
        } else if (cStat == "102") {
            r["STATUS"] = true;
            r["PROTOCOLO"] = nfeFirstText(ret, "nProt");
            r["DATAHORAREC"] = nfeFirstText(ret, "dhRecbto");
        } else if (cStat == "103") {
            // STATUS here means the batch was received, not that the invoice was authorised.
            // RECIBO is the number to give to ProcessamentoLote, which asks for the outcome.
            r["STATUS"] = true;
            r["RECIBO"] = nfeFirstText(ret, "nRec");
            r["DATAHORAREC"] = nfeFirstText(ret, "dhRecbto");
        } else if (xmlStrEqual(ret->name, BAD_CAST "retConsStatServ") || cStat == "107") {
            // the service status: its elements for any answer, so a stopped service is shown as such
            r["STATUS"] = cStat == "107";
            // The result keys are the element names themselves; an element missing from the answer
            // gives an empty text.
            for (const char* k : {"tpAmb", "verAplic", "cStat", "xMotivo", "cUF", "dhRecbto", "tMed"})
                r[k] = velq::nfe::clip(nfeFirstText(ret, k));
        } else if (cStat == "128") {
            // the event of this invoice: its own status, apart from the batch's
            xmlNodePtr ours = nullptr;
            std::string other;
            for (xmlNodePtr ev : velq::nfe::nfeAll(ret, "retEvento")) {
                xmlNodePtr inf = nfeChild(ev, "infEvento");
                std::string ch = nfeText(inf, "chNFe");
                // An event without a key, or an engine without one, counts as a fit, and a later
                // fit replaces an earlier one. Of the others only the first key is kept, for the
                // message.
                if (key.empty() || ch.empty() || ch == key) ours = inf;
                else if (other.empty()) other = ch;
            }
            if (ours) {
                // The batch's 128 gives way to the event's own code: a batch 128 holding an event
                // 135 ends with CODIGO 135 and STATUS true, while one holding a refused event ends
                // with the refusal's code and STATUS false.
                std::string ev = nfeText(ours, "cStat");
                setCode(ev, nfeText(ours, "xMotivo"));
                r["PROTOCOLO"] = nfeText(ours, "nProt");
                r["DATAHORAREC"] = nfeText(ours, "dhRegEvento");
                r["STATUS"] = velq::nfe::isRegisteredEvent(ev);
            } else if (!other.empty()) {
                // Only otherKey is filled in, so that the same wording as for a foreign protocol
                // can be used.
                velq::nfe::ProtocolMatch m;
                m.otherKey = other;
                r["MSG"] = velq::nfe::otherInvoiceMessage(m, key);
            }
        }
    }
    // Catches the answers that fit no branch above, so a caller never gets an empty MSG.
    if (r["MSG"].text().empty()) r["MSG"] = std::string("Retorno do Web Service não reconhecido.");
    // The answer is logged as received, whatever the outcome; the error text takes its place only
    // when there is an error and no parsed document.
    if (!trim(Ini_pastaXML).empty())
        velq::writeFileAtomic(velq::nfe::engineFile(Ini_pastaXML + "\\Log_NFe_Env.xml"),
                              a.doc || a.error.empty() ? cRetorno : a.error, false);
    return r;
}

// Asks for the outcome of a batch by its receipt and reduces it to this invoice. The checks run
// from the outside in: the call, the readable answer, the batch status, then the invoice's
// protocol. Each failure returns early with STATUS false. An empty receipt returns at once with an
// empty MSG.
ZtNFe400::Result ZtNFe400::ProcessamentoLote(const std::string& cRecibo) {
    Result r;
    r["STATUS"] = false;
    r["DENEGADA"] = false;
    for (const char* k : {"MSG", "PROTOCOLO", "DATAAUTO", "XML"}) r[k] = std::string();
    if (trim(cRecibo).empty()) return r;
    // A batch can hold several invoices, so without a key there is no telling which protocol is
    // meant; it stops before anything is sent.
    const std::string key = invoiceKey(*this);
    if (key.empty()) {
        r["MSG"] = "Chave da NF-e não informada: o protocolo do lote não pode ser conferido.";
        return r;
    }

    velq::xml::DocPtr d;
    xmlNodePtr root = newRoot(d, "consReciNFe", cVersaoDados.empty() ? "4.00" : cVersaoDados.c_str());
    velq::nfe::put(root, "tpAmb", trim(Ini_tpAmb));
    velq::nfe::put(root, "nRec", trim(cRecibo));
    // cXML is the member through which the request reaches ComunicaWebService, so it must be
    // filled just before the call; the previous request in it is lost.
    cXML = velq::xml::toString(root);
    Result w = ComunicaWebService(3);
    if (!w["STATUS"].logical()) {
        // Copied key by key over the defaults, so a key the failed call doesn't set still exists
        // in the result.
        for (auto& [k, v] : w) r[k] = v;
        return r;
    }
    std::string answer = w["XML"].text();
    velq::writeFileAtomic(velq::nfe::engineFile(Ini_pastaXML + "\\NFe_ProcLote.xml"), answer, false);
    velq::nfe::Answer a = velq::nfe::readAnswer(answer);
    r["XML"] = answer;
    r["ERROCON"] = w["ERROCON"];
    xmlNodePtr ret = velq::nfe::nfeFirst(a.ret, "retConsReciNFe");
    // the batch's own status, then the protocol of this invoice
    std::string cStat = nfeText(ret, "cStat"), xMotivo = nfeText(ret, "xMotivo");
    if (!a.error.empty()) {
        r["MSG"] = a.error;
        return r;
    }
    if (cStat.empty() || xMotivo.empty()) {
        r["MSG"] = "Erro ao obter retorno do Web Service";
        return r;
    }
    r["MSG"] = cStat + " - " + velq::nfe::clip(xMotivo);
    if (cStat != "104") return r;   // in process, or the batch refused
    auto m = velq::nfe::matchProtocol(ret, key, velq::nfe::signedDigest(*this, key));
    if (!m.infProt) {
        // A processed batch without a protocol for this invoice is a failure either way; only the
        // message tells a foreign protocol from none.
        r["MSG"] = m.any ? velq::nfe::otherInvoiceMessage(m, key) : "Erro ao obter retorno do Web Service";
        return r;
    }
    cStat = nfeText(m.infProt, "cStat");
    xMotivo = nfeText(m.infProt, "xMotivo");
    r["MSG"] = cStat + " - " + velq::nfe::clip(xMotivo);
    // With any other status except 204 the result keeps just the MSG set above: a rejection has no
    // protocol to report.
    if (velq::nfe::isAuthorisation(cStat) || velq::nfe::isDenial(cStat)) {
        r["PROTOCOLO"] = nfeText(m.infProt, "nProt");
        r["DATAAUTO"] = nfeText(m.infProt, "dhRecbto");
        r["STATUS"] = velq::nfe::isAuthorisation(cStat);
        r["DENEGADA"] = velq::nfe::isDenial(cStat);
    } else if (cStat == "204") {
        // duplicate: the NF-e may have been authorised by an earlier batch; only its protocol says so
        Result q = ConsultaNFe(Ini_tpAmb, key);
        // ConsultaNFe overwrites cXML with its own request, but Ide_nNfe stays the same since the
        // same key is passed. XML is taken over too, so the caller holds the answer that contains
        // the protocol and not the batch's 204.
        if (q["STATUS"].logical() && !q["PROTOCOLO"].text().empty()) {
            for (const char* k : {"STATUS", "MSG", "PROTOCOLO", "DATAAUTO", "XML"}) r[k] = q[k];
        } else if (q["DENEGADA"].logical()) {
            // STATUS isn't copied and stays false: a denied invoice has a protocol but no
            // authorisation.
            for (const char* k : {"MSG", "PROTOCOLO", "DATAAUTO", "XML", "DENEGADA"}) r[k] = q[k];
        } else {
            // The query settled nothing, so both reasons are shown: the 204 on the first line and
            // the query's message on the second.
            r["MSG"] = r["MSG"].text() + (q["MSG"].text().empty() ? std::string() : "\r\n" + q["MSG"].text());
        }
    }
    return r;
}

// With nTipo 2 the answer is stored as it is, as key-can.xml. For other values the signed invoice
// is read back from disk and joined with its protocol into key-nfe.xml. False means nothing was
// stored, whether for an invalid key, no signed file, no fitting protocol or a failed write.
bool ZtNFe400::SalvaXmlProtocolo(const std::string& cChave, const std::string& cRetorno, int nTipo,
                                 const std::string&) {
    const std::string key = trim(cChave);
    if (!velq::nfe::isAccessKey(key)) return false;
    const auto folder = Ini_pastaXML + Ini_pastaProtocolo + "\\" + key;
    if (nTipo == 2) return velq::writeFileAtomic(velq::nfe::engineFile(folder + "-can.xml"), cRetorno);
    // The signed file is the reference: its digest must match the protocol's, so a protocol given
    // for another version of the same invoice isn't attached to this one.
    std::string signedNFe = readFile(velq::nfe::engineFile(Ini_pastaXML + Ini_pastaAssinado + "\\" + key + ".xml"));
    if (signedNFe.empty()) return false;
    velq::nfe::Answer a = velq::nfe::readAnswer(cRetorno);
    // the protocol of this key and of this very document; an authorisation or a denial
    auto m = velq::nfe::matchProtocol(a.ret, key, velq::nfe::digestValue(signedNFe));
    if (!m.infProt) return false;
    std::string cStat = nfeText(m.infProt, "cStat");
    if (!velq::nfe::isAuthorisation(cStat) && !velq::nfe::isDenial(cStat)) return false;
    std::string protText = velq::xml::toString(m.protNFe);
    // the copy declares its namespace, so that it stands on its own
    const std::string open = "<protNFe";
    size_t tagEnd = protText.find('>');
    // A protNFe that inherits its namespace from an ancestor is serialised without xmlns. It is
    // added right after the name: <protNFe versao="4.00"> becomes <protNFe xmlns="..."
    // versao="4.00">. A tag that already declares one is left alone, as a second xmlns would make
    // the XML invalid.
    if (protText.rfind(open, 0) == 0 && protText.substr(0, tagEnd).find("xmlns=") == std::string::npos)
        protText.insert(open.size(), std::string(" xmlns=\"") + velq::nfe::kNamespace + "\"");
    // Joined as text, not through the parser, so the signed bytes stay exactly as they were
    // signed. The signed file therefore has to begin at its root element: an XML declaration is
    // not allowed inside nfeProc.
    std::string proc = std::string("<nfeProc versao=\"4.00\" xmlns=\"") + velq::nfe::kNamespace + "\">" + signedNFe +
                       protText + "</nfeProc>";
    return velq::writeFileAtomic(velq::nfe::engineFile(folder + "-nfe.xml"), proc);
}

namespace {

// The event request: envEvento > idLote, evento > infEvento (+ detEvento filled by the caller).
struct EventDoc {
    // Owns the tree that det points into, so det must not be used once the EventDoc is gone.
    velq::xml::DocPtr doc;
    xmlNodePtr det = nullptr;
    // Call it after det has been filled, as it serialises the tree at that moment. The signature
    // template lands inside evento, after infEvento, and points to the id given, which must be the
    // one passed to buildEvent.
    std::string text(const std::string& id) const {
        return withTemplate(velq::xml::toString(xmlDocGetRootElement(doc.get())), "</evento>", id);
    }
};

// Builds the part common to all events and leaves detEvento empty in det. The order of the calls
// is the order of the elements, and the schema fixes that order, so a new element can't simply go
// at the end.
EventDoc buildEvent(const std::string& id, const std::string& idLote, const std::string& cOrgao, const std::string& tpAmb,
                    const std::string& cnpj, const std::string& chave, const std::string& dh, const std::string& tpEvento,
                    const std::string& nSeq) {
    EventDoc e;
    xmlNodePtr env = newRoot(e.doc, "envEvento", "1.00");
    velq::nfe::put(env, "idLote", idLote);
    xmlNodePtr evento = velq::nfe::node(env, "evento");
    // evento gets a declaration of its own besides the one on envEvento, so it keeps its namespace
    // when taken apart from the envelope.
    xmlSetNs(evento, xmlNewNs(evento, BAD_CAST velq::nfe::kNamespace, nullptr));
    velq::xml::setAttr(evento, "versao", "1.00");
    xmlNodePtr inf = velq::nfe::node(evento, "infEvento");
    velq::xml::setAttr(inf, "Id", id);
    velq::nfe::put(inf, "cOrgao", cOrgao);
    velq::nfe::put(inf, "tpAmb", tpAmb);
    velq::nfe::put(inf, "CNPJ", cnpj);
    velq::nfe::put(inf, "chNFe", chave);
    velq::nfe::put(inf, "dhEvento", dh);
    velq::nfe::put(inf, "tpEvento", tpEvento);
    velq::nfe::put(inf, "nSeqEvento", nSeq);
    velq::nfe::put(inf, "verEvento", "1.00");
    e.det = velq::nfe::node(inf, "detEvento");
    velq::xml::setAttr(e.det, "versao", "1.00");
    return e;
}

// A certificate that is there but cannot sign (expired, not yet valid, its password wrong) is
// named, as the sending names it; any other failure keeps the plain message.
ZtNFe400::Result signFailed(const ZtNFe400& n) {
    std::string certMsg;
    // Called only for the text it leaves in certMsg; empty means the certificate isn't the cause.
    velq::nfe::usableCertificate(n.cSerialCert, certMsg);
    ZtNFe400::Result r;
    r["STATUS"] = false;
    r["MSG"] = certMsg.empty() ? std::string("Assinatura Falhou") : "Assinatura Falhou: " + certMsg;
    return r;
}

// Signs the request in cXML, sends it and reads the answer; the map of the step that ended it.
// answer receives the authority's answer as received (empty when none came).
ZtNFe400::Result signSendRead(ZtNFe400& n, int kind, int service, std::string* answer = nullptr) {
    // The caller must have set cXML and Ide_nNfe: the first is what gets signed and sent, the
    // second is the key LeRetorno compares the answer with. A failed signature stops here, before
    // anything goes out.
    if (!n.Assina_XML(kind)["STATUS"].logical()) return signFailed(n);
    ZtNFe400::Result w = n.ComunicaWebService(service);
    // The communication error is returned as it came; answer is left untouched, so the caller's
    // string stays empty.
    if (!w["STATUS"].logical()) return w;
    if (answer) *answer = w["XML"].text();
    return n.LeRetorno(w["XML"].text());
}

// An event the authority registered (135, 136 or 155): only then is its answer kept.
bool registered(ZtNFe400::Result& r) {
    // STATUS alone isn't enough, since LeRetorno also sets it for a received batch or a running
    // service; the code must be an event's.
    return r["STATUS"].logical() && velq::nfe::isRegisteredEvent(r["CODIGO"].text());
}

// Keeps an event's answer in the Emitidas folder as key + suffix; false when it was not written.
bool keepEventAnswer(const ZtNFe400& n, const std::string& suffix, const std::string& answer) {
    const std::string key = trim(n.Ide_nNfe);
    if (!velq::nfe::isAccessKey(key) || answer.empty()) return false;
    return velq::writeFileAtomic(velq::nfe::engineFile(n.Ini_pastaXML + n.Ini_pastaProtocolo + "\\" + key + suffix), answer);
}

}  // namespace

// Builds, signs and sends the cancellation event. Ide_nNfe and Ini_cUFWS are overwritten with the
// arguments and keep those values after the call.
ZtNFe400::Result ZtNFe400::CancelaNFe(const std::string& cIdLote, const std::string& cChave, const std::string& cUF,
                                      const std::string& cAmbiente, const std::string& cCNPJ,
                                      const std::string& cDhEvento, const std::string& cProtocolo,
                                      const std::string& cJustificativa) {
    Ide_nNfe = trim(cChave);
    Ini_cUFWS = trim(cUF);
    // "ID", the event type, the 44-digit key and a two-digit sequence: 2 + 6 + 44 + 2 = 54
    // characters. The "01" at the end and the "1" given as nSeqEvento are the same sequence and
    // have to agree.
    const std::string id = "ID110111" + Ide_nNfe + "01";
    EventDoc e = buildEvent(id, trim(cIdLote), Ini_cUFWS, trim(cAmbiente), trim(cCNPJ), Ide_nNfe, trim(cDhEvento), "110111",
                            "1");
    velq::nfe::put(e.det, "descEvento", "Cancelamento");
    velq::nfe::put(e.det, "nProt", trim(cProtocolo));
    velq::nfe::put(e.det, "xJust", trim(cJustificativa));
    cXML = e.text(id);
    std::string answer;
    Result r = signSendRead(*this, 2, 6, &answer);
    // The return value is that of the event: a file that couldn't be written doesn't turn a
    // registered cancellation into a failure.
    if (registered(r)) keepEventAnswer(*this, "-can.xml", answer);
    return r;
}

ZtNFe400::Result ZtNFe400::EnviaCCe(const std::string& cIdLote, const std::string& cChave, const std::string& cCNPJ,
                                    const std::string& cCorrecao, int nSeqEvento, const std::string& cDhEvento) {
    Ide_nNfe = trim(cChave);
    // Two digits in the Id but no padding in nSeqEvento: sequence 3 gives "03" here and "3" in the
    // element, 12 gives "12" in both.
    std::string seq2 = nSeqEvento >= 0 && nSeqEvento < 10 ? "0" + std::to_string(nSeqEvento) : std::to_string(nSeqEvento);
    const std::string id = "ID110110" + Ide_nNfe + seq2;
    EventDoc e = buildEvent(id, trim(cIdLote), trim(Ini_cUFWS), trim(Ini_tpAmb), trim(cCNPJ), Ide_nNfe, trim(cDhEvento),
                            "110110", std::to_string(nSeqEvento));
    velq::nfe::put(e.det, "descEvento", "Carta de Correcao");
    velq::nfe::put(e.det, "xCorrecao", trim(cCorrecao));
    // The schema accepts this condition text only in its fixed wording, so it must not be edited,
    // shortened or translated.
    velq::nfe::put(e.det, "xCondUso",
                   "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de "
                   "1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, desde que o "
                   "erro nao esteja relacionado com: I - as variaveis que determinam o valor do imposto tais como: base de "
                   "calculo, aliquota, diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a correcao de "
                   "dados cadastrais que implique mudanca do remetente ou do destinatario; III - a data de emissao ou de "
                   "saida.");
    cXML = e.text(id);
    std::string answer;
    Result r = signSendRead(*this, 4, 7, &answer);
    // lUltima is true because the letter just registered replaces the former ones as the latest.
    if (registered(r)) SalvaXmlCCe(Ide_nNfe, answer, nSeqEvento, true);
    return r;
}

// For sequence 2 it writes key-CCe-02.xml and, with lUltima, the same answer again as key-CCe.xml.
// Earlier letters stay under their own numbers; only the second file is overwritten each time.
bool ZtNFe400::SalvaXmlCCe(const std::string& cChave, const std::string& cRetorno, int nSeqEvento, bool lUltima) {
    const std::string key = trim(cChave);
    if (!velq::nfe::isAccessKey(key) || cRetorno.empty()) return false;
    const std::string folder = Ini_pastaXML + Ini_pastaProtocolo + "\\" + key;
    const std::string seq2 = (nSeqEvento >= 0 && nSeqEvento < 10 ? "0" : "") + std::to_string(nSeqEvento);
    // each letter under its sequence, and the latest of the key, which the print reads
    bool ok = velq::writeFileAtomic(velq::nfe::engineFile(folder + "-CCe-" + seq2 + ".xml"), cRetorno);
    // The write stands before "&& ok" so that it runs even when the first one failed; the result
    // is true only if both succeeded.
    if (lUltima) ok = velq::writeFileAtomic(velq::nfe::engineFile(folder + "-CCe.xml"), cRetorno) && ok;
    return ok;
}

// Asks the authority to void a range of numbers. There is no invoice and so no key; the request is
// identified by an Id made of its own fields.
ZtNFe400::Result ZtNFe400::InutilizaNumeracao(const std::string& cUF, const std::string& cAno, const std::string& cCNPJ,
                                              const std::string& cSerie, const std::string& cNumIni,
                                              const std::string& cNumFim, const std::string& cJustificativa) {
    const std::string serie = trim(cSerie), ini = trim(cNumIni), fim = trim(cNumFim);
    // the series and numbers name the signed file: digits only
    if (!velq::utf8::allDigits(serie) || !velq::utf8::allDigits(ini) || !velq::utf8::allDigits(fim) || serie.size() > 3 || ini.size() > 9 || fim.size() > 9) {
        Result r;
        r["STATUS"] = false;
        r["MSG"] = "Série ou numeração inválida para inutilização.";
        return r;
    }
    // This is no access key, so LeRetorno works without one when it reads the answer. A later call
    // that needs the invoice has to set Ide_nNfe again.
    Ide_nNfe = "-" + serie + "-" + ini + "-" + fim;
    const std::string mod = trim(Ide_cmod).empty() ? "55" : trim(Ide_cmod);
    // With a 2-digit state, 2-digit year, 14-digit CNPJ and 2-digit model the Id has 43
    // characters: series 1 and numbers 100 to 110 end it in 001000000100000000110.
    const std::string id = "ID" + trim(cUF) + trim(cAno) + trim(cCNPJ) + mod + zeroPad(serie, 3) + zeroPad(ini, 9) + zeroPad(fim, 9);
    velq::xml::DocPtr d;
    xmlNodePtr root = newRoot(d, "inutNFe", "4.00");
    xmlNodePtr inf = velq::nfe::node(root, "infInut");
    velq::xml::setAttr(inf, "Id", id);
    velq::nfe::put(inf, "tpAmb", trim(Ini_tpAmb));
    velq::nfe::put(inf, "xServ", "INUTILIZAR");
    velq::nfe::put(inf, "cUF", cUF);
    velq::nfe::put(inf, "ano", cAno);
    velq::nfe::put(inf, "CNPJ", cCNPJ);
    velq::nfe::put(inf, "mod", mod);
    velq::nfe::put(inf, "serie", cSerie);
    velq::nfe::put(inf, "nNFIni", cNumIni);
    velq::nfe::put(inf, "nNFFin", cNumFim);
    velq::nfe::put(inf, "xJust", cJustificativa);
    cXML = withTemplate(velq::xml::toString(root), "</inutNFe>", id);
    return signSendRead(*this, 3, 5);
}

// Asks for the present situation of one invoice. ProcessamentoLote relies on it for duplicates, so
// STATUS, DENEGADA, PROTOCOLO and DATAAUTO must keep the same meaning in both. Missing arguments
// are refused before Ide_nNfe or cXML is touched.
ZtNFe400::Result ZtNFe400::ConsultaNFe(const std::string& cAmbiente, const std::string& cChave) {
    Result r;
    r["STATUS"] = false;
    r["DENEGADA"] = false;
    for (const char* k : {"MSG", "PROTOCOLO", "RETORNO", "DATAAUTO"}) r[k] = std::string();
    r["ERROCON"] = false;
    if (trim(cChave).empty()) {
        r["MSG"] = "Favor informar a Chave";
        return r;
    }
    if (trim(cAmbiente).empty()) {
        r["MSG"] = "Favor informar o Ambiente";
        return r;
    }
    Ide_nNfe = trim(cChave);
    velq::xml::DocPtr d;
    // consSitNFe in the namespace its schema requires
    xmlNodePtr root = newRoot(d, "consSitNFe", "4.00");
    velq::nfe::put(root, "tpAmb", trim(cAmbiente));
    velq::nfe::put(root, "xServ", "CONSULTAR");
    velq::nfe::put(root, "chNFe", Ide_nNfe);
    cXML = velq::xml::toString(root);
    Result w = ComunicaWebService(2);
    const auto log = velq::nfe::engineFile(Ini_pastaXML + "\\Log_NFe.xml");
    if (!w["STATUS"].logical()) {
        r["ERROCON"] = w["ERROCON"];
        r["MSG"] = w["MSG"];
        // Nothing was received to log, so the connection flag and the message are written in its
        // place.
        velq::writeFileAtomic(log, w["ERROCON"].toString() + "\r\n" + w["MSG"].text(), false);
        return r;
    }
    std::string answer = w["XML"].text();
    r["XML"] = answer;
    velq::nfe::Answer a = velq::nfe::readAnswer(answer);
    // the situation is the root's status; the authorisation is in protNFe, the events (a
    // correction letter, the cancellation) in procEventoNFe apart
    xmlNodePtr ret = velq::nfe::nfeFirst(a.ret, "retConsSitNFe");
    std::string cStat = nfeText(ret, "cStat"), xMotivo = nfeText(ret, "xMotivo");
    // A situation needs both a code and a reason; with either one missing the answer is logged and
    // treated as unreadable.
    if (!a.error.empty() || cStat.empty() || xMotivo.empty()) {
        r["MSG"] = a.error.empty() ? std::string("Erro ao obter retorno do Web Service") : a.error;
        velq::writeFileAtomic(log, answer, false);
        return r;
    }
    r["RETORNO"] = cStat;
    r["MSG"] = cStat + " - " + velq::nfe::clip(xMotivo);
    const std::string key = Ide_nNfe;
    std::string answeredKey = nfeText(ret, "chNFe");
    auto m = velq::nfe::matchProtocol(ret, key, velq::nfe::signedDigest(*this, key));
    // Tested before the protocol: if the answer is about another key, nothing in it is taken over,
    // even where a protocol would fit.
    if (!answeredKey.empty() && answeredKey != key) {
        velq::nfe::ProtocolMatch other;
        other.otherKey = answeredKey;
        r["MSG"] = velq::nfe::otherInvoiceMessage(other, key);
    } else if (m.infProt) {
        std::string pStat = nfeText(m.infProt, "cStat");
        r["PROTOCOLO"] = nfeText(m.infProt, "nProt");
        r["DATAAUTO"] = nfeText(m.infProt, "dhRecbto");
        // Both levels must agree. A cancelled invoice still carries its authorisation protocol,
        // but the root status is then the cancellation's, so STATUS is false while PROTOCOLO and
        // DATAAUTO are filled in. For a denial either level is enough.
        r["STATUS"] = velq::nfe::isAuthorisation(cStat) && velq::nfe::isAuthorisation(pStat);
        r["DENEGADA"] = velq::nfe::isDenial(cStat) || velq::nfe::isDenial(pStat);
    } else if (m.any) {
        r["MSG"] = velq::nfe::otherInvoiceMessage(m, key);
    }
    // An authorised invoice leaves the log as it was; only the answers someone may have to look
    // into are kept.
    if (!r["STATUS"].logical()) velq::writeFileAtomic(log, answer, false);
    return r;
}

namespace {

// Where the content of an element lies in a text, found as a plain text search: after the opening
// tag (taken to end one character after the name) up to the first closing tag that follows.
bool tagSpan(const std::string& text, const std::string& tag, bool last, size_t& begin, size_t& end) {
    // In "<a><nNF>15</nNF></a>" the tag nNF is found at 3, begin is 3 + 4 + 1 = 8 and end is 10,
    // which leaves "15". Both are meaningful only when the result is true.
    const std::string open = "<" + tag, close = "</" + tag + ">";
    size_t p = last ? text.rfind(open) : text.find(open);
    if (p == std::string::npos) return false;
    begin = p + open.size() + 1;
    // Text that breaks off right after the tag name would put begin past the end.
    if (begin > text.size()) return false;
    end = text.find(close, begin);
    return end != std::string::npos;
}

}  // namespace

// Returns the raw text between the tags, so an entity such as &amp; stays encoded. An empty result
// doesn't tell a missing element from an empty one.
std::string ZtNFe400::PegaTag(const std::string& cTexto, const std::string& cTag, bool lUltima) {
    size_t b, e;
    return tagSpan(cTexto, cTag, lUltima, b, e) ? cTexto.substr(b, e - b) : std::string();
}

// Changes the first element of that name in cXML. When it isn't found, cXML stays as it is and no
// file is written, even if cArquivo is given.
void ZtNFe400::ReplaceDadosTag(const std::string& cTag, const std::string& cConteudo, bool lCData,
                               const std::string& cArquivo) {
    if (cXML.empty()) return;
    size_t b, e;
    if (!tagSpan(cXML, cTag, false, b, e)) return;
    // only the element asked for changes, not every place where the same text occurs
    cXML.replace(b, e - b, lCData ? "<![CDATA[" + cConteudo + "]]>" : cConteudo);
    if (!trim(cArquivo).empty()) velq::writeFileAtomic(velq::nfe::engineFile(cArquivo), cXML);
}

// Reads one element's text from a file into cValor. With lPrimeiro it is the first match in
// document order, otherwise the last. cValor keeps its former value when the file is missing,
// can't be read or has no such element, so the caller should set it beforehand.
void XML_GETNODE(const std::string& cArquivo, const std::string& cTag, std::string& cValor, bool lPrimeiro) {
    auto file = velq::nfe::engineFile(cArquivo);
    // With an error code, exists doesn't throw; a path that can't be examined is reported as not
    // found.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        velq::notifier().message("Arquivo XML não encontrado");
        return;
    }
    auto doc = velq::xml::parseFile(file);
    if (!doc) {
        velq::notifier().message("Erro ao ler o XML");
        return;
    }
    const std::string tag = trim(cTag);
    // A std::function, because the lambda has to call itself by name. True means stop, and it is
    // passed up through all levels of the recursion.
    std::function<bool(xmlNodePtr)> walk = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (trim(reinterpret_cast<const char*>(n->name)) == tag) {
                // Without lPrimeiro the walk goes on, into this element's children too, and each
                // later match overwrites the value.
                cValor = velq::xml::content(n);
                if (lPrimeiro) return true;
            }
            if (walk(n->children)) return true;
        }
        return false;
    };
    walk(xmlDocGetRootElement(doc.get()));
}
