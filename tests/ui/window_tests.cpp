// The window descriptor, keys, message boxes and the sample window of every control.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "ui/calendar.h"
#include "ui/notifier_qt.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "uitest.h"

namespace velq::ui {
// Declared by hand here, so the signature has to match the definition exactly; a different
// parameter type would name another overload and fail only at link time.
void setCalcLauncher(std::function<void(const std::string&)> f);
}

namespace velq::test {
namespace {

// Adds nothing to AppTest; the separate type gives these tests their own suite name and a fresh
// fixture object per test.
class WindowTest : public AppTest {};

// Compares the edges stored in the descriptor first and the real dialog size after SHOW, so a
// wrong rule for the edges can be told apart from a wrong conversion to pixels.
TEST_F(WindowTest, DeclaringWidensCellWindowsOnly) {
    auto w = WINDOWNEW();
    EXPECT_EQ(w->cTitle, "Janela sem título");
    EXPECT_EQ(std::vector<double>({w->nTop, w->nLeft, w->nBottom, w->nRight}), std::vector<double>({7, 0, 20.5, 70}));
    auto m = WINDOWNEW(0, 0, 734, 1006);
    // After this call 0, 0, 734, 1006 reads -3, -15, 740.5, 1011. The dialog size is the
    // difference of the edges with the fraction dropped: 1011 + 15 = 1026 wide and 740.5 + 3 =
    // 743.5, so 743 high.
    WINDOWEXACTPIXEL(m);
    EXPECT_EQ(std::vector<double>({m->nTop, m->nLeft, m->nBottom, m->nRight}), std::vector<double>({-3, -15, 740.5, 1011}));
    SHOW(m);
    EXPECT_EQ(m->oDialog->size(), QSize(1026, 743));
    SHOW(w);
    // Cells become pixels at 7.9 across and 15.1 down, and top and bottom are cut to whole pixels
    // before they are subtracted: 309 - 105 = 204. Cutting the difference instead, 13.5 * 15.1 =
    // 203.85, would give 203.
    EXPECT_EQ(w->oDialog->size(), QSize(int(70 * 7.9), int(20.5 * 15.1) - int(7 * 15.1)));
    auto nb = WINDOWNEW();
    // The style set here has to be gone afterwards: WINDOWNOBORDER replaces the whole value with
    // WS_POPUP instead of adding to it, and the dialog becomes frameless.
    ZTWINDOWCUSTONSTYLE(nb, DS_MODALFRAME | WS_CAPTION);
    WINDOWNOBORDER(nb);
    SHOW(nb);
    EXPECT_EQ(nb->nStyle, WS_POPUP);
    EXPECT_TRUE(nb->oDialog->windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(WindowTest, KeyHandlerRunsEveryHotKeyAndTheCalculator) {
    int calc = 0;
    // The launcher only counts, so no real calculator starts. It holds a reference to a local
    // variable, which is why the last line of the test puts an empty function back.
    velq::ui::setCalcLauncher([&](const std::string&) { ++calc; });
    auto w = WINDOWNEW();
    int a = 0, b = 0;
    // Two handlers on one key: the second must not replace the first, so a single F5 raises both
    // counters to 1.
    WINDOWKEY(w, velq::ui::vk::F5, [&] { ++a; });
    WINDOWKEY(w, velq::ui::vk::F5, [&] { ++b; });
    PROCESSKEY(velq::ui::vk::F5, w);
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 1));
    EXPECT_EQ(w->nLastKey, velq::ui::vk::F5);
    // Either flag on its own keeps F9 from reaching the launcher; only the plain call further down
    // may count.
    PROCESSKEY(velq::ui::vk::F9, w, true, false);
    PROCESSKEY(velq::ui::vk::F9, w, false, true);
    EXPECT_EQ(calc, 0);
    PROCESSKEY(velq::ui::vk::F9, w);
    EXPECT_EQ(calc, 1);
    velq::ui::setCalcLauncher({});
}

TEST_F(WindowTest, QtKeysMapToTheProgramsCodes) {
    // Keys without a character get a fixed code, while letters take the code of the typed text.
    // That is why Key_A stands here twice, giving 'a' or 'A' by its text alone. Return and the
    // keypad's Enter share 13.
    struct {
        int qt;
        QString text;
        int code;
    } table[] = {{Qt::Key_Return, "\r", 13}, {Qt::Key_Enter, "\r", 13}, {Qt::Key_Escape, "", 27}, {Qt::Key_Tab, "\t", 9},
                 {Qt::Key_Up, "", 38},       {Qt::Key_Down, "", 40},      {Qt::Key_F3, "", 114},     {Qt::Key_F9, "", 120},
                 {Qt::Key_PageUp, "", 33},   {Qt::Key_Delete, "", 46},    {Qt::Key_A, "a", 'a'},     {Qt::Key_A, "A", 'A'}};
    for (const auto& t : table) EXPECT_EQ(velq::ui::keyCodeFromQt(t.qt, t.text), t.code) << t.qt;
}

TEST_F(WindowTest, KeysThatReachTheWindowSetTheLastKey) {
    auto w = WINDOWNEW();
    int hot = 0;
    WINDOWKEY(w, velq::ui::vk::F4, [&] { ++hot; });
    auto b = WBUTTONWINDOW(w, 2, 2, "Fechar", [&] { ZTCLOSEWINDOW(w); });
    // The start block gives the button the focus, so that QApplication::focusWidget() has a widget
    // to receive the simulated keys.
    ZTWINDOWSTART(w, [&] { ZTBUTTONFOCUS(b); });
    // The callback is registered before the window runs because ACTIVE returns only once the
    // window is closed. Whatever has to happen while it is open goes in here, and the results are
    // checked after ACTIVE.
    onNextModal([&](QWidget*) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        EXPECT_EQ(w->nLastKey, 115);
        // Esc closes the window and is recorded as well, so the last key read after ACTIVE is 27
        // and no longer the 115 of F4.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    SHOW(w);
    ACTIVE(w);
    EXPECT_EQ(hot, 1);
    EXPECT_EQ(w->nLastKey, 27);
}

// The close block is asked three times: by ZTCLOSEWINDOW, by Esc, and by the last ZTCLOSEWINDOW.
// The first two get false and must leave the window visible; the third gets true and ends ACTIVE.
TEST_F(WindowTest, RefusedCloseKeepsTheWindowAndItsTimerAlive) {
    auto w = WINDOWNEW();
    bool allow = false;
    int ticks = 0, asked = 0;
    ZTWINDOWCLOSE(w, [&] {
        ++asked;
        return allow;
    });
    ZTTIMERWINDOW(w, 0.02, [&] { ++ticks; });
    onNextModal([&](QWidget* top) {
        ZTCLOSEWINDOW(w);
        EXPECT_TRUE(top->isVisible());
        QTest::keyClick(top, Qt::Key_Escape);
        EXPECT_TRUE(top->isVisible());
        // The count is taken after both refusals, so the tick waited for must come from a timer
        // that outlived them and not from one that fired earlier.
        int before = ticks;
        velq::test::waitUntil([&] { return ticks > before; }, "a tick of the window's timer");
        EXPECT_GT(ticks, before);   // the timer still runs after the refusals
        allow = true;
        // Passing true does not skip the question: the close block still runs, which makes asked
        // 3. A close from code also leaves lClosedByCode set.
        ZTCLOSEWINDOW(w, true);
    });
    SHOW(w);
    ACTIVE(w);
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(w->lClosedByCode);
}

TEST_F(WindowTest, EventsModeStartsWithSavingButtonsDisabled) {
    auto w = WINDOWNEW();
    // Events mode is switched on before the controls are declared. It holds the save button
    // disabled until something is typed in a field.
    ZTEVENTS(w);
    auto name = WGETWINDOW(w, 2, 5, 20, "@K!");
    auto save = WBUTTONWINDOW(w, 6, 5, "Gravar");
    // The blanks and small letters in the caption are deliberate: a button spelled this way must
    // be enabled from the start too, or the user could not leave an unchanged window.
    auto close = WBUTTONWINDOW(w, 6, 20, " fechar ", [&] { ZTCLOSEWINDOW(w); });
    ZTWINDOWSTART(w, [&] { SGETFOCUS(name); });
    onNextModal([&](QWidget*) {
        EXPECT_FALSE(save->control->isEnabled());
        EXPECT_TRUE(close->control->isEnabled());
        // One typed character is enough to count as a change and enable the save button.
        QTest::keyClicks(name->control, "a");
        EXPECT_TRUE(save->control->isEnabled());
        ZTCLOSEWINDOW(w);
    });
    SHOW(w);
    ACTIVE(w);
}

TEST_F(WindowTest, DisablingAllControlsSparesCancelAndClose) {
    auto w = WINDOWNEW();
    auto g = WGETWINDOW(w, 2, 5, 10);
    auto save = WBUTTONWINDOW(w, 6, 5, "Gravar");
    auto cancel = WBUTTONWINDOW(w, 6, 15, "Cancelar");
    // Nearly the spared caption but one letter short. It has to be disabled like any other button,
    // so a match on the beginning of the word is not enough.
    auto cancela = WBUTTONWINDOW(w, 6, 25, "Cancela");
    SHOW(w);
    DISABLEALLWINCONTROLS(w);
    EXPECT_FALSE(g->control->isEnabled());
    EXPECT_FALSE(save->control->isEnabled());
    EXPECT_TRUE(cancel->control->isEnabled());
    EXPECT_FALSE(cancela->control->isEnabled());
    // Enabling must bring back everything that was switched off, the field as well as the buttons.
    ENABLEALLWINCONTROLS(w);
    EXPECT_TRUE(g->control->isEnabled() && save->control->isEnabled() && cancela->control->isEnabled());
}

// ---- message boxes -------------------------------------------------------------------------------

TEST_F(WindowTest, ZtAvisoAnswersWithTheButtonNumberAndEscWithZero) {
    // ZTAVISO returns its answer only after the box has closed, so the click is prepared
    // beforehand. Answers count the buttons from 1 in the order given: the lone "Ok" is 1, and
    // "Sim" out of "Sim", "Não" is 1 as well.
    onNextModal([](QWidget* top) {
        keepPicture(top, "ztaviso_ok");
        EXPECT_EQ(top->windowTitle(), "Velquin");
        QTest::mouseClick(buttonNamed(top, "Ok"), Qt::LeftButton);
    });
    EXPECT_EQ(ZTAVISO("Registro gravado com sucesso."), 1);

    onNextModal([](QWidget* top) {
        keepPicture(top, "ztaviso_sim_nao");
        auto* sim = buttonNamed(top, "Sim");
        auto* nao = buttonNamed(top, "Não");
        ASSERT_TRUE(sim && nao);
        EXPECT_LT(sim->x(), nao->x());
        // The distance between the left edges of the two buttons works out at 10 * 0.8 * 6 * 2 =
        // 96 pixels.
        EXPECT_EQ(nao->x() - sim->x(), int(10 * 0.8 * 6 * 2));
        EXPECT_TRUE(sim->hasFocus());
        // The title bar offers no close button, so the user has to answer with a button or with
        // Esc.
        EXPECT_FALSE(top->windowFlags() & Qt::WindowCloseButtonHint);
        QTest::mouseClick(sim, Qt::LeftButton);
    });
    EXPECT_EQ(ZTAVISO(Lines{"Confirma a exclusão do cliente", "CASA DAS FERRAGENS LTDA ?"}, {"Sim", "Não"}, std::string("Confirmação de Exclusão")), 1);

    // Esc gives 0, which no button can give, so a caller can tell a dismissed question from a
    // chosen answer.
    onNextModal([](QWidget* top) { QTest::keyClick(top, Qt::Key_Escape); });
    EXPECT_EQ(ZTAVISO("Operação cancelada.", {"Sim", "Não"}), 0);
}

// The box and its window descriptor are released once it closes, whichever way it closes.
TEST_F(WindowTest, ZtAvisoReleasesItsWindowWhenItCloses) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> close;
    } cases[] = {
        {"Ok clicked", [](QWidget* top) { QTest::mouseClick(buttonNamed(top, "Ok"), Qt::LeftButton); }},
        {"Esc", [](QWidget* top) { QTest::keyClick(top, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither pointer keeps its target alive: the weak_ptr does not own the descriptor, and
        // the QPointer turns null when the dialog is destroyed. A shared_ptr here would itself
        // hold the descriptor and spoil the check.
        std::weak_ptr<ZtWindow> descriptor;
        QPointer<QWidget> dialog;
        bool shown = false;
        onNextModal([&](QWidget* top) {
            shown = descriptor.expired() && velq::ui::windowOf(top) != nullptr;
            descriptor = velq::ui::windowOf(top);
            dialog = top;
            c.close(top);
        });
        ZTAVISO("Registro gravado com sucesso.");
        // Objects given to deleteLater wait for a DeferredDelete event, which processEvents does
        // not deliver by itself. Without this line the dialog could still exist when it is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        // Both pointers start out empty, so the two checks below would pass even if no box had
        // appeared. This one proves that the callback saw a box with a descriptor.
        ASSERT_TRUE(shown);
        EXPECT_TRUE(dialog.isNull());
        EXPECT_TRUE(descriptor.expired());
    }
}

TEST_F(WindowTest, AvisoWrapsAndScrollsLongTexts) {
    onNextModal([](QWidget* top) {
        keepPicture(top, "aviso_notice");
        EXPECT_EQ(top->windowTitle(), "ATENÇÃO");
        QTest::mouseClick(buttonNamed(top, "Ok"), Qt::LeftButton);
    });
    // Called with text alone, AVISO supplies both the "ATENÇÃO" title and the single "Ok" button,
    // which answers 1.
    EXPECT_EQ(AVISO(" Data inválida !"), 1);

    std::string longText;
    // Sixty words of nine characters make 540, more than two lines of 254 can hold, so at least
    // three blocks must result. The word added after the loop is one long run of dots, which tries
    // the wrapping where there is no blank to break at.
    for (int i = 0; i < 60; ++i) longText += "palavra0 ";
    longText += "fim.....................................................";
    onNextModal([](QWidget* top) {
        keepPicture(top, "aviso_wrapped");
        auto* text = top->findChild<QPlainTextEdit*>("alertText");
        ASSERT_TRUE(text);
        EXPECT_GE(text->document()->blockCount(), 3);
        // every line is whole inside the box: nothing to scroll sideways
        for (const QString& line : text->toPlainText().split('\n')) {
            EXPECT_LE(line.size(), 254);
            // Measured in the font of the box, because the count of characters does not tell the
            // width. The horizontal scroll bar is always off, so the end of a wider line would be
            // out of the user's reach.
            EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(line), text->viewport()->width()) << line.toStdString();
        }
        EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_LE(text->width(), 500 + 40);
        QTest::keyClick(top, Qt::Key_Escape);
    });
    EXPECT_EQ(AVISO(longText), 0);

    Lines many;
    // Forty separate short lines test the height, where the text before tested the width: the
    // vertical bar must be on and the horizontal one still off.
    for (int i = 1; i <= 40; ++i) many.push_back("Nota " + std::to_string(i) + " sem protocolo de autorização.");
    onNextModal([](QWidget* top) {
        keepPicture(top, "aviso_scrolling");
        auto* text = top->findChild<QPlainTextEdit*>("alertText");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QTest::mouseClick(buttonNamed(top, "Não"), Qt::LeftButton);
    });
    // "Não" is the second button, so the answer is 2.
    EXPECT_EQ(AVISO(many, {"Sim", "Não"}, "Confirmação"), 2);
}

TEST_F(WindowTest, InputBoxHandsBackTheTypedValue) {
    // The value passed in is twenty blanks, and the result keeps that length: "joana" comes back
    // in capitals with fifteen blanks after it. A caller that compares or stores the value has to
    // expect the padding.
    Value v(std::string(20, ' '));
    onNextModal([](QWidget* top) {
        QTest::keyClicks(QApplication::focusWidget(), "joana");
        keepPicture(top, "ztmsgget");
        QTest::mouseClick(buttonNamed(top, "Ok"), Qt::LeftButton);
    });
    EXPECT_TRUE(ZTMSGGET("Dados requeridos", "Nome do contato:", v));
    EXPECT_EQ(v, Value("JOANA" + std::string(15, ' ')));
    // On "Cancelar" the function returns false and the variable passed in keeps its old content.
    Value kept("X");
    onNextModal([](QWidget* top) { QTest::mouseClick(buttonNamed(top, "Cancelar"), Qt::LeftButton); });
    EXPECT_FALSE(ZTMSGGET("Dados requeridos", "Digite abaixo:", kept));
    EXPECT_EQ(kept, Value("X"));
}

// ---- message boxes: default button, focus mark, pictures, one look -----------------------------

// The picture of a control as drawn now.
QImage pictureOf(QWidget* c) { return c->grab().toImage(); }

// A question whose step cannot be undone takes "Não" on a bare Enter; the others the first button.
TEST_F(WindowTest, BareEnterTakesTheDefaultButtonOfEveryBox) {
    // Puts the Qt notifier behind velq::notifier(), so the calls below open real boxes that can be
    // driven by keys.
    velq::ui::installQtNotifier();
    std::string longLine;
    // Twelve times 35 characters gives one line of 420, so that the long rows try the default
    // button on a long text as well as on a short one.
    for (int i = 0; i < 12; ++i) longLine += "Esta ação não poderá ser desfeita. ";
    struct {
        const char* name;
        std::string text;
        int defaultButton;
        int answer;
    } table[] = {
        {"short, default Não", "Confirma o cancelamento das baixas ?\r\nEsta ação não poderá ser desfeita.", 2, 2},
        {"short, first button", "Confirma a gravação ?", 1, 1},
        {"long, default Não", longLine, 2, 2},
        {"long, first button", longLine, 1, 1},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        // The caption is copied while the box is open, since the button may be gone after the
        // answer. If no button has the focus it stays empty and the check at the end fails.
        QString focused;
        onNextModal([&](QWidget* top) {
            auto* f = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (f) focused = f->text();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        // Rows with button 1 go through ask, which is given no default, and so test the choice it
        // makes by itself. Only the other rows name their default through askDefault.
        const int got = t.defaultButton == 1 ? velq::notifier().ask(t.text, {"Sim", "Não"})
                                             : velq::notifier().askDefault(t.text, {"Sim", "Não"}, t.defaultButton);
        EXPECT_EQ(got, t.answer);
        EXPECT_EQ(focused, t.answer == 1 ? "Sim" : "Não");
    }
}

// The button that has the keyboard is drawn marked, also when the box gave it the focus itself.
TEST_F(WindowTest, EveryBoxMarksTheButtonThatHasTheKeyboard) {
    struct {
        const char* name;
        std::function<int()> open;
    } table[] = {
        {"fixed box", [] { return ZTAVISO("Confirma ?", {"Sim", "Não"}); }},
        {"sized box", [] { return AVISO("Confirma ?", {"Sim", "Não"}); }},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        onNextModal([](QWidget* top) {
            auto* sim = buttonNamed(top, "Sim");
            auto* nao = buttonNamed(top, "Não");
            ASSERT_TRUE(sim && nao);
            ASSERT_TRUE(sim->hasFocus());
            // Each button is later compared with its own earlier picture. "Sim" and "Não" differ
            // by caption anyway, so comparing one with the other would prove nothing about the
            // focus mark.
            const QImage marked = pictureOf(sim), plain = pictureOf(nao);
            nao->setFocus(Qt::OtherFocusReason);
            // Lets the pending focus and paint events run before the second pair of pictures is
            // taken.
            QApplication::processEvents();
            EXPECT_NE(pictureOf(sim), marked) << "the focused button looks like the others";
            EXPECT_NE(pictureOf(nao), plain);
            QTest::keyClick(nao, Qt::Key_Escape);
        });
        t.open();
    }
}

// The picture depends on the wording. "foi concluido" gets info16 but "não foi concluido" gets
// alert, and "Dados gravados!" gets info16 while "Configuração gravada, porém não foi criada" gets
// alert. A word of success is therefore not enough when the sentence goes on to deny it.
TEST_F(WindowTest, NoticesShowTheirPictureInTheWindowsColours) {
    velq::ui::installQtNotifier();
    std::string longLine;
    // Ten times 40 characters, 400 in all, so that a long success text is checked for its picture
    // too.
    for (int i = 0; i < 10; ++i) longLine += "Dados gravados com sucesso no servidor. ";
    struct {
        std::string text;
        const char* picture;
    } table[] = {
        {"Dados gravados!", "info16"},
        {"Carta de correção eletrônica emitida com sucesso !", "info16"},
        {"Duplicata excluida com sucesso!", "info16"},
        {"O processo de configuração de novo emitente foi concluido.", "info16"},
        {longLine, "info16"},
        {"Configuração gravada, porém não foi criada a pasta raiz da NFe.! ", "alert"},
        {"O assistente de configuração do emitente não foi concluido.", "alert"},
        {"É necessário selecionar um lote válido !", "alert"},
        {"Erro ao gravar o cliente.", "alert"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.text);
        std::string picture;
        QColor back;
        onNextModal([&](QWidget* top) {
            // Colour and picture are read while the box is open and compared after message has
            // returned.
            back = top->palette().color(QPalette::Window);
            // The boxes keep their picture in two ways: as a property of a label named alertIcon,
            // or as the first bitmap of the window descriptor. If neither is found the name stays
            // empty and the comparison fails.
            if (auto* icon = top->findChild<QLabel*>("alertIcon")) picture = icon->property("velqPicture").toString().toStdString();
            else if (auto w = velq::ui::windowOf(top); w && !w->aBitmaps.empty()) picture = w->aBitmaps.front()->name;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        velq::notifier().message(t.text);
        EXPECT_EQ(picture, t.picture);
        EXPECT_EQ(back, velq::ui::winColor(oSistema->ZT_COR_JANELA));
    }
}

// Qt's own dialogs and buttons are in Portuguese.
TEST_F(WindowTest, QtsOwnButtonsSpeakPortuguese) {
    // Must come before the button box is built, because Qt looks up the captions of standard
    // buttons as it creates them.
    velq::ui::ensureLook();
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Open);
    // The "&" that marks a keyboard letter is removed, so that only the wording is compared.
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancelar");
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text().remove('&'), "Salvar");
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text().remove('&'), "Abrir");
}

// ---- folders by keyboard ---------------------------------------------------------------------------

TEST_F(WindowTest, FolderPagesGetAnAltLetterEachNoneTwice) {
    // A prompt keeps its own "&" unless the letter is taken by an earlier page or by a button,
    // whose letters are in the second column. Otherwise the initials of its words are tried:
    // "&Totalização/Impostos" loses T to "&Transportador" and gets I. With no initial free a later
    // letter serves: "Dados" with d taken becomes "D&ados".
    struct {
        std::vector<std::string> prompts;
        std::string buttons;
        std::vector<std::string> shown;
    } table[] = {
        {{"&Cabeçalho", "&Produto(s) ", "+ Dados do(s) Produto(s)/Referenciamento ", "&Transportador/Dados Adicionais ",
          "&Totalização/Impostos"},
         "gs",
         {"&Cabeçalho", "&Produto(s) ", "+ &Dados do(s) Produto(s)/Referenciamento ", "&Transportador/Dados Adicionais ",
          "Totalização/&Impostos"}},
        {{"Geral", "Proxy/Pastas", "Envio E-mail"}, "", {"&Geral", "&Proxy/Pastas", "&Envio E-mail"}},
        {{"Dados", "Observações"}, "d", {"D&ados", "&Observações"}},
        {{"Dados &Básicos", "Dados &Fiscais", "&E-Mails Adicionais NFe"}, "", {"Dados &Básicos", "Dados &Fiscais", "&E-Mails Adicionais NFe"}},
    };
    for (const auto& t : table) EXPECT_EQ(velq::ui::folderMnemonics(t.prompts, t.buttons), t.shown) << t.prompts.front();
}

TEST_F(WindowTest, FolderTurnsPagesByKeyboardFromAnyControl) {
    // Covers both ends, as going forward from page 3 leads to 1 and going back from 1 leads to 3.
    // Qt reports Shift+Tab as Key_Backtab, hence that key in the fourth row. Alt+E reaches page 3
    // because "Envio E-mail" gets the letter E.
    struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int from, to;   // pages, from 1
        bool fromHeader;
    } table[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1, 2, false},
        {"Ctrl+PgDn", Qt::Key_PageDown, Qt::ControlModifier, 2, 3, false},
        {"Ctrl+Tab wraps", Qt::Key_Tab, Qt::ControlModifier, 3, 1, false},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1, 3, false},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, 3, 2, false},
        {"Ctrl+PgDn from a field above the folder", Qt::Key_PageDown, Qt::ControlModifier, 1, 2, true},
        {"Alt letter", Qt::Key_E, Qt::AltModifier, 1, 3, false},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        // Each row builds its own window, since the callback closes it at the end of the row.
        auto w = WINDOWNEW(5, 10, 20, 70, "Configuração");
        auto head = WGETWINDOW(w, 0.5, 3, 10, "@K!", "Cabeçalho.");
        auto folder = WFOLDERWINDOW(w, 2, 0.2, 14, 60, {"Geral", "Proxy/Pastas", "Envio E-mail"});
        std::vector<Get> fields;
        // The last argument is the page, counted from 1, while the vector counts from 0; so the
        // field of page p is fields[p - 1].
        for (int p = 1; p <= 3; ++p) fields.push_back(WGETWINDOW(w, 2, 5, 10, "@K!", "Campo " + std::to_string(p) + ".", p));
        WBUTTONWINDOW(w, 15, 5, "Fechar", [&] { ZTCLOSEWINDOW(w); });
        int page = 0;
        bool onPage = false;
        onNextModal([&](QWidget* top) {
            // The page is turned before the focus is set, because a control on a hidden page
            // cannot take the keyboard.
            ZTFOCUSFOLDER(folder, t.from);
            QWidget* start = t.fromHeader ? static_cast<QWidget*>(head->control) : static_cast<QWidget*>(fields[t.from - 1]->control);
            start->setFocus();
            QApplication::processEvents();
            // The key goes to whichever control has the focus, not to the folder, so the test
            // shows that the shortcut works from inside a field and from one above the folder.
            QTest::keyClick(QApplication::focusWidget(), t.key, t.mods);
            QApplication::processEvents();
            page = ZTGETOPTIONFOLDER(folder);
            // Turning the page is not enough: the focus must land in the field of the new page.
            // Both results are read before the window closes.
            onPage = fields[t.to - 1]->control->hasFocus();
            ZTCLOSEWINDOW(w);
            (void)top;
        });
        SHOW(w);
        ACTIVE(w);
        EXPECT_EQ(page, t.to);
        EXPECT_TRUE(onPage) << "the keyboard stays off the new page";
    }
}

