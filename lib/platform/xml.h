#pragma once
// Small libxml2 helpers: parsing outside text safely, building elements with escaped text,
// serialising, and an XML Schema validator whose parsed schemas are cached.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libxml/tree.h>

namespace velq::xml {

struct DocDeleter { void operator()(xmlDoc* d) const { if (d) xmlFreeDoc(d); } };
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

// Parses outside text (answers, files a user picks): no network, no entity expansion, no DTD
// loading. Returns null on a parse error and, when given, sets the first error's text and line.
DocPtr parse(const std::string& text, std::string* error = nullptr, int* line = nullptr);
DocPtr parseFile(const std::filesystem::path& file, std::string* error = nullptr, int* line = nullptr);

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
