/*
 * Builds and runs a search-and-list window described by a RegisterListSpec and returns the chosen
 * code. The search field, its button and the record buttons go through one refresh closure, which
 * hands the work to REGISTERREFRESH and then adjusts the buttons in select mode. The state lives
 * in one RegisterList owned by the running function; callbacks hold it weakly, so that window and
 * state do not keep each other alive, and do nothing once it is gone. The result starts as the
 * spec's noChoice, and Selecionar overwrites it with the current code before closing the window.
 */
#include "app/REGISTERLIST.h"

#include <memory>

#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse_window.h"

using velq::Value;
namespace utf8 = velq::utf8;

namespace regpx {

Say label(const Window& w, double y, double x, const std::string& text, int page) {
    return WINDOWTEXT(w, textRow(y + 4), textCol(x + 10), Value(text), page, "Courier New", 14);
}

Get get(const Window& w, double y, double x, double width, const std::string& picture, const std::string& message,
        int page) {
    return WGETWINDOW(w, getRow(y), getCol(x), width, picture, message, page);
}

}  // namespace regpx

// Returns false in every case, so that a check can show its message, go back to the field and
// refuse in one statement. A null field only skips the focus.
bool REGISTERREFUSE(const std::string& message, const Get& field) {
    velq::notifier().message(message);
    if (field) SGETFOCUS(field);
    return false;
}

