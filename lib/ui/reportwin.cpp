/*
 * Provides the Qt windows and dialogs that the report engine prints and previews through.
 * installReportWindows registers them: the engine then calls QtReportUi for previews, questions
 * and progress, and SpoolWindow while it spools. A text preview opens and returns at once, and
 * from then on owns its spool file until it is closed. An HTML report holds its caller in an event
 * loop until its window is destroyed. Both previews take their bar, buttons and chart entry from
 * the same helpers.
 */
#include "ui/reportwin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QBuffer>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "data/sistema.h"
#include "platform/file_writer.h"
#include "platform/dbf.h"
#include "platform/notifier.h"
#include "platform/qtext.h"
#include "platform/utf8.h"
#include "print/rpthtml.h"
#include "print/tdosprn.h"
#include "ui/browse.h"
#include "ui/fget.h"
#include "ui/htmlview.h"
#include "ui/multiget.h"
#include "ui/panel.h"
#include "ui/scroller.h"
#include "ui/style.h"
#include "ui/window.h"

namespace fs = std::filesystem;
using namespace velq::report;
using namespace velq::preview;

namespace velq::ui {

namespace {

using velq::qs;

// The bar's and menus' pictures, drawn for this program (one for every button of these windows).
QIcon barIcon(const std::string& name) { return namedIcon(name); }

// The "graf" button: a gap, then the chart of the report's figures.
void chartButton(QToolBar* bar, const Chart& chart) {
    // Tested when the window is built: with the chart off or no chart function installed, neither
    // the gap nor the button appears.
    if (!chart.on || !reportChart()) return;
    bar->addSeparator();
    // The click comes after the caller has returned, so the button keeps its own copy of the
    // figures.
    auto c = std::make_shared<Chart>(chart);
    reportButton(bar, "graf", "Gerar gráfico dos dados", "Gerar gráfico dos dados", [c] {
        // Looked up again at the click, because setReportChart may have changed or cleared the
        // function since.
        if (reportChart()) reportChart()(*c);
    });
}

// Red is in the lowest byte, then green, then blue. The default 14483420 is 0xDCFFDC, which gives
// red 220, green 255, blue 220.
QColor bgr(long c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

}  // namespace

// onClose_ runs when the close is requested, before the watched window handles it. The event is
// then passed on, so the window still decides whether it closes.
bool CloseSignal::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Close && onClose_) onClose_();
    return QObject::eventFilter(o, e);
}

namespace {

// The report bar paints its own background, two halves each a gradient of the settings' colours.
// A style draws a tool bar with the plain colour of its palette, and a gradient brush has none
// (it reads as black), so the gradient cannot go through the palette.
class ReportBar : public QToolBar {
public:
    explicit ReportBar(QWidget* parent) : QToolBar(parent) {
        long c[4] = {14483420, 12844995, 12844995, 8585090};   // the settings' defaults
        // Without loaded settings the defaults above stay, so a bar can be built before the
        // settings exist.
        if (oSistema) {
            const TSistema& s = *oSistema;
            c[0] = s.CLR_BAR_REL_GRAD1;
            c[1] = s.CLR_BAR_REL_GRAD2;
            c[2] = s.CLR_BAR_REL_GRAD3;
            c[3] = s.CLR_BAR_REL_GRAD4;
        }
        for (int i = 0; i < 4; ++i) colours_[i] = bgr(c[i]);
        QPalette pal = palette();
        // The palette gets one plain colour for whatever the style draws from it; the gradient
        // itself is painted in paintEvent.
        pal.setColor(QPalette::Window, colours_[1]);
        pal.setColor(QPalette::Button, colours_[1]);
        pal.setColor(QPalette::ButtonText, Qt::black);
        pal.setColor(QPalette::WindowText, Qt::black);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, colours_[0]);
        g.setColorAt(0.5, colours_[1]);
        // A second stop at exactly 0.5 would replace the first. The tiny offset keeps both and
        // makes a sharp edge between the two halves.
        g.setColorAt(0.5001, colours_[2]);
        g.setColorAt(1, colours_[3]);
        p.fillRect(rect(), g);
    }

private:
    QColor colours_[4];
};

}  // namespace

QToolBar* reportBar(QMainWindow* w) {
    auto* bar = new ReportBar(w);
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);   // the tool tip names each button
    w->addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

// The bar owns the action, and the icon name doubles as its object name, by which it can be looked
// up. An empty action gives a button that does nothing.
QAction* reportButton(QToolBar* bar, const std::string& icon, const std::string& message, const std::string& tip,
                      std::function<void()> action) {
    QAction* a = bar->addAction(barIcon(icon), qs(tip));
    a->setToolTip(qs(tip));
    a->setStatusTip(qs(message));
    a->setObjectName(qs(icon));
    QObject::connect(a, &QAction::triggered, bar, [action] {
        if (action) action();
    });
    return a;
}

