/*
 * Keeps the register of cities in arq150, with a list window, an entry form and a guarded
 * deletion. FISARQ06 describes the list and passes it to REGISTERLISTWINDOW, which gets CITYFORM
 * for entry and a handler that sends deletions through REGISTERDELETE. CITYFORM opens the record,
 * places the fields from one static table and loads them before the window shows; SALVAR verifies
 * and then writes. A second mode lists only the cities marked for NFS-e and gets neither form nor
 * deletion.
 */
#include "app/registers/FISARQ06.h"

#include <memory>

#include "app/registers/COUNTRYFIELD.h"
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


// Shared by CITYFORM and, weakly, by the window's callbacks; the handle's lFound tells an existing
// city from a new one, and saved is the form's result.
struct CityForm {
    Window w;
    DbfRecord handle;
    Get code, name, state, ibge, country;
    Say countryName;
    bool saved = false;
};

// The plain fields (the name shown 40 wide, scrolling over its column's 50).
const FormFields<CityForm>& cityFields() {
    static const FormFields<CityForm> t{"arq150",
                                        {{&CityForm::name, "c150nome_", 40, 18, "Nome:", 110, "@K!S40", "Nome da cidade."},
                                         {&CityForm::state, "c150esta_", 70, 18, "Estado:", 110, "@K!",
                                          "Sigla do estado (UF) da cidade."},
                                         {&CityForm::ibge, "c150ibge_", 100, 18, "IBGE:", 110, "@K!",
                                          "Código IBGE da cidade, 7 dígitos."},
                                         {&CityForm::country, "c150cpais_", 130, 18, "País:", 110, "@K!",
                                          "Código do país. F3=Procurar"}},
                                        velq::ui::place::label,
                                        {{"c150codi_", &CityForm::code}}};
    return t;
}

// A new city shows "000000" in the six-character code field. That is not blank, so the check on
// the code in VERIFY lets it through, and the write is given the counter's name to number it.
void FIELDS(CityForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? row->Fld("c150codi_").toString() : std::string("000000")));
    loadFields(f, cityFields(), row);
}

// The checks follow the order of the fields on screen and stop at the first empty one. No
// duplicate search is needed as in the states register, because the code is not typed.
bool VERIFY(CityForm& f) {
    const auto refuse = [&](const char* message, const char* column) {
        return REGISTERREFUSE({message, column}, f, cityFields());
    };
    if (REGISTERTEXT(f.code).empty()) return refuse("O código da cidade deve ser preenchido!", "c150codi_");
    if (REGISTERTEXT(f.name).empty()) return refuse("O nome da cidade deve ser preenchido!", "c150nome_");
    if (REGISTERTEXT(f.state).empty()) return refuse("O nome do estado deve ser preenchido!", "c150esta_");
    if (REGISTERTEXT(f.ibge).empty()) return refuse("O código do IBGE deve ser preenchido ! ", "c150ibge_");
    if (REGISTERTEXT(f.country).empty()) return refuse("O código do País deve ser preenchido ! ", "c150cpais_");
    return true;
}

bool SALVAR(CityForm& f) {
    if (!VERIFY(f)) return false;
    // The second value names the counter the code of a new city comes from.
    RegisterWrite how{"c150codi_", "arq150", false, "Dados gravados!", "Não foi possível gravar os dados da cidade!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        // Only the plain fields are queued; the key is left to REGISTERWRITE, which receives its
        // field and its column.
        queueFields(f.handle, f, cityFields());
    });
}

