/*
 * Puts a keyboard-driven grid on top of a Qt table view, with the row data supplied by callbacks
 * instead of by the model. The callbacks bLogicLen, bSkip, bGoToRow and bLine give the length, the
 * movement and the cells, while nAt and nColAct hold the current row and column, both counted from
 * 1. The model reads one row at a time through lineAt, and the delegate paints the current cell or
 * row from nAt and nColAct, not from Qt's selection. An edit starts in lEditCol, which fills a
 * pending record; the delegate builds the editor from it and stores the result in it, and
 * editorClosed later hands the outcome to the caller's callback. Changes to the list show after
 * Refresh, and moves go through GoToRow, which keeps view, flags and bChange in step.
 */
#include "ui/browse_control.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include "data/sistema.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "ui/grid_keys.h"
#include "ui/style.h"
#include "ui/widgets.h"

using velq::Array;
using velq::Value;

// ---------------------------------------------------------------------------------------------
// Keys

namespace velq::gridkey {

// Returns one code per physical key, whatever Shift does: the A key gives 'A' for both "a" and
// "A", and F3 gives F1 + 2. Keys outside the table and the three ranges give 0, which
// keyPressEvent takes as nothing to report to bKeyDown.
int keyDownCode(const QKeyEvent* e) {
    const int k = e->key();
    switch (k) {
    case Qt::Key_Backspace: return Backspace;
    case Qt::Key_Tab: case Qt::Key_Backtab: return Tab;
    case Qt::Key_Return: case Qt::Key_Enter: return Enter;
    case Qt::Key_Escape: return Esc;
    case Qt::Key_Space: return Space;
    case Qt::Key_PageUp: return PageUp;
    case Qt::Key_PageDown: return PageDown;
    case Qt::Key_End: return End;
    case Qt::Key_Home: return Home;
    case Qt::Key_Left: return Left;
    case Qt::Key_Up: return Up;
    case Qt::Key_Right: return Right;
    case Qt::Key_Down: return Down;
    case Qt::Key_Insert: return Insert;
    case Qt::Key_Delete: return Delete;
    default: break;
    }
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return F1 + (k - Qt::Key_F1);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    return 0;
}

// Gives the character typed, so case and accents are kept, unlike keyDownCode. Enter and Esc are
// tested first because their text is a control character, which the isPrint test would turn into
// 0. Keys without text, such as the arrows, give 0.
int charCode(const QKeyEvent* e) {
    const int k = e->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) return Enter;
    if (k == Qt::Key_Escape) return Esc;
    const QString t = e->text();
    if (t.size() != 1 || !t[0].isPrint()) return 0;
    return t[0].unicode();
}

}  // namespace velq::gridkey

namespace gk = velq::gridkey;

// ---------------------------------------------------------------------------------------------
// Bitmaps and colours

