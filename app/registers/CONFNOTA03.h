#pragma once
// The standard remarks of the current company (arq244): ready-made texts the invoice form copies
// into its observation fields. A remark is a template, so deleting or changing one never touches
// an invoice.
#include <string>

// The register; in select mode the text of the remark chosen with Selecionar (40 blanks for the
// blank row of an empty search), else 6 blanks.
std::string CONFNOTA03(bool selectMode = false);
