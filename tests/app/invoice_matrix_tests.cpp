// Invoices made the way the invoice form makes them (the row taxes as each cell is typed, the
// totals, the save) and then sent through the program to the loopback stand-in of the tax
// authority: every invoice the form saves is authorised, valid against the official schema, its
// totals the sums of what its items write and its DANFE's figures the document's. The invoices are
// generated from the program's own tables: the ICMS CSTs the product register offers, the CSOSNs
// of the natures register, the sale natures of a new company, the purposes of the form, the kinds
// of customer the customer register takes and the interstate rates of the layout.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "app/invoice/FATLAN02.h"
#include "app/nfe/FATLAN15.h"
#include "app/registers/ESTARQ03.h"
#include "app/registers/RECARQ03.h"
#include "app/start/ASSISTENTE.h"
#include "app/utilities/CRIA.h"
#include "app/utilities/TOOLS.h"
#include "data/reference.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/ZtImpDanfe.h"
#include "nfe/ZtNFe400.h"
#include "nfe/ws_support.h"
#include "platform/money.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "platform/xml.h"
#include "print/printer.h"
#include "nfe_issuer.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"

using velq::test::SefazStub;
using velq::test::TestPki;
namespace fs = std::filesystem;

namespace {

const char* const kSeries = "1 ";
// the NF-e a complementary, adjustment or return invoice refers to
const char* const kReferencedKey = "35250311222333000181550010000001231010001230";
// the branch's Simples Nacional credit rate (arq000), which the remark and the items declare
const double kCreditRate = 2.56;

std::string six(long n) {
    std::string s = std::to_string(n);
    return std::string(6 - std::min<size_t>(6, s.size()), '0') + s;
}

std::string nine(const std::string& n) {
    std::string s = velq::utf8::trim(n);
    return std::string(9 - std::min<size_t>(9, s.size()), '0') + s;
}

// A CNPJ or CPF with its check digits, from a base of 12 or 9 digits.
std::string withCheckDigits(std::string base) {
    for (int round = 0; round < 2; ++round) {
        const bool cnpj = base.size() >= 12;
        int sum = 0;
        for (size_t k = 0; k < base.size(); ++k) {
            const int d = base[base.size() - 1 - k] - '0';
            const int weight = cnpj ? static_cast<int>(2 + k % 8) : static_cast<int>(2 + k);
            sum += d * weight;
        }
        const int rest = sum % 11;
        base += static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
    }
    return base;
}

// The interstate rates of the layout (pICMSInter's list in the official schema).
std::vector<double> layoutInterstateRates() {
    std::ifstream in(fs::path(VELQ_SCHEMAS_DIR) / "leiauteNFe_v4.00.xsd", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string xsd = ss.str();
    const size_t at = xsd.find("name=\"pICMSInter\"");
    const size_t end = xsd.find("</xs:simpleType>", at);
    std::vector<double> rates;
    if (at == std::string::npos || end == std::string::npos) return rates;
    const std::string part = xsd.substr(at, end - at);
    static const std::regex value("enumeration value=\"([0-9.]+)\"");
    for (auto m = std::sregex_iterator(part.begin(), part.end(), value); m != std::sregex_iterator(); ++m)
        rates.push_back(velq::parseNumber((*m)[1].str()));
    return rates;
}

// The code of a list entry ("10-Tributado ..." is "10", "101 - Trib. ..." is "101").
std::string codeOf(const std::string& entry) {
    size_t n = 0;
    while (n < entry.size() && entry[n] >= '0' && entry[n] <= '9') ++n;
    return entry.substr(0, n);
}

// ---- what is generated ----

// The substitution a product carries: none, at a margin of 0 (the ST works out at zero against
// the own ICMS of the same rate) or at a positive margin.
enum class St { None, ZeroMargin, Margin };
const St kSts[] = {St::None, St::ZeroMargin, St::Margin};
const char* stName(St s) { return s == St::None ? "sem-st" : s == St::ZeroMargin ? "st-margem-0" : "st-margem-40"; }

// The reductions of the products of one kind, an item each: none, of the base, of the rate.
const int kReductions[] = {0, 1, 2};

// A kind of customer, as the customer register stores it.
struct CustomerKind {
    const char* name;
    int person;               // c040pess_: 1 legal, 2 natural
    const char* indicator;    // c040cicm_
    int purpose;              // c040obje_: 1 own use (a final consumer), 2 resale
    const char* ie;           // c040insc_: "" none, "ISENTO" or a number
    bool abroad = false;
};
const CustomerKind kKinds[] = {
    {"contribuinte", 1, "1", 2, "110042490114"},
    {"isento", 1, "2", 2, "ISENTO"},
    {"nao-contribuinte-com-ie", 1, "9", 1, "110042490114"},
    {"nao-contribuinte-sem-ie", 2, "9", 2, ""},
    {"consumidor", 2, "9", 1, ""},
    {"produtor-rural", 2, "1", 2, "110042490114"},
    {"exterior", 1, "9", 1, "", true},
};

// Where a customer is: the issuer's state, or another state at one of the layout's interstate rates.
struct Place {
    std::string state;
    double interstate = 0;   // the state's interstate rate; 0 for the issuer's own state
};

struct Combination {
    std::string code;        // CST, or CSOSN under the Simples Nacional
    bool natureIcms;         // the operation nature carries ICMS
    St st;
    size_t kind;             // index into kKinds
    size_t place;            // index into the places (the foreign customer has none)
    int purpose;             // c044fina_
    std::string name() const;
};

struct Made {
    std::string name;
    std::string number;      // the saved invoice's number
    bool typedTaxes = false;
};

// The labels of the DANFE's tax boxes and the totals of the document they show.
const std::pair<const char*, const char*> kDanfeTotals[] = {
    {"Base de Cálculo do ICMS", "vBC"}, {"Valor do ICMS", "vICMS"}, {"Base de Cálculo ICMS Substituição", "vBCST"},
    {"Valor do ICMS Substituição", "vST"}, {"V. ICMS UF Remet.", "vICMSUFRemet"}, {"V. FCP UF Dest.", "vFCPUFDest"},
    {"Valor Total dos Produtos", "vProd"}, {"Valor do Frete", "vFrete"}, {"Valor do Seguro", "vSeg"},
    {"Desconto", "vDesc"}, {"Outras Despesas Acessórias", "vOutro"}, {"Valor do IPI", "vIPI"},
    {"V. ICMS UF Dest.", "vICMSUFDest"}, {"V. Aprox. Tributos", "vTotTrib"}, {"Valor Total da Nota", "vNF"},
};

// Each total of the document, the items' values it sums and the header column the save stored it in.
struct TotalOf {
    const char* total;
    const char* items;
    const char* column;
};
const TotalOf kTotals[] = {
    {"vProd", "n:prod/n:vProd", "c044totp_"},
    {"vDesc", "n:prod/n:vDesc", "c044vdes_"},
    {"vFrete", "n:prod/n:vFrete", "c044vfre_"},
    {"vSeg", "n:prod/n:vSeg", "c044vseg_"},
    {"vOutro", "n:prod/n:vOutro", "c044vout_"},
    {"vBC", "n:imposto/n:ICMS/*/n:vBC", "c044bicm_"},
    {"vICMS", "n:imposto/n:ICMS/*/n:vICMS", "c044vicm_"},
    {"vBCST", "n:imposto/n:ICMS/*/n:vBCST", "c044bisu_"},
    {"vST", "n:imposto/n:ICMS/*/n:vICMSST", "c044visu_"},
    {"vIPI", "n:imposto/n:IPI/n:IPITrib/n:vIPI", "c044vipi_"},
    {"vICMSUFDest", "n:imposto/n:ICMSUFDest/n:vICMSUFDest", nullptr},
    {"vFCPUFDest", "n:imposto/n:ICMSUFDest/n:vFCPUFDest", nullptr},
    {"vTotTrib", "n:imposto/n:vTotTrib", "c044vptr_"},
    {"vNF", nullptr, "c044totn_"},
};

// A document read for its numbers.
class Doc {
public:
    explicit Doc(const std::string& xml) : doc_(velq::xml::parse(xml)) {
        if (!doc_) return;
        ctx_ = xmlXPathNewContext(doc_.get());
        xmlXPathRegisterNs(ctx_, BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
    }
    ~Doc() {
        if (ctx_) xmlXPathFreeContext(ctx_);
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    bool ok() const { return ctx_ != nullptr; }
    // The texts the path selects.
    std::vector<std::string> texts(const std::string& path) const {
        std::vector<std::string> out;
        if (!ctx_) return out;
        xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST path.c_str(), ctx_);
        if (r && r->nodesetval)
            for (int k = 0; k < r->nodesetval->nodeNr; ++k) out.push_back(velq::xml::content(r->nodesetval->nodeTab[k]));
        xmlXPathFreeObject(r);
        return out;
    }
    std::string text(const std::string& path) const {
        auto t = texts(path);
        return t.empty() ? std::string() : t.front();
    }
    // The sum of the amounts the path selects, in cents.
    long long cents(const std::string& path) const {
        long long sum = 0;
        for (const std::string& t : texts(path)) sum += velq::Cents::of(velq::parseNumber(t)).units();
        return sum;
    }

private:
    velq::xml::DocPtr doc_;
    xmlXPathContextPtr ctx_ = nullptr;
};

bool isLabel(const std::string& text) {
    for (const auto& [label, total] : kDanfeTotals)
        if (text == label) return true;
    return false;
}

// "1.234,56": an amount as the DANFE prints it.
std::string brazilian(long long cents) {
    std::string whole = std::to_string(cents / 100);
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ".");
    const long long rest = cents % 100;
    return whole + (rest < 10 ? ",0" : ",") + std::to_string(rest);
}

class InvoiceMatrix : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        velq::test::useTestIssuer(kSeries);
        xmlFolder = home_->path() / "Xml" / "0001";
        fs::create_directories(xmlFolder);
        stub = velq::test::startSefazStub();
    }
    void TearDown() override {
        stub.reset();
        DbTest::TearDown();
    }

