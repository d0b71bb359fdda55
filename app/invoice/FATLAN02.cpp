// The invoice screens: the list window "Notas Fiscais" and the five-page form "Nota Fiscal" with
// its item grid. The rules, checks and writers they call are in FATLAN02SAVE.cpp.
#include "app/registers/REGISTERLIST.h"
#include "app/invoice/FATLAN02.h"
#include "app/invoice/FATLAN02CODE.h"
#include "app/invoice/FATLAN02FIELDS.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTime>
#include <memory>

#include "app/registers/FATARQ04.h"
#include "app/utilities/NFEBRANCH.h"
#include "app/registers/PICKERS.h"
#include "app/registers/REGISTER.h"
#include "app/utilities/STEPS.h"
#include "app/utilities/TOOLS.h"
#include "data/sistema.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "ui/browse_control.h"
#include "ui/browse_window.h"
#include "ui/combo.h"
#include "ui/grid_keys.h"
#include "ui/radio.h"
#include "ui/window.h"

using velq::Date;
using velq::Value;
namespace utf8 = velq::utf8;
namespace gk = velq::gridkey;

namespace {

using velq::sql::q;
using velq::utf8::trim;
std::string nowTime() { return QTime::currentTime().toString("HH:mm:ss").toStdString(); }

// The wait cursor for as long as it lives.
struct WaitCursor {
    WaitCursor() {
        if (qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qApp) QApplication::restoreOverrideCursor();
    }
};

// the screens are laid out in pixels, as the register forms are
using namespace velq::ui::place;
namespace place = velq::ui::place;

void say(const Say& s, const std::string& text) {
    TEXT(s, Value(text));
    TEXTREFRESH(s);
}

void setGet(const Get& g, const Value& v) {
    GETTEXT(g, v);
    GETREFRESH(g);
}

// A register opened in select mode through registerEntries(): the chosen code, empty when the
// register is not part of the build.
std::string openRegister(const std::string& name) {
    auto it = registerEntries().find(name);
    return it != registerEntries().end() && it->second ? it->second(true) : std::string();
}

// ---- the form ----

// The item grid's key that the form handles before the grid: the action says whether it took the key.
class ItemKeys : public QObject {
public:
    ItemKeys(QObject* parent, std::function<bool(int)> action) : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return QObject::eventFilter(watched, e);
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) return false;
        return k->key() == Qt::Key_End && action_(k->key());
    }

private:
    std::function<bool(int)> action_;
};

}  // namespace

struct NotaForm {
    std::weak_ptr<NotaForm> self;   // what the window's callbacks hold
    Window w;
    DbfRecord handle;
    bool found = false;
    int status = 0;                 // the stored status, 0 for a new invoice
    bool authorised = false;        // authorised: read-only, may be cloned
    bool sent = false;              // sent and waiting for the answer: read-only
    bool readOnly = false;
    bool simples = false;
    std::string customerState;
    InvoiceDraft loaded;
    Get serie, numero;
    Combo flag, fina, indp, form;
    Get clie, cfop, emis, said, hora, cond;
    Say clieName, cfopName, condName, tranName;
    Edit obsit, memo;
    Combo tprefe, morefe;
    Get nfrefe, ufrefe, amrefe, cnrefe, ierefe, serefe, nurefe, cprefe, orrefe, corefe;
    Get tran, volq, plac, rntc, vole, marc, pesb, pesl, ufemb, lemb;
    Combo fret;
    Say line, column;
    Get totp, vipi, vfre, vseg, vout, vdes, totn, bicm, vicm, vpis, vcof, bisu, visu, bides, pides, pfcp, vidif, vfcpt;
    Browse grid;
    Button save, clone, close;
    SButton addItem, delItem, pickItem;
    bool saved = false;
    bool cloned = false;
};

// ---- the form's plain fields ----

const std::vector<InvoiceField>& invoiceFields() {
    using F = NotaForm;
    using D = InvoiceDraft;
    const char* const code = "Z@K 999999";
    const char* const date = "@K 99/99/9999";
    static const std::vector<InvoiceField> fields = {
        // page 1: the header
        {&F::clie, "c044clie_", &D::c044clie_, 74, 8, "       Cliente:", 160, code, "Código do cliente. F3=Procurar", 1},
        {&F::cfop, "c044cfop_", &D::c044cfop_, 104, 8, "      C.F.O.P.:", 160, code,
         "Código da natureza de operação (CFOP). F3=Procurar", 1},
        {&F::emis, "c044emis_", &D::c044emis_, 134, 8, "  Data Emissão:", 160, date, "Data de emissão da nota.", 1, 10},
        {&F::said, "c044said_", &D::c044said_, 164, 8, "    Data Saída:", 160, date, "Data de saída da mercadoria.", 1, 10},
        {&F::hora, "c044hora_", &D::c044hora_, 194, 8, "    Hora Saída:", 160, "@K 99:99:99", "Hora de saída da mercadoria.", 1},
        {&F::cond, "c044cond_", &D::c044cond_, 284, 8, "Condição Pagto:", 160, code,
         "Código da condição de pagamento. F3=Procurar", 1},
        // page 3: the referenced document
        {&F::nfrefe, "c044nfrefe_", &D::c044nfrefe_, 226, 8, "  Chave da NFe referenciada:", 250,
         "@K 99999999999999999999999999999999999999999999", "Chave de acesso da NF-e referenciada.", 3},
        {&F::ufrefe, "c044ufrefe_", &D::c044ufrefe_, 256, 8, "             UF do Emitente:", 250, "@K!",
         "UF do emitente do documento referenciado.", 3},
        {&F::amrefe, "c044amrefe_", &D::c044amrefe_, 256, 330, "Ano Mês da Emissão:", 500, "@R 99/9999",
         "Mês e ano da emissão (mm/aaaa).", 3},
        {&F::cnrefe, "c044cnrefe_", &D::c044cnrefe_, 286, 8, "           CNPJ do Emitente:", 250, "@R 99.999.999/9999-99",
         "CNPJ do emitente do documento referenciado.", 3},
        {&F::ierefe, "c044ierefe_", &D::c044ierefe_, 286, 420, "Insc.Est Emitente:", 580, "@K!",
         "Inscrição estadual do emitente (ISENTO quando não houver).", 3},
        {&F::serefe, "c044serefe_", &D::c044serefe_, 316, 8, "   Série da NF referenciada:", 250, "@K 999",
         "Série do documento referenciado.", 3},
        {&F::nurefe, "c044nurefe_", &D::c044nurefe_, 316, 330, "Número da NF referenciada:", 560, "@K 999999999",
         "Número do documento referenciado.", 3},
        {&F::cprefe, "c044cprefe_", &D::c044cprefe_, 346, 8, "            CPF do Emitente:", 250, "@R 999.999.999-99",
         "CPF do emitente do documento referenciado.", 3},
        {&F::orrefe, "c044orrefe_", &D::c044orrefe_, 376, 8, "Número Ordem Sequencial ECF:", 250, "@K 999",
         "Número de ordem sequencial do ECF.", 3},
        {&F::corefe, "c044corefe_", &D::c044corefe_, 376, 330, "Contador Ordem Operação:", 560, "@K 999999",
         "Contador de ordem de operação (COO).", 3},
        // page 4: the carrier and the volumes
        {&F::tran, "c044tran_", &D::c044tran_, 14, 8, " Transportadora:", 160, code, "Código da transportadora. F3=Procurar", 4},
        {&F::volq, "c044volq_", &D::c044volq_, 44, 8, " Quant. Volumes:", 160, "@K 99999", "Quantidade de volumes.", 4},
        {&F::plac, "c044plac_", &D::c044plac_, 44, 250, "Placa Veículo:", 380, "@K!", "Placa do veículo.", 4},
        {&F::rntc, "c044rntc_", &D::c044rntc_, 44, 470, "RNTC:", 530, "@K!", "Registro nacional de transportador de carga.", 4},
        {&F::vole, "c044vole_", &D::c044vole_, 74, 8, "        Espécie:", 160, "@K!S15", "Espécie dos volumes.", 4, 15},
        {&F::marc, "c044marc_", &D::c044marc_, 74, 300, "Marca:", 370, "@K!", "Marca dos volumes.", 4},
        {&F::pesb, "c044pesb_", &D::c044pesb_, 104, 8, "     Peso Bruto:", 160, "@E 99,999.99", "Peso bruto.", 4, 9},
        {&F::pesl, "c044pesl_", {}, 104, 300, "Peso Liquido:", 420, "@E 99,999.99", "Peso líquido (calculado pelos itens).", 4, 9},
        {&F::ufemb, "c044ufemb_", &D::c044ufemb_, 134, 8, " UF de Embarque:", 160, "@K!", "UF de embarque.", 4},
        {&F::lemb, "c044lemb_", &D::c044lemb_, 164, 8, " Local Embarque:", 160, "@K!", "Local de embarque.", 4},
    };
    return fields;
}

