/*
 * Builds the main menu window and connects the start-up code to the user interface. Constant
 * tables describe the sub-buttons; each row names a screen by a text key, which is looked up in
 * menuScreens() to get the function a click runs. installUiHooks fills that map and the AppHooks
 * that MAIN calls, so it has to run before the menu is built: a key with no function by then gives
 * a greyed tile. RUNMAINWINDOW then creates the window, shows it and hides the sub-buttons until a
 * group tile is clicked. The window and its button list are kept in two globals, which the hooks
 * read when they are called.
 */
#include "print/report.h"
#include <QComboBox>

#include "ui/memo.h"
#include "ui/style.h"
#include "app/start/MENU.h"
#include "ui/widgets.h"

#include "app/start/ASSISTENTE.h"
#include "app/start/CONFIG01.h"
#include "app/utilities/CONFIG04.h"
#include "app/registers/CONFNOTA03.h"
#include "app/utilities/CRIA.h"
#include "app/utilities/INDICES.h"
#include "app/registers/ESTARQ03.h"
#include "app/registers/FATARQ03.h"
#include "app/registers/ESTARQ04.h"
#include "app/registers/FATARQ01.h"
#include "app/registers/FATARQ04.h"
#include "app/reports/FATREL02.h"
#include "app/invoice/FATLAN02.h"
#include "app/nfe/FATLAN15.h"
#include "app/registers/FISARQ01.h"
#include "app/registers/FISARQ06.h"
#include "app/registers/FISARQ07.h"
#include "app/registers/RECARQ03.h"
#include "app/start/FATLAN19.h"
#include "app/nfe/FATLAN27.h"
#include "app/reports/ZTGRAFICO.h"
#include "app/receivables/RECLAN01.h"
#include "app/registers/REGISTER.h"

#include <QApplication>

#include "app/start/MAIN.h"
#include "data/sistema.h"
#include "bank/boleto.h"
#include "ui/htmlview.h"
#include "ui/notifier_qt.h"
#include "ui/reportwin.h"

