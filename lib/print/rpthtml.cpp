/*
 * Turns a report's lines into an HTML page, delimited text, an XLSX sheet or a PDF, and hands
 * files to the mail program. In a line, CHR(3) separates cells, and codes such as "00AAXX" (rule)
 * or "9XYZK9" (page break) choose how the page draws it. The text and sheet exports keep just the
 * lines with cells. The PDF is made from an HTML file, so that page must be on disk first. The
 * ZTEXPORT functions wrap the writers with the file question and the messages. CABECALHOHTML and
 * FOOTEND are the two ends of a separate letterhead page.
 */
#include "print/rpthtml.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <xlsxwriter.h>

#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/settings.h"
#include "platform/txtfile.h"
#include "platform/utf8.h"
#include "print/htmltext.h"

namespace fs = std::filesystem;

namespace velq::report {

namespace {

const char* const kCrlf = "\r\n";

bool contains(const std::string& s, const char* piece) { return s.find(piece) != std::string::npos; }

const char* alignName(int a) { return a == 1 ? "center" : a == 2 ? "right" : "left"; }

// A column with no entry in aligns, or with a value outside 0 to 2, falls back to left, so a
// report may give fewer alignments than it has columns.
std::string columnAlign(const ReportData& d, size_t col) {
    return alignName(col < d.aligns.size() && d.aligns[col] >= 0 && d.aligns[col] <= 2 ? d.aligns[col] : 0);
}

// The alignment a cell or line names in itself, else the fallback.
std::string namedAlign(const std::string& text, const std::string& fallback) {
    // The tests run in this fixed order, not by position in the text: a cell naming both right and
    // left comes out left.
    if (contains(text, "align=\"left\"")) return "left";
    if (contains(text, "align=\"center\"")) return "center";
    if (contains(text, "align=\"right\"")) return "right";
    return fallback;
}

// A cleaned, escaped text for the page.
std::string cell(const std::string& text) { return ztHtmlEscape(ztCleanMarkers(text)); }

// The rule is a row of one cell, so its colspan must equal the table's current number of columns
// to run the full width.
std::string ruleRow(size_t columns) {
    return std::string("<tr class=\"small\">\r\n<td align=\"right\" colspan=\"") + std::to_string(columns) +
           "\"><hr WIDTH:100% noshade/></td>\r\n</tr>\r\n";
}

// The heading rows of the header lines (step after the title blocks, and after every page break).
std::string headingRows(const ReportData& d, size_t columns, bool spaced) {
    // Cells win over a rule: a header line with CHR(3) becomes a row of bold cells even if it also
    // holds "00AAXX". A header line with neither writes nothing. The spaced flag changes only the
    // blanks written inside the tags.
    std::string out;
    bool anyRule = false;
    for (const auto& h : d.header) {
        if (contains(h, "\x03")) {
            out += "<tr class=\"small\">\r\n";
            auto cells = ztCells(h);
            for (size_t i = 0; i < cells.size(); ++i)
                out += std::string("<td align") + (spaced ? " = \"" : "=\"") + columnAlign(d, i) +
                       (spaced ? "\" >" : "\">") + "<strong>" + cell(cells[i]) + "</strong></td>\r\n";
            out += "</tr>\r\n";
        } else if (contains(h, "00AAXX")) {
            out += ruleRow(columns);
            anyRule = true;
        }
    }
    // Headings are closed by a rule even when no header line asked for one, so the body is set
    // apart from them in either case.
    if (!anyRule) out += ruleRow(columns);
    return out;
}

using velq::utf8::trim;

// The fully encoded form turns a blank in a path into %20, so the address stays whole inside the
// src attribute.
std::string fileUrl(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded).toStdString(); }

// The company's logo as an <img> (empty when there is none).
std::string logoTag() {
    // Without the system object or a connection there is nothing to look the logo up with, and the
    // page goes on without it.
    if (!oSistema || !oSistema->hConnect) return {};
    // a logo that could not be read is left out of the page
    velq::Value v = PSQ("arq000", "c000codi_", velq::Value(oSistema->cFilial_), "c000dir1_", velq::Value(std::string()))
                        .value_or(velq::Value(std::string()));
    std::string name = trim(v.text());
    // An empty name would leave the path pointing at the "imagens" folder itself, so it ends here.
    if (name.empty()) return {};
    fs::path p = fs::path(oSistema->cFolder_) / "imagens" / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return {};
    return "<img src=\"" + ztHtmlEscape(fileUrl(p)) + "\" height=\"" + ztHtmlEscape(trim(oSistema->CLOGY_)) +
           "\" width=\"" + ztHtmlEscape(trim(oSistema->CLOGX_)) + "\">";
}

// Reads the file as raw bytes. One that cannot be opened gives an empty string, the same as an
// empty file, so a caller that must tell them apart checks first, as ztHtmlToPdf does.
std::string readFile(const std::string& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes the bytes to a temporary file beside the target and renames it into place.
bool writeWhole(const std::string& file, const std::string& bytes) { return velq::writeFile(file, bytes); }

std::string exportText(const std::string& text) { return removeAll(ztCleanMarkers(text), "&nbsp;"); }

// A raw-HTML line as the report's own code writes it: the whole line one span, from "0099ZZ" at its
// start to "9900ZZ" at its end (a table closed and opened again, a blank row). The markers inside a
// line of text or next to other text come from a value of the data (a name typed with them): no HTML.
bool ownRawLine(const std::string& line) {
    std::string s = line;
    // The style markers and "&nbsp;" may stand around the span, so they go before the ends are
    // compared: "ZZXXAA0099ZZ</table>9900ZZ" becomes "0099ZZ</table>9900ZZ" and passes.
    for (const char* m : {"ZZXXAA", "YYAAXX", "&nbsp;"}) s = removeAll(s, m);
    s = trim(s);
    // 12 is the length of the two span markers together. The size test keeps the length taken two
    // lines below, s.size() - 12, from wrapping round on a short line.
    if (s.rfind("0099ZZ", 0) != 0 || s.size() < 12 || s.compare(s.size() - 6, 6, "9900ZZ") != 0) return false;
    const std::string inner = s.substr(6, s.size() - 12);
    // A second marker inside means the line is not one single span, for example two spans with
    // data text between them, so it is refused.
    return inner.find("0099ZZ") == std::string::npos && inner.find("9900ZZ") == std::string::npos;
}

// A cell a spreadsheet would take as a formula (=, +, - or @ first, or a tab or CR before it)
// keeps an apostrophe in front, so it opens as the text it is; a number, signed or not, stays a number.
std::string spreadsheetSafe(const std::string& cell) {
    // Leading blanks are skipped to find the deciding character, so "  =A1" is caught as well. A
    // cell that is empty or all blanks goes back unchanged.
    const size_t first = cell.find_first_not_of(' ');
    if (first == std::string::npos) return cell;
    const char c = cell[first];
    if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return cell;
    // A sign alone does not make a formula: "-12,50" reads as a number and stays as it is, while
    // "-A1" does not and becomes "'-A1".
    double n = 0;
    if ((c == '+' || c == '-') && readBrazilianNumber(cell, n)) return cell;
    return "'" + cell;
}

}  // namespace

// Goes through the text byte by byte, which leaves UTF-8 letters whole because the escaped
// characters are all ASCII. An apostrophe is not escaped, so an attribute built with this must use
// double quotes. An entity other than "&nbsp;" is taken as plain text: "&lt;" becomes "&amp;lt;".
std::string ztHtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && text.compare(i, 6, "&nbsp;") == 0) {
            out += "&nbsp;";
            // Five here plus the loop's own step pass over the six characters of "&nbsp;".
            i += 5;
        } else if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// A line with n separators gives n + 1 cells and empty ones are kept, so positions match the
