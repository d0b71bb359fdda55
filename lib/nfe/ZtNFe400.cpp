// The engine object: construction and the document tree.
#include "nfe/ZtNFe400.h"

#include "nfe/nfe_doc.h"

ZtNFe400::ZtNFe400() = default;
ZtNFe400::~ZtNFe400() = default;

namespace {
const std::string kClosing = "</infNFe></NFe>";
}

void ZtNFe400::syncXML() {
    if (!doc_ || !doc_->nfe) {
        cXML.clear();
        return;
    }
    Doc& d = *doc_;
    if (!d.lastSynced) {
        // The first step: the whole document, which ends with the closing tags.
        std::string full = velq::xml::toString(d.nfe);
        if (!d.infNFe->children || full.size() < kClosing.size() ||
            full.compare(full.size() - kClosing.size(), kClosing.size(), kClosing) != 0) {
            cXML = full;
            return;
        }
        d.body = full.substr(0, full.size() - kClosing.size());
        d.lastSynced = xmlGetLastChild(d.infNFe);
    } else {
        for (xmlNodePtr n = d.lastSynced->next; n; n = n->next) {
            d.body += velq::xml::toString(n);
            d.lastSynced = n;
        }
    }
    cXML = d.body + kClosing;
}