    void exec(const std::string& sql) {
        ASSERT_TRUE(ZTEXECSQL(sql)) << sql << (notes->shown.empty() ? "" : notes->shown.back().text);
    }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    std::string col201(const std::string& n, const char* column) {
        return one(std::string("SELECT ") + column + " AS v FROM arq201 WHERE c201nota_ = '" + nine(n) + "'");
    }
    std::string col044(const std::string& n, const std::string& column) {
        return one("SELECT " + column + " AS v FROM arq044 WHERE c044nume_ = '" + nine(n) + "'");
    }
    std::string log() const {
        std::string all;
        for (const auto& s : notes->shown)
            if (s.kind == "memo" || s.kind == "message") all += s.text + "\n";
        return all;
    }

    // ---- the registers, from the program's tables ----

    // A new company's registers as the program gives them (the states, cities and natures of a new
    // database and company), then what its user registers: the branch's regime and credit rate,
    // the rates of the customers' states, the products of every CST the product register offers,
    // the customers of every kind and the natures of sale with and without ICMS (under the Simples
    // Nacional, one for each CSOSN of the natures register).
    void seed(bool simples) {
        simples_ = simples;
        CRIABANCONOVO();
        ASSERT_TRUE(ZTLOADREFERENCEROWS());
        exec("INSERT INTO arq000 (c000codi_, c000nome_, c000esta_, c000fis01_) VALUES ('0001', 'Empresa', 'SP', " +
             velq::numberFixed(kCreditRate, 2) + ")");
        ASSERT_TRUE(INSEREDADOSAUTOMATICOS("0001"));
        exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
        exec("INSERT INTO arq200 (c200fili_, c200ppimp_, c200tpemi_, c200ambie_, c200creg_, c200csit_, c200hutc_, "
             "c200hvera_, c200cert_, c200past_) VALUES ('0001', '1', '1', '2', '" + std::string(simples ? "1" : "3") +
             "', '102', -3, 'N', '" + TestPki::get().companySerial + "', '" + ZTSTRTOSQL(home_->path().string()) + "')");
        exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_, c036alna_, c036ales_) VALUES "
             "('000001', 'Válvulas', '84818099', '0100100', 13.45, 18)");
        seedPlaces();
        seedProducts();
        seedCustomers();
        seedNatures();
    }

    void seedPlaces() {
        exec("UPDATE arq128 SET c128icmi_ = 18 WHERE c128codi_ = 'SP'");
        places.push_back({"SP", 0});
        const std::vector<double> rates = layoutInterstateRates();
        ASSERT_FALSE(rates.empty());
        size_t next = 0;
        for (double rate : rates) {
            while (next < referenceStates().size() && referenceStates()[next].code == "SP") ++next;
            ASSERT_LT(next, referenceStates().size());
            const std::string uf = referenceStates()[next++].code;
            exec("UPDATE arq128 SET c128icms_ = " + velq::numberFixed(rate, 2) + ", c128icmi_ = 17, c128afcp_ = 2 "
                 "WHERE c128codi_ = " + velq::sql::q(uf));
            places.push_back({uf, rate});
        }
        // abroad: the state "EX" and a country with its central bank code, as a user registers them
        exec("INSERT INTO arq128 (c128codi_, c128nome_, c128icms_, c128ibge_, c128icmi_) VALUES ('EX', 'EXTERIOR', 0, "
             "'99', 0)");
        exec("INSERT INTO arq151 (c151codi_, c151nome_, c151ibge_, c151bacen_) VALUES ('000249', 'ESTADOS UNIDOS', "
             "'249', 2496)");
        exec("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_, c150cpais_) VALUES ('999999', "
             "'NEW YORK', 'EX', '9999999', '000249')");
    }

    // The product of a CST, a substitution and a reduction (0 none, 1 of the base, 2 of the rate).
    std::string product(const std::string& cst, St st, int reduction) const {
        return products.at(cst + "/" + stName(st) + "/" + std::to_string(reduction));
    }

    void seedProducts() {
        long n = 100;
        for (const std::string& entry : productIcmsCsts()) {
            const std::string cst = codeOf(entry);
            for (St st : kSts)
                for (int reduction : kReductions) {
                    const std::string code = six(++n);
                    products[cst + "/" + stName(st) + "/" + std::to_string(reduction)] = code;
                    const std::string name = "PRODUTO CST " + cst + " " + stName(st) + " RED " + std::to_string(reduction);
                    exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030refe_, c030unid_, c030uvend_, "
                         "c030clas_, c030orig_, c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, "
                         "c030peso_, c030ricm_, c030icms_, c030calc_, c030subs_, c030mva_, c030modbcst_) VALUES ('0001', '" +
                         code + "', " + velq::sql::q(name) + ", 'REF-" + code + "', 'UN', 'UN', '000001', '0', '" + cst +
                         "', '50', '01', '01', 5, 0.25, '" + (reduction ? "S" : "N") + "', " +
                         (reduction ? "10" : "0") + ", '" + (reduction == 2 ? "0" : "1") + "', '" +
                         (st == St::None ? "N" : "S") + "', " + (st == St::Margin ? "40" : "0") + ", '4')");
                }
        }
    }

    // The customer of a kind at a place (the foreign customer is abroad wherever).
    std::string customer(size_t kind, size_t place) const {
        return customers.at(kKinds[kind].abroad ? std::string("EX") : std::to_string(kind) + "/" + std::to_string(place));
    }

    void seedCustomers() {
        long n = 100;
        for (size_t k = 0; k < std::size(kKinds); ++k) {
            const CustomerKind& kind = kKinds[k];
            for (size_t p = 0; p < (kind.abroad ? 1 : places.size()); ++p) {
                const std::string uf = kind.abroad ? "EX" : places[p].state;
                const std::string city = one("SELECT MIN(c150codi_) AS v FROM arq150 WHERE c150esta_ = " + velq::sql::q(uf));
                const std::string code = six(++n);
                char base[16];
                std::snprintf(base, sizeof base, kind.person == 1 ? "%08ld0001" : "%09ld", 11222000 + n);
                const std::string id = kind.abroad ? std::string() : withCheckDigits(base);
                CustomerInput in;
                in.name = std::string("CLIENTE ") + kind.name;
                in.street = "RUA DAS COMPRAS";
                in.district = "CENTRO";
                in.cep = kind.abroad ? "" : "13010-000";
                in.city = city;
                in.state = uf;
                in.cnpj = kind.person == 1 ? id : "";
                in.cpf = kind.person == 2 ? id : "";
                in.ie = kind.ie;
                in.personType = kind.person;
                in.indicator = kind.indicator;
                // the customer register takes every kind
                const auto refused = customerProblems(in, true);
                ASSERT_TRUE(refused.empty()) << kind.name << ": " << refused.front();
                exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cida_, "
                     "c040esta_, c040cep_, c040cnpj_, c040cpf_, c040insc_, c040cicm_, c040pess_, c040obje_, c040fone_, "
                     "c040email_) VALUES ('0001', '" + code + "', " + velq::sql::q(in.name) + ", 'RUA DAS COMPRAS', "
                     "'25', 'CENTRO', '" + city + "', '" + uf + "', '" + in.cep + "', '" + in.cnpj + "', '" + in.cpf +
                     "', '" + in.ie + "', '" + kind.indicator + "', " + std::to_string(kind.person) + ", " +
                     std::to_string(kind.purpose) + ", '(19) 3222-1111', 'compras@example.invalid')");
                customers[kind.abroad ? std::string("EX") : std::to_string(k) + "/" + std::to_string(p)] = code;
            }
        }
    }

    // The nature of a sale to that destination (first CFOP digit), with or without ICMS, under the
    // Simples Nacional with that CSOSN.
    std::string nature(char destination, bool icms, const std::string& csosn) const {
        return natures.at(std::string(1, destination) + (icms ? "S" : "N") + (simples_ ? csosn : std::string()));
    }

    void seedNatures() {
        long n = 100;
        for (char destination : {'5', '6', '7'}) {
            // the first sale of that destination among a new company's natures
            const ReferenceNature* sale = nullptr;
            for (const ReferenceNature& r : referenceNatures())
                if (!sale && r.cfop[0] == destination && r.description.rfind("VENDA", 0) == 0) sale = &r;
            ASSERT_TRUE(sale) << destination;
            // under the Simples Nacional each CSOSN of the natures register, the credit remark where
            // the CSOSN allows the credit
            std::vector<std::pair<std::string, bool>> csosns = {{sale->csosn, false}};
            if (simples_) {
                csosns.clear();
                for (const std::string& entry : csosnList())
                    csosns.push_back({codeOf(entry), entry.find("com permissão de crédito") != std::string::npos});
            }
            for (bool icms : {true, false})
                for (const auto& [csosn, credit] : csosns) {
                    const std::string code = six(++n);
                    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, "
                         "c071tpco_, c071pcicm_, c071csit_, c071impo_) VALUES ('0001', '" + code + "', " +
                         velq::sql::q(sale->cfop) + ", " + velq::sql::q(sale->description) + ", '" + (icms ? "S" : "N") +
                         "', " + velq::sql::q(sale->ipi) + ", " + velq::sql::q(sale->pisCofins) + ", '" +
                         (credit ? "S" : "N") + "', " + velq::sql::q(csosn) + ", 'N')");
                    natures[std::string(1, destination) + (icms ? "S" : "N") + (simples_ ? csosn : std::string())] = code;
                }
        }
    }

    // ---- the form ----

    // A cell typed into a row as the grid takes it: the cell's own step (the ICMS rate of a purpose
    // that keeps the typed taxes works out the ICMS), then the row's taxes where the cell bears on
    // them.
    void type(InvoiceItem& row, int cell, const velq::Value& value, const InvoiceTaxHeader& h) {
        velq::Value cells = invoiceItemToCells(row);
        cells.arr()[static_cast<size_t>(cell - 1)] = value;
        row = invoiceItemFromCells(cells);
        if (cell == 15) CALCULAICMS(row, value.number(), h.c044fina_);
        const bool taxes = cell == 1 || cell == 3 || cell == 4 || (cell >= 14 && cell <= 26) || cell == 29 ||
                           (cell >= 30 && cell <= 32) || cell == 35 || cell == 36;
        if (taxes) ATCOLIMPS(row, h, data_);
    }
    void type(InvoiceItem& row, int cell, double value, const InvoiceTaxHeader& h) { type(row, cell, velq::Value(value), h); }

    // A new invoice's header as the user fills it: customer, nature, the payment term, "Frete por
    // Conta" (1 the issuer) and the purpose (another than the normal one refers to an NF-e).
    InvoiceDraft newDraft(const std::string& customer, const std::string& nature, int fret, int purpose = 1) {
        InvoiceDraft d = invoiceNewDraft("10:20:30");
        d.c044clie_ = customer;
        d.c044cfop_ = nature;
        d.c044cond_ = "000003";
        d.c044fret_ = fret;
        d.c044fina_ = purpose;
        if (purpose != 1) {
            d.c044tprefe_ = 1;
            d.c044nfrefe_ = kReferencedKey;
        }
        return d;
    }
    // The header as the row taxes read it.
    InvoiceTaxHeader headerOf(const InvoiceDraft& d) const {
        InvoiceTaxHeader h;
        h.c044fina_ = d.c044fina_;
        h.c044fret_ = d.c044fret_;
        h.c044cfop_ = d.c044cfop_;
        h.c044clie_ = d.c044clie_;
        h.lSimples = simples_;
        return h;
    }

    // An amount of cents between lo and hi, or 0 with the odds given.
    double amount(long lo, long hi, double zeroOdds = 0) {
        if (zeroOdds > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < zeroOdds) return 0;
        return static_cast<double>(std::uniform_int_distribution<long>(lo, hi)(rng)) / 100;
    }

    // The invoice of a combination, typed as a user types it: the header, then each item's product,
    // quantity, price, discount, freight, insurance and other expenses (and, where the purpose
    // keeps the typed taxes, its ICMS and ST; to a consumer of another state, the destination's
    // ICMS); then the totals.
    InvoiceDraft draftOf(const Combination& c) {
        const CustomerKind& kind = kKinds[c.kind];
        const Place& place = places[kind.abroad ? 0 : c.place];
        const char destination = kind.abroad ? '7' : place.interstate > 0 ? '6' : '5';
        InvoiceDraft d = newDraft(customer(c.kind, c.place), nature(destination, c.natureIcms, c.code),
                                  std::uniform_int_distribution<int>(1, 2)(rng), c.purpose);
        if (kind.abroad) {
            d.c044ufemb_ = "SP";
            d.c044lemb_ = "PORTO DE SANTOS";
        }
        const InvoiceTaxHeader h = headerOf(d);
        const bool typedTaxes = keepsTypedTaxes(invoicePurpose(c.purpose));
        const std::string cst = simples_ ? "00" : c.code;
        d.items.clear();
        for (int reduction : kReductions) {
            if (typedTaxes && reduction > 0) break;   // those purposes take a single item
            InvoiceItem row = blankInvoiceItem(invoiceNextItemNumber(d.items));
            type(row, 1, velq::Value(product(cst, c.st, reduction)), h);
            type(row, 3, static_cast<double>(std::uniform_int_distribution<int>(1, 12)(rng)), h);
            type(row, 4, amount(50, 50000), h);
            const double gross = row.c045tota_;
            type(row, 29, amount(0, static_cast<long>(gross * 10), 0.4), h);
            type(row, 35, amount(1, 3000, 0.4), h);
            type(row, 36, amount(1, 1000, 0.6), h);
            type(row, 26, amount(1, 1500, 0.6), h);
            if (typedTaxes) typeTaxes(row, c, place, h);
            if (!simples_ && destination == '6' && kind.purpose == 1 && std::string(kind.indicator) == "9" &&
                row.c045picms_ > 0)
                typeDestinationIcms(row, place, h);
            d.items.push_back(row);
        }
        d.totals = TOTALIZE(d.items, h, data_, d.c044memo_);
        return d;
    }

    // What a user types into the tax cells of a complementary or adjustment item: the own ICMS at
    // the rate of the sale where the nature carries ICMS (half the time), the ST where the product
    // has it.
    void typeTaxes(InvoiceItem& row, const Combination& c, const Place& place, const InvoiceTaxHeader& h) {
        const double base = velq::amountSum({row.c045tota_, -row.c045vdes_});
        if (c.natureIcms && std::uniform_int_distribution<int>(0, 1)(rng) == 1) {
            type(row, 14, base, h);
            type(row, 15, place.interstate > 0 ? place.interstate : 18.0, h);
        }
        if (c.st != St::None) {
            const double stBase = velq::ROUNDPERCENT(base, c.st == St::Margin ? 140 : 100, 2);
            type(row, 23, stBase, h);
            type(row, 24, 18.0, h);
            type(row, 25, std::max(0.0, velq::amountSum({velq::ROUNDPERCENT(stBase, 18, 2), -row.c045vicms_})), h);
        }
    }

    // The destination state's ICMS of a sale to a consumer of another state, as the user types it:
    // the base, the state's internal rate and FCP, the difference and the FCP.
    void typeDestinationIcms(InvoiceItem& row, const Place& place, const InvoiceTaxHeader& h) {
        const double base = row.c045bicms_;
        type(row, 30, base, h);
        type(row, 31, 17.0, h);
        type(row, 32, 2.0, h);
        type(row, 33, std::max(0.0, velq::ROUNDPERCENT(base, 17 - place.interstate, 2)), h);
        type(row, 34, velq::ROUNDPERCENT(base, 2, 2), h);
    }

    // Saves the draft as "Gravar" does; the refusal's text, empty when it was saved.
    std::string save(InvoiceDraft& d, std::string& number) {
        notes->shown.clear();
        DbfRecord handle = invoiceRecord(kSeries, "");
        const InvoiceSaveResult r = INVOICESAVE(d, handle);
        number = r.number;
        if (r.saved) return {};
        const std::string refusal = log();
        return refusal.empty() ? std::string("(recusada sem mensagem)") : refusal;
    }

    // ---- the send and what it left ----

    // Sends the invoices (consecutive numbers) in one run of the batch window, then queries their
    // receipts as the invoice list does.
    void sendAll(const std::vector<Made>& made) {
        if (made.empty()) return;
        notes->shown.clear();
        std::string receipt, key;
        ASSERT_TRUE(ZTGERARNFE400(kSeries, nine(made.front().number), nine(made.back().number), receipt, key, true))
            << log();
        const std::string sent = log();
        EXPECT_EQ(sent.find("difere da soma"), std::string::npos) << sent;
        std::vector<NfeQueryEntry> entries;
        for (const Made& m : made) {
            const std::string k = col201(m.number, "c201chav_");
            entries.push_back({(xmlFolder / "Danfe" / (k + ".xml")).string(), kSeries, nine(m.number), k,
                               col201(m.number, "c201reci_")});
        }
        ASSERT_TRUE(ZTCONSULTARNFE400(entries));
    }

    // The authorised invoice: valid, its totals its items' sums and the header's, its DANFE's
    // figures the document's.
    void checkAuthorised(const Made& m) {
        SCOPED_TRACE(m.name + " (NF " + m.number + ")");
        ASSERT_EQ(col044(m.number, "c044stat_"), "3") << col201(m.number, "c201mens_");
        const fs::path proc = xmlFolder / "Emitidas" / (col201(m.number, "c201chav_") + "-nfe.xml");
        const std::string xml = velq::test::nfe::readText(proc);
        ASSERT_FALSE(xml.empty()) << proc;
        if (!procSchema) procSchema = velq::xml::SchemaValidator::forFile(fs::path(VELQ_SCHEMAS_DIR) / "procNFe_v4.00.xsd");
        ASSERT_TRUE(procSchema);
        const auto valid = procSchema->validate(xml);
        EXPECT_TRUE(valid.ok) << valid.message;
        Doc doc(xml);
        ASSERT_TRUE(doc.ok());
        const std::string tot = "//n:ICMSTot/n:";
        for (const TotalOf& t : kTotals) {
            const long long total = doc.cents(tot + t.total);
            if (t.items) {
                EXPECT_EQ(total, doc.cents(std::string("//n:det/") + t.items)) << t.total;
            }
            if (t.column) {
                EXPECT_EQ(total, velq::Cents::of(velq::parseNumber(col044(m.number, t.column))).units()) << t.total;
            }
        }
        checkDanfe(xml, doc);
        ++authorised;
    }

    // The DANFE of the authorised document: under each label of the tax boxes, the document's figure.
    void checkDanfe(const std::string& xml, const Doc& doc) {
        ZtImpDanfe::Options o;
        o.lPreview = false;
        o.cCaption = "Danfe";
        o.lAutorizada = true;
        setDrawLog(true);
        auto device = ZTPRINTNFEDANFETEXT(xml, o);
        ASSERT_TRUE(device);
        std::vector<DrawRecord> says;
        for (const DrawRecord& r : drawLog())
            if (r.page == 1 && r.kind == "say") says.push_back(r);
        setDrawLog(false);
        device->End();
        for (const auto& [label, total] : kDanfeTotals) {
            const DrawRecord* at = nullptr;
            for (const DrawRecord& r : says)
                if (r.text == label) at = &r;
            ASSERT_TRUE(at) << label;
            // the box reaches to the next label of its row
            int right = at->col + 3000;
            for (const DrawRecord& r : says)
                if (r.row == at->row && r.col > at->col && r.col < right) right = r.col;
            // the box's value: the first text below its label that is no label itself
            const DrawRecord* value = nullptr;
            for (const DrawRecord& r : says)
                if (r.row > at->row && r.col >= at->col - 20 && r.col < right && !isLabel(r.text) &&
                    (!value || r.row < value->row))
                    value = &r;
            const std::string shown = value ? value->text : std::string();
            EXPECT_EQ(velq::utf8::trim(shown), brazilian(doc.cents(std::string("//n:ICMSTot/n:") + total))) << label;
        }
    }

    // ---- one invoice ----

    // An item as the user types it.
    struct Line {
        std::string product;
        double quantity = 2, price = 10, discount = 0, freight = 0;
    };

    // The invoice to the customer under the nature, its items typed as the grid takes them (and,
    // to a consumer of another state, the destination's ICMS); "Frete por Conta" 1 is the issuer.
    InvoiceDraft typed(const std::string& customer, const std::string& nature, const std::vector<Line>& lines,
                       int fret = 2, const std::string& memo = {}) {
        InvoiceDraft d = newDraft(customer, nature, fret);
        d.c044memo_ = memo;
        const InvoiceTaxHeader h = headerOf(d);
        const std::string state = one("SELECT c040esta_ AS v FROM arq040 WHERE c040codi_ = '" + customer + "'");
        const bool consumer = one("SELECT c040obje_ AS v FROM arq040 WHERE c040codi_ = '" + customer + "'") == "1";
        d.items.clear();
        for (const Line& l : lines) {
            InvoiceItem row = blankInvoiceItem(invoiceNextItemNumber(d.items));
            type(row, 1, velq::Value(l.product), h);
            type(row, 3, l.quantity, h);
            type(row, 4, l.price, h);
            if (l.discount > 0) type(row, 29, l.discount, h);
            if (l.freight > 0) type(row, 35, l.freight, h);
            for (const Place& p : places)
                if (!simples_ && consumer && p.interstate > 0 && p.state == state && row.c045picms_ > 0)
                    typeDestinationIcms(row, p, h);
            d.items.push_back(row);
        }
        d.totals = TOTALIZE(d.items, h, data_, d.c044memo_);
        return d;
    }

    // Saves the draft, sends it and checks it authorised; the document authorised (empty when it
    // was not).
    std::string saveAndSend(InvoiceDraft& d, const std::string& name) {
        std::string number;
        const std::string refusal = save(d, number);
        EXPECT_EQ(refusal, "") << name;
        if (!refusal.empty()) return {};
        const Made m{name, number};
        sendAll({m});
        const int before = authorised;
        checkAuthorised(m);
        if (authorised == before) return {};
        return velq::test::nfe::readText(xmlFolder / "Emitidas" / (col201(number, "c201chav_") + "-nfe.xml"));
    }

    // ---- the walk ----

    // Every combination of the code given: the nature with and without ICMS, each substitution and
    // each kind of customer; the purposes and the customer's places go round in turn (from the
    // turn given, which the codes continue), so that each kind meets each purpose and each place,
    // and each purpose each place. Returns the refusals by their first line.
    std::map<std::string, int> walk(const std::string& code, size_t turn) {
        std::map<std::string, int> refusals;
        std::vector<Made> saved;
        const size_t purposes = invoicePurposes().size();
        for (bool icms : {true, false})
            for (St st : kSts)
                for (size_t k = 0; k < std::size(kKinds); ++k, ++turn) {
                    const int purpose = static_cast<int>(turn % purposes) + 1;
                    Combination c{code, icms, st, k, (turn / purposes) % places.size(), purpose};
                    InvoiceDraft d = draftOf(c);
                    std::string number;
                    const std::string refusal = save(d, number);
                    ++made;
                    if (!refusal.empty()) {
                        EXPECT_EQ(refusal.find("(recusada sem mensagem)"), std::string::npos) << c.name();
                        refusals[firstLine(refusal)]++;
                        continue;
                    }
                    saved.push_back({c.name(), number, keepsTypedTaxes(invoicePurpose(purpose))});
                }
        // sent in runs of the batch window, each then queried at once
        for (size_t from = 0; from < saved.size(); from += kRun) {
            const std::vector<Made> run(saved.begin() + static_cast<long>(from),
                                        saved.begin() + static_cast<long>(std::min(saved.size(), from + kRun)));
            sendAll(run);
            for (const Made& m : run) checkAuthorised(m);
        }
        for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service;
        return refusals;
    }

    // The refusal's first line, its item number left out (the same reason for every item).
    static std::string firstLine(const std::string& text) {
        std::string line = text.substr(0, text.find_first_of("\r\n"));
        static const std::regex item("ítem [0-9]+");
        return std::regex_replace(line, item, "ítem N");
    }

    static constexpr size_t kRun = 40;
    fs::path xmlFolder;
    std::unique_ptr<SefazStub> stub;
    std::shared_ptr<const velq::xml::SchemaValidator> procSchema;
    bool simples_ = false;
    std::vector<Place> places;
    std::map<std::string, std::string> products, customers, natures;
    InvoiceTaxDatabase data_;
    std::mt19937 rng{61};
    int made = 0, authorised = 0;
};

