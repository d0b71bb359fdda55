// The report windows on the offscreen platform: the HTML viewer's loading rules, the formatted-text
// view's fonts and copy, the text preview's pages and zooms, and the pictures of each window.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QMainWindow>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "data/sistema.h"
#include "platform/dbf.h"
#include "platform/settings.h"
#include "platform/txtfile.h"
#include "print/gtf.h"
#include "print/pdf.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/rpthtml.h"
#include "print/tdosprn.h"
#include "print/txtpreview.h"
#include "support/planted_links.h"
#include "support/testenv.h"
#include "support/timeouts.h"
#include "ui/fget.h"
#include "ui/memo.h"
#include "ui/widgets.h"
#include "ui/htmlview.h"
#include "ui/reportwin.h"
#include "ui/scroller.h"
#include "ui/style.h"

namespace fs = std::filesystem;
using namespace velq::ui;

namespace {

// Saves what a window looks like as a PNG among the test artifacts. The window is shown first and
// the pending events are run, so that layout and polishing are done before the grab. It is left
// hidden, and a caller that goes on working with it on screen has to show it again.
void picture(QWidget* w, const std::string& name) {
    w->show();
    QApplication::processEvents();
    fs::path dir = velq::test::artifactDir("ui");
    // Saving a pixmap does not create missing folders, so the folder must exist first.
    fs::create_directories(dir);
    w->grab().save(QString::fromStdString((dir / (name + ".png")).string()));
    w->hide();
}

// Gives the tests of this fixture a temporary home folder that serves as both program and document
// folder, so that the viewer's html folder and the spools land there and not in a real
// installation.
class ReportWindowsTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        // The base comes first, because home_ and oSistema are used right after it.
        AppTest::SetUp();
        installFontSubstitutions();
        oSistema->cFolder_ = home_->path().string();
        oSistema->FOLDERDOC_ = home_->path().string();
        // These are the same three control bytes that spool() writes into its text, so the preview
        // meets the codes its settings name.
        oSistema->CCOMPRIME_ = "\x0F";
        oSistema->CNORMAL_ = "\x12";
        oSistema->CESPANDE_ = "\x0E";
    }
    // A three-page spool as the engine writes it (code page 850).
    std::string spool() {
        // The name is fixed, so a second call overwrites the first spool. Tests that open several
        // previews call this again for each, since a preview takes its spool away with it.
        fs::path f = home_->path() / "ZTRpt1.prn";
        std::ostringstream out;
        for (int p = 1; p <= 3; ++p) {
            // Each page comes to 24 lines: an empty one, the title, the page number, 20 rows and
            // the total, closed by a form feed. A test that sets linesPerPage to 24 relies on this
            // count.
            out << "\r\n\x0E" "RELATÓRIO DE VENDAS - D'OESTE" << "\r\n\x12" "Página " << p << "\r\n";
            // In the row below, the control byte and "000" are separate literals because a \x
            // escape swallows the hexadecimal digits that follow it; joined, they would be a
            // single escape.
            for (int i = 1; i <= 20; ++i)
                out << "\x0F" "000" << i << "  Ferragens D'Oeste & Filhos Ltda   31/12/2021   1.234,56\r\n";
            out << "\x12" "Total da página        24.691,20\f";
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. The accented letters become single
        // bytes here.
        std::ofstream(f, std::ios::binary) << velq::utf8ToCp850(out.str());
        return f.string();
    }
};

}  // namespace

TEST_F(ReportWindowsTest, ViewerLoadsLocalFilesByTheirCharset) {
    // An empty name must leave lOk false and tell the user, before a path is made of it.
    ShowHtml none("");
    EXPECT_FALSE(none.lOk);
    EXPECT_TRUE(notes->saw("É necessário informar nome do arquivo ! "));

    // A bare name is expected in the html folder under the program folder.
    fs::path f = home_->path() / "html" / "boleto.htm";
    ShowHtml v("boleto.htm");
    ASSERT_TRUE(v.lOk);
    EXPECT_EQ(v.cFile, f.string());
    // windows-1252 bytes for "Ação" and a remote image that must not load
    ASSERT_TRUE(v.Write("<html><head><meta charset=\"windows-1252\"></head><body><h3>A\xE7\xE3o</h3>"
                        "<img src=\"https://example.invalid/x.png\"><table border=1><tr><td>Cedente</td>"
                        "<td>Ferragens D'Oeste</td></tr><tr><td>Vencimento</td><td>31/12/2021</td></tr></table>"
                        "<p class=\"quebra\"></p></body></html>"));
    QMainWindow* w = v.buildWindow();
    ASSERT_TRUE(v.browser());
    // The bytes E7 and E3 are ç and ã in windows-1252 but no valid UTF-8 here, so the word comes
    // out right only if the page's own charset was honoured.
    EXPECT_TRUE(v.browser()->toPlainText().contains(QStringLiteral("Ação")));
    // An invalid QVariant means that the image was not supplied, so showing a report does not
    // reach out to the network.
    EXPECT_FALSE(v.browser()->loadResource(QTextDocument::ImageResource, QUrl("https://example.invalid/x.png")).isValid());
    EXPECT_EQ(w->findChildren<QToolBar*>().size(), 1u);
    picture(w, "report_html_viewer");
    v.END();
    EXPECT_FALSE(fs::exists(f)) << "the viewer erases its file";

    // The PDF name gets ".Pdf" when its extension is another one.
    ShowHtml p("relat.htm");
    p.Write("<p>x</p>");
    auto chooser = std::make_shared<velq::ScriptedFileChooser>();
    velq::installFileChooser(chooser);
    // The extension is added, not exchanged: saida.txt becomes saida.txt.Pdf.
    chooser->answers = {(home_->path() / "saida.txt").string()};
    EXPECT_TRUE(p.BuildPdf());
    EXPECT_TRUE(fs::exists(home_->path() / "saida.txt.Pdf"));
    // Takes the script out again, so that a later test does not get its file names from this one.
    velq::installFileChooser(nullptr);
}

