/*
 * Signs and verifies XML-DSig enveloped signatures on libxml2 trees with xmlsec and OpenSSL.
 * Signing cleans the tree's whitespace, finds the template and the element its Reference names,
 * lets xmlsec fill the template and serializes that same tree; cleaning must come first, because
 * the digest covers the text. Verifying leaves the text as it came and checks the signatures in
 * document order up to the first failure. The public functions start the libraries before touching
 * a document, and verifications share cached keys managers under one mutex.
 */
#include "platform/xmlsign.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

namespace velq {

namespace {

// call_once makes threads that arrive during the first call wait until the setup is complete.
// xmlSecInit has to come before the crypto calls, which build on it.
void initXmlSec() {
    static std::once_flag once;
    std::call_once(once, [] {
        loadOpenSslProviders();
        xmlInitParser();
        xmlSecInit();
        xmlSecCryptoAppInit(nullptr);
        xmlSecCryptoInit();
        // Base64 on one line and no line feeds added around what signing writes: the signed text
        // then needs no touching afterwards.
        xmlSecBase64SetDefaultLineSize(1 << 20);
        xmlSecSetDefaultLineFeed(BAD_CAST "");
        // xmlsec's own error callback prints to stderr; the caller gets the message instead
        xmlSecErrorsDefaultCallbackEnableOutput(0);
    });
}

struct DocGuard {
    xmlDocPtr doc = nullptr;
    ~DocGuard() { if (doc) xmlFreeDoc(doc); }
};

// Parses the text through the one parse of outside documents (no network, no DTD, no entity
// expanded); a refusal as the signer reports a parse error.
xmlDocPtr parse(const std::string& xml, XmlSignResult* r) {
    static const xml::Layout defaults;
    xml::Refusal why;
    xml::DocPtr doc = xml::parse(xml, defaults, &why);
    // cleanForSigning passes a null r and only looks at whether a document came back.
    if (!doc && r) {
        r->line = why.line;
        r->column = why.column;
        r->code = why.code;
        r->reason = why.kind == xml::Refusal::Kind::Malformed ? why.detail : why.text;
        r->error = "documento XML inválido";
        r->parseError = true;
    }
    // The caller owns the tree from here and must put it in a DocGuard or DocPtr.
    return doc.release();
}

std::string serialize(xmlDocPtr doc) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL);
    xmlSaveDoc(save, doc);
    // Closing flushes what the save context still holds, so the buffer is complete only after
    // this.
    xmlSaveClose(save);
    std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
    xmlBufferFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

bool hasElementSibling(xmlNodePtr n) {
    for (xmlNodePtr c = n->parent ? n->parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

// Whitespace holding a line break or tab is dropped when elements stand beside it, as "\n  "
// between two tags; in other text these characters become blanks, "a\r\nb" giving "a b". A run of
// plain blanks stays as it is, and a lone "\n" inside a leaf element becomes one blank. CDATA
// sections and attributes are not touched.
void cleanTree(xmlNodePtr node) {
    for (xmlNodePtr c = node->children; c;) {
        // Read before c may be unlinked and freed below.
        xmlNodePtr next = c->next;
        if (c->type == XML_ELEMENT_NODE) {
            cleanTree(c);
        } else if (c->type == XML_TEXT_NODE && c->content) {
            std::string t(reinterpret_cast<const char*>(c->content));
            if (t.find_first_not_of(" \t\r\n") == std::string::npos && hasElementSibling(c) &&
                t.find_first_of("\r\n\t") != std::string::npos) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            } else if (t.find_first_of("\r\n\t") != std::string::npos) {
                std::string out;
                for (size_t i = 0; i < t.size(); ++i) {
                    char ch = t[i];
                    if (ch == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
                    out += (ch == '\r' || ch == '\n' || ch == '\t') ? ' ' : ch;
                }
                // Emptied first, because xmlNodeAddContent appends to what the node already holds.
                xmlNodeSetContent(c, nullptr);
                xmlNodeAddContent(c, BAD_CAST out.c_str());
            }
        }
        c = next;
    }
}

// The element whose Id attribute has the value, registered as an ID.
xmlNodePtr findAndRegisterId(xmlDocPtr doc, xmlNodePtr node, const std::string& id) {
    // Walks in document order, an element before its children and then its next sibling, so the
    // first element with the value wins. Only the exact name "Id" counts, not "ID" or "id".
    for (xmlNodePtr c = node; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        for (xmlAttrPtr a = c->properties; a; a = a->next) {
            if (std::strcmp(reinterpret_cast<const char*>(a->name), "Id") != 0) continue;
            xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
            bool match = v && id == reinterpret_cast<const char*>(v);
            // Two signatures may name the same element; a value already registered is not added
            // again.
            if (match && !xmlGetID(doc, v)) xmlAddID(nullptr, doc, v, a);
            xmlFree(v);
            if (match) return c;
        }
        if (xmlNodePtr f = findAndRegisterId(doc, c->children, id)) return f;
    }
    return nullptr;
}

// "#doc1" gives "doc1", and a URI without "#" comes back whole. A missing Reference, a missing URI
// and a bare "#" give an empty string, which both callers report as an element not found.
std::string referenceId(xmlNodePtr sig) {
    xmlNodePtr ref = xmlSecFindNode(sig, xmlSecNodeReference, xmlSecDSigNs);
    if (!ref) return {};
    xmlChar* uri = xmlGetProp(ref, BAD_CAST "URI");
    std::string u = uri ? reinterpret_cast<const char*>(uri) : "";
    xmlFree(uri);
    return !u.empty() && u[0] == '#' ? u.substr(1) : u;
}

void collectSignatures(xmlNodePtr node, std::vector<xmlNodePtr>& out) {
    for (xmlNodePtr c = node; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlSecCheckNodeName(c, xmlSecNodeSignature, xmlSecDSigNs)) {
            out.push_back(c);
            // A signature's own content is not searched, so one nested inside another is not
            // collected separately.
            continue;
        }
        collectSignatures(c->children, out);
    }
}

// Held through a whole verification, not just the lookup, because the managers in the cache are
// shared between threads.
std::mutex& verifyMutex() {
    static std::mutex m;
    return m;
}

// The keys managers made, each destroyed with the process (before the crypto library ends: the
// library starts before the first of them is made).
struct KeysManagers {
    std::map<std::string, xmlSecKeysMngrPtr> byFile;
    KeysManagers() = default;
    KeysManagers(const KeysManagers&) = delete;
    KeysManagers& operator=(const KeysManagers&) = delete;
    ~KeysManagers() {
        for (auto& [file, mngr] : byFile) xmlSecKeysMngrDestroy(mngr);
    }
};

// One keys manager per trusted CA file, made once: loading the trusted store is the slow part.
// Called with verifyMutex() held.
xmlSecKeysMngrPtr keysManager(const std::string& caFile, std::string& why) {
    static KeysManagers made;
    auto& managers = made.byFile;
    auto it = managers.find(caFile);
    // The path is the key, so a CA file changed after its first use is not read again while the
    // process runs.
    if (it != managers.end()) return it->second;
    xmlSecKeysMngrPtr mngr = xmlSecKeysMngrCreate();
    if (!mngr || xmlSecCryptoAppDefaultKeysMngrInit(mngr) < 0) {
        if (mngr) xmlSecKeysMngrDestroy(mngr);
        why = "falha ao iniciar o gerenciador de chaves";
        return nullptr;
    }
    if (!caFile.empty() &&
        xmlSecCryptoAppKeysMngrCertLoad(mngr, caFile.c_str(), xmlSecKeyDataFormatPem, xmlSecKeyDataTypeTrusted) < 0) {
        xmlSecKeysMngrDestroy(mngr);
        why = "falha ao carregar a autoridade certificadora " + caFile;
        return nullptr;
    }
    // Stored only once loading has succeeded, so a failure is tried again on the next call.
    managers[caFile] = mngr;
    return mngr;
}

// Hands the key data a reference to the certificate rather than a copy: copying decodes the
// whole certificate again, its public key included, which costs more than the signature itself.
// The key data only reads it and drops its reference when it is destroyed.
bool adoptShared(xmlSecKeyDataPtr x509, X509* cert, bool asKeyCert) {
    if (!cert || X509_up_ref(cert) != 1) return false;
    int rc = asKeyCert ? xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509, cert) : xmlSecOpenSSLKeyDataX509AdoptCert(x509, cert);
    // xmlsec takes over the added reference only on success; after a failure it is still ours to
    // drop.
    if (rc != 0) X509_free(cert);
    return rc == 0;
}

}  // namespace

