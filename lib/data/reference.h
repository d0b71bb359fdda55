#pragma once
// The shared reference rows a new database needs before its first company can be registered: the
// 27 states (arq128) with their IBGE codes and the rates of a new state, the country BRASIL
// (arq151), the IBGE municipalities (arq150) and the default operation natures a new company is
// given (arq071p), from the data files built into the program (data/estados.tsv,
// data/municipios.tsv, data/naturezas.tsv). A table that already has rows is left alone.
#include <string>
#include <vector>

struct ReferenceCity {
    std::string ibge, name, state;
};
struct ReferenceState {
    std::string code, name, ibge;
};
// An operation nature: its CFOP as stored ("5.102"), description, the ICMS, IPI and PIS/COFINS
// switches ("S"/"N") and the CSOSN.
struct ReferenceNature {
    std::string cfop, description, icms, ipi, pisCofins, csosn;
};

// The rows of the data files (comment lines left out).
const std::vector<ReferenceState>& referenceStates();
const std::vector<ReferenceCity>& referenceCities();
const std::vector<ReferenceNature>& referenceNatures();

// Fills the empty tables in one transaction, the counters of arq150 and arq151 following the codes
// given (the natures are numbered 000001 on in the file's order); false when the transaction failed
// or a table could not be read (nothing is then written).
bool ZTLOADREFERENCEROWS();
// The reference tables without a row, or that could not be read: a database lacking any of them is
// not whole.
std::vector<std::string> referenceGaps();
