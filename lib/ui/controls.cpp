/*
 * Builds a window's controls in two stages and gives access to them afterwards. The adders create
 * shared descriptors and append them to the window's list of their kind and to aControls, which
 * holds the overall order. The realisers later turn a descriptor into a Qt widget, work out its
 * pixels from the cell position and store the widget in control. Widget handlers reach the
 * descriptor through weak pointers. The accessors then read or change the descriptor, the widget
 * or both; where only the descriptor changes, a separate refresh call brings the widget up to
 * date.
 */
#include <QApplication>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTabWidget>
#include <QToolButton>

#include "data/sistema.h"
#include "platform/utf8.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"

using namespace velq::ui;
namespace un = velq::ui::units;

namespace {
// The member pointer selects which setting to read, so the test for a missing settings object
// stands in one place.
long setting(long TSistema::*member, long fallback) { return oSistema ? (*oSistema).*member : fallback; }
// An empty text becomes ten blanks, so a label measured by its text still gets some width.
Value blankText(const Value& v) { return v.isText() && v.text().empty() ? Value(std::string(10, ' ')) : v; }
// Numbers are padded on the left to 10 characters, so 42 gets eight blanks before it and columns
// of figures line up on the right.
std::string sayText(const Value& v) { return v.isNumber() ? velq::utf8::padLeft(velq::numberToString(v.number()), 10) : v.toString(); }

// Where a control stands and what the status bar says of it.
template <class T>
void place(T& c, double row, double col, const std::string& message, int page) {
    c.row = row;
    c.col = col;
    c.message = message;
    c.page = page;
}

// Adds a control to the window's list of its kind and to its order of controls; returns its
// position in that order, counted from 1.
template <class T>
int enlist(const Window& w, std::vector<std::shared_ptr<T>>& list, int type, const std::shared_ptr<T>& c) {
    // The list must grow before its size is taken. In a window that has two buttons, the first
    // field is stored with list index 0 and 3 is returned, its place among all controls.
    list.push_back(c);
    w->aControls.emplace_back(type, static_cast<int>(list.size()) - 1);
    return static_cast<int>(w->aControls.size());
}

// A label of either kind, with what both kinds share.
std::shared_ptr<ZtSay> newSay(const Window& w, int kind, double row, double col, const Value& text, int page,
                              const std::string& fontName, int size, long colour, bool bold, bool italic,
                              bool underline) {
    auto s = std::make_shared<ZtSay>();
    s->kind = kind;
    s->row = row;
    s->col = col;
    s->text = blankText(text);
    s->page = page;
    s->oWnd = w;
    s->fontName = fontName;
    s->size = size;
    s->colour = colour;
    s->bold = bold;
    s->italic = italic;
    s->underline = underline;
    return s;
}
}  // namespace

// ---- adders ----------------------------------------------------------------------------------------

Get WGETWINDOW(const Window& w, double row, double col, double width, const std::string& picture,
               const std::string& message, int page, bool lPixel, int helpId) {
    auto g = std::make_shared<ZtGet>();
    place(*g, row, col, message, page);
    g->width = width;
    g->picture = picture;
    // The field starts with as many blanks as its width, so 20 gives 20 blanks. The lower limit of
    // 0 keeps a negative width from turning into a huge unsigned length.
    g->value = Value(std::string(static_cast<size_t>(std::max(0.0, width)), ' '));
    g->oWnd = w;
    g->lPixel = lPixel;
    g->helpId = helpId;
    g->index = enlist(w, w->aGets, CT_GET, g);
    return g;
}

Button WBUTTONWINDOW(const Window& w, double row, double col, const std::string& caption, Block action,
                     const std::string& message, int page, bool lPixel, const std::string& bitmap, double width,
                     double height) {
    auto b = std::make_shared<ZtButton>();
    place(*b, row, col, message, page);
    b->caption = caption;
    b->action = std::move(action);
    b->lPixel = lPixel;
    b->bitmap = bitmap;
    b->width = width;
    b->height = height;
    b->index = enlist(w, w->aButtons, CT_BUTTON, b);
    return b;
}

SButton WSBUTTONWINDOW(const Window& w, double row, double col, Block action, const std::string& message, int page,
                       int style, int helpId, long textColour, long backColour, const std::string& bitmap, bool f1,
                       bool f2, bool f3) {
    auto b = std::make_shared<ZtSButton>();
    place(*b, row, col, message, page);
    b->action = std::move(action);
    b->style = style;
    b->helpId = helpId;
    b->textColour = textColour;
    b->backColour = backColour;
    b->bitmap = bitmap;
    b->flag1 = f1;
    b->flag2 = f2;
    b->flag3 = f3;
    enlist(w, w->aSmallButtons, CT_SBUTTON, b);
    return b;
}

