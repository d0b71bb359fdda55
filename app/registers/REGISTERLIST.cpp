#include "app/registers/REGISTERLIST.h"

#include <memory>

#include <QAbstractButton>

#include "platform/notifier.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "ui/browse_window.h"
#include "ui/combo.h"

using velq::Value;
namespace place = velq::ui::place;
namespace utf8 = velq::utf8;

std::string REGISTERTEXT(const Get& g) { return g ? utf8::trim(GETTEXT(g).toString()) : std::string(); }

std::string REGISTERDIGITS(const std::string& text) { return utf8::digitsOnly(text); }

Button REGISTERFORMBUTTONS(const Window& w, double y, double x, std::function<bool()> save,
                           std::function<void()> saved) {
    std::weak_ptr<ZtWindow> ww = w;
    Button gravar = WBUTTONWINDOW(
        w, place::buttonRow(y), place::buttonCol(x), "Gravar",
        [ww, save, saved] {
            if (!save || !save()) return;
            if (saved) saved();
            if (auto w = ww.lock()) ZTCLOSEWINDOW(w, true);   // saved: nothing left to ask about
        },
        "Gravar as informações digitadas.", 0, false, "ok16");
    WBUTTONWINDOW(
        w, place::buttonRow(y), place::buttonCol(x + 95), "Fechar",
        [ww] {
            // typed input is not thrown away by Fechar either: the form asks as it does on Esc
            if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
        },
        "Retornar a janela anterior.", 0, false, "close16");
    return gravar;
}

bool REGISTERSETCURRENT(RegisterList& l, const std::string& code) {
    const std::string key = utf8::trim(code);
    if (key.empty() || !l.grid) return false;
    const auto& rows = GETBROCONTEUDO(l.grid);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Value& row = rows[i];
        if (!row.isArray() || row.size() == 0 || utf8::trim(row[0].toString()) != key) continue;
        BROSETLINE(l.grid, static_cast<int>(i + 1));
        return GETBROATUAL(l.grid) == static_cast<int>(i + 1);
    }
    return false;
}

namespace {

// What the parts of a list window share: the list, and its refresh with the lists' choices applied.
struct ListWindow {
    std::shared_ptr<RegisterList> l;
    std::weak_ptr<RegisterList> wl;
    std::function<void(bool lNow, int nMode)> refresh;
    std::function<void()> applyChoices;               // the query of the next refresh from what the lists chose
    std::shared_ptr<std::vector<int>> chosen;          // the item chosen on each list
    std::shared_ptr<std::vector<std::weak_ptr<ZtButton>>> selectModeOff;   // the window's buttons: their actions refresh
    std::vector<Button> needRow;
};

ListWindow listWindow(const RegisterListSpec& spec) {
    ListWindow lw;
    lw.l = std::make_shared<RegisterList>();
    lw.l->selectMode = spec.selectMode;
    lw.l->result = spec.noChoice;
    lw.wl = lw.l;
    auto r = std::make_shared<RegisterRefresh>(spec.refresh);
    // the query of every refresh: the register's own, then what the lists on the window chose
    lw.chosen = std::make_shared<std::vector<int>>();
    for (const auto& c : spec.choices) lw.chosen->push_back(c.initial);
    const RegisterQuery base = spec.refresh.query;
    const std::vector<RegisterListChoice> choices = spec.choices;
    lw.applyChoices = [r, chosen = lw.chosen, base, choices] {
        r->query = base;
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].apply) choices[i].apply(r->query, (*chosen)[i]);
    };
    lw.applyChoices();
    lw.selectModeOff = std::make_shared<std::vector<std::weak_ptr<ZtButton>>>();
    lw.refresh = [wl = lw.wl, r, selectModeOff = lw.selectModeOff](bool lNow, int nMode) {
        auto l = wl.lock();
        if (!l) return;
        const bool ran = REGISTERREFRESH(*l, *r, lNow, nMode);
        if (!ran || !l->selectMode) return;
        for (const auto& off : *selectModeOff)
            if (const Button b = off.lock()) DISABLEBUTTON(b);
        // in select mode a search that listed rows hands the focus to Selecionar
        if (l->bSelecionar && !utf8::trim(REGISTERCURRENTCODE(*l)).empty()) ZTBUTTONFOCUS(l->bSelecionar);
    };
    return lw;
}

void searchRow(const RegisterListSpec& spec, ListWindow& lw) {
    const Window& w = lw.l->w;
    auto refresh = lw.refresh;
    // labels are drawn about 9 pixels left of where they are placed: these start in line with the grid
    place::label(w, spec.searchTop, spec.searchLeft, "Expressão:");
    lw.l->search = place::get(w, spec.searchTop, 105, 40, "@K!", spec.searchMessage);
    GETACTION(lw.l->search, [refresh] {
        refresh(false, 1);
        return true;
    });
    place::search(w, spec.searchTop, 420, [refresh] { refresh(true, 2); }, "Clique aqui para fazer a consulta.");
}