std::string Combination::name() const {
    return code + "/" + (natureIcms ? "natureza-com-icms" : "natureza-sem-icms") + "/" + stName(st) + "/" +
           kKinds[kind].name + "/local-" + std::to_string(place) + "/finalidade-" + std::to_string(purpose);
}

// ---- the generated invoices ----

// One case per ICMS code: the CSTs the product register offers, for a firm of the normal regime,
// and the CSOSNs the natures register offers, for one of the Simples Nacional.
struct Code {
    bool simples;
    std::string code;
    size_t index;   // of the code among all
};
void PrintTo(const Code& c, std::ostream* os) { *os << (c.simples ? "CSOSN " : "CST ") << c.code; }

std::vector<Code> everyCode() {
    std::vector<Code> codes;
    for (const std::string& entry : productIcmsCsts()) codes.push_back({false, codeOf(entry), codes.size()});
    for (const std::string& entry : csosnList()) codes.push_back({true, codeOf(entry), codes.size()});
    return codes;
}

class EveryCode : public InvoiceMatrix, public ::testing::WithParamInterface<Code> {};

TEST_P(EveryCode, InvoicesTheFormSavesAreAuthorisedAndAddUp) {
    const Code& code = GetParam();
    rng.seed(61 + static_cast<unsigned>(code.index));
    seed(code.simples);
    // the turns of the purposes and places go on from one code to the next
    const size_t perCode = 2 * std::size(kSts) * std::size(kKinds);
    const std::map<std::string, int> refusals = walk(code.code, code.index * perCode);
    int refused = 0;
    std::string reasons;
    for (const auto& [line, count] : refusals) {
        refused += count;
        reasons += "  " + std::to_string(count) + " x " + line + "\n";
    }
    EXPECT_EQ(made, refused + authorised);
    EXPECT_GT(authorised, 0);
    std::printf("%s %s: %d invoices, %d authorised, %d refused by the form:\n%s", code.simples ? "CSOSN" : "CST",
                code.code.c_str(), made, authorised, refused, reasons.c_str());
}

