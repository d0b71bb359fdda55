/*
 * Adds a menu list, a slider, a tree and a single-line edit to a window, records icon buttons, and
 * builds a separate tree window. An adder fills a shared descriptor and lists it in the window; a
 * realiser later turns that descriptor into a Qt widget. The widget's handlers hold the descriptor
 * weakly, and the descriptor holds the widget through a QPointer, so either side can go first.
 * User input flows from the widget into the descriptor and on to its callback. Accessors that need
 * the widget have an effect only once the realiser, or ZTTREENEW, has made it.
 */
#include "ui/extra_controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include "data/sistema.h"
#include "platform/utf8.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"

using namespace velq::ui;
namespace un = velq::ui::units;

// ---- the single-line edit --------------------------------------------------------------------------

ZT_TEdit::ZT_TEdit(QWidget* parent, std::function<std::string()> getter, std::function<void(const std::string&)> setter)
    : QLineEdit(parent), bGetter(std::move(getter)), bSetter(std::move(setter)) {
    setMaxLength(32767);   // no limit of its own
    // Runs before the connections below, so showing the first text does not call the setter.
    Refresh();
    // textChanged also fires when code sets the text, so the bound value follows both typing and
    // Refresh.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (bSetter) bSetter(t.toStdString());
    });
    // textEdited comes only from the user's editing, so a Refresh does not mark the window as
    // changed.
    connect(this, &QLineEdit::textEdited, this, [this] { userChanged(windowOf(this)); });
}

// Sets the text only when it differs, because setText moves the cursor and drops the undo history.
// A differing text goes back through the setter once, by textChanged.
void ZT_TEdit::Refresh() {
    const QString t = bGetter ? QString::fromStdString(bGetter()) : QString();
    if (t != text()) setText(t);
    update();
}

void ZT_TEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (inValid_ || !bValid || isReadOnly()) return;
    // Switching to another window or opening a popup such as the context menu does not count as
    // leaving the field, so no check runs.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    // bValid may run code that moves the focus and brings control back here; the flag stops a
    // second check inside the first.
    inValid_ = true;
    const bool ok = bValid();
    inValid_ = false;
    if (!ok) XSETFOCUS(this);   // a refused text keeps the focus
}

namespace {

// Reads one colour setting through a member pointer, or gives the fallback while oSistema is not
// set.
long setting(long TSistema::*member, long fallback) { return oSistema ? (*oSistema).*member : fallback; }

void registerOnce();

// Stores the descriptor in the list of its kind and records the pair (type, index) in aControls.
// The index is taken after the push: the third slider gets (CT_SLIDER, 2), and its realiser reads
// aSliders.at(2). Removing or reordering entries of the list would leave the recorded indexes
// pointing at the wrong control.
template <class T>
void addControl(const Window& w, std::vector<std::shared_ptr<T>>& list, int type, const std::shared_ptr<T>& d) {
    registerOnce();
    list.push_back(d);
    w->aControls.emplace_back(type, static_cast<int>(list.size()) - 1);
}

// The list-box menu: a double click, Enter or any character key runs the selected item's action.
class MenuList : public QListWidget {
public:
    MenuList(QWidget* parent, std::weak_ptr<ZtMenuBox> d) : QListWidget(parent), d_(std::move(d)) {
        connect(this, &QListWidget::itemDoubleClicked, this, [this] { run(); });
        // Rows count from 0 and selected from 1, so row 2 is kept as 3. Row -1 means no current
        // row and leaves the last selection in place.
        connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
            if (auto m = d_.lock(); m && row >= 0) m->selected = row + 1;
        });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const QString t = e->text();
        // Keys such as the arrows give no text, so the empty test must come before at(0); they go
        // to the base class and move the selection. A printable key runs the item and so never
        // reaches Qt's search by typed letters.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || (!t.isEmpty() && t.at(0).isPrint())) {
            run();
            return;
        }
        QListWidget::keyPressEvent(e);
    }

private:
    void run() {
        // The locked pointer keeps the descriptor, and with it the action being run, alive even if
        // that action closes the window.
        auto m = d_.lock();
        if (!m || currentRow() < 0 || currentRow() >= static_cast<int>(m->items.size())) return;
        if (const auto& a = m->items[static_cast<size_t>(currentRow())].action) a();
    }
    std::weak_ptr<ZtMenuBox> d_;
};

// Null for a missing descriptor, a tree not yet realised or one already destroyed; the accessors
// taking a descriptor rely on this to fall through to their empty result.
QTreeWidget* treeOf(const Tree& t) { return t ? t->control.data() : nullptr; }

