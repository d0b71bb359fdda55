/*
 * Keeps the operation natures of arq071, each with a CFOP, a description, tax flags and two free
 * texts, behind a list that can be filtered and sorted. natureFilter and natureOrder turn the
 * items chosen in four combos into SQL, and the list's prepare step calls them before each search,
 * so the query follows the combos as they stand. In the form, FIELDS loads the controls and SALVAR
 * writes them back, passing both free texts through natureMemoText.
 */
#include "app/registers/FATARQ04.h"

#include <memory>

#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "app/utilities/TOOLS.h"
#include "data/records.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/combo.h"
#include "ui/radio.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

// Relies on the first digit of a CFOP: 1, 2 and 3 are entries from the same state, another state
// and abroad, and 5, 6 and 7 are the matching exits. The destination is added to the base digit,
// so operation 2 with destination 3 gives '3' and operation 1 with destination 2 gives '6'. A
// destination outside 1 to 3 takes all three digits of the operation. Only digits computed here
// enter the SQL text.
std::string natureFilter(int nOperacao, int nDestino) {
    const char base = nOperacao == 2 ? '1' : '5';
    if (nDestino >= 1 && nDestino <= 3) return std::string("LEFT(c071masc_, 1) = '") + char(base + nDestino - 1) + "'";
    return std::string("LEFT(c071masc_, 1) IN ('") + base + "', '" + char(base + 1) + "', '" + char(base + 2) + "')";
}

// Any value other than 2 falls back to the first choice, so 0 and 0 sort by CFOP, ascending.
std::string natureOrder(int by, int direction) {
    return std::string(by == 2 ? "c071desc_" : "c071masc_") + (direction == 2 ? " DESC" : " ASC");
}

// Puts the text on one line by turning each line break into one space: "a\r\nb" becomes "a b",
// while two breaks in a row leave two spaces. Testing single bytes is enough, because in UTF-8 the
// bytes of CR and LF are never part of a longer character.
std::string natureMemoText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps over the CR of a pair so that its LF alone yields the space. The bound test stops
        // a CR at the very end from looking past the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
    }
    return RETIRAACENTO(out);
}