// END() erases the viewer's file, so a name that leads elsewhere would cost the user that file.
// The test plants two bystanders, keep.txt above the html folder and sub/x.htm below it, and
// checks them after each refusal.
TEST_F(ReportWindowsTest, ViewerTakesOnlyItsOwnFileAndErasesNothingElse) {
    fs::create_directories(home_->path() / "html" / "sub");
    const fs::path keep = home_->path() / "keep.txt";
    std::ofstream(keep) << "keep";
    std::ofstream(home_->path() / "html" / "sub" / "x.htm") << "x";
    struct Case {
        std::string name;
        bool htmlFolder;
    };
    // With htmlFolder true a name must be a plain one: no slash, no backslash, no dots standing
    // for a folder, no full path. With false a path is allowed, as b1.htm shows further down, but
    // one that climbs through ".." is still refused.
    const Case refused[] = {
        {"../keep.txt", true},
        {"../../keep.txt", true},
        {"sub/x.htm", true},
        {"sub\\x.htm", true},
        {"..", true},
        {".", true},
        {(home_->path() / "keep.txt").string(), true},
        {(home_->path() / "html" / ".." / "keep.txt").string(), false},
        {"html/../keep.txt", false},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that a message left by the row before cannot satisfy the check.
        notes->shown.clear();
        ShowHtml v(c.name, c.htmlFolder, true);
        EXPECT_FALSE(v.lOk);
        EXPECT_TRUE(notes->saw("Nome de arquivo inválido: " + c.name, "message"));
        // Ending a refused viewer must erase nothing, though it is the same call that erases the
        // file of an accepted one.
        v.END();
        EXPECT_TRUE(fs::exists(keep));
        EXPECT_TRUE(fs::exists(home_->path() / "html" / "sub" / "x.htm"));
    }
    // a plain name, and a file named whole: each erases its own file only, whatever cFile says later
    ShowHtml own("relat.htm");
    ASSERT_TRUE(own.lOk);
    // cFile is a public member and can be changed after opening. END() has to go by the file taken
    // at the start: relat.htm disappears and keep.txt stays.
    own.cFile = keep.string();
    own.END();
    EXPECT_FALSE(fs::exists(home_->path() / "html" / "relat.htm"));
    EXPECT_TRUE(fs::exists(keep));
    const fs::path boleto = home_->path() / "boletos" / "b1.htm";
    fs::create_directories(boleto.parent_path());
    std::ofstream(boleto) << "b";
    // Here the full path is accepted because the html folder is not asked for, and END() erases
    // the file in its own place.
    ShowHtml whole(boleto.string(), false, false);
    ASSERT_TRUE(whole.lOk);
    whole.END();
    EXPECT_FALSE(fs::exists(boleto));
    EXPECT_TRUE(fs::exists(keep));
}

// A link planted in the viewer's folder, to a file or to a name not yet there, is never written
// through: the viewer refuses it, and a link put in place of its file after it opened is left as
// it is by Write.
TEST_F(ReportWindowsTest, ViewerNeverWritesThroughALinkInItsFolder) {
    const fs::path html = home_->path() / "html";
    fs::create_directories(html);
    const fs::path keep = home_->path() / "keep.txt", absent = home_->path() / "absent.txt";
    std::ofstream(keep) << "keep";
    // Looks at the link itself: is_symlink does not follow it, so a link to a missing name passes
    // as well, and the stored target must be the one planted.
    auto linkIntact = [&](const fs::path& link, const fs::path& to) {
        std::error_code ec;
        return fs::is_symlink(link) && fs::read_symlink(link, ec) == to && !ec;
    };
    struct Case {
        const char* name;
        fs::path target;
    };
    // The two targets catch different harm: writing through the first would overwrite keep.txt,
    // through the second it would create absent.txt.
    const Case cases[] = {{"to a file", keep}, {"to a name not there", absent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        const fs::path link = html / "relat.htm";
        // Removes the link, not its target, and does nothing when the name is free, as on the
        // first round.
        fs::remove(link);
        fs::create_symlink(c.target, link);
        ShowHtml v("relat.htm");
        EXPECT_FALSE(v.lOk);
        // ELOOP is the error the system gives when a file is opened with the order not to follow
        // links and its name is one.
        EXPECT_TRUE(notes->saw("Ocorreu um erro ao criar o arquivo. Código:" + std::to_string(ELOOP), "message"));
        v.END();
        EXPECT_TRUE(linkIntact(link, c.target));

        // opened on its own new file, which is then swapped for the link
        fs::remove(link);
        ShowHtml late("relat.htm");
        ASSERT_TRUE(late.lOk);
        // The name was free when the viewer opened, so a check made at opening is not enough;
        // Write has to look again.
        fs::remove(link);
        fs::create_symlink(c.target, link);
        EXPECT_FALSE(late.Write("<p>relatório</p>"));
        EXPECT_TRUE(notes->saw("Não foi possível gravar o arquivo " + link.string() + ": o arquivo é um link simbólico.",
                               "message"));
        EXPECT_TRUE(linkIntact(link, c.target));
        // Clears the name for the next round and for the check that the folder ends up empty.
        fs::remove(link);
    }
    // Checked once after both rounds: the text of keep.txt is as it was, and absent.txt was not
    // created by following the second link.
    std::ifstream in(keep);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    EXPECT_FALSE(fs::exists(absent));
    // nothing else left in the folder (no temporary file)
    EXPECT_TRUE(fs::is_empty(html));
    // the viewer's own file is written whole and read back
    ShowHtml own("relat.htm");
    ASSERT_TRUE(own.Write("<p>relatório</p>"));
    std::ifstream back(html / "relat.htm");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "<p>relatório</p>");
}

