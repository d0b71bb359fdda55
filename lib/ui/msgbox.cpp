// Message boxes and the input box.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "data/sistema.h"
#include "platform/utf8.h"
#include "ui/style.h"
#include "ui/typeahead.h"
#include "ui/widgets.h"

namespace {
int gZtAvisoResult = 0;  // the answer of the box on screen


// The window under a box gets the keyboard back when the box has gone.
void reactivate() {
    // By now the closed box no longer counts as modal, so this finds the window below it. With no
    // modal window left nothing happens.
    if (QWidget* top = QApplication::activeModalWidget()) velq::ui::restoreFocus(top, top->focusWidget());
}

}  // namespace

// Splits at line feeds and drops every carriage return, so "a\r\nb" gives "a" and "b". The result
// has at least one entry: an empty text gives one empty line, and "a\n" gives "a" and an empty
// line.
Lines ZTSPLITLINES(const std::string& text) {
    Lines out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += text[i];
        }
    }
    out.push_back(cur);
    return out;
}

int ZTAVISO(const std::string& text, const Lines& buttons, const std::optional<std::string>& title, const std::string& bitmap,
            const Value& unused, int fontKind, int defaultButton) {
    return ZTAVISO(Lines{text}, buttons, title, bitmap, unused, fontKind, defaultButton);
}

int ZTAVISO(const Lines& lines, const Lines& buttons, const std::optional<std::string>& title, const std::string& bitmap,
            const Value&, int fontKind, int defaultButton) {
    // Stays 0 when the box is closed without pressing a button; otherwise the answer is the
    // button's position counted from 1.
    gZtAvisoResult = 0;
    velq::ui::endTypeAhead();   // the box is the user's cue to look: nothing typed before it answers it
    std::string fontName = "Courier New";
    int size = 12;
    switch (fontKind) {
        case 1: fontName = "MS Sans Serif"; size = 8; break;
        case 2: fontName = "Arial"; size = 12; break;
        case 3: fontName = "Verdana"; size = 10; break;
        case 4: fontName = "Verdana"; size = 12; break;
        default: break;
    }
    // A title that is given but empty is kept; the fallback is for an absent one.
    std::string caption = title ? *title : (oSistema ? oSistema->EXENAME : std::string("Velquin"));
    auto w = WINDOWNEW(0, 0, 4, 50, caption, false, false);
    ZTWINDOWCUSTONSTYLE(w, DS_MODALFRAME | WS_POPUP | WS_CAPTION);
    auto bmp = WBMPWINDOW(w, bitmap, 1, 1);
    ZTBMPSIZE(bmp, 48, 48);
    for (size_t i = 0; i < lines.size(); ++i)
        WTEXTWINDOW(w, static_cast<double>(i + 3), 10, Value(lines[i]), 0, fontName, size);
    ZTLINEWINDOW(w, 1, 5.5, 1.5, 33, 0, 2);
    std::vector<Button> made(buttons.size());
    size_t n = buttons.size();
    // Places the buttons from the right: the last sits at column 47 and each one before it 10
    // columns further left, so three buttons stand at 27, 37 and 47. The decrement inside the test
    // lets the unsigned index stop at 0, also when there are no buttons.
    for (size_t i = n; i-- > 0;) {
        int answer = static_cast<int>(i + 1);
        // the window holds its buttons: a button holding its window back would keep both alive for good
        std::weak_ptr<ZtWindow> box = w;
        made[i] = WBUTTONWINDOW(w, 9, 47 - 10.0 * static_cast<double>(n - 1 - i), buttons[i], [box, answer] {
            // The answer is stored before the window closes, because it is read as soon as
            // ACTIVE() returns.
            gZtAvisoResult = answer;
            if (auto open = box.lock()) ZTCLOSEWINDOW(open);
        }, "");
    }
    // Turns the 1-based default into an index and pulls it into range: with two buttons, 0 gives
    // the first and 5 the second. The empty case is split off because std::clamp needs its lower
    // bound not to exceed the upper one.
    const size_t first = made.empty() ? 0 : static_cast<size_t>(std::clamp(defaultButton, 1, static_cast<int>(made.size())) - 1);
    ZTWINDOWSTART(w, [made, first] {
        if (!made.empty()) ZTBUTTONFOCUS(made[first]);
    });
    SHOW(w);
    ACTIVE(w);
    reactivate();
    return gZtAvisoResult;
}

