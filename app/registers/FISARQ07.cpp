/*
 * Keeps the register of countries in arq151: a list window and a form to add or change one
 * country. FISARQ07 describes the list, and its form handler opens COUNTRYFORM, which loads the
 * record into the fields, runs the window and reports whether a save took place. Gravar calls
 * SALVAR, which writes only after VERIFY accepts the name and the IBGE code. The form, its checks
 * and its saving share one static field table, and deletion is answered with a refusal.
 */
#include "app/registers/FISARQ07.h"

#include <memory>

#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/records.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {


// The window's and the handle's callbacks hold this weakly; the form itself holds both, so strong
// pointers there would keep it alive for good.
struct CountryForm {
    Window w;
    DbfRecord handle;
    Get code, name, ibge, bacen;
    bool saved = false;
};

// The plain fields (the name shown 40 wide, scrolling over its column's 50; the IBGE code's
// column holds 4 characters: the field takes no more).
const FormFields<CountryForm>& countryFields() {
    static const FormFields<CountryForm> t{
        "arq151",
        {{&CountryForm::name, "c151nome_", 40, 18, "Nome:", 150, "@K!S40", "Nome do país."},
         {&CountryForm::ibge, "c151ibge_", 70, 18, "Código IBGE:", 150, "@K!", "Código IBGE do país, 4 dígitos."},
         {&CountryForm::bacen, "c151bacen_", 100, 18, "Código BACEN:", 150, "@E 99999", "Código BACEN do país.", 0,
          FormFieldKind::Number, 5}}};
    return t;
}

// Also called again by the handle's block, so it must refill the code and each plain field; a new
// country shows "000000" until it is numbered.
void FIELDS(CountryForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? row->Fld("c151codi_").toString() : std::string("000000")));
    loadFields(f, countryFields(), row);
}

// The BACEN code is not tested, so a country can be saved with it at zero. The code is not tested
// either, as the user cannot type it.
bool VERIFY(CountryForm& f) {
    if (REGISTERTEXT(f.name).empty()) return REGISTERREFUSE({"O nome do país deve ser preenchido!", "c151nome_"}, f, countryFields());
    if (REGISTERTEXT(f.ibge).empty())
        return REGISTERREFUSE({"O codigo do IBGE não foi preenchido ! ", "c151ibge_"}, f, countryFields());
    return true;
}

bool SALVAR(CountryForm& f) {
    if (!VERIFY(f)) return false;
    // As with the cities, the table name in second place stands for the counter that numbers a new
    // country.
    RegisterWrite how{"c151codi_", "arq151", false, "Dados gravados!", "Não foi possível gravar os dados do país!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        queueFields(f.handle, f, countryFields());
    });
}

bool COUNTRYFORM(const std::string& code) {
    auto f = std::make_shared<CountryForm>();
    f->handle = DBFNEW("arq151", "c151codi_", code);
    Window w = WINDOWNEW(0, 2, 11, 70, "Cadastro de Países");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 150, 6, "Z@K 999999", "Código do país.");
    placeFields(w, *f, countryFields());
    WBUTTONWINDOW(
        w, buttonRow(160), buttonCol(400), "Gravar",
        [fw = std::weak_ptr<CountryForm>(f)] {
            // The mark is set only after a successful write and before the window closes, because
            // COUNTRYFORM returns it once ACTIVE ends. When SALVAR fails, the window stays open
            // with what was typed.
            auto f = fw.lock();
            if (f && SALVAR(*f)) {
                f->saved = true;
                ZTCLOSEWINDOW(f->w, true);
            }
        },
        "Gravar as informações digitadas.", 0, false, "ok16");
    // Closes without setting saved, so the caller learns that nothing was written. It needs only
    // the window and therefore holds that alone, weakly.
    WBUTTONWINDOW(w, buttonRow(160), buttonCol(495), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Retornar a janela anterior.", 0, false, "close16");
    GETACTION(f->name, [fw = std::weak_ptr<CountryForm>(f)] {
        auto f = fw.lock();
        return !f || EMPTYGET(f->name, " Nome deve ser preenchido ! ");
    });
    ZTEVENTS(w);
    // Lets the handle bring the form up to date: the fields are reloaded first and the window
    // redrawn after, so that the redraw shows the new values.
    DBFFIELD(f->handle, [fw = std::weak_ptr<CountryForm>(f)] {
        if (auto f = fw.lock()) {
            FIELDS(*f);
            REGISTERSHOWFORM(f->w);
        }
    });
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw = std::weak_ptr<CountryForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        // The code is locked in both cases, so the focus starts on the name, the first field that
        // can be typed.
        DISABLEGET(f->code);
        SGETFOCUS(f->name);
    });
    SHOW(w);
    ACTIVE(w);
    ENDDBF(f->handle);
    return f->saved;
}

RegisterRefresh countryList() {
    RegisterRefresh r;
    r.columns = {{"Código", 80, {"c151codi_"}},
                 {"Nome", 460, {"c151nome_"}, gridBlanks(40)},   // 40 of its column's 50
                 {"Código do IBGE", 140, {"c151ibge_"}}};
    // Read along with the grid's columns although no grid column shows it.
    r.query.columns = "c151bacen_";
    r.query.from = "arq151";
    r.query.searchColumns = {"c151nome_", "c151codi_"};
    r.query.orderBy = "c151nome_";
    r.accessFailure = " Não foi possível acessar a tabela de Países!";
    return r;
}

}  // namespace

std::string FISARQ07(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Países";
    s.gridMessage = "Visualização da consulta de países.";
    s.refresh = countryList();
    s.selectMode = selectMode;
    // Six blanks, the width of a country code, are returned when nothing is chosen.
    s.noChoice = std::string(6, ' ');
    // "X" is never a code on file: Incluir always opens a new country
    s.form = [](const std::string& code) { return COUNTRYFORM(code == "0" ? std::string("X") : code); };
    s.includeMessage = "Incluir um novo país.";
    s.editMessage = "Alterar o país selecionado.";
    // Returning false tells the list that no country was removed.
    s.remove = [](const std::string&) {
        velq::notifier().message("Não é possível excluir o País! ");
        return false;
    };
    s.removeMessage = "Excluir o país selecionado.";
    return REGISTERLISTWINDOW(s);
}

// Other callers get the form's own field table and the window's own list, so a change to either
// reaches them.
FormColumns countryFormColumns() { return formColumns(countryFields()); }
RegisterRefresh countryListRefresh() { return countryList(); }
