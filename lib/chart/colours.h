#pragma once
// The chart's own fixed colours (settings' values: red + 256 green + 65536 blue) of frames,
// edges, shadows and outlines, and their form for the painter. For the chart's sources only.
#include <QColor>

#include "chart/ZT_TGraph.h"

namespace velq::chart {

inline constexpr long kGrey = 8421504;        // 128, 128, 128: upper edges of sunken boxes
inline constexpr long kLightGrey = 14803425;  // 225, 225, 225: lower edges of sunken boxes
inline constexpr long kSilver = 12632256;     // 192, 192, 192: title shadows, wall hatching
inline constexpr long kBlack = 0;

inline QColor qc(long bgr) { return ztGraphColor(bgr); }

}  // namespace velq::chart
