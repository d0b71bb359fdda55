/*
 * Takes a finished spool to the preview, a printer or an export file. loadPages reads it and
 * cutPages splits it at the form feeds; from those pages PrnToGTF builds the marked-up preview
 * text, whose fonts zoomRuns exchanges, and Html writes a web page through printLines. printRaw
 * sends the whole spool or chosen pages, with the printer's codes intact, through the installed
 * RawSender, which is CUPS unless another was set. SaveTxt works from the report's own header and
 * body lines instead of the spool.
 */
#include "print/txtpreview.h"

#include "platform/file_writer.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/dbf.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "print/htmltext.h"
#include "print/rpthtml.h"
#include "print/tdosprn.h"

namespace fs = std::filesystem;

namespace velq::preview {

namespace {

// One row for each zoom from 1 to 3. zoomRuns exchanges fonts by column, so the three rows must
// keep the same order of styles.
const int kZoomSets[3][3] = {{3, 4, 6}, {1, 2, 5}, {7, 8, 9}};   // normal, condensed, expanded

using velq::report::removeAll;

std::string run(int font, long colour) {
    return "\x0F" + std::to_string(font) + "\x05" + "\x10" + std::to_string(colour) + "\x05";
}

// The whole trimmed text must be a number: "12a" or an empty text gives -1, which selectedPages
// drops as out of range and zoomRuns finds in no font set.
int toInt(const std::string& s) {
    std::string t = velq::utf8::trim(s);
    int v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : -1;
}

// Sends jobs to CUPS queues. The name "LPT1" is set apart: it stands for having no queue and makes
// send write a file.
class CupsSender : public RawSender {
public:
    std::vector<std::pair<std::string, std::string>> printers() override {
        std::vector<std::pair<std::string, std::string>> list;
        cups_dest_t* dests = nullptr;
        int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < n; ++i) {
            const char* uri = cupsGetOption("device-uri", dests[i].num_options, dests[i].options);
            // The pair is the queue's name and its device address, or the name again when CUPS
            // gives none; the list is then sorted by that second part.
            list.emplace_back(dests[i].name, uri ? uri : dests[i].name);
        }
        cupsFreeDests(n, dests);
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        if (list.empty()) list.emplace_back("LPT1", "LPT1");
        return list;
    }
    bool send(const std::string& printer, const std::string& title, const std::string& bytes) override {
        if (printer == "LPT1") return toFile(bytes);
        int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), 0, nullptr);
        if (job <= 0) return failed(printer);
        // The raw format keeps CUPS from converting the bytes, which already hold the printer's
        // own codes.
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, title.c_str(), CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE)
            return failed(printer);
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
            // The document was already started, so it is finished even though writing its data
            // failed.
            cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
            return failed(printer);
        }
        if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) != IPP_STATUS_OK) return failed(printer);
        return true;
    }

private:
    static bool failed(const std::string& printer) {
        velq::notifier().message("Não foi possível imprimir na impressora " + printer + ": " + cupsLastErrorString());
        return false;
    }
    // No print queue: the job is kept as a file the user can take to a printer.
    static bool toFile(const std::string& bytes) {
        const std::string folder = oSistema ? oSistema->FOLDERDOC_ : std::string();
        // The claim creates an empty file to reserve the name, and writeFile then fills it. Each
        // call takes a new number, so pages sent one by one give one file each.
        std::string name = ztClaimNumberedFile(folder, "ZTRpt", ".prn");
        std::string cause;
        if (name.empty() || !velq::writeFile(name, bytes, {}, &cause)) {
            velq::notifier().message(velq::fileFailureMessage(name, cause));
            return false;
        }
        velq::notifier().message("Não há impressora instalada. A impressão foi gravada no arquivo " + name + ".");
        return true;
    }
};

std::shared_ptr<RawSender>& senderSlot() {
    static std::shared_ptr<RawSender> s;
    return s;
}

}  // namespace

// The line that holds a form feed closes a page and goes into it whole, form feed included;
// PrnToGTF, printLines and printRaw take that form feed out later. A last line without a line
// break gets one, and a spool without a form feed gives an empty list.
std::vector<std::string> cutPages(const std::string& spool) {
    std::vector<std::string> pages;
    std::string acc;
    size_t start = 0;
    while (start < spool.size()) {
        size_t p = spool.find("\r\n", start);
        std::string line = spool.substr(start, p == std::string::npos ? std::string::npos : p - start);
        acc += line + "\r\n";
        if (line.find('\f') != std::string::npos) {
            pages.push_back(acc);
            acc.clear();
        }
        if (p == std::string::npos) break;
        start = p + 2;
    }
    return pages;
}

