#pragma once
// A complete, valid invoice for the engine, the item row builder and the schema check of the
// documents the tests build.
#include <filesystem>
#include <map>
#include <string>

#include "nfe/ZtNFe400.h"
#include "nfe_steps.h"
#include "platform/xml.h"

namespace velq::test::nfe {

// An item row of 77 (or 85) columns: a taxed item of the normal regime, CST 00, IPI 50,
// PIS and COFINS 01. Columns given in `cols` replace the defaults; "~" makes a column absent.
ZtNFe400::Row item(const std::map<int, std::string>& cols = {}, size_t ncols = 77);

// Fills an engine with a domestic sale of one item from an issuer in SP (regime normal) to a
// contributor in SP; the files go under `xmlFolder`.
void fillInvoice(ZtNFe400& n, const std::filesystem::path& xmlFolder);

// Sets Ide_cDV and the access key (Ide_nNfe) from the members: cUF (Ini_cUFWS), the year and
// month of dhEmi, the issuer's CNPJ, mod, serie, nNF, tpEmis and cNF.
void setAccessKey(ZtNFe400& n);

// The document with a placeholder signature in the signature's place, validated against the
// official nfe_v4.00.xsd: the unsigned document must be valid but for the signature.
velq::xml::ValidationResult validateUnsigned(const std::string& cXML);

// The text of every element of that name, in document order.
std::vector<std::string> texts(const std::string& cXML, const std::string& name);
// Whether an element of that name exists.
bool hasElement(const std::string& cXML, const std::string& name);
// Text of the first `name` inside the first `group` (empty when missing).
std::string textIn(const std::string& cXML, const std::string& group, const std::string& name);
// Names of the children of the first element of that name.
std::vector<std::string> children(const std::string& cXML, const std::string& name);

}  // namespace velq::test::nfe
