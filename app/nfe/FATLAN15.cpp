// The engine object of a saved invoice: where every member and every item column comes from.
#include "app/nfe/FATLAN15.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>

#include <openssl/rand.h>

#include "app/invoice/FATLAN02FIELDS.h"
#include "app/invoice/FATLAN02TAX.h"
#include "app/utilities/NFEBRANCH.h"
#include "app/utilities/TOOLS.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "nfe/nfe_journal.h"
#include "nfe/icms_groups.h"
#include "nfe/infcpl.h"
#include "nfe/nfe_ws.h"
#include "platform/date.h"
#include "platform/money.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;

namespace {

using Row = ZtNFe400::Row;
using velq::nfe::Item;

const char* const kMoney = "@R 999999999.99";
const char* const kQuantity = "@R 9999999.9999";
const char* const kRate = "@R 99.9999";

using velq::sql::q;

// A column as text: nil (a row a LEFT JOIN did not find) gives empty text.
std::string txt(const ZtSqlData& d, const char* column) {
    Value v = d.Fld(column);
    if (v.isNil()) return {};
    if (v.isText()) return v.text();
    return v.toString();
}
std::string trimmed(const ZtSqlData& d, const char* column) { return utf8::trim(txt(d, column)); }

double number(const ZtSqlData& d, const char* column) {
    Value v = d.Fld(column);
    if (v.isNumber()) return v.number();
    std::string s = utf8::trim(v.isText() ? v.text() : std::string());
    double out = 0;
    if (!s.empty()) std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
}

velq::Date dateOf(const ZtSqlData& d, const char* column) {
    Value v = d.Fld(column);
    if (v.type() == Value::Type::Date) return v.date();
    std::string s = utf8::trim(v.isText() ? v.text() : std::string());
    if (s.size() == 8) return velq::Date::fromYMD(s);
    if (s.size() >= 10) return velq::Date::fromISO(s.substr(0, 10));
    return {};
}

std::string money(double v) { return ZtNFe400::xValueToXml(Value(v), kMoney); }
std::string quantity(double v) { return ZtNFe400::xValueToXml(Value(v), kQuantity); }
std::string rate(double v) { return ZtNFe400::xValueToXml(Value(v), kRate); }

std::string without(const std::string& text, const std::string& chars) {
    std::string out;
    for (char c : text)
        if (chars.find(c) == std::string::npos) out += c;
    return out;
}

std::string zeroPad(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

// Leading zeros off ("000000123" -> "123"); all zeros give "0".
std::string noLeadingZeros(const std::string& s) {
    std::string t = utf8::trim(s);
    size_t p = t.find_first_not_of('0');
    return p == std::string::npos ? (t.empty() ? t : std::string("0")) : t.substr(p);
}

using velq::nfe::joinLines;

bool onlyLineBreaks(const std::string& text) {
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ') return false;
    return true;
}

// Sets a column of a row, growing it.
void set(Row& row, Item::Column n, const std::string& value) {
    if (row.size() < n) row.resize(n);
    row[n - 1] = Value(value);
}

std::string timeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

bool foreign(const std::string& state) { return utf8::upper(utf8::trim(state)) == "EX"; }

// The cNF already given to the invoice: the one of its last request to the authority on file, or
// of the key kept in its transmission row, once a request may have left with it; empty when there
// is none, nullopt when either could not be read (a code drawn then could sign the number again
// under another key).
std::optional<std::string> keptCnf(const std::string& series, const std::string& number) {
    const auto requests = velq::nfe::requestsOf(velq::nfe::RequestKind::Authorisation, series, number);
    if (!requests) return std::nullopt;
    if (!requests->empty() && velq::nfe::cnfProblem(requests->back().cnf, number).empty()) return requests->back().cnf;
    auto d = ZtSqlData::New("SELECT c201chav_ FROM arq201 WHERE c201fili_ = " + q(oSistema->cFilial_) +
                                " AND c201seri_ = " + q(series) + " AND c201nota_ = " + q(number),
                            1);
    if (d->failed()) return std::nullopt;
    if (d->nRecords == 0) return std::string();
    const std::string key = trimmed(*d, "c201chav_");
    if (!velq::nfe::isAccessKey(key) || !velq::nfe::keyDigitOk(key)) return std::string();
    // a code the authority refuses never took a number: a new one is drawn in its place
    if (!velq::nfe::cnfProblem(key.substr(35, 8), number).empty()) return std::string();
    return key.substr(35, 8);
}

const char* const kHeaderSql =
    "SELECT arq044.*, c040codi_, c040nome_, c040fant_, c040cep_, c040ende_, c040bair_, c040cida_, c040esta_, "
    "c040nume_, c040comp_, c040cnpj_, c040cpf_, c040insc_, c040fone_, c040email_, c040cicm_, c040sufra_, c040obje_, "
    "c071codi_, c071masc_, c071desc_, c071csit_, c150ibge_, c150nome_, c151bacen_, c151nome_, c128icms_ FROM arq044 "
    "LEFT JOIN arq040 ON c040fili_ = c044fili_ AND c040codi_ = c044clie_ "
    "LEFT JOIN arq071 ON c071fili_ = c044fili_ AND c071codi_ = c044cfop_ "
    "LEFT JOIN arq150 ON c150codi_ = c040cida_ "
    "LEFT JOIN arq151 ON c151codi_ = c150cpais_ "
    "LEFT JOIN arq128 ON c128codi_ = c040esta_ ";

const char* const kItemsSql =
    "SELECT arq045.*, c071codi_, c071masc_, c030codi_, c030desc_, c030compdesc_, c030refe_, c030unid_, c030uvend_, "
    "c030impobs_, c030obs_, c030ricm_, c030icms_, c030mva_, c030modbcst_, arq036.c036codi_, arq036.c036ncm_, "
    "arq036.c036cest_, rates.c036alna_ AS rate_alna_, rates.c036alim_ AS rate_alim_, rates.c036ales_ AS rate_ales_, "
    "rates.c036almu_ AS rate_almu_, rates.c036codi_ AS rate_codi_ FROM arq045 "
    "LEFT JOIN arq071 ON c071fili_ = c045fili_ AND c071codi_ = c045cfop_ "
    "LEFT JOIN arq030 ON c030fili_ = c045fili_ AND c030codi_ = c045prod_ "
    "LEFT JOIN arq036 ON arq036.c036codi_ = c030clas_ "
    // the approximate tax rates of the item's own class, as the invoice's figure was worked out
    "LEFT JOIN arq036 rates ON rates.c036codi_ = c045clas_ ";

// What every item row of one invoice shares: the regime and CSOSN of the invoice, its
// finalidade, whether it is an import, the remark on its items, its header row, the header as the
// row taxes read it and the interstate rate of the customer's state.
struct ItemsOf {
    const std::string& regime;
    const std::string& csosn;
    const ZtSqlData& h;
    int fin;
    bool importing;
    std::string remarks;
    InvoiceTaxHeader taxes;
    double interstateRate;
    bool simples() const { return regime == "1"; }
};

// Whether the item holds a substitution: an ST base or value.
bool itemHoldsSt(const ZtSqlData& i) { return velq::nfe::holdsSt(number(i, "c045bicmsst_"), number(i, "c045vicmsst_")); }

// The ICMS group of the item: its CST's, or under the simplified regime the invoice's CSOSN as the
// item's substitution makes it.
const velq::nfe::IcmsGroup* groupOf(const ItemsOf& of, const ZtSqlData& i) {
    return velq::nfe::itemIcmsGroup(of.simples(), trimmed(i, "c045csticms_"), of.csosn, itemHoldsSt(i));
}

// prod: the product, its quantities and prices, NCM, CFOP and the item's share of freight,
// insurance, discount and other costs. A remark on the invoice's items stands for every
// description.
void productColumns(Row& r, const ZtSqlData& i, const std::string& remarks) {
    set(r, Item::cProd, txt(i, "c045prod_"));
    set(r, Item::cEAN, "SEM GTIN");
    set(r, Item::xProd, !onlyLineBreaks(remarks) ? joinLines(remarks)
                                                 : trimmed(i, "c030desc_") + " " + trimmed(i, "c030compdesc_") + " " +
                                                       trimmed(i, "c030refe_"));
    set(r, Item::uCom, txt(i, "c030unid_"));
    set(r, Item::qCom, quantity(number(i, "c045quan_")));
    set(r, Item::qTrib, quantity(number(i, "c045quan_")));
    set(r, Item::vUnCom, quantity(number(i, "c045unit_")));
    set(r, Item::vUnTrib, quantity(number(i, "c045unit_")));
    set(r, Item::vProd, money(number(i, "c045tota_")));
    set(r, Item::uTrib, txt(i, "c030uvend_"));
    if (trimmed(i, "c030impobs_") == "S") set(r, Item::remark, joinLines(txt(i, "c030obs_")));
    set(r, Item::NCM, utf8::trim(without(txt(i, "c036ncm_"), ".")));
    set(r, Item::blanks, "   ");
    set(r, Item::CFOP, utf8::trim(without(txt(i, "c071masc_"), ".")));
    set(r, Item::cEANTrib, "SEM GTIN");
    set(r, Item::vFrete, money(number(i, "c045fret_")));
    set(r, Item::vSeg, money(number(i, "c045segu_")));
    set(r, Item::vDesc, money(number(i, "c045vdes_")));
    set(r, Item::vOutro, money(number(i, "c045vout_")));
    set(r, Item::indTot, "1");
}

// ICMS of the item's own operation: origin, base reduction, CST, base, rate and value, and the
// desoneration columns.
void icmsColumns(Row& r, const ZtSqlData& i, const ItemsOf& of) {
    const double vicms = number(i, "c045vicms_");
    const std::string cst = trimmed(i, "c045csticms_");
    set(r, Item::orig, txt(i, "c045orig_"));
    // the reduction the row taxes applied to the base, as the item's group declares it
    InvoiceTaxDatabase data;
    set(r, Item::pRedBC, rate(icmsBaseReduction(trimmed(i, "c045prod_"), of.taxes, groupOf(of, i), data)));
    set(r, Item::cstICMS, cst);
    set(r, Item::modBC, "3");
    set(r, Item::vBC, money(number(i, "c045bicms_")));
    set(r, Item::pICMS, rate(number(i, "c045picms_")));
    set(r, Item::vICMS, money(vicms));
    if (cst.find("90") != std::string::npos) {
        set(r, Item::motDesICMS, "");
        set(r, Item::vICMSDeson, "0");
    } else if (vicms > 0) {
        set(r, Item::motDesICMS, "9");
    }
}

// The simplified regime's CSOSN, as the item's substitution makes the invoice's (its credit is the
// invoice's, shared among the items afterwards); false, with the reason in error, when the CSOSN has
// no ST group for an item that charges ST (the invoice's save refuses such an item).
bool simplifiedColumns(Row& r, const ZtSqlData& i, const ItemsOf& of, const std::string& who, std::string& error) {
    const bool withSt = itemHoldsSt(i);
    const velq::nfe::IcmsGroup* g = groupOf(of, i);
    if (withSt && g && g->st == velq::nfe::Carries::No) {
        error = who + ": o CSOSN " + of.csosn + " não tem substituição tributária, mas o item tem ICMS-ST "
                "calculado. Informe na natureza de operação um CSOSN com ST (201, 202, 203 ou 900).";
        return false;
    }
    set(r, Item::CSOSN, velq::nfe::itemCsosn(of.csosn, withSt));
    return true;
}

void ipiColumns(Row& r, const ZtSqlData& i) {
    const double pipi = number(i, "c045pipi_");
    set(r, Item::cstIPI, txt(i, "c045cstipi_"));
    // the tax was worked out on the value net of its discount: so is its base
    set(r, Item::vBCIPI, pipi > 0 ? money(number(i, "c045tota_") - number(i, "c045vdes_")) : std::string("0"));
    set(r, Item::pIPI, rate(pipi));
    set(r, Item::vIPI, money(number(i, "c045vipi_")));
    set(r, Item::cEnq, "999");
}

// ICMS-ST. An item that holds an ST base or value (one worked out at zero too) carries its
// modality, base, rate, value and margin under every finalidade, so that the items add up to the
// invoice's totals. One that holds none carries zeros: under finalidade 1 only where its group
// cannot do without the ST elements (elsewhere modBCST stays absent, and with it the ST sub-group),
// under the other finalidades in every group. Each zero is written in its element's form (the ST
// base reduction takes no bare "0"). The CEST and the retained values of CST 60 go under
// finalidade 1.
void stColumns(Row& r, const ZtSqlData& i, const ItemsOf& of) {
    const int fin = of.fin;
    static const Item::Column zeros[] = {Item::vBCST, Item::pICMSST, Item::vICMSST, Item::pMVAST};
    for (Item::Column c : zeros) set(r, c, "0");
    const std::string cst = trimmed(i, "c045csticms_");
    const velq::nfe::IcmsGroup* g = groupOf(of, i);
    std::string mod = trimmed(i, "c030modbcst_");
    if (mod.empty()) mod = "0";
    if (itemHoldsSt(i)) {
        set(r, Item::modBCST, mod);
        set(r, Item::vBCST, money(number(i, "c045bicmsst_")));
        set(r, Item::pICMSST, rate(number(i, "c045picmsst_")));
        set(r, Item::vICMSST, money(number(i, "c045vicmsst_")));
        set(r, Item::pMVAST, rate(number(i, "c030mva_")));
    } else if (fin != 1) {
        set(r, Item::modBCST, "0");
    } else if (g && g->st == velq::nfe::Carries::Always) {
        set(r, Item::modBCST, mod);
    }
    if (fin != 1) {
        set(r, Item::pRedBCST, rate(0));
        return;
    }
    set(r, Item::CEST, without(txt(i, "c036cest_"), ".,-/"));
    if (cst == "60") {
        set(r, Item::vBCSTRet, "0");
        set(r, Item::vICMSSTRet, "0");
    }
}

// PIS and COFINS, both on the item's value.
void pisCofinsColumns(Row& r, const ZtSqlData& i) {
    const double total = number(i, "c045tota_");
    set(r, Item::cstPIS, txt(i, "c045cstpis_"));
    set(r, Item::vBCPIS, money(total));
    set(r, Item::pPIS, rate(number(i, "c045ppis_")));
    set(r, Item::vPIS, money(number(i, "c045vpis_")));
    set(r, Item::cstCOFINS, txt(i, "c045cstcof_"));
    set(r, Item::vBCCOFINS, money(total));
    set(r, Item::pCOFINS, rate(number(i, "c045pcof_")));
    set(r, Item::vCOFINS, money(number(i, "c045vcof_")));
}

// The import declaration of the invoice's header; PIS and COFINS are then on the import's base.
void importColumns(Row& r, const ZtSqlData& h, const ZtSqlData& i) {
    set(r, Item::nDI, txt(h, "c044numdi_"));
    set(r, Item::dDI, dateOf(h, "c044datdi_").toISO());
    set(r, Item::xLocDesemb, txt(h, "c044locde_"));
    set(r, Item::UFDesemb, txt(h, "c044ufdes_"));
    set(r, Item::dDesemb, dateOf(h, "c044datde_").toISO());
    set(r, Item::cExportador, txt(h, "c044codex_"));
    set(r, Item::nAdicao, "1");
    set(r, Item::nSeqAdic, "1");
    set(r, Item::cFabricante, txt(h, "c044codfa_"));
    set(r, Item::vBCPIS, money(number(i, "c045bpisid_")));
    set(r, Item::vBCCOFINS, money(number(i, "c045bpisid_")));
}

// FCP and the interstate ICMS difference of an item, as its destination cells hold them.
void destinationColumns(Row& r, const ZtSqlData& i, const ItemsOf& of) {
    set(r, Item::vBCFCP, money(number(i, "c045bides_")));
    set(r, Item::pFCP, rate(number(i, "c045pfcp_")));
    set(r, Item::pICMSUFDest, rate(number(i, "c045pides_")));
    // the interstate rate of the customer's state (not the item's, which a reduction of the rate
    // lowers), written as the layout's list has them: 4.00, 7.00, 12.00
    set(r, Item::pICMSInter, velq::numberFixed(velq::ROUND(of.interstateRate, 2), 2));
    // since 2019 the whole difference belongs to the recipient's state
    set(r, Item::pICMSInterPart, rate(100));
    set(r, Item::vFCP, money(number(i, "c045vfcpt_")));
    set(r, Item::vICMSUFDest, money(number(i, "c045vidif_")));
    set(r, Item::vICMSUFRemet, money(0));
}

// The row of one item, its columns in the order they are filled (a later group may replace an
// earlier one's column); false, with the reason in error, when the item cannot be sent.
bool itemRow(const ItemsOf& of, const ZtSqlData& i, Row& r, std::string& error) {
    const std::string who = "Item " + trimmed(i, "c045item_") + " (" + trimmed(i, "c045prod_") + ")";
    if (trimmed(i, "c030codi_").empty()) {
        error = who + ": produto não cadastrado.";
        return false;
    }
    if (trimmed(i, "c071codi_").empty()) {
        error = who + ": natureza de operação " + trimmed(i, "c045cfop_") + " não cadastrada.";
        return false;
    }
    if (trimmed(i, "c036codi_").empty()) {
        error = who + ": classificação fiscal (NCM) do produto não cadastrada.";
        return false;
    }
    // the invoice's rows end at the issuer's share of the ICMS difference
    r = Row(Item::vICMSUFRemet);
    productColumns(r, i, of.remarks);
    icmsColumns(r, i, of);
    if (of.simples() && !simplifiedColumns(r, i, of, who, error)) return false;
    ipiColumns(r, i);
    stColumns(r, i, of);
    pisCofinsColumns(r, i);
    if (of.importing) importColumns(r, of.h, i);
    set(r, Item::xPed, trimmed(i, "c045xped_"));
    set(r, Item::nItemPed, trimmed(i, "c045nitemped_"));
    destinationColumns(r, i, of);
    return true;
}

// An item's share of the approximate taxes at the rates of its class (none without the class's row).
double approximateShare(const ZtSqlData& i) {
    const std::string code = trimmed(i, "c045clas_");
    if (code.find_first_not_of('0') == std::string::npos || trimmed(i, "rate_codi_").empty()) return 0;
    const TaxNcm rates{number(i, "rate_alna_"), number(i, "rate_alim_"), number(i, "rate_ales_"),
                       number(i, "rate_almu_")};
    return ZTIMPOSTOAPROXIMADOITEM(number(i, "c045tota_"), txt(i, "c045orig_"), rates);
}

// The item rows of the invoice, in item order, with each item's share of the approximate taxes;
// an item without its nature, product or NCM row fails the whole invoice (leaving it out would
// send totals its items do not add up to).
bool LOADITENS(const std::string& regime, const std::string& csosn, const ZtSqlData& h, std::vector<Row>& rows,
               std::vector<double>& shares, std::string& error) {
    InvoiceTaxHeader taxes;
    taxes.c044flag_ = static_cast<int>(number(h, "c044flag_"));
    taxes.c044fina_ = static_cast<int>(number(h, "c044fina_"));
    taxes.c044fret_ = static_cast<int>(number(h, "c044fret_"));
    taxes.c044cfop_ = txt(h, "c044cfop_");
    taxes.c044clie_ = txt(h, "c044clie_");
    taxes.lSimples = regime == "1";
    const std::string series = txt(h, "c044seri_"), nf = txt(h, "c044nume_");
    auto d = ZtSqlData::New(std::string(kItemsSql) + "WHERE c045fili_ = " + q(oSistema->cFilial_) +
                            " AND c045seri_ = " + q(series) + " AND c045nota_ = " + q(nf) + " ORDER BY c045item_");
    if (!d->cLastError.empty()) {
        error = "Não foi possível ler os itens da nota fiscal " + utf8::trim(nf) + ".";
        return false;
    }
    const int fin = static_cast<int>(number(h, "c044fina_"));
    const ItemsOf of{regime,
                     csosn,
                     h,
                     fin,
                     foreign(txt(h, "c040esta_")) && static_cast<int>(number(h, "c044flag_")) != 1,
                     txt(h, "c044obsit_"),
                     taxes,
                     number(h, "c128icms_")};
    rows.clear();
    shares.clear();
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        Row r;
        if (!itemRow(of, *d, r, error)) return false;
        rows.push_back(std::move(r));
        shares.push_back(approximateShare(*d));
    }
    return true;
}

// Instalment rows {number, due date, value} of a finalidade-1 invoice, by instalment.
std::vector<Row> LOADDUPLICATAS(const std::string& series, const std::string& nf) {
    std::vector<Row> rows;
    auto d = ZtSqlData::New("SELECT c047parc_, c047venc_, c047valo_ FROM arq047 WHERE c047fili_ = " +
                            q(oSistema->cFilial_) + " AND c047seri_ = " + q(series) + " AND c047nume_ = " + q(nf) +
                            " ORDER BY c047parc_");
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        std::string parc = utf8::digitsOnly(trimmed(*d, "c047parc_"));
        rows.push_back(Row{Value(zeroPad(noLeadingZeros(parc.empty() ? "0" : parc), 3)),
                           Value(dateOf(*d, "c047venc_").toISO()), Value(money(number(*d, "c047valo_")))});
    }
    return rows;
}

