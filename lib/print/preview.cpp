/*
 * Shows a recorded report page by page and prints it, saves it as a PDF or mails it. ZT_RPREVIEW
 * creates a ZT_TPreview, whose constructor builds the window when the device has pages; Activate
 * then shows it. Navigation and mode changes alter nPage, lZoom or lTwoPages and end in showPages,
 * which loads the pictures into two PageViews, and paintMeta, which sizes them. Printing replays
 * the same recorded pictures on a QPrinter, while saving and mailing go through the PDF writer.
 * Closing the window ends the device, and the window's destruction deletes the preview object.
 */
#include "print/preview.h"

#include <algorithm>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/sistema.h"
#include "platform/notifier.h"
#include "platform/qtext.h"
#include "platform/settings.h"
#include "platform/style.h"
#include "print/pdf.h"
#include "print/printer.h"

namespace fs = std::filesystem;

namespace {

// While this holds a function, ZT_RPREVIEW hands it the device and builds no window of its own.
CustomPreview gCustom;
PreviewUserButtons gUserButtons;

void beep() { QApplication::beep(); }

using velq::qs;

// One page of the device drawn to fit the widget, on white.
class PageView : public QWidget {
public:
    // Strong focus lets a click or Tab bring the paging keys here. The opaque attribute is a
    // promise to Qt that paintEvent covers the whole widget, so the white fill there must stay.
    PageView(ZT_TPreview* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Page 0 means an empty view. If the page cannot be loaded, page_ still takes the number but
    // loaded_ is false, and the view paints plain white.
    void setPage(int n) {
        page_ = n;
        loaded_ = n > 0 && owner_->oDevice && owner_->oDevice->loadPage(n, pic_);
        update();
    }
    int page() const { return page_; }
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (!loaded_ || !owner_->oDevice) return;
        const ZT_TPrinter& d = *owner_->oDevice;
        const auto [wmm, hmm] = d.GetPhySize();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Maps recorded dots to widget pixels, with 210 x 297 mm standing in when the device
        // reports no paper size. A 210 mm page in an 840 pixel wide view gives 4 pixels per mm;
        // recorded at 600 dpi that is 4 * 25.4 / 600, about 0.169 pixels per dot, so 4960 dots
        // fill the width. The height has its own factor.
        const double pxPerMm = width() / double(wmm > 0 ? wmm : 210);
        p.scale(pxPerMm * 25.4 / d.recordedDpiX(), (height() / double(hmm > 0 ? hmm : 297)) * 25.4 / d.recordedDpiY());
        // Comes after the scale, so the offsets count in recorded dots and not in widget pixels.
        p.translate(d.nXOffset, d.nYOffset);
        p.drawPicture(0, 0, pic_);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (onDoubleClick) onDoubleClick();
    }
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    ZT_TPreview* owner_;
    QPicture pic_;
    int page_ = 0;
    bool loaded_ = false;
};

// Ctrl+P works in every mode, but the paging keys only while not zoomed. When zoomed they fall
// through to the base handler, which ignores them, so they travel up to the scroll area and scroll
// the page.
void PageView::keyPressEvent(QKeyEvent* e) {
    ZT_TPreview* o = owner_;
    if (e->modifiers() & Qt::ControlModifier && e->key() == Qt::Key_P) {
        o->PrintPage();
        return;
    }
    if (!o->lZoom) {
        switch (e->key()) {
            case Qt::Key_Home: o->TopPage(); return;
            case Qt::Key_End: o->BottomPage(); return;
            case Qt::Key_PageUp: o->PrevPage(); return;
            case Qt::Key_PageDown: o->NextPage(); return;
            default: break;
        }
    }
    QWidget::keyPressEvent(e);
}

// A zoomed page leaves the wheel to the scroll area. Otherwise each wheel event turns one page
// however large its delta, or jumps to the first or last page while the middle button is held; a
// purely horizontal movement does nothing.
void PageView::wheelEvent(QWheelEvent* e) {
    if (owner_->lZoom) {
        QWidget::wheelEvent(e);
        return;
    }
    const bool middle = e->buttons() & Qt::MiddleButton;
    if (e->angleDelta().y() > 0) middle ? owner_->TopPage() : owner_->PrevPage();
    else if (e->angleDelta().y() < 0) middle ? owner_->BottomPage() : owner_->NextPage();
}

// Lays the pages out whenever the window changes size.
class Canvas : public QWidget {
public:
    explicit Canvas(std::function<void()> relayout) : relayout_(std::move(relayout)) {
        // Without this the grey set in the palette below would not be painted around the pages.
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(192, 192, 192));
        setPalette(pal);
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout_(); }

private:
    std::function<void()> relayout_;
};

