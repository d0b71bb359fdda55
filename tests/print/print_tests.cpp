// The printer device, the PDF writer, the line report and the preview, without print queues
// (the virtual A4 page of 600 dpi); the tests with queues are in print_queue_tests.cpp.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPicture>
#include <QProcess>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/report.h"
#include "support/testenv.h"
#include "support/timeouts.h"

namespace fs = std::filesystem;
using velq::test::AppTest;

namespace {

// Gives the tool's output followed by its error text, waiting at most a minute. The exit code is
// stored only when asked for; the qpdf checks rest on it, the others on the text.
std::string run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (code) *code = p.exitCode();
    return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

std::string readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A recording device with n pages, each with its number and a frame.
std::shared_ptr<ZT_TPrinter> pages(int n, const std::string& title = "Relatório") {
    // The third argument asks for a recording device, so pages land in files listed in aMeta
    // instead of going to a printer. The device is handed back still open: the caller ends it,
    // directly or by closing a preview on it.
    auto d = ZT_PRINTBEGIN(title, false, true);
    for (int k = 1; k <= n; ++k) {
        d->StartPage();
        d->Box(100, 100, d->nVertRes() - 100, d->nHorzRes() - 100, PrintPen{6});
        d->Say(400, 400, "Página " + std::to_string(k) + " – ação, coração, D'OESTE", PrintFont{"Arial", 24, true});
        d->EndPage();
    }
    return d;
}

// Fixture for everything that must work without a print queue. The drawing log and the custom
// preview are global to the program, so TearDown switches both off; a callback or a log left on
// would reach into the next test.
class PrintTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);   // no scheduler: no queues
        setDrawLog(true);
    }
    void TearDown() override {
        setDrawLog(false);
        SETCUSTOMPRINZT_TPREVIEW(nullptr);
        AppTest::TearDown();
    }
};

}  // namespace

TEST_F(PrintTest, VirtualPageAndConversions) {
    auto d = ZT_PRINTBEGIN("Teste", false, true);
    ASSERT_TRUE(d);
    EXPECT_NE(d->hDC, 0);
    EXPECT_FALSE(d->hasQueue());
    EXPECT_EQ(d->nLogPixelX(), 600);
    // A4 at 600 dpi, rounded to whole pixels: 210 / 25.4 * 600 is 4960.6, so 4961 columns, and 297
    // / 25.4 * 600 is 7015.7, so 7016 rows.
    EXPECT_EQ(d->nHorzRes(), 4961);
    EXPECT_EQ(d->nVertRes(), 7016);
    EXPECT_EQ(d->nHorzSize(), 210);
    EXPECT_EQ(d->nVertSize(), 297);
    // The expected values follow from the page: 1 cm down is 7016 / 29.7, about 236 pixels, and 2
    // cm across is 4961 / 10.5, about 472. The unit name counts in any case, and both PIXEL and an
    // empty name leave the numbers as they are. The tolerance of 0.6 below leaves room for
    // rounding to a whole pixel.
    struct Case {
        const char* units;
        double top, left, width, height;
        std::vector<double> expect;
    } cases[] = {
        {"CM", 1, 2, 0.5, 1, {7016 / 29.7, 4961 / 10.5, 4961 / 42.0, 7016 / 29.7}},
        {"cm", 1, 2, 0.5, 1, {7016 / 29.7, 4961 / 10.5, 4961 / 42.0, 7016 / 29.7}},
        {"MM", 10, 0, 21, 0, {7016 / 29.7, 0, 496.1, 0}},
        {"IN", 1, 1, 0, 0, {600, 600, 0, 0}},
        {"PIXEL", 10, 20, 30, 40, {10, 20, 30, 40}},
        {"", 10, 20, 30, 40, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        double t = c.top, l = c.left, w = c.width, h = c.height;
        auto r = d->Units2Pix(t, l, w, h, c.units);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(r[k], c.expect[k], 0.6) << c.units << " " << k;
    }
    // SizeInch2Pix gives its pair in the reverse order of its arguments: 1 and 2 inches come back
    // as 1200 and 600. Inch2Pix and Cmtr2Pix keep the order they are given.
    EXPECT_EQ(d->SizeInch2Pix(1, 2), (std::pair<int, int>{1200, 600}));
    EXPECT_EQ(d->SizeInch2Pix(0, 0), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(d->Cmtr2Pix(2.54, 2.54), (std::pair<int, int>{600, 600}));
    EXPECT_EQ(d->Inch2Pix(1, 0.5), (std::pair<int, int>{600, 300}));
    d->End();
    d->End();   // safe twice
}

TEST_F(PrintTest, NoQueueDialogAndDirectPrintSayNoPrinter) {
    // Both ways of asking for a printer must end alike: a device object that exists but has hDC 0,
    // and a message to the user. The callers may go on drawing on it, and nothing is recorded or
    // logged.
    for (bool user : {true, false}) {
        // Emptied in each round, or the message of the first would satisfy the check of the
        // second.
        notes->shown.clear();
        auto d = ZT_TPrinter::New("x", user, false);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->hDC, 0);
        EXPECT_TRUE(notes->saw("Não foram encontradas impressoras instaladas!"));
        d->StartPage();
        d->Say(10, 10, "nada");
        d->EndPage();
        EXPECT_TRUE(d->aMeta.empty());
    }
    EXPECT_TRUE(drawLog().empty());
}

TEST_F(PrintTest, RecordingSwitchesOnByTargetName) {
    // The target's extension decides, in any case, and it is compared whole: "a.pdfa" begins like
    // a PDF name but does not switch recording on, nor does an empty name.
    struct Case {
        const char* file;
        bool meta;
    } cases[] = {{"a.pdf", true}, {"A.PDF", true}, {"a.emf", true}, {"a.pdfa", false}, {"a.txt", false}, {"", false}};
    for (const Case& c : cases) {
        auto d = ZT_TPrinter::New("x", false, false, {}, false, false, c.file);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->lMeta, c.meta) << c.file;
    }
}

