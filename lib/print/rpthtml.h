#pragma once
// The HTML page of a report and its exports: text/CSV, XLSX workbook, PDF and mail. The page is
// UTF-8 and declares it; every text that comes from data is escaped, only raw-HTML spans ("0099ZZ"
// ... "9900ZZ") go in as written.
#include <optional>
#include <string>
#include <vector>

#include "print/relat.h"

namespace velq::report {

// & < > " as entities; "&nbsp;" stays as written.
std::string ztHtmlEscape(const std::string& text);
// The cells of a line (split at CHR(3)).
std::vector<std::string> ztCells(const std::string& line);

// Writes the report page; false (after the message) when the file cannot be written.
bool ztWriteHtmlReport(const ReportData& data, const std::string& file);

// A file name proposed from a title: accents replaced, punctuation turned into blanks.
std::string ztProposedName(const std::string& title);
// Asks a file to save (the installed chooser) with the overwrite question; empty when given up.
// An extension shorter than three characters gets defaultExtension.
std::string ztAskSaveFile(const std::string& filter, const std::string& title, const std::string& proposed,
                          const std::string& defaultExtension);

// Header lines, then body lines, that hold CHR(3): markers and "&nbsp;" removed, cells joined by
// the separator; a cell holding the separator is quoted (inner quotes doubled), except when the
// separator is the quote itself. False when the file cannot be written.
bool ztWriteDelimited(const std::vector<std::string>& header, const std::vector<std::string>& body,
                      const std::string& separator, const std::string& file);
// The whole text export with its questions and messages.
bool ZTEXPORTTEXT(const ReportData& data);

// A cell of a body line as the workbook takes it.
struct XlsxCell {
    enum Kind { Text, Number, Date } kind = Text;
    std::string text;
    double number = 0;
    int y = 0, m = 0, d = 0;
};
XlsxCell ztXlsxCell(const std::string& cellText);
// Header cells as text with column widths, body cells typed; false when the workbook fails.
bool ztWriteXlsx(const std::vector<std::string>& header, const std::vector<std::string>& body,
                 const std::string& file);
// The whole XLSX export with its questions and messages (and "Sim" opening the file).
bool ZTEXPORTXLSX(const ReportData& data);

// The HTML file printed onto a PDF in this process (no outside converter); landscape optional.
bool ztHtmlToPdf(const std::string& htmlFile, const std::string& pdfFile, bool landscape = false);
// The PDF export: asks the file and writes it; its name, or empty.
std::string ZTEXPORTPDF(const std::string& htmlFile, const std::string& title, bool landscape = false);
// Hands a file to the desktop's mail program (setting tools/xdg_email): subject, body, recipient.
bool ztMailFile(const std::string& file, const std::string& subject, const std::string& body,
                const std::string& recipient);
// Whether a recipient is one plain address (name@domain, no "mailto:", no query, no option, no
// blank): the only kind the mail program is handed; another is refused with a message.
bool ztPlainMailAddress(const std::string& address);
// The argument list given to that program; none for a recipient that is not a plain address (a
// blank recipient is left out).
std::optional<std::vector<std::string>> ztMailArguments(const std::string& file, const std::string& subject,
                                                        const std::string& body, const std::string& recipient);

}  // namespace velq::report

// The letterhead page: its start (style, title, company block, the two lines and the period) and end.
std::string CABECALHOHTML(const std::string& pageTitle, const std::string& line1, const std::string& line2,
                          const std::string& periodStart = {}, const std::string& periodEnd = {});
std::string FONTSTYLE();
std::string FOOTEND();
