#pragma once
// What the text report preview does without its window: the spool cut into pages at form feeds (kept
// in memory), each page as formatted text with the printer codes as font runs, the zoom sets, the
// raw printing's page selections and senders, and the exports of its pages.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print/relat.h"

namespace velq::preview {

// The spool's pages: lines (each with CR LF) accumulate and every line holding a form feed closes a
// page; what follows the last form feed is not kept. Bytes as the spool holds them (code page 850).
std::vector<std::string> cutPages(const std::string& spool);
// The pages of a spool file; nullopt after "O Arquivo " + name + ", não pode ser aberto.".
std::optional<std::vector<std::string>> loadPages(const std::string& file);

struct Codes {
    std::string normal, condensed, expanded;
};
// A page (UTF-8) as GTF, in the zoom-1 font set; a page already in GTF comes back unchanged.
std::string PrnToGTF(const std::string& page, const Codes& codes, long colour = 0);
// The font runs of one zoom's set replaced by another's (zoom 1: 3, 4, 6; 2: 1, 2, 5; 3: 7, 8, 9).
std::string zoomRuns(const std::string& gtf, int fromZoom, int toZoom);
inline int nextZoom(int zoom) { return zoom >= 3 ? 1 : zoom + 1; }

enum class Selection { All, Current, Even, Odd, Range, List };
struct RawJob {
    Selection selection = Selection::All;
    int current = 1;
    int first = 1, last = 1;
    std::string list;   // "1,3-5"
    int copies = 1;
};
// The pages a selection prints, in order, for one copy (All: every page). Pages outside 1..count
// and ranges whose end is before their start print nothing.
std::vector<int> selectedPages(const RawJob& job, int pageCount);

// Where raw jobs go: a print queue by name, or a file when there is none.
class RawSender {
public:
    virtual ~RawSender() = default;
    // {name, port} of the queues, sorted by port; none: {"LPT1", "LPT1"}.
    virtual std::vector<std::pair<std::string, std::string>> printers() = 0;
    virtual bool send(const std::string& printer, const std::string& title, const std::string& bytes) = 0;
};
// The CUPS sender: raw jobs from memory (no temporary file, no shell); "LPT1" with no queue writes
// the job as a file in FOLDERDOC_ and tells the user its name.
std::shared_ptr<RawSender> cupsSender();
RawSender& rawSender();
void installRawSender(std::shared_ptr<RawSender> sender);

// Sends the selection once per copy: All sends the spool itself, the others each page without its
// form feeds plus one form feed. False when a send failed.
bool printRaw(const RawJob& job, const std::vector<std::string>& pages, const std::string& spool,
              const std::string& printer, const std::string& title);

// The preview's exports on the engine's lines: a workbook (the report's XLSX rules) or a text file
// of cells each followed by a blank. Asks the file; false when given up or failed.
bool SaveTxt(const velq::report::ReportData& data);
// The pages as an HTML file in windows-1252 (file chosen by the user); its name, or empty.
std::string Html(const std::vector<std::string>& pages, const std::string& title, const Codes& codes);
// Stores the zoom in the settings and the user's arqusr row (made when missing), in a transaction.
bool storeZoom(int zoom);

// The page's lines for graphic printing: codes removed, each line with its font (0 normal,
// 1 condensed, 2 expanded; the font stays for the following lines), cut at 240 characters.
struct PrintLine {
    std::string text;
    int font = 0;
};
std::vector<PrintLine> printLines(const std::string& page, const Codes& codes, int& font);

}  // namespace velq::preview
