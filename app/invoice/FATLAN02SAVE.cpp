// The invoice list's query, the form's rules, the checks of the save and the writers of an
// invoice (header, items, receivables), without any window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/invoice/FATLAN02.h"
#include "app/invoice/FATLAN02CODE.h"
#include "app/invoice/FATLAN02FIELDS.h"
#include "app/utilities/TOOLS.h"
#include "data/numbering.h"
#include "data/sistema.h"
#include "data/tables.h"
#include "data/text.h"
#include "nfe/infcpl.h"
#include "nfe/nfe_doc.h"
#include "platform/money.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"

using velq::Date;
using velq::ROUND;
using velq::Value;
namespace utf8 = velq::utf8;

// Given by lockedRefusal when the stored c044stat_ is 2. Status 1 does not bring it up, so an
// invoice not yet sent can still be altered.
const char* const kInvoiceSentMessage =
    "Nota fiscal enviada aguardando retorno da SEFAZ. Consulte a autorização antes de alterá-la.";
// Given by lockedRefusal in two cases: arq201 holds "S" in c201auto_, or the header's own status
// is 3. Either one is enough to stop the save.
const char* const kInvoiceAuthorisedMessage = "Nota fiscal já autorizada ! ";

namespace {

using velq::sql::q;
using velq::utf8::trim;
using velq::trimmed;
// Asked of oSistema at every call instead of being kept, so each query built here filters by the
// branch in force at that moment.
std::string branch() { return oSistema->cFilial_; }

// Pads with zeros to a minimum of three digits: 7 gives "007" and 120 gives "120". The width is a
// minimum and not a limit, so 1000 would keep its four digits.
std::string threeDigits(long n) {
    char buf[24];   // room for any long
    std::snprintf(buf, sizeof buf, "%03ld", n);
    return buf;
}

// Builds the condition on branch, series and number for tables that share a column pattern. With
// "044" and "nume_" it tests c044fili_, c044seri_ and c044nume_; the item table and arq201 call
// their number column nota_, hence the last parameter. The text begins with a space so it can
// follow a table name directly.
std::string invoiceWhere(const std::string& table3, const std::string& series, const std::string& number,
                         const char* numberColumn) {
    return " WHERE c" + table3 + "fili_ = " + q(branch()) + " AND c" + table3 + "seri_ = " + q(series) + " AND c" +
           table3 + numberColumn + " = " + q(number);
}

// Returns null both when the query failed and when it found no row, so a caller cannot tell the
// two apart from the result. INVOICESAVE separates them by comparing ztFailureCount before and
// after its checks.
std::unique_ptr<ZtSqlData> firstRow(const std::string& sql) {
    auto d = ZtSqlData::New(sql, 1);
    if (!d->cLastError.empty() || d->nRecords == 0) return nullptr;
    return d;
}

// Used before zeroCode on postal codes: "00000-000" holds a dash and would count as filled, while
// "00000000" is recognised as empty.
std::string withoutDash(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    return s;
}

// A read that failed gives an empty state; the save's checks stop on it (INVOICESAVE).
std::string customerState(const std::string& code) {
    return trimmed(PSQ("arq040", "c040codi_", Value(code), "c040esta_", Value(""), true).value_or(Value("")));
}

}  // namespace

// ---- the list ----

std::string invoiceStatusText(int status) {
    // The order of the texts is the order of the status numbers, 1 to 4, read at status - 1. A
    // status outside that range, such as the 0 of an invoice that was not found, gives an empty
    // text instead of reading past the table.
    static const char* const texts[] = {"Não Enviada", "Enviada", "Autorizada", "Cancelada"};
    return status >= 1 && status <= 4 ? texts[status - 1] : std::string();
}

// The filter takes both dates or neither. The number beside the message is 2 when the final date
// is missing or comes before the initial one, and 1 when the initial date is missing. Two empty
// dates pass, and so do two equal ones. invoiceListSql relies on this check, because it drops the
// period unless both dates are there.
InvoiceDateCheck invoiceListDateCheck(const Date& from, const Date& to) {
    if (!from.empty() && to.empty()) return {"A data final deve se preenchida!", 2};
    if (!from.empty() && !to.empty() && from > to) return {"A data inicial não pode ser maior que a data final!", 2};
    if (from.empty() && !to.empty()) return {"A data inicial deve ser preenchida!", 1};
    return {};
}

// One table feeds the select list, the rows and the blank row, so a column added here reaches the
// three together. The cell functions read their values by position in the column's own list: r[0]
// and r[1] of "Cliente" are c044clie_ and c040nome_, in that order. The table is static and
// outlives the call, which is why its functions capture status by copy and not by reference.
const GridColumns& invoiceListColumns() {
    auto blanks = [](size_t n) { return Value(std::string(n, ' ')); };
    auto status = [](const Value& v) { return static_cast<int>(v.number()); };
    static const GridColumns columns = {
        {"", 24, {"c044stat_"}, Value(1.0),
         [status](const std::vector<Value>& r) { return Value(static_cast<double>(status(r[0]))); }},
        {"Série", 40, {"c044seri_"}, blanks(2)},
        {"Número", 80, {"c044nume_"}, blanks(9)},
        {"Cliente", 300, {"c044clie_", "c040nome_"}, blanks(42),
         [](const std::vector<Value>& r) {
             // The code goes in trimmed and the name cut to 35 characters. The cut counts
             // characters and not bytes, so an accented letter is not split.
             return Value(trimmed(r[0]) + "-" + utf8::rtrim(utf8::left(r[1].toString(), 35)));
         }},
        {"Emissão", 80, {"c044emis_"}, blanks(10),
         [](const std::vector<Value>& r) {
             // The value may arrive as a date or as something else. An empty date shows as blank
             // text, and whatever is not a date goes through ZTFORMATDATE.
             const Value& e = r[0];
             return Value(e.isDate() ? (e.date().empty() ? std::string() : e.date().toDMY()) : ZTFORMATDATE(e));
         }},
        {"Situação", 90, {"c044stat_"}, blanks(11),
         [status](const std::vector<Value>& r) { return Value(invoiceStatusText(status(r[0]))); }},
        {"Valor ", 100, {"c044totn_"}, Value(0.0), numberCell, "@E 9,999,999.99", 2},
    };
    return columns;
}

// The customer comes by a LEFT JOIN, so an invoice whose customer is no longer registered still
// appears in the list. Each filter left unset adds no condition, and an empty filter lists the
// whole branch.
std::string invoiceListSql(const InvoiceListFilter& f) {
    std::string sql = "SELECT " + gridSelectList(invoiceListColumns()) + " FROM arq044 LEFT JOIN arq040 ON c040fili_ = c044fili_ AND c040codi_ = c044clie_ WHERE c044fili_ = " +
           q(branch());
    // BETWEEN takes both ends, so the same date in both fields lists that day's invoices. With one
    // date alone the period is ignored; invoiceListDateCheck is the place that refuses such a
    // pair.
    if (!f.from.empty() && !f.to.empty())
        sql += " AND c044emis_ BETWEEN " + q(f.from.toYMD()) + " AND " + q(f.to.toYMD());
    // A situation outside 1 to 4 means no filter by status. The number itself goes to the SQL, so
    // it must be the stored status and not some other list position.
    if (f.situation >= 1 && f.situation <= 4) sql += " AND c044stat_ = " + std::to_string(f.situation);
    const std::string e = trim(f.expression);
    if (!e.empty()) {
        // The pattern is put into the SQL without q(), so sqlLikeContains has to return a complete
        // quoted literal. The same pattern is tried on the invoice number and on the customer's
        // name.
        const std::string like = sqlLikeContains(e);
        sql += " AND (c044nume_ LIKE " + like + " OR c040nome_ LIKE " + like + ")";
    }
    return sql + " ORDER BY c044nume_ DESC";
}

Value invoiceListRow(const ZtSqlData& d) { return gridRow(invoiceListColumns(), d); }

Value invoiceListBlankRow() { return gridBlankRow(invoiceListColumns()); }

// ---- lists and rules ----

const std::vector<std::string>& invoicePaymentForms() {
    // The first two characters are the code: writeInvoice stores utf8::left(c044form_, 2), so
    // "15-Boleto Bancário" is saved as "15". The words after the dash may change freely, but a
    // changed code would no longer match the invoices already stored.
    static const std::vector<std::string> items = {
        "01-Dinheiro",          "02-Cheque",           "03-Cartão de Crédito", "04-Cartão de Débito",
        "05-Crediário Próprio", "10-Vale Alimentação", "11-Vale Refeição",     "12-Vale Presente",
        "13-Vale Combustível",  "15-Boleto Bancário",  "16-Depósito Bancário", "17-Pagamento Instantâneo (PIX)",
        "19-Prog.Fidelidade,Cashback,Cred.Virtual",    "90-Sem pagamento",     "99-Outros"};
    return items;
}

const std::vector<std::string>& invoicePaymentIndicators() {
    // One character is stored here, against the two of the payment forms: writeInvoice keeps "0"
    // or "1" in c044indp_.
    static const std::vector<std::string> items = {"0-Pagamento a Vista", "1-Pagamento a Prazo"};
    return items;
}

