/*
 * Shows a chart in its own window, with a menu bar, a button bar and an options window, and prints
 * it, saves it as a bitmap or hands it to the mail program. ZtGrafico owns the window and one
 * ZT_TGraph; nearly every command changes a field of that graph and then calls update() to
 * repaint. The display options travel between the graph, the options window and the user's row in
 * arqusr as one set of fourteen values. Series and labels are to be added before Active(), which
 * fills the pie selector from them and shows the window. ztReportChart does all of this for a
 * report's chart and also frees the object after its window closes.
 */
#include "app/reports/ZTGRAFICO.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QResizeEvent>
#include <QTimer>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <charconv>
#include <filesystem>

#include "chart/tools.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "platform/qtext.h"
#include "platform/style.h"
#include "platform/utf8.h"
#include "print/relat.h"
#include "ui/combo.h"
#include "ui/radio.h"
#include "ui/units.h"

namespace fs = std::filesystem;
namespace utf8 = velq::utf8;
using velq::notifier;

namespace {

using velq::qs;

QColor qc(long bgr) { return ztGraphColor(bgr); }

// The main window of the chart: its resize resizes the chart.
class GraficoWindow : public QMainWindow {
public:
    // Empty until the ZtGrafico constructor has finished building, so a resize that arrives
    // earlier does nothing beyond the base class.
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QMainWindow::resizeEvent(e);
        if (onResize) onResize();
    }
};

// The yes/no form of the arqusr columns: "S" or "N", read back by isYes.
std::string yesNo(bool b) { return b ? "S" : "N"; }
// Case and surrounding blanks don't matter, so " s " is true; whatever else the column holds
// counts as false.
bool isYes(const velq::Value& v) { return utf8::upper(utf8::trim(v.toString())) == "S"; }
// A number column as int, whether the SQL layer gives it as a number (3.9 becomes 3) or as text.
// Text is trimmed first because from_chars does not skip leading blanks. Empty, non-numeric or
// overflowing text gives the fallback, while digits followed by other characters give the digits:
// "12x" is 12.
int numberOf(const velq::Value& v, int fallback) {
    if (v.isNumber()) return static_cast<int>(v.number());
    std::string s = utf8::trim(v.toString());
    int n = fallback;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return r.ec == std::errc() ? n : fallback;
}

// Right-aligns by characters, not bytes, so accented text gets the right number of blanks. With
// width 15, a picture of 6 characters gets 9 blanks in front; text already 15 or longer comes back
// unchanged.
std::string padLeft(const std::string& s, size_t width) {
    size_t len = utf8::length(s);
    return len >= width ? s : std::string(width - len, ' ') + s;
}

// Each CR and each LF becomes one blank, so the length stays the same and a CR LF pair leaves two
// blanks.
std::string noLineBreaks(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// The items of the view menu: caption, member, shown when.
struct ViewItem {
    const char* caption;
    bool ZT_TGraph::*member;
};

}  // namespace

// The three dialogs as replaceable functions in one object that lives as long as the program: a
// function assigned here is used by every later call. Each returns nullopt when the user cancels,
// and the callers treat an empty function the same way, as a cancel.
ZtGraficoDialogs& ztGraficoDialogs() {
    static ZtGraficoDialogs d{
        [](const std::string& title, const std::string& folder, const std::string& name) -> std::optional<std::string> {
            QString f = QFileDialog::getSaveFileName(nullptr, qs(title), qs((fs::path(folder) / name).string()),
                                                     "Bitmap (*.bmp *.BMP)");
            if (f.isEmpty()) return std::nullopt;
            return f.toStdString();
        },
        [](const QFont& font, long colour) -> std::optional<std::pair<QFont, long>> {
            bool ok = false;
            QFont f = QFontDialog::getFont(&ok, font);
            if (!ok) return std::nullopt;
            // The font dialog chooses no colour, so the one passed in goes back unchanged; the
            // pair leaves room for a replacement that does choose one.
            return std::make_pair(f, colour);
        },
        [](long colour) -> std::optional<long> {
            QColor c = QColorDialog::getColor(qc(colour));
            // QColorDialog reports a cancel as an invalid colour.
            if (!c.isValid()) return std::nullopt;
            return velq::bgrFromRgb({c.red(), c.green(), c.blue()});
        }};
    return d;
}

