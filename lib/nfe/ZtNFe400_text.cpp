// Text functions of the NF-e engine and the cleaning every document text goes through.
#include <cstdlib>
#include <ctime>
#include <map>

#include "data/text.h"
#include "nfe/nfe_doc.h"
#include "platform/numbers.h"
#include "platform/picture.h"
#include "platform/utf8.h"

namespace velq::nfe {

// Turns raw text and row values into what may go into the XML, and provides the date, check digit
// and payment code conversions. Cleaning works on decoded code points, not bytes, so a multi-byte
// UTF-8 character is kept or dropped whole. It keeps printable characters up to 0xFF, turns breaks
// and tabs into spaces and trims last, so breaks at the ends disappear too. For text without
// accents, plain runs RemoveAcentuacao first and cleans what is left.
std::string clean(const std::string& text) {
    std::vector<char32_t> out;
    auto cps = velq::utf8::decode(text);
    out.reserve(cps.size());
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c == U'\r' || c == U'\n' || c == U'\t') {
            // The extra step skips the LF, so CR LF gives one space. In any other order each break
            // gives its own: LF followed by CR leaves two spaces.
            if (c == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;   // CR LF is one break
            out.push_back(U' ');
        } else if (c >= 0x20 && c <= 0xFF && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) {
            // Anything that reaches neither branch is dropped with no space in its place.
            out.push_back(c);
        }
    }
    return velq::utf8::trim(velq::utf8::encode(out));
}

// Spaces inside the text are not merged, so a symbol removed between two spaces leaves both: "Nº 5
// & Ção" becomes "N 5  Cao".
std::string plain(const std::string& text) {
    return clean(ZtNFe400::RemoveAcentuacao(velq::utf8::trim(text)));
}

double num(const std::string& text) {
    return velq::parseNumber(text);
}

// n counts from 1. A column outside the row and a nil value both give empty text, so present is
// needed to tell a missing value from an empty one. Text is returned untrimmed.
std::string col(const ZtNFe400::Row& row, size_t n) {
    if (n == 0 || n > row.size()) return {};
    const velq::Value& v = row[n - 1];
    if (v.isText()) return v.text();
    if (v.isNil()) return {};
    return v.toString();
}

// Empty text counts as present; nil or a column outside the row does not.
bool present(const ZtNFe400::Row& row, size_t n) {
    return n >= 1 && n <= row.size() && !row[n - 1].isNil();
}

}  // namespace velq::nfe

// The table is built on the first call and shared by later ones. Characters it does not list pass
// unchanged, so ñ stays, while "São João #2" becomes "Sao Joao 2".
std::string ZtNFe400::RemoveAcentuacao(const std::string& cTexto) {
    static const std::map<char32_t, std::string> table = [] {
        std::map<char32_t, std::string> t;
        auto map = [&](const char* from, const char* to) {
            for (char32_t c : velq::utf8::decode(from)) t[c] = to;
        };
        map("ãâáäà", "a");
        map("ÃÂÁÀÄ", "A");
        map("éêëè", "e");
        map("ÉÊËÈ", "E");
        map("ÏÍÌÎ", "I");
        map("íîïì", "i");
        map("ÓÔÖÒÕ", "O");
        map("óõôö", "o");
        map("ûúüù", "u");
        map("ÛÚÙÜ", "U");
        map("Ç", "C");
        map("ç", "c");
        // Mapping to empty text deletes the character without leaving a space: "A+B" becomes "AB".
        map("'#$§¬¢£?!¨&Ý_=º+°±²˜", "");
        return t;
    }();
    std::string out;
    out.reserve(cTexto.size());
    for (char32_t c : velq::utf8::decode(cTexto)) {
        auto it = table.find(c);
        if (it == table.end()) out += velq::utf8::encode(c);
        else out += it->second;
    }
    return out;
}