int AVISO(const std::string& text, const Lines& buttons, const std::string& title, const Value& unused, int defaultButton,
          int fontKind, int width, const std::string& bitmap) {
    return AVISO(Lines{text}, buttons, title, unused, defaultButton, fontKind, width, bitmap);
}

int AVISO(const Lines& lines, const Lines& buttons, const std::string& title, const Value&, int defaultButton, int fontKind,
          int width, const std::string& bitmap) {
    std::string text;
    // The line break after the last line adds no blank line to the box, since wrap() drops empty
    // lines at the end.
    for (const auto& l : lines) text += l + "\r\n";
    return ZT_ALERT(Value(text), buttons, title, defaultButton, Value(), fontKind, width, bitmap);
}

namespace {
// Cuts a text into lines of at most n characters, breaking at blanks where it can.
Lines wrap(const std::string& text, size_t n) {
    // The text is handled as code points, so a cut never splits a UTF-8 sequence. With n = 10,
    // "hello world again" gives "hello", "world" and "again": index 10 is the "d" of "world", so
    // the cut moves back to the blank at 5. A stretch of n characters without a blank is cut at n.
    // Blanks around a cut are dropped, and so are empty lines at the end of the text.
    Lines out;
    for (const auto& para : ZTSPLITLINES(text)) {
        auto cps = velq::utf8::decode(para);
        if (cps.empty()) {
            // An empty paragraph would never enter the loop below, and the blank line would be
            // lost.
            out.push_back("");
            continue;
        }
        size_t start = 0;
        while (start < cps.size()) {
            size_t end = std::min(start + n, cps.size());
            if (end < cps.size()) {
                size_t b = end;
                while (b > start && cps[b] != U' ') --b;
                if (b > start) end = b;
            }
            out.push_back(velq::utf8::trim(velq::utf8::encode(std::vector<char32_t>(cps.begin() + start, cps.begin() + end))));
            start = end;
            while (start < cps.size() && cps[start] == U' ') ++start;
        }
    }
    while (out.size() > 1 && out.back().empty()) out.pop_back();
    return out;
}

// In pixels. With the 10 added to the measured width this stays below the 500 at which the box
// turns on its scroll bars, so wrapped text normally needs no horizontal one.
constexpr int kAlertTextWidth = 480;

// Cuts a line where it would pass the width in that font, at a blank where one is near.
Lines wrapToWidth(const std::string& line, const QFontMetrics& fm, int width) {
    Lines out;
    QString rest = QString::fromStdString(line);
    while (fm.horizontalAdvance(rest) > width) {
        // At least one character is taken each time, so the loop advances even when a single
        // character is wider than the limit.
        int n = 1;
        while (n < rest.size() && fm.horizontalAdvance(rest.left(n + 1)) <= width) ++n;
        // The search goes back from index n, the first character that no longer fits, so a blank
        // right after the fitting part counts as a break. With no blank past the start, the line
        // is cut at n in mid-word.
        int cut = rest.lastIndexOf(' ', n);
        if (cut <= 0) cut = n;
        out.push_back(rest.left(cut).trimmed().toStdString());
        rest = rest.mid(cut).trimmed();
    }
    out.push_back(rest.toStdString());
    return out;
}

class AlertDialog : public QDialog {
public:
    using QDialog::QDialog;
    // Hides QDialog::result(): dlg.result is the number of the button pressed, not the dialog's
    // accept code, and stays 0 when the box is closed in another way.
    int result = 0;
};
}  // namespace

