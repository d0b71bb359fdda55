#pragma once
// The carriers register of the current company (arq072): the list joined with the cities, the
// form with the postal-code and registry lookups, the collected validation (exactly one of CNPJ
// or CPF, each unique among the company's carriers) and the delete refused while an invoice names
// the carrier.
#include <string>
#include <vector>

#include "app/registers/REGISTER.h"

// The register; in select mode the code chosen with Selecionar, else 6 blanks.
std::string FATARQ03(bool selectMode = false);

// What the checks read of the form.
struct CarrierInput {
    std::string name, street, district, city, phone, state, cnpj, cpf;
};
// The collected checks of a carrier of the current company, in the order they are shown, each
// with the column of the field it concerns.
std::vector<RegisterProblem> carrierChecks(const CarrierInput& c, bool isNew);
// Their messages.
std::vector<std::string> carrierProblems(const CarrierInput& c, bool isNew);
