// The text preview without its window: page cutting, GTF of pages per code combination, zooms,
// raw page selections against a recording sender, and the GTF markup's round trips.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "data/sistema.h"
#include "print/gtf.h"
#include "print/txtpreview.h"
#include "support/testenv.h"

using namespace velq::preview;
namespace gtf = velq::gtf;

namespace {

// Stands in for the real printer queue: it offers one fixed queue, keeps the bytes of each job in
// sending order and reports success, ignoring the queue and title it is given.
struct RecordingSender : RawSender {
    std::vector<std::pair<std::string, std::string>> list{{"LPT1", "LPT1"}};
    std::vector<std::string> jobs;
    std::vector<std::pair<std::string, std::string>> printers() override { return list; }
    bool send(const std::string&, const std::string&, const std::string& bytes) override {
        jobs.push_back(bytes);
        return true;
    }
};

// The font runs of a GTF body, in order.
std::vector<int> fontRuns(const std::string& g) {
    std::vector<int> runs;
    // The search starts at the second \x07, past the header, so that only runs of the text are
    // collected.
    size_t body = g.find('\x07', g.find('\x07') + 1);
    // A run is \x0F, a number and \x05: "\x0F" "4\x05" gives 4. The number is cut out between the
    // two marks.
    for (size_t i = body; i < g.size(); ++i)
        if (g[i] == '\x0F') runs.push_back(std::stoi(g.substr(i + 1, g.find('\x05', i) - i - 1)));
    return runs;
}

class PreviewTest : public velq::test::AppTest {};

}  // namespace

TEST_F(PreviewTest, PagesAreCutAtFormFeeds) {
    // A page keeps its form feed and the rest of that line, so "sobra" stays on page 3 and gains
    // the CR LF it lacked. Text without any form feed gives no page, rather than a single one.
    const std::string spool = "\r\nA\r\nB\f\r\nC\f\r\n\r\nD\fsobra";
    auto pages = cutPages(spool);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], "\r\nA\r\nB\f\r\n");
    EXPECT_EQ(pages[1], "C\f\r\n");
    EXPECT_EQ(pages[2], "\r\nD\fsobra\r\n");
    EXPECT_TRUE(cutPages("sem quebra\r\n").empty());
    EXPECT_FALSE(loadPages("/nonexistent/ZTRpt1.prn"));
    EXPECT_TRUE(notes->saw("O Arquivo /nonexistent/ZTRpt1.prn, não pode ser aberto."));
}

TEST_F(PreviewTest, PageToGtfPerCodeCombination) {
    // The codes are given in the order normal, condensed, expanded; at zoom 1 they lead to font
    // runs 3, 4 and 6.
    const Codes codes{"\x12", "\x0F", "\x0E"};
    struct Case {
        std::string page;
        std::vector<int> runs;   // header run first, then one per code in the text
        std::string text;
    };
    // Some literals are split after an escape because \x takes in every hex digit that follows: in
    // "\x0Fcond" the c would become part of the code.
    const std::vector<Case> cases = {
        {"sem codigos\f", {3, 3}, "sem codigos"},                  // normal code put in front
        {"\x0F" "cond\r\n\x12norm\f", {3, 4, 3}, "cond\r\nnorm"},
        {"\x12n\r\n\x0E" "exp\f", {3, 3, 6}, "n\r\nexp"},
        {"\x0E" "so expandida", {1, 5}, "so expandida"},           // the zoom-2 set at zoom 1
        {"\x1B" "0x\x1B" "1y\x1B" "2z", {3, 3}, "xyz"},            // line-spacing codes removed
    };
    for (const auto& c : cases) {
        std::string g = PrnToGTF(c.page, codes);
        EXPECT_EQ(fontRuns(g), c.runs) << c.text;
        auto text = GTFTOTXT(g);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        auto d = gtf::parse(g);
        ASSERT_TRUE(d);
        // Nine fonts are three zooms times three codes. Runs number them from 1 while the vector
        // counts from 0, so fonts[3] is font 4, the condensed one of zoom 1.
        ASSERT_EQ(d->fonts.size(), 9u);
        EXPECT_EQ(d->fonts[3].width, 6);
        // A text that is already GTF must pass through untouched, or converting twice would spoil
        // it.
        EXPECT_EQ(PrnToGTF(g, codes), g) << "GTF comes back unchanged";
    }
    // Without any printer configured the page shows in the normal font.
    EXPECT_EQ(fontRuns(PrnToGTF("texto", Codes{})), (std::vector<int>{3}));
}

