#pragma once
// Small libxml2 helpers: parsing outside text safely, building elements with escaped text,
// serialising, and an XML Schema validator whose parsed schemas are cached.
#include <cstddef>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libxml/tree.h>

namespace velq::xml {

struct DocDeleter { void operator()(xmlDoc* d) const { if (d) xmlFreeDoc(d); } };
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// What a document from outside may hold (a DANFE file, an answer of a web service, imported XML):
// its size, each element's text as its layout allows, the elements the layout counts. Element
// names are compared without regard to case; text is counted in characters.
struct Layout {
    std::size_t maxBytes = 64u << 20;     // the whole text
    std::size_t maxText = 64u << 20;      // an element's text when the layout names no bound for it
    std::size_t maxBlankRun = 64u << 10;  // blanks in a row between two tags (formatting)
    std::map<std::string, std::size_t> text;    // lower-case element name: most characters of its text
    std::map<std::string, std::size_t> count;   // lower-case element name: most of them in the document
};

// Why a document was refused: the bound it passed (element, limit, line) and the reason in
// Portuguese, lower case, for the caller's sentence ("o campo infCpl tem mais de 5.000 caracteres,
// o máximo que o leiaute permite").
struct Refusal {
    enum class Kind { None, TooLarge, Doctype, TextTooLong, Blanks, TooMany, Malformed };
    Kind kind = Kind::None;
    std::string element;
    std::size_t limit = 0;
    int line = 0;
    int column = 0, code = 0;   // Malformed: the parser's column and error code
    std::string text;     // the reason in Portuguese
    std::string detail;   // Malformed: the parser's own message
};

// The one parse of outside text: no network, no entity expansion, and a DOCTYPE (with its entity
// declarations) refused before any of the tree is built; a text larger than the layout's bytes is
// refused before it is read, and each element's text and count are held to the layout as the tree
// is built, so that a refused document costs no more memory than its bounds.
// Returns null on a refusal, with its reason when asked.
DocPtr parse(const std::string& text, const Layout& layout, Refusal* refusal = nullptr);
// The same under the default layout (no DOCTYPE, 64 MB); error gets the refusal's text and line
// its line.
DocPtr parse(const std::string& text, std::string* error = nullptr, int* line = nullptr);
// A file's text read (no more than the layout's bytes) and parsed as above.
DocPtr parseFile(const std::filesystem::path& file, const Layout& layout, Refusal* refusal = nullptr);
DocPtr parseFile(const std::filesystem::path& file, std::string* error = nullptr, int* line = nullptr);
// A count as the refusals write it: thousands split by points ("5.000").
std::string groupedCount(std::size_t n);

// A new child element holding the text, escaped (the text may be empty: <name></name>).
xmlNodePtr addText(xmlNodePtr parent, const char* name, const std::string& text);
// A new empty child element.
xmlNodePtr addNode(xmlNodePtr parent, const char* name);
void setAttr(xmlNodePtr node, const char* name, const std::string& value);

// The element and its descendants as text, without declaration or formatting blanks.
std::string toString(xmlNodePtr node);
// Text content of a node (empty for null).
std::string content(xmlNodePtr node);

struct ValidationResult {
    bool ok = false;
    int code = 0;                  // libxml2 error code of the first error (0 when valid)
    int line = 0;                  // line of the first error
    std::string message;           // first error's message, trimmed
    // The element of the first error, from the root: names joined by "/", a name repeated among
    // its siblings with its position ("NFe/infNFe/det[2]/prod/NCM"); empty when no element is known.
    std::string path;
    std::string value;             // that element's text, when it holds only text
    std::vector<std::string> errors;   // every error, "line N: message"
};

// What the first error of a validation means, in Portuguese, naming its element ("O campo IE
// (NFe/infNFe/dest/IE) não segue o formato exigido."); the validator's own text stays in message.
// Empty for a valid result.
std::string validationHint(const ValidationResult& result);

// An XML Schema (XSD) validator. Parsed schemas are kept, keyed by file, for the life of the
// process: forFile() parses a schema once and hands out the same validator afterwards. A
// validator can be used from several threads; each validation has its own context.
class SchemaValidator {
public:
    // The validator of that XSD file; null when the file is missing or is not a valid schema
    // (the reason in *error when given).
    static std::shared_ptr<const SchemaValidator> forFile(const std::filesystem::path& xsd,
                                                          std::string* error = nullptr);
    ~SchemaValidator();
    SchemaValidator(const SchemaValidator&) = delete;
    SchemaValidator& operator=(const SchemaValidator&) = delete;

    ValidationResult validate(xmlDocPtr doc) const;
    ValidationResult validate(const std::string& text) const;   // parses first (safely)
    const std::filesystem::path& file() const { return file_; }

private:
    SchemaValidator() = default;
    std::filesystem::path file_;
    void* schema_ = nullptr;       // xmlSchemaPtr
};

}  // namespace velq::xml