Say WINDOWTEXT(const Window& w, double row, double col, const Value& text, int page, const std::string& fontName,
               int size, std::optional<long> colour, bool bold, bool italic, bool underline, bool) {
    // Without a colour the text takes the one from the settings, or 0 when there are no settings.
    auto s = newSay(w, 6, row, col, text, page, fontName, size,
                    colour ? *colour : setting(&TSistema::ZT_COLOR_TXT_OBJ, 0), bold, italic, underline);
    enlist(w, w->aTexts, CT_TEXT, s);
    return s;
}

Say WTEXTWINDOW(const Window& w, double row, double col, const Value& text, int page, const std::string& fontName,
                int size, long colour, bool bold, bool italic, bool underline, bool transparent, bool lPixel,
                bool rightAlign, double width) {
    auto s = newSay(w, 18, row, col, text, page, fontName, size, colour, bold, italic, underline);
    s->transparent = transparent;
    s->lPixel = lPixel;
    s->rightAlign = rightAlign;
    s->width = width;
    enlist(w, w->aSays, CT_SAY, s);
    return s;
}

// ---- realisers -------------------------------------------------------------------------------------

namespace velq::ui {

// Realises an entry field: strips the picture's prefixes, works out position and width, and
// connects the widget to the descriptor's value and callbacks. Callbacks are looked up in the
// descriptor when they run, so bValid, bChange and bSpinner may be set later; the spinner settings
// and bounds are taken now.
void DEFINEGET(const Window& w, const Get& g) {
    std::string picture = g->picture;
    bool leftZeros = false, password = false;
    // The prefixes are recognised in this order only: "ZS999" turns on both flags and leaves
    // "999", while "SZ999" turns on the password flag and leaves "Z999".
    if (!picture.empty() && picture[0] == 'Z') {
        picture.erase(0, 1);
        leftZeros = true;
    }
    if (!picture.empty() && picture[0] == 'S') {
        picture.erase(0, 1);
        password = true;
    }
    g->picture = picture;
    QWidget* parent = controlParent(w, g->page);
    // The kind of value decides on the calendar button, so a date has to be in the descriptor
    // before the field is realised.
    bool calendar = g->value.isDate();
    // The position is converted in place, so a descriptor must go through this once; a second pass
    // would convert the converted numbers.
    if (!g->lPixel) {
        g->row = un::getRow(g->row);
        g->col = un::getCol(g->col);
    }
    // The widget's callbacks hold the descriptor weakly and fall back to an empty value or to
    // agreement once it is gone.
    std::weak_ptr<ZtGet> wg = g;
    std::function<void()> up, down;
    // Own step handlers are needed only for a step other than 1; otherwise both are passed on
    // empty.
    if (g->lSpinner && g->nStep != 1) {
        up = [wg] {
            auto d = wg.lock();
            if (!d) return;
            // The step is cut at the limit: 8 with a step of 5 and a maximum of 10 gives 10.
            // Without a limit, 1e300 leaves the sum as it is.
            double v = std::min(d->value.number() + d->nStep, d->bMax ? d->bMax() : 1e300);
            d->value = Value(v);
        };
        down = [wg] {
            auto d = wg.lock();
            if (!d) return;
            double v = std::max(d->value.number() - d->nStep, d->bMin ? d->bMin() : -1e300);
            d->value = Value(v);
        };
    }
    long fore = setting(&TSistema::CLR_FRONT_GET, 0), back = setting(&TSistema::CLR_BLACK_GET, 0xFFFFFF);
    auto* c = new ZT_TGet(
        parent, [wg] { auto d = wg.lock(); return d ? d->value : Value(); },
        [wg](const Value& v) { if (auto d = wg.lock()) d->value = v; }, picture,
        [wg]() { auto d = wg.lock(); return !d || !d->bValid || d->bValid(); }, fore, back, w->oFont, password,
        g->lSpinner, g->bMin, g->bMax, up, down, calendar);
    QPoint pos = g->lPixel ? QPoint(static_cast<int>(g->col), static_cast<int>(g->row)) : un::cellPos(g->row, g->col, un::kGetCell);
    double chars = 1 + velq::utf8::length(c->oGet.text());
    // A text picture that scrolls sets the visible width, in place of the length of the whole
    // text.
    if (g->value.isText() && g->width > 0 && velq::Picture::parse(picture).scrollWidth > 0) chars = 1 + velq::Picture::parse(picture).scrollWidth;
    // Ten characters count as 11, so 11 × 3.5 = 38.5 units, and a date's button adds 8 for 46.5.
    double widthUnits = chars * 3.5 + (g->lSpinner ? 10 : 0) + (calendar ? 8 : 0);
    // The cells assume the field's font; a font standing in for it may be wider, and the field
    // still shows its whole text: its frame, margins and buttons beside the text.
    const int height = un::px(9.45);
    const int frame = c->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, c);
    // A calendar button takes precedence: a date field that is also a spinner reserves room for
    // the calendar only.
    const int buttons = (calendar ? height - 4 : 0) + (g->lSpinner && !calendar ? 14 : 0);
    // Measures as many zeros as there are characters, since a digit stands for the typical width;
    // the wider of this and the unit width is used below.
    const int room = QFontMetrics(c->font()).horizontalAdvance(QString(static_cast<int>(chars) - 1, QLatin1Char('0'))) +
                     2 * frame + 2 + 4 + buttons + 1;
    c->setGeometry(pos.x(), pos.y(), std::max(un::px(widthUnits), room), height);
    g->control = c;
    setMessage(c, g->message);
    // events mode: the first real change enables the window's buttons
    std::weak_ptr<ZtWindow> ww = w;
    if (w->lEvents) {
        c->bChange = [ww, wg, c] {
            auto win = ww.lock();
            auto d = wg.lock();
            // Either sign of a change is enough: the edit buffer's own flag, or a value that
            // differs from the original. It runs before the descriptor's bChange, so the buttons
            // are already enabled when that callback starts.
            if (win && (c->oGet.changed() || !(c->oGet.value() == c->oGet.original()))) ENABLEALLWINBUTTONS(win);
            return !d || !d->bChange || d->bChange();
        };
    } else {
        c->bChange = [wg] { auto d = wg.lock(); return !d || !d->bChange || d->bChange(); };
    }
    c->lClrFocus = true;
    c->nClrFocus = setting(&TSistema::CLR_BLACK_GET_FOCUS, 0xFFFFFF);
    c->nClrTextFocus = setting(&TSistema::CLR_FRONT_GET_FOCUS, 0);
    c->lNoCheckAge = g->lNoCheckAge;
    c->lLeftZeros = leftZeros;
    // Copied from the descriptor here, so ZTPHONEGET has to be called before the field is
    // realised.
    c->lPhone = g->lPhone;
    if (c->lPhone) c->FitPhonePicture(false);
    c->bBlockSpinner = [wg] { auto d = wg.lock(); return !d || !d->bSpinner || d->bSpinner(); };
}

