// The single-line entry field.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "data/sistema.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/utf8.h"
#include "ui/filedialog.h"
#include "ui/style.h"
#include "ui/units.h"
#include "ui/widgets.h"

namespace velq::ui {

namespace {
// Largest distance from today, in days and in either direction, that a typed date may have.
constexpr long kDateRangeDays = 5475;
}

// The getter is called at once for the first value, so it must not be empty. It is also moved into
// bGetter, and members are initialised in the order the class declares them, so oGet has to stay
// declared before bGetter. A calendar rules out the spinner when both are asked for.
ZT_TGet::ZT_TGet(QWidget* parent, std::function<Value()> getter, std::function<void(const Value&)> setter,
                 const std::string& picture, std::function<bool()> valid, long clrFore, long clrBack, const QFont& font,
                 bool password, bool spinner, std::function<double()> min, std::function<double()> max,
                 std::function<void()> up, std::function<void()> down, bool calendar)
    : QLineEdit(parent), oGet(getter(), picture), bGetter(std::move(getter)), bSetter(std::move(setter)),
      bValid(std::move(valid)), bMin(std::move(min)), bMax(std::move(max)), bUp(std::move(up)), bDown(std::move(down)),
      cPicture(picture), lPassword(password), lSpinner(spinner && !calendar), lCalendar(calendar) {
    setProperty("velqClass", "EDIT");
    setFont(font);
    nClrFore = clrFore;
    nClrBack = clrBack;
    nClrPaneDis = oSistema ? oSistema->CLR_BACK_GET_DISABLE : 0xD8D8D8;
    if (lPassword) setEchoMode(QLineEdit::Password);
    // Qt's own menu would edit the text of the QLineEdit directly and leave oGet, which holds the
    // real content, behind.
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextMargins(1, 0, 1, 0);
    if (lCalendar) {
        oBtn = new QToolButton(this);
        oBtn->setIcon(namedIcon("calendar"));
        // The button must not take the focus, or a click on it would count as leaving the field
        // and start its check.
        oBtn->setFocusPolicy(Qt::NoFocus);
        oBtn->setCursor(Qt::PointingHandCursor);
        oBtn->setAutoRaise(true);
        bAction = [this] {
            ShowCalendario();
            if (bValid) bValid();
        };
        connect(oBtn, &QToolButton::clicked, this, [this] {
            // Looked up at each click, so replacing bAction later changes what the button does.
            if (bAction) bAction();
            setFocus();
        });
    }
    if (lSpinner) {
        spin_ = new QWidget(this);
        auto* lay = new QVBoxLayout(spin_);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        for (int dir : {+1, -1}) {
            auto* b = new QToolButton(spin_);
            b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setFocusPolicy(Qt::NoFocus);
            // Holding the button down repeats the step.
            b->setAutoRepeat(true);
            lay->addWidget(b);
            connect(b, &QToolButton::clicked, this, [this, dir] {
                // The focus comes first, so that Spinner finds focused_ set and puts the buffer
                // back into editing.
                setFocus();
                Spinner(dir);
            });
        }
    }
    // The edit line is still empty here; this puts the first value into it.
    DispText();
    applyColours();
}

void ZT_TGet::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    // The button is a square 4 pixels lower than the field: at a height of 24 it is 20 wide and
    // starts 22 pixels from the right edge.
    int side = height() - 4;
    int right = 2;
    if (oBtn) {
        oBtn->setGeometry(width() - side - right, 2, side, side);
        right += side;
    }
    if (spin_) spin_->setGeometry(width() - 14 - right, 1, 14, height() - 2);
    // Reserves the width of the button or the spinner on the right, so the text does not run under
    // it.
    setTextMargins(1, 0, (oBtn ? side : 0) + (spin_ ? 14 : 0) + 1, 0);
}