// The filters and orders stand on a row of their own between the search and the grid.
void choicesRow(const RegisterListSpec& spec, ListWindow& lw) {
    const Window& w = lw.l->w;
    double x0 = 18;
    for (size_t i = 0; i < spec.choices.size(); ++i) {
        const RegisterListChoice& c = spec.choices[i];
        place::label(w, 46, x0, c.label);
        const double at = x0 + 10 + 9.6 * static_cast<double>(utf8::length(c.label));
        Combo list = place::combo(w, 46, at, c.items, c.message, 0, c.width);
        COMBOSET(list, c.initial);
        COMBOACTION(list, [chosen = lw.chosen, i, applyChoices = lw.applyChoices, refresh = lw.refresh,
                           wlist = std::weak_ptr<ZtCombo>(list)] {
            auto list = wlist.lock();
            if (!list) return true;
            (*chosen)[i] = GETINDEXCOMBO(list);
            applyChoices();
            refresh(false, 2);
            return true;
        });
        x0 = at + 9.7 * c.width + 30;   // a list is about 9.7 pixels a character wide
    }
}

// The read-only grid: its titles and widths from the refresh's columns (or as the list gives them),
// starting with the blank row.
void listGrid(const RegisterListSpec& spec, ListWindow& lw) {
    RegisterList& l = *lw.l;
    const double gridTop = spec.choices.empty() ? spec.gridTop : 80;
    l.grid = BROWSECLASSNEW(gridTop, 8, 486 - (gridTop - 48), 772, spec.gridMessage, true);
    const bool described = !spec.refresh.columns.empty();
    const std::vector<BrowseShortColumn> titles = described ? gridTitles(spec.refresh.columns) : spec.columns;
    const std::vector<int> widths = described ? gridWidths(spec.refresh.columns) : spec.widths;
    BROCOLUMN(l.grid, titles);
    if (!widths.empty()) BROSETSIZEHEADERS(l.grid, widths);
    BROEDIT(l.grid, REGISTERBLANKROW(spec.refresh));
    BRONOEDIT(l.grid);
    WBROWSECLASS(l.w, l.grid);
}

// A button of the row at the window's foot.
struct Slot {
    std::string caption, message, bitmap;
    Block action;
    Button* into = nullptr;
};

// Incluir and Alterar: the record form, or what the register opens instead.
void formSlots(const RegisterListSpec& spec, ListWindow& lw, std::vector<Slot>& lineUp) {
    // After the form: the list is searched again; after a save the row just written is current and
    // the keyboard goes on in the grid, so the Enter that follows chooses that row (when the search
    // expression leaves it out of the list, the keyboard goes back to the search field).
    auto afterForm = [wl = lw.wl, refresh = lw.refresh](bool saved = false, const std::string& key = {}) {
        refresh(false, 2);
        auto l = wl.lock();
        if (!l) return;
        if (saved && REGISTERSETCURRENT(*l, key)) BROSETFOCUS(l->grid);
        else SGETFOCUS(l->search);
    };
    auto current = [wl = lw.wl]() -> std::string {
        auto l = wl.lock();
        return l ? REGISTERCURRENTCODE(*l) : std::string();
    };
    if (spec.form) {
        auto form = spec.form;
        lineUp.push_back({spec.includeCaption, spec.includeMessage, "add16",
                         [form, afterForm] {
                             REGISTERTAKESAVEDKEY();   // nothing written before this form counts
                             const bool saved = form("0");
                             afterForm(saved, REGISTERTAKESAVEDKEY());
                         },
                         &lw.l->bIncluir});
    } else if (spec.include) {
        auto include = spec.include;
        lineUp.push_back({spec.includeCaption, spec.includeMessage, "add16",
                         [include, afterForm] {
                             include();
                             afterForm();
                         },
                         &lw.l->bIncluir});
    }
    if (spec.form) {
        auto form = spec.form;
        lineUp.push_back({"Alterar", spec.editMessage, "edit16",
                         [form, current, afterForm] {
                             const std::string code = current();
                             if (utf8::trim(code).empty()) return;
                             REGISTERTAKESAVEDKEY();
                             const bool saved = form(code);
                             const std::string key = REGISTERTAKESAVEDKEY();
                             afterForm(saved, key.empty() ? code : key);
                         },
                         &lw.l->bAlterar});
    } else if (spec.edit) {
        auto edit = spec.edit;
        lineUp.push_back({"Alterar", spec.editMessage, "edit16",
                         [edit, current, afterForm] {
                             const std::string code = current();
                             if (utf8::trim(code).empty()) return;
                             edit(code);
                             afterForm();
                         },
                         &lw.l->bAlterar});
    }
}