const std::vector<std::string>& invoicePurposes() {
    // The digit of each text equals its position in the list. The rules compare c044fina_ with
    // these numbers: 1 generates receivables, 2 to 4 ask for a referenced document, and 1 and 4
    // have their items checked in full.
    static const std::vector<std::string> items = {"1 - Normal", "2 - Complementar", "3 - Ajustes",
                                                   "4 - Devolução ou Troca"};
    return items;
}

const std::vector<std::string>& invoiceReferenceTypes() {
    // The digits are the types that invoiceReferenceModels, invoiceReferenceFields and the
    // header's checks switch on, so a new type needs a case in each of them.
    static const std::vector<std::string> items = {"1-Nota Fiscal Eletronica", "2-Nota Fiscal Modelo 1/1A",
                                                   "3-Nota Fiscal de Produtor Rural", "4-Cupom Fiscal"};
    return items;
}

// The models a referenced document may have, by its type. Type 1 is identified by its access key
// and has none, so it falls to the empty default. The save keeps the first two characters, so
// "04-NF de Produtor" is stored as "04".
std::vector<std::string> invoiceReferenceModels(int type) {
    switch (type) {
    case 2: return {"01"};
    case 3: return {"04-NF de Produtor", "01-NF (v2.0)"};
    case 4: return {"2B", "2C", "2D"};
    default: return {};
    }
}

// Finds the item whose first n characters, trimmed, equal the trimmed code, and returns its
// position counted from 1. Code "15" with n = 2 in invoicePaymentForms gives 10, as it is the
// tenth text. An empty code and a code that is not in the list both give the fallback.
int invoiceListItem(const std::vector<std::string>& items, const std::string& code, size_t n, int fallback) {
    const std::string c = trim(code);
    if (c.empty()) return fallback;
    for (size_t i = 0; i < items.size(); ++i)
        if (trim(utf8::left(items[i], n)) == c) return static_cast<int>(i) + 1;
    return fallback;
}

// Tells which reference fields apply to a type. The flags start from the defaults of
// ReferenceFields, and a type outside 1 to 4 leaves them untouched.
ReferenceFields invoiceReferenceFields(int type) {
    ReferenceFields f;
    switch (type) {
    case 1: f.key = true; break;
    case 2: f.uf = f.model = f.yearMonth = f.cnpj = f.series = f.number = true; break;
    case 3: f.uf = f.model = f.yearMonth = f.cnpj = f.cpf = f.series = f.number = f.ie = true; break;
    case 4: f.model = f.ecfOrder = f.counter = true; break;
    default: break;
    }
    return f;
}

// The first digit of the mask tells direction and destination: 1 and 5 stay within the state, 2
// and 6 go to another state, 3 and 7 cross the border. Operation 2 is an entry and any other value
// counts as an exit. So an exit to another state accepts "6" or "7" and refuses "5". A blank mask
// becomes a space, which matches no digit and is refused.
bool invoiceCfopSuits(const std::string& mask, bool sameState, int operation) {
    const char first = trim(mask).empty() ? ' ' : trim(mask)[0];
    if (sameState) return operation == 2 ? first == '1' : first == '5';
    return operation == 2 ? (first == '2' || first == '3') : (first == '6' || first == '7');
}

// Carries the header's CFOP to the rows. An empty header code changes nothing, and a row that has
// no code yet stays without one, so invoiceItemProblems still reports it.
void invoiceApplyHeaderCfop(std::vector<InvoiceItem>& rows, const std::string& cfop) {
    if (zeroCode(cfop)) return;
    for (auto& r : rows)
        if (!zeroCode(r.c045cfop_) && r.c045cfop_ != cfop) r.c045cfop_ = cfop;
}

// Goes by the highest number and not by the count of rows: with 001 and 003 left after a deletion,
// the count would give 003 again, while this gives 004. With no rows the result is 001.
std::string invoiceNextItemNumber(const std::vector<InvoiceItem>& rows) {
    long highest = 0;
    for (const auto& r : rows) highest = std::max(highest, static_cast<long>(velq::parseNumber(r.c045item_)));
    return threeDigits(highest + 1);
}

// Stops at the first faulty row and returns its position, counted from 1, with the cell to go to:
// 1 for the product, 3 for the quantity. An empty list passes. The test is written !(x > 0) so
// that zero, a negative and a NaN are refused alike.
ItemStop invoiceEndItemsCheck(const std::vector<InvoiceItem>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        if (zeroCode(rows[i].c045prod_)) return {n, 1, "  Item deve ter um produto !  "};
        if (!(rows[i].c045quan_ > 0)) return {n, 3, "  Item deve ter uma quantidade !  "};
    }
    return {};
}

// Looks at the last row alone, in the order of its cells: product (1), quantity (3), unit price
// (4). For a purpose that keeps typed taxes, the "-" with row 0 refuses the new item without
// pointing to a cell.
ItemStop invoiceAddItemCheck(const std::vector<InvoiceItem>& rows, int finalidade) {
    if (keepsTypedTaxes(invoicePurpose(finalidade))) return {0, 0, "-"};   // a single item, silently
    if (rows.empty()) return {};
    const int n = static_cast<int>(rows.size());
    const InvoiceItem& last = rows.back();
    if (zeroCode(last.c045prod_)) return {n, 1, "Para incluir um novo item, não pode haver linha vazia !"};
    if (!(last.c045quan_ > 0)) return {n, 3, "Item deve ter uma quantidade maior que zero !"};
    if (!(last.c045unit_ > 0)) return {n, 4, "Item deve ter um valor maior que zero !"};
    return {};
}

// ---- the draft ----

InvoiceDraft invoiceNewDraft(const std::string& time) {
    // The number is left empty: INVOICESAVE takes it from NEWKEYNOTA inside the transaction, so a
    // form that is abandoned uses none. The draft starts with one blank row, numbered 001, so the
    // item list is not empty.
    InvoiceDraft d;
    d.c044seri_ = oSistema->cSerieNF_;
    d.c044emis_ = oSistema->dDataSys_;
    d.c044said_ = oSistema->dDataSys_;
    d.c044hora_ = time;
    d.c044obsit_ = " ";
    d.items.push_back(blankInvoiceItem("001"));
    return d;
}

// Zero stands for an invoice that was not found and also for a read that failed, since firstRow
// answers both with null. It is not one of the statuses 1 to 4.
int invoiceStoredStatus(const std::string& series, const std::string& number) {
    auto row = firstRow("SELECT c044stat_ FROM arq044" + invoiceWhere("044", series, number, "nume_"));
    return row ? static_cast<int>(row->Fld("c044stat_").number()) : 0;
}

// Loads the header by the field and total tables, then the items by the cell table. When the
// header is not found, d keeps what it held; when the items cannot be read, d already holds the
// new header. After a false result the caller should therefore not use d as a whole invoice.
bool invoiceLoadDraft(const std::string& series, const std::string& number, InvoiceDraft& d) {
    auto h = firstRow("SELECT * FROM arq044" + invoiceWhere("044", series, number, "nume_"));
    if (!h) return false;
    // These three readers bring a column to the draft's type. A nil text becomes an empty string,
    // and a value that is not a date becomes an empty Date, so the checks on empty fields work for
    // old rows too.
    auto s = [&](const char* c) { return h->Fld(c).isNil() ? std::string() : h->Fld(c).toString(); };
    auto n = [&](const char* c) { return h->Fld(c).number(); };
    auto dt = [&](const char* c) { return h->Fld(c).isDate() ? h->Fld(c).date() : Date(); };
    // Starts from a clean draft: the items are appended below, and without this the rows of an
    // invoice loaded before would stay in front of them.
    d = InvoiceDraft{};
    d.c044seri_ = s("c044seri_");
    d.c044nume_ = s("c044nume_");
    d.c044flag_ = static_cast<int>(n("c044flag_"));
    d.c044fina_ = static_cast<int>(n("c044fina_"));
    // Exactly one of the three pointers is set for a field the draft keeps. A field with none set
    // shows a total and is skipped here; the loop over invoiceTotalFields loads it further down.
    for (const InvoiceField& f : invoiceFields()) {
        if (f.member.text) d.*f.member.text = s(f.column);
        else if (f.member.number) d.*f.member.number = n(f.column);
        else if (f.member.date) d.*f.member.date = dt(f.column);
    }
    d.c044indp_ = s("c044indp_");
    d.c044form_ = s("c044form_");
    d.c044obsit_ = s("c044obsit_");
    d.c044tprefe_ = static_cast<int>(n("c044tprefe_"));
    d.c044morefe_ = s("c044morefe_");
    d.c044fret_ = static_cast<int>(n("c044fret_"));
    d.c044memo_ = s("c044memo_");
    // The function of() leads to a member of totals or to one of the draft's rates, so this single
    // loop fills both.
    for (const InvoiceTotalField& f : invoiceTotalFields()) f.member.of(d) = n(f.column);

    // The LEFT JOIN keeps an item whose product was removed from arq030; it loads with its taxes
    // and amounts and lacks the description alone. The order by c045item_ gives the rows back in
    // the order of their numbers.
    auto items = ZtSqlData::New("SELECT arq045.*, c030desc_, c030uvend_ FROM arq045 LEFT JOIN arq030 ON c030fili_ = "
                                "c045fili_ AND c030codi_ = c045prod_" +
                                invoiceWhere("045", series, number, "nota_") + " ORDER BY c045item_");
    if (!items->cLastError.empty()) {
        velq::notifier().message(" Não foi possível acessar a tabela de ítens da Nota Fiscal!");
        return false;
    }
    const auto& cells = invoiceItemCells();
    for (items->GoTop(); !items->Eof(); items->Skip()) {
        Value row = Value::array();
        for (const auto& c : cells) {
            // Cell 2 is not read from arq045: it is put together from the product's description
            // and its unit of sale, as "description - unit". Of the other cells, those with
            // decimals of zero or more are numbers and the rest are texts.
            if (c.cell == 2) {
                row.push(Value(trim(items->Fld("c030desc_").toString()) + " - " + trim(items->Fld("c030uvend_").toString())));
            } else if (c.decimals >= 0) {
                row.push(Value(items->Fld(c.column).number()));
            } else {
                row.push(Value(items->Fld(c.column).isNil() ? std::string() : items->Fld(c.column).toString()));
            }
        }
        // The row is filled in the order of invoiceItemCells, and invoiceItemFromCells takes it by
        // that same order. A cell left out of the loop would shift the ones after it.
        d.items.push_back(invoiceItemFromCells(row));
    }
    // A stored invoice without items gets the same blank first row as a new draft.
    if (d.items.empty()) d.items.push_back(blankInvoiceItem("001"));
    return true;
}

