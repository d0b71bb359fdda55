#pragma once
// The customers register of the current company (arq040): the list with its search, the form with
// its folders "Dados Básicos", "Dados Fiscais" and "E-Mails Adicionais NFe", the collected
// validation, the extra mailboxes that receive the NF-e XML (arq269, rewritten on every save) and
// the delete refused while an invoice names the customer.
#include <string>
#include <vector>

#include "app/registers/REGISTER.h"

// The register; in select mode the code chosen with Selecionar, else 6 blanks.
std::string RECARQ03(bool selectMode = false);

// The list's query and rows (the city's name from a join, in the same query).
RegisterRefresh customerListRefresh();

// The lists of the form, as they are shown.
const std::vector<std::string>& customerPersonTypes();    // 1 "Jurídica", 2 "Física"
const std::vector<std::string>& customerPurposes();       // 1 own use, 2 resale
const std::vector<std::string>& customerIeIndicators();   // "1-...", "2-...", "9-..."

// The person-type rule: the fields a person type (1 legal, 2 natural) enables and, when the user
// changed the type, the IE indicator item it sets (1-based); on opening the form indicatorItem is
// 0 and the stored indicator is kept.
struct PersonTypeRule {
    bool cnpj = false, ie = false, cpf = false;
    int indicatorItem = 0;
};
PersonTypeRule customerPersonRule(int personType, bool userChanged);

// One row of the mailbox grid.
struct Mailbox {
    std::string item, name, email;
    bool operator==(const Mailbox&) const = default;
};
// Add: the refusal when the current row (1-based) has no address; else appends a row numbered one
// above the last row's item and gives an empty text.
std::string mailboxAdd(std::vector<Mailbox>& rows, int current);
// Remove: the refusal when the first row has no address; else empty (the question comes next).
std::string mailboxRemoveRefusal(const std::vector<Mailbox>& rows);
// Removes the current row (items keep their numbers); an emptied grid gets the row "001". The
// result is the row the cursor stays on.
int mailboxRemove(std::vector<Mailbox>& rows, int current);
// The rows a save writes: every row with an address (the name is only its label).
std::vector<Mailbox> mailboxesToStore(const std::vector<Mailbox>& rows);

// What the checks read of the form.
struct CustomerInput {
    std::string name, street, district, cep, city, state, cnpj, cpf, ie;
    int personType = 1;
    std::string indicator = "1";   // IE indicator: "1", "2" or "9"
};
// The collected checks of a customer of the current company, in the order they are shown, each
// with the column of the field it concerns.
std::vector<RegisterProblem> customerChecks(const CustomerInput& c, bool isNew);
// Their messages.
std::vector<std::string> customerProblems(const CustomerInput& c, bool isNew);