std::string idDestOf(const std::string& mask) {
    const char c = mask.empty() ? ' ' : mask[0];
    if (c == '1' || c == '5') return "1";
    if (c == '2' || c == '6') return "2";
    if (c == '3' || c == '7') return "3";
    return {};
}

// The issuer's CNPJ as 14 digits.
std::string issuerCnpj() { return zeroPad(utf8::digitsOnly(oSistema->cCgc_), 14); }

void referenced(ZtNFe400& n, const ZtSqlData& h) {
    n.NFRef_nTipoRef = static_cast<int>(number(h, "c044tprefe_"));
    switch (n.NFRef_nTipoRef) {
    case 1:
        n.NFRef_RefNfe = trimmed(h, "c044nfrefe_");
        break;
    case 2:
    case 3: {
        // a read that failed fails the whole document (ZTGERAOBJETONFE400)
        std::string uf = utf8::trim(PSQ("arq128", "c128codi_", Value(trimmed(h, "c044ufrefe_")), "c128ibge_", Value(""))
                                        .value_or(Value(""))
                                        .toString());
        n.NFRef_cUf = uf.empty() || uf == "NIL" ? std::string(2, ' ') : uf;
        const std::string am = txt(h, "c044amrefe_");
        n.NFRef_AAMM = am.size() >= 6 ? am.substr(4, 2) + am.substr(0, 2) : am;
        n.NFRef_mod = trimmed(h, "c044morefe_");
        // paper invoices print their number and series zero-padded; the document takes them without
        n.NFRef_serie = noLeadingZeros(trimmed(h, "c044serefe_"));
        n.NFRef_nNf = noLeadingZeros(trimmed(h, "c044nurefe_"));
        n.NFRef_IE = trimmed(h, "c044ierefe_");
        if (!trimmed(h, "c044cprefe_").empty()) {
            n.NFRef_CPF = trimmed(h, "c044cprefe_");
            if (n.NFRef_nTipoRef == 3) n.NFRef_IE = "ISENTO";
        } else {
            n.NFRef_CNPJ = trimmed(h, "c044cnrefe_");
        }
        break;
    }
    case 4:
        n.NFRef_mod = trimmed(h, "c044morefe_");
        n.NFRef_nECF = trimmed(h, "c044orrefe_");
        n.NFRef_nCOO = trimmed(h, "c044corefe_");
        break;
    default:
        break;
    }
}

