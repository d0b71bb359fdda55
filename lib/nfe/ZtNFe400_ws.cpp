// The state web services: endpoints, SOAP 1.2 envelopes, schema check of the request and the
// HTTPS exchange with the issuer's certificate.
#include <array>
#include <map>

#include <libxml/parser.h>

#include "nfe/nfe_doc.h"
#include "nfe/nfe_ws.h"
#include "platform/home.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "platform/xml.h"

using velq::utf8::trim;

namespace {

// Takes a request from cXML to a state web service and brings the answer back as a Result.
// ComunicaWebService wraps or builds the message, has ValidaXML check it against the service's
// schema, puts it in a SOAP envelope, checks the certificate, gets the address from LinkWebService
// and posts it. Problems found before the post return with ERROCON false; failures of the exchange
// set it to true. cXML is shared state: services 1 and 4 overwrite it with the full request
// message.
const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// One row of kServices, found at the service number minus one. ns and action are both appended to
// kWsdl, for the XML namespace and the SOAPAction header; xsd is a file name inside
// Ini_cPastaSchemas; versao goes into the envelope header. Services 6 and 7 share ns and action
// and differ in the schema.
struct Service {
    const char* ns;
    const char* action;
    const char* xsd;
    const char* versao;
};

// services 1 to 7
const std::array<Service, 7> kServices = {{
    {"NFeAutorizacao4", "NFeAutorizacao4/nfeAutorizacaoLote", "enviNFe_v4.00.xsd", "4.00"},
    {"NFeConsultaProtocolo4", "NFeConsultaProtocolo4/nfeConsultaNF", "consSitNFe_v4.00.xsd", "4.00"},
    {"NFeRetAutorizacao4", "NFeRetAutorizacao4/nfeRetAutorizacaoLote", "consReciNFe_v4.00.xsd", "4.00"},
    {"NFeStatusServico4", "NFeStatusServico4/nfeStatusServicoNF", "consStatServ_v4.00.xsd", "4.00"},
    {"NFeInutilizacao4", "NFeInutilizacao4/nfeInutilizacaoNF", "inutNFe_v4.00.xsd", "4.00"},
    {"NFeRecepcaoEvento4", "NFeRecepcaoEvento4/nfeRecepcaoEvento", "envEventoCancNFe_v1.00.xsd", "1.00"},
    {"NFeRecepcaoEvento4", "NFeRecepcaoEvento4/nfeRecepcaoEvento", "envCCe_v1.00.xsd", "1.00"},
}};

// Paths of services 1 to 6 (6 also serves 7), by authority.
using Paths = std::array<const char*, 6>;
// The tables are built once and live until the program ends, so the returned reference stays
// valid. LinkWebService looks authorities up with at(), which throws for an unknown name: a new
// authority there needs its entry here.
const std::map<std::string, Paths>& paths() {
    static const Paths svan = {"/NFeAutorizacao4/NFeAutorizacao4.asmx", "/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx",
                               "/NFeRetAutorizacao4/NFeRetAutorizacao4.asmx", "/NFeStatusServico4/NFeStatusServico4.asmx",
                               "/NFeInutilizacao4/NFeInutilizacao4.asmx", "/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"};
    static const Paths svrs = {"/ws/NfeAutorizacao/NFeAutorizacao4.asmx", "/ws/NfeConsulta/NfeConsulta4.asmx",
                               "/ws/NfeRetAutorizacao/NFeRetAutorizacao4.asmx", "/ws/NfeStatusServico/NfeStatusServico4.asmx",
                               "/ws/nfeinutilizacao/nfeinutilizacao4.asmx", "/ws/recepcaoevento/recepcaoevento4.asmx"};
    // SVCAN uses the SVAN paths and RS the SVRS paths; within each pair only the host differs.
    static const std::map<std::string, Paths> m = {
        {"SVAN", svan},
        {"SVCAN", svan},
        {"BA",
         {"/webservices/NFeAutorizacao4/NFeAutorizacao4.asmx", "/webservices/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx",
          // the authority's own receipt-query service
          "/webservices/NFeRetAutorizacao4/NFeRetAutorizacao4.asmx", "/webservices/NFeStatusServico4/NFeStatusServico4.asmx",
          "/webservices/NFeInutilizacao4/NFeInutilizacao4.asmx", "/webservices/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"}},
        {"MG",
         {"/nfe2/services/NFeAutorizacao4", "/nfe2/services/NFeConsultaProtocolo4", "/nfe2/services/NFeRetAutorizacao4",
          "/nfe2/services/NFeStatusServico4", "/nfe2/services/NFeInutilizacao4", "/nfe2/services/NFeRecepcaoEvento4"}},
        {"SVRS", svrs},
        {"RS", svrs},
        {"SP",
         {"/ws/nfeautorizacao4.asmx", "/ws/nfeconsultaprotocolo4.asmx", "/ws/nferetautorizacao4.asmx",
          "/ws/nfestatusservico4.asmx", "/ws/nfeinutilizacao4.asmx", "/ws/nferecepcaoevento4.asmx"}},
        {"PR",
         {"/nfe/NFeAutorizacao4?wsdl", "/nfe/NFeConsultaProtocolo4?wsdl", "/nfe/NFeRetAutorizacao4?wsdl",
          "/nfe/NFeStatusServico4?wsdl", "/nfe/NFeInutilizacao4?wsdl", "/nfe/NFeRecepcaoEvento4?wsdl"}},
    };
    return m;
}

// The host of an authority and environment: the setting "nfe/host/<authority>/<1|2>", else the
// authority's published host.
std::string host(const std::string& authority, bool production) {
    // The first host of each pair is production, the second homologation. An authority added to
    // paths() also needs an entry here, unless its host comes from the settings.
    static const std::map<std::string, std::pair<const char*, const char*>> defaults = {
        {"SVAN", {"www.sefazvirtual.fazenda.gov.br", "hom.sefazvirtual.fazenda.gov.br"}},
        {"SVCAN", {"www.svc.fazenda.gov.br", "hom.svc.fazenda.gov.br"}},
        {"BA", {"nfe.sefaz.ba.gov.br", "hnfe.sefaz.ba.gov.br"}},
        {"MG", {"nfe.fazenda.mg.gov.br", "hnfe.fazenda.mg.gov.br"}},
        {"SVRS", {"nfe.svrs.rs.gov.br", "nfe-homologacao.svrs.rs.gov.br"}},
        {"RS", {"nfe.sefazrs.rs.gov.br", "nfe-homologacao.sefazrs.rs.gov.br"}},
        {"SP", {"nfe.fazenda.sp.gov.br", "homologacao.nfe.fazenda.sp.gov.br"}},
        {"PR", {"nfe.sefa.pr.gov.br", "homologacao.nfe.sefa.pr.gov.br"}},
    };
    auto it = defaults.find(authority);
    // An unknown authority has an empty fallback; if the setting is empty too, LinkWebService
    // returns an empty address.
    std::string fallback = it == defaults.end() ? "" : (production ? it->second.first : it->second.second);
    return velq::InstallSettings::get("nfe/host/" + authority + "/" + (production ? "1" : "2"), fallback);
}

// "nfe/endpoint_override" ("https://127.0.0.1:8443"): replaces scheme, host and port; the path stays.
std::string applyOverride(const std::string& url) {
    std::string base = trim(velq::InstallSettings::get("nfe/endpoint_override"));
    // A blank setting leaves the address untouched. Otherwise the trailing slashes of the setting
    // are dropped, since the path that is appended begins with its own.
    if (base.empty()) return url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    size_t scheme = url.find("://");
    // The search starts after the "://", so the slash it finds is the one that opens the path: in
    // an https address the separator is at 5 and the search starts at 8. A query such as "?wsdl"
    // is part of what is kept.
    size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    return base + (path == std::string::npos ? std::string() : url.substr(path));
}

// All four entries exist from the start, so the caller can read them whichever way
// ComunicaWebService returns. ERROCON marks a failed exchange; SEMRESPOSTA marks a request that
// may have arrived although no answer came back.
ZtNFe400::Result base() {
    ZtNFe400::Result r;
    r["STATUS"] = false;
    r["MSG"] = std::string();
    r["ERROCON"] = false;
    r["SEMRESPOSTA"] = false;
    return r;
}

// Joins the parts with CR LF and puts indent before each line after the head. The callers here
// pass 0 for position and code, as they take only a line and a reason from the parser.
std::string errorLines(const std::string& head, int line, int pos, const std::string& reason, int code,
                       const std::string& codeLabel, const std::string& indent) {
    return head + "\r\n" + indent + "Linha: " + std::to_string(line) + "\r\n" + indent + "Caractere na linha: " +
           std::to_string(pos) + "\r\n" + indent + "Causa do erro: " + reason + "\r\n" + indent + codeLabel + ": " +
           std::to_string(code);
}

// A SOAP fault's code and reason (SOAP 1.2 Code/Value and Reason/Text, or 1.1 faultcode/faultstring).
bool soapFault(const std::string& answer, std::string& code, std::string& reason) {
    std::string refused;
    auto doc = velq::nfe::parseAnswer(answer, refused);
    // A body that does not parse is not treated as a fault: code and reason stay untouched and the
    // caller reports the HTTP status alone.
    if (!doc) return false;
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlNodePtr f = velq::nfe::firstByName(root, "Fault");
    if (!f) return false;
    // A Code element marks the SOAP 1.2 form; without it the 1.1 names are read.
    if (xmlNodePtr c = velq::nfe::firstByName(f, "Code")) {
        code = trim(velq::nfe::textOf(velq::nfe::firstByName(c, "Value")));
        reason = trim(velq::nfe::textOf(velq::nfe::firstByName(velq::nfe::firstByName(f, "Reason"), "Text")));
    } else {
        code = trim(velq::nfe::textOf(velq::nfe::firstByName(f, "faultcode")));
        reason = trim(velq::nfe::textOf(velq::nfe::firstByName(f, "faultstring")));
    }
    return true;
}

}  // namespace