TEST_F(PrintTest, PagesRecordedInPrivateFolderAndDeletedAtEnd) {
    auto d = pages(2);
    ASSERT_EQ(d->aMeta.size(), 2u);
    for (const auto& f : d->aMeta) {
        EXPECT_EQ(fs::path(f).extension(), ".pic");
        EXPECT_TRUE(fs::exists(f));
        // The page files hold the text of users' documents, so their folder must give rights to
        // its owner and to nobody else; the comparison is exact, and one extra bit for the group
        // fails it.
        EXPECT_EQ(fs::status(fs::path(f).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_NE(d->aMeta[0], d->aMeta[1]);
    QPicture pic;
    EXPECT_TRUE(d->loadPage(1, pic));
    // A copy of the names, so that the check after End does not depend on what End leaves in
    // aMeta.
    const auto files = d->aMeta;
    d->End();
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f));
}

TEST_F(PrintTest, SayAlignmentAsLogged) {
    auto d = ZT_PRINTBEGIN("x", false, true);
    d->StartPage();
    const PrintFont f{"Courier New", 10};
    // Ten characters of 0.6 em at 10 points are 60 points, which at 600 dpi is 500 pixels. The
    // measured width is used below, not the constant, so a pixel of rounding in the font does not
    // matter.
    const int w = d->GetTextWidth("ABCDEFGHIJ", f);
    EXPECT_NEAR(w, 10 * 0.6 * 10 / 72.0 * 600, 3);   // fixed pitch: 0.6 em per character
    // The last argument is the alignment about column 1000: 0 starts there, 1 ends there (about
    // 500) and 2 is centred on it (about 750). In the fourth call, right alignment at column 10
    // would start near -490 and is held at 0.
    d->Say(100, 1000, "ABCDEFGHIJ", f, 0, {}, 1, 0);
    d->Say(100, 1000, "ABCDEFGHIJ", f, 0, {}, 1, 1);
    d->Say(100, 1000, "ABCDEFGHIJ", f, 0, {}, 1, 2);
    d->Say(100, 10, "ABCDEFGHIJ", f, 0, {}, 1, 1);   // never left of 0
    d->EndPage();
    ASSERT_EQ(drawLog().size(), 4u);
    EXPECT_EQ(drawLog()[0].col, 1000);
    EXPECT_NEAR(drawLog()[1].col, 1000 - w, 1);
    EXPECT_NEAR(drawLog()[2].col, 1000 - w / 2, 1);
    EXPECT_EQ(drawLog()[3].col, 0);
    EXPECT_EQ(drawLog()[0].font, "Courier New");
    d->End();
}

// Each operation of the device against what it put in the drawing log (device pixels) and what
// it returned. The virtual page: 600 dpi, the paper 210 × 297 mm; Courier New 10 is 50 pixels a
// character.
TEST_F(PrintTest, DeviceOperationsAsLogged) {
    velq::test::TempDir tmp;
    const fs::path png = tmp.path() / "logo.png";
    {
        // Twice as wide as high, so that a height worked out from the width can be told from a
        // square: 2 cm of width must give 1 cm of height, and unscaled it covers 40 by 20 pixels.
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::red);
        ASSERT_TRUE(img.save(QString::fromStdString(png.string())));
    }
    const PrintFont f{"Courier New", 10};
    // One expected log entry. Coordinates are compared to within 2 pixels, and a negative one is
    // left out, which serves for edges that depend on the font.
    struct Rec {
        std::string kind;
        int row, col, row2, col2;   // -1: not compared
        // For arcs, chords and pies the text is start+sweep in degrees, counted anticlockwise from
        // three o'clock. The angles are taken after scaling the box to a circle: in a box of 1000
        // by 2000 the top right corner lies at 45 degrees, and going round from there to the
        // bottom right corner sweeps 270.
        std::string text;           // "*": not compared
    };
    // One operation, the value it must return and the entries it must log. The expectations are
    // functions of the device because line heights come from the font in use and are known only
    // once a device exists.
    struct Case {
        const char* name;
        std::function<double(ZT_TPrinter&)> op;
        std::function<double(ZT_TPrinter&)> expect;   // the result; none: not compared
        std::function<std::vector<Rec>(ZT_TPrinter&)> records;
    };
    auto lineH = [f](ZT_TPrinter& d) { return d.GetTextHeight("B", f); };
    auto xoff = [](ZT_TPrinter& d) { return d.nXOffset; };
    auto yoff = [](ZT_TPrinter& d) { return d.nYOffset; };
    // Length in centimetres to device pixels along the width, cut to a whole number: 1 cm is 10 *
    // 4961 / 210, so 236. Positions also need the offset taken off; lengths do not.
    auto cmX = [](ZT_TPrinter& d, double cm) { return static_cast<int>(cm * 10 * d.nHorzRes() / d.nHorzSize()); };
    auto cmY = [](ZT_TPrinter& d, double cm) { return static_cast<int>(cm * 10 * d.nVertRes() / d.nVertSize()); };
    const double tenCm = 500.0 / 600 * 2.54;   // ten Courier characters in centimetres
    // The order of the cases matters: each one is drawn on a page of its own, and the pixel check
    // after the loop finds the chord by its page number.
    const std::vector<Case> cases = {
        {"SayText wraps at blanks",
         [&](ZT_TPrinter& d) { return d.SayText(1000, 500, "um dois tres quatro", 400, 0, f); },
         [&](ZT_TPrinter& d) { return 1000.0 + 3 * lineH(d); },
         [&](ZT_TPrinter& d) {
             // A width of 400 pixels holds eight characters. "um dois" is seven and fits; "um dois
             // tres" would be twelve and "tres quatro" eleven, so each of the last two words gets
             // its own line. The right edge is 500 + 400.
             const int h = lineH(d);
             return std::vector<Rec>{{"text", 1000, 500, 1000 + h, 900, "um dois"},
                                     {"text", 1000 + h, 500, -1, -1, "tres"},
                                     {"text", 1000 + 2 * h, 500, -1, -1, "quatro"}};
         }},
        {"SayText breaks a word wider than its box",
         [&](ZT_TPrinter& d) { return d.SayText(100, 100, "ABCDEFGHIJ", 210, 0, f, 1); },
         [&](ZT_TPrinter& d) { return 100.0 + 3 * lineH(d); },
         [&](ZT_TPrinter& d) {
             // A box of 210 pixels holds four characters of 50, so a word of ten letters without a
             // blank is cut into four, four and two. The result is the row below the third line.
             const int h = lineH(d);
             return std::vector<Rec>{{"text", 100, 100, -1, 310, "ABCD"},
                                     {"text", 100 + h, 100, -1, -1, "EFGH"},
                                     {"text", 100 + 2 * h, 100, -1, -1, "IJ"}};
         }},
        {"SayText keeps to a height given",
         [&](ZT_TPrinter& d) { return d.SayText(100, 100, "um dois tres", 200, lineH(d) * 1.5, f); },
         [&](ZT_TPrinter& d) { return 100.0 + lineH(d); },
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"text", 100, 100, -1, -1, "um"}}; }},
        {"SayText in centimetres",
         [&](ZT_TPrinter& d) { return d.SayText(2, 1, "ABC", 5, 0, f, 0, {}, "CM"); },
         [&](ZT_TPrinter& d) { return 2 + lineH(d) * 2.54 / 600; },
         [&](ZT_TPrinter& d) {
             // The position is measured from the paper's edge, so the device's offsets come off
             // it; the right edge is at 1 + 5 = 6 cm. The row returned is in the caller's unit: 2
             // cm plus the line height turned from pixels into centimetres.
             return std::vector<Rec>{{"text", cmY(d, 2) - yoff(d), cmX(d, 1) - xoff(d), -1, cmX(d, 6) - xoff(d), "ABC"}};
         }},
        {"DrawText centred on one line",
         [&](ZT_TPrinter& d) { return d.DrawText(100, 1000, 300, 2000, "ABCD", f, ZT_TPrinter::DT_CENTER | ZT_TPrinter::DT_SINGLELINE); },
         [&](ZT_TPrinter& d) { return double(lineH(d)); },
         [&](ZT_TPrinter& d) { return std::vector<Rec>{{"text", 100, 1400, 100 + lineH(d), 1600, "ABCD"}}; }},
        {"DrawText right and vertically centred",
         [&](ZT_TPrinter& d) { return d.DrawText(100, 1000, 300, 2000, "AB", f, ZT_TPrinter::DT_RIGHT | ZT_TPrinter::DT_VCENTER); },
         {},
         [&](ZT_TPrinter& d) { return std::vector<Rec>{{"text", 200 - lineH(d) / 2, 1900, -1, 2000, "AB"}}; }},
        {"DrawText wraps at words",
         [&](ZT_TPrinter& d) { return d.DrawText(0, 0, 1000, 400, "um dois tres", f); },
         [&](ZT_TPrinter& d) { return 2.0 * lineH(d); },
         [&](ZT_TPrinter& d) { return std::vector<Rec>{{"text", 0, 0, 2 * lineH(d), -1, "um dois tres"}}; }},
        {"PrintImage in centimetres, height from the picture",
         [&](ZT_TPrinter& d) { return d.PrintImage(1, 1, png.string(), 2, 0, true, 255, "CM"); },
         [&](ZT_TPrinter&) { return 2.0; },
         [&](ZT_TPrinter& d) {
             // The size w is a length and takes no offset, unlike the corner. The height given is
             // 0, so it follows from the 40 by 20 picture as half the width, and the bottom edge
             // returned is 1 + 1 = 2 cm.
             const int t = cmY(d, 1) - yoff(d), l = cmX(d, 1) - xoff(d), w = cmX(d, 2);
             return std::vector<Rec>{{"image", t, l, t + w / 2, l + w, ""}};
         }},
        {"PrintImage in pixels",
         [&](ZT_TPrinter& d) { return d.PrintImage(50, 60, png.string()); },
         [&](ZT_TPrinter&) { return 70.0; },
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"image", 50, 60, 70, 100, ""}}; }},
        {"SetPos gives the former position",
         [&](ZT_TPrinter& d) {
             // Packs three facts into one number: the former row times 1000, the former column,
             // and a half when GetPos already shows the new position. 10 * 1000 + 20 + 0.5 gives
             // the expected 10020.5.
             d.SetPos(10, 20);
             const auto old = d.SetPos(30, 40);
             return old.first * 1000.0 + old.second + (d.GetPos() == std::pair<int, int>{30, 40} ? 0.5 : 0);
         },
         [&](ZT_TPrinter&) { return 10020.5; },
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"pos", 10, 20, 0, 0, ""}, {"pos", 30, 40, 0, 0, ""}}; }},
        {"Arc from three o'clock to twelve",
         [&](ZT_TPrinter& d) { d.Arc(0, 0, 1000, 2000, 500, 2000, 0, 1000); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"arc", 0, 0, 1000, 2000, "0+90"}}; }},
        {"Arc through points off the ellipse",
         [&](ZT_TPrinter& d) { d.Arc(0, 0, 1000, 2000, 0, 2000, 1000, 2000); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"arc", 0, 0, 1000, 2000, "45+270"}}; }},
        {"Chord from twelve to nine",
         [&](ZT_TPrinter& d) { d.Chord(0, 0, 1000, 2000, 0, 1000, 500, 0, PrintPen{2}, velq::Rgb{60, 60, 60}); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"chord", 0, 0, 1000, 2000, "90+90"}}; }},
        {"Pie of the lower half",
         [&](ZT_TPrinter& d) { d.Pie(0, 0, 1000, 2000, 500, 0, 500, 2000); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"pie", 0, 0, 1000, 2000, "180+180"}}; }},
        {"Pie from a point to itself is whole",
         [&](ZT_TPrinter& d) { d.Pie(100, 100, 300, 300, 200, 300, 200, 300); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"pie", 100, 100, 300, 300, "0+360"}}; }},
        {"DraftMode on and off",
         [&](ZT_TPrinter& d) { const bool was = d.DraftMode(true); return (was ? 10 : 0) + (d.DraftMode(false) ? 1 : 0) + (d.isDraft() ? 100 : 0); },
         [&](ZT_TPrinter&) { return 1.0; },
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"draft", 1, 0, 0, 0, ""}, {"draft", 0, 0, 0, 0, ""}}; }},
        {"ResetDC takes the printable area again",
         [&](ZT_TPrinter& d) { d.ResetDC(); return double(d.nHorzRes()); },
         [&](ZT_TPrinter& d) { return double(d.nHorzRes()); },
         [&](ZT_TPrinter& d) { return std::vector<Rec>{{"reset", d.nVertRes(), d.nHorzRes(), 0, 0, ""}}; }},
        {"SetLoMetricMode: tenths of a millimetre",
         [&](ZT_TPrinter& d) { const int was = d.SetLoMetricMode(); d.Line(100, 100, 200, 300); d.Say(100, 100, "x", f); d.SetPixelMode(); return double(was); },
         [&](ZT_TPrinter&) { return double(ZT_TPrinter::MM_TEXT); },
         [&](ZT_TPrinter&) {
             // 100 tenths of a millimetre are 10 mm, or 236 pixels at 600 dpi; 200 give 472 and
             // 300 give 709. The log holds device pixels whatever the mapping mode, so each mode
             // can be checked in the same unit.
             return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_LOMETRIC, 0, 0, 0, ""}, {"line", 236, 236, 472, 709, ""},
                                     {"say", 236, 236, 0, 0, "x"}, {"mapmode", ZT_TPrinter::MM_TEXT, 0, 0, 0, ""}};
         }},
        {"SetHiMetricMode: hundredths of a millimetre",
         [&](ZT_TPrinter& d) { d.SetHiMetricMode(); d.Box(1000, 2000, 3000, 4000); d.SetPixelMode(); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_HIMETRIC, 0, 0, 0, ""}, {"box", 236, 472, 709, 945, ""}, {"mapmode", 1, 0, 0, 0, ""}}; }},
        {"SetLoInchMode: hundredths of an inch",
         [&](ZT_TPrinter& d) { d.SetLoInchMode(); d.Line(100, 50, 100, 150); d.SetPixelMode(); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_LOENGLISH, 0, 0, 0, ""}, {"line", 600, 300, 600, 900, ""}, {"mapmode", 1, 0, 0, 0, ""}}; }},
        {"SetHiInchMode: thousandths of an inch",
         [&](ZT_TPrinter& d) { d.SetHiInchMode(); d.Line(1000, 500, 1000, 1500); d.SetPixelMode(); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_HIENGLISH, 0, 0, 0, ""}, {"line", 600, 300, 600, 900, ""}, {"mapmode", 1, 0, 0, 0, ""}}; }},
        {"SetTwipsMode: twentieths of a point",
         [&](ZT_TPrinter& d) { d.SetTwipsMode(); d.Line(1440, 720, 2880, 1440); d.SetPixelMode(); return 0.0; }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_TWIPS, 0, 0, 0, ""}, {"line", 600, 300, 1200, 600, ""}, {"mapmode", 1, 0, 0, 0, ""}}; }},
        {"SetAnisotropicMode with both extents",
         [&](ZT_TPrinter& d) {
             // The window of 1000 by 1000 is laid over a viewport 2000 wide and 4000 high, so
             // columns double and rows grow fourfold: row 100, column 100 becomes 400, 200. The
             // former window extent is returned, which before the first setting is the page's own
             // width.
             d.SetAnisotropicMode();
             const auto was = d.SetWindowExt(1000, 1000);
             d.SetViewPortExt(2000, 4000);
             d.Line(100, 100, 200, 300);
             d.SetPixelMode();
             return double(was.first);
         },
         [&](ZT_TPrinter& d) { return double(d.nHorzRes()); },
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_ANISOTROPIC, 0, 0, 0, ""}, {"line", 400, 200, 800, 600, ""}, {"mapmode", 1, 0, 0, 0, ""}}; }},
        {"SetIsotropicMode takes the smaller scale",
         [&](ZT_TPrinter& d) {
             // The same extents as in the anisotropic case, but one scale must serve both axes.
             // The smaller, 2, is taken, so row 100 becomes 200 here instead of 400.
             d.SetIsotropicMode();
             d.SetWindowExt(1000, 1000);
             d.SetViewPortExt(2000, 4000);
             d.Line(100, 100, 200, 300);
             d.SetPixelMode();
             return 0.0;
         }, {},
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_ISOTROPIC, 0, 0, 0, ""}, {"line", 200, 200, 400, 600, ""}, {"mapmode", 1, 0, 0, 0, ""}}; }},
        {"SetPixelMode after another mode",
         [&](ZT_TPrinter& d) { d.SetTwipsMode(); const int was = d.SetPixelMode(); d.Line(7, 8, 9, 10); return double(was); },
         [&](ZT_TPrinter&) { return double(ZT_TPrinter::MM_TWIPS); },
         [&](ZT_TPrinter&) { return std::vector<Rec>{{"mapmode", ZT_TPrinter::MM_TWIPS, 0, 0, 0, ""}, {"mapmode", 1, 0, 0, 0, ""}, {"line", 7, 8, 9, 10, ""}}; }},
        {"CmtrGetTextWidth",
         [&](ZT_TPrinter& d) { return d.CmtrGetTextWidth("ABCDEFGHIJ", f); },
         [&](ZT_TPrinter&) { return tenCm; },
         [&](ZT_TPrinter&) { return std::vector<Rec>{}; }},
        {"CmHorzPhySize and CmVertPhySize: the paper",
         [&](ZT_TPrinter& d) { return d.CmHorzPhySize() * 100 + d.CmVertPhySize(); },
         [&](ZT_TPrinter&) { return 2100 + 29.7; },
         [&](ZT_TPrinter&) { return std::vector<Rec>{}; }},
        {"CmtrTextToCenter",
         [&](ZT_TPrinter& d) { return d.CmtrTextToCenter("ABCDEFGHIJ", f); },
         [&](ZT_TPrinter&) { return (21 - tenCm) / 2; },
         [&](ZT_TPrinter&) { return std::vector<Rec>{}; }},
        {"TextInBoxCentered: the text in the middle of the paper",
         [&](ZT_TPrinter& d) { d.TextInBoxCentered(3, "ABCDEFGHIJ", 0.2, 0.3, f); return 0.0; }, {},
         [&](ZT_TPrinter& d) {
             // The middle of a paper 21 cm wide is at 10.5 cm, and the text of 500 pixels reaches
             // 250 to each side of it. The frame stands 0.3 cm further out at the sides and 0.2 cm
             // higher, at 2.8 cm; its lower edge depends on the font and is not compared.
             const int mid = static_cast<int>(10.5 * 10 * d.nHorzRes() / d.nHorzSize()) - xoff(d);
             return std::vector<Rec>{{"box", cmY(d, 2.8) - yoff(d), mid - 250 - cmX(d, 0.3), -1, mid + 250 + cmX(d, 0.3), ""},
                                     {"say", cmY(d, 3) - yoff(d), mid - 250, 0, 0, "ABCDEFGHIJ"}};
         }},
    };
    auto d = ZT_PRINTBEGIN("Operações", false, true);
    ASSERT_TRUE(d);
    for (const Case& c : cases) {
        d->StartPage();
        // Switching the log on again starts it afresh. It is done after StartPage and read before
        // EndPage, so that the log holds the entries of this operation alone.
        setDrawLog(true);
        const double got = c.op(*d);
        const std::vector<DrawRecord> log = drawLog();
        d->EndPage();
        if (c.expect) {
            const double e = c.expect(*d);
            // The size of the expected value tells its unit: results above 50 are taken for pixels
            // and may be one off, while smaller ones are mostly centimetres, where a whole unit
            // would hide any mistake.
            EXPECT_NEAR(got, e, std::abs(e) > 50 ? 1.01 : 0.02) << c.name;   // pixels: one either way
        }
        const std::vector<Rec> want = c.records(*d);
        // Must stop the test on a difference, because the loop below indexes both vectors by the
        // expected count.
        ASSERT_EQ(log.size(), want.size()) << c.name;
        for (size_t k = 0; k < want.size(); ++k) {
            const Rec& w = want[k];
            const DrawRecord& g = log[k];
            EXPECT_EQ(g.kind, w.kind) << c.name << " #" << k;
            if (w.row >= 0) EXPECT_NEAR(g.row, w.row, 2) << c.name << " #" << k << " row";
            if (w.col >= 0) EXPECT_NEAR(g.col, w.col, 2) << c.name << " #" << k << " col";
            if (w.row2 >= 0) EXPECT_NEAR(g.row2, w.row2, 2) << c.name << " #" << k << " row2";
            if (w.col2 >= 0) EXPECT_NEAR(g.col2, w.col2, 2) << c.name << " #" << k << " col2";
            if (w.text != "*") EXPECT_EQ(g.text, w.text) << c.name << " #" << k;
        }
    }
    // the pages hold what was drawn: the filled chord covers its quarter of the ellipse
    QPicture page;
    // The chord is the thirteenth case and so on page 13; a case put in before it moves this
    // number.
    ASSERT_TRUE(d->loadPage(13, page));
    const QImage img = rasterisePage(*d, page);
    const double k = 300.0 / 600;   // the picture is at 300 dpi
    auto at = [&](int row, int col) {
        return qGray(img.pixel(static_cast<int>((col + d->nXOffset) * k), static_cast<int>((row + d->nYOffset) * k)));
    };
    // The chord runs from row 0, column 1000 to row 500, column 0, so at column 600 its line is at
    // row 200. Row 150 lies above that, within the filled part; row 700 lies below it. The
    // mirrored point at column 1400 is inside the ellipse but on the side that is not filled.
    EXPECT_LT(at(150, 600), 128);    // inside the chord, near the top-left of the ellipse
    EXPECT_GT(at(150, 1400), 200);   // the right-hand quarter stays white
    EXPECT_GT(at(700, 600), 200);    // below the chord's line
    // without a device every operation does nothing
    auto none = ZT_TPrinter::New("x", true, false);
    ASSERT_TRUE(none);
    ASSERT_EQ(none->hDC, 0);
    setDrawLog(true);
    none->StartPage();
    for (const Case& c : cases) c.op(*none);
    none->EndPage();
    EXPECT_TRUE(drawLog().empty());
    d->End();
}