// Draws the button pictures in code, so no image files are needed. An unknown name gives a fully
// transparent picture, not an error.
QPixmap ztGraficoPicture(const std::string& name, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are written on a 32 x 32 grid and scaled to the size asked for: with size
    // 64 the factor is 2, and the bar at x 5, 6 wide, covers pixels 10 to 22.
    p.scale(size / 32.0, size / 32.0);
    QPen dark(QColor(40, 60, 90), 2);
    p.setPen(dark);
    if (name == "graf" || name == "tipos") {
        p.fillRect(5, 18, 6, 10, QColor(200, 40, 40));
        p.fillRect(13, 8, 6, 20, QColor(40, 80, 200));
        p.fillRect(21, 13, 6, 15, QColor(40, 150, 60));
        p.drawLine(3, 28, 29, 28);
    } else if (name == "printwin") {
        p.setBrush(Qt::white);
        p.drawRect(9, 4, 14, 10);
        p.setBrush(QColor(150, 160, 175));
        p.drawRect(4, 13, 24, 10);
        p.setBrush(Qt::white);
        p.drawRect(9, 20, 14, 8);
    } else if (name == "email") {
        p.setBrush(QColor(250, 240, 200));
        p.drawRect(4, 8, 24, 16);
        p.drawLine(4, 8, 16, 18);
        p.drawLine(28, 8, 16, 18);
    } else if (name == "visualizar") {
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(3, 9, 26, 14));
        p.setBrush(QColor(40, 80, 200));
        p.drawEllipse(QRectF(12, 12, 8, 8));
    } else if (name == "fonts") {
        QFont f(qs(velq::fontFamilyFor("Times New Roman")));
        f.setPixelSize(26);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "A");
    } else if (name == "config_graf") {
        p.setBrush(QColor(150, 160, 175));
        // Eight teeth, 45 degrees apart, each drawn at the top of a grid centred on 16,16. save
        // and restore undo the turn, so the rotations don't add up; the circles after the loop
        // cover the inner ends of the teeth.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(16, 16);
            p.rotate(i * 45);
            p.drawRect(-2, -14, 4, 6);
            p.restore();
        }
        p.drawEllipse(QRectF(7, 7, 18, 18));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(12, 12, 8, 8));
    } else if (name == "sair") {
        p.setBrush(QColor(180, 120, 60));
        p.drawRect(6, 4, 14, 24);
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.drawLine(16, 16, 29, 16);
        p.drawLine(24, 11, 29, 16);
        p.drawLine(24, 21, 29, 16);
    } else if (name == "Point") {
        p.setBrush(QColor(40, 80, 200));
        p.drawEllipse(QRectF(10, 10, 12, 12));
    } else if (name == "Cross") {
        p.drawLine(4, 16, 28, 16);
        p.drawLine(16, 4, 16, 28);
        p.fillRect(12, 12, 9, 9, QColor(40, 80, 200));
    } else if (name == "Shape") {
        p.drawLine(6, 16, 26, 16);
        p.drawLine(16, 6, 16, 26);
        p.drawEllipse(QRectF(8, 8, 16, 16));
        p.drawEllipse(QRectF(12, 12, 8, 8));
    }
    return pm;
}

// ---- building ---------------------------------------------------------------------------------

ZtGrafico::ZtGrafico(const std::string& titulo, const std::string& assunto, const std::string& serieX,
                     const std::string& serieY)
    : cTitulo(titulo), cAssunto(assunto), cSerieX(serieX), cSerieY(serieY) {
    auto* w = new GraficoWindow;
    // Closing only hides the window, so the object and its chart stay usable until the destructor
    // deletes the window.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowTitle(qs(cTitulo));
    // as the window was laid out, but never wider or taller than a 1024 x 768 screen with its frame
    QSize size = velq::ui::units::dialogSize(0, 0, 45, 135, false).boundedTo(QSize(1006, 734));
    w->resize(size);
    oWnd = w;
    auto* central = new QWidget(w);
    central->setAutoFillBackground(true);
    QPalette pal = central->palette();
    pal.setColor(QPalette::Window, QColor(171, 171, 171));   // the application workspace
    central->setPalette(pal);
    w->setCentralWidget(central);
    // A first size that leaves room for the bars: a window of 1006 x 734 gives a chart of 986 x
    // 594. Resize() replaces it with one taken from the central widget.
    oGraph = new ZT_TGraph(5, 5, central, size.width() - 20, size.height() - 140);
    oGraph->cTitle = cTitulo;
    oGraph->cSubTit = cAssunto;
    oGraph->cTitX = cSerieX;
    oGraph->cTitY = cSerieY;
    oGraph->lPopUp = true;
    LoadUserParams();
    BuildMenu();
    BuildBtnBar();
    // Connected last, when everything Resize() uses is in place.
    w->onResize = [this] { Resize(); };
}

// Deleting the window also deletes the menus, the bar and the selector, which are its children.
// The check covers a window that is already gone.
ZtGrafico::~ZtGrafico() {
    if (oWnd) delete oWnd.data();
}

// Adds one series; the result is true in every case. On a window already shown, the pie selector
// does not list the new series until it is filled again by Active() or RefreshConfig().
bool ZtGrafico::NewSerie(const GraphValues& aDat, const std::string& cName, long nColor) {
    oGraph->AddSerie(aDat, cName, nColor);
    return true;
}

bool ZtGrafico::YVals(const std::vector<std::string>& aVals) {
    oGraph->SetYVals(aVals);
    return true;
}

// Call it after the series and labels have been added. RefreCombo is called explicitly because the
// selector reports only choices made by the user, not a setCurrentIndex from code.
void ZtGrafico::Active() {
    // the pie selector lists what the series and labels added since New give
    if (oCombo) {
        oCombo->clear();
        for (const auto& s : aGetSeries()) oCombo->addItem(qs(s));
        if (oCombo->count() > 0) oCombo->setCurrentIndex(0);
    }
    RefreCombo();
    oWnd->show();
}

// Asks the window to close, as its close button would, so an event filter on the window sees this
// close too. It does not free the object itself.
void ZtGrafico::End() {
    if (oWnd) oWnd->close();
}

// The chart follows the central widget, 10 pixels smaller each way and at least 50: a width of 600
// gives 590, a width of 40 gives 50.
void ZtGrafico::Resize() {
    if (!oWnd || !oGraph) return;
    QWidget* c = oWnd->centralWidget();
    oGraph->resize(std::max(50, c->width() - 10), std::max(50, c->height() - 10));
    oGraph->update();
}

