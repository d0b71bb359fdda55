// The chart control: its scale, the geometry of its bars, its hit lists, its menu, and what it
// writes (BMP, spreadsheet).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chart_support.h"
#include "data/sistema.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "support/planted_links.h"
#include "support/testenv.h"
#include "support/timeouts.h"

// Declared at global scope, outside the unnamed namespace below, so that it names the library's
// function and not one local to this file.
std::string ztGraphColumnName(int n);

namespace {

namespace fs = std::filesystem;
using velq::test::pixelBgr;
using velq::test::sampleChart;

// Paints into a fixed plot area (50, 60) .. (350, 460) with no value or category labels, so the
// geometry depends on no font.
QImage paintFixed(ZT_TGraph& g) {
    // The flags stay off on the caller's chart after the return; a test that needs value labels
    // has to switch lxVal on and paint again.
    g.lxVal = g.lyVal = false;
    QImage img(520, 400, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Paint takes the row before the column: top 50, left 60, bottom 350, right 460. The plot's
    // rows thus run from 50 to 350 and its columns from 60 to 460.
    g.Paint(p, 50, 60, 350, 460);
    p.end();
    return img;
}

// Takes the blanks off an axis label, so the tests compare its digits whatever width it was padded
// to.
std::string trimmed(const std::string& s) { return velq::utf8::trim(s); }

// DetMaxVal goes up to the next quarter of the leading power of ten and DetMinVal down to the next
// tenth. 312.5 has the power 100, so its 3.125 becomes 3.25 (325) and 3.1 (310). A value already
// on a step stays there, zero gives zero, and the sign is dropped: -1234 answers as 1234 does.
TEST(ChartScale, StepsEndOnQuartersAndTenthsOfTheLeadingPower) {
    struct Case {
        double v, max, min;
    };
    const Case cases[] = {
        {1234, 1250, 1200}, {1000, 1000, 1000}, {1900, 2000, 1900}, {0.5, 0.5, 0.5},   {0.37, 0.375, 0.37},
        {-1234, 1250, 1200}, {0, 0, 0},          {7.6, 7.75, 7.6},   {312.5, 325, 310}, {999999, 1000000, 990000},
    };
    for (const auto& c : cases) {
        // The tolerance is there because steps such as 0.37 have no exact binary form.
        EXPECT_NEAR(ZT_TGraph::DetMaxVal(c.v), c.max, 1e-9) << c.v;
        EXPECT_NEAR(ZT_TGraph::DetMinVal(c.v), c.min, 1e-9) << c.v;
    }
}

TEST(ChartScale, TopBelowStepLabelsAndZeroRowFollowTheData) {
    struct Case {
        const char* name;
        int type;
        GraphValues values;
        // Goes into nMinVal. The cases show that lines start their axis at it, while bars keep
        // theirs at 0.
        double minVal;
        // below is how far the axis reaches under zero, counted positive: 300 for a lowest value
        // of -300, and -1000 when the axis starts at 1000. step is a quarter of the range in the
        // positive cases, (2000 - 1000) / 4 = 250, and a quarter of the top, 500 / 4 = 125, in the
        // mixed ones.
        double top, below, step;
        bool labels;
        // The row of the value 0, which is 350 - below * 299 / (top + below). With 300 and 500
        // that is 237.875; with -1000 and 2000 it is 649, under the plot, because zero is then off
        // the axis.
        double zero;
        // Labels are multiples of the step that lie inside the range: with 300 below zero and a
        // step of 125 the lowest is -250, as -375 would fall outside.
        std::vector<std::string> texts;   // bottom up
    };
    // plot 50..350, depth 1: plot height 299
    const Case cases[] = {
        {"zero-based bars", 1, {1234, 250}, 0, 1250, 0, 312.5, true, 350,
         {"0.00", "312.50", "625.00", "937.50", "1,250.00"}},
        {"forced minimum, lines", 2, {1200, 1900, 1500}, 1000, 2000, -1000, 250, true, 649,
         {"1,000.00", "1,250.00", "1,500.00", "1,750.00", "2,000.00"}},
        {"forced minimum, bars start at 0", 1, {1200, 1900, 1500}, 1000, 2000, 0, 500, true, 350,
         {"0.00", "500.00", "1,000.00", "1,500.00", "2,000.00"}},
        {"negatives on bars", 1, {-300, 500}, 0, 500, 300, 125, true, 350 - 300 * 299.0 / 800,
         {"-250.00", "-125.00", "0.00", "125.00", "250.00", "375.00", "500.00"}},
        {"negatives on lines", 2, {-300, 500}, 0, 500, 300, 125, true, 350 - 300 * 299.0 / 800,
         {"-250.00", "-125.00", "0.00", "125.00", "250.00", "375.00", "500.00"}},
        {"all zeros", 1, {0, 0, 0}, 0, 0, 0, 0, false, 350, {}},
    };
    for (const auto& c : cases) {
        ZT_TGraph g(0, 0, nullptr, 520, 400);
        g.nType = c.type;
        g.nMinVal = c.minVal;
        g.AddSerie(c.values, "S", 255);
        QImage img = paintFixed(g);
        // value labels need lxVal: paint again with it on, into the same area
        g.lxVal = true;
        QPainter p(&img);
        g.Paint(p, 50, 60, 350, 460);
        p.end();
        // Read after the second painting, because the label texts are there only when lxVal was
        // on.
        const ZtGraphScale& s = g.oScale;
        EXPECT_DOUBLE_EQ(s.nTop, c.top) << c.name;
        EXPECT_DOUBLE_EQ(s.nBelow, c.below) << c.name;
        EXPECT_DOUBLE_EQ(s.nStep, c.step) << c.name;
        EXPECT_EQ(s.lLabels, c.labels) << c.name;
        std::vector<std::string> texts;
        for (const auto& t : s.aLabels) texts.push_back(trimmed(t));
        EXPECT_EQ(texts, c.texts) << c.name;
        // the zero row is computed for the area as widened by the value labels: same rows
        EXPECT_NEAR(s.nZero, c.zero, 1e-9) << c.name;
    }
}

TEST(ChartGeometry, BarsTakeTheirBoxesInEachCategory) {
    // The plot's 400 columns are shared by the number of categories plus one, so two values give a
    // step of 133.33. u is the value one pixel stands for, 1250 / 299, about 4.18.
    const double step = 400.0 / 3, u = 1250.0 / 299;
    {
        SCOPED_TRACE("one series, two values");
        ZT_TGraph g(0, 0, nullptr, 520, 400);
        g.AddSerie({1234, 250}, "S", 255);
        paintFixed(g);
        EXPECT_DOUBLE_EQ(g.oArea.nStep, step);
        ASSERT_EQ(g.aBarCoors.size(), 2u);
        // The first bar starts half a category in: w0 is 132.33, so x is 60 + 66.17 + 1 = 127.17
        // and w is 131.33. The second one starts at 260.5, exactly one step further.
        double w0 = step - 1, x = 60 + 1 - 1 + w0 / 2 + 1, w = w0 - 1;
        EXPECT_NEAR(g.aBarCoors[0].x, x, 1e-9);
        EXPECT_NEAR(g.aBarCoors[0].nWidth, w, 1e-9);
        EXPECT_NEAR(g.aBarCoors[0].nY, 350, 1e-9);
        // 1234 / u is 295.17 pixels, and the box has one more, 296.17.
        EXPECT_NEAR(g.aBarCoors[0].nHeight, 1234 / u + 1, 1e-9);
        EXPECT_NEAR(g.aBarCoors[1].x, x + w + 1 + 1, 1e-9);
        // nPoint and nSerie count from 1, unlike the indexes of aBarCoors.
        EXPECT_EQ(g.aBarCoors[1].nPoint, 2);
        EXPECT_EQ(g.aBarCoors[1].nValue, 250);
    }
    {
        SCOPED_TRACE("two series, a missing value");
        ZT_TGraph g(0, 0, nullptr, 520, 400);
        g.AddSerie({1000, std::nullopt, 500}, "A", 255);
        g.AddSerie({200, 300, 400}, "B", 16711680);
        paintFixed(g);
        // Six places less the missing value: a value that is not there gets no box, so later
        // indexes move up by one.
        ASSERT_EQ(g.aBarCoors.size(), 5u);
        // Here st is 100, w0 is 99, w is 48.5 and x is 110.5. A's first bar is at 110.5 and B's at
        // 160; B's second is at 260, one step on, with A's place at 210.5 left free.
        double st = 400.0 / 4, w0 = st - 1, w = w0 / 2 - 1, x = 60 + w0 / 2 + 1;
        // category 1: A then B side by side; category 2: only B, in B's place
        EXPECT_NEAR(g.aBarCoors[0].x, x, 1e-9);
        EXPECT_NEAR(g.aBarCoors[1].x, x + w + 1, 1e-9);
        EXPECT_EQ(g.aBarCoors[2].nSerie, 2);
        EXPECT_EQ(g.aBarCoors[2].nPoint, 2);
        EXPECT_NEAR(g.aBarCoors[2].x, x + 2 * (w + 1) + 1 + w + 1, 1e-9);
    }
    {
        SCOPED_TRACE("one value per series: side by side over the doubled step");
        ZT_TGraph g(0, 0, nullptr, 520, 400);
        g.AddSerie({800}, "A", 255);
        g.AddSerie({400}, "B", 65280);
        g.AddSerie({600}, "C", 16711680);
        paintFixed(g);
        ASSERT_EQ(g.aBarCoors.size(), 3u);
        // The plain step of 400 / 2 = 200 is doubled and shared by the three series plus one: w is
        // 400 / 4 - 1 = 99 and the bars start at 109.5, 209.5 and 309.5.
        double st = 200, w = 2 * st / 4 - 1, x = 60 + 1 - 1 + w / 2;
        for (int s = 0; s < 3; ++s) EXPECT_NEAR(g.aBarCoors[s].x, x + s * (w + 1), 1e-9) << s;
    }
}

TEST(ChartProbes, ABarShowsItsColourInsideItsHitBox) {
    ZT_TGraph g(0, 0, nullptr, 520, 400);
    g.AddSerie({1234, 250}, "S", 255);
    g.AddSerie({600, 900}, "T", 16711680);
    QImage img = paintFixed(g);
    for (const auto& b : g.aBarCoors) {
        long want = b.nSerie == 1 ? 255 : 16711680;
        // nY is the bottom of the box and nHeight goes up from it, so the middle row is found by
        // subtracting.
        EXPECT_EQ(pixelBgr(img, static_cast<int>(b.x + b.nWidth / 2), static_cast<int>(b.nY - b.nHeight / 2)), want);
    }
    // and the tool tip of a point inside a box names it
    g.bToolTip = [](ZT_TGraph&, int s, int p, double v) {
        return std::to_string(s) + "/" + std::to_string(p) + "=" + std::to_string(static_cast<int>(v));
    };
    // Boxes are listed category by category and by series within each, so index 1 is the second
    // series' first value, 600.
    const auto& b = g.aBarCoors[1];
    // toolTipAt takes the row first, then the column. This point is 5 rows above the bar's foot
    // and 2 columns inside its left edge; the next one, (20, 20), lies outside the plot and gives
    // an empty text.
    EXPECT_EQ(g.toolTipAt(static_cast<int>(b.nY - 5), static_cast<int>(b.x + 2)), "2/1=600");
    EXPECT_EQ(g.toolTipAt(20, 20), "");
}

TEST(ChartProbes, TheZeroLineIsRedOnlyWhenTheScaleHasBothSigns) {
    struct Case {
        GraphValues values;
        long colour;
    };
    // 255 is red and 0 is black.
    const Case cases[] = {{{-300, 500}, 255}, {{300, 500}, 0}};
    for (const auto& c : cases) {
        ZT_TGraph g(0, 0, nullptr, 520, 400);
        // Without the grids no grid line can cross the pixel that is looked at.
        g.lxGrid = g.lyGrid = false;
        g.AddSerie(c.values, "S", 16711680);
        QImage img = paintFixed(g);
        // For -300 and 500 nZero is 237.875, so the row is 237; for 300 and 500 it is 350, so the
        // row is 349.
        int row = static_cast<int>(std::lround(g.oScale.nZero - 1));
        // left of the first bar, right of the plot's left edge
        long seen = pixelBgr(img, 62, row);
        // The zero row can be fractional, so the line may also be found one row higher.
        if (seen != c.colour) seen = pixelBgr(img, 62, row - 1);
        // Both cases begin with a number, so value() cannot throw here.
        EXPECT_EQ(seen, c.colour) << c.values[0].value();
    }
}

TEST(ChartData, SelectingASeriesAndRestoringGivesTheSameChart) {
    auto g = sampleChart(1, false);
    QImage before = g->picture();
    g->SelSerie(2);
    ASSERT_EQ(g->aSeries.size(), 1u);
    EXPECT_EQ(g->aSeries[0].cName, "Serviços");
    EXPECT_NE(g->picture(), before);
    // The argument's type matters: the number 2 above picks the second series, while true brings
    // the whole chart back. It also undoes SelPeriod further down.
    g->SelSerie(true);
    EXPECT_EQ(g->picture(), before);
    g->SelPeriod(3);
    // A chosen period keeps both series, each cut to its one value: 800 is March in the first.
    ASSERT_EQ(g->aData.size(), 2u);
    EXPECT_EQ(g->aData[0], (GraphValues{800}));
    EXPECT_EQ(g->aYVals, (std::vector<std::string>{"Mar"}));
    g->SelSerie(true);
    EXPECT_EQ(g->picture(), before);
    EXPECT_EQ(g->nMax(), 5);
    // One of the two series goes, from aSeries and from aSTemp alike, so the two lists stay the
    // same length.
    g->ResizeSerie();
    EXPECT_EQ(g->aSeries.size(), 1u);
    EXPECT_EQ(g->aSTemp.size(), 1u);
}

TEST(ChartData, PrintingLeavesTheScreenChartUnchanged) {
    auto g = sampleChart(1, true);
    // No picture can be loaded from this path, but the name itself has to survive the printing.
    g->cBitmap = "/nonexistent/background.bmp";
    QImage before = g->picture();
    auto fonts = g->aFont;
    QImage page(2480, 3508, QImage::Format_RGB32);   // A4 at 300 dpi
    // 300 dots an inch are 300 / 0.0254 = 11811 dots a metre.
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    page.fill(Qt::white);
    QPainter p(&page);
    g->Print(p, &page, 295, 295, 945, 1122);
    p.end();
    // The page's 300 dpi are set against 88 across and 90 down, giving factors of about 3.41 and
    // 3.33.
    EXPECT_NEAR(g->oArea.nH, 300.0 / 88, 0.01);
    EXPECT_NEAR(g->oArea.nV, 300.0 / 90, 0.01);
    // Print changes the chart's state for the page, so each of these members must be back at its
    // screen value before the pictures are compared.
    EXPECT_EQ(g->oPrn, nullptr);
    EXPECT_EQ(g->cBitmap, "/nonexistent/background.bmp");
    EXPECT_EQ(g->aFont, fonts);
    EXPECT_EQ(g->nTRight, 2);
    EXPECT_EQ(g->nTCent, 6);
    EXPECT_EQ(g->picture(), before);
}

TEST(ChartMenu, ItemsInEachLanguage) {
    struct Row {
        // The item's place, from 1, in a walk through the menu where a submenu's title comes just
        // before its own entries.
        int item;
        const char* en;
        const char* es;
        const char* pt;
    };
    const Row rows[] = {
        {1, "&View", "&Ver", "&Visualização"},
        {2, "&3D", "&3D", "&3D"},
        {3, "&Titles", "&Títulos", "&Títulos"},
        {4, "&X Values", "Valores en &X", "Valores &X"},
        {5, "&Y Labels", "Etiquetas en &Y", "Nomes da sequencia &Y"},
        {6, "&Legends", "&Leyendas", "&Legendas"},
        {7, "&Values", "&Valores", "&Valores"},
        {8, "X &Grid", "&Rejilla en X", "Linhas de g&rade X"},
        {9, "Y G&rid", "Re&jilla en Y", "Linhas de &grade Y"},
        {10, "&Bar border", "&Bordes", "&Bordas"},
        {11, "&Degrade", "&Degradado", "&Degrade"},
        {12, "Graph &Type", "Gráfica &tipo", "&Tipo do gráfico"},
        {13, "&Bar", "&Barras", "&Barras"},
        {14, "&Line", "&Líneas", "&Linhas"},
        {15, "&Point", "&Puntos", "&Pontos"},
        {16, "P&ie", "P&ie", "&Torta"},
        {17, "&Background", "Imagen de &fondo", "Imagem de &fundo"},
        {18, "&Select", "&Selecionar", "&Selecionar"},
        {19, "&Remove", "&Remover", "&Remover"},
        {20, "&Copy", "&Copiar", "&Copiar"},
        {21, "&Excel Export", "&Exportar a Excel", "&Exportar para Excel"},
    };
    // Language 1 is English, 2 Spanish and 3 Portuguese.
    for (int lang = 1; lang <= 3; ++lang) {
        ZT_TGraph g(0, 0, nullptr, 300, 200);
        g.nLanguage = lang;
        g.AddSerie({1, 2}, "S", 255);
        // The test owns the menu that BuildPopMenu returns, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(g.BuildPopMenu());
        std::vector<std::string> seen;
        // A std::function, because the lambda calls itself by name for each submenu.
        std::function<void(QMenu*)> walk = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->isSeparator()) continue;
                seen.push_back(a->text().toStdString());
                if (a->menu()) walk(a->menu());
            }
        };
        walk(menu.get());
        // An ASSERT, since the loop below indexes seen by item number and must not run on a
        // shorter list.
        ASSERT_EQ(seen.size(), 21u) << lang;   // bars: every item
        for (const auto& r : rows) {
            const char* want = lang == 1 ? r.en : lang == 2 ? r.es : r.pt;
            EXPECT_EQ(seen[r.item - 1], want) << lang << " " << r.item;
        }
    }
}

