/*
 * Searches the receivable titles of arq047 into a grid and lets the user edit, delete or annotate
 * the selected one or read its log; the receipts of a title sit in arq047b. The window's handlers
 * turn the selected grid row into a TitleRow and hand its series, number and instalment to
 * functions that go back to the database, because the grid is only a snapshot. Edit and delete
 * open a transaction, lock the title and then its receipts, repeat their checks and only then
 * write. The status and pending amount are recomputed from the receipts by
 * ZTATUALIZASTATUSDUPLICATA. RECLAN01 builds and runs the window, and installReceivables registers
 * it with the menu.
 */
#include "app/receivables/RECLAN01.h"

#include <algorithm>
#include <memory>

#include "app/registers/GRIDCOLUMN.h"
#include "app/receivables/RECWINDOW.h"
#include "app/registers/REGISTERLIST.h"
#include "app/receivables/RECLAN02.h"
#include "app/receivables/RECLAN03.h"
#include "app/reports/RECREL11.h"
#include "app/utilities/STEPS.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse.h"
#include "ui/browse_window.h"
#include "ui/combo.h"
#include "ui/memo.h"
#include "ui/multiget.h"
#include "ui/radio.h"
#include "ui/window.h"
#include "platform/numbers.h"

using velq::Cents;
using velq::Date;
using velq::Value;
using velq::sql::q;
namespace utf8 = velq::utf8;

// ---- the branch's SQL conditions ----

std::string titleKeyWhere(const std::string& series, const std::string& number, const std::string& instalment,
                          const std::string& alias) {
    // The same four columns identify a title in arq047 and its receipts in arq047b, so one
    // condition serves both tables. An alias "b" gives "b.c047fili_ = ..."; an empty one leaves
    // the names bare, which is enough for a statement on a single table. The branch always comes
    // from oSistema, so a caller cannot reach the titles of another branch through this key.
    const std::string a = alias.empty() ? std::string() : alias + ".";
    return a + "c047fili_ = " + q(oSistema->cFilial_) + " AND " + a + "c047seri_ = " + q(series) + " AND " +
           a + "c047nume_ = " + q(number) + " AND " + a + "c047parc_ = " + q(instalment);
}

// ---- the status rule ----

Cents titleOwedAfter(Cents owed, Cents received, Cents interest, Cents discount) {
    // Interest is part of the money received but pays nothing off the title, so it comes out of
    // the receipt first; the discount lowers the debt directly. With 100.00 owed, 55.00 received
    // of which 5.00 is interest, and 10.00 discount: 100 - (55 - 5) - 10 = 40.00. The result can
    // be negative, and the caller has to bound it.
    return owed - (received - interest) - discount;
}

// Recomputes status and pending amount from the sum of the receipts instead of adjusting the
// stored figures, so running it twice gives the same result. It opens no transaction of its own:
// the FOR UPDATE locks hold until the update only when the caller already has one open. False
// means that a read or the update failed.
bool ZTATUALIZASTATUSDUPLICATA(const std::string& series, const std::string& number, const std::string& instalment) {
    auto title = ZtSqlData::New("SELECT c047valo_ FROM arq047 WHERE " + titleKeyWhere(series, number, instalment) +
                                " FOR UPDATE");
    if (!title->cLastError.empty()) return false;
    // A title that is no longer there has no status to keep, which counts as success; false is
    // left for failures.
    if (title->nRecords == 0) return true;
    const Cents value = Cents::of(title->Fld("c047valo_"));
    // A title without a positive value keeps its stored status and pending amount. This exit also
    // protects the clamp below, whose result is undefined when the upper bound lies under the
    // lower one.
    if (value <= Cents()) return true;
    // the receipts as they are now (a locking read sees what another workstation committed), summed
    // exactly by the server
    auto sums = ZtSqlData::New("SELECT COALESCE(SUM(c047pago_), 0) AS pago, COALESCE(SUM(c047juro_), 0) AS juro, "
                               "COALESCE(SUM(c047desc_), 0) AS descs FROM arq047b WHERE " +
                               titleKeyWhere(series, number, instalment) + " FOR UPDATE");
    if (!sums->cLastError.empty()) return false;
    const Cents received = Cents::of(sums->Fld("pago"));
    const Cents owed = titleOwedAfter(value, received, Cents::of(sums->Fld("juro")), Cents::of(sums->Fld("descs")));
    // 1 is nothing received, 2 partly received, 3 settled. The money is tested first, so a
    // discount that covers the whole value still leaves status 1 while nothing was paid. For a
    // title of 100.00: 60.00 received gives 2 with 40.00 owed, and 60.00 received with 40.00
    // discount gives 3.
    const int status = received <= Cents() ? 1 : owed <= Cents() ? 3 : 2;
    // The pending amount stays between zero and the title's value. A title of 100.00 with 120.00
    // received and no interest owes -20.00, stored as 0.00; interest larger than the amount
    // received would otherwise push it above the value.
    const Cents pending = std::clamp(owed, Cents(), value);
    return ZTEXECSQL("UPDATE arq047 SET c047stat_ = " + std::to_string(status) + ", c047vpen_ = " + pending.sql() +
                     " WHERE " + titleKeyWhere(series, number, instalment));
}

// ---- the titles list ----

namespace {

// The grid's columns: status, series, number, instalment, due date, value, customer, emission, remark.
const GridColumns& titleColumns() {
    // The order of the entries is a contract: currentRow reads the cells by position from 0 to 8,
    // and statusChanged reads the status from cell 0. A column inserted in the middle shifts those
    // indexes. The customer column is the one built from two fields, its function joining code and
    // name into a single cell.
    static const GridColumns columns = {
        {"   ", 24, {"arq047.c047stat_"}, Value(1.0), numberCell},
        {"Série", 40, {"arq047.c047seri_"}, Value(std::string(2, ' '))},
        {"Nº Duplicata", 90, {"arq047.c047nume_"}, Value(std::string(9, ' '))},
        {"Parc.", 40, {"arq047.c047parc_"}, Value(std::string(2, ' '))},
        {"Vencimento", 80, {"arq047.c047venc_"}, Value(Date()), storedCell, "", 3},
        // the value holds the twelve places of its picture (its digits flush right in them) and a
        // blank after them before the customer
        {"Valor", 110, {"arq047.c047valo_"}, Value(0.0), numberCell, "@E 9,999,999.99", 2},
        // the customer its code and the 40 characters of the name
        {"Cliente", 350, {"arq047.c047clie_", "c040nome_"}, Value(std::string()),
         [](const std::vector<Value>& r) { return Value(r[0].toString() + "-" + utf8::left(r[1].toString(), 40)); }},
        {"Data Emissão", 80, {"arq047.c047emis_"}, Value(Date()), storedCell, "", 3},
        {"Observações", 200, {"arq047.c047obs_"}, Value(std::string())},
    };
    return columns;
}

// The join matches the customer by branch as well as by code. Being an inner join, it also drops a
// title whose customer has no record in arq040, so such a title does not appear in the list.
std::string customerJoin(const std::string& table) {
    return " INNER JOIN arq040 ON c040fili_ = " + table + ".c047fili_ AND c040codi_ = " + table + ".c047clie_";
}

}  // namespace

