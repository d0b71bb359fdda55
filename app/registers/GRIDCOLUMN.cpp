#include "app/registers/GRIDCOLUMN.h"

#include <algorithm>

using velq::Value;

GridCell fixedCell(const Value& value) {
    return [value](const std::vector<Value>&) { return value; };
}

Value numberCell(const std::vector<Value>& read) { return Value(read[0].number()); }

Value storedCell(const std::vector<Value>& read) { return read[0]; }

namespace {

// The result column an expression of the SELECT is read back as.
std::string resultName(const std::string& expression) {
    const auto point = expression.rfind('.');
    return point == std::string::npos ? expression : expression.substr(point + 1);
}

}  // namespace

std::string gridSelectList(const GridColumns& columns) {
    std::vector<std::string> read;
    for (const GridColumn& c : columns)
        for (const std::string& e : c.reads)
            if (std::find(read.begin(), read.end(), e) == read.end()) read.push_back(e);
    std::string list;
    for (const std::string& e : read) list += (list.empty() ? "" : ", ") + e;
    return list;
}

Value gridRow(const GridColumns& columns, const ZtSqlData& d) {
    velq::Array cells;
    for (const GridColumn& c : columns) {
        std::vector<Value> read;
        for (const std::string& e : c.reads) read.push_back(d.Fld(resultName(e)));
        cells.push_back(c.cell ? c.cell(read) : Value(read.at(0).toString()));
    }
    return Value(cells);
}

Value gridBlankRow(const GridColumns& columns) {
    velq::Array cells;
    for (const GridColumn& c : columns) cells.push_back(c.blank);
    return Value(cells);
}

std::vector<BrowseShortColumn> gridTitles(const GridColumns& columns) {
    std::vector<BrowseShortColumn> titles;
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
