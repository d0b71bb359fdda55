// The window scroller and the inactivity timer.
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/inativo.h"
#include "ui/scroller.h"
#include "ui/widgets.h"

using velq::ui::TScrWnd;

namespace {

// Checks the window scroller and the inactivity timer without real scrolling or waiting. The
// scroller part runs a table of actions against a fresh scroll area for each row, then compares
// the scroller's positions, the bars' values and the last recorded movement. The timer part
// replaces the clock with one moved by hand and calls the time check directly, so a minute of
// idleness takes no real time. That clock is shared by the whole idle layer, so each timer test
// installs its own and gives it back at the end.
enum class Act { LineDown, LineUp, Top, Bottom, PageDown, PageUp, Track, Thumb, HLineDown, HPageDown, HPageUp, HThumb };

struct ScrollCase {
    const char* name;
    int vStart, hStart;
    Act act;
    // Target position for Track, Thumb and HThumb; the other actions ignore it.
    int arg;
    int vAfter, hAfter;
    // Content moves against the position: 13 pixels a vertical step and 4 a horizontal one. Top
    // from 30 to 1 is 29 steps, so dy = 29 * 13 = 377; a page down from 35 is cut at 40, so dy =
    // -5 * 13 = -65.
    int dx, dy;          // pixels moved; both 0 and moved=false when nothing happens
    bool moved;
    // True for the vertical line steps, Top and Bottom; a horizontal line step moves the whole
    // client rectangle.
    bool lineArea;       // moved within the line-step area rather than the client rectangle
};

TEST(Scroller, ActionsGivePositionsAndPixels) {
    const ScrollCase cases[] = {
        {"page down near the end stops at the maximum", 35, 1, Act::PageDown, 0, 40, 1, 0, -65, true, false},
        {"page down in the middle", 5, 1, Act::PageDown, 0, 15, 1, 0, -130, true, false},
        {"page down at the maximum does nothing", 40, 1, Act::PageDown, 0, 40, 1, 0, 0, false, false},
        {"page up at the minimum does nothing", 1, 1, Act::PageUp, 0, 1, 1, 0, 0, false, false},
        {"page up stops at the minimum", 6, 1, Act::PageUp, 0, 1, 1, 0, 65, true, false},
        {"line down", 3, 1, Act::LineDown, 0, 4, 1, 0, -13, true, true},
        {"line up", 3, 1, Act::LineUp, 0, 2, 1, 0, 13, true, true},
        {"top", 30, 1, Act::Top, 0, 1, 1, 0, 377, true, true},
        {"bottom", 30, 1, Act::Bottom, 0, 40, 1, 0, -130, true, true},
        {"thumb tracking", 1, 1, Act::Track, 21, 21, 1, 0, -260, true, false},
        {"thumb release", 21, 1, Act::Thumb, 11, 11, 1, 0, 130, true, false},
        {"horizontal line", 1, 10, Act::HLineDown, 0, 1, 11, -4, 0, true, false},
        {"horizontal page down", 1, 65, Act::HPageDown, 0, 1, 70, -20, 0, true, false},
        {"horizontal page up", 1, 25, Act::HPageUp, 0, 1, 15, 40, 0, true, false},
        {"horizontal thumb", 1, 1, Act::HThumb, 51, 1, 51, -200, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QAbstractScrollArea area;
        area.resize(400, 300);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        const QRect lines(0, 20, 200, 100);
        TScrWnd s(&area, 1, 40, 1, 70, lines);
        EXPECT_EQ(area.verticalScrollBar()->pageStep(), 10);
        // The start goes into both the bars and the scroller's own positions, because the expected
        // pixels are counted from it; a mismatch would give a different distance.
        area.verticalScrollBar()->setValue(c.vStart);
        area.horizontalScrollBar()->setValue(c.hStart);
        s.nVPos = c.vStart;
        s.nHPos = c.hStart;
        auto* v = area.verticalScrollBar();
        auto* h = area.horizontalScrollBar();
        // Steps and pages go through the bar as a user's action would, which also tests the
        // connection to the scroller; tracking and release call it directly since they carry a
        // position.
        switch (c.act) {
            case Act::LineDown: v->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
            case Act::LineUp: v->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
            case Act::Top: v->triggerAction(QAbstractSlider::SliderToMinimum); break;
            case Act::Bottom: v->triggerAction(QAbstractSlider::SliderToMaximum); break;
            case Act::PageDown: v->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
            case Act::PageUp: v->triggerAction(QAbstractSlider::SliderPageStepSub); break;
            case Act::Track: s.VScrollTrack(c.arg); break;
            case Act::Thumb: s.VScrollThumb(c.arg); break;
            case Act::HLineDown: h->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
            case Act::HPageDown: h->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
            case Act::HPageUp: h->triggerAction(QAbstractSlider::SliderPageStepSub); break;
            case Act::HThumb: s.HScrollThumb(c.arg); break;
        }
        EXPECT_EQ(s.nVPos, c.vAfter);
        EXPECT_EQ(s.nHPos, c.hAfter);
        EXPECT_EQ(v->value(), c.vAfter);
        EXPECT_EQ(h->value(), c.hAfter);
        // An assertion, not an expectation: the block below reads the optional, which must hold a
        // value by then. A failure here ends the test, so later rows do not run.
        ASSERT_EQ(s.lastMovement.has_value(), c.moved);
        if (c.moved) {
            EXPECT_EQ(s.lastMovement->dx, c.dx);
            EXPECT_EQ(s.lastMovement->dy, c.dy);
            EXPECT_EQ(s.lastMovement->rect, c.lineArea ? lines : area.viewport()->rect());
        }
    }
}

TEST(Scroller, WindowWithoutHorizontalBarScrollsVerticallyOnly) {
    QAbstractScrollArea area;
    area.resize(300, 200);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TScrWnd s(&area, 1, 40, 1, 70);
    EXPECT_EQ(area.verticalScrollBar()->maximum(), 40);
    EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0);   // left alone
    s.HScrollPgDown();
    s.HScrollThumb(30);
    EXPECT_FALSE(s.lastMovement.has_value());
    // The horizontal position stays at 0, not at the range's minimum of 1, as that bar was never
    // set up.
    EXPECT_EQ(s.nHPos, 0);
    s.VScrollPgDown();
    // The vertical position starts at the minimum, so one page gives 1 + 10 = 11.
    EXPECT_EQ(s.nVPos, 11);
}

// ---- inactivity timer ----

struct FakeClock {
    std::int64_t ms = 1'000'000;
    std::string tod = "10:00:00";
    FakeClock() {
        // Both functions capture this object, so it must stay in place while installed. Tests
        // declare it first, so it is destroyed after a timer declared later in the same test.
        velq::ui::setIdleClock({[this] { return ms; }, [this] { return tod; }});
    }
    ~FakeClock() { velq::ui::setIdleClock({}); }
    // Moves only the millisecond count; a test that needs another time of day sets it itself.
    void advance(int seconds) { ms += seconds * 1000LL; }
};

TEST(IdleTimer, TimesOutAfterTheIdleTimeAndInputRestartsTheCount) {
    FakeClock clock;
    QLineEdit field;
    field.show();
    GETINPUTSTATE();   // watching
    int fired = 0;
    TINATIVO t(60, [&] { ++fired; }, true);
    t.Activate();
    EXPECT_TRUE(t.active());
    for (int i = 0; i < 6; ++i) {   // 60 s: not yet more than the allowed time
        clock.advance(10);
        t.CheckTime();
    }
    EXPECT_EQ(fired, 0);
    clock.advance(10);   // 70 s
    t.CheckTime();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(t.active());   // keeps watching, counting from now

    clock.advance(50);
    QTest::keyClick(&field, Qt::Key_A);   // input at +50
    EXPECT_EQ(GETINPUTSTATE(), clock.ms);
    clock.advance(10);
    // Only 10 s since the key. The next check comes 110 s after the last firing but 60 s after the
    // key, so silence there proves that the key restarted the count.
    t.CheckTime();
    clock.advance(50);   // 60 s after the key
    t.CheckTime();
    EXPECT_EQ(fired, 1);
    clock.advance(10);
    t.CheckTime();
    EXPECT_EQ(fired, 2);

    clock.advance(30);
    QTest::mouseMove(&field, QPoint(5, 5));
    QTest::mouseClick(&field, Qt::LeftButton);
    // 70 s since the last firing, enough to fire again had the click not restarted the count.
    clock.advance(40);
    t.CheckTime();
    EXPECT_EQ(fired, 2);   // 40 s since the click
}

TEST(IdleTimer, ResumeRestartsTheCountAndPauseStopsIt) {
    FakeClock clock;
    int fired = 0;
    auto t = std::make_shared<TINATIVO>(60, [&] { ++fired; }, false);
    t->Activate();
    clock.advance(30);
    ZTSETTIMEOUT(t, false);   // a long print starts
    EXPECT_FALSE(t->active());
    clock.advance(600);
    ZTSETTIMEOUT(t, true);    // and ends: the ten minutes do not count
    EXPECT_TRUE(t->active());
    clock.advance(10);
    t->CheckTime();
    EXPECT_EQ(fired, 0);
    // 10 + 55 = 65 s since the resume, past the 60 allowed.
    clock.advance(55);
    t->CheckTime();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(t->active());   // not keep-watching: stopped
    ZTSETTIMEOUT(nullptr, true);  // nothing without a watcher
}

TEST(IdleTimer, MidnightChangesNothing) {
    FakeClock clock;
    clock.tod = "23:59:30";
    int fired = 0;
    TINATIVO t(60, [&] { ++fired; }, true);
    t.Activate();
    clock.advance(40);
    // The time of day falls from 86370 s to 10 s while the millisecond clock moves on 40 s; a
    // difference of the two times of day would be negative. The second check is at 70 s and fires.
    clock.tod = "00:00:10";
    t.CheckTime();
    EXPECT_EQ(fired, 0);
    clock.advance(30);
    clock.tod = "00:00:40";
    t.CheckTime();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(TINATIVO::Converte("00:00:40"), 40);
    EXPECT_EQ(TINATIVO::Converte("23:59:30"), 86370);
}

TEST(IdleTimer, ClosesTheWindowByCodeAndGoesWithIt) {
    FakeClock clock;
    auto w = WINDOWNEW(5, 5, 12, 40, "Janela ociosa");
    SHOW(w);
    w->oDialog->show();
    auto watcher = ZTACTIVATETIMEOUT(w, 20);
    EXPECT_TRUE(watcher->active());
    // As a child of the dialog, the Qt timer is deleted with it and cannot tick for a window that
    // is gone.
    EXPECT_EQ(watcher->oTimerTime->parent(), w->oDialog.data());
    clock.advance(30);
    watcher->CheckTime();
    EXPECT_TRUE(w->lClosedByCode);
    // The dialog pointer may already be null after the close, so a destroyed dialog and a hidden
    // one both pass.
    EXPECT_FALSE(w->oDialog && w->oDialog->isVisible());
}

}  // namespace