namespace {

// Names and handles are two views of one list: the handle is the position in names plus 1, so
// entries must not be removed or reordered. The pixmaps are drawn on first use, and the lock
// covers all three containers.
struct BitmapStore {
    std::mutex lock;
    std::vector<std::string> names;      // handle - 1
    std::map<std::string, int> byName;
    std::map<int, QPixmap> pixmaps;
};

// A function-local static is built at the first call, so handles can be requested even while other
// globals are still being initialised.
BitmapStore& bitmaps() {
    static BitmapStore store;
    return store;
}

// The colours of the status bitmaps, by number.
QColor statusColour(int n) {
    static const QColor colours[] = {QColor(200, 30, 30),  QColor(30, 140, 40),  QColor(30, 80, 200),
                                     QColor(230, 170, 20), QColor(130, 60, 170), QColor(20, 160, 170),
                                     QColor(120, 120, 120), QColor(230, 110, 20), QColor(0, 0, 0)};
    // Numbers 1 to 8 pick their own colour; anything else, including the 0 of an unreadable
    // number, falls to the last entry, black.
    return colours[(n >= 1 && n <= 8) ? n - 1 : 8];
}

// Expects a name already trimmed and in lower case, as GRIDBITMAP stores it. Names it does not
// know come out as an empty grey box, so a wrong name is visible in the grid instead of failing.
QPixmap drawBitmap(const std::string& name) {
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == "check0" || name == "check1") {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(0.5, 0.5, 11, 11));
        if (name == "check1") {
            QPainterPath tick;
            tick.moveTo(2.5, 6.5);
            tick.lineTo(5, 9);
            tick.lineTo(9.5, 3);
            p.setPen(QPen(QColor(0, 120, 0), 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
    } else if (name.rfind("status", 0) == 0) {
        int n = 0;
        // The digits after "status" choose the colour: "status3" leaves "3" and draws a blue disc.
        // stoi throws when there is no number or it is too big, and the catch turns that into 0.
        try { n = std::stoi(name.substr(6)); } catch (...) { n = 0; }
        p.setPen(QPen(statusColour(n).darker(140), 1));
        p.setBrush(statusColour(n));
        p.drawEllipse(QRectF(1, 1, 10, 10));
    } else {
        p.setPen(QPen(Qt::gray, 1));
        p.drawRect(QRectF(0.5, 0.5, 11, 11));
    }
    return pm;
}

long windowColour() { return 16777215; }

// Takes a pointer to a member so that the test for a missing oSistema sits in one place; the
// fallback is used as long as that object does not exist.
long sistemaColour(long TSistema::*member, long fallback) {
    return oSistema ? (*oSistema).*member : fallback;
}

}  // namespace

// Registers a name once and returns the same handle for it from then on: " Check1 " and "check1"
// are one entry, because the key is trimmed and lowered. The first handle is 1, so 0 never names a
// bitmap.
int GRIDBITMAP(const std::string& name) {
    auto& s = bitmaps();
    std::lock_guard<std::mutex> g(s.lock);
    const std::string key = velq::utf8::lower(velq::utf8::trim(name));
    auto it = s.byName.find(key);
    if (it != s.byName.end()) return it->second;
    s.names.push_back(key);
    const int handle = static_cast<int>(s.names.size());
    s.byName[key] = handle;
    return handle;
}

std::string gridBitmapName(int handle) {
    auto& s = bitmaps();
    std::lock_guard<std::mutex> g(s.lock);
    return handle >= 1 && handle <= static_cast<int>(s.names.size()) ? s.names[handle - 1] : std::string();
}

QPixmap gridBitmapPixmap(int handle) {
    // The name is fetched before the lock is taken here, because gridBitmapName locks the same
    // non-recursive mutex and calling it under the lock would hang.
    const std::string name = gridBitmapName(handle);
    if (name.empty()) return {};
    auto& s = bitmaps();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.pixmaps.find(handle);
    if (it == s.pixmaps.end()) it = s.pixmaps.emplace(handle, drawBitmap(name)).first;
    return it->second;
}

QColor gridColor(long bgr) { return velq::ui::winColor(bgr); }

// ---------------------------------------------------------------------------------------------
// Model

GridModel::GridModel(ZT_TWBrowse* browse) : QAbstractTableModel(browse), browse_(browse) {}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

// Takes the row and column counts anew and resets the model, which also makes the view forget its
// current index; that is why Refresh and SetCols call syncView afterwards. A missing or negative
// length counts as no rows.
void GridModel::reload() {
    beginResetModel();
    cachedRow_ = -1;
    cached_.clear();
    rows_ = browse_->bLogicLen ? std::max(0, browse_->bLogicLen()) : 0;
    cols_ = static_cast<int>(browse_->aHeaders.size());
    endResetModel();
}

// Drops the cached row and asks for a redraw without a model reset, so the counts stay as the last
// reload left them. Use reload when rows or columns were added or removed.
void GridModel::repaintAll() {
    cachedRow_ = -1;
    cached_.clear();
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
}

// Keeps the last row read, since the view asks for several roles and columns of one row in
// succession and each lineAt may move the data source there and back. The row counts from 1, and
// the reference holds only until another row is asked for or the cache is dropped.
const Array& GridModel::cells(int row) const {
    if (row != cachedRow_) {
        cached_ = browse_->lineAt(row);
        cachedRow_ = row;
    }
    return cached_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    // Qt counts rows from 0, the browse and its callbacks from 1; the shift is made once here for
    // both cells and nClrPane.
    const int row = index.row() + 1;
    const size_t col = static_cast<size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::DecorationRole:
    case Qt::ToolTipRole: {
        const Array& c = cells(row);
        if (col >= c.size()) return {};
        const Value& v = c[col];
        // A number in a cell is a bitmap handle and is never shown as digits. A column that has to
        // show a number must supply it as text.
        if (v.isNumber()) {
            if (role == Qt::DecorationRole) return gridBitmapPixmap(static_cast<int>(v.number()));
            return {};
        }
        if (role == Qt::DecorationRole) return {};
        if (v.isText()) return QString::fromStdString(v.text());
        if (v.isNil()) return QString();
        return QString::fromStdString(v.toString());
    }
    case Qt::TextAlignmentRole: {
        const bool right = col < browse_->aJustify.size() && browse_->aJustify[col];
        return QVariant::fromValue(Qt::Alignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    case Qt::BackgroundRole:
        if (browse_->nClrPane) return gridColor(browse_->nClrPane(row));
        return {};
    case Qt::ForegroundRole:
        return gridColor(browse_->nClrText);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(browse_->aHeaders.size())) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(browse_->aHeaders[static_cast<size_t>(section)]);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The editable flag is needed even though the edit triggers are off: the view's edit() opens
    // no editor on an item without it.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// ---------------------------------------------------------------------------------------------
// Header

GridHeader::GridHeader(ZT_TWBrowse* browse) : QHeaderView(Qt::Horizontal, browse), browse_(browse) {
    // A header view made by hand is not clickable by default, and without this sectionClicked,
    // which starts the header actions, would never fire.
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionsMovable(false);
}

void GridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    // The painted area is two pixels larger than the section to the right and below, so
    // neighbouring sections leave no gap. A section 20 high gives r a height of 22, split into a
    // light band of 7 and a darker one of 15; the text still uses the original rectangle.
    QRect r = rect.adjusted(0, 0, 2, 2);
    const int third = r.height() / 3;
    QLinearGradient g1(r.topLeft(), QPoint(r.left(), r.top() + third));
    g1.setColorAt(0, QColor(241, 241, 241));
    g1.setColorAt(1, QColor(235, 235, 235));
    painter->fillRect(QRect(r.left(), r.top(), r.width(), third), g1);
    QLinearGradient g2(QPoint(r.left(), r.top() + third), QPoint(r.left(), r.top() + r.height()));
    g2.setColorAt(0, QColor(219, 219, 219));
    g2.setColorAt(1, QColor(209, 209, 209));
    painter->fillRect(QRect(r.left(), r.top() + third, r.width(), r.height() - third), g2);
    painter->setPen(gridColor(browse_->nClrForeHead));
    const size_t col = static_cast<size_t>(logicalIndex);
    const bool right = col < browse_->aJustify.size() && browse_->aJustify[col];
    const QString text = col < browse_->aHeaders.size() ? QString::fromStdString(browse_->aHeaders[col]) : QString();
    painter->drawText(rect.translated(2, 0), (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// Delegate: the cell editor

namespace {

// Enter in a cell's entry field takes what was typed at once. The item views' own handling of
// Enter commits and closes from the event queue, after any keys already waiting there: those keys
// would go on into the cell (or be lost) instead of reaching the cells they were typed for.
class CellEnter : public QObject {
public:
    // The editor is the filter's parent, so the filter is destroyed together with the field it
    // watches.
    CellEnter(QWidget* editor, QAbstractItemDelegate* delegate) : QObject(editor), delegate_(delegate) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !delegate_) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked out, so Enter on the keypad counts like Return. With Shift,
        // Ctrl or Alt held the key goes on to the field.
        if ((k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) || (k->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* editor = qobject_cast<QWidget*>(o);
        if (!editor) return false;
        // The commit has to come before the close: it runs setModelData, which fills the pending
        // result that editorClosed reads. Returning true then keeps the key from the field and
        // from the view's own handling.
        emit delegate_->commitData(editor);
        emit delegate_->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
        return true;
    }

private:
    QPointer<QAbstractItemDelegate> delegate_;
};

// The start key as the key press the field would have got for it.
void typeStartKey(QWidget* editor, int startKey) {
    // Key codes of letters are upper case while the text keeps its case: start key 97 becomes key
    // 65 with the text "a". sendEvent delivers at once, so the character is in the field before
    // createEditor returns.
    const QString text(QChar(static_cast<char16_t>(startKey)));
    QKeyEvent press(QEvent::KeyPress, text.toUpper().at(0).unicode(), Qt::NoModifier, text);
    QApplication::sendEvent(editor, &press);
}

}  // namespace

GridDelegate::GridDelegate(ZT_TWBrowse* browse) : QStyledItemDelegate(browse), browse_(browse) {}

// Builds the editor from the pending edit that lEditCol filled in; the index is not consulted. A
// pick list, which logical values always have by then, gives a combo box, anything else an entry
// field.
QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto& pe = browse_->pendingEdit();
    QWidget* w = nullptr;
    if (!pe.pickList.empty()) {
        auto* combo = new QComboBox(parent);
        for (const auto& item : pe.pickList) combo->addItem(QString::fromStdString(item));
        // The activated signal comes only from a choice by the user, so the selection made in
        // setEditorData does not close the box. Choosing an item, even the one already selected,
        // takes it and ends the edit without Enter.
        connect(combo, &QComboBox::activated, this, [this, combo](int) {
            auto* self = const_cast<GridDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo, QAbstractItemDelegate::SubmitModelCache);
        });
        w = combo;
    } else {
        // The entry field edits a value of its own; the grid reads it when the edit is committed
        // and runs the checks itself. As a cell editor the field neither checks nor moves the focus
        // on Enter, Tab or a click elsewhere, so the view commits and closes it exactly once; and it
        // keeps its buffer on getting the focus, so the start key typed here stays.
        auto local = std::make_shared<Value>(pe.value);
        // Getter and setter share one copy of the value through the shared pointer, which lives as
        // long as the field holds them. Nothing typed reaches the caller's data until the done
        // callback passes it on.
        auto* get = new velq::ui::ZT_TGet(
            parent, [local] { return *local; }, [local](const Value& v) { *local = v; }, pe.picture, nullptr,
            pe.clrText, pe.clrPane, browse_->font(), false, false, nullptr, nullptr, nullptr, nullptr, false);
        get->lCellEditor = true;
        get->lNoCheckAge = true;
        get->setFrame(false);
        get->oGet.setEditing(true);
        get->setText(QString::fromStdString(get->oGet.text()));
        // The start key goes in after setText, otherwise the initial text would overwrite the
        // character that opened the editor.
        if (pe.startKey > 0) typeStartKey(get, pe.startKey);
        return get;
    }
    // Only the combo box gets here; the entry field received its colours and font through its
    // constructor.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, gridColor(pe.clrPane));
    pal.setColor(QPalette::Text, gridColor(pe.clrText));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setFont(browse_->font());
    return w;
}

// Selects the item that stands for the present value: true is item 0 and false is item 1, other
// values are matched as trimmed text. Without a match item 0 is selected, and among equal items
// the last one wins.
void GridDelegate::setEditorData(QWidget* editor, const QModelIndex&) const {
    auto& pe = browse_->pendingEdit();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        int at = 0;
        if (pe.value.isLogical()) at = pe.value.logical() ? 0 : 1;
        else {
            const std::string cur = velq::utf8::trim(pe.value.toString());
            for (size_t i = 0; i < pe.pickList.size(); ++i)
                if (velq::utf8::trim(pe.pickList[i]) == cur) at = static_cast<int>(i);
        }
        // Keeps the index inside a list shorter than expected: false with a list of one item
        // selects item 0.
        combo->setCurrentIndex(std::min(at, combo->count() - 1));
        return;
    }
    // The entry field got its value and the start key when it was made.
}

// Stores the outcome in the pending edit and leaves the model untouched; writing it to the data is
// up to the done callback. An edit closed without a commit does not pass here, so it is not marked
// accepted by this method.
void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const {
    auto& pe = browse_->pendingEdit();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int i = combo->currentIndex();
        // For logical values the position decides, not the caption: item 0 is true whatever the
        // list calls it. For other values an index outside the list, such as -1 for no selection,
        // keeps the old value.
        if (pe.value.isLogical()) pe.result = Value(i == 0);
        else pe.result = (i >= 0 && i < static_cast<int>(pe.pickList.size())) ? Value(pe.pickList[static_cast<size_t>(i)]) : pe.value;
    } else if (auto* get = qobject_cast<velq::ui::ZT_TGet*>(editor)) {
        if (get->oGet.badDate()) {
            // a date that does not exist is refused, the cell keeps its value
            pe.badDate = true;
            pe.accepted = false;
            return;
        }
        // The typed text must be assigned to the bound value first; bGetter then returns that
        // value as the result.
        get->Assign();
        pe.result = get->bGetter();
    }
    pe.accepted = true;
}

void GridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const {
    QRect r = option.rect.adjusted(0, 1, 0, 0);
    if (qobject_cast<QComboBox*>(editor)) {
        const bool logical = browse_->pendingEdit().value.isLogical();
        // Logical lists cover the cell plus 3 pixels. Other lists take half the cell but at least
        // 40 pixels: a cell 120 wide gives 60, one 60 wide gives 40.
        r.setWidth(logical ? option.rect.width() + 3 : std::max(40, option.rect.width() / 2));
    }
    editor->setGeometry(r);
}

// Draws the whole cell itself and does not call the base class, so no style selection or focus
// frame appears. In cell style only the cell at nAt and nColAct is highlighted, otherwise the
// entire row nAt, and lDrawSelected turns the highlight off.
void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool current = browse_->lDrawSelected &&
        index.row() + 1 == browse_->nAt && (!browse_->lCellStyle || index.column() + 1 == browse_->nColAct);
    const QColor bg = current ? gridColor(browse_->hasFocus() ? browse_->nClrBackFocus
                                                              : sistemaColour(&TSistema::ZT_COR_BARRA_CAB_BROWSE, 8421504))
                              : index.data(Qt::BackgroundRole).value<QColor>();
    // Without nClrPane the background role is empty and gives an invalid colour, which is painted
    // as white.
    painter->fillRect(opt.rect, bg.isValid() ? bg : QColor(Qt::white));
    const QVariant deco = index.data(Qt::DecorationRole);
    // A cell with a bitmap ends here and draws no text. An unknown handle gives a null pixmap and
    // goes on to the text branch, where the text is empty.
    if (deco.canConvert<QPixmap>() && !deco.value<QPixmap>().isNull()) {
        const QPixmap pm = deco.value<QPixmap>();
        painter->drawPixmap(opt.rect.left() + 2, opt.rect.top() + (opt.rect.height() - pm.height()) / 2, pm);
        return;
    }
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(current ? gridColor(browse_->nClrForeFocus) : index.data(Qt::ForegroundRole).value<QColor>());
    const auto align = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    painter->drawText(opt.rect.adjusted(2, 0, -2, 0), static_cast<int>(align), opt.text);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// Control

ZT_TWBrowse::ZT_TWBrowse(QWidget* parent) : QTableView(parent) {
    model_ = new GridModel(this);
    delegate_ = new GridDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setHorizontalHeader(new GridHeader(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(true);
    // With the triggers off an editor opens only through lEditCol, which prepares the pending edit
    // first. Selection is off as well because the delegate draws the highlight from nAt and
    // nColAct.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    bEndItens = [] { return true; };
    bLostFocus = [] { return true; };
    bSelectAll = [] {};
    bSelectNone = [] {};
    bReverse = [] {};
    bOnEvent = [] {};
    aArray = Value::array();
    QFont head("Verdana");
    head.setPixelSize(11);
    horizontalHeader()->setFont(head);
    nClrBackHead = 15790320;
    nClrForeHead = 0;
    nClrBackFocus = 13395456;
    nClrForeFocus = 16777215;
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const size_t i = static_cast<size_t>(section);
        if (i < aActions.size() && aActions[i]) {
            // The action receives the mouse position as y before x, relative to the header, and
            // the column counted from 1. Columns without an action only beep.
            const QPoint pos = horizontalHeader()->mapFromGlobal(QCursor::pos());
            aActions[i](this, pos.y(), pos.x(), section + 1);
        } else {
            QApplication::beep();
        }
    });
    // The editor closes from inside its own key (Enter, Tab) or click: what the cell's edit goes on
    // to (its checks, the next cell) runs once that event has been handled, before the next key.
    connect(delegate_, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
                // Grid and editor are held by guarded pointers because either may be destroyed
                // before the deferred step runs.
                QPointer<ZT_TWBrowse> self(this);
                QPointer<QWidget> ed(editor);
                velq::ui::deferStep(this, [self, ed, hint] {
                    if (self) self->editorClosed(ed, hint);
                }, 0);
            });
    // actionTriggered reports scrolling by the user only; the scrolling that syncView does through
    // scrollTo sets the value directly and does not raise it.
    auto scrolled = [this](int) { if (bOnEvent) bOnEvent(); };
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, scrolled);
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, scrolled);
}