TEST_F(PreviewTest, ZoomCycleReturnsToItsStart) {
    const Codes codes{"\x12", "\x0F", "\x0E"};
    const std::string g1 = PrnToGTF("\x0F" "a\r\n\x12" "b\r\n\x0E" "c\f", codes);
    EXPECT_EQ(fontRuns(g1), (std::vector<int>{3, 4, 3, 6}));
    int zoom = 1;
    std::string g = g1;
    // The runs of normal, condensed and expanded are 3, 4, 6 at zoom 1, then 1, 2, 5 at zoom 2 and
    // 7, 8, 9 at zoom 3. The third step comes back to zoom 1.
    const std::vector<std::vector<int>> expected = {{1, 2, 1, 5}, {7, 8, 7, 9}, {3, 4, 3, 6}};
    for (const auto& runs : expected) {
        int next = nextZoom(zoom);
        // zoomRuns needs the zoom the text is in now as well as the one wanted, so zoom is updated
        // only after the call.
        g = zoomRuns(g, zoom, next);
        zoom = next;
        EXPECT_EQ(fontRuns(g), runs) << zoom;
    }
    EXPECT_EQ(zoom, 1);
    // The whole text is compared, not just its runs: a full cycle may not alter a single byte.
    EXPECT_EQ(g, g1);
    // A jump from zoom 1 straight to 3 changes fonts only; the plain text stays the same.
    EXPECT_EQ(*GTFTOTXT(zoomRuns(g1, 1, 3)), "a\r\nb\r\nc");
}

