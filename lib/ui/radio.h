/*
 * Declares the records behind radio groups and multi-line edits, and the calls that forms use on
 * them. A form creates a record, fills in its items, text and callbacks, and the window layer
 * later builds the widget into control. The record holds the value the form works with, while the
 * widget reports the user's changes to it. Calls that need the widget do nothing or return a
 * default while control is empty.
 */
#pragma once
// Radio groups (ZT_TRadMenu, a radio menu with per-item positions) and multi-line edits.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "ui/window.h"

class QRadioButton;
class QButtonGroup;
class ZT_TMultiGet;

// A set of radio buttons acting as one value from 1 to the number of items. The value itself lives
// with the caller, reached through bGet and bSet; the class keeps only a copy in current_.
class ZT_TRadMenu : public QObject {
    Q_OBJECT
public:
    // Positions in kit cells of 13 × 7 pixels: item i at (itemRows[i] × 1.25, itemCols[i]) when both
    // lists are given, else at (row + (i - 1) × 0.925, col).
    ZT_TRadMenu(double row, double col, const std::vector<std::string>& prompts, std::function<int()> get,
                std::function<void(int)> set, QWidget* parent, std::function<void()> change,
                const std::vector<std::string>& messages, int width, int height, bool look3d,
                const std::vector<double>& itemRows = {}, const std::vector<double>& itemCols = {});

    // The buttons are children of the parent widget; option n is at index n - 1.
    std::vector<QRadioButton*> aItems;
    // Asked at construction and by Refresh; without it option 1 is taken.
    std::function<int()> bGet;
    std::function<void(int)> bSet;
    // Runs after bSet, so it may read the value through the caller's own storage.
    std::function<void()> bChange;
    std::function<bool(int)> bWhen;   // whether item n may be chosen (none: all)
    std::string cMsg;

    int nOption() const;
    // The route for a user's choice: marks, stores and reports it.
    void nOption(int n);
    // Marks option n without storing or reporting it.
    void SetOption(int n);
    void GoPrevNext(bool forward);
    void GoPrev() { GoPrevNext(false); }
    void GoNext() { GoPrevNext(true); }
    void Refresh();
    void Select(QRadioButton* button);
    void SetFont(const QFont& font);
    void Disable();
    void Enable();
    void Show();
    void Hide();
    void End();

private:
    // The marked option, counted from 1. SetOption and Refresh keep it in step with the buttons.
    int current_ = 1;
};

// The form's side of a radio group, shared between the form and its window.
struct ZtRadio {
    struct Item { double row = 0, col = 0; std::string caption, message; };
    std::vector<Item> items;              // 1
    // The value that GRPGET returns. The control writes it on a user's choice and reads it on
    // Refresh.
    int selected = 1;                     // 3
    std::string label;                    // 4
    // Empty until the window's controls are realised; owned by this record.
    std::unique_ptr<ZT_TRadMenu> control; // 5
    std::function<bool()> bChange = [] { return true; };   // 6
    // The group's place among the controls at first, then the window's last key at each change.
    int key = 0;                          // 7
    int page = 0;                         // 8
    // When true, a change leaves the window's buttons as they are.
    bool noAutoEnable = false;            // 9
    int helpId = 0;                       // 10
    std::weak_ptr<ZtWindow> oWnd;
    // Whether the items keep their own positions (false: a vertical group).
    bool ownPositions() const;
};
using Radio = std::shared_ptr<ZtRadio>;

Radio GRUPONEW(const Window& w, int page = 0, bool noAutoEnable = false, int helpId = 0);
void ADDCHECK(const Radio& r, double row, double col, const std::string& caption, const std::string& message = "");
void RADIOACTION(const Radio& r, std::function<bool()> callback);
int GRPGET(const Radio& r);
void GRPSET(const Radio& r, int n);
void GRPREFRESH(const Radio& r);
void DISABLERADIO(const Radio& r);
void ENABLERADIO(const Radio& r);
void DISABLERADIOITEM(const Radio& r, int n);
void ENABLERADIOITEM(const Radio& r, int n);
void RADIOFOCUS(const Radio& r);
void ADDLABELRADIO(const Radio& r, const std::string& text);
int RADIOKEY(const Radio& r);

// The form's side of a multi-line edit. The bounds are in form rows and columns and are read when
// the widget is built.
struct ZtEdit {
    double top = 0, left = 0, bottom = 0, right = 0;
    std::string text;
    bool readOnly = false;
    // Owned by its parent widget. The pointer turns null when Qt deletes the widget, so the calls
    // below fall back to the record or do nothing.
    QPointer<ZT_TMultiGet> control;
    std::function<void()> bChange;
    int page = 0;
    std::optional<QFont> font;
    std::function<bool()> bValid = [] { return true; };
    bool hScroll = true;
    // The reverse of WEDITTEXT's vScroll argument.
    bool noVScroll = false;
    std::function<bool()> bArrows = [] { return true; };
    std::weak_ptr<ZtWindow> oWnd;
};
using Edit = std::shared_ptr<ZtEdit>;

Edit WEDITTEXT(const Window& w, double top, double left, double bottom, double right, bool readOnly = false,
               int page = 0, std::optional<QFont> font = std::nullopt, bool hScroll = true, bool vScroll = true);
// With a text: stores it and returns it. Without: the text as typed (whoever puts it into SQL
// escapes it there, with ZTSTRTOSQL or the record handle).
std::string TEXTEDIT(const Edit& e, std::optional<std::string> text = std::nullopt);
// Appends to the widget only, so it has no effect before the edit is realised.
void APPENDTEXTEDIT(const Edit& e, const std::string& text);
void EDITREFRESH(const Edit& e);
void ZTBCHANGEEDIT(const Edit& e, std::function<void()> callback);
void GETEDITACTION(const Edit& e, std::function<bool()> callback);
void ZTBEVENTEDIT(const Edit& e, std::function<bool()> callback);
// The cursor's line in the widget, or 1 while there is none; the column call follows the same
// rule.
int ZTGETEDITLINATUAL(const Edit& e);
int ZTGETEDITCOLATUAL(const Edit& e);
int GETEDITKEY(const Edit& e);
void DISABLEGETEDIT(const Edit& e);
void ENABLEGETEDIT(const Edit& e);
void DISABLEEDITTEXT(const Edit& e);
void ENABLEEDITTEXT(const Edit& e);
void ZTEDITFOCUS(const Edit& e);
void ZTSETPARENTEDITFOLDER(const Window& w);
void FORMATFILETXT();
