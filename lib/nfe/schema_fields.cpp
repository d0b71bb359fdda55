/*
 * Turns one schema validation failure (element path, rejected value, validator message) into a
 * Portuguese phrase that names the field as a user knows it and the record it comes from. The path
 * is split into segments, and a message about an absent element redirects it to the element
 * expected. What lies below infNFe then selects a label table and a party by its group: emit,
 * dest, entrega, transp or det. A field found in its table gets the friendly wording; otherwise
 * the element name and its path are shown. Nothing is kept between calls except the constant
 * tables.
 */
#include "nfe/schema_fields.h"

#include <cstdlib>
#include <map>

namespace velq::nfe {

namespace {

struct Field {
    const char* label;
    bool feminine;   // "inválida", "informada"
};

// The fields of the parties (issuer, customer, delivery place, carrier) by element name.
const std::map<std::string, Field>& partyFields() {
    // Built on the first call and kept until the program ends, so a pointer to one of its entries
    // stays valid after the lookup. Keys are matched exactly, including case.
    static const std::map<std::string, Field> m = {
        {"IE", {"Inscrição Estadual", true}},
        {"IEST", {"Inscrição Estadual do substituto tributário", true}},
        {"IM", {"Inscrição Municipal", true}},
        {"ISUF", {"Inscrição SUFRAMA", true}},
        {"CNAE", {"CNAE", false}},
        {"CNPJ", {"CNPJ", false}},
        {"CPF", {"CPF", false}},
        {"idEstrangeiro", {"Documento de estrangeiro", false}},
        {"indIEDest", {"Indicador da Inscrição Estadual", false}},
        {"xNome", {"Nome", false}},
        {"xFant", {"Nome fantasia", false}},
        {"xLgr", {"Logradouro", false}},
        {"nro", {"Número do endereço", false}},
        {"xCpl", {"Complemento do endereço", false}},
        {"xBairro", {"Bairro", false}},
        {"cMun", {"Código do município", false}},
        {"xMun", {"Município", false}},
        {"UF", {"UF", true}},
        {"CEP", {"CEP", false}},
        {"cPais", {"Código do país", false}},
        {"xPais", {"País", false}},
        {"fone", {"Telefone", false}},
        {"email", {"E-mail", false}},
        {"xEnder", {"Endereço", false}},
    };
    return m;
}

// The fields of a product as an item carries them.
const std::map<std::string, Field>& productFields() {
    static const std::map<std::string, Field> m = {
        {"cProd", {"Código", false}},
        {"cEAN", {"Código de barras (GTIN)", false}},
        {"cEANTrib", {"Código de barras tributável (GTIN)", false}},
        {"xProd", {"Descrição", true}},
        {"NCM", {"NCM", false}},
        {"CEST", {"CEST", false}},
        {"EXTIPI", {"Código EX da TIPI", false}},
        {"CFOP", {"CFOP", false}},
        {"uCom", {"Unidade", true}},
        {"qCom", {"Quantidade", true}},
        {"vUnCom", {"Valor unitário", false}},
        {"vProd", {"Valor total", false}},
        {"uTrib", {"Unidade tributável", true}},
        {"qTrib", {"Quantidade tributável", true}},
        {"vUnTrib", {"Valor unitário tributável", false}},
    };
    return m;
}

// The carrier's vehicle and trailers.
const std::map<std::string, Field>& vehicleFields() {
    // A table of its own because UF also exists among the party fields, where it carries another
    // label.
    static const std::map<std::string, Field> m = {
        {"placa", {"Placa do veículo", true}},
        {"UF", {"UF do veículo", true}},
        {"RNTC", {"RNTC do veículo", false}},
    };
    return m;
}

// Empty segments are dropped, so a leading or doubled slash does no harm: "/NFe//infNFe" gives
// "NFe" and "infNFe", and "" or "/" gives an empty list.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= path.size()) {
        size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        if (end > from) out.push_back(path.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// "det[2]" → "det", 2; "dest" → "dest", 1.
std::string bare(const std::string& segment, int* position = nullptr) {
    const size_t open = segment.find('[');
    if (position) *position = open == std::string::npos ? 1 : std::atoi(segment.c_str() + open + 1);
    return open == std::string::npos ? segment : segment.substr(0, open);
}

// The first element the validator says it expected ("Expected is ( {ns}xNome, ..." → "xNome").
std::string expectedElement(const std::string& message) {
    // Matches only the wording with a single candidate. With any other the result is empty, and
    // the caller keeps the path as it came.
    const std::string lead = "Expected is ( ";
    size_t at = message.find(lead);
    if (at == std::string::npos) return {};
    at += lead.size();
    // The namespace in braces is skipped whole before looking for the end of the name; an unclosed
    // brace gives no name.
    if (at < message.size() && message[at] == '{') {
        const size_t close = message.find('}', at);
        if (close == std::string::npos) return {};
        at = close + 1;
    }
    const size_t end = message.find_first_of(" ,)", at);
    return message.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// An unknown code leaves the kind alone: "cliente 15" with a code, "cliente" without.
std::string record(const char* kind, const std::string& code) {
    return code.empty() ? std::string(kind) : std::string(kind) + " " + code;
}

}  // namespace

std::string schemaFieldText(const std::string& path, const std::string& value, const std::string& message,
                            const SchemaRecords& records) {
    std::vector<std::string> parts = split(path);
    if (parts.empty()) return {};
    // a missing element is told at its parent (or at the element found in its place)
    bool missing = false;
    if (message.find("Missing child element") != std::string::npos ||
        message.find("This element is not expected") != std::string::npos) {
        const std::string expected = expectedElement(message);
        if (!expected.empty()) {
            // Here the path ends at the element found in the wrong place, so the expected one
            // replaces it: dest/enderDest with xNome expected becomes dest/xNome. For a missing
            // child the path ends at the parent, and the name is appended.
            if (message.find("This element is not expected") != std::string::npos) parts.pop_back();
            parts.push_back(expected);
            missing = true;
        }
    }
    // the fields below infNFe
    std::vector<std::string> in;
    bool below = false;
    for (const auto& p : parts) {
        // Tested before the flag is set, so infNFe itself stays out; a path that ends there leaves
        // the list empty.
        if (below) in.push_back(p);
        if (bare(p) == "infNFe") below = true;
    }
    // Without infNFe in the path, the whole of it is used.
    if (!below) in = parts;
    const std::string name = bare(parts.back());

    // Stays null when the element is not in the chosen table; the party and record set beside it
    // then go unused.
    const Field* field = nullptr;
    std::string party, from;
    auto find = [&](const std::map<std::string, Field>& table) {
        auto it = table.find(name);
        if (it != table.end()) field = &it->second;
    };
    // Two segments are group and field, three have a subgroup between them. Deeper paths, such as
    // an item's taxes, get the generic wording.
    if (!in.empty() && in.size() <= 3) {
        const std::string group = bare(in[0]);
        const std::string sub = in.size() == 3 ? bare(in[1]) : std::string();
        if (group == "emit" && (in.size() == 2 || sub == "enderEmit")) {
            find(partyFields());
            party = "do emitente";
            from = "emitente";
        } else if (group == "dest" && (in.size() == 2 || sub == "enderDest")) {
            find(partyFields());
            party = "do destinatário";
            from = record("cliente", records.customer);
        } else if (group == "entrega" && in.size() == 2) {
            find(partyFields());
            party = "do local de entrega";
            from = record("cliente", records.customer);
        } else if (group == "transp" && in.size() == 3 && sub == "transporta") {
            find(partyFields());
            party = "da transportadora";
            from = record("transportadora", records.carrier);
        } else if (group == "transp" && in.size() == 3 && (sub == "veicTransp" || sub == "reboque")) {
            find(vehicleFields());
            party = "da transportadora";
            from = record("transportadora", records.carrier);
        } else if (group == "det" && in.size() == 3 && sub == "prod") {
            // Positions count from 1 and the product codes from 0: det[2] reads products[1]. An
            // item beyond the list keeps its number but has no code, as in "produto, item 5".
            int item = 1;
            bare(in[0], &item);
            find(productFields());
            party = "do produto";
            const std::string code =
                item >= 1 && static_cast<size_t>(item) <= records.products.size() ? records.products[item - 1] : "";
            from = record("produto", code) + ", item " + std::to_string(item);
        }
    }
    // Segments keep their positions here, so the generic wording still tells which item is meant,
    // as in "det[2]/...".
    std::string where;
    for (const auto& p : in) where += (where.empty() ? "" : "/") + p;
    if (!field) {
        if (missing) return "Campo " + name + " não informado (" + where + ")";
        return "Campo " + name + " inválido" + (value.empty() ? std::string() : ": " + value) + " (" + where + ")";
    }
    const std::string head = std::string(field->label) + " " + party;
    if (missing) return head + (field->feminine ? " não informada" : " não informado") + " (" + from + ")";
    // dest/CNPJ with value "123" and customer "15" gives "CNPJ do destinatário inválido: 123
    // (cliente 15)".
    return head + (field->feminine ? " inválida: " : " inválido: ") + (value.empty() ? "em branco" : value) + " (" +
           from + ")";
}

}  // namespace velq::nfe