// ---- PDF ----

namespace {

// Every xref entry is 20 bytes and points at the first digit of its object's first line.
void checkXref(const std::string& pdf, int objects) {
    // The last startxref is the one that counts in a PDF, hence rfind. The number begins 11
    // characters on, after the word and its line end. Being a helper, its ASSERT leaves only this
    // function, and the calling test goes on.
    const auto sx = pdf.rfind("startxref\r\n");
    ASSERT_NE(sx, std::string::npos);
    const size_t xref = std::stoul(pdf.substr(sx + 11));
    ASSERT_EQ(pdf.compare(xref, 6, "xref\r\n"), 0);
    const std::string sub = "0 " + std::to_string(objects) + "\r\n";
    ASSERT_EQ(pdf.compare(xref + 6, sub.size(), sub), 0);
    const size_t first = xref + 6 + sub.size();
    // Object 0 is not a real object but the head of the free list, with generation 65535. It is
    // counted in objects, so the real ones run from 1 to objects - 1.
    EXPECT_EQ(pdf.substr(first, 20), "0000000000 65535 f\r\n");
    for (int obj = 1; obj < objects; ++obj) {
        // An entry is ten digits of offset, a blank, five digits of generation, a blank, a letter
        // and a two-byte line end, 20 bytes in all. Readers jump to entry obj by multiplication,
        // so a single entry of another length would shift all that follow.
        const std::string e = pdf.substr(first + 20 * obj, 20);
        ASSERT_EQ(e.substr(10), " 00000 n\r\n") << obj;
        const size_t off = std::stoul(e.substr(0, 10));
        const std::string head = std::to_string(obj) + " 0 obj";
        // An offset that is off by one byte, such as one pointing at the line end before the
        // object, fails here.
        EXPECT_EQ(pdf.compare(off, head.size(), head), 0) << "object " << obj;
    }
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
}

}  // namespace

