/*
 * Runs one report at a time through a single shared state object that the free functions below
 * read and change. A report opens with STARTPRN, which settles the mode and clears what the last
 * one collected; the header and line calls then feed it, and EXITPRN finishes it and hands it to
 * the installed window layer. In text mode a body line goes to the spool at once and is also
 * collected; in HTML mode lines are only collected, and the page is written at the end. Two
 * helpers at the end drive that same sequence for grids and memos.
 */
#include "print/relat.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "print/rpthtml.h"
#include "print/tdosprn.h"

namespace fs = std::filesystem;
using velq::Value;
using namespace velq::report;

namespace {

// Markers that are cut wherever they occur. The raw-HTML pair is missing because its content must
// go with it, and "00AAXX" because keepCells decides its fate.
const char* const kMarkers[] = {"ZZXXAA", "YYAAXX", "YYAAZZ", "YYAA00", "9XYZK9",
                                "align=\"left\"", "align=\"center\"", "align=\"right\""};

// Holds the installed window layer in a function-local static, so it exists from first use,
// whatever the initialisation order. It is null until installReportUi runs, so callers test
// reportUi() before using it.
std::shared_ptr<ReportUi>& uiSlot() {
    static std::shared_ptr<ReportUi> ui;
    return ui;
}

// The engine's module-level state.
struct Engine {
    int mode = 0;            // 0 not decided, 1 text, 2 HTML
    // Mode requested through ZTRPTMODE for the next STARTPRN, which uses it up; 0 means no
    // request.
    int forced = 0;
    // False from a failed STARTPRN until the matching EXITPRN, which sees it and leaves early.
    bool ok = true;
    bool html = false;
    ReportData data;
    std::unique_ptr<ZT_TDosPrn> prn;
    std::string file;
    // line is the next row to print, not the last one printed. When it equals topLine the page is
    // still empty, and the next text line draws the header first.
    int topLine = 1, line = 1, linesPerPage = 60, page = 1;
    bool footFlag = true;    // PRNRODAPE / PRNNORODAPE: kept, not consulted
    // This and the next two settings are not touched by STARTPRN, so a change lasts into later
    // reports until it is set again.
    bool printButtons = true;
    bool directPrintMode = false;
    bool waitPanel = true;
    bool waitShown = false;
    // Remembers whether the timer was paused here, so that pause and resume stay paired.
    bool timerHeld = false;
    // The user's print settings are loaded once per run, at the first STARTPRN that finds an open
    // connection.
    bool userLoaded = false;
};

Engine& E() {
    static Engine e;
    return e;
}

std::string user() { return oSistema ? oSistema->CUSUARIO_ : std::string(); }

// Pauses the session's time-out timer while a report runs. A second hold without a release in
// between does not pause again, and a release without a hold does nothing.
void holdTimer(bool hold) {
    Engine& e = E();
    if (!oSistema || oSistema->NTIMEOUT <= 0) return;
    auto t = oSistema->OTIMEOUT_.lock();
    if (!t) return;
    if (hold && !e.timerHeld) t->pause();
    if (!hold && e.timerHeld) t->resume();
    e.timerHeld = hold;
}

// The user's mode and chooser flag from arqusr (1 and no chooser without a row).
void userMode(int& mode, bool& chooser) {
    mode = 1;
    chooser = false;
    if (!oSistema || !oSistema->hConnect) return;
    ZtSqlData q("SELECT modo_impressao, escolher_modo FROM arqusr WHERE fuser = '" + ZTSTRTOSQL(user()) + "'");
    if (q.Eof()) return;
    Value m = q.Fld("modo_impressao");
    double v = m.isNumber() ? m.number() : std::atof(m.text().c_str());
    // Clamps to the two known modes: 0 or text that is no number gives 1, 1.9 is cut to 1, and 5
    // gives 2.
    mode = v < 1 ? 1 : v > 2 ? 2 : static_cast<int>(v);
    chooser = velq::utf8::upper(velq::utf8::trim(q.Fld("escolher_modo").text())) == "S";
}

// Prints one spool line, with the header before it on an empty page. With 60 lines per page,
// printing row 60 moves line to 61, so the optional blank and footer go to rows 61 and 62, and
// EJECTPAGE then sets the counter back to the top.
void printText(const std::string& text, const std::string& code) {
    Engine& e = E();
    if (!e.prn) return;
    if (e.line == e.topLine)
        for (const auto& h : e.data.header) e.prn->Say(e.line++, 0, ztCleanMarkers(h, true));
    e.prn->Say(e.line++, 0, ztCleanMarkers(text, true), std::nullopt, code);
    if (e.line > e.linesPerPage) {
        if (oSistema && oSistema->LRODAPE_) {
            e.prn->Say(e.line++, 0, " ");
            e.prn->Say(e.line++, 0, oSistema->ZTFOOTER);
        }
        EJECTPAGE();
    }
}

// The line is collected in both modes, without its printer code, since the preview and the HTML
// writer work from the body list.
void sprint(const std::string& line, const std::string& code) {
    Engine& e = E();
    if (e.mode == 1) printText(line, code);
    e.data.body.push_back(line);
}

// Only stores the line; printText draws the stored header at the top of each page. The printer
// code is put in front in text mode alone, so the mode must already be settled by STARTPRN.
void header(const std::string& text, const std::string& code) {
    Engine& e = E();
    e.data.header.push_back(e.mode == 1 ? code + text : text);
}

// Closes the panel only if STARTPRN opened it, so text reports and repeated calls pass through
// harmlessly.
void closeWait() {
    Engine& e = E();
    if (e.waitShown) velq::notifier().waitClose();
    e.waitShown = false;
}

}  // namespace