// Only a file that cannot be opened gives nullopt; an empty one gives an empty list. Binary mode
// keeps the CR LF pairs that cutPages looks for.
std::optional<std::vector<std::string>> loadPages(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        velq::notifier().message("O Arquivo " + file + ", não pode ser aberto.");
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return cutPages(ss.str());
}

std::string PrnToGTF(const std::string& pageIn, const Codes& codes, long colour) {
    // A page already converted comes back as it is, so a second conversion does no harm.
    if (pageIn.rfind("GTF\x05", 0) == 0) return pageIn;
    std::string page = pageIn;
    auto has = [&](const std::string& c) { return !c.empty() && page.find(c) != std::string::npos; };
    // A page with none of the three codes is treated as one that starts in normal print.
    if (!has(codes.normal) && !has(codes.expanded) && !has(codes.condensed)) page = codes.normal + page;
    std::string h = "GTF\x05" "1\x07";
    const int widths[9] = {13, 8, 10, 6, 26, 20, 20, 10, 36};
    for (int w : widths) h += "Courier New\x05" "15\x05" + std::to_string(w) + "\x05" "0\x05" "0\x05" "0\x05" "0\x05";
    h += "\x07\x11" "0\x05";
    // Fonts for normal, condensed and expanded, the first row of kZoomSets. A page whose only code
    // is the expanded one takes 1, 2 and 5 instead, the second row.
    int fn = 3, fc = 4, fe = 6;
    if (has(codes.condensed) || has(codes.normal)) h += run(3, colour);
    else if (has(codes.expanded)) {
        h += run(1, colour);
        fn = 1, fc = 2, fe = 5;
    } else h += run(3, colour);   // no codes at all: the normal font
    // One pass, longest code first, so a code inside another's run is never replaced again.
    std::vector<std::pair<std::string, int>> table;
    if (!codes.condensed.empty()) table.emplace_back(codes.condensed, fc);
    if (!codes.normal.empty()) table.emplace_back(codes.normal, fn);
    if (!codes.expanded.empty()) table.emplace_back(codes.expanded, fe);
    // When one code begins with another, the longer has to be tried first or its tail would be
    // left in the text. Equal codes keep the table's order, so condensed wins over normal.
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string body;
    for (size_t i = 0; i < page.size();) {
        bool matched = false;
        for (const auto& [code, font] : table)
            if (page.compare(i, code.size(), code) == 0) {
                body += run(font, colour);
                i += code.size();
                matched = true;
                break;
            }
        if (matched) continue;
        char c = page[i];
        if (c == '\f') {
            ++i;
            continue;
        }
        // Tested after the table, so a configured code that begins with these bytes is still
        // recognised. Both bytes are dropped because they would show as stray characters.
        if (c == '\x1B' && i + 1 < page.size() && (page[i + 1] == '0' || page[i + 1] == '1' || page[i + 1] == '2')) {
            i += 2;
            continue;
        }
        if (c == '\r' && (i + 1 >= page.size() || page[i + 1] != '\n')) {   // overprint return: nothing to show
            ++i;
            continue;
        }
        body += c;
        ++i;
    }
    return h + body + "\x07";
}

// Exchanges each font number for the one in the same column of the target row: from zoom 1 to 3,
// font 4 becomes 8. Numbers outside the starting row stay, and a zoom outside 1 to 3 returns the
// text unchanged.
std::string zoomRuns(const std::string& gtf, int fromZoom, int toZoom) {
    if (fromZoom < 1 || fromZoom > 3 || toZoom < 1 || toZoom > 3 || fromZoom == toZoom) return gtf;
    // Only the body's runs: the font table ends at the second CHR(7).
    size_t body = gtf.find('\x07');
    // The first CHR(7) ends the opening mark and the second the font table; without both there is
    // no body to change.
    body = body == std::string::npos ? gtf.size() : gtf.find('\x07', body + 1);
    if (body == std::string::npos) return gtf;
    std::string out = gtf.substr(0, body);
    for (size_t i = body; i < gtf.size();) {
        if (gtf[i] == '\x0F') {
            size_t e = gtf.find('\x05', i);
            if (e != std::string::npos) {
                int f = toInt(gtf.substr(i + 1, e - i - 1));
                for (int k = 0; k < 3; ++k)
                    if (kZoomSets[fromZoom - 1][k] == f) {
                        f = kZoomSets[toZoom - 1][k];
                        break;
                    }
                out += "\x0F" + std::to_string(f) + "\x05";
                i = e + 1;
                continue;
            }
        }
        out += gtf[i++];
    }
    return out;
}

