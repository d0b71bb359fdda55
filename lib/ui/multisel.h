#pragma once
// Which rows of a multi-select grid are selected, and the right-click selection menu.
#include <memory>
#include <vector>

#include "platform/value.h"

class ZT_TWBrowse;
class QMenu;

class TMULTISEL {
public:
    bool lSelectAll = false;       // the last bulk operation was select-all
    std::vector<int> aRecNo;       // selected rows, in the order they were selected
    ZT_TWBrowse* oLbx = nullptr;   // the grid control
    bool lSelect = false;          // whether the row last asked about with recording on is selected
    int nId = 0;                   // position in aRecNo of the row last asked about (0: not selected)
    bool lMenu = true;             // the selection menu is offered

    // Wires itself into the control's double-click, right-click, key-down and line callbacks, and
    // selects the rows whose element 1 is true.
    static std::unique_ptr<TMULTISEL> New(ZT_TWBrowse* control, bool lMenu = true);

    bool IsSelect(int row, bool lRecord = false);
    void SelectAll();
    void UnSelectAll();
    void Reverse();
    // Select of the control's current row.
    void Click();
    // Toggles the row asked for: removed from aRecNo when there, appended otherwise.
    void Select(int row);
    // The selection menu at a position of the control (only when lMenu); MenuItems builds it.
    void Menu(int row, int col);
    QMenu* MenuItems();
    // Rebuilds aRecNo from the rows whose element 1 is true, in row order.
    void Rebuild(const std::vector<velq::Value>& rows);

private:
    void repaint();
};
