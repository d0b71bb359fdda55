/*
 * Places controls given in pixels by turning them into the window layer's cells and handing them
 * to its own creation calls. Fields, lists, check boxes, search buttons and texts each go through
 * the conversion of their kind, so a position must be converted with the pair that matches the
 * control; a frame uses the text pair for both corners.
 */
#include "ui/place.h"

namespace velq::ui::place {

// The text is set 4 px lower and 10 px further right than asked: y 20, x 30 is converted as 24,
// 40, and wideLabel makes that 24, 50.
Say label(const Window& w, double y, double x, const std::string& text, int page) {
    return WINDOWTEXT(w, textRow(y + 4), textCol(x + 10), Value(text), page, "Courier New", 14);
}

Say wideLabel(const Window& w, double y, double x, const std::string& text, int page) {
    return label(w, y, x + 10, text, page);
}

Say readout(const Window& w, double y, double x, int page, size_t width) {
    return WTEXTWINDOW(w, textRow(y + 4), textCol(x), Value(std::string(width, ' ')), page, "Arial", 12, 0x800000,
                       false);
}

Get get(const Window& w, double y, double x, double width, const std::string& picture, const std::string& message,
        int page) {
    return WGETWINDOW(w, getRow(y), getCol(x), width, picture, message, page);
}

Combo combo(const Window& w, double y, double x, const std::vector<std::string>& items, const std::string& message,
            int page, double width) {
    return WCOMBOWINDOW(w, comboRow(y), comboCol(x), items, message, page, width);
}

Check check(const Window& w, double y, double x, const std::string& caption, const std::string& message, int page) {
    Check c = CHECKNEW(w, page);
    WADDCHECK(c, checkRow(y), checkCol(x), caption, message);
    return c;
}

void box(const Window& w, double top, double left, double bottom, double right, const std::string& title, int page) {
    WBOXWINDOW(w, textRow(top), textCol(left), textRow(bottom), textCol(right), title, page);
}

SButton search(const Window& w, double y, double x, Block action, const std::string& message, int page) {
    return WSBUTTONWINDOW(w, sbuttonRow(y), sbuttonCol(x), std::move(action), message, page, 1, 0, -1, -1,
                          "search16");
}

}  // namespace velq::ui::place