class PreviewWindow : public QMainWindow {
public:
    std::function<void()> onClose;

protected:
    // The hook runs before the base handler, so the device is already detached and ended when Qt
    // goes on with closing the window.
    void closeEvent(QCloseEvent* e) override {
        if (onClose) onClose();
        QMainWindow::closeEvent(e);
    }
};

// Style sheet of the tool bar. The four gradient colours come from oSistema when it exists, else
// from the constants here. The second and third stops lie at 0.5 and 0.5001, which gives a hard
// edge in the middle instead of a blend.
QString gradientStyle() {
    auto c = [](long bgr) {
        const velq::Rgb v = velq::rgbFromBgr(bgr);
        return QStringLiteral("rgb(%1,%2,%3)").arg(v.r).arg(v.g).arg(v.b);
    };
    long g1 = 14483420, g2 = 12844995, g3 = 12844995, g4 = 8585090;
    if (oSistema) {
        g1 = oSistema->CLR_BAR_REL_GRAD1;
        g2 = oSistema->CLR_BAR_REL_GRAD2;
        g3 = oSistema->CLR_BAR_REL_GRAD3;
        g4 = oSistema->CLR_BAR_REL_GRAD4;
    }
    return QStringLiteral(
               "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.5 %2, "
               "stop:0.5001 %3, stop:1 %4); border: none; }"
               "QToolButton { border: none; }"
               "QToolButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
               "stop:0 rgb(255,253,222), stop:0.25 rgb(255,231,151), stop:0.2501 rgb(255,215,84), "
               "stop:1 rgb(255,233,162)); }")
        .arg(c(g1), c(g2), c(g3), c(g4));
}

// Drops, rather than replaces, dots, characters that are special in file names or paths, and
// control characters: "Nota 1/2: A.B" becomes "Nota 12 AB". The unsigned cast keeps the bytes of
// accented UTF-8 letters, which could otherwise compare as negative and be lost. The result can be
// empty.
std::string fileSafe(std::string s) {
    std::string out;
    for (char ch : s) {
        if (ch == '.' || ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' ||
            ch == '>' || ch == '|' || static_cast<unsigned char>(ch) < 32)
            continue;
        out += ch;
    }
    return out;
}

}  // namespace

// Without a device or without recorded pages no window is built; ZT_RPREVIEW takes the absence of
// oWnd as nothing to show, and the other methods test for it.
ZT_TPreview::ZT_TPreview(std::shared_ptr<ZT_TPrinter> device) : oDevice(std::move(device)) {
    if (oDevice && !oDevice->aMeta.empty()) buildWindow();
}

ZT_TPreview::~ZT_TPreview() {
    // oWnd is already null when the destruction of the window led here, so it is not deleted a
    // second time. The hook captures this object, hence it is cleared before the window goes.
    if (oWnd) {
        auto* w = static_cast<PreviewWindow*>(oWnd);
        w->onClose = nullptr;
        delete oWnd;
    }
}

int ZT_TPreview::pageCount() const { return oDevice ? static_cast<int>(oDevice->aMeta.size()) : 0; }

// The label text is the cPageNum prefix, the current page and the count, ending for example in "2
// de 5".
std::string ZT_TPreview::pageText() const {
    return cPageNum + " " + std::to_string(nPage) + " de " + std::to_string(pageCount());
}

