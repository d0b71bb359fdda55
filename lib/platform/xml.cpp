// libxml2 helpers and the cached XML Schema validator.
#include "platform/xml.h"

#include <map>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlsave.h>

#include "platform/utf8.h"

namespace velq::xml {

namespace {

const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The first error of a parse (the last one tells less: "Premature end of data in tag a" after
// the tag that really was cut).
struct FirstError {
    bool seen = false;
    std::string message;
    int line = 0;
};

void keepFirstError(void* data, xmlErrorPtr e) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(data);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || !e || first->seen || e->level < XML_ERR_ERROR) return;
    first->seen = true;
    std::string m = e->message ? e->message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
    first->message = utf8::trim(m);
    first->line = e->line;
}

DocPtr parseWith(const std::function<xmlDocPtr(xmlParserCtxtPtr)>& read, std::string* error, int* line) {
    initOnce();
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        if (error) *error = "sem memória";
        return nullptr;
    }
    FirstError first;
    ctxt->_private = &first;
    if (ctxt->sax) ctxt->sax->serror = keepFirstError;
    DocPtr doc(read(ctxt));
    if (!doc || !ctxt->wellFormed) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        std::string msg = first.seen ? first.message : e && e->message ? utf8::trim(e->message) : std::string();
        if (msg.empty()) msg = "documento XML inválido";
        if (error) *error = msg;
        if (line) *line = first.seen ? first.line : e ? e->line : 0;
        doc.reset();
    }
    ctxt->_private = nullptr;
    xmlFreeParserCtxt(ctxt);
    return doc;
}

struct Collector {
    ValidationResult* result;
};

// The element's path from the root, a repeated name with its position among its siblings.
std::string elementPath(xmlNodePtr n) {
    std::vector<std::string> parts;
    for (; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        std::string name = reinterpret_cast<const char*>(n->name);
        int same = 0, at = 0;
        for (xmlNodePtr s = n->parent ? n->parent->children : n; s; s = s->next)
            if (s->type == XML_ELEMENT_NODE && xmlStrEqual(s->name, n->name)) {
                ++same;
                if (s == n) at = same;
            }
        if (same > 1) name += "[" + std::to_string(at) + "]";
        parts.push_back(name);
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
    return out;
}

// The element's text when it holds no element.
std::string elementText(xmlNodePtr n) {
    for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return {};
    return content(n);
}

void collectError(void* data, xmlErrorPtr e) {
    auto* r = static_cast<Collector*>(data)->result;
    if (!e) return;
    std::string msg = e->message ? utf8::trim(e->message) : std::string();
    if (r->errors.empty()) {
        r->code = e->code;
        r->line = e->line;
        r->message = msg;
        auto* node = static_cast<xmlNodePtr>(e->node);
        if (node && node->type == XML_ELEMENT_NODE) {
            r->path = elementPath(node);
            r->value = elementText(node);
        }
    }
    r->errors.push_back("line " + std::to_string(e->line) + ": " + msg);
}

}  // namespace

DocPtr parse(const std::string& text, std::string* error, int* line) {
    return parseWith([&](xmlParserCtxtPtr c) {
        return xmlCtxtReadMemory(c, text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions);
    }, error, line);
}

DocPtr parseFile(const std::filesystem::path& file, std::string* error, int* line) {
    return parseWith([&](xmlParserCtxtPtr c) {
        return xmlCtxtReadFile(c, file.string().c_str(), nullptr, kParseOptions);
    }, error, line);
}

xmlNodePtr addText(xmlNodePtr parent, const char* name, const std::string& text) {
    // xmlNewTextChild escapes the content; the child takes the parent's namespace.
    return xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

xmlNodePtr addNode(xmlNodePtr parent, const char* name) {
    return xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
}

void setAttr(xmlNodePtr node, const char* name, const std::string& value) {
    xmlSetProp(node, BAD_CAST name, BAD_CAST value.c_str());
}

std::string toString(xmlNodePtr node) {
    if (!node) return {};
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, node->doc, node, 0, 0);
    std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return out;
}

std::string content(xmlNodePtr node) {
    if (!node) return {};
    xmlChar* c = xmlNodeGetContent(node);
    std::string out = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return out;
}

