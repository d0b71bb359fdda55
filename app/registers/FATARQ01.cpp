/*
 * Lists, edits, saves and deletes payment conditions in arq046, each with its instalments in
 * arq046b. The split and the plan checks are plain functions over a vector of rows; planOf and
 * showPlan convert between that vector and the grid's cells, and the grid holds the working copy
 * of the plan while the form is open. FIELDS loads the record and ITENSREFRESH then loads its
 * rows; SALVAR runs the end check and writes both tables through one REGISTERWRITE, and EXCLUIR
 * removes from both. Totals are compared as integers in units of 10^-8, so a complete plan is
 * exactly 100 and not merely close to it.
 */
#include "app/registers/FATARQ01.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "ui/browse_window.h"
#include "ui/combo.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {

// Percentages compared in units of 10^-8, as they are written.
long long units(double percent) { return std::llround(percent * 1e8); }
// 100 percent in these units: 100 × 10^8 = 10,000,000,000, which does not fit a 32-bit int.
constexpr long long kHundred = 10000000000LL;

// A parcel is its number, above zero: blanks, or the "000" an emptied cell is filled to, are none.
bool numbered(const std::string& parcel) {
    // Both tests are needed: atoi alone would read "1A" as 1, and digits alone would let "000"
    // through.
    const std::string t = utf8::trim(parcel);
    return utf8::allDigits(t) && std::atoi(t.c_str()) > 0;
}

// Adds the doubles first and rounds once at the end, so small binary errors in the sum disappear:
// 33.33333333 + 33.33333333 + 33.33333334 comes out as exactly kHundred. No rows give 0.
long long sumUnits(const std::vector<Instalment>& rows) {
    double sum = 0;
    for (const auto& r : rows) sum += r.percent;
    return units(sum);
}

}  // namespace

// Hands out the shares as integer units, so rounding cannot pile up over the rows. With 3 parts 30
// days apart it returns 33.33333333 at 30 days, 33.33333333 at 60 and 33.33333334 at 90. A count
// of 0 or less gives a single row of 100.
std::vector<Instalment> conditionSplit(int parts, int days) {
    const int n = std::max(1, std::min(parts, kMaxInstalments));
    const double share = velq::ROUND(100.0 / n, 8);
    std::vector<Instalment> rows;
    long long given = 0;
    for (int i = 1; i <= n; ++i) {
        char parcel[12];
        std::snprintf(parcel, sizeof parcel, "%03d", i);
        // The last share can also come out smaller than the others: for 7 parts the share rounds
        // up to 14.28571429, six of them give 85.71428574, and the last row takes 14.28571426.
        const long long u = i < n ? units(share) : kHundred - given;
        given += u;
        rows.push_back({parcel, static_cast<double>(i) * days, static_cast<double>(u) / 1e8});
    }
    return rows;
}

// Looks at the total and at the last row only; gaps in earlier rows are left for planEndCheck. The
// first failure is the one returned. An empty plan passes, and so does one already at exactly 100.
PlanProblem planAddCheck(const std::vector<Instalment>& rows) {
    const int last = static_cast<int>(rows.size());
    if (sumUnits(rows) > kHundred) return {"O Percentual Total não pode ser superior a 100%!", 0, 3};
    if (last > 0 && !numbered(rows.back().parcel)) return {"Item deve ter uma parcela !", last, 1};
    if (last > 0 && !(units(rows.back().percent) > 0)) return {"Item deve ter um percentual!", last, 3};
    // With 98 rows one more still fits; with 99 the new one would be the hundredth.
    if (last >= kMaxInstalments)
        return {"Uma condição de pagamento pode ter no máximo 99 parcelas!", last, 1};
    return {};
}

// Rows of 30 and 45 lead to a new row of 25. A plan already at 100 gets a row of 0, which the end
// check refuses until the shares are changed. planAddCheck has to pass first, because a total
// above 100 would make the rest negative.
Instalment planNextRow(const std::vector<Instalment>& rows) {
    return {"  ", 0, static_cast<double>(kHundred - sumUnits(rows)) / 1e8};
}

