#pragma once
// The window layer: a screen declares a window, adds controls to it, attaches blocks, then
// realises it with SHOW and runs it with ACTIVE. Screens keep the descriptors the adders return
// and act on them through the accessors; they never touch the widgets.
//
//   auto w = WINDOWNEW(10, 15, 14, 70, "Selecionar Emitente");
//   auto ok = WBUTTONWINDOW(w, 8, 41.5, "Ok", [&] { ZTCLOSEWINDOW(w); }, "Acessar o sistema.");
//   ZTWINDOWSTART(w, [&] { ZTBUTTONFOCUS(ok); });
//   SHOW(w);
//   ACTIVE(w);
#include <QFont>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/value.h"

class QWidget;
class QStatusBar;
class QTimer;
class QTabWidget;
class QComboBox;
class QCheckBox;
class QLabel;
class QAbstractButton;

namespace velq::ui {
class ZtDialog;
class ZT_TGet;
class ZT_TImage;
class MetroTile;
}  // namespace velq::ui

using velq::Value;
using Block = std::function<void()>;
using LBlock = std::function<bool()>;

struct ZtWindow;
struct ZtGet;
struct ZtButton;
struct ZtSButton;
struct ZtSay;
struct ZtFolder;
struct ZtBox;
struct ZtLine;
struct ZtImage;
struct ZtBitmap;
struct ZtTile;
struct ZtCombo;
struct ZtCheck;
struct ZtRadio;
struct ZtEdit;
struct ZtXBrowse;
struct BrowseDescriptor;
struct ZtMenuBox;
struct ZtSlider;
struct ZtTree;
struct ZtNewEdit;
struct ZtIconButton;
using Window = std::shared_ptr<ZtWindow>;
using Get = std::shared_ptr<ZtGet>;
using Button = std::shared_ptr<ZtButton>;
using SButton = std::shared_ptr<ZtSButton>;
using Say = std::shared_ptr<ZtSay>;
using Folder = std::shared_ptr<ZtFolder>;
using Line = std::shared_ptr<ZtLine>;
using Image = std::shared_ptr<ZtImage>;
using Bitmap = std::shared_ptr<ZtBitmap>;
using Tile = std::shared_ptr<ZtTile>;
using Combo = std::shared_ptr<ZtCombo>;
using Check = std::shared_ptr<ZtCheck>;

// Type codes of the control list.
enum ControlType : int {
    CT_CHECK = 1, CT_BUTTON = 2, CT_GET = 3, CT_RADIO = 4, CT_BROWSE = 5, CT_TEXT = 6, CT_COMBO = 7,
    CT_SBUTTON = 8, CT_EDIT = 9, CT_MENUBOX = 10, CT_ICONBUTTON = 11, CT_LINE = 12, CT_IMAGE = 13,
    CT_SLIDER = 14, CT_TREE = 15, CT_TILE = 16, CT_XBROWSE = 17, CT_SAY = 18, CT_NEWEDIT = 19,
};

// ---- descriptors -----------------------------------------------------------------------------

struct ZtGet {
    double row = 0, col = 0;       // cells, control cells after realisation
    double width = 0;              // characters
    std::string picture;
    Value value;                   // the field's value; its type decides the field's type
    int index = 0;                 // position in the control list
    std::function<bool()> bValid;  // asked when the field is left
    std::weak_ptr<ZtWindow> oWnd;
    std::string message;
    int page = 0;
    QPointer<velq::ui::ZT_TGet> control;
    bool lSpinner = false;
    std::function<double()> bMin, bMax;
    std::function<bool()> bChange; // after a change
    bool lNoCheckAge = false;
    double nStep = 1;
    bool lPixel = false;
    std::function<bool()> bSpinner;// after each spinner step
    int helpId = 0;
    bool lPhone = false;           // a phone number: its mask follows its count of digits (ZTPHONEGET)
};

struct ZtButton {
    double row = 0, col = 0;
    std::string caption;
    Block action;
    int index = 0;
    std::string message;
    QPointer<QAbstractButton> control;
    int page = 0;
    double width = 45, height = 12;
    bool lPixel = false;
    std::string bitmap;
    bool lOwnState = false;   // enabled by its screen alone, never by a window's first change
    std::string letter;       // its Alt letter (lower case), given as the window is realised
};

