#pragma once
// What an amount may hold, written where the amount is described (an item cell, a total, a
// receivable's field, a slip's value): never below zero unless it says so, and at most so many
// integer places at its decimals (those of a column, of the NF-e's type, of a bank file's field,
// of the exact sums). The checks walk those descriptions; the refusal is worded here once.
#include <string>

namespace velq {

struct AmountBound {
    int places = 0;
    int decimals = 2;
    bool negative = false;   // the amount may be below zero
};

enum class BoundBreach { None, Negative, TooWide };
// How the amount breaks its bound (None when it holds), rounded at the bound's decimals as its
// column stores it: -0,004 at two decimals is no money below zero. Never throws, at any size.
BoundBreach boundBreach(double amount, const AmountBound& bound);
// The largest amount the bound holds (9.999,99 for four places at two decimals).
double boundMaximum(const AmountBound& bound);
// The smallest step of the bound's decimals (0,01 at two decimals).
double boundUnit(const AmountBound& bound);

// How an amount reads in a refusal: money "R$ 1.234,56", a rate "18,00%", a count (a quantity, a
// weight) as its number.
enum class AmountUnit { Money, Rate, Count };
// The refusal of an amount by its bound, the amount named as `what` with its article ("O desconto
// do ítem 2"): "O desconto do ítem 2 não pode ser negativo." or "O desconto do ítem 2 (R$
// 10.000.000.000.000,00) passa do máximo de R$ 9.999.999.999.999,99."; empty when it holds. The
// article gives the words' gender and number ("A base ... negativa", "Os tributos ... passam").
std::string boundRefusal(const std::string& what, double amount, const AmountBound& bound, AmountUnit unit);

}  // namespace velq