// columns: "a", CHR(3), "b", CHR(3) gives "a", "b" and "". An empty line gives one empty cell, so
// the result is never empty.
std::vector<std::string> ztCells(const std::string& line) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        size_t p = line.find('\x03', start);
        cells.push_back(line.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 1;
    }
    return cells;
}

namespace {
// The progress window over the body's lines, closed on every way out.
struct BodyProgress {
    explicit BodyProgress(size_t total) : total_(static_cast<int>(total)) {
        if (ReportUi* ui = reportUi()) ui->progressOpen("Aguarde...", total_);
    }
    ~BodyProgress() {
        if (ReportUi* ui = reportUi()) ui->progressClose();
    }
    void step(size_t n) const {
        if (ReportUi* ui = reportUi())
            ui->progressStep("Gerando... #" + std::to_string(n) + "/" + std::to_string(total_), static_cast<int>(n));
    }
    // A copy would close the window a second time from its own destructor, so copying is
    // forbidden.
    BodyProgress(const BodyProgress&) = delete;
    BodyProgress& operator=(const BodyProgress&) = delete;

private:
    int total_;
};
}  // namespace

// Builds the page in h, piece by piece, and passes it on to the file writer. The result counts as
// written only once commit() succeeds; a failure to open or to commit shows the writer's message
// and returns false.
bool ztWriteHtmlReport(const ReportData& d, const std::string& file) {
    BodyProgress progress(d.body.size());
    velq::FileWriter out(file);
    if (!out.open()) {
        velq::notifier().message("Não foi possível abrir o arquivo para geração do relatório ! " + out.message());
        return false;
    }
    // The page goes to the file in pieces, so a long report never stands whole in memory.
    std::string h;
    // Hands over what has been gathered and empties h. It must run once more before commit(), or
    // the last piece would be missing from the file.
    auto spill = [&] {
        out.write(h);
        h.clear();
    };
    auto L = [&](const std::string& s) { h += s + kCrlf; };
    // The system object may be null; the page then has no company or login and takes today's date
    // in place of the system date.
    const std::string company = oSistema ? trim(oSistema->cEmpresa_) : std::string();
    const std::string login = oSistema ? trim(oSistema->CUSUARIO_) : std::string();
    L("<HTML>");
    L("<HEAD>");
    L("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    L("<style type=\"text/css\">");
    L("<!--");
    L(".small { font-family: Verdana, Geneva, Arial, Helvetica, sans-serif; font-size: 9px; color: #000000; }");
    L(".smallC { font-family: \"Courier New\", Courier, mono; font-size: 9px; color: #000000; }");
    L(".cabe { font-family: Verdana, Geneva, Arial, Helvetica, sans-serif; font-size: 12px; }");
    L("tfoot { display: table-footer-group; }");
    L("p.quebra    { page-break-before: always }");
    L("-->");
    L("</style>");
    L("<TITLE>" + ztHtmlEscape(company) + (login.empty() ? "" : " [" + ztHtmlEscape(login) + "]") + "</TITLE>");
    L("</HEAD>");
    L("<BODY>");
    if (std::string logo = logoTag(); !logo.empty()) L(logo);
    L("<TABLE WIDTH=\"100%\" BORDER=\"0\" bgcolor=\"#dbdbdb\">");
    L("<TR class=\"cabe\">");
    L("<TD align=\"left\"><strong>" + ztHtmlEscape(company) + "</strong></td>");
    L("<TD align=\"center\"><strong>" + ztHtmlEscape(d.title) + "</strong></td>");
    L("<TD align=\"right\"><strong>Data : " + (oSistema ? oSistema->dDataSys_.toDMY() : velq::Date::today().toDMY()) +
      "</strong></td>");
    L("</tr>");
    L("</TABLE>");
    L("<br>");

    // The headings come before the rows, yet their rules need a column count, so it is taken from
    // the last body line with cells. If the body ends with a total line of 5 cells, the first
    // rules span 5 columns. A body without cells leaves it at 1.
    size_t columns = 1;
    for (auto it = d.body.rbegin(); it != d.body.rend(); ++it)
        if (contains(*it, "\x03")) {
            columns = ztCells(*it).size();
            break;
        }
    for (const auto& t : d.titleBlocks)
        L(std::string("<div class=\"cabe\" align = \"") + alignName(t.align) + "\" >" + (t.bold ? "<b>" : "") +
          ztHtmlEscape(t.text) + (t.bold ? "</b>" : "") + "</div>");

    L("<table width=\"100%\" border=\"0\">");
    size_t first = 0;
    // With no header lines, the first body line serves as the heading. First then becomes 1 so
    // that the loop below does not print that line again.
    if (!d.header.empty()) {
        h += headingRows(d, columns, true);
    } else if (!d.body.empty()) {
        L("<tr class=\"small\">");
        auto cells = ztCells(d.body.front());
        for (size_t i = 0; i < cells.size(); ++i)
            L("<td align=\"" + columnAlign(d, i) + "\" ><strong>" + cell(trim(cells[i])) + "</strong><hr /></td>");
        L("</tr>");
        first = 1;
    }
    const size_t total = d.body.size();
    // The order of the tests matters: a line with cells is drawn as a row whatever codes it also
    // holds, and a rule is looked for before text lines and page breaks. A line that matches no
    // branch writes nothing.
    for (size_t n = first; n < total; ++n) {
        const std::string& line = d.body[n];
        progress.step(n + 1);
        // 1 << 16 is 65536 bytes. The size is tested once per line, so h may pass that limit by
        // the length of one line's output.
        if (h.size() >= 1 << 16) spill();
        if (contains(line, "\x03")) {
            auto cells = ztCells(line);
            // Keeps the count of the latest row, so the rules, full-width lines and footer that
            // follow span as many columns as the row above them.
            columns = cells.size();
            const bool bold = contains(line, "ZZXXAA");
            h += contains(line, "YYAAXX") ? "<tr class=\"smallC\">" : "<tr class=\"small\">";
            // The markers are removed before the trim, since one at the edge of a cell would
            // otherwise shield the blanks next to it. The alignment is read from the raw cell,
            // before that cleaning.
            for (size_t i = 0; i < cells.size(); ++i)
                h += "<td align=\"" + namedAlign(cells[i], columnAlign(d, i)) + "\">" + (bold ? "<b>" : "") +
                     cell(trim(ztCleanMarkers(cells[i]))) + (bold ? "</b>" : "") + "</td>";
            L("</tr>");
        } else if (contains(line, "00AAXX")) {
            h += ruleRow(columns);
        } else if (contains(line, "YYAAZZ") || contains(line, "YYAA00")) {
            const bool bold = contains(line, "ZZXXAA");
            L(std::string("<tr class=\"") + (contains(line, "YYAA00") ? "smallC" : "small") + "\">");
            L("<td align=\"" + namedAlign(line, "left") + "\" colspan=\"" + std::to_string(columns) + "\">" +
              (bold ? "<b>" : "") + cell(line) + (bold ? "</b>" : "") + "</td>");
            L("</tr>");
        } else if (contains(line, "9XYZK9")) {
            // A page break cannot stand inside a table, so the table is closed, a paragraph of
            // class "quebra" starts the new printed page, and a new table opens with the headings
            // repeated.
            L("</table>");
            L("<p class=\"quebra\">");
            L("<table width=\"100%\" border=\"0\">");
            if (!d.header.empty()) h += headingRows(d, columns, false);
        } else if (contains(line, "0099ZZ") && ownRawLine(line)) {
            // The only body text written without escaping. It gets here only if ownRawLine found
            // the whole line to be one span; otherwise the line is left out of the page.
            std::string raw = removeAll(removeAll(line, "0099ZZ"), "9900ZZ");
            for (const char* m : {"ZZXXAA", "YYAAXX", "00AAXX", "&nbsp;"}) raw = removeAll(raw, m);
            L(raw);
        }
    }
    L("</table>");
    L("<table width=\"100%\" border=\"0\">");
    L("<tfoot>");
    L("<tr class=\"small\">");
    L("<td align=\"right\" colspan=\"" + std::to_string(columns) + "\"><hr WIDTH:100% noshade/>" +
      ztHtmlEscape(oSistema ? oSistema->ZTFOOTER : std::string()) + "</td>");
    L("</tr>");
    L("</tfoot>");
    L("</table>");
    L("</BODY>");
    L("</HTML>");
    spill();
    if (!out.commit()) {
        velq::notifier().message(out.message());
        return false;
    }
    return true;
}

