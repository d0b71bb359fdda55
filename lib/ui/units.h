#pragma once
// Where things go on screen. Callers give window rectangles in text cells (15.1 x 7.9 pixels) or
// pixels, and controls in the control cells of their kind; every realiser converts through here.
// One dialog unit is 2 pixels on screen.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace velq::ui::units {

constexpr double kRowPx = 15.1;   // a window's text row
constexpr double kColPx = 7.9;    // a window's text column
constexpr double kUnitPx = 2.0;   // a dialog unit

// Control cells (height x width, in dialog units) of each control kind.
struct Cell {
    double h, w;
};
constexpr Cell kGetCell{13, 8};
constexpr Cell kButtonCell{18, 6};
constexpr Cell kSButtonCell{13, 8};
constexpr Cell kSayCell{14, 7};
constexpr Cell kRadioCell{13, 7};
constexpr Cell kComboCell{14, 8};
constexpr Cell kBoxCell{14, 7};
constexpr Cell kFolderCell{15, 6};
constexpr Cell kIconCell{14, 8};

// Dialog units to pixels.
inline int px(double u) { return static_cast<int>(u * kUnitPx); }
// A position in control cells of a kind to pixels.
inline QPoint cellPos(double row, double col, Cell c) { return {px(col * c.w), px(row * c.h)}; }
// The dialog's size in pixels for its stored rectangle: cells (15.1 x 7.9, each edge truncated) or pixels.
QSize dialogSize(double top, double left, double bottom, double right, bool pixel);

// The realisers' conversions of a caller's cell (row r, column c) into their control cells.
inline double getRow(double r) { return r * 0.8 - 0.6; }
inline double getCol(double c) { return c * 0.45; }
inline double buttonRow(double r) { return r * 0.525; }
inline double buttonCol(double c) { return c * 0.8; }
inline double sbuttonRow(double r) { return r * 0.8 - 0.7; }
inline double sbuttonCol(double c) { return c * 0.685 + 0.2; }
inline double textRow(double r) { return r * 0.694 - 0.6; }        // labels and group boxes
inline double textCol(double c) { return c * 0.685; }
inline double comboRow(double r) { return r * 0.8 - 0.6; }
inline double comboCol(double c) { return c * 0.45; }
inline double checkRowUnits(double r) { return r * 9.75 - 6; }
inline double checkColUnits(double c) { return c * 4.8725 - 5; }
// Separator lines: in dialog units from the window's cell grid.
inline double lineRowUnits(double r) { return (r - 0.5) * kRowPx; }
inline double lineColUnits(double c) { return (c - 0.5) * kColPx; }
// Images.
inline double imageRowUnits(double r) { return r * 14; }
inline double imageColUnits(double c) { return c * 8; }
// Edit boxes and memos: a caller's edit cell in pixels.
constexpr double kEditRowPx = 9.45;
constexpr double kEditColPx = 4.25;

// Screens laid out in pixels of the dialog (or of the folder page) give each control kind the cell
// of its own that lands on that pixel: the inverses of the conversions above, rounded up a hair so
// that a pixel given comes back as itself, never one short.
namespace at {
inline double getRow(double y) { return (y + 15.6) / 20.8; }
inline double getCol(double x) { return x / 7.2; }
inline double textRow(double y) { return (y + 16.8) / 19.43; }
inline double textCol(double x) { return x / 9.59; }
inline double comboRow(double y) { return (y + 16.8) / 22.4; }
inline double comboCol(double x) { return x / 7.2; }
inline double checkRow(double y) { return (y + 12) / 19.5; }
inline double checkCol(double x) { return (x + 10) / 9.745; }
inline double sbuttonRow(double y) { return (y / 26 + 0.7) / 0.8; }
inline double sbuttonCol(double x) { return (x / 16 - 0.2) / 0.685; }
inline double buttonRow(double y) { return y / 18.9; }
inline double buttonCol(double x) { return x / 9.6; }
inline double editRow(double y) { return y / kEditRowPx; }
inline double editCol(double x) { return x / kEditColPx; }
}  // namespace at

}  // namespace velq::ui::units