// Builds the statement by appending conditions to the branch filter. Each ordering ends in number
// and instalment, so that titles with the same date, value or customer still come in a steady
// sequence.
std::string titleListSql(const TitleSearch& s) {
    std::string sql = "SELECT " + gridSelectList(titleColumns()) + " FROM arq047" + customerJoin("arq047") +
                      " WHERE arq047.c047fili_ = " + q(oSistema->cFilial_);
    // A search for one invoice returns here: period, text, values, status and chosen order are all
    // left out, so its instalments are listed whatever their due date.
    if (s.invoice) {
        sql += " AND arq047.c047seri_ = " + q(s.invoice->first) + " AND arq047.c047nume_ = " +
               q(s.invoice->second) + " ORDER BY arq047.c047nume_, arq047.c047parc_";
        return sql;
    }
    sql += " AND arq047.c047venc_ BETWEEN " + sqlDate(s.from) + " AND " + sqlDate(s.to);
    // The text is searched anywhere in the number, the customer's name, the customer's code or the
    // remark; blanks alone add no condition.
    const std::string e = utf8::trim(s.expression);
    if (!e.empty()) {
        const std::string like = " LIKE " + sqlLikeContains(e);
        // The parentheses are needed because AND binds tighter than OR: without them the branch
        // and period conditions would apply to the number test alone, and a matching name would
        // bring in titles of other branches.
        sql += " AND (arq047.c047nume_" + like + " OR c040nome_" + like + " OR arq047.c047clie_" + like +
               " OR arq047.c047obs_" + like + ")";
    }
    // Zero means no limit on that side. From 100.00 with the upper field at zero lists titles of
    // 100.00 or more; with both filled the limits themselves are included, and a lower limit above
    // the upper one finds nothing.
    const Cents from = Cents::fromUnits(s.valueFrom), to = Cents::fromUnits(s.valueTo);
    if (from > Cents() && to > Cents())
        sql += " AND arq047.c047valo_ BETWEEN " + from.sql() + " AND " + to.sql();
    else if (from > Cents())
        sql += " AND arq047.c047valo_ >= " + from.sql();
    else if (to > Cents())
        sql += " AND arq047.c047valo_ <= " + to.sql();
    // The first choice takes status 2 along with 1, because a partly received title is still open.
    // Choices 2 and 3 match exactly, and any other number adds no condition.
    switch (s.status) {
        case 1: sql += " AND arq047.c047stat_ IN (1, 2)"; break;
        case 2: sql += " AND arq047.c047stat_ = 2"; break;
        case 3: sql += " AND arq047.c047stat_ = 3"; break;
        default: break;
    }
    switch (s.order) {
        case 2: sql += " ORDER BY arq047.c047venc_, arq047.c047nume_, arq047.c047parc_"; break;
        // The IS NULL test comes first as a sort key of its own, 0 for titles with a receipt date
        // and 1 for those without. Sorting by the date alone would leave the place of the NULLs to
        // the database's own rule.
        case 3:
            // the latest receipt of each title; titles without one come last
            sql += " ORDER BY (SELECT MAX(b.c047pagt_) FROM arq047b b WHERE b.c047fili_ = arq047.c047fili_ AND "
                   "b.c047seri_ = arq047.c047seri_ AND b.c047nume_ = arq047.c047nume_ AND b.c047parc_ = "
                   "arq047.c047parc_) IS NULL, (SELECT MAX(b.c047pagt_) FROM arq047b b WHERE b.c047fili_ = "
                   "arq047.c047fili_ AND b.c047seri_ = arq047.c047seri_ AND b.c047nume_ = arq047.c047nume_ AND "
                   "b.c047parc_ = arq047.c047parc_), arq047.c047nume_, arq047.c047parc_";
            break;
        case 4: sql += " ORDER BY arq047.c047valo_, arq047.c047nume_, arq047.c047parc_"; break;
        case 5: sql += " ORDER BY c040nome_, arq047.c047nume_, arq047.c047parc_"; break;
        default: sql += " ORDER BY arq047.c047nume_, arq047.c047parc_"; break;
    }
    return sql;
}

// ---- edit and delete ----

std::vector<std::string> titleEditProblems(const TitleEdit& e, const Date& emission, int64_t invoiceTotal) {
    // The problems are collected rather than stopped at the first, so the user sees the whole list
    // at once; an empty list means that the edit may be saved. Value, discount and invoice total
    // are integers in the units of Cents, so the comparisons are exact.
    std::vector<std::string> p;
    if (e.due.empty()) {
        p.push_back("É necessário informar a data de vencimento corretamente!");
    } else {
        // These tests make sense only for a date that is present. A due date equal to the emission
        // date passes, and a title without an emission date skips the comparison.
        if (e.due.year() < 1980) p.push_back("O ano de vencimento não parece correto!");
        if (!emission.empty() && e.due < emission)
            p.push_back("Data de vencimento não pode ser menor que a data de emissão!");
    }
    // A value equal to the invoice total passes the next test. With an invoice total of zero no
    // positive value can pass both.
    if (e.value <= 0) p.push_back("É necessário informar um valor de duplicata maior que zero!");
    if (e.value > invoiceTotal) p.push_back("O valor da duplicata não pode ser maior que o valor da fatura!");
    // the discount granted comes off what the title owes: below zero it would add to it, above the
    // value the title would owe less than nothing
    if (e.discount < 0) p.push_back("O desconto da duplicata não pode ser negativo.");
    else if (e.value > 0 && e.discount > e.value)
        p.push_back("O desconto da duplicata não pode ser maior que o valor da duplicata!");
    return p;
}

// Names only the fields that differ, with their new values; the old ones are not recorded. An
// empty result tells saveTitleEditOnce to leave the history untouched.
std::string titleChangeLines(const TitleEdit& stored, const TitleEdit& edited) {
    std::string lines;
    if (stored.due != edited.due) lines += "Alterado campo data vencimento para " + edited.due.toDMY() + "\r\n";
    if (stored.value != edited.value) lines += "Alterado campo valor para " + Cents::fromUnits(edited.value).sql() + "\r\n";
    // The remark is compared without its outer blanks, because the form pads the field to 60
    // characters and that padding is no change by the user.
    if (utf8::trim(stored.remark) != utf8::trim(edited.remark))
        lines += "Alterado campo observação para " + utf8::trim(edited.remark) + "\r\n";
    if (stored.discount != edited.discount) lines += "Alterado campo desconto para " + Cents::fromUnits(edited.discount).sql() + "\r\n";
    return lines;
}

