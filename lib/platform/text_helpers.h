#pragma once
// Small text helpers over bytes: digits, replacements, the names the schema keys by.
#include <string>
#include <string_view>
#include <vector>

namespace velq::utf8 {

// Trimmed, then lower case (column and table names as the schema keys them).
std::string lowerTrim(std::string_view s);
// A to Z in lower case, every other byte as it is (mail addresses, file extensions, printer names
// and units); lower() above also takes the accented letters.
std::string lowerAscii(std::string_view s);

// True for a non-empty text of ASCII digits only ("" is false: say `s.empty() || allDigits(s)`
// where an empty text passes).
bool allDigits(std::string_view s);
// The ASCII digits of a text, in their order; every other character dropped.
std::string digitsOnly(std::string_view s);
// Every occurrence of from, left to right, replaced by to; the replacement is not searched again.
// An empty from leaves the text as it is.
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
// The pieces of a text between its separators, empty ones too: split("a||b", '|') is {"a", "", "b"};
// "" is {""}.
std::vector<std::string> split(std::string_view s, char separator);

}  // namespace velq::utf8
