// Entry fields on screen: focus colours, the valid-on-leave veto, F3, leading zeros, dates,
// spinners and the calendar.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>
#include <QPlainTextEdit>

#include "data/sistema.h"
#include "platform/txtfile.h"
#include "platform/utf8.h"
#include "ui/calendar.h"
#include "ui/filedialog.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "uitest.h"

namespace velq::test {
namespace {

using velq::ui::winColor;

// Holds the window and controls that the steps of one test share. A test passes run() two
// functions: declare creates `first` and whatever belongs between it and `second`, act drives the
// open window. The handles outlive the window, so tests read GETTEXT(first) after run() has
// returned; a test may call run() again for each row of a table, which replaces every handle but
// leaves `saved` counting on.
class FieldTest : public AppTest {
protected:
    // A window with two entry fields and the buttons "Gravar" and "Cancelar"; the test runs while it is open.
    void run(std::function<void()> declare, std::function<void(QWidget*)> act) {
        w = WINDOWNEW(5, 10, 12, 60, "Teste");
        // Called between creating the window and creating `second`, so what it declares comes
        // before `second` in the order Enter follows. It has to assign `first`, which the start
        // action below gives the focus to.
        declare();
        second = WGETWINDOW(w, 4, 5, 10, "@K!");
        save = WBUTTONWINDOW(w, 6, 5, "Gravar", [this] { ++saved; });
        cancel = WBUTTONWINDOW(w, 6, 20, "Cancelar", [this] { ZTCLOSEWINDOW(w); });
        ZTWINDOWSTART(w, [this] { SGETFOCUS(first); });
        // Registered before ACTIVE, because the window's own loop is what gives the steps their
        // turn. `act` is copied into the callback; what the tests' lambdas capture by reference
        // stays alive because run() does not return before the window closes.
        onNextModal([this, act](QWidget* top) {
            act(top);
            // An ASSERT that fails inside act returns from that lambda only, so the close still
            // happens and the test ends instead of waiting on an open window. In the cancel test
            // the button's own action has asked for the same close before.
            ZTCLOSEWINDOW(w);
        });
        SHOW(w);
        ACTIVE(w);
    }
    Window w;
    Get first, second;
    Button save, cancel;
    // Presses of "Gravar" that got through to its action; a refused field has to leave it at 0.
    int saved = 0;
};

TEST_F(FieldTest, FocusColoursComeFromTheSettings) {
    run([&] { first = WGETWINDOW(w, 2, 5, 10, "@K!"); },
        [&](QWidget*) {
            auto* c = first->control.data();
            ASSERT_TRUE(c->hasFocus());
            EXPECT_EQ(c->palette().color(QPalette::Active, QPalette::Base), winColor(oSistema->CLR_BLACK_GET_FOCUS));
            EXPECT_EQ(c->palette().color(QPalette::Active, QPalette::Text), winColor(oSistema->CLR_FRONT_GET_FOCUS));
            // Enter leaves the field, so the same control can be checked for the plain colours
            // next. The Active group is read both times: the field itself swaps the colours in it
            // when the focus comes and goes.
            QTest::keyClick(c, Qt::Key_Return);
            EXPECT_TRUE(second->control->hasFocus());
            EXPECT_EQ(c->palette().color(QPalette::Active, QPalette::Base), winColor(oSistema->CLR_BLACK_GET));
            // A disabled widget paints from the palette's Disabled group, so that group is read
            // here and not Active.
            DISABLEGET(first);
            EXPECT_EQ(c->palette().color(QPalette::Disabled, QPalette::Base), winColor(oSistema->CLR_BACK_GET_DISABLE));
        });
}

// The field stays empty throughout, so its check refuses each time it is asked: once for Enter,
// once for the click on "Gravar" and once for the click on `second`. The press on "Cancelar" adds
// none, which gives the 3 expected at the end.
TEST_F(FieldTest, RefusedValidKeepsTheFocusButCancelSkipsIt) {
    int asked = 0;
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 10, "@K!");
            GETACTION(first, [&] {
                ++asked;
                return !GETTEXT(first).isEmpty();
            });
        },
        [&](QWidget*) {
            QTest::keyClick(first->control, Qt::Key_Return);
            EXPECT_TRUE(first->control->hasFocus());
            QTest::mouseClick(save->control, Qt::LeftButton);
            EXPECT_EQ(saved, 0);                   // the click never reached the button
            EXPECT_TRUE(first->control->hasFocus());
            QTest::mouseClick(second->control, Qt::LeftButton);
            EXPECT_TRUE(first->control->hasFocus());
            int before = asked;
            // Press and release are sent apart so that the count can be read between them; the
            // release completes the click, and the button's action then closes the window.
            QTest::mousePress(cancel->control, Qt::LeftButton);   // a cancel-type button does not validate
            EXPECT_EQ(asked, before);
            QTest::mouseRelease(cancel->control, Qt::LeftButton);
        });
    // Read after the window has closed, so it also proves that closing with the field still empty
    // did not ask a fourth time.
    EXPECT_EQ(asked, 3);
}