// The caller owns the dialog. mode and askAgain are kept by reference and written when Ok is
// clicked, so they must outlive it.
QDialog* buildModeChooser(const std::string& title, int& mode, bool& askAgain) {
    auto* d = new QDialog;
    d->setWindowTitle(qs(title));
    // The title bar carries no close button. Esc still rejects the dialog, and mode and askAgain
    // then keep the values they came with.
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* lay = new QVBoxLayout(d);
    auto* box = new QGroupBox(QStringLiteral("Selecione o modo de impressão"), d);
    auto* bl = new QVBoxLayout(box);
    auto* fast = new QRadioButton(QStringLiteral("Modo de impressão rápido matricial"), box);
    fast->setStatusTip(QStringLiteral("Modo de impressão rápido, recomendado para impressoras matriciais."));
    fast->setToolTip(fast->statusTip());
    auto* graphic = new QRadioButton(QStringLiteral("Modo de impressão gráfico"), box);
    graphic->setStatusTip(QStringLiteral("Modo de impressão gráfico, recomendado para impressoras laser ou jato de tinta."));
    graphic->setToolTip(graphic->statusTip());
    (mode == 2 ? graphic : fast)->setChecked(true);
    bl->addWidget(fast);
    bl->addWidget(graphic);
    lay->addWidget(box);
    auto* tick = new QCheckBox(QStringLiteral("Mostrar sempre esta janela para eu escolher"), d);
    tick->setToolTip(QStringLiteral("Ativa o modo de impressão selecionado permanentemente. Para mudar isto, vá em usuários, ........"));
    tick->setChecked(true);
    lay->addWidget(tick);
    auto* ok = new QPushButton(QStringLiteral("Ok"), d);
    ok->setToolTip(QStringLiteral("Inicia o relatório."));
    ok->setFixedWidth(133);
    lay->addWidget(ok, 0, Qt::AlignRight);
    QObject::connect(ok, &QPushButton::clicked, d, [d, graphic, tick, &mode, &askAgain] {
        // 1 is the fast dot-matrix mode and 2 the graphic one, the same numbers the dialog reads
        // to preselect a choice.
        mode = graphic->isChecked() ? 2 : 1;
        askAgain = tick->isChecked();
        d->accept();
    });
    return d;
}

QMainWindow* buildHtmlReportWindow(const HtmlReportRequest& r, QWidget* owner) {
    // owned by the window it is called from: it stays in front of it and goes with it
    auto* w = new QMainWindow(owner, Qt::Window);
    w->setWindowTitle(qs(r.data.title));
    w->resize(960, 640);
    auto* b = new LocalBrowser(w);
    b->loadFile(r.file);
    w->setCentralWidget(b);
    // The tools run after this function has returned, when r may be gone; they share this copy of
    // the report's data, and file is copied for the same reason.
    auto data = std::make_shared<ReportData>(r.data);
    const std::string file = r.file;
    const bool direct = r.directPrintMode;
    auto print = [w, b, direct] {
        QPrinter printer;
        // Direct mode goes from the printer dialog straight to paper. Otherwise the preview opens
        // and emits paintRequested whenever it needs the document drawn, with its own printer as
        // the target.
        if (direct) {
            QPrintDialog d(&printer, w);
            if (d.exec() == QDialog::Accepted) b->document()->print(&printer);
        } else {
            QPrintPreviewDialog d(&printer, w);
            QObject::connect(&d, &QPrintPreviewDialog::paintRequested, [b](QPrinter* p) { b->document()->print(p); });
            d.exec();
        }
        w->raise();
        w->activateWindow();
    };
    auto setup = [w] {
        QPrinter p;
        QPageSetupDialog(&p, w).exec();
    };
    // after a tool the keyboard comes back to the window (a tool's own windows may have taken it)
    QPointer<QMainWindow> self(w);
    // A tool's window can outlast this one, so self is tested first. The browser is a child of the
    // window, which makes that one test enough for b as well.
    auto back = [self, b] {
        if (!self) return;
        self->raise();
        self->activateWindow();
        b->setFocus();
    };
    auto text = [data, back] {
        ZTEXPORTTEXT(*data);
        back();
    };
    auto excel = [data, back] {
        ZTEXPORTXLSX(*data);
        back();
    };
    auto pdf = [data, file, back] {
        ZTEXPORTPDF(file, data->title, data->landscape);
        back();
    };
    auto mail = [data, file, back] {
        // The mail needs a file to attach, so the PDF is exported first. An empty name means there
        // is no file, and no mail is started.
        std::string name = ZTEXPORTPDF(file, data->title, data->landscape);
        if (!name.empty()) ztMailFile(name, data->title, "Arquivo Anexo " + data->title + ".", data->email);
        back();
    };
    auto* bar = reportBar(w);
    // The flag decides on the bar's buttons alone; the menu entries below are added in either
    // case.
    if (r.printButtons) {
        reportButton(bar, "printwin", "Imprimir ", "Imprimir", print);
        reportButton(bar, "config", "Configurar página", "Configurar página", setup);
        bar->addSeparator();
        reportButton(bar, "savetxt", "Gravar em arquivo texto", "Gravar em arquivo texto", text);
        reportButton(bar, "email", "Enviar por e-mail", "Enviar por e-mail", mail);
        reportButton(bar, "excel", "Gerar planilha de Excel", "Gerar planilha de Excel", excel);
        reportButton(bar, "pdf", "Gerar arquivo Pdf", "Gerar arquivo formato Pdf", pdf);
    }
    chartButton(bar, r.data.chart);
    bar->addSeparator();
    reportButton(bar, "sair", "Fechar a janela", "Fechar a janela", [w] { w->close(); });
    // every tool of the bar has its entry here, reached by its Alt letter
    QMenu* m = w->menuBar()->addMenu(QStringLiteral("&Arquivo"));
    // Returns the action so that the caller can add a shortcut to it, as printing and closing do.
    auto item = [m](const char* text, const char* tip, const char* icon, std::function<void()> f) {
        QAction* a = m->addAction(barIcon(icon), QString::fromUtf8(text));
        a->setStatusTip(QString::fromUtf8(tip));
        QObject::connect(a, &QAction::triggered, m, [f] { f(); });
        return a;
    };
    item("&Imprimir", "Imprimir o relatório", "printwin", print)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m->addSeparator();
    item("&Configurar Impressão", "Configurações de impressão", "config", setup);
    m->addSeparator();
    item("Exportar para formato &texto", "Gravar o relatório em arquivo texto", "savetxt", text);
    item("Enviar por &email", "Enviar o relatório por email", "email", mail);
    item("Exportar para E&xcel", "Exportar para o Microsoft Excel", "excel", excel);
    item("Exportar para formato &Pdf", "Exportar para formato Pdf", "pdf", pdf);
    // The same two conditions as for the bar's chart button, so the menu and the bar agree.
    if (r.data.chart.on && reportChart()) {
        auto c = std::make_shared<Chart>(r.data.chart);
        item("&Gráfico dos dados", "Gerar gráfico dos dados", "graf", [c] {
            if (reportChart()) reportChart()(*c);
        });
    }
    m->addSeparator();
    item("&Fechar", "Fechar a janela de visualização", "sair", [w] { w->close(); })
        ->setShortcut(QKeySequence(Qt::Key_Escape));
    w->statusBar()->showMessage(QStringLiteral("Visualização do Relatório"));
    return w;
}

