// The pie and the numbers behind it: slices, angles, the HSL shading of colours.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "chart/chartmath.h"
#include "chart_support.h"
#include "support/testenv.h"

namespace {

using namespace velq::chart;
using velq::test::pixelBgr;

// Each row checks the sine, the cosine, the reduced angle and the quadrant for the same angle in
// degrees.
TEST(ChartAngles, SineCosineAndTheTurnForNegativeAndLargeAngles) {
    struct Case {
        double angle, sin, cos;
        double reduced;
        int quadrant;
    };
    // Reduction removes whole turns but keeps the sign: 1000 - 720 gives 280, -450 gives -90, and
    // -200 stays as it is. The quadrant follows the position on the circle, so -200 counts as 160
    // and lies in quadrant 2. A boundary belongs to the quadrant it opens: 90 is in 2, 180 in 3,
    // 270 in 4.
    const Case cases[] = {
        {0, 0, 1, 0, 1},           {30, 0.5, 0.866025, 30, 1},      {90, 1, 0, 90, 2},
        {-30, -0.5, 0.866025, -30, 4}, {180, 0, -1, 180, 3},        {270, -1, 0, 270, 4},
        {405, 0.707107, 0.707107, 45, 1}, {-450, -1, 0, -90, 4},    {1000, -0.984808, 0.173648, 280, 4},
        {-200, 0.34202, -0.939693, -200, 2},
    };
    for (const auto& c : cases) {
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the expected 0.866025
        // holds only if SIN and COS round to six decimals. A more exact result would fail here.
        EXPECT_DOUBLE_EQ(SIN(c.angle), c.sin) << c.angle;
        EXPECT_DOUBLE_EQ(COS(c.angle), c.cos) << c.angle;
        Angle360 a = ANGLE360(c.angle);
        EXPECT_DOUBLE_EQ(a.angle, c.reduced) << c.angle;
        EXPECT_EQ(a.quadrant, c.quadrant) << c.angle;
    }
    // With true as second argument the angle is taken in radians, so PI() / 6 is 30 degrees.
    EXPECT_DOUBLE_EQ(SIN(PI() / 6, true), 0.5);
    EXPECT_DOUBLE_EQ(RADTODEG(DEGTORAD(123.5)), 123.5);
    EXPECT_EQ(SIGNO(-0.1), -1);
    // Zero counts as positive: SIGNO has no third result for it.
    EXPECT_EQ(SIGNO(0), 1);
}

TEST(ChartAngles, CountPointGoesClockwiseFromTheTop) {
    // A Box is given as top, left, bottom, right. The centre is therefore x = (200 + 600) / 2 =
    // 400 and y = (100 + 300) / 2 = 200.
    const Box box{100, 200, 300, 600};   // centre (400, 200), half sizes 200 x 100
    struct Case {
        double angle, x, y;
    };
    // On a box wider than high, each axis uses its own half size: 90 degrees gives x = 400 + 200
    // and 0 degrees gives y = 200 - 100. The angles 360, 450 and -90 must land where 0, 90 and 270
    // do.
    const Case cases[] = {{0, 400, 100},   {90, 600, 200},  {180, 400, 300}, {270, 200, 200},
                          {360, 400, 100}, {450, 600, 200}, {-90, 200, 200}};
    for (const auto& c : cases) {
        PointXY p = CountPoint(box, c.angle);
        EXPECT_NEAR(p.x, c.x, 1e-9) << c.angle;
        EXPECT_NEAR(p.y, c.y, 1e-9) << c.angle;
    }
    // the one conversion to Qt's angles: 3 o'clock anticlockwise, 1/16 degree
    EXPECT_EQ(qtStartAngle(0), 90 * 16);
    EXPECT_EQ(qtStartAngle(90), 0);
    // Qt counts positive spans anticlockwise, so a slice that runs clockwise needs a negative one.
    EXPECT_EQ(qtSpanAngle(108), -108 * 16);
}

TEST(ChartColours, HslOnTheScaleOf239) {
    // expected values from the standard HSL conversion (colorsys of Python): RGB → HSL with h, s, l in
    // 0..1 scaled by 239 and truncated (a hue below 0 is truncated first, then raised by 240:
    // 255, 0, 128 gives -19 + 240); HSL → RGB of those values, each component × 255 truncated
    struct Case {
        int r, g, b;
        int h, s, l;
        int r2, g2, b2;
    };
    // Truncation makes the way back lossy. Grey 128 gives l = 128 / 255 × 239 = 119.97, kept as
    // 119, and 119 / 239 × 255 = 126.97 comes back as 126. That is why r2, g2 and b2 differ from
    // r, g and b.
    const Case cases[] = {
        {255, 0, 0, 0, 239, 119, 253, 0, 0},        {0, 255, 0, 79, 239, 119, 4, 253, 0},
        {0, 0, 255, 159, 239, 119, 0, 2, 253},      {255, 255, 255, 0, 0, 239, 255, 255, 255},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},                {128, 128, 128, 0, 0, 119, 126, 126, 126},
        {68, 90, 155, 149, 93, 104, 67, 90, 154},   {128, 128, 0, 39, 239, 59, 125, 123, 0},
        {255, 0, 128, 221, 239, 119, 253, 0, 114},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RGB2HSL(c.r, c.g, c.b), (std::array<int, 3>{c.h, c.s, c.l})) << c.r << "," << c.g << "," << c.b;
        // The way back starts from the table's h, s and l, not from the result of RGB2HSL, so an
        // error in one direction does not hide or cause one in the other.
        EXPECT_EQ(HSL2RGB(c.h, c.s, c.l), (std::array<int, 3>{c.r2, c.g2, c.b2})) << c.h << "," << c.s << "," << c.l;
    }
    // The single-number form holds red in the low byte: 68 + 90 × 256 + 155 × 65536 = 10181188.
    EXPECT_EQ(RGB2HSL(10181188L), RGB2HSL(68, 90, 155));
    // shading: luminance lowered, clamped at black
    auto shaded = RGB2HSL(ClrShadow(255, 48));
    EXPECT_EQ(shaded[0], 0);
    // The shaded colour was truncated to RGB and is converted again here, so its luminance may be
    // one off from 71.
    EXPECT_NEAR(shaded[2], 119 - 48, 1);
    // 32896 is red 128, green 128, blue 0, with luminance 59 in the table above. Taking 200 away
    // would go below zero, so the result is black.
    EXPECT_EQ(ClrShadow(32896, 200), 0);
    EXPECT_EQ(ClrShadow(0, 15), 0);
    // LightColor adds the amount to each component and stops at 255: 200 + 100 is held at 255. In
    // the next line red 16 + 100 is 0x74, while the two zero components become 0x64.
    EXPECT_EQ(LightColor(100, 0x00C8C8C8), 0x00FFFFFF);
    EXPECT_EQ(LightColor(100, 0x00000010), 0x00646474);
}

