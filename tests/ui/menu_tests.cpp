// The main menu, the company selection and the start of the program on the embedded database.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <filesystem>

#include "app/start/MAIN.h"
#include "app/start/MENU.h"
#include "data/sistema.h"
#include "platform/dbf.h"
#include "platform/home.h"
#include "ui/widgets.h"
#include "uitest.h"

namespace velq::test {
namespace {

class MenuTest : public AppTest {};

std::vector<std::string> visibleCaptions(const SubButtons& list) {
    std::vector<std::string> out;
    for (const auto& b : list)
        if (b.tile->control && b.tile->control->isVisible()) out.push_back(b.tile->caption);
    return out;
}

TEST_F(MenuTest, GroupsShowTheirSubButtonsOnly) {
    appHooks() = AppHooks{};
    menuScreens().clear();
    Window w = MAINMENUWINDOW();
    ZTWINDOWSTART(w, {});
    const SubButtons& subs = mainSubButtons();
    EXPECT_EQ(subs.size(), 29u);
    onNextModal([&](QWidget* top) {
        HIDEALLBUTTONS(subs);
        QApplication::processEvents();
        EXPECT_TRUE(visibleCaptions(subs).empty());
        keepPicture(top, "main_menu");
        const char* names[] = {"Cadastros", "Processos", "Relatórios", "Utilitários", "Ajuda"};
        for (int g = 0; g < 5; ++g) {
            QTest::mouseClick(buttonNamed(top, QString::fromUtf8(names[g])), Qt::LeftButton);
            keepPicture(top, std::string("main_menu_group") + std::to_string(g + 1));
        }
        QTest::mouseClick(buttonNamed(top, "Cadastros"), Qt::LeftButton);
        QTest::mouseClick(buttonNamed(top, "Processos"), Qt::LeftButton);
        EXPECT_EQ(visibleCaptions(subs).size(), 9u);
        // a screen not in this build is shown greyed
        EXPECT_FALSE(buttonNamed(top, "Lançar Nota Fiscal")->isEnabled());
        // the notice entries work in every build
        QTest::mouseClick(buttonNamed(top, "Ajuda"), Qt::LeftButton);
        bool notice = false;
        onNextModal([&](QWidget* box) {
            notice = box->findChildren<QLabel*>().size() > 0;
            for (auto* l : box->findChildren<QLabel*>()) notice = notice || l->text() == "Em breve!";
            QTest::mouseClick(buttonNamed(box, "Ok"), Qt::LeftButton);
        });
        QTest::mouseClick(buttonNamed(top, "Video Tutorial"), Qt::LeftButton);
        EXPECT_TRUE(notice);
        // "Não" to the exit question keeps the window open, with the same group shown
        notes->answers.push_back(2);
        QTest::keyClick(top, Qt::Key_Escape);
        EXPECT_TRUE(top->isVisible());
        EXPECT_TRUE(notes->saw("Você tem certeza que deseja sair agora ?", "ask"));
        EXPECT_EQ(visibleCaptions(subs).size(), 3u);
        static_cast<QDialog*>(top)->QDialog::done(0);   // the test leaves without the shutdown
    });
    SHOW(w);
    ACTIVE(w);
}

// Enter on a group tile shows its functions; Tab then goes through them before the next group,
// and Shift+Tab comes back to the group.
TEST_F(MenuTest, TabGoesFromAGroupIntoItsFunctions) {
    appHooks() = AppHooks{};
    menuScreens().clear();
    // the screens of this build's tiles (a tile without its screen is greyed and takes no Tab)
    for (const char* name : {"CONFIG01", "RECARQ03", "FATREL02"}) menuScreens()[name] = [] {};
    Window w = MAINMENUWINDOW();
    ZTWINDOWSTART(w, {});
    auto focusedCaption = [] {
        auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return b ? b->text().toStdString() : std::string("<none>");
    };
    struct Case {
        const char* group;
        std::vector<std::string> tabs;   // the focus after each Tab from the group's tile
    };
    const std::vector<Case> cases = {
        {"Cadastros", {"Emitente", "Clientes"}},
        {"Relatórios", {"Notas Emitidas", "Utilitários"}},   // past its last function: the next group
    };
    onNextModal([&](QWidget* top) {
        for (const Case& c : cases) {
            QAbstractButton* group = buttonNamed(top, QString::fromUtf8(c.group));
            QApplication::setActiveWindow(top);
            ASSERT_NE(group, nullptr);
            group->setFocus(Qt::TabFocusReason);
            QTest::keyClick(group, Qt::Key_Return);
            QApplication::processEvents();
            // (Enter takes the keyboard to the group's first function; the walk starts at the group)
            group->setFocus(Qt::TabFocusReason);
            for (const std::string& expected : c.tabs) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_EQ(focusedCaption(), expected) << c.group;
            }
            for (size_t i = 0; i < c.tabs.size(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            EXPECT_EQ(focusedCaption(), c.group) << "Shift+Tab back from the functions";
        }
        static_cast<QDialog*>(top)->QDialog::done(0);
    });
    SHOW(w);
    ACTIVE(w);
}

TEST_F(MenuTest, ServiceBuildAddsTheGeographyAndTheUtilities) {
    velq::test::chooseServiceBuild(true);
    auto w = WINDOWNEW(0, 0, 734, 1006);
    SubButtons list = BUILDALLBUTTONS(w);
    EXPECT_EQ(list.size(), 13u + 19u + 3u);
    EXPECT_EQ(list.front().tile->caption, "Países");
    int utilities = 0;
    for (const auto& b : list) utilities += b.group == 4;
    EXPECT_EQ(utilities, 7);
    EXPECT_EQ(list.back().tile->caption, "Contato");
}

TEST_F(MenuTest, RegisteredScreensOpenFromTheirTiles) {
    int opened = 0;
    menuScreens()["RECARQ03"] = [&] { ++opened; };
    auto w = WINDOWNEW(0, 0, 734, 1006);
    SubButtons list = BUILDALLBUTTONS(w);
    for (const auto& b : list)
        if (b.tile->caption == "Clientes") {
            EXPECT_TRUE(b.available);
            b.tile->action();
        }
    EXPECT_EQ(opened, 1);
    menuScreens().clear();
}

// Keyboard only: Enter on a group's tile takes the focus to the group's first screen that can be
// opened (a greyed one is passed over), and Enter there opens it.
TEST_F(MenuTest, EnterOnAGroupLeadsTheKeyboardToItsFirstScreen) {
    appHooks() = AppHooks{};
    menuScreens().clear();
    int opened = 0;
    menuScreens()["FATLAN02"] = [&] { ++opened; };
    Window w = MAINMENUWINDOW();
    ZTWINDOWSTART(w, {});
    std::string focusedCaption = "<none>";
    onNextModal([&](QWidget* top) {
        QAbstractButton* group = buttonNamed(top, "Processos");
        group->setFocus(Qt::TabFocusReason);
        QTest::keyClick(group, Qt::Key_Return);
        QApplication::processEvents();
        if (auto* b = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) {
            focusedCaption = b->text().toStdString();
            QTest::keyClick(b, Qt::Key_Return);
        }
        static_cast<QDialog*>(top)->QDialog::done(0);
    });
    ACTIVE(w);
    EXPECT_EQ(focusedCaption, "Lançar Nota Fiscal");
    EXPECT_EQ(opened, 1);
    menuScreens().clear();
}

TEST_F(MenuTest, SelectionWindowOffersTheLocalCompanies) {
    std::vector<std::string> items = {"0001-CASA DAS FERRAGENS LTDA" + std::string(32, ' ') + " 11.222.333/0001-81",
                                      "0002-PADARIA BOM GOSTO ME" + std::string(34, ' ') + " 44.555.666/0001-99"};
    onNextModal([](QWidget* top) {
        keepPicture(top, "company_selection");
        EXPECT_EQ(top->windowTitle(), "Selecionar Emitente");
        auto* combo = top->findChild<QComboBox*>();
        ASSERT_TRUE(combo);
        EXPECT_EQ(combo->currentIndex(), 0);
        combo->setCurrentIndex(1);
        QTest::mouseClick(buttonNamed(top, "Ok"), Qt::LeftButton);
    });
    EXPECT_EQ(COMPANYSELECTIONWINDOW(items), std::optional<int>(1));
    onNextModal([](QWidget* top) { QTest::mouseClick(buttonNamed(top, "Cancelar"), Qt::LeftButton); });
    EXPECT_EQ(COMPANYSELECTIONWINDOW(items), std::nullopt);
}

// One Enter on the company chosen in the list opens it; Enter on Cancelar still cancels.
TEST_F(MenuTest, SelectionWindowOpensTheChosenCompanyOnOneEnter) {
    std::vector<std::string> items = {"0001-CASA DAS FERRAGENS LTDA", "0002-PADARIA BOM GOSTO ME"};
    struct {
        const char* name;
        int downs;         // arrow presses in the list
        bool onCancel;     // Enter on Cancelar instead
        std::optional<int> chosen;
    } table[] = {{"first row", 0, false, 0}, {"second row", 1, false, 1}, {"Cancelar", 0, true, std::nullopt}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        onNextModal([&](QWidget* top) {
            auto* combo = top->findChild<QComboBox*>();
            ASSERT_TRUE(combo);
            ASSERT_TRUE(combo->hasFocus());
            for (int i = 0; i < t.downs; ++i) QTest::keyClick(combo, Qt::Key_Down);
            QWidget* target = combo;
            if (t.onCancel) {
                target = buttonNamed(top, "Cancelar");
                target->setFocus();
            }
            QTest::keyClick(target, Qt::Key_Return);
            // a window still open after the Enter is closed here, so that the test goes on
            if (top->isVisible()) QTest::mouseClick(buttonNamed(top, "Cancelar"), Qt::LeftButton);
        });
        EXPECT_EQ(COMPANYSELECTIONWINDOW(items), t.chosen);
    }
}

// The program starts on the embedded database, offers the company of the local list and opens
// its main menu with the company in the title.
TEST_F(MenuTest, ProgramOpensTheMainMenuForTheChosenCompany) {
    std::string error;
    auto file = velq::home() / "data" / "arq000.dbf";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(DbfTable::create(file, {{"c000codi_", 'C', 4}, {"c000nome_", 'C', 60}, {"c000cnpj_", 'C', 14}}, &error)) << error;
    auto table = DbfTable::read(file, &error);
    ASSERT_TRUE(table);
    ASSERT_TRUE(table->append({{"c000codi_", Value("0001")}, {"c000nome_", Value("CASA DAS FERRAGENS LTDA")}, {"c000cnpj_", Value("11222333000181")}}, &error));
    installUiHooks();
    appHooks().loadCompany = [] {
        oSistema->cRaza_ = "CASA DAS FERRAGENS LTDA";
        oSistema->cCgc_ = "11222333000181";
        return std::string("S");
    };
    std::string title;
    bool onlyTiles = false;
    onNextModal([&](QWidget* selection) {
        EXPECT_EQ(selection->windowTitle(), "Selecionar Emitente");
        QTest::mouseClick(buttonNamed(selection, "Ok"), Qt::LeftButton);
        // the menu's start block goes on once the selection has closed and puts the company in the
        // menu's title: the checks read the menu after that, however long a loaded machine takes
        onceTrue(
            [] {
                QWidget* top = QApplication::activeModalWidget();
                return top && top->isVisible() && top->windowTitle().contains(QStringLiteral(" - [ "));
            },
            [&] {
                QWidget* top = QApplication::activeModalWidget();
                ASSERT_TRUE(top);
                title = top->windowTitle().toStdString();
                onlyTiles = visibleCaptions(mainSubButtons()).empty();
                keepPicture(top, "main_menu_started");
                static_cast<QDialog*>(top)->QDialog::done(0);
            },
            "the main menu's start block to put the company in its title");
    });
    EXPECT_TRUE(MAIN());
    EXPECT_EQ(oSistema->cFilial_, "0001");
    EXPECT_NE(title.find("- [ 0001-CASA DAS FERRAGENS LTDA-11.222.333/0001-81 ]"), std::string::npos) << title;
    EXPECT_TRUE(onlyTiles);
    SQLDISCONNECT();
}

}  // namespace
}  // namespace velq::test
