#pragma once
// The cities register (arq150, shared): code from the global counter, name, state, IBGE code,
// country. The NFS-e list mode shows only the cities that issue NFS-e (c150nfse_ "S", which no
// screen edits), with Fechar alone.
#include <string>

#include "app/registers/REGISTER.h"

// In select mode the city code chosen with Selecionar, else an empty text.
std::string FISARQ06(bool selectMode = false, bool nfseList = false);
// The list's query and rows (the NFS-e list: only the cities that issue NFS-e).
RegisterRefresh cityListRefresh(bool nfseList = false);