// Nothing is saved until Aplicar is clicked: choosing another printer only changes the code held
// here and the name shown, and Cancelar drops both.
QDialog* buildPrinterSetup() {
    auto* d = new QDialog;
    d->setWindowTitle(QStringLiteral("Configuração da impressão matricial"));
    // Shared by the handlers of Alterar, which replaces the code, and Aplicar, which saves it.
    // Without loaded settings it starts empty.
    auto code = std::make_shared<std::string>(oSistema ? oSistema->CODIGOIMPRESSORA : std::string());
    auto* lay = new QVBoxLayout(d);
    auto* box = new QGroupBox(QStringLiteral("Impressora"), d);
    auto* bl = new QHBoxLayout(box);
    bl->addWidget(new QLabel(QStringLiteral("Impressora atual: "), box));
    auto* name = new QLabel(qs(ztPrinterName(*code)), box);
    bl->addWidget(name, 1);
    auto* change = new QPushButton(QStringLiteral("Alterar"), box);
    change->setToolTip(QStringLiteral("Altera a impressora matricial."));
    bl->addWidget(change);
    lay->addWidget(box);
    auto* spool = new QCheckBox(QStringLiteral("Spool para impressao local"), d);
    spool->setToolTip(QStringLiteral("Ativa spool de impressão local para impressoras matriciais."));
    spool->setChecked(oSistema && oSistema->LSPOOLLOCAL_);
    lay->addWidget(spool);
    auto* buttons = new QHBoxLayout;
    auto* apply = new QPushButton(QStringLiteral("Aplicar"), d);
    apply->setToolTip(QStringLiteral("Grava as configurações."));
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), d);
    cancel->setToolTip(QStringLiteral("Fecha a janela sem gravar as configurações."));
    buttons->addStretch();
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    QObject::connect(change, &QPushButton::clicked, d, [d, code, name] {
        auto list = ztPrinterList();
        // No list means there is nothing to choose from, so the present printer stays.
        if (!list) return;
        QDialog pick(d);
        pick.setWindowTitle(QStringLiteral("Selecione a impressora"));
        auto* pl = new QVBoxLayout(&pick);
        pl->addWidget(new QLabel(QStringLiteral("Selecione:"), &pick));
        auto* combo = new QComboBox(&pick);
        combo->setToolTip(QStringLiteral("Selecione a Impressora"));
        // The list shows the name and carries the printer's code as item data, which is what gets
        // stored.
        for (const auto& [no, nm] : *list) combo->addItem(qs(nm), qs(no));
        pl->addWidget(combo);
        auto* bb = new QDialogButtonBox(&pick);
        bb->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole)->setToolTip(QStringLiteral("Seleciona a impressora."));
        bb->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)->setToolTip(QStringLiteral("Fecha a janela."));
        QObject::connect(bb, &QDialogButtonBox::accepted, &pick, &QDialog::accept);
        QObject::connect(bb, &QDialogButtonBox::rejected, &pick, &QDialog::reject);
        pl->addWidget(bb);
        // The index is -1 when the list has no entries; Ok then changes nothing.
        if (pick.exec() == QDialog::Accepted && combo->currentIndex() >= 0) {
            *code = combo->currentData().toString().toStdString();
            name->setText(combo->currentText());
        }
    });
    QObject::connect(apply, &QPushButton::clicked, d, [d, code, spool] {
        ZTSAVEPRINTERCONFIG(*code, spool->isChecked());
        d->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return d;
}

// Asks for the printer, pages and copies of a raw print. job and printer are filled in on Ok and
// otherwise keep what the caller put there, so both must outlive the dialog.
QDialog* buildRawDialog(const std::vector<std::pair<std::string, std::string>>& printers, int pageCount, RawJob& job,
                        std::string& printer) {
    auto* d = new QDialog;
    d->setWindowTitle(QStringLiteral("Definir parâmetros"));
    auto* lay = new QVBoxLayout(d);
    auto* combo = new QComboBox(d);
    combo->setObjectName(QStringLiteral("printers"));
    combo->setToolTip(QStringLiteral("Selecione a impressora"));
    for (const auto& [nm, port] : printers) combo->addItem(qs(nm), qs(nm));
    lay->addWidget(combo);
    auto* box = new QGroupBox(QStringLiteral("Páginas"), d);
    auto* grid = new QVBoxLayout(box);
    auto* group = new QButtonGroup(d);
    // The position in this list is the button's id. The tests for 4 and 5 below and the sel table
    // in the Ok handler depend on the same order, so a new option has to be added in each of them.
    const std::vector<std::pair<const char*, const char*>> options = {
        {"Todas", "Imprime todas as páginas"},          {"Página atual", "Imprime a página atual"},
        {"Páginas pares", "Imprime as páginas pares"},  {"Páginas impares", "Imprime as páginas ímpares."},
        {"Páginas de número:", "Seleciona as páginas."}, {"Páginas:", "Seleciona um intervalo de páginas."}};
    auto* first = new QSpinBox(d);
    // A report with no pages still gets the valid range 1 to 1.
    first->setRange(1, std::max(1, pageCount));
    first->setValue(1);
    first->setToolTip(QStringLiteral("Página inicial."));
    auto* last = new QSpinBox(d);
    last->setRange(1, std::max(1, pageCount));
    last->setValue(std::max(1, pageCount));
    last->setToolTip(QStringLiteral("Página final."));
    auto* list = new QLineEdit(d);
    list->setMaxLength(23);
    list->setToolTip(QStringLiteral("Intervalo de páginas."));
    for (size_t i = 0; i < options.size(); ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(options[i].first), box);
        r->setToolTip(QString::fromUtf8(options[i].second));
        group->addButton(r, static_cast<int>(i));
        if (i == 4) {
            auto* row = new QHBoxLayout;
            row->addWidget(r);
            row->addWidget(first);
            row->addWidget(new QLabel(QStringLiteral("a"), box));
            row->addWidget(last);
            grid->addLayout(row);
        } else if (i == 5) {
            auto* row = new QHBoxLayout;
            row->addWidget(r);
            row->addWidget(list);
            grid->addLayout(row);
        } else {
            grid->addWidget(r);
        }
    }
    group->button(0)->setChecked(true);
    // Only the fields of the chosen option can be edited, and the cursor moves to the one just
    // enabled.
    auto enable = [=](int id) {
        first->setEnabled(id == 4);
        last->setEnabled(id == 4);
        list->setEnabled(id == 5);
        if (id == 4) first->setFocus();
        if (id == 5) list->setFocus();
    };
    // Needed once by hand, because idClicked reports a user's click and not the setChecked above.
    enable(0);
    QObject::connect(group, &QButtonGroup::idClicked, d, enable);
    // Holds the first page at or below the last: with last at 5, entering 7 beeps and becomes 5.
    // setValue emits the signal again, but 5 is not above 5, so it stops there.
    QObject::connect(first, &QSpinBox::valueChanged, d, [first, last](int v) {
        if (v > last->value()) {
            QApplication::beep();
            first->setValue(last->value());
        }
    });
    lay->addWidget(box);
    auto* copiesRow = new QHBoxLayout;
    copiesRow->addWidget(new QLabel(QStringLiteral("Quant. Cópias:"), d));
    auto* copies = new QSpinBox(d);
    copies->setRange(1, 999);
    copies->setToolTip(QStringLiteral("Número de cópias."));
    copiesRow->addWidget(copies);
    lay->addLayout(copiesRow);
    auto* bb = new QDialogButtonBox(d);
    bb->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole)->setToolTip(QStringLiteral("Inicia a impressão."));
    bb->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)->setToolTip(QStringLiteral("Fecha a janela."));
    lay->addWidget(bb);
    QObject::connect(bb, &QDialogButtonBox::accepted, d, [=, &job, &printer] {
        static const Selection sel[] = {Selection::All, Selection::Current, Selection::Even,
                                        Selection::Odd, Selection::Range,   Selection::List};
        // checkedId is -1 when no button is checked; the clamp turns that into 0, the whole
        // report.
        job.selection = sel[std::clamp(group->checkedId(), 0, 5)];
        job.first = first->value();
        job.last = last->value();
        job.list = list->text().toStdString();
        job.copies = copies->value();
        printer = combo->currentData().toString().toStdString();
        d->accept();
    });
    QObject::connect(bb, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return d;
}

