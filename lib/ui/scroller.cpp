/*
 * Turns scroll bar actions into pixel movements of the viewport. The constructor and SetScroll
 * give each bar its range and bind its signals; a signal then picks a handler, which works out the
 * new position, passes the pixel difference to move and stores the position last. The handlers
 * share nVPos and nHPos, the positions the picture now stands at, so the difference has to be
 * taken before they are overwritten. A bar that is switched off comes back as null, and the
 * handlers for its axis then do nothing.
 */
#include "ui/scroller.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <algorithm>

namespace velq::ui {

TScrWnd::TScrWnd(QAbstractScrollArea* window, int vMin, int vMax, int hMin, int hMax, std::optional<QRect> area)
    : QObject(window), oWnd(window), aArea(area) {
    SetScroll(vMin, vMax, hMin, hMax);
}

QScrollBar* TScrWnd::bar(Qt::Orientation o) const {
    if (!oWnd) return nullptr;
    const auto policy = o == Qt::Vertical ? oWnd->verticalScrollBarPolicy() : oWnd->horizontalScrollBarPolicy();
    if (policy == Qt::ScrollBarAlwaysOff) return nullptr;
    return o == Qt::Vertical ? oWnd->verticalScrollBar() : oWnd->horizontalScrollBar();
}

QRect TScrWnd::client() const { return oWnd ? oWnd->viewport()->rect() : QRect(); }

bool TScrWnd::inRange(Qt::Orientation o, int pos) const {
    QScrollBar* b = bar(o);
    return b && pos >= b->minimum() && pos <= b->maximum();
}

// Can be called again to change the ranges: an axis whose bar is switched off is skipped and keeps
// its old position.
void TScrWnd::SetScroll(int vMin, int vMax, int hMin, int hMax) {
    if (QScrollBar* v = bar(Qt::Vertical)) {
        v->setRange(vMin, vMax);
        v->setPageStep(kPageStep);
        // Read after setRange, which pulls the bar's value into the new range, so the stored
        // position starts inside it.
        nVPos = v->value();
        bind(Qt::Vertical);
    }
    if (QScrollBar* h = bar(Qt::Horizontal)) {
        h->setRange(hMin, hMax);
        h->setPageStep(kPageStep);
        nHPos = h->value();
        bind(Qt::Horizontal);
    }
}

void TScrWnd::bind(Qt::Orientation o) {
    QScrollBar* b = bar(o);
    // Drops the connections of an earlier SetScroll; without this a second call would run two
    // handlers for one action and scroll twice.
    b->disconnect(this);
    const bool vertical = o == Qt::Vertical;
    // The bar has already moved its slider when it reports an action; the scroller reads it then.
    connect(b, &QAbstractSlider::actionTriggered, this, [this, b, vertical](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
            case QAbstractSlider::SliderSingleStepSub:
            case QAbstractSlider::SliderToMinimum:
            case QAbstractSlider::SliderToMaximum:
                vertical ? VScroll() : HScroll();
                break;
            case QAbstractSlider::SliderPageStepAdd:
                vertical ? VScrollPgDown() : HScrollPgDown();
                break;
            case QAbstractSlider::SliderPageStepSub:
                vertical ? VScrollPgUp() : HScrollPgUp();
                break;
            case QAbstractSlider::SliderMove:
                vertical ? VScrollTrack(b->sliderPosition()) : HScrollTrack(b->sliderPosition());
                break;
            default: break;
        }
    });
    // A release after tracking usually finds the position already reached: the difference is then
    // 0 and move scrolls nothing.
    connect(b, &QAbstractSlider::sliderReleased, this, [this, b, vertical] {
        vertical ? VScrollThumb(b->sliderPosition()) : HScrollThumb(b->sliderPosition());
    });
}

void TScrWnd::move(int dx, int dy, const QRect& rect) {
    // Recorded before the early return, so a movement of 0, 0 also replaces the last one.
    lastMovement = Movement{dx, dy, rect};
    if (!oWnd || (dx == 0 && dy == 0)) return;
    // The whole client area moves with the windows it holds; a part of it moves as pixels only.
    if (rect == client()) oWnd->viewport()->scroll(dx, dy);
    else oWnd->viewport()->scroll(dx, dy, rect);
}

