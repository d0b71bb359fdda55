// The chart window: per-user options in arqusr, the save loop, mailing, printing into a box.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPrinter>
#include <QToolBar>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/reports/ZTGRAFICO.h"
#include "print/relat.h"
#include "chart_support.h"
#include "data/schema.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "platform/settings.h"
#include "support/testenv.h"
#include "ui/style.h"
#include "ui/uitest.h"

namespace {

namespace fs = std::filesystem;
using velq::test::onNextModal;

// Each test starts with an empty arqusr table and a known current user, so whether a chart finds
// stored options depends on the rows that the test itself adds.
class GraficoTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // The columns come from the program's own schema entry, so the test table follows it when
        // a column is added there.
        const ZtTableDef* t = ztTable("arqusr");
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(ZTDBCREATE(t->name, t->columns));
        // With one row allowed per user, a second save that inserted instead of updating would be
        // refused by the database.
        ASSERT_TRUE(ZTEXECSQL("ALTER TABLE arqusr ADD CONSTRAINT arqusr_uk UNIQUE (fuser)"));
        // The apostrophe and the accented letter are deliberate: a statement built with this name
        // unescaped would break at the quote.
        oSistema->CUSUARIO_ = "D'Ávila";
        oSistema->FOLDERDOC_ = home_->path().string();
    }
    void TearDown() override {
        // The dialog hook is global, so a scripted answer left in place would reach the next test
        // that saves a chart.
        ztGraficoDialogs().saveFile = nullptr;
        DbTest::TearDown();
    }
    std::unique_ptr<ZtGrafico> chart() {
        auto g = std::make_unique<ZtGrafico>("Vendas", "Filial D'Oeste", "Valores", "Meses");
        g->NewSerie({1200, 800, 950}, "Loja", 255);
        g->NewSerie({400, 600, 300}, "Internet", 16711680);
        g->YVals({"Jan", "Fev", "Mar"});
        return g;
    }
    // Gives -1 when the query fails, so a missing table can't pass for an empty one. In raw() rows
    // count from 1 and columns from 0.
    long rows() {
        auto set = db->Query("SELECT COUNT(*) FROM arqusr");
        return set && set->raw(1, 0) ? std::atol(set->raw(1, 0)) : -1;
    }
    // Scripted answers of the save dialog, one a call; none left: cancelled.
    void saveAnswers(std::vector<std::string> names) {
        // The queue is shared because the lambda outlives this call and may be copied; each copy
        // must take answers from the same list.
        auto queue = std::make_shared<std::deque<std::string>>(names.begin(), names.end());
        ztGraficoDialogs().saveFile = [queue](const std::string& title, const std::string&,
                                              const std::string& name) -> std::optional<std::string> {
            EXPECT_EQ(title, "Salvar Gráfico");
            // The proposed name is the chart title plus .BMP, so it depends on the "Vendas" given
            // in chart().
            EXPECT_EQ(name, "Vendas.BMP");
            if (queue->empty()) return std::nullopt;
            std::string n = queue->front();
            queue->pop_front();
            return n;
        };
    }
};