// ---- checks ----

// _CHECKNATUSAVE: the header's CFOP against the customer's state; empty when it fits.
std::string invoiceCfopCheck(const InvoiceDraft& d) {
    // Tested first, so that an empty code is reported as missing and not as one that does not suit
    // the destination.
    if (zeroCode(d.c044cfop_)) return "O CFOP deve ser informado !";
    const std::string mask =
        trimmed(PSQ("arq071", "c071codi_", Value(d.c044cfop_), "c071masc_", Value(""), true).value_or(Value("")));
    // An unknown customer gives an empty state, which differs from the company's and counts as
    // another state. A failed read has the same effect, so INVOICESAVE looks at readFailed before
    // it uses the text returned here.
    const bool same = customerState(d.c044clie_) == trim(oSistema->cUf_);
    if (invoiceCfopSuits(mask, same, d.c044flag_)) return {};
    if (same)
        return d.c044flag_ == 2 ? "CFOP de operação inválida para este destino para operações de entradas ! "
                                : "CFOP inválido para este destino para operações de saidas ! ";
    return d.c044flag_ == 2 ? "CFOP de operação inválida para este destino para operações de entradas! "
                            : "CFOP de operação inválida para este destino para operações de saidas ! ";
}

namespace {
// The refusal of a remark the NF-e cannot take whole (empty when it can); defined with the save.
std::string remarkProblem(const InvoiceDraft& d);
}  // namespace

// _VALIDATEFIELDS: the header's problems, a line each.
std::vector<std::string> invoiceHeaderProblems(const InvoiceDraft& d) {
    // Gathers the problems of the whole header instead of stopping at the first, so the user can
    // correct them in one go. Lines come out in the order of the checks, each ending in CR LF, and
    // INVOICESAVE joins them into one memo.
    std::vector<std::string> p;
    auto add = [&](const std::string& line) { p.push_back(line + "\r\n"); };
    auto empty = [](const std::string& s) { return trim(s).empty(); };
    auto emptyOrZero = [](const std::string& s) { return zeroCode(s); };
    if (empty(d.c044seri_)) add("A Série da Nota Fiscal deve ser preenchida !");
    if (zeroCode(d.c044clie_)) add("O codigo do cliente deve ser preenchido !");
    if (zeroCode(d.c044cfop_)) add("O codigo C.F.O.P deve ser preenchido !");
    if (zeroCode(d.c044cond_)) add("O código de condição de pagamento deve ser preenchido !");
    if (d.c044said_.empty()) add("A data de saida deve ser preenchida!");

    // The customer's own data is examined when a code was given; without one, the line added above
    // already says what is missing. A code that is not in arq040 leaves c null, every column reads
    // as empty, and the address lines are reported.
    if (!zeroCode(d.c044clie_)) {
        auto c = firstRow("SELECT * FROM arq040 WHERE c040fili_ = " + q(branch()) + " AND c040codi_ = " +
                          q(d.c044clie_));
        auto f = [&](const char* col) { return c ? trimmed(c->Fld(col)) : std::string(); };
        if (empty(f("c040ende_"))) add("O endereço do cliente deve ser preenchido !");
        if (empty(f("c040nume_"))) add("O Número no endereço do cliente deve ser preenchido !");
        if (empty(f("c040bair_"))) add("O Bairro do cliente deve ser preenchido !");
        // a customer abroad has no postal code, CNPJ, CPF or state registration of Brazil's
        const bool abroad = utf8::upper(f("c040esta_")) == "EX";
        if (!abroad && emptyOrZero(withoutDash(f("c040cep_")))) add("O CEP do cliente deve ser preenchido !");
        if (emptyOrZero(f("c040cida_"))) add("A cidade do cliente deve ser preenchida !");
        if (empty(f("c040esta_"))) add("O estado do cliente deve ser preenchido !");
        if (!abroad && emptyOrZero(f("c040cnpj_")) && emptyOrZero(f("c040cpf_")))
            add("O CNPJ ou CPF do cliente deve ser preenchido !");
        // The state registration is required of a customer of kind 1 and of one marked "1" in
        // c040cicm_, whatever its kind. The text "ISENTO" passes this test, as it is not empty,
        // and is caught by the next one for the marked customers.
        const bool legal = c && c->Fld("c040pess_").number() == 1;
        if (!abroad && empty(f("c040insc_")) && (legal || f("c040cicm_") == "1"))
            add("A inscrição estadual do cliente deve ser preenchida !");
        // a contributor's NF-e carries its registration number, which ISENTO is not
        if (!abroad && f("c040cicm_") == "1" && utf8::upper(f("c040insc_")) == "ISENTO")
            add("O cliente tem Inscrição Estadual \"ISENTO\" com o indicador 1-Contribuinte do ICMS: corrija o "
                "indicador no cadastro do cliente !");
        // an export says where the goods leave the country
        if (abroad && d.c044flag_ == 1) {
            // An embarkation state is refused when it is "EX" or when arq128 surely lacks it. The
            // comparison is with ZtFound::no, so a read that failed adds no line here, and
            // INVOICESAVE stops on the failure count instead.
            const std::string uf = utf8::upper(trim(d.c044ufemb_));
            if (uf.empty()) add("A UF de embarque da exportação deve ser preenchida !");
            else if (uf == "EX" || SEARCHOK("arq128", "c128codi_", Value(uf)) == ZtFound::no)
                add("A UF de embarque da exportação deve ser um estado do Brasil !");
            if (empty(d.c044lemb_)) add("O local de embarque da exportação deve ser preenchido !");
        }
    }

    // The carrier is optional: with an empty code none of these lines appear. With a code, a
    // c072prop_ of "S" waives the checks of its address, city and registrations.
    if (!zeroCode(d.c044tran_)) {
        auto t = firstRow("SELECT * FROM arq072 WHERE c072fili_ = " + q(branch()) + " AND c072codi_ = " +
                          q(d.c044tran_));
        auto f = [&](const char* col) { return t ? trimmed(t->Fld(col)) : std::string(); };
        if (utf8::upper(f("c072prop_")) != "S") {
            if (empty(f("c072ende_"))) add("O endereço da transportadora deve ser preenchido !");
            if (empty(f("c072bair_"))) add("O Bairro da transportadora deve ser preenchido !");
            if (emptyOrZero(withoutDash(f("c072cep_"))))
                add("O CEP da transportadora deve ser preenchido !");
            // The city is looked up in arq150 after it is known to be filled, so an empty one
            // gives a single line and not two.
            if (emptyOrZero(f("c072cida_")))
                add("A cidade da transportadora deve ser preenchida !");
            else if (SEARCHOK("arq150", "c150codi_", Value(f("c072cida_"))) == ZtFound::no)
                add("A cidade informada no cadastro da transportadora não foi localizada !");
            if (empty(f("c072esta_"))) add("O estado da transportadora deve ser preenchido !");
            if (emptyOrZero(f("c072cgc_"))) add("O CNPJ da transportadora deve ser preenchido !");
            if (empty(f("c072insc_"))) add("A inscrição estadual da transportadora deve ser preenchida !");
        }
    }

    // Purposes 2 to 4 refer to an earlier document, and its type decides which fields must be
    // filled. Purpose 1 skips the block, so reference fields left over from another choice do not
    // hold a normal invoice back.
    if (d.c044fina_ >= 2 && d.c044fina_ <= 4) {
        switch (d.c044tprefe_) {
        case 1:
            if (empty(d.c044nfrefe_)) add("A chave da NFe referenciada deve ser ser preenchida !");
            break;
        case 2:
            if (empty(d.c044ufrefe_)) add("A UF da NF referenciada deve ser preenchida !");
            if (empty(d.c044amrefe_)) add("O Ano/Mês da NF referenciada deve ser preenchido !");
            if (empty(d.c044morefe_)) add("O modelo da NF referenciada deve ser preenchido !");
            if (empty(d.c044serefe_)) add("A série da NF referenciada deve ser preenchida !");
            // zeroCode is also true for blanks, so the empty case has to come first: a blank
            // number is reported as missing, and "000" as zero.
            if (empty(d.c044nurefe_)) add("O número da NF referenciada deve ser preenchido !");
            else if (zeroCode(d.c044nurefe_)) add("O número da NF referenciada não pode ser zero !");
            if (empty(d.c044ierefe_)) add("A inscrição estadual da NF referenciada deve ser preenchida !");
            if (empty(d.c044cprefe_) && empty(d.c044cnrefe_))
                add("O CNPJ ou CPF do emitente da NF referenciada deve ser preenchido !");
            break;
        case 3:
            if (empty(d.c044ufrefe_)) add("A UF da NF de produtor rural referenciada deve ser preenchida !");
            if (empty(d.c044amrefe_)) add("O Ano/Mês da NF de produtor rural referenciada deve ser preenchido !");
            if (empty(d.c044morefe_)) add("O modelo da NF de produtor rural referenciada deve ser preenchido !");
            if (empty(d.c044serefe_)) add("A série da NF de produtor rural referenciada deve ser preenchida !");
            if (empty(d.c044nurefe_)) add("O número da NF de produtor rural referenciada deve ser preenchido !");
            else if (zeroCode(d.c044nurefe_)) add("O número da NF de produtor rural referenciada não pode ser zero !");
            // Either of the two registrations is enough; the line appears when both are empty.
            if (empty(d.c044cprefe_) && empty(d.c044cnrefe_))
                add("O CNPJ ou CPF do emitente da NF de produtor rural referenciada deve ser preenchido !");
            break;
        case 4:
            if (empty(d.c044morefe_)) add("O modelo do ECF referenciada deve ser preenchido !");
            if (empty(d.c044orrefe_)) add("O número sequencial de ordem do ECF referenciado deve ser preenchido !");
            if (empty(d.c044corefe_))
                add("O número do contador de ordem de operação COO referenciado deve ser preenchido !");
            break;
        default: break;
        }
    }
    // The remark is measured together with the text the program adds to it, which depends on the
    // items and not on the memo alone.
    if (const std::string remark = remarkProblem(d); !remark.empty()) add(remark);
    return p;
}

