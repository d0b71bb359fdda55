/*
 * Builds the infCpl text in two steps: invoiceInfCpl joins the memo's lines and appends the tax
 * sentence, and infCplWritten reduces a text to what the document takes. Neither step applies
 * kInfCplMax, so the length is the caller's to compare.
 */
#include "nfe/infcpl.h"

#include "nfe/nfe_doc.h"
#include "platform/picture.h"
#include "platform/utf8.h"

namespace velq::nfe {

std::string joinLines(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The LF of a CR LF pair is skipped so that the pair gives one ";": "a\r\nb" becomes
        // "a;b", while the empty line in "a\n\nb" stays as "a;;b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ';';
            ++i;
        } else if (text[i] == '\n' || text[i] == '\r') {
            out += ';';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string invoiceInfCpl(const std::string& memo, double approximateTaxes, double approximatePercent) {
    auto brazilian = [](double v, const char* picture) {
        return utf8::trim(velq::TRANSFORMWHOLE(velq::Value(v), picture));
    };
    const std::string lines = joinLines(utf8::trim(memo));
    // An empty memo gets no leading ";".
    return (lines.empty() ? std::string() : lines + ";") + "Valor aproximado de tributos R$ " +
           brazilian(approximateTaxes, "@E 9,999,999.99") + " (" + brazilian(approximatePercent, "@E 99.99") +
           "%) Fonte: IBPT.";
}

std::string infCplWritten(const std::string& text) {
    // "$" is a character the layout takes: "R$ 12,34" keeps its sign
    std::string out;
    for (size_t from = 0;;) {
        const size_t dollar = text.find('$', from);
        // Only the pieces between the signs are stripped: "R$ 5" passes as "R" and " 5", with "$"
        // put back between them.
        out += ZtNFe400::RemoveAcentuacao(text.substr(from, dollar == std::string::npos ? std::string::npos : dollar - from));
        if (dollar == std::string::npos) break;
        out += '$';
        from = dollar + 1;
    }
    return clean(out);
}

}  // namespace velq::nfe