namespace {
// A push button that shows its Alt letter underlined while its text stays the plain caption.
class LetterButton : public QPushButton {
public:
    LetterButton(const QString& text, QWidget* parent, QChar letter) : QPushButton(text, parent), letter_(letter) {}

protected:
    // Alt and the letter press the button at once, as Enter on it does: the next key is not
    // typed before the button's action has run
    bool event(QEvent* e) override {
        if (e->type() != QEvent::Shortcut) return QPushButton::event(e);
        if (isEnabled() && isVisible()) {
            setFocus(Qt::ShortcutFocusReason);
            click();
        }
        // The shortcut counts as handled even when the button is disabled or hidden, so Qt does
        // not process it further.
        return true;
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton o;
        initStyleOption(&o);
        // Only the painted copy carries the mark; text() stays plain, so CAPTIONBUTTON returns the
        // caption without it.
        o.text = marked(text());
        p.drawControl(QStyle::CE_PushButton, o);
    }

private:
    // The caption with "&" before the first place of the letter (a literal "&" doubled).
    QString marked(const QString& t) const {
        QString out;
        bool done = letter_.isNull();
        for (QChar c : t) {
            if (c == '&') {
                out += "&&";
                continue;
            }
            // Only the caption's character is lowered, so letter_ has to come in lower case. With
            // 'r', "Gravar" becomes "G&ravar": the first match alone is marked.
            if (!done && c.toLower() == letter_) {
                out += '&';
                done = true;
            }
            out += c;
        }
        return out;
    }
    QChar letter_;
};
}  // namespace

// Realises a push button. Like DEFINEGET it converts row and col in place unless they are pixels,
// so it must run once for each descriptor.
void DEFINEBUTTON(const Window& w, const Button& b) {
    QWidget* parent = controlParent(w, b->page);
    bool cancel = isCancelCaption(b->caption, true);
    if (!b->lPixel) {
        b->row = un::buttonRow(b->row);
        b->col = un::buttonCol(b->col);
    }
    // a caption that marks its letter itself keeps the mark; else Alt and the letter given as the
    // window was realised press the button, as a click does
    const QString caption = QString::fromStdString(b->caption);
    const QString letter = caption.contains('&') ? QString() : QString::fromStdString(b->letter);
    auto* c = new LetterButton(caption, parent, letter.isEmpty() ? QChar() : letter.at(0));
    if (!letter.isEmpty()) c->setShortcut(QKeySequence(QStringLiteral("Alt+") + letter.toUpper()));
    // In a dialog Qt would otherwise make the focused button the default one and let Enter press
    // it.
    c->setAutoDefault(false);
    c->setDefault(false);
    c->setFont(uiFont("MS Sans Serif", -8));
    if (!b->bitmap.empty()) {
        c->setIcon(namedIcon(b->bitmap));
        c->setIconSize({16, 16});
    }
    QPoint pos = b->lPixel ? QPoint(static_cast<int>(b->col), static_cast<int>(b->row)) : un::cellPos(b->row, b->col, un::kButtonCell);
    c->setGeometry(pos.x(), pos.y(), un::px(b->width), un::px(b->height));
    setCancel(c, cancel);
    setMessage(c, b->message);
    // the settings' colours for a button that can be pressed; a disabled one keeps the style's grey
    QPalette p = c->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Button, winColor(setting(&TSistema::CLR_BLACK_GET, 0xF0F0F0)));
        p.setColor(g, QPalette::ButtonText, winColor(setting(&TSistema::CLR_FRONT_GET, 0)));
    }
    c->setPalette(p);
    std::weak_ptr<ZtButton> wb = b;
    // The locked pointer keeps the descriptor alive while its action runs, even if the action
    // drops the window's last reference to it.
    QObject::connect(c, &QPushButton::clicked, c, [wb] {
        auto d = wb.lock();
        if (d && d->action) d->action();
    });
    b->control = c;
}