namespace {

// The invoice as its items' ICMS groups see it: the branch's regime and CSOSN, the nature's
// destination and the customer's kind.
InvoiceIcmsContext invoiceIcmsContext(const InvoiceDraft& d) {
    // Read once for the whole invoice and passed to invoiceIcmsProblems for its rows. A nature or
    // customer that is not found leaves the flags that depend on it false.
    InvoiceIcmsContext c;
    c.simples = branchIsSimplesNacional();
    auto nature = firstRow("SELECT c071masc_ FROM arq071 WHERE c071fili_ = " + q(branch()) + " AND c071codi_ = " +
                           q(d.c044cfop_));
    const std::string mask = nature ? trimmed(nature->Fld("c071masc_")) : std::string();
    if (c.simples) c.csosn = InvoiceTaxDatabase().csosn(d.c044cfop_);
    // Digits 2 and 6 mean another state. Operations abroad, 3 and 7, do not count as interstate,
    // so they do not lead to the check of the destination's rate.
    c.interstate = !mask.empty() && (mask[0] == '2' || mask[0] == '6');
    auto customer = firstRow("SELECT c040obje_, c040cicm_ FROM arq040 WHERE c040fili_ = " + q(branch()) +
                             " AND c040codi_ = " + q(d.c044clie_));
    // Both conditions are needed: c040obje_ equal to 1 and c040cicm_ equal to "9". The rule for a
    // consumer elsewhere also leaves out a branch under the Simples regime.
    const bool consumer = customer && customer->Fld("c040obje_").number() == 1 && trimmed(customer->Fld("c040cicm_")) == "9";
    c.toConsumerElsewhere = !c.simples && c.interstate && consumer;
    c.typedTaxes = keepsTypedTaxes(invoicePurpose(d.c044fina_));
    return c;
}

// The refusal of a sale to a consumer of another state whose state's interstate rate is none of
// the layout's (the destination's ICMS declares it); empty when it is one of them.
std::string interstateRateProblem(const InvoiceDraft& d) {
    auto row = firstRow("SELECT c040esta_, c128icms_ FROM arq040 LEFT JOIN arq128 ON c128codi_ = c040esta_ WHERE "
                        "c040fili_ = " + q(branch()) + " AND c040codi_ = " + q(d.c044clie_));
    if (!row) return {};
    // The rate is compared as text with two decimals, so a stored 12 becomes "12.00". A rate of
    // 7.5 becomes "7.50", is none of those accepted, and is shown to the user as "7,50".
    const std::string rate = velq::numberFixed(velq::ROUND(row->Fld("c128icms_").number(), 2), 2);
    if (!velq::nfe::interstateRate(rate).empty()) return {};
    std::string shown = rate;
    std::replace(shown.begin(), shown.end(), '.', ',');
    return "A alíquota interestadual do estado " + trimmed(row->Fld("c040esta_")) + " (" + shown +
           "%) não é uma das que a NF-e aceita (4, 7 ou 12%): corrija-a no cadastro de estados.";
}

}  // namespace

// _VALIDATEITENS: the items' problems, a line each.
ItemProblems invoiceItemProblems(const InvoiceDraft& d) {
    // Returns the messages of all rows and one place to go to. Some checks add a line without a
    // place, so the result may hold lines while its row is still 0.
    ItemProblems out;
    auto add = [&](const std::string& line) { out.lines.push_back(line + "\r\n"); };
    // Keeps the first place given and ignores the later ones: row 0 means that none was set, as
    // rows count from 1. The ICMS problems are placed last, so they decide the cell when no
    // earlier check did.
    auto place = [&](int row, int cell) {
        if (out.row == 0) {
            out.row = row;
            out.cell = cell;
        }
    };
    // Purposes 1 and 4 have quantity, NCM, units and CEST checked. For 2 and 3 these are skipped,
    // but the product, the amounts, the CFOP and the tax situations are still required.
    const bool normal = d.c044fina_ == 1 || d.c044fina_ == 4;
    for (size_t i = 0; i < d.items.size(); ++i) {
        const InvoiceItem& r = d.items[i];
        const int row = static_cast<int>(i) + 1;
        const std::string n = std::to_string(row);
        if (zeroCode(r.c045prod_)) {
            add("NF não pode ser gravada com itens vazios ! ");
            place(row, 1);
        }
        if (normal) {
            if (!(r.c045quan_ > 0)) {
                add("NF não pode ser gravada com item sem quantidade ! ");
                place(row, 3);
            }
            auto product = firstRow("SELECT c030uvend_, c030unid_, c030subs_ FROM arq030 WHERE c030fili_ = " +
                                    q(branch()) + " AND c030codi_ = " + q(r.c045prod_));
            auto ncm = firstRow("SELECT c036ncm_, c036cest_ FROM arq036 WHERE c036codi_ = " + q(r.c045clas_));
            // An empty class is reported as missing and goes no further. Otherwise the NCM of its
            // arq036 row must have at least 8 characters: "8471" is refused as a family, and a
            // class with no row counts as length 0 and is refused too.
            if (zeroCode(r.c045clas_))
                add("Classificação Fiscal (NCM) de produto não informado no ítem " + n + ".");
            else if (utf8::length(ncm ? trimmed(ncm->Fld("c036ncm_")) : std::string()) < 8)
                add("A classificação fiscal informada corresponde a um NCM inválido. NCM não pode ser de família e "
                    "sim da especificação de produto! ");
            if (!product || trimmed(product->Fld("c030uvend_")).empty())
                add("Unidade de venda de produto inválida ou não informada no ítem " + n + ".");
            if (!product || trimmed(product->Fld("c030unid_")).empty())
                add("Unidade de compra de produto inválida ou não informada no ítem " + n + ".");
            // The CEST is asked for when the product has "S" in c030subs_. A class that was not
            // found counts as one without a CEST.
            if (product && utf8::upper(trimmed(product->Fld("c030subs_"))) == "S" &&
                (!ncm || trimmed(ncm->Fld("c036cest_")).empty()))
                add("Item " + n + " possui substituição tributária, mas o CEST não foi informado no cadastro do NCM.");
        }
        // every amount of the row the NF-e could not carry, each once
        for (const ItemAmountProblem& money : invoiceItemAmountProblems(r, row)) {
            add(money.message);
            place(row, money.cell);
        }
        if (r.c045cfop_ != d.c044cfop_) add("CFOP de produto no ítem " + n + " diferente do CFOP principal da nota.");
        if (zeroCode(r.c045cfop_)) add("Código do CFOP de produto não informado no ítem " + n + ".");
        if (trim(r.c045orig_).empty()) add("Código de origem de produto não informado no ítem " + n + ".");
        if (trim(r.c045csticms_).empty())
            add("Situação tributária do ICMS de produto não informado no ítem " + n + ".");
        if (trim(r.c045cstipi_).empty()) add("Situação tributária do IPI de produto não informado no ítem " + n + ".");
        if (zeroCode(r.c045cstpis_)) add("Situação tributária do PIS de produto não informado no ítem " + n + ".");
        if (zeroCode(r.c045cstcof_))
            add("Situação tributária do COFINS de produto não informado no ítem " + n + ".");
    }
    // what a row holds that its ICMS group does not write
    const InvoiceIcmsContext icms = invoiceIcmsContext(d);
    // These messages go into the list as they come, without the CR LF that add puts on the others.
    // INVOICESAVE joins the lines with nothing between them, so invoiceIcmsProblems has to supply
    // the line end itself.
    for (const IcmsRowProblem& p : invoiceIcmsProblems(d.items, icms)) {
        out.lines.push_back(p.message);
        place(p.row, p.cell);
    }
    // The destination's rate matters to one kind of invoice, a sale to a consumer of another
    // state. For the others a wrong rate in arq128 does not stop the save.
    if (icms.toConsumerElsewhere)
        if (const std::string rate = interstateRateProblem(d); !rate.empty()) add(rate);
    return out;
}

