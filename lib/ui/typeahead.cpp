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

// Whether the display server is still handing over keys typed before a box came up (see
// HeldByModal::fence); false where there is no such server.
bool displayFencing();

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

    // A box came up that the user must look at: the keys held so far, and those still coming that
    // were typed before it, go nowhere. Keys come to the box again once it has the keyboard (the
    // keyboard moved since) and the display server has handed over all it had before the box.
    void drop() {
        held_.clear();
        waited_.invalidate();
        dropping_ = true;
        focusMoved_ = false;
        dropSince_.start();
    }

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
        if (dropping_ && ((focusMoved_ && !displayFencing()) || dropSince_.elapsed() > kGiveUpMs)) dropping_ = false;
        if (dropping_) {
            // typed before the box came up: not the box's, and not the window's behind it
            e->accept();
            return true;
        }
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
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
            if (dropping_ && w) focusMoved_ = true;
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
    bool dropping_ = false, focusMoved_ = false;
    quint64 generation_ = 0;
    QTimer retry_;
    QElapsedTimer waited_, dropSince_;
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
        if (the() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection()) return;
        the() = new HeldByModal(x11->connection());
    }
    static HeldByModal*& the() {
        static HeldByModal* h = nullptr;
        return h;
    }

    // A box came up: the keys held for a window on top are let go, and so is every key the server
    // has queued for the program until now. The server's events reach the program in the order it
    // made them: a property change of a window of ours, asked for now, comes back behind every key
    // typed before this moment, and ends the fence.
    void fence() {
        held_.clear();
        inFlight_ = 0;
        expiry_.stop();
        if (fenceWindow_ == XCB_WINDOW_NONE) {
            fenceWindow_ = xcb_generate_id(connection_);
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, fenceWindow_, root, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
            static const char name[] = "_VELQ_KEY_FENCE";
            if (auto* a = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr)) {
                fenceAtom_ = a->atom;
                free(a);
            }
        }
        if (fenceAtom_ == XCB_ATOM_NONE) return;
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, fenceWindow_, fenceAtom_, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(connection_);
        fencing_ = true;
        fencedAt_.start();
    }
    bool fencing() const { return fencing_ && fencedAt_.elapsed() < kPatienceMs; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = ev->response_type & ~0x80;
        if (kind == XCB_PROPERTY_NOTIFY && fenceWindow_ != XCB_WINDOW_NONE &&
            reinterpret_cast<xcb_property_notify_event_t*>(ev)->window == fenceWindow_) {
            fencing_ = false;
            return true;
        }
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        if (fencing()) return true;   // typed before the box came up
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
    QElapsedTimer sentAt_, fencedAt_;
    QTimer expiry_;
    xcb_window_t fenceWindow_ = XCB_WINDOW_NONE;
    xcb_atom_t fenceAtom_ = XCB_ATOM_NONE;
    bool fencing_ = false;
};

bool displayFencing() { return HeldByModal::the() && HeldByModal::the()->fencing(); }
#else
bool displayFencing() { return false; }
#endif

}  // namespace

void holdTypedAhead() {
    TypeAhead::instance();
#ifdef VELQ_HAVE_XCB
    HeldByModal::install();
#endif
}

int keysTypedAhead() { return TypeAhead::instance().held(); }

void endTypeAhead() {
    TypeAhead::instance().drop();
#ifdef VELQ_HAVE_XCB
    if (HeldByModal::the()) HeldByModal::the()->fence();
#endif
}

}  // namespace velq::ui