const std::vector<InvoiceTotalField>& invoiceTotalFields() {
    using F = NotaForm;
    using T = InvoiceTotals;
    using D = InvoiceDraft;
    // typed totals (an Entrada) up to 99 billion; a larger total of the items is still shown whole
    const char* const money = "@E 99,999,999,999.99";
    const char* const rate = "@E 999.99";
    constexpr velq::AmountUnit M = velq::AmountUnit::Money, R = velq::AmountUnit::Rate, C = velq::AmountUnit::Count;
    static const std::vector<InvoiceTotalField> fields = {
        // box 1: the invoice's totals
        {&F::totp, "c044totp_", &T::c044totp_, 1, 26, 18, " Total Produtos:", 170, 14, money, "Total dos produtos.", 1,
         13, "O total dos produtos", M},
        {&F::vipi, "c044vipi_", &T::c044vipi_, 1, 26, 330, "Total IPI:", 430, 14, money, "Total do IPI.", 6,
         13, "O total do IPI", M},
        {&F::vfre, "c044vfre_", &T::c044vfre_, 1, 56, 18, "Valor Frete:", 170, 14, money, "Total do frete.", 7,
         13, "O total do frete", M},
        {&F::vseg, "c044vseg_", &T::c044vseg_, 1, 56, 330, "   Valor Seguro:", 470, 14, money, "Total do seguro.", 8,
         13, "O total do seguro", M},
        {&F::vout, "c044vout_", &T::c044vout_, 1, 86, 18, "Outras Despesas:", 170, 14, money, "Outras despesas.", 9,
         13, "O total de outras despesas", M},
        {&F::vdes, "c044vdes_", &T::c044vdes_, 1, 86, 330, "Valor Desconto:", 470, 14, money, "Total dos descontos.", 13,
         13, "O total dos descontos", M},
        {&F::totn, "c044totn_", &T::c044totn_, 1, 110, 18, "  Total da Nota:", 170, 14, money, "Total da nota.", 10,
         13, "O total da nota", M},
        // box 2: ICMS, PIS and COFINS
        {&F::bicm, "c044bicm_", &T::c044bicm_, 2, 160, 18, "     Base de Cálculo do ICMS:", 270, 14, money,
         "Base de cálculo do ICMS.", 2, 13, "A base de cálculo do ICMS da nota", M},
        {&F::vicm, "c044vicm_", &T::c044vicm_, 2, 160, 420, "Valor do ICMS:", 560, 14, money, "Valor do ICMS.", 3,
         13, "O valor do ICMS da nota", M},
        {&F::vpis, "c044vpis_", &T::c044vpis_, 2, 190, 18, "                Valor do PIS:", 270, 14, money,
         "Valor do PIS.", 11, 13, "O valor do PIS da nota", M},
        {&F::vcof, "c044vcofins_", &T::c044vcofins_, 2, 190, 420, "Valor do COFINS:", 560, 14, money,
         "Valor do COFINS.", 12, 13, "O valor do COFINS da nota", M},
        // box 3: the substitution
        {&F::bisu, "c044bisu_", &T::c044bisu_, 3, 258, 18, "  Base de Calculo do ICMS ST:", 270, 14, money,
         "Base de cálculo do ICMS ST.", 4, 13, "A base de cálculo do ICMS ST da nota", M},
        {&F::visu, "c044visu_", &T::c044visu_, 3, 258, 420, "Valor do ICMS ST:", 560, 14, money, "Valor do ICMS ST.", 5,
         13, "O valor do ICMS ST da nota", M},
        // box 4: the destination state's share and the FCP
        {&F::bides, "c044bides_", &T::c044bides_, 4, 328, 18, "Base Cálculo Icms UF Destino:", 270, 14, money,
         "Base de cálculo do ICMS da UF de destino.", 14, 13, "A base de cálculo do ICMS da UF de destino da nota", M},
        {&F::pides, "c044pides_", &D::c044pides_, 4, 328, 420, "Alíquota Icms UF Destino:", 620, 6, rate,
         "Alíquota interna da UF de destino.", 17, 3, "A alíquota do ICMS da UF de destino da nota", R},
        {&F::pfcp, "c044pfcp_", &D::c044pfcp_, 4, 358, 18, "             % Adicional FCP:", 270, 6, rate,
         "Percentual adicional do FCP.", 18, 3, "O percentual adicional do FCP da nota", R},
        {&F::vidif, "c044vidif_", &T::c044vidif_, 4, 358, 420, "Valor Icms UF Destino:", 580, 14, money,
         "Valor do ICMS da UF de destino.", 15, 13, "O valor do ICMS da UF de destino da nota", M},
        {&F::vfcpt, "c044vfcpt_", &T::c044vfcpt_, 4, 388, 18, "         Valor Adicional FCP:", 270, 14, money,
         "Valor adicional do FCP.", 16, 13, "O valor adicional do FCP da nota", M},
        // placed on page 4 with the plain fields
        {&F::pesl, "c044pesl_", &T::c044pesl_, 0, 0, 0, "", 0, 0, "", "", 19, 12, "O peso líquido da nota", C},
    };
    return fields;
}

size_t invoiceColumnWidth(const InvoiceField& field) {
    const ZtColumnDef* c = ztColumn("arq044", field.column);
    return c ? static_cast<size_t>(c->length) : 0;
}

double invoiceEntryWidth(const InvoiceField& field) {
    return field.width > 0 ? field.width : static_cast<double>(invoiceColumnWidth(field));
}

