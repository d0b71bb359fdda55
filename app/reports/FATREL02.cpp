/*
 * Builds and prints the listing of the current branch's invoices over a period, with item and
 * instalment lines under each invoice when asked. FATREL02 opens the filter window, and its Ok
 * button copies the controls into a Fatrel02Filter; fatrel02Build turns that into finished text
 * lines and fatrel02Print sends them to the line report. Invoices, instalments and items are read
 * with one query each, all limited by the same invoiceWhere, and are matched in memory by
 * invoiceKey. The branch and the working date come from the global oSistema, which must be set up
 * first.
 */
#include "app/reports/FATREL02.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/registers/ESTARQ03.h"
#include "app/registers/FATARQ04.h"
#include "app/registers/PICKERS.h"
#include "app/registers/RECARQ03.h"
#include "app/utilities/TOOLS.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/money.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "print/report.h"
#include "ui/combo.h"
#include "ui/window.h"

using velq::Date;
using velq::Value;
namespace utf8 = velq::utf8;

namespace {

// Held in the order of the status codes and read at code minus one, so code 3 gives "Autorizada".
const char* const kStatus[] = {"Não Enviada", "Enviada", "Autorizada", "Cancelada"};
// These titles stand over columns that itemLines spaces by hand, the product text padded to 70
// places and the amounts after it. Change the two together.
const char* const kItemsHeading =
    "Produto                                                                           Quant.        Unit.   Total Item";
const char* const kColumnsHeading =
    "   Data   Série Número  Cliente                                  Valor R$ Situação     CFOP";

using velq::sql::q;
// A value that is not text becomes an empty string, as when a LEFT JOIN finds no customer. A
// numeric column would also come out empty, so amounts and the status are read with number()
// instead.
std::string text(const Value& v) { return v.isText() ? v.text() : std::string(); }

// Tells whether a code means "all": "000000", blanks and an empty string do, while "000120" does
// not.
bool allCode(const std::string& code) {
    return std::all_of(code.begin(), code.end(), [](char c) { return c == ' ' || c == '0'; });
}

// An amount in its column, or as wide as it needs beyond the column: the rest of the line then moves
// right, nothing of the amount is cut.
std::string money(double v, const char* picture = "@E 9,999,999.99") { return velq::TRANSFORMWHOLE(Value(v), picture); }

// Takes a date column either as a date or as ISO text, so callers need not know which one the SQL
// layer returned.
Date dateOf(const Value& v) { return v.isDate() ? v.date() : Date::fromISO(text(v)); }

// A status outside 1 to 4 gives 12 blanks instead of reading past kStatus, and the CFOP printed
// after it keeps its column.
std::string statusText(int status) {
    return utf8::padRight(status >= 1 && status <= 4 ? kStatus[status - 1] : "", 12);
}

// The conditions on the invoices (alias a) of the filter: branch, period, customer, nature, status.
std::string invoiceWhere(const Fatrel02Filter& f) {
    // BETWEEN takes in both end days, so a period whose two dates are equal covers that one day.
    std::string sql = " WHERE a.c044fili_ = " + q(oSistema->cFilial_) + " AND a.c044emis_ BETWEEN " +
                      q(f.dInicial.toYMD()) + " AND " + q(f.dFinal.toYMD());
    if (!allCode(f.cCliente)) sql += " AND a.c044clie_ = " + q(f.cCliente);
    if (!allCode(f.cCfop)) sql += " AND a.c044cfop_ = " + q(f.cCfop);
    // The value 5, "Todas", falls outside this range and adds no condition.
    if (f.nSituacao >= 1 && f.nSituacao <= 4) sql += " AND a.c044stat_ = " + std::to_string(f.nSituacao);
    return sql;
}

// The invoices of the period, customers and operation natures joined outer, so an invoice whose
// customer or nature row is missing is still listed and counted.
std::string invoiceQuery(const Fatrel02Filter& f) {
    std::string sql =
        "SELECT a.c044stat_, a.c044clie_, b.c040nome_, a.c044emis_, a.c044totn_, a.c044seri_, a.c044nume_, "
        "c.c071masc_ FROM arq044 a "
        "LEFT JOIN arq040 b ON b.c040fili_ = a.c044fili_ AND b.c040codi_ = a.c044clie_ "
        "LEFT JOIN arq071 c ON c.c071fili_ = a.c044fili_ AND c.c071codi_ = a.c044cfop_" +
        invoiceWhere(f);
    // An order of 1 to 5 picks the entry one below it, and clamp brings anything else to the
    // nearest end: 0 sorts by date, 9 by status. Series and number follow as tie-breakers, so the
    // invoices of one day or one customer come out in a fixed sequence.
    static const char* const orders[] = {"a.c044emis_", "a.c044nume_", "b.c040nome_", "c.c071masc_", "a.c044stat_"};
    sql += " ORDER BY " + std::string(orders[std::clamp(f.nOrdem, 1, 5) - 1]) + ", a.c044seri_, a.c044nume_";
    return sql;
}

// The separator keeps different pairs apart: without it series "1" with number "23" and series
// "12" with number "3" would share the key "123". Lookups must build their key here too.
std::string invoiceKey(const std::string& series, const std::string& number) { return series + '\x1f' + number; }

// The instalment lines of every invoice of the filter, read in one query, by invoice (nullopt: not read).
std::optional<std::unordered_map<std::string, std::vector<Fatrel02Line>>> instalmentLines(const Fatrel02Filter& f) {
    std::unordered_map<std::string, std::vector<Fatrel02Line>> out;
    // The inner join to arq044 is there to apply the invoice filter, so only instalments of listed
    // invoices are read. The map itself has no order, but the rows arrive sorted by c047parc_ and
    // each invoice's vector keeps that sequence.
    auto rows = ZtSqlData::New(
        "SELECT t.c047seri_, t.c047nume_, t.c047parc_, t.c047valo_, t.c047venc_ FROM arq047 t "
        "JOIN arq044 a ON a.c044fili_ = t.c047fili_ AND a.c044seri_ = t.c047seri_ AND a.c044nume_ = t.c047nume_" +
        invoiceWhere(f) + " ORDER BY t.c047seri_, t.c047nume_, t.c047parc_");
    // An empty map would mean that no invoice has instalments; nullopt keeps a failed read
    // distinct from that.
    if (rows->failed()) return std::nullopt;
    for (rows->GoTop(); !rows->Eof(); rows->Skip())
        out[invoiceKey(text(rows->Fld("c047seri_")), text(rows->Fld("c047nume_")))].push_back(
            {"  " + text(rows->Fld("c047parc_")) + "    " + money(rows->Fld("c047valo_").number()) + "  " +
                 dateOf(rows->Fld("c047venc_")).toDMY(),
             true});
    return out;
}

// One invoice's printed item lines together with their sum, gathered in the same pass so that the
// total covers just the lines shown.
struct ItemLines {
    std::vector<Fatrel02Line> lines;
    velq::MoneySum total{2};
};

// The item lines of every invoice of the filter (of one product when one is chosen), read in one
// query, by invoice (nullopt: not read).
std::optional<std::unordered_map<std::string, ItemLines>> itemLines(const Fatrel02Filter& f) {
    std::unordered_map<std::string, ItemLines> out;
    // The product is joined outer, so an item whose product row is missing still gets a line, with
    // its code but no description.
    std::string sql =
        "SELECT i.c045seri_, i.c045nota_, i.c045prod_, i.c045quan_, i.c045unit_, i.c045tota_, p.c030desc_, "
        "p.c030refe_ FROM arq045 i "
        "JOIN arq044 a ON a.c044fili_ = i.c045fili_ AND a.c044seri_ = i.c045seri_ AND a.c044nume_ = i.c045nota_ "
        "LEFT JOIN arq030 p ON p.c030fili_ = i.c045fili_ AND p.c030codi_ = i.c045prod_" +
        invoiceWhere(f);
    // With a product chosen, an invoice that does not contain it gets no entry in the map, and
    // fatrel02Build leaves that invoice out.
    if (!allCode(f.cProduto)) sql += " AND i.c045prod_ = " + q(f.cProduto);
    sql += " ORDER BY i.c045seri_, i.c045nota_, i.c045item_";
    auto rows = ZtSqlData::New(sql);
    if (rows->failed()) return std::nullopt;
    for (rows->GoTop(); !rows->Eof(); rows->Skip()) {
        // operator[] creates the entry at the invoice's first item and returns the same one for
        // the items that follow.
        ItemLines& into = out[invoiceKey(text(rows->Fld("c045seri_")), text(rows->Fld("c045nota_")))];
        const double total = rows->Fld("c045tota_").number();
        const std::string what = text(rows->Fld("c045prod_")) + "-" + utf8::trim(text(rows->Fld("c030desc_"))) + " " +
                                 utf8::trim(text(rows->Fld("c030refe_")));
        into.lines.push_back({utf8::padRight(what, 70) + " " + money(rows->Fld("c045quan_").number(), "@E 9,999,999.999") +
                                  " " + money(rows->Fld("c045unit_").number(), "@E 9,999,999.9999") + " " + money(total),
                              true});
        into.total += total;
    }
    return out;
}

}  // namespace

