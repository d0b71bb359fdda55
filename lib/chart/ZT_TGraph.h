#pragma once
// The chart control: bars, lines, points or a pie over one or more series of numbers that share
// a list of category labels, with titles, a value scale ending on even steps, grids, a legend and
// value labels. One painter draws it on any QPaintDevice: the control itself, an offscreen
// picture, a printer page (into a box, with the printer's fonts and factors).
//
// Axis naming is the control's own: the "X" values are the numbers on the vertical axis at the
// left; the "Y" values (aYVals) are the category labels under the chart.
#include <QFont>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chart/chartmath.h"

class QMenu;
class QColor;
class QPainter;
class QPrinter;

// A colour of the settings (red + 256 green + 65536 blue) for the painter.
QColor ztGraphColor(long bgr);
// The value axis' picture for a scale reaching `top` in steps of `step`: the chart's picture with
// the integer digits the top needs (one more for the minus sign when the scale goes below zero) and
// the decimals the step needs.
std::string ztAxisPicture(const std::string& picture, double top, double step, bool negatives = false);

// One series: fields 1..8 of the series record.
struct ZtGraphSerie {
    std::string cName;               // 1 legend text
    long nColor = 0;                 // 2 colour (settings' value: red + 256 green + 65536 blue)
    std::optional<int> nType;        // 3 1 bar, 2 line, 3 point; none: the chart's nType
    std::optional<bool> l3D;         // 4 none: the chart's l3D
    std::optional<bool> lViewVal;    // 5 values written for this series (none: on)
    std::optional<bool> lCircles;    // 6 point circles (none: on)
    std::optional<bool> lLines;      // 7 connecting lines of a point series (none: on)
    std::string cSide;               // 8 side text, shown when lViewSRLegend
};
using GraphValues = std::vector<std::optional<double>>;   // a missing value is empty

// Hit box of a bar drawn by the last paint: columns x .. x + nWidth, rows nY - nHeight .. nY.
struct ZtBarCoor {
    double x = 0, nY = 0, nHeight = 0, nWidth = 0;
    int nSerie = 0, nPoint = 0;      // 1-based
    double nValue = 0;
};
// Hit point of a point marker drawn by the last paint (screen only).
struct ZtPointCoor {
    double nRow = 0, nCol = 0;
    int nSerie = 0, nPoint = 0;
    double nValue = 0;
};

// The value scale of the last paint.
struct ZtGraphScale {
    double nMax = 0, nMin = 0;       // data range (forced limits included)
    double nTop = 0, nBelow = 0;     // scale above zero; part under zero (negative: starts above zero)
    double nStep = 0;                // value step between labels
    double nScale = 1;               // pixels per unit
    double nUsed = 0;                // used height
    double nZero = 0;                // zero-line row
    double nDiv = 0.01;              // units per pixel
    bool lZeroBased = true;
    bool lLabels = false;            // value labels drawn
    std::vector<std::string> aLabels;   // the value labels drawn, bottom up
};
// The plot area of the last paint.
struct ZtGraphArea {
    double nTop = 0, nLeft = 0, nBottom = 0, nRight = 0;
    double nDepth = 1;               // 3D depth in pixels (1 in 2D)
    double nStep = 0;                // category step
    double nH = 1, nV = 1;           // horizontal and vertical factors (printer)
};
// A slice of the pie.
struct ZtPieSlice {
    double nDegrees = 0;
    double nValue = 0;
    long nColor = 0;
    std::string cName;
    int nIndex = 0;                  // category (by series) or series (by period), 1-based
};

class ZT_TGraph : public QWidget {
    Q_OBJECT
public:
    // top and left are pixels (else text cells: top × 14, left × 8); the title argument of the
    // original interface is not taken (it was ignored).
    ZT_TGraph(int nTop, int nLeft, QWidget* oWnd, int nWidth = 100, int nHeight = 100, bool lDesign = false,
              bool lPixel = true, bool l3D = false, bool lxGrid = true, bool lyGrid = true, bool lxVal = true,
              bool lyVal = true, bool lPopUp = false, bool lLegends = true, int nType = 1,
              std::optional<QFont> oFont = {});
    ~ZT_TGraph() override;
    ZT_TGraph(const ZT_TGraph&) = delete;
    ZT_TGraph& operator=(const ZT_TGraph&) = delete;