// Check boxes, combo boxes and small buttons show the keyboard when they have it.
TEST_F(WindowTest, FocusShowsOnCheckBoxesCombosAndSmallButtons) {
    auto w = WINDOWNEW(5, 10, 14, 60, "Teste");
    auto check = CHECKNEW(w);
    WADDCHECK(check, 1, 3, "Ativo", "Ativo.");
    auto combo = WCOMBOWINDOW(w, 3, 3, {"Saída", "Entrada"}, "Operação.", 0, 12);
    auto small = WSBUTTONWINDOW(w, 5, 3, [] {}, "Procurar.", 0, 1, 0, -1, -1, "search16");
    auto other = WGETWINDOW(w, 7, 3, 10, "@K!", "Outro.");
    onNextModal([&](QWidget*) {
        struct {
            const char* name;
            QWidget* control;
        } table[] = {{"check box", check->control}, {"combo box", combo->control}, {"small button", small->control}};
        for (const auto& t : table) {
            SCOPED_TRACE(t.name);
            // The focus is first parked on another field. Otherwise the control that had it when
            // the window opened would already be marked in its plain picture.
            other->control->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();
            const QImage plain = pictureOf(t.control);
            t.control->setFocus(Qt::OtherFocusReason);
            QApplication::processEvents();
            // Stops here if the control refused the focus, so that case is not mistaken for a
            // missing mark.
            ASSERT_TRUE(t.control->hasFocus());
            EXPECT_NE(pictureOf(t.control), plain) << "no focus mark";
        }
        ZTCLOSEWINDOW(w);
    });
    SHOW(w);
    ACTIVE(w);
}