// Takes the smallest of three limits. If the column has length 12 with 2 decimals, it leaves 10
// integer places, and an NF-e element that allows 13 is held to 10. A column that is not in the
// schema leaves the other two limits, with 2 decimals.
velq::AmountBound invoiceTotalBound(const InvoiceTotalField& f) {
    int places = std::min(f.nfePlaces, velq::exactPlaces(2));
    int decimals = 2;
    if (const ZtColumnDef* c = ztColumn("arq044", f.column)) {
        places = std::min(places, c->length - c->decimals);
        decimals = c->decimals;
    }
    return {places, decimals, false};
}

std::vector<std::string> invoiceTotalRefusals(const InvoiceTotals& totals, const InvoiceDraft* rates) {
    std::vector<std::string> out;
    for (const InvoiceTotalField& f : invoiceTotalFields()) {
        // Without a draft there is nowhere to read the rates from, so their rows are passed over
        // and the totals alone are tested.
        if (!f.member.total && !rates) continue;
        const double value = f.member.total ? totals.*f.member.total : rates->*f.member.rate;
        if (std::string r = velq::boundRefusal(f.what, value, invoiceTotalBound(f), f.unit); !r.empty())
            out.push_back(std::move(r));
    }
    return out;
}

// ---- receivables ----

bool EXISTEBAIXA(const std::string& series, const std::string& number) {
    // The receipts' table arq047b uses the same c047 column prefix as arq047, so the condition
    // that finds an invoice's receivables finds its receipts too.
    auto d = ZtSqlData::New("SELECT c047nume_ FROM arq047b" + invoiceWhere("047", series, number, "nume_"), 1);
    // a test that could not run counts as a receipt: nothing is deleted on a guess
    return !d->cLastError.empty() || d->nRecords > 0;
}

namespace {

// Whether the condition generates receivables (c046nger_ not "S") and its plan.
struct ConditionPlan {
    bool generates = false;
    Value plan;
};
// A condition that is not found generates nothing, just as one marked "S" does. The plan is then
// an empty array, so callers can ask its size without a test first. Each entry of a plan holds the
// days at [0] and the percentage at [1], as GERARCONTAS reads them.
ConditionPlan conditionPlan(const std::string& condition) {
    ConditionPlan c;
    auto head = firstRow("SELECT c046nger_ FROM arq046 WHERE c046fili_ = " + q(branch()) + " AND c046codi_ = " +
                         q(condition));
    c.generates = head && utf8::upper(trimmed(head->Fld("c046nger_"))) != "S";
    c.plan = c.generates ? ZTGETARRAYCONDPAG(condition) : Value::array();
    return c;
}

constexpr size_t kMaxInstalments = 99;   // c047parc_ holds two digits

std::string tooManyInstalments(const std::string& condition, size_t count) {
    return "A condição de pagamento " + trim(condition) + " tem " + std::to_string(count) +
           " parcelas, e uma nota fiscal aceita no máximo 99 (o número da parcela tem dois dígitos). "
           "Ajuste a condição de pagamento antes de gravar a nota.";
}

// Deletes without asking about receipts. Callers must test EXISTEBAIXA first, as both GERARCONTAS
// and writeInvoice do, or receivables that were already paid on would be lost.
bool deleteReceivables(const std::string& series, const std::string& number) {
    return ZTEXECSQL("DELETE FROM arq047" + invoiceWhere("047", series, number, "nume_"));
}

}  // namespace

// Replaces the receivables of an invoice inside the caller's transaction. True means that the
// invoice has receivables to show; false means either that its condition generates none or that a
// step failed. A failure is told by ztFailTransaction, so the caller must not take false for an
// error nor true for new rows.
bool GERARCONTAS(const std::string& series, const std::string& number, const std::string& customer,
                 const Date& emission, double total, double ipi, const std::string& condition) {
    const ConditionPlan c = conditionPlan(condition);
    if (!c.generates) {
        // the old receivables of an invoice whose condition no longer generates any go, unless a
        // receipt was made on them
        if (!EXISTEBAIXA(series, number) && !deleteReceivables(series, number)) ztFailTransaction();
        return false;
    }
    // Once a receipt exists, the stored receivables stay as they are, even if the total or the
    // condition of the invoice changed since.
    if (EXISTEBAIXA(series, number)) return true;
    // planRefusal applies the same limit before the transaction opens. The plan is read again
    // here, so the limit is tested on what is about to be written.
    if (c.plan.size() > kMaxInstalments) {
        ztFailTransaction();
        return false;
    }
    // The old rows go before the new ones are inserted. Otherwise a second save of the same
    // invoice would add its instalments to those of the first.
    if (!deleteReceivables(series, number)) {
        ztFailTransaction();
        return false;
    }
    std::vector<double> percents;
    for (size_t i = 0; i < c.plan.size(); ++i) percents.push_back(c.plan[i][1].number());
    // The amounts are shared out in whole cents, and parts[i] belongs to the plan's entry i. The
    // loop below relies on that correspondence to find the days of each instalment.
    const std::vector<int64_t> parts = invoiceInstalmentCents(velq::Cents::of(total), velq::Cents::of(ipi), percents);
    for (size_t i = 0; i < parts.size(); ++i) {
        // a total too small for its plan makes fewer instalments: none of 0,00
        if (parts[i] <= 0) continue;
        const double days = c.plan[i][0].number();
        const double value = velq::Cents::fromUnits(parts[i]).amount();
        const std::string parcel = ZTGERANEWPARCELARECEBER(series, number);
        // The condition "1 = 0" matches no row, so the handle starts empty and serves to insert.
        DbfItens r = DBFITENS("arq047", "1 = 0", true);
        ZTADDITENS(r, "c047clie_", Value(customer));
        ZTADDITENS(r, "c047seri_", Value(series));
        ZTADDITENS(r, "c047nume_", Value(number));
        ZTADDITENS(r, "c047parc_", Value(parcel));
        ZTADDITENS(r, "c047fatu_", Value(total));
        ZTADDITENS(r, "c047emis_", Value(emission));
        // The due date counts from the emission date, and a fraction of a day is dropped. An entry
        // of 30 days on an invoice of 1 March falls due on 31 March.
        ZTADDITENS(r, "c047venc_", Value(emission + static_cast<long>(days)));
        ZTADDITENS(r, "c047valo_", Value(value));
        ZTADDITENS(r, "c047vpen_", Value(value));
        if (!ZTITENSUPDATE(r)) {
            ztFailTransaction();
            return false;
        }
    }
    return true;
}

// Splits a total into instalments that add up to it. With a total of 100,00, an IPI of 10,00 and
// percentages 50 and 50, the 9000 cents without IPI give 4500 and 4500, and the IPI makes the
// first 5500: together 10000. No percentages give no instalments, which also lets the code below
// use front().
std::vector<int64_t> invoiceInstalmentCents(velq::Cents total, velq::Cents ipi, const std::vector<double>& percents) {
    if (percents.empty()) return {};
    // A negative total is taken as zero, which keeps the limits of the clamp below in order.
    const int64_t whole = std::max<int64_t>(total.units(), 0);
    // the IPI goes to the first instalment, never more of it than the total holds
    const int64_t ipiPart = std::clamp<int64_t>(ipi.units(), 0, whole);
    // the percentages in units of their column's eight decimals; what they lack of 100 % is the first's
    constexpr int kPercentDecimals = 8;
    const int64_t hundred = velq::unitsOf(100, kPercentDecimals);
    std::vector<int64_t> weights;
    // The sum is kept in 128 bits because each weight may take up most of a 64-bit integer, and
    // several of them together could overflow one.
    __int128 given = 0;
    for (double p : percents) {
        const bool exact = velq::integerPlaces(p, kPercentDecimals) <= velq::exactPlaces(kPercentDecimals);
        // A percentage too large to be held exactly counts as 100, and a negative one as zero, so
        // the weights passed on are never below zero.
        const int64_t w = exact ? std::max<int64_t>(velq::unitsOf(p, kPercentDecimals), 0) : hundred;
        weights.push_back(w);
        given += w;
    }
    // Three times 33.33333333 makes 9999999999 units of the 10000000000 in 100 %, and the missing
    // unit goes to the first weight. This also means the weights cannot add up to zero, even when
    // all the percentages are zero. A sum above 100 is left as it is.
    if (given < hundred) weights.front() += static_cast<int64_t>(hundred - given);
    std::vector<int64_t> parts = velq::apportion(whole - ipiPart, weights);
    parts.front() += ipiPart;
    return parts;
}