std::string REGISTERLISTWINDOW(const RegisterListSpec& spec) {
    auto l = std::make_shared<RegisterList>();
    l->selectMode = spec.selectMode;
    l->result = spec.noChoice;
    std::weak_ptr<RegisterList> wl = l;
    auto r = std::make_shared<RegisterRefresh>(spec.refresh);
    // Shared, because refresh is copied into callbacks before this vector is filled further down;
    // each copy then sees the buttons added later.
    auto selectModeOff = std::make_shared<std::vector<Button>>();
    std::vector<Button> needRow;
    auto refresh = [wl, r, selectModeOff](bool lNow, int nMode) {
        auto l = wl.lock();
        if (!l) return;
        const bool ran = REGISTERREFRESH(*l, *r, lNow, nMode);
        if (!ran || !l->selectMode) return;
        // Repeated after each refresh that ran, so these buttons stay off in select mode whatever
        // state the refresh left them in.
        for (const Button& b : *selectModeOff) DISABLEBUTTON(b);
        // in select mode a search that listed rows hands the focus to Selecionar
        if (l->bSelecionar && !utf8::trim(REGISTERCURRENTCODE(*l)).empty()) ZTBUTTONFOCUS(l->bSelecionar);
    };

    Window w = WINDOWNEW(0, 0, 30, 80, spec.title);
    l->w = w;
    regpx::label(w, 14, 10, "Expressão:");
    l->search = WGETWINDOW(w, regpx::getRow(14), regpx::getCol(105), 40, "@K!", spec.searchMessage);
    GETACTION(l->search, [refresh] {
        refresh(false, 1);
        return true;
    });
    WSBUTTONWINDOW(w, regpx::sbuttonRow(14), regpx::sbuttonCol(420), [refresh] { refresh(true, 2); },
                   "Clique aqui para fazer a consulta.", 0, 1, 0, -1, -1, "search16");
    // Runs before the grid and the buttons exist, so spec.controls may keep the refresh callback
    // for later but must not count on l->grid yet.
    if (spec.controls) spec.controls(*l, [refresh] { refresh(false, 2); });
    // The bottom edge stays at 534 wherever the grid starts: a top of 48 gives a height of 486, a
    // top of 78 gives 456.
    l->grid = BROWSECLASSNEW(spec.gridTop, 8, 486 - (spec.gridTop - 48), 772, spec.gridMessage, true);
    BROCOLUMN(l->grid, spec.columns);
    if (!spec.widths.empty()) BROSETSIZEHEADERS(l->grid, spec.widths);
    BROEDIT(l->grid, spec.refresh.blankRow);
    BRONOEDIT(l->grid);
    WBROWSECLASS(w, l->grid);

    // The buttons from the right edge leftwards, 95 pixels apart, in the pattern's order.
    struct Slot {
        std::string caption, message, bitmap;
        Block action;
        Button* into = nullptr;
        const RegisterButton* own = nullptr;
    };
    std::vector<Slot> lineUp;
    auto afterForm = [wl, refresh] {
        refresh(false, 2);
        if (auto l = wl.lock()) SGETFOCUS(l->search);
    };
    auto current = [wl]() -> std::string {
        auto l = wl.lock();
        return l ? REGISTERCURRENTCODE(*l) : std::string();
    };
    if (spec.selectMode)
        lineUp.push_back({"Selecionar", "Seleciona o registro.", "sele16",
                         [wl] {
                             if (auto l = wl.lock()) {
                                 l->result = REGISTERCURRENTCODE(*l);
                                 ZTCLOSEWINDOW(l->w);
                             }
                         },
                         &l->bSelecionar});
    if (spec.include) {
        auto include = spec.include;
        lineUp.push_back({spec.includeCaption, spec.includeMessage, "add16",
                         [include, afterForm] {
                             include();
                             afterForm();
                         },
                         &l->bIncluir});
    }
    if (spec.edit) {
        auto edit = spec.edit;
        lineUp.push_back({"Alterar", spec.editMessage, "edit16",
                         [edit, current, afterForm] {
                             const std::string code = current();
                             if (utf8::trim(code).empty()) return;
                             edit(code);
                             afterForm();
                         },
                         &l->bAlterar});
    }
    // Sized once and not grown afterwards, because the slots keep pointers to its elements until
    // the buttons are created.
    std::vector<Button> extras(spec.extra.size());
    for (size_t i = 0; i < spec.extra.size(); ++i) {
        const RegisterButton& b = spec.extra[i];
        auto action = b.action;
        lineUp.push_back({b.caption, b.message, b.bitmap,
                         [wl, action] {
                             auto l = wl.lock();
                             // The code may be blank here, unlike in Alterar and Excluir, so an
                             // action that needs a record must test it.
                             if (l && action) action(*l, REGISTERCURRENTCODE(*l));
                         },
                         &extras[i], &b});
    }
    if (spec.remove) {
        auto remove = spec.remove;
        lineUp.push_back({"Excluir", spec.removeMessage, "del16",
                         [wl, remove, refresh] {
                             auto l = wl.lock();
                             if (!l) return;
                             const std::string code = REGISTERCURRENTCODE(*l);
                             if (utf8::trim(code).empty()) return;
                             // The list is read again only when remove reports success; the focus
                             // returns to the search field either way.
                             if (remove(code)) refresh(false, 2);
                             SGETFOCUS(l->search);
                         },
                         &l->bExcluir});
    }
    lineUp.push_back({"Fechar  ", "Fechar a janela.", "close16",
                     [ww = std::weak_ptr<ZtWindow>(w)] {
                         if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                     },
                     &l->bFechar});
    // Fechar, the last slot, lands at 690 whatever the count: five buttons start at 690 - 4 * 95 =
    // 310 and continue at 405, 500, 595 and 690.
    double x = 690 - 95.0 * static_cast<double>(lineUp.size() - 1);
    for (auto& s : lineUp) {
        *s.into = WBUTTONWINDOW(w, regpx::buttonRow(548), regpx::buttonCol(x), s.caption, s.action, s.message, 0, false,
                                s.bitmap);
        x += 95;
    }
    for (size_t i = 0; i < spec.extra.size(); ++i) {
        if (spec.extra[i].listed) l->extra.push_back(extras[i]);
        if (spec.extra[i].selectModeOff) selectModeOff->push_back(extras[i]);
        if (spec.extra[i].needsRow) needRow.push_back(extras[i]);
    }

    const bool fill = spec.fillOnOpen;
    auto start = spec.start;
    // needRow is copied into this closure, so it must be complete by now. The search field gets
    // the focus before the fill, because in select mode a fill that lists rows moves it on to
    // Selecionar; spec.start runs last.
    ZTWINDOWSTART(w, [wl, needRow, fill, start, refresh] {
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
    SHOW(w);
    ACTIVE(w);
    return l->result;
}
