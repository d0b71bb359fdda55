/*
 * Draws a bar, line, point or pie chart with QPainter for the screen, for an image and for a
 * printer, all through Paint. Callers fill the series, of which two copies are kept: the shown
 * one, which SelSerie and SelPeriod narrow, and the full one they read from and restore. Paint
 * sets the painter that the drawing helpers depend on, has planPaint measure texts and fix plot
 * area, bar widths and value scale, then draws frame and axes before the data. Bars and points
 * leave their positions in hit lists, which the tool tips search until the next paint. The rest
 * exports the picture and builds the context menu.
 */
#include "chart/ZT_TGraph.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <QToolTip>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "chart/colours.h"
#include "platform/file_writer.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/qtext.h"
#include "platform/style.h"

namespace fs = std::filesystem;
using velq::chart::Box;
using velq::chart::ClrShadow;
using velq::chart::LightColor;
using velq::chart::kBlack;
using velq::chart::kGrey;
using velq::chart::kLightGrey;
using velq::chart::kSilver;
using velq::chart::qc;

bool ZT_TGraph::lRegistered = false;

QColor ztGraphColor(long bgr) {
    velq::Rgb c = velq::rgbFromBgr(bgr);
    return QColor(c.r, c.g, c.b);
}

namespace {

using velq::qs;

// A font of the Windows face at a character height in pixels.
QFont makeFont(const QString& face, double pixels, bool bold) {
    QFont f(qs(velq::fontFamilyFor(face.toStdString())));
    // Rounded and held at 1 or more, because Qt refuses a pixel size of zero or less and would
    // keep the font's former size.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setBold(bold);
    return f;
}

// A font set in points reports no pixel size, so its points are converted at 96 dots per inch: 12
// points give 12 * 96 / 72 = 16 pixels, with fractions cut off.
int baseHeight(const QFont& f) { return f.pixelSize() > 0 ? f.pixelSize() : std::max(1, static_cast<int>(f.pointSizeF() * 96 / 72)); }

// The nine fonts of the chart from a face and a character height h: 1 title (1.5 h, bold), 2 value
// labels, 3 category labels, 4 legend, 5 subtitle (bold), 6 value-axis title (bold, vertical),
// 7 category-axis title (bold), 8 values, 9 spare (1.1 h, bold).
std::array<QFont, 9> nineFonts(const QString& face, double h) {
    return {makeFont(face, std::round(1.5 * h), true), makeFont(face, h, false), makeFont(face, h, false),
            makeFont(face, h, false),                  makeFont(face, h, true),  makeFont(face, h, true),
            makeFont(face, h, true),                   makeFont(face, h, false), makeFont(face, std::round(1.1 * h), true)};
}

// Spreadsheet column names: 1 → A, 26 → Z, 27 → AA.
std::string columnName(int n) {
    // Letters are taken from the right in a base of 26 that has no zero digit, hence the n - 1
    // before each division. For 28, 27 % 26 = 1 gives B and 27 / 26 = 1 goes on to give A, so the
    // result is AB. Zero or a negative number gives an empty name.
    std::string s;
    while (n > 0) {
        int r = (n - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        n = (n - 1) / 26;
    }
    return s;
}

}  // namespace

// The column name of the n-th spreadsheet column (1-based); used by the export.
std::string ztGraphColumnName(int n) { return columnName(n); }

ZT_TGraph::ZT_TGraph(int nTop, int nLeft, QWidget* oWnd, int nWidth, int nHeight, bool lDesign, bool lPixel,
                     bool l3D_, bool lxGrid_, bool lyGrid_, bool lxVal_, bool lyVal_, bool lPopUp_, bool lLegends_,
                     int nType_, std::optional<QFont> font)
    : QWidget(oWnd), l3D(l3D_), lxGrid(lxGrid_), lyGrid(lyGrid_), lxVal(lxVal_), lyVal(lyVal_),
      lLegends(lLegends_), nType(nType_), lPopUp(lPopUp_) {
    // Without lPixel the position is in text cells of 14 by 8 pixels: row 2, column 3 becomes 28
    // and 24. Width and height are pixels in both cases and are not converted.
    if (!lPixel) {
        nTop *= 14;
        nLeft *= 8;
    }
    oFont = font ? *font : makeFont("ARIAL", 10, false);
    SetFonts();
    setGeometry(nLeft, nTop, nWidth, nHeight);
    // Without tracking, Qt reports mouse moves only while a button is held, and the tool tips
    // would not follow the pointer.
    setMouseTracking(true);
    if (lDesign) setFocusPolicy(Qt::TabFocus);
    lRegistered = true;
    if (oWnd) show();
}

ZT_TGraph::~ZT_TGraph() = default;

// ---- data -------------------------------------------------------------------------------------

int ZT_TGraph::AddSerie(const GraphValues& aDat, const std::string& cLegend, long nColor, std::optional<int> nType_,
                        std::optional<bool> l3D_, std::optional<bool> lViewVal_, std::optional<bool> lCircles,
                        std::optional<bool> lLines, const std::string& cSide) {
    // Both the value labels and the circles fall back to the chart's lViewVal as it is at this
    // moment. The result is stored in the series, so a later change of the chart's switch does not
    // alter what was stored here.
    ZtGraphSerie s{cLegend, nColor, nType_, l3D_, lViewVal_ ? lViewVal_ : std::optional<bool>(lViewVal),
                   lCircles ? lCircles : std::optional<bool>(lViewVal), lLines, cSide};
    aSeries.push_back(s);
    aData.push_back(aDat);
    aSTemp.push_back(s);
    aDTemp.push_back(aDat);
    // The series' number counts from 1, as SelSerie expects it. The four lists are extended
    // together because series and data are matched by index alone.
    return static_cast<int>(aSeries.size());
}

// Replaces the category labels in the shown and in the full copy, so that a later restore brings
// back these and not older ones. The labels shown until now are returned, which lets a caller put
// them back.
std::vector<std::string> ZT_TGraph::SetYVals(const std::vector<std::string>& aVal) {
    std::vector<std::string> old = aYVals;
    aYVals = aVal;
    aYTemp = aVal;
    return old;
}

// Shows one series alone, by its 1-based number; a number out of range changes nothing. It reads
// from the full copy, so one series can be chosen after another without restoring in between. The
// switches for values, circles and lines are left unset, which makes the painting fall back on its
// defaults, and the side text is dropped. The category labels stay as they are.
void ZT_TGraph::SelSerie(int nSerie) {
    if (nSerie < 1 || nSerie > static_cast<int>(aSTemp.size())) return;
    const ZtGraphSerie& s = aSTemp[nSerie - 1];
    aSeries = {ZtGraphSerie{s.cName, s.nColor, s.nType, s.l3D, {}, {}, {}, {}}};
    aData = {aDTemp[nSerie - 1]};
}

// Undoes SelSerie and SelPeriod by copying the full series, data and labels back over the shown
// ones. With false it does nothing.
void ZT_TGraph::SelSerie(bool lRestore) {
    if (!lRestore) return;
    aSeries = aSTemp;
    aData = aDTemp;
    aYVals = aYTemp;
}

// Turns one category into a chart of its own: each series keeps just its value at the 1-based
// nPeriod, so {5, 7, 9} with period 2 becomes {7}. planPaint then sees one value per series and
// lays the bars out side by side. Without category labels, or below 1, nothing changes.
void ZT_TGraph::SelPeriod(int nPeriod) {
    if (aYTemp.empty() || nPeriod < 1) return;
    aSeries.clear();
    aData.clear();
    for (size_t i = 0; i < aSTemp.size(); ++i) {
        const ZtGraphSerie& s = aSTemp[i];
        aSeries.push_back(ZtGraphSerie{s.cName, s.nColor, s.nType, s.l3D, {}, {}, {}, {}});
        const GraphValues& d = aDTemp[i];
        // A series too short for the period gets an empty value instead of being left out, so that
        // series and data keep the same indexes.
        aData.push_back({nPeriod <= static_cast<int>(d.size()) ? d[nPeriod - 1] : std::nullopt});
    }
    aYVals = {nPeriod <= static_cast<int>(aYTemp.size()) ? aYTemp[nPeriod - 1] : std::string()};
}

// Only shortens, never adds. Without a count the last shown series is dropped, and a negative
// count is taken as 0. The full copies are cut as well, so a restore does not bring the removed
// series back.
void ZT_TGraph::ResizeSerie(std::optional<int> nCount) {
    size_t n = nCount ? static_cast<size_t>(std::max(0, *nCount)) : (aSeries.empty() ? 0 : aSeries.size() - 1);
    if (aSeries.size() > n) aSeries.resize(n);
    if (aData.size() > n) aData.resize(n);
    if (aSTemp.size() > n) aSTemp.resize(n);
    if (aDTemp.size() > n) aDTemp.resize(n);
}

int ZT_TGraph::nMax() const {
    size_t n = 0;
    for (const auto& d : aData) n = std::max(n, d.size());
    return static_cast<int>(n);
}

// An empty list derives all nine fonts from oFont. Otherwise only the entries that hold a font
// replace theirs, by position, and entries beyond the ninth are ignored.
void ZT_TGraph::SetFonts(const std::vector<std::optional<QFont>>& fonts) {
    if (fonts.empty()) {
        aFont = nineFonts(oFont.family(), baseHeight(oFont));
        return;
    }
    for (size_t i = 0; i < fonts.size() && i < aFont.size(); ++i)
        if (fonts[i]) aFont[i] = *fonts[i];
}

// Since all nine are derived again from the new font, any font set singly before is lost; set
// single ones after this call.
void ZT_TGraph::SetFont(const QFont& font) {
    oFont = font;
    SetFonts();
}

// Fills each shown series with empty values up to the longest one: {5, 7} beside a series of four
// becomes {5, 7, none, none}. The painting indexes values and labels by category without checking
// lengths, so this has to run before it. An empty label list stays empty, which means that no
// labels are drawn.
void ZT_TGraph::padData() {
    int n = nMax();
    for (auto& d : aData)
        if (static_cast<int>(d.size()) < n) d.resize(n);
    if (!aYVals.empty() && static_cast<int>(aYVals.size()) < n) aYVals.resize(n);
}

// The error code form of exists reports a path it cannot query as absent instead of throwing in
// the middle of a paint.
bool ZT_TGraph::hasBackground() const {
    std::error_code ec;
    return !cBitmap.empty() && fs::exists(fs::path(cBitmap), ec);
}

int ZT_TGraph::serieType(const ZtGraphSerie& s) const { return s.nType ? *s.nType : nType; }
bool ZT_TGraph::serie3D(const ZtGraphSerie& s) const { return s.l3D ? *s.l3D : l3D; }

// ---- scale ------------------------------------------------------------------------------------

namespace {
// The leading power of ten of |v| (k ≤ 9), and its quotient and fraction.
void leading(double v, int& k, double& q, double& f) {
    // Splits |v| so that v = (q + f) * 10^k, trying k downwards from 9 until the whole part is at
    // least 1: 1234 gives k = 3, q = 1, f = 0.234. From 10^10 up k stays at 9 and q has more than
    // one digit, as 2.5e10 gives q = 25. The sign is lost, and zero has no leading digit, so the
    // callers deal with it first.
    v = std::fabs(v);
    k = 9;
    while (k > -12 && std::floor(v / std::pow(10.0, k)) <= 0) --k;
    double x = v / std::pow(10.0, k);
    q = std::floor(x);
    f = x - q;
    // guard against 0.30000000000000004-style remainders
    f = std::round(f * 1e9) / 1e9;
}
}  // namespace

// Rounds up to the next quarter of the leading power of ten, for a scale end that holds the value:
// 1234 becomes 1250, 1300 becomes 1500, and 80 stays 80. The result is never negative, so a caller
// with a value below zero has to keep the sign itself.
double ZT_TGraph::DetMaxVal(double nVal) {
    if (nVal == 0) return 0;
    int k;
    double q, f;
    leading(nVal, k, q, f);
    double g = f <= 0 ? 0 : f <= 0.25 ? 0.25 : f <= 0.5 ? 0.5 : f <= 0.75 ? 0.75 : 1;
    return (q + g) * std::pow(10.0, k);
}

// Rounds down to a tenth of the leading power of ten, so 1234 becomes 1200. The tiny amount added
// before floor keeps a tenth that binary arithmetic left just short, such as 2.9999999999, from
// dropping to the one below. Used for a scale that starts above zero.
double ZT_TGraph::DetMinVal(double nVal) {
    if (nVal == 0) return 0;
    int k;
    double q, f;
    leading(nVal, k, q, f);
    double g = std::floor(f * 10 + 1e-9) / 10;
    return (q + g) * std::pow(10.0, k);
}

// ---- text -------------------------------------------------------------------------------------

double ZT_TGraph::textWidth(const std::string& text, int font) const {
    // Font numbers count from 1, the array from 0. The text is measured for the device being
    // painted on, so widths come out in printer pixels during Print; measured for the screen, they
    // would be far too small on a page.
    if (text.empty()) return 0;
    QFontMetricsF fm(aFont[font - 1], p_ ? p_->device() : nullptr);
    return fm.horizontalAdvance(qs(text));
}

double ZT_TGraph::textHeight(int font) const {
    QFontMetricsF fm(aFont[font - 1], p_ ? p_->device() : nullptr);
    return fm.height();
}

namespace {

// A picture's function part ("@E ", or nothing), the count of its integer digits and of its decimals.
struct PictureParts {
    std::string function;
    int integers = 0, decimals = 0;
};
PictureParts partsOf(const std::string& picture) {
    PictureParts p;
    // For "@E 9,999.99" the function part is "@E " and the mask counts 4 integer and 2 decimal
    // digits; commas are not counted. A picture that is only a function gets a space added, so
    // that pictureOf can put a mask right after it.
    std::string mask = picture;
    if (!mask.empty() && mask[0] == '@') {
        const auto sp = mask.find(' ');
        p.function = sp == std::string::npos ? mask + " " : mask.substr(0, sp + 1);
        mask = sp == std::string::npos ? std::string() : mask.substr(sp + 1);
    }
    const auto dot = mask.find('.');
    for (size_t k = 0; k < mask.size(); ++k)
        if (mask[k] == '9' || mask[k] == '#') (dot != std::string::npos && k > dot ? p.decimals : p.integers)++;
    return p;
}

// A picture of that many integer digits in groups of three and that many decimals.
std::string pictureOf(const PictureParts& p, int integers, int decimals) {
    // Built from the right, with a comma before each further group of three: 5 integers and 2
    // decimals give "99,999.99".
    std::string mask;
    for (int k = 0; k < integers; ++k) {
        if (k > 0 && k % 3 == 0) mask.insert(mask.begin(), ',');
        mask.insert(mask.begin(), '9');
    }
    if (decimals > 0) mask += "." + std::string(static_cast<size_t>(decimals), '9');
    return p.function + mask;
}

// Digits before the decimal point, at least 1: 1234.5 gives 4 and 0.7 gives 1. The limit of 18
// also ends the loop for an infinite value, which dividing by ten never makes smaller.
int integerDigits(double v) {
    v = std::floor(std::fabs(v));
    int n = 1;
    while (v >= 10 && n < 18) v /= 10, ++n;
    return n;
}

}  // namespace

std::string ZT_TGraph::valueText(double v) const {
    // Asterisks in the result mean that the number did not fit the picture. It is then written
    // again with as many integer digits as it has: 12345 under "9,999.99" uses "99,999.99".
    const std::string t = velq::TRANSFORM(velq::Value(v), cPicture);
    if (t.find('*') == std::string::npos) return t;
    const PictureParts p = partsOf(cPicture);
    const std::string wide = velq::TRANSFORM(velq::Value(v), pictureOf(p, integerDigits(v), p.decimals));
    // If the text were all blanks, find_first_not_of would return npos; limiting it to the length
    // makes substr return an empty text instead of throwing.
    return wide.substr(std::min(wide.find_first_not_of(' '), wide.size()));
}

std::string ZT_TGraph::axisText(double v) const {
    return velq::TRANSFORM(velq::Value(v), axisPicture_.empty() ? cPicture : axisPicture_);
}

// The value axis' picture for a scale reaching `top` in steps of `step`: the chart's picture with
// as many integer digits as the top needs (and one for the minus sign of negative labels) and as
// many decimals as the step needs (up to 8).
std::string ztAxisPicture(const std::string& picture, double top, double step, bool negatives) {
    // Decimals are added until the step is a whole number at that precision, because otherwise
    // neighbouring labels could read the same. For picture "999", top 1250 and step 12.5, one
    // decimal makes 125 and the top needs four digits, giving "9,999.9". The comparison allows a
    // small relative error, since steps such as 0.1 have no exact binary form. A step like 1/3
    // ends at 8 decimals.
    const PictureParts p = partsOf(picture);
    int decimals = p.decimals;
    if (step > 0 && std::isfinite(step))
        while (decimals < 8) {
            const double scaled = step * std::pow(10.0, decimals);
            if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, scaled)) break;
            ++decimals;
        }
    return pictureOf(p, std::max(p.integers, integerDigits(top) + (negatives ? 1 : 0)), decimals);
}