void TScrWnd::VScroll() {
    QScrollBar* b = bar(Qt::Vertical);
    // inRange is false without a bar, so this test also guards the use of b below.
    if (!inRange(Qt::Vertical, nVPos)) return;
    const int now = b->sliderPosition();
    QCoreApplication::processEvents();
    // A larger position moves the picture up: from 5 to 6 gives (5 - 6) * 13 = -13 pixels. The
    // bar's value is not set here, because Qt takes it from the slider position once the signal
    // returns.
    move(0, (nVPos - now) * kVPixels, aArea.value_or(client()));
    nVPos = now;
}

void TScrWnd::VScrollThumb(int position) {
    QScrollBar* b = bar(Qt::Vertical);
    if (!inRange(Qt::Vertical, nVPos)) return;
    // Callers may pass a number outside the range; the clamped one goes to the bar, the movement
    // and nVPos alike, so the three agree.
    position = std::clamp(position, b->minimum(), b->maximum());
    b->setValue(position);
    move(0, (nVPos - position) * kVPixels, client());
    nVPos = position;
}

void TScrWnd::VScrollTrack(int position) { VScrollThumb(position); }

void TScrWnd::VScrollPgDown() {
    QScrollBar* b = bar(Qt::Vertical);
    if (!b || nVPos < b->minimum() || nVPos >= b->maximum()) return;
    // The last page may be short: from 35 with a maximum of 40 the position becomes 40, a movement
    // of -65 pixels instead of -130.
    const int now = std::min(nVPos + kPageStep, b->maximum());
    b->setValue(now);
    move(0, (nVPos - now) * kVPixels, client());
    nVPos = now;
}

void TScrWnd::VScrollPgUp() {
    QScrollBar* b = bar(Qt::Vertical);
    // At the minimum there is nothing to scroll, and lastMovement keeps its earlier content.
    if (!b || nVPos <= b->minimum() || nVPos > b->maximum()) return;
    const int now = std::max(nVPos - kPageStep, b->minimum());
    b->setValue(now);
    move(0, (nVPos - now) * kVPixels, client());
    nVPos = now;
}

void TScrWnd::HScroll() {
    QScrollBar* b = bar(Qt::Horizontal);
    if (!inRange(Qt::Horizontal, nHPos)) return;
    const int now = b->sliderPosition();
    QCoreApplication::processEvents();
    // Unlike the vertical line step, this one moves the whole client rectangle and does not look
    // at aArea.
    move((nHPos - now) * kHPixels, 0, client());
    nHPos = now;
}

void TScrWnd::HScrollThumb(int position) {
    QScrollBar* b = bar(Qt::Horizontal);
    if (!inRange(Qt::Horizontal, nHPos)) return;
    position = std::clamp(position, b->minimum(), b->maximum());
    b->setValue(position);
    move((nHPos - position) * kHPixels, 0, client());
    nHPos = position;
}

void TScrWnd::HScrollTrack(int position) { HScrollThumb(position); }

void TScrWnd::HScrollPgDown() {
    QScrollBar* b = bar(Qt::Horizontal);
    if (!b || nHPos < b->minimum() || nHPos >= b->maximum()) return;
    // From 5 with a maximum of 70 the position becomes 15 and the picture moves 40 pixels to the
    // left.
    const int now = std::min(nHPos + kPageStep, b->maximum());
    b->setValue(now);
    move((nHPos - now) * kHPixels, 0, client());
    nHPos = now;
}

void TScrWnd::HScrollPgUp() {
    QScrollBar* b = bar(Qt::Horizontal);
    if (!b || nHPos <= b->minimum() || nHPos > b->maximum()) return;
    // Stops at the minimum: from 4 with a minimum of 1 the picture moves 3 * 4 = 12 pixels to the
    // right.
    const int now = std::max(nHPos - kPageStep, b->minimum());
    b->setValue(now);
    move((nHPos - now) * kHPixels, 0, client());
    nHPos = now;
}

}  // namespace velq::ui
