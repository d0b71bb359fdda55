// Every way out of a form holding unsaved input asks the same question, and "Não" keeps the form
// with its input: the Fechar button, Esc, the window manager's close, the inactivity close and the
// close of the main window under it. A close by code after a save asks nothing.
#include <QLineEdit>
#include <optional>

#include "ui/inativo.h"
#include "ui/uitest.h"
#include "ui/widgets.h"

namespace velq::test {
namespace {

class CloseQuestionTest : public AppTest {};

enum class Way { Fechar, Esc, WindowClose, Idle, MainClose, Gravar };

const char* nameOf(Way w) {
    switch (w) {
        case Way::Fechar: return "Fechar";
        case Way::Esc: return "Esc";
        case Way::WindowClose: return "the window manager's close";
        case Way::Idle: return "the inactivity close";
        case Way::MainClose: return "the main window's close";
        case Way::Gravar: return "Gravar (closes by code)";
    }
    return "";
}

struct IdleClockStub {
    std::int64_t ms = 1'000'000;
    IdleClockStub() {
        velq::ui::setIdleClock({[this] { return ms; }, [] { return std::string("10:00:00"); }});
    }
    ~IdleClockStub() { velq::ui::setIdleClock({}); }
};

TEST_F(CloseQuestionTest, EveryWayOutOfAChangedFormAsksAndNaoKeepsTheTyping) {
    struct Case {
        bool typed;
        std::deque<int> answers;
        bool asked, formClosed;
    };
    const Case cases[] = {
        {false, {}, false, true},   // nothing typed: leaves without a question
        {true, {2}, true, false},   // Não: stays, as typed
        {true, {0}, true, false},   // Esc on the question: stays
        {true, {1}, true, true},    // Sim: leaves
    };
    for (Way way : {Way::Fechar, Way::Esc, Way::WindowClose, Way::Idle, Way::MainClose, Way::Gravar}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(nameOf(way)) + (c.typed ? ", typed, answer " + std::to_string(c.answers.front()) : ", nothing typed"));
            const bool byCode = way == Way::Gravar;
            IdleClockStub clock;
            auto main = WINDOWNEW(2, 2, 30, 90, "Principal");
            std::optional<bool> mainLeft;   // what the first close of the main window found
            ZTWINDOWCLOSE(main, [&] {
                const bool left = ZTLEAVEALLUNSAVED();
                if (!mainLeft) mainLeft = left;
                return left;
            });
            auto form = WINDOWNEW(5, 10, 20, 70, "Formulário");
            auto name = WGETWINDOW(form, 1, 5, 20, "@K!", "Nome.");
            WBUTTONWINDOW(form, 10, 5, "Gravar", [&] { ZTCLOSEWINDOW(form, true); });
            WBUTTONWINDOW(form, 10, 20, "Fechar", [&] { ZTCLOSEWINDOW(form); });
            ZTEVENTS(form);
            ZTASKUNSAVED(form);
            bool formOpen = true, mainOpen = true;
            std::string kept;
            onNextModal([&](QWidget*) {
                onNextModal([&](QWidget* top) {
                    SGETFOCUS(name);
                    settleFocus();
                    // Gravar lights at the first change: it is always typed for
                    if (c.typed || byCode) QTest::keyClicks(name->control, "JOAO");
                    notes->shown.clear();
                    notes->answers = byCode ? std::deque<int>{} : c.answers;
                    Inativo watcher;
                    switch (way) {
                        case Way::Fechar: buttonNamed(top, "Fechar")->click(); break;
                        case Way::Gravar: buttonNamed(top, "Gravar")->click(); break;
                        case Way::Esc: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
                        case Way::WindowClose: top->close(); break;
                        case Way::Idle:
                            watcher = ZTACTIVATETIMEOUT(form, 20);
                            clock.ms += 30'000;
                            watcher->CheckTime();
                            break;
                        case Way::MainClose: main->oDialog->close(); break;
                    }
                    QApplication::processEvents();
                    formOpen = top->isVisible();
                    mainOpen = main->oDialog && main->oDialog->isVisible();
                    kept = name->control ? name->control->text().trimmed().toStdString() : "";
                    if (formOpen) ZTCLOSEWINDOW(form, true);
                });
                SHOW(form);
                ACTIVE(form);
                if (main->oDialog && main->oDialog->isVisible()) ZTCLOSEWINDOW(main, true);
            });
            SHOW(main);
            ACTIVE(main);
            const bool asked = !byCode && c.asked;
            EXPECT_EQ(notes->count("ask"), asked ? 1u : 0u);
            if (asked) {
                EXPECT_TRUE(notes->saw(::kLeaveUnsavedQuestion, "ask"));
            }
            const bool closes = byCode || c.formClosed;
            if (way == Way::MainClose) {
                // the program ends only once every changed form let itself be left
                EXPECT_EQ(mainLeft, std::optional<bool>(c.formClosed));
                EXPECT_EQ(!mainOpen, c.formClosed);
                EXPECT_TRUE(formOpen);   // closing the program is what follows, not this window's close
            } else {
                EXPECT_EQ(!formOpen, closes);
                EXPECT_TRUE(mainOpen);
            }
            if (formOpen && c.typed) {
                EXPECT_EQ(kept, "JOAO");
            }
        }
    }
}

}  // namespace
}  // namespace velq::test