namespace {
// A number as the control writes it at bars and points: its digits, no trailing zeros.
std::string numberText(double v) {
    char buf[64];
    // Two fixed decimals, then trailing zeros and a bare point are removed: 1250.50 becomes 1250.5
    // and 3.00 becomes 3. A small negative such as -0.001 would end as "-0", so that is written as
    // 0. to_chars writes a point whatever the locale.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}
}  // namespace

void ZT_TGraph::say(double row, double col, const std::string& text, int font, long colour, Align align,
                    double room) {
    // row is the top of the text, while Qt draws from the baseline, hence the ascent added at the
    // end. col is the left edge, the middle or the right edge according to align: a text 30 wide
    // set to the right of column 100 starts at 70. A room above 0 cuts a longer text with an
    // ellipsis; 0 sets no limit.
    if (text.empty()) return;
    p_->setFont(aFont[font - 1]);
    p_->setPen(qc(colour));
    QFontMetricsF fm(aFont[font - 1], p_->device());
    QString shown = qs(text);
    if (room > 0 && fm.horizontalAdvance(shown) > room) shown = fm.elidedText(shown, Qt::ElideRight, room);
    if (shown.isEmpty()) return;
    double w = fm.horizontalAdvance(shown);
    double x = align == Align::Right ? col - w : align == Align::Centre ? col - w / 2 : col;
    p_->drawText(QPointF(x, row + fm.ascent()), shown);
}

// Text written upwards from (row, col): its glyphs occupy columns col .. col + height.
void ZT_TGraph::sayVertical(double row, double col, const std::string& text, int font, long colour) {
    if (text.empty()) return;
    // The origin moves to the text's start before the rotation, because rotate turns about the
    // origin. save and restore keep both from moving whatever is drawn next.
    p_->save();
    p_->setFont(aFont[font - 1]);
    p_->setPen(qc(colour));
    QFontMetricsF fm(aFont[font - 1], p_->device());
    p_->translate(col, row);
    p_->rotate(-89.8);
    p_->drawText(QPointF(0, fm.ascent()), qs(text));
    p_->restore();
}

void ZT_TGraph::sayShadow(double row, double col, const std::string& text, int font, long colour, bool shadow,
                          Align align, bool vertical) {
    // The shadow goes first so that the text itself covers it, shifted by 1.5 pixels down and to
    // the right.
    if (shadow) {
        if (vertical)
            sayVertical(row + 1.5, col + 1.5, text, font, kSilver);
        else
            say(row + 1.5, col + 1.5, text, font, kSilver, align);
    }
    if (vertical)
        sayVertical(row, col, text, font, colour);
    else
        say(row, col, text, font, colour, align);
}

// ---- drawing operations -----------------------------------------------------------------------

void ZT_TGraph::CreatePen(long nColor) {
    // nClr remembers the colour of the last pen; paintPoints relies on it for its concentric
    // circles. The flat cap ends a line at its end point instead of half a pen width beyond it.
    nClr = nColor;
    QPen pen(qc(nColor));
    pen.setWidthF(nPenWidth);
    pen.setCapStyle(Qt::FlatCap);
    p_->setPen(pen);
}

void ZT_TGraph::DeletePen() {
    nClr = -1;
    p_->setPen(Qt::NoPen);
}

void ZT_TGraph::Circle(double nRow, double nCol, double nWidth, long nColor) {
    CreatePen(nColor);
    p_->setBrush(Qt::NoBrush);
    // nRow and nCol are the top left corner of the circle's box, not its centre, so callers
    // subtract about half the width. The one taken off the width is for the pen, which covers a
    // pixel more than the rectangle it follows.
    p_->drawEllipse(QRectF(nCol, nRow, nWidth - 1, nWidth - 1));
}

void ZT_TGraph::DrawLine(std::optional<double> nTop, std::optional<double> nLeft, std::optional<double> nBottom,
                         std::optional<double> nRight, long nColor, bool dotted) {
    // Coordinates come as top, left, bottom, right, rows before columns, and a missing one means
    // that no line is drawn.
    if (!nTop || !nLeft || !nBottom || !nRight) return;
    CreatePen(nColor);
    if (dotted) {
        QPen pen = p_->pen();
        // Qt counts dashes in pen widths, so dividing by the width keeps the pattern at 2 pixels
        // drawn and 1 left out for a thicker pen too.
        pen.setDashPattern({2.0 / std::max(1, nPenWidth), 1.0 / std::max(1, nPenWidth)});
        p_->setPen(pen);
    }
    p_->drawLine(QPointF(*nLeft, *nTop), QPointF(*nRight, *nBottom));
    // Puts the solid pen back, so that nothing drawn later with the current pen comes out dotted.
    if (dotted) CreatePen(nColor);
}

void ZT_TGraph::DrawBox(double nTop, double nLeft, double nBottom, double nRight, long nColor) {
    CreatePen(nColor);
    p_->setBrush(Qt::NoBrush);
    p_->drawRect(QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom)).normalized());
}