INSTANTIATE_TEST_SUITE_P(Generated, EveryCode, ::testing::ValuesIn(everyCode()), [](const auto& info) {
    return std::string(info.param.simples ? "csosn" : "cst") + info.param.code;
});

// ---- each fault the generated invoices found, on its own ----

// An ST item whose substitution works out at zero keeps its ST base, and so does its group: at a
// margin of 0 (the ST rate is the own rate), and at a margin of 10 % with the freight paid by the
// issuer (which raises the own ICMS above the ST on the margin).
TEST_F(InvoiceMatrix, AnStWorkedOutAtZeroIsSentWithItsBase) {
    seed(false);
    exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
         "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030subs_, c030mva_, c030modbcst_) VALUES ('0001', "
         "'000900', 'PRODUTO MARGEM 10', 'UN', 'UN', '000001', '0', '10', '50', '01', '01', 'S', 10, '4')");
    const std::string contributor = customer(0, 0), sale = nature('5', true, "");
    struct Case {
        const char* name;
        Line line;
        int fret;
        const char* vBCST;
    } cases[] = {
        {"margem 0", {product("10", St::ZeroMargin, 0), 2, 10}, 2, "20.00"},
        {"margem 10 com frete do emitente", {"000900", 2, 10, 0, 5}, 1, "22.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceDraft d = typed(contributor, sale, {c.line}, c.fret);
        ASSERT_EQ(d.items[0].c045vicmsst_, 0);
        const std::string xml = saveAndSend(d, c.name);
        Doc doc(xml);
        EXPECT_EQ(doc.text("//n:ICMS10/n:vBCST"), c.vBCST);
        EXPECT_EQ(doc.text("//n:ICMS10/n:vICMSST"), "0.00");
        EXPECT_EQ(doc.text("//n:ICMSTot/n:vBCST"), c.vBCST);
    }
}

