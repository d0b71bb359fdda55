#include "ui/reportwin.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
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
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "data/sistema.h"
#include "platform/dbf.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "print/rpthtml.h"
#include "print/tdosprn.h"
#include "ui/browse.h"
#include "ui/fget.h"
#include "ui/htmlview.h"
#include "ui/multiget.h"
#include "ui/style.h"
#include "ui/window.h"

namespace fs = std::filesystem;
using namespace velq::report;
using namespace velq::preview;

namespace velq::ui {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QIcon barIcon(const std::string& name) {
    if (hasNamedPicture(name)) return namedIcon(name);
    static const std::map<std::string, const char*> theme = {
        {"printwin", "document-print"}, {"config", "document-page-setup"}, {"email", "mail-send"},
        {"pdf", "application-pdf"},     {"html", "text-html"},            {"excel", "x-office-spreadsheet"},
        {"savetxt", "document-save"},   {"top", "go-first"},              {"bot", "go-last"},
        {"prev", "go-previous"},        {"next", "go-next"},              {"zoom", "zoom-in"},
        {"printdos", "printer"},        {"graf", "office-chart-line"}};
    auto it = theme.find(name);
    return it == theme.end() ? QIcon() : QIcon::fromTheme(QLatin1String(it->second));
}

QColor bgr(long c) { return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)); }

}  // namespace

bool CloseSignal::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Close && onClose_) onClose_();
    return QObject::eventFilter(o, e);
}

QToolBar* reportBar(QMainWindow* w) {
    auto* bar = new QToolBar(w);
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (oSistema) {
        // The settings' bar colours: two halves, each a gradient.
        const TSistema& s = *oSistema;
        QLinearGradient g(0, 0, 0, 60);
        g.setColorAt(0, bgr(s.CLR_BAR_REL_GRAD1));
        g.setColorAt(0.49, bgr(s.CLR_BAR_REL_GRAD2));
        g.setColorAt(0.51, bgr(s.CLR_BAR_REL_GRAD3));
        g.setColorAt(1, bgr(s.CLR_BAR_REL_GRAD4));
        QPalette pal = bar->palette();
        pal.setBrush(QPalette::Window, QBrush(g));
        pal.setBrush(QPalette::Button, QBrush(g));
        pal.setColor(QPalette::ButtonText, Qt::black);
        pal.setColor(QPalette::WindowText, Qt::black);
        bar->setPalette(pal);
        bar->setAutoFillBackground(true);
    }
    w->addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

QAction* reportButton(QToolBar* bar, const std::string& icon, const std::string& message, const std::string& tip,
                      std::function<void()> action) {
    QString caption = qs(tip);
    if (caption.size() > 12) caption = caption.section(QLatin1Char(' '), 0, 0);
    QAction* a = bar->addAction(barIcon(icon), caption);
    a->setToolTip(qs(tip));
    a->setStatusTip(qs(message));
    a->setObjectName(qs(icon));
    QObject::connect(a, &QAction::triggered, bar, [action] {
        if (action) action();
    });
    return a;
}

QDialog* buildModeChooser(const std::string& title, int& mode, bool& askAgain) {
    auto* d = new QDialog;
    d->setWindowTitle(qs(title));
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
        mode = graphic->isChecked() ? 2 : 1;
        askAgain = tick->isChecked();
        d->accept();
    });
    return d;
}