void ZT_TGraph::FillRect(double nTop, double nLeft, double nBottom, double nRight, long nColor) {
    // A bar for a negative value arrives with its bottom above its top; normalized swaps the edges
    // so that the rectangle has a positive height.
    QRectF r = QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom)).normalized();
    if (!lDegrade) {
        p_->fillRect(r, qc(nColor));
        return;
    }
    // The gradient runs across the width only: the colour at both edges and a lighter one in the
    // middle, which makes the bar look rounded.
    QLinearGradient g(r.left(), 0, r.right(), 0);
    g.setColorAt(0, qc(nColor));
    g.setColorAt(0.5, qc(LightColor(175, nColor)));
    g.setColorAt(1, qc(nColor));
    p_->fillRect(r, g);
}

void ZT_TGraph::DrawPoly(const std::vector<QPointF>& aPoly, long nColor) {
    // Side faces and ribbons do not go with the gradient look, so nothing is drawn in that mode.
    // After a drawn polygon the painter has neither pen nor brush; a line that follows must set
    // its own pen, as DrawLine does.
    if (lDegrade || aPoly.empty()) return;
    p_->setPen(Qt::NoPen);
    p_->setBrush(qc(nColor));
    p_->drawPolygon(aPoly.data(), static_cast<int>(aPoly.size()));
    p_->setBrush(Qt::NoBrush);
}

void ZT_TGraph::DrawBar(double nX, double nY, double nHigh, double nWidth, double nDeep, long nColor, int, int,
                        std::optional<bool> l3DBar) {
    // nX is the left edge and nY the base row. nHigh includes the depth, which is taken off again
    // here: base 300, a value 100 pixels tall and depth 10 come in as 110, and the face runs from
    // 300 - 110 + 10 = 200 to 300. Callers therefore add the depth to the height. l3DBar overrides
    // the chart's switch for this bar.
    bool three = l3DBar ? *l3DBar : l3D;
    double faceTop = nY - nHigh + nDeep;
    FillRect(faceTop, nX, nY, nX + nWidth, nColor);
    if (three && !lDegrade) {
        // For a negative value faceTop lies below the base row, so the upper edge of the body is
        // the base itself; the side and top faces start from there.
        double top = std::min(faceTop, nY);
        // right side, darkened twice, and top, darkened once, offset by the depth
        DrawPoly({{nX + nWidth, top}, {nX + nWidth + nDeep, top - nDeep}, {nX + nWidth + nDeep, std::max(faceTop, nY) - nDeep},
                  {nX + nWidth, std::max(faceTop, nY)}},
                 ClrShadow(ClrShadow(nColor, 15), 15));
        DrawPoly({{nX, top}, {nX + nDeep, top - nDeep}, {nX + nWidth + nDeep, top - nDeep}, {nX + nWidth, top}},
                 ClrShadow(nColor, 15));
    }
    if (lBorders && !lDegrade) DrawBox(faceTop, nX, nY, nX + nWidth, kBlack);
}

void ZT_TGraph::DrawSunkenBox(double top, double left, double bottom, double right, std::optional<long> fill) {
    // The fill comes first, as it would otherwise cover the edges. Darker lines at the top and
    // left and lighter ones at the bottom and right make the box look pressed in.
    if (fill) p_->fillRect(QRectF(QPointF(left, top), QPointF(right, bottom)), qc(*fill));
    DrawLine(top, left, top, right, kGrey);
    DrawLine(top, left, bottom, left, kGrey);
    DrawLine(bottom, left, bottom, right, kLightGrey);
    DrawLine(top, right, bottom, right, kLightGrey);
}

void ZT_TGraph::DrawLegend(const std::vector<std::pair<std::string, long>>& entries, const LegendPlace& at,
                           std::optional<bool> bar3D) {
    // Each entry takes a row of 15 units and the box is as tall as its rows plus 1: three entries
    // at a factor of 1 give 46 pixels. The box goes under the entries and so has to be drawn
    // before them.
    if (lBordLeg)
        DrawSunkenBox(at.boxTop, at.right + 8 * at.h, at.boxTop + static_cast<int>(entries.size()) * 15 * at.v + 1,
                      at.boxRight, nClrBLeg);
    double y = at.firstRow;
    for (const auto& [name, colour] : entries) {
        // The colour sample is a small bar with depth 1, so it takes on the chart's 3D, gradient
        // and border looks.
        DrawBar(at.right + 10 * at.h, y + 9 * at.v, 7 * at.v, 8 * at.h, 1, colour, 0, 0, bar3D);
        say(y, at.right + at.nameAt, name, 4, nClrL, Align::Left, at.room);
        y += 15 * at.v;
    }
}

// ---- painting ---------------------------------------------------------------------------------

void ZT_TGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint(p);
}