void carrier(ZtNFe400& n, const ZtSqlData& h) {
    const std::string mod = utf8::trim(n.trans_modFrete);
    if (mod.empty() || mod == "9") return;
    auto c = ZtSqlData::New("SELECT c072cgc_, c072cpf_, c072insc_, c072nome_, c072ende_, c072esta_, c150nome_ FROM arq072 "
                            "LEFT JOIN arq150 ON c150codi_ = c072cida_ WHERE c072fili_ = " +
                                q(oSistema->cFilial_) + " AND c072codi_ = " + q(txt(h, "c044tran_")),
                            1);
    if (c->nRecords == 0) return;
    const std::string cgc = trimmed(*c, "c072cgc_");
    const std::string cgcDigits = utf8::digitsOnly(cgc);
    if (cgc.empty() || cgcDigits.find_first_not_of('0') == std::string::npos)
        n.trans_cpf = utf8::digitsOnly(txt(*c, "c072cpf_"));
    else
        n.trans_cnpj = zeroPad(cgcDigits, 14);
    n.trans_ie = utf8::trim(without(txt(*c, "c072insc_"), ".-"));
    n.trans_nome = txt(*c, "c072nome_");
    n.trans_end = txt(*c, "c072ende_");
    n.trans_xmun = txt(*c, "c150nome_");
    n.trans_uf = txt(*c, "c072esta_");
    const std::string plate = utf8::trim(without(txt(h, "c044plac_"), ".-"));
    if (!plate.empty()) {
        n.trans_placa = plate;
        n.veicTransp_uf = txt(*c, "c072esta_");
        n.veicTransp_rntc = txt(h, "c044rntc_");
    }
}

