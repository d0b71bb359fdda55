/*
 * Checks an amount against its bound and words the Portuguese refusal. boundBreach classifies the
 * amount, and boundRefusal starts from that result, so the check and the message cannot disagree.
 * boundMaximum and boundUnit turn the same bound into numbers through amountOf. No state is kept
 * between calls.
 */
#include "platform/bounds.h"

#include <algorithm>
#include <cmath>

#include "platform/money.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"

namespace velq {

BoundBreach boundBreach(double amount, const AmountBound& bound) {
    // NaN and infinities count as holding, so boundRefusal returns an empty text for them.
    if (!std::isfinite(amount)) return BoundBreach::None;
    // numberFixed writes no "-0.00": a text with a sign is below zero at these decimals
    if (!bound.negative && numberFixed(amount, bound.decimals).rfind('-', 0) == 0) return BoundBreach::Negative;
    if (integerPlaces(amount, bound.decimals) > bound.places) return BoundBreach::TooWide;
    return BoundBreach::None;
}

double boundMaximum(const AmountBound& bound) {
    const int decimals = std::max(0, bound.decimals);
    // Capped at 18 digits because 10^18 still fits an int64_t and 10^19 does not. Four places at
    // two decimals give 6 digits, 999999 units, so 9999.99.
    const int digits = std::min(std::max(0, bound.places) + decimals, 18);
    int64_t units = 1;
    for (int k = 0; k < digits; ++k) units *= 10;
    return amountOf(units - 1, decimals);
}

double boundUnit(const AmountBound& bound) { return amountOf(1, std::max(0, bound.decimals)); }

std::string boundRefusal(const std::string& what, double amount, const AmountBound& bound, AmountUnit unit) {
    const BoundBreach breach = boundBreach(amount, bound);
    if (breach == BoundBreach::None) return {};
    // The first word alone decides the endings: "As" gives "não podem ser negativas.", and a word
    // that is none of the listed articles reads as masculine singular.
    const std::string article = what.substr(0, what.find(' '));
    const bool feminine = article == "A" || article == "As" || article == "a" || article == "as";
    const bool plural = article == "Os" || article == "As" || article == "os" || article == "as";
    if (breach == BoundBreach::Negative)
        return what + (plural ? " não podem ser negativ" : " não pode ser negativ") + (feminine ? "a" : "o") +
               (plural ? "s." : ".");
    const int decimals = std::max(0, bound.decimals);
    auto shown = [&](const std::string& number) {
        return unit == AmountUnit::Money ? "R$ " + number : unit == AmountUnit::Rate ? number + "%" : number;
    };
    const std::string picture = "@E 9,999,999" + (decimals > 0 ? "." + std::string(static_cast<size_t>(decimals), '9') : "");
    // the maximum written out digit by digit: a double holds no 9.999.999.999.999.999,99
    std::string maximum;
    // Built from the right, with a dot after every third digit: four places give "999", then
    // "9.999".
    for (int k = 0; k < std::max(1, bound.places); ++k) maximum.insert(0, k > 0 && k % 3 == 0 ? "9." : "9");
    if (bound.places <= 0) maximum = "0";
    if (decimals > 0) maximum += "," + std::string(static_cast<size_t>(decimals), '9');
    return what + " (" + shown(utf8::trim(TRANSFORMWHOLE(Value(amount), picture))) +
           (plural ? ") passam do máximo de " : ") passa do máximo de ") + shown(maximum) + ".";
}

}  // namespace velq