ZT_TWBrowse::~ZT_TWBrowse() = default;

// Top and left are character units unless pixel is set, at 14 pixels a line and 8 a column: top 2
// and left 10 give 28 and 80. Width and height are pixels in both cases, with 100 for values not
// above 0. The owner widget becomes the parent and destroys the grid.
ZT_TWBrowse* ZT_TWBrowse::New(double top, double left, int width, int height, std::function<Array()> line,
                              std::vector<std::string> headers, std::vector<int> colSizes, QWidget* owner, long clrText,
                              long clrPane, const std::string& msg, bool pixel, std::vector<Action> actions, bool scrollBars) {
    auto* b = new ZT_TWBrowse(owner);
    const int t = static_cast<int>(pixel ? top : top * 14);
    const int l = static_cast<int>(pixel ? left : left * 8);
    b->setGeometry(l, t, width > 0 ? width : 100, height > 0 ? height : 100);
    b->bLine = std::move(line);
    b->aHeaders = std::move(headers);
    b->aJustify.assign(b->aHeaders.size(), false);
    b->nClrText = clrText;
    b->nClrPane = [clrPane](int) { return clrPane; };
    b->cMsg = msg;
    b->setStatusTip(QString::fromStdString(msg));
    b->aActions = std::move(actions);
    if (!scrollBars) {
        b->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        b->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The headers must be in place before the reload, which counts the columns from them, and the
    // reload must precede setColSizes, which resizes the sections it creates.
    b->model_->reload();
    b->setColSizes(colSizes);
    return b;
}

// A column without a given width gets room for its header plus one character, measured in "B"s:
// "Nome" gets the width of five. No column goes below 4 pixels. aColSizes keeps the list as given,
// without the derived widths, so those are measured again next time.
void ZT_TWBrowse::setColSizes(const std::vector<int>& sizes) {
    aColSizes = sizes;
    const QFontMetrics fm(font());
    for (size_t i = 0; i < aHeaders.size(); ++i) {
        int w = i < sizes.size() ? sizes[i] : fm.horizontalAdvance(QString(static_cast<int>(velq::utf8::length(aHeaders[i])) + 1, 'B'));
        horizontalHeader()->resizeSection(static_cast<int>(i), std::max(w, 4));
    }
}

// bLine reads whichever row the data source stands on, so another row is read by moving there and
// back. bGoToRow must leave nAt alone, since nAt is where the source returns to. Without bGoToRow
// the cells of the current row are returned for any n.
Array ZT_TWBrowse::lineAt(int n) {
    if (!bLine) return {};
    if (n == nAt || !bGoToRow) return bLine();
    bGoToRow(n);
    Array cells = bLine();
    bGoToRow(nAt);
    return cells;
}

// Makes Qt's current index follow nAt and nColAct, and scrolls it into view. Both are limited to
// existing cells here without being changed themselves; NoUpdate moves the index without selecting
// anything. An empty grid is only repainted.
void ZT_TWBrowse::syncView() {
    syncing_ = true;
    if (nLen > 0 && nAt >= 1 && !aHeaders.empty()) {
        const QModelIndex idx = model_->index(std::min(nAt, nLen) - 1, std::clamp(nColAct, 1, static_cast<int>(aHeaders.size())) - 1);
        if (selectionModel()) selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        scrollTo(idx);
    }
    viewport()->update();
    syncing_ = false;
}

// The common path of row movement. The target is limited to 1 and the current length, then bSkip
// is asked for the difference, moves nAt itself and returns the rows really moved: from row 3 of
// 10, a target of 25 becomes 10 and bSkip gets 7. On an empty list nothing happens, not even
// bChange.
void ZT_TWBrowse::GoToRow(int n) {
    const int len = bLogicLen ? bLogicLen() : nLen;
    if (len <= 0) return;
    n = std::clamp(n, 1, len);
    const int moved = bSkip ? bSkip(n - nAt) : (n - nAt);
    if (!bSkip) nAt = n;
    // The end flags are set only by an attempt to go beyond an end that changes nothing: on row 1
    // a target of -5 becomes 1, moves 0 rows and sets lHitTop. Any real move clears both.
    lHitTop = nAt <= 1 && moved == 0 && n <= 1;
    lHitBottom = nAt >= len && moved == 0 && n >= len;
    model_->repaintAll();
    syncView();
    // bChange comes last, so the callback finds nAt, the flags and the view already on the new
    // row, and it is not called when the row stayed the same.
    if (moved != 0 && bChange) bChange();
}

void ZT_TWBrowse::GoUp() {
    if (nLen <= 0) return;
    // At the edge only the flag is set, with no repaint and no bChange.
    if (nAt <= 1) { lHitTop = true; return; }
    GoToRow(nAt - 1);
}
void ZT_TWBrowse::GoDown() {
    if (nLen <= 0) return;
    if (nAt >= nLen) { lHitBottom = true; return; }
    GoToRow(nAt + 1);
}
void ZT_TWBrowse::GoTop() { if (nLen > 0) GoToRow(1); }
void ZT_TWBrowse::GoBottom() { if (nLen > 0) GoToRow(nLen); }
// A page is the number of fully visible rows, but at least 1 so that the key still moves in a very
// low grid. Overshooting is fine, as GoToRow limits the target: row 4 less a page of 10 gives row
// 1.
void ZT_TWBrowse::PageUp() { if (nLen > 0) GoToRow(nAt - std::max(1, nRowCount())); }
void ZT_TWBrowse::PageDown() { if (nLen > 0) GoToRow(nAt + std::max(1, nRowCount())); }

void ZT_TWBrowse::GoRight() {
    const int cols = static_cast<int>(aHeaders.size());
    if (nColAct < cols) ++nColAct;
    if (!lCellStyle) nColPos = nColAct;
    syncView();
}
void ZT_TWBrowse::GoLeft() {
    if (nColAct > 1) --nColAct;
    if (!lCellStyle) nColPos = nColAct;
    syncView();
}

// Counts complete rows only: a viewport of 205 pixels with rows of 20 gives 10.
int ZT_TWBrowse::nRowCount() const {
    const int h = verticalHeader()->defaultSectionSize();
    return h > 0 ? std::max(0, viewport()->height() / h) : 0;
}

// Converts a viewport x into a column counted from 1. A point left of the grid gives column 1, one
// beyond the last column gives the last.
int ZT_TWBrowse::nAtCol(int x) const {
    const int c = columnAt(x);
    return c < 0 ? (x < 0 ? 1 : std::max(1, static_cast<int>(aHeaders.size()))) : c + 1;
}

// Must follow any change in the number of rows or columns made from outside. A current row past
// the new end is pulled back to the last row, for example from 8 to 5 when five rows remain.
void ZT_TWBrowse::Refresh() {
    const int oldCols = model_->columnCount();
    model_->reload();
    nLen = model_->rowCount();
    // Widths are set again only when the number of columns changed, so a plain refresh does not
    // put the stored widths over those the user dragged.
    if (oldCols != model_->columnCount()) setColSizes(aColSizes);
    if (nLen > 0 && nAt > nLen) nAt = nLen;
    syncView();
}

void ZT_TWBrowse::DrawSelect() { viewport()->update(); }

// Installs the callbacks for an in-memory list and starts on row 1. They read aArray each time
// they run, so rows added to it later count from the next Refresh without calling this again.
void ZT_TWBrowse::SetArray(Value list) {
    aArray = std::move(list);
    nAt = 1;
    cAlias = "ARRAY";
    // Asking for the length also updates nLen, so the two agree after each call.
    bLogicLen = [this] { return nLen = static_cast<int>(aArray.size()); };
    bGoTop = [this] { nAt = 1; };
    bGoBottom = [this] { nAt = static_cast<int>(aArray.size()); };
    // Returns the rows really moved, which GoToRow relies on: on row 2 of 5, a skip of 10 lands on
    // 5 and returns 3, and a skip of -4 lands on 1 and returns -1.
    bSkip = [this](int n) {
        const int old = nAt;
        const int count = static_cast<int>(aArray.size());
        nAt = n > 0 ? std::min(nAt + n, count) : std::max(1, nAt + n);
        return nAt - old;
    };
    Refresh();
}

// Each column is a function that returns the cell of the current row; an empty function gives a
// nil cell. Justification flags already set are kept, and new columns start left-aligned.
void ZT_TWBrowse::SetCols(std::vector<std::function<Value()>> columns, std::vector<std::string> headers, std::vector<int> widths) {
    aHeaders = std::move(headers);
    aJustify.resize(aHeaders.size(), false);
    bLine = [columns] {
        Array cells;
        cells.reserve(columns.size());
        for (const auto& c : columns) cells.push_back(c ? c() : Value());
        return cells;
    };
    if (widths.size() < aHeaders.size()) {
        const QFontMetrics fm(font());
        // The current row is evaluated only when widths are missing, so the column functions must
        // then cope with being called this early. Text columns fit the longer of header and value
        // plus one: "Nome" with "Maria" gets six characters.
        const Array first = bLine();
        for (size_t i = widths.size(); i < aHeaders.size(); ++i) {
            const Value v = i < first.size() ? first[i] : Value();
            if (v.isText()) {
                const size_t n = std::max(velq::utf8::length(aHeaders[i]), velq::utf8::length(v.text())) + 1;
                widths.push_back(fm.horizontalAdvance(QString(static_cast<int>(n), 'B')));
            } else {
                widths.push_back(15);
            }
        }
    }
    aColSizes = widths;
    model_->reload();
    setColSizes(aColSizes);
    syncView();
}

// Despite its name, true means the value passes: dates up to 5475 days before or after today, and
// anything that is not a date. A date 5476 days ahead gives false, and editorClosed refuses it.
bool ZT_TWBrowse::IsOutRangeDate(const Value& value) {
    if (!value.isDate()) return true;
    const long days = value.date() - velq::Date::today();
    return days >= -5475 && days <= 5475;
}

QWidget* ZT_TWBrowse::cellEditor() const {
    return editIndex_.isValid() ? indexWidget(editIndex_) : nullptr;
}

// Opens an editor on the current row and returns without waiting; done gets the outcome later,
// from editorClosed. A column of 0 or less means the current one. On an empty grid or a column
// past the last, done is called at once with false and the unchanged value.
void ZT_TWBrowse::lEditCol(int col, const Value& value, const std::string& picture, std::function<void(bool, Value)> done,
                           long clrText, long clrPane, std::vector<std::string> pickList, int startKey) {
    if (col <= 0) col = nColAct;
    if (nLen <= 0 || col > static_cast<int>(aHeaders.size())) {
        if (done) done(false, value);
        return;
    }
    if (lCellStyle && col != nColAct) {
        nColAct = col;
        syncView();
    }
    // Yes must stay first: setEditorData and setModelData treat item 0 as true.
    if (value.isLogical() && pickList.empty()) pickList = {"Sim", "Não"};
    // The record has to be complete before edit() is called below, because the delegate reads it
    // while the editor is being made. Negative colours stand for the grid's own, with the pane
    // colour taken for the current row.
    edit_ = PendingEdit{};
    edit_.active = true;
    edit_.value = value;
    edit_.result = value;
    edit_.picture = picture;
    edit_.pickList = std::move(pickList);
    edit_.startKey = startKey;
    edit_.clrText = clrText >= 0 ? clrText : nClrText;
    edit_.clrPane = clrPane >= 0 ? clrPane : (nClrPane ? nClrPane(nAt) : windowColour());
    edit_.done = std::move(done);
    lEditing = true;
    editIndex_ = model_->index(nAt - 1, col - 1);
    scrollTo(editIndex_);
    edit(editIndex_);
    if (QWidget* w = cellEditor()) {
        // The filter is installed after edit() because Qt runs the filter installed last first;
        // this way it sees Enter before the delegate's own filter does.
        if (qobject_cast<velq::ui::ZT_TGet*>(w)) w->installEventFilter(new CellEnter(w, delegate_));
        w->setFocus();
    }
}

void ZT_TWBrowse::editorClosed(QWidget*, QAbstractItemDelegate::EndEditHint hint) {
    // A second close signal for the same edit finds the record inactive and does nothing, so done
    // runs once per edit.
    if (!edit_.active) return;
    // The record is moved out and cleared before any callback runs, which lets done start the next
    // edit with lEditCol without having it overwritten here.
    PendingEdit pe = std::move(edit_);
    edit_ = PendingEdit{};
    editIndex_ = QPersistentModelIndex();
    bool accepted = pe.accepted;
    Value v = accepted ? pe.result : pe.value;
    if (pe.badDate) velq::notifier().message(" Data inválida !", "Atenção");
    // An empty date is accepted without a range check, and lNoCheckAge switches the check off. A
    // refused date goes back to the original value, and done is still called, with false.
    if (accepted && v.isDate() && !v.date().empty() && !lNoCheckAge && !IsOutRangeDate(v)) {
        velq::notifier().message(" Data informada fora de limite !", "Atenção");
        accepted = false;
        v = pe.value;
    }
    // Cleared before the focus returns and the callbacks run, because keyPressEvent swallows keys
    // while it is set.
    lEditing = false;
    setFocus();
    if (bOnEvent) bOnEvent();
    if (pe.done) pe.done(accepted, v);
    // Tab in a cell takes what was typed and goes on as Tab on the grid: out to the next control
    if (hint == QAbstractItemDelegate::EditNextItem && !lEditing && hasFocus()) {
        // The key is passed on only if done neither opened another cell nor moved the focus
        // elsewhere; otherwise Tab would leave the place that done had just chosen.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        keyPressEvent(&tab);
    }
}

// Legend window -----------------------------------------------------------------------------

QDialog* ZT_TWBrowse::LegendWindow() {
    // Builds the dialog without showing it, so the caller decides how to run and release it. An
    // empty legend gives a null pointer, which Showlegenda turns into false.
    if (aLegenda.empty()) return nullptr;
    QWidget* owner = parentWidget();
    auto* dlg = new QDialog(owner);
    velq::ui::setWindowFrame(dlg, true, true);
    dlg->setWindowTitle(owner ? owner->window()->windowTitle() : QString());
    dlg->setModal(true);
    QFont f = QApplication::font();
    f.setPixelSize(12);
    dlg->setFont(f);
    // Dialog units of the system font: 1.5 pixels across, 1.625 down (an 8-pixel-high box of 13).
    const int rows = static_cast<int>(aLegenda.size());
    // The height grows with the rows: three of them give (25 + 75) * 1.625 / 2, cut to 81 pixels.
    // The width is a constant 360.
    dlg->setFixedSize(static_cast<int>(240 * 1.5), static_cast<int>((25 + 25 * rows) * 1.625 / 2));
    auto* title = new QLabel(QStringLiteral("Legenda:"), dlg);
    title->move(5, 4);
    for (int i = 1; i <= rows; ++i) {
        const auto& row = aLegenda[static_cast<size_t>(i - 1)];
        // Rows are 12 pixels apart, below the title: the first is at 16, the second at 28.
        const int y = (1 + i) * 12 - 8;
        auto* img = new QLabel(dlg);
        img->setObjectName(QStringLiteral("legendImage%1").arg(i));
        img->setPixmap(gridBitmapPixmap(GRIDBITMAP("Status" + std::to_string(row.nBitmap))));
        img->setGeometry(5, y, 12, 12);
        auto* cap = new QLabel(QString::fromStdString(row.cCaption), dlg);
        cap->move(17 + 3, y - 1);
    }
    return dlg;
}

bool ZT_TWBrowse::Showlegenda() {
    QDialog* dlg = LegendWindow();
    if (!dlg) return false;
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // exec blocks until the window is closed, and the attribute set before then releases the
    // dialog, so the pointer must not be used afterwards.
    dlg->exec();
    return true;
}

QMenu* ZT_TWBrowse::MenuItems() {
    // Returns no menu when the legend is switched off or the grid is in multiple selection; Menu
    // then shows nothing.
    if (!lLegenda || lMultiSel) return nullptr;
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Mostrar &Legenda"), this, [this] { Showlegenda(); });
    return menu;
}

void ZT_TWBrowse::Menu(int row, int col) {
    QMenu* menu = MenuItems();
    if (!menu) return;
    // popup returns while the menu is still open, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(QPoint(col, row)));
}

// Events ------------------------------------------------------------------------------------

void ZT_TWBrowse::keyPressEvent(QKeyEvent* e) {
    // Keys the cell editor lets through (Enter, after it has taken the edit) stay with the editor.
    if (lEditing) {
        // Accepting the event stops it from travelling to the parent, where Enter or Esc might
        // trigger something in the window.
        e->accept();
        return;
    }
    const int key = gk::keyDownCode(e);
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    bool handled = true;
    switch (key) {
    case gk::Tab:
        // Tab with Shift or Ctrl is left unhandled here and goes to the base class further down,
        // without running bEndItens.
        if (shift || ctrl || e->key() == Qt::Key_Backtab) { handled = false; break; }
        if (bEndItens) bEndItens();
        // The base version is called by name because this class's own override refuses forward
        // moves outside an edit.
        QTableView::focusNextPrevChild(true);
        break;
    case gk::Up: GoUp(); break;
    case gk::Down:
        // On the last row bDownPastLast is asked first; if it returns true it has dealt with the
        // key, and GoDown is skipped.
        if (!(nLen > 0 && nAt >= nLen && bDownPastLast && bDownPastLast())) GoDown();
        break;
    case gk::Left: GoLeft(); break;
    case gk::Right: GoRight(); break;
    case gk::Home: GoTop(); break;
    case gk::End: GoBottom(); break;
    case gk::PageUp: ctrl ? GoTop() : PageUp(); break;
    case gk::PageDown: ctrl ? GoBottom() : PageDown(); break;
    default: handled = false;
    }
    if (handled) {
        if (bOnEvent) bOnEvent();
        e->accept();
        return;
    }
    if (key == gk::Tab) { QTableView::keyPressEvent(e); return; }
    // Ignored events go on to the parent widget, so the window can act on Esc and F1; neither key
    // reaches bKeyDown or bKeyChar.
    if (key == gk::Esc || key == gk::F1) { e->ignore(); return; }
    // One key press can reach both callbacks, bKeyDown first: typing "a" gives 65 and then 97,
    // Enter gives its code to both, F3 goes to bKeyDown alone. bKeyChar is called even if bKeyDown
    // has just opened an editor.
    if (key != 0 && bKeyDown) bKeyDown(key);
    const int ch = gk::charCode(e);
    if (ch != 0 && bKeyChar) bKeyChar(ch);
    e->accept();
}

void ZT_TWBrowse::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const QModelIndex idx = indexAt(e->position().toPoint());
        setFocus();
        if (idx.isValid()) {
            // The column is set before GoToRow, whose syncView scrolls to it. In row style a click
            // leaves nColAct as it was.
            if (lCellStyle) nColAct = idx.column() + 1;
            GoToRow(idx.row() + 1);
            if (bLClicked) bLClicked(e->position().toPoint().y(), e->position().toPoint().x());
        }
        e->accept();
        return;
    }
    QTableView::mousePressEvent(e);
}

