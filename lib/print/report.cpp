/*
 * Lays out a fixed-pitch report on a printer object and shows it in a preview. The constructor
 * opens the job and measures the page, heading lines are registered next, and PrintLine then fills
 * rows, drawing the heading on a fresh page and turning the page at the line limit. EndReport adds
 * the last foot and runs the preview.
 */
#include "print/report.h"

#include "data/sistema.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cmath>

namespace {

// Characters, not bytes.
int length(const std::string& s) {
    // Skips UTF-8 continuation bytes (binary 10xxxxxx), so "ção" counts 3 although it has 5 bytes.
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

ZTReportPrn::ZTReportPrn(const std::string& title, bool largeFont) {
    oPrn = ZT_PRINTBEGIN(title, false, true, {}, false, true);
    nLineTotal = largeFont ? 65 : 78;
    oFontN = PrintFont{"Courier New", largeFont ? 12.0 : 10.0};
    oFontC = PrintFont{"Courier New", 7.0};
    if (oSistema) {
        cRodape = oSistema->ZTFOOTER;
        cNomeEmpresa = velq::utf8::trim(oSistema->cEmpresa_);
    }
    if (!oPrn) return;
    // the lines start at the printable area's corner, so the first column is never cut off
    oPrn->SetPrintableOrigin();
    oPrn->SetPage(9);
    // the font's own height (its size on the device): 65 or 78 lines and the foot fit the page
    nHigLine = std::max(1, static_cast<int>(std::lround(oFontN.points * oPrn->nLogPixelY() / 72.0)));
    oPen = PrintPen{std::max(1, nHigLine / 10)};
    nPixelX = oPrn->nHorzRes() / 85.0;
    // Also a horizontal step, despite the name: a width of 8500 dots gives nPixelX 100 and nPixelY
    // 97.6. PrintCabe places its columns with it.
    nPixelY = (oPrn->nHorzRes() - 2 * nPixelX) / 85.0;
    nLineAtual = nTopLine;
    nPageAtual = 1;
    oPrn->StartPage();
}

void ZTReportPrn::Cabecalho(const std::string& text, bool condensed, int align) {
    aCabecalho.push_back({text, condensed, align});
}

void ZTReportPrn::Cabecalho(const std::function<std::string()>& text, bool condensed, int align) {
    if (text) Cabecalho(text(), condensed, align);
}

// Without text it only makes sure that a fresh page has its heading.
void ZTReportPrn::PrintLine(const std::optional<std::string>& text, bool condensed) {
    if (!ok()) return;
    // a rule may have stepped onto the limit: the page ends before the line, never under the foot
    if (text && nLineAtual >= nLineTotal) newPage();
    if (nLineAtual == nTopLine) PrintCabe();
    if (!text) return;
    oPrn->Say(rowOf(nLineAtual), 0, *text, condensed ? oFontC : oFontN);
    ++nLineAtual;
    if (nLineAtual >= nLineTotal) newPage();
}

void ZTReportPrn::newPage() {
    ++nPageAtual;
    PrintFoot();
    oPrn->EndPage();
    // Must follow PrintFoot, whose rule advances the line counter too. The heading waits for the
    // next PrintLine.
    nLineAtual = nTopLine;
    oPrn->StartPage();
}

// A positive argument picks the row, otherwise the current one is used; the counter advances in
// both cases.
void ZTReportPrn::Line(int line) {
    if (!ok()) return;
    oPrn->Say(rowOf(line > 0 ? line : nLineAtual), 0, std::string(130, '-'), oFontC);
    ++nLineAtual;
}

void ZTReportPrn::PrintFoot() {
    if (!ok() || !lRodape) return;
    // With a limit of 78 the rule lands on row 78 and the text on row 79, just below the body.
    Line(nLineTotal);
    oPrn->Say(rowOf(nLineTotal + 1), 0, cRodape, oFontC);
}

void ZTReportPrn::PrintCabe() {
    if (!ok()) return;
    oPrn->Say(rowOf(nLineAtual), 0, cNomeEmpresa, oFontN);
    const std::string page = "Pag." + std::to_string(nPageAtual);
    oPrn->Say(rowOf(nLineAtual), static_cast<int>(nPixelY * (84 - length(page))), page, oFontN);
    ++nLineAtual;
    Line();
    for (const Header& h : aCabecalho) {
        const int len = length(h.text);
        int col = 0;
        // On a grid of about 85 columns, a 20-character heading starts at column 33 when centred
        // and 67 when right-aligned. Longer ones that would start left of the page are held at 0
        // below.
        if (h.align == 1) col = static_cast<int>(nPixelY * (43 - len / 2.0));
        if (h.align == 2) col = static_cast<int>(nPixelY * (87 - len));
        oPrn->Say(rowOf(nLineAtual), std::max(0, col), h.text, h.condensed ? oFontC : oFontN);
        ++nLineAtual;
    }
    Line();
}

bool ZTReportPrn::EndReport() {
    if (!oPrn) return true;
    PrintFoot();
    oPrn->lPrvModal = true;
    oPrn->EndPage();
    // The local reference keeps the printer object alive through Preview and End, even if the
    // member is released meanwhile.
    std::shared_ptr<ZT_TPrinter> d = oPrn;
    d->Preview();
    d->End();
    return true;
}

void ZTPRINTMEMOLINES(const std::string& title, const std::vector<std::string>& lines, bool largeFont) {
    ZTReportPrn r(title, largeFont);
    // Registered before the first PrintLine, because that call draws the heading.
    r.Cabecalho(title);
    for (const auto& l : lines) r.PrintLine(l);
    r.EndReport();
}
