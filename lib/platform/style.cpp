/*
 * Translates Windows colour numbers and font names into RGB values and the font families used
 * here, by bit arithmetic and a fixed table.
 */
#include "platform/style.h"

#include <map>

#include "platform/utf8.h"

namespace velq {

Rgb rgbFromBgr(long bgr) {
    // Bits above the lowest 24 are dropped; 33023 = 255 + 256 * 128 gives r 255, g 128, b 0.
    return Rgb{static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF)};
}

long bgrFromRgb(const Rgb& c) { return c.r + 256L * c.g + 65536L * c.b; }

std::string fontFamilyFor(const std::string& name) {
    static const std::map<std::string, std::string> table = {
        {"ARIAL", "Liberation Sans"},          {"MS SANS SERIF", "Liberation Sans"},  {"SEGOE UI", "Liberation Sans"},
        {"SEGOE UI LIGHT", "Liberation Sans"}, {"TAHOMA", "Liberation Sans"},         {"COURIER NEW", "Liberation Mono"},
        {"COURIER", "Liberation Mono"},        {"TIMES NEW ROMAN", "Liberation Serif"}, {"VERDANA", "DejaVu Sans"},
    };
    // The table's keys are upper case, so case and outer spaces don't matter.
    auto it = table.find(utf8::upper(utf8::trim(name)));
    return it == table.end() ? name : it->second;
}

const std::vector<std::string>& substitutedFontNames() {
    // Must list the same names as the table above.
    static const std::vector<std::string> names = {"Arial", "MS Sans Serif", "Segoe UI", "Segoe UI Light", "Tahoma",
                                                   "Courier New", "Courier", "Times New Roman", "Verdana"};
    return names;
}

bool isFixedPitchFont(const std::string& name) { return utf8::upper(name).find("COURIER") != std::string::npos; }

}  // namespace velq
