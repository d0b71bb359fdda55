#pragma once
// The register forms' field tables and the register lists, each with its module, as the check of
// the columns they name against the schema reads them (lib/data/tables.cpp holds the schema).
#include <string>
#include <utility>
#include <vector>

#include "app/registers/REGISTERFORM.h"

// A form's field table: its table and the column of each field, in the table's order.
struct FormColumns {
    std::string table;
    std::vector<std::string> columns;
};
template <class Form>
FormColumns formColumns(const FormFields<Form>& t) {
    FormColumns c{t.table, {}};
    for (const FormField<Form>& f : t.fields) c.columns.push_back(f.column);
    return c;
}

// Every register form's field table and the company form's, each with its module.
std::vector<std::pair<std::string, FormColumns>> REGISTERFORMTABLES();
// Every register list's refresh (its query and its columns), each with its module.
std::vector<std::pair<std::string, RegisterRefresh>> REGISTERLISTS();

// Each module's table and list, made beside its form and list.
FormColumns productFormColumns();     // ESTARQ03
FormColumns ncmFormColumns();         // ESTARQ04
FormColumns conditionFormColumns();   // FATARQ01
FormColumns carrierFormColumns();     // FATARQ03
FormColumns natureFormColumns();      // FATARQ04
FormColumns stateFormColumns();       // FISARQ01
FormColumns cityFormColumns();        // FISARQ06
FormColumns countryFormColumns();     // FISARQ07
FormColumns customerFormColumns();    // RECARQ03
FormColumns remarkFormColumns();      // CONFNOTA03
FormColumns companyFormColumns();     // CONFIG01 (app/start)
RegisterRefresh productListRefresh();     // ESTARQ03
RegisterRefresh ncmListRefresh();         // ESTARQ04
RegisterRefresh conditionListRefresh();   // FATARQ01
RegisterRefresh carrierListRefresh();     // FATARQ03
RegisterRefresh natureListRefresh();      // FATARQ04
RegisterRefresh stateListRefresh();       // FISARQ01
RegisterRefresh countryListRefresh();     // FISARQ07
RegisterRefresh remarkListRefresh();      // CONFNOTA03