// GETKEY inside the check tells which key caused it: 114 for F3, 13 for Enter. F3 makes the count
// 1 and the Enter after it leaves without asking again. Coming back with Up starts a new visit, so
// the next Enter asks although the text is the same, and the count becomes 2.
TEST_F(FieldTest, F3ValidatesEarlyAndLeavingDoesNotRepeatIt) {
    int asked = 0, lastKey = 0;
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 10, "@K!");
            GETACTION(first, [&] {
                ++asked;
                lastKey = GETKEY(first);
                return true;
            });
        },
        [&](QWidget*) {
            QTest::keyClick(first->control, Qt::Key_F3);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(lastKey, 114);
            QTest::keyClick(first->control, Qt::Key_Return);
            EXPECT_EQ(asked, 1);
            EXPECT_TRUE(second->control->hasFocus());
            // `second` has no check of its own, so Up goes straight back and `asked` is untouched
            // by it.
            QTest::keyClick(second->control, Qt::Key_Up);
            EXPECT_TRUE(first->control->hasFocus());
            QTest::keyClick(first->control, Qt::Key_Return);
            EXPECT_EQ(asked, 2);
            EXPECT_EQ(lastKey, 13);
        });
}

TEST_F(FieldTest, AChangedTextIsCheckedAgainWhenTheFieldKeepsTheFocus) {
    // a search field whose check runs the search; the keyboard stays in it (here: the only control
    // that can take it; on a desktop also while the wait panel hands the activation back)
    std::vector<std::string> searched;
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 10, "@K!");
            GETACTION(first, [&] {
                searched.push_back(velq::utf8::trim(GETTEXT(first).toString()));
                return true;
            });
        },
        [&](QWidget*) {
            // With every other control disabled, Enter has nowhere to send the focus and `first`
            // keeps it. The casts give the list one element type, since the controls are of
            // different classes.
            for (QWidget* other : {static_cast<QWidget*>(second->control), static_cast<QWidget*>(save->control.data()),
                                   static_cast<QWidget*>(cancel->control.data())})
                other->setEnabled(false);
            QTest::keyClicks(first->control, "ZZ");
            QTest::keyClick(first->control, Qt::Key_Return);
            ASSERT_TRUE(first->control->hasFocus());
            // End puts the cursor behind the two letters, so the two Backspaces remove exactly
            // "ZZ".
            QTest::keyClick(first->control, Qt::Key_End);
            QTest::keyClick(first->control, Qt::Key_Backspace);
            QTest::keyClick(first->control, Qt::Key_Backspace);
            QTest::keyClick(first->control, Qt::Key_Return);   // the emptied field searches for everything
            QTest::keyClick(first->control, Qt::Key_Return);   // unchanged: not checked again
            // F3 checks even an unchanged text, which accounts for the second "" in the expected
            // list.
            QTest::keyClick(first->control, Qt::Key_F3);
            QTest::keyClicks(first->control, "A");
            QTest::keyClick(first->control, Qt::Key_Return);   // a change after F3 is checked too
        });
    // "ZZ" comes from the first Enter, "" from the Enter after emptying, "" from F3 and "A" from
    // the last Enter. The repeated Enter on the unchanged empty field must add nothing; a fifth
    // entry would mean the search ran twice for one text.
    EXPECT_EQ(searched, (std::vector<std::string>{"ZZ", "", "", "A"}));
}

TEST_F(FieldTest, EmptyGetRefusesEnterButNotUp) {
    int shown = 0;
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 10, "@K!");
            // EMPTYGET shows the message when the field is empty, and its result serves as the
            // verdict of the check, so an empty field is refused.
            GETACTION(first, [&] { return EMPTYGET(first, "Informe o nome."); });
        },
        [&](QWidget*) {
            // Set up before the key is sent: the box opens from inside the handling of Enter, and
            // keyClick does not return until it has been answered.
            onNextModal([&](QWidget* box) {
                ++shown;
                QTest::mouseClick(buttonNamed(box, "Ok"), Qt::LeftButton);
            });
            QTest::keyClick(first->control, Qt::Key_Return);
            EXPECT_EQ(shown, 1);
            // The focus goes back to the field only once the box is gone, so pending timers and
            // events get their turn before it is checked.
            letTimersRun();
            waitForFocus(first->control, "the refused field");
            EXPECT_TRUE(first->control->hasFocus());
            // Going backwards must not ask for the name: the count staying at 1 shows that no
            // second box came up.
            QTest::keyClick(first->control, Qt::Key_Up);
            EXPECT_EQ(shown, 1);
        });
}

