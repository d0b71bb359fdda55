#pragma once
// The controls of a screen laid out in pixels of the dialog (or of its folder page): each takes
// its pixel position and lands where the window layer puts that pixel for its kind of control.
#include <string>
#include <vector>

#include "ui/units.h"
#include "ui/window.h"

namespace velq::ui::place {

// the pixel-to-cell conversions of every control kind (getRow, textCol, buttonRow, ...)
using namespace velq::ui::units::at;

// A label at pixel y, x (Courier New 14, as the forms write them).
Say label(const Window& w, double y, double x, const std::string& text, int page = 0);
// A label of a form that keeps a margin 10 px wider to the window's edge.
Say wideLabel(const Window& w, double y, double x, const std::string& text, int page = 0);
// A read-only text of width blanks at pixel y, x (Arial 12, dark red), filled later.
Say readout(const Window& w, double y, double x, int page, size_t width);
// An entry field at pixel y, x.
Get get(const Window& w, double y, double x, double width, const std::string& picture, const std::string& message,
        int page = 0);
// A list of width characters at pixel y, x.
Combo combo(const Window& w, double y, double x, const std::vector<std::string>& items, const std::string& message,
            int page, double width);
// A check box at pixel y, x.
Check check(const Window& w, double y, double x, const std::string& caption, const std::string& message, int page = 0);
// A titled frame from pixel top, left to bottom, right.
void box(const Window& w, double top, double left, double bottom, double right, const std::string& title, int page = 0);
// The small search button at pixel y, x.
SButton search(const Window& w, double y, double x, Block action, const std::string& message, int page = 0);

}  // namespace velq::ui::place