TEST_F(PreviewTest, RawSelections) {
    auto sender = std::make_shared<RecordingSender>();
    installRawSender(sender);
    // The pages end in form feed and CR LF, the shape cutPages gives them.
    const std::vector<std::string> pages = {"\r\nP1\f\r\n", "P2\f\r\n", "P3\f\r\n", "P4\f\r\n", "P5\f\r\n"};
    const std::string spool = "SPOOL";
    struct Case {
        RawJob job;
        std::vector<std::string> jobs;
    };
    auto job = [](Selection s, int copies = 1) {
        RawJob j;
        j.selection = s;
        j.copies = copies;
        // Page numbers count from 1, so the current page is P3.
        j.current = 3;
        return j;
    };
    RawJob range = job(Selection::Range);
    range.first = 2;
    range.last = 4;
    RawJob list = job(Selection::List);
    list.list = "1,3-5";
    RawJob backwards = job(Selection::List);
    // A range running backwards, a page past the fifth, page 0 and a word that is no number each
    // select nothing.
    backwards.list = "5-3,9,0,x";
    // All sends the spool as it is, once per copy. The other selections send one job per page,
    // with the form feed moved behind the line end: "P3\f\r\n" goes out as "P3\r\n\f".
    const std::vector<Case> cases = {
        {job(Selection::All, 2), {"SPOOL", "SPOOL"}},
        {job(Selection::Current), {"P3\r\n\f"}},
        {job(Selection::Even), {"P2\r\n\f", "P4\r\n\f"}},
        {job(Selection::Odd), {"\r\nP1\r\n\f", "P3\r\n\f", "P5\r\n\f"}},
        {range, {"P2\r\n\f", "P3\r\n\f", "P4\r\n\f"}},
        {list, {"\r\nP1\r\n\f", "P3\r\n\f", "P4\r\n\f", "P5\r\n\f"}},
        {backwards, {}},
        {job(Selection::Current, 2), {"P3\r\n\f", "P3\r\n\f"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        sender->jobs.clear();
        // The result is true even for the backwards list, where no job is sent: an empty selection
        // does not count as a failure.
        EXPECT_TRUE(printRaw(cases[i].job, pages, spool, "LPT1", "T"));
        EXPECT_EQ(sender->jobs, cases[i].jobs) << i;
    }
    // "Páginas pares" on a one-page report prints nothing.
    sender->jobs.clear();
    printRaw(job(Selection::Even), {"\r\nP1\f"}, spool, "LPT1", "T");
    EXPECT_TRUE(sender->jobs.empty());
    installRawSender(nullptr);
}

TEST_F(PreviewTest, NoQueueSavesTheJobAsAFile) {
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);
    // The folder is set before sending because the job's file is written there.
    oSistema->FOLDERDOC_ = home_->path().string();
    auto s = cupsSender();
    auto list = s->printers();
    // With no print server to answer, the sender still offers one queue, LPT1, so there is
    // something to choose.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"LPT1", "LPT1"}));
    ASSERT_TRUE(s->send("LPT1", "T", "bytes\f"));
    const auto file = home_->path() / "ZTRpt1.prn";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(notes->saw(file.string()));
}

TEST_F(PreviewTest, GtfRoundTrips) {
    gtf::Font mono{"Courier New", 15, 6.6, false, false, false, false};
    gtf::Font bold{"Arial", 12, 5, true, true, true, true};
    gtf::Doc two;
    two.fonts = {mono, bold};
    // Pieces name their font counting from 1, so 1 is mono and 2 is bold. The 2 that opens the
    // line "direita" is its alignment, which toRtf writes as \qr.
    two.lines = {{0, {{"Olá ", 1, 0}, {"mundo", 2, 255}}, true}, {2, {{"direita", 1, 0}}, true}, {1, {{"fim", 2, 0}}, false}};
    const std::vector<gtf::Doc> docs = {two};
    for (const auto& d : docs) {
        auto back = gtf::parse(gtf::write(d));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, d);
    }
    // Texts with and without a final CR LF are both here, since the round trip must neither add
    // nor lose that last line end.
    for (const std::string text : {"", "uma linha", "duas\r\nlinhas", "fim com quebra\r\n", "acentuação ÁÉÍ"}) {
        auto t = GTFTOTXT(TXTTOGTF(text));
        ASSERT_TRUE(t);
        EXPECT_EQ(*t, text);
    }
    // an invalid header
    EXPECT_FALSE(GTFTOTXT("GTX\x05" "1\x07\x07"));
    EXPECT_TRUE(notes->saw("Formato de texto inválido!  "));
    // font run 0 uses font 1
    auto d = gtf::parse("GTF\x05" "1\x07" "a\x05" "10\x05" "0\x05" "0\x05" "0\x05" "0\x05" "0\x05\x07\x0F" "0\x05x\x07");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->lines[0].pieces[0].font, 1);
    // widths of height x 0.44 are the natural one, within a small tolerance
    EXPECT_TRUE(gtf::naturalWidth(mono));
    // For height 15 the natural width is 15 x 0.44 = 6.6; a difference of 1e-9 still passes as
    // natural, a width of 8 does not.
    EXPECT_TRUE(gtf::naturalWidth({"Courier New", 15, 15 * 0.44 + 1e-9}));
    EXPECT_FALSE(gtf::naturalWidth({"Courier New", 15, 8}));
    // RTF of accents and braces
    std::string rtf = gtf::toRtf(two);
    // rfind with position 0 looks only at the very start, so this checks that the text begins with
    // the RTF header.
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    // "á" is code point 225; the ? after it is what an RTF reader without Unicode shows instead.
    EXPECT_NE(rtf.find("Ol\\u225?"), std::string::npos);
    EXPECT_NE(rtf.find("\\qr"), std::string::npos);
}