// Zeros are filled in on leaving, up to the six digits of the picture: "42" becomes "000042", and
// a field left empty becomes "000000" and does not stay blank.
TEST_F(FieldTest, LeadingZerosOnLeaving) {
    struct {
        const char* typed;
        const char* held;
    } table[] = {{"42", "000042"}, {"", "000000"}};
    for (const auto& t : table) {
        run([&] { first = WGETWINDOW(w, 2, 5, 6, "Z@K 999999"); },
            [&](QWidget*) {
                QTest::keyClicks(first->control, t.typed);
                QTest::keyClick(first->control, Qt::Key_Return);
            });
        EXPECT_EQ(GETTEXT(first), Value(t.held)) << t.typed;
        // The leading Z asks for the zeros and is taken off when the field is created; the picture
        // kept is the rest, "@K 999999".
        EXPECT_EQ(first->picture, "@K 999999");
    }
}

// The limit is counted in days, 15 * 365 = 5475, with no allowance for leap days. 5475 days back
// is still accepted and 5476 is refused, as is 5476 days ahead. The date forty years back passes
// only because its row switches the check off.
TEST_F(FieldTest, DatesOutsideFifteenYearsOrImpossibleAreRefused) {
    velq::Date today = velq::Date::today();
    struct {
        velq::Date date;
        bool noCheck;
        bool accepted;
        const char* message;
    } table[] = {
        {today - 5475, false, true, nullptr},
        {today - 5476, false, false, " Data informada fora de limite !"},
        {today + 5476, false, false, " Data informada fora de limite !"},
        {today - 40 * 365, true, true, nullptr},
    };
    for (const auto& t : table) {
        std::string seen;
        run(
            [&] {
                first = WGETWINDOW(w, 2, 5, 10);
                // An empty date as the value makes this a date field, although no picture is
                // given.
                GETTEXT(first, Value(velq::Date()));
                if (t.noCheck) ZTNOCHECKAGEDATE(first);
            },
            [&](QWidget*) {
                // Registered only for rows that expect a box; otherwise the handler would be left
                // waiting with nothing to answer.
                if (t.message)
                    onNextModal([&](QWidget* box) {
                        for (auto* l : box->findChildren<QPlainTextEdit*>()) seen = l->toPlainText().toStdString();
                        QTest::keyClick(box, Qt::Key_Escape);
                    });
                // Only the eight digits are typed, since the field supplies the slashes itself.
                QTest::keyClicks(first->control, QString::fromStdString(t.date.toDMY()).remove('/'));
                QTest::keyClick(first->control, Qt::Key_Return);
                letTimersRun();
                // Waits for the field that ought to have the focus in this row: the next one for
                // an accepted date, the same one for a refused date.
                waitForFocus(t.accepted ? second->control : first->control, t.accepted ? "the next field" : "the refused date");
                EXPECT_EQ(second->control->hasFocus(), t.accepted) << t.date.toDMY();
            });
        // the box shows its lines trimmed
        if (t.message) EXPECT_EQ(seen, velq::utf8::trim(t.message));
    }
    std::string seen;
    run([&] { first = WGETWINDOW(w, 2, 5, 10); GETTEXT(first, Value(velq::Date())); },
        [&](QWidget*) {
            onNextModal([&](QWidget* box) {
                for (auto* l : box->findChildren<QPlainTextEdit*>()) seen = l->toPlainText().toStdString();
                QTest::keyClick(box, Qt::Key_Escape);
            });
            // 31 April does not exist in any year, so this is refused as an invalid date, with a
            // message different from the one for the limit.
            QTest::keyClicks(first->control, "31042024");
            QTest::keyClick(first->control, Qt::Key_Return);
            letTimersRun();
            waitForFocus(first->control, "the impossible date");
            EXPECT_TRUE(first->control->hasFocus());
        });
    EXPECT_EQ(seen, "Data inválida !");
}

