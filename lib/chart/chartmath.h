#pragma once
// The numbers behind the charts: angles in degrees (0 at the top, growing clockwise, as the
// charts count them), points on an ellipse, and the HSL shading of colours on the 0..239 scale.
#include <array>

namespace velq::chart {

// A box in device pixels: rows top..bottom, columns left..right.
struct Box {
    double top = 0, left = 0, bottom = 0, right = 0;
};
struct PointXY {
    double x = 0, y = 0;
};

// An angle reduced into one turn with its sign kept, and its quadrant 1..4 (a negative angle
// counts its quadrant backwards: -30 is in quadrant 4).
struct Angle360 {
    double angle = 0;
    int quadrant = 1;
};

double PI();
double RADTODEG(double radians);
double DEGTORAD(double degrees);
int SIGNO(double value);                      // -1 for a negative number, else 1
Angle360 ANGLE360(double degrees);
// Sine and cosine, of degrees unless lRadians, rounded half away from zero to 6 decimals.
double SIN(double angle, bool lRadians = false);
double COS(double angle, bool lRadians = false);

// The point at that angle on the ellipse inscribed in the box.
PointXY CountPoint(const Box& box, double degrees);

// The Qt form of a chart angle: 1/16 degree, counted anticlockwise from 3 o'clock. A slice from
// `start` over `span` degrees clockwise is drawn with qtStartAngle(start) and qtSpanAngle(span).
int qtStartAngle(double degrees);
int qtSpanAngle(double degrees);

// HSL on the 0..239 scale, RGB components 0..255.
std::array<int, 3> RGB2HSL(int red, int green, int blue);
std::array<int, 3> RGB2HSL(long bgr);         // a packed colour (red + 256 green + 65536 blue)
std::array<int, 3> HSL2RGB(int hue, int saturation, int luminance);
// The colour (packed) with its luminance lowered by n; never darker than black.
long ClrShadow(long bgr, int n);
// Each component raised by n, at most 255.
long LightColor(int n, long bgr);

}  // namespace velq::chart