Fatrel02Filter fatrel02DefaultFilter(const Date& workingDate) {
    Fatrel02Filter f;
    // For a working date of 15 March, the inner BOM gives 1 March, one day less is the last of
    // February, and the outer BOM gives 1 February. EOM then finds that month's end, whatever its
    // length, and a January date goes back into December.
    const Date start = BOM(BOM(workingDate) - 1);
    f.dInicial = start;
    f.dFinal = EOM(start);
    return f;
}

std::optional<Fatrel02Report> fatrel02Build(const Fatrel02Filter& f) {
    auto& n = velq::notifier();
    // Checked before the wait notice opens and before any query runs. The Ok button repeats this
    // test to tell a bad period from the other reasons for nullopt.
    if (f.dInicial.empty() || f.dFinal.empty() || f.dFinal < f.dInicial) {
        n.message("Os campos de data devem ser preenchidos corretamente ! ");
        return std::nullopt;
    }
    // Each return below this point has to call waitClose first, or the notice would stay open.
    n.waitOpen("Aguarde, pesquisando...");
    auto invoices = ZtSqlData::New(invoiceQuery(f));
    if (invoices->failed()) {   // not read is no "no data": the SQL layer said why
        n.waitClose();
        return std::nullopt;
    }
    if (invoices->nRecords == 0) {
        n.waitClose();
        n.message("Não há dados com os critérios informados !");
        return std::nullopt;
    }

    Fatrel02Report r;
    // The product code counts only while items are shown; without them the criteria line says all
    // products, whatever the filter holds.
    const bool anyProduct = !f.lItens || allCode(f.cProduto);
    std::string criteria;
    if (allCode(f.cCliente)) criteria += "Todos os Clientes";
    if (anyProduct) criteria += "  Todos os Produtos";
    if (allCode(f.cCfop)) criteria += "  Todos os CFOps";
    r.header = {"Notas Emitidas de " + f.dInicial.toDMY() + " a " + f.dFinal.toDMY(), criteria, kColumnsHeading};

    velq::MoneySum grand(2);   // the invoices' (or the items') amounts, exactly
    // Lines that were not asked for become an empty map inside the optional, which counts as read,
    // so only a failed query leaves nullopt.
    const auto instalmentsRead = f.lFaturas ? instalmentLines(f) : std::unordered_map<std::string, std::vector<Fatrel02Line>>{};
    // When the instalments failed, the items query is skipped and this holds an empty map; the
    // test below still stops the build because instalmentsRead is empty.
    const auto itemsRead = instalmentsRead && f.lItens ? itemLines(f) : std::unordered_map<std::string, ItemLines>{};
    if (!instalmentsRead || !itemsRead) {   // a report without its lines would show totals that are none
        n.waitClose();
        return std::nullopt;
    }
    const auto& instalmentsOf = *instalmentsRead;
    const auto& itemsOf = *itemsRead;
    for (invoices->GoTop(); !invoices->Eof(); invoices->Skip()) {
        const std::string series = text(invoices->Fld("c044seri_"));
        const std::string number = text(invoices->Fld("c044nume_"));
        const double total = invoices->Fld("c044totn_").number();
        const std::string line = dateOf(invoices->Fld("c044emis_")).toDMY() + " " + series + " " + number + " " +
                                 utf8::padRight(text(invoices->Fld("c040nome_")), 35) + " " + money(total) + " " +
                                 statusText(static_cast<int>(invoices->Fld("c044stat_").number())) + " " +
                                 text(invoices->Fld("c071masc_"));
        // Gives the reference below something to bind to when an invoice has no instalments. Being
        // static it outlives the loop, and no vector is copied to choose between the two.
        static const std::vector<Fatrel02Line> none;
        const auto inst = instalmentsOf.find(invoiceKey(series, number));
        const std::vector<Fatrel02Line>& instalments = inst == instalmentsOf.end() ? none : inst->second;
        // Adds the heading, the instalments and a blank line, or nothing at all for an invoice
        // without instalments. Both layouts below use it.
        auto addInstalments = [&] {
            if (instalments.empty()) return;
            r.lines.push_back({"Parcela       Valor   Vencimento", true});
            r.lines.insert(r.lines.end(), instalments.begin(), instalments.end());
            r.lines.push_back({"", false});
        };
        // Without items the grand total adds the invoice's own c044totn_. With items it adds the
        // item totals instead, so with a product chosen it is that product's total and not the
        // invoices'.
        if (!f.lItens) {
            r.lines.push_back({line, false});
            grand += total;
            addInstalments();
            continue;
        }
        const auto found = itemsOf.find(invoiceKey(series, number));
        // An invoice without matching items is skipped before its line is written, so it appears
        // neither in the list nor in the total.
        if (found == itemsOf.end() || found->second.lines.empty()) continue;
        const ItemLines& items = found->second;
        r.lines.push_back({line, false});
        addInstalments();
        r.lines.push_back({kItemsHeading, true});
        r.lines.insert(r.lines.end(), items.lines.begin(), items.lines.end());
        r.lines.push_back({"", false});
        // Adds the items' sum in its whole units, with no round trip through a double.
        grand.addUnits(items.total.units());
    }
    r.total = grand.value();
    // 24 blanks, the 5 letters of TOTAL and 29 blanks put 58 places before the amount. Its picture
    // is 14 places wide against the 12 of an invoice line, as a sum needs more digits.
    r.lines.push_back({std::string(24, ' ') + "TOTAL" + std::string(29, ' ') + money(r.total, "@E 999,999,999.99"), false});
    n.waitClose();
    return r;
}

