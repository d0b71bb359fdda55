#include "chart/ZT_TGraph.h"

#include <QApplication>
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
#include <QSaveFile>
#include <QToolTip>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "chart/colours.h"
#include "platform/notifier.h"
#include "platform/picture.h"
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

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A font of the Windows face at a character height in pixels.
QFont makeFont(const QString& face, double pixels, bool bold) {
    QFont f(qs(velq::fontFamilyFor(face.toStdString())));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    f.setBold(bold);
    return f;
}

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
    if (!lPixel) {
        nTop *= 14;
        nLeft *= 8;
    }
    oFont = font ? *font : makeFont("ARIAL", 10, false);
    SetFonts();
    setGeometry(nLeft, nTop, nWidth, nHeight);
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
    ZtGraphSerie s{cLegend, nColor, nType_, l3D_, lViewVal_ ? lViewVal_ : std::optional<bool>(lViewVal),
                   lCircles ? lCircles : std::optional<bool>(lViewVal), lLines, cSide};
    aSeries.push_back(s);
    aData.push_back(aDat);
    aSTemp.push_back(s);
    aDTemp.push_back(aDat);
    return static_cast<int>(aSeries.size());
}

std::vector<std::string> ZT_TGraph::SetYVals(const std::vector<std::string>& aVal) {
    std::vector<std::string> old = aYVals;
    aYVals = aVal;
    aYTemp = aVal;
    return old;
}

void ZT_TGraph::SelSerie(int nSerie) {
    if (nSerie < 1 || nSerie > static_cast<int>(aSTemp.size())) return;
    const ZtGraphSerie& s = aSTemp[nSerie - 1];
    aSeries = {ZtGraphSerie{s.cName, s.nColor, s.nType, s.l3D, {}, {}, {}, {}}};
    aData = {aDTemp[nSerie - 1]};
}

void ZT_TGraph::SelSerie(bool lRestore) {
    if (!lRestore) return;
    aSeries = aSTemp;
    aData = aDTemp;
    aYVals = aYTemp;
}

void ZT_TGraph::SelPeriod(int nPeriod) {
    if (aYTemp.empty() || nPeriod < 1) return;
    aSeries.clear();
    aData.clear();
    for (size_t i = 0; i < aSTemp.size(); ++i) {
        const ZtGraphSerie& s = aSTemp[i];
        aSeries.push_back(ZtGraphSerie{s.cName, s.nColor, s.nType, s.l3D, {}, {}, {}, {}});
        const GraphValues& d = aDTemp[i];
        aData.push_back({nPeriod <= static_cast<int>(d.size()) ? d[nPeriod - 1] : std::nullopt});
    }
    aYVals = {nPeriod <= static_cast<int>(aYTemp.size()) ? aYTemp[nPeriod - 1] : std::string()};
}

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

void ZT_TGraph::SetFonts(const std::vector<std::optional<QFont>>& fonts) {
    if (fonts.empty()) {
        aFont = nineFonts(oFont.family(), baseHeight(oFont));
        return;
    }
    for (size_t i = 0; i < fonts.size() && i < aFont.size(); ++i)
        if (fonts[i]) aFont[i] = *fonts[i];
}

void ZT_TGraph::SetFont(const QFont& font) {
    oFont = font;
    SetFonts();
}

void ZT_TGraph::padData() {
    int n = nMax();
    for (auto& d : aData)
        if (static_cast<int>(d.size()) < n) d.resize(n);
    if (!aYVals.empty() && static_cast<int>(aYVals.size()) < n) aYVals.resize(n);
}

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

double ZT_TGraph::DetMaxVal(double nVal) {
    if (nVal == 0) return 0;
    int k;
    double q, f;
    leading(nVal, k, q, f);
    double g = f <= 0 ? 0 : f <= 0.25 ? 0.25 : f <= 0.5 ? 0.5 : f <= 0.75 ? 0.75 : 1;
    return (q + g) * std::pow(10.0, k);
}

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
    std::string mask;
    for (int k = 0; k < integers; ++k) {
        if (k > 0 && k % 3 == 0) mask.insert(mask.begin(), ',');
        mask.insert(mask.begin(), '9');
    }
    if (decimals > 0) mask += "." + std::string(static_cast<size_t>(decimals), '9');
    return p.function + mask;
}

