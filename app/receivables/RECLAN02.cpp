#include "app/receivables/RECLAN02.h"
#include "app/registers/GRIDCOLUMN.h"
#include "app/receivables/RECWINDOW.h"
#include "app/registers/REGISTERLIST.h"

#include <QFontMetrics>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "nfe/nfe_journal.h"
#include "platform/bounds.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "ui/browse.h"
#include "ui/browse_control.h"
#include "ui/browse_window.h"
#include "ui/combo.h"
#include "ui/window.h"
#include "platform/numbers.h"

using velq::Cents;
using velq::Date;
using velq::Value;
using velq::sql::q;
namespace utf8 = velq::utf8;

namespace {

bool positiveNumber(const std::string& text) { return velq::parseNumber(utf8::trim(text)) > 0; }

// Grid columns (1-based elements of a row, in the order of receiptColumns()); the title's status is
// kept in the row, not shown.
enum Col { cTick = 1, cCustomer, cNumber, cInstalment, cDue, cValue, cPending, cInterest, cDiscount, cReceived, cEmission, cSeries, cStatus };

// The amounts a receipt is typed in: the grid's column, the receipt's member, the column of arq047b
// that stores it and how a refusal names it. Its bound: never below zero, and no wider than the
// column nor than the NF-e's duplicate the title comes from (13 integer places), so that the sums of
// a title's receipts stay far inside the exact sums.
struct ReceiptAmount {
    int col;
    int64_t ReceiptEntry::*member;
    const char* column;
    const char* what;
};
const ReceiptAmount kReceiptAmounts[] = {
    {cInterest, &ReceiptEntry::interest, "c047juro_", "Os juros"},
    {cDiscount, &ReceiptEntry::discount, "c047desc_", "O desconto"},
    {cReceived, &ReceiptEntry::received, "c047pago_", "O valor recebido"},
};

constexpr int kDuplicatePlaces = 13;
velq::AmountBound receiptBound(const ReceiptAmount& a) {
    const ZtColumnDef* c = ztColumn("arq047b", a.column);
    return {std::min(c ? c->length - c->decimals : kDuplicatePlaces, kDuplicatePlaces), 2, false};
}

// Money above zero at cents (0,004 is none), at any size.
bool aboveZero(double amount) {
    const std::string t = velq::numberFixed(amount, 2);
    return t[0] != '-' && t.find_first_not_of("0.") != std::string::npos;
}

// The refusal of a receipt's amount by its bound, naming the title; empty when it holds.
std::string receiptAmountRefusal(const ReceiptAmount& a, double amount, const std::string& title) {
    return velq::boundRefusal(std::string(a.what) + " da duplicata " + title, amount, receiptBound(a), velq::AmountUnit::Money);
}

std::string twoDigits(long n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

std::string titleName(const std::string& number, const std::string& instalment) {
    return utf8::trim(number) + "/" + utf8::trim(instalment);
}

// After a COMMIT whose answer was lost: the batch is on file when its number holds exactly the
// receipts of these entries.
bool batchStands(const std::string& batch, const std::vector<ReceiptEntry>& entries) {
    auto rows = ZtSqlData::New("SELECT c047seri_, c047nume_, c047parc_, c047pago_ FROM arq047b WHERE c047fili_ = " +
                               q(oSistema->cFilial_) + " AND c047lote_ = " + q(batch));
    if (!rows->cLastError.empty()) return false;
    std::vector<std::string> stored, wanted;
    for (rows->GoTop(); !rows->Eof(); rows->Skip())
        stored.push_back(utf8::trim(rows->Fld("c047seri_").toString()) + "|" + titleName(rows->Fld("c047nume_").toString(),
                         rows->Fld("c047parc_").toString()) + "|" + std::to_string(Cents::of(rows->Fld("c047pago_")).units()));
    for (const auto& e : entries)
        wanted.push_back(utf8::trim(e.series) + "|" + titleName(e.number, e.instalment) + "|" + std::to_string(e.received));
    std::sort(stored.begin(), stored.end());
    std::sort(wanted.begin(), wanted.end());
    return stored == wanted;
}

}  // namespace

std::string receivedElsewhereText(const std::vector<std::string>& titles) {
    if (titles.size() == 1) return "A fatura " + titles[0] + " foi baixada em outra estação; nenhuma baixa foi gravada.";
    std::string list;
    for (size_t i = 0; i < titles.size(); ++i) list += (i == 0 ? "" : i + 1 == titles.size() ? " e " : ", ") + titles[i];
    return "As faturas " + list + " foram baixadas em outra estação; nenhuma baixa foi gravada.";
}

std::string cancellingText(const std::vector<std::string>& invoices) {
    std::string list;
    for (size_t i = 0; i < invoices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == invoices.size() ? " e " : ", ") + invoices[i];
    return (invoices.size() == 1 ? "A NF " + list + " está" : "As NFs " + list + " estão") +
           " com cancelamento em andamento na SEFAZ; nenhuma baixa foi gravada.";
}

namespace {

BatchOutcome recordOnce(const std::vector<ReceiptEntry>& entries, const Date& paid) {
    BatchOutcome out;
    if (entries.empty() || paid.empty()) return out;
    std::set<std::tuple<std::string, std::string, std::string>> keys;
    for (const auto& e : entries) {
        // the placeholder row carries no title: nothing of it is ever stored
        if (!positiveNumber(e.number) || !positiveNumber(e.instalment) || utf8::trim(e.series).empty()) return out;
        const std::string title = titleName(e.number, e.instalment);
        // the window stops these; a batch handed here otherwise is refused whole all the same
        if (!keys.emplace(e.series, e.number, e.instalment).second)
            out.refused = "A duplicata " + title + " consta mais de uma vez no lote; nenhuma baixa foi gravada.";
        else if (e.received <= 0)
            out.refused = "A duplicata " + title + " não tem valor recebido; nenhuma baixa foi gravada.";
        for (const ReceiptAmount& a : kReceiptAmounts)
            if (out.refused.empty())
                if (std::string r = receiptAmountRefusal(a, Cents::fromUnits(e.*a.member).amount(), title); !r.empty())
                    out.refused = r + " Nenhuma baixa foi gravada.";
        if (!out.refused.empty()) return out;
    }
    ZTSTARTTRANSACTION();
    // every title of the batch locked at once, in key order, so two workstations wait for each other
    // instead of reading the same highest receipt number
    std::string in;
    for (const auto& [s, n, p] : keys)
        in += std::string(in.empty() ? "" : ", ") + "(" + q(s) + ", " + q(n) + ", " + q(p) + ")";
    auto locked = ZtSqlData::New("SELECT c047seri_, c047nume_, c047parc_, c047stat_, c047vpen_ FROM arq047 WHERE "
                                 "c047fili_ = " + q(oSistema->cFilial_) + " AND (c047seri_, c047nume_, c047parc_) IN (" +
                                 in + ") ORDER BY c047seri_, c047nume_, c047parc_ FOR UPDATE");
    if (!locked->cLastError.empty() || locked->nRecords != static_cast<long>(keys.size())) {
        ZTSQLRBK();
        return out;
    }
    // with the titles locked: an invoice whose cancellation went to the authority keeps its titles
    // unreceived until that cancellation's outcome is stored (it deletes them)
    std::vector<std::pair<std::string, std::string>> invoices;
    for (const auto& [s, n, p] : keys) invoices.emplace_back(s, n);
    if (!velq::nfe::invoicesBeingCancelled(invoices, out.cancelling) || !out.cancelling.empty()) {
        ZTSQLRBK();
        return out;
    }
    // each title as it is now, under the lock, against what the grid showed and against what it still
    // owes: a title received at another workstation meanwhile is never received twice, and no receipt
    // takes off a title more than it owes (titleOwedAfter: the interest is paid on top of it, the
    // discount taken off), so a title received in full takes none (whatever a list read after that
    // receipt showed)
    for (const auto& e : entries) {
        const bool found = locked->Locate({"c047seri_", "c047nume_", "c047parc_"}, {Value(e.series), Value(e.number),
                                                                                   Value(e.instalment)});
        const int status = found ? static_cast<int>(locked->Fld("c047stat_").number()) : 0;
        const Cents pending = found ? Cents::of(locked->Fld("c047vpen_")) : Cents();
        const bool asListed = found && status == e.status && pending == Cents::fromUnits(e.pending);
        const bool owed = status != 3 && titleOwedAfter(pending, Cents::fromUnits(e.received), Cents::fromUnits(e.interest),
                                                        Cents::fromUnits(e.discount)) >= Cents();
        if (!asListed || !owed) out.changed.push_back(titleName(e.number, e.instalment));
    }
    if (!out.changed.empty()) {
        ZTSQLRBK();
        return out;
    }
    const std::string batch = NEWKEY("arq047b", 6, true);
    if (ztKeyFailed(batch)) {
        ZTSQLRBK();
        return out;
    }
    for (const auto& e : entries) {
        const std::string where = titleKeyWhere(e.series, e.number, e.instalment);
        auto last = ZtSqlData::New("SELECT COALESCE(MAX(CAST(c047baix_ AS UNSIGNED)), 0) AS n FROM arq047b WHERE " + where);
        if (!last->cLastError.empty()) break;
        const std::string receipt = twoDigits(static_cast<long>(last->Fld("n").number()) + 1);
        if (!ZTEXECSQL("INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047baix_, c047pagt_, "
                       "c047juro_, c047desc_, c047pago_, c047lote_, c047vdup_) VALUES (" +
                       q(oSistema->cFilial_) + ", " + q(e.series) + ", " + q(e.number) + ", " +
                       q(e.instalment) + ", " + q(e.customer) + ", " + q(receipt) + ", " + sqlDate(paid) + ", " +
                       Cents::fromUnits(e.interest).sql() + ", " + Cents::fromUnits(e.discount).sql() + ", " +
                       Cents::fromUnits(e.received).sql() + ", " + q(batch) + ", " +
                       Cents::fromUnits(e.titleValue).sql() + ")"))
            break;
        if (!ZTATUALIZASTATUSDUPLICATA(e.series, e.number, e.instalment)) break;
    }
    // the answer to the COMMIT was lost: the batch counts when it is on file, so that a second
    // Baixar never receives the titles again
    if (!ZTENDTRANSACTION() && !(ztCommitAnswerLost() && batchStands(batch, entries))) return out;
    out.ok = true;
    out.batch = batch;
    return out;
}

}  // namespace

BatchOutcome recordReceiptBatch(const std::vector<ReceiptEntry>& entries, const Date& paid) {
    return ztRetryDeadlock([&] { return recordOnce(entries, paid); });
}

namespace {

Value dateText(const std::vector<Value>& read) { return Value(read[0].date().toDMY()); }

// An amount column of the grid.
GridColumn amount(const char* title, std::vector<std::string> reads, const char* message = "", bool edit = false) {
    GridCell cell = reads.empty() ? fixedCell(Value(0.0)) : numberCell;
    return {title, 100, std::move(reads), Value(0.0), std::move(cell), "@E 9,999,999.99", 2, message, edit};
}

// The grid's columns. An amount column holds the twelve places of its picture, the customer its 35
// characters, a date its ten and a blank before the amount beside it.
const GridColumns& receiptColumns() {
    static const GridColumns columns = {
        {" ", 24, {}, Value(false), fixedCell(Value(false))},
        {"Cliente", 260, {"c047clie_", "c040nome_"}, Value(std::string()),
         [](const std::vector<Value>& r) {
             return Value(utf8::left(r[0].toString() + "-" + utf8::left(r[1].toString(), 40), 35));
         }},
        {"Número DP", 80, {"c047nume_"}, Value(std::string())},
        {"Parc", 36, {"c047parc_"}, Value(std::string())},
        {"Vencimento", 84, {"c047venc_"}, Value(std::string()), dateText},
        amount("Vlr Original", {"c047valo_"}, "Valor original da duplicata."),
        amount("Vlr Pendente", {"c047vpen_"}),
        amount("Juros", {}, "Valor do juro.", true),
        amount("Descontos", {"c047desc_"}, "Valor do desconto.", true),
        amount("Vlr Recebido", {}, ".", true),
        {"Emissão", 84, {"c047emis_"}, Value(std::string()), dateText},
        {"Série", 40, {"c047seri_"}, Value(std::string())},
        {"", 0, {"c047stat_"}, Value(0.0), numberCell},
    };
    return columns;
}

}  // namespace

std::string receiptListSql(const ReceiptSearch& s) {
    const std::string periodColumn = s.order == 3 || s.order == 4 ? "c047emis_" : "c047venc_";
    std::string sql =
        "SELECT " + gridSelectList(receiptColumns()) + " FROM arq047 INNER JOIN arq040 ON c040fili_ = c047fili_ AND c040codi_ = c047clie_ WHERE c047fili_ = " +
        q(oSistema->cFilial_) + " AND c047stat_ <> 3 AND " + periodColumn + " BETWEEN " + sqlDate(s.from) +
        " AND " + sqlDate(s.to);
    const std::string e = utf8::trim(s.expression);
    if (!e.empty()) {
        const std::string like = " LIKE " + sqlLikeContains(e);
        sql += " AND (c047nume_" + like + " OR c040nome_" + like + " OR c047clie_" + like + " OR c040fant_" + like + ")";
    }
    const Cents from = Cents::fromUnits(s.valueFrom), to = Cents::fromUnits(s.valueTo);
    if (to > Cents()) sql += " AND c047valo_ BETWEEN " + from.sql() + " AND " + to.sql();
    switch (s.order) {
        case 1: sql += " ORDER BY c047nume_, c047parc_"; break;
        case 3: sql += " ORDER BY c047valo_, c047nume_, c047parc_"; break;
        case 4: sql += " ORDER BY c040nome_, c047venc_, c047nume_, c047parc_"; break;
        default: sql += " ORDER BY c047venc_, c047nume_, c047parc_"; break;
    }
    return sql;
}

ReportRead batchReportText(const std::string& batch) {
    auto d = ZtSqlData::New(
        "SELECT b.c047seri_, b.c047clie_, b.c047parc_, b.c047nume_, c040nome_, b.c047vdup_, b.c047juro_, b.c047desc_, "
        "b.c047pago_, b.c047pagt_ FROM arq047b b INNER JOIN arq040 ON c040fili_ = b.c047fili_ AND c040codi_ = "
        "b.c047clie_ WHERE b.c047fili_ = " + q(oSistema->cFilial_) + " AND b.c047lote_ = " + q(batch) +
        " ORDER BY b.c047nume_, b.c047parc_");
    if (d->failed()) return {std::nullopt, true};
    if (d->nRecords == 0) return {};
    const std::string pic = "@E 99,999,999.99";
    ReportText r;
    r.title = "Lote de Contas Recebidas";
    r.headers = {{"Lote de Recebimento de Duplicatas Nº: " + batch + ".", false}, {"", false}};
    r.lines.push_back({"Número/Parc. Cliente                                Vlr Original         Juro       Desconto  "
                       "Vlr Recebido Data Recebimento",
                       true});
    Cents value, interest, discount, paid;
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        const Cents v = Cents::of(d->Fld("c047vdup_")), j = Cents::of(d->Fld("c047juro_")),
                    ds = Cents::of(d->Fld("c047desc_")), p = Cents::of(d->Fld("c047pago_"));
        value += v;
        interest += j;
        discount += ds;
        paid += p;
        r.lines.push_back({d->Fld("c047nume_").toString() + "/" + d->Fld("c047parc_").toString() + " " +
                               d->Fld("c047clie_").toString() + "-" + utf8::left(d->Fld("c040nome_").toString(), 30) +
                               " " + centsText(v, pic) + " " + centsText(j, pic) + " " + centsText(ds, pic) + " " +
                               centsText(p, pic) + " " + d->Fld("c047pagt_").date().toDMY(),
                           true});
    }
    r.lines.push_back({std::string(25, ' ') + "TOTAIS" + std::string(20, ' ') + centsText(value, pic) + " " +
                           centsText(interest, pic) + " " + centsText(discount, pic) + " " + centsText(paid, pic),
                       true});
    return {std::move(r)};
}