std::shared_ptr<const SchemaValidator> SchemaValidator::forFile(const std::filesystem::path& xsd, std::string* error) {
    initOnce();
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const SchemaValidator>> cache;
    // an absolute name as given, so that asking again for the same name resolves no path (a
    // relative one depends on the working folder)
    static std::map<std::string, std::shared_ptr<const SchemaValidator>> byGivenName;
    const bool remember = xsd.is_absolute();
    if (remember) {
        std::lock_guard lock(mutex);
        if (auto it = byGivenName.find(xsd.string()); it != byGivenName.end()) return it->second;
    }
    std::error_code ec;
    std::filesystem::path key = std::filesystem::weakly_canonical(xsd, ec);
    if (ec) key = xsd;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key.string()); it != cache.end()) {
        if (remember) byGivenName.emplace(xsd.string(), it->second);
        return it->second;
    }
    if (!std::filesystem::is_regular_file(key)) {
        if (error) *error = "Arquivo de schema não encontrado: " + xsd.string();
        return nullptr;
    }
    ValidationResult parseErrors;
    Collector collector{&parseErrors};
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(key.string().c_str());
    if (!pctxt) {
        if (error) *error = "Não foi possível ler o schema " + xsd.string();
        return nullptr;
    }
    xmlSchemaSetParserStructuredErrors(pctxt, collectError, &collector);
    // Errors of reading the XSD text itself come through the thread's handler: collect them too.
    xmlSetStructuredErrorFunc(&collector, collectError);
    xmlSchemaPtr schema = xmlSchemaParse(pctxt);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSchemaFreeParserCtxt(pctxt);
    if (!schema) {
        if (error) *error = "Schema inválido " + xsd.string() + ": " + parseErrors.message;
        return nullptr;
    }
    std::shared_ptr<SchemaValidator> v(new SchemaValidator);
    v->file_ = key;
    v->schema_ = schema;
    cache.emplace(key.string(), v);
    if (remember) byGivenName.emplace(xsd.string(), v);
    return v;
}

std::string validationHint(const ValidationResult& r) {
    if (r.ok) return {};
    std::string why;
    switch (r.code) {
    case XML_SCHEMAV_CVC_PATTERN_VALID:
        why = "não segue o formato exigido";
        break;
    case XML_SCHEMAV_CVC_ENUMERATION_VALID:
        why = "tem um valor que não está entre os aceitos";
        break;
    case XML_SCHEMAV_CVC_LENGTH_VALID:
    case XML_SCHEMAV_CVC_MINLENGTH_VALID:
    case XML_SCHEMAV_CVC_MAXLENGTH_VALID:
        why = "tem um tamanho fora do aceito";
        break;
    case XML_SCHEMAV_CVC_MININCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MAXINCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MINEXCLUSIVE_VALID:
    case XML_SCHEMAV_CVC_MAXEXCLUSIVE_VALID:
        why = "tem um valor fora da faixa aceita";
        break;
    case XML_SCHEMAV_CVC_TOTALDIGITS_VALID:
    case XML_SCHEMAV_CVC_FRACTIONDIGITS_VALID:
        why = "tem dígitos ou casas decimais demais";
        break;
    case XML_SCHEMAV_CVC_DATATYPE_VALID_1_2_1:
        why = "não tem o tipo exigido (número, data ou código)";
        break;
    case XML_SCHEMAV_ELEMENT_CONTENT:
    case XML_SCHEMAV_CVC_COMPLEX_TYPE_2_4:
        why = "não tem um campo obrigatório, ou tem um campo fora do lugar";
        break;
    default:
        if (r.path.empty()) return "O documento XML não segue o formato exigido (schema) ou não é um XML válido.";
        why = "não segue o schema";
        break;
    }
    if (r.path.empty()) return "O documento XML " + why + ".";
    const size_t slash = r.path.rfind('/');
    std::string name = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    if (const size_t open = name.find('['); open != std::string::npos) name.resize(open);
    return "O campo " + name + " (" + r.path + ") " + why + ".";
}

SchemaValidator::~SchemaValidator() {
    if (schema_) xmlSchemaFree(static_cast<xmlSchemaPtr>(schema_));
}

ValidationResult SchemaValidator::validate(xmlDocPtr doc) const {
    ValidationResult r;
    if (!doc) {
        r.code = -1;
        r.message = "documento vazio";
        r.errors.push_back(r.message);
        return r;
    }
    xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(static_cast<xmlSchemaPtr>(schema_));
    if (!vctxt) {
        r.code = -1;
        r.message = "sem memória";
        return r;
    }
    Collector collector{&r};
    xmlSchemaSetValidStructuredErrors(vctxt, collectError, &collector);
    int rc = xmlSchemaValidateDoc(vctxt, doc);
    xmlSchemaFreeValidCtxt(vctxt);
    r.ok = rc == 0 && r.errors.empty();
    if (!r.ok && r.code == 0) r.code = rc;
    return r;
}

ValidationResult SchemaValidator::validate(const std::string& text) const {
    std::string error;
    int line = 0;
    DocPtr doc = parse(text, &error, &line);
    if (!doc) {
        ValidationResult r;
        r.code = -1;
        r.line = line;
        r.message = error;
        r.errors.push_back("line " + std::to_string(line) + ": " + error);
        return r;
    }
    return validate(doc.get());
}

}  // namespace velq::xml
