#pragma once
// A remittance record built field by field at its positions, and the ways its fields are filled.
#include <cstddef>
#include <stdexcept>
#include <string>

#include "bank/fields.h"
#include "platform/date.h"
#include "platform/money.h"

class oBoleto;

namespace velq::bank {

// A value a record's field cannot hold: the file is refused with this text, which names the field.
class FieldRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends fields at their positions; a field that does not start where the layout says is a
// fault of this code, caught by the tests.
class Rec {
public:
    explicit Rec(std::string& line) : s_(line) { s_.clear(); }
    Rec& at(size_t pos, const std::string& value);
    // A whole number (a count, a rate's units) in the n digits from pos, zeros on the left. One the
    // field cannot hold, too wide or below zero, refuses the file naming the field: nothing is cut.
    Rec& num(size_t pos, long long value, size_t n, const char* field);
    // An amount in whole cents, the same way.
    Rec& money(size_t pos, velq::Cents amount, size_t n, const char* field);
    // A percentage in units of its fourth decimal, the same way.
    Rec& percent(size_t pos, double rate, size_t n, const char* field);

private:
    Rec& digits(size_t pos, bool negative, const std::string& d, size_t n, const char* field, const std::string& shown);

    std::string& s_;
};

std::string zeros(size_t n);
std::string blanks(size_t n);
// The digits of a text right-aligned in n, zeros on the left.
std::string num(const std::string& text, size_t n);
// A document number (CPF/CNPJ) as digits, right-aligned with zeros.
std::string docNum(const std::string& text, size_t n);
// The account digit's numeric value, one digit.
std::string digitValue(const std::string& text);
// A numeric code of n characters: filled on the left with zeros, all zeros when empty.
std::string code(const std::string& text, size_t n);
// A one-character numeric digit as given, "0" when empty.
std::string digit1(const std::string& text);
// A date field of n characters: the text as given, zeros when there is none.
std::string dateOrZeros(const std::string& text, size_t n);
// A document number in a field of n characters: a number right-aligned with zeros, a text
// left-aligned with blanks.
std::string docField(const std::string& text, size_t n);
std::string ddmmyy(const velq::Date& d);
std::string ddmmyyyy(const velq::Date& d);
// The instructions text of the detail's message: line breaks as blanks, plain ASCII.
std::string messageText(const oBoleto& b);
// The inscription type of a tax number: 1 a CPF (11 digits), 2 a CNPJ.
std::string inscription(const std::string& taxNumber);

}  // namespace velq::bank
