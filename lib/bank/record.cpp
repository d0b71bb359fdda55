/*
 * Builds a record as one growing string in which each field states the position it must start at,
 * and supplies the helpers that turn values into field text. Counts, amounts and rates all pass
 * through one routine, which throws FieldRefused for a negative or too wide value before anything
 * is appended. A field out of place is a logic_error instead, so a caller that catches only
 * FieldRefused lets it through.
 */
#include "bank/record.h"

#include "bank/boleto.h"
#include "platform/picture.h"
#include "platform/utf8.h"

using velq::utf8::replaceAll;

namespace velq::bank {

namespace {

// An amount of whole cents as the text of a refusal ("R$ 1.000.000,00").
std::string centsShown(Cents c) { return "R$ " + utf8::trim(TRANSFORMWHOLE(Value(c.amount()), "@E 9,999,999.99")); }

}  // namespace

Rec& Rec::at(size_t pos, const std::string& value) {
    // Positions count from 1: with 26 characters written, only 27 is accepted. This checks where a
    // field starts, so a last field of the wrong length is left to the record's length check.
    if (s_.size() + 1 != pos)
        throw std::logic_error("record field at " + std::to_string(pos) + " follows " + std::to_string(s_.size()));
    s_ += value;
    return *this;
}

Rec& Rec::num(size_t pos, long long value, size_t n, const char* field) {
    return digits(pos, value < 0, std::to_string(value < 0 ? -value : value), n, field, std::to_string(value));
}

Rec& Rec::money(size_t pos, Cents amount, size_t n, const char* field) {
    return digits(pos, amount.isNegative(), amount.digits(0), n, field, centsShown(amount));
}

Rec& Rec::percent(size_t pos, double rate, size_t n, const char* field) {
    // A rate of 2.5 becomes 25000 units, written as 025000 in six digits.
    const long long units = unitsOf(rate, 4);
    return digits(pos, units < 0, std::to_string(units < 0 ? -units : units), n, field,
                  utf8::trim(TRANSFORMWHOLE(Value(rate), "@E 999.9999")) + "%");
}

Rec& Rec::digits(size_t pos, bool negative, const std::string& d, size_t n, const char* field, const std::string& shown) {
    const std::string where = std::string(field) + " (posições " + std::to_string(pos) + " a " + std::to_string(pos + n - 1) + ")";
    if (negative) throw FieldRefused("o campo " + where + " não aceita o valor negativo " + shown);
    // This also guards the subtraction below: n - d.size() is unsigned and would wrap to a huge
    // fill if d were longer than n.
    if (d.size() > n) throw FieldRefused("o valor " + shown + " não cabe no campo " + where + ", de " + std::to_string(n) + " dígitos");
    return at(pos, std::string(n - d.size(), '0') + d);
}

std::string zeros(size_t n) { return repeat('0', n); }
std::string blanks(size_t n) { return repeat(' ', n); }
std::string num(const std::string& text, size_t n) { return leftFill(digitsOnly(text), n, '0'); }
std::string docNum(const std::string& text, size_t n) { return num(text, n); }
std::string digitValue(const std::string& text) { return padFit(text, 1); }
std::string code(const std::string& text, size_t n) { return leftFill(text, n, '0'); }
std::string digit1(const std::string& text) { return trim(text).empty() ? "0" : cut(trim(text), 1); }
std::string dateOrZeros(const std::string& text, size_t n) { return trim(text).empty() ? zeros(n) : cut(trim(text), n); }

std::string docField(const std::string& text, size_t n) {
    const std::string t = trim(text);
    return allDigits(t) ? leftFill(t, n, '0') : cut(t, n);
}

// The offsets take day, month and the last two year digits out of dd/mm/yyyy: 05/03/2024 gives
// 050324.
std::string ddmmyy(const Date& d) { return d.empty() ? "000000" : d.toDMY().substr(0, 2) + d.toDMY().substr(3, 2) + d.toDMY().substr(8, 2); }
std::string ddmmyyyy(const Date& d) { return d.empty() ? "00000000" : d.toDMY().substr(0, 2) + d.toDMY().substr(3, 2) + d.toDMY().substr(6, 4); }

std::string messageText(const oBoleto& b) { return ascii(replaceAll(replaceAll(b.INSTRUCOES, "\r\n", " "), "<BR>", " ")); }

// Only exactly 11 digits make a "1"; an empty number gives "2".
std::string inscription(const std::string& taxNumber) { return digitsOnly(taxNumber).size() == 11 ? "1" : "2"; }

}  // namespace velq::bank