// Tests the total before the rows, so an empty plan fails at once with a sum of 0, and the loop
// only runs on plans that add up.
PlanProblem planEndCheck(const std::vector<Instalment>& rows) {
    const long long sum = sumUnits(rows);
    if (sum < kHundred) return {"O Percentual Total não pode estar abaixo de 100%!", 0, 3};
    if (sum > kHundred) return {"O Percentual Total não pode ser superior a 100%!", 0, 3};
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        if (!numbered(rows[i].parcel)) return {"Item deve ter uma parcela !  ", row, 1};
        if (!(units(rows[i].percent) > 0)) return {"Item deve ter um percentual !  ", row, 3};
        // A split into 99 parts 120 days apart passes here up to row 83 (83 × 120 = 9960) and is
        // refused at row 84, with 10080 days.
        if (rows[i].days > kMaxInstalmentDays || rows[i].days < 0)
            return {"Item deve ter de 0 a 9999 dias !  ", row, 2};
    }
    return {};
}

namespace {

using velq::sql::q;

// The cell order is shared knowledge: planOf reads the cells back as r[0] to r[2], and the column
// numbers 1 to 3 used by editColumn and PlanProblem count the same cells from one. Change them
// together.
Value gridRow(const Instalment& r) { return Value::array({r.parcel, r.days, r.percent}); }
// Gives the grid a row to stand on when there is no plan. planOf reads it as an instalment with a
// blank parcel and 0 percent, so both plan checks refuse it.
Value blankRow(int blanks = 3) { return gridRow({std::string(static_cast<size_t>(blanks), ' '), 0, 0}); }

// State of one open form. CONDICAOFORM owns it through a shared pointer, and the callbacks reach
// it through weak ones.
struct ConditionForm {
    Window w;
    DbfRecord handle;
    Get code, desc, parts, days;
    Check noReceivables;
    Browse grid;
    bool saved = false;
    bool planUnread = false;   // the stored instalments could not be read: the grid is no plan to save
};

// Takes a copy, so changes made to the result reach the grid only when they are passed back
// through showPlan.
std::vector<Instalment> planOf(const Browse& grid) {
    std::vector<Instalment> rows;
    for (const Value& r : GETBROCONTEUDO(grid)) rows.push_back({r[0].toString(), r[1].number(), r[2].number()});
    return rows;
}

// Replaces the whole content, puts in a blank row when the plan is empty, and holds the current
// row between 1 and the row count: after the last of 4 rows is deleted, current arrives as 4 and
// becomes 3.
void showPlan(const Browse& grid, const std::vector<Instalment>& rows, int current = 1) {
    velq::Array& content = GETBROCONTEUDO(grid);
    content.clear();
    for (const auto& r : rows) content.push_back(gridRow(r));
    if (content.empty()) content.push_back(blankRow());
    grid->nCurrent = std::max(1, std::min(current, static_cast<int>(content.size())));
    BROREFRESHNOW(grid);
    BROSETLINE(grid, grid->nCurrent);
}

// A failed check: the row made current and the column focused, then the message.
bool refuse(const ConditionForm& f, const PlanProblem& p) {
    if (p.row > 0) BROSETLINE(f.grid, p.row);
    if (p.column > 0) BROSETCOLUMN(f.grid, p.column);
    velq::notifier().message(p.message);
    return false;
}

// _ITENSREFRESH: the condition's instalments in parcel order.
void ITENSREFRESH(ConditionForm& f) {
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, carregando os ítens...");
    std::vector<Instalment> rows;
    // A new condition has nothing stored, so no query runs and the empty list reaches showPlan as
    // a blank row.
    if (f.handle.lFound) {
        auto data = ZtSqlData::New("SELECT c046parc_, c046dias_, c046perc_ FROM arq046b WHERE c046fili_ = " +
                                   q(oSistema->cFilial_) + " AND c046codi_ = " + q(REGISTERTEXT(f.code)) +
                                   " ORDER BY c046parc_");
        if (data->failed()) {   // the grid stays as it was
            n.waitClose();
            if (!ztFailureTold()) n.message(" Não foi possível acessar a tabela de ítens da condição de pagamento !");
            // SALVAR tests this before anything else. A save deletes the stored instalments and
            // writes the grid in their place, so saving after a failed read would replace the real
            // plan with whatever the grid happened to hold.
            f.planUnread = true;
            return;
        }
        for (data->GoTop(); !data->Eof(); data->Skip())
            rows.push_back({data->Fld("c046parc_").toString(), data->Fld("c046dias_").number(),
                            data->Fld("c046perc_").number()});
    }
    n.waitClose();
    // Reached only when the read worked or none was needed, so a later successful reload lifts the
    // block on saving.
    f.planUnread = false;
    showPlan(f.grid, rows);
}

// The rule of "Não gera contas a receber": ticked, the plan is emptied and the grid disabled.
void noReceivablesRule(ConditionForm& f) {
    if (LCHECKGET(f.noReceivables)) {
        // The rows are not kept anywhere: unticking the box enables the grid again but brings back
        // only this blank row.
        GETBROCONTEUDO(f.grid) = velq::Array{blankRow(2)};
        f.grid->nCurrent = 1;
        BROREFRESHNOW(f.grid);
        BRODISABLE(f.grid);
    } else {
        BROENABLE(f.grid);
    }
}

// _GERAGRID
void GERAGRID(ConditionForm& f) {
    // Replaces all rows in the grid, typed ones included, without asking. The form's starting
    // values of 1 part and 30 days give one row "001" at 30 days with 100 percent. The part count
    // is limited inside conditionSplit, while days too large for their column are caught by the
    // end check.
    const int parts = static_cast<int>(GETTEXT(f.parts).number());
    const int days = static_cast<int>(GETTEXT(f.days).number());
    showPlan(f.grid, conditionSplit(parts, days));
}

// _ADDITEM
bool ADDITEM(ConditionForm& f) {
    // The checks and the new row work from the same snapshot, so the remainder offered is that of
    // the plan just checked.
    const auto rows = planOf(f.grid);
    const PlanProblem p = planAddCheck(rows);
    if (!p.ok()) return refuse(f, p);
    GETBROCONTEUDO(f.grid).push_back(gridRow(planNextRow(rows)));
    return true;
}

// _ENDITENS
bool ENDITENS(ConditionForm& f) {
    // Serves both the grid's own end event and SALVAR, so leaving the grid and saving obey the
    // same rules.
    const PlanProblem p = planEndCheck(planOf(f.grid));
    return p.ok() || refuse(f, p);
}

// _DELITEM
bool DELITEM(ConditionForm& f) {
    // Any answer but the first, "Sim", leaves the plan as it is.
    if (velq::notifier().askDefault("Deseja mesmo excluir este item ? ", {"Sim", "Não"}, 2) != 1) return false;
    auto rows = planOf(f.grid);
    const int at = GETBROATUAL(f.grid);
    // Grid rows count from 1 and the vector from 0. The range test matters because erasing at a
    // position outside the vector is undefined.
    if (at >= 1 && at <= static_cast<int>(rows.size())) rows.erase(rows.begin() + (at - 1));
    // The same number now points at the row that followed the deleted one, and showPlan pulls it
    // back if there was none.
    showPlan(f.grid, rows, at);
    return true;
}

// The plain field.
const FormFields<ConditionForm>& conditionFields() {
    // One table serves placing, loading, saving and refusing, so a field added here takes part in
    // all of them. It is static because a reference to it is returned.
    static const FormFields<ConditionForm> t{"arq046",
                                             {{&ConditionForm::desc, "c046desc_", 40, 18, "Descrição:", 120, "@K!",
                                               "Digite a descrição da condição."}}};
    return t;
}

// _FIELDS
void FIELDS(ConditionForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? row->Fld("c046codi_").toString() : std::string("000000")));
    loadFields(f, conditionFields(), row);
    // Testing row first keeps a new condition from reading through a null pointer; it starts
    // unticked, as does a stored value other than "S".
    CHECKSET(f.noReceivables, row && utf8::trim(row->Fld("c046nger_").toString()) == "S");
}