// The permanent menu bar. The view, font and options menus come from the same builders as the
// button bar's popups, so a new entry there appears in both places.
void ZtGrafico::BuildMenu() {
    QMenuBar* bar = oWnd->menuBar();
    oMenu = bar;
    auto addMenu = [&](const char* caption, const char* status) {
        QMenu* m = bar->addMenu(qs(caption));
        m->menuAction()->setStatusTip(qs(status));
        return m;
    };
    // Adds an action that runs f. The action is also the context of the connection, so the
    // connection ends with it; f is copied into the handler because it must outlive this function.
    auto item = [](QMenu* m, const char* caption, const char* status, std::function<void()> f) {
        QAction* a = m->addAction(qs(caption));
        a->setStatusTip(qs(status));
        QObject::connect(a, &QAction::triggered, a, [f] { f(); });
        return a;
    };
    QMenu* g = addMenu("&Gráfico", "Opções do gráfico");
    item(g, "Imprimir", "Imprimir o gráfico", [this] { PrintGrap(); });
    g->addSeparator();
    item(g, "Enviar por Email", "Enviar por email", [this] { SendMail(); });

    QMenu* t = addMenu("&Tipos", "Tipos de gráfico");
    const char* types[] = {"&Barras", "&Linhas", "&Pontos", "P&izza"};
    for (int i = 0; i < 4; ++i)
        item(t, types[i], "Tipos de gráfico", [this, i] {
            // The types count from 1 in this order: i = 3, the pie, gives nType 4, the value
            // tested by ViewMenu, BuildBtnBar and RefreCombo.
            oGraph->nType = i + 1;
            oGraph->update();
        });

    QMenu* v = ViewMenu(false);
    v->setTitle("&Visualizar");
    v->menuAction()->setStatusTip("opções de visualização");
    bar->addMenu(v);
    QMenu* f = FontMenu();
    f->setTitle("&Fontes");
    f->menuAction()->setStatusTip("Alterar fontes");
    bar->addMenu(f);
    QMenu* o = OptionsMenu();
    o->setTitle("&Opções");
    o->menuAction()->setStatusTip("Mais opções do gráfico");
    bar->addMenu(o);
    QAction* close = bar->addAction("F&echar");
    close->setStatusTip("Fechar a janela");
    QObject::connect(close, &QAction::triggered, close, [this] { End(); });
}

// The popup of the button bar, built anew for each click so that the tick stands on the current
// type. The caller frees it, which popAt does.
QMenu* ZtGrafico::TipoMenu() {
    auto* m = new QMenu(oWnd);
    const char* types[] = {"&Barras", "&Linhas", "&Pontos", "P&izza"};
    for (int i = 0; i < 4; ++i) {
        QAction* a = m->addAction(qs(types[i]));
        a->setCheckable(true);
        a->setChecked(lCheckType(i + 1));
        QObject::connect(a, &QAction::triggered, a, [this, i] {
            oGraph->nType = i + 1;
            oGraph->update();
        });
    }
    return m;
}

// One entry for each display flag of the graph that fits the chart type at the time of building.
// With ticks the entries show the flags' present state, which suits a popup built for one use; the
// menu bar asks for none, since its menu stays and its ticks would have to be kept up to date.
QMenu* ZtGrafico::ViewMenu(bool ticks) {
    auto* m = new QMenu(oWnd);
    const int type = oGraph->nType;
    // A pointer to member lets one handler serve all the flags: it flips the field and repaints.
    // The handler keeps the pointer by value, so it does not depend on this function's locals.
    auto toggle = [&](const char* caption, bool ZT_TGraph::*member) {
        QAction* a = m->addAction(qs(caption));
        if (ticks) {
            a->setCheckable(true);
            a->setChecked(oGraph->*member);
        }
        QObject::connect(a, &QAction::triggered, a, [this, member] {
            oGraph->*member = !(oGraph->*member);
            oGraph->update();
        });
    };
    toggle("Exibição 3D", &ZT_TGraph::l3D);
    m->addSeparator();
    toggle("Títulos", &ZT_TGraph::lTitle);
    // A pie (type 4) has no axes, so the entries for axis values, point values and grid lines are
    // left out.
    if (type != 4) {
        toggle("Valores eixo X", &ZT_TGraph::lxVal);
        toggle("Nomes da sequencia X", &ZT_TGraph::lyVal);
    }
    toggle("Legendas", &ZT_TGraph::lLegends);
    if (type != 4) {
        toggle("Valores", &ZT_TGraph::lViewVal);
        m->addSeparator();
        toggle("Linhas de grade horizontal", &ZT_TGraph::lxGrid);
        toggle("Linhas de grade vertical", &ZT_TGraph::lyGrid);
    }
    // Borders are offered for bars alone, type 1.
    if (type == 1) toggle("Bordas", &ZT_TGraph::lBorders);
    return m;
}

namespace {
// Ties a menu entry to a font and its colour. font counts from 1 and is the entry font - 1 of the
// graph's aFont; colour is the graph's field for the same text. A new row needs both to agree.
struct FontItem {
    const char* caption;
    int font;
    long ZT_TGraph::*colour;
};
const FontItem kFontItems[] = {
    {"&Título", 1, &ZT_TGraph::nClrT},       {"Eixo &X", 2, &ZT_TGraph::nClrX},     {"Eixo &Y", 3, &ZT_TGraph::nClrY},
    {"&Legendas", 4, &ZT_TGraph::nClrL},     {"&Assunto", 5, &ZT_TGraph::nClrST},   {"Titu&lo Eixo ", 6, &ZT_TGraph::nClrXT},
    {"Título &Exito", 7, &ZT_TGraph::nClrYT}, {"&Valores", 8, &ZT_TGraph::nClrV},
};
}  // namespace

// The entries pass on the font number, not a pointer to the row, and ChangeFontOf looks the row up
// again.
QMenu* ZtGrafico::FontMenu() {
    auto* m = new QMenu(oWnd);
    for (const auto& it : kFontItems) {
        QAction* a = m->addAction(qs(it.caption));
        int n = it.font;
        QObject::connect(a, &QAction::triggered, a, [this, n] { ChangeFontOf(n); });
    }
    return m;
}

