#pragma once
// The array browse: an in-memory list of rows shown and edited in a grid. Screens declare it
// (BROWSECLASSNEW, BROCOLUMN, BROEDIT and the setters), the window realises it (DEFINECLASS) and
// the screens read and write it through the accessors (CB, GB, VAR, GETBROCONTEUDO ...).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

#include "platform/value.h"
#include "ui/browse_control.h"
#include "ui/multisel.h"

class QWidget;

// A grid column, in display order.
struct BrowseColumn {
    std::string cHeader;
    bool lEdit = false;
    std::function<velq::Value()> bData;          // what the cell shows for the current row
    std::string cPicture;                        // picture of the cell editor ("Z..." zero-fills)
    std::function<velq::Value()> bEditValue;     // the value put into the editor
    std::function<void()> bSave;                 // after an accepted edit
    std::function<velq::Value()> bValid;         // check after an edit and by F3 (only true accepts; nil:
                                                 // undecided, the cell is edited again with what was typed)
    std::string cColMessage;                     // shown while the cell is edited
    // Short form: the element shown (bData unset) and its display kind (2 picture, 3 date).
    int nElement = 0;
    int nKind = 0;
    velq::Value uExtra;
};

// Short form of a column: {header, picture, kind, extra}.
struct BrowseShortColumn {
    std::string cHeader;
    std::string cPicture;
    int nKind = 0;
    velq::Value uExtra;
};

// What the grid needs of the window that holds it.
struct BrowseWindowLink {
    std::string title;                                   // the window's title
    std::function<bool()> eventsMode;                    // lEvents of the window
    std::function<void()> enableButtons;                 // ENABLEALLWINBUTTONS
    std::function<void()> userChanged;                   // a cell taken, a row added or deleted by the user
    std::function<bool(int key)> runHotKey;              // the window's hot keys: true when one ran
    std::function<void(const std::string&)> showMessage; // the window's message bar
    QWidget* dialog = nullptr;                           // oDialog
    std::function<QWidget*(int page)> folderPage;        // the folder's dialog for a page (nullptr: none)
};

struct BrowseDescriptor {
    BrowseDescriptor() = default;
    BrowseDescriptor(const BrowseDescriptor&) = delete;
    BrowseDescriptor& operator=(const BrowseDescriptor&) = delete;
    ~BrowseDescriptor();   // destroys the control, whose callbacks point here
    double nTop = 0, nLeft = 0, nHeight = 0, nWidth = 0;            // 1-4
    std::vector<BrowseColumn> aColumns;                             // 5
    velq::Value aRows = velq::Value::array();                       // 6
    QPointer<ZT_TWBrowse> oBrowse;                                  // 7
    int nCurrent = 1;                                               // 8
    std::vector<std::pair<int, std::function<void()>>> aHotKeys;    // 9
    int nLastKey = 0;                                               // 10
    velq::Value uEditValue;                                         // 11
    std::function<bool()> bAddLine = [] { return true; };           // 12
    bool lFormGrid = false;   // rows keyed in by the user (BROAPPEND): the grid keeps its own status text
    std::function<bool()> bEnd = [] { return true; };               // 13
    std::function<bool()> bDeleteLine = [] { return true; };        // 14
    std::function<void()> bEvent;                                   // 15
    std::string cMessage;                                           // 16
    bool lCellStyle = true;                                         // 17
    QPointer<QWidget> oParent;                                      // 18
    bool lEditable = true;                                          // 19
    bool lMultiSelect = false;                                      // 20
    std::unique_ptr<TMULTISEL> oMultiSel;                           // 21
    std::pair<int, int> aCheckBitmaps{0, 0};                        // 22
    int nPage = 0;                                                  // 23
    std::function<void()> bAction;                                  // 24
    std::vector<std::pair<int, std::vector<std::string>>> aColumnLists;  // 25
    bool lScrollBars = true;                                        // 26
    std::vector<int> aSortState;                                    // 27
    bool lHeaderSort = true;                                        // 28
    bool lSelectionMenu = true;                                     // 29
    std::optional<std::vector<LegendRow>> aLegend;                  // 30
    std::optional<std::vector<int>> aColSizes;                      // 33
    bool lPixel = false;                                            // 34
    std::vector<int> aLockedRows;                                   // 35
    // The window the grid was realised in.
    BrowseWindowLink window;
    bool lEditableAtRealisation = true;
};
using Browse = std::shared_ptr<BrowseDescriptor>;