void registerOnce() {
    // The static initialiser runs on the first call only, so adding many controls registers the
    // four realisers once. addControl calls this before it records an entry, so the realiser is
    // known by the time the window is shown.
    static const bool done = [] {
        registerControlRealiser(CT_MENUBOX, [](const Window& w, int i) { DEFINEMENUBOX(w->aMenuBoxes.at(static_cast<size_t>(i)), w); });
        registerControlRealiser(CT_SLIDER, [](const Window& w, int i) { DEFINEZTSLIDER(w->aSliders.at(static_cast<size_t>(i)), w); });
        registerControlRealiser(CT_TREE, [](const Window& w, int i) { ZTDEFINETREE(w->aTrees.at(static_cast<size_t>(i)), w); });
        registerControlRealiser(CT_NEWEDIT, [](const Window& w, int i) { DEFINENEWEDIT(w->aNewEdits.at(static_cast<size_t>(i)), w); });
        return true;
    }();
    (void)done;
}

// The pictures of closed and open nodes; the control keeps the names, so either accessor form finds them.
void setImages(QTreeWidget* tree, const Tree& t, std::vector<std::string> images) {
    // The list must hold at least one name, since images[0] is read below. After the move only
    // t->images has the names.
    t->images = std::move(images);
    tree->setIconSize(QSize(16, 16));
    tree->setProperty("velqClosed", QString::fromStdString(t->images[0]));
}

QTreeWidget* makeTree(QWidget* parent, const Tree& t) {
    auto* tree = new QTreeWidget(parent);
    tree->setColumnCount(1);
    tree->setHeaderLabel(QString::fromStdString(t->title));
    tree->setFont(uiFont("Courier New", -11));
    tree->setFrameShape(QFrame::Box);
    QPalette p = tree->palette();
    p.setColor(QPalette::Base, winColor(setting(&TSistema::CLR_BLACK_GET, 0xFFFFFF)));
    tree->setPalette(p);
    // Kept on the widget as well, so that ZTTREEADD can tell the mode from a bare QTreeWidget
    // pointer.
    tree->setProperty("velqCheck", t->checkMode);
    if (!t->checkMode) setImages(tree, t, {"folder3", "folder"});
    std::weak_ptr<ZtTree> wt = t;
    // bChange is looked up at each signal, so a callback replaced later by ZTTREEACTION works
    // without a new connection.
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [wt] {
        if (auto d = wt.lock(); d && d->bChange) d->bChange();
    });
    // an open node shows the open folder
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [wt](QTreeWidgetItem* it) {
        // In check mode images stays empty, and the size tests here and below leave the item
        // without an icon.
        if (auto d = wt.lock(); d && d->images.size() > 1) it->setIcon(0, namedIcon(d->images[1]));
    });
    QObject::connect(tree, &QTreeWidget::itemCollapsed, tree, [wt](QTreeWidgetItem* it) {
        if (auto d = wt.lock(); d && !d->images.empty()) it->setIcon(0, namedIcon(d->images[0]));
    });
    t->control = tree;
    return tree;
}

}  // namespace

// ---- adders -------------------------------------------------------------------------------------------

MenuBox WMENUBOX(const Window& w, const Value& v1, const Value& v2, const Value& v3, const Value& v4,
                 std::vector<ZtMenuBox::Item> items) {
    auto m = std::make_shared<ZtMenuBox>();
    m->values = {v1, v2, v3, v4};
    m->items = std::move(items);
    m->oWnd = w;
    addControl(w, w->aMenuBoxes, CT_MENUBOX, m);
    return m;
}

IconButton WICONBUTTON(const Window& w, const Value& v1, const Value& v2, const Value& v3, Block action) {
    auto b = std::make_shared<ZtIconButton>();
    b->values = {v1, v2, v3};
    b->oWnd = w;
    b->action = std::move(action);
    // Pushed first, so that size minus one is this button's own index. addControl is not used
    // here, as the index is also kept in the descriptor.
    w->aIconButtons.push_back(b);
    b->index = static_cast<int>(w->aIconButtons.size()) - 1;
    w->aControls.emplace_back(CT_ICONBUTTON, b->index);   // recorded; SHOW never realises it
    return b;
}