// Exempt, non-taxed and suspended goods, and those whose ST was charged before (CST 30), are sold
// under a nature that carries ICMS, alone and beside a taxed item: their groups carry no ICMS of
// their own, and the invoice's ICMS base is the taxed item's.
TEST_F(InvoiceMatrix, UntaxedCodesUnderANatureWithIcmsAreSentAloneAndBesideATaxedItem) {
    seed(false);
    const std::string contributor = customer(0, 0), sale = nature('5', true, "");
    for (const char* cst : {"30", "40", "41", "50"})
        for (bool beside : {false, true}) {
            const std::string name = std::string("CST ") + cst + (beside ? " ao lado do CST 00" : " sozinho");
            SCOPED_TRACE(name);
            std::vector<Line> lines = {{product(cst, std::string(cst) == "30" ? St::Margin : St::None, 0), 2, 10}};
            if (beside) lines.push_back({product("00", St::None, 0), 1, 10});
            InvoiceDraft d = typed(contributor, sale, lines);
            EXPECT_EQ(d.items[0].c045bicms_, 0);
            EXPECT_EQ(d.items[0].c045vicms_, 0);
            const std::string xml = saveAndSend(d, name);
            Doc doc(xml);
            EXPECT_EQ(doc.text("//n:ICMSTot/n:vBC"), beside ? "10.00" : "0.00");
            EXPECT_EQ(doc.texts("//n:det[1]/n:imposto/n:ICMS/*/n:vBC").size(), 0u);
        }
}