QImage ZT_TGraph::picture() {
    // Painting takes the screen path here, since oPrn is set only during Print. The painter is
    // ended before the image is returned, so that it no longer holds the image.
    QImage img(width(), height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    Paint(p);
    p.end();
    return img;
}

// What one paint computes once and its parts share: the switches of this chart kind, the measured
// texts, the plot area, the bar widths and the value scale.
struct ZT_TGraph::PaintPlan {
    bool printing = false;
    int n = 0;                       // series
    int nMx = 0;                     // values of the longest series
    double nTitH = 0, nSubH = 0, nXTitH = 0, nYTitH = 0, nYLabH = 0;   // text heights, 0 for no text
    bool l3d = false;                // 3D (never for points)
    bool lxv = false, lyv = false;   // value labels, category labels (never for the pie)
    bool lBars = false;              // the chart or one of its series draws bars
    double nLegW = 80, nSideW = 0, nValW = 0;   // widths of legend, side texts, value labels
    ZtGraphArea area;                // plot area, depth, category step, device factors
    double nPlotH = 0;               // plot height
    double nPieLeft = 0;             // left edge of the pie's titles and box
    bool one = false;                // one value per series
    double w = 0, w0 = 0;            // bar width; width of a category's bar group (several values)
    ZtGraphScale scale;
    bool zb = true;                  // the scale counts from zero (zero-based or bars present)
    int ranges = 1;                  // value steps, at least 1

    // The row of a value and the column of category j (0-based).
    double rowOf(double val) const { return scale.nZero - (val / scale.nDiv + area.nDepth); }
    // The plot is divided into one step more than there are categories, so the first stands one
    // step in from the left and the last one step before the right: with nLeft 50 and nStep 40,
    // category 0 is at column 90.
    double colOf(int j) const { return area.nLeft + (j + 1) * area.nStep; }
};

ZT_TGraph::PaintPlan ZT_TGraph::planPaint(std::optional<double> oTop, std::optional<double> oLeft,
                                          std::optional<double> oBottom, std::optional<double> oRight) {
    // Each stage needs the one before it: the series' texts and the data's range give the widths
    // of legend and value labels, these give the margins and the plot area, and the area gives bar
    // widths and scale. Texts are measured on the current painter, so this runs only within Paint.
    PaintPlan pl;
    const bool printing = pl.printing = oPrn != nullptr;
    const int n = pl.n = static_cast<int>(aSeries.size());

    // text heights; the switches of this kind
    pl.nTitH = cTitle.empty() ? 0 : textHeight(1);
    pl.nSubH = cSubTit.empty() ? 0 : textHeight(5);
    pl.nXTitH = cTitX.empty() ? 0 : textHeight(6);
    pl.nYTitH = cTitY.empty() ? 0 : textHeight(7);
    pl.nYLabH = aYVals.empty() ? 0 : textHeight(4);
    pl.l3d = nType == 3 ? false : l3D;
    pl.lxv = nType == 4 ? false : lxVal;
    pl.lyv = nType == 4 ? false : lyVal;
    pl.lBars = nType == 1;
    for (const auto& s : aSeries)
        if (s.nType && *s.nType == 1) pl.lBars = true;

    // widths; data padded to the longest series
    double nLegW = 80, nSideW = 0;
    for (const auto& s : aSeries) nLegW = std::max(nLegW, 5 + textWidth(s.cName, 4));
    if (printing) {
        // on a page the names are measured in the printer's pixels already: the legend keeps its
        // offsets (scaled) inside the box instead of running past it
        double hp = oPrn->logicalDpiX() / 88.0;
        nLegW = 80 * hp;
        for (const auto& s : aSeries) nLegW = std::max(nLegW, 20 * hp + 5 + textWidth(s.cName, 4));
    }
    // the legend never takes more than a third of the chart: longer names are cut to it
    const double chartW = printing ? oRight.value_or(width()) - oLeft.value_or(0) : width();
    // On a chart 600 wide a name that asks for 255 is held to 200. Below a width of 240 the limit
    // stays at 80 instead of shrinking further.
    nLegW = std::min(nLegW, std::max(80.0, chartW / 3));
    if (lViewSRLegend) {
        double w = 0;
        for (const auto& s : aSeries) w = std::max(w, textWidth(s.cSide, 4));
        nSideW = 5 + std::min(w, std::max(40.0, chartW / 6));
    }
    pl.nLegW = nLegW;
    pl.nSideW = nSideW;
    {
        // the axis' picture from the data's range, so that its labels neither overflow nor all
        // read the same
        double top = std::fabs(nMaxVal), bottom = std::fabs(nMinVal);
        bool negatives = nMinVal < 0;
        for (const auto& dat : aData)
            for (const auto& x : dat)
                if (x) {
                    (*x >= 0 ? top : bottom) = std::max(*x >= 0 ? top : bottom, std::fabs(*x));
                    negatives = negatives || *x < 0;
                }
        // Uses the same rounding as planScale, so that the picture fits the labels that will be
        // drawn. Data up to 1234 gives a top of 1250; with 5 ranges the step is 250 and no
        // decimals are added. Zero ranges count as one, to avoid dividing by zero.
        const double m = std::max(DetMaxVal(top), DetMaxVal(bottom));
        axisPicture_ = ztAxisPicture(cPicture, m, m / (nXRanges == 0 ? 1 : nXRanges), negatives);
    }
    // Room for the value labels is taken from the picture's own text, with a minimum of 30, so it
    // is known before any label is written.
    const double nValW = pl.nValW = std::max(textWidth(axisPicture_, 2), 30.0);
    padData();
    const int nMx = pl.nMx = nMax();

    // the plot area; on a printer the given box narrowed by the screen's margins
    double h = 1, v = 1;
    if (printing) {
        h = oPrn->logicalDpiX() / 88.0;
        v = oPrn->logicalDpiY() / 90.0;
    }
    double tMarg = lTitle ? pl.nSubH + pl.nTitH + 20 : 15;
    double lMarg = lTitle ? pl.nXTitH + 15 : 15;
    double bMarg = lTitle ? pl.nYTitH + 15 : 15;
    double rMarg = lLegends ? nLegW + 5 : 15;
    double nTop, nLeft, nBottom, nRight;
    if (printing) {
        // the screen's margins, their fixed pixels scaled like every other offset on the page, so
        // that titles, axis texts and legend stay inside the box
        tMarg = lTitle ? pl.nSubH + pl.nTitH + 20 * v : 15 * v;
        lMarg = lTitle ? pl.nXTitH + 15 * h : 15 * h;
        bMarg = lTitle ? pl.nYTitH + 15 * v : 15 * v;
        rMarg = lLegends ? nLegW + 5 * h : 15 * h;
        // On a page the given edges are the outer box, from which the margins are taken off. On
        // screen a given edge is used as the plot's edge itself, and margins apply only to the
        // edges left out.
        nTop = oTop.value_or(0) + 1 + tMarg;
        nLeft = oLeft.value_or(0) + 1 + lMarg + nBarD * h;
        nBottom = oBottom.value_or(height()) - (2 + bMarg);
        nRight = oRight.value_or(width()) - (2 + rMarg);
    } else {
        nTop = oTop ? *oTop : 1 + tMarg;
        nLeft = oLeft ? *oLeft : 1 + lMarg + nBarD;
        nBottom = oBottom ? *oBottom : height() - 2 - bMarg;
        nRight = oRight ? *oRight : width() - 2 - rMarg;
    }
    // Full mode overrides the edges worked out above and leaves only a few pixels around the plot.
    // The labels' room taken below still applies.
    if (lFull) {
        nTop = 5;
        nLeft = 2;
        nBottom = height() - 5;
        nRight = width() - 2;
    }
    // Value labels at the left and category labels at the bottom take their room out of the plot,
    // not out of the margins.
    if (pl.lxv) nLeft += nValW;
    if (pl.lyv) nBottom -= pl.nYLabH;
    pl.nPieLeft = nLeft - 15 - (pl.lxv ? nValW : 0);

    // depth, plot height, category step
    double d = pl.l3d ? nBarD * v : 1;
    pl.nPlotH = nBottom - nTop - d;
    double nStep = (nRight - nSideW - nLeft) / (nMx + 1);
    pl.area = {nTop, nLeft, nBottom, nRight, d, nStep, h, v};

    // bar widths
    pl.one = nMx == 1;
    if (n > 0) {
        // With one value per series, the n bars share the whole plot, which is two steps wide:
        // step 200, 3 series and a separation of 5 give 400 / 4 - 5 = 95 each. Otherwise the bars
        // of a category share one step less the separation, with 1 pixel between them: step 40,
        // separation 4 and 3 series give 36 / 3 - 1 = 11. Without series the widths stay 0 and
        // nothing is divided by n.
        if (pl.one) {
            pl.w = 2 * nStep / (n + 1) - nBarSep;
        } else {
            pl.w0 = nStep - nBarSep;
            pl.w = pl.w0 / n - 1;
        }
    }
    planScale(pl);
    return pl;
}

void ZT_TGraph::planScale(PaintPlan& pl) const {
    const ZtGraphArea& a = pl.area;
    ZtGraphScale sc;
    // Both limits start at 0 or at the value set for the chart, and the data can only widen them.
    // The minimum is above zero only if nMinVal is positive and no value lies at or below zero.
    sc.nMax = nMaxVal != 0 ? nMaxVal : 0;
    sc.nMin = nMinVal != 0 ? nMinVal : 0;
    for (const auto& dat : aData)
        for (const auto& x : dat)
            if (x) {
                sc.nMax = std::max(sc.nMax, *x);
                sc.nMin = std::min(sc.nMin, *x);
            }
    sc.lLabels = pl.lxv && !(sc.nMax == 0 && sc.nMin == 0);
    sc.lZeroBased = sc.nMin <= 0;
    const bool zb = pl.zb = sc.lZeroBased || pl.lBars;
    // Both ends are rounded outwards and nBelow is the distance below zero. For a scale that
    // starts above zero nBelow is negative: from 120 to 480 the ends are 120 and 500, so nBelow is
    // -120 and the range 380. Bars always grow from zero, so one bar series is enough to bring the
    // zero line back.
    sc.nTop = sc.nMax > 0 ? DetMaxVal(sc.nMax) : 0;
    if (zb)
        sc.nBelow = sc.nMin < 0 ? DetMaxVal(std::fabs(sc.nMin)) : 0;
    else
        sc.nBelow = -DetMinVal(sc.nMin);
    double range = sc.nTop + sc.nBelow;
    double m = std::max(sc.nTop, sc.nBelow);
    sc.nScale = range > 0 ? pl.nPlotH / range : 1;
    sc.nUsed = m * sc.nScale;
    // The row of zero, worked out from the bottom and from the top, which normally agree. With
    // nTop 9, nBottom 310 and depth 1 the plot is 300 high; a scale from -50 to 100 has 2 pixels
    // per unit, and 310 - 100 = 210 equals 9 + 200 + 1. For a scale that starts above zero this
    // row lies below the plot, and values are still measured from it.
    sc.nZero = std::max(a.nBottom + (-sc.nBelow * sc.nScale), sc.nTop > 0 ? a.nTop + sc.nTop * sc.nScale + a.nDepth : 0.0);
    pl.ranges = nXRanges == 0 ? 1 : nXRanges;
    sc.nStep = zb ? m / pl.ranges : (sc.nTop + sc.nBelow) / pl.ranges;
    // Value per pixel, the inverse of nScale: 2 pixels per unit give 0.5. rowOf and the bars
    // divide by it, so it must not be 0 when there is no data or no range.
    sc.nDiv = (sc.nUsed == 0 || m == 0) ? 0.01 : m / sc.nUsed;
    pl.scale = sc;
}

void ZT_TGraph::Paint(QPainter& painter, std::optional<double> oTop, std::optional<double> oLeft,
                      std::optional<double> oBottom, std::optional<double> oRight) {
    p_ = &painter;
    p_->save();
    p_->setRenderHint(QPainter::Antialiasing, false);
    p_->setRenderHint(QPainter::TextAntialiasing, true);
    // The chart is drawn with a pen of width 1 whatever nPenWidth says; the caller's width comes
    // back at the end.
    const int savedPenWidth = nPenWidth;
    nPenWidth = 1;
    // a value that is no number (or infinite) is drawn as no value at all
    for (auto& dat : aData)
        for (auto& x : dat)
            if (x && !std::isfinite(*x)) x.reset();

    // Comes after the loop that empties values that are not finite, since a single infinite one
    // would leave no usable scale. That loop changes the shown data only; the full copy keeps the
    // values.
    PaintPlan pl = planPaint(oTop, oLeft, oBottom, oRight);
    oArea = pl.area;
    paintFrame(pl);
    // Positions of the former paint have to go before the new ones are added, or tool tips would
    // answer for bars that are no longer there.
    aBarCoors.clear();
    aPoints.clear();
    if (nType == 4) {
        const ZtGraphArea& a = pl.area;
        DrawPie(Box{a.nTop + 15, pl.nPieLeft, a.nBottom, lLegends ? a.nRight + pl.nLegW - 15 : a.nRight}, pl.nLegW, a.nH,
                a.nV);
    } else {
        // Kept only after paintFrame, which adds the drawn axis labels to the scale. Of the calls
        // that follow, paintBars must precede paintBarTopLine, which reads the bar positions, and
        // the zero line comes last so that no bar covers it.
        oScale = pl.scale;
        paintBars(pl);
        paintLines(pl);
        paintPoints(pl);
        paintBarTopLine(pl);
        paintValues(pl);
        paintSideTexts(pl);
        paintZeroLine(pl);
    }
    nPenWidth = savedPenWidth;
    p_->restore();
    p_ = nullptr;
}

// ---- painting: frame, titles, legend and axes -------------------------------------------------

void ZT_TGraph::paintFrame(PaintPlan& pl) {
    // The order is from back to front: background, plot frame, titles, legend, then the grid and
    // labels of both axes. The data comes after all of it.
    paintBackground(pl);
    if (nType != 4) paintPlotFrame(pl);
    if (lTitle) paintTitles(pl);
    if (nType == 4) return;   // the pie draws its own frame and legend
    if (lLegends) {
        const ZtGraphArea& a = pl.area;
        std::vector<std::pair<std::string, long>> entries;
        for (const auto& s : aSeries) entries.push_back({s.cName, s.nColor});
        DrawLegend(entries,
                   {a.nTop - 1, a.nTop + 2, a.nRight, pl.printing ? a.nRight + pl.nLegW : a.nRight + pl.nLegW * a.nH,
                    20 * a.nH, pl.nLegW - 20 * a.nH, a.nH, a.nV},
                   std::nullopt);
    }
    paintValueAxis(pl);
    paintCategories(pl);
}

// On screen the control's surround and its sunken edge; the background picture over the whole
// control, or else (on screen, not for the pie) the plot area in its colour.
void ZT_TGraph::paintBackground(const PaintPlan& pl) {
    const ZtGraphArea& a = pl.area;
    if (!pl.printing) {
        p_->fillRect(QRectF(0, 0, width(), height()), qc(nClrPane));
        p_->setPen(qc(kGrey));
        p_->drawLine(0, 0, width() - 1, 0);
        p_->drawLine(0, 0, 0, height() - 1);
        p_->setPen(Qt::white);
        p_->drawLine(0, height() - 1, width() - 1, height() - 1);
        p_->drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    if (hasBackground()) {
        // The picture is loaded from its file on each paint, so a changed file shows at the next
        // one. A file that exists but cannot be read as an image is passed over, and the plot area
        // then keeps the colour of the surround.
        QImage bg(qs(cBitmap));
        if (!bg.isNull()) p_->drawImage(QRectF(0, 0, width(), height()), bg);
    } else if (!pl.printing && nType != 4) {
        p_->fillRect(QRectF(QPointF(a.nLeft, a.nTop), QPointF(a.nRight, a.nBottom - a.nDepth)), qc(nClrBack));
    }
}

// The plot's frame: in 2D its edges; in 3D a box with a hatched left wall and a floor.
void ZT_TGraph::paintPlotFrame(const PaintPlan& pl) {
    // In 3D the back wall is the plot area raised by the depth: it ends at nBottom - d, while the
    // front edge stands at nBottom and d further left. The hatch lines on the side wall rise from
    // front to back and are held at nTop, so that they do not start above the back wall.
    const double nTop = pl.area.nTop, nLeft = pl.area.nLeft, nBottom = pl.area.nBottom, nRight = pl.area.nRight;
    const double d = pl.area.nDepth;
    if (!pl.l3d) {
        DrawLine(nBottom - d, nLeft, nBottom - d, nRight, kLightGrey);
        DrawLine(nTop, nRight, nBottom - d, nRight, kLightGrey);
        DrawLine(nTop, nLeft, nTop, nRight, kGrey);
        DrawLine(nTop, nLeft, nBottom - d, nLeft, kGrey);
        return;
    }
    // left wall, hatched
    for (double r = nTop + 4; r < nBottom; r += 4) DrawLine(r, nLeft - d, std::max(nTop, r - d), nLeft, kSilver);
    DrawBox(nTop, nLeft, nBottom - d, nRight, kGrey);                       // back wall
    DrawLine(nTop, nLeft, nTop + d, nLeft - d, kGrey);
    DrawLine(nTop + d, nLeft - d, nBottom, nLeft - d, kBlack);               // front of the left wall
    DrawLine(nBottom - d, nLeft, nBottom, nLeft - d, kBlack);                // floor
    DrawLine(nBottom, nLeft - d, nBottom, nRight - d, kBlack);
    DrawLine(nBottom - d, nRight, nBottom, nRight - d, kBlack);
}

// Title, subtitle and the axes' titles, each over its shadow.
void ZT_TGraph::paintTitles(const PaintPlan& pl) {
    const double nTop = pl.area.nTop, nLeft = pl.area.nLeft, nBottom = pl.area.nBottom, nRight = pl.area.nRight;
    const double v = pl.area.nV;
    if (nType == 4) {
        sayShadow(nTop - (15 * v + pl.nSubH + pl.nTitH), (pl.nPieLeft + nRight) / 2, cTitle, 1, nClrT, aSTitle[0],
                  Align::Centre);
        sayShadow(nTop - (8 * v + pl.nSubH), pl.nPieLeft, cSubTit, 5, nClrST, aSTitle[1]);
        return;
    }
    double mid = (nLeft + nRight) / 2;
    // Titles are stacked upwards from the plot: the subtitle just above it and the title higher by
    // its own height, using the heights planPaint reserved in the top margin.
    sayShadow(nTop - (10 * v + pl.nSubH + pl.nTitH), lcTitle ? mid : nLeft, cTitle, 1, nClrT, aSTitle[0],
              lcTitle ? Align::Centre : Align::Left);
    sayShadow(nTop - (5 * v + pl.nSubH), nLeft, cSubTit, 5, nClrST, aSTitle[1]);
    // The vertical title is written upwards from its starting row, so it starts half its length
    // below the middle of the plot: with the middle at 200 and a text 80 long it runs from row 240
    // up to 160.
    double wX = textWidth(cTitX, 6);
    sayShadow(nTop + pl.nPlotH / 2 + wX / 2, nLeft - (10 + (pl.lxv ? pl.nValW : 0) + pl.nXTitH + pl.area.nDepth), cTitX, 6,
              nClrXT, aSTitle[2], Align::Left, true);
    sayShadow(nBottom + (pl.lyv ? pl.nYLabH : 0) + pl.nYTitH - 2, mid, cTitY, 7, nClrYT, aSTitle[3], Align::Centre);
}

// The value labels at the left and the horizontal grid at each step, up and down from the zero
// row (zero-based) or up from the bottom; "0" alone when no labels are drawn. The labels drawn
// are kept in the plan's scale, bottom up.
void ZT_TGraph::paintValueAxis(PaintPlan& pl) {
    ZtGraphScale& sc = pl.scale;
    const double nLeft = pl.area.nLeft, nRight = pl.area.nRight, d = pl.area.nDepth;
    const double z = sc.nZero;
    const bool zb = pl.zb;
    // Rows here lie on the back wall, which is d above the front. Each step is tried upwards and,
    // mirrored, downwards from zero. With a top of 100, 50 below and 5 ranges the step is 20:
    // labels go from 0 to 100 and to -20 and -40, while -60 is outside the scale and skipped.
    double r0 = zb ? z - d : pl.area.nBottom - d;
    double dy = (zb ? sc.nUsed : pl.nPlotH - d) / pl.ranges;
    for (int i = 0; i <= nXRanges; ++i) {
        double up = r0 - i * dy, down = r0 + i * dy;
        double st = sc.nStep * i;
        if (sc.lLabels) {
            if (sc.nTop >= st) {
                std::string t = axisText(zb ? st : -sc.nBelow + st);
                say(up - 5 + d, nLeft - d - 10, t, 2, nClrX, Align::Right);
                sc.aLabels.push_back(t);
            }
            // Step 0 has been written by the branch above, so the downward side starts at 1 or
            // zero would appear twice. Labels going down are put in front, which keeps the list in
            // rising order.
            if (i > 0 && -sc.nBelow <= -st) {
                std::string t = axisText(-st);
                say(down - 5 + d, nLeft - d - 10, t, 2, nClrX, Align::Right);
                sc.aLabels.insert(sc.aLabels.begin(), t);
            }
        }
        if (lxGrid) {
            // The comparison is strict, unlike the one for the labels: the end of the scale gets a
            // label but no grid line, because its row is the edge of the plot frame.
            if (sc.nTop > st) {
                // One short slanted line across the side wall from the front, then the long one
                // along the back wall.
                DrawLine(up + d, nLeft - d, up, nLeft, nClrGrid, lDotted);
                DrawLine(up, nLeft, up, nRight, nClrGrid, lDotted);
            }
            if (-sc.nBelow < -st) {
                DrawLine(down + d, nLeft - d, down, nLeft, nClrGrid, lDotted);
                DrawLine(down, nLeft, down, nRight, nClrGrid, lDotted);
            }
        }
    }
    if (zb && !sc.lLabels) say(z - 5, nLeft - d - 3, "0", 2, nClrV, Align::Right);
}

// The vertical grid and the label of each category.
void ZT_TGraph::paintCategories(const PaintPlan& pl) {
    const ZtGraphArea& a = pl.area;
    const double d = a.nDepth;
    for (int j = 1; j <= pl.nMx; ++j) {
        double x = a.nLeft + j * a.nStep;
        if (lyGrid) {
            DrawLine(a.nBottom - d, x, a.nTop, x, nClrGrid, true);
            if (pl.l3d) DrawLine(a.nBottom - d, x, a.nBottom, x - d, nClrGrid, true);
        }
        // Moved left by the depth, because the labels stand under the front of the floor. A label
        // wider than one step is cut so that it does not run into its neighbour.
        if (pl.lyv && !aYVals.empty()) say(a.nBottom + 5, x - d, aYVals[j - 1], 3, nClrY, Align::Centre, a.nStep);
    }
}

// The zero line (zero-based or bars present).
void ZT_TGraph::paintZeroLine(const PaintPlan& pl) {
    if (!pl.zb) return;
    const ZtGraphScale& sc = pl.scale;
    const double z = sc.nZero, nLeft = pl.area.nLeft, nRight = pl.area.nRight, d = pl.area.nDepth;
    if (pl.l3d) {
        // The line changes colour when the scale reaches below zero, in 3D and in 2D, so that it
        // stands out inside the plot instead of looking like its lower edge.
        long c = sc.nBelow != 0 ? kGrey : kBlack;
        DrawLine(z - d, nRight - 1, z, nRight - d - 1, c);
        DrawLine(z, nLeft - d, z, nRight - d, c);
    } else {
        DrawLine(z - 1, nLeft - 2, z - 1, nRight, (sc.nTop > 0 && sc.nBelow > 0) ? 255 : kBlack);
    }
}

// ---- painting: the chart kinds ----------------------------------------------------------------

// The bars of the series of bar type, side by side across the doubled step when there is one
// value per series, else grouped by category; each bar's box kept in the hit list.
void ZT_TGraph::paintBars(const PaintPlan& pl) {
    const int n = pl.n;
    if (n == 0) return;
    const double nLeft = pl.area.nLeft, d = pl.area.nDepth, z = pl.scale.nZero, u = pl.scale.nDiv, w = pl.w;
    if (pl.one) {
        // Half a bar is left free at either side of the row. A series of another type, or one
        // without a value, still moves x on, which keeps its column free; paintPoints works out
        // the same columns to place its markers.
        double x = nLeft + nBarSep - d + w / 2;
        for (int s = 0; s < n; ++s) {
            const auto& val = aData[s][0];
            if (serieType(aSeries[s]) == 1 && val) {
                // The depth is added because DrawBar takes it off again; the hit list stores the
                // height with the depth included.
                double hgt = *val / u + d;
                DrawBar(x, z, hgt, w, d, aSeries[s].nColor, 1, s + 1, serie3D(aSeries[s]));
                aBarCoors.push_back({x, z, hgt, w, s + 1, 1, *val});
            }
            x += w + nBarSep;
        }
        return;
    }
    // Starts the first group half its width before its category column, so that the group is
    // centred there, moved left by the depth. One group of n bars plus nBarSep adds up to exactly
    // one step, since w is w0 / n - 1, so the groups stay on their columns to the end.
    double x = nLeft + nBarSep - d + pl.w0 / 2 + 1;
    for (int j = 0; j < pl.nMx; ++j) {
        for (int s = 0; s < n; ++s) {
            const auto& val = aData[s][j];
            if (serieType(aSeries[s]) == 1 && val) {
                double hgt = *val / u + d;
                DrawBar(x, z, hgt, w, d, aSeries[s].nColor, j + 1, s + 1, serie3D(aSeries[s]));
                aBarCoors.push_back({x, z, hgt, w, s + 1, j + 1, *val});
            }
            x += w + 1;
        }
        x += nBarSep;
    }
}

// The series of line type: from each value to the next present one, a triple line (gradient),
// a ribbon (3D) or a line.
void ZT_TGraph::paintLines(const PaintPlan& pl) {
    const double d = pl.area.nDepth;
    for (int s = 0; s < pl.n; ++s) {
        const auto& ser = aSeries[s];
        if (serieType(ser) != 2) continue;
        for (int j = 0; j + 1 < pl.nMx; ++j) {
            const auto &a = aData[s][j], &b = aData[s][j + 1];
            // Only neighbouring categories that both hold a value are joined: 5, none, 7 draws no
            // line at all. The point series further down differ in this, as they bridge the gap.
            if (!a || !b) continue;
            double x1 = pl.colOf(j), y1 = pl.rowOf(*a), x2 = pl.colOf(j + 1), y2 = pl.rowOf(*b);
            if (lDegrade) {
                DrawLine(y1 - 1, x1, y2 - 1, x2, ser.nColor);
                DrawLine(y1, x1, y2, x2, LightColor(100, ser.nColor));
                DrawLine(y1 + 1, x1, y2 + 1, x2, ser.nColor);
            } else if (serie3D(ser)) {
                // The ribbon goes from the line at the back to the same line moved d down and to
                // the left at the front.
                DrawPoly({{x1, y1}, {x2, y2}, {x2 - d, y2 + d}, {x1 - d, y1 + d}}, ser.nColor);
                if (lBorders) {
                    DrawLine(y1, x1, y2, x2, kBlack);
                    DrawLine(y1 + d, x1 - d, y2 + d, x2 - d, kBlack);
                    DrawLine(y2, x2, y2 + d, x2 - d, aYVals.empty() ? ser.nColor : kBlack);
                }
            } else {
                DrawLine(y1, x1, y2, x2, ser.nColor);
            }
        }
    }
}

// Point circles (series set to 2D), the connecting lines of point series, then their markers by
// nPoint (at the bar columns when there is one value per series); on screen each marker is kept
// in the hit list.
void ZT_TGraph::paintPoints(const PaintPlan& pl) {
    const int n = pl.n, nMx = pl.nMx;
    const double h = pl.area.nH, v = pl.area.nV, d = pl.area.nDepth, w = pl.w;
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        // Only a series whose own l3D is set to false gets these circles; one that leaves it unset
        // follows the chart and gets none here. An unset lCircles counts as yes.
        if ((ser.lCircles && !*ser.lCircles) || !(ser.l3D && !*ser.l3D)) continue;
        for (int j = 0; j < nMx; ++j)
            if (aData[s][j]) Circle(pl.rowOf(*aData[s][j]) - 2, pl.colOf(j) - 2, 6, ser.nColor);
    }
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        if (serieType(ser) != 3 || (ser.lLines && !*ser.lLines)) continue;
        // last is the latest category with a value, so an empty one is bridged: 5, none, 7 draws
        // one line from the first category to the third.
        int last = -1;
        for (int j = 0; j < nMx; ++j) {
            if (!aData[s][j]) continue;
            if (last >= 0)
                DrawLine(pl.rowOf(*aData[s][last]), pl.colOf(last), pl.rowOf(*aData[s][j]), pl.colOf(j), ser.nColor);
            last = j;
        }
    }
    // the bar column of series s when there is one value per series
    auto oneCol = [&](int s) { return pl.area.nLeft + nBarSep - d + w / 2 + s * (w + nBarSep); };
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        if (serieType(ser) != 3) continue;
        for (int j = 0; j < nMx; ++j) {
            if (!aData[s][j]) continue;
            double r = pl.rowOf(*aData[s][j]);
            double x = pl.one ? oneCol(s) : pl.colOf(j);
            if (nPoint == 2) {
                DrawLine(r, x - 5 * h, r, x + 6 * h, ser.nColor);
                DrawLine(r - 5 * v, x, r + 6 * v, x, ser.nColor);
                p_->fillRect(QRectF(x - 2 * h, r - 2 * v, 5 * h, 5 * v), qc(ser.nColor));
            } else if (nPoint == 3) {
                DrawLine(r, x - 4 * h, r, x + 5 * h, ser.nColor);
                DrawLine(r - 4 * v, x, r + 5 * v, x, ser.nColor);
                // nClr is the series' colour at this point, since the two DrawLine calls just
                // before have set it through CreatePen.
                Circle(r - 3 * v, x - 3 * h, 8 * h, nClr);
                Circle(r - 2 * v, x - 2 * h, 6 * h, nClr);
                Circle(r - 1 * v, x - 1 * h, 4 * h, nClr);
            } else {
                Circle(r - 2 * v, x - 2 * h, 6 * h, ser.nColor);
                Circle(r - 2 * v, x - 2 * h, 5 * h, ser.nColor);
                Circle(r - 2 * v, x - 2 * h, 4 * h, ser.nColor);
            }
            // Positions on a page are in printer pixels and would not match the mouse, so only
            // screen markers are kept.
            if (!pl.printing) aPoints.push_back({r, x, s + 1, j + 1, *aData[s][j]});
        }
    }
}

