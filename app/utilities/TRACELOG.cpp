/*
 * Lets the user search the database log table arqlog and read the statements recorded there. The
 * window gathers period, user, event and expression; a search turns them into a Where clause, runs
 * one query and replaces the grid's rows. The window's controls live in one shared structure that
 * the callbacks reach through weak pointers. The row layout is a shared contract: query rows,
 * blank row, grid columns and the statement viewer all rely on the same order of seven values.
 */
#include "app/utilities/TRACELOG.h"

#include "data/sql.h"
#include "data/text.h"
#include "data/tracelog.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse_window.h"
#include "ui/memo.h"
#include "ui/panel.h"
#include "ui/place.h"
#include "ui/ui.h"

using velq::Date;
using velq::Value;
namespace utf8 = velq::utf8;
namespace place = velq::ui::place;

std::string traceLogCondition(const Date& from, const Date& to, const std::string& user, int event,
                              const std::string& expression) {
    std::string c = "Where l_data between '" + from.toYMD() + "' and '" + to.toYMD() + "' ";
    if (user != "Todos") c += "and l_usuario = '" + ZTSTRTOSQL(user) + "' ";
    if (event >= 1 && event <= 3) c += "and l_tipo = " + std::to_string(event) + " ";
    // One choice covers two stored types, so the parentheses are needed: without them the "or"
    // would let type 5 rows in past the period and user filters.
    if (event == 4) c += "and ( l_tipo = 4 or l_tipo = 5 ) ";
    // Trimming makes the blank-padded field count as no filter.
    const std::string e = utf8::upper(utf8::trim(expression));
    // the expression taken literally: "%" and "_" typed in it are no wildcards
    if (!e.empty()) c += "and l_comando like " + sqlLikeContains(e) + " ";
    return c;
}

namespace {

// Placeholder with the seven values of a log row; it seeds the grid and stands in for an empty
// result.
Value emptyRow() {
    return Value::array({Value(std::string(10, ' ')), Value(std::string(15, ' ')), Value(Date()),
                         Value(std::string(10, ' ')), Value(std::string(10, ' ')), Value(std::string(80, ' ')), Value(0.0)});
}

struct Viewer {
    Window w;
    Combo user, event;
    Get from, to, expression;
    Browse grid;
};

// Runs the search with the filters as they stand now. A missing date at either end stops it before
// any query and returns the focus to the first date.
void GETDATA(Viewer& v) {
    const Date from = GETTEXT(v.from).date();
    const Date to = GETTEXT(v.to).date();
    if (from.empty() || to.empty()) {
        velq::notifier().message("É necessário um período válido para pesquisar ! ");
        SGETFOCUS(v.from);
        return;
    }
    const std::string where = traceLogCondition(from, to, GETTEXTCOMBO(v.user), GETINDEXCOMBO(v.event),
                                                GETTEXT(v.expression).toString());
    auto panel = WPANELWINDOW("Aguarde, pesquisando...");
    velq::Array rows;
    ZtSqlData q("select * from arqlog " + where);
    if (q.failed()) {   // the list shown stays: the SQL layer said why
        WPANELCLOSE(panel);
        return;
    }
    // Cleared only after the query has succeeded, so a failed search keeps the previous rows.
    BROALLDELETE(v.grid);
    for (q.GoTop(); !q.Eof(); q.Skip(1)) {
        // Same order as the grid's columns; the statement must stay sixth because SHOWEVENT reads
        // it by position.
        rows.push_back(Value::array({q.Fld("l_usuario"), q.Fld("l_tabela"), q.Fld("l_data"), q.Fld("l_hora"),
                                     Value(GETCTIPOEVENTO(static_cast<int>(q.Fld("l_tipo").number()))),
                                     q.Fld("l_comando"), q.Fld("zt_recno")}));
    }
    if (rows.empty()) rows.push_back(emptyRow());
    GETBROCONTEUDO(v.grid) = std::move(rows);
    BROSETLINE(v.grid, 1, false);
    BROREFRESHNOW(v.grid);
    WPANELCLOSE(panel);
}

// Opens the full statement of the current row; the placeholder row has a blank one, so nothing
// opens for it.
void SHOWEVENT(const Browse& b) {
    const std::string statement = CB(b, 6).toString();
    if (!utf8::trim(statement).empty()) ZTMEMOEDIT(statement);
}

}  // namespace

