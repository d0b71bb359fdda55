// Signing of the documents the engine sends and access to the signing certificate.
#include <algorithm>
#include <cctype>

#include "nfe/nfe_doc.h"
#include "nfe/nfe_ws.h"
#include "platform/file_writer.h"
#include "platform/home.h"
#include "platform/utf8.h"
#include "platform/xmlsign.h"

namespace velq::nfe {

// Builds the signature skeleton, puts it at the end of the invoice text, signs the document and
// writes the result to disk, and looks up the signing certificate by serial number. For an
// invoice, Registro_Assinatura has to run before Assina_XML, because signing fills in a template
// already present in cXML. Assina_XML checks the document, signs its parsed tree and, on success,
// replaces cXML with the signed text and keeps text and tree together in signed_. ValidaXML later
// compares the two texts to decide whether that tree can be reused. Failures come back as a Result
// with STATUS false and MSG filled.
std::string signatureTemplate(const std::string& id) {
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<Reference URI=\"#" + escapeText(id) + "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue></DigestValue>"
           "</Reference></SignedInfo><SignatureValue></SignatureValue>"
           "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>";
}

// Paths are put together with backslashes by the callers; they become forward slashes here so that
// they also split into folders on POSIX. Normalizing is purely textual and does not touch the
// disk: "xml\sub\..\a.xml" gives "xml/a.xml".
std::filesystem::path engineFile(const std::string& text) {
    std::string t = text;
    std::replace(t.begin(), t.end(), '\\', '/');
    return std::filesystem::path(t).lexically_normal();
}

// Tests the form only, exactly 44 digits; the check digit is left to keyDigitOk. The lambda takes
// unsigned char because isdigit is undefined for negative char values, which UTF-8 bytes can be.
bool isAccessKey(const std::string& key) {
    return key.size() == 44 && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The source is read once, so the ampersands brought in by the replacements are not escaped again.
// Text that is already escaped would be escaped twice, so pass raw text. The apostrophe is left as
// it is, which limits use in attributes to those in double quotes.
std::string escapeText(const std::string& text) {
    std::string r;
    for (char c : text) {
        switch (c) {
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '&': r += "&amp;"; break;
            case '"': r += "&quot;"; break;
            default: r += c;
        }
    }
    return r;
}

}  // namespace velq::nfe

namespace {

ZtNFe400::Result fail(const std::string& msg) {
    ZtNFe400::Result r;
    r["STATUS"] = false;
    r["MSG"] = msg;
    return r;
}

// Each turn of the loop takes one dash and the digits after it. "-1-100-120" gives three parts and
// passes; "-1-100" stops at two, "-1--120" has a dash without digits, and empty text has no parts,
// so all three fail. With only dashes and digits let through, the text cannot add a folder to the
// file name built from it.
bool isVoidingRange(const std::string& s) {
    // "-" series "-" first "-" last, digits only
    int parts = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '-') return false;
        size_t j = i + 1;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j == i + 1) return false;
        ++parts;
        i = j;
    }
    return parts == 3;
}

}  // namespace

// Each closing tag is taken out before the signature is appended, so the signature ends up inside
// the root element, as its last child, followed by a single closing tag. The reference is "NFe"
// plus the trimmed key, and the signed element must carry that same Id or the reference points at
// nothing.
void ZtNFe400::Registro_Assinatura() {
    const std::string close = "</NFe>";
    for (size_t p; (p = cXML.find(close)) != std::string::npos;) cXML.erase(p, close.size());
    cXML += velq::nfe::signatureTemplate("NFe" + velq::utf8::trim(Ide_nNfe)) + close;
}