int integerDigits(double v) {
    v = std::floor(std::fabs(v));
    int n = 1;
    while (v >= 10 && n < 18) v /= 10, ++n;
    return n;
}

}  // namespace

std::string ZT_TGraph::valueText(double v) const {
    const std::string t = velq::TRANSFORM(velq::Value(v), cPicture);
    if (t.find('*') == std::string::npos) return t;
    const PictureParts p = partsOf(cPicture);
    const std::string wide = velq::TRANSFORM(velq::Value(v), pictureOf(p, integerDigits(v), p.decimals));
    return wide.substr(std::min(wide.find_first_not_of(' '), wide.size()));
}

std::string ZT_TGraph::axisText(double v) const {
    return velq::TRANSFORM(velq::Value(v), axisPicture_.empty() ? cPicture : axisPicture_);
}

// The value axis' picture for a scale reaching `top` in steps of `step`: the chart's picture with
// as many integer digits as the top needs and as many decimals as the step needs (up to 8).
std::string ztAxisPicture(const std::string& picture, double top, double step) {
    const PictureParts p = partsOf(picture);
    int decimals = p.decimals;
    if (step > 0 && std::isfinite(step))
        while (decimals < 8) {
            const double scaled = step * std::pow(10.0, decimals);
            if (std::fabs(scaled - std::round(scaled)) <= 1e-6 * std::max(1.0, scaled)) break;
            ++decimals;
        }
    return pictureOf(p, std::max(p.integers, integerDigits(top)), decimals);
}

namespace {
// A number as the control writes it at bars and points: its digits, no trailing zeros.
std::string numberText(double v) {
    char buf[64];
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
    p_->drawEllipse(QRectF(nCol, nRow, nWidth - 1, nWidth - 1));
}

void ZT_TGraph::DrawLine(std::optional<double> nTop, std::optional<double> nLeft, std::optional<double> nBottom,
                         std::optional<double> nRight, long nColor, bool dotted) {
    if (!nTop || !nLeft || !nBottom || !nRight) return;
    CreatePen(nColor);
    if (dotted) {
        QPen pen = p_->pen();
        pen.setDashPattern({2.0 / std::max(1, nPenWidth), 1.0 / std::max(1, nPenWidth)});
        p_->setPen(pen);
    }
    p_->drawLine(QPointF(*nLeft, *nTop), QPointF(*nRight, *nBottom));
    if (dotted) CreatePen(nColor);
}

void ZT_TGraph::DrawBox(double nTop, double nLeft, double nBottom, double nRight, long nColor) {
    CreatePen(nColor);
    p_->setBrush(Qt::NoBrush);
    p_->drawRect(QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom)).normalized());
}

void ZT_TGraph::FillRect(double nTop, double nLeft, double nBottom, double nRight, long nColor) {
    QRectF r = QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom)).normalized();
    if (!lDegrade) {
        p_->fillRect(r, qc(nColor));
        return;
    }
    QLinearGradient g(r.left(), 0, r.right(), 0);
    g.setColorAt(0, qc(nColor));
    g.setColorAt(0.5, qc(LightColor(175, nColor)));
    g.setColorAt(1, qc(nColor));
    p_->fillRect(r, g);
}

void ZT_TGraph::DrawPoly(const std::vector<QPointF>& aPoly, long nColor) {
    if (lDegrade || aPoly.empty()) return;
    p_->setPen(Qt::NoPen);
    p_->setBrush(qc(nColor));
    p_->drawPolygon(aPoly.data(), static_cast<int>(aPoly.size()));
    p_->setBrush(Qt::NoBrush);
}

