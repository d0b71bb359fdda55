/*
 * Declares the descriptor of a grid and the free functions that work on it. A caller obtains the
 * shared descriptor from ZTXBROWSECLASSNEW and passes it to the functions that take headers,
 * sizes, rows and callbacks. ZTDEFINEXBROWSE then realises it in a window and can refuse, so its
 * result needs checking. The functions after that one read and change values, rows, selection and
 * focus through the same descriptor, so the handle is the one thing the caller has to keep.
 */
#pragma once
// The extended browse: a second grid kind, declared with its own descriptor in the same style as
// the array browse and placed in a window as control type 17.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

#include "platform/value.h"
#include "ui/browse_control.h"
#include "ui/window.h"

// One grid's settings and state. The initialisers describe a grid with header, footer, cells,
// lines and scroll bars all on, which the NO... functions are there to change.
struct ZtXBrowse {
    int page = 0;                                          // 1
    double top = 0, left = 0, width = 300, height = 200;   // 2-5
    std::vector<std::string> headers;                      // 6
    std::vector<int> colSizes;                             // 7
    std::function<void()> bChange, bDblClick, bRClick;     // 8-10
    std::string message;                                   // 14
    // Starts as an empty array and not as a null value, so a grid without data still has an array
    // to look at.
    velq::Value rows = velq::Value::array();               // 15
    // Both start empty. Calling an empty std::function throws, so test them before a call.
    std::function<bool()> bWhen, bValid;                   // 16, 17
    std::vector<std::string> pictures;                     // 18
    // No value and an empty list are different states here: the first means that no alignment was
    // given at all.
    std::optional<std::vector<int>> headerAlign;           // 19
    bool cellStyle = true, gridLines = true, footer = true; // 20-22
    // Becomes null by itself when Qt destroys the widget, so test it before each use; the
    // descriptor can outlive the grid on screen.
    QPointer<ZT_TWBrowse> control;                         // 25
    bool header = true;                                    // 26
    std::optional<int> headerHeight, rowHeight, footerHeight;  // 27-29
    bool scrollBars = true;                                // 30
    std::vector<std::pair<int, velq::Value>> editSettings; // 31: {edit type, picture or list}
    std::vector<std::pair<int, std::function<bool()>>> validEdits;  // 32
    bool fillClient = false;                               // 33
    velq::Value lineAppend = velq::Value::array();         // 34
    // Unlike bWhen and bValid, this and bDelete start with a callback that agrees, so they can be
    // called without a test until someone stores an empty one.
    std::function<bool()> bAppend = [] { return true; };   // 35
    std::function<bool()> bDelete = [] { return true; };   // 36
    int lastKey = 0;                                       // 37
    bool deleteAllowed = true;                             // 38
    bool multiSelect = false;                              // 39
    std::function<void()> bSelection;                      // 40
    std::optional<std::vector<int>> legend;                // 41
    // Weak, so the descriptor does not keep its window alive; lock it and test the result.
    std::weak_ptr<ZtWindow> oWnd;
    std::vector<int> aSelected;                            // the kit grid's selected rows
    int nRowSelect() const;
};
using XBrowse = std::shared_ptr<ZtXBrowse>;

// Height comes before width here, while the struct lists width first. Both are double, so swapped
// arguments compile unnoticed.
XBrowse ZTXBROWSECLASSNEW(const Window& w, std::optional<double> top = std::nullopt, std::optional<double> left = std::nullopt,
                          double height = 200, double width = 300, const std::string& message = "", int page = 0,
                          bool lFillClient = false);
void ZTXBROWSEHEADERS(const XBrowse& x, std::vector<std::string> headers);
void ZTXBROWSECOLSIZES(const XBrowse& x, std::vector<int> sizes);
void ZTXBROWSEBCHANGE(const XBrowse& x, std::function<void()> callback);
void ZTXBROWSEDBLCLICK(const XBrowse& x, std::function<void()> callback);
void ZTXBROWSERCLICK(const XBrowse& x, std::function<void()> callback);
void ZTXBROWSEADDDATA(const XBrowse& x, velq::Value row);
void ZTXBROWSESETARRAY(const XBrowse& x, velq::Value rows);
void ZTXBROWSEBWHEN(const XBrowse& x, std::function<bool()> callback);
void ZTXBROWSEBVALID(const XBrowse& x, std::function<bool()> callback);
void ZTXBROCOLPICT(const XBrowse& x, std::vector<std::string> pictures);
void ZTXBROWSEHEADERALIGN(const XBrowse& x, std::vector<int> align);
void ZTXBROWSENOCELLS(const XBrowse& x);
void ZTXBROWSENOLINES(const XBrowse& x);
void ZTXBROWSENOFOOTER(const XBrowse& x);
void ZTXBROWSENOHEADER(const XBrowse& x);
void ZTXBROWSECONFIGALTURAS(const XBrowse& x, std::optional<int> header, std::optional<int> row, std::optional<int> footer);
void ZTXBROWSENOBARS(const XBrowse& x);
bool ZTXBROWSECONFIGEDIT(const XBrowse& x, std::vector<std::pair<int, velq::Value>> settings);
void ZTXBROWSEVALIDEDIT(const XBrowse& x, int column, std::function<bool()> callback);
void ZTXBROWSELINEAPPEND(const XBrowse& x, velq::Value row);
void ZTXBROAPPEND(const XBrowse& x, std::function<bool()> callback);
void ZTXBRODELETE(const XBrowse& x, std::function<bool()> callback);
int ZTXBROWSELASTKEY(const XBrowse& x);
void ZTXBRONODELETELINE(const XBrowse& x);
void ZTXBROWSEMULTISELECT(const XBrowse& x);
void ZTXBROWSEDBLCLICKMULTISELECT(const XBrowse& x, std::function<void()> callback);
void ZTXBROLEGEND(const XBrowse& x, std::optional<std::vector<int>> legend);
// Realises the grid; false (with its message) when the edit settings do not match the columns.
bool ZTDEFINEXBROWSE(const XBrowse& x, const Window& w);

velq::Value ZTXBROWSEGETVALUE(const XBrowse& x, int row = 0, int column = 0);
bool ZTXBROWSESETVALUE(const XBrowse& x, const velq::Value& value, int row = 0, int column = 0);
// Hands out a modifiable reference and not a copy: a write through it changes the array itself.
velq::Array& ZTXBROWSERETURNARRAY(const XBrowse& x);
int ZTXBROWSENTOTROWS(const XBrowse& x);
int ZTXBROWSENROWSELECT(const XBrowse& x);
int ZTXBROWSENCOLSELECT(const XBrowse& x);
int ZTXBROGETCOL(const XBrowse& x);
bool ZTXBROHASDATA(const XBrowse& x);
// The list comes back by value, so later changes of the selection do not show in it.
std::vector<int> ZTXBROWSEARRAYSELECT(const XBrowse& x);
bool ZTXBROWSEALLDELETE(const XBrowse& x);
void ZTXBROWSEREFRESH(const XBrowse& x, bool lBottom = false);
void ZTXBROSETFOCUS(const XBrowse& x);
void ZTXBRODISABLE(const XBrowse& x);
void ZTXBROENABLE(const XBrowse& x);
