/*
 * Builds and prints the receivables report, from the open titles in arq047 or the received ones in
 * arq047b, for a period and one customer or all. RECREL11 opens the filter window, and its Ok
 * button fills a ReceivablesReport; receivablesReportText runs the query of receivablesReportSql
 * and lays out the lines, which printReportText prints. Both the query and the layout ask
 * variantOf for the day column, so the period and the day totals rest on the same date. The
 * helpers for amounts, status words and report text stand outside the unnamed namespaces and can
 * be called from other files.
 */
#include "app/reports/RECREL11.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/registers/PICKERS.h"
#include "app/registers/REGISTER.h"
#include "app/registers/REGISTERLIST.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/money.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "print/report.h"
#include "ui/combo.h"
#include "ui/window.h"
#include "platform/numbers.h"

using velq::Cents;
using velq::Date;
using velq::Value;
using velq::sql::q;
namespace utf8 = velq::utf8;

// ---- amounts ----

int64_t centsOf(double amount) { return Cents::of(amount).units(); }

std::string centsText(Cents amount, const std::string& picture) {
    return velq::TRANSFORMWHOLE(Value(amount.amount()), picture);
}

// ---- SQL text ----

std::string sqlDate(const Date& date) { return "'" + (date.empty() ? std::string("00000000") : date.toYMD()) + "'"; }

// ---- a title's status ----

std::string statusListWord(int status) {
    // The plural words name a group of titles; statusReportWord has the singular for one title's
    // line. Other codes give an empty word.
    switch (status) {
        case 1: return "Não Recebidas";
        case 2: return "Recebidas Parcialmente";
        case 3: return "Recebidas";
        default: return "";
    }
}

std::string statusReportWord(int status) {
    switch (status) {
        case 1: return "Não Recebida";
        case 2: return "Recebida Parcial";
        case 3: return "Recebida";
        default: return "";
    }
}

// ---- line-report text ----

bool reportReadShown(const ReportRead& read, const std::string& message) {
    // There are three outcomes: a text returns true, an empty result shows the caller's message,
    // and a failed read returns false without it, so that a failure is not presented as "no data".
    if (read) return true;
    if (!read.unread) velq::notifier().message(message);
    return false;
}

void printReportText(const ReportText& r) {
    ZTReportPrn rep(r.title);
    // headerAlign may be shorter than headers; a header without an entry gets alignment 0.
    for (size_t i = 0; i < r.headers.size(); ++i)
        rep.Cabecalho(r.headers[i].text, r.headers[i].condensed, i < r.headerAlign.size() ? r.headerAlign[i] : 0);
    for (const auto& l : r.lines) rep.PrintLine(l.text, l.condensed);
    rep.EndReport();
}

// ---- the report ----

namespace {

// Only a number above zero names a customer. The test is written as a negated "greater than", so
// zero, a negative and a NaN all count as every customer.
bool everyCustomer(const std::string& code) { return !(velq::parseNumber(utf8::trim(code)) > 0); }

// An amount in its column of 12 places, or as wide as it needs beyond 9.999.999,99: the rest of
// the line then moves right, nothing is cut.
std::string amountText(Cents amount) { return centsText(amount, "@E 9,999,999.99"); }

// One way of listing the titles. dayColumn serves twice, as the date the period is compared with
// and as the date whose change ends a day total.
struct Variant {
    const char* orderBy;
    const char* dayColumn;
    const char* title;
};

const Variant& variantOf(const ReceivablesReport& r) {
    // The entries follow the order combo's list for open titles, and those of paid the list for
    // received ones; orderList must be changed along with them.
    static const Variant open[] = {
        {"c047emis_, c047nume_, c047parc_", "c047emis_", "Em Aberto - Ordem Data de Emissão"},
        {"c047venc_, c047nume_, c047parc_", "c047venc_", "Em Aberto - Ordem Data de Vencimento"},
        {"c040nome_, c047emis_, c047nume_, c047parc_", "c047emis_", "Em Aberto - Ordem Cliente e Data Emissão"},
        {"c040nome_, c047venc_, c047nume_, c047parc_", "c047venc_", "Em Aberto - Ordem Cliente e Data Vencimento"},
    };
    // c047baix_ ends both sorts, so rows that share a number and an instalment still come in a
    // fixed sequence.
    static const Variant paid[] = {
        {"c047pagt_, c047nume_, c047parc_, c047baix_", "c047pagt_", "Recebidas - Ordem Data de Pagamento"},
        {"c040nome_, c047pagt_, c047nume_, c047parc_, c047baix_", "c047pagt_", "Recebidas - Ordem Cliente e Data Pagamento"},
    };
    // An order outside the list falls back to the first entry instead of reading past the array: 2
    // is the last valid order for received titles, 4 for open ones.
    if (r.received) return paid[r.order == 2 ? 1 : 0];
    return open[r.order >= 1 && r.order <= 4 ? r.order - 1 : 0];
}

}  // namespace

