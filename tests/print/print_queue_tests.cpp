// The printer device, the preview and the reports against a private CUPS scheduler (started here,
// raw queues whose jobs are captured one file each): which queue a choice lands on, what a direct
// print, the preview's print, a raw text report and an HTML report send to it.
#include <QPrinter>
#include <QProcess>

#include <cups/cups.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include <gtest/gtest.h>

#include "print/pdf.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/txtpreview.h"
#include "support/cups_stub.h"
#include "support/testenv.h"
#include "ui/htmlview.h"

namespace fs = std::filesystem;
using velq::test::CupsStub;

namespace {

// Joins standard output and standard error, output first, so that a failing tool's complaint shows
// up in the assertion that prints the text. The wait is capped at two minutes.
std::string run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (code) *code = p.exitCode();
    return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

std::string pdfText(const fs::path& pdf) { return run("pdftotext", {QString::fromStdString(pdf.string()), "-"}); }

// Takes the count from the "Pages:" line of pdfinfo and gives -1 when there is none, so an
// unreadable file cannot match an expected count. The match holds iterators into out, which is why
// the output is kept in a named string. The full report goes to info for the page size checks.
int pdfPages(const fs::path& pdf, std::string* info = nullptr) {
    const std::string out = run("pdfinfo", {QString::fromStdString(pdf.string())});
    if (info) *info = out;
    std::smatch m;
    return std::regex_search(out, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

const char* const kQueues[] = {"Balcao", "Etiquetas", "Fiscal_Laser"};

// One scheduler serves the whole suite, so captured jobs pile up from test to test. SetUp notes in
// before_ how many jobs each queue already holds, and job() and newJobs() count from there; a test
// that read absolute job numbers would depend on the order of the tests.
class QueueTest : public velq::test::AppTest {
protected:
    static void SetUpTestSuite() {
        stub_ = std::make_unique<CupsStub>();
        // addQueue stands to the left of && so that each queue is tried even after one has failed,
        // while a single failure keeps queuesOk_ false.
        if (stub_->ok())
            for (const char* q : kQueues) queuesOk_ = stub_->addQueue(q) && queuesOk_;
    }
    static void TearDownTestSuite() { stub_.reset(); }
    void SetUp() override {
        AppTest::SetUp();
        // Without a scheduler the tests are skipped, but a scheduler that runs and refuses a queue
        // is a failure.
        if (!stub_->ok()) GTEST_SKIP() << stub_->reason();
        ASSERT_TRUE(queuesOk_) << stub_->reason();
        cupsSetServer(nullptr);   // libcups reads CUPS_SERVER again
        SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
        for (const char* q : kQueues) before_[q] = stub_->jobs(q).size();
    }
    void TearDown() override {
        SETCUSTOMPRINZT_TPREVIEW(nullptr);
        setPrintDialogRunner(nullptr);
        AppTest::TearDown();
    }
    // The n-th job this test sent to the queue as a file, after waiting for it.
    fs::path job(const std::string& queue, size_t n) {
        // n counts from 1 within the test: with two earlier jobs on the queue, job(queue, 1) waits
        // for a total of three and takes the file of the third.
        const auto jobs = stub_->waitJobs(queue, before_[queue] + n);
        EXPECT_GE(jobs.size(), before_[queue] + n) << stub_->logTail();
        return stub_->jobFile(queue, before_[queue] + n);
    }
    // The jobs this test sent to the queue (the scheduler lives as long as the test program).
    std::vector<std::string> newJobs(const std::string& queue, size_t wait = 0) {
        auto all = stub_->waitJobs(queue, before_[queue] + wait);
        // The minimum keeps the start within the vector when fewer jobs come back than were there
        // before. With wait left at 0 no new job is waited for, so an empty result tells only of
        // the jobs captured by then.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before_[queue], all.size())), all.end());
    }
    std::map<std::string, size_t> before_;
    static std::unique_ptr<CupsStub> stub_;
    static bool queuesOk_;
};
std::unique_ptr<CupsStub> QueueTest::stub_;
bool QueueTest::queuesOk_ = true;

// Marks each page with "Pagina k de n", the text the tests look for in the captured PDF to tell
// which pages arrived. Rows come before columns in the coordinates, hence nVertRes ahead of
// nHorzRes.
void drawPages(ZT_TPrinter& d, int pages) {
    for (int k = 1; k <= pages; ++k) {
        d.StartPage();
        d.Box(100, 100, d.nVertRes() - 100, d.nHorzRes() - 100, PrintPen{4});
        d.Say(d.nVertRes() / 4, d.nHorzRes() / 8, "Pagina " + std::to_string(k) + " de " + std::to_string(pages),
              PrintFont{"Arial", 24, true});
        d.EndPage();
    }
}

}  // namespace

TEST_F(QueueTest, ChoiceLandsOnTheRightQueue) {
    const std::vector<std::string> list = AZTAGETPRINTERS();
    ASSERT_EQ(list.size(), 3u);
    for (const char* q : kQueues) EXPECT_NE(std::find(list.begin(), list.end(), q), list.end()) << q;
    EXPECT_FALSE(ZTSETPRINTDEFAULT("Matricial"));
    ASSERT_TRUE(ZTSETPRINTDEFAULT("Etiquetas"));

    // The dialog a miss opens: it picks `answer`, or is cancelled when that is empty.
    std::string answer;
    int dialogs = 0;
    // Takes the place of the dialog: it counts its openings, gives false for a cancelled dialog,
    // and otherwise puts the chosen queue into the printer as a user's pick would.
    setPrintDialogRunner([&](QPrinter& p, bool) {
        ++dialogs;
        if (answer.empty()) return false;
        p.setPrinterName(QString::fromStdString(answer));
        return true;
    });
    // Positions count from 1, so choice 1 must land on list[0] and choice 3 on list[2]; the
    // expected names come from the list itself because the order of the queues is not fixed here.
    // Choice 4 is past the three queues and must open the dialog.
    struct Case {
        PrinterChoice choice;
        std::string answer;     // what the dialog picks, when it opens
        std::string expect;     // the queue; empty: no device (dialog cancelled)
        bool dialog;
    } cases[] = {
        {{}, "", "Etiquetas", false},                         // the user's default
        {1, "", list[0], false},
        {3, "", list[2], false},
        {4, "Balcao", "Balcao", true},                        // no such position: the dialog
        {"fiscal_laser", "", "Fiscal_Laser", false},          // whole name, any case
        {"LASER", "", "Fiscal_Laser", false},                 // part of a name
        {"balc", "", "Balcao", false},
        {"Matricial", "Fiscal_Laser", "Fiscal_Laser", true},
        {"Matricial", "", "", true},
    };
    for (const Case& c : cases) {
        const std::string label = c.choice.kind == PrinterChoice::Index ? std::to_string(c.choice.index) : c.choice.name;
        answer = c.answer;
        dialogs = 0;
        auto d = ZT_PRINTBEGIN("Teste", false, false, c.choice);
        EXPECT_EQ(dialogs, c.dialog ? 1 : 0) << label;
        if (c.expect.empty()) {
            EXPECT_FALSE(d) << label;
            continue;
        }
        ASSERT_TRUE(d) << label;
        EXPECT_TRUE(d->hasQueue()) << label;
        EXPECT_NE(d->hDC, 0) << label;
        EXPECT_EQ(d->printerName(), c.expect) << label;
        d->End();
    }
    EXPECT_EQ(notes->count("message"), 0u);
}

TEST_F(QueueTest, DirectPrintArrivesAsOnePdfJob) {
    struct Case {
        const char* queue;
        int pages;
        bool landscape;
        const char* size;
    } cases[] = {
        {"Balcao", 1, false, "595(\\.\\d+)? x 84[12]"},
        {"Balcao", 3, false, "595(\\.\\d+)? x 84[12]"},
        {"Fiscal_Laser", 2, true, "84[12](\\.\\d+)? x 595"},
    };
    // Jobs sent so far per queue. Balcao occurs in two cases, so the second one must look at its
    // job 2, not at the first case's file again.
    std::map<std::string, size_t> jobs;
    for (const Case& c : cases) {
        auto d = ZT_PRINTBEGIN("Relatório de vendas", false, false, c.queue);
        ASSERT_TRUE(d && d->hasQueue()) << c.queue;
        EXPECT_FALSE(d->lMeta);
        if (c.landscape) d->SetLandscape();
        EXPECT_EQ(d->GetOrientation(), c.landscape ? 2 : 1);
        drawPages(*d, c.pages);
        ZTPRINTEND();
        const fs::path f = job(c.queue, ++jobs[c.queue]);
        ASSERT_FALSE(f.empty());
        std::string info;
        EXPECT_EQ(pdfPages(f, &info), c.pages) << info;
        EXPECT_TRUE(std::regex_search(info, std::regex(std::string("Page size:\\s+") + c.size))) << info;
        const std::string text = pdfText(f);
        for (int k = 1; k <= c.pages; ++k)
            EXPECT_NE(text.find("Pagina " + std::to_string(k) + " de " + std::to_string(c.pages)), std::string::npos)
                << text;
    }
    EXPECT_TRUE(newJobs("Etiquetas").empty());
}

TEST_F(QueueTest, PreviewPrintsTheChosenPages) {
    auto d = ZT_PRINTBEGIN("Danfe", false, true, "Fiscal_Laser");
    ASSERT_TRUE(d && d->hasQueue());
    ASSERT_TRUE(d->lMeta);
    drawPages(*d, 4);
    ZT_TPreview prv(d);
    // A to of 0 stands for the page count. Choice 1 prints all, 2 the current page, 3 the range;
    // the range 3 to 9 ends past the document and must be cut to pages 3 and 4.
    struct Case {
        int choice, from, to, current;
        std::vector<int> pages;
    } cases[] = {
        {1, 1, 0, 1, {1, 2, 3, 4}},
        {2, 1, 0, 3, {3}},
        {3, 2, 3, 1, {2, 3}},
        {3, 3, 9, 1, {3, 4}},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        prv.nPage = c.current;
        ASSERT_TRUE(prv.PrintPrv(c.choice, c.from, c.to == 0 ? prv.pageCount() : c.to));
        const fs::path f = job("Fiscal_Laser", ++n);
        ASSERT_FALSE(f.empty());
        // Overwriting is needed because copy_file would otherwise throw when an earlier run has
        // left its file there.
        fs::copy_file(f, velq::test::artifactDir("print") / ("preview-impressa-" + std::to_string(n) + ".pdf"),
                      fs::copy_options::overwrite_existing);
        EXPECT_EQ(pdfPages(f), static_cast<int>(c.pages.size())) << c.choice;
        const std::string text = pdfText(f);
        for (int k = 1; k <= 4; ++k) {
            const bool want = std::find(c.pages.begin(), c.pages.end(), k) != c.pages.end();
            EXPECT_EQ(text.find("Pagina " + std::to_string(k) + " de 4") != std::string::npos, want)
                << "choice " << c.choice << " page " << k;
        }
    }
    // an empty range prints nothing and says so to its caller
    EXPECT_FALSE(prv.PrintPrv(3, 4, 2));
    prv.close();
    d->End();
}

TEST_F(QueueTest, RawTextReportReachesTheQueueByteForByte) {
    using namespace velq::preview;
    auto sender = cupsSender();
    const auto printers = sender->printers();
    ASSERT_EQ(printers.size(), 3u);
    for (const auto& [name, port] : printers) EXPECT_EQ(port.rfind("capture:", 0), 0u) << name;

    // CP850 bytes ("Ação", "Médio") and printer codes, as the spool holds them
    const std::string spool = "\x1B@\x0F" "A\x87\xC6o 1\r\nlinha 2\f\r\n" "M\x82" "dio 2\f\r\n" "fim 3\f\r\n";
    const std::vector<std::string> pages = cutPages(spool);
    ASSERT_EQ(pages.size(), 3u);
    auto job = [](Selection s) {
        RawJob j;
        j.selection = s;
        j.current = 2;
        return j;
    };
    RawJob list = job(Selection::List);
    list.list = "3,1";
    RawJob twice = job(Selection::Current);
    twice.copies = 2;
    // One entry in expect is one job. The whole spool goes out unchanged, while a page picked from
    // it ends in a line end and then a form feed. The list "3,1" keeps the order asked, page 3
    // first, and two copies are two jobs.
    struct Case {
        RawJob job;
        std::vector<std::string> expect;
    } cases[] = {
        {job(Selection::All), {spool}},
        {job(Selection::Current), {"M\x82" "dio 2\r\n\f"}},
        {list, {"fim 3\r\n\f", "\x1B@\x0F" "A\x87\xC6o 1\r\nlinha 2\r\n\f"}},
        {twice, {"M\x82" "dio 2\r\n\f", "M\x82" "dio 2\r\n\f"}},
    };
    installRawSender(sender);
    // Jobs of the earlier cases. With 1, 1, 2 and 2 expected jobs, the waits are for 1, 2, 4 and
    // 6, and each comparison starts where the last one stopped.
    size_t before = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(printRaw(cases[i].job, pages, spool, "Etiquetas", "Relatório")) << i;
        const auto got = newJobs("Etiquetas", before + cases[i].expect.size());
        ASSERT_EQ(got.size(), before + cases[i].expect.size()) << i << stub_->logTail();
        EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(before), got.end()), cases[i].expect) << i;
        before = got.size();
    }
    // a queue that is gone: the user is told, the caller hears false
    EXPECT_FALSE(printRaw(job(Selection::All), pages, spool, "Removida", "Relatório"));
    EXPECT_TRUE(notes->saw("Não foi possível imprimir na impressora Removida: "));
    installRawSender(nullptr);
}