// An export: the customer abroad has no CEP, CNPJ, CPF or IE; the invoice is saved, and sent with
// the place its goods leave the country.
TEST_F(InvoiceMatrix, AnExportIsSavedAndSentWithItsExportGroup) {
    seed(false);
    const std::string abroad = customer(std::size(kKinds) - 1, 0);
    for (bool icms : {false, true}) {
        SCOPED_TRACE(icms ? "natureza com ICMS" : "natureza sem ICMS");
        InvoiceDraft d = typed(abroad, nature('7', icms, ""), {{product("41", St::None, 0), 3, 12.5}});
        // where the goods leave the country: the form refuses an export without it
        std::string number;
        EXPECT_NE(save(d, number).find("A UF de embarque da exportação deve ser preenchida !"), std::string::npos);
        d.c044ufemb_ = "EX";
        d.c044lemb_ = "PORTO DE SANTOS";
        EXPECT_NE(save(d, number).find("A UF de embarque da exportação deve ser um estado do Brasil !"), std::string::npos);
        d.c044ufemb_ = "sp";
        const std::string xml = saveAndSend(d, "exportação");
        Doc doc(xml);
        EXPECT_EQ(doc.text("//n:exporta/n:UFSaidaPais"), "SP");
        EXPECT_EQ(doc.text("//n:exporta/n:xLocExporta"), "PORTO DE SANTOS");
        EXPECT_EQ(doc.text("//n:dest/n:enderDest/n:UF"), "EX");
        EXPECT_EQ(doc.texts("//n:dest/n:enderDest/n:CEP").size(), 0u);
        EXPECT_EQ(doc.text("//n:ide/n:idDest"), "3");
    }
}

