#pragma once
// The report engine: column reports produced line by line without knowing the medium. Mode 1 (text)
// writes a matrix-printer spool at once and shows it in the text preview; mode 2 (HTML) collects the
// lines and writes an HTML page with tables at EXITPRN. Cells are separated by CHR(3); in-band
// markers shape the HTML table and are removed from printed text:
//   "00AAXX" rule   "ZZXXAA" bold row   "YYAAXX" monospace row   "YYAAZZ"/"YYAA00" spanning line
//   "9XYZK9" page break   "0099ZZ" raw HTML "9900ZZ"   align="left|center|right" cell alignment
// One report at a time, on the user-interface thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace velq::report {

struct Chart {
    bool on = false;
    std::string title, subtitle, xCaption, yCaption;
    velq::Value series = velq::Value::array();   // rows {data list, name, colour}
    std::vector<std::string> yLabels;
};

struct TitleBlock {
    std::string text;
    int align = 0;   // 0 left, 1 centre, 2 right
    bool bold = false;
};

// What a finished report hands to its output: the collected lines and the settings of the report.
struct ReportData {
    std::string title, email;
    std::vector<std::string> header;   // header lines (text mode: with their printer code in front)
    std::vector<std::string> body;     // body lines as given, without printer codes
    std::vector<TitleBlock> titleBlocks;
    std::vector<int> aligns;           // per column: 0 left, 1 centre, 2 right
    Chart chart;
    bool landscape = false;
};

struct TextPreviewRequest {
    std::string spoolFile;
    ReportData data;
    int linesPerPage = 60;
};

struct HtmlReportRequest {
    std::string file;
    ReportData data;
    bool printButtons = true;
    bool directPrintMode = false;   // the window's print prints without the print preview
    bool preview = true;
    bool directPrint = false;       // print at once without showing
    bool keepFile = false;
};

// The windows of the engine; the window layer installs them, tests install a recording one.
class ReportUi {
public:
    virtual ~ReportUi() = default;
    // The mode chooser: mode preset (1 or 2) and changed; askAgain ticked and changed.
    virtual void chooseMode(const std::string& title, int& mode, bool& askAgain) = 0;
    // Opens the text preview on the spool (which the preview removes when it closes).
    virtual void textPreview(const TextPreviewRequest& request) = 0;
    // Shows the HTML report until its window closes, or prints it at once.
    virtual void htmlReport(const HtmlReportRequest& request) = 0;
    // The separator of a text export (";", ",", "\"" or "|"); false when cancelled.
    virtual bool askSeparator(std::string& separator) = 0;
    // Opens a file with the desktop's program for it.
    virtual void openFile(const std::string& path) = 0;
    // A progress window over a long step ("Aguarde..." over the HTML page's body lines): opened with
    // its total, moved to a position with a text, closed. Shows nothing unless the window layer does.
    virtual void progressOpen(const std::string& /*text*/, int /*total*/) {}
    virtual void progressStep(const std::string& /*text*/, int /*position*/) {}
    virtual void progressClose() {}
};
ReportUi* reportUi();
void installReportUi(std::shared_ptr<ReportUi> ui);

// The text with every occurrence of piece removed, searched again from the start after each cut
// (so a piece that a cut joins together goes too); an empty piece leaves the text as it is.
std::string removeAll(std::string s, const std::string& piece);
// A line's text without the raw-HTML spans and the markers; with keepCells, CHR(3) and "00AAXX"
// stay (the spool turns them into blanks).
std::string ztCleanMarkers(const std::string& text, bool keepCells = false);
// The first "0099ZZ" ... "9900ZZ" span removed, both markers included.
std::string ZTREMOVEBLANKHTML(const std::string& text);

}  // namespace velq::report

// ---- the engine ----
bool STARTPRN(const std::string& title = {}, const std::string& email = {});
bool EXITPRN(bool show = true, bool preview = true, bool directPrint = false, bool keepFile = false);
int ZTRPTMODE(int mode = 0);
void RELAT(const std::function<void()>& callback);

void CABECALHO(const std::string& text);
void CABECALHO(const std::function<std::string()>& callback, bool evaluate);
void CABECALHON(const std::string& text);
void CABECALHOC(const std::string& text);
void CABECALHOE(const std::string& text);
void CABECALHOTITLE(const std::string& text, int align = 0, bool bold = false);
void SPRINT(const std::string& line);
void SPRINTN(const std::string& line);
void SPRINTC(const std::string& line);
void SPRINTE(const std::string& line);
void EJECTPAGE();
// Text mode only: the value at a row and column of the spool with the code bytes in front ("27 15").
void ZTSAYPRN(int row, int col, const velq::Value& value, const std::string& codes1 = {},
              const std::string& codes2 = {}, const std::string& picture = {}, bool ansiToOem = false);
void ZTCONFIGRPT(const std::vector<int>& aligns);

std::string ZTENDPRNTABLE(int columns = 0);
std::string ZTINSERTBLANKHTML(int count = 1);
std::string ZTSPACEHTML(std::optional<int> count);

void ZTENABLEGRAFICO(const std::string& title, const std::string& subtitle, const std::string& xCaption,
                     const std::string& yCaption);
void ZTADDSERIE(const velq::Value& data, const std::string& name, const velq::Value& colour);
void ZTYVALS(const std::vector<std::string>& labels);

void RESETMATCABE();
void RESETLINEATUAL();
std::string GETPAGE();
int GETLINEATUAL();
int GETPAGEATUAL();
void ZTSETREPORTLINES(int lines);
void PRNRODAPE();
void PRNNORODAPE();
std::optional<bool> PRNNOPREV();
void PRNNOEJECTPAGE();
void ZTRPTPRINTDIRECTMODE();
void ZTRPTNOSHOWPANEL();
void ZTPRNSETLANDSCAPE();
void ZTPRNDISABLEPRINTBUTTONS();
void ZTPRNENABLEPRINTBUTTONS();
void ZTPRNERASEFILETMP();
std::string ZTRETURNTMPFILERELAT();
std::string ZTCONTENTRELATFILE();
std::vector<std::string> ZTRETURNCABECALHORELAT();
std::vector<std::string> ZTRETURNLINESRELAT();

// The grids' and memo fields' print: an HTML report of the rows.
bool ztPrintGrid(const std::string& title, const std::vector<std::string>& headers, const velq::Array& rows);
void ztPrintMemo(const std::string& title, const std::vector<std::string>& lines);
