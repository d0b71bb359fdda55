/*
 * Keeps radio groups and multi-line edits as records of a window and builds their Qt widgets
 * later. GRUPONEW and WEDITTEXT add a record and a control entry, and the realisers registered
 * here turn those entries into widgets when the window layer calls them. Until then a record's
 * control is empty, which is why the functions that touch the widget test it first. Afterwards the
 * widgets and records stay linked through callbacks that hold weak pointers. Changing a record
 * does not repaint its widget; GRPREFRESH and EDITREFRESH do that.
 */
#include "ui/radio.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QToolTip>

#include "data/sistema.h"
#include "platform/utf8.h"
#include "ui/multiget.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"

namespace un = velq::ui::units;
using namespace velq::ui;

// Creates one button for each prompt under parent and marks the one bGet names. A value outside 1
// to the number of prompts counts as 1, but the correction stays in current_ and is not written
// back through bSet.
ZT_TRadMenu::ZT_TRadMenu(double row, double col, const std::vector<std::string>& prompts, std::function<int()> get,
                         std::function<void(int)> set, QWidget* parent, std::function<void()> change,
                         const std::vector<std::string>& messages, int width, int height, bool look3d,
                         const std::vector<double>& itemRows, const std::vector<double>& itemCols)
    : QObject(parent), bGet(std::move(get)), bSet(std::move(set)), bChange(std::move(change)) {
    current_ = bGet ? bGet() : 1;
    if (current_ < 1 || current_ > static_cast<int>(prompts.size())) current_ = 1;
    // Own positions need both lists; an item past the end of a list falls back to the common
    // column or the stepped row.
    const bool own = !itemRows.empty() && !itemCols.empty();
    // Each menu is a group of its own, whatever else shares its parent.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (size_t i = 0; i < prompts.size(); ++i) {
        auto* b = new QRadioButton(QString::fromStdString(prompts[i]), parent);
        group->addButton(b);
        const double r = own && i < itemRows.size() ? itemRows[i] * 1.25 : row + static_cast<double>(i) * 0.925;
        const double c = own && i < itemCols.size() ? itemCols[i] : col;
        const QFontMetrics fm(b->font());
        // A cell is 7 pixels wide and 13 high: row 2, col 10 lands at x 70, y 26, and the next
        // stepped item, at row 2.925, at y 38. The width and height passed in are minimums, so a
        // long caption or a large font still fits.
        b->setGeometry(static_cast<int>(c * 7), static_cast<int>(r * 13),
                       std::max(width, fm.horizontalAdvance(b->text()) + 24), std::max(height, fm.height() + 2));
        if (i < messages.size()) b->setStatusTip(QString::fromStdString(messages[i]));
        b->setChecked(static_cast<int>(i) + 1 == current_);
        const int n = static_cast<int>(i) + 1;
        // The signal is clicked and not toggled, so the setChecked calls in SetOption and Refresh
        // do not come back here as a user's choice.
        connect(b, &QRadioButton::clicked, this, [this, n] { nOption(n); });
        aItems.push_back(b);
    }
    (void)look3d;
}

int ZT_TRadMenu::nOption() const { return current_; }

// The order matters: the mark moves first, bSet then stores the number, and bChange runs last so
// that it reads the new value. Choosing the option already current runs no callback.
void ZT_TRadMenu::nOption(int n) {
    if (n == current_) return;
    SetOption(n);
    if (bSet) bSet(current_);
    if (bChange) bChange();
}

// Moves the mark without telling the callbacks. A menu of one item, a number out of range and the
// current option are ignored.
void ZT_TRadMenu::SetOption(int n) {
    if (aItems.size() <= 1 || n < 1 || n > static_cast<int>(aItems.size()) || n == current_) return;
    if (current_ >= 1 && current_ <= static_cast<int>(aItems.size())) aItems[static_cast<size_t>(current_ - 1)]->setChecked(false);
    current_ = n;
    aItems[static_cast<size_t>(n - 1)]->setChecked(true);
}

