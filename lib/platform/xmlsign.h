#pragma once
// XML-DSig enveloped signatures with xmlsec1 + OpenSSL.
//
// The document carries its own template (a ds:Signature whose Reference URI is "#" + the Id of the
// signed element); signing fills DigestValue, SignatureValue and X509Certificate. X509Data gets
// the signer's certificate alone, whatever chain its file carried. The Id of the signed element is
// registered as an ID so that the reference resolves. The text comes back without an XML
// declaration, exactly as signed: nothing may touch it afterwards.
#include <string>

#include "platform/certstore.h"
#include "platform/xml.h"

namespace velq {

struct XmlSignResult {
    bool ok = false;
    std::string xml;     // the signed document
    std::string error;   // what failed
    // the document did not parse: line, column, reason, code
    int line = 0, column = 0, code = 0;
    std::string reason;
    bool parseError = false;   // the text is not XML (line, column, reason, code)
    bool noTemplate = false;   // no ds:Signature to fill
};

// Signs the first ds:Signature template of the document with the certificate's key.
XmlSignResult signEnveloped(const std::string& xml, const Certificate& cert);
// The same for a document already parsed by parseForSigning, which is signed in place: afterwards
// it holds exactly what the signed text says, so a caller that checks or validates it need not
// parse the text again.
XmlSignResult signEnveloped(xmlDocPtr doc, const Certificate& cert);
// Parses a document to be signed as outside text (no network, no entities); null when it does not
// parse, with line, column, reason and code in *r.
xml::DocPtr parseForSigning(const std::string& xml, XmlSignResult* r);

struct XmlVerifyResult {
    bool ok = false;
    std::string error;
    std::string signedId;      // the Id the reference named
};

// Verifies every ds:Signature of the document (one is expected) with the certificate it carries.
// With a CA file, that certificate must chain to it; without, the chain is not checked.
XmlVerifyResult verifyEnveloped(const std::string& xml, const std::string& trustedCaPemFile = {});

// Removes line breaks and tabs from the text of a document before it is signed: between elements
// they are dropped, inside a text they become one blank. The schema's texts allow neither.
std::string cleanForSigning(const std::string& xml);

}  // namespace velq