TEST_F(ReportWindowsTest, FormattedViewFontsAndCopy) {
    ZT_TFGet v;
    velq::gtf::Doc d;
    // The third member of a font is the character width measured below, 6 and 13. The pieces name
    // their font counting from 1, so "LARGA" with 2 uses the second entry, which the loop reaches
    // as index 1.
    d.fonts = {{"Courier New", 15, 6, false, false, false, false}, {"Courier New", 15, 13, true, false, false, false}};
    d.lines = {{0, {{"estreita ", 1, 0}, {"LARGA", 2, 255}}, true}, {2, {{"direita", 1, 0}}, false}};
    ASSERT_TRUE(v.SetTextFormat(velq::gtf::write(d)));
    // Reading and writing must cancel out, byte for byte, or a text opened and saved unchanged
    // would differ.
    EXPECT_EQ(v.GetTextFormat(), velq::gtf::write(d));
    // each piece as wide as its characters times the entry's width
    for (const auto& [font, width] : std::vector<std::pair<int, double>>{{0, 6}, {1, 13}}) {
        QFontMetricsF m(ZT_TFGet::qtFont(d.fonts[static_cast<size_t>(font)]));
        // The width of ten characters divided by ten evens out the rounding of a single glyph; 0.6
        // of a pixel is the slack left for what the installed font can do.
        EXPECT_NEAR(m.horizontalAdvance(QStringLiteral("xxxxxxxxxx")) / 10, width, 0.6) << font;
    }
    // an invalid header keeps the text
    EXPECT_FALSE(v.SetTextFormat("GTX\x05" "1\x07\x07"));
    EXPECT_EQ(v.document()->firstBlock().text(), QStringLiteral("estreita LARGA"));
    // copy in three forms
    v.SelectAll();
    // The selection made just before is what gets copied, here the whole document.
    v.Copy();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(m);
    // The plain form joins paragraphs with carriage return and line feed, while the format of its
    // own, parsed next, must give the same lines back, alignment and colours included.
    EXPECT_EQ(m->text(), QStringLiteral("estreita LARGA\r\ndireita"));
    auto back = velq::gtf::parse(m->data(QString::fromLatin1(velq::gtf::kMime)).toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lines, d.lines);
    EXPECT_TRUE(m->data(QStringLiteral("text/rtf")).startsWith("{\\rtf1"));
    EXPECT_TRUE(v.Find("direita"));
    // A find selects its match, so the selected text tells that the right place was reached.
    EXPECT_EQ(v.textCursor().selectedText(), QStringLiteral("direita"));
}

TEST_F(ReportWindowsTest, TextPreviewPagesZoomsAndClosing) {
    velq::report::TextPreviewRequest r;
    r.spoolFile = spool();
    r.data.title = "Relatório de Vendas";
    // Equal to the 24 lines that spool() puts on a page, so the three form feeds give three pages
    // and no line spills over to a fourth.
    r.linesPerPage = 24;
    // The window takes its first zoom from this setting, so it is fixed here for the loop to start
    // at 1.
    oSistema->NREPORTZOOM = 1;
    // On the heap, because the moment of its destruction is part of the test: the spool must be
    // gone after it.
    auto* p = new ZT_TTxtPreview(r);
    ASSERT_TRUE(p->lOK);
    EXPECT_EQ(p->pageCount(), 3);
    EXPECT_TRUE(p->view()->toPlainText().contains(QStringLiteral("RELATÓRIO DE VENDAS - D'OESTE")));
    p->resize(1000, 700);
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(p->nZoom, z);
        picture(p, "report_preview_zoom" + std::to_string(z));
        // Called after the picture, so each round shows one step; the third call wraps from 3 back
        // to 1.
        p->Zoom();
    }
    EXPECT_EQ(p->nZoom, 1) << "three presses return to the start";
    p->NextPage();
    p->NextPage();
    p->NextPage();   // beyond the last: stays
    EXPECT_EQ(p->nPage, 3);
    EXPECT_TRUE(p->view()->toPlainText().contains(QStringLiteral("Página 3")));
    // From page 3 straight to 1, with the zoom untouched by the paging.
    p->TopPage();
    EXPECT_EQ(p->nPage, 1);
    // Moves the zoom from 1 to 2, so that the setting read after closing can be told from its
    // starting value.
    p->Zoom();
    p->close();
    delete p;
    EXPECT_EQ(oSistema->NREPORTZOOM, 2) << "the zoom is kept at closing";
    EXPECT_FALSE(fs::exists(r.spoolFile)) << "the spool lives as long as the window";

    velq::report::TextPreviewRequest missing;
    missing.spoolFile = (home_->path() / "none.prn").string();
    // A spool that does not exist must leave lOK false instead of an empty preview.
    ZT_TTxtPreview q(missing);
    EXPECT_FALSE(q.lOK);
}

TEST_F(ReportWindowsTest, DialogPictures) {
    velq::preview::RawJob job;
    std::string printer;
    std::unique_ptr<QDialog> raw(buildRawDialog({{"LPT1", "LPT1"}}, 3, job, printer));
    picture(raw.get(), "report_raw_dialog");
    int mode = 2;
    bool ask = true;
    std::unique_ptr<QDialog> chooser(buildModeChooser("Relação D'Oeste", mode, ask));
    picture(chooser.get(), "report_mode_chooser");
    std::unique_ptr<QDialog> setup(buildPrinterSetup());
    picture(setup.get(), "report_printer_setup");

    velq::report::HtmlReportRequest h;
    h.file = (home_->path() / "r.htm").string();
    velq::report::ReportData d;
    d.title = "Relação de Notas";
    // The byte \x03 parts the columns. The literals are split after it because C is a hexadecimal
    // digit: "\x03Cliente" would read \x03C as one character and lose both the mark and the
    // letter.
    d.header = {"Número\x03" "Cliente\x03" "Valor"};
    d.body = {"000001\x03" "Ferragens D'Oeste & Filhos\x03" "1.234,56", "000002\x03" "Açougue São João\x03" "12,50"};
    d.aligns = {0, 0, 2};
    h.data = d;
    // The window is built from the file, so the page has to be written before it.
    ASSERT_TRUE(velq::report::ztWriteHtmlReport(d, h.file));
    QMainWindow* w = buildHtmlReportWindow(h);
    w->resize(1000, 600);
    picture(w, "report_html_window");
    delete w;
}

