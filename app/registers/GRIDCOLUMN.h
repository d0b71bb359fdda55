#pragma once
// A list window's grid: each column described once (its title, picture and width on the grid, what
// the SELECT reads for it, how its cell is made, its cell on the blank row), and the SELECT list,
// rows, blank row, titles and widths made from the list of a grid's columns. The register lists,
// the invoice and title lists and the list of transmitted invoices all describe their columns so.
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

// A blank row's cell of n blanks: a column whose blank differs from what the schema gives.
velq::Value gridBlanks(size_t n);

// A column of a grid. Its element in the grid's rows is its place in the list.
struct GridColumn {
    std::string title;
    int width = 0;                        // pixels; 0: kept in the row, not shown
    // SQL expressions of the SELECT: "table.column" is read back as column, "... AS name" as name
    std::vector<std::string> reads = {};
    // its cell on the blank row of an empty grid (a value of any type); none given: as many blanks
    // as the one stored text column it reads holds in the schema (gridBlankRow's tables)
    velq::Value blank = {};
    GridCell cell = {};                   // empty: the text of the first value read
    std::string picture = {};             // of the grid's column
    int kind = 0;                         // of the grid's column (2 picture, 3 date)
    std::string message = {};             // shown while the cell is edited
    bool edit = false;                    // the cell is typed into
};
using GridColumns = std::vector<GridColumn>;

// What the SELECT reads: each expression the columns read, once and in their order.
std::string gridSelectList(const GridColumns& columns);
// The values the column read from the query's current row, in the order of its reads.
std::vector<velq::Value> gridReads(const GridColumn& column, const ZtSqlData& d);
// The grid row of the query's current row.
velq::Value gridRow(const GridColumns& columns, const ZtSqlData& d);
// The one row of an empty grid. A column without a blank of its own that reads one stored text
// column of one of the tables has that column's width in blanks.
velq::Value gridBlankRow(const GridColumns& columns, const std::vector<std::string>& tables = {});
// The titles (short form: the elements in order) and the pixel widths of the columns shown.
std::vector<BrowseShortColumn> gridTitles(const GridColumns& columns);
std::vector<int> gridWidths(const GridColumns& columns);

// A grid whose rows are objects a search hands on (Row: the transmitted invoices): each column is
// a GridColumn (its title, width, reads and blank; its cell unused), what it read goes into the
// row's object (take) and its cell is made from the object (show).
template <class Row>
struct GridObjectColumn {
    GridColumn column;
    std::function<void(Row&, const std::vector<velq::Value>& read)> take;
    std::function<velq::Value(const Row&)> show;
};
template <class Row>
using GridObjectColumns = std::vector<GridObjectColumn<Row>>;

// The grid columns of the object columns, for the SELECT list, blank row, titles and widths.
template <class Row>
GridColumns gridColumns(const GridObjectColumns<Row>& columns) {
    GridColumns out;
    for (const GridObjectColumn<Row>& c : columns) out.push_back(c.column);
    return out;
}

// The object of the query's current row: every column takes what it read, once.
template <class Row>
Row gridObject(const GridObjectColumns<Row>& columns, const ZtSqlData& d) {
    Row row{};
    for (const GridObjectColumn<Row>& c : columns)
        if (c.take) c.take(row, gridReads(c.column, d));
    return row;
}

// The grid row of an object.
template <class Row>
velq::Value gridObjectRow(const GridObjectColumns<Row>& columns, const Row& row) {
    velq::Array cells;
    for (const GridObjectColumn<Row>& c : columns) cells.push_back(c.show(row));
    return velq::Value(cells);
}
