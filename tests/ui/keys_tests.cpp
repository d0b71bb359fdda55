// The window layer's keys: Alt letters that mean one thing, Esc on a form with unsaved input,
// Enter past check boxes and into a search row's search.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "ui/multiget.h"
#include "ui/panel.h"
#include "ui/radio.h"
#include "ui/widgets.h"
#include "uitest.h"

namespace velq::test {
namespace {

class KeysTest : public AppTest {};

// A settings-like window: a folder whose first page marks the letter of Gravar, a memo, Gravar
// and Fechar.
struct LetterWindow {
    Window w;
    Folder folder;
    Edit memo;
    Get field;
    int saved = 0;
    LetterWindow() {
        w = WINDOWNEW(5, 10, 22, 70, "Letras");
        folder = WFOLDERWINDOW(w, 1, 0.2, 14, 60, {"&Geral", "&Proxy/Pastas", "&Envio E-mail"});
        field = WGETWINDOW(w, 2, 5, 10, "@K!", "Campo.", 1);
        memo = WEDITTEXT(w, 3, 3, 8, 40, false, 2);
        WBUTTONWINDOW(w, 15, 5, "Gravar", [this] { ++saved; }, "Gravar.");
        WBUTTONWINDOW(w, 15, 20, "Fechar", [this] { ZTCLOSEWINDOW(w); }, "Fechar.");
    }
};

TEST_F(KeysTest, EachAltLetterOfAWindowMeansOneThing) {
    LetterWindow lw;
    std::vector<std::string> clashes;
    QStringList tabs;
    std::string typed;
    onNextModal([&](QWidget* top) {
        clashes = ZTMNEMONICCLASHES(lw.w);
        auto* t = top->findChild<QTabWidget*>();
        for (int i = 0; i < t->count(); ++i) tabs << t->tabText(i);
        // Alt+G from a field presses Gravar and turns no page
        lw.field->control->setFocus();
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::AltModifier);
        QApplication::processEvents();
        EXPECT_EQ(lw.saved, 1);
        EXPECT_EQ(t->currentIndex(), 0);
        // a memo takes no Alt letter as text: Alt+G still presses Gravar, and Alt+X (nobody's) types nothing
        ZTFOCUSFOLDER(lw.folder, 3);
        lw.memo->control->setFocus();
        QApplication::processEvents();
        QTest::keyClick(lw.memo->control, Qt::Key_G, Qt::AltModifier);
        QTest::keyClick(lw.memo->control, Qt::Key_X, Qt::AltModifier);
        QApplication::processEvents();
        typed = lw.memo->control->toPlainText().toStdString();
        EXPECT_EQ(lw.saved, 2);
        keepPicture(top, "alt_letters");
        ZTCLOSEWINDOW(lw.w);
    });
    SHOW(lw.w);
    ACTIVE(lw.w);
    EXPECT_EQ(clashes, std::vector<std::string>{});
    // the page that marked G gives it up to Gravar and takes a letter of its own
    EXPECT_EQ(tabs, (QStringList{"Ge&ral", "&Proxy/Pastas", "&Envio E-mail"}));
    EXPECT_EQ(velq::utf8::trim(typed), "");
}

TEST_F(KeysTest, ClashesAreFoundAndNamed) {
    // two captions that mark the same letter themselves, and two buttons of the same first letter
    auto w = WINDOWNEW(5, 10, 20, 70, "Conflito");
    auto check = CHECKNEW(w);
    WADDCHECK(check, 1, 3, "&Geral", "Geral.");
    WBUTTONWINDOW(w, 10, 5, "Gravar", [] {});
    WBUTTONWINDOW(w, 10, 20, "Gerar", [] {});
    std::vector<std::string> clashes;
    std::vector<std::string> letters;
    onNextModal([&](QWidget*) {
        clashes = ZTMNEMONICCLASHES(w);
        for (const auto& b : w->aButtons) letters.push_back(b->letter);
        ZTCLOSEWINDOW(w);
    });
    SHOW(w);
    ACTIVE(w);
    // the second button takes a free letter of its caption
    EXPECT_EQ(letters, (std::vector<std::string>{"g", "e"}));
    EXPECT_EQ(clashes, (std::vector<std::string>{"g: Geral, Gravar"}));
}

TEST_F(KeysTest, TurningAPageByItsLetterPutsTheKeyboardOnItsFirstControl) {
    struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } table[] = {{"Alt letter", Qt::Key_P, Qt::AltModifier}, {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        auto w = WINDOWNEW(5, 10, 20, 70, "Páginas");
        WFOLDERWINDOW(w, 1, 0.2, 12, 60, {"&Cabeçalho", "&Produtos"});
        WGETWINDOW(w, 2, 5, 10, "@K!", "Cliente.", 1);
        auto item = WGETWINDOW(w, 2, 5, 10, "@K!", "Item.", 2);
        int saved = 0;
        auto gravar = WBUTTONWINDOW(w, 14, 5, "Gravar", [&] { ++saved; });
        WBUTTONWINDOW(w, 14, 20, "Fechar", [&] { ZTCLOSEWINDOW(w); });
        QWidget* focus = nullptr;
        onNextModal([&](QWidget*) {
            ZTBUTTONFOCUS(gravar);
            settleFocus();
            QTest::keyClick(QApplication::focusWidget(), t.key, t.mods);
            QApplication::processEvents();
            focus = QApplication::focusWidget();
            // the next Enter is the page's, not Gravar's
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QApplication::processEvents();
            ZTCLOSEWINDOW(w);
        });
        SHOW(w);
        ACTIVE(w);
        EXPECT_EQ(focus, item->control.data());
        EXPECT_EQ(saved, 0);
    }
}

TEST_F(KeysTest, EnterMovesOnFromACheckBoxSpaceTicksIt) {
    auto w = WINDOWNEW(5, 10, 20, 70, "Caixas");
    auto first = WGETWINDOW(w, 1, 5, 10, "@K!", "Primeiro.");
    auto check = CHECKNEW(w);
    WADDCHECK(check, 3, 5, "Ativo", "Ativo.");
    auto last = WGETWINDOW(w, 5, 5, 10, "@K!", "Último.");
    CHECKSET(check, false);
    QWidget* afterEnter = nullptr;
    bool tickedByEnter = true, tickedBySpace = false;
    onNextModal([&](QWidget*) {
        ZTCHECKFOCUS(check);
        settleFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        afterEnter = QApplication::focusWidget();
        tickedByEnter = LCHECKGET(check);
        ZTCHECKFOCUS(check);
        settleFocus();
        QTest::keyClick(check->control, Qt::Key_Space);
        QApplication::processEvents();
        tickedBySpace = LCHECKGET(check);
        ZTCLOSEWINDOW(w);
    });
    SHOW(w);
    ACTIVE(w);
    (void)first;
    EXPECT_EQ(afterEnter, last->control.data());
    EXPECT_FALSE(tickedByEnter);
    EXPECT_TRUE(tickedBySpace);
}

TEST_F(KeysTest, EnterInTheLastFieldOfASearchRowRunsItsSearch) {
    // a search row (its button marked as the row's search) and a code field with its look-up button
    auto w = WINDOWNEW(5, 10, 20, 70, "Busca");
    auto code = WGETWINDOW(w, 1, 5, 10, "@K!", "Código.");
    int lookups = 0, searches = 0;
    WSBUTTONWINDOW(w, 1, 20, [&] { ++lookups; }, "Procurar código.", 0, 1, 0, -1, -1, "search16");
    auto until = WGETWINDOW(w, 3, 5, 10, "@K!", "Data final.");
    ZTSEARCHBUTTON(WSBUTTONWINDOW(w, 3, 20, [&] { ++searches; }, "Clique aqui para fazer a consulta.", 0, 1, 0, -1, -1, "search16"));
    auto after = WGETWINDOW(w, 5, 5, 10, "@K!", "Depois.");
    std::vector<QWidget*> order;
    onNextModal([&](QWidget*) {
        SGETFOCUS(code);
        settleFocus();
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QApplication::processEvents();
            order.push_back(QApplication::focusWidget());
        }
        ZTCLOSEWINDOW(w);
    });
    SHOW(w);
    ACTIVE(w);
    EXPECT_EQ(order, (std::vector<QWidget*>{until->control.data(), after->control.data()}));
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(searches, 1);
}