// The access key of the invoice with its random code and check digit, and the identification; false
// when the code the invoice was given could not be read.
bool identification(ZtNFe400& n, ZtSqlData& settings, const ZtSqlData& h, const std::string& series,
                    const std::string& number_) {
    const std::string offset = nfeUtcOffset(number(settings, "c200hutc_"), trimmed(settings, "c200hvera_") == "S");
    const std::string nf = txt(h, "c044nume_");
    const int fin = static_cast<int>(number(h, "c044fina_"));
    const velq::Date emis = dateOf(h, "c044emis_");

    // access key and its random code
    const std::optional<std::string> kept = keptCnf(series, number_);
    if (!kept) return false;
    const std::string cnf = kept->empty() ? ZTRANDOMCNF(nf) : *kept;
    const std::string seriesOnly = utf8::digitsOnly(series);
    const std::string seriesDigits = noLeadingZeros(seriesOnly.empty() ? "0" : seriesOnly);
    std::string key = utf8::trim(n.Ini_cUFWS) + (emis.empty() ? std::string("0000") : emis.toYMD().substr(2, 4)) +
                      issuerCnpj() + "55" + zeroPad(seriesDigits, 3) + zeroPad(utf8::right(utf8::trim(nf), 9), 9) +
                      utf8::trim(n.Ini_tpEmis) + cnf;
    const std::string dv = ZtNFe400::Modulo11(key, 2, 9);
    key += dv;

    n.id_Lote = noLeadingZeros(nf);
    n.Ide_nNF = noLeadingZeros(nf);
    n.Ide_nNfe = key;
    n.Ide_cDV = dv;
    n.Ide_cNF = cnf;
    n.Ide_natOp = utf8::trim(utf8::left(txt(h, "c071desc_"), 60));
    n.Ide_cmod = "55";
    n.Ide_serie = utf8::trim(txt(h, "c044seri_"));
    n.Ide_dhEmi = emis.toISO() + "T" + timeOfDay() + offset;
    const velq::Date said = dateOf(h, "c044said_");
    n.Ide_dhSaiEnt = said.empty() ? std::string() : said.toISO() + "T" + trimmed(h, "c044hora_") + offset;
    n.Ide_tpNF = static_cast<int>(number(h, "c044flag_")) == 1 ? "1" : "0";
    n.Ide_idDest = idDestOf(trimmed(h, "c071masc_"));
    n.Ide_finNFe = std::to_string(fin);
    n.Ide_indFinal = static_cast<int>(number(h, "c040obje_")) == 1 ? "1" : "0";
    n.Ide_indPres = "0";
    n.Ide_indIntermed = "0";
    n.Ide_procEmi = "0";
    if (fin > 1) referenced(n, h);
    return true;
}

