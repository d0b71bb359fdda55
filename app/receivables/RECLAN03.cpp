/*
 * Lists the receipt batches of the branch between two payment dates and, by the mode the window is
 * opened in, prints the chosen batch or cancels it whole. A cancellation is one transaction that
 * locks the titles, locks and copies the batch's receipts, then deletes them one by one, running
 * the status rule on the title after each. The copies travel back in the CancelOutcome, because
 * the exclusion record is printed after the receipts are gone from the table. The grid, its rows
 * and the list query share one column definition.
 */
#include "app/receivables/RECLAN03.h"

#include <cstdlib>
#include <memory>

#include "app/registers/GRIDCOLUMN.h"
#include "app/receivables/RECLAN02.h"
#include "app/registers/REGISTERLIST.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse.h"
#include "ui/browse_window.h"
#include "ui/panel.h"
#include "ui/window.h"

using velq::Cents;
using velq::Date;
using velq::Value;
using velq::sql::q;
namespace utf8 = velq::utf8;

namespace {

// One attempt at the cancellation. The caller tells the endings apart by three flags: unread when
// a query failed, found still unset when the batch has no receipt, and found without ok when the
// transaction did not commit. In that last case rows is filled although nothing was cancelled, so
// ok must be tested before rows is used.
CancelOutcome cancelOnce(const std::string& batch) {
    CancelOutcome out;
    const std::string branch = q(oSistema->cFilial_);
    const std::string inBatch = " WHERE c047fili_ = " + branch + " AND c047lote_ = " + q(batch);
    ZTSTARTTRANSACTION();
    // Each failed read leaves through here, so that the transaction is ended and its locks are
    // released before the outcome goes back.
    auto unread = [&] {
        ZTSQLRBK();
        out.unread = true;
        return out;
    };
    // Every writer of the receivables locks the titles first, in key order, then their receipts: a
    // batch being recorded at another workstation waits here, or this waits for it, and neither
    // holds what the other needs. The batch's titles are read (without a lock, through the batch's
    // index), then locked by their keys; then the batch's receipts themselves.
    auto keys = ZtSqlData::New("SELECT DISTINCT c047seri_, c047nume_, c047parc_ FROM arq047b" + inBatch +
                               " ORDER BY c047seri_, c047nume_, c047parc_");
    if (keys->failed()) return unread();
    // Builds a list of key tuples for the row comparison below: two instalments of one invoice
    // give "(s, n, p1), (s, n, p2)".
    std::string in;
    for (keys->GoTop(); !keys->Eof(); keys->Skip())
        in += std::string(in.empty() ? "" : ", ") + "(" + q(keys->Fld("c047seri_").toString()) + ", " +
              q(keys->Fld("c047nume_").toString()) + ", " + q(keys->Fld("c047parc_").toString()) + ")";
    // An unknown batch has no keys, and "IN ()" is a syntax error in MySQL; skipping the lock lets
    // the next query find no receipt and report the batch as not found.
    if (!in.empty()) {
        auto titles = ZtSqlData::New("SELECT c047seri_ FROM arq047 WHERE c047fili_ = " + branch +
                                     " AND (c047seri_, c047nume_, c047parc_) IN (" + in +
                                     ") ORDER BY c047seri_, c047nume_, c047parc_ FOR UPDATE");
        if (titles->failed()) return unread();
    }
    // These rows, read under lock, decide what is deleted and what is printed; the earlier key
    // list served only to lock the titles.
    auto d = ZtSqlData::New("SELECT c047seri_, c047nume_, c047parc_, c047baix_, c047clie_, c047pagt_, c047juro_, c047desc_, "
                            "c047pago_ FROM arq047b" + inBatch + " ORDER BY c047seri_, c047nume_, c047parc_, c047baix_ FOR UPDATE");
    if (d->failed()) return unread();
    if (d->nRecords == 0) {
        ZTSQLRBK();
        return out;
    }
    // the customers' names for the exclusion record, read without a lock
    auto names = ZtSqlData::New("SELECT DISTINCT c040codi_, c040nome_ FROM arq040 INNER JOIN arq047b ON c047fili_ = c040fili_ "
                                "AND c047clie_ = c040codi_" + inBatch);
    if (names->failed()) return unread();
    out.found = true;
    for (d->GoTop(); !d->Eof(); d->Skip()) {
        CancelledReceipt c;
        c.series = d->Fld("c047seri_").toString();
        c.number = d->Fld("c047nume_").toString();
        c.instalment = d->Fld("c047parc_").toString();
        c.receipt = d->Fld("c047baix_").toString();
        c.customer = d->Fld("c047clie_").toString();
        // A customer missing from arq040 leaves the name empty and does not stop the cancellation.
        if (names->Locate({"c040codi_"}, {Value(c.customer)})) c.name = names->Fld("c040nome_").toString();
        c.paid = d->Fld("c047pagt_").date();
        c.interest = Cents::of(d->Fld("c047juro_")).units();
        c.discount = Cents::of(d->Fld("c047desc_")).units();
        c.received = Cents::of(d->Fld("c047pago_")).units();
        out.rows.push_back(c);
    }
    // The receipt goes first, so that the status rule sees the title without it. The receipt
    // number in the WHERE spares the title's receipts from other batches. A title with two
    // receipts here passes through twice, and the second pass settles its status. A failure breaks
    // out instead of returning, so that ZTENDTRANSACTION still runs and gives the result.
    for (const auto& c : out.rows) {
        if (!ZTEXECSQL("DELETE FROM arq047b WHERE " + titleKeyWhere(c.series, c.number, c.instalment) +
                       " AND c047baix_ = " + q(c.receipt)))
            break;
        if (!ZTATUALIZASTATUSDUPLICATA(c.series, c.number, c.instalment)) break;
    }
    out.ok = ZTENDTRANSACTION();
    if (!out.ok && ztCommitAnswerLost()) {
        // the answer to the COMMIT was lost: the batch is cancelled when none of its receipts is left
        auto left = ZtSqlData::New("SELECT COUNT(*) AS n FROM arq047b WHERE c047fili_ = " + branch +
                                   " AND c047lote_ = " + q(batch));
        // COUNT gives one row even when nothing matches, so 0 proves that the deletes were
        // committed, while a batch of three still counting 3 was not cancelled. A failed read
        // proves nothing and leaves ok false.
        out.ok = left->cLastError.empty() && left->nRecords == 1 && left->Fld("n").number() == 0;
    }
    return out;
}

}  // namespace