namespace {


// State of one open form, owned by NATUREZAFORM. autoObs decides whether obs can be edited, and
// obsRule keeps the two in step.
struct NatureForm {
    Window w;
    DbfRecord handle;
    Get code, cfop, desc;
    Combo csosn;
    Check icms, ipi, pisCofins, autoObs;
    Edit obs, memo;
    bool saved = false;
};

// Changes only whether the note can be edited. Its text stays when the box is cleared, and SALVAR
// writes it all the same.
void obsRule(NatureForm& f) {
    if (LCHECKGET(f.autoObs)) ENABLEEDITTEXT(f.obs);
    else DISABLEEDITTEXT(f.obs);
}

// The plain fields.
const FormFields<NatureForm>& natureFields() {
    // Holds only the two plain text fields. The combo, checks and edits are handled one by one, so
    // a new control of those kinds needs a line in both FIELDS and SALVAR.
    static const FormFields<NatureForm> t{
        "arq071",
        {{&NatureForm::cfop, "c071masc_", 40, 18, "C.F.O.P.:", 130, "@K", "Informe o código fiscal da operação (CFOP)."},
         {&NatureForm::desc, "c071desc_", 70, 18, "Descrição:", 130, "@K!S80", "Descrição da natureza de operação."}}};
    return t;
}

// _FIELDS
void FIELDS(NatureForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    // False for a new nature, because row is tested before it is used, and for any stored value
    // other than "S".
    auto flag = [&](const char* column) { return row && utf8::trim(row->Fld(column).toString()) == "S"; };
    GETTEXT(f.code, Value(row ? row->Fld("c071codi_").toString() : std::string("000000")));
    loadFields(f, natureFields(), row);
    // The first item stands for a new nature, a blank code and a code the list does not have.
    int item = 1;
    if (row) {
        // Matched against the first 3 characters of each list entry, the same part SALVAR stores,
        // so every entry has to begin with its 3-character code.
        const std::string code = utf8::trim(row->Fld("c071csit_").toString());
        for (size_t i = 0; i < csosnList().size(); ++i)
            if (!code.empty() && utf8::left(csosnList()[i], 3) == code) item = static_cast<int>(i) + 1;
    }
    COMBOSET(f.csosn, item);
    CHECKSET(f.icms, flag("c071trib_"));
    CHECKSET(f.ipi, flag("c071tipi_"));
    CHECKSET(f.pisCofins, flag("c071tpco_"));
    CHECKSET(f.autoObs, flag("c071impo_"));
    TEXTEDIT(f.obs, row ? row->Fld("c071obse_").toString() : std::string(" "));
    TEXTEDIT(f.memo, row ? row->Fld("c071memo_").toString() : std::string(" "));
}

// _SALVAR
bool SALVAR(NatureForm& f) {
    // Unlike the carrier form, this stops at the first problem. Both refusals return before the
    // wait message opens, so there is nothing to close on those paths.
    if (REGISTERTEXT(f.cfop).empty())
        return REGISTERREFUSE({"O código fiscal da operação deve ser preenchido !", "c071masc_"}, f, natureFields());
    if (REGISTERTEXT(f.desc).empty())
        return REGISTERREFUSE({"O descrição do CFOP deve ser preenchida !", "c071desc_"}, f, natureFields());
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, gravando os dados...");
    RegisterWrite how{"c071codi_", "arq071", true, "Dados gravados!    ", "Não foi possível gravar os dados!"};
    const bool ok = REGISTERWRITE(f.handle, f.code, how, [&] {
        queueFields(f.handle, f, natureFields());
        ZTSETFIELD(f.handle, "c071csit_", Value(utf8::left(GETTEXTCOMBO(f.csosn), 3)));
        ZTSETFIELD(f.handle, "c071trib_", Value(CHECKSN(LCHECKGET(f.icms))));
        ZTSETFIELD(f.handle, "c071tipi_", Value(CHECKSN(LCHECKGET(f.ipi))));
        ZTSETFIELD(f.handle, "c071tpco_", Value(CHECKSN(LCHECKGET(f.pisCofins))));
        ZTSETFIELD(f.handle, "c071impo_", Value(CHECKSN(LCHECKGET(f.autoObs))));
        // Line breaks are not kept: a note typed on three lines comes back as one when the record
        // is next opened.
        ZTSETFIELD(f.handle, "c071obse_", Value(natureMemoText(TEXTEDIT(f.obs))));
        ZTSETFIELD(f.handle, "c071memo_", Value(natureMemoText(TEXTEDIT(f.memo))));
    });
    n.waitClose();
    return ok;
}

// _NATUREZAFORM: true when the form was closed right after Gravar.
bool NATUREZAFORM(const std::string& code) {
    // Lives until the function returns; the box action and the window start reach it through wf
    // and do nothing if it is gone.
    auto f = std::make_shared<NatureForm>();
    std::weak_ptr<NatureForm> wf = f;
    f->handle = DBFNEW("arq071", "c071codi_", code, false, false, true);
    Window w = WINDOWNEW(0, 0, 27, 72, "Código de Natureza de Operação");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 130, 6, "Z@K 999999", "Informe o codigo para alterar, F3=Procurar 0=Incluir.");
    placeFields(w, *f, natureFields());
    label(w, 100, 18, "C.S.O.S.N.:");
    f->csosn = combo(w, 100, 130, csosnList(), "Código de situação da operação no Simples Nacional.", 0, 75);
    box(w, 130, 8, 221, 680, "Tributação");
    f->icms = check(w, 150, 20, "Operação Tributada ICMS.", "A operação é tributada pelo ICMS.");
    f->ipi = check(w, 172, 20, "Operação Tributada IPI.", "A operação é tributada pelo IPI.");
    f->pisCofins = check(w, 194, 20, "Operação Tributada PIS/COFINS.", "A operação é tributada pelo PIS e pela COFINS.");
    box(w, 225, 8, 360, 680, "Observações na nota fiscal");
    f->autoObs = check(w, 245, 20, "Preenche observação automático na NFe:",
                       "Se marcado, a observação é levada automaticamente para a NF-e.");
    f->obs = WEDITTEXT(w, editRow(268), editCol(20), editRow(268) + 5, editCol(20) + 62);
    box(w, 370, 8, 480, 680, "Detalhamento da operação");
    f->memo = WEDITTEXT(w, editRow(392), editCol(20), editRow(392) + 4.8, editCol(20) + 62);
    registerFormButtons(w, 495, 480, f);
    CHECKACTION(f->autoObs, [wf] {
        if (auto f = wf.lock()) obsRule(*f);
        return true;
    });
    ZTEVENTS(w);
    // Runs before the window start below, whose obsRule depends on the check box that FIELDS sets.
    FIELDS(*f);
    ZTWINDOWSTART(w, [wf] {
        auto f = wf.lock();
        if (!f) return;
        DISABLEGET(f->code);
        // Needed once here as well as in the box's action, so the note opens enabled or disabled
        // according to the stored flag.
        obsRule(*f);
        SGETFOCUS(f->cfop);
    });
    SHOW(w);
    ACTIVE(w);
    // After the window has run, since SALVAR uses the handle until the form closes.
    ENDDBF(f->handle);
    return f->saved;
}

// The list's own controls.
// The lists are the window's: the filters only look at them (each list's action refreshes the
// list window, whose query reads these filters).
struct NatureFilters {
    std::weak_ptr<ZtCombo> operation, order, direction, destination;
    int nOperacao = 1, nDestino = 4;
};

// Gives the chosen item, counted from 1, or the fallback when the combo no longer exists or
// reports no item above 0.
int itemOf(const std::weak_ptr<ZtCombo>& list, int fallback) {
    const Combo c = list.lock();
    const int i = c ? GETINDEXCOMBO(c) : 0;
    return i > 0 ? i : fallback;
}

