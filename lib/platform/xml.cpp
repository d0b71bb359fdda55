// libxml2 helpers and the cached XML Schema validator.
#include "platform/xml.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <map>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlsave.h>

#include "platform/utf8.h"

namespace velq::xml {

namespace {

// The two silencing flags turn off libxml2's default error reporting; keepFirstError gathers what
// the caller is told.
const int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void initOnce() {
    // Parsing may start on several threads at once, so the library's global setup runs under
    // call_once.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The first error of a parse (the last one tells less: "Premature end of data in tag a" after
// the tag that really was cut).
struct FirstError {
    // Kept apart from the message, which may be empty even though an error was recorded.
    bool seen = false;
    std::string message;
    int line = 0, column = 0, code = 0;
};

// A parse of outside text under way: the layout it is held to, where it stands, the handlers of the
// tree builder it passes on to.
struct Door {
    // Borrowed from the caller of parseWithDoor, and valid only while that parse runs.
    const Layout* layout = nullptr;
    Refusal refusal;
    FirstError first;
    struct Frame {
        std::string name;     // lower case
        std::string shown;    // as the document writes it, for the reason
        std::size_t text = 0; // characters of its text, blanks between its children apart
        std::size_t limit = 0;
    };
    // The open elements, innermost last. The parser may deliver one text in several pieces, so the
    // totals have to live here between calls.
    std::vector<Frame> stack;
    std::size_t run = 0;      // blanks in a row since the last tag
    // True until something other than a blank arrives after a tag; while it holds, blanks are
    // taken as formatting and not as the element's text.
    bool runBlank = true;
    // Holds only the names that the layout counts.
    std::map<std::string, std::size_t> counts;
    // The tree builder's own handlers, called once a piece has passed the checks. If one were not
    // called, its part of the document would be absent from the tree.
    startElementNsSAX2Func startElementNs = nullptr;
    endElementNsSAX2Func endElementNs = nullptr;
    charactersSAXFunc characters = nullptr;
    ignorableWhitespaceSAXFunc ignorableWhitespace = nullptr;
    cdataBlockSAXFunc cdataBlock = nullptr;
};

Door* doorOf(void* ctx) {
    // parseWithDoor stores its Door in the context's _private field, which is how these C
    // callbacks reach their state without globals.
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    return ctxt ? static_cast<Door*>(ctxt->_private) : nullptr;
}

void keepFirstError(void* data, xmlErrorPtr e) {
    Door* d = doorOf(data);
    FirstError* first = d ? &d->first : nullptr;
    // Warnings stand below XML_ERR_ERROR and are passed over, so that one of them cannot take the
    // place of the first real error.
    if (!first || !e || first->seen || e->level < XML_ERR_ERROR) return;
    first->seen = true;
    std::string m = e->message ? e->message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
    first->message = utf8::trim(m);
    first->line = e->line;
    // libxml2 reports the column of a parse error in int2.
    first->column = e->int2;
    first->code = e->code;
}

// Only ASCII letters change: bytes of multi-byte UTF-8 characters never fall in A to Z. "infCpl"
// becomes "infcpl", which is why the layout's keys must be lower case.
std::string lowerName(const xmlChar* name) {
    std::string n = name ? reinterpret_cast<const char*>(name) : "";
    for (char& c : n)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return n;
}

// Counts the bytes that begin a character. A character split between two pieces of text still
// counts once, because its continuation bytes add nothing in the second piece.
std::size_t characterCount(const char* p, std::size_t n) {
    std::size_t chars = 0;
    for (std::size_t k = 0; k < n; ++k)
        if ((static_cast<unsigned char>(p[k]) & 0xC0) != 0x80) ++chars;
    return chars;
}

void refuse(void* ctx, Refusal::Kind kind, const std::string& element, std::size_t limit, std::string text) {
    Door* d = doorOf(ctx);
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // The first refusal stays: a later one would otherwise overwrite the reason and line that
    // stopped the parse.
    if (d && d->refusal.kind == Refusal::Kind::None) {
        d->refusal.kind = kind;
        d->refusal.element = element;
        d->refusal.limit = limit;
        d->refusal.line = xmlSAX2GetLineNumber(ctxt);
        d->refusal.text = std::move(text);
    }
    // Stopping does not unwind the handler that is running, so callers return or test refused()
    // before they pass anything to the tree builder.
    xmlStopParser(ctxt);
}

bool refused(void* ctx) {
    // A context without a Door counts as refused, so a handler that finds no state does nothing.
    Door* d = doorOf(ctx);
    return !d || d->refusal.kind != Refusal::Kind::None;
}

void refuseDoctype(void* ctx) {
    refuse(ctx, Refusal::Kind::Doctype, {}, 0,
           "o documento traz uma declaração DOCTYPE (DTD, entidades), que nenhum documento da NF-e traz");
}

// Serves the internal and the external subset alike. The declaration handlers below end in the
// same refusal, whichever of them the parser calls first.
void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuseDoctype(ctx); }
void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) { refuseDoctype(ctx); }
void onElementDecl(void* ctx, const xmlChar*, int, xmlElementContentPtr) { refuseDoctype(ctx); }
void onAttributeDecl(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar*, xmlEnumerationPtr tree) {
    xmlFreeEnumeration(tree);   // the handler owns the enumeration
    refuseDoctype(ctx);
}
void onNotationDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { refuseDoctype(ctx); }
void onUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
    refuseDoctype(ctx);
}

