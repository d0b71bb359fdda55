#include "app/registers/FISARQ01.h"

#include <memory>

#include "app/registers/COUNTRYFIELD.h"
#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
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

std::string textOf(const Get& g) { return utf8::trim(GETTEXT(g).toString()); }

struct StateForm {
    Window w;
    DbfRecord handle;
    Get code, name, interstate, ibge, country, internal, fcp;
    Say countryName;
    bool saved = false;
};

// _FIELDS
void FIELDS(StateForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    auto text = [&](const Get& g, const char* column, size_t width) {
        GETTEXT(g, Value(row ? utf8::padRight(row->Fld(column).toString(), width) : std::string(width, ' ')));
    };
    text(f.code, "c128codi_", 2);
    text(f.name, "c128nome_", 40);
    text(f.ibge, "c128ibge_", 2);
    text(f.country, "c128pais_", 6);
    GETTEXT(f.interstate, Value(row ? row->Fld("c128icms_").number() : 12.0));
    GETTEXT(f.internal, Value(row ? row->Fld("c128icmi_").number() : 17.0));
    GETTEXT(f.fcp, Value(row ? row->Fld("c128afcp_").number() : 2.0));
}

// _VERIFY: the first failure is shown and takes the focus.
bool VERIFY(StateForm& f) {
    if (textOf(f.code).empty()) return REGISTERREFUSE("A sigla do estado deve ser preenchida!", f.code);
    if (!f.handle.lFound && SEARCHOK("arq128", "c128codi_", Value(textOf(f.code))))
        return REGISTERREFUSE("O estado " + textOf(f.code) + " já está cadastrado!", f.code);
    if (textOf(f.name).empty()) return REGISTERREFUSE("O nome do estado deve ser preenchido!", f.name);
    if (!(GETTEXT(f.interstate).number() > 0))
        return REGISTERREFUSE("A aliquota de ICMS para operações interestaduais deve ser preenchida !", f.interstate);
    if (textOf(f.ibge).empty()) return REGISTERREFUSE("O codigo do IBGE não foi preenchido ! ", f.ibge);
    if (textOf(f.country).empty()) return REGISTERREFUSE("O codigo do País não foi preenchido ! ", f.country);
    return true;
}

bool SALVAR(StateForm& f) {
    if (!VERIFY(f)) return false;
    RegisterWrite how{"c128codi_", "", false, "Dados gravados!", "Não foi possível gravar os dados do estado!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        ZTSETFIELD(f.handle, "c128codi_", Value(textOf(f.code)));
        ZTSETFIELD(f.handle, "c128nome_", GETTEXT(f.name));
        ZTSETFIELD(f.handle, "c128icms_", GETTEXT(f.interstate));
        ZTSETFIELD(f.handle, "c128ibge_", GETTEXT(f.ibge));
        ZTSETFIELD(f.handle, "c128pais_", GETTEXT(f.country));
        ZTSETFIELD(f.handle, "c128icmi_", GETTEXT(f.internal));
        ZTSETFIELD(f.handle, "c128afcp_", GETTEXT(f.fcp));
    });
}

bool STATEFORM(const std::string& code) {
    auto f = std::make_shared<StateForm>();
    f->handle = DBFNEW("arq128", "c128codi_", utf8::trim(code));
    Window w = WINDOWNEW(0, 2, 16, 70, "Cadastro de Estados");
    f->w = w;
    label(w, 10, 18, "Sigla:");
    f->code = get(w, 10, 300, 2, "@K!", "Sigla do estado (UF).");
    label(w, 40, 18, "Nome:");
    f->name = get(w, 40, 300, 40, "@K!", "Nome do estado.");
    label(w, 70, 18, "% ICMS Operações Interestaduais:");
    f->interstate = get(w, 70, 300, 5, "@E 99.99", "Alíquota do ICMS nas operações interestaduais.");
    ZTSPINNERGET(f->interstate, 5, 20, 1);
    label(w, 100, 18, "IBGE:");
    f->ibge = get(w, 100, 300, 2, "@K!", "Código IBGE do estado.");
    label(w, 130, 18, "País:");
    f->country = get(w, 130, 300, 6, "@K!", "Código do país. F3=Procurar");
    f->countryName = WTEXTWINDOW(w, textRow(134), textCol(370), Value(std::string(40, ' ')), 0, "Arial", 12, 0x800000);
    label(w, 160, 18, "% ICMS Operações Internas:");
    f->internal = get(w, 160, 300, 5, "@E 99.99", "Alíquota do ICMS nas operações internas.");
    ZTSPINNERGET(f->internal, 5, 20, 1);
    label(w, 190, 18, "% Adicional FCP:");
    f->fcp = get(w, 190, 300, 5, "@E 99.99", "Alíquota adicional do Fundo de Combate à Pobreza.");
    ZTSPINNERGET(f->fcp, 1, 10, 1);

    registerFormButtons(w, 260, 400, f);
    GETACTION(f->name, [fw = std::weak_ptr<StateForm>(f)] {
        auto f = fw.lock();
        return !f || EMPTYGET(f->name, " Nome deve ser preenchido ! ");
    });
    countryFieldLookup(f->country, f->countryName);
    ZTEVENTS(w);
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw = std::weak_ptr<StateForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        showCountryName(f->country, f->countryName);
        if (f->handle.lFound) {
            DISABLEGET(f->code);
            SGETFOCUS(f->name);
        } else {
            SGETFOCUS(f->code);
        }
    });
    SHOW(w);
    ACTIVE(w);
    ENDDBF(f->handle);
    return f->saved;
}

RegisterRefresh stateList() {
    RegisterRefresh r;
    // the rates carry leading blanks, so they line up on the right
    const RegisterCell rate = [](const std::vector<Value>& v) { return Value(velq::TRANSFORM(Value(v[0].number()), "@E 99.99")); };
    r.columns = {{"Sigla", 60, {"c128codi_"}, 2},
                 {"Nome", 300, {"c128nome_"}, 40},
                 {.title = "ICMS Fora", .width = 90, .reads = {"c128icms_"}, .blankWidth = 5, .cell = rate},
                 {"IBGE", 60, {"c128ibge_"}, 2},
                 {"Pais", 80, {"c128pais_"}, 6},
                 {.title = "ICMS Int.", .width = 90, .reads = {"c128icmi_"}, .blankWidth = 5, .cell = rate},
                 {.title = "FCP", .width = 70, .reads = {"c128afcp_"}, .blankWidth = 5, .cell = rate}};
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
    s.remove = [](const std::string&) {
        velq::notifier().message("Não é possível excluir o estado! ");
        return false;
    };
    s.removeMessage = "Excluir o estado selecionado.";
    return REGISTERLISTWINDOW(s);
}