// Opens with both dates set to today and a blank grid; no query runs until the search button is
// used.
void ZTOPENTRACELOG() {
    auto v = std::make_shared<Viewer>();
    v->w = WINDOWNEW(1, 1, 28, 79, "Visualizador de log do banco de dados");
    Window& w = v->w;
    ZTNOTHINGTOKEEP(w);   // filters over a read-only list
    // three rows of filters over the grid, each caption clear of its field, all inside the window
    place::label(w, 14, 24, "Usuário:");
    std::vector<std::string> users{"Todos"};
    // The list of users, when arqusr can be read; else "Todos" alone.
    if (Value all = ZTGETALLUSERS(false); all.isArray())
        for (const auto& u : all.arr()) users.push_back(u.toString());
    v->user = place::combo(w, 14, 120, users, "Selecione um usuário para ver o log", 0, 16);
    place::label(w, 14, 320, "Evento:");
    v->event = place::combo(w, 14, 392, {"Inclusão", "Alteração", "Exclusão", "Login/Logout", "Todos"},
                            "Selecione uma opção de evento usuário para ver o log", 0, 16);
    COMBOSET(v->event, 4);
    place::label(w, 46, 24, "Período: De");
    v->from = place::get(w, 46, 120, 10, "@K 99/99/9999", "Informe o período inicial que deseja visualizar.");
    GETTEXT(v->from, Value(Date::today()));
    place::label(w, 46, 236, "a");
    v->to = place::get(w, 46, 256, 10, "@K 99/99/9999", "Informe o período final que deseja visualizar.");
    GETTEXT(v->to, Value(Date::today()));
    place::label(w, 78, 24, "Expressão:");
    v->expression = place::get(w, 78, 120, 40, "@K!", " Informe a expressão a procurar.");
    GETTEXT(v->expression, Value(std::string(40, ' ')));
    // The callbacks hold weak pointers because the structure owns the window and grid they are
    // attached to; strong ones could keep it all alive in a cycle.
    std::weak_ptr<Viewer> wv = v;
    place::search(w, 78, 432, [wv] { if (auto p = wv.lock()) GETDATA(*p); }, "Clique aqui para fazer a consulta.");
    v->grid = BROWSECLASSNEW(112, 12, 380, 746, "Visualizador de logs do sistema.", true);
    BROCOLUMN(v->grid, std::vector<BrowseShortColumn>{{"Usuário", "", 0, {}},
                                                      {"Tabela", "", 0, {}},
                                                      {"Data", "", 3, {}},
                                                      {"Hora", "", 0, {}},
                                                      {"Tipo", "", 0, {}},
                                                      {"Evento", "", 0, {}},
                                                      {"Registro", "@E 999999999", 2, {}}});
    BROEDIT(v->grid, emptyRow());
    BRONOEDIT(v->grid);
    BRONOCELLSTYLE(v->grid);
    std::weak_ptr<BrowseDescriptor> wg = v->grid;
    // Enter (13) on a row shows its statement.
    BROHOTKEY(v->grid, 13, [wg] { if (auto g = wg.lock()) SHOWEVENT(g); });
    WBROWSECLASS(w, v->grid);
    WBUTTONWINDOW(w, place::buttonRow(502), place::buttonCol(668), "Fechar", [wv] { if (auto p = wv.lock()) ZTCLOSEWINDOW(p->w); });
    ZTWINDOWSTART(w, [wv] { if (auto p = wv.lock()) SGETFOCUS(p->from); });
    SHOW(w);
    ACTIVE(w);
}
