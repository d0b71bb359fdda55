#pragma once
// The address pieces the company, customer and carrier forms share: the city field (code with its
// picker and search button, the city's name beside it, the state filled from the city), the
// postal-code lookup that fills the address, and the company-registry lookup that fills a whole
// form from a CNPJ. Widths come from the form.
#include <functional>
#include <string>

#include "platform/value.h"
#include "ui/window.h"

struct CityField {
    Get code;
    SButton search;
    Say name;
    Get state;                 // the form's state field, filled from the city (may be empty)
    size_t nameWidth = 30;
    std::function<void()> changed;   // after the city changed (the form enables Gravar ...)
};

// Builds the city field at pixel y, x of the page: the code (6, "Z@K 999999", picker SELE150), the
// search button (FISARQ06 in select mode) and the name label of nameWidth characters. state is the
// form's state field.
CityField CITYFIELD(const Window& w, double y, double x, const Get& state, size_t nameWidth = 30, int page = 0,
                    const std::string& message = "Código da cidade. F3=Procurar", std::function<void()> changed = {});
// Shows the name of the city in the code field, and its state in the state field.
void CITYFIELDSHOW(const CityField& c);
// Puts a city code (and the name shown) into the field.
void CITYFIELDSET(const CityField& c, const std::string& code, const std::string& shownName);

// The address rows the company, customer and carrier forms lay out alike: "Cep:", "Endereço:",
// "Bairro:", then "Cidade:" with the state beside it, one row every step pixels from top, labels at
// x 12 and fields at x 170. The fields' messages name whose address it is ("da empresa", "do
// cliente" ...).
struct AddressRows {
    double top = 0, step = 28;
    int page = 0;
    std::string whose;
    std::string cepPicture = "@R 99999-999";
    size_t streetWidth = 40, districtWidth = 30;
    std::string stateCaption = "Estado:";
    double stateLabelX = 560, stateX = 640;
    double labelX = 12;   // the left labels' column, as the form's other labels
};
struct AddressFields {
    Get cep, street, district, state;
    CityField city;
};
AddressFields ADDRESSROWS(const Window& w, const AddressRows& rows);

// The fields the postal-code lookup fills, with the widths they take.
struct CepTarget {
    Get cep, street, district, number;
    const CityField* city = nullptr;
    size_t streetWidth = 50, districtWidth = 30;
};
// Leaving the postal-code field: asks, looks the code up and fills the fields (nothing changes when
// the lookup fails). True when the fields were filled.
bool CEPLOOKUP(const CepTarget& t);
// Makes the lookup the postal-code field's valid block: it runs only when a postal-code lookup
// service is set and the field is left forwards (never with Esc, Up or Shift+Tab) with a code
// changed since the keyboard came into it, or changed and left backwards before; F3 runs it on
// the code as it stands. The city field the target points to must live as long as the window, as
// a form's does.
void CEPFIELDLOOKUP(const CepTarget& t);
// True when the installation names a postal-code lookup service.
bool CEPSERVICESET();

// The fields the registry lookup fills, with their widths.
struct RegistryTarget {
    Get name, fantasy, street, number, complement, district, cep, phone, email;
    const CityField* city = nullptr;
    size_t nameWidth = 40, fantasyWidth = 40, streetWidth = 50, numberWidth = 5, complementWidth = 40,
           districtWidth = 40, phoneWidth = 20, emailWidth = 60;
};
// The lookup of the CNPJ; with onFile, first asks whether the stored data may be replaced. True
// when the fields were filled.
bool CNPJLOOKUP(const std::string& cnpj, const RegistryTarget& t, bool onFile);