// Sizes everything by hand: the text is wrapped and measured first, the field's size follows from
// that, and the window's size from the field, the title and the buttons. The unnamed arguments,
// the width among them, have no effect.
int ZT_ALERT(const Value& textValue, const Lines& buttons, const std::string& title, int defaultButton, const Value&,
             int fontKind, int, const std::string& bitmap) {
    using velq::ui::uiFont;
    velq::ui::ensureLook();
    velq::ui::endTypeAhead();   // the box is the user's cue to look: nothing typed before it answers it
    QFont font = fontKind == 1 ? uiFont("MS Sans Serif", -12) : fontKind == 2 ? uiFont("Arial", -12) : QApplication::font();
    // The active modal window becomes the parent, so the box stays above the window that is
    // waiting for it.
    AlertDialog dlg(QApplication::activeModalWidget());
    velq::ui::setWindowFrame(&dlg, true, false);
    dlg.setWindowTitle(QString::fromStdString(title));
    dlg.setFont(font);
    dlg.setObjectName("ztAlert");
    // the same colours as the other boxes and windows
    QPalette dp = dlg.palette();
    dp.setColor(QPalette::Window, oSistema ? velq::ui::winColor(oSistema->ZT_COR_JANELA) : QColor(240, 240, 240));
    dp.setColor(QPalette::WindowText, oSistema ? velq::ui::winColor(oSistema->ZT_COR_FONTE) : QColor(Qt::black));
    dlg.setPalette(dp);
    dlg.setAutoFillBackground(true);

    std::string raw = textValue.isText() ? textValue.text() : textValue.toString();
    QFontMetrics fm(font);
    // lines of at most 254 characters, and none wider than the box: a long line wraps at a blank
    Lines lines;
    for (const auto& l : wrap(raw, 254))
        for (const auto& part : wrapToWidth(l, fm, kAlertTextWidth)) lines.push_back(part);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    int textH = static_cast<int>(lines.size()) * fm.height();
    int textW = 0;
    for (const auto& l : lines) textW = std::max(textW, fm.horizontalAdvance(QString::fromStdString(l)));
    textW += 10;

    auto* icon = new QLabel(&dlg);
    const std::string picture = bitmap.empty() ? std::string("alert") : bitmap;
    icon->setObjectName("alertIcon");
    icon->setProperty("velqPicture", QString::fromStdString(picture));
    icon->setPixmap(velq::ui::namedPixmap(picture, {32, 32}));
    icon->setGeometry(12, 14, 40, 40);

    bool vscroll = false, hscroll = false;
    int boxH = textH, boxW = textW;
    // Taller text scrolls inside 400 pixels, so a long message cannot make the box grow without
    // limit.
    if (boxH > 400) {
        boxH = 400;
        vscroll = true;
    }
    if (boxW > 500) {
        boxW = 500;
        vscroll = hscroll = true;
    }
    // Leaves room to read and scroll when a single very wide line has turned the scroll bars on.
    if (vscroll || hscroll) boxH = std::max(boxH, 100);
    auto* edit = new QPlainTextEdit(&dlg);
    edit->setObjectName("alertText");
    edit->setReadOnly(true);
    edit->setPlainText(QString::fromStdString(joined));
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFont(font);
    edit->setFrameShape(vscroll || hscroll ? QFrame::StyledPanel : QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(vscroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(hscroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The text can still be selected with the mouse, but the keyboard stays with the buttons.
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette ep = edit->palette();
    ep.setColor(QPalette::Base, dlg.palette().color(QPalette::Window));
    ep.setColor(QPalette::Text, dlg.palette().color(QPalette::WindowText));
    edit->setPalette(ep);
    int sb = edit->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Room for the scroll bars is added outside the text area, so they do not cover the text.
    int extraW = (vscroll ? sb : 0) + 8, extraH = (hscroll ? sb : 0) + 6;
    if (vscroll || hscroll) edit->setGeometry(70, 25, boxW + extraW, boxH + extraH);
    else edit->setGeometry(60, 23, boxW + extraW, boxH + extraH);

    QFontMetrics tfm(dlg.font());
    int width = std::max(boxW + extraW + 80, tfm.horizontalAdvance(QString::fromStdString(title)) + 80);
    int widest = 0;
    QFont bf = uiFont("MS Sans Serif", -8);
    for (const auto& b : buttons) widest = std::max(widest, QFontMetrics(bf).horizontalAdvance(QString::fromStdString(b)));
    int btnW = std::max(90, widest + 50);
    int textBottom = std::max(boxH + extraH, 20) + 50;
    int height = static_cast<int>(fm.height() * 1.7) + textBottom + 20;
    int n = static_cast<int>(buttons.size());
    // Room for all the buttons with gaps of 7: three with short captions need 3 * 90 + 5 * 7 = 305
    // pixels, and a narrower window is widened to 315.
    int need = n * btnW + (n + 2) * 7;
    if (need > width) width = need + 10;

    std::vector<QPushButton*> made;
    for (int i = 0; i < n; ++i) {
        auto* b = new QPushButton(QString::fromStdString(buttons[i]), &dlg);
        b->setFont(bf);
        b->setAutoDefault(true);   // Enter presses the focused button
        // One button goes near the middle: in a window 300 wide it starts at (300 - 106) / 2 + 3 =
        // 100. Several line up from the right in steps of 96, which leaves 5 pixels between them.
        int col = n == 1 ? (width - 91 - 15) / 2 + 3 : width - 104 - 96 * (n - 1 - i);
        b->setGeometry(col, textBottom + 8, 91, 25);
        // i is copied, since the loop has moved on by the time of a click; dlg can be held by
        // reference because exec() runs within its lifetime.
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, i] {
            dlg.result = i + 1;
            dlg.accept();
        });
        made.push_back(b);
    }
    if (!made.empty()) made[static_cast<size_t>(std::clamp(defaultButton, 1, n) - 1)]->setFocus();
    dlg.setFixedSize(width, height);
    if (QScreen* s = dlg.screen()) dlg.move(s->availableGeometry().center() - QPoint(width / 2, height / 2));
    dlg.exec();
    reactivate();
    return dlg.result;
}

// Asks for one value: a combo when there are choices, a check box for a logical value, otherwise
// an entry field. The value is written back only after Ok, so cancelling leaves it as it was, and
// the result tells which of the two happened.
bool ZTMSGGET(const std::string& title, const std::string& prompt, Value& value, const std::string& picture,
              const std::string& message, std::function<bool()> valid, const std::vector<std::string>& choices) {
    auto w = WINDOWNEW(10, 20, 11, 63, title.empty() ? "Dados requeridos" : title);
    ZTNOTHINGTOKEEP(w);   // an answer: Cancelar is the answer no
    bool ok = false;
    WBOXWINDOW(w, 1.3, 1, 5.5, 50.5, "");
    // For a logical value the prompt is the check box's own caption instead.
    if (!value.isLogical()) WINDOWTEXT(w, 2, 6, Value(prompt), 0, "Courier New", 16);
    Combo combo;
    Check check;
    Get get;
    if (!choices.empty()) {
        combo = WCOMBOWINDOW(w, 3, 6.5, choices, message, 0, static_cast<double>(velq::utf8::length(choices.front())));
    } else if (value.isLogical()) {
        check = CHECKNEW(w);
        WADDCHECK(check, 3, 6.5, prompt, message);
        CHECKSET(check, value.logical());
    } else {
        // A text field is as wide as the text passed in, so the caller sets the width by the
        // length of that text.
        double width = value.isDate() ? 10 : value.isNumber() ? static_cast<double>(picture.size()) - 3 : static_cast<double>(velq::utf8::length(value.text()));
        get = WGETWINDOW(w, 3, 6.5, width, picture, message);
        GETTEXT(get, value);
        // The valid callback is attached to the entry field only; a combo or check box does not
        // run it.
        if (valid) GETACTION(get, valid);
    }
    // Captures by reference, so the button holds no share of its window. The locals it uses live
    // until ACTIVE() has returned.
    WBUTTONWINDOW(w, 5.6, 31.4, "Ok", [&] {
        ok = true;
        ZTCLOSEWINDOW(w);
    }, "Confirma a digitação e fecha a janela.", 0, false, "ok16");
    WBUTTONWINDOW(w, 5.6, 41.4, "Cancelar", [&] { ZTCLOSEWINDOW(w); }, "Cancela a digitação e fecha a janela.", 0, false, "close16");
    ZTWINDOWSTART(w, [&] {
        if (get) SGETFOCUS(get);
        if (combo) COMBOFOCUS(combo);
        if (check) ZTCHECKFOCUS(check);
    });
    SHOW(w);
    // the frame holds the field, as wide as its text and font make it
    auto* box = w->oDialog ? w->oDialog->findChild<QGroupBox*>() : nullptr;
    if (get && get->control && box) {
        // Widens the frame to 8 pixels past the field and the window to 10 past the frame, and
        // never shrinks them. With the field's right edge at 420 and the frame at x = 10, right is
        // 428 and the frame becomes 419 wide, because QRect's right edge is x + width - 1.
        const int right = get->control->geometry().right() + 8;
        if (box->geometry().right() < right) box->resize(right - box->x() + 1, box->height());
        if (w->oDialog->width() < right + 10) w->oDialog->resize(right + 10, w->oDialog->height());
    }
    ACTIVE(w);
    if (ok) {
        if (combo) value = Value(GETTEXTCOMBO(combo));
        else if (check) value = Value(LCHECKGET(check));
        else {
            if (get->control) get->control->Assign();
            value = get->value;
        }
    }
    return ok;
}
