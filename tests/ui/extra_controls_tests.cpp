// List-box menu, slider, tree view and single-line edit, as a user works them.
#include <QComboBox>
#include <QListWidget>
#include <QMainWindow>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "ui/extra_controls.h"
#include "ui/widgets.h"
#include "ui/window_notes.h"
#include "uitest.h"

namespace {

// One window carrying each control under test, rebuilt for every test that declares a Held. The
// menu and slider callbacks capture this and write to ran and moved, so a Held must stay where it
// was built: a copy's controls would still report to the first object.
struct Held {
    Window w = WINDOWNEW(2, 2, 26, 70, "Controles de D'Ávila");
    std::vector<std::string> ran;
    MenuBox menu;
    Slider slider;
    Tree tree;
    NewEdit edit;
    IconButton icon;
    std::vector<int> moved;
    Held() {
        menu = WMENUBOX(w, 1, 2, 3, 4,
                        {{"Clientes de São Paulo", [this] { ran.push_back("clientes"); }, {}},
                         {"Produtos", [this] { ran.push_back("produtos"); }, {}},
                         {"Transportadoras", [this] { ran.push_back("transp"); }, {}}});
        slider = ZTSLIDERWINDOW(w, 12, 4, true, 200, 40, false, 0, 20, 5, 5, [this](int v) { moved.push_back(v); }, "Ajuste o nível");
        tree = ZTTREEWINDOW(w, 1, 36, 30, 12, "Grupos", 0, {}, true);
        edit = WNEWEDITTEXT(w, 21, 8, 23, 60);   // clear of the tree above it
        icon = WICONBUTTON(w, 1, 2, 3, [] {});
        SHOW(w);
        w->oDialog->show();
        QApplication::processEvents();
    }
    // The dialog goes while ran and moved still exist, since members are destroyed only after this
    // body has run.
    ~Held() { delete w->oDialog.data(); }
};

TEST(ExtraControls, MenuBoxRunsTheSelectedItemOnDoubleClickEnterOrCharacter) {
    Held h;
    QListWidget* list = h.menu->control;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 0);
    // width from the first caption, height from the count of items
    EXPECT_EQ(list->width(), static_cast<int>(21 * 4.5 * 2));
    // The first caption has 21 characters, ã counted as one, so the width is 21 * 4.5 * 2 = 189.
    // The height is 4 * 7.908 * 2 = 63.264, cut to 63.
    EXPECT_EQ(list->height(), static_cast<int>(4 * 7.908 * 2));
    QTest::keyClick(list, Qt::Key_Down);
    // selected counts from 1 while the list's rows count from 0: Down moves from row 0 to row 1,
    // which is selected 2.
    EXPECT_EQ(h.menu->selected, 2);
    QTest::keyClick(list, Qt::Key_Return);
    // No caption starts with X, so the key does not move the selection; it runs the selected item,
    // Produtos, a second time.
    QTest::keyClick(list, Qt::Key_X);
    QRect r = list->visualItemRect(list->item(2));
    // A single click only selects. Had it run the item, ran would hold a further "transp" beside
    // the one from the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(h.ran, (std::vector<std::string>{"produtos", "produtos", "transp"}));
    // values holds one entry more than the three items.
    EXPECT_EQ(h.menu->values.size(), 4u);
}

TEST(ExtraControls, SliderFollowsKeysAndZtSetSlider) {
    Held h;
    QSlider* s = h.slider->control;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->orientation(), Qt::Horizontal);
    EXPECT_EQ(s->value(), 5);
    EXPECT_EQ(s->maximum(), 20);
    EXPECT_EQ(s->size(), QSize(200, 40));
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Right);
    EXPECT_EQ(h.slider->value, 6);
    QTest::keyClick(s, Qt::Key_End);
    EXPECT_EQ(h.slider->value, 20);
    ZTSETSLIDER(h.slider, 3);
    EXPECT_EQ(s->value(), 3);
    EXPECT_EQ(h.slider->value, 3);
    // A value set by ZTSETSLIDER is reported like one set by a key, while the starting value 5 is
    // not reported: Right gives 6, End the maximum 20, and the code's call 3.
    EXPECT_EQ(h.moved, (std::vector<int>{6, 20, 3}));
}

TEST(ExtraControls, TreeWithCheckBoxesAndItsAccessors) {
    Held h;
    QTreeWidget* t = h.tree->control;
    ASSERT_NE(t, nullptr);
    int changes = 0;
    ZTTREEACTION(h.tree, [&] { ++changes; });
    auto* drinks = ZTTREEADD(h.tree, "Bebidas", "01");
    auto* food = ZTTREEADD(t, "Alimentação", "02");   // the control itself works too
    auto* juice = new QTreeWidgetItem(drinks, QStringList{"Sucos d'uva"});
    // Only top-level items are returned; juice, hung under drinks, is left out.
    EXPECT_EQ(ZTTREECONTEUDO(h.tree), (std::vector<QTreeWidgetItem*>{drinks, food}));
    EXPECT_EQ(drinks->data(0, Qt::UserRole).toString(), "01");
    EXPECT_TRUE(drinks->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(ZTGETTEXTTREE(h.tree), "");
    // An item under a collapsed parent has no visible rectangle, so without this the click on
    // juice would have nowhere to land.
    t->expandAll();
    QApplication::processEvents();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(juice).center());
    EXPECT_EQ(ZTGETTEXTTREE(h.tree), "Sucos d'uva");
    EXPECT_EQ(ZTGETTEXTTREEPARENT(h.tree), "Bebidas");
    EXPECT_GE(changes, 1);
    // No item is passed: the tick goes to the current one, juice, selected by the click above.
    ZTSETITEMTREE(h.tree, true);
    EXPECT_EQ(juice->checkState(0), Qt::Checked);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(food).center());
    EXPECT_EQ(ZTGETTEXTTREEPARENT(t), "");
    const QRect fr = t->visualItemRect(food);   // the user ticks its box
    // Ten pixels in from the row's left edge falls on the check box; the click at the row's centre
    // only selected the item.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, QPoint(fr.left() + 10, fr.center().y()));
    EXPECT_EQ(food->checkState(0), Qt::Checked);
    // The picture has to be taken before the tree is emptied below.
    velq::test::keepPicture(h.w->oDialog, "extra_controls_window");
    ZTTREEDELALL(h.tree);
    EXPECT_TRUE(ZTTREECONTEUDO(h.tree).empty());
}