// Sets most options to distinct values, saves them, and reads them back twice: as raw columns,
// then through a second chart that loads them while it is built.
TEST_F(GraficoTest, OptionsAreStoredForAUserWithoutARowAndReadBack) {
    auto g = chart();
    ZtGraficoOptions o;
    o.l3D = true;
    o.lTitle = false;
    o.lyGrid = false;
    o.nXRanges = 12;
    o.nBarD = 40;
    o.nValues = 2;
    o.lViewVal = true;
    // The leading space is there to be trimmed: the column holds the 10 characters "@E 999,999",
    // and loading adds 5 spaces in front to reach 15.
    o.cPicture = " @E 999,999";
    o.nType = 4;
    o.nPoint = 3;
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(g->SaveParams(o, true));
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(notes->saw("Parâmetros gravados ! ", "message"));
    // the name with its apostrophe is the key
    auto set = db->Query("SELECT g1, g8, g9, g12, g13 FROM arqusr WHERE fuser = 'D\\'Ávila'");
    ASSERT_TRUE(set && set->LastRec() == 1);
    EXPECT_STREQ(set->raw(1, 0), "S");
    EXPECT_STREQ(set->raw(1, 1), "12");
    EXPECT_STREQ(set->raw(1, 3), "@E 999,999");
    EXPECT_STREQ(set->raw(1, 4), "4");

    auto fresh = chart();   // LoadUserParams at start
    ZT_TGraph& c = *fresh->oGraph;
    EXPECT_TRUE(c.l3D);
    EXPECT_FALSE(c.lTitle);
    // This option was not touched above, so it shows that a default also survives the round trip.
    EXPECT_TRUE(c.lxVal);
    EXPECT_FALSE(c.lyGrid);
    EXPECT_EQ(c.nXRanges, 12);
    EXPECT_EQ(c.nBarD, 40);
    EXPECT_EQ(c.nValues, 2);
    EXPECT_TRUE(c.lViewVal);
    EXPECT_EQ(c.cPicture, "     @E 999,999");   // padded to 15 on the left
    EXPECT_EQ(c.nType, 4);
    EXPECT_EQ(c.nPoint, 3);

    // a second save updates the same row, silently without the message
    size_t before = notes->count("message");
    // The same options object is saved again with one value changed; the row count must stay at 1,
    // which proves an update rather than an insert.
    o.nXRanges = 2;
    ASSERT_TRUE(g->SaveParams(o, false));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(notes->count("message"), before);
}

TEST_F(GraficoTest, AFailedSaveShowsNoConfirmation) {
    auto g = chart();
    // The table goes after the chart is built, so loading the options still works and the save is
    // what fails.
    ASSERT_TRUE(ZTEXECSQL("DROP TABLE arqusr"));
    // Messages noted up to here are dropped, so the check below judges this save alone.
    notes->shown.clear();
    EXPECT_FALSE(g->SaveParams(g->currentOptions(), true));
    EXPECT_FALSE(notes->saw("Parâmetros gravados"));
}

TEST_F(GraficoTest, AUserWithoutARowKeepsTheDefaults) {
    // The other user's row differs from the defaults on purpose: if it were loaded by mistake, l3D
    // would be true and nXRanges 20 instead of 4.
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO arqusr (fuser, g1, g8) VALUES ('outro', 'S', '20')"));
    auto g = chart();
    EXPECT_FALSE(g->oGraph->l3D);
    EXPECT_EQ(g->oGraph->nXRanges, 4);
    EXPECT_EQ(g->oGraph->cPicture, "999,999.99");
}

TEST_F(GraficoTest, TheOptionsWindowAppliesSilentlyAndSavesWithItsMessage) {
    auto g = chart();
    // The handler must be registered before ChangeOptions, because that call blocks in the modal
    // window until the handler has closed it.
    onNextModal([&](QWidget* top) {
        EXPECT_EQ(top->windowTitle(), "Configurações do gráfico");
        QAbstractButton* apply = velq::test::buttonNamed(top, "Aplicar");
        QAbstractButton* save = velq::test::buttonNamed(top, "Gravar");
        ASSERT_TRUE(apply && save);
        EXPECT_FALSE(apply->isEnabled());   // events mode: nothing changed yet
        // type "Pizza" in the type list, then "Aplicar"
        auto combos = top->findChildren<QComboBox*>();
        ASSERT_GE(combos.size(), 2);
        // Setting the index from code does not make Qt emit activated, which stands for a user's
        // choice, so the signal is sent by hand. Index 3 becomes nType 4, since the types count
        // from 1.
        combos[0]->setCurrentIndex(3);
        emit combos[0]->activated(3);
        for (auto* b : top->findChildren<QAbstractButton*>())
            if (b->text() == "Exibir em 3D") b->click();
        velq::test::keepPicture(top, "grafico_options");
        EXPECT_TRUE(velq::test::matchesReference(top->grab().toImage(), "grafico_options_client"));
        EXPECT_TRUE(apply->isEnabled());
        // Applying hands the options to the chart and disables the button again until the next
        // change, without a message; the confirmation belongs to "Gravar".
        apply->click();
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_FALSE(notes->saw("Parâmetros gravados"));
        save->click();
        EXPECT_TRUE(notes->saw("Parâmetros gravados ! ", "message"));
        // Closing the window ends the modal loop and lets ChangeOptions return to the checks
        // below.
        velq::test::buttonNamed(top, "Fechar")->click();
    });
    g->ChangeOptions();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(g->oGraph->nType, 4);
    EXPECT_TRUE(g->oGraph->l3D);
    // applying the options with "Pizza" shows the pie selector
    auto* bar = g->oBar.data();
    ASSERT_NE(bar, nullptr);
    bool visible = false;
    // The selector sits in the toolbar through an action, and the action carries the show or hide
    // flag. Asking the combo itself would also depend on whether the window is on screen.
    for (auto* a : bar->actions())
        if (bar->widgetForAction(a) == g->oCombo.data()) visible = a->isVisible();
    EXPECT_TRUE(visible);
}

