#pragma once
// Combo boxes and check boxes: the accessors beyond the ones the window layer has.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/window.h"

// Finds the first item equal to the text (trimmed, any case) or, with n > 0, whose first n
// characters trimmed equal it; selects it (or presets it when lSelect is false). 0 when absent.
int ZTFINDCOMBO(const Combo& c, const std::string& text, int n = 0, bool lSelect = true);
int ZTCOMBOFIND(const Combo& c, const std::string& text, int n = 0);
void SETCOMBO(const Combo& c, int n);
void SETITENSCOMBO(const Combo& c, std::optional<std::vector<std::string>> items);
void SETARRAYCOMBO(const Combo& c, std::optional<std::vector<std::string>> items);
void COMBOACTION(const Combo& c, std::function<bool()> callback);
void COMBOVALID(const Combo& c, std::function<bool()> callback);
void COMBOREFRESH(const Combo& c);
void DISABLECOMBO(const Combo& c);
void ENABLECOMBO(const Combo& c);
void HIDECOMBO(const Combo& c);
void SHOWCOMBO(const Combo& c);
int COMBOKEY(const Combo& c);
// Shows before each item the grid bitmap of that name ("status4" ...; an empty name: none). The
// combo's control must exist: call it from the window's start block.
void COMBOBITMAPS(const Combo& c, const std::vector<std::string>& bitmaps);
// Drop-down height of a combo with that many items: 10 × (items + 1), at most 150.
int comboDropHeight(size_t items);

void CHECKACTION(const Check& c, std::function<bool()> callback);
std::string CHECKGET(const Check& c);
void CHECKREFRESH(const Check& c);
void DISABLECHECK(const Check& c);
void ENABLECHECK(const Check& c);
void ZTHIDECHECK(const Check& c);
void ZTSHOWCHECK(const Check& c);
int CHECKKEY(const Check& c);
std::string CAPTIONCHECK(const Check& c, std::optional<std::string> caption = std::nullopt);