TEST(ExtraControls, SingleLineEditKeepsTheTextAsTypedAndItsCheck) {
    Held h;
    ZT_TEdit* e = h.edit->control;
    ASSERT_NE(e, nullptr);
    e->setFocus();
    QTest::keyClicks(e, "Rua D'Oeste, nº 5");
    EXPECT_EQ(NEWTEXTEDIT(h.edit), "Rua D'Oeste, nº 5");
    EXPECT_EQ(h.edit->text, "Rua D'Oeste, nº 5");
    NEWTEXTEDIT(h.edit, std::string("Avenida São João"));
    EXPECT_EQ(e->text(), "Avenida São João");
    // Assigning text alone changes the record; NEWEDITREFRESH is what carries it to the control.
    h.edit->text = "Outra";
    NEWEDITREFRESH(h.edit);
    EXPECT_EQ(e->text(), "Outra");
    int asked = 0;
    h.edit->bValid = [&] { ++asked; return false; };
    e->setFocus();
    QApplication::processEvents();
    h.slider->control->setFocus();
    velq::test::waitUntil([&] { return asked >= 1; }, "the check of the text on leaving");
    // Handing the focus back may happen after the check returns. Letting the timers run first
    // means a second check, set off by that return, would show up in asked, which must stay at 1.
    velq::test::letTimersRun();
    velq::test::waitForFocus(e, "the refused text");
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(e->hasFocus());   // a refused text keeps the focus
}

TEST(ExtraControls, IconButtonIsRecordedOnly) {
    Held h;
    EXPECT_EQ(h.w->aIconButtons.size(), 1u);
    bool listed = false;
    // Each entry of aControls pairs a control's type with an index; the other controls of Held are
    // listed there too, so the type is searched for.
    for (auto [type, index] : h.w->aControls) listed |= type == CT_ICONBUTTON;
    EXPECT_TRUE(listed);
}

TEST(WindowNotes, StatusLineMessageAndFilledCombo) {
    auto w = WINDOWNEW(5, 5, 14, 50, "Mensagens");
    auto c = WCOMBOWINDOW(w, 1, 2, {"", "Ação"});
    MENSAGEM(w, "antes de mostrar");   // nothing: not shown yet
    SHOW(w);
    ASSERT_TRUE(w->oStatusBar);
    MENSAGEM(w, "Gravação concluída");
    EXPECT_EQ(w->oStatusBar->currentMessage(), "Gravação concluída");
    // An empty message leaves the last one standing instead of clearing the bar.
    MENSAGEM(w, "");
    EXPECT_EQ(w->oStatusBar->currentMessage(), "Gravação concluída");
    // The result is true when a non-blank item is chosen and false on the blank one, so read it as
    // "is filled".
    EXPECT_FALSE(EMPTYCOMBO(c));   // the blank item
    c->control->setCurrentIndex(1);   // the user picks "Ação"
    EXPECT_TRUE(EMPTYCOMBO(c));
    delete w->oDialog.data();
}

TEST(TreeWindow, ToolBarExpandsCollapsesAndCloses) {
    Block none;
    int changes = 0;
    Tree t = ZTTREENEW("Visualizar em árvore", [&] { ++changes; });
    ASSERT_TRUE(t->frame);
    auto* root = ZTTREEADD(t, "Empresa Matriz", "1");
    auto* branch = new QTreeWidgetItem(root, QStringList{"Filial Ribeirão Preto"});
    new QTreeWidgetItem(branch, QStringList{"Depósito"});
    ZTTREEADD(t, "Empresa Coligada", "2");
    ZTACTIVETREE(t);
    QApplication::processEvents();
    QMainWindow* f = t->frame;
    EXPECT_EQ(f->windowTitle(), "Visualizar em árvore");
    EXPECT_EQ(f->statusBar()->currentMessage(), "Visualização em árvore");
    auto* bar = f->findChild<QToolBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList tips;
    for (QAction* a : bar->actions())
        if (!a->isSeparator()) tips << a->toolTip();
    EXPECT_EQ(tips, (QStringList{"Expandir níveis", "Recolher níveis", "Fechar a janela"}));
    bar->actions().at(0)->trigger();
    // branch lies one level below root, so this shows that the button opens nested levels and not
    // just the top one.
    EXPECT_TRUE(branch->isExpanded());
    // Earlier steps may already have called the action, so only the difference made by this one
    // selection is checked.
    const int before = changes;
    t->control->setCurrentItem(branch);
    EXPECT_EQ(changes, before + 1);
    f->resize(900, 500);
    velq::test::keepPicture(f, "tree_window");
    bar->actions().at(1)->trigger();
    EXPECT_FALSE(root->isExpanded());
    // Index 3 because the separator counts among the actions: expand 0, collapse 1, separator 2,
    // close 3.
    bar->actions().at(3)->trigger();
    // Qt holds back deferred deletes until control returns to the event loop, so they are sent by
    // hand here. After that t->frame reads as null, and f must not be used.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(t->frame);
}

}  // namespace
