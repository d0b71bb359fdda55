/*
 * Supplies the invoice data the NF-e tests start from and reads the engine's XML back as plain
 * strings. fillInvoice gives the engine one consistent sale, taking its row from item and its
 * access key from setAccessKey, so a test changes only what it is about before the building calls
 * run. The resulting text goes to validateUnsigned for the schema check or to the lookup
 * functions, which parse it anew on each call, visit its elements through walk and return copies,
 * so no result points into a freed document.
 */
#include "nfe_support.h"

#include <functional>

#include <libxml/tree.h>

namespace velq::test::nfe {

// Columns count from 1 in both maps and sit at n - 1 in the row, so column 7 is row[6]; a key
// below 1 would index before the start. The default amounts agree with each other: 2 x 10.00 =
// 20.00, of which 18% is 3.60, 5% is 1.00, 1.65% is 0.33 and 7.6% is 1.52. Column 38 has no
// default and stays a default-built value.
ZtNFe400::Row item(const std::map<int, std::string>& cols, size_t ncols) {
    static const std::map<int, std::string> defaults = {
        {1, "PRD001"}, {2, "SEM GTIN"}, {3, "PRODUTO TESTE"}, {4, "UN"}, {5, "2.0000"},
        {6, "10.0000"}, {7, "20.00"}, {8, "UN"}, {9, "2.0000"}, {10, "10.0000"}, {11, ""},
        {12, "84818099"}, {13, "   "}, {14, "5102"}, {15, "SEM GTIN"}, {16, "0.00"}, {17, "0.00"},
        {18, "0.00"}, {19, "0.00"}, {20, "1"}, {21, "0"}, {22, "0.00"}, {23, "00"}, {24, "3"},
        {25, "20.00"}, {26, "18.0000"}, {27, "3.60"}, {28, ""}, {29, "0"}, {30, "102"},
        {31, "0.0000"}, {32, "0.00"}, {33, "50"}, {34, "20.00"}, {35, "5.0000"}, {36, "1.00"},
        {37, "999"}, {39, "0.00"}, {40, "0.00"}, {41, "0.0000"}, {42, "0.00"}, {43, ""},
        {44, "0.0000"}, {45, "0.00"}, {46, "0.00"}, {47, "01"}, {48, "20.00"}, {49, "1.6500"},
        {50, "0.33"}, {51, "01"}, {52, "20.00"}, {53, "7.6000"}, {54, "1.52"}, {55, "0.00"},
        {56, "0.0000"}, {57, "0.00"}, {58, ""}, {59, ""}, {60, ""}, {61, ""}, {62, ""}, {63, ""},
        {64, ""}, {65, ""}, {66, ""}, {67, ""}, {68, ""}, {69, ""}, {70, "20.00"}, {71, "2.0000"},
        {72, "18.0000"}, {73, "12.00"}, {74, "100.0000"}, {75, "0.00"}, {76, "0.00"}, {77, "0.00"},
        {78, "0.00"}, {79, "0.0000"}, {80, "0.00"}, {81, ""}, {82, ""}, {83, ""}, {84, ""}, {85, ""},
    };
    ZtNFe400::Row row(ncols);
    // With 77 columns the defaults for 78 to 85 are skipped, as they would land past the end.
    for (const auto& [n, v] : defaults)
        if (static_cast<size_t>(n) <= ncols) row[n - 1] = v;
    for (const auto& [n, v] : cols) {
        // An override past the end widens the row: column 80 on a row of 77 makes it 80 wide, with
        // 78 and 79 default-built.
        if (static_cast<size_t>(n) > row.size()) row.resize(n);
        row[n - 1] = v == "~" ? velq::Value() : velq::Value(v);
    }
    return row;
}

// The key is a stored copy, so this must run again after a member it reads has changed; signing
// refuses a key that disagrees with the invoice's number. Ide_dhEmi has to start as YYYY-MM, since
// year and month are cut out by position.
void setAccessKey(ZtNFe400& n) {
    // The width is compared first because the subtraction is unsigned and would wrap; a text
    // longer than w comes back uncut and would make the key too long.
    auto pad = [](const std::string& s, size_t w) { return std::string(w > s.size() ? w - s.size() : 0, '0') + s; };
    // 2 + 2 + 2 + 14 + 2 + 3 + 9 + 1 + 8 = 43 digits; the sample invoice gives 35, 25, 03,
    // 11222333000181, 55, 001, 000000123, 1, 01000123.
    std::string key = n.Ini_cUFWS + n.Ide_dhEmi.substr(2, 2) + n.Ide_dhEmi.substr(5, 2) + pad(n.emit_cnpj, 14) +
                      n.Ide_cmod + pad(n.Ide_serie, 3) + pad(n.Ide_nNF, 9) + n.Ini_tpEmis + pad(n.Ide_cNF, 8);
    // For the sample invoice the weighted sum is 353, which leaves 1 when divided by 11, so the
    // digit is 0 and the full key has 44 digits.
    n.Ide_cDV = ZtNFe400::Modulo11(key, 2, 9);
    n.Ide_nNfe = key + n.Ide_cDV;
}

void fillInvoice(ZtNFe400& n, const std::filesystem::path& xmlFolder) {
    std::filesystem::create_directories(xmlFolder / "Danfe");
    n.Ini_pastaXML = xmlFolder.string();
    n.Ini_pastaDanfe = "\\Danfe";
    n.Ini_pastaProtocolo = "\\Emitidas";
    n.Ini_pastaAssinado = "\\Assinado";
    n.Ini_cUFWS = "35";
    n.Ini_cMUNWS = "3550308";
    n.Ini_tpAmb = "2";
    n.Ini_tpImp = "1";
    n.Ini_tpEmis = "1";
    n.Ini_verProc = "20240331";
    n.cVersaoDados = "4.00";

    n.emit_cnpj = "11222333000181";
    n.Ide_cNF = "01000123";
    n.Ide_cmod = "55";
    n.Ide_serie = "1";
    n.Ide_nNF = "123";
    n.Ide_dhEmi = "2025-03-14T10:15:00-03:00";
    // Has to come after the state, emission type, CNPJ, model, series, number, code and date
    // above, all of which go into the key.
    setAccessKey(n);
    n.id_Lote = "123";
    n.Ide_natOp = "VENDA DE MERCADORIA";
    n.Ide_dhSaiEnt = "2025-03-14T16:00:00-03:00";
    n.Ide_tpNF = "1";
    n.Ide_idDest = "1";
    n.Ide_finNFe = "1";
    n.Ide_indFinal = "0";
    n.Ide_indPres = "0";
    n.Ide_procEmi = "0";

    n.emit_nome = "EMPRESA TESTE LTDA";
    n.emit_fant = "TESTE";
    n.emit_logr = "RUA DOS TESTES";
    n.emit_num = "100";
    n.emit_bai = "CENTRO";
    n.emit_mun = "3550308";
    n.emit_mund = "SAO PAULO";
    n.emit_uf = "SP";
    n.emit_cep = "01001000";
    n.emit_pais = "1058";
    n.emit_paisd = "BRASIL";
    n.emit_fone = "1133334444";
    n.emit_ie = "111222333444";
    n.emit_crt = "3";

    n.dest_uf = "SP";
    n.dest_cnpj = "11444777000161";
    n.dest_nome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    n.dest_lgr = "AVENIDA DAS COMPRAS";
    n.dest_nro = "2500";
    n.dest_bairro = "DISTRITO INDUSTRIAL";
    n.dest_cmun = "3509502";
    n.dest_xmun = "CAMPINAS";
    n.dest_cep = "13010000";
    n.dest_cpais = "1058";
    n.dest_pais = "BRASIL";
    n.dest_fone = "1932221111";
    n.dest_indiedest = "1";
    n.dest_ie = "555666777888";
    n.dest_email = "compras@example.invalid";

    n.trans_modFrete = "9";

    n.aItens = {item()};
    // The totals repeat the single row's amounts, and vNF is products plus IPI: 20.00 + 1.00. A
    // test that changes the items' amounts must change these as well, because signing compares
    // totals such as vProd with the sum of the items.
    n.total_vBC = "20.00";
    n.total_vICMS = "3.60";
    n.total_vProd = "20.00";
    n.total_vIPI = "1.00";
    n.total_vPIS = "0.33";
    n.total_vCOFINS = "1.52";
    n.total_vNF = "21.00";

    n.cob_nFat = "123";
    n.cob_vOrig = "21.00";
    n.cob_vLiq = "21.00";
    n.aDup = {{"001", "2025-04-14", "21.00"}};
    n.aFP = {{"1", "15", "21.00"}};
    n.infAdic_InfCpl = "Valor aproximado de tributos R$ 4,20 (20,00%) Fonte: IBPT.";
}

namespace {
// Visits n, its later siblings and all elements below them, parents first, which is document
// order; a null start does nothing. The callback cannot stop the walk, so callers that want the
// first match keep a flag.
void walk(xmlNodePtr n, const std::function<void(xmlNodePtr)>& f) {
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            f(n);
            walk(n->children, f);
        }
    }
}
}  // namespace