// ---- the sample window with every control --------------------------------------------------------

TEST_F(WindowTest, SampleWindowWithEveryControl) {
    auto w = WINDOWNEW(5, 10, 24, 75, "Cadastro de Clientes");
    auto folder = WFOLDERWINDOW(w, 0.3, 0.2, 17, 69, {"Dados", "Observações"});
    WBOXWINDOW(w, 0.8, 0.5, 9, 45, "Identificação", 1);
    WINDOWTEXT(w, 2.5, 3, Value("Código:"), 1, "Courier New", 14);
    auto code = WGETWINDOW(w, 2.5, 14, 6, "Z@K 999999", "Código do cliente. 0=Incluir F3=Procurar", 1);
    WINDOWTEXT(w, 4, 3, Value("Nome:"), 1, "Courier New", 14);
    auto name = WGETWINDOW(w, 4, 14, 40, "@K!", "Nome ou razão social.", 1);
    WINDOWTEXT(w, 5.5, 3, Value("CNPJ:"), 1, "Courier New", 14);
    // The value set later is fourteen bare digits, the declared width, though the mask shows
    // eighteen characters; the four separators belong to the mask and not to the value.
    auto cnpj = WGETWINDOW(w, 5.5, 14, 14, "@KR 99.999.999/9999-99", "CNPJ do cliente.", 1);
    WINDOWTEXT(w, 7, 3, Value("Cadastro:"), 1, "Courier New", 14);
    auto since = WGETWINDOW(w, 7, 14, 10, "", "Data do cadastro.", 1);
    // The field is declared without a picture. The date value is what sets it apart, and the
    // callback expects it to have a calendar button, which the text field for the name must not
    // have.
    GETTEXT(since, Value(velq::Date::today()));
    WINDOWTEXT(w, 10, 3, Value("Limite:"), 1, "Courier New", 14);
    auto limit = WGETWINDOW(w, 10, 14, 12, "@E 9,999,999.99", "Limite de crédito.", 1);
    GETTEXT(limit, Value(15000.0));
    WINDOWTEXT(w, 11.5, 3, Value("Dias:"), 1, "Courier New", 14);
    auto days = WGETWINDOW(w, 11.5, 14, 3, "999", "Prazo em dias.", 1);
    GETTEXT(days, Value(30.0));
    ZTSPINNERGET(days, 0, 120, 5);
    WINDOWTEXT(w, 13, 3, Value("Senha:"), 1, "Courier New", 14);
    auto pass = WGETWINDOW(w, 13, 14, 8, "S@K", "Senha do portal.", 1);
    GETTEXT(pass, Value("segredo "));
    ZTLINEWINDOW(w, 1, 9.6, 2, 36, 1);
    WTEXTWINDOW(w, 15.8, 4, Value("Campos em verde são obrigatórios."), 1, "Arial", 12, 0x800000, false, true);
    auto image = WIMAGEWINDOW(w, 1.3, 28, 100, 100, 1);
    ZTSETIMAGE(image, "i007", true);
    WSBUTTONWINDOW(w, 2.5, 22, [] {}, "Procurar cliente", 1);
    // The combo box and the check box are on page 2 and nobody changes them, so the checks after
    // ACTIVE read their starting state: first item, counted from 1, and ticked.
    auto combo = WCOMBOWINDOW(w, 1, 5, {"Ativo", "Inativo", "Bloqueado"}, "Situação do cliente.", 2);
    auto check = CHECKNEW(w, 2);
    WADDCHECK(check, 3, 5, "Enviar XML por e-mail", "Envia o XML da nota ao cliente.");
    auto save = WBUTTONWINDOW(w, 20, 43, "Gravar", [] {}, "Grava o cliente.", 0, false, "ok16");
    auto cancel = WBUTTONWINDOW(w, 20, 53, "Cancelar", [&] { ZTCLOSEWINDOW(w); }, "Fecha sem gravar.", 0, false, "close16");
    ZTWINDOWSTART(w, [&] {
        // The name has 23 characters and 17 blanks fill it up to the field's declared width of 40.
        GETTEXT(name, Value(std::string("CASA DAS FERRAGENS LTDA") + std::string(17, ' ')));
        GETTEXT(cnpj, Value("11222333000181"));
        // The start block sets these values when the window is already running, so the controls
        // are refreshed after GETTEXT to display them.
        GETREFRESH(name);
        GETREFRESH(cnpj);
        // The callback relies on this focus: ZTFOCUS must answer "EDIT", and the status bar must
        // show the message declared for the name field.
        SGETFOCUS(name);
    });
    onNextModal([&](QWidget* top) {
        keepPicture(top, "sample_window");
        EXPECT_TRUE(since->control->oBtn != nullptr);      // the date field has its calendar button
        EXPECT_EQ(name->control->oBtn, nullptr);
        // The control's text holds one "#" for each of the seven letters of "segredo", without the
        // blank that pads the value to eight. The password is thus not readable from the control's
        // text, quite apart from the Password echo mode.
        EXPECT_EQ(pass->control->text(), "#######");
        EXPECT_EQ(pass->control->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(velq::ui::isCancel(cancel->control));
        EXPECT_FALSE(velq::ui::isCancel(save->control));
        EXPECT_EQ(ZTFOCUS(), "EDIT");
        auto* status = top->findChild<QStatusBar*>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->currentMessage(), "Nome ou razão social.");
        ZTFOCUSFOLDER(folder, 2);
        EXPECT_EQ(ZTGETOPTIONFOLDER(folder), 2);
        keepPicture(top, "sample_window_page2");
        ZTFOCUSFOLDER(folder, 1);
        QTest::mouseClick(cancel->control, Qt::LeftButton);
    });
    SHOW(w);
    ACTIVE(w);
    // The handles are still readable once the window has closed, which is how a caller collects
    // the user's choices after ACTIVE.
    EXPECT_EQ(GETINDEXCOMBO(combo), 1);
    EXPECT_TRUE(LCHECKGET(check));
}