void ZT_TGet::applyColours() {
    QPalette p = palette();
    QColor back = winColor(nClrBack), fore = winColor(nClrFore);
    if (focused_ && lClrFocus) {
        back = winColor(nClrFocus);
        fore = winColor(nClrTextFocus);
    }
    // Active and inactive colours are the same, so a field that keeps its focus state while
    // another window is in front does not change its look.
    p.setColor(QPalette::Active, QPalette::Base, back);
    p.setColor(QPalette::Inactive, QPalette::Base, back);
    p.setColor(QPalette::Active, QPalette::Text, fore);
    p.setColor(QPalette::Inactive, QPalette::Text, fore);
    // a disabled field keeps its text colour on the disabled background of the settings
    p.setColor(QPalette::Disabled, QPalette::Base, winColor(nClrPaneDis));
    p.setColor(QPalette::Disabled, QPalette::Text, winColor(nClrFore));
    setPalette(p);
}

void ZT_TGet::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) applyColours();
}

// Copies the buffer to the screen: text and caret come from oGet, never the other way round.
// Methods that change oGet call this afterwards, and since placing the caret drops a selection, a
// selection has to be made after it.
void ZT_TGet::DispText() {
    QString shown;
    if (lPassword) {
        // The edit line gets one "#" for each character of the trimmed password and so does not
        // hold the password itself.
        shown = QString(static_cast<int>(velq::utf8::length(velq::utf8::trim(oGet.text()))), '#');
    } else {
        shown = QString::fromStdString(oGet.text());
    }
    // Setting the same text again would needlessly reset the edit line's caret and selection.
    if (text() != shown) setText(shown);
    if (focused_) {
        int p = static_cast<int>(oGet.pos());
        // The buffer can be longer than what is shown: with a three-character password and the
        // buffer at 7, the caret goes to 3.
        setCursorPosition(std::min(p, static_cast<int>(shown.size())));
    } else {
        // Without the focus a long text shows its beginning.
        setCursorPosition(0);
    }
}

// Picks the phone template from the digits of the stored value, not of the buffer, so typed text
// must be assigned first. Exactly 10 digits give the short template at rest; other counts, and a
// field being edited, get the long one, which leaves room for an eleventh digit.
void ZT_TGet::FitPhonePicture(bool editing) {
    if (!lPhone) return;
    std::string digits;
    for (char ch : bGetter().toString())
        if (ch >= '0' && ch <= '9') digits += ch;
    // the picture's functions ("@KR") stay; only the template changes
    std::string functions;
    if (!cPicture.empty() && cPicture[0] == '@') {
        const size_t blank = cPicture.find(' ');
        // "@KR (99)9999-9999" gives "@KR ", and a picture of "@KR" alone gets the blank added, so
        // the template can follow directly.
        functions = blank == std::string::npos ? cPicture + " " : cPicture.substr(0, blank + 1);
    }
    const std::string wanted = functions + (!editing && digits.size() == 10 ? "(99)9999-9999" : "(99)99999-9999");
    // ChangePicture builds a new buffer and calls the setter, so it is left out when nothing
    // changes.
    if (wanted != cPicture) ChangePicture(wanted, std::nullopt);
}

// Shows the stored value again. Text typed but not yet assigned is lost, and the phone template is
// left alone while the field has the focus.
void ZT_TGet::Refresh() {
    if (!focused_) FitPhonePicture(false);
    oGet.reset(bGetter());
    if (focused_) oGet.setEditing(true);
    DispText();
}

void ZT_TGet::Assign() { bSetter(oGet.value()); }

void ZT_TGet::SetPos(int position) {
    // Positions count from 1 here and from 0 in the buffer: 1 becomes 0, and so do zero and
    // negative numbers.
    oGet.setPos(static_cast<size_t>(std::max(position, 1) - 1));
    DispText();
}

// The new buffer starts from the stored value, so call Assign first if typed text must survive. An
// empty password argument leaves the echo mode as it is.
void ZT_TGet::ChangePicture(const std::string& picture, std::optional<bool> password) {
    cPicture = picture;
    Value v = bGetter();
    oGet = EditBuffer(v, picture);
    if (password) {
        lPassword = *password;
        setEchoMode(lPassword ? QLineEdit::Password : QLineEdit::Normal);
    }
    bSetter(v);
    DispText();
}

