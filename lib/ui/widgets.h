#pragma once
// The widgets behind the descriptors; only the window layer itself includes this.
#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <deque>
#include <functional>

#include "platform/picture.h"
#include "ui/defer.h"
#include "ui/window.h"

class QToolButton;

namespace velq::ui {

// The dialog of a window descriptor.
class ZtDialog : public QDialog {
    Q_OBJECT
public:
    ZtDialog(const Window& w, QWidget* parent);
    ~ZtDialog() override;
    Window window() const { return wnd_.lock(); }
    // The close check; true when the window may close (then its timer is already stopped).
    bool closeCheck();
    void done(int r) override;
    // Esc and the window's close: a form with unsaved changes asks first.
    void reject() override;
    // A form holding unsaved input asks kLeaveUnsavedQuestion; true when it may be left (nothing
    // to lose, or "Sim"). While the question is up a second way out asks nothing and keeps it.
    bool mayLeave();
    void setBackImage(const QPixmap& pm) { back_ = pm; }
    QWidget* client() const { return client_; }
    // The mouse press now arriving at the target is dropped (an entry field refused to be left).
    void refuseClick(QWidget* target);
    // The controls Tab and Enter stop at, in the order they were added to the window: visible,
    // enabled and taking the focus (the unchecked buttons of a radio group are left to the arrows).
    QList<QWidget*> tabStops() const;
    // Gives the focus to the first stop inside the parent (a folder page); false when it has none.
    bool focusFirstStop(QWidget* parent);
    // Moves the keyboard as Tab does; with entriesOnly it passes over the small buttons (the search
    // buttons beside a code field), which Enter never stops at: they keep F3, Tab and the mouse.
    bool moveFocus(bool next, bool entriesOnly);
    // Numbers the widgets made since the last call as parts of control number order (-1: not a control).
    void stampControls(int order);
    // A step an event leaves for after itself (a focus move asked for while a field is checked, the
    // close of a grid's cell editor). The steps run in the order they were asked for, as soon as the
    // key that asked for them has been handled, and always before the next key or click reaches the
    // window: keys typed ahead land where the steps before them put the keyboard. With no input
    // coming, the event loop runs them after delayMs.
    void defer(std::function<void()> step, int delayMs);
    // Runs the deferred steps now; true when one ran.
    bool runDeferred();

protected:
    bool focusNextPrevChild(bool next) override;

    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void initialise();
    std::weak_ptr<ZtWindow> wnd_;
    QPixmap back_;
    QWidget* client_ = nullptr;
    bool initialised_ = false;
    bool closing_ = false;
    QPointer<QWidget> swallow_, swallowRelease_;
    std::deque<std::function<void()>> deferred_;
    int inKey_ = 0;
};

// After a modal window closed: activates the window under it and gives the control that had the
// focus (when it still can take it) the focus back.
void restoreFocus(QWidget* window, QWidget* control);
// The window descriptor of the dialog that holds a widget (null when none).
Window windowOf(const QWidget* w);
// The user changed an editable control of the window: from now on its ways out ask before they
// throw the change away (ZtDialog::mayLeave). Every control kind calls it on the user's edits only,
// never on values set by code.
void userChanged(const Window& w);
// The parent of a control: a page of the folder when the page number is greater than 0.
QWidget* controlParent(const Window& w, int page);
// Cancel-type captions: their buttons do not validate the focused field.
bool isCancelCaption(const std::string& caption, bool extended);
// Marks a widget as a cancel-type control.
void setCancel(QWidget* w, bool on);
// Turns a folder to the next (step 1) or previous (-1) page that can be chosen, and gives the
// keyboard to the first control of that page.
void turnFolderPage(QTabWidget* tab, int step);
// Captions of folder pages with an Alt letter each, none the same within the window: a letter
// already marked is kept unless an earlier page or a button holds it; a page without one gets the
// first free letter of its words, else of any of its letters.
std::vector<std::string> folderMnemonics(const std::vector<std::string>& prompts, const std::string& takenLetters);
// The letter after the "&" of a caption (a doubled "&" is a literal one), lower case, or 0.
char32_t markedLetter(const std::u32string& caption);
// Where a free Alt letter stands in a caption: the first free letter that starts a word, else any
// free letter (plain letters and digits only); npos when none is free.
size_t freeLetterAt(const std::u32string& caption, const std::function<bool(char32_t)>& isTaken);

// A small button beside a field (the search button of a code, "..."): Enter passes over it.
void markSmallButton(QWidget* w);
bool isSmallButton(const QWidget* w);
bool isCancel(const QWidget* w);
// Status-bar message and tool tip of a control.
void setMessage(QWidget* w, const std::string& message);

// The single-line entry field.
class ZT_TGet : public QLineEdit {
    Q_OBJECT
public:
    ZT_TGet(QWidget* parent, std::function<Value()> getter, std::function<void(const Value&)> setter,
            const std::string& picture, std::function<bool()> valid, long clrFore, long clrBack, const QFont& font,
            bool password, bool spinner, std::function<double()> bMin, std::function<double()> bMax,
            std::function<void()> bUp, std::function<void()> bDown, bool calendar);