// Builds the window once, from the constructor, and ends by showing the current page. It leaves
// the window hidden; Activate puts it on screen.
void ZT_TPreview::buildWindow() {
    auto* w = new PreviewWindow();
    oWnd = w;
    w->setWindowTitle(qs(oDevice ? oDevice->cDocument : "Visualização do Relatório"));
    QFont f(qs(velq::fontFamilyFor("Verdana")));
    f.setPixelSize(12);
    w->setFont(f);
    // Runs on every way of closing the window. The device's pointer to this preview is cleared
    // before End, so the device no longer refers to it while it finishes.
    w->onClose = [this] {
        lExit = true;
        if (oDevice) {
            oDevice->oPreview = nullptr;
            oDevice->End();
        }
    };

    auto* bar = new QToolBar(w);
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    bar->setStyleSheet(gradientStyle());
    w->addToolBar(Qt::TopToolBarArea, bar);
    struct B {
        const char* icon;
        const char* text;
        const char* message;
        const char* tip;
        // True puts a separator in front of this button.
        bool group;
        std::function<void()> action;
    };
    const std::vector<B> buttons = {
        {"go-first", "Primeira", "Primeira página", "Ir para primeira página", false, [this] { TopPage(); }},
        {"go-previous", "Anterior", "Página anterior", "Ir para página anterior", false, [this] { PrevPage(); }},
        {"go-next", "Próxima", "Próxima página", "Ir para próxima página", false, [this] { NextPage(); }},
        {"go-last", "Última", "Última página", "Ir para última página", false, [this] { BottomPage(); }},
        {"zoom-in", "Zoom", "Ferramenta de zoom", "Ajuste de zoom da página", true, [this] { Zoom(); }},
        {"view-paged", "2 págs", "Duas páginas", "Ajustar para duas páginas", false, [this] { TwoPages(); }},
        {"document-print", "Imprimir", "Imprimir", "Enviar para impressora", true, [this] { PrintPage(); }},
        {"application-pdf", "PDF", "Gerar arquivo Pdf", "Gerar arquivo formato Pdf", false, [this] { SaveAs(true); }},
        {"mail-send", "E-mail", "Enviar arquivo Pdf por e-mail", "Enviar arquivo pdf por e-mail", false,
         [this] { SendEmail(); }},
        {"window-close", "Sair", "Fechar", "Fechar a visualização", true, [this] { close(); }},
    };
    for (const B& b : buttons) {
        if (b.group) bar->addSeparator();
        auto* t = new QToolButton(bar);
        t->setFixedSize(50, 50);
        t->setAutoRaise(true);
        t->setIcon(QIcon::fromTheme(QString::fromLatin1(b.icon)));
        t->setText(QString::fromUtf8(b.text));
        // An icon theme may lack the name; the button then shows its text, so it never appears
        // blank.
        t->setToolButtonStyle(t->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        t->setToolTip(QString::fromUtf8(b.tip));
        t->setStatusTip(QString::fromUtf8(b.message));
        // The window is the context object of the connection, so the action, which captures this
        // preview, is disconnected when the window is destroyed.
        QObject::connect(t, &QToolButton::clicked, w, b.action);
        bar->addWidget(t);
        // Kept because TwoPages changes this button's tips with the mode. The match is on the icon
        // name, so renaming that icon in the table means renaming it here as well.
        if (std::string(b.icon) == "view-paged") twoPagesButton_ = t;
    }
    auto* gap = new QWidget(bar);
    gap->setFixedWidth(30);
    bar->addWidget(gap);
    pageLabel_ = new QLabel(bar);
    bar->addWidget(pageLabel_);

    // the menu: every button of the bar has its entry, each reached by its Alt letter
    QMenu* file = w->menuBar()->addMenu(QStringLiteral("&Arquivo"));
    // Returns the action so that the caller can give it a shortcut or keep it for enabling and
    // disabling later.
    auto add = [w](QMenu* m, const char* text, const char* tip, std::function<void()> fn) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setStatusTip(QString::fromUtf8(tip));
        QObject::connect(a, &QAction::triggered, w, fn);
        return a;
    };
    add(file, "&Imprimir", "Enviar para impressora", [this] { PrintPage(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    add(file, "Gerar arquivo &Pdf", "Gerar arquivo formato Pdf", [this] { SaveAs(true); });
    add(file, "Enviar Pdf por &e-mail", "Enviar arquivo pdf por e-mail", [this] { SendEmail(); });
    file->addSeparator();
    add(file, "&Fechar", "Fechar a visualização", [this] { close(); })->setShortcut(QKeySequence(Qt::Key_Escape));
    QMenu* page = w->menuBar()->addMenu(QStringLiteral("&Página"));
    add(page, "P&rimeira página", "Ir para primeira página", [this] { TopPage(); });
    add(page, "Página &anterior", "Ir para página anterior", [this] { PrevPage(); });
    add(page, "Pró&xima página", "Ir para próxima página", [this] { NextPage(); });
    add(page, "Ú&ltima página", "Ir para última página", [this] { BottomPage(); });
    page->addSeparator();
    menuZoom_ = add(page, "&Mais Zoom", "Aumentar zoom da página", [this] { Zoom(); });
    // Both zoom entries call the same toggle. Which of the two is enabled tells the mode, so Zoom
    // must switch them together; the pair for one and two pages below works the same way with
    // TwoPages.
    menuUnZoom_ = add(page, "Me&nos Zoom", "Diminuir zoom da página", [this] { Zoom(); });
    menuUnZoom_->setEnabled(false);
    QMenu* factor = page->addMenu(QStringLiteral("&Fator de Zoom"));
    for (int n = 1; n <= 9; ++n) {
        QAction* a = factor->addAction(QStringLiteral("&%1").arg(n));
        a->setStatusTip(QStringLiteral("Fator %1").arg(n));
        a->setCheckable(true);
        a->setChecked(n == 1);
    }
    page->addSeparator();
    menuTwoPages_ = add(page, "&Duas páginas", "Ajustar para duas páginas", [this] { TwoPages(); });
    menuOnePage_ = add(page, "&Uma página", "Ajustar para uma página", [this] { TwoPages(); });
    menuOnePage_->setEnabled(false);

    w->statusBar()->showMessage(QStringLiteral("  Preview"));

    scroll_ = new QScrollArea(w);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignCenter);
    QPalette pal = scroll_->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    scroll_->setPalette(pal);
    scroll_->setBackgroundRole(QPalette::Window);
    // The callback is empty on purpose: paintMeta itself resizes the canvas, so calling it from
    // the canvas's own resize event would re-enter it. The layout follows the viewport through the
    // event filter below.
    canvas_ = new Canvas([] {});
    scroll_->setWidget(canvas_);
    w->setCentralWidget(scroll_);
    auto* m1 = new PageView(this, canvas_);
    auto* m2 = new PageView(this, canvas_);
    m1->onDoubleClick = [this] { Zoom(); };
    // A double click on the right-hand page makes it the current one, leaves two-page mode and
    // zooms in: with pages 3 and 4 on show, page 4 ends up zoomed. The test on the page number
    // keeps an empty right side from setting nPage to 0.
    m2->onDoubleClick = [this, m2] {
        if (m2->page() > 0) {
            nPage = m2->page();
            if (lTwoPages) TwoPages();
            if (!lZoom) Zoom();
            showPages();
        }
    };
    meta1_ = m1;
    meta2_ = m2;
    m2->hide();
    // Watches the scroll area's viewport, whose size decides the layout. It returns false so that
    // the viewport still handles the resize itself.
    class Resizer : public QObject {
    public:
        Resizer(ZT_TPreview* p, QObject* parent) : QObject(parent), p_(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) p_->paintMeta();
            return false;
        }
        ZT_TPreview* p_;
    };
    scroll_->viewport()->installEventFilter(new Resizer(this, scroll_->viewport()));   // goes with the window
    showPages();
}

// Computes the geometry for the three modes from the viewport and the paper's proportions; it
// loads no page. A minimised window is skipped, as its size says nothing useful.
void ZT_TPreview::paintMeta() {
    if (!oWnd || !scroll_ || oWnd->isMinimized()) return;
    const QSize area = scroll_->viewport()->size();
    const auto [wmm, hmm] = oDevice->GetPhySize();
    const double ratio = hmm > 0 ? double(wmm) / hmm : 210.0 / 297.0;
    // Zoomed, the page takes 95% of the width and may be taller than the viewport. For A4 portrait
    // in 1200 pixels it is 1140 x 1612 at x 30, on a canvas 1632 high that leaves 10 pixels above
    // and below.
    if (lZoom) {
        const int w = static_cast<int>(area.width() * 0.95);
        const int h = static_cast<int>(w / ratio);
        canvas_->resize(area.width(), h + 20);
        meta1_->setGeometry((area.width() - w) / 2, 10, w, h);
        meta2_->hide();
    } else if (lTwoPages) {
        canvas_->resize(area);
        // Fits the height first, then limits each page to 40% of the width. In a 1200 x 800
        // viewport A4 starts as 558 x 790, passes the limit of 480 and becomes 480 x 678; the left
        // page starts at x 60 and the right one at 660, with 120 pixels between them.
        int h = area.height() - 10, w = static_cast<int>(h * ratio);
        if (w > area.width() * 0.40) w = static_cast<int>(area.width() * 0.40), h = static_cast<int>(w / ratio);
        const int mid = area.width() / 2, gap = static_cast<int>(area.width() * 0.05);
        meta1_->setGeometry(mid - gap - w, (area.height() - h) / 2, w, h);
        meta2_->setGeometry(mid + gap, (area.height() - h) / 2, w, h);
        meta2_->show();
    } else {
        canvas_->resize(area);
        // The same fit for a single page, with a limit of 95% of the width: in 1200 x 800, A4
        // portrait stays 558 x 790, centred at 321, 5.
        int h = area.height() - 10, w = static_cast<int>(h * ratio);
        if (w > area.width() * 0.95) w = static_cast<int>(area.width() * 0.95), h = static_cast<int>(w / ratio);
        meta1_->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, h);
        meta2_->hide();
    }
}

