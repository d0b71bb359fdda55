#include "app/utilities/TRACELOG.h"

#include "data/sql.h"
#include "data/text.h"
#include "data/tracelog.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse_window.h"
#include "ui/memo.h"
#include "ui/panel.h"
#include "ui/ui.h"

using velq::Date;
using velq::Value;
namespace utf8 = velq::utf8;

std::string traceLogCondition(const Date& from, const Date& to, const std::string& user, int event,
                              const std::string& expression) {
    std::string c = "Where l_data between '" + from.toYMD() + "' and '" + to.toYMD() + "' ";
    if (user != "Todos") c += "and l_usuario = '" + ZTSTRTOSQL(user) + "' ";
    if (event >= 1 && event <= 3) c += "and l_tipo = " + std::to_string(event) + " ";
    if (event == 4) c += "and ( l_tipo = 4 or l_tipo = 5 ) ";
    const std::string e = utf8::upper(utf8::trim(expression));
    // the expression taken literally: "%" and "_" typed in it are no wildcards
    if (!e.empty()) c += "and l_comando like " + sqlLikeContains(e) + " ";
    return c;
}

namespace {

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
    BROALLDELETE(v.grid);
    auto panel = WPANELWINDOW("Aguarde, pesquisando...");
    velq::Array rows;
    ZtSqlData q("select * from arqlog " + where);
    for (q.GoTop(); !q.Eof(); q.Skip(1)) {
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

void SHOWEVENT(const Browse& b) {
    const std::string statement = CB(b, 6).toString();
    if (!utf8::trim(statement).empty()) ZTMEMOEDIT(statement);
}

}  // namespace

void ZTOPENTRACELOG() {
    auto v = std::make_shared<Viewer>();
    v->w = WINDOWNEW(1, 1, 28, 79, "Visualizador de log do banco de dados");
    Window& w = v->w;
    WINDOWTEXT(w, 1, 3, Value("Usuário:"), 0, "Courier New", 14);
    std::vector<std::string> users{"Todos"};
    // The list of users, when arqusr can be read; else "Todos" alone.
    if (Value all = ZTGETALLUSERS(false); all.isArray())
        for (const auto& u : all.arr()) users.push_back(u.toString());
    v->user = WCOMBOWINDOW(w, 1, 12, users, "Selecione um usuário para ver o log");
    WINDOWTEXT(w, 1, 25, Value("Período: De"), 0, "Courier New", 14);
    v->from = WGETWINDOW(w, 1, 40, 10, "@K 99/99/9999", "Informe o período inicial que deseja visualizar.");
    GETTEXT(v->from, Value(Date::today()));
    WINDOWTEXT(w, 1, 49, Value("a"), 0, "Courier New", 14);
    v->to = WGETWINDOW(w, 1, 59, 10, "@K 99/99/9999", "Informe o período final que deseja visualizar.");
    GETTEXT(v->to, Value(Date::today()));
    WINDOWTEXT(w, 1, 65, Value("Evento:"), 0, "Courier New", 14);
    v->event = WCOMBOWINDOW(w, 1, 82, {"Inclusão", "Alteração", "Exclusão", "Login/Logout", "Todos"},
                            "Selecione uma opção de evento usuário para ver o log");
    COMBOSET(v->event, 4);
    WINDOWTEXT(w, 2.2, 3, Value("Expressão:"), 0, "Courier New", 14);
    v->expression = WGETWINDOW(w, 2.2, 14, 40, "@K!", " Informe a expressão a procurar.");
    GETTEXT(v->expression, Value(std::string(40, ' ')));
    std::weak_ptr<Viewer> wv = v;
    WSBUTTONWINDOW(w, 1.9, 48, [wv] { if (auto p = wv.lock()) GETDATA(*p); }, "Clique aqui para fazer a consulta.", 0, 1, 0,
                   -1, -1, "search16");
    v->grid = BROWSECLASSNEW(4, 2, 22, 78, "Visualizador de logs do sistema.");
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
    BROHOTKEY(v->grid, 13, [wg] { if (auto g = wg.lock()) SHOWEVENT(g); });
    WBROWSECLASS(w, v->grid);
    WBUTTONWINDOW(w, 26.5, 70, "Fechar", [wv] { if (auto p = wv.lock()) ZTCLOSEWINDOW(p->w); });
    ZTWINDOWSTART(w, [wv] { if (auto p = wv.lock()) SGETFOCUS(p->from); });
    SHOW(w);
    ACTIVE(w);
}