// The issuer: the branch's company data.
void issuer(ZtNFe400& n, ZtSqlData& settings) {
    n.emit_cnpj = issuerCnpj();
    // the document names the registered legal name; the trading name goes in xFant
    n.emit_nome = oSistema->cRaza_;
    n.emit_fant = oSistema->cFanta_;
    n.emit_logr = oSistema->cEnde_;
    n.emit_num = oSistema->cNumeEnd_;
    n.emit_xCpl = oSistema->cCompEndEnd_;
    n.emit_bai = oSistema->cBairro_;
    n.emit_mun = oSistema->CCODMUNIBGE_;
    n.emit_mund = oSistema->cCida_;
    n.emit_uf = oSistema->cUf_;
    n.emit_cep = without(oSistema->cCep_, "-");
    n.emit_pais = "1058";
    n.emit_paisd = "BRASIL";
    n.emit_fone = without(oSistema->cFone_, "()- ");
    n.emit_ie = utf8::trim(without(oSistema->cInscricao_, ".-"));
    n.emit_crt = trimmed(settings, "c200creg_");
}

// The recipient: the invoice's customer. Empty text, or why the invoice cannot be sent.
std::string recipient(ZtNFe400& n, ZtSqlData& settings, const ZtSqlData& h) {
    const std::string custState = txt(h, "c040esta_");
    const bool abroad = foreign(custState);
    const std::string cnpj = utf8::digitsOnly(txt(h, "c040cnpj_"));
    const bool withCnpj = !abroad && cnpj.find_first_not_of('0') != std::string::npos;
    if (abroad) n.dest_cnpj.clear();
    else if (withCnpj) n.dest_cnpj = zeroPad(cnpj, 14);
    else n.dest_cpf = without(txt(h, "c040cpf_"), ".-");
    n.dest_nome = trimmed(settings, "c200ambie_") == "2" ? "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
                                                          : txt(h, "c040nome_");
    n.dest_xfant = txt(h, "c040fant_");
    n.dest_lgr = txt(h, "c040ende_");
    n.dest_nro = txt(h, "c040nume_");
    n.dest_xcpl = txt(h, "c040comp_");
    n.dest_bairro = txt(h, "c040bair_");
    n.dest_cmun = txt(h, "c150ibge_");
    n.dest_xmun = txt(h, "c150nome_");
    n.dest_uf = custState;
    // a postal code is Brazilian: a customer abroad has none
    n.dest_cep = abroad ? std::string() : without(trimmed(h, "c040cep_"), "-");
    n.dest_cpais = "1058";
    n.dest_pais = "BRASIL";
    if (abroad) {
        // the country of the customer's city, by its central bank code as the layout takes it
        const double bacen = number(h, "c151bacen_");
        if (bacen < 1 || bacen > 9999)
            return "NF " + utf8::trim(txt(h, "c044nume_")) + ": o cliente " + trimmed(h, "c040codi_") +
                   " é do exterior, mas a cidade do seu cadastro não tem um país com o código do Banco Central; "
                   "informe o país no cadastro de cidades.";
        n.dest_cpais = std::to_string(static_cast<int>(bacen));
        n.dest_pais = trimmed(h, "c151nome_");
    }
    n.dest_fone = without(txt(h, "c040fone_"), "-() ");
    n.dest_indiedest = trimmed(h, "c040cicm_");
    // a contributor's registration goes with indicator 1, a rural producer's (with a CPF) too
    if (!abroad && trimmed(h, "c040cicm_") == "1") {
        n.dest_ie = without(txt(h, "c040insc_"), ".-/");
        // a contributor's registration is a number: "ISENTO" belongs to indicator 2 or 9
        if (utf8::upper(utf8::trim(n.dest_ie)) == "ISENTO")
            return "NF " + utf8::trim(txt(h, "c044nume_")) + ": o cliente " + trimmed(h, "c040codi_") +
                   " tem Inscrição Estadual \"ISENTO\" com o indicador 1-Contribuinte do ICMS; corrija o "
                   "indicador no cadastro do cliente.";
        n.dest_isuf = txt(h, "c040sufra_");
    } else {
        n.dest_ie.clear();
    }
    n.dest_email = txt(h, "c040email_");
    if (number(h, "c044bisu_") > 0 && number(h, "c044visu_") > 0) n.dest_iest = without(txt(h, "c040insc_"), ".-");
    return {};
}