// The element's text so far passed the layout's bound: the run of blanks or the text.
void addText(void* ctx, const xmlChar* ch, int len) {
    // Runs before the text handlers forward a piece, so text past a bound never enters the tree.
    Door* d = doorOf(ctx);
    if (!d || refused(ctx) || d->stack.empty() || len <= 0) return;
    const char* p = reinterpret_cast<const char*>(ch);
    const std::size_t n = static_cast<std::size_t>(len);
    bool blank = true;
    for (std::size_t k = 0; k < n && blank; ++k) blank = p[k] == ' ' || p[k] == '\t' || p[k] == '\r' || p[k] == '\n';
    Door::Frame& f = d->stack.back();
    const std::size_t chars = characterCount(p, n);
    // Blanks directly after a tag are held in run, not yet in the element's total. If only blanks
    // follow up to the next tag, they are measured against maxBlankRun alone.
    if (d->runBlank && blank) {
        d->run += chars;
        if (d->run > d->layout->maxBlankRun)
            refuse(ctx, Refusal::Kind::Blanks, f.name, d->layout->maxBlankRun,
                   "o documento tem mais de " + groupedCount(d->layout->maxBlankRun) +
                       " espaços em branco seguidos em " + f.shown + ", mais do que a formatação de um documento traz");
        return;
    }
    if (d->runBlank) {
        // Makes the total independent of how the parser splits the text: "  ab" in one piece adds
        // 4, while "  " followed by "ab" leaves run at 2 and then adds 2 and 2.
        f.text += d->run;   // blanks that turn out to stand in the element's text
        d->runBlank = false;
    }
    f.text += chars;
    // The bound is inclusive: with a limit of 60, the 60th character passes and the 61st refuses
    // the document.
    if (f.text > f.limit)
        refuse(ctx, Refusal::Kind::TextTooLong, f.name, f.limit,
               "o campo " + f.shown + " tem mais de " + groupedCount(f.limit) +
                   " caracteres, o máximo que o leiaute permite");
}

// Called at each start and end tag, so blanks on either side of a tag are separate runs. The
// enclosing element's text total is kept, and text after a child adds to it.
void endRun(Door* d) {
    d->run = 0;
    d->runBlank = true;
}

void onStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNs,
                      const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
    // The checks come before the push and the forward, so an element that is refused reaches
    // neither the stack nor the tree.
    Door* d = doorOf(ctx);
    if (!d || refused(ctx)) return;
    endRun(d);
    const std::string name = lowerName(localname);
    const std::string shown = localname ? reinterpret_cast<const char*>(localname) : "";
    // The increment comes after the lookup in the condition, so names without a bound are not
    // counted. With a limit of 2, the third element makes the count 3 and is refused.
    if (auto limit = d->layout->count.find(name); limit != d->layout->count.end() && ++d->counts[name] > limit->second) {
        refuse(ctx, Refusal::Kind::TooMany, name, limit->second,
               "o documento tem mais de " + groupedCount(limit->second) + " elementos " + shown +
                   ", o máximo que o leiaute permite");
        return;
    }
    for (int k = 0; k < nbAttributes; ++k) {
        // The value is not null-terminated: it runs from a[3] up to, but not including, a[4].
        // Attributes are held to maxText, even when the layout names a smaller bound for their
        // element's text.
        const xmlChar* const* a = attributes + 5 * k;   // name, prefix, URI, value, end of value
        const std::size_t chars = characterCount(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        if (chars > d->layout->maxText) {
            refuse(ctx, Refusal::Kind::TextTooLong, name, d->layout->maxText,
                   "o atributo " + std::string(reinterpret_cast<const char*>(a[0])) + " de " + shown + " tem mais de " +
                       groupedCount(d->layout->maxText) +
                       " caracteres");
            return;
        }
    }
    auto bound = d->layout->text.find(name);
    // The bound is looked up once per element and kept in the frame, so each piece of text needs
    // only a comparison.
    d->stack.push_back({name, shown, 0, bound != d->layout->text.end() ? bound->second : d->layout->maxText});
    if (d->startElementNs)
        d->startElementNs(ctx, localname, prefix, uri, nbNs, namespaces, nbAttributes, nbDefaulted, attributes);
}

void onEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    Door* d = doorOf(ctx);
    if (!d || refused(ctx)) return;
    endRun(d);
    // Makes the parent the current element again, so that text after this tag counts toward the
    // parent.
    if (!d->stack.empty()) d->stack.pop_back();
    if (d->endElementNs) d->endElementNs(ctx, localname, prefix, uri);
}

void onCharacters(void* ctx, const xmlChar* ch, int len) {
    addText(ctx, ch, len);
    // refused() is asked again because addText may have refused this very piece.
    if (Door* d = doorOf(ctx); d && !refused(ctx) && d->characters) d->characters(ctx, ch, len);
}

void onIgnorableWhitespace(void* ctx, const xmlChar* ch, int len) {
    addText(ctx, ch, len);
    if (Door* d = doorOf(ctx); d && !refused(ctx) && d->ignorableWhitespace) d->ignorableWhitespace(ctx, ch, len);
}

void onCdataBlock(void* ctx, const xmlChar* ch, int len) {
    // CDATA counts toward the same total as plain text, so an element's bound covers both
    // together.
    addText(ctx, ch, len);
    if (Door* d = doorOf(ctx); d && !refused(ctx) && d->cdataBlock) d->cdataBlock(ctx, ch, len);
}

DocPtr parseWithDoor(const char* data, std::size_t size, const Layout& layout, Refusal* refusal) {
    initOnce();
    Refusal local;
    // The code below always has a Refusal to write to, whether or not the caller asked for one;
    // resetting it clears what an earlier parse left there.
    Refusal& r = refusal ? *refusal : local;
    r = Refusal{};
    // The cast to int further down depends on this cap, which holds even when a layout allows more
    // bytes.
    const std::size_t most = std::min<std::size_t>(layout.maxBytes, INT_MAX);   // the parser counts in int
    if (size > most) {
        r.kind = Refusal::Kind::TooLarge;
        r.limit = most;
        r.text = "o documento tem " + groupedCount(size) + " bytes, mais que os " + groupedCount(most) + " aceitos";
        return nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        r.kind = Refusal::Kind::Malformed;
        r.text = r.detail = "sem memória";
        return nullptr;
    }
    // Lives on this stack frame, so the context may point to it only until this function returns.
    Door door;
    door.layout = &layout;
    ctxt->_private = &door;
    xmlSAXHandlerPtr sax = ctxt->sax;
    sax->serror = keepFirstError;
    // a DTD is refused where it begins, before any of it is read
    sax->internalSubset = onInternalSubset;
    sax->externalSubset = onInternalSubset;
    sax->entityDecl = onEntityDecl;
    sax->elementDecl = onElementDecl;
    sax->attributeDecl = onAttributeDecl;
    sax->notationDecl = onNotationDecl;
    sax->unparsedEntityDecl = onUnparsedEntityDecl;
    // The builder's handlers must be saved before the next five assignments replace them; saved
    // afterwards, each wrapper would forward to itself without end.
    door.startElementNs = sax->startElementNs;
    door.endElementNs = sax->endElementNs;
    door.characters = sax->characters;
    door.ignorableWhitespace = sax->ignorableWhitespace;
    door.cdataBlock = sax->cdataBlock;
    sax->startElementNs = onStartElementNs;
    sax->endElementNs = onEndElementNs;
    sax->characters = onCharacters;
    sax->ignorableWhitespace = onIgnorableWhitespace;
    sax->cdataBlock = onCdataBlock;
    // every bound is held as the tree is built: a refusal stops the parser where it stands
    DocPtr doc(xmlCtxtReadMemory(ctxt, data, static_cast<int>(size), nullptr, nullptr, kParseOptions));
    // Tested first, because a stopped parse would otherwise be reported as malformed XML and the
    // bound that was passed would be lost.
    if (door.refusal.kind != Refusal::Kind::None) {
        r = door.refusal;
        // The part of the tree built before the refusal is freed, so the caller never sees a cut
        // document.
        doc.reset();
    } else if (!doc || !ctxt->wellFormed) {
        // The context's last error serves only when keepFirstError recorded none; message, line,
        // column and code all follow the same choice.
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        std::string msg = door.first.seen ? door.first.message : e && e->message ? utf8::trim(e->message) : std::string();
        if (msg.empty()) msg = "documento XML inválido";
        r.kind = Refusal::Kind::Malformed;
        r.detail = msg;
        r.line = door.first.seen ? door.first.line : e ? e->line : 0;
        r.column = door.first.seen ? door.first.column : e ? e->int2 : 0;
        r.code = door.first.seen ? door.first.code : e ? e->code : 0;
        r.text = "o documento não é um XML válido: " + msg;
        doc.reset();
    }
    ctxt->_private = nullptr;
    // Freeing the context does not free the tree, which doc already owns.
    xmlFreeParserCtxt(ctxt);
    return doc;
}