// Realises a small button. Style 1 is placed in cells; styles 2 and 3 take row and col as pixels;
// with another style nothing is created and control stays empty.
void DEFINESBUTTON(const Window& w, const SButton& b) {
    QWidget* parent = controlParent(w, b->page);
    QAbstractButton* c = nullptr;
    if (b->style == 1) {
        auto* pb = new QPushButton("...", parent);
        pb->setAutoDefault(false);
        pb->setFont(uiFont("MS Sans Serif", -8));
        QPoint pos = un::cellPos(un::sbuttonRow(b->row), un::sbuttonCol(b->col), un::kSButtonCell);
        pb->setGeometry(pos.x(), pos.y(), un::px(10), un::px(8));
        // its picture when it names one ("search16"); "..." otherwise
        if (!b->bitmap.empty() && hasNamedPicture(b->bitmap)) {
            pb->setText(QString());
            pb->setIcon(namedIcon(b->bitmap));
            pb->setIconSize({12, 12});
        }
        c = pb;
    } else if (b->style == 2 || b->style == 3) {
        auto* tb = new QToolButton(parent);
        int size = b->style == 2 ? 16 : 9;
        tb->setIcon(namedIcon(b->bitmap));
        // The icon is 4 pixels smaller than the button in each direction, which leaves a 2-pixel
        // margin around it.
        tb->setIconSize({un::px(size) - 4, un::px(size) - 4});
        tb->setAutoRaise(b->flag1);
        tb->setGeometry(static_cast<int>(b->col), static_cast<int>(b->row), un::px(size), un::px(size));
        // A negative colour means none was given. The text colour is applied only together with a
        // background colour.
        if (b->backColour >= 0) {
            QPalette p = tb->palette();
            p.setColor(QPalette::Button, winColor(b->backColour));
            if (b->textColour >= 0) p.setColor(QPalette::ButtonText, winColor(b->textColour));
            tb->setPalette(p);
        }
        c = tb;
    } else {
        return;
    }
    setMessage(c, b->message);
    markSmallButton(c);
    // Carries over a mark that ZTSEARCHBUTTON set before the widget existed; set later, that
    // function puts it on the widget itself.
    if (b->lSearch) c->setProperty("velqSearch", true);
    std::weak_ptr<ZtSButton> wb = b;
    QObject::connect(c, &QAbstractButton::clicked, c, [wb] {
        auto d = wb.lock();
        if (d && d->action) d->action();
    });
    b->control = c;
}

namespace {
QLabel* makeLabel(QWidget* parent, const Say& s, const QFont& font) {
    auto* c = new QLabel(parent);
    c->setFont(font);
    c->setText(QString::fromStdString(s->text.toString()));
    QPalette p = c->palette();
    p.setColor(QPalette::WindowText, winColor(s->colour));
    c->setPalette(p);
    c->setAttribute(Qt::WA_TranslucentBackground);
    return c;
}
}  // namespace

// Realises a label whose box is measured from its text, in the label's own font. Row and col are
// left unconverted in the descriptor here, unlike in DEFINETEXTSAY.
void DEFINETEXT(const Window& w, const Say& s) {
    QFont f = uiFont(s->fontName, s->size, s->bold, s->italic, s->underline);
    // The padded text replaces the number in the descriptor, so TEXT returns text from now on.
    if (s->text.isNumber()) s->text = Value(sayText(s->text));
    QWidget* parent = controlParent(w, s->page);
    QLabel* c = makeLabel(parent, s, f);
    QFontMetrics fm(f);
    int width = fm.horizontalAdvance(c->text()) + 4;
    QPoint pos = un::cellPos(un::textRow(s->row), (s->col - 2) * 0.685, un::kSayCell);
    // Takes the larger of the font's height and half the font size in units, so a tall font is not
    // cut.
    c->setGeometry(pos.x(), pos.y(), width, std::max(fm.height(), un::px(s->size / 2.0)));
    s->control = c;
}

