#pragma once
// The states register (arq128, shared by every company): abbreviation (the typed key), name, the
// ICMS rates inside and between states, the FCP rate, the IBGE code and the country. States are
// never deleted.
#include <string>

// In select mode the abbreviation chosen with Selecionar, else an empty text.
std::string FISARQ01(bool selectMode = false);
