/*
 * Drives an array-backed grid: a descriptor holds rows, columns, options and callbacks, and a grid
 * widget built from it draws them and sends its keys, clicks and cursor moves back. Callers fill
 * the descriptor with the BRO... functions first, then DEFINECLASS creates the widget and wires it
 * up. Row and column numbers are 1-based, and nCurrent names the row that the accessors and column
 * callbacks read, so cursor code keeps it level with the widget's nAt. An edited value travels
 * through uEditValue to the column's check and save. After the rows change, repaint or
 * BROREFRESHNOW hands them to the widget again.
 */
#include "ui/browse.h"

#include <algorithm>
#include <cstdlib>

#include <QScrollBar>
#include <QApplication>
#include <QTimer>

#include "data/sistema.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "ui/grid_keys.h"
#include "ui/defer.h"

using velq::Array;
using velq::Value;
namespace gk = velq::gridkey;

// The grid's callbacks capture the descriptor as a raw pointer, so the grid must not outlive it.
BrowseDescriptor::~BrowseDescriptor() {
    if (oBrowse) delete oBrowse.data();
}

namespace {

// The fallback serves when there is no oSistema, so a grid can be built without the settings
// object.
long colour(long TSistema::*member, long fallback) { return oSistema ? (*oSistema).*member : fallback; }

Array& rows(BrowseDescriptor* b) { return b->aRows.arr(); }
int rowCount(BrowseDescriptor* b) { return static_cast<int>(rows(b).size()); }
int colCount(BrowseDescriptor* b) { return static_cast<int>(b->aColumns.size()); }

// Also the range check for a grid column number: 0 or a number past the last column answers false
// before aColumns is indexed.
bool editable(BrowseDescriptor* b, int c) {
    return c >= 1 && c <= colCount(b) && b->aColumns[static_cast<size_t>(c - 1)].lEdit;
}

void AVISO(const std::string& text) { velq::notifier().message(text, "Atenção"); }

bool eventsMode(BrowseDescriptor* b) { return b->window.eventsMode && b->window.eventsMode(); }
void userChanged(BrowseDescriptor* b) {
    if (b->window.userChanged) b->window.userChanged();
}
void enableButtonsInEvents(BrowseDescriptor* b) {
    if (eventsMode(b) && b->window.enableButtons) b->window.enableButtons();
}

// The value a column shows for the current row (short-form columns read their element).
Value displayValue(BrowseDescriptor* b, const BrowseColumn& col) {
    if (col.bData) return col.bData();
    // CB wants a shared pointer, but only a raw one is at hand. The aliasing constructor with an
    // empty owner makes one that owns nothing, so its end does not delete the descriptor.
    const Value v = CB(std::shared_ptr<BrowseDescriptor>(std::shared_ptr<BrowseDescriptor>{}, b), col.nElement);
    // an amount wider than its picture is shown whole, never as asterisks
    if (col.nKind == 2) return Value(velq::TRANSFORMWHOLE(v, col.cPicture));
    if (col.nKind == 3) return Value(v.isDate() ? v.date().toDMY() : v.toString());
    return v;
}

// The grid draws from its own aArray, so the rows are assigned again before each Refresh; a
// Refresh alone would not bring in a changed aRows.
void repaint(BrowseDescriptor* b) {
    if (!b->oBrowse) return;
    b->oBrowse->aArray = b->aRows;
    b->oBrowse->Refresh();
}

// Row builder: the cells of the row in field 8.
Array ADATA(BrowseDescriptor* b) {
    // p is the next column to build. The tick takes the first column and the legend the one after
    // it, each only when switched on, and the loop shows the rest as values. With both on and 5
    // columns, p goes 1, 2, 3 and the loop builds 3 to 5.
    Array cells;
    const int cols = colCount(b);
    cells.reserve(static_cast<size_t>(cols));
    int p = cols > 0 ? 1 : 0;
    if (p == 0) return cells;
    if (b->lMultiSelect) {
        const Value v = displayValue(b, b->aColumns[0]);
        cells.push_back(Value(v.isLogical() && v.logical() ? b->aCheckBitmaps.second : b->aCheckBitmaps.first));
        ++p;
    }
    if (b->aLegend && p <= cols && b->oBrowse) {
        const Value v = displayValue(b, b->aColumns[static_cast<size_t>(p - 1)]);
        // The legend value is a 1-based place in aIcons, held within 1..8: 0 shows the first icon
        // and 12 asks for the eighth. A place with no icon gives an empty cell.
        const int n = std::clamp(static_cast<int>(v.number()), 1, 8);
        const auto& icons = b->oBrowse->aIcons;
        cells.push_back(n <= static_cast<int>(icons.size()) ? Value(icons[static_cast<size_t>(n - 1)]) : Value(""));
        ++p;
    }
    for (int c = p; c <= cols; ++c) cells.push_back(displayValue(b, b->aColumns[static_cast<size_t>(c - 1)]));
    return cells;
}

// Steps right at least once, then on to the next editable column: from column 1 of 5, with 3 the
// next editable one, it passes 2 and stops on 3. When the first step already reaches the last
// column it stays there, editable or not.
void moveNextEditable(BrowseDescriptor* b) {
    ZT_TWBrowse* o = b->oBrowse;
    const int last = colCount(b);
    o->GoRight();
    if (editable(b, o->nColAct) || o->nColAct >= last) return;
    while (!editable(b, o->nColAct) && o->nColAct < last) o->GoRight();
    if (!editable(b, o->nColAct)) o->GoLeft();
}

}  // namespace