// PageDown raises the value and PageUp lowers it. With the range 0 to 12 and a step of 5, 10 + 5 =
// 15 is cut to 12, and 12 - 5 gives 7: the step down counts from the clamped value, not from the
// 15 that was never reached.
TEST_F(FieldTest, SpinnerStepsClampAndPageKeysGoDownAndUp) {
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 3, "999");
            GETTEXT(first, Value(10.0));
            ZTSPINNERGET(first, 0, 12, 5);
        },
        [&](QWidget*) {
            QTest::keyClick(first->control, Qt::Key_PageDown);
            EXPECT_EQ(GETTEXT(first), Value(12.0));
            QTest::keyClick(first->control, Qt::Key_PageUp);
            EXPECT_EQ(GETTEXT(first), Value(7.0));
        });
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 3, "999");
            GETTEXT(first, Value(3.0));
            ZTSPINNERGET(first, 0, 4, 1);
        },
        [&](QWidget*) {
            QTest::keyClick(first->control, Qt::Key_PageDown);
            QTest::keyClick(first->control, Qt::Key_PageDown);   // past the maximum: nothing changes
            EXPECT_EQ(GETTEXT(first), Value(4.0));
        });
}

// The keypad's decimal key types the decimal comma of an amount, whatever the layout sends for it
// (a point on a US keyboard); the main keyboard's point stays between thousands. Pasted amounts
// are read the Brazilian way, a point before three digits between thousands, "R$" left out; one
// refused says why.
TEST_F(FieldTest, KeypadDecimalKeyAndPastedAmounts) {
    // Each row starts from 7, so a refused paste shows up as 7 still held. Typing 1234, the key
    // and 56 gives 1234.56 when the key counts as the decimal comma and 123456 when it counts as a
    // thousands point. "12.345.678,00" is refused for its eight whole digits, one more than the
    // picture "9,999,999.99" holds.
    struct {
        const char* name;
        char decimalKey;   // 0: the amount is pasted
        Qt::KeyboardModifiers mods;
        const char* text;
        double held;
        const char* said = "";   // the message of a paste refused
    } table[] = {
        {"the keypad's point of a US layout", '.', Qt::KeypadModifier, "", 1234.56},
        {"the keypad's comma of a Brazilian layout", ',', Qt::KeypadModifier, "", 1234.56},
        {"the main keyboard's point between thousands", '.', Qt::NoModifier, "", 123456},
        {"pasted with a thousands point", 0, Qt::NoModifier, "1.500", 1500},
        {"pasted with thousands and decimals", 0, Qt::NoModifier, "1.234,56", 1234.56},
        {"pasted with blanks between thousands", 0, Qt::NoModifier, "1 234 567,89", 1234567.89},
        {"pasted in reais", 0, Qt::NoModifier, "R$ 1.234,56", 1234.56},
        {"pasted the English way", 0, Qt::NoModifier, "1,234.56", 7,
         "O valor colado não é um número: \"1,234.56\".\r\n"
         "Os milhares vão separados por ponto e os centavos por vírgula: 1.234,56."},
        {"pasted too wide", 0, Qt::NoModifier, "12.345.678,00", 7, "O valor colado não cabe no campo: \"12.345.678,00\"."},
    };
    for (const auto& t : table) {
        // The notes pile up over the rows, so a message from an earlier one would be taken for
        // this row's.
        notes->shown.clear();
        run(
            [&] {
                first = WGETWINDOW(w, 2, 5, 12, "@E 9,999,999.99");
                GETTEXT(first, Value(7.0));
            },
            [&](QWidget*) {
                if (t.decimalKey) {
                    QTest::keyClicks(first->control, "1234");
                    // The modifier is the only difference between the keypad's point and the main
                    // keyboard's; the character sent is the same in both rows.
                    QTest::keyClick(first->control, t.decimalKey, t.mods);
                    QTest::keyClicks(first->control, "56");
                } else {
                    QApplication::clipboard()->setText(t.text);
                    QTest::keyClick(first->control, Qt::Key_V, Qt::ControlModifier);
                }
                QTest::keyClick(first->control, Qt::Key_Return);
            });
        EXPECT_EQ(GETTEXT(first), Value(t.held)) << t.name;
        std::string said;
        // The texts of all messages are joined, so a row that should be silent fails on any
        // message, and a refused paste fails if it complains twice.
        for (const auto& n : notes->shown)
            if (n.kind == "message") said += n.text;
        EXPECT_EQ(said, t.said) << t.name;
    }
}

TEST_F(FieldTest, ChangingThePictureKeepsTheValue) {
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 14, "@K!");
            GETTEXT(first, Value("11222333000181"));
        },
        [&](QWidget*) {
            // The fourteen digits stay as they are and only their display changes: 11222333000181
            // is shown as 11.222.333/0001-81.
            ZTGETCHANGEPICTURE(first, "@KR 99.999.999/9999-99");
            EXPECT_EQ(first->control->text(), "11.222.333/0001-81");
            // With true as the third argument the field shows one # for each of its fourteen
            // characters. The value read back is still the plain digits, neither the signs nor the
            // earlier punctuation.
            ZTGETCHANGEPICTURE(first, "@K!", true);
            EXPECT_EQ(first->control->text(), "##############");
            EXPECT_EQ(GETTEXT(first), Value("11222333000181"));
        });
}