std::string receivablesReportSql(const ReceivablesReport& r) {
    const Variant& v = variantOf(r);
    const std::string table = r.received ? "arq047b" : "arq047";
    // The two column lists differ because each layout in receivablesReportText reads its own
    // fields. A field added there must be added here too.
    std::string sql = r.received ? "SELECT c047nume_, c047parc_, c047pagt_, c047juro_, c047desc_, c047pago_, c047clie_, "
                                   "c040nome_, c047baix_, c047vdup_"
                                 : "SELECT c047nume_, c047parc_, c047emis_, c047venc_, c047valo_, c047clie_, c040nome_, "
                                   "c047stat_, c047fatu_";
    // a title whose customer row is gone is still listed, with a blank name
    sql += " FROM " + table + " LEFT JOIN arq040 ON c040fili_ = c047fili_ AND c040codi_ = c047clie_ WHERE c047fili_ = " +
           q(oSistema->cFilial_) + " AND " + v.dayColumn + " BETWEEN " + sqlDate(r.from) + " AND " + sqlDate(r.to);
    // "Em Aberto": the titles not yet received in full, as the titles window's "Não Recebidas"
    if (!r.received) sql += " AND c047stat_ IN (1, 2)";
    if (!everyCustomer(r.customer)) sql += " AND c047clie_ = " + q(r.customer);
    return sql + " ORDER BY " + v.orderBy;
}

ReportRead receivablesReportText(const ReceivablesReport& r) {
    auto d = ZtSqlData::New(receivablesReportSql(r));
    // The second member marks a read that failed. The empty result below leaves it unset, and
    // reportReadShown tells the two apart by it.
    if (d->failed()) return {std::nullopt, true};
    if (d->nRecords == 0) return {};
    const Variant& v = variantOf(r);
    ReportText t;
    t.title = "Relatório de Contas a Receber";
    t.headers = {{"Período de " + r.from.toDMY() + " a " + r.to.toDMY(), false},
                 {std::string(v.title) + (everyCustomer(r.customer) ? " - Todos os Clientes" : ""), true}};
    t.headerAlign = {1, 1};
    t.lines.push_back({r.received ? "  Número  Parcela Baixa Cliente                              Pagamento      Valor DP  "
                                    "Valor Juros Valor Desconto Valor Recebido"
                                  : "  Número  Parcela Cliente                                   Emissão   Vencimento     "
                                    "Valor NF  Valor Duplicata Situação",
                       true});
    // Summed as Cents, so that adding many amounts brings in no binary rounding.
    Cents total, day, interest, discount, paid;
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        const Date key = d->Fld(v.dayColumn).date();
        const Value customerRow = d->Fld("c040nome_");   // none when the customer's row is missing
        // Padded and then cut, so the name takes exactly 40 places whether it is short, too long
        // or missing, and the columns after it stay in line.
        const std::string name = utf8::left(utf8::padRight(customerRow.isText() ? customerRow.text() : "", 40), 40);
        const std::string head = d->Fld("c047nume_").toString() + "    " + d->Fld("c047parc_").toString() + "   ";
        if (r.received) {
            const Cents dup = Cents::of(d->Fld("c047vdup_")), j = Cents::of(d->Fld("c047juro_")),
                        ds = Cents::of(d->Fld("c047desc_")), p = Cents::of(d->Fld("c047pago_"));
            total += dup;
            // The day total of received titles adds what was paid, while total adds the title's
            // value. With a value of 100.00, interest of 2.00, a discount of 5.00 and 97.00 paid,
            // day grows by 97.00 and total by 100.00.
            day += p;
            interest += j;
            discount += ds;
            paid += p;
            t.lines.push_back({head + d->Fld("c047baix_").toString() + "   " + name + " " + key.toDMY() + " " +
                                   amountText(dup) + " " + amountText(j) + " " + amountText(ds) + " " +
                                   amountText(p),
                               true});
        } else {
            // Only c047valo_ is summed for open titles; c047fatu_ is printed in the line but
            // enters no total.
            const Cents value = Cents::of(d->Fld("c047valo_"));
            total += value;
            day += value;
            t.lines.push_back({head + name + " " + d->Fld("c047emis_").date().toDMY() + " " +
                                   d->Fld("c047venc_").date().toDMY() + " " + amountText(Cents::of(d->Fld("c047fatu_"))) +
                                   "     " + amountText(value) + " " +
                                   statusReportWord(static_cast<int>(d->Fld("c047stat_").number())),
                               true});
        }
        if (r.dayTotals) {
            // Looks one row ahead to see whether the day ends here, then returns to the current
            // row. Without the Go, the loop's own Skip would pass over a title.
            const long at = d->RecNo();
            d->Skip();
            const bool last = d->Eof();
            const Date next = last ? Date() : d->Fld(v.dayColumn).date();
            d->Go(at);
            // With the days 3, 3 and 4, the first row prints no total, the second closes day 3,
            // and the last row closes day 4 because nothing follows it.
            if (last || next != key) {
                // The amount starts after 24 + 12 + 78 = 114 places for received titles and after
                // 18 + 12 + 68 = 98 for open ones, the same columns that the closing totals use.
                t.lines.push_back({r.received ? std::string(24, ' ') + "Total do Dia" + std::string(78, ' ') + amountText(day)
                                              : std::string(18, ' ') + "Total do Dia" + std::string(68, ' ') + amountText(day),
                                   true});
                day = Cents();
            }
        }
    }
    if (r.received)
        t.lines.push_back({std::string(24, ' ') + "TOTAIS" + std::string(45, ' ') + amountText(total) + " " +
                               amountText(interest) + " " + amountText(discount) + " " + amountText(paid),
                           true});
    else
        t.lines.push_back({std::string(18, ' ') + "TOTAL" + std::string(75, ' ') + amountText(total), true});
    return {std::move(t)};
}

