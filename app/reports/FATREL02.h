#pragma once
// The report of the branch's issued invoices ("Relatório de Notas Emitidas") over an emission
// period: filter window, the report's lines (built apart from the window, so tests read them), and
// the printing on the line report with its preview.
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"

// What the filter window collects. A code of zeros (or blanks) means "all".
struct Fatrel02Filter {
    velq::Date dInicial, dFinal;
    std::string cCliente = "000000";
    std::string cCfop = "000000";
    std::string cProduto = "000000";   // only while the items are shown
    bool lItens = false;               // "Mostrar Itens da NFe"
    int nSituacao = 5;                 // 1 "Não Enviadas" ... 4 "Canceladas", 5 "Todas"
    int nOrdem = 1;                    // 1 emission date, 2 number, 3 customer name, 4 CFOP, 5 status
    bool lFaturas = false;             // "Mostrar Faturas"
};

// The filter window's default period: the whole month before the working date's.
Fatrel02Filter fatrel02DefaultFilter(const velq::Date& workingDate);

struct Fatrel02Line {
    std::string text;
    bool condensed = false;
};

struct Fatrel02Report {
    std::vector<std::string> header;   // the page-top lines: period, criteria, column titles
    std::vector<Fatrel02Line> lines;   // the body, the grand total last
    double total = 0;                  // the grand total
};

// The report's lines for the filter, read from the current branch; nullopt after the message
// that says why ("Os campos de data ..." for a bad period, "Não há dados ..." for no invoice).
std::optional<Fatrel02Report> fatrel02Build(const Fatrel02Filter& filter);
// Prints the lines on the line report and opens its preview. True.
bool fatrel02Print(const Fatrel02Report& report);

// The filter window: "Ok" builds and previews the report, "Fechar" closes.
void FATREL02();