std::string cleanForSigning(const std::string& xml) {
    initXmlSec();
    DocGuard g;
    g.doc = parse(xml, nullptr);
    // Text that does not parse comes back unchanged, and signing it then reports the parse error.
    if (!g.doc) return xml;
    cleanTree(reinterpret_cast<xmlNodePtr>(g.doc));
    return serialize(g.doc);
}

xml::DocPtr parseForSigning(const std::string& xml, XmlSignResult* r) {
    initXmlSec();
    return xml::DocPtr(parse(xml, r));
}

XmlSignResult signEnveloped(const std::string& xml, const Certificate& cert) {
    XmlSignResult r;
    xml::DocPtr doc = parseForSigning(xml, &r);
    if (!doc) return r;
    return signEnveloped(doc.get(), cert);
}

XmlSignResult signEnveloped(xmlDocPtr doc, const Certificate& cert) {
    initXmlSec();
    XmlSignResult r;
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) {
        r.error = "documento XML vazio";
        return r;
    }
    // Done before the template is looked up and signed; the caller's tree stays cleaned even when
    // a later check fails.
    cleanTree(reinterpret_cast<xmlNodePtr>(doc));
    xmlNodePtr sig = xmlSecFindNode(root, xmlSecNodeSignature, xmlSecDSigNs);
    if (!sig) {
        r.noTemplate = true;
        r.error = "modelo de assinatura ausente";
        return r;
    }
    std::string id = referenceId(sig);
    if (id.empty() || !findAndRegisterId(doc, root, id)) {
        r.error = "elemento referido pela assinatura não encontrado: #" + id;
        return r;
    }
    if (!cert.key()) {
        r.error = "certificado sem chave privada";
        return r;
    }

    xmlSecKeyPtr key = xmlSecKeyCreate();
    // Adopting takes over one reference, so one is added first and the certificate keeps its own.
    EVP_PKEY_up_ref(cert.key());
    xmlSecKeyDataPtr value = xmlSecOpenSSLEvpKeyAdopt(cert.key());
    xmlSecKeyDataPtr x509 = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
    // the signer's certificate only: a chain in X509Data is refused by the schema
    bool keyOk = key && value && xmlSecKeySetValue(key, value) == 0 && x509 &&
                 adoptShared(x509, cert.x509(), true) && adoptShared(x509, cert.x509(), false) &&
                 xmlSecKeyAdoptData(key, x509) == 0;
    if (!keyOk) {
        if (key) xmlSecKeyDestroy(key);
        r.error = "não foi possível preparar a chave do certificado";
        return r;
    }
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    ctx->signKey = key;   // owned by the context from here on
    int rc = xmlSecDSigCtxSign(ctx, sig);
    // A zero return only says that processing finished; the status says whether a signature was
    // made. Both are read before the context goes.
    bool signedOk = rc == 0 && ctx->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(ctx);
    if (!signedOk) {
        r.error = "falha ao assinar o documento";
        return r;
    }
    r.xml = serialize(doc);
    r.ok = true;
    return r;
}