void ZT_TGet::GotFocus() {
    // one field of the window shows the focus: a field the keyboard left for another window (the
    // wait panel of a search) and did not come back to is left now
    if (!lCellEditor)
        for (ZT_TGet* other : window()->findChildren<ZT_TGet*>())
            if (other != this && other->focused_ && !other->lCellEditor) other->LostFocus();
    // Comes before setEditing, because a change of template replaces oGet and would lose the
    // editing state.
    FitPhonePicture(true);
    focused_ = true;
    // Each visit to the field starts unchecked, so bValid runs again on leaving.
    lValidOK = false;
    // A cell editor keeps what its buffer already holds, instead of starting from the stored
    // value.
    if (!lCellEditor) oGet.reset(bGetter());
    oGet.setEditing(true);
    applyColours();
    DispText();
    if (oBtn) setCancel(oBtn, true);
}

void ZT_TGet::LostFocus() {
    focused_ = false;
    oGet.setEditing(false);
    // An untouched field does not call the setter. The assignment has to come before the next two
    // steps, which both read the stored value back.
    if (oGet.changed() || !(oGet.value() == oGet.original())) Assign();
    FitPhonePicture(false);
    // The setter may have stored something other than what was typed; the field then shows what
    // the getter returns.
    oGet.reset(bGetter());
    applyColours();
    DispText();
    if (oBtn) setCancel(oBtn, false);
}

void ZT_TGet::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // A field that never left its focus state, after a message box or a refused click, is just
    // redrawn: GotFocus would reset the buffer and lose the typed text. DispText also removes a
    // selection QLineEdit may have made on entry.
    if (focused_ || e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) {
        if (!focused_) GotFocus();
        DispText();
        return;
    }
    GotFocus();
}

void ZT_TGet::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // another window coming up (a message box, the calendar) does not leave the field
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    // Keyboard exits are checked in leave before the focus moves, so the check here is for the
    // mouse alone.
    if (focused_ && !lCellEditor && e->reason() == Qt::MouseFocusReason) {
        // a click on another control leaves the field: it may refuse, unless the control cancels
        QWidget* next = QApplication::focusWidget();
        bool cancel = false;
        // A mark on a container counts for the controls inside it; the walk ends at the window.
        for (QWidget* p = next; p && !p->isWindow(); p = p->parentWidget()) cancel = cancel || isCancel(p);
        if (!cancel && next && next->window() == window()) {
            if (Window w = windowOf(this)) w->nLastKey = 0;
            if (!lValid()) {
                if (auto* dlg = qobject_cast<ZtDialog*>(window())) dlg->refuseClick(next);
                setFocus(Qt::OtherFocusReason);
                // Returns without LostFocus, so focused_ stays true and the refused text is still
                // there when the focus comes back.
                return;
            }
        }
    }
    if (focused_) LostFocus();
}

// The result is the reverse of the name: true means the date is acceptable, at most 5475 days
// before or after today. An empty date and a value that is no date also give true.
bool ZT_TGet::IsOutRangeDate() const {
    Value v = oGet.value();
    if (!v.isDate() || v.date().empty()) return true;
    long days = v.date() - velq::Date::today();
    return days >= -kDateRangeDays && days <= kDateRangeDays;
}

