/*
 * Pairs each register module's name with its form columns and with its list refresh, calling every
 * module's own function to get them. Both functions build a fresh vector at each call.
 */
#include "app/registers/REGISTERTABLES.h"

#include "app/registers/FISARQ06.h"
#include "app/registers/RECARQ03.h"

std::vector<std::pair<std::string, FormColumns>> REGISTERFORMTABLES() {
    return {{"ESTARQ03", productFormColumns()}, {"ESTARQ04", ncmFormColumns()},       {"FATARQ01", conditionFormColumns()},
            {"FATARQ03", carrierFormColumns()}, {"FATARQ04", natureFormColumns()},    {"FISARQ01", stateFormColumns()},
            {"FISARQ06", cityFormColumns()},    {"FISARQ07", countryFormColumns()},   {"RECARQ03", customerFormColumns()},
            {"CONFNOTA03", remarkFormColumns()}, {"CONFIG01", companyFormColumns()}};
}

// FISARQ06 stands here twice, since cityListRefresh gives a second list when passed true. The
// names are therefore not unique, and a map keyed by module would lose one.
std::vector<std::pair<std::string, RegisterRefresh>> REGISTERLISTS() {
    return {{"ESTARQ03", productListRefresh()},   {"ESTARQ04", ncmListRefresh()},
            {"FATARQ01", conditionListRefresh()}, {"FATARQ03", carrierListRefresh()},
            {"FATARQ04", natureListRefresh()},    {"FISARQ01", stateListRefresh()},
            {"FISARQ06", cityListRefresh()},      {"FISARQ06", cityListRefresh(true)},
            {"FISARQ07", countryListRefresh()},   {"RECARQ03", customerListRefresh()},
            {"CONFNOTA03", remarkListRefresh()}};
}
