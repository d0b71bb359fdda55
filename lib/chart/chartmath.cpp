/*
 * Supplies the geometry and colour arithmetic the charts draw with. Angles start at the top and
 * grow clockwise; SIN and COS feed CountPoint with rounded values, and the two Qt converters
 * restate the same angles for the painter. ClrShadow unpacks a colour to RGB, takes it to integer
 * HSL, darkens it and packs it again. The functions here keep no state of their own, so they can
 * be called in any order.
 */
#include "chart/chartmath.h"

#include <algorithm>
#include <cmath>

#include "platform/style.h"

namespace velq::chart {

namespace {
constexpr double kPi = 3.14159265358979323846;

double cut6(double v) {
    double r = std::round(v * 1e6) / 1e6;
    return r == 0 ? 0.0 : r;   // no negative zero
}
int clampByte(double v) { return std::clamp(static_cast<int>(v), 0, 255); }

// t1 and t2 are the lowest and highest component. At most one turn is added or taken, enough for a
// hue of 0..1 shifted by a third.
double hueToRgb(double t1, double t2, double h) {
    if (h < 0) h += 1;
    if (h > 1) h -= 1;
    if (6 * h < 1) return t1 + (t2 - t1) * 6 * h;
    if (2 * h < 1) return t2;
    if (3 * h < 2) return t1 + (t2 - t1) * (2.0 / 3.0 - h) * 6;
    return t1;
}
}  // namespace

double PI() { return 3.1415926536; }
double RADTODEG(double radians) { return radians * 180.0 / kPi; }
double DEGTORAD(double degrees) { return degrees * kPi / 180.0; }
int SIGNO(double value) { return value < 0 ? -1 : 1; }

Angle360 ANGLE360(double degrees) {
    double a = std::fmod(degrees, 360.0);
    double positive = a < 0 ? a + 360.0 : a;
    // -30 becomes 330, and 330 / 90 truncates to 3, giving quadrant 4. The limit of 4 catches a
    // tiny negative angle, whose sum with 360 rounds to 360 itself and would give 5.
    int quadrant = std::min(4, static_cast<int>(positive / 90.0) + 1);
    return {a, quadrant};
}

double SIN(double angle, bool lRadians) { return cut6(std::sin(lRadians ? angle : DEGTORAD(angle))); }
double COS(double angle, bool lRadians) { return cut6(std::cos(lRadians ? angle : DEGTORAD(angle))); }

PointXY CountPoint(const Box& b, double degrees) {
    double a = degrees;
    while (a >= 360) a -= 360;
    while (a < 0) a += 360;
    return {(b.left + b.right) / 2 + (b.right - b.left) / 2 * SIN(a),
            (b.top + b.bottom) / 2 - (b.bottom - b.top) / 2 * COS(a)};
}

// The top, 0, becomes 1440, and 3 o'clock, 90, becomes 0.
int qtStartAngle(double degrees) { return static_cast<int>(std::lround((90.0 - degrees) * 16.0)); }
int qtSpanAngle(double degrees) { return static_cast<int>(std::lround(-degrees * 16.0)); }

std::array<int, 3> RGB2HSL(int red, int green, int blue) {
    double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 2, h = 0, s = 0;
    if (mx != mn) {
        double delta = mx - mn;
        s = l < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
        if (r == mx)
            h = (g - b) / delta;
        else if (g == mx)
            h = 2 + (b - r) / delta;
        else
            h = 4 + (r - g) / delta;
        h /= 6;
    }
    int hue = static_cast<int>(h * 239);
    // Negative when red is highest and blue exceeds green: 255, 0, 128 gives -19, stored as 221.
    if (hue < 0) hue += 240;
    return {hue, static_cast<int>(s * 239), static_cast<int>(l * 239)};
}

std::array<int, 3> RGB2HSL(long bgr) {
    Rgb c = rgbFromBgr(bgr);
    return RGB2HSL(c.r, c.g, c.b);
}

std::array<int, 3> HSL2RGB(int hue, int saturation, int luminance) {
    double h = hue / 239.0, s = saturation / 239.0, l = luminance / 239.0;
    double r = l, g = l, b = l;
    if (s != 0) {
        double t2 = l < 0.5 ? l * (1 + s) : l + s - l * s;
        double t1 = 2 * l - t2;
        r = hueToRgb(t1, t2, h + 1.0 / 3.0);
        g = hueToRgb(t1, t2, h);
        b = hueToRgb(t1, t2, h - 1.0 / 3.0);
    }
    return {static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255)};
}

long ClrShadow(long bgr, int n) {
    auto hsl = RGB2HSL(bgr);
    int l = hsl[2] - n;
    // Grey 128, 128, 128 has luminance 119; lowered by 48 it is 71, which comes back as 75, 75,
    // 75.
    if (l <= 0) return 0;
    auto rgb = HSL2RGB(hsl[0], hsl[1], l);
    return bgrFromRgb({clampByte(rgb[0]), clampByte(rgb[1]), clampByte(rgb[2])});
}

long LightColor(int n, long bgr) {
    Rgb c = rgbFromBgr(bgr);
    return bgrFromRgb({std::min(255, c.r + n), std::min(255, c.g + n), std::min(255, c.b + n)});
}

}  // namespace velq::chart
