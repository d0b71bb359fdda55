/*
 * Translates between the program's Windows-style values and Qt's: colour numbers, font names and
 * heights, picture names, window frames and key codes. The functions keep no state between calls,
 * apart from the flag that lets the font substitutions be installed once. The picture functions
 * all find their file through resourcePath, which loads the compiled-in resources first, and they
 * answer an unknown name with an empty result instead of an error.
 */
#include "ui/style.h"

#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <cmath>
#include <map>

#include "platform/style.h"
#include "platform/utf8.h"

// Stays outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initUiResources() { Q_INIT_RESOURCE(ui); }

namespace velq::ui {

QColor winColor(long bgr) {
    Rgb c = rgbFromBgr(bgr);
    return QColor(c.r, c.g, c.b);
}

// The alpha of the colour is dropped, as the number has no room for it.
long winValue(const QColor& c) { return bgrFromRgb(Rgb{c.red(), c.green(), c.blue()}); }

QString substituteFamily(const std::string& name) { return QString::fromStdString(fontFamilyFor(name)); }

void installFontSubstitutions() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const std::string& n : substitutedFontNames())
        QFont::insertSubstitution(QString::fromStdString(n), substituteFamily(n));
}

QFont uiFont(const std::string& name, int height, bool bold, bool italic, bool underline) {
    QFont f(substituteFamily(name.empty() ? "MS Sans Serif" : name));
    std::string up = velq::utf8::upper(name);
    // A height of -13 gives 13 pixels; a cell height of 16 gives 16 * 0.8 = 12.8, rounded to 13.
    int pxSize = height < 0 ? -height : static_cast<int>(std::lround(height * 0.8));
    // A height of 0 ends here, since Qt refuses a pixel size that is not above zero.
    if (pxSize <= 0) pxSize = 12;
    // the old bitmap font has no size under 8 points: small requests are drawn at that size
    if (up == "MS SANS SERIF" && pxSize < 11) pxSize = 11;
    f.setPixelSize(pxSize);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStyleHint(isFixedPitchFont(name) ? QFont::TypeWriter : QFont::SansSerif);
    return f;
}

namespace {
QString resourcePath(const std::string& name) {
    initUiResources();
    QString lower = QString::fromStdString(name).toLower();
    // The drawing wins over the bitmap when a name has both. File names must be in lower case, as
    // the name asked for is lowered first.
    for (const char* ext : {".svg", ".png"}) {
        QString p = ":/velquin/" + lower + ext;
        if (QFile::exists(p)) return p;
    }
    return {};
}
}  // namespace

bool hasNamedPicture(const std::string& name) { return !resourcePath(name).isEmpty(); }

QPixmap namedPixmap(const std::string& name, QSize size) {
    QString path = resourcePath(name);
    if (path.isEmpty()) return {};
    if (path.endsWith(".svg")) {
        QSvgRenderer r(path);
        // Without a usable size the drawing's own default size is taken.
        QSize s = size.isValid() && !size.isEmpty() ? size : r.defaultSize();
        QPixmap pm(s);
        // A new pixmap has undefined content, so it is cleared before the drawing goes on top.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        r.render(&p);
        return pm;
    }
    QPixmap pm(path);
    // The bitmap is stretched to exactly the size asked for, even if that changes its proportions.
    if (size.isValid() && !size.isEmpty()) pm = pm.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return pm;
}

QIcon namedIcon(const std::string& name) {
    QString path = resourcePath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

void setWindowFrame(QWidget* w, bool caption, bool closeBox) {
    Qt::WindowFlags flags = Qt::Dialog;
    if (!caption) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // CustomizeWindowHint switches off the default title bar buttons, so just the ones named
        // here appear.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (closeBox) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    }
    // Replaces all earlier flags and hides a window already on screen, so call this before showing
    // it.
    w->setWindowFlags(flags);
}

int keyCodeFromQt(int k, const QString& text) {
    // Both ranges run without gaps: F3 is 112 + 2 = 114.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return vk::F1 + (k - Qt::Key_F1);
    switch (k) {
        case Qt::Key_Backspace: return vk::Back;
        case Qt::Key_Tab: case Qt::Key_Backtab: return vk::Tab;
        case Qt::Key_Return: case Qt::Key_Enter: return vk::Return;
        case Qt::Key_Shift: return vk::Shift;
        case Qt::Key_Control: return vk::Control;
        case Qt::Key_Escape: return vk::Escape;
        case Qt::Key_PageUp: return vk::Prior;
        case Qt::Key_PageDown: return vk::Next;
        case Qt::Key_End: return vk::End;
        case Qt::Key_Home: return vk::Home;
        case Qt::Key_Left: return vk::Left;
        case Qt::Key_Up: return vk::Up;
        case Qt::Key_Right: return vk::Right;
        case Qt::Key_Down: return vk::Down;
        case Qt::Key_Insert: return vk::Insert;
        case Qt::Key_Delete: return vk::Delete;
        default: break;
    }
    // The typed character comes before the key, so a small "a" gives 97 and a capital one 65.
    if (!text.isEmpty() && text.at(0).isPrint()) return text.at(0).unicode();
    // Reached when the text is empty or a control character: Ctrl+C still gives 67, the code of
    // the letter.
    if (k >= Qt::Key_Space && k <= Qt::Key_AsciiTilde) return k;
    return 0;
}

int keyCode(const QKeyEvent* e) { return keyCodeFromQt(e->key(), e->text()); }

}  // namespace velq::ui
