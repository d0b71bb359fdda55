#pragma once
// Helpers of the window tests: acting on the next modal window, and keeping its picture.
#include <QAbstractButton>
#include <QDialog>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "support/testenv.h"
#include "support/timeouts.h"
#include "support/window_walk.h"
#include "platform/utf8.h"
#include "ui/widgets.h"

namespace velq::test {

// Runs the action once a modal window other than the one now on top comes up (and its start
// block and deferred focus have run). The window may come only after a long piece of work (a
// program start opens its database first), so this wait has longWaitMs(); when no window has
// come by then it adds a test failure naming `what` it waited for, and closes the window if it
// comes later, so that the test ends instead of hanging. The answer stops the wait when the test
// finds it needs no window after all (so that it never acts on a later one).

inline std::function<void()> onNextModal(std::function<void(QWidget*)> action,
                                          const std::string& what = "a window to come up") {
    QPointer<QWidget> current = QApplication::activeModalWidget();
    QPointer<QTimer> timer = new QTimer(qApp);
    auto settled = std::make_shared<int>(0);
    auto gaveUp = std::make_shared<bool>(false);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(timer, &QTimer::timeout, qApp, [=]() mutable {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || top == current.data() || !top->isVisible()) {
            if (!*gaveUp && since->elapsed() > longWaitMs()) {
                *gaveUp = true;
                ADD_FAILURE() << "waited " << longWaitMs() << " ms for " << what << ", in vain";
            }
            return;
        }
        // 4 ticks of 15 ms: the start block (posted on show) and the 10 ms focus timers it starts
        // are due before the fourth tick, and due timers run in the order they fall due
        if (++*settled < 4) return;
        timer->stop();
        timer->deleteLater();
        if (*gaveUp) {
            top->close();
            return;
        }
        QApplication::setActiveWindow(top);
        action(top);
    });
    timer->start(15);
    return [timer] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    };
}

