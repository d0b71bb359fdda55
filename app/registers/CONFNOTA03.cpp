/*
 * Keeps the register of standard invoice remarks in table arq244 and hands the text of a chosen
 * one to the caller. CONFNOTA03 describes the list window and gives it REMARKFORM for including
 * and editing; the list answers with a code, and the text is then read by that code. In the form,
 * FIELDS loads the record into the controls and SALVAR queues them back, both driven by the table
 * in remarkFields, while the code and the memo are handled by hand. FIELDS must run before SALVAR,
 * which compares the memo with the text FIELDS kept.
 */
#include "app/registers/CONFNOTA03.h"

#include <memory>

#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/records.h"
#include "data/sql.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/radio.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {


struct RemarkForm {
    Window w;
    DbfRecord handle;
    Get code, name;
    Edit text;
    std::string loaded;   // the text as it came from the table
    bool saved = false;
};

// The memo hands its lines back joined by LF alone: a text whose lines were not changed is the
// one that came from the table, CR LF and all.
bool sameLines(const std::string& a, const std::string& b) {
    // Drops a CR only when an LF follows it, so "A\r\nB" equals "A\nB". A lone CR stays and counts
    // as a difference.
    auto lines = [](const std::string& t) {
        std::string out;
        for (size_t i = 0; i < t.size(); ++i)
            if (!(t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) out += t[i];
        return out;
    };
    return lines(a) == lines(b);
}

// The plain field.
const FormFields<RemarkForm>& remarkFields() {
    // One table serves placing, loading, saving and remarkFormColumns, so a plain field added here
    // reaches all four.
    static const FormFields<RemarkForm> t{"arq244",
                                          {{&RemarkForm::name, "c244nome_", 40, 18, "Descrição:", 120, "@K!",
                                            "Digite a descrição da mensagem para ser identificada."}}};
    return t;
}

// _FIELDS
void FIELDS(RemarkForm& f) {
    // Without a record found, row is null: the code shows 000000 and the text starts as a single
    // blank.
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? row->Fld("c244codi_").toString() : std::string("000000")));
    loadFields(f, remarkFields(), row);
    f.loaded = row ? row->Fld("c244desc_").toString() : std::string(" ");
    TEXTEDIT(f.text, f.loaded);
}

// _SALVAR
bool SALVAR(RemarkForm& f) {
    // Checked before REGISTERWRITE, so a refused form queues nothing.
    if (REGISTERTEXT(f.name).empty())
        return REGISTERREFUSE({"O nome reduzido da mensagem deve ser preenchido!", "c244nome_"}, f, remarkFields());
    RegisterWrite how{"c244codi_", "arq244", true, "Dados gravados!    ", "Não foi possível gravar os dados!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        queueFields(f.handle, f, remarkFields());
        const std::string text = TEXTEDIT(f.text);
        // Writes the loaded text back unchanged when only line ends differ: "A\r\nB" comes back
        // from the memo as "A\nB", and "A\r\nB" is stored again.
        ZTSETFIELD(f.handle, "c244desc_", Value(sameLines(text, f.loaded) ? f.loaded : text));
    });
}

// true when the form was closed right after Gravar
bool REMARKFORM(const std::string& code) {
    auto f = std::make_shared<RemarkForm>();
    std::weak_ptr<RemarkForm> wf = f;
    f->handle = DBFNEW("arq244", "c244codi_", code, false, false, true);
    Window w = WINDOWNEW(0, 5, 15, 62, "Cadastro de Observação Padrão da NF");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 120, 6, "Z@K 999999", "Digite o código para alterar, F3=Procurar 0=Incluir.");
    placeFields(w, *f, remarkFields());
    label(w, 70, 18, "Texto:");
    f->text = WEDITTEXT(w, editRow(95), editCol(20), editRow(95) + 10, editCol(20) + 46);
    registerFormButtons(w, 300, 330, f);
    ZTEVENTS(w);
    // Has to follow the creation of the controls, as it writes into the code, name and memo
    // fields.
    FIELDS(*f);
    // The code was settled when the form was called, so its field is closed to typing and the
    // keyboard starts in the name. The block holds the form weakly, since the form itself owns the
    // window.
    ZTWINDOWSTART(w, [wf] {
        auto f = wf.lock();
        if (!f) return;
        DISABLEGET(f->code);
        SGETFOCUS(f->name);
    });
    SHOW(w);
    ACTIVE(w);
    // The record handle stays open until the window is done, because SALVAR writes through it.
    ENDDBF(f->handle);
    return f->saved;
}

RegisterRefresh remarkList() {
    RegisterRefresh r;
    r.columns = {{"Código", 70, {"c244codi_"}},
                 {"Nome", 250, {"c244nome_"}},
                 {"Mensagem", 400, {"c244desc_"}, gridBlanks(40)}};   // a memo: 40 blanks
    r.query.from = "arq244";
    r.query.companyColumn = "c244fili_";
    r.query.searchColumns = {"c244nome_", "c244codi_"};
    r.query.orderBy = "c244nome_";
    r.accessFailure = " Não foi possível acessar a tabela de mensagens padrão da NFe!";
    return r;
}

}  // namespace

// Three outcomes come back as text: closing without a choice gives six blanks, a chosen row with a
// blank code gives forty blanks, and otherwise the remark itself is returned. The no-choice mark
// is a control character, so it cannot be confused with a blank code.
std::string CONFNOTA03(bool selectMode) {
    // Selecionar hands back the row's code; the register answers with its text
    static const std::string kNoChoice = "\x01";
    RegisterListSpec s;
    s.title = "Cadastro de Observação Padrão da NFe";
    s.gridMessage = "Movimente-se com as SETAS e tecle ENTER para selecionar.";
    s.refresh = remarkList();
    s.selectMode = selectMode;
    s.noChoice = kNoChoice;
    s.form = REMARKFORM;
    s.includeMessage = "Incluir uma nova mensagem.";
    s.editMessage = "Alterar a mensagem selecionada.";
    s.remove = [](const std::string& code) {
        RegisterDelete how;
        how.table = "arq244";
        how.keyColumn = "c244codi_";
        // Matches the list, whose query is tied to the company column c244fili_.
        how.perCompany = true;
        how.question = "  Deseja mesmo excluir a mensagem ?   ";
        how.failed = "Não foi possível excluir a mensagem! ";
        return REGISTERDELETE(code, how);
    };
    s.removeMessage = "Excluir a mensagem selecionada.";
    const std::string chosen = REGISTERLISTWINDOW(s);
    if (chosen == kNoChoice) return std::string(6, ' ');
    if (utf8::trim(chosen).empty()) return std::string(40, ' ');
    // a text that could not be read is no choice: what the caller holds stays
    const auto text = PSQ("arq244", "c244codi_", Value(chosen), "c244desc_", Value(std::string()), true);
    return text ? text->toString() : std::string(6, ' ');
}

FormColumns remarkFormColumns() { return formColumns(remarkFields()); }
RegisterRefresh remarkListRefresh() { return remarkList(); }
