#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QRadioButton>
#include <algorithm>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QTranslator>
#include <QProxyStyle>
#include <QStyleOption>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QRegularExpression>
#include <QLabel>
#include <filesystem>
#include <map>

#include "data/sistema.h"
#include "platform/notifier.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "ui/filedialog.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"
#include "ui/typeahead.h"

using namespace velq::ui;
namespace fs = std::filesystem;

namespace velq::ui {

namespace {
// The control that has the keyboard always shows it (buttons, check boxes, combo boxes, small
// buttons), also when a window's start gave it the focus or after a click: the base style marks it
// only after a Tab.
class FocusMarkStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        Marked m(o);
        QProxyStyle::drawPrimitive(pe, o, p, w);
    }
    void drawControl(ControlElement ce, const QStyleOption* o, QPainter* p, const QWidget* w) const override {
        Marked m(o);
        QProxyStyle::drawControl(ce, o, p, w);
    }
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* o, QPainter* p, const QWidget* w) const override {
        Marked m(o);
        QProxyStyle::drawComplexControl(cc, o, p, w);
    }

private:
    // The option of a focused control, for one drawing, as if the keyboard had just moved there.
    struct Marked {
        QStyleOption* o;
        QStyle::State saved;
        explicit Marked(const QStyleOption* opt) : o(const_cast<QStyleOption*>(opt)), saved(opt ? opt->state : QStyle::State()) {
            if (o && (saved & State_HasFocus)) o->state |= State_KeyboardFocusChange;
        }
        ~Marked() {
            if (o) o->state = saved;
        }
    };
};
}  // namespace

void ensureLook() {
    static bool done = false;
    if (done || !qApp) return;
    done = true;
    installFontSubstitutions();
    if (QStyle* s = QStyleFactory::create("Fusion")) QApplication::setStyle(new FocusMarkStyle(s));
    // Qt's own dialogs and buttons (file choice, print, "Cancel") speak Portuguese
    auto* qt = new QTranslator(qApp);
    if (qt->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    installFileDialogWords();
    QFont f = uiFont("MS Sans Serif", -8);
    QApplication::setFont(f);
}

// Tool tips in the settings' colour (read when a window is realised: the settings may come later).
void applyTooltipColours() {
    QPalette tip = QToolTip::palette();
    tip.setColor(QPalette::ToolTipBase, oSistema ? winColor(oSistema->ZT_COR_TOOLTIP) : QColor(255, 255, 220));
    tip.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(tip);
}

Window windowOf(const QWidget* w) {
    if (!w) return nullptr;
    for (QWidget* p = w->window(); p; p = p->parentWidget() ? p->parentWidget()->window() : nullptr) {
        if (auto* d = qobject_cast<ZtDialog*>(p)) return d->window();
        if (!p->parentWidget()) break;
    }
    return nullptr;
}

QWidget* controlParent(const Window& w, int page) {
    if (page > 0 && w->oFolder && w->oFolder->control && page <= w->oFolder->control->count())
        return w->oFolder->control->widget(page - 1);
    return w->oDialog;
}

bool isCancelCaption(const std::string& caption, bool extended) {
    std::string c = velq::utf8::upper(velq::utf8::trim(caption));
    if (c == "CANCELAR" || c == "FECHAR" || c == "CANCELA" || c == "FECHA") return true;
    return extended && (c == "SELECIONA" || c == "SELECIONAR" || c == "VOLTA" || c == "VOLTAR");
}

void markSmallButton(QWidget* w) { w->setProperty("velqSmallButton", true); }
bool isSmallButton(const QWidget* w) { return w && w->property("velqSmallButton").toBool(); }

void setCancel(QWidget* w, bool on) { w->setProperty("velqCancel", on); }
bool isCancel(const QWidget* w) { return w && w->property("velqCancel").toBool(); }

void setMessage(QWidget* w, const std::string& message) {
    w->setProperty("velqMsg", QString::fromStdString(message));
    if (!message.empty()) w->setToolTip("<b>Ajuda</b><br>" + QString::fromStdString(message).toHtmlEscaped());
}

ZtDialog::ZtDialog(const Window& w, QWidget* parent) : QDialog(parent), wnd_(w) {
    client_ = this;
    holdTypedAhead();
    setAttribute(Qt::WA_DeleteOnClose, false);
}

ZtDialog::~ZtDialog() { qApp->removeEventFilter(this); }

void ZtDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    qApp->installEventFilter(this);
    // every dialog runs centred on the screen
    if (QScreen* s = screen()) {
        QRect r = s->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    if (!initialised_) {
        initialised_ = true;
        QPointer<ZtDialog> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->initialise();
        });
    }
}