struct ZtSButton {
    double row = 0, col = 0;
    QPointer<QAbstractButton> control;
    Block action;
    std::string message;
    int page = 0;
    int style = 1;
    long textColour = -1, backColour = -1;   // -1: the system's
    std::string bitmap;
    bool flag1 = false, flag2 = false, flag3 = false;
    int helpId = 0;
    bool lSearch = false;     // runs its row's search (ZTSEARCHBUTTON)
};

// Labels: type 6 (WINDOWTEXT) and type 18 (WTEXTWINDOW).
struct ZtSay {
    int kind = 6;
    double row = 0, col = 0;
    Value text;
    int page = 0;
    std::weak_ptr<ZtWindow> oWnd;
    QPointer<QLabel> control;
    std::string fontName = "Courier New";
    int size = 16;
    long colour = 0;
    bool bold = true, italic = false, underline = false;
    bool transparent = false, lPixel = false, rightAlign = false;
    double width = 0;
};

struct ZtFolder {
    std::weak_ptr<ZtWindow> oWnd;
    double top = 0, left = 0, bottom = 0, right = 0;
    std::vector<std::string> prompts;
    Block bChange;
    QPointer<QTabWidget> control;
};

struct ZtBox {
    std::optional<double> top, left, bottom, right;
    std::optional<std::string> title;
    int page = 0;
    bool lPixel = false;
};

struct ZtLine {
    int kind = 1;                  // 1 horizontal, 2 vertical
    double row = 0, col = 0, length = 10;
    int page = 0;
    int thickness = 2;
    QPointer<QWidget> control;
};

struct ZtImage {
    QPointer<velq::ui::ZT_TImage> control;
    double row = 0, col = 0;
    std::string file;
    double width = 0, height = 0;
    int page = 0;
    bool transparent = false;
    bool resource = false;
};

// Icons and bitmaps.
struct ZtBitmap {
    double row = 0, col = 0;
    std::string name;
    QPointer<QLabel> control;
    double width = 0, height = 0;
    bool bitmap = false;
};

struct ZtTile {
    std::string caption;
    long textColour = -1, backColour = -1;
    std::string bitmap;
    Block action;
    QPointer<velq::ui::MetroTile> control;
    double row = 0, col = 0;
    std::string message;
    bool transparent = true;
};

struct ZtCombo {
    QPointer<QComboBox> control;
    std::weak_ptr<ZtWindow> oWnd;
    double row = 0, col = 0;
    std::vector<std::string> items;
    std::string message;
    std::function<bool()> bChange, bValid;
    int page = 0;
    double width = 0;
    int selected = 1;
    int helpId = 0;
};

struct ZtCheck {
    double row = 0, col = 0;
    std::string caption, message;
    QPointer<QCheckBox> control;
    std::function<bool()> bChange;
    bool value = true;
    int index = 0;
    int page = 0;
    std::weak_ptr<ZtWindow> oWnd;
    int helpId = 0;
    bool variant = false;
};