// nTipo selects the checks and the file name: 1 invoice, 2 cancellation, 3 voiding of a range, 4
// correction letter. cXML is replaced only after all checks have passed, so a refusal leaves the
// unsigned text in place.
ZtNFe400::Result ZtNFe400::Assina_XML(int nTipo) {
    if (cXML.empty()) return fail("Arquivo XML Inválido.");
    const std::string unsignedXml = cXML;
    // The tree of an earlier signing is dropped first, so a failure further down cannot leave it
    // behind as if it belonged to this document.
    signed_.reset();
    std::string certMsg;
    auto cert = velq::nfe::usableCertificate(cSerialCert, certMsg);

    // the document is parsed once: checked, signed in place, and kept for the schema check
    velq::XmlSignResult s;
    velq::xml::DocPtr doc = velq::parseForSigning(unsignedXml, &s);
    if (doc && cert) {
        // what the authority would refuse is refused before it is signed
        std::string key = velq::utf8::trim(Ide_nNfe);
        std::string bad = nTipo == 1 ? velq::nfe::checkInvoice(doc.get()) : std::string();
        // A key that is not 44 digits gets past this test and is refused later, by the check on
        // the file name.
        if (bad.empty() && (nTipo == 2 || nTipo == 4) && velq::nfe::isAccessKey(key) && !velq::nfe::keyDigitOk(key))
            bad = "Dígito verificador da chave de acesso inválido: " + key + ".";
        if (!bad.empty()) return fail(bad);
        s = velq::signEnveloped(doc.get(), *cert);
    } else if (doc) {
        // without a certificate the document and its template are still checked first
        s = velq::signEnveloped(doc.get(), velq::Certificate(nullptr, nullptr, nullptr, {}));
        // Parse and template errors fall through to the messages below, so they are reported ahead
        // of the missing certificate.
        if (!s.parseError && !s.noTemplate)
            return fail(certMsg.empty() ? std::string("Certificado nao encontrado, Favor revisar a instalacao do Certificado")
                                        : certMsg);
    }
    if (!s.ok) {
        if (s.parseError)
            return fail("Assinar: Nao foi possível carregar o documento pois ele nao corresponde ao seu Schema\r\nLinha: " +
                        std::to_string(s.line) + "\r\nCaractere na linha: " + std::to_string(s.column) +
                        "\r\nCausa do erro: " + s.reason + "\r\nCódigo: " + std::to_string(s.code));
        if (s.noTemplate) return fail("E preciso carregar o template antes de assinar.");
        // cert can be dereferenced here: with a parsed document and no certificate, the branch
        // above has either returned or left one of the two flags that are handled just before
        // this.
        if (!cert->hasPrivateKey()) return fail("Erro ao criar a chave do CSP.");
        return fail("Assinatura Falhou.");
    }
    oCert = std::make_shared<ZtCertificado>();
    oCert->cert = cert;

    std::string key = velq::utf8::trim(Ide_nNfe);
    std::string name;
    switch (nTipo) {
        case 1: name = key; break;
        case 2: name = "NFe_Canc" + key; break;
        case 3: name = "NFe_Inut" + key; break;
        case 4: name = "NFe_CCe" + key; break;
        default: return fail("Tipo de documento inválido para assinatura.");
    }
    // what goes into a file name must be a key (or, for the voiding, its range of digits)
    if (nTipo == 3 ? !isVoidingRange(key) : !velq::nfe::isAccessKey(key))
        return fail("Chave inválida para o nome do arquivo: " + key);

    cXML = s.xml;   // stored exactly as signed
    // The text is stored beside the tree so that a later change to cXML can be noticed by
    // comparing them. The tree moves into signed_, and doc is empty from here on.
    signed_ = std::make_unique<Signed>(Signed{std::move(doc), cXML});
    Result r;
    r["STATUS"] = true;
    r["XML"] = unsignedXml;
    r["MSG"] = "XML assinado com sucesso em " + unsignedXml;
    r["XMLAssinado"] = cXML;
    auto file = velq::nfe::engineFile(Ini_pastaXML + Ini_pastaAssinado + "\\" + name + ".xml");
    std::string cause;
    // When the write fails, only STATUS and MSG change: cXML, signed_ and XMLAssinado still hold
    // the signed document.
    if (!velq::writeFileAtomic(file, cXML, true, -1, &cause)) {
        r["STATUS"] = false;
        r["MSG"] = velq::fileFailureMessage(file, cause);
    }
    return r;
}

// Returns null for a blank serial number or one the store does not have, so the caller has to test
// the pointer.
std::shared_ptr<ZtCertificado> ZtNFe400::PegaObjetoCertificado() {
    if (velq::utf8::trim(cSerialCert).empty()) return nullptr;
    auto c = velq::CertStore::findBySerial(cSerialCert);
    if (!c) return nullptr;
    auto h = std::make_shared<ZtCertificado>();
    h->cert = std::move(c);
    return h;
}

// Empty text means that no name was found, and ComunicaWebService then refuses to send. "C=BR,
// CN=LOJA:123, OU=X" gives "LOJA:123": "CN=" is at 6, so the name starts at 9 and ends before the
// next comma.
std::string ZtNFe400::PegaCNCertificado() {
    if (velq::utf8::trim(cSerialCert).empty()) return {};
    std::string subject;
    bool found = false;
    for (auto& c : velq::CertStore::list())
        if (velq::sameSerial(c->serialNumber(), cSerialCert)) {
            subject = c->subjectName();   // the last match wins
            found = true;
        }
    if (!found) return {};
    // the text after the first "CN=" up to the next comma; without "CN=", from the third character
    size_t p = subject.find("CN=");
    // Without "CN=" the first two characters are skipped, so "C=BR" gives "BR". The test that
    // follows keeps substr from throwing on a subject too short for that.
    size_t start = p == std::string::npos ? 2 : p + 3;
    if (start >= subject.size()) return {};
    size_t end = subject.find(',', start);
    return subject.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
