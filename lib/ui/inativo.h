#pragma once
// The inactivity timer: runs an action once the user has neither typed nor used the mouse in this
// program for a given number of seconds, e.g. to close a window left open. It checks every 10
// seconds. Idle time is measured on a monotonic clock, so changing the clock or passing midnight
// changes nothing, and resuming after a pause starts the count again.
//
// Only this program's own input is seen: the Linux desktops share no "last input" query, so input
// given to other programs does not count as activity.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pausable.h"
#include "ui/window.h"

class QTimer;

namespace velq::ui {

// The clock the timer and the input watch read; tests replace it.
struct IdleClock {
    std::function<std::int64_t()> monotonicMs;   // milliseconds, never going back
    std::function<std::string()> timeOfDay;      // "hh:mm:ss"
};
void setIdleClock(IdleClock clock);   // an empty member keeps the system's
const IdleClock& idleClock();

}  // namespace velq::ui

// The monotonic time (milliseconds) of this program's last key or mouse input; 0 before any.
// The first call starts watching the input of the whole application.
std::int64_t GETINPUTSTATE();

class TINATIVO : public QObject, public velq::Pausable {
    Q_OBJECT
public:
    static constexpr int kPollMs = 10000;

    // The polling timer belongs to the window (it goes when the window goes); created stopped.
    TINATIVO(double seconds, Block action, bool keepWatching, QWidget* window = nullptr);
    ~TINATIVO() override;

    std::int64_t nTimeInpAntes = 0;    // last input seen at the previous check
    std::int64_t nTimeInpDepois = 0;   // last input at the current check
    double nTempo = 0;                 // allowed idle time, seconds
    QPointer<QTimer> oTimerTime;
    std::string cTimeAtu;              // time of day of the last input seen, "hh:mm:ss"
    Block bBlock;
    bool lContinuar = false;

    void Activate();
    void End();
    void CheckTime();
    static int Converte(const std::string& hhmmss);
    bool active() const;

    void pause() override { End(); }
    void resume() override;

private:
    std::int64_t since_ = 0;   // monotonic time the idle count started from
};

using Inativo = std::shared_ptr<TINATIVO>;

// A watcher that closes the window (by code) after that idle time and keeps watching; started.
Inativo ZTACTIVATETIMEOUT(const Window& w, double seconds);
// Resumes (true) or pauses (false) a watcher; nothing without one.
void ZTSETTIMEOUT(const std::shared_ptr<velq::Pausable>& watcher, bool on);