namespace velq::report {

ReportUi* reportUi() { return uiSlot().get(); }
void installReportUi(std::shared_ptr<ReportUi> ui) { uiSlot() = std::move(ui); }

// The end marker is looked for after the start marker: "ab0099ZZ<br>9900ZZcd" has them at 2 and 12
// and becomes "abcd". Without a complete pair the text comes back unchanged, which is what ends
// the loop in ztCleanMarkers.
std::string ZTREMOVEBLANKHTML(const std::string& text) {
    size_t a = text.find("0099ZZ");
    if (a == std::string::npos) return text;
    size_t b = text.find("9900ZZ", a + 6);
    if (b == std::string::npos) return text;
    return text.substr(0, a) + text.substr(b + 6);
}

std::string removeAll(std::string s, const std::string& piece) {
    // An empty piece would be found at position 0 forever, so it must leave before the loop. Other
    // pieces shorten the text with each cut, so the loop ends: "ab" cut from "aabb" leaves "ab",
    // then nothing.
    if (piece.empty()) return s;
    for (size_t p; (p = s.find(piece)) != std::string::npos;) s.erase(p, piece.size());
    return s;
}

std::string ztCleanMarkers(const std::string& text, bool keepCells) {
    std::string s = text;
    // Whole spans go first, while both markers are still there to delimit them; cutting the
    // markers earlier would leave the HTML between them in the printed text. Markers without a
    // partner are cut afterwards.
    for (std::string t; (t = ZTREMOVEBLANKHTML(s)) != s;) s = t;
    s = removeAll(removeAll(s, "0099ZZ"), "9900ZZ");
    for (const char* m : kMarkers) s = removeAll(s, m);
    if (!keepCells) s = removeAll(s, "00AAXX");
    return s;
}

}  // namespace velq::report

// A positive mode is capped at 2 and also forced on the next STARTPRN; zero or less only reads the
// current mode.
int ZTRPTMODE(int mode) {
    Engine& e = E();
    if (mode > 0) {
        e.forced = mode > 2 ? 2 : mode;
        e.mode = e.forced;
    }
    return e.mode;
}

