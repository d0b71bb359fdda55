// The registers an invoice test types against, and what the form holds once it was typed: the branch 0001 in SP, its series 1 at its first
// number, three products of one NCM class, one customer, the nature 5.102, the state's ICMS rates
// and the payment term 30/60. The session's date is 10/05/2024.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/utilities/CRIA.h"
#include "data/sistema.h"
#include "platform/date.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "ui/browse_control.h"
#include "ui/uitest.h"

namespace velq::test {

inline void seedInvoiceRegisters(const std::function<void(const std::string&)>& exec) {
    oSistema->cFilial_ = "0001";
    oSistema->cUf_ = "SP";
    oSistema->cSerieNF_ = "1 ";
    oSistema->dDataSys_ = velq::Date(2024, 5, 10);
    CRIABANCONOVO();
    exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1', '000000000')");
    exec("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
    exec("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_, c036alna_, c036ales_) VALUES "
         "('000001', 'Paes', '19059090', '1706200', 10, 5)");
    exec("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
         "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_, c030ipi_, c030peso_) VALUES "
         "('0001', '000001', 'PAO D''OURO', 'UN', 'UN', '000001', '0', '00', '50', '01', '01', 10, 0.5), "
         "('0001', '000002', 'BOLO', 'UN', 'UN', '000001', '0', '00', '99', '01', '01', 0, 1), "
         "('0001', '000003', 'BROA', 'UN', 'UN', '000001', '0', '00', '99', '01', '01', 0, 1)");
    exec("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
         "c040cida_, c040esta_, c040cnpj_, c040insc_, c040pess_) VALUES "
         "('0001', '000001', 'PADARIA D''OESTE', 'RUA A', '10', 'CENTRO', '01001000', '000001', 'SP', "
         "'11222333000181', '123456789', 1)");
    exec("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
         "('0001', '000001', '5.102', 'VENDA', 'S', 'S', 'N')");
    exec("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 18, 18)");
    exec("INSERT INTO arq046 (c046fili_, c046codi_, c046desc_, c046nger_) VALUES ('0001', '000001', '30/60', 'N')");
    exec("INSERT INTO arq046b (c046fili_, c046codi_, c046parc_, c046dias_, c046perc_) VALUES "
         "('0001', '000001', '001', 30, 50), ('0001', '000001', '002', 60, 50)");
}

// Products "PRODUTO n" of the same NCM class, codes first to last.
inline void seedMoreProducts(const std::function<void(const std::string&)>& exec, int first, int last) {
    for (int p = first; p <= last; ++p) {
        char code[8];
        std::snprintf(code, sizeof code, "%06d", p);
        exec(std::string("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030clas_, c030orig_, "
                         "c030csticms_, c030cstipi_, c030cstpis_, c030cstcof_) VALUES ('0001', '") + code +
             "', 'PRODUTO " + std::to_string(p) + "', 'UN', 'UN', '000001', '0', '00', '99', '01', '01')");
    }
}

// The first columns of the form's grid, each as "column N = [cell][cell]...".
inline void gridColumnsOf(QWidget* form, int columns, std::vector<std::string>& out) {
    ZT_TWBrowse* g = velq::test::gridIn(form);
    if (!g) return;
    for (int c = 0; c < columns; ++c) {
        std::string cells;
        for (const auto& v : velq::test::gridColumn(g, c)) cells += "[" + v + "]";
        out.push_back("column " + std::to_string(c + 1) + " = " + cells);
    }
}

// What the form holds: the header's fields and lists, the rows of the grid cell by cell.
inline std::vector<std::string> typedInvoiceState(QWidget* form) {
    std::vector<std::string> out;
    for (const char* f : {"Código do cliente. F3=Procurar", "Código da natureza de operação (CFOP). F3=Procurar",
                          "Data de emissão da nota.", "Data de saída da mercadoria.", "Hora de saída da mercadoria.",
                          "Código da condição de pagamento. F3=Procurar"})
        out.push_back(std::string(f) + " = " + velq::test::textOfField(form, f));
    for (auto* c : form->findChildren<QComboBox*>())
        if (c->findText("0-Pagamento a Vista") >= 0 || c->findText("01-Dinheiro") >= 0)
            out.push_back("list = " + c->currentText().toStdString());
    gridColumnsOf(form, 6, out);
    return out;
}

// The same form after the test invoice was typed: customer 000001, CFOP 000001, 10/05/2024 10:30:00,
// term 000001 with PIX, and the three items 4 x 25,00, 2 x 7,10 and 1 x 5,00.
inline const std::vector<std::string> kTypedInvoice = {
    "Código do cliente. F3=Procurar = 000001",
    "Código da natureza de operação (CFOP). F3=Procurar = 000001",
    "Data de emissão da nota. = 10/05/2024",
    "Data de saída da mercadoria. = 10/05/2024",
    "Hora de saída da mercadoria. = 10:30:00",
    "Código da condição de pagamento. F3=Procurar = 000001",
    "list = 1-Pagamento a Prazo",
    "list = 17-Pagamento Instantâneo (PIX)",
    "column 1 = [000001][000002][000003]",
    "column 2 = [PAO D'OURO - UN][BOLO - UN][BROA - UN]",
    "column 3 = [4,000][2,000][1,000]",
    "column 4 = [25,0000][7,1000][5,0000]",
    "column 5 = [100,00][14,20][5,00]",
    "column 6 = [001][002][003]",
};

}  // namespace velq::test