// Picks the authority from the state code, then joins host and path. Empty text means no address:
// a service outside 1 to 7, a state not listed, or no host. For state 35 in production, service 7
// takes path index min(7, 6) - 1 = 5, the SP event service.
std::string ZtNFe400::LinkWebService(int nServico) {
    if (nServico < 1 || nServico > 7) return {};
    const std::string uf = trim(Ini_cUFWS);
    // Only "1" selects production; any other value, blank included, goes to homologation.
    const bool production = trim(Ini_tpAmb) == "1";
    const bool event = nServico >= 6;
    std::string authority;
    bool hostProduction = production;
    if (uf == "15") authority = "SVAN";
    else if (uf == "29") authority = "BA";
    else if (uf == "31") {
        authority = "MG";
        // Contingency changes the authority for states 31 and 42 only; for the others the flag has
        // no effect here.
        if (lContingencia) {
            // events in homologation go to the SVRS event service, in homologation too
            authority = event && !production ? "SVRS" : "SVCAN";
        }
    } else if (uf == "33") authority = "SVRS";
    else if (uf == "35") authority = "SP";
    else if (uf == "41") authority = "PR";
    else if (uf == "42") authority = lContingencia ? "SVCAN" : "SVRS";
    else if (uf == "43") authority = "RS";
    else return {};
    const Paths& p = paths().at(authority);
    std::string h = host(authority, hostProduction);
    if (h.empty()) return {};
    return applyOverride("https://" + h + p[static_cast<size_t>(std::min(nServico, 6) - 1)]);
}