// The common end of every page or mode change: reloads both views, refreshes the label, lays out
// and gives the first view the focus, so that the paging keys work after a click on a button.
// Callers must set nPage within 1 to the page count beforehand.
void ZT_TPreview::showPages() {
    if (!oWnd) return;
    static_cast<PageView*>(meta1_)->setPage(nPage);
    // The right view gets page 0 outside two-page mode, and also on the last page, where it stays
    // visible as a white sheet.
    static_cast<PageView*>(meta2_)->setPage(lTwoPages && nPage < pageCount() ? nPage + 1 : 0);
    pageLabel_->setText(qs(pageText()));
    paintMeta();
    meta1_->setFocus();
}

void ZT_TPreview::Activate() {
    if (!oWnd) return;
    // opened from a modal window, the preview is modal too: else it would sit behind that window
    // and take neither keys nor clicks
    if (QApplication::activeModalWidget() && !oWnd->isVisible()) oWnd->setWindowModality(Qt::ApplicationModal);
    oWnd->showMaximized();
    // The preview opens zoomed. Zoom is a toggle, so the test keeps a second Activate from undoing
    // it.
    if (!lZoom) Zoom();
    if (oDevice && oDevice->lPrvModal) {
        // this object may be deleted with its window inside the loop: watch the window only
        QPointer<QMainWindow> guard(oWnd);
        // Keeps the caller waiting until the window is hidden or destroyed while events go on
        // being handled. Nothing after the loop may touch a member.
        QEventLoop loop;
        while (guard && guard->isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Unlike the step methods below, this reports whether the page exists; a number out of range beeps
// and leaves the current page as it is.
bool ZT_TPreview::GoPage(int n) {
    if (n < 1 || n > pageCount()) {
        beep();
        return false;
    }
    nPage = n;
    showPages();
    return true;
}

// Moves by one page in two-page mode too, so pages 1 and 2 are followed by 2 and 3.
void ZT_TPreview::NextPage() {
    if (nPage >= pageCount()) return beep();
    ++nPage;
    showPages();
}
void ZT_TPreview::PrevPage() {
    if (nPage <= 1) return beep();
    --nPage;
    showPages();
}
void ZT_TPreview::TopPage() {
    if (nPage <= 1) return beep();
    nPage = 1;
    showPages();
}
void ZT_TPreview::BottomPage() {
    if (nPage >= pageCount()) return beep();
    nPage = pageCount();
    showPages();
}

// Toggles zoom. Zoom and two pages exclude each other: each method first calls the other to switch
// that mode off, and does so before setting its own flag, so the nested call takes its
// switching-off branch and does not call back.
void ZT_TPreview::Zoom() {
    if (!oWnd) return;
    if (!lZoom) {
        if (lTwoPages) TwoPages();
        lZoom = true;
        menuZoom_->setEnabled(false);
        menuUnZoom_->setEnabled(true);
        // Starts at the top of the page instead of at a scroll position left from before.
        scroll_->verticalScrollBar()->setValue(0);
    } else {
        lZoom = false;
        menuZoom_->setEnabled(true);
        menuUnZoom_->setEnabled(false);
        nZFactor = 1;
    }
    showPages();
}

void ZT_TPreview::TwoPages() {
    if (!oWnd) return;
    if (!lTwoPages) {
        // Two pages side by side need at least two pages and portrait paper; landscape or square
        // paper is refused with a beep.
        if (pageCount() < 2 || oDevice->nHorzSize() >= oDevice->nVertSize()) return beep();
        if (lZoom) Zoom();
        lTwoPages = true;
        twoPagesButton_->setToolTip(QStringLiteral("One page"));
        twoPagesButton_->setStatusTip(QStringLiteral("Preview on one page"));
        menuTwoPages_->setEnabled(false);
        menuOnePage_->setEnabled(true);
    } else {
        lTwoPages = false;
        twoPagesButton_->setToolTip(QStringLiteral("&Two pages"));
        twoPagesButton_->setStatusTip(QStringLiteral("Preview on two pages"));
        menuTwoPages_->setEnabled(true);
        menuOnePage_->setEnabled(false);
    }
    showPages();
}

// Builds the dialog without running it. The three results are written only when OK is accepted, so
// a cancelled dialog leaves the caller's values alone; the pointers must stay valid while it is
// open. The choice is 1 for all, 2 for the current page and 3 for a range.
QDialog* ZT_TPreview::rangeDialog(int* choice, int* from, int* to) {
    auto* d = new QDialog(oWnd);
    d->setWindowTitle(QStringLiteral("Printing"));
    d->resize(400, 183);
    auto* lay = new QVBoxLayout(d);
    auto* group = new QGroupBox(QStringLiteral("Printing range"), d);
    auto* g = new QVBoxLayout(group);
    auto* all = new QRadioButton(QStringLiteral("All"), group);
    auto* current = new QRadioButton(QStringLiteral("Current page"), group);
    auto* pages = new QRadioButton(QStringLiteral("Pages"), group);
    all->setChecked(true);
    auto* fromBox = new QSpinBox(group);
    auto* toBox = new QSpinBox(group);
    const int count = pageCount();
    fromBox->setRange(0, 99999);
    toBox->setRange(0, 99999);
    fromBox->setValue(1);
    toBox->setValue(count);
    fromBox->setEnabled(false);
    toBox->setEnabled(false);
    auto* row = new QHBoxLayout();
    row->addWidget(pages);
    row->addWidget(new QLabel(QStringLiteral("From"), group));
    row->addWidget(fromBox);
    row->addWidget(new QLabel(QStringLiteral("To"), group));
    row->addWidget(toBox);
    g->addWidget(all);
    g->addWidget(current);
    g->addLayout(row);
    lay->addWidget(group);
    auto* buttons = new QHBoxLayout();
    auto* ok = new QPushButton(QStringLiteral("&Ok"), d);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), d);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    QObject::connect(pages, &QRadioButton::toggled, d, [fromBox, toBox](bool on) {
        fromBox->setEnabled(on);
        toBox->setEnabled(on);
    });
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, d, [=] {
        if (pages->isChecked()) {
            // The spin boxes accept 0 to 99999, so the range is checked here. With 5 pages, 4 to 7
            // beeps and the dialog stays open for correction.
            if (fromBox->value() < 1 || fromBox->value() > toBox->value() || toBox->value() > count) {
                beep();
                return;
            }
        }
        *choice = all->isChecked() ? 1 : current->isChecked() ? 2 : 3;
        *from = fromBox->value();
        *to = toBox->value();
        d->accept();
    });
    return d;
}