void DEFINETEXTSAY(const Window& w, const Say& s) {
    // Without a font name the window's font is used, and the size, bold, italic and underline
    // settings then have no effect; the colour still applies.
    QFont f = s->fontName.empty() ? w->oFont : uiFont(s->fontName, -s->size, s->bold, s->italic, s->underline);
    if (s->text.isNumber()) s->text = Value(sayText(s->text));
    if (!s->lPixel) {
        s->row = un::textRow(s->row);
        s->col = un::textCol(s->col);
    }
    QWidget* parent = controlParent(w, s->page);
    QLabel* c = makeLabel(parent, s, f);
    QFontMetrics fm(f);
    // A given width is in units and is kept whatever the text; otherwise the text is measured and
    // 4 pixels are added.
    int width = s->width > 0 ? un::px(s->width) : fm.horizontalAdvance(c->text()) + 4;
    if (s->rightAlign) c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPoint pos = s->lPixel ? QPoint(static_cast<int>(s->col), static_cast<int>(s->row)) : un::cellPos(s->row, s->col, un::kSayCell);
    c->setGeometry(pos.x(), pos.y(), width, fm.height() + 4);
    s->control = c;
}

// Realises a combo box: adds the items, finds a width that fits the window, shrinks the font if
// the widest item still does not fit, and presets the selection.
void DEFINECOMBO(const Window& w, const Combo& cb) {
    QWidget* parent = controlParent(w, cb->page);
    auto* c = new QComboBox(parent);
    c->setFont(w->oFont);
    size_t longest = 0;
    for (const auto& i : cb->items) {
        c->addItem(QString::fromStdString(i));
        longest = std::max(longest, velq::utf8::length(i));
    }
    // Both are counts of characters: the width asked for, or the longest item's length when none
    // was.
    double chars = cb->width > 0 ? cb->width : static_cast<double>(longest);
    QPoint pos = un::cellPos(un::comboRow(cb->row), un::comboCol(cb->col), un::kComboCell);
    // The larger of two estimates. Without settings, 20 characters give 20 × 3.45 + 15 = 84 units,
    // compared with the width of twenty letters M plus 30 pixels.
    int width = std::max(un::px(chars * (oSistema ? oSistema->W_FONT_COMBO : 3.45) + 15),
                         QFontMetrics(w->oFont).horizontalAdvance(QString(static_cast<int>(chars), 'M')) + 30);
    // The drop-down list is sized for the longest item by itself, so it can be wider than the box.
    c->view()->setMinimumWidth(QFontMetrics(w->oFont).horizontalAdvance(QString(static_cast<int>(longest), 'M')) + 30);
    // Keeps 6 pixels free at the parent's right edge, so the parent must already have its final
    // width.
    if (parent) width = std::min(width, parent->width() - pos.x() - 6);
    // An item wider than the box the window leaves for it is shown in a smaller size of the same
    // font rather than cut at its end (the company list ends with the CNPJ).
    QString widest;
    // Among items of the same length the last one is measured.
    for (const auto& i : cb->items)
        if (velq::utf8::length(i) == longest) widest = QString::fromStdString(i);
    // Shrinks pixel by pixel and stops at 9. A font set in points reports a pixel size of -1, so
    // it is left as it is.
    QFont f = c->font();
    while (f.pixelSize() > 9 && QFontMetrics(f).horizontalAdvance(widest) + 34 > width) f.setPixelSize(f.pixelSize() - 1);
    c->setFont(f);
    c->setGeometry(pos.x(), pos.y(), width, un::px(11));
    c->setMaxVisibleItems(std::min(static_cast<int>(cb->items.size()) + 1, 15));
    // The preset counts from 1. One outside the list is ignored, and Qt then shows the first item,
    // if there is one.
    if (cb->selected >= 1 && cb->selected <= c->count()) c->setCurrentIndex(cb->selected - 1);
    QPalette p = c->palette();
    p.setColor(QPalette::Base, winColor(setting(&TSistema::CLR_BLACK_GET, 0xFFFFFF)));
    p.setColor(QPalette::Button, winColor(setting(&TSistema::CLR_BLACK_GET, 0xFFFFFF)));
    c->setPalette(p);
    setMessage(c, cb->message);
    std::weak_ptr<ZtCombo> wc = cb;
    std::weak_ptr<ZtWindow> ww = w;
    // Qt emits activated only for a choice by the user, so SETCOMBO and other calls from code do
    // not run bChange. What bChange returns is not used.
    QObject::connect(c, QOverload<int>::of(&QComboBox::activated), c, [wc, ww](int) {
        auto d = wc.lock();
        auto win = ww.lock();
        userChanged(win);
        if (win && win->lEvents) ENABLEALLWINBUTTONS(win);
        if (d && d->bChange) d->bChange();
    });
    cb->control = c;
}