TEST_F(WindowTest, TileLayoutsByRowsAndByColumns) {
    auto rows = WINDOWNEW(0, 0, 400, 300, "t", true);
    std::vector<Tile> t;
    // Tiles advance by 70 from 5. Column 75 is within the limit of 80 and column 145 is not, so
    // the third tile starts row 75 and the fifth row 145.
    for (int i = 0; i < 5; ++i) t.push_back(WMETROBUTTONWINDOW(rows, "Tile"));
    // right / 2 - 70 = 80: two tiles a row
    EXPECT_EQ(std::make_pair(t[0]->row, t[0]->col), std::make_pair(5.0, 5.0));
    EXPECT_EQ(std::make_pair(t[1]->row, t[1]->col), std::make_pair(5.0, 75.0));
    EXPECT_EQ(std::make_pair(t[2]->row, t[2]->col), std::make_pair(75.0, 5.0));
    EXPECT_EQ(std::make_pair(t[4]->row, t[4]->col), std::make_pair(145.0, 5.0));
    auto cols = WINDOWNEW(0, 0, 400, 300, "t", true);
    WMETROBUTTONSTYLE(cols, 1);
    EXPECT_EQ(cols->nTileLayout, 1);
    // Layout 2 fills downwards: the second tile is at row 75 of the column at 15, and the third
    // goes back up to row 5 in the next column, 15 + 70 = 85.
    WMETROBUTTONSTYLE(cols, 2);
    std::vector<Tile> c;
    for (int i = 0; i < 3; ++i) c.push_back(WMETROBUTTONWINDOW(cols, "Tile"));
    EXPECT_EQ(std::make_pair(c[1]->row, c[1]->col), std::make_pair(75.0, 15.0));
    EXPECT_EQ(std::make_pair(c[2]->row, c[2]->col), std::make_pair(5.0, 85.0));
    // Twenty characters is the longest caption for the normal height of 132; one more makes the
    // tile 12 pixels taller.
    auto longCaption = WMETROBUTTONWINDOW(cols, std::string(21, 'x'));
    auto shortCaption = WMETROBUTTONWINDOW(cols, std::string(20, 'x'));
    SHOW(cols);
    EXPECT_EQ(longCaption->control->height(), 144);
    EXPECT_EQ(shortCaption->control->height(), 132);
}