velq::xml::ValidationResult validateUnsigned(const std::string& cXML) {
    std::string text = withPlaceholderSignature(cXML);
    std::string error;
    auto v = velq::xml::SchemaValidator::forFile(std::filesystem::path(VELQ_SCHEMAS_DIR) / "nfe_v4.00.xsd", &error);
    // A schema that cannot be loaded is reported like a validation error, with the reason in both
    // the message and the list.
    if (!v) {
        velq::xml::ValidationResult r;
        r.message = error;
        r.errors.push_back(error);
        return r;
    }
    return v->validate(text);
}

std::vector<std::string> texts(const std::string& cXML, const std::string& name) {
    std::vector<std::string> out;
    auto doc = velq::xml::parse(cXML);
    if (!doc) return out;
    walk(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr n) {
        // libxml2 holds the local name here, so the match ignores prefixes and namespaces.
        if (name == reinterpret_cast<const char*>(n->name)) out.push_back(velq::xml::content(n));
    });
    return out;
}

// Text that does not parse gives false, the same answer as a missing element.
bool hasElement(const std::string& cXML, const std::string& name) {
    bool found = false;
    auto doc = velq::xml::parse(cXML);
    if (doc)
        walk(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr n) {
            if (name == reinterpret_cast<const char*>(n->name)) found = true;
        });
    return found;
}

std::vector<std::string> children(const std::string& cXML, const std::string& name) {
    std::vector<std::string> out;
    auto doc = velq::xml::parse(cXML);
    if (!doc) return out;
    bool done = false;
    walk(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr n) {
        // The flag keeps later elements of the same name, nested ones included, from adding their
        // children.
        if (done || name != reinterpret_cast<const char*>(n->name)) return;
        done = true;
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) out.push_back(reinterpret_cast<const char*>(c->name));
    });
    return out;
}

std::string textIn(const std::string& cXML, const std::string& group, const std::string& name) {
    auto doc = velq::xml::parse(cXML);
    if (!doc) return {};
    std::string out;
    bool done = false;
    walk(xmlDocGetRootElement(doc.get()), [&](xmlNodePtr n) {
        // Only the first group is searched; if it lacks `name`, later groups are not tried.
        if (done || group != reinterpret_cast<const char*>(n->name)) return;
        done = true;
        walk(n->children, [&](xmlNodePtr c) {
            // An element with empty text does not end the search, so a later one in the same group
            // can still supply the result.
            if (out.empty() && name == reinterpret_cast<const char*>(c->name)) out = velq::xml::content(c);
        });
    });
    return out;
}

}  // namespace velq::test::nfe