QMainWindow* buildHtmlReportWindow(const HtmlReportRequest& r) {
    auto* w = new QMainWindow;
    w->setWindowTitle(qs(r.data.title));
    w->resize(960, 640);
    auto* b = new LocalBrowser(w);
    b->loadFile(r.file);
    w->setCentralWidget(b);
    auto data = std::make_shared<ReportData>(r.data);
    const std::string file = r.file;
    const bool direct = r.directPrintMode;
    auto print = [w, b, direct] {
        QPrinter printer;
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
    auto text = [data] { ZTEXPORTTEXT(*data); };
    auto excel = [data] { ZTEXPORTXLSX(*data); };
    auto pdf = [data, file] { ZTEXPORTPDF(file, data->title, data->landscape); };
    auto mail = [data, file] {
        std::string name = ZTEXPORTPDF(file, data->title, data->landscape);
        if (!name.empty()) ztMailFile(name, data->title, "Arquivo Anexo " + data->title + ".", data->email);
    };
    auto* bar = reportBar(w);
    if (r.printButtons) {
        reportButton(bar, "printwin", "Imprimir ", "Imprimir", print);
        reportButton(bar, "config", "Configurar página", "Configurar página", setup);
        bar->addSeparator();
        reportButton(bar, "savetxt", "Gravar em arquivo texto", "Gravar em arquivo texto", text);
        reportButton(bar, "email", "Enviar por e-mail", "Enviar por e-mail", mail);
        reportButton(bar, "excel", "Gerar planilha de Excel", "Gerar planilha de Excel", excel);
        reportButton(bar, "pdf", "Gerar arquivo Pdf", "Gerar arquivo formato Pdf", pdf);
    }
    bar->addSeparator();
    reportButton(bar, "sair", "Fechar a janela", "Fechar a janela", [w] { w->close(); });
    QMenu* m = w->menuBar()->addMenu(QStringLiteral("Arquivo"));
    auto item = [m](const char* text, const char* tip, const char* icon, std::function<void()> f) {
        QAction* a = m->addAction(barIcon(icon), QString::fromUtf8(text));
        a->setStatusTip(QString::fromUtf8(tip));
        QObject::connect(a, &QAction::triggered, m, [f] { f(); });
    };
    item("Imprimir", "Imprimir o relatório", "printwin", print);
    m->addSeparator();
    item("Configurar Impressão", "Configurações de impressão", "config", setup);
    m->addSeparator();
    item("Exportar para formato texto", "Gravar o relatório em arquivo texto", "savetxt", text);
    item("Enviar por email", "Enviar o relatório por email", "email", mail);
    item("Exportar para Excel", "Exportar para o Microsoft Excel", "excel", excel);
    item("Exportar para formato Pdf", "Exportar para formato Pdf", "pdf", pdf);
    m->addSeparator();
    item("Fechar", "Fechar a janela de visualização", "sair", [w] { w->close(); });
    w->statusBar()->showMessage(QStringLiteral("Visualização do Relatório"));
    return w;
}

QDialog* buildPrinterSetup() {
    auto* d = new QDialog;
    d->setWindowTitle(QStringLiteral("Configuração da impressão matricial"));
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
        if (!list) return;
        QDialog pick(d);
        pick.setWindowTitle(QStringLiteral("Selecione a impressora"));
        auto* pl = new QVBoxLayout(&pick);
        pl->addWidget(new QLabel(QStringLiteral("Selecione:"), &pick));
        auto* combo = new QComboBox(&pick);
        combo->setToolTip(QStringLiteral("Selecione a Impressora"));
        for (const auto& [no, nm] : *list) combo->addItem(qs(nm), qs(no));
        pl->addWidget(combo);
        auto* bb = new QDialogButtonBox(&pick);
        bb->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole)->setToolTip(QStringLiteral("Seleciona a impressora."));
        bb->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)->setToolTip(QStringLiteral("Fecha a janela."));
        QObject::connect(bb, &QDialogButtonBox::accepted, &pick, &QDialog::accept);
        QObject::connect(bb, &QDialogButtonBox::rejected, &pick, &QDialog::reject);
        pl->addWidget(bb);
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
    const std::vector<std::pair<const char*, const char*>> options = {
        {"Todas", "Imprime todas as páginas"},          {"Página atual", "Imprime a página atual"},
        {"Páginas pares", "Imprime as páginas pares"},  {"Páginas impares", "Imprime as páginas ímpares."},
        {"Páginas de número:", "Seleciona as páginas."}, {"Páginas:", "Seleciona um intervalo de páginas."}};
    auto* first = new QSpinBox(d);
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
    auto enable = [=](int id) {
        first->setEnabled(id == 4);
        last->setEnabled(id == 4);
        list->setEnabled(id == 5);
        if (id == 4) first->setFocus();
        if (id == 5) list->setFocus();
    };
    enable(0);
    QObject::connect(group, &QButtonGroup::idClicked, d, enable);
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