namespace {

int comboIndex(const Combo& c) { return std::max(1, GETINDEXCOMBO(c)); }

// Label and entry of the table's fields from first to last (both included), in the table's order.
void placeInvoiceFields(NotaForm& f, Get NotaForm::*first, Get NotaForm::*last) {
    bool on = false;
    for (const InvoiceField& t : invoiceFields()) {
        if (t.get == first) on = true;
        if (!on) continue;
        wideLabel(f.w, t.y, t.labelX, t.caption, t.page);
        f.*t.get = get(f.w, t.y, t.x, invoiceEntryWidth(t), t.picture, t.message, t.page);
        if (t.get == last) return;
    }
}

// The table's fields into the draft, as typed.
void readFields(const NotaForm& f, InvoiceDraft& d) {
    for (const InvoiceField& t : invoiceFields()) {
        const Get& g = f.*t.get;
        if (t.member.text) d.*t.member.text = GETSTRING(g);
        else if (t.member.number) d.*t.member.number = GETTEXT(g).number();
        else if (t.member.date) d.*t.member.date = GETTEXT(g).date();
    }
}

// The draft into the table's fields: a text padded to its column's width.
void showFields(NotaForm& f, const InvoiceDraft& d) {
    for (const InvoiceField& t : invoiceFields()) {
        const Get& g = f.*t.get;
        if (t.member.text) setGet(g, Value(utf8::padRight(d.*t.member.text, invoiceColumnWidth(t))));
        else if (t.member.number) setGet(g, Value(d.*t.member.number));
        else if (t.member.date) setGet(g, Value(d.*t.member.date));
    }
}

// A code chosen in a register into its field: a change of the form like a typed one, so the saving
// button lights up.
void pick(NotaForm& f, const Get& g, const std::string& chosen) {
    if (chosen == GETSTRING(g)) return;
    setGet(g, Value(chosen));
    ENABLEALLWINBUTTONS(f.w);
}

InvoiceTaxHeader taxHeader(NotaForm& f) {
    InvoiceTaxHeader h;
    h.c044flag_ = comboIndex(f.flag);
    h.c044fina_ = comboIndex(f.fina);
    h.c044fret_ = comboIndex(f.fret);
    h.c044cfop_ = GETSTRING(f.cfop);
    h.c044clie_ = GETSTRING(f.clie);
    h.lSimples = f.simples;
    return h;
}

std::vector<InvoiceItem> gridItems(const NotaForm& f) {
    std::vector<InvoiceItem> items;
    for (const Value& row : GETBROCONTEUDO(f.grid)) items.push_back(invoiceItemFromCells(row));
    return items;
}

void setGridItems(NotaForm& f, const std::vector<InvoiceItem>& items) {
    velq::Array& rows = GETBROCONTEUDO(f.grid);
    rows.clear();
    for (const auto& item : items) rows.push_back(invoiceItemToCells(item));
}

// The totals into their fields (the rates stay as they are).
void showTotals(NotaForm& f, const InvoiceTotals& t) {
    for (const InvoiceTotalField& r : invoiceTotalFields())
        if (r.member.total) setGet(f.*r.get, Value(t.*r.member.total));
}

// The draft's totals and rates into their fields.
void showDraftTotals(NotaForm& f, const InvoiceDraft& d) {
    for (const InvoiceTotalField& r : invoiceTotalFields()) setGet(f.*r.get, Value(r.member.of(d)));
}

// The totals and the rates, as the fields hold them, into the draft.
void readTotals(const NotaForm& f, InvoiceDraft& d) {
    for (const InvoiceTotalField& r : invoiceTotalFields()) r.member.of(d) = GETTEXT(f.*r.get).number();
}

// _TOTALIZE: page 5 and the generated remark of the complementary information.
void TOTALS(NotaForm& f) {
    InvoiceTaxDatabase data;
    std::string memo = TEXTEDIT(f.memo);
    const InvoiceTotals t = TOTALIZE(gridItems(f), taxHeader(f), data, memo);
    showTotals(f, t);
    if (memo != TEXTEDIT(f.memo)) {
        TEXTEDIT(f.memo, memo);
        EDITREFRESH(f.memo);
    }
}

// _ATCOLIMPS on the grid's current row.
void ROWTAXES(NotaForm& f) {
    const int at = GETBROATUAL(f.grid);
    velq::Array& rows = GETBROCONTEUDO(f.grid);
    if (at < 1 || at > static_cast<int>(rows.size())) return;
    InvoiceItem item = invoiceItemFromCells(rows[static_cast<size_t>(at - 1)]);
    InvoiceTaxDatabase data;
    ATCOLIMPS(item, taxHeader(f), data);
    // the row's total is the one the save stores, whether the taxes were computed or not (a
    // complementary row of quantity 0 holds 0,00), so page 5 sums what is saved
    item.c045tota_ = invoiceItemGross(item);
    rows[static_cast<size_t>(at - 1)] = invoiceItemToCells(item);
}

// The grid's columns as wide as their own widths, or as the widest amount of a row needs: an amount
// of ten million and more is shown whole, never cut.
void fitGridColumns(NotaForm& f) {
    ZT_TWBrowse* o = f.grid ? f.grid->oBrowse : nullptr;
    if (!o) return;
    const QFontMetrics fm(o->font());
    const auto& cells = invoiceItemCells();
    std::vector<int> widths;
    for (const InvoiceItemCell& c : cells) widths.push_back(c.width);
    for (const Value& row : GETBROCONTEUDO(f.grid)) {
        if (!row.isArray()) continue;
        const velq::Array& a = row.arr();
        auto number = [&a](int n) { return static_cast<size_t>(n) <= a.size() ? a[static_cast<size_t>(n - 1)].number() : 0.0; };
        for (size_t i = 0; i < cells.size(); ++i) {
            const InvoiceItemCell& c = cells[i];
            if (c.decimals < 0 || !*c.picture) continue;
            const double v = c.cell == 5 ? velq::ROUNDPRODUCT(number(3), number(4), 2) : number(c.cell);
            const QString shown = QString::fromStdString(velq::utf8::trim(velq::TRANSFORMWHOLE(Value(v), c.picture)));
            widths[i] = std::max(widths[i], fm.horizontalAdvance(shown) + 8);
        }
    }
    if (widths != o->aColSizes) o->setColSizes(widths);
}

void refreshGrid(NotaForm& f) {
    BROREFRESHNOW(f.grid);
    fitGridColumns(f);
}

// The draft of what the form holds now.
InvoiceDraft readDraft(const NotaForm& f) {
    InvoiceDraft d;
    d.c044seri_ = GETSTRING(f.serie);
    d.c044nume_ = trim(GETSTRING(f.numero)).empty() ? std::string() : GETSTRING(f.numero);
    d.c044flag_ = comboIndex(f.flag);
    d.c044fina_ = comboIndex(f.fina);
    readFields(f, d);
    d.c044indp_ = utf8::left(GETTEXTCOMBO(f.indp), 1);
    d.c044form_ = utf8::left(GETTEXTCOMBO(f.form), 2);
    d.c044obsit_ = TEXTEDIT(f.obsit);
    d.c044tprefe_ = comboIndex(f.tprefe);
    d.c044morefe_ = utf8::left(GETTEXTCOMBO(f.morefe), 2);
    d.c044fret_ = comboIndex(f.fret);
    d.c044memo_ = TEXTEDIT(f.memo);
    readTotals(f, d);
    d.items = gridItems(f);
    return d;
}

void enableGet(const Get& g, bool on) {
    if (on) ENABLEGET(g);
    else DISABLEGET(g);
}

// _CHANGEGETSNFREFERENCIADA: the fields of the reference type, the model list filled for it.
void referenceFields(NotaForm& f, int type, const std::string& storedModel = {}) {
    const ReferenceFields on = invoiceReferenceFields(type);
    const auto models = invoiceReferenceModels(type);
    SETITENSCOMBO(f.morefe, models);
    if (!models.empty()) SETCOMBO(f.morefe, invoiceListItem(models, storedModel, 2, 1));
    enableGet(f.nfrefe, on.key);
    enableGet(f.ufrefe, on.uf);
    if (on.model) ENABLECOMBO(f.morefe);
    else DISABLECOMBO(f.morefe);
    enableGet(f.amrefe, on.yearMonth);
    enableGet(f.cnrefe, on.cnpj);
    enableGet(f.cprefe, on.cpf);
    enableGet(f.serefe, on.series);
    enableGet(f.nurefe, on.number);
    enableGet(f.ierefe, on.ie);
    enableGet(f.orrefe, on.ecfOrder);
    enableGet(f.corefe, on.counter);
}

// The descriptions beside the code fields. A read that failed changes nothing shown (nor the
// customer's state the CFOP is checked against): no answer is no "not on file". False then.
bool showCustomer(NotaForm& f) {
    const std::string code = GETSTRING(f.clie);
    const auto name = PSQ("arq040", "c040codi_", Value(code), "c040nome_", Value(""), true);
    const auto state = PSQ("arq040", "c040codi_", Value(code), "c040esta_", Value(""), true);
    if (!name || !state) return false;
    say(f.clieName, utf8::left(name->toString(), 50));
    f.customerState = trim(state->toString());
    return true;
}

bool showCfop(NotaForm& f) {
    auto d = ZtSqlData::New("SELECT c071masc_, c071desc_ FROM arq071 WHERE c071fili_ = " + q(oSistema->cFilial_) +
                                " AND c071codi_ = " + q(GETSTRING(f.cfop)),
                            1);
    if (!d->cLastError.empty()) return false;
    std::string text;
    if (d->nRecords) text = d->Fld("c071masc_").toString() + "-" + utf8::left(d->Fld("c071desc_").toString(), 60);
    say(f.cfopName, (text));
    return true;
}

// The description of a code of a per-company table beside its field.
bool showName(const Say& label, const char* table, const char* key, const Get& field, const char* column) {
    const auto name = PSQ(table, key, Value(GETSTRING(field)), column, Value(""), true);
    if (!name) return false;
    say(label, utf8::left(name->toString(), 50));
    return true;
}

bool showCondition(NotaForm& f) { return showName(f.condName, "arq046", "c046codi_", f.cond, "c046desc_"); }

bool showCarrier(NotaForm& f) { return showName(f.tranName, "arq072", "c072codi_", f.tran, "c072nome_"); }

bool sameState(const NotaForm& f) { return f.customerState.empty() || f.customerState == trim(oSistema->cUf_); }

// The operation-nature filter of the CFOP pickers: 1 inside the state, 2 outside.
int natureDestination(const NotaForm& f) { return sameState(f) ? 1 : 2; }

// _CHECKNATU: the CFOP against the customer's state; the rows follow the header CFOP.
bool CHECKNATU(NotaForm& f) {
    const int key = GETKEY(f.cfop);
    if (!(key == gk::Enter || key == gk::Tab || key == gk::Down || key == gk::F3)) return true;
    auto& n = velq::notifier();
    const std::string cfop = GETSTRING(f.cfop);
    if (zeroCode(cfop)) {
        n.message("O CFOP deve ser preenchido ! ");
        return false;
    }
    const auto read = PSQ("arq071", "c071codi_", Value(cfop), "c071masc_", Value(""), true);
    // no answer is no empty mask: the CFOP stays as typed, the rows as they are
    if (!read) return false;
    const std::string mask = read->toString();
    const bool same = f.customerState == trim(oSistema->cUf_);
    if (!invoiceCfopSuits(mask, same, comboIndex(f.flag))) {
        n.message("O CFOP informado é inválido para este destino ! ");
        setGet(f.cfop, Value(std::string(6, ' ')));
        showCfop(f);
        SGETFOCUS(f.cfop);
        return false;
    }
    auto items = gridItems(f);
    invoiceApplyHeaderCfop(items, cfop);
    setGridItems(f, items);
    refreshGrid(f);
    return true;
}

// _PROD: the product of a row, typed in the cell (mode 2) or picked with the button (mode 3).
bool PROD(NotaForm& f, std::string code, int mode) {
    if (f.readOnly) return false;
    auto& n = velq::notifier();
    const CheckReads reads;
    code = SELE030(code, zeroCode(code) ? gk::F3 : gk::Enter, mode);
    if (reads.failed()) return false;   // nothing decided: the cell keeps what was typed
    if (zeroCode(code)) {
        SETVAR(f.grid, Value(std::string("000000")));
        return false;
    }
    const auto& rows = GETBROCONTEUDO(f.grid);
    const int at = GETBROATUAL(f.grid);
    for (size_t i = 0; i < rows.size(); ++i)
        if (static_cast<int>(i) + 1 != at && rows[i][0].toString() == code) {
            n.message("Produto já consta entre os itens da Nota Fiscal !");
            return false;
        }
    auto p = ZtSqlData::New("SELECT c030desc_, c030uvend_ FROM arq030 WHERE c030fili_ = " + q(oSistema->cFilial_) +
                                " AND c030codi_ = " + q(code),
                            1);
    if (!p->cLastError.empty()) return false;
    if (p->nRecords == 0) {
        n.message("Produto não encontrado !");
        return false;
    }
    SETVAR(f.grid, Value(code));
    GB(f.grid, 2, Value(trim(p->Fld("c030desc_").toString()) + " - " + trim(p->Fld("c030uvend_").toString())));
    if (mode == 3) {
        GB(f.grid, 1, Value(code));
        ROWTAXES(f);
        TOTALS(f);
        refreshGrid(f);
        BROSETCOLUMN(f.grid, 3);
        BROSETFOCUS(f.grid);
    }
    return true;
}

// _ADDITEM
bool ADDITEM(NotaForm& f) {
    if (f.readOnly) return false;
    const auto items = gridItems(f);
    const ItemStop stop = invoiceAddItemCheck(items, comboIndex(f.fina));
    if (stop.message == "-") return false;
    if (!stop.message.empty()) {
        velq::notifier().message(stop.message);
        BROSETLINE(f.grid, stop.row);
        BROSETCOLUMN(f.grid, stop.cell);
        return false;
    }
    GETBROCONTEUDO(f.grid).push_back(invoiceItemToCells(blankInvoiceItem(invoiceNextItemNumber(items))));
    return true;
}

// _ENDITENS
bool ENDITENS(NotaForm& f) {
    const ItemStop stop = invoiceEndItemsCheck(gridItems(f));
    if (stop.row == 0) return true;
    velq::notifier().message(stop.message);
    BROSETLINE(f.grid, stop.row);
    BROSETCOLUMN(f.grid, stop.cell);
    BROSETFOCUS(f.grid);
    return false;
}

// _DELITEM
bool DELITEM(NotaForm& f) {
    if (f.readOnly) return false;
    if (velq::notifier().askDefault("Deseja mesmo remover este item da grade ?   ", {"Sim", "Não"}, 2) != 1) return false;
    velq::Array& rows = GETBROCONTEUDO(f.grid);
    const int at = GETBROATUAL(f.grid);
    if (at >= 1 && at <= static_cast<int>(rows.size())) rows.erase(rows.begin() + (at - 1));
    if (rows.empty()) rows.push_back(invoiceItemToCells(blankInvoiceItem("001")));
    if (f.grid->nCurrent > static_cast<int>(rows.size())) f.grid->nCurrent = static_cast<int>(rows.size());
    TOTALS(f);
    refreshGrid(f);
    BROSETLINE(f.grid, f.grid->nCurrent);
    return true;
}

// ---- the item grid's cells ----

// What cell n of the current row shows: cell 5 is quantity x unit price; numbers in their picture,
// whole when wider than it.
Value cellShown(NotaForm& f, int n, const std::string& picture) {
    if (n == 5)
        return Value(velq::TRANSFORMWHOLE(Value(velq::ROUNDPRODUCT(CB(f.grid, 3).number(), CB(f.grid, 4).number(), 2)),
                                          picture));
    const Value v = CB(f.grid, n);
    if (v.isNumber() && !picture.empty()) return Value(velq::TRANSFORMWHOLE(v, picture));
    return v;
}

// Whether cell n of a row bears on the row's taxes (ROWTAXES after it), and on the totals.
bool cellBearsOnTaxes(int n) {
    return n == 1 || n == 3 || n == 4 || (n >= 14 && n <= 26) || n == 29 || (n >= 30 && n <= 32) || n == 35 || n == 36;
}
bool cellBearsOnTotals(int n) { return cellBearsOnTaxes(n) || n == 33 || n == 34; }

// The refusal of an amount typed into cell n of the current row that the NF-e could not carry: the
// row as it would be with the value typed, its amounts by their bounds (the typed one first), then
// the row with its taxes worked out again and the invoice's totals with it, each by its bound. The
// message names the item and the amount, or the totals; false when everything holds.
bool amountRefused(NotaForm& f, int n) {
    const int at = GETBROATUAL(f.grid);
    velq::Array& rows = GETBROCONTEUDO(f.grid);
    if (at < 1 || at > static_cast<int>(rows.size())) return false;
    const Value& row = rows[static_cast<size_t>(at - 1)];
    if (!row.isArray() || static_cast<int>(row.size()) < n) return false;
    velq::Array cells = row.arr();   // a copy: the row keeps its cell until the value is taken
    cells[static_cast<size_t>(n - 1)] = VAR(f.grid);
    InvoiceItem item = invoiceItemFromCells(Value(std::move(cells)));
    auto refuse = [](const std::string& message) {
        velq::notifier().message(message);
        return true;
    };
    if (const ItemAmountProblem p = invoiceItemAmountProblem(item, at, n); !p.message.empty()) return refuse(p.message);
    if (!cellBearsOnTotals(n)) return false;
    // what the taxes and the totals would make of it, each amount within its bound
    InvoiceTaxDatabase data;
    const InvoiceTaxHeader header = taxHeader(f);
    if (cellBearsOnTaxes(n)) ATCOLIMPS(item, header, data);
    if (n == 15) CALCULAICMS(item, VAR(f.grid).number(), header.c044fina_);
    item.c045tota_ = invoiceItemGross(item);
    std::string lines;
    for (const ItemAmountProblem& p : invoiceItemAmountProblems(item, at)) lines += (lines.empty() ? "" : "\r\n") + p.message;
    if (lines.empty()) {
        std::vector<InvoiceItem> grid = gridItems(f);
        grid[static_cast<size_t>(at - 1)] = item;
        std::string memo = TEXTEDIT(f.memo);
        for (const std::string& t : invoiceTotalRefusals(TOTALIZE(grid, header, data, memo)))
            lines += (lines.empty() ? "" : "\r\n") + t;
    }
    return !lines.empty() && refuse(lines);
}

// The check of the value typed into cell n of the current row (false refuses it).
bool cellValid(NotaForm& f, int n) {
    auto& note = velq::notifier();
    const int fina = comboIndex(f.fina);
    const bool typedTaxes = keepsTypedTaxes(invoicePurpose(fina));
    switch (n) {
    case 1: return PROD(f, VAR(f.grid).toString(), 2);
    case 3:   // _QUAN
        if (!typedTaxes && !(VAR(f.grid).number() > 0)) {
            note.message("  Quantidade deve ser maior que zero !  ");
            return false;
        }
        return !amountRefused(f, n);
    case 4:   // _UNIT
        if (!typedTaxes && !(VAR(f.grid).number() > 0)) {
            note.message("  Preço deve ser maior que zero !  ");
            return false;
        }
        return !amountRefused(f, n);
    case 7: case 8: {
        // a code the class or nature register could not be read for stays as typed, undecided
        const CheckReads reads;
        const std::string code = n == 7 ? SELE036(VAR(f.grid).toString(), 2)
                                        : SELE071(VAR(f.grid).toString(), natureDestination(f), gk::Enter, comboIndex(f.flag));
        if (reads.failed()) return false;
        SETVAR(f.grid, Value(code));
        return true;
    }
    case 15: {
        if (amountRefused(f, n)) return false;
        const int at = GETBROATUAL(f.grid);
        velq::Array& rows = GETBROCONTEUDO(f.grid);
        if (typedTaxes && at >= 1 && at <= static_cast<int>(rows.size())) {
            InvoiceItem item = invoiceItemFromCells(rows[static_cast<size_t>(at - 1)]);
            CALCULAICMS(item, VAR(f.grid).number(), fina);
            rows[static_cast<size_t>(at - 1)] = invoiceItemToCells(item);
        }
        return true;
    }
    default:
        // every other amount by its bound and by what it makes of the totals
        return invoiceItemCells()[static_cast<size_t>(n - 1)].decimals < 0 || !amountRefused(f, n);
    }
}

// After cell n took its value: the row's taxes and the totals, as far as the cell bears on them.
void cellSaved(NotaForm& f, int n) {
    if (f.readOnly) return;
    GB(f.grid, n, VAR(f.grid));
    if (cellBearsOnTaxes(n)) ROWTAXES(f);
    if (cellBearsOnTotals(n)) TOTALS(f);
    fitGridColumns(f);
}

// The grid's columns: each cell with its picture, validation and after-action.
std::vector<BrowseColumn> gridColumns(NotaForm& form) {
    std::weak_ptr<NotaForm> fw = form.self;
    std::vector<BrowseColumn> columns;
    for (const auto& c : invoiceItemCells()) {
        const int n = c.cell;
        const std::string picture = c.picture;
        BrowseColumn col;
        col.cHeader = c.title;
        col.lEdit = c.editable;
        col.cPicture = invoiceItemEntryPicture(c);
        col.bData = [fw, n, picture]() -> Value {
            auto f = fw.lock();
            return f ? cellShown(*f, n, picture) : Value("");
        };
        col.bEditValue = [fw, n]() -> Value {
            auto f = fw.lock();
            return f ? CB(f->grid, n) : Value();
        };
        if (n == 1) col.cColMessage =
            "Informe o codigo do produto. ('99999' ou clique no botão pesquisar no rodapé da grade para procurar).";
        col.bValid = [fw, n]() -> Value {
            auto f = fw.lock();
            if (!f) return Value(false);
            const CheckReads reads;
            const bool valid = cellValid(*f, n);
            // a check that could not read decides nothing: the cell is edited again with what was typed
            return reads.failed() ? Value() : Value(valid);
        };
        col.bSave = [fw, n]() {
            if (auto f = fw.lock()) cellSaved(*f, n);
        };
        columns.push_back(std::move(col));
    }
    return columns;
}

// _FIELDS: the draft into the form.
void FIELDS(NotaForm& f, const InvoiceDraft& d) {
    setGet(f.serie, Value(d.c044seri_));
    setGet(f.numero, Value(d.c044nume_.empty() ? std::string(9, ' ') : d.c044nume_));
    COMBOSET(f.flag, d.c044flag_ == 2 ? 2 : 1);
    COMBOSET(f.fina, std::clamp(d.c044fina_, 1, 4));
    showFields(f, d);
    COMBOSET(f.indp, invoiceListItem(invoicePaymentIndicators(), d.c044indp_, 1, 2));
    COMBOSET(f.form, invoiceListItem(invoicePaymentForms(), d.c044form_, 2, 10));
    TEXTEDIT(f.obsit, d.c044obsit_);
    COMBOSET(f.tprefe, std::clamp(d.c044tprefe_, 1, 4));
    COMBOSET(f.fret, d.c044fret_ == 1 ? 1 : 2);
    TEXTEDIT(f.memo, d.c044memo_);
    showDraftTotals(f, d);
    setGridItems(f, d.items);
}

// _SALVAR
bool SALVAR(NotaForm& f) {
    InvoiceDraft d = readDraft(f);
    const InvoiceSaveResult r = INVOICESAVE(d, f.handle);
    setGet(f.numero, Value(d.c044nume_.empty() ? std::string(9, ' ') : d.c044nume_));
    if (!r.saved) {
        const ItemProblems items = d.items.empty() ? ItemProblems{} : invoiceItemProblems(d);
        if (items.row > 0 && invoiceCfopCheck(d).empty() && invoiceHeaderProblems(d).empty()) {
            BROSETLINE(f.grid, items.row);
            BROSETCOLUMN(f.grid, items.cell);
        }
        if (!invoiceCfopCheck(d).empty()) {
            setGet(f.cfop, Value(std::string(6, ' ')));
            SGETFOCUS(f.cfop);
        }
        return false;
    }
    if (r.openReceivables && appSteps().receivables) appSteps().receivables(d.c044seri_, r.number);
    return true;
}

// _CLONAR
bool CLONAR(NotaForm& f) {
    const InvoiceSaveResult r = INVOICECLONE(readDraft(f), nowTime());
    if (!r.saved) return false;
    if (r.openReceivables && appSteps().receivables) appSteps().receivables(GETSTRING(f.serie), r.number);
    velq::notifier().message("Nova nota fiscal " + r.number + " gerada com sucesso.");
    return true;
}

// ---- the form's handlers ----

// A callback of the window that runs the handler while the form lives; gone is the answer once
// the form is closed.
std::function<bool()> whileOpen(const std::weak_ptr<NotaForm>& fw, bool (*handler)(NotaForm&), bool gone = true) {
    return [fw, handler, gone] {
        auto f = fw.lock();
        return f ? handler(*f) : gone;
    };
}
Block whileOpen(const std::weak_ptr<NotaForm>& fw, void (*handler)(NotaForm&)) {
    return [fw, handler] {
        if (auto f = fw.lock()) handler(*f);
    };
}

// The search buttons beside the code fields: the register in select mode.
void searchCustomer(NotaForm& f) {
    if (f.readOnly) return;
    const std::string chosen = openRegister("RECARQ03");
    if (zeroCode(chosen)) return;
    pick(f, f.clie, chosen);
    showCustomer(f);
    SGETFOCUS(f.cfop);
}

void searchCfop(NotaForm& f) {
    if (f.readOnly) return;
    const std::string chosen = FATARQ04(true, natureDestination(f), comboIndex(f.flag));
    if (zeroCode(chosen)) return;
    pick(f, f.cfop, chosen);
    showCfop(f);
    TOTALS(f);
    SGETFOCUS(f.emis);
}

void searchCondition(NotaForm& f) {
    if (f.readOnly) return;
    const std::string chosen = openRegister("FATARQ01");
    if (zeroCode(chosen)) return;
    pick(f, f.cond, chosen);
    showCondition(f);
}

void searchCarrier(NotaForm& f) {
    if (f.readOnly) return;
    const std::string chosen = openRegister("FATARQ03");
    if (zeroCode(chosen)) return;
    pick(f, f.tran, chosen);
    showCarrier(f);
}

// A standard remark chosen in its register, appended to the memo on a line of its own.
void appendRemark(NotaForm& f, const Edit& memo) {
    if (f.readOnly) return;
    const std::string text = SELE244(" ", gk::F3);
    if (trim(text).empty()) return;
    TEXTEDIT(memo, TEXTEDIT(memo) + "\r\n" + text);
    EDITREFRESH(memo);
}
void searchItemRemark(NotaForm& f) { appendRemark(f, f.obsit); }
void searchFooterRemark(NotaForm& f) { appendRemark(f, f.memo); }

// The small buttons below the grid.
void addItemButton(NotaForm& f) {
    if (!ADDITEM(f)) return;
    refreshGrid(f);
    BROSETLINE(f.grid, static_cast<int>(GETBROCONTEUDO(f.grid).size()));
    BROSETCOLUMN(f.grid, 1);
    BROSETFOCUS(f.grid);
}
void delItemButton(NotaForm& f) { DELITEM(f); }
void pickItemButton(NotaForm& f) { PROD(f, std::string(6, ' '), 3); }

// The buttons of the window.
void saveButton(NotaForm& f) {
    if (SALVAR(f)) {
        f.saved = true;
        ZTCLOSEWINDOW(f.w, true);
    }
}
void cloneButton(NotaForm& f) {
    f.cloned = true;
    if (CLONAR(f)) ZTCLOSEWINDOW(f.w, true);
}
// Fechar on a form holding unsaved input asks, as Esc does; "Não" keeps it as typed.
void closeButton(NotaForm& f) { ZTCLOSEWINDOW(f.w); }

// The code fields as they are left: the code looked up, its description shown.
// A read that failed decides nothing: the code stays as typed and the keyboard in its field.
bool customerLeft(NotaForm& f) {
    const int key = GETKEY(f.clie);
    const CheckReads reads;
    const std::string chosen = SELE040(GETSTRING(f.clie), key);
    if (reads.failed()) return false;
    pick(f, f.clie, chosen);
    if (!showCustomer(f)) return false;
    if (!zeroCode(chosen) && (key == gk::Enter || key == gk::F3)) SGETFOCUS(f.cfop);
    return true;
}

bool cfopLeft(NotaForm& f) {
    const CheckReads reads;
    const std::string chosen = SELE071(GETSTRING(f.cfop), natureDestination(f), GETKEY(f.cfop), comboIndex(f.flag));
    if (reads.failed()) return false;
    pick(f, f.cfop, chosen);
    if (!showCfop(f)) return false;
    if (!CHECKNATU(f)) return false;
    TOTALS(f);
    const int key = GETKEY(f.cfop);
    if (!zeroCode(chosen) && (key == gk::Enter || key == gk::F3)) SGETFOCUS(f.emis);
    return true;
}

bool conditionLeft(NotaForm& f) {
    const CheckReads reads;
    const std::string chosen = SELE046(GETSTRING(f.cond), GETKEY(f.cond));
    if (reads.failed()) return false;
    pick(f, f.cond, chosen);
    return showCondition(f);
}

// An invoice may have no carrier: an empty code is looked up only with F3, which opens the picker.
bool carrierLeft(NotaForm& f) {
    const int key = GETKEY(f.tran);
    if (zeroCode(GETSTRING(f.tran)) && key != gk::F3) {
        showCarrier(f);
        return true;
    }
    const CheckReads reads;
    const std::string chosen = SELE072(GETSTRING(f.tran), key);
    if (reads.failed()) return false;
    pick(f, f.tran, chosen);
    return showCarrier(f);
}

// The emission date left forward: the exit date follows it.
bool emissionLeft(NotaForm& f) {
    const int key = GETKEY(f.emis);
    if (key == gk::Enter || key == gk::Down || key == gk::Tab) setGet(f.said, GETTEXT(f.emis));
    return true;
}

// "Entrada" lets the invoice total, the ICMS base and the ICMS be typed.
bool operationChanged(NotaForm& f) {
    const bool entrada = comboIndex(f.flag) == 2;
    for (const Get& g : {f.totn, f.bicm, f.vicm}) enableGet(g, entrada);
    return true;
}

bool referenceTypeChanged(NotaForm& f) {
    referenceFields(f, comboIndex(f.tprefe));
    return true;
}

// "Frete por Conta" changed: every row's ICMS on the new base, then the totals.
bool freightChanged(NotaForm& f) {
    auto items = gridItems(f);
    InvoiceTaxDatabase data;
    RECALCULABASEICMSGRID(items, taxHeader(f), data);
    setGridItems(f, items);
    TOTALS(f);
    refreshGrid(f);
    return true;
}

// The caret's line and column under the footer memo.
void memoCaretMoved(NotaForm& f) {
    say(f.line, (std::to_string(ZTGETEDITLINATUAL(f.memo))));
    say(f.column, (std::to_string(ZTGETEDITCOLATUAL(f.memo))));
}

// End leaves the grid as Tab does (the rows checked); the grid itself would take it as a move (Down
// past the last row adds an item, as in every grid whose rows are keyed in). True when the key was
// taken.
bool itemKey(NotaForm& f, int key) {
    ZT_TWBrowse* g = f.grid->oBrowse;
    if (!g || g->lEditing || !f.grid->lEditable) return false;
    if (key != Qt::Key_End) return false;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(g, &tab);
    return true;
}

void installItemKeys(NotaForm& f) {
    if (ZT_TWBrowse* o = f.grid->oBrowse)
        o->installEventFilter(new ItemKeys(o, [fw = f.self](int key) {
            auto f = fw.lock();
            return f && itemKey(*f, key);
        }));
}

// A total typed on page 5 (an Entrada's, the net weight), refused by its bound as it is left.
bool totalTyped(NotaForm& f, const InvoiceTotalField& t) {
    const std::string refusal = velq::boundRefusal(t.what, GETTEXT(f.*t.get).number(), invoiceTotalBound(t), t.unit);
    if (refusal.empty()) return true;
    velq::notifier().message(refusal);
    return false;
}

// The code fields, combos and memo that act as they are left or changed.
void wireHandlers(NotaForm& f) {
    const auto& fw = f.self;
    for (const InvoiceTotalField& t : invoiceTotalFields())
        GETACTION(f.*t.get, [fw, &t] {
            auto form = fw.lock();
            return !form || totalTyped(*form, t);
        });
    GETACTION(f.clie, whileOpen(fw, customerLeft));
    GETACTION(f.cfop, whileOpen(fw, cfopLeft));
    GETACTION(f.cond, whileOpen(fw, conditionLeft));
    GETACTION(f.tran, whileOpen(fw, carrierLeft));
    GETACTION(f.emis, whileOpen(fw, emissionLeft));
    COMBOACTION(f.flag, whileOpen(fw, operationChanged));
    COMBOACTION(f.tprefe, whileOpen(fw, referenceTypeChanged));
    COMBOACTION(f.fret, whileOpen(fw, freightChanged));
    ZTBCHANGEEDIT(f.memo, whileOpen(fw, memoCaretMoved));
}

// ---- the form's layout, in the order of creation (and so of Tab) ----

// The window, the series and number above the folder, and the folder's five pages.
void layoutFrame(NotaForm& f) {
    f.w = WINDOWNEW(0, 2, 28, 77, "Nota Fiscal");
    const Window& w = f.w;
    wideLabel(w, 8, 8, "Série:");
    f.serie = get(w, 8, 70, 2, "@K!", "Série da nota fiscal.");
    wideLabel(w, 8, 140, "Número:");
    f.numero = get(w, 8, 215, 9, "Z@K 999999999", "Número da nota fiscal (dado ao gravar).");
    WFOLDERWINDOW(w, 2.0, 1, 24.6, 75,
                  {"&Cabeçalho", "&Produto(s) ", "+ Dados do(s) Produto(s)/Referenciamento ",
                   "&Transportador/Dados Adicionais ", "&Totalização/Impostos"});
}

// Page 1: the header.
void layoutHeader(NotaForm& f) {
    const Window& w = f.w;
    const auto& fw = f.self;
    const int p1 = 1;
    wideLabel(w, 14, 8, "      Operação:", p1);
    f.flag = combo(w, 14, 160, {"Saída", "Entrada"}, "Operação da nota.", p1, 16);
    wideLabel(w, 44, 8, "Finalidade NFe:", p1);
    f.fina = combo(w, 44, 160, invoicePurposes(), "Finalidade de emissão da NF-e.", p1, 30);
    placeInvoiceFields(f, &NotaForm::clie, &NotaForm::clie);
    search(w, 74, 222, whileOpen(fw, searchCustomer), "Procurar o cliente.", p1);
    f.clieName = readout(w, 74, 260, p1, 50);
    placeInvoiceFields(f, &NotaForm::cfop, &NotaForm::cfop);
    search(w, 104, 222, whileOpen(fw, searchCfop), "Procurar a natureza de operação.", p1);
    f.cfopName = readout(w, 104, 260, p1, 60);
    placeInvoiceFields(f, &NotaForm::emis, &NotaForm::hora);
    wideLabel(w, 224, 8, "Indicad. Pagto:", p1);
    f.indp = combo(w, 224, 160, invoicePaymentIndicators(), "Indicador da forma de pagamento.", p1, 30);
    wideLabel(w, 254, 8, "   Forma Pagto:", p1);
    f.form = combo(w, 254, 160, invoicePaymentForms(), "Meio de pagamento.", p1, 40);
    placeInvoiceFields(f, &NotaForm::cond, &NotaForm::cond);
    search(w, 284, 222, whileOpen(fw, searchCondition), "Procurar a condição de pagamento.", p1);
    f.condName = readout(w, 284, 260, p1, 50);
}

// Page 2: the item grid and its small buttons.
void layoutItems(NotaForm& f) {
    const Window& w = f.w;
    const auto& fw = f.self;
    const int p2 = 2;
    f.grid = BROWSECLASSNEW(6, 6, 372, 712, "Movimente-se entre os itens com as setas. DEL=Exclui Item  END/TAB=Finaliza",
                            true);
    BROCOLUMN(f.grid, gridColumns(f));
    std::vector<int> widths;
    for (const InvoiceItemCell& c : invoiceItemCells()) widths.push_back(c.width);
    BROSETSIZEHEADERS(f.grid, widths);
    BROSETORDENAHEADER(f.grid, false);
    WBROWSECLASS(w, f.grid, p2);
    BROAPPEND(f.grid, whileOpen(fw, ADDITEM, false));
    BROEND(f.grid, whileOpen(fw, ENDITENS, true));
    BRODELETE(f.grid, whileOpen(fw, DELITEM, false));
    f.addItem = WSBUTTONWINDOW(w, place::sbuttonRow(384), place::sbuttonCol(10), whileOpen(fw, addItemButton),
                               "Incluir um item.", p2, 1, 0, -1, -1, "add16");
    f.delItem = WSBUTTONWINDOW(w, place::sbuttonRow(384), place::sbuttonCol(60), whileOpen(fw, delItemButton),
                               "Excluir o item selecionado.", p2, 1, 0, -1, -1, "del16");
    f.pickItem = WSBUTTONWINDOW(w, place::sbuttonRow(384), place::sbuttonCol(110), whileOpen(fw, pickItemButton),
                                "Procurar um produto para o item selecionado.", p2, 1, 0, -1, -1, "sele16");
}

// Page 3: the item remarks and the referenced document.
void layoutReference(NotaForm& f) {
    const Window& w = f.w;
    const int p3 = 3;
    box(w, 6, 8, 150, 726,
        "Informações Adicionais do(s) Produto(s): (Esta informação sairá no corpo de nota complementando a descrição "
        "do produto)",
        p3);
    f.obsit = WEDITTEXT(w, place::editRow(30), place::editCol(20), place::editRow(30) + 5, place::editCol(20) + 62, false, p3);
    search(w, 120, 690, whileOpen(f.self, searchItemRemark), "Procurar mensagens no cadastro de mensagens padrão.", p3);
    wideLabel(w, 166, 8, "Tipo Documento Referenciado:", p3);
    f.tprefe = combo(w, 166, 250, invoiceReferenceTypes(), "Tipo do documento referenciado.", p3, 36);
    wideLabel(w, 196, 8, "        Modelo do Documento:", p3);
    f.morefe = combo(w, 196, 250, {}, "Modelo do documento referenciado.", p3, 24);
    placeInvoiceFields(f, &NotaForm::nfrefe, &NotaForm::corefe);
}

// Page 4: the carrier, the volumes and the complementary information.
void layoutCarrier(NotaForm& f) {
    const Window& w = f.w;
    const int p4 = 4;
    placeInvoiceFields(f, &NotaForm::tran, &NotaForm::tran);
    search(w, 14, 222, whileOpen(f.self, searchCarrier), "Procurar a transportadora.", p4);
    f.tranName = readout(w, 14, 260, p4, 50);
    placeInvoiceFields(f, &NotaForm::volq, &NotaForm::lemb);
    box(w, 124, 480, 190, 700, "Frete por Conta:", p4);
    f.fret = combo(w, 150, 500, {"Emitente", "Destinatário"}, "Responsável pelo frete.", p4, 24);
    box(w, 200, 8, 400, 726, "Informações Complementares: (Rodapé da nota)", p4);
    f.memo = WEDITTEXT(w, place::editRow(224), place::editCol(20), place::editRow(224) + 7.5, place::editCol(20) + 62, false, p4);
    search(w, 370, 690, whileOpen(f.self, searchFooterRemark), "Procurar mensagens no cadastro de mensagens padrão.", p4);
    wideLabel(w, 404, 8, "Linha Atual:", p4);
    f.line = readout(w, 404, 130, p4, 6);
    wideLabel(w, 404, 200, "Coluna Atual:", p4);
    f.column = readout(w, 404, 330, p4, 6);
}

// Page 5: the totals, a caption and a field a row, in boxes.
void layoutTotals(NotaForm& f) {
    const Window& w = f.w;
    const int p5 = 5;
    struct TotalBox {
        double top, left, bottom, right;
        const char* title;
    };
    static const TotalBox boxes[] = {
        {6, 8, 132, 726, "Totais da Nota"},
        {140, 8, 230, 726, "ICMS Normal / PIS / COFINS"},
        {238, 8, 300, 726, "ICMS de Substituição Tributária (ST)"},
        {308, 8, 420, 726, "Diferencial de Alíquota Interestadual do ICMS"},
    };
    for (int n = 1; n <= static_cast<int>(std::size(boxes)); ++n) {
        const TotalBox& b = boxes[n - 1];
        box(w, b.top, b.left, b.bottom, b.right, b.title, p5);
        for (const InvoiceTotalField& t : invoiceTotalFields()) {
            if (t.box != n) continue;
            wideLabel(w, t.y, t.captionX, t.caption, p5);
            f.*t.get = get(w, t.y, t.x, t.width, t.picture, t.message, p5);
        }
    }
}

// The buttons below the folder.
void layoutButtons(NotaForm& f) {
    const Window& w = f.w;
    f.save = WBUTTONWINDOW(w, place::buttonRow(510), place::buttonCol(440), "Gravar", whileOpen(f.self, saveButton),
                           "Gravar a nota fiscal.", 0, false, "ok16");
    f.clone = WBUTTONWINDOW(w, place::buttonRow(510), place::buttonCol(535), "Clonar", whileOpen(f.self, cloneButton),
                            "Gerar uma nova nota fiscal a partir desta.", 0, false, "copy16");
    // only an authorised invoice can be cloned: typing in the form does not light the button
    f.clone->lOwnState = true;
    f.close = WBUTTONWINDOW(w, place::buttonRow(510), place::buttonCol(630), "Fechar", whileOpen(f.self, closeButton),
                            "Retornar a janela anterior.", 0, false, "close16");
}

// ---- the form's start ----

// The invoice the form opens (a new one for a blank number) and what its stored state allows.
InvoiceDraft openInvoice(NotaForm& f, const std::string& series, const std::string& number) {
    const bool changing = !trim(number).empty();
    if (changing) velq::notifier().waitOpen("Aguarde, carregando dados...");
    f.handle = invoiceRecord(changing ? series : oSistema->cSerieNF_, changing ? number : std::string());
    f.found = f.handle.lFound;
    f.simples = branchIsSimplesNacional();
    InvoiceDraft d = invoiceNewDraft(nowTime());
    if (f.found && !invoiceLoadDraft(series, number, d)) d = invoiceNewDraft(nowTime());
    f.loaded = d;
    f.status = f.found ? invoiceStoredStatus(series, number) : 0;
    // a state that could not be read opens the invoice read-only: nothing is changed on a guess
    f.authorised = f.found && ISNOTAAUTORIZADA(series, number) != ZtFound::no;
    f.sent = f.found && !f.authorised && f.status == 2;
    f.readOnly = f.authorised || f.sent;
    return d;
}

// As the window opens: the read-outs of the codes, then either the read-only form of a sent or
// authorised invoice or the fields the invoice lets the user type, the focus on the customer.
void startForm(NotaForm& f) {
    installItemKeys(f);
    fitGridColumns(f);
    velq::notifier().waitClose();
    showCustomer(f);
    showCfop(f);
    showCondition(f);
    showCarrier(f);
    if (f.readOnly) {
        DISABLEALLWINCONTROLS(f.w);
        f.grid->lEditable = false;
        if (f.authorised) ENABLEBUTTON(f.clone);
        ENABLEBUTTON(f.close);
        if (f.sent) velq::notifier().message(kInvoiceSentMessage);
        return;
    }
    DISABLEBUTTON(f.clone);
    DISABLEGET(f.serie);
    DISABLEGET(f.numero);
    for (const InvoiceTotalField& t : invoiceTotalFields())
        if (t.box > 0) DISABLEGET(f.*t.get);
    if (comboIndex(f.flag) == 2)
        for (const Get& g : {f.totn, f.bicm, f.vicm}) ENABLEGET(g);
    // _STARTGETSNFREFERENCIADA: a stored invoice's reference fields as its type enables them
    if (f.found) {
        referenceFields(f, comboIndex(f.tprefe), f.loaded.c044morefe_);
    } else {
        referenceFields(f, 1);
        DISABLEGET(f.nfrefe);
    }
    if (f.status == 4) {
        BRODISABLE(f.grid);
        f.grid->lEditable = false;
    }
    SGETFOCUS(f.clie);
}

// _NOTAFORM: the form of a new invoice (series and number empty) or of a stored one.
bool NOTAFORM(const std::string& series, const std::string& number, bool& cloned) {
    auto fp = std::make_shared<NotaForm>();
    NotaForm& f = *fp;
    f.self = fp;
    const InvoiceDraft d = openInvoice(f, series, number);
    layoutFrame(f);
    layoutHeader(f);
    layoutItems(f);
    layoutReference(f);
    layoutCarrier(f);
    layoutTotals(f);
    layoutButtons(f);
    wireHandlers(f);
    ZTEVENTS(f.w);
    FIELDS(f, d);
    if (!f.found) f.loaded = d;
    ZTWINDOWSTART(f.w, whileOpen(f.self, startForm));
    SHOW(f.w);
    ACTIVE(f.w);
    velq::notifier().waitClose();
    ENDDBF(f.handle);
    cloned = f.cloned;
    return f.saved;
}

// ---- the list ----

struct NotaList {
    Window w;
    Get from, to, expression;
    Combo situation;
    Browse grid;
    Button incluir, alterar, enviar, danfe, email, fechar;
    std::vector<Button> buttons() const { return {incluir, alterar, enviar, danfe, email, fechar}; }
};

void stepButtons(NotaList& l) {
    if (!appSteps().sendNfe) DISABLEBUTTON(l.enviar);
    if (!appSteps().mailNfe) DISABLEBUTTON(l.email);
}

// _NOTAREFRESH
bool NOTAREFRESH(NotaList& l, int mode) {
    if (!(mode == 2 || GETKEY(l.expression) == gk::Enter)) return true;
    auto& n = velq::notifier();
    const Date from = GETTEXT(l.from).date(), to = GETTEXT(l.to).date();
    if (const InvoiceDateCheck c = invoiceListDateCheck(from, to); !c.message.empty()) {
        n.message(c.message);
        SGETFOCUS(c.focus == 1 ? l.from : l.to);
        return false;
    }
    const std::vector<bool> enabled = BUTTONSENABLED(l.buttons());
    DISABLEALLBUTTONS(l.buttons());
    n.waitOpen("Aguarde, pesquisando...");
    std::unique_ptr<ZtSqlData> data;
    {
        WaitCursor cursor;
        InvoiceListFilter f{from, to, comboIndex(l.situation), GETSTRING(l.expression)};
        data = ZtSqlData::New(invoiceListSql(f));
    }
    if (data->failed()) {   // the list shown stays
        n.waitClose();
        if (!ztFailureTold()) n.message(" Não foi possível acessar a tabela de Nota Fiscal!");
        RESTOREBUTTONS(l.buttons(), enabled);
        return false;
    }
    velq::Array& rows = GETBROCONTEUDO(l.grid);
    rows.clear();
    for (data->GoTop(); !data->Eof(); data->Skip()) rows.push_back(invoiceListRow(*data));
    const bool found = !rows.empty();
    if (!found) {
        rows.push_back(invoiceListBlankRow());
        ENABLEBUTTON(l.incluir);
        ENABLEBUTTON(l.fechar);
    } else {
        ENABLEALLBUTTONS(l.buttons());
        stepButtons(l);
    }
    l.grid->nCurrent = 1;
    BROREFRESHNOW(l.grid);
    // the blank row of an empty search is no record: the status text says nothing was found
    if (!found) BROMESSAGE(l.grid, browseCountMessage(0));
    n.waitClose();
    SGETFOCUS(l.expression);
    return true;
}

std::pair<std::string, std::string> currentInvoice(const NotaList& l) {
    const auto& rows = GETBROCONTEUDO(l.grid);
    const int at = GETBROATUAL(l.grid);
    if (at < 1 || at > static_cast<int>(rows.size())) return {};
    return {trim(rows[static_cast<size_t>(at - 1)][1].toString()), rows[static_cast<size_t>(at - 1)][2].toString()};
}

// _STARTWEBSERVICE
void STARTWEBSERVICE(const NotaList& l) {
    auto& n = velq::notifier();
    const auto [series, number] = currentInvoice(l);
    if (velq::parseNumber(number) == 0) {
        n.message("É necessário selecionar uma nota gerada para enviar! ");
        return;
    }
    const ZtFound authorised = ISNOTAAUTORIZADA(series, number);
    if (authorised == ZtFound::unread) return;
    if (authorised == ZtFound::yes) {
        n.message("Nota fiscal já autorizada ! ");
        return;
    }
    if (!appSteps().sendNfe) return;
    std::string receipt, key;
    appSteps().sendNfe(series, number, number, receipt, key, false);
    if (!trim(receipt).empty() && appSteps().queryNfe) {
        // the unsigned document as the engine wrote it: <root>/Xml/<branch>/Danfe/<key>.xml, the
        // root being the branch's NF-e settings folder
        const auto stored = PSQ("arq200", "c200fili_", Value(oSistema->cFilial_), "c200past_", Value(""));
        if (!stored) return;
        const std::string root = trim(stored->toString());
        NfeQueryEntry e{(nfeBranchFolder(root, trim(oSistema->cFilial_)) / "Danfe" / (trim(key) + ".xml")).string(),
                        series, number, key, receipt};
        appSteps().queryNfe({e});
    }
}

// _STARTDANFE
void STARTDANFE(const NotaList& l) {
    const auto [series, number] = currentInvoice(l);
    if (series.empty() || trim(number).empty()) {
        velq::notifier().message("É necessário selecionar uma nota para ser visualizada!");
        return;
    }
    ZTIMPRIMENFEPRODUTOS(series, number);
}

// _STARTMAIL
void STARTMAIL(const NotaList& l) {
    auto& n = velq::notifier();
    const auto [series, number] = currentInvoice(l);
    const ZtFound authorised = ISNOTAAUTORIZADA(series, number);
    if (authorised == ZtFound::unread) return;
    if (authorised == ZtFound::no) {
        n.message("Nota fiscal não autorizada ! ");
        return;
    }
    if (!appSteps().mailNfe) return;
    auto d = ZtSqlData::New("SELECT c201emis_, c044totn_, c044clie_, c201chav_, c201prot_, c201drec_ FROM arq201 "
                            "INNER JOIN arq044 ON c044fili_ = c201fili_ AND c044seri_ = c201seri_ AND c044nume_ = "
                            "c201nota_ WHERE c201fili_ = " + q(oSistema->cFilial_) + " AND c201seri_ = " + q(series) +
                                " AND c201nota_ = " + q(number),
                            1);
    if (d->nRecords == 0) return;
    const Value emission = d->Fld("c201emis_");
    NfeMailEntry e{series,
                   number,
                   emission.isDate() ? emission.date().toDMY() : ZTFORMATDATE(emission),
                   velq::TRANSFORMWHOLE(d->Fld("c044totn_"), "@E 9,999,999.99"),
                   d->Fld("c044clie_").toString(),
                   d->Fld("c201chav_").toString(),
                   d->Fld("c201prot_").toString(),
                   ZTCONVERTDATETIMEWEBSERVER(trim(d->Fld("c201drec_").toString()))};
    appSteps().mailNfe({e});
}

}  // namespace

