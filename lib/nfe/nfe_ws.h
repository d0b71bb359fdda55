#pragma once
// What the signing, web-service and answer operations of ZtNFe400 share.
#include <filesystem>
#include <memory>
#include <string>

#include <libxml/tree.h>

#include "nfe/ZtNFe400.h"
#include "platform/certstore.h"

struct ZtCertificado {
    std::shared_ptr<velq::Certificate> cert;
};

namespace velq::nfe {

// The signature template of a document, referring to the Id given.
std::string signatureTemplate(const std::string& id);
// A file of the engine from its members' text ("\" or "/" between the parts).
std::filesystem::path engineFile(const std::string& text);
// Whether a text is an access key (44 digits), fit to go into a file name.
bool isAccessKey(const std::string& key);
// Escapes a text for an element's content.
std::string escapeText(const std::string& text);

// Elements of a parsed answer by local name, in document order.
xmlNodePtr firstByName(xmlNodePtr node, const std::string& name);
xmlNodePtr lastByName(xmlNodePtr node, const std::string& name);
std::string textOf(xmlNodePtr node);

}  // namespace velq::nfe