// Checks cXML against a schema from Ini_cPastaSchemas. STATUS is true only when the schema accepts
// it. nResult, CAMPO and VALOR are set only when the schema itself refuses the document, not when
// the document or the schema fails to load.
ZtNFe400::Result ZtNFe400::ValidaXML(const std::string& cArquivoXSD) {
    Result r;
    r["STATUS"] = false;
    r["MSG"] = std::string();
    if (cXML.empty()) r["MSG"] = "Arquivo XML assinado não informado.";
    if (trim(cArquivoXSD).empty()) {
        r["MSG"] = "Arquivo XSD não informado.";
        return r;
    }
    auto schemaPath = velq::nfe::engineFile(Ini_cPastaSchemas + "\\" + trim(cArquivoXSD));
    std::string perr;
    int line = 0;
    // the document just signed is checked as its tree; any other text is parsed
    const bool signedTree = signed_ && signed_->doc && signed_->text == cXML;
    // parsed owns the new tree and has to outlive doc, which is a plain pointer into it or into
    // signed_. Comparing whole texts means that any edit after signing leads to a fresh parse; the
    // enviNFe wrapper of service 1 is one such edit.
    velq::xml::DocPtr parsed = signedTree ? nullptr : velq::xml::parse(cXML, &perr, &line);
    xmlDocPtr doc = signedTree ? signed_->doc.get() : parsed.get();
    if (!doc) {
        r["MSG"] = errorLines("Não foi possível carregar o documento pois ele não corresponde ao seu Schema", line, 0, perr,
                              0, "Code", "");
        return r;
    }
    std::error_code ec;
    // The error_code form does not throw: a folder that cannot be read is reported as a schema not
    // found.
    if (!std::filesystem::exists(schemaPath, ec)) {
        r["MSG"] = "Arquivo do schema não encontrado: \r\n" + schemaPath.string();
        return r;
    }
    std::string serr;
    auto validator = velq::xml::SchemaValidator::forFile(schemaPath, &serr);
    if (!validator) {
        r["MSG"] = "Falha \r\nError: " + serr + ";\r\nSubC: ;\r\nOSCode: ;\r\nSubSystem: ;\r\nMensagem: " + serr;
        return r;
    }
    auto v = validator->validate(doc);
    if (!v.ok) {
        // A refusal with code 0 is stored as 1, so nResult is never zero for a document the schema
        // refused.
        r["nResult"] = v.code ? v.code : 1;
        // what is wrong in Portuguese first, then the validator's own text
        r["MSG"] = velq::xml::validationHint(v) + "\r\n" + v.message;
        // the element at fault, for a message naming the field in the user's words
        r["CAMPO"] = v.path;
        r["VALOR"] = v.value;
        return r;
    }
    r["STATUS"] = true;
    r["MSG"] = std::string();
    r["XML"] = cXML;
    return r;
}