// The invoice's totals as saved with it, each from its column as the invoice form stores it.
void totals(ZtNFe400& n, const ZtSqlData& h) {
    InvoiceTotals t;
    for (const InvoiceTotalField& f : invoiceTotalFields())
        if (f.member.total) t.*f.member.total = number(h, f.column);
    // each element of the totals from its total (the document puts the elements in their order)
    using T = InvoiceTotals;
    static const std::pair<std::string ZtNFe400::*, double T::*> elements[] = {
        {&ZtNFe400::total_vBC, &T::c044bicm_},    {&ZtNFe400::total_vICMS, &T::c044vicm_},
        {&ZtNFe400::total_vBCST, &T::c044bisu_},  {&ZtNFe400::total_vST, &T::c044visu_},
        {&ZtNFe400::total_vProd, &T::c044totp_},  {&ZtNFe400::total_vFrete, &T::c044vfre_},
        {&ZtNFe400::total_vSeg, &T::c044vseg_},   {&ZtNFe400::total_vDesc, &T::c044vdes_},
        {&ZtNFe400::total_vIPI, &T::c044vipi_},   {&ZtNFe400::total_vPIS, &T::c044vpis_},
        {&ZtNFe400::total_vCOFINS, &T::c044vcofins_}, {&ZtNFe400::total_vOutro, &T::c044vout_},
        {&ZtNFe400::total_vNF, &T::c044totn_}};
    for (const auto& [element, total] : elements) n.*element = money(t.*total);
    n.total_vII = money(number(h, "c044valii_"));
    if (static_cast<int>(number(h, "c044fina_")) == 1) n.total_vICMSDeson = "0";
    // the FCP of the ICMS groups: an interstate item's, but for a sale to a consumer of the other
    // state, whose FCP is the destination's (vFCPUFDest); the simplified regime's groups carry none
    const bool interstate = n.Ide_idDest == "2";
    const bool toConsumer = interstate && n.Ide_indFinal == "1" && n.dest_indiedest == "9";
    n.total_vFCP = money(interstate && !toConsumer && n.emit_crt != "1" ? t.c044vfcpt_ : 0);
    if (toConsumer && n.emit_crt != "1") {
        n.total_vFCPUFDest = money(t.c044vfcpt_);
        n.total_vICMSUFDest = money(t.c044vidif_);
        // the issuer's state keeps no share of the difference any more
        n.total_vICMSUFRemet = money(0);
    }
}