// Carries the result through the untyped data pointer of libxml2's error callback.
struct Collector {
    ValidationResult* result;
};

// The element's path from the root, a repeated name with its position among its siblings.
std::string elementPath(xmlNodePtr n) {
    std::vector<std::string> parts;
    // Climbs from the element to the root, so the names are gathered innermost first and joined in
    // reverse below. The document node ends the loop, since it is not an element.
    for (; n && n->type == XML_ELEMENT_NODE; n = n->parent) {
        std::string name = reinterpret_cast<const char*>(n->name);
        int same = 0, at = 0;
        // Counts only siblings of the same name, from 1. For the second det after an ide, same
        // ends at 2 or more and at is 2, giving "det[2]"; a lone ide gets no number.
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
    // Only the first error fills the single fields, while each one goes to the list. Path and
    // value are copied as strings, so the result does not depend on the tree staying alive.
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

std::string groupedCount(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A point goes before a digit when the digits left are a multiple of three. For 1234567
        // that is at k = 1 (6 left) and k = 4 (3 left), giving "1.234.567"; k > 0 keeps "500" from
        // starting with a point.
        if (k > 0 && (digits.size() - k) % 3 == 0) out += '.';
        out += digits[k];
    }
    return out;
}

DocPtr parse(const std::string& text, const Layout& layout, Refusal* refusal) {
    return parseWithDoor(text.data(), text.size(), layout, refusal);
}

namespace {
// A parse under the default layout, its refusal told as the older callers take it.
DocPtr underDefaults(const std::function<DocPtr(const Layout&, Refusal*)>& read, std::string* error, int* line) {
    static const Layout defaults;
    Refusal r;
    DocPtr doc = read(defaults, &r);
    if (!doc) {
        // Malformed gives the parser's bare message, without the Portuguese lead-in that r.text
        // has. The other kinds fill only r.text.
        if (error) *error = r.kind == Refusal::Kind::Malformed ? r.detail : r.text;
        if (line) *line = r.line;
    }
    return doc;
}
}  // namespace

DocPtr parse(const std::string& text, std::string* error, int* line) {
    return underDefaults([&](const Layout& l, Refusal* r) { return parse(text, l, r); }, error, line);
}

DocPtr parseFile(const std::filesystem::path& file, const Layout& layout, Refusal* refusal) {
    Refusal local;
    Refusal& r = refusal ? *refusal : local;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        r = Refusal{};
        r.kind = Refusal::Kind::Malformed;
        r.text = r.detail = "o arquivo não pôde ser lido";
        return nullptr;
    }
    // no more than a piece past the layout's bytes is read: enough to refuse the file
    std::string text;
    std::vector<char> piece(64u << 10);
    // With maxBytes at 100000, the pieces bring the text to 65536 and then 131072 bytes, where the
    // loop stops and parse() refuses it. The size named in that refusal is what was read, which
    // may be less than the file's.
    while (text.size() <= layout.maxBytes) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        text.append(piece.data(), static_cast<std::size_t>(n));
    }
    return parse(text, layout, &r);
}