// Steps with wrap-around and skips options that bWhen refuses. With 3 items, forward from 3 gives
// (3 % 3) + 1 = 1, and backward from 1 gives 3. The loop makes at most count steps, so it ends
// even when bWhen refuses them all.
void ZT_TRadMenu::GoPrevNext(bool forward) {
    const int count = static_cast<int>(aItems.size());
    int n = current_;
    for (int step = 0; step < count; ++step) {
        n = forward ? (n % count) + 1 : (n == 1 ? count : n - 1);
        if (!bWhen || bWhen(n)) {
            nOption(n);
            aItems[static_cast<size_t>(n - 1)]->setFocus();
            return;
        }
    }
}

// Takes the selection from bGet again, for a value changed behind the menu's back. It runs neither
// bSet nor bChange, and an out-of-range value shows as 1.
void ZT_TRadMenu::Refresh() {
    int n = bGet ? bGet() : 1;
    if (n < 1 || n > static_cast<int>(aItems.size())) n = 1;
    for (size_t i = 0; i < aItems.size(); ++i) aItems[i]->setChecked(static_cast<int>(i) + 1 == n);
    current_ = n;
}

void ZT_TRadMenu::Select(QRadioButton* button) {
    for (size_t i = 0; i < aItems.size(); ++i)
        if (aItems[i] == button) nOption(static_cast<int>(i) + 1);
}

void ZT_TRadMenu::SetFont(const QFont& f) { for (auto* b : aItems) b->setFont(f); }
void ZT_TRadMenu::Disable() { for (auto* b : aItems) b->setEnabled(false); }
void ZT_TRadMenu::Enable() { for (auto* b : aItems) b->setEnabled(true); }
void ZT_TRadMenu::Show() { for (auto* b : aItems) b->show(); }
void ZT_TRadMenu::Hide() { for (auto* b : aItems) b->hide(); }
// Emptying the list after the deletes leaves the other methods nothing to loop over, so none of
// them reaches a deleted button.
void ZT_TRadMenu::End() {
    for (auto* b : aItems) delete b;
    aItems.clear();
}

// Only the first two items are compared: columns 10 and 10 mean a vertical group, 10 and 30 mean
// own positions. A group with fewer than two items counts as having its own.
bool ZtRadio::ownPositions() const { return !(items.size() > 1 && items[0].col == items[1].col); }

