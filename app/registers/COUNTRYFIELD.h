// The country code field of a register form (states, cities) and the country's name shown beside it.
#pragma once

#include "ui/window.h"

// Shows beside the field the name of the country whose code it holds (blanks for an unknown code).
void showCountryName(const Get& country, const Say& name);

// Leaving the field picks from the countries register (F3, or a code it does not know) and then
// shows the country's name.
void countryFieldLookup(const Get& country, const Say& name);