// The full check before the field is left: it fills zeros, checks dates, stores the value and then
// asks bValid. False means the focus must stay.
bool ZT_TGet::lValid() {
    // A message or bValid can run events that lead back here; the inner call answers false instead
    // of starting a second check.
    if (inValid_) return false;
    inValid_ = true;
    // Clears the flag on every way out, including an exception from one of the callbacks.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{inValid_};
    if (lLeftZeros) {
        int nines = oGet.placeholderNines();
        if (nines > 0) {
            std::string digits = velq::utf8::trim(oGet.value().toString());
            double n = 0;
            try {
                size_t used = 0;
                // Text that does not start with a number makes stod throw and counts as 0, as an
                // empty field does; "12ab" counts as 12.
                n = digits.empty() ? 0 : std::stod(digits, &used);
                if (used == 0) n = 0;
            } catch (...) {
                n = 0;
            }
            std::string s = velq::numberFixed(std::fabs(std::trunc(n)), 0);
            // With six nines in the picture, "42" becomes "000042".
            if (static_cast<int>(s.size()) < nines) s = std::string(nines - s.size(), '0') + s;
            // A numeric field keeps its sign and takes the whole number without the zeros. A text
            // field takes the zero-filled digits without a sign, padded with blanks to its former
            // length if that is longer.
            Value v = oGet.type() == 'N' ? Value(std::trunc(n)) : Value(velq::utf8::padRight(s, std::max<size_t>(velq::utf8::length(oGet.value().text()), s.size())));
            bSetter(v);
            oGet.reset(v);
            if (focused_) oGet.setEditing(true);
            DispText();
        }
    }
    if (oGet.type() == 'D') {
        Value v = oGet.value();
        // Refuses a date too far from today but leaves it in the field to be corrected.
        // lNoCheckAge switches this test off, and an empty date passes.
        if (!lNoCheckAge && !v.date().empty() && !IsOutRangeDate()) {
            AVISO(" Data informada fora de limite !");
            return false;
        }
        if (oGet.badDate()) {
            // An impossible date is replaced by the stored value, unlike one that is out of range.
            oGet.reset(bGetter());
            oGet.setEditing(true);
            DispText();
            QApplication::beep();
            AVISO(" Data inválida !");
            return false;
        }
    }
    // Stored before bValid runs, so a check that reads the variable sees the new value.
    Assign();
    bool ok = true;
    // A check that has already passed, for example through F3, is not repeated until changed or
    // GotFocus clears the flag.
    if (bValid && !lValidOK) {
        ok = bValid();
        if (bChange) bChange();
        Window w = windowOf(this);
        if (!ok) {
            lValidOK = false;
            if (w) w->nLastKey = 0;
        } else {
            lValidOK = true;
        }
    }
    return ok;
}

void ZT_TGet::changed() {
    lValidOK = false;   // a text changed after its check (F3, or a check that kept the focus here) is checked again
    // a cell's editor is the grid's: the grid counts the edit once the cell takes it
    if (!lCellEditor && (oGet.changed() || !(oGet.value() == oGet.original()))) userChanged(windowOf(this));
    // Runs for cell editors too, and before the typed text has been assigned, so the variable may
    // still hold the old value.
    if (bChange) bChange();
}

// Moves on by keyboard once lValid agrees. With entriesOnly a ZtDialog chooses the next field;
// otherwise Qt's tab order does.
void ZT_TGet::leave(bool forward, bool entriesOnly) {
    if (!lValid()) return;
    QWidget* before = QApplication::focusWidget();
    if (auto* dlg = qobject_cast<ZtDialog*>(window()); dlg && entriesOnly) dlg->moveFocus(forward, true);
    else focusNextPrevChild(forward);
    if (QApplication::focusWidget() == before && before == this) {
        // the only control of its parent: the field is left in place, already validated
    }
}

bool ZT_TGet::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget would move the focus on Tab by itself, and the check in leave would be skipped.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Paste) || k->matches(QKeySequence::Cut)) {
            // Accepting the override makes Qt deliver the keys to this field as key presses,
            // instead of starting a window shortcut with the same keys.
            e->accept();
            return true;
        }
    }
    return QLineEdit::event(e);
}