namespace {

// Builds the menu from the record as it stands now; an item added to the record later gets no
// button.
void DEFINERADIO(const Window& w, const Radio& r) {
    QWidget* parent = controlParent(w, r->page);
    size_t longest = 0;
    std::vector<std::string> prompts, messages;
    std::vector<double> rows, cols;
    for (const auto& it : r->items) {
        prompts.push_back(it.caption + " ");
        messages.push_back(it.message);
        // The extra 1 counts the blank appended to the caption above.
        longest = std::max(longest, velq::utf8::length(it.caption) + 1);
        cols.push_back(it.col * 0.685);
        // Scales the form's units to the menu's cells. Row 2.6 becomes 2 × 0.694 = 1.388; with own
        // positions the menu multiplies it by 1.25 and by 13, giving pixel 22.
        rows.push_back((it.row - 0.6) * 0.694);
    }
    // Empty lists make the menu stack its items from row0, col0 at its fixed step.
    if (!r->ownPositions()) {
        rows.clear();
        cols.clear();
    }
    const double measure = static_cast<double>(longest + 6);
    // The record owns the control and the control owns these callbacks, so a strong pointer here
    // would form a cycle and keep the record alive for good.
    std::weak_ptr<ZtRadio> wr = r;
    std::weak_ptr<ZtWindow> ww = w;
    const double row0 = r->items.empty() ? 0 : (r->items[0].row - 0.6) * 0.694;
    const double col0 = r->items.empty() ? 0 : r->items[0].col * 0.685;
    r->control = std::make_unique<ZT_TRadMenu>(
        row0, col0, prompts, [wr] { auto d = wr.lock(); return d ? d->selected : 1; },
        [wr](int n) { if (auto d = wr.lock()) d->selected = n; }, parent,
        [wr, ww] {
            auto d = wr.lock();
            auto win = ww.lock();
            if (!d) return;
            // The key is stored and the window's buttons are enabled before bChange runs, so the
            // callback sees both. Its result is not used.
            if (win) d->key = win->nLastKey;
            userChanged(win);
            if (!d->noAutoEnable && win) ENABLEALLWINBUTTONS(win);
            if (d->bChange) d->bChange();
        },
        messages, static_cast<int>(measure * 2.5), 12, true, rows, cols);
    // messages was filled from the same items in the same order, so one index serves both.
    for (size_t i = 0; i < r->control->aItems.size(); ++i) setMessage(r->control->aItems[i], messages[i]);
}

void DEFINEEDIT(const Window& w, const Edit& e) {
    QWidget* parent = controlParent(w, e->page);
    // An edit cell counts 16 pixels high and 8 wide: 10 rows by 40 columns give 160 by 320 pixels.
    // The position below uses the edit constants of the units header instead.
    const int height = static_cast<int>((e->bottom - e->top) * 8 * 2);
    const int width = static_cast<int>((e->right - e->left) * 4 * 2);
    QFont font = e->font ? *e->font : uiFont("Courier New", -12);
    std::weak_ptr<ZtEdit> we = e;
    std::weak_ptr<ZtWindow> ww = w;
    auto* m = new ZT_TMultiGet(e->top * un::kEditRowPx, e->left * un::kEditColPx, [we] { auto d = we.lock(); return d ? d->text : std::string(); },
                               [we](const std::string& t) { if (auto d = we.lock()) d->text = t; }, parent, width, height,
                               &font, e->hScroll, true, false, e->noVScroll);
    m->moveCursor(QTextCursor::Start);
    m->setReadOnlyField(e->readOnly);
    // Validation and arrow handling answer true when the record is gone or carries no callback, so
    // a missing handler does not block the field.
    m->bValid = [we] { auto d = we.lock(); return d && d->bValid ? d->bValid() : true; };
    m->bEventKeyArrows = [we] { auto d = we.lock(); return d && d->bArrows ? d->bArrows() : true; };
    m->bChange = [we, ww] {
        auto win = ww.lock();
        userChanged(win);
        // Here the window's lEvents decides whether its buttons are enabled; the radio group has
        // its own noAutoEnable flag for that.
        if (win && win->lEvents) ENABLEALLWINBUTTONS(win);
        if (auto d = we.lock(); d && d->bChange) d->bChange();
    };
    e->control = m;
}

// The static initialiser runs a single time, so calling this for each new control registers the
// realisers once. They receive an index into aRadios or aEdits, and at() throws if it does not
// exist.
void registerOnce() {
    static const bool done = [] {
        registerControlRealiser(CT_RADIO, [](const Window& w, int i) { DEFINERADIO(w, w->aRadios.at(static_cast<size_t>(i))); });
        registerControlRealiser(CT_EDIT, [](const Window& w, int i) { DEFINEEDIT(w, w->aEdits.at(static_cast<size_t>(i))); });
        return true;
    }();
    (void)done;
}

}  // namespace

Radio GRUPONEW(const Window& w, int page, bool noAutoEnable, int helpId) {
    registerOnce();
    auto r = std::make_shared<ZtRadio>();
    r->page = page;
    r->noAutoEnable = noAutoEnable;
    r->helpId = helpId;
    r->oWnd = w;
    w->aRadios.push_back(r);
    // The entry stores the record's index in aRadios, so records must keep their places until they
    // are realised.
    w->aControls.emplace_back(CT_RADIO, static_cast<int>(w->aRadios.size()) - 1);
    // Starts as the 1-based place among the window's controls: a group added third gets 3. The
    // first change by the user replaces it with the window's last key.
    r->key = static_cast<int>(w->aControls.size());
    return r;
}

void ADDCHECK(const Radio& r, double row, double col, const std::string& caption, const std::string& message) {
    r->items.push_back({row, col, caption, message});
}
void RADIOACTION(const Radio& r, std::function<bool()> callback) { r->bChange = std::move(callback); }
int GRPGET(const Radio& r) { return r->selected; }
// Changes the record only; a menu already on screen moves its mark at the next GRPREFRESH, and
// bChange does not run.
void GRPSET(const Radio& r, int n) { r->selected = n; }
void GRPREFRESH(const Radio& r) { if (r->control) r->control->Refresh(); }
void DISABLERADIO(const Radio& r) { if (r->control) r->control->Disable(); }
void ENABLERADIO(const Radio& r) { if (r->control) r->control->Enable(); }
// Items count from 1. A number out of range, or a group not yet realised, is ignored.
void DISABLERADIOITEM(const Radio& r, int n) {
    if (r->control && n >= 1 && n <= static_cast<int>(r->control->aItems.size())) r->control->aItems[static_cast<size_t>(n - 1)]->setEnabled(false);
}
void ENABLERADIOITEM(const Radio& r, int n) {
    if (r->control && n >= 1 && n <= static_cast<int>(r->control->aItems.size())) r->control->aItems[static_cast<size_t>(n - 1)]->setEnabled(true);
}
void RADIOFOCUS(const Radio& r) {
    // The empty test must come before the clamp, which needs an upper bound of at least 1.
    if (r->control && !r->control->aItems.empty())
        XSETFOCUS(r->control->aItems[static_cast<size_t>(std::clamp(r->selected, 1, static_cast<int>(r->control->aItems.size())) - 1)]);
}
void ADDLABELRADIO(const Radio& r, const std::string& text) { r->label = text; }
int RADIOKEY(const Radio&) { return 0; }

