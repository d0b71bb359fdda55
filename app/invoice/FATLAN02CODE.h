#pragma once
// The one rule of the invoice for an empty code (product, customer, CFOP, class, condition ...).
#include <algorithm>
#include <string>

// A code counts as empty when it holds only blanks or zeros.
inline bool zeroCode(const std::string& code) {
    return std::all_of(code.begin(), code.end(), [](char c) { return c == ' ' || c == '0'; });
}