Slider ZTSLIDERWINDOW(const Window& w, double row, double col, bool flag, double width, double height, bool vertical,
                      int minimum, int maximum, int value, int ticks, std::function<void(int)> change,
                      const std::string& message, int page) {
    auto s = std::make_shared<ZtSlider>();
    s->row = row;
    s->col = col;
    s->flag = flag;
    s->width = width;
    s->height = height;
    s->vertical = vertical;
    s->minimum = minimum;
    s->maximum = maximum;
    s->value = value;
    s->ticks = ticks;
    s->bChange = std::move(change);
    s->message = message;
    s->page = page;
    addControl(w, w->aSliders, CT_SLIDER, s);
    return s;
}

Tree ZTTREEWINDOW(const Window& w, double row, double col, double width, double height, const std::string& title,
                  int page, Block change, bool checkMode) {
    auto t = std::make_shared<ZtTree>();
    t->row = row;
    t->col = col;
    t->width = width;
    t->height = height;
    t->title = title;
    t->page = page;
    // An empty callback leaves the default that does nothing.
    if (change) t->bChange = std::move(change);
    t->checkMode = checkMode;
    addControl(w, w->aTrees, CT_TREE, t);
    return t;
}

NewEdit WNEWEDITTEXT(const Window& w, double top, double left, double bottom, double right, bool readOnly, int page,
                     std::optional<QFont> font, bool hScroll, bool vScroll) {
    auto e = std::make_shared<ZtNewEdit>();
    e->top = top;
    e->left = left;
    e->bottom = bottom;
    e->right = right;
    e->readOnly = readOnly;
    e->page = page;
    e->font = std::move(font);
    e->hScroll = hScroll;
    e->vScroll = vScroll;
    e->oWnd = w;
    addControl(w, w->aNewEdits, CT_NEWEDIT, e);
    return e;
}

// ---- realisers ----------------------------------------------------------------------------------------

void DEFINEMENUBOX(const MenuBox& m, const Window& w) {
    auto* list = new MenuList(controlParent(w, 0), m);
    for (const auto& it : m->items) list->addItem(QString::fromStdString(it.caption));
    // Length in characters, not bytes, so accented letters do not widen the list. Only the first
    // caption counts: with 10 characters the width is px(45), and never under 40 pixels. Three
    // items give a height of px(4 * 7.908), one row more than the items.
    const double first = m->items.empty() ? 0.0 : static_cast<double>(velq::utf8::length(m->items[0].caption));
    const QPoint pos = un::cellPos(0.8, 1.5, un::kGetCell);
    list->setGeometry(pos.x(), pos.y(), std::max(un::px(first * 4.5), 40),
                      un::px((static_cast<double>(m->items.size()) + 1) * 7.908));
    QPalette p = list->palette();
    p.setColor(QPalette::Text, winColor(setting(&TSistema::CLR_FRONT_GET, 0)));
    p.setColor(QPalette::Base, winColor(setting(&TSistema::CLR_BLACK_GET, 0xFFFFFF)));
    list->setPalette(p);
    list->setFont(w->oFont);
    // Back from counting from 1 to Qt's rows: selected 1 is row 0. A value outside the list
    // selects nothing here.
    if (m->selected >= 1 && m->selected <= list->count()) list->setCurrentRow(m->selected - 1);
    m->control = list;
}

void DEFINEZTSLIDER(const Slider& s, const Window& w) {
    auto* sl = new QSlider(s->vertical ? Qt::Vertical : Qt::Horizontal, controlParent(w, s->page));
    // The range must come before the value, because QSlider clamps to the range it has. With a
    // range of 100 to 200, a value of 150 set first would be cut to the default maximum of 99 and
    // end up as 100.
    sl->setRange(s->minimum, s->maximum);
    sl->setValue(s->value);
    sl->setTickPosition(QSlider::TicksBothSides);
    // At least 1, because Qt takes an interval of 0 as a request to choose one itself.
    sl->setTickInterval(std::max(1, s->ticks));
    const QPoint pos = un::cellPos(s->row, s->col, un::kSayCell);
    sl->setGeometry(pos.x(), pos.y(), static_cast<int>(s->width), static_cast<int>(s->height));
    setMessage(sl, s->message);
    std::weak_ptr<ZtSlider> ws = s;
    // setValue does not raise actionTriggered, so a value set by code does not count as a user's
    // change. Both connections follow the setup above, so the starting value does not call
    // bChange.
    QObject::connect(sl, &QSlider::actionTriggered, sl, [sl] { userChanged(windowOf(sl)); });
    QObject::connect(sl, &QSlider::valueChanged, sl, [ws](int v) {
        auto d = ws.lock();
        if (!d) return;
        d->value = v;
        if (d->bChange) d->bChange(v);
    });
    s->control = sl;
}