DocPtr parseFile(const std::filesystem::path& file, std::string* error, int* line) {
    return underDefaults([&](const Layout& l, Refusal* r) { return parseFile(file, l, r); }, error, line);
}

xmlNodePtr addText(xmlNodePtr parent, const char* name, const std::string& text) {
    // xmlNewTextChild escapes the content; the child takes the parent's namespace.
    return xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

xmlNodePtr addNode(xmlNodePtr parent, const char* name) {
    // With a null namespace the child takes its parent's, as in addText.
    return xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
}

void setAttr(xmlNodePtr node, const char* name, const std::string& value) {
    // An attribute of that name already on the element gets the new value; no second one is added.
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
    // xmlNodeGetContent returns an allocated copy with the text of all descendants joined, so it
    // is copied into the string and then released.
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
        // This lock must end with the block: the mutex is not recursive, and taking it again below
        // while still held would deadlock.
        std::lock_guard lock(mutex);
        if (auto it = byGivenName.find(xsd.string()); it != byGivenName.end()) return it->second;
    }
    std::error_code ec;
    // Different spellings of one path resolve to the same key and share one parsed schema. If
    // resolving fails, the path as given is the key.
    std::filesystem::path key = std::filesystem::weakly_canonical(xsd, ec);
    if (ec) key = xsd;
    // Held until the return, parsing included, so two threads asking for the same new schema do
    // not both parse it. Requests for other schemas wait meanwhile, unless byGivenName already
    // answers them.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key.string()); it != cache.end()) {
        if (remember) byGivenName.emplace(xsd.string(), it->second);
        return it->second;
    }
    // Failures are not cached, here or below, so a later call tries again and succeeds once the
    // file is in place.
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
    // The handler belongs to the thread and points to the local collector, so it must be removed
    // before this function returns.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSchemaFreeParserCtxt(pctxt);
    if (!schema) {
        if (error) *error = "Schema inválido " + xsd.string() + ": " + parseErrors.message;
        return nullptr;
    }
    // The constructor is private, so make_shared could not reach it; a member function may call
    // new directly.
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
    // Translates only the first error's code. Codes that call for the same correction share one
    // reason.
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
        // A result with code -1, such as text that could not be parsed, ends here, since it has
        // neither a known code nor a path.
        if (r.path.empty()) return "O documento XML não segue o formato exigido (schema) ou não é um XML válido.";
        why = "não segue o schema";
        break;
    }
    if (r.path.empty()) return "O documento XML " + why + ".";
    // Takes the last step of the path and drops its position: "NFe/infNFe/det[2]" gives "det[2]"
    // and then "det". The full path follows in parentheses, so the position is not lost.
    const size_t slash = r.path.rfind('/');
    std::string name = slash == std::string::npos ? r.path : r.path.substr(slash + 1);
    if (const size_t open = name.find('['); open != std::string::npos) name.resize(open);
    return "O campo " + name + " (" + r.path + ") " + why + ".";
}

SchemaValidator::~SchemaValidator() {
    // The cache shares ownership of each validator, so the schema is freed only after the cache
    // and the last user have let go.
    if (schema_) xmlSchemaFree(static_cast<xmlSchemaPtr>(schema_));
}

ValidationResult SchemaValidator::validate(xmlDocPtr doc) const {
    ValidationResult r;
    if (!doc) {
        // Marks a failure that came before any schema check, so there is no libxml2 code to
        // report.
        r.code = -1;
        r.message = "documento vazio";
        r.errors.push_back(r.message);
        return r;
    }
    // What changes during a validation is kept in this context and in the local result; the shared
    // schema is only read.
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
    // Both conditions are needed: any collected message makes the result invalid, even when the
    // return code is 0.
    r.ok = rc == 0 && r.errors.empty();
    // A failure that reported no error would leave code at 0, which means valid, so the return
    // code takes its place.
    if (!r.ok && r.code == 0) r.code = rc;
    return r;
}

ValidationResult SchemaValidator::validate(const std::string& text) const {
    std::string error;
    int line = 0;
    DocPtr doc = parse(text, &error, &line);
    // A text that cannot be parsed comes back shaped like a failed validation, with path and value
    // empty, so callers handle both in the same way.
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
