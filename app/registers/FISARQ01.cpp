/*
 * Keeps the register of states in arq128: a list window from which one state at a time is opened,
 * entered and saved. FISARQ01 fills a list specification and hands it to REGISTERLISTWINDOW, whose
 * form handler calls STATEFORM with the chosen code. STATEFORM opens the record, places the
 * fields, and lets FIELDS fill them before the window shows. SALVAR runs VERIFY first and then
 * queues the values inside REGISTERWRITE. One static field table drives placing, loading, refusing
 * and saving, and whether the handle found a row separates a new state from an existing one.
 */
#include "app/registers/FISARQ01.h"

#include <memory>

#include "app/registers/COUNTRYFIELD.h"
#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/records.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {


// STATEFORM owns this through a shared pointer, and the window's callbacks take it weakly, so a
// callback neither keeps the form alive nor touches it once it is gone.
struct StateForm {
    Window w;
    DbfRecord handle;
    Get code, name, interstate, ibge, country, internal, fcp;
    Say countryName;
    bool saved = false;
};

// The plain fields (the typed code apart: it is written trimmed).
const FormFields<StateForm>& stateFields() {
    using K = FormFieldKind;
    // Built once and shared by each form. The last entry ties c128codi_ to the code field, which
    // is not one of the plain fields, so a refusal naming that column still has a field to point
    // at.
    static const FormFields<StateForm> t{
        "arq128",
        {{&StateForm::name, "c128nome_", 40, 18, "Nome:", 300, "@K!", "Nome do estado."},
         {&StateForm::interstate, "c128icms_", 70, 18, "% ICMS Operações Interestaduais:", 300, "@E 99.99",
          "Alíquota do ICMS nas operações interestaduais.", 0, K::Number, 5, 12.0},
         {&StateForm::ibge, "c128ibge_", 100, 18, "IBGE:", 300, "@K!", "Código IBGE do estado."},
         {&StateForm::country, "c128pais_", 130, 18, "País:", 300, "@K!", "Código do país. F3=Procurar"},
         {&StateForm::internal, "c128icmi_", 160, 18, "% ICMS Operações Internas:", 300, "@E 99.99",
          "Alíquota do ICMS nas operações internas.", 0, K::Number, 5, 17.0},
         {&StateForm::fcp, "c128afcp_", 190, 18, "% Adicional FCP:", 300, "@E 99.99",
          "Alíquota adicional do Fundo de Combate à Pobreza.", 0, K::Number, 5, 2.0}},
        velq::ui::place::label,
        {{"c128codi_", &StateForm::code}}};
    return t;
}

// _FIELDS
void FIELDS(StateForm& f) {
    // Without a row the code becomes two blanks, the width of its field; a stored code of one
    // character is padded to the same width, so "A" loads as "A ".
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? utf8::padRight(row->Fld("c128codi_").toString(), 2) : std::string(2, ' ')));
    loadFields(f, stateFields(), row);
}

// _VERIFY: the first failure is shown and takes the focus.
bool VERIFY(StateForm& f) {
    const auto refuse = [&](const std::string& message, const char* column) {
        return REGISTERREFUSE({message, column}, f, stateFields());
    };
    if (REGISTERTEXT(f.code).empty()) return refuse("A sigla do estado deve ser preenchida!", "c128codi_");
    // Only a new state is searched for, since an existing one would find its own row. The search
    // uses the trimmed code, the same form SALVAR stores.
    const ZtFound taken = f.handle.lFound ? ZtFound::no : SEARCHOK("arq128", "c128codi_", Value(REGISTERTEXT(f.code)));
    if (taken == ZtFound::unread) return false;   // nothing refused on a read that failed: the SQL layer said why
    if (taken == ZtFound::yes) return refuse("O estado " + REGISTERTEXT(f.code) + " já está cadastrado!", "c128codi_");
    if (REGISTERTEXT(f.name).empty()) return refuse("O nome do estado deve ser preenchido!", "c128nome_");
    // Zero and negative rates are refused here; the internal rate and the FCP rate are not tested,
    // so a state may have them at zero.
    if (!(GETTEXT(f.interstate).number() > 0))
        return refuse("A aliquota de ICMS para operações interestaduais deve ser preenchida !", "c128icms_");
    if (REGISTERTEXT(f.ibge).empty()) return refuse("O codigo do IBGE não foi preenchido ! ", "c128ibge_");
    if (REGISTERTEXT(f.country).empty()) return refuse("O codigo do País não foi preenchido ! ", "c128pais_");
    return true;
}