namespace {

// Empty until MAINMENUWINDOW has finished building; the title hook tests it for that reason.
Window gMain;
// A copy of the list the group tiles' callbacks share, taken once it is complete. Both lists refer
// to the same tiles, so hiding through one is seen through the other.
SubButtons gSubButtons;

// One sub-button as data. The group counts from 1 and decides which group tile reveals it. The row
// goes to the tile as it stands, while the column is a table coordinate in steps of 70 that
// tileColumn turns into the real one. Tiles of different groups may share a place, because
// SHOWBUTTONS shows one group at a time.
struct Entry {
    int group;
    const char* caption;
    const char* bitmap;
    double row, col;
    const char* screen;   // name in menuScreens(); "" for the notice "Em breve!"; "update" for the updater
    const char* message;
};

// The user build.
const Entry kUserEntries[] = {
    {1, "Emitente", "i005", 5, 100, "CONFIG01", "Clique para acessar o cadastro de emitentes de notas do sistema."},
    {1, "Clientes", "i007", 5, 170, "RECARQ03", "Clique para acessar o cadastro de clientes do sistema."},
    {1, "CFOPs", "i004", 5, 240, "FATARQ04", "Clique para acessar o cadastro de cfop do sistema."},
    {1, "Transportadoras", "i029", 5, 310, "FATARQ03", "Clique para acessar o cadastro de transportadoras do sistema."},
    {1, "Classificação Fiscal NCM", "i006", 5, 380, "ESTARQ04", "Clique para acessar o cadastro de classificação fiscal de produtos do sistema."},
    {1, "Produtos", "i020", 5, 450, "ESTARQ03", "Clique para acessar o cadastro de produtos do sistema."},
    {1, "Obs Padrão NFe", "i032", 70, 100, "CONFNOTA03", "Clique para acessar o cadastro de mensagem padrão do sistema."},
    {1, "Condição Pagamento", "i024", 70, 170, "FATARQ01", "Clique para acessar o cadastro de condições de pagamento para geração de contas a receber."},
    {1, "Ambiente da NFe", "i010", 70, 240, "FATLAN19", ""},
    {1, "Selecionar Certificado", "i028", 70, 310, "FATLAN20", ""},
};
// The maker's service build: group 1 laid out with the geography registers, two more utilities.
const Entry kServiceEntries[] = {
    {1, "Países", "i014", 5, 100, "FISARQ07", "Clique para acessar o cadastro de países do sistema."},
    {1, "Estados", "i031", 5, 170, "FISARQ01", "Clique para acessar o cadastro de estados do sistema."},
    {1, "Municípios", "i036", 5, 240, "FISARQ06", "Clique para acessar o cadastro de municípios do sistema."},
    {1, "Emitente", "i005", 5, 310, "CONFIG01", "Clique para acessar o cadastro de emitentes de notas do sistema."},
    {1, "Clientes", "i007", 5, 380, "RECARQ03", "Clique para acessar o cadastro de clientes do sistema."},
    {1, "CFOPs", "i004", 5, 450, "FATARQ04", "Clique para acessar o cadastro de cfop do sistema."},
    {1, "Transportadoras", "i029", 70, 100, "FATARQ03", "Clique para acessar o cadastro de transportadoras do sistema."},
    {1, "Classificação Fiscal NCM", "i006", 70, 170, "ESTARQ04", "Clique para acessar o cadastro de classificação fiscal de produtos do sistema."},
    {1, "Produtos", "i020", 70, 240, "ESTARQ03", "Clique para acessar o cadastro de produtos do sistema."},
    {1, "Obs Padrão NFe", "i032", 70, 310, "CONFNOTA03", "Clique para acessar o cadastro de mensagem padrão do sistema."},
    {1, "Condição Pagamento", "i024", 70, 380, "FATARQ01", "Clique para acessar o cadastro de condições de pagamento para geração de contas a receber."},
    {1, "Configurar Ambiente", "i010", 70, 450, "FATLAN19", ""},
    {1, "Selecionar Certificado", "i028", 135, 100, "FATLAN20", ""},
};
// Groups 2 to 5, the same in both builds.
const Entry kCommonEntries[] = {
    {2, "Lançar Nota Fiscal", "i045", 5, 100, "FATLAN02", "Clique para acessar o lançamento de notas fiscais."},
    {2, "Enviar em Lote", "i013", 5, 170, "FATLAN15", "Clique para transmitir lote de notas fiscais para o Web Service."},
    {2, "Autorização", "i001", 5, 240, "FATLAN16:1", "Clique para buscar o retorno das notas fiscais transmitidas para o Web Service."},
    {2, "Cancelar NFe", "i039", 5, 310, "FATLAN16:2", "Clique para efetuar pedido de cancelamento de notas fiscais."},
    {2, "Carta Correção", "i044", 5, 380, "FATLAN16:3", "Clique para fazer carta de correção de notas fiscais."},
    {2, "Inutilizar Numeração", "i041", 5, 450, "FATLAN18", "Clique para fazer pedido de inutilização de numeração de notas fiscais."},
    {2, "Manutenção de Faturas", "i016", 70, 100, "RECLAN01", "Clique para acessar o lançamento de contas a receber."},
    {2, "Baixar Faturas", "i043", 70, 170, "RECLAN02", "Clique para fazer a baixa de contas a receber."},
    {2, "Cancelar Baixas", "i003", 70, 240, "RECLAN03:1", "Clique para cancelar a baixa de contas a receber já baixadas."},
    {3, "Notas Emitidas", "i042", 5, 100, "FATREL02", "Clique para acessar o relatório de notas emitidas."},
    {3, "Contas a Receber", "i022", 5, 170, "RECREL11", "Clique para acessar o relatório de contas a receber."},
    {3, "Lotes de Recebimentos", "i026", 5, 240, "RECLAN03:2", "Clique para acessar re-imprimir lotes de contas recebidas."},
    {4, "Compactar Xmls", "i008", 5, 100, "FATLAN27", "Clique para acessar compactar arquivos xml em um único arquivo .zip."},
    {4, "Imprimir Danfe em Série", "i018", 5, 170, "", "Clique para imprimir danfe em série."},
    {4, "Consultar Status Web Service", "i011", 5, 240, "FATLAN22", "Clique para consultar o status do web service do sefaz."},
    {4, "Verificar Atualização", "i012", 5, 310, "update", "Clique para verificar se há atualização disponível."},
    {5, "Manual On Line", "i038", 5, 100, "HELPMANUAL", "Clique para acessar a documentação escrita do sistema."},
    {5, "Video Tutorial", "i037", 5, 170, "", "Clique para acessar video tutorial do sistema."},
    {5, "Contato", "i015", 5, 240, "CONTACT", "Clique para enviar uma mensagem ao suporte ou comercial do sistema."},
};
// Kept apart from the common table because these rows exist in the service build only. Their
// places continue group 4 of that table: its first row ends at column 310, so these take 380 and
// 450 and then go on in row 70.
const Entry kServiceUtilities[] = {
    {4, "Sincronizar Tabelas", "i034", 5, 380, "CRIA", "Sincronizar as tabelas."},
    {4, "Manutenção Indices", "i033", 5, 450, "OPEN", "Realizar manutenção de indices."},
    {4, "Executar Função", "i030", 70, 170, "CONFIG04_EXEC", "Execução de função para testes."},
};

// A group has no number of its own: its position in kGroups gives it.
struct Group {
    const char* caption;
    const char* bitmap;
    const char* message;
};
// The order is binding: the entry at index g is group g + 1 of the Entry tables, so "Utilitários"
// at index 3 opens the rows marked 4. MAINMENUWINDOW loops over exactly five of them, so a sixth
// needs that loop changed too.
const Group kGroups[] = {
    {"Cadastros", "i002", "Clique para ver as opções de cadastros do sistema."},
    {"Processos", "i019", "Clique para ver as opções de processos do sistema."},
    {"Relatórios", "i027", "Clique para ver as opções de relatórios do sistema."},
    {"Utilitários", "i009", "Clique para ver as opções de utilitários do sistema."},
    {"Ajuda", "i040", "Clique para ver as opções de documentação do sistema."},
};

// What a sub-button does: its screen when it is registered, the notice, or the updater.
std::function<void()> actionFor(const std::string& screen) {
    // An empty key still yields a real action, so these tiles count as available: they are not
    // greyed and can take the focus.
    if (screen.empty()) return [] { ZTAVISO("Em breve!"); };
    // The updater is a hook, not a screen, so this key is taken out before the map is searched.
    // The hook is tested while the menu is being built; MAIN calls registerUpdater before it opens
    // the window. The click passes true, where the start-up call in CHECKCONFIGS passes false.
    if (screen == "update") {
        if (!appHooks().checkUpdate) return {};
        return [] { appHooks().checkUpdate(true); };
    }
    // The whole key is compared, suffix included: "FATLAN16:1" and "FATLAN16:2" are two separate
    // entries, and nothing here splits them at the colon.
    auto& screens = menuScreens();
    auto it = screens.find(screen);
    // An empty function is returned for a missing key and for a key whose function is empty;
    // addEntries reads it as "not available".
    if (it == screens.end() || !it->second) return {};
    // The key is captured by value, since the parameter refers to a string that is gone once
    // addEntries has its action. The map is searched again at the click, so a function replaced
    // after the menu was built is the one that runs, and an entry removed meanwhile does nothing.
    return [screen] {
        auto found = menuScreens().find(screen);
        if (found != menuScreens().end() && found->second) found->second();
    };
}

// The column of the n-th sub-button of a row (the tables count columns 100, 170 ... 450): six tiles
// of 132 pixels fit between the splitter and the right edge of the window.
double tileColumn(double tableCol) { return 85 + (tableCol - 100) / 70 * 69; }

// Appends one tile for each row in [begin, end), in table order. That order matters later:
// SHOWBUTTONS gives the focus to the first available tile of the group in list order.
void addEntries(const Window& w, SubButtons& list, const Entry* begin, const Entry* end) {
    long text = oSistema->ZT_COR_FONTE, back = oSistema->ZT_COR_JANELA;
    for (const Entry* e = begin; e != end; ++e) {
        // Resolved once, here. A screen registered after this point leaves its tile without an
        // action and marked unavailable.
        auto action = actionFor(e->screen);
        bool available = static_cast<bool>(action);
        // The tile is made even without an action, so the layout has no holes. tileColumn narrows
        // the step from 70 to 69: table column 100 becomes 85, 170 becomes 154 and 450 becomes 85
        // + 350 / 70 * 69 = 430.
        Tile t = WMETROBUTTONWINDOW(w, e->caption, text, back, e->bitmap, action ? action : Block{}, e->row,
                                    tileColumn(e->col), e->message, false);
        list.push_back({e->group, t, available});
    }
}

}  // namespace