TEST_F(PrintTest, PdfLayoutXrefAndTools) {
    const fs::path dir = velq::test::artifactDir("print");
    struct Case {
        int pages;
        bool landscape;
        const char* name;
    } cases[] = {{1, false, "one-page.pdf"}, {3, false, "three-pages.pdf"}, {1, true, "landscape.pdf"}};
    for (const Case& c : cases) {
        auto d = ZT_PRINTBEGIN("x", false, true);
        // Before the first StartPage, so that all pages of the document have the same orientation.
        if (c.landscape) d->SetLandscape();
        for (int k = 1; k <= c.pages; ++k) {
            d->StartPage();
            d->Say(300, 300, "Página " + std::to_string(k), PrintFont{"Arial", 30});
            d->EndPage();
        }
        const fs::path file = dir / c.name;
        auto written = ZT_FWSAVEPREVIEWTOPDF(*d, file.string());
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(*written, file.string());
        const std::string pdf = readAll(file);
        EXPECT_EQ(pdf.substr(0, 10), "%PDF-1.3\r\n");
        checkXref(pdf, 5 * c.pages + 5);
        const int n = c.pages;
        // Each page takes five objects, and the information and the catalogue follow the last of
        // them. For one page that is Size 10, Info 7 and Root 8; for three it is 20, 17 and 18.
        // Size includes object 0.
        const std::string trailer = "trailer << /Size " + std::to_string(5 * n + 5) + " /Root " +
                                    std::to_string(5 * n + 3) + " 0 R /Info " + std::to_string(5 * n + 2) + " 0 R >>";
        EXPECT_NE(pdf.find(trailer), std::string::npos);
        EXPECT_NE(pdf.find(c.landscape ? "/MediaBox [ 0 0 842.00 595.00 ]" : "/MediaBox [ 0 0 595.00 842.00 ]"),
                  std::string::npos);
        // A PDF draws an image into a square of one unit, so this matrix must stretch it to the
        // full page; with other numbers the picture would not fill the MediaBox.
        EXPECT_NE(pdf.find(c.landscape ? "842.0 0 0 595.0 0 0 cm" : "595.0 0 0 842.0 0 0 cm"), std::string::npos);
        // Objects come in groups of five, so the picture of the second page is five numbers after
        // the first one's, which is object 6.
        if (n == 3) EXPECT_NE(pdf.find("/Image2 11 0 R"), std::string::npos);
        // the length object holds the content stream's byte count
        const auto s = pdf.find("stream\r\n", pdf.find("4 0 obj << /Length 5 0 R"));
        // The two marks enclose the content without their own line ends: the data starts 8
        // characters after s, past "stream" and its line end, and stops before the line end ahead
        // of "endstream". A length that took in either line end would differ by two.
        const auto e = pdf.find("\r\nendstream", s);
        const auto l = pdf.find("5 0 obj\r\n");
        EXPECT_EQ(std::stoi(pdf.substr(l + 9)), static_cast<int>(e - (s + 8)));

        int code = 0;
        // qpdf ends with 0 only when it has found neither errors nor warnings, so a file that
        // readers would merely repair also fails.
        const std::string q = run("qpdf", {"--check", QString::fromStdString(file.string())}, &code);
        EXPECT_EQ(code, 0) << q;
        const std::string info = run("pdfinfo", {QString::fromStdString(file.string())});
        EXPECT_TRUE(std::regex_search(info, std::regex("PDF version:\\s+1\\.3\\n"))) << info;
        EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(n) + "\\n"))) << info;
        EXPECT_NE(info.find(c.landscape ? "842 x 595 pts" : "595 x 842 pts"), std::string::npos) << info;
        const std::string images = run("pdfimages", {"-list", QString::fromStdString(file.string())});
        // Matches a row of the pdfimages table: page, number, type, width, height, colour,
        // components, bits and encoding. Only three-channel JPEG pictures count, so a page stored
        // in another form lowers the total and fails the comparison with n.
        std::regex row(R"(\n\s+(\d+)\s+\d+\s+image\s+(\d+)\s+(\d+)\s+rgb\s+3\s+8\s+jpeg)");
        int count = 0;
        for (std::sregex_iterator it(images.begin(), images.end(), row), end; it != end; ++it) {
            ++count;
            EXPECT_EQ((*it)[2], c.landscape ? "3508" : "2480");
            EXPECT_EQ((*it)[3], c.landscape ? "2480" : "3508");
        }
        EXPECT_EQ(count, n) << images;
        d->End();
    }
}

// A page encoded in bands on several threads is one baseline JPEG of the whole page: the bands'
// scans are joined with restart markers, and it decodes to exactly the pixels of the page encoded
// in one piece; no band count asked gives the one piece.
TEST_F(PrintTest, JpegInBandsIsOneImageOfTheWholePage) {
    // An A4 page at 300 dpi with content that crosses band borders: slanted antialiased lines,
    // text on the whole height, and a red block from row 1000 to 2200, through which a cut at
    // mid-page, near row 1754, has to pass.
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setFont(QFont("DejaVu Sans", 40));
        for (int y = 100; y < 3508; y += 173) {
            p.drawText(120, y, QStringLiteral("DANFE linha %1 – ação, preço R$ 1.234,56").arg(y));
            p.drawLine(100, y + 20, 2380, y + 37);
        }
        p.fillRect(QRect(1500, 1000, 600, 1200), QColor(200, 30, 30));
    }
    // Counts byte pairs where the first is a and the second has all bits of b set. Coded JPEG data
    // follows each FF of its own with a zero byte, so picture content does not add to the count of
    // markers.
    auto count = [](const std::string& j, unsigned char a, unsigned char b) {
        int n = 0;
        for (size_t k = 0; k + 1 < j.size(); ++k)
            if (static_cast<unsigned char>(j[k]) == a && (static_cast<unsigned char>(j[k + 1]) & b) == b) ++n;
        return n;
    };
    // The reference: the same picture and quality in one piece. It needs no restart interval, so
    // the marker that defines one must not occur.
    const std::string whole = encodeJpeg(page, 30, 1);
    const QImage wholeShown = QImage::fromData(reinterpret_cast<const uchar*>(whole.data()), static_cast<int>(whole.size()));
    ASSERT_FALSE(wholeShown.isNull());
    EXPECT_EQ(count(whole, 0xFF, 0xDD), 0);
    // Joining n bands takes n - 1 restart markers. Twelve bands need eleven, more than the eight
    // markers there are, so the numbering has to wrap round. Zero bands is the case that falls
    // back to one piece.
    struct Case {
        int bands, restarts;
    } cases[] = {{2, 1}, {3, 2}, {8, 7}, {12, 11}, {0, 0}};
    for (const Case& c : cases) {
        const std::string j = encodeJpeg(page, 30, c.bands);
        EXPECT_EQ(jpegSize(j), std::make_pair(2480, 3508)) << c.bands;
        EXPECT_EQ(count(j, 0xFF, 0xDD), c.restarts ? 1 : 0) << c.bands;
        int restarts = 0;
        // The restart markers are FF D0 to FF D7, hence the mask that drops the low three bits
        // before comparing.
        for (size_t k = 0; k + 1 < j.size(); ++k)
            if (static_cast<unsigned char>(j[k]) == 0xFF && (static_cast<unsigned char>(j[k + 1]) & 0xF8) == 0xD0) ++restarts;
        EXPECT_EQ(restarts, c.restarts) << c.bands;
        const QImage shown = QImage::fromData(reinterpret_cast<const uchar*>(j.data()), static_cast<int>(j.size()));
        ASSERT_FALSE(shown.isNull()) << c.bands;
        // Equality can be exact because a restart resets only the prediction between blocks; the
        // quantised values, and so the decoded pixels, do not change.
        EXPECT_TRUE(shown == wholeShown) << c.bands << " bands decode to other pixels";
    }
}