    static bool lRegistered;
    bool l3D = false;
    bool lxGrid = true, lyGrid = true;
    bool lDotted = true;
    bool lxVal = true, lyVal = true;
    int nBarD = 15;
    bool lTitle = true;
    bool lLegends = true;
    int nType = 1;                   // 1 bars, 2 lines, 3 points, 4 pie (5: each series by its own type)
    std::string cTitle;
    std::string cPicture = "999,999.99";
    std::vector<ZtGraphSerie> aSeries;
    std::vector<GraphValues> aData;
    std::vector<ZtGraphSerie> aSTemp;
    std::vector<GraphValues> aDTemp;
    std::vector<std::string> aYVals, aYTemp;
    std::array<QFont, 9> aFont;
    long nClrT = 0, nClrX = 0, nClrY = 0, nClrL = 0, nClrV = 0, nClrST = 0, nClrXT = 0, nClrYT = 0;
    int nPieX = 1;
    double nPieSt = 0;
    int nPoint = 1;                  // 1 "Pontos", 2 "Cruz", 3 "Figura"
    int nBarSep = 1;
    int nXRanges = 4;
    int nValues = 1;                 // pie by series (1) or by period (2)
    bool lViewVal = false;
    long nClr = -1;                  // colour of the cached pen
    int nPenWidth = 2;
    bool lBorders = false;
    bool lcTitle = true;
    long nClrGrid = 8421504;
    long nClrBack = 16777215;
    long nClrBLeg = 16777215;
    std::string cBitmap;
    std::string cSubTit, cTitX, cTitY;
    double nMaxVal = 0, nMinVal = 0;
    bool lLine = false;
    bool lPopUp = false;
    bool lSelView = true, lSelBack = true;
    bool lFull = false;
    int nLanguage = 3;               // 1 English, 2 Spanish, 3 Portuguese
    std::array<bool, 4> aSTitle{true, true, true, true};
    bool lDegrade = false;
    int nTRight = 2, nTLeft = 0, nTCent = 6;   // alignment codes (screen); the printer's are 1, 0, 2
    QPaintDevice* oPrn = nullptr;    // set while printing
    bool lBordLeg = true;
    std::vector<ZtBarCoor> aBarCoors;
    std::vector<ZtPointCoor> aPoints;
    bool lViewSRLegend = false;
    QFont oFont;                     // the base font
    long nClrText = 0;
    long nClrPane = 15724527;
    // Tool tip: a callback (series, category, value) or a fixed text.
    std::function<std::string(ZT_TGraph&, int, int, double)> bToolTip;
    std::string cToolTip;

    ZtGraphScale oScale;             // the scale of the last paint
    ZtGraphArea oArea;               // the plot area of the last paint
    velq::chart::Box aPieBox;              // the pie's ellipse of the last paint
    velq::chart::Box aPieFrame;            // the pie's frame of the last paint: its labels stay inside

    int AddSerie(const GraphValues& aDat, const std::string& cLegend, long nColor, std::optional<int> nType = {},
                 std::optional<bool> l3D = {}, std::optional<bool> lViewVal = {}, std::optional<bool> lCircles = {},
                 std::optional<bool> lLines = {}, const std::string& cSide = {});
    std::vector<std::string> SetYVals(const std::vector<std::string>& aVal);
    void SelSerie(int nSerie);
    void SelSerie(bool lRestore);
    void SelPeriod(int nPeriod);
    void ResizeSerie(std::optional<int> nCount = {});
    int nMax() const;
    // Up to nine fonts replace the given ones; no list rebuilds all nine from the base font.
    void SetFonts(const std::vector<std::optional<QFont>>& fonts = {});
    void SetFont(const QFont& font);

    // Draws the chart with that painter; edges not given are computed from the control's size.
    void Paint(QPainter& p, std::optional<double> nTop = {}, std::optional<double> nLeft = {},
               std::optional<double> nBottom = {}, std::optional<double> nRight = {});
    // Draws the chart into a box of a page (device pixels); the screen chart is unchanged after.
    void Print(QPainter& p, QPaintDevice* printer, double nTop, double nLeft, double nWidth, double nHeight);
    void Print(QPrinter& printer, QPainter& p, double nTop, double nLeft, double nWidth, double nHeight);
    // The control's picture at its size.
    QImage picture();

    void Copy2ClipBoard();
    // Writes the control's picture as a BMP file through a temporary file renamed into place;
    // true when this write succeeded (an older file of that name is kept on failure).
    bool Save2Bmp(const std::string& cFile = "ZT_TGraph.Bmp");
    // Exports the data and a line chart to a spreadsheet in the documents folder and opens it;
    // the file written, empty when nothing was written.
    std::string Save2XLS();
    // Writes the spreadsheet to that file; false with *error on failure.
    bool writeXlsx(const std::string& file, std::string* error = nullptr) const;

    // The right-click menu as built for the current state (the caller owns it).
    QMenu* BuildPopMenu(QWidget* parent = nullptr);
    void PopMenu(int nRow, int nCol);
    void MouseMove(int nRow, int nCol);
    // The tool tip of a point of the control, empty when none.
    std::string toolTipAt(int nRow, int nCol);

