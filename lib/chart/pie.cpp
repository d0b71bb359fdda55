// The pie of the chart control: slices by series or by period, legend, 2D circle or 3D ellipse.
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "chart/ZT_TGraph.h"
#include "chart/colours.h"
#include "platform/picture.h"
#include "platform/style.h"

using velq::chart::Box;
using velq::chart::ClrShadow;
using velq::chart::CountPoint;
using velq::chart::kSilver;
using velq::chart::qc;
using velq::chart::qtSpanAngle;
using velq::chart::qtStartAngle;

namespace {

// The label offsets by the slice's middle angle: {from, dx1, dx2, dy1, dy2 (2D), dy1 in 3D}.
struct LabelOffset {
    double from;
    double dx1, dx2, dy1, dy1in3D, dy2;
};
constexpr LabelOffset kOffsets[] = {
    {0, 5, 20, -8, -8, 0},       {20, 25, 20, -5, -5, 0},      {45, 25, 40, -5, -5, -5},
    {90, 15, 25, 5, 25, -20},    {135, 25, 20, 5, 25, -20},    {180, -15, 10, 5, 25, -20},
    {225, -15, -20, 5, 25, -20}, {270, -20, 0, -5, -5, 0},     {315, -20, 0, -8, -8, 0},
};
const LabelOffset& offsetFor(double m) {
    const LabelOffset* found = &kOffsets[0];
    for (const auto& o : kOffsets)
        if (m >= o.from) found = &o;
    return *found;
}

QRectF rectOf(const Box& b) { return QRectF(QPointF(b.left, b.top), QPointF(b.right, b.bottom)); }

}  // namespace

const std::array<long, 12>& ZT_TGraph::piePalette() {
    static const std::array<long, 12> palette = {10181188, 3948672,  4948018, 8532660, 1881562, 10644258,
                                                 3298472,  5260966,  3309578, 1973958, 6574180, 2005880};
    return palette;
}

std::vector<ZtPieSlice> ZT_TGraph::PieSlices(bool* byPeriodOut) const {
    const int mx = nMax();
    const bool byPeriod = aYVals.empty() || !(nValues == 1 && mx > 1);
    if (byPeriodOut) *byPeriodOut = byPeriod;
    struct Raw {
        std::optional<double> v;
        long colour;
        std::string name;
        int index;
    };
    std::vector<Raw> raw;
    if (!byPeriod) {
        if (nPieX >= 1 && nPieX <= static_cast<int>(aData.size())) {
            const GraphValues& d = aData[nPieX - 1];
            for (int k = 0; k < mx; ++k)
                raw.push_back({k < static_cast<int>(d.size()) ? d[k] : std::nullopt, piePalette()[k % 12],
                               k < static_cast<int>(aYVals.size()) ? aYVals[k] : std::string(), k + 1});
        }
    } else {
        for (size_t s = 0; s < aSeries.size(); ++s) {
            const GraphValues& d = aData[s];
            std::optional<double> v = (nPieX >= 1 && nPieX <= static_cast<int>(d.size())) ? d[nPieX - 1] : std::nullopt;
            raw.push_back({v, aSeries[s].nColor, aSeries[s].cName, static_cast<int>(s) + 1});
        }
    }
    double total = 0;
    // a value that is no number (or infinite) has no slice
    for (auto& r : raw)
        if (r.v && !std::isfinite(*r.v)) r.v.reset();
    for (const auto& r : raw)
        if (r.v) total += std::fabs(*r.v);
    std::vector<ZtPieSlice> slices;
    if (total == 0 || !std::isfinite(total)) return slices;
    for (const auto& r : raw)
        if (r.v && *r.v != 0) slices.push_back({std::fabs(*r.v) * 360.0 / total, *r.v, r.colour, r.name, r.index});
    return slices;
}

