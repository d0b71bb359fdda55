#pragma once
// Colours and font names as the settings and screens give them, converted for this system in one
// place; the window layer, the printer device and the charts build their colours and fonts from these.
#include <string>
#include <vector>

namespace velq {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A colour value of the settings (the Windows form: red + 256 * green + 65536 * blue) as RGB, and back.
Rgb rgbFromBgr(long bgr);
long bgrFromRgb(const Rgb& c);

// The family this system draws for a Windows font name: "Arial", "MS Sans Serif", "Segoe UI" and
// "Tahoma" → Liberation Sans, "Courier New" → Liberation Mono, "Times New Roman" → Liberation Serif,
// "Verdana" → DejaVu Sans (metric-compatible); any other name is returned as given.
std::string fontFamilyFor(const std::string& windowsName);

// The Windows names that have a substitute (for registering the substitutions with a toolkit).
const std::vector<std::string>& substitutedFontNames();

// Whether a Windows font name is a fixed-pitch family.
bool isFixedPitchFont(const std::string& windowsName);

}  // namespace velq