// Asks for the range only when there is more than one page; a single page is printed at once with
// choice 1.
void ZT_TPreview::PrintPage() {
    if (!oDevice) return;
    if (!oDevice->hasQueue() && QPrinterInfo::availablePrinterNames().isEmpty()) {
        velq::notifier().message(kNoPrinterMessage);
        return;
    }
    int choice = 1, from = 1, to = pageCount();
    if (pageCount() > 1) {
        QDialog* d = rangeDialog(&choice, &from, &to);
        const bool ok = d->exec() == QDialog::Accepted;
        // The dialog is a child of the window and would otherwise pile up there with each printing
        // until the window goes.
        delete d;
        if (!ok) return;
    }
    velq::notifier().waitOpen("Aguarde, imprimindo...");
    PrintPrv(choice, from, to);
    velq::notifier().waitClose();
    if (meta1_) meta1_->setFocus();
}

// Prints without asking, so it can be called directly. False means no device, no printer, an empty
// range or a painter that could not begin or end.
bool ZT_TPreview::PrintPrv(int choice, int from, int to) {
    if (!oDevice) return false;
    QPrinterInfo info = QPrinterInfo::printerInfo(qs(oDevice->printerName()));
    // The device's own printer comes first, then the system default, then the first one listed.
    if (info.isNull()) info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        const auto names = QPrinterInfo::availablePrinterNames();
        if (names.isEmpty()) {
            velq::notifier().message(kNoPrinterMessage);
            return false;
        }
        info = QPrinterInfo::printerInfo(names.front());
    }
    int first = 1, last = pageCount();
    if (choice == 2) first = last = nPage;
    // A range is cut to the existing pages: 3 to 9 of 5 prints 3 to 5, while 7 to 9 leaves first
    // above last and prints nothing.
    if (choice == 3) first = std::max(1, from), last = std::min(pageCount(), to);
    if (first > last) return false;
    // The wait cursor needs a QApplication; under a plain core or GUI application it is left out.
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    if (gui) QApplication::setOverrideCursor(Qt::WaitCursor);
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(qs(oDevice->cDocument));
    printer.setPageOrientation(oDevice->nHorzSize() > oDevice->nVertSize() ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait);
    QPainter p;
    bool ok = p.begin(&printer);
    if (ok) {
        const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
        const QRect full = printer.pageLayout().fullRectPixels(printer.resolution());
        const double sx = double(printer.resolution()) / oDevice->recordedDpiX();
        const double sy = double(printer.resolution()) / oDevice->recordedDpiY();
        for (int n = first; n <= last; ++n) {
            QPicture pic;
            if (!oDevice->loadPage(n, pic)) continue;
            // Painting begins on a first sheet already, so a new one is started only for the pages
            // after it.
            if (n > first) printer.newPage();
            p.save();
            // the recorded page's origin on the paper, moved to this printer's printable area
            p.translate(-(paint.left() - full.left()), -(paint.top() - full.top()));
            // A picture replays itself scaled by the target's logical resolution over its own; the
            // pages are in device pixels, so that scaling is taken back out.
            const double ux = double(pic.logicalDpiX()) / printer.logicalDpiX();
            const double uy = double(pic.logicalDpiY()) / printer.logicalDpiY();
            // For a recording at 600 dpi, a 1200 dpi printer and a picture of 96 logical dpi, sx
            // is 2 and ux is 0.08. The replay's own factor of 12.5 cancels ux, so one recorded dot
            // becomes 2 printer dots.
            p.scale(sx * ux, sy * uy);
            p.translate(oDevice->nXOffset, oDevice->nYOffset);
            p.drawPicture(0, 0, pic);
            p.restore();
        }
        ok = p.end();
    }
    if (gui) QApplication::restoreOverrideCursor();
    return ok;
}