// Pages come back numbered from 1, and add drops those beyond the count. A list keeps its order
// and its repeats: with 5 pages, "3,1-2,9" gives 3, 1, 2.
std::vector<int> selectedPages(const RawJob& job, int count) {
    std::vector<int> pages;
    auto add = [&](int p) {
        if (p >= 1 && p <= count) pages.push_back(p);
    };
    switch (job.selection) {
    case Selection::All:
        for (int p = 1; p <= count; ++p) add(p);
        break;
    case Selection::Current: add(job.current); break;
    case Selection::Even:
        for (int p = 2; p <= count; p += 2) add(p);
        break;
    case Selection::Odd:
        for (int p = 1; p <= count; p += 2) add(p);
        break;
    case Selection::Range:
        for (int p = job.first; p <= job.last; ++p) add(p);
        break;
    case Selection::List: {
        size_t start = 0;
        const std::string& l = job.list;
        while (start <= l.size()) {
            size_t c = l.find(',', start);
            std::string item = l.substr(start, c == std::string::npos ? std::string::npos : c - start);
            if (size_t dash = item.find('-'); dash != std::string::npos) {
                int a = toInt(item.substr(0, dash)), b = toInt(item.substr(dash + 1));
                // A range that runs backwards or lacks an end, such as "5-3" or "-3", adds no
                // page.
                if (a > 0 && b >= a)
                    for (int p = a; p <= b; ++p) add(p);
            } else if (!velq::utf8::trim(item).empty()) {
                add(toInt(item));
            }
            if (c == std::string::npos) break;
            start = c + 1;
        }
        break;
    }
    }
    return pages;
}

std::shared_ptr<RawSender> cupsSender() { return std::make_shared<CupsSender>(); }

// The slot owns the sender, made on first use. Do not keep the reference across installRawSender,
// which may destroy the object; installing a null pointer brings CUPS back at the next call.
RawSender& rawSender() {
    if (!senderSlot()) senderSlot() = cupsSender();
    return *senderSlot();
}

void installRawSender(std::shared_ptr<RawSender> sender) { senderSlot() = std::move(sender); }

// For all pages each copy is one job with the spool's bytes as they are; otherwise each page is a
// job of its own. The first failure stops the rest, though jobs already sent stay sent. A
// selection that matches no page sends nothing and returns true.
bool printRaw(const RawJob& job, const std::vector<std::string>& pages, const std::string& spool,
              const std::string& printer, const std::string& title) {
    const int copies = std::clamp(job.copies, 1, 999);
    for (int copy = 0; copy < copies; ++copy) {
        if (job.selection == Selection::All) {
            if (!rawSender().send(printer, title, spool)) return false;
            continue;
        }
        // cutPages leaves a line break after the form feed. Moving the form feed to the end makes
        // the paper advance last, so that break does not push the next page down a line.
        for (int p : selectedPages(job, static_cast<int>(pages.size())))
            if (!rawSender().send(printer, title, removeAll(pages[static_cast<size_t>(p - 1)], "\f") + "\f"))
                return false;
    }
    return true;
}

bool SaveTxt(const velq::report::ReportData& data) {
    using namespace velq::report;
    std::string name = ztAskSaveFile("Excel |*.xlsx|Texto |*.txt", "Salvar Relatório", ztProposedName(data.title), ".xlsx");
    if (name.empty()) return false;
    // the file the user chose to replace stays whole until the new one is in its place
    const bool text = velq::utf8::lower(fs::path(name).extension().string()) == ".txt";
    // Only a .txt extension, in upper or lower case, gives plain text; any other name is written
    // as a workbook.
    if (!text) {
        if (!ztWriteXlsx(data.header, data.body, name)) {
            velq::notifier().message("Não foi possível criar o arquivo, pode ser que esteja aberto em outro programa!");
            return false;
        }
    } else {
        std::string out;
        auto add = [&](const std::string& l) {
            // Lines without a CHR(3) marker are left out of the text file.
            if (l.find('\x03') == std::string::npos) return;
            for (const auto& c : ztCells(l)) out += removeAll(ztCleanMarkers(c), "&nbsp;") + " ";
            out += "\r\n";
        };
        for (const auto& l : data.header) add(l);
        for (const auto& l : data.body) add(l);
        std::string cause;
        if (!velq::writeFile(name, out, {}, &cause)) {
            velq::notifier().message("Não foi possível criar o arquivo ! " + velq::fileFailureMessage(name, cause));
            return false;
        }
    }
    velq::notifier().message("Arquivo " + name + " gravado com sucesso! ");
    return true;
}

