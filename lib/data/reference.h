#pragma once
// The shared reference rows a new database needs before its first company can be registered: the
// 27 states (arq128) with their IBGE codes and the rates of a new state, the country BRASIL
// (arq151) and the IBGE municipalities (arq150), from the data files built into the program
// (data/estados.tsv, data/municipios.tsv). A table that already has rows is left alone.
#include <string>
#include <vector>

struct ReferenceCity {
    std::string ibge, name, state;
};
struct ReferenceState {
    std::string code, name, ibge;
};

// The rows of the data files (comment lines left out).
const std::vector<ReferenceState>& referenceStates();
const std::vector<ReferenceCity>& referenceCities();

// Fills the empty tables in one transaction, the counters of arq150 and arq151 following the codes
// given; false when the transaction failed (nothing is then written).
bool ZTLOADREFERENCEROWS();