// Offers the present font and colour to the dialog and stores both answers together. A cancel
// leaves the graph untouched, and a number not in kFontItems does nothing.
void ZtGrafico::ChangeFontOf(int nFont) {
    for (const auto& it : kFontItems) {
        if (it.font != nFont) continue;
        auto chosen = ztGraficoDialogs().font ? ztGraficoDialogs().font(oGraph->aFont[nFont - 1], oGraph->*it.colour)
                                              : std::nullopt;
        if (!chosen) return;
        oGraph->aFont[nFont - 1] = chosen->first;
        oGraph->*it.colour = chosen->second;
        oGraph->update();
        return;
    }
}

// The handlers have the menu as their context, so they are disconnected when popAt frees a popup.
QMenu* ZtGrafico::OptionsMenu() {
    auto* m = new QMenu(oWnd);
    QObject::connect(m->addAction("Configurações"), &QAction::triggered, m, [this] { ChangeOptions(); });
    m->addSeparator();
    QObject::connect(m->addAction("Copiar"), &QAction::triggered, m, [this] { oGraph->Copy2ClipBoard(); });
    QObject::connect(m->addAction("Salvar"), &QAction::triggered, m, [this] { Save(); });
    return m;
}

namespace {
// Opens the menu x pixels from the window's left edge and 50 below its top, and waits until the
// user has chosen or left it. Each popup is a child of the window, so without deleteLater one more
// would pile up with every click until the window is destroyed.
void popAt(QMainWindow* w, QMenu* m, int x) {
    m->exec(w->mapToGlobal(QPoint(x, 50)));
    m->deleteLater();
}
}  // namespace

// This and the next three are the button bar's popups. The x of each is set by hand to stand near
// its button, so a change to the order or size of the buttons means changing these numbers too.
void ZtGrafico::ChangeTipo() {
    popAt(oWnd, TipoMenu(), 110);
    oGraph->update();
}
void ZtGrafico::ChangeView() {
    popAt(oWnd, ViewMenu(true), 160);
    oGraph->update();
}
void ZtGrafico::ChangeFont() {
    popAt(oWnd, FontMenu(), 215);
    oGraph->update();
}
void ZtGrafico::Options() {
    popAt(oWnd, OptionsMenu(), 270);
    oGraph->update();
}

// Builds the button bar, the pie selector at its end and the status bar text. It needs the graph's
// nType and nValues already set, for the selector's visibility and items.
void ZtGrafico::BuildBtnBar() {
    auto* bar = new QToolBar(oWnd);
    oBar = bar;
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    oWnd->addToolBar(Qt::TopToolBarArea, bar);
    auto hex = [](long bgr) { return qc(bgr).name(); };
    // The user's bar colours when oSistema exists, otherwise built-in ones. They are BGR numbers,
    // which hex turns into the #rrggbb that a style sheet wants.
    long g1 = oSistema ? oSistema->CLR_BAR_REL_GRAD1 : 14483420, g2 = oSistema ? oSistema->CLR_BAR_REL_GRAD2 : 12844995;
    long g3 = oSistema ? oSistema->CLR_BAR_REL_GRAD3 : 12844995, g4 = oSistema ? oSistema->CLR_BAR_REL_GRAD4 : 8585090;
    // Two gradients in one: the stops at 0.5 and 0.501 lie so close that the colour changes
    // sharply at half height, between the second and the third colour.
    QString grad = QString("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:0.5 %2, stop:0.501 %3, stop:1 %4)")
                       .arg(hex(g1), hex(g2), hex(g3), hex(g4));
    bar->setStyleSheet(QString("QToolBar { background: %1; border: none; spacing: 0px; }"
                               "QToolButton { background: %1; border: none; width: 50px; height: 50px; }"
                               "QToolButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                               "stop:0 #fffdde, stop:0.25 #ffe797, stop:0.251 #ffd754, stop:0.75 #ffe9a2, stop:1 #ffe9a2); }")
                           .arg(grad));
    // group puts a separator in front of the button.
    struct Btn {
        const char* bitmap;
        const char* hint;
        std::function<void()> action;
        bool group;
    };
    const Btn buttons[] = {
        {"printwin", "Imprimir em modo gráfico", [this] { PrintGrap(); }, false},
        {"email", "Enviar por e-mail", [this] { SendMail(); }, false},
        {"tipos", "Alterar o tipo de gráfico", [this] { ChangeTipo(); }, true},
        {"visualizar", "Opções de visualização", [this] { ChangeView(); }, false},
        {"fonts", "Formatar as fontes", [this] { ChangeFont(); }, false},
        {"config_graf", "Mais opções e configurações do gráfico", [this] { Options(); }, false},
        {"sair", "Fechar a janela", [this] { End(); }, true},
    };
    for (const auto& b : buttons) {
        if (b.group) bar->addSeparator();
        QAction* a = bar->addAction(QIcon(ztGraficoPicture(b.bitmap)), qs(b.hint));
        a->setObjectName(b.bitmap);
        a->setToolTip(qs(b.hint));
        a->setStatusTip(qs(b.hint));
        // A copy, because buttons is a local array that is gone when the user clicks.
        auto f = b.action;
        QObject::connect(a, &QAction::triggered, a, [f] { f(); });
        // The tool button is made by the bar, so its size can be set only after addAction.
        if (auto* tb = qobject_cast<QToolButton*>(bar->widgetForAction(a))) tb->setFixedSize(50, 50);
    }
    // the pie selector
    auto* combo = new QComboBox(bar);
    combo->setObjectName("pieSelector");
    QFont cf(qs(velq::fontFamilyFor("Courier New")));
    cf.setPixelSize(12);
    combo->setFont(cf);
    oCombo = combo;
    // A widget inside a tool bar is shown and hidden through its action, not through the widget
    // itself, so the action is kept for RefreCombo.
    comboAction_ = bar->addWidget(combo);
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [this](int) { RefreCombo(); });
    std::vector<std::string> items = aGetSeries();
    for (const auto& s : items) combo->addItem(qs(s));
    if (!items.empty()) combo->setCurrentIndex(0);
    comboAction_->setVisible(oGraph->nType == 4);
    oWnd->statusBar()->showMessage("Gráfico dos dados");
}