namespace {

// Looks through the toolbars for an action by its object name, which does not depend on the
// wording of the button. A null answer is a result of its own: the chart test uses it to see that
// a button is absent.
QAction* barAction(QMainWindow* w, const char* name) {
    for (QToolBar* bar : w->findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

velq::report::Chart salesChart() {
    velq::report::Chart c;
    c.on = true;
    c.title = "Vendas D'Oeste";
    c.subtitle = "2021";
    c.xCaption = "Meses";
    c.yCaption = "Valores";
    // A series is an array of values, a name and a colour number. The empty Value in the middle
    // leaves February without a figure, so the gap has to survive the way to the chart window. The
    // chart is built anew at each call, which lets a test compare what arrived with a fresh copy.
    c.series.push(velq::Value::array({velq::Value::array({100.0, velq::Value(), 300.0}), "Loja", 255.0}));
    c.yLabels = {"Jan", "Fev", "Mar"};
    return c;
}

}  // namespace

TEST_F(ReportWindowsTest, ChartButtonHandsTheReportsChartToTheInstalledWindow) {
    struct Case {
        const char* name;
        bool preview;   // the text preview, else the HTML window
        bool chartOn, hook, printButtons;
        bool button;
    };
    // The button appears when the report has a chart and a chart window is installed, in both
    // kinds of window. Print buttons switched off must not take it away, as the third row shows.
    const Case cases[] = {
        {"preview with a chart", true, true, true, true, true},
        {"HTML window with a chart", false, true, true, true, true},
        {"HTML window without print buttons still charts", false, true, true, false, true},
        {"report without a chart", true, false, true, true, false},
        {"HTML report without a chart", false, false, true, true, false},
        {"no chart window installed", true, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<velq::report::Chart> shown;
        // Set before the window is built, because the bar is inspected right afterwards. An empty
        // ReportChart stands for no chart window installed.
        setReportChart(c.hook ? ReportChart([&shown](const velq::report::Chart& ch) { shown.push_back(ch); })
                              : ReportChart());
        velq::report::ReportData d;
        d.title = "Relação de Vendas";
        if (c.chartOn) d.chart = salesChart();
        std::unique_ptr<QMainWindow> w;
        if (c.preview) {
            velq::report::TextPreviewRequest r;
            r.spoolFile = spool();
            r.data = d;
            auto* p = new ZT_TTxtPreview(r);
            ASSERT_TRUE(p->lOK);
            // From here the unique_ptr owns the preview, as it does the HTML window in the other
            // branch.
            w.reset(p);
        } else {
            velq::report::HtmlReportRequest h;
            h.file = (home_->path() / "r.htm").string();
            h.data = d;
            h.printButtons = c.printButtons;
            ASSERT_TRUE(velq::report::ztWriteHtmlReport(d, h.file));
            w.reset(buildHtmlReportWindow(h));
        }
        QAction* graf = barAction(w.get(), "graf");
        ASSERT_EQ(graf != nullptr, c.button);
        // Rows that expect no button end here, since the rest needs the action.
        if (!graf) continue;
        EXPECT_EQ(graf->statusTip(), QStringLiteral("Gerar gráfico dos dados"));
        // the chart button stands apart, just before the closing one
        auto actions = graf->parentWidget() ? static_cast<QToolBar*>(graf->parentWidget())->actions() : QList<QAction*>{};
        const auto at = actions.indexOf(graf);
        // Above zero, so that the neighbour at - 1 read next exists.
        ASSERT_GT(at, 0);
        EXPECT_TRUE(actions[at - 1]->isSeparator());
        EXPECT_EQ(actions[at + 2]->objectName(), QStringLiteral("sair"));
        graf->trigger();
        // One press, one call: the count also catches a button connected twice.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Vendas D'Oeste");
        EXPECT_EQ(shown[0].yCaption, "Valores");
        EXPECT_EQ(shown[0].series, salesChart().series);
        EXPECT_EQ(shown[0].yLabels, salesChart().yLabels);
    }
    setReportChart({});
}

TEST_F(ReportWindowsTest, SpoolShowsItsPageWindowWhileItIsWritten) {
    installReportWindows();
    // Finds the page window by its title and only while it is visible, so a dialog that is closed
    // but not yet deleted does not count as shown.
    auto waitBox = []() -> QDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == QStringLiteral("Aguarde..."))
                return d;
        return nullptr;
    };
    {
        ZT_TDosPrn prn((home_->path() / "paginas.prn").string());
        ASSERT_TRUE(prn.lOk);
        QDialog* box = waitBox();
        ASSERT_TRUE(box) << "the page window opens with the spool";
        auto* page = box->findChild<QLabel*>(QStringLiteral("page"));
        ASSERT_TRUE(page);
        // The number is padded to four characters, so the blanks are part of the expected text.
        EXPECT_EQ(page->text(), QStringLiteral("   1"));
        // Qt gives null when no override cursor is set; the arrow stands in for it, so the check
        // fails instead of crashing.
        EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::WaitCursor);
        // Row 5 goes on page 1, row 3 lies above it and opens page 2, and row 2 opens page 3.
        for (int row : {5, 3, 2}) prn.Say(row, 0, "linha");   // a row above the head starts a new page
        EXPECT_EQ(prn.nPage, 3);
        EXPECT_EQ(page->text(), QStringLiteral("   3"));
        prn.End();
        EXPECT_FALSE(waitBox()) << "closed at the end";
        EXPECT_FALSE(QApplication::overrideCursor());
    }
    {
        // Given its total of lines it is a progress window; a spool dropped unfinished closes it too.
        auto meterShown = []() -> QProgressBar* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = w->findChild<QProgressBar*>(); m && w->isVisible()) return m;
            return nullptr;
        };
        // The second argument is the total of lines: it becomes the meter's maximum, and each Say
        // moves the meter by one, so two of them give 2.
        auto prn = std::make_unique<ZT_TDosPrn>((home_->path() / "total.prn").string(), 10);
        EXPECT_FALSE(waitBox()) << "no page box beside the meter";
        QProgressBar* meter = meterShown();
        ASSERT_TRUE(meter);
        EXPECT_EQ(meter->maximum(), 10);
        prn->Say(5, 0, "a");
        prn->Say(3, 0, "b");
        EXPECT_EQ(meterShown()->value(), 2);
        // Destroyed without End(), as when a report breaks off; the window must not stay on the
        // screen.
        prn.reset();
        EXPECT_FALSE(meterShown());
    }
    // Both hooks are global. They are taken out here so that tests after this one write their
    // spools without windows.
    ZT_TDosPrn::pageWindow() = nullptr;
    velq::report::installReportUi(nullptr);
}