void ZTDEFINETREE(const Tree& t, const Window& w) {
    QTreeWidget* tree = makeTree(controlParent(w, t->page), t);
    tree->setGeometry(static_cast<int>(t->col * un::kColPx), static_cast<int>(t->row * un::kRowPx),
                      static_cast<int>(t->width * un::kColPx), static_cast<int>(t->height * un::kRowPx));
}

void DEFINENEWEDIT(const NewEdit& e, const Window& w) {
    std::weak_ptr<ZtNewEdit> we = e;
    // Getter and setter both work on the descriptor's text, so typing is stored there at once.
    // They give an empty text and do nothing once the descriptor is gone.
    auto* ed = new ZT_TEdit(controlParent(w, e->page), [we] { auto d = we.lock(); return d ? d->text : std::string(); },
                            [we](const std::string& t) { if (auto d = we.lock()) d->text = t; });
    ed->setFont(e->font ? *e->font : uiFont("Courier New", -12));
    ed->setGeometry(static_cast<int>(e->left * un::kEditColPx), static_cast<int>(e->top * un::kEditRowPx), un::px((e->right - e->left) * 4),
                    un::px((e->bottom - e->top) * 8));
    ed->setReadOnly(e->readOnly);
    // Asks the descriptor at each check, so a bValid assigned after the control was made still
    // counts. Without a descriptor or a check the text is accepted.
    ed->bValid = [we] { auto d = we.lock(); return d && d->bValid ? d->bValid() : true; };
    e->control = ed;
}

// ---- accessors ----------------------------------------------------------------------------------------

void ZTSETSLIDER(const Slider& s, int value) {
    // The slider clamps the value; if it changes, the valueChanged handler stores it in the
    // descriptor and calls bChange. Before the slider is realised nothing is stored.
    if (s && s->control) s->control->setValue(value);
}

// Adds at the top level, after the existing items. The tree owns the item, so the returned pointer
// must not be deleted twice or used after ZTTREEDELALL.
QTreeWidgetItem* ZTTREEADD(QTreeWidget* t, const std::string& prompt, const std::string& cargo) {
    if (!t) return nullptr;
    auto* it = new QTreeWidgetItem(t, QStringList{QString::fromStdString(prompt)});
    it->setData(0, Qt::UserRole, QString::fromStdString(cargo));
    if (t->property("velqCheck").toBool()) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(0, Qt::Unchecked);
    } else if (const QString closed = t->property("velqClosed").toString(); !closed.isEmpty()) {
        it->setIcon(0, namedIcon(closed.toStdString()));
    }
    return it;
}

QTreeWidgetItem* ZTTREEADD(const Tree& t, const std::string& prompt, const std::string& cargo) {
    return ZTTREEADD(treeOf(t), prompt, cargo);
}

// Lists top-level items only; children of a node are not included.
std::vector<QTreeWidgetItem*> ZTTREECONTEUDO(QTreeWidget* t) {
    std::vector<QTreeWidgetItem*> out;
    if (t)
        for (int i = 0; i < t->topLevelItemCount(); ++i) out.push_back(t->topLevelItem(i));
    return out;
}
std::vector<QTreeWidgetItem*> ZTTREECONTEUDO(const Tree& t) { return ZTTREECONTEUDO(treeOf(t)); }

void ZTTREEACTION(const Tree& t, Block callback) {
    // An empty callback is replaced by one that does nothing, so bChange stays callable.
    if (t) t->bChange = callback ? std::move(callback) : [] {};
}

std::string ZTGETTEXTTREE(QTreeWidget* t) {
    QTreeWidgetItem* it = t ? t->currentItem() : nullptr;
    return it ? it->text(0).toStdString() : std::string();
}
std::string ZTGETTEXTTREE(const Tree& t) { return ZTGETTEXTTREE(treeOf(t)); }

// Empty when nothing is selected, and also when the selected item is at the top level.
std::string ZTGETTEXTTREEPARENT(QTreeWidget* t) {
    QTreeWidgetItem* it = t ? t->currentItem() : nullptr;
    return it && it->parent() ? it->parent()->text(0).toStdString() : std::string();
}
std::string ZTGETTEXTTREEPARENT(const Tree& t) { return ZTGETTEXTTREEPARENT(treeOf(t)); }

void ZTTREEDELALL(QTreeWidget* t) {
    if (t) t->clear();
}
void ZTTREEDELALL(const Tree& t) { ZTTREEDELALL(treeOf(t)); }

void ZTSETITEMTREE(QTreeWidget* t, bool on) {
    QTreeWidgetItem* it = t ? t->currentItem() : nullptr;
    if (it) it->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}