namespace {

std::string dashes(size_t n) { return std::string(n, '-'); }

// The stored title, locked for the open transaction when lock is set.
std::unique_ptr<ZtSqlData> readTitle(const std::string& series, const std::string& number,
                                     const std::string& instalment, bool lock) {
    // Edit, delete, log, contact window and note saving all read through here, so the column list
    // holds what each of them needs. A lock lasts until the transaction ends, which is why only
    // the callers that have opened one ask for it.
    return ZtSqlData::New("SELECT c047stat_, c047venc_, c047emis_, c047valo_, c047fatu_, c047vpen_, c047obs_, "
                          "c047desc_, c047hist_, c047clie_ FROM arq047 WHERE " +
                          titleKeyWhere(series, number, instalment) + (lock ? " FOR UPDATE" : ""));
}

// The receipt rows themselves are selected, not a COUNT, so that with lock set the rows found stay
// locked for the rest of the transaction.
long receiptCount(const std::string& series, const std::string& number, const std::string& instalment, bool lock) {
    auto d = ZtSqlData::New("SELECT c047baix_ FROM arq047b WHERE " + titleKeyWhere(series, number, instalment) +
                            (lock ? " FOR UPDATE" : ""));
    // a test that could not run is no count (-1): nothing is changed on a guess
    return d->cLastError.empty() ? d->nRecords : -1;
}

}  // namespace

// A quick look without locks, used before the user is asked to confirm a deletion. The third
// result keeps a failed read from passing for "no receipts", and one row is enough to answer. It
// proves nothing about the moment of deletion, so deleteTitleOnce tests again.
ZtFound titleHasReceipts(const std::string& series, const std::string& number, const std::string& instalment) {
    auto d = ZtSqlData::New("SELECT c047baix_ FROM arq047b WHERE " + titleKeyWhere(series, number, instalment) + " LIMIT 1");
    if (d->failed()) return ZtFound::unread;
    return d->nRecords > 0 ? ZtFound::yes : ZtFound::no;
}

namespace {

// One attempt at saving. The form may have stood open for a long time, so everything it relied on
// is read again under lock before anything is written. Each early exit rolls back first, which
// releases the locks and closes the transaction; leaving without it would keep other workstations
// waiting.
TitleWrite saveTitleEditOnce(const TitleEdit& e, const Date& today) {
    ZTSTARTTRANSACTION();
    auto row = readTitle(e.series, e.number, e.instalment, true);
    if (!row->cLastError.empty()) {
        ZTSQLRBK();
        return TitleWrite::Failed;
    }
    if (row->nRecords == 0) {
        ZTSQLRBK();
        return TitleWrite::Missing;
    }
    // a receipt recorded since the list was read would be lost from the pending value
    const long receipts = receiptCount(e.series, e.number, e.instalment, true);
    if (receipts < 0) {
        ZTSQLRBK();
        return TitleWrite::Failed;
    }
    // Both tests are needed: the status is a stored summary of the receipts, and counting the rows
    // catches a receipt that the summary does not show yet.
    if (static_cast<int>(row->Fld("c047stat_").number()) != 1 || receipts > 0) {
        ZTSQLRBK();
        return TitleWrite::Refused;
    }
    // Starting from a copy of the edit gives both sides the same key; the four editable fields are
    // then replaced by what the database holds, so the comparison shows exactly what this save
    // changes.
    TitleEdit stored = e;
    stored.due = row->Fld("c047venc_").date();
    stored.value = Cents::of(row->Fld("c047valo_")).units();
    stored.discount = Cents::of(row->Fld("c047desc_")).units();
    stored.remark = row->Fld("c047obs_").toString();
    const std::string lines = titleChangeLines(stored, e);
    const std::string where = " WHERE " + titleKeyWhere(e.series, e.number, e.instalment);
    // The entry is added to the history just read under lock, so a contact note saved while the
    // form was open is kept. It has the same form as a contact note: a rule of 54 dashes, the
    // date, then the text.
    if (!lines.empty()) {
        const std::string history = row->Fld("c047hist_").toString() + "\r\n\r\n" + dashes(54) + "\r\nData: " +
                                    today.toDMY() + "\r\n" + lines;
        ZTEXECSQL("UPDATE arq047 SET c047hist_ = " + q(history) + where);
    }
    const std::string value = Cents::fromUnits(e.value).sql();
    // Only a title without receipts gets this far, so nothing has been paid off it and the pending
    // amount starts again at the full new value. The remark is cut to 60 characters, the width
    // that the form pads it to.
    ZTEXECSQL("UPDATE arq047 SET c047venc_ = " + sqlDate(e.due) + ", c047valo_ = " + value + ", c047vpen_ = " + value +
              ", c047obs_ = " + q(utf8::left(e.remark, 60)) + ", c047desc_ = " + Cents::fromUnits(e.discount).sql() +
              where);
    return ZTENDTRANSACTION() ? TitleWrite::Written : TitleWrite::Failed;
}

// One attempt at deleting. Unlike the edit it looks at the receipts alone, not at the status.
// Because the title is locked first, a writer that also begins with the title has to wait, and
// cannot add a receipt between the count and the DELETE.
TitleWrite deleteTitleOnce(const std::string& series, const std::string& number, const std::string& instalment) {
    ZTSTARTTRANSACTION();
    auto row = readTitle(series, number, instalment, true);
    if (!row->cLastError.empty()) {
        ZTSQLRBK();
        return TitleWrite::Failed;
    }
    if (row->nRecords == 0) {
        ZTSQLRBK();
        return TitleWrite::Missing;
    }
    const long receipts = receiptCount(series, number, instalment, true);
    if (receipts < 0) {
        ZTSQLRBK();
        return TitleWrite::Failed;
    }
    if (receipts > 0) {
        ZTSQLRBK();
        return TitleWrite::Refused;
    }
    ZTEXECSQL("DELETE FROM arq047 WHERE " + titleKeyWhere(series, number, instalment));
    return ZTENDTRANSACTION() ? TitleWrite::Written : TitleWrite::Failed;
}

}  // namespace

// Both lock the title, then its receipts, as every writer of the receivables does.
TitleWrite saveTitleEdit(const TitleEdit& e, const Date& today) {
    // The whole attempt sits inside the callback, so a repeat begins with a new transaction and
    // makes every check again on freshly read rows.
    return ztRetryDeadlock([&] { return saveTitleEditOnce(e, today); });
}

TitleWrite deleteTitle(const std::string& series, const std::string& number, const std::string& instalment) {
    return ztRetryDeadlock([&] { return deleteTitleOnce(series, number, instalment); });
}

// ---- detail log and contact history ----

