#pragma once
// UTF-8 text helpers: lengths, cuts and paddings count characters, not bytes.
#include <string>
#include <string_view>
#include <vector>

namespace velq::utf8 {

std::vector<char32_t> decode(std::string_view s);   // invalid bytes are taken as Latin-1 characters
std::string encode(char32_t cp);
std::string encode(const std::vector<char32_t>& cps);

size_t length(std::string_view s);                       // characters
std::string left(std::string_view s, size_t n);          // first n characters
std::string right(std::string_view s, size_t n);         // last n characters
std::string substr(std::string_view s, size_t from, size_t n = std::string::npos);  // 0-based
std::string padRight(std::string_view s, size_t n, char fill = ' ');   // cut or filled to n characters
std::string padLeft(std::string_view s, size_t n, char fill = ' ');
std::string trim(std::string_view s);                    // blanks at both ends
std::string rtrim(std::string_view s);
std::string ltrim(std::string_view s);
// Any of the given characters cut from both ends (trim(s, kBlanks), trim(s, kBlanksAndBreaks)).
std::string trim(std::string_view s, std::string_view chars);
inline constexpr std::string_view kBlanks = " \t";
inline constexpr std::string_view kBlanksAndBreaks = " \t\r\n";
// Upper and lower case for ASCII and the Latin-1 letters Portuguese uses (á -> Á, ç -> Ç ...).
std::string upper(std::string_view s);
std::string lower(std::string_view s);
char32_t upper(char32_t c);
char32_t lower(char32_t c);

}  // namespace velq::utf8