ZT_TTxtPreview::ZT_TTxtPreview(const TextPreviewRequest& r, QWidget* parent) : QMainWindow(parent) {
    data = r.data;
    cTitle = r.data.title.empty() ? "Visualizar impressão" : r.data.title;
    cTxtFile = r.spoolFile;
    cEmail = r.data.email.empty() ? " " : r.data.email;
    nFormLines = r.linesPerPage > 0 ? r.linesPerPage : 60;
    lLandscape = r.data.landscape;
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
    lastAction_ = add(p, "Última página", "Vai para última página", "bot", [this] { BottomPage(); });
    p->addSeparator();
    add(p, "Zoom", "Controle de zoom", "zoom", [this] { Zoom(); });
    statusBar()->showMessage(QStringLiteral("Visualização do Relatório"));

    area_ = new QScrollArea(this);
    area_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    area_->setBackgroundRole(QPalette::Dark);
    oFGet = new ZT_TFGet;
    oFGet->onDoubleClick = [this] { Zoom(); };
    oFGet->setContextMenuPolicy(Qt::CustomContextMenu);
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
    oFGet->setFixedSize(lLandscape ? 1220 : 720, (nFormLines + 3) * 15 * (nZoom == 3 ? 2 : 1));
    area_->setWidget(oFGet);
    setCentralWidget(area_);
    showPage();
    addReportWindow(this);
}

ZT_TTxtPreview::~ZT_TTxtPreview() { Fechar(); }

Codes ZT_TTxtPreview::codes() const {
    if (!oSistema) return {};
    return {oSistema->CNORMAL_, oSistema->CCOMPRIME_, oSistema->CESPANDE_};
}

void ZT_TTxtPreview::showPage() {
    if (pages.empty()) {
        oFGet->SetTextFormat(TXTTOGTF(""));
    } else {
        std::string g = PrnToGTF(cp850ToUtf8(pages[static_cast<size_t>(nPage - 1)]), codes(),
                                 oFGet->palette().color(QPalette::Text).rgb() & 0xFFFFFF);
        oFGet->SetTextFormat(zoomRuns(g, 1, nZoom));
    }
    const int h = static_cast<int>(oFGet->document()->size().height()) + 20;
    const int w = static_cast<int>(oFGet->document()->idealWidth()) + 40;
    oFGet->setFixedSize(std::max(lLandscape ? 1220 : 720, w), std::max((nFormLines + 3) * 15, h));
    pageLabel_->setText(QStringLiteral("Página : %1 de %2").arg(nPage).arg(pageCount()));
    if (lastAction_) lastAction_->setEnabled(pageCount() > 1 && nPage < pageCount());
    oFGet->setFocus();
}

void ZT_TTxtPreview::Activate() {
    showMaximized();
    raise();
    activateWindow();
}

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

void ZT_TTxtPreview::Zoom(bool set) {
    if (!set) nZoom = nextZoom(nZoom);
    showPage();
}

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
    std::ifstream in(cTxtFile, std::ios::binary);
    std::string spool((std::istreambuf_iterator<char>(in)), {});
    printRaw(job, pages, spool, printer, cTitle);
    QApplication::restoreOverrideCursor();
    nPage = keep;
    showPage();
}