// The title goes through the accent conversion and then loses control characters and both slashes,
// so the proposal stays one file name and cannot name a folder.
std::string ztProposedName(const std::string& title) {
    std::string s = trim(ZTCONVERTEACENTOS(title));
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 32 && c != '/' && c != '\\') out += c;
    return out;
}

// Asks again while the user declines to overwrite, up to 100 times, then gives up with an empty
// name. Callers treat an empty name as a cancelled export.
std::string ztAskSaveFile(const std::string& filter, const std::string& title, const std::string& proposed,
                          const std::string& defaultExtension) {
    const std::string folder = oSistema ? oSistema->FOLDERDOC_ : std::string();
    const std::string start = folder.empty() ? proposed : (fs::path(folder) / proposed).string();
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = velq::fileChooser().choose(filter, title, start, true);
        if (name.empty()) return {};
        std::string ext = fs::path(name).extension().string();
        // The extension counts its dot, so three letters make 4: "vendas.csv" is kept, while
        // "vendas" with ".xlsx" becomes "vendas.xlsx". This comes before the existence test, so
        // the question is about the name that will really be written.
        if (ext.size() < 4) name += defaultExtension;   // ".x" or ".xy" or none
        std::error_code ec;
        if (!fs::exists(name, ec)) return name;
        if (velq::notifier().ask("Arquivo " + name + " já existe! Sobregravar? ", {"Sim", "Não"}) == 1) return name;
    }
    return {};
}