// Each run of cancelOnce starts from a fresh outcome, so a repeat after a deadlock does not list
// the receipts twice.
CancelOutcome cancelReceiptBatch(const std::string& batch) {
    return ztRetryDeadlock([&] { return cancelOnce(batch); });
}

// Works only from the rows it is given and reads no table. The sums are kept in Cents, free of
// floating-point rounding: receipts of 100.00 and 50.50 total 150.50.
ReportText exclusionRecordText(const std::string& batch, const std::vector<CancelledReceipt>& rows) {
    const std::string pic = "@E 99,999,999.99";
    ReportText r;
    r.title = "Registro de exclusão de lote de recebimentos.";
    r.headers = {{"Exclusão de lote de recebimentos Nº: " + batch + ".", false}, {" ", false}};
    r.lines.push_back({"Número/Parc  Baixa Pagamento  Cliente                                        Juro      Desconto  "
                       "Valor Recebido",
                       true});
    Cents interest, discount, received;
    for (const auto& c : rows) {
        const Cents j = Cents::fromUnits(c.interest), ds = Cents::fromUnits(c.discount), p = Cents::fromUnits(c.received);
        interest += j;
        discount += ds;
        received += p;
        // The name is padded and then cut to 30 characters, so short and long names alike keep the
        // amounts in their columns.
        r.lines.push_back({c.number + "/" + c.instalment + "   " + c.receipt + "  " + c.paid.toDMY() + " " + c.customer +
                               "-" + utf8::left(utf8::padRight(c.name, 30), 30) + " " + centsText(j, pic) + " " +
                               centsText(ds, pic) + " " + centsText(p, pic),
                           true});
    }
    // The 40 spaces, the 6 letters and the 22 spaces put 68 characters before the first sum; a
    // change of width in the lines above has to be matched here.
    r.lines.push_back({std::string(40, ' ') + "TOTAIS" + std::string(22, ' ') + centsText(interest, pic) + " " +
                           centsText(discount, pic) + " " + centsText(received, pic),
                       true});
    return r;
}

