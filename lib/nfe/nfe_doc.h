#pragma once
// What the building operations of ZtNFe400 share: the document tree and the small writers that
// put cleaned, escaped text into it.
#include <string>

#include <libxml/tree.h>

#include "nfe/ZtNFe400.h"
#include "platform/xml.h"

struct ZtNFe400::Doc {
    velq::xml::DocPtr doc;
    xmlNodePtr nfe = nullptr;      // NFe
    xmlNodePtr infNFe = nullptr;   // infNFe
    bool closed = false;           // Registro_FechaXML done
    // The text of the document so far without its closing tags, and the last child of
    // infNFe already in it: each step serialises only what it appended.
    std::string body;
    xmlNodePtr lastSynced = nullptr;
};

struct ZtNFe400::Signed {
    velq::xml::DocPtr doc;
    std::string text;
};

namespace velq::nfe {

inline const char* const kNamespace = "http://www.portalfiscal.inf.br/nfe";

// A text made fit for the schema's text types: line breaks and tabs become blanks, characters
// outside the range the schema allows (blank to U+00FF) are dropped, blanks at both ends go.
std::string clean(const std::string& text);
// Trimmed, accents and symbols stripped (RemoveAcentuacao), then cleaned.
std::string plain(const std::string& text);
// The numeric value of a text as the program read it: leading blanks, a sign, digits and a
// decimal point; anything else ends the number; no number gives 0.
double num(const std::string& text);

// The interstate ICMS rate as the layout's list has it, "4.00", "7.00" or "12.00", from any plain
// decimal text of those values ("12", "12.0000"); empty text for any other value.
std::string interstateRate(const std::string& text);

// Column n (from 1) of a row as text; an absent column gives empty text.
std::string col(const ZtNFe400::Row& row, size_t n);
// Whether column n is present (within the row and not nil).
bool present(const ZtNFe400::Row& row, size_t n);

// Writers: put writes the cleaned value always; putIf only when the cleaned value is not empty;
// putPos only when its numeric value is above zero.
inline xmlNodePtr node(xmlNodePtr parent, const char* name) { return velq::xml::addNode(parent, name); }
inline void put(xmlNodePtr parent, const char* name, const std::string& value) {
    velq::xml::addText(parent, name, clean(value));
}
inline void putIf(xmlNodePtr parent, const char* name, const std::string& value) {
    std::string v = clean(value);
    if (!v.empty()) velq::xml::addText(parent, name, v);
}
inline void putPos(xmlNodePtr parent, const char* name, const std::string& value) {
    if (num(value) > 0) put(parent, name, value);
}

}  // namespace velq::nfe