// Deletes the selected part from the buffer and returns false if there was nothing to delete, so
// the caller can delete a single character instead. Password fields are left out because the "#"
// signs do not match buffer positions.
bool ZT_TGet::removeSelection() {
    if (!hasSelectedText() || lPassword) return false;
    const int from = selectionStart(), count = static_cast<int>(selectedText().size());
    deselect();
    if (from == 0 && count >= static_cast<int>(oGet.length())) {
        oGet.clear();
        return true;
    }
    int places = 0;
    // Fixed characters of the picture are not counted: selecting "3.4" in "123.456" makes two
    // deletions, not three.
    for (int p = from; p < from + count; ++p) places += oGet.isPlace(static_cast<size_t>(p)) ? 1 : 0;
    oGet.setPos(static_cast<size_t>(from));
    const size_t at = oGet.pos();
    for (int i = 0; i < places; ++i) {
        // Deletes at the same spot each time, because the rest moves up into it. The position is
        // the one read back from the buffer, which may differ from the start of the selection.
        oGet.setPos(at);
        oGet.deleteChar();
    }
    oGet.setPos(at);
    return true;
}

// Steps the value by one in the given direction and stores it at once. bUp and bDown, where set,
// replace the built-in step, and then the limits are not looked at here.
void ZT_TGet::Spinner(int direction) {
    Window w = windowOf(this);
    if (direction > 0 && bUp) bUp();
    else if (direction < 0 && bDown) bDown();
    else {
        Value v = oGet.value();
        Value next = v;
        if (v.isNumber()) {
            double step = 1;
            std::string t = oGet.text();
            size_t point = t.find(Picture::parse(cPicture).european ? ',' : '.');
            // The caret chooses the size of the step. In "1.234,56" the comma is at 5: a caret
            // before it steps by 1, at 5 or 6 by 0.1, and at 7 by 0.01.
            if (point != std::string::npos && oGet.pos() >= point) step = std::pow(10.0, -std::max<long>(1, static_cast<long>(oGet.pos()) - static_cast<long>(point)));
            double n = v.number() + direction * step;
            // A step past a limit is refused as a whole, not cut down to the limit.
            if ((bMax && n > bMax()) || (bMin && n < bMin())) {
                QApplication::beep();
                return;
            }
            next = Value(n);
        } else if (v.isDate() && !v.date().empty()) {
            velq::Date d = v.date();
            size_t p = oGet.pos();
            // The caret chooses the part: positions 0 and 1 step the day, 2 to 4 the month, and
            // later ones the year.
            if (p < 2) d = d.addDays(direction);
            else {
                int months = p < 5 ? direction : 12 * direction;
                int y = d.year(), m = d.month() + months;
                while (m > 12) { m -= 12; ++y; }
                while (m < 1) { m += 12; --y; }
                // The day is cut to the length of the new month: 31 January plus a month gives the
                // last day of February, and 29 February plus a year gives the 28th.
                d = velq::Date(y, m, std::min(d.day(), velq::Date::daysInMonth(y, m)));
            }
            next = Value(d);
        } else {
            // Text and empty dates have no step; nothing is stored or reported.
            return;
        }
        bSetter(next);
    }
    size_t pos = oGet.pos();
    oGet.reset(bGetter());
    oGet.setEditing(focused_);
    // The caret returns to where it was, so the next step changes the same part.
    oGet.setPos(pos);
    if (bBlockSpinner) bBlockSpinner();
    userChanged(w);   // the step is the user's, though the buffer took it as a new value
    changed();
    DispText();
}

void ZT_TGet::Copy() {
    QClipboard* cb = QApplication::clipboard();
    if (!cb) {
        AVISO("The clipboard is not available now!");
        return;
    }
    // Copies the whole field, whatever is selected. A password field puts an empty text on the
    // clipboard.
    cb->setText(lPassword ? QString() : QString::fromStdString(oGet.text()));
}

void ZT_TGet::Cut() {
    if (lReadOnly) {
        AVISO("Campo somente leitura, não é possível colar !");
        return;
    }
    Copy();
    // Empties the whole field, matching what Copy has just taken.
    oGet.clear();
    Assign();
    changed();
    DispText();
}

