#pragma once
// The preview window: the pages a printer device recorded, one or two at a time, zoomed or whole;
// from there they are printed (all, the current page or a range), written as a PDF, or handed as
// a PDF to the user's mail program (the setting tools/xdg_email, default /usr/bin/xdg-email,
// started with --subject NAME --attach FILE, never through a shell).
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZT_TPrinter;
class QMainWindow;
class QDialog;
class QLabel;
class QAction;
class QScrollArea;
class QWidget;
class QToolButton;

class ZT_TPreview {
public:
    // Builds the window (not shown) for the device; a device without pages gets no window.
    explicit ZT_TPreview(std::shared_ptr<ZT_TPrinter> device);
    ~ZT_TPreview();
    ZT_TPreview(const ZT_TPreview&) = delete;
    ZT_TPreview& operator=(const ZT_TPreview&) = delete;

    std::shared_ptr<ZT_TPrinter> oDevice;
    QMainWindow* oWnd = nullptr;
    int nPage = 1;
    int nZFactor = 1;
    bool lTwoPages = false, lZoom = false, lExit = false;
    std::string cPageNum = "Página :";

    // Shows the window maximised and zoomed; with a modal device, returns when it has closed.
    void Activate();
    bool GoPage(int n);
    void NextPage();
    void PrevPage();
    void TopPage();
    void BottomPage();
    void TwoPages();
    void Zoom();
    // The print button: the range dialog for more than one page, then the pages to the printer.
    void PrintPage();
    // Prints pages: choice 1 all, 2 the current page, 3 from .. to. False when nothing printed.
    bool PrintPrv(int choice, int from = 1, int to = 0);
    // The PDF button (asks for the file name when none is given); the file written, or none.
    std::optional<std::string> SaveAs(bool lPdf = true, const std::optional<std::string>& file = std::nullopt);
    // The PDF written for e-mail and handed to the mail program; false after a message. A mail
    // program that gives up afterwards (no mail client configured) is reported when it ends, with
    // the PDF's full path.
    bool SendEmail();
    // The path SendEmail writes the PDF to (the pages' folder, the name, a time stamp).
    std::string emailPdfPath() const;
    int pageCount() const;
    // The range dialog "Printing", built but not run; *choice, *from, *to take the answer on "&Ok".
    QDialog* rangeDialog(int* choice, int* from, int* to);
    // The text the bar shows: "Página : 3 de 12".
    std::string pageText() const;
    void close();

private:
    void buildWindow();
    void paintMeta();
    void showPages();
    QWidget* canvas_ = nullptr;
    QWidget* meta1_ = nullptr;
    QWidget* meta2_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QAction* menuZoom_ = nullptr;
    QAction* menuUnZoom_ = nullptr;
    QAction* menuTwoPages_ = nullptr;
    QAction* menuOnePage_ = nullptr;
    QToolButton* twoPagesButton_ = nullptr;
    friend class PreviewEvents;
};

// The device's Preview comes here: the custom preview when one is set, else a new window on the
// device, kept in the device's oPreview and activated.
void ZT_RPREVIEW(std::shared_ptr<ZT_TPrinter> device);
// Replaces the preview (tests and headless callers); returns the one set before.
using CustomPreview = std::function<void(std::shared_ptr<ZT_TPrinter>)>;
CustomPreview SETCUSTOMPRINZT_TPREVIEW(CustomPreview preview);
// Stores a user-button callback for the bar and returns the previous one. The bar of this system
// has its ten fixed buttons and does not call it.
using PreviewUserButtons = std::function<void(QWidget* bar)>;
PreviewUserButtons ZT_RPREVUSERBTNS(PreviewUserButtons callback);