void ZTPRINTLOTEBAIXACONTASRECEBIDAS(const std::string& batch) {
    auto& n = velq::notifier();
    if (!positiveNumber(batch)) {
        n.message("Número de lote inválido ou não encontrado ! ");
        return;
    }
    n.waitOpen("Aguarde, pesquisando...");
    const auto text = batchReportText(batch);
    n.waitClose();
    if (!reportReadShown(text, " Não foi possível encontrar dados com o número de lote informado !")) return;
    printReportText(*text);
}

// ---- the window ----

namespace {

// the screens are laid out in pixels, as the register forms are
namespace place = velq::ui::place;

struct ReceiptWindow {
    std::weak_ptr<ReceiptWindow> self;
    Window w;
    Get from, to, paid, valueFrom, valueTo, expression;
    Combo order;
    Browse grid;
    Say total;
};

bool isPlaceholderRow(const Value& row) { return !positiveNumber(row.arr()[cNumber - 1].toString()); }

// An amount of the row, as its cell holds it.
Cents cell(const Value& row, int c) { return Cents::of(row.arr()[static_cast<size_t>(c - 1)]); }

void showTotal(ReceiptWindow& r) {
    Cents total;
    for (const auto& row : GETBROCONTEUDO(r.grid))
        if (row.arr()[0].isLogical() && row.arr()[0].logical() && !isPlaceholderRow(row)) total += cell(row, cReceived);
    TEXT(r.total, Value(centsText(total, "@E 999,999,999.99")));
    TEXTREFRESH(r.total);   // TEXT only keeps the text: the label on screen shows it now
}

// The amount received the row proposes: what leaves the title owing nothing (titleOwedAfter with
// nothing received yet: what is pending, with the interest, less the discount).
void propose(Value& row) {
    const Cents proposal = titleOwedAfter(cell(row, cPending), Cents(), cell(row, cInterest), cell(row, cDiscount));
    row.arr()[cReceived - 1] = Value(proposal.amount());
}

void proposeReceived(ReceiptWindow& r, int rowNo) {
    auto& rows = GETBROCONTEUDO(r.grid);
    if (rowNo < 1 || rowNo > static_cast<int>(rows.size())) return;
    Value& row = rows[static_cast<size_t>(rowNo - 1)];
    if (isPlaceholderRow(row)) {
        // the placeholder row cannot be ticked
        row.arr()[0] = Value(false);
        if (r.grid->oMultiSel) r.grid->oMultiSel->Rebuild(rows);
        return;
    }
    propose(row);
}

void fitGridColumns(ReceiptWindow& r);

// The grid's columns as the browse shows them: an edited amount is stored in the row, then the
// proposal and the total follow.
std::vector<BrowseColumn> browseColumns(BrowseDescriptor* gp, const std::weak_ptr<ReceiptWindow>& wr) {
    std::vector<BrowseColumn> cols;
    const GridColumns& columns = receiptColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const GridColumn& rc = columns[i];
        if (rc.width == 0) continue;
        const int n = static_cast<int>(i) + 1;
        BrowseColumn c;
        c.cHeader = rc.title;
        c.nElement = n;
        c.nKind = rc.kind;
        c.cPicture = rc.picture;
        c.cColMessage = rc.message;
        if (rc.edit) {
            c.lEdit = true;
            c.bEditValue = [gp, n] { return Value(CB(std::shared_ptr<BrowseDescriptor>(std::shared_ptr<BrowseDescriptor>{}, gp), n).number()); };
            // an amount below zero or beyond its column is refused as it is typed, naming the title
            c.bValid = [gp, n] {
                Browse b(std::shared_ptr<BrowseDescriptor>{}, gp);
                const auto& rows = GETBROCONTEUDO(b);
                const int at = GETBROATUAL(b);
                if (at < 1 || at > static_cast<int>(rows.size())) return Value(true);
                const auto& a = rows[static_cast<size_t>(at - 1)].arr();
                for (const ReceiptAmount& ra : kReceiptAmounts)
                    if (ra.col == n)
                        if (const std::string refusal = receiptAmountRefusal(ra, VAR(b).number(), a[cNumber - 1].toString() +
                                                                                 "/" + a[cInstalment - 1].toString());
                            !refusal.empty()) {
                            velq::notifier().message(refusal);
                            return Value(false);
                        }
                return Value(true);
            };
            c.bSave = [gp, n, wr] {
                auto r = wr.lock();
                if (!r) return;
                Browse b(std::shared_ptr<BrowseDescriptor>{}, gp);
                auto& rows = GETBROCONTEUDO(b);
                const int at = GETBROATUAL(b);
                if (at < 1 || at > static_cast<int>(rows.size()) || isPlaceholderRow(rows[static_cast<size_t>(at - 1)])) return;
                GB(b, n, Value(Cents::of(VAR(b)).amount()));
                if (n != cReceived) propose(rows[static_cast<size_t>(at - 1)]);
                fitGridColumns(*r);
                showTotal(*r);
            };
        }
        cols.push_back(c);
    }
    return cols;
}