// _SALVAR
bool SALVAR(ConditionForm& f) {
    if (REGISTERDETAILSUNREAD(f.planUnread, "as parcelas")) return false;
    // Read once, so the end check, the rows written and the stored flag all follow the same
    // answer.
    const bool none = LCHECKGET(f.noReceivables);
    if (!none && !ENDITENS(f)) {
        BROSETCOLUMN(f.grid, 3);
        return false;
    }
    if (REGISTERTEXT(f.desc).empty())
        return REGISTERREFUSE({"Condição de pagamento deve ter uma descrição!", "c046desc_"}, f, conditionFields());
    // With the box ticked the plan is empty, so the step below only deletes, and instalments
    // stored earlier are gone after the save.
    const auto plan = none ? std::vector<Instalment>{} : planOf(f.grid);
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, gravando os dados...");
    RegisterWrite how{"c046codi_", "arq046", true, "Dados gravados!    ", "Não foi possível gravar os dados!"};
    // the instalments go in the same transaction as their condition, after it
    how.details = [&](const std::string& code) {
        n.waitOpen("Gravando os ítens...");
        // Deleting everything and inserting the plan again spares tracking which rows were
        // changed, removed or renumbered.
        ZTEXECSQL("DELETE FROM arq046b WHERE c046fili_ = " + q(oSistema->cFilial_) + " AND c046codi_ = " + q(code));
        // every row goes: the end check has refused a row without its parcel number
        for (const auto& r : plan) {
            // The parcel is trimmed before it is cut to 3 characters, so leading blanks cannot
            // push digits out. The percentage is written with 8 decimals, the same precision the
            // end check compared.
            ZTEXECSQL("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES (" +
                      q(oSistema->cFilial_) + ", " + q(code) + ", " + q(utf8::left(utf8::trim(r.parcel), 3)) + ", " +
                      ztRenderValue({"c046dias_", Value(r.days), 'N', 4, 0}, true) + ", " +
                      ztRenderValue({"c046perc_", Value(r.percent), 'N', 18, 8}, true) + ")");
        }
    };
    const bool ok = REGISTERWRITE(f.handle, f.code, how, [&] {
        queueFields(f.handle, f, conditionFields());
        ZTSETFIELD(f.handle, "c046nger_", Value(CHECKSN(none)));
    });
    n.waitClose();
    return ok;
}