// Works from the finished text alone and reads no data, so what is printed is just what
// fatrel02Build returned.
bool fatrel02Print(const Fatrel02Report& report) {
    ZTReportPrn rep("Relatório de Notas Emitidas");
    for (const std::string& h : report.header) rep.Cabecalho(h);
    for (const Fatrel02Line& l : report.lines) rep.PrintLine(l.text, l.condensed);
    return rep.EndReport();
}

// ---- the filter window ----

namespace {

// The read-out of a code: blank when it is not on file, nullopt when it could not be read.
std::optional<std::string> readOut(const std::string& table, const std::string& keyColumn, const std::string& code,
                                   const std::string& columns) {
    // The selected expression is named v, so a caller may pass a CONCAT as well as a plain column.
    // Only the branch and the code are quoted; table, keyColumn and columns enter the SQL as they
    // are and must be literals from the code.
    auto row = ZtSqlData::New("SELECT " + columns + " AS v FROM " + table + " WHERE " + branchColumn(table) + " = " +
                                  q(oSistema->cFilial_) + " AND " + keyColumn + " = " + q(code),
                              1);
    if (row->failed()) return std::nullopt;
    return row->nRecords ? utf8::trim(text(row->Fld("v"))) : std::string();
}

// A code field with its search button and its read-out: "all" while the code is zero.
struct CodeField {
    // This and the next control are left empty by the callers; addCodeField creates them and fills
    // them in.
    Get get;
    Say readOut;
    std::string all;                                          // the read-out of code 0
    std::function<std::string(const std::string&, int)> pick; // the typed code and the key that left
    std::function<std::string()> open;                        // the register in select mode
    std::function<std::optional<std::string>(const std::string&)> describe;  // the read-out of a code (nullopt: not read)
};

// Brings what was typed to the six digits the tables are searched by: "42" becomes "000042", and a
// blank field "000000", which means all.
std::string code6(const Get& g) { return utf8::padLeft(utf8::trim(GETTEXT(g).toString()), 6, '0'); }

// A read-out that could not be read stays as it was.
void showReadOut(CodeField& f) {
    const std::string c = code6(f.get);
    // A zero code takes its fixed text without a query.
    const std::optional<std::string> shown = allCode(c) ? f.all : f.describe(c);
    if (!shown) return;
    TEXT(f.readOut, Value(*shown));
    TEXTREFRESH(f.readOut);
}

// The controls that the callbacks need after FATREL02 has set them up. The callbacks hold it
// weakly, so a control's action does not keep its own window alive.
struct FilterWindow {
    Window w;
    Get from, to;
    std::shared_ptr<CodeField> customer, cfop, product;
    Check items, instalments;
    Combo status, order;
};

// Rows of the filter window by line (0 = first), in the units each kind of control is placed in,
// so that a line's label, field, button and read-out share one centre.
double lineY(int line) { return 50 + 30 * line; }
double textRowAt(int line) { return (lineY(line) - 19.7) / 19.4; }
double getRowAt(int line) { return (lineY(line) - 22) / 20.7; }
double comboRowAt(int line) { return (lineY(line) - 27) / 22; }
double sbuttonRowAt(int line) { return (lineY(line) - 19) / 20.7; }
double checkRowAt(int line) { return (lineY(line) - 26) / 19.5; }
constexpr double kLabelCol = 2, kFieldCol = 18, kSearchCol = 16.8, kReadOutCol = 24, kCheckCol = 14.1;

std::shared_ptr<CodeField> addCodeField(const Window& w, int line, const std::string& label, const std::string& hint,
                                        const std::string& buttonHint, const std::string& firstReadOut,
                                        CodeField field) {
    // Lives on the heap because the two callbacks below outlast this call. They keep only a weak
    // pointer, as the field owns the controls that own them.
    auto f = std::make_shared<CodeField>(std::move(field));
    WINDOWTEXT(w, textRowAt(line), kLabelCol, Value(label));
    f->get = WGETWINDOW(w, getRowAt(line), kFieldCol, 6, "Z@K 999999", hint);
    GETTEXT(f->get, Value("000000"));
    std::weak_ptr<CodeField> wf = f;
    WSBUTTONWINDOW(w, sbuttonRowAt(line), kSearchCol, [wf] {
        auto p = wf.lock();
        if (!p) return;
        const std::string c = p->open();
        // A zero or blank result means nothing was chosen in the register, so the typed code
        // stays. The read-out is looked up again in both cases.
        if (!allCode(c)) {
            GETTEXT(p->get, Value(c));
            GETREFRESH(p->get);
        }
        showReadOut(*p);
    }, buttonHint, 0, 1, 0, -1, -1, "search16");
    f->readOut = WINDOWTEXT(w, textRowAt(line), kReadOutCol, Value(firstReadOut), 0, "Courier New", 14, {}, false);
    // Runs when the user leaves the field: it checks the code through pick, writes the result back
    // and shows the read-out. Returning false keeps the keyboard in the field.
    GETACTION(f->get, [wf] {
        auto p = wf.lock();
        if (!p) return true;
        // a zero code means "all": only F3 opens the register then
        const std::string typed = code6(p->get);
        const int key = GETKEY(p->get);
        // Made before the lookups and asked after them, so that it covers the reads of pick and
        // later that of the read-out.
        const CheckReads reads;
        // "000000" left with Enter stays as it is with no lookup; "000042", or F3 (key 114) on any
        // code, goes through pick.
        const std::string picked = !allCode(typed) || key == 114 ? p->pick(typed, key) : typed;
        if (reads.failed()) return false;   // nothing decided: the code stays as typed, and the field keeps the keyboard
        if (!allCode(typed) || key == 114) GETTEXT(p->get, Value(picked));
        GETREFRESH(p->get);
        showReadOut(*p);
        // Asked a second time because showReadOut may have read the table too; a name that could
        // not be read also holds the user here.
        return !reads.failed();
    });
    return f;
}

}  // namespace