TEST_F(KeysTest, EscOnAFormWithUnsavedInputAsksNaoKeepsIt) {
    struct {
        const char* name;
        bool typed;
        std::deque<int> answers;
        bool asked, closed;
    } table[] = {
        {"nothing typed: closes without a question", false, {}, false, true},
        {"typed, Não: stays", true, {2}, true, false},
        {"typed, Esc on the question: stays", true, {0}, true, false},
        {"typed, Sim: closes", true, {1}, true, true},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        auto w = WINDOWNEW(5, 10, 20, 70, "Formulário");
        auto name = WGETWINDOW(w, 1, 5, 20, "@K!", "Nome.");
        WBUTTONWINDOW(w, 10, 5, "Gravar", [] {});
        ZTEVENTS(w);
        bool open = false;
        notes->shown.clear();
        notes->answers = t.answers;
        onNextModal([&](QWidget* top) {
            SGETFOCUS(name);
            settleFocus();
            if (t.typed) QTest::keyClicks(name->control, "JOAO");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QApplication::processEvents();
            open = top->isVisible();
            if (open) ZTCLOSEWINDOW(w, true);   // by code: no question
        });
        SHOW(w);
        ACTIVE(w);
        EXPECT_EQ(notes->count("ask"), t.asked ? 1u : 0u);
        if (t.asked) {
            EXPECT_TRUE(notes->saw(::kLeaveUnsavedQuestion, "ask"));
        }
        EXPECT_EQ(!open, t.closed);
    }
}