void ZT_TGet::Paste() {
    if (lReadOnly) return;
    QClipboard* cb = QApplication::clipboard();
    if (!cb) {
        AVISO("The clipboard is not available!");
        return;
    }
    EditBuffer::PasteRefusal why = EditBuffer::PasteRefusal::None;
    const std::string pasted = cb->text().toStdString();
    if (!oGet.paste(pasted, &why)) {
        // the value stays; an amount refused says why
        QApplication::beep();
        // The message quotes at most 40 characters, so a long paste does not fill the screen.
        const std::string shown = velq::utf8::left(velq::utf8::trim(pasted, velq::utf8::kBlanksAndBreaks), 40);
        if (why == EditBuffer::PasteRefusal::NotANumber)
            velq::notifier().message("O valor colado não é um número: \"" + shown + "\".\r\n"
                                     "Os milhares vão separados por ponto e os centavos por vírgula: 1.234,56.",
                                     "Atenção");
        else if (why == EditBuffer::PasteRefusal::TooWide)
            velq::notifier().message("O valor colado não cabe no campo: \"" + shown + "\".", "Atenção");
        return;
    }
    Assign();
    changed();
    DispText();
}

void ZT_TGet::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    // The click moves the buffer's caret; DispText then shows the place the buffer settled on.
    if (e->button() == Qt::LeftButton && !lPassword) oGet.setPos(static_cast<size_t>(std::max(0, cursorPosition())));
    DispText();
}

void ZT_TGet::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    // A selection made by dragging is kept, as DispText would drop it.
    if (!hasSelectedText()) DispText();
}

void ZT_TGet::keyPressEvent(QKeyEvent* e) {
    Window w = windowOf(this);
    int code = keyCode(e);
    nLastKey = code;
    bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier;
    if (lCellEditor) {
        switch (e->key()) {
            case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Tab: case Qt::Key_Backtab:
            case Qt::Key_Up: case Qt::Key_Down:
                // Left to the parent, because these keys leave the cell instead of the field.
                e->ignore();
                return;
            default: break;
        }
    }
    if (e->matches(QKeySequence::SelectAll)) {
        // the whole text, the caret after it: the next key types over it or deletes it
        oGet.end();
        DispText();
        if (!lPassword) selectAll();
        return;
    }
    if (shift && !ctrl && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        // from the caret (or the start of a selection already made) to the start or the end
        int anchor = static_cast<int>(oGet.pos());
        // An existing selection is extended: with 2 to 6 selected, Shift+Home selects 0 to 6 and
        // Shift+End goes on from 2.
        if (hasSelectedText()) anchor = e->key() == Qt::Key_Home ? selectionEnd() : selectionStart();
        if (e->key() == Qt::Key_Home) oGet.home();
        else oGet.end();
        DispText();
        const int to = cursorPosition();
        // The length may be negative: from 5 to 0 it is -5, which selects backwards and leaves the
        // caret at the start.
        if (!lPassword && to != anchor) setSelection(anchor, to - anchor);
        return;
    }
    if (e->matches(QKeySequence::Copy)) return Copy();
    if (e->matches(QKeySequence::Paste) || (shift && e->key() == Qt::Key_Insert)) return Paste();
    if (e->matches(QKeySequence::Cut)) return Cut();
    switch (e->key()) {
        case Qt::Key_F3:
            if (w) w->nLastKey = vk::F3;
            // F3 asks bValid again even if it has already passed. The answer is kept, so leaving
            // the field unchanged does not ask a second time.
            lValidOK = false;
            if (bValid) {
                Assign();
                lValidOK = bValid();
            }
            return;
        case Qt::Key_Escape:
            e->ignore();  // the window closes
            return;
        case Qt::Key_Down:
        case Qt::Key_Up:
            // a spinner steps with the arrows, as with its buttons; Enter and Tab leave it
            if (lSpinner && !shift && !ctrl) {
                Spinner(e->key() == Qt::Key_Up ? +1 : -1);
                return;
            }
            leave(e->key() == Qt::Key_Down, true);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            leave(true, true);
            return;
        case Qt::Key_Tab:
            leave(true);
            return;
        case Qt::Key_Backtab:
            leave(false);
            return;
        case Qt::Key_PageUp:
            if (lSpinner) Spinner(-1);
            return;
        case Qt::Key_PageDown:
            if (lSpinner) Spinner(+1);
            return;
        case Qt::Key_Left: ctrl ? oGet.wordLeft() : oGet.left(); break;
        case Qt::Key_Right: ctrl ? oGet.wordRight() : oGet.right(); break;
        case Qt::Key_Home: oGet.home(); break;
        case Qt::Key_End: oGet.end(); break;
        case Qt::Key_Insert:
            // Switches between inserting and overwriting; the mode belongs to the buffer and lasts
            // until the next press.
            if (!shift && !ctrl) oGet.insertMode = !oGet.insertMode;
            break;
        case Qt::Key_Delete:
            if (lReadOnly) return;
            if (!removeSelection()) oGet.deleteChar();
            changed();
            break;
        case Qt::Key_Backspace:
            if (lReadOnly) return;
            if (!removeSelection()) oGet.backspace();
            changed();
            break;
        default: {
            QString t = e->text();
            // the keypad's decimal key is the decimal comma of a number field, whatever the layout
            // sends for it (a point on a US keyboard, which an @E field would take between thousands)
            if (oGet.type() == 'N' && (e->modifiers() & Qt::KeypadModifier) && (t == "." || t == ",")) t = ",";
            // Alt and a letter are the window's (a button's or a page's letter), never text
            const bool alt = (e->modifiers() & Qt::AltModifier) && !ctrl;
            if (alt) {
                e->ignore();
                return;
            }
            if (t.isEmpty() || !t.at(0).isPrint() || ctrl) {
                QLineEdit::keyPressEvent(e);
                return;
            }
            if (lReadOnly) return;
            // a typed character takes the place of the selected text, pushing on what follows it
            const bool replacing = removeSelection();
            const bool insertMode = oGet.insertMode;
            if (replacing) oGet.insertMode = true;
            bool atEnd = oGet.pos() >= oGet.length();
            // Goes through whole characters, so one made of two UTF-16 units arrives in one piece.
            // A refused character beeps and the rest still go in.
            for (char32_t c : t.toStdU32String())
                if (!oGet.type(c)) QApplication::beep();
            oGet.insertMode = insertMode;
            // the environment asks for confirmation: a full field stays where it is
            if (!atEnd && oGet.pos() >= oGet.length()) QApplication::beep();
            changed();
            break;
        }
    }
    // Reached by the keys that changed the buffer or its caret; QLineEdit has not handled them, so
    // the screen is brought up to date here.
    DispText();
}