TEST_F(GraficoTest, TheWindowHasItsMenusButtonsAndPieSelector) {
    auto g = chart();
    // The window has to be shown and its events processed first, because the visibility, width and
    // picture checks below need a laid-out window.
    g->Active();
    QApplication::processEvents();
    QStringList menus;
    for (auto* a : g->oMenu->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Gráfico", "&Tipos", "&Visualizar", "&Fontes", "&Opções", "F&echar"}));
    // Separators and actions without an object name are skipped, so the list compares the named
    // buttons in their order.
    QStringList hints;
    for (auto* a : g->oBar->actions())
        if (!a->isSeparator() && !a->objectName().isEmpty()) hints << a->toolTip();
    EXPECT_EQ(hints, (QStringList{"Imprimir em modo gráfico", "Enviar por e-mail", "Alterar o tipo de gráfico",
                                  "Opções de visualização", "Formatar as fontes",
                                  "Mais opções e configurações do gráfico", "Fechar a janela"}));
    // switching to the pie through the type menu does not show the selector
    std::unique_ptr<QMenu> types(g->TipoMenu());
    // The fourth entry, index 3, selects type 4. Triggering it changes the chart's type but leaves
    // the selector hidden until RefreshCombo... runs below.
    types->actions().at(3)->trigger();
    EXPECT_EQ(g->oGraph->nType, 4);
    EXPECT_FALSE(g->oCombo->isVisible());
    velq::test::keepPicture(g->oWnd, "grafico_window");
    // This call brings the selector up to date with the type: it becomes visible and holds one
    // entry for each of the two series.
    g->RefreCombo();
    QApplication::processEvents();
    EXPECT_TRUE(g->oCombo->isVisible());
    EXPECT_EQ(g->oCombo->count(), 2);
    // The width is 47 pixels, taken from the four letters of the first series; the eight letters
    // of "Internet" would give 79.
    EXPECT_EQ(g->oCombo->width(), 4 * 8 + 15);   // "Loja"
    velq::test::keepPicture(g->oWnd, "grafico_window_pie");
    EXPECT_TRUE(velq::test::matchesReference(g->oWnd->grab().toImage(), "grafico_window_pie_client"));
    g->End();
}

TEST_F(GraficoTest, SaveAddsTheExtensionAsksBeforeOverwritingAndConfirmsOnlyAWrite) {
    auto g = chart();
    fs::path dir = home_->path();
    {
        // The inner block closes the stream, so the file is complete on disk before Save looks for
        // it. Its text is no picture, which lets a later successful load prove that it was
        // replaced.
        std::ofstream old(dir / "existente.bmp");
        old << "old";
    }
    // a name without extension gets .BMP; an existing name answered "Não" asks again
    saveAnswers({(dir / "existente.bmp").string(), (dir / "novo").string()});
    notes->answers = {2};
    std::string saved = g->Save();
    // The first name exists and is declined, so the dialog runs again; "novo" has no extension,
    // becomes "novo.BMP", does not exist yet and is written without a question.
    EXPECT_EQ(saved, (dir / "novo.BMP").string());
    EXPECT_TRUE(notes->saw("Arquivo " + (dir / "existente.bmp").string() + " já existe! Sobregravar? ", "ask"));
    EXPECT_TRUE(notes->saw("Arquivo " + saved + " gravado com sucesso! ", "message"));
    // A non-null image means that the file holds a picture Qt can decode, not just that a file was
    // created.
    EXPECT_FALSE(QImage(QString::fromStdString(saved)).isNull());
    // "Sim" overwrites; a three-letter extension stays
    saveAnswers({(dir / "existente.bmp").string()});
    notes->answers = {1};
    EXPECT_EQ(g->Save(), (dir / "existente.bmp").string());
    EXPECT_FALSE(QImage(QString::fromStdString((dir / "existente.bmp").string())).isNull());
    // a write that fails: no confirmation
    notes->shown.clear();
    // The folder "falta" does not exist, so the file can't be created. Save must then return an
    // empty string, the same result as a cancelled dialog.
    saveAnswers({(dir / "falta" / "x.bmp").string()});
    EXPECT_EQ(g->Save(), "");
    EXPECT_TRUE(notes->saw("Não foi possível gravar o arquivo " + (dir / "falta" / "x.bmp").string(), "message"));
    EXPECT_FALSE(notes->saw("gravado com sucesso"));
    // cancelled
    saveAnswers({});
    EXPECT_EQ(g->Save(), "");
}

// A small shell script takes the place of the mail program and records its arguments, one per
// line, so that the exact command can be compared.
TEST_F(GraficoTest, SendMailHandsTheSavedFileToTheMailProgram) {
    auto g = chart();
    fs::path stub = home_->path() / "mail-stub.sh";
    fs::path record = home_->path() / "mail-args.txt";
    {
        std::ofstream s(stub);
        // written aside and renamed: the record is there only once it is whole
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part' && mv '" << record.string()
          << ".part' '" << record.string() << "'\n";
    }
    // The script needs the execute permission, or it could not be started as a program.
    fs::permissions(stub, fs::perms::owner_all);
    velq::InstallSettings::set("tools/xdg_email", stub.string());
    // nothing saved: nothing sent
    saveAnswers({});
    // SendMail saves the chart first. A cancelled dialog and a failed write both leave no file to
    // attach, so both must return false and start nothing.
    EXPECT_FALSE(g->SendMail());
    saveAnswers({(home_->path() / "falta" / "x.bmp").string()});
    EXPECT_FALSE(g->SendMail());
    // a fixed wait on purpose: it shows that no mail program starts within it
    QTest::qWait(100);
    EXPECT_FALSE(fs::exists(record));

    saveAnswers({(home_->path() / "grafico").string()});
    ASSERT_TRUE(g->SendMail());
    // The mail program runs as a separate process, so its record may appear after SendMail has
    // returned.
    velq::test::waitUntil([&] { return fs::exists(record); }, "the mail program to record its arguments",
                          velq::test::longWaitMs());
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    // The whole list is compared, so order matters too. The attachment is the name actually
    // written, with the added .BMP, not the name typed.
    EXPECT_EQ(args, (std::vector<std::string>{"--subject", "Vendas", "--body", "Gráfico Anexo Vendas.", "--attach",
                                              (home_->path() / "grafico.BMP").string()}));
}

TEST_F(GraficoTest, ThePrintBoxWindowClosesWithoutPrinting) {
    auto g = chart();
    onNextModal([&](QWidget* top) {
        EXPECT_EQ(top->windowTitle(), "Dimensões do gráfico");
        auto fields = top->findChildren<QLineEdit*>();
        ASSERT_EQ(fields.size(), 4);
        // The proposed measures are shown with a decimal comma and may be padded, hence the
        // trimming. The first and last are 2.5 and 9.5.
        EXPECT_EQ(fields[0]->text().trimmed(), "2,5");
        EXPECT_EQ(fields[3]->text().trimmed(), "9,5");
        velq::test::keepPicture(top, "grafico_print_box");
        EXPECT_TRUE(velq::test::matchesReference(top->grab().toImage(), "grafico_print_box_client"));
        velq::test::buttonNamed(top, "Fechar")->click();
    });
    // Leaving through "Fechar" must be reported as false, since nothing was printed.
    EXPECT_FALSE(g->PrintGrap());
}

// The bounding box of the non-white pixels of a picture.
QRect inked(const QImage& img) {
    // The edges start inverted, so the first dark pixel sets all four. A single one at (3, 5)
    // gives a box of width and height 1; with none, r stays -1 and a null rectangle is returned.
    // Greys of 235 and lighter count as paper.
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 235) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

TEST_F(GraficoTest, PrintingFillsTheBoxTypedAtEachResolution) {
    auto g = chart();
    g->oGraph->resize(700, 500);
    // Two resolutions tell centimetres from printer dots: 8 cm is about 945 dots at 300 dpi and
    // 1890 at 600, yet both must cover the same area of the page.
    for (int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        fs::path pdf = velq::test::artifactDir("ui") / ("grafico_print_" + std::to_string(dpi) + ".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setResolution(dpi);
        // The default coordinates are used here, and they must describe the same box that is
        // computed below.
        ASSERT_TRUE(g->PrintOn(printer, ZtGraficoCoords{}));
        fs::path png = velq::test::artifactDir("ui") / ("grafico_print_" + std::to_string(dpi));
        // With -singlefile, pdftoppm adds .png to the given name without a page number, which is
        // why the image is loaded from that name plus ".png". The tool must be installed for the
        // test to pass.
        std::string cmd = "pdftoppm -r 100 -png -singlefile '" + pdf.string() + "' '" + png.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        QImage page(QString::fromStdString(png.string() + ".png"));
        ASSERT_FALSE(page.isNull());
        // the box: 2.5 cm from the top and left, 8.0 cm wide, 9.5 cm high, at 100 dpi
        const double cm = 100 / 2.54;
        // One centimetre is about 39.4 pixels here, so the box starts near 98 in both directions
        // and measures about 315 by 374 pixels.
        QRectF box(2.5 * cm, 2.5 * cm, 8.0 * cm, 9.5 * cm);
        QRect ink = inked(page);
        ASSERT_FALSE(ink.isNull());
        // Two pixels of slack on each side absorb rounding and the soft edges of the rasterised
        // page.
        EXPECT_GE(ink.left(), box.left() - 2);
        EXPECT_GE(ink.top(), box.top() - 2);
        EXPECT_LE(ink.right(), box.right() + 2);
        EXPECT_LE(ink.bottom(), box.bottom() + 2);
        // and it fills most of it
        EXPECT_GT(ink.width(), box.width() * 0.85);
        // Staying inside the box is not enough, as a tiny chart would do so too; the ink must also
        // be taller than about 318 of the 374 pixels.
        EXPECT_GT(ink.height(), box.height() * 0.85);
    }
}

// The report windows' chart button goes through the hook the application installs.
TEST_F(GraficoTest, ReportChartOpensTheChartWindowAndFreesItWhenClosed) {
    velq::report::Chart c;
    c.on = true;
    c.title = "Vendas D'Oeste";
    c.subtitle = "2021";
    c.xCaption = "Meses";
    c.yCaption = "Valores";
    // Each series is an array of its values, its name and its colour. The empty value in the
    // middle must reach the chart as a missing point, not as zero.
    c.series.push(velq::Value::array({velq::Value::array({100.0, velq::Value(), 300.0}), "Loja", 255.0}));
    c.series.push(velq::Value::array({velq::Value::array({50.0, 60.0, 70.0}), "Internet", 16711680.0}));
    c.yLabels = {"Jan", "Fev", "Mar"};
    ZtGrafico* g = ztReportChart(c);
    ASSERT_TRUE(g);
    // A QPointer turns null when its window is destroyed, so it can still be tested after the
    // close, when g must no longer be used.
    QPointer<QMainWindow> w = g->oWnd;
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vendas D'Oeste"));
    EXPECT_EQ(g->oGraph->cSubTit, "2021");
    EXPECT_EQ(g->oGraph->cTitX, "Meses");
    EXPECT_EQ(g->oGraph->cTitY, "Valores");
    ASSERT_EQ(g->oGraph->aSeries.size(), 2u);
    EXPECT_EQ(g->oGraph->aSeries[1].cName, "Internet");
    EXPECT_EQ(g->oGraph->aSeries[1].nColor, 16711680);
    EXPECT_EQ(g->oGraph->aData[0], (GraphValues{100.0, std::nullopt, 300.0})) << "a missing figure stays missing";
    EXPECT_EQ(g->oGraph->aYVals, (std::vector<std::string>{"Jan", "Fev", "Mar"}));
    w->close();
    // The window is not expected to be gone as soon as close() returns, so the test waits for its
    // destruction.
    velq::test::waitUntil([&] { return !w; }, "the closed chart window to be freed");
    EXPECT_FALSE(w) << "the closed chart is freed with its window";
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin while QApplication is built, so the variable must be set
    // before that. A value already in the environment is kept, which allows a run on a real
    // display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // the font substitutions the first window would register, in place before any picture
    velq::ui::installFontSubstitutions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
