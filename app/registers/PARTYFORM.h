// What the forms of a party with an address and a CNPJ (the company, a customer, a carrier) wire
// the same way. A form gives fields of these names: cep, street, district, state, number,
// complement, phone, email, name (and fantasy where it has one) and its CityField city, which
// lives as long as the form's window.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/registers/ADDRESS.h"
#include "app/registers/REGISTER.h"
#include "app/registers/REGISTERFORM.h"

// Takes the fields the address rows made into the form.
template <class Form>
void takeAddress(Form& f, const AddressFields& address) {
    f.cep = address.cep;
    f.street = address.street;
    f.district = address.district;
    f.state = address.state;
    f.city = address.city;
}

// A party form's refused city and its refused state take the keyboard to the city's code (the state
// is the city's: its field takes no typing); other fields of the form outside its plain ones follow.
template <class Form>
std::vector<FormFocus<Form>> partyFocus(const char* cityColumn, const char* stateColumn,
                                        std::vector<FormFocus<Form>> others) {
    const auto cityCode = [](const Form& f) { return f.city.code; };
    others.insert(others.begin(), {{cityColumn, nullptr, cityCode}, {stateColumn, nullptr, cityCode}});
    return others;
}

// The fields the CNPJ lookup fills, at the target's default widths.
template <class Form>
RegistryTarget partyRegistryTarget(const Form& f) {
    RegistryTarget t;
    t.name = f.name;
    if constexpr (requires { f.fantasy; }) t.fantasy = f.fantasy;
    t.street = f.street;
    t.number = f.number;
    t.complement = f.complement;
    t.district = f.district;
    t.cep = f.cep;
    t.phone = f.phone;
    t.email = f.email;
    t.city = &f.city;
    return t;
}

// The fields the postal-code lookup fills, at the target's default widths.
template <class Form>
CepTarget partyCepTarget(const Form& f) {
    CepTarget t;
    t.cep = f.cep;
    t.street = f.street;
    t.district = f.district;
    t.number = f.number;
    t.city = &f.city;
    return t;
}

// Excluir of a party register of the current company whose code an invoice (arq044's column
// invoiceColumn) may name: refused while one does.
inline std::function<bool(const std::string& code)> partyRemove(RegisterDelete how, std::string invoiceColumn) {
    how.perCompany = true;
    how.inUse = [invoiceColumn = std::move(invoiceColumn)](const std::string& c, bool lock) {
        return REGISTERINUSE("arq044", invoiceColumn, c, true, lock);
    };
    return [how = std::move(how)](const std::string& code) { return REGISTERDELETE(code, how); };
}
