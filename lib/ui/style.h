#pragma once
// Colours, fonts, named pictures and keys of the window layer, each converted in one place.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <string>

class QKeyEvent;
class QWidget;

namespace velq::ui {

// A colour of the settings object (Windows value: red + 256 * green + 65536 * blue).
QColor winColor(long bgr);
long winValue(const QColor& c);

// A font by its Windows name: "Arial", "Courier New", "Times New Roman", "MS Sans Serif",
// "Verdana" and "Segoe UI" are drawn with the metric-compatible fonts of this system.
// A negative height is the character height in pixels, a positive one the cell height.
QFont uiFont(const std::string& name, int height, bool bold = false, bool italic = false, bool underline = false);
QString substituteFamily(const std::string& name);
// Registers the substitutions with Qt (done once by the first window).
void installFontSubstitutions();

// Named bitmaps and icons ("alert", "ok16", "calendar", "i005", "Apresent" ...), drawn for this
// program; a null pixmap when there is none of that name.
QPixmap namedPixmap(const std::string& name, QSize size = {});
QIcon namedIcon(const std::string& name);
bool hasNamedPicture(const std::string& name);

// The frame of every top-level window of the program, set here and nowhere else: a title bar
// when caption is true (frameless otherwise) and a close box when closeBox is true. No window
// gets minimise, maximise or help buttons: they are fixed-size and run modal over the one below.
void setWindowFrame(QWidget* w, bool caption, bool closeBox);

// Key codes as the screens compare them (the Windows virtual-key codes; printable keys give
// their character code).
namespace vk {
enum Key : int {
    Back = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Escape = 27, Space = 32,
    Prior = 33, Next = 34, End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40,
    Insert = 45, Delete = 46,
    F1 = 112, F2 = 113, F3 = 114, F4 = 115, F5 = 116, F6 = 117, F7 = 118, F8 = 119, F9 = 120,
    F10 = 121, F11 = 122, F12 = 123,
};
}
// The key code of a Qt key event (0 for keys the program does not know).
int keyCode(const QKeyEvent* e);
int keyCodeFromQt(int qtKey, const QString& text);

}  // namespace velq::ui
