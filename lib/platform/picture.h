#pragma once
// The picture engine: how values are laid into masks such as "@E 9,999,999.99",
// "@R 99.999.999/9999-99" or "@!". TRANSFORM, entry fields, grids and reports all use it.
#include <string>

#include "platform/value.h"

namespace velq {

struct Picture {
    // function codes (the part after '@' up to the first blank)
    bool european = false;     // @E: comma as decimal separator, point between thousands
    bool remain = false;       // @R: template literals are inserted, not stored
    bool upper = false;        // @!: letters to upper case
    bool blankZero = false;    // @Z: zero shows as blanks
    bool leftAlign = false;    // @B: numbers left-aligned
    bool clearOnKey = false;   // @K: the first key typed clears the field (entry fields)
    bool dateFormat = false;   // @D
    bool parenNegative = false;// @(: negative numbers in parentheses
    int scrollWidth = 0;       // @S<n>: shown width of a scrolling field (entry fields)
    std::string functions;     // the function codes as written
    std::string mask;          // the template

    static Picture parse(const std::string& picture);
    // Placeholder characters of a template: they take one character of the value.
    static bool isPlaceholder(char32_t c, bool numeric);
};

std::string TRANSFORM(const Value& value, const std::string& picture);

}  // namespace velq
