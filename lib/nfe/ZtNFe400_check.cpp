// What is checked before a document is signed or a request sent: the certificate's validity, the
// access key and the totals of the invoice.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

#include "nfe/nfe_doc.h"
#include "nfe/nfe_ws.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

namespace velq::nfe {

namespace {

// A validity limit as the messages give it: its date, and its hour too when the day is today, so
// that a certificate valid from this afternoon, or expired this morning, says when.
std::string localWhen(std::time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    const std::time_t now = std::time(nullptr);
    struct tm today {};
    localtime_r(&now, &today);
    char buf[64];
    if (tm.tm_year == today.tm_year && tm.tm_yday == today.tm_yday)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d às %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                      tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return buf;
}

// An amount of the document in cents: "123.45", "-0.5", "7" (rounded half away from zero on the
// third decimal); nullopt when the text is no number.
std::optional<std::int64_t> cents(const std::string& text) {
    std::string t = utf8::trim(text);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (t[i] == '-' || t[i] == '+') negative = t[i++] == '-';
    std::int64_t whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) whole = whole * 10 + (t[i] - '0');
    int frac[3] = {0, 0, 0};
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (int k = 0; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++k, ++digits)
            if (k < 3) frac[k] = t[i] - '0';
    }
    if (i != t.size() || digits == 0 || whole > 1000000000000LL) return std::nullopt;
    std::int64_t c = whole * 100 + frac[0] * 10 + frac[1] + (frac[2] >= 5 ? 1 : 0);
    return negative ? -c : c;
}

// A decimal text as digits and the number of decimals ("2.5000" -> 25000, 4); nullopt when the
// text is no plain unsigned decimal number.
struct Decimal {
    __int128 digits = 0;
    int scale = 0;
};
std::optional<Decimal> decimal(const std::string& text) {
    const std::string t = utf8::trim(text);
    Decimal d;
    bool point = false;
    int count = 0;
    for (char c : t) {
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || ++count > 30) return std::nullopt;
        d.digits = d.digits * 10 + (c - '0');
        if (point) ++d.scale;
    }
    if (count == 0) return std::nullopt;
    return d;
}

// quantity times unit price rounded half up to the cent, in cents, by the rounding the invoice's
// items were worked out with
std::optional<std::int64_t> productCents(const std::string& quantity, const std::string& price) {
    if (!decimal(quantity) || !decimal(price)) return std::nullopt;
    return std::llround(velq::ROUNDPRODUCT(velq::parseNumber(quantity), velq::parseNumber(price), 2) * 100);
}

std::string amount(std::int64_t c) {
    std::string sign = c < 0 ? "-" : "";
    if (c < 0) c = -c;
    std::string frac = std::to_string(c % 100);
    return sign + std::to_string(c / 100) + "." + (frac.size() < 2 ? "0" + frac : frac);
}

// Children of an element, whatever their names.
std::vector<xmlNodePtr> elements(xmlNodePtr parent) {
    std::vector<xmlNodePtr> v;
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) v.push_back(c);
    return v;
}

// The items' sum of one value: the element `name` of each tax group (ICMS00, PISAliq ...)
// under the item's `tax` group, or of prod when tax is null.
struct Sum {
    std::int64_t cents = 0;
    std::string bad;   // a value that is no number
};

void add(Sum& s, xmlNodePtr value) {
    if (!value) return;
    auto c = cents(textOf(value));
    if (!c) {
        if (s.bad.empty()) s.bad = textOf(value);
        return;
    }
    s.cents += *c;
}

}  // namespace

std::string validityProblem(const velq::Certificate& cert) {
    if (cert.expired()) return "Certificado digital vencido em " + localWhen(cert.notAfter()) + ".";
    if (cert.notYetValid()) return "Certificado digital válido somente a partir de " + localWhen(cert.notBefore()) + ".";
    return {};
}

std::shared_ptr<velq::Certificate> usableCertificate(const std::string& serial, std::string& msg) {
    msg.clear();
    if (utf8::trim(serial).empty()) return nullptr;
    velq::CertLookup l = velq::CertStore::lookup(serial);
    if (!l.cert) {
        if (!l.badPassword.empty()) msg = "Senha do certificado inválida: " + l.badPassword.front().filename().string();
        return nullptr;
    }
    msg = validityProblem(*l.cert);
    if (!msg.empty()) return nullptr;
    return l.cert;
}

std::string cnfProblem(const std::string& cnf, const std::string& nNF) {
    const std::string c = utf8::trim(cnf);
    if (c.size() != 8 || !std::all_of(c.begin(), c.end(), [](char d) { return d >= '0' && d <= '9'; }))
        return "Código numérico (cNF) da chave de acesso inválido: " + clip(c, 20) + ".";
    // the same number as the invoice's, leading zeros aside
    const std::string n = utf8::trim(nNF);
    const size_t from = n.find_first_not_of('0');
    const std::string own = from == std::string::npos ? std::string("0") : n.substr(from);
    const size_t cFrom = c.find_first_not_of('0');
    if (own == (cFrom == std::string::npos ? std::string("0") : c.substr(cFrom)))
        return "Código numérico (cNF) da chave de acesso igual ao número da NF-e: " + c + ".";
    // one digit eight times, or digits each one above (or below) the one before, 9 going on to 0
    bool same = true, up = true, down = true;
    for (size_t k = 1; k < c.size(); ++k) {
        const int prev = c[k - 1] - '0', d = c[k] - '0';
        same = same && d == prev;
        up = up && d == (prev + 1) % 10;
        down = down && d == (prev + 9) % 10;
    }
    if (same || up || down) return "Código numérico (cNF) da chave de acesso em sequência que a SEFAZ recusa: " + c + ".";
    return {};
}