TEST(ChartMenu, ThePieAndThePointTypeOfferFewerItems) {
    ZT_TGraph g(0, 0, nullptr, 300, 200);
    g.AddSerie({1}, "S", 255);
    g.nType = 4;
    std::unique_ptr<QMenu> pie(g.BuildPopMenu());
    // At the top level, place 0 is the view menu, 1 the chart types and 2 the background.
    QMenu* view = pie->actions().at(0)->menu();
    QStringList texts;
    for (auto* a : view->actions()) texts << a->text();
    // Of the view menu's ten entries the pie keeps five: value and category labels, both grids and
    // the degrade are left out. The texts are Portuguese although no language was set, so that is
    // the default.
    EXPECT_EQ(texts, (QStringList{"&3D", "&Títulos", "&Legendas", "&Valores", "&Bordas"}));
    QMenu* types = pie->actions().at(1)->menu();
    EXPECT_FALSE(types->actions().at(1)->isEnabled());   // lines and points need more than one value
    // Place 3 is the pie, as types count from 1 and places from 0.
    EXPECT_TRUE(types->actions().at(3)->isChecked());
    g.nType = 3;
    g.lBorders = true;
    std::unique_ptr<QMenu> points(g.BuildPopMenu());
    // Building the menu changes the chart itself: for the point type it switches the borders off.
    EXPECT_FALSE(g.lBorders);
    // a background chosen through the file hook, then removed
    ZT_TGraph::fileDialogHook() = [](const std::string& title, const std::string& filter) {
        EXPECT_EQ(title, "Selecione a imagem de fundo");
        EXPECT_EQ(filter, "Bitmaps|*.bmp");
        return std::string("/tmp/fundo.bmp");
    };
    // In the background submenu place 0 selects a picture through the hook and place 1 removes it.
    points->actions().at(2)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(g.cBitmap, "/tmp/fundo.bmp");
    points->actions().at(2)->menu()->actions().at(1)->trigger();
    EXPECT_EQ(g.cBitmap, "");
    ZT_TGraph::fileDialogHook() = nullptr;
}