void ZT_TGraph::DrawBar(double nX, double nY, double nHigh, double nWidth, double nDeep, long nColor, int, int,
                        std::optional<bool> l3DBar) {
    bool three = l3DBar ? *l3DBar : l3D;
    double faceTop = nY - nHigh + nDeep;
    FillRect(faceTop, nX, nY, nX + nWidth, nColor);
    if (three && !lDegrade) {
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
    if (fill) p_->fillRect(QRectF(QPointF(left, top), QPointF(right, bottom)), qc(*fill));
    DrawLine(top, left, top, right, kGrey);
    DrawLine(top, left, bottom, left, kGrey);
    DrawLine(bottom, left, bottom, right, kLightGrey);
    DrawLine(top, right, bottom, right, kLightGrey);
}

void ZT_TGraph::DrawLegend(const std::vector<std::pair<std::string, long>>& entries, const LegendPlace& at,
                           std::optional<bool> bar3D) {
    if (lBordLeg)
        DrawSunkenBox(at.boxTop, at.right + 8 * at.h, at.boxTop + static_cast<int>(entries.size()) * 15 * at.v + 1,
                      at.boxRight, nClrBLeg);
    double y = at.firstRow;
    for (const auto& [name, colour] : entries) {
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
    QImage img(width(), height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    Paint(p);
    p.end();
    return img;
}

void ZT_TGraph::Paint(QPainter& painter, std::optional<double> oTop, std::optional<double> oLeft,
                      std::optional<double> oBottom, std::optional<double> oRight) {
    p_ = &painter;
    p_->save();
    p_->setRenderHint(QPainter::Antialiasing, false);
    p_->setRenderHint(QPainter::TextAntialiasing, true);
    const bool printing = oPrn != nullptr;
    const int savedPenWidth = nPenWidth;
    nPenWidth = 1;
    const int n = static_cast<int>(aSeries.size());
    // a value that is no number (or infinite) is drawn as no value at all
    for (auto& dat : aData)
        for (auto& x : dat)
            if (x && !std::isfinite(*x)) x.reset();

    // 1. text heights; the switches of this paint
    double nTitH = cTitle.empty() ? 0 : textHeight(1);
    double nSubH = cSubTit.empty() ? 0 : textHeight(5);
    double nXTitH = cTitX.empty() ? 0 : textHeight(6);
    double nYTitH = cTitY.empty() ? 0 : textHeight(7);
    double nYLabH = aYVals.empty() ? 0 : textHeight(4);
    bool l3d = nType == 3 ? false : l3D;
    bool lxv = nType == 4 ? false : lxVal;
    bool lyv = nType == 4 ? false : lyVal;
    bool lBars = nType == 1;
    for (const auto& s : aSeries)
        if (s.nType && *s.nType == 1) lBars = true;

    // 2. widths; data padded to the longest series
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
    nLegW = std::min(nLegW, std::max(80.0, chartW / 3));
    if (lViewSRLegend) {
        double w = 0;
        for (const auto& s : aSeries) w = std::max(w, textWidth(s.cSide, 4));
        nSideW = 5 + std::min(w, std::max(40.0, chartW / 6));
    }
    {
        // the axis' picture from the data's range, so that its labels neither overflow nor all
        // read the same
        double top = std::fabs(nMaxVal), bottom = std::fabs(nMinVal);
        for (const auto& dat : aData)
            for (const auto& x : dat)
                if (x) (*x >= 0 ? top : bottom) = std::max(*x >= 0 ? top : bottom, std::fabs(*x));
        const double m = std::max(DetMaxVal(top), DetMaxVal(bottom));
        axisPicture_ = ztAxisPicture(cPicture, m, m / (nXRanges == 0 ? 1 : nXRanges));
    }
    double nValW = std::max(textWidth(axisPicture_, 2), 30.0);
    padData();
    const int nMx = nMax();

    // 3., 4. the plot area; on a printer the given box narrowed by the screen's margins
    double h = 1, v = 1;
    if (printing) {
        h = oPrn->logicalDpiX() / 88.0;
        v = oPrn->logicalDpiY() / 90.0;
    }
    h_ = h;
    v_ = v;
    double tMarg = lTitle ? nSubH + nTitH + 20 : 15;
    double lMarg = lTitle ? nXTitH + 15 : 15;
    double bMarg = lTitle ? nYTitH + 15 : 15;
    double rMarg = lLegends ? nLegW + 5 : 15;
    double nTop, nLeft, nBottom, nRight;
    if (printing) {
        // the screen's margins, their fixed pixels scaled like every other offset on the page, so
        // that titles, axis texts and legend stay inside the box
        tMarg = lTitle ? nSubH + nTitH + 20 * v : 15 * v;
        lMarg = lTitle ? nXTitH + 15 * h : 15 * h;
        bMarg = lTitle ? nYTitH + 15 * v : 15 * v;
        rMarg = lLegends ? nLegW + 5 * h : 15 * h;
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
    if (lFull) {
        nTop = 5;
        nLeft = 2;
        nBottom = height() - 5;
        nRight = width() - 2;
    }
    if (lxv) nLeft += nValW;
    if (lyv) nBottom -= nYLabH;

    // 5. depth, plot height, category step
    double d = l3d ? nBarD * v : 1;
    double nPlotH = nBottom - nTop - d;
    double nStep = (nRight - nSideW - nLeft) / (nMx + 1);
    oArea = {nTop, nLeft, nBottom, nRight, d, nStep, h, v};

    // 7. background
    const bool hasBack = hasBackground();
    if (!printing) {
        p_->fillRect(QRectF(0, 0, width(), height()), qc(nClrPane));
        p_->setPen(qc(kGrey));
        p_->drawLine(0, 0, width() - 1, 0);
        p_->drawLine(0, 0, 0, height() - 1);
        p_->setPen(Qt::white);
        p_->drawLine(0, height() - 1, width() - 1, height() - 1);
        p_->drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
    if (hasBack) {
        QImage bg(qs(cBitmap));
        if (!bg.isNull()) p_->drawImage(QRectF(0, 0, width(), height()), bg);
    } else if (!printing && nType != 4) {
        p_->fillRect(QRectF(QPointF(nLeft, nTop), QPointF(nRight, nBottom - d)), qc(nClrBack));
    }

    // 8. frame
    if (nType != 4) {
        if (!l3d) {
            DrawLine(nBottom - d, nLeft, nBottom - d, nRight, kLightGrey);
            DrawLine(nTop, nRight, nBottom - d, nRight, kLightGrey);
            DrawLine(nTop, nLeft, nTop, nRight, kGrey);
            DrawLine(nTop, nLeft, nBottom - d, nLeft, kGrey);
        } else {
            // left wall, hatched
            for (double r = nTop + 4; r < nBottom; r += 4)
                DrawLine(r, nLeft - d, std::max(nTop, r - d), nLeft, kSilver);
            DrawBox(nTop, nLeft, nBottom - d, nRight, kGrey);                       // back wall
            DrawLine(nTop, nLeft, nTop + d, nLeft - d, kGrey);
            DrawLine(nTop + d, nLeft - d, nBottom, nLeft - d, kBlack);               // front of the left wall
            DrawLine(nBottom - d, nLeft, nBottom, nLeft - d, kBlack);                // floor
            DrawLine(nBottom, nLeft - d, nBottom, nRight - d, kBlack);
            DrawLine(nBottom - d, nRight, nBottom, nRight - d, kBlack);
        }
    }

    // 9. titles
    if (lTitle) {
        if (nType != 4) {
            double mid = (nLeft + nRight) / 2;
            sayShadow(nTop - (10 * v + nSubH + nTitH), lcTitle ? mid : nLeft, cTitle, 1, nClrT, aSTitle[0],
                      lcTitle ? Align::Centre : Align::Left);
            sayShadow(nTop - (5 * v + nSubH), nLeft, cSubTit, 5, nClrST, aSTitle[1]);
            double wX = textWidth(cTitX, 6);
            sayShadow(nTop + nPlotH / 2 + wX / 2, nLeft - (10 + (lxv ? nValW : 0) + nXTitH + d), cTitX, 6, nClrXT,
                      aSTitle[2], Align::Left, true);
            sayShadow(nBottom + (lyv ? nYLabH : 0) + nYTitH - 2, mid, cTitY, 7, nClrYT, aSTitle[3], Align::Centre);
        } else {
            double pl = nLeft - 15 - (lxv ? nValW : 0);
            sayShadow(nTop - (15 * v + nSubH + nTitH), (pl + nRight) / 2, cTitle, 1, nClrT, aSTitle[0], Align::Centre);
            sayShadow(nTop - (8 * v + nSubH), pl, cSubTit, 5, nClrST, aSTitle[1]);
        }
    }

    // 10. pie
    if (nType == 4) {
        double pl = nLeft - 15 - (lxv ? nValW : 0);
        double pr = lLegends ? nRight + nLegW - 15 : nRight;
        aBarCoors.clear();
        aPoints.clear();
        DrawPie(Box{nTop + 15, pl, nBottom, pr}, nLegW, h, v);
        nPenWidth = savedPenWidth;
        p_->restore();
        p_ = nullptr;
        return;
    }

    // 11. legend
    if (lLegends) {
        std::vector<std::pair<std::string, long>> entries;
        for (const auto& s : aSeries) entries.push_back({s.cName, s.nColor});
        DrawLegend(entries,
                   {nTop - 1, nTop + 2, nRight, printing ? nRight + nLegW : nRight + nLegW * h, 20 * h, nLegW - 20 * h, h, v},
                   std::nullopt);
    }

    // 12. value scale
    ZtGraphScale sc;
    sc.nMax = nMaxVal != 0 ? nMaxVal : 0;
    sc.nMin = nMinVal != 0 ? nMinVal : 0;
    for (const auto& dat : aData)
        for (const auto& x : dat)
            if (x) {
                sc.nMax = std::max(sc.nMax, *x);
                sc.nMin = std::min(sc.nMin, *x);
            }
    sc.lLabels = lxv && !(sc.nMax == 0 && sc.nMin == 0);
    sc.lZeroBased = sc.nMin <= 0;
    const bool zb = sc.lZeroBased || lBars;
    sc.nTop = sc.nMax > 0 ? DetMaxVal(sc.nMax) : 0;
    if (zb)
        sc.nBelow = sc.nMin < 0 ? DetMaxVal(std::fabs(sc.nMin)) : 0;
    else
        sc.nBelow = -DetMinVal(sc.nMin);
    double range = sc.nTop + sc.nBelow;
    double m = std::max(sc.nTop, sc.nBelow);
    sc.nScale = range > 0 ? nPlotH / range : 1;
    sc.nUsed = m * sc.nScale;
    sc.nZero = std::max(nBottom + (-sc.nBelow * sc.nScale), sc.nTop > 0 ? nTop + sc.nTop * sc.nScale + d : 0.0);
    const int ranges = nXRanges == 0 ? 1 : nXRanges;
    sc.nStep = zb ? m / ranges : (sc.nTop + sc.nBelow) / ranges;
    const double z = sc.nZero;
    {
        double r0 = zb ? z - d : nBottom - d;
        double dy = (zb ? sc.nUsed : nPlotH - d) / ranges;
        for (int i = 0; i <= nXRanges; ++i) {
            double up = r0 - i * dy, down = r0 + i * dy;
            double st = sc.nStep * i;
            if (sc.lLabels) {
                if (sc.nTop >= st) {
                    std::string t = axisText(zb ? st : -sc.nBelow + st);
                    say(up - 5 + d, nLeft - d - 10, t, 2, nClrX, Align::Right);
                    sc.aLabels.push_back(t);
                }
                if (i > 0 && -sc.nBelow <= -st) {
                    std::string t = axisText(-st);
                    say(down - 5 + d, nLeft - d - 10, t, 2, nClrX, Align::Right);
                    sc.aLabels.insert(sc.aLabels.begin(), t);
                }
            }
            if (lxGrid) {
                if (sc.nTop > st) {
                    DrawLine(up + d, nLeft - d, up, nLeft, nClrGrid, lDotted);
                    DrawLine(up, nLeft, up, nRight, nClrGrid, lDotted);
                }
                if (-sc.nBelow < -st) {
                    DrawLine(down + d, nLeft - d, down, nLeft, nClrGrid, lDotted);
                    DrawLine(down, nLeft, down, nRight, nClrGrid, lDotted);
                }
            }
        }
    }
    if (zb && !sc.lLabels) say(z - 5, nLeft - d - 3, "0", 2, nClrV, Align::Right);
    sc.nDiv = (sc.nUsed == 0 || m == 0) ? 0.01 : m / sc.nUsed;
    const double u = sc.nDiv;
    oScale = sc;

    // categories: vertical grid and labels
    for (int j = 1; j <= nMx; ++j) {
        double x = nLeft + j * nStep;
        if (lyGrid) {
            DrawLine(nBottom - d, x, nTop, x, nClrGrid, true);
            if (l3d) DrawLine(nBottom - d, x, nBottom, x - d, nClrGrid, true);
        }
        if (lyv && !aYVals.empty()) say(nBottom + 5, x - d, aYVals[j - 1], 3, nClrY, Align::Centre, nStep);
    }
    aBarCoors.clear();
    aPoints.clear();

    // 13. bars
    const bool one = nMx == 1;
    double w = 0, w0 = 0;
    if (n > 0) {
        if (one) {
            w = 2 * nStep / (n + 1) - nBarSep;
            double x = nLeft + nBarSep - d + w / 2;
            for (int s = 0; s < n; ++s) {
                const auto& val = aData[s][0];
                if (serieType(aSeries[s]) == 1 && val) {
                    double hgt = *val / u + d;
                    DrawBar(x, z, hgt, w, d, aSeries[s].nColor, 1, s + 1, serie3D(aSeries[s]));
                    aBarCoors.push_back({x, z, hgt, w, s + 1, 1, *val});
                }
                x += w + nBarSep;
            }
        } else {
            w0 = nStep - nBarSep;
            double x = nLeft + nBarSep - d + w0 / 2 + 1;
            w = w0 / n - 1;
            for (int j = 0; j < nMx; ++j) {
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
    }
    auto rowOf = [&](double val) { return z - (val / u + d); };
    auto colOf = [&](int j) { return nLeft + (j + 1) * nStep; };   // j 0-based

    // lines
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        if (serieType(ser) != 2) continue;
        for (int j = 0; j + 1 < nMx; ++j) {
            const auto &a = aData[s][j], &b = aData[s][j + 1];
            if (!a || !b) continue;
            double x1 = colOf(j), y1 = rowOf(*a), x2 = colOf(j + 1), y2 = rowOf(*b);
            if (lDegrade) {
                DrawLine(y1 - 1, x1, y2 - 1, x2, ser.nColor);
                DrawLine(y1, x1, y2, x2, LightColor(100, ser.nColor));
                DrawLine(y1 + 1, x1, y2 + 1, x2, ser.nColor);
            } else if (serie3D(ser)) {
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
    // point circles
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        if ((ser.lCircles && !*ser.lCircles) || !(ser.l3D && !*ser.l3D)) continue;
        for (int j = 0; j < nMx; ++j)
            if (aData[s][j]) Circle(rowOf(*aData[s][j]) - 2, colOf(j) - 2, 6, ser.nColor);
    }
    // the bar column of series s when there is one value per series
    auto oneCol = [&](int s) { return nLeft + nBarSep - d + w / 2 + s * (w + nBarSep); };
    // point connecting lines
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        if (serieType(ser) != 3 || (ser.lLines && !*ser.lLines)) continue;
        int last = -1;
        for (int j = 0; j < nMx; ++j) {
            if (!aData[s][j]) continue;
            if (last >= 0) DrawLine(rowOf(*aData[s][last]), colOf(last), rowOf(*aData[s][j]), colOf(j), ser.nColor);
            last = j;
        }
    }
    // point markers
    for (int s = 0; s < n; ++s) {
        const auto& ser = aSeries[s];
        if (serieType(ser) != 3) continue;
        for (int j = 0; j < nMx; ++j) {
            if (!aData[s][j]) continue;
            double r = rowOf(*aData[s][j]);
            double x = one ? oneCol(s) : colOf(j);
            if (nPoint == 2) {
                DrawLine(r, x - 5 * h, r, x + 6 * h, ser.nColor);
                DrawLine(r - 5 * v, x, r + 6 * v, x, ser.nColor);
                p_->fillRect(QRectF(x - 2 * h, r - 2 * v, 5 * h, 5 * v), qc(ser.nColor));
            } else if (nPoint == 3) {
                DrawLine(r, x - 4 * h, r, x + 5 * h, ser.nColor);
                DrawLine(r - 4 * v, x, r + 5 * v, x, ser.nColor);
                Circle(r - 3 * v, x - 3 * h, 8 * h, nClr);
                Circle(r - 2 * v, x - 2 * h, 6 * h, nClr);
                Circle(r - 1 * v, x - 1 * h, 4 * h, nClr);
            } else {
                Circle(r - 2 * v, x - 2 * h, 6 * h, ser.nColor);
                Circle(r - 2 * v, x - 2 * h, 5 * h, ser.nColor);
                Circle(r - 2 * v, x - 2 * h, 4 * h, ser.nColor);
            }
            if (!printing) aPoints.push_back({r, x, s + 1, j + 1, *aData[s][j]});
        }
    }
    // overlay line through the bar tops
    if (lLine) {
        for (int s = 1; s <= n; ++s) {
            const ZtBarCoor* prev = nullptr;
            for (const auto& b : aBarCoors) {
                if (b.nSerie != s) continue;
                double top = b.nY - b.nHeight + d;
                Circle(top - 3, b.x + b.nWidth / 2 - 3, 6, kBlack);
                if (prev) DrawLine(prev->nY - prev->nHeight + d, prev->x + prev->nWidth / 2, top, b.x + b.nWidth / 2, 65535);
                prev = &b;
            }
        }
    }
    // values
    if (lViewVal) {
        for (int s = 0; s < n; ++s) {
            const auto& ser = aSeries[s];
            if (ser.lViewVal && !*ser.lViewVal) continue;
            for (int j = 0; j < nMx; ++j) {
                if (!aData[s][j]) continue;
                double val = *aData[s][j];
                std::string t = numberText(val);
                if (one)
                    say(z - val / u - 12, nLeft + nBarSep - d + 1.5 * w + 2 + s * (w + nBarSep), t, 8, nClrV, Align::Centre);
                else if (nType == 1)
                    say(z - val / u - 12, nLeft + nBarSep - d + w0 / 2 + w + 2 + s * (w + 1) + j * (n * (w + 1) + nBarSep), t,
                        8, nClrV, Align::Centre);
                else
                    say(rowOf(val) - 12, colOf(j), t, 8, nClrV, Align::Centre);
            }
        }
    }
    // side texts, next to each series' last value
    if (lViewSRLegend) {
        for (int s = 0; s < n; ++s) {
            for (int j = nMx - 1; j >= 0; --j) {
                if (!aData[s][j]) continue;
                say(rowOf(*aData[s][j]) - (printing ? 12 : 6), nRight - nSideW + 1, aSeries[s].cSide, 4, nClrV, Align::Left,
                    nSideW - 1);
                break;
            }
        }
    }
    // zero line
    if (zb) {
        if (l3d) {
            long c = sc.nBelow != 0 ? kGrey : kBlack;
            DrawLine(z - d, nRight - 1, z, nRight - d - 1, c);
            DrawLine(z, nLeft - d, z, nRight - d, c);
        } else {
            DrawLine(z - 1, nLeft - 2, z - 1, nRight, (sc.nTop > 0 && sc.nBelow > 0) ? 255 : kBlack);
        }
    }
    nPenWidth = savedPenWidth;
    p_->restore();
    p_ = nullptr;
}

// ---- printing ---------------------------------------------------------------------------------

void ZT_TGraph::Print(QPainter& p, QPaintDevice* printer, double nTop, double nLeft, double nWidth, double nHeight) {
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
    QSaveFile out(qs(cFile));
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (!img.save(&out, "BMP")) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

// ---- tool tips and menu -----------------------------------------------------------------------

std::string ZT_TGraph::toolTipAt(int nRow, int nCol) {
    if (!bToolTip) return cToolTip;
    for (const auto& b : aBarCoors) {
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
    if (!lPopUp) return QWidget::contextMenuEvent(e);
    PopMenu(e->pos().y(), e->pos().x());
}

const std::string& ZT_TGraph::menuText(int item, int language) {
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
    static std::function<std::string(const std::string&, const std::string&)> hook;
    return hook;
}

QMenu* ZT_TGraph::BuildPopMenu(QWidget* parent) {
    const int lang = (nLanguage >= 1 && nLanguage <= 3) ? nLanguage : 3;
    auto T = [&](int i) { return qs(menuText(i, lang)); };
    auto* menu = new QMenu(parent);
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
    menu->exec(mapToGlobal(QPoint(nCol, nRow)));
    menu->deleteLater();
}
