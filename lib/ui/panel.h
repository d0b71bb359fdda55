#pragma once
// The wait panel (a box with one line of text) and the progress window (a line of text and a
// meter). The operation that opens one keeps running and refreshes it between steps; while
// either shows, the user's input is held back.
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

class ZTPanel {
public:
    ~ZTPanel();
    std::string cStr;        // the line shown
    QDialog* oWin = nullptr;
    QLabel* oTxt = nullptr;
    int nCont = 0;           // refreshes since the last memory clean-up
    // How many memory clean-ups panels ran (the opening's and every 2001st refresh's).
    static int cleanUps;

    static std::shared_ptr<ZTPanel> New(const std::string& message, const std::string& title = "Aguarde...");
    void Close();
};

struct ProgressWindow {
    ~ProgressWindow();
    QDialog* dialog = nullptr;       // 1
    QProgressBar* meter = nullptr;   // 2
    QLabel* label = nullptr;         // 3
    std::string message;             // 4, the text as shown (64 positions)
    QPushButton* cancel = nullptr;   // "Cancelar", when the operation can be given up
    bool cancelled = false;          // set by a click on it; the operation reads it between steps
    void close();
};
using Progress = std::shared_ptr<ProgressWindow>;

std::shared_ptr<ZTPanel> WPANELWINDOW(const std::string& message = "Processando...");
void WPANELREFRESH(const std::shared_ptr<ZTPanel>& panel, const std::string& message);
void WPANELCLOSE(const std::shared_ptr<ZTPanel>& panel);

Progress WPROGRESSWINDOW(const std::string& message = "Aguarde...", int total = 100, int unused = 0,
                         int meterHeight = 25, const std::string& title = "Processando...");
void WPROGRESSREFRESH(const Progress& progress, std::optional<std::string> message = std::nullopt,
                      std::optional<int> position = std::nullopt);
void WPROGRESSCLOSE(const Progress& progress);
// Gives the window a "Cancelar" button. While it shows, that button alone takes the user's input;
// a click on it, handled in WPROGRESSREFRESH, sets cancelled.
void WPROGRESSCANCELBUTTON(const Progress& progress);

// Lets the program's statements to a server be given up from the wait panel: while a panel shows,
// a statement the server keeps waiting puts a "Cancelar" button on it (Esc does the same); the
// button goes when the statement is answered or given up.
void installPanelStatementWait();

// True while a panel or progress window holds the user's input back (from every window but one
// opened after it).
bool PANELHOLDSINPUT();

// The text of a progress window: trimmed, then cut to 64 characters or padded on the left to 64.
std::string progressText(const std::string& message);