bool SALVAR(StateForm& f) {
    if (!VERIFY(f)) return false;
    // The second value is empty because the key is typed; the registers whose code comes from the
    // counter give their table name there.
    RegisterWrite how{"c128codi_", "", false, "Dados gravados!", "Não foi possível gravar os dados do estado!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        // The key is outside the plain fields, so queueFields does not cover it. Trimming keeps it
        // equal to what VERIFY searched and to the trimmed code STATEFORM opens with.
        ZTSETFIELD(f.handle, "c128codi_", Value(REGISTERTEXT(f.code)));
        queueFields(f.handle, f, stateFields());
    });
}

// Returns whether the state was saved. An empty code opens a new state: VERIFY refuses an empty
// key, so no state saved here has one.
bool STATEFORM(const std::string& code) {
    auto f = std::make_shared<StateForm>();
    f->handle = DBFNEW("arq128", "c128codi_", utf8::trim(code));
    Window w = WINDOWNEW(0, 2, 16, 70, "Cadastro de Estados");
    f->w = w;
    label(w, 10, 18, "Sigla:");
    f->code = get(w, 10, 300, 2, "@K!", "Sigla do estado (UF).");
    // The fields are placed in runs, from the first member named to the last, so that a spinner or
    // the country's readout can be created right after its own field. A run of one names the same
    // member twice.
    placeFields(w, *f, stateFields(), &StateForm::name, &StateForm::interstate);
    ZTSPINNERGET(f->interstate, 5, 20, 1);
    placeFields(w, *f, stateFields(), &StateForm::ibge, &StateForm::country);
    f->countryName = readout(w, 130, 370, 0, 40);
    placeFields(w, *f, stateFields(), &StateForm::internal, &StateForm::internal);
    ZTSPINNERGET(f->internal, 5, 20, 1);
    placeFields(w, *f, stateFields(), &StateForm::fcp, &StateForm::fcp);
    ZTSPINNERGET(f->fcp, 1, 10, 1);

    registerFormButtons(w, 260, 400, f);
    // If the form is already gone the answer is true, so leaving the field is not held back.
    GETACTION(f->name, [fw = std::weak_ptr<StateForm>(f)] {
        auto f = fw.lock();
        return !f || EMPTYGET(f->name, " Nome deve ser preenchido ! ");
    });
    countryFieldLookup(f->country, f->countryName);
    ZTEVENTS(w);
    // All fields must exist before this call, and it must come before the window starts, because
    // the start block shows the country's name from the loaded country code.
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw = std::weak_ptr<StateForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        showCountryName(f->country, f->countryName);
        if (f->handle.lFound) {
            // An existing state's code stays locked: VERIFY skips the duplicate search for it, so
            // a changed code would go unchecked.
            DISABLEGET(f->code);
            SGETFOCUS(f->name);
        } else {
            SGETFOCUS(f->code);
        }
    });
    SHOW(w);
    ACTIVE(w);
    // Ended only after ACTIVE returns, since saving writes through this handle.
    ENDDBF(f->handle);
    return f->saved;
}

RegisterRefresh stateList() {
    RegisterRefresh r;
    // the rates carry leading blanks, so they line up on the right
    const GridCell rate = [](const std::vector<Value>& v) { return Value(velq::TRANSFORM(Value(v[0].number()), "@E 99.99")); };
    // Each rate's blank has five characters, the width of 99.99, so the blank row lines up with
    // the real ones.
    r.columns = {{"Sigla", 60, {"c128codi_"}},
                 {"Nome", 300, {"c128nome_"}},
                 {"ICMS Fora", 90, {"c128icms_"}, gridBlanks(5), rate},
                 {"IBGE", 60, {"c128ibge_"}},
                 {"Pais", 80, {"c128pais_"}},
                 {"ICMS Int.", 90, {"c128icmi_"}, gridBlanks(5), rate},
                 {"FCP", 70, {"c128afcp_"}, gridBlanks(5), rate}};
    r.query.from = "arq128";
    r.query.searchColumns = {"c128nome_", "c128codi_"};
    r.query.orderBy = "c128nome_";
    r.accessFailure = " Não foi possível acessar a tabela de estados!";
    return r;
}

}  // namespace

std::string FISARQ01(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Estados da Federação";
    s.gridMessage = "Visualização da consulta de estados.";
    s.refresh = stateList();
    s.selectMode = selectMode;
    // a new state opens on an empty code
    s.form = [](const std::string& code) { return STATEFORM(code == "0" ? std::string() : code); };
    s.includeMessage = "Incluir um novo estado.";
    s.editMessage = "Alterar o estado selecionado.";
    // Only shows the refusal and returns false; no table is touched.
    s.remove = [](const std::string&) {
        velq::notifier().message("Não é possível excluir o estado! ");
        return false;
    };
    s.removeMessage = "Excluir o estado selecionado.";
    return REGISTERLISTWINDOW(s);
}

// Built from the same table the form uses, so a field added there reaches these callers too.
FormColumns stateFormColumns() { return formColumns(stateFields()); }
RegisterRefresh stateListRefresh() { return stateList(); }