// Runs one exchange, with each step returning at the first problem. Apart from the status query,
// which builds its own message, cXML must hold the message on entry. For service 1 that is the
// bare signed NF-e, because the lot wrapper is put around whatever is there.
ZtNFe400::Result ZtNFe400::ComunicaWebService(int nServico) {
    Result r = base();
    if (nServico < 1 || nServico > 7) {
        r["MSG"] = "Webservice não Informado";
        return r;
    }
    if (nServico != 4 && cXML.empty()) {
        r["MSG"] = "Favor informar o arquivo de XML.";
        return r;
    }
    // The range check above is what keeps this index inside the table.
    const Service& svc = kServices[static_cast<size_t>(nServico - 1)];
    const std::string nfeNs = velq::nfe::kNamespace;
    if (nServico == 1) {
        // the signed NF-e goes in exactly as signed
        cXML = "<enviNFe xmlns=\"" + nfeNs + "\" versao=\"4.00\"><idLote>" + velq::nfe::escapeText(trim(id_Lote)) +
               "</idLote><indSinc>0</indSinc>" + cXML + "</enviNFe>";
    } else if (nServico == 4) {
        // d owns the document, and setting the root element hands the nodes to it, so the whole
        // tree is freed at the end of this block. Only the text in cXML remains.
        velq::xml::DocPtr d(xmlNewDoc(BAD_CAST "1.0"));
        xmlNodePtr root = xmlNewDocNode(d.get(), nullptr, BAD_CAST "consStatServ", nullptr);
        xmlDocSetRootElement(d.get(), root);
        // A null prefix declares the NF-e namespace as the default one on the root, so the message
        // carries no prefixes.
        xmlSetNs(root, xmlNewNs(root, BAD_CAST nfeNs.c_str(), nullptr));
        velq::xml::setAttr(root, "versao", "4.00");
        velq::nfe::put(root, "tpAmb", trim(Ini_tpAmb));
        velq::nfe::put(root, "cUF", trim(Ini_cUFWS));
        velq::nfe::put(root, "xServ", "STATUS");
        cXML = velq::xml::toString(root);
    }

    Result v = ValidaXML(svc.xsd);
    if (!v["STATUS"].logical()) {
        velq::writeFileAtomic(velq::nfe::engineFile(Ini_pastaXML + "\\Log_NFe.txt"), v["MSG"].text(), false);
        r["MSG"] = "Validação do xml de envio. Mensagem:\r\n" + v["MSG"].text();
        // CAMPO and VALOR are passed on so that the caller can name the field the schema refused.
        r["CAMPO"] = v["CAMPO"];
        r["VALOR"] = v["VALOR"];
        return r;
    }

    // Events go out as version 1.00 and the other services as 4.00; the value stays in
    // cVersaoDados after the call.
    cVersaoDados = svc.versao;
    const std::string ns = kWsdl + svc.ns;
    // The envelope is joined as text, not built as a tree, so the signed part goes in character
    // for character; writing it out again could alter what the signature covers. cXML goes in
    // unescaped, so it must be well-formed and bring no XML declaration of its own, as the
    // envelope already opens with one.
    std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<soap12:Header><nfeCabecMsg xmlns=\"" + ns + "\"><cUF>" + velq::nfe::escapeText(trim(Ini_cUFWS)) +
        "</cUF><versaoDados>" + cVersaoDados + "</versaoDados></nfeCabecMsg></soap12:Header>"
        "<soap12:Body><nfeDadosMsg xmlns=\"" + ns + "\">" + cXML + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";

    // the certificate is checked before anything is sent: an expired one is named as such
    std::string certMsg;
    auto cert = velq::nfe::usableCertificate(cSerialCert, certMsg);
    // Two things are required: a usable certificate and a name that can be read from its subject.
    // If only the name is missing, certMsg may be empty and the general text is used.
    if (!cert || PegaCNCertificado().empty()) {
        r["MSG"] = certMsg.empty() ? std::string("Não foi possível carregar as informações do certificado.") : certMsg;
        return r;
    }
    std::string url = LinkWebService(nServico);
    if (url.empty()) {
        r["MSG"] = "Webservice não Informado";
        return r;
    }

    std::string perr;
    int line = 0;
    // The tree is discarded at once: this parse only proves that the joined text is well-formed,
    // and the text itself is what gets sent. On failure the envelope is written to the log file
    // for inspection.
    if (!velq::xml::parse(envelope, &perr, &line)) {
        velq::writeFileAtomic(velq::nfe::engineFile(Ini_pastaXML + "\\Log_NFe_Consuta_Status.xml"), envelope, false);
        r["MSG"] = errorLines("Não foi possível carregar o documento pois ele não corresponde ao seu Schema", line, 0, perr,
                              0, "Code", " ");
        return r;
    }

    velq::HttpRequest req;
    req.url = url;
    req.body = envelope;
    req.clientCert = cert;
    // The limit is set in KB and used in bytes, so 2048 becomes 2097152. The cast comes before the
    // multiplication so that the product is computed as size_t.
    req.maxBody = static_cast<size_t>(velq::httpMaxAnswerKb()) * 1024;
    // State 31 is sent the SOAP 1.2 media type and the others text/xml, although the envelope is
    // SOAP 1.2 for all of them.
    req.headers = {{"SOAPAction", kWsdl + svc.action},
                   {"Content-Type", trim(Ini_cUFWS) == "31" ? "application/soap+xml;charset=utf-8" : "text/xml;charset=utf-8"}};
    // Content-Length is set by the client from the bytes sent
    velq::HttpResponse resp = velq::httpPost(req);
    // An answer over the size limit is also handled here, with its own message.
    if (!resp.sent) {
        // what to check in the user's words, then the library's own text
        r["MSG"] = resp.tooLarge ? velq::nfe::answerTooLargeMessage()
                                 : "Não foi possível estabelecer comunicação com o webservice.\r\n" +
                                       velq::httpFailureHint(resp) + "\r\n" + velq::nfe::clip(resp.error);
        r["ERROCON"] = true;
        // a connection was opened: the request may have reached the authority unanswered
        r["SEMRESPOSTA"] = !resp.notConnected;
        return r;
    }
    // The message starts with the HTTP status and its text, and a SOAP fault in the body adds its
    // code and reason. SEMRESPOSTA stays false because an answer did arrive. The texts from the
    // server are clipped to keep the message short.
    if (resp.status != 200) {
        std::string msg = std::to_string(resp.status) + " - " + velq::nfe::clip(trim(resp.statusText), 100);
        std::string code, reason;
        if (soapFault(resp.body, code, reason)) msg += " - " + velq::nfe::clip(code, 100) + "-" + velq::nfe::clip(reason);
        r["MSG"] = msg;
        r["ERROCON"] = true;
        return r;
    }
    // a page that is no answer (a proxy's, a truncated one) says so, with the parser's reason
    if (velq::nfe::Answer a = velq::nfe::readAnswer(resp.body); !a.error.empty()) {
        // Reached with HTTP 200 and a body that could not be read as an answer; the status is
        // added to show that the transport itself worked.
        r["MSG"] = a.error + " (HTTP " + std::to_string(resp.status) + ")";
        r["ERROCON"] = true;
        return r;
    }
    // STATUS true says that a readable answer arrived, not that the authority accepted the
    // document; the caller finds that out from the body in XML.
    r["STATUS"] = true;
    r["MSG"] = "Comunicação com o webservice finalizada com sucesso.";
    r["XML"] = resp.body;
    r["ERROCON"] = false;
    // the answers of the events are kept by CancelaNFe and EnviaCCe, once the event is registered
    return r;
}
