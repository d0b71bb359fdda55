#pragma once
// The text spool of matrix-printer reports: lines positioned by row and column, pages ended by form
// feeds, the printer's control codes embedded as the bytes they are. A page is built in memory and
// reaches the file at EndPage. Text enters the file in code page 850, the matrix printers' own.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_writer.h"

class ZT_TDosPrn {
public:
    // The spool file: a bare device name ("LPT1") gets ".PRN" appended and is upper-cased; a name
    // with a point or a folder is used as given. A Windows network name ("\\server\queue") is
    // refused. The spool is written through the program's writer and is in place, whole, at End (or
    // when the object goes); on failure lOk is false and the user was told.
    explicit ZT_TDosPrn(const std::string& port = "LPT1", int totalLines = 0);
    ~ZT_TDosPrn();
    ZT_TDosPrn(const ZT_TDosPrn&) = delete;
    ZT_TDosPrn& operator=(const ZT_TDosPrn&) = delete;

    int LastError = 0;            // errno of the last failed write or close
    std::string cPort;
    std::string cCompress, cNormal;
    std::string cFormFeed = "12";
    std::string cBuffer;          // the current page's bytes
    std::string cEspande;
    int hDC = -1;                 // the spool's descriptor while it is written
    int nRow = 0, nCol = 0;
    int nLeftMargin = 0, nTopMargin = 0;
    bool lAnsiToOem = false;
    bool lZeraBuffer = false;     // true: pages end without a form feed
    int nTotLines = 0;
    bool lOk = false;
    int nPage = 1;

    // Ends a started page, closes the file (a failure is kept in LastError).
    void End();
    // Comma-separated decimal byte values ("27,15"), up to the first empty item.
    void Command(const std::string& a, const std::string& b = {}, const std::string& c = {},
                 const std::string& d = {}, const std::string& e = {});
    void Cmd(const std::vector<std::string>& items);
    void StartPage();
    void EndPage();
    void SetCoors(int row, int col);
    void NewLine();
    // Text (UTF-8) in code page 850; bytes that are not UTF-8 (control codes) pass unchanged.
    void Write(const std::string& text, bool convert = true);
    // CHR(3) and "00AAXX" become blanks; codes go raw in front of the text.
    void Say(int row, int col, const std::string& text, std::optional<bool> ansiToOem = {},
             const std::string& codes = {});
    void ZeraBuffer();
    bool PrintFile(const std::string& file);
    void ShowProc();

    // The page window while the spool is written, installed by the window layer (none in tests):
    // called with the page at its start, and with closing true once when the spool ends or goes.
    // With totalLines above 0 it is a progress window over that total instead of "Página :" n.
    static std::function<void(int page, int totalLines, bool closing)>& pageWindow();

private:
    void flush(const std::string& bytes);
    velq::FileWriter spool_;
    void closeWindow();
    bool windowShown_ = false;
};

// The printer codes of a printers row into the settings (CCOMPRIME_, CNORMAL_, CESPANDE_,
// CNEGRITO_, CRESETNEGRITO_, NFORMLINES_). False with a message for a code not of 3 characters or a
// failing query; a code with no row changes nothing and is true.
bool LOADCONFIGCARACTERS(const std::string& code);
// A code column ("27 15") as bytes: numbers separated by single blanks, up to a double blank.
std::string ztPrinterCodeBytes(const std::string& column);

// A test page on a new spool: lines "00" .. "65", each with a column ruler.
void WORKSHEET(const std::string& file);

// The user's arqusr row (fuser = CUSUARIO_), inserted with the defaults when missing; false when
// neither could be done.
bool ZTENSUREUSERROW();
// CODIGOIMPRESSORA, LSPOOLLOCAL_ and NREPORTZOOM from the user's row (created when missing).
void ZTLOADUSERPRINTSETTINGS();

// The printer set-up's data and its "Aplicar": {pr_no, pr_name} in name order (nullopt when the
// table cannot be read, after the message), the name of a code ("Impressora não configurada"),
// and the saving of the choice with its message.
std::optional<std::vector<std::pair<std::string, std::string>>> ztPrinterList();
std::string ztPrinterName(const std::string& code);
bool ZTSAVEPRINTERCONFIG(const std::string& code, bool localSpool);
// The set-up window (installed by the window layer).
void ZTCONFIGPRINTERS();
void setPrinterConfigWindow(std::function<void()> window);

// Claims the first free name prefix + n + extension (n = 1, 2, ...) by creating it exclusively, so
// two users of one folder never share a file. Empty when the folder cannot be written.
std::string ztClaimNumberedFile(const std::string& folder, const std::string& prefix, const std::string& extension);