bool deleteNature(const std::string& code) {
    RegisterDelete how;
    how.table = "arq071";
    how.keyColumn = "c071codi_";
    how.perCompany = true;
    // headers and items both name natures
    how.inUse = [](const std::string& c, bool lock) {
        // The items are searched only when no header names the nature. The lock flag goes to both
        // searches, so the check treats the two tables alike.
        return REGISTERINUSE("arq044", "c044cfop_", c, true, lock) || REGISTERINUSE("arq045", "c045cfop_", c, true, lock);
    };
    how.refused = "Não é possível excluir o CFOP pois o mesmo já possui registro! ";
    how.question = "Deseja mesmo excluir o CFOP ? ";
    how.failed = "Não foi possível excluir o CFOP!";
    how.done = "Registro excluido!";
    return REGISTERDELETE(code, how);
}

// The list's query and columns; the list's filters and order come in before each search.
RegisterRefresh natureList() {
    RegisterRefresh r;
    r.columns = {{"Código", 80, {"c071codi_"}},
                 {"CFOP", 90, {"c071masc_"}},
                 {"Descrição Resumida", 550, {"c071desc_"}}};
    r.query.from = "arq071";
    r.query.companyColumn = "c071fili_";
    r.query.searchColumns = {"c071desc_", "c071codi_", "c071masc_"};
    r.query.digitColumns = {"c071masc_"};   // a CFOP typed with or without its point
    r.emptyMessage = "Nenhuma natureza de operação encontrada com o texto informado!";
    r.accessFailure = " Não foi possível acessar a tabela de CFOP!";
    return r;
}

}  // namespace

// Arguments outside their range are brought back to a default: an operation other than 2 becomes
// 1, and a destination outside 1 to 4 becomes 4. A call with operation 2 and destination 0 thus
// opens on all entries, with the filter IN ('1', '2', '3').
std::string FATARQ04(bool selectMode, int nDestino, int nOperacao) {
    auto filters = std::make_shared<NatureFilters>();
    filters->nOperacao = nOperacao == 2 ? 2 : 1;
    filters->nDestino = nDestino >= 1 && nDestino <= 4 ? nDestino : 4;
    RegisterListSpec s;
    s.title = "Cadastro de Natureza de Operação";
    s.gridMessage = "Visualização da consulta de códigos fiscais de operação.";
    s.refresh = natureList();
    // Reads the combos anew for each search instead of remembering a filter. Sharing filters by
    // pointer lets this callback see the combos that the controls callback creates later.
    s.refresh.prepare = [filters](RegisterQuery& q, const std::string&) {
        q.filter = natureFilter(itemOf(filters->operation, filters->nOperacao), itemOf(filters->destination, filters->nDestino));
        q.orderBy = natureOrder(itemOf(filters->order, 1), itemOf(filters->direction, 1));
        return true;
    };
    // the frame holds the search row and the three rows of lists, each clear of the frame's edges
    s.searchTop = 26;
    s.searchLeft = 24;
    s.gridTop = 126;
    s.controls = [filters](RegisterList& l, const std::function<void()>& refresh) {
        const Window& w = l.w;
        box(w, 4, 4, 116, 776, "Opções de consulta:");
        label(w, 56, 24, "Filtrar Operação:");
        const Combo operation =
            combo(w, 56, 135, {"Saídas", "Entradas"}, "Filtrar as naturezas de saída ou de entrada.", 0, 14);
        label(w, 56, 294, "Ordenar consulta por:");
        const Combo order = combo(w, 56, 431, {"Código Fiscal", "Descrição"}, "Ordem da consulta.", 0, 15);
        const Combo direction =
            combo(w, 56, 581, {"Crescente", "Decrescente"}, "Ordem crescente ou decrescente.", 0, 14);
        label(w, 86, 24, " Filtrar Destino:");
        const Combo destination = combo(w, 86, 135, {"Dentro Estado", "Fora Estado", "Exterior", "Todos"},
                                        "Filtrar as naturezas pelo destino da operação.", 0, 14);
        // Stored before any item is set or any action attached, so a search started from a combo
        // can already find all four.
        filters->operation = operation;
        filters->order = order;
        filters->direction = direction;
        filters->destination = destination;
        // The starting items are set while the combos have no action yet, so setting them does not
        // start a search for each one.
        COMBOSET(operation, filters->nOperacao);
        COMBOSET(destination, filters->nDestino);
        COMBOSET(order, 1);
        COMBOSET(direction, 1);
        // choosing an item of any list searches again at once
        for (const Combo& c : {operation, order, direction, destination})
            COMBOACTION(c, [refresh] {
                refresh();
                return true;
            });
    };
    s.selectMode = selectMode;
    s.noChoice = std::string(6, ' ');
    s.form = NATUREZAFORM;
    s.includeMessage = "Incluir uma nova natureza de operação.";
    s.editMessage = "Alterar a natureza de operação selecionada.";
    s.remove = deleteNature;
    s.removeMessage = "Excluir a natureza de operação selecionada.";
    return REGISTERLISTWINDOW(s);
}

// Passes on the columns of the local field table, so other files need not know NatureForm.
FormColumns natureFormColumns() { return formColumns(natureFields()); }
RegisterRefresh natureListRefresh() { return natureList(); }