// Gathers the whole text in memory and writes it in one go, header first. Lines without CHR(3),
// such as rules and page breaks, are skipped and leave no empty line behind.
bool ztWriteDelimited(const std::vector<std::string>& header, const std::vector<std::string>& body,
                      const std::string& separator, const std::string& file) {
    std::string out;
    // When the separator is the quote itself, quoting could not be told from separating, so cells
    // go out unquoted.
    const bool quoting = separator != "\"";
    auto add = [&](const std::string& line) {
        if (!contains(line, "\x03")) return;
        auto cells = ztCells(line);
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string c = spreadsheetSafe(exportText(cells[i]));
            if (i) out += separator;
            // a cell holding a quote is quoted too: written raw, a reader would take its quotes
            // for the field's own and read what they hold ("=1+1") as a formula
            if (quoting && (contains(c, separator.c_str()) || contains(c, "\"") || contains(c, "\r") || contains(c, "\n"))) {
                // With ";" as separator, the cell a;"b" comes out as "a;""b""": inner quotes
                // doubled and one pair around the whole.
                std::string q;
                for (char ch : c) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                c = "\"" + q + "\"";
            }
            out += c;
        }
        out += kCrlf;
    };
    for (const auto& l : header) add(l);
    for (const auto& l : body) add(l);
    return writeWhole(file, out);
}