void FATREL02() {
    // The only lasting owner of the window's controls. The callbacks reach it through wv and do
    // nothing once this function has returned.
    auto v = std::make_shared<FilterWindow>();
    const Fatrel02Filter defaults = fatrel02DefaultFilter(oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_);
    v->w = WINDOWNEW(5, 10, 21, 70, "Relatório de Notas Fiscais");
    Window& w = v->w;
    ZTNOTHINGTOKEEP(w);   // what the report shows
    std::weak_ptr<FilterWindow> wv = v;

    WINDOWTEXT(w, textRowAt(0), kLabelCol, Value("  Data Inicial:"));
    v->from = WGETWINDOW(w, getRowAt(0), kFieldCol, 10, "@K 99/99/9999", "Informe a data inicial de emissão.");
    GETTEXT(v->from, Value(defaults.dInicial));
    WINDOWTEXT(w, textRowAt(1), kLabelCol, Value("    Data Final:"));
    v->to = WGETWINDOW(w, getRowAt(1), kFieldCol, 10, "@K 99/99/9999", "Informe a data final de emissão.");
    GETTEXT(v->to, Value(defaults.dFinal));

    // The two empty braces stand for the controls that addCodeField creates. Any key other than F3
    // is passed to SELE040 as 13, Enter, so leaving the field by another key checks the code in
    // the same way.
    v->customer = addCodeField(
        w, 2, "       Cliente:",
        "Informe o código do Cliente ou clique no botão ao lado para consultar (F3). Tecle ENTER para todos.",
        "Consultar clientes", "Todos os clientes",
        {{}, {}, "Todos os clientes",
         [](const std::string& c, int key) { return SELE040(c, key == 114 ? 114 : 13); },
         [] { return RECARQ03(true); },
         [](const std::string& c) { return readOut("arq040", "c040codi_", c, "c040nome_"); }});
    // Unlike the other two code fields, this one hands the key on unchanged. Its read-out joins
    // the masked code and the description in the query, so readOut still gets a single value.
    v->cfop = addCodeField(
        w, 3, "          CFOp:", "Informe o código do CFOp ou clique no botão ao lado para consultar (F3).",
        "Consultar CFOps", "Todos os CFOps",
        {{}, {}, "Todos os CFOps",
         [](const std::string& c, int key) { return SELE071(c, 4, key); },
         [] { return FATARQ04(true); },
         [](const std::string& c) { return readOut("arq071", "c071codi_", c, "CONCAT(TRIM(c071masc_), '-', c071desc_)"); }});

    v->items = CHECKNEW(w);
    WADDCHECK(v->items, checkRowAt(4), kCheckCol, "Mostrar Itens da NFe", "Mostra os itens de cada nota fiscal.");
    CHECKSET(v->items, false);
    v->product = addCodeField(
        w, 5, "       Produto:", "Informe o código do produto ou clique no botão ao lado para consultar (F3).",
        "Consultar produtos", "Todos os Produtos",
        {{}, {}, "Todos os produtos",
         [](const std::string& c, int key) { return SELE030(c, key == 114 ? 114 : 13); },
         [] { return ESTARQ03(true); },
         [](const std::string& c) { return readOut("arq030", "c030codi_", c, "c030desc_"); }});
    // The product can be typed only while items are shown. A code typed earlier stays in the
    // disabled field, and the Ok button ignores it.
    CHECKACTION(v->items, [wv] {
        auto p = wv.lock();
        if (!p) return true;
        if (LCHECKGET(p->items)) ENABLEGET(p->product->get);
        else DISABLEGET(p->product->get);
        return true;
    });

    WINDOWTEXT(w, textRowAt(6), kLabelCol, Value("      Situação:"));
    // The position in this list goes straight into nSituacao: the first four must follow the
    // status codes, and "Todas" must stay fifth.
    v->status = WCOMBOWINDOW(w, comboRowAt(6), kFieldCol, {"Não Enviadas", "Enviadas", "Autorizadas", "Canceladas", "Todas"},
                             "Selecione a situação das notas.");
    WINDOWTEXT(w, textRowAt(7), kLabelCol, Value("   Ordenar Por:"));
    // The sequence must match the orders array in invoiceQuery, which is read by this position.
    v->order = WCOMBOWINDOW(w, comboRowAt(7), kFieldCol, {"Data Emissão", "Número NFe", "Nome do Cliente", "CFOp", "Situação"},
                            "Selecione a ordem do relatório.");
    v->instalments = CHECKNEW(w);
    WADDCHECK(v->instalments, checkRowAt(8), kCheckCol, "Mostrar Faturas", "Mostra as parcelas de cada nota fiscal.");
    CHECKSET(v->instalments, false);

    WBUTTONWINDOW(w, 14.9, 46, "Ok", [wv] {
        auto p = wv.lock();
        if (!p) return;
        Fatrel02Filter f;
        f.dInicial = GETTEXT(p->from).date();
        f.dFinal = GETTEXT(p->to).date();
        f.cCliente = code6(p->customer->get);
        f.cCfop = code6(p->cfop->get);
        f.lItens = LCHECKGET(p->items);
        // Reset to zeros when items are off, so that a code left in the disabled field does not
        // count.
        f.cProduto = f.lItens ? code6(p->product->get) : std::string("000000");
        f.nSituacao = std::clamp(GETINDEXCOMBO(p->status), 1, 5);
        f.nOrdem = std::clamp(GETINDEXCOMBO(p->order), 1, 5);
        f.lFaturas = LCHECKGET(p->instalments);
        // fatrel02Build has already shown its message by the time it returns nullopt, so nothing
        // more is said here. Only a bad period sends the user back to the first date.
        if (auto report = fatrel02Build(f)) fatrel02Print(*report);
        else if (f.dInicial.empty() || f.dFinal.empty() || f.dFinal < f.dInicial) SGETFOCUS(p->from);
    }, "Imprimir o relatório.", 0, false, "print16");
    WBUTTONWINDOW(w, 14.9, 56, "Fechar", [wv] { if (auto p = wv.lock()) ZTCLOSEWINDOW(p->w); }, "Fechar a janela.", 0,
                  false, "close16");
    // Sets the opening state to match the filter's defaults: every status, ordered by emission
    // date. The product field starts disabled because the items check starts off.
    ZTWINDOWSTART(w, [wv] {
        auto p = wv.lock();
        if (!p) return;
        SETCOMBO(p->status, 5);
        SETCOMBO(p->order, 1);
        DISABLEGET(p->product->get);
        SGETFOCUS(p->from);
    });
    SHOW(w);
    ACTIVE(w);
}