// A sale to a consumer of another state of a product whose rate is reduced (12 % x 0.9): the
// destination's ICMS declares the interstate rate of the customer's state, not the item's.
TEST_F(InvoiceMatrix, TheDestinationsIcmsDeclaresTheStatesInterstateRate) {
    seed(false);
    const size_t consumer = 4;
    ASSERT_STREQ(kKinds[consumer].name, "consumidor");
    for (size_t p = 1; p < places.size(); ++p) {
        const std::string name = "consumidor de " + places[p].state;
        SCOPED_TRACE(name);
        InvoiceDraft d = typed(customer(consumer, p), nature('6', true, ""), {{product("00", St::None, 2), 2, 10}});
        EXPECT_EQ(d.items[0].c045picms_, velq::ROUNDPERCENT(places[p].interstate, 90, 2));
        const std::string xml = saveAndSend(d, name);
        Doc doc(xml);
        EXPECT_EQ(doc.text("//n:ICMSUFDest/n:pICMSInter"), velq::numberFixed(places[p].interstate, 2));
    }
    // a state whose interstate rate is none of the layout's is refused at the save
    exec("UPDATE arq128 SET c128icms_ = 10 WHERE c128codi_ = " + velq::sql::q(places[1].state));
    InvoiceDraft d = typed(customer(consumer, 1), nature('6', true, ""), {{product("00", St::None, 0), 2, 10}});
    std::string number;
    EXPECT_NE(save(d, number).find("A alíquota interestadual do estado " + places[1].state +
                                   " (10,00%) não é uma das que a NF-e aceita"),
              std::string::npos);
}

// A remark the NF-e cannot take whole, with the approximate taxes the program appends to it, is
// refused at the save, saying by how much to cut it; cut by that much, it is saved and sent.
TEST_F(InvoiceMatrix, ARemarkTooLongForTheNfeIsRefusedAtTheSave) {
    seed(false);
    InvoiceDraft d = typed(customer(0, 0), nature('5', true, ""), {{product("00", St::None, 0), 2, 10}}, 2,
                           std::string(4980, 'x'));
    std::string number;
    const std::string refusal = save(d, number);
    const std::smatch m = [&] {
        std::smatch r;
        std::regex_search(refusal, r, std::regex("Informações Complementares em ([0-9]+) caracteres"));
        return r;
    }();
    ASSERT_EQ(m.size(), 2u) << refusal;
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq044"), "0");
    d.c044memo_.resize(d.c044memo_.size() - static_cast<size_t>(std::stoi(m[1].str())));
    const std::string xml = saveAndSend(d, "observação no limite");
    EXPECT_EQ(velq::utf8::length(Doc(xml).text("//n:infAdic/n:infCpl")), 5000u);
}

