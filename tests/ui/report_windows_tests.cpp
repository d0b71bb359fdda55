// The report windows on the offscreen platform: the HTML viewer's loading rules, the formatted-text
// view's fonts and copy, the text preview's pages and zooms, and the pictures of each window.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QMainWindow>
#include <QMimeData>
#include <QTextBlock>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "data/sistema.h"
#include "platform/dbf.h"
#include "platform/txtfile.h"
#include "print/gtf.h"
#include "print/rpthtml.h"
#include "print/txtpreview.h"
#include "support/testenv.h"
#include "ui/fget.h"
#include "ui/htmlview.h"
#include "ui/reportwin.h"
#include "ui/style.h"

namespace fs = std::filesystem;
using namespace velq::ui;

namespace {

void picture(QWidget* w, const std::string& name) {
    w->show();
    QApplication::processEvents();
    fs::path dir = velq::test::artifactDir("ui");
    fs::create_directories(dir);
    w->grab().save(QString::fromStdString((dir / (name + ".png")).string()));
    w->hide();
}

class ReportWindowsTest : public velq::test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        installFontSubstitutions();
        oSistema->cFolder_ = home_->path().string();
        oSistema->FOLDERDOC_ = home_->path().string();
        oSistema->CCOMPRIME_ = "\x0F";
        oSistema->CNORMAL_ = "\x12";
        oSistema->CESPANDE_ = "\x0E";
    }
    // A three-page spool as the engine writes it (code page 850).
    std::string spool() {
        fs::path f = home_->path() / "ZTRpt1.prn";
        std::ostringstream out;
        for (int p = 1; p <= 3; ++p) {
            out << "\r\n\x0E" "RELATÓRIO DE VENDAS - D'OESTE" << "\r\n\x12" "Página " << p << "\r\n";
            for (int i = 1; i <= 20; ++i)
                out << "\x0F" "000" << i << "  Ferragens D'Oeste & Filhos Ltda   31/12/2021   1.234,56\r\n";
            out << "\x12" "Total da página        24.691,20\f";
        }
        std::ofstream(f, std::ios::binary) << velq::utf8ToCp850(out.str());
        return f.string();
    }
};

}  // namespace

TEST_F(ReportWindowsTest, ViewerLoadsLocalFilesByTheirCharset) {
    ShowHtml none("");
    EXPECT_FALSE(none.lOk);
    EXPECT_TRUE(notes->saw("É necessário informar nome do arquivo ! "));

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
    EXPECT_TRUE(v.browser()->toPlainText().contains(QStringLiteral("Ação")));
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
    chooser->answers = {(home_->path() / "saida.txt").string()};
    EXPECT_TRUE(p.BuildPdf());
    EXPECT_TRUE(fs::exists(home_->path() / "saida.txt.Pdf"));
    velq::installFileChooser(nullptr);
}

TEST_F(ReportWindowsTest, FormattedViewFontsAndCopy) {
    ZT_TFGet v;
    velq::gtf::Doc d;
    d.fonts = {{"Courier New", 15, 6, false, false, false, false}, {"Courier New", 15, 13, true, false, false, false}};
    d.lines = {{0, {{"estreita ", 1, 0}, {"LARGA", 2, 255}}, true}, {2, {{"direita", 1, 0}}, false}};
    ASSERT_TRUE(v.SetTextFormat(velq::gtf::write(d)));
    EXPECT_EQ(v.GetTextFormat(), velq::gtf::write(d));
    // each piece as wide as its characters times the entry's width
    for (const auto& [font, width] : std::vector<std::pair<int, double>>{{0, 6}, {1, 13}}) {
        QFontMetricsF m(ZT_TFGet::qtFont(d.fonts[static_cast<size_t>(font)]));
        EXPECT_NEAR(m.horizontalAdvance(QStringLiteral("xxxxxxxxxx")) / 10, width, 0.6) << font;
    }
    // an invalid header keeps the text
    EXPECT_FALSE(v.SetTextFormat("GTX\x05" "1\x07\x07"));
    EXPECT_EQ(v.document()->firstBlock().text(), QStringLiteral("estreita LARGA"));
    // copy in three forms
    v.SelectAll();
    v.Copy();
    const QMimeData* m = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text(), QStringLiteral("estreita LARGA\r\ndireita"));
    auto back = velq::gtf::parse(m->data(QString::fromLatin1(velq::gtf::kMime)).toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lines, d.lines);
    EXPECT_TRUE(m->data(QStringLiteral("text/rtf")).startsWith("{\\rtf1"));
    EXPECT_TRUE(v.Find("direita"));
    EXPECT_EQ(v.textCursor().selectedText(), QStringLiteral("direita"));
}

TEST_F(ReportWindowsTest, TextPreviewPagesZoomsAndClosing) {
    velq::report::TextPreviewRequest r;
    r.spoolFile = spool();
    r.data.title = "Relatório de Vendas";
    r.linesPerPage = 24;
    oSistema->NREPORTZOOM = 1;
    auto* p = new ZT_TTxtPreview(r);
    ASSERT_TRUE(p->lOK);
    EXPECT_EQ(p->pageCount(), 3);
    EXPECT_TRUE(p->view()->toPlainText().contains(QStringLiteral("RELATÓRIO DE VENDAS - D'OESTE")));
    p->resize(1000, 700);
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(p->nZoom, z);
        picture(p, "report_preview_zoom" + std::to_string(z));
        p->Zoom();
    }
    EXPECT_EQ(p->nZoom, 1) << "three presses return to the start";
    p->NextPage();
    p->NextPage();
    p->NextPage();   // beyond the last: stays
    EXPECT_EQ(p->nPage, 3);
    EXPECT_TRUE(p->view()->toPlainText().contains(QStringLiteral("Página 3")));
    p->TopPage();
    EXPECT_EQ(p->nPage, 1);
    p->Zoom();
    p->close();
    delete p;
    EXPECT_EQ(oSistema->NREPORTZOOM, 2) << "the zoom is kept at closing";
    EXPECT_FALSE(fs::exists(r.spoolFile)) << "the spool lives as long as the window";

    velq::report::TextPreviewRequest missing;
    missing.spoolFile = (home_->path() / "none.prn").string();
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
    d.header = {"Número\x03" "Cliente\x03" "Valor"};
    d.body = {"000001\x03" "Ferragens D'Oeste & Filhos\x03" "1.234,56", "000002\x03" "Açougue São João\x03" "12,50"};
    d.aligns = {0, 0, 2};
    h.data = d;
    ASSERT_TRUE(velq::report::ztWriteHtmlReport(d, h.file));
    QMainWindow* w = buildHtmlReportWindow(h);
    w->resize(1000, 600);
    picture(w, "report_html_window");
    delete w;
}