bool ZtGrafico::lCheckType(int nType) const { return oGraph->nType == nType; }

// What the pie selector lists. With nValues 1 a pie stands for one series, so the items are the
// series names; otherwise it stands for one period and they are the labels given to YVals.
std::vector<std::string> ZtGrafico::aGetSeries() const {
    std::vector<std::string> out;
    if (oGraph->nValues == 1) {
        for (const auto& s : oGraph->aSeries) out.push_back(s.cName);
    } else {
        out = oGraph->aYVals;
    }
    return out;
}

// Brings the pie selector and the graph into line. Call it after a change of nType or of the
// selector's items; for other types than the pie it hides the selector and leaves nPieX as it was.
void ZtGrafico::RefreCombo() {
    if (!oCombo || !comboAction_) return;
    if (oGraph->nType == 4) {
        comboAction_->setVisible(false);
        // nPieX counts from 1. An empty selector has index -1, which would give 0, so the lower
        // limit makes it 1.
        oGraph->nPieX = std::max(1, oCombo->currentIndex() + 1);
        std::string first = oCombo->count() > 0 ? oCombo->itemText(0).toStdString() : std::string();
        // The width follows the first item alone, at 8 pixels a character plus 15: a first item of
        // 7 characters gives 71 pixels.
        oCombo->setFixedWidth(static_cast<int>(utf8::length(first)) * 8 + 15);
        oCombo->setMaxVisibleItems(std::max(1, oCombo->count()));
        comboAction_->setVisible(true);
    } else {
        comboAction_->setVisible(false);
    }
    oGraph->update();
}

// nSerie counts from 1; a number outside the series, such as 0 when nothing is selected, is
// ignored, and a cancelled dialog changes nothing.
void ZtGrafico::SelColor(int nSerie) {
    if (nSerie < 1 || nSerie > static_cast<int>(oGraph->aSeries.size())) return;
    long current = oGraph->aSeries[nSerie - 1].nColor;
    auto chosen = ztGraficoDialogs().colour ? ztGraficoDialogs().colour(current) : std::nullopt;
    if (!chosen) return;
    oGraph->aSeries[nSerie - 1].nColor = *chosen;
    // aSTemp keeps colours of its own and may hold fewer entries than aSeries, so it has its own
    // limit and is changed along with the series.
    if (nSerie <= static_cast<int>(oGraph->aSTemp.size())) oGraph->aSTemp[nSerie - 1].nColor = *chosen;
    oGraph->update();
}

// ---- options ----------------------------------------------------------------------------------

ZtGraficoOptions ZtGrafico::currentOptions() const {
    const ZT_TGraph& g = *oGraph;
    return {g.l3D,     g.lTitle,  g.lxVal,   g.lyVal,    g.lLegends,  g.lxGrid, g.lyGrid,
            g.nXRanges, g.nBarD,  g.nValues, g.lViewVal, g.cPicture, g.nType,  g.nPoint};
}

// Copies all the options into the graph. The picture is trimmed because it may carry the blanks
// that padLeft puts in front for its entry field.
void ZtGrafico::RefreshConfig(const ZtGraficoOptions& o) {
    ZT_TGraph& g = *oGraph;
    g.l3D = o.l3D;
    g.lTitle = o.lTitle;
    g.lxVal = o.lxVal;
    g.lyVal = o.lyVal;
    g.lLegends = o.lLegends;
    g.lxGrid = o.lxGrid;
    g.lyGrid = o.lyGrid;
    g.nXRanges = o.nXRanges;
    g.nBarD = o.nBarD;
    g.nValues = o.nValues;
    g.lViewVal = o.lViewVal;
    g.cPicture = utf8::trim(o.cPicture);
    g.nType = o.nType;
    g.nPoint = o.nPoint;
    // A change of nValues swaps the selector's items between series and periods, so they are
    // listed again and the first is chosen before RefreCombo reads the index.
    if (oCombo) {
        oCombo->clear();
        for (const auto& s : aGetSeries()) oCombo->addItem(qs(s));
        if (oCombo->count() > 0) oCombo->setCurrentIndex(0);
    }
    RefreCombo();
}

// Overwrites the graph's options with the user's saved ones. With no connection or no row for the
// user, the graph keeps what it had. A number column that can't be read keeps its present value,
// but a yes/no column without an "S" turns its option off.
void ZtGrafico::LoadUserParams() {
    if (!oSistema || !oSistema->hConnect) return;
    ZtSqlData q("SELECT g1, g2, g3, g4, g5, g6, g7, g8, g9, g10, g11, g12, g13, g14 FROM arqusr WHERE fuser = '" +
                ZTSTRTOSQL(oSistema->CUSUARIO_) + "'");
    if (q.nRecords == 0) return;
    ZT_TGraph& g = *oGraph;
    g.l3D = isYes(q.Fld("g1"));
    g.lTitle = isYes(q.Fld("g2"));
    g.lxVal = isYes(q.Fld("g3"));
    g.lyVal = isYes(q.Fld("g4"));
    g.lLegends = isYes(q.Fld("g5"));
    g.lxGrid = isYes(q.Fld("g6"));
    g.lyGrid = isYes(q.Fld("g7"));
    g.nXRanges = numberOf(q.Fld("g8"), g.nXRanges);
    g.nBarD = numberOf(q.Fld("g9"), g.nBarD);
    g.nValues = numberOf(q.Fld("g10"), g.nValues);
    g.lViewVal = isYes(q.Fld("g11"));
    g.cPicture = padLeft(utf8::trim(q.Fld("g12").toString()), 15);
    g.nType = numberOf(q.Fld("g13"), g.nType);
    g.nPoint = numberOf(q.Fld("g14"), g.nPoint);
}