// The separator question needs the interface, so without one, or when the user cancels, nothing is
// written. The ";" set first is the value handed to that question.
bool ZTEXPORTTEXT(const ReportData& data) {
    std::string sep = ";";
    if (!reportUi() || !reportUi()->askSeparator(sep)) return false;
    std::string name =
        ztAskSaveFile("Texto|*.txt|CSV|*.csv", "Salvar Relatório", ztProposedName(data.title), ".TXT");
    if (name.empty()) return false;
    if (!ztWriteDelimited(data.header, data.body, sep, name)) {
        velq::notifier().message("Não foi possível criar o arquivo ! ");
        return false;
    }
    velq::notifier().message("Arquivo " + name + " gravado com sucesso! ");
    return true;
}

// Decides the type from the text alone, trying a positive amount, then a date, then zero; whatever
// fits none stays text. The text is kept in the result for each kind.
XlsxCell ztXlsxCell(const std::string& raw) {
    XlsxCell c;
    c.text = raw;
    const std::string& t = raw;
    const size_t len = velq::utf8::length(t);
    // A comma must be among the last three characters: "1.234,56" loses its dot, the comma becomes
    // a point and 1234.56 is read. "1,234" has its comma further left and is not taken as a
    // number.
    if (velq::utf8::right(t, 3).find(',') != std::string::npos) {
        std::string n = removeAll(t, ".");
        for (char& ch : n)
            if (ch == ',') ch = '.';
        double v = 0;
        auto r = std::from_chars(n.data(), n.data() + n.size(), v);
        // The whole text must be used up, so "12,5%" stops at the percent sign and stays text.
        // Zero is left to the last test.
        if (r.ec == std::errc() && r.ptr == n.data() + n.size() && v > 0) {
            c.kind = XlsxCell::Number;
            c.number = v;
            return c;
        }
    }
    // A length of 10 characters means at least 10 bytes, so positions 2 and 5 exist.
    if (len == 10 && t[2] == '/' && t[5] == '/') {
        velq::Date dt = velq::Date::fromDMY(t);
        // The date must print back to the same text, so a day that does not exist is not turned
        // into another one.
        if (!dt.empty() && dt.toDMY() == t && dt.year() != 2000) {
            c.kind = XlsxCell::Date;
            c.y = dt.year();
            c.m = dt.month();
            c.d = dt.day();
            return c;
        }
    }
    // Takes a zero amount, which the first test leaves out. Any digit from 1 to 9 rules it out:
    // "10,00" also ends in "0,00" but is not zero.
    if (t.size() >= 4 && t.compare(t.size() - 4, 4, "0,00") == 0 && t.find_first_of("123456789") == std::string::npos) {
        c.kind = XlsxCell::Number;
        c.number = 0;
        return c;
    }
    return c;
}

