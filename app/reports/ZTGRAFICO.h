#pragma once
// The chart window: a report's figures as a chart the user switches between bars, lines, points
// and pie, 2D and 3D, prints into a box of a page, saves as BMP, sends by mail, and whose options
// each user keeps (columns g1..g14 of arqusr).
//
//   ZtGrafico g("Vendas", "2026", "Valores", "Meses");
//   g.NewSerie({100, 200}, "Loja", 255);
//   g.YVals({"Jan", "Fev"});
//   g.Active();
#include <QFont>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/ZT_TGraph.h"
#include "ui/window.h"

class QMainWindow;
class QComboBox;
class QMenu;
class QMenuBar;
class QAction;
class QToolBar;

// The file, font and colour dialogs of the chart window; tests replace them.
struct ZtGraficoDialogs {
    // A file to save: title, starting folder, suggested name; none when cancelled.
    std::function<std::optional<std::string>(const std::string& title, const std::string& folder,
                                             const std::string& name)> saveFile;
    // A font and its colour; none when cancelled.
    std::function<std::optional<std::pair<QFont, long>>(const QFont& font, long colour)> font;
    // A colour; none when cancelled.
    std::function<std::optional<long>(long colour)> colour;
};
ZtGraficoDialogs& ztGraficoDialogs();

// The chart options as the options window holds them (g1..g14).
struct ZtGraficoOptions {
    bool l3D = false, lTitle = true, lxVal = true, lyVal = true, lLegends = true, lxGrid = true, lyGrid = true;
    int nXRanges = 4;       // 2..20
    int nBarD = 15;         // 10..90
    int nValues = 1;        // 1 pie by series, 2 by period
    bool lViewVal = false;
    std::string cPicture = "999,999.99";
    int nType = 1;          // 1 Barras, 2 Linhas, 3 Pontos, 4 Pizza, 5 Misto
    int nPoint = 1;         // 1 Pontos, 2 Cruz, 3 Figura
};

// A print box in centimetres.
struct ZtGraficoCoords {
    double nTop = 2.5, nLeft = 2.5, nWidth = 8.0, nHeight = 9.5;
};

class ZtGrafico {
public:
    explicit ZtGrafico(const std::string& cTitulo = "Grafico", const std::string& cAssunto = "SubTitulo",
                       const std::string& cSerieX = "Serie X", const std::string& cSerieY = "Serie Y");
    ~ZtGrafico();
    ZtGrafico(const ZtGrafico&) = delete;
    ZtGrafico& operator=(const ZtGrafico&) = delete;

    QPointer<QMainWindow> oWnd;
    std::string cTitulo, cAssunto, cSerieX, cSerieY;
    QPointer<ZT_TGraph> oGraph;
    QPointer<QComboBox> oCombo;
    QPointer<QMenuBar> oMenu;
    QPointer<QToolBar> oBar;

    bool NewSerie(const GraphValues& aDat, const std::string& cName, long nColor);
    bool YVals(const std::vector<std::string>& aVals);
    // Shows the window (not modal; the caller's event loop runs it).
    void Active();
    void End();
    void Resize();

    void BuildMenu();
    void BuildBtnBar();
    // The pop-up menus of the buttons (the caller owns them).
    QMenu* TipoMenu();
    QMenu* ViewMenu(bool ticks);
    QMenu* FontMenu();
    QMenu* OptionsMenu();
    void ChangeTipo();
    void ChangeView();
    void ChangeFont();
    void Options();
    void ChangeFontOf(int nFont);
    void SelColor(int nSerie);

    bool lCheckType(int nType) const;
    std::vector<std::string> aGetSeries() const;
    void RefreCombo();

    // The options window "Configurações do gráfico".
    void ChangeOptions();
    // The options of the chart as it is now.
    ZtGraficoOptions currentOptions() const;
    void RefreshConfig(const ZtGraficoOptions& o);
    // Reads the user's options into the chart; a user without a row keeps the defaults.
    void LoadUserParams();
    // Writes the options to the user's row (inserted when missing) and commits; the message only
    // after both succeeded. False after an SQL failure (already shown).
    bool SaveParams(const ZtGraficoOptions& o, bool lMessage);

    // The print-box window "Dimensões do gráfico"; none on "Fechar".
    std::optional<ZtGraficoCoords> GetCoords();
    // Prints on the default printer into the box asked for; false when nothing was printed.
    bool PrintGrap();
    // Prints into the box (centimetres) on that printer.
    bool PrintOn(class QPrinter& printer, const ZtGraficoCoords& c);
    // Saves the chart as a BMP file chosen by the user; the name, empty when nothing was saved.
    std::string Save();
    // Saves, then hands the file to the mail client; false when nothing was sent.
    bool SendMail();

private:
    QAction* comboAction_ = nullptr;
};

namespace velq::report {
struct Chart;
}
// The chart of a report's figures (the report windows' "graf" button): the window with the report's
// title, subtitle, captions, series and Y labels, shown; it frees itself when it is closed.
ZtGrafico* ztReportChart(const velq::report::Chart& chart);

// The chart window's pictures ("graf", "printwin", "email", "tipos", "visualizar", "fonts",
// "config_graf", "sair", "Point", "Cross", "Shape"), drawn for this program.
QPixmap ztGraficoPicture(const std::string& name, int size = 32);