// The pages' share-out among the workers: never more workers than strips to paint nor than cores,
// the pictures of all of them within the budget, and a page cut only when whole pages would pass it.
TEST(PdfPageWork, WorkersNeverOutnumberTheWorkAndTheirPicturesStayWithinTheBudget) {
    // An A4 page at 300 dpi, upright and on its side. The two have equal areas but different
    // heights, so strips are cut differently.
    struct Size {
        int width, height;
    } sizes[] = {{2480, 3508}, {3508, 2480}};
    for (const Size& z : sizes)
        for (int cores : {1, 2, 3, 8, 12, 16, 64})
            for (int pages : {0, 1, 2, 3, 13, 26, 300}) {
                SCOPED_TRACE(std::to_string(z.width) + " " + std::to_string(cores) + " cores " + std::to_string(pages) +
                             " pages");
                const PageWork w = planPageWork(pages, cores, z.width, z.height);
                EXPECT_LE(w.workers, cores);
                EXPECT_LE(w.workers, pages * w.strips);
                // Holds both ways: a document with pages gets at least one worker, and one with
                // none gets no worker at all.
                EXPECT_EQ(w.workers >= 1, pages >= 1);
                EXPECT_GE(w.strips * w.stripLines, z.height);
                // Together with the line above this makes strips the rounded-up quotient. With
                // strips of 512 lines a page of 3508 needs seven: six reach only 3072, seven reach
                // 3584, and the last strip is partly filled.
                EXPECT_LT((w.strips - 1) * w.stripLines, z.height);
                if (w.strips > 1) {
                    // Strips are encoded apart and joined, so a cut must fall between MCU rows of
                    // 16 lines. An uncut page is exempt: 3508 is no multiple of 16.
                    EXPECT_EQ(w.stripLines % 16, 0);
                    EXPECT_GE(w.stripLines, kMinStripLines);
                }
                // Four bytes a pixel make an A4 picture of about 35 MB. The sum is done in size_t
                // because 64 such pictures come to 2,227,159,040 bytes, more than an int can hold.
                EXPECT_LE(static_cast<size_t>(w.workers) * static_cast<size_t>(w.stripLines) * z.width * 4,
                          kPagePicturesBudget);
                // whole pages while they fit: one page alone is never cut
                if (static_cast<size_t>(std::min(cores, pages)) * z.height * z.width * 4 <= kPagePicturesBudget)
                    EXPECT_EQ(w.strips, 1);
            }
    // a page alone takes one worker, whatever the cores
    EXPECT_EQ(planPageWork(1, 64, 2480, 3508).workers, 1);
    EXPECT_EQ(planPageWork(1, 64, 2480, 3508).strips, 1);
}

// The pages made while they are recorded: a page alone painted whole, longer documents on lanes
// whose pictures together hold a page within the budget, each strip a whole number of bands of
// whole MCU rows, and one core left to the caller that draws.
TEST(PdfPageWork, PagesMadeWhileRecordedStayWithinTheBudget) {
    struct Size {
        int width, height;
    } sizes[] = {{2480, 3508}, {3508, 2480}};
    for (const Size& z : sizes)
        for (int cores : {1, 2, 3, 8, 64})
            for (int pages : {1, 2, 13, 26}) {
                SCOPED_TRACE(std::to_string(pages) + " pages, " + std::to_string(cores) + " cores, " +
                             std::to_string(z.width) + " wide");
                const AheadWork w = planAheadWork(pages, cores, z.width, z.height);
                ASSERT_GE(w.lanes, 1);
                ASSERT_GE(w.bands, 1);
                // Each lane runs its bands at once, so the product is the number of busy cores.
                // One is left for the drawing caller: eight cores allow seven, and a single core
                // still gets one.
                EXPECT_LE(w.lanes * w.bands, std::max(1, cores - 1));
                EXPECT_LE(static_cast<size_t>(w.lanes) * static_cast<size_t>(w.stripLines) * z.width * 4,
                          kPagePicturesBudget);
                // With one page there is nothing to draw meanwhile, and with two cores only one is
                // free. Both come down to a single lane that paints the page whole, where the
                // rules for strips below do not apply.
                if (pages == 1 || cores <= 2) {
                    EXPECT_EQ(w.lanes, 1);
                    EXPECT_EQ(w.stripLines, z.height);
                    continue;
                }
                EXPECT_GT(w.lanes, 1);
                EXPECT_EQ(w.bandLines % 16, 0);
                EXPECT_EQ(w.stripLines % w.bandLines, 0);
                // The restart interval is a 16-bit field that counts MCUs. A page 2480 wide has
                // 155 to a row, so a band may have at most 422 rows of them before the field would
                // overflow.
                EXPECT_LE(w.bandLines / 16 * ((z.width + 15) / 16), 65535);   // one restart interval
                // Several lanes are expected to work on strips, never on whole pages; with the two
                // checks on multiples above, each strip starts on a band border.
                EXPECT_LT(w.stripLines, z.height);
            }
}

