/*
 * Searches, fills, presets and switches combo boxes and check boxes through their descriptors.
 * Once a Qt control is attached, a search reads the items it displays; before that, it reads the
 * items in the descriptor. Some functions change both sides and others only the descriptor, so the
 * choice between them depends on whether the control exists yet. Item positions count from 1 with
 * 0 for not found, while Qt counts from 0.
 */
#include "ui/combo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QIcon>

#include "ui/browse_control.h"

#include "platform/utf8.h"

namespace {
// Cuts first and trims afterwards: with n = 3, "sp - Sul" becomes "sp " and then "SP". With n = 0
// the whole text is compared.
std::string key(const std::string& s, int n) {
    const std::string t = n > 0 ? velq::utf8::left(s, static_cast<size_t>(n)) : s;
    return velq::utf8::upper(velq::utf8::trim(t));
}
int find(const Combo& c, const std::string& text, int n) {
    const std::string wanted = key(text, n);
    std::vector<std::string> items = c->items;
    if (c->control) {
        items.clear();
        for (int i = 0; i < c->control->count(); ++i) items.push_back(c->control->itemText(i).toStdString());
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (key(items[i], n) == wanted) return static_cast<int>(i) + 1;
    return 0;
}
}  // namespace

// 3 items give 40; the limit of 150 is reached at 14 items.
int comboDropHeight(size_t items) { return std::min<int>(150, 10 * (static_cast<int>(items) + 1)); }

int ZTFINDCOMBO(const Combo& c, const std::string& text, int n, bool lSelect) {
    const int at = find(c, text, n);
    if (at > 0) {
        // COMBOSET records the position in the descriptor only, so a displayed control does not
        // move.
        if (lSelect && c->control) SETCOMBO(c, at);
        else COMBOSET(c, at);
    }
    return at;
}

int ZTCOMBOFIND(const Combo& c, const std::string& text, int n) { return ZTFINDCOMBO(c, text, n, false); }

void SETCOMBO(const Combo& c, int n) {
    n = std::max(1, n);
    c->selected = n;
    // A position past the end shows the last item. On an empty combo this gives index -1, which Qt
    // takes as no selection.
    if (c->control) c->control->setCurrentIndex(std::min(n, c->control->count()) - 1);
}

void SETITENSCOMBO(const Combo& c, std::optional<std::vector<std::string>> items) {
    // No list at all leaves one blank item, whereas a list that is given but empty leaves none.
    c->items = items ? *items : std::vector<std::string>{""};
    if (!c->control) return;
    c->control->clear();
    for (const auto& i : c->items) c->control->addItem(QString::fromStdString(i));
    c->control->update();
}

void COMBOBITMAPS(const Combo& c, const std::vector<std::string>& bitmaps) {
    if (!c->control) return;
    // Stops at the shorter of the two lists, so items beyond the bitmaps keep the icon they have.
    for (int i = 0; i < c->control->count() && i < static_cast<int>(bitmaps.size()); ++i)
        c->control->setItemIcon(i, bitmaps[static_cast<size_t>(i)].empty()
                                       ? QIcon()
                                       : QIcon(gridBitmapPixmap(GRIDBITMAP(bitmaps[static_cast<size_t>(i)]))));
}

// Changes the descriptor only; a control already on screen keeps its items, unlike with
// SETITENSCOMBO.
void SETARRAYCOMBO(const Combo& c, std::optional<std::vector<std::string>> items) {
    c->items = items ? *items : std::vector<std::string>{""};
}

void COMBOACTION(const Combo& c, std::function<bool()> callback) {
    // An empty callback is replaced by one that agrees, so bChange stays callable.
    c->bChange = callback ? std::move(callback) : [] { return true; };
}
void COMBOVALID(const Combo& c, std::function<bool()> callback) {
    c->bValid = callback ? std::move(callback) : [] { return true; };
}
void COMBOREFRESH(const Combo& c) { if (c->control) c->control->update(); }
void DISABLECOMBO(const Combo& c) { if (c->control) c->control->setEnabled(false); }
void ENABLECOMBO(const Combo& c) { if (c->control) c->control->setEnabled(true); }
void HIDECOMBO(const Combo& c) { if (c->control) c->control->hide(); }
void SHOWCOMBO(const Combo& c) { if (c->control) c->control->show(); }
int COMBOKEY(const Combo& c) {
    auto w = c->oWnd.lock();
    return w ? w->nLastKey : 0;
}

void CHECKACTION(const Check& c, std::function<bool()> callback) { c->bChange = std::move(callback); }
std::string CHECKGET(const Check& c) { return LCHECKGET(c) ? "S" : "N"; }
void CHECKREFRESH(const Check& c) { if (c->control) c->control->setChecked(c->value); }
void DISABLECHECK(const Check& c) { if (c->control) c->control->setEnabled(false); }
void ENABLECHECK(const Check& c) { if (c->control) c->control->setEnabled(true); }
void ZTHIDECHECK(const Check& c) { if (c->control) c->control->hide(); }
void ZTSHOWCHECK(const Check& c) { if (c->control) c->control->show(); }
// The click handler in DEFINECHECK puts the window's last key into index, so after a click that
// key is returned.
int CHECKKEY(const Check& c) { return c->index; }
std::string CAPTIONCHECK(const Check& c, std::optional<std::string> caption) {
    if (caption) {
        c->caption = *caption;
        if (c->control) c->control->setText(QString::fromStdString(*caption));
    }
    return c->control ? c->control->text().toStdString() : c->caption;
}