    EditBuffer oGet;
    std::function<Value()> bGetter;
    std::function<void(const Value&)> bSetter;
    std::function<bool()> bValid;
    std::function<bool()> bChange;
    std::function<void()> bAction;
    std::function<double()> bMin, bMax;
    std::function<void()> bUp, bDown;
    std::function<bool()> bBlockSpinner;
    QToolButton* oBtn = nullptr;
    std::string cPicture;
    bool lPassword = false;
    bool lSpinner = false;
    bool lReadOnly = false;
    bool lClrFocus = false;
    long nClrFocus = 0;
    long nClrTextFocus = 0;
    long nClrFore = 0, nClrBack = 0;
    long nClrPaneDis = 0;
    bool lNoCheckAge = false;
    bool lCalendar = false;
    bool lValidOK = false;
    bool lLeftZeros = false;
    bool lPhone = false;   // the mask follows the count of digits when the field is not being typed in
    // The phone mask for the digits held (editing: the mobile one, that takes eleven).
    void FitPhonePicture(bool editing);
    // Editor of a grid cell: the grid owns the edit. The field keeps the buffer its owner gave it
    // when it gets the focus, runs no check of its own when left, and leaves Enter, Tab, Up and
    // Down to the grid.
    bool lCellEditor = false;
    int nLastKey = 0;

    bool lValid();
    void Refresh();                      // re-reads the bound value
    void SetPos(int position);           // 1-based
    void ChangePicture(const std::string& picture, std::optional<bool> password);
    Value ShowCalendario();
    bool IsOutRangeDate() const;
    void Spinner(int direction);         // +1 up, -1 down
    void Copy();
    void Cut();
    void Paste();
    void Assign();                       // buffer into the bound value
    // Asks for a file with the system's file-open dialog and stores the chosen name in the bound
    // value (then the field shows it and its change callback runs). The mask is a pattern ("*.xml"),
    // a filter "caption|pattern|...", or a path whose folder the dialog opens in; without one, the
    // field's value, else "*.*". The chosen name, or an empty text when the dialog was cancelled.
    std::string SelFile(const std::string& title = "Please select a file", const std::string& mask = {});
    bool focusedNow() const { return focused_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void GotFocus();
    void LostFocus();
    void DispText();
    void applyColours();
    // Leaves the field after its check; Enter and the arrows pass over small buttons (entriesOnly).
    void leave(bool forward, bool entriesOnly = false);
    // Deletes the text selected (Ctrl+A, Shift+Home, Shift+End, the mouse); false when none is.
    bool removeSelection();
    void changed();
    bool focused_ = false;
    bool inValid_ = false;
    QWidget* spin_ = nullptr;
};

// Image control; reads the common picture formats.
class ZT_TImage : public QLabel {
    Q_OBJECT
public:
    explicit ZT_TImage(QWidget* parent);
    int nProgress = 1;
    static bool lRegistered;
    bool Define(const std::string& resource, const std::string& file);
    bool LoadImage(const std::string& resource = {}, const std::string& file = {});
    bool SaveImage(const std::string& file, int format, int flags = 0);
    void Progress(bool on) { nProgress = on ? 1 : 0; }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage image_;
    std::string resource_, file_;
};
// Reads a picture file: BMP directly, the rest through the image library.
QImage FILOADIMG(const std::string& file);

// The large caption-and-picture button of the main menu.
class MetroTile : public QAbstractButton {
    Q_OBJECT
public:
    MetroTile(QWidget* parent, const std::string& caption, const std::string& bitmap, QColor text, QColor back,
              bool transparent);
    void setBitmap(const std::string& bitmap);

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QPixmap pix_;
    QColor text_, back_;
    bool transparent_;
    bool hover_ = false;
};

}  // namespace velq::ui

// The realisers SHOW calls, by kind.
namespace velq::ui {
void DEFINEGET(const Window& w, const Get& g);
void DEFINEBUTTON(const Window& w, const Button& b);
void DEFINESBUTTON(const Window& w, const SButton& b);
void DEFINETEXT(const Window& w, const Say& s);
void DEFINETEXTSAY(const Window& w, const Say& s);
void DEFINECOMBO(const Window& w, const Combo& c);
void DEFINECHECK(const Window& w, const Check& c);
void SHOWFOLDER(const Window& w);
void SHOWBOX(const Window& w, const ZtBox& b);
void DEFINEICON(const Window& w, const Bitmap& p);
void DEFINEBMP(const Window& w, const Bitmap& p);
void ZTDEFINELINES(const Window& w, const Line& l);
void ZTDEFINEIMAGE(const Window& w, const Image& i);
void DEFINEMETROBUTTON(const Window& w, const Tile& t);
// Applies the program's look once (style, fonts, tool-tip colours).
void ensureLook();
void applyTooltipColours();
}  // namespace velq::ui