// With no position given, the folder lies one cell inside each edge of the window as widened by
// WINDOWNEW: 7 + 1, 0 + 1, 20.5 - 1 and 70 - 1.
TEST_F(WindowTest, FolderDefaultsCoverTheWidenedWindow) {
    auto w = WINDOWNEW();
    auto f = WFOLDERWINDOW(w);
    EXPECT_EQ(std::vector<double>({f->top, f->left, f->bottom, f->right}), std::vector<double>({8, 1, 19.5, 69}));
}

TEST_F(WindowTest, ImagesAreReadThroughTheImageLibrary) {
    TempDir dir;
    QImage img(20, 10, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    // PNG keeps pixels exactly, so the colour read back can be compared for equality. The JPEG
    // written at the end loses detail and is checked by size only.
    std::string png = (dir.path() / "logo.png").string();
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    QImage back = velq::ui::FILOADIMG(png);
    ASSERT_EQ(back.size(), QSize(20, 10));
    EXPECT_EQ(back.pixelColor(3, 3), QColor(200, 30, 40));
    auto w = WINDOWNEW();
    auto i = WIMAGEWINDOW(w, 1, 1, 40, 20);
    // A file that does not exist leaves the image name empty, and the same control must still
    // accept a valid file afterwards.
    ZTSETIMAGE(i, (dir.path() / "missing.png").string());
    EXPECT_EQ(ZTGETIMAGE(i), "");
    ZTSETIMAGE(i, png);
    SHOW(w);
    // The control keeps the picture at the file's own 20 x 10, although it was declared with 40
    // and 20.
    EXPECT_EQ(i->control->image().size(), QSize(20, 10));
    std::string jpg = (dir.path() / "logo.jpg").string();
    EXPECT_TRUE(i->control->SaveImage(jpg, 2 /* JPEG */));
    EXPECT_EQ(velq::ui::FILOADIMG(jpg).size(), QSize(20, 10));
}

}  // namespace
}  // namespace velq::test