// An amount picture of that many integer places, grouped in thousands, and two decimals.
std::string amountPicture(int places) {
    std::string integers;
    for (int k = 0; k < places; ++k) integers.insert(0, k > 0 && k % 3 == 0 ? "9," : "9");
    return "@E " + integers + ".99";
}

// The amount columns as wide as the widest amount of the rows needs: each takes the integer places
// of its own picture, or of its widest amount, so that a title of a hundred million and more is
// shown whole, its amounts lined up with the others on the right, and a blank before the column
// beside it.
void fitGridColumns(ReceiptWindow& r) {
    ZT_TWBrowse* o = r.grid ? r.grid->oBrowse : nullptr;
    if (!o) return;
    const QFontMetrics fm(o->font());
    const GridColumns& columns = receiptColumns();
    std::vector<int> widths = gridWidths(columns);
    size_t shown = 0;
    for (size_t at = 0; at < columns.size(); ++at) {
        const GridColumn& c = columns[at];
        if (c.width == 0) continue;
        if (c.kind == 2 && shown < widths.size() && shown < r.grid->aColumns.size()) {
            int places = 7;   // those of the column's own picture, "@E 9,999,999.99"
            for (const Value& row : GETBROCONTEUDO(r.grid))
                if (row.isArray() && at < row.arr().size()) places = std::max(places, velq::integerPlaces(row.arr()[at].number(), 2));
            const std::string picture = places > 7 ? amountPicture(places) : c.picture;
            r.grid->aColumns[shown].cPicture = picture;
            const QString widest =
                QString::fromStdString(velq::TRANSFORM(Value(velq::parseNumber(std::string(static_cast<size_t>(places), '9') + ".99")), picture));
            widths[shown] = std::max(widths[shown], fm.horizontalAdvance(widest) + fm.horizontalAdvance(' ') + 4);
        }
        ++shown;
    }
    if (widths != o->aColSizes) o->setColSizes(widths);
}

