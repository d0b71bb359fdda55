#pragma once
// The issuing companies (arq000): the register list, the company form with its folders "Cadastro"
// and "Outros Dados", the switch of the current company, and the loading of the current company
// into the settings object.
#include <functional>
#include <string>

#include "ui/window.h"

// The register; in select mode the code chosen with Selecionar, else 4 blanks.
std::string CONFIG01(bool selectMode = false);
// The company picker: a company code field's valid block (arq000, not per company), the register
// in select mode for F3 or a code not on file (PICKCODE).
std::string SELE000(const Get& field);
std::string SELE000(const std::string& code, int nKey = 13);

// The company form on a code ("0", empty or a code not on file: a new company). True when it was
// closed by a successful Gravar, or by Recuperar after a completed recovery; outCode receives the
// code the form showed when it closed, recovered whether a recovery was completed. Typed input is
// not thrown away unasked: every way out but Gravar and Recuperar asks first once something was
// changed. mayLeave, when given, is asked after that (the wizard's own question): false keeps the
// form open as it was typed.
bool CADASTROEMPRESAFORM(const std::string& code, std::string& outCode, bool& recovered,
                         std::function<bool()> mayLeave = {});
inline bool CADASTROEMPRESAFORM(const std::string& code = "0") {
    std::string out;
    bool recovered = false;
    return CADASTROEMPRESAFORM(code, out, recovered);
}

// Loads oSistema->cFilial_ into the settings members; wizardDone receives c000asco_. False when no
// company is current, and when the company or its city is not on file (after a message): the
// members are then left as they were.
bool SETDATAEMPRESA(std::string& wizardDone);
inline bool SETDATAEMPRESA() {
    std::string done;
    return SETDATAEMPRESA(done);
}

// The switch of the current company to the code: false (after its message) when the code is empty
// or 0, not on file, or cannot be loaded; the previous company then stays current.
bool SELECIONAEMITENTECODE(const std::string& code);
// The main window title after a switch.
std::string switchedWindowTitle();

// Appends {code, name, CNPJ} to the local company list (created when missing); false after a
// message when the file could not be written.
bool APPENDLOCALCOMPANY(const std::string& code, const std::string& name, const std::string& cnpj);

// The start-up hooks of the company (appHooks().runWizard, appHooks().loadCompany): a wizard that
// completes at start-up makes its company current; a company that cannot be loaded counts as none.
void installCompanyHooks();