void ZT_TWBrowse::mouseReleaseEvent(QMouseEvent* e) {
    QTableView::mouseReleaseEvent(e);
    // Reported on release, when the press has already moved the row and run bLClicked.
    if (e->button() == Qt::LeftButton && bOnEvent) bOnEvent();
}

void ZT_TWBrowse::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex idx = indexAt(e->position().toPoint());
    // The first click of the pair has already made its row current, so a double click on a
    // different row, or outside the rows, is dropped.
    if (!idx.isValid() || idx.row() + 1 != nAt) return;
    if (bLDblClick) bLDblClick(e->position().toPoint().y(), e->position().toPoint().x());
}

void ZT_TWBrowse::contextMenuEvent(QContextMenuEvent* e) {
    const QPoint p = viewport()->mapFrom(this, e->pos());
    // A bRClicked callback replaces the legend menu altogether; both take y before x.
    if (bRClicked) bRClicked(p.y(), p.x());
    else Menu(p.y(), p.x());
}

void ZT_TWBrowse::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    // The highlight colour depends on hasFocus, so gaining or losing the focus needs a repaint.
    viewport()->update();
}

void ZT_TWBrowse::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    // Opening a cell editor also takes the focus from the grid, so this callback runs then too,
    // with lEditing already true.
    if (bLostFocus) bLostFocus();
    viewport()->update();
}

// Returning false makes Qt deliver Tab to keyPressEvent as an ordinary key, where bEndItens runs
// before the focus moves.
bool ZT_TWBrowse::focusNextPrevChild(bool next) {
    // Tab is a key of the grid (end of items); the window moves the focus only on Shift+Tab.
    if (next && !lEditing) return false;
    return QTableView::focusNextPrevChild(next);
}
