#pragma once
// The countries register (arq151, shared): code from the global counter, name, IBGE code (4
// characters) and BACEN code. Countries are never deleted.
#include <string>

// In select mode the country code chosen with Selecionar, else 6 blanks.
std::string FISARQ07(bool selectMode = false);