// Saves the options as the user's row, inserting or updating in one statement. False without
// oSistema or when a statement fails; the confirmation appears only on success and only if
// lMessage asks for it.
bool ZtGrafico::SaveParams(const ZtGraficoOptions& o, bool lMessage) {
    if (!oSistema) return false;
    auto t = [](const std::string& s) { return "'" + ZTSTRTOSQL(s) + "'"; };
    // The position decides the column: the first value goes to g1, the fourteenth to g14.
    // LoadUserParams reads by those names, so the two must change together.
    const std::vector<std::string> values = {
        yesNo(o.l3D),     yesNo(o.lTitle), yesNo(o.lxVal), yesNo(o.lyVal), yesNo(o.lLegends),
        yesNo(o.lxGrid),  yesNo(o.lyGrid), velq::STR(o.nXRanges, 2), velq::STR(o.nBarD, 2), velq::STR(o.nValues, 1),
        yesNo(o.lViewVal), utf8::trim(o.cPicture), velq::STR(o.nType, 1), velq::STR(o.nPoint, 1)};
    std::string columns = "fuser", list = t(oSistema->CUSUARIO_), update;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string c = "g" + std::to_string(i + 1);
        columns += ", " + c;
        list += ", " + t(values[i]);
        // VALUES(g1) is the value that the INSERT offered for g1, so each value is written once in
        // the statement. The update part takes effect when the row clashes with a unique key.
        update += (i ? ", " : "") + c + " = VALUES(" + c + ")";
    }
    // The COMMIT is sent only if the INSERT succeeded.
    bool ok = ZTEXECSQL("INSERT INTO arqusr (" + columns + ") VALUES (" + list + ") ON DUPLICATE KEY UPDATE " + update) &&
              ZTEXECSQL("COMMIT");
    if (ok && lMessage) notifier().message("Parâmetros gravados ! ");
    return ok;
}

