#pragma once
// The row browse control: the grid under every array browse. It draws a header line and one
// line per row from its line callback, keeps a current row (nAt) and column (nColAct), scrolls,
// and edits one cell at a time in a small editor laid over the cell.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTableView>

#include "platform/value.h"

class ZT_TWBrowse;
class QMenu;
class QDialog;

// Bitmaps shown in grid cells ("check0", "check1", "status1" ...): a cell whose value is a number
// shows the bitmap with that handle. Names are matched without regard to case.
int GRIDBITMAP(const std::string& name);
QPixmap gridBitmapPixmap(int handle);
std::string gridBitmapName(int handle);

// Settings colour (red + 256 * green + 65536 * blue) to a Qt colour.
QColor gridColor(long bgr);

// Legend row of a grid: {bitmap number, caption}.
struct LegendRow {
    int nBitmap = 0;
    std::string cCaption;
};

// Model over the control's rows: every cell comes from the control's line callback.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(ZT_TWBrowse* browse);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows or columns changed in number or content: everything is read anew.
    void reload();
    // Cells changed, same shape.
    void repaintAll();
    // The cells of row n (1-based), as the line callback gives them (cached for the last row asked).
    const velq::Array& cells(int row) const;

private:
    ZT_TWBrowse* browse_;
    int rows_ = 0;
    int cols_ = 0;
    mutable int cachedRow_ = -1;
    mutable velq::Array cached_;
};

// Header line: two-band grey gradient and the header text, right-aligned for justified columns.
class GridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit GridHeader(ZT_TWBrowse* browse);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    ZT_TWBrowse* browse_;
};

// The cell editor: an entry field over the cell (or a drop-down list for pick lists and logical
// values). The edit's outcome goes to the continuation the control was given.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(ZT_TWBrowse* browse);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ZT_TWBrowse* browse_;
};

class ZT_TWBrowse : public QTableView {
    Q_OBJECT
public:
    using Action = std::function<void(ZT_TWBrowse*, int row, int col, int column)>;

    explicit ZT_TWBrowse(QWidget* parent = nullptr);
    ~ZT_TWBrowse() override;

    // Position in cells (top × 14, left × 8) unless pixel; width and height in pixels (default 100).
    static ZT_TWBrowse* New(double top, double left, int width, int height, std::function<velq::Array()> line,
                            std::vector<std::string> headers, std::vector<int> colSizes, QWidget* owner,
                            long clrText = 0, long clrPane = 16777215, const std::string& msg = {}, bool pixel = false,
                            std::vector<Action> actions = {}, bool scrollBars = true);

    // Work-area mode ("Array" for a list).
    std::string cAlias;
    // Line callback (the cells of the current row), navigation callbacks, change callback.
    std::function<velq::Array()> bLine;
    std::function<int(int)> bSkip;
    std::function<void()> bGoTop, bGoBottom;
    std::function<int()> bLogicLen;
    std::function<void()> bChange;
    // Makes row n the one the line callback reads, for drawing rows other than the current one;
    // the caller puts the current row back afterwards.
    std::function<void(int)> bGoToRow;

    int nRowPos = 1, nColPos = 1, nLen = 0, nAt = 1, nColAct = 1;
    bool lHitTop = false, lHitBottom = false, lMChange = true;
    bool lAutoEdit = false, lAutoSkip = false, lCellStyle = false;
    std::vector<std::string> aHeaders;
    std::vector<int> aColSizes;
    long nClrBackHead = 0, nClrForeHead = 0, nClrBackFocus = 0, nClrForeFocus = 16777215;
    long nClrText = 0;
    std::function<long(int row)> nClrPane;    // background of a row
    std::vector<bool> aJustify;
    std::vector<Action> aActions;
    int nLineStyle = 2;
    bool lDrawSelected = true;
    std::function<bool()> bLostFocus, bEndItens;
    // Down on the last row: a grid whose rows the user keys in adds the row after it, as Insert
    // adds it (every such grid, the same way). True when the key was taken.
    std::function<bool()> bDownPastLast;
    bool lEditing = false;
    std::function<void()> bSelectAll, bSelectNone, bReverse;
    velq::Value aArray;
    std::function<void()> bOnEvent;
    bool lLegenda = false;
    std::vector<int> aIcons;
    std::vector<LegendRow> aLegenda;
    bool lNoCheckAge = false;
    bool lMultiSel = false;
    std::string cMsg;
    // Key-down (virtual-key code), character, double-click, right-click and left-click callbacks.
    std::function<void(int key)> bKeyDown, bKeyChar;
    std::function<void(int row, int col)> bLDblClick, bRClicked, bLClicked;

    // Moves of the current row and column.
    void GoUp();
    void GoDown();
    void GoLeft();
    void GoRight();
    void GoTop();
    void GoBottom();
    void PageUp();
    void PageDown();
    // Makes row n current through the skip callback (nothing on an empty grid).
    void GoToRow(int n);
    // Lines of rows that fit the client height.
    int nRowCount() const;
    // Column under a horizontal position in the viewport, never less than 1.
    int nAtCol(int x) const;

    // Rows read anew from the callbacks (count included) and repainted.
    void Refresh();
    // Current row redrawn with the bar.
    void DrawSelect();
    // The list and its plain navigation callbacks.
    void SetArray(velq::Value list);
    // New headers and display callbacks; missing widths are computed.
    void SetCols(std::vector<std::function<velq::Value()>> columns, std::vector<std::string> headers,
                 std::vector<int> widths = {});
    void setColSizes(const std::vector<int>& sizes);

    // The cell editor over column col (0: nColAct) of the current row. Without a pick list a
    // logical value edits through {"Sim", "Não"}. The outcome reaches `done` once the editor
    // closes: accepted (and the edited value) or refused (and the old value).
    void lEditCol(int col, const velq::Value& value, const std::string& picture,
                  std::function<void(bool accepted, velq::Value value)> done,
                  long clrText = -1, long clrPane = -1, std::vector<std::string> pickList = {}, int startKey = 0);

    // The legend window (false without legend rows); LegendWindow builds it without running it.
    bool Showlegenda();
    QDialog* LegendWindow();
    // The right-click menu; MenuItems builds it without running it (nullptr when there is none).
    void Menu(int row, int col);
    QMenu* MenuItems();

    // True within 5475 days of today (both limits included) and for anything that is not a date.
    static bool IsOutRangeDate(const velq::Value& value);

    GridModel* gridModel() const { return model_; }
    // What the cell editor is working on, for the delegate.
    struct PendingEdit {
        bool active = false;
        bool accepted = false;
        bool badDate = false;
        velq::Value value;
        velq::Value result;
        std::string picture;
        std::vector<std::string> pickList;
        int startKey = 0;
        long clrText = 0, clrPane = 0;
        std::function<void(bool, velq::Value)> done;
    };
    PendingEdit& pendingEdit() { return edit_; }
    // The editor widget while a cell is edited (nullptr otherwise).
    QWidget* cellEditor() const;

    // Cells of row n (1-based) as the line callback gives them.
    velq::Array lineAt(int n);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void syncView();
    void editorClosed(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    GridModel* model_;
    GridDelegate* delegate_;
    PendingEdit edit_;
    QPersistentModelIndex editIndex_;
    bool syncing_ = false;
};