// SelFile asks with the file-open dialog (its title, and the mask given, else the field's value,
// else every file) and stores the chosen name in the field; a cancelled dialog changes nothing.
TEST_F(FieldTest, SelFileAsksForAFileAndStoresTheChosenName) {
    struct Case {
        const char* what;
        std::string title, mask, value;   // title "" : the default
        std::string answer;               // "" : cancelled
        std::string askedTitle, askedFilter;
        std::string stored;
    };
    // Each letter of a pattern is asked for in both cases, so "*.xml" becomes "*.[xX][mM][lL]" and
    // also finds NOTA.XML. When the field's value serves as the mask, only the file name counts:
    // "/tmp/kept.txt" asks for kept.txt.
    const Case cases[] = {
        {"defaults", "", "", "", "/tmp/a.txt", "Please select a file", "*.* (*.*)", "/tmp/a.txt"},
        {"its own title and mask", "Selecionar Arquivo", "*.xml", "", "/tmp/nota.xml", "Selecionar Arquivo",
         "*.xml (*.[xX][mM][lL])", "/tmp/nota.xml"},
        {"a filter of captions", "Logo", "Imagens Png|*.png|Imagens Jpg|*.jpg", "", "/tmp/l.png", "Logo",
         "Imagens Png (*.[pP][nN][gG])|Imagens Jpg (*.[jJ][pP][gG])", "/tmp/l.png"},
        {"the field's value as the mask", "", "", "*.csv", "/tmp/ncm.csv", "Please select a file", "*.csv (*.[cC][sS][vV])",
         "/tmp/ncm.csv"},
        {"cancelled", "", "", "/tmp/kept.txt", "", "Please select a file", "kept.txt ([kK][eE][pP][tT].[tT][xX][tT])",
         "/tmp/kept.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string askedTitle, askedFilter;
        // The hook answers in place of the dialog, so none opens; it records what was asked, with
        // the filters joined by "|", and returns the row's answer, where "" stands for a cancelled
        // dialog.
        velq::ui::setFileDialogHook([&](const std::vector<std::string>& filters, const std::string& title) {
            askedTitle = title;
            for (const auto& f : filters) askedFilter += (askedFilter.empty() ? "" : "|") + f;
            return c.answer;
        });
        int changes = 0;
        run(
            [&] {
                first = WGETWINDOW(w, 2, 5, 40, "@K");
                GETTEXT(first, Value(c.value));
            },
            [&](QWidget*) {
                // Attached after the field has its starting value, so only a change made by
                // SelFile is counted.
                first->control->bChange = [&] { ++changes; return true; };
                // Rows without a title call SelFile with no arguments, so that its own default
                // title and mask are tested.
                const std::string chosen = c.title.empty() ? first->control->SelFile() : first->control->SelFile(c.title, c.mask);
                EXPECT_EQ(chosen, c.answer);
                EXPECT_EQ(velq::utf8::trim(first->control->text().toStdString()), c.stored);
            });
        // The hook holds references to variables of this pass of the loop, so it must be removed
        // before they go out of scope.
        velq::ui::setFileDialogHook(nullptr);
        EXPECT_EQ(askedTitle, c.askedTitle);
        EXPECT_EQ(askedFilter, c.askedFilter);
        EXPECT_EQ(velq::utf8::trim(GETTEXT(first).toString()), c.stored);
        EXPECT_EQ(changes, c.answer.empty() ? 0 : 1);
    }
}

// The file dialogs name a folder, a drive and a link in Portuguese in their type column.
TEST_F(FieldTest, FileDialogTypeColumnSpeaksPortuguese) {
    // Comes before any lookup, as the Portuguese names are expected only once the look is in
    // place.
    velq::ui::ensureLook();
    const QFileIconProvider icons;
    EXPECT_EQ(icons.type(QFileInfo(QDir::tempPath())).toStdString(), "Pasta");
    EXPECT_EQ(icons.type(QFileInfo(QStringLiteral("/"))).toStdString(), "Unidade");
    // The name of a link is looked up directly in the translations, which spares the test from
    // creating a real link on disk.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Shortcut").toStdString(), "Atalho");
    // what it does not name is left to Qt's own translation
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Something else").toStdString(), "Something else");
}

// The program's chooser asks through a file dialog: the name it proposes is filled in, the one
// typed is handed back, and a cancelled dialog gives nothing.
TEST_F(FieldTest, TheProgramsSaveQuestionsAskThroughAFileDialog) {
    velq::ui::installQtFileChooser();
    const QString folder = QDir::tempPath();
    const std::string proposed = (folder + "/relatorio.pdf").toStdString();
    // The accepted name carries a blank, an accent and an apostrophe, so the row also shows that
    // the path comes back from Qt's strings unharmed.
    struct Case {
        bool accept;
        std::string expected;
    } cases[] = {{true, (folder + "/Relatório d'Ávila.pdf").toStdString()}, {false, ""}};
    for (const auto& c : cases) {
        QString seenName, seenTitle;
        bool saving = false;
        // answered once the dialog is up
        onNextModal([&](QWidget* top) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            ASSERT_NE(dialog, nullptr) << top->metaObject()->className();
            seenTitle = dialog->windowTitle();
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            // "fileNameEdit" is the object name of the name field in Qt's own dialog. The proposed
            // name is read from it before anything is typed, and it must be the bare name without
            // its folder.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (name) seenName = name->text();
            if (c.accept) {
                // typed into the name field, as a user does (the dialog's selectFile leaves a field
                // that has the keyboard alone)
                ASSERT_NE(name, nullptr);
                name->setText(QString::fromStdString(c.expected));
                // QFileDialog::accept is protected, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        }, "the file dialog");
        // Does not return until the dialog is answered, which is why the handler above is
        // registered first. The last argument asks for a save dialog, as `saving` confirms.
        const std::string chosen = velq::fileChooser().choose("Arquivos pdf|*.Pdf", "Salvar Relatório em Arquivo Pdf", proposed, true);
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(seenTitle.toStdString(), "Salvar Relatório em Arquivo Pdf");
        EXPECT_TRUE(saving);
        EXPECT_EQ(seenName.toStdString(), "relatorio.pdf");
    }
    // The chooser is shared by the whole program, so it is taken out again before other tests run.
    velq::installFileChooser(nullptr);
}

// The text mixes an apostrophe, an acute accent, a doubled apostrophe, a backslash, % and _, none
// of which may be altered or doubled. It is 28 characters long in a field 20 wide, so it also
// shows that a value set by code is not cut. The stored value is compared too, to rule out a
// change that GETTEXT merely undoes. The window need not be shown for this.
TEST_F(FieldTest, GettextHandsBackApostrophesAndAcuteAccentsAsTyped) {
    auto win = WINDOWNEW();
    auto g = WGETWINDOW(win, 1, 1, 20);
    std::string typed = "D'Ávila \u00B4 O''Neil \\ 100% a_b";
    GETTEXT(g, Value(typed));
    EXPECT_EQ(GETTEXT(g), Value(typed));
    EXPECT_EQ(g->value, Value(typed));
}

// Captions are compared without regard to blanks around them or to capitals, as " Voltar " and
// "fechar" show. With false as the second argument even "Voltar" does not count as cancelling.
TEST_F(FieldTest, ButtonCaptionsThatCancel) {
    struct {
        const char* caption;
        bool cancel;
    } table[] = {{" Voltar ", true}, {"fechar", true}, {"Seleciona", true}, {"Gravar", false}, {"Excluir", false}};
    for (const auto& t : table) EXPECT_EQ(velq::ui::isCancelCaption(t.caption, true), t.cancel) << t.caption;
    EXPECT_FALSE(velq::ui::isCancelCaption("Voltar", false));
}

// ---- calendar ------------------------------------------------------------------------------------

TEST_F(FieldTest, CalendarGridMovesAndPicks) {
    velq::ui::CalendarPopup popup(nullptr, {0, 0});
    velq::Date today = velq::Date::today();
    velq::Date first(today.year(), today.month(), 1);
    EXPECT_EQ(popup.dateAt(0).dow(), 1);
    // The grid starts on the weekday numbered 1, on or before the first of the month. If the first
    // falls on weekday 4, cell 0 is three days earlier; if it falls on weekday 1, cell 0 is the
    // first itself.
    EXPECT_EQ(popup.dateAt(0), first.addDays(-(first.dow() - 1)));
    // today is blue when the popup opens
    int todayIndex = static_cast<int>(today - popup.dateAt(0));
    EXPECT_TRUE(popup.dayButton(todayIndex)->styleSheet().contains("#0000ff"));
    EXPECT_EQ(popup.dayButton(todayIndex)->toolTip(), "Hoje");
    keepPicture(&popup, "calendar");
    // 1 goes a month back and 2 a month forward, so the grid is on the current month again and
    // todayIndex still points at today.
    popup.MOVECALENDAR(1);
    popup.MOVECALENDAR(2);
    // today turns red after a month move
    EXPECT_TRUE(popup.dayButton(todayIndex)->styleSheet().contains("#ff0000"));
}

TEST_F(FieldTest, CalendarMonthMovesKeepTheDayWithinTheMonth) {
    EXPECT_EQ(velq::ui::DDATETOSTRING(velq::Date(2024, 3, 1)), "Março 2024");
    velq::ui::CalendarPopup popup(nullptr, {0, 0});
    popup.show();
    // walk to a January 31st, then forward to February
    velq::Date today = velq::Date::today();
    // Months to go back to reach January: four from May, none in January itself. One more step
    // must then cross into December of the year before.
    int back = today.month() - 1;
    for (int i = 0; i < back; ++i) popup.MOVECALENDAR(1);
    EXPECT_EQ(popup.shownMonth().month(), 1);
    popup.MOVECALENDAR(1);
    EXPECT_EQ(popup.shownMonth().month(), 12);
    EXPECT_EQ(popup.shownMonth().year(), today.year() - 1);
    // from a 31st: the last day of February
    popup.MOVECALENDAR(2);
    // The grid has 42 cells, six weeks of seven days, and includes days of the neighbouring
    // months. Comparing whole dates finds the 31st of January itself, whichever cell it falls in.
    for (int i = 0; i < 42; ++i)
        if (popup.dateAt(i) == velq::Date(today.year(), 1, 31)) QTest::mouseClick(popup.dayButton(i), Qt::LeftButton);
    EXPECT_EQ(popup.picked(), velq::Date(today.year(), 1, 31));
}

TEST_F(FieldTest, CalendarButtonFillsTheDateAndEnterGivesToday) {
    int validated = 0;
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 10);
            GETTEXT(first, Value(velq::Date(2020, 5, 5)));
            ZTNOCHECKAGEDATE(first);
            GETACTION(first, [&] { ++validated; return true; });
        },
        [&](QWidget*) {
            // The calendar is modal and opens from the click below, so its answer has to be
            // arranged first.
            onNextModal([&](QWidget* cal) { QTest::keyClick(cal, Qt::Key_Return); });
            QTest::mouseClick(first->control->oBtn, Qt::LeftButton);
            // The field held a day in 2020, so today's date can only come from Enter in the
            // calendar. The check has already run once by then, without the field being left.
            EXPECT_EQ(GETTEXT(first), Value(velq::Date::today()));
            EXPECT_EQ(validated, 1);
        });
}

