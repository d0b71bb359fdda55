#pragma once
// How the lower layers tell the user something. The window layer installs a notifier that shows
// message boxes, the memo viewer and the wait panel; tests install the scripted one, so every
// module runs headless.
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace velq {

class Notifier {
public:
    virtual ~Notifier() = default;
    // An information box (lines joined by CR LF); the title defaults to the program name.
    virtual void message(const std::string& text, const std::string& title = {}) = 0;
    // A question with the buttons given (first button = answer 1); returns the button chosen, 0 for Esc.
    virtual int ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title = {}) = 0;
    // The same question with another button than the first taking a bare Enter (a step that cannot
    // be undone defaults to "Não"); a notifier without boxes answers as ask() does.
    virtual int askDefault(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                           const std::string& title = {}) {
        (void)defaultButton;
        return ask(text, buttons, title);
    }
    // Long text in the memo viewer (SQL errors, validation lists).
    virtual void memo(const std::string& text, const std::string& title = {}) = 0;
    // The wait panel: shown until closed, its text changed by another call.
    virtual void waitOpen(const std::string& text) = 0;
    virtual void waitClose() = 0;
};

// The notifier in force; a silent one until somebody installs another.
Notifier& notifier();
void installNotifier(std::shared_ptr<Notifier> n);

// A notifier that records what would have been shown and answers questions from a queue.
class ScriptedNotifier : public Notifier {
public:
    struct Shown {
        std::string kind;  // "message", "ask", "memo", "wait", "waitClose"
        std::string text;
        std::string title;
    };
    std::vector<Shown> shown;
    std::deque<int> answers;   // answers for ask(); when empty, ask() returns defaultAnswer
    int defaultAnswer = 1;
    bool waitOpenNow = false;

    void message(const std::string& text, const std::string& title = {}) override;
    int ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title = {}) override;
    void memo(const std::string& text, const std::string& title = {}) override;
    void waitOpen(const std::string& text) override;
    void waitClose() override;

    // True when something of that kind (any kind when empty) showed a text containing the given text.
    bool saw(const std::string& text, const std::string& kind = {}) const;
    size_t count(const std::string& kind) const;
};

}  // namespace velq
