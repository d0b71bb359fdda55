// Reading the tax authority's answers: parsed as received, elements of the NF-e namespace only,
// and the protocol of one invoice told apart from those of others.
#include <cstring>
#include <fstream>
#include <sstream>

#include "nfe/nfe_doc.h"
#include "nfe/nfe_layout.h"
#include "nfe/nfe_ws.h"
#include "platform/http.h"
#include "platform/utf8.h"

namespace velq::nfe {

namespace {

// The namespace is compared by its URI, not its prefix, so a prefixed element and one under a
// default namespace both match. An element without a namespace, or a null node, does not.
bool inNfe(xmlNodePtr n, const char* name) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), kNamespace) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

bool anyNfe(xmlNodePtr n) {
    return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), kNamespace) == 0;
}

// Walks n and its following siblings depth first, so out fills in document order. A match is still
// searched inside, so nested elements of the same name are collected too. With firstOnly, out must
// come in empty: any entry in it ends the walk.
void collectNfe(xmlNodePtr n, const char* name, std::vector<xmlNodePtr>& out, bool firstOnly) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (inNfe(n, name)) {
            out.push_back(n);
            if (firstOnly) return;
        }
        collectNfe(n->children, name, out, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}

// Elements of other namespaces, such as a SOAP envelope, are passed through: their children are
// searched before their next sibling.
xmlNodePtr firstNfeElement(xmlNodePtr n) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (anyNfe(n)) return n;
        if (xmlNodePtr f = firstNfeElement(n->children)) return f;
    }
    return nullptr;
}

// An element whose only content is text that looks like a document (an answer carried as text).
xmlNodePtr textCarrier(xmlNodePtr n) {
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        // An element without children is no carrier. One comment or child element among the text
        // also rules it out, and the search then goes into its children.
        bool onlyText = n->children != nullptr;
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) onlyText = false;
        if (onlyText) {
            std::string t = utf8::trim(velq::xml::content(n));
            if (!t.empty() && t.front() == '<') return n;
        } else if (xmlNodePtr f = textCarrier(n->children)) {
            return f;
        }
    }
    return nullptr;
}

const std::string kInvalid = "Retorno inválido do Web Service: ";

}  // namespace

// Parses one text through the one parse of outside documents; the reason when it is no document
// we read (a DOCTYPE among them: no answer of the web services declares one, and its entities
// are never read).
velq::xml::DocPtr parseAnswer(const std::string& text, std::string& error) {
    if (utf8::trim(text).empty()) {
        error = kInvalid + "retorno vazio";
        return nullptr;
    }
    velq::xml::Refusal why;
    auto doc = velq::xml::parse(text, answerLayout(), &why);
    // For malformed XML the message carries the parser's detail, otherwise the refusal's own text;
    // both are clipped because they may be long.
    if (!doc) error = kInvalid + clip(why.kind == velq::xml::Refusal::Kind::Malformed ? why.detail : why.text);
    return doc;
}