TEST(ChartPie, SlicesBySeriesAndByPeriod) {
    struct Expect {
        double degrees;
        long colour;
        std::string name;
    };
    const auto& pal = ZT_TGraph::piePalette();
    {
        SCOPED_TRACE("by series, a zero value");
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        g.AddSerie({30, 0, 70}, "S", 255);
        g.SetYVals({"A", "B", "C"});
        // The flag starts at the opposite of the expected answer, so the check passes only if
        // PieSlices writes it. The blocks by period start from false for the same reason.
        bool byPeriod = true;
        auto s = g.PieSlices(&byPeriod);
        EXPECT_FALSE(byPeriod);
        ASSERT_EQ(s.size(), 2u);
        // The total is 100, so 30 takes 108 degrees and 70 takes 252. The zero value yields no
        // slice but keeps its place in the palette: "C" has pal[2], not pal[1].
        EXPECT_DOUBLE_EQ(s[0].nDegrees, 108);
        EXPECT_EQ(s[0].nColor, pal[0]);
        EXPECT_DOUBLE_EQ(s[1].nDegrees, 252);
        EXPECT_EQ(s[1].nColor, pal[2]);
        EXPECT_EQ(s[1].cName, "C");
        EXPECT_EQ(s[1].nValue, 70);
    }
    {
        SCOPED_TRACE("by series, negative and over twelve categories");
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        GraphValues v;
        std::vector<std::string> labels;
        for (int i = 1; i <= 14; ++i) {
            v.push_back(i == 2 ? -10 : 10);
            labels.push_back("M" + std::to_string(i));
        }
        g.AddSerie(v, "S", 255);
        g.SetYVals(labels);
        auto s = g.PieSlices();
        ASSERT_EQ(s.size(), 14u);
        // A negative value counts by its size: fourteen tens make 140, so the slice of -10 is as
        // wide as the others, while nValue keeps the sign for display.
        EXPECT_DOUBLE_EQ(s[1].nDegrees, 360.0 / 14);
        EXPECT_EQ(s[1].nValue, -10);
        // The palette starts again after twelve colours, so the thirteenth slice has the first
        // colour.
        EXPECT_EQ(s[12].nColor, pal[0]);
        EXPECT_EQ(s[13].nColor, pal[1]);
    }
    {
        SCOPED_TRACE("by period, a missing value");
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        g.nValues = 2;
        // Periods count from 1, so this picks the second value of each series: 50, none and 150.
        // The total is 200, which gives 90 and 270 degrees. The missing value leaves no slice, and
        // by period a slice takes its name and colour from the series.
        g.nPieX = 2;
        g.AddSerie({1, 50, 3}, "A", 255);
        g.AddSerie({1, std::nullopt, 3}, "B", 65280);
        g.AddSerie({1, 150, 3}, "C", 16711680);
        g.SetYVals({"x", "y", "z"});
        bool byPeriod = false;
        auto s = g.PieSlices(&byPeriod);
        EXPECT_TRUE(byPeriod);
        ASSERT_EQ(s.size(), 2u);
        EXPECT_DOUBLE_EQ(s[0].nDegrees, 90);
        EXPECT_EQ(s[0].cName, "A");
        EXPECT_EQ(s[0].nColor, 255);
        EXPECT_DOUBLE_EQ(s[1].nDegrees, 270);
        EXPECT_EQ(s[1].cName, "C");
    }
    {
        SCOPED_TRACE("without labels: by period whatever nValues says");
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        g.AddSerie({5, 6}, "A", 255);
        g.AddSerie({15, 6}, "B", 65280);
        bool byPeriod = false;
        auto s = g.PieSlices(&byPeriod);
        EXPECT_TRUE(byPeriod);
        ASSERT_EQ(s.size(), 2u);
        // The first value of each series is used: 15 of 20 is three quarters of the circle.
        EXPECT_DOUBLE_EQ(s[1].nDegrees, 270);
    }
    {
        SCOPED_TRACE("all zero");
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        g.AddSerie({0, 0}, "A", 255);
        g.SetYVals({"a", "b"});
        // A total of zero gives no slices at all, so no share is ever computed from it.
        EXPECT_TRUE(g.PieSlices().empty());
    }
}