TEST_F(ReportWindowsTest, PreviewPageMovesWithTheWindowScroller) {
    velq::report::TextPreviewRequest r;
    r.spoolFile = spool();
    r.linesPerPage = 60;
    ZT_TTxtPreview p(r);
    ASSERT_TRUE(p.lOK);
    p.resize(1000, 600);
    p.show();
    QApplication::processEvents();
    TScrWnd* s = p.scroller();
    ASSERT_TRUE(s);
    auto* v = p.pageWindow()->verticalScrollBar();
    auto* h = p.pageWindow()->horizontalScrollBar();
    // The ranges start at 1, not 0, so reaching the end at 40 is a move of 39 steps.
    EXPECT_EQ(std::pair(v->minimum(), v->maximum()), std::pair(1, 40));
    EXPECT_EQ(std::pair(h->minimum(), h->maximum()), std::pair(1, 70));
    // The page is 63 lines of 15 pixels, 945 in height, though the request has 60 lines to a page.
    EXPECT_EQ(p.view()->size(), QSize(720, 63 * 15));
    // Measured after the window is shown, since the horizontal place depends on the real width:
    // half of what is left beside the 720 pixels of the page.
    const int width = p.pageWindow()->viewport()->width();
    const QPoint start((width - 720) / 2, 10);
    EXPECT_EQ(p.view()->pos(), start) << "row 10, centred in a wider window";
    struct Step {
        const char* name;
        std::function<void()> act;
        QPoint at;   // the view's place after it; x -1: centred, less the horizontal move
    };
    // The steps build on one another. A vertical unit moves the page 13 pixels: page down is ten
    // units, 130, and line down makes it 143. The horizontal page adds 40. The thumb at 40
    // replaces the vertical move with 39 * 13 = 507, so the top lies at 10 - 507 = -497.
    const Step steps[] = {
        {"page down", [&] { v->triggerAction(QAbstractSlider::SliderPageStepAdd); }, start - QPoint(0, 130)},
        {"line down", [&] { v->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, start - QPoint(0, 143)},
        {"horizontal page down", [&] { h->triggerAction(QAbstractSlider::SliderPageStepAdd); }, start - QPoint(40, 143)},
        {"thumb to the end", [&] { s->VScrollThumb(40); }, start - QPoint(40, 39 * 13)},
        {"resizing keeps the place", [&] {
             p.resize(1100, 650);
             QApplication::processEvents();
         }, QPoint(-1, 10 - 39 * 13)},
        {"back to the top", [&] { v->triggerAction(QAbstractSlider::SliderToMinimum); }, QPoint(-1, 10)},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.name);
        st.act();
        QApplication::processEvents();
        QPoint want = st.at;
        // After the resize the centre is worked out again from the new width, and the 40 pixels of
        // the earlier horizontal move still count.
        if (want.x() == -1) want.setX((p.pageWindow()->viewport()->width() - 720) / 2 - 40);
        EXPECT_EQ(p.view()->pos(), want);
    }
    p.close();
}

TEST_F(ReportWindowsTest, ReportBarsShowTheirColoursAndAPictureOnEveryButton) {
    // Does nothing when called, but it has to be there: without a chart window the bars leave the
    // chart button out and its icon would go unchecked.
    setReportChart([](const velq::report::Chart&) {});
    velq::report::TextPreviewRequest r;
    r.spoolFile = spool();
    r.data.chart = salesChart();
    ZT_TTxtPreview preview(r);
    ASSERT_TRUE(preview.lOK);
    velq::report::HtmlReportRequest h;
    h.file = (home_->path() / "r.htm").string();
    h.data.title = "Relação";
    h.data.chart = salesChart();
    ASSERT_TRUE(velq::report::ztWriteHtmlReport(h.data, h.file));
    std::unique_ptr<QMainWindow> html(buildHtmlReportWindow(h));
    const TSistema& s = *oSistema;
    // Both entries must have one type for the list to be deduced, hence the cast of the preview to
    // its base.
    for (QMainWindow* w : {static_cast<QMainWindow*>(&preview), html.get()}) {
        SCOPED_TRACE(w->windowTitle().toStdString());
        w->resize(1000, 600);
        w->show();
        QApplication::processEvents();
        QToolBar* bar = w->findChild<QToolBar*>();
        ASSERT_TRUE(bar);
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && !a->objectName().isEmpty())
                EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
        // The far right of the bar holds no button: the settings' gradient shows there.
        const QImage img = bar->grab().toImage();
        // Sampled one row inside the top and bottom edges and three columns in from the right.
        const QColor top = img.pixelColor(img.width() - 3, 1), bottom = img.pixelColor(img.width() - 3, img.height() - 2);
        const QColor wantTop = winColor(s.CLR_BAR_REL_GRAD1), wantBottom = winColor(s.CLR_BAR_REL_GRAD4);
        // The three colour differences are added up and may reach 24 together, which leaves room
        // for the gradient having moved on a little at the sampled row.
        EXPECT_LE(std::abs(top.red() - wantTop.red()) + std::abs(top.green() - wantTop.green()) + std::abs(top.blue() - wantTop.blue()), 24)
            << top.name().toStdString();
        EXPECT_LE(std::abs(bottom.red() - wantBottom.red()) + std::abs(bottom.green() - wantBottom.green()) +
                      std::abs(bottom.blue() - wantBottom.blue()), 24)
            << bottom.name().toStdString();
        w->hide();
    }
    picture(&preview, "report_preview_bar");
    picture(html.get(), "report_html_window_chart");
    setReportChart({});
}

