#pragma once
// The fields of an NF-e a user types in the registers, named in the user's words: a schema error
// at an element of the document ("enviNFe/NFe/infNFe/dest/IE") becomes "Inscrição Estadual do
// destinatário inválida: ABC (cliente 000099)", naming the record the field comes from.
#include <string>
#include <vector>

namespace velq::nfe {

// The records behind an invoice's document: its customer, its carrier, and the product of each
// item (products[0] is item 1).
struct SchemaRecords {
    std::string customer, carrier;
    std::vector<std::string> products;
};

// The Portuguese line for a schema error at that element (path as the XML validator gives it,
// value its text); message is the validator's text, read for a missing element. An element of no
// register gives "Campo <name> inválido" with its path; an empty path gives an empty text.
std::string schemaFieldText(const std::string& path, const std::string& value, const std::string& message,
                            const SchemaRecords& records);

}  // namespace velq::nfe
