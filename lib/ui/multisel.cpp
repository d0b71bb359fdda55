/*
 * Keeps which rows of a browse control are selected, as row numbers from 1 in aRecNo, and builds
 * the popup menu that changes them. New chains itself in front of four of the control's callbacks:
 * its own step runs first, then the callback found there. Select toggles a row by asking IsSelect,
 * which leaves the row's position in nId. The menu entries don't touch the list; they fire the
 * control's callbacks when clicked.
 */
#include "ui/multisel.h"

#include <algorithm>

#include <QMenu>

#include "ui/browse_control.h"
#include "ui/grid_keys.h"

std::unique_ptr<TMULTISEL> TMULTISEL::New(ZT_TWBrowse* control, bool menu) {
    auto self = std::make_unique<TMULTISEL>();
    TMULTISEL* s = self.get();
    s->aRecNo.clear();
    s->oLbx = control;
    s->lMenu = menu;
    if (!control) return self;

    auto oldDbl = control->bLDblClick;
    // The hooks hold the raw pointer, so the caller must keep the returned object alive while the
    // control can still fire them.
    control->bLDblClick = [s, oldDbl](int row, int col) {
        s->Click();
        if (oldDbl) oldDbl(row, col);
    };
    auto oldRight = control->bRClicked;
    control->bRClicked = [s, oldRight](int row, int col) {
        s->Menu(row, col);
        if (oldRight) oldRight(row, col);
    };
    auto oldKey = control->bKeyDown;
    control->bKeyDown = [s, oldKey](int key) {
        if (key == velq::gridkey::Space) s->Click();
        if (oldKey) oldKey(key);
    };
    auto oldLine = control->bLine;
    control->bLine = [s, oldLine]() {
        // lSelect is set for the current row before the earlier callback builds the line, so that
        // callback can read it.
        s->IsSelect(s->oLbx->nAt, true);
        return oldLine ? oldLine() : velq::Array{};
    };
    // Select toggles, but the list starts empty and each row comes up once, so every call here
    // adds.
    if (control->aArray.isArray()) {
        const auto& rows = control->aArray.arr();
        for (size_t i = 0; i < rows.size(); ++i) {
            const velq::Value& row = rows[i];
            if (row.isArray() && !row.arr().empty() && row.arr()[0].isLogical() && row.arr()[0].logical())
                s->Select(static_cast<int>(i) + 1);
        }
    }
    return self;
}

// With aRecNo {5, 2, 9}, row 2 sets nId to 2 and row 7 sets it to 0. nId changes on every call,
// lSelect only with lRecord.
bool TMULTISEL::IsSelect(int row, bool lRecord) {
    const auto it = std::find(aRecNo.begin(), aRecNo.end(), row);
    nId = it == aRecNo.end() ? 0 : static_cast<int>(it - aRecNo.begin()) + 1;
    if (lRecord) lSelect = nId > 0;
    return nId > 0;
}

void TMULTISEL::repaint() {
    if (oLbx) {
        oLbx->gridModel()->repaintAll();
        oLbx->viewport()->update();
    }
}

void TMULTISEL::SelectAll() {
    lSelectAll = true;
    repaint();
}

void TMULTISEL::UnSelectAll() {
    lSelectAll = false;
    aRecNo.clear();
    repaint();
}

void TMULTISEL::Reverse() {
    lSelectAll = !lSelectAll;
    repaint();
}

void TMULTISEL::Click() {
    if (oLbx) Select(oLbx->nAt);
}

void TMULTISEL::Select(int row) {
    if (row <= 0) return;
    // The position is looked up for the row asked for, not taken from the last row drawn.
    if (IsSelect(row)) {
        // nId counts from 1, the iterator from 0: toggling row 2 in {5, 2, 9} leaves {5, 9}, and
        // toggling it again gives {5, 9, 2}.
        aRecNo.erase(aRecNo.begin() + (nId - 1));
        nId = 0;
    } else {
        aRecNo.push_back(row);
        nId = static_cast<int>(aRecNo.size());
    }
    repaint();
}

void TMULTISEL::Rebuild(const std::vector<velq::Value>& rows) {
    aRecNo.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const velq::Value& row = rows[i];
        if (row.isArray() && !row.arr().empty() && row.arr()[0].isLogical() && row.arr()[0].logical())
            aRecNo.push_back(static_cast<int>(i) + 1);
    }
    // The old position means nothing in the new list.
    nId = 0;
}

QMenu* TMULTISEL::MenuItems() {
    if (!lMenu || !oLbx) return nullptr;
    IsSelect(oLbx->nAt, true);
    ZT_TWBrowse* lbx = oLbx;
    auto* menu = new QMenu(lbx);
    auto item = [lbx, menu](const char* text) {
        // Goes through the double-click callback, so the hook from New toggles the current row and
        // the earlier handler runs too.
        menu->addAction(QString::fromUtf8(text), lbx, [lbx] { if (lbx->bLDblClick) lbx->bLDblClick(0, 0); });
    };
    auto all = [lbx, menu] { menu->addAction(QStringLiteral("Marcar &Todos"), lbx, [lbx] { if (lbx->bSelectAll) lbx->bSelectAll(); }); };
    auto none = [lbx, menu] { menu->addAction(QStringLiteral("D&esmarcar Todos"), lbx, [lbx] { if (lbx->bSelectNone) lbx->bSelectNone(); }); };
    if (lSelect) {
        item("&Desmarcar Item");
        none();
        if (!lSelectAll) all();
    } else {
        item("&Marcar Item");
        all();
        if (lSelectAll) none();
    }
    menu->addSeparator();
    menu->addAction(QString::fromUtf8("&Inverter Seleção"), lbx, [lbx] { if (lbx->bReverse) lbx->bReverse(); });
    if (lbx->lLegenda) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Mostrar &Legenda"), lbx, [lbx] { lbx->Showlegenda(); });
    }
    return menu;
}

void TMULTISEL::Menu(int row, int col) {
    QMenu* menu = MenuItems();
    if (!menu) return;
    // popup returns at once and each call builds a new menu, so the menu deletes itself on
    // closing; otherwise they would pile up as children of the control.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(oLbx->viewport()->mapToGlobal(QPoint(col, row)));
}