namespace velq::test {
namespace {

TEST_F(WindowTest, NotifierShowsShortNoticesInTheFixedBoxAndLongTextsInTheScrollingOne) {
    velq::ui::QtNotifier n;
    // Starts as true while the short notice must give false, and is then false when the long text
    // must give true. So neither check can pass on a value the callback never set.
    bool scrolling = true;
    onNextModal([&](QWidget* top) {
        scrolling = top->findChild<QPlainTextEdit*>() != nullptr;
        QTest::mouseClick(buttonNamed(top, "Não"), Qt::LeftButton);
    });
    EXPECT_EQ(n.ask("Confirmação de finalização do Velquin.\r\nVocê tem certeza que deseja sair agora ?  ", {"Sim", "Não"}, "Sair do Sistema"), 2);
    EXPECT_FALSE(scrolling);
    std::string sqlError = "Erro ao executar o comando SQL:\r\nINSERT INTO arq001 (c001codi_, c001nome_) VALUES ('000042', 'CASA DAS FERRAGENS LTDA')\r\nDuplicate entry";
    onNextModal([&](QWidget* top) {
        scrolling = top->findChild<QPlainTextEdit*>() != nullptr;
        keepPicture(top, "notifier_long_message");
        QTest::keyClick(top, Qt::Key_Escape);
    });
    n.message(sqlError);
    EXPECT_TRUE(scrolling);
    // Unlike the boxes, waitOpen returns at once and leaves its panel on the screen, so the test
    // looks at it directly and not through onNextModal.
    n.waitOpen("Inicializando sistema...");
    ASSERT_TRUE(n.waitPanel());
    EXPECT_TRUE(n.waitPanel()->isVisible());
    keepPicture(n.waitPanel(), "wait_panel");
    n.waitClose();
    // waitClose only hides the panel: waitPanel still returns it, and its visibility can be asked.
    EXPECT_FALSE(n.waitPanel()->isVisible());
}

// The window check on hand-made windows: what it must report and the layouts it must leave alone.
TEST_F(WindowTest, LayoutCheckFindsControlsOverGridsAndAtTheWindowsEdge) {
    struct Case {
        const char* name;
        std::function<void(QWidget* window)> place;   // beside a grid at 10,10 of 300 x 200
        std::vector<std::string> found;               // the problems, in order; empty: none
    };
    // The new button belongs to the window passed in, which deletes it. The rectangle is x, y,
    // width and height, relative to that window.
    auto button = [](QWidget* w, QRect r) {
        auto* b = new QPushButton("Selecionar", w);
        b->setGeometry(r);
    };
    // The grid covers x 10 to 309 and y 10 to 209 in a window of 400 x 300. A button at y 200
    // overlaps it and one at y 212 does not; a button at x 310, 90 wide, ends at 400 and touches
    // the edge. Labels are judged by their visible text, not by their box.
    const Case cases[] = {
        {"a button over the grid's horizontal scroll bar", [&](QWidget* w) { button(w, {200, 200, 90, 24}); },
         {"QPushButton \"Selecionar\" overlaps the grid QTableView"}},
        {"a field over the grid",
         [](QWidget* w) { (new QLineEdit(w))->setGeometry(20, 150, 100, 22); },
         {"QLineEdit overlaps the grid QTableView"}},
        {"a list over the grid's right edge",
         [](QWidget* w) { (new QComboBox(w))->setGeometry(300, 40, 80, 22); },
         {"QComboBox overlaps the grid QTableView"}},
        {"a button just under the grid", [&](QWidget* w) { button(w, {200, 212, 90, 24}); }, {}},
        {"a button on the window's right edge", [&](QWidget* w) { button(w, {310, 250, 90, 24}); },
         {"QPushButton \"Selecionar\" touches the window's edge"}},
        {"a button past the window's bottom", [&](QWidget* w) { button(w, {200, 290, 90, 24}); },
         {"QPushButton \"Selecionar\" touches the window's edge"}},
        {"a label's text at the left edge",
         [](QWidget* w) { (new QLabel("Expressão:", w))->setGeometry(0, 250, 100, 20); },
         {"QLabel \"Expressão:\" touches the window's edge"}},
        {"a label whose box runs past its text to the edge",
         [](QWidget* w) { (new QLabel("Código:", w))->setGeometry(320, 250, 80, 20); }, {}},
        {"a label drawn after its blanks",
         [](QWidget* w) { (new QLabel("    Expressão:", w))->setGeometry(0, 250, 160, 20); }, {}},
        {"a label's box under a field",
         [](QWidget* w) {
             (new QLabel("Cidade:", w))->setGeometry(20, 250, 200, 20);
             (new QLineEdit(w))->setGeometry(90, 250, 100, 22);
         },
         {}},
        {"a label over the grid", [](QWidget* w) { (new QLabel("Itens", w))->setGeometry(20, 20, 60, 20); }, {}},
        {"the status bar across the window's foot",
         [](QWidget* w) { (new QStatusBar(w))->setGeometry(0, 278, 400, 22); }, {}},
        {"a separator line from the top",
         [](QWidget* w) {
             // The line runs from the top of the window to its foot, touching both edges, and
             // still must not be reported.
             auto* line = new QFrame(w);
             line->setFrameShape(QFrame::VLine);
             line->setGeometry(350, 0, 1, 300);
         },
         {}},
        {"a frame at the left edge",
         [](QWidget* w) { (new QGroupBox("Período", w))->setGeometry(0, 220, 200, 50); },
         {"QGroupBox touches the window's edge"}},
        {"a field inside a folder page over a grid on the window",
         [](QWidget* w) {
             // The field's position is relative to its page, so the check has to convert it to the
             // window's coordinates before comparing it with the grid. Only the field is expected
             // in the list, although the folder itself lies over the grid as well.
             auto* folder = new QTabWidget(w);
             folder->setGeometry(5, 150, 390, 120);
             // Created without a parent; addTab hands the page to the folder, which then deletes
             // it.
             auto* page = new QWidget;
             folder->addTab(page, "Dados");
             (new QLineEdit(page))->setGeometry(10, 10, 100, 22);
         },
         {"QLineEdit overlaps the grid QTableView"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(400, 300);
        auto* grid = new QTableView(&window);
        grid->setGeometry(10, 10, 300, 200);
        // Controls are placed after the grid, so they lie above it, as Qt stacks later siblings on
        // top.
        c.place(&window);
        // The window is shown and its events are run first, so that layouts, such as the folder's
        // page, have their final geometry when the check measures them.
        window.show();
        QApplication::processEvents();
        // Compares the whole list, so an extra report or a different order fails just as a missing
        // one does.
        EXPECT_EQ(gridAndEdgeProblems(&window), c.found);
    }
}

}  // namespace
}  // namespace velq::test