namespace {

// The grid's columns: the batch and its payment date.
const GridColumns& batchColumns() {
    // Built on the first call and then shared. The batch number must stay first, since
    // currentBatch reads cell 0, and its blank default is what marks a row as holding no batch.
    static const GridColumns columns = {
        {"Número", 120, {"c047lote_"}, Value(std::string(6, ' '))},
        {"Data", 120, {"c047pagt_"}, Value(Date()), storedCell, "", 3},
    };
    return columns;
}

}  // namespace

// DISTINCT folds the receipts into one row for each batch and payment date. The CAST turns a blank
// or "000000" batch into 0, which leaves out receipts that carry no batch number. Both dates are
// included, and a start after the end finds nothing.
std::string batchListSql(const Date& from, const Date& to) {
    return "SELECT DISTINCT " + gridSelectList(batchColumns()) + " FROM arq047b WHERE c047fili_ = " +
           q(oSistema->cFilial_) +
           " AND CAST(c047lote_ AS UNSIGNED) > 0 AND c047pagt_ BETWEEN " + sqlDate(from) + " AND " + sqlDate(to) +
           " ORDER BY c047pagt_, c047lote_";
}

namespace {

// the screens are laid out in pixels, as the register forms are
namespace place = velq::ui::place;

// Gathers the window and its controls so that the callbacks reach them through one weak pointer.
struct BatchWindow {
    Window w;
    Get from, to;
    Browse grid;
};

std::string currentBatch(const BatchWindow& b) {
    const auto& rows = GETBROCONTEUDO(b.grid);
    const int n = GETBROATUAL(b.grid);
    if (n < 1 || n > static_cast<int>(rows.size())) return {};
    return utf8::trim(rows[static_cast<size_t>(n - 1)].arr()[0].toString());
}

void search(BatchWindow& b) {
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, pesquisando...");
    auto d = ZtSqlData::New(batchListSql(GETTEXT(b.from).date(), GETTEXT(b.to).date()));
    if (d->failed()) {   // the list stays as it was: the SQL layer said why
        n.waitClose();
        return;
    }
    auto& rows = GETBROCONTEUDO(b.grid);
    rows.clear();
    for (d->GoTop(); !d->Eof(); d->Skip()) rows.push_back(gridRow(batchColumns(), *d));
    // Taken before the blank row is added, after which rows is no longer empty.
    const bool found = !rows.empty();
    if (!found) {
        n.waitClose();
        n.message("Não há registro de lote de recebimento no período informado!");
        rows.push_back(gridBlankRow(batchColumns()));
    } else {
        n.waitClose();
    }
    // The former position may lie beyond the end of a shorter new list.
    BROSETLINE(b.grid, 1, false);
    BROREFRESHNOW(b.grid);
    // the blank row of an empty search is no record: the status text says nothing was found
    if (!found) BROMESSAGE(b.grid, browseCountMessage(0));
}

// Asks, cancels, prints the exclusion record and searches again, so that the list no longer shows
// the cancelled batch.
void cancel(BatchWindow& b) {
    auto& n = velq::notifier();
    const std::string batch = currentBatch(b);
    if (batch.empty()) {
        n.message("É necessário selecionar um lote válido !");
        return;
    }
    // The default is answer 2, "Não"; anything but 1 leaves the batch untouched.
    if (n.askDefault("Confirma o cancelamento das baixas das duplicatas contidas\r\n no lote " + batch +
                         " ?\r\nEsta ação não poderá ser desfeita.",
                     {"Sim", "Não"}, 2) != 1)
        return;
    n.waitOpen("Aguarde...");
    const CancelOutcome out = cancelReceiptBatch(batch);
    n.waitClose();
    if (out.unread) return;   // not read is not "not found": the SQL layer said why
    if (!out.found) {
        n.message("O lote de baixa " + batch + " informado não foi encontrado !");
        return;
    }
    if (!out.ok) {   // rolled back: the SQL layer has told why, or it is told here
        ztTellSaveFailed("O lote " + batch + " não foi cancelado; nada foi alterado.");
        return;
    }
    n.message("Processo de exclusão de lote completado ! ");
    printReportText(exclusionRecordText(batch, out.rows));
    search(b);
}

}  // namespace