void FATLAN02() {
    auto lp = std::make_shared<NotaList>();
    NotaList& l = *lp;
    std::weak_ptr<NotaList> lw = lp;
    Window w = WINDOWNEW(0, 0, 30, 80, "Notas Fiscais");
    ZTNOTHINGTOKEEP(w);   // a search and a list
    l.w = w;
    auto refresh = [lw](int mode) {
        if (auto l = lw.lock()) NOTAREFRESH(*l, mode);
    };
    box(w, 4, 8, 80, 760, "Opções de consulta:", 0);
    wideLabel(w, 26, 14, "Data Inicial:");
    l.from = get(w, 26, 130, 10, "@K 99/99/9999", "Data inicial da emissão.");
    wideLabel(w, 26, 230, "Data Final:");
    l.to = get(w, 26, 340, 10, "@K 99/99/9999", "Data final da emissão.");
    wideLabel(w, 26, 440, "Situação:");
    l.situation = combo(w, 26, 540, {"Não Enviadas", "Enviadas", "Autorizadas", "Canceladas", "Todas"},
                        "Situação das notas fiscais.", 0, 20);
    wideLabel(w, 56, 14, "   Expressão:");
    l.expression = get(w, 56, 130, 40, "@K!",
                       "Digite a expressão (número ou nome do cliente) e tecle ENTER ou clique no botão ao lado para "
                       "consultar.");
    GETACTION(l.expression, [refresh] {
        refresh(1);
        return true;
    });
    search(w, 56, 440, [refresh] { refresh(2); }, "Clique aqui para fazer a consulta.");
    // 443 pixels high: the grid ends above the row of buttons
    l.grid = BROWSECLASSNEW(88, 8, 443, 760, "Visualização das notas fiscais.", true);
    BROCOLUMN(l.grid, gridTitles(invoiceListColumns()));
    BROSETSIZEHEADERS(l.grid, gridWidths(invoiceListColumns()));
    BROLEGEND(l.grid, std::vector<LegendRow>{{4, "Não Enviadas"}, {2, "Enviadas"}, {3, "Autorizadas"}, {1, "Canceladas"}});
    BROEDIT(l.grid, invoiceListBlankRow());
    BRONOEDIT(l.grid);
    WBROWSECLASS(w, l.grid);

    const double row = place::buttonRow(545);
    l.incluir = WBUTTONWINDOW(w, row, place::buttonCol(200), "Incluir", [lw, refresh] {
        bool cloned = false;
        NOTAFORM("", "", cloned);
        refresh(2);
    }, "Incluir uma nova nota fiscal.", 0, false, "add16");
    l.alterar = WBUTTONWINDOW(w, row, place::buttonCol(295), "Alterar", [lw, refresh] {
        auto l = lw.lock();
        if (!l) return;
        const auto [series, number] = currentInvoice(*l);
        if (trim(number).empty()) return;
        bool cloned = false;
        const bool saved = NOTAFORM(series, number, cloned);
        if (cloned || saved) refresh(2);
    }, "Alterar a nota fiscal selecionada.", 0, false, "edit16");
    l.enviar = WBUTTONWINDOW(w, row, place::buttonCol(390), "Enviar", [lw, refresh] {
        auto l = lw.lock();
        if (!l) return;
        STARTWEBSERVICE(*l);
        refresh(2);
    }, "Enviar a nota fiscal selecionada.", 0, false, "down16");
    l.danfe = WBUTTONWINDOW(w, row, place::buttonCol(485), "Danfe", [lw] {
        if (auto l = lw.lock()) STARTDANFE(*l);
    }, "Visualizar o DANFE da nota selecionada.", 0, false, "print16");
    l.email = WBUTTONWINDOW(w, row, place::buttonCol(580), "E-Mail", [lw, refresh] {
        auto l = lw.lock();
        if (!l) return;
        STARTMAIL(*l);
        refresh(2);
    }, "Enviar por e-mail o XML e o DANFE da nota selecionada.", 0, false, "mail16");
    l.fechar = WBUTTONWINDOW(w, row, place::buttonCol(675), "Fechar", [ww = std::weak_ptr<ZtWindow>(w)] {
        if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
    }, "Fechar a janela.", 0, false, "close16");

    GETTEXT(l.from, Value(PRIDIAMES(oSistema->dDataSys_)));
    GETTEXT(l.to, Value(oSistema->dDataSys_));
    COMBOSET(l.situation, 5);
    ZTWINDOWSTART(w, [lw] {
        auto l = lw.lock();
        if (!l) return;
        SETCOMBO(l->situation, 5);
        COMBOBITMAPS(l->situation, {"status4", "status2", "status3", "status1", ""});
        for (const Button& b : {l->enviar, l->danfe, l->email, l->alterar}) DISABLEBUTTON(b);
        SGETFOCUS(l->expression);
        // the period's invoices are listed at once, as the other lists do; the search button
        // searches again with what the user chose
        NOTAREFRESH(*l, 2);
    });
    SHOW(w);
    ACTIVE(w);
}
