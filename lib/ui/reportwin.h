#pragma once
// The report engine's windows: the mode chooser, the HTML report window, the text report preview
// with its raw printing dialog, and the matrix-printer set-up. installReportWindows() puts them
// behind the engine's interface and makes the engine the grids' and memo fields' printer.
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "print/relat.h"
#include "print/txtpreview.h"

class QToolBar;
class QAction;
class QLabel;
class ZT_TFGet;
class QAbstractScrollArea;
class QDialog;
class QPagedPaintDevice;

namespace velq::ui {

class TScrWnd;

// The report windows' button bar and its buttons (icon name, status message, tool tip).
QToolBar* reportBar(QMainWindow* w);
QAction* reportButton(QToolBar* bar, const std::string& icon, const std::string& message, const std::string& tip,
                      std::function<void()> action);

// Calls back when the watched window is closed.
class CloseSignal : public QObject {
public:
    CloseSignal(QObject* parent, std::function<void()> onClose) : QObject(parent), onClose_(std::move(onClose)) {}
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::function<void()> onClose_;
};

// The mode chooser, built and not run (for pictures); run it with exec().
QDialog* buildModeChooser(const std::string& title, int& mode, bool& askAgain);
// The HTML report window over its page, built and not shown; owned by owner when one is given.
QMainWindow* buildHtmlReportWindow(const velq::report::HtmlReportRequest& request, QWidget* owner = nullptr);
// The matrix-printer set-up window, built and not run.
QDialog* buildPrinterSetup();

// The raw printing dialog's choices.
QDialog* buildRawDialog(const std::vector<std::pair<std::string, std::string>>& printers, int pageCount,
                        velq::preview::RawJob& job, std::string& printer);

class ZT_TTxtPreview : public QMainWindow {
public:
    // lOK is false (after the message) when the spool cannot be read; the window is then not shown.
    ZT_TTxtPreview(const velq::report::TextPreviewRequest& request, QWidget* parent = nullptr);
    ~ZT_TTxtPreview() override;

    bool lOK = false;
    int nPage = 1;
    int nZoom = 1;
    std::string cTitle, cTxtFile, cEmail, cPort;
    int nFormLines = 60;
    bool lLandscape = false;
    velq::report::ReportData data;
    std::vector<std::string> pages;

    void Activate();
    void NextPage();
    void PrevPage();
    void TopPage();
    void BottomPage();
    void Zoom(bool set = false);
    void SPrint();
    // PDF: the chosen file (empty when none); printing: through the print dialog.
    std::string PrintWin(bool pdf);
    void SendMail();
    void Copy();
    int pageCount() const { return static_cast<int>(pages.size()); }
    ZT_TFGet* view() const { return oFGet; }
    // The page window around the view and its scroller (vertical 1 to 40, horizontal 1 to 70).
    QAbstractScrollArea* pageWindow() const { return area_; }
    TScrWnd* scroller() const { return scroller_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showPage();
    void Fechar();
    bool writeDevice(QPagedPaintDevice& device, int from, int to);
    velq::preview::Codes codes() const;
    ZT_TFGet* oFGet = nullptr;
    QAbstractScrollArea* area_ = nullptr;
    TScrWnd* scroller_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QAction* lastAction_ = nullptr;
    bool closed_ = false;
};

// Installs the windows behind the engine, the grids' and memo fields' printer and the printer set-up.
void installReportWindows();

// The chart of a report's figures, behind the "graf" button of both report windows. The
// application installs it (the chart window lives above this layer); without one, and for a report
// that switched no chart on, the windows have no chart button.
using ReportChart = std::function<void(const velq::report::Chart& chart)>;
void setReportChart(ReportChart chart);
const ReportChart& reportChart();

}  // namespace velq::ui