void ZtDialog::initialise() {
    Window w = window();
    if (!w || w->lStarted) return;
    w->lStarted = true;
    // events mode: the saving buttons wait for the first change
    if (w->lEvents)
        for (const auto& [type, index] : w->aControls)
            if (type == CT_BUTTON) {
                const Button& b = w->aButtons[index];
                if (b->control && !isCancelCaption(b->caption, false)) b->control->setEnabled(false);
            }
    if (w->bStart) w->bStart();
    if (w->oTimer && w->bTimer) w->oTimer->start();
}

void ZtDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (Window w = window(); w && w->oStatusBar) w->oStatusBar->setGeometry(0, height() - 22, width(), 22);
}

void ZtDialog::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (!back_.isNull()) {
        QPainter p(this);
        p.drawTiledPixmap(rect(), back_);
    }
}

bool ZtDialog::eventFilter(QObject* o, QEvent* e) {
    // a page turned by its Alt letter takes the keyboard, wherever it was in the window
    if (e->type() == QEvent::Shortcut) {
        auto* bar = qobject_cast<QTabBar*>(o);
        auto* tab = bar ? qobject_cast<QTabWidget*>(bar->parentWidget()) : nullptr;
        if (!tab || bar->window() != this) return false;
        QPointer<QTabWidget> guard(tab);
        const bool taken = static_cast<QObject*>(bar)->event(e);
        if (guard && tab->currentWidget()) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || !tab->currentWidget()->isAncestorOf(focus)) focusFirstStop(tab->currentWidget());
        }
        return taken;
    }
    if (e->type() == QEvent::MouseButtonRelease && swallowRelease_) {
        auto* t = qobject_cast<QWidget*>(o);
        if (t && (t == swallowRelease_ || swallowRelease_->isAncestorOf(t))) {
            swallowRelease_ = nullptr;
            return true;
        }
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::MouseButtonPress && e->type() != QEvent::ShortcutOverride)
        return false;
    auto* target = qobject_cast<QWidget*>(o);
    if (!target || target->window() != this) return false;
    Window w = window();
    if (!w) return false;
    // the first delivery of a key goes to the focused widget; propagation to parents is not a new key
    QWidget* before = QApplication::focusWidget();
    const bool first = before ? target == before : target == this;
    // what the events before left for after themselves comes before this key or click
    if (inKey_ == 0) {
        if (initialised_ && !w->lStarted) initialise();
        runDeferred();
    }
    if (e->type() == QEvent::ShortcutOverride) return false;
    if (e->type() == QEvent::KeyPress) {
        QWidget* focus = QApplication::focusWidget();
        if (inKey_ == 0 && first) {
            // the key goes where the keyboard is now, and what its handling defers runs as soon as
            // it is handled: the next key typed ahead finds the keyboard where this one sent it
            ++inKey_;
            QPointer<ZtDialog> self(this);
            QCoreApplication::sendEvent(focus && focus->window() == this ? focus : target, e);
            if (!self) return true;
            --inKey_;
            runDeferred();
            e->accept();
            return true;
        }
        if (focus ? target != focus : target != this) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        int code = keyCode(k);
        // a typed character is no function key, though its code may be one ("x" is 120 like F9):
        // the window's keys see a letter by its key
        if (code >= velq::ui::vk::F1 && code <= velq::ui::vk::F12 && !(k->key() >= Qt::Key_F1 && k->key() <= Qt::Key_F12))
            code = k->key() >= Qt::Key_A && k->key() <= Qt::Key_Z ? k->key() : 0;
        // Ctrl+Tab and Ctrl+PgDn turn to the next page of the folder, with Shift or PgUp to the one before,
        // wherever the keyboard is in the window
        if (w->oFolder && w->oFolder->control && (k->modifiers() & Qt::ControlModifier) && !(k->modifiers() & Qt::AltModifier)) {
            int step = 0;
            if (k->key() == Qt::Key_Tab) step = (k->modifiers() & Qt::ShiftModifier) ? -1 : 1;
            else if (k->key() == Qt::Key_Backtab) step = -1;
            else if (k->key() == Qt::Key_PageDown && !(k->modifiers() & Qt::ShiftModifier)) step = 1;
            else if (k->key() == Qt::Key_PageUp && !(k->modifiers() & Qt::ShiftModifier)) step = -1;
            if (step != 0) {
                turnFolderPage(w->oFolder->control, step);
                return true;
            }
        }
        if (code == 0) return false;
        PROCESSKEY(code, w, k->modifiers() & Qt::ShiftModifier, k->modifiers() & Qt::ControlModifier);
        const bool enter = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & ~Qt::KeypadModifier);
        if (enter && focus) {
            // Enter presses the focused button (none of them is the window's default)
            if (auto* b = qobject_cast<QAbstractButton*>(focus); b && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) {
                if (b->isEnabled()) b->click();
                return true;
            }
            // and moves on from a combo box whose list is closed, and from a check box (Space ticks it)
            if (auto* c = qobject_cast<QComboBox*>(focus); c && !c->isEditable() && !c->view()->isVisible()) {
                moveFocus(true, true);
                return true;
            }
            if (qobject_cast<QCheckBox*>(focus)) {
                moveFocus(true, true);
                return true;
            }
        }
        return false;
    }
    // a click that an entry field refused when it was left goes nowhere
    if (e->type() == QEvent::MouseButtonPress && swallow_ && (target == swallow_ || swallow_->isAncestorOf(target))) {
        swallowRelease_ = swallow_;
        swallow_ = nullptr;
        return true;
    }
    return false;
}

