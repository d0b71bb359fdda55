/*
 * Measures how long the application has gone without key, mouse or touch input and runs an action
 * once that time passes a limit. An event filter on qApp stamps each such event with the clock's
 * time; a watcher polls the stamp from a QTimer, moves the start of its idle count forward and
 * compares that start with the clock. Stamps and comparisons read the same replaceable clock, so
 * they share one time base. The filter goes in with the first GETINPUTSTATE() made while a
 * QApplication exists, and the watcher's constructor makes that call.
 */
#include "ui/inativo.h"

#include <QApplication>
#include <QEvent>
#include <QTime>
#include <QTimer>
#include <chrono>

#include "ui/widgets.h"

namespace velq::ui {

namespace {

IdleClock& clockRef() {
    static IdleClock c{
        [] {
            using namespace std::chrono;
            return static_cast<std::int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        },
        [] { return QTime::currentTime().toString("hh:mm:ss").toStdString(); }};
    return c;
}

IdleClock& systemClock() {
    // Copied on the first call, so that call has to come before any replacement; setIdleClock()
    // and idleClock() both see to it.
    static IdleClock c = clockRef();
    return c;
}

// Notes the time of every key and mouse event the application receives.
class InputWatch : public QObject {
public:
    std::int64_t last = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::TouchBegin:
                last = idleClock().monotonicMs();
                break;
            default: break;
        }
        // False lets the event go on to its receiver; the filter only listens.
        return false;
    }
};

InputWatch* inputWatch() {
    static QPointer<InputWatch> watch;
    // The watch is a child of qApp and dies with it. The QPointer then turns null, and a later
    // QApplication gets a new watch.
    if (!watch && qApp) {
        watch = new InputWatch;
        watch->setParent(qApp);
        qApp->installEventFilter(watch);
    }
    return watch;
}

}  // namespace

void setIdleClock(IdleClock clock) {
    systemClock();   // keep the system's before anything is replaced
    IdleClock& c = clockRef();
    c.monotonicMs = clock.monotonicMs ? std::move(clock.monotonicMs) : systemClock().monotonicMs;
    c.timeOfDay = clock.timeOfDay ? std::move(clock.timeOfDay) : systemClock().timeOfDay;
}

const IdleClock& idleClock() {
    systemClock();
    return clockRef();
}

}  // namespace velq::ui

using velq::ui::idleClock;

std::int64_t GETINPUTSTATE() {
    auto* w = velq::ui::inputWatch();
    return w ? w->last : 0;
}

TINATIVO::TINATIVO(double seconds, Block action, bool keepWatching, QWidget* window)
    : nTempo(seconds), bBlock(std::move(action)), lContinuar(keepWatching) {
    auto* t = new QTimer(window);
    t->setInterval(kPollMs);
    connect(t, &QTimer::timeout, this, &TINATIVO::CheckTime);
    oTimerTime = t;
    // With no window the watcher owns the timer; the destructor tells the two cases apart by this
    // parent.
    if (!window) t->setParent(this);
    cTimeAtu = idleClock().timeOfDay();
    nTimeInpAntes = GETINPUTSTATE();
    since_ = idleClock().monotonicMs();
}

TINATIVO::~TINATIVO() {
    // a timer that belongs to a window still alive stops with its watcher
    if (oTimerTime && oTimerTime->parent() != this) delete oTimerTime.data();
}

bool TINATIVO::active() const { return oTimerTime && oTimerTime->isActive(); }

void TINATIVO::Activate() {
    if (oTimerTime) oTimerTime->start();
}

void TINATIVO::End() {
    if (oTimerTime) oTimerTime->stop();
}

void TINATIVO::resume() {
    if (!oTimerTime) return;
    nTimeInpAntes = GETINPUTSTATE();
    since_ = idleClock().monotonicMs();
    cTimeAtu = idleClock().timeOfDay();
    Activate();
}

void TINATIVO::CheckTime() {
    nTimeInpDepois = GETINPUTSTATE();
    if (nTimeInpDepois > nTimeInpAntes) {
        nTimeInpAntes = nTimeInpDepois;
        // Input older than the start of the count, such as input given before a resume, must not
        // move that start back.
        since_ = std::max(since_, nTimeInpDepois);
        cTimeAtu = idleClock().timeOfDay();
    }
    // The limit must be passed, not just reached: with nTempo 60, a check at exactly 60000 ms does
    // nothing and the next one, about 10 seconds later, acts.
    if (static_cast<double>(idleClock().monotonicMs() - since_) > nTempo * 1000.0) {
        // Stopped first, because an action that opens a dialog runs its own event loop, in which
        // the timer would fire again.
        End();
        QPointer<TINATIVO> self(this);
        if (bBlock) bBlock();
        if (!self) return;   // the action closed what owned the watcher
        // Input given while the action ran counts as already seen.
        nTimeInpAntes = GETINPUTSTATE();
        if (lContinuar) {
            since_ = idleClock().monotonicMs();
            cTimeAtu = idleClock().timeOfDay();
            Activate();
        }
    }
}

// Reads two digits each at positions 0, 3 and 6: "01:02:03" gives 3600 + 120 + 3 = 3723.
// Characters other than digits are skipped and a missing part counts as 0.
int TINATIVO::Converte(const std::string& t) {
    auto piece = [&](size_t at) {
        int n = 0;
        for (size_t i = at; i < at + 2 && i < t.size(); ++i)
            if (t[i] >= '0' && t[i] <= '9') n = n * 10 + (t[i] - '0');
        return n;
    };
    return piece(0) * 3600 + piece(3) * 60 + piece(6);
}

Inativo ZTACTIVATETIMEOUT(const Window& w, double seconds) {
    // A weak pointer, so the watcher does not keep its window alive; once the window is gone the
    // action does nothing.
    std::weak_ptr<ZtWindow> ww = w;
    QWidget* owner = w ? static_cast<QWidget*>(w->oDialog.data()) : nullptr;
    auto watcher = std::make_shared<TINATIVO>(seconds, [ww] {
        auto win = ww.lock();
        // a form holding unsaved input asks first, as every way out of it does; "Não" keeps it
        if (win && win->oDialog && win->oDialog->isVisible() && win->oDialog->mayLeave()) ZTCLOSEWINDOW(win, true);
    }, true, owner);
    watcher->Activate();
    return watcher;
}

void ZTSETTIMEOUT(const std::shared_ptr<velq::Pausable>& watcher, bool on) {
    if (!watcher) return;
    if (on)
        watcher->resume();
    else
        watcher->pause();
}
