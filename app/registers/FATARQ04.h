#pragma once
// The operation natures of the current company (arq071): each names a kind of invoice operation by
// its CFOP and carries the tax switches the invoice computation reads. The list filters by
// operation (exits, entries) and destination (same state, another state, abroad, all) and sorts
// by CFOP or description, either way.
#include <string>

// The register; nDestino 1 "Dentro Estado", 2 "Fora Estado", 3 "Exterior", 4 "Todos"; nOperacao
// 1 "Saidas", 2 "Entradas". In select mode the nature chosen with Selecionar, else 6 blanks.
std::string FATARQ04(bool selectMode = false, int nDestino = 4, int nOperacao = 1);

// The condition on the CFOP's first digit for an operation and a destination (out-of-range values
// count as exits and all destinations).
std::string natureFilter(int nOperacao, int nDestino);
// The ORDER BY of the list: by 1 CFOP or 2 description, 1 ascending or 2 descending.
std::string natureOrder(int by, int direction);
// A memo as stored: each line break becomes a blank (so words never merge), then the accents go.
std::string natureMemoText(const std::string& text);