// A search whose wait panel takes the keyboard a moment: once it is back, one field of the window
// shows the focus, the one the keyboard is on.
TEST_F(KeysTest, AfterASearchOneFieldShowsTheFocus) {
    auto w = WINDOWNEW(5, 10, 20, 70, "Busca");
    auto from = WGETWINDOW(w, 1, 5, 10, "@K 99/99/9999", "Data inicial.");
    auto paid = WGETWINDOW(w, 1, 30, 10, "@K 99/99/9999", "Data de recebimento.");
    auto expression = WGETWINDOW(w, 3, 5, 20, "@K!", "Expressão.");
    GETTEXT(from, Value(velq::Date(2024, 3, 1)));
    GETTEXT(paid, Value(velq::Date(2024, 3, 15)));
    std::weak_ptr<ZtGet> wf = from;
    ZTSEARCHBUTTON(WSBUTTONWINDOW(
        w, 3, 30,
        [wf] {
            // the panel comes up over the window, and the keyboard lands on the first field after it
            auto panel = WPANELWINDOW("Aguarde, pesquisando...");
            WPANELCLOSE(panel);
            QApplication::processEvents();
            if (auto f = wf.lock()) {
                QApplication::setActiveWindow(f->control->window());
                f->control->setFocus(Qt::ActiveWindowFocusReason);
            }
        },
        "Clique aqui para fazer a consulta.", 0, 1, 0, -1, -1, "search16"));
    std::vector<std::string> marked;
    QWidget* keyboard = nullptr;
    onNextModal([&](QWidget* top) {
        SGETFOCUS(expression);
        settleFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        velq::test::letTimersRun();
        keyboard = QApplication::focusWidget();
        for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
            if (g->focusedNow()) marked.push_back(g->property("velqMsg").toString().toStdString());
        keepPicture(top, "one_focus_mark");
        ZTCLOSEWINDOW(w);
    });
    SHOW(w);
    ACTIVE(w);
    EXPECT_EQ(keyboard, from->control.data());
    EXPECT_EQ(marked, std::vector<std::string>{"Data inicial."});
}

}  // namespace
}  // namespace velq::test
