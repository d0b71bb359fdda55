#pragma once
// The list window of the register pattern, built once for every register: the search field and its
// button, the read-only grid, the standard buttons (select-mode Selecionar, Incluir, Alterar, the
// register's own, Excluir, Fechar) and the start block. A register gives its query, columns and
// actions; a missing action leaves its button out.
#include <functional>
#include <string>
#include <vector>

#include "app/registers/REGISTER.h"
#include "ui/browse.h"
#include "ui/place.h"
#include "ui/window.h"

// A button of the register's own, between Alterar and Excluir.
struct RegisterButton {
    std::string caption, message, bitmap;
    std::function<void(RegisterList&, const std::string& code)> action;   // code: the current row's
    bool listed = true;      // false: outside the button list, so searches never disable it
    bool needsRow = true;    // disabled by the start block until a search lists rows
    bool selectModeOff = false;   // disabled after every search in select mode
    bool refreshAfter = false;    // the list is refreshed after the action (it wrote rows)
};

// A list on the list window that chooses a filter or the sort order: apply sets the query for the
// chosen item (REGISTERFILTER, or the order); a change refreshes the list at once.
struct RegisterListChoice {
    std::string label, message;
    std::vector<std::string> items;
    int initial = 1;              // the item chosen when the window opens
    double width = 22;            // characters
    std::function<void(RegisterQuery&, int item)> apply;
};

struct RegisterListSpec {
    std::string title;
    std::string gridMessage;
    std::string searchMessage = "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.";
    // The grid's titles and pixel widths of a list whose refresh has no columns (else from its columns).
    std::vector<BrowseShortColumn> columns;
    std::vector<int> widths;       // pixels, one per column
    RegisterRefresh refresh;
    bool selectMode = false;
    std::string noChoice;          // the result when nothing was chosen
    // The record form on a code ("0": a new row); true when it was closed by a save. With it,
    // Incluir and Alterar open the form, and after a save the row just written (the key its
    // REGISTERWRITE reported) is the grid's current row and the keyboard goes on in the grid; else,
    // or when the search leaves that row out, back to the search field.
    std::function<bool(const std::string& code)> form;
    // Incluir without a form: what it opens (caption and message may be changed: CONFIG01's "Novo").
    std::function<void()> include;
    std::string includeCaption = "Incluir", includeMessage = "Incluir um novo registro.";
    // Alterar without a form: what it opens on the current row's code.
    std::function<void(const std::string& code)> edit;
    std::string editMessage = "Alterar o registro selecionado.";
    std::vector<RegisterButton> extra;
    // Excluir: true when the row was deleted (the list is then refreshed). A register whose rows are
    // never deleted gives an action that only shows its refusal; without one there is no Excluir.
    std::function<bool(const std::string& code)> remove;
    std::string removeMessage = "Excluir o registro selecionado.";
    std::vector<RegisterListChoice> choices;   // filters and orders, on a row above the grid
    bool fillOnOpen = false;       // the list is filled as soon as it opens
    std::function<void(RegisterList&)> start;   // the register's own start block, after the pattern's
    // The register's own controls above the grid (filters, sort order), built with the window;
    // refresh runs the search as the search button does. gridTop: the grid's top, in pixels.
    std::function<void(RegisterList&, const std::function<void()>& refresh)> controls;
    double gridTop = 48;
    // The search row's top and its label's left, in pixels (a register that frames it moves it).
    double searchTop = 14, searchLeft = 18;
};

// Runs the list window; the result is the code chosen in select mode, else spec.noChoice.
std::string REGISTERLISTWINDOW(const RegisterListSpec& spec);

// Makes the list's row of the code (its first column) current and scrolls it into view; false when
// no row of the list holds the code.
bool REGISTERSETCURRENT(RegisterList& l, const std::string& code);

// The field's text, trimmed.
std::string REGISTERTEXT(const Get& g);
// Only the digits of a text (a CNPJ, a CPF, a phone or a postal code as typed).
std::string REGISTERDIGITS(const std::string& text);

// The record form's Gravar at pixel y, x and Fechar 95 pixels to its right: Gravar runs save and,
// when it gives true, runs saved and closes the window; Fechar, Esc or closing the window after a
// change asks first, as every window does. Gives the Gravar button.
Button REGISTERFORMBUTTONS(const Window& w, double y, double x, std::function<bool()> save,
                           std::function<void()> saved = {});