bool ZT_TTxtPreview::writeDevice(QPagedPaintDevice& device, int from, int to) {
    device.setPageOrientation(lLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter p;
    if (!p.begin(&device)) return false;
    const double vres = device.height(), hres = device.width();
    const int lineH = static_cast<int>(lLandscape ? vres / nFormLines * 0.7 : vres / nFormLines);
    const double div[3] = {lLandscape ? 112.8 : 83.55, lLandscape ? 186.1 : 144.0, lLandscape ? 67.6 : 48.0};
    QFont fonts[3];
    for (int k = 0; k < 3; ++k) {
        fonts[k] = QFont(QStringLiteral("Liberation Mono"));
        fonts[k].setPixelSize(std::max(1, static_cast<int>(lineH * 0.8)));
        const double natural = QFontMetricsF(fonts[k], &device).horizontalAdvance(QLatin1Char('x'));
        const double want = static_cast<int>(hres / div[k]);
        if (natural > 0) fonts[k].setStretch(std::clamp(static_cast<int>(want / natural * 100), 1, 4000));
    }
    int font = 0;
    for (int n = from; n <= to; ++n) {
        if (n > from) device.newPage();
        int row = 1;
        for (const auto& l : printLines(cp850ToUtf8(pages[static_cast<size_t>(n - 1)]), codes(), font)) {
            p.setFont(fonts[l.font]);
            p.drawText(QPointF(0, row * lineH), qs(l.text));
            ++row;
        }
    }
    p.end();
    return true;
}

std::string ZT_TTxtPreview::PrintWin(bool pdf) {
    if (pages.empty()) return {};
    if (pdf) {
        std::string name = ztAskSaveFile("Arquivos Pdf |*.Pdf", "Salvar Relatório", ztProposedName(cTitle), ".Pdf");
        if (name.empty()) return {};
        velq::notifier().waitOpen("Aguarde...");
        QPdfWriter w(qs(name));
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setResolution(300);
        bool ok = writeDevice(w, 1, pageCount());
        velq::notifier().waitClose();
        if (!ok) velq::notifier().message("Não foi possível gravar o arquivo " + name + ".");
        return ok ? name : std::string();
    }
    QPrinter printer;
    printer.setFromTo(1, pageCount());
    QPrintDialog d(&printer, this);
    d.setMinMax(1, pageCount());
    if (d.exec() != QDialog::Accepted) return {};
    int from = 1, to = pageCount();
    if (printer.printRange() == QPrinter::PageRange) {
        from = std::clamp(printer.fromPage(), 1, pageCount());
        to = std::clamp(printer.toPage(), from, pageCount());
    }
    writeDevice(printer, from, to);
    return {};
}

void ZT_TTxtPreview::SendMail() {
    std::string name = PrintWin(true);
    if (!name.empty()) ztMailFile(name, cTitle, "Arquivo Anexo " + cTitle + ".", cEmail);
}

void ZT_TTxtPreview::Copy() { oFGet->Copy(); }

void ZT_TTxtPreview::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Escape: close(); return;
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

void ZT_TTxtPreview::Fechar() {
    if (closed_ || !lOK) return;
    closed_ = true;
    std::error_code ec;
    fs::remove(cTxtFile, ec);
    storeZoom(nZoom);
}

// ---- the engine's window layer ----

namespace {

class QtReportUi : public ReportUi {
public:
    void chooseMode(const std::string& title, int& mode, bool& askAgain) override {
        std::unique_ptr<QDialog> d(buildModeChooser(title, mode, askAgain));
        d->exec();
    }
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
        if (r.directPrint) {
            velq::notifier().waitOpen("Aguarde, imprimindo...");
            LocalBrowser b;
            b.loadFile(r.file);
            QPrinter printer;
            printDocument(b.document(), printer);
            velq::notifier().waitClose();
            return;
        }
        QMainWindow* w = buildHtmlReportWindow(r);
        w->setAttribute(Qt::WA_DeleteOnClose);
        addReportWindow(w);
        QEventLoop loop;
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        w->showMaximized();
        loop.exec();
    }
    bool askSeparator(std::string& separator) override {
        Value v(separator.empty() ? std::string(";") : separator);
        if (!ZTMSGGET("Caracter Separador", "Informe o caracter para separar as colunas:", v, "@K!",
                      "Seleciona qual caracter para deseja utiliar para separar as colunas.", {}, {";", ",", "\"", "|"}))
            return false;
        separator = v.text().empty() ? ";" : v.text().substr(0, 1);
        return true;
    }
    void openFile(const std::string& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path))); }
};

}  // namespace

void installReportWindows() {
    installReportUi(std::make_shared<QtReportUi>());
    setBrowsePrinter(ztPrintGrid);
    setMultiGetPrinter(ztPrintMemo);
    setPrinterConfigWindow([] {
        std::unique_ptr<QDialog> d(buildPrinterSetup());
        d->exec();
    });
}

}  // namespace velq::ui