// ---- the text report preview ----

namespace {

// The preview's page window: the page view sits at row 10, centred when the window is wider than it
// (else at column 10), and the window's scroller moves it; the window itself scrolls nothing.
class PageFrame : public QAbstractScrollArea {
public:
    explicit PageFrame(QWidget* parent) : QAbstractScrollArea(parent) {
        // The viewport is filled with the palette's dark colour, so that the page stands out from
        // the space around it.
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
    }
    // The page becomes a child of the viewport, since the positions set in place() are relative to
    // it.
    void setPage(QWidget* page) {
        page_ = page;
        page->setParent(viewport());
        page->show();
        place();
    }
    // Null until the preview has built its scroller; place() then takes the scroll offset as zero.
    TScrWnd* scroller = nullptr;

    // The view's place for the scroller's positions.
    void place() {
        if (!page_) return;
        const int width = viewport()->width();
        // A viewport 1000 wide with a 720 page gives a left edge of 140; one no wider than the
        // page gives 10.
        const int left = width > page_->width() ? (width - page_->width()) / 2 : 10;
        int dx = 0, dy = 0;
        if (scroller) {
            // The scroller counts in steps from the bar's minimum. Subtracting the minimum makes
            // its first position an offset of zero, and the constant turns steps into pixels.
            dy = (scroller->nVPos - verticalScrollBar()->minimum()) * TScrWnd::kVPixels;
            dx = (scroller->nHPos - horizontalScrollBar()->minimum()) * TScrWnd::kHPixels;
        }
        page_->move(left - dx, 10 - dy);
    }

protected:
    // The base class would shift the viewport's contents itself, and the page would then be moved
    // twice.
    void scrollContentsBy(int, int) override {}
    // A new width changes the centring, so the page is placed again.
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        place();
    }

private:
    QPointer<QWidget> page_;
};

}  // namespace