namespace {
// The sheet at the name given (the library writes only to a name).
bool xlsxAt(const std::vector<std::string>& header, const std::vector<std::string>& body, const std::string& made) {
    const velq::ScopedCNumbers points;   // the sheet's XML takes numbers with a point
    lxw_workbook_options options{};
    // In this mode the library keeps just the current row in memory, so rows must be written from
    // top to bottom, as the two loops do with the shared row counter.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(made.c_str(), &options);
    if (!wb) return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* fText = workbook_add_format(wb);
    lxw_format* fHead = workbook_add_format(wb);
    format_set_bold(fHead);
    lxw_format* fNum = workbook_add_format(wb);
    format_set_num_format(fNum, "#,##0.00");
    lxw_format* fDate = workbook_add_format(wb);
    format_set_num_format(fDate, "dd-mm-yyyy");
    // An empty cell is written as "-", so the sheet has no blank cells within a row.
    auto prepared = [](const std::string& s) {
        std::string t = trim(exportText(s));
        return t.empty() ? std::string("-") : t;
    };
    lxw_row_t row = 0;
    for (const auto& l : header) {
        // Row moves on only for lines with cells, so the skipped ones leave no gap in the sheet.
        if (!contains(l, "\x03")) continue;
        auto cells = ztCells(l);
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string t = prepared(cells[i]);
            // Width is two thirds of the text length, cut to a whole number: 9 characters give 6.
            // One character gives 0, and the column then keeps its width. With several header
            // lines, the last one that sets a column decides.
            double w = static_cast<int>(velq::utf8::length(t) / 1.5);
            if (w > 0) worksheet_set_column(ws, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), w, nullptr);
            worksheet_write_string(ws, row, static_cast<lxw_col_t>(i), t.c_str(), fHead);
        }
        ++row;
    }
    for (const auto& l : body) {
        if (!contains(l, "\x03")) continue;
        auto cells = ztCells(l);
        for (size_t i = 0; i < cells.size(); ++i) {
            XlsxCell c = ztXlsxCell(prepared(cells[i]));
            const auto col = static_cast<lxw_col_t>(i);
            if (c.kind == XlsxCell::Number) worksheet_write_number(ws, row, col, c.number, fNum);
            else if (c.kind == XlsxCell::Date) {
                lxw_datetime dt{c.y, static_cast<uint8_t>(c.m), static_cast<uint8_t>(c.d), 0, 0, 0};
                worksheet_write_datetime(ws, row, col, &dt, fDate);
            } else worksheet_write_string(ws, row, col, c.text.c_str(), fText);
        }
        ++row;
    }
    // The file is written out and the workbook freed at the close, so its result tells whether the
    // sheet was made.
    return workbook_close(wb) == LXW_NO_ERROR;
}
}  // namespace

bool ztWriteXlsx(const std::vector<std::string>& header, const std::vector<std::string>& body,
                 const std::string& file) {
    // the program's writer gives the library a name of its own and puts the finished file in place
    return velq::writeThroughLibrary(file, [&](const std::string& made) { return xlsxAt(header, body, made); });
}

// The result tells only whether the file was written: declining to open it, or having no interface
// to open it with, still returns true.
bool ZTEXPORTXLSX(const ReportData& data) {
    std::string name = ztAskSaveFile("Excel|*.xlsx", "Salvar Relatório", ztProposedName(data.title), ".xlsx");
    if (name.empty()) return false;
    if (!ztWriteXlsx(data.header, data.body, name)) {
        velq::notifier().message("Não foi possível criar o arquivo, pode ser que esteja aberto em outro programa!");
        return false;
    }
    velq::notifier().message("Arquivo " + name + " gravado com sucesso! ");
    if (velq::notifier().ask("Gostaria de abrir o arquivo agora ?", {"Sim", "Não"}) == 1 && reportUi())
        reportUi()->openFile(name);
    return true;
}

bool ztHtmlToPdf(const std::string& htmlFile, const std::string& pdfFile, bool landscape) {
    std::error_code ec;
    if (!fs::is_regular_file(htmlFile, ec)) return false;
    QTextDocument doc;
    // Gives relative addresses in the page, such as images, the place of the HTML file to start
    // from.
    doc.setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(htmlFile)));
    doc.setHtml(ztDecodeHtml(readFile(htmlFile)));
    // The PDF is built in memory first, so a conversion that yields nothing returns false before
    // the target file is touched.
    QBuffer pdf;
    pdf.open(QBuffer::WriteOnly);
    {
        // The inner block ends the writer's life before the buffer is read, so the PDF is complete
        // by then.
        QPdfWriter w(&pdf);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        w.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        w.setResolution(300);
        w.setCreator(QStringLiteral("Velquin"));
        doc.print(&w);
    }
    if (pdf.data().isEmpty()) return false;
    return velq::writeFile(pdfFile, std::string_view(pdf.data().constData(), static_cast<size_t>(pdf.data().size())));
}