struct ZtWindow {
    double nTop = 10, nLeft = 15, nBottom = 14, nRight = 65;
    std::string oIcon = "thot";
    QPointer<velq::ui::ZtDialog> oDialog;
    QPointer<QStatusBar> oStatusBar;
    bool lMain = false;
    std::string cTitle;
    std::vector<std::pair<int, int>> aControls;   // {type code, index in the kind's list}
    int nLastKey = 0;
    bool lClosedByCode = false;
    bool lCheckUserFinalize = true;               // stored only
    std::vector<std::pair<int, Block>> aHotKeys;
    bool lBtBar = false;                          // stored only
    Folder oFolder;
    std::vector<Line> aLines;
    std::function<bool()> bCloseValid;
    bool lHelp = true;                            // stored only
    bool lStatusBar = true;
    std::vector<Image> aImages;
    bool lNoBorder = false;
    std::pair<long, long> aColor{-1, -1};         // stored only
    std::vector<Tile> aTiles;
    bool lPixel = false;
    std::vector<Check> aChecks;
    std::vector<Say> aSays;
    std::vector<Button> aButtons;
    std::vector<Get> aGets;
    std::vector<Bitmap> aIcons;
    std::vector<Say> aTexts;
    QFont oFont;
    std::vector<ZtBox> aBoxes;
    std::vector<Bitmap> aBitmaps;
    std::vector<Combo> aCombos;
    std::vector<SButton> aSmallButtons;
    bool lRightClick = true;                      // stored only
    Block bStart;
    bool lEvents = false;
    int nTileLayout = 1;
    std::string cBackImage;
    bool lSplitter = false;
    QPointer<QTimer> oTimer;
    double nTimerSeconds = 0;
    Block bTimer;
    bool lFullSize = false;
    long nStyle = 0;
    bool lStarted = false;
    bool lKeepsNothing = false;                   // a list, a search, a view: its ways out never ask (ZTNOTHINGTOKEEP)
    bool lChanged = false;                        // the user changed an editable control since it opened or last saved
    // The kinds the grid and edit layer adds; the index kept in aControls points into its kind's list.
    std::vector<std::shared_ptr<ZtRadio>> aRadios;
    std::vector<std::shared_ptr<BrowseDescriptor>> aBrowses;
    std::vector<std::shared_ptr<ZtEdit>> aEdits;
    std::vector<std::shared_ptr<ZtXBrowse>> aXBrowses;
    // List-box menus, sliders, tree views, single-line edits and icon buttons (extra_controls.h).
    std::vector<std::shared_ptr<ZtMenuBox>> aMenuBoxes;
    std::vector<std::shared_ptr<ZtSlider>> aSliders;
    std::vector<std::shared_ptr<ZtTree>> aTrees;
    std::vector<std::shared_ptr<ZtNewEdit>> aNewEdits;
    std::vector<std::shared_ptr<ZtIconButton>> aIconButtons;
};

// How SHOW realises a kind added by another layer: the window and the index into that kind's list.
using ControlRealiser = std::function<void(const Window&, int index)>;
void registerControlRealiser(int type, ControlRealiser realiser);

// Window style bits as the dialogs take them.
constexpr long WS_POPUP = 0x80000000L, WS_CAPTION = 0x00C00000L, WS_SYSMENU = 0x00080000L,
               WS_BORDER = 0x00800000L, WS_VISIBLE = 0x10000000L, DS_MODALFRAME = 0x80L;

// ---- declaring and running (window.cpp) -------------------------------------------------------

Window WINDOWNEW(double top = 10, double left = 15, double bottom = 14, double right = 65,
                 const std::string& title = "Janela sem título", bool lPixel = false, bool lStatusBar = true,
                 const std::string& icon = "thot");