bool CITYFORM(const std::string& code) {
    auto f = std::make_shared<CityForm>();
    f->handle = DBFNEW("arq150", "c150codi_", code);
    Window w = WINDOWNEW(0, 2, 13, 70, "Cadastro de Cidades/Municipios");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 110, 6, "Z@K", "Código da cidade.");
    placeFields(w, *f, cityFields());
    f->countryName = readout(w, 130, 180, 0, 40);
    registerFormButtons(w, 200, 400, f);
    // The weak pointer avoids a cycle: the form holds the field, and the field holds this block.
    GETACTION(f->name, [fw = std::weak_ptr<CityForm>(f)] {
        auto f = fw.lock();
        return !f || EMPTYGET(f->name, " Nome deve ser preenchido ! ");
    });
    countryFieldLookup(f->country, f->countryName);
    ZTEVENTS(w);
    // Loaded after the fields are placed and before the start block, which reads the country code
    // to show its name.
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw = std::weak_ptr<CityForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        // Locked for new and existing cities alike, since the code comes from the counter and not
        // from the user.
        DISABLEGET(f->code);
        showCountryName(f->country, f->countryName);
        SGETFOCUS(f->name);
    });
    SHOW(w);
    ACTIVE(w);
    ENDDBF(f->handle);
    return f->saved;
}

// A city is in use while a customer, a carrier or a company of any company has it.
bool cityInUse(const std::string& code, bool lock) {
    // The tables are asked in turn and the first hit ends the search: a city found in arq040 is in
    // use without arq072 or arq000 being read. The lock request is passed on to each table asked.
    return REGISTERINUSE("arq040", "c040cida_", code, false, lock) || REGISTERINUSE("arq072", "c072cida_", code, false, lock) ||
           REGISTERINUSE("arq000", "c000cida_", code, false, lock);
}

RegisterRefresh cityList(bool nfseList) {
    RegisterRefresh r;
    // Nome brings its own blank of 40 because the width taken from the schema would be the
    // column's full 50. The other columns leave theirs to the schema.
    r.columns = {{"Código", 80, {"c150codi_"}},
                 {"Nome", 420, {"c150nome_"}, gridBlanks(40)},   // 40 of its column's 50
                 {"Estado", 80, {"c150esta_"}},
                 {"IBGE", 100, {"c150ibge_"}}};
    r.query.from = "arq150";
    r.query.searchColumns = {"c150nome_", "c150codi_"};
    r.query.orderBy = "c150nome_";
    // A city whose mark is empty or anything other than S stays out of this list.
    if (nfseList) r.query.filter = "c150nfse_ = 'S'";
    r.accessFailure = " Não foi possível acessar a tabela de municipios!";
    return r;
}

}  // namespace

RegisterRefresh cityListRefresh(bool nfseList) { return cityList(nfseList); }

std::string FISARQ06(bool selectMode, bool nfseList) {
    RegisterListSpec s;
    s.title = "Cadastro de Cidades/Municípios";
    s.gridMessage = "Visualização da consulta de cidades.";
    s.refresh = cityList(nfseList);
    if (nfseList) {
        // the list of the cities that issue NFS-e: only Fechar, filled at once
        s.fillOnOpen = true;
        // Leaves before the form, the deletion and the select mode are set, so selectMode has no
        // effect when nfseList is true.
        return REGISTERLISTWINDOW(s);
    }
    s.selectMode = selectMode;
    s.form = CITYFORM;
    s.includeMessage = "Incluir uma nova cidade.";
    s.editMessage = "Alterar a cidade selecionada.";
    // The deletion goes through REGISTERDELETE with cityInUse as its guard, so a city that a
    // customer, carrier or company still refers to is answered with the refusal text. A new table
    // that stores a city code must be added to cityInUse as well.
    s.remove = [](const std::string& code) {
        RegisterDelete how;
        how.table = "arq150";
        how.keyColumn = "c150codi_";
        how.inUse = cityInUse;
        how.refused = "Não é possível excluir o município, violação de integridade! ";
        how.question = "  Deseja mesmo excluir o município ?   ";
        how.failed = "Não foi possível excluir o município! ";
        return REGISTERDELETE(code, how);
    };
    s.removeMessage = "Excluir a cidade selecionada.";
    return REGISTERLISTWINDOW(s);
}

FormColumns cityFormColumns() { return formColumns(cityFields()); }
