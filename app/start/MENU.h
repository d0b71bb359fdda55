#pragma once
// The main menu window: five group tiles and, per group, the tiles of its functions.
#include <optional>
#include <string>
#include <vector>

#include "app/utilities/STEPS.h"   // menuScreens(): the screens the tiles open
#include "ui/window.h"

struct SubButton {
    int group = 0;
    Tile tile;
    bool available = false;   // its screen is part of this build
};
using SubButtons = std::vector<SubButton>;

// Creates every sub-button of the build (hidden) and returns them in creation order.
SubButtons BUILDALLBUTTONS(const Window& w);
// The screens the sub-buttons of the build open, by their names in menuScreens(), in the tiles'
// order ("" for a tile that only shows "Em breve!", "update" for the updater).
std::vector<std::string> MENUSCREENNAMES();
// Hides every sub-button, then shows those of the group.
void SHOWBUTTONS(const SubButtons& list, int group);
void HIDEALLBUTTONS(const SubButtons& list);
// Puts the group's sub-buttons in the Tab order right after the group's tile, so that the keyboard
// goes from the group into its functions.
void TABTHROUGHGROUP(const SubButtons& list, int group, const Tile& groupTile);
// Hooks of main-style windows; this program has no access bar.
Value ZTBUILDACESSBAR();
Value ZTBUILDACESSBUTTONS();

// The main menu window, built and ready to SHOW (start callback and close check attached).
Window MAINMENUWINDOW();
// Builds, shows and runs the main menu.
void RUNMAINWINDOW();
// The company selection window: the index of the chosen item, nullopt when cancelled.
std::optional<int> COMPANYSELECTIONWINDOW(const std::vector<std::string>& items);
// The main window on screen and its sub-buttons (while it runs).
Window mainWindow();
const SubButtons& mainSubButtons();
// Puts the window layer into start-up: its notifier and the hooks of MAIN.
void installUiHooks();