// ---- the save ----

namespace {

// The condition of an invoice header within the branch (a blank number for a new invoice).
std::string invoiceKey(const std::string& series, const std::string& number) {
    // A new invoice is looked for under nine blanks. DBFREGI and DBFNEW get the same condition
    // from here, so the record that is opened and the record that is checked after the commit have
    // one key.
    const std::string n = trim(number).empty() ? std::string(9, ' ') : number;
    return "c044seri_ = " + q(series) + " AND c044nume_ = " + q(n);
}

// The saved invoice as the record layer looks for it after a COMMIT whose answer was lost: its
// header by branch, series and number, and its items.
void keyInvoice(DbfRecord& handle, const std::string& series, const std::string& number) {
    DBFREGI(handle, invoiceKey(series, number));
    // Drops whatever the handle was watching, so the items of this invoice are the ones registered
    // below. It has to run after the number is known, since both the key and the watch contain it.
    handle.aWatch.clear();
    handle.oLoaded.watched.clear();
    ztWatchRows(handle, "arq045", "c045seri_ = " + q(series) + " AND c045nota_ = " + q(number), true);
}

// The end of an invoice's save: true when committed, or when the answer to the COMMIT was lost
// and the invoice is stored as this save wrote it (a second Gravar must not store it again).
bool endInvoiceSave(DbfRecord& handle, bool written) {
    // The image is read while the transaction is still open, because it must show the rows as this
    // save wrote them. When the writing failed there is nothing to compare, and none is read.
    std::optional<ZtRowImage> image;
    if (written) image = ztReadImage(handle);
    // ZTENDTRANSACTION stands first in the condition so that it runs in every case. Behind written
    // or image, the short circuit would skip it after a failure and leave the transaction open.
    const bool committed = ZTENDTRANSACTION() && written && image;
    // The stored rows are compared with the image in one case: everything was written, the image
    // was read, and the answer to the COMMIT was lost. Any other outcome is already decided.
    if (committed || !written || !image || !ztCommitAnswerLost()) return committed;
    return ztSaveStands(handle, *image);
}

}  // namespace

DbfRecord invoiceRecord(const std::string& series, const std::string& number) {
    return DBFNEW("arq044", "", invoiceKey(series, number), false, true, true);
}

namespace {

// INVOICESAVE passes the invoice's own emission as origin. INVOICECLONE passes the system's date
// for emission and exit, and the emission of the source invoice as origin.
struct HeaderDates {
    Date emission, exit, origin;   // origin: c044datdi_ and c044datde_
    std::string time;
};

// The item rows as they are stored: each row's gross is quantity x unit price to the cent, as the
// taxes computed it (a row whose taxes were not computed may show another amount in its cell).
std::vector<InvoiceItem> storedItems(const std::vector<InvoiceItem>& rows) {
    // Works on a copy, so the rows the form shows do not change. A quantity of 3 at 1.333 is
    // stored as 4.00, whatever the cell held before.
    std::vector<InvoiceItem> stored = rows;
    for (InvoiceItem& item : stored) item.c045tota_ = invoiceItemGross(item);
    return stored;
}

// The header totals stored with the items: the sums of the stored items, whatever the form's
// page 5 last showed. From the draft come only the totals the user may type: the net weight, and
// for an "Entrada" the invoice total, the ICMS base and the ICMS.
InvoiceTotals storedTotals(const InvoiceDraft& d, const std::vector<InvoiceItem>& items) {
    InvoiceTaxDatabase data;
    std::string remark;   // the header bears only on the generated remark: the memo is stored as typed
    InvoiceTotals t = TOTALIZE(items, InvoiceTaxHeader{}, data, remark);
    // The weight is not a sum of the items, so TOTALIZE cannot give it. The remaining totals stay
    // as the items make them, even for an Entrada: c044vipi_, which GERARCONTAS receives, is one
    // of these.
    t.c044pesl_ = d.totals.c044pesl_;
    if (d.c044flag_ == 2) {
        t.c044totn_ = d.totals.c044totn_;
        t.c044bicm_ = d.totals.c044bicm_;
        t.c044vicm_ = d.totals.c044vicm_;
    }
    return t;
}

// The totals the save would store (the items', an Entrada's typed ones), the rates as loaded and the
// approximate taxes, refused by their bounds: a line each, ending in CR LF; empty when they hold.
std::string totalProblems(const InvoiceDraft& d) {
    // Goes through storedItems and storedTotals, as writeInvoice does, so the figures tested are
    // the ones that will be written and not those the form last showed. The approximate taxes are
    // worked out from the invoice total in t, which for an Entrada is the typed one.
    const std::vector<InvoiceItem> rows = storedItems(d.items);
    const InvoiceTotals t = storedTotals(d, rows);
    std::vector<std::string> lines = invoiceTotalRefusals(t, &d);
    InvoiceTaxDatabase data;
    for (std::string& l : approximateTaxesRefusals(ZTIMPOSTOSAPROXIMADOS(rows, t.c044totn_, data))) lines.push_back(std::move(l));
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// For an "Entrada", the totals typed on page 5 that are not those of its items, one line each with
// both figures: the NF-e's check refuses such an invoice before it is signed. Empty when every typed
// total is the items' own (and for a "Saida", whose totals are always the items').
std::string typedTotalsApart(const InvoiceDraft& d) {
    if (d.c044flag_ != 2) return {};
    InvoiceTaxDatabase data;
    std::string remark;
    // TOTALIZE is called directly here: storedTotals would put the typed figures back over the
    // computed ones for an Entrada, and the comparison would find no difference.
    const InvoiceTotals items = TOTALIZE(storedItems(d.items), InvoiceTaxHeader{}, data, remark);
    auto money = [](double v) { return "R$ " + trim(velq::TRANSFORMWHOLE(Value(v), "@E 9,999,999.99")); };
    const struct {
        const char* caption;
        double typed, computed;
    } totals[] = {{"Total da Nota: digitado ", d.totals.c044totn_, items.c044totn_},
                  {"Base de Cálculo do ICMS: digitada ", d.totals.c044bicm_, items.c044bicm_},
                  {"Valor do ICMS: digitado ", d.totals.c044vicm_, items.c044vicm_}};
    std::string lines;
    // Compared in cents and not as doubles, so a sum such as 0.1 + 0.2 does not differ from a
    // typed 0.30.
    for (const auto& t : totals)
        if (velq::Cents::of(t.typed) != velq::Cents::of(t.computed))
            lines += std::string(t.caption) + money(t.typed) + ", pelos itens " + money(t.computed) + "\r\n";
    return lines;
}

// Measures the remark as the NF-e will write it, with the memo and the text of the approximate
// taxes together. A length equal to kInfCplMax passes; one character more is refused, and the
// message then asks for a reduction of 1.
std::string remarkProblem(const InvoiceDraft& d) {
    const std::vector<InvoiceItem> rows = storedItems(d.items);
    // the approximate taxes are worked out of amounts within their bounds; one beyond is refused with
    // the items' checks, which name it
    for (size_t i = 0; i < rows.size(); ++i)
        if (!invoiceItemAmountProblems(rows[i], static_cast<int>(i) + 1).empty()) return {};
    InvoiceTaxDatabase data;
    const ApproximateTaxes approx = ZTIMPOSTOSAPROXIMADOS(rows, storedTotals(d, rows).c044totn_, data);
    const std::string appended = velq::nfe::invoiceInfCpl("", approx.c044vptr_, approx.c044ptri_);
    const size_t length =
        utf8::length(velq::nfe::infCplWritten(velq::nfe::invoiceInfCpl(d.c044memo_, approx.c044vptr_, approx.c044ptri_)));
    if (length <= velq::nfe::kInfCplMax) return {};
    return "As Informações Complementares têm " + std::to_string(length) + " caracteres na NF-e, com o texto dos "
           "tributos aproximados que o programa acrescenta (" + std::to_string(utf8::length(appended) + 1) +
           "), e a NF-e aceita no máximo " + std::to_string(velq::nfe::kInfCplMax) +
           ": reduza as Informações Complementares em " + std::to_string(length - velq::nfe::kInfCplMax) +
           " caracteres !";
}

// The totals of page 5 (or those the plain fields place elsewhere) in the order the header is written.
std::vector<const InvoiceTotalField*> totalsAsStored(bool pageFive) {
    // Holds pointers into the table, so the loop must take its rows by reference: the address of a
    // copy would be dead after each turn. The table's own order is that of the screen, hence the
    // sort by stored.
    std::vector<const InvoiceTotalField*> rows;
    for (const InvoiceTotalField& f : invoiceTotalFields())
        if ((f.box > 0) == pageFive) rows.push_back(&f);
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->stored < b->stored; });
    return rows;
}