void query(ReceiptWindow& r) {
    auto& n = velq::notifier();
    ReceiptSearch s;
    s.from = GETTEXT(r.from).date();
    s.to = GETTEXT(r.to).date();
    if (s.from.empty() || s.to.empty() || s.from > s.to) {
        n.message("É necessário informar as datas corretamente! ");
        return;
    }
    s.valueFrom = Cents::of(GETTEXT(r.valueFrom)).units();
    s.valueTo = Cents::of(GETTEXT(r.valueTo)).units();
    if (s.valueFrom > s.valueTo) {
        n.message("O valor inicial para pesquisa não pode ser maior que o valor final! ");
        return;
    }
    s.order = GETINDEXCOMBO(r.order);
    s.expression = GETTEXT(r.expression).toString();
    n.waitOpen("Aguarde, pesquisando...");
    auto d = ZtSqlData::New(receiptListSql(s));
    if (!d->cLastError.empty()) {
        // the list stays as it was; what the SQL layer told is the one message
        n.waitClose();
        if (!ztFailureTold()) n.message(" Não foi possível acessar a tabela de duplicatas!");
        return;
    }
    auto& rows = GETBROCONTEUDO(r.grid);
    rows.clear();
    for (d->GoTop(); !d->Eof(); d->Skip()) rows.push_back(gridRow(receiptColumns(), *d));
    const bool found = !rows.empty();
    if (!found) rows.push_back(gridBlankRow(receiptColumns()));
    if (r.grid->oMultiSel) r.grid->oMultiSel->Rebuild(rows);
    BROSETLINE(r.grid, 1, false);
    BROREFRESHNOW(r.grid);
    fitGridColumns(r);
    // the blank row of an empty search is no record: the status text says nothing was found
    if (!found) BROMESSAGE(r.grid, browseCountMessage(0));
    showTotal(r);
    n.waitClose();
}