void SHOW(const Window& w);
void ACTIVE(const Window& w);
bool ZTCLOSEWINDOW(const Window& w, bool lByCode = false);
void ZTWINDOWSTART(const Window& w, Block start = {});
bool ZTWINDOWCLOSE(const Window& w, std::function<bool()> closeValid = {});
void ZTEVENTS(const Window& w);
void WINNEWTITLE(const Window& w, const std::optional<std::string>& title);
void WINDOWEXACTPIXEL(const Window& w);
void WINDOWNOBORDER(const Window& w);
void ZTWINDOWCUSTONSTYLE(const Window& w, long style);
void ZTIMAGEMFUNDOWINDOW(const Window& w, const std::string& file);
void ZTSPLITTERWINDOW(const Window& w);
void ZTTIMERWINDOW(const Window& w, double seconds, Block action);
void WINDOWKEY(const Window& w, int key, Block action);
// Every window keeps what was typed: once the user has changed one of its editable controls (an
// entry or memo field, a list, a check box, a radio group, a grid's cell or rows), every way out
// asks whether to leave without saving ("Não", staying, is the default): Esc, the window's close,
// ZTCLOSEWINDOW(w) (a Fechar button), the inactivity close and the end of the program. A close
// by code after a save, ZTCLOSEWINDOW(w, true), does not ask.
// A window that holds nothing to keep (a list with its search row, a report's or an action's
// choices, a read-only view) says so before it runs, and its ways out ask nothing.
void ZTNOTHINGTOKEEP(const Window& w);
// What the window holds has been saved and the window stays open: it asks again only after the
// next change.
void ZTWINDOWSAVED(const Window& w);
// The question every changed window asks.
extern const char* const kLeaveUnsavedQuestion;
// Before the program ends: every running form that holds unsaved input, the newest first, asks
// that question; false as soon as one is kept ("Não"), and the program goes on.
bool ZTLEAVEALLUNSAVED();
// The Alt letters that more than one control of the realised window answers to (buttons, folder
// pages, captions with a marked letter), each as "g: Gravar, Geral"; empty when every letter means
// one thing.
std::vector<std::string> ZTMNEMONICCLASHES(const Window& w);
void ZTSETWINDOWFONT(const Window& w, const std::optional<QFont>& font);
void REFRESHWINDOW(const Window& w);
std::string ZTFOCUS();
void ENABLEALLWINBUTTONS(const Window& w);
void DISABLEALLWINCONTROLS(const Window& w);
void ENABLEALLWINCONTROLS(const Window& w);
void ZTCALC();
bool WINNOCHECKUSERFINALIZE(const Window& w);
void WINDOWNOHELP(const Window& w);
void WINNORIGHTCLICK(const Window& w);
void ENABBTBAR(const Window& w);
void WINDOWCOLOR(const Window& w, long fore, long back);
// Help entry points: this program has no help file; they do nothing.
void HELPSYS(const Window& w);
void ZT_HELPTOPIC();
void ZT_HELPINDEX();
void ZT_HELPSEARCH();
void ZT_HELPPOPUP();
void ZT_WINHELP();
// The key handler of every window, for each key that reaches it.
void PROCESSKEY(int key, const Window& w, bool shift = false, bool ctrl = false);
// The extra-action hook of the application: none in this program.
std::function<void()> USERDEFINEKEY(int key);
// The window font, released once.
void ZTRELEASESECUREFONT(QFont& font);

// Gives a widget the focus 10 milliseconds later.
void XSETFOCUS(QWidget* control);

// ---- entry fields, buttons, labels (controls.cpp) ---------------------------------------------

Get WGETWINDOW(const Window& w, double row, double col, double width, const std::string& picture = "",
               const std::string& message = "", int page = 0, bool lPixel = false, int helpId = 0);
Button WBUTTONWINDOW(const Window& w, double row, double col, const std::string& caption, Block action = {},
                     const std::string& message = "", int page = 0, bool lPixel = false, const std::string& bitmap = "",
                     double width = 45, double height = 12);
SButton WSBUTTONWINDOW(const Window& w, double row, double col, Block action = {}, const std::string& message = "",
                       int page = 0, int style = 1, int helpId = 0, long textColour = -1, long backColour = -1,
                       const std::string& bitmap = "", bool flag1 = false, bool flag2 = false, bool flag3 = false);
Say WINDOWTEXT(const Window& w, double row, double col, const Value& text, int page = 0,
               const std::string& fontName = "Courier New", int size = 16, std::optional<long> colour = {},
               bool bold = true, bool italic = false, bool underline = false, bool reserved = false);
Say WTEXTWINDOW(const Window& w, double row, double col, const Value& text, int page = 0,
                const std::string& fontName = "Courier New", int size = 12, long colour = 0, bool bold = false,
                bool italic = false, bool underline = false, bool transparent = false, bool lPixel = false,
                bool rightAlign = false, double width = 0);

Value GETTEXT(const Get& g);
Value GETTEXT(const Get& g, const Value& value);
// The field's text as it stands: empty for no field, or a field that holds no value.
std::string GETSTRING(const Get& g);
void GETREFRESH(const Get& g);
void SGETFOCUS(const Get& g);
// The field holds a phone number: shown with ten digits it takes the landline mask (99)9999-9999,
// with eleven the mobile one (99)99999-9999, which is also the mask it is typed in. Before SHOW.
void ZTPHONEGET(const Get& g);
// The keyboard goes on from the field to the next entry field (past its search button), as Enter
// would: for a pick made with F3.
void SGETNEXT(const Get& g);
// SGETFOCUS that first brings the field's folder page to the front.
void SGETFOCUSSHOWN(const Get& g);
void GETACTION(const Get& g, std::function<bool()> valid);
void GETONCHANGE(const Get& g, std::function<bool()> change);
void SPINNERACTION(const Get& g, std::function<bool()> action);
void ZTNOCHECKAGEDATE(const Get& g);
void ZTSPINNERGET(const Get& g, std::optional<double> minimum = {}, std::optional<double> maximum = {},
                  std::optional<double> step = {});
