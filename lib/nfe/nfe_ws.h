#pragma once
// What the signing, web-service and answer operations of ZtNFe400 share.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "nfe/ZtNFe400.h"
#include "platform/certstore.h"
#include "platform/xml.h"

struct ZtCertificado {
    std::shared_ptr<velq::Certificate> cert;
};

namespace velq::nfe {

// The signature template of a document, referring to the Id given.
std::string signatureTemplate(const std::string& id);
// A file of the engine from its members' text ("\" or "/" between the parts).
std::filesystem::path engineFile(const std::string& text);
// Whether a text is an access key (44 digits), fit to go into a file name.
bool isAccessKey(const std::string& key);
// Escapes a text for an element's content.
std::string escapeText(const std::string& text);

// Elements of a parsed answer by local name, in document order.
xmlNodePtr firstByName(xmlNodePtr node, const std::string& name);
xmlNodePtr lastByName(xmlNodePtr node, const std::string& name);
std::string textOf(xmlNodePtr node);

// ---- the answers of the tax authority (ZtNFe400_answer.cpp) ----

// Elements in the NF-e namespace only: a child, the first descendant in document order (the node
// itself included), every descendant, and the trimmed text of a child.
xmlNodePtr nfeChild(xmlNodePtr parent, const char* name);
xmlNodePtr nfeFirst(xmlNodePtr node, const char* name);
std::vector<xmlNodePtr> nfeAll(xmlNodePtr node, const char* name);
std::string nfeText(xmlNodePtr parent, const char* name);

// An answer parsed as received. `ret` is its first element in the NF-e namespace, inside a SOAP
// envelope or not; an answer that a service carries as text inside an element of its own is
// parsed from that text (once). `error` says why the text is no answer: it does not parse, it is
// empty, it declares a DTD (entities are never read), it passes the answer limit.
struct Answer {
    velq::xml::DocPtr doc, inner;
    xmlNodePtr root = nullptr;   // root element as received
    xmlNodePtr ret = nullptr;    // null when no NF-e element
    std::string error;           // "Retorno inválido do Web Service: ..." or the limit's message
};
Answer readAnswer(const std::string& text);
// One text of an answer or a fault parsed as readAnswer parses it; null with the reason in error.
velq::xml::DocPtr parseAnswer(const std::string& text, std::string& error);

// The message of an answer larger than the limit of the settings.
std::string answerTooLargeMessage();
// A text of an answer made fit for a message: at most `max` characters (code points).
std::string clip(const std::string& text, size_t max = 500);

// Outcomes by status code.
bool isAuthorisation(const std::string& cStat);    // 100, 150 (outside the period)
bool isDenial(const std::string& cStat);           // 110, 301, 302: the number is used
bool isRegisteredEvent(const std::string& cStat);  // 135, 136, 155 (cancellation outside the period)

// The DigestValue of the signed NF-e of that key in the engine's signed folder; empty when none.
std::string signedDigest(const ZtNFe400& n, const std::string& key);
// The DigestValue of a signed document's text; empty when none.
std::string digestValue(const std::string& signedXml);

// The protNFe of an answer for one invoice: the one whose infProt/chNFe is the key and, when it
// carries digVal and the signed document is at hand, whose digVal is the document's DigestValue.
struct ProtocolMatch {
    xmlNodePtr protNFe = nullptr;   // null when none matched
    xmlNodePtr infProt = nullptr;
    bool any = false;               // the answer carries some protNFe
    std::string otherKey;           // the key of the first one that did not match
};
ProtocolMatch matchProtocol(xmlNodePtr ret, const std::string& key, const std::string& digest);
// "Protocolo de outra nota fiscal no retorno (chave …)."
std::string otherInvoiceMessage(const ProtocolMatch& m, const std::string& key);

// ---- certificates and documents (ZtNFe400_check.cpp) ----

// The signing certificate of a serial, checked for use now; null with the reason in msg:
// not found, wrong password, expired or not yet valid.
std::shared_ptr<velq::Certificate> usableCertificate(const std::string& serial, std::string& msg);
// The validity of a certificate now: empty when valid, else "Certificado digital vencido em
// dd/mm/aaaa." or "Certificado digital válido somente a partir de dd/mm/aaaa."; a limit of today
// gives its hour too ("dd/mm/aaaa às hh:mm:ss").
std::string validityProblem(const velq::Certificate& cert);

// Why a cNF cannot go into the access key of the invoice numbered nNF: it is not eight digits, it
// is the number itself, or it is a sequence the authority refuses (one digit eight times, or digits
// rising or falling by one: "00000000", "12345678", "90123456", "87654321"). Empty when it can.
std::string cnfProblem(const std::string& cnf, const std::string& nNF);
// Whether a 44-digit access key's check digit is right.
bool keyDigitOk(const std::string& key);
// Checks an NF-e before it is signed: the access key of its Id (check digit, agreement with ide
// and the issuer's CNPJ, a cNF the authority takes) and the totals of ICMSTot against the sums of the items, to the cent.
// Empty when sound, else the first difference.
std::string checkInvoice(const std::string& xml);
std::string checkInvoice(xmlDocPtr doc);   // the same for a parsed document

}  // namespace velq::nfe