bool keyDigitOk(const std::string& key) {
    return isAccessKey(key) && ZtNFe400::Modulo11(key.substr(0, 43), 2, 9) == key.substr(43);
}

std::string checkInvoice(const std::string& xml) {
    auto doc = velq::xml::parse(xml);
    return doc ? checkInvoice(doc.get()) : std::string();
}

std::string checkInvoice(xmlDocPtr doc) {
    xmlNodePtr inf = doc ? nfeFirst(xmlDocGetRootElement(doc), "infNFe") : nullptr;
    // not an NF-e, or one without its identification: the signing step and the schema say what is wrong
    if (!inf || !nfeChild(inf, "ide")) return {};
    xmlChar* idAttr = xmlGetProp(inf, BAD_CAST "Id");
    std::string id = idAttr ? reinterpret_cast<const char*>(idAttr) : "";
    xmlFree(idAttr);
    std::string key = id.rfind("NFe", 0) == 0 ? id.substr(3) : id;
    if (!isAccessKey(key)) return "Chave de acesso inválida no Id da NF-e: " + clip(id, 60) + ".";
    if (!keyDigitOk(key))
        return "Dígito verificador da chave de acesso inválido: " + key + " (o dígito deveria ser " +
               ZtNFe400::Modulo11(key.substr(0, 43), 2, 9) + ").";

    // the key: cUF(2) AAMM(4) CNPJ(14) mod(2) serie(3) nNF(9) tpEmis(1) cNF(8) cDV(1)
    xmlNodePtr ide = nfeChild(inf, "ide");
    auto pad = [](const std::string& s, size_t n) { return s.size() >= n ? s : std::string(n - s.size(), '0') + s; };
    std::string dh = nfeText(ide, "dhEmi");
    std::string aamm = dh.size() >= 7 ? dh.substr(2, 2) + dh.substr(5, 2) : dh;
    xmlNodePtr emit = nfeChild(inf, "emit");
    struct Part {
        const char* name;
        size_t at, len;
        std::string ide;
    } parts[] = {
        {"cUF", 0, 2, nfeText(ide, "cUF")},
        {"dhEmi (ano e mês)", 2, 4, aamm},
        {"CNPJ do emitente", 6, 14, nfeChild(emit, "CNPJ") ? nfeText(emit, "CNPJ") : key.substr(6, 14)},
        {"mod", 20, 2, nfeText(ide, "mod")},
        {"serie", 22, 3, pad(nfeText(ide, "serie"), 3)},
        {"nNF", 25, 9, pad(nfeText(ide, "nNF"), 9)},
        {"tpEmis", 34, 1, nfeText(ide, "tpEmis")},
        {"cNF", 35, 8, pad(nfeText(ide, "cNF"), 8)},
        {"cDV", 43, 1, nfeText(ide, "cDV")},
    };
    for (const Part& p : parts)
        if (key.substr(p.at, p.len) != p.ide)
            return "Chave de acesso difere da identificação da NF-e: " + std::string(p.name) + " " +
                   key.substr(p.at, p.len) + " na chave, " + clip(p.ide, 20) + " na nota.";
    if (std::string bad = cnfProblem(key.substr(35, 8), nfeText(ide, "nNF")); !bad.empty()) return bad;

    // the totals, each against the sum of the items' values (the rounded values as written)
    xmlNodePtr tot = nfeChild(nfeChild(inf, "total"), "ICMSTot");
    if (!tot) return "Totais da NF-e (ICMSTot) não informados.";
    Sum vProd, vDesc, vFrete, vSeg, vOutro, vBC, vICMS, vICMSDeson, vBCST, vST, vFCP, vFCPST, vIPI, vPIS, vCOFINS, vII;
    Sum vFCPUFDest, vICMSUFDest, vICMSUFRemet, vTotTrib;
    int itemNo = 0;
    for (xmlNodePtr det = inf->children; det; det = det->next) {
        if (det->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(det->name), "det") != 0) continue;
        ++itemNo;
        xmlNodePtr prod = nfeChild(det, "prod");
        // the item's value is its quantity times its unit price, rounded to the cent
        if (nfeChild(prod, "vProd") && nfeChild(prod, "qCom") && nfeChild(prod, "vUnCom")) {
            auto expected = productCents(nfeText(prod, "qCom"), nfeText(prod, "vUnCom"));
            auto written = cents(nfeText(prod, "vProd"));
            xmlChar* nItem = xmlGetProp(det, BAD_CAST "nItem");
            const std::string item = nItem ? reinterpret_cast<const char*>(nItem) : std::to_string(itemNo);
            xmlFree(nItem);
            if (!expected || !written)
                return "Valor inválido no item " + clip(item, 5) + " da NF-e (qCom, vUnCom ou vProd).";
            if (*expected != *written)
                return "Valor vProd do item " + clip(item, 5) + " da NF-e (" + amount(*written) +
                       ") difere de qCom x vUnCom (" + amount(*expected) + ").";
        }
        if (nfeText(prod, "indTot") != "0") add(vProd, nfeChild(prod, "vProd"));
        add(vDesc, nfeChild(prod, "vDesc"));
        add(vFrete, nfeChild(prod, "vFrete"));
        add(vSeg, nfeChild(prod, "vSeg"));
        add(vOutro, nfeChild(prod, "vOutro"));
        xmlNodePtr imp = nfeChild(det, "imposto");
        add(vTotTrib, nfeChild(imp, "vTotTrib"));
        for (xmlNodePtr g : elements(nfeChild(imp, "ICMS"))) {
            add(vBC, nfeChild(g, "vBC"));
            add(vICMS, nfeChild(g, "vICMS"));
            add(vICMSDeson, nfeChild(g, "vICMSDeson"));
            add(vBCST, nfeChild(g, "vBCST"));
            add(vST, nfeChild(g, "vICMSST"));
            add(vFCP, nfeChild(g, "vFCP"));
            add(vFCPST, nfeChild(g, "vFCPST"));
        }
        add(vIPI, nfeChild(nfeChild(nfeChild(imp, "IPI"), "IPITrib"), "vIPI"));
        for (xmlNodePtr g : elements(nfeChild(imp, "PIS"))) add(vPIS, nfeChild(g, "vPIS"));
        for (xmlNodePtr g : elements(nfeChild(imp, "COFINS"))) add(vCOFINS, nfeChild(g, "vCOFINS"));
        add(vII, nfeChild(nfeChild(imp, "II"), "vII"));
        xmlNodePtr uf = nfeChild(imp, "ICMSUFDest");
        add(vFCPUFDest, nfeChild(uf, "vFCPUFDest"));
        add(vICMSUFDest, nfeChild(uf, "vICMSUFDest"));
        add(vICMSUFRemet, nfeChild(uf, "vICMSUFRemet"));
    }
    auto total = [&](const char* name) { return cents(nfeText(tot, name)); };
    std::pair<const char*, Sum*> sums[] = {
        {"vProd", &vProd}, {"vDesc", &vDesc}, {"vBC", &vBC},   {"vICMS", &vICMS},     {"vICMSDeson", &vICMSDeson},
        {"vFCPUFDest", &vFCPUFDest}, {"vICMSUFDest", &vICMSUFDest}, {"vICMSUFRemet", &vICMSUFRemet},
        {"vBCST", &vBCST}, {"vST", &vST},     {"vFCP", &vFCP},   {"vFCPST", &vFCPST}, {"vIPI", &vIPI},
        {"vPIS", &vPIS},   {"vCOFINS", &vCOFINS}, {"vII", &vII},
        {"vFrete", &vFrete}, {"vSeg", &vSeg}, {"vOutro", &vOutro}, {"vTotTrib", &vTotTrib},
    };
    for (auto& [name, sum] : sums) {
        // the approximate taxes may be left out of the totals; written, they are their items' sum
        if (std::strcmp(name, "vTotTrib") == 0 && !nfeChild(tot, name)) continue;
        if (!sum->bad.empty()) return "Valor inválido nos itens da NF-e (" + std::string(name) + "): " + clip(sum->bad, 30) + ".";
        auto t = total(name);
        if (!t) return "Total " + std::string(name) + " da NF-e inválido: " + clip(nfeText(tot, name), 30) + ".";
        if (*t != sum->cents)
            return "Total " + std::string(name) + " da NF-e (" + amount(*t) + ") difere da soma dos itens (" +
                   amount(sum->cents) + ").";
    }
    // vNF: products less discounts plus what the buyer pays on top; the exempted ICMS is deducted
    // when the operation asks for it, so both forms are taken
    std::int64_t parts2 = 0;
    for (const char* n : {"vProd", "vST", "vFCPST", "vFrete", "vSeg", "vOutro", "vII", "vIPI", "vIPIDevol"})
        parts2 += total(n).value_or(0);
    parts2 -= total("vDesc").value_or(0);
    std::int64_t deson = total("vICMSDeson").value_or(0);
    auto vNF = total("vNF");
    if (!vNF) return "Total vNF da NF-e inválido: " + clip(nfeText(tot, "vNF"), 30) + ".";
    if (*vNF != parts2 && *vNF != parts2 - deson)
        return "Total vNF da NF-e (" + amount(*vNF) + ") difere do valor calculado pelos totais (" +
               amount(deson ? parts2 - deson : parts2) + ").";
    return {};
}

}  // namespace velq::nfe