// An empty date gives empty text, with or without lHora. The year is not padded, while month and
// day take two digits.
std::string ZtNFe400::DataToYYYY_MM_DD(const velq::Date& dData, bool lHora) {
    if (dData.empty()) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", dData.year(), dData.month(), dData.day());
    std::string out = buf;
    if (lHora) {
        // The time is the clock's at the moment of the call, in the machine's local zone, and has
        // no connection with dData. No zone offset is added.
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        out += buf;
    }
    return out;
}

// Digits are weighted from the right, starting at nPesoIni. For "1234" with weights 2 to 9: 4*2 +
// 3*3 + 2*4 + 1*5 = 30, the remainder by 11 is 8, and the digit is 3.
std::string ZtNFe400::Modulo11(const std::string& cNumero, int nPesoIni, int nPesoFim) {
    int sum = 0;
    int weight = nPesoIni;
    for (auto it = cNumero.rbegin(); it != cNumero.rend(); ++it) {
        // A character that is not a digit adds nothing but still uses up a weight, so separators
        // would shift the weights of the digits to their left.
        int digit = (*it >= '0' && *it <= '9') ? *it - '0' : 0;
        sum += digit * weight;
        weight = weight >= nPesoFim ? nPesoIni : weight + 1;
    }
    int rest = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become "0".
    return rest < 2 ? std::string("0") : std::to_string(11 - rest);
}

std::string ZtNFe400::ConverteFormaPagto(const std::string& cForma) {
    static const std::pair<const char*, const char*> keys[] = {
        {"DINHEIRO", "01"}, {"CHEQUE", "02"}, {"CARTAO DE CREDITO", "03"}, {"CARTAO CREDITO", "03"},
        {"CARTAO DE DEBITO", "04"}, {"CARTAO DEBITO", "04"}, {"TRANSFERENCIA", "18"},
        {"CREDITO LOJA", "05"}, {"CREDIARIO", "05"}, {"VALE ALIMENTACAO", "10"},
        {"VALE REFEICAO", "11"}, {"VALE PRESENTE", "12"}, {"VALE COMBUSTIVEL", "13"},
        {"BOLETO", "15"}, {"DEPOSITO", "16"}, {"PIX", "17"}, {"INSTANTANEO", "17"},
        {"CARTEIRA DIGITAL", "18"}, {"FIDELIDADE", "19"}, {"CASHBACK", "19"}, {"VIRTUAL", "19"},
        {"SEM DEBITO", "90"}, {"SEM FINANCEIRO", "90"}, {"NAO GERA", "90"}, {"OUTROS", "99"},
    };
    std::string text = velq::utf8::upper(velq::utf8::trim(cForma));
    // The first key found anywhere in the text wins, so the order of the table matters: "Vale
    // Presente Virtual" gives "12" because VALE PRESENTE comes before VIRTUAL. Text matching no
    // key gives "99".
    for (const auto& [key, code] : keys)
        if (text.find(key) != std::string::npos) return code;
    return "99";
}

std::string ZtNFe400::xValueToXml(const velq::Value& xValue, const std::string& cPicture) {
    switch (xValue.type()) {
    case velq::Value::Type::Nil:
        return {};
    case velq::Value::Type::Date: {
        velq::Date d = xValue.date();
        // An empty date returns before the picture is applied, so none of the picture's own
        // characters can end up in the XML.
        if (d.empty()) return {};
        return velq::utf8::trim(velq::TRANSFORM(velq::Value(d.toYMD()), cPicture));
    }
    case velq::Value::Type::Number: {
        // The decimals are those of the picture's template; a number wider than the template
        // is written whole rather than cut or starred.
        int decimals = 0;
        // Counts the nines directly after the first point: "999.99" gives 2, so 3.14159 is written
        // "3.14". A picture without a point gives a whole number.
        auto point = cPicture.find('.');
        if (point != std::string::npos)
            for (size_t i = point + 1; i < cPicture.size() && cPicture[i] == '9'; ++i) ++decimals;
        return velq::numberFixed(velq::ROUND(xValue.number(), decimals), decimals);
    }
    case velq::Value::Type::Text:
        return PRSANSITOOEM(velq::utf8::trim(xValue.text()));
    default:
        return velq::utf8::trim(xValue.toString());
    }
}
