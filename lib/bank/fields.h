#pragma once
// Fitting values into the fixed fields of bank files and bar codes.
#include <string>
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace velq::bank {

// Plain ASCII: accents removed, the no-break marker dropped, a line break or tab and every other
// character outside printable ASCII become one blank.
std::string ascii(const std::string& text);
// Left-aligned in n characters, blanks after, cut on the right (ASCII).
std::string cut(const std::string& text, size_t n);
// The trimmed text right-aligned in n characters, filled on the left; a longer one keeps its leftmost n (ASCII).
std::string leftFill(const std::string& text, size_t n, char fill);
// The trimmed text filled on the right to n, cut to its leftmost n (ASCII).
std::string rightFill(const std::string& text, size_t n, char fill);
// The numeric value of a text (its leading digits after blanks) as at least n digits with leading zeros;
// a longer number keeps all its digits.
std::string padNum(const std::string& text, size_t n);
// As padNum, cut to the leftmost n when longer (record fields).
std::string padFit(const std::string& text, size_t n);
// A number as at least n digits, zeros on the left; a longer one keeps all its digits (a bar code or
// record that comes out too long is refused whole by its length check, never cut).
std::string padInt(long long value, size_t n);
std::string repeat(char c, size_t n);
using velq::utf8::allDigits;
using velq::utf8::digitsOnly;
// Text containment as the program's list tests work: the code must occur in the list; empty matches none.
bool inList(const std::string& code, const std::string& list);
// Blanks cut at both ends.
using velq::utf8::trim;
// Characters from..from+n-1 (1-based) of a text; empty when from is 0 or past the end.
std::string sub(const std::string& text, size_t from, size_t n = std::string::npos);
// The value of a digit character; 0 for any other character.
int digitAt(char c);
std::string upperAscii(std::string text);

}  // namespace velq::bank