// Loads the pages, then builds the bar, menus and page view. If the pages cannot be loaded it
// stops before creating a widget and leaves lOK false, so the creator must test lOK before using
// the window.
ZT_TTxtPreview::ZT_TTxtPreview(const TextPreviewRequest& r, QWidget* parent) : QMainWindow(parent) {
    data = r.data;
    cTitle = r.data.title.empty() ? "Visualizar impressão" : r.data.title;
    cTxtFile = r.spoolFile;
    cEmail = r.data.email.empty() ? " " : r.data.email;
    // Without a usable count 60 lines are taken. The number sets the height of the page view, (60
    // + 3) × 15 = 945 pixels, and the line height when printing.
    nFormLines = r.linesPerPage > 0 ? r.linesPerPage : 60;
    lLandscape = r.data.landscape;
    // A stored zoom outside 1 to 3 counts as 1.
    nZoom = oSistema && oSistema->NREPORTZOOM >= 1 && oSistema->NREPORTZOOM <= 3 ? static_cast<int>(oSistema->NREPORTZOOM) : 1;
    auto loaded = loadPages(cTxtFile);
    if (!loaded) return;
    pages = std::move(*loaded);
    lOK = true;
    setWindowTitle(qs(cTitle));
    resize(1000, 700);

    auto* bar = reportBar(this);
    reportButton(bar, "top", "Vai para a primeira página", "Vai para primeira página", [this] { TopPage(); });
    reportButton(bar, "bot", "Vai para a última página", "Vai para última página", [this] { BottomPage(); });
    reportButton(bar, "prev", "Vai para a página anterior", "Vai para a página anterior", [this] { PrevPage(); });
    reportButton(bar, "next", "Vai para a próxima página", "Vai para a próxima página", [this] { NextPage(); });
    bar->addSeparator();
    reportButton(bar, "zoom", "Controle de zoom ", "Controle de zoom ", [this] { Zoom(); });
    bar->addSeparator();
    reportButton(bar, "printwin", "Imprimir em modo gráfico", "Imprimir em modo gráfico", [this] { PrintWin(false); });
    reportButton(bar, "printdos", "Imprimir em modo matricial", "Imprimir em modo matricial", [this] { SPrint(); });
    bar->addSeparator();
    reportButton(bar, "excel", "Exportar para arquivo", "Exportar os dados para arquivo", [this] { SaveTxt(data); });
    reportButton(bar, "email", "Enviar por e-mail", "Enviar por e-mail", [this] { SendMail(); });
    reportButton(bar, "pdf", "Gerar arquivo Pdf", "Gerar arquivo formato Pdf", [this] { PrintWin(true); });
    // Uses the copy in data, as the request itself belongs to the caller.
    chartButton(bar, data.chart);
    bar->addSeparator();
    reportButton(bar, "sair", "Fechar a janela", "Fechar a janela", [this] { close(); });
    pageLabel_ = new QLabel(bar);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(12);
    pageLabel_->setFont(f);
    pageLabel_->setContentsMargins(30, 0, 0, 0);
    bar->addWidget(pageLabel_);

    QMenu* m = menuBar()->addMenu(QStringLiteral("Arquivo"));
    auto add = [](QMenu* menu, const char* text, const char* tip, const char* icon, std::function<void()> fn) {
        QAction* a = menu->addAction(barIcon(icon), QString::fromUtf8(text));
        a->setStatusTip(QString::fromUtf8(tip));
        QObject::connect(a, &QAction::triggered, menu, [fn] { fn(); });
        return a;
    };
    add(m, "Imprimir em modo gráfico", "Imprimir o relatório em modo gráfico", "printwin", [this] { PrintWin(false); });
    add(m, "Imprimir modo rápido", "Imprimir modo rápido", "printdos", [this] { SPrint(); });
    m->addSeparator();
    add(m, "Exportar para formato texto", "Gravar o relatório em arquivo texto", "savetxt", [this] { SaveTxt(data); });
    add(m, "Enviar por email", "Enviar o relatório por email", "email", [this] { SendMail(); });
    add(m, "Exportar para formato Pdf", "Exportar o relatório para formato Pdf", "pdf", [this] { PrintWin(true); });
    m->addSeparator();
    add(m, "Fechar", "Fechar a janela de visualização", "sair", [this] { close(); });
    QMenu* p = menuBar()->addMenu(QStringLiteral("Página"));
    add(p, "Primeira página", "Vai para primeira página", "top", [this] { TopPage(); });
    add(p, "Página anterior", "Vai para página anterior", "prev", [this] { PrevPage(); });
    add(p, "Próxima página", "Vai para próxima página", "next", [this] { NextPage(); });
    // Kept because showPage disables this entry on the last page.
    lastAction_ = add(p, "Última página", "Vai para última página", "bot", [this] { BottomPage(); });
    p->addSeparator();
    add(p, "Zoom", "Controle de zoom", "zoom", [this] { Zoom(); });
    statusBar()->showMessage(QStringLiteral("Visualização do Relatório"));

    auto* frame = new PageFrame(this);
    area_ = frame;
    // Created without a parent; setPage puts it into the frame's viewport, which then owns it.
    oFGet = new ZT_TFGet;
    oFGet->onDoubleClick = [this] { Zoom(); };
    oFGet->setContextMenuPolicy(Qt::CustomContextMenu);
    // Built anew at each click, so that Anterior and Última are enabled by the page shown at that
    // moment.
    QObject::connect(oFGet, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu pop(this);
        const bool many = pageCount() > 1;
        pop.addAction(QStringLiteral("Primeira"), this, [this] { TopPage(); });
        pop.addAction(QStringLiteral("Anterior"), this, [this] { PrevPage(); })->setEnabled(many && nPage > 1);
        pop.addAction(QStringLiteral("Próxima"), this, [this] { NextPage(); });
        pop.addAction(QStringLiteral("Última"), this, [this] { BottomPage(); })->setEnabled(many && nPage < pageCount());
        pop.addSeparator();
        pop.addAction(QStringLiteral("Copiar"), this, [this] { Copy(); });
        pop.addAction(QStringLiteral("Selecionar Tudo"), this, [this] { oFGet->SelectAll(); });
        pop.addSeparator();
        pop.addAction(QStringLiteral("Zoom (Control Z)"), this, [this] { Zoom(); });
        pop.addAction(QStringLiteral("Imprimir Windows (Control P)"), this, [this] { PrintWin(false); });
        pop.addAction(QStringLiteral("Imprimir Modo Rápido (Control I)"), this, [this] { SPrint(); });
        pop.addSeparator();
        pop.addAction(QStringLiteral("Fechar a janela"), this, [this] { close(); });
        pop.exec(oFGet->mapToGlobal(at - QPoint(0, 60)));
    });
    // The page's size; a zoomed page wider or longer than it scrolls inside the view.
    oFGet->setFixedSize(lLandscape ? 1220 : 720, static_cast<int>((nFormLines + 3) * 15.0));
    frame->setPage(oFGet);
    setCentralWidget(frame);
    // The scroller needs the frame, and setPage has already placed the page without one. Once it
    // is attached, place() is called again to apply its positions.
    scroller_ = new TScrWnd(frame, 1, 40, 1, 70);
    frame->scroller = scroller_;
    frame->place();
    // Comes last among the building steps, because it uses the page label, the menu entry and the
    // page view made above.
    showPage();
    addReportWindow(this);
}