// Makes the sub-buttons of the running build and returns them in group order: 10 + 19 = 29 in the
// user build, 13 + 19 + 3 = 35 in the service build. User_Version_ is read here, so oSistema must
// exist already.
SubButtons BUILDALLBUTTONS(const Window& w) {
    SubButtons list;
    if (oSistema->User_Version_) addEntries(w, list, std::begin(kUserEntries), std::end(kUserEntries));
    else addEntries(w, list, std::begin(kServiceEntries), std::end(kServiceEntries));
    // groups 2 to 5 in their order, the service build's utilities after those of group 4
    const Entry* common = std::begin(kCommonEntries);
    // Finds where group 5 starts, which works only while kCommonEntries stays sorted by group.
    // With no group 5 row the pointer stops at the end, and the last addEntries call adds nothing.
    const Entry* group5 = common;
    while (group5 != std::end(kCommonEntries) && group5->group < 5) ++group5;
    addEntries(w, list, common, group5);
    if (!oSistema->User_Version_) addEntries(w, list, std::begin(kServiceUtilities), std::end(kServiceUtilities));
    addEntries(w, list, group5, std::end(kCommonEntries));
    return list;
}

// The keys of the running build's tables, in table order and with repeats. The list holds "" twice
// and "update" once, which actionFor handles without the map, so a caller comparing it with
// menuScreens() has to allow for them.
std::vector<std::string> MENUSCREENNAMES() {
    std::vector<std::string> names;
    auto add = [&](const Entry* begin, const Entry* end) {
        for (const Entry* e = begin; e != end; ++e) names.emplace_back(e->screen);
    };
    if (oSistema->User_Version_) add(std::begin(kUserEntries), std::end(kUserEntries));
    else add(std::begin(kServiceEntries), std::end(kServiceEntries));
    // Unlike BUILDALLBUTTONS, the common rows are not split here: the service utilities come after
    // group 5, so a position in this list is not a position among the buttons.
    add(std::begin(kCommonEntries), std::end(kCommonEntries));
    if (!oSistema->User_Version_) add(std::begin(kServiceUtilities), std::end(kServiceUtilities));
    return names;
}