// Only PDF is supported: with lPdf false nothing is written. A given name skips the dialog; a
// cancelled dialog returns nothing without a message, while a failed write shows one.
std::optional<std::string> ZT_TPreview::SaveAs(bool lPdf, const std::optional<std::string>& file) {
    if (!lPdf || !oDevice) return std::nullopt;
    std::string name;
    if (file) {
        name = *file;
    } else {
        name = QFileDialog::getSaveFileName(oWnd, QStringLiteral("Arquivo a ser gravado"),
                                            qs(oDevice->cDocument + ".pdf"), QStringLiteral("Arquivos pdf (*.pdf)"))
                   .toStdString();
        if (name.empty()) return std::nullopt;
    }
    // The returned name is the one the writer reports, which can differ from the one asked for
    // when it adds an extension.
    auto written = ZT_FWSAVEPREVIEWTOPDF(*this, name);
    if (!written) velq::notifier().message("Não foi possível gravar o arquivo PDF " + name);
    return written;
}

// Puts the PDF in the folder of the recorded page files, named after the cleaned title plus 14
// digits of date and time. The stamp changes every second, so SendEmail calls this once and keeps
// the result.
std::string ZT_TPreview::emailPdfPath() const {
    if (!oDevice || oDevice->aMeta.empty()) return {};
    const fs::path dir = fs::path(oDevice->aMeta.front()).parent_path();
    const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMddHHmmss").toStdString();
    return (dir / (fileSafe(oDevice->cDocument) + stamp + ".pdf")).string();
}