// Covers a window destroyed without a close event. After a normal close, Fechar has already run
// and returns at once.
ZT_TTxtPreview::~ZT_TTxtPreview() { Fechar(); }

// The printer's control sequences from the settings, used to find font changes in the page text.
// Without settings an empty set is returned.
Codes ZT_TTxtPreview::codes() const {
    if (!oSistema) return {};
    return {oSistema->CNORMAL_, oSistema->CCOMPRIME_, oSistema->CESPANDE_};
}

// Draws page nPage, which counts from 1 while pages counts from 0. The stored bytes go from code
// page 850 to UTF-8, then to formatted text, and the zoom is applied to that text last.
void ZT_TTxtPreview::showPage() {
    if (pages.empty()) {
        oFGet->SetTextFormat(TXTTOGTF(""));
    } else {
        std::string g = PrnToGTF(cp850ToUtf8(pages[static_cast<size_t>(nPage - 1)]), codes(),
                                 oFGet->palette().color(QPalette::Text).rgb() & 0xFFFFFF);
        oFGet->SetTextFormat(zoomRuns(g, 1, nZoom));
    }
    pageLabel_->setText(QStringLiteral("Página : %1 de %2").arg(nPage).arg(pageCount()));
    if (lastAction_) lastAction_->setEnabled(pageCount() > 1 && nPage < pageCount());
    // Gives the keyboard back to the page after a button or dialog has had it.
    oFGet->setFocus();
}

void ZT_TTxtPreview::Activate() {
    showMaximized();
    raise();
    activateWindow();
}

// The four page moves share one pattern: beep and stay at the end of the report, otherwise change
// nPage and redraw.
void ZT_TTxtPreview::NextPage() {
    if (nPage >= pageCount()) return QApplication::beep();
    ++nPage;
    showPage();
}
void ZT_TTxtPreview::PrevPage() {
    if (nPage <= 1) return QApplication::beep();
    --nPage;
    showPage();
}
void ZT_TTxtPreview::TopPage() {
    if (nPage <= 1) return QApplication::beep();
    nPage = 1;
    showPage();
}
void ZT_TTxtPreview::BottomPage() {
    if (nPage >= pageCount()) return QApplication::beep();
    nPage = pageCount();
    showPage();
}

// With set true the page is redrawn at the present nZoom; otherwise the next zoom step is taken
// first.
void ZT_TTxtPreview::Zoom(bool set) {
    if (!set) nZoom = nextZoom(nZoom);
    showPage();
}

// Prints in dot-matrix mode through the raw sender. The page on screen goes into the job before
// the dialog opens, so that the current-page choice knows which one is meant.
void ZT_TTxtPreview::SPrint() {
    auto printers = rawSender().printers();
    RawJob job;
    job.current = nPage;
    job.last = pageCount();
    std::string printer;
    std::unique_ptr<QDialog> d(buildRawDialog(printers, pageCount(), job, printer));
    if (d->exec() != QDialog::Accepted) return;
    cPort = printer;
    const int keep = nPage;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The spool file is read again in binary mode, which keeps its control bytes and line ends
    // unchanged. The file is still there because it is removed only in Fechar.
    std::ifstream in(cTxtFile, std::ios::binary);
    std::string spool((std::istreambuf_iterator<char>(in)), {});
    printRaw(job, pages, spool, printer, cTitle);
    QApplication::restoreOverrideCursor();
    nPage = keep;
    showPage();
}