void HIDEALLBUTTONS(const SubButtons& list) {
    for (const auto& b : list) HIDEMETROBUTTON(b.tile);
    // Lets the window repaint without the tiles before the caller goes on. Other waiting events
    // are handled here too, so their handlers can run inside this call.
    QApplication::processEvents();
}

// Leaves just the given group visible, and moves the focus into it when one of its tiles can be
// opened. With no such tile the focus is not moved here.
void SHOWBUTTONS(const SubButtons& list, int group) {
    HIDEALLBUTTONS(list);
    bool focused = false;
    for (const auto& b : list) {
        if (b.group != group) continue;
        SHOWMETROBUTTON(b.tile);
        // a screen that is not part of this build yet: shown, but it cannot be opened
        if (!b.available) GREYMETROBUTTON(b.tile);
        // the keyboard goes on to the group's first screen: Enter opens it, the arrows and Tab
        // move among the others
        if (b.available && !focused && b.tile && b.tile->control) {
            b.tile->control->setFocus(Qt::OtherFocusReason);
            focused = true;
        }
    }
}

// Called after SHOWBUTTONS on a click on a group tile, so that Tab goes from that tile into its
// own sub-buttons.
void TABTHROUGHGROUP(const SubButtons& list, int group, const Tile& groupTile) {
    if (!groupTile || !groupTile->control) return;
    // A window's Tab follows the order its controls were stamped with ("velqOrder"), and keeps
    // the order they were made in among equals: a sub-button stamped like its group's tile comes
    // right after it, before the next group.
    const QVariant order = groupTile->control->property("velqOrder");
    // Without a stamp on the group tile there is nothing to copy. In Qt, setting a dynamic
    // property to an invalid value removes it, so going on would wipe the sub-buttons' own stamps.
    if (!order.isValid()) return;
    for (const auto& b : list)
        if (b.group == group && b.tile && b.tile->control) b.tile->control->setProperty("velqOrder", order);
}

Value ZTBUILDACESSBAR() { return {}; }
Value ZTBUILDACESSBUTTONS() { return {}; }