void record(ReceiptWindow& r) {
    auto& n = velq::notifier();
    const Date paid = GETTEXT(r.paid).date();
    const Date today = oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_;
    if (paid.empty()) {
        n.message("É necessário informar a data de recebimento corretamente!");
        return;
    }
    if (paid > today) {
        n.message("Data da baixa não pode ser superior a data atual ! ");
        return;
    }
    std::string problems;
    std::vector<ReceiptEntry> entries;
    bool ticked = false;
    for (const auto& row : GETBROCONTEUDO(r.grid)) {
        const auto& a = row.arr();
        if (!(a[0].isLogical() && a[0].logical()) || isPlaceholderRow(row)) continue;
        ticked = true;
        const std::string title = a[cNumber - 1].toString() + "/" + a[cInstalment - 1].toString();
        // the typed amounts by their bounds first: only amounts within them are counted in cents
        std::string amounts;
        for (const ReceiptAmount& ra : kReceiptAmounts)
            if (amounts.empty()) amounts = receiptAmountRefusal(ra, a[ra.col - 1].number(), title);
        if (!aboveZero(a[cReceived - 1].number())) {
            problems += "Duplicata " + title + " foi marcada como recebida mas não foi registrado o valor recebido ! \r\n";
            continue;
        }
        if (!amounts.empty()) {
            problems += amounts + "\r\n";
            continue;
        }
        // the interest is paid on top of what is owed, the discount taken off it; more than that is
        // no receipt of this title
        if (titleOwedAfter(cell(row, cPending), cell(row, cReceived), cell(row, cInterest), cell(row, cDiscount)) < Cents())
            problems += "Duplicata " + title +
                        (cell(row, cDiscount).isZero() ? ": o valor recebido, sem os juros, é maior que o saldo devedor ! \r\n"
                                                       : ": o valor recebido, sem os juros, mais o desconto é maior que o "
                                                         "saldo devedor ! \r\n");
        entries.push_back({a[cSeries - 1].toString(), a[cNumber - 1].toString(), a[cInstalment - 1].toString(),
                           utf8::left(a[cCustomer - 1].toString(), 6), cell(row, cValue).units(),
                           cell(row, cInterest).units(), cell(row, cDiscount).units(), cell(row, cReceived).units(),
                           static_cast<int>(a[cStatus - 1].number()), cell(row, cPending).units()});
    }
    if (!ticked) {
        n.message("Não foi selecionada nenhuma duplicata para baixar !");
        return;
    }
    if (!problems.empty()) {
        n.memo(problems, "Baixar duplicatas");
        return;
    }
    if (n.ask("Confirma o recebimento das duplicatas selecionadas ? ", {"Sim", "Não"}) != 1) return;
    n.waitOpen("Aguarde, gravando os dados...");
    const BatchOutcome out = recordReceiptBatch(entries, paid);
    n.waitClose();
    if (!out.refused.empty()) {
        n.message(out.refused);
        return;
    }
    if (!out.changed.empty()) {
        // nothing was stored: the grid shows the titles as they are now
        n.message(receivedElsewhereText(out.changed));
        query(r);
        return;
    }
    if (!out.cancelling.empty()) {
        n.message(cancellingText(out.cancelling));
        return;
    }
    if (!out.ok) {
        // nothing was stored: the grid keeps its rows and ticks for another try
        ztTellSaveFailed("Não foi possível gravar os dados!");
        return;
    }
    ZTWINDOWSAVED(r.w);
    ZTPRINTLOTEBAIXACONTASRECEBIDAS(out.batch);
    query(r);
}

