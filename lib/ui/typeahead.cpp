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

#ifdef VELQ_HAVE_XCB
#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <cstring>
#include <xcb/xcb.h>
#endif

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

#ifdef VELQ_HAVE_XCB
// Keys the X server addresses to a window while a window opened on top of it (a form, a question)
// is still waiting for the keyboard. The toolkit hands a key to the window it believes has the
// keyboard, and throws it away unseen when that window is blocked by the one on top; until the
// server's focus change for the new window arrives, every key typed behind the key that opened it
// would be lost. Such keys are kept here, in order, and sent again by the server to the window that
// then takes the keyboard; keys typed while any of them is still on its way are queued behind them
// and sent again too, so that none overtakes another. Keys no window takes within a few seconds
// (typed into a window left under a question, say) are let go, as the toolkit would have.
class HeldByModal : public QObject, public QAbstractNativeEventFilter {
public:
    static void install() {
        static HeldByModal* h = nullptr;
        if (h || QGuiApplication::platformName() != QLatin1String("xcb")) return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        h = new HeldByModal(x11->connection());
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & ~0x80;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        if (ev->response_type & 0x80) {   // one of ours, sent again: the toolkit handles it now
            if (inFlight_ > 0) --inFlight_;
            return false;
        }
        if (held_.empty() && !inFlight() && !blocked()) return false;
        xcb_key_press_event_t copy;
        std::memcpy(&copy, ev, sizeof copy);
        held_.push_back(copy);
        if (!blocked()) resend(QGuiApplication::focusWindow());
        else if (!expiry_.isActive()) expiry_.start();
        return true;
    }

private:
    explicit HeldByModal(xcb_connection_t* c) : QObject(qApp), connection_(c) {
        qApp->installNativeEventFilter(this);
        expiry_.setSingleShot(true);
        expiry_.setInterval(kPatienceMs);
        QObject::connect(&expiry_, &QTimer::timeout, this, [this] { held_.clear(); });
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
            if (!held_.empty() && !blocked()) resend(w);
        });
    }

    // Whether the window with the keyboard is under a modal window (keys for it would be dropped).
    static bool blocked() {
        QWindow* modal = QGuiApplication::modalWindow();
        if (!modal || QApplication::activePopupWidget()) return false;
        QWindow* focus = QGuiApplication::focusWindow();
        if (!focus) return true;
        if (modal->modality() == Qt::WindowModal) {
            for (QWindow* w = modal->transientParent(); w; w = w->transientParent())
                if (w == focus) return true;
            return false;
        }
        for (QWindow* w = focus; w; w = w->transientParent())
            if (w == modal) return false;
        return true;
    }

    // Whether a key sent again has not come back yet. One the server could not deliver (its
    // window gone) never comes back: after a while none is counted as on its way.
    bool inFlight() const { return inFlight_ > 0 && sentAt_.isValid() && sentAt_.elapsed() < kPatienceMs; }

    // Sends the held keys again, in order, to the window (with none, each to the window it was for).
    void resend(QWindow* to) {
        if (held_.empty()) return;
        expiry_.stop();
        const xcb_window_t id = to ? static_cast<xcb_window_t>(to->winId()) : xcb_window_t(XCB_WINDOW_NONE);
        if (!inFlight()) inFlight_ = 0;
        for (xcb_key_press_event_t& k : held_) {
            if (id != XCB_WINDOW_NONE) k.event = k.child = id;
            xcb_send_event(connection_, false, k.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&k));
            ++inFlight_;
        }
        held_.clear();
        sentAt_.start();
        xcb_flush(connection_);
    }

    // for a window to take the keyboard, a key to come back: counted from when the keys are read, with
    // the window on top already shown, and generous for a window manager on a busy machine
    static constexpr int kPatienceMs = 10000;
    xcb_connection_t* connection_;
    std::deque<xcb_key_press_event_t> held_;
    int inFlight_ = 0;
    QElapsedTimer sentAt_;
    QTimer expiry_;
};
#endif

}  // namespace

void holdTypedAhead() {
    TypeAhead::instance();
#ifdef VELQ_HAVE_XCB
    HeldByModal::install();
#endif
}

int keysTypedAhead() { return TypeAhead::instance().held(); }

}  // namespace velq::ui