// The number of '9' characters in the picture is the width: "42" with "99999" becomes "00042".
// Blank text counts as 0 and gives "00000", and whatever follows the leading digits is dropped.
// Values that are not text, and pictures without a '9', come back unchanged.
Value browseZeroFill(const Value& v, const std::string& picture) {
    if (!v.isText()) return v;
    const long n = std::count(picture.begin(), picture.end(), '9');
    if (n <= 0) return v;
    const long long number = std::atoll(velq::utf8::trim(v.text()).c_str());
    return Value(velq::utf8::padLeft(std::to_string(number), static_cast<size_t>(n), '0'));
}

namespace {

Value zeroFill(const Value& v, const std::string& picture) { return browseZeroFill(v, picture); }

// The grid's own hot keys come before the window's, and the first match with a callback ends the
// search. The answer tells the key handlers whether the key is used up or their default still has
// to run.
bool runHotKeys(BrowseDescriptor* b, int key) {
    for (const auto& [k, callback] : b->aHotKeys)
        if (k == key && callback) {
            callback();
            return true;
        }
    return b->window.runHotKey && b->window.runHotKey(key);
}

void runEvent(BrowseDescriptor* b) {
    if (b->bEvent) b->bEvent();
}

// Element 0 of a row holds its tick, and it is set to what oMultiSel answers for that row. The row
// number is cut to the row count first, since nAt may still point past the end after rows were
// removed. bAction comes last, so it sees the new tick.
void CHECK(BrowseDescriptor* b) {
    ZT_TWBrowse* o = b->oBrowse;
    int n = o->nAt;
    if (n <= 0 || rowCount(b) == 0) return;
    n = std::min(n, rowCount(b));
    Value& row = rows(b)[static_cast<size_t>(n - 1)];
    row[0] = Value(b->oMultiSel ? b->oMultiSel->IsSelect(n, true) : false);
    o->DrawSelect();
    repaint(b);
    if (b->bAction) b->bAction();
}

// The selection lives in two places that must agree: the tick in element 0 of each row and the
// 1-based row numbers in aRecNo. oMultiSel is used without a test, so callers from outside the
// grid go through BROALLSELECT, which checks it.
void SELECTALL(BrowseDescriptor* b) {
    auto& ms = *b->oMultiSel;
    ms.aRecNo.clear();
    ms.lSelectAll = true;
    for (size_t i = 0; i < rows(b).size(); ++i) {
        rows(b)[i][0] = Value(true);
        ms.aRecNo.push_back(static_cast<int>(i) + 1);
    }
    repaint(b);
    if (b->bAction) b->bAction();
}

void SELECTNONE(BrowseDescriptor* b) {
    auto& ms = *b->oMultiSel;
    ms.aRecNo.clear();
    ms.lSelectAll = false;
    for (auto& row : rows(b)) row[0] = Value(false);
    repaint(b);
    if (b->bAction) b->bAction();
}

// An element 0 that is not a logical counts as unticked and so becomes ticked. With three rows and
// only the first ticked, aRecNo ends as 2, 3. The list is emptied first because it is rebuilt in
// row order.
void REVERSE(BrowseDescriptor* b) {
    auto& ms = *b->oMultiSel;
    ms.aRecNo.clear();
    ms.lSelectAll = false;
    for (size_t i = 0; i < rows(b).size(); ++i) {
        Value& row = rows(b)[i];
        const bool now = !(row[0].isLogical() && row[0].logical());
        row[0] = Value(now);
        if (now) ms.aRecNo.push_back(static_cast<int>(i) + 1);
    }
    repaint(b);
    if (b->bAction) b->bAction();
}

// bAddLine adds the row itself; without it, or when it answers false, nothing changes here.
// Afterwards the cursor goes to the bottom and then right from column 1 to the first editable
// column, or to the last column when none is editable.
void BROADDLINE(BrowseDescriptor* b) {
    if (!b->bAddLine || !b->bAddLine()) return;
    ZT_TWBrowse* o = b->oBrowse;
    userChanged(b);
    enableButtonsInEvents(b);
    o->lHitBottom = false;
    o->Refresh();
    o->GoBottom();
    o->verticalScrollBar()->setValue(o->verticalScrollBar()->maximum());
    o->nColAct = 1;
    o->nColPos = 1;
    while (!editable(b, o->nColAct) && o->nColAct < colCount(b)) o->GoRight();
    repaint(b);
}

// bDeleteLine removes the row from aRows itself. bLogicLen is then called so that the grid's nLen
// matches the shorter array before it is repainted.
void BRODELETELINE(BrowseDescriptor* b) {
    if (!b->bDeleteLine || !b->bDeleteLine()) return;
    ZT_TWBrowse* o = b->oBrowse;
    userChanged(b);
    enableButtonsInEvents(b);
    o->nColPos = 1;
    o->nColAct = 1;
    if (o->bLogicLen) o->bLogicLen();
    repaint(b);
}

// The editor of cell c of the current row, opened on value (startKey as EDIT's). A check that could
// not decide (bValid answered nil) opens it again on what was typed: the cell keeps it and the keyboard.
void editCell(BrowseDescriptor* b, int c, const Value& value, const std::string& picture, bool zero,
              const std::vector<std::string>& pick, int startKey) {
    b->oBrowse->lEditCol(c, value, picture,
        [b, c, zero, picture, pick](bool accepted, Value v) {
            // The grid may be gone by the time the editor reports back; everything below needs it.
            if (!b->oBrowse) return;
            if (accepted) {
                userChanged(b);
                b->oBrowse->DrawSelect();
                // Kept before the zero fill, so that a cell opened again shows the user's own text
                // and not the padded number.
                const Value typed = v;
                if (zero) v = zeroFill(v, picture);
                // bValid and bSave take no argument: they can read the new value through VAR, and
                // a check can replace it through SETVAR. It therefore has to be stored before
                // either of them runs.
                b->uEditValue = v;
                const BrowseColumn& column = b->aColumns[static_cast<size_t>(c - 1)];
                const Value ok = column.bValid ? column.bValid() : Value(true);
                if (ok.isNil()) {   // undecided: the cell is edited again, with what was typed
                    editCell(b, c, typed, picture, zero, pick, 0);
                    return;
                }
                // A refused value is neither saved nor moves the cursor, but the repaint and the
                // event below still run. A multi-select grid saves and stays on its column.
                if (ok.isLogical() && ok.logical()) {
                    if (column.bSave) column.bSave();
                    if (!b->lMultiSelect && c < colCount(b)) moveNextEditable(b);
                }
                repaint(b);
            }
            runEvent(b);
        },
        colour(&TSistema::CLR_FRONT_GET_FOCUS, 16777215), colour(&TSistema::CLR_BLACK_GET_FOCUS, 3296000), pick, startKey);
}

// Edit of the current cell; startKey 0 for Enter, else the letter or digit typed.
void EDIT(BrowseDescriptor* b, int startKey) {
    if (!b->lEditable) return;
    // aLockedRows holds row numbers, compared with nCurrent; a locked row opens no editor and
    // fires no event.
    if (std::find(b->aLockedRows.begin(), b->aLockedRows.end(), b->nCurrent) != b->aLockedRows.end()) return;
    ZT_TWBrowse* o = b->oBrowse;
    const int c = o->nColAct;
    if (!editable(b, c)) {
        runEvent(b);
        return;
    }
    enableButtonsInEvents(b);
    const BrowseColumn& col = b->aColumns[static_cast<size_t>(c - 1)];
    Value value = col.bEditValue ? col.bEditValue() : Value();
    std::string picture = col.cPicture;
    bool zero = false;
    // A leading 'Z' is not part of the mask but asks for zero filling: "Z9999" edits with "9999",
    // and a typed 7 is saved as "0007".
    if (!picture.empty() && picture[0] == 'Z') {
        picture.erase(0, 1);
        zero = true;
    }
    if (b->window.showMessage) b->window.showMessage(col.cColMessage);
    std::vector<std::string> pick;
    // The search goes on after a match, so when BROCOMBO was called twice for a column the later
    // list counts.
    for (const auto& [column, list] : b->aColumnLists)
        if (column == c) pick = list;
    editCell(b, c, value, picture, zero, pick, startKey);
}

// Runs the column's check and save on the value bEditValue gives, without opening the editor, in
// the same order as editCell: uEditValue first, then bValid, then bSave. A nil answer saves
// nothing and does not reopen the cell. The caller also gets nil when the column is not editable.
Value LVALIDF3(BrowseDescriptor* b) {
    ZT_TWBrowse* o = b->oBrowse;
    const int c = o->nColAct;
    Value answer;
    if (editable(b, c)) {
        enableButtonsInEvents(b);
        const BrowseColumn& col = b->aColumns[static_cast<size_t>(c - 1)];
        Value value = col.bEditValue ? col.bEditValue() : Value();
        std::string picture = col.cPicture;
        const bool zero = !picture.empty() && picture[0] == 'Z';
        if (zero) picture.erase(0, 1);
        o->DrawSelect();
        if (zero) value = zeroFill(value, picture);
        b->uEditValue = value;
        answer = col.bValid ? col.bValid() : Value(true);
        if (answer.isLogical() && answer.logical()) {
            userChanged(b);   // the cell took what F3 chose
            if (col.bSave) col.bSave();
            if (c < colCount(b)) moveNextEditable(b);
        }
        repaint(b);
    }
    runEvent(b);
    return answer;
}

// nCurrent is taken from the grid's nAt before anything runs, because the callbacks and accessors
// read the row through it. F2, Insert, Delete, F3 and, in a multi-select grid, Space are handled
// first, so a hot key on one of them is not reached from here.
void KEYDOWN(BrowseDescriptor* b, int key) {
    if (!b->lEditable) return;
    b->nCurrent = b->oBrowse->nAt;
    b->nLastKey = key;
    switch (key) {
    case gk::F2: b->oBrowse->Showlegenda(); return;
    case gk::Insert: BROADDLINE(b); return;
    case gk::Delete: BRODELETELINE(b); return;
    case gk::F3: LVALIDF3(b); return;
    default: break;
    }
    if (b->lMultiSelect && key == gk::Space) {
        CHECK(b);
        return;
    }
    if (runHotKeys(b, key)) return;
    runEvent(b);
}

// From 0xC0 up every code counts as a letter; in Latin-1 the accented letters begin there.
bool isLetterOrDigit(int key) {
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || key >= 0xC0;
}

// In an editable grid Enter opens the cell on its value, while a letter or digit opens it with
// that key passed along, so neither reaches the hot keys from here. Esc is recorded in nLastKey
// and goes no further.
void KEYCHAR(BrowseDescriptor* b, int key) {
    b->nCurrent = b->oBrowse->nAt;
    b->nLastKey = key;
    if (key == gk::Esc) return;
    if (key == gk::Enter && b->lEditable) {
        EDIT(b, 0);
        return;
    }
    if (b->lEditable && isLetterOrDigit(key)) {
        EDIT(b, key);
        return;
    }
    runHotKeys(b, key);
}

// The handler for grids that are not editable, and for double clicks, which arrive as Enter. A key
// that no hot key takes ends in bAction, which is how BRODBLCLICK's callback gets its turn.
void KEYHOT(BrowseDescriptor* b, int key) {
    b->nLastKey = key;
    if (key == gk::F2) {
        b->oBrowse->Showlegenda();
        return;
    }
    if (b->lMultiSelect && key == gk::Space) {
        CHECK(b);
        return;
    }
    if (runHotKeys(b, key)) return;
    if (b->bAction) b->bAction();
}

// Must stay a strict ordering, since std::stable_sort relies on it. Values of different types are
// grouped by type first, and types not listed compare as equal. Text compares as text, so "10"
// comes before "9"; false comes before true.
bool valueLess(const Value& a, const Value& b) {
    if (a.type() != b.type()) return static_cast<int>(a.type()) < static_cast<int>(b.type());
    switch (a.type()) {
    case Value::Type::Text: return a.text() < b.text();
    case Value::Type::Number: return a.number() < b.number();
    case Value::Type::Date: return a.date() < b.date();
    case Value::Type::Logical: return !a.logical() && b.logical();
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Browse BROWSECLASSNEW(double top, double left, double bottom, double right, const std::string& message, bool lPixel) {
    auto b = std::make_shared<BrowseDescriptor>();
    b->nTop = top;
    b->nLeft = left;
    b->nHeight = bottom;
    b->nWidth = right;
    b->cMessage = message;
    b->lPixel = lPixel;
    // In pixel mode bottom and right already carry the height and the width. Otherwise they are
    // coordinates to convert: top 2, left 1.5, bottom 22, right 81.5 give position 0, 0, width 80
    // * 5 = 400 and height 20 * 12 = 240.
    if (!lPixel) {
        b->nTop = top - 2;
        b->nLeft = left - 1.5;
        b->nWidth = (right - left) * 5;
        b->nHeight = (bottom - top) * 12;
    }
    return b;
}

void BROCOLUMN(const Browse& b, std::vector<BrowseColumn> columns) { b->aColumns = std::move(columns); }

// Short-form columns get no bData. Their place in the list becomes nElement, so the third column
// shows the third element of the row, read through CB.
void BROCOLUMN(const Browse& b, const std::vector<BrowseShortColumn>& columns) {
    b->aColumns.clear();
    int n = 0;
    for (const auto& s : columns) {
        BrowseColumn c;
        c.cHeader = s.cHeader;
        c.lEdit = false;
        c.nElement = ++n;
        c.cPicture = s.cPicture;
        c.nKind = s.nKind;
        c.uExtra = s.uExtra;
        b->aColumns.push_back(std::move(c));
    }
}

void BROEDIT(const Browse& b, Value row) { b->aRows.push(std::move(row)); }

// Columns, rows and options have to be set before this call, because widths, sort states, key
// handlers, tick and legend images are worked out here once. BROMULTISELECT or BROLEGEND called
// later would not get its images and callbacks.
void DEFINECLASS(const Browse& bp, BrowseWindowLink window) {
    BrowseDescriptor* b = bp.get();
    b->window = std::move(window);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    QWidget* parent = nullptr;
    if (b->nPage > 0 && b->window.folderPage) parent = b->window.folderPage(b->nPage);
    if (!parent) parent = b->window.dialog;
    b->oParent = parent;

    std::vector<std::string> headers;
    std::vector<ZT_TWBrowse::Action> actions;
    const int cols = colCount(b);
    for (int n = 1; n <= cols; ++n) {
        headers.push_back(b->aColumns[static_cast<size_t>(n - 1)].cHeader);
        actions.push_back([b](ZT_TWBrowse*, int, int, int column) { SORTCOLUNM(std::shared_ptr<BrowseDescriptor>(std::shared_ptr<BrowseDescriptor>{}, b), column); });
    }
    // Per column: 0 not sorted yet, 1 last sorted ascending, 2 last sorted descending.
    b->aSortState.assign(static_cast<size_t>(cols), 0);

    std::vector<int> widths;
    if (b->aColSizes) {
        widths = *b->aColSizes;
    } else {
        // Widths are measured on the first row. bData reads whatever row nCurrent names, so it is
        // set to 1 for the loop and put back afterwards.
        const int saved = b->nCurrent;
        b->nCurrent = 1;
        for (const auto& col : b->aColumns) {
            const Value v = rows(b).empty() ? Value("") : (col.bData ? col.bData() : Value(""));
            const std::string t = v.isText() ? v.text() : v.toString();
            const size_t hl = velq::utf8::length(col.cHeader);
            int w;
            // The longer of header and first value decides, at 8 pixels a character: "Quantidade"
            // over "12" gives 80, "Nome" over "Maria Silva" gives 88. A column without bData
            // contributes an empty value, so its header sets the width.
            if (hl > velq::utf8::length(t)) {
                w = static_cast<int>(hl) * 8;
            } else if (v.isText()) {
                const auto s = col.cPicture.find('S');
                // For an editable text column the digits after the first 'S' of the picture give
                // the width in characters, two at most: "S30" gives 30 * 8 = 240 pixels. Without
                // digits the width is 0.
                if (col.lEdit && s != std::string::npos) {
                    std::string digits;
                    for (size_t i = s + 1; i < col.cPicture.size() && digits.size() < 2 && std::isdigit(static_cast<unsigned char>(col.cPicture[i])); ++i)
                        digits += col.cPicture[i];
                    w = (digits.empty() ? 0 : std::stoi(digits)) * 8;
                } else {
                    w = static_cast<int>(velq::utf8::length(v.text())) * 8;
                }
            } else {
                w = static_cast<int>(velq::utf8::length(t)) * 8;
            }
            widths.push_back(w);
        }
        b->nCurrent = saved;
    }

    ZT_TWBrowse* o = ZT_TWBrowse::New(b->nTop, b->nLeft, static_cast<int>(b->nWidth), static_cast<int>(b->nHeight),
                                      [b] { return ADATA(b); }, headers, {}, parent,
                                      colour(&TSistema::ZT_COR_FONTE, 0), colour(&TSistema::CLR_BACK_BROWSE, 15138790),
                                      b->cMessage, b->lPixel, actions, b->lScrollBars);
    b->oBrowse = o;
    QPalette pal = o->viewport()->palette();
    pal.setColor(QPalette::Base, gridColor(colour(&TSistema::CLR_BACK_BROWSE, 15138790)));
    o->viewport()->setPalette(pal);
    o->setFont(font);
    o->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
    o->cAlias = "Array";
    o->nClrForeHead = colour(&TSistema::ZT_COR_FONTE_CAB_BROWSE, 14080);
    o->nClrBackFocus = colour(&TSistema::ZT_COR_BARRA_CAB_BROWSE, 3296000);
    const long g1 = colour(&TSistema::ZT_COR_GRID1, 13828030), g2 = colour(&TSistema::ZT_COR_GRID2, 12517330);
    o->nClrPane = [g1, g2](int row) { return row % 2 == 0 ? g1 : g2; };
    o->aArray = b->aRows;
    o->nLineStyle = 0;
    o->lCellStyle = b->lCellStyle;
    o->nAt = 1;
    b->nCurrent = 1;

    o->bLogicLen = [b] {
        b->oBrowse->nLen = rowCount(b);
        return b->oBrowse->nLen;
    };
    o->bGoTop = [b] { b->nCurrent = 1; b->oBrowse->nAt = 1; };
    o->bGoBottom = [b] { b->nCurrent = rowCount(b); b->oBrowse->nAt = rowCount(b); };
    // Returns how far the cursor really moved, which is less than asked at either end. On row 8 of
    // 10, a skip of 5 lands on 10 and returns 2, and a skip of -9 lands on 1 and returns -7.
    o->bSkip = [b](int n) {
        const int old = b->nCurrent;
        const int count = rowCount(b);
        const int now = n > 0 ? std::min(old + n, count) : std::max(1, old + n);
        b->nCurrent = now;
        b->oBrowse->nAt = now;
        b->oBrowse->bLogicLen();
        return now - old;
    };
    o->bGoToRow = [b](int n) { b->nCurrent = n; };

    // lEditable picks the set of handlers once, at this point; changing it later alters what
    // KEYDOWN and KEYCHAR do but does not swap the handlers.
    if (b->lEditable) {
        o->bKeyDown = [b](int key) { KEYDOWN(b, key); };
        o->bKeyChar = [b](int key) { KEYCHAR(b, key); };
        o->bEndItens = [b] { return b->bEnd ? b->bEnd() : true; };
        // Only a grid with BROAPPEND adds a row when the cursor goes down past the last one; the
        // others answer false.
        o->bDownPastLast = [b] {
            if (!b->lFormGrid) return false;
            if (b->lEditable) BROADDLINE(b);
            return true;
        };
    } else {
        o->bKeyDown = [b](int key) { KEYHOT(b, key); };
    }
    o->bLDblClick = [b](int, int) { KEYHOT(b, gk::Enter); };
    b->lEditableAtRealisation = b->lEditable;

    if (b->lMultiSelect) {
        b->aCheckBitmaps = {GRIDBITMAP("check0"), GRIDBITMAP("check1")};
        // Replaces the double click set above: in a multi-select grid it ticks the row, and
        // bAction then runs from CHECK.
        o->bLDblClick = [b](int, int) { CHECK(b); };
        o->bSelectAll = [b] { SELECTALL(b); };
        o->bSelectNone = [b] { SELECTNONE(b); };
        o->bReverse = [b] { REVERSE(b); };
        b->oMultiSel = TMULTISEL::New(o, b->lSelectionMenu);
        o->lMultiSel = true;
    }
    // Connected only when BROEVENT came before this call. The inner test is still needed, as the
    // callback can be replaced by an empty one later.
    if (b->bEvent) o->bOnEvent = [b] { if (b->bEvent) b->bEvent(); };
    if (b->aLegend) {
        o->lLegenda = true;
        o->aLegenda = *b->aLegend;
        o->aIcons.clear();
        // Icons are stored in legend order, so the value in a legend cell picks the nth legend row
        // and not the bitmap number.
        for (const auto& row : *b->aLegend) o->aIcons.push_back(GRIDBITMAP("status" + std::to_string(row.nBitmap)));
    }
    o->Refresh();
    o->setColSizes(widths);
    o->setStatusTip(QString::fromStdString(b->cMessage));
    o->setFocus();
}

// Also marks the grid as a form's: moving down past the last row then appends, and BROREFRESHNOW
// leaves the status text alone.
void BROAPPEND(const Browse& b, std::function<bool()> callback) {
    b->bAddLine = std::move(callback);
    b->lFormGrid = true;
}
void BROEND(const Browse& b, std::function<bool()> callback) { b->bEnd = std::move(callback); }
void BRODELETE(const Browse& b, std::function<bool()> callback) { b->bDeleteLine = std::move(callback); }
void BROEVENT(const Browse& b, std::function<void()> callback) { b->bEvent = std::move(callback); }
void BROEVENTONCHECK(const Browse& b, std::function<void()> callback) { b->bAction = std::move(callback); }
// Shares bAction with BROEVENTONCHECK, so whichever of the two is called last wins.
void BRODBLCLICK(const Browse& b, std::function<void()> callback) { b->bAction = std::move(callback); }
void BROHOTKEY(const Browse& b, int key, std::function<void()> callback) {
    if (key > 0 && callback) b->aHotKeys.emplace_back(key, std::move(callback));
}
void BROCOMBO(const Browse& b, int column, std::vector<std::string> items) { b->aColumnLists.emplace_back(column, std::move(items)); }
void BROCELLSTYLE(const Browse& b) { b->lCellStyle = true; }
void BRONOCELLSTYLE(const Browse& b) { b->lCellStyle = false; }
void BRONOBARSSTYLE(const Browse& b) { b->lScrollBars = false; }
void BRONOEDIT(const Browse& b) { b->lEditable = false; }
void BROMULTISELECT(const Browse& b) { b->lMultiSelect = true; }
void BRONORIGHTCLICK(const Browse& b) { b->lSelectionMenu = false; }
void BROSETORDENAHEADER(const Browse& b, std::optional<bool> flag) { if (flag) b->lHeaderSort = *flag; }
void BROSETSIZEHEADERS(const Browse& b, std::vector<int> widths) { b->aColSizes = std::move(widths); }
void BRONOEDITLINES(const Browse& b, std::vector<int> rowNumbers) { b->aLockedRows = std::move(rowNumbers); }
void BROLEGEND(const Browse& b, std::optional<std::vector<LegendRow>> legend) {
    if (legend) b->aLegend = std::move(legend);
    else AVISO("Para usar legenda no browse, é necessário passar o array corretamente ! ");
}
void SETVAR(const Browse& b, Value value) { b->uEditValue = std::move(value); }
void BROEMPTYCAB(const Browse& b) { b->aColumns.clear(); }

bool BROEDITCOL(const Browse& b, int column) {
    if (column < 1 || column > colCount(b.get())) {
        AVISO("Coluna inválida para editar ! ");
        return false;
    }
    b->aColumns[static_cast<size_t>(column - 1)].lEdit = true;
    return true;
}

bool BRONOEDITCOL(const Browse& b, int column) {
    if (column < 1 || column > colCount(b.get())) {
        AVISO("Coluna inválida para editar ! ");
        return false;
    }
    b->aColumns[static_cast<size_t>(column - 1)].lEdit = false;
    return true;
}

// Reading is lenient: an nCurrent past the end, as after deleting the last row, reads the last
// row, and a missing row or element gives an empty text.
Value CB(const Browse& b, int n) {
    const Array& r = b->aRows.arr();
    if (n <= 0 || r.empty() || b->nCurrent <= 0) return Value("");
    const Value& row = r[static_cast<size_t>(std::min<size_t>(static_cast<size_t>(b->nCurrent), r.size()) - 1)];
    if (!row.isArray() || static_cast<size_t>(n) > row.arr().size()) return Value("");
    return row.arr()[static_cast<size_t>(n - 1)];
}

// Writing is stricter than CB: an nCurrent past the end changes nothing instead of falling back to
// the last row. A nil value is ignored, so a cell cannot be cleared with it.
void GB(const Browse& b, int n, const Value& value) {
    if (value.isNil() || n <= 0 || b->nCurrent <= 0 || b->nCurrent > rowCount(b.get())) return;
    b->aRows.arr()[static_cast<size_t>(b->nCurrent - 1)][static_cast<size_t>(n - 1)] = value;
}

Value VAR(const Browse& b) { return b->uEditValue; }

void BROSETVALUE(const Browse& b, int row, int n, const Value& value) {
    if (row <= 0 || row > rowCount(b.get()) || n <= 0) return;
    b->aRows.arr()[static_cast<size_t>(row - 1)][static_cast<size_t>(n - 1)] = value;
}

Array& GETBROCONTEUDO(const Browse& b) { return b->aRows.arr(); }
int GETBROATUAL(const Browse& b) { return b->nCurrent; }
std::vector<int> GETBROSELECT(const Browse& b) { return b->oMultiSel ? b->oMultiSel->aRecNo : std::vector<int>{}; }
int BROGETCOL(const Browse& b) { return b->oBrowse ? b->oBrowse->nColAct : 1; }
int BROLASTKEY(const Browse& b) { return b->nLastKey; }
int BRORETORNAQTDECOLUNAS(const Browse& b) { return colCount(b.get()); }

void BROSETCOLUMN(const Browse& b, int n) {
    if (!b->oBrowse) return;
    b->oBrowse->setFocus();
    // The inner max keeps the upper bound at 1 or more when there are no columns; std::clamp needs
    // bounds in order.
    b->oBrowse->nColAct = std::clamp(n, 1, std::max(1, colCount(b.get())));
    b->oBrowse->DrawSelect();
    repaint(b.get());
}

// A row outside 1..count leaves the cursor where it is, but the repaint asked for still happens.
// nCurrent and nAt are set together so that accessors and bar agree.
void BROSETLINE(const Browse& b, int n, bool lRepaint) {
    if (!b->oBrowse) return;
    if (n >= 1 && n <= rowCount(b.get())) {
        b->oBrowse->setFocus();
        b->oBrowse->GoToRow(n);
        b->nCurrent = n;
        b->oBrowse->nAt = n;
    }
    if (lRepaint) repaint(b.get());
}

void BROSETFOCUS(const Browse& b) {
    if (!b->oBrowse) return;
    b->oBrowse->setFocus();
    // A guarded pointer, because the grid may be destroyed before the deferred step runs.
    QPointer<ZT_TWBrowse> o = b->oBrowse;
    // Once more after the click that called us has settled; not when the keyboard is already in the
    // grid, where a cell opened in the meantime (keys typed ahead on a slow machine) would be closed.
    velq::ui::deferStep(o, [o] {
        if (!o) return;
        QWidget* now = QApplication::focusWidget();
        if (now == o || (now && o->isAncestorOf(now))) return;
        o->setFocus();
    }, 10);
}

void BRODISABLE(const Browse& b) { if (b->oBrowse) b->oBrowse->setEnabled(false); }
void BROENABLE(const Browse& b) {
    if (b->oBrowse) b->oBrowse->setEnabled(true);
    b->lEditable = true;
}
void BROHIDE(const Browse& b) { if (b->oBrowse) b->oBrowse->hide(); }
void BROSHOW(const Browse& b) { if (b->oBrowse) b->oBrowse->show(); }

void BROFILLCAB(const Browse& b) {
    if (!b->oBrowse) return;
    std::vector<std::function<Value()>> callbacks;
    std::vector<std::string> headers;
    BrowseDescriptor* d = b.get();
    for (size_t i = 0; i < d->aColumns.size(); ++i) {
        headers.push_back(d->aColumns[i].cHeader);
        // Captures the index and not a reference to the column, and tests it at each call, since
        // BROEMPTYCAB or a new BROCOLUMN can change aColumns while the grid keeps these callbacks.
        callbacks.push_back([d, i] { return i < d->aColumns.size() ? displayValue(d, d->aColumns[i]) : Value(); });
    }
    b->oBrowse->SetCols(callbacks, headers, b->aColSizes.value_or(std::vector<int>{}));
}

void BROCOLORHEAD(const Browse& b) {
    if (!b->oBrowse) return;
    b->oBrowse->nClrBackHead = 128;
    b->oBrowse->nClrForeHead = 8388608;
    b->oBrowse->horizontalHeader()->viewport()->update();
}

std::string browseCountMessage(size_t c) {
    if (c == 0) return "Sua busca não retornou dados.";
    if (c == 1) return "Sua busca retornou 1 registro.";
    return "Sua busca retornou " + std::to_string(c) + " registros.";
}

void BROMESSAGE(const Browse& b, const std::string& text) {
    b->cMessage = text;
    ZT_TWBrowse* o = b->oBrowse;
    if (!o) return;
    o->cMsg = text;
    o->setStatusTip(QString::fromStdString(text));
    // The window's message line belongs to the focused control, so the text goes there at once
    // only when that is this grid.
    if (o->hasFocus() && b->window.showMessage) b->window.showMessage(text);
}

void BROREFRESHNOW(const Browse& b, bool, bool) {
    ZT_TWBrowse* o = b->oBrowse;
    if (!o) return;
    // The cursor keeps its screen line; the descriptor follows the row it lands on, so what the
    // accessors read is the row the bar shows.
    const int top = std::max(0, o->rowAt(0));
    // nAt is 1-based and top 0-based, so the difference is the screen line counted from 1. With
    // row 27 current and 20 rows scrolled away, the line is 7. After the scroll to the top, row 7
    // becomes current, or row 3 if only 3 rows remain, and 1 when there are none.
    const int line = std::max(1, o->nAt - top);
    const int count = rowCount(b.get());
    // the count of the rows now in the grid becomes its status text; a grid of a form, whose rows
    // nobody searched for, keeps its own
    if (!b->lFormGrid) BROMESSAGE(b, browseCountMessage(static_cast<size_t>(count)));
    b->nCurrent = std::max(1, std::min(line, count));
    o->nAt = b->nCurrent;
    o->aArray = b->aRows;
    o->scrollToTop();
    o->Refresh();
}

// Ticks and locked rows are kept by row number and mean nothing without the rows, so they go too.
// Nothing is repainted here; the caller follows with BROREFRESHNOW.
void BROALLDELETE(const Browse& b) {
    b->aRows.arr().clear();
    if (b->oMultiSel) b->oMultiSel->UnSelectAll();
    b->aLockedRows.clear();
}

// The rows after the erased one move up by one, so selected and locked row numbers would point at
// the wrong rows; both lists are dropped. The answer is true even when nCurrent named no row.
bool BROLINEDELETE(const Browse& b) {
    Array& r = b->aRows.arr();
    if (b->nCurrent >= 1 && b->nCurrent <= static_cast<int>(r.size())) r.erase(r.begin() + (b->nCurrent - 1));
    if (b->oMultiSel) b->oMultiSel->UnSelectAll();
    b->aLockedRows.clear();
    BROREFRESHNOW(b);
    return true;
}

void BROALLSELECT(const Browse& b) { if (b->lMultiSelect && b->oBrowse && b->oMultiSel) SELECTALL(b.get()); }
void BROALLUNSELECT(const Browse& b) { if (b->lMultiSelect && b->oBrowse && b->oMultiSel) SELECTNONE(b.get()); }

void SORTCOLUNM(const Browse& b, int n) {
    if (!b->lHeaderSort || n < 1) return;
    BrowseDescriptor* d = b.get();
    // The copy has to be taken before BROALLDELETE empties the array. That call also clears the
    // locked rows, whose numbers the new order would make wrong.
    Array kept = d->aRows.arr();
    BROALLDELETE(b);
    if (d->aSortState.size() < static_cast<size_t>(n)) d->aSortState.resize(static_cast<size_t>(n), 0);
    int& state = d->aSortState[static_cast<size_t>(n - 1)];
    // The first sort of a column is ascending, and further ones alternate between descending and
    // ascending. Each column remembers its own direction, even when another was sorted in between.
    const bool descending = state == 1;
    state = descending ? 2 : 1;
    const size_t e = static_cast<size_t>(n - 1);
    // The key is the row's element with the column's number, not what bData shows. A row too short
    // for it sorts as nil; that value is static because a reference to it is returned.
    auto element = [e](const Value& row) -> const Value& {
        static const Value none;
        return row.isArray() && e < row.arr().size() ? row.arr()[e] : none;
    };
    // Equal keys keep their order, so a second sort by another column refines the first.
    std::stable_sort(kept.begin(), kept.end(), [&](const Value& x, const Value& y) {
        // Descending swaps the arguments instead of negating the result: a negated "less" would
        // call equal keys smaller than each other, which breaks the sort's ordering rule.
        return descending ? valueLess(element(y), element(x)) : valueLess(element(x), element(y));
    });
    d->aRows.arr() = std::move(kept);
    // The ticked rows stay ticked, and the selection list follows them.
    if (d->oMultiSel) d->oMultiSel->Rebuild(d->aRows.arr());
    BROREFRESHNOW(b);
}

namespace {
// A static inside a function is built on first use, so setBrowsePrinter can be called at any point
// of start-up.
BrowsePrinter& printer() {
    static BrowsePrinter p;
    return p;
}
}  // namespace

void setBrowsePrinter(BrowsePrinter p) { printer() = std::move(p); }

// The printer receives the rows as stored in aRows, not the cells ADATA builds, so pictures and
// legend icons are not applied. Without rows or without an installed printer the answer is false.
bool BROCLASSPRINT(const Browse& b, std::optional<std::string> title) {
    if (b->aRows.arr().empty()) return false;
    const std::string t = title.value_or("Conteudo da grade " + b->window.title + ".");
    std::vector<std::string> headers;
    for (const auto& c : b->aColumns) headers.push_back(c.cHeader);
    return printer() ? printer()(t, headers, b->aRows.arr()) : false;
}