// ---- the receipt window's handlers ----

// A row ticked or unticked: its received amount proposed, the total of the selection again.
void tickChanged(ReceiptWindow& r) {
    proposeReceived(r, GETBROATUAL(r.grid));
    fitGridColumns(r);
    BROREFRESHNOW(r.grid);
    showTotal(r);
}

void wireHandlers(ReceiptWindow& r) { BROEVENTONCHECK(r.grid, whileOpen(r.self, tickChanged)); }

// ---- the receipt window's layout, in the order of creation (and so of Tab) ----

// The window and the frame of the search options: period, date of receipt, values, order and
// expression.
void layoutSearch(ReceiptWindow& r, const Date& today) {
    r.w = WINDOWNEW(0, 0, 30, 78, "Baixar Contas a Receber");
    const Window& w = r.w;
    WBOXWINDOW(w, 1.2, 0.6, 7.1, 80, std::string("Opções de consulta:"));
    layoutPeriod(w, today, r.from, r.to);
    place::wideLabel(w, 28, 470, "Data Recebimento:");
    r.paid = place::get(w, 28, 630, 10, "@K 99/99/9999", "Informe a data do recebimento da(s) duplicata(s).");
    GETTEXT(r.paid, Value(today));
    layoutValueRange(w, r.valueFrom, r.valueTo);
    place::wideLabel(w, 56, 470, "           Ordem:");
    r.order = place::combo(w, 56, 588, {"Nº Fatura/Duplicata", "Data de Vencimento", "Valor", "Cliente"},
                           "Selecione a opção desejada para ordenar a grade.", 0, 20);
    COMBOSET(r.order, 2);
    r.expression = layoutExpression(w);
    // Enter on the expression searches, as the button does
    ZTSEARCHBUTTON(place::search(w, 84, 620, whileOpen(r.self, query), "Clique aqui para fazer a consulta."));
}

