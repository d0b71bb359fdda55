#pragma once
// What the invoice benchmarks share: the benchmark database with the branch, and the branch's
// registers behind a grid of 100 taxed items.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <unistd.h>

#include "app/utilities/CRIA.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/db.h"
#include "bench_db.h"

namespace velq::bench {

namespace fs = std::filesystem;

inline std::string code(int n, size_t width = 6) {
    std::string s = std::to_string(n);
    return s.size() >= width ? s : std::string(width - s.size(), '0') + s;
}

// Branch 0001 of SP with the rates of SP and RJ, as the invoices need them.
struct BenchDatabaseWithBranch : BenchDatabase {
    explicit BenchDatabaseWithBranch(const std::string& name) : BenchDatabase(name) {
        oSistema->cUf_ = "SP";
        oSistema->cSerieNF_ = "1 ";
        if (!db) return;
        ZTEXECSQL("INSERT INTO arq000 (c000codi_, c000esta_) VALUES ('0001', 'SP')");
        ZTEXECSQL("INSERT INTO arq128 (c128codi_, c128icms_, c128icmi_) VALUES ('SP', 12, 18), ('RJ', 12, 20)");
    }
};

constexpr int kGridItems = 100;

// Customer 000001 of RJ (with what an NF-e needs of it), nature 000001 (taxed, with IPI) and 100 products: every fourth with ST,
// every third with a base reduction; all of NCM class 000010.
inline void addTaxedProducts() {
    ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040nume_, c040bair_, c040cep_, "
              "c040cida_, c040esta_, c040cnpj_, c040insc_, c040obje_, c040pess_) VALUES ('0001', '000001', 'CLIENTE', "
              "'RUA A', '10', 'CENTRO', '20010000', '000001', 'RJ', '11222333000181', '123456789', 1, 1)");
    ZTEXECSQL("INSERT INTO arq071 (c071fili_, c071codi_, c071masc_, c071desc_, c071trib_, c071tipi_, c071tpco_) VALUES "
              "('0001', '000001', '6.102', 'VENDA FORA', 'S', 'S', 'S')");
    std::string values;
    for (int n = 1; n <= kGridItems; ++n) {
        if (!values.empty()) values += ", ";
        values += "('0001', '" + code(n) + "', 'PRODUTO " + std::to_string(n) + "', 'UN', 'UN', '50', '01', '01', "
                  "'000010', '0', '00', " +
                  (n % 3 == 0 ? "'S', 10, '1'" : "'N', 0, '0'") + ", " + (n % 4 == 0 ? "'S', 35" : "'N', 0") +
                  ", 5, 0.75)";
    }
    ZTEXECSQL("INSERT INTO arq036 (c036codi_, c036desc_, c036ncm_, c036cest_, c036alna_, c036ales_) VALUES ("
              "'000010', 'PAES', '19059090', '1706200', 10, 5)");
    ZTEXECSQL("INSERT INTO arq030 (c030fili_, c030codi_, c030desc_, c030unid_, c030uvend_, c030cstipi_, c030cstpis_, "
              "c030cstcof_, c030clas_, c030orig_, c030csticms_, "
              "c030ricm_, c030icms_, c030calc_, c030subs_, c030mva_, c030ipi_, c030peso_) VALUES " + values);
}

}  // namespace velq::bench
