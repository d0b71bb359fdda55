// The registers an invoice test types against: the branch 0001 in SP, its series 1 at its first
// number, three products of one NCM class, one customer, the nature 5.102, the state's ICMS rates
// and the payment term 30/60. The session's date is 10/05/2024.
#pragma once

#include <functional>
#include <string>

#include "app/utilities/CRIA.h"
#include "data/sistema.h"
#include "platform/date.h"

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

}  // namespace velq::test