// The grid of the titles to tick, starting with the blank row, and the total of the selection.
void layoutGrid(ReceiptWindow& r) {
    r.grid = BROWSECLASSNEW(136, 8, 370, 760, "Movimente-se com as SETAS e tecle ENTER para selecionar.", true);
    BROCOLUMN(r.grid, browseColumns(r.grid.get(), r.self));
    BROSETSIZEHEADERS(r.grid, gridWidths(receiptColumns()));
    BROEDIT(r.grid, gridBlankRow(receiptColumns()));
    BROMULTISELECT(r.grid);
    WBROWSECLASS(r.w, r.grid);
    place::wideLabel(r.w, 520, 440, "Total da Seleção:");
    r.total = place::label(r.w, 520, 600, centsText(Cents(), "@E 999,999,999.99"));
}

// The buttons below the grid.
void layoutButtons(ReceiptWindow& r) {
    const Window& w = r.w;
    WBUTTONWINDOW(w, place::buttonRow(550), place::buttonCol(560), "Baixar", whileOpen(r.self, record),
                  "Baixar as duplicatas selecionadas na grade.", 0, false, "okhappy16");
    WBUTTONWINDOW(w, place::buttonRow(550), place::buttonCol(660), "Fechar", closing(w), "Fechar a janela.", 0, false,
                  "close16");
}

// ---- the receipt window's start ----

void startWindow(ReceiptWindow& r) { SGETFOCUS(r.from); }

}  // namespace

bool RECLAN02() {
    auto rp = std::make_shared<ReceiptWindow>();
    ReceiptWindow& r = *rp;
    r.self = rp;
    const Date today = oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_;
    layoutSearch(r, today);
    layoutGrid(r);
    layoutButtons(r);
    wireHandlers(r);
    ZTWINDOWSTART(r.w, whileOpen(r.self, startWindow));
    SHOW(r.w);
    ACTIVE(r.w);
    return true;
}