int GETKEY(const Get& g);
bool EMPTYGET(const Get& g, const std::string& message = " ");
void DISABLEGET(const Get& g);
void ENABLEGET(const Get& g);
void ZTHIDEGET(const Get& g);
void ZTSHOWGET(const Get& g);
void DISABLEALLGETS(const Window& w);
void ENABLEALLGETS(const Window& w);
bool GETSETPOS(const Get& g, int position);
bool ZTGETCHANGEPICTURE(const Get& g, const std::string& picture, std::optional<bool> lPassword = {});
bool SETGETROUNDED(const Window& w);

void ZTLARGBUTTON(const Button& b, double width);
std::string CAPTIONBUTTON(const Button& b, const std::optional<std::string>& caption = {});
void DISABLEBUTTON(const Button& b);
void ENABLEBUTTON(const Button& b);
void ZTBUTTONFOCUS(const Button& b);
void ZTHIDEBUTTON(const Button& b);
void ZTSHOWBUTTON(const Button& b);
void DISABLEALLBUTTONS(const std::vector<Button>& buttons);
void ENABLEALLBUTTONS(const std::vector<Button>& buttons);
// Which of the buttons are enabled now, and the buttons put back so: a step that disabled them
// and could not be done (a read that failed) leaves the window as it was.
std::vector<bool> BUTTONSENABLED(const std::vector<Button>& buttons);
void RESTOREBUTTONS(const std::vector<Button>& buttons, const std::vector<bool>& enabled);
// The small button runs the search of its row: Enter in the entry field just before it runs the
// search and then moves on, as it does past any other small button. Before SHOW.
void ZTSEARCHBUTTON(const SButton& b);
void DISABLESBUTTON(const SButton& b);
void ENABLESBUTTON(const SButton& b);

Value TEXT(const Say& s);
Value TEXT(const Say& s, const Value& text, std::optional<std::string> fontName = {}, std::optional<int> size = {},
           std::optional<long> colour = {}, std::optional<bool> bold = {}, bool italic = false, bool underline = false);
void TEXTREFRESH(const Say& s);
void ZTHIDETEXT(const Say& s);
void ZTSHOWTEXT(const Say& s);
void ZTHIDESAY(const Say& s);
void ZTSHOWSAY(const Say& s);

// Combo boxes and check boxes, as far as the selection and input windows use them.
Combo WCOMBOWINDOW(const Window& w, double row, double col, const std::vector<std::string>& items,
                   const std::string& message = "", int page = 0, double width = 0, int helpId = 0);
std::string GETTEXTCOMBO(const Combo& c);
int GETINDEXCOMBO(const Combo& c);
void COMBOSET(const Combo& c, int n);
void COMBOFOCUS(const Combo& c);
Check CHECKNEW(const Window& w, int page = 0, int helpId = 0, bool variant = false);
void WADDCHECK(const Check& c, double row, double col, const std::string& caption, const std::string& message = "");
void CHECKSET(const Check& c, bool value);
bool LCHECKGET(const Check& c);
void ZTCHECKFOCUS(const Check& c);

// ---- folders, boxes, lines, images, icons, bitmaps, tiles (decor.cpp) -------------------------

Folder WFOLDERWINDOW(const Window& w, std::optional<double> top = {}, std::optional<double> left = {},
                     std::optional<double> bottom = {}, std::optional<double> right = {},
                     const std::vector<std::string>& prompts = {}, Block change = {});
bool ZTCHANGETITLEFOLDER(const Folder& f, const std::vector<std::string>& prompts);
bool ZTFOCUSFOLDER(const Folder& f, int n);
bool ENABLEFOLDER(const Folder& f, int n);
bool DISABLEFOLDER(const Folder& f, int n);
int ZTGETOPTIONFOLDER(const Folder& f);
void ZTSETPARENTFOLDER(const Window& w);
void WBOXWINDOW(const Window& w, std::optional<double> top = {}, std::optional<double> left = {},
                std::optional<double> bottom = {}, std::optional<double> right = {},
                std::optional<std::string> title = {}, int page = 0, bool lPixel = false);