// Creation and placement.
Browse BROWSECLASSNEW(double top, double left, double bottom, double right, const std::string& message = "",
                      bool lPixel = false);
void BROCOLUMN(const Browse& b, std::vector<BrowseColumn> columns);
void BROCOLUMN(const Browse& b, const std::vector<BrowseShortColumn>& columns);
void BROEDIT(const Browse& b, velq::Value row);
// Realises the grid in a parent widget (the window's dialog, or a folder page for nPage > 0).
void DEFINECLASS(const Browse& b, BrowseWindowLink window);

// Setters.
void BROAPPEND(const Browse& b, std::function<bool()> callback);
void BROEND(const Browse& b, std::function<bool()> callback);
void BRODELETE(const Browse& b, std::function<bool()> callback);
void BROEVENT(const Browse& b, std::function<void()> callback);
void BROEVENTONCHECK(const Browse& b, std::function<void()> callback);
void BRODBLCLICK(const Browse& b, std::function<void()> callback);
void BROHOTKEY(const Browse& b, int key, std::function<void()> callback);
void BROCOMBO(const Browse& b, int column, std::vector<std::string> items);
void BROCELLSTYLE(const Browse& b);
void BRONOCELLSTYLE(const Browse& b);
void BRONOBARSSTYLE(const Browse& b);
void BRONOEDIT(const Browse& b);
void BROMULTISELECT(const Browse& b);
void BRONORIGHTCLICK(const Browse& b);
void BROSETORDENAHEADER(const Browse& b, std::optional<bool> flag);
void BROSETSIZEHEADERS(const Browse& b, std::vector<int> widths);
void BRONOEDITLINES(const Browse& b, std::vector<int> rows);
void BROLEGEND(const Browse& b, std::optional<std::vector<LegendRow>> legend);
void SETVAR(const Browse& b, velq::Value value);
void BROEMPTYCAB(const Browse& b);
bool BROEDITCOL(const Browse& b, int column);
bool BRONOEDITCOL(const Browse& b, int column);

// Accessors.
velq::Value CB(const Browse& b, int n);
void GB(const Browse& b, int n, const velq::Value& value);
velq::Value VAR(const Browse& b);
void BROSETVALUE(const Browse& b, int row, int n, const velq::Value& value);
velq::Array& GETBROCONTEUDO(const Browse& b);
int GETBROATUAL(const Browse& b);
std::vector<int> GETBROSELECT(const Browse& b);
int BROGETCOL(const Browse& b);
int BROLASTKEY(const Browse& b);
int BRORETORNAQTDECOLUNAS(const Browse& b);

// Control operations.
void BROSETCOLUMN(const Browse& b, int n);
void BROSETLINE(const Browse& b, int n, bool lRepaint = true);
void BROSETFOCUS(const Browse& b);
void BRODISABLE(const Browse& b);
void BROENABLE(const Browse& b);
void BROHIDE(const Browse& b);
void BROSHOW(const Browse& b);
void BROFILLCAB(const Browse& b);
void BROCOLORHEAD(const Browse& b);
// The count message of the rows as the grid's status text, row 1 current, repaint.
void BROREFRESHNOW(const Browse& b, bool = false, bool = false);
// The grid's status text from now on (shown at once when the grid has the focus).
void BROMESSAGE(const Browse& b, const std::string& text);
void BROALLDELETE(const Browse& b);
bool BROLINEDELETE(const Browse& b);
void BROALLSELECT(const Browse& b);
void BROALLUNSELECT(const Browse& b);
// The rows as an HTML report; false when there are no rows or no report engine is present.
bool BROCLASSPRINT(const Browse& b, std::optional<std::string> title = std::nullopt);
// Where the grid print goes (the report engine installs it): title, headers, rows.
using BrowsePrinter = std::function<bool(const std::string& title, const std::vector<std::string>& headers,
                                         const velq::Array& rows)>;
void setBrowsePrinter(BrowsePrinter printer);

// Header-click sort of column n (what the header actions run).
void SORTCOLUNM(const Browse& b, int n);
// Zero fill of an edited text: the number in it written with as many digits as the picture has 9s
// (texts only; other values unchanged).
velq::Value browseZeroFill(const velq::Value& value, const std::string& picture);
// The count message of a search that listed c rows (a list puts it in the grid with BROMESSAGE).
std::string browseCountMessage(size_t c);