// The freight mode, the carrier and the volumes.
void transport(ZtNFe400& n, const ZtSqlData& h) {
    const double fret = number(h, "c044fret_");
    n.trans_modFrete = fret >= 1 ? std::to_string(static_cast<int>(fret) - 1) : std::string();
    carrier(n, h);
    if (number(h, "c044volq_") > 0) {
        n.trans_qVol = ZtNFe400::xValueToXml(Value(number(h, "c044volq_")), "@R 999999");
        n.trans_esp = txt(h, "c044vole_");
        n.trans_marca = txt(h, "c044marc_");
        n.trans_nVol = "0";
        // weights are kilograms with three decimals
        n.trans_pesoB = velq::numberFixed(velq::ROUND(number(h, "c044pesb_"), 3), 3);
        n.trans_pesoL = velq::numberFixed(velq::ROUND(number(h, "c044pesl_"), 3), 3);
    } else {
        n.trans_qVol = "0";
    }
}

// The bill, the additional information with the approximate taxes, and the place of shipment
// of an export.
void billingAndRemarks(ZtNFe400& n, const ZtSqlData& h) {
    const std::string nf = txt(h, "c044nume_");
    n.cob_nFat = noLeadingZeros(nf);
    n.cob_vOrig = money(number(h, "c044totn_"));
    n.cob_vLiq = money(number(h, "c044totn_"));
    n.infAdic_InfCpl = velq::nfe::invoiceInfCpl(txt(h, "c044memo_"), number(h, "c044vptr_"), number(h, "c044ptri_"));
    if (foreign(txt(h, "c040esta_")) && n.Ide_tpNF == "1") {
        n.exporta_UFEmbarq = txt(h, "c044ufemb_");
        n.exporta_xLocEmbarq = txt(h, "c044lemb_");
    }
}

// The approximate taxes of the remark, whole in the totals and shared among the items.
void approximateTaxes(ZtNFe400& n, const ZtSqlData& h, const std::vector<double>& shares) {
    const std::int64_t total = velq::Cents::of(number(h, "c044vptr_")).units();
    std::vector<double> values;
    for (const Row& r : n.aItens)
        values.push_back(r.size() >= Item::vProd && r[Item::vProd - 1].isText() ? velq::parseNumber(r[Item::vProd - 1].text())
                                                                                : 0);
    const std::vector<std::int64_t> parts = ZTREPARTETRIBUTOS(total, shares, values);
    for (size_t k = 0; k < n.aItens.size(); ++k)
        set(n.aItens[k], Item::vTotTrib, velq::Cents::fromUnits(parts[k]).sql());
    n.total_vTotTrib = velq::Cents::fromUnits(total).sql();
}

// The Simples Nacional credit the invoice's remark states: the branch's credit rate on every item
// whose group carries a credit, and the credit on the invoice's total shared among those items by
// their values (so that the items' credits add up to the remark's figure).
void simplesCredit(ZtNFe400& n, const ZtSqlData& h) {
    if (n.emit_crt != "1") return;
    auto column = [](const Row& r, Item::Column c) {
        return r.size() >= c && r[c - 1].isText() ? r[c - 1].text() : std::string();
    };
    auto amount = [&](const Row& r, Item::Column c) { return velq::parseNumber(column(r, c)); };
    std::vector<bool> credited;
    std::vector<double> values;
    for (const Row& r : n.aItens) {
        const velq::nfe::IcmsGroup* g = velq::nfe::icmsGroup(true, column(r, Item::CSOSN));
        credited.push_back(g && g->credit);
        values.push_back(credited.back() ? velq::amountSum({amount(r, Item::vProd), -amount(r, Item::vDesc),
                                                            amount(r, Item::vFrete), amount(r, Item::vSeg),
                                                            amount(r, Item::vOutro), amount(r, Item::vIPI),
                                                            amount(r, Item::vICMSST)})
                                         : 0.0);
    }
    if (std::find(credited.begin(), credited.end(), true) == credited.end()) return;
    const double ratePercent = ZTBUSCAALIQUOTACREDITOICMSSIMPLES();
    const std::int64_t total = velq::Cents::of(velq::ROUNDPERCENT(number(h, "c044totn_"), ratePercent, 2)).units();
    const std::vector<std::int64_t> parts = ZTREPARTETRIBUTOS(total, values, values);
    for (size_t k = 0; k < n.aItens.size(); ++k) {
        if (!credited[k]) continue;
        set(n.aItens[k], Item::pCredSN, rate(ratePercent));
        set(n.aItens[k], Item::vCredICMSSN, velq::Cents::fromUnits(parts[k]).sql());
    }
}

}  // namespace