// Mode 2 offers printing; any other value offers cancelling.
void RECLAN03(int mode) {
    auto b = std::make_shared<BatchWindow>();
    // The callbacks are kept by the window, which b itself holds; a strong pointer in them would
    // close a cycle and neither would be freed. Only this function owns b, so the callbacks do
    // nothing once it has returned.
    std::weak_ptr<BatchWindow> wb = b;
    // Both dates start at the system date, or at the machine's when none is set, so an unchanged
    // search covers that single day.
    const Date today = oSistema->dDataSys_.empty() ? Date::today() : oSistema->dDataSys_;
    Window w = WINDOWNEW(0, 0, 16, 40, "Lotes de Duplicatas Recebidas");
    ZTNOTHINGTOKEEP(w);   // a search and a list of batches
    b->w = w;
    place::label(w, 10, 16, "Data Inicial:");
    b->from = place::get(w, 10, 140, 10, "@K 99/99/9999", "Informe a data inicial do periodo desejado para consulta.");
    GETTEXT(b->from, Value(today));
    place::label(w, 40, 16, "    Data Final:");
    b->to = place::get(w, 40, 140, 10, "@K 99/99/9999", "Informe a data final do periodo desejado para consulta.");
    GETTEXT(b->to, Value(today));
    // Enter on Data Final searches, as the button does
    ZTSEARCHBUTTON(place::search(
        w, 40, 240,
        [wb] {
            if (auto b = wb.lock()) search(*b);
        },
        "Clique aqui para fazer a consulta."));
    b->grid = BROWSECLASSNEW(76, 8, 180, 372, "Movimente-se com as SETAS e tecle ENTER para selecionar.", true);
    BROCOLUMN(b->grid, gridTitles(batchColumns()));
    BROSETSIZEHEADERS(b->grid, gridWidths(batchColumns()));
    // Before the first search the grid holds this blank row, so "Cancelar" asks for a valid batch
    // instead of acting.
    BROEDIT(b->grid, gridBlankRow(batchColumns()));
    BRONOEDIT(b->grid);
    WBROWSECLASS(w, b->grid);
    if (mode == 2)
        WBUTTONWINDOW(
            w, place::buttonRow(270), place::buttonCol(160), "Imprimir",
            [wb] {
                if (auto b = wb.lock()) ZTPRINTLOTEBAIXACONTASRECEBIDAS(currentBatch(*b));
            },
            "Imprimir o lote de duplicatas recebidas.", 0, false, "print16");
    else
        WBUTTONWINDOW(
            w, place::buttonRow(270), place::buttonCol(160), "Cancelar",
            [wb] {
                if (auto b = wb.lock()) cancel(*b);
            },
            "Cancelar a baixa das duplicatas do lote selecionado.", 0, false, "del16");
    WBUTTONWINDOW(w, place::buttonRow(270), place::buttonCol(270), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Fechar a janela.", 0, false, "close16");
    ZTWINDOWSTART(w, [wb] {
        if (auto b = wb.lock()) SGETFOCUS(b->from);
    });
    SHOW(w);
    ACTIVE(w);
}