// Gives the tests that write files the home_ folder and the notes of AppTest, where answers holds
// the replies to the questions asked.
class ChartFiles : public velq::test::AppTest {};

TEST_F(ChartFiles, Save2BmpWritesTheControlsPictureAndAnswersForThisWrite) {
    auto g = sampleChart(2, false, 320, 240);
    fs::path file = home_->path() / "grafico.bmp";
    {
        // The block closes this stream before Save2Bmp has to replace the file.
        std::ofstream old(file);
        old << "an older file";
    }
    ASSERT_TRUE(g->Save2Bmp(file.string()));
    // Naming the format makes Qt read the content as a BMP, so the older file's text could not
    // pass.
    QImage back(QString::fromStdString(file.string()), "BMP");
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(320, 240));
    // Both sides go to RGB32, so a pixel format chosen on loading does not count as a difference.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), g->picture().convertToFormat(QImage::Format_RGB32));
    // a name that cannot be written: an existing folder of that name, a folder that does not exist
    fs::create_directories(home_->path() / "pasta.bmp");
    // The chart has just been saved with success, so a false here must come from this write and
    // not from an earlier result.
    EXPECT_FALSE(g->Save2Bmp((home_->path() / "pasta.bmp").string()));
    EXPECT_FALSE(g->Save2Bmp((home_->path() / "nao-existe" / "g.bmp").string()));
    // nothing half-written is left beside the file
    for (const auto& e : fs::directory_iterator(home_->path())) {
        std::string name = e.path().filename().string();
        // rfind with position 0 is a test for a prefix: a leftover would have the target's name, a
        // dot and something more.
        EXPECT_FALSE(name.rfind("grafico.bmp.", 0) == 0 || name.rfind("pasta.bmp.", 0) == 0) << name;
    }
}