// The overlay line through the tops of each bar series (lLine).
void ZT_TGraph::paintBarTopLine(const PaintPlan& pl) {
    if (!lLine) return;
    const double d = pl.area.nDepth;
    for (int s = 1; s <= pl.n; ++s) {
        const ZtBarCoor* prev = nullptr;
        // paintBars adds the bars category by category, so filtering the list by series yields its
        // bars from left to right. The stored height includes the depth, which is why d is added
        // to find the top of the face.
        for (const auto& b : aBarCoors) {
            if (b.nSerie != s) continue;
            double top = b.nY - b.nHeight + d;
            Circle(top - 3, b.x + b.nWidth / 2 - 3, 6, kBlack);
            if (prev) DrawLine(prev->nY - prev->nHeight + d, prev->x + prev->nWidth / 2, top, b.x + b.nWidth / 2, 65535);
            prev = &b;
        }
    }
}

// The values written over bars and points (lViewVal).
void ZT_TGraph::paintValues(const PaintPlan& pl) {
    if (!lViewVal) return;
    const int n = pl.n;
    const double nLeft = pl.area.nLeft, d = pl.area.nDepth, z = pl.scale.nZero, u = pl.scale.nDiv, w = pl.w;
    for (int s = 0; s < n; ++s) {
        // A label needs the chart's switch and no refusal by the series; unset counts as yes. The
        // text comes from numberText, with at most two decimals, and does not follow cPicture.
        const auto& ser = aSeries[s];
        if (ser.lViewVal && !*ser.lViewVal) continue;
        for (int j = 0; j < pl.nMx; ++j) {
            if (!aData[s][j]) continue;
            double val = *aData[s][j];
            std::string t = numberText(val);
            // The columns repeat the sums of paintBars instead of reading the hit list, so a
            // change to bar widths or gaps there has to be made here too. For several values the
            // chart's own type decides between bar columns and category columns.
            if (pl.one)
                say(z - val / u - 12, nLeft + nBarSep - d + 1.5 * w + 2 + s * (w + nBarSep), t, 8, nClrV, Align::Centre);
            else if (nType == 1)
                say(z - val / u - 12, nLeft + nBarSep - d + pl.w0 / 2 + w + 2 + s * (w + 1) + j * (n * (w + 1) + nBarSep),
                    t, 8, nClrV, Align::Centre);
            else
                say(pl.rowOf(val) - 12, pl.colOf(j), t, 8, nClrV, Align::Centre);
        }
    }
}