// The search button beside a code field is a Tab stop, but Enter (and the arrows) never stop at it:
// a clerk's Enter after the code goes on to the next field and can never press it.
TEST_F(FieldTest, EnterPassesOverTheSearchButtonButTabStopsAtIt) {
    struct {
        Qt::Key key;
        bool onButton;   // the keyboard lands on the search button
    } table[] = {{Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_Down, false}, {Qt::Key_Tab, true}};
    for (const auto& t : table) {
        int searched = 0;
        SButton search;
        run(
            [&] {
                first = WGETWINDOW(w, 2, 5, 6, "Z@K 999999");
                // Declared after `first` and before `second`, so the button really lies between
                // them and each key has to pass it or stop at it.
                search = WSBUTTONWINDOW(w, 2, 14, [&] { ++searched; }, "Procurar.");
            },
            [&](QWidget*) {
                QTest::keyClicks(first->control, "100");
                QTest::keyClick(first->control, t.key);
                EXPECT_EQ(search->control->hasFocus(), t.onButton) << t.key;
                EXPECT_EQ(second->control->hasFocus(), !t.onButton) << t.key;
                // the next Enter goes on from the following field and never opens the search
                if (!t.onButton) QTest::keyClick(second->control, Qt::Key_Up);
                EXPECT_TRUE(first->control->hasFocus() || t.onButton) << t.key;
                if (!t.onButton) QTest::keyClick(first->control, Qt::Key_Return);
                EXPECT_EQ(searched, 0) << t.key;
                if (t.onButton) {
                    QTest::keyClick(search->control, Qt::Key_Return);   // on the button Enter presses it
                    EXPECT_EQ(searched, 1);
                }
            });
    }
}

