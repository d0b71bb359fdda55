#pragma once
// The complementary information of an invoice's document (infAdic/infCpl), composed in one place
// for the sending, which writes it, and for the invoice's save, which refuses a remark the layout
// cannot take whole.
#include <cstddef>
#include <string>

namespace velq::nfe {

// The most characters the layout takes in infCpl.
inline constexpr size_t kInfCplMax = 5000;

// A memo's lines joined by ";" (CR LF, and a lone CR or LF, each one ";").
std::string joinLines(const std::string& text);
// The invoice's remark (trimmed, its lines joined by ";") followed by the approximate taxes the
// program appends: ";Valor aproximado de tributos R$ 12,34 (1,50%) Fonte: IBPT.".
std::string invoiceInfCpl(const std::string& memo, double approximateTaxes, double approximatePercent);
// The text as the document writes it: accents and symbols taken out ("$" kept), then cleaned for
// the schema; empty text writes no infAdic.
std::string infCplWritten(const std::string& text);

}  // namespace velq::nfe
