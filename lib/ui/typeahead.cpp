#include "ui/typeahead.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <vector>

#include "ui/panel.h"

namespace velq::ui {

namespace {

// A key as the display server handed it over, kept until its turn.
struct HeldKey {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode, virtualKey, nativeModifiers;
    QString text;
    bool autoRepeat;
    quint16 count;
    quint64 timestamp;
    QPointer<QWindow> window;   // where it was sent
};

// Keys reach a window of the program first as events of its QWindow (from the display server,
// and so also from anything that queues keys there). Each is handed on from here, as a key of
// the QWindow that has the keyboard at that moment:
// - a key arriving while the key before is still being handled (a look-up waiting on the
//   database, a picker open on top), or before what that key left queued has run (the next
//   cell's editor, a focus move, the page a letter turned) is held back, and so is every key
//   behind it;
// - the held keys are handed on one at a time, each after the queued work of the one before,
//   when the keyboard is in a window that can take it: not the window whose key is being
//   handled, not while a wait panel holds the input back, and not before a window that opened
//   on top (a picker, a question) has the keyboard.
// A key handed on goes through its widget as a key of the program's own, so that its shortcut (a
// page's or a button's Alt letter) is tried in its turn too, not when the display server sent it.
class TypeAhead : public QObject {
public:
    static TypeAhead& instance() {
        static auto* t = new TypeAhead;
        return *t;
    }
    int held() const { return static_cast<int>(held_.size()); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
        if (o->isWidgetType()) return false;
        auto* win = qobject_cast<QWindow*>(o);
        if (!win || !widgetOf(win)) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        for (QKeyEvent* p : passing_)
            if (p == k) return false;
        // the key's shortcut is tried when the key itself is handed on
        if (type == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        HeldKey h{type, k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(), k->nativeModifiers(),
                  k->text(), k->isAutoRepeat(), static_cast<quint16>(k->count()), k->timestamp(), win};
        e->accept();
        if (mustHold(win)) {
            held_.push_back(std::move(h));
            retryLater();
            return true;
        }
        // the keys queued behind this one are taken now, before its handling can open a window on
        // top of this one (a key sent to a window under a modal one is dropped by the toolkit)
        QPointer<QWindow> to(win);
        drain(win, e->spontaneous());
        if (to) hand(to, h);
        return true;
    }

    bool event(QEvent* e) override {
        if (e->type() != kSettled) return QObject::event(e);
        if (static_cast<Settled*>(e)->generation == generation_) {
            settling_ = false;
            next();
        }
        return true;
    }

private:
    static constexpr QEvent::Type kSettled = static_cast<QEvent::Type>(QEvent::User + 734);
    struct Settled : QEvent {
        explicit Settled(quint64 g) : QEvent(kSettled), generation(g) {}
        quint64 generation;
    };

    TypeAhead() {
        retry_.setSingleShot(true);
        retry_.setInterval(10);
        QObject::connect(&retry_, &QTimer::timeout, this, [this] {
            if (!settling_) next();
        });
        qApp->installEventFilter(this);
    }

    static QWidget* widgetOf(QWindow* win) {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->windowHandle() == win) return t;
        return nullptr;
    }

    bool handling(QWindow* win) const {
        for (const auto& w : handling_)
            if (w == win) return true;
        return false;
    }

    bool mustHold(QWindow* win) const { return !held_.empty() || settling_ || draining_ || handling(win); }

    void drain(QWindow* win, bool fromDisplay) {
        draining_ = true;
        QPointer<QWindow> w(win);
        if (fromDisplay) QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
        else if (w) QCoreApplication::sendPostedEvents(w, 0);
        draining_ = false;
    }

    // Hands the key on to the window; what the key leaves queued runs before the next one.
    void hand(QWindow* to, const HeldKey& h) {
        QKeyEvent ev(h.type, h.key, h.modifiers, h.scanCode, h.virtualKey, h.nativeModifiers, h.text, h.autoRepeat, h.count);
        ev.setTimestamp(h.timestamp);
        passing_.push_back(&ev);
        handling_.emplace_back(to);
        QCoreApplication::sendEvent(to, &ev);
        handling_.pop_back();
        passing_.pop_back();
        settling_ = true;
        QCoreApplication::postEvent(this, new Settled(++generation_));
    }

    // The window the next key goes to, or none yet.
    QWindow* target() {
        const bool late = waited_.isValid() && waited_.elapsed() > kPatienceMs;
        if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->windowHandle()) return popup->windowHandle();
        QWindow* focus = QGuiApplication::focusWindow();
        QWidget* active = QApplication::activeWindow();
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowHandle()) {
            if (focus == modal->windowHandle() || active == modal) return modal->windowHandle();
            // a window opened on top takes the keys once it has the keyboard (the window manager
            // gives it a moment after it is shown)
            return late && modal->isVisible() ? modal->windowHandle() : nullptr;
        }
        if (focus) return focus;
        if (active && active->windowHandle()) return active->windowHandle();
        return late ? held_.front().window.data() : nullptr;
    }

    void next() {
        if (held_.empty() || draining_) {
            waited_.invalidate();
            if (!held_.empty()) retryLater();
            return;
        }
        if (!waited_.isValid()) waited_.start();
        QWindow* to = target();
        if (!to || handling(to) || PANELHOLDSINPUT()) {
            // no window can take it yet: the key being handled settles and calls again, or the timer does
            if (!to && waited_.elapsed() > kGiveUpMs) {
                held_.pop_front();
                waited_.invalidate();
            }
            retryLater();
            return;
        }
        waited_.invalidate();
        const HeldKey h = std::move(held_.front());
        held_.pop_front();
        hand(to, h);
    }

    void retryLater() {
        if (!retry_.isActive()) retry_.start();
    }

    static constexpr int kPatienceMs = 500;   // for a window on top to take the keyboard
    static constexpr int kGiveUpMs = 5000;    // for a key that no window is there to take
    std::deque<HeldKey> held_;
    std::vector<QKeyEvent*> passing_;
    std::vector<QPointer<QWindow>> handling_;
    bool settling_ = false, draining_ = false;
    quint64 generation_ = 0;
    QTimer retry_;
    QElapsedTimer waited_;
};

}  // namespace

void holdTypedAhead() { TypeAhead::instance(); }

int keysTypedAhead() { return TypeAhead::instance().held(); }

}  // namespace velq::ui