// A page painted and encoded in strips is the page painted whole: its JPEG decodes to the same
// pixels, whatever strips and workers it was shared out among.
TEST_F(PrintTest, PagesInStripsAreThePagesPaintedWhole) {
    auto d = ZT_PRINTBEGIN("Faixas", false, true);
    for (int k = 1; k <= 3; ++k) {
        d->StartPage();
        for (int y = 100; y < 3300; y += 91) {
            d->Say(y, 150 + k * 7, "Página " + std::to_string(k) + " – linha " + std::to_string(y) + " ação R$ 1.234,56",
                   PrintFont{"Arial", 11});
            // Slightly slanted lines down the whole page, so that strip borders cut through some
            // of them; that is where painting in pieces could differ from painting whole.
            d->Line(y + 20, 100, y + 57, 2300);
        }
        d->Box(500, 500, 2900, 1900);
        d->EndPage();
    }
    const int height = 3508;
    auto decoded = [](const std::string& j) {
        return QImage::fromData(reinterpret_cast<const uchar*>(j.data()), static_cast<int>(j.size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    std::vector<std::string> whole;
    // The plan gives workers, strips and lines per strip. One worker and one strip of the full
    // height is the page painted whole, the reference for the cases below.
    ASSERT_TRUE(pagesAsJpeg(*d, 1, 3, whole, PageWork{1, 1, height}));
    // Each plan covers the 3508 lines with strips of whole MCU rows: 2 * 1760 = 3520, 7 * 512 =
    // 3584 and 11 * 320 = 3520. The worker counts do not divide the strips evenly, so the workers'
    // shares are uneven.
    struct Case {
        PageWork plan;
    } cases[] = {{{3, 2, 1760}}, {{4, 7, 512}}, {{8, 11, 320}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.plan.strips) + " strips");
        std::vector<std::string> strips;
        ASSERT_TRUE(pagesAsJpeg(*d, 1, 3, strips, c.plan));
        ASSERT_EQ(strips.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(jpegSize(strips[k]), std::make_pair(2480, height));
            const QImage a = decoded(whole[k]), b = decoded(strips[k]);
            ASSERT_FALSE(b.isNull());
            // the antialiased edges of a line across a strip's border may round a shade apart
            int differing = 0, far = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    if (p == q) continue;
                    ++differing;
                    // Counts the pixels where a channel is more than 48 of 255 away. Rounding at
                    // an edge stays below that; a line broken or shifted at a border would not,
                    // and not one such pixel is allowed.
                    far += std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
                           std::abs(qBlue(p) - qBlue(q)) > 48;
                }
            // A page has 8,699,840 pixels, so fewer than 1739 may differ at all.
            EXPECT_LT(differing, a.width() * a.height() / 5000) << "page " << k + 1;
            EXPECT_EQ(far, 0) << "page " << k + 1 << ", " << differing << " differing";
        }
    }
    // a page that cannot be read gives no JPEGs
    std::vector<std::string> none;
    // The range runs from page 3 back to 2 and holds no page, for which the call must give false.
    EXPECT_FALSE(pagesAsJpeg(*d, 3, 2, none, PageWork{2, 7, 512}));
    d->End();
}

// A device recorded for a PDF has its pages made while the next ones are drawn: they are the pages
// made afterwards, pixel for pixel, and ending the device while they are being made stops the work
// and leaves no page file.
TEST_F(PrintTest, PagesMadeWhileRecordingAreThePagesMadeAfterwards) {
    // Draws the same content on either device, since the two results are compared pixel by pixel.
    // Number and position change with k, so pages that were swapped or mixed up would show.
    auto record = [](ZT_TPrinter& d, int pages) {
        for (int k = 1; k <= pages; ++k) {
            d.StartPage();
            for (int y = 100; y < 3300; y += 131)
                d.Say(y, 150 + k * 11, "Folha " + std::to_string(k) + " – item " + std::to_string(y) + " R$ 12.345.678,90",
                      PrintFont{"Arial", 10});
            d.Box(400 + k * 10, 400, 3000, 2000);
            d.EndPage();
        }
    };
    // Both sides are brought to the same pixel format first, so that the comparison of two images
    // is about their pixels alone.
    auto decoded = [](const std::string& j) {
        return QImage::fromData(reinterpret_cast<const uchar*>(j.data()), static_cast<int>(j.size()))
            .convertToFormat(QImage::Format_RGB32);
    };
    auto later = ZT_PRINTBEGIN("Depois", false, true);
    record(*later, 4);
    std::vector<std::string> afterwards;
    ASSERT_TRUE(pagesAsJpeg(*later, 1, 4, afterwards, PageWork{1, 1, 3508}));
    later->End();

    auto ahead = ZT_PRINTBEGIN("Adiante", false, true);
    // Has to come before the first page is recorded, since it installs the listener through which
    // the device reports its pages. The number given is that of the pages to come.
    encodePagesAhead(*ahead, 4);
    ASSERT_TRUE(ahead->oPageListener);
    record(*ahead, 4);
    std::vector<std::string> made;
    // No plan is passed here, unlike in the reference call, so the pages made ahead can be handed
    // over.
    ASSERT_TRUE(pagesAsJpeg(*ahead, 1, 4, made));
    ASSERT_EQ(made.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(jpegSize(made[k]), std::make_pair(2480, 3508));
        EXPECT_TRUE(decoded(made[k]) == decoded(afterwards[k])) << "page " << k + 1;
    }
    // taken once: asked again, the pages are made again from their files
    std::vector<std::string> again;
    // Asks for page 2 alone, so the result has one entry, to be compared with afterwards[1].
    ASSERT_TRUE(pagesAsJpeg(*ahead, 2, 2, again, PageWork{1, 1, 3508}));
    EXPECT_TRUE(decoded(again[0]) == decoded(afterwards[1]));
    ahead->End();
    EXPECT_FALSE(ahead->oPageListener);

    // ended at once after its pages: whatever was being made stops, and the files go
    auto ended = ZT_PRINTBEGIN("Encerrado", false, true);
    // Six pages, ended right after the last one is recorded, so that End is likely to meet work
    // still going on. It has to stop the workers before the page files go, as they read from them.
    encodePagesAhead(*ended, 6);
    record(*ended, 6);
    const std::vector<std::string> files = ended->aMeta;
    ended->End();
    for (const std::string& f : files) EXPECT_FALSE(fs::exists(f)) << f;
    // a device that prints, with no recording, has nothing to make ahead
    auto direct = ZT_PRINTBEGIN("Direto", false, false);
    // Without a queue there may be no device, so the check runs only where one was given.
    if (direct && !direct->lMeta) {
        encodePagesAhead(*direct, 1);
        EXPECT_FALSE(direct->oPageListener);
        direct->End();
    }
}

// A long document: the page list alone is kilobytes long, and every page must read back.
TEST_F(PrintTest, PdfOfHundredsOfPagesReadsBackWhole) {
    const fs::path dir = velq::test::artifactDir("print");
    struct Case {
        int pages;
        const char* name;
    } cases[] = {{63, "pages-63.pdf"}, {300, "pages-300.pdf"}};
    for (const Case& c : cases) {
        auto d = ZT_PRINTBEGIN("Relatório longo", false, true);
        for (int k = 1; k <= c.pages; ++k) {
            d->StartPage();
            d->Say(300, 300, "Página " + std::to_string(k), PrintFont{"Arial", 20});
            d->EndPage();
        }
        const fs::path file = dir / c.name;
        ASSERT_TRUE(ZT_FWSAVEPREVIEWTOPDF(*d, file.string())) << c.name;
        const std::string pdf = readAll(file);
        checkXref(pdf, 5 * c.pages + 5);
        std::string kids;
        // The page object of page k has number 5k - 3: 2, 7, 12 and so on up to 1497 for page 300.
        // The whole list of 300 is nearly 2,500 characters and must appear in one piece and in
        // page order.
        for (int k = 1; k <= c.pages; ++k) kids += " " + std::to_string(5 * k - 3) + " 0 R";
        EXPECT_NE(pdf.find("/Kids [" + kids + " ]\r\n"), std::string::npos) << c.name;
        int code = -1;
        const std::string q = run("qpdf", {"--check", QString::fromStdString(file.string())}, &code);
        EXPECT_EQ(code, 0) << q.substr(0, 2000);
        const std::string info = run("pdfinfo", {QString::fromStdString(file.string())}, &code);
        EXPECT_EQ(code, 0) << info;
        EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(c.pages) + "\\n"))) << info;
        // every page carries its full-size picture
        const std::string images = run("pdfimages", {"-list", QString::fromStdString(file.string())});
        std::regex row(R"(\n\s+(\d+)\s+\d+\s+image\s+2480\s+3508\s+rgb\s+3\s+8\s+jpeg)");
        // The distance between the first match and the end iterator is the number of matches. The
        // size is part of the pattern, so a page with a smaller picture is not counted.
        EXPECT_EQ(std::distance(std::sregex_iterator(images.begin(), images.end(), row), std::sregex_iterator()),
                  c.pages);
        d->End();
    }
}

TEST_F(PrintTest, PdfNamesAndFailures) {
    velq::test::TempDir tmp;
    auto d = pages(2);
    // a one-character extension gets ".Pdf"
    auto w = ZT_FWSAVEPREVIEWTOPDF(*d, (tmp.path() / "name.p").string());
    ASSERT_TRUE(w);
    // The returned name is the one really written, which may differ from the one asked for, so
    // callers must go on with the result.
    EXPECT_EQ(*w, (tmp.path() / "name.p.Pdf").string());
    EXPECT_TRUE(fs::exists(*w));
    EXPECT_FALSE(ZT_FWSAVEPREVIEWTOPDF(*d, (tmp.path() / "missing" / "x.pdf").string()));
    // A folder that does not exist is a failure and must not be created on the way.
    EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
    // a page file gone: no PDF with a page missing
    fs::remove(d->aMeta[1]);
    EXPECT_FALSE(ZT_FWSAVEPREVIEWTOPDF(*d, (tmp.path() / "gone.pdf").string()));
    EXPECT_FALSE(fs::exists(tmp.path() / "gone.pdf"));
    // the preview's PDF button says so
    ZT_TPreview p(d);
    notes->shown.clear();
    EXPECT_FALSE(p.SaveAs(true, (tmp.path() / "gone.pdf").string()));
    EXPECT_TRUE(notes->saw("Não foi possível gravar o arquivo PDF " + (tmp.path() / "gone.pdf").string()));
    // and the mail button hands nothing to the mail program
    notes->shown.clear();
    // This program always succeeds, so the false from SendEmail can only come from the PDF that
    // could not be written.
    velq::InstallSettings::set("tools/xdg_email", "/bin/true");
    EXPECT_FALSE(p.SendEmail());
    EXPECT_TRUE(notes->saw("Não foi possível gravar o Arquivo PDF para enviar"));
    d->End();
}

// Root writes everywhere: CI runs this test once more as an unprivileged user.
TEST_F(PrintTest, PdfIntoAnUnwritableFolderWritesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder: run as an unprivileged user";
    velq::test::TempDir tmp;
    auto d = pages(2);
    // an unwritable folder: no file, no name
    const fs::path ro = tmp.path() / "ro";
    fs::create_directory(ro);
    // Reading stays allowed so that is_empty can list the folder afterwards; only writing is taken
    // away.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(ZT_FWSAVEPREVIEWTOPDF(*d, (ro / "x.pdf").string()));
    EXPECT_TRUE(fs::is_empty(ro));
    // Given back so that the temporary folder can be removed together with whatever lies in it.
    fs::permissions(ro, fs::perms::owner_all);
    d->End();
}

// ---- line report ----