// Builds the window without showing it. The group tiles are made before the sub-buttons, so their
// callbacks share a list that is still empty at that point and is filled further down.
Window MAINMENUWINDOW() {
    // 1006 x 734 pixels: with its frame the window fits a 1024 x 768 screen
    auto w = WINDOWNEW(0, 0, 734, 1006, "Velquin - Menu Principal ", true, true, "thot");
    WINDOWEXACTPIXEL(w);
    ZTSPLITTERWINDOW(w);
    auto picture = WIMAGEWINDOW(w, 17.0, 10.7, 824, 233, 0, true);
    ZTSETIMAGE(picture, "Apresent", true);
    WMETROBUTTONSTYLE(w, 2);
    auto subButtons = std::make_shared<SubButtons>();
    for (int g = 0; g < 5; ++g) {
        int group = g + 1;
        // The callback needs its own tile, which exists only after the call that receives the
        // callback, so it captures this holder and the tile is put in afterwards. The holder is
        // weak because a tile whose callback owned it would never be freed.
        auto groupTile = std::make_shared<std::weak_ptr<ZtTile>>();
        *groupTile = WMETROBUTTONWINDOW(
            w, kGroups[g].caption, oSistema->ZT_COR_FONTE, oSistema->ZT_COR_JANELA, kGroups[g].bitmap,
            [subButtons, group, groupTile] {
                SHOWBUTTONS(*subButtons, group);
                if (auto t = groupTile->lock()) TABTHROUGHGROUP(*subButtons, group, t);
            },
            0, 0, kGroups[g].message, true);
    }
    *subButtons = BUILDALLBUTTONS(w);
    gSubButtons = *subButtons;
    // MAINWINDOWSTART chooses and loads the company and then sets the title through the hook. It
    // needs the two globals, which are both set before RUNMAINWINDOW shows the window.
    ZTWINDOWSTART(w, [] { MAINWINDOWSTART(); });
    // a form still open with unsaved input asks first: "Não" keeps it, and the program goes on
    ZTWINDOWCLOSE(w, [] { return ZTLEAVEALLUNSAVED() && FINALIZAR(true); });
    gMain = w;
    return w;
}

void RUNMAINWINDOW() {
    Window w = MAINMENUWINDOW();
    SHOW(w);
    // The sub-buttons are created for all groups at once and overlap: "Clientes" and "Enviar em
    // Lote", for example, can both sit at row 5, column 170.
    HIDEALLBUTTONS(gSubButtons);
    ACTIVE(w);
}

Window mainWindow() { return gMain; }
const SubButtons& mainSubButtons() { return gSubButtons; }

// Returns the zero-based position of the chosen item, or nothing when the window is closed without
// a choice. SELECIONAEMITENTE then returns false, and CHECKCONFIGS ends the program.
std::optional<int> COMPANYSELECTIONWINDOW(const std::vector<std::string>& items) {
    std::optional<int> chosen;
    auto w = WINDOWNEW(10, 15, 14, 70, "Selecionar Emitente");
    ZTNOTHINGTOKEEP(w);   // a choice
    auto bmp = WBMPWINDOW(w, "i005", 0.4, 1.2);
    ZTBMPSIZE(bmp, 48, 48);
    auto combo = WCOMBOWINDOW(w, 4, 1, items, "Selecione a empresa");
    auto choose = [&] {
        // The combo counts from 1, so its first item gives 0 here. An index of 0 would give -1,
        // which SELECIONAEMITENTE turns down with its range check.
        chosen = GETINDEXCOMBO(combo) - 1;
        ZTCLOSEWINDOW(w);
    };
    WBUTTONWINDOW(w, 8, 41.5, "Ok", choose, "Acessar o sistema.", 0, false, "ok16");
    // Enter on the company chosen in the list opens it, as Ok does
    WINDOWKEY(w, velq::ui::vk::Return, [&] {
        // The focus test keeps Enter on "Cancelar" from being taken as a choice.
        if (combo->control && combo->control->hasFocus()) choose();
    });
    WBUTTONWINDOW(w, 8, 51.5, "Cancelar", [&] { ZTCLOSEWINDOW(w); }, "Sair do sistema.", 0, false, "exit16");
    ZTWINDOWSTART(w, [combo] {
        COMBOFOCUS(combo);
    });
    SHOW(w);
    // The callbacks refer to local variables of this function, and the result is read on the next
    // line, so this relies on ACTIVE returning only when the window is closed.
    ACTIVE(w);
    return chosen;
}

