// Pictures of the chart in each of its forms, compared with the references in tests/chart/refs.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <functional>

#include "chart_support.h"

namespace {

using velq::test::matchesReference;
using velq::test::sampleChart;

// One row of the picture table. The name picks the reference picture and, without its first six
// characters, also names the test.
struct PictureCase {
    const char* name;
    int type;
    bool l3D;
    bool degrade;
    int point;
    int values;     // pie by series (1) or by period (2)
    bool viewVal;
};

class ChartPictures : public ::testing::TestWithParam<PictureCase> {};

// Builds the sample chart anew for each row and sets every field the row covers before drawing, so
// no case depends on what another one left behind.
TEST_P(ChartPictures, MatchTheirReference) {
    const PictureCase& c = GetParam();
    auto g = sampleChart(c.type, c.l3D);
    g->lDegrade = c.degrade;
    g->nPoint = c.point;
    g->nValues = c.values;
    g->lViewVal = c.viewVal;
    for (auto& s : g->aSeries) s.lViewVal.reset();   // each series follows the chart
    EXPECT_TRUE(matchesReference(g->picture(), c.name));
}

// The generator passes each name through substr(6), which drops "chart_": "chart_bars_2d" becomes
// "bars_2d". A new name needs that prefix, must be unique, and may hold only letters, digits and
// underscores after it, or gtest refuses the suite.
INSTANTIATE_TEST_SUITE_P(Forms, ChartPictures,
                         ::testing::Values(PictureCase{"chart_bars_2d", 1, false, false, 1, 1, true},
                                           PictureCase{"chart_bars_3d", 1, true, false, 1, 1, false},
                                           PictureCase{"chart_bars_gradient", 1, false, true, 1, 1, false},
                                           PictureCase{"chart_lines_2d", 2, false, false, 1, 1, true},
                                           PictureCase{"chart_lines_ribbons", 2, true, false, 1, 1, false},
                                           PictureCase{"chart_points_dots", 3, false, false, 1, 1, false},
                                           PictureCase{"chart_points_cross", 3, false, false, 2, 1, false},
                                           PictureCase{"chart_points_shape", 3, false, false, 3, 1, false},
                                           PictureCase{"chart_pie_2d_by_series", 4, false, false, 1, 1, true},
                                           PictureCase{"chart_pie_3d_by_series", 4, true, false, 1, 1, true},
                                           PictureCase{"chart_pie_2d_by_period", 4, false, false, 1, 2, true},
                                           PictureCase{"chart_pie_3d_by_period", 4, true, false, 1, 2, true}),
                         [](const auto& info) { return std::string(info.param.name).substr(6); });

// The last argument of AddSerie is the series' own type and the fourth series omits it. Colours
// hold red in the low byte, so 255 is red, 16711680 (0xFF0000) blue and 32768 (0x008000) green.
TEST(ChartPictures, MixedTypesDrawEachSeriesByItsOwnType) {
    ZT_TGraph g(0, 0, nullptr, 500, 350);
    g.nType = 5;
    g.cTitle = "Misto";
    g.AddSerie({400, 800, 600, 900}, "Barras", 255, 1);
    g.AddSerie({300, 500, 700, 650}, "Linhas", 16711680, 2);
    g.AddSerie({200, 350, 250, 450}, "Pontos", 32768, 3);
    g.AddSerie({100, 100, 100, 100}, "Sem tipo", 8388736);
    g.SetYVals({"T1", "T2", "T3", "T4"});
    EXPECT_TRUE(matchesReference(g.picture(), "chart_mixed"));
    // the series without a type of its own is not drawn
    for (const auto& b : g.aBarCoors) EXPECT_EQ(b.nSerie, 1);
    // Series are numbered from 1 in the order they were added, so the points must carry 3, the
    // number of "Pontos". The loops read the lists after picture() has drawn the chart.
    for (const auto& p : g.aPoints) EXPECT_EQ(p.nSerie, 3);
}

// The comparison itself: what a machine or a late layout changes passes, a change of the chart fails.
TEST(ChartPictures, ComparisonToleratesRenderingButNotAChange) {
    // RGB32 has no alpha channel, and shifted() reuses the same size and format, so moved copies
    // differ from the reference in position only.
    const QImage reference = sampleChart(1, false)->picture().convertToFormat(QImage::Format_RGB32);
    struct Case {
        const char* name;
        std::function<QImage()> picture;
        bool same;
    };
    // Moves the drawing over a white ground: with dy = 1 the top row turns white and the bottom
    // row falls off the image. The picture keeps its size, so only the content can differ.
    auto shifted = [&](int dx, int dy) {
        QImage out(reference.size(), reference.format());
        out.fill(Qt::white);
        QPainter p(&out);
        p.drawImage(dx, dy, reference);
        return out;
    };
    // Changes one series' colour and leaves the layout alone, so the comparison has to notice
    // colour by itself.
    auto recoloured = [&] {
        auto g = sampleChart(1, false);
        g->aSeries[0].nColor = 32768;   // green instead of red
        return g->picture();
    };
    auto lighter = [&] {   // anti-aliasing and hinting move shades a little
        QImage out = reference;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QColor c = out.pixelColor(x, y);
                // Each component gains 40 and stops at 255: 100 becomes 140 and 230 becomes 255,
                // while white stays white.
                out.setPixelColor(x, y, QColor(std::min(255, c.red() + 40), std::min(255, c.green() + 40),
                                               std::min(255, c.blue() + 40)));
            }
        return out;
    };
    // The limits are close together on purpose: one pixel of movement passes and three pixels
    // fail. Each picture is a function, so it is drawn only when the loop reaches its row.
    const Case cases[] = {
        {"the same drawing", [&] { return sampleChart(1, false)->picture(); }, true},
        {"every shade a little lighter", lighter, true},
        {"laid out one pixel lower", [&] { return shifted(0, 1); }, true},
        {"laid out one pixel to the left", [&] { return shifted(-1, 0); }, true},
        {"laid out three pixels lower", [&] { return shifted(0, 3); }, false},
        {"a series in another colour", recoloured, false},
        {"another type of chart", [&] { return sampleChart(2, false)->picture(); }, false},
    };
    // The result is cast to bool so that it can be compared with the expected answer, which may
    // also be "different".
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<bool>(velq::test::samePicture(c.picture(), reference, "comparison_check")), c.same) << c.name;
}

}  // namespace