void ZT_TGraph::DrawPie(const Box& box, double, double h, double v) {
    const bool printing = oPrn != nullptr;
    bool byPeriod = false;
    std::vector<ZtPieSlice> slices = PieSlices(&byPeriod);
    double top = box.top, left = box.left, bottom = box.bottom, right = box.right;

    // legend
    std::vector<std::pair<std::string, long>> entries;
    if (!byPeriod) {
        for (size_t k = 0; k < aYVals.size(); ++k) entries.push_back({aYVals[k], piePalette()[k % 12]});
    } else {
        for (const auto& s : aSeries) entries.push_back({s.cName, s.nColor});
    }
    if (lLegends) {
        const double nameAt = (byPeriod ? 20 : 25) * h;
        double L = 0;
        for (const auto& e : entries) L = std::max(L, (printing ? nameAt + 5 : 30) + textWidth(e.first, 4));
        // the legend takes at most a third of the box: the pie keeps the rest, longer names are cut
        L = std::min(L, std::max(60.0, (right - left) / 3));
        right -= L;
        // the box ends at right + L + 1: on a page L holds the scaled offsets already
        DrawLegend(entries, {top - nBarD, top - nBarD + 2, right, right + L + 1, nameAt, L - nameAt - 2, h, v}, false);
    }

    // frame
    const double ft = top - nBarD;
    DrawSunkenBox(ft, left, bottom, right, hasBackground() ? std::nullopt : std::optional<long>(nClrBack));
    aPieFrame = {ft, left, bottom, right};
    const double labelRight = right - 2;   // inside the frame's two-pixel edge

    // the pie's ellipse
    Box pie;
    if (!l3D) {
        double it = top + 15, il = left + 15, ib = bottom - 15 * v, ir = right - 15 * h;
        double side = std::max(0.0, std::min(ib - it, ir - il));
        double cx = (il + ir) / 2, cy = (it + ib) / 2;
        pie = {cy - side / 2, cx - side / 2, cy + side / 2, cx + side / 2};
    } else {
        double fw = right - left, fh = bottom - ft;
        double pw = std::max(0.0, fw - 60), ph = std::max(0.0, std::min(fh, fw / 3) - 30);
        double cx = (left + right) / 2, cy = (ft + bottom) / 2;
        pie = {cy - ph / 2, cx - pw / 2, cy + ph / 2, cx + pw / 2};
    }
    aPieBox = pie;
    const QRectF pieRect = rectOf(pie);

    if (slices.empty()) {
        // nothing to share out: an empty white outline
        p_->setBrush(Qt::NoBrush);
        p_->setPen(QPen(Qt::white, 1));
        p_->drawEllipse(pieRect);
    } else {
        const double drop = 20 * v;
        const QRectF baseRect = pieRect.translated(0, drop);
        if (l3D) {
            // base and band under the pie
            QColor base = qc(ClrShadow(32896, 3));
            p_->setPen(QPen(Qt::black, 1));
            p_->setBrush(base);
            p_->drawEllipse(baseRect);
            p_->fillRect(QRectF(QPointF(pieRect.left(), pieRect.center().y()), QPointF(pieRect.right(), baseRect.center().y())),
                         base);
            // the rim under each slice that faces the viewer
            if (slices.size() > 1) {
                double a = nPieSt;
                for (const auto& s : slices) {
                    double from = a, to = a + s.nDegrees;
                    a = to;
                    double f = std::fmod(from, 360.0), t = f + s.nDegrees;
                    if (!(t > 100 && f < 260)) continue;
                    double r1 = std::max(f, 90.0), r2 = std::min(t, 270.0);
                    if (r2 <= r1) continue;
                    QPainterPath rim;
                    const int steps = std::max(2, static_cast<int>((r2 - r1) / 2) + 1);
                    for (int i = 0; i <= steps; ++i) {
                        auto pt = CountPoint(pie, r1 + (r2 - r1) * i / steps);
                        if (i == 0)
                            rim.moveTo(pt.x, pt.y);
                        else
                            rim.lineTo(pt.x, pt.y);
                    }
                    for (int i = steps; i >= 0; --i) {
                        auto pt = CountPoint(pie, r1 + (r2 - r1) * i / steps);
                        rim.lineTo(pt.x, pt.y + drop);
                    }
                    rim.closeSubpath();
                    p_->setPen(Qt::NoPen);
                    p_->setBrush(qc(ClrShadow(s.nColor, 48)));
                    p_->drawPath(rim);
                }
            }
        }
        // the slices, every one however thin: their edges in Qt's sixteenths of a degree are
        // rounded from the running total, so they close the circle, and a slice spans one at least
        double a = nPieSt;
        int edge = qtStartAngle(a);
        for (const auto& s : slices) {
            a += s.nDegrees;
            const int next = qtStartAngle(a);
            const int span = std::min(-1, next - edge);
            p_->setPen(s.nDegrees <= 1 ? Qt::NoPen : QPen(lBorders ? Qt::black : qc(s.nColor), 1));
            p_->setBrush(qc(s.nColor));
            p_->drawPie(pieRect, edge, span);
            edge += span;
        }
        p_->setBrush(Qt::NoBrush);
        // labels
        if (lViewVal) {
            a = nPieSt;
            for (const auto& s : slices) {
                double from = a;
                a += s.nDegrees;
                if (s.nDegrees <= 3) continue;
                double m = std::fmod(from + s.nDegrees / 2, 360.0);
                if (m < 0) m += 360;
                auto pt = CountPoint(pie, m);
                const LabelOffset& o = offsetFor(m);
                long colour = s.nValue < 0 ? 128 : nClrX;
                std::string pct = velq::TRANSFORM(velq::Value(s.nDegrees * 100 / 360), "999%");
                double w = textWidth(pct, 8), t = textHeight(8);
                double dy1 = l3D ? o.dy1in3D : o.dy1;
                // the percentage, a few characters, moves left to stay whole inside the frame
                say(pt.y - t / 2 + dy1 + (printing ? 30 * v : 1), std::min(pt.x - w / 2 + o.dx1, labelRight - w), pct, 8,
                    colour);
                // the name and the value run from their column to the frame's inner edge, and are
                // cut there: a long one never runs over the frame into the legend
                const double col = pt.x - w / 2 - o.dx2;
                const double room = std::max(1.0, labelRight - col);
                if (!aYVals.empty()) say(pt.y + t / 2 + o.dy2 - 10, col, s.cName, 8, colour, Align::Left, room);
                say(pt.y + t / 2 + o.dy2, col, valueText(s.nValue), 8, colour, Align::Left, room);
            }
        }
    }
    // the category-axis title, at the foot
    if (aSTitle[3]) say(bottom - 25 * v + 1.5, right - 25 * h + 1.5, cTitY, 8, kSilver, Align::Right);
    say(bottom - 25 * v, right - 25 * h, cTitY, 8, nClrYT, Align::Right);
}