// Opens a report and returns false if the text spool cannot be created. Header lines, alignments,
// chart and landscape must be set after this call, because it replaces the collected data;
// ZTRPTMODE and ZTRPTNOSHOWPANEL must come before it to affect this report.
bool STARTPRN(const std::string& title, const std::string& email) {
    Engine& e = E();
    if (!e.userLoaded && oSistema && oSistema->hConnect) {
        ZTLOADUSERPRINTSETTINGS();
        e.userLoaded = true;
    }
    int mode = 1;
    bool chooser = false;
    // A forced mode skips the user's row, so chooser stays false and no question is asked.
    if (e.forced > 0) mode = e.forced;
    else userMode(mode, chooser);
    e.forced = 0;

    e.ok = true;
    e.html = false;
    e.data = ReportData{};
    e.data.title = title;
    e.data.email = email;
    e.prn.reset();
    e.file.clear();

    if (chooser && reportUi()) {
        bool askAgain = true;
        reportUi()->chooseMode(title, mode, askAgain);
        // The chooser may hand back another number; anything but 2 counts as text before it is
        // stored.
        mode = mode == 2 ? 2 : 1;
        const std::string who = "'" + ZTSTRTOSQL(user()) + "'";
        ZTEXECSQL("UPDATE arqusr SET modo_impressao = '" + std::to_string(mode) + "' WHERE fuser = " + who);
        if (!askAgain) ZTEXECSQL("UPDATE arqusr SET escolher_modo = 'N' WHERE fuser = " + who);
    }
    e.mode = mode;

    if (mode == 1) {
        if (oSistema && !oSistema->CODIGOIMPRESSORA.empty()) LOADCONFIGCARACTERS(oSistema->CODIGOIMPRESSORA);
        e.topLine = 1;
        e.line = 1;
        // Sets the page length anew for each text report, so ZTSETREPORTLINES has effect only when
        // called after STARTPRN.
        e.linesPerPage = oSistema && oSistema->NFORMLINES_ > 0 ? static_cast<int>(oSistema->NFORMLINES_) : 60;
        e.page = 1;
        const std::string folder = oSistema ? oSistema->cFolder_ : std::string();
        e.file = ztClaimNumberedFile(folder, "ZTRpt", ".prn");
        if (e.file.empty()) {
            velq::notifier().message("Ocorreu um erro ao tentar criar o arquivo " +
                                     (fs::path(folder) / "ZTRpt1.prn").string());
            e.ok = false;
        } else {
            e.prn = std::make_unique<ZT_TDosPrn>(e.file);
            if (!e.prn->lOk) {
                // The printer object is released before its file is removed, so that the file is
                // no longer held by it.
                e.prn.reset();
                std::error_code ec;
                fs::remove(e.file, ec);
                e.ok = false;
            }
        }
        if (!e.ok) {
            e.mode = 0;
            return false;
        }
        e.prn->StartPage();
    } else {
        e.html = true;
        if (e.waitPanel) {
            velq::notifier().waitOpen("Aguarde, montando o relatório...");
            e.waitShown = true;
        }
    }
    // Reached only on success, so a failed start never leaves the timer paused.
    holdTimer(true);
    return true;
}

// Finishes the report and sets the mode back to 0. False means a failure, but also a report closed
// with show off. The collected data stays in place until the next STARTPRN, so the ZTRETURN
// functions still answer afterwards.
bool EXITPRN(bool show, bool preview, bool directPrint, bool keepFile) {
    Engine& e = E();
    if (!e.ok) {
        e.ok = true;   // the next report starts normally
        e.mode = 0;
        return false;
    }
    holdTimer(false);
    closeWait();
    std::error_code ec;
    // Closing without showing leaves a text spool on disk with its name in file, where
    // ZTCONTENTRELATFILE can read it and ZTPRNERASEFILETMP can delete it. In HTML mode no file is
    // written.
    if (!show) {
        if (e.prn) {
            e.prn->End();
            e.prn.reset();
        }
        e.mode = 0;
        return false;
    }
    bool result = true;
    if (e.mode == 1 && e.prn) {
        e.prn->End();
        // Read after End, so that errors from the final writes count, and before the reset
        // destroys the object that holds it.
        const int error = e.prn->LastError;
        e.prn.reset();
        if (error != 0) {
            velq::notifier().message(velq::fileFailureMessage(e.file, velq::fileFailureCause(error)));
            fs::remove(e.file, ec);
            result = false;
        } else if (reportUi()) {
            // From here the spool belongs to the preview, which needs it after this function has
            // moved on; it is deleted here only when there is no window layer.
            TextPreviewRequest r;
            r.spoolFile = e.file;
            r.data = e.data;
            r.linesPerPage = e.linesPerPage;
            reportUi()->textPreview(r);
        } else {
            fs::remove(e.file, ec);
        }
    } else if (e.mode == 2) {
        const std::string folder = (fs::path(oSistema ? oSistema->cFolder_ : std::string()) / "html").string();
        e.file = ztClaimNumberedFile(folder, "ZTRpt", ".htm");
        if (e.file.empty() || !ztWriteHtmlReport(e.data, e.file)) {
            if (!e.file.empty()) fs::remove(e.file, ec);
            if (e.file.empty()) velq::notifier().message("Não foi possível abrir o arquivo para geração do relatório !");
            e.mode = 0;
            return false;
        }
        if (preview || directPrint) {
            if (!fs::exists(e.file, ec)) {
                velq::notifier().message("Não foi possível abrir o arquivo " + e.file + ".");
            } else if (reportUi()) {
                HtmlReportRequest r;
                r.file = e.file;
                r.data = e.data;
                r.printButtons = e.printButtons;
                r.directPrintMode = e.directPrintMode;
                r.preview = preview;
                r.directPrint = directPrint;
                r.keepFile = keepFile;
                reportUi()->htmlReport(r);
            }
        }
        // Runs after htmlReport has returned, so that call must not come back while its window
        // still needs the file. The name stays in file even when the file is gone.
        if (!keepFile) fs::remove(e.file, ec);
    }
    e.mode = 0;
    return result;
}