Edit WEDITTEXT(const Window& w, double top, double left, double bottom, double right, bool readOnly, int page,
               std::optional<QFont> font, bool hScroll, bool vScroll) {
    registerOnce();
    auto e = std::make_shared<ZtEdit>();
    e->top = top;
    e->left = left;
    e->bottom = bottom;
    e->right = right;
    e->readOnly = readOnly;
    e->page = page;
    e->font = std::move(font);
    e->hScroll = hScroll;
    e->noVScroll = !vScroll;
    e->oWnd = w;
    w->aEdits.push_back(e);
    w->aControls.emplace_back(CT_EDIT, static_cast<int>(w->aEdits.size()) - 1);
    return e;
}

// Setting changes the record only. Once the control exists, reading goes to the control, so a new
// text comes back from a read after EDITREFRESH has put it there.
std::string TEXTEDIT(const Edit& e, std::optional<std::string> text) {
    if (text) {
        e->text = *text;
        return e->text;
    }
    return e->control ? e->control->cText() : e->text;
}

// Adds to the control and not to the record, with the line end supplied here.
void APPENDTEXTEDIT(const Edit& e, const std::string& text) { if (e->control) e->control->Append(text + "\r\n"); }
void EDITREFRESH(const Edit& e) { if (e->control) e->control->setPlainText(QString::fromStdString(e->text)); }
// An empty callback clears the handler by putting a do-nothing one in its place; GETEDITACTION
// instead keeps the old handler.
void ZTBCHANGEEDIT(const Edit& e, std::function<void()> callback) { e->bChange = callback ? std::move(callback) : [] {}; }
void GETEDITACTION(const Edit& e, std::function<bool()> callback) { if (callback) e->bValid = std::move(callback); }
void ZTBEVENTEDIT(const Edit& e, std::function<bool()> callback) { e->bArrows = callback ? std::move(callback) : [] { return true; }; }
int ZTGETEDITLINATUAL(const Edit& e) { return e->control ? e->control->GetRow() : 1; }
int ZTGETEDITCOLATUAL(const Edit& e) { return e->control ? e->control->GetCol() : 1; }
int GETEDITKEY(const Edit& e) { auto w = e->oWnd.lock(); return w ? w->nLastKey : 0; }
// Read-only locks the text through the field's own setting; DISABLEEDITTEXT below disables the
// whole widget.
void DISABLEGETEDIT(const Edit& e) { if (e->control) e->control->setReadOnlyField(true); }
void ENABLEGETEDIT(const Edit& e) { if (e->control) e->control->setReadOnlyField(false); }
void DISABLEEDITTEXT(const Edit& e) { if (e->control) e->control->setEnabled(false); }
void ENABLEEDITTEXT(const Edit& e) { if (e->control) e->control->setEnabled(true); }
void ZTEDITFOCUS(const Edit& e) { if (e->control) XSETFOCUS(e->control); }
// Fits the edit added last to the folder's frame: a folder top of 2 gives 2.25. It must run before
// the edit is realised, since DEFINEEDIT reads these bounds once.
void ZTSETPARENTEDITFOLDER(const Window& w) {
    if (!w->oFolder) return;
    if (w->aEdits.empty()) return;
    // the last edit added
    const auto& e = w->aEdits.back();
    const auto& f = *w->oFolder;
    e->top = f.top + 0.25;
    e->left = f.left + 0.55;
    e->bottom = f.bottom + 4;
    e->right = f.right + 22;
}
void FORMATFILETXT() {}