// Runs the action from the event loop once cond holds, for a state that comes only after the
// window now in front has closed (a start block going on once its question is answered). When cond
// has not held after boundMs it adds a test failure naming `what` and runs the action all the same,
// so that the test ends (and its checks say what they found) instead of hanging.
inline void onceTrue(std::function<bool()> cond, std::function<void()> action, const std::string& what,
                     int boundMs = longWaitMs()) {
    auto* timer = new QTimer(qApp);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(timer, &QTimer::timeout, qApp, [=] {
        const bool held = cond();
        if (!held && since->elapsed() <= boundMs) return;
        if (!held) ADD_FAILURE() << "waited " << boundMs << " ms for " << what << ", in vain";
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(15);
}

// The button of a window by its caption.
inline QAbstractButton* buttonNamed(QWidget* w, const QString& caption) {
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

// Lets the focus moves a window makes a moment later (on short timers) land: returns once the
// keyboard has stayed on one control for a while and a pass of the events after that while moved
// it no more (a timer due by then has run). A keyboard that never rests within uiWaitMs() is a test
// failure. Where the test knows which control should get the keyboard it waits for that control.
inline void settleFocus() {
    QElapsedTimer total, still;
    total.start();
    still.start();
    QWidget* last = QApplication::focusWidget();
    for (;;) {
        const bool restedLongEnough = still.elapsed() >= 150;
        QTest::qWait(10);
        if (QApplication::focusWidget() != last) {
            last = QApplication::focusWidget();
            still.restart();
            continue;
        }
        if (restedLongEnough) return;
        if (total.elapsed() > uiWaitMs()) {
            ADD_FAILURE() << "waited " << uiWaitMs() << " ms for the keyboard to rest on one control, in vain";
            return;
        }
    }
}

// Waits (up to uiWaitMs()) for the keyboard to be on the control; true when it is.
inline bool waitForFocus(QWidget* control, const std::string& what,
                         std::source_location where = std::source_location::current()) {
    return waitUntil([c = QPointer<QWidget>(control)] { return c && QApplication::focusWidget() == c.data(); },
                     "the keyboard on " + what, uiWaitMs(), where);
}

// Keeps the picture of a window under build/test-artifacts/<area>/ (ui unless told), and the same
// on a 1024 x 768 screen; then checks the window (layout, captions, Tab order: checkWindow).
inline void keepPicture(QWidget* w, const std::string& name, const std::string& area = "ui") {
    QApplication::processEvents();
    QPixmap inner = w->grab();
    QPixmap pm = inner;
    // the offscreen platform draws no frames: the picture gets the title bar a desktop would draw
    if (w->isWindow() && !(w->windowFlags() & Qt::FramelessWindowHint)) {
        const int bar = 30;
        pm = QPixmap(inner.width() + 2, inner.height() + bar + 1);
        pm.fill(QColor(120, 120, 120));
        QPainter p(&pm);
        p.fillRect(1, 1, inner.width(), bar - 1, QColor(255, 255, 255));
        QIcon icon = w->windowIcon();
        int x = 10;
        if (!icon.isNull()) {
            p.drawPixmap(8, 7, icon.pixmap(16, 16));
            x = 32;
        }
        QFont f("Liberation Sans");
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRect(x, 1, inner.width() - x - 40, bar - 1), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
        if (w->windowFlags() & Qt::WindowCloseButtonHint) {
            p.setPen(QPen(QColor(60, 60, 60), 1.2));
            int cx = inner.width() - 22, cy = bar / 2;
            p.drawLine(cx - 5, cy - 5, cx + 5, cy + 5);
            p.drawLine(cx + 5, cy - 5, cx - 5, cy + 5);
        }
        p.drawPixmap(1, bar, inner);
    }
    pm.save(QString::fromStdString((artifactDir(area) / (name + ".png")).string()));
    if (w->isWindow()) {
        QPixmap screen(1024, 768);
        screen.fill(QColor(58, 74, 92));
        QPainter p(&screen);
        p.drawPixmap((1024 - pm.width()) / 2, std::max(0, (768 - pm.height()) / 2), pm);
        p.end();
        screen.save(QString::fromStdString((artifactDir(area) / (name + "_1024x768.png")).string()));
        if (w->isMaximized()) {
            // a maximised window takes the size of its screen (800 x 800 on the offscreen platform): it
            // fits a 1024 x 768 screen when it can shrink to one and does not outgrow its own
            const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
            EXPECT_LE(least.width(), 1024) << name << " cannot shrink to a 1024 x 768 screen";
            EXPECT_LE(least.height(), 768 - 30) << name << " cannot shrink to a 1024 x 768 screen";
            if (const QScreen* s = w->screen()) {
                EXPECT_LE(w->width(), s->availableGeometry().width()) << name << " is wider than its screen";
                EXPECT_LE(w->height(), s->availableGeometry().height()) << name << " is taller than its screen";
            }
        } else {
            EXPECT_LE(pm.width(), 1024) << name << " is wider than a 1024 x 768 screen";
            EXPECT_LE(pm.height(), 768) << name << " is taller than a 1024 x 768 screen";
        }
        checkWindow(w);
    }
}

// The entry field of a window by its message (the status-bar text it was declared with).
inline velq::ui::ZT_TGet* fieldWithMessage(QWidget* top, const std::string& message) {
    for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
        if (g->property("velqMsg").toString().toStdString() == message) return g;
    ADD_FAILURE() << "no field " << message;
    return nullptr;
}

inline std::string textOfField(QWidget* top, const std::string& message) {
    auto* f = fieldWithMessage(top, message);
    return f ? velq::utf8::trim(f->text().toStdString()) : std::string("<no field>");
}

// Key presses for each character, accented ones too (QTest's own key clicks take ASCII only).
inline void typeKeys(QWidget* w, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(w, c.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

// Types into the field as a user would: focus, clear, the keys, Enter.
inline void typeInto(QWidget* top, const std::string& message, const std::string& text) {
    auto* f = fieldWithMessage(top, message);
    if (!f) return;
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    QTest::keyClick(f, Qt::Key_End);
    for (int i = f->text().size(); i > 0; --i) QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClick(f, Qt::Key_Home);
    typeKeys(f, QString::fromStdString(text));
    QTest::keyClick(f, Qt::Key_Return);
    QApplication::processEvents();
}

// While it lives, every modal window that comes up over the given one is counted and closed (a
// picker opened by a stray Enter would otherwise hold the test). With answerBoxes, a message box
// (one with an "Ok") is read and answered Ok instead, as the user answers it, and kept apart.
class StrayWindowGuard {
public:
    explicit StrayWindowGuard(QWidget* over, bool answerBoxes = false) : over_(over) {
        QObject::connect(&timer_, &QTimer::timeout, [this, answerBoxes] {
            QWidget* top = QApplication::activeModalWidget();
            if (!top || top == over_.data() || !top->isVisible()) return;
            if (top == last_.data()) return;   // already asked to close
            last_ = top;
            QAbstractButton* ok = nullptr;
            for (auto* b : top->findChildren<QAbstractButton*>())
                if (b->text() == "Ok") ok = b;
            if (answerBoxes && ok) {
                std::string text;
                for (auto* l : top->findChildren<QLabel*>()) text += l->text().toStdString();
                boxes_.push_back(velq::utf8::trim(text));
                ok->click();
                return;
            }
            titles_.push_back(top->windowTitle().toStdString());
            if (auto* d = qobject_cast<QDialog*>(top)) d->reject();
            else top->close();
        });
        timer_.start(20);
    }
    const std::vector<std::string>& boxes() const { return boxes_; }
    const std::vector<std::string>& opened() const { return titles_; }

private:
    QPointer<QWidget> over_, last_;
    QTimer timer_;
    std::vector<std::string> titles_, boxes_;
};

}  // namespace velq::test
