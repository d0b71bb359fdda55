#pragma once
// TScrWnd: scrolls a window whose content is drawn larger than its client area. It binds the
// window's scroll bars to one position per axis and moves the window's pixels when a position
// changes: 13 pixels a vertical position, 4 a horizontal one, a page being 10 positions.
//
//   TScrWnd scroll(area, 1, 40, 1, 70);   // the area must outlive the scroller
#include <QObject>
#include <QPointer>
#include <QRect>
#include <optional>

class QAbstractScrollArea;
class QScrollBar;

namespace velq::ui {

class TScrWnd : public QObject {
    Q_OBJECT
public:
    static constexpr int kVPixels = 13;
    static constexpr int kHPixels = 4;
    static constexpr int kPageStep = 10;

    // A window without a horizontal (vertical) bar, i.e. with Qt::ScrollBarAlwaysOff, scrolls on
    // the other axis only. The area scrolled by line steps defaults to the client rectangle.
    TScrWnd(QAbstractScrollArea* window, int vMin, int vMax, int hMin, int hMax,
            std::optional<QRect> area = std::nullopt);

    QPointer<QAbstractScrollArea> oWnd;
    int nVPos = 0;
    int nHPos = 0;
    std::optional<QRect> aArea;

    void SetScroll(int vMin, int vMax, int hMin, int hMax);

    void VScroll();
    void VScrollThumb(int position);
    void VScrollTrack(int position);
    void VScrollPgDown();
    void VScrollPgUp();
    void HScroll();
    void HScrollThumb(int position);
    void HScrollTrack(int position);
    void HScrollPgDown();
    void HScrollPgUp();

    // The last pixel movement (dx, dy) and the rectangle it applied to, for whoever watches.
    struct Movement {
        int dx = 0, dy = 0;
        QRect rect;
    };
    std::optional<Movement> lastMovement;

private:
    QScrollBar* bar(Qt::Orientation o) const;
    bool inRange(Qt::Orientation o, int pos) const;
    void move(int dx, int dy, const QRect& rect);
    QRect client() const;
    void bind(Qt::Orientation o);
};

}  // namespace velq::ui
