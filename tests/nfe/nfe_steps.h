#pragma once
// Shared by the NF-e tests and the benchmark: the building calls in their order, and the
// placeholder that stands where the signing step puts the signature.
#include <string>

#include "nfe/ZtNFe400.h"

namespace velq::test::nfe {

// Runs the building calls in order; stops at the first failure and returns its result.
inline ZtNFe400::Result build(ZtNFe400& n) {
    using Step = ZtNFe400::Result (ZtNFe400::*)();
    static const Step steps[] = {
        &ZtNFe400::Registro_IDE, &ZtNFe400::Registro_EMIT, &ZtNFe400::Registro_DESTI,
        &ZtNFe400::Registro_Local_Entrega, &ZtNFe400::Registro_DETAIL, &ZtNFe400::Registro_TOT,
        &ZtNFe400::Registro_Transp, &ZtNFe400::Registro_Cob, &ZtNFe400::Registro_InfCpl,
        &ZtNFe400::Registro_FechaXML,
    };
    ZtNFe400::Result r;
    for (Step s : steps) {
        r = (n.*s)();
        if (!r["STATUS"].logical()) return r;
    }
    return r;
}

// The unsigned document with a structurally complete, cryptographically meaningless signature
// before its closing tag, so that everything else can be checked against nfe_v4.00.xsd.
inline std::string withPlaceholderSignature(std::string cXML) {
    static const std::string sig =
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
        "<Reference URI=\"#NFe00\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
        "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>"
        "<SignatureValue>AAAA</SignatureValue><KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate>"
        "</X509Data></KeyInfo></Signature>";
    auto end = cXML.rfind("</NFe>");
    if (end != std::string::npos) cXML.insert(end, sig);
    return cXML;
}

}  // namespace velq::test::nfe
