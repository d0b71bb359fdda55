#pragma once
// An array browse in a window.
#include "ui/browse.h"
#include "ui/window.h"

// Lists the grid as a control of the window (on a folder page when page > 0); SHOW realises it.
void WBROWSECLASS(const Window& w, const Browse& b, int page = 0);
// Realises the grid in the window (the window's SHOW calls it).
void DEFINECLASS(const Browse& b, const Window& w);