void RELAT(const std::function<void()>& callback) {
    if (callback) callback();
}

void CABECALHO(const std::string& text) { header(text, {}); }
// The callback runs once, now, and its text is stored; it is not run again for later pages.
void CABECALHO(const std::function<std::string()>& callback, bool evaluate) {
    if (evaluate && callback) header(callback(), {});
}
// The N, C and E variants differ only in the printer code they pass on, which is dropped in HTML
// mode.
void CABECALHON(const std::string& text) { header(text, oSistema ? oSistema->CNORMAL_ : ""); }
void CABECALHOC(const std::string& text) { header(text, oSistema ? oSistema->CCOMPRIME_ : ""); }
void CABECALHOE(const std::string& text) { header(text, oSistema ? oSistema->CESPANDE_ : ""); }
void CABECALHOTITLE(const std::string& text, int align, bool bold) { E().data.titleBlocks.push_back({text, align, bold}); }

void SPRINT(const std::string& line) { sprint(line, {}); }
void SPRINTN(const std::string& line) { sprint(line, oSistema ? oSistema->CNORMAL_ : ""); }
void SPRINTC(const std::string& line) { sprint(line, oSistema ? oSistema->CCOMPRIME_ : ""); }
void SPRINTE(const std::string& line) { sprint(line, oSistema ? oSistema->CESPANDE_ : ""); }

// In text mode only the counters change, and the header follows with the next printed line. In
// HTML mode a page-break marker joins the body, and with no report open nothing happens.
void EJECTPAGE() {
    Engine& e = E();
    if (e.mode == 1) {
        e.line = e.topLine;
        ++e.page;
    } else if (e.mode == 2) {
        e.data.body.push_back("9XYZK9");
    }
}

// Prints at a fixed place without moving the line counter or adding to the collected body, so the
// text is absent from the data handed to the preview.
void ZTSAYPRN(int row, int col, const Value& value, const std::string& codes1, const std::string& codes2,
              const std::string& picture, bool ansiToOem) {
    Engine& e = E();
    if (e.mode != 1 || !e.prn) return;
    std::string text;
    if (value.isDate()) text = value.toString();
    else if (value.isNumber()) text = picture.empty() ? value.toString() : TRANSFORM(value, picture);
    else if (value.isText()) {
        text = value.text();
        // For text the picture only limits the width, counted in characters: "XXXXX" keeps the
        // first five.
        if (!picture.empty()) text = velq::utf8::left(text, velq::utf8::length(velq::utf8::trim(picture)));
    }
    text = ztCleanMarkers(text, true);
    if (text.empty()) return;
    std::string codes = ztPrinterCodeBytes(codes1) + ztPrinterCodeBytes(codes2);
    e.prn->Say(row, col, text, ansiToOem, codes);
}

void ZTCONFIGRPT(const std::vector<int>& aligns) { E().data.aligns = aligns; }

// The markup sits inside a raw-HTML span, so printed text loses it whole. The column count is
// ignored.
std::string ZTENDPRNTABLE(int) {
    return "0099ZZ</table>\r\n<table width=\"100%\" border=\"0\">\r\n9900ZZ";
}

// Builds one table row with count line breaks inside a raw-HTML span; zero or less gives the row
// without breaks.
std::string ZTINSERTBLANKHTML(int count) {
    std::string s = "0099ZZ<TR class=small>\r\n<TD colSpan=7 align=right>\r\n";
    for (int i = 0; i < count; ++i) s += "<br>\r\n";
    return s + "</TD>\r\n</TR>\r\n9900ZZ";
}

// A missing count is reported to the user and gives an empty string; zero or less gives an empty
// string silently.
std::string ZTSPACEHTML(std::optional<int> count) {
    if (!count) {
        velq::notifier().message("Erro na chamada da funcao,deve haver quantidade de espaços! ");
        return {};
    }
    std::string s;
    for (int i = 0; i < *count; ++i) s += "&nbsp;";
    return s;
}