// Each series' side text next to its last value (lViewSRLegend).
void ZT_TGraph::paintSideTexts(const PaintPlan& pl) {
    if (!lViewSRLegend) return;
    const double nRight = pl.area.nRight;
    for (int s = 0; s < pl.n; ++s) {
        // Searches back from the last category, because trailing values may be empty. A series
        // without any value gets no text.
        for (int j = pl.nMx - 1; j >= 0; --j) {
            if (!aData[s][j]) continue;
            say(pl.rowOf(*aData[s][j]) - (pl.printing ? 12 : 6), nRight - pl.nSideW + 1, aSeries[s].cSide, 4, nClrV,
                Align::Left, pl.nSideW - 1);
            break;
        }
    }
}

// ---- printing ---------------------------------------------------------------------------------

void ZT_TGraph::Print(QPainter& p, QPaintDevice* printer, double nTop, double nLeft, double nWidth, double nHeight) {
    // Print borrows the chart's own fields for one paint and puts them back afterwards. Setting
    // oPrn makes planPaint scale by the printer's resolution and keeps Paint from drawing the
    // screen surround. The background path is cleared because that picture is drawn at the
    // control's size, which has no relation to the box on the page.
    const std::string keepBitmap = cBitmap;
    const std::array<QFont, 9> keepFonts = aFont;
    oPrn = printer;
    nTRight = 1;
    nTLeft = 0;
    nTCent = 2;
    cBitmap.clear();
    // the printer's fonts: the same faces, (height - 3) points, at the printer's resolution
    double dpi = printer->logicalDpiY();
    for (size_t i = 0; i < aFont.size(); ++i) {
        QFont f = keepFonts[i];
        // The pixel height less 3 is taken as points and converted for the page: a font 13 pixels
        // high becomes 10 points, and at 600 dots per inch 10 * 600 / 72 gives 83 pixels. Always
        // computed from the saved screen fonts.
        double pts = std::max(1, baseHeight(keepFonts[i]) - 3);
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(pts * dpi / 72.0))));
        aFont[i] = f;
    }
    Paint(p, nTop, nLeft, nTop + nHeight, nLeft + nWidth);
    aFont = keepFonts;
    cBitmap = keepBitmap;
    oPrn = nullptr;
    nTRight = 2;
    nTLeft = 0;
    nTCent = 6;
}