void ZtDialog::refuseClick(QWidget* target) { swallow_ = target; }

void ZtDialog::defer(std::function<void()> step, int delayMs) {
    deferred_.push_back(std::move(step));
    QPointer<ZtDialog> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (self) self->runDeferred();
    });
}

bool ZtDialog::runDeferred() {
    bool ran = false;
    QPointer<ZtDialog> self(this);
    // a step may defer others (a cell's check moving the keyboard): they run in the same turn
    while (self && !deferred_.empty()) {
        std::function<void()> step = std::move(deferred_.front());
        deferred_.pop_front();
        ran = true;
        if (step) step();
    }
    return ran;
}

void deferStep(QWidget* control, std::function<void()> step, int delayMs) {
    if (!control) return;
    if (auto* dlg = qobject_cast<ZtDialog*>(control->window())) {
        dlg->defer(std::move(step), delayMs);
        return;
    }
    QTimer::singleShot(delayMs, control, std::move(step));
}

void turnFolderPage(QTabWidget* tab, int step) {
    const int n = tab->count();
    if (n < 2) return;
    int page = tab->currentIndex();
    for (int tries = 0; tries < n - 1; ++tries) {
        page = (page + step + n) % n;
        if (tab->isTabEnabled(page) && tab->isTabVisible(page)) break;
    }
    if (page == tab->currentIndex() || !tab->isTabEnabled(page)) return;
    // the keyboard goes to the new page, wherever it was
    QWidget* focus = QApplication::focusWidget();
    tab->setCurrentIndex(page);
    if (QApplication::focusWidget() == focus || !tab->widget(page)->isAncestorOf(QApplication::focusWidget()))
        if (auto* dlg = qobject_cast<ZtDialog*>(tab->window()); dlg && !dlg->focusFirstStop(tab->widget(page))) tab->tabBar()->setFocus();
}

namespace {
constexpr const char* kOrder = "velqOrder";
int orderOf(const QWidget* w) {
    bool ok = false;
    int n = w->property(kOrder).toInt(&ok);
    return ok ? n : -1;
}
bool takesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }
}  // namespace

void ZtDialog::stampControls(int order) {
    for (QWidget* c : findChildren<QWidget*>())
        if (!c->property(kOrder).isValid()) c->setProperty(kOrder, order);
}