// Builds the editable column for cell n, counted from 1. The closures hold the grid weakly because
// the grid will hold the column: a strong pointer would close a cycle and neither would be freed.
BrowseColumn editColumn(const Browse& b, int n, const char* header, const char* picture, const char* message) {
    BrowseColumn c;
    c.cHeader = header;
    c.lEdit = true;
    c.cPicture = picture;
    c.cColMessage = message;
    std::weak_ptr<BrowseDescriptor> wb = b;
    c.bEditValue = [wb, n] { return wb.lock() ? CB(wb.lock(), n) : Value(); };
    // the grid draws a number as a bitmap: days and percentages are shown as text in their picture
    const std::string shown = picture[0] == 'Z' ? std::string() : std::string(picture);
    // A parcel, whose picture begins with Z, leaves shown empty and is drawn as it is held;
    // numbers in the other two columns go through TRANSFORM.
    c.bData = [wb, n, shown] {
        const Value v = wb.lock() ? CB(wb.lock(), n) : Value();
        return v.isNumber() && !shown.empty() ? Value(velq::TRANSFORM(v, shown)) : v;
    };
    c.bSave = [wb, n] {
        auto g = wb.lock();
        if (!g) return;
        Value v = VAR(g);
        // a parcel cell left empty or at zero is filled to "000", which is no parcel: the row
        // takes its own number, as the split numbers its rows
        if (n == 1 && !numbered(v.toString())) {
            char parcel[12];
            // An empty parcel on row 4 becomes "004"; max keeps the number at 1 or more when the
            // grid reports no current row.
            std::snprintf(parcel, sizeof parcel, "%03d", std::max(1, GETBROATUAL(g)));
            v = Value(std::string(parcel));
        }
        GB(g, n, v);
    };
    return c;
}