// Ctrl+A, Shift+Home and Shift+End select; what is typed or deleted next takes the selection's place.
TEST_F(FieldTest, SelectionKeysSelectAndTheNextKeyReplacesTheSelection) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    const auto none = Qt::NoModifier;
    // The cursor is placed with Home and Right: two steps put it before C, so Shift+End takes
    // "CDEF" and Delete leaves "AB"; three put it after C, so Shift+Home takes "ABC" and typing Z
    // leaves "ZDEF".
    struct {
        const char* name;
        Keys keys;
        QString selected;
        const char* typed;   // then typed (empty: Delete pressed)
        const char* held;
    } table[] = {
        {"Ctrl+A then a letter", {{Qt::Key_A, Qt::ControlModifier}}, "ABCDEF", "X", "X"},
        {"Ctrl+A then Delete", {{Qt::Key_A, Qt::ControlModifier}}, "ABCDEF", "", ""},
        {"Shift+End from the third", {{Qt::Key_Home, none}, {Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_End, Qt::ShiftModifier}},
         "CDEF", "", "AB"},
        {"Shift+Home from the fourth", {{Qt::Key_Home, none}, {Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_Home, Qt::ShiftModifier}},
         "ABC", "Z", "ZDEF"},
    };
    for (const auto& t : table) {
        QString selected;
        run(
            [&] {
                first = WGETWINDOW(w, 2, 5, 10, "@K!");
                // Padded with blanks to the field's width of 10, so a selection may include
                // blanks; both the selection and the value are trimmed before comparing.
                GETTEXT(first, Value(std::string("ABCDEF    ")));
            },
            [&](QWidget*) {
                for (const auto& [key, mods] : t.keys) QTest::keyClick(first->control, key, mods);
                selected = first->control->selectedText().trimmed();
                if (*t.typed) QTest::keyClicks(first->control, t.typed);
                else QTest::keyClick(first->control, Qt::Key_Delete);
                QTest::keyClick(first->control, Qt::Key_Return);
            });
        EXPECT_EQ(selected, t.selected) << t.name;
        EXPECT_EQ(velq::utf8::trim(GETTEXT(first).toString()), t.held) << t.name;
    }
}

