#pragma once
// The simple line report: plain text lines on A4 in a fixed-pitch font, with a page top (company
// name, page number, header lines between rules) and a page foot (a rule and the settings' footer
// text), ended by a modal preview from which the user prints, writes a PDF or mails it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "print/printer.h"

class ZTReportPrn {
public:
    // The default printer, recording for the preview; without a device every later call does nothing.
    explicit ZTReportPrn(const std::string& title = {}, bool largeFont = false);
    ZTReportPrn(const ZTReportPrn&) = delete;
    ZTReportPrn& operator=(const ZTReportPrn&) = delete;

    struct Header {
        std::string text;
        bool condensed = false;
        int align = 0;   // 0 left, 1 centred, 2 right
    };

    std::shared_ptr<ZT_TPrinter> oPrn;
    int nTopLine = 1;
    int nLineAtual = 1;
    int nLineTotal = 78;
    int nPageAtual = 1;
    std::vector<Header> aCabecalho;
    bool lRodape = true;
    int nHigLine = 0;
    PrintFont oFontN, oFontC;
    PrintPen oPen;
    double nPixelX = 0, nPixelY = 0;
    std::string cRodape, cNomeEmpresa;

    void Cabecalho(const std::string& text, bool condensed = false, int align = 0);
    void Cabecalho(const std::function<std::string()>& text, bool condensed = false, int align = 0);
    // A text line (none: only the page top may be printed); ends the page once the line reaches
    // the limit.
    void PrintLine(const std::optional<std::string>& text, bool condensed = false);
    // A rule of 130 "-" in the condensed font at that line (0: the current one); the line advances.
    void Line(int line = 0);
    void PrintFoot();
    void PrintCabe();
    // Foot, modal preview, end of the device. True.
    bool EndReport();

private:
    bool ok() const { return oPrn && oPrn->hDC != 0; }
    void newPage();
    int rowOf(int line) const { return line * nHigLine; }
};

// The memo viewer's "&Imprimir": the lines on a line report headed by the title.
void ZTPRINTMEMOLINES(const std::string& title, const std::vector<std::string>& lines, bool largeFont);