// The options window. "Aplicar" saves and changes the chart, "Gravar" only saves. The handlers of
// the buttons and combos refer to this function's locals, so they must not run after it returns.
void ZtGrafico::ChangeOptions() {
    ZT_TGraph& g = *oGraph;
    Window w = WINDOWNEW(10, 12, 22.5, 72, "Configurações do gráfico");
    ZTEVENTS(w);
    auto check = [&](double row, double col, const char* caption, const char* message, bool value) {
        Check c = CHECKNEW(w);
        WADDCHECK(c, row, col, caption, message);
        CHECKSET(c, value);
        return c;
    };
    WBOXWINDOW(w, 1.15, 1, 6.5, 31, std::string("Opções de visualização"));
    Check c3d = check(2, 3, "Exibir em 3D", "Se marcado sempre exibe o gráfico em 3D", g.l3D);
    Check cTitle = check(3, 3, "Exibir título", "Se marcado sempre exibe o título do gráfico", g.lTitle);
    Check cxVal = check(4, 3, "Exibir valores eixo X", "Se marcado sempre exibe os valores do eixo X", g.lxVal);
    Check cyVal = check(5, 3, "Exibir nomes sequencia X", "Se marcado sempre exibe os nomes da sequencia X", g.lyVal);
    Check cLeg = check(2, 20, "Exibir legendas", "Se marcado sempre exibe sempre a legenda do gráfico", g.lLegends);
    Check cVal = check(3, 20, "Exibir Valores", "Se marcado sempre exibe sempre os valores do gráfico", g.lViewVal);
    WBOXWINDOW(w, 1.15, 33, 6.5, 63, std::string("Opções de grades"));
    Check cxGrid = check(2, 35, "Exibir grade horizontal ", "Se marcado sempre exibe sempre grades do eixo X", g.lxGrid);
    Check cyGrid = check(3, 35, "Exibir grade vertical", "Se marcado sempre exibe sempre grades do eixo Y", g.lyGrid);
    WTEXTWINDOW(w, 4, 36, Value("Quant. Intervalos Valores X:"));
    Get ranges = WGETWINDOW(w, 4, 76.5, 2, "99", "Quantidade de intervalos de valores do eixo X.");
    GETTEXT(ranges, Value(static_cast<double>(g.nXRanges)));
    ZTSPINNERGET(ranges, 2, 20, 1);
    WBOXWINDOW(w, 7, 1, 11.3, 63, std::string("Opções diversas"));
    WTEXTWINDOW(w, 8, 2, Value("Tipo de gráfico:"));
    // "Misto", type 5, can be chosen here but not in the type menus, which offer the first four.
    Combo type = WCOMBOWINDOW(w, 7, 18.5, {"Barras", "Linhas", "Pontos", "Pizza", "Misto"}, "Tipo do gráfico");
    WTEXTWINDOW(w, 8, 38, Value("Tipo de ponto:"));
    Combo point = WCOMBOWINDOW(w, 7, 66, {"Pontos", "Cruz", "Figura"}, "Formato dos Pontos");
    WTEXTWINDOW(w, 9, 2, Value("Profundidade 3D:"));
    Get depth = WGETWINDOW(w, 9, 18.5, 2, "99", "Profundidade 3D.");
    GETTEXT(depth, Value(static_cast<double>(g.nBarD)));
    ZTSPINNERGET(depth, 10, 90, 1);
    WTEXTWINDOW(w, 9, 31.1, Value("Máscara e precisão dos valores:"));
    Get picture = WGETWINDOW(w, 9, 66, 15, "@X", "Formato de precisão dos valores");
    GETTEXT(picture, Value(padLeft(utf8::trim(g.cPicture), 15)));
    WBOXWINDOW(w, 11.5, 1, 14.3, 31, std::string("Gráfico de Pizza"));
    Radio pie = GRUPONEW(w);
    // the radio layer counts rows in cells of its own: row 20.5 stands inside the box of row 11.5
    ADDCHECK(pie, 20.5, 5, "Por Série", "Exibe por série");
    ADDCHECK(pie, 20.5, 28, "Por Período", "Exibe por período");
    // A value other than 2 shows as 1, "Por Série", the same rule that read uses on the way back.
    pie->selected = g.nValues == 2 ? 2 : 1;
    WBOXWINDOW(w, 11.5, 33, 14.3, 63, std::string("Customizar Cores"));
    WTEXTWINDOW(w, 12.6, 34, Value("Selecione a Série:"));
    std::vector<std::string> names;
    for (const auto& s : g.aSeries) names.push_back(s.cName);
    Combo colours = WCOMBOWINDOW(w, 11, 64.5, names, "Cores da série", 0, 14);

    // Collects the options from the controls, not from the graph, so it can be called again after
    // the graph has changed. It copies the control handles.
    auto read = [=]() {
        ZtGraficoOptions o;
        o.l3D = LCHECKGET(c3d);
        o.lTitle = LCHECKGET(cTitle);
        o.lxVal = LCHECKGET(cxVal);
        o.lyVal = LCHECKGET(cyVal);
        o.lLegends = LCHECKGET(cLeg);
        o.lViewVal = LCHECKGET(cVal);
        o.lxGrid = LCHECKGET(cxGrid);
        o.lyGrid = LCHECKGET(cyGrid);
        // The spinner's limits are applied again to what was typed: 45 intervals become 20, and a
        // depth of 5 becomes 10. The results also fit the two characters that SaveParams gives
        // them.
        o.nXRanges = std::clamp(static_cast<int>(GETTEXT(ranges).number()), 2, 20);
        o.nBarD = std::clamp(static_cast<int>(GETTEXT(depth).number()), 10, 90);
        o.nValues = GRPGET(pie) == 2 ? 2 : 1;
        o.cPicture = utf8::trim(GETTEXT(picture).toString());
        o.nType = std::clamp(GETINDEXCOMBO(type), 1, 5);
        o.nPoint = std::clamp(GETINDEXCOMBO(point), 1, 3);
        return o;
    };
    // Declared before they are created because each button's handler disables the button itself.
    Button apply, save;
    apply = WBUTTONWINDOW(w, 15, 31, "Aplicar", [&] {
        // the options become the user's defaults, then the chart takes them
        SaveParams(read(), false);
        LoadUserParams();
        // Read again from the controls, so the chart takes what the window shows even if the save
        // failed and LoadUserParams brought back older values.
        RefreshConfig(read());
        ZTWINDOWSAVED(w);
        DISABLEBUTTON(apply);
    }, "Aplicar as configurações ao gráfico atual.");
    save = WBUTTONWINDOW(w, 15, 41, "Gravar", [&] {
        SaveParams(read(), true);
        ZTWINDOWSAVED(w);
        DISABLEBUTTON(save);
    }, "Gravar as configurações.");
    WBUTTONWINDOW(w, 15, 51, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Fechar a janela.");
    // The point shape changes on the chart at once, without "Aplicar"; it is stored for the user
    // only by one of the two saving buttons.
    COMBOACTION(point, [&] {
        oGraph->nPoint = std::clamp(GETINDEXCOMBO(point), 1, 3);
        oGraph->update();
        return true;
    });
    // Picking a series opens the colour dialog straight away. Colours are not among the saved
    // options, so they last as long as this chart.
    COMBOACTION(colours, [&] {
        SelColor(GETINDEXCOMBO(colours));
        return true;
    });
    ZTWINDOWSTART(w, [&] {
        COMBOSET(type, std::clamp(g.nType, 1, 5));
        COMBOSET(point, std::clamp(g.nPoint, 1, 3));
    });
    SHOW(w);
    ACTIVE(w);
}

// ---- printing, saving, mailing ----------------------------------------------------------------

std::optional<ZtGraficoCoords> ZtGrafico::GetCoords() {
    ZtGraficoCoords c;
    bool ok = false;
    Window w = WINDOWNEW(10, 20, 12, 60, "Dimensões do gráfico");
    WTEXTWINDOW(w, 2, 2, Value("Margem Superior:             Margem Esquerda:"));
    WTEXTWINDOW(w, 3, 2, Value("        Largura:                      Altura:"));
    Get top = WGETWINDOW(w, 2, 18, 4, "@E 99.9", "Margem superior em centímetros.");
    GETTEXT(top, Value(c.nTop));
    Get left = WGETWINDOW(w, 2, 46, 4, "@E 99.9", "Margem esquerda em centímetros.");
    GETTEXT(left, Value(c.nLeft));
    Get width = WGETWINDOW(w, 3, 18, 4, "@E 99.9", "Largura em centímetros.");
    GETTEXT(width, Value(c.nWidth));
    Get height = WGETWINDOW(w, 3, 46, 4, "@E 99.9", "Altura em centímetros.");
    GETTEXT(height, Value(c.nHeight));
    WBUTTONWINDOW(w, 6.5, 28, "Ok", [&] {
        ok = true;
        ZTCLOSEWINDOW(w, true);
    }, "Inicia a impressão.");
    WBUTTONWINDOW(w, 6.5, 38, "Fechar", [&] { ZTCLOSEWINDOW(w); }, "Fecha a janela.");
    SHOW(w);
    ACTIVE(w);
    if (!ok) return std::nullopt;
    c.nTop = GETTEXT(top).number();
    c.nLeft = GETTEXT(left).number();
    c.nWidth = GETTEXT(width).number();
    c.nHeight = GETTEXT(height).number();
    return c;
}

// Prints on a printer that the caller has set up. False when the width or height is not positive,
// or when painting can't begin or end properly.
bool ZtGrafico::PrintOn(QPrinter& printer, const ZtGraficoCoords& c) {
    if (c.nWidth <= 0 || c.nHeight <= 0) return false;
    printer.setDocName(qs((oSistema ? oSistema->EXENAME : std::string("Velquin")) + " - Grafico "));
    // Puts the origin at the corner of the paper instead of the printable area, so the margins
    // asked for are measured from the paper's edge.
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer)) return false;
    // centimetres to printer pixels, from the page's corner
    auto px = [&](double cm, int dpi) { return cm / 2.54 * dpi; };
    oGraph->Print(printer, p, px(c.nTop, printer.logicalDpiY()), px(c.nLeft, printer.logicalDpiX()),
                  px(c.nWidth, printer.logicalDpiX()), px(c.nHeight, printer.logicalDpiY()));
    return p.end();
}