// Lets the user choose a file and stores its name in the field. Without a mask the current text of
// the field serves as one, and "*.*" if that is empty too. Returns an empty string when nothing
// was chosen, leaving the field as it was.
std::string ZT_TGet::SelFile(const std::string& title, const std::string& mask) {
    std::string m = utf8::trim(mask);
    if (m.empty() && bGetter) {
        const Value v = bGetter();
        if (v.isText()) m = utf8::trim(v.text());
    }
    if (m.empty()) m = "*.*";
    std::string filter = m, folder;
    // A mask with "|" is already a filter and is passed on as it stands, without a folder.
    if (m.find('|') == std::string::npos) {
        // a path: the dialog opens in its folder, on its name as the pattern
        const std::filesystem::path p(m);
        std::string pattern = m;
        if (p.has_parent_path()) {
            folder = p.parent_path().string();
            pattern = p.filename().string();
            if (pattern.empty()) pattern = "*.*";
        }
        filter = pattern + "|" + pattern;
    }
    const std::string chosen = CGETFILE(filter, title.empty() ? std::string("Please select a file") : title, folder);
    if (chosen.empty()) return {};
    if (bSetter) bSetter(Value(chosen));
    Refresh();
    // Refresh has loaded the choice as the buffer's new starting value, so changed alone would not
    // count it as an edit by the user.
    userChanged(windowOf(this));
    changed();
    return chosen;
}

}  // namespace velq::ui