namespace {

// A document of two pages with a word on each, as the previews show it.
auto twoPages(const char* title) {
    // Leaves the job open: a preview needs its pages, so the callers call End() themselves once
    // they are done with it.
    auto d = ZT_PRINTBEGIN(title, false, true);
    for (int k = 0; k < 2; ++k) {
        d->StartPage();
        d->Say(400, 400, "Página", PrintFont{"Arial", 24, true});
        d->EndPage();
    }
    return d;
}

// The print preview closes with Esc, as every other window of the program does.
TEST_F(ReportWindowsTest, PrintPreviewClosesWithEsc) {
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);   // no scheduler: no queues
    auto d = twoPages("Relatório");
    ZT_TPreview p(d);
    ASSERT_TRUE(p.oWnd);
    p.oWnd->show();
    QApplication::setActiveWindow(p.oWnd);
    QApplication::processEvents();
    // A real key press goes to the widget with the focus and climbs from there, so the test sends
    // it the same way and falls back on the window when nothing has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : p.oWnd;
    QTest::keyClick(target, Qt::Key_Escape);
    // A null oWnd counts as closed, just as a hidden window does, so it is tested before it is
    // used.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.oWnd || !p.oWnd->isVisible(); }, velq::test::uiWaitMs()));
    d->End();
}

}  // namespace

namespace {

// Opens a window's menu by its Alt letter and picks an entry by its letter, as a user without a
// mouse does; false when the menu did not open.
bool pickByKeys(QWidget* window, Qt::Key menuLetter, Qt::Key entryLetter) {
    // The answer tells that a menu opened, not that the entry exists or worked; callers check the
    // entry's effect themselves.
    QTest::keyClick(window, menuLetter, Qt::AltModifier);
    if (!QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, velq::test::uiWaitMs()))
        return false;
    // Sent to the popup, which has the keyboard while it is open. The entry runs inside this call,
    // so one that opens a modal dialog returns only when the dialog closes, and whatever answers
    // it must be set up beforehand.
    QTest::keyClick(QApplication::activePopupWidget(), entryLetter);
    return true;
}

// A mail program that writes the arguments it was started with, one a line; the file appears whole
// (written beside it, then renamed), so a test that sees it never reads it half written.
fs::path recordingMailer(const fs::path& dir) {
    const fs::path script = dir / "mailer.sh";
    const std::string mailed = (dir / "mailed.txt").string();
    // Quoting "$@" keeps an argument with blanks on one line. The rename happens within one
    // folder, so the final name shows up with its contents complete.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << mailed << ".part\" && mv \""
                          << mailed << ".part\" \"" << mailed << "\"\n";
    // A newly written file is not executable, and the program could not start it without this.
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Gives an empty string for a file that is missing, so a search in the result fails normally.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// The preview's PDF and e-mail are reached from the keyboard: Alt+A opens the Arquivo menu, which
// has an entry for every button of the bar's file group.
TEST_F(ReportWindowsTest, PrintPreviewPdfAndMailAreReachedByKeys) {
    ::setenv("CUPS_SERVER", "127.0.0.1:1", 1);   // no scheduler: no printer, the PDF is the way out
    auto d = twoPages("Danfe");
    ZT_TPreview p(d);
    ASSERT_TRUE(p.oWnd);
    p.oWnd->show();
    QApplication::setActiveWindow(p.oWnd);
    QApplication::processEvents();
    // every button of the bar has its menu entry
    QStringList entries;
    // Gathers the entries of all menus without the '&' that marks their letters, so the names can
    // be compared as the user reads them.
    for (QAction* m : p.oWnd->menuBar()->actions())
        for (QAction* a : m->menu()->actions())
            if (!a->isSeparator()) entries << a->text().remove('&');
    for (const char* e : {"Imprimir", "Gerar arquivo Pdf", "Enviar Pdf por e-mail", "Fechar", "Primeira página",
                          "Página anterior", "Próxima página", "Última página", "Mais Zoom", "Duas páginas"})
        EXPECT_TRUE(entries.contains(QString::fromUtf8(e))) << e;

    // Alt+A, P: the file dialog, answered with a name
    const fs::path pdf = home_->path() / "danfe-teclado.pdf";
    bool dialog = false;
    // Set up before the keys are sent: the file dialog runs its own event loop inside the key
    // press, and this has to fire within it.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, velq::test::uiWaitMs());
        if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog = true;
            fd->selectFile(QString::fromStdString(pdf.string()));
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(fd, "accept");
        }
    });
    ASSERT_TRUE(pickByKeys(p.oWnd, Qt::Key_A, Qt::Key_P));
    // Shows that the name came from the dialog, and that the file was not written without asking.
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(fs::is_regular_file(pdf));

    // Alt+A, E: the PDF handed to the mail program
    velq::InstallSettings::set("tools/xdg_email", recordingMailer(home_->path()).string());
    // The file dialog took the activation, so the window gets it back before the next keys.
    QApplication::setActiveWindow(p.oWnd);
    ASSERT_TRUE(pickByKeys(p.oWnd, Qt::Key_A, Qt::Key_E));
    // The mail program is another process, hence the longer wait. Seeing the file is enough, since
    // it appears whole.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(home_->path() / "mailed.txt"); }, velq::test::longWaitMs()));
    const std::string mailed = fileText(home_->path() / "mailed.txt");
    EXPECT_NE(mailed.find("--subject\nDanfe\n--attach\n"), std::string::npos) << mailed;
    p.close();
    d->End();
}