// ok needs every collected signature to pass. signedId holds the Id of the last one looked at, so
// after a failed signature it names that one's reference.
XmlVerifyResult verifyEnveloped(const std::string& xml, const std::string& trustedCaPemFile) {
    initXmlSec();
    XmlVerifyResult r;
    DocGuard g;
    XmlSignResult pr;
    g.doc = parse(xml, &pr);
    if (!g.doc) {
        r.error = "documento XML inválido: " + pr.reason;
        return r;
    }
    xmlNodePtr root = xmlDocGetRootElement(g.doc);
    std::vector<xmlNodePtr> sigs;
    collectSignatures(root, sigs);
    if (sigs.empty()) {
        r.error = "documento sem assinatura";
        return r;
    }
    for (xmlNodePtr sig : sigs) {
        std::string id = referenceId(sig);
        r.signedId = id;
        if (id.empty() || !findAndRegisterId(g.doc, root, id)) {
            r.error = "elemento referido pela assinatura não encontrado: #" + id;
            return r;
        }
        std::lock_guard<std::mutex> lock(verifyMutex());
        std::string why;
        xmlSecKeysMngrPtr mngr = keysManager(trustedCaPemFile, why);
        if (!mngr) {
            r.error = why;
            return r;
        }
        xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(mngr);
        // Only certificate checking is switched off; the digest and the signature value still
        // decide the status.
        if (trustedCaPemFile.empty()) ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
        int rc = xmlSecDSigCtxVerify(ctx, sig);
        bool ok = rc == 0 && ctx->status == xmlSecDSigStatusSucceeded;
        xmlSecDSigCtxDestroy(ctx);
        if (!ok) {
            // A negative rc means the check could not be carried out; otherwise it ran and the
            // signature did not hold.
            r.error = rc < 0 ? "falha ao verificar a assinatura" : "assinatura inválida";
            return r;
        }
    }
    r.ok = true;
    return r;
}

}  // namespace velq