// Writes the PDF, then hands it to the mail program as an attachment. True means only that the
// program started, not that a message was sent.
bool ZT_TPreview::SendEmail() {
    if (!oDevice) return false;
    const std::string name = oDevice->cDocument;
    const std::string path = emailPdfPath();
    std::error_code ec;
    if (path.empty() || !ZT_FWSAVEPREVIEWTOPDF(*this, path) || !fs::exists(path, ec)) {
        velq::notifier().message("Não foi possível gravar o Arquivo PDF para enviar");
        return false;
    }
    const std::string program = velq::InstallSettings::get("tools/xdg_email", "/usr/bin/xdg-email");
    // No program, or one that gives up (no mail client behind it): the user is told where the PDF is,
    // to attach it by hand.
    const std::string noMailProgram = "Nenhum programa de e-mail está configurado nesta estação (" + program +
                                      " não abriu a mensagem).\r\nO arquivo PDF foi gravado em:\r\n" + path;
    bool started = false;
    // Only an absolute path is run; any other setting leads straight to the message that says
    // where the PDF is.
    if (fs::path(program).is_absolute()) {
        // Not parented: a mail program still open when the preview or the program closes goes on.
        auto* mailer = new QProcess;
        mailer->setProgram(qs(program));
        mailer->setArguments({QStringLiteral("--subject"), qs(name), QStringLiteral("--attach"), qs(path)});
        mailer->setStandardOutputFile(QProcess::nullDevice());
        mailer->setStandardErrorFile(QProcess::nullDevice());
        // The preview may be gone when the program ends, so the handler holds its own copy of the
        // text and uses no member. The process object deletes itself here.
        QObject::connect(mailer, &QProcess::finished, mailer, [mailer, noMailProgram](int code, QProcess::ExitStatus how) {
            if (how != QProcess::NormalExit || code != 0) velq::notifier().message(noMailProgram);
            mailer->deleteLater();
        });
        mailer->start();
        started = mailer->waitForStarted();
        // A process that failed to start never emits finished, so the handler above would not free
        // it.
        if (!started) delete mailer;
    }
    if (!started) velq::notifier().message(noMailProgram);
    if (meta1_) meta1_->setFocus();
    return started;
}