// Header, items, approximate taxes, memo and receivables of one invoice, inside the open
// transaction; false when a step failed (the caller ends the transaction).
bool writeInvoice(const InvoiceDraft& d, DbfRecord& handle, bool isNew, const std::string& number,
                  const HeaderDates& at, bool& openReceivables) {
    // Each step runs after the one before it succeeded, and a false result leaves the earlier
    // writes to be undone by the caller's end of transaction. The rows and totals are worked out
    // once, at the start, so header, items, approximate taxes and receivables rest on the same
    // figures.
    auto& n = velq::notifier();
    const std::vector<InvoiceItem> rows = storedItems(d.items);
    const InvoiceTotals t = storedTotals(d, rows);
    // The number and series are the key of the row. They are set on an insert; an update finds its
    // row by them and leaves them alone.
    if (isNew) {
        ZTSETFIELD(handle, "c044nume_", Value(number));
        ZTSETFIELD(handle, "c044seri_", Value(d.c044seri_));
    }
    // The invoice is written with status 1, shown as "Não Enviada". A clone goes through here too,
    // so it does not take over the authorised status of its source.
    ZTSETFIELD(handle, "c044stat_", Value(1));
    ZTSETFIELD(handle, "c044flag_", Value(d.c044flag_));
    // the form's fields as typed, with the dates and the time of this save
    InvoiceDraft stamped = d;
    stamped.c044emis_ = at.emission;
    stamped.c044said_ = at.exit;
    stamped.c044hora_ = at.time;
    for (const InvoiceField& f : invoiceFields()) {
        // A field with no member holds a total and is passed over; writeTotals writes it from the
        // same table that loaded it.
        if (f.member.text) ZTSETFIELD(handle, f.column, Value(stamped.*f.member.text));
        else if (f.member.number) ZTSETFIELD(handle, f.column, Value(stamped.*f.member.number));
        else if (f.member.date) ZTSETFIELD(handle, f.column, Value(stamped.*f.member.date));
    }
    // the totals of the stored items, with the rates as typed: page 5's, the freight mode, the net weight
    stamped.totals = t;
    // Reads through of(), so a row of the table may take its value from the totals just set in
    // stamped or from a rate of the draft.
    auto writeTotals = [&](bool pageFive) {
        for (const InvoiceTotalField* f : totalsAsStored(pageFive))
            ZTSETFIELD(handle, f->column, Value(f->member.of(stamped)));
    };
    writeTotals(true);
    ZTSETFIELD(handle, "c044fret_", Value(d.c044fret_));
    writeTotals(false);
    ZTSETFIELD(handle, "c044obsit_", Value(d.c044obsit_));
    ZTSETFIELD(handle, "c044fina_", Value(d.c044fina_));
    ZTSETFIELD(handle, "c044tprefe_", Value(d.c044tprefe_));
    // The draft may hold the whole text of the list, "04-NF de Produtor", while the column takes
    // its code "04". The next two lines cut theirs for the same reason, to two characters and to
    // one.
    ZTSETFIELD(handle, "c044morefe_", Value(utf8::left(d.c044morefe_, 2)));
    ZTSETFIELD(handle, "c044form_", Value(utf8::left(d.c044form_, 2)));
    ZTSETFIELD(handle, "c044indp_", Value(utf8::left(d.c044indp_, 1)));
    ZTSETFIELD(handle, "c044datdi_", Value(at.origin));
    ZTSETFIELD(handle, "c044datde_", Value(at.origin));
    if (!ZTSQLUPDATE(handle)) return false;

    n.waitOpen("Gravando os ítens da Nota Fiscal...");
    const std::string where = invoiceWhere("045", d.c044seri_, number, "nota_");
    // The items are replaced as a whole: deleting them first covers rows that were removed, added
    // or renumbered in the form, with no need to match old rows to new ones.
    if (!ZTEXECSQL("DELETE FROM arq045" + where)) return false;
    DbfItens items = DBFITENS("arq045", "1 = 0", true);
    for (const InvoiceItem& item : rows) {
        const Value cells = invoiceItemToCells(item);
        ZTADDITENS(items, "c045seri_", Value(d.c044seri_));
        ZTADDITENS(items, "c045nota_", Value(number));
        for (const auto& c : invoiceItemCells()) {
            // A cell without a column is not stored. The others are found by their number less
            // one, as cells count from 1 and the array from 0.
            if (!*c.column) continue;
            ZTADDITENS(items, c.column, cells[static_cast<size_t>(c.cell - 1)]);
        }
        if (!ZTITENSUPDATE(items)) return false;
    }

    InvoiceTaxDatabase data;
    const ApproximateTaxes approx = ZTIMPOSTOSAPROXIMADOS(rows, t.c044totn_, data);
    // The memo is written by a statement of its own and not through the handle, so it is tested
    // against its column here, before the UPDATE is sent.
    if (ztMemoRefused("arq044", "c044memo_", Value(d.c044memo_))) return false;
    if (!ZTEXECSQL("UPDATE arq044 SET c044memo_ = " + q(d.c044memo_) +
                   ", c044vptr_ = " + velq::numberFixed(approx.c044vptr_, 2) +
                   ", c044ptri_ = " + velq::numberFixed(approx.c044ptri_, 2) +
                   invoiceWhere("044", d.c044seri_, number, "nume_")))
        return false;

    n.waitOpen("Gerando contas a receber...");
    // A normal invoice alone generates receivables. They are based on the stored totals and on the
    // emission date of this save, which for a clone is not the date of its source.
    if (d.c044fina_ == 1) {
        openReceivables = GERARCONTAS(d.c044seri_, number, d.c044clie_, at.emission, t.c044totn_, t.c044vipi_,
                                      d.c044cond_);
    } else if (!EXISTEBAIXA(d.c044seri_, number)) {
        // an invoice that no longer is a normal one keeps no receivables of an earlier save
        if (!deleteReceivables(d.c044seri_, number)) return false;
    }
    // What GERARCONTAS returns says whether receivables are open and not whether its steps worked,
    // so the outcome is asked of the SQL layer at the end.
    return ZTSQLCHECKOK();
}

// The plan refusal before anything is written: empty when the receivables can be numbered.
std::string planRefusal(const InvoiceDraft& d, const std::string& number) {
    // Refuses a plan of 100 instalments or more before a number is taken. It gives no refusal
    // where GERARCONTAS would not use the plan: another purpose, a condition that generates
    // nothing, or an invoice with a receipt. An empty number means a new invoice, which has no
    // receipts to look for.
    if (d.c044fina_ != 1) return {};
    const ConditionPlan c = conditionPlan(d.c044cond_);
    if (!c.generates || c.plan.size() <= kMaxInstalments) return {};
    if (!trim(number).empty() && EXISTEBAIXA(d.c044seri_, number)) return {};
    return tooManyInstalments(d.c044cond_, c.plan.size());
}

// The stored invoice locked for the save: the refusal when it was sent or authorised meanwhile.
std::string lockedRefusal(const std::string& series, const std::string& number) {
    // FOR UPDATE holds the rows until the transaction ends, so the status read here cannot change
    // before the header is written. The function must therefore run inside the transaction, as it
    // does in INVOICESAVE.
    auto head = ZtSqlData::New("SELECT c044stat_ FROM arq044" + invoiceWhere("044", series, number, "nume_") +
                               " FOR UPDATE");
    auto sent = ZtSqlData::New("SELECT c201auto_ FROM arq201" + invoiceWhere("201", series, number, "nota_") +
                               " FOR UPDATE");
    if (!head->cLastError.empty() || !sent->cLastError.empty()) return "Não foi possível gravar os dados!";
    if (head->nRecords == 0) return "O registro foi excluído por outro usuário.";
    // The mark in arq201 is looked at before the header's status, so an invoice authorised there
    // is refused even when c044stat_ has not reached 3. Without a row in arq201 the header's
    // status decides.
    if (sent->nRecords > 0 && utf8::upper(trimmed(sent->Fld("c201auto_"))) == "S") return kInvoiceAuthorisedMessage;
    const int status = static_cast<int>(head->Fld("c044stat_").number());
    if (status == 3) return kInvoiceAuthorisedMessage;
    if (status == 2) return kInvoiceSentMessage;
    return {};
}

}  // namespace