// Draws pages from to to, counted from 1, on a printer or PDF. The numbers index pages directly,
// so callers must keep them within the report. Returns false when painting cannot start.
bool ZT_TTxtPreview::writeDevice(QPagedPaintDevice& device, int from, int to) {
    // Must come before the sizes are read below, because turning the page swaps its width and
    // height.
    device.setPageOrientation(lLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter p;
    if (!p.begin(&device)) return false;
    const double vres = device.height(), hres = device.width();
    // A page 3000 units high with 60 lines gives 50 for each line; landscape takes 0.7 of that.
    const int lineH = static_cast<int>(lLandscape ? vres / nFormLines * 0.7 : vres / nFormLines);
    // Characters across the page for each of the three fonts. On a width of 2400 in portrait, the
    // third font gets 2400 / 48 = 50 units a character.
    const double div[3] = {lLandscape ? 112.8 : 83.55, lLandscape ? 186.1 : 144.0, lLandscape ? 67.6 : 48.0};
    QFont fonts[3];
    for (int k = 0; k < 3; ++k) {
        fonts[k] = QFont(QStringLiteral("Liberation Mono"));
        fonts[k].setPixelSize(std::max(1, static_cast<int>(lineH * 0.8)));
        const double natural = QFontMetricsF(fonts[k], &device).horizontalAdvance(QLatin1Char('x'));
        const double want = static_cast<int>(hres / div[k]);
        // Stretches the font so that one character fills its column: a natural width of 20 and a
        // wanted 25 give 125 percent. The clamp keeps the figure within the range that QFont
        // accepts.
        if (natural > 0) fonts[k].setStretch(std::clamp(static_cast<int>(want / natural * 100), 1, 4000));
    }
    int font = 0;
    for (int n = from; n <= to; ++n) {
        // A device starts on its first page, so a new one is asked for only between pages.
        if (n > from) device.newPage();
        int row = 1;
        for (const auto& l : printLines(cp850ToUtf8(pages[static_cast<size_t>(n - 1)]), codes(), font)) {
            // drawText takes the baseline, not the top; starting at row 1 keeps the first line on
            // the page.
            p.setFont(fonts[l.font]);
            p.drawText(QPointF(0, row * lineH), qs(l.text));
            ++row;
        }
    }
    p.end();
    return true;
}

// Returns the file's name after a PDF was written. A cancelled dialog, a failed write and printing
// on paper all return an empty string, which SendMail relies on.
std::string ZT_TTxtPreview::PrintWin(bool pdf) {
    if (pages.empty()) return {};
    if (pdf) {
        std::string name = ztAskSaveFile("Arquivos Pdf |*.Pdf", "Salvar Relatório", ztProposedName(cTitle), ".Pdf");
        if (name.empty()) return {};
        velq::notifier().waitOpen("Aguarde...");
        // The PDF is made in memory first and goes to disk in a single write, once drawing has
        // succeeded.
        QBuffer bytes;
        bytes.open(QBuffer::WriteOnly);
        bool ok;
        {
            // The inner block destroys the writer before the bytes are used, so the document is
            // finished by then.
            QPdfWriter w(&bytes);
            w.setPageSize(QPageSize(QPageSize::A4));
            w.setResolution(300);
            ok = writeDevice(w, 1, pageCount());
        }
        std::string cause;
        ok = ok && velq::writeFile(name, std::string_view(bytes.data().constData(), static_cast<size_t>(bytes.data().size())),
                                   {}, &cause);
        // The wait notice is closed before a failure message is shown.
        velq::notifier().waitClose();
        if (!ok) velq::notifier().message(velq::fileFailureMessage(name, cause));
        return ok ? name : std::string();
    }
    QPrinter printer;
    printer.setFromTo(1, pageCount());
    QPrintDialog d(&printer, this);
    d.setMinMax(1, pageCount());
    if (d.exec() != QDialog::Accepted) return {};
    int from = 1, to = pageCount();
    if (printer.printRange() == QPrinter::PageRange) {
        // Keeps the chosen range inside the report: of 5 pages, 3 to 9 prints 3 to 5. The upper
        // limit starts at from, so at least one page is printed.
        from = std::clamp(printer.fromPage(), 1, pageCount());
        to = std::clamp(printer.toPage(), from, pageCount());
    }
    writeDevice(printer, from, to);
    return {};
}

// The PDF is saved under a name the user picks and then attached. Cancelling that choice also
// cancels the mail.
void ZT_TTxtPreview::SendMail() {
    std::string name = PrintWin(true);
    if (!name.empty()) ztMailFile(name, cTitle, "Arquivo Anexo " + cTitle + ".", cEmail);
}

void ZT_TTxtPreview::Copy() { oFGet->Copy(); }

void ZT_TTxtPreview::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Escape: close(); return;
    // Letter keys act with Ctrl only; without it they go on to the base class. The paging keys and
    // Esc need no modifier.
    case Qt::Key_I: if (ctrl) return SPrint(); break;
    case Qt::Key_P: if (ctrl) { PrintWin(false); return; } break;
    case Qt::Key_Z: if (ctrl) return Zoom(); break;
    case Qt::Key_Home: return TopPage();
    case Qt::Key_End: return BottomPage();
    case Qt::Key_PageUp: return PrevPage();
    case Qt::Key_PageDown: return NextPage();
    default: break;
    }
    QMainWindow::keyPressEvent(e);
}

void ZT_TTxtPreview::closeEvent(QCloseEvent* e) {
    Fechar();
    QMainWindow::closeEvent(e);
}

// Ends the preview once, whichever of closeEvent and the destructor comes first: it removes the
// spool file and stores the zoom. When loading failed it does nothing, and textPreview removes the
// file itself.
void ZT_TTxtPreview::Fechar() {
    if (closed_ || !lOK) return;
    closed_ = true;
    std::error_code ec;
    // The error code keeps a missing or locked file from throwing, which matters because the
    // destructor calls this.
    fs::remove(cTxtFile, ec);
    storeZoom(nZoom);
}

// ---- the engine's window layer ----

namespace {

class QtReportUi : public ReportUi {
public:
    // exec returns only when the dialog is finished, so the references given to it stay valid
    // throughout.
    void chooseMode(const std::string& title, int& mode, bool& askAgain) override {
        std::unique_ptr<QDialog> d(buildModeChooser(title, mode, askAgain));
        d->exec();
    }
    // Returns while the preview is still open; the window deletes itself when closed.
    void textPreview(const TextPreviewRequest& r) override {
        auto* p = new ZT_TTxtPreview(r);
        if (!p->lOK) {
            delete p;
            std::error_code ec;
            fs::remove(r.spoolFile, ec);
            return;
        }
        p->setAttribute(Qt::WA_DeleteOnClose);
        p->Activate();
    }
    void htmlReport(const HtmlReportRequest& r) override {
        // Direct printing shows no report window: a local browser loads the file, its document is
        // printed, and a wait notice stands meanwhile.
        if (r.directPrint) {
            velq::notifier().waitOpen("Aguarde, imprimindo...");
            LocalBrowser b;
            b.loadFile(r.file);
            QPrinter printer;
            printDocument(b.document(), printer);
            velq::notifier().waitClose();
            return;
        }
        // in front of the window it was called from, which waits for it (the form under it can be
        // neither saved nor closed meanwhile)
        QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
        QMainWindow* w = buildHtmlReportWindow(r, owner);
        w->setAttribute(Qt::WA_DeleteOnClose);
        // Blocks the program's other windows for as long as the report is open.
        w->setWindowModality(Qt::ApplicationModal);
        addReportWindow(w);
        QEventLoop loop;
        // Waits for destruction and not just closing, so the caller continues when the window is
        // really gone, even if its owner took it down.
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        w->showMaximized();
        w->raise();
        w->activateWindow();
        if (w->centralWidget()) w->centralWidget()->setFocus();
        loop.exec();
    }
    // Returns false on cancel and leaves separator as it was. Of a longer answer only the first
    // character counts, and an empty one becomes a semicolon.
    bool askSeparator(std::string& separator) override {
        Value v(separator.empty() ? std::string(";") : separator);
        if (!ZTMSGGET("Caracter Separador", "Informe o caracter para separar as colunas:", v, "@K!",
                      "Seleciona qual caracter para deseja utiliar para separar as colunas.", {}, {";", ",", "\"", "|"}))
            return false;
        separator = v.text().empty() ? ";" : v.text().substr(0, 1);
        return true;
    }
    void openFile(const std::string& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path))); }

    // The meter moves with every line; it is painted a few times a second and at the last line.
    void progressOpen(const std::string& text, int total) override {
        // A progress window left from an earlier run is closed before a new one takes its place.
        progressClose();
        total_ = total;
        progress_ = WPROGRESSWINDOW(text, total);
        clock_.start();
    }
    void progressStep(const std::string& text, int position) override {
        if (!progress_) return;
        // Within 40 ms of the last repaint only the meter's value changes, and the text waits.
        // Position total_ fails this test, so the final state is shown.
        if (position < total_ && clock_.elapsed() < kRepaintMs) {
            // QProgressBar ignores a value above its maximum, so the position is capped to keep
            // the bar moving to its end.
            if (progress_->meter) progress_->meter->setValue(std::min(position, progress_->meter->maximum()));
            return;
        }
        clock_.restart();
        WPROGRESSREFRESH(progress_, text, position);
    }
    void progressClose() override {
        WPROGRESSCLOSE(progress_);
        progress_.reset();
    }