QList<QWidget*> ZtDialog::tabStops() const {
    std::vector<std::pair<int, QWidget*>> found;
    for (QWidget* c : findChildren<QWidget*>()) {
        const int order = orderOf(c);
        if (order < 0 || !takesTab(c) || !c->isEnabled() || !c->isVisible() || c->isWindow()) continue;
        // a part of a control that takes the focus itself is not a stop of its own
        bool part = false;
        for (QWidget* p = c->parentWidget(); p && p != this && !part; p = p->parentWidget())
            part = orderOf(p) >= 0 && takesTab(p);
        if (part) continue;
        if (auto* r = qobject_cast<QRadioButton*>(c); r && r->autoExclusive() && !r->isChecked()) {
            bool groupHasChecked = false;
            for (auto* sib : r->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
                groupHasChecked |= sib->isChecked();
            if (groupHasChecked) continue;
        }
        found.emplace_back(order, c);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QWidget*> stops;
    for (const auto& f : found) stops.push_back(f.second);
    return stops;
}

bool ZtDialog::focusFirstStop(QWidget* parent) {
    for (QWidget* s : tabStops())
        if (parent->isAncestorOf(s)) {
            s->setFocus(Qt::TabFocusReason);
            return true;
        }
    return false;
}

bool ZtDialog::focusNextPrevChild(bool next) { return moveFocus(next, false); }

bool ZtDialog::moveFocus(bool next, bool entriesOnly) {
    QList<QWidget*> stops = tabStops();
    if (entriesOnly) {
        QWidget* focus = QApplication::focusWidget();
        // Enter in the last field of a search row runs the row's search before it moves on
        if (next && focus) {
            const qsizetype at = stops.indexOf(focus);
            if (at >= 0 && at + 1 < stops.size() && stops[at + 1]->property("velqSearch").toBool()) {
                QPointer<ZtDialog> self(this);
                QPointer<QWidget> from(focus);
                if (auto* b = qobject_cast<QAbstractButton*>(stops[at + 1])) b->click();
                // the search may have put the keyboard elsewhere (a refusal back on a field), or closed the window
                if (!self || !self->isVisible() || QApplication::focusWidget() != from.data()) return true;
                stops = tabStops();
            }
        }
        stops.removeIf([focus](QWidget* s) { return s != focus && isSmallButton(s); });
    }
    if (stops.isEmpty()) return QDialog::focusNextPrevChild(next);
    QWidget* focus = QApplication::focusWidget();
    const int n = static_cast<int>(stops.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (focus && (stops[i] == focus || stops[i]->isAncestorOf(focus))) at = i;
    int to = 0;
    if (at >= 0) {
        to = (at + (next ? 1 : n - 1)) % n;
    } else {
        // the focus is off the stops (a folder's tabs, a control just disabled): the stop after
        // it in the order of the window
        int order = -1;
        for (QWidget* p = focus; p && p != this && order < 0; p = p->parentWidget()) order = orderOf(p);
        to = next ? 0 : n - 1;
        for (int i = 0; i < n; ++i) {
            const int o = orderOf(stops[i]);
            if (next && o > order) { to = i; break; }
            if (!next && o < order) to = i;
        }
    }
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ZtDialog::closeCheck() {
    Window w = window();
    if (!w) return true;
    if (w->bCloseValid && !w->bCloseValid()) return false;
    ZTRELEASESECUREFONT(w->oFont);
    if (w->oTimer) {
        w->oTimer->stop();
        w->oTimer->deleteLater();
    }
    return true;
}

bool ZtDialog::mayLeave() {
    Window w = window();
    if (!w || w->lKeepsNothing || !w->lChanged || !isVisible()) return true;
    // asked once at a time: a second Esc or close while the question is up does nothing more
    if (closing_) return false;
    closing_ = true;
    QPointer<ZtDialog> self(this);
    const int answer = velq::notifier().askDefault(kLeaveUnsavedQuestion, {"Sim", "Não"}, 2);
    if (!self) return true;   // closed meanwhile: nothing left to keep
    closing_ = false;
    return answer == 1;
}

void ZtDialog::reject() {
    QPointer<ZtDialog> self(this);
    if (!mayLeave() || !self) return;
    QDialog::reject();
}

void ZtDialog::done(int r) {
    if (closing_) return;
    closing_ = true;
    bool ok = closeCheck();
    closing_ = false;
    if (!ok) return;
    qApp->removeEventFilter(this);
    QDialog::done(r);
}

}  // namespace velq::ui

// ---- declaring ---------------------------------------------------------------------------------

Window WINDOWNEW(double top, double left, double bottom, double right, const std::string& title, bool lPixel,
                 bool lStatusBar, const std::string& icon) {
    auto w = std::make_shared<ZtWindow>();
    w->nTop = top;
    w->nLeft = left;
    w->nBottom = bottom;
    w->nRight = right;
    w->cTitle = title;
    w->lPixel = lPixel;
    w->lStatusBar = lStatusBar;
    w->oIcon = icon;
    w->oFont = uiFont("Courier New", -12);
    if (!lPixel) {
        w->nTop -= 3;
        w->nLeft -= 15;
        w->nBottom += 6.5;
        w->nRight += 5;
    }
    return w;
}

void ZTWINDOWSTART(const Window& w, Block start) { w->bStart = std::move(start); }
bool ZTWINDOWCLOSE(const Window& w, std::function<bool()> closeValid) {
    w->bCloseValid = std::move(closeValid);
    return true;
}
void ZTEVENTS(const Window& w) { w->lEvents = true; }
void WINNEWTITLE(const Window& w, const std::optional<std::string>& title) {
    if (!title) return;
    w->cTitle = *title;
    if (w->oDialog) w->oDialog->setWindowTitle(QString::fromStdString(*title));
}
void WINDOWEXACTPIXEL(const Window& w) { w->lPixel = true; }
void WINDOWNOBORDER(const Window& w) { w->lNoBorder = true; }
void ZTWINDOWCUSTONSTYLE(const Window& w, long style) { w->nStyle = style; }
void ZTIMAGEMFUNDOWINDOW(const Window& w, const std::string& file) { w->cBackImage = file; }
void ZTSPLITTERWINDOW(const Window& w) { w->lSplitter = true; }
void ZTTIMERWINDOW(const Window& w, double seconds, Block action) {
    w->nTimerSeconds = seconds;
    w->bTimer = std::move(action);
}
void WINDOWKEY(const Window& w, int key, Block action) { w->aHotKeys.emplace_back(key, std::move(action)); }
const char* const kLeaveUnsavedQuestion = "Deseja sair sem gravar as alterações?";
void ZTNOTHINGTOKEEP(const Window& w) { w->lKeepsNothing = true; }
void ZTWINDOWSAVED(const Window& w) { w->lChanged = false; }
void ZTSETWINDOWFONT(const Window& w, const std::optional<QFont>& font) {
    if (w->oDialog && font) w->oDialog->setFont(*font);
}
void REFRESHWINDOW(const Window& w) {
    if (w->oDialog) w->oDialog->update();
}
bool WINNOCHECKUSERFINALIZE(const Window& w) {
    w->lCheckUserFinalize = false;
    return true;
}
void WINDOWNOHELP(const Window& w) { w->lHelp = false; }
void WINNORIGHTCLICK(const Window& w) { w->lRightClick = false; }
void ENABBTBAR(const Window& w) { w->lBtBar = true; }
void WINDOWCOLOR(const Window& w, long fore, long back) { w->aColor = {fore, back}; }
void HELPSYS(const Window&) {}
void ZT_HELPTOPIC() {}
void ZT_HELPINDEX() {}
void ZT_HELPSEARCH() {}
void ZT_HELPPOPUP() {}
void ZT_WINHELP() {}
std::function<void()> USERDEFINEKEY(int) { return {}; }
void ZTRELEASESECUREFONT(QFont&) {}

// ---- realising and running -----------------------------------------------------------------------

namespace {
std::map<int, ControlRealiser>& controlRealisers() {
    static std::map<int, ControlRealiser> r;
    return r;
}
}  // namespace

void registerControlRealiser(int type, ControlRealiser realiser) { controlRealisers()[type] = std::move(realiser); }

namespace {
// Each button of the window gets an Alt letter of its caption, in the order the buttons were added:
// the letter its caption marks, else the first free letter that starts a word, else any free
// letter. The folder's pages take the letters left (folderMnemonics), so a letter means one thing.
void assignButtonLetters(const Window& w) {
    std::u32string taken;
    auto isTaken = [&](char32_t c) { return taken.find(velq::utf8::lower(c)) != std::u32string::npos; };
    for (const auto& b : w->aButtons) {
        if (!b) continue;
        const std::u32string c = QString::fromStdString(b->caption).toStdU32String();
        char32_t chosen = markedLetter(c);
        if (chosen && isTaken(chosen)) chosen = 0;
        if (!chosen) {
            const size_t at = freeLetterAt(c, isTaken);
            if (at != std::u32string::npos) chosen = c[at];
        }
        if (!chosen) continue;
        chosen = velq::utf8::lower(chosen);
        taken += chosen;
        b->letter = QString::fromStdU32String(std::u32string(1, chosen)).toStdString();
    }
}
}  // namespace

void SHOW(const Window& w) {
    ensureLook();
    velq::ui::applyTooltipColours();
    if (w->oDialog) return;  // realised once
    QWidget* parent = QApplication::activeModalWidget();
    auto* dlg = new ZtDialog(w, parent);
    w->oDialog = dlg;
    long style = w->nStyle != 0 ? w->nStyle : (DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    if (w->lNoBorder) w->nStyle = style = WS_POPUP;
    const bool caption = style != WS_POPUP && (style & WS_CAPTION);
    setWindowFrame(dlg, caption, caption && (style & WS_SYSMENU));
    dlg->setWindowTitle(QString::fromStdString(w->cTitle));
    dlg->setWindowIcon(namedIcon(w->oIcon));
    QPalette pal = dlg->palette();
    QColor back = oSistema ? winColor(oSistema->ZT_COR_JANELA) : QColor(240, 240, 240);
    QColor fore = oSistema ? winColor(oSistema->ZT_COR_FONTE) : QColor(Qt::black);
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, fore);
    dlg->setPalette(pal);
    dlg->setAutoFillBackground(true);
    if (!w->cBackImage.empty() && fs::exists(w->cBackImage)) dlg->setBackImage(QPixmap::fromImage(FILOADIMG(w->cBackImage)));
    dlg->setFixedSize(velq::ui::units::dialogSize(w->nTop, w->nLeft, w->nBottom, w->nRight, w->lPixel));

    assignButtonLetters(w);
    if (w->oFolder) SHOWFOLDER(w);
    for (const auto& b : w->aBoxes) SHOWBOX(w, b);
    for (const auto& i : w->aIcons) DEFINEICON(w, i);
    for (const auto& b : w->aBitmaps) DEFINEBMP(w, b);
    if (w->lSplitter) {
        auto* split = new QFrame(dlg);
        split->setFrameShape(QFrame::VLine);
        split->setGeometry(velq::ui::units::px(80), 0, 1, static_cast<int>(w->nBottom - w->nTop));
    }
    dlg->stampControls(-1);   // the folder, group boxes, icons and bitmaps are not controls
    int order = 0;
    for (const auto& [type, index] : w->aControls) {
        switch (type) {
            case CT_CHECK: DEFINECHECK(w, w->aChecks[index]); break;
            case CT_BUTTON: DEFINEBUTTON(w, w->aButtons[index]); break;
            case CT_GET: DEFINEGET(w, w->aGets[index]); break;
            case CT_TEXT: DEFINETEXT(w, w->aTexts[index]); break;
            case CT_COMBO: DEFINECOMBO(w, w->aCombos[index]); break;
            case CT_SBUTTON: DEFINESBUTTON(w, w->aSmallButtons[index]); break;
            case CT_LINE: ZTDEFINELINES(w, w->aLines[index]); break;
            case CT_IMAGE: ZTDEFINEIMAGE(w, w->aImages[index]); break;
            case CT_TILE: DEFINEMETROBUTTON(w, w->aTiles[index]); break;
            case CT_SAY: DEFINETEXTSAY(w, w->aSays[index]); break;
            default:  // kinds of other layers; icon buttons are never realised
                if (auto it = controlRealisers().find(type); it != controlRealisers().end() && index >= 0)
                    it->second(w, index);
                break;
        }
        dlg->stampControls(order++);
    }
    if (w->lStatusBar && !w->oStatusBar) {
        auto* bar = new QStatusBar(dlg);
        bar->setSizeGripEnabled(false);
        bar->setGeometry(0, dlg->height() - 22, dlg->width(), 22);
        QPalette bp = bar->palette();
        bp.setColor(QPalette::Window, oSistema ? winColor(oSistema->ZT_COR_BARRA_MSG).darker(108) : QColor(220, 220, 220));
        bar->setPalette(bp);
        bar->setAutoFillBackground(true);
        w->oStatusBar = bar;
        QObject::connect(qApp, &QApplication::focusChanged, bar, [bar, dlg](QWidget*, QWidget* now) {
            if (now && now->window() == dlg) {
                // the control's message; a grid's is its status text ("Sua busca retornou n registros.")
                QString m;
                for (QWidget* p = now; m.isEmpty() && p && p != dlg; p = p->parentWidget()) {
                    m = p->property("velqMsg").toString();
                    if (m.isEmpty()) m = p->statusTip();
                }
                bar->showMessage(m);
            }
        });
    }
    if (w->bTimer && w->nTimerSeconds > 0) {
        auto* t = new QTimer(dlg);
        t->setInterval(static_cast<int>(w->nTimerSeconds * 1000));
        QObject::connect(t, &QTimer::timeout, dlg, [wk = std::weak_ptr<ZtWindow>(w)] {
            if (auto win = wk.lock(); win && win->bTimer) win->bTimer();
        });
        w->oTimer = t;
    }
}

namespace {
// The windows running now, the newest last.
std::vector<QPointer<velq::ui::ZtDialog>>& runningWindows() {
    static std::vector<QPointer<velq::ui::ZtDialog>> running;
    return running;
}
}  // namespace

bool ZTLEAVEALLUNSAVED() {
    auto running = runningWindows();
    for (auto it = running.rbegin(); it != running.rend(); ++it)
        if (*it && !(*it)->mayLeave()) return false;
    return true;
}

void ACTIVE(const Window& w) {
    if (!w->oDialog) SHOW(w);
    QPointer<ZtDialog> dlg = w->oDialog;
    runningWindows().push_back(dlg);
    struct Ran {
        ~Ran() {
            auto& r = runningWindows();
            r.erase(std::remove_if(r.begin(), r.end(), [this](const auto& d) { return !d || d == dlg; }), r.end());
        }
        QPointer<ZtDialog> dlg;
    } ran{dlg};
    // the window and control under this one get the keyboard back when it closes
    QPointer<QWidget> under = dlg->parentWidget() ? dlg->parentWidget()->window() : QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    dlg->setModal(true);
    dlg->exec();
    if (dlg) dlg->deleteLater();
    velq::ui::restoreFocus(under, focus);
}

bool ZTCLOSEWINDOW(const Window& w, bool lByCode) {
    // A close the user asked for (a Fechar button) asks as Esc does; a close by code (after a
    // save) does not. "Não" keeps the window and its input.
    if (!lByCode && w->oDialog && !w->oDialog->mayLeave()) return false;
    w->lClosedByCode = lByCode;
    // the close check runs first: a refused close leaves every control alive
    if (w->oDialog) w->oDialog->done(QDialog::Accepted);
    return true;
}

void PROCESSKEY(int key, const Window& w, bool shift, bool ctrl) {
    auto extra = USERDEFINEKEY(key);
    w->nLastKey = key;
    // a hot key may add further hot keys: walk a copy
    auto hot = w->aHotKeys;
    for (const auto& [code, action] : hot)
        if (code == key && action) action();
    if (extra) {
        extra();
        return;
    }
    if (key == velq::ui::vk::F1) HELPSYS(w);
    if (key == velq::ui::vk::F9 && !shift && !ctrl) ZTCALC();
}

namespace {
std::function<void(const std::string&)>& calcLauncher() {
    static std::function<void(const std::string&)> f = [](const std::string& program) {
        QProcess::startDetached(QString::fromStdString(program), {});
    };
    return f;
}
}  // namespace

namespace velq::ui {
// Tests replace the starting of the calculator.
void setCalcLauncher(std::function<void(const std::string&)> f) { calcLauncher() = std::move(f); }
}  // namespace velq::ui

void ZTCALC() {
    // The calculator is a program named in the installation settings, started without a shell.
    std::string program = velq::InstallSettings::get("tools/calculator", "/usr/bin/gnome-calculator");
    if (program.empty() || !fs::path(program).is_absolute()) return;
    calcLauncher()(program);
}

std::string ZTFOCUS() {
    QWidget* f = QApplication::focusWidget();
    if (!f) return "";
    QString cls = f->property("velqClass").toString();
    if (!cls.isEmpty()) return cls.toUpper().toStdString();
    if (qobject_cast<QLineEdit*>(f)) return "EDIT";
    if (qobject_cast<QComboBox*>(f) || (f->parentWidget() && qobject_cast<QComboBox*>(f->parentWidget()))) return "COMBOBOX";
    if (qobject_cast<QAbstractButton*>(f)) return "BUTTON";
    if (f->inherits("QTabBar")) return "SYSTABCONTROL32";
    if (f->inherits("QPlainTextEdit") || f->inherits("QTextEdit")) return "EDIT";
    return QString(f->metaObject()->className()).toUpper().toStdString();
}

namespace velq::ui {
void userChanged(const Window& w) {
    // values the window's start presets are what it opened with, not a change
    if (w && w->lStarted) w->lChanged = true;
}
}  // namespace velq::ui

void ENABLEALLWINBUTTONS(const Window& w) {
    // the saving buttons light at the user's first change: the window now holds unsaved input
    velq::ui::userChanged(w);
    for (const auto& [type, index] : w->aControls)
        if (type == CT_BUTTON && w->aButtons[index] && !w->aButtons[index]->lOwnState) ENABLEBUTTON(w->aButtons[index]);
}

namespace {
void disableOne(QWidget* c) {
    QString cls = c->property("velqClass").toString().toUpper();
    if (cls == "ZT_TMULTIGET") {
        c->setProperty("readOnly", true);
        return;
    }
    if (cls == "ZT_TWBROWSE") return;
    if (auto* b = qobject_cast<QAbstractButton*>(c)) {
        std::string cap = velq::utf8::upper(b->text().toStdString());
        if (cap == "CANCELAR" || cap == "FECHAR") return;
    }
    c->setEnabled(false);
}
QList<QWidget*> directControls(QWidget* parent) { return parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); }
}  // namespace

void DISABLEALLWINCONTROLS(const Window& w) {
    if (!w->oDialog) return;
    // the control that had the keyboard gets it back when the controls are enabled again, so the
    // next key does not land in the first field
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == w->oDialog)
        w->oDialog->setProperty("velqFocusBeforeDisable", QVariant::fromValue(static_cast<QObject*>(focus)));
    for (QWidget* c : directControls(w->oDialog)) {
        if (qobject_cast<QStatusBar*>(c)) continue;
        if (auto* tab = qobject_cast<QTabWidget*>(c)) {
            for (int i = 0; i < tab->count(); ++i)
                for (QWidget* pc : directControls(tab->widget(i))) disableOne(pc);
            continue;
        }
        disableOne(c);
    }
}

void ENABLEALLWINCONTROLS(const Window& w) {
    if (!w->oDialog) return;
    for (QWidget* c : directControls(w->oDialog)) {
        c->setEnabled(true);
        if (auto* tab = qobject_cast<QTabWidget*>(c))
            for (int i = 0; i < tab->count(); ++i)
                for (QWidget* pc : directControls(tab->widget(i))) pc->setEnabled(true);
    }
    const QVariant before = w->oDialog->property("velqFocusBeforeDisable");
    if (!before.isValid()) return;
    w->oDialog->setProperty("velqFocusBeforeDisable", QVariant());
    auto* previous = qobject_cast<QWidget*>(before.value<QObject*>());
    // only a control still in this window, and only when nobody has put the keyboard elsewhere
    if (!previous || !w->oDialog->findChildren<QWidget*>().contains(previous)) return;
    QWidget* now = QApplication::focusWidget();
    if (now && now->window() == w->oDialog && now->isEnabled() && now != previous) return;
    velq::ui::restoreFocus(w->oDialog, previous);
}

namespace velq::ui {
void restoreFocus(QWidget* window, QWidget* control) {
    if (!window || !window->isVisible()) return;
    // without a window manager nobody else activates the window under a closed one
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (control && control->window() == window && control->isVisible() && control->isEnabled())
        control->setFocus(Qt::ActiveWindowFocusReason);
}
}  // namespace velq::ui

void XSETFOCUS(QWidget* control) {
    if (!control) return;
    QPointer<QWidget> c(control);
    // after the key or click being handled (a field left with Enter moves the keyboard on first)
    velq::ui::deferStep(control, [c] {
        if (c) c->setFocus(Qt::OtherFocusReason);
    }, 10);
}

std::vector<std::string> ZTMNEMONICCLASHES(const Window& w) {
    std::vector<std::string> clashes;
    if (!w || !w->oDialog) return clashes;
    auto marked = [](const QString& t) -> QChar {
        const char32_t m = markedLetter(t.toStdU32String());
        return m && m <= 0xFFFF ? QChar(static_cast<char16_t>(m)) : QChar();
    };
    auto plain = [](QString t) { return t.remove(QRegularExpression("&(?!&)")).trimmed(); };
    std::vector<std::pair<QChar, QString>> owners;
    for (QWidget* c : w->oDialog->findChildren<QWidget*>()) {
        if (c->window() != w->oDialog) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            QChar letter;
            const QKeySequence k = b->shortcut();
            if (!k.isEmpty() && (k[0].keyboardModifiers() == Qt::AltModifier)) letter = QChar(k[0].key()).toLower();
            else letter = marked(b->text());
            if (!letter.isNull()) owners.emplace_back(letter, plain(b->text()));
        } else if (auto* bar = qobject_cast<QTabBar*>(c)) {
            for (int i = 0; i < bar->count(); ++i)
                if (QChar letter = marked(bar->tabText(i)); !letter.isNull()) owners.emplace_back(letter, plain(bar->tabText(i)));
        } else if (auto* l = qobject_cast<QLabel*>(c); l && l->buddy()) {
            if (QChar letter = marked(l->text()); !letter.isNull()) owners.emplace_back(letter, plain(l->text()));
        }
    }
    std::stable_sort(owners.begin(), owners.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < owners.size();) {
        size_t j = i + 1;
        while (j < owners.size() && owners[j].first == owners[i].first) ++j;
        if (j - i > 1) {
            QString line = QString(owners[i].first) + ":";
            for (size_t k = i; k < j; ++k) line += (k == i ? " " : ", ") + owners[k].second;
            clashes.push_back(line.toStdString());
        }
        i = j;
    }
    return clashes;
}
