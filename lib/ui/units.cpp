/*
 * Sizes a dialog from its rectangle's edges, given in pixels or text cells.
 */
#include "ui/units.h"

namespace velq::ui::units {

QSize dialogSize(double top, double left, double bottom, double right, bool pixel) {
    if (pixel) return {static_cast<int>(right - left), static_cast<int>(bottom - top)};
    // Truncating edges before subtracting can add a pixel: rows 1.5 to 3 give 45 - 22 = 23, not
    // 22.
    int t = static_cast<int>(top * kRowPx), l = static_cast<int>(left * kColPx);
    int b = static_cast<int>(bottom * kRowPx), r = static_cast<int>(right * kColPx);
    return {r - l, b - t};
}

}  // namespace velq::ui::units