void DEFINECHECK(const Window& w, const Check& ck) {
    QWidget* parent = controlParent(w, ck->page);
    auto* c = new QCheckBox(QString::fromStdString(ck->caption), parent);
    c->setFont(uiFont("MS Sans Serif", -8));
    c->setChecked(ck->value);
    // The variant has its own grid: row 3 stands at 27.6 units and column 5 at 18.
    double r = ck->variant ? ck->row * 9.2 : un::checkRowUnits(ck->row);
    double col = ck->variant ? ck->col * 3.6 : un::checkColUnits(ck->col);
    QFontMetrics fm(c->font());
    c->setGeometry(un::px(col), un::px(r), fm.horizontalAdvance(c->text()) + 28, un::px(10));
    setMessage(c, ck->message);
    std::weak_ptr<ZtCheck> wc = ck;
    std::weak_ptr<ZtWindow> ww = w;
    // Qt emits clicked for the user's action and not for setChecked, so CHECKREFRESH does not run
    // bChange.
    QObject::connect(c, &QCheckBox::clicked, c, [wc, ww](bool on) {
        auto d = wc.lock();
        auto win = ww.lock();
        if (!d) return;
        // Stored before bChange runs, so the callback already finds the new state in the
        // descriptor.
        d->value = on;
        if (win) {
            d->index = win->nLastKey;
            // The window's buttons are enabled whether or not it is in events mode, whereas the
            // combo's handler asks for that mode first.
            ENABLEALLWINBUTTONS(win);
        }
        if (d->bChange) d->bChange();
    });
    ck->control = c;
}

}  // namespace velq::ui

// ---- entry-field accessors -------------------------------------------------------------------------

// The value as typed: an apostrophe or an accent is part of a name ("D'OESTE"); the caller that
// builds SQL escapes it once, with ZTSTRTOSQL or through the record handle.
Value GETTEXT(const Get& g) { return g->value; }

// Accepts a null handle and returns an empty string for it; GETTEXT needs a real one.
std::string GETSTRING(const Get& g) { return g ? velq::textOf(g->value) : std::string(); }

Value GETTEXT(const Get& g, const Value& value) {
    // Only the descriptor changes; call GETREFRESH afterwards to refresh the widget.
    g->value = value;
    return GETTEXT(g);
}

void GETREFRESH(const Get& g) {
    if (g->control) g->control->Refresh();
}
void SGETFOCUS(const Get& g) { XSETFOCUS(g->control); }
void ZTPHONEGET(const Get& g) { g->lPhone = true; }

// Walks from the field up to its window. QTabWidget keeps its pages in an inner stacked widget, so
// the folder is the grandparent of a page, not its parent. Going on to the top brings forward the
// right page in nested folders too. The focus comes last, because a field on a hidden page cannot
// take it.
void SGETFOCUSSHOWN(const Get& g) {
    if (!g || !g->control) return;
    // the page of the folder that holds the field comes to the front first
    for (QWidget* p = g->control; p && !p->isWindow(); p = p->parentWidget())
        if (auto* tab = qobject_cast<QTabWidget*>(p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr)) {
            const int page = tab->indexOf(p);
            if (page >= 0 && tab->currentIndex() != page) tab->setCurrentIndex(page);
        }
    XSETFOCUS(g->control);
}

void SGETNEXT(const Get& g) {
    if (!g || !g->control) return;
    // The field may be destroyed before the deferred step runs; the pointer then reads as null and
    // the step does nothing.
    QPointer<QWidget> c(g->control.data());
    // once the key that made the pick has been handled, and only while the keyboard is still there
    velq::ui::deferStep(c, [c] {
        if (!c || !c->hasFocus()) return;
        if (auto* dlg = qobject_cast<ZtDialog*>(c->window())) dlg->moveFocus(true, true);
    }, 10);
}
void GETACTION(const Get& g, std::function<bool()> valid) { g->bValid = std::move(valid); }
void GETONCHANGE(const Get& g, std::function<bool()> change) { g->bChange = std::move(change); }
void SPINNERACTION(const Get& g, std::function<bool()> action) { g->bSpinner = std::move(action); }
void ZTNOCHECKAGEDATE(const Get& g) { g->lNoCheckAge = true; }

// Turns a field into a spinner. It has to run before the field is realised, since DEFINEGET reads
// lSpinner, nStep and the bounds only then.
void ZTSPINNERGET(const Get& g, std::optional<double> minimum, std::optional<double> maximum, std::optional<double> step) {
    // The warning does not stop the call: the field still becomes a spinner, with 0 for a missing
    // bound.
    if (!minimum || !maximum || !step) AVISO("Parâmetros incorretos ao chamar a função ZTSpinnetGet.");
    if (step && *step != 1) g->nStep = *step;
    g->lSpinner = true;
    double lo = minimum.value_or(0), hi = maximum.value_or(0);
    // The limits are captured by value, so they stay as given here until the function is called
    // again.
    g->bMin = [lo] { return lo; };
    g->bMax = [hi] { return hi; };
}

int GETKEY(const Get& g) {
    // A field on a folder page answers with the key it recorded itself; one placed directly in the
    // window answers with the window's last key.
    if (g->page > 0 && g->control) return g->control->nLastKey;
    auto w = g->oWnd.lock();
    return w ? w->nLastKey : 0;
}

// Checks a required field, but only when it was left with Return or Down. After another key an
// empty field passes, so the user can still go back or leave.
bool EMPTYGET(const Get& g, const std::string& message) {
    int key = GETKEY(g);
    if ((key == velq::ui::vk::Return || key == velq::ui::vk::Down) && GETTEXT(g).isEmpty()) {
        AVISO(message);
        // Focus returns to the field only after the message, so that the user can type the missing
        // value at once.
        SGETFOCUS(g);
        return false;
    }
    return true;
}

