// The matrix-printer spool: exact bytes of Say/SetCoors/Command/EndPage sequences, names, codes
// and the writes that fail.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "data/sistema.h"
#include "platform/notifier.h"
#include "print/relat.h"
#include "print/tdosprn.h"
#include "support/testenv.h"

namespace fs = std::filesystem;

namespace {

// Binary mode hands back CR, LF and form feed exactly as written. A file that cannot be opened
// reads as an empty string.
std::string readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string crlf(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\r\n";
    return s;
}

class SpoolTest : public velq::test::AppTest {};

}  // namespace

// Runs each case on a new spool over the same file name, so a case passes only if opening the
// spool discards the bytes of the case before it.
TEST_F(SpoolTest, BytesOfPrintSequences) {
    struct Case {
        const char* name;
        std::function<void(ZT_TDosPrn&)> run;
        std::string bytes;
    };
    // The pairs of CR LF before a text come from its row: row 60 takes sixty, and going back to
    // row 5 takes a form feed and then five from the new page's top. With the margins, row 0 and
    // column 0 become row 1 and column 2, hence one CR LF and two blanks. In the last case each
    // "ã" is two bytes in UTF-8 but one column, so the head stands at column 2 and needs two
    // blanks to reach 4; counted in bytes it would already be there.
    const std::vector<Case> cases = {
        {"every page begins with one CR LF", [](ZT_TDosPrn& p) { p.Say(1, 0, "A"); }, "\r\nA\f"},
        {"a smaller column on the same row returns the head with CR",
         [](ZT_TDosPrn& p) { p.Say(1, 10, "X"); p.Say(1, 2, "Y"); },
         "\r\n" + std::string(10, ' ') + "X\r  Y\f"},
        {"a row above the head ends the page",
         [](ZT_TDosPrn& p) { p.Say(60, 0, "a"); p.Say(5, 0, "b"); },
         crlf(60) + "a\f" + crlf(5) + "b\f"},
        {"accents in code page 850", [](ZT_TDosPrn& p) { p.Say(1, 0, "ação É"); },
         "\r\na\x87\xC6o \x90\f"},
        {"cell separators and rules print as blanks", [](ZT_TDosPrn& p) { p.Say(1, 0, "A\x03" "B00AAXXC"); },
         "\r\nA B C\f"},
        {"Command turns decimal items into bytes up to an empty item",
         [](ZT_TDosPrn& p) { p.Command("27,15", "", "99"); p.Say(1, 0, "x"); }, "\x1B\x0F\r\nx\f"},
        {"Cmd", [](ZT_TDosPrn& p) { p.Cmd({"27", "64"}); }, "\x1B@\f"},
        {"codes go raw in front of the text", [](ZT_TDosPrn& p) { p.Say(2, 3, "ç", std::nullopt, "\x0F"); },
         "\r\n\r\n   \x0F\x87\f"},
        {"margins move every position", [](ZT_TDosPrn& p) { p.nTopMargin = 1; p.nLeftMargin = 2; p.Say(0, 0, "m"); },
         "\r\n  m\f"},
        {"no form feed with lZeraBuffer", [](ZT_TDosPrn& p) { p.lZeraBuffer = true; p.Say(1, 0, "z"); }, "\r\nz"},
        {"the column counts characters, not bytes",
         [](ZT_TDosPrn& p) { p.Say(1, 0, "ãã"); p.Say(1, 4, "|"); }, "\r\n\xC6\xC6  |\f"},
    };
    for (const auto& c : cases) {
        fs::path f = home_->path() / "case.prn";
        {
            ZT_TDosPrn p(f.string());
            ASSERT_TRUE(p.lOk) << c.name;
            c.run(p);
            p.End();
            // Read after End(), so an error raised while the last page is written out counts too.
            EXPECT_EQ(p.LastError, 0) << c.name;
        }
        EXPECT_EQ(readAll(f), c.bytes) << c.name;
    }
}

// Bare names land in the current folder, so the test moves into its own one. That setting belongs
// to the whole process and must be put back at the end. The checks here are EXPECT, which carry on
// after a failure; an ASSERT would return early and leave the following tests in this folder.
TEST_F(SpoolTest, PortNames) {
    fs::path old = fs::current_path();
    fs::current_path(home_->path());
    {
        // A bare name without an extension is put in capitals and gets .PRN, while one with an
        // extension, as in the next block, is only put in capitals.
        ZT_TDosPrn p("lpt1");
        EXPECT_TRUE(p.lOk);
        EXPECT_EQ(p.cPort, "LPT1.PRN");
    }
    EXPECT_TRUE(fs::exists(home_->path() / "LPT1.PRN"));
    {
        ZT_TDosPrn p("relat.txt");
        EXPECT_EQ(p.cPort, "RELAT.TXT");
    }
    {
        // A path keeps its case: the folders are real folders.
        fs::path f = home_->path() / "Sub Dir";
        fs::create_directories(f);
        ZT_TDosPrn p((f / "Mixed.prn").string());
        EXPECT_TRUE(p.lOk);
        EXPECT_EQ(p.cPort, (f / "Mixed.prn").string());
    }
    {
        ZT_TDosPrn p("\\\\servidor\\epson");
        EXPECT_FALSE(p.lOk);
        EXPECT_TRUE(notes->saw("Ocorreu um erro ao tentar criar o arquivo \\\\servidor\\epson", "message"));
    }
    fs::current_path(old);
}