void ZTSETITEMTREE(const Tree& t, bool on) { ZTSETITEMTREE(treeOf(t), on); }

std::string NEWTEXTEDIT(const NewEdit& e, std::optional<std::string> text) {
    if (text) {
        // Stored before Refresh, which reads it back through the getter. Without a control the
        // text waits in the descriptor until DEFINENEWEDIT shows it.
        e->text = *text;
        if (e->control) e->control->Refresh();
        return e->text;
    }
    return e->control ? e->control->text().toStdString() : e->text;
}

void NEWEDITREFRESH(const NewEdit& e) {
    if (e->control) e->control->Refresh();
}

// ---- the tree window ------------------------------------------------------------------------------------

Tree ZTTREENEW(const std::string& title, Block change) {
    ensureLook();
    auto t = std::make_shared<ZtTree>();
    t->row = 2;
    t->col = 0;
    if (change) t->bChange = std::move(change);
    t->title = title;
    auto* frame = new QMainWindow(QApplication::activeWindow());
    // Closing deletes the frame and the tree inside it, after which the QPointers in the
    // descriptor read null.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowTitle(QString::fromStdString(title));
    frame->setWindowIcon(namedIcon("thot"));   // the program's icon
    const QSize size = un::dialogSize(3, 6, 20, 70, false);
    frame->resize(size);
    frame->move(static_cast<int>(6 * un::kColPx), static_cast<int>(3 * un::kRowPx));
    // Made without a parent; setCentralWidget below hands it to the frame.
    QTreeWidget* tree = makeTree(nullptr, t);
    // Replaces the pair makeTree chose: here open and closed nodes look the same. It must come
    // before items are added, since they take their icon from the stored name.
    setImages(tree, t, {"folder", "folder"});

    auto* bar = frame->addToolBar("Árvore");
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    auto icon = [](const std::string& name) {
        QIcon i(namedPixmap(name, QSize(32, 32)));
        // The hover picture has the same name with a 1 added: "expandir" and "expandir1".
        i.addPixmap(namedPixmap(name + "1", QSize(32, 32)), QIcon::Active);   // under the mouse
        return i;
    };
    QAction* expand = bar->addAction(icon("expandir"), "Expandir");
    expand->setToolTip("Expandir níveis");
    QObject::connect(expand, &QAction::triggered, tree, [tree] { tree->expandAll(); });
    QAction* collapse = bar->addAction(icon("recolher"), "Recolher");
    collapse->setToolTip("Recolher níveis");
    QObject::connect(collapse, &QAction::triggered, tree, [tree] { tree->collapseAll(); });
    bar->addSeparator();
    QAction* close = bar->addAction(icon("sair"), "Fechar");
    close->setToolTip("Fechar a janela");
    QObject::connect(close, &QAction::triggered, frame, [frame] { frame->close(); });
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    frame->setCentralWidget(tree);
    frame->statusBar()->showMessage("Visualização em árvore");
    frame->statusBar()->setSizeGripEnabled(false);
    t->frame = frame;
    // The window is half destroyed when it says so: the handle lets it go without touching it.
    std::weak_ptr<ZtTree> wt = t;
    QObject::connect(frame, &QObject::destroyed, [wt](QObject* gone) {
        if (auto d = wt.lock()) {
            d->images.clear();
            d->frame = nullptr;
        }
        // Only the address of the dying window is compared, so it is never activated itself.
        if (QWidget* main = QApplication::activeWindow(); main && main != gone) main->activateWindow();
    });
    return t;
}

void ZTACTIVETREE(const Tree& t) {
    if (!t || !t->frame || !t->control) return;
    // the tree beside an empty pane, divided by a 4-pixel splitter that follows the window's size
    auto* split = new QSplitter(Qt::Horizontal, t->frame);
    split->setHandleWidth(4);
    // Moving the tree into the splitter takes it out of the frame first. This must precede
    // setCentralWidget, which deletes the central widget it replaces.
    split->addWidget(t->control);
    split->addWidget(new QWidget(split));
    // Width gained when the window grows goes to the empty pane, and the tree keeps its own.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 200});
    t->frame->setCentralWidget(split);
    t->frame->showMaximized();
}

void ZTCLOSETREE(const Tree& t) {
    if (!t) return;
    t->images.clear();
    if (t->frame) {
        QMainWindow* f = t->frame;
        // Cleared before close, so a repeated call finds no frame to close. close hides the window
        // now; its deletion, and the destroyed handler, follow from the event loop.
        t->frame = nullptr;
        f->close();
    }
    if (QWidget* main = QApplication::activeWindow()) main->activateWindow();
}
