#pragma once
// Something that counts time and can be held while the program is busy on the user's behalf (a
// long print must not count as idle time). The inactivity timer of the window layer is one; the
// report engine reaches it through the settings object without knowing the window layer.
namespace velq {

class Pausable {
public:
    virtual ~Pausable() = default;
    virtual void pause() = 0;
    // Starts counting again from now: the time spent paused never counts.
    virtual void resume() = 0;
};

}  // namespace velq
