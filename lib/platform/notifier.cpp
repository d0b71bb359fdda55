/*
 * Keeps the one notifier the whole process uses and provides two without a screen: a silent
 * default and a scripted one that records calls. Callers reach it through notifier(), and
 * installNotifier swaps it. The swap takes no lock and releases the previous notifier, so a
 * reference kept from before may dangle.
 */
#include "platform/notifier.h"

namespace velq {

namespace {
class SilentNotifier : public Notifier {
public:
    void message(const std::string&, const std::string&) override {}
    // Answers 0, the same as Esc, so no button counts as chosen.
    int ask(const std::string&, const std::vector<std::string>&, const std::string&) override { return 0; }
    void memo(const std::string&, const std::string&) override {}
    void waitOpen(const std::string&) override {}
    void waitClose() override {}
};

std::shared_ptr<Notifier>& current() {
    static std::shared_ptr<Notifier> n = std::make_shared<SilentNotifier>();
    return n;
}
}  // namespace

Notifier& notifier() { return *current(); }
// A null pointer brings the silent notifier back, so notifier() has an object to refer to.
void installNotifier(std::shared_ptr<Notifier> n) { current() = n ? std::move(n) : std::make_shared<SilentNotifier>(); }

void ScriptedNotifier::message(const std::string& text, const std::string& title) { shown.push_back({"message", text, title}); }

int ScriptedNotifier::ask(const std::string& text, const std::vector<std::string>&, const std::string& title) {
    // Recorded before the answer is picked, so questions answered by default show up too. Answers
    // are used up in order.
    shown.push_back({"ask", text, title});
    if (answers.empty()) return defaultAnswer;
    int a = answers.front();
    answers.pop_front();
    return a;
}

void ScriptedNotifier::memo(const std::string& text, const std::string& title) { shown.push_back({"memo", text, title}); }

void ScriptedNotifier::waitOpen(const std::string& text) {
    shown.push_back({"wait", text, {}});
    waitOpenNow = true;
}

void ScriptedNotifier::waitClose() {
    shown.push_back({"waitClose", {}, {}});
    waitOpenNow = false;
}

// An empty text matches any entry of the kind asked for.
bool ScriptedNotifier::saw(const std::string& text, const std::string& kind) const {
    for (const auto& s : shown)
        if ((kind.empty() || s.kind == kind) && s.text.find(text) != std::string::npos) return true;
    return false;
}

// The kind must match exactly; unlike in saw, an empty one is no wildcard.
size_t ScriptedNotifier::count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& s : shown)
        if (s.kind == kind) ++n;
    return n;
}

}  // namespace velq