// The font (0 normal, 1 condensed, 2 expanded) is both read and left for the caller, because a
// printer stays in its mode until another code arrives, even across pages.
std::vector<PrintLine> printLines(const std::string& page, const Codes& codes, int& font) {
    std::vector<PrintLine> out;
    std::string text = removeAll(page, "\f");
    size_t start = 0;
    while (start < text.size()) {
        size_t p = text.find("\r\n", start);
        std::string line = text.substr(start, p == std::string::npos ? std::string::npos : p - start);
        start = p == std::string::npos ? text.size() : p + 2;
        // A line has one font for its whole length. When it holds several codes the last test that
        // matches decides, so expanded wins over condensed and condensed over normal, wherever
        // they stand in the line.
        if (!codes.normal.empty() && line.find(codes.normal) != std::string::npos) font = 0, line = removeAll(line, codes.normal);
        if (!codes.condensed.empty() && line.find(codes.condensed) != std::string::npos) font = 1, line = removeAll(line, codes.condensed);
        if (!codes.expanded.empty() && line.find(codes.expanded) != std::string::npos) font = 2, line = removeAll(line, codes.expanded);
        line = velq::utf8::rtrim(line);
        // Lines beyond 240 characters wrap at a word boundary where there is one.
        do {
            std::string piece = line;
            if (velq::utf8::length(line) > 240) {
                piece = velq::utf8::left(line, 240);
                // With 250 characters and the last blank of the first 240 at index 235, the first
                // piece is 235 long and the rest, less that blank, 14. A blank at index 0 is not
                // used, since it would give an empty piece and the loop would not advance. An
                // empty line still yields one entry.
                size_t blank = piece.rfind(' ');
                if (blank != std::string::npos && blank > 0) piece = piece.substr(0, blank);
                line = velq::utf8::ltrim(line.substr(piece.size()));
            } else {
                line.clear();
            }
            out.push_back({velq::utf8::rtrim(piece), font});
        } while (!line.empty());
    }
    return out;
}

std::string Html(const std::vector<std::string>& pages, const std::string& title, const Codes& codes) {
    std::string name = velq::report::ztAskSaveFile("Html|*.html", "Salvar em formato Html",
                                                   velq::report::ztProposedName(title) + ".html", ".html");
    if (name.empty()) return {};
    std::string h = "<HTML>\r\n<HEAD>\r\n<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=windows-1252'>\r\n"
                    "<META NAME='Generator' CONTENT='Velquin'>\r\n</HEAD>\r\n<BODY bgcolor='White'>\r\n"
                    "<Font Color='Black'><pre>\r\n";
    int font = 0;
    for (const auto& p : pages)
        for (const auto& l : printLines(velq::cp850ToUtf8(p), codes, font))
            h += std::string("<FONT FACE='Courier New' ") + (l.font == 1 ? "SIZE=1>" : l.font == 2 ? "SIZE=4><b>" : "SIZE=2>") +
                 velq::report::ztHtmlEscape(l.text) + (l.font == 2 ? "</b>" : "") + "</FONT>\r\n";
    h += "</pre>\r\n<p></p>\r\n</FONT>\r\n</BODY>\r\n</HTML>\r\n";
    std::string cause;
    // The conversion has to match the charset named in the page's META line.
    if (!velq::writeFile(name, ztIconv(h, "UTF-8", "WINDOWS-1252"), {}, &cause)) {
        velq::notifier().message(velq::fileFailureMessage(name, cause));
        return {};
    }
    velq::notifier().message("Arquivo " + name + " gravado com sucesso! ");
    return name;
}

bool storeZoom(int zoom) {
    if (!oSistema) return false;
    // The zoom holds for the session even when there is no connection or the update fails.
    oSistema->NREPORTZOOM = zoom;
    if (!oSistema->hConnect) return false;
    bool ok = ZTENSUREUSERROW();
    ZTSTARTTRANSACTION();
    ok = ok && ZTEXECSQL("UPDATE arqusr SET reportzoom = " + std::to_string(zoom) + " WHERE fuser = '" +
                         ZTSTRTOSQL(oSistema->CUSUARIO_) + "'");
    if (!ok) ztFailTransaction();
    // ZTENDTRANSACTION stands first so that it runs even after a failure; the other way round, &&
    // would skip it and leave the started transaction without its end.
    ok = ZTENDTRANSACTION() && ok;
    if (!ok) velq::notifier().message("Não foi possível gravar as preferências do usuário ! ");
    return ok;
}

}  // namespace velq::preview