// The buttons from the right edge leftwards, 95 pixels apart, in the pattern's order.
void listButtons(const RegisterListSpec& spec, ListWindow& lw) {
    RegisterList& l = *lw.l;
    auto wl = lw.wl;
    auto refresh = lw.refresh;
    std::vector<Slot> lineUp;
    if (spec.selectMode)
        lineUp.push_back({"Selecionar", "Seleciona o registro.", "sele16",
                         [wl] {
                             if (auto l = wl.lock()) {
                                 l->result = REGISTERCURRENTCODE(*l);
                                 ZTCLOSEWINDOW(l->w);
                             }
                         },
                         &l.bSelecionar});
    formSlots(spec, lw, lineUp);
    std::vector<Button> extras(spec.extra.size());
    for (size_t i = 0; i < spec.extra.size(); ++i) {
        const RegisterButton& b = spec.extra[i];
        auto action = b.action;
        const bool refreshAfter = b.refreshAfter;
        lineUp.push_back({b.caption, b.message, b.bitmap,
                         [wl, action, refreshAfter, refresh] {
                             auto l = wl.lock();
                             if (!l || !action) return;
                             action(*l, REGISTERCURRENTCODE(*l));
                             if (refreshAfter) refresh(false, 2);
                         },
                         &extras[i]});
    }
    if (spec.remove) {
        auto remove = spec.remove;
        lineUp.push_back({"Excluir", spec.removeMessage, "del16",
                         [wl, remove, refresh] {
                             auto l = wl.lock();
                             if (!l) return;
                             const std::string code = REGISTERCURRENTCODE(*l);
                             if (utf8::trim(code).empty()) return;
                             if (remove(code)) refresh(false, 2);
                             SGETFOCUS(l->search);
                         },
                         &l.bExcluir});
    }
    lineUp.push_back({"Fechar  ", "Fechar a janela.", "close16",
                     [ww = std::weak_ptr<ZtWindow>(l.w)] {
                         if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                     },
                     &l.bFechar});
    double x = 690 - 95.0 * static_cast<double>(lineUp.size() - 1);
    for (auto& s : lineUp) {
        *s.into = WBUTTONWINDOW(l.w, place::buttonRow(548), place::buttonCol(x), s.caption, s.action, s.message, 0,
                                false, s.bitmap);
        x += 95;
    }
    // In select mode Enter or a double click on a row chooses it, as Selecionar does (and only when
    // Selecionar could be pressed: never on the blank row of an empty search). Other keys do not.
    if (spec.selectMode)
        BRODBLCLICK(l.grid, [wl] {
            auto l = wl.lock();
            if (!l || BROLASTKEY(l->grid) != 13 || !l->bSelecionar) return;
            QAbstractButton* b = l->bSelecionar->control;
            if (b && b->isVisible() && b->isEnabled()) b->click();
        });
    for (size_t i = 0; i < spec.extra.size(); ++i) {
        if (spec.extra[i].listed) l.extra.push_back(extras[i]);
        if (spec.extra[i].selectModeOff) lw.selectModeOff->push_back(extras[i]);
        if (spec.extra[i].needsRow) lw.needRow.push_back(extras[i]);
    }
}

void listStart(const RegisterListSpec& spec, const ListWindow& lw) {
    const bool fill = spec.fillOnOpen;
    ZTWINDOWSTART(lw.l->w, [wl = lw.wl, needRow = lw.needRow, fill, start = spec.start, refresh = lw.refresh] {
        auto l = wl.lock();
        if (!l) return;
        if (l->bAlterar) DISABLEBUTTON(l->bAlterar);
        if (l->bExcluir) DISABLEBUTTON(l->bExcluir);
        if (l->bSelecionar) DISABLEBUTTON(l->bSelecionar);
        for (const Button& b : needRow) DISABLEBUTTON(b);
        SGETFOCUS(l->search);
        if (fill) refresh(false, 2);
        if (start) start(*l);
    });
}

}  // namespace

std::string REGISTERLISTWINDOW(const RegisterListSpec& spec) {
    ListWindow lw = listWindow(spec);
    Window w = WINDOWNEW(0, 0, 30, 80, spec.title);
    ZTNOTHINGTOKEEP(w);   // a search and a list: what is kept is in the forms it opens
    lw.l->w = w;
    searchRow(spec, lw);
    choicesRow(spec, lw);
    // a register that lays out filters of its own (natures) puts them here, and says where its grid starts
    if (spec.controls) spec.controls(*lw.l, [refresh = lw.refresh] { refresh(false, 2); });
    listGrid(spec, lw);
    listButtons(spec, lw);
    listStart(spec, lw);
    SHOW(w);
    ACTIVE(w);
    return lw.l->result;
}
