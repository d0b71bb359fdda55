#pragma once
// A window's status-line message and the filled-in test of a combo box.
#include <string>

#include "ui/window.h"

// Shows the message in the status line of a shown window that has one; nothing otherwise.
void MENSAGEM(const Window& w, const std::string& message);
// True when the selected item's text is not empty (false when nothing is selected).
bool EMPTYCOMBO(const Combo& c);
