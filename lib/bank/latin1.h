#pragma once
// ISO-8859-1 at the edge: bank files and boleto pages are Latin-1, the program's texts UTF-8.
#include <string>

namespace velq::bank {

// Characters above U+00FF become numeric character references (&#NNNN;).
std::string toLatin1(const std::string& utf8Text);
std::string fromLatin1(const std::string& latin1);
// Bytes from..from+n-1 (1-based) of a Latin-1 record, as UTF-8 text; empty when from is 0 or past the end.
std::string recordField(const std::string& rec, size_t from, size_t n);

}  // namespace velq::bank