void ZT_TGraph::Print(QPrinter& printer, QPainter& p, double nTop, double nLeft, double nWidth, double nHeight) {
    Print(p, static_cast<QPaintDevice*>(&printer), nTop, nLeft, nWidth, nHeight);
}

// ---- clipboard, files -------------------------------------------------------------------------

void ZT_TGraph::Copy2ClipBoard() {
    QApplication::clipboard()->setImage(picture());
    if (nLanguage == 3)
        velq::notifier().message("Gráfico copiado para área de transferência.");
    else if (nLanguage == 2)
        velq::notifier().message("La imagen ha sido enviada al portapapeles.", "Información");
    else
        velq::notifier().message("Graph image on clipboard.");
}

bool ZT_TGraph::Save2Bmp(const std::string& cFile) {
    QImage img = picture().convertToFormat(QImage::Format_RGB888);
    // The image is encoded in memory first, so a failure to encode returns false before the target
    // file is touched.
    QBuffer bmp;
    bmp.open(QBuffer::WriteOnly);
    if (!img.save(&bmp, "BMP")) return false;
    return velq::writeFile(cFile, std::string_view(bmp.data().constData(), static_cast<size_t>(bmp.data().size())));
}

// ---- tool tips and menu -----------------------------------------------------------------------

std::string ZT_TGraph::toolTipAt(int nRow, int nCol) {
    // Without a callback the chart's fixed text is returned for every position. Otherwise the
    // callback is asked for the first bar under the pointer, then for the first point within 3
    // pixels; bars win where both lie. Over neither of them the text is empty. Positions are those
    // of the last paint.
    if (!bToolTip) return cToolTip;
    for (const auto& b : aBarCoors) {
        // A bar below zero is stored with a negative height, so its rows have to be put in order:
        // base 300 and height -30 cover rows 300 to 330.
        double r1 = std::min(b.nY - b.nHeight, b.nY), r2 = std::max(b.nY - b.nHeight, b.nY);
        if (nRow >= r1 && nRow <= r2 && nCol >= b.x && nCol <= b.x + b.nWidth)
            return bToolTip(*this, b.nSerie, b.nPoint, b.nValue);
    }
    for (const auto& pt : aPoints)
        if (std::fabs(nRow - pt.nRow) <= 3 && std::fabs(nCol - pt.nCol) <= 3)
            return bToolTip(*this, pt.nSerie, pt.nPoint, pt.nValue);
    return {};
}

