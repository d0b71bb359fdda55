/*
 * Checks the smaller windows and controls: the wait panel, the progress window, the memo viewer
 * and editor, the multi-line field, radio groups and the combo search. Most tests build a window,
 * act on its widgets directly and compare texts, positions or counters; several also save a
 * picture of it. The memo editor is modal, so its answer is queued before it is opened. Dialogs
 * returned by memoWindow and DlgGoLineWindow are deleted by the test that asked for them.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/testenv.h"
#include "uitest.h"
#include "ui/combo.h"
#include "ui/memo.h"
#include "ui/multiget.h"
#include "ui/panel.h"
#include "ui/radio.h"
#include "ui/widgets.h"

namespace {

class WindowsTest : public velq::test::AppTest {};

std::string artifact(const std::string& name) { return (velq::test::artifactDir("ui") / name).string(); }

// The texts keep the "&" that marks the shortcut letter, so expected values must include it.
std::vector<std::string> buttonTexts(QWidget* w) {
    std::vector<std::string> t;
    for (auto* b : w->findChildren<QPushButton*>()) t.push_back(b->text().toStdString());
    return t;
}

}  // namespace

TEST_F(WindowsTest, WaitPanelTextAndCleanUps) {
    auto p = WPANELWINDOW();
    EXPECT_EQ(p->oWin->windowTitle(), "Aguarde...");
    EXPECT_EQ(p->oTxt->text(), "Processando...");
    // The user's input is held back while the panel shows.
    QWidget other;
    other.show();
    int keys = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override { if (e->type() == QEvent::KeyPress) ++*n; return false; }
    } counter(&keys);
    // Its filter returns false, so it only counts the key presses that get as far as the widget
    // and lets them through.
    other.installEventFilter(&counter);
    QTest::keyClick(&other, Qt::Key_A);
    EXPECT_EQ(keys, 0);
    WPANELREFRESH(p, std::string(100, 'x'));
    EXPECT_EQ(p->cStr.size(), 80u);
    // The refresh above has already been counted, so the counter is set back to give exactly 2000
    // calls. Those cause no clean-up; the next one does and starts the count at 0 again.
    p->nCont = 0;
    const int before = ZTPanel::cleanUps;
    for (int i = 0; i < 2000; ++i) WPANELREFRESH(p, "Linha");
    EXPECT_EQ(ZTPanel::cleanUps, before);
    EXPECT_EQ(p->nCont, 2000);
    WPANELREFRESH(p, "Linha");
    EXPECT_EQ(ZTPanel::cleanUps, before + 1);
    EXPECT_EQ(p->nCont, 0);
    WPANELCLOSE(p);
    EXPECT_EQ(p->oWin, nullptr);
    // The same key that was held back before now arrives, which shows that closing the panel gives
    // the input back.
    QTest::keyClick(&other, Qt::Key_A);
    EXPECT_EQ(keys, 1);
}

TEST_F(WindowsTest, ProgressWindowTextAndMeter) {
    auto p = WPROGRESSWINDOW("Indexando tabela arq030", 4);
    EXPECT_EQ(p->dialog->windowTitle(), "Processando...");
    // The text has 23 characters and is brought to 64 by 41 blanks in front. A longer text is cut
    // at 64, as the 100 letters below show.
    EXPECT_EQ(p->message, std::string(64 - 23, ' ') + "Indexando tabela arq030");
    // Without a text only the meter moves and the message stays.
    WPROGRESSREFRESH(p, std::nullopt, 3);
    EXPECT_EQ(p->meter->value(), 3);
    EXPECT_EQ(p->label->text().trimmed(), "Indexando tabela arq030");
    WPROGRESSREFRESH(p, std::string(100, 'y'));
    EXPECT_EQ(p->message, std::string(64, 'y'));
    WPROGRESSREFRESH(p, "Indexando tabela arq044", 3);
    QApplication::processEvents();
    EXPECT_TRUE(p->dialog->grab().save(QString::fromStdString(artifact("progress_window.png"))));
    WPROGRESSCLOSE(p);
    EXPECT_EQ(p->dialog, nullptr);
}

TEST_F(WindowsTest, MemoViewerLayouts) {
    bool saved = false;
    std::string text = "Nenhuma informação";
    // Only builds the dialog, so its layout can be checked without a modal loop; the test shows
    // and deletes it.
    QDialog* d = memoWindow(&text, MemoOptions{}, &saved);
    EXPECT_EQ(d->windowTitle(), "Atenção");
    EXPECT_EQ(d->width(), 560);
    EXPECT_EQ(buttonTexts(d), std::vector<std::string>({"&Imprimir", "&Fechar"}));
    d->show();
    QApplication::processEvents();
    EXPECT_TRUE(d->grab().save(QString::fromStdString(artifact("memo_layout1.png"))));
    delete d;

    std::string log = "Nota 000123: autorizada.\r\nNota 000124: rejeitada - 539 Duplicidade de NF-e.\r\n";
    MemoOptions two;
    two.title = "Log da Consulta";
    two.layout = 2;
    d = memoWindow(&log, two, &saved);
    auto buttons = d->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "&Fechar");
    EXPECT_EQ(buttons[0]->x(), 232 * 2);
    d->show();
    QApplication::processEvents();
    EXPECT_TRUE(d->grab().save(QString::fromStdString(artifact("memo_layout2.png"))));
    delete d;
}

TEST_F(WindowsTest, MemoViewerSizeSwitch) {
    for (size_t n : {size_t(32768), size_t(32769)}) {
        // The last character takes two bytes in UTF-8, so 32768 characters are 32769 bytes. Such a
        // text must still open the ordinary viewer; counting bytes would switch to the large one
        // too early.
        std::string text(n - 1, 'a');
        text += "é";   // characters are counted, not bytes
        bool saved = false;
        QDialog* d = memoWindow(&text, MemoOptions{}, &saved);
        EXPECT_EQ(d->objectName(), n == 32768 ? "memoViewer" : "largeTextViewer");
        delete d;
    }
}

TEST_F(WindowsTest, EditedMemoComesBackAsTyped) {
    std::string text = "antes";
    MemoOptions o;
    o.lEdit = true;
    o.layout = 2;
    velq::test::onNextModal([](QWidget* top) {
        auto* d = qobject_cast<QDialog*>(top);
        ASSERT_NE(d, nullptr);
        auto* edit = d->findChild<ZT_TMultiGet*>("memoEdit");
        ASSERT_NE(edit, nullptr);
        // Quotes and the backslash must come back unchanged, since the memo editor does no
        // escaping.
        edit->setPlainText(QString::fromUtf8("O'Brien \\ \"aspas\" e acentuação"));
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == "&Gravar") b->click();
    }, "the memo editor");
    EXPECT_TRUE(ZTMEMOEDIT(text, o));
    EXPECT_EQ(text, "O'Brien \\ \"aspas\" e acentuação");
}

TEST_F(WindowsTest, MemoPrintLinesWrapAt80) {
    std::string word(30, 'w');
    // Two words and a blank take 61 places; a third would need 92, over the 80 allowed, so it goes
    // to the next line. The line break in the text starts a line of its own.
    auto lines = memoPrintLines(word + " " + word + " " + word + "\r\nfim");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], word + " " + word);
    EXPECT_EQ(lines[1], word);
    EXPECT_EQ(lines[2], "fim");
}

TEST_F(WindowsTest, MemoFieldReadOnlyAndArrows) {
    QWidget parent;
    std::string bound = "linha 1\nlinha 2\nlinha 3";
    // The field reads its text through the first function and writes it through the second, so
    // typing must show up in bound.
    ZT_TMultiGet f(0, 0, [&] { return bound; }, [&](const std::string& t) { bound = t; }, &parent, 200, 100);
    int arrows = 0, changes = 0;
    f.bEventKeyArrows = [&] { ++arrows; return true; };
    f.bChange = [&] { ++changes; };
    parent.show();
    f.setFocus();
    QTest::keyClick(&f, Qt::Key_Down);
    EXPECT_EQ(arrows, 1);
    // The callback ran and returned true, and the cursor still moved down a line.
    EXPECT_EQ(f.GetRow(), 2);
    QTest::keyClick(&f, Qt::Key_X);
    EXPECT_EQ(changes, 1);
    EXPECT_NE(bound.find('x'), std::string::npos);

    // Read-only must stop typing, Delete and pasting alike, while the cursor and the selection go
    // on working.
    f.setReadOnlyField(true);
    const std::string before = f.cText();
    QTest::keyClick(&f, Qt::Key_Z);
    QTest::keyClick(&f, Qt::Key_Delete);
    QTest::keyClick(&f, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.cText(), before);
    // Deleting by a direct call, not by a key, is refused with a message.
    f.Del();
    EXPECT_TRUE(notes->saw("Campo somente leitura, impossível excluir!"));
    // With text selected, the entries that leave the text unchanged are the ones still enabled in
    // a read-only field.
    f.selectAll();
    QMenu* m = f.MenuItems();
    std::vector<std::string> enabled;
    for (auto* a : m->actions())
        if (!a->isSeparator() && a->isEnabled()) enabled.push_back(a->text().toStdString());
    EXPECT_EQ(enabled, std::vector<std::string>({"&Copy", "P&rint", "Select &All"}));
    delete m;

    std::vector<std::string> printed;
    std::string printedTitle;
    // Puts a recorder in place of the printer. It refers to local variables, so it has to be
    // removed again before the test ends.
    setMultiGetPrinter([&](const std::string& t, const std::vector<std::string>& l) { printedTitle = t; printed = l; });
    f.SPrint();
    EXPECT_EQ(printedTitle, "Conteudo da consulta");
    EXPECT_EQ(printed.size(), 3u);
    setMultiGetPrinter({});

    QDialog* go = f.DlgGoLineWindow();
    EXPECT_EQ(go->windowTitle(), "Ir para");
    go->findChild<QLineEdit*>("line")->setText("3");
    for (auto* b : go->findChildren<QPushButton*>())
        if (b->text() == "&Ok") b->click();
    EXPECT_EQ(f.GetRow(), 3);
    delete go;
}

TEST_F(WindowsTest, RadioGroupsComboSearchAndMemoFields) {
    Window w = WINDOWNEW(5, 5, 25, 80, "Controles");
    Radio vertical = GRUPONEW(w);
    ADDCHECK(vertical, 5, 10, "Sim");
    ADDCHECK(vertical, 6, 10, "Não");
    Radio across = GRUPONEW(w);
    ADDCHECK(across, 8, 10, "Física");
    ADDCHECK(across, 8, 30, "Jurídica");
    // Set before the window is shown, so the choice must be kept and applied when the control is
    // created.
    GRPSET(across, 2);
    int changes = 0;
    RADIOACTION(across, [&] { ++changes; return true; });
    Combo combo = WCOMBOWINDOW(w, 12, 10, {"SP - São Paulo", "RJ - Rio de Janeiro", "MG - Minas Gerais"});
    Edit edit = WEDITTEXT(w, 14, 2, 20, 60);
    TEXTEDIT(edit, std::string("Entregar à tarde"));
    SHOW(w);
    EXPECT_FALSE(vertical->ownPositions());
    EXPECT_TRUE(across->ownPositions());
    ASSERT_EQ(across->control->aItems.size(), 2u);
    EXPECT_TRUE(across->control->aItems[1]->isChecked());
    // The first group's items stand on rows 5 and 6 of one column; the second group's share row 8
    // at columns 10 and 30, so they must lie side by side.
    EXPECT_EQ(vertical->control->aItems[0]->x(), vertical->control->aItems[1]->x());
    EXPECT_LT(across->control->aItems[0]->x(), across->control->aItems[1]->x());
    // No choice was set for this group, so it starts on its first item.
    EXPECT_TRUE(vertical->control->aItems[0]->isChecked());
    across->control->aItems[0]->click();
    EXPECT_EQ(GRPGET(across), 1);
    // The two groups are independent: a click in one leaves the choice of the other alone.
    EXPECT_TRUE(vertical->control->aItems[0]->isChecked());
    EXPECT_EQ(changes, 1);
    across->control->GoNext();
    EXPECT_EQ(GRPGET(across), 2);

    // Case and outer blanks are ignored, and the entry found also becomes the current one.
    EXPECT_EQ(ZTFINDCOMBO(combo, "  rj - rio de janeiro "), 2);
    EXPECT_EQ(GETINDEXCOMBO(combo), 2);
    // The third argument limits the comparison to the first two characters, so "mg" finds "MG -
    // Minas Gerais". Without a match the answer is 0.
    EXPECT_EQ(ZTFINDCOMBO(combo, "mg", 2), 3);
    EXPECT_EQ(GETTEXTCOMBO(combo), "MG - Minas Gerais");
    EXPECT_EQ(ZTFINDCOMBO(combo, "BA"), 0);
    EXPECT_EQ(comboDropHeight(20), 150);
    EXPECT_EQ(comboDropHeight(3), 40);

    // The memo field hands back what was typed; escaping is for whoever writes the SQL.
    edit->control->setPlainText(QString::fromUtf8("O'Reilly \\ fim"));
    EXPECT_EQ(TEXTEDIT(edit), "O'Reilly \\ fim");
    EXPECT_EQ(edit->control->toPlainText().toStdString(), "O'Reilly \\ fim");
    APPENDTEXTEDIT(edit, "linha");
    // The added text follows the old one directly, and the line break comes after it, not before.
    EXPECT_EQ(TEXTEDIT(edit), "O'Reilly \\ fimlinha\n");
    QApplication::processEvents();
    EXPECT_TRUE(w->oDialog->grab().save(QString::fromStdString(artifact("controls_window.png"))));
    ZTCLOSEWINDOW(w, true);
}