TEST_F(QueueTest, HtmlReportPrintsDirectlyToTheDefaultQueue) {
    ASSERT_TRUE(ZTSETPRINTDEFAULT("Balcao"));
    ShowHtml page("vendas.htm", true, true, false, true);
    ASSERT_TRUE(page.lOk);
    ASSERT_TRUE(page.Write("<html><head><meta charset=\"utf-8\"></head><body><h3>Vendas do mês</h3>"
                           "<table border=1><tr><td>Ferragens D'Oeste &amp; Cia</td><td>12,50</td></tr>"
                           "<tr><td>Açougue Central</td><td>1.234,00</td></tr></table></body></html>"));
    const std::string file = page.cFile;
    page.Execute(2);
    EXPECT_FALSE(fs::exists(file)) << "a direct print erases its file";
    // Execute(2) must give two separate jobs of one page each. The text is searched with its
    // entities resolved: the &amp; of the source has to arrive as a plain ampersand.
    for (size_t n : {1u, 2u}) {
        const fs::path f = job("Balcao", n);
        ASSERT_FALSE(f.empty());
        EXPECT_EQ(pdfPages(f), 1);
        const std::string text = pdfText(f);
        for (const char* cell : {"Ferragens D'Oeste & Cia", "12,50", "Açougue Central", "Vendas do mês"})
            EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
    }
    EXPECT_TRUE(newJobs("Etiquetas").empty());
}
