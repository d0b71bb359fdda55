// Every way out of a form holding unsaved input asks the same question, and "Não" keeps the form
// with its input: the Fechar button, Esc, the window manager's close, the inactivity close and the
// close of the main window under it. A close by code after a save asks nothing. Every kind of
// control the user changes counts, in every window that does not say it holds nothing to keep.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>
#include <optional>

#include "ui/browse.h"
#include "ui/browse_control.h"
#include "ui/browse_window.h"
#include "ui/inativo.h"
#include "ui/multiget.h"
#include "ui/radio.h"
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


// Every kind of editable control the user changes makes its window ask on the way out, with no
// window opting in (nor in the events mode): an entry field, a memo, a list, a check box, a radio
// group, a grid's rows. A value set by code is no change; a window that holds nothing to keep, or
// whose change was saved, leaves unasked.
TEST_F(CloseQuestionTest, EachKindOfControlTheUserChangesMakesItsWindowAsk) {
    using Build = std::function<std::function<void(QWidget*)>(const Window&)>;
    auto typeInto = [](QWidget* c, const char* text) {
        c->setFocus();
        QApplication::processEvents();
        QTest::keyClicks(c, text);
    };
    auto entry = [typeInto](const Window& w) -> std::function<void(QWidget*)> {
        Get g = WGETWINDOW(w, 1, 5, 20, "@K!", "Nome.");
        return [g, typeInto](QWidget*) { typeInto(g->control.data(), "JOAO"); };
    };
    struct Case {
        const char* name;
        Build build;
        bool asks;
    };
    const Case cases[] = {
        {"an entry field typed into", entry, true},
        {"an entry field set by code",
         [](const Window& w) -> std::function<void(QWidget*)> {
             Get g = WGETWINDOW(w, 1, 5, 20, "@K!", "Nome.");
             return [g](QWidget*) {
                 GETTEXT(g, Value("JOAO"));
                 GETREFRESH(g);
             };
         },
         false},
        {"a memo typed into",
         [typeInto](const Window& w) -> std::function<void(QWidget*)> {
             Edit e = WEDITTEXT(w, 3, 5, 6, 40);
             return [e, typeInto](QWidget*) { typeInto(e->control.data(), "nota"); };
         },
         true},
        {"a list's choice",
         [](const Window& w) -> std::function<void(QWidget*)> {
             Combo c = WCOMBOWINDOW(w, 1, 5, {"Um", "Dois"}, "Lista.");
             return [](QWidget* top) {
                 auto* x = top->findChild<QComboBox*>();
                 x->setFocus();
                 QTest::keyClick(x, Qt::Key_Down);
             };
         },
         true},
        {"a box ticked",
         [](const Window& w) -> std::function<void(QWidget*)> {
             Check k = CHECKNEW(w);
             WADDCHECK(k, 2, 5, "Marcar");
             return [](QWidget* top) { top->findChild<QCheckBox*>()->click(); };
         },
         true},
        {"a radio chosen",
         [](const Window& w) -> std::function<void(QWidget*)> {
             Radio r = GRUPONEW(w);
             ADDCHECK(r, 2, 5, "Um");
             ADDCHECK(r, 3, 5, "Dois");
             return [](QWidget* top) {
                 for (auto* b : top->findChildren<QRadioButton*>())
                     if (b->text().trimmed() == "Dois") b->click();
             };
         },
         true},
        {"a grid's row added",
         [](const Window& w) -> std::function<void(QWidget*)> {
             Browse b = BROWSECLASSNEW(3, 3, 20, 100, "Parcelas.");
             BrowseColumn c;
             c.cHeader = "Parcela";
             c.lEdit = true;
             std::weak_ptr<BrowseDescriptor> wb = b;
             c.bData = [wb] { return wb.lock() ? CB(wb.lock(), 1) : Value(); };
             BROCOLUMN(b, {c});
             BROEDIT(b, Value::array({Value("001")}));
             BROAPPEND(b, [wb] {
                 if (auto g = wb.lock()) GETBROCONTEUDO(g).push_back(Value::array({Value("002")}));
                 return true;
             });
             WBROWSECLASS(w, b);
             return [b](QWidget*) {
                 b->oBrowse->setFocus();
                 QTest::keyClick(b->oBrowse, Qt::Key_Insert);
             };
         },
         true},
        {"typed into a window that holds nothing to keep",
         [entry](const Window& w) {
             ZTNOTHINGTOKEEP(w);
             return entry(w);
         },
         false},
        {"typed, then saved",
         [entry](const Window& w) -> std::function<void(QWidget*)> {
             auto change = entry(w);
             return [change, w](QWidget* top) {
                 change(top);
                 ZTWINDOWSAVED(w);
             };
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = WINDOWNEW(5, 10, 20, 70, "Formulário");
        auto change = c.build(form);
        WBUTTONWINDOW(form, 10, 20, "Fechar", [form] { ZTCLOSEWINDOW(form); });
        bool closed = false;
        onNextModal([&](QWidget* top) {
            settleFocus();
            change(top);
            QApplication::processEvents();
            notes->shown.clear();
            notes->answers = {2};   // Não
            QWidget* f = QApplication::focusWidget();
            QTest::keyClick(f && f->window() == top ? f : top, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_EQ(notes->count("ask"), c.asks ? 1u : 0u);
            EXPECT_EQ(top->isVisible(), c.asks) << "Não keeps the window";
            closed = !top->isVisible();
            if (!closed) ZTCLOSEWINDOW(form, true);
        });
        SHOW(form);
        ACTIVE(form);
        EXPECT_EQ(closed, !c.asks);
    }
}

}  // namespace
}  // namespace velq::test