void DISABLEGET(const Get& g) {
    if (g->control) g->control->setEnabled(false);
}
void ENABLEGET(const Get& g) {
    if (g->control) g->control->setEnabled(true);
}
void ZTHIDEGET(const Get& g) {
    if (g->control) g->control->hide();
}
void ZTSHOWGET(const Get& g) {
    if (g->control) g->control->show();
}
void DISABLEALLGETS(const Window& w) {
    for (const auto& g : w->aGets) DISABLEGET(g);
}
void ENABLEALLGETS(const Window& w) {
    for (const auto& g : w->aGets) ENABLEGET(g);
}
bool GETSETPOS(const Get& g, int position) {
    // Position 0 means no move; the result is true in either case.
    if (position != 0 && g->control) g->control->SetPos(position);
    return true;
}
bool ZTGETCHANGEPICTURE(const Get& g, const std::string& picture, std::optional<bool> lPassword) {
    // Stored as given. DEFINEGET takes the Z and S prefixes off, and that step is not repeated
    // here for a field that already exists.
    g->picture = picture;
    if (g->control) {
        g->control->ChangePicture(picture, lPassword);
        g->control->Refresh();
        XSETFOCUS(g->control);
    }
    return true;
}

namespace {
// The rounded frame drawn around the entry fields of a window.
class RoundedFrame : public QWidget {
public:
    // Mouse events pass through the frame to whatever lies beneath it.
    RoundedFrame(QWidget* parent, QColor c) : QWidget(parent), colour_(c) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour_, 2));
        // The pen is 2 pixels wide and centred on its path, so the path is drawn 1 pixel inside
        // the widget; otherwise half the line would be cut.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 5);
    }

private:
    QColor colour_;
};
}  // namespace

// Draws a frame around each field the dialog has at this moment, those on folder pages included.
// The frames are separate widgets and do not follow a field that is moved, resized or hidden
// later, so call this once the fields are in place.
bool SETGETROUNDED(const Window& w) {
    if (!w->oDialog) return true;
    QColor colour = winColor(setting(&TSistema::CLR_BLACK_GET, 0xFFFFFF));
    for (auto* g : w->oDialog->findChildren<ZT_TGet*>()) {
        auto* f = new RoundedFrame(g->parentWidget(), colour);
        // A field of 100 by 19 pixels gets a frame of 106 by 21.
        f->setGeometry(g->geometry().adjusted(-3, -1, 3, 1));
        // A child added to a parent that is already visible stays hidden until it is shown.
        f->show();
        // Goes below its siblings, so the frame does not paint over the field.
        f->lower();
    }
    return true;
}

// ---- buttons and labels ----------------------------------------------------------------------------

void ZTLARGBUTTON(const Button& b, double width) { b->width = width; }
// Sets the caption when one is given and returns the one in force, read from the widget if it
// exists. A null button gives an empty string.
std::string CAPTIONBUTTON(const Button& b, const std::optional<std::string>& caption) {
    if (!b) return "";
    if (caption) {
        b->caption = *caption;
        if (b->control) {
            b->control->setText(QString::fromStdString(*caption));
            b->control->update();
        }
    }
    return b->control ? b->control->text().toStdString() : b->caption;
}
void DISABLEBUTTON(const Button& b) {
    if (b && b->control) b->control->setEnabled(false);
}
void ENABLEBUTTON(const Button& b) {
    if (b && b->control) b->control->setEnabled(true);
}
void ZTBUTTONFOCUS(const Button& b) {
    if (b && b->control) XSETFOCUS(b->control);
}
void ZTHIDEBUTTON(const Button& b) {
    if (b && b->control) b->control->hide();
}
void ZTSHOWBUTTON(const Button& b) {
    if (b && b->control) b->control->show();
}
void DISABLEALLBUTTONS(const std::vector<Button>& buttons) {
    for (const auto& b : buttons) DISABLEBUTTON(b);
}
void ENABLEALLBUTTONS(const std::vector<Button>& buttons) {
    for (const auto& b : buttons) ENABLEBUTTON(b);
}
// Records the buttons' state for RESTOREBUTTONS. A null or unrealised button gets false and not a
// gap, so the positions in both lists keep matching.
std::vector<bool> BUTTONSENABLED(const std::vector<Button>& buttons) {
    std::vector<bool> enabled;
    for (const auto& b : buttons) enabled.push_back(b && b->control && b->control->isEnabled());
    return enabled;
}
// Expects the same buttons in the same order as in BUTTONSENABLED; entries beyond the shorter list
// are left alone.
void RESTOREBUTTONS(const std::vector<Button>& buttons, const std::vector<bool>& enabled) {
    for (size_t i = 0; i < buttons.size() && i < enabled.size(); ++i) {
        if (enabled[i]) ENABLEBUTTON(buttons[i]);
        else DISABLEBUTTON(buttons[i]);
    }
}
void ZTSEARCHBUTTON(const SButton& b) {
    if (!b) return;
    // The flag serves a button not realised yet, and the property one that already is.
    b->lSearch = true;
    if (b->control) b->control->setProperty("velqSearch", true);
}
void DISABLESBUTTON(const SButton& b) {
    if (b && b->control) b->control->setEnabled(false);
}
void ENABLESBUTTON(const SButton& b) {
    if (b && b->control) b->control->setEnabled(true);
}