private:
    static constexpr int kRepaintMs = 40;
    Progress progress_;
    int total_ = 0;
    QElapsedTimer clock_;
};

// The spool's page window: a small "Aguarde..." box with "Página :" and the page number, or a
// progress window over the spool's total of lines. Painted at most a few times a second.
class SpoolWindow {
public:
    // With a total above 0, page is a line number and the progress window is used; otherwise the
    // small box shows page as it is. Both forms are held to one repaint in 40 ms.
    void show(int page, int totalLines) {
        // True when neither window exists yet; that call skips the time limit, so the window
        // appears with its contents at once.
        const bool first = !box_ && !progress_;
        if (totalLines > 0) {
            if (!progress_) {
                progress_ = WPROGRESSWINDOW("Aguarde...", totalLines);
                clock_.start();
            }
            if (!first && clock_.elapsed() < 40) {
                if (progress_->meter) progress_->meter->setValue(std::min(page, progress_->meter->maximum()));
                return;
            }
            clock_.restart();
            WPROGRESSREFRESH(progress_, std::to_string(page * 100 / totalLines) + "%", page);
            return;
        }
        if (!box_) build();
        number_->setText(QStringLiteral("%1").arg(page, 4));
        if (!first && clock_.elapsed() < 40) return;
        clock_.restart();
        box_->repaint();
        // Lets the box appear and repaint during spooling. User input is left out, so a click
        // cannot start something else in the middle of it.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void close() {
        WPROGRESSCLOSE(progress_);
        progress_.reset();
        // The guarded pointer becomes null after the delete, which makes the next show build a
        // fresh box.
        delete box_.data();
        // Override cursors are stacked, so one is taken off only if build put one on.
        if (waitCursor_) QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
    QDialog* box() const { return box_; }

private:
    void build() {
        // The box belongs to the active window and may be destroyed along with it; box_ then turns
        // null and the next show builds it again.
        box_ = new QDialog(QApplication::activeWindow());
        setWindowFrame(box_, true, false);
        box_->setWindowTitle(QStringLiteral("Aguarde..."));
        auto* lay = new QHBoxLayout(box_);
        auto* icon = new QLabel(box_);
        icon->setPixmap(namedPixmap("printdos", {32, 32}));
        lay->addWidget(icon);
        lay->addWidget(new QLabel(QStringLiteral("Página :"), box_));
        number_ = new QLabel(box_);
        number_->setObjectName(QStringLiteral("page"));
        number_->setMinimumWidth(40);
        lay->addWidget(number_);
        box_->setFixedSize(200, 70);
        box_->show();
        // A rebuilt box finds the flag still set and adds no second cursor, since close removes
        // just one.
        if (!waitCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
        clock_.start();
    }
    QPointer<QDialog> box_;
    bool waitCursor_ = false;
    QLabel* number_ = nullptr;
    Progress progress_;
    QElapsedTimer clock_;
};

// One instance serves the whole program, created at first use, so separate page calls reach the
// same window.
SpoolWindow& spoolWindow() {
    static SpoolWindow w;
    return w;
}

}  // namespace

namespace {
// Created on first use, so it can be set or read whatever the start-up order of other static
// objects.
ReportChart& chartSlot() {
    static ReportChart c;
    return c;
}
}  // namespace

void setReportChart(ReportChart chart) { chartSlot() = std::move(chart); }
// An empty function means that no chart is available, which the windows test before offering the
// button.
const ReportChart& reportChart() { return chartSlot(); }

// Has to run before the first report, so that the engine finds its windows. It also connects grid
// printing, memo printing and the printer setup to their functions here.
void installReportWindows() {
    installReportUi(std::make_shared<QtReportUi>());
    // The spooler calls this for each update and once with closing set, which removes the window
    // and the wait cursor.
    ZT_TDosPrn::pageWindow() = [](int page, int totalLines, bool closing) {
        if (closing) spoolWindow().close();
        else spoolWindow().show(page, totalLines);
    };
    setBrowsePrinter(ztPrintGrid);
    setMultiGetPrinter(ztPrintMemo);
    setPrinterConfigWindow([] {
        // buildPrinterSetup leaves ownership to its caller; the dialog is freed here when exec
        // returns.
        std::unique_ptr<QDialog> d(buildPrinterSetup());
        d->exec();
    });
}

}  // namespace velq::ui