std::optional<std::string> titleLogText(const TitleRow& r) {
    // Builds the log as fixed-width text in three parts: the title, its receipts with totals, and
    // the contacts. Labels and amounts are padded to line up, so a changed label or picture shifts
    // the columns. No value comes back only when a read failed; a title that has gone merely loses
    // its heading.
    const std::string pic = "@E 99,999,999.99";
    const std::string crlf = "\r\n";
    std::string text;
    auto t = readTitle(r.series, r.number, r.instalment, false);
    std::string history;
    // The heading mixes two sources: customer, dates and original value come from the grid row,
    // while invoice total, pending amount, remark and history are read now. The history is set
    // aside because it is printed after the receipts.
    if (t->nRecords > 0) {
        text += "         Cliente: " + r.customer + crlf;
        text += "           Série: " + r.series + "       Número DP: " + r.number + "  Parcela: " + r.instalment + crlf;
        text += " Data de Emissão: " + r.emission.toDMY() + "      Vencimento: " + r.due.toDMY() + crlf;
        text += "  Valor Original: " + centsText(Cents::fromUnits(r.value), pic) + "   Valor Fatura/NF: " +
                centsText(Cents::of(t->Fld("c047fatu_")), pic) + crlf;
        text += "  Valor Pendente: " + centsText(Cents::of(t->Fld("c047vpen_")), pic) + crlf;
        text += "     Observações: " + t->Fld("c047obs_").toString() + crlf;
        history = t->Fld("c047hist_").toString();
    }
    auto b = ZtSqlData::New("SELECT c047pagt_, c047pago_, c047juro_, c047desc_, c047baix_, c047lote_, c047obs_ FROM "
                            "arq047b WHERE " + titleKeyWhere(r.series, r.number, r.instalment));
    if (t->failed() || b->failed()) return std::nullopt;   // no pending amount, no receipts told on a read that failed
    if (b->nRecords > 0) {
        text += crlf + "Registro dos Recebimentos:" + crlf;
        text += "   Data   Valor Recebido         Juros     Descontos Baixa  Lote  Observações" + crlf;
        text += dashes(76) + crlf;
        // The totals are added up as Cents in the same pass that prints the lines, so they match
        // the printed amounts to the last cent.
        Cents paid, interest, discount;
        for (b->GoTop(); !b->Eof(); b->Skip()) {
            const Cents p = Cents::of(b->Fld("c047pago_")), j = Cents::of(b->Fld("c047juro_")),
                        d = Cents::of(b->Fld("c047desc_"));
            paid += p;
            interest += j;
            discount += d;
            text += b->Fld("c047pagt_").date().toDMY() + " " + centsText(p, pic) + " " + centsText(j, pic) + " " +
                    centsText(d, pic) + "   " + b->Fld("c047baix_").toString() + "  " + b->Fld("c047lote_").toString() +
                    " " + utf8::trim(b->Fld("c047obs_").toString()) + crlf;
        }
        text += "  Totais   " + centsText(paid, pic) + " " + centsText(interest, pic) + " " + centsText(discount, pic) + crlf;
    }
    if (!utf8::trim(history).empty()) text += crlf + "Contatos Registrados:" + crlf + dashes(20) + crlf + history;
    return text;
}

// historyWithNote recognises an untouched template by these exact pieces: the 54 dashes, the
// "Data: " line with the same date, and the two labels. Any change of wording here has to be made
// there too, or an empty note would be stored.
std::string contactTemplate(const Date& today) {
    return dashes(54) + "\r\nData: " + today.toDMY() + "\r\nContato: \r\nHistórico: ";
}

// Returns the complete new history, or no value when the user added nothing. The template's pieces
// are removed from a copy that serves only for this decision; what gets stored is the typed text
// with its rule, date and labels. "Contato: " left alone counts as empty, while "Contato: gerente"
// leaves "gerente" and so stores the whole block.
std::optional<std::string> historyWithNote(const std::string& stored, const std::string& typed, const Date& today) {
    // what the user typed, with the template's own words taken out
    std::string note = typed;
    // Only the first occurrence of each piece is removed, the one that the template put there. A
    // second row of dashes typed by the user counts as content.
    for (const std::string& piece : {dashes(54), "Data: " + today.toDMY()}) {
        const auto at = note.find(piece);
        if (at != std::string::npos) note.erase(at, piece.size());
    }
    std::string rest = note;
    // The labels are erased without the blank after them; the test below ignores blanks, tabs and
    // line breaks, so that leftover does no harm.
    for (const char* word : {"Contato:", "Histórico:"}) {
        const auto at = rest.find(word);
        if (at != std::string::npos) rest.erase(at, std::string(word).size());
    }
    auto blank = [](const std::string& s) {
        for (char c : s)
            if (c != ' ' && c != '\r' && c != '\n' && c != '\t') return false;
        return true;
    };
    if (blank(rest)) return std::nullopt;
    // the note keeps its dated rule, as every block of the history has one
    const std::string before = utf8::trim(stored, utf8::kBlanksAndBreaks);
    // Trailing breaks are cut from the old text and one CR LF joins the blocks, so repeated saves
    // do not pile up empty lines. The first note of a title stands alone, without a leading break.
    return before.empty() ? utf8::trim(typed, utf8::kBlanksAndBreaks) : before + "\r\n" + utf8::trim(typed, utf8::kBlanksAndBreaks);
}

// Adds the note to the history as stored at this moment, read under lock, not to the text that the
// window showed; notes saved meanwhile from other workstations therefore survive. A failed read or
// a missing title gives false.
bool appendContactNote(const std::string& series, const std::string& number, const std::string& instalment,
                       const std::string& typed, const Date& today) {
    return ztRetryDeadlock([&] {
        ZTSTARTTRANSACTION();
        auto t = readTitle(series, number, instalment, true);
        if (t->failed() || t->nRecords == 0) {
            ZTSQLRBK();
            return false;
        }
        const auto history = historyWithNote(t->Fld("c047hist_").toString(), typed, today);
        // An empty note is a success with nothing to write, so the window may close; the rollback
        // only gives up the lock.
        if (!history) {
            ZTSQLRBK();
            return true;
        }
        ZTEXECSQL("UPDATE arq047 SET c047hist_ = " + q(*history) + " WHERE " + titleKeyWhere(series, number, instalment));
        return ZTENDTRANSACTION();
    });
}

// ---- the window ----