    // The slices of the pie as the current data gives them.
    std::vector<ZtPieSlice> PieSlices(bool* byPeriod = nullptr) const;
    // The pie palette (12 colours, settings' values).
    static const std::array<long, 12>& piePalette();

    // The menu texts of each language: item 1..21, language 1..3.
    static const std::string& menuText(int item, int language);

    // How the control asks for a background picture; tests answer it.
    static std::function<std::string(const std::string& title, const std::string& filter)>& fileDialogHook();

    // The drawing operations (device pixels of the current painter).
    void Circle(double nRow, double nCol, double nWidth, long nColor);
    void DrawLine(std::optional<double> nTop, std::optional<double> nLeft, std::optional<double> nBottom,
                  std::optional<double> nRight, long nColor = 0, bool lDotted = false);
    void DrawBar(double nX, double nY, double nHigh, double nWidth, double nDeep, long nColor, int nPoint = 0,
                 int nSerie = 0, std::optional<bool> l3DBar = {});
    void DrawBox(double nTop, double nLeft, double nBottom, double nRight, long nColor);
    void DrawPoly(const std::vector<QPointF>& aPoly, long nColor);
    void FillRect(double nTop, double nLeft, double nBottom, double nRight, long nColor);
    void CreatePen(long nColor);
    void DeletePen();
    void DrawPie(const velq::chart::Box& box, double nLegW, double nH, double nV);

    static double DetMaxVal(double nVal);
    static double DetMinVal(double nVal);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // The parts of Paint. The plan holds what one paint computes once (switches of the chart kind,
    // measured texts, plot area, bar widths, value scale) and passes it to the parts that draw.
    struct PaintPlan;
    PaintPlan planPaint(std::optional<double> nTop, std::optional<double> nLeft, std::optional<double> nBottom,
                        std::optional<double> nRight);
    void planScale(PaintPlan& plan) const;
    // Background and titles; except for the pie (which frames itself) also the plot frame, the
    // legend, the value axis with its grid and the categories with theirs.
    void paintFrame(PaintPlan& plan);
    void paintBackground(const PaintPlan& plan);
    void paintPlotFrame(const PaintPlan& plan);
    void paintTitles(const PaintPlan& plan);
    void paintValueAxis(PaintPlan& plan);
    void paintCategories(const PaintPlan& plan);
    void paintZeroLine(const PaintPlan& plan);
    // The chart kinds, and what is written over them.
    void paintBars(const PaintPlan& plan);
    void paintLines(const PaintPlan& plan);
    void paintPoints(const PaintPlan& plan);
    void paintBarTopLine(const PaintPlan& plan);
    void paintValues(const PaintPlan& plan);
    void paintSideTexts(const PaintPlan& plan);

    enum class Align { Left, Right, Centre };
    // With a room above 0 the text is cut to that width (ending in an ellipsis).
    void say(double row, double col, const std::string& text, int font, long colour, Align align = Align::Left,
             double room = 0);
    void sayVertical(double row, double col, const std::string& text, int font, long colour);
    void sayShadow(double row, double col, const std::string& text, int font, long colour, bool shadow,
                   Align align = Align::Left, bool vertical = false);
    // A box with sunken edges (grey top and left, light grey bottom and right), filled first when a
    // colour is given.
    void DrawSunkenBox(double top, double left, double bottom, double right, std::optional<long> fill);
    // Where a legend goes: with lBordLeg its box from (boxTop, right + 8 h) to boxRight, filled with
    // nClrBLeg; its rows 15 v apart from firstRow, each a small bar at column right + 10 h and the
    // name at right + nameAt, cut to `room`.
    struct LegendPlace {
        double boxTop = 0, firstRow = 0, right = 0, boxRight = 0, nameAt = 0, room = 0, h = 1, v = 1;
    };
    // The legend of the entries (name, colour); the bars 3D by bar3D (none: l3D).
    void DrawLegend(const std::vector<std::pair<std::string, long>>& entries, const LegendPlace& at,
                    std::optional<bool> bar3D);
    double textWidth(const std::string& text, int font) const;
    double textHeight(int font) const;
    std::string valueText(double v) const;   // cPicture, widened for a value it cannot hold
    std::string axisPicture_;                // the value axis' picture of the current paint
    std::string axisText(double v) const;
    bool hasBackground() const;              // cBitmap names a file that exists
    int serieType(const ZtGraphSerie& s) const;
    bool serie3D(const ZtGraphSerie& s) const;
    void padData();

    QPainter* p_ = nullptr;
};