namespace {

// the screens are laid out in pixels, as the register forms are
namespace place = velq::ui::place;

// The position chosen here becomes ReceivablesReport::order, which variantOf uses to pick its
// entry.
const std::vector<std::string>& orderList(bool received) {
    static const std::vector<std::string> open = {"Data de Emissão", "Data de Vencimento", "Cliente e Data de Emissão",
                                                  "Cliente e Data de Vencimento"};
    static const std::vector<std::string> paid = {"Data de Pagamento", "Cliente e Data de Pagamento"};
    return received ? paid : open;
}

// The name beside the customer's code; nullopt when it could not be read (the name shown stays).
std::optional<std::string> customerName(const std::string& code) {
    // Answered without a query, as no customer row stands for code zero.
    if (everyCustomer(code)) return "Todos os clientes";
    const auto name = PSQ("arq040", "c040codi_", Value(code), "c040nome_", Value(""), true, oSistema->cFilial_);
    if (!name) return std::nullopt;
    return utf8::left(name->toString(), 40);
}

}  // namespace

void RECREL11() {
    const Date today = oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_;
    Window w = WINDOWNEW(0, 0, 14, 55, "Relatório de Contas a Receber");
    ZTNOTHINGTOKEEP(w);   // what the report shows
    auto label = [&](double y, const char* text) { place::label(w, y, 20, text); };
    label(10, "  Data Inicial:");
    Get from = place::get(w, 10, 170, 10, "@K 99/99/9999", "Digite a data inicial.");
    GETTEXT(from, Value(PRIDIAMES(today)));
    label(38, "    Data Final:");
    Get to = place::get(w, 38, 170, 10, "@K 99/99/9999", "Digite a data final.");
    // The period runs 60 days past the working date, so titles that fall due in the coming weeks
    // are within the default.
    GETTEXT(to, Value(today + 60));
    label(66, "       Cliente:");
    Get customer = place::get(w, 66, 170, 6, "Z@K 999999", "Digite o codigo do cliente ou F3 para pesquisar.");
    GETTEXT(customer, Value(std::string("000000")));
    Say name = WTEXTWINDOW(w, place::textRow(70), place::textCol(290), Value(std::string("Todos os clientes")), 0, "Arial", 12,
                           0x800000, false);
    // Returns false when the name could not be read, and the customer field's action passes that
    // on to keep the keyboard there.
    auto showName = [customer, name] {
        const auto text = customerName(GETTEXT(customer).toString());
        if (!text) return false;
        TEXT(name, Value(*text));
        TEXTREFRESH(name);   // TEXT only keeps the text: the label on screen shows it now
        return true;
    };
    SButton pick = place::search(
        w, 66, 240,
        [customer, showName] {
            // The customers register is looked up by module name, so this code does not depend on
            // its header. With no entry, or an empty one, the click does nothing.
            auto it = registerEntries().find("RECARQ03");
            if (it == registerEntries().end() || !it->second) return;
            const std::string chosen = it->second(true);
            // A zero result means that no customer was chosen, and the typed code is left alone.
            if (!everyCustomer(chosen)) {
                GETTEXT(customer, Value(chosen));
                GETREFRESH(customer);
            }
            showName();
        },
        "Consultar o cadastro de clientes.");
    GETACTION(customer, [customer, showName] {
        // F3 opens the customers picker; a code is then checked through it as if Enter was pressed,
        // which opens the picker when the code is not on file. A check whose read failed decides
        // nothing: the code stays as typed, the name beside it as it is, and the keyboard stays.
        const CheckReads reads;
        // With F3 the picker supplies the code first, and that code then goes through the same
        // check as a typed one. A zero code skips the check, since it means every customer.
        std::string code = GETTEXT(customer).toString();
        if (GETKEY(customer) == 114) code = SELE040(customer);
        if (!everyCustomer(code)) code = SELE040(code, 13);
        if (reads.failed()) return false;
        // The field is written and redrawn only when the check changed the code.
        if (code != GETTEXT(customer).toString()) {
            GETTEXT(customer, Value(code));
            GETREFRESH(customer);
        }
        return showName();
    });
    label(94, "      Situação:");
    Combo situation = place::combo(w, 94, 170, {"Não Recebidas", "Recebidas"},
                                   "Selecione a situação dos títulos a serem mostrados.", 0, 20);
    label(122, "   Ordenar Por:");
    Combo order = place::combo(w, 122, 170, orderList(false), "Selecione a ordenação desejada.", 0, 30);
    // Position 2 is "Recebidas". The order goes back to 1 with each change because the lists have
    // four and two entries, and a choice of 4 would have no place in the shorter one.
    COMBOACTION(situation, [situation, order] {
        SETITENSCOMBO(order, orderList(GETINDEXCOMBO(situation) == 2));
        COMBOSET(order, 1);
        return true;
    });
    Check byDay =
        place::check(w, 150, 170, "Totalizar Por Dia", "Se habilitado ativa totalizador conforme opções selecionadas.");
    CHECKSET(byDay, false);
    WBUTTONWINDOW(
        w, place::buttonRow(200), place::buttonCol(260), "Ok",
        [=] {
            auto& n = velq::notifier();
            ReceivablesReport r;
            r.from = GETTEXT(from).date();
            r.to = GETTEXT(to).date();
            // Refused before the wait notice opens. Equal dates pass and give a single day.
            if (r.from.empty() || r.to.empty() || r.from > r.to) {
                n.message("Favor informar as datas corretamente!");
                return;
            }
            r.customer = utf8::trim(GETTEXT(customer).toString());
            r.received = GETINDEXCOMBO(situation) == 2;
            r.order = GETINDEXCOMBO(order);
            r.dayTotals = LCHECKGET(byDay);
            n.waitOpen("Aguarde, pesquisando...");
            const auto text = receivablesReportText(r);
            // Closed as soon as the read ends, before the result is tested, so a "no data" message
            // does not appear under the wait notice.
            n.waitClose();
            if (!reportReadShown(text, "Não foram encontrados dados com os critérios informados ! ")) return;
            printReportText(*text);
        },
        "Inicia o relatório.", 0, false, "ok16");
    // The button belongs to the window, so it holds the window weakly; a strong pointer would let
    // the two keep each other alive.
    WBUTTONWINDOW(w, place::buttonRow(200), place::buttonCol(370), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Fechar a janela.", 0, false, "close16");
    // Disables the search button when the customers register has no entry, the same case in which
    // its click would do nothing. The field itself still takes a typed code.
    ZTWINDOWSTART(w, [from, pick] {
        if (registerEntries().count("RECARQ03") == 0) DISABLESBUTTON(pick);
        SGETFOCUS(from);
    });
    SHOW(w);
    ACTIVE(w);
}
