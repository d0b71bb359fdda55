#pragma once
// ShowHtml: an HTML file in a window of its own with a bar to print, set up the page, mail the file,
// save it as HTML and as PDF; or printed at once without a window. Pages are shown by QTextBrowser:
// the file is decoded by the charset its head names, nothing remote is loaded and no script runs.
// Link mode hands an https address to the desktop's browser.
#include <QPointer>
#include <QTextBrowser>

#include <array>
#include <string>

class QMainWindow;
class QPrinter;

namespace velq::ui {

// The page view: local files only.
class LocalBrowser : public QTextBrowser {
public:
    explicit LocalBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    // Loads a file decoded by its declared charset; false when it cannot be read.
    bool loadFile(const std::string& file);
};

// Prints the browser's document on the printer, copies times, synchronously.
void printDocument(QTextDocument* doc, QPrinter& printer, int copies = 1);

// The open report and viewer windows, held weakly: a closed window leaves the list by itself.
std::vector<QPointer<QWidget>>& reportWindows();
void addReportWindow(QWidget* w);

}  // namespace velq::ui

class ShowHtml {
public:
    // name: the file (with lHtmlFolder a plain file name, in the program folder's "html"; else a
    // path without ".." parts) or, in link mode, the link. Another name is refused (lOk false), and
    // so is a symbolic link (or anything but a file) at that name in the "html" folder. A missing
    // file is made new (lCreate), never through a link.
    ShowHtml(const std::string& name, bool lHtmlFolder = true, bool lCreate = true, bool lLink = false,
             bool lDirectPrint = false);
    ~ShowHtml();
    ShowHtml(const ShowHtml&) = delete;
    ShowHtml& operator=(const ShowHtml&) = delete;

    std::string cFile;
    bool lOk = false;
    bool lCreate = true;
    bool lLink = false;
    std::string cLink;
    std::array<double, 4> aCoords{0, 0, 40, 120};
    bool lMaximize = true;
    std::string cTitle;
    bool lErase = true;
    bool lBuildBar = true;
    bool lDirectPrint = false;
    bool lCloseAfterPrint = false;

    // The file's whole text: a new file renamed over the name, never written through a link.
    bool Write(const std::string& text);
    void SetSize(double top, double left, double bottom, double right);
    // Shown: returns when the window closes. Direct print: prints the copies and erases the file.
    void Execute(int copies = 1);
    bool END();
    void PrintWin();
    void SendMail();
    bool BuildPdf();
    std::string Html();

    // The window, built but not shown (Execute shows it); for pictures and tests.
    QMainWindow* buildWindow();
    velq::ui::LocalBrowser* browser() const { return browser_; }

private:
    QPointer<QMainWindow> oWnd;
    velq::ui::LocalBrowser* browser_ = nullptr;
    bool ended_ = false;
    std::string ownFile_;   // the file opened, the only one END erases
};