Value TEXT(const Say& s) { return s->text; }
// Changes the text, and the look only when font name, size, colour and bold are all given; with
// one missing, the italic and underline arguments are ignored as well. The new text reaches the
// label on screen through TEXTREFRESH.
Value TEXT(const Say& s, const Value& text, std::optional<std::string> fontName, std::optional<int> size,
           std::optional<long> colour, std::optional<bool> bold, bool italic, bool underline) {
    s->text = text;
    if (fontName && size && colour && bold) {
        s->fontName = *fontName;
        s->size = *size;
        s->colour = *colour;
        s->bold = *bold;
        s->italic = italic;
        s->underline = underline;
        if (s->control) {
            s->control->setFont(uiFont(*fontName, *size, *bold, italic, underline));
            QPalette p = s->control->palette();
            p.setColor(QPalette::WindowText, winColor(*colour));
            s->control->setPalette(p);
        }
    }
    return s->text;
}
void TEXTREFRESH(const Say& s) {
    if (!s || !s->control) return;
    QString t = QString::fromStdString(s->text.toString());
    s->control->setText(t);
    // The label grows to fit a longer text but does not shrink for a shorter one. A label with a
    // fixed width or aligned to the right keeps its size, so its right edge stays in place.
    if (s->width <= 0 && !s->rightAlign) s->control->resize(std::max(s->control->width(), QFontMetrics(s->control->font()).horizontalAdvance(t) + 4), s->control->height());
}
void ZTHIDETEXT(const Say& s) {
    if (s && s->control) s->control->hide();
}
void ZTSHOWTEXT(const Say& s) {
    if (s && s->control) s->control->show();
}
void ZTHIDESAY(const Say& s) { ZTHIDETEXT(s); }
void ZTSHOWSAY(const Say& s) { ZTSHOWTEXT(s); }

// ---- combo boxes and check boxes -------------------------------------------------------------------

Combo WCOMBOWINDOW(const Window& w, double row, double col, const std::vector<std::string>& items,
                   const std::string& message, int page, double width, int helpId) {
    auto c = std::make_shared<ZtCombo>();
    c->oWnd = w;
    place(*c, row, col, message, page);
    c->items = items;
    c->width = width;
    c->helpId = helpId;
    enlist(w, w->aCombos, CT_COMBO, c);
    return c;
}
// The widget has the last word once it exists, and no selection gives an empty string. Before that
// the preset position is checked against the list, since it may lie outside it.
std::string GETTEXTCOMBO(const Combo& c) {
    if (c->control) return c->control->currentIndex() < 0 ? "" : c->control->currentText().toStdString();
    return c->selected >= 1 && c->selected <= static_cast<int>(c->items.size()) ? c->items[c->selected - 1] : "";
}
int GETINDEXCOMBO(const Combo& c) {
    // With nothing selected the answer is 1 and not 0, so this cannot tell an empty combo from its
    // first item; GETTEXTCOMBO gives an empty text there.
    if (c->control) return c->control->currentIndex() < 0 ? 1 : c->control->currentIndex() + 1;
    return c->selected;
}
// Presets the descriptor for DEFINECOMBO; a combo already on screen is moved with SETCOMBO.
void COMBOSET(const Combo& c, int n) { c->selected = std::max(1, n); }

// The first of two steps: the check box is listed in the window here, and WADDCHECK supplies its
// position and caption, which must happen before it is realised.
Check CHECKNEW(const Window& w, int page, int helpId, bool variant) {
    auto c = std::make_shared<ZtCheck>();
    c->page = page;
    c->helpId = helpId;
    c->variant = variant;
    c->oWnd = w;
    c->index = enlist(w, w->aChecks, CT_CHECK, c);
    return c;
}
void WADDCHECK(const Check& c, double row, double col, const std::string& caption, const std::string& message) {
    c->row = row;
    c->col = col;
    c->caption = caption;
    c->message = message;
}
// Leaves the widget alone. As LCHECKGET reads the widget first, the new value shows there only
// after CHECKREFRESH.
void CHECKSET(const Check& c, bool value) { c->value = value; }
bool LCHECKGET(const Check& c) { return c->control ? c->control->isChecked() : c->value; }
void COMBOFOCUS(const Combo& c) {
    if (c && c->control) XSETFOCUS(c->control);
}
void ZTCHECKFOCUS(const Check& c) {
    if (c && c->control) XSETFOCUS(c->control);
}