// The HTML report window opens in front of the window it was called from, owned by it and modal
// (the form under it can be neither saved nor closed meanwhile), takes the keyboard, and its tools
// are reached by keys through the Arquivo menu.
TEST_F(ReportWindowsTest, HtmlReportWindowIsOwnedModalAndItsToolsAreReachedByKeys) {
    installReportWindows();
    auto chooser = std::make_shared<velq::ScriptedFileChooser>();
    velq::installFileChooser(chooser);
    velq::InstallSettings::set("tools/xdg_email", recordingMailer(home_->path()).string());
    const fs::path xlsx = home_->path() / "relacao.xlsx", pdf = home_->path() / "relacao.pdf",
                   mailPdf = home_->path() / "anexo.pdf", txt = home_->path() / "relacao.txt";
    // Taken in this order by the entries below: spreadsheet, PDF, the PDF attached to the mail,
    // text. Changing the order of the keys means changing this list.
    chooser->answers = {xlsx.string(), pdf.string(), mailPdf.string(), txt.string()};

    velq::report::HtmlReportRequest h;
    h.file = (home_->path() / "r.htm").string();
    velq::report::ReportData data;
    data.title = "Relação de Notas";
    data.header = {"Número\x03" "Valor"};
    data.body = {"000001\x03" "1.234,56"};
    data.email = "cliente@doeste.com.br";
    h.data = data;
    ASSERT_TRUE(velq::report::ztWriteHtmlReport(data, h.file));
    QMainWindow form;   // the window the report is called from
    form.setWindowTitle(QStringLiteral("Nota Fiscal"));
    form.resize(600, 400);
    form.show();
    QApplication::setActiveWindow(&form);
    // The report window is expected to take the active window as its parent, so the form must
    // really be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, velq::test::uiWaitMs()));

    bool seen = false;
    // htmlReport() below does not return until the window is closed, so the checks run from a
    // timer set beforehand and end by closing it.
    QTimer::singleShot(0, [&] {
        QMainWindow* w = nullptr;
        (void)QTest::qWaitFor([&] {
            // Found by its title and visibility, since the call that opens the window hands no
            // pointer back here.
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible() && t->windowTitle() == QString::fromUtf8("Relação de Notas")) w = qobject_cast<QMainWindow*>(t);
            return w != nullptr;
        }, velq::test::uiWaitMs());
        if (!w) return;
        seen = true;
        EXPECT_EQ(w->parentWidget(), &form);
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w; }, velq::test::uiWaitMs()));
        // Being active is not enough for the keys to arrive: a widget inside the window must have
        // the focus.
        EXPECT_TRUE(QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget()));
        // the spreadsheet, the PDF and the e-mail
        EXPECT_TRUE(pickByKeys(w, Qt::Key_A, Qt::Key_X));
        EXPECT_TRUE(fs::is_regular_file(xlsx));
        EXPECT_TRUE(pickByKeys(w, Qt::Key_A, Qt::Key_P));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::is_regular_file(pdf); }, velq::test::uiWaitMs()));
        EXPECT_TRUE(pickByKeys(w, Qt::Key_A, Qt::Key_E));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(home_->path() / "mailed.txt"); }, velq::test::longWaitMs()));
        EXPECT_NE(fileText(home_->path() / "mailed.txt").find(mailPdf.string()), std::string::npos);
        // the text: the separator's question, taken as proposed, then the file
        auto* answer = new QTimer(w);
        // The question opens inside the key press that follows, so it is looked for every 50 ms.
        // The report window is modal itself and is passed over until another one lies on top.
        // Stopping before the click keeps a later tick from answering a second time.
        QObject::connect(answer, &QTimer::timeout, w, [answer, w] {
            QWidget* ask = QApplication::activeModalWidget();
            if (!ask || ask == w) return;
            answer->stop();
            for (auto* b : ask->findChildren<QPushButton*>())
                if (b->text().remove('&').trimmed() == QStringLiteral("Ok")) b->click();   // ";" as proposed
        });
        answer->start(50);
        EXPECT_TRUE(pickByKeys(w, Qt::Key_A, Qt::Key_T));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::is_regular_file(txt); }, velq::test::uiWaitMs()));
        picture(w, "report_html_window_owned");
        // Ends the modal wait and lets htmlReport() return.
        w->close();
    });
    ASSERT_EQ(QApplication::activeWindow(), &form);
    velq::report::reportUi()->htmlReport(h);
    EXPECT_TRUE(seen);
    // Four questions for four names: no entry asked twice and none wrote without asking.
    ASSERT_EQ(chooser->asked.size(), 4u);
    velq::installFileChooser(nullptr);
}