// The wait notice is closed before the result is looked at, so it does not stay up behind the
// error message. A cancelled question and a failed write both return an empty name; only the
// failure shows a message.
std::string ZTEXPORTPDF(const std::string& htmlFile, const std::string& title, bool landscape) {
    std::string name =
        ztAskSaveFile("Arquivos pdf|*.pdf", "Salvar Relatório em Arquivo Pdf", ztProposedName(title), ".Pdf");
    if (name.empty()) return {};
    velq::notifier().waitOpen("Aguarde, gerando arquivo " + name + "...");
    bool ok = ztHtmlToPdf(htmlFile, name, landscape);
    velq::notifier().waitClose();
    if (!ok) {
        velq::notifier().message("Não foi possível gravar o arquivo " + name + ".");
        return {};
    }
    return name;
}

bool ztPlainMailAddress(const std::string& address) {
    auto localChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-' || c == '+';
    };
    auto domainChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    };
    const size_t at = address.find('@');
    // Refusing an "@" in first place also makes sure that local has at least one character for the
    // front() and back() calls below.
    if (at == 0 || at == std::string::npos || address.find('@', at + 1) != std::string::npos) return false;
    const std::string local = address.substr(0, at), domain = address.substr(at + 1);
    // A leading "-" would let the address be read as an option on the command line.
    if (local.front() == '-' || local.front() == '.' || local.back() == '.' || local.size() > 64) return false;
    if (domain.empty() || domain.size() > 253 || domain.front() == '.' || domain.front() == '-' || domain.back() == '.' ||
        domain.back() == '-' || domain.find("..") != std::string::npos)
        return false;
    return std::all_of(local.begin(), local.end(), localChar) && std::all_of(domain.begin(), domain.end(), domainChar);
}

// Three outcomes: a blank recipient gives the list without an address, a plain one is added last,
// and any other gives no list at all. The subject loses its line breaks, while the body keeps
// them.
std::optional<std::vector<std::string>> ztMailArguments(const std::string& file, const std::string& subject,
                                                        const std::string& body, const std::string& recipient) {
    auto oneLine = [](std::string s) {
        std::string out;
        for (char c : s)
            if (c != '\r' && c != '\n') out += c;
        return out;
    };
    std::vector<std::string> args = {"--subject", oneLine(subject), "--body", body, "--attach", file};
    // the mail program takes a "mailto:" address with its own attachments and hidden copies, and an
    // option: only a plain address goes on
    const std::string to = trim(recipient, velq::utf8::kBlanksAndBreaks);
    if (to.empty()) return args;
    if (!ztPlainMailAddress(to)) return std::nullopt;
    args.push_back(to);
    return args;
}

// True means only that the mail program was started; it runs detached and its own result is not
// waited for.
bool ztMailFile(const std::string& file, const std::string& subject, const std::string& body,
                const std::string& recipient) {
    const std::string program = velq::InstallSettings::get("tools/xdg_email", "/usr/bin/xdg-email");
    const auto arguments = ztMailArguments(file, subject, body, recipient);
    if (!arguments) {
        velq::notifier().message("Endereço de e-mail inválido: " + trim(recipient, velq::utf8::kBlanksAndBreaks));
        return false;
    }
    QStringList args;
    for (const auto& a : *arguments) args << QString::fromStdString(a);
    // The program's path must be absolute, so it is never searched for through PATH. Arguments go
    // as a list without a shell, so blanks and quotes in them need no escaping.
    bool started = fs::path(program).is_absolute() && QProcess::startDetached(QString::fromStdString(program), args);
    if (!started) velq::notifier().message("Não foi possível abrir o programa de e-mail " + program);
    return started;
}

}  // namespace velq::report

using velq::report::ztHtmlEscape;

// Builds the style block line by line; TitleText, for example, becomes Arial at 13px in bold.
// CABECALHOHTML refers to TitleText, TitleTextBold, TitleTextSmall and smallText by name, so
// renaming one here means changing it there.
std::string FONTSTYLE() {
    std::string s = "<style type=\"text/css\">\r\n<!--\r\n";
    auto cls = [&](const char* name, const char* family, int px, bool bold) {
        s += std::string(".") + name + " { font-family: " + family + "; font-size: " + std::to_string(px) + "px;" +
             (bold ? " font-weight: bold;" : "") + " }\r\n";
    };
    cls("TitleText", "Arial, Helvetica, sans-serif", 13, true);
    cls("TitleTextG10", "Arial, Helvetica, sans-serif", 10, true);
    cls("TitleTextG", "Arial, Helvetica, sans-serif", 21, true);
    cls("TitleTextG19", "Arial, Helvetica, sans-serif", 19, true);
    cls("TitleTextG18", "Arial, Helvetica, sans-serif", 18, true);
    cls("TitleTextG14", "Arial, Helvetica, sans-serif", 14, true);
    cls("TitleTextBold", "\"Courier New\", Courier, mono", 15, true);
    cls("TitleTextSmall", "\"Courier New\", Courier, mono", 12, false);
    cls("TitleTextSmallB", "\"Courier New\", Courier, mono", 11, false);
    cls("TitleTextSmallC", "\"Courier New\", Courier, mono", 9, false);
    cls("smallText", "\"Courier New\", Courier, mono", 12, false);
    cls("smallText11", "\"Courier New\", Courier, mono", 11, true);
    cls("smallText10", "\"Courier New\", Courier, mono", 10, false);
    cls("smallText12B", "\"Courier New\", Courier, mono", 12, true);
    return s + "-->\r\n</style>\r\n";
}

