#pragma once
// The memo viewer: a text in a modal window with a scrollable multi-line field and a row of
// buttons; texts longer than 32768 characters go to the large-text viewer.
#include <functional>
#include <string>
#include <vector>

class QDialog;

struct MemoOptions {
    std::string title = "Atenção";
    bool lEdit = false;
    double top = 0, left = 0, bottom = 20, right = 70;   // rows of 16 pixels, columns of 8
    double buttonRow = 0;                                 // control units; 0: computed
    double buttonCol = 3;
    int fontKind = 1;                                     // 1 "Courier New" -12, 2 "Courier New" -10
    double editRight = 0;                                 // columns; 0: computed
    int layout = 1;                                       // 1 print button, from the left; 2 closing button at the right
    bool lNext = false;                                   // "&Próximo" instead of "&Fechar"
    bool printFlag = false;
};

// Shows the text; true when the user saved (only with lEdit): the text then holds what was typed.
bool ZTMEMOEDIT(std::string& text, const MemoOptions& options);
bool ZTMEMOEDIT(const std::string& text = "Nenhuma informação", const std::string& title = "Atenção", int layout = 1);

// The window of a memo viewer, built but not run; *saved turns true when "&Gravar" is pressed and
// *text then takes the field's text. Texts over 32768 characters give the large-text viewer.
QDialog* memoWindow(std::string* text, const MemoOptions& options, bool* saved);
// The large-text viewer (a text that names an existing file shows that file and saves back to it).
QDialog* largeTextWindow(const std::string& text, const std::string& title, double top, double left, double bottom,
                         double right);

// The text cut into print lines of 80 characters, wrapped at words.
std::vector<std::string> memoPrintLines(const std::string& text);
// Where "&Imprimir" goes (the line report installs it): title, lines, print flag.
void setMemoPrinter(std::function<void(const std::string& title, const std::vector<std::string>& lines, bool printFlag)> printer);