// Under CST 70 and 90 the reduction the group declares is the one applied: a reduction of the base
// declares its percentage over the reduced base, one of the rate declares none.
TEST_F(InvoiceMatrix, TheBaseReductionDeclaredIsTheOneApplied) {
    seed(false);
    const std::string contributor = customer(0, 0), sale = nature('5', true, "");
    struct Case {
        const char* cst;
        St st;
        int reduction;
        const char* pRedBC;
        const char* vBC;
        const char* pICMS;
    } cases[] = {
        {"70", St::Margin, 1, "10.0000", "18.00", "18.0000"}, {"90", St::Margin, 1, "10.0000", "18.00", "18.0000"},
        {"90", St::None, 1, "10.0000", "18.00", "18.0000"},   {"70", St::Margin, 2, "0.0000", "20.00", "16.2000"},
        {"90", St::None, 2, "0.0000", "20.00", "16.2000"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("CST ") + c.cst + " " + stName(c.st) + " redução " + std::to_string(c.reduction);
        SCOPED_TRACE(name);
        InvoiceDraft d = typed(contributor, sale, {{product(c.cst, c.st, c.reduction), 2, 10}});
        const std::string xml = saveAndSend(d, name);
        Doc doc(xml);
        const std::string group = std::string("//n:ICMS") + c.cst + "/n:";
        EXPECT_EQ(doc.text(group + "pRedBC"), c.pRedBC);
        EXPECT_EQ(doc.text(group + "vBC"), c.vBC);
        EXPECT_EQ(doc.text(group + "pICMS"), c.pICMS);
        const long long vICMS = velq::Cents::of(velq::ROUNDPERCENT(velq::parseNumber(c.vBC), velq::parseNumber(c.pICMS), 2)).units();
        EXPECT_EQ(doc.cents(group + "vICMS"), vICMS);
    }
}

// Under the Simples Nacional the items declare the credit the remark states: the branch's credit
// rate, and the credit on the invoice's total shared among them.
TEST_F(InvoiceMatrix, TheSimplesCreditDeclaredIsTheRemarks) {
    seed(true);
    for (const char* csosn : {"101", "900"}) {
        SCOPED_TRACE(std::string("CSOSN ") + csosn);
        exec(std::string("UPDATE arq071 SET c071pcicm_ = 'S' WHERE c071csit_ = '") + csosn + "'");
        InvoiceDraft d = typed(customer(0, 1), nature('6', true, csosn),
                               {{product("00", St::None, 0), 3, 33.33}, {product("00", St::None, 1), 1, 7.01}});
        const std::string xml = saveAndSend(d, std::string("CSOSN ") + csosn);
        Doc doc(xml);
        const std::string group = std::string("//n:ICMSSN") + csosn + "/n:";
        EXPECT_EQ(doc.texts(group + "pCredSN"), std::vector<std::string>(2, "2.5600"));
        const long long credit =
            velq::Cents::of(velq::ROUNDPERCENT(velq::parseNumber(doc.text("//n:ICMSTot/n:vNF")), kCreditRate, 2)).units();
        EXPECT_EQ(doc.cents(group + "vCredICMSSN"), credit);
        EXPECT_NE(doc.text("//n:infCpl").find("R$ " + brazilian(credit)), std::string::npos) << doc.text("//n:infCpl");
    }
}

// A rural producer, a contributor with a CPF and a state registration, is sent with its
// registration under indicator 1.
TEST_F(InvoiceMatrix, ARuralProducersRegistrationIsSent) {
    seed(false);
    const size_t producer = 5;
    ASSERT_STREQ(kKinds[producer].name, "produtor-rural");
    InvoiceDraft d = typed(customer(producer, 0), nature('5', true, ""), {{product("00", St::None, 0), 2, 10}});
    Doc doc(saveAndSend(d, "produtor rural"));
    EXPECT_EQ(doc.text("//n:dest/n:indIEDest"), "1");
    EXPECT_EQ(doc.text("//n:dest/n:IE"), kKinds[producer].ie);
    EXPECT_EQ(doc.text("//n:dest/n:CPF").size(), 11u);
}

// What a row holds that its ICMS group cannot write, by the cell to change, for each kind of value
// and regime; a row its group writes whole has nothing to change.
TEST(IcmsRowProblems, NameTheCellToChange) {
    struct Case {
        const char* name;
        bool simples;
        const char* code;   // the row's CST, or the invoice's CSOSN
        std::function<void(InvoiceItem&)> holds;
        InvoiceIcmsContext context;
        int cell;           // 0: nothing to change
        const char* says;
    } cases[] = {
        {"CST 40 com ICMS próprio", false, "40", [](InvoiceItem& r) { r.c045bicms_ = 10; }, {}, 14,
         "O CST 40 do ítem 1 não leva ICMS próprio"},
        {"CST 00 com ST do produto", false, "00", [](InvoiceItem& r) { r.c045bicmsst_ = 12; }, {}, 23,
         "O produto 000001 do ítem 1 tem substituição tributária, mas o CST 00 não leva ICMS-ST"},
        {"CST 00 com ST digitado", false, "00", [](InvoiceItem& r) { r.c045vicmsst_ = 1; },
         {.typedTaxes = true}, 23, "O CST 00 do ítem 1 não leva ICMS-ST: zere"},
        {"CST 10 com ST que dá zero", false, "10", [](InvoiceItem& r) { r.c045bicmsst_ = 12; }, {}, 0, ""},
        {"CST 40 com FCP interestadual", false, "40", [](InvoiceItem& r) { r.c045vfcpt_ = 0.4; },
         {.interstate = true}, 34, "O CST 40 do ítem 1 não leva FCP"},
        {"CST 00 com FCP interestadual", false, "00", [](InvoiceItem& r) { r.c045vfcpt_ = 0.4; },
         {.interstate = true}, 0, ""},
        {"Difal fora da venda a consumidor de outro estado", false, "00", [](InvoiceItem& r) { r.c045vidif_ = 1; },
         {.interstate = true}, 33, "só vai na venda interestadual a consumidor final não contribuinte"},
        {"Difal na venda a consumidor de outro estado", false, "00", [](InvoiceItem& r) { r.c045vidif_ = 1; },
         {.interstate = true, .toConsumerElsewhere = true}, 0, ""},
        {"CST desconhecido", false, "99", [](InvoiceItem&) {}, {}, 10, "A situação tributária do ICMS 99"},
        {"Simples sem CSOSN", true, "", [](InvoiceItem&) {}, {}, 10, "O CSOSN do Simples Nacional do ítem 1 não foi informado"},
        {"Simples 102 com ST vai como 202", true, "102", [](InvoiceItem& r) { r.c045vicmsst_ = 2; }, {}, 0, ""},
        {"Simples 400 com ST", true, "400", [](InvoiceItem& r) { r.c045vicmsst_ = 2; }, {}, 23,
         "informe na natureza de operação um CSOSN com ST (201, 202, 203 ou 900)"},
        {"Simples 102 com ICMS próprio", true, "102", [](InvoiceItem& r) { r.c045vicms_ = 2; }, {}, 14,
         "O CSOSN 102 do ítem 1 não leva ICMS próprio"},
        {"Simples 900 com ICMS próprio", true, "900", [](InvoiceItem& r) { r.c045vicms_ = 2; }, {}, 0, ""},
        {"Simples com Difal", true, "102", [](InvoiceItem& r) { r.c045vidif_ = 1; }, {.interstate = true}, 33,
         "que a NF-e do Simples Nacional não leva"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceItem row = blankInvoiceItem("001");
        row.c045prod_ = "000001";
        row.c045csticms_ = c.simples ? "00" : c.code;
        c.holds(row);
        InvoiceIcmsContext context = c.context;
        context.simples = c.simples;
        context.csosn = c.simples ? c.code : "";
        const std::vector<IcmsRowProblem> problems = invoiceIcmsProblems({row}, context);
        if (c.cell == 0) {
            EXPECT_TRUE(problems.empty()) << problems.front().message;
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].row, 1);
        EXPECT_EQ(problems[0].cell, c.cell);
        EXPECT_NE(problems[0].message.find(c.says), std::string::npos) << problems[0].message;
    }
}

}  // namespace