// Starts from a fresh chart, which drops series and labels, so it must come before ZTADDSERIE and
// ZTYVALS.
void ZTENABLEGRAFICO(const std::string& title, const std::string& subtitle, const std::string& xCaption,
                     const std::string& yCaption) {
    Chart& c = E().data.chart;
    c = Chart{};
    c.on = true;
    c.title = title;
    c.subtitle = subtitle;
    c.xCaption = xCaption;
    c.yCaption = yCaption;
}

void ZTADDSERIE(const Value& data, const std::string& name, const Value& colour) {
    Value s = Value::array();
    s.push(data);
    s.push(Value(name));
    s.push(colour);
    E().data.chart.series.push(s);
}

void ZTYVALS(const std::vector<std::string>& labels) { E().data.chart.yLabels = labels; }

// The list can be emptied and refilled during a text report; pages already begun keep their
// printed header.
void RESETMATCABE() { E().data.header.clear(); }
// Makes the next text line draw the header again, without counting a new page.
void RESETLINEATUAL() { E().line = E().topLine; }
std::string GETPAGE() { return TRANSFORM(Value(static_cast<double>(E().page)), "9999"); }
int GETLINEATUAL() { return E().line; }
int GETPAGEATUAL() { return E().page; }
void ZTSETREPORTLINES(int lines) { E().linesPerPage = lines; }
void PRNRODAPE() { E().footFlag = true; }
void PRNNORODAPE() { E().footFlag = false; }
std::optional<bool> PRNNOPREV() {
    if (E().mode == 1) return false;
    return std::nullopt;
}
// The flag lives on the printer object, so it can be set only between STARTPRN and EXITPRN and is
// gone with the next report.
void PRNNOEJECTPAGE() {
    if (E().mode == 1 && E().prn) E().prn->lZeraBuffer = false;
}
void ZTRPTPRINTDIRECTMODE() { E().directPrintMode = true; }
void ZTRPTNOSHOWPANEL() { E().waitPanel = false; }
void ZTPRNSETLANDSCAPE() { E().data.landscape = true; }
void ZTPRNDISABLEPRINTBUTTONS() { E().printButtons = false; }
void ZTPRNENABLEPRINTBUTTONS() { E().printButtons = true; }

void ZTPRNERASEFILETMP() {
    std::error_code ec;
    if (!E().file.empty()) fs::remove(E().file, ec);
}

std::string ZTRETURNTMPFILERELAT() { return E().file; }

std::string ZTCONTENTRELATFILE() {
    // Binary mode keeps line ends and printer codes as they are; a file that cannot be opened
    // gives an empty string.
    std::ifstream in(E().file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> ZTRETURNCABECALHORELAT() { return E().data.header; }
std::vector<std::string> ZTRETURNLINESRELAT() { return E().data.body; }

// Prints rows as an HTML report whatever the user's mode; the forced mode holds for this report
// only. No rows means no report and false.
bool ztPrintGrid(const std::string& title, const std::vector<std::string>& headers, const velq::Array& rows) {
    if (rows.empty()) return false;
    ZTRPTMODE(2);
    if (!STARTPRN(title)) return false;
    std::string h;
    // Joins the titles with CHR(3), so "Code" and "Name" become two cells; the first title gets no
    // separator in front.
    for (size_t i = 0; i < headers.size(); ++i) h += (i ? "\x03" : "") + headers[i];
    if (!headers.empty()) CABECALHO(h);
    for (const Value& row : rows) {
        std::string line;
        if (row.isArray()) {
            const auto& cells = row.arr();
            for (size_t i = 0; i < cells.size(); ++i) {
                const Value& c = cells[i];
                // A nil cell becomes empty text but keeps its separator, so later cells stay in
                // their columns.
                line += (i ? "\x03" : "") + (c.isNil() ? std::string() : c.isText() ? c.text() : c.toString());
            }
            if (cells.size() < 2) line = "YYAAZZ" + line;   // one column: a line across the table
        } else {
            line = "YYAAZZ" + row.toString();
        }
        SPRINT(line);
    }
    return EXITPRN();
}

// Unlike ztPrintGrid, an empty list still produces a report, with a title and no body.
void ztPrintMemo(const std::string& title, const std::vector<std::string>& lines) {
    ZTRPTMODE(2);
    if (!STARTPRN(title)) return;
    // Each line one row across the page in the monospace class, so the memo keeps its layout.
    for (const auto& l : lines) SPRINT("YYAA00" + (l.empty() ? std::string(" ") : l));
    EXITPRN();
}
