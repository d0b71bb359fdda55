#pragma once
// Charts the tests draw, and the comparison of a picture with its reference in tests/chart/refs.
#include <QImage>
#include <memory>
#include <string>

#include "chart/ZT_TGraph.h"

namespace velq::test {

// A chart of that size with two series of five months (a missing value in the first).
std::unique_ptr<ZT_TGraph> sampleChart(int nType, bool l3D, int width = 500, int height = 350);

// The colour of a pixel as the settings' value (red + 256 green + 65536 blue).
long pixelBgr(const QImage& img, int x, int y);

// Keeps the picture under build/test-artifacts/ui/<name>.png and compares it with refs/<name>.png:
// at most 0.5 % of the pixels may differ, a pixel differing when it is more than 64 in a component
// from each of the reference's pixels at its place and one pixel beside it. A failure leaves
// <name>-diff.png beside it (differences in red). VELQ_UPDATE_REFS=1 writes the reference.
::testing::AssertionResult matchesReference(const QImage& img, const std::string& name);

// The comparison of matchesReference, of two pictures in hand (a failure leaves <name>-diff.png).
::testing::AssertionResult samePicture(const QImage& img, const QImage& reference, const std::string& name);

}  // namespace velq::test