// Letters count from 1 to 26 with no zero, so 52 is AZ and not B with a zero. Two letters end at
// 26 * 26 + 26 = 702, which makes 703 the first name of three.
TEST(ChartExport, ColumnNamesGoOnPastZ) {
    const std::pair<int, const char*> cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {52, "AZ"}, {53, "BA"}, {703, "AAA"}};
    for (const auto& [n, name] : cases) EXPECT_EQ(ztGraphColumnName(n), name) << n;
}

// Inside single quotes the shell knows no escape, so each quote in the text closes the string,
// adds an escaped quote and opens it again. The workbook's name, Vendas D'Oeste.xlsx, needs this.
std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Returns what the command prints to its standard output. The exit status is dropped and a failed
// popen gives an empty text, so callers look for expected words in the result; errors are seen
// only with 2>&1.
std::string run(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

TEST_F(ChartFiles, Save2XlsWritesCellsAndALineChartAndOpensTheFile) {
    // the documents folder and a stand-in for xdg-open that records its arguments
    fs::path docs = home_->path() / "docs";
    fs::create_directories(docs);
    // Save2XLS puts its workbook in this folder, under the chart's title.
    oSistema->FOLDERDOC_ = docs.string();
    fs::path stub = home_->path() / "open-stub.sh";
    fs::path record = home_->path() / "opened.txt";
    {
        std::ofstream s(stub);
        // written aside and renamed: the record is there only once it is whole
        s << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << ".part' && mv '" << record.string()
          << ".part' '" << record.string() << "'\n";
    }
    // The stream made a plain file; it has to be executable before it can be started as the
    // opener.
    fs::permissions(stub, fs::perms::owner_all);
    velq::InstallSettings::set("tools/xdg_open", stub.string());

    ZT_TGraph g(0, 0, nullptr, 300, 200);
    g.cTitle = "Vendas D'Oeste";
    // Names take column A, so series s stands in column s + 1. With 28 series the last is in
    // column 29, AC, which takes the sheet past Z.
    for (int s = 1; s <= 28; ++s) g.AddSerie({s * 1.0, s * 2.0, std::nullopt}, "Série " + std::to_string(s), 255);
    g.SetYVals({"Jan", "Fev", "Mar"});
    // Answer 1 is yes, and it must be in place before Save2XLS asks its question.
    notes->answers = {1};
    std::string file = g.Save2XLS();
    ASSERT_EQ(file, (docs / "Vendas D'Oeste.xlsx").string());
    EXPECT_TRUE(notes->saw("Gerar planilha de cálculo com os dados?", "ask"));
    EXPECT_NE(run("unzip -t " + shellQuoted(file) + " 2>&1").find("No errors detected"), std::string::npos);
    std::string sheet = run("unzip -p " + shellQuoted(file) + " xl/worksheets/sheet1.xml");
    std::string strings = run("unzip -p " + shellQuoted(file) + " xl/sharedStrings.xml");
    std::string chart = run("unzip -p " + shellQuoted(file) + " xl/charts/chart1.xml");
    EXPECT_NE(strings.find("Série 28"), std::string::npos);
    EXPECT_NE(strings.find("Jan"), std::string::npos);
    EXPECT_NE(sheet.find("r=\"AC3\""), std::string::npos);          // series 28, value 2
    // Row 1 holds the series' names, so the second value is in row 3: 28 * 2.0 = 56.
    EXPECT_NE(sheet.find("<c r=\"AC3\"><v>56</v></c>"), std::string::npos);
    EXPECT_EQ(sheet.find("r=\"B4\""), std::string::npos);           // a missing value stays empty
    EXPECT_NE(chart.find("<c:lineChart>"), std::string::npos);
    EXPECT_NE(chart.find("<c:legendPos val=\"b\"/>"), std::string::npos);
    EXPECT_NE(chart.find("Vendas D'Oeste"), std::string::npos);
    // The chart's range runs over all three months, the empty cell in row 4 included.
    EXPECT_NE(chart.find("Plan1!$AC$2:$AC$4"), std::string::npos);
    EXPECT_NE(chart.find("<c:showVal val=\"1\"/>"), std::string::npos);
    // the file went to the desktop's program
    velq::test::waitUntil([&] { return fs::exists(record); }, "the desktop's program to record the file it was given",
                          velq::test::longWaitMs());
    std::ifstream in(record);
    std::string line;
    // The script writes one argument a line, so the first line is the first argument, which must
    // be the whole path with its blank and its quote.
    std::getline(in, line);
    EXPECT_EQ(line, file);
    // "Não": nothing written
    notes->answers = {2};
    // The first workbook is removed so that finding no file proves the second call wrote none.
    fs::remove(file);
    EXPECT_EQ(g.Save2XLS(), "");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ChartFiles, Save2XlsNamesTheFileItCouldNotOpen) {
    oSistema->FOLDERDOC_ = home_->path().string();
    // No program exists at this path, so opening fails after the workbook was written: the file
    // stays, its name is still returned, and the message carries it.
    velq::InstallSettings::set("tools/xdg_open", (home_->path() / "missing-program").string());
    ZT_TGraph g(0, 0, nullptr, 300, 200);
    g.AddSerie({1, 2}, "S", 255);
    notes->answers = {1};
    std::string file = g.Save2XLS();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(notes->saw("Não foi possível abrir o arquivo " + file, "message"));
}

}  // namespace

