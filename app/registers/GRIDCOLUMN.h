#pragma once
// A list window's grid: each column described once (its title, picture and width
// on the grid, what the SELECT reads for it, how its cell is made, its cell on the blank row), and
// the SELECT list, rows, blank row, titles and widths made from the list of a grid's columns.
#include <functional>
#include <string>
#include <vector>

#include "data/sql.h"
#include "platform/value.h"
#include "ui/browse.h"

// How a cell is made from the values its column read (in the order of GridColumn::reads).
using GridCell = std::function<velq::Value(const std::vector<velq::Value>& read)>;

// The cell of a column that reads nothing: the same value on every row.
GridCell fixedCell(const velq::Value& value);
// The number of the first value read.
velq::Value numberCell(const std::vector<velq::Value>& read);
// The first value read as the query gave it (a date stays a date).
velq::Value storedCell(const std::vector<velq::Value>& read);

// A column of a grid. Its element in the grid's rows is its place in the list.
struct GridColumn {
    std::string title;
    int width = 0;                        // pixels; 0: kept in the row, not shown
    std::vector<std::string> reads = {};  // SQL expressions of the SELECT ("table.column" is read back as column)
    velq::Value blank = {};               // its cell on the blank row of an empty grid
    GridCell cell = {};            // empty: the text of the first value read
    std::string picture = {};             // of the grid's column
    int kind = 0;                         // of the grid's column (2 picture, 3 date)
    std::string message = {};             // shown while the cell is edited
    bool edit = false;                    // the cell is typed into
};
using GridColumns = std::vector<GridColumn>;

// What the SELECT reads: each expression the columns read, once and in their order.
std::string gridSelectList(const GridColumns& columns);
// The grid row of the query's current row.
velq::Value gridRow(const GridColumns& columns, const ZtSqlData& d);
// The one row of an empty grid.
velq::Value gridBlankRow(const GridColumns& columns);
// The titles (short form: the elements in order) and the pixel widths of the columns shown.
std::vector<BrowseShortColumn> gridTitles(const GridColumns& columns);
std::vector<int> gridWidths(const GridColumns& columns);
