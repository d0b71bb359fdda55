#pragma once
// The products register of the current company (arq030): the list with its search, the form with
// its folders "Geral" and "Dados Fiscais", the collected validation, the delete refused while an
// invoice item uses the product, and the clone.
#include <string>
#include <vector>

// The register; in select mode the code chosen with Selecionar, else 6 blanks.
std::string ESTARQ03(bool selectMode = false);

// The four mutually exclusive ICMS modes of the form (fixed rate, reduction, variable reduction,
// tax substitution) with the fields that belong to them. Each action runs after its box changed
// and acts on the box's new state.
struct IcmsModes {
    struct Box {
        bool on = false;
        bool enabled = true;
    };
    Box substitution, reduction, variable, fixed;
    bool reductionPctEnabled = true, reductionBaseEnabled = true;
    bool mvaEnabled = true, modalityEnabled = true;
    bool fixedRateEnabled = true;
    double reductionPct = 0, mva = 0, fixedRate = 0;

    void onSubstitution();
    void onReduction();
    void onVariable();
    void onFixed();
    // What the form runs once it has loaded a product.
    void onOpen();
};

// The item lists of the form, as they are shown.
const std::vector<std::string>& productOrigins();
const std::vector<std::string>& productIcmsCsts();
const std::vector<std::string>& productReductionBases();
const std::vector<std::string>& productStModalities();
const std::vector<std::string>& productIpiCsts();
const std::vector<std::string>& productPisCofinsCsts();
// The 1-based item whose first n characters equal the code (trimmed); fallback when none does.
int productListItem(const std::vector<std::string>& items, const std::string& code, size_t n, int fallback = 1);