namespace {

// A value that is no number draws exactly as a missing value, in every kind of chart.
TEST(ChartData, AValueThatIsNoNumberDrawsAsNoValue) {
    struct Case {
        const char* name;
        int type;
        bool threeD;
        double bad;
    } cases[] = {
        {"bars", 1, false, std::nan("")},   {"3-D bars", 1, true, std::nan("")},
        {"lines", 2, false, std::nan("")},  {"3-D ribbons", 2, true, std::nan("")},
        {"points", 3, false, std::nan("")}, {"pie", 4, false, std::nan("")},
        {"3-D pie", 4, true, std::nan("")}, {"bars, infinite", 1, false, HUGE_VAL},
        {"pie, infinite", 4, false, -HUGE_VAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = sampleChart(c.type, c.threeD);
        auto missing = sampleChart(c.type, c.threeD);
        // The second series' value for March, 450 in the sample chart. Both charts are otherwise
        // the same, so any difference in the pictures comes from this value.
        bad->aData[1][2] = c.bad;
        missing->aData[1][2] = std::nullopt;
        if (c.type == 4) {   // the pie of the third month: one slice a number, one not
            // March has 800 in the first series and no usable number in the second, so one slice
            // is left.
            bad->nPieX = missing->nPieX = 3;
            bad->nValues = missing->nValues = 2;
        }
        const QImage a = bad->picture(), b = missing->picture();
        EXPECT_TRUE(a == b) << "the picture differs from the one without the value";
        if (c.type == 4) EXPECT_EQ(bad->PieSlices().size(), 1u);
    }
}

// Very long names are cut to their room: the plot and the pie keep theirs.
TEST(ChartLabels, LongNamesKeepThePlotAndThePie) {
    // 400 wide letters need far more room than the chart's 500 columns, so the names have to be
    // cut.
    const std::string longName(400, 'M');
    for (int type : {1, 4}) {
        SCOPED_TRACE(type);
        auto plain = sampleChart(type, false);
        auto wide = sampleChart(type, false);
        wide->aSeries[0].cName = longName;
        wide->aSeries[1].cName = "Serviços " + longName;
        wide->SetYVals({longName, longName, longName, longName, longName});
        // Painting comes first, because it fills the pie's box and the plot area measured below.
        const QImage a = plain->picture(), b = wide->picture();
        if (type == 4) {
            const double pa = plain->aPieBox.right - plain->aPieBox.left;
            const double pb = wide->aPieBox.right - wide->aPieBox.left;
            // Long names may take some room, but the pie must keep over 60 % of its plain width;
            // the plot is held to the same share.
            EXPECT_GT(pb, 0.6 * pa) << pa << " " << pb;
            // the pie is still painted in its slices' colours at its centre
            EXPECT_NE(pixelBgr(b, static_cast<int>((wide->aPieBox.left + wide->aPieBox.right) / 2),
                               static_cast<int>((wide->aPieBox.top + wide->aPieBox.bottom) / 2)),
                      wide->nClrBack);
        } else {
            const double wa = plain->oArea.nRight - plain->oArea.nLeft;
            const double wb = wide->oArea.nRight - wide->oArea.nLeft;
            EXPECT_GT(wb, 0.6 * wa) << wa << " " << wb;
            // nothing is drawn past the chart's right edge column by the legend: the last column
            // keeps the frame's colour from top to bottom as in the plain chart
            for (int y = 0; y < a.height(); ++y) ASSERT_EQ(pixelBgr(a, a.width() - 1, y), pixelBgr(b, b.width() - 1, y)) << y;
        }
    }
}

// The axis' numbers take the digits the range needs: no overflow stars over 999.999,99, and small
// values keep the decimals that tell their steps apart.
TEST(ChartScale, AxisNumbersFollowTheRange) {
    // The given picture is the least that is used: 100 does not shorten it. A top of 5,000,000
    // needs seven digits, a step of 0.001 three decimals and 0.0025 four. The @E in front is kept.
    struct Pic {
        const char* picture;
        double top, step;
        const char* expect;
    } pics[] = {
        {"999,999.99", 1000, 250, "999,999.99"},
        {"999,999.99", 5e6, 1.25e6, "9,999,999.99"},
        {"999,999.99", 1.25e9, 3.125e8, "9,999,999,999.99"},
        {"999,999.99", 0.004, 0.001, "999,999.999"},
        {"999,999.99", 0.01, 0.0025, "999,999.9999"},
        {"@E 999,999.99", 100, 25, "@E 999,999.99"},
        {"@E 999,999.99", 2.5e7, 6.25e6, "@E 99,999,999.99"},
        {"999,999.99", 1e6, 2.5e5, "9,999,999.99"},
        {"999,999.99", 100, 25, "999,999.99"},
    };
    for (const Pic& c : pics) EXPECT_EQ(ztAxisPicture(c.picture, c.top, c.step), c.expect) << c.top << " " << c.step;
    // below zero the sign needs one place more than the digits
    EXPECT_EQ(ztAxisPicture("999,999.99", 1e6, 2.5e5, true), "99,999,999.99");
    // -1,000 needs four digits and a sign, which fit in the six places there are. -1,000,000 needs
    // eight, hence the longer picture above.
    EXPECT_EQ(ztAxisPicture("999,999.99", 1000, 250, true), "999,999.99");

    struct Case {
        const char* name;
        std::vector<std::optional<double>> values;
        // The highest label is the last multiple of the step within the top. 12,345,678.9 goes up
        // to 12,500,000, while a top of 1 beside a loss near a million leaves only 0.00.
        std::string topLabel;
        std::string bottomLabel = {};   // empty: not checked
    } cases[] = {
        {"millions", {5e6, 1e6, 2.5e6}, "5,000,000.00"},
        {"above ten million", {12345678.9, 1}, "12,500,000.00"},
        {"tiny amounts", {0.001, 0.004, 0.002}, "0.004"},
        {"hundreds", {300, 900, 450}, "900.00"},
        // the minus sign takes a place of its own: a loss of a million is no row of stars
        {"a loss of a million", {-1e6, 5e5, 2e5}, "500,000.00", "-1,000,000.00"},
        {"losses only", {-2.5e6, -1e6}, "0.00", "-2,500,000.00"},
        {"a loss just under a million", {-999999.99, 1}, "0.00", "-1,000,000.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZT_TGraph g(0, 0, nullptr, 600, 400);
        g.AddSerie(c.values, "A", 255);
        g.SetYVals({"a", "b", "c"});
        // Called for its painting, which fills oScale; the picture itself is not needed.
        g.picture();
        const auto& labels = g.oScale.aLabels;
        ASSERT_FALSE(labels.empty());
        // Labels run from the bottom up, so the last is the top one. The ASSERT before it keeps
        // back() off an empty list.
        EXPECT_EQ(trimmed(labels.back()), c.topLabel);
        if (!c.bottomLabel.empty()) EXPECT_EQ(trimmed(labels.front()), c.bottomLabel);
        // Labels cut to too few decimals would read the same and leave the set smaller than the
        // list.
        std::set<std::string> distinct;
        for (const auto& l : labels) {
            EXPECT_EQ(l.find('*'), std::string::npos) << l;
            distinct.insert(trimmed(l));
        }
        EXPECT_EQ(distinct.size(), labels.size()) << "labels that read the same";
    }
}

// The chart's picture and its workbook are never written through a link planted at their names
// or at their temporaries'.
TEST_F(ChartFiles, NeitherFileIsWrittenThroughAPlantedLink) {
    oSistema->FOLDERDOC_ = home_->path().string();
    // A program that does nothing and succeeds, so no desktop application starts.
    velq::InstallSettings::set("tools/xdg_open", "/bin/true");
    auto g = sampleChart(2, false, 320, 240);
    // The title gives the workbook its name, so it has to agree with Vendas.xlsx in the rows
    // below.
    g->cTitle = "Vendas";
    const fs::path bmp = home_->path() / "grafico.bmp";
    // Each row has the writing source, a description, the path to be written and a function that
    // writes it. The function returns the path it wrote, or an empty one when the write was
    // refused.
    const std::vector<velq::test::WriterRow> rows = {
        {"lib/chart/ZT_TGraph.cpp", "the chart saved as a picture", bmp,
         [&] { return g->Save2Bmp(bmp.string()) ? bmp : fs::path(); }},
        {"lib/chart/xlsx.cpp", "the chart's data given as a workbook", home_->path() / "Vendas.xlsx",
         [&] {
             // Set inside the function, so that each call finds its own yes.
             notes->answers = {1};
             return fs::path(g->Save2XLS());
         }},
    };
    velq::test::walkPlantedLinks(rows, home_->path() / "links");
}

}  // namespace