// Leaves the outer bordered table, its cell and the second inner table open at the end. The caller
// adds its rows as <tr> elements and finishes with FOOTEND, which closes them in reverse order.
std::string CABECALHOHTML(const std::string& pageTitle, const std::string& line1, const std::string& line2,
                          const std::string& periodStart, const std::string& periodEnd) {
    auto t = [](const std::string& s) { return ztHtmlEscape(velq::utf8::trim(s)); };
    // May be null: the company block is then left empty and the date line uses today's date.
    const TSistema* s = oSistema.get();
    std::string h = "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
    h += FONTSTYLE();
    h += "<title>" + t(pageTitle) + "</title>\r\n</head>\r\n<body>\r\n";
    h += "<table width=\"100%\" border=\"1\" cellspacing=\"0\">\r\n<tr>\r\n<td>\r\n";
    h += "<table width=\"100%\" border=\"0\">\r\n<tr>\r\n<td width=\"20%\">";
    if (s && s->hConnect) {
        velq::Value v = PSQ("arq000", "c000codi_", velq::Value(s->cFilial_), "c000dir1_", velq::Value(std::string()))
                            .value_or(velq::Value(std::string()));
        fs::path p = fs::path(s->cFolder_) / "imagens" / velq::utf8::trim(v.text());
        std::error_code ec;
        if (!velq::utf8::trim(v.text()).empty() && fs::is_regular_file(p, ec))
            h += "<img src=\"" + ztHtmlEscape(QUrl::fromLocalFile(QString::fromStdString(p.string())).toString().toStdString()) +
                 "\" height=\"" + t(s->CLOGY_) + "\" width=\"" + t(s->CLOGX_) + "\">";
    }
    h += "</td>\r\n<td align=\"center\" class=\"TitleTextSmall\">\r\n";
    if (s) {
        h += "<span class=\"TitleTextBold\">" + t(s->cEmpresa_) + "</span><br>\r\n";
        h += t(s->cEnde_) + "<br>\r\n" + t(s->cCep_) + " - " + t(s->cCida_) + " - " + t(s->cUf_) + "<br>\r\n";
        h += "Telefone :" + t(s->cFone_) + " Fax :" + t(s->CFAX_) + "<br>\r\n";
        h += "C.N.P.J. " + t(s->cCgc_) + " I.E. " + t(s->cInscricao_) + "<br>\r\n";
        h += "E-MAIL : " + t(s->CEMAIL_) + "\r\n";
    }
    h += "</td>\r\n</tr>\r\n</table>\r\n";
    h += "<table width=\"100%\" border=\"0\">\r\n<tr>\r\n<td align=\"center\" class=\"TitleText\">" + t(line1) +
         "<br>\r\n" + t(line2);
    // The period is printed only when both ends are given; one alone is left out.
    if (!velq::utf8::trim(periodStart).empty() && !velq::utf8::trim(periodEnd).empty())
        h += "<br>\r\nPeríodo de :" + t(periodStart) + " a " + t(periodEnd);
    h += "</td>\r\n</tr>\r\n<tr>\r\n<td class=\"smallText\">" + (s ? t(s->cCida_) : std::string()) + ", " +
         ZTEXTDATA(velq::Value(s ? s->dDataSys_ : velq::Date::today()), 1) + "</td>\r\n</tr>\r\n";
    return h;
}

// Matches the tags left open by CABECALHOHTML: first the inner table, then the outer cell, row and
// table, then the page. A change to the nesting there must be made here too.
std::string FOOTEND() {
    return "</table>\r\n<!-- informações sobre titulo FIM -->\r\n</td>\r\n</tr>\r\n</Table>\r\n</body>\r\n</html>\r\n";
}