namespace {

// the screens are laid out in pixels, as the register forms are
namespace place = velq::ui::place;


// The state that the handlers of one open window share. RECLAN01 owns it; self is a weak pointer,
// so that handlers stored in the controls do not keep alive the structure that itself holds those
// controls.
struct TitlesWindow {
    std::weak_ptr<TitlesWindow> self;
    Window w;
    Get from, to, valueFrom, valueTo, expression;
    Combo status, order;
    Browse grid;
    Button danfe, edit, del, log, history, close;
    // While this is set, runQuery lists the invoice in the two fields below and ignores the search
    // options. The search button, a change of status and Enter in the text field clear it; the
    // refresh after an edit or a deletion does not, so the same invoice stays listed.
    bool preset = false;
    std::string presetSeries, presetNumber;
    // runQuery saves the enabled flags from one call of this and restores them with another, so
    // the order has to stay the same between calls.
    std::vector<Button> buttons() const { return {danfe, edit, del, log, history, close}; }
};

// The grid counts its lines from 1, hence the n - 1. With no valid line the result is a default
// TitleRow, whose empty series makes isPlaceholder refuse it.
TitleRow currentRow(const TitlesWindow& t) {
    TitleRow r;
    const auto& rows = GETBROCONTEUDO(t.grid);
    const int n = GETBROATUAL(t.grid);
    if (n < 1 || n > static_cast<int>(rows.size())) return r;
    const Value& row = rows[static_cast<size_t>(n - 1)];
    // The indexes follow titleColumns. Cell 6 holds code and name joined, so the customer here is
    // text for display and not a key to look up.
    const auto& a = row.arr();
    r.status = static_cast<int>(a[0].number());
    r.series = a[1].toString();
    r.number = a[2].toString();
    r.instalment = a[3].toString();
    r.due = a[4].date();
    r.value = Cents::of(a[5]).units();
    r.customer = a[6].toString();
    r.emission = a[7].date();
    r.remark = a[8].toString();
    return r;
}

bool isPlaceholder(const TitleRow& r) {
    // Tells the blank row of an empty grid from a title: number and instalment must be positive
    // numbers and the series must not be blank. "000000123" with "01" and a series passes; cells
    // full of blanks do not.
    auto positive = [](const std::string& s) { return velq::parseNumber(utf8::trim(s)) > 0; };
    return !positive(r.number) || !positive(r.instalment) || utf8::trim(r.series).empty();
}

// The query; fromField: started by leaving the search field with Enter.
void runQuery(TitlesWindow& t, bool fromField) {
    // Gathers the criteria, switches the buttons off, runs the statement and refills the grid. The
    // old rows are cleared only after the new result has been read without error, so a failed
    // search costs the user nothing.
    auto& n = velq::notifier();
    TitleSearch s;
    s.from = GETTEXT(t.from).date();
    s.to = GETTEXT(t.to).date();
    if (t.preset) {
        s.invoice = std::make_pair(t.presetSeries, t.presetNumber);
    } else {
        // The period is checked only for an ordinary search; titleListSql does not use it for a
        // preset invoice.
        if (s.from.empty() || s.to.empty() || s.from > s.to) {
            n.message("Favor informar os campos de data corretamente ! ");
            if (fromField) SGETFOCUS(t.expression);
            return;
        }
        // The list positions, counted from 1, are passed on unchanged, so the choices in
        // layoutSearch and the cases in titleListSql must keep the same order. Status 4, "Todas",
        // has no case there and so no condition; order 1 falls to the default.
        s.status = GETINDEXCOMBO(t.status);
        s.order = GETINDEXCOMBO(t.order);
        s.valueFrom = Cents::of(GETTEXT(t.valueFrom)).units();
        s.valueTo = Cents::of(GETTEXT(t.valueTo)).units();
        s.expression = GETSTRING(t.expression);
        // Only Enter in the text field asks this question, since it is easily pressed by habit;
        // the search button goes ahead without it. An answer other than the first gives up the
        // search before anything has changed.
        if (fromField && utf8::trim(s.expression).empty() && s.valueFrom == 0 && s.valueTo == 0 &&
            n.ask("Busca com todos os campos vazios pode demorar muito, continuar mesmo assim? ", {"Sim", "Não"}) != 1)
            return;
    }
    // The flags are taken before the buttons go off, because only a failed search puts them back.
    // A successful one sets the buttons according to what it found.
    const std::vector<bool> enabled = BUTTONSENABLED(t.buttons());
    DISABLEALLBUTTONS(t.buttons());
    n.waitOpen("Aguarde, pesquisando...");
    auto d = ZtSqlData::New(titleListSql(s));
    if (!d->cLastError.empty()) {
        // the list that could not be read (the server gone, a lock waited for, the wait given up)
        // leaves the window as it was: its rows and buttons
        n.waitClose();
        if (!ztFailureTold()) n.message(" Não foi possível acessar a tabela de duplicatas!");
        RESTOREBUTTONS(t.buttons(), enabled);
        return;
    }
    auto& rows = GETBROCONTEUDO(t.grid);
    rows.clear();
    for (d->GoTop(); !d->Eof(); d->Skip()) rows.push_back(gridRow(titleColumns(), *d));
    const bool found = !rows.empty();
    if (!found) {
        // With nothing found the grid shows one blank row and only the close button comes back on.
        // The search button is not in this set, so another search stays possible.
        rows.push_back(gridBlankRow(titleColumns()));
        ENABLEBUTTON(t.close);
    } else {
        ENABLEALLBUTTONS(t.buttons());
    }
    // The new list may be shorter than the line selected before, so the selection returns to the
    // first line before the grid is redrawn.
    BROSETLINE(t.grid, 1, false);
    BROREFRESHNOW(t.grid);
    // the blank row of an empty search is no record: the status text says nothing was found
    if (!found) BROMESSAGE(t.grid, browseCountMessage(0));
    n.waitClose();
}

// The edit form "Manutenção de Duplicatas" of a title.
struct EditForm {
    // Shared by the layout, the save handler and editForm, which owns it and reads the outcome
    // after the window has run.
    Window w;
    TitleRow row;
    Date emission;
    // In the units of Cents, like the typed amounts; titleEditProblems uses it as the upper limit
    // for the title's value.
    int64_t invoiceTotal = 0;
    std::string customerName;   // beside the customer's code, 55 characters
    Get due, value, discount, remark;
    // Tells the caller to run the list again, so it is also set when the save was refused because
    // the stored title has changed.
    bool saved = false;
};

// Gravar: the typed values checked, then saved.
void saveEdit(EditForm& f) {
    auto& n = velq::notifier();
    const TitleRow& row = f.row;
    // The key comes from the row that the form was opened on, not from the fields on screen, so an
    // edit cannot be directed at another title.
    TitleEdit e{row.series, row.number, row.instalment, GETTEXT(f.due).date(),
                Cents::of(GETTEXT(f.value)).units(), Cents::of(GETTEXT(f.discount)).units(),
                utf8::rtrim(GETSTRING(f.remark))};
    const auto problems = titleEditProblems(e, f.emission, f.invoiceTotal);
    if (!problems.empty()) {
        std::string text;
        for (const auto& p : problems) text += p + "\r\n";
        n.memo(text, "Validação da duplicata");
        return;
    }
    n.waitOpen("Aguarde, gravando os dados...");
    const TitleWrite result = saveTitleEdit(e, oSistema->dDataSys_);
    n.waitClose();
    // Written and Refused close the form, since there is nothing more to do in it. Missing and
    // Failed leave it open with the typed values still in place.
    switch (result) {
        case TitleWrite::Written:
            n.message("Dados gravados!    ");
            f.saved = true;
            ZTCLOSEWINDOW(f.w, true);
            break;
        case TitleWrite::Refused:
            n.message("Não é possível alterar duplicata que já registrou recebimento!");
            ZTCLOSEWINDOW(f.w, true);
            f.saved = true;   // the list shows the title as it is now
            break;
        case TitleWrite::Missing:
            n.message("Duplicata " + row.number + "/" + row.instalment + " não encontrada ! ");
            break;
        case TitleWrite::Failed: ztTellSaveFailed("Não foi possível gravar os dados!"); break;
    }
}

// The form's fields one below the other with the stored title's values, the customer's name beside
// its code; the pixel row below them.
double layoutEditFields(EditForm& f, const ZtSqlData& stored, std::vector<Get>& gets) {
    struct Field {
        const char* label;
        Value value;
        const char* picture;
        double width;
        const char* hint;
    };
    const TitleRow& row = f.row;
    const std::string customer = stored.Fld("c047clie_").toString();
    // The order counts: positions 5, 7, 8 and 9 are picked out at the end as due date, value,
    // discount and remark, and editForm disables 0 to 4 and 6. A row added in between means
    // correcting both places.
    const Field fields[] = {
        {"           Série:", Value(row.series), "@K!", 2, "Número da série da fatura/duplicata."},
        {"          Número:", Value(row.number), "Z@K 999999999", 9, "Número da fatura/duplicata."},
        {"         Parcela:", Value(row.instalment), "Z@K 99", 2, "Número da parcela."},
        {"         Cliente:", Value(customer), "Z@K 999999", 6, "Código do cliente."},
        {" Data de Emissão:", Value(f.emission), "@K 99/99/9999", 10, "Data de emissão da nota fiscal."},
        {"      Vencimento:", stored.Fld("c047venc_"), "@K 99/99/9999", 10, "Data de vencimento da duplicata."},
        {"    Valor Fatura:", Value(stored.Fld("c047fatu_").number()), "@E 9,999,999.99", 12, "Valor da nota fiscal/fatura."},
        {" Valor Duplicata:", Value(stored.Fld("c047valo_").number()), "@E 9,999,999.99", 12, "Valor da duplicata."},
        {"  Valor Desconto:", Value(stored.Fld("c047desc_").number()), "@E 9,999,999.99", 12,
         "Valor do desconto a conceder na duplicata."},
        {"     Observações:", Value(utf8::padRight(stored.Fld("c047obs_").toString(), 60)), "@K!", 45, "Observações."},
    };
    // The rows are 26 pixels apart, so ten of them starting at 10 leave y at 10 + 10 * 26 = 270,
    // which is returned for placing the buttons.
    double y = 10;
    for (const auto& fd : fields) {
        place::wideLabel(f.w, y, 4, fd.label);
        Get g = place::get(f.w, y, 170, fd.width, fd.picture, fd.hint);
        GETTEXT(g, fd.value);
        gets.push_back(g);
        y += 26;
    }
    // The name stands beside the fourth row, the customer's code: 10 + 3 * 26 + 4 = 92 pixels, the
    // last 4 lowering the text to the field's line.
    WTEXTWINDOW(f.w, place::textRow(10 + 3 * 26 + 4), place::textCol(250), Value(f.customerName), 0, "Arial", 12, 0x800000, false);
    f.due = gets[5];
    f.value = gets[7];
    f.discount = gets[8];
    f.remark = gets[9];
    return y;
}

// The edit form of a title still open: true when it saved.
bool editForm(const TitleRow& row) {
    // The status in the grid may be out of date; testing it here only saves opening a form in
    // vain. The binding test is the one under lock in saveTitleEditOnce.
    auto& n = velq::notifier();
    if (row.status != 1) {
        n.message("Não é possível alterar duplicata que já registrou recebimento!");
        return false;
    }
    // a form opened on reads that failed would show what is not stored: it does not open
    auto stored = readTitle(row.series, row.number, row.instalment, false);
    if (stored->failed()) return false;
    if (stored->nRecords == 0) {
        n.message("Duplicata " + row.number + "/" + row.instalment + " não encontrada ! ");
        return false;
    }
    const auto name = PSQ("arq040", "c040codi_", Value(stored->Fld("c047clie_").toString()), "c040nome_", Value(""), true,
                          oSistema->cFilial_);
    if (!name) return false;
    // fp keeps the form alive until this function returns, while the save button holds only a weak
    // pointer to it. The last line can therefore still read saved after the window has closed.
    auto fp = std::make_shared<EditForm>();
    EditForm& f = *fp;
    f.row = row;
    f.customerName = utf8::left(name->toString(), 55);
    f.emission = stored->Fld("c047emis_").date();
    f.invoiceTotal = Cents::of(stored->Fld("c047fatu_")).units();
    f.w = WINDOWNEW(0, 0, 14, 61, "Manutenção de Duplicatas");
    std::vector<Get> gets;
    const double y = layoutEditFields(f, *stored, gets);
    WBUTTONWINDOW(f.w, place::buttonRow(y + 6), place::buttonCol(300), "Gravar",
                  whileOpen(std::weak_ptr<EditForm>(fp), saveEdit), "Gravar as informações digitadas.", 0, false, "ok16");
    WBUTTONWINDOW(f.w, place::buttonRow(y + 6), place::buttonCol(400), "Fechar", closing(f.w),
                  "Retornar a janela anterior.", 0, false, "close16");
    // The key, the customer, the emission date and the invoice value are shown but cannot be typed
    // in, and the cursor starts on the due date, the first field open to change.
    ZTWINDOWSTART(f.w, [gets] {
        for (size_t i : {0u, 1u, 2u, 3u, 4u, 6u}) DISABLEGET(gets[i]);
        SGETFOCUS(gets[5]);
    });
    SHOW(f.w);
    ACTIVE(f.w);
    return f.saved;
}

// A note as typed, its line breaks as the history stores them (CR LF): the memo field hands
// back bare line feeds.
std::string withCrLf(const std::string& text) {
    // Copies the text character by character. An existing CR LF stays one break, and a lone CR or
    // LF becomes CR LF, so "a\nb\r\nc" ends with two equal breaks and a second pass would change
    // nothing.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            // Steps over the LF that belongs to this CR; otherwise the pair would be written as
            // two line breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The multi-line field at pixel y, x of the size given.
Edit memoAt(const Window& w, double y, double x, double width, double height, bool readOnly) {
    // Only the corner is converted by the place functions; the size is divided directly. A field
    // of 666 by 176 pixels comes to 176 / 16 = 11 units high and 666 / 8 = 83.25 wide.
    const double top = place::editRow(y), left = place::editCol(x);
    // the field's size is in units of 16 (height) and 8 (width) pixels; the lines wrap at its width
    return WEDITTEXT(w, top, left, top + height / 16, left + width / 8, readOnly, 0, std::nullopt, false, true);
}

// Earlier contacts are shown read-only and the new one has a field of its own, because notes are
// only ever added here. The upper text is just a view: appendContactNote reads the stored history
// again when saving.
void historyWindow(const TitleRow& row) {
    auto& n = velq::notifier();
    auto t = readTitle(row.series, row.number, row.instalment, false);
    if (t->nRecords == 0) {
        n.message("Não foi possível localizar a duplicata ! ");
        return;
    }
    Window w = WINDOWNEW(0, 0, 26, 70, "Histórico de Contatos Realizados");
    // each field inside its own frame: the earlier contacts only to be read, the new one typed below
    place::box(w, 4, 10, 214, 700, "Registro de Contato(s) Anterior(es):");
    Edit old = memoAt(w, 28, 22, 666, 176, true);
    TEXTEDIT(old, utf8::trim(t->Fld("c047hist_").toString(), utf8::kBlanksAndBreaks));
    place::box(w, 222, 10, 432, 700, "Informe Abaixo o Registro de Contato Atual:");
    Edit fresh = memoAt(w, 246, 22, 666, 176, false);
    // Taken once and used both for the template and for saving. historyWithNote looks for the
    // template's line by this date; if the system date changed in between, the old line would not
    // be found and an empty note would count as typed.
    const Date today = oSistema->dDataSys_;
    TEXTEDIT(fresh, contactTemplate(today));
    // The handler belongs to a button of this same window, so it captures the window weakly: a
    // strong pointer would make the window hold itself and never be released.
    WBUTTONWINDOW(
        w, place::buttonRow(448), place::buttonCol(500), "Gravar",
        [ww = std::weak_ptr<ZtWindow>(w), fresh, row, today] {
            // an empty note (the template alone, blanks, line breaks) writes nothing
            if (!appendContactNote(row.series, row.number, row.instalment, withCrLf(TEXTEDIT(fresh)), today)) {
                // the note stays in the window, for another try
                velq::notifier().message("Não foi possível gravar os dados!");
                return;
            }
            if (auto w = ww.lock()) ZTCLOSEWINDOW(w, true);
        },
        "Gravar as informações digitadas.", 0, false, "ok16");
    WBUTTONWINDOW(w, place::buttonRow(448), place::buttonCol(600), "Descartar", closing(w),
                  "Fechar a janela sem gravar as informações do registro de contato.", 0, false, "close16");
    ZTWINDOWSTART(w, [old, fresh] {
        // the earlier contacts never take the keyboard: the mouse may still scroll and copy them
        if (old->control) old->control->setFocusPolicy(Qt::NoFocus);
        // typing goes on after "Histórico: " (the field puts its caret back where it was left)
        if (auto* f = fresh->control.data()) {
            f->moveCursor(QTextCursor::End);
            f->nPos = f->textCursor().position();
        }
        ZTEDITFOCUS(fresh);
    });
    SHOW(w);
    ACTIVE(w);
}

// ---- the titles window's handlers ----

void searchButton(TitlesWindow& t) {
    // Pressing the button asks for the options on screen, so a preset invoice no longer applies.
    t.preset = false;
    runQuery(t, false);
}

void danfeButton(TitlesWindow& t) {
    const TitleRow r = currentRow(t);
    if (utf8::trim(r.series).empty() || utf8::trim(r.number).empty())
        velq::notifier().message("É necessário selecionar um documento para ser visualizada!");
    else
        velq::notifier().message("A ser implementado em breve!");
}

void editButton(TitlesWindow& t) {
    const TitleRow r = currentRow(t);
    if (isPlaceholder(r)) return;
    // The list is read again only when the form reports a change, either its own or one found
    // while saving; closing the form without saving leaves the grid alone.
    if (editForm(r)) runQuery(t, false);
}

void deleteButton(TitlesWindow& t) {
    const TitleRow r = currentRow(t);
    if (isPlaceholder(r)) return;
    auto& n = velq::notifier();
    // Looking for receipts before the question spares the user a confirmation that could not be
    // carried out. A receipt may still arrive while the question is open, so deleteTitle can
    // answer Refused all the same.
    const ZtFound receipts = titleHasReceipts(r.series, r.number, r.instalment);
    if (receipts == ZtFound::unread) return;
    if (receipts == ZtFound::yes) {
        n.message("Para excluir a duplicata você deve primeiro cancelar a baixa!");
        return;
    }
    // The preselected answer is the second, "Não", so pressing Enter by reflex does not delete.
    if (n.askDefault("Deseja mesmo excluir a duplicata Nº " + r.number + "/" + r.instalment + " ?", {"Sim", "Não"}, 2,
                     "Confirmação de Exclusão") != 1)
        return;
    switch (deleteTitle(r.series, r.number, r.instalment)) {
        case TitleWrite::Written: n.message("Duplicata excluida com sucesso!"); break;
        case TitleWrite::Refused: n.message("Para excluir a duplicata você deve primeiro cancelar a baixa!"); break;
        default: ztTellSaveFailed("Não foi possível excluir a duplicata !"); break;
    }
    // The list is read again whatever the outcome: after a refusal or a title already gone, the
    // grid was out of date as well.
    runQuery(t, false);
}

void logButton(TitlesWindow& t) {
    const TitleRow r = currentRow(t);
    if (isPlaceholder(r)) return;
    // No window opens when the text could not be built, so a partial log is never taken for the
    // full one.
    if (const auto text = titleLogText(r)) velq::notifier().memo(*text, "Detalhes do Registro");
}

void historyButton(TitlesWindow& t) {
    const TitleRow r = currentRow(t);
    if (isPlaceholder(r)) return;
    historyWindow(r);
}

// The partly received titles have no payment date to order by.
bool orderChanged(TitlesWindow& t) {
    // Status 2 is "Recebidas Parcialmente" and order 3 "Data de Pagamento". The combination is not
    // left standing: the order goes back to the first choice.
    if (GETINDEXCOMBO(t.status) == 2 && GETINDEXCOMBO(t.order) == 3) {
        velq::notifier().message("Selecione uma opção válida!");
        COMBOSET(t.order, 1);
    }
    return true;
}

bool statusChanged(TitlesWindow& t) {
    // Run first, so that the search below does not start with the combination it rules out. Unlike
    // a new order, which waits for the next search, a new status searches at once.
    orderChanged(t);
    const auto& rows = GETBROCONTEUDO(t.grid);
    if (!rows.empty()) {
        // The statuses assigned to titles start at 1, so nil or 0 in the first cell marks the
        // blank row.
        const bool empty = rows[0].arr()[0].isNil() || rows[0].arr()[0].number() == 0;
        if (empty) {
            DISABLEBUTTON(t.del);
            DISABLEBUTTON(t.edit);
        } else {
            ENABLEBUTTON(t.del);
            ENABLEBUTTON(t.edit);
        }
    }
    t.preset = false;
    runQuery(t, false);
    return true;
}

// Enter on the expression searches.
bool expressionLeft(TitlesWindow& t) {
    // Leaving the field by another key or by mouse does not search. Passing true makes runQuery
    // ask before a search with empty fields and return the cursor here when the dates are wrong.
    if (GETKEY(t.expression) == 13) {
        t.preset = false;
        runQuery(t, true);
    }
    return true;
}

// The lists and the expression field that search as they are changed or left.
void wireHandlers(TitlesWindow& t) {
    // These callbacks reach the grid and the buttons, so they are attached after the whole layout
    // exists.
    COMBOACTION(t.order, whileOpen(t.self, orderChanged));
    COMBOACTION(t.status, whileOpen(t.self, statusChanged));
    GETACTION(t.expression, whileOpen(t.self, expressionLeft));
}

// ---- the titles window's layout, in the order of creation (and so of Tab) ----

// The window and the frame of the search options: period, status, values, order and expression.
void layoutSearch(TitlesWindow& t, const Date& today) {
    // Creates the window that the other layout functions add to, so it has to run before them.
    t.w = WINDOWNEW(0, 0, 30, 70, "Duplicatas a Receber");
    ZTNOTHINGTOKEEP(t.w);   // a search and a list
    const Window& w = t.w;
    WBOXWINDOW(w, 1.2, 0.6, 7.1, 73, std::string("Opções de consulta:"));
    layoutPeriod(w, today, t.from, t.to);
    place::wideLabel(w, 28, 445, "Status:");
    t.status = place::combo(w, 28, 505, {"Não Recebidas", "Recebidas Parcialmente", "Recebidas", "Todas"},
                            "Selecione a opção de status desejada para pesquisar.", 0, 22);
    layoutValueRange(w, t.valueFrom, t.valueTo);
    place::wideLabel(w, 56, 472, "Ordem:");
    t.order = place::combo(w, 56, 508,
                           {"Nº Fatura/Duplicata", "Data de Vencimento", "Data de Pagamento", "Valor", "Cliente"},
                           "Selecione a opção desejada para ordenar a grade.", 0, 22);
    t.expression = layoutExpression(w);
    place::search(w, 84, 620, whileOpen(t.self, searchButton), "Clique aqui para fazer a consulta.");
}

// The titles grid with its status legend, starting with the blank row.
void layoutGrid(TitlesWindow& t) {
    t.grid = BROWSECLASSNEW(136, 8, 390, 690, "Movimente-se com as SETAS e tecle ENTER para selecionar.", true);
    BROCOLUMN(t.grid, gridTitles(titleColumns()));
    BROSETSIZEHEADERS(t.grid, gridWidths(titleColumns()));
    BROEDIT(t.grid, gridBlankRow(titleColumns()));
    GETBROCONTEUDO(t.grid).clear();
    BRONOEDIT(t.grid);
    BRONOCELLSTYLE(t.grid);
    // The three entries stand in the order of the status values, 1 to 3, with the same words as
    // the status list in layoutSearch.
    BROLEGEND(t.grid, std::vector<LegendRow>{{3, "Não Recebidas"}, {7, "Recebidas Parcialmente"}, {4, "Recebidas"}});
    WBROWSECLASS(t.w, t.grid);
}

// The buttons below the grid.
void layoutButtons(TitlesWindow& t) {
    const Window& w = t.w;
    // One pixel row for all six buttons, which are spaced 110 pixels apart from 10 to 560.
    const double by = 540;
    t.danfe = WBUTTONWINDOW(w, place::buttonRow(by), place::buttonCol(10), "Danfe", whileOpen(t.self, danfeButton),
                            "Imprimir o DANFE correspondente a origem do documento selecionado.", 0, false, "print16");
    t.edit = WBUTTONWINDOW(w, place::buttonRow(by), place::buttonCol(120), "Alterar", whileOpen(t.self, editButton),
                           "Alterar as informações da duplicata selecionada.", 0, false, "edit16");
    t.del = WBUTTONWINDOW(w, place::buttonRow(by), place::buttonCol(230), "Excluir", whileOpen(t.self, deleteButton),
                          "Excluir duplicata selecionada.", 0, false, "del16");
    t.log = WBUTTONWINDOW(w, place::buttonRow(by), place::buttonCol(340), "Ver Log", whileOpen(t.self, logButton),
                          "Visualizar detalhamento das informações da duplicata selecionada.", 0, false, "info16");
    t.history = WBUTTONWINDOW(w, place::buttonRow(by), place::buttonCol(450), "Histórico",
                              whileOpen(t.self, historyButton),
                              "Abrir tela para consulta e manutenção do histórico de contatos e ou observações.", 0,
                              false, "memo16");
    t.close = WBUTTONWINDOW(w, place::buttonRow(by), place::buttonCol(560), "Fechar", closing(w), "Fechar a janela.", 0,
                            false, "close16");
}

// ---- the titles window's start ----

// As the window opens: the preset opening lists the invoice's titles at once; the plain one waits
// for a search with the buttons of a selected title off.
void startWindow(TitlesWindow& t) {
    // The number put into the text field is for the eye only: the preset search takes it from
    // presetNumber. The three buttons go off after runQuery, not before, because a search that
    // finds titles switches every button on.
    if (t.preset) {
        GETTEXT(t.expression, Value(utf8::padRight(t.presetNumber, 40)));
        GETREFRESH(t.expression);
        runQuery(t, false);
        DISABLEBUTTON(t.del);
        DISABLEBUTTON(t.log);
        DISABLEBUTTON(t.history);
    } else {
        DISABLEBUTTON(t.danfe);
        DISABLEBUTTON(t.del);
        DISABLEBUTTON(t.edit);
        DISABLEBUTTON(t.log);
        DISABLEBUTTON(t.history);
    }
    SGETFOCUS(t.from);
}

}  // namespace

// Series and number are both needed for the preset opening; with one of them blank the window
// opens for an ordinary search. The shared pointer held here keeps the state alive while the
// window runs, since the handlers have only weak ones.
void RECLAN01(const std::string& series, const std::string& number) {
    auto tp = std::make_shared<TitlesWindow>();
    TitlesWindow& t = *tp;
    t.self = tp;
    t.preset = !utf8::trim(series).empty() && !utf8::trim(number).empty();
    t.presetSeries = series;
    t.presetNumber = number;
    // The system date proposes the search period; when it is empty, the computer's date takes its
    // place.
    const Date today = oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_;
    layoutSearch(t, today);
    layoutGrid(t);
    layoutButtons(t);
    wireHandlers(t);
    // The start handler has to be in place before the window is shown, as it sets the first state
    // of the buttons and runs the preset search.
    ZTWINDOWSTART(t.w, whileOpen(t.self, startWindow));
    SHOW(t.w);
    ACTIVE(t.w);
}

void installReceivables() {
    // Lets other screens open the titles of an invoice through the step table without depending on
    // this window; the menu opens it without arguments, and so for an ordinary search.
    appSteps().receivables = [](const std::string& series, const std::string& number) { RECLAN01(series, number); };
    // The keys are the names under which the menu looks up a screen. Two of them share RECLAN03
    // and differ only in the number passed to it. Assigning a key again replaces its entry, so a
    // second call does no harm.
    auto& screens = menuScreens();
    screens["RECLAN01"] = [] { RECLAN01(); };
    screens["RECLAN02"] = [] { RECLAN02(); };
    screens["RECLAN03:1"] = [] { RECLAN03(1); };
    screens["RECLAN03:2"] = [] { RECLAN03(2); };
    screens["RECREL11"] = [] { RECREL11(); };
}