namespace {

// What a report left behind: the pages the preview was handed and a copy of the drawing log, which
// stays valid when the next report starts a new one.
struct ReportRun {
    int pages = 0;
    std::vector<DrawRecord> log;
};

// Runs a report; the preview is replaced by one that counts the pages.
ReportRun report(bool large, const std::function<void(ZTReportPrn&)>& body) {
    ReportRun r;
    // The pages are counted inside the callback because EndReport is what hands over the device;
    // r.pages is therefore 0 until body has run and the report has been ended.
    SETCUSTOMPRINZT_TPREVIEW([&r](std::shared_ptr<ZT_TPrinter> d) { r.pages = static_cast<int>(d->aMeta.size()); });
    setDrawLog(true);
    ZTReportPrn rep("Relatório de teste", large);
    body(rep);
    EXPECT_TRUE(rep.EndReport());
    r.log = drawLog();
    return r;
}

// Gives the records of one page, or only those whose text is exactly the one asked. The pointers
// lead into r.log, so r must outlive them and its log must not change meanwhile.
std::vector<const DrawRecord*> onPage(const ReportRun& r, int page, const std::string& text = {}) {
    std::vector<const DrawRecord*> out;
    for (const auto& d : r.log)
        if (d.page == page && (text.empty() || d.text == text)) out.push_back(&d);
    return out;
}

}  // namespace

TEST_F(PrintTest, LineReportPageBreaks) {
    oSistema->ZTFOOTER = "Rodapé do sistema";
    // The trailing blanks are on purpose: the heading is looked up below without them, so the
    // report has to trim the name.
    oSistema->cEmpresa_ = "EMPRESA D'OESTE LTDA   ";
    struct Case {
        bool large;
        int lines;
        int ruleAfter;  // a rule after that line (0: none)
        int pages;
    } cases[] = {
        {false, 0, 0, 1},     // no body: one page with the foot
        {false, 10, 0, 1},
        {false, 72, 0, 1},    // company, rule, header, rule and 72 lines: one line left
        {false, 73, 0, 2},    // the page filled exactly: the foot also on a new, empty page
        {false, 74, 0, 2},
        {true, 59, 0, 1},
        {true, 60, 0, 2},
        {false, 200, 0, 3},
        {false, 73, 72, 2},   // a rule on the last line but one: the next line goes to a new page
    };
    for (const Case& c : cases) {
        ReportRun r = report(c.large, [&](ZTReportPrn& rep) {
            rep.Cabecalho("Cabeçalho");
            for (int k = 1; k <= c.lines; ++k) {
                rep.PrintLine("Linha " + std::to_string(k));
                if (k == c.ruleAfter) rep.Line();
            }
        });
        EXPECT_EQ(r.pages, c.pages) << c.lines;
        // every page has its foot under its rule, and no body line is drawn on or below that rule
        for (int p = 1; p <= r.pages; ++p) {
            auto foot = onPage(r, p, "Rodapé do sistema");
            ASSERT_EQ(foot.size(), 1u) << "page " << p << " of case " << c.lines;
            // Works out the row of the rule from that of the foot one line below: 78/79 of it, or
            // 65/66 in large type. Multiplying first keeps the integer division from losing the
            // fraction.
            const int ruleRow = foot[0]->row * (c.large ? 65 : 78) / (c.large ? 66 : 79);
            for (const DrawRecord* d : onPage(r, p))
                if (d->text.rfind("Linha", 0) == 0) EXPECT_LT(d->row, ruleRow) << d->text;
        }
        if (c.lines > 0) {
            auto top = onPage(r, 1, "EMPRESA D'OESTE LTDA");
            ASSERT_EQ(top.size(), 1u);
            EXPECT_EQ(onPage(r, 1, "Pag.1").size(), 1u);
        } else {
            // The company heading is printed only along with body lines, so an empty report has a
            // page with just its foot.
            EXPECT_TRUE(onPage(r, 1, "EMPRESA D'OESTE LTDA").empty());
        }
    }
}

TEST_F(PrintTest, LineReportHeaderColumns) {
    ReportRun r = report(false, [](ZTReportPrn& rep) {
        rep.Cabecalho("0123456789", false, 2);
        rep.Cabecalho("0123456789", false, 1);
        rep.PrintLine("corpo");
    });
    auto d = ZT_PRINTBEGIN("x", false, true);
    d->SetPrintableOrigin();   // as the report's own device
    // The report's own measures worked out again: the printable width is 4961 - 236 = 4725, which
    // gives 55.6 pixels for nPixelX and, with two of those taken off, 54.3 for nPixelY. The
    // columns 77, 38 and 79 then fall at 4179, 2062 and 4288.
    const double nPixelX = d->nHorzRes() / 85.0, nPixelY = (d->nHorzRes() - 2 * nPixelX) / 85.0;
    auto hits = onPage(r, 1, "0123456789");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0]->col, static_cast<int>(nPixelY * 77));
    EXPECT_EQ(hits[1]->col, static_cast<int>(nPixelY * 38));
    EXPECT_EQ(onPage(r, 1, "Pag.1")[0]->col, static_cast<int>(nPixelY * 79));
    const int line = onPage(r, 1, "corpo")[0]->row / (onPage(r, 1, "Pag.1")[0]->row);
    EXPECT_EQ(line, 6);   // company 1, rule 2, headers 3-4, rule 5
    EXPECT_EQ(onPage(r, 1, "corpo")[0]->font, "Courier New");
    EXPECT_EQ(onPage(r, 1, "corpo")[0]->points, 10);
}

namespace {

// The dark pixels' bounding box of a recorded page as the PDF and the preview draw it (300 dpi).
QRect inkOf(const ZT_TPrinter& d, int n) {
    QPicture pic;
    if (!d.loadPage(n, pic)) return {};
    const QImage img = rasterisePage(d, pic).convertToFormat(QImage::Format_RGB32);
    // Starts with an inside-out box that the first dark pixel turns the right way. On a page
    // without ink x1 stays -1, and a null rectangle is returned, as for a page that cannot be
    // loaded.
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y) {
        // Reading the line as QRgb needs the 32-bit format, hence the conversion above.
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qGray(line[x]) < 160) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

}  // namespace

// What a line report puts at column 0, its rules and its foot stay inside a printer's usual margin
// of 5 mm on the virtual page of the preview and the PDF; a device for a caller that places its own
// frame keeps the paper's corner.
TEST_F(PrintTest, LineReportInsideThePrintableArea) {
    oSistema->ZTFOOTER = "Rodapé do sistema";
    oSistema->cEmpresa_ = "EMPRESA D'OESTE LTDA";
    // 5 / 25.4 * 300 is 59.06, cut to 59 pixels.
    const int margin = static_cast<int>(5 / 25.4 * 300);   // 5 mm at 300 dpi
    struct Case {
        bool large;
        int lines;
        int width;   // characters of a body line: the page's 85 columns less the room of the number
    } cases[] = {{false, 200, 81}, {true, 130, 66}};
    for (const Case& c : cases) {
        std::vector<QRect> inks;
        // The ink is measured in the callback, while the device and its page files are still
        // there.
        SETCUSTOMPRINZT_TPREVIEW([&](std::shared_ptr<ZT_TPrinter> d) {
            for (int n = 1; n <= static_cast<int>(d->aMeta.size()); ++n) inks.push_back(inkOf(*d, n));
        });
        ZTReportPrn rep("Relatório de teste", c.large);
        rep.Cabecalho("Cabeçalho à esquerda");
        for (int k = 1; k <= c.lines; ++k) rep.PrintLine("L" + std::string(c.width - 1, 'X') + std::to_string(k));
        rep.EndReport();
        ASSERT_GE(inks.size(), 2u);
        for (size_t n = 0; n < inks.size(); ++n) {
            const QRect& r = inks[n];
            ASSERT_FALSE(r.isNull()) << n;
            EXPECT_GE(r.left(), margin) << "page " << n + 1;
            EXPECT_GE(r.top(), margin) << "page " << n + 1;
            EXPECT_LE(r.right(), 2480 - margin) << "page " << n + 1;
            EXPECT_LE(r.bottom(), 3508 - margin) << "page " << n + 1;   // the foot too
            EXPECT_LT(r.left(), margin + 20) << "page " << n + 1;        // column 0 is right at the margin
        }
    }
    SETCUSTOMPRINZT_TPREVIEW(nullptr);
    // a plain recording device: row and column 0 are the paper's corner, as the DANFE expects
    auto d = ZT_PRINTBEGIN("x", false, true);
    EXPECT_EQ(d->nXOffset, 0);
    EXPECT_EQ(d->nHorzRes(), 4961);
    d->StartPage();
    d->FillRect(200, 100, 400, 300, velq::Rgb{0, 0, 0});
    d->EndPage();
    // The picture has half the device's resolution: rows 200 to 400 and columns 100 to 300 become
    // rows 100 to 199 and columns 50 to 149. Both corners of a QRect belong to it, hence the odd
    // ends.
    EXPECT_EQ(inkOf(*d, 1), QRect(QPoint(50, 100), QPoint(149, 199)));
    // with the printable origin the same drawing moves by the margin and the area shrinks by two
    auto m = ZT_PRINTBEGIN("x", false, true);
    m->SetPrintableOrigin();
    // 5 mm at 600 dpi is 118 pixels, taken off at both edges, so the width shrinks by 236. The
    // paper's size in millimetres stays as it was.
    EXPECT_EQ(m->nXOffset, 118);
    EXPECT_EQ(m->nYOffset, 118);
    EXPECT_EQ(m->nHorzRes(), 4961 - 236);
    EXPECT_EQ(m->nVertRes(), 7016 - 236);
    EXPECT_EQ(m->GetPhySize(), (std::pair<int, int>{210, 297}));
    // Centimetres still count from the paper's edge, so one inch is 600 - 118 = 482 pixels from
    // the printable origin. Plain pixels, as in the rectangle below, count from the origin itself.
    EXPECT_EQ(m->Cmtr2Pix(2.54, 2.54), (std::pair<int, int>{600 - 118, 600 - 118}));
    m->StartPage();
    m->FillRect(200, 100, 400, 300, velq::Rgb{0, 0, 0});
    m->EndPage();
    // The same rectangle as before, moved by the 118 device pixels, which are 59 in the picture.
    EXPECT_EQ(inkOf(*m, 1), QRect(QPoint(50 + 59, 100 + 59), QPoint(149 + 59, 199 + 59)));
    d->End();
    m->End();
}