// False as well when the user leaves the dimensions window without "Ok".
bool ZtGrafico::PrintGrap() {
    auto c = GetCoords();
    if (!c) return false;
    QPrinter printer(QPrinter::HighResolution);
    return PrintOn(printer, *c);
}

// Returns the name of the file written, or an empty string when the user cancels or the writing
// fails; SendMail relies on that.
std::string ZtGrafico::Save() {
    std::string folder = oSistema ? oSistema->FOLDERDOC_ : std::string();
    std::string name;
    while (true) {
        auto chosen = ztGraficoDialogs().saveFile ? ztGraficoDialogs().saveFile("Salvar Gráfico", folder, cTitulo + ".BMP")
                                                  : std::nullopt;
        if (!chosen || chosen->empty()) return {};
        name = *chosen;
        std::string ext = fs::path(name).extension().string();
        // Added before the check for an existing file, so the question is about the final name.
        // "vendas" becomes "vendas.BMP" and "vendas.bm" becomes "vendas.bm.BMP", while
        // "vendas.bmp" stays.
        if (utf8::length(ext) < 4) name += ".BMP";   // the extension with its point: shorter than 3 letters
        std::error_code ec;
        if (!fs::exists(name, ec)) break;
        // Answer 1 is "Sim"; any other goes round the loop and asks for a name again.
        if (notifier().ask("Arquivo " + name + " já existe! Sobregravar? ", {"Sim", "Não"}) == 1) break;
    }
    if (!oGraph->Save2Bmp(name)) {
        notifier().message("Não foi possível gravar o arquivo " + name);
        return {};
    }
    notifier().message("Arquivo " + name + " gravado com sucesso! ");
    return name;
}

// The chart must be a file before it can be attached, so this saves it first, and a cancelled save
// ends the mailing. True means that the mail program was started, not that a message was sent.
bool ZtGrafico::SendMail() {
    std::string file = Save();
    if (file.empty()) return false;
    // A title may have several lines, but a subject must stay on one.
    std::string subject = noLineBreaks(cTitulo);
    bool started = velq::chart::startTool("tools/xdg_email", "/usr/bin/xdg-email",
                                          {"--subject", subject, "--body", "Gráfico Anexo " + subject + ".", "--attach", file});
    if (!started) notifier().message("Não foi possível abrir o programa de e-mail.");
    return started;
}

// Opens a report's chart and returns at once. The returned object frees itself after the user
// closes the window, so a caller must not keep the pointer beyond that, nor count on deleting it
// later.
ZtGrafico* ztReportChart(const velq::report::Chart& chart) {
    auto* g = new ZtGrafico(chart.title, chart.subtitle, chart.xCaption, chart.yCaption);
    if (chart.series.isArray()) {
        // Each series is a list of values, name and colour. A value that is not a number becomes
        // an empty entry instead of being dropped, so the later values keep their places; a
        // missing name becomes empty text and a missing colour 0.
        for (const velq::Value& s : chart.series.arr()) {
            GraphValues values;
            if (s[0].isArray())
                for (const velq::Value& v : s[0].arr())
                    values.push_back(v.isNumber() ? std::optional<double>(v.number()) : std::nullopt);
            g->NewSerie(values, s[1].isText() ? s[1].text() : std::string(),
                        s[2].isNumber() ? static_cast<long>(s[2].number()) : 0L);
        }
    }
    if (!chart.yLabels.empty()) g->YVals(chart.yLabels);
    // Closed by the user: freed once the close has run its course (a refused close keeps it).
    class Closing : public QObject {
    public:
        // A child of the window, so it goes when the window is deleted.
        explicit Closing(ZtGrafico* chart) : QObject(chart->oWnd), chart_(chart) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Close) {
                ZtGrafico* c = chart_;
                // Deleting here would destroy the window in the middle of its own close event, so
                // the deletion waits for the next turn of the event loop. The QPointer turns null
                // if the chart was deleted in the meantime, and then c is not touched.
                QTimer::singleShot(0, [c, w = QPointer<QMainWindow>(c->oWnd)] {
                    if (w && !w->isVisible()) delete c;   // no window: freed already
                });
            }
            // The event goes on to the window, which still decides whether to close.
            return QObject::eventFilter(o, e);
        }

    private:
        ZtGrafico* chart_;
    };
    g->oWnd->installEventFilter(new Closing(g));
    // Comes after the series and labels, which fill the pie selector, and after the filter, so
    // that even an immediate close is seen.
    g->Active();
    return g;
}