namespace {

std::string readFileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Looks at direct children only and accepts a null parent, so lookups can be chained without a
// test between them.
xmlNodePtr nfeChild(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (inNfe(c, name)) return c;
    return nullptr;
}

// The node itself counts as a match, but its siblings are never searched.
xmlNodePtr nfeFirst(xmlNodePtr node, const char* name) {
    if (!node) return nullptr;
    if (inNfe(node, name)) return node;
    std::vector<xmlNodePtr> v;
    collectNfe(node->children, name, v, true);
    return v.empty() ? nullptr : v.front();
}

std::vector<xmlNodePtr> nfeAll(xmlNodePtr node, const char* name) {
    std::vector<xmlNodePtr> v;
    if (!node) return v;
    if (inNfe(node, name)) v.push_back(node);
    collectNfe(node->children, name, v, false);
    return v;
}

std::string nfeText(xmlNodePtr parent, const char* name) { return utf8::trim(textOf(nfeChild(parent, name))); }

std::string answerTooLargeMessage() {
    return "Retorno do Web Service maior que o limite de " + std::to_string(velq::httpMaxAnswerKb()) + " KB.";
}

// The limit counts characters, not bytes, so an accented letter is not cut in half. A cut text
// ends up one character longer than max, for the ellipsis.
std::string clip(const std::string& text, size_t max) {
    if (utf8::length(text) <= max) return text;
    return utf8::left(text, max) + "…";
}

Answer readAnswer(const std::string& text) {
    Answer a;
    // The size is checked before parsing. With a limit of 2 KB, 2048 bytes pass and 2049 are
    // refused.
    if (text.size() > static_cast<size_t>(velq::httpMaxAnswerKb()) * 1024) {
        a.error = answerTooLargeMessage();
        return a;
    }
    a.doc = parseAnswer(text, a.error);
    if (!a.doc) return a;
    a.root = xmlDocGetRootElement(a.doc.get());
    // ret points into the tree held by doc, or by inner when the answer came as text, so it is
    // valid only while that document lives.
    a.ret = firstNfeElement(a.root);
    if (!a.ret) {
        if (xmlNodePtr carrier = textCarrier(a.root)) {
            std::string inner = velq::xml::content(carrier);
            std::string error;
            a.inner = parseAnswer(inner, error);
            // A failed inner parse leaves its reason in the local error only: ret is then null
            // while a.error stays empty, so callers must test both.
            if (a.inner) a.ret = firstNfeElement(xmlDocGetRootElement(a.inner.get()));
        }
    }
    return a;
}

bool isAuthorisation(const std::string& c) { return c == "100" || c == "150"; }
bool isDenial(const std::string& c) { return c == "110" || c == "301" || c == "302"; }
bool isRegisteredEvent(const std::string& c) { return c == "135" || c == "136" || c == "155"; }

std::string signedDigest(const ZtNFe400& n, const std::string& key) {
    // The key becomes part of a file name, so it must be a valid access key first. An invalid key
    // or an unreadable file gives an empty digest, and matchProtocol then goes by the key alone.
    if (!isAccessKey(key)) return {};
    return digestValue(readFileText(engineFile(n.Ini_pastaXML + n.Ini_pastaAssinado + "\\" + key + ".xml")));
}

std::string digestValue(const std::string& text) {
    const std::string open = "<DigestValue>", close = "</DigestValue>";
    size_t b = text.find(open);
    // When the opening tag is absent, e takes npos from b, so the one test below covers either tag
    // missing.
    size_t e = b == std::string::npos ? b : text.find(close, b);
    return e == std::string::npos ? std::string() : utf8::trim(text.substr(b + open.size(), e - b - open.size()));
}

ProtocolMatch matchProtocol(xmlNodePtr ret, const std::string& key, const std::string& digest) {
    ProtocolMatch m;
    for (xmlNodePtr prot : nfeAll(ret, "protNFe")) {
        m.any = true;
        xmlNodePtr inf = nfeChild(prot, "infProt");
        std::string ch = nfeText(inf, "chNFe");
        std::string dig = nfeText(inf, "digVal");
        // The digests decide only when both are present: the same key with digests "A" and "B" is
        // refused, while "A" against an empty one is accepted.
        bool ours = isAccessKey(key) && ch == key && (dig.empty() || digest.empty() || dig == digest);
        if (ours) {
            m.protNFe = prot;
            m.infProt = inf;
            return m;
        }
        // Only the first foreign protocol is kept for the message; the loop goes on, since ours
        // may come later.
        if (m.otherKey.empty()) m.otherKey = ch.empty() ? std::string("não informada") : ch;
    }
    return m;
}

std::string otherInvoiceMessage(const ProtocolMatch& m, const std::string& key) {
    std::string k = m.otherKey.empty() ? key : m.otherKey;
    // The keys can be equal when the digests differ, so the suffix explains the refusal. A
    // 44-digit key plus these 26 characters makes 70, within the clip of 80.
    if (m.otherKey == key) k += ", resumo digital diferente";
    return "Protocolo de outra nota fiscal no retorno (chave " + clip(k, 80) + ").";
}

}  // namespace velq::nfe