namespace {

// The report and window layers' writers, each as the user reaches it (the file chooser answered
// with the file): none writes through a link planted at its file's name or its temporaries'.
TEST_F(ReportWindowsTest, NoWriterOfReportsOrWindowsWritesThroughAPlantedLink) {
    const fs::path out = home_->path() / "saida";
    fs::create_directories(out);
    auto chooser = std::make_shared<velq::ScriptedFileChooser>();
    velq::installFileChooser(chooser);
    // Replaces the whole list, so each run of a row starts with exactly one answer, also when an
    // earlier one was not used up.
    auto answer = [&](const fs::path& f) { chooser->answers = {f.string()}; };
    // The convention of the rows: the path written, or an empty path when the writer refused or
    // failed.
    auto ifWritten = [](const fs::path& f, bool ok) { return ok && fs::exists(f) ? f : fs::path(); };
    velq::report::ReportData data;
    data.title = "Vendas";
    data.header = {"Número\x03" "Cliente"};
    data.body = {"000001\x03" "Ferragens D'Oeste", "000002\x03" "Açougue São João"};
    const fs::path html = out / "relatorio.htm";
    // A source page under a name of its own, so the PDF row does not depend on the file that the
    // first row writes.
    ASSERT_TRUE(velq::report::ztWriteHtmlReport(data, (out / "fonte.htm").string()));
    QImage png(8, 8, QImage::Format_RGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(QString::fromStdString((out / "logo.png").string())));
    ZT_TImage image(nullptr);
    ASSERT_TRUE(image.LoadImage({}, (out / "logo.png").string()));
    std::vector<std::shared_ptr<ZT_TPrinter>> devices;   // their page files stay while they do
    fs::path lastPage;
    std::unique_ptr<ZT_TTxtPreview> preview;
    {
        velq::report::TextPreviewRequest r;
        r.spoolFile = spool();
        r.data.title = "Vendas";
        preview.reset(new ZT_TTxtPreview(r));
        ASSERT_TRUE(preview->lOK);
    }
    const fs::path memoFile = out / "observacoes.txt";
    std::ofstream(memoFile) << "texto";

    // A row holds the source file, a description, the expected target and the function that writes
    // it. The row for a printed page has no fixed target, because the printer picks the name; it
    // therefore adds a function that works out the next one.
    const std::vector<velq::test::WriterRow> rows = {
        {"lib/print/rpthtml.cpp", "a report's page written", html,
         [&] { return ifWritten(html, velq::report::ztWriteHtmlReport(data, html.string())); }},
        {"lib/print/rpthtml.cpp", "a report exported as a workbook", out / "vendas.xlsx",
         [&] { return ifWritten(out / "vendas.xlsx", velq::report::ztWriteXlsx(data.header, data.body, (out / "vendas.xlsx").string())); }},
        {"lib/print/rpthtml.cpp", "a report exported as text", out / "vendas.csv",
         [&] {
             return ifWritten(out / "vendas.csv",
                              velq::report::ztWriteDelimited(data.header, data.body, ";", (out / "vendas.csv").string()));
         }},
        {"lib/print/rpthtml.cpp", "a report's page printed to a PDF", out / "vendas.pdf",
         [&] { return ifWritten(out / "vendas.pdf", velq::report::ztHtmlToPdf((out / "fonte.htm").string(), (out / "vendas.pdf").string())); }},
        {"lib/print/txtpreview.cpp", "a report saved as text from its preview", out / "salvo.txt",
         [&] {
             answer(out / "salvo.txt");
             return ifWritten(out / "salvo.txt", velq::preview::SaveTxt(data));
         }},
        {"lib/print/txtpreview.cpp", "a text report saved as HTML", out / "salvo.html",
         [&] {
             answer(out / "salvo.html");
             return ifWritten(out / "salvo.html", !velq::preview::Html({"linha\r\n"}, "Vendas", {}).empty());
         }},
        {"lib/print/tdosprn.cpp", "a text report spooled", out / "relatorio.prn",
         [&] {
             // End() comes before LastError is read, so that errors met while finishing the spool
             // count too.
             ZT_TDosPrn p((out / "relatorio.prn").string());
             if (!p.lOk) return fs::path();
             p.Say(1, 0, "linha");
             p.End();
             return ifWritten(out / "relatorio.prn", p.LastError == 0);
         }},
        {"lib/print/printer.cpp", "a printed page kept for the preview", fs::path(),
         [&] {
             auto d = ZT_PRINTBEGIN("Vendas", false, true);
             d->StartPage();
             d->Say(300, 300, "Página", PrintFont{"Arial", 20});
             d->EndPage();
             // Kept alive past this call, because the page file goes with its device and is still
             // to be examined.
             devices.push_back(d);
             if (d->aMeta.empty()) return fs::path();
             lastPage = d->aMeta.back();
             return lastPage;
         },
         0600, false,
         [&] {
             // page<process>-<n>.pic: the next n
             const std::string name = lastPage.filename().string();
             // The number after the last dash is raised by one: page812-4.pic leads to
             // page812-5.pic. stoul stops at the point, so the extension does no harm. lastPage
             // must already be set, so the row's writer has to have run once.
             const size_t dash = name.rfind('-');
             return lastPage.parent_path() /
                    (name.substr(0, dash + 1) + std::to_string(std::stoul(name.substr(dash + 1)) + 1) + ".pic");
         }},
        {"lib/print/pdf.cpp", "a printed report saved as a PDF", out / "impresso.pdf",
         [&] {
             auto d = ZT_PRINTBEGIN("Vendas", false, true);
             d->StartPage();
             d->Say(300, 300, "Página", PrintFont{"Arial", 20});
             d->EndPage();
             const auto written = ZT_FWSAVEPREVIEWTOPDF(*d, (out / "impresso.pdf").string());
             // Comes after the PDF is made, since the job's pages are its source.
             d->End();
             return written ? fs::path(*written) : fs::path();
         }},
        {"lib/ui/reportwin.cpp", "a text report's preview saved as a PDF", out / "previa.Pdf",
         [&] {
             answer(out / "previa.Pdf");
             return fs::path(preview->PrintWin(true));
         }},
        {"lib/ui/decor.cpp", "a picture saved", out / "logo.jpg",
         [&] { return ifWritten(out / "logo.jpg", image.SaveImage((out / "logo.jpg").string(), 2)); }},
        {"lib/ui/htmlview.cpp", "a page shown in the viewer", home_->path() / "html" / "boleto.htm",
         [&] {
             ShowHtml v("boleto.htm", true, true);
             const bool ok = v.lOk && v.Write("<html><body>boleto</body></html>");
             const fs::path written = v.cFile;
             return ok ? written : fs::path();
         }},
        {"lib/ui/htmlview.cpp", "the viewer's page saved as", out / "copia.html",
         [&] {
             ShowHtml v("copia-fonte.htm", true, true);
             if (!v.lOk || !v.Write("<html><body>boleto</body></html>")) return fs::path();
             answer(out / "copia.html");
             return fs::path(v.Html());
         }},
        {"lib/ui/memo.cpp", "a text edited in its window and saved", memoFile,
         [&] {
             // symlink_status looks at the name itself, so a link counts as present even when its
             // target is missing. Otherwise the test would write through the link on its own.
             if (!fs::exists(fs::symlink_status(memoFile))) std::ofstream(memoFile) << "texto";
             std::unique_ptr<QDialog> d(largeTextWindow(memoFile.string(), "Observações", 0, 0, 20, 60));
             QAction* save = nullptr;
             // The action is found by its caption, so a new wording of the button makes this row
             // return an empty path.
             for (QAction* a : d->findChildren<QAction*>())
                 if (a->text() == QStringLiteral("Gravar")) save = a;
             if (!save) return fs::path();
             save->trigger();
             // Saving gives no answer here, so a name that is still a link is taken as a refusal.
             return ifWritten(memoFile, !fs::is_symlink(memoFile));
         }},
    };
    velq::test::walkPlantedLinks(rows, home_->path() / "links");
    // Only after the walk, which still looks at the page files these devices hold.
    for (auto& d : devices) d->End();
    velq::installFileChooser(nullptr);
}

}  // namespace