// The checks and the questions to the user come first, then one transaction holds the number, the
// header, the items and the receivables. A return along the way leaves result.saved unset. The
// draft changes in one point: a new invoice gets its number in d, and loses it again if the save
// does not succeed.
InvoiceSaveResult INVOICESAVE(InvoiceDraft& d, DbfRecord& handle) {
    auto& n = velq::notifier();
    InvoiceSaveResult result;
    n.waitOpen("Aguarde, validando os dados...");
    // A check decides nothing on a read that failed (the server could not be reached, and the SQL
    // layer said so): the save stops, and the form keeps the invoice for another Gravar.
    const unsigned long failures = ztFailureCount();
    // Compares with the count taken at the start, so one failed read in any check so far is enough
    // to stop. It has to be asked before the result of a check is used, since a failed read looks
    // like missing data. It also closes the wait window, so the caller can return at once.
    auto readFailed = [&] {
        if (ztFailureCount() == failures) return false;
        n.waitClose();
        return true;
    };
    const std::string cfop = invoiceCfopCheck(d);
    if (readFailed()) return result;
    if (!cfop.empty()) {
        n.waitClose();
        n.message(cfop);
        return result;
    }
    // The items are not examined while the header has problems; the user sees one memo at a time.
    const auto lines = invoiceHeaderProblems(d);
    if (readFailed()) return result;
    if (!lines.empty()) {
        n.waitClose();
        std::string text;
        for (const auto& l : lines) text += l;
        n.memo(text, "Validação da Nota Fiscal");
        return result;
    }
    const auto items = invoiceItemProblems(d);
    if (readFailed()) return result;
    if (!items.lines.empty()) {
        n.waitClose();
        std::string text;
        for (const auto& l : items.lines) text += l;
        n.memo(text, "Validação dos ítens da Nota Fiscal.");
        return result;
    }
    // totals the NF-e could not carry (nor the columns hold) are never stored
    const std::string totals = totalProblems(d);
    if (readFailed()) return result;
    if (!totals.empty()) {
        n.waitClose();
        n.memo(totals, "Validação dos totais da Nota Fiscal.");
        return result;
    }
    // an "Entrada" whose typed totals would have the NF-e refused is saved only when the user keeps them
    const std::string apart = typedTotalsApart(d);
    if (readFailed()) return result;
    if (!apart.empty()) {
        n.waitClose();
        // The answer is the position of the button, counted from 1. Anything other than 2, "Gravar
        // assim", goes back to the form without saving.
        if (n.ask("Os totais digitados nesta nota de entrada diferem dos calculados pelos itens, e a NF-e "
                  "será recusada na validação antes do envio:\r\n" + apart +
                  "\r\nCorrigir volta à nota para acertar os totais; Gravar assim grava os totais digitados.",
                  {"Corrigir", "Gravar assim"}) != 2)
            return result;
        n.waitOpen("Aguarde, validando os dados...");
    }
    // Taken now because the handle is replaced further down. For a new invoice the plan is tested
    // with an empty number, whatever d holds.
    const bool isNew = !handle.lFound;
    const std::string plan = planRefusal(d, isNew ? std::string() : d.c044nume_);
    if (readFailed()) return result;
    if (!plan.empty()) {
        n.waitClose();
        n.message(plan);
        return result;
    }

    // every save starts from a fresh handle: after a failed one the retry inserts (or updates) once
    handle = invoiceRecord(d.c044seri_, isNew ? std::string() : d.c044nume_);

    n.waitOpen("Aguarde, gravando o cabeçalho da Nota Fiscal...");
    // The transaction opens after the last question has been answered, so no row stays locked
    // while the user decides.
    ZTSTARTTRANSACTION();
    std::string refusal;
    std::string number = d.c044nume_;
    if (isNew) {
        number = NEWKEYNOTA(d.c044seri_);
        // No header has been written yet, but the transaction is already open: it is marked as
        // failed and closed here, because this return does not pass through endInvoiceSave.
        if (ztKeyFailed(number)) {
            // the counter showed its own message; nothing is written with a number of zeros
            ztFailTransaction();
            ZTENDTRANSACTION();
            n.waitClose();
            handle = invoiceRecord(d.c044seri_, std::string());
            return result;
        }
        d.c044nume_ = number;
    } else {
        // The status is read again under lock, as another user may have sent or authorised the
        // invoice while this form was open.
        refusal = lockedRefusal(d.c044seri_, number);
    }
    keyInvoice(handle, d.c044seri_, number);
    bool open = false;
    // A refusal skips the writing, and written is then false, so a refused save and a failed one
    // end by the same path. The third date is the origin, here the invoice's own emission.
    const bool written = refusal.empty() &&
                         writeInvoice(d, handle, isNew, number, {d.c044emis_, d.c044said_, d.c044emis_, d.c044hora_},
                                      open);
    // The mark has to come before endInvoiceSave, which ends the transaction; otherwise the steps
    // already done could be committed.
    if (!written) ztFailTransaction();
    const bool committed = endInvoiceSave(handle, written);
    n.waitClose();
    if (!committed) {
        // Nothing was stored, so the number is taken out of the draft and the next try asks for
        // another. The handle is opened anew for the same reason: it still carries the key and the
        // fields of the failed save.
        if (isNew) d.c044nume_.clear();
        handle = invoiceRecord(d.c044seri_, isNew ? std::string() : d.c044nume_);
        if (!refusal.empty()) {
            // One message for one failure: the refusal unless the SQL layer already spoke, then
            // the row that is gone, then the general text.
            if (!ztFailureTold()) n.message(refusal);   // a lock whose read failed was told already
        } else if (ztRowGone()) n.message("O registro foi excluído por outro usuário.");
        else ztTellSaveFailed("Não foi possível gravar os dados!");
        return result;
    }
    // From here on the form holds a stored invoice, and the next Gravar finds isNew false and
    // updates it instead of inserting a second one.
    handle.lFound = true;
    result.saved = true;
    result.number = number;
    result.openReceivables = open;
    n.message("Nota Fiscal " + number + (isNew ? " gerada " : " alterada ") + "com sucesso.");
    return result;
}

// Stores a copy of an authorised invoice under a new number. The source is not changed: the copy
// is made in a local draft, and writeInvoice treats it as a new invoice.
InvoiceSaveResult INVOICECLONE(const InvoiceDraft& source, const std::string& time) {
    auto& n = velq::notifier();
    InvoiceSaveResult result;
    // The answer has three values. An unread state returns without a message of its own, so a
    // failed read is not presented as an invoice that lacks authorisation.
    const ZtFound authorised = ISNOTAAUTORIZADA(source.c044seri_, source.c044nume_);
    if (authorised == ZtFound::unread) return result;
    if (authorised == ZtFound::no) {
        n.message("Não é possível gerar uma nova nota sem estar autorizada ! ");
        return result;
    }
    // The position is 1 for "Sim"; any other answer leaves without a copy.
    if (n.ask("Deseja mesmo gerar uma nova nota a partir desta?", {"Sim", "Não"}) != 1) return result;
    // amounts an earlier build stored beyond what the NF-e carries are not copied
    std::string amounts;
    // Each item goes through storedItems on its own, so its gross is recomputed before the test,
    // as it will be when the copy is written. The number i + 1 makes the message name the row as
    // the user sees it.
    for (size_t i = 0; i < source.items.size(); ++i)
        for (const ItemAmountProblem& p : invoiceItemAmountProblems(storedItems({source.items[i]}).front(), static_cast<int>(i) + 1))
            amounts += p.message + "\r\n";
    // The totals are examined when the items have passed, as sums of amounts already refused would
    // say nothing new.
    if (amounts.empty()) amounts = totalProblems(source);
    if (!amounts.empty()) {
        n.memo(amounts, "Validação dos totais da Nota Fiscal.");
        return result;
    }
    // An empty number is passed because receipts made on the source do not matter to the copy,
    // whose receivables are generated from the start.
    if (const std::string plan = planRefusal(source, std::string()); !plan.empty()) {
        n.message(plan);
        return result;
    }
    n.waitOpen("Aguarde, gravando o cabeçalho da Nota Fiscal...");
    ZTSTARTTRANSACTION();
    const std::string number = NEWKEYNOTA(source.c044seri_);
    if (ztKeyFailed(number)) {
        ztFailTransaction();
        ZTENDTRANSACTION();
        n.waitClose();
        return result;
    }
    // The number goes into the copy before the handle is keyed, so that header, items and
    // receivables are written and looked for under the new one.
    InvoiceDraft d = source;
    d.c044nume_ = number;
    DbfRecord handle = DBFNEW("arq044", "", invoiceKey(d.c044seri_, number), false, true, true, true);
    keyInvoice(handle, d.c044seri_, number);
    bool open = false;
    // The copy is dated today for emission and exit, takes the time given, and keeps the source's
    // emission as its origin. The due dates of its receivables thus count from today.
    const bool written =
        writeInvoice(d, handle, true, number, {oSistema->dDataSys_, oSistema->dDataSys_, source.c044emis_, time}, open);
    if (!written) ztFailTransaction();
    // Ends as the ordinary save does, including the comparison with the stored rows when the
    // answer to the COMMIT was lost. After a failure there is nothing to restore, because d and
    // handle are local.
    const bool committed = endInvoiceSave(handle, written);
    n.waitClose();
    if (!committed) {
        ztTellSaveFailed("Não foi possível gravar os dados!");
        return result;
    }
    result.saved = true;
    result.number = number;
    result.openReceivables = open;
    return result;
}