// A spinner steps with the arrows as well; Enter leaves it for the next field.
TEST_F(FieldTest, SpinnerStepsWithTheArrows) {
    run(
        [&] {
            first = WGETWINDOW(w, 2, 5, 3, "@E 999");
            GETTEXT(first, Value(3.0));
            ZTSPINNERGET(first, 1, 4, 1);
        },
        [&](QWidget*) {
            QTest::keyClick(first->control, Qt::Key_Up);
            EXPECT_EQ(GETTEXT(first), Value(4.0));
            QTest::keyClick(first->control, Qt::Key_Up);   // the maximum holds
            EXPECT_EQ(GETTEXT(first), Value(4.0));
            QTest::keyClick(first->control, Qt::Key_Down);
            QTest::keyClick(first->control, Qt::Key_Down);
            EXPECT_EQ(GETTEXT(first), Value(2.0));
            EXPECT_TRUE(first->control->hasFocus());
            QTest::keyClick(first->control, Qt::Key_Return);
            EXPECT_TRUE(second->control->hasFocus());
        });
}

// A phone field shows ten digits with the landline mask and eleven with the mobile one, whether
// they were on file or just typed.
TEST_F(FieldTest, PhoneFieldsTakeTheMaskOfTheirDigits) {
    // Ten digits such as 1133334444 show as (11)3333-4444 and eleven such as 11999998888 as
    // (11)99999-8888. The last two rows change the count in both directions, so a field showing
    // the short mask must still take an eleventh digit.
    struct {
        const char* held;    // on file
        const char* typed;   // then typed over it (empty: left as it is)
        const char* shown;   // once left
    } table[] = {
        {"1133334444", "", "(11)3333-4444"},
        {"11999998888", "", "(11)99999-8888"},
        {"", "1133334444", "(11)3333-4444"},
        {"1133334444", "41999998888", "(41)99999-8888"},
        {"41999998888", "4133334444", "(41)3333-4444"},
    };
    for (const auto& t : table) {
        std::string shown;
        run(
            [&] {
                first = WGETWINDOW(w, 2, 5, 14, "@KR (99)99999-9999");
                ZTPHONEGET(first);
                GETTEXT(first, Value(std::string(t.held)));
            },
            [&](QWidget*) {
                if (*t.typed) {
                    // The old number is cleared and the cursor put at the start, so that the new
                    // digits fill the mask from its first position.
                    QTest::keyClick(first->control, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(first->control, Qt::Key_Delete);
                    QTest::keyClick(first->control, Qt::Key_Home);
                    QTest::keyClicks(first->control, t.typed);
                }
                QTest::keyClick(first->control, Qt::Key_Return);
                // Read after Enter, since the mask has to match the typed digits once the field is
                // left.
                shown = first->control->text().toStdString();
            });
        EXPECT_EQ(shown, t.shown) << t.held << " " << t.typed;
        // Only digits are compared, so the result does not depend on whether the value carries the
        // mask's punctuation; it shows that changing masks neither lost nor added a digit.
        std::string digits;
        for (char c : GETTEXT(first).toString())
            if (c >= '0' && c <= '9') digits += c;
        EXPECT_EQ(digits, *t.typed ? t.typed : t.held);
    }
}

}  // namespace
}  // namespace velq::test