TEST(ChartPie, EachSliceShowsItsColourAtItsMiddleAngle) {
    for (bool three : {false, true}) {
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        g.nType = 4;
        g.l3D = three;
        // The pie starts at 30 degrees instead of the top, so the walk below must add the same
        // start. Slice A covers 108 degrees from 30, and its middle is at 84.
        g.nPieSt = 30;
        g.AddSerie({30, 50, 20}, "S", 255);
        g.SetYVals({"A", "B", "C"});
        QImage img = g.picture();
        const Box& b = g.aPieBox;
        ASSERT_GT(b.right - b.left, 50);
        // Moving each side in by a quarter keeps the centre and halves the radius: sides at 0 and
        // 200 become 50 and 150. The sampled points stay clear of the outline and, in 3D, of the
        // rim.
        Box inner{(b.top * 3 + b.bottom) / 4, (b.left * 3 + b.right) / 4, (b.top + b.bottom * 3) / 4,
                  (b.left + b.right * 3) / 4};   // half the radius
        double a = g.nPieSt;
        for (const auto& s : g.PieSlices()) {
            PointXY p = CountPoint(inner, a + s.nDegrees / 2);
            EXPECT_EQ(pixelBgr(img, static_cast<int>(p.x), static_cast<int>(p.y)), s.nColor)
                << (three ? "3D " : "2D ") << s.cName;
            // Each slice begins where the previous one ended, so the order of PieSlices must be
            // the order of drawing.
            a += s.nDegrees;
        }
    }
}

TEST(ChartPie, ATotalOfZeroDrawsOnlyAWhiteOutline) {
    ZT_TGraph g(0, 0, nullptr, 500, 350);
    g.nType = 4;
    // A grey background lets the white outline be told apart from it.
    g.nClrBack = 0x00C0C0C0;
    g.AddSerie({0, 0}, "A", 255);
    g.SetYVals({"a", "b"});
    QImage img = g.picture();
    const Box& b = g.aPieBox;
    // The outline is sampled at its top and its rightmost point, and the centre must still show
    // the background, so the ellipse is not filled.
    PointXY top = CountPoint(b, 0), right = CountPoint(b, 90);
    EXPECT_EQ(pixelBgr(img, static_cast<int>(top.x), static_cast<int>(top.y)), 0xFFFFFF);
    EXPECT_EQ(pixelBgr(img, static_cast<int>(right.x), static_cast<int>(right.y)), 0xFFFFFF);
    EXPECT_EQ(pixelBgr(img, static_cast<int>((b.left + b.right) / 2), static_cast<int>((b.top + b.bottom) / 2)),
              0x00C0C0C0);
}

}  // namespace