Line ZTLINEWINDOW(const Window& w, int kind = 1, std::optional<double> row = {}, std::optional<double> col = {},
                  double length = 10, int page = 0, int thickness = 2);
Image WIMAGEWINDOW(const Window& w, double row, double col, double width, double height, int page = 0,
                   bool transparent = false);
void ZTSETIMAGE(const Image& i, const std::string& name, bool lResource = false);
void ZTLOADIMAGE(const Image& i, const std::string& file);
std::string ZTGETIMAGE(const Image& i);
Bitmap WICONWINDOW(const Window& w, const std::string& name, double row, double col);
Bitmap WBMPWINDOW(const Window& w, const std::string& name, double row, double col);
void ZTICONSIZE(const Bitmap& p, double width, double height);
void ZTBMPSIZE(const Bitmap& p, double width, double height);
void ZTICONLOAD(const Bitmap& p, const std::string& file);
bool ZTBMPLOAD(const Bitmap& p, const std::string& name);
void ZTICONREFRESH(const Bitmap& p);
void ZTBMPREFRESH(const Bitmap& p);
void ZTBMPCLEAR(const Bitmap& p);
Tile WMETROBUTTONWINDOW(const Window& w, const std::string& caption = "", long textColour = -1, long backColour = -1,
                        const std::string& bitmap = "", Block action = {}, double row = 0, double col = 0,
                        const std::string& message = "", bool transparent = true);
void WMETROBUTTONSTYLE(const Window& w, int n);
void HIDEMETROBUTTON(const Tile& t);
void SHOWMETROBUTTON(const Tile& t);
void CHANGEICONEMETROBUTTON(const Tile& t, const std::string& bitmap);
// A shown tile whose function cannot be opened (yet): visible, greyed.
void GREYMETROBUTTON(const Tile& t);
// Hides every window of the program (shutdown).
void ZTHIDEALLWINDOWS();

// ---- message boxes and input box (msgbox.cpp) -------------------------------------------------

using Lines = std::vector<std::string>;
// A text cut at its line breaks (CR LF or LF).
Lines ZTSPLITLINES(const std::string& text);
// The first button has the keyboard unless defaultButton names another (a question whose step
// cannot be undone defaults to "Não"); the focused button is marked.
int ZTAVISO(const Lines& lines = {"Clique Ok para continuar"}, const Lines& buttons = {"Ok"},
            const std::optional<std::string>& title = {}, const std::string& bitmap = "alert", const Value& unused = {},
            int fontKind = 4, int defaultButton = 1);
int ZTAVISO(const std::string& text, const Lines& buttons = {"Ok"}, const std::optional<std::string>& title = {},
            const std::string& bitmap = "alert", const Value& unused = {}, int fontKind = 4, int defaultButton = 1);
int AVISO(const Lines& lines = {"Clique Ok para continuar"}, const Lines& buttons = {"Ok"},
          const std::string& title = "ATENÇÃO", const Value& unused = {}, int defaultButton = 1, int fontKind = 1,
          int width = 0, const std::string& bitmap = "alert");
int AVISO(const std::string& text, const Lines& buttons = {"Ok"}, const std::string& title = "ATENÇÃO",
          const Value& unused = {}, int defaultButton = 1, int fontKind = 1, int width = 0,
          const std::string& bitmap = "alert");
// Long lines wrap at the box's width: nothing is cut and nothing scrolls sideways.
int ZT_ALERT(const Value& text = Value("Alerta do sistema"), const Lines& buttons = {"Ok"},
             const std::string& title = "Atenção", int defaultButton = 1, const Value& unused = {}, int fontKind = 1,
             int width = 0, const std::string& bitmap = "alert");
// The input box: true on "Ok" with the value updated.
bool ZTMSGGET(const std::string& title, const std::string& prompt, Value& value, const std::string& picture = "@K!",
              const std::string& message = "Digite.", std::function<bool()> valid = {},
              const std::vector<std::string>& choices = {});