// Goes through the window's close event, so the device is ended just as when the user closes the
// window.
void ZT_TPreview::close() {
    if (oWnd) oWnd->close();
}

// Entry point for showing a finished report. The preview object is created with new and owned by
// its window from then on; the lambda keeps only the raw pointer, while the preview shares
// ownership of the device.
void ZT_RPREVIEW(std::shared_ptr<ZT_TPrinter> device) {
    if (!device) return;
    if (gCustom) {
        gCustom(device);
        return;
    }
    auto* p = new ZT_TPreview(device);
    device->oPreview = p;
    // No window means no recorded pages: the device is detached and ended at once, as no closing
    // window will do it.
    if (!p->oWnd) {
        device->oPreview = nullptr;
        delete p;
        device->End();
        return;
    }
    p->oWnd->setAttribute(Qt::WA_DeleteOnClose);
    // Clears oWnd before the delete because the window is already being destroyed, and the
    // destructor would otherwise delete it again. After Activate returns, p may no longer exist.
    QObject::connect(p->oWnd, &QObject::destroyed, [p] {
        p->oWnd = nullptr;
        delete p;
    });
    p->Activate();
}

// Returns the previous function so that a caller can put it back later; an empty one restores the
// built-in window.
CustomPreview SETCUSTOMPRINZT_TPREVIEW(CustomPreview preview) {
    CustomPreview old = gCustom;
    gCustom = std::move(preview);
    return old;
}

PreviewUserButtons ZT_RPREVUSERBTNS(PreviewUserButtons callback) {
    PreviewUserButtons old = gUserButtons;
    gUserButtons = std::move(callback);
    return old;
}
