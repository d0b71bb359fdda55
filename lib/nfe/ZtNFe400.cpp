// The engine object: construction and the document tree.
#include "nfe/ZtNFe400.h"

#include "nfe/nfe_doc.h"

ZtNFe400::ZtNFe400() = default;
ZtNFe400::~ZtNFe400() = default;

void ZtNFe400::syncXML() {
    cXML = doc_ && doc_->nfe ? velq::xml::toString(doc_->nfe) : std::string();
}