namespace {

// A pie of a thousand equal values: every slice is drawn, however thin, and they fill the circle.
TEST(ChartPie, EverySliceOfAThousandIsDrawn) {
    for (bool three : {false, true}) {
        SCOPED_TRACE(three ? "3D" : "2D");
        ZT_TGraph g(0, 0, nullptr, 600, 450);
        g.nType = 4;
        g.l3D = three;
        g.lLegends = false;
        // Each slice is only 0.36 degrees wide.
        GraphValues v(1000, 1.0);
        std::vector<std::string> names;
        for (int k = 0; k < 1000; ++k) names.push_back("P" + std::to_string(k));
        g.AddSerie(v, "S", 255);
        g.SetYVals(names);
        ASSERT_EQ(g.PieSlices().size(), 1000u);
        QImage img = g.picture();
        const Box& b = g.aPieBox;
        ASSERT_GT(b.right - b.left, 50);
        // the inner half of the ellipse holds no background, and the slices' colours are all there
        Box inner{(b.top * 3 + b.bottom) / 4, (b.left * 3 + b.right) / 4, (b.top + b.bottom * 3) / 4,
                  (b.left + b.right * 3) / 4};
        std::set<long> colours;
        int background = 0, samples = 0;
        for (int k = 0; k < 720; ++k) {
            // Half a degree per sample goes once round the circle in 720 steps. A step is wider
            // than a slice, so the samples move on through the repeating palette and should meet
            // each of its colours.
            PointXY p = CountPoint(inner, k * 0.5);
            const long c = pixelBgr(img, static_cast<int>(p.x), static_cast<int>(p.y));
            // The comparison counts as 1 or 0, so this adds up the samples where the background
            // shows through a gap.
            background += c == g.nClrBack;
            ++samples;
            colours.insert(c);
        }
        EXPECT_EQ(background, 0) << samples;
        for (long c : ZT_TGraph::piePalette()) EXPECT_TRUE(colours.count(c)) << c;
    }
}

}  // namespace

namespace {

// A slice's name and value longer than the room right of their column are cut at the pie's frame,
// ending in an ellipsis; they never run over the frame into the legend. The pictures are left
// under test-artifacts/ui/.
TEST(ChartPie, ALongLabelIsCutAtTheFrame) {
    const std::string longName = "Equipamentos industriais de grande porte e seus acessórios";
    for (bool three : {false, true}) {
        SCOPED_TRACE(three ? "3D" : "2D");
        ZT_TGraph g(0, 0, nullptr, 500, 350);
        g.nType = 4;
        g.l3D = three;
        g.lViewVal = true;
        g.nClrX = 255;   // the labels in pure red
        g.AddSerie({50, 30, 20}, "S", 16711680);
        g.SetYVals({longName, "Fev", "Mar"});   // the first slice's labels stand at its right
        QImage img = g.picture().convertToFormat(QImage::Format_RGB32);
        img.save(QString::fromStdString(
            (velq::test::artifactDir("ui") / (std::string("chart_pie_long_label_") + (three ? "3d" : "2d") + ".png"))
                .string()));
        const Box& f = g.aPieFrame;
        // The frame must be wide enough for the 40-pixel strip counted below to lie inside it.
        ASSERT_GT(f.right - f.left, 100);
        // The limits also accept the slightly paler pixels at the edges of letters: (255, 60, 60)
        // counts as label, (255, 128, 128) does not.
        auto red = [&](int x, int y) {
            const QColor c = img.pixelColor(x, y);
            return c.red() > 200 && c.green() < 90 && c.blue() < 90;
        };
        // Counts label pixels on both sides of the frame's right edge: outside runs from the edge
        // to the end of the picture, nearEdge covers the last 40 columns within it. Both are
        // needed, since a label left out altogether would also leave nothing outside.
        int outside = 0, nearEdge = 0;
        for (int y = static_cast<int>(f.top); y < static_cast<int>(f.bottom); ++y) {
            for (int x = static_cast<int>(f.right); x < img.width(); ++x) outside += red(x, y);
            for (int x = static_cast<int>(f.right) - 40; x < static_cast<int>(f.right); ++x) nearEdge += red(x, y);
        }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(nearEdge, 0);   // cut, not left out: the name runs up to the edge
    }
}

}  // namespace
