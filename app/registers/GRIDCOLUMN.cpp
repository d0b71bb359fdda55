/*
 * Turns a list of grid column descriptions into the SELECT list, the rows, the blank row, the
 * titles and the widths of a grid. Each column names the expressions it reads; gridSelectList asks
 * for them, and gridReads later finds them in the result by the name resultName derives. Both must
 * therefore work from the same columns.
 */
#include "app/registers/GRIDCOLUMN.h"

#include <algorithm>

#include "data/tables.h"

using velq::Value;

GridCell fixedCell(const Value& value) {
    return [value](const std::vector<Value>&) { return value; };
}

// Like storedCell, needs a column with at least one expression read.
Value numberCell(const std::vector<Value>& read) { return Value(read[0].number()); }

Value storedCell(const std::vector<Value>& read) { return read[0]; }

Value gridBlanks(size_t n) { return Value(std::string(n, ' ')); }

namespace {

// The result column an expression of the SELECT is read back as: the name after its AS, else the
// column without its table.
std::string resultName(const std::string& expression) {
    // "arq150.c150nome_" gives "c150nome_", and "SUM(a.b) AS total" gives "total". The last AS
    // counts, so one inside a CAST does not mislead it.
    const auto as = expression.rfind(" AS ");
    if (as != std::string::npos) return expression.substr(as + 4);
    const auto point = expression.rfind('.');
    return point == std::string::npos ? expression : expression.substr(point + 1);
}

// The blank row's cell of a column without a blank of its own: the width of the one stored text
// column of the tables it reads, in blanks.
Value schemaBlank(const GridColumn& c, const std::vector<std::string>& tables) {
    // Several expressions have no single width, so the blank stays nil.
    if (c.reads.size() != 1) return c.blank;
    for (const std::string& t : tables)
        if (const ZtColumnDef* def = ztColumn(t, resultName(c.reads[0])); def && def->type == "C")
            return Value(std::string(static_cast<size_t>(def->length), ' '));
    return c.blank;
}

}  // namespace

std::string gridSelectList(const GridColumns& columns) {
    std::vector<std::string> read;
    // An expression shared by columns is selected once, at its first use.
    for (const GridColumn& c : columns)
        for (const std::string& e : c.reads)
            if (std::find(read.begin(), read.end(), e) == read.end()) read.push_back(e);
    std::string list;
    for (const std::string& e : read) list += (list.empty() ? "" : ", ") + e;
    return list;
}

std::vector<Value> gridReads(const GridColumn& column, const ZtSqlData& d) {
    std::vector<Value> read;
    for (const std::string& e : column.reads) read.push_back(d.Fld(resultName(e)));
    return read;
}

Value gridRow(const GridColumns& columns, const ZtSqlData& d) {
    velq::Array cells;
    for (const GridColumn& c : columns) {
        const std::vector<Value> read = gridReads(c, d);
        // Without a cell function the first value is shown as text; at(0) throws if the column
        // reads nothing.
        cells.push_back(c.cell ? c.cell(read) : Value(read.at(0).toString()));
    }
    return Value(cells);
}

Value gridBlankRow(const GridColumns& columns, const std::vector<std::string>& tables) {
    velq::Array cells;
    for (const GridColumn& c : columns) cells.push_back(c.blank.isNil() ? schemaBlank(c, tables) : c.blank);
    return Value(cells);
}

std::vector<BrowseShortColumn> gridTitles(const GridColumns& columns) {
    std::vector<BrowseShortColumn> titles;
    // Columns of width 0 get no title and, by the same test, no width, but keep their cell in each
    // row.
    for (const GridColumn& c : columns)
        if (c.width > 0) titles.push_back({c.title, c.picture, c.kind, {}});
    return titles;
}

std::vector<int> gridWidths(const GridColumns& columns) {
    std::vector<int> widths;
    for (const GridColumn& c : columns)
        if (c.width > 0) widths.push_back(c.width);
    return widths;
}
