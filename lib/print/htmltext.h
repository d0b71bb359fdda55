#pragma once
// Decoding of HTML files and code-page conversion at the edges that need them.
#include <QString>
#include <string>

// The bytes of an HTML file as text, decoded by the charset its head names (meta charset or
// http-equiv); UTF-8 when none is named.
QString ztDecodeHtml(const std::string& bytes);
// The charset named in the head, lower case; empty when none.
std::string ztHtmlCharset(const std::string& bytes);
// Text converted between code pages with iconv ("UTF-8" -> "WINDOWS-1252//TRANSLIT"); characters
// with no equivalent become "?". Empty for an unknown code page.
std::string ztIconv(const std::string& text, const char* from, const char* to);