// _CONDICAOFORM
bool CONDICAOFORM(const std::string& code) {
    // This pointer keeps the form alive until the function returns. Callbacks lock wf first, so
    // one that fires later finds nothing and does no work.
    auto f = std::make_shared<ConditionForm>();
    std::weak_ptr<ConditionForm> wf = f;
    f->handle = DBFNEW("arq046", "c046codi_", code, false, false, true);
    if (f->handle.lFound) ztWatchRows(f->handle, "arq046b", "c046codi_ = " + q(code), true);   // its instalments
    Window w = WINDOWNEW(0, 5, 24, 60, "Cadastro de Condições de Pagamento");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 120, 6, "Z@K 999999", "Código da condição.");
    placeFields(w, *f, conditionFields());
    f->noReceivables = check(w, 72, 12, "Não gera contas a receber",
                             "Se ativado, as parcelas não serão geradas no contas a receber. ");
    box(w, 100, 8, 420, 520, "Parcelamento");
    f->grid = BROWSECLASSNEW(125, 20, 285, 360, "Parcelas da condição de pagamento.", true);
    BROCOLUMN(f->grid, std::vector<BrowseColumn>{
                           editColumn(f->grid, 1, "Parcela", "Z@K 999", "Informe o número da parcela, ex. 1,2,3, etc."),
                           editColumn(f->grid, 2, "Dias ", "@E 9999",
                                      "Informe a quantidade de dias decorrente de uma parcela a outra."),
                           editColumn(f->grid, 3, "%  ", "@E 999.99999999",
                                      "Informe a percentagem do valor total a ser paga de cada parcela.")});
    BROSETSIZEHEADERS(f->grid, {80, 80, 150});
    BROEDIT(f->grid, blankRow());
    BROAPPEND(f->grid, [wf] {
        auto f = wf.lock();
        return f && ADDITEM(*f);
    });
    // If the form is gone the grid may end, hence true; adding and deleting answer false in the
    // same case.
    BROEND(f->grid, [wf] {
        auto f = wf.lock();
        return !f || ENDITENS(*f);
    });
    BRODELETE(f->grid, [wf] {
        auto f = wf.lock();
        return f && DELITEM(*f);
    });
    WBROWSECLASS(w, f->grid);
    label(w, 130, 398, "Dividir:");
    f->parts = get(w, 130, 460, 3, "@E 999", "Fazer divisão das parcelas automaticamente.");
    ZTSPINNERGET(f->parts, 1, kMaxInstalments, 1);
    label(w, 165, 398, "Nº Dias:");
    f->days = get(w, 165, 460, 4, "@E 9999", "Definir intervalo entre as parcelas automaticamente.");
    ZTSPINNERGET(f->days, 1, 9999, 1);
    WSBUTTONWINDOW(
        w, sbuttonRow(200), sbuttonCol(460),
        [wf] {
            if (auto f = wf.lock()) GERAGRID(*f);
        },
        "Fazer o cálculo das parcelas automaticamente.", 0, 1, 0, -1, -1, "calc16");
    GETTEXT(f->parts, Value(1.0));
    GETTEXT(f->days, Value(30.0));

    registerFormButtons(w, 440, 300, f);
    CHECKACTION(f->noReceivables, [wf] {
        if (auto f = wf.lock()) noReceivablesRule(*f);
        return true;
    });

    ZTEVENTS(w);
    // Reloads the record and its rows together, in the same order as the first load below.
    DBFFIELD(f->handle, [wf] {
        if (auto f = wf.lock()) {
            FIELDS(*f);
            ITENSREFRESH(*f);
            REGISTERSHOWFORM(f->w);
        }
    });
    // FIELDS has to run first: ITENSREFRESH builds its query from the code field that FIELDS
    // fills.
    FIELDS(*f);
    ITENSREFRESH(*f);
    ZTWINDOWSTART(w, [wf] {
        auto f = wf.lock();
        if (!f) return;
        DISABLEGET(f->code);
        // Applied once at the start, so a condition stored with the box ticked opens with its grid
        // already disabled.
        noReceivablesRule(*f);
        SGETFOCUS(f->desc);
    });
    SHOW(w);
    ACTIVE(w);
    // Comes after the window has run, because SALVAR writes through this handle while the form is
    // open.
    ENDDBF(f->handle);
    return f->saved;
}