void ZT_TGraph::MouseMove(int nRow, int nCol) {
    std::string t = toolTipAt(nRow, nCol);
    // Both the visible tip and the widget's stored one are cleared, or Qt could bring the old text
    // up again when the pointer rests.
    if (t.empty()) {
        QToolTip::hideText();
        setToolTip({});
    } else {
        setToolTip(qs(t));
        QToolTip::showText(mapToGlobal(QPoint(nCol, nRow)), qs(t), this);
    }
}

void ZT_TGraph::mouseMoveEvent(QMouseEvent* e) {
    MouseMove(static_cast<int>(e->position().y()), static_cast<int>(e->position().x()));
    QWidget::mouseMoveEvent(e);
}

void ZT_TGraph::contextMenuEvent(QContextMenuEvent* e) {
    // The base class leaves the event unaccepted, so that the parent widget can show its own menu.
    if (!lPopUp) return QWidget::contextMenuEvent(e);
    PopMenu(e->pos().y(), e->pos().x());
}

const std::string& ZT_TGraph::menuText(int item, int language) {
    // BuildPopMenu picks texts by position, so a new row in the middle would shift the numbers
    // after it. Rows 13 to 16 must stay in the order of the chart types, because type t takes text
    // 12 + t. The columns are English, Spanish and Portuguese; a number out of range gives an
    // empty text.
    static const std::array<std::array<std::string, 3>, 21> texts = {{
        {"&View", "&Ver", "&Visualização"},
        {"&3D", "&3D", "&3D"},
        {"&Titles", "&Títulos", "&Títulos"},
        {"&X Values", "Valores en &X", "Valores &X"},
        {"&Y Labels", "Etiquetas en &Y", "Nomes da sequencia &Y"},
        {"&Legends", "&Leyendas", "&Legendas"},
        {"&Values", "&Valores", "&Valores"},
        {"X &Grid", "&Rejilla en X", "Linhas de g&rade X"},
        {"Y G&rid", "Re&jilla en Y", "Linhas de &grade Y"},
        {"&Bar border", "&Bordes", "&Bordas"},
        {"&Degrade", "&Degradado", "&Degrade"},
        {"Graph &Type", "Gráfica &tipo", "&Tipo do gráfico"},
        {"&Bar", "&Barras", "&Barras"},
        {"&Line", "&Líneas", "&Linhas"},
        {"&Point", "&Puntos", "&Pontos"},
        {"P&ie", "P&ie", "&Torta"},
        {"&Background", "Imagen de &fondo", "Imagem de &fundo"},
        {"&Select", "&Selecionar", "&Selecionar"},
        {"&Remove", "&Remover", "&Remover"},
        {"&Copy", "&Copiar", "&Copiar"},
        {"&Excel Export", "&Exportar a Excel", "&Exportar para Excel"},
    }};
    static const std::string none;
    if (item < 1 || item > 21 || language < 1 || language > 3) return none;
    return texts[item - 1][language - 1];
}

std::function<std::string(const std::string&, const std::string&)>& ZT_TGraph::fileDialogHook() {
    // One function shared by all charts, returned by reference so that the program can assign it.
    // While it is empty, choosing a background does nothing.
    static std::function<std::string(const std::string&, const std::string&)> hook;
    return hook;
}

QMenu* ZT_TGraph::BuildPopMenu(QWidget* parent) {
    // An unknown language becomes 3, so the prompts further down can be indexed with it directly.
    const int lang = (nLanguage >= 1 && nLanguage <= 3) ? nLanguage : 3;
    auto T = [&](int i) { return qs(menuText(i, lang)); };
    auto* menu = new QMenu(parent);
    // Each entry flips a member of this chart through a reference, which stays valid because it
    // refers to the chart itself and not to the menu. The check marks show the state at the time
    // of building, so the menu is built anew for each opening.
    auto toggle = [this](QMenu* m, const QString& text, bool& member) {
        QAction* a = m->addAction(text);
        a->setCheckable(true);
        a->setChecked(member);
        QObject::connect(a, &QAction::triggered, this, [this, &member] {
            member = !member;
            update();
        });
    };
    if (lSelView) {
        QMenu* view = menu->addMenu(T(1));
        toggle(view, T(2), l3D);
        toggle(view, T(3), lTitle);
        if (nType != 4) {
            toggle(view, T(4), lxVal);
            toggle(view, T(5), lyVal);
        }
        toggle(view, T(6), lLegends);
        toggle(view, T(7), lViewVal);
        if (nType != 4) {
            toggle(view, T(8), lxGrid);
            toggle(view, T(9), lyGrid);
        }
        // Point charts have no border entry, and building the menu for one also switches the
        // borders off.
        if (nType != 3)
            toggle(view, T(10), lBorders);
        else
            lBorders = false;
        if (nType == 1 || nType == 2) toggle(view, T(11), lDegrade);
    }
    QMenu* types = menu->addMenu(T(12));
    for (int t = 1; t <= 4; ++t) {
        QAction* a = types->addAction(T(12 + t));
        a->setCheckable(true);
        a->setChecked(nType == t);
        // Lines and points need at least two categories to make sense, so both types are disabled
        // for a single one; bars and pie remain available.
        if ((t == 2 || t == 3) && nMax() <= 1) a->setEnabled(false);
        QObject::connect(a, &QAction::triggered, this, [this, t] {
            nType = t;
            update();
        });
    }
    if (lSelBack) {
        const bool exists = hasBackground();
        QMenu* back = menu->addMenu(T(17));
        QAction* sel = back->addAction(T(18));
        sel->setCheckable(true);
        sel->setChecked(!exists);
        QObject::connect(sel, &QAction::triggered, this, [this, lang] {
            static const char* prompts[] = {"Select background image", "Seleccione imagen de fondo",
                                            "Selecione a imagem de fundo"};
            // Without a hook, or when it returns an empty path, the present background is kept.
            std::string file = fileDialogHook() ? fileDialogHook()(prompts[lang - 1], "Bitmaps|*.bmp") : std::string();
            if (!file.empty()) {
                cBitmap = file;
                update();
            }
        });
        QAction* rem = back->addAction(T(19));
        rem->setCheckable(true);
        rem->setChecked(exists);
        QObject::connect(rem, &QAction::triggered, this, [this] {
            cBitmap.clear();
            update();
        });
        menu->addSeparator();
    }
    QObject::connect(menu->addAction(T(20)), &QAction::triggered, this, [this] { Copy2ClipBoard(); });
    QObject::connect(menu->addAction(T(21)), &QAction::triggered, this, [this] { Save2XLS(); });
    menu->addSeparator();
    return menu;
}

void ZT_TGraph::PopMenu(int nRow, int nCol) {
    if (!lPopUp) return;
    QMenu* menu = BuildPopMenu(this);
    // exec returns only when the menu has closed, after the chosen action has run. The menu is a
    // child of the chart and would otherwise live as long as it does, one more for each opening;
    // deleteLater removes it once control is back in the event loop.
    menu->exec(mapToGlobal(QPoint(nCol, nRow)));
    menu->deleteLater();
}
