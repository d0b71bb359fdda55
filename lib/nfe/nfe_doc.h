#pragma once
// The document tree behind ZtNFe400's building operations.
#include <libxml/tree.h>

#include "nfe/ZtNFe400.h"

struct ZtNFe400::Doc {
    xmlDocPtr doc = nullptr;
    xmlNodePtr nfe = nullptr;      // NFe
    xmlNodePtr infNFe = nullptr;   // infNFe
    bool closed = false;           // Registro_FechaXML done
    ~Doc() { if (doc) xmlFreeDoc(doc); }
};