// Only describes the query and columns; nothing is read here. The register window and
// conditionListRefresh therefore share one definition.
RegisterRefresh CONDICAOREFRESH() {
    RegisterRefresh r;
    r.columns = {{"Código", 80, {"c046codi_"}}, {"Descrição", 600, {"c046desc_"}}};
    r.query.from = "arq046";
    r.query.companyColumn = "c046fili_";
    r.query.searchColumns = {"c046desc_", "c046codi_"};
    r.query.orderBy = "c046desc_";
    r.accessFailure = " Não foi possível acessar a tabela de condição de pagamento!";
    return r;
}

bool EXCLUIR(const std::string& code) {
    RegisterDelete how;
    how.table = "arq046";
    how.keyColumn = "c046codi_";
    how.perCompany = true;
    // With lock false this only answers whether an arq044 row names the condition. With lock true
    // it asks again and, if none does, deletes the instalments; a condition in use keeps them.
    how.inUse = [](const std::string& c, bool lock) {
        const bool used = REGISTERINUSE("arq044", "c044cond_", c, true, lock);
        // inside the delete's transaction: the plan goes with its condition
        if (lock && !used)
            ZTEXECSQL("DELETE FROM arq046b WHERE c046fili_ = " + q(oSistema->cFilial_) + " AND c046codi_ = " + q(c));
        return used;
    };
    how.refused = "Não foi possível excluir a condição pois já existe registro ! ";
    how.question = " Deseja mesmo excluir a condição de pagamento ?   ";
    how.failed = "Não foi possível excluir a condição!   ";
    how.done = "Registro excluido!   ";
    return REGISTERDELETE(code, how);
}

}  // namespace

// Only fills in the specification. The work happens when the list window calls back into
// CONDICAOFORM and EXCLUIR.
std::string FATARQ01(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Condição de Pagamento";
    s.gridMessage = "Visualização da consulta de condições de pagamento.";
    s.searchMessage = "Digite a expressão a procurar.";
    s.refresh = CONDICAOREFRESH();
    s.selectMode = selectMode;
    s.noChoice = std::string(6, ' ');
    s.form = CONDICAOFORM;
    s.includeMessage = "Incluir uma nova condição de pagamento.";
    s.editMessage = "Alterar a condição de pagamento selecionada.";
    s.remove = EXCLUIR;
    s.removeMessage = "Excluir a condição de pagamento selecionada.";
    return REGISTERLISTWINDOW(s);
}

// Gives other files the form's columns, since conditionFields itself is local to this one.
FormColumns conditionFormColumns() { return formColumns(conditionFields()); }
RegisterRefresh conditionListRefresh() { return CONDICAOREFRESH(); }