// The test writes nothing itself, yet the second call gets number 2, so claiming a name must leave
// its file behind. Once the first file is removed, number 1 is given out again: the number depends
// on the files present, not on a running counter.
TEST_F(SpoolTest, ClaimedNamesAreNeverShared) {
    std::string a = ztClaimNumberedFile(home_->path().string(), "ZTRpt", ".prn");
    std::string b = ztClaimNumberedFile(home_->path().string(), "ZTRpt", ".prn");
    EXPECT_EQ(fs::path(a).filename(), "ZTRpt1.prn");
    EXPECT_EQ(fs::path(b).filename(), "ZTRpt2.prn");
    fs::remove(a);
    EXPECT_EQ(fs::path(ztClaimNumberedFile(home_->path().string(), "ZTRpt", ".prn")).filename(), "ZTRpt1.prn");
}

TEST_F(SpoolTest, ShortWriteIsRecorded) {
    // The file may not grow beyond 64 bytes: the page does not fit and the error is kept.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write past the limit
    // fail with an error code that the spool can record.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    fs::path f = home_->path() / "full.prn";
    int error = 0;
    {
        ZT_TDosPrn p(f.string());
        ASSERT_TRUE(p.lOk);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without privileges.
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
        // 200 characters are well past the 64 bytes allowed, whatever row and page bytes go with
        // them.
        p.Say(1, 0, std::string(200, 'x'));
        p.End();
        error = p.LastError;
        setrlimit(RLIMIT_FSIZE, &old);
    }
    signal(SIGXFSZ, oldHandler);
    EXPECT_NE(error, 0);
}

// Here the decimal items are parted by single blanks, where Command takes commas. One leading
// blank is skipped, but in "27 15  99" the empty item between the two blanks stops the reading, so
// 99 gives no byte.
TEST_F(SpoolTest, PrinterCodeColumns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"27 15", "\x1B\x0F"},
        {"18", "\x12"},
        {"27 87 1", "\x1B" "W\x01"},
        {"27 15  99", "\x1B\x0F"},    // a double blank ends the code
        {"", ""},                     // no code, not a zero byte
        {"   ", ""},
        {" 27", "\x1B"},
    };
    for (const auto& [column, bytes] : cases) EXPECT_EQ(ztPrinterCodeBytes(column), bytes) << column;
}

TEST_F(SpoolTest, WorksheetTestPage) {
    fs::path f = home_->path() / "teste.prn";
    WORKSHEET(f.string());
    std::string s = readAll(f);
    // rfind with start position 0 can match only at the beginning, so this tests the file's first
    // bytes.
    EXPECT_EQ(s.rfind("00........1.........2", 0), 0u);
    EXPECT_NE(s.find("\r\n65........1.........2.........3"), std::string::npos);
    // With the next check, this means that the only form feed is the last byte: the sheet is a
    // single page.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\f'), 1);
    EXPECT_EQ(s.back(), '\f');
}

namespace {
// Stands in for the report windows and counts the previews asked for. chooseMode leaves its
// reference arguments as they were, so the mode set by the test stays in force.
struct NoWindows : velq::report::ReportUi {
    int previews = 0;
    void chooseMode(const std::string&, int&, bool&) override {}
    void textPreview(const velq::report::TextPreviewRequest&) override { ++previews; }
    void htmlReport(const velq::report::HtmlReportRequest&) override {}
    bool askSeparator(std::string&) override { return false; }
    void openFile(const std::string&) override {}
};
}  // namespace

// Ten lines of 60 characters cannot fit in 100 bytes, so EXITPRN must return false, show no
// preview and name the file in a message. A short second report then proves that the failure does
// not carry over.
TEST_F(SpoolTest, CutReportIsNotShown) {
    auto ui = std::make_shared<NoWindows>();
    velq::report::installReportUi(ui);
    oSistema->cFolder_ = home_->path().string();
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ZTRPTMODE(1);
    ASSERT_TRUE(STARTPRN("Grande"));
    // Asked for while the report is open, because the expected message contains this name.
    const std::string name = ZTRETURNTMPFILERELAT();
    struct rlimit small = old;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    for (int i = 0; i < 10; ++i) SPRINT(std::string(60, 'x'));
    const bool shown = EXITPRN();
    // The limit holds for every file this process writes, so it is lifted before the checks, whose
    // output may itself go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    velq::report::installReportUi(nullptr);
    EXPECT_FALSE(shown);
    EXPECT_EQ(ui->previews, 0);
    EXPECT_TRUE(notes->saw("Não foi possível gravar o arquivo " + name + ": o arquivo ficou grande demais.", "message"));
    // the next report is whole and shown
    ZTRPTMODE(1);
    velq::report::installReportUi(ui);
    // The same counter is used again, so a total of 1 below also confirms that the first report
    // added nothing.
    ASSERT_TRUE(STARTPRN("Pequeno"));
    SPRINT("ok");
    EXPECT_TRUE(EXITPRN());
    EXPECT_EQ(ui->previews, 1);
    velq::report::installReportUi(nullptr);
}