std::vector<std::int64_t> ZTREPARTETRIBUTOS(std::int64_t total, const std::vector<double>& shares,
                                           const std::vector<double>& values) {
    std::vector<std::int64_t> parts(shares.size(), 0);
    if (parts.empty()) return parts;
    auto positiveSum = [](const std::vector<double>& w) {
        long double s = 0;
        for (double v : w) s += v > 0 ? v : 0;
        return s;
    };
    const std::vector<double>* weights = &shares;
    long double sum = positiveSum(shares);
    if (sum <= 0 && values.size() == shares.size()) {
        weights = &values;
        sum = positiveSum(values);
    }
    if (sum <= 0 || total <= 0) {
        parts.front() = total;
        return parts;
    }
    // each item its whole cents, then the cents left one each to the largest remainders
    std::vector<std::pair<long double, size_t>> rest;
    std::int64_t given = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const double w = (*weights)[k] > 0 ? (*weights)[k] : 0;
        const long double exact = static_cast<long double>(total) * w / sum;
        parts[k] = static_cast<std::int64_t>(std::floor(exact));
        given += parts[k];
        rest.emplace_back(exact - parts[k], k);
    }
    std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t k = 0; given < total && k < rest.size(); ++k, ++given) ++parts[rest[k].second];
    return parts;
}

std::string ZTRANDOMCNF(const std::string& number) {
    return ZTRANDOMCNF(number, [] {
        std::uint64_t r = 0;
        while (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) {
        }
        return r;
    });
}

std::string ZTRANDOMCNF(const std::string& number, const std::function<std::uint64_t()>& draw) {
    const std::string own = zeroPad(utf8::right(utf8::digitsOnly(number), 8), 8);
    for (;;) {
        std::string cnf = zeroPad(std::to_string(draw() % 100000000ULL), 8);
        if (cnf != own && velq::nfe::cnfProblem(cnf, number).empty()) return cnf;
    }
}

std::unique_ptr<ZtNFe400> ZTGERAOBJETONFE400(ZtSqlData& settings, const std::string& series, const std::string& number_,
                                             std::string* error) {
    std::string why;
    auto fail = [&](const std::string& msg) -> std::unique_ptr<ZtNFe400> {
        if (error) *error = msg;
        else velq::notifier().message(msg);
        return nullptr;
    };
    // a read that failed is no row of the invoice: nothing is built on it
    const unsigned long failures = ztFailureCount();
    const std::string unread = "Não foi possível ler a nota fiscal " + utf8::trim(number_) + " no banco de dados; ela não foi enviada.";
    auto hd = ZtSqlData::New(std::string(kHeaderSql) + "WHERE c044fili_ = " + q(oSistema->cFilial_) +
                                 " AND c044seri_ = " + q(series) + " AND c044nume_ = " + q(number_),
                             1);
    if (hd->failed()) return fail(unread);
    if (hd->nRecords == 0) return fail("Nota fiscal " + utf8::trim(number_) + " não encontrada.");
    const ZtSqlData& h = *hd;
    if (trimmed(h, "c040codi_").empty())
        return fail("Cliente " + trimmed(h, "c044clie_") + " da nota fiscal " + utf8::trim(number_) + " não cadastrado.");
    if (trimmed(h, "c071codi_").empty())
        return fail("Natureza de operação " + trimmed(h, "c044cfop_") + " da nota fiscal " + utf8::trim(number_) +
                    " não cadastrada.");

    auto n = ZTCRIAOBJETONFE();
    const std::string nf = txt(h, "c044nume_");
    if (!identification(*n, settings, h, series, number_)) return fail(unread);
    issuer(*n, settings);
    if (std::string refused = recipient(*n, settings, h); !refused.empty()) return fail(refused);

    // the items first: an invoice whose items cannot all be sent is not sent at all
    const std::string csosn = velq::nfe::invoiceCsosn(trimmed(settings, "c200csit_"), trimmed(h, "c071csit_"));
    std::vector<double> shares;
    if (!LOADITENS(n->emit_crt, csosn, h, n->aItens, shares, why)) return fail("NF " + utf8::trim(nf) + ": " + why);
    if (n->aItens.empty()) return fail("NF " + utf8::trim(nf) + ": a nota fiscal não tem itens.");
    if (static_cast<int>(number(h, "c044fina_")) == 1) n->aDup = LOADDUPLICATAS(series, number_);
    n->aFP = {Row{Value(txt(h, "c044indp_")), Value(txt(h, "c044form_")), Value(money(number(h, "c044totn_")))}};

    totals(*n, h);
    simplesCredit(*n, h);
    approximateTaxes(*n, h, shares);
    transport(*n, h);
    billingAndRemarks(*n, h);
    if (ztFailureCount() != failures) return fail(unread);
    return n;
}