// Has to run before MAIN: start-up skips an empty hook, so without runMainWindow it would connect
// to the database and return with no window.
void installUiHooks() {
    velq::ui::installQtNotifier();
    AppHooks& h = appHooks();
    h.runMainWindow = RUNMAINWINDOW;
    h.chooseCompany = COMPANYSELECTIONWINDOW;
    h.setMainTitle = [](const std::string& title) {
        // With no menu window yet, the title is dropped and not kept for later.
        if (gMain) {
            WINNEWTITLE(gMain, title);
            oSistema->oMainWindow = Value(title);
        }
    };
    // The global is read at each call, so this hook can be installed before the menu exists and
    // still acts on the list built afterwards.
    h.hideSubButtons = [] { HIDEALLBUTTONS(gSubButtons); };
    h.releaseResources = [] { ZTHIDEALLWINDOWS(); };
    // Assigning to a key replaces what it held, so the last registration wins. The key must match
    // the table's text exactly, or the tile stays greyed.
    menuScreens()["ESTARQ03"] = [] { ESTARQ03(); };
    // the service build's utilities: the synchronisation with create, change and its done message,
    // and the index maintenance
    menuScreens()["CRIA"] = [] { CRIA(true, true, true); };
    menuScreens()["OPEN"] = [] { OPEN(); };
    setMemoPrinter(ZTPRINTMEMOLINES);   // the memo viewer prints on the line report
    velq::ui::installReportWindows();   // report engine windows; grids and memo fields print through it
    velq::ui::setReportChart([](const velq::report::Chart& c) { ztReportChart(c); });
    setHtmlViewer([](const std::string& path, bool htmlFolder, bool create, bool link, bool printDirect,
                     bool closeAfterPrint) {
        ShowHtml viewer(path, htmlFolder, create, link, printDirect);
        viewer.lCloseAfterPrint = closeAfterPrint;
        viewer.Execute();
    });
    menuScreens()["CONFIG01"] = [] { CONFIG01(); };
    menuScreens()["FISARQ01"] = [] { FISARQ01(); };
    menuScreens()["FISARQ06"] = [] { FISARQ06(); };
    menuScreens()["FISARQ07"] = [] { FISARQ07(); };
    menuScreens()["FATLAN02"] = [] { FATLAN02(); };
    menuScreens()["FATREL02"] = [] { FATREL02(); };
    // The same screens are registered a second time with a select argument and a result that goes
    // back to the caller; the menu entries use the default arguments and drop the result.
    registerEntries()["CONFIG01"] = [](bool select) { return CONFIG01(select); };
    registerEntries()["FISARQ01"] = [](bool select) { return FISARQ01(select); };
    registerEntries()["FISARQ06"] = [](bool select) { return FISARQ06(select); };
    registerEntries()["FISARQ07"] = [](bool select) { return FISARQ07(select); };
    menuScreens()["RECARQ03"] = [] { RECARQ03(); };
    menuScreens()["FATARQ03"] = [] { FATARQ03(); };
    registerEntries()["ESTARQ03"] = [](bool select) { return ESTARQ03(select); };
    registerEntries()["RECARQ03"] = [](bool select) { return RECARQ03(select); };
    registerEntries()["FATARQ03"] = [](bool select) { return FATARQ03(select); };
    menuScreens()["FATARQ01"] = [] { FATARQ01(); };
    menuScreens()["CONFNOTA03"] = [] { CONFNOTA03(); };
    menuScreens()["FATARQ04"] = [] { FATARQ04(); };
    menuScreens()["ESTARQ04"] = [] { ESTARQ04(); };
    registerEntries()["FATARQ01"] = [](bool select) { return FATARQ01(select); };
    registerEntries()["CONFNOTA03"] = [](bool select) { return CONFNOTA03(select); };
    registerEntries()["FATARQ04"] = [](bool select) { return FATARQ04(select); };
    registerEntries()["ESTARQ04"] = [](bool select) { return ESTARQ04(select); };
    // Keys that the tables use and that are not assigned above, such as "FATLAN19" and "RECLAN01",
    // must also be in the map before BUILDALLBUTTONS runs.
    installCompanyHooks();
    installHelpScreens();
    installNfeSettingsScreens();
    installNfeSending();
    installReceivables();
    installNfeDelivery();
}