TEST_F(PrintTest, MemoPrinterPrintsTheLines) {
    ReportRun r;
    SETCUSTOMPRINZT_TPREVIEW([&r](std::shared_ptr<ZT_TPrinter> d) { r.pages = static_cast<int>(d->aMeta.size()); });
    setDrawLog(true);
    ZTPRINTMEMOLINES("Erros de validação", {"primeira linha", "segunda linha"}, false);
    EXPECT_EQ(r.pages, 1);
    int found = 0;
    // Counts the records that match one of the three texts; a total of exactly 3 on a single page
    // also rules out a heading or line printed twice.
    for (const auto& d : drawLog()) found += d.text == "primeira linha" || d.text == "segunda linha" || d.text == "Erros de validação";
    EXPECT_EQ(found, 3);
}

// ---- preview ----

TEST_F(PrintTest, PreviewPictures) {
    const fs::path dir = velq::test::artifactDir("ui");
    auto d = pages(3, "Relatório de vendas");
    ZT_TPreview p(d);
    ASSERT_TRUE(p.oWnd);
    p.oWnd->resize(1000, 760);
    p.oWnd->show();
    // The window is laid out and painted only when events are handled, so each picture is taken
    // after a round of them.
    QApplication::processEvents();
    EXPECT_EQ(p.pageText(), "Página : 1 de 3");
    p.oWnd->grab().save(QString::fromStdString((dir / "preview-one-page.png").string()));
    p.Zoom();
    QApplication::processEvents();
    EXPECT_TRUE(p.lZoom);
    p.oWnd->grab().save(QString::fromStdString((dir / "preview-zoomed.png").string()));
    p.TwoPages();
    QApplication::processEvents();
    EXPECT_TRUE(p.lTwoPages);
    // Going to two pages has to leave the zoom, so the two states are not on together.
    EXPECT_FALSE(p.lZoom);
    p.oWnd->grab().save(QString::fromStdString((dir / "preview-two-pages.png").string()));
    p.BottomPage();
    EXPECT_EQ(p.pageText(), "Página : 3 de 3");
    // The document has three pages; a page past the end is refused and the current one stays.
    EXPECT_FALSE(p.GoPage(4));
    EXPECT_TRUE(p.GoPage(2));
    int choice = 0, from = 0, to = 0;
    // The dialog is only built here, not run, so it can be shown and pictured without blocking. It
    // belongs to the caller, who deletes it.
    QDialog* dlg = p.rangeDialog(&choice, &from, &to);
    dlg->show();
    QApplication::processEvents();
    dlg->grab().save(QString::fromStdString((dir / "preview-range-dialog.png").string()));
    delete dlg;
    // no queue: "Imprimir" says so
    notes->shown.clear();
    p.PrintPage();
    EXPECT_TRUE(notes->saw("Não foram encontradas impressoras instaladas!"));
    // e-mail: the PDF beside the pages, named without dots, handed to the configured program
    const std::string path = p.emailPdfPath();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(d->aMeta[0]).parent_path());
    // The title is followed by 14 digits and the extension, with no other dot in the name.
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("Relatório de vendas\\d{14}\\.pdf")));
    velq::InstallSettings::set("tools/xdg_email", "/bin/true");
    EXPECT_TRUE(p.SendEmail());
    p.close();
    EXPECT_EQ(d->hDC, 0);   // closing ends the device
}

// The bar's buttons speak of "página" with its accent, as the menu does.
TEST_F(PrintTest, PreviewBarTextsAreSpeltWithTheirAccents) {
    auto d = pages(2);
    ZT_TPreview p(d);
    ASSERT_TRUE(p.oWnd);
    struct Row {
        const char* text;      // the button's caption
        const char* message;   // status-bar message
        const char* tip;       // tooltip
    } rows[] = {
        {"Primeira", "Primeira página", "Ir para primeira página"},
        {"Anterior", "Página anterior", "Ir para página anterior"},
        {"Próxima", "Próxima página", "Ir para próxima página"},
        {"Última", "Última página", "Ir para última página"},
        {"Zoom", "Ferramenta de zoom", "Ajuste de zoom da página"},
        {"2 págs", "Duas páginas", "Ajustar para duas páginas"},
    };
    auto buttons = p.oWnd->findChildren<QToolButton*>();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        QToolButton* b = nullptr;
        // Buttons are looked up by caption, since the window gives them no other handle here; a
        // caption with a lost accent leaves b null and stops the test with the row's text in the
        // trace.
        for (auto* t : buttons)
            if (t->text() == QString::fromUtf8(r.text)) b = t;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->statusTip().toStdString(), r.message);
        EXPECT_EQ(b->toolTip().toStdString(), r.tip);
    }
    EXPECT_EQ(p.pageText(), "Página : 1 de 2");
    p.close();
    d->End();
}

// A mail program that is missing, or that gives up because no mail client answers it, leaves the
// user a message naming the PDF's full path; the PDF stays there to be attached by hand.
TEST_F(PrintTest, PreviewMailWithoutAMailProgramSaysWhereThePdfIs) {
    velq::test::TempDir tmp;
    const fs::path noClient = tmp.path() / "no-mail-client.sh";
    {
        std::ofstream s(noClient);
        s << "#!/bin/sh\nexit 3\n";   // as the desktop's mail helper does without a mail client
    }
    // The script needs the execute right to be started at all; without it the row would test a
    // program that cannot run instead of one that gives up.
    fs::permissions(noClient, fs::perms::owner_all);
    struct Row {
        const char* name;
        std::string program;
        // What SendEmail returns: whether the program was started, not whether the mail went out.
        // The script starts and then fails, so its row gives true and the message comes later. A
        // bare name without a folder counts as not started.
        bool started;
    } rows[] = {
        {"no mail client behind the helper", noClient.string(), true},
        {"the helper is not installed", (tmp.path() / "missing" / "xdg-email").string(), false},
        {"a program without its folder", "xdg-email", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto d = pages(1, "Danfe");
        ZT_TPreview p(d);
        // Emptied for each row, because the wait below would otherwise be met at once by the
        // message of the row before.
        notes->shown.clear();
        velq::InstallSettings::set("tools/xdg_email", r.program);
        EXPECT_EQ(p.SendEmail(), r.started);
        const std::string head = "Nenhum programa de e-mail está configurado nesta estação";
        // The exit of a started program is noticed only after SendEmail has returned, so the
        // message has to be waited for.
        velq::test::waitUntil([&] { return notes->saw(head, "message"); }, "the message of the missing mail program",
                              velq::test::longWaitMs());
        std::string text;
        for (const auto& s : notes->shown)
            if (s.kind == "message" && s.text.find(head) != std::string::npos) text = s.text;
        const std::string lead = "O arquivo PDF foi gravado em:\r\n";
        const size_t at = text.find(lead);
        ASSERT_NE(at, std::string::npos) << text;
        // Everything after the lead is taken as the path, so the message must end with it. The
        // file is checked before the preview is closed, since closing ends the device.
        const fs::path pdf = text.substr(at + lead.size());
        EXPECT_TRUE(pdf.is_absolute()) << pdf;
        EXPECT_EQ(pdf.parent_path(), fs::path(d->aMeta[0]).parent_path());
        EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;
        p.close();
        d->End();
    }
}

TEST_F(PrintTest, LandscapeNeverTwoPages) {
    auto d = ZT_PRINTBEGIN("x", false, true);
    d->SetLandscape();
    for (int k = 0; k < 2; ++k) {
        d->StartPage();
        d->EndPage();
    }
    // Two pages are there, so only the landscape orientation can be what keeps TwoPages from
    // switching.
    ZT_TPreview p(d);
    p.TwoPages();
    EXPECT_FALSE(p.lTwoPages);
    // The opposite case: the page is upright, but there is no second one to put beside it.
    auto one = pages(1);
    ZT_TPreview q(one);
    q.TwoPages();
    EXPECT_FALSE(q.lTwoPages);
}
