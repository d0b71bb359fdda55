// The chart's data as a spreadsheet with a line chart of its own, opened with the desktop's program.
#include <QDir>
#include <QProcess>
#include <filesystem>
#include <xlsxwriter.h>

#include "chart/ZT_TGraph.h"
#include "chart/tools.h"
#include "data/sistema.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;

std::string ztGraphColumnName(int n);

namespace {

// Used both to name the sheet and in the chart's references, which put it in unquoted: a name with
// spaces would need quotes there.
constexpr const char* kSheet = "Plan1";

// Columns and rows count from 1 here, while the worksheet calls count from 0. Column 1, rows 2 to
// 13, gives =Plan1!$A$2:$A$13.
std::string cellRange(int firstCol, int firstRow, int lastCol, int lastRow) {
    return std::string("=") + kSheet + "!$" + ztGraphColumnName(firstCol) + "$" + std::to_string(firstRow) + ":$" +
           ztGraphColumnName(lastCol) + "$" + std::to_string(lastRow);
}

// A file name from the chart's title: path separators and control characters left out.
std::string fileStem(const std::string& title) {
    // Read as unsigned so that the bytes of accented UTF-8 letters, 128 and up, pass the test
    // against 32. Dots and spaces are then trimmed at both ends, so a title of ".." leaves nothing
    // and takes the fixed name.
    std::string s;
    for (unsigned char c : title)
        if (c >= 32 && c != '/' && c != '\\') s += static_cast<char>(c);
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '.')) s.erase(s.begin());
    return s.empty() ? "ZT_TGraph" : s;
}

}  // namespace

bool ZT_TGraph::writeXlsx(const std::string& made, std::string* error) const {
    const velq::ScopedCNumbers points;   // the sheet's XML takes numbers with a point
    lxw_workbook* wb = workbook_new(made.c_str());
    if (!wb) {
        if (error) *error = "cannot create " + made;
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, kSheet);
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    const int nSeries = static_cast<int>(aSeries.size());
    const int nLabels = static_cast<int>(aYVals.size());
    // Row 1 is kept for the series names, so label j and value j share row j + 2 of the sheet.
    for (int j = 0; j < nLabels; ++j) worksheet_write_string(ws, j + 1, 0, aYVals[j].c_str(), bold);
    for (int s = 0; s < nSeries; ++s) {
        worksheet_write_string(ws, 0, s + 1, aSeries[s].cName.c_str(), nullptr);
        const GraphValues& d = aData[s];
        // A missing value leaves its cell blank but still takes its row, so the later ones stay
        // beside their labels.
        for (size_t j = 0; j < d.size(); ++j)
            if (d[j]) worksheet_write_number(ws, static_cast<lxw_row_t>(j + 1), s + 1, *d[j], nullptr);
    }
    // the line chart over A1 : <last series column><labels + 1>
    const int rows = std::max(nLabels, nMax());
    lxw_chart* chart = workbook_add_chart(wb, LXW_CHART_LINE);
    // Series 0 was written at column index 1, which is column 2 in cellRange: with 12 rows its
    // values are B2 to B13.
    for (int s = 0; s < nSeries; ++s) {
        lxw_chart_series* series =
            chart_add_series(chart, nLabels > 0 ? cellRange(1, 2, 1, nLabels + 1).c_str() : nullptr,
                             cellRange(s + 2, 2, s + 2, rows + 1).c_str());
        // The name is a reference to the heading cell, so the legend follows an edit made there.
        chart_series_set_name(series, cellRange(s + 2, 1, s + 2, 1).substr(0).c_str());
        chart_series_set_labels(series);
        // Of series name, category and value, the labels show the value alone.
        chart_series_set_labels_options(series, LXW_FALSE, LXW_FALSE, LXW_TRUE);
        chart_series_set_labels_leader_line(series);
        chart_series_set_labels_legend(series);
    }
    if (!cTitle.empty()) chart_title_set_name(chart, cTitle.c_str());
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    // One column stays free between data and chart: with 3 series the data fills A to D and the
    // chart starts at F2.
    worksheet_insert_chart(ws, 1, static_cast<lxw_col_t>(nSeries + 2), chart);
    // The file is written here, so most write errors show only now. The call also frees the
    // workbook with its sheet and chart, even when it fails; none of them may be used afterwards.
    lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        if (error) *error = lxw_strerror(rc);
        return false;
    }
    return true;
}

std::string ZT_TGraph::Save2XLS() {
    // Any answer but the first button ends with an empty path, the same result as a failed save.
    if (velq::notifier().ask("Gerar planilha de cálculo com os dados?", {"Sim", "Não"}) != 1) return {};
    std::string folder = oSistema ? oSistema->FOLDERDOC_ : std::string();
    if (folder.empty()) folder = QDir::homePath().toStdString();
    fs::path target = fs::path(folder) / (fileStem(cTitle) + ".xlsx");
    std::string error, cause;
    // the library writes only to a name: the program's writer gives it one of its own and puts the
    // finished file in place
    if (!velq::writeThroughLibrary(target, [&](const std::string& made) { return writeXlsx(made, &error); }, {}, &cause)) {
        // The library's own reason is preferred; the writer's cause serves when writeXlsx reported
        // none.
        velq::notifier().message(velq::fileFailureMessage(target, error.empty() ? cause : error));
        return {};
    }
    // The file is already in place, so a failed start only brings a message and the path is still
    // returned.
    if (!velq::chart::startTool("tools/xdg_open", "/usr/bin/xdg-open", {target.string()}))
        velq::notifier().message("Não foi possível abrir o arquivo " + target.string());
    return target.string();
}
